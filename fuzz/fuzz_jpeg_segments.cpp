// Walks the input as a JPEG with every marker set the engine uses, over an
// in-place memory stream and over a stream that is none, and measures it with
// GetJPEGDataSize. Checks that every segment lies where it claims within the
// input, that both kinds of stream give the same walk, that a narrower set
// yields exactly the matching segments of the full walk, and that
// GetJPEGDataSize puts the position back and agrees with the EOI it finds.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "FuzzSupport.h"
#include "exif/base/StreamHelper.h"
#include "exif/jpeg/JPEGUtils.h"

using namespace zelk;
using kelvane_fuzz::TPlainStream;

namespace {

struct TFound {
  std::int64_t offset;
  TJPEGMarker marker;
  std::uint32_t totalSize;
  bool operator==(const TFound&) const = default;
};

struct TWalk {
  std::vector<TFound> segments;
  std::string error;  // type of the engine error that ended the walk, or ""
  bool operator==(const TWalk&) const = default;
};

// Input bytes around the JPEG: the walk may start inside a larger stream.
struct TInput {
  const std::uint8_t* bytes;
  std::int64_t size;   // of the whole stream
  std::int64_t start;  // where the JPEG begins
};

constexpr std::size_t kMaxSegments = 1 << 20;

TWalk Walk(TStream& stream, const TInput& in, const TJPEGMarkers& markers) {
  TWalk walk;
  stream.SetPosition(in.start);
  try {
    std::int64_t previousEnd = in.start + 2;  // after SOI
    bool sawEOI = false;
    for (const auto& segment : ParseJPEGHeader(stream, markers)) {
      FUZZ_REQUIRE(segment != nullptr);
      FUZZ_REQUIRE(!sawEOI);
      const TJPEGMarker marker = segment->GetMarker();
      FUZZ_REQUIRE(markers.Contains(marker));
      const std::int64_t offset = segment->GetOffset();
      const std::int64_t total = segment->GetTotalSize();
      const std::int64_t dataSize = segment->GetData().GetSize();
      // Where it claims to be: FF marker [length] data, inside the input,
      // after the previous segment.
      FUZZ_REQUIRE(offset >= previousEnd);
      FUZZ_REQUIRE(total >= 2 && total <= in.size - offset);
      FUZZ_REQUIRE(in.bytes[offset] == 0xFF && in.bytes[offset + 1] == marker);
      FUZZ_REQUIRE(segment->GetOffsetOfData() == offset + 4);
      if (total == 2) {
        FUZZ_REQUIRE(dataSize == 0);
      } else {
        FUZZ_REQUIRE(total == dataSize + 4 && dataSize <= 65533);
        const std::int64_t length = in.bytes[offset + 2] << 8 | in.bytes[offset + 3];
        FUZZ_REQUIRE(length == dataSize + 2);
        FUZZ_REQUIRE(dataSize == 0 || std::memcmp(segment->GetData().Memory(), in.bytes + offset + 4, dataSize) == 0);
      }
      // Every segment's enumerator is usable, whatever the segment holds.
      const bool adobe = segment->IsAdobeApp13();
      FUZZ_REQUIRE(!adobe || marker == jmAPP13);
      previousEnd = offset + total;
      sawEOI = marker == jmEOI;
      walk.segments.push_back({offset, marker, static_cast<std::uint32_t>(total)});
      FUZZ_REQUIRE(walk.segments.size() < kMaxSegments);
    }
  } catch (const Exception& e) {
    walk.error = typeid(e).name();
  }
  return walk;
}

// GetJPEGDataSize from in.start; the position must be back at in.start on
// every way out.
std::optional<std::int64_t> DataSize(TStream& stream, const TInput& in) {
  stream.SetPosition(in.start);
  std::optional<std::int64_t> size;
  try {
    size = GetJPEGDataSize(stream);
  } catch (const Exception&) {
  }
  FUZZ_REQUIRE(stream.GetPosition() == in.start);
  return size;
}

std::vector<TFound> Only(const std::vector<TFound>& segments, const TJPEGMarkers& markers) {
  std::vector<TFound> out;
  for (const TFound& f : segments) {
    if (markers.Contains(f.marker)) out.push_back(f);
  }
  return out;
}

bool IsPrefix(const std::vector<TFound>& prefix, const std::vector<TFound>& whole) {
  return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

void CheckInput(const TInput& in) {
  const TJPEGMarkers sets[] = {
      {jmAPP13}, {jmAPP1}, {jmEOI}, TJPEGMarkers::All().Without({jmAPP0, jmAPP1}), TJPEGMarkers::All()};
  const TJPEGMarkers& all = sets[4];

  TUserMemoryStream memory(in.bytes, in.size);
  TPlainStream plain(in.bytes, static_cast<std::size_t>(in.size));

  const TWalk full = Walk(memory, in, all);
  for (const TJPEGMarkers& markers : sets) {
    const TWalk walk = Walk(memory, in, markers);
    // The stream kind makes no difference.
    FUZZ_REQUIRE(Walk(plain, in, markers) == walk);
    // A narrower set yields the matching segments of the full walk. The full
    // walk reads every segment's data, so it may fail earlier on a cut file.
    const std::vector<TFound> expected = Only(full.segments, markers);
    if (full.error.empty()) FUZZ_REQUIRE(expected == walk.segments && walk.error.empty());
    else FUZZ_REQUIRE(IsPrefix(expected, walk.segments));
  }

  const std::optional<std::int64_t> size = DataSize(memory, in);
  FUZZ_REQUIRE(DataSize(plain, in) == size);
  if (size) {
    FUZZ_REQUIRE(*size >= 0 && *size <= in.size - in.start);
    // It ends just after the first EOI, or at the end of the stream without one.
    const TWalk eoi = Walk(memory, in, {jmEOI});
    FUZZ_REQUIRE(eoi.error.empty());
    if (eoi.segments.empty()) FUZZ_REQUIRE(*size == in.size - in.start);
    else FUZZ_REQUIRE(*size == eoi.segments.front().offset + 2 - in.start);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckInput({data, static_cast<std::int64_t>(size), 0});
  // The same JPEG behind three bytes of something else.
  std::vector<std::uint8_t> shifted(size + 3, 0x55);
  std::copy(data, data + size, shifted.begin() + 3);
  CheckInput({shifted.data(), static_cast<std::int64_t>(shifted.size()), 3});
  return 0;
}
