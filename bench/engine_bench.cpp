// Google Benchmark of the engine's hot paths on a large JPEG made in memory
// (header segments as a camera writes them, an APP13 with IPTC data, 6 MB of
// scan data):
//   engine_bench [--benchmark_filter=REGEX]
// - the segment walk: up to the APP13 segments (what a load reads), and over
//   every segment to EOI, which searches the scan data;
// - the IIM codec: reading and writing a record of typical datasets;
// - the per-image step of the tagging command into memory: load, apply the
//   field set, rewrite into a gather stream (nothing written to disk);
// - the same from a file: the source file opened, its header read once, the
//   new content gathered with the image data left as a range of the file;
// - XMP: loading the packet of a camera file's APP1 segment into the model,
//   and writing it out as text, for a phone's packet (DSC_3079.jpg, 1 KB)
//   and a Photoshop-edited Nikon packet (ReaganLargeJpg.jpg, 6 KB) of the
//   real-file corpus (skipped when the corpus is absent);
// - Exif: the Exif of a camera JPEG read into the six directories, from
//   memory and from a file (open, header segments, close), for a full-size
//   Samsung phone photo (exiv2-bug2565.jpg, 3.5 MB, 20 KB of Exif) and a
//   Nikon D70 file with a maker note (exiv2-nikon-d70.jpg, 39 KB of Exif);
// - the sidecar step: load, Rewrite under upAlwaysWrite and XMLText, for the
//   D70 file (no XMP of its own) and ReaganLargeJpg.jpg (Exif and a
//   Photoshop packet), and Rewrite + XMLText alone on a loaded container.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "core/TagRun.h"
#include "exif/base/StreamHelper.h"
#include "exif/base/Streams.h"
#include "exif/iptc/IPTC.h"
#include "exif/jpeg/JPEGUtils.h"
#include "exif/tiff/Exif.h"
#include "exif/writer/SafeFile.h"
#include "exif/xmp/XMPUtils.h"

using namespace zelk;

namespace {

std::string Be16(std::size_t v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }

std::string Segment(unsigned char marker, const std::string& data) {
  return std::string("\xFF") + static_cast<char>(marker) + Be16(data.size() + 2) + data;
}

std::string Dataset(int record, int id, const std::string& value) {
  return std::string("\x1C") + static_cast<char>(record) + static_cast<char>(id) + Be16(value.size()) + value;
}

// A record 2 as agencies fill it: some 40 datasets.
std::string TypicalIim() {
  std::string iim = Dataset(1, 90, "\x1B%G") + Dataset(2, 0, std::string("\0\4", 2)) + Dataset(2, 5, "Hafen 2024-05-17");
  for (int i = 0; i < 20; ++i) iim += Dataset(2, 25, "Schlagwort " + std::to_string(i));
  for (int i = 0; i < 4; ++i) iim += Dataset(2, 80, "Fotograf " + std::to_string(i)) + Dataset(2, 85, "Titel");
  iim += Dataset(2, 90, "Hamburg") + Dataset(2, 101, "Deutschland") + Dataset(2, 105, "Hafen im Nebel") +
         Dataset(2, 110, "Foto: Anna Berg") + Dataset(2, 115, "Agentur Nord") + Dataset(2, 116, "(c) 2024") +
         Dataset(2, 120, std::string(600, 'c'));
  return iim;
}

std::string LargeJpeg() {
  static const std::string jpeg = [] {
    std::string j = "\xFF\xD8";
    j += Segment(0xE0, std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
    j += Segment(0xE1, "Exif" + std::string(2, '\0') + std::string(40000, 'x'));  // Exif with a thumbnail
    j += Segment(0xE1, "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') + std::string(8000, ' '));
    j += Segment(0xE2, "ICC_PROFILE" + std::string(1, '\0') + std::string(3000, 'i'));
    const std::string iim = TypicalIim();
    std::string block = "8BIM" + Be16(0x0404) + std::string(2, '\0') + Be16(0) + Be16(iim.size()) + iim;
    if (iim.size() % 2) block += '\0';
    j += Segment(0xED, std::string("Photoshop 3.0\0", 14) + "8BIM" + Be16(0x03ED) + std::string(2, '\0') + Be16(0) +
                           Be16(16) + std::string(16, '\0') + block);
    for (int i = 0; i < 2; ++i) j += Segment(0xDB, std::string(65, '\x01'));
    j += Segment(0xC0, std::string("\x08\x0F\xC0\x0B\xD0\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 15));
    for (int i = 0; i < 4; ++i) j += Segment(0xC4, std::string(100, '\x02'));
    j += Segment(0xDA, std::string("\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 10));
    std::mt19937 random(7);
    std::string scan(6 * 1000 * 1000, '\0');
    for (char& c : scan) c = static_cast<char>(random() % 255);
    return j + scan + "\xFF\xD9";
  }();
  return jpeg;
}

void Load(TMemoryStream& stream, const std::string& bytes) {
  stream.SetSize(0);
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream.SetPosition(0);
}

kelvane::TFieldSet FieldSet() {
  kelvane::TFieldSet f;
  f.Bylines = {{"Anna Berg", "Fotografin"}, {"Ben Kurz", ""}};
  f.CopyrightNotice = "(c) 2024 Agentur Nord";
  f.City = "Hamburg";
  f.CountryName = "Deutschland";
  f.ProvinceOrState = "Hamburg";
  f.SubLocation = "Speicherstadt";
  f.DateCreated = EncodeDate(2024, 5, 17);
  f.Source = "Agentur Nord";
  f.Credit = "Foto: Anna Berg";
  f.Keywords = std::vector<std::string>{"Hafen", "Nebel", "Morgen"};
  f.Contacts = std::vector<std::string>{"Redaktion Nord", "+49 40 1234"};
  f.Headline = "Hafen im Nebel";
  f.CaptionOrAbstract = "Nebel über dem Hafen";
  return f;
}

void BM_SegmentWalkToApp13(benchmark::State& state) {
  TMemoryStream stream;
  Load(stream, LargeJpeg());
  for (auto _ : state) {
    stream.SetPosition(0);
    int count = 0;
    for (const auto& segment : ParseJPEGHeader(stream, {jmAPP13})) count += segment->GetTotalSize() > 0;
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_SegmentWalkToApp13);

void BM_SegmentWalkToEOI(benchmark::State& state) {
  TMemoryStream stream;
  Load(stream, LargeJpeg());
  for (auto _ : state) {
    stream.SetPosition(0);
    int count = 0;
    for (const auto& segment : ParseJPEGHeader(stream, TJPEGMarkers::All())) count += segment->GetTotalSize() > 0;
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(LargeJpeg().size()));
}
BENCHMARK(BM_SegmentWalkToEOI)->Unit(benchmark::kMillisecond);

void BM_IimRead(benchmark::State& state) {
  TMemoryStream stream;
  Load(stream, TypicalIim());
  TIPTCData data;
  for (auto _ : state) {
    stream.SetPosition(0);
    data.LoadFromStream(stream);
    benchmark::DoNotOptimize(data.Sections(2).Count());
  }
}
BENCHMARK(BM_IimRead);

void BM_IimWrite(benchmark::State& state) {
  TMemoryStream stream;
  Load(stream, TypicalIim());
  TIPTCData data;
  data.LoadFromStream(stream);
  TMemoryStream out;
  for (auto _ : state) {
    out.SetSize(0);
    data.SaveToStream(out);
    benchmark::DoNotOptimize(out.Memory());
  }
}
BENCHMARK(BM_IimWrite);

// Load, field set, rewrite of one image, all in memory.
void BM_LoadSetSaveInMemory(benchmark::State& state) {
  TMemoryStream input;
  Load(input, LargeJpeg());
  kelvane::TFieldSet fields = FieldSet();
  const bool nonAscii = fields.HasNonAscii();
  TIPTCData data;
  for (auto _ : state) {
    input.SetPosition(0);
    data.LoadFromJPEG(input);
    kelvane::ApplyFieldSet(data, fields, nonAscii);
    TGatherStream output(input.Bytes());
    input.SetPosition(0);
    data.SaveToJPEG(input, output);
    benchmark::DoNotOptimize(output.Equals(input.Bytes()));
  }
}
BENCHMARK(BM_LoadSetSaveInMemory);

// The same from a file on disk (in the page cache): open, header read once,
// the rewrite gathered with the image data as a range of the file.
void BM_LoadSetGatherFromFile(benchmark::State& state) {
  char name[] = "/tmp/kelvane-engine-bench-XXXXXX";
  const int fd = ::mkstemp(name);
  const std::string jpeg = LargeJpeg();
  if (fd < 0 || ::write(fd, jpeg.data(), jpeg.size()) != static_cast<ssize_t>(jpeg.size())) {
    state.SkipWithError("cannot write the test file");
    return;
  }
  ::close(fd);
  kelvane::TFieldSet fields = FieldSet();
  const bool nonAscii = fields.HasNonAscii();
  TIPTCData data;
  for (auto _ : state) {
    TSourceFile source(name);
    data.LoadFromJPEG(source);
    kelvane::ApplyFieldSet(data, fields, nonAscii);
    TGatherStream output(source);
    source.SetPosition(0);
    data.SaveToJPEG(source, output);
    benchmark::DoNotOptimize(output.Equals(source));
  }
  ::unlink(name);
}
BENCHMARK(BM_LoadSetGatherFromFile);

// The data of the first APP1 XMP segment of a corpus file, or "".
std::string CorpusXmp(const char* name) {
  try {
    TMemoryStream file;
    file.LoadFromFile(std::string(KELVANE_CORPUS_DIR) + "/" + name);
    for (const auto& segment : ParseJPEGHeader(file, {jmAPP1})) {
      const auto data = segment->GetData().Bytes();
      const std::string bytes(reinterpret_cast<const char*>(data.data()), data.size());
      if (bytes.starts_with(XMPSignature)) return bytes;
    }
  } catch (const Exception&) {
  }
  return {};
}

void BM_XMPLoad(benchmark::State& state, const char* name) {
  const std::string bytes = CorpusXmp(name);
  if (bytes.empty()) {
    state.SkipWithError("no corpus file with XMP");
    return;
  }
  TXMPPacket packet;
  for (auto _ : state) {
    TUserMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    packet.LoadFromStream(stream);
    benchmark::DoNotOptimize(packet.GetSchemaCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK_CAPTURE(BM_XMPLoad, DSC_3079, "DSC_3079.jpg")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_XMPLoad, ReaganLargeJpg, "ReaganLargeJpg.jpg")->Unit(benchmark::kMicrosecond);

void BM_XMPSerialise(benchmark::State& state, const char* name) {
  const std::string bytes = CorpusXmp(name);
  if (bytes.empty()) {
    state.SkipWithError("no corpus file with XMP");
    return;
  }
  TXMPPacket packet;
  TUserMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  packet.LoadFromStream(stream);
  for (auto _ : state) {
    std::string text = packet.XMLText();
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK_CAPTURE(BM_XMPSerialise, DSC_3079, "DSC_3079.jpg")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_XMPSerialise, ReaganLargeJpg, "ReaganLargeJpg.jpg")->Unit(benchmark::kMicrosecond);

std::string CorpusPath(const char* name) { return std::string(KELVANE_CORPUS_DIR) + "/" + name; }

void BM_ExifLoadFromMemory(benchmark::State& state, const char* name) {
  TMemoryStream file;
  try {
    file.LoadFromFile(CorpusPath(name));
  } catch (const Exception&) {
    state.SkipWithError("no corpus file");
    return;
  }
  TCustomExifData data;
  for (auto _ : state) {
    file.SetPosition(0);
    data.LoadFromJPEGStream(file);
    benchmark::DoNotOptimize(data.RawSection(skExif).Count());
  }
}
BENCHMARK_CAPTURE(BM_ExifLoadFromMemory, Samsung, "exiv2-bug2565.jpg")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExifLoadFromMemory, NikonD70, "exiv2-nikon-d70.jpg")->Unit(benchmark::kMicrosecond);

void BM_ExifLoadFromFile(benchmark::State& state, const char* name) {
  const std::string path = CorpusPath(name);
  if (::access(path.c_str(), R_OK) != 0) {
    state.SkipWithError("no corpus file");
    return;
  }
  TCustomExifData data;
  for (auto _ : state) {
    data.LoadFromJPEG(path);
    benchmark::DoNotOptimize(data.RawSection(skExif).Count());
  }
}
BENCHMARK_CAPTURE(BM_ExifLoadFromFile, Samsung, "exiv2-bug2565.jpg")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExifLoadFromFile, NikonD70, "exiv2-nikon-d70.jpg")->Unit(benchmark::kMicrosecond);

// The sidecar step: a camera file's Exif and XMP loaded from memory, the
// packet brought into line with the Exif data under upAlwaysWrite (Rewrite)
// and written out as text; and Rewrite + XMLText alone on a loaded container,
// whose packet is already up to date.
void BM_ExifRewriteSidecar(benchmark::State& state, const char* name) {
  TMemoryStream file;
  try {
    file.LoadFromFile(CorpusPath(name));
  } catch (const Exception&) {
    state.SkipWithError("no corpus file");
    return;
  }
  for (auto _ : state) {
    TExifData data;
    file.SetPosition(0);
    data.LoadFromJPEGStream(file);
    data.SetUpdatePolicy(upAlwaysWrite);
    data.Rewrite();
    const std::string text = data.XMPPacket().XMLText();
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK_CAPTURE(BM_ExifRewriteSidecar, NikonD70, "exiv2-nikon-d70.jpg")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExifRewriteSidecar, ReaganLargeJpg, "ReaganLargeJpg.jpg")->Unit(benchmark::kMicrosecond);

void BM_ExifRewriteAndText(benchmark::State& state, const char* name) {
  TExifData data;
  try {
    data.LoadFromJPEG(CorpusPath(name));
  } catch (const Exception&) {
    state.SkipWithError("no corpus file");
    return;
  }
  data.SetUpdatePolicy(upAlwaysWrite);
  data.Rewrite();
  for (auto _ : state) {
    data.Rewrite();
    const std::string text = data.XMPPacket().XMLText();
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK_CAPTURE(BM_ExifRewriteAndText, NikonD70, "exiv2-nikon-d70.jpg")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExifRewriteAndText, ReaganLargeJpg, "ReaganLargeJpg.jpg")->Unit(benchmark::kMicrosecond);

// The capture date as the tagging run reads it: from a file whose headers
// the IPTC load has read already (a TExifData with its thumbnail).
void BM_CaptureDateFromOpenFile(benchmark::State& state, const char* name) {
  const std::string path = CorpusPath(name);
  if (::access(path.c_str(), R_OK) != 0) {
    state.SkipWithError("no corpus file");
    return;
  }
  TSourceFile file(path);
  TIPTCData iptc;
  iptc.LoadFromJPEG(file);
  for (auto _ : state) {
    file.SetPosition(0);
    benchmark::DoNotOptimize(kelvane::ReadCaptureDate(file));
  }
}
BENCHMARK_CAPTURE(BM_CaptureDateFromOpenFile, Samsung, "exiv2-bug2565.jpg")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CaptureDateFromOpenFile, NikonD70, "exiv2-nikon-d70.jpg")->Unit(benchmark::kMicrosecond);

// The maker note read into its section (a new container each time, as the
// note is read once per container).
void BM_MakerNoteRead(benchmark::State& state, const char* name) {
  TMemoryStream file;
  try {
    file.LoadFromFile(CorpusPath(name));
  } catch (const Exception&) {
    state.SkipWithError("no corpus file");
    return;
  }
  for (auto _ : state) {
    TCustomExifData data;
    file.SetPosition(0);
    data.LoadFromJPEGStream(file);
    benchmark::DoNotOptimize(data.Sections(skMakerNote).Count());
  }
}
BENCHMARK_CAPTURE(BM_MakerNoteRead, Canon20D, "exiv2-canon-eos-20d.jpg")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MakerNoteRead, NikonD70, "exiv2-nikon-d70.jpg")->Unit(benchmark::kMicrosecond);

// A whole Exif block written, its maker note and thumbnail included.
void BM_SaveExifBlock(benchmark::State& state, const char* name) {
  TExifData data;
  try {
    data.LoadFromJPEG(CorpusPath(name));
  } catch (const Exception&) {
    state.SkipWithError("no corpus file");
    return;
  }
  TMemoryStream block;
  for (auto _ : state) {
    block.SetSize(0);
    data.SaveExifBlock(block);
    benchmark::DoNotOptimize(block.GetSize());
  }
}
BENCHMARK_CAPTURE(BM_SaveExifBlock, NikonD70, "exiv2-nikon-d70.jpg")->Unit(benchmark::kMicrosecond);

// A camera-size thumbnail (the Samsung's 504 x 376) reduced to 160 x 120
// and encoded: decoded at the codec's 1/2 scale, then area-filtered.
void BM_ShrinkThumbnail(benchmark::State& state, const char* name) {
  TExifData data;
  try {
    data.LoadFromJPEG(CorpusPath(name));
  } catch (const Exception&) {
    state.SkipWithError("no corpus file");
    return;
  }
  for (auto _ : state) {
    TJPEGImage thumb;
    thumb.Assign(data.Thumbnail());
    TExifData::StretchToFit(thumb, thumb, 160, 120);
    benchmark::DoNotOptimize(thumb.Bytes().size());
  }
}
BENCHMARK_CAPTURE(BM_ShrinkThumbnail, Samsung, "exiv2-bug2565.jpg")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
