// Enumerates Photoshop resource blocks. An input that starts with SOI is
// walked as a JPEG and every APP13 segment is enumerated; any other input is
// taken as the data of one APP13 segment. Each block must survive being saved
// and read back unchanged, take as many bytes saved as it took read, and a
// segment rebuilt from the blocks must enumerate to the same blocks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "exif/base/StreamHelper.h"
#include "exif/jpeg/JPEGUtils.h"

using namespace zelk;
using kelvane_fuzz::BytesOf;
using kelvane_fuzz::RunExpectingEngineErrors;

namespace {

struct TBlockInfo {
  std::string signature;
  std::uint16_t id;
  std::string name;
  std::vector<std::uint8_t> data;
  bool operator==(const TBlockInfo&) const = default;
};

TBlockInfo Describe(IAdobeBlock& block) {
  return {block.GetSignature(), block.GetBlockID(), block.GetName(), BytesOf(block.GetData())};
}

constexpr std::size_t kMaxBlocks = 1 << 20;

// The blocks a segment enumerates, up to the first error.
std::vector<std::shared_ptr<IAdobeBlock>> Enumerate(IJPEGSegment& segment) {
  std::vector<std::shared_ptr<IAdobeBlock>> blocks;
  RunExpectingEngineErrors([&] {
    for (const auto& block : segment.GetEnumerator()) {
      blocks.push_back(block);
      FUZZ_REQUIRE(blocks.size() < kMaxBlocks);
    }
  });
  return blocks;
}

void CheckBlock(IAdobeBlock& block, std::int64_t bytesRead) {
  const TBlockInfo info = Describe(block);
  FUZZ_REQUIRE(info.signature.size() == 4);
  FUZZ_REQUIRE(info.name.size() <= 255);
  FUZZ_REQUIRE(block.HasIPTCData() ==
               (info.id == 0x0404 && info.data.size() > 4 && info.data[0] == 0x1C));

  TMemoryStream saved;
  block.SaveToStream(saved);
  FUZZ_REQUIRE(saved.GetSize() == bytesRead);
  saved.SetPosition(0);
  TAdobeBlock reread(saved);
  FUZZ_REQUIRE(saved.GetPosition() == saved.GetSize());
  FUZZ_REQUIRE(Describe(reread) == info);
}

void CheckSegment(IJPEGSegment& segment) {
  TMemoryStream& data = segment.GetData();
  const std::vector<std::uint8_t> bytes = BytesOf(data);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const bool photoshop3 = text.starts_with(std::string_view("Photoshop 3.0\0", 14));
  const bool photoshop25 = text.starts_with("Adobe_Photoshop2.5:");
  const bool adobe = segment.IsAdobeApp13();
  FUZZ_REQUIRE(adobe == (segment.GetMarker() == jmAPP13 && bytes.size() >= 20 && (photoshop3 || photoshop25)));

  // Walk by hand to learn how many bytes each block takes, then compare with
  // what the enumerator yields.
  std::vector<TBlockInfo> walked;
  RunExpectingEngineErrors([&] {
    auto enumerator = segment.GetEnumerator();
    std::int64_t position = photoshop3 ? 14 : 19;
    while (enumerator->MoveNext()) {
      const auto block = enumerator->GetCurrent();
      FUZZ_REQUIRE(adobe && block != nullptr);
      const std::int64_t end = data.GetPosition();
      FUZZ_REQUIRE(end > position && end <= data.GetSize());
      CheckBlock(*block, end - position);
      walked.push_back(Describe(*block));
      FUZZ_REQUIRE(walked.size() < kMaxBlocks);
      position = end;
    }
    FUZZ_REQUIRE(enumerator->GetCurrent() == nullptr);
  });
  if (!adobe) FUZZ_REQUIRE(walked.empty());

  // A second enumeration yields the same blocks.
  const auto blocks = Enumerate(segment);
  FUZZ_REQUIRE(blocks.size() == walked.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) FUZZ_REQUIRE(Describe(*blocks[i]) == walked[i]);

  // A segment rebuilt from the blocks holds the same blocks and can be
  // written as a segment when it fits.
  const auto rebuilt = CreateAdobeApp13Segment(blocks);
  FUZZ_REQUIRE(rebuilt->IsAdobeApp13() || blocks.empty());
  const auto again = Enumerate(*rebuilt);
  // The enumerator reads a block only while more than 12 bytes remain, so a
  // 12-byte block (empty name, no data) that ends up last is not read back.
  if (again.size() + 1 == blocks.size()) {
    TMemoryStream last;
    blocks.back()->SaveToStream(last);
    FUZZ_REQUIRE(last.GetSize() == 12);
  } else {
    FUZZ_REQUIRE(again.size() == blocks.size());
  }
  for (std::size_t i = 0; i < again.size(); ++i) FUZZ_REQUIRE(Describe(*again[i]) == walked[i]);

  TMemoryStream jpeg;
  const std::uint8_t soi[2] = {0xFF, jmSOI};
  jpeg.WriteBuffer(soi, 2);
  const bool written = RunExpectingEngineErrors([&] { WriteJPEGSegment(jpeg, *rebuilt); });
  FUZZ_REQUIRE(written == (rebuilt->GetData().GetSize() <= MaxJPEGSegmentDataSize));
  if (written) {
    jpeg.SetPosition(0);
    const auto parser = ParseJPEGHeader(jpeg, {jmAPP13});
    FUZZ_REQUIRE(parser->MoveNext());
    FUZZ_REQUIRE(BytesOf(parser->GetCurrent()->GetData()) == BytesOf(rebuilt->GetData()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 2 && data[0] == 0xFF && data[1] == jmSOI) {
    TUserMemoryStream stream(data, static_cast<std::int64_t>(size));
    RunExpectingEngineErrors([&] {
      for (const auto& segment : ParseJPEGHeader(stream, {jmAPP13})) CheckSegment(*segment);
    });
    return 0;
  }
  auto segment = std::make_shared<TUserJPEGSegment>(jmAPP13);
  segment->GetData().WriteBuffer(data, static_cast<std::int64_t>(size));
  CheckSegment(*segment);
  // The enumerator keeps its segment alive after the last other owner let go.
  auto enumerator = segment->GetEnumerator();
  segment.reset();
  RunExpectingEngineErrors([&] {
    std::size_t count = 0;
    while (enumerator->MoveNext()) FUZZ_REQUIRE(++count < kMaxBlocks);
  });
  return 0;
}
