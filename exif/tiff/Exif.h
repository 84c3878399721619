#pragma once
// Exif metadata in memory and its reading from TIFF blocks and JPEG files.
//
// One TExifTag per directory entry, one TExifSection per directory (IFD), and
// TCustomExifData, the container of the six directories of an image: IFD0,
// the Exif, interoperability and GPS sub-directories, IFD1 (the thumbnail's
// directory) and the maker note's directory. Tags hold their values in host
// byte order whatever the order of the block they came from; the block's own
// order is kept by the container for writing.
//
// Reading follows TIFF 6.0 (header, directory chain, 12-byte entries, values
// in the entry or at an offset) and Exif 2.3 (the "Exif\0\0" block of APP1,
// the sub-directory pointers). Damage that the formats allow to survive is
// tolerated: a directory outside the block, an entry count beyond the block,
// entries with unknown types or data beyond the block become load flags and
// empty tags, never a read outside the block. Only a missing signature or a
// broken TIFF header raise.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exif/base/DateTime.h"
#include "exif/base/Errors.h"
#include "exif/base/Persistent.h"
#include "exif/base/StreamHelper.h"
#include "exif/base/Streams.h"
#include "exif/jpeg/JPEGImage.h"
#include "exif/jpeg/JPEGUtils.h"
#include "exif/tiff/ExifTagIDs.h"
#include "exif/xmp/XMPUtils.h"

namespace zelk {

// ------------------------------------------------------------------ errors

class EZelkExifException : public Exception {
public:
  using Exception::Exception;
};

// Bad TIFF data: "Malformed TIFF data" for a broken header; the classes
// below for the editing errors of tags.
class EInvalidTiffData : public EZelkExifException {
public:
  EInvalidTiffData();
  using EZelkExifException::EZelkExifException;
};

// "Tag may contain only ASCII string data"
class ENotOnlyASCIIError : public EInvalidTiffData {
public:
  ENotOnlyASCIIError();
};

// "Tag with ID of "<id>" already exists in section"
class ETagAlreadyExists : public EInvalidTiffData {
public:
  explicit ETagAlreadyExists(TExifTagID id);
};

// "Invalid MakerNote format"
class EInvalidMakerNoteFormat : public EInvalidTiffData {
public:
  EInvalidMakerNoteFormat();
};

// "No Exif header found"
class EInvalidExifData : public EZelkExifException {
public:
  EInvalidExifData();
  using EZelkExifException::EZelkExifException;
};

class EExifDataPatcherError : public EZelkExifException {
public:
  using EZelkExifException::EZelkExifException;
};

// An edit that a section which cannot grow does not allow: "Illegal attempt
// to edit the Exif data in such a way that it would change the file structure".
class EIllegalEditOfExifData : public EExifDataPatcherError {
public:
  EIllegalEditOfExifData();
};

// -------------------------------------------------------------- the types

// The six directories of an image's Exif data.
enum class TExifSectionId : std::uint8_t { skMain, skExif, skInterop, skGPS, skThumbnail, skMakerNote };
using enum TExifSectionId;
inline constexpr std::array<TExifSectionId, 6> kExifSectionIds = {skMain, skExif, skInterop, skGPS, skThumbnail,
                                                                   skMakerNote};

// The value type of a directory entry, as its 16-bit code (TIFF 6.0 section 2;
// 13 = IFD from the TIFF technical notes). Codes outside 1..13 occur in damaged
// files; the enumeration holds them too.
enum class TTiffValueType : std::uint16_t {
  tvByte = 1,       // BYTE: unsigned 8-bit
  tvAscii = 2,      // ASCII: 8-bit characters ending with one NUL
  tvShort = 3,      // SHORT: unsigned 16-bit
  tvLong = 4,       // LONG: unsigned 32-bit
  tvRational = 5,   // RATIONAL: two LONGs, numerator and denominator
  tvSByte = 6,      // SBYTE: signed 8-bit
  tvUndefined = 7,  // UNDEFINED: raw bytes
  tvSShort = 8,     // SSHORT: signed 16-bit
  tvSLong = 9,      // SLONG: signed 32-bit
  tvSRational = 10, // SRATIONAL: two SLONGs
  tvFloat = 11,     // FLOAT: IEEE single
  tvDouble = 12,    // DOUBLE: IEEE double
  tvIFD = 13,       // IFD: 32-bit offset of a sub-directory, read as SLONG
};
using enum TTiffValueType;

// Bytes of one element of the type; 0 for a code outside 1..13.
int TiffElementSize(TTiffValueType type);
bool IsValidTiffValueType(TTiffValueType type);

// A set of value types: bit n stands for type code n (codes up to 15).
using TTiffValueTypes = std::uint16_t;
constexpr TTiffValueTypes TiffTypes(std::initializer_list<TTiffValueType> types) {
  TTiffValueTypes set = 0;
  for (const TTiffValueType t : types) set |= static_cast<TTiffValueTypes>(1u << static_cast<unsigned>(t));
  return set;
}
inline constexpr TTiffValueTypes kAllTiffTypes = 0xFFFF;

// An unsigned fraction; denominator 0 means the value is missing, and 0/0 is
// the missing value the accessors return by default.
struct TTiffRational {
  std::uint32_t Numerator = 0;
  std::uint32_t Denominator = 0;

  bool IsMissing() const { return Denominator == 0; }
  // Numerator / Denominator; 0 when missing.
  double AsFloat() const;
  // "" when missing, "n" when the denominator is 1, else "n/d".
  std::string AsText() const;
  friend bool operator==(const TTiffRational&, const TTiffRational&) = default;
};

struct TTiffSignedRational {
  std::int32_t Numerator = 0;
  std::int32_t Denominator = 0;

  bool IsMissing() const { return Denominator == 0; }
  double AsFloat() const;
  std::string AsText() const;
  friend bool operator==(const TTiffSignedRational&, const TTiffSignedRational&) = default;
};

// "n/d" or "n" (denominator 1), each part a decimal number in the range of
// the fraction's fields; anything else gives the missing fraction 0/0.
TTiffRational ParseRational(std::string_view text);
TTiffSignedRational ParseSignedRational(std::string_view text);

// A signed 32-bit value that may be missing (then 0).
struct TOptionalLongInt {
  std::int32_t Value = 0;
  bool Missing = true;

  static TOptionalLongInt Of(std::int32_t value) { return {value, false}; }
  friend bool operator==(const TOptionalLongInt&, const TOptionalLongInt&) = default;
};

enum class TTagChangeKind : std::uint8_t { tcData, tcSize, tcID };
using enum TTagChangeKind;

// What went wrong while a directory was read.
enum class TDirectoryLoadFlag : std::uint8_t {
  dfBadOffset,   // the directory lies outside the block, or its pointer led back into the chain
  dfTruncated,   // its entry count reaches beyond the block, or reading stopped at damage
  dfBadEntries,  // an entry had an unknown type, a negative count or data outside the block
};
using enum TDirectoryLoadFlag;

class TDirectoryLoadFlags {
public:
  constexpr TDirectoryLoadFlags() = default;
  constexpr TDirectoryLoadFlags(std::initializer_list<TDirectoryLoadFlag> flags) {
    for (const TDirectoryLoadFlag f : flags) Include(f);
  }
  constexpr bool Contains(TDirectoryLoadFlag f) const { return (FBits >> static_cast<unsigned>(f)) & 1u; }
  constexpr void Include(TDirectoryLoadFlag f) { FBits |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(f)); }
  constexpr void Exclude(TDirectoryLoadFlag f) { FBits &= static_cast<std::uint8_t>(~(1u << static_cast<unsigned>(f))); }
  constexpr bool Empty() const { return FBits == 0; }
  friend constexpr bool operator==(TDirectoryLoadFlags, TDirectoryLoadFlags) = default;

private:
  std::uint8_t FBits = 0;
};

// The name of a load flag: "dfBadOffset", "dfTruncated", "dfBadEntries".
const char* LoadFlagName(TDirectoryLoadFlag flag);

// ---------------------------------------------------------- shared helpers

// Every character code is at most 127.
bool IsASCIIText(std::string_view text);
bool IsASCIIText(std::u16string_view text);

// "yyyy:mm:dd hh:nn:ss" (Exif 2.3, 4.6.4 DateTime) of a date-time rounded to
// the nearest millisecond; 19 spaces for the zero date-time.
std::string FormatExifDateTime(TDateTime value);
// Reads that form: exactly 19 characters with ':' at the 5th and 8th, the six
// fields decimal numbers that make a real date and time. The characters at
// the other separator positions are not looked at.
bool ParseExifDateTime(std::string_view text, TDateTime& value);
// The milliseconds of a date-time (rounded to the nearest) as three digits.
std::string FormatSubSeconds(TDateTime value);

// The Exif 2.2 name of a GPS tag ("GPSLatitude"), for the tags that the XMP
// Exif schema mirrors; "" for the others.
std::string GPSTagName(TExifTagID id);
bool GPSTagName(TExifTagID id, std::string& name);

// UTF-16 and UTF-8, for the Windows text tags. Unpaired surrogates and
// invalid bytes become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

class TExifSection;
class TCustomExifData;
struct TTiffInfo;
struct TDirectoryEntryInfo;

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

// "Exif\0\0", which opens an Exif block (Exif 2.3, 4.7.2).
inline constexpr std::string_view kExifSignature{"Exif\0\0", 6};

// True for an empty signature; otherwise whether the stream holds the
// signature at its position, followed by at least one more byte. The position
// is put back unless consume is set and the signature was there.
bool HasSignature(TStream& stream, const void* signature, std::int64_t length, bool consume);
bool HasExifSignature(TStream& stream, bool consume);
// XMPSignature, the 29-byte identifier of an XMP APP1 segment.
bool HasXMPSignature(TStream& stream, bool consume);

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

// -------------------------------------------------------------- maker notes

class TExifMakerNote;

// What the data offsets inside a maker note's directory count from.
enum class TMakerNoteOffsetBase : std::uint8_t {
  obMainHeader,      // the main TIFF header, as in the rest of the Exif block
  obNoteStart,       // the note's first byte
  obEmbeddedHeader,  // a TIFF header of the note's own, 8 bytes before its directory
};
using enum TMakerNoteOffsetBase;

// A maker-note class: how it recognises the MakerNote tag and how its object
// is made. The container keeps a pointer to one as the class chosen on load.
struct TExifMakerNoteClass {
  const char* Name;
  // Whether the tag (in the Exif section of a container) has this maker's
  // format; headerSize is the number of bytes before the maker's directory.
  bool (*FormatIsOK)(const TExifTag& tag, std::int32_t& headerSize);
  // Makes the object, which reads the note's directory into the container's
  // skMakerNote section (EInvalidMakerNoteFormat when the note no longer has
  // this class's format).
  std::unique_ptr<TExifMakerNote> (*Create)(TCustomExifData& owner);
};

// The interpretation of a MakerNote tag as a directory in the skMakerNote
// section. Made on first use, freed when the tag changes.
class TExifMakerNote {
public:
  explicit TExifMakerNote(TCustomExifData& owner);
  virtual ~TExifMakerNote() = default;
  TExifMakerNote(const TExifMakerNote&) = delete;
  TExifMakerNote& operator=(const TExifMakerNote&) = delete;

  TCustomExifData& Owner() const { return FOwner; }
  // The byte order the directory was last read in.
  TByteOrder NoteByteOrder() const { return FNoteByteOrder; }
  TMakerNoteOffsetBase OffsetBase() const { return FOffsetBase; }

protected:
  // Reads the note's directory as the class describes it: the directory at
  // the end of the header, in the byte order and with the offset base that
  // GetIFDInfo gives, read once more in the other byte order when the first
  // reading found nothing or only a little and damaged.
  void ReadDirectory(const TExifMakerNoteClass& noteClass);
  // May change the byte order (the container's to start with) and the offset
  // base (obMainHeader to start with). Changes nothing here.
  virtual void GetIFDInfo(const TExifTag& tag, TByteOrder& byteOrder, TMakerNoteOffsetBase& offsetBase);

  // Makes a T for the owner and reads its directory.
  template <typename T>
  static std::unique_ptr<TExifMakerNote> Make(TCustomExifData& owner) {
    auto note = std::make_unique<T>(owner);
    note->ReadDirectory(T::Class);
    return note;
  }

  TMakerNoteOffsetBase FOffsetBase = obMainHeader;
  TByteOrder FNoteByteOrder;
  TCustomExifData& FOwner;
};

// The class of a note that is not interpreted: nothing is read.
class TUnrecognizedMakerNote : public TExifMakerNote {
public:
  using TExifMakerNote::TExifMakerNote;
  static const TExifMakerNoteClass Class;
};

// The fallback for a note no registered class claims: a directory at the
// note's first byte, in the container's byte order, offsets from the main
// TIFF header. A note in which no directory is found ends unrecognised.
class THeaderlessMakerNote : public TExifMakerNote {
public:
  using TExifMakerNote::TExifMakerNote;
  static const TExifMakerNoteClass Class;
};

// Canon: a headerless little-endian directory, claimed when Make is "Canon".
class TCanonMakerNote : public THeaderlessMakerNote {
public:
  using THeaderlessMakerNote::THeaderlessMakerNote;
  static const TExifMakerNoteClass Class;

protected:
  void GetIFDInfo(const TExifTag& tag, TByteOrder& byteOrder, TMakerNoteOffsetBase& offsetBase) override;
};

// Nikon's headerless form (E700 to E990 and others): claimed when Make
// begins with "NIKON".
class TNikonType2MakerNote : public THeaderlessMakerNote {
public:
  using THeaderlessMakerNote::THeaderlessMakerNote;
  static const TExifMakerNoteClass Class;
};

// "Nikon" 00 01 00, then a directory with offsets from the main header.
class TNikonType1MakerNote : public TExifMakerNote {
public:
  using TExifMakerNote::TExifMakerNote;
  static const TExifMakerNoteClass Class;
};

// "Nikon" 00 02, version bytes, then a TIFF header of the note's own at byte
// 10 (its byte order and the base of its offsets) and the directory at 18.
class TNikonType3MakerNote : public TExifMakerNote {
public:
  using TExifMakerNote::TExifMakerNote;
  static const TExifMakerNoteClass Class;

protected:
  void GetIFDInfo(const TExifTag& tag, TByteOrder& byteOrder, TMakerNoteOffsetBase& offsetBase) override;
};

// "SONY DSC " and three zero bytes, then a directory; big-endian only from
// the DSLR-A100.
class TSonyMakerNote : public TExifMakerNote {
public:
  using TExifMakerNote::TExifMakerNote;
  static const TExifMakerNoteClass Class;

protected:
  void GetIFDInfo(const TExifTag& tag, TByteOrder& byteOrder, TMakerNoteOffsetBase& offsetBase) override;
};

// "Panasonic" and three zero bytes, then a little-endian directory.
class TPanasonicMakerNote : public TExifMakerNote {
public:
  using TExifMakerNote::TExifMakerNote;
  static const TExifMakerNoteClass Class;

protected:
  void GetIFDInfo(const TExifTag& tag, TByteOrder& byteOrder, TMakerNoteOffsetBase& offsetBase) override;
};

// The registered maker-note classes in registration order (Nikon type 2,
// Canon, Sony, Nikon type 1, Nikon type 3, Panasonic), tried from the last to
// the first, so that a maker's header is recognised before a make. Filled on
// first use; add to it only before any Exif data are loaded.
std::vector<const TExifMakerNoteClass*>& MakerNoteClasses();

// ------------------------------------------------------------- value classes
//
// Values that span several bits, elements or tags: the flash word, the
// version tags, a resolution (X, Y and unit), the ISO speed ratings and the
// GPS coordinates. A value object stores nothing of its own: it reads and
// writes the tags of its container and mirrors what it writes into the
// container's XMP packet under the packet's update policy. Assign copies a
// value through the tags; assigning an object to itself mirrors it again.

// An unsigned 16-bit value that may be missing (then 0).
struct TOptionalWord {
  std::uint16_t Value = 0;
  bool Missing = true;

  static TOptionalWord Of(std::uint16_t value) { return {value, false}; }
  friend bool operator==(const TOptionalWord&, const TOptionalWord&) = default;
};

enum class TExifStrobeLight : std::uint8_t { esNoDetectionFunction, esUndetected, esDetected };
using enum TExifStrobeLight;
enum class TExifFlashMode : std::uint8_t { efUnknown, efCompulsoryFire, efCompulsorySuppression, efAuto };
using enum TExifFlashMode;

// Flash (9209 hex, SHORT) and FlashEnergy (A20B hex, RATIONAL) of the Exif
// directory, mirrored as the structure exif:Flash and exif:FlashEnergy. A flash
// word of 0 ("did not fire") is a value like any other; only a missing tag
// has no mirror.
class TExifFlashInfo {
public:
  explicit TExifFlashInfo(TCustomExifData& owner) : FOwner(owner) {}
  TExifFlashInfo(const TExifFlashInfo&) = delete;
  TExifFlashInfo& operator=(const TExifFlashInfo&) = delete;

  // A missing source, or one without the Flash tag, removes tag and mirror.
  void Assign(const TExifFlashInfo* source);

  // Whether the Flash tag holds a value.
  bool HasFlashValue() const;
  // The flash word; 0 when the tag is missing.
  std::uint16_t FlashValue() const;
  // Stores the word (creating the tag) and mirrors it.
  void WriteFlashValue(std::uint16_t value);
  // Removes the tag and its mirror.
  void RemoveFlashValue();

  bool Fired() const { return FlashValue() & 0x01; }
  void SetFired(bool value);
  TExifStrobeLight StrobeLight() const;
  void SetStrobeLight(TExifStrobeLight value);
  TExifFlashMode Mode() const { return static_cast<TExifFlashMode>((FlashValue() >> 3) & 3); }
  void SetMode(TExifFlashMode value);
  bool Present() const { return !(FlashValue() & 0x20); }
  void SetPresent(bool value);
  bool RedEyeReduction() const { return FlashValue() & 0x40; }
  void SetRedEyeReduction(bool value);

  TTiffRational FlashEnergy() const;
  void SetFlashEnergy(TTiffRational value);

private:
  void MirrorFlash(std::uint16_t value);
  TCustomExifData& FOwner;
};

// A version tag: four digits, stored as the characters "0" to "9" (Exif,
// FlashPix and interoperability versions: "0230") or as bytes (the GPS
// version: 2 2 0 0). Major, Minor and Release are three elements from
// FirstElement on. Versions are not mirrored.
class TCustomExifVersion {
public:
  virtual ~TCustomExifVersion() = default;
  TCustomExifVersion(const TCustomExifVersion&) = delete;
  TCustomExifVersion& operator=(const TCustomExifVersion&) = delete;

  // No source, or one whose Major is 0, removes the tag.
  void Assign(const TCustomExifVersion* source);

  // Element FirstElement + index: a digit character gives its number, a
  // smaller byte itself, a missing element 0.
  int ReadElement(int index) const;
  // Stores v (0 to 9; ERangeError otherwise), as a character when the
  // version stores digits. A missing tag is created; elements before it that
  // did not exist become "0" (or 0 for a byte version), so the text keeps its
  // four characters.
  void WriteElement(int index, int value);

  int Major() const { return ReadElement(0); }
  void SetMajor(int value) { WriteElement(0, value); }
  int Minor() const { return ReadElement(1); }
  void SetMinor(int value) { WriteElement(1, value); }
  int Release() const { return ReadElement(2); }
  void SetRelease(int value) { WriteElement(2, value); }
  // A version whose Major is 0.
  bool IsEmpty() const { return Major() == 0; }

  // "" for an empty version; otherwise Major, ".", Minor and Release ("2.21").
  std::string AsString() const;
  // "" removes the tag. Otherwise character 1 is Major, character 2 is
  // skipped, characters 3 and 4 are Minor and Release (0 when absent). A
  // character other than a digit in a used position raises ERangeError; the
  // elements written before it stay written.
  void SetAsString(const std::string& value);
  // The tag's elements as four digits ("0221"), "" when the tag is missing.
  std::string DigitText() const;

protected:
  TCustomExifVersion(TCustomExifData& owner, TExifSectionId section, TExifTagID tag, TTiffValueType dataType,
                     int firstElement, bool storeAsDigits);

private:
  TCustomExifData& FOwner;
  TExifSectionId FSectionId;
  TExifTagID FTagID;
  TTiffValueType FDataType;
  int FFirstElement;
  bool FStoreAsDigits;
};

// ExifVersion (9000 hex) of the Exif directory, UNDEFINED, digits from element 1.
class TExifVersion : public TCustomExifVersion {
public:
  explicit TExifVersion(TCustomExifData& owner) : TCustomExifVersion(owner, skExif, ttExifVersion, tvUndefined, 1, true) {}
};
// FlashpixVersion (A000 hex) of the Exif directory.
class TFlashPixVersion : public TCustomExifVersion {
public:
  explicit TFlashPixVersion(TCustomExifData& owner)
      : TCustomExifVersion(owner, skExif, ttFlashPixVersion, tvUndefined, 1, true) {}
};
// InteroperabilityVersion (0002 hex) of the interoperability directory.
class TInteropVersion : public TCustomExifVersion {
public:
  explicit TInteropVersion(TCustomExifData& owner)
      : TCustomExifVersion(owner, skInterop, ttInteropVersion, tvUndefined, 1, true) {}
};
// GPSVersionID (0000 hex) of the GPS directory: four BYTEs from element 0.
class TGPSVersion : public TCustomExifVersion {
public:
  explicit TGPSVersion(TCustomExifData& owner) : TCustomExifVersion(owner, skGPS, ttGPSVersionID, tvByte, 0, false) {}
};

// X, Y and unit of a resolution in three tags of one directory.
class TCustomExifResolution {
public:
  virtual ~TCustomExifResolution() = default;
  TCustomExifResolution(const TCustomExifResolution&) = delete;
  TCustomExifResolution& operator=(const TCustomExifResolution&) = delete;

  // No source, or one that is MissingOrInvalid, removes the three tags and
  // their mirrors; otherwise X, Y and Unit are set from the source's.
  void Assign(const TCustomExifResolution* source);

  TTiffRational X() const;
  void SetX(TTiffRational value);
  TTiffRational Y() const;
  void SetY(TTiffRational value);
  // The unit tag's first element; 2 (inch) when the tag is missing, as TIFF
  // and Exif define it.
  std::uint16_t Unit() const;
  // Stores the unit and mirrors it; a missing unit tag stays missing when
  // the value is the default 2.
  void SetUnit(std::uint16_t value);
  // Not both X and Y exist as RATIONAL with at least one element.
  bool MissingOrInvalid() const;

protected:
  TCustomExifResolution(TCustomExifData& owner, TExifSectionId section, TExifTagID xTag, TExifTagID yTag,
                        TExifTagID unitTag, TXMPKnownSchema schema, std::string xName, std::string yName,
                        std::string unitName);

private:
  TCustomExifData& FOwner;
  TExifSectionId FSectionId;
  TExifTagID FXTagID, FYTagID, FUnitTagID;
  TXMPKnownSchema FSchemaKind;  // ksUnknown: not mirrored
  std::string FXName, FYName, FUnitName;
};

// XResolution, YResolution and ResolutionUnit of IFD0, mirrored in tiff.
class TImageResolution : public TCustomExifResolution {
public:
  explicit TImageResolution(TCustomExifData& owner)
      : TCustomExifResolution(owner, skMain, ttXResolution, ttYResolution, ttResolutionUnit, ksTIFF, "XResolution",
                              "YResolution", "ResolutionUnit") {}
};
// The focal plane resolution of the Exif directory, mirrored in exif.
class TFocalPlaneResolution : public TCustomExifResolution {
public:
  explicit TFocalPlaneResolution(TCustomExifData& owner)
      : TCustomExifResolution(owner, skExif, ttFocalPlaneXResolution, ttFocalPlaneYResolution,
                              ttFocalPlaneResolutionUnit, ksExif, "FocalPlaneXResolution", "FocalPlaneYResolution",
                              "FocalPlaneResolutionUnit") {}
};
// The resolution tags of IFD1; not mirrored.
class TThumbnailResolution : public TCustomExifResolution {
public:
  explicit TThumbnailResolution(TCustomExifData& owner)
      : TCustomExifResolution(owner, skThumbnail, ttXResolution, ttYResolution, ttResolutionUnit, ksUnknown, "", "",
                              "") {}
};

// ISOSpeedRatings (8827 hex, SHORT array) of the Exif directory, mirrored as
// the sequence exif:ISOSpeedRatings.
class TISOSpeedRatings {
public:
  explicit TISOSpeedRatings(TCustomExifData& owner) : FOwner(owner) {}
  TISOSpeedRatings(const TISOSpeedRatings&) = delete;
  TISOSpeedRatings& operator=(const TISOSpeedRatings&) = delete;

  // Copies the source's SHORT tag (or clears without one) and mirrors it;
  // assigning the object to itself only mirrors the tag again.
  void Assign(const TISOSpeedRatings* source);
  // Removes the tag and the mirror.
  void Clear();
  // The tag of the container's Exif directory; with requireShort a tag of
  // another type counts as missing.
  static TExifTag* FindISOTag(TCustomExifData& container, bool requireShort);
  // The first rating; missing without a SHORT tag.
  TOptionalWord Value() const;

private:
  TCustomExifData& FOwner;
};

// A GPS position element of the GPS directory: three RATIONALs (degrees,
// minutes, seconds) in the coordinate tag and a reference letter in the
// ASCII tag before it. Mirrored as exif:<name> in XMP's coordinate form
// "DDD,MM.mmmmmmmN".
class TGPSCoordinate {
public:
  virtual ~TGPSCoordinate() = default;
  TGPSCoordinate(const TGPSCoordinate&) = delete;
  TGPSCoordinate& operator=(const TGPSCoordinate&) = delete;

  const std::string& XMPName() const { return FXMPName; }

  TTiffRational Degrees() const;
  TTiffRational Minutes() const;
  TTiffRational Seconds() const;
  // The reference letter upper-cased, or 0 when there is none.
  char Direction() const;
  bool IsMissing() const;
  // The three elements as "d,m,sR" (minutes as a decimal number when the
  // seconds are missing: "48,7.5N"); "" when degrees or minutes are missing.
  std::string AsString() const;
  // The XMP form: whole degrees, "," and the minutes with up to 15
  // significant digits, then the letter ("48,7.5N"); "" without a position
  // or without its hemisphere's letter (N, S, E or W).
  std::string XMPText() const;
  // 0 removes the reference tag and the mirror; a letter is stored
  // upper-cased and the position mirrored with it (a position without a
  // hemisphere letter leaves the packet's value as it is).
  void SetDirection(char letter);

protected:
  TGPSCoordinate(TCustomExifData& owner, TExifTagID tag);
  // Copies the source's coordinate tag and reference letter; no source or
  // one without the tag removes both tags and the mirror.
  void AssignCoordinate(const TGPSCoordinate* source);

private:
  void Mirror();
  TCustomExifData& FOwner;
  TExifTagID FTagID, FRefTagID;
  std::string FXMPName;
};

class TGPSLatitude : public TGPSCoordinate {
public:
  TGPSLatitude(TCustomExifData& owner, TExifTagID tag) : TGPSCoordinate(owner, tag) {}
  void Assign(const TGPSLatitude* source) { AssignCoordinate(source); }
};

class TGPSLongitude : public TGPSCoordinate {
public:
  TGPSLongitude(TCustomExifData& owner, TExifTagID tag) : TGPSCoordinate(owner, tag) {}
  void Assign(const TGPSLongitude* source) { AssignCoordinate(source); }
};

// --------------------------------------------------- property value types

enum class TWindowsStarRating : std::uint8_t { urUndefined, urOneStar, urTwoStars, urThreeStars, urFourStars, urFiveStars };
using enum TWindowsStarRating;
enum class TTiffOrientation : std::uint16_t {
  toUndefined, toTopLeft, toTopRight, toBottomRight, toBottomLeft, toLeftTop, toRightTop, toRightBottom, toLeftBottom
};
using enum TTiffOrientation;
enum class TExifFileSource : std::uint8_t { fsUnknown, fsFilmScanner, fsReflectionPrintScanner, fsDigitalCamera };
using enum TExifFileSource;
enum class TExifSceneType : std::uint8_t { esUnknown, esDirectlyPhotographed };
using enum TExifSceneType;
// alOther: the tag holds a byte other than 0 and 1; it is kept as it is and
// not mirrored.
enum class TGPSAltitudeRef : std::uint8_t { alTagMissing, alAboveSeaLevel, alBelowSeaLevel, alOther };
using enum TGPSAltitudeRef;
enum class TGPSStatus : std::uint8_t { stMissingOrInvalid, stMeasurementActive, stMeasurementVoid };
using enum TGPSStatus;
enum class TGPSMeasureMode : std::uint8_t { mmUnknown, mm2D, mm3D };
using enum TGPSMeasureMode;
enum class TGPSSpeedRef : std::uint8_t { srMissingOrInvalid, srKilometresPerHour, srMilesPerHour, srKnots };
using enum TGPSSpeedRef;
enum class TGPSDirectionRef : std::uint8_t { drMissingOrInvalid, drTrueNorth, drMagneticNorth };
using enum TGPSDirectionRef;
enum class TGPSDistanceRef : std::uint8_t { dsMissingOrInvalid, dsKilometres, dsMiles, dsKnots };
using enum TGPSDistanceRef;

// A point of the image (SubjectLocation); (-1, -1) is the invalid point and
// stands for a missing value.
struct TExifPoint {
  std::int16_t X = -1;
  std::int16_t Y = -1;
  bool IsInvalid() const { return X == -1 && Y == -1; }
  friend bool operator==(const TExifPoint&, const TExifPoint&) = default;
};

// Text of an 8-bit tag as XMP takes it: cut at the first NUL, decoded as
// UTF-8 when valid and else as Windows-1252, without the characters XML 1.0
// does not allow.
std::string ExifTextToXMP(std::string_view bytes);
// The Copyright tag's text as dc:rights takes it: the photographer's and
// the editor's notice that Exif separates by NUL, on two lines joined by LF
// (one line when only one of them holds a notice).
std::string CopyrightToXMP(std::string_view bytes);
// The same for UTF-16 text.
std::string WindowsTextToXMP(std::u16string_view text);
// 8-bit tag text as UTF-16 (UTF-8 when valid, else Windows-1252).
std::u16string ExifTextToUtf16(std::string_view bytes);

// ------------------------------------------------------------ the container

// The Exif data of one image: six sections, the maker-note interpretation and
// change notification. Loading never notifies; every later edit marks the
// container modified and calls OnChange once per outermost
// BeginUpdate/EndUpdate bracket.
class TCustomExifData : public TPersistent {
public:
  using TChangeEvent = std::function<void(TCustomExifData& sender)>;

  // Sections that keep the file's structure (plain TExifSection).
  TCustomExifData();
  ~TCustomExifData() override;
  TCustomExifData(const TCustomExifData&) = delete;
  TCustomExifData& operator=(const TCustomExifData&) = delete;

  std::string ClassName() const override { return "TCustomExifData"; }

  // Reads an Exif block ("Exif\0\0" and a TIFF block) at the stream's
  // position into the sections, without clearing them first. Raises
  // EInvalidExifData ("No Exif header found") without the signature,
  // EInvalidTiffData ("Malformed TIFF data") for a broken TIFF header and
  // EReadError for a block shorter than its header; what was read before
  // stays. Damaged directories become load flags. Modified() is false after.
  virtual void LoadExifBlock(TStream& stream);
  // Reads the first Exif APP1 segment of the JPEG at the stream's position
  // and keeps the first XMP APP1 segment for the packet, after clearing
  // everything. Only the header segments are read. A JPEG without Exif leaves
  // the container empty. Raises EInvalidJPEGHeader when the stream does not
  // start with FF D8, EReadError for a segment cut short, and the errors of
  // LoadExifBlock.
  void LoadFromJPEGStream(TStream& stream);
  // The same from a file (EFOpenError when it cannot be opened).
  void LoadFromJPEG(const std::string& fileName);

  // Records a change: held back inside an update bracket, else Modified
  // becomes true and OnChange runs.
  virtual void NotifyChange(const TExifSection* sender);
  // No section holds a tag.
  virtual bool IsEmpty() const;
  // Empties every section and forgets the maker note; with alsoPacket also
  // empties the XMP packet and drops a pending XMP segment.
  virtual void Clear(bool alsoPacket = true);

  void BeginUpdate();
  void EndUpdate();
  bool Modified() const { return FModified; }
  // true notifies a change; false just clears the flag.
  void SetModified(bool value);
  const TChangeEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TChangeEvent handler) { FOnChange = std::move(handler); }

  // The section of that kind; the maker-note section is interpreted first
  // (see MakerNote) unless the note was found unrecognisable.
  TExifSection& Sections(TExifSectionId kind);
  // The section as it stands, without interpreting the maker note.
  const TExifSection& RawSection(TExifSectionId kind) const { return *FSections[static_cast<std::size_t>(kind)]; }
  // The maker-note interpretation, made on first use.
  TExifMakerNote& MakerNote();
  const TExifMakerNoteClass* MakerNoteClass() const { return FMakerNoteClass; }
  // Forgets the maker-note interpretation; it is not made again before the
  // next load.
  void ResetMakerNote();

  // Byte order of the last block read (little-endian for a new container).
  TByteOrder ByteOrder() const { return FByteOrder; }
  // Stream position of the TIFF header of the last block read; after a JPEG
  // load its position in the JPEG.
  std::int64_t BlockStart() const { return FBlockStart; }
  // The APP1 XMP segment the last JPEG load found, not yet parsed.
  const std::shared_ptr<IFoundJPEGSegment>& PendingXMPSegment() const { return FPendingXMPSegment; }
  // The XMP packet, parsed from the pending segment on first use. A pending
  // segment that is no packet raises EInvalidXMPPacket once and is dropped;
  // the packet is then the default packet.
  TContainedXMPPacket& XMPPacket();
  // The packet's update policy (upUpdateExisting for a new container); no
  // segment is parsed for it.
  TXMPUpdatePolicy GetUpdatePolicy() const { return FXMPPacket->GetUpdatePolicy(); }
  void SetUpdatePolicy(TXMPUpdatePolicy value) { FXMPPacket->SetUpdatePolicy(value); }
  // Removes XMP properties that mirror Exif tags. A pending segment is parsed
  // first; when it is no packet, nothing is removed, nothing is raised and
  // the segment stays pending.
  void RemoveXMPProperties(TXMPKnownSchema schema, std::span<const std::string> names);
  void RemoveXMPProperties(TXMPKnownSchema schema, std::initializer_list<std::string_view> names);
  void RemoveXMPProperty(TXMPKnownSchema schema, const std::string& name);

  bool AlwaysWritePreciseTimes() const { return FAlwaysWritePreciseTimes; }
  void SetAlwaysWritePreciseTimes(bool value) { FAlwaysWritePreciseTimes = value; }
  bool EnforceASCII() const { return FEnforceASCII; }
  void SetEnforceASCII(bool value) { FEnforceASCII = value; }

  // ------------------------------------------------- the named properties
  //
  // Every getter reads its tag(s) as they are now. Every setter writes or
  // removes the tag(s), then mirrors the value into the XMP packet under the
  // packet's UpdatePolicy (an empty or missing value removes the mirror).
  // A setter given the value the tags already hold writes no tag (so it never
  // raises for it) and only mirrors. 8-bit texts are the tag's bytes; into
  // XMP they go as ExifTextToXMP makes them.

  // Text of IFD0 (ASCII; "" removes the tag; ENotOnlyASCIIError under
  // EnforceASCII for non-ASCII text, before anything is mirrored).
  std::string GetCameraMake() const;
  void SetCameraMake(const std::string& value);  // tiff:Make
  std::string GetCameraModel() const;
  void SetCameraModel(const std::string& value);  // tiff:Model
  std::string GetCopyright() const;
  void SetCopyright(const std::string& value);  // dc:rights
  std::string GetImageDescription() const;
  // dc:description; an empty value leaves it to Subject while XPSubject
  // exists (unless the policy is upRemove).
  void SetImageDescription(const std::string& value);
  std::string GetSoftware() const;
  void SetSoftware(const std::string& value);  // xmp:CreatorTool, then tiff:Software

  // The Windows text tags of IFD0 (UTF-16).
  std::u16string GetTitle() const;
  void SetTitle(const std::u16string& value);  // dc:title
  std::u16string GetKeywords() const;
  // Bags dc:subject and MicrosoftPhoto:LastKeywordXMP, one item for each part
  // separated by "," or ";".
  void SetKeywords(const std::u16string& value);
  std::u16string GetSubject() const;
  void SetSubject(const std::u16string& value);  // dc:description
  // XPAuthor; when empty, Artist.
  std::u16string GetAuthor() const;
  // dc:creator (sequence) and tiff:Artist; ASCII text goes into Artist when it
  // exists (and XPAuthor only when that exists), other text into XPAuthor.
  void SetAuthor(const std::u16string& value);
  // XPComment; when empty, UserComment of the Exif directory ("UNICODE" or
  // "ASCII" coded).
  std::u16string GetComments() const;
  // exif:UserComment; XPComment, and UserComment when it exists.
  void SetComments(const std::u16string& value);

  // Date-times with their sub-second tags; 0 when missing.
  TDateTime GetDateTime() const;
  void SetDateTime(TDateTime value);  // tiff:DateTime
  TDateTime GetDateTimeOriginal() const;
  void SetDateTimeOriginal(TDateTime value);  // exif:DateTimeOriginal
  TDateTime GetDateTimeDigitized() const;
  void SetDateTimeDigitized(TDateTime value);  // exif:DateTimeDigitized

  // Text of the Exif directory.
  std::string GetSpectralSensitivity() const;
  void SetSpectralSensitivity(const std::string& value);
  std::string GetRelatedSoundFile() const;
  void SetRelatedSoundFile(const std::string& value);
  std::string GetImageUniqueID() const;
  void SetImageUniqueID(const std::string& value);
  std::string GetSubsecTime() const;  // not mirrored
  void SetSubsecTime(const std::string& value);
  std::string GetSubsecTimeOriginal() const;
  void SetSubsecTimeOriginal(const std::string& value);
  std::string GetSubsecTimeDigitized() const;
  void SetSubsecTimeDigitized(const std::string& value);

  // Fractions of the Exif directory (element 0; missing removes the tag).
  TTiffRational GetExposureTime() const;
  void SetExposureTime(TTiffRational value);
  TTiffRational GetFNumber() const;
  void SetFNumber(TTiffRational value);
  TTiffRational GetCompressedBitsPerPixel() const;
  void SetCompressedBitsPerPixel(TTiffRational value);
  TTiffRational GetApertureValue() const;
  void SetApertureValue(TTiffRational value);
  TTiffRational GetMaxApertureValue() const;
  void SetMaxApertureValue(TTiffRational value);
  TTiffRational GetSubjectDistance() const;
  void SetSubjectDistance(TTiffRational value);
  TTiffRational GetDigitalZoomRatio() const;
  void SetDigitalZoomRatio(TTiffRational value);
  TTiffRational GetFocalLength() const;  // not mirrored
  void SetFocalLength(TTiffRational value);
  TTiffRational GetExposureIndex() const;  // not mirrored
  void SetExposureIndex(TTiffRational value);
  TTiffSignedRational GetShutterSpeedValue() const;
  void SetShutterSpeedValue(TTiffSignedRational value);
  TTiffSignedRational GetBrightnessValue() const;
  void SetBrightnessValue(TTiffSignedRational value);
  TTiffSignedRational GetExposureBiasValue() const;
  void SetExposureBiasValue(TTiffSignedRational value);

  // 16-bit values of the Exif directory; 0xFFFF is the missing value (0 for
  // ColorSpace), which removes tag and mirror.
  std::uint16_t GetExposureProgram() const;
  void SetExposureProgram(std::uint16_t value);
  std::uint16_t GetMeteringMode() const;
  void SetMeteringMode(std::uint16_t value);
  std::uint16_t GetLightSource() const;
  void SetLightSource(std::uint16_t value);
  std::uint16_t GetSensingMethod() const;
  void SetSensingMethod(std::uint16_t value);
  std::uint16_t GetCustomRendered() const;
  void SetCustomRendered(std::uint16_t value);
  std::uint16_t GetExposureMode() const;
  void SetExposureMode(std::uint16_t value);
  std::uint16_t GetSceneCaptureType() const;
  void SetSceneCaptureType(std::uint16_t value);
  std::uint16_t GetGainControl() const;
  void SetGainControl(std::uint16_t value);
  std::uint16_t GetContrast() const;
  void SetContrast(std::uint16_t value);
  std::uint16_t GetSaturation() const;
  void SetSaturation(std::uint16_t value);
  std::uint16_t GetSharpness() const;
  void SetSharpness(std::uint16_t value);
  std::uint16_t GetSubjectDistanceRange() const;
  void SetSubjectDistanceRange(std::uint16_t value);
  std::uint16_t GetColorSpace() const;
  void SetColorSpace(std::uint16_t value);

  // One-byte values of the Exif directory; 0 removes tag and mirror.
  TExifFileSource GetFileSource() const;
  void SetFileSource(TExifFileSource value);
  TExifSceneType GetSceneType() const;
  void SetSceneType(TExifSceneType value);

  TOptionalWord GetFocalLengthIn35mmFilm() const;
  void SetFocalLengthIn35mmFilm(TOptionalWord value);
  // The full 32-bit value of a BYTE, SHORT or LONG tag.
  TOptionalLongInt GetPixelXDimension() const;
  // A value up to FFFF hex overwrites a one-element SHORT tag in place; any
  // other tag becomes LONG.
  void SetPixelXDimension(TOptionalLongInt value);
  TOptionalLongInt GetPixelYDimension() const;
  void SetPixelYDimension(TOptionalLongInt value);
  TExifPoint GetSubjectLocation() const;
  void SetSubjectLocation(TExifPoint value);  // exif:SubjectLocation, a sequence of two
  TOptionalLongInt GetOffsetSchema() const;

  TTiffOrientation GetOrientation() const;
  void SetOrientation(TTiffOrientation value);  // tiff:Orientation
  TTiffOrientation GetThumbnailOrientation() const;
  void SetThumbnailOrientation(TTiffOrientation value);  // not mirrored
  // Rating (4746 hex) of IFD0; a tag value above 5 reads as five stars.
  TWindowsStarRating GetUserRating() const;
  // MicrosoftPhoto:Rating ("1", "25", "50", "75", "99") and xmp:Rating.
  void SetUserRating(TWindowsStarRating value);

  // The GPS directory; the mirrors are simple properties of exif.
  TGPSAltitudeRef GetGPSAltitudeRef() const;
  // alOther leaves the tag as it is and removes the mirror.
  void SetGPSAltitudeRef(TGPSAltitudeRef value);
  TGPSStatus GetGPSStatus() const;
  void SetGPSStatus(TGPSStatus value);
  TGPSMeasureMode GetGPSMeasureMode() const;
  void SetGPSMeasureMode(TGPSMeasureMode value);
  TGPSSpeedRef GetGPSSpeedRef() const;
  void SetGPSSpeedRef(TGPSSpeedRef value);
  TGPSDirectionRef GetGPSTrackRef() const;
  void SetGPSTrackRef(TGPSDirectionRef value);
  TGPSDirectionRef GetGPSImgDirectionRef() const;
  void SetGPSImgDirectionRef(TGPSDirectionRef value);
  TGPSDirectionRef GetGPSDestBearingRef() const;
  void SetGPSDestBearingRef(TGPSDirectionRef value);
  TGPSDistanceRef GetGPSDestDistanceRef() const;
  void SetGPSDestDistanceRef(TGPSDistanceRef value);
  std::string GetGPSSatellites() const;
  void SetGPSSatellites(const std::string& value);
  std::string GetGPSMapDatum() const;
  void SetGPSMapDatum(const std::string& value);
  std::string GetGPSDateStamp() const;  // not mirrored
  void SetGPSDateStamp(const std::string& value);
  TTiffRational GetGPSAltitude() const;
  void SetGPSAltitude(TTiffRational value);
  TTiffRational GetGPSDOP() const;
  void SetGPSDOP(TTiffRational value);
  TTiffRational GetGPSSpeed() const;
  void SetGPSSpeed(TTiffRational value);
  TTiffRational GetGPSTrack() const;
  void SetGPSTrack(TTiffRational value);
  TTiffRational GetGPSImgDirection() const;
  void SetGPSImgDirection(TTiffRational value);
  TTiffRational GetGPSDestBearing() const;
  void SetGPSDestBearing(TTiffRational value);
  TTiffRational GetGPSDestDistance() const;
  void SetGPSDestDistance(TTiffRational value);
  // 0xFFFF when missing.
  std::uint16_t GetGPSDifferential() const;
  void SetGPSDifferential(std::uint16_t value);
  // Hour, minute and second of GPSTimeStamp (index 0..2).
  TTiffRational GetGPSTimeStampElement(int index) const;
  // Outside an update bracket this also removes exif:GPSTimeStamp.
  void SetGPSTimeStampElement(int index, TTiffRational value);
  // GPSDateStamp and GPSTimeStamp as one UTC date-time; a time stamp without
  // date stamp takes the day of DateTimeOriginal (or DateTime). 0 when there
  // is neither.
  TDateTime GetGPSDateTimeUTC() const;
  // exif:GPSTimeStamp ("...Z"); 0 removes both tags and the mirror.
  void SetGPSDateTimeUTC(TDateTime value);

  std::string GetInteropTypeName() const;  // not mirrored
  void SetInteropTypeName(const std::string& value);

  // The value objects; SetX(source) assigns source into the owned object.
  TExifFlashInfo& Flash() { return *FFlash; }
  const TExifFlashInfo& Flash() const { return *FFlash; }
  void SetFlash(const TExifFlashInfo* value) { FFlash->Assign(value); }
  TExifVersion& ExifVersion() const { return *FExifVersion; }
  void SetExifVersion(const TCustomExifVersion* value) { FExifVersion->Assign(value); }
  TFlashPixVersion& FlashPixVersion() const { return *FFlashPixVersion; }
  void SetFlashPixVersion(const TCustomExifVersion* value) { FFlashPixVersion->Assign(value); }
  TGPSVersion& GPSVersion() const { return *FGPSVersion; }
  void SetGPSVersion(const TCustomExifVersion* value) { FGPSVersion->Assign(value); }
  TInteropVersion& InteropVersion() const { return *FInteropVersion; }
  void SetInteropVersion(const TCustomExifVersion* value) { FInteropVersion->Assign(value); }
  TImageResolution& Resolution() const { return *FResolution; }
  void SetResolution(const TCustomExifResolution* value) { FResolution->Assign(value); }
  TFocalPlaneResolution& FocalPlaneResolution() const { return *FFocalPlaneResolution; }
  void SetFocalPlaneResolution(const TCustomExifResolution* value) { FFocalPlaneResolution->Assign(value); }
  TThumbnailResolution& ThumbnailResolution() const { return *FThumbnailResolution; }
  void SetThumbnailResolution(const TCustomExifResolution* value) { FThumbnailResolution->Assign(value); }
  TISOSpeedRatings& ISOSpeedRatings() const { return *FISOSpeedRatings; }
  // Setting the container's own object does nothing (Rewrite refreshes it).
  void SetISOSpeedRatings(const TISOSpeedRatings* value) {
    if (value != FISOSpeedRatings.get()) FISOSpeedRatings->Assign(value);
  }
  TGPSLatitude& GPSLatitude() const { return *FGPSLatitude; }
  void SetGPSLatitude(const TGPSLatitude* value) { FGPSLatitude->Assign(value); }
  TGPSLongitude& GPSLongitude() const { return *FGPSLongitude; }
  void SetGPSLongitude(const TGPSLongitude* value) { FGPSLongitude->Assign(value); }
  TGPSLatitude& GPSDestLatitude() const { return *FGPSDestLatitude; }
  void SetGPSDestLatitude(const TGPSLatitude* value) { FGPSDestLatitude->Assign(value); }
  TGPSLongitude& GPSDestLongitude() const { return *FGPSDestLongitude; }
  void SetGPSDestLongitude(const TGPSLongitude* value) { FGPSDestLongitude->Assign(value); }

  // Brings the XMP packet into line with the Exif data: inside one update
  // bracket every mirrored property is read and set to the value read, so
  // that each mirrors itself under UpdatePolicy. A value that is missing
  // removes its mirror in the tiff and exif schemas only: what other programs
  // keep in dc, xmp and MicrosoftPhoto (keywords, titles, ratings) stays.
  // The tags keep their values. Errors end it at that property; the bracket
  // is closed.
  void Rewrite();

protected:
  // extendableSections: the sections are TExtendableExifSection.
  explicit TCustomExifData(bool extendableSections);
  // Runs body as a load: nothing is notified, and the container is
  // unmodified afterwards, also when body fails.
  void AsLoad(const std::function<void()>& body);

private:
  friend class TExifMakerNote;
  friend class TExifFlashInfo;
  friend class TCustomExifResolution;
  friend class TISOSpeedRatings;
  friend class TGPSCoordinate;
  friend class TCustomExifVersion;
  // The update route of every mirror: UpdateProperty on XMPPacket(). An
  // empty text removes the property, except that during Rewrite it leaves
  // the schemas other than tiff and exif alone.
  void MirrorText(TXMPKnownSchema schema, const std::string& name, TXMPValueKind kind, const std::string& text);
  void MirrorInt(TXMPKnownSchema schema, const std::string& name, int value);
  // Whether an empty value may remove the mirror in that schema now.
  bool MayRemoveMirror(TXMPKnownSchema schema) const;
  void SetMainText(TExifTagID id, const std::string& value);
  bool AuthorHolds(const std::u16string& value) const;
  bool CommentsHold(const std::u16string& value) const;
  void SetExifText(TExifSectionId section, TExifTagID id, const std::string& value, TXMPKnownSchema schema,
                   const std::string& name);
  void SetExifFraction(TExifSectionId section, TExifTagID id, TTiffRational value, const std::string& name);
  void SetExifSignedFraction(TExifTagID id, TTiffSignedRational value, const std::string& name);
  void SetExifWord(TExifTagID id, std::uint16_t value, std::uint16_t missing, const std::string& name);
  void SetExifByte(TExifTagID id, std::uint8_t value, const std::string& name);
  void SetExifDateTime(TExifSectionId section, TExifTagID id, TExifTagID subSecID, TDateTime value,
                       TXMPKnownSchema schema, const std::string& name);
  void SetGPSRefText(TExifTagID id, const std::string& value);
  void SetPixelDimension(TExifTagID id, TOptionalLongInt value, const std::string& name);
  void SetWindowsTextTag(TExifTagID id, const std::u16string& value);
  void LoadSubDirectory(TTiffInfo& info, TExifSectionId source, TExifTagID pointerID, TExifSectionId target);
  void ChooseMakerNoteClass();
  bool ParsePendingSegment();

  bool FAlwaysWritePreciseTimes = false;
  bool FChangePending = false;
  TByteOrder FByteOrder = boLittleEndian;
  bool FEnforceASCII = true;
  const TExifMakerNoteClass* FMakerNoteClass = &TUnrecognizedMakerNote::Class;
  std::unique_ptr<TExifMakerNote> FMakerNote;
  std::int64_t FBlockStart = 0;
  bool FModified = false;
  std::array<std::unique_ptr<TExifSection>, kExifSectionIds.size()> FSections;
  std::int32_t FUpdateCount = 0;
  std::unique_ptr<TContainedXMPPacket> FXMPPacket;
  // The segment as the JPEG walk read it: its data are the segment's own,
  // not a copy of the file.
  std::shared_ptr<IFoundJPEGSegment> FPendingXMPSegment;
  TExtendedXMP FExtendedXMP;  // the parts of extended XMP the load found, joined by the parse
  TChangeEvent FOnChange;
  // Set while Rewrite runs: missing values then leave the mirrors outside
  // the tiff and exif schemas alone.
  bool FRewriting = false;

  std::unique_ptr<TExifFlashInfo> FFlash;
  std::unique_ptr<TExifVersion> FExifVersion;
  std::unique_ptr<TFlashPixVersion> FFlashPixVersion;
  std::unique_ptr<TGPSVersion> FGPSVersion;
  std::unique_ptr<TInteropVersion> FInteropVersion;
  std::unique_ptr<TImageResolution> FResolution;
  std::unique_ptr<TFocalPlaneResolution> FFocalPlaneResolution;
  std::unique_ptr<TThumbnailResolution> FThumbnailResolution;
  std::unique_ptr<TISOSpeedRatings> FISOSpeedRatings;
  std::unique_ptr<TGPSLatitude> FGPSLatitude;
  std::unique_ptr<TGPSLongitude> FGPSLongitude;
  std::unique_ptr<TGPSLatitude> FGPSDestLatitude;
  std::unique_ptr<TGPSLongitude> FGPSDestLongitude;
};

// BeginUpdate/EndUpdate of a container (none: nothing) for one scope, so
// that an edit of several tags, or of one tag more than once, is told once.
// The bracket is closed also when the scope ends with an exception.
class TOwnerUpdate {
public:
  explicit TOwnerUpdate(TCustomExifData* owner) : FOwner(owner), FExceptions(std::uncaught_exceptions()) {
    if (FOwner != nullptr) FOwner->BeginUpdate();
  }
  ~TOwnerUpdate() noexcept(false) {
    if (FOwner == nullptr) return;
    if (std::uncaught_exceptions() == FExceptions) {
      FOwner->EndUpdate();
      return;
    }
    try {
      FOwner->EndUpdate();
    } catch (...) {
      // Already leaving with an error: the change handler's own is dropped.
    }
  }
  TOwnerUpdate(const TOwnerUpdate&) = delete;
  TOwnerUpdate& operator=(const TOwnerUpdate&) = delete;

private:
  TCustomExifData* FOwner;
  int FExceptions;
};

// ------------------------------------------------------------------ TExifData

// Where a section goes in an Exif block being written, relative to the TIFF
// header. Its end is Offset + DirectorySize + DataAreaSize.
struct TSectionLayout {
  std::int64_t Offset = 0;
  std::int64_t DirectorySize = 0;  // 0: the section is not written
  std::int64_t DataAreaSize = 0;
  std::int64_t End() const { return Offset + DirectorySize + DataAreaSize; }
};

// The largest thumbnail an Exif block takes (F000 hex bytes): with the
// directories it must fit into one 64 KB APP1 segment (Exif 2.3, 4.5.4).
inline constexpr std::int64_t kMaxThumbnailSize = 61440;

// The Exif data of a picture as the program uses them: every edit allowed,
// loaded from a JPEG file by name, with the thumbnail of IFD1 as a JPEG image,
// and written back as one Exif block (SaveExifBlock) for stream persistence.
class TExifData : public TCustomExifData, public IStreamPersist {
public:
  TExifData();
  ~TExifData() override;

  std::string ClassName() const override { return "TExifData"; }

  // The inherited load, then the thumbnail: IFD1's JPEGInterchangeFormat
  // pointing at JPEG data (FF D8) inside the block gives the thumbnail, its
  // bytes up to their EOI. A thumbnail whose header cannot be decoded is no
  // thumbnail. IFD1's ImageWidth and ImageLength, where present, are set to
  // the thumbnail's size. Modified() is false afterwards.
  void LoadExifBlock(TStream& stream) override;
  // Writes the whole container as one Exif block at the stream's position:
  // "Exif\0\0", a TIFF header in ByteOrder(), then IFD0, the Exif,
  // interoperability and GPS directories and IFD1 with the thumbnail (only
  // when there is a thumbnail image), each directory followed by its values,
  // every part on an even offset. A maker note read from a block is put back
  // at its old offset (or where OffsetSchema says it was written), so that
  // offsets inside it stay right; one without such a place goes right behind
  // the TIFF header. The stream is left at the block's end. Changes the
  // container: padding tags go (RemovePaddingTagsOnSave), pointer tags are made, set or removed to
  // match the directories written, IFD1 gets Compression and the thumbnail's
  // length, and a thumbnail above kMaxThumbnailSize is reduced to 160 x 120
  // at quality 90 at most. Raises EExifThumbnailTooLarge, before anything is
  // written, when it is still too large then.
  void SaveExifBlock(TStream& stream);
  // SaveExifBlock; the container is brought into the form it writes.
  void SaveToStream(TStream& stream) const override;
  // Clear(false), then LoadExifBlock: the XMP packet stays.
  void LoadFromStream(TStream& stream) override;

  // No tags and no thumbnail image.
  bool IsEmpty() const override;
  // Frees the thumbnail too.
  void Clear(bool alsoPacket = true) override;
  // From nullptr: Clear(true). From an Exif container: its six sections
  // (both maker notes interpreted on the way) and, from a TExifData, its
  // thumbnail; from another container the thumbnail goes only when IFD1 is
  // now empty. Packet, byte order and settings are not copied. Anything else:
  // EAssignError.
  void Assign(const TPersistent* source) override;
  // The binary property "Data": the Exif block, stored only when the
  // container is not empty.
  void DefineProperties(TFiler& filer) override;

  // The thumbnail, made empty on first use.
  TJPEGImage& Thumbnail();
  // The thumbnail when there is one (possibly empty), else nullptr.
  const TJPEGImage* ThumbnailOrNull() const { return FThumbnail.get(); }
  // nullptr frees the thumbnail; an image is copied into it.
  void SetThumbnail(const TJPEGImage* image);
  // A thumbnail wider than 160 or higher than 120 pixels is reduced to fit.
  void ShrinkThumbnail();
  // The first padding tag of each section (Microsoft's reserve space).
  void RemovePaddingTags();
  bool RemovePaddingTagsOnSave() const { return FRemovePaddingTagsOnSave; }
  void SetRemovePaddingTagsOnSave(bool value) { FRemovePaddingTagsOnSave = value; }

  // target becomes source's picture resized to fit maxWidth x maxHeight
  // (FitSize), decoded no larger than needed and reduced with an area filter;
  // it is encoded at its next save. Raises EJPEGError when source cannot be
  // decoded.
  static void StretchToFit(const TJPEGImage& source, TJPEGImage& target, int maxWidth, int maxHeight);

protected:
  // A change of the thumbnail (or of anything, for another sender): the
  // container is modified, and IFD1's ImageWidth and ImageLength, where
  // present, follow the thumbnail's size.
  void ThumbnailChanged(const TJPEGImage* sender);

private:
  void LoadThumbnail(TStream& stream);
  std::vector<std::byte> ThumbnailBytes();

  bool FRemovePaddingTagsOnSave = true;
  std::unique_ptr<TJPEGImage> FThumbnail;
};

// The thumbnail is still larger than kMaxThumbnailSize after its reduction.
class EExifThumbnailTooLarge : public EZelkExifException {
public:
  explicit EExifThumbnailTooLarge(std::int64_t size);
};

}  // namespace zelk
