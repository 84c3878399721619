#pragma once
// IPTC-NAA Information Interchange Model (IIM 4.2) datasets in memory: one
// TIPTCSection per record holding its TIPTCTag datasets in order, the typed
// conversions the named properties rely on, the codec between a dataset
// sequence and the sections, and TIPTCData, the nine records of one image
// with named properties.
//
// No character-set conversion takes place: text values are the bytes the
// caller gives, and dataset 1:90 (coded character set) means nothing special.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "exif/base/DateTime.h"
#include "exif/base/Errors.h"
#include "exif/base/Persistent.h"
#include "exif/base/Streams.h"
#include "exif/base/StringList.h"

namespace zelk {

using TIPTCTagID = std::uint8_t;

// Malformed IIM data: "Invalid IPTC record number (%d)" or
// "Invalid IPTC tag size field (%d)".
class EInvalidIPTCData : public Exception {
public:
  using Exception::Exception;
};

// Bytes of an IIM block that are no dataset, from offset on, with no dataset
// after them: "IPTC data not readable from byte %lld". A rewrite would drop
// whatever they hold, so the block is refused instead.
class EUnreadableIPTCData : public EInvalidIPTCData {
public:
  explicit EUnreadableIPTCData(std::int64_t offset);
  std::int64_t Offset() const { return FOffset; }

private:
  std::int64_t FOffset;
};

// Urgency and envelope priority, stored as one digit ("1" highest to "8"
// lowest, "9" user defined, "0" reserved); ipTagMissing stands for no dataset.
enum class TIPTCPriority : std::uint8_t {
  ipTagMissing,
  ipLowest,
  ipVeryLow,
  ipLow,
  ipNormal,
  ipNormalHigh,
  ipHigh,
  ipVeryHigh,
  ipHighest,
  ipUserDefined,
  ipReserved,
};
using enum TIPTCPriority;

// Action advised (2:42). Stored numbers from 5 to 99 are carried as values of
// their own beyond the named ones.
enum class TIPTCActionAdvised : std::uint8_t {
  iaTagMissing,
  iaObjectKill,
  iaObjectReplace,
  iaObjectAppend,
  iaObjectReference,
};
using enum TIPTCActionAdvised;

// ------------------------------------------------------------ the datasets

// What a dataset's bytes hold: text (in the declared character set; digits
// count as text), a binary number (1, 2 or 4 bytes, big-endian), or other
// binary data that no character set applies to.
enum class TIPTCValueKind : std::uint8_t { vkText, vkNumber, vkBinary };
using enum TIPTCValueKind;

// One dataset as IIM 4.2 (and the common additions of later writers)
// defines it. MaxBytes is the largest size the model allows for one value.
struct TIPTCDatasetInfo {
  std::uint8_t Record;
  TIPTCTagID ID;
  const char* Name;
  TIPTCValueKind Kind;
  std::uint32_t MaxBytes;
  bool Repeatable;
};

// The dataset numbers of the envelope record (1).
namespace iptc1 {
inline constexpr TIPTCTagID ModelVersion = 0, Destination = 5, FileFormat = 20, FileFormatVersion = 22,
                            ServiceIdentifier = 30, EnvelopeNumber = 40, ProductID = 50, EnvelopePriority = 60,
                            DateSent = 70, TimeSent = 80, CodedCharacterSet = 90, UNO = 100, ARMIdentifier = 120,
                            ARMVersion = 122;
}  // namespace iptc1

// The dataset numbers of the application record (2).
namespace iptc2 {
inline constexpr TIPTCTagID RecordVersion = 0, ObjectTypeRef = 3, ObjectAttributeRef = 4, ObjectName = 5,
                            EditStatus = 7, EditorialUpdate = 8, Urgency = 10, SubjectRef = 12, Category = 15,
                            SupplementalCategory = 20, FixtureIdentifier = 22, Keywords = 25,
                            ContentLocationCode = 26, ContentLocationName = 27, ReleaseDate = 30, ReleaseTime = 35,
                            ExpirationDate = 37, ExpirationTime = 38, SpecialInstructions = 40, ActionAdvised = 42,
                            ReferenceService = 45, ReferenceDate = 47, ReferenceNumber = 50, DateCreated = 55,
                            TimeCreated = 60, DigitalCreationDate = 62, DigitalCreationTime = 63,
                            OriginatingProgram = 65, ProgramVersion = 70, ObjectCycle = 75, Byline = 80,
                            BylineTitle = 85, City = 90, SubLocation = 92, ProvinceOrState = 95, CountryCode = 100,
                            CountryName = 101, OriginalTransmissionRef = 103, Headline = 105, Credit = 110,
                            Source = 115, CopyrightNotice = 116, Contact = 118, CaptionOrAbstract = 120,
                            WriterOrEditor = 122, RasterizedCaption = 125, ImageType = 130, ImageOrientation = 131,
                            LanguageIdentifier = 135, AudioType = 150, PreviewFormat = 200, PreviewVersion = 201,
                            PreviewData = 202;
}  // namespace iptc2

// The record version IIM 4.2 gives the application record (2:00).
inline constexpr std::uint16_t kIPTCApplicationRecordVersion = 4;

// Every dataset the engine knows, by record and number.
std::span<const TIPTCDatasetInfo> IPTCDatasets();
// The dataset's description, or nullptr for one the engine does not know.
const TIPTCDatasetInfo* FindIPTCDataset(int recordNum, TIPTCTagID id);
// True for a dataset the table knows as text. Of an unknown dataset nothing
// says that a character set applies to its bytes.
bool IsIPTCText(int recordNum, TIPTCTagID id);

class TIPTCSection;
class TSourceFile;
class IRewriteObserver;
enum class TWriteKind : std::uint8_t;

// Paired repeatable values (by-line and title, location code and name).
using TIPTCPairs = std::vector<std::pair<std::string, std::string>>;

// One dataset: its number and value bytes. A dataset normally lives in a
// section, which owns it; one constructed on its own belongs to none.
class TIPTCTag {
public:
  explicit TIPTCTag(TIPTCTagID id) : FID(id) {}
  TIPTCTag(const TIPTCTag&) = delete;
  TIPTCTag& operator=(const TIPTCTag&) = delete;

  TIPTCTagID ID() const { return FID; }
  // The section holding the dataset, or nullptr.
  TIPTCSection* Section() const { return FSection; }
  std::span<const std::byte> Data() const { return FData; }
  std::int32_t DataSize() const { return static_cast<std::int32_t>(FData.size()); }

  // The value bytes as text of the same length, and the reverse.
  std::string GetRawString() const;
  void SetRawString(const std::string& value);
  // As the raw text, except for the binary number datasets (1:0, 1:20, 1:22,
  // 1:120, 1:122, 2:0, 2:200, 2:201 and those of records 7 and 9): a value
  // of 1, 2 or 4 bytes reads as the decimal text of an unsigned byte, an
  // unsigned 16-bit or a signed 32-bit big-endian number; setting parses an integer (EConvertError "'%s' ist kein gültiger
  // Integerwert" otherwise) and stores its low 16 bits big-endian. A dataset
  // outside any section is text.
  std::string GetAsString() const;
  void SetAsString(const std::string& value);

  // The value becomes a copy of size bytes from buffer (size <= 0: empty).
  void UpdateData(std::int32_t size, const void* buffer);
  // The value becomes size bytes read from the stream. When the stream ends
  // first, the value keeps the size and the missing bytes are zero, provided
  // at most kMaxMissingBytes are missing; beyond that the size cannot be real
  // and EInvalidIPTCData ("Invalid IPTC tag size field (size)") is raised
  // before anything is allocated or read, leaving the value unchanged.
  void ReadData(std::int32_t size, TStream& stream);
  static constexpr std::int64_t kMaxMissingBytes = 64 * 1024;

  // True when the value of dataset id in record recordNum is a binary number
  // (vkNumber in the dataset table).
  static bool IsBinaryNumber(int recordNum, TIPTCTagID id);

private:
  friend class TIPTCSection;
  std::vector<std::byte> FData;
  TIPTCTagID FID;
  TIPTCSection* FSection = nullptr;
};

// The datasets of one record, in the order they are written. The section owns
// them; deleting one detaches it before freeing it.
//
// Sorted() means the datasets are known to be in ascending number order and
// only lets Find stop early. A new section is not sorted; UpdateSorted (after a
// load) computes it, a deletion that leaves at most one dataset sets it, and an
// Insert that puts a dataset out of order clears it.
class TIPTCSection {
public:
  explicit TIPTCSection(std::uint8_t recordNum) : FRecordNum(recordNum) {}
  TIPTCSection(const TIPTCSection&) = delete;
  TIPTCSection& operator=(const TIPTCSection&) = delete;

  std::uint8_t RecordNum() const { return FRecordNum; }
  int Count() const { return static_cast<int>(FTags.size()); }
  // The dataset at index; std::out_of_range outside 0..Count-1.
  TIPTCTag& Items(int index) const;
  // The datasets in list order, for range-for: for (TIPTCTag& tag : s.Tags()).
  // A plain iterator pair rather than a standard view: clang 14 (the fuzz
  // build) cannot compile libstdc++ 12's views.
  class TTagRange {
  public:
    using TBase = std::vector<std::unique_ptr<TIPTCTag>>::const_iterator;
    class iterator {
    public:
      using value_type = TIPTCTag;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      explicit iterator(TBase it) : FIt(it) {}
      TIPTCTag& operator*() const { return **FIt; }
      TIPTCTag* operator->() const { return FIt->get(); }
      iterator& operator++() {
        ++FIt;
        return *this;
      }
      iterator operator++(int) { return iterator(FIt++); }
      friend bool operator==(const iterator&, const iterator&) = default;

    private:
      TBase FIt;
    };
    TTagRange(TBase first, TBase last) : FBegin(first), FEnd(last) {}
    iterator begin() const { return iterator(FBegin); }
    iterator end() const { return iterator(FEnd); }

  private:
    TBase FBegin, FEnd;
  };
  TTagRange Tags() const { return {FTags.begin(), FTags.end()}; }
  bool Sorted() const { return FSorted; }
  // Flags the section sorted exactly when no dataset has a smaller number than
  // the one before it.
  void UpdateSorted();

  // The first dataset with that number, or nullptr.
  TIPTCTag* Find(TIPTCTagID id) const;
  // A new empty dataset at index 0..Count (std::out_of_range otherwise).
  TIPTCTag& Insert(int index, TIPTCTagID id);
  TIPTCTag& Append(TIPTCTagID id);
  // Number 0 goes to the end; any other number right after the last dataset
  // whose number is not greater, else to the front. Datasets of one number
  // thus keep the order they were added in.
  TIPTCTag& Add(TIPTCTagID id);
  void Delete(int index);
  // Deletes every dataset whose number is given; returns the lowest index
  // freed, or -1 when none matched.
  int Remove(std::initializer_list<TIPTCTagID> ids);
  int Remove(TIPTCTagID id);
  void Clear();
  // Finds the dataset or adds it, then stores a copy of size bytes.
  TIPTCTag& AddOrUpdate(TIPTCTagID id, std::int32_t size, const void* buffer);

  // The raw text of the first dataset with that number, or "". Setting ""
  // removes every dataset of that number; anything else updates the first one
  // in place (removing any later one of that number) or adds one.
  std::string GetStringValue(TIPTCTagID id) const;
  void SetStringValue(TIPTCTagID id, const std::string& value);
  // CCYYMMDD dates at midnight; 0 when missing or not a date. Setting 0
  // removes the dataset; other values store their calendar date.
  TDateTime GetDateValue(TIPTCTagID id) const;
  void SetDateValue(TIPTCTagID id, TDateTime value);
  TIPTCPriority GetPriorityValue(TIPTCTagID id) const;
  void SetPriorityValue(TIPTCTagID id, TIPTCPriority value);

  // The GetAsString texts of every dataset with that number, in list order.
  std::vector<std::string> GetRepeatableValue(TIPTCTagID id) const;
  void GetRepeatableValue(TIPTCTagID id, TStringList& dest, bool clearDestFirst = true) const;
  // Replaces every dataset of that number by one per text (SetAsString), at
  // the place of the first old one, else after the last smaller number, else
  // at the front. For a binary number dataset every text is checked first, so
  // a text that is no integer leaves the section unchanged.
  void SetRepeatableValue(TIPTCTagID id, const std::vector<std::string>& values);
  void SetRepeatableValue(TIPTCTagID id, const TStringList& values);
  // One line name=value per index of the two repeatable values, the shorter
  // one padded with empty texts: pairing is by position only.
  void GetRepeatablePairs(TIPTCTagID keyId, TIPTCTagID valueId, TStringList& dest, bool clearDestFirst = true) const;
  // Replaces the datasets of both numbers from the pairs: per pair a keyId
  // dataset for a non-empty name, then a valueId dataset for a non-empty
  // value, all in one run placed as SetRepeatableValue places keyId. The
  // lines form takes each line's name=value (split at its first "="); the
  // pairs form takes names that may hold "=" themselves.
  void SetRepeatablePairs(TIPTCTagID keyId, TIPTCTagID valueId, const TStringList& pairs);
  void SetRepeatablePairs(TIPTCTagID keyId, TIPTCTagID valueId, const TIPTCPairs& pairs);

private:
  int InsertPositionFor(TIPTCTagID id) const;
  void SetSingleValue(TIPTCTagID id, std::int32_t size, const void* buffer);
  void CheckValues(TIPTCTagID id, std::span<const std::string> values) const;

  bool FSorted = false;
  std::uint8_t FRecordNum;
  std::vector<std::unique_ptr<TIPTCTag>> FTags;
};

// Photoshop image resources that carry IPTC-NAA data (IIM) and its digest.
inline constexpr std::uint16_t kIPTCBlockID = 0x0404;
// The MD5 digest of the IPTC-NAA block's data, by which XMP-aware writers
// (Adobe's, and the MWG guidelines) mark the XMP as being in step with the
// IIM: a reader finding it equal to the digest of the IIM block takes the
// XMP values, otherwise the IIM ones.
inline constexpr std::uint16_t kIPTCDigestBlockID = 0x0425;
// The room a rewrite leaves for later edits in place: a Photoshop resource
// block of zero bytes under an ID that Photoshop documents as obsolete and
// not used, which readers pass over as an unknown block (trailing zero
// bytes instead would read as a damaged resource to exiftool).
inline constexpr std::uint16_t kPaddingBlockID = 0x03FC;
// The room the padding block leaves after a rewrite that could not keep
// the segment's size.
inline constexpr std::int64_t kApp13Room = 1024;

// What a metadata rewrite puts into a JPEG besides the IPTC block (see
// RewriteJPEGMetadata).
struct TJPEGMetadataEdit {
  enum class TDigestAction : std::uint8_t {
    daKeep,    // resource 0425 hex stays as it is (or absent)
    daSet,     // resource 0425 hex holds Digest, added after the IPTC block when missing
    daRemove,  // resource 0425 hex goes
  };
  TDigestAction DigestAction = TDigestAction::daKeep;
  std::array<std::uint8_t, 16> Digest{};
  // The data of the APP1 segment (identifier included) that replaces the
  // first XMP APP1 segment; without one, it is inserted after the leading
  // APP0 and APP1 segments. Empty: XMP stays as it is.
  std::vector<std::byte> XMPSegment;
  // Replacements of the XMP APP1 segments after the first (a second whole
  // packet, as some programs leave one), in their order; an empty one
  // stays as it is.
  std::vector<std::vector<std::byte>> LaterXMPSegments;
  // Extended XMP (Adobe's rules for XMP in JPEG files, 1.1.3.1) to put in place of
  // the extension named ExtendedGUID: its new segments' data go where the
  // first of its old segments was, the others go. Empty: the extension
  // segments stay as they are.
  std::string ExtendedGUID;
  std::vector<std::vector<std::byte>> ExtendedXMPSegments;
  // The data of the APP1 segment that replaces the first Exif APP1 segment.
  // Empty: Exif stays as it is (a file without one gets none).
  std::vector<std::byte> ExifSegment;
};

// The nine records; sections[n - 1] is record n.
using TIPTCSections = std::array<TIPTCSection, 9>;

// Reads datasets from the stream's position, appending each to its record's
// section, until fewer than five bytes remain or only zero bytes (padding)
// follow. Stray bytes between datasets, as old writers leave them, are
// skipped up to the next 1C that starts a whole dataset header (record 1 to
// 9, a length that fits the rest of the stream), as exiv2 does; when none
// follows, EUnreadableIPTCData with the offset of the first stray byte
// (relative to the stream's start). Raises EInvalidIPTCData for a record
// number outside 1..9 or a malformed length, EReadError when the stream ends
// inside a dataset header; the datasets read before stay. A dataset whose
// value the stream cuts short is kept as TIPTCTag::ReadData describes.
void ReadDatasets(TStream& stream, TIPTCSections& sections);
// Writes every dataset of record 1, then 2, up to 9, each record in list order.
void WriteDatasets(TStream& stream, const TIPTCSections& sections);

// The IPTC data of one image as its nine records, with named properties over
// the envelope (1) and application (2) records. Records 3 to 9, and datasets
// without a property, are kept as they are.
//
// Getters of absent datasets yield "", an empty array, 0, ipTagMissing or
// iaTagMissing; setting those empty values removes the dataset(s). A
// single-valued setter keeps an existing dataset's place, else inserts it in
// number order.
class TIPTCData : public TPersistent, public IStreamPersist {
public:
  TIPTCData();
  TIPTCData(const TIPTCData&) = delete;
  TIPTCData& operator=(const TIPTCData&) = delete;

  std::string ClassName() const override { return "TIPTCData"; }
  // From a TIPTCData: every record becomes a copy of the source's (each
  // dataset added with Add); from nullptr: Clear; anything else: EAssignError.
  void Assign(const TPersistent* source) override;
  // Declares the binary property "Data" (SaveToStream/LoadFromStream), stored
  // only when the object is not empty.
  void DefineProperties(TFiler& filer) override;

  void Clear();
  bool IsEmpty() const;
  // Record 1 to 9; EInvalidIPTCData "Invalid IPTC record number (%d)" else.
  TIPTCSection& Sections(int recordNum);
  const TIPTCSection& Sections(int recordNum) const;

  // Clears, then reads datasets from the stream's position (ReadDatasets).
  // After a failure the datasets read before it stay.
  void LoadFromStream(TStream& stream) override;
  // Writes all datasets (WriteDatasets).
  void SaveToStream(TStream& stream) const override;

  // Loads the IPTC data of the JPEG at the stream's position: the datasets of
  // every IPTC block (resource block 0404 hex holding IIM data) in its
  // Photoshop resources, in file order, as one object, where a later block's
  // record version gives way to an earlier one's. Resources split over
  // consecutive APP13 segments are read as one. Clears the object when there
  // is no IPTC block. Raises EInvalidJPEGHeader for a stream that is no JPEG
  // and EReadError for a cut segment or block, leaving the object unchanged
  // as long as no IPTC block was found; a malformed IPTC block raises as
  // LoadFromStream does. Damage to the segments or blocks found after a
  // whole IPTC block ends the load with what was read.
  void LoadFromJPEG(TStream& stream);
  // The same from a file, of which only the segment headers up to the APP13
  // segments are read (EFOpenError when it cannot be opened).
  void LoadFromJPEG(const std::string& fileName);

  // Writes the JPEG at input's position to output (from its position) with
  // this object's datasets as its IPTC data: the first run of Photoshop APP13
  // segments gets the new IPTC block first, followed by its other blocks and
  // any padding after them, byte for byte; later runs lose their IPTC blocks;
  // without one, new APP13 segments are inserted after the leading APP0 and
  // APP1 segments (none when the object is empty). Resource data beyond what
  // one segment carries is split over consecutive segments. Every other byte
  // is copied unchanged. Raises EInvalidJPEGHeader, EReadError and
  // EWriteError; output may then hold part of the result.
  void SaveToJPEG(TStream& input, TStream& output) const;
  // Rewrites the file in place, safely: it is read once, the new content is
  // written to a temporary file beside it and renamed over it, so that on any
  // failure the file stays as it was and nothing is left behind. A symbolic link
  // is followed and stays; permission bits, extended attributes and ACL (and
  // owner and group, where allowed) are kept. When the new content equals the
  // old, nothing is written. Raises EFOpenError when the file cannot be read,
  // EFCreateError when it may not be written or no temporary file can be created
  // beside it, EWriteError when a write fails, and the errors of the stream form;
  // also EInvalidJPEGHeader when the object holds data and the file gives them no
  // place (no Photoshop APP13 segment, and nothing but APP0 and APP1 segments
  // before a byte that is no marker), where the stream form would leave them out.
  void SaveToJPEG(const std::string& fileName) const;
  // Writes the rewritten source to target the same safe way: an existing
  // target is replaced only by the complete result and left alone when it
  // already holds exactly those bytes. The target gets the source's
  // permission bits, as a copy of the file would. Errors as above, open errors naming the source and
  // create and write errors the target.
  void SaveToJPEG(const std::string& sourceFileName, const std::string& targetFileName) const;
  // The two rewrites from a file already open, typically the one LoadFromJPEG
  // just read: what the load read is not read again, and the image data is
  // copied by the system from file to file. In place (into the source's own
  // file) or into a copy, with the guarantees and errors above. A file
  // deleted since it was opened is not created anew: the in-place form
  // raises EFOpenError then.
  // True when the file was written, false when it held those bytes already.
  // observer, when given, hears of the replacement (a journal of the run).
  bool SaveToJPEG(TSourceFile& source, IRewriteObserver* observer = nullptr) const;
  bool SaveToJPEG(TSourceFile& source, const std::string& targetFileName, IRewriteObserver* observer = nullptr) const;
  // What SaveToJPEG with source (and target, empty for in place) would do,
  // without writing: raises what it would raise before writing, true when
  // it would write.
  bool WouldSaveToJPEG(TSourceFile& source, const std::string& targetFileName) const;

  // The rewrites above that also replace the XMP and Exif segments and the
  // IPTC digest as edit says, in the same one pass over the file (one
  // temporary file, one rename).
  void SaveToJPEG(TStream& input, TStream& output, const TJPEGMetadataEdit& edit) const;
  // An observer that records patches gets the file written where it lies
  // when the new metadata fit the old segments' room (RewriteJPEGFile); then
  // every run of Photoshop data keeps its size, a padding block taking up
  // the difference, or else gets kApp13Room bytes of room for the next
  // write. kind, when given, says how the file was written.
  bool SaveToJPEG(TSourceFile& source, const std::string& targetFileName, const TJPEGMetadataEdit& edit,
                  IRewriteObserver* observer = nullptr, TWriteKind* kind = nullptr) const;
  bool WouldSaveToJPEG(TSourceFile& source, const std::string& targetFileName, const TJPEGMetadataEdit& edit) const;

  // Envelope record.
  std::string GetDestination() const;
  void SetDestination(const std::string& value);
  std::string GetServiceIdentifier() const;
  void SetServiceIdentifier(const std::string& value);
  std::string GetEnvelopeNumberString() const;
  void SetEnvelopeNumberString(const std::string& value);
  std::string GetProductID() const;
  void SetProductID(const std::string& value);
  TIPTCPriority GetEnvelopePriority() const;
  void SetEnvelopePriority(TIPTCPriority value);
  TDateTime GetDateSent() const;
  void SetDateSent(TDateTime value);
  std::string GetUNOCode() const;
  void SetUNOCode(const std::string& value);

  // Application record.
  std::string GetObjectTypeRef() const;
  void SetObjectTypeRef(const std::string& value);
  std::string GetObjectAttributeRef() const;
  void SetObjectAttributeRef(const std::string& value);
  std::string GetObjectName() const;
  void SetObjectName(const std::string& value);
  std::string GetEditStatus() const;
  void SetEditStatus(const std::string& value);
  TIPTCPriority GetUrgency() const;
  void SetUrgency(TIPTCPriority value);
  std::vector<std::string> GetSubjectRefs() const;
  void SetSubjectRefs(const std::vector<std::string>& value);
  std::string GetCategoryCode() const;
  void SetCategoryCode(const std::string& value);
  std::vector<std::string> GetSupplementaryCategories() const;
  void SetSupplementaryCategories(const std::vector<std::string>& value);
  std::string GetFixtureIdentifier() const;
  void SetFixtureIdentifier(const std::string& value);
  std::vector<std::string> GetKeywords() const;
  void SetKeywords(const std::vector<std::string>& value);
  std::vector<std::string> GetContentLocationCodes() const;
  void SetContentLocationCodes(const std::vector<std::string>& value);
  std::vector<std::string> GetContentLocationNames() const;
  void SetContentLocationNames(const std::vector<std::string>& value);
  TDateTime GetReleaseDate() const;
  void SetReleaseDate(TDateTime value);
  TDateTime GetExpirationDate() const;
  void SetExpirationDate(TDateTime value);
  std::string GetSpecialInstructions() const;
  void SetSpecialInstructions(const std::string& value);
  // The number stored in 2:42; 1 to 99 are returned as they are, anything
  // else is iaTagMissing. Set values are stored as two digits ("01").
  TIPTCActionAdvised GetActionAdvised() const;
  void SetActionAdvised(TIPTCActionAdvised value);
  TDateTime GetDateCreated() const;
  void SetDateCreated(TDateTime value);
  TDateTime GetDigitalCreationDate() const;
  void SetDigitalCreationDate(TDateTime value);
  std::string GetOriginatingProgram() const;
  void SetOriginatingProgram(const std::string& value);
  std::string GetProgramVersion() const;
  void SetProgramVersion(const std::string& value);
  std::string GetObjectCycleCode() const;
  void SetObjectCycleCode(const std::string& value);
  std::vector<std::string> GetBylines() const;
  void SetBylines(const std::vector<std::string>& value);
  std::vector<std::string> GetBylineTitles() const;
  void SetBylineTitles(const std::vector<std::string>& value);
  std::string GetCity() const;
  void SetCity(const std::string& value);
  std::string GetSubLocation() const;
  void SetSubLocation(const std::string& value);
  std::string GetProvinceOrState() const;
  void SetProvinceOrState(const std::string& value);
  std::string GetCountryCode() const;
  void SetCountryCode(const std::string& value);
  std::string GetCountryName() const;
  void SetCountryName(const std::string& value);
  std::string GetOriginalTransmissionRef() const;
  void SetOriginalTransmissionRef(const std::string& value);
  std::string GetHeadline() const;
  void SetHeadline(const std::string& value);
  std::string GetCredit() const;
  void SetCredit(const std::string& value);
  std::string GetSource() const;
  void SetSource(const std::string& value);
  std::string GetCopyrightNotice() const;
  void SetCopyrightNotice(const std::string& value);
  std::vector<std::string> GetContacts() const;
  void SetContacts(const std::vector<std::string>& value);
  std::string GetCaptionOrAbstract() const;
  void SetCaptionOrAbstract(const std::string& value);
  std::vector<std::string> GetWritersOrEditors() const;
  void SetWritersOrEditors(const std::vector<std::string>& value);
  std::string GetImageTypeCode() const;
  void SetImageTypeCode(const std::string& value);
  std::string GetLanguageIdentifier() const;
  void SetLanguageIdentifier(const std::string& value);
  std::string GetAudioTypeCode() const;
  void SetAudioTypeCode(const std::string& value);

  // String-list forms. Getters clear dest first. Keywords are 2:25; by-lines
  // are lines "2:80=2:85" and content locations lines "2:26=2:27", paired by
  // position.
  void GetKeywords(TStringList& dest) const;
  void SetKeywords(const TStringList& value);
  void GetBylineValues(TStringList& dest) const;
  void SetBylineValues(const TStringList& value);
  void SetBylineValues(const TIPTCPairs& value);
  void GetContentLocationValues(TStringList& dest) const;
  void SetContentLocationValues(const TStringList& value);

private:
  TIPTCSections FSections;
};

}  // namespace zelk
