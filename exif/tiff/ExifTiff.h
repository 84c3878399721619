#pragma once
// The TIFF reader and writer under the Exif container: directory entries as
// read, the reading state of a block, and the writing of entries and their
// values. For the engine (exif/tiff) and its fuzzers; the rest of the program
// reads and writes Exif data through TCustomExifData and TExifData.
//
// Reading follows TIFF 6.0 (header, directory chain, 12-byte entries, values
// in the entry or at an offset). Damage that the formats allow to survive is
// tolerated: a directory outside the block, an entry count beyond the block,
// entries with unknown types or data beyond the block become load flags and
// empty tags, never a read outside the block. Only a broken TIFF header raises.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "exif/base/StreamHelper.h"
#include "exif/base/Streams.h"
#include "exif/tiff/ExifTag.h"

namespace zelk {

// ---------------------------------------------------------- TTiffInfo & co

// One directory entry as read.
struct TDirectoryEntryInfo {
  std::int64_t EntryOffset = 0;  // of the entry's first byte, relative to the TIFF header
  std::int64_t DataOffset = 0;   // of the value, relative to the TIFF header (delta included)
  TExifTagID ID = 0;
  TTiffValueType DataType = tvUndefined;
  std::int32_t ElementCount = 0;

  // A known type and a count that is not negative.
  bool IsValid() const;
  // ElementCount x element size, 0 for an invalid entry; never overflows.
  std::int64_t DataSize() const;
};

struct TTiffDirectory {
  std::vector<TDirectoryEntryInfo> Entries;
  TDirectoryLoadFlags Flags;
  // Where the link to the next directory lies (the offset after the declared
  // number of entries, relative to the TIFF header); -1 for a directory that
  // could not be read.
  std::int64_t NextLinkOffset = -1;
};

// The reading state of one TIFF block.
struct TTiffInfo {
  TStream* Stream = nullptr;
  std::int64_t BlockStart = 0;  // stream position of the TIFF header
  TByteOrder ByteOrder = boLittleEndian;
  std::vector<TTiffDirectory> Directories;  // the main chain: IFD0, IFD1
  // Offsets of the directories read so far, so that a pointer back to one
  // of them is not followed again.
  std::vector<std::int64_t> DirectoriesRead;

  // Notes the directory at offset as read; false when it was already.
  bool MarkRead(std::int64_t offset);
};

// The main chain is read up to IFD1: nothing beyond the thumbnail's
// directory is used.
inline constexpr std::size_t kMaxMainDirectories = 2;

// Reads the TIFF header at the stream's position and the chain of main
// directories (up to kMaxMainDirectories, stopping at a link back into the
// chain or beyond the block). Raises EInvalidTiffData ("Malformed TIFF data")
// for a wrong byte-order mark or magic number and EReadError for a block
// shorter than the header.
void ParseTiffHeader(TStream& stream, TTiffInfo& info);
// Reads the directory at offset (relative to the TIFF header); delta is added
// to every value offset read. Damage becomes the directory's flags.
void ParseDirectory(TTiffInfo& info, std::int64_t delta, std::int64_t offset, TTiffDirectory& directory);
// Reads an entry's value into buffer (entry.DataSize() bytes), converting
// each element to host order.
void ReadEntryData(const TTiffInfo& info, const TDirectoryEntryInfo& entry, std::byte* buffer);
// The 12 bytes of a directory entry for the tag in the byte order: the value
// itself when it takes at most 4 bytes, else dataOffset.
void WriteEntry(const TExifTag& tag, TStream& stream, TByteOrder order, std::uint32_t dataOffset);
// The value of a tag whose value does not fit into its entry; nothing for one
// that does.
void WriteEntryData(const TExifTag& tag, TStream& stream, TByteOrder order);

}  // namespace zelk
