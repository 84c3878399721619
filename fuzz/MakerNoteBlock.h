#pragma once
// The Exif block the maker-note fuzz target builds around a note, shared
// with the seed maker, which writes real notes so that they land at their
// old offsets. The input's first four bytes: byte 0 bits 0-2 the make, bits
// 3-4 the model, bit 5 big-endian, bit 6 an OffsetSchema; bytes 1 and 2 the
// gap before the note (little-endian); byte 3 the OffsetSchema / 4 (signed).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "exif/tiff/Exif.h"

namespace kelvane_fuzz {

using namespace zelk;

const char* const kNoteMakes[] = {"Canon", "NIKON CORPORATION", "NIKON", "SONY", "Panasonic", "FUJIFILM", "", "Nikon"};
const char* const kNoteModels[] = {"DSLR-A100", "DSC-W7", "", "Canon EOS 20D"};

struct TBlockWriter {
  TByteOrder Order;
  std::vector<std::uint8_t> Bytes;
  void Word(std::uint16_t v) {
    if (Order == boBigEndian) v = ByteSwap(v);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    Bytes.insert(Bytes.end(), p, p + 2);
  }
  void Long(std::uint32_t v) {
    if (Order == boBigEndian) v = ByteSwap(v);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    Bytes.insert(Bytes.end(), p, p + 4);
  }
  void Entry(std::uint16_t id, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    Word(id);
    Word(type);
    Long(count);
    Long(value);
  }
};

// "Exif\0\0", TIFF header, IFD0 (Make, Model, ExifOffset), the two texts,
// the Exif IFD (MakerNote, OffsetSchema when given), padding, the note.
inline std::vector<std::uint8_t> BuildBlock(TByteOrder order, const std::string& make, const std::string& model,
                                     std::uint32_t padding, bool withSchema, std::int32_t schema,
                                     const std::uint8_t* note, std::size_t noteSize) {
  TBlockWriter w{order, {}};
  w.Bytes.assign({'E', 'x', 'i', 'f', 0, 0});
  w.Word(order == boBigEndian ? 0x4D4D : 0x4949);
  w.Word(42);
  w.Long(8);
  const std::uint32_t makeSize = static_cast<std::uint32_t>(make.size() + 1);
  const std::uint32_t modelSize = static_cast<std::uint32_t>(model.size() + 1);
  const std::uint32_t ifd0Size = 2 + 3 * 12 + 4;
  const std::uint32_t texts = 8 + ifd0Size;
  const std::uint32_t exifIFD = texts + std::max(makeSize, 5u) + std::max(modelSize, 5u);
  const std::uint32_t entries = withSchema ? 2 : 1;
  const std::uint32_t noteOffset = exifIFD + 2 + 12 * entries + 4 + padding;
  w.Word(3);
  w.Entry(ttMake, 2, makeSize, makeSize > 4 ? texts : 0);
  w.Entry(ttModel, 2, modelSize, modelSize > 4 ? texts + std::max(makeSize, 5u) : 0);
  w.Entry(ttExifOffset, 4, 1, exifIFD);
  w.Long(0);
  // Texts of up to 4 bytes were meant to be in the entry; these blocks keep
  // them out of line at their place anyway, which the reader ignores.
  for (const std::string* text : {&make, &model}) {
    const std::size_t at = w.Bytes.size();
    w.Bytes.insert(w.Bytes.end(), text->begin(), text->end());
    w.Bytes.push_back(0);
    while (w.Bytes.size() - at < 5) w.Bytes.push_back(0);
  }
  if (makeSize <= 4) std::memcpy(w.Bytes.data() + 6 + 8 + 2 + 8, make.c_str(), makeSize);
  if (modelSize <= 4) std::memcpy(w.Bytes.data() + 6 + 8 + 2 + 12 + 8, model.c_str(), modelSize);
  w.Word(static_cast<std::uint16_t>(entries));
  w.Entry(ttMakerNote, 7, static_cast<std::uint32_t>(noteSize), noteSize > 4 ? noteOffset : 0);
  if (withSchema) w.Entry(ttOffsetSchema, 9, 1, static_cast<std::uint32_t>(schema));
  w.Long(0);
  w.Bytes.resize(6 + noteOffset, 0);
  if (noteSize <= 4) {
    // A note of up to 4 bytes lies in its entry.
    std::memcpy(w.Bytes.data() + 6 + exifIFD + 2 + 8, note, noteSize);
  } else {
    w.Bytes.insert(w.Bytes.end(), note, note + noteSize);
  }
  return w.Bytes;
}

// Where BuildBlock puts a note without OffsetSchema when the gap is 0,
// relative to the TIFF header.
inline std::uint32_t NoteBase(const std::string& make, const std::string& model) {
  const std::uint32_t makeSize = static_cast<std::uint32_t>(make.size() + 1);
  const std::uint32_t modelSize = static_cast<std::uint32_t>(model.size() + 1);
  return 8 + (2 + 3 * 12 + 4) + std::max(makeSize, 5u) + std::max(modelSize, 5u) + 2 + 12 + 4;
}

}  // namespace kelvane_fuzz
