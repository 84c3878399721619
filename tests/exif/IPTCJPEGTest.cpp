// TIPTCData in JPEG files: loading the first IPTC block, the stream rewrite
// with its placement rules, and the in-place and copy rewrites of files,
// which must leave a file as it was whenever they fail.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "exif/base/StreamHelper.h"
#include "exif/iptc/IPTC.h"
#include "exif/jpeg/JPEGUtils.h"
#include "exif/writer/SafeFile.h"
#include "tests/exif/TestFiles.h"

using namespace zelk;
using namespace kelvane_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Text(std::string_view s) { return {s.begin(), s.end()}; }

Bytes BigEndian32(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n)};
}

// FF, marker, big-endian length (data + 2), data.
Bytes Seg(std::uint8_t marker, const Bytes& data) {
  const std::size_t length = data.size() + 2;
  return Bytes{0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)} + data;
}

// A resource block with an empty name: signature, ID, 00 00 (name length and
// pad), 32-bit size, data, pad to even.
Bytes Block(std::string_view signature, std::uint16_t id, const Bytes& data) {
  Bytes out = Text(signature) + Bytes{static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0, 0} +
              BigEndian32(static_cast<std::uint32_t>(data.size())) + data;
  if (data.size() % 2 != 0) out.push_back(0);
  return out;
}

// One IIM dataset: 1C, record, dataset, 16-bit size, value.
Bytes IIM(std::uint8_t record, std::uint8_t id, std::string_view value) {
  return Bytes{0x1C, record, id, static_cast<std::uint8_t>(value.size() >> 8), static_cast<std::uint8_t>(value.size())} +
         Text(value);
}

const Bytes kSOI{0xFF, 0xD8};
const Bytes kEOI{0xFF, 0xD9};
const Bytes kPhotoshop3 = Text(std::string_view("Photoshop 3.0\0", 14));
const Bytes kJFIF = Seg(jmAPP0, Text(std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14)));
const Bytes kExif = Seg(jmAPP1, Text(std::string_view("Exif\0\0MM\0\x2A\0\0\0\x08\0\0", 16)));
// Tables, frame, a scan whose data holds FF 00 and a restart marker, EOI:
// the image part, which every rewrite copies untouched.
const Bytes kImage = Seg(jmDQT, Bytes{0x00} + Bytes(64, 1)) +
                     Seg(jmSOF0, Bytes{0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00}) +
                     Seg(jmDHT, Bytes{0x00, 0x01} + Bytes(15, 0) + Bytes{0x00}) +
                     Seg(jmSOS, Bytes{0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}) +
                     Bytes{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0x78} + kEOI;
// A resolution info block (03ED), 16 bytes of data.
const Bytes kResolution = Block("8BIM", 0x03ED, Bytes{0, 0x48, 0, 0, 0, 1, 0, 1, 0, 0x48, 0, 0, 0, 1, 0, 1});
const Bytes kOldIptc = IIM(2, 0, std::string_view("\x00\x02", 2)) + IIM(2, 120, "Alte Unterschrift") + IIM(2, 25, "alt");
const std::string kCaption = "Neue Bildunterschrift";  // odd length: the block gets a pad byte
const Bytes kNewIptc = IIM(2, 120, kCaption);

Bytes IptcBlock(const Bytes& iim) { return Block("8BIM", 0x0404, iim); }
Bytes App13(const Bytes& blocks) { return Seg(jmAPP13, kPhotoshop3 + blocks); }
// The blocks split over two APP13 segments after their first at bytes.
Bytes SplitApp13(const Bytes& blocks, std::size_t at) {
  return App13(Bytes(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(at))) +
         App13(Bytes(blocks.begin() + static_cast<std::ptrdiff_t>(at), blocks.end()));
}

Bytes Contents(const TCustomMemoryStream& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.Bytes().data());
  return {p, p + s.Bytes().size()};
}

Bytes Contents(const TGatherStream& s) {
  Bytes out;
  for (const auto piece : s.Pieces()) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(piece.data());
    out.insert(out.end(), p, p + piece.size());
  }
  return out;
}

void Load(TMemoryStream& stream, const Bytes& bytes) {
  stream.Clear();
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream.SetPosition(0);
}

// A stream that is no memory stream, so that copies take the chunked path.
class TOpaqueStream : public TStream {
public:
  explicit TOpaqueStream(const Bytes& bytes) { Load(FInner, bytes); }
  std::int64_t Read(void* buffer, std::int64_t count) override { return FInner.Read(buffer, count); }
  std::int64_t Write(const void* buffer, std::int64_t count) override { return FInner.Write(buffer, count); }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return FInner.Seek(offset, origin); }
  void SetSize(std::int64_t size) override { FInner.SetSize(size); }

private:
  TMemoryStream FInner;
};

// "record:dataset=value ..." for every dataset, records ascending.
std::string Describe(const TIPTCData& data) {
  std::string out;
  for (int r = 1; r <= 9; ++r) {
    for (const TIPTCTag& tag : data.Sections(r).Tags()) {
      if (!out.empty()) out += ' ';
      out += Format("%d:%d=", r, tag.ID());
      for (const char c : tag.GetRawString()) {
        out += c >= 0x20 && c < 0x7F ? std::string(1, c) : Format("\\x%02X", static_cast<unsigned char>(c));
      }
    }
  }
  return out;
}

// An object holding 2:120 with the caption; an empty caption leaves it empty.
std::unique_ptr<TIPTCData> WithCaption(const std::string& caption) {
  auto data = std::make_unique<TIPTCData>();
  data->SetCaptionOrAbstract(caption);
  return data;
}

Bytes Rewritten(const TIPTCData& data, const Bytes& input) {
  TMemoryStream in, out;
  Load(in, input);
  data.SaveToJPEG(in, out);
  return Contents(out);
}

}  // namespace

// ------------------------------------------------------------------ loading

TEST(IPTCLoadFromJPEG, ReadsEveryIptcBlockOfTheFile) {
  struct Case {
    const char* name;
    Bytes jpeg;
    std::string expected;
  };
  const Case cases[] = {
      {"no APP13: the object is cleared", kSOI + kJFIF + kExif + kImage, ""},
      {"IPTC block behind a resolution block", kSOI + kJFIF + App13(kResolution + IptcBlock(kOldIptc)) + kImage,
       "2:0=\\x00\\x02 2:120=Alte Unterschrift 2:25=alt"},
      {"first APP13 holds only a resolution block, the second the IPTC block",
       kSOI + App13(kResolution) + App13(IptcBlock(IIM(2, 5, "zwei"))) + kImage, "2:5=zwei"},
      {"two IPTC blocks in one segment add up, in order",
       kSOI + App13(IptcBlock(IIM(2, 25, "eins")) + IptcBlock(IIM(2, 25, "zwei"))) + kImage, "2:25=eins 2:25=zwei"},
      {"IPTC blocks in two APP13 segments add up",
       kSOI + App13(IptcBlock(IIM(2, 5, "eins"))) + Seg(jmAPP2, Text("ICC")) + App13(IptcBlock(IIM(2, 80, "zwei"))) +
           kImage,
       "2:5=eins 2:80=zwei"},
      {"a later block's record version gives way to the first",
       kSOI + App13(IptcBlock(IIM(2, 0, std::string_view("\0\4", 2)) + IIM(2, 110, "eins")) +
                    IptcBlock(IIM(2, 0, std::string_view("\0\2", 2)) + IIM(2, 110, "zwei"))) +
           kImage,
       "2:0=\\x00\\x04 2:110=eins 2:110=zwei"},
      {"resource data split over two segments, in the middle of a block",
       kSOI + SplitApp13(kResolution + IptcBlock(IIM(2, 5, "geteilt")), kResolution.size() + 7) + kImage,
       "2:5=geteilt"},
      {"an 0404 block of 4 bytes is no IPTC block",
       kSOI + App13(Block("8BIM", 0x0404, Bytes{0x1C, 2, 5, 0}) + IptcBlock(IIM(2, 5, "echt"))) + kImage, "2:5=echt"},
      {"any signature is accepted", kSOI + App13(Block("PHUT", 0x0404, IIM(2, 80, "Early"))) + kImage, "2:80=Early"},
      {"the old 19-byte header",
       kSOI + Seg(jmAPP13, Text("Adobe_Photoshop2.5:") + IptcBlock(IIM(2, 5, "alt"))) + kImage, "2:5=alt"},
      {"an APP13 segment of another program is ignored",
       kSOI + Seg(jmAPP13, Text("Someone else's data") + IptcBlock(IIM(2, 5, "fremd"))) + kImage, ""},
      {"IPTC in an APP13 behind the image data is not looked for",
       kSOI + kImage + App13(IptcBlock(IIM(2, 5, "spaet"))), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = WithCaption("vorher");
    TMemoryStream stream;
    Load(stream, c.jpeg);
    data->LoadFromJPEG(stream);
    EXPECT_EQ(Describe(*data), c.expected);
  }
}

TEST(IPTCLoadFromJPEG, FailuresBeforeAnIptcBlockLeaveTheObjectUnchanged) {
  struct Case {
    const char* name;
    Bytes jpeg;
    const std::type_info& error;
  };
  const Bytes app13 = App13(kResolution + IptcBlock(kOldIptc));
  const Case cases[] = {
      {"not a JPEG", Text("GIF89a") + kImage, typeid(EInvalidJPEGHeader)},
      {"empty", {}, typeid(EReadError)},
      {"APP13 cut short", kSOI + kJFIF + Bytes(app13.begin(), app13.end() - 3), typeid(EReadError)},
      {"a block reaching beyond its segment", kSOI + App13(Text("8BIM") + Bytes{4, 4, 0, 0, 0, 0, 0x10, 0} + Bytes(8, 0x1C)),
       typeid(EReadError)},
      {"segment length below 2", kSOI + Bytes{0xFF, jmAPP13, 0x00, 0x01}, typeid(EInvalidJPEGHeader)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = WithCaption("vorher");
    TMemoryStream stream;
    Load(stream, c.jpeg);
    try {
      data->LoadFromJPEG(stream);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(typeid(e), c.error) << e.what();
    }
    EXPECT_EQ(Describe(*data), "2:120=vorher");
  }
  // Malformed IIM data in the IPTC block: the datasets before it stay.
  TIPTCData data;
  TMemoryStream stream;
  Load(stream, kSOI + App13(IptcBlock(IIM(2, 5, "gut") + IIM(12, 5, "schlecht"))) + kImage);
  EXPECT_THROW(data.LoadFromJPEG(stream), EInvalidIPTCData);
  EXPECT_EQ(Describe(data), "2:5=gut");
}

// The template and show commands load many files: the walk must read the
// segment headers and the APP13 segments, not the image data.
TEST(IPTCLoadFromJPEG, ReadsOnlyHeadersAndTheApp13Segments) {
  class TCountingStream : public TMemoryStream {
  public:
    std::int64_t Read(void* buffer, std::int64_t count) override {
      const std::int64_t n = TMemoryStream::Read(buffer, count);
      BytesRead += n;
      return n;
    }
    std::int64_t BytesRead = 0;
  } stream;
  const Bytes app13 = App13(IptcBlock(IIM(2, 5, "Titel")));
  const Bytes jpeg = kSOI + Seg(jmAPP1, Bytes(60000, 0xE1)) + app13 + Seg(jmAPP2, Bytes(60000, 0xE2)) + kImage +
                     Bytes(1 << 20, 0x55) + kEOI;
  Load(stream, jpeg);
  TIPTCData data;
  data.LoadFromJPEG(stream);
  EXPECT_EQ(Describe(data), "2:5=Titel");
  EXPECT_LT(stream.BytesRead, static_cast<std::int64_t>(app13.size()) + 200);

  // The file form reads through its buffer the same way.
  TTempDir dir;
  WriteFileBytes(dir / "a.jpg", jpeg);
  data.Clear();
  data.LoadFromJPEG((dir / "a.jpg").string());
  EXPECT_EQ(Describe(data), "2:5=Titel");
  try {
    data.LoadFromJPEG((dir / "fehlt.jpg").string());
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Datei " + (dir / "fehlt.jpg").string() + " kann nicht geöffnet werden. Datei oder Verzeichnis nicht gefunden");
  }
  EXPECT_EQ(Describe(data), "2:5=Titel");
}

// ------------------------------------------------------------ stream rewrite

namespace {

struct RewriteCase {
  const char* name;
  Bytes input;
  bool withCaption;  // the object holds 2:120 kCaption, else it is empty
  Bytes expected;
};

const RewriteCase kRewriteCases[] = {
    {"new APP13 after APP0 and APP1, before DQT", kSOI + kJFIF + kExif + kImage, true,
     kSOI + kJFIF + kExif + App13(IptcBlock(kNewIptc)) + kImage},
    {"the new IPTC block comes first, the resolution block follows byte for byte",
     kSOI + kJFIF + App13(kResolution + IptcBlock(kOldIptc)) + kImage, true,
     kSOI + kJFIF + App13(IptcBlock(kNewIptc) + kResolution) + kImage},
    {"empty object, APP13 with only an IPTC block: header alone, length 00 10",
     kSOI + kJFIF + App13(IptcBlock(kOldIptc)) + kImage, false,
     kSOI + kJFIF + Bytes{0xFF, 0xED, 0x00, 0x10} + kPhotoshop3 + kImage},
    {"empty object, no APP13: the same bytes", kSOI + kJFIF + kExif + kImage, false, kSOI + kJFIF + kExif + kImage},
    {"a header-only APP13 is no Photoshop segment: the new one goes before it",
     kSOI + kJFIF + kExif + App13({}) + kImage, true,
     kSOI + kJFIF + kExif + App13(IptcBlock(kNewIptc)) + App13({}) + kImage},
    {"two Photoshop APP13 in a row are one resource list: one segment comes out",
     kSOI + App13(IptcBlock(kOldIptc) + kResolution) + App13(IptcBlock(IIM(2, 5, "zwei")) + Block("8BIM", 0x040B, Text("url"))) + kImage,
     true, kSOI + App13(IptcBlock(kNewIptc) + kResolution + Block("8BIM", 0x040B, Text("url"))) + kImage},
    {"a later Photoshop APP13 keeps only its other blocks",
     kSOI + App13(IptcBlock(kOldIptc) + kResolution) + Seg(jmAPP2, Text("ICC")) +
         App13(IptcBlock(IIM(2, 5, "zwei")) + Block("8BIM", 0x040B, Text("url"))) + kImage,
     true,
     kSOI + App13(IptcBlock(kNewIptc) + kResolution) + Seg(jmAPP2, Text("ICC")) +
         App13(Block("8BIM", 0x040B, Text("url"))) + kImage},
    {"resource data split inside a block is joined, every other block kept byte for byte",
     kSOI + kJFIF + SplitApp13(kResolution + IptcBlock(kOldIptc) + Block("8BIM", 0x040B, Text("url")), 21) + kImage,
     true, kSOI + kJFIF + App13(IptcBlock(kNewIptc) + kResolution + Block("8BIM", 0x040B, Text("url"))) + kImage},
    {"empty object strips the IPTC blocks of every Photoshop APP13",
     kSOI + App13(IptcBlock(kOldIptc)) + kJFIF + App13(kResolution + IptcBlock(kOldIptc)) + kImage, false,
     kSOI + App13({}) + kJFIF + App13(kResolution) + kImage},
    {"the 19-byte header comes out as the 14-byte one",
     kSOI + Seg(jmAPP13, Text("Adobe_Photoshop2.5:") + kResolution + IptcBlock(kOldIptc)) + kImage, true,
     kSOI + App13(IptcBlock(kNewIptc) + kResolution) + kImage},
    {"another program's APP13 is copied; the new one goes before it",
     kSOI + kJFIF + Seg(jmAPP13, Text("Ducky and others")) + kImage, true,
     kSOI + kJFIF + App13(IptcBlock(kNewIptc)) + Seg(jmAPP13, Text("Ducky and others")) + kImage},
    {"the insertion stops at the first segment that is neither APP0 nor APP1",
     kSOI + kExif + kJFIF + kExif + Seg(jmAPP2, Text("ICC")) + kExif + kImage, true,
     kSOI + kExif + kJFIF + kExif + App13(IptcBlock(kNewIptc)) + Seg(jmAPP2, Text("ICC")) + kExif + kImage},
    {"a comment right after SOI: the new APP13 goes before it", kSOI + Seg(jmCOM, Text("hi")) + kJFIF + kImage, true,
     kSOI + App13(IptcBlock(kNewIptc)) + Seg(jmCOM, Text("hi")) + kJFIF + kImage},
    {"every IPTC block of a segment goes, a 4-byte 0404 block stays",
     kSOI + App13(IptcBlock(kOldIptc) + Block("8BIM", 0x0404, Bytes{0x1C, 2, 0, 0}) + IptcBlock(IIM(2, 5, "x"))) + kImage,
     true, kSOI + App13(IptcBlock(kNewIptc) + Block("8BIM", 0x0404, Bytes{0x1C, 2, 0, 0})) + kImage},
    {"a final block without data and the padding after it are kept",
     kSOI + App13(kResolution + IptcBlock(kOldIptc) + Block("8BIM", 0x0FA0, {}) + Bytes{0, 0, 0}) + kImage, true,
     kSOI + App13(IptcBlock(kNewIptc) + kResolution + Block("8BIM", 0x0FA0, {}) + Bytes{0, 0, 0}) + kImage},
    {"a block whose pad byte is not zero is kept as it is",
     kSOI + App13(Text("8BIM") + Bytes{0x04, 0x0B, 0, 0, 0, 0, 0, 3} + Text("url") + Bytes{0x2A} + IptcBlock(kOldIptc)) +
         kImage,
     true, kSOI + App13(IptcBlock(kNewIptc) + Text("8BIM") + Bytes{0x04, 0x0B, 0, 0, 0, 0, 0, 3} + Text("url") + Bytes{0x2A}) + kImage},
    {"an APP13 behind the scan is not reached: the new one goes before DQT", kSOI + kImage + App13(IptcBlock(kOldIptc)),
     true, kSOI + App13(IptcBlock(kNewIptc)) + kImage + App13(IptcBlock(kOldIptc))},
    {"bare SOI and EOI", kSOI + kEOI, true, kSOI + App13(IptcBlock(kNewIptc)) + kEOI},
    {"nothing but APP0 before garbage: nothing is inserted", kSOI + kJFIF + Text("garbage"), true,
     kSOI + kJFIF + Text("garbage")},
};

}  // namespace

// Every case through a memory input (copied in place) and another stream,
// into a memory stream and into the gather stream the file rewrite uses.
TEST(IPTCSaveToJPEG, StreamRewritePlacesTheIptcBlock) {
  for (const RewriteCase& c : kRewriteCases) {
    SCOPED_TRACE(c.name);
    const auto owned = WithCaption(c.withCaption ? kCaption : "");
    const TIPTCData& data = *owned;
    TMemoryStream memoryIn;
    Load(memoryIn, c.input);
    TMemoryStream out;
    data.SaveToJPEG(memoryIn, out);
    EXPECT_EQ(Contents(out), c.expected);

    TOpaqueStream opaqueIn(c.input);
    TMemoryStream out2;
    data.SaveToJPEG(opaqueIn, out2);
    EXPECT_EQ(Contents(out2), c.expected);

    memoryIn.SetPosition(0);
    TGatherStream gathered(memoryIn.Bytes());
    data.SaveToJPEG(memoryIn, gathered);
    EXPECT_EQ(Contents(gathered), c.expected);
    EXPECT_EQ(gathered.Equals(memoryIn.Bytes()), c.expected == c.input);

    // The result reads back as what was saved.
    TIPTCData back;
    TMemoryStream result;
    Load(result, c.expected);
    back.LoadFromJPEG(result);
    EXPECT_EQ(Describe(back), c.withCaption && c.expected != c.input ? "2:120=" + kCaption : "");
  }
}

TEST(IPTCSaveToJPEG, StartsAtTheInputPositionAndWritesAtTheOutputPosition) {
  const Bytes jpeg = kSOI + kJFIF + kImage;
  TMemoryStream in, out;
  Load(in, Text("prefix") + jpeg + Text("suffix"));
  in.SetPosition(6);
  out.WriteBuffer("OUT", 3);
  WithCaption(kCaption)->SaveToJPEG(in, out);
  EXPECT_EQ(Contents(out), Text("OUT") + kSOI + kJFIF + App13(IptcBlock(kNewIptc)) + kImage + Text("suffix"));

  Load(in, Text("GIF89a"));
  EXPECT_THROW(WithCaption(kCaption)->SaveToJPEG(in, out), EInvalidJPEGHeader);
  try {
    WithCaption(kCaption)->SaveToJPEG(in, out);
  } catch (const EInvalidJPEGHeader& e) {
    EXPECT_STREQ(e.what(), "JPEG header is not valid");
  }
}

// An output that takes only N bytes: every N short of the result fails with
// the write error, never with a partial success.
TEST(IPTCSaveToJPEG, AFailingOutputRaisesTheWriteError) {
  class TShortStream : public TMemoryStream {
  public:
    explicit TShortStream(std::int64_t limit) : FLimit(limit) {}
    std::int64_t Write(const void* buffer, std::int64_t count) override {
      return TMemoryStream::Write(buffer, std::min(count, std::max<std::int64_t>(FLimit - GetPosition(), 0)));
    }

  private:
    std::int64_t FLimit;
  };
  const Bytes input = kSOI + kJFIF + App13(kResolution + IptcBlock(kOldIptc)) + kImage;
  const auto owned = WithCaption(kCaption);
  const TIPTCData& data = *owned;
  const Bytes expected = Rewritten(data, input);
  for (std::int64_t limit = 0; limit <= static_cast<std::int64_t>(expected.size()); ++limit) {
    SCOPED_TRACE(limit);
    TMemoryStream in;
    Load(in, input);
    TShortStream out(limit);
    if (limit < static_cast<std::int64_t>(expected.size())) {
      try {
        data.SaveToJPEG(in, out);
        ADD_FAILURE() << "no error";
      } catch (const EWriteError& e) {
        EXPECT_STREQ(e.what(), "Stream-Schreibfehler");
      }
    } else {
      data.SaveToJPEG(in, out);
      EXPECT_EQ(Contents(out), expected);
    }
  }
}

// The largest APP13 data a segment can carry is 65533 bytes; with the header
// (14), the block header (12) and an extended dataset header (9), a caption
// of 65497 bytes gives 65532 bytes (blocks are even). Anything larger goes on
// in a second segment, which other readers join again.
TEST(IPTCSaveToJPEG, ResourceDataBeyondOneSegmentIsSplit) {
  const Bytes input = kSOI + kJFIF + kImage;
  const Bytes fits = Rewritten(*WithCaption(std::string(65497, 'a')), input);
  ASSERT_GT(fits.size(), 24u);
  EXPECT_EQ(fits[20], 0xFF);
  EXPECT_EQ(fits[21], jmAPP13);
  EXPECT_EQ(fits[22] << 8 | fits[23], 65534);  // length field = data + 2
  EXPECT_EQ(Bytes(fits.begin() + 20 + 65536, fits.end()), kImage);

  struct Case {
    const char* name;
    Bytes input;
    std::size_t captionSize;
    Bytes others;  // the blocks after the IPTC block
  };
  const Bytes big = Block("8BIM", 0x0409, Bytes(40000, 7));
  const Bytes nearlyFull = Block("8BIM", 0x0409, Bytes(65500, 7));
  const Case cases[] = {
      {"one byte more", input, 65498, {}},
      {"the old segment's other blocks count too", kSOI + App13(big) + kImage, 30000, big},
      {"IPTC in a second segment behind a nearly full first",
       kSOI + App13(nearlyFull) + App13(IptcBlock(kOldIptc)) + kImage, 100, nearlyFull},
      {"a caption of three segments' worth", input, 140000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = WithCaption(std::string(c.captionSize, 'b'));
    const Bytes out = Rewritten(*data, c.input);
    // The segments in order: each at most 65535 bytes long, each with the
    // header; their data after the headers is the resource list.
    TMemoryStream stream;
    Load(stream, out);
    Bytes resources;
    std::int64_t end = 0;
    int count = 0;
    for (const auto& segment : ParseJPEGHeader(stream, {jmAPP13})) {
      if (count > 0) {
        EXPECT_EQ(segment->GetOffset(), end);
      }
      const Bytes whole = Contents(segment->GetData());
      ASSERT_GE(whole.size(), 14u);
      EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 14), kPhotoshop3);
      resources = resources + Bytes(whole.begin() + 14, whole.end());
      end = segment->GetOffset() + segment->GetTotalSize();
      ++count;
    }
    EXPECT_EQ(count, static_cast<int>((resources.size() + 65518) / 65519));
    TMemoryStream block;
    data->SaveToStream(block);
    EXPECT_EQ(resources, IptcBlock(Contents(block)) + c.others);
    TIPTCData back;
    stream.SetPosition(0);
    back.LoadFromJPEG(stream);
    EXPECT_EQ(back.GetCaptionOrAbstract(), std::string(c.captionSize, 'b'));
    // Saving again with the same data changes nothing.
    EXPECT_EQ(Rewritten(back, out), out);
  }
}

// ------------------------------------------------------------ file rewrite

namespace {

class IPTCFileRewrite : public testing::Test {
protected:
  // A file in the test folder with the given bytes and permission bits.
  std::string MakeFile(const std::string& name, const Bytes& bytes, mode_t mode = 0644) {
    const fs::path path = FDir / name;
    WriteFileBytes(path, bytes);
    ::chmod(path.c_str(), mode);
    return path.string();
  }
  std::set<std::string> Names() const { return NamesIn(FDir.Path()); }

  TTempDir FDir;
  const Bytes FInput = kSOI + kJFIF + kExif + App13(kResolution + IptcBlock(kOldIptc)) + kImage;
  const Bytes FOutput = kSOI + kJFIF + kExif + App13(IptcBlock(kNewIptc) + kResolution) + kImage;
  const std::unique_ptr<TIPTCData> FOwnedData = WithCaption(kCaption);
  const TIPTCData& FData = *FOwnedData;
};

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// A failed call: its error class and message, or "" when it succeeded.
template <typename F>
std::string ErrorOf(F&& call) {
  try {
    call();
    return "";
  } catch (const std::exception& e) {
    return std::string(typeid(e).name()) + ": " + e.what();
  }
}

std::string ErrorName(const std::type_info& type) { return type.name(); }

}  // namespace

TEST_F(IPTCFileRewrite, ReplacesTheFileKeepingItsPermissionBits) {
  const std::string file = MakeFile("bild.jpg", FInput, 0640);
  const auto before = StatOf(file);
  FData.SaveToJPEG(file);
  EXPECT_EQ(ReadFileBytes(file), FOutput);
  const auto after = StatOf(file);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the old one's place
  EXPECT_EQ(Names(), std::set<std::string>{"bild.jpg"});

  TIPTCData back;
  back.LoadFromJPEG(file);
  EXPECT_EQ(Describe(back), "2:120=" + kCaption);
}

// The rewritten file keeps the original's extended attributes and its POSIX
// ACL (kept by the system as the attribute system.posix_acl_access), as
// cp -a keeps them; a copy into another file does not take them.
TEST_F(IPTCFileRewrite, KeepsExtendedAttributesAndAcl) {
  const std::string file = MakeFile("bild.jpg", FInput, 0640);
  const std::string note = "Freigabe: Redaktion Nord";
  if (::setxattr(file.c_str(), "user.kelvane.note", note.data(), note.size(), 0) != 0)
    GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
  // An access ACL: owner rw, user 4242 r, owning group r, mask r, others
  // nothing (version 2, then tag, permissions and id per entry, little-endian).
  const auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    return Bytes{static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(perm), 0,
                 static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id >> 16),
                 static_cast<std::uint8_t>(id >> 24)};
  };
  const Bytes acl = Bytes{2, 0, 0, 0} + entry(0x01, 6, 0xFFFFFFFF) + entry(0x02, 4, 4242) + entry(0x04, 4, 0xFFFFFFFF) +
                    entry(0x10, 4, 0xFFFFFFFF) + entry(0x20, 0, 0xFFFFFFFF);
  const bool withAcl = ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  const auto attribute = [](const std::string& path, const char* name) {
    std::string value(256, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    return n < 0 ? std::string("(none)") : value.substr(0, static_cast<std::size_t>(n));
  };
  const std::string aclBefore = attribute(file, "system.posix_acl_access");
  const mode_t modeBefore = StatOf(file).st_mode & 07777;

  FData.SaveToJPEG(file);
  EXPECT_EQ(ReadFileBytes(file), FOutput);
  EXPECT_EQ(attribute(file, "user.kelvane.note"), note);
  if (withAcl) {
    EXPECT_EQ(attribute(file, "system.posix_acl_access"), aclBefore);
  }
  EXPECT_EQ(StatOf(file).st_mode & 07777, modeBefore);

  const std::string copy = (FDir / "kopie.jpg").string();
  FData.SaveToJPEG(file, copy);
  EXPECT_EQ(attribute(copy, "user.kelvane.note"), "(none)");
}

TEST_F(IPTCFileRewrite, RootKeepsTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  const std::string file = MakeFile("fremd.jpg", FInput, 0664);
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  FData.SaveToJPEG(file);
  const auto st = StatOf(file);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// When the rewrite would produce the bytes already there, the file is not
// touched at all: same inode, same modification time.
TEST_F(IPTCFileRewrite, NothingToChangeWritesNothing) {
  const std::string plain = MakeFile("plain.jpg", kSOI + kJFIF + kImage);
  const std::string tagged = MakeFile("tagged.jpg", FOutput);
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const std::string& file : {plain, tagged}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    const auto before = StatOf(file);
    TIPTCData data;
    data.LoadFromJPEG(file);
    data.SaveToJPEG(file);
    const auto after = StatOf(file);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
  }
  EXPECT_EQ(Names(), (std::set<std::string>{"plain.jpg", "tagged.jpg"}));
}

TEST_F(IPTCFileRewrite, FailuresLeaveTheFileAndNoTemporaryFile) {
  const Bytes cut(FInput.begin(), FInput.begin() + 60);  // inside the APP13 segment
  struct Case {
    const char* name;
    Bytes content;
    std::string error;
  };
  const Case cases[] = {
      {"not a JPEG", Text("GIF89a, not a JPEG"), ErrorName(typeid(EInvalidJPEGHeader)) + ": JPEG header is not valid"},
      {"truncated", cut, ErrorName(typeid(EReadError)) + ": Stream-Lesefehler"},
      {"broken resource block", kSOI + App13(Text("8BIM") + Bytes{4, 4, 0, 0, 0, 0, 0x10, 0} + Bytes(8, 0x1C)) + kImage,
       ErrorName(typeid(EReadError)) + ": Stream-Lesefehler"},
      // The stream form inserts nothing here; the file would keep its old
      // content while the call passed for a success.
      {"no place for the IPTC segment", kSOI + kJFIF + kExif + Text("garbage"),
       ErrorName(typeid(EInvalidJPEGHeader)) + ": JPEG header is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = MakeFile("x.jpg", c.content);
    EXPECT_EQ(ErrorOf([&] { FData.SaveToJPEG(file); }), c.error);
    EXPECT_EQ(ReadFileBytes(file), c.content);
    EXPECT_EQ(Names(), std::set<std::string>{"x.jpg"});
  }

  const std::string gone = (FDir / "weg.jpg").string();
  EXPECT_EQ(ErrorOf([&] { FData.SaveToJPEG(gone); }),
            ErrorName(typeid(EFOpenError)) + ": Datei " + gone + " kann nicht geöffnet werden. Datei oder Verzeichnis nicht gefunden");
  EXPECT_EQ(Names(), std::set<std::string>{"x.jpg"});
}

// A file another program replaces, writes or removes between the reading and
// the replacing keeps what that program made of it: the rewrite is refused
// and leaves no temporary file.
TEST_F(IPTCFileRewrite, AFileChangedMeanwhileIsKept) {
  const FileBytes theirs = Text("saved by another program");
  const std::string changed =
      ErrorName(typeid(EFCreateError)) + ": Datei \"" + (FDir / "x.jpg").string() +
      "\" kann nicht erstellt werden. Die Datei wurde inzwischen von einem anderen Programm geändert.";
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"replaced through a rename",
       [&](const std::string& file) {
         WriteFileBytes(file + ".neu", theirs);
         fs::rename(file + ".neu", file);
       },
       changed},
      {"written in place, same size",
       [&](const std::string& file) {
         FileBytes same = FInput;
         same.back() ^= 1;
         WriteFileBytes(file, same);
       },
       changed},
      {"removed", [](const std::string& file) { fs::remove(file); },
       ErrorName(typeid(EFOpenError)) + ": Datei " + (FDir / "x.jpg").string() +
           " kann nicht geöffnet werden. Datei oder Verzeichnis nicht gefunden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = MakeFile("x.jpg", FInput);
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};  // a write now is sure to change the time
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    TSourceFile source(file);
    FileBytes before;
    c.change(file);
    if (fs::exists(file)) before = ReadFileBytes(file);
    EXPECT_EQ(ErrorOf([&] { FData.SaveToJPEG(source); }), c.error);
    if (fs::exists(file)) {
      EXPECT_EQ(ReadFileBytes(file), before);
    }
    EXPECT_EQ(Names(), fs::exists(file) ? std::set<std::string>{"x.jpg"} : std::set<std::string>{});
    fs::remove(file);
  }
}

// A write that fails half-way (here the file size limit, as a full disk
// would): the write error, the old file, no temporary file.
TEST_F(IPTCFileRewrite, AWriteFailingHalfWay) {
  const Bytes big = kSOI + kJFIF + Seg(jmAPP1, Bytes(20000, 0x11)) + kImage;
  const std::string file = MakeFile("voll.jpg", big);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  limited.rlim_cur = 8192;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string error = ErrorOf([&] { FData.SaveToJPEG(file); });
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(error, ErrorName(typeid(EWriteError)) + ": Stream-Schreibfehler");
  EXPECT_EQ(ReadFileBytes(file), big);
  EXPECT_EQ(Names(), std::set<std::string>{"voll.jpg"});
}

// A read-only file is refused as re-creating it would be; so is a file in a
// folder where no temporary file can be made. Root bypasses permissions, so
// as root the checks run in a child process that became "nobody".
TEST_F(IPTCFileRewrite, NoPermission) {
  const std::string readOnly = MakeFile("nurlesen.jpg", FInput, 0444);
  fs::create_directory(FDir / "ordner");
  const std::string inReadOnlyFolder = MakeFile("ordner/bild.jpg", FInput, 0666);
  ::chmod((FDir / "ordner").c_str(), 0555);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(readOnly.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(inReadOnlyFolder.c_str(), 65534, 65534), 0);
  }
  const TIPTCData& data = FData;
  const Bytes input = FInput;
  const auto body = [&]() -> std::string {
    if (::access(FDir.Path().c_str(), W_OK | X_OK) != 0) return "skip: the test folder is closed to this user";
    std::string report;
    const auto check = [&](const std::string& file, const std::string& folder, const std::string& expected) {
      const std::string error = ErrorOf([&] { data.SaveToJPEG(file); });
      if (error != expected) report += "\n" + file + ": got '" + error + "', want '" + expected + "'";
      if (ReadFileBytes(file) != input) report += "\n" + file + " changed";
      if (NamesIn(folder).size() != (folder == FDir.Path().string() ? 2u : 1u)) report += "\n" + folder + " holds a leftover";
    };
    check(readOnly, FDir.Path().string(),
          ErrorName(typeid(EFCreateError)) + ": Datei \"" + readOnly + "\" kann nicht erstellt werden. Keine Berechtigung");
    check(inReadOnlyFolder, (FDir / "ordner").string(),
          ErrorName(typeid(EFCreateError)) + ": Datei \"" + inReadOnlyFolder + "\" kann nicht erstellt werden. Keine Berechtigung");
    return report;
  };
  const std::string report = ::geteuid() == 0 ? RunUnprivileged(body) : body();
  if (report.rfind("skip:", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}

// A symbolic link in the target's place, in place or as a copy's target, is
// refused with a message naming it: the link and the file it points to stay
// untouched. A folder above the file may be a link: the file is written
// there, beside itself.
TEST_F(IPTCFileRewrite, RefusesSymbolicLinksButNotLinkedFolders) {
  fs::create_directory(FDir / "echt");
  const std::string real = MakeFile("echt/bild.jpg", FInput, 0600);
  const std::string link = (FDir / "link.jpg").string();
  fs::create_symlink("echt/bild.jpg", link);
  const std::string message =
      "Die Datei " + link + " ist eine symbolische Verknüpfung; Kelvane schreibt nicht durch Verknüpfungen.";
  const auto refused = [&](const std::function<void()>& write) {
    try {
      write();
    } catch (const ESymbolicLinkTarget& e) {
      return std::string(e.what());
    }
    return std::string("written");
  };
  EXPECT_EQ(refused([&] { FData.SaveToJPEG(link); }), message);
  EXPECT_EQ(refused([&] { FData.SaveToJPEG(real, link); }), message);
  EXPECT_EQ(refused([&] { SaveFileSafely(link, "Text"); }), message);
  EXPECT_EQ(fs::read_symlink(link), "echt/bild.jpg");
  EXPECT_EQ(ReadFileBytes(real), FInput);
  EXPECT_EQ(Names(), (std::set<std::string>{"echt", "link.jpg"}));

  fs::create_directory_symlink("echt", FDir / "ordner");
  FData.SaveToJPEG((FDir / "ordner/bild.jpg").string());
  EXPECT_EQ(ReadFileBytes(real), FOutput);
  EXPECT_EQ(StatOf(real).st_mode & 07777, 0600u);
  EXPECT_EQ(NamesIn(FDir / "echt"), std::set<std::string>{"bild.jpg"});
}

// A run killed half-way leaves its temporary file; the next run on the same
// file replaces it, and never writes through a link put in its place.
TEST_F(IPTCFileRewrite, StaleTemporaryFileIsReplaced) {
  const std::string file = MakeFile("bild.jpg", FInput);
  EXPECT_EQ(SafeTempFileName(file), (FDir / ".bild.jpg.kelvane-tmp").string());
  MakeFile(".bild.jpg.kelvane-tmp", Text("half a file from a killed run"));
  FData.SaveToJPEG(file);
  EXPECT_EQ(ReadFileBytes(file), FOutput);
  EXPECT_EQ(Names(), std::set<std::string>{"bild.jpg"});

  const std::string victim = MakeFile("andere.txt", Text("keep me"));
  fs::create_symlink("andere.txt", FDir / ".bild.jpg.kelvane-tmp");
  WithCaption("noch einmal")->SaveToJPEG(file);
  EXPECT_EQ(ReadFileBytes(victim), Text("keep me"));
  EXPECT_EQ(Names(), (std::set<std::string>{"andere.txt", "bild.jpg"}));
}

// A name up to the file system's longest is rewritten too: its temporary
// name keeps the start, whole characters only, and stays apart from that of
// a name that only starts alike; a leftover under it is removed as usual.
TEST_F(IPTCFileRewrite, LongFileNames) {
  std::string start;
  for (int i = 0; i < 120; ++i) start += "\xC3\xA4";  // 240 bytes of "ä"
  const std::string longest = start + "_1.jpeg" + std::string(255 - start.size() - 7, 'x');
  const std::string other = start + "_2.jpeg" + std::string(255 - start.size() - 7, 'x');
  ASSERT_EQ(longest.size(), 255u);
  const std::string file = MakeFile(longest, FInput);
  MakeFile(other, FInput);
  const std::string temp = SafeTempFileName(file);
  const std::string name = fs::path(temp).filename().string();
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name.rfind("." + start.substr(0, 224) + "~", 0), 0u) << name;  // cut before a split "ä"
  EXPECT_NE(temp, SafeTempFileName((FDir / other).string()));
  EXPECT_EQ(SafeTempFileName(file), temp);
  MakeFile(name, Text("half a file from a killed run"));
  FData.SaveToJPEG(file);
  EXPECT_EQ(ReadFileBytes(file), FOutput);
  EXPECT_EQ(Names(), (std::set<std::string>{longest, other}));
}

// The temporary file of a rewrite still in progress is no leftover: a second
// rewrite of the same file, in place or as a copy's target, is refused and
// leaves both the file and the other rewrite's temporary file alone.
TEST_F(IPTCFileRewrite, RewriteInProgressIsLeftAlone) {
  const std::string file = MakeFile("bild.jpg", FInput);
  const std::string source = MakeFile("quelle.jpg", FInput);
  TSafeFile inProgress(file);
  inProgress.Write(std::as_bytes(std::span(FOutput)));
  const std::string busy = "Datei \"" + file + "\" kann nicht erstellt werden. Die Datei wird gerade von einem anderen Vorgang geschrieben.";
  EXPECT_EQ(ErrorOf([&] { FData.SaveToJPEG(file); }), ErrorName(typeid(EFCreateError)) + ": " + busy);
  EXPECT_EQ(ErrorOf([&] { FData.SaveToJPEG(source, file); }), ErrorName(typeid(EFCreateError)) + ": " + busy);
  EXPECT_EQ(ReadFileBytes(file), FInput);
  EXPECT_TRUE(fs::exists(inProgress.TempName()));
  inProgress.Commit();
  EXPECT_EQ(ReadFileBytes(file), FOutput);
  EXPECT_EQ(Names(), (std::set<std::string>{"bild.jpg", "quelle.jpg"}));
}

// Every cut of a small tagged file either loads or fails with one of the
// errors a damaged file may give; a rewrite of it succeeds or leaves it as it was.
TEST_F(IPTCFileRewrite, EveryTruncationFailsCleanly) {
  const Bytes full = kSOI + kJFIF + kExif + App13(IptcBlock(kOldIptc + IIM(2, 80, "Anna")) + kResolution) + kImage;
  int saved = 0;
  for (std::size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    TMemoryStream stream;
    Load(stream, cut);
    TIPTCData data;
    try {
      data.LoadFromJPEG(stream);
    } catch (const EReadError&) {
    } catch (const EInvalidJPEGHeader&) {
    } catch (const EInvalidIPTCData&) {
    }

    const std::string file = MakeFile("cut.jpg", cut);
    const std::string error = ErrorOf([&] { FData.SaveToJPEG(file); });
    if (error.empty()) {
      ++saved;
      TIPTCData back;
      back.LoadFromJPEG(file);
      EXPECT_EQ(Describe(back), "2:120=" + kCaption);
    } else {
      EXPECT_TRUE(error.find("Stream-Lesefehler") != std::string::npos || error.find("JPEG header is not valid") != std::string::npos)
          << error;
      EXPECT_EQ(ReadFileBytes(file), cut);
    }
    EXPECT_EQ(Names(), std::set<std::string>{"cut.jpg"});
  }
  EXPECT_GT(saved, 0);
}

// ------------------------------------------------------------- copy rewrite

TEST_F(IPTCFileRewrite, CopyIntoATarget) {
  const std::string source = MakeFile("quelle.jpg", FInput, 0640);
  fs::create_directory(FDir / "aus");
  const std::string target = (FDir / "aus/quelle.jpg").string();

  // A new target: the rewrite with the source's permission bits.
  FData.SaveToJPEG(source, target);
  EXPECT_EQ(ReadFileBytes(target), FOutput);
  EXPECT_EQ(ReadFileBytes(source), FInput);
  EXPECT_EQ(StatOf(target).st_mode & 07777, 0640u);

  // The same again: the target already holds these bytes and is left alone.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), old, 0), 0);
  const auto before = StatOf(target);
  FData.SaveToJPEG(source, target);
  EXPECT_EQ(StatOf(target).st_ino, before.st_ino);
  EXPECT_EQ(StatOf(target).st_mtim.tv_sec, 1000000000);

  // A different target is replaced.
  WriteFileBytes(target, Text("older content"));
  FData.SaveToJPEG(source, target);
  EXPECT_EQ(ReadFileBytes(target), FOutput);
  EXPECT_EQ(NamesIn(FDir / "aus"), std::set<std::string>{"quelle.jpg"});

  // Source and target the same file: an in-place rewrite.
  WithCaption("selbst")->SaveToJPEG(target, target);
  TIPTCData back;
  back.LoadFromJPEG(target);
  EXPECT_EQ(Describe(back), "2:120=selbst");
}

TEST_F(IPTCFileRewrite, FailedCopyLeavesTheTarget) {
  const std::string bad = MakeFile("kaputt.jpg", Text("no JPEG at all"));
  const std::string existing = MakeFile("ziel.jpg", Text("existing target"));
  const std::string absent = (FDir / "neu.jpg").string();
  EXPECT_THROW(FData.SaveToJPEG(bad, existing), EInvalidJPEGHeader);
  EXPECT_THROW(FData.SaveToJPEG(bad, absent), EInvalidJPEGHeader);
  const std::string noPlace = MakeFile("ohne-platz.jpg", kSOI + kJFIF + Text("garbage"));
  EXPECT_THROW(FData.SaveToJPEG(noPlace, existing), EInvalidJPEGHeader);
  EXPECT_THROW(FData.SaveToJPEG(noPlace, absent), EInvalidJPEGHeader);
  EXPECT_EQ(ReadFileBytes(existing), Text("existing target"));
  EXPECT_FALSE(fs::exists(absent));
  // Without data there is nothing to place: the copy is the file itself.
  TIPTCData empty;
  empty.SaveToJPEG(noPlace, absent);
  EXPECT_EQ(ReadFileBytes(absent), ReadFileBytes(noPlace));
  fs::remove(absent);

  const std::string missingSource = (FDir / "fehlt.jpg").string();
  EXPECT_EQ(ErrorOf([&] { FData.SaveToJPEG(missingSource, absent); }),
            ErrorName(typeid(EFOpenError)) + ": Datei " + missingSource + " kann nicht geöffnet werden. Datei oder Verzeichnis nicht gefunden");

  // An output folder that does not exist: the create error names the target.
  const std::string source = MakeFile("quelle.jpg", FInput);
  const std::string nowhere = (FDir / "gibtsnicht/quelle.jpg").string();
  EXPECT_EQ(ErrorOf([&] { FData.SaveToJPEG(source, nowhere); }),
            ErrorName(typeid(EFCreateError)) + ": Datei \"" + nowhere + "\" kann nicht erstellt werden. Datei oder Verzeichnis nicht gefunden");
  EXPECT_EQ(Names(), (std::set<std::string>{"kaputt.jpg", "ohne-platz.jpg", "ziel.jpg", "quelle.jpg"}));
}
