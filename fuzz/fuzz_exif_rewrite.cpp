// Reads the input as a JPEG with TExifData::LoadFromJPEGStream and brings
// its XMP packet into line with the Exif data under each update policy, as
// the sidecar command does. Checks that Rewrite raises nothing but
// EInvalidXMPPacket, and that only once (for a pending segment that is no
// packet); that it leaves every tag as it was and notifies no change; that
// the packet's XMLText parses again; and that a second Rewrite changes
// nothing more.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "exif/tiff/Exif.h"

using namespace zelk;
using namespace kelvane_fuzz;

namespace {

std::string Tags(const TCustomExifData& data) {
  std::string out;
  for (const TExifSectionId kind : {skMain, skExif, skInterop, skGPS, skThumbnail}) {
    for (const TExifTag* tag : data.RawSection(kind)) {
      out += std::to_string(tag->ID()) + ":" + std::to_string(static_cast<int>(tag->DataType())) + ":";
      const auto bytes = tag->Data();
      out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      out += '\n';
    }
  }
  return out;
}

void RewriteUnder(const std::uint8_t* bytes, std::size_t size, TXMPUpdatePolicy policy) {
  TExifData data;
  TUserMemoryStream stream(bytes, static_cast<std::int64_t>(size));
  if (!RunExpectingEngineErrors([&] { data.LoadFromJPEGStream(stream); })) return;
  int changes = 0;
  data.SetOnChange([&](TCustomExifData&) { ++changes; });
  const std::string tags = Tags(data);
  data.SetUpdatePolicy(policy);
  try {
    data.Rewrite();
  } catch (const EInvalidXMPPacket&) {
    // A damaged packet raises once; then the default packet takes the mirrors.
    FUZZ_REQUIRE(data.PendingXMPSegment() == nullptr);
    data.Rewrite();
  }
  FUZZ_REQUIRE(Tags(data) == tags);
  FUZZ_REQUIRE(changes == 0);
  const std::string text = data.XMPPacket().XMLText();

  TXMPPacket again;
  TUserMemoryStream in(text.data(), static_cast<std::int64_t>(text.size()));
  FUZZ_REQUIRE(again.TryLoadFromStream(in));

  data.Rewrite();
  FUZZ_REQUIRE(data.XMPPacket().XMLText() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  for (const TXMPUpdatePolicy policy : {upAlwaysWrite, upUpdateExisting, upRemove}) RewriteUnder(bytes, size, policy);
  return 0;
}
