#pragma once
// Small raw files as cameras lay them out: a TIFF header (with the
// signature of the make: "II*\0", "MM\0*", Olympus "IIRO"/"IIRS", Panasonic
// "IIU\0"), IFD0 with the image's size, Make, Model, one strip and the Exif
// pointer, an Exif directory with ExposureTime and DateTimeOriginal, an
// optional IFD1 with a JPEG thumbnail, and 4 KB of strip data.

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane_test {

struct TRawRecipe {
  std::string Signature = std::string("II*\0", 4);  // its first two bytes give the byte order
  std::string Make = "NIKON CORPORATION";
  std::string Model = "NIKON D850";
  std::string DateTimeOriginal = "2023:06:14 10:20:30";  // "" for none
  std::string Thumbnail;                                 // JPEG bytes for IFD1, "" for none
};

inline std::string TiffRaw(const TRawRecipe& recipe) {
  const bool big = recipe.Signature[0] == 'M';
  struct TEntry {
    std::uint16_t Tag, Type;
    std::uint32_t Count;
    std::string Data;  // the value's bytes in the file's order
  };
  const auto u16 = [big](std::uint32_t v) {
    std::string b(2, '\0');
    b[big ? 0 : 1] = static_cast<char>(v >> 8 & 0xFF), b[big ? 1 : 0] = static_cast<char>(v & 0xFF);
    return b;
  };
  const auto u32 = [big](std::uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[big ? 3 - i : i] = static_cast<char>(v >> (8 * i) & 0xFF);
    return b;
  };
  const auto ascii = [](const std::string& s) { return s + '\0'; };
  const std::string strip(4096, '\x5A');
  // Directories are laid out one after the other, each followed by its
  // values; pointers are patched once the offsets are known.
  std::string file = recipe.Signature + u32(8);
  const auto put = [&](std::vector<TEntry> entries, std::uint32_t next, std::vector<std::size_t>& at) {
    const std::size_t start = file.size();
    std::size_t data = start + 2 + 12 * entries.size() + 4;
    std::string values;
    file += u16(static_cast<std::uint32_t>(entries.size()));
    for (const TEntry& e : entries) {
      file += u16(e.Tag) + u16(e.Type) + u32(e.Count);
      at.push_back(file.size());
      if (e.Data.size() <= 4) {
        file += e.Data + std::string(4 - e.Data.size(), '\0');
      } else {
        file += u32(static_cast<std::uint32_t>(data + values.size()));
        values += e.Data;
        if (values.size() % 2) values += '\0';
      }
    }
    file += u32(next);
    file += values;
    (void)data;
  };
  std::vector<std::size_t> ifd0At, exifAt, ifd1At;
  put({{256, 3, 1, u16(64)},
       {257, 3, 1, u16(32)},
       {258, 3, 1, u16(16)},
       {259, 3, 1, u16(1)},
       {271, 2, static_cast<std::uint32_t>(recipe.Make.size() + 1), ascii(recipe.Make)},
       {272, 2, static_cast<std::uint32_t>(recipe.Model.size() + 1), ascii(recipe.Model)},
       {273, 4, 1, u32(0)},  // StripOffsets: patched
       {277, 3, 1, u16(1)},
       {278, 3, 1, u16(32)},
       {279, 4, 1, u32(static_cast<std::uint32_t>(strip.size()))},
       {34665, 4, 1, u32(0)}},  // Exif pointer: patched
      0, ifd0At);
  const std::size_t exifOffset = file.size();
  file.replace(ifd0At[10], 4, u32(static_cast<std::uint32_t>(exifOffset)));
  std::vector<TEntry> exif{{33434, 5, 1, u32(1) + u32(250)}};
  if (!recipe.DateTimeOriginal.empty()) exif.push_back({36867, 2, 20, ascii(recipe.DateTimeOriginal)});
  put(exif, 0, exifAt);
  if (!recipe.Thumbnail.empty()) {
    // IFD0's link to IFD1 is the 4 bytes after its last entry.
    const std::size_t ifd1 = file.size();
    file.replace(ifd0At.back() + 4, 4, u32(static_cast<std::uint32_t>(ifd1)));
    put({{259, 3, 1, u16(6)}, {513, 4, 1, u32(0)}, {514, 4, 1, u32(static_cast<std::uint32_t>(recipe.Thumbnail.size()))}},
        0, ifd1At);
    file.replace(ifd1At[1], 4, u32(static_cast<std::uint32_t>(file.size())));
    file += recipe.Thumbnail;
    if (file.size() % 2) file += '\0';
  }
  file.replace(ifd0At[6], 4, u32(static_cast<std::uint32_t>(file.size())));
  return file + strip;
}

// A sidecar as Lightroom writes it: develop settings (crs:), rating and
// label as attributes, keywords, and the history of the edits.
inline const std::string& LightroomSidecar() {
  static const std::string text =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 7.0-c000 1.000000\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\"\n"
      "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
      "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
      "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
      "    xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"\n"
      "    xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\"\n"
      "   xmp:Rating=\"4\"\n"
      "   xmp:Label=\"Red\"\n"
      "   crs:Version=\"15.0\"\n"
      "   crs:WhiteBalance=\"As Shot\"\n"
      "   crs:Exposure2012=\"+0.35\"\n"
      "   crs:Contrast2012=\"+12\">\n"
      "   <crs:ToneCurvePV2012>\n"
      "    <rdf:Seq>\n"
      "     <rdf:li>0, 0</rdf:li>\n"
      "     <rdf:li>255, 255</rdf:li>\n"
      "    </rdf:Seq>\n"
      "   </crs:ToneCurvePV2012>\n"
      "   <dc:subject>\n"
      "    <rdf:Bag>\n"
      "     <rdf:li>Hafen</rdf:li>\n"
      "     <rdf:li>Nebel</rdf:li>\n"
      "    </rdf:Bag>\n"
      "   </dc:subject>\n"
      "   <xmpMM:History>\n"
      "    <rdf:Seq>\n"
      "     <rdf:li stEvt:action=\"saved\" stEvt:when=\"2023-06-15T09:00:00+02:00\"\n"
      "      stEvt:softwareAgent=\"Adobe Photoshop Lightroom Classic 12.0\" stEvt:changed=\"/metadata\"/>\n"
      "    </rdf:Seq>\n"
      "   </xmpMM:History>\n"
      "  </rdf:Description>\n"
      " </rdf:RDF>\n"
      "</x:xmpmeta>\n";
  return text;
}

}  // namespace kelvane_test
