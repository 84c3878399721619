/*
 * Tests walking a JPEG's marker segments, reading and building the Photoshop resource blocks of an
 * APP13 segment, and writing segments out. Small helpers build input as byte vectors, put it into
 * one of two kinds of stream and copy what comes back into plain structs, which are compared with
 * hand-computed offsets, sizes and data. Further tests cut and change a small JPEG byte by byte,
 * and check a directory of real files against stored exiv2 listings. Several tests depend on
 * stream positions, so input is rewound to 0 after it has been filled.
 */
#include "exif/jpeg/JPEGUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "exif/base/Errors.h"
#include "exif/base/StreamHelper.h"
#include "tests/Corpus.h"

using namespace zelk;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The left operand is taken by value and the result is built in that copy, so a chain such as kSOI
// + Seg(...) + kEOI leaves the shared constants unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Embedded zero bytes survive only if the caller gives the length with the view. From a plain
// literal the view ends at the first zero.
Bytes Text(std::string_view s) { return {s.begin(), s.end()}; }

// A marker segment: FF, marker, big-endian length (data + 2), data.
Bytes Seg(std::uint8_t marker, const Bytes& data) {
  // The length counts its own two bytes but not the FF and the marker. 14 data bytes give 16,
  // written as 00 10, and 65533 give 65535, written as FF FF. With more data the casts keep just
  // the low 16 bits: 65534 bytes would be written as length 00 00.
  const std::size_t length = data.size() + 2;
  return Bytes{0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)} + data;
}

// The parentheses matter: with braces the two arguments would be taken as a list of two elements,
// not as a count and a value.
Bytes Filled(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

// Copies the whole buffer from its first byte, wherever the stream stands. Tests check a stream's
// position after calling this, so it must not read through the stream and move it.
Bytes Contents(TCustomMemoryStream& s) {
  const auto bytes = s.Bytes();
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return {p, p + bytes.size()};
}

const Bytes kSOI{0xFF, 0xD8};
const Bytes kEOI{0xFF, 0xD9};
// The explicit 14 takes in the closing zero byte, which belongs to the header; block data starts
// right behind it, at offset 14.
const Bytes kPhotoshop3 = Text(std::string_view("Photoshop 3.0\0", 14));

// A stream that is no TCustomMemoryStream, so that the code paths for file
// and other streams run; it can report its destruction.
class TOpaqueStream : public TStream {
public:
  explicit TOpaqueStream(const Bytes& bytes, bool* destroyed = nullptr) : FDestroyed(destroyed) {
    FInner.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // Writing has left the position at the end, and a parser given the stream there would find
    // nothing to read.
    FInner.SetPosition(0);
  }
  // The flag belongs to the test and is written during destruction, so it must outlive the stream,
  // also when a parser owns the stream and frees it.
  ~TOpaqueStream() override {
    if (FDestroyed != nullptr) *FDestroyed = true;
  }
  std::int64_t Read(void* buffer, std::int64_t count) override { return FInner.Read(buffer, count); }
  std::int64_t Write(const void* buffer, std::int64_t count) override { return FInner.Write(buffer, count); }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return FInner.Seek(offset, origin); }
  std::int64_t GetSize() override { return FInner.GetSize(); }
  void SetSize(std::int64_t size) override { FInner.SetSize(size); }

private:
  TMemoryStream FInner;
  bool* FDestroyed;
};

enum class StreamKind { Memory, Opaque };

// Both kinds come back holding the same bytes and standing at 0, so one table of expected results
// serves for either.
std::unique_ptr<TStream> MakeStream(StreamKind kind, const Bytes& bytes) {
  if (kind == StreamKind::Opaque) return std::make_unique<TOpaqueStream>(bytes);
  auto s = std::make_unique<TMemoryStream>();
  s->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  s->SetPosition(0);
  return s;
}

// Turns the parameter into the test name's suffix. GoogleTest accepts only letters, digits and
// underscores here, and the names must differ from each other.
std::string KindName(const testing::TestParamInfo<StreamKind>& info) {
  return info.param == StreamKind::Memory ? "MemoryStream" : "OtherStream";
}

// A snapshot of one segment with its data copied, so that it can be compared after segment, parser
// and stream are gone. totalSize counts the FF, the marker, the length field and the data: 14 data
// bytes give 18. Segments without a length field have 2.
struct Found {
  std::int64_t offset;
  int marker;
  std::uint32_t totalSize;
  Bytes data;
  bool operator==(const Found&) const = default;
};

// GoogleTest prints through this when a comparison fails. It gives the number of data bytes
// instead of the bytes, as some cases hold 65533 of them; std::dec is needed so that the total is
// not printed in hex.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{offset " << f.offset << ", marker " << std::hex << f.marker << std::dec << ", total " << f.totalSize
            << ", " << f.data.size() << " data bytes}";
}

Found Describe(IFoundJPEGSegment& s) {
  return {s.GetOffset(), s.GetMarker(), s.GetTotalSize(), Contents(s.GetData())};
}

// Takes the segments in file order until the walk ends. An error on the way leaves through the
// loop and the segments gathered so far are lost, so a test that needs both has to loop by itself.
std::vector<Found> WalkAll(TStream& stream, const TJPEGMarkers& markers) {
  std::vector<Found> out;
  for (const auto& segment : ParseJPEGHeader(stream, markers)) out.push_back(Describe(*segment));
  return out;
}

// The resource blocks of an APP13 data block given as bytes.
struct BlockInfo {
  std::string signature;
  int id;
  std::string name;
  Bytes data;
  bool operator==(const BlockInfo&) const = default;
};

// Copies each resource block while enumerating. A block that reaches beyond the segment raises
// EReadError from here, and no partial list is returned.
std::vector<BlockInfo> Blocks(IJPEGSegment& segment) {
  std::vector<BlockInfo> out;
  for (const auto& block : segment.GetEnumerator())
    out.push_back({block->GetSignature(), block->GetBlockID(), block->GetName(), Contents(block->GetData())});
  return out;
}

std::shared_ptr<IJPEGSegment> App13(const Bytes& data) {
  // Writing leaves the data positioned at its end. Tests enumerate the blocks straight from that
  // state, so the enumeration has to find its start by itself and not from the current position.
  auto segment = std::make_shared<TUserJPEGSegment>(jmAPP13);
  segment->GetData().WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
  return segment;
}

// Saves given bytes; the data source of blocks and user segments.
class TBytesSource : public IStreamPersist {
public:
  explicit TBytesSource(Bytes bytes) : FBytes(std::move(bytes)) {}
  // Does nothing, as these tests use the class purely as a source to be saved from.
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream& stream) const override {
    stream.WriteBuffer(FBytes.data(), static_cast<std::int64_t>(FBytes.size()));
  }

private:
  Bytes FBytes;
};

// One IPTC block: 8BIM, ID 0404, empty name (00 00), size 5, five bytes, pad.
const Bytes kIptcBlock{0x38, 0x42, 0x49, 0x4D, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
                       0x1C, 0x02, 0x00, 0x00, 0x00, 0x00};

// A small tagged JPEG: JFIF, Exif, Photoshop APP13 with an IPTC and a
// resolution block, DQT, SOF0, DHT, a scan whose data holds a stuffed zero
// and a restart marker, EOI.
Bytes TaggedJPEG() {
  // Three data bytes are an odd number, so the final 00 is a pad byte that the size field does not
  // count. The block takes 4 + 2 + 2 + 4 + 3 + 1 = 16 bytes.
  const Bytes resolution = Text("8BIM") + Bytes{0x03, 0xED, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x48, 0x01, 0x00};
  return kSOI + Seg(jmAPP0, Text(std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14))) +
         Seg(jmAPP1, Text(std::string_view("Exif\0\0MM\0\x2A\0\0\0\x08\0\0", 16))) +
         Seg(jmAPP13, kPhotoshop3 + kIptcBlock + resolution) + Seg(jmDQT, Bytes{0x00} + Filled(8, 1)) +
         Seg(jmSOF0, Bytes{0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00}) +
         Seg(jmDHT, Bytes{0x00, 0x01} + Filled(15, 0) + Bytes{0x00}) +
         Seg(jmSOS, Bytes{0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}) +
         Bytes{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0x78} + kEOI;
}

}  // namespace

// ------------------------------------------------------------------ markers

TEST(JPEGMarkers, SetOfAll256Values) {
  // The members and the values next to them cover both ends of the byte range and the steps from
  // 3F to 40 and 7F to 80. A set that masks or shifts a marker wrongly would report a neighbour as
  // present.
  const TJPEGMarkers some{0x00, 0x3F, 0x40, jmAPP13, 0xFF};
  for (int m : {0x00, 0x3F, 0x40, 0xED, 0xFF}) EXPECT_TRUE(some.Contains(static_cast<TJPEGMarker>(m))) << m;
  for (int m : {0x01, 0x3E, 0x41, 0x7F, 0x80, 0xEC, 0xFE}) EXPECT_FALSE(some.Contains(static_cast<TJPEGMarker>(m))) << m;

  const auto notApp0App1 = TJPEGMarkers::All().Without({jmAPP0, jmAPP1});
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
  // end.
  for (int m = 0; m < 256; ++m)
    EXPECT_EQ(notApp0App1.Contains(static_cast<TJPEGMarker>(m)), m != 0xE0 && m != 0xE1) << m;
}

// ------------------------------------------------------------------- parser

class JPEGHeaderParser : public testing::TestWithParam<StreamKind> {};
INSTANTIATE_TEST_SUITE_P(, JPEGHeaderParser, testing::Values(StreamKind::Memory, StreamKind::Opaque), KindName);

// Expected offsets count from the start of the stream and point at the FF of the marker. In the
// first case SOI takes bytes 0 and 1, so APP0 stands at 2 and its total is 2 + 2 + 14 = 18. In the
// largest case 2 + 65537 puts EOI at 65539.
TEST_P(JPEGHeaderParser, FindsSegmentsWithOffsetsAndSizes) {
  const Bytes jfifData = Text(std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
  struct Case {
    const char* what;
    Bytes jpeg;
    TJPEGMarkers markers;
    std::vector<Found> expected;
  } cases[] = {
      {"APP0, DQT skipped", kSOI + Seg(jmAPP0, jfifData) + Seg(jmDQT, Filled(5, 0)) + kEOI, {jmAPP0},
       {{2, jmAPP0, 18, jfifData}}},
      // FF D8, three FF (two of them fill bytes), E1: the offset is the FF right before E1.
      {"fill bytes", Bytes{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE1, 0x00, 0x04, 0xAA, 0xBB} + kEOI, {jmAPP1},
       {{4, jmAPP1, 6, {0xAA, 0xBB}}}},
      {"EOI right after SOI", kSOI + kEOI, {jmEOI}, {{2, jmEOI, 2, {}}}},
      {"walk stops at EOI", kSOI + Seg(jmAPP1, {1}) + kEOI + Seg(jmAPP1, {2}), {jmAPP1}, {{2, jmAPP1, 5, {1}}}},
      {"segments without length", kSOI + Bytes{0xFF, 0x01} + Seg(jmCOM, {}) + kEOI, TJPEGMarkers::All(),
       {{2, jmTEM, 2, {}}, {4, jmCOM, 4, {}}, {8, jmEOI, 2, {}}}},
      {"byte that is no marker ends quietly", kSOI + Seg(jmAPP1, {1}) + Bytes{0x00, 0xFF} + Seg(jmAPP13, {2}),
       TJPEGMarkers::All(), {{2, jmAPP1, 5, {1}}}},
      // The largest segment: its total size does not fit 16 bits.
      {"length FF FF", kSOI + Seg(jmAPP1, Filled(65533, 7)) + kEOI, {jmAPP1, jmEOI},
       {{2, jmAPP1, 65537, Filled(65533, 7)}, {65539, jmEOI, 2, {}}}},
  };
  for (const auto& c : cases) {
    auto stream = MakeStream(GetParam(), c.jpeg);
    EXPECT_EQ(WalkAll(*stream, c.markers), c.expected) << c.what;
  }
}

// There is no current segment before the first MoveNext or after the walk has ended, and a further
// MoveNext just returns false again. The data begins 4 bytes behind the segment's offset, here at
// 2 + 4 = 6, and is handed over positioned at 0.
TEST_P(JPEGHeaderParser, CurrentSegmentAndOffsets) {
  auto stream = MakeStream(GetParam(), kSOI + Seg(jmAPP0, Filled(14, 0x4A)) + kEOI);
  auto parser = ParseJPEGHeader(*stream, {jmAPP0, jmEOI});
  EXPECT_EQ(parser->GetCurrent(), nullptr);
  ASSERT_TRUE(parser->MoveNext());
  const auto app0 = parser->GetCurrent();
  EXPECT_EQ(app0->GetOffset(), 2);
  EXPECT_EQ(app0->GetOffsetOfData(), 6);
  EXPECT_EQ(app0->GetTotalSize(), 18u);
  EXPECT_EQ(app0->GetData().GetPosition(), 0);
  ASSERT_TRUE(parser->MoveNext());
  EXPECT_EQ(parser->GetCurrent()->GetMarker(), jmEOI);
  EXPECT_FALSE(parser->MoveNext());
  EXPECT_EQ(parser->GetCurrent(), nullptr);
  EXPECT_FALSE(parser->MoveNext());
  EXPECT_EQ(app0->GetData().GetSize(), 14);  // kept by the caller
}

TEST_P(JPEGHeaderParser, DamagedInputFails) {
  // Input that ends too early is a read error, even when it is empty; bytes that contradict the
  // format are an invalid header. For lengths 0 and 1, subtracting the field's own 2 bytes in 16
  // bits would give 65534 and 65535. The 70000 bytes behind them make sure that such a wrapped
  // size could be read in full, so that the length itself has to be refused.
  struct Case {
    const char* what;
    Bytes jpeg;
    TJPEGMarkers markers;
    bool invalidHeader;  // else EReadError
  } cases[] = {
      {"PNG signature", {0x89, 0x50, 0x4E, 0x47}, {jmAPP13}, true},
      {"single FF", {0xFF}, {jmAPP13}, false},
      {"empty", {}, {jmAPP13}, false},
      {"ends after FF", kSOI + Bytes{0xFF}, {jmAPP13}, false},
      {"ends inside fill bytes", kSOI + Bytes{0xFF, 0xFF, 0xFF}, {jmAPP13}, false},
      {"ends inside the length", kSOI + Bytes{0xFF, 0xE1, 0x00}, {jmAPP13}, false},
      {"wanted segment longer than the stream", kSOI + Bytes{0xFF, 0xED, 0x00, 0x10, 1, 2, 3}, {jmAPP13}, false},
      {"wanted segment of 65533 bytes in a short stream", kSOI + Bytes{0xFF, 0xED, 0xFF, 0xFF, 1}, {jmAPP13}, false},
      {"skipped segment longer than the stream", kSOI + Bytes{0xFF, 0xE1, 0x00, 0x10, 1, 2, 3}, {jmAPP13}, false},
      // T.81: a length counts itself, so 0 and 1 are no lengths at all.
      {"length 0 of a wanted segment", kSOI + Bytes{0xFF, 0xED, 0x00, 0x00} + Filled(70000, 0), {jmAPP13}, true},
      {"length 1 of a skipped segment", kSOI + Bytes{0xFF, 0xE1, 0x00, 0x01} + Filled(70000, 0), {jmAPP13}, true},
      {"scan header cut short", kSOI + Bytes{0xFF, 0xDA, 0x00, 0x08, 1, 2}, {jmEOI}, false},
  };
  for (const auto& c : cases) {
    auto stream = MakeStream(GetParam(), c.jpeg);
    // The type of the error is part of the contract, not just that there is one. An exception of
    // another type leaves the test body and is reported as a failure by GoogleTest.
    try {
      WalkAll(*stream, c.markers);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EInvalidJPEGHeader& e) {
      EXPECT_TRUE(c.invalidHeader) << c.what;
      EXPECT_STREQ(e.what(), "JPEG header is not valid");
    } catch (const EReadError& e) {
      EXPECT_FALSE(c.invalidHeader) << c.what;
      EXPECT_STREQ(e.what(), "Stream-Lesefehler");
    }
  }
}

// After SOS the entropy-coded data has no lengths: EOI is found by searching
// for FF D9, past stuffed zeros (FF 00) and restart markers (FF D0).
TEST_P(JPEGHeaderParser, FindsEOIBehindTheScanData) {
  const Bytes head = kSOI + Seg(jmAPP13, {9}) + Seg(jmSOS, {1, 1, 0, 0, 0x3F, 0});  // SOS at 7, scan data at 17
  // Offsets follow from the scan's start at 17. In the first case the ten scan bytes fill 17 to
  // 26; the FF at 24 is a fill byte, so EOI is reported at 25, the FF right before D9.
  struct Case {
    const char* what;
    Bytes scan;
    std::int64_t eoiOffset;
  } cases[] = {
      {"FF 00, FF D0, final FF FF D9", {0x11, 0xFF, 0x00, 0x22, 0xFF, 0xD0, 0x33, 0xFF, 0xFF, 0xD9}, 25},
      {"plain", {0x11, 0x22, 0xFF, 0xD9}, 19},
      // A stuffed zero or restart marker first in the scan keeps the walk in the scan.
      {"scan opens with FF 00", {0xFF, 0x00, 0x11, 0xFF, 0xD9}, 20},
      {"scan opens with FF D0", {0xFF, 0xD0, 0x11, 0xFF, 0xD9}, 20},
      // The first scan byte is not searched: it was read as "no marker".
      {"D9 straight after the first byte", {0x11, 0xD9, 0xFF, 0xD9}, 19},
  };
  for (const auto& c : cases) {
    // The two bytes behind EOI show that the end is found by the marker and not by running out of
    // stream.
    const Bytes jpeg = head + c.scan + Bytes{0x44, 0x55};  // trailing bytes after EOI
    auto stream = MakeStream(GetParam(), jpeg);
    const auto eoi = WalkAll(*stream, {jmEOI});
    EXPECT_EQ(eoi, (std::vector<Found>{{c.eoiOffset, jmEOI, 2, {}}})) << c.what;

    auto again = MakeStream(GetParam(), jpeg);
    const auto all = WalkAll(*again, TJPEGMarkers::All());
    // Asking for all markers must not change where the walk ends. The first two segments and the
    // last are checked, and the number between them is left open.
    ASSERT_GE(all.size(), 3u) << c.what;
    EXPECT_EQ(all[0].marker, jmAPP13) << c.what;
    EXPECT_EQ(all[1].marker, jmSOS) << c.what;
    EXPECT_EQ(all.back(), eoi[0]) << c.what;
  }
}

// A missing EOI is no error once the scan has begun: even a lone FF as the last byte ends the walk
// with false. Before the scan the same cut after FF raises EReadError. With all markers wanted,
// SOS is the one segment that may appear.
TEST_P(JPEGHeaderParser, ScanWithoutEOIEndsQuietly) {
  const Bytes jpeg = kSOI + Seg(jmSOS, {1, 1, 0, 0, 0x3F, 0}) + Bytes{0x11, 0xFF, 0x00, 0x22, 0xFF};
  for (const TJPEGMarkers& markers : {TJPEGMarkers{jmAPP13}, TJPEGMarkers{jmEOI}, TJPEGMarkers::All()}) {
    auto stream = MakeStream(GetParam(), jpeg);
    auto parser = ParseJPEGHeader(*stream, markers);
    while (parser->MoveNext()) EXPECT_EQ(parser->GetCurrent()->GetMarker(), jmSOS);
    EXPECT_FALSE(parser->MoveNext());
  }
}

// The size is measured from the stream's position on entry, not from the start of the stream, and
// that position is restored whether the call returns or throws. The 7 leading bytes would shift
// any result that was not relative.
TEST_P(JPEGHeaderParser, DataSizeOfAJPEGInsideALargerStream) {
  const Bytes before = Text("leading");
  Bytes jpeg = kSOI + Seg(jmAPP1, Filled(100, 0xE1)) + Seg(jmSOS, {1, 1, 0, 0, 0x3F, 0});
  const Bytes scanEnd{0xFF, 0x00, 0x12, 0xFF, 0xD0, 0x34, 0xFF, 0xD9};
  // The filler is computed so that the JPEG comes to exactly 5000 bytes, whatever the segments
  // before it take up. The scan's end holds a stuffed zero and a restart marker that the search
  // must pass.
  jpeg = jpeg + Filled(5000 - jpeg.size() - scanEnd.size(), 0x5A) + scanEnd;
  ASSERT_EQ(jpeg.size(), 5000u);

  struct Case {
    const char* what;
    Bytes tail;
    std::int64_t expected;
  } cases[] = {
      {"100 other bytes behind", Filled(100, 0x77), 5000},
      {"JPEG at the very end", {}, 5000},
  };
  for (const auto& c : cases) {
    auto stream = MakeStream(GetParam(), before + jpeg + c.tail);
    stream->SetPosition(static_cast<std::int64_t>(before.size()));
    EXPECT_EQ(GetJPEGDataSize(*stream), c.expected) << c.what;
    EXPECT_EQ(stream->GetPosition(), static_cast<std::int64_t>(before.size())) << c.what;
  }

  // Without EOI the size reaches to the end of the stream.
  const Bytes cut(jpeg.begin(), jpeg.end() - 2);
  auto stream = MakeStream(GetParam(), before + cut + Bytes{0x01});
  stream->SetPosition(static_cast<std::int64_t>(before.size()));
  EXPECT_EQ(GetJPEGDataSize(*stream), static_cast<std::int64_t>(cut.size()) + 1);
  EXPECT_EQ(stream->GetPosition(), static_cast<std::int64_t>(before.size()));

  // The position comes back when the walk fails too.
  auto notJpeg = MakeStream(GetParam(), before + Text("no JPEG"));
  notJpeg->SetPosition(static_cast<std::int64_t>(before.size()));
  EXPECT_THROW(GetJPEGDataSize(*notJpeg), EInvalidJPEGHeader);
  EXPECT_EQ(notJpeg->GetPosition(), static_cast<std::int64_t>(before.size()));
}

// A found segment carries its own data, so it stays usable after the parser and the stream it was
// read from are gone. APP1 takes 4 + 4 = 8 bytes from offset 2, which puts APP13 at 10.
TEST(JPEGHeaderParserOwnership, SegmentsOutliveTheParserAndItsStream) {
  bool destroyed = false;
  const Bytes jpeg = kSOI + Seg(jmAPP1, Text("Exif")) + Seg(jmAPP13, kPhotoshop3 + kIptcBlock) + kEOI;
  auto parser = ParseJPEGHeader(std::make_unique<TOpaqueStream>(jpeg, &destroyed), {jmAPP1, jmAPP13});
  ASSERT_TRUE(parser->MoveNext());
  const auto exif = parser->GetCurrent();
  ASSERT_TRUE(parser->MoveNext());
  const auto app13 = parser->GetCurrent();
  // EOI is not wanted: the walk ends there and lets the stream go at once.
  EXPECT_FALSE(parser->MoveNext());
  EXPECT_TRUE(destroyed);
  parser.reset();

  EXPECT_EQ(Contents(exif->GetData()), Text("Exif"));
  EXPECT_EQ(app13->GetOffset(), 10);
  EXPECT_TRUE(app13->IsAdobeApp13());
  EXPECT_EQ(Blocks(*app13).size(), 1u);
}

// When EOI is wanted and has been returned, the following false does not free the owned stream;
// that happens with the parser. Compare the walk that passes an unwanted EOI, where the stream
// goes at once.
TEST(JPEGHeaderParserOwnership, StreamFreedWithTheParserAfterEOI) {
  bool destroyed = false;
  auto parser = ParseJPEGHeader(std::make_unique<TOpaqueStream>(kSOI + kEOI, &destroyed), {jmEOI});
  ASSERT_TRUE(parser->MoveNext());
  EXPECT_FALSE(parser->MoveNext());
  EXPECT_FALSE(destroyed);
  parser.reset();
  EXPECT_TRUE(destroyed);

  // The start of the file is checked inside ParseJPEGHeader, before there is a parser to hold the
  // stream. The stream handed over must be freed on this way out too.
  destroyed = false;
  EXPECT_THROW(ParseJPEGHeader(std::make_unique<TOpaqueStream>(Text("GIF89a"), &destroyed), {jmEOI}),
               EInvalidJPEGHeader);
  EXPECT_TRUE(destroyed);
}

// Segments not in the set are skipped by seeking: a stream that fails every
// read of more than 2 bytes still walks past a large APP1.
TEST(JPEGHeaderParserSkipping, SegmentsNotWantedAreNeverRead) {
  class TNoBulkReads : public TMemoryStream {
  public:
    std::int64_t Read(void* buffer, std::int64_t count) override {
      // Two bytes are enough for a marker or a length field, so a larger read can only be segment
      // data. std::logic_error is none of the parser's own error types and cannot be taken for a
      // damaged file.
      if (count > 2) throw std::logic_error("bulk read");
      return TMemoryStream::Read(buffer, count);
    }
  } stream;
  const Bytes jpeg = kSOI + Seg(jmAPP1, Filled(40000, 0xE1)) + Seg(jmAPP13, {7, 7}) + kEOI;
  stream.WriteBuffer(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
  stream.SetPosition(0);
  // SOI takes 2 bytes, APP1 40004 and APP13 6, so EOI stands at 40012.
  EXPECT_EQ(WalkAll(stream, {jmEOI, jmAPP0}), (std::vector<Found>{{40012, jmEOI, 2, {}}}));
}

// Cuts the tagged JPEG at every length and changes each of its bytes: every
// walk, with every marker set and stream kind, ends cleanly or with one of the
// two errors a damaged file may give, and never reports a segment outside the
// bytes it was given.
TEST(JPEGHeaderParserRobustness, CutAndDamagedFilesFailCleanly) {
  const Bytes full = TaggedJPEG();
  // Wanted segments are read and the others are skipped by seeking, so each set sends the same
  // damaged bytes along a different mix of the two ways.
  const TJPEGMarkers sets[] = {{jmAPP13}, {jmAPP1}, {jmEOI}, TJPEGMarkers::All(), TJPEGMarkers::All().Without({jmAPP0, jmAPP1})};

  auto walk = [&](const Bytes& jpeg, StreamKind kind, const TJPEGMarkers& markers) {
    auto stream = MakeStream(kind, jpeg);
    try {
      for (const auto& segment : ParseJPEGHeader(*stream, markers)) {
        EXPECT_GE(segment->GetOffset(), 2);
        // The end of a segment may coincide with the end of the input but not pass it, even where
        // a damaged length field claims more.
        EXPECT_LE(segment->GetOffset() + segment->GetTotalSize(), static_cast<std::int64_t>(jpeg.size()));
        for (const auto& block : segment->GetEnumerator()) EXPECT_LE(block->GetData().GetSize(), 65533);
      }
      const std::int64_t size = GetJPEGDataSize(*stream);  // the stream is at its start again
      EXPECT_LE(size, static_cast<std::int64_t>(jpeg.size()));
    } catch (const EReadError&) {
    } catch (const EInvalidJPEGHeader&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what();
    }
  };

  for (const StreamKind kind : {StreamKind::Memory, StreamKind::Opaque}) {
    for (const auto& markers : sets) {
      // Starts with the empty input and ends with the whole file, hence the <= in the condition.
      for (std::size_t n = 0; n <= full.size(); ++n) walk(Bytes(full.begin(), full.begin() + n), kind, markers);
      // One byte is changed at a time, in a fresh copy of the intact file, so that changes do not
      // add up. D9 and DA can turn a marker into EOI or SOS; 00 and FF can break a marker or turn
      // a length into a very small or very large one.
      for (std::size_t i = 0; i < full.size(); ++i) {
        for (std::uint8_t value : {0x00, 0x01, 0x7F, 0xD9, 0xDA, 0xFF}) {
          Bytes damaged = full;
          damaged[i] = value;
          walk(damaged, kind, markers);
        }
      }
    }
  }

  // The intact file walks to its end.
  auto stream = MakeStream(StreamKind::Memory, full);
  const auto all = WalkAll(*stream, TJPEGMarkers::All());
  // Seven segments from APP0 to SOS, and EOI. The stuffed zero and the restart marker in the scan
  // data add none.
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all.back().offset + all.back().totalSize, static_cast<std::int64_t>(full.size()));
}

// ------------------------------------------------------------- real files

namespace {

struct RefSegment {
  std::int64_t offset;
  int marker;
  std::optional<std::int64_t> length;  // the length field, when exiv2 printed one
};

// exiv2 -pS: "   address | 0xffNN NAME  |  length | data", one segment a line,
// up to SOS; an error message ends the listing early.
std::vector<RefSegment> ReadExiv2Listing(const fs::path& path, bool& exiv2Failed) {
  // A missing or empty file is not reported here; it gives an empty list, which the caller has to
  // check.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Without its first letter the word is found with a capital or a small e.
  exiv2Failed = text.str().find("xception") != std::string::npos;
  // The length is optional because some markers have none. A line such as "2 | 0xffe0 APP0 | 16 |
  // ..." gives offset 2, marker E0 and length 16; lines of any other form, such as the column
  // titles, are passed over.
  static const std::regex line(R"(^\s*(\d+) \| 0xff([0-9a-f]{2}) \w+\s*(?:\|\s*(\d+)\b)?)");
  std::vector<RefSegment> out;
  std::string s;
  while (std::getline(text, s)) {
    std::smatch m;
    if (!std::regex_search(s, m, line)) continue;
    RefSegment r{std::stoll(m[1]), std::stoi(m[2], nullptr, 16), std::nullopt};
    if (m[3].matched) r.length = std::stoll(m[3]);
    out.push_back(r);
  }
  return out;
}

}  // namespace

// Walks every corpus file with the set of all markers and compares the
// segments with exiv2's listing, which covers SOI up to the first SOS.
TEST(JPEGHeaderParserCorpus, SegmentsAgreeWithExiv2) {
  const fs::path dir = KELVANE_CORPUS_DIR;
  if (!fs::is_directory(dir)) KELVANE_SKIP_WITHOUT_CORPUS(dir);

  // Damaged files whose walk stops before exiv2's listing ends: how many of
  // exiv2's segments we yield, and the error we raise, if any.
  struct Stop {
    // The number of leading segments to compare, which must also be all that our walk yields. In
    // error, "read" stands for EReadError, "header" for EInvalidJPEGHeader and an empty string for
    // a quiet end.
    std::size_t segments;
    std::string error;
  };
  const std::map<std::string, Stop> stops = {
      // SOI and an APP2 whose length reaches past the 17-byte file: the read
      // of its data fails, as it does in exiv2.
      {"exiv2-bug1247.jpg", {0, "read"}},
      // Three bytes of garbage follow the first APP13. A byte that is no
      // marker ends our walk quietly; exiv2 skips ahead to the next FF.
      {"issue_1847_poc.jpg", {1, ""}},
      // Garbage at 962 behind the Exif segment: the same, exiv2 skips 32 bytes.
      {"issue_1912_poc.jpg", {2, ""}},
  };
  // One resource list split over two APP13 segments: the last block of the
  // first reaches into the second, whose data goes on mid-block after its
  // header. Neither reads to its end.
  const std::set<std::string> splitResources = {"iptc-psAPP13s-wIPTCs-psAPP13s-wIPTCs.jpg"};

  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".jpg") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    ++files;
    TMemoryStream stream;
    stream.LoadFromFile(entry.path().string());

    // Collected here and not with WalkAll, because the segments found before an error are compared
    // as well.
    std::vector<std::shared_ptr<IFoundJPEGSegment>> ours;
    std::string error;
    try {
      for (const auto& segment : ParseJPEGHeader(stream, TJPEGMarkers::All())) ours.push_back(segment);
    } catch (const EReadError&) {
      error = "read";
    } catch (const EInvalidJPEGHeader&) {
      error = "header";
    }

    bool exiv2Failed = false;
    const auto ref = ReadExiv2Listing(dir / "reference" / (entry.path().stem().string() + ".segments.txt"), exiv2Failed);
    // An ASSERT that fails returns from the whole test, so the corpus files after this one are
    // then not checked.
    ASSERT_FALSE(ref.empty());
    ASSERT_EQ(ref[0].marker, jmSOI);  // our walk starts behind SOI

    const auto stop = stops.find(name);
    const bool stopsEarly = stop != stops.end();
    EXPECT_EQ(error, stopsEarly ? stop->second.error : "");
    // The listing's first entry is SOI, which our walk does not report. Entry i + 1 therefore
    // belongs to our segment i, and one entry fewer is compared.
    const std::size_t compared = stopsEarly ? stop->second.segments : ref.size() - 1;
    // Must stop the test on failure, as the loop below indexes ours up to this count.
    ASSERT_GE(ours.size(), compared);
    for (std::size_t i = 0; i < compared; ++i) {
      const RefSegment& r = ref[i + 1];
      EXPECT_EQ(ours[i]->GetOffset(), r.offset);
      EXPECT_EQ(ours[i]->GetMarker(), r.marker) << "at " << r.offset;
      if (r.length) {
        // The listed length leaves out the FF and the marker, which our total includes: a listed
        // 16 is a total of 18.
        EXPECT_EQ(ours[i]->GetTotalSize(), *r.length + 2) << "at " << r.offset;
      }
    }
    if (stopsEarly) {
      EXPECT_EQ(ours.size(), compared);
    } else {
      // exiv2 lists up to the first SOS, or up to where it failed to print a
      // segment (exiv2-bug2565.jpg); our walk goes on to EOI.
      if (!exiv2Failed) {
        EXPECT_EQ(ours.size(), ref.size());  // less SOI, plus EOI
      }
      EXPECT_EQ(ours.back()->GetMarker(), jmEOI);
      EXPECT_LE(ours.back()->GetOffset() + 2, stream.GetSize());
      // The size is measured from the current position, and the walk has moved it. From 0 the size
      // is EOI's offset plus its own 2 bytes.
      stream.SetPosition(0);
      EXPECT_EQ(GetJPEGDataSize(stream), ours.back()->GetOffset() + 2);
    }

    for (const auto& s : ours) {
      if (!s->IsAdobeApp13()) continue;
      if (splitResources.contains(name)) {
        EXPECT_THROW(Blocks(*s), EReadError) << "APP13 at " << s->GetOffset();
      } else {
        // Declared outside the macro so that the count is still there for the check after it. If
        // the enumeration throws, it stays 0 and that check fails as well.
        std::size_t blocks = 0;
        EXPECT_NO_THROW(blocks = Blocks(*s).size()) << "APP13 at " << s->GetOffset();
        EXPECT_GT(blocks, 0u);
      }
    }
  }
  // Keeps the test from passing on an empty or half-filled corpus directory.
  EXPECT_GE(files, 30);
}

// ------------------------------------------------------------------ blocks

TEST(AdobeApp13, ReadsAndWritesTheIptcBlock) {
  auto segment = App13(kPhotoshop3 + kIptcBlock);
  EXPECT_TRUE(segment->IsAdobeApp13());
  auto enumerator = segment->GetEnumerator();
  ASSERT_TRUE(enumerator->MoveNext());
  const auto block = enumerator->GetCurrent();
  EXPECT_FALSE(enumerator->MoveNext());
  // The block is examined after its enumerator is gone, so it must hold its data itself.
  enumerator.reset();

  EXPECT_EQ(block->GetSignature(), "8BIM");
  EXPECT_EQ(block->GetBlockID(), 1028);
  EXPECT_EQ(block->GetName(), "");
  EXPECT_EQ(Contents(block->GetData()), (Bytes{0x1C, 0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(block->GetData().GetPosition(), 0);
  EXPECT_TRUE(block->HasIPTCData());

  TMemoryStream saved;
  block->SaveToStream(saved);
  EXPECT_EQ(Contents(saved), kIptcBlock);
}

// Recognition takes the APP13 marker, one of the two exact headers and at least 20 bytes in all.
// Where one of these is missing, enumerating gives no blocks and raises no error.
TEST(AdobeApp13, RecognisesThePhotoshopHeaders) {
  const Bytes old = Text("Adobe_Photoshop2.5:");
  struct Case {
    const char* what;
    TJPEGMarker marker;
    Bytes data;
    std::vector<int> blockIds;  // empty: not a Photoshop APP13 segment
  } cases[] = {
      {"Photoshop 3.0", jmAPP13, kPhotoshop3 + kIptcBlock, {0x0404}},
      {"Adobe_Photoshop2.5: blocks from offset 19", jmAPP13, old + kIptcBlock, {0x0404}},
      {"header alone, 14 bytes", jmAPP13, kPhotoshop3, {}},
      {"19 bytes", jmAPP13, kPhotoshop3 + Filled(5, 0), {}},
      {"another program's APP13", jmAPP13, Text("Ducky") + kIptcBlock, {}},
      {"Photoshop header in APP1", jmAPP1, kPhotoshop3 + kIptcBlock, {}},
      {"header without its zero byte", jmAPP13, Text("Photoshop 3.0 ") + kIptcBlock, {}},
  };
  for (const auto& c : cases) {
    auto segment = std::make_shared<TUserJPEGSegment>(c.marker, nullptr);
    segment->GetData().WriteBuffer(c.data.data(), static_cast<std::int64_t>(c.data.size()));
    EXPECT_EQ(segment->IsAdobeApp13(), !c.blockIds.empty()) << c.what;
    std::vector<int> ids;
    for (const auto& b : Blocks(*segment)) ids.push_back(b.id);
    EXPECT_EQ(ids, c.blockIds) << c.what;
  }
}

// The name with its length byte, and the data, are each padded to an even number of bytes. "AB"
// takes 1 + 2 = 3 and gets a pad, "A" takes 1 + 1 = 2 and gets none; three data bytes are padded,
// two are not. Reading must use up the pads, and saving must give back the same bytes.
TEST(AdobeApp13, BlockLayouts) {
  const Bytes data3{0xAA, 0xBB, 0xCC};
  struct Case {
    const char* what;
    Bytes bytes;
    BlockInfo block;
  } cases[] = {
      {"two-character name: pad after it",
       Text("8BIM") + Bytes{0x03, 0xED, 0x02, 'A', 'B', 0x00, 0x00, 0x00, 0x00, 0x03, 0xAA, 0xBB, 0xCC, 0x00},
       {"8BIM", 0x03ED, "AB", data3}},
      {"one-character name: no pad",
       Text("8BIM") + Bytes{0x03, 0xED, 0x01, 'A', 0x00, 0x00, 0x00, 0x03, 0xAA, 0xBB, 0xCC, 0x00},
       {"8BIM", 0x03ED, "A", data3}},
      {"even data size: no pad", Text("PHUT") + Bytes{0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x1C, 0x01},
       {"PHUT", 0x0404, "", {0x1C, 0x01}}},
  };
  for (const auto& c : cases) {
    TUserMemoryStream in(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()));
    TAdobeBlock block(in);
    EXPECT_EQ(in.GetPosition(), static_cast<std::int64_t>(c.bytes.size())) << c.what;
    EXPECT_EQ((BlockInfo{block.GetSignature(), block.GetBlockID(), block.GetName(), Contents(block.GetData())}), c.block)
        << c.what;
    TMemoryStream out;
    block.SaveToStream(out);
    EXPECT_EQ(Contents(out), c.bytes) << c.what;
  }
}

// The smallest block has 4 + 2 + 2 + 4 = 12 bytes, so the enumeration goes on while at least 12
// are left and treats a shorter rest as padding. FF FF FF FF is -1 as a signed size: the block
// counts as empty, and the next one is looked for right behind the size field.
TEST(AdobeApp13, EnumerationBounds) {
  const Bytes emptyBlock = Text("8BIM") + Bytes{0x04, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};  // 12 bytes
  const Bytes negative = Text("8BIM") + Bytes{0x04, 0x0C, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char* what;
    Bytes blocks;
    std::vector<std::size_t> dataSizes;
  } cases[] = {
      {"a final 12-byte block is read", kIptcBlock + emptyBlock, {5, 0}},
      {"fewer than 12 bytes after the last block are padding", kIptcBlock + Bytes(11, 0x00), {5}},
      {"13 bytes left are read", kIptcBlock + emptyBlock + Bytes{0x00}, {5, 0}},
      {"size FF FF FF FF reads as empty, without pad", negative + kIptcBlock, {0, 5}},
  };
  for (const auto& c : cases) {
    auto segment = App13(kPhotoshop3 + c.blocks);
    std::vector<std::size_t> sizes;
    for (const auto& b : Blocks(*segment)) sizes.push_back(b.data.size());
    EXPECT_EQ(sizes, c.dataSizes) << c.what;
  }
}

// Each bad block is at least 12 bytes long, so it cannot pass for padding and is really read. The
// good block before it is still delivered; the error comes with the next MoveNext and leaves no
// current block.
TEST(AdobeApp13, BlocksReachingBeyondTheSegmentFail) {
  struct Case {
    const char* what;
    Bytes block;
  } cases[] = {
      {"data size one too large", Text("8BIM") + Bytes{0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 1, 2, 3, 4, 5}},
      {"data size 2 GB", Text("8BIM") + Bytes{0x04, 0x04, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 0}},
      {"name longer than the rest", Text("8BIM") + Bytes{0x04, 0x04, 0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}},
      {"odd data without its pad", Text("8BIM") + Bytes{0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x1C}},
  };
  for (const auto& c : cases) {
    auto segment = App13(kPhotoshop3 + kIptcBlock + c.block);
    auto enumerator = segment->GetEnumerator();
    ASSERT_TRUE(enumerator->MoveNext()) << c.what;
    EXPECT_THROW(enumerator->MoveNext(), EReadError) << c.what;
    EXPECT_EQ(enumerator->GetCurrent(), nullptr) << c.what;
  }
}

// Three conditions must hold together: ID 0404, a first byte of 1C and at least 5 data bytes. Each
// false row breaks one of them and keeps the other two.
TEST(AdobeApp13, IptcTest) {
  struct Case {
    int id;
    Bytes data;
    bool iptc;
  } cases[] = {
      {0x0404, {0x1C, 0x02, 0x00, 0x00, 0x00}, true},
      {0x0404, {0x1C, 0x02, 0x00, 0x00}, false},  // 4 bytes
      {0x0404, {0x1D, 0x02, 0x00, 0x00, 0x00}, false},
      {0x0405, {0x1C, 0x02, 0x00, 0x00, 0x00}, false},
  };
  for (const auto& c : cases) {
    TBytesSource source(c.data);
    EXPECT_EQ(CreateAdobeBlock(static_cast<std::uint16_t>(c.id), "", &source)->HasIPTCData(), c.iptc)
        << std::hex << c.id << " " << c.data.size();
  }
}

// A signature is stored with exactly four characters. A longer one is cut; a shorter one gets a
// single zero byte and then spaces, so "8B" becomes 38 42 00 20.
TEST(AdobeApp13, SignatureAndNameRules) {
  struct Case {
    std::string_view given;
    std::string stored;
  } cases[] = {
      {"8BIM", "8BIM"},
      {"8BIMX", "8BIM"},
      {"PHU", std::string("PHU\0", 4)},
      {"8B", std::string("8B\0 ", 4)},
      {"", std::string("\0   ", 4)},
  };
  auto block = CreateAdobeBlock(0x0404, "");
  EXPECT_EQ(block->GetSignature(), "8BIM");
  for (const auto& c : cases) {
    block->SetSignature(c.given);
    EXPECT_EQ(block->GetSignature(), c.stored) << c.given;
  }

  // A name of 300 characters stays whole but is written cut to 255 (odd: no pad).
  block->SetName(std::string(300, 'n'));
  EXPECT_EQ(block->GetName().size(), 300u);
  TMemoryStream out;
  block->SaveToStream(out);
  const Bytes bytes = Contents(out);
  // Signature 4, ID 2, length byte 1, name 255 and data size 4 make 266 bytes. Length byte and
  // name together are 256, an even number, so the data size follows at once, at index 262. A
  // length merely cut to a byte would be 300 - 256 = 44.
  ASSERT_EQ(bytes.size(), 4u + 2 + 1 + 255 + 4);
  EXPECT_EQ(bytes[6], 255);
  EXPECT_EQ(bytes[6 + 1 + 255], 0x00);  // first byte of the data size
}

TEST(AdobeApp13, CreatesSegmentsFromBlocks) {
  // With no blocks: the header alone, positioned at its end.
  const auto empty = CreateAdobeApp13Segment();
  EXPECT_EQ(empty->GetMarker(), jmAPP13);
  EXPECT_EQ(Contents(empty->GetData()), kPhotoshop3);
  // The position at the end is what lets a block saved straight into this data follow the header
  // instead of overwriting it.
  EXPECT_EQ(empty->GetData().GetPosition(), 14);
  EXPECT_FALSE(empty->IsAdobeApp13());  // fewer than 20 bytes

  TBytesSource iptc({0x1C, 0x02, 0x00, 0x00, 0x00});
  TBytesSource resolution({0x00, 0x48});
  const std::vector<std::shared_ptr<IAdobeBlock>> blocks = {CreateAdobeBlock(0x0404, "", &iptc),
                                                            CreateAdobeBlock(0x03ED, "res", &resolution)};
  const auto segment = CreateAdobeApp13Segment(blocks);
  // A block saved afterwards is appended.
  CreateAdobeBlock(0x040B, "X")->SaveToStream(segment->GetData());

  // "res" with its length byte fills 4 bytes and its two data bytes are even, so that block has no
  // pads. "X" fills 2 bytes and has no data, which leaves just its size field of zeros.
  const Bytes expected = kPhotoshop3 + kIptcBlock +
                         Text("8BIM") + Bytes{0x03, 0xED, 0x03, 'r', 'e', 's', 0x00, 0x00, 0x00, 0x02, 0x00, 0x48} +
                         Text("8BIM") + Bytes{0x04, 0x0B, 0x01, 'X', 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Contents(segment->GetData()), expected);
  const auto read = Blocks(*segment);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[1], (BlockInfo{"8BIM", 0x03ED, "res", {0x00, 0x48}}));
  EXPECT_EQ(read[2], (BlockInfo{"8BIM", 0x040B, "X", {}}));
}

TEST(AdobeApp13, UserSegmentData) {
  TUserJPEGSegment bare(jmAPP13);
  EXPECT_EQ(bare.GetData().GetSize(), 0);
  EXPECT_EQ(bare.GetData().GetPosition(), 0);

  TBytesSource source(Text("abc"));
  TUserJPEGSegment filled(jmCOM, &source);
  EXPECT_EQ(Contents(filled.GetData()), Text("abc"));
  // Data taken from a source is positioned at 0, ready to be read. Segments made by
  // CreateAdobeApp13Segment stand at their end instead.
  EXPECT_EQ(filled.GetData().GetPosition(), 0);
}

TEST(AdobeApp13, EnumeratorKeepsItsSegmentAlive) {
  TBytesSource iptc({0x1C, 0x02, 0x00, 0x00, 0x00});
  const std::vector<std::shared_ptr<IAdobeBlock>> blocks = {CreateAdobeBlock(0x0404, "", &iptc),
                                                            CreateAdobeBlock(0x0404, "", &iptc)};
  int count = 0;
  // The loop holds on to the enumerator, but the temporary pointer to the segment may be gone
  // before the first pass. The enumerator must therefore own a share of the segment.
  for (const auto& block : CreateAdobeApp13Segment(blocks)->GetEnumerator()) count += block->HasIPTCData();
  EXPECT_EQ(count, 2);
}

// ------------------------------------------------------------------ writing

TEST(WriteJPEGSegment, FromABuffer) {
  // 14 data bytes are announced as 14 + 2 = 16, or 00 10.
  const Bytes data = Filled(14, 0x41);
  TMemoryStream out;
  WriteJPEGSegment(out, jmAPP13, data.data(), 14);
  EXPECT_EQ(Contents(out), (Bytes{0xFF, 0xED, 0x00, 0x10} + data));

  TMemoryStream headerOnly;
  // With a null buffer just the 4-byte header is written, yet its length still announces the 5
  // data bytes.
  WriteJPEGSegment(headerOnly, jmAPP1, nullptr, 5);
  EXPECT_EQ(Contents(headerOnly), (Bytes{0xFF, 0xE1, 0x00, 0x07}));

  // With 65534 bytes the length would have to be 65536, one more than 16 bits hold. The size is
  // checked before anything is written, so the output stays empty.
  const Bytes big = Filled(65535, 1);
  for (std::uint16_t size : {65534, 65535}) {
    TMemoryStream refused;
    EXPECT_THROW(WriteJPEGSegment(refused, jmAPP13, big.data(), size), EJPEGSegmentTooLarge);
    EXPECT_EQ(refused.GetSize(), 0);
  }
}

// Size 0 means the whole source from its beginning, so the starting position 4 is ignored and the
// source ends at 10. Any other size is taken from the current position: 3 bytes from 4 on are
// "456", and the source is left at 7.
TEST(WriteJPEGSegment, FromASourceStream) {
  const Bytes source = Text("0123456789");
  struct Case {
    const char* what;
    std::int64_t startPos;
    std::uint16_t size;
    Bytes written;
    std::int64_t endPos;
  } cases[] = {
      {"size 0: the whole source from 0", 4, 0, Bytes{0xFF, 0xE1, 0x00, 0x0C} + source, 10},
      {"given size from the position", 4, 3, Bytes{0xFF, 0xE1, 0x00, 0x05, '4', '5', '6'}, 7},
  };
  for (const StreamKind kind : {StreamKind::Memory, StreamKind::Opaque}) {
    for (const auto& c : cases) {
      auto in = MakeStream(kind, source);
      in->SetPosition(c.startPos);
      TMemoryStream out;
      WriteJPEGSegment(out, jmAPP1, *in, c.size);
      EXPECT_EQ(Contents(out), c.written) << c.what;
      EXPECT_EQ(in->GetPosition(), c.endPos) << c.what;
    }

    auto empty = MakeStream(kind, {});
    TMemoryStream out;
    WriteJPEGSegment(out, jmCOM, *empty);
    EXPECT_EQ(Contents(out), (Bytes{0xFF, 0xFE, 0x00, 0x02}));

    // Too few bytes behind the position, or too many in all: nothing is written.
    auto shortSource = MakeStream(kind, source);
    shortSource->SetPosition(8);
    // Shared by both failing calls and checked once after them, so neither may have written even a
    // header.
    TMemoryStream none;
    EXPECT_THROW(WriteJPEGSegment(none, jmAPP1, *shortSource, 3), EReadError);
    auto huge = MakeStream(kind, Filled(65534, 0));
    EXPECT_THROW(WriteJPEGSegment(none, jmAPP1, *huge), EJPEGSegmentTooLarge);
    EXPECT_EQ(none.GetSize(), 0);
  }
}

TEST(WriteJPEGSegment, FromASegment) {
  // 65533 is the largest size that can be written and 65534 the smallest that is refused. At
  // 200000 the error must carry the full number: cut to 16 bits it would be 3392, which looks like
  // a valid size.
  for (std::int64_t size : {0, 14, 65533, 65534, 200000}) {
    auto segment = std::make_shared<TUserJPEGSegment>(jmAPP13);
    segment->GetData().SetSize(size);
    TMemoryStream out;
    if (size > 65533) {
      try {
        WriteJPEGSegment(out, *segment);
        ADD_FAILURE() << size << " bytes written";
      } catch (const EJPEGSegmentTooLarge& e) {
        EXPECT_EQ(e.DataSize(), size);
        EXPECT_NE(std::string(e.what()).find(std::to_string(size) + " bytes"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("65533"), std::string::npos) << e.what();
      }
      EXPECT_EQ(out.GetSize(), 0);
      continue;
    }
    WriteJPEGSegment(out, *segment);
    // The 4 bytes besides the data are the FF, the marker and the two length bytes. Empty data
    // still gives a complete segment with length 00 02.
    ASSERT_EQ(out.GetSize(), size + 4);
    const Bytes written = Contents(out);
    const Bytes head(written.begin(), written.begin() + 4);
    EXPECT_EQ(head, (Bytes{0xFF, 0xED, static_cast<std::uint8_t>((size + 2) >> 8), static_cast<std::uint8_t>(size + 2)}));
  }

  // A written segment reads back as the same segment.
  const auto app13 = CreateAdobeApp13Segment();
  CreateAdobeBlock(0x0404, "")->SaveToStream(app13->GetData());
  TMemoryStream jpeg;
  jpeg.WriteBuffer(kSOI.data(), 2);
  WriteJPEGSegment(jpeg, *app13);
  jpeg.WriteBuffer(kEOI.data(), 2);
  // The three writes leave the stream at its end, while the walk has to start at SOI.
  jpeg.SetPosition(0);
  const auto found = WalkAll(jpeg, {jmAPP13});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data, Contents(app13->GetData()));
}
