// Exif tags and sections in memory: reshaping, the text forms both ways,
// number order and renumbering, the edits a section that cannot grow
// refuses, the typed accessors with their date-times and fractions, and the
// container's change notification.

#include "exif/tiff/Exif.h"

#include <gtest/gtest.h>

#include <limits>

#include <cstring>
#include <string>
#include <vector>

#include "exif/tiff/ExifTagIDs.h"

using namespace zelk;

namespace {

// A container whose sections allow every edit, as the application's has.
class TEditableExifData : public TCustomExifData {
public:
  // Passing true is what sets this class apart: a container made with the default constructor has
  // sections whose IsExtendable() is false, and there AddTag throws EIllegalEditOfExifData.
  TEditableExifData() : TCustomExifData(true) {}
};

// The numbers come in walk order and are not sorted here, so comparing the result with a list
// checks the order and the number of tags at once.
std::vector<TExifTagID> IDs(const TExifSection& section) {
  std::vector<TExifTagID> ids;
  for (const TExifTag* tag : section) ids.push_back(tag->ID());
  return ids;
}

template <typename T>
TExifTag& PutValues(TExifSection& section, TExifTagID id, TTiffValueType type, const std::vector<T>& values) {
  return section.PutTag(id, type, static_cast<std::int32_t>(values.size() * sizeof(T) / TiffElementSize(type)),
                        values.data());
}

std::vector<std::uint8_t> Bytes(const TExifTag& tag) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(tag.Data().data());
  return {p, p + tag.Data().size()};
}

// A date-time as the toolkit joins them: before 1899 the time counts away
// from zero as well.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
  // A date of -100 with a time of 0.5 has to become -100.5. A plain sum would give -99.5, which
  // reads as noon of the day after.
  const TDateTime date = EncodeDate(y, mo, d), time = EncodeTime(h, mi, s, ms);
  return date >= 0 ? date + time : date - time;
}

// ----------------------------------------------------------------- reshape

struct TReshapeCase {
  const char* Name;
  TTiffValueType Type;
  // Must hold exactly Count elements of Type, because the first Reshape reads that many bytes
  // through a bare pointer. The multi-byte values are spelled low byte first, so the cases expect
  // a little-endian host.
  std::vector<std::uint8_t> Data;  // host order
  std::int32_t Count;
  TTiffValueType NewType;
  std::int32_t NewCount;
  const char* Expected;  // AsText afterwards
};

class ReshapeTest : public testing::TestWithParam<TReshapeCase> {};

TEST_P(ReshapeTest, KeepsWhatTheTypesShare) {
  const TReshapeCase& c = GetParam();
  TExifTag tag(nullptr, 1, c.Type, c.Count);
  // This has to be an ASSERT and stand before the first Reshape: with a wrong Count in the table
  // the next line would read past the end of c.Data.
  ASSERT_EQ(tag.DataSize(), static_cast<std::int64_t>(c.Data.size()));
  tag.Reshape(c.Type, c.Count, c.Data.data());
  // Without a data pointer Reshape works on what the tag already holds, so this second call is the
  // one under test. The first call, with type and count unchanged, only fills in the bytes.
  tag.Reshape(c.NewType, c.NewCount);
  EXPECT_EQ(tag.DataType(), c.NewType);
  EXPECT_EQ(tag.ElementCount(), c.NewCount);
  EXPECT_EQ(tag.DataSize(), static_cast<std::int64_t>(c.NewCount) * TiffElementSize(c.NewType));
  EXPECT_EQ(tag.AsText(), c.Expected);
}

// Some results by number: the LONG 0x00011170 is 70000, and its low 16 bits 0x1170 are 4464. The
// byte 200 kept as SBYTE is 200 - 256 = -56. 0xFFFF widens to 65535 and not to 4294967295, as sign
// extension would make it. 0x1234 cut to a byte leaves 0x34, which is 52. The Name becomes part of
// the test's name, so it has to be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReshapeTest,
    testing::Values(
        TReshapeCase{"ShortToLong", tvShort, {1, 0, 2, 0}, 2, tvLong, 2, "1,2"},
        TReshapeCase{"LongToShortKeepsLow16Bits", tvLong, {0x70, 0x11, 0x01, 0}, 1, tvShort, 1, "4464"},
        TReshapeCase{"ByteToSByteKeepsTheByte", tvByte, {200}, 1, tvSByte, 1, "-56"},
        TReshapeCase{"SShortToLongZeroExtends", tvSShort, {0xFF, 0xFF}, 1, tvLong, 1, "65535"},
        TReshapeCase{"RationalToSRationalKeepsBytes", tvRational, {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}, 1, tvSRational, 1,
                     "-1/3"},
        TReshapeCase{"AsciiToShortGivesZeros", tvAscii, {'a', 'b', 0}, 3, tvShort, 3, "0,0,0"},
        TReshapeCase{"ShorterKeepsTheFirst", tvShort, {1, 0, 2, 0, 3, 0}, 3, tvShort, 2, "1,2"},
        TReshapeCase{"LongerAddsZeros", tvLong, {5, 0, 0, 0}, 1, tvLong, 3, "5,0,0"},
        TReshapeCase{"ShortToByteFewerElements", tvShort, {0x34, 0x12, 7, 0}, 2, tvByte, 1, "52"},
        // SLONG is no type whose values survive: the bytes are zeroed.
        TReshapeCase{"SLongToShortGivesZeros", tvSLong, {9, 0, 0, 0}, 1, tvShort, 1, "0"}),
    [](const auto& info) { return info.param.Name; });

TEST(ExifTag, ReshapeFromItsOwnBytes) {
  TExifTag tag(nullptr, 1, tvByte, 3);
  const std::uint8_t values[] = {1, 2, 3};
  tag.OverwriteData(values);
  // The pointer leads into the tag's own 3-byte buffer while 6 elements are asked for. A Reshape
  // that let go of the old buffer before copying would read freed memory, and one that trusted the
  // new count would read 3 bytes too many. The added elements must come out as zeros.
  tag.Reshape(tvByte, 6, tag.Data().data());  // the source moves with the resize
  EXPECT_EQ(Bytes(tag), (std::vector<std::uint8_t>{1, 2, 3, 0, 0, 0}));
}

// ------------------------------------------------------------ text forms

struct TTextCase {
  const char* Name;
  TTiffValueType Type;
  const char* Text;
  std::vector<std::uint8_t> Data;  // what is stored, host order
  // Differs from Text where a value has several spellings: "1, 2 3" comes back as "1,2,3", and
  // "0aFF" in capitals.
  const char* ReadBack;            // AsText after another change of data
};

class AsTextTest : public testing::TestWithParam<TTextCase> {};

TEST_P(AsTextTest, StoresAndReadsBack) {
  const TTextCase& c = GetParam();
  // The tag starts with no elements, so the count seen afterwards comes from the text alone:
  // "1,2,3" has to make three.
  TExifTag tag(nullptr, 1, c.Type, 0);
  tag.SetAsText(c.Text);
  EXPECT_EQ(Bytes(tag), c.Data);
  EXPECT_EQ(tag.AsText(), c.Text) << "the text reads back exactly as set";
  // After the data change the text is built from the bytes.
  tag.OverwriteData(std::vector<std::uint8_t>(c.Data).data());
  // The bytes written back are the ones already stored, so a text that differs from the one set
  // shows that the kept text was dropped and a new one built.
  EXPECT_EQ(tag.AsText(), c.ReadBack);
}

// Worked values: -1/3 is stored as 0xFFFFFFFF and 3, and 1.5 as the float 0x3FC00000, low byte
// first. 0/0 stands for a missing fraction and prints as nothing, hence ",1/2". "0Azz11" has six
// characters and so takes three bytes, but decoding ends at the first z and the other two stay
// zero. ASCII text gains a NUL, so five letters fill six bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, AsTextTest,
    testing::Values(
        TTextCase{"ShortList", tvShort, "1,2,3", {1, 0, 2, 0, 3, 0}, "1,2,3"},
        TTextCase{"BlanksSeparateToo", tvShort, "1, 2 3", {1, 0, 2, 0, 3, 0}, "1,2,3"},
        TTextCase{"SRational", tvSRational, "-1/3", {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}, "-1/3"},
        TTextCase{"SRationalWhole", tvSRational, "-2", {0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, "-2"},
        TTextCase{"RationalMissing", tvRational, "0/0,1/2", {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, ",1/2"},
        TTextCase{"UndefinedHex", tvUndefined, "0aFF", {0x0A, 0xFF}, "0AFF"},
        TTextCase{"UndefinedStopsAtNoHex", tvUndefined, "0Azz11", {0x0A, 0, 0}, "0A0000"},
        TTextCase{"Ascii", tvAscii, "Canon", {'C', 'a', 'n', 'o', 'n', 0}, "Canon"},
        TTextCase{"SByte", tvSByte, "-128,127", {0x80, 0x7F}, "-128,127"},
        TTextCase{"Long", tvLong, "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
        TTextCase{"Float", tvFloat, "1.5", {0, 0, 0xC0, 0x3F}, "1.5"},
        TTextCase{"Double", tvDouble, "0.1", {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}, "0.1"},
        TTextCase{"FloatLargest", tvFloat, "3.4028235e+38", {0xFF, 0xFF, 0x7F, 0x7F}, "3.4028235e+38"}),
    [](const auto& info) { return info.param.Name; });

TEST(ExifTag, AsTextRefusesWhatTheTypeCannotHold) {
  struct TCase {
    TTiffValueType Type;
    const char* Text;
    bool Range;  // ERangeError, else EConvertError
  };
  // Which error is raised depends on the type as well as the number: 4294967296 is one too many
  // for LONG and gives ERangeError, while 3000000000, above the SLONG limit of 2147483647, gives
  // EConvertError. The empty element in "1,,2" is no number and makes the whole text fail.
  const TCase cases[] = {{tvShort, "70000", true},   {tvShort, "-1", true},        {tvByte, "256", true},
                         {tvSShort, "40000", true},  {tvLong, "4294967296", true}, {tvShort, "x", false},
                         {tvShort, "1,,2", false},   {tvSLong, "3000000000", false}, {tvDouble, "1.5.2", false},
                         {tvFloat, "1e60", true},  {tvDouble, "1e400", true}};
  for (const TCase& c : cases) {
    TExifTag tag(nullptr, 1, c.Type, 0);
    // Gives the tag a value to lose. "1,,2" fails only at its second element, so a setter that
    // stored each element as it went would already have overwritten the 7.
    tag.SetAsText("7");
    try {
      tag.SetAsText(c.Text);
      ADD_FAILURE() << c.Text << " was accepted";
    } catch (const ERangeError&) {
      EXPECT_TRUE(c.Range) << c.Text;
    } catch (const EConvertError&) {
      EXPECT_FALSE(c.Range) << c.Text;
    }
    EXPECT_EQ(tag.ElementCount(), 1) << c.Text << ": the tag keeps its value";
    EXPECT_EQ(tag.AsText(), "7");
  }
}

TEST(ExifTag, EmptyTextLeavesNoElements) {
  TExifTag tag(nullptr, 1, tvShort, 3);
  tag.SetAsText("");
  // The tag itself stays and only its elements go. A section's SetText with an empty string goes
  // further and removes the tag, as the TextSetters test shows.
  EXPECT_EQ(tag.ElementCount(), 0);
  EXPECT_EQ(tag.AsText(), "");
}

TEST(ExifTag, AsciiWithoutItsNulKeepsItsLastCharacter) {
  // Some cameras count only the characters ("331" in 3 bytes).
  TExifTag tag(nullptr, 1, tvAscii, 3);
  tag.OverwriteData("331");
  // Only a final NUL is taken off the text. Cutting the last byte without looking at it would give
  // "33".
  EXPECT_EQ(tag.AsText(), "331");
  TExifTag inner(nullptr, 1, tvAscii, 4);
  inner.OverwriteData("a\0b");
  // The length 3 is needed on the expected side: a string made from the bare literal would end at
  // the inner NUL and hold just "a". The tag has 4 elements, and the literal's own closing NUL
  // fills the last.
  EXPECT_EQ(inner.AsText(), std::string("a\0b", 3)) << "inner NULs stay";
}

TEST(ExifTag, WindowsTextReadsBackUnchanged) {
  TEditableExifData data;
  TExifSection& main = data.Sections(skMain);
  main.SetWindowsText(ttXPTitle, u"Grüße");
  TExifTag& tag = *main.FindTag(ttXPTitle);
  EXPECT_EQ(tag.DataType(), tvByte);
  // Five UTF-16 units and a closing NUL make 6 units of 2 bytes each. The six characters set
  // further down make 7 units, which is 14 bytes.
  EXPECT_EQ(tag.ElementCount(), 12);
  EXPECT_TRUE(tag.IsWindowsText());
  EXPECT_EQ(tag.AsText(), "Grüße");
  tag.SetAsText("Ärger!");
  EXPECT_EQ(main.GetWindowsTextOr(ttXPTitle), u"Ärger!") << "including its last character";
  EXPECT_EQ(tag.ElementCount(), 14);
  // The same tag in another directory is just bytes.
  data.Sections(skExif).SetWindowsText(ttXPTitle, u"A");
  // The text form depends on the section as well as the number: here the letter A and its NUL are
  // listed as four separate bytes.
  EXPECT_EQ(data.Sections(skExif).FindTag(ttXPTitle)->AsText(), "65,0,0,0");
}

// ------------------------------------------------------ sections, order

TEST(ExifSection, RenumberingKeepsTheNumberOrder) {
  struct TCase {
    TExifTagID From, To;
    std::vector<TExifTagID> Expected;
  };
  // The moves covered: 5 to 10 passes over 8, 12 to 0 goes to the front, 12 to 20 stays where it
  // is, and 1 to 9 lands between 8 and 12.
  const TCase cases[] = {{5, 10, {1, 8, 10, 12}}, {12, 0, {0, 1, 5, 8}}, {12, 20, {1, 5, 8, 20}}, {1, 9, {5, 8, 9, 12}}};
  for (const TCase& c : cases) {
    TEditableExifData data;
    TExifSection& section = data.Sections(skMain);
    for (const TExifTagID id : {1, 5, 8, 12}) section.AddTag(id, tvShort, 1);
    // SetID is called on the tag, yet the section has to move it. If only the number changed, 5 to
    // 10 would leave 1, 10, 8, 12.
    section.FindTag(c.From)->SetID(c.To);
    EXPECT_EQ(IDs(section), c.Expected) << c.From << " -> " << c.To;
  }
}

TEST(ExifSection, ANumberIsNeverTakenTwice) {
  TEditableExifData data;
  TExifSection& section = data.Sections(skMain);
  section.AddTag(271, tvAscii, 6);
  section.AddTag(272, tvAscii, 2);
  // A try block instead of EXPECT_THROW, because the message is compared too. FAIL() ends the test
  // if nothing is thrown.
  try {
    section.AddTag(271, tvShort, 1);
    FAIL();
  } catch (const ETagAlreadyExists& e) {
    EXPECT_STREQ(e.what(), "Tag with ID of \"271\" already exists in section");
  }
  EXPECT_THROW(section.FindTag(272)->SetID(271), ETagAlreadyExists);
  // Both refusals must come before any change: no second 271 is added, 272 keeps its number, and
  // the first 271 is still ASCII and not the SHORT that was asked for.
  EXPECT_EQ(IDs(section), (std::vector<TExifTagID>{271, 272}));
  EXPECT_EQ(section.FindTag(271)->DataType(), tvAscii);
}

TEST(ExifSection, TheWalkToleratesRemovingTheCurrentTag) {
  TEditableExifData data;
  TExifSection& section = data.Sections(skExif);
  for (TExifTagID id = 1; id <= 6; ++id) section.AddTag(id, tvByte, 1);
  std::vector<TExifTagID> visited;
  for (TExifTag* tag : section) {
    visited.push_back(tag->ID());
    // Removing tag 2 from the second place moves tag 3 into that place, so a walk that simply
    // stepped on would miss it. The tag pointer is not used again after the removal.
    if (tag->ID() % 2 == 0) section.RemoveTag(tag->ID());
  }
  EXPECT_EQ(visited, (std::vector<TExifTagID>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(IDs(section), (std::vector<TExifTagID>{1, 3, 5}));
}

TEST(ExifSection, PutElementGrowsATag) {
  TEditableExifData data;
  TExifSection& section = data.Sections(skExif);
  // Index 3 in a section without tag 7 makes a tag of four SHORTs, with elements 0 to 2 set to
  // zero. 0x1234 is 4660.
  section.SetWord(7, 3, 0x1234);
  const TExifTag& tag = *section.FindTag(7);
  EXPECT_EQ(tag.DataType(), tvShort);
  EXPECT_EQ(tag.AsText(), "0,0,0,4660");
  // 70000 does not fit a SHORT, so the whole tag becomes LONG and 4660 is widened with it. The
  // reference taken above is read again afterwards, so the tag has to be reshaped in place and not
  // replaced by a new one.
  section.SetLongWord(7, 1, 70000);
  EXPECT_EQ(tag.AsText(), "0,70000,0,4660") << "reshaped to LONG, values kept";
}

// An index before the first element or past what a tag can hold raises the
// range error, also in a release build, and changes nothing.
TEST(ExifSection, PutElementRefusesAnIndexOutOfRange) {
  TEditableExifData data;
  TExifSection& section = data.Sections(skExif);
  section.SetWord(7, 1, 5);
  // A single 4-byte value serves every case, although tvRational would take 8 bytes from it. That
  // works only because the index is refused before the value is read.
  const std::uint32_t value = 1;
  const std::int32_t max = std::numeric_limits<std::int32_t>::max();
  // Element i needs a count of i + 1. For the largest index that sum overflows 32 bits. max / 2
  // gives 2^30 LONGs, which are 2^32 bytes, and 0x20000000 gives more than 2^29 rationals of 8
  // bytes, which is beyond 2^32 as well.
  const std::pair<TTiffValueType, std::int32_t> cases[] = {
      {tvShort, -1}, {tvShort, std::numeric_limits<std::int32_t>::min()}, {tvByte, max},
      {tvLong, max / 2}, {tvRational, 0x20000000}, {tvShort, -2}};
  for (const auto& [type, index] : cases) {
    SCOPED_TRACE(index);
    EXPECT_THROW(section.PutElement(7, type, index, &value), ERangeError);
    // Tag 7 exists and tag 8 does not, so each index is tried both where a tag would grow and
    // where one would be made first. The latter must not leave an empty tag 8 behind.
    EXPECT_THROW(section.PutElement(8, type, index, &value), ERangeError);
  }
  EXPECT_EQ(section.FindTag(7)->AsText(), "0,5");
  EXPECT_EQ(section.FindTag(8), nullptr);
}

TEST(ExifSection, SetFractionOfTheMissingValueDropsTrailingElements) {
  struct TCase {
    std::int32_t Count, Index;
    std::int32_t ExpectedCount;  // -1: tag removed
    const char* Expected;
  };
  // With three fractions, clearing the last leaves two. Clearing the only one removes the tag.
  // Clearing index 5 of three changes nothing instead of growing the tag. Clearing the first keeps
  // the count at 3, because an element with others after it can only be blanked.
  const TCase cases[] = {{3, 2, 2, "1/2,2/2"}, {1, 0, -1, ""}, {3, 5, 3, "1/2,2/2,3/2"}, {3, 0, 3, ",2/2,3/2"}};
  for (const TCase& c : cases) {
    TEditableExifData data;
    TExifSection& section = data.Sections(skExif);
    for (std::int32_t i = 0; i < c.Count; ++i) section.SetFraction(ttFNumber, i, {static_cast<std::uint32_t>(i + 1), 2});
    section.SetFraction(ttFNumber, c.Index, {0, 0});
    const TExifTag* tag = section.FindTag(ttFNumber);
    if (c.ExpectedCount < 0) {
      EXPECT_EQ(tag, nullptr);
      continue;
    }
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->ElementCount(), c.ExpectedCount);
    EXPECT_EQ(tag->AsText(), c.Expected);
  }
  TEditableExifData data;
  data.Sections(skExif).SetFraction(ttFNumber, 0, {0, 0});
  EXPECT_FALSE(data.Sections(skExif).HasTag(ttFNumber)) << "nothing made for a missing value";
}

TEST(ExifSection, TextSetters) {
  TEditableExifData data;
  TExifSection& main = data.Sections(skMain);
  main.SetText(ttMake, "Canon");
  // Five letters and the closing NUL.
  EXPECT_EQ(main.FindTag(ttMake)->ElementCount(), 6);
  EXPECT_EQ(data.GetCameraMake(), "Canon");
  main.SetText(ttModel, std::string("Del\x7F"));
  EXPECT_EQ(data.GetCameraModel(), "Del\x7F") << "127 is ASCII";
  EXPECT_THROW(main.SetText(ttArtist, "Jörg"), ENotOnlyASCIIError);
  // The text is checked before the tag is made, so a refused text leaves no empty tag behind.
  EXPECT_FALSE(main.HasTag(ttArtist));
  EXPECT_THROW(main.FindTag(ttMake)->SetAsText("Cänon"), ENotOnlyASCIIError);
  // The switch belongs to the container and governs the setters of its sections and tags. The same
  // name that was refused above is now stored and reads back whole.
  data.SetEnforceASCII(false);
  main.SetText(ttArtist, "Jörg");
  EXPECT_EQ(main.GetTextOr(ttArtist), "Jörg");
  main.SetText(ttMake, "");
  EXPECT_FALSE(main.HasTag(ttMake));
  EXPECT_EQ(data.GetCameraMake(), "");
}

TEST(ExifSection, TypedReadsNeverRaise) {
  TEditableExifData data;
  TExifSection& exif = data.Sections(skExif);
  exif.SetByte(1, 0, 0xFE);
  exif.SetWord(2, 0, 0xBEEF);
  exif.SetText(3, "text");
  exif.SetFraction(4, 0, {3, 4});
  // These four are deliberately left without values. Each test below asks for success first, and
  // && then reads the variable only if the call has filled it.
  std::uint8_t b;
  std::uint16_t w;
  std::uint32_t l;
  std::string s;
  EXPECT_TRUE(exif.TryGetWord(1, 0, w) && w == 0xFE) << "a byte widens";
  EXPECT_TRUE(exif.TryGetLongWord(2, 0, l) && l == 0xBEEF);
  // Reads widen but never narrow: 0xBEEF is not cut to 0xEF, the call reports failure instead.
  EXPECT_FALSE(exif.TryGetByte(2, 0, b)) << "a SHORT is no byte";
  EXPECT_FALSE(exif.TryGetWord(2, 1, w)) << "index beyond the count";
  EXPECT_FALSE(exif.TryGetWord(2, -1, w));
  EXPECT_FALSE(exif.TryGetText(2, s));
  EXPECT_FALSE(exif.TryGetWord(99, 0, w));
  EXPECT_EQ(exif.GetTextOr(3, "x"), "text");
  EXPECT_EQ(exif.GetTextOr(2, "x"), "x");
  EXPECT_EQ(exif.GetFraction(4, 0), (TTiffRational{3, 4}));
  EXPECT_EQ(exif.GetFraction(4, 1), TTiffRational{});
  EXPECT_EQ(exif.GetFractionOr(2, 0, {1, 1}), (TTiffRational{1, 1}));
  EXPECT_EQ(exif.GetOptionalLongInt(2, 0), TOptionalLongInt::Of(0xBEEF));
  EXPECT_TRUE(exif.GetOptionalLongInt(3, 0).Missing);
  // The last argument asks for a number of elements: this tag of one SHORT answers to 1 and not to
  // 2.
  EXPECT_TRUE(exif.HasTag(2, TiffTypes({tvShort}), 1));
  EXPECT_FALSE(exif.HasTag(2, TiffTypes({tvLong})));
  EXPECT_FALSE(exif.HasTag(2, TiffTypes({tvShort}), 2));
}

// ------------------------------------------------------------- date-times

TEST(ExifSection, DateTimeWithSubSeconds) {
  struct TCase {
    const char* Text;
    const char* SubSeconds;  // nullptr: no sub-second tag
    int Millisecond;         // -1: the default
  };
  // The digits are a decimal fraction of a second and not a number of milliseconds: "5" is 500,
  // "05" is 50, and "1234" is cut to 123. A bad fraction such as "5x" counts as 0 and spoils
  // nothing else. In the date the separators must be colons, while "T10-11-12" is accepted for the
  // time. One trailing blank makes the text invalid.
  const TCase cases[] = {{"2009:07:14 10:11:12", "5", 500},       {"2009:07:14 10:11:12", "05", 50},
                         {"2009:07:14 10:11:12", "1234", 123},    {"2009:07:14 10:11:12", nullptr, 0},
                         {"2009:07:14 10:11:12", "5x", 0},        {"2009-07-14 10:11:12", "5", -1},
                         {"0000:00:00 00:00:00", nullptr, -1},    {"2009:02:30 10:11:12", nullptr, -1},
                         {"2009:07:14 10:11:12 ", nullptr, -1},   {"2009:07:14T10-11-12", nullptr, 0}};
  for (const TCase& c : cases) {
    TEditableExifData data;
    data.Sections(skExif).SetText(ttDateTimeOriginal, c.Text);
    if (c.SubSeconds) data.Sections(skExif).SetText(ttSubsecTimeOriginal, c.SubSeconds);
    const TDateTime got = data.Sections(skExif).GetDateTimeOr(ttDateTimeOriginal, ttSubsecTimeOriginal, -1);
    if (c.Millisecond < 0) {
      EXPECT_EQ(got, -1) << c.Text;
      continue;
    }
    // A millisecond is about 1.2e-8 of a day, so a tolerance of 1e-9 still tells neighbouring
    // milliseconds apart while allowing for floating-point error.
    EXPECT_NEAR(got, At(2009, 7, 14, 10, 11, 12, c.Millisecond), 1e-9) << c.Text << " + " << (c.SubSeconds ? c.SubSeconds : "");
  }
  // Sub-seconds without their NUL count all their digits.
  TEditableExifData data;
  data.Sections(skMain).SetText(ttDateTime, "2009:07:14 10:11:12");
  data.Sections(skExif).PutTag(ttSubsecTime, tvAscii, 3, "331");
  // Taking the last of the three characters for a NUL would leave "33" and give "330". The date is
  // in the main section and its sub-seconds are in the Exif section, so the read has to cross
  // over.
  EXPECT_EQ(FormatSubSeconds(data.Sections(skMain).GetDateTimeOr(ttDateTime, ttSubsecTime, 0)), "331");
}

TEST(ExifSection, SetDateTimeRoundsToTheMillisecond) {
  TEditableExifData data;
  TExifSection& main = data.Sections(skMain);
  // The tag must exist beforehand, because the setter only updates a sub-second tag that is there
  // unless precise times are switched on.
  data.Sections(skExif).SetText(ttSubsecTime, "0");
  main.SetDateTime(ttDateTime, ttSubsecTime, At(2009, 7, 14, 10, 11, 12, 5));
  EXPECT_EQ(main.GetTextOr(ttDateTime), "2009:07:14 10:11:12");
  EXPECT_EQ(data.Sections(skExif).GetTextOr(ttSubsecTime), "005");
  // Just before midnight, rounding carries into the next day.
  main.SetDateTime(ttDateTime, ttSubsecTime, EncodeDate(2009, 12, 31) + 86399.9996 / 86400);
  // 86399.9996 seconds are nearest to 86400.000, so day, month and year all move on. Rounding the
  // fraction after the date text was made would give 23:59:59 with "000".
  EXPECT_EQ(main.GetTextOr(ttDateTime), "2010:01:01 00:00:00");
  EXPECT_EQ(data.Sections(skExif).GetTextOr(ttSubsecTime), "000");
  // Without a sub-second tag none is made, unless asked for.
  main.SetDateTime(ttDateTime, ttSubsecTimeDigitized, At(2001, 2, 3, 4, 5, 6, 700));
  EXPECT_FALSE(data.Sections(skExif).HasTag(ttSubsecTimeDigitized));
  data.SetAlwaysWritePreciseTimes(true);
  main.SetDateTime(ttDateTime, ttSubsecTimeDigitized, At(2001, 2, 3, 4, 5, 6, 700));
  EXPECT_EQ(data.Sections(skExif).GetTextOr(ttSubsecTimeDigitized), "700");
  // 0 removes both.
  main.SetDateTime(ttDateTime, ttSubsecTimeDigitized, 0);
  EXPECT_FALSE(main.HasTag(ttDateTime));
  EXPECT_FALSE(data.Sections(skExif).HasTag(ttSubsecTimeDigitized));
  // Only the pair named in the call is removed: ttSubsecTime, written earlier through another
  // call, stays.
  EXPECT_TRUE(data.Sections(skExif).HasTag(ttSubsecTime));
}

TEST(ExifValues, DateTimeTexts) {
  TDateTime value = 0;
  EXPECT_TRUE(ParseExifDateTime("2009:07:14 10:11:12", value));
  EXPECT_EQ(FormatExifDateTime(value), "2009:07:14 10:11:12");
  // A value of 0 means no date. It prints as 19 blanks, the length of a full date-time text.
  EXPECT_EQ(FormatExifDateTime(0), std::string(19, ' '));
  EXPECT_EQ(FormatExifDateTime(At(1850, 6, 1, 12, 0, 0, 0)), "1850:06:01 12:00:00") << "before 1899";
  EXPECT_EQ(FormatSubSeconds(At(2009, 7, 14, 10, 11, 12, 999)), "999");
  for (const char* bad : {"2009:07:14 25:11:12", "2009:13:14 10:11:12", "2009:07:14 10:11", "", "abcd:07:14 10:11:12"})
    EXPECT_FALSE(ParseExifDateTime(bad, value)) << bad;
}

TEST(ExifValues, Fractions) {
  struct TCase {
    const char* Text;
    TTiffRational Unsigned;
    TTiffSignedRational Signed;
  };
  // {0, 0} is the answer for any text that cannot be read, the same value that stands for a
  // missing fraction. A whole number gets the denominator 1. Each side has its own range:
  // 4294967295 fits only the unsigned form, -2147483648 only the signed one, and 4294967296
  // neither.
  const TCase cases[] = {{"3/4", {3, 4}, {3, 4}},        {"7", {7, 1}, {7, 1}},
                         {"-1/3", {0, 0}, {-1, 3}},      {"4294967295/1", {4294967295u, 1}, {0, 0}},
                         {"4294967296/1", {0, 0}, {0, 0}}, {"1/2/3", {0, 0}, {0, 0}},
                         {"", {0, 0}, {0, 0}},           {"a/b", {0, 0}, {0, 0}},
                         {"-2147483648/1", {0, 0}, {INT32_MIN, 1}}};
  for (const TCase& c : cases) {
    EXPECT_EQ(ParseRational(c.Text), c.Unsigned) << c.Text;
    EXPECT_EQ(ParseSignedRational(c.Text), c.Signed) << c.Text;
  }
  EXPECT_EQ((TTiffRational{0, 0}).AsText(), "");
  EXPECT_EQ((TTiffRational{6, 1}).AsText(), "6");
  EXPECT_EQ((TTiffSignedRational{-2, 1}).AsText(), "-2");
  EXPECT_EQ((TTiffRational{1, 4}).AsFloat(), 0.25);
  // A denominator of zero gives 0.0, so callers get neither an infinity nor an exception.
  EXPECT_EQ((TTiffRational{1, 0}).AsFloat(), 0.0);
}

TEST(ExifValues, SmallFunctions) {
  EXPECT_EQ(GPSTagName(ttGPSLatitude), "GPSLatitude");
  EXPECT_EQ(GPSTagName(ttGPSDifferential), "GPSDifferential");
  std::string name;
  EXPECT_FALSE(GPSTagName(ttGPSLatitudeRef, name));
  // On failure the name is emptied as well, so a caller that ignores the result does not carry on
  // with an old name.
  EXPECT_EQ(name, "");
  EXPECT_TRUE(IsASCIIText(std::string("a\x7F")));
  EXPECT_FALSE(IsASCIIText(std::string("\x80")));
  EXPECT_FALSE(IsASCIIText(u"ä"));
  // The surrogate pair becomes one 4-byte sequence. The lone 0xD800 is replaced by U+FFFD, which
  // is EF BF BD in UTF-8. The other way round, 0xC3 opens a 2-byte sequence that never ends and
  // gives one U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600 \xD800"), "\xF0\x9F\x98\x80 \xEF\xBF\xBD") << "unpaired surrogate";
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80\xC3"), u"\U0001F600\xFFFD");
}

// ------------------------------------------------------ structural edits

TEST(ExifSection, APlainSectionKeepsTheFileStructure) {
  TCustomExifData data;
  TExifSection& exif = data.Sections(skExif);
  EXPECT_FALSE(exif.IsExtendable());
  EXPECT_THROW(exif.AddTag(1, tvShort, 1), EIllegalEditOfExifData);
  // The typed setters make a missing tag themselves, so they have to meet the same refusal as
  // AddTag.
  EXPECT_THROW(exif.SetWord(1, 0, 5), EIllegalEditOfExifData);
  try {
    exif.SetText(1, "x");
    FAIL();
  } catch (const EIllegalEditOfExifData& e) {
    EXPECT_STREQ(e.what(), "Illegal attempt to edit the Exif data in such a way that it would change the file structure");
  }
  // What a plain section still allows is checked on a loaded block in
  // ExifTiffTest. A section without an owner refuses the same.
  TExifSection plain(nullptr, skMain);
  EXPECT_THROW(plain.AddTag(1, tvByte, 1), EIllegalEditOfExifData);
}

TEST(ExifSection, PaddingTags) {
  TEditableExifData data;
  TExifSection& main = data.Sections(skMain);
  const std::uint8_t padding[] = {0x1C, 0xEA, 0, 0};
  main.PutTag(ttPadding, tvUndefined, 4, padding);
  main.AddTag(ttMake, tvAscii, 2);
  EXPECT_TRUE(main.FindTag(ttPadding)->IsPadding());
  EXPECT_TRUE(main.RemovePaddingTag());
  // The second call finds nothing left to remove and says so with false.
  EXPECT_FALSE(main.RemovePaddingTag());
  EXPECT_EQ(IDs(main), (std::vector<TExifTagID>{ttMake}));
  main.PutTag(ttPadding, tvUndefined, 1, padding);
  EXPECT_FALSE(main.FindTag(ttPadding)->IsPadding()) << "one element is no padding";
}

TEST(ExifSection, CopiesOfTagsAndSections) {
  TEditableExifData a, b;
  a.Sections(skMain).SetText(ttMake, "Nikon");
  a.Sections(skMain).SetWord(ttOrientation, 0, 6);
  b.Sections(skMain).SetText(ttArtist, "old");
  b.Sections(skMain).CopyFrom(a.Sections(skMain));
  // Equal lists also show that CopyFrom replaces: the artist tag set in b beforehand is gone.
  EXPECT_EQ(IDs(b.Sections(skMain)), IDs(a.Sections(skMain)));
  EXPECT_EQ(b.Sections(skMain).GetTextOr(ttMake), "Nikon");
  // A tag copied from another section takes the number; within one section
  // it keeps its own.
  TExifTag& model = b.Sections(skExif).AddTag(ttModel, tvAscii, 1);
  model.CopyFrom(a.Sections(skMain).FindTag(ttMake));
  // The Exif section of b has no tag of this number yet, so taking it over causes no clash. In the
  // main section below, orientation and its source stand side by side, and copying the number
  // would make two tags with the same one.
  EXPECT_EQ(model.ID(), ttMake);
  TExifTag& orientation = *b.Sections(skMain).FindTag(ttOrientation);
  orientation.CopyFrom(b.Sections(skMain).FindTag(ttMake));
  EXPECT_EQ(orientation.ID(), ttOrientation);
  EXPECT_EQ(orientation.AsText(), "Nikon");
  orientation.CopyFrom(nullptr);
  // Copying from nullptr empties the tag but leaves it in its section.
  EXPECT_EQ(orientation.ElementCount(), 0);
}

// -------------------------------------------------- change notification

TEST(ExifData, OneNotificationPerOutermostBracket) {
  TEditableExifData data;
  int calls = 0;
  data.SetOnChange([&calls](TCustomExifData&) { ++calls; });
  data.Sections(skMain).SetText(ttMake, "A");
  // Making the tag and filling it are two steps inside SetText, yet they are told as one change.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(data.Modified());
  data.SetModified(false);
  data.BeginUpdate();
  data.BeginUpdate();
  data.Sections(skMain).SetText(ttMake, "B");
  data.Sections(skMain).SetText(ttModel, "C");
  data.EndUpdate();
  // This count also shows that SetModified(false) called nobody, since it ran after the first
  // notification.
  EXPECT_EQ(calls, 1) << "held back until the outermost EndUpdate";
  data.EndUpdate();
  EXPECT_EQ(calls, 2);
  data.BeginUpdate();
  data.EndUpdate();
  EXPECT_EQ(calls, 2) << "no change, no call";
  data.Clear();
  EXPECT_EQ(calls, 3) << "clearing is one change";
  EXPECT_TRUE(data.IsEmpty());
}

TEST(ExifData, DeletingTheMakerNoteForgetsItsInterpretation) {
  // The class chosen on load is kept until the MakerNote tag changes.
  TEditableExifData data;
  // The lengths are spelled out because the literals contain NULs. IFD0 takes 2 + 12 + 4 bytes
  // from offset 8, so the Exif directory starts at 26, which is 0x1A. The four bytes "abcd" fit
  // into the entry's value field and need no offset.
  const std::string block = std::string("Exif\0\0", 6) +
                            std::string("II*\0\x08\0\0\0", 8) +  // header, IFD0 at 8
                            std::string("\x01\0\x69\x87\x04\0\x01\0\0\0\x1A\0\0\0\0\0\0\0", 18) +  // ExifOffset 26
                            std::string("\x01\0\x7C\x92\x07\0\x04\0\0\0abcd\0\0\0\0", 18) + "x";    // MakerNote
  TUserMemoryStream stream(block.data(), static_cast<std::int64_t>(block.size()));
  data.LoadExifBlock(stream);
  ASSERT_TRUE(data.Sections(skExif).HasTag(ttMakerNote));
  // Four bytes without a known header fall to the headerless class while the tag is there. Once
  // the tag is removed, the answer has to change without a new load.
  EXPECT_EQ(data.MakerNoteClass(), &THeaderlessMakerNote::Class);
  data.Sections(skExif).RemoveTag(ttMakerNote);
  EXPECT_EQ(data.MakerNoteClass(), &TUnrecognizedMakerNote::Class);
}

}  // namespace
