/*
 * Moves fixed-size numbers between a stream and memory, swapping their bytes when the stream's
 * order is big-endian. The integer functions are thin shells over three templates: TryReadOrdered
 * reports a short read, ReadOrdered turns that report into EReadError, and WriteOrdered swaps
 * before an exact write. Doubles are swapped as 64-bit integers.
 */
#include "exif/base/StreamHelper.h"

#include <bit>
#include <cstring>

#include "exif/base/Errors.h"

namespace zelk {

namespace {

// The templates swap for boBigEndian and leave boLittleEndian alone, which is right only where
// memory itself is little-endian.
static_assert(std::endian::native == std::endian::little, "the engine assumes a little-endian processor");

template <typename T>
bool TryReadOrdered(TStream& stream, TByteOrder order, T& value) {
  T raw;
  // A short read returns before value is assigned, so the caller's variable keeps its old content.
  // The bytes that were read stay consumed.
  if (stream.Read(&raw, sizeof raw) != static_cast<std::int64_t>(sizeof raw)) return false;
  // The bytes 12 34 load as 0x3412 here and become 0x1234 after the swap.
  if (order == boBigEndian) raw = ByteSwap(raw);
  value = raw;
  return true;
}

template <typename T>
T ReadOrdered(TStream& stream, TByteOrder order) {
  T value{};
  if (!TryReadOrdered(stream, order, value)) throw EReadError();
  return value;
}

template <typename T>
void WriteOrdered(TStream& stream, T value, TByteOrder order) {
  // value is this function's own copy, so the caller's number is not changed.
  if (order == boBigEndian) value = ByteSwap(value);
  stream.WriteBuffer(&value, sizeof value);
}

}  // namespace

std::uint8_t ReadByte(TStream& stream) {
  std::uint8_t b;
  stream.ReadBuffer(&b, 1);
  return b;
}

std::uint16_t ReadWord(TStream& stream, TByteOrder order) { return ReadOrdered<std::uint16_t>(stream, order); }
std::int16_t ReadSmallInt(TStream& stream, TByteOrder order) { return ReadOrdered<std::int16_t>(stream, order); }
std::uint32_t ReadLongWord(TStream& stream, TByteOrder order) { return ReadOrdered<std::uint32_t>(stream, order); }
std::int32_t ReadLongInt(TStream& stream, TByteOrder order) { return ReadOrdered<std::int32_t>(stream, order); }

double ReadDouble(TStream& stream, TByteOrder order) {
  std::uint64_t bits;
  stream.ReadBuffer(&bits, sizeof bits);
  // Swapped while still an integer: the unswapped pattern could be a signalling NaN, which passing
  // through a double may alter.
  if (order == boBigEndian) bits = ByteSwap(bits);
  return std::bit_cast<double>(bits);
}

bool TryReadWord(TStream& stream, TByteOrder order, std::uint16_t& value) { return TryReadOrdered(stream, order, value); }
bool TryReadSmallInt(TStream& stream, TByteOrder order, std::int16_t& value) { return TryReadOrdered(stream, order, value); }
bool TryReadLongWord(TStream& stream, TByteOrder order, std::uint32_t& value) { return TryReadOrdered(stream, order, value); }
bool TryReadLongInt(TStream& stream, TByteOrder order, std::int32_t& value) { return TryReadOrdered(stream, order, value); }

void WriteByte(TStream& stream, std::uint8_t value) { stream.WriteBuffer(&value, 1); }
void WriteWord(TStream& stream, std::uint16_t value, TByteOrder order) { WriteOrdered(stream, value, order); }
void WriteSmallInt(TStream& stream, std::int16_t value, TByteOrder order) { WriteOrdered(stream, value, order); }
void WriteLongWord(TStream& stream, std::uint32_t value, TByteOrder order) { WriteOrdered(stream, value, order); }
void WriteLongInt(TStream& stream, std::int32_t value, TByteOrder order) { WriteOrdered(stream, value, order); }

// Order comes before value here, unlike in the integer writers. TByteOrder is a scoped enum, so
// arguments in the wrong order do not compile.
void WriteDouble(TStream& stream, TByteOrder order, double value) {
  WriteOrdered(stream, std::bit_cast<std::uint64_t>(value), order);
}

std::uint16_t SwapWord(std::uint16_t value) { return ByteSwap(value); }
std::uint32_t SwapLongWord(std::uint32_t value) { return ByteSwap(value); }
std::int32_t SwapLongInt(std::int32_t value) { return ByteSwap(value); }
double SwapDouble(double value) { return std::bit_cast<double>(ByteSwap(std::bit_cast<std::uint64_t>(value))); }

}  // namespace zelk
