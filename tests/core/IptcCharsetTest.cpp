/*
 * Pins down how IPTC text bytes become UTF-8. The first two tests cover the building blocks, a
 * strict UTF-8 check and a Windows-1252 conversion; the third shows the 1:90 declaration choosing
 * between them or another character set. The last runs that decoding over a whole TIPTCData, where
 * the set has to be taken from the data before its texts are rewritten. Expected values are
 * spelled as bytes, so the results do not hang on the encoding of this source.
 */
#include "core/IptcCharset.h"

#include <gtest/gtest.h>

#include "exif/base/Utf8.h"
#include "exif/iptc/IPTC.h"

using namespace kelvane;

// Undeclared text that passes this check is kept as it is, and text that fails is read as
// Windows-1252, so a check that is too lax would leave Latin-1 bytes unconverted.
TEST(IptcCharset, Utf8Validation) {
  struct Case {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"Berg", true},
      {"K\xC3\xB6ln", true},               // Köln
      {"Stra\xC3\x9F" "e", true},          // Straße
      {"\xE2\x82\xAC", true},              // €
      {"\xF0\x9F\x93\xB7", true},          // camera emoji
      {"K\xF6ln", false},                  // Latin-1 ö
      {"Tr\xF6" "biger", false},
      {"\xC0\xAF", false},                 // overlong '/'
      {"\xE0\x80\xAF", false},             // overlong
      {"\xED\xA0\x80", false},             // surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xC3", false},                     // cut short
      {"\xE2\x82", false},
  };
  for (const auto& c : cases) EXPECT_EQ(zelk::IsValidUtf8(c.bytes), c.valid) << c.bytes;
  EXPECT_TRUE(IsAscii("abc 123"));
  EXPECT_FALSE(IsAscii("K\xC3\xB6ln"));
}

TEST(IptcCharset, Cp1252ToUtf8) {
  EXPECT_EQ(Cp1252ToUtf8("K\xF6ln \xDF"), "K\xC3\xB6ln \xC3\x9F");
  // In 80 to 9F Windows-1252 departs from Latin-1: 80 is U+20AC, three bytes in UTF-8, not the
  // control character U+0080.
  EXPECT_EQ(Cp1252ToUtf8("\x80\x93\x84"), "\xE2\x82\xAC\xE2\x80\x9C\xE2\x80\x9E");  // € “ „
  // Windows-1252 assigns no character to 81; it passes through as U+0081 instead of raising an
  // error.
  EXPECT_EQ(Cp1252ToUtf8("\x81"), "\xC2\x81");
  EXPECT_EQ(Cp1252ToUtf8("plain"), "plain");
}

// Each declaration of 1:90 that IIM files use, with a text in its set.
TEST(IptcCharset, DecodingFollowsTheDeclaration) {
  struct Case {
    const char* name;
    std::string declaration;
    std::string bytes;
    std::string text;  // empty: the declaration cannot be read
  } cases[] = {
      {"none, valid UTF-8", "", "K\xC3\xB6ln", "K\xC3\xB6ln"},
      {"none, Windows-1252", "", "K\xF6ln \x80", "K\xC3\xB6ln \xE2\x82\xAC"},
      {"UTF-8: bytes as they are", "\x1B%G", "K\xF6ln", "K\xF6ln"},
      {"UTF-8 level 3", "\x1B%/I", "K\xC3\xB6ln", "K\xC3\xB6ln"},
      {"Latin-1 (G1)", "\x1B-A", "K\xF6ln \x80", "K\xC3\xB6ln \xE2\x82\xAC"},
      {"Latin-1 (G2) after ASCII to G0", "\x1B(B\x1B.A", "K\xF6ln", "K\xC3\xB6ln"},
      {"Latin-2", "\x1B-B", "\xB1", "\xC4\x85"},                                             // ą
      {"Cyrillic", "\x1B-L", "\xBC\xDE\xE1\xDA\xD2\xD0", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},  // Москва
      {"Greek", "\x1B-F", "\xC1\xE8\xDE\xED\xE1", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1"},                // Αθήνα
      {"Greek, ASCII text", "\x1B-F", "Athen", "Athen"},
      {"ISO-2022-JP", "\x1B$B", "\x1B$BEl5~\x1B(B Tokio", "\xE6\x9D\xB1\xE4\xBA\xAC Tokio"},              // 東京
      {"an unknown set", "\x1B-Z", "x", ""},
      {"two sets at once", "\x1B-L\x1B-F", "x", ""},
      {"no escape sequence", "UTF-8", "x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An unreadable declaration does not throw here; it yields a charset of kind ckUnsupported,
    // and the error comes only from Decode.
    const TIptcCharset charset = TIptcCharset::FromDeclaration(c.declaration);
    if (c.text.empty()) {
      EXPECT_EQ(charset.Kind(), TIptcCharset::TKind::ckUnsupported);
      EXPECT_THROW(charset.Decode(c.bytes), EIptcCharsetError);
    } else {
      EXPECT_EQ(charset.Decode(c.bytes), c.text);
    }
  }
  // The table above already demands the throw for this declaration and text; this block checks the
  // wording of the message.
  try {
    TIptcCharset::FromDeclaration("\x1B-Z").Decode("x");
  } catch (const EIptcCharsetError& e) {
    EXPECT_STREQ(e.what(), "Zeichensatz \"ESC - Z\" (1:90) wird nicht unterstützt");
  }
  // A byte that names no character in the declared set is no text.
  EXPECT_THROW(TIptcCharset::FromDeclaration("\x1B-F").Decode("\xD2"), EIptcCharsetError);
}

// The conversion before a UTF-8 declaration touches the texts of records 1
// and 2 only: numbers, binary data, 1:90 and unknown datasets stay.
TEST(IptcCharset, ConversionLeavesBinaryDatasets) {
  zelk::TIPTCData data;
  data.Sections(1).Append(90).SetRawString("\x1B-L");
  data.Sections(1).Append(5).SetRawString("\xBC\xDE\xE1\xDA\xD2\xD0");
  auto& app = data.Sections(2);
  app.Append(0).SetRawString(std::string("\x00\x04", 2));
  app.Append(120).SetRawString("\xBC\xDE\xE1\xDA\xD2\xD0");
  app.Append(125).SetRawString("\xFF\xD8\xE0");
  // The bytes 00 C8 are the number 200. Read as Cyrillic text, C8 would become D0 A8 and the value
  // would grow to three bytes.
  app.Append(200).SetRawString(std::string("\x00\xC8", 2));
  app.Append(202).SetRawString("\xFF\xD8\xFF\xE0\xC4");
  app.Append(240).SetRawString("\xE4");  // unknown: nothing says it is text
  data.Sections(3).Append(10).SetRawString("\xE4");
  // Only the texts change: 1:90 still names the Cyrillic set afterwards, so the caller has to
  // declare UTF-8 itself, or the new bytes would be decoded a second time.
  ConvertTextsToUtf8(data, TIptcCharset::Of(data));
  const std::string moscow = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0";
  EXPECT_EQ(data.Sections(1).Items(0).GetRawString(), "\x1B-L");
  EXPECT_EQ(data.Sections(1).Items(1).GetRawString(), moscow);
  EXPECT_EQ(app.Items(1).GetRawString(), moscow);
  EXPECT_EQ(app.Items(2).GetRawString(), "\xFF\xD8\xE0");
  EXPECT_EQ(app.Items(3).GetRawString(), std::string("\x00\xC8", 2));
  EXPECT_EQ(app.Items(4).GetRawString(), "\xFF\xD8\xFF\xE0\xC4");
  EXPECT_EQ(app.Items(5).GetRawString(), "\xE4");
  EXPECT_EQ(data.Sections(3).Items(0).GetRawString(), "\xE4");

  // A text that cannot be read leaves every text as it was.
  zelk::TIPTCData greek;
  greek.Sections(1).Append(90).SetRawString("\x1B-F");
  greek.Sections(2).Append(105).SetRawString("\xC1");
  // D2 is unassigned in the Greek set, while C1 in 2:105 before it is readable. Converting and
  // storing item by item would already have changed 2:105 when this one throws.
  greek.Sections(2).Append(120).SetRawString("\xD2");
  EXPECT_THROW(ConvertTextsToUtf8(greek, TIptcCharset::Of(greek)), EIptcCharsetError);
  EXPECT_EQ(greek.Sections(2).Items(0).GetRawString(), "\xC1");
}
