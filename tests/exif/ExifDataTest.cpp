// TExifData on blocks made for the case: the maker-note classes with their
// byte orders, offset bases, retry and fallback; the size a thumbnail is
// fitted to; the Exif block writer's layout (pointer tags, maker note at its
// old place, OffsetSchema, byte order, the thumbnail limit); persistence and
// Assign. The real files are in ExifCorpusTest.cpp.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "exif/iptc/IPTC.h"
#include "exif/tiff/Exif.h"
#include "fuzz/MakerNoteBlock.h"

using namespace zelk;

namespace {

// Little helpers to lay out a directory by hand.
struct TBytes {
  TByteOrder Order;
  std::vector<std::uint8_t> B;
  void U8(std::uint8_t v) { B.push_back(v); }
  void Word(std::uint16_t v) {
    if (Order == boBigEndian) v = ByteSwap(v);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    B.insert(B.end(), p, p + 2);
  }
  void Long(std::uint32_t v) {
    if (Order == boBigEndian) v = ByteSwap(v);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    B.insert(B.end(), p, p + 4);
  }
  void Text(const std::string& s) { B.insert(B.end(), s.begin(), s.end()); }
  // An entry whose value fits into it.
  void Short(std::uint16_t id, std::uint16_t value) {
    Word(id);
    Word(3);
    Long(1);
    Word(value);
    Word(0);
  }
  // An ASCII entry of 8 bytes stored at offset.
  void Ascii8(std::uint16_t id, std::uint32_t offset) {
    Word(id);
    Word(2);
    Long(8);
    Long(offset);
  }
};

// A container loaded from BuildBlock's Exif block around the note.
std::unique_ptr<TExifData> Load(const std::vector<std::uint8_t>& block) {
  auto data = std::make_unique<TExifData>();
  TUserMemoryStream stream(block.data(), static_cast<std::int64_t>(block.size()));
  data->LoadExifBlock(stream);
  return data;
}

std::unique_ptr<TExifData> LoadNote(TByteOrder blockOrder, const std::string& make, const std::string& model,
                                    const std::vector<std::uint8_t>& note, std::uint32_t gap = 0,
                                    std::optional<std::int32_t> schema = std::nullopt) {
  return Load(kelvane_fuzz::BuildBlock(blockOrder, make, model, gap, schema.has_value(), schema.value_or(0),
                                       note.data(), note.size()));
}

// Where BuildBlock puts the note.
std::uint32_t NoteOffset(const std::string& make, const std::string& model, std::uint32_t gap, bool schema = false) {
  return kelvane_fuzz::NoteBase(make, model) + gap + (schema ? 12 : 0);
}

// A maker-note directory: count, a SHORT, an ASCII of 8 bytes at dataOffset,
// next link 0, then the 8 bytes "NORMAL \0" (at the note's byte 2 + 24 + 4 +
// where, after the header).
std::vector<std::uint8_t> NoteDirectory(TByteOrder order, const std::string& header, std::uint32_t dataOffset) {
  TBytes b{order, {}};
  b.Text(header);
  b.Word(2);
  b.Short(1, 0x1234);
  b.Ascii8(4, dataOffset);
  b.Long(0);
  b.Text(std::string("NORMAL \0", 8));
  return b.B;
}

std::string Section(TExifData& data) {
  std::string out;
  for (const TExifTag* tag : data.Sections(skMakerNote))
    out += (out.empty() ? "" : " ") + std::to_string(tag->ID()) + "=" + tag->AsText();
  return out;
}

}  // namespace

// Each class: how it is recognised, the order it reads in, where its offsets
// count from.
TEST(MakerNotes, ClassesOrdersAndOffsetBases) {
  struct TCase {
    const char* Name;
    TByteOrder BlockOrder;
    const char* Make;
    const char* Model;
    std::string Header;
    TByteOrder NoteOrder;
    // The data offset stored: relative to the main header (note offset added),
    // to the note's own TIFF header (byte 10), or to the note's start.
    enum { Main, Embedded, NoteStart } Base;
    const TExifMakerNoteClass* Class;
  };
  const std::string nikon3mm = std::string("Nikon\0\2\x10\0\0", 10) + std::string("MM\0\x2A\0\0\0\x08", 8);
  const std::string nikon3ii = std::string("Nikon\0\2\0\0\0", 10) + std::string("II\x2A\0\x08\0\0\0", 8);
  const TCase cases[] = {
      // Canon: little-endian whatever the block's order, offsets from the main header.
      {"Canon", boBigEndian, "Canon", "", "", boLittleEndian, TCase::Main, &TCanonMakerNote::Class},
      {"Nikon type 2", boBigEndian, "NIKON", "E990", "", boBigEndian, TCase::Main, &TNikonType2MakerNote::Class},
      {"Nikon type 1", boLittleEndian, "Nikon", "", std::string("Nikon\0\1\0", 8), boLittleEndian, TCase::Main,
       &TNikonType1MakerNote::Class},
      {"Nikon type 3 MM", boLittleEndian, "NIKON CORPORATION", "", nikon3mm, boBigEndian, TCase::Embedded,
       &TNikonType3MakerNote::Class},
      {"Nikon type 3 II", boBigEndian, "NIKON CORPORATION", "", nikon3ii, boLittleEndian, TCase::Embedded,
       &TNikonType3MakerNote::Class},
      {"Sony DSLR-A100", boLittleEndian, "SONY", "DSLR-A100", std::string("SONY DSC \0\0\0", 12), boBigEndian,
       TCase::Main, &TSonyMakerNote::Class},
      {"Sony other", boBigEndian, "SONY", "DSC-W7", std::string("SONY DSC \0\0\0", 12), boLittleEndian, TCase::Main,
       &TSonyMakerNote::Class},
      // The header is looked at before the make.
      {"Panasonic with Canon's make", boBigEndian, "Canon", "", std::string("Panasonic\0\0\0", 12), boLittleEndian,
       TCase::Main, &TPanasonicMakerNote::Class},
      {"unknown maker", boLittleEndian, "Rollei", "", "", boLittleEndian, TCase::Main, &THeaderlessMakerNote::Class},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::uint32_t gap = 6;
    const std::uint32_t at = NoteOffset(c.Make, c.Model, gap);
    const std::uint32_t dataInNote = static_cast<std::uint32_t>(c.Header.size()) + 2 + 24 + 4;
    std::uint32_t stored = 0;
    switch (c.Base) {
      case TCase::Main: stored = at + dataInNote; break;
      case TCase::Embedded: stored = dataInNote - 10; break;
      case TCase::NoteStart: stored = dataInNote; break;
    }
    const auto data = LoadNote(c.BlockOrder, c.Make, c.Model, NoteDirectory(c.NoteOrder, c.Header, stored), gap);
    EXPECT_EQ(data->MakerNoteClass(), c.Class);
    EXPECT_EQ(Section(*data), "1=4660 4=NORMAL ");
    EXPECT_TRUE(data->Sections(skMakerNote).LoadFlags().Empty());
    EXPECT_EQ(data->MakerNote().NoteByteOrder(), c.NoteOrder);
    EXPECT_EQ(data->MakerNote().OffsetBase(), c.Base == TCase::Embedded ? obEmbeddedHeader : obMainHeader);
    EXPECT_FALSE(data->Modified());
  }
}

// A reading with a few damaged entries is tried in the other byte order; a
// result that is still damaged is dropped, and the headerless fallback then
// ends unrecognised. A note of garbage, or of another type than UNDEFINED,
// the same.
TEST(MakerNotes, RetryAndFallback) {
  // Little-endian directory in a big-endian block: read big-endian first,
  // its count (2 read as 512) and types make no sense, so it is read again.
  const std::uint32_t at = NoteOffset("Rollei", "", 0);
  auto data = LoadNote(boBigEndian, "Rollei", "", NoteDirectory(boLittleEndian, "", at + 30));
  EXPECT_EQ(Section(*data), "1=4660 4=NORMAL ");
  EXPECT_EQ(data->MakerNote().NoteByteOrder(), boLittleEndian);
  EXPECT_EQ(data->MakerNoteClass(), &THeaderlessMakerNote::Class);

  // The same with a type no order reads (99): dropped, unrecognised.
  std::vector<std::uint8_t> bad = NoteDirectory(boLittleEndian, "", at + 30);
  bad[4] = 99;
  data = LoadNote(boBigEndian, "Rollei", "", bad);
  EXPECT_EQ(data->Sections(skMakerNote).Count(), 0);
  EXPECT_EQ(data->Sections(skMakerNote).LoadFlags(), TDirectoryLoadFlags{dfBadOffset});
  EXPECT_EQ(data->MakerNoteClass(), &TUnrecognizedMakerNote::Class);

  // A Canon note that cannot be read stays Canon, empty and flagged.
  data = LoadNote(boLittleEndian, "Canon", "", std::vector<std::uint8_t>(40, 0xEE));
  EXPECT_EQ(data->Sections(skMakerNote).Count(), 0);
  EXPECT_EQ(data->Sections(skMakerNote).LoadFlags(), TDirectoryLoadFlags{dfBadOffset});
  EXPECT_EQ(data->MakerNoteClass(), &TCanonMakerNote::Class);

  // Garbage from an unknown maker: unrecognised, its bytes kept.
  const std::vector<std::uint8_t> garbage(37, 0xA5);
  data = LoadNote(boLittleEndian, "Rollei", "", garbage);
  EXPECT_EQ(data->Sections(skMakerNote).Count(), 0);
  EXPECT_EQ(data->MakerNoteClass(), &TUnrecognizedMakerNote::Class);
  const TExifTag* note = data->Sections(skExif).FindTag(ttMakerNote);
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(std::equal(note->Data().begin(), note->Data().end(), reinterpret_cast<const std::byte*>(garbage.data())));
}

// OffsetSchema says how far the note was moved since its offsets were
// written: a headerless note's data lie that much further on.
TEST(MakerNotes, OffsetSchemaShiftsTheData) {
  const std::uint32_t at = NoteOffset("Rollei", "", 0, true);
  for (const std::int32_t schema : {100, -4}) {
    SCOPED_TRACE(schema);
    const auto data =
        LoadNote(boLittleEndian, "Rollei", "", NoteDirectory(boLittleEndian, "", at + 30 - schema), 0, schema);
    EXPECT_EQ(Section(*data), "1=4660 4=NORMAL ");
  }
}

// The class chosen on load stays; a note that no longer fits it raises when
// it is first asked for, and a changed MakerNote tag is not interpreted.
TEST(MakerNotes, EditsAfterTheLoad) {
  const std::uint32_t at = NoteOffset("Canon", "", 0);
  const auto note = NoteDirectory(boLittleEndian, "", at + 30);
  auto data = LoadNote(boLittleEndian, "Canon", "", note);
  data->Sections(skMain).SetText(ttMake, "Nikon");
  EXPECT_EQ(data->MakerNoteClass(), &TCanonMakerNote::Class);
  EXPECT_THROW(data->Sections(skMakerNote), EInvalidMakerNoteFormat);
  EXPECT_THROW(data->MakerNote(), EInvalidMakerNoteFormat);

  data = LoadNote(boLittleEndian, "Canon", "", note);
  data->Sections(skExif).FindTag(ttMakerNote)->SetElementCount(static_cast<std::int32_t>(note.size()) + 2);
  EXPECT_EQ(data->MakerNoteClass(), &TUnrecognizedMakerNote::Class);
  EXPECT_EQ(data->Sections(skMakerNote).Count(), 0);
}

TEST(Thumbnail, FitSizeRoundsHalvesToEven) {
  struct TCase {
    int W, H, MaxW, MaxH, FitW, FitH;
  };
  const TCase cases[] = {
      {640, 480, 160, 120, 160, 120},  // landscape, exact
      {480, 640, 160, 120, 90, 120},   // portrait
      {1000, 1000, 160, 120, 120, 120},  // square counts as portrait: full height
      {320, 100, 160, 120, 160, 50},
      {100, 40, 160, 120, 160, 64},     // enlarged
      {4000, 3000, 160, 120, 160, 120},
      {3, 2, 5, 100, 5, 3},             // 5 / 1.5 = 3.33
      {4, 1, 10, 100, 10, 2},           // 10 / 4 = 2.5: halves to even
      {4, 3, 6, 100, 6, 4},             // 6 / (4/3) = 4.5: halves to even
      {4, 3, 10, 100, 10, 8},           // 7.5 -> 8
      {10000, 1, 160, 120, 160, 1},     // never 0 high
      {0, 0, 160, 120, 120, 120},       // sizes below 1 count as 1
      {0, 100, 160, 120, 1, 120},
      {100, 0, 160, 120, 160, 2},
  };
  for (const TCase& c : cases) {
    int w = -1, h = -1;
    FitSize(c.W, c.H, c.MaxW, c.MaxH, w, h);
    EXPECT_EQ(w, c.FitW) << c.W << "x" << c.H;
    EXPECT_EQ(h, c.FitH) << c.W << "x" << c.H;
  }
}

namespace {

// A JPEG of noise, which compresses badly: big at a high quality.
std::unique_ptr<TJPEGImage> NoiseJpeg(int width, int height, int quality) {
  TBitmap bitmap;
  bitmap.Width = width;
  bitmap.Height = height;
  bitmap.Pixels.resize(static_cast<std::size_t>(width) * height * 3);
  std::mt19937 random(7);
  for (auto& p : bitmap.Pixels) p = static_cast<std::uint8_t>(random());
  auto image = std::make_unique<TJPEGImage>();
  image->SetCompressionQuality(quality);
  image->AssignBitmap(std::move(bitmap));
  image->Bytes();
  return image;
}

std::vector<std::uint8_t> SaveBlock(TExifData& data) {
  TMemoryStream stream;
  data.SaveExifBlock(stream);
  const auto bytes = stream.Bytes();
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return {p, p + bytes.size()};
}

std::uint32_t Long(const std::vector<std::uint8_t>& b, std::size_t at, TByteOrder order) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return order == boBigEndian ? ByteSwap(v) : v;
}

}  // namespace

// Pointer tags match the directories written; a directory without tags is
// not written; IFD1 only with a thumbnail.
TEST(ExifWriter, PointerTagsFollowTheDirectories) {
  {
    TExifData data;
    data.Sections(skMain).SetText(ttMake, "Kelvane");
    data.Sections(skMain).SetLongWord(ttExifOffset, 0, 1234);
    data.Sections(skThumbnail).SetWord(ttCompression, 0, 6);  // no thumbnail image: IFD1 is not written
    const auto block = SaveBlock(data);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 10), std::string("Exif\0\0II*\0", 10));
    EXPECT_EQ(Long(block, 10, boLittleEndian), 8u);
    EXPECT_EQ(data.Sections(skMain).FindTag(ttExifOffset), nullptr);
    // IFD0: one entry, next link 0, then "Kelvane\0".
    EXPECT_EQ(block.size(), 6u + 8 + 2 + 12 + 4 + 8);
    EXPECT_EQ(Long(block, 6 + 8 + 2 + 12, boLittleEndian), 0u);
    const auto loaded = Load(block);
    EXPECT_EQ(loaded->Sections(skMain).GetTextOr(ttMake), "Kelvane");
    EXPECT_EQ(loaded->Sections(skThumbnail).Count(), 0);
  }
  {
    TExifData data;
    data.Sections(skGPS).SetWord(ttGPSAltitudeRef, 0, 1);
    data.Sections(skInterop).SetText(1, "R98");
    const auto loaded = Load(SaveBlock(data));
    EXPECT_NE(loaded->Sections(skMain).FindTag(ttGPSOffset), nullptr);
    // The interoperability directory needs an Exif directory that holds only its pointer.
    ASSERT_EQ(loaded->Sections(skExif).Count(), 1);
    EXPECT_EQ(loaded->Sections(skExif).Tags(0).ID(), ttInteropOffset);
    EXPECT_EQ(loaded->Sections(skInterop).GetTextOr(1), "R98");
    EXPECT_EQ(loaded->Sections(skGPS).Count(), 1);
  }
  {
    TExifData data;
    data.Sections(skGPS).SetWord(ttGPSAltitudeRef, 0, 1);
    data.Sections(skMain).SetLongWord(ttExifOffset, 0, 99);
    const auto loaded = Load(SaveBlock(data));
    EXPECT_NE(loaded->Sections(skMain).FindTag(ttGPSOffset), nullptr);
    EXPECT_EQ(loaded->Sections(skMain).FindTag(ttExifOffset), nullptr);
  }
}

// A loaded maker note goes back to its offset with its bytes; nothing else
// is written over it, also when it has grown; OffsetSchema puts it back where
// its offsets were written and becomes 0; a note without a place goes behind
// the header, and IFD0's offset in the header says where IFD0 went.
TEST(ExifWriter, MakerNoteKeepsItsPlace) {
  std::vector<std::uint8_t> note(500);
  for (std::size_t i = 0; i < note.size(); ++i) note[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const auto check = [&](const std::vector<std::uint8_t>& block, std::uint32_t at, std::size_t size) {
    ASSERT_GE(block.size(), 6 + at + size);
    const auto loaded = Load(block);
    const TExifTag* tag = loaded->Sections(skExif).FindTag(ttMakerNote);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->SourceOffset(), at);
    EXPECT_EQ(static_cast<std::size_t>(tag->DataSize()), size);
    for (const TExifSectionId kind : {skMain, skExif, skInterop, skGPS, skThumbnail}) {
      const TExifSection& section = loaded->Sections(kind);
      EXPECT_TRUE(section.LoadFlags().Empty());
      if (section.Count() == 0) continue;
      const std::int64_t dirStart = section.FirstEntryOffset() - 2, dirEnd = dirStart + 2 + 12 * section.Count() + 4;
      EXPECT_TRUE(dirEnd <= at || dirStart >= at + static_cast<std::int64_t>(size)) << "directory " << int(kind);
      for (const TExifTag* t : section) {
        if (t == tag || t->DataSize() <= 4) continue;
        EXPECT_TRUE(t->SourceOffset() + t->DataSize() <= at || t->SourceOffset() >= at + static_cast<std::int64_t>(size))
            << t->ID();
      }
    }
  };

  // At 1200, its old place.
  const std::uint32_t gap = 1200 - NoteOffset("Rollei", "", 0);
  auto data = LoadNote(boBigEndian, "Rollei", "", note, gap);
  data->Sections(skExif).SetText(ttImageUniqueID, std::string(40, 'u'));
  data->Sections(skGPS).SetText(ttGPSMapDatum, std::string(2000, 'w'));  // would cross the note
  auto block = SaveBlock(*data);
  check(block, 1200, 500);
  EXPECT_TRUE(std::equal(note.begin(), note.end(), block.begin() + 6 + 1200));
  EXPECT_EQ(Load(block)->ByteOrder(), boBigEndian);  // the loaded order is kept

  // Grown to 600 bytes: the room after it is kept free for the larger size.
  auto grown = note;
  grown.resize(600, 0x5A);
  data = LoadNote(boLittleEndian, "Rollei", "", note, gap);
  data->Sections(skExif).FindTag(ttMakerNote)->Reshape(tvUndefined, 600, grown.data());
  data->Sections(skGPS).SetText(ttGPSMapDatum, std::string(2000, 'w'));
  block = SaveBlock(*data);
  check(block, 1200, 600);

  // OffsetSchema 100 with the note read at 1300: back to 1200, schema 0.
  const std::uint32_t gap2 = 1300 - NoteOffset("Rollei", "", 0, true);
  data = LoadNote(boLittleEndian, "Rollei", "", note, gap2, 100);
  ASSERT_EQ(data->Sections(skExif).FindTag(ttMakerNote)->SourceOffset(), 1300);
  block = SaveBlock(*data);
  check(block, 1200, 500);
  std::uint32_t schema = 1;
  EXPECT_TRUE(Load(block)->Sections(skExif).TryGetLongWord(ttOffsetSchema, 0, schema));
  EXPECT_EQ(schema, 0u);

  // Made in memory (no old place): right behind the header, before IFD0.
  TExifData fresh;
  fresh.Sections(skMain).SetText(ttMake, "Rollei");
  auto odd = note;
  odd.push_back(0x77);  // 501 bytes: the next part starts on an even offset all the same
  fresh.Sections(skExif).PutTag(ttMakerNote, tvUndefined, 501, odd.data());
  block = SaveBlock(fresh);
  EXPECT_EQ(Long(block, 10, boLittleEndian), 8u + 502);  // IFD0 behind the note, on an even offset
  check(block, 8, 501);
  // Written once, it stays where it is.
  auto again = Load(block);
  EXPECT_EQ(SaveBlock(*again), block);
}

// A thumbnail above 61440 bytes is reduced to 160 x 120 at quality 90 at
// most; IFD1 gets Compression 6 and the new length, and its ImageWidth and
// ImageLength follow the image.
TEST(ExifWriter, OversizedThumbnailIsReduced) {
  TExifData data;
  const auto big = NoiseJpeg(800, 600, 100);
  data.SetThumbnail(big.get());
  ASSERT_GT(data.Thumbnail().Bytes().size(), 70000u);
  data.Sections(skThumbnail).SetWord(ttImageWidth, 0, 1);
  data.Sections(skThumbnail).SetWord(ttImageLength, 0, 1);
  const auto block = SaveBlock(data);
  const auto loaded = Load(block);
  ASSERT_NE(loaded->ThumbnailOrNull(), nullptr);
  const TJPEGImage& thumb = *loaded->ThumbnailOrNull();
  EXPECT_EQ(thumb.Width(), 160);
  EXPECT_EQ(thumb.Height(), 120);
  EXPECT_LE(data.Thumbnail().CompressionQuality(), 90);
  std::uint16_t compression = 0, width = 0, height = 0;
  std::uint32_t length = 0;
  EXPECT_TRUE(loaded->Sections(skThumbnail).TryGetWord(ttCompression, 0, compression));
  EXPECT_EQ(compression, 6);
  EXPECT_TRUE(loaded->Sections(skThumbnail).TryGetLongWord(ttJPEGInterchangeFormatLength, 0, length));
  EXPECT_LE(length, 61440u);
  EXPECT_EQ(length, data.Thumbnail().Bytes().size());
  EXPECT_TRUE(loaded->Sections(skThumbnail).TryGetWord(ttImageWidth, 0, width));
  EXPECT_TRUE(loaded->Sections(skThumbnail).TryGetWord(ttImageLength, 0, height));
  EXPECT_EQ(width, 160);
  EXPECT_EQ(height, 120);
  EXPECT_FALSE(loaded->Modified());
  EXPECT_EQ(thumb.Decode().Width, 160);
}

// Data that begin with FF D8 but cannot be decoded are no thumbnail, as data
// without FF D8 are not; a header claiming a huge picture is refused before a
// pixel buffer is allocated.
TEST(Thumbnail, UndecodableDataAreNoThumbnail) {
  for (const std::string& bytes : {std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xD9", 10) + std::string(20, '\0'),
                                   std::string(30, 'x')}) {
    TExifData data;
    data.Sections(skMain).SetText(ttMake, "X");
    data.Sections(skThumbnail).SetWord(ttCompression, 0, 6);
    TMemoryStream block;
    data.SaveExifBlock(block);
    // Append the bytes and point IFD1 at them by hand: a second IFD after IFD0.
    std::vector<std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(block.Memory()),
                                reinterpret_cast<const std::uint8_t*>(block.Memory()) + block.GetSize());
    const std::uint32_t ifd1 = static_cast<std::uint32_t>(b.size() - 6);
    const std::uint32_t at = ifd1 + 2 + 12 + 4;
    std::memcpy(b.data() + 6 + 8 + 2 + 12, &ifd1, 4);  // IFD0's next link (IFD0 holds one entry)
    TBytes d{boLittleEndian, {}};
    d.Word(1);
    d.Word(ttJPEGInterchangeFormat);
    d.Word(4);
    d.Long(1);
    d.Long(at);
    d.Long(0);
    d.Text(bytes);
    b.insert(b.end(), d.B.begin(), d.B.end());
    const auto loaded = Load(b);
    EXPECT_TRUE(loaded->ThumbnailOrNull() == nullptr || loaded->ThumbnailOrNull()->Empty());
    EXPECT_EQ(loaded->Sections(skMain).GetTextOr(ttMake), "X");
  }
  // 65000 x 65000 in a header of a few bytes.
  const auto image = NoiseJpeg(16, 16, 50);
  std::vector<std::byte> bytes(image->Bytes().begin(), image->Bytes().end());
  for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
    if (bytes[i] == std::byte{0xFF} && bytes[i + 1] == std::byte{0xC0}) {
      bytes[i + 5] = bytes[i + 7] = std::byte{0xFD};
      bytes[i + 6] = bytes[i + 8] = std::byte{0xE8};
      break;
    }
  }
  TJPEGImage huge;
  huge.LoadFromBytes(bytes);
  EXPECT_EQ(huge.Width(), 65000);
  EXPECT_THROW(huge.Decode(160, 120), EJPEGError);
}

// A header the codec gives up on halfway leaves the thread's codec ready for
// the next picture: each of a run's threads reads picture after picture, and
// one damaged file must not spoil the ones after it.
TEST(Thumbnail, AFailedHeaderLeavesTheCodecUsable) {
  const auto image = NoiseJpeg(32, 24, 80);
  const std::vector<std::byte> good(image->Bytes().begin(), image->Bytes().end());
  for (std::size_t length = 2; length < good.size(); length += 3) {
    TJPEGImage cut;
    try {
      cut.LoadFromBytes(std::span(good).first(length));
      cut.Decode();
    } catch (const EJPEGError&) {
    }
    TJPEGImage whole;
    ASSERT_NO_THROW(whole.LoadFromBytes(good)) << "after a cut at " << length;
    EXPECT_EQ(whole.Decode().Width, 32) << "after a cut at " << length;
  }
}

// LoadFromStream keeps the XMP packet, Clear(true) empties it; Assign copies
// the sections and the thumbnail, not the packet or the byte order; the
// "Data" property is stored only for a container that is not empty.
TEST(ExifData, PersistenceAndAssign) {
  TExifData data;
  data.SetUpdatePolicy(upAlwaysWrite);
  data.XMPPacket().UpdateProperty(ksTIFF, "Make", TXMPValueKind::vkSimple, "Kelvane");
  ASSERT_EQ(data.XMPPacket().GetSchemaCount(), 1);

  TExifData source;
  source.Sections(skMain).SetText(ttMake, "Kelvane");
  const auto small = NoiseJpeg(32, 24, 80);
  source.SetThumbnail(small.get());
  TMemoryStream stream;
  source.SaveToStream(stream);
  stream.SetPosition(0);
  data.LoadFromStream(stream);
  EXPECT_EQ(data.Sections(skMain).GetTextOr(ttMake), "Kelvane");
  EXPECT_EQ(data.XMPPacket().GetSchemaCount(), 1);
  EXPECT_EQ(data.Thumbnail().Width(), 32);

  TExifData copy;
  copy.Assign(&data);
  EXPECT_EQ(copy.Sections(skMain).GetTextOr(ttMake), "Kelvane");
  EXPECT_EQ(copy.Thumbnail().Width(), 32);
  EXPECT_EQ(copy.XMPPacket().GetSchemaCount(), 0);
  TCustomExifData plain;
  copy.Assign(&plain);  // IFD1 is now empty: the thumbnail goes
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_EQ(copy.ThumbnailOrNull(), nullptr);
  TIPTCData other;
  EXPECT_THROW(copy.Assign(&other), EAssignError);

  data.Clear(true);
  EXPECT_EQ(data.XMPPacket().GetSchemaCount(), 0);

  struct TFakeFiler : TFiler {
    std::string Name;
    bool HasData = true;
    void DefineBinaryProperty(const std::string& name, const TStreamProc&, const TStreamProc&, bool hasData) override {
      Name = name;
      HasData = hasData;
    }
  } filer;
  TExifData empty;
  empty.DefineProperties(filer);
  EXPECT_EQ(filer.Name, "Data");
  EXPECT_FALSE(filer.HasData);
  source.DefineProperties(filer);
  EXPECT_TRUE(filer.HasData);
}
