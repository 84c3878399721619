#pragma once
// Checks the Exif fuzz targets share: a comparable picture of what a load
// gave, the invariants every loaded container keeps, and two round trips
// (tags written as a directory read back the same; every tag's text stored
// again gives the same value).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "FuzzSupport.h"
#include "exif/tiff/Exif.h"

namespace kelvane_fuzz {

struct TExifTagImage {
  int Section;
  std::uint16_t ID;
  std::uint16_t Type;
  std::int32_t Count;
  std::vector<std::byte> Data;
  bool WellFormed;
  std::int64_t SourceOffset;
  bool operator==(const TExifTagImage&) const = default;
};

// What a load left in the container, and the error that ended it.
struct TExifImage {
  std::vector<TExifTagImage> Tags;
  std::vector<int> Flags;  // per section: bit n = flag n
  int Order = 0;
  std::int64_t BlockStart = 0;
  std::string Error;
  bool operator==(const TExifImage&) const = default;
};

inline int FlagBits(zelk::TDirectoryLoadFlags flags) {
  int bits = 0;
  for (const auto f : {zelk::dfBadOffset, zelk::dfTruncated, zelk::dfBadEntries})
    if (flags.Contains(f)) bits |= 1 << static_cast<int>(f);
  return bits;
}

// blockShift is taken off BlockStart and every source offset stays relative
// to the block, so loads of one block at two stream positions compare equal.
inline TExifImage Picture(const zelk::TCustomExifData& data, const std::string& error, std::int64_t blockShift) {
  TExifImage image;
  for (const zelk::TExifSectionId kind : zelk::kExifSectionIds) {
    const zelk::TExifSection& section = data.RawSection(kind);
    image.Flags.push_back(FlagBits(section.LoadFlags()));
    for (const zelk::TExifTag* tag : section) {
      image.Tags.push_back({static_cast<int>(kind), tag->ID(), static_cast<std::uint16_t>(tag->DataType()),
                            tag->ElementCount(), {tag->Data().begin(), tag->Data().end()}, tag->WellFormed(),
                            tag->SourceOffset()});
    }
  }
  image.Order = static_cast<int>(data.ByteOrder());
  // 0 when no block was read (a TIFF header lies at least 6 bytes in).
  image.BlockStart = data.BlockStart() == 0 ? 0 : data.BlockStart() - blockShift;
  image.Error = error;
  return image;
}

// What every loaded container keeps, whatever the input: tags in number
// order and in their sections, sizes that match type and count, values read
// from inside the stream, and no more value bytes than the directories'
// blocks can hold.
inline void CheckLoaded(const zelk::TCustomExifData& data, std::int64_t streamSize) {
  std::int64_t total = 0;
  for (const zelk::TExifSectionId kind : zelk::kExifSectionIds) {
    const zelk::TExifSection& section = data.RawSection(kind);
    FUZZ_REQUIRE(section.Kind() == kind);
    FUZZ_REQUIRE(section.Count() <= streamSize / 12 + 1);
    int previous = -1;
    for (const zelk::TExifTag* tag : section) {
      FUZZ_REQUIRE(tag->Section() == &section);
      FUZZ_REQUIRE(static_cast<int>(tag->ID()) >= previous);
      previous = tag->ID();
      FUZZ_REQUIRE(tag->ElementCount() >= 0);
      FUZZ_REQUIRE(tag->DataSize() == static_cast<std::int64_t>(tag->ElementCount()) * zelk::TiffElementSize(tag->DataType()));
      FUZZ_REQUIRE(tag->SourceSize() == tag->DataSize());
      if (tag->WellFormed()) {
        FUZZ_REQUIRE(zelk::IsValidTiffValueType(tag->DataType()));
        const std::int64_t at = data.BlockStart() + tag->SourceOffset();
        FUZZ_REQUIRE(at >= 0 && tag->DataSize() <= streamSize - at);
      } else {
        FUZZ_REQUIRE(tag->DataType() == zelk::tvUndefined && tag->ElementCount() == 0);
      }
      total += tag->DataSize();
      // The text forms hold for every tag; an ASCII tag's text is its value.
      const std::string text = tag->AsText();
      if (tag->DataType() == zelk::tvAscii && tag->ElementCount() > 0) FUZZ_REQUIRE(section.GetTextOr(tag->ID(), "\x01") == text || section.FindTag(tag->ID()) != tag);
    }
  }
  // Out-of-line values: at most the stream's size per directory (five of
  // them); values in the entries: 4 bytes per 12-byte entry.
  FUZZ_REQUIRE(total <= 5 * (streamSize + streamSize / 3) + 64);
}

// A container whose sections allow every edit.
class TEditableExifData : public zelk::TCustomExifData {
public:
  TEditableExifData() : zelk::TCustomExifData(true) { SetEnforceASCII(false); }
};

inline bool HasZeroDenominator(const zelk::TExifTag& tag) {
  if (tag.DataType() != zelk::tvRational && tag.DataType() != zelk::tvSRational) return false;
  for (std::int32_t i = 0; i < tag.ElementCount(); ++i) {
    std::uint32_t denominator;
    std::memcpy(&denominator, tag.Data().data() + 8 * static_cast<std::size_t>(i) + 4, 4);
    if (denominator == 0) return true;
  }
  return false;
}

inline bool SameFloats(const zelk::TExifTag& a, const zelk::TExifTag& b) {
  if (a.DataSize() != b.DataSize()) return false;
  const bool single = a.DataType() == zelk::tvFloat;
  const std::size_t size = single ? 4 : 8;
  for (std::size_t i = 0; i < static_cast<std::size_t>(a.DataSize()) / size; ++i) {
    double x, y;
    if (single) {
      float f, g;
      std::memcpy(&f, a.Data().data() + i * 4, 4);
      std::memcpy(&g, b.Data().data() + i * 4, 4);
      x = f, y = g;
    } else {
      std::memcpy(&x, a.Data().data() + i * 8, 8);
      std::memcpy(&y, b.Data().data() + i * 8, 8);
    }
    if (!(x == y || (std::isnan(x) && std::isnan(y)))) return false;
  }
  return true;
}

// Every tag's text, stored into a tag of the same type, gives the same value
// (a missing fraction and a fraction n/0 both read as ""; the Windows text
// tags are UTF-16 read as UTF-8; an ASCII value without its NUL gains one).
inline void CheckTextRoundTrip(const zelk::TCustomExifData& data) {
  TEditableExifData copy;
  for (const zelk::TExifSectionId kind : zelk::kExifSectionIds) {
    for (const zelk::TExifTag* tag : data.RawSection(kind)) {
      if (tag->IsWindowsText() || HasZeroDenominator(*tag)) continue;
      zelk::TExifTag again(nullptr, tag->ID(), tag->DataType(), 0);
      again.SetAsText(tag->AsText());
      FUZZ_REQUIRE(again.DataType() == tag->DataType());
      if (tag->DataType() == zelk::tvAscii) {
        FUZZ_REQUIRE(again.AsText() == tag->AsText());
      } else if (tag->DataType() == zelk::tvFloat || tag->DataType() == zelk::tvDouble) {
        FUZZ_REQUIRE(SameFloats(again, *tag));
      } else {
        FUZZ_REQUIRE(again.ElementCount() == tag->ElementCount());
        FUZZ_REQUIRE(std::equal(again.Data().begin(), again.Data().end(), tag->Data().begin(), tag->Data().end()));
      }
    }
  }
}

// Each section's tags written as IFD0 of a new block (WriteEntry and
// WriteEntryData in the block's byte order) read back as the same tags.
inline void CheckWriteRoundTrip(const zelk::TCustomExifData& data) {
  using namespace zelk;
  for (const TExifSectionId kind : kExifSectionIds) {
    const TExifSection& section = data.RawSection(kind);
    if (section.Count() == 0 || section.Count() > 0xFFFF) continue;
    const TByteOrder order = data.ByteOrder();
    TMemoryStream block;
    block.WriteBuffer("Exif\0\0", 6);
    WriteWord(block, order == boLittleEndian ? 0x4949 : 0x4D4D, boLittleEndian);
    WriteWord(block, 42, order);
    WriteLongWord(block, 8, order);
    WriteWord(block, static_cast<std::uint16_t>(section.Count()), order);
    std::int64_t dataAt = 8 + 2 + 12 * static_cast<std::int64_t>(section.Count()) + 4;
    for (const TExifTag* tag : section) {
      WriteEntry(*tag, block, order, static_cast<std::uint32_t>(dataAt));
      if (tag->DataSize() > 4) dataAt += tag->DataSize();
    }
    WriteLongWord(block, 0, order);
    for (const TExifTag* tag : section) WriteEntryData(*tag, block, order);
    FUZZ_REQUIRE(block.GetSize() == 6 + dataAt);
    block.SetPosition(0);
    TCustomExifData again;
    again.LoadExifBlock(block);
    const TExifSection& main = again.RawSection(skMain);
    FUZZ_REQUIRE(main.LoadFlags().Empty());
    FUZZ_REQUIRE(main.Count() == section.Count());
    for (int i = 0; i < main.Count(); ++i) {
      const TExifTag& got = main.Tags(i);
      const TExifTag& want = section.Tags(i);
      FUZZ_REQUIRE(got.ID() == want.ID() && got.DataType() == want.DataType() && got.ElementCount() == want.ElementCount());
      FUZZ_REQUIRE(std::equal(got.Data().begin(), got.Data().end(), want.Data().begin(), want.Data().end()));
    }
  }
}

}  // namespace kelvane_fuzz
