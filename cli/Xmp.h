#pragma once
// kelvane-cli xmp: the XMP packet of each image as text.

#include <cstdio>
#include <string>
#include <vector>

namespace kelvane::cli {

struct TXmpOptions {
  std::vector<std::string> Files;
};

// Prints the XMP packet of each file (the first APP1 XMP segment, joined
// with its extended XMP when it has one) as the engine writes it; a file
// without XMP prints nothing. Headers
// "======== FILE" separate the files when there are several. 1 when a file
// could not be read or its packet is not valid.
int RunXmp(const TXmpOptions& options, std::FILE* out, std::FILE* err);

}  // namespace kelvane::cli
