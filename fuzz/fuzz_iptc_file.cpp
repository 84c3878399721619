// The whole road of one picture: load the IPTC data of the input JPEG, change
// a few fields as the tagging does, save into memory, and check what came
// out. Also saves an emptied object, which strips the IPTC blocks. After a
// save that succeeded:
//  - the output walks as a JPEG and its Photoshop resources enumerate;
//  - with every APP13 segment cut out of both, output and input are equal;
//  - every run of Photoshop APP13 segments keeps its other blocks and the
//    padding after them byte for byte, in order, and only the first carries
//    an IPTC block, the one saved;
//  - loading the output gives the datasets that were saved;
//  - saving the output again with the same data changes nothing;
//  - a stream that is no memory stream gives the same output.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "exif/base/StreamHelper.h"
#include "exif/iptc/IPTC.h"
#include "exif/jpeg/JPEGUtils.h"

using namespace zelk;
using kelvane_fuzz::BytesOf;
using kelvane_fuzz::RunExpectingEngineErrors;
using kelvane_fuzz::Datasets;
using kelvane_fuzz::TDataset;
using kelvane_fuzz::TPlainStream;

namespace {

using TBytes = std::vector<std::uint8_t>;

// What the Photoshop resources of a JPEG hold: per run of APP13 segments, the
// bytes of its blocks without IPTC data and of the padding after the last
// block; and the IPTC blocks' data.
struct TApp13Content {
  std::vector<TBytes> kept;
  std::vector<TBytes> iptc;
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // every APP13 segment, Photoshop or not
};

TApp13Content App13Content(const TBytes& jpeg) {
  TApp13Content content;
  TUserMemoryStream stream(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
  for (const auto& segment : ParseJPEGHeader(stream, {jmAPP13}))
    content.ranges.emplace_back(segment->GetOffset(), segment->GetOffset() + segment->GetTotalSize());
  stream.SetPosition(0);
  for (const auto& run : FindAdobeResources(stream)) {
    const TBytes data = BytesOf(run->GetData());
    auto& kept = content.kept.emplace_back();
    const auto blocks = run->GetEnumerator();
    while (blocks->MoveNext()) {
      if (blocks->GetCurrent()->HasIPTCData()) {
        content.iptc.push_back(BytesOf(blocks->GetCurrent()->GetData()));
        continue;
      }
      kept.insert(kept.end(), data.begin() + blocks->GetCurrentPos(), data.begin() + blocks->GetNextPos());
    }
    kept.insert(kept.end(), data.begin() + blocks->GetNextPos(), data.end());
  }
  return content;
}

// The bytes of a JPEG with the given ranges cut out.
TBytes Without(const TBytes& jpeg, const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
  TBytes out;
  std::int64_t from = 0;
  for (const auto& [begin, end] : ranges) {
    FUZZ_REQUIRE(begin >= from && end <= static_cast<std::int64_t>(jpeg.size()));
    out.insert(out.end(), jpeg.begin() + from, jpeg.begin() + begin);
    from = end;
  }
  out.insert(out.end(), jpeg.begin() + from, jpeg.end());
  return out;
}

std::optional<TBytes> Save(const TIPTCData& data, TStream& input) {
  TMemoryStream output;
  input.SetPosition(0);
  if (!RunExpectingEngineErrors([&] { data.SaveToJPEG(input, output); })) return std::nullopt;
  return BytesOf(output);
}

void CheckSave(const TIPTCData& data, const TBytes& input, const TApp13Content& before) {
  TUserMemoryStream memory(input.data(), static_cast<std::int64_t>(input.size()));
  const std::optional<TBytes> output = Save(data, memory);
  TPlainStream plain(input.data(), input.size());
  const std::optional<TBytes> fromPlain = Save(data, plain);
  FUZZ_REQUIRE(fromPlain == output);
  if (!output) return;

  // The output walks and enumerates: the save read every APP13 segment and
  // every block of the input, and wrote the rest unchanged.
  TApp13Content after;
  FUZZ_REQUIRE(RunExpectingEngineErrors([&] { after = App13Content(*output); }));

  // Outside the APP13 segments nothing changed.
  FUZZ_REQUIRE(Without(*output, after.ranges) == Without(input, before.ranges));

  // Every run keeps its other blocks; a new one is added only when the data
  // is not empty and the input had none.
  TMemoryStream saved;
  data.SaveToStream(saved);
  if (before.kept.empty()) {
    FUZZ_REQUIRE(after.kept.size() <= 1);
    if (after.kept.size() == 1) FUZZ_REQUIRE(after.kept[0].empty() && !data.IsEmpty());
  } else {
    // A run rewritten into fewer than 6 bytes of resource data makes a
    // segment shorter than the 20 bytes a Photoshop segment takes: it no
    // longer counts as one. The first run holds the new IPTC block too.
    std::vector<const TBytes*> expected;
    for (std::size_t i = 0; i < before.kept.size(); ++i) {
      const std::size_t iptcBlock = i == 0 && !data.IsEmpty() ? 12 + saved.GetSize() : 0;
      if (before.kept[i].size() + iptcBlock >= 6) expected.push_back(&before.kept[i]);
    }
    FUZZ_REQUIRE(after.kept.size() == expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) FUZZ_REQUIRE(after.kept[i] == *expected[i]);
  }

  // Exactly the saved IPTC block, where there is a Photoshop APP13 segment.
  if (data.IsEmpty() || after.kept.empty()) {
    FUZZ_REQUIRE(after.iptc.empty());
    // No place for the IPTC data: the input had no segment to put it before.
    if (!data.IsEmpty()) FUZZ_REQUIRE(*output == input);
  } else {
    FUZZ_REQUIRE(after.iptc.size() == 1 && after.iptc[0] == BytesOf(saved));
  }

  // Loading the output gives the datasets saved (none when it has no IPTC block).
  TIPTCData reloaded;
  TUserMemoryStream outStream(output->data(), static_cast<std::int64_t>(output->size()));
  reloaded.LoadFromJPEG(outStream);
  if (after.iptc.empty()) FUZZ_REQUIRE(reloaded.IsEmpty());
  else FUZZ_REQUIRE(Datasets(reloaded) == Datasets(data));

  // Saving again changes nothing.
  const std::optional<TBytes> again = Save(data, outStream);
  FUZZ_REQUIRE(again.has_value() && *again == *output);
}

// Fills the fields a picture desk fills, from what the image held.
void ChangeFields(TIPTCData& data) {
  data.SetHeadline("Kelvane " + data.GetHeadline().substr(0, 64));
  std::vector<std::string> keywords = data.GetKeywords();
  keywords.push_back("Hafen");
  data.SetKeywords(keywords);
  TStringList bylines;
  bylines.Add("Anna Beispiel=Fotografin");
  data.SetBylineValues(bylines);
  data.SetDateCreated(45000);
  data.SetCopyrightNotice("(c) 2024 Kelvane");
  data.SetCity("");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const TBytes input(bytes, bytes + size);

  // The input as it stands; a walk or block that fails ends the run, as the
  // save would fail on it too.
  TApp13Content before;
  if (!RunExpectingEngineErrors([&] { before = App13Content(input); })) return 0;

  TIPTCData data;
  TUserMemoryStream memory(input.data(), static_cast<std::int64_t>(input.size()));
  const bool loaded = RunExpectingEngineErrors([&] { data.LoadFromJPEG(memory); });
  TIPTCData fromPlain;
  TPlainStream plain(input.data(), input.size());
  FUZZ_REQUIRE(RunExpectingEngineErrors([&] { fromPlain.LoadFromJPEG(plain); }) == loaded);
  FUZZ_REQUIRE(Datasets(fromPlain) == Datasets(data));
  if (loaded) {
    // The datasets of every IPTC block.
    if (before.iptc.empty()) FUZZ_REQUIRE(data.IsEmpty());
    else FUZZ_REQUIRE(!data.IsEmpty());
  }

  // What was loaded, saved back unchanged.
  CheckSave(data, input, before);
  // The fields changed.
  RunExpectingEngineErrors([&] { ChangeFields(data); });
  CheckSave(data, input, before);
  // Nothing at all: strips the IPTC blocks.
  data.Clear();
  CheckSave(data, input, before);
  return 0;
}
