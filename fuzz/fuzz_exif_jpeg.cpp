// Reads the input as a JPEG with LoadFromJPEGStream: the first Exif APP1
// segment into the sections, the first XMP APP1 segment kept for the packet.
// Checks that an in-place memory stream, a stream that is none and a JPEG
// further inside a stream give the same result; that the loaded container
// keeps its invariants; that BlockStart points just behind an "Exif\0\0" in
// the input; that a removal of mirrored XMP properties never raises and the
// packet parses or raises EInvalidXMPPacket once; and that the maker-note
// section can be asked for.

#include <cstdint>
#include <cstring>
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
    data.LoadFromJPEGStream(stream);
  } catch (const Exception& e) {
    error = typeid(e).name();
  }
  FUZZ_REQUIRE(!data.Modified());
  CheckLoaded(data, size);
  return Picture(data, error, start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const auto length = static_cast<std::int64_t>(size);
  TCustomExifData data;
  TUserMemoryStream memory(bytes, length);
  const TExifImage image = LoadAt(memory, 0, length, data);

  TCustomExifData viaPlain;
  TPlainStream plain(bytes, size);
  FUZZ_REQUIRE(LoadAt(plain, 0, length, viaPlain) == image);

  std::vector<std::uint8_t> shifted(size + 3, 0x55);
  std::memcpy(shifted.data() + 3, bytes, size);
  TCustomExifData inside;
  TUserMemoryStream later(shifted.data(), static_cast<std::int64_t>(shifted.size()));
  const TExifImage shiftedImage = LoadAt(later, 3, static_cast<std::int64_t>(shifted.size()), inside);
  FUZZ_REQUIRE(shiftedImage == image);

  bool hasExif = false;
  for (const TExifSectionId kind : kExifSectionIds) hasExif = hasExif || data.RawSection(kind).Count() > 0;
  if (hasExif) {
    const std::int64_t at = data.BlockStart();
    FUZZ_REQUIRE(at >= 6 && at <= length && std::memcmp(bytes + at - 6, "Exif\0\0", 6) == 0);
  }

  const bool pending = data.PendingXMPSegment() != nullptr;
  data.RemoveXMPProperty(ksTIFF, "Make");
  try {
    data.XMPPacket();
  } catch (const EInvalidXMPPacket&) {
    FUZZ_REQUIRE(pending);
  }
  FUZZ_REQUIRE(data.PendingXMPSegment() == nullptr);
  data.XMPPacket();  // never raises a second time
  data.Sections(skMakerNote);
  return 0;
}
