// Reads the input as IIM datasets with TIPTCData::LoadFromStream, from an
// in-place memory stream and from a stream that is none. Whatever was read,
// also after an error, must save, read back to the same datasets and save to
// the same bytes again. The named properties are read, a few are set, and the
// result must again survive a save and a reload.

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "exif/base/StreamHelper.h"
#include "exif/iptc/IPTC.h"

using namespace zelk;
using kelvane_fuzz::BytesOf;
using kelvane_fuzz::RunExpectingEngineErrors;
using kelvane_fuzz::Datasets;
using kelvane_fuzz::TDataset;
using kelvane_fuzz::TPlainStream;

namespace {

// Saves data, reads the bytes back and checks that nothing changed.
void CheckRoundTrip(const TIPTCData& data) {
  TMemoryStream saved;
  data.SaveToStream(saved);
  TIPTCData reread;
  saved.SetPosition(0);
  reread.LoadFromStream(saved);  // what we wrote must read without error
  FUZZ_REQUIRE(saved.GetPosition() == saved.GetSize());
  FUZZ_REQUIRE(Datasets(reread) == Datasets(data));
  FUZZ_REQUIRE(reread.IsEmpty() == data.IsEmpty());
  TMemoryStream again;
  reread.SaveToStream(again);
  FUZZ_REQUIRE(BytesOf(again) == BytesOf(saved));
}

// Reads every named property; the values are thrown away, the conversions
// behind them are what is exercised.
void ReadProperties(const TIPTCData& data) {
  (void)data.GetDestination();
  (void)data.GetEnvelopeNumberString();
  (void)data.GetEnvelopePriority();
  (void)data.GetDateSent();
  (void)data.GetUrgency();
  (void)data.GetSubjectRefs();
  (void)data.GetSupplementaryCategories();
  (void)data.GetKeywords();
  (void)data.GetReleaseDate();
  (void)data.GetExpirationDate();
  (void)data.GetActionAdvised();
  (void)data.GetDateCreated();
  (void)data.GetDigitalCreationDate();
  (void)data.GetBylines();
  (void)data.GetHeadline();
  (void)data.GetCaptionOrAbstract();
  (void)data.GetCopyrightNotice();
  TStringList lines;
  data.GetKeywords(lines);
  data.GetBylineValues(lines);
  data.GetContentLocationValues(lines);
  // Every dataset in its typed form, binary numbers included.
  for (int record = 1; record <= 9; ++record) {
    for (const TIPTCTag& tag : data.Sections(record).Tags()) (void)tag.GetAsString();
  }
}

// Writes a few fields the way the tagging window does, from what was read.
void ChangeFields(TIPTCData& data) {
  std::vector<std::string> keywords = data.GetKeywords();
  keywords.push_back("Kelvane");
  data.SetKeywords(keywords);
  data.SetHeadline(data.GetHeadline() + "!");
  data.SetDateCreated(data.GetDateCreated() != 0 ? data.GetDateCreated() : 40000);
  data.SetUrgency(ipNormal);
  TStringList bylines;
  data.GetBylineValues(bylines);
  bylines.Add("Fotograf=Redaktion");
  data.SetBylineValues(bylines);
  data.SetCity("");
  FUZZ_REQUIRE(data.GetKeywords() == keywords);
  FUZZ_REQUIRE(data.GetUrgency() == ipNormal);
  FUZZ_REQUIRE(data.GetCity().empty());
}

void Load(TIPTCData& data, TStream& stream, bool& completed) {
  completed = RunExpectingEngineErrors([&] { data.LoadFromStream(stream); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  TUserMemoryStream memory(bytes, static_cast<std::int64_t>(size));
  TIPTCData data;
  bool completed = false;
  Load(data, memory, completed);
  if (completed) {
    // Stopped with fewer than five bytes left or on a byte that is no tag marker.
    const std::int64_t pos = memory.GetPosition();
    FUZZ_REQUIRE(pos >= 0 && pos <= memory.GetSize());
    FUZZ_REQUIRE(memory.GetSize() - pos < 5 || bytes[pos] != 0x1C);
  }

  // The stream kind makes no difference.
  TPlainStream plain(bytes, size);
  TIPTCData fromPlain;
  bool plainCompleted = false;
  Load(fromPlain, plain, plainCompleted);
  FUZZ_REQUIRE(plainCompleted == completed);
  FUZZ_REQUIRE(Datasets(fromPlain) == Datasets(data));

  CheckRoundTrip(data);
  ReadProperties(data);

  // A copy made by Assign holds the same datasets.
  TIPTCData copy;
  copy.Assign(&data);
  std::vector<TDataset> original = Datasets(data), copied = Datasets(copy);
  const auto order = [](const TDataset& a, const TDataset& b) { return std::tie(a.record, a.id, a.value) < std::tie(b.record, b.id, b.value); };
  std::sort(original.begin(), original.end(), order);
  std::sort(copied.begin(), copied.end(), order);
  FUZZ_REQUIRE(copied == original);

  // Setters may refuse values they cannot store (EConvertError is an engine
  // error); what they leave must still be sound.
  RunExpectingEngineErrors([&] { ChangeFields(data); });
  CheckRoundTrip(data);
  ReadProperties(data);
  return 0;
}
