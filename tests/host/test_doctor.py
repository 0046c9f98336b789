"""The command doctor on tiny networks."""

import json
import pathlib
import random
import re
import shlex
import shutil
import unittest

from vsa_case import DOCUMENTED_MODELS, MODELS, NETWORKS, YOLO8, VsaCase, parse_lines, png

THINGS = [f"thing {i}" for i in range(80)]
DETECTOR = {**YOLO8, "modelFile": "detect", "classNames": THINGS}
LINE_READER = {"category": "Track", "modelName": "PaddleOCR", "modelFile": "plate",
               "inputWidth": 32, "inputHeight": 16, "classNames": list("-ABCDEFG")}
BOX_READER = {**LINE_READER, "modelName": "VsOCR"}
FACES = {**LINE_READER, "modelName": "VsFaceNet", "modelFile": "feature128", "inputWidth": 16}
TEXT_DETECTOR = {**DETECTOR, "modelName": "PaddleOCR", "modelRoot": str(MODELS / "text"),
                 "modelFile": "detection", "classNames": ["text"], "inputWidth": 960}
OTHER_LIBRARY = next(pathlib.Path("/lib").glob("*/libutil.so.1"), None)


class DoctorTest(VsaCase):
    def test_masks_passwords(self):
        self.assertIn("rtsp://user:***@host/x.onnx",
                      self.vsa("doctor", "rtsp://user:secret@host/x.onnx", status=1))

    def test_networks(self):
        yolo8 = "Detect YOLO8 with 80 classes"
        for file, *fits in (("detect.xml", yolo8), ("detect.onnx", yolo8),
                            ("obb.onnx",), ("batch.onnx",),
                            ("bare.xml", yolo8, "Detect YOLO8-OBB with 79 classes"),
                            ("obb.xml", "Detect YOLO8-OBB with 15 classes"),
                            ("end2end.xml", "Detect YOLO26"),
                            ("pose.xml", "Detect YOLO8-POSE with 17 key points"),
                            ("seg.xml", "Detect YOLO8-Seg with 80 classes"),
                            ("anchors.onnx", "Detect YOLO5 with 80 classes"),
                            ("feature256.xml", "Track DeepSort", "Classify ResNet with 256 classes",
                             "Classify AudioNet with 256 classes")):
            with self.subTest(file):
                lines = self.vsa("doctor", NETWORKS / file, status=0 if fits else 1).splitlines()
                found = [line.removeprefix("  fits   ") for line in lines
                         if line.startswith("  fits ")]
                self.assertEqual(found, fits)
                # Every model that README lists is mentioned once, and no other.
                text = " ".join(line for line in lines if line[2:6] in ("fits", "not "))
                mentioned = re.findall(r"(?:Detect|Track|Classify) [\w-]+", text)
                self.assertEqual(sorted(mentioned), sorted(DOCUMENTED_MODELS))
        out = self.vsa("doctor", NETWORKS / "detect.onnx")
        for words in ("f32 [1,3,64,64]", "task   detect", "size   64 x 64", "stride 32",
                      "80: thing 0", "nms=False"):
            self.assertIn(words, out)
        self.assertIn("ovc FILE", self.vsa("doctor", NETWORKS / "obb.onnx", status=1))

    def write_pipeline(self, target, *networks, more=(), status=0):
        files = [NETWORKS / network for network in networks]
        return self.vsa("doctor", *files, "--write", target, *more, status=status)

    def test_written_pipelines_run(self):
        image = self.write("a.png", png(64, 48))
        for networks in (["detect.xml"], ["detect.onnx"], ["anchors.onnx"], ["end2end.onnx"],
                         ["obb.xml"], ["pose.xml"], ["seg.xml"],
                         ["detect.xml", "label.xml", "feature256.xml"],
                         ["label.xml", "feature256.xml", "line.xml", "detect.xml"]):
            with self.subTest(networks):
                target = f"{len(networks)}-{networks[0]}.json"
                self.write_pipeline(target, *networks)
                self.vsa("run", target, image)
                self.assertIn("no problems found", self.vsa("doctor", "--strict", target))
                detector, *others = json.loads((self.folder / target).read_text())["models"]
                self.assertLessEqual({"scoreThreshold", "nmsThreshold"}, set(detector))
                self.assertEqual(detector.get("padding"), 114)
                self.assertFalse([model for model in others if "padding" in model])
                self.write_pipeline(target, *networks, status=2)
                self.assertIn("is not overwritten", self.err)
        detect = json.loads((self.folder / "1-detect.xml.json").read_text())
        self.assertEqual(detect["models"][0]["classNames"], THINGS)

    def test_writing_reports_what_it_chose(self):
        out = self.write_pipeline("a.json", "line.xml", "label.xml", "bare.xml")
        for index, words in enumerate(("Detect YOLO8: .*bare.xml (--as selects another: YOLO8-OBB)",
                                       "Track VsOCR: .*line.xml (--as selects another: PaddleOCR, .*)",
                                       "Classify ResNet: .*label.xml (--as selects another: .*)")):
            words = words.replace("(", r"\(").replace(")", r"\)")
            self.assertRegex(out, rf"(?m)^  models\[{index}\] {words}$")
        self.assertNotIn("padding", (self.folder / "a.json").read_text())
        out = self.write_pipeline("alone.json", "feature256.xml")
        self.assertIn("    warning: it works on the objects of a detector", out)
        self.write_pipeline("b.json", "ones4.xml", "detect.xml", status=2,
                            more=["--as", "AudioNet", "--as", "YOLO8"])
        self.assertIn("belong in two pipelines", self.err)
        self.assertFalse((self.folder / "b.json").exists())

    def test_run_without_a_pipeline(self):
        image = self.write("a.png", png(64, 64))
        for network in ("one.xml", "one.onnx"):
            shutil.copy(NETWORKS / network, self.folder)
            shutil.copy(NETWORKS / "one.bin", self.folder)
            found, = parse_lines(self.vsa("run", "--json", network, image))
            self.assertEqual([(found["className"], found["box"]) for found in found["objects"]],
                             [("cat", [22, 22, 42, 42])])
        bare, alone = NETWORKS / "bare.xml", NETWORKS / "feature256.xml"
        self.vsa("run", bare, image, status=2)
        command = f"vsa run --as YOLO8 {shlex.quote(str(bare))} INPUT"
        self.check_error(rf"{re.escape(str(bare))}: the network fits Detect YOLO8 and Detect "
                         f"YOLO8-OBB; this runs it as the first: {re.escape(command)}")
        for name in ("YOLO8", "YOLO8-OBB"):
            _, *words = shlex.split(command.replace("YOLO8", name).replace("INPUT", str(image)))
            self.vsa(*words)
        for network, options, sentence in (
                (bare, ["--as", "yolo8obb"], '.* does not fit .*; did you mean "YOLO8-OBB"'),
                (NETWORKS / "batch.onnx", [], "vsa doctor"), ("none.onnx", [], "no such file"),
                (alone, ["--as", "DeepSort"], "works on the objects of a detector")):
            self.vsa("run", network, *options, image, status=2)
            self.assertRegex(self.err, sentence)
        self.use(DETECTOR)
        self.vsa("run", "--as", "YOLO8", self.pipeline, image, status=2)

    def test_chosen_model(self):
        self.write_pipeline("bare.json", "bare.xml", more=["--as", "YOLO8-OBB"])
        written = json.loads((self.folder / "bare.json").read_text())
        self.assertEqual(written["models"][0]["modelName"], "YOLO8-OBB")
        self.write_pipeline("x.json", "bare.xml", more=["--as", "YOLO5"], status=2)

    def test_mismatches(self):
        pose = {**DETECTOR, "modelName": "YOLO8-POSE", "modelFile": "pose"}
        onnx_pose = {**pose, "engine": "ONNXRuntime", "modelFile": "pose.onnx"}
        for words, *models in (
                ('"classCount": 80', {**DETECTOR, "classCount": 79}),
                ('"classCount": 17', pose),
                ("classNames has 2 names and the network has 80 classes",
                 {**DETECTOR, "classNames": ["a", "b"]}),
                ('set "inputWidth": 64, "inputHeight": 64', {**DETECTOR, "inputWidth": 640}),
                ("it fits Detect YOLO8", {**DETECTOR, "modelName": "YOLO8-OBB"}),
                ('did you mean "YOLO8"?', {**DETECTOR, "modelName": "YOLOv8"}),
                ('set "engine": "OpenVINO"', onnx_pose),
                ('set "category": "Track"', DETECTOR, {**FACES, "category": "Classify"}),
                ('no device "FPGA"', {**DETECTOR, "device": "FPGA"}),
                ("the built-in dictionary is for 6625",
                 DETECTOR, {**LINE_READER, "classNames": ["paddleocr"]})):
            with self.subTest(words):
                self.use(*models)
                out = self.vsa("doctor", self.pipeline, status=1)
                self.assertIn("error: ", out)
                self.assertIn(words, out)

    def test_warnings(self):
        alone = "there is no detector before it"
        shuffled = ["thing 1", "thing 0", *THINGS[2:]]
        flat = {**DETECTOR, "modelFile": "flat", "inputHeight": 32, "classNames": ["a", "b"]}
        for words, *models in (
                ('the name in the file is "thing 0"', {**DETECTOR, "classNames": shuffled}),
                ("not square", flat),
                ("nms=False", {**DETECTOR, "modelName": "YOLO26", "modelFile": "bare"}),
                ("scoreThreshold is 0", {**DETECTOR, "scoreThreshold": 0}),
                (alone, BOX_READER, DETECTOR), (alone, FACES),
                ("one upright line", DETECTOR, LINE_READER)):
            with self.subTest(words):
                self.use(*models)
                out = self.vsa("doctor", self.pipeline)
                self.assertIn(words, out)
                self.assertNotIn("error: ", out)
                self.vsa("doctor", "--strict", self.pipeline, status=1)

    def test_pipelines_without_findings(self):
        pose = {**DETECTOR, "modelName": "YOLO8-POSE", "modelFile": "pose",
                "classNames": ["person"]}
        for models in ([DETECTOR], [DETECTOR, BOX_READER, FACES], [pose]):
            self.use(*models)
            self.assertIn("no problems found", self.vsa("doctor", "--strict", self.pipeline))

    @unittest.skipUnless((MODELS / "text/detection.xml").is_file(), "run scripts/setup")
    def test_text_detector(self):
        self.use(TEXT_DETECTOR, LINE_READER)
        self.assertIn("each new frame size", self.vsa("doctor", self.pipeline))
        self.use(TEXT_DETECTOR, FACES)
        self.assertIn("works on boxes", self.vsa("doctor", self.pipeline, status=1))

    def test_damaged_files(self):
        chance = random.Random(1)
        shutil.copy(NETWORKS / "plate.bin", self.folder)
        for name in ["detect.onnx", "plate.xml"] * 8:
            content = bytearray((NETWORKS / name).read_bytes())
            if chance.random() < 0.4:
                del content[chance.randrange(1, len(content)):]
            for _ in range(3):
                content[chance.randrange(len(content))] = chance.randrange(256)
            # A reader of the engine leaks 8 bytes for some files.
            self.vsa("doctor", self.write(name, content), status=(0, 1),
                     ASAN_OPTIONS="detect_leaks=0")
            self.assertEqual(self.err, "")
        for name, content, words in (("no.xml", b"text", "no.xml: "),
                                     ("no.json", b"{}", "models is missing")):
            self.assertIn(words, self.vsa("doctor", self.write(name, content), status=1))
        self.assertRegex(self.vsa("doctor", "none.onnx", status=1),
                         r"^none.onnx: no such file\n1 error")

    @unittest.skipUnless(OTHER_LIBRARY, "there is no library that could stand in for glog")
    def test_two_glogs(self):
        other = self.write("libglog.so.9", OTHER_LIBRARY.read_bytes())
        out = self.vsa("doctor", NETWORKS / "detect.xml", LD_PRELOAD=str(other),
                       ASAN_OPTIONS="verify_asan_link_order=0")
        self.assertIn("two different glog", out)
