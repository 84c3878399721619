#pragma once
// Small JPEG files for the sidecar tests: the small JPEG of TagTestData.h
// with an Exif segment, an XMP segment, both or neither.

#include <cstdint>
#include <string>

#include "tests/core/TagTestData.h"

namespace kelvane_test {

// A little-endian Exif block: IFD0 with Make "Kamera", Model "K1" and the
// Exif pointer, the Exif directory with DateTimeOriginal
// "2024:05:17 10:11:12" and ExposureTime 1/250.
inline std::string SmallExifBlock() {
  std::string t;
  const auto u16 = [&](std::uint16_t v) { t += static_cast<char>(v & 0xFF), t += static_cast<char>(v >> 8); };
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) t += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    u16(tag), u16(type), u32(count), u32(value);
  };
  // Offsets from the TIFF header: IFD0 at 8 (3 entries: 2 + 36 + 4 = 42
  // bytes), its values at 50, the Exif directory at 64 (2 entries: 30
  // bytes), its values at 94.
  t += "II";
  u16(42);
  u32(8);
  u16(3);
  entry(0x010F, 2, 7, 50);  // Make
  entry(0x0110, 2, 3, 0);   // Model, in place
  t[8 + 2 + 12 + 8] = 'K', t[8 + 2 + 12 + 9] = '1';
  entry(0x8769, 4, 1, 64);  // Exif IFD
  u32(0);
  t += std::string("Kamera\0", 7);
  t += std::string(64 - t.size(), '\0');
  u16(2);
  entry(0x829A, 5, 1, 94);   // ExposureTime
  entry(0x9003, 2, 20, 102);  // DateTimeOriginal
  u32(0);
  u32(1), u32(250);
  t += std::string("2024:05:17 10:11:12\0", 20);
  return "Exif" + std::string("\0\0", 2) + t;
}

// An APP1 segment holding data.
inline std::string App1(const std::string& data) {
  const std::size_t length = data.size() + 2;
  return std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + data;
}

// The XMP segment of a packet given as its bytes (any encoding).
inline std::string XmpSegment(const std::string& packet) {
  return App1(std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet);
}

// The small JPEG with these APP1 segments right after SOI.
inline std::string JpegWith(const std::string& exifBlock, const std::string& packet) {
  std::string j = "\xFF\xD8";
  if (!exifBlock.empty()) j += App1(exifBlock);
  if (!packet.empty()) j += XmpSegment(packet);
  return j + MinimalJpeg().substr(2);
}

// A packet as another program writes it: keywords (dc:subject), a title
// and a property of a schema the engine does not know.
inline const std::string& KeywordPacket() {
  static const std::string packet =
      "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
      "xmlns:lr='http://ns.adobe.com/lightroom/1.0/'>"
      "<dc:subject><rdf:Bag><rdf:li>Hafen</rdf:li><rdf:li>Nebel &amp; Wind</rdf:li><rdf:li>K\xC3\xB6ln</rdf:li>"
      "</rdf:Bag></dc:subject>"
      "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Morgen</rdf:li></rdf:Alt></dc:title>"
      "<lr:hierarchicalSubject><rdf:Bag><rdf:li>Orte|K\xC3\xB6ln</rdf:li></rdf:Bag></lr:hierarchicalSubject>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>\n"
      "<?xpacket end='w'?>";
  return packet;
}

// text (ASCII and UTF-8 up to U+FFFF) as UTF-16 big-endian with a byte-order mark.
inline std::string Utf16BE(const std::string& text) {
  std::string out = "\xFE\xFF";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    unsigned code = c;
    if (c >= 0xE0) {
      code = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
             (static_cast<unsigned char>(text[i + 2]) & 0x3F);
      i += 3;
    } else if (c >= 0xC0) {
      code = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
      i += 2;
    } else {
      ++i;
    }
    out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
  }
  return out;
}

// A UTF-16 packet with an XML declaration that says so, and standalone.
inline std::string Utf16Packet() {
  return Utf16BE(
      "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>"
      "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
      "<dc:subject><rdf:Bag><rdf:li>Stra\xC3\x9F" "e</rdf:li></rdf:Bag></dc:subject>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='r'?>");
}

}  // namespace kelvane_test
