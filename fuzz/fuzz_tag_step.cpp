// The tagging run's step for one JPEG: the input's first bytes choose a
// field set (FuzzFieldSet.h), the rest is the picture, written to a file in
// the process's folder. TImageTagger loads it, applies the field set and
// saves it in place, as the run does. A picture that fails is left as it
// was, byte for byte. One that was written:
//  - walks as a JPEG, its IIM data load, its XMP packet parses and its Exif
//    block loads where the step wrote them;
//  - with the APP13, the XMP and the Exif APP1 segments cut out of both, it
//    equals the input;
//  - reads back the values written: each set field's IIM datasets hold the
//    field set's value; where a packet was written, each row's XMP
//    property the same as its IIM datasets (fields without dataset: the
//    field set's value), and the IPTC digest says both are in step; where
//    the Exif block was rewritten, Artist, Copyright and ImageDescription
//    hold the mapping's text of the IIM values;
//  - every XMP property outside the field set's reads as before;
//  - tagging it again with the same field set writes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzFieldSet.h"
#include "FuzzFiles.h"
#include "core/PictureMetadata.h"
#include "core/TagRun.h"
#include "exif/jpeg/JPEGUtils.h"
#include "exif/tiff/Exif.h"

using namespace zelk;
using namespace kelvane_fuzz;

namespace {

using TRanges = std::vector<std::pair<std::int64_t, std::int64_t>>;

bool StartsWith(TMemoryStream& data, std::string_view prefix) {
  const auto bytes = data.Bytes();
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// The APP13 segments and the Exif and XMP APP1 segments (extended XMP too).
TRanges MetadataRanges(const std::string& jpeg) {
  TRanges ranges;
  TUserMemoryStream stream(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
  for (const auto& segment : ParseJPEGHeader(stream, {jmAPP1, jmAPP13})) {
    if (segment->GetMarker() == jmAPP1) {
      TMemoryStream& data = segment->GetData();
      if (!StartsWith(data, std::string_view("Exif\0\0", 6)) &&
          !StartsWith(data, std::string_view("http://ns.adobe.com/xap/1.0/\0", 29)) &&
          !StartsWith(data, std::string_view("http://ns.adobe.com/xmp/extension/\0", 35)))
        continue;
    }
    ranges.emplace_back(segment->GetOffset(), segment->GetOffset() + segment->GetTotalSize());
  }
  return ranges;
}

std::string Without(const std::string& jpeg, const TRanges& ranges) {
  std::string out;
  std::int64_t from = 0;
  for (const auto& [begin, end] : ranges) {
    FUZZ_REQUIRE(begin >= from && end <= static_cast<std::int64_t>(jpeg.size()));
    out.append(jpeg, static_cast<std::size_t>(from), static_cast<std::size_t>(begin - from));
    from = end;
  }
  out.append(jpeg, static_cast<std::size_t>(from));
  return out;
}

// Empty texts and a missing property alike: nothing.
std::vector<std::string> Held(const std::optional<std::vector<std::string>>& values) {
  std::vector<std::string> out;
  if (values)
    for (const std::string& v : *values)
      if (!v.empty()) out.push_back(v);
  return out;
}

// A time of the field set without offset from UTC is stored as "+00:00",
// as exiftool stores one.
std::vector<std::string> WithOffsets(std::vector<std::string> values) {
  for (std::string& v : values) {
    const std::size_t time = v.find('T') == std::string::npos ? 0 : v.find('T') + 1;
    if (v.size() == time + 8 && v[time + 2] == ':' && v[time + 5] == ':') v += "+00:00";
  }
  return values;
}

std::string ExifTagText(const TCustomExifData& exif, std::uint16_t id) {
  for (const TExifTag* tag : exif.RawSection(skMain)) {
    if (tag->ID() != id) continue;
    const auto bytes = tag->Data();
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text.substr(0, text.find('\0'));
  }
  return {};
}

bool HasExifTag(const TCustomExifData& exif, std::uint16_t id) {
  for (const TExifTag* tag : exif.RawSection(skMain))
    if (tag->ID() == id) return true;
  return false;
}

// The Exif data of a JPEG's first Exif segment, none when it has none or
// they do not load.
std::unique_ptr<TExifData> LoadExif(kelvane::TPictureSegments& segments) {
  if (!segments.Exif) return nullptr;
  auto exif = std::make_unique<TExifData>();
  TMemoryStream& block = segments.Exif->GetData();
  block.SetPosition(0);
  if (!RunExpectingEngineErrors([&] { exif->LoadExifBlock(block); })) return nullptr;
  return exif;
}

std::uint16_t ExifTagOf(kelvane::TExifCounterpart counterpart) {
  switch (counterpart) {
    case kelvane::TExifCounterpart::ecArtist: return 0x013B;
    case kelvane::TExifCounterpart::ecCopyright: return 0x8298;
    case kelvane::TExifCounterpart::ecImageDescription: return 0x010E;
    case kelvane::TExifCounterpart::ecNone: break;
  }
  return 0;
}

std::optional<TPropertyLines> PacketLines(kelvane::TPictureSegments& segments) {
  if (!segments.Xmp) return std::nullopt;
  const std::unique_ptr<TXMPPacket> packet = kelvane::ParseXmpSegment(*segments.Xmp);
  if (!packet) return std::nullopt;
  return PropertyLines(*packet);
}

void CheckWritten(const kelvane::TFieldSet& fields, const kelvane::TMetadataPlan& plan, const std::string& input,
                  const std::string& output) {
  // Walks, and nothing changed outside the three segments.
  TRanges before, after;
  const bool walked = RunExpectingEngineErrors([&] { before = MetadataRanges(input); });
  FUZZ_REQUIRE(RunExpectingEngineErrors([&] { after = MetadataRanges(output); }));
  if (walked) FUZZ_REQUIRE(Without(output, after) == Without(input, before));

  TUserMemoryStream stream(output.data(), static_cast<std::int64_t>(output.size()));
  TIPTCData data;
  kelvane::LoadIptcData(data, stream);
  stream.SetPosition(0);
  kelvane::TPictureSegments segments = kelvane::ReadPictureSegments(stream);
  std::unique_ptr<TXMPPacket> packet;
  if (!plan.Edit.XMPSegment.empty()) {
    FUZZ_REQUIRE(segments.Xmp != nullptr);
    packet = kelvane::ParseXmpSegment(*segments.Xmp);
    FUZZ_REQUIRE(packet != nullptr);
    if (!data.IsEmpty()) FUZZ_REQUIRE(segments.Sync() == kelvane::TIptcSync::syInStep);
  }
  std::unique_ptr<TExifData> exif, exifBefore;
  if (!plan.Edit.ExifSegment.empty()) {
    exif = LoadExif(segments);
    FUZZ_REQUIRE(exif != nullptr);
    TUserMemoryStream in(input.data(), static_cast<std::int64_t>(input.size()));
    kelvane::TPictureSegments old = kelvane::ReadPictureSegments(in);
    exifBefore = LoadExif(old);
  }

  // The values written are the values read.
  // A picture whose declared character set cannot be read is written only
  // with ASCII values (anything else is refused before a byte changes), and
  // its declaration stays: its values then read as the bytes they are.
  kelvane::TIptcCharset charset = kelvane::TIptcCharset::Of(data);
  if (charset.Kind() == kelvane::TIptcCharset::TKind::ckUnsupported) {
    FUZZ_REQUIRE(!fields.HasNonAscii());
    charset = kelvane::TIptcCharset::FromDeclaration("");
  }
  for (const kelvane::TFieldMapping& row : kelvane::FieldMappings()) {
    const std::optional<std::vector<std::string>> wanted = row.Get(fields);
    if (!wanted) continue;
    std::vector<std::string> iim;
    if (row.Dataset != 0) {
      iim = Held(kelvane::IimValues(row, data, charset));
      // A time without a date goes with the picture's own date.
      const bool ownDate = row.Shape == kelvane::TXmpShape::xsDate && !fields.DateCreated;
      if (!ownDate) FUZZ_REQUIRE(iim == WithOffsets(Held(wanted)));
    } else {
      iim = Held(wanted);
    }
    if (packet && row.Shape != kelvane::TXmpShape::xsNone && row.Shape != kelvane::TXmpShape::xsJoined)
      FUZZ_REQUIRE(Held(kelvane::XmpValues(row, *packet)) == iim);
    if (exif && row.Exif != kelvane::TExifCounterpart::ecNone) {
      // Updated where the tag was, never made.
      if (exifBefore && HasExifTag(*exifBefore, ExifTagOf(row.Exif)))
        FUZZ_REQUIRE(ExifTagText(*exif, ExifTagOf(row.Exif)) == kelvane::ExifText(row, iim));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  TBytes in(bytes, size);
  const kelvane::TFieldSet fields = FieldSetFrom(in);
  const std::string input(reinterpret_cast<const char*>(in.Data()), in.Size());
  const std::string path = InFuzzFolder("bild.jpg");
  WriteWholeFile(path, input);

  std::optional<TPropertyLines> linesBefore;
  RunExpectingEngineErrors([&] {
    TUserMemoryStream stream(input.data(), static_cast<std::int64_t>(input.size()));
    kelvane::TPictureSegments segments = kelvane::ReadPictureSegments(stream);
    linesBefore = PacketLines(segments);
  });

  kelvane::TImageTagger tagger(fields);
  kelvane::TMetadataPlan plan;
  try {
    tagger.Load(path);
    tagger.Apply();
    plan = tagger.Plan();
    tagger.Save(path);
  } catch (const Exception& e) {
    FUZZ_REQUIRE(*e.what() != '\0');
    FUZZ_REQUIRE(ReadWholeFile(path) == input);
    return 0;
  }
  const std::string output = ReadWholeFile(path);
  CheckWritten(fields, plan, input, output);

  // Every other property of the packet as it was.
  if (linesBefore && !plan.Edit.XMPSegment.empty()) {
    TUserMemoryStream stream(output.data(), static_cast<std::int64_t>(output.size()));
    kelvane::TPictureSegments segments = kelvane::ReadPictureSegments(stream);
    const std::optional<TPropertyLines> linesAfter = PacketLines(segments);
    FUZZ_REQUIRE(linesAfter.has_value());
    const auto written = WrittenProperties(fields);
    FUZZ_REQUIRE(Outside(*linesAfter, written) == Outside(*linesBefore, written));
  }

  // The same field set again: the picture holds it already.
  kelvane::TImageTagger again(fields);
  again.Load(path);
  again.Apply();
  again.Save(path);
  FUZZ_REQUIRE(ReadWholeFile(path) == output);
  return 0;
}
