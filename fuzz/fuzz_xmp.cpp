// Reads the input as an XMP packet (an APP1 segment's data with or without
// its identifier) from an in-place memory stream and from a stream that is
// none; both must agree. A packet that loads is enumerated to the leaves,
// saved, and must load again to the same schemas, properties and values.
// Then updates run under each of the three policies, on names the packet
// holds and on the names the Exif mirror uses; whatever they leave must
// serialise to XML that loads again and serialises to the same text.

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "exif/base/StreamHelper.h"
#include "exif/xmp/XMPUtils.h"

using namespace zelk;
using kelvane_fuzz::RunExpectingEngineErrors;
using kelvane_fuzz::TPlainStream;

namespace {

// Every property to the leaves as "path kind value" lines. Reading an
// alternative adds its x-default item, so a listing changes the packet the
// first time; the second listing of the same packet must be equal.
void List(TXMPProperty& property, const std::string& path, std::vector<std::string>& out) {
  const std::string here = path + "/" + property.GetName();
  const TXMPValueKind kind = property.GetKind();
  out.push_back(here + " " + std::to_string(static_cast<int>(kind)) + " " + property.ReadValue("-"));
  FUZZ_REQUIRE(property.HasSubProperties() == (kind != vkSimple));
  int n = 0;
  for (TXMPProperty& sub : property) {
    FUZZ_REQUIRE(sub.GetParent() == &property);
    List(sub, here, out);
    ++n;
  }
  FUZZ_REQUIRE(n == property.GetSubPropertyCount());
}

std::vector<std::string> Listing(TXMPPacket& packet) {
  std::vector<std::string> out;
  for (int i = 0; i < packet.GetSchemaCount(); ++i) {
    TXMPSchema& schema = packet.GetSchema(i);
    if (i > 0) FUZZ_REQUIRE(packet.GetSchema(i - 1).GetURI() != schema.GetURI());
    out.push_back(schema.GetURI() + " " + schema.GetPreferredPrefix());
    for (TXMPProperty& property : schema) {
      FUZZ_REQUIRE(property.GetParent() == nullptr && &property.GetSchema() == &schema);
      List(property, schema.GetURI(), out);
    }
  }
  return out;
}

std::string TextOf(const TXMPPacket& packet) { return packet.XMLText(); }

// The text must load again, and a packet loaded from it must serialise to
// the text it was loaded from once it has been written out a first time.
void CheckReparses(const std::string& text) {
  TXMPPacket again;
  TUserMemoryStream stream(text.data(), static_cast<std::int64_t>(text.size()));
  FUZZ_REQUIRE(again.TryLoadFromStream(stream));
  const std::string second = again.XMLText();
  TXMPPacket third;
  TUserMemoryStream stream2(second.data(), static_cast<std::int64_t>(second.size()));
  FUZZ_REQUIRE(third.TryLoadFromStream(stream2));
  FUZZ_REQUIRE(third.XMLText() == second);
}

// Property names the packet holds in a known schema, a few of each.
std::vector<std::pair<TXMPKnownSchema, std::string>> NamesHeld(TXMPPacket& packet) {
  std::vector<std::pair<TXMPKnownSchema, std::string>> out;
  for (int i = 0; i < packet.GetSchemaCount(); ++i) {
    TXMPSchema& schema = packet.GetSchema(i);
    if (schema.GetKind() == ksUnknown) continue;
    for (int k = 0; k < schema.GetPropertyCount() && k < 4; ++k) out.emplace_back(schema.GetKind(), schema.GetProperty(k).GetName());
  }
  return out;
}

void Edit(TXMPPacket& packet, TXMPUpdatePolicy policy) {
  packet.SetUpdatePolicy(policy);
  const std::vector<std::string> values = {"eins", "zwei, drei", ""};
  for (const auto& held : NamesHeld(packet)) {
    // Named copies: clang 14 cannot capture structured bindings.
    const TXMPKnownSchema kind = held.first;
    const std::string& name = held.second;
    RunExpectingEngineErrors([&] { packet.UpdateProperty(kind, name, vkSimple, "Wert  "); });
    RunExpectingEngineErrors([&] { packet.UpdateArrayProperty(kind, name, vkBag, values); });
  }
  RunExpectingEngineErrors([&] { packet.UpdateProperty(ksTIFF, "Make", vkSimple, "Kamera\x01 "); });
  RunExpectingEngineErrors([&] { packet.UpdateProperty(ksTIFF, "Orientation", 6); });
  RunExpectingEngineErrors([&] { packet.UpdateProperty(ksDublinCore, "title", vkAlt, "Titel"); });
  RunExpectingEngineErrors([&] { packet.UpdateProperty(ksDublinCore, "description", vkSimple, ""); });
  RunExpectingEngineErrors([&] { packet.UpdateArrayProperty(ksDublinCore, "subject", vkBag, values); });
  RunExpectingEngineErrors([&] { packet.UpdateSeqProperty(ksExif, "ISOSpeedRatings", values); });
  RunExpectingEngineErrors([&] { packet.UpdateDateTimeProperty(ksExif, "DateTimeOriginal", 45000.5); });
  RunExpectingEngineErrors([&] { packet.UpdateDateTimeProperty(ksExif, "GPSTimeStamp", 45000.25, true); });
  RunExpectingEngineErrors([&] {
    TXMPSchema& exif = packet.FindOrAddSchema(ksExif);
    TXMPProperty* flash;
    if (exif.FindProperty("Flash", flash) || policy == upAlwaysWrite) {
      if (!flash) flash = &exif.AddProperty("Flash");
      flash->UpdateSubProperty("Fired", true);
      flash->UpdateSubProperty("Mode", 2);
    }
  });
  packet.RemoveProperties(ksXMPBasic, {"Rating", "CreatorTool"});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TXMPPacket packet;
  TUserMemoryStream memory(data, static_cast<std::int64_t>(size));
  const bool loaded = packet.TryLoadFromStream(memory);
  FUZZ_REQUIRE(memory.GetPosition() == static_cast<std::int64_t>(size));
  FUZZ_REQUIRE(loaded == packet.HasDocument());

  TXMPPacket plain;
  TPlainStream other(data, size);
  FUZZ_REQUIRE(plain.TryLoadFromStream(other) == loaded);
  FUZZ_REQUIRE(plain.GetHadAPP1Signature() == packet.GetHadAPP1Signature());
  FUZZ_REQUIRE(TextOf(plain) == TextOf(packet));

  if (loaded) {
    Listing(packet);  // adds missing x-default items
    const std::vector<std::string> listing = Listing(packet);
    TMemoryStream saved;
    packet.SaveToStream(saved);
    TXMPPacket reread;
    saved.SetPosition(0);
    FUZZ_REQUIRE(reread.TryLoadFromStream(saved));
    FUZZ_REQUIRE(reread.GetHadAPP1Signature() == packet.GetHadAPP1Signature());
    FUZZ_REQUIRE(Listing(reread) == listing);
  }

  for (const TXMPUpdatePolicy policy : {upUpdateExisting, upAlwaysWrite, upRemove}) {
    TXMPPacket edited;
    TUserMemoryStream again(data, static_cast<std::int64_t>(size));
    edited.TryLoadFromStream(again);
    Edit(edited, policy);
    Listing(edited);
    CheckReparses(edited.XMLText());
  }
  return 0;
}
