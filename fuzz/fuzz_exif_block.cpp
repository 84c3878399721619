// Reads the input as an Exif block (LoadExifBlock), as it is and, when it
// does not start with "Exif\0\0", with the signature put before it, so that
// mutations of bare TIFF data reach the directory reader. Checks that an
// in-place memory stream, a stream that is none and a block further inside a
// stream give the same tags; that every loaded container keeps its
// invariants (number order, sizes, values from inside the stream, bounded
// value bytes); that each directory written out again with WriteEntry and
// WriteEntryData reads back the same; and that every tag's text stores back
// to the same value.

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "ExifChecks.h"
#include "FuzzSupport.h"

using namespace zelk;
using namespace kelvane_fuzz;

namespace {

TExifImage LoadAt(TStream& stream, std::int64_t start, std::int64_t size, TCustomExifData& data) {
  stream.SetPosition(start);
  std::string error;
  try {
    data.LoadExifBlock(stream);
  } catch (const Exception& e) {
    error = typeid(e).name();
  }
  FUZZ_REQUIRE(!data.Modified());
  if (error.empty()) CheckLoaded(data, size);
  return Picture(data, error, start);
}

void CheckBlock(const std::vector<std::uint8_t>& block) {
  const auto size = static_cast<std::int64_t>(block.size());
  TCustomExifData inMemory;
  TUserMemoryStream memory(block.data(), size);
  const TExifImage image = LoadAt(memory, 0, size, inMemory);

  TCustomExifData viaPlain;
  TPlainStream plain(block.data(), block.size());
  FUZZ_REQUIRE(LoadAt(plain, 0, size, viaPlain) == image);

  // The same block behind five other bytes: offsets are the block's own.
  std::vector<std::uint8_t> shifted(block.size() + 5, 0xA5);
  std::copy(block.begin(), block.end(), shifted.begin() + 5);
  TCustomExifData inside;
  TUserMemoryStream later(shifted.data(), static_cast<std::int64_t>(shifted.size()));
  FUZZ_REQUIRE(LoadAt(later, 5, static_cast<std::int64_t>(shifted.size()), inside) == image);

  if (!image.Error.empty()) return;
  CheckWriteRoundTrip(inMemory);
  CheckTextRoundTrip(inMemory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> input(data, data + size);
  CheckBlock(input);
  static const std::string kSignature(kExifSignature);
  if (size < kSignature.size() || std::memcmp(data, kSignature.data(), kSignature.size()) != 0) {
    std::vector<std::uint8_t> signed_(kSignature.begin(), kSignature.end());
    signed_.insert(signed_.end(), data, data + size);
    CheckBlock(signed_);
  }
  return 0;
}
