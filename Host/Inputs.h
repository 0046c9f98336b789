// The inputs of the host: files, folders of them, patterns, addresses of streams, and lines of
// text.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "Families.h"

namespace vsa {

/// An argument that does not yield any input.
struct InputProblem {
  std::string input;
  std::string reason;
};

struct InputList {
  std::vector<std::string> inputs;  ///< Files and addresses; folders and patterns are expanded.
  std::vector<InputProblem> problems;
};

/// Replaces folders by the files in them that contain such media (videos contain both), and
/// patterns (* ? [ ]) by the files and folders that they match, sorted. An argument that names an
/// existing file is never a pattern. Pipes and devices in a folder, or that match a pattern, are
/// reported as problems.
InputList expandInputs(const std::vector<std::string>& arguments, bool recursive,
                       Media media = Media::kImages);

/// The result of readLine().
enum class Line { kRead, kTooLong, kInterrupted, kEnd };

/// Reads a line without its line break ("\n" or "\r\n"). A line longer than `maxBytes` is
/// truncated. If `wait` is not empty, it is called before each read that could block; if it returns
/// false, the result is kInterrupted.
Line readLine(std::istream* stream, std::size_t maxBytes, std::string* line,
              const std::function<bool()>& wait = {});

/// Whether the input is an address such as "rtsp://camera/1", not a file.
bool isAddress(const std::string& input);

/// The input as it is passed to OpenCV: an address, or the absolute path of a file. FFmpeg and GDAL
/// interpret the beginning of a relative name such as "10:30:05.mp4" as a protocol.
std::string pathForDecoder(const std::string& input);

/// The text with "***" for the passwords in its addresses: "rtsp://user:***@camera/1", and the
/// values of parameters such as "?password=...".
std::string withoutPasswords(std::string_view text);

/// Why the file cannot be read: "no such file", "permission denied", "a folder" or another reason
/// of the system; empty if it can be opened.
std::string whyUnreadable(const std::string& path);

/// The text with its ASCII letters in lower case.
std::string lowerCase(std::string text);

/// The extension of the file name in lower case, with its dot.
std::string lowerCaseExtension(const std::string& path);

/// Whether the extension of the file name is that of an image.
bool hasImageExtension(const std::string& path);

}  // namespace vsa
