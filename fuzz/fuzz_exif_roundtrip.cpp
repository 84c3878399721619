// Reads the input as an Exif block into a TExifData (with the signature put
// before it when it has none), writes it with SaveExifBlock, reads what was
// written into a new container and writes that again: the second block must
// equal the first, byte for byte. The block written must load without damage
// and give the tags the first container held after its save (IFD1 only with
// a thumbnail, which is written only then) and the thumbnail; the stream
// position after a save is the block's end.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ExifChecks.h"
#include "FuzzSupport.h"

using namespace zelk;
using namespace kelvane_fuzz;

namespace {

bool HasThumbnail(const TExifData& data) {
  return data.ThumbnailOrNull() != nullptr && !data.ThumbnailOrNull()->Empty();
}

// The tags of the directories written (IFD1 only with a thumbnail).
std::vector<TExifTagImage> TagsOf(const TExifData& data) {
  std::vector<TExifTagImage> tags;
  for (const TExifSectionId kind : {skMain, skExif, skInterop, skGPS, skThumbnail}) {
    if (kind == skThumbnail && !HasThumbnail(data)) continue;
    for (const TExifTag* tag : data.RawSection(kind)) {
      // Where a value lies is the block's business, not the tag's; a damaged
      // entry is written as the empty UNDEFINED tag it was read as.
      tags.push_back({static_cast<int>(kind), tag->ID(), static_cast<std::uint16_t>(tag->DataType()),
                      tag->ElementCount(), {tag->Data().begin(), tag->Data().end()}, true, 0});
    }
  }
  return tags;
}

std::vector<std::uint8_t> Save(TExifData& data) {
  TMemoryStream out;
  out.WriteBuffer("\xA5\xA5\xA5", 3);  // the block is written at the stream's position
  data.SaveExifBlock(out);
  FUZZ_REQUIRE(out.GetPosition() == out.GetSize());
  const auto bytes = BytesOf(out);
  FUZZ_REQUIRE(bytes.size() >= 3 + 6 + 8);
  return {bytes.begin() + 3, bytes.end()};
}

void RoundTrip(const std::vector<std::uint8_t>& block) {
  TExifData first;
  TUserMemoryStream in(block.data(), static_cast<std::int64_t>(block.size()));
  if (!RunExpectingEngineErrors([&] { first.LoadExifBlock(in); })) return;
  std::vector<std::uint8_t> written;
  // A thumbnail that must shrink and cannot be decoded fails the save.
  if (!RunExpectingEngineErrors([&] { written = Save(first); })) return;

  TExifData second;
  TUserMemoryStream again(written.data(), static_cast<std::int64_t>(written.size()));
  second.LoadExifBlock(again);
  for (const TExifSectionId kind : {skMain, skExif, skInterop, skGPS, skThumbnail})
    FUZZ_REQUIRE(second.RawSection(kind).LoadFlags().Empty());
  FUZZ_REQUIRE(HasThumbnail(second) == HasThumbnail(first));
  FUZZ_REQUIRE(TagsOf(second) == TagsOf(first));
  FUZZ_REQUIRE(Save(second) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string kSignature(kExifSignature);
  std::vector<std::uint8_t> block(data, data + size);
  if (size < kSignature.size() || std::memcmp(data, kSignature.data(), kSignature.size()) != 0)
    block.insert(block.begin(), kSignature.begin(), kSignature.end());
  RoundTrip(block);
  return 0;
}
