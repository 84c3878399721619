/*
 * Checks that numbers pass through the stream helpers in the byte order each call names. The
 * reading tests wrap literal bytes in a stream and rewind it to read them a second way; the
 * writing test appends to one memory stream and compares its whole content. Swaps work on plain
 * values.
 */
#include "exif/base/StreamHelper.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include <vector>

#include "exif/base/Errors.h"

using namespace zelk;

namespace {

struct Bytes {
  std::vector<std::uint8_t> data;
  Bytes(std::initializer_list<std::uint8_t> v) : data(v) {}
  // The stream gets a pointer into data, so the Bytes object must outlive it.
  TUserMemoryStream Stream() const { return TUserMemoryStream(data.data(), static_cast<std::int64_t>(data.size())); }
};

std::vector<std::uint8_t> Written(const TMemoryStream& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.Memory());
  return {p, p + s.Bytes().size()};
}

}  // namespace

TEST(ByteOrder, ReadsInBothOrders) {
  Bytes b{0x01, 0x02};
  auto s = b.Stream();
  EXPECT_EQ(ReadWord(s, boBigEndian), 258);
  // The first read moved past the word; from 0 again, the same bytes give 2 * 256 + 1 = 513.
  s.SetPosition(0);
  EXPECT_EQ(ReadWord(s, boLittleEndian), 513);

  Bytes fc{0xFF, 0xFC};
  auto s2 = fc.Stream();
  // FF FC is 65532 unsigned, and 65532 - 65536 = -4 as a signed 16-bit value.
  EXPECT_EQ(ReadSmallInt(s2, boBigEndian), -4);
  s2.SetPosition(0);
  EXPECT_EQ(ReadWord(s2, boBigEndian), 65532);

  Bytes ff{0xFF, 0xFF, 0xFF, 0xFF};
  auto s3 = ff.Stream();
  EXPECT_EQ(ReadLongWord(s3, boBigEndian), 4294967295u);
  s3.SetPosition(0);
  EXPECT_EQ(ReadLongInt(s3, boBigEndian), -1);

  Bytes one{0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
  auto s4 = one.Stream();
  EXPECT_EQ(ReadDouble(s4, boBigEndian), 1.0);

  Bytes le{0x78, 0x56, 0x34, 0x12};
  auto s5 = le.Stream();
  EXPECT_EQ(ReadLongWord(s5, boLittleEndian), 0x12345678u);
}

TEST(ByteOrder, WritesInBothOrders) {
  TMemoryStream s;
  WriteWord(s, 258, boBigEndian);
  WriteLongInt(s, -4, boBigEndian);
  WriteWord(s, 258, boLittleEndian);
  WriteLongWord(s, 0x12345678, boLittleEndian);
  WriteSmallInt(s, -2, boBigEndian);
  WriteByte(s, 0xAB);
  WriteDouble(s, boBigEndian, 1.0);
  // The bytes stand in call order, so a helper writing a wrong number of them shifts everything
  // after it.
  EXPECT_EQ(Written(s), (std::vector<std::uint8_t>{0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFC, 0x02, 0x01, 0x78, 0x56, 0x34, 0x12,
                                                   0xFF, 0xFE, 0xAB, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
}

TEST(ByteOrder, ShortReadsFailOrReportFalse) {
  Bytes empty{};
  auto s = empty.Stream();
  EXPECT_THROW(ReadByte(s), EReadError);
  EXPECT_THROW(ReadDouble(s, boBigEndian), EReadError);

  Bytes one{0x42};
  auto s2 = one.Stream();
  std::uint16_t w = 0;
  // One byte is half a word: the Try form returns false where ReadLongInt below throws.
  EXPECT_FALSE(TryReadWord(s2, boBigEndian, w));
  EXPECT_EQ(s2.GetPosition(), 1);  // the available byte was consumed
  s2.SetPosition(0);
  EXPECT_THROW(ReadLongInt(s2, boBigEndian), EReadError);
}

TEST(ByteOrder, Swaps) {
  EXPECT_EQ(SwapWord(0x0102), 0x0201);
  EXPECT_EQ(SwapLongWord(0x01020304u), 0x04030201u);
  // -4 is FF FF FF FC, so reversed it starts with FC.
  EXPECT_EQ(SwapLongInt(-4), static_cast<std::int32_t>(0xFCFFFFFFu));
  // 3.25 is 40 0A 00 00 00 00 00 00: swapped, the sign and exponent byte
  // comes last.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(SwapDouble(3.25)), 0x0000000000000A40u);
  EXPECT_EQ(SwapDouble(SwapDouble(3.25)), 3.25);
}
