#pragma once
// Helpers shared by the fuzz targets: a stream that is no memory stream, the
// invariant check that turns a broken promise into a crash the fuzzer sees,
// and the boundary between expected failures and findings.
//
// A target catches zelk::Exception: EReadError, EInvalidJPEGHeader,
// EInvalidIPTCData, EJPEGSegmentTooLarge and the rest are how the engine
// refuses damaged input. Anything else (std::bad_alloc, std::out_of_range,
// a failed invariant, a sanitizer report) leaves the target and is a finding.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "exif/base/Errors.h"
#include "exif/base/Streams.h"
#include "exif/iptc/IPTC.h"

namespace kelvane_fuzz {

// Aborts with a message when an invariant does not hold. Used in place of
// assert so that it also fires in builds with NDEBUG.
[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: invariant failed: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_REQUIRE(cond)                                    \
  do {                                                        \
    if (!(cond)) ::kelvane_fuzz::Fail(__FILE__, __LINE__, #cond); \
  } while (false)

// A read-only stream over borrowed bytes that is deliberately no
// TCustomMemoryStream, so that the engine takes the paths it takes for files
// (copies instead of in-place views).
class TPlainStream : public zelk::TStream {
public:
  TPlainStream(const std::uint8_t* data, std::size_t size) : FData(data), FSize(static_cast<std::int64_t>(size)) {}

  std::int64_t Read(void* buffer, std::int64_t count) override {
    if (FPosition < 0 || count <= 0 || FPosition >= FSize) return 0;
    const std::int64_t n = std::min(count, FSize - FPosition);
    std::memcpy(buffer, FData + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
  }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, zelk::TSeekOrigin origin) override {
    std::int64_t base = 0;
    if (origin == zelk::TSeekOrigin::soCurrent) base = FPosition;
    if (origin == zelk::TSeekOrigin::soEnd) base = FSize;
    if (__builtin_add_overflow(base, offset, &FPosition)) FPosition = offset > 0 ? INT64_MAX : INT64_MIN;
    return FPosition;
  }
  std::int64_t GetSize() override { return FSize; }
  void SetSize(std::int64_t) override {}

private:
  const std::uint8_t* FData;
  std::int64_t FSize;
  std::int64_t FPosition = 0;
};

// The bytes of a memory stream, for comparisons.
inline std::vector<std::uint8_t> BytesOf(const zelk::TCustomMemoryStream& stream) {
  const auto bytes = stream.Bytes();
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return {p, p + bytes.size()};
}

// Runs body; an engine error ends it quietly and is reported as false.
template <typename TBody>
bool RunExpectingEngineErrors(TBody&& body) {
  try {
    body();
    return true;
  } catch (const zelk::Exception&) {
    return false;
  }
}

// One dataset as loaded: what saving and loading again must give back.
struct TDataset {
  int record;
  zelk::TIPTCTagID id;
  std::vector<std::byte> value;
  bool operator==(const TDataset&) const = default;
};

// Every dataset of the data, records in order; checks that each record and
// dataset knows where it belongs.
inline std::vector<TDataset> Datasets(const zelk::TIPTCData& data) {
  std::vector<TDataset> out;
  for (int record = 1; record <= 9; ++record) {
    const zelk::TIPTCSection& section = data.Sections(record);
    FUZZ_REQUIRE(section.RecordNum() == record);
    for (const zelk::TIPTCTag& tag : section.Tags()) {
      FUZZ_REQUIRE(tag.Section() == &section);
      out.push_back({record, tag.ID(), {tag.Data().begin(), tag.Data().end()}});
    }
  }
  return out;
}

}  // namespace kelvane_fuzz
