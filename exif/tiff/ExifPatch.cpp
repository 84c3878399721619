/*
 * Replaces or removes ASCII values in the first directory of an Exif block by editing a copy of
 * its bytes, so no value that is not being edited has to move. This matters because maker note
 * directories may hold offsets counted from the main TIFF header. The old block is checked first,
 * then each text is written in place or appended, then emptied entries are closed up. The result
 * is returned only after it has been loaded again and compared with the container the caller
 * passed in.
 */
#include "exif/tiff/ExifPatch.h"

#include <algorithm>
#include <cstring>

#include "exif/base/Errors.h"
#include "exif/tiff/ExifTiff.h"

namespace zelk {

namespace {

constexpr std::size_t kExifIdSize = 6;  // "Exif\0\0"

// One tag as it reads: what has to come back unchanged from a rewritten block.
struct TTagState {
  // Part of the comparison, so a tag that turns up in another section counts as a change.
  TExifSectionId Section;
  TExifTagID ID;
  TTiffValueType Type;
  std::int32_t Count;
  std::vector<std::byte> Data;
  friend bool operator==(const TTagState&, const TTagState&) = default;
};

std::vector<TTagState> TagStates(TExifData& exif, std::span<const TExifTagID> edited) {
  std::vector<TTagState> states;
  for (const TExifSectionId kind : kExifSectionIds) {
    for (const TExifTag* tag : exif.Sections(kind)) {
      // Edited IDs are left out of the main section only; the same ID in another section must
      // still come back unchanged.
      if (kind == skMain && std::find(edited.begin(), edited.end(), tag->ID()) != edited.end()) continue;
      const std::span<const std::byte> data = tag->Data();
      states.push_back({kind, tag->ID(), tag->DataType(), tag->ElementCount(), {data.begin(), data.end()}});
    }
  }
  return states;
}

std::vector<std::byte> ThumbnailBytes(TExifData& exif) {
  // A missing and an empty thumbnail both give an empty vector and so compare equal.
  if (exif.ThumbnailOrNull() == nullptr || exif.ThumbnailOrNull()->Empty()) return {};
  const std::span<const std::byte> bytes = exif.Thumbnail().Bytes();
  return {bytes.begin(), bytes.end()};
}

// An Exif block (APP1 data, identifier included) as the engine reads it.
void LoadBlock(TExifData& exif, std::span<const std::byte> block) {
  TMemoryStream stream;
  stream.WriteBuffer(block.data(), static_cast<std::int64_t>(block.size()));
  // Writing leaves the position at the end, so rewind before loading.
  stream.SetPosition(0);
  exif.LoadExifBlock(stream);
}

void PutWord(std::vector<std::byte>& block, std::size_t at, std::uint16_t value, TByteOrder order) {
  const bool big = order == boBigEndian;
  block[at] = std::byte(big ? value >> 8 : value & 0xFF);
  block[at + 1] = std::byte(big ? value & 0xFF : value >> 8);
}
void PutLong(std::vector<std::byte>& block, std::size_t at, std::uint32_t value, TByteOrder order) {
  const bool big = order == boBigEndian;
  // The half-words follow the byte order too: 0x00000107 is stored as 07 01 00 00 in little-endian
  // order and 00 00 01 07 in big-endian.
  PutWord(block, at, static_cast<std::uint16_t>(big ? value >> 16 : value & 0xFFFF), order);
  PutWord(block, at + 2, static_cast<std::uint16_t>(big ? value & 0xFFFF : value >> 16), order);
}

}  // namespace

// The container must have been loaded from the old block, since its tags are the reference for the
// final comparison. An empty text removes its entry. The fault is set only when nullopt is
// returned.
std::optional<std::vector<std::byte>> PatchMainTexts(std::span<const std::byte> old, TExifData& exif,
                                                     const std::vector<std::pair<TExifTagID, std::string>>& texts,
                                                     TTextPatchFault& fault) {
  for (const TExifSectionId kind : kExifSectionIds) {
    if (!exif.RawSection(kind).LoadFlags().Empty()) {
      fault = tpfDamaged;
      return std::nullopt;
    }
  }
  std::vector<std::byte> block(old.begin(), old.end());
  TTiffInfo info;
  TMemoryStream stream;
  stream.WriteBuffer(old.data(), static_cast<std::int64_t>(old.size()));
  stream.SetPosition(static_cast<std::int64_t>(kExifIdSize));
  try {
    ParseTiffHeader(stream, info);
  } catch (const std::exception&) {
    fault = tpfDamaged;
    return std::nullopt;
  }
  if (info.Directories.empty() || !info.Directories[0].Flags.Empty()) {
    fault = tpfDamaged;
    return std::nullopt;
  }
  const TTiffDirectory& ifd0 = info.Directories[0];
  const std::size_t tiff = static_cast<std::size_t>(info.BlockStart);
  const TByteOrder order = info.ByteOrder;
  // The directory, its link and every text value lie inside the block, as
  // a directory read without damage has them; checked before any byte moves.
  const auto inside = [&](std::int64_t offset, std::int64_t size) {
    // The sign tests come first, because a negative number cast to unsigned would become huge and
    // could wrap the sum.
    return offset >= 0 && size >= 0 &&
           static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(size) <= old.size() - tiff;
  };
  // Works back from the link to the entry count word. With 3 entries and the link at 46, the count
  // is at 46 - 36 - 2 = 8, and the 42 bytes checked run through the link to 50.
  const std::int64_t entriesStart = ifd0.NextLinkOffset - 12 * static_cast<std::int64_t>(ifd0.Entries.size()) - 2;
  if (!inside(entriesStart, 12 * static_cast<std::int64_t>(ifd0.Entries.size()) + 6)) {
    fault = tpfDamaged;
    return std::nullopt;
  }
  std::vector<std::size_t> removed;  // entry offsets, relative to the TIFF header
  for (const auto& [id, text] : texts) {
    const auto entry = std::find_if(ifd0.Entries.begin(), ifd0.Entries.end(),
                                    [id = id](const TDirectoryEntryInfo& e) { return e.ID == id; });
    // Entries are never added or retyped, so the tag must already be there as ASCII.
    if (entry == ifd0.Entries.end() || entry->DataType != tvAscii) {
      fault = tpfUnexpectedForm;
      return std::nullopt;
    }
    if (!inside(entry->EntryOffset, 12) || (entry->DataSize() > 4 && !inside(entry->DataOffset, entry->DataSize()))) {
      fault = tpfDamaged;
      return std::nullopt;
    }
    const std::size_t at = tiff + static_cast<std::size_t>(entry->EntryOffset);
    if (text.empty()) {
      // Only noted for now: moving entries inside this loop would make the entry offsets of later
      // texts wrong.
      removed.push_back(static_cast<std::size_t>(entry->EntryOffset));
      continue;
    }
    // MWG 2.0: Exif texts in UTF-8. ASCII with its terminating NUL.
    std::string bytes = text;
    bytes.push_back('\0');
    const std::size_t n = bytes.size();
    const std::size_t oldSize = static_cast<std::size_t>(entry->DataSize());
    if (n > 0xFFFFFF) {
      fault = tpfTextTooLong;
      return std::nullopt;
    }
    PutLong(block, at + 4, static_cast<std::uint32_t>(n), order);
    // Up to four bytes sit in the entry itself in place of an offset, so "abc" with its NUL just
    // fits. Unused bytes are zeroed.
    if (n <= 4) {
      for (std::size_t i = 0; i < 4; ++i) block[at + 8 + i] = i < n ? std::byte(bytes[i]) : std::byte{0};
      continue;
    }
    std::size_t dataAt;
    // An old value of four bytes or fewer had no data area to reuse. Otherwise the offset field
    // stays valid, and clearing the whole area first leaves no tail: 7 bytes written over 20 are
    // followed by 13 zeros.
    if (oldSize > 4 && n <= oldSize) {
      dataAt = tiff + static_cast<std::size_t>(entry->DataOffset);
      std::fill(block.begin() + static_cast<std::ptrdiff_t>(dataAt),
                block.begin() + static_cast<std::ptrdiff_t>(dataAt + oldSize), std::byte{0});
    } else {
      // Appended values start at an even offset from the TIFF header, as TIFF requires. Appending
      // leaves the directory offsets parsed earlier valid.
      if ((block.size() - tiff) % 2 != 0) block.push_back(std::byte{0});
      dataAt = block.size();
      block.resize(block.size() + n);
      PutLong(block, at + 8, static_cast<std::uint32_t>(dataAt - tiff), order);
    }
    std::memcpy(block.data() + dataAt, bytes.data(), n);
  }
  if (!removed.empty()) {
    // The entries after each removed one move up, the link to IFD1 with them.
    std::sort(removed.rbegin(), removed.rend());
    const std::size_t count = ifd0.Entries.size();
    std::size_t end = tiff + static_cast<std::size_t>(ifd0.NextLinkOffset) + 4;  // past the link
    // Going from the highest offset down keeps the remaining offsets valid. With entries at 10, 22
    // and 34 and the link at 46, removing 22 moves the 16 bytes from 34 down to 22, zeroes 38 to
    // 49 and lowers the end from 50 to 38.
    for (const std::size_t entry : removed) {
      const std::size_t at = tiff + entry;
      std::memmove(block.data() + at, block.data() + at + 12, end - at - 12);
      std::fill(block.begin() + static_cast<std::ptrdiff_t>(end - 12), block.begin() + static_cast<std::ptrdiff_t>(end),
                std::byte{0});
      end -= 12;
    }
    // The count word precedes the entries and has not moved, so its place follows from the
    // original link offset and entry count.
    const std::size_t countAt = tiff + static_cast<std::size_t>(ifd0.NextLinkOffset) - 12 * count - 2;
    PutWord(block, countAt, static_cast<std::uint16_t>(count - removed.size()), order);
  }
  if (static_cast<std::int64_t>(block.size()) > MaxJPEGSegmentDataSize) {
    fault = tpfSegmentTooLarge;
    return std::nullopt;
  }

  std::vector<TExifTagID> edited;
  for (const auto& [id, text] : texts) edited.push_back(id);
  try {
    TExifData reread;
    LoadBlock(reread, block);
    for (const TExifSectionId kind : kExifSectionIds)
      if (!reread.RawSection(kind).LoadFlags().Empty()) throw Exception("damaged");
    // The order of tags counts as well, since the states are compared as sequences.
    bool same = reread.MakerNoteClass() == exif.MakerNoteClass() &&
                TagStates(reread, edited) == TagStates(exif, edited) && ThumbnailBytes(reread) == ThumbnailBytes(exif);
    // Edited texts were left out of the states, so each is checked here against what was asked
    // for; a removed one must read as empty.
    for (const auto& [id, text] : texts) same = same && reread.Sections(skMain).GetTextOr(id) == text;
    if (!same) {
      fault = tpfOtherValuesChanged;
      return std::nullopt;
    }
  } catch (const std::exception&) {
    fault = tpfUnreadable;
    return std::nullopt;
  }
  return block;
}

}  // namespace zelk
