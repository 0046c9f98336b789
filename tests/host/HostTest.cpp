// The parts of the host: pipeline files, text, results, inputs and similarity.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FrameSource.h"
#include "Inputs.h"
#include "Messages.h"
#include "Padding.h"
#include "Pipeline.h"
#include "Report.h"
#include "Similarity.h"
#include "Text.h"

namespace vsa {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class HostFiles : public testing::Test {
 protected:
  ~HostFiles() override { fs::remove_all(folder_); }

  std::string write(const std::string& name, const std::string& content) {
    const fs::path path = folder_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  const fs::path folder_ =
      fs::path(testing::TempDir()) / ("HostTest" + std::to_string(std::random_device()()));
};

class PipelineTest : public HostFiles {};

TEST_F(PipelineTest, FillsTheRecords) {
  write("models/net.xml", "");
  write("models/net.onnx", "");
  write("names.txt", "\xEF\xBB\xBFperson\r\nfire truck\n\n \n\n");
  const Pipeline pipeline = readPipeline(write("p.json", R"({ // comments are allowed
    "modelRoot": "models",
    "models": [
      {"category": "Detect", "modelName": "YOLO8", "engine": "OpenVINO", "modelFile": "net",
       "classNames": "names.txt", "inputWidth": 640.0, "inputHeight": 65535,
       "scoreThreshold": 0.25, "nmsThreshold": 0.5, "objThreshold": 0.75,
       "wantedClasses": ["person"]},
      {"category": "Track", "modelName": "PaddleOCR", "engine": "ONNXRuntime", "device": "GPU",
       "modelRoot": "models/", "modelFile": "net.onnx", "classNames": ["paddleocr"],
       "classCount": 6625},
      {"category": "Track", "modelName": "VsOCR", "engine": "OpenVINO", "modelFile": "",
       "modelRoot": "models//net", "classNames": ["paddleocr"]}]})"));
  EXPECT_FALSE(pipeline.takesAudio);
  EXPECT_EQ(pipeline.blockSeconds, 1.0);
  const std::vector<ModelSpec>& specs = pipeline.models;
  ASSERT_EQ(specs.size(), 3U);
  const VsaModelConfig& first = specs[0].config;
  EXPECT_EQ(first.classNames, (std::vector<std::string>{"person", "fire truck", "", " "}));
  EXPECT_EQ(std::tie(first.device, first.classCount, first.inputWidth, first.inputHeight),
            std::tuple("CPU", 4U, 640U, 65535U));
  EXPECT_EQ(std::tie(first.scoreThreshold, first.nmsThreshold, first.objThreshold),
            std::tuple(0.25F, 0.5F, 0.75F));
  EXPECT_EQ(specs[0].wantedClasses, std::set<std::string>{"person"});
  EXPECT_EQ(specs[0].wantedLabels.size(), 4U);
  for (const std::size_t i : {0U, 1U}) EXPECT_EQ(specs[i].modelRoot, (folder_ / "models").string());
  EXPECT_EQ(std::tie(specs[1].config.device, specs[1].config.classCount), std::tuple("GPU", 6625U));
  EXPECT_EQ(specs[1].name, "models[1] PaddleOCR (Track)");
  // Only PaddleOCR has a built-in dictionary.
  for (const std::size_t i : {0U, 1U, 2U}) EXPECT_EQ(specs[i].writesGbk(), i == 1);
}

TEST(TextTest, ConvertsAndRepairs) {
  const std::pair<const char*, const char*> kGbk[] = {
      {"\xC4\xE3\xBA\xC3, \x80", "你好, €"}, {"\xC4\xE3\xBA", "你\uFFFD"},  // cut at the end
      {"\xFF\xC4\xE3", "\uFFFD你"},                                         // not a lead byte
      {"a\xC4 b\xC4\xE3", "a\uFFFD b你"},  // a lead byte before ASCII
      {"\xA2\xA0\xC4\xE3", "\uFFFD你"},    // an unassigned pair
  };
  for (const auto& [gbk, utf8] : kGbk) EXPECT_EQ(gbkToUtf8(gbk), utf8);
  EXPECT_EQ(gbkToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));

  const std::pair<const char*, const char*> kUtf8[] = {
      {"a¢你😀\u07FF\uD7FF\uE000\U0010FFFF", "a¢你😀\u07FF\uD7FF\uE000\U0010FFFF"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},                        // overlong, two bytes
      {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},              // overlong, three bytes
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},              // half of a UTF-16 pair
      {"\xF4\x90\x80\x80x", "\uFFFD\uFFFD\uFFFD\uFFFDx"},  // beyond U+10FFFF
      {"\xE4\xBD", "\uFFFD"},                              // cut off
      {"\xE4\xBDz\x80", "\uFFFDz\uFFFD"},
  };
  for (const auto& [given, repaired] : kUtf8) EXPECT_EQ(repairUtf8(given), repaired);

  EXPECT_EQ(printable("a\x1B[2J\n\xC2\x9B\x7F你"), "a\uFFFD[2J\uFFFD\uFFFD\uFFFD你");
  EXPECT_EQ(printable("\u061C\u200E\u200F\u202A\u202E\u2066\u2069|\u200D\u2029\u202F\u206A"),
            "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD|\u200D\u2029\u202F\u206A");
  EXPECT_EQ(printableLines("\x1B\n\n\xC2\x9B"), "\uFFFD\n\n\uFFFD");
  EXPECT_EQ(displayWidth("ab你！😀e\u0301한"), 2 + 2 + 2 + 2 + 1 + 2);
  EXPECT_EQ(displayWidth("ｱé€\xFF"), 4);
  EXPECT_EQ(oneLine("Exception from a.cpp:1:\n  no \n\nway\r\n"), "no way");
  EXPECT_EQ(oneLine("\n"), "no reason given");
  const std::string longest = oneLine("x" + std::string(1000, '\xFF'));
  EXPECT_LE(longest.size(), 403U);
  EXPECT_EQ(repairUtf8(longest), longest);
}

// iconv and the tables of Windows convert alike.
TEST(TextTest, ConvertsEveryPairOfBytes) {
  std::uint64_t checksum = 14695981039346656037U;  // FNV-1a of all results, each with a zero byte
  const auto add = [&checksum](const std::string& gbk) {
    for (const char c : gbkToUtf8(gbk) + '\0') {
      checksum = (checksum ^ static_cast<unsigned char>(c)) * 1099511628211U;
    }
  };
  for (int first = 0; first < 256; ++first) {
    add(std::string(1, static_cast<char>(first)));
    for (int second = 0; second < 256; ++second) {
      add({static_cast<char>(first), static_cast<char>(second)});
    }
  }
  EXPECT_EQ(checksum, 0x23858403313c5697U);
}

// Values that a network hardly produces.
TEST(ReportTest, WritesUnusualValuesAsJson) {
  VsaObject object(100, 80, -5, 7, 200, 60, 0.9F, 2, "bad \xFF\n");
  object.shapes = {{kVsaOutlineTag, {}}};
  object.classifyId = 0;
  object.classifyScore = std::numeric_limits<float>::infinity();
  object.textId = 0;
  object.text = "字";
  object.textScore = 1.0F;
  object.feature = {0.1F, std::nanf(""), -3.0F};
  object.cornerX2 = object.cornerY2 = object.cornerX3 = object.cornerY3 = 0;
  FrameInfo info{"a\"\xC4.png", 3, 1.0 / 3.0, 100, 80, {}};
  EXPECT_EQ(
      frameJson(info, {object}),
      R"({"frame":3,"height":80,"input":"a\"�.png","inputHex":"6122c42e706e67","objects":[{"classId":2,"className":"bad �\n",)"
      R"("classifyId":0,"classifyName":"","classifyScore":null,)"
      R"("corners":[[0,7],[100,60],[0,0],[0,0]],"feature":[0.1,null,-3.0],"score":0.9,)"
      R"("shapes":[{"points":[],"tag":10}],"text":"字",)"
      R"("textScore":1.0}],"time":0.333,"width":100})"
      "\n");
}

TEST(ReportTest, AlignsColumns) {
  FrameInfo info{"p.png", 0, {}, 640, 480, {}};
  VsaObject person(640, 480, 10, 20, 30, 40, 0.5F, 0, "人");
  VsaObject truck(640, 480, 100, 200, 300, 400, 0.25F, 1, "truck");
  truck.classifyId = 1;
  truck.classifyName = "red";
  truck.classifyScore = 0.75F;
  EXPECT_EQ(frameTable(info, {person, truck}, 80),
            "p.png: 640 x 480, 2 objects\n"
            "  #  score  class  box              label\n"
            "  1  0.500  人     10,20 30,40\n"
            "  2  0.250  truck  100,200 300,400  red 0.750\n");

  VsaObject region(640, 480, 1, 2, 300, 4, 0.5F, 0, "text");
  region.cornerX2 = region.cornerY2 = region.cornerX3 = region.cornerY3 = 9;
  region.textId = 0;
  for (int i = 0; i < 30; ++i) region.text += "字";
  info.time = 2.0;
  const std::string start =
      "p.png: frame 0 (2.000 s), 640 x 480, 1 object\n"
      "  #  score  corners            text\n"
      "  1  0.500  1,2 300,4 9,9 9,9";
  EXPECT_EQ(frameTable(info, {region}, 0), start + "  " + region.text + "\n");
  EXPECT_EQ(frameTable(info, {region}, 80), start + "\n      " + region.text + "\n");
}

TEST(ReportTest, ListsAudioClasses) {
  FrameInfo info{"a.wav", 2, 1.0, 0, 0, {}};
  info.duration = 1.0 / 3.0;
  VsaFrame block;
  block.audioObjects = {VsaObject(1, 1, 0, 0, 0, 0, 0.9F, 1, "犬"),
                        VsaObject(1, 1, 0, 0, 0, 0, 0.5F, 0, "a\n")};
  EXPECT_EQ(blockTable(info, block), "a.wav: 1.000 s to 1.333 s: 犬 0.900, a\uFFFD 0.500\n");
  info.failedModels = {0};
  EXPECT_EQ(blockTable(info, VsaFrame()), "a.wav: 1.000 s to 1.333 s: failed\n");
}

TEST(SimilarityTest, ComparesBestObjects) {
  std::vector<VsaObject> objects;
  for (const float score : {std::nanf(""), 0.5F, 0.7F, 0.9F}) {
    objects.emplace_back(9, 9, 0, 0, 5, 5, score, 0, "x");
    if (score != 0.9F) objects.back().feature = {1.0F};
  }
  EXPECT_EQ(bestWithFeature(objects).score, 0.7F);
  EXPECT_DOUBLE_EQ(cosineSimilarity({1e30F, 0}, {-1e-30F, 0}), -1.0);
  EXPECT_THROW(cosineSimilarity({1, 2}, {1}), std::runtime_error);
  EXPECT_THROW(cosineSimilarity({1, 2}, {1, std::nanf("")}), std::runtime_error);
}

TEST(PaddingTest, ExtendsFramesAndMapsObjectsBack) {
  Padder padder;
  const cv::Scalar white = cv::Scalar::all(255);
  const auto isGrey = [](const cv::Mat& part) {
    return cv::countNonZero(part.clone().reshape(1) != 114) == 0;
  };
  const cv::Mat wide(50, 100, CV_8UC3, white);
  const cv::Mat high(100, 50, CV_8UC3, white);
  for (int round = 0; round < 2; ++round) {  // the canvas has the same size each time
    const cv::Mat first = padder.pad(wide, {64, 64}, 114);
    EXPECT_EQ(first.size(), cv::Size(100, 100));
    EXPECT_EQ(cv::norm(first.rowRange(0, 50), wide), 0.0);
    EXPECT_TRUE(isGrey(first.rowRange(50, 100)));
    const cv::Mat second = padder.pad(high, {64, 64}, 114);
    EXPECT_EQ(cv::norm(second.colRange(0, 50), high), 0.0);
    EXPECT_TRUE(isGrey(second.colRange(50, 100)));
  }
  EXPECT_EQ(padder.pad(wide, {640, 320}, 114).data, wide.data);
  EXPECT_THROW(padder.pad(high, {1, 65535}, 114), std::runtime_error);

  // A frame that is shrunk to half its size, on a canvas of 8192 x 16 pixels.
  EXPECT_EQ(padder.pad(cv::Mat(4, 16384, CV_8UC3, white), {512, 1}, 114).size(),
            cv::Size(8192, 16));
  std::vector<VsaObject> objects = {VsaObject(8192, 16, 10, 1, 8192, 9, 0.5F, 0, "x"),
                                    VsaObject(8192, 16, 10, 2, 20, 9, 0.5F, 0, "outside")};
  objects[0].shapes = {{kVsaOutlineTag, {{-1, 1}, {9, 9}}}, {kVsaKeyPointsTag, {{9, 9}}}};
  padder.restore(&objects);
  ASSERT_EQ(objects.size(), 1U);
  const VsaObject& object = objects[0];
  EXPECT_EQ(std::tie(object.left, object.top, object.right, object.bottom),
            std::tuple(20, 2, 16384, 4));
  EXPECT_EQ(std::pair(object.imageWidth, object.imageHeight), std::pair(16384, 4));
  const VsaPoint& corner = object.shapes[0].points[1];
  EXPECT_EQ(std::pair(corner.x, corner.y), std::pair(18, 4));
  EXPECT_EQ(object.shapes[1].points[0].y, 18);
}

class InputTest : public HostFiles {};

#if !defined(_WIN32)  // MinGW-w64 converts no file names that are not ASCII
TEST_F(InputTest, ExpandsFoldersAndPatterns) {
  for (const char* name : {"b.PNG", "a1.jpg", "a2.jpg", "a[1].jpg", ".hidden.png", "notes.txt",
                           "你.png", "clip.mp4", "in/c.png", "in/deep/d.png", "on/c.png"}) {
    write(name, "");
  }
  fs::create_directories(folder_ / "nothing");
  // The files found; if there are none, there must be a problem.
  using Names = std::vector<std::string>;
  const auto expand = [this](const std::string& argument, bool recursive = false,
                             Media media = Media::kImages) {
    const InputList list = expandInputs({(folder_ / argument).string()}, recursive, media);
    Names names;
    for (const std::string& input : list.inputs) {
      names.push_back(fs::path(input).lexically_relative(folder_).generic_string());
    }
    EXPECT_EQ(list.problems.size(), names.empty() ? 1U : 0U) << argument;
    return names;
  };
  EXPECT_EQ(expand(""),
            (Names{".hidden.png", "a1.jpg", "a2.jpg", "a[1].jpg", "b.PNG", "clip.mp4", "你.png"}));
  EXPECT_EQ(expand("in", true), (Names{"in/c.png", "in/deep/d.png"}));
  // An existing file is not a pattern, a matching folder is expanded, and a missing file is an
  // error only when it is opened.
  const std::pair<const char*, Names> kPatterns[] = {
      {"a[1].jpg", {"a[1].jpg"}},       {"a[0-1].jpg", {"a1.jpg"}},
      {"a[!1].jpg", {"a2.jpg"}},        {"a[[]1[]].jpg", {"a[1].jpg"}},
      {"?.*", {"b.PNG", "你.png"}},     {"*.png", {"你.png"}},
      {".*.png", {".hidden.png"}},      {"[io]n/*.p*g", {"in/c.png", "on/c.png"}},
      {"*n", {"in/c.png", "on/c.png"}}, {"*t*s*.t?t*", {"notes.txt"}},
      {"none.png", {"none.png"}},
  };
  for (const auto& [pattern, names] : kPatterns) EXPECT_EQ(expand(pattern), names) << pattern;
  for (const char* pattern : {"a[1.*", "nothing", "none*"}) EXPECT_EQ(expand(pattern), Names());
  EXPECT_EQ(expandInputs({"rtsp://camera/?x=[1]*"}, false).inputs.size(), 1U);
  write("in/c.WAV", "");
  EXPECT_EQ(expand("", false, Media::kAudio), Names{"clip.mp4"});
  EXPECT_EQ(expand("in", false, Media::kAudio), Names{"in/c.WAV"});
  EXPECT_EQ(expand("on", false, Media::kAudio), Names());
}
#endif

TEST(AddressTest, IsMaskedAndDistinctFromFiles) {
  for (const char* file : {"a/b://c", "/rtsp://x", "tcp:1.2.3.4:80", "://"}) {
    EXPECT_EQ(isAddress(file), std::string(file) == "://");
    EXPECT_EQ(withoutPasswords(file), file);
  }
  const std::pair<const char*, const char*> kMasked[] = {
      {"rtsp://me:a@b:c@cam:554/1@2:3", "rtsp://me:***@cam:554/1@2:3"},
      {"rtsp://me@cam/1", "rtsp://me@cam/1"},
      {"rtsp://me:@cam", "rtsp://me:***@cam"},
      {"no rtsp://a:b@c: x@y, http://d:e@f", "no rtsp://a:***@c: x@y, http://d:***@f"},
      {"http://c/?u=a&Password=b#x&n=1&TOKEN=", "http://c/?u=a&Password=***&n=1&TOKEN=***"},
      {"rtsp://me:a b@cam/?key=c: no", "rtsp://me:***@cam/?key=***: no"},
      {"http://c/?key=x://a:b@d e", "http://c/?key=*** e"},
  };
  for (const auto& [address, masked] : kMasked) EXPECT_EQ(withoutPasswords(address), masked);
}

TEST_F(InputTest, ReadsEveryPixelFormat) {
  const std::string grey = write("grey.pgm", "P5 2 1 255 \x10\xFF");
  const std::string deep = write("deep.pgm", std::string("P5 1 1 65535 \x80\x80", 15));
  const std::string clear = (folder_ / "clear.png").string();
  cv::imwrite(clear, cv::Mat(1, 1, CV_16UC4, cv::Scalar(0, 0, 65535, 0)));
  const std::pair<std::string, cv::Vec3b> kCases[] = {
      {grey, {0x10, 0x10, 0x10}}, {deep, {0x80, 0x80, 0x80}}, {clear, {255, 255, 255}}};
  for (const auto& [path, first] : kCases) {
    FrameSource source(path);
    cv::Mat frame;
    ASSERT_TRUE(source.next(&frame)) << path;
    EXPECT_EQ(frame.type(), CV_8UC3);
    EXPECT_TRUE(frame.isContinuous());
    EXPECT_EQ(frame.at<cv::Vec3b>(0, 0), first) << path;
    EXPECT_FALSE(source.next(&frame));
  }
}

}  // namespace
}  // namespace vsa
