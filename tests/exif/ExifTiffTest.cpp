// Reading Exif blocks and JPEG files: the TIFF header, the directory chain,
// entries in the entry or at an offset, sub-directories, and the damage real
// files carry (loops, counts of 2^31, offsets past the end, entry counts
// beyond the block), each fixture built in both byte orders. Then every
// truncation of two real camera blocks, the corpus files, and the entry
// writer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exif/tiff/Exif.h"
#include "exif/tiff/ExifTagIDs.h"
#include "tests/Corpus.h"
#include "tests/exif/TestFiles.h"

using namespace zelk;
using kelvane_test::FileBytes;
using kelvane_test::ReadFileBytes;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The left side is taken by value and returned, so a chain of + builds up one vector and leaves
// the named constants in it unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The bytes are taken up to the view's length. A bare literal converts to a view that ends at its
// first NUL, so texts with NULs in them are passed as a view with an explicit length.
Bytes Text(std::string_view s) { return {s.begin(), s.end()}; }

const Bytes kExifSig = Text(std::string_view("Exif\0\0", 6));

// A TIFF block written field by field in one byte order, so that damaged
// layouts are as easy to make as sound ones.
class TTiff {
public:
  explicit TTiff(TByteOrder order) : FOrder(order) {}

  // "II" or "MM", 42, the offset of IFD0.
  TTiff& Header(std::uint32_t ifd0 = 8) {
    const char mark = FOrder == boLittleEndian ? 'I' : 'M';
    // Assigning starts the block afresh, so Header has to be the first call. Offsets count from
    // this byte, and the signature is put in front only by Block().
    FBytes = {static_cast<std::uint8_t>(mark), static_cast<std::uint8_t>(mark)};
    return U16(42).U32(ifd0);
  }
  TTiff& U16(std::uint16_t v) { return Raw(v, 2); }
  TTiff& U32(std::uint32_t v) { return Raw(v, 4); }
  TTiff& Add(const Bytes& bytes) {
    FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  TTiff& Fill(std::size_t n, std::uint8_t v = 0) { return Add(Bytes(n, v)); }
  // An entry whose value field holds value (an offset, or a 32-bit value).
  TTiff& Entry(std::uint16_t id, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    // The value is written as one 32-bit number. For a single SHORT this is right only in
    // little-endian order: in big-endian order the 6 would end up in the last two bytes, whereas a
    // SHORT belongs in the first two. Short() takes care of that.
    return U16(id).U16(type).U32(count).U32(value);
  }
  // An entry of one SHORT: the value left-aligned in its field.
  TTiff& Short(std::uint16_t id, std::uint16_t value) { return U16(id).U16(3).U32(1).U16(value).U16(0); }
  // An entry whose value field holds these 4 bytes as they are.
  TTiff& Inline(std::uint16_t id, std::uint16_t type, std::uint32_t count, const Bytes& field) {
    // The field has to be exactly 4 bytes long. Nothing checks it, and any other length would
    // shift every entry that follows.
    return U16(id).U16(type).U32(count).Add(field);
  }

  // The signature is not counted, so this is also the TIFF offset at which the next byte will be
  // written.
  std::uint32_t Size() const { return static_cast<std::uint32_t>(FBytes.size()); }
  const Bytes& TiffBytes() const { return FBytes; }
  // The Exif block: signature and TIFF block.
  Bytes Block() const { return kExifSig + FBytes; }
  TByteOrder Order() const { return FOrder; }

private:
  TTiff& Raw(std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
      // For 0x1234 in two bytes, little-endian shifts by 0 and then 8 and writes 34 12, while
      // big-endian shifts by 8 and then 0 and writes 12 34.
      const int shift = FOrder == boLittleEndian ? 8 * i : 8 * (n - 1 - i);
      FBytes.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    return *this;
  }
  TByteOrder FOrder;
  Bytes FBytes;
};

// Uses the plain container, whose sections cannot grow. The stream merely wraps the caller's bytes
// and both are often temporaries, so whatever a test asks for later has to come from the
// container's own copies. Errors of the load pass through to the caller.
std::unique_ptr<TCustomExifData> Load(const Bytes& block) {
  auto data = std::make_unique<TCustomExifData>();
  TUserMemoryStream stream(block.data(), static_cast<std::int64_t>(block.size()));
  data->LoadExifBlock(stream);
  return data;
}

std::vector<TExifTagID> IDs(const TExifSection& section) {
  std::vector<TExifTagID> ids;
  for (const TExifTag* tag : section) ids.push_back(tag->ID());
  return ids;
}

class ExifTiffTest : public testing::TestWithParam<TByteOrder> {
protected:
  // Each call starts an empty block in the byte order of the current run, so every TEST_P below
  // checks both orders with the same field values.
  TTiff Tiff() const { return TTiff(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifTiffTest, testing::Values(boLittleEndian, boBigEndian),
                         [](const auto& info) { return info.param == boLittleEndian ? "II" : "MM"; });

// ------------------------------------------------------------ sound blocks

TEST_P(ExifTiffTest, ReadsAValueAtItsOffset) {
  TTiff t = Tiff();
  t.Header().U16(1).Entry(ttModel, 2, 6, 26).U32(0);  // IFD0 at 8: 2 + 12 + 4 bytes
  // Confirms the offset 26 written into the entry above. Changing the number of entries without
  // moving that offset would stop the test here.
  ASSERT_EQ(t.Size(), 26u);
  t.Add(Text(std::string_view("Nikon\0", 6)));
  const auto data = Load(t.Block());
  const TExifSection& main = data->RawSection(skMain);
  ASSERT_EQ(main.Count(), 1);
  EXPECT_EQ(main.GetTextOr(ttModel), "Nikon");
  EXPECT_EQ(data->GetCameraModel(), "Nikon");
  EXPECT_EQ(data->ByteOrder(), GetParam());
  // BlockStart is a position in the stream, while SourceOffset below counts from the TIFF header.
  // The value at offset 26 therefore lies at stream position 32.
  EXPECT_EQ(data->BlockStart(), 6) << "the TIFF header follows the signature";
  EXPECT_EQ(main.FirstEntryOffset(), 10);
  EXPECT_EQ(main.Tags(0).SourceOffset(), 26);
  EXPECT_EQ(main.Tags(0).SourceSize(), 6);
  EXPECT_TRUE(main.Tags(0).WellFormed());
  EXPECT_TRUE(main.LoadFlags().Empty());
  EXPECT_FALSE(data->Modified());
}

TEST_P(ExifTiffTest, ValuesOfUpToFourBytesLieInTheEntry) {
  TTiff t = Tiff();
  const std::uint32_t data5 = 8 + 2 + 4 * 12 + 4;
  t.Header().U16(4);
  t.Entry(1, 4, 1, 0x01020304);                    // one LONG
  // An inline value is copied byte for byte by the helper, so the two SHORTs have to be spelled
  // out for each order.
  t.Inline(2, 3, 2, t.Order() == boLittleEndian ? Bytes{1, 0, 2, 0} : Bytes{0, 1, 0, 2});  // two SHORTs
  t.Inline(3, 1, 4, {9, 8, 7, 6});                 // four BYTEs
  t.Entry(4, 1, 5, data5);                          // five BYTEs: at an offset
  t.U32(0).Add({1, 2, 3, 4, 5});
  const auto data = Load(t.Block());
  const TExifSection& main = data->RawSection(skMain);
  ASSERT_EQ(main.Count(), 4);
  EXPECT_EQ(main.Tags(0).AsText(), "16909060");
  EXPECT_EQ(main.Tags(1).AsText(), "1,2");
  EXPECT_EQ(main.Tags(2).AsText(), "9,8,7,6");
  EXPECT_EQ(main.Tags(3).AsText(), "1,2,3,4,5");
  // The first entry begins at 10, after the header and the 2-byte count. Number, type and count
  // take 8 bytes, which puts its value field at 18.
  EXPECT_EQ(main.Tags(0).SourceOffset(), 10 + 8) << "the entry's value field";
  EXPECT_EQ(main.Tags(3).SourceOffset(), data5);
}

TEST_P(ExifTiffTest, SubDirectoriesAndThumbnailDirectory) {
  // IFD0 (Make, ExifOffset, GPSOffset) -> IFD1 (one SHORT); Exif IFD with the
  // interoperability pointer; GPS IFD; interoperability IFD.
  TTiff t = Tiff();
  // Worked out, the directories start at 8, 50, 80, 98 and 116. Each one takes 2 bytes for its
  // count, 12 for each entry and 4 for its link, and they have to be written below in this same
  // order.
  const std::uint32_t ifd0 = 8, exif = ifd0 + 2 + 3 * 12 + 4, gps = exif + 2 + 2 * 12 + 4, interop = gps + 2 + 12 + 4,
                      ifd1 = interop + 2 + 12 + 4;
  t.Header(ifd0).U16(3).Inline(ttMake, 2, 4, Text(std::string_view("Abc\0", 4))).Entry(ttExifOffset, 4, 1, exif);
  t.Entry(ttGPSOffset, 4, 1, gps).U32(ifd1);
  t.U16(2).Short(ttColorSpace, 1).Entry(ttInteropOffset, 4, 1, interop).U32(0);
  t.U16(1).Inline(ttGPSVersionID, 1, 4, {2, 2, 0, 0}).U32(0);
  t.U16(1).Inline(ttInteropIndex, 2, 4, Text(std::string_view("R98\0", 4))).U32(0);
  t.U16(1).Short(ttCompression, 6).U32(0);
  const auto data = Load(t.Block());
  EXPECT_EQ(data->GetCameraMake(), "Abc");
  EXPECT_EQ(IDs(data->RawSection(skExif)), (std::vector<TExifTagID>{ttColorSpace, ttInteropOffset}));
  EXPECT_EQ(data->RawSection(skGPS).Tags(0).AsText(), "2,2,0,0");
  EXPECT_EQ(data->RawSection(skInterop).GetTextOr(ttInteropIndex), "R98");
  EXPECT_EQ(data->RawSection(skThumbnail).Tags(0).AsText(), "6");
  for (const TExifSectionId kind : kExifSectionIds) EXPECT_TRUE(data->RawSection(kind).LoadFlags().Empty());
}

TEST_P(ExifTiffTest, TagsAreSortedAndTheLoadIsNoChange) {
  TTiff t = Tiff();
  // Number 3 occurs twice with values of different types, 31 and then 32, so the result shows
  // whether sorting kept their order. Repeated numbers are accepted on load although AddTag
  // refuses them.
  t.Header().U16(4).Short(5, 50).Short(3, 31).Inline(3, 1, 1, {32, 0, 0, 0}).Short(9, 90).U32(0);
  TCustomExifData data;
  int changes = 0;
  // Set before the load, so that sorting or adding tags while reading would be noticed as a call.
  data.SetOnChange([&changes](TCustomExifData&) { ++changes; });
  const Bytes block = t.Block();
  TUserMemoryStream stream(block.data(), static_cast<std::int64_t>(block.size()));
  data.LoadExifBlock(stream);
  const TExifSection& main = data.RawSection(skMain);
  EXPECT_EQ(IDs(main), (std::vector<TExifTagID>{3, 3, 5, 9}));
  EXPECT_EQ(main.Tags(0).AsText(), "31") << "tags of one number keep their file order";
  EXPECT_EQ(main.Tags(1).AsText(), "32");
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(data.Modified());
  EXPECT_FALSE(main.Modified());
}

TEST_P(ExifTiffTest, APlainSectionAllowsEditsWithinTheOldSize) {
  TTiff t = Tiff();
  t.Header().U16(2).Entry(ttMake, 2, 6, 8 + 2 + 24 + 4).Short(ttOrientation, 1).U32(0);
  t.Add(Text(std::string_view("Canon\0", 6)));
  const auto data = Load(t.Block());
  TExifSection& main = data->Sections(skMain);
  // A shorter text first, then one of the full 6 bytes again: the limit is the size the value had
  // in the file, not the size it has shrunk to since.
  main.SetText(ttMake, "Sony");
  main.SetText(ttMake, "Nikon");
  EXPECT_EQ(data->GetCameraMake(), "Nikon");
  EXPECT_THROW(main.SetText(ttMake, "Olympus"), EIllegalEditOfExifData) << "7 bytes beyond the 6 of the file";
  main.SetLongWord(ttOrientation, 0, 8);  // 4 bytes still fit the entry
  EXPECT_THROW(main.FindTag(ttOrientation)->SetID(ttCopyright), EIllegalEditOfExifData);
  // Removing a tag is allowed in a plain section, unlike adding or renumbering one.
  EXPECT_TRUE(main.RemoveTag(ttOrientation));
  EXPECT_TRUE(data->Modified());
}

// ------------------------------------------------------------- bad headers

TEST(ExifHeader, BrokenHeadersRaiseNamedErrors) {
  struct TCase {
    const char* Name;
    Bytes Block;
    const char* Message;
  };
  // The first two blocks are complete apart from the mark or the number 42, so nothing else can
  // cause their error. The third has 5 of the 8 header bytes and fails in the stream itself, with
  // the German read error text. A signature with nothing behind it counts as no Exif header at
  // all.
  const TCase cases[] = {
      {"MarkIX", kExifSig + Text("IX") + Bytes{42, 0, 8, 0, 0, 0, 0, 0}, "Malformed TIFF data"},
      {"Magic43", kExifSig + Text("II") + Bytes{43, 0, 8, 0, 0, 0, 0, 0}, "Malformed TIFF data"},
      {"ShorterThanTheHeader", kExifSig + Text("II") + Bytes{42, 0, 8}, "Stream-Lesefehler"},
      {"NoSignature", Text("Exig") + Bytes{0, 0} + Text("II") + Bytes{42, 0, 8, 0, 0, 0}, "No Exif header found"},
      {"SignatureAlone", kExifSig, "No Exif header found"},
  };
  for (const TCase& c : cases) {
    try {
      Load(c.Block);
      ADD_FAILURE() << c.Name << " loaded";
    } catch (const Exception& e) {
      // The table compares only messages, since the cases raise different classes. Two classes are
      // checked separately after the loop.
      EXPECT_STREQ(e.what(), c.Message) << c.Name;
    }
  }
  EXPECT_THROW(Load(kExifSig + Text("IX") + Bytes{42, 0, 8, 0, 0, 0, 0, 0}), EInvalidTiffData);
  EXPECT_THROW(Load(Text("Exif")), EInvalidExifData);
}

TEST(ExifHeader, AMarkBeforeTheOtherOrderIsFollowedByTheMagicNumber) {
  // "II" but 00 2A: the block is big-endian.
  const Bytes block = kExifSig + Text("II") + Bytes{0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
  // Read in big-endian order the rest makes sense: IFD0 at 8, one entry, number 0x0112, type 3,
  // count 1 and the value 6 in the first two bytes of its field.
  const auto data = Load(block);
  EXPECT_EQ(data->ByteOrder(), boBigEndian);
  EXPECT_EQ(data->RawSection(skMain).GetOptionalLongInt(ttOrientation, 0), TOptionalLongInt::Of(6));
}

// ----------------------------------------------------------- damaged blocks

TEST_P(ExifTiffTest, AnEntryCountBeyondTheBlockIsCut) {
  struct TCase {
    std::uint32_t TiffSize;
    int Entries;
  };
  for (const TCase c : {TCase{50, 3}, TCase{100, 7}}) {
    TTiff t = Tiff();
    t.Header().U16(1000);
    // Writes as many whole entries as fit. For 50 bytes three entries end at 46 and a fourth would
    // need 58. For 100 bytes seven entries end at 94. The remaining 4 or 6 bytes are filled up and
    // must not be read as an entry.
    for (std::uint16_t i = 1; t.Size() + 12 <= c.TiffSize; ++i) t.Inline(i, 1, 1, {7, 0, 0, 0});
    t.Fill(c.TiffSize - t.Size());
    const auto data = Load(t.Block());
    EXPECT_EQ(data->RawSection(skMain).Count(), c.Entries) << c.TiffSize;
    EXPECT_EQ(data->RawSection(skMain).LoadFlags(), (TDirectoryLoadFlags{dfTruncated}));
    // With the entry list cut there is no place for a link to the next directory, so the bytes
    // left over must not be followed as one.
    EXPECT_EQ(data->RawSection(skThumbnail).Count(), 0);
  }
}

TEST_P(ExifTiffTest, DamagedEntriesBecomeEmptyTags) {
  const std::uint32_t end = 8 + 2 + 5 * 12 + 4;
  TTiff t = Tiff();
  t.Header().U16(5);
  t.Short(1, 11);
  t.Entry(2, 14, 1, 0);              // unknown type
  t.Entry(3, 1, 0x80000000u, end);   // a count of 2^31 reads as negative
  t.Entry(4, 4, 0x7FFFFFFFu, end);   // data far past the end
  t.Short(5, 55);
  t.U32(0);
  // Entries 2 and 3 are damaged in a row: reading ends before the second.
  const auto data = Load(t.Block());
  const TExifSection& main = data->RawSection(skMain);
  // Tag 2 is kept as an empty tag and marks the place of the damage. Tag 3 starts the second
  // failure in a row and is dropped, and the sound entry 5 is never reached.
  EXPECT_EQ(IDs(main), (std::vector<TExifTagID>{1, 2}));
  const TExifTag& bad = main.Tags(1);
  EXPECT_EQ(bad.DataType(), tvUndefined);
  EXPECT_EQ(bad.ElementCount(), 0);
  EXPECT_FALSE(bad.WellFormed());
  EXPECT_EQ(main.LoadFlags(), (TDirectoryLoadFlags{dfBadEntries, dfTruncated}));

  // One damaged entry among sound ones: the rest is read.
  TTiff u = Tiff();
  u.Header().U16(3).Short(1, 11).Entry(2, 0, 1, 0).Short(5, 55).U32(0);
  const auto one = Load(u.Block());
  // The damaged entry stays in the list without data, and the sound one after it clears the way,
  // so dfTruncated is not set.
  EXPECT_EQ(IDs(one->RawSection(skMain)), (std::vector<TExifTagID>{1, 2, 5}));
  EXPECT_EQ(one->RawSection(skMain).LoadFlags(), (TDirectoryLoadFlags{dfBadEntries}));
}

TEST_P(ExifTiffTest, AValueEndingAtTheBlockEndIsSoundOneBytePastIsNot) {
  // The value starts at 26 and the block ends at 34. Eight bytes end exactly there, a count of 9
  // would need one more. The damaged value is dropped as a whole, not shortened to the 8 bytes
  // that exist.
  for (const int past : {0, 1}) {
    TTiff t = Tiff();
    const std::uint32_t dataAt = 8 + 2 + 12 + 4;
    t.Header().U16(1).Entry(ttMakerNote, 7, 8 + past, dataAt).U32(0).Fill(8, 0xAB);
    const auto data = Load(t.Block());
    const TExifTag& tag = data->RawSection(skMain).Tags(0);
    EXPECT_EQ(tag.WellFormed(), past == 0) << past;
    EXPECT_EQ(tag.ElementCount(), past == 0 ? 8 : 0);
  }
}

TEST_P(ExifTiffTest, DirectoriesOutsideTheBlock) {
  // IFD0 beyond the block, before the stream, or on the signature before
  // the TIFF header.
  for (const std::uint32_t ifd0 : {200u, 0xFFFFFFF0u, 0xFFFFFFFCu}) {
    // The TIFF block is only 28 bytes long, so 200 is past its end. Taken as signed numbers the
    // other two are -16, which lies before the stream, and -4, which lands inside the 6-byte
    // signature.
    TTiff t = Tiff();
    t.Header(ifd0).Fill(20);
    const auto data = Load(t.Block());
    EXPECT_EQ(data->RawSection(skMain).LoadFlags(), (TDirectoryLoadFlags{dfBadOffset})) << ifd0;
    EXPECT_TRUE(data->IsEmpty());
  }
  // A sub-directory pointer past the end.
  TTiff t = Tiff();
  t.Header().U16(1).Entry(ttExifOffset, 4, 1, 5000).U32(0);
  const auto data = Load(t.Block());
  EXPECT_EQ(data->RawSection(skExif).LoadFlags(), (TDirectoryLoadFlags{dfBadOffset}));
  // A value before the TIFF header, on the signature, is outside the block
  // as well: the same block at any stream position reads the same.
  TTiff u = Tiff();
  // 0xFFFFFFFA is -6 as a signed number, the first byte of the signature. Those 6 bytes can be
  // read from the stream, so only a check against the start of the TIFF block refuses them.
  u.Header().U16(2).Entry(ttMakerNote, 7, 6, 0xFFFFFFFAu).Short(ttOrientation, 1).U32(0);
  for (const std::size_t before : {0u, 10u}) {
    const Bytes block = Bytes(before, 0x45) + u.Block();
    TCustomExifData loaded;
    TUserMemoryStream stream(block.data(), static_cast<std::int64_t>(block.size()));
    // The block is read from the current position and not from the start of the stream.
    stream.SetPosition(static_cast<std::int64_t>(before));
    loaded.LoadExifBlock(stream);
    EXPECT_FALSE(loaded.RawSection(skMain).FindTag(ttMakerNote)->WellFormed()) << before << " bytes before the block";
    EXPECT_EQ(loaded.RawSection(skMain).LoadFlags(), (TDirectoryLoadFlags{dfBadEntries}));
  }
}

TEST_P(ExifTiffTest, TheMainChain) {
  struct TCase {
    const char* Name;
    std::uint32_t Next;  // IFD0's link; 1: to IFD1 right after it
    int ThumbnailTags;
    TDirectoryLoadFlags ThumbnailFlags;
  };
  // A link past the end is passed over without a flag, while one that is negative as a signed
  // number, here -256, sets dfBadOffset on the thumbnail section. The link 8 is IFD0 itself, which
  // has already been read.
  const TCase cases[] = {
      {"NoLink", 0, 0, {}},
      {"LinkBeyondTheBlockIsIgnored", 5000, 0, {}},
      {"LinkToItselfIsNotFollowed", 8, 0, {}},
      {"LinkToIFD1", 1, 1, {}},
      {"LinkBeforeTheBlock", 0xFFFFFF00u, 0, {dfBadOffset}},
  };
  for (const TCase& c : cases) {
    TTiff t = Tiff();
    const std::uint32_t ifd1 = 8 + 2 + 12 + 4;
    // 1 in the table is a stand-for value: the real offset of IFD1, which is 26, is known only
    // here.
    t.Header().U16(1).Short(ttOrientation, 1).U32(c.Next == 1 ? ifd1 : c.Next);
    // IFD1 links back to IFD0: a loop the reader must not follow.
    t.U16(1).Short(ttCompression, 6).U32(8);
    const auto data = Load(t.Block());
    EXPECT_EQ(data->RawSection(skMain).Count(), 1) << c.Name;
    EXPECT_EQ(data->RawSection(skThumbnail).Count(), c.ThumbnailTags) << c.Name;
    EXPECT_EQ(data->RawSection(skThumbnail).LoadFlags(), c.ThumbnailFlags) << c.Name;
  }
}

TEST_P(ExifTiffTest, SubDirectoryPointers) {
  struct TCase {
    const char* Name;
    std::uint16_t Type;
    std::uint32_t Count;
    bool PointToIFD0;
    bool Followed;
  };
  // Followed are the 4-byte types LONG, SLONG and IFD with exactly one element. A wrong type or
  // count is passed over in silence. Only a pointer of the right form that leads to a directory
  // already read is flagged.
  const TCase cases[] = {
      {"Long", 4, 1, false, true},       {"SLong", 9, 1, false, true},    {"IFD", 13, 1, false, true},
      {"TwoElements", 4, 2, false, false}, {"Short", 3, 1, false, false}, {"BackToIFD0", 4, 1, true, false},
  };
  for (const TCase& c : cases) {
    TTiff t = Tiff();
    const std::uint32_t exif = 8 + 2 + 12 + 4;
    // Two LONGs do not fit the entry: their offset points at the directory.
    const std::uint32_t value = c.PointToIFD0 ? 8 : c.Count == 2 ? exif + 18 : exif;
    // A SHORT needs the helper that puts it in the first two bytes of the field. Entry() would
    // hide the offset in the last two in big-endian order, and the case would no longer test the
    // type.
    if (c.Type == 3) t.Header().U16(1).Short(ttExifOffset, static_cast<std::uint16_t>(exif)).U32(0);
    else t.Header().U16(1).Entry(ttExifOffset, c.Type, c.Count, value).U32(0);
    // The Exif directory takes 18 bytes from 26, so the two LONGs after it lie at 44, which is
    // exif + 18. Both hold the right offset, so in the case with two elements only the count can
    // be the reason for not following.
    t.U16(1).Short(ttColorSpace, 1).U32(0).U32(exif).U32(exif);
    const auto data = Load(t.Block());
    EXPECT_EQ(data->RawSection(skExif).Count(), c.Followed ? 1 : 0) << c.Name;
    EXPECT_EQ(data->RawSection(skExif).LoadFlags(), c.PointToIFD0 ? TDirectoryLoadFlags{dfBadOffset} : TDirectoryLoadFlags{})
        << c.Name;
  }
}

TEST_P(ExifTiffTest, PointersInACircleAreFollowedOnce) {
  // The Exif IFD's interoperability pointer leads back to the Exif IFD, and
  // the GPS pointer to the Exif IFD too.
  TTiff t = Tiff();
  const std::uint32_t exif = 8 + 2 + 2 * 12 + 4;
  t.Header().U16(2).Entry(ttExifOffset, 4, 1, exif).Entry(ttGPSOffset, 4, 1, exif).U32(0);
  t.U16(2).Short(ttColorSpace, 1).Entry(ttInteropOffset, 4, 1, exif).U32(0);
  const auto data = Load(t.Block());
  // The pointer tag stays in the list as an ordinary tag even though its target is refused. The
  // directory belongs to the first pointer that reached it, and later ones leave their section
  // empty and flagged.
  EXPECT_EQ(IDs(data->RawSection(skExif)), (std::vector<TExifTagID>{ttColorSpace, ttInteropOffset}));
  EXPECT_EQ(data->RawSection(skGPS).Count(), 0);
  EXPECT_EQ(data->RawSection(skGPS).LoadFlags(), (TDirectoryLoadFlags{dfBadOffset}));
  EXPECT_EQ(data->RawSection(skInterop).Count(), 0);
  EXPECT_EQ(data->RawSection(skInterop).LoadFlags(), (TDirectoryLoadFlags{dfBadOffset}));
}

TEST_P(ExifTiffTest, EntriesCannotClaimTheSameBytesWithoutEnd) {
  // 400 entries that all point at one 100-byte value: read each time, they
  // would make a 5 KB block allocate 40 KB.
  TTiff t = Tiff();
  // The value starts at 4814 and the whole block, signature included, has 4920 bytes. At 100 bytes
  // each, 49 values stay within that size, so the lower bound of 40 used below leaves some room.
  const std::uint32_t value = 8 + 2 + 400 * 12 + 4;
  t.Header().U16(400);
  for (std::uint16_t i = 0; i < 400; ++i) t.Entry(static_cast<std::uint16_t>(1000 + i), 7, 100, value);
  t.U32(0).Fill(100, 0x55);
  const auto data = Load(t.Block());
  const TExifSection& main = data->RawSection(skMain);
  std::int64_t total = 0;
  for (const TExifTag* tag : main) total += tag->DataSize();
  // The total is limited by the size of the block, not each value by itself: every entry here is
  // sound when looked at alone.
  EXPECT_LE(total, static_cast<std::int64_t>(t.Block().size()));
  EXPECT_GT(main.Count(), 40) << "as many as the block can hold are read";
  EXPECT_TRUE(main.LoadFlags().Contains(dfBadEntries));
}

// ------------------------------------------------------------ the writer

TEST_P(ExifTiffTest, EntriesWrittenReadBackUnchanged) {
  // A directory written with WriteEntry and WriteEntryData holds every value
  // type and reads back to the same tags.
  struct TValue {
    TTiffValueType Type;
    const char* Text;
  };
  const TValue values[] = {{tvByte, "1,2,3"},     {tvAscii, "text"},       {tvShort, "65535,2"},
                           {tvLong, "4000000000"}, {tvRational, "1/3,7"},   {tvSByte, "-1"},
                           {tvUndefined, "00FF7F"}, {tvSShort, "-2,3"},      {tvSLong, "-70000"},
                           {tvSRational, "-5/9"},  {tvFloat, "1.5,-2"},     {tvDouble, "0.1"},
                           {tvIFD, "26"},          {tvLong, ""}};
  std::vector<std::unique_ptr<TExifTag>> tags;
  for (const TValue& v : values) {
    // The numbers rise from 100 in table order, so sorting on load changes nothing and tag i read
    // back can be compared with values[i].
    tags.push_back(std::make_unique<TExifTag>(nullptr, static_cast<TExifTagID>(100 + tags.size()), v.Type, 0));
    tags.back()->SetAsText(v.Text);
  }
  TMemoryStream block;
  block.WriteBuffer("Exif\0\0", 6);
  const TByteOrder order = GetParam();
  // Both bytes of the mark are equal, so the byte order passed here makes no difference.
  WriteWord(block, order == boLittleEndian ? 0x4949 : 0x4D4D, boLittleEndian);
  WriteWord(block, 42, order);
  WriteLongWord(block, 8, order);
  WriteWord(block, static_cast<std::uint16_t>(tags.size()), order);
  // Counted from the TIFF header, without the 6 signature bytes already in the stream. For the 14
  // tags it comes to 8 + 2 + 168 + 4 = 182.
  std::uint32_t dataAt = 8 + 2 + 12 * static_cast<std::uint32_t>(tags.size()) + 4;
  for (const auto& tag : tags) {
    WriteEntry(*tag, block, order, dataAt);
    // Has to follow the writer's own rule: values of up to 4 bytes lie in the entry and take no
    // room here. WriteEntryData then has to run over the tags in the same order, or the offsets
    // would point at other tags' data.
    if (tag->DataSize() > 4) dataAt += static_cast<std::uint32_t>(tag->DataSize());
  }
  WriteLongWord(block, 0, order);
  for (const auto& tag : tags) WriteEntryData(*tag, block, order);
  // Writing left the position at the end, and the load starts from the current position.
  block.SetPosition(0);
  TCustomExifData data;
  data.LoadExifBlock(block);
  const TExifSection& main = data.RawSection(skMain);
  ASSERT_EQ(main.Count(), static_cast<int>(tags.size()));
  for (int i = 0; i < main.Count(); ++i) {
    const TExifTag& got = main.Tags(i);
    const TExifTag& want = *tags[static_cast<std::size_t>(i)];
    EXPECT_EQ(got.DataType(), want.DataType()) << values[i].Text;
    EXPECT_EQ(got.ElementCount(), want.ElementCount()) << values[i].Text;
    EXPECT_TRUE(std::equal(got.Data().begin(), got.Data().end(), want.Data().begin(), want.Data().end())) << values[i].Text;
    EXPECT_EQ(got.AsText(), want.AsText());
  }
}

TEST(ExifWriter, ValueFieldsOfSmallValues) {
  struct TCase {
    TTiffValueType Type;
    const char* Text;
    TByteOrder Order;
    Bytes Field;
  };
  // A SHORT fills the first two bytes of the field in either byte order and zeros follow it. A
  // rational has 8 bytes, so its field holds the offset passed in, 0x20.
  const TCase cases[] = {
      {tvLong, "", boLittleEndian, {0, 0, 0, 0}},  // no elements: four zero bytes
      {tvShort, "4660", boBigEndian, {0x12, 0x34, 0, 0}},
      {tvShort, "4660", boLittleEndian, {0x34, 0x12, 0, 0}},
      {tvByte, "1,2,3", boBigEndian, {1, 2, 3, 0}},
      {tvLong, "16909060", boBigEndian, {1, 2, 3, 4}},
      {tvRational, "1/2", boBigEndian, {0, 0, 0, 0x20}},  // 8 bytes: the offset given
  };
  for (const TCase& c : cases) {
    TExifTag tag(nullptr, 0x0102, c.Type, 0);
    tag.SetAsText(c.Text);
    TMemoryStream out;
    WriteEntry(tag, out, c.Order, 0x20);
    ASSERT_EQ(out.GetSize(), 12);
    const auto* p = reinterpret_cast<const std::uint8_t*>(out.Memory());
    // The value field is the last 4 of the 12 bytes, after number, type and count.
    EXPECT_EQ(Bytes(p + 8, p + 12), c.Field) << c.Text;
    TMemoryStream data;
    WriteEntryData(tag, data, c.Order);
    EXPECT_EQ(data.GetSize(), tag.DataSize() > 4 ? tag.DataSize() : 0);
  }
}

// ------------------------------------------------------------ JPEG files

Bytes Segment(std::uint8_t marker, const Bytes& data) {
  // The length field counts its own two bytes but not the marker, and it is written high byte
  // first. It has 16 bits, so data may be at most 65533 bytes long.
  const std::size_t length = data.size() + 2;
  return Bytes{0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)} + data;
}

// The length 29 takes in the closing NUL, which is part of the signature.
const Bytes kXMPSig = Text(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29));

Bytes SmallExif(const char* make) {
  TTiff t(boLittleEndian);
  std::string value(make);
  // Makes the value exactly 4 bytes so that it fits into the entry. Names of up to three letters
  // keep a closing NUL, longer ones would lose it.
  value.resize(4, '\0');
  t.Header().U16(1).Inline(ttMake, 2, 4, Text(value)).U32(0);
  return t.Block();
}

// A stream over memory that is no memory stream and notes how far it was read.
class TWatchedStream : public TStream {
public:
  explicit TWatchedStream(const Bytes& bytes) : FBytes(bytes) {}
  std::int64_t Read(void* buffer, std::int64_t count) override {
    const std::int64_t size = static_cast<std::int64_t>(FBytes.size());
    // At or past the end, or before the start, nothing is read and 0 is returned. Seek accepts any
    // position, so this check has to catch the bad ones.
    if (FPosition < 0 || FPosition >= size || count <= 0) return 0;
    const std::int64_t n = std::min(count, size - FPosition);
    std::memcpy(buffer, FBytes.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    // Only bytes handed out count. Seeking far ahead does not move this mark.
    FFurthest = std::max(FFurthest, FPosition);
    return n;
  }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    FPosition = (origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? FPosition
                                                                                          : static_cast<std::int64_t>(FBytes.size())) +
                offset;
    return FPosition;
  }
  void SetSize(std::int64_t) override {}
  std::int64_t Furthest() const { return FFurthest; }

private:
  Bytes FBytes;
  std::int64_t FPosition = 0;
  std::int64_t FFurthest = 0;
};

TEST(ExifJPEG, FirstExifAndFirstXMPSegment) {
  const Bytes jfif = Segment(0xE0, Text(std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14)));
  const Bytes xmp1 = Segment(0xE1, kXMPSig + Text("<x:xmpmeta/>"));
  const Bytes jpeg = Bytes{0xFF, 0xD8} + jfif + xmp1 + Segment(0xE1, SmallExif("One")) +
                     Segment(0xE1, SmallExif("Two")) + Segment(0xE1, kXMPSig + Text("<second/>")) +
                     Segment(0xDA, {1, 1, 0, 0, 0x3F, 0}) + Bytes(5000, 0x11) + Bytes{0xFF, 0xD9};
  TWatchedStream stream(jpeg);
  TCustomExifData data;
  data.LoadFromJPEGStream(stream);
  EXPECT_EQ(data.GetCameraMake(), "One");
  // 2 bytes for the start marker, the two segments before it, and 4 for this segment's own marker
  // and length. The TIFF header follows another 6 bytes on, after the signature.
  const std::int64_t exifData = 2 + static_cast<std::int64_t>(jfif.size() + xmp1.size()) + 4;
  EXPECT_EQ(data.BlockStart(), exifData + 6) << "the file position of the TIFF header";
  ASSERT_NE(data.PendingXMPSegment(), nullptr);
  // The offset is that of the segment's marker and not of its data. It also shows that the first
  // of the two XMP segments was chosen.
  EXPECT_EQ(data.PendingXMPSegment()->GetOffset(), 2 + static_cast<std::int64_t>(jfif.size()));
  EXPECT_FALSE(data.Modified());
  // The scan data has 5000 bytes. The margin lets a reader fetch up to about 1000 of them ahead,
  // but not run through to the end.
  EXPECT_LT(stream.Furthest(), static_cast<std::int64_t>(jpeg.size()) - 4000) << "the scan data is not read";
}

TEST(ExifJPEG, FilesWithoutExif) {
  const Bytes jpeg = Bytes{0xFF, 0xD8} + Segment(0xE1, kXMPSig + Text("<x/>")) + Segment(0xDA, {0}) + Bytes{0x22, 0xFF, 0xD9};
  TCustomExifData data;
  TUserMemoryStream stream(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
  data.LoadFromJPEGStream(stream);
  EXPECT_TRUE(data.IsEmpty());
  EXPECT_NE(data.PendingXMPSegment(), nullptr);
  // A later load forgets what the earlier found, also when it fails.
  const Bytes notJpeg = Text("GIF89a");
  TUserMemoryStream other(notJpeg.data(), static_cast<std::int64_t>(notJpeg.size()));
  EXPECT_THROW(data.LoadFromJPEGStream(other), EInvalidJPEGHeader);
  // The old segment must be dropped before the new stream is checked, or a failed load would leave
  // the packet of another file in place.
  EXPECT_EQ(data.PendingXMPSegment(), nullptr);
  EXPECT_FALSE(data.Modified());
}

// Puts the body into the smallest RDF frame a parser accepts, with the signature in front. The x
// and rdf prefixes are declared here, any other prefix has to be declared by the body itself.
Bytes XmpSegment(const std::string& body) {
  return Segment(0xE1, kXMPSig + Text("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
                                      body + "</rdf:RDF></x:xmpmeta>"));
}

const std::string kTiffDescription =
    "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\">"
    "<tiff:Make>Canon</tiff:Make><tiff:Model>EOS</tiff:Model></rdf:Description>";

TEST(ExifJPEG, ThePacketIsParsedOnFirstUse) {
  const Bytes jpeg = Bytes{0xFF, 0xD8} + XmpSegment(kTiffDescription) + Bytes{0xFF, 0xD9};
  TCustomExifData data;
  EXPECT_EQ(data.GetUpdatePolicy(), upUpdateExisting);
  TUserMemoryStream stream(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
  data.LoadFromJPEGStream(stream);
  EXPECT_TRUE(data.IsEmpty());
  ASSERT_NE(data.PendingXMPSegment(), nullptr) << "kept unparsed by the load";
  data.SetUpdatePolicy(upAlwaysWrite);  // no parse for the policy
  ASSERT_NE(data.PendingXMPSegment(), nullptr);
  // XMPPacket() is the call that parses the pending segment, and the segment is given up as it
  // does so.
  const std::string text = data.XMPPacket().XMLText();
  EXPECT_EQ(data.PendingXMPSegment(), nullptr);
  EXPECT_NE(text.find("<tiff:Make>Canon</tiff:Make>"), std::string::npos) << text;
  EXPECT_TRUE(data.XMPPacket().GetHadAPP1Signature());
  EXPECT_EQ(data.GetUpdatePolicy(), upAlwaysWrite);
  // A removal parses a pending segment first, then removes.
  TCustomExifData other;
  TUserMemoryStream again(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
  other.LoadFromJPEGStream(again);
  // The packet has no Software property, so a name that is missing must not disturb the removal of
  // the other. Model was not named and has to survive.
  other.RemoveXMPProperties(ksTIFF, {"Make", "Software"});
  EXPECT_EQ(other.PendingXMPSegment(), nullptr);
  EXPECT_EQ(other.XMPPacket().XMLText().find("Canon"), std::string::npos);
  EXPECT_NE(other.XMPPacket().XMLText().find("<tiff:Model>EOS</tiff:Model>"), std::string::npos);
  // Clear without the packet keeps it; with it empties it.
  other.Clear(false);
  EXPECT_TRUE(other.XMPPacket().HasDocument());
  other.Clear(true);
  EXPECT_FALSE(other.XMPPacket().HasDocument());
}

TEST(ExifJPEG, ADamagedPacketFailsOnceAndNeverForARemoval) {
  const Bytes jpeg = Bytes{0xFF, 0xD8} + Segment(0xE1, kXMPSig + Text("<x:xmpmeta><unclosed")) + Bytes{0xFF, 0xD9};
  TCustomExifData data;
  TUserMemoryStream stream(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
  data.LoadFromJPEGStream(stream);
  // The removal has to parse the segment, fails, and keeps the error to itself. The segment is
  // left for the next real access, which is where the error is raised.
  EXPECT_NO_THROW(data.RemoveXMPProperty(ksTIFF, "Make"));
  EXPECT_NE(data.PendingXMPSegment(), nullptr) << "the segment stays pending";
  EXPECT_THROW(data.XMPPacket(), EInvalidXMPPacket);
  // The segment is given up although parsing failed. Otherwise every later access would raise the
  // same error again.
  EXPECT_EQ(data.PendingXMPSegment(), nullptr);
  EXPECT_NO_THROW(data.XMPPacket()) << "then the default packet";
  EXPECT_FALSE(data.XMPPacket().HasDocument());
}

TEST(ExifJPEG, ABrokenTIFFHeaderRaisesAfterTheClear) {
  const Bytes bad = kExifSig + Text("IX") + Bytes{42, 0, 8, 0, 0, 0, 0, 0};
  const Bytes jpeg = Bytes{0xFF, 0xD8} + Segment(0xE1, bad) + Bytes{0xFF, 0xD9};
  TCustomExifData data;
  int changes = 0;
  data.SetOnChange([&changes](TCustomExifData&) { ++changes; });
  TUserMemoryStream stream(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
  EXPECT_THROW(data.LoadFromJPEGStream(stream), EInvalidTiffData);
  EXPECT_FALSE(data.Modified());
  EXPECT_EQ(changes, 0);
  // The change is told only if every BeginUpdate of the failed load was matched by an EndUpdate.
  // One left open would hold the call back and changes would stay 0.
  data.SetModified(true);  // the update count is balanced: a change is told at once
  EXPECT_EQ(changes, 1);
  TCustomExifData other;
  EXPECT_THROW(other.LoadFromJPEG("/nonexistent/kelvane.jpg"), EFOpenError);
}

// ------------------------------------------------------------ real files

const fs::path kCorpus = KELVANE_CORPUS_DIR;
const fs::path kCameras = kCorpus.parent_path() / "cameras";

std::vector<fs::path> JpegsIn(const fs::path& dir) {
  std::vector<fs::path> files;
  // A missing directory gives an empty list and not an exception, so that a test can skip itself
  // where the files are not installed.
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".jpg") files.push_back(entry.path());
  }
  // The order in which a directory is listed is not specified. Sorting makes each run report in
  // the same order.
  std::sort(files.begin(), files.end());
  return files;
}

// The data of the first Exif APP1 segment of a JPEG.
Bytes ExifSegmentOf(const fs::path& file) {
  TMemoryStream stream;
  stream.LoadFromFile(file.string());
  for (const auto& segment : ParseJPEGHeader(stream, {jmAPP1})) {
    TMemoryStream& data = segment->GetData();
    data.SetPosition(0);
    // Other APP1 segments, such as XMP, come through the same filter and are passed over here.
    if (HasExifSignature(data, false)) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(data.Memory());
      // Copies from the start of the segment's memory, wherever the signature check left the
      // position, so the result begins with the signature as LoadExifBlock expects. Without an
      // Exif segment the result is empty.
      return Bytes(p, p + data.GetSize());
    }
  }
  return {};
}

bool SameTag(const TExifTag& a, const TExifTag& b) {
  // Compares the stored bytes and not the text, so two tags that merely print alike do not count
  // as equal. Where the value lay in the file is not compared.
  return a.ID() == b.ID() && a.DataType() == b.DataType() && a.ElementCount() == b.ElementCount() &&
         std::equal(a.Data().begin(), a.Data().end(), b.Data().begin(), b.Data().end());
}

TEST(ExifCorpus, EveryTruncationOfARealBlockLoadsOrRaisesANamedError) {
  // A big-endian (Nikon D2Hs, with GPS) and a little-endian (Canon EOS 300D)
  // block cut at every length: what is read from the cut block is what the
  // whole block holds, never bytes from beyond the cut.
  const fs::path files[] = {kCameras / "NikonD2Hs.jpg", kCameras / "Canon.jpg"};
  for (const fs::path& file : files) {
    if (!fs::exists(file)) KELVANE_SKIP_WITHOUT_CORPUS(kCorpus);
    const Bytes whole = ExifSegmentOf(file);
    // Catches an empty result of ExifSegmentOf as well, which would otherwise leave nothing to cut
    // and let the test pass.
    ASSERT_GT(whole.size(), 2000u) << file;
    const auto full = Load(whole);
    int loaded = 0;
    for (std::size_t length = 0; length <= whole.size(); ++length) {
      TCustomExifData data;
      // The same memory with a shorter length, so the true bytes still lie just past the cut. A
      // reader that went beyond the length would find real data there, which is why the values are
      // compared as well.
      TUserMemoryStream stream(whole.data(), static_cast<std::int64_t>(length));
      try {
        data.LoadExifBlock(stream);
      } catch (const EInvalidExifData&) {
        continue;
      } catch (const EInvalidTiffData&) {
        continue;
      } catch (const EReadError&) {
        // Only these three errors are expected from a cut block. Any other exception leaves the
        // loop and fails the test.
        continue;
      }
      ++loaded;
      for (const TExifSectionId kind : kExifSectionIds) {
        for (const TExifTag* tag : data.RawSection(kind)) {
          // Damaged tags are empty by design and have no counterpart in the whole block.
          if (!tag->WellFormed()) continue;
          const TExifSection& complete = full->RawSection(kind);
          bool known = false;
          int i = 0;
          complete.FindTagIndex(tag->ID(), i);
          // A number may occur more than once in a directory, so all its neighbours with the same
          // number are tried before the tag counts as unknown.
          for (; !known && i < complete.Count() && complete.Tags(i).ID() == tag->ID(); ++i) known = SameTag(complete.Tags(i), *tag);
          ASSERT_TRUE(known) << file.filename() << " cut at " << length << ": tag " << tag->ID() << " not in the whole block";
        }
      }
    }
    // One more length is tried than the block has bytes, so at most 20 cuts may fail. Signature
    // and TIFF header together make up the first 14.
    EXPECT_GT(loaded, static_cast<int>(whole.size()) - 20) << "all but the shortest cuts load";
  }
}

TEST(ExifCorpus, EveryFileLoadsWithFlagsOrANamedError) {
  // The damaged files of the corpus, and what becomes of them; every other
  // file loads without a flag.
  struct TExpected {
    const char* File;
    const char* Error;  // "" loads
    // The one section in which Flags are expected. For every other section the file has to load
    // without flags.
    TExifSectionId Section;
    TDirectoryLoadFlags Flags;
  };
  const TExpected damaged[] = {
      {"exiv2-bug479.jpg", "", skThumbnail, {dfBadOffset}},  // IFD0's next link is out of bounds
      {"exiv2-bug1247.jpg", "Stream-Lesefehler", skMain, {}},  // 17 bytes: a segment cut short
  };
  std::vector<fs::path> files = JpegsIn(kCorpus);
  const std::vector<fs::path> cameras = JpegsIn(kCameras);
  files.insert(files.end(), cameras.begin(), cameras.end());
  if (files.empty()) KELVANE_SKIP_WITHOUT_CORPUS(kCorpus);
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    // A file that is not in the table is held to the strict default: no error and no flag. A new
    // damaged file in the corpus therefore needs an entry above.
    const auto it = std::find_if(std::begin(damaged), std::end(damaged), [&](const TExpected& e) { return name == e.File; });
    TCustomExifData data;
    std::string error;
    try {
      data.LoadFromJPEG(file.string());
    } catch (const Exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, it == std::end(damaged) ? "" : it->Error) << name;
    for (const TExifSectionId kind : kExifSectionIds) {
      const TDirectoryLoadFlags expected = it != std::end(damaged) && it->Section == kind ? it->Flags : TDirectoryLoadFlags{};
      // Checked after a failed load as well: when the file breaks off before its Exif block, no
      // section may carry a flag.
      EXPECT_EQ(data.RawSection(kind).LoadFlags(), expected) << name << " section " << static_cast<int>(kind);
    }
  }
}

}  // namespace
