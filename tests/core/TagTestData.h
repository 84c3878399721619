#pragma once
// Small JPEG files and a readable form of IPTC data, for the tests of the
// tagging steps and of the window that runs them.

#include <string>

#include "exif/iptc/IPTC.h"

namespace kelvane_test {

// A small JPEG: SOI, APP0 (JFIF), DQT, SOS with a few bytes of scan data, EOI.
inline std::string MinimalJpeg() {
  std::string j = "\xFF\xD8";
  j += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  j += std::string("\xFF\xDB\x00\x04\x00\x01", 6);
  j += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  j += std::string("\x12\x34\xFF\x00\x56", 5);
  j += "\xFF\xD9";
  return j;
}

// "record:dataset=value" of every dataset, records in order.
inline std::string Describe(const zelk::TIPTCData& data) {
  std::string out;
  for (int record = 1; record <= 9; ++record)
    for (const zelk::TIPTCTag& tag : data.Sections(record).Tags())
      out += (out.empty() ? "" : " ") + std::to_string(record) + ":" + std::to_string(tag.ID()) + "=" + tag.GetRawString();
  return out;
}

}  // namespace kelvane_test
