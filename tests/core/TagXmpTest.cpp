// What a tagging run writes is what every reader shows: on copies of every
// corpus picture and on pictures made for the cases (XMP without IIM, IIM
// without XMP, the two in step, out of step, a stale digest, attribute-form
// XMP with its own prefixes, a UTF-16 packet, a second packet, Exif texts
// present and absent), one run with every field, then exiftool (plain and
// under MWG rules), exempi (Adobe's toolkit, which reconciles IIM and Exif
// into XMP itself) and exiv2 read the new values; no reader warns of
// anything new, no byte outside the rewritten segments and no XMP property
// outside the mapping changes; undo gives back every file byte for byte; and
// sidecars of the pictures carry the same values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/FieldMapping.h"
#include "core/Journal.h"
#include "core/PictureMetadata.h"
#include "core/PictureRead.h"
#include "core/Preview.h"
#include "core/Sidecar.h"
#include "core/TagRun.h"
#include "exif/base/Md5.h"
#include "exif/iptc/IPTC.h"
#include "exif/xmp/XMPUtils.h"
#include "tests/core/TagTestData.h"
#include "tests/exif/ReferenceReaders.h"
#include "tests/exif/TestFiles.h"

using namespace kelvane;
using namespace kelvane_test;

namespace {

const fs::path kCorpus = KELVANE_CORPUS_DIR;

// Pictures the engine refuses by design (see TagCorpusTest): not written.
const std::set<std::string> kRefused = {"exiv2-bug1247.jpg", "issue_1912_poc.jpg", "issue_1847_poc.jpg",
                                        "exiv2-bug444.jpg"};

std::string Be16(std::size_t v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string Segment(unsigned char marker, const std::string& data) {
  return std::string("\xFF") + static_cast<char>(marker) + Be16(data.size() + 2) + data;
}
std::string XmpSegment(const std::string& packet) { return Segment(0xE1, std::string(zelk::XMPSignature) + packet); }
// MinimalJpeg with segments after its APP0.
std::string JpegWith(const std::string& segments) {
  const std::string jpeg = MinimalJpeg();
  return jpeg.substr(0, 20) + segments + jpeg.substr(20);
}
std::string Read(const fs::path& path) {
  const FileBytes bytes = ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}
void Write(const fs::path& path, const std::string& bytes) { WriteFileBytes(path, FileBytes(bytes.begin(), bytes.end())); }

std::string Wrapped(const std::string& rdf) {
  return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" +
         rdf + "</rdf:RDF></x:xmpmeta>\n" + std::string(300, ' ') + "\n<?xpacket end='w'?>";
}

// A packet in element form, with properties outside the mapping.
const std::string kElementPacket = Wrapped(
    "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
    "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' xmlns:my='http://example.com/my/1.0/'>"
    "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>A witty caption</rdf:li>"
    "<rdf:li xml:lang='en'>A witty caption</rdf:li><rdf:li xml:lang='fr'>Une l\xC3\xA9gende</rdf:li></rdf:Alt>"
    "</dc:description><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Kept title</rdf:li></rdf:Alt></dc:title>"
    "<photoshop:City>Kingston</photoshop:City><my:Note>kept note</my:Note>"
    "</rdf:Description>");
// Attribute form, with prefixes of its own for known namespaces.
const std::string kAttributePacket = Wrapped(
    "<rdf:Description rdf:about='' xmlns:ps='http://ns.adobe.com/photoshop/1.0/' "
    "xmlns:xap='http://ns.adobe.com/xap/1.0/' ps:City='Kingston' ps:Headline='Old headline' xap:Rating='3'/>");

// Text to UTF-16BE with a byte-order mark (the packet is ASCII).
std::string Utf16(const std::string& ascii) {
  std::string out = "\xFE\xFF";
  for (const char c : ascii) {
    out += '\0';
    out += c;
  }
  return out;
}

// The fields of the run, and what readers must show of them.
TFieldSet AllFields() {
  TFieldSet f;
  f.Bylines = {{"Jürgen Öztürk", "Fotograf"}, {"Zoë Åberg", "Redakteurin"}};
  f.CopyrightNotice = "© 2024 Agentur Süd";
  f.City = "Köln";
  f.CountryName = "Deutschland";
  f.ProvinceOrState = "Nordrhein-Westfalen";
  f.SubLocation = "Altstadt";
  f.DateCreated = zelk::EncodeDate(2024, 5, 17);
  f.Source = "Agentur Süd";
  f.Credit = "Foto: Jürgen Öztürk";
  f.Keywords = {"Dom", "Rhein", "Brücke"};
  f.Contacts = {"Bildredaktion"};
  f.Headline = "Nebel über dem Rhein";
  f.CaptionOrAbstract = "Nebel über dem Rhein am frühen Morgen";
  return f;
}

// A member of an exiftool object as a list of texts.
std::vector<std::string> Texts(const std::map<std::string, TJson>& object, const std::string& key) {
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->second.Kind == TJson::jkArray) {
    std::vector<std::string> out;
    for (const TJson& item : it->second.Items) out.push_back(item.Text);
    return out;
  }
  return {it->second.Text};
}

class TQuietHost : public ITagRunHost {
public:
  bool MayStart(int) override { return true; }
  void Waiting() override {}
  bool MayOverwrite(const std::string&, const std::string&) override { return true; }
  void ImageDone(const TImageResult& result) override {
    if (result.Outcome == TImageOutcome::ioFailed) Failed.insert(fs::path(result.Path).filename().string());
  }
  std::set<std::string> Failed;
};

// The bytes of a JPEG less its Photoshop APP13 segments and its Exif and
// XMP APP1 segments (those of extended XMP too, which a run writes anew when
// the extension held a property of the mapping): what the run leaves as it was.
std::string OutsideRewritten(const std::string& jpeg) {
  zelk::TUserMemoryStream stream(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
  std::string out;
  std::size_t from = 0;
  for (const auto& segment : zelk::ParseJPEGHeader(stream, {zelk::jmAPP1, zelk::jmAPP13})) {
    const std::span<const std::byte> data = segment->GetData().Bytes();
    const std::string_view head(reinterpret_cast<const char*>(data.data()), std::min<std::size_t>(data.size(), 29));
    const bool rewritten = segment->GetMarker() == zelk::jmAPP13 ? segment->IsAdobeApp13()
                                                                  : head.starts_with(std::string_view("Exif\0\0", 6)) ||
                                                                        head == zelk::XMPSignature ||
                                                                        head == zelk::XMPExtensionSignature.substr(0, 29);
    if (!rewritten) continue;
    const auto at = static_cast<std::size_t>(segment->GetOffset());
    out.append(jpeg, from, at - from);
    from = at + segment->GetTotalSize();
  }
  out.append(jpeg, from);
  return out;
}

// exiftool's warnings of each file (-validate), by file name.
std::map<std::string, std::set<std::string>> Warnings(const std::vector<std::string>& files) {
  std::map<std::string, std::set<std::string>> out;
  for (const auto& [file, members] : ExiftoolByFile("-a -G4 -validate -warning", files)) {
    std::set<std::string>& warnings = out[fs::path(file).filename().string()];
    for (const auto& [key, value] : members)
      if (key.ends_with(":Warning")) warnings.insert(value.Text);
  }
  return out;
}

// The XMP properties exiftool reads, leaving out those of the mapping:
// "group:tag=value" per file.
std::map<std::string, std::set<std::string>> UnmappedXmp(const std::vector<std::string>& files) {
  static const std::set<std::string> mapped = {
      "XMP-dc:Creator",    "XMP-photoshop:AuthorsPosition", "XMP-dc:Rights",          "XMP-photoshop:City",
      "XMP-photoshop:Country", "XMP-photoshop:State",       "XMP-iptcCore:Location",  "XMP-photoshop:DateCreated",
      "XMP-photoshop:Source",  "XMP-photoshop:Credit",      "XMP-dc:Subject",         "XMP-photoshop:Headline",
      "XMP-dc:Description",
      // Aliases of dc properties (Adobe's toolkit reads pdf:Author as
      // dc:creator): an extension's alias goes with the property.
      "XMP-pdf:Author", "XMP-pdf:Subject", "XMP-xmp:Author", "XMP-xmp:Description", "XMP-xmp:Keywords",
      "XMP-photoshop:Author", "XMP-photoshop:Caption", "XMP-photoshop:Copyright", "XMP-photoshop:Keywords",
      "XMP-xmpRights:Copyright"};
  std::map<std::string, std::set<std::string>> out;
  for (const auto& [file, members] : ExiftoolByFile("-a -G1 -XMP:all", files)) {
    std::set<std::string>& tags = out[fs::path(file).filename().string()];
    for (const auto& [key, value] : members) {
      // Languages of a mapped alternative (XMP-dc:Description-fr) count as it.
      const std::string base = key.substr(0, key.find('-', key.find(':')));
      if (mapped.count(base) || key.starts_with("XMP-x:")) continue;
      // Whitespace between the fields of a structure is no value.
      std::string text = value.Text;
      for (const TJson& item : value.Items) text += "|" + item.Text;
      if (text.find_first_not_of(" \t\r\n") == std::string::npos) text.clear();
      // The extension's GUID is its digest: a rewritten extension has a new one.
      if (key == "XMP-xmpNote:HasExtendedXMP") text = "(present)";
      tags.insert(key + "=" + text);
    }
  }
  return out;
}

class TagXmpTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kCorpus) || !ExiftoolAvailable()) GTEST_SKIP() << "corpus or exiftool missing";
    const fs::path cameras = kCorpus.parent_path() / "cameras";
    fs::create_directories(FDir / "pictures");
    fs::create_directories(FDir / "journal");
    for (const fs::path& folder : {kCorpus, cameras}) {
      if (!fs::exists(folder)) continue;
      for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".jpg") fs::copy_file(entry.path(), Picture(entry.path().filename().string()));
    }
    MakeFixtures();
    for (const auto& entry : fs::directory_iterator(FDir / "pictures")) FFiles.push_back(entry.path().string());
    std::sort(FFiles.begin(), FFiles.end());
    for (const std::string& file : FFiles) FOld[file] = Read(file);
  }

  fs::path Picture(const std::string& name) const { return FDir / "pictures" / name; }
  // The journals' folder, named as the journal wants it: with its separator.
  std::string Journals() const { return (FDir / "journal").string() + "/"; }

  // The pictures of the cases; those made by exiftool in one process.
  void MakeFixtures() {
    Write(Picture("xmp-only.jpg"), JpegWith(XmpSegment(kElementPacket)));
    Write(Picture("attribute-form.jpg"), JpegWith(XmpSegment(kAttributePacket)));
    Write(Picture("utf16-packet.jpg"), JpegWith(XmpSegment(Utf16(kElementPacket))));
    Write(Picture("two-packets.jpg"), JpegWith(XmpSegment(kElementPacket) + XmpSegment(kAttributePacket)));
    const std::vector<std::pair<std::string, std::string>> made = {
        {"iim-only.jpg", "-IPTC:City=Bonn -IPTC:Caption-Abstract=Alt"},
        {"in-step.jpg", "-IPTC:City=Bonn -XMP-photoshop:City=Bonn -IPTC:Headline=Alt -XMP-photoshop:Headline=Alt "
                        "-Photoshop:IPTCDigest=new"},
        {"out-of-step.jpg", "-IPTC:City=Bonn -XMP-photoshop:City=Bonn -XMP-photoshop:Headline=Stale "
                            "-Photoshop:IPTCDigest=new"},
        {"stale-digest.jpg", "-IPTC:City=Bonn -XMP-photoshop:City=Bonn "
                             "-Photoshop:IPTCDigest=0123456789abcdef0123456789abcdef"},
        {"exif-present.jpg", "-EXIF:Artist=Old -EXIF:Copyright=Old -EXIF:ImageDescription=Old -EXIF:Make=Kelvane"},
        {"exif-absent.jpg", "-EXIF:Make=Kelvane -EXIF:Model=Test"},
    };
    std::string args;
    for (const auto& [name, options] : made) {
      Write(Picture(name), MinimalJpeg());
      args += options + " -overwrite_original '" + Picture(name).string() + "' -execute ";
    }
    CommandOutput("exiftool -q " + args, {});
    // Out of step: the IIM changed after the digest was set.
    CommandOutput("exiftool -q -overwrite_original -IPTC:City=Berlin", {Picture("out-of-step.jpg").string()});
  }

  TTempDir FDir;
  std::vector<std::string> FFiles;
  std::map<std::string, std::string> FOld;
};

TEST_F(TagXmpTest, EveryReaderShowsTheNewValues) {
  const auto warningsBefore = Warnings(FFiles);
  const auto unmappedBefore = UnmappedXmp(FFiles);

  TQuietHost host;
  {
    const std::unique_ptr<TRunJournal> journal = TRunJournal::Create(Journals(), std::nullopt);
    TTagRunOptions options;
    options.Journal = journal.get();
    std::vector<TTagRunEntry> entries;
    for (const std::string& file : FFiles) entries.push_back({static_cast<int>(entries.size()), file});
    TTagRun(AllFields(), options).Run(entries, host);
  }
  EXPECT_EQ(host.Failed, kRefused);
  std::vector<std::string> written;
  for (const std::string& file : FFiles)
    if (!kRefused.count(fs::path(file).filename().string())) written.push_back(file);

  // MWG readers: the reconciled values, from whichever place they take them.
  const auto mwg = ExiftoolByFile(
      "-use MWG -MWG:Description -MWG:Creator -MWG:Copyright -MWG:Keywords -MWG:City -MWG:Country -MWG:State "
      "-MWG:Location",
      written);
  // Plain readers: the IIM datasets and the XMP properties one by one.
  const auto plain = ExiftoolByFile("-a -G1 -IPTC:all -XMP-dc:all -XMP-photoshop:all -XMP-iptcCore:all", written);
  for (const std::string& file : written) {
    SCOPED_TRACE(file);
    const auto& m = mwg.at(file);
    EXPECT_EQ(Texts(m, "Description"), std::vector<std::string>{"Nebel über dem Rhein am frühen Morgen"});
    EXPECT_EQ(Texts(m, "Creator"), (std::vector<std::string>{"Jürgen Öztürk", "Zoë Åberg"}));
    EXPECT_EQ(Texts(m, "Copyright"), std::vector<std::string>{"© 2024 Agentur Süd"});
    EXPECT_EQ(Texts(m, "Keywords"), (std::vector<std::string>{"Dom", "Rhein", "Brücke"}));
    EXPECT_EQ(Texts(m, "City"), std::vector<std::string>{"Köln"});
    EXPECT_EQ(Texts(m, "Country"), std::vector<std::string>{"Deutschland"});
    EXPECT_EQ(Texts(m, "State"), std::vector<std::string>{"Nordrhein-Westfalen"});
    EXPECT_EQ(Texts(m, "Location"), std::vector<std::string>{"Altstadt"});
    const auto& p = plain.at(file);
    EXPECT_EQ(Texts(p, "IPTC:City"), std::vector<std::string>{"Köln"});
    EXPECT_EQ(Texts(p, "IPTC:Headline"), std::vector<std::string>{"Nebel über dem Rhein"});
    if (p.count("XMP-dc:Description") == 0) continue;  // a picture without XMP gets none
    EXPECT_EQ(Texts(p, "XMP-dc:Description"), std::vector<std::string>{"Nebel über dem Rhein am frühen Morgen"});
    EXPECT_EQ(Texts(p, "XMP-dc:Creator"), (std::vector<std::string>{"Jürgen Öztürk", "Zoë Åberg"}));
    EXPECT_EQ(Texts(p, "XMP-dc:Rights"), std::vector<std::string>{"© 2024 Agentur Süd"});
    EXPECT_EQ(Texts(p, "XMP-dc:Subject"), (std::vector<std::string>{"Dom", "Rhein", "Brücke"}));
    EXPECT_EQ(Texts(p, "XMP-photoshop:City"), std::vector<std::string>{"Köln"});
    EXPECT_EQ(Texts(p, "XMP-photoshop:Headline"), std::vector<std::string>{"Nebel über dem Rhein"});
    EXPECT_EQ(Texts(p, "XMP-photoshop:Credit"), std::vector<std::string>{"Foto: Jürgen Öztürk"});
    EXPECT_EQ(Texts(p, "XMP-photoshop:Source"), std::vector<std::string>{"Agentur Süd"});
    EXPECT_EQ(Texts(p, "XMP-photoshop:AuthorsPosition"), std::vector<std::string>{"Fotograf, Redakteurin"});
    EXPECT_EQ(Texts(p, "XMP-iptcCore:Location"), std::vector<std::string>{"Altstadt"});
    EXPECT_EQ(Texts(p, "XMP-photoshop:DateCreated").at(0).substr(0, 10), "2024:05:17");
  }
  // The Exif texts where the picture had them; none made where it had not.
  const auto exif = ExiftoolByFile("-EXIF:Artist -EXIF:Copyright -EXIF:ImageDescription",
                                   {Picture("exif-present.jpg").string(), Picture("exif-absent.jpg").string()});
  const auto& present = exif.at(Picture("exif-present.jpg").string());
  EXPECT_EQ(Texts(present, "Artist"), std::vector<std::string>{"Jürgen Öztürk; Zoë Åberg"});
  EXPECT_EQ(Texts(present, "Copyright"), std::vector<std::string>{"© 2024 Agentur Süd"});
  EXPECT_EQ(Texts(present, "ImageDescription"), std::vector<std::string>{"Nebel über dem Rhein am frühen Morgen"});
  EXPECT_TRUE(exif.at(Picture("exif-absent.jpg").string()).empty());

  // No warning the picture did not have; never a digest out of step.
  const auto warningsAfter = Warnings(written);
  for (const std::string& file : written) {
    const std::string name = fs::path(file).filename().string();
    SCOPED_TRACE(name);
    for (const std::string& warning : warningsAfter.count(name) ? warningsAfter.at(name) : std::set<std::string>{}) {
      EXPECT_EQ(warning.find("IPTCDigest"), std::string::npos);
      EXPECT_TRUE(warningsBefore.count(name) && warningsBefore.at(name).count(warning)) << warning;
    }
  }

  // Every XMP property outside the mapping reads as before.
  const auto unmappedAfter = UnmappedXmp(written);
  for (const std::string& file : written) {
    const std::string name = fs::path(file).filename().string();
    EXPECT_EQ(unmappedAfter.count(name) ? unmappedAfter.at(name) : std::set<std::string>{},
              unmappedBefore.count(name) ? unmappedBefore.at(name) : std::set<std::string>{})
        << name;
  }

  // The packet's own form: prefixes, attribute form, the extension's reference.
  const std::string attribute = Read(Picture("attribute-form.jpg"));
  EXPECT_NE(attribute.find("ps:City=\"Köln\""), std::string::npos);
  EXPECT_NE(attribute.find("ps:Headline=\"Nebel über dem Rhein\""), std::string::npos);
  EXPECT_EQ(attribute.find("photoshop:City"), std::string::npos);
  const std::string element = Read(Picture("xmp-only.jpg"));
  EXPECT_NE(element.find("<rdf:li xml:lang=\"en\">Nebel über dem Rhein am frühen Morgen</rdf:li>"), std::string::npos);
  EXPECT_NE(element.find("Une l\xC3\xA9gende"), std::string::npos);
  if (FOld.count(Picture("ExtendedXMP.jpg").string())) {
    EXPECT_NE(Read(Picture("ExtendedXMP.jpg")).find("HasExtendedXMP"), std::string::npos);
  }

  // Every byte outside the rewritten segments as it was.
  for (const std::string& file : written)
    EXPECT_TRUE(OutsideRewritten(Read(file)) == OutsideRewritten(FOld.at(file))) << file;

  // Adobe's toolkit, which reconciles IIM and Exif into XMP as it reads
  // (exempi needs absolute names; one process for all pictures).
  if (ToolAvailable("exempi")) {
    std::vector<std::string> withXmp;
    for (const std::string& file : written) withXmp.push_back(fs::absolute(file).string());
    const std::string dump = CommandOutput("exempi -x", withXmp);
    std::map<std::string, std::string> packets;
    std::string current;
    std::size_t at = 0;
    while (at < dump.size()) {
      const std::size_t end = dump.find('\n', at);
      const std::string line = dump.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? dump.size() : end + 1;
      if (line.starts_with("dump_xmp for file ")) current = line.substr(18);
      else packets[current] += line + "\n";
    }
    for (const std::string& file : withXmp) {
      SCOPED_TRACE(file);
      const std::string& packet = packets[file];
      EXPECT_NE(packet.find("<photoshop:City>Köln</photoshop:City>"), std::string::npos);
      EXPECT_NE(packet.find(">Nebel über dem Rhein am frühen Morgen</rdf:li>"), std::string::npos);
      EXPECT_NE(packet.find("<rdf:li>Zoë Åberg</rdf:li>"), std::string::npos);
      EXPECT_NE(packet.find(">© 2024 Agentur Süd</rdf:li>"), std::string::npos);
      EXPECT_NE(packet.find("<rdf:li>Brücke</rdf:li>"), std::string::npos);
    }
  }

  // exiv2 parses every packet it parsed before (its properties listed, no
  // error); one packet of the corpus it refuses already as it comes.
  if (ToolAvailable("exiv2")) {
    // Its errors on the output too.
    const std::string kExiv2 = "sh -c 'exiv2 -px \"$1\" 2>&1' sh";
    const fs::path before = FDir / "before.jpg";
    for (const std::string& file : written) {
      if (Read(file).find("http://ns.adobe.com/xap/1.0/") == std::string::npos) continue;
      Write(before, FOld.at(file));
      if (CommandOutput(kExiv2, {before.string()}).find("rror") != std::string::npos) continue;
      const std::string result = CommandOutput(kExiv2, {file});
      EXPECT_NE(result.find("Xmp.photoshop.City                           XmpText     5  Köln"), std::string::npos)
          << file << "\n" << result;
      EXPECT_EQ(result.find("rror"), std::string::npos) << file << "\n" << result;
    }
    fs::remove(before);
  }

  // Sidecars carry the same values as MWG readers take from the pictures.
  std::vector<std::string> sidecars;
  for (const std::string& file : written) {
    const fs::path sidecar = FDir / "pictures" / (fs::path(file).stem().string() + ".xmp");
    Write(sidecar, SidecarContent(file));
    sidecars.push_back(sidecar.string());
  }
  const auto fromSidecars = ExiftoolByFile(
      "-XMP-dc:Description -XMP-dc:Creator -XMP-dc:Rights -XMP-dc:Subject -XMP-photoshop:City "
      "-XMP-photoshop:Credit -XMP-photoshop:DateCreated",
      sidecars);
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(sidecars[i]);
    const auto& s = fromSidecars.at(sidecars[i]);
    const auto& m = mwg.at(written[i]);
    EXPECT_EQ(Texts(s, "Description"), Texts(m, "Description"));
    EXPECT_EQ(Texts(s, "Creator"), Texts(m, "Creator"));
    EXPECT_EQ(Texts(s, "Rights"), Texts(m, "Copyright"));
    EXPECT_EQ(Texts(s, "Subject"), Texts(m, "Keywords"));
    EXPECT_EQ(Texts(s, "City"), Texts(m, "City"));
    EXPECT_EQ(Texts(s, "Credit"), std::vector<std::string>{"Foto: Jürgen Öztürk"});
    EXPECT_EQ(Texts(s, "DateCreated").at(0).substr(0, 10), "2024:05:17");
    fs::remove(sidecars[i]);
  }

  // Undo: every file byte for byte as before.
  const TUndoReport undo = UndoRun(Journals());
  EXPECT_TRUE(undo.Complete());
  for (const std::string& file : FFiles) EXPECT_TRUE(Read(file) == FOld.at(file)) << file;
}

}  // namespace
