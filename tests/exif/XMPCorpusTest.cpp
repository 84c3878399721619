// XMP packets of the real files (the first APP1 XMP segment of each corpus
// image): they load, save and load again to the same content, every
// truncation either loads or is refused as not valid, and packets edited as
// the sidecar command edits them are read by exiv2 without complaint.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "exif/base/StreamHelper.h"
#include "exif/jpeg/JPEGUtils.h"
#include "exif/xmp/XMPUtils.h"
#include "tests/Corpus.h"
#include "tests/exif/ReferenceReaders.h"
#include "tests/exif/TestFiles.h"

using namespace zelk;
using namespace kelvane_test;

namespace {

const fs::path kCorpus = KELVANE_CORPUS_DIR;

struct TCorpusPacket {
  std::string Name;
  std::string Bytes;  // the segment's data: identifier, then the packet
};

// The data of the first APP1 XMP segment of each corpus file that has one.
const std::vector<TCorpusPacket>& CorpusPackets() {
  static const std::vector<TCorpusPacket> packets = [] {
    std::vector<TCorpusPacket> out;
    if (!fs::is_directory(kCorpus)) return out;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kCorpus)) {
      if (entry.path().extension() == ".jpg") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      TMemoryStream stream;
      stream.LoadFromFile(file.string());
      try {
        for (const auto& segment : ParseJPEGHeader(stream, {jmAPP1})) {
          const auto data = segment->GetData().Bytes();
          const std::string bytes(reinterpret_cast<const char*>(data.data()), data.size());
          if (!bytes.starts_with(XMPSignature)) continue;
          out.push_back({file.stem().string(), bytes});
          break;
        }
      } catch (const Exception&) {
        // A damaged file: no packet from it.
      }
    }
    return out;
  }();
  return packets;
}

bool TryLoad(TXMPPacket& packet, std::string_view bytes) {
  TUserMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return packet.TryLoadFromStream(stream);
}

std::string Saved(const TXMPPacket& packet) {
  TMemoryStream out;
  packet.SaveToStream(out);
  return {reinterpret_cast<const char*>(out.Memory()), static_cast<std::size_t>(out.GetSize())};
}

void List(TXMPProperty& property, const std::string& path, std::vector<std::string>& out) {
  const std::string here = path + "/" + property.GetName();
  out.push_back(here + " kind " + std::to_string(static_cast<int>(property.GetKind())) + " = " + property.ReadValue("(none)"));
  for (TXMPProperty& sub : property) List(sub, here, out);
}

// Every schema and property to the leaves, with kinds and values.
std::vector<std::string> Listing(TXMPPacket& packet) {
  std::vector<std::string> out;
  for (int i = 0; i < packet.GetSchemaCount(); ++i) {
    TXMPSchema& schema = packet.GetSchema(i);
    out.push_back(schema.GetURI() + " prefix " + schema.GetPreferredPrefix());
    for (TXMPProperty& property : schema) List(property, schema.GetURI(), out);
  }
  return out;
}

// Writes the packet's text as a sidecar file and returns what exiv2 -px
// says on its error output about it ("" when it reads it cleanly).
std::string Exiv2Complaints(const fs::path& sidecar, const std::string& text) {
  WriteFileBytes(sidecar, FileBytes(text.begin(), text.end()));
  std::string errors;
  if (FILE* pipe = ::popen(("exiv2 -px '" + sidecar.string() + "' 2>&1 >/dev/null").c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) errors.append(buffer, n);
    ::pclose(pipe);
  }
  return errors;
}

// What the sidecar command does to a packet: mirrored Exif values written
// under the policy (simple values, the tiff twin, dates, a keyword bag, the
// flash structure, ratings), a few removals.
void EditAsTheSidecarCommandDoes(TXMPPacket& packet, TXMPUpdatePolicy policy) {
  packet.SetUpdatePolicy(policy);
  const std::vector<std::string> keywords = {"Hafen", "Nebel"};
  const std::vector<std::string> iso = {"200"};
  packet.UpdateProperty(ksTIFF, "Make", vkSimple, "Canon");
  packet.UpdateProperty(ksTIFF, "Model", vkSimple, "Canon EOS 20D");
  packet.UpdateProperty(ksTIFF, "Orientation", 1);
  packet.UpdateProperty(ksXMPBasic, "CreatorTool", vkSimple, "Kelvane");
  packet.UpdateDateTimeProperty(ksExif, "DateTimeOriginal", EncodeDate(2024, 5, 17) + EncodeTime(9, 15, 0, 0));
  packet.UpdateDateTimeProperty(ksXMPBasic, "CreateDate", EncodeDate(2024, 5, 17) + EncodeTime(9, 15, 0, 0));
  packet.UpdateSeqProperty(ksExif, "ISOSpeedRatings", iso);
  packet.UpdateArrayProperty(ksDublinCore, "subject", vkBag, keywords);
  packet.UpdateArrayProperty(ksMicrosoftPhoto, "LastKeywordXMP", vkBag, keywords);
  packet.UpdateProperty(ksDublinCore, "description", vkAlt, "Nebel über dem Hafen");
  packet.UpdateProperty(ksXMPBasic, "Rating", 3);
  packet.UpdateProperty(ksMicrosoftPhoto, "Rating", 50);
  packet.UpdateProperty(ksExif, "GPSLatitude", vkSimple, "");
  TXMPSchema* exif;
  TXMPProperty* flash = nullptr;
  if (policy == upAlwaysWrite) packet.FindOrAddSchema(ksExif);
  if (packet.FindSchema(ksExif, exif) && (exif->FindProperty("Flash", flash) || policy == upAlwaysWrite)) {
    if (!flash) flash = &exif->AddProperty("Flash");
    flash->UpdateSubProperty("Fired", false);
    flash->UpdateSubProperty("Return", 0);
    flash->UpdateSubProperty("Mode", 2);
  }
  packet.RemoveProperties(ksExif, {"GPSLongitude", "GPSAltitude"});
}

}  // namespace

TEST(XMPCorpus, PacketsLoadSaveAndLoadAgainUnchanged) {
  const auto& packets = CorpusPackets();
  if (packets.empty()) KELVANE_SKIP_WITHOUT_CORPUS(kCorpus);
  for (const TCorpusPacket& c : packets) {
    SCOPED_TRACE(c.Name);
    TXMPPacket packet;
    ASSERT_TRUE(TryLoad(packet, c.Bytes));
    EXPECT_TRUE(packet.GetHadAPP1Signature());
    const std::vector<std::string> listing = Listing(packet);  // reading alternatives may add x-default items
    const std::string saved = Saved(packet);
    TXMPPacket again;
    ASSERT_TRUE(TryLoad(again, saved));
    EXPECT_TRUE(again.GetHadAPP1Signature());
    EXPECT_EQ(Listing(again), listing);
    EXPECT_EQ(Saved(again), saved) << "a saved packet saves again to the same bytes";
  }
}

// Every prefix of every packet either loads or is refused with the packet
// error; one that loads serialises to text that loads again.
TEST(XMPCorpus, EveryTruncationLoadsOrIsRefused) {
  const auto& packets = CorpusPackets();
  if (packets.empty()) KELVANE_SKIP_WITHOUT_CORPUS(kCorpus);
  for (const TCorpusPacket& c : packets) {
    SCOPED_TRACE(c.Name);
    // Where the wrapper's end tag ends (UTF-8 packets): no shorter cut is a
    // whole document.
    std::size_t wrapperEnd = 0;
    for (const char* tag : {"xmpmeta>", "xapmeta>"}) {
      const std::size_t at = c.Bytes.rfind(tag);
      if (at != std::string::npos) wrapperEnd = std::max(wrapperEnd, at + std::string_view(tag).size());
    }
    for (std::size_t length = 0; length < c.Bytes.size(); ++length) {
      const std::string_view cut(c.Bytes.data(), length);
      TXMPPacket packet;
      TUserMemoryStream stream(cut.data(), static_cast<std::int64_t>(cut.size()));
      try {
        packet.LoadFromStream(stream);
      } catch (const EInvalidXMPPacket& e) {
        ASSERT_STREQ(e.what(), "XMP packet is not valid") << length;
        ASSERT_FALSE(packet.HasDocument()) << length;
        continue;
      }
      ASSERT_GE(length, wrapperEnd) << "a cut inside the document loaded";
      TXMPPacket again;
      ASSERT_TRUE(TryLoad(again, packet.XMLText())) << length;
    }
  }
}

TEST(XMPCorpus, EditedPacketsAreReadByExiv2) {
  const auto& packets = CorpusPackets();
  if (packets.empty()) KELVANE_SKIP_WITHOUT_CORPUS(kCorpus);
  if (!ToolAvailable("exiv2")) GTEST_SKIP() << "exiv2 is not installed";
  // Packets exiv2 refuses as they come; the edits do not touch what it
  // refuses, so it refuses the edited packets for the same reason.
  const std::map<std::string, std::string> refusedAsTheyCome = {
      {"ReaganLargeJpg", "XMP Toolkit error 203: Duplicate property or field node"},  // photoshop:ColorMode, xmpMM:InstanceID twice
  };
  TTempDir dir;
  for (const TCorpusPacket& c : packets) {
    SCOPED_TRACE(c.Name);
    TXMPPacket original;
    ASSERT_TRUE(TryLoad(original, c.Bytes));
    const auto refused = refusedAsTheyCome.find(c.Name);
    const std::string expected = refused == refusedAsTheyCome.end() ? "" : "Error: " + refused->second + "\n";
    std::string complaints = Exiv2Complaints(dir / (c.Name + ".xmp"), original.XMLText());
    EXPECT_EQ(complaints.substr(0, expected.size()), expected);
    for (const TXMPUpdatePolicy policy : {upAlwaysWrite, upUpdateExisting, upRemove}) {
      SCOPED_TRACE(static_cast<int>(policy));
      TXMPPacket packet;
      ASSERT_TRUE(TryLoad(packet, c.Bytes));
      EditAsTheSidecarCommandDoes(packet, policy);
      complaints = Exiv2Complaints(dir / (c.Name + "-" + std::to_string(static_cast<int>(policy)) + ".xmp"), packet.XMLText());
      EXPECT_EQ(complaints.substr(0, expected.size()), expected);
      if (expected.empty()) {
        EXPECT_EQ(complaints, "");
      }
    }
  }
}
