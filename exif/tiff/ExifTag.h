#pragma once
// One TExifTag per directory entry and one TExifSection per directory (IFD).
// Tags hold their values in host byte order whatever the order of the block
// they came from.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "exif/tiff/ExifTypes.h"

namespace zelk {

class TCustomExifData;
struct TTiffInfo;
struct TDirectoryEntryInfo;
struct TTiffDirectory;
class TExifSection;

// ------------------------------------------------------------------ TExifTag

// One directory entry: number, value type, element count and the value bytes
// in host byte order. Owned by its section, or free-standing when it has none
// (made on its own, or taken out of a section).
class TExifTag {
public:
  // A new tag of count zero-filled elements (a negative count gives none).
  TExifTag(TExifSection* section, TExifTagID id, TTiffValueType type, std::int32_t count);
  // A tag for an entry read from a block: a valid entry's value is read from
  // the block; an invalid one gives an empty UNDEFINED tag that is not
  // WellFormed.
  TExifTag(TExifSection* section, const TTiffInfo& info, const TDirectoryEntryInfo& entry);
  TExifTag(const TExifTag&) = delete;
  TExifTag& operator=(const TExifTag&) = delete;

  TExifTagID ID() const { return FID; }
  // Changes the number: raises ETagAlreadyExists when the section holds it
  // already and EIllegalEditOfExifData in a section that cannot grow; the
  // tag then moves to its place in the section's number order.
  void SetID(TExifTagID value);
  TTiffValueType DataType() const { return FDataType; }
  void SetDataType(TTiffValueType value);
  std::int32_t ElementCount() const { return FElementCount; }
  void SetElementCount(std::int32_t value);
  // The value bytes, DataSize() of them, in host byte order.
  std::span<const std::byte> Data() const { return FData; }
  std::int64_t DataSize() const { return static_cast<std::int64_t>(FData.size()); }
  TExifSection* Section() const { return FSection; }
  // Offset of the value in the block it was read from (relative to the TIFF
  // header), 0 for a tag made in memory.
  std::int64_t SourceOffset() const { return FSourceOffset; }
  // DataSize() when the tag was made or read; it never changes.
  std::int64_t SourceSize() const { return FSourceSize; }
  bool WellFormed() const { return FWellFormed; }

  // The value as text: ASCII without its final NUL, UNDEFINED as upper-case
  // hexadecimal, the Windows text tags as UTF-8, numbers in decimal ("." as
  // the decimal mark) separated by commas, fractions as "n/d". Cached until the
  // data change.
  std::string AsText() const;
  // Stores the value given as text in the tag's type (see AsText); a text
  // that is no number, or a number out of the type's range, raises
  // EConvertError or ERangeError and leaves the tag as it was. Reading back
  // gives the text exactly as set.
  void SetAsText(const std::string& text);

  // The one way type, count and bytes change: source, when given, supplies
  // all newCount elements (in host order); without it the bytes are kept
  // where the element size stays, and integer elements keep their values
  // (cut to the new size) when an integer type changes its size.
  void Reshape(TTiffValueType newType, std::int32_t newCount, const void* source = nullptr);
  // Replaces the bytes with DataSize() bytes from source.
  void OverwriteData(const void* source);
  // Type, count and bytes of the source (nullptr: no elements); its number
  // too when the two tags are not in the same section.
  void CopyFrom(const TExifTag* source);

  // Microsoft's padding: ID EA1C hex, UNDEFINED, more than one element, the
  // first two bytes 1C EA.
  bool IsPadding() const;
  // XPTitle, XPComment, XPAuthor, XPKeywords or XPSubject as BYTE in IFD0.
  bool IsWindowsText() const;

private:
  friend class TExifSection;
  friend class TExifData;
  void Changed(TTagChangeKind kind);
  std::string BuildText() const;

  mutable std::string FCachedText;
  std::vector<std::byte> FData;
  TTiffValueType FDataType;
  std::int32_t FElementCount = 0;
  TExifTagID FID;
  std::int64_t FSourceOffset = 0;
  std::int64_t FSourceSize = 0;
  bool FWellFormed = true;
  TExifSection* FSection;
};

// --------------------------------------------------------------- TExifSection

// One directory: its tags in ascending number order (a directory read from a
// file may hold two tags of one number; a section never makes such a pair).
class TExifSection {
public:
  TExifSection(TCustomExifData* owner, TExifSectionId kind);
  virtual ~TExifSection();
  TExifSection(const TExifSection&) = delete;
  TExifSection& operator=(const TExifSection&) = delete;

  // Whether tags may be added, renumbered and grown beyond their size in the
  // block they came from (TExtendableExifSection).
  virtual bool IsExtendable() const { return false; }

  TExifSectionId Kind() const { return FKind; }
  TCustomExifData* Owner() const { return FOwner; }
  int Count() const { return static_cast<int>(FTags.size()); }
  // The tag at index 0..Count()-1.
  TExifTag& Tags(int index) const;
  bool Modified() const { return FModified; }
  TDirectoryLoadFlags LoadFlags() const { return FLoadFlags; }
  std::int64_t FirstEntryOffset() const { return FFirstEntryOffset; }

  // Walks the tags in order; removing the current tag inside the loop is
  // allowed (the walk goes on with the one that took its place).
  class iterator {
  public:
    using value_type = TExifTag*;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const TExifSection* section, int index);
    TExifTag* operator*() const { return FCurrent; }
    iterator& operator++();
    void operator++(int) { ++*this; }
    friend bool operator==(const iterator& it, std::default_sentinel_t) { return it.FCurrent == nullptr; }

  private:
    const TExifSection* FSection = nullptr;
    int FIndex = 0;
    TExifTag* FCurrent = nullptr;
  };
  iterator begin() const { return {this, 0}; }
  std::default_sentinel_t end() const { return {}; }

  // Finds the first tag with the number; index is where it is or would go.
  bool FindTagIndex(TExifTagID id, int& index) const;
  bool FindTag(TExifTagID id, TExifTag*& tag) const;
  TExifTag* FindTag(TExifTagID id) const;
  // The tag exists, its type is in allowedTypes and it has at least minCount
  // elements.
  bool HasTag(TExifTagID id, TTiffValueTypes allowedTypes = kAllTiffTypes, std::int32_t minCount = 0) const;

  // A new zero-filled tag in its place. Raises EIllegalEditOfExifData in a
  // section that cannot grow and ETagAlreadyExists when the number is there.
  TExifTag& AddTag(TExifTagID id, TTiffValueType type, std::int32_t count);
  // The tag reshaped to type and count with data (nullptr: kept as Reshape
  // keeps them), added first when missing.
  TExifTag& PutTag(TExifTagID id, TTiffValueType type, std::int32_t count, const void* data);
  // Element index of the tag set to value (one element of type, host order):
  // the tag is made of that type and grown to index + 1 elements when needed.
  // ERangeError, with nothing changed, for a negative index or one past what
  // a tag can hold (4 GiB of data).
  TExifTag& PutElement(TExifTagID id, TTiffValueType type, std::int32_t index, const void* value);
  bool RemoveTag(TExifTagID id);
  void RemoveTags(std::initializer_list<TExifTagID> ids);
  // Takes the tag out of the section; returns it when freeTag is false.
  std::unique_ptr<TExifTag> DeleteTagAt(int index, bool freeTag = true);
  // Removes every tag and the load flags.
  void Clear();
  // Becomes a copy of the source's tags.
  void CopyFrom(const TExifSection& source);
  // Frees the first padding tag; false when there is none.
  bool RemovePaddingTag();

  // Replaces the tags with those of a directory read from the block (sorted
  // by number), takes its flags and leaves the section unmodified. No change
  // is notified.
  void LoadDirectory(const TTiffInfo& info, const TTiffDirectory& directory);
  // Reads the directory at offset and loads it.
  void LoadAt(TTiffInfo& info, std::int64_t delta, std::int64_t offset);
  // Marks the section modified and tells the owner.
  void MarkChanged();

  // Typed reads. None raises: a missing tag, another type or an index out of
  // range give false or the default.
  bool TryGetByte(TExifTagID id, std::int32_t index, std::uint8_t& value) const;         // BYTE, SBYTE, UNDEFINED
  bool TryGetWord(TExifTagID id, std::int32_t index, std::uint16_t& value) const;        // 8- and 16-bit integers
  // A directory or data pointer: exactly one LONG, SLONG or IFD value.
  bool TryGetPointer(TExifTagID id, std::int32_t& offset) const;
  bool TryGetLongWord(TExifTagID id, std::int32_t index, std::uint32_t& value) const;    // 8- to 32-bit integers
  bool TryGetText(TExifTagID id, std::string& value) const;                              // ASCII
  bool TryGetWindowsText(TExifTagID id, std::u16string& value) const;                   // UTF-16LE in BYTE
  std::string GetTextOr(TExifTagID id, const std::string& defaultValue = "") const;
  std::u16string GetWindowsTextOr(TExifTagID id, const std::u16string& defaultValue = u"") const;
  TTiffRational GetFractionOr(TExifTagID id, std::int32_t index, TTiffRational defaultValue) const;  // (S)RATIONAL
  TTiffRational GetFraction(TExifTagID id, std::int32_t index) const;
  TTiffSignedRational GetSignedFraction(TExifTagID id, std::int32_t index) const;
  TOptionalLongInt GetOptionalLongInt(TExifTagID id, std::int32_t index) const;
  // The Exif date-time in the ASCII tag id, plus the milliseconds of the
  // sub-second tag subSecID of the Exif directory (0: none).
  TDateTime GetDateTimeOr(TExifTagID id, TExifTagID subSecID, TDateTime defaultValue) const;

  // Typed writes.
  void SetByte(TExifTagID id, std::int32_t index, std::uint8_t value);
  void SetWord(TExifTagID id, std::int32_t index, std::uint16_t value);
  void SetLongWord(TExifTagID id, std::int32_t index, std::uint32_t value);
  // The missing fraction 0/0 drops the element when it is the last one (the
  // whole tag for element 0); other values are stored as RATIONAL/SRATIONAL.
  void SetFraction(TExifTagID id, std::int32_t index, TTiffRational value);
  void SetSignedFraction(TExifTagID id, std::int32_t index, TTiffSignedRational value);
  // ASCII text with its NUL; "" removes the tag. Raises ENotOnlyASCIIError for
  // non-ASCII text while the owner's EnforceASCII is on.
  void SetText(TExifTagID id, const std::string& value);
  // UTF-16LE text with a 16-bit zero in a BYTE tag; "" removes the tag.
  void SetWindowsText(TExifTagID id, const std::u16string& value);
  // The Exif date-time text (0 removes the tag) and the milliseconds in the
  // sub-second tag of the Exif directory, where it exists or the owner's
  // AlwaysWritePreciseTimes asks for it.
  void SetDateTime(TExifTagID id, TExifTagID subSecID, TDateTime value);

protected:
  friend class TExifTag;
  friend class TCustomExifData;
  friend class TExifMakerNote;
  // Checks an edit before anything changes (see TExifTag::SetID, Reshape).
  void BeforeTagChange(const TExifTag& tag, TExifTagID newID, TTiffValueType newType, std::int32_t newCount);
  void AfterTagChange(TExifTag& tag, TTagChangeKind kind);
  const TExifTag* FindTyped(TExifTagID id, TTiffValueTypes types, std::int32_t index) const;
  void SetFractionBits(TExifTagID id, std::int32_t index, TTiffValueType type, const void* value, bool missing);

  std::int64_t FFirstEntryOffset = 0;
  TExifSectionId FKind;
  TDirectoryLoadFlags FLoadFlags;
  bool FModified = false;
  TCustomExifData* FOwner;
  std::vector<std::unique_ptr<TExifTag>> FTags;
};

// A section in which every edit is allowed: tags may be added, renumbered
// and grown. The sections of TExifData are of this class.
class TExtendableExifSection : public TExifSection {
public:
  using TExifSection::TExifSection;
  bool IsExtendable() const override { return true; }
};

}  // namespace zelk
