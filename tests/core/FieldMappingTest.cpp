// The one table between the field set and XMP, Exif and the IPTC digest:
// reading a packet in each of its forms without changing it, writing into it
// keeping its form, the MWG reading of IIM and XMP by the digest, and the
// per-image plan a run writes in one rewrite (digest, packet, Exif texts,
// its limits and its preview).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FieldMapping.h"
#include "core/PictureMetadata.h"
#include "core/PictureRead.h"
#include "core/Preview.h"
#include "core/TagRun.h"
#include "exif/base/Md5.h"
#include "exif/iptc/IPTC.h"
#include "exif/tiff/Exif.h"
#include "exif/xmp/XMPUtils.h"
#include "tests/core/TagTestData.h"
#include "tests/exif/TestFiles.h"

using namespace kelvane;
using namespace kelvane_test;

namespace {

using TValues = std::vector<std::string>;

std::string Be16(std::size_t v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string Be32(std::size_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
std::string Segment(unsigned char marker, const std::string& data) {
  return std::string("\xFF") + static_cast<char>(marker) + Be16(data.size() + 2) + data;
}
std::string Dataset(int record, int id, const std::string& value) {
  return std::string("\x1C") + static_cast<char>(record) + static_cast<char>(id) + Be16(value.size()) + value;
}
std::string Block(std::uint16_t id, const std::string& data) {
  std::string out = "8BIM" + Be16(id) + std::string(2, '\0') + Be32(data.size()) + data;
  if (data.size() % 2) out += '\0';
  return out;
}
std::string App13(const std::string& blocks) { return Segment(0xED, std::string("Photoshop 3.0\0", 14) + blocks); }
std::string XmpApp1(const std::string& packet) { return Segment(0xE1, std::string(zelk::XMPSignature) + packet); }
std::string JpegWith(const std::string& segments) {
  const std::string jpeg = MinimalJpeg();
  return jpeg.substr(0, 20) + segments + jpeg.substr(20);
}
std::string Digest(const std::string& iim) {
  const auto md5 = zelk::Md5(std::as_bytes(std::span(iim)));
  return std::string(reinterpret_cast<const char*>(md5.data()), md5.size());
}
std::string Packet(const std::string& description) {
  return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" +
         description + "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}
std::unique_ptr<zelk::TXMPPacket> Parse(const std::string& text) {
  auto packet = std::make_unique<zelk::TXMPPacket>();
  zelk::TUserMemoryStream stream(text.data(), static_cast<std::int64_t>(text.size()));
  packet->LoadFromStream(stream);
  return packet;
}

const TFieldMapping& Row(zelk::TIPTCTagID id) { return FieldMappingOf(id); }

TEST(FieldMapping, ReadsEveryFormWithoutChangingThePacket) {
  const std::string text = Packet(
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
      "xmlns:ps='http://ns.adobe.com/photoshop/1.0/' ps:City='Kingston' ps:AuthorsPosition='Fotograf, Redakteurin'>"
      "<dc:description><rdf:Alt><rdf:li xml:lang='de'>Nur deutsch</rdf:li></rdf:Alt></dc:description>"
      "<dc:subject><rdf:Seq><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Seq></dc:subject>"
      "<dc:creator><rdf:Seq><rdf:li>Anna</rdf:li><rdf:li>Ben</rdf:li></rdf:Seq></dc:creator>"
      "<ps:Headline><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></ps:Headline>"
      "<ps:DateCreated>2024-05-17T10:00:00+02:00</ps:DateCreated>"
      "</rdf:Description>");
  const auto packet = Parse(text);
  const std::string before = packet->XMLText();
  EXPECT_EQ(XmpValues(Row(zelk::iptc2::City), *packet), TValues{"Kingston"});  // attribute form
  EXPECT_EQ(XmpValues(Row(zelk::iptc2::CaptionOrAbstract), *packet), TValues{"Nur deutsch"});  // no x-default
  EXPECT_EQ(XmpValues(Row(zelk::iptc2::Keywords), *packet), (TValues{"a", "b"}));  // a Seq for a Bag
  EXPECT_EQ(XmpValues(Row(zelk::iptc2::Headline), *packet), TValues{"one, two"});  // a scalar held as an array
  EXPECT_EQ(XmpValues(Row(zelk::iptc2::DateCreated), *packet), TValues{"2024-05-17T10:00:00+02:00"});
  // The titles split by the by-lines they belong to, else whole.
  EXPECT_EQ(XmpValues(Row(zelk::iptc2::BylineTitle), *packet, 2), (TValues{"Fotograf", "Redakteurin"}));
  EXPECT_EQ(XmpValues(Row(zelk::iptc2::BylineTitle), *packet, 3), TValues{"Fotograf, Redakteurin"});
  EXPECT_FALSE(XmpValues(Row(zelk::iptc2::Credit), *packet));
  EXPECT_FALSE(XmpValues(Row(zelk::iptc2::Contact), *packet));  // no counterpart
  EXPECT_EQ(packet->XMLText(), before);
}

TEST(FieldMapping, WritesKeepingThePacketsForm) {
  const auto packet = Parse(Packet(
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
      "xmlns:ps='http://ns.adobe.com/photoshop/1.0/' ps:City='Kingston'>"
      "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>Old</rdf:li><rdf:li xml:lang='en'>Old</rdf:li>"
      "<rdf:li xml:lang='fr'>Vieux</rdf:li></rdf:Alt></dc:description>"
      "<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li><rdf:li>c</rdf:li></rdf:Bag></dc:subject>"
      "<ps:Headline>Old</ps:Headline></rdf:Description>"));
  packet->SetUpdatePolicy(zelk::upAlwaysWrite);
  EXPECT_TRUE(WriteXmpValues(Row(zelk::iptc2::City), *packet, {"Köln"}));
  EXPECT_TRUE(WriteXmpValues(Row(zelk::iptc2::CaptionOrAbstract), *packet, {"Neu"}));
  EXPECT_TRUE(WriteXmpValues(Row(zelk::iptc2::Keywords), *packet, {"Dom"}));
  EXPECT_TRUE(WriteXmpValues(Row(zelk::iptc2::Headline), *packet, {}));
  EXPECT_TRUE(WriteXmpValues(Row(zelk::iptc2::SubLocation), *packet, {"Altstadt"}));
  EXPECT_TRUE(WriteXmpValues(Row(zelk::iptc2::BylineTitle), *packet, {"Fotograf", "Redakteurin"}));
  EXPECT_FALSE(WriteXmpValues(Row(zelk::iptc2::City), *packet, {"Köln"}));  // the same again: no change
  EXPECT_FALSE(WriteXmpValues(Row(zelk::iptc2::Credit), *packet, {}));      // nothing to remove
  const std::string text = packet->XMLText();
  EXPECT_NE(text.find("ps:City=\"Köln\""), std::string::npos) << text;
  EXPECT_NE(text.find("<rdf:li xml:lang=\"x-default\">Neu</rdf:li>"), std::string::npos) << text;
  EXPECT_NE(text.find("<rdf:li xml:lang=\"en\">Neu</rdf:li>"), std::string::npos) << text;
  EXPECT_NE(text.find("<rdf:li xml:lang=\"fr\">Vieux</rdf:li>"), std::string::npos) << text;
  EXPECT_EQ(text.find(">b<"), std::string::npos) << text;
  EXPECT_EQ(text.find("Headline"), std::string::npos) << text;
  EXPECT_NE(text.find("<Iptc4xmpCore:Location>Altstadt</Iptc4xmpCore:Location>"), std::string::npos) << text;
  EXPECT_NE(text.find("<ps:AuthorsPosition>Fotograf, Redakteurin</ps:AuthorsPosition>"), std::string::npos) << text;
  EXPECT_EQ(text.find("photoshop:"), std::string::npos) << text;  // one prefix for one namespace
}

TEST(FieldMapping, IimValuesAsXmpTakesThem) {
  zelk::TIPTCData data;
  data.Sections(2).SetStringValue(zelk::iptc2::DateCreated, "20240517");
  data.Sections(2).SetStringValue(zelk::iptc2::TimeCreated, "143000+0200");
  data.SetBylines({"Anna; Berg", "\"Ben\""});
  const TIptcCharset charset = TIptcCharset::Of(data);
  EXPECT_EQ(IimValues(Row(zelk::iptc2::DateCreated), data, charset), TValues{"2024-05-17T14:30:00+02:00"});
  data.Sections(2).SetStringValue(zelk::iptc2::TimeCreated, "");
  EXPECT_EQ(IimValues(Row(zelk::iptc2::DateCreated), data, charset), TValues{"2024-05-17"});
  // MWG's list in an Exif text: "; " between, quotes where needed.
  EXPECT_EQ(ExifText(Row(zelk::iptc2::Byline), IimValues(Row(zelk::iptc2::Byline), data, charset)),
            "\"Anna; Berg\"; \"\"\"Ben\"\"\"");
}

// The MWG reading: which of IIM and XMP each state of the digest shows.
TEST(FieldMapping, ReconcilesByTheDigest) {
  zelk::TIPTCData data;
  data.SetCity("IIM-Stadt");
  data.SetHeadline("IIM-Titel");
  data.SetCaptionOrAbstract(std::string(2000, 'x'));  // at its dataset's limit
  const auto packet = Parse(Packet(
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
      "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'>"
      "<photoshop:City>XMP-Stadt</photoshop:City><photoshop:Credit>XMP-Vermerk</photoshop:Credit>"
      "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>" +
      std::string(2000, 'x') + "yz</rdf:li></rdf:Alt></dc:description></rdf:Description>"));
  const auto shown = [&](TIptcSync sync, zelk::TIPTCTagID id) {
    for (const TReconciledValue& v : Reconcile(data, sync, packet.get()))
      if (v.Row->Dataset == id) return v.Values.empty() ? std::string("-") : v.Values.front().substr(0, 12);
    return std::string("?");
  };
  struct TCase {
    TIptcSync Sync;
    const char *City, *Headline, *Credit, *Caption;
  };
  const TCase cases[] = {
      {TIptcSync::syInStep, "XMP-Stadt", "IIM-Titel", "XMP-Vermerk", "xxxxxxxxxxxx"},
      {TIptcSync::syNoIptc, "XMP-Stadt", "-", "XMP-Vermerk", "xxxxxxxxxxxx"},
      {TIptcSync::syOutOfStep, "IIM-Stadt", "IIM-Titel", "-", "xxxxxxxxxxxx"},
      {TIptcSync::syNoDigest, "IIM-Stadt", "IIM-Titel", "XMP-Vermerk", "xxxxxxxxxxxx"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(SyncKey(c.Sync));
    EXPECT_EQ(shown(c.Sync, zelk::iptc2::City), c.City);
    EXPECT_EQ(shown(c.Sync, zelk::iptc2::Headline), c.Headline);
    EXPECT_EQ(shown(c.Sync, zelk::iptc2::Credit), c.Credit);
  }
  // A caption cut at 2000 bytes that XMP continues: the whole one.
  for (const TReconciledValue& v : Reconcile(data, TIptcSync::syOutOfStep, packet.get()))
    if (v.Row->Dataset == zelk::iptc2::CaptionOrAbstract) {
      EXPECT_EQ(v.Values.at(0).size(), 2002u);
    }
}

// The template reads what MWG readers show: XMP of a picture without IIM,
// of one in step, IIM of one out of step.
TEST(FieldMapping, TemplateReadsAsMwgReaders) {
  const std::string iim = Dataset(2, 0, std::string("\0\4", 2)) + Dataset(2, 90, "IIM-Stadt");
  const std::string xmp = XmpApp1(Packet(
      "<rdf:Description rdf:about='' xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' "
      "xmlns:dc='http://purl.org/dc/elements/1.1/' photoshop:City='XMP-Stadt'>"
      "<dc:creator><rdf:Seq><rdf:li>Anna</rdf:li></rdf:Seq></dc:creator></rdf:Description>"));
  const auto read = [](const std::string& jpeg) {
    zelk::TUserMemoryStream stream(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
    return ReadPictureFields(stream);
  };
  const TFieldSet xmpOnly = read(JpegWith(xmp));
  EXPECT_EQ(*xmpOnly.City, "XMP-Stadt");
  ASSERT_EQ(xmpOnly.Bylines->size(), 1u);
  EXPECT_EQ(xmpOnly.Bylines->at(0).first, "Anna");
  EXPECT_EQ(*read(JpegWith(xmp + App13(Block(0x0404, iim) + Block(0x0425, Digest(iim))))).City, "XMP-Stadt");
  EXPECT_EQ(*read(JpegWith(xmp + App13(Block(0x0404, iim) + Block(0x0425, std::string(16, 'x'))))).City, "IIM-Stadt");
  EXPECT_EQ(*read(JpegWith(xmp + App13(Block(0x0404, iim)))).City, "IIM-Stadt");
}

class TagPlanTest : public ::testing::Test {
protected:
  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = FDir / name;
    WriteFileBytes(path, FileBytes(bytes.begin(), bytes.end()));
    return path;
  }
  static std::string Read(const fs::path& path) {
    const FileBytes bytes = ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
  }
  TTempDir FDir;
};

// The digest resource after a run: the MD5 of the IPTC block written, in
// the same APP13 segment; IIM alone (--no-xmp) leaves digest and packet.
TEST_F(TagPlanTest, DigestFollowsTheWrittenBlock) {
  const std::string iim = Dataset(2, 0, std::string("\0\4", 2)) + Dataset(2, 90, "Bonn");
  const std::string xmp = XmpApp1(Packet(
      "<rdf:Description rdf:about='' xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'>"
      "<photoshop:City>Bonn</photoshop:City></rdf:Description>"));
  const std::string original = JpegWith(xmp + App13(Block(0x0404, iim) + Block(0x0425, Digest(iim))));
  for (const TXmpWriting mode : {TXmpWriting::xwExisting, TXmpWriting::xwNone}) {
    const fs::path path = Write("digest.jpg", original);
    TFieldSet fields;
    fields.City = "Köln";
    fields.Xmp = mode;
    TImageTagger tagger(fields);
    tagger.Load(path.string());
    tagger.Apply();
    tagger.Save(path.string());
    const std::string written = Read(path);
    zelk::TSourceFile file(path.string());
    const TPictureSegments segments = ReadPictureSegments(file);
    ASSERT_TRUE(segments.StoredDigest);
    if (mode == TXmpWriting::xwNone) {
      EXPECT_EQ(segments.Sync(), TIptcSync::syOutOfStep);
      EXPECT_NE(written.find("<photoshop:City>Bonn</photoshop:City>"), std::string::npos);
    } else {
      EXPECT_EQ(segments.Sync(), TIptcSync::syInStep);
      EXPECT_NE(written.find("<photoshop:City>Köln</photoshop:City>"), std::string::npos);
      // The packet keeps its place before the APP13 segment.
      EXPECT_LT(written.find("photoshop:City"), written.find("Photoshop 3.0"));
    }
  }
}

// A picture without XMP gets none unless asked; asked, a packet with the
// values after the leading APP0 and APP1 segments, and the digest.
TEST_F(TagPlanTest, PacketMadeOnlyWhenAsked) {
  for (const TXmpWriting mode : {TXmpWriting::xwExisting, TXmpWriting::xwAlways}) {
    const fs::path path = Write("plain.jpg", MinimalJpeg());
    TFieldSet fields;
    fields.City = "Köln";
    fields.Keywords = {"Dom", "Rhein"};
    fields.Xmp = mode;
    TImageTagger tagger(fields);
    tagger.Load(path.string());
    tagger.Apply();
    tagger.Save(path.string());
    const std::string written = Read(path);
    zelk::TSourceFile file(path.string());
    const TPictureSegments segments = ReadPictureSegments(file);
    EXPECT_EQ(segments.Xmp != nullptr, mode == TXmpWriting::xwAlways);
    EXPECT_EQ(segments.Sync(), mode == TXmpWriting::xwAlways ? TIptcSync::syInStep : TIptcSync::syNoDigest);
    if (mode == TXmpWriting::xwAlways) {
      EXPECT_LT(written.find("http://ns.adobe.com/xap/1.0/"), written.find("Photoshop 3.0"));
      file.SetPosition(0);
      EXPECT_EQ(*ReadPictureFields(file).Keywords, (TValues{"Dom", "Rhein"}));
    }
  }
}

// A packet the values would push beyond its segment fails the picture,
// with nothing written, and the preview says so.
TEST_F(TagPlanTest, PacketThatWouldOutgrowItsSegmentFails) {
  const std::string filler(64000, 'f');
  const std::string original = JpegWith(XmpApp1(Packet(
      "<rdf:Description rdf:about='' xmlns:my='http://example.com/my/'><my:Filler>" + filler +
      "</my:Filler></rdf:Description>")));
  const fs::path path = Write("full.jpg", original);
  TFieldSet fields;
  fields.CaptionOrAbstract = std::string(1900, 'c');
  TImageTagger tagger(fields);
  tagger.Load(path.string());
  EXPECT_THROW(tagger.Apply(), EXmpPacketTooLarge);
  const TRunPreview preview = PreviewRun(fields, {{0, path.string()}});
  ASSERT_EQ(preview.Images.size(), 1u);
  EXPECT_NE(preview.Images[0].Error.find("65502"), std::string::npos) << preview.Images[0].Error;
  EXPECT_FALSE(preview.Images[0].ReadError);
  EXPECT_EQ(Read(path), original);
}

// Exif texts are changed in place: a shorter one where the old one stood, a
// longer one after the block's end, an empty field takes its tag out of
// IFD0; every other tag and the link to IFD1 read as before.
TEST_F(TagPlanTest, ExifTextsChangeInPlace) {
  const auto le16 = [](std::size_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  const auto le32 = [&](std::size_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  // IFD0 at 8: ImageDescription, Make, Artist, Copyright; the texts after
  // the directory; IFD1 with one tag after them.
  const std::vector<std::pair<int, std::string>> texts = {
      {0x010E, std::string("A long old caption\0", 19)}, {0x010F, std::string("Kamera\0", 7)},
      {0x013B, std::string("Old Artist\0", 11)}, {0x8298, std::string("(c) Old\0", 8)}};
  const std::size_t dataStart = 8 + 2 + 12 * texts.size() + 4;
  std::string directory = le16(texts.size()), data;
  for (const auto& [id, text] : texts) {
    directory += le16(id) + le16(2) + le32(text.size()) + le32(dataStart + data.size());
    data += text;
  }
  const std::size_t ifd1 = dataStart + data.size();
  const std::string tiff = "II*" + std::string(1, '\0') + le32(8) + directory + le32(ifd1) + data + le16(1) +
                           le16(0x011A) + le16(3) + le32(1) + le32(72) + le32(0);
  const fs::path path = Write("exif.jpg", JpegWith(Segment(0xE1, std::string("Exif\0\0", 6) + tiff)));
  TFieldSet fields;
  fields.Bylines.emplace();
  fields.CaptionOrAbstract = "Kurz";
  fields.CopyrightNotice = "© 2024 Agentur Süd, alle Rechte";
  TImageTagger tagger(fields);
  tagger.Load(path.string());
  tagger.Apply();
  EXPECT_EQ(tagger.Plan().Note, "");
  tagger.Save(path.string());
  zelk::TExifData exif;
  exif.LoadFromJPEG(path.string());
  const zelk::TExifSection& main = exif.Sections(zelk::skMain);
  EXPECT_EQ(main.GetTextOr(0x010E), "Kurz");
  EXPECT_EQ(main.GetTextOr(0x010F), "Kamera");
  EXPECT_EQ(main.FindTag(0x013B), nullptr);
  EXPECT_EQ(main.GetTextOr(0x8298), "© 2024 Agentur Süd, alle Rechte");
  std::uint16_t resolution = 0;  // IFD1 still linked, its tag as it was
  EXPECT_TRUE(exif.Sections(zelk::skThumbnail).TryGetWord(0x011A, 0, resolution));
  EXPECT_EQ(resolution, 72);
  for (const zelk::TExifSectionId kind : zelk::kExifSectionIds) EXPECT_TRUE(exif.RawSection(kind).LoadFlags().Empty());
}

// The preview lists the XMP and Exif changes beside the IIM ones, and says
// where Exif stays as it was.
TEST_F(TagPlanTest, PreviewNamesXmpAndExifChanges) {
  const std::string xmp = XmpApp1(Packet(
      "<rdf:Description rdf:about='' xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'>"
      "<photoshop:City>Bonn</photoshop:City></rdf:Description>"));
  const fs::path path = Write("preview.jpg", JpegWith(xmp));
  TFieldSet fields;
  fields.City = "Köln";
  const TRunPreview preview = PreviewRun(fields, {{0, path.string()}});
  ASSERT_EQ(preview.Images.size(), 1u);
  std::vector<std::string> seen;
  for (const TFieldChange& c : preview.Images[0].Changes)
    seen.push_back(std::string(ChangeTargetText(c.Target)) + " " + c.Dataset + " " +
                   (c.Old.empty() ? "-" : c.Old[0]) + ">" + (c.New.empty() ? "-" : c.New[0]));
  EXPECT_NE(std::find(seen.begin(), seen.end(), "IPTC 2:90 ->Köln"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "XMP photoshop:City Bonn>Köln"), seen.end());
}

}  // namespace
