#pragma once
// Moving integers and doubles between byte streams and memory in the byte
// order a format dictates (JPEG, APP13 and IIM are big-endian; TIFF is
// either), and TUserMemoryStream, a read-only stream over memory it does not
// own.

#include <cstdint>

#include "exif/base/Streams.h"

namespace zelk {

enum class TByteOrder : std::uint8_t { boLittleEndian, boBigEndian };
using enum TByteOrder;

// Reads that fail with EReadError ("Stream-Lesefehler") at a short read. The
// bytes that were there are consumed either way.
std::uint8_t ReadByte(TStream& stream);
std::uint16_t ReadWord(TStream& stream, TByteOrder order);
std::int16_t ReadSmallInt(TStream& stream, TByteOrder order);
std::uint32_t ReadLongWord(TStream& stream, TByteOrder order);
std::int32_t ReadLongInt(TStream& stream, TByteOrder order);
double ReadDouble(TStream& stream, TByteOrder order);

// Reads that report a short read by returning false.
bool TryReadWord(TStream& stream, TByteOrder order, std::uint16_t& value);
bool TryReadSmallInt(TStream& stream, TByteOrder order, std::int16_t& value);
bool TryReadLongWord(TStream& stream, TByteOrder order, std::uint32_t& value);
bool TryReadLongInt(TStream& stream, TByteOrder order, std::int32_t& value);

// Writes that fail with EWriteError ("Stream-Schreibfehler") at a short write.
void WriteByte(TStream& stream, std::uint8_t value);
void WriteWord(TStream& stream, std::uint16_t value, TByteOrder order);
void WriteSmallInt(TStream& stream, std::int16_t value, TByteOrder order);
void WriteLongWord(TStream& stream, std::uint32_t value, TByteOrder order);
void WriteLongInt(TStream& stream, std::int32_t value, TByteOrder order);
void WriteDouble(TStream& stream, TByteOrder order, double value);

// Reverses the bytes of an integer of 1, 2, 4 or 8 bytes.
template <typename T>
constexpr T ByteSwap(T value) {
  if constexpr (sizeof(T) == 1) return value;
  else if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(static_cast<std::uint16_t>(value)));
  else if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(static_cast<std::uint32_t>(value)));
  else return static_cast<T>(__builtin_bswap64(static_cast<std::uint64_t>(value)));
}

std::uint16_t SwapWord(std::uint16_t value);
std::uint32_t SwapLongWord(std::uint32_t value);
std::int32_t SwapLongInt(std::int32_t value);
double SwapDouble(double value);

// A read-only stream over (memory, length). Writes store nothing and report 0
// bytes, so exact writes fail; size changes are ignored.
class TUserMemoryStream : public TCustomMemoryStream {
public:
  TUserMemoryStream(const void* memory, std::int64_t length) {
    SetPointer(static_cast<const std::byte*>(memory), length < 0 ? 0 : length);
  }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  void SetSize(std::int64_t) override {}
};

}  // namespace zelk
