// Maker notes: the MakerNote tag of the Exif directory (Exif 2.3, 4.6.5,
// tag 927C hex) holds data whose layout each camera maker fixes. Most makers
// store a TIFF directory in it, with or without a header of their own, in a
// byte order and with an offset base of their own; the classes here read the
// known layouts into the container's skMakerNote section.

#include <cstring>
#include <string_view>

#include "exif/tiff/Exif.h"

namespace zelk {

namespace {

// The note's bytes begin with the header, compared byte for byte, and hold
// more than minSize bytes.
bool StartsWith(const TExifTag& tag, std::string_view header, std::int64_t minSize) {
  const std::span<const std::byte> data = tag.Data();
  return tag.DataSize() > minSize && data.size() >= header.size() &&
         std::memcmp(data.data(), header.data(), header.size()) == 0;
}

// Make of the container the tag belongs to; "" for a tag outside one.
std::string MakeOf(const TExifTag& tag) {
  const TExifSection* section = tag.Section();
  return section != nullptr && section->Owner() != nullptr ? section->Owner()->GetCameraMake() : std::string();
}

std::string ModelOf(const TExifTag& tag) {
  const TExifSection* section = tag.Section();
  return section != nullptr && section->Owner() != nullptr ? section->Owner()->GetCameraModel() : std::string();
}

TByteOrder Other(TByteOrder order) { return order == boLittleEndian ? boBigEndian : boLittleEndian; }

}  // namespace

// ------------------------------------------------------------ TExifMakerNote

TExifMakerNote::TExifMakerNote(TCustomExifData& owner) : FNoteByteOrder(owner.ByteOrder()), FOwner(owner) {}

void TExifMakerNote::GetIFDInfo(const TExifTag&, TByteOrder&, TMakerNoteOffsetBase&) {}

void TExifMakerNote::ReadDirectory(const TExifMakerNoteClass& noteClass) {
  const TExifTag* tag = FOwner.RawSection(skExif).FindTag(ttMakerNote);
  std::int32_t headerSize = 0;
  if (tag == nullptr || !noteClass.FormatIsOK(*tag, headerSize)) throw EInvalidMakerNoteFormat();

  TMakerNoteOffsetBase offsetBase = obMainHeader;
  TByteOrder order = FOwner.ByteOrder();
  GetIFDInfo(*tag, order, offsetBase);

  // The stream position that stands for offset 0, and what is added to
  // every data offset read.
  std::int64_t base = 0, delta = 0;
  switch (offsetBase) {
    case obMainHeader: base = -tag->SourceOffset(); break;
    case obNoteStart: base = 0; break;
    case obEmbeddedHeader: base = headerSize; break;
  }
  if (offsetBase == obEmbeddedHeader) {
    delta = -8;
  } else {
    // Microsoft's OffsetSchema: how far the note was moved from where its
    // offsets were written, a signed number.
    std::uint32_t shift = 0;
    if (FOwner.RawSection(skExif).TryGetLongWord(ttOffsetSchema, 0, shift)) delta = static_cast<std::int32_t>(shift);
  }

  TUserMemoryStream stream(tag->Data().data(), tag->DataSize());
  TExifSection& section = *FOwner.FSections[static_cast<std::size_t>(skMakerNote)];
  const auto read = [&] {
    TTiffInfo info;
    info.Stream = &stream;
    info.BlockStart = base;
    info.ByteOrder = order;
    section.LoadAt(info, delta, headerSize - base);
  };
  read();
  const TDirectoryLoadFlags flags = section.LoadFlags();
  if (section.Count() == 0 || (!flags.Empty() && !flags.Contains(dfBadOffset) && section.Count() < 3)) {
    // A few damaged entries are more likely the other byte order's reading
    // of a good directory than a damaged directory.
    order = Other(order);
    read();
    if (!section.LoadFlags().Empty()) section.Clear();
    if (section.Count() == 0) section.FLoadFlags = {dfBadOffset};
    section.FModified = false;
  }
  FOffsetBase = offsetBase;
  FNoteByteOrder = order;
}

// --------------------------------------------------------------- the classes

const TExifMakerNoteClass TUnrecognizedMakerNote::Class = {
    "TUnrecognizedMakerNote",
    [](const TExifTag&, std::int32_t&) { return false; },
    [](TCustomExifData& owner) -> std::unique_ptr<TExifMakerNote> { return std::make_unique<TUnrecognizedMakerNote>(owner); },
};

const TExifMakerNoteClass THeaderlessMakerNote::Class = {
    "THeaderlessMakerNote",
    [](const TExifTag&, std::int32_t& headerSize) {
      headerSize = 0;
      return true;
    },
    &TExifMakerNote::Make<THeaderlessMakerNote>,
};

const TExifMakerNoteClass TCanonMakerNote::Class = {
    "TCanonMakerNote",
    [](const TExifTag& tag, std::int32_t& headerSize) {
      headerSize = 0;
      return MakeOf(tag) == "Canon";
    },
    &TExifMakerNote::Make<TCanonMakerNote>,
};

void TCanonMakerNote::GetIFDInfo(const TExifTag&, TByteOrder& byteOrder, TMakerNoteOffsetBase&) {
  byteOrder = boLittleEndian;
}

const TExifMakerNoteClass TNikonType2MakerNote::Class = {
    "TNikonType2MakerNote",
    [](const TExifTag& tag, std::int32_t& headerSize) {
      headerSize = 0;
      return MakeOf(tag).starts_with("NIKON");
    },
    &TExifMakerNote::Make<TNikonType2MakerNote>,
};

const TExifMakerNoteClass TNikonType1MakerNote::Class = {
    "TNikonType1MakerNote",
    [](const TExifTag& tag, std::int32_t& headerSize) {
      headerSize = 8;
      return StartsWith(tag, std::string_view("Nikon\0\1\0", 8), 8);
    },
    &TExifMakerNote::Make<TNikonType1MakerNote>,
};

const TExifMakerNoteClass TNikonType3MakerNote::Class = {
    "TNikonType3MakerNote",
    [](const TExifTag& tag, std::int32_t& headerSize) {
      headerSize = 18;
      return StartsWith(tag, std::string_view("Nikon\0\2", 7), 18);
    },
    &TExifMakerNote::Make<TNikonType3MakerNote>,
};

void TNikonType3MakerNote::GetIFDInfo(const TExifTag& tag, TByteOrder& byteOrder, TMakerNoteOffsetBase& offsetBase) {
  // Bytes 10 and 11 are the byte-order mark of the note's own TIFF header.
  const std::span<const std::byte> data = tag.Data();
  byteOrder = data[10] == std::byte{'M'} && data[11] == std::byte{'M'} ? boBigEndian : boLittleEndian;
  offsetBase = obEmbeddedHeader;
}

const TExifMakerNoteClass TSonyMakerNote::Class = {
    "TSonyMakerNote",
    [](const TExifTag& tag, std::int32_t& headerSize) {
      headerSize = 12;
      return StartsWith(tag, "SONY DSC", 12);
    },
    &TExifMakerNote::Make<TSonyMakerNote>,
};

void TSonyMakerNote::GetIFDInfo(const TExifTag& tag, TByteOrder& byteOrder, TMakerNoteOffsetBase&) {
  byteOrder = ModelOf(tag) == "DSLR-A100" ? boBigEndian : boLittleEndian;
}

const TExifMakerNoteClass TPanasonicMakerNote::Class = {
    "TPanasonicMakerNote",
    [](const TExifTag& tag, std::int32_t& headerSize) {
      headerSize = 12;
      return StartsWith(tag, std::string_view("Panasonic\0\0\0", 12), 12);
    },
    &TExifMakerNote::Make<TPanasonicMakerNote>,
};

void TPanasonicMakerNote::GetIFDInfo(const TExifTag&, TByteOrder& byteOrder, TMakerNoteOffsetBase&) {
  byteOrder = boLittleEndian;
}

std::vector<const TExifMakerNoteClass*>& MakerNoteClasses() {
  static std::vector<const TExifMakerNoteClass*> classes = {
      &TNikonType2MakerNote::Class, &TCanonMakerNote::Class,       &TSonyMakerNote::Class,
      &TNikonType1MakerNote::Class, &TNikonType3MakerNote::Class, &TPanasonicMakerNote::Class,
  };
  return classes;
}

}  // namespace zelk
