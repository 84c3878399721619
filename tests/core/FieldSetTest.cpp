#include "core/FieldSet.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <iterator>

#include "core/IptcCharset.h"
#include "exif/base/Streams.h"
#include "tests/core/TagTestData.h"

using namespace kelvane;
using zelk::TIPTCData;
using kelvane_test::Describe;
using kelvane_test::MinimalJpeg;

namespace {


// The record version a write puts first into a new application record, then rest.
std::string V(const std::string& rest) { return std::string("2:0=\0\4", 6) + " " + rest; }


}  // namespace

TEST(ApplyFieldSet, WritesEveryFieldInItsDataset) {
  TFieldSet f;
  f.Bylines = {{"Anna", "Fotografin"}, {"Ben", "Redakteur"}};
  f.CopyrightNotice = "(c) Studio";
  f.City = "Bonn";
  f.CountryName = "Deutschland";
  f.ProvinceOrState = "NRW";
  f.SubLocation = "Altstadt";
  f.DateCreated = zelk::EncodeDate(2010, 1, 1) + 0.6;  // only the date part is stored
  f.Source = "Agentur";
  f.Credit = "A. Berg";
  f.Keywords = {"Berg", "See"};
  f.Contacts = {"Tel 1", "Mail 2"};
  f.Headline = "Titel";
  f.CaptionOrAbstract = "Zeile 1\r\nZeile 2";
  TIPTCData data;
  ApplyFieldSet(data, f, f.HasNonAscii());
  EXPECT_EQ(Describe(data),
            V("2:25=Berg 2:25=See 2:55=20100101 2:80=Anna 2:85=Fotografin 2:80=Ben 2:85=Redakteur 2:90=Bonn 2:92=Altstadt "
              "2:95=NRW 2:101=Deutschland 2:105=Titel 2:110=A. Berg 2:115=Agentur 2:116=(c) Studio 2:118=Tel 1 "
              "2:118=Mail 2 2:120=Zeile 1\r\nZeile 2"));
}

TEST(ApplyFieldSet, EmptyFieldsClearTheirItemsAndKeepEverythingElse) {
  TIPTCData data;
  auto& app = data.Sections(2);
  for (auto [id, value] : std::initializer_list<std::pair<int, const char*>>{
           {5, "Objekt"}, {25, "alt"}, {40, "Anweisung"}, {55, "20000101"}, {80, "X"}, {85, "Y"}, {90, "Ort"},
           {92, "Teil"}, {95, "Land"}, {101, "Staat"}, {105, "H"}, {110, "C"}, {115, "S"}, {116, "(c)"}, {118, "K"},
           {120, "Text"}})
    app.Append(static_cast<zelk::TIPTCTagID>(id)).SetRawString(value);
  data.Sections(1).Append(90).SetRawString("\x1B%G");
  ApplyFieldSet(data, TFieldSet::Cleared(), false);
  EXPECT_EQ(Describe(data), "1:90=\x1B%G " + V("2:5=Objekt 2:40=Anweisung"));
}

TEST(ApplyFieldSet, UnsetFieldsKeepWhatTheImageHolds) {
  TIPTCData data;
  data.SetCity("Bonn");
  data.SetKeywords({"alt"});
  TFieldSet f;
  f.Headline = "Neu";
  ApplyFieldSet(data, f, false);
  EXPECT_EQ(Describe(data), V("2:25=alt 2:90=Bonn 2:105=Neu"));

  // A record version the image has stays as it is, in its place.
  TIPTCData versioned;
  versioned.SetCity("Bonn");
  versioned.Sections(2).Append(0).SetRawString(std::string("\0\2", 2));
  ApplyFieldSet(versioned, f, false);
  EXPECT_EQ(Describe(versioned), "2:90=Bonn " + std::string("2:0=\0\2", 6) + " 2:105=Neu");
  // Nothing written, nothing added.
  TIPTCData empty;
  ApplyFieldSet(empty, TFieldSet::Cleared(), false);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(ApplyFieldSet, CharacterSetRules) {
  const std::string moscow = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0";
  struct Case {
    const char* what;
    const char* declaration;  // 1:90 before, nullptr for none
    std::string oldObjectName;
    const char* headline;
    std::string expected;  // empty: the image is refused and stays as it was
  } cases[] = {
      // ASCII values leave record 1 and the other texts as they are.
      {"ascii run", nullptr, "K\xF6ln", "Dom", V("2:5=K\xF6ln 2:105=Dom")},
      // Non-ASCII: declare UTF-8 and first convert the undeclared Latin-1 text.
      {"umlaut, latin-1 image", nullptr, "K\xF6ln", "Stra\xC3\x9F" "e",
       "1:90=\x1B%G " + V("2:5=K\xC3\xB6ln 2:105=Stra\xC3\x9F" "e")},
      // Valid UTF-8 that was not declared stays as it is.
      {"umlaut, utf-8 image", nullptr, "K\xC3\xB6ln", "\xC3\x9F", "1:90=\x1B%G " + V("2:5=K\xC3\xB6ln 2:105=\xC3\x9F")},
      // An image that declared UTF-8 already is not converted.
      {"umlaut, declared image", "\x1B%G", "K\xF6ln", "\xC3\x9F", "1:90=\x1B%G " + V("2:5=K\xF6ln 2:105=\xC3\x9F")},
      // Another declared set: its texts are read in it, not as Windows-1252.
      {"umlaut, cyrillic image", "\x1B-L", "\xBC\xDE\xE1\xDA\xD2\xD0", "K\xC3\xB6ln",
       "1:90=\x1B%G " + V("2:5=" + moscow + " 2:105=K\xC3\xB6ln")},
      {"ascii, cyrillic image", "\x1B-L", "\xBC\xDE\xE1\xDA\xD2\xD0", "Dom",
       "1:90=\x1B-L " + V("2:5=\xBC\xDE\xE1\xDA\xD2\xD0 2:105=Dom")},
      // A set that cannot be read is never overwritten with garbled text.
      {"umlaut, unknown set", "\x1B-Z", "\xBC", "K\xC3\xB6ln", ""},
      {"ascii, unknown set", "\x1B-Z", "\xBC", "Dom", "1:90=\x1B-Z " + V("2:5=\xBC 2:105=Dom")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TIPTCData data;
    if (c.declaration) data.Sections(1).SetStringValue(90, c.declaration);
    data.SetObjectName(c.oldObjectName);
    const std::string before = Describe(data);
    TFieldSet f;
    f.Headline = c.headline;
    if (c.expected.empty()) {
      try {
        ApplyFieldSet(data, f, f.HasNonAscii());
        ADD_FAILURE() << "not refused";
      } catch (const EIptcCharsetError& e) {
        EXPECT_STREQ(e.what(), "Zeichensatz \"ESC - Z\" (1:90) wird nicht unterstützt");
      }
      EXPECT_EQ(Describe(data), before);
    } else {
      ApplyFieldSet(data, f, f.HasNonAscii());
      EXPECT_EQ(Describe(data), c.expected);
    }
  }
}

// A non-ASCII value in an image without declaration: only texts are
// converted, never the object preview or numbers (2:200 = 200 stays 200).
TEST(ApplyFieldSet, BinaryDatasetsAreNoText) {
  TIPTCData data;
  auto& app = data.Sections(2);
  const std::string preview = "\xFF\xD8\xFF\xE0\x00\x10JFIF\xC3\xA4\xE4\xFF\xD9";
  app.Append(0).SetRawString(std::string("\0\2", 2));
  app.Append(120).SetRawString("Gr\xFC\xDF" "e");
  app.Append(125).SetRawString("\x80\xE4\xFF");
  app.Append(200).SetRawString(std::string("\x00\xC8", 2));
  app.Append(201).SetRawString(std::string("\x00\xC8", 2));
  app.Append(202).SetRawString(preview);
  TFieldSet f;
  f.City = "K\xC3\xB6ln";
  ApplyFieldSet(data, f, f.HasNonAscii());
  EXPECT_EQ(Describe(data), "1:90=\x1B%G " + std::string("2:0=\0\2", 6) + " 2:90=K\xC3\xB6ln 2:120=Gr\xC3\xBC\xC3\x9F" "e " +
                                "2:125=\x80\xE4\xFF 2:200=" + std::string("\x00\xC8", 2) + " 2:201=" +
                                std::string("\x00\xC8", 2) + " 2:202=" + preview);
  EXPECT_EQ(app.Find(201)->GetAsString(), "200");
}

TEST(ReadFieldSet, PairsBylinesAndDecodesTexts) {
  TIPTCData data;
  data.SetBylines({"Anna", "Ben"});
  data.SetBylineTitles({"Fotografin"});
  data.SetCity("G\xF6teborg");  // Latin-1, no declaration
  data.SetKeywords({"a", "b", "c"});
  data.SetDateCreated(zelk::EncodeDate(2011, 5, 4));
  TFieldSet f = ReadFieldSet(data);
  ASSERT_TRUE(f.Bylines);
  EXPECT_EQ(*f.Bylines, (std::vector<std::pair<std::string, std::string>>{{"Anna", "Fotografin"}, {"Ben", ""}}));
  EXPECT_EQ(f.City, "G\xC3\xB6teborg");
  EXPECT_EQ(f.Keywords, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(f.DateCreated, zelk::EncodeDate(2011, 5, 4));
  EXPECT_EQ(f.Headline, "");

  TIPTCData empty;
  f = ReadFieldSet(empty);
  EXPECT_TRUE(f.Bylines && f.Bylines->empty());
  EXPECT_EQ(f.DateCreated, 0);
}

TEST(YearPlaceholder, OnlyTheCapitalFormCounts) {
  TFieldSet f;
  EXPECT_FALSE(UsesYearPlaceholder(f));
  f.CopyrightNotice = "(c) %y Studio";
  EXPECT_FALSE(UsesYearPlaceholder(f));
  f.CopyrightNotice = "(c) %Y Studio";
  EXPECT_TRUE(UsesYearPlaceholder(f));
}

