#pragma once
// Pictures with a known Exif capture date, written by exiftool into the small
// JPEG of TagTestData.h, for the tests of the year placeholder and the date
// option in the core, the window and the command line. exiftool writes them
// as a camera would (its own Exif block, IFD0 and Exif directory), so that
// the engine is tested on another program's bytes.

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/core/TagTestData.h"

namespace kelvane_test {

struct TDatedFixture {
  std::string Name;        // file name
  std::string ExiftoolArgs;  // what exiftool writes into it ("" : no Exif)
  std::string Year;        // the copyright year expected for "%Y" ("" : the fallback)
  std::string Date;        // the date created expected with the date option, "YYYY:MM:DD" ("" : the fallback)
};

// With sub-seconds that must not roll the day over, without them, in
// big-endian Exif, and without Exif.
inline const std::vector<TDatedFixture>& DatedFixtures() {
  static const std::vector<TDatedFixture> fixtures = {
      {"subsec.jpg", "-ExifByteOrder=II -DateTimeOriginal='2011:05:04 14:30:00' -SubSecTimeOriginal=250", "2011", "2011:05:04"},
      {"late.jpg", "-ExifByteOrder=II -DateTimeOriginal='2009:12:31 23:59:59' -SubSecTimeOriginal=999", "2009", "2009:12:31"},
      {"plain.jpg", "-ExifByteOrder=II -DateTimeOriginal='1999:01:02 03:04:05'", "1999", "1999:01:02"},
      {"motorola.jpg", "-ExifByteOrder=MM -DateTimeOriginal='2015:07:01 08:00:00' -Make=Motorola", "2015",
       "2015:07:01"},
      {"noexif.jpg", "", "", ""},
  };
  return fixtures;
}

inline bool ExiftoolInstalled() { return std::system("command -v exiftool >/dev/null 2>&1") == 0; }

// Writes the fixtures into folder (which must exist); false when exiftool
// failed.
inline bool WriteDatedFixtures(const std::string& folder) {
  for (const TDatedFixture& f : DatedFixtures()) {
    const std::string path = folder + "/" + f.Name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << MinimalJpeg();
    if (f.ExiftoolArgs.empty()) continue;
    const std::string command = "exiftool -q -q -overwrite_original " + f.ExiftoolArgs + " '" + path + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
  }
  return true;
}

// exiftool's CopyrightNotice and DateCreated of the IPTC data, "copyright|date".
inline std::string ExiftoolIptcDate(const std::string& path) {
  std::string out;
  const std::string command = "exiftool -s3 -f -IPTC:CopyrightNotice -IPTC:DateCreated '" + path + "' 2>/dev/null";
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  std::string joined;
  for (char c : out) joined += c == '\n' ? '|' : c;
  if (!joined.empty() && joined.back() == '|') joined.pop_back();
  return joined;
}

}  // namespace kelvane_test
