// The sidecar steps over an existing sidecar. The input's first bytes choose
// a field set (FuzzFieldSet.h); the rest is the sidecar's bytes, and after a
// line "--kelvane-packet--" a picture's packet.
//  - Tagging a raw file: the sidecar's fields seed the IIM data, the field
//    set goes over them and into the packet through the mapping, as the run
//    does. The packet's text parses again, also formatted as a new sidecar
//    is, and every property outside the field set's reads as before.
//  - The sidecar command: the picture's packet merged into the sidecar. The
//    result parses, every sidecar property the picture's packet lacks reads
//    as before, and each of the picture's properties reads as in the picture.
// A sidecar or packet that is no XMP is refused with EUnreadableSidecar.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzFieldSet.h"
#include "core/PictureMetadata.h"
#include "core/Sidecar.h"

using namespace zelk;
using namespace kelvane_fuzz;

namespace {

constexpr std::string_view kSeparator = "\n--kelvane-packet--\n";

std::unique_ptr<TXMPPacket> Parse(const std::string& text) {
  try {
    return kelvane::ParseSidecar(text, "sidecar.xmp");
  } catch (const kelvane::EUnreadableSidecar&) {
    return nullptr;
  }
}

// What the text reads as, parsed anew.
TPropertyLines LinesOf(const std::string& text) {
  const std::unique_ptr<TXMPPacket> packet = Parse(text);
  FUZZ_REQUIRE(packet != nullptr);
  return PropertyLines(*packet);
}

void Tag(const kelvane::TFieldSet& fields, const std::string& sidecar) {
  const std::unique_ptr<TXMPPacket> packet = Parse(sidecar);
  if (!packet) return;
  const TPropertyLines before = LinesOf(sidecar);
  TIPTCData data;
  if (!RunExpectingEngineErrors([&] {
        kelvane::SeedFromPacket(data, *packet);
        kelvane::ApplyFieldSet(data, fields, fields.HasNonAscii());
        kelvane::PlanSidecar(fields, data, *packet);
      }))
    return;
  const std::string text = packet->XMLText();
  const auto written = WrittenProperties(fields);
  const TPropertyLines after = LinesOf(text);
  FUZZ_REQUIRE(Outside(after, written) == Outside(before, written));
  if (fields.Xmp == kelvane::TXmpWriting::xwNone) FUZZ_REQUIRE(after == before);
  const std::string formatted = kelvane::FormatPacketText(text);
  FUZZ_REQUIRE(LinesOf(formatted) == after);
}

void Merge(const std::string& sidecar, const std::string& picture) {
  const std::unique_ptr<TXMPPacket> target = Parse(sidecar);
  const std::unique_ptr<TXMPPacket> source = Parse(picture);
  if (!target || !source) return;
  const TPropertyLines before = LinesOf(sidecar);
  const TPropertyLines own = LinesOf(picture);
  std::set<std::pair<std::string, std::string>> names;
  for (const auto& line : own) names.insert(line.first);
  kelvane::MergePacketInto(*source, *target);
  const TPropertyLines after = LinesOf(target->XMLText());
  FUZZ_REQUIRE(Outside(after, names) == Outside(before, names));
  TPropertyLines taken;
  for (const auto& line : after)
    if (names.contains(line.first)) taken.push_back(line);
  FUZZ_REQUIRE(taken == own);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  TBytes in(bytes, size);
  const kelvane::TFieldSet fields = FieldSetFrom(in);
  const std::string_view rest(reinterpret_cast<const char*>(in.Data()), in.Size());
  const std::size_t split = rest.find(kSeparator);
  const std::string sidecar(rest.substr(0, split));
  Tag(fields, sidecar);
  if (split != std::string_view::npos) Merge(sidecar, std::string(rest.substr(split + kSeparator.size())));
  return 0;
}
