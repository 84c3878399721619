// The field set as a photographer's stationery pad: placeholders filled per
// picture, keywords added to those a picture shows, the further IPTC Core
// fields through IIM and XMP, fields left unset, and the set as an XMP file
// that exiftool reads and that exiftool's presets give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ExifDate.h"
#include "core/FieldMapping.h"
#include "core/FieldSetFile.h"
#include "core/PictureMetadata.h"
#include "core/PictureRead.h"
#include "core/TagRun.h"
#include "exif/base/DateTime.h"
#include "exif/iptc/IPTC.h"
#include "exif/xmp/XMPUtils.h"
#include "tests/core/TagTestData.h"
#include "tests/exif/ReferenceReaders.h"
#include "tests/exif/TestFiles.h"

using namespace kelvane;
using namespace kelvane_test;

namespace {

using TValues = std::vector<std::string>;

std::string Be16(std::size_t v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string Segment(unsigned char marker, const std::string& data) {
  return std::string("\xFF") + static_cast<char>(marker) + Be16(data.size() + 2) + data;
}
std::string XmpApp1(const std::string& description) {
  return Segment(0xE1, std::string(zelk::XMPSignature) +
                           "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" +
                           description + "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>");
}
std::string JpegWith(const std::string& segments) {
  const std::string jpeg = MinimalJpeg();
  return jpeg.substr(0, 20) + segments + jpeg.substr(20);
}

// A field set with a value in every field, two by-lines (the second without
// title) and the add modes on.
TFieldSet EveryField() {
  TFieldSet f;
  f.Bylines = std::vector<std::pair<std::string, std::string>>{{"Anna Berg", "Fotografin"}, {"Ben Kurz", ""}};
  f.CopyrightNotice = "© 2024 Studio Nord";
  f.City = "Köln";
  f.CountryName = "Deutschland";
  f.ProvinceOrState = "NRW";
  f.SubLocation = "Altstadt";
  f.DateCreated = zelk::EncodeDate(2024, 5, 17);
  f.TimeCreated = "14:30:00+02:00";
  f.Source = "Agentur";
  f.Credit = "Foto: Anna Berg";
  f.Keywords = TValues{"Dom", "Rhein"};
  f.Contacts = TValues{"Redaktion", "+49 221 1"};
  f.Headline = "Am Dom";
  f.CaptionOrAbstract = "Erste Zeile\nZweite Zeile";
  f.ObjectName = "Dom-0517";
  f.Instructions = "Sperrfrist 18 Uhr";
  f.JobId = "A-117";
  f.CountryCode = "DEU";
  f.CaptionWriter = "abg";
  f.CreatorEmail = "anna@example.org";
  f.CreatorPhone = "+49 221 2";
  f.CreatorUrl = "https://example.org";
  f.CreatorAddress = "Domplatz 1";
  f.CreatorCity = "Köln";
  f.CreatorPostalCode = "50667";
  f.CreatorCountry = "Deutschland";
  f.UsageTerms = "Nur redaktionell";
  f.AddKeywords = true;
  f.AddContacts = true;
  f.DateFromExif = true;
  return f;
}

// Every field's values as the windows list them, with the modes: what two
// field sets must agree on to be the same; with ticks, which fields are set.
std::string Shown(const TFieldSet& f, bool ticks = true) {
  std::string out;
  for (const TFieldValues& field : FieldValues(f)) {
    out += std::string(field.Field) + "=";
    for (const std::string& value : field.Values) out += "[" + value + "]";
    out += ' ';
  }
  if (ticks)
    for (const TFieldKey& key : FieldKeys()) out += FieldApplied(f, key.Key) ? "+" : "-";
  return out + (f.AddKeywords ? " add" : " replace") + (f.AddContacts ? " add" : " replace") +
         (f.DateFromExif ? " exif" : "");
}

}  // namespace

// "%Y", "%D", "%F" and "%%" read from left to right; any other "%" stays.
TEST(Placeholders, FilledFromLeftToRight) {
  const TPlaceholderValues values{"2011", "04.05.2011", "IMG_0001"};
  const struct {
    const char* Text;
    const char* Filled;
  } cases[] = {
      {"© %Y Studio", "© 2011 Studio"},
      {"%F vom %D", "IMG_0001 vom 04.05.2011"},
      {"100%% %Y", "100% 2011"},
      {"%%Y bleibt", "%Y bleibt"},  // the per cent sign, then a plain Y
      {"%y %x %", "%y %x %"},
      {"%%%F", "%IMG_0001"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FillPlaceholders(c.Text, values), c.Filled) << c.Text;
  EXPECT_TRUE(HasPlaceholder("a %D", 'D'));
  EXPECT_FALSE(HasPlaceholder("a %%D", 'D'));
  EXPECT_TRUE(HasPlaceholder("a %%%D", 'D'));

  TFieldSet f;
  f.Keywords = TValues{"%F"};
  EXPECT_TRUE(UsesPlaceholders(f));
  EXPECT_FALSE(UsesYearPlaceholder(f));  // the file name needs no capture date
  f.Headline = "am %D";
  EXPECT_TRUE(UsesYearPlaceholder(f));
}

// Each image's texts: the day and year of its capture date, else of its own
// date created, else of the date field, else of the run's day; its file name.
TEST(Placeholders, EveryTextPerImageWithTheDateFallback) {
  const zelk::TDateTime capture = zelk::EncodeDate(2011, 5, 4), own = zelk::EncodeDate(2004, 2, 26),
                        field = zelk::EncodeDate(2001, 1, 2), today = zelk::EncodeDate(2030, 12, 24);
  const struct {
    std::optional<zelk::TDateTime> Field;
    zelk::TDateTime Capture, Own;
    const char* Headline;
    TDateSource Source;
  } cases[] = {
      {field, capture, own, "04.05.2011 2011", TDateSource::dsCapture},
      {field, 0, own, "26.02.2004 2004", TDateSource::dsImageDate},
      {field, 0, 0, "02.01.2001 2001", TDateSource::dsDateField},
      {0.0, 0, 0, "24.12.2030 2030", TDateSource::dsNone},
      {std::nullopt, 0, 0, "24.12.2030 2030", TDateSource::dsNone},
  };
  for (const auto& c : cases) {
    TFieldSet fields;
    fields.DateCreated = c.Field;
    fields.Headline = "%D %Y";
    fields.CaptionOrAbstract = "%F: 100%%";
    fields.Keywords = TValues{"%F", "fest"};
    fields.Bylines = std::vector<std::pair<std::string, std::string>>{{"%F", "%Y"}};
    TImageFields image(fields, 2030, today);
    EXPECT_TRUE(image.NeedsCaptureDate());
    const TFieldSet& got = image.For(c.Capture, c.Own, "/bilder/Hafen.2024.jpg");
    EXPECT_EQ(*got.Headline, c.Headline);
    EXPECT_EQ(image.Source(), c.Source);
    EXPECT_EQ(*got.CaptionOrAbstract, "Hafen.2024: 100%");
    EXPECT_EQ(*got.Keywords, (TValues{"Hafen.2024", "fest"}));
    EXPECT_EQ(got.Bylines->front().first, "Hafen.2024");
    EXPECT_EQ(got.DateCreated, c.Field);  // without the date option the date field's value stays
  }
  // The file name alone needs no capture date, but changes per image.
  TFieldSet named;
  named.ObjectName = "%F";
  TImageFields image(named, 2030, today);
  EXPECT_FALSE(image.NeedsCaptureDate());
  EXPECT_TRUE(image.PerImage());
  EXPECT_EQ(*image.For(0, 0, "a/b/.versteckt").ObjectName, ".versteckt");
  EXPECT_EQ(*image.For(0, 0, "x.y.jpg").ObjectName, "x.y");
}

// Add mode: the picture's items first in their order, then each new one it
// lacks, once, compared byte for byte.
TEST(AddedList, KeepsTheHeldOrderAndAddsEachMissingOnce) {
  const struct {
    TValues Held, Added, Result;
  } cases[] = {
      {{"a", "b"}, {"b", "c", "c", "a", "d"}, {"a", "b", "c", "d"}},
      {{"Köln"}, {"köln", "Köln "}, {"Köln", "köln", "Köln "}},
      {{}, {"x", "x"}, {"x"}},
      {{"b", "a", "b"}, {}, {"b", "a", "b"}},  // the picture's own duplicates are its business
  };
  for (const auto& c : cases) EXPECT_EQ(AddedList(c.Held, c.Added), c.Result);
}

TEST(TimeCreated, BetweenTheFormAndIim) {
  const struct {
    const char* Text;
    const char* Iim;
  } cases[] = {
      {"14:30:00", "143000+0000"}, {"14:30:00+02:00", "143000+0200"}, {"23:59:59-05:30", "235959-0530"},
      {"24:00:00", ""},            {"14:30", ""},                     {"14:30:00Z", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IimTimeOf(c.Text), c.Iim) << c.Text;
    EXPECT_EQ(IsTimeText(c.Text), *c.Iim != '\0') << c.Text;
  }
  EXPECT_EQ(TimeOfIim("143000+0200"), "14:30:00+02:00");
  EXPECT_EQ(TimeOfIim("143000"), "14:30:00");
  EXPECT_EQ(TimeOfIim("14x000"), "");
}

// The new IIM datasets are warned about as the old ones are.
TEST(FurtherFields, IimLimitsWarned) {
  TFieldSet f;
  f.ObjectName = std::string(65, 'o');
  f.CountryCode = "DEUX";
  f.CaptionWriter = std::string(32, 'w');  // at the limit: fine
  f.UsageTerms = std::string(5000, 'u');   // XMP alone: no IIM limit
  std::vector<std::string> texts;
  for (const TOverlongField& o : OverlongFields(f)) texts.push_back(o.Text());
  EXPECT_EQ(texts, (TValues{"Objektname (Object Name, 2:5): 65 Bytes, IPTC erlaubt 64",
                            "Ländercode (Country/Primary Location Code, 2:100): 4 Bytes, IPTC erlaubt 3"}));
}

// The set saved as XMP and read again is the same set: values, ticks (a
// ticked empty field stays a removal), add modes and the date option; a
// field unticked keeps its value in the file but is not applied.
TEST(FieldSetFile, OwnFileRoundTrips) {
  TFieldSet values = EveryField();
  values.Headline = "";  // ticked and empty: removes the headline
  std::vector<std::string> applied = AppliedKeys(values);
  applied.erase(std::find(applied.begin(), applied.end(), "City"));
  const TFieldSetFile file = ReadFieldSetXmp(FieldSetXmp(values, applied));
  ASSERT_TRUE(file.Applied);
  EXPECT_EQ(*file.Applied, applied);
  EXPECT_EQ(Shown(file.Values, false), Shown(values, false));
  TFieldSet expected = values;
  expected.City.reset();
  EXPECT_EQ(Shown(file.AppliedFields()), Shown(expected));
  // Saved again, the same text.
  EXPECT_EQ(FieldSetXmp(file.Values, *file.Applied), FieldSetXmp(values, applied));

  // Nothing ticked, nothing set: a set that changes nothing.
  const TFieldSetFile none = ReadFieldSetXmp(FieldSetXmp(TFieldSet{}));
  for (const TFieldKey& key : FieldKeys()) EXPECT_FALSE(FieldApplied(none.AppliedFields(), key.Key)) << key.Key;
}

TEST(FieldSetFile, TicksByName) {
  TFieldSet f;
  for (const TFieldKey& key : FieldKeys()) {
    EXPECT_EQ(FindFieldKey(key.Option), &key);
    SetFieldApplied(f, key.Key, true);
    EXPECT_TRUE(FieldApplied(f, key.Key)) << key.Key;
  }
  // Ticked without a value: every field removes its item.
  TFieldSet cleared = TFieldSet::Cleared();
  ForEachText(f, [](std::string& text) { EXPECT_EQ(text, ""); });
  EXPECT_EQ(f.Keywords, TValues{});
  EXPECT_EQ(f.DateCreated, 0.0);
  EXPECT_EQ(f.Bylines->size(), 0u);
  EXPECT_EQ(f.TimeCreated, "");
  for (const TFieldKey& key : FieldKeys())
    if (!FieldApplied(cleared, key.Key)) SetFieldApplied(cleared, key.Key, true);
  EXPECT_EQ(Shown(f), Shown(cleared));
  for (const TFieldKey& key : FieldKeys()) SetFieldApplied(f, key.Key, false);
  EXPECT_EQ(Shown(f), Shown(TFieldSet{}));
  ClearField(f, "Keywords");
  EXPECT_EQ(f.Keywords, TValues{});
  EXPECT_EQ(FindFieldKey("nothing"), nullptr);
}

// exiftool reads every value of a saved set; a preset exiftool makes loads,
// its fields ticked and the others left alone.
TEST(FieldSetFile, ReadsInExiftoolAndLoadsExiftoolPresets) {
  if (!ExiftoolAvailable()) GTEST_SKIP() << "exiftool is not installed";
  TTempDir dir;
  const std::string ours = (dir.Path() / "ours.xmp").string();
  SaveFieldSetFile(ours, EveryField(), AppliedKeys(EveryField()));
  const auto read = ExiftoolByFile("-a -G1 -struct -XMP:all", {ours});
  ASSERT_EQ(read.size(), 1u);
  const std::map<std::string, TJson>& tags = read.begin()->second;
  const auto text = [&tags](const std::string& key) {
    const auto at = tags.find(key);
    if (at == tags.end()) return std::string("(missing)");
    if (at->second.Kind != TJson::jkArray) return at->second.Text;
    std::string joined;
    for (const TJson& item : at->second.Items) joined += (joined.empty() ? "" : "|") + item.Text;
    return joined;
  };
  EXPECT_EQ(text("XMP-dc:Creator"), "Anna Berg|Ben Kurz");
  EXPECT_EQ(text("XMP-photoshop:AuthorsPosition"), "Fotografin");
  EXPECT_EQ(text("XMP-dc:Rights"), "© 2024 Studio Nord");
  EXPECT_EQ(text("XMP-photoshop:City"), "Köln");
  EXPECT_EQ(text("XMP-photoshop:Country"), "Deutschland");
  EXPECT_EQ(text("XMP-photoshop:State"), "NRW");
  EXPECT_EQ(text("XMP-iptcCore:Location"), "Altstadt");
  EXPECT_EQ(text("XMP-photoshop:DateCreated"), "2024:05:17 14:30:00+02:00");
  EXPECT_EQ(text("XMP-photoshop:Source"), "Agentur");
  EXPECT_EQ(text("XMP-photoshop:Credit"), "Foto: Anna Berg");
  EXPECT_EQ(text("XMP-dc:Subject"), "Dom|Rhein");
  EXPECT_EQ(text("XMP-photoshop:Headline"), "Am Dom");
  EXPECT_EQ(text("XMP-dc:Description"), "Erste Zeile\nZweite Zeile");
  EXPECT_EQ(text("XMP-dc:Title"), "Dom-0517");
  EXPECT_EQ(text("XMP-photoshop:Instructions"), "Sperrfrist 18 Uhr");
  EXPECT_EQ(text("XMP-photoshop:TransmissionReference"), "A-117");
  EXPECT_EQ(text("XMP-iptcCore:CountryCode"), "DEU");
  EXPECT_EQ(text("XMP-photoshop:CaptionWriter"), "abg");
  EXPECT_EQ(text("XMP-xmpRights:UsageTerms"), "Nur redaktionell");
  const auto contact = tags.find("XMP-iptcCore:CreatorContactInfo");
  ASSERT_NE(contact, tags.end());
  std::map<std::string, std::string> info;
  for (const auto& [key, value] : contact->second.Members) info[key] = value.Text;
  EXPECT_EQ(info, (std::map<std::string, std::string>{{"CiAdrCity", "Köln"},
                                                      {"CiAdrCtry", "Deutschland"},
                                                      {"CiAdrExtadr", "Domplatz 1"},
                                                      {"CiAdrPcode", "50667"},
                                                      {"CiEmailWork", "anna@example.org"},
                                                      {"CiTelWork", "+49 221 2"},
                                                      {"CiUrlWork", "https://example.org"}}));
  // The contacts, which IPTC Core has no property for, in Kelvane's own namespace.
  EXPECT_NE(CommandOutput("exiftool -X", {ours}).find("Redaktion"), std::string::npos);

  const std::string preset = (dir.Path() / "preset.xmp").string();
  CommandOutput("exiftool -q -o '" + preset +
                    "' -XMP-dc:Subject=Dom -XMP-dc:Subject=Rhein -XMP-photoshop:City=Köln "
                    "'-XMP-iptcCore:CreatorWorkEmail=anna@example.org' -XMP-photoshop:DateCreated=2024:05:17",
                {});
  const TFieldSetFile file = LoadFieldSetFile(preset);
  EXPECT_FALSE(file.Applied);
  const TFieldSet f = file.AppliedFields();
  EXPECT_EQ(f.Keywords, (TValues{"Dom", "Rhein"}));
  EXPECT_EQ(f.City, "Köln");
  EXPECT_EQ(f.CreatorEmail, "anna@example.org");
  EXPECT_EQ(f.DateCreated, zelk::EncodeDate(2024, 5, 17));
  EXPECT_FALSE(f.TimeCreated);  // a date without time leaves the pictures' time
  std::vector<std::string> set;
  for (const TFieldKey& key : FieldKeys())
    if (FieldApplied(f, key.Key)) set.push_back(key.Key);
  EXPECT_EQ(set, (TValues{"City", "DateCreated", "Keywords", "CreatorEmail"}));
  EXPECT_FALSE(f.AddKeywords);
}

TEST(FieldSetFile, NoPacketNoSet) {
  EXPECT_THROW(ReadFieldSetXmp("kein XMP"), zelk::EInvalidXMPPacket);
  TTempDir dir;
  EXPECT_THROW(LoadFieldSetFile((dir.Path() / "fehlt.xmp").string()), zelk::Exception);
}

class FieldSetRunTest : public ::testing::Test {
protected:
  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = FDir.Path() / name;
    WriteFileBytes(path, FileBytes(bytes.begin(), bytes.end()));
    return path;
  }
  static TFieldSet Tag(const fs::path& path, const TFieldSet& fields) {
    TImageTagger tagger(fields);
    tagger.Load(path.string());
    tagger.Apply();
    tagger.Save(path.string());
    return ReadPictureFields(path.string());
  }
  TTempDir FDir;
};

// Keywords added to those the picture shows: IIM's where it has them, the
// packet's where it holds them alone; IIM and XMP end up the same.
TEST_F(FieldSetRunTest, KeywordsAddedToThoseThePictureShows) {
  const std::string xmpOnly = XmpApp1(
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:subject><rdf:Bag>"
      "<rdf:li>Hafen</rdf:li><rdf:li>Möwe</rdf:li></rdf:Bag></dc:subject></rdf:Description>");
  TFieldSet add;
  add.Keywords = TValues{"Möwe", "Schiff", "Schiff"};
  add.AddKeywords = true;
  const fs::path packet = Write("xmp.jpg", JpegWith(xmpOnly));
  EXPECT_EQ(Tag(packet, add).Keywords, (TValues{"Hafen", "Möwe", "Schiff"}));
  zelk::TIPTCData iim;
  iim.LoadFromJPEG(packet.string());
  EXPECT_EQ(iim.GetKeywords(), (TValues{"Hafen", "Möwe", "Schiff"}));

  const fs::path plain = Write("iim.jpg", MinimalJpeg());
  {
    zelk::TIPTCData data;
    data.SetKeywords({"b", "a"});
    data.SaveToJPEG(plain.string());
  }
  add.Keywords = TValues{"a", "c"};
  EXPECT_EQ(Tag(plain, add).Keywords, (TValues{"b", "a", "c"}));
  // Run twice, nothing more is added.
  EXPECT_EQ(Tag(plain, add).Keywords, (TValues{"b", "a", "c"}));
}

// The contact details and usage terms live in XMP alone: unset, a run
// leaves them even where IIM and XMP were out of step (where XMP values of
// fields IIM holds give way), and a set value goes into the packet.
TEST_F(FieldSetRunTest, XmpOnlyFieldsKeptWhenUnset) {
  const std::string packet = XmpApp1(
      "<rdf:Description rdf:about='' xmlns:Iptc4xmpCore='http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/' "
      "xmlns:xmpRights='http://ns.adobe.com/xap/1.0/rights/' xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'>"
      "<photoshop:City>Alt</photoshop:City>"
      "<Iptc4xmpCore:CreatorContactInfo rdf:parseType='Resource'><Iptc4xmpCore:CiEmailWork>alt@example.org"
      "</Iptc4xmpCore:CiEmailWork></Iptc4xmpCore:CreatorContactInfo>"
      "<xmpRights:UsageTerms><rdf:Alt><rdf:li xml:lang='x-default'>Alte Bedingungen</rdf:li></rdf:Alt>"
      "</xmpRights:UsageTerms></rdf:Description>");
  const std::string iim = std::string("\x1C\x02\x00\x00\x02\x00\x04\x1C\x02\x5A\x00\x04", 12) + "Bonn";
  std::string block = "8BIM" + Be16(0x0404) + std::string(2, '\0') + Be16(0) + Be16(iim.size()) + iim;
  // A digest of other data: out of step.
  block += "8BIM" + Be16(0x0425) + std::string(2, '\0') + Be16(0) + Be16(16) + std::string(16, 'x');
  const fs::path path = Write("stale.jpg", JpegWith(packet + Segment(0xED, std::string("Photoshop 3.0\0", 14) + block)));

  TFieldSet headline;
  headline.Headline = "Neu";
  TFieldSet got = Tag(path, headline);
  EXPECT_EQ(got.City, "Bonn");
  EXPECT_EQ(got.CreatorEmail, "alt@example.org");
  EXPECT_EQ(got.UsageTerms, "Alte Bedingungen");

  TFieldSet terms;
  terms.UsageTerms = "Neue Bedingungen";
  terms.CreatorEmail = "";
  terms.CreatorCity = "Köln";
  got = Tag(path, terms);
  EXPECT_EQ(got.UsageTerms, "Neue Bedingungen");
  EXPECT_EQ(got.CreatorEmail, "");
  EXPECT_EQ(got.CreatorCity, "Köln");
  EXPECT_EQ(got.Headline, "Neu");
}

// Every further field goes into IIM and, where the picture has XMP, into
// its packet, and comes back through the template reading.
TEST_F(FieldSetRunTest, FurtherFieldsThroughIimAndXmp) {
  TFieldSet f = EveryField();
  f.AddKeywords = f.AddContacts = f.DateFromExif = false;
  f.Xmp = TXmpWriting::xwAlways;
  const fs::path path = Write("all.jpg", MinimalJpeg());
  const TFieldSet got = Tag(path, f);
  TFieldSet expected = f;
  expected.Xmp = TXmpWriting::xwExisting;
  EXPECT_EQ(Shown(got), Shown(expected));
  zelk::TIPTCData iim;
  iim.LoadFromJPEG(path.string());
  EXPECT_EQ(iim.GetObjectName(), "Dom-0517");
  EXPECT_EQ(iim.GetSpecialInstructions(), "Sperrfrist 18 Uhr");
  EXPECT_EQ(iim.GetOriginalTransmissionRef(), "A-117");
  EXPECT_EQ(iim.GetCountryCode(), "DEU");
  EXPECT_EQ(iim.GetWritersOrEditors(), TValues{"abg"});
  EXPECT_EQ(iim.Sections(2).GetStringValue(zelk::iptc2::TimeCreated), "143000+0200");
}
