#pragma once
// kelvane-cli exif: the tags of every Exif directory of JPEG files.

#include <cstdio>
#include <string>
#include <vector>

namespace kelvane::cli {

struct TExifOptions {
  bool Json = false;
  std::vector<std::string> Files;
};

// Prints each file's Exif tags: plain, one line "SECTION ID TYPE COUNT TEXT"
// per tag; or one JSON object per file with the byte order, the tags of the
// six sections and their load flags. 1 when a file could not be read.
int RunExif(const TExifOptions& options, std::FILE* out, std::FILE* err);

}  // namespace kelvane::cli
