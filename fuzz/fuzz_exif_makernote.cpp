// Reads the input as a maker note: the first four bytes choose the camera
// make and model, the byte order of the Exif block around the note, where
// the note lies in it and an OffsetSchema (see MakerNoteBlock.h); the rest is
// the note's bytes. An Exif block with Make and Model in IFD0 and the note as
// the MakerNote tag of the Exif directory is built around it and loaded, and
// the note is interpreted. Checks that the class chosen is one the registry or the
// fallbacks give, that the interpretation is the same in a second container
// and in both byte orders of the block around it where the class reads a
// fixed order, that every tag read has the size its type and count say,
// that an empty result carries dfBadOffset and that the note's bytes are
// never changed by it.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ExifChecks.h"
#include "FuzzSupport.h"
#include "MakerNoteBlock.h"

using namespace zelk;
using namespace kelvane_fuzz;

namespace {

struct TNoteImage {
  const TExifMakerNoteClass* Class = nullptr;
  std::vector<TExifTagImage> Tags;
  int Flags = 0;
  int Order = 0;
  bool operator==(const TNoteImage&) const = default;
};

TNoteImage Interpret(const std::vector<std::uint8_t>& block, std::span<const std::uint8_t> note, bool& loaded) {
  TNoteImage image;
  TCustomExifData data;
  TUserMemoryStream stream(block.data(), static_cast<std::int64_t>(block.size()));
  loaded = RunExpectingEngineErrors([&] { data.LoadExifBlock(stream); });
  if (!loaded) return image;
  const TExifTag* tag = data.RawSection(skExif).FindTag(ttMakerNote);
  FUZZ_REQUIRE(tag != nullptr);
  const TExifMakerNoteClass* chosen = data.MakerNoteClass();
  bool known = chosen == &THeaderlessMakerNote::Class;
  for (const TExifMakerNoteClass* c : MakerNoteClasses()) known = known || c == chosen;
  FUZZ_REQUIRE(known);
  const TExifSection& section = data.Sections(skMakerNote);
  FUZZ_REQUIRE(!data.Modified());
  // The headerless fallback ends unrecognised when it found nothing.
  if (chosen == &THeaderlessMakerNote::Class && section.Count() == 0)
    FUZZ_REQUIRE(data.MakerNoteClass() == &TUnrecognizedMakerNote::Class);
  if (data.MakerNoteClass() != &TUnrecognizedMakerNote::Class) {
    if (section.Count() == 0) FUZZ_REQUIRE(section.LoadFlags() == TDirectoryLoadFlags{dfBadOffset});
    image.Order = static_cast<int>(data.MakerNote().NoteByteOrder());
  }
  image.Class = data.MakerNoteClass();
  image.Flags = FlagBits(section.LoadFlags());
  for (const TExifTag* t : section) {
    FUZZ_REQUIRE(t->DataSize() == static_cast<std::int64_t>(t->ElementCount()) * TiffElementSize(t->DataType()));
    FUZZ_REQUIRE(t->DataSize() <= static_cast<std::int64_t>(note.size()));
    image.Tags.push_back({0, t->ID(), static_cast<std::uint16_t>(t->DataType()), t->ElementCount(),
                          {t->Data().begin(), t->Data().end()}, t->WellFormed(), t->SourceOffset()});
  }
  // The note's own bytes stay as they were.
  FUZZ_REQUIRE(tag->DataSize() == static_cast<std::int64_t>(note.size()));
  FUZZ_REQUIRE(note.empty() || std::memcmp(tag->Data().data(), note.data(), note.size()) == 0);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string make = kNoteMakes[data[0] & 7];
  const std::string model = kNoteModels[(data[0] >> 3) & 3];
  const TByteOrder order = (data[0] & 0x20) != 0 ? boBigEndian : boLittleEndian;
  const bool withSchema = (data[0] & 0x40) != 0;
  const std::uint32_t padding = data[1] | static_cast<std::uint32_t>(data[2]) << 8;
  const std::int32_t schema = static_cast<std::int8_t>(data[3]) * 4;
  const std::span<const std::uint8_t> note(data + 4, size - 4);
  if (note.size() > 60000) return 0;

  const auto block = BuildBlock(order, make, model, padding, withSchema, schema, note.data(), note.size());
  bool loaded = false;
  const TNoteImage first = Interpret(block, note, loaded);
  if (!loaded) return 0;
  bool again = false;
  FUZZ_REQUIRE(Interpret(block, note, again) == first && again);

  // Classes that read a fixed byte order and offsets from the note itself do
  // not depend on the order of the block around the note.
  if (!withSchema && (first.Class == &TPanasonicMakerNote::Class || first.Class == &TNikonType3MakerNote::Class)) {
    const TByteOrder other = order == boBigEndian ? boLittleEndian : boBigEndian;
    const auto flipped = BuildBlock(other, make, model, padding, withSchema, schema, note.data(), note.size());
    bool flippedLoaded = false;
    const TNoteImage second = Interpret(flipped, note, flippedLoaded);
    FUZZ_REQUIRE(flippedLoaded && second == first);
  }
  return 0;
}
