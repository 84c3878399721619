// The TIFF byte format as the engine reads and writes it (TIFF 6.0, section
// 2: header, image file directories, 12-byte entries; Exif 2.3, 4.6.2). Every
// offset and count comes from the file, so each is checked against the
// stream's size before it is used: a directory outside the block, a count
// beyond it or a value past its end become load flags, never a read outside
// the block or an allocation larger than it.

#include <algorithm>
#include <cstring>

#include "exif/tiff/Exif.h"

namespace zelk {

namespace {

// The unit in which a type's elements change byte order: 16 bits for SHORT,
// 64 for DOUBLE, 32 for the other multi-byte types (a RATIONAL is two).
int SwapUnit(TTiffValueType type) {
  switch (type) {
    case tvShort:
    case tvSShort: return 2;
    case tvDouble: return 8;
    default: return TiffElementSize(type) == 1 ? 1 : 4;
  }
}

void SwapUnits(std::byte* data, std::size_t size, int unit) {
  switch (unit) {
    case 2:
      for (std::size_t i = 0; i + 2 <= size; i += 2) std::swap(data[i], data[i + 1]);
      break;
    case 4:
      for (std::size_t i = 0; i + 4 <= size; i += 4) std::reverse(data + i, data + i + 4);
      break;
    case 8:
      for (std::size_t i = 0; i + 8 <= size; i += 8) std::reverse(data + i, data + i + 8);
      break;
    default: break;
  }
}

// The tag's value bytes in the given byte order (host order is little-endian).
std::vector<std::byte> BytesInOrder(const TExifTag& tag, TByteOrder order) {
  std::vector<std::byte> bytes(tag.Data().begin(), tag.Data().end());
  if (order == boBigEndian) SwapUnits(bytes.data(), bytes.size(), SwapUnit(tag.DataType()));
  return bytes;
}

std::uint16_t Word(const std::byte* p, TByteOrder order) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return order == boBigEndian ? ByteSwap(v) : v;
}

std::int32_t LongInt(const std::byte* p, TByteOrder order) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return order == boBigEndian ? ByteSwap(v) : v;
}

}  // namespace

bool TDirectoryEntryInfo::IsValid() const { return ElementCount >= 0 && IsValidTiffValueType(DataType); }

std::int64_t TDirectoryEntryInfo::DataSize() const {
  return IsValid() ? static_cast<std::int64_t>(ElementCount) * TiffElementSize(DataType) : 0;
}

bool TTiffInfo::MarkRead(std::int64_t offset) {
  if (std::find(DirectoriesRead.begin(), DirectoriesRead.end(), offset) != DirectoriesRead.end()) return false;
  DirectoriesRead.push_back(offset);
  return true;
}

bool HasSignature(TStream& stream, const void* signature, std::int64_t length, bool consume) {
  if (length <= 0) return true;
  const std::int64_t position = stream.GetPosition();
  const std::int64_t size = stream.GetSize();
  // The signature must be followed by something.
  if (position < 0 || position > size || size - position <= length) return false;
  std::vector<std::byte> bytes(static_cast<std::size_t>(length));
  const bool matched =
      stream.Read(bytes.data(), length) == length && std::memcmp(bytes.data(), signature, bytes.size()) == 0;
  if (!(consume && matched)) stream.SetPosition(position);
  return matched;
}

bool HasExifSignature(TStream& stream, bool consume) {
  return HasSignature(stream, kExifSignature.data(), static_cast<std::int64_t>(kExifSignature.size()), consume);
}

bool HasXMPSignature(TStream& stream, bool consume) {
  return HasSignature(stream, XMPSignature.data(), static_cast<std::int64_t>(XMPSignature.size()), consume);
}

// TIFF 6.0, section 2, "Image File Header": byte order, 42, offset of IFD0.
void ParseTiffHeader(TStream& stream, TTiffInfo& info) {
  info.Stream = &stream;
  info.Directories.clear();
  info.DirectoriesRead.clear();
  info.BlockStart = stream.GetPosition();
  switch (ReadWord(stream, boLittleEndian)) {
    case 0x4949: info.ByteOrder = boLittleEndian; break;  // "II"
    case 0x4D4D: info.ByteOrder = boBigEndian; break;     // "MM"
    default: throw EInvalidTiffData();
  }
  const std::uint16_t magic = ReadWord(stream, info.ByteOrder);
  if (magic != 42) {
    // Some writers put the mark of one order before a header in the other.
    if (ByteSwap(magic) != 42) throw EInvalidTiffData();
    info.ByteOrder = info.ByteOrder == boLittleEndian ? boBigEndian : boLittleEndian;
  }
  const std::int64_t size = stream.GetSize();
  const std::int64_t limit = size - info.BlockStart - 4;
  std::int64_t offset = ReadLongInt(stream, info.ByteOrder);

  // The chain of main directories: IFD0, then IFD1 (the thumbnail's). A link
  // back to a directory already read ends it, as does one beyond the block.
  while (offset != 0 && info.Directories.size() < kMaxMainDirectories && info.MarkRead(offset)) {
    TTiffDirectory& directory = info.Directories.emplace_back();
    ParseDirectory(info, 0, offset, directory);
    if (directory.NextLinkOffset < 0) break;
    const std::int64_t linkPosition = info.BlockStart + directory.NextLinkOffset;
    if (linkPosition > size - 4) break;
    stream.SetPosition(linkPosition);
    std::int32_t next;
    if (!TryReadLongInt(stream, info.ByteOrder, next) || next > limit) break;
    offset = next;
  }
}

// TIFF 6.0, section 2, "Image File Directory": a 2-byte entry count, the
// 12-byte entries, the 4-byte offset of the next directory.
void ParseDirectory(TTiffInfo& info, std::int64_t delta, std::int64_t offset, TTiffDirectory& directory) {
  directory = {};
  TStream& stream = *info.Stream;
  const TByteOrder order = info.ByteOrder;
  const std::int64_t size = stream.GetSize();
  // The block runs from its TIFF header to the stream's end. (A maker note
  // read with offsets from the main header has its header before its own
  // stream: its block is then the whole stream.) Nothing before it is read:
  // what lies there belongs to someone else.
  const std::int64_t blockBegin = std::max<std::int64_t>(info.BlockStart, 0);
  std::int64_t start;
  if (__builtin_add_overflow(info.BlockStart, offset, &start) || start < blockBegin || start > size - 2) {
    directory.Flags = {dfBadOffset};
    stream.Seek(0, TSeekOrigin::soEnd);
    return;
  }
  stream.SetPosition(start);
  const std::uint16_t declared = ReadWord(stream, order);
  // The count is capped by what the block holds before anything is read or
  // allocated, so that a damaged count costs nothing.
  std::int64_t count = declared;
  const std::int64_t maxEntries = (size - start - 2) / 12;
  if (count > maxEntries) {
    count = maxEntries;
    directory.Flags.Include(dfTruncated);
  }
  // The next link follows the declared entries; for a cut directory it lies
  // beyond the block and is not read.
  directory.NextLinkOffset = offset + 2 + 12 * static_cast<std::int64_t>(declared);

  std::vector<std::byte> raw(static_cast<std::size_t>(count * 12));
  stream.ReadBuffer(raw.data(), static_cast<std::int64_t>(raw.size()));
  // The values a directory points at cannot together be larger than the
  // block: entries that claim the same bytes again and again would otherwise
  // make a small block allocate thousands of times its size.
  std::int64_t valueBytesLeft = size - blockBegin;
  directory.Entries.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const std::byte* e = raw.data() + 12 * i;
    TDirectoryEntryInfo entry;
    entry.EntryOffset = offset + 2 + 12 * i;
    entry.ID = Word(e, order);
    entry.DataType = static_cast<TTiffValueType>(Word(e + 2, order));
    entry.ElementCount = LongInt(e + 4, order);
    const std::int64_t dataSize = entry.DataSize();
    if (dataSize <= 4) {
      entry.DataOffset = entry.EntryOffset + 8;  // the value lies in the entry itself
    } else {
      entry.DataOffset = LongInt(e + 8, order) + delta;
      std::int64_t dataStart;
      if (__builtin_add_overflow(info.BlockStart, entry.DataOffset, &dataStart) || dataStart < blockBegin || dataStart > size ||
          dataSize > size - dataStart || dataSize > valueBytesLeft) {
        entry.ElementCount = -1;
      } else {
        valueBytesLeft -= dataSize;
      }
    }
    if (!entry.IsValid()) {
      // Two damaged entries in a row: what follows is no directory.
      if (i > 0 && !directory.Entries.back().IsValid()) {
        directory.Flags.Include(dfTruncated);
        break;
      }
      directory.Flags.Include(dfBadEntries);
    }
    directory.Entries.push_back(entry);
  }
}

void ReadEntryData(const TTiffInfo& info, const TDirectoryEntryInfo& entry, std::byte* buffer) {
  const std::int64_t size = entry.DataSize();
  if (size <= 0) return;
  TStream& stream = *info.Stream;
  stream.SetPosition(info.BlockStart + entry.DataOffset);
  stream.ReadBuffer(buffer, size);
  if (info.ByteOrder == boBigEndian) SwapUnits(buffer, static_cast<std::size_t>(size), SwapUnit(entry.DataType));
}

void WriteEntry(const TExifTag& tag, TStream& stream, TByteOrder order, std::uint32_t dataOffset) {
  WriteWord(stream, tag.ID(), order);
  WriteWord(stream, static_cast<std::uint16_t>(tag.DataType()), order);
  WriteLongWord(stream, static_cast<std::uint32_t>(tag.ElementCount()), order);
  if (tag.DataSize() > 4) {
    WriteLongWord(stream, dataOffset, order);
    return;
  }
  // TIFF 6.0: a value of at most 4 bytes lies left-aligned in the entry.
  std::byte field[4] = {};
  const std::vector<std::byte> bytes = BytesInOrder(tag, order);
  std::copy(bytes.begin(), bytes.end(), field);
  stream.WriteBuffer(field, sizeof field);
}

void WriteEntryData(const TExifTag& tag, TStream& stream, TByteOrder order) {
  if (tag.DataSize() <= 4) return;
  const std::vector<std::byte> bytes = BytesInOrder(tag, order);
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

}  // namespace zelk
