#pragma once
// Running the reference readers (exiftool, exiv2) over test files: one
// process for many files, its output read whole.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/exif/JsonReader.h"

namespace kelvane_test {

inline bool ToolAvailable(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}
inline bool ExiftoolAvailable() { return ToolAvailable("exiftool"); }

// What a shell command writes to its standard output; its errors are
// dropped. The file names are quoted and appended to the command.
inline std::string CommandOutput(std::string command, const std::vector<std::string>& files) {
  for (const std::string& f : files) command += " '" + f + "'";
  command += " 2>/dev/null";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

// Runs one exiftool process over all files: the IPTC tags of each, by file
// name, as exiftool -j -a -G1 -n writes them.
inline std::map<std::string, TJson> RunExiftool(const std::vector<std::string>& files) {
  std::map<std::string, TJson> out;
  for (TJson& object : TJsonReader::Parse(CommandOutput("exiftool -j -a -G1 -n -IPTC:all", files)).Items) {
    for (const auto& [key, value] : object.Members) {
      if (key == "SourceFile") out[value.Text] = object;
    }
  }
  return out;
}

// Runs one exiftool process with these options over all files (with -j):
// the members of each file's object but SourceFile, by file name.
inline std::map<std::string, std::map<std::string, TJson>> ExiftoolByFile(const std::string& options,
                                                                         const std::vector<std::string>& files) {
  std::map<std::string, std::map<std::string, TJson>> out;
  if (files.empty()) return out;
  const TJson all = TJsonReader::Parse(CommandOutput("exiftool -j " + options, files));
  for (const TJson& object : all.Items) {
    std::string source;
    std::map<std::string, TJson> members;
    for (const auto& [key, value] : object.Members) {
      if (key == "SourceFile") source = value.Text;
      else members[key] = value;
    }
    out[source] = members;
  }
  return out;
}

}  // namespace kelvane_test
