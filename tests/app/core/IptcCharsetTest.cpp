/*
 * Pins down how IPTC text becomes UTF-8: the strict validity check, the Windows-1252 conversion,
 * and the decoder that picks between keeping and converting the bytes.
 */
#include "app/core/IptcCharset.h"

#include <gtest/gtest.h>

using namespace kelvane;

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
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
  EXPECT_TRUE(IsAscii("abc 123"));
  EXPECT_FALSE(IsAscii("K\xC3\xB6ln"));
}

TEST(IptcCharset, Cp1252ToUtf8) {
  EXPECT_EQ(Cp1252ToUtf8("K\xF6ln \xDF"), "K\xC3\xB6ln \xC3\x9F");
  // Bytes 80 to 9F are where Windows-1252 departs from Latin-1: 0x80 is U+20AC, so one byte grows
  // to three.
  EXPECT_EQ(Cp1252ToUtf8("\x80\x93\x84"), "\xE2\x82\xAC\xE2\x80\x9C\xE2\x80\x9E");  // € “ „
  // Windows-1252 assigns 0x81 no character; it becomes the control U+0081 instead of being dropped
  // or replaced.
  EXPECT_EQ(Cp1252ToUtf8("\x81"), "\xC2\x81");
  EXPECT_EQ(Cp1252ToUtf8("plain"), "plain");
}

TEST(IptcCharset, DecodingFollowsTheDeclarationThenTheBytes) {
  EXPECT_EQ(DecodeIptcText("K\xC3\xB6ln", false), "K\xC3\xB6ln");  // valid UTF-8 without declaration
  EXPECT_EQ(DecodeIptcText("K\xF6ln", false), "K\xC3\xB6ln");      // Windows-1252
  // A declaration rules out the Windows-1252 fallback, so the result can itself be invalid UTF-8.
  EXPECT_EQ(DecodeIptcText("K\xF6ln", true), "K\xF6ln");            // declared UTF-8: bytes as they are
}
