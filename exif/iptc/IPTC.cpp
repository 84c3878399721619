#include "exif/iptc/IPTC.h"


#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

#include "exif/base/StreamHelper.h"
#include "exif/jpeg/JPEGUtils.h"
#include "exif/writer/SafeFile.h"

namespace zelk {

namespace {

constexpr std::uint8_t kTagMarker = 0x1C;
// Envelope and application record (IIM 4.2, records 1 and 2).
constexpr int kEnvelope = 1;
constexpr int kApplication = 2;

EInvalidIPTCData InvalidRecordNumber(int recordNum) {
  return EInvalidIPTCData(Format("Invalid IPTC record number (%d)", recordNum));
}

EInvalidIPTCData InvalidSizeField(long long value) {
  return EInvalidIPTCData(Format("Invalid IPTC tag size field (%lld)", value));
}

// Where the next dataset starts in bytes (the rest of an IIM block, from
// from on): a tag marker, a record number 1 to 9, and a length whose data
// fit the block (IIM 4.2, 1.5). -1 when there is none.
std::int64_t NextDatasetStart(std::span<const std::byte> bytes, std::size_t from) {
  const auto at = [&](std::size_t i) { return std::to_integer<std::uint32_t>(bytes[i]); };
  for (std::size_t p = from; p < bytes.size() && bytes.size() - p >= 5; ++p) {
    if (at(p) != kTagMarker || at(p + 1) < 1 || at(p + 1) > 9) continue;
    const std::uint32_t length = at(p + 3) << 8 | at(p + 4);
    std::size_t header = 5;
    std::uint64_t size = length;
    if (length & 0x8000) {
      std::uint32_t sizeBytes = length & 0x7FFF;
      if (sizeBytes != 1 && sizeBytes != 2 && sizeBytes != 4) sizeBytes = 0x10000 - length;
      if (sizeBytes != 1 && sizeBytes != 2 && sizeBytes != 4) continue;
      if (bytes.size() - p - 5 < sizeBytes) continue;
      size = 0;
      for (std::uint32_t i = 0; i < sizeBytes; ++i) size = size << 8 | at(p + 5 + i);
      header += sizeBytes;
    }
    if (size <= bytes.size() - p - header) return static_cast<std::int64_t>(p);
  }
  return -1;
}

std::size_t SectionIndex(int recordNum) {
  if (recordNum < 1 || recordNum > static_cast<int>(std::tuple_size_v<TIPTCSections>))
    throw InvalidRecordNumber(recordNum);
  return static_cast<std::size_t>(recordNum - 1);
}

// The priority digits of ipLowest .. ipReserved, by ordinal (IIM 4.2 1:60,
// 2:10: 1 is the highest, 8 the lowest, 9 user defined, 0 reserved).
constexpr char kPriorityDigits[] = " 87654321" "90";

class TUpdateGuard {
public:
  explicit TUpdateGuard(TStringList& list) : FList(list) { FList.BeginUpdate(); }
  ~TUpdateGuard() { FList.EndUpdate(); }
  TUpdateGuard(const TUpdateGuard&) = delete;
  TUpdateGuard& operator=(const TUpdateGuard&) = delete;

private:
  TStringList& FList;
};

// Bytes as the data source of a resource block.
class TBytesSource : public IStreamPersist {
public:
  explicit TBytesSource(std::span<const std::byte> bytes) : FBytes(bytes) {}
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream& stream) const override {
    stream.WriteBuffer(FBytes.data(), static_cast<std::int64_t>(FBytes.size()));
  }

private:
  std::span<const std::byte> FBytes;
};

// The stream rewrite. False when the data held datasets and the input gave
// them no place: no Photoshop APP13 segment, and nothing but APP0 and APP1
// segments before a byte that is no marker. Nothing is inserted then.
//
// The segments it replaces are found first (the Photoshop resource runs,
// the first Exif and the first XMP APP1 segment), then the input is copied
// with each of them put in place in one pass.
//
// With keepRoom, each run of Photoshop data keeps room for later edits in
// place: a padding block fills it up to its old size, or leaves kApp13Room.
bool RewriteJPEG(const TIPTCData& data, const TJPEGMetadataEdit& edit, TStream& input, TStream& output,
                 bool keepRoom = false) {
  using TDigestAction = TJPEGMetadataEdit::TDigestAction;
  const std::int64_t start = input.GetPosition();
  bool pending = !data.IsEmpty();

  // One replacement: the input's bytes [From, To) give way to Bytes (From
  // equal to To: an insertion).
  struct TEdit {
    std::int64_t From, To;
    std::vector<std::byte> Bytes;
  };
  std::vector<TEdit> edits;
  const auto segmentBytes = [](std::span<const std::byte> data) {
    TMemoryStream segment;
    WriteJPEGSegment(segment, jmAPP1, data.data(), static_cast<std::uint16_t>(data.size()));
    const std::span<const std::byte> bytes = segment.Bytes();
    return std::vector<std::byte>(bytes.begin(), bytes.end());
  };
  std::vector<const std::vector<std::byte>*> app1s{&edit.XMPSegment, &edit.ExifSegment};
  for (const std::vector<std::byte>& later : edit.LaterXMPSegments) app1s.push_back(&later);
  for (const std::vector<std::byte>& part : edit.ExtendedXMPSegments) app1s.push_back(&part);
  for (const std::vector<std::byte>* app1 : app1s)
    if (static_cast<std::int64_t>(app1->size()) > MaxJPEGSegmentDataSize)
      throw EJPEGSegmentTooLarge(static_cast<std::int64_t>(app1->size()));

  TMemoryStream resources;
  const auto addIptcBlock = [&] {
    CreateAdobeBlock(kIPTCBlockID, "", &data)->SaveToStream(resources);
    if (edit.DigestAction == TDigestAction::daSet) {
      const TBytesSource digest(std::as_bytes(std::span(edit.Digest)));
      CreateAdobeBlock(kIPTCDigestBlockID, "", &digest)->SaveToStream(resources);
    }
    pending = false;
  };
  // The padding block that fills resources up to size bytes where it can,
  // else leaves kApp13Room bytes of room (both within one segment).
  const auto addPadding = [&](std::int64_t size, std::int64_t trailing) {
    constexpr std::int64_t kBlockHead = 12;  // signature, ID, empty name, size
    constexpr std::int64_t kSegmentRoom = MaxJPEGSegmentDataSize - 14;  // after the "Photoshop 3.0" header
    const std::int64_t used = resources.GetSize() + trailing;
    std::int64_t room = size - used - kBlockHead;
    if (room < 0 || room % 2 != 0) room = std::min(kApp13Room, (kSegmentRoom - used - kBlockHead) / 2 * 2);
    if (room < 0) return;
    static const std::vector<std::byte> zeros(static_cast<std::size_t>(kSegmentRoom));
    const TBytesSource fill(std::span<const std::byte>(zeros).first(static_cast<std::size_t>(room)));
    CreateAdobeBlock(kPaddingBlockID, "", &fill)->SaveToStream(resources);
  };
  const auto app13Bytes = [&] {
    TMemoryStream segments;
    WriteAdobeApp13Segments(segments, resources.Bytes());
    const std::span<const std::byte> bytes = segments.Bytes();
    return std::vector<std::byte>(bytes.begin(), bytes.end());
  };

  // The Photoshop resources of each run of APP13 segments are rebuilt in
  // place: the new IPTC block (and the digest, when it is set) goes first
  // into the first run, the old IPTC blocks are dropped from all (the load
  // read them all), and every other block follows byte for byte in its
  // order, then whatever padding followed the last block. The walk keeps its
  // own position.
  input.SetPosition(start);
  for (const auto& run : FindAdobeResources(input)) {
    resources.Clear();
    if (pending) addIptcBlock();
    const std::span<const std::byte> old = run->GetData().Bytes();
    const auto keep = [&](std::int64_t from, std::int64_t to) {
      resources.WriteBuffer(old.data() + from, to - from);
    };
    const auto blocks = run->GetEnumerator();
    while (blocks->MoveNext()) {
      const IAdobeBlock& block = *blocks->GetCurrent();
      if (block.HasIPTCData()) continue;
      if (block.GetBlockID() == kIPTCDigestBlockID && edit.DigestAction != TDigestAction::daKeep) continue;
      if (keepRoom && block.GetBlockID() == kPaddingBlockID) continue;  // made anew below
      keep(blocks->GetCurrentPos(), blocks->GetNextPos());
    }
    const std::int64_t trailing = static_cast<std::int64_t>(old.size()) - blocks->GetNextPos();
    if (keepRoom) addPadding(static_cast<std::int64_t>(old.size()) - run->GetDataStart(), trailing);
    keep(blocks->GetNextPos(), static_cast<std::int64_t>(old.size()));
    edits.push_back({run->GetOffset(), run->GetEndOffset(), app13Bytes()});
  }

  // The first Exif and the first XMP APP1 segment, as the Exif load takes them.
  const bool extension = !edit.ExtendedGUID.empty();
  if (!edit.XMPSegment.empty() || !edit.ExifSegment.empty() || !edit.LaterXMPSegments.empty() || extension) {
    bool exifSeen = false, xmpSeen = false, extensionPlaced = false;
    std::size_t later = 0;
    input.SetPosition(start);
    for (const auto& segment : ParseJPEGHeader(input, {jmAPP1})) {
      const std::span<const std::byte> bytes = segment->GetData().Bytes();
      // An identifier followed by at least one byte, as the Exif load wants it.
      const auto opensWith = [&](std::string_view id) {
        return bytes.size() > id.size() && std::memcmp(bytes.data(), id.data(), id.size()) == 0;
      };
      const auto replace = [&](const std::vector<std::byte>& by) {
        if (!by.empty())
          edits.push_back({segment->GetOffset(), segment->GetOffset() + segment->GetTotalSize(), segmentBytes(by)});
      };
      if (!exifSeen && opensWith(std::string_view("Exif\0\0", 6))) {
        exifSeen = true;
        replace(edit.ExifSegment);
      } else if (opensWith(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29))) {
        if (!xmpSeen) replace(edit.XMPSegment);
        else if (later < edit.LaterXMPSegments.size()) replace(edit.LaterXMPSegments[later++]);
        xmpSeen = true;
      } else if (extension && opensWith(XMPExtensionSignature) &&
                 bytes.size() >= XMPExtensionSignature.size() + 32 &&
                 std::string_view(reinterpret_cast<const char*>(bytes.data()) + XMPExtensionSignature.size(), 32) ==
                     edit.ExtendedGUID) {
        // The old extension's segments: the new one where its first was.
        std::vector<std::byte> parts;
        if (!extensionPlaced)
          for (const std::vector<std::byte>& part : edit.ExtendedXMPSegments) {
            const std::vector<std::byte> one = segmentBytes(part);
            parts.insert(parts.end(), one.begin(), one.end());
          }
        extensionPlaced = true;
        edits.push_back({segment->GetOffset(), segment->GetOffset() + segment->GetTotalSize(), std::move(parts)});
      }
      if (exifSeen && xmpSeen && later == edit.LaterXMPSegments.size() && !extension) break;
    }
    // A new packet goes where a new APP13 segment would: after the leading
    // APP0 and APP1 segments (JFIF, Exif), as the XMP rules for JPEG want it.
    if (!xmpSeen && !edit.XMPSegment.empty()) {
      input.SetPosition(start);
      bool placed = false;
      for (const auto& first : ParseJPEGHeader(input, TJPEGMarkers::All().Without({jmAPP0, jmAPP1}))) {
        edits.push_back({first->GetOffset(), first->GetOffset(), segmentBytes(edit.XMPSegment)});
        placed = true;
        break;
      }
      if (!placed) return false;
    }
  }

  // No Photoshop APP13 segment: a new one goes before the first segment that
  // is neither APP0 (JFIF) nor APP1 (Exif, XMP). Not before an APP13 that
  // opens with the Photoshop header and holds a few bytes after it (too few
  // for a Photoshop segment): right behind the new segment it would read as
  // the new run's continuation, and its bytes would join the run's
  // resources. The new segment goes after such a one.
  if (pending) {
    input.SetPosition(start);
    for (const auto& first : ParseJPEGHeader(input, TJPEGMarkers::All().Without({jmAPP0, jmAPP1}))) {
      if (first->GetMarker() == jmAPP13) {
        const std::span<const std::byte> bytes = first->GetData().Bytes();
        const std::int64_t header = AdobeHeaderSize(bytes);
        if (header > 0 && static_cast<std::int64_t>(bytes.size()) > header) continue;
      }
      resources.Clear();
      addIptcBlock();
      if (keepRoom) addPadding(0, 0);
      edits.push_back({first->GetOffset(), first->GetOffset(), app13Bytes()});
      break;
    }
  }

  // Insertions at one place keep the order they were made in (XMP before
  // IPTC), and come before a replacement starting there.
  std::stable_sort(edits.begin(), edits.end(), [](const TEdit& a, const TEdit& b) {
    if (a.From != b.From) return a.From < b.From;
    return (a.From == a.To) > (b.From == b.To);
  });
  std::int64_t mark = start;
  const auto copyUpTo = [&](std::int64_t position) {
    if (position > mark) {
      input.SetPosition(mark);
      output.CopyFrom(input, position - mark);
    }
    mark = std::max(mark, position);
  };
  for (const TEdit& e : edits) {
    copyUpTo(e.From);
    output.WriteBuffer(e.Bytes.data(), static_cast<std::int64_t>(e.Bytes.size()));
    mark = std::max(mark, e.To);
  }
  copyUpTo(input.GetSize());
  return !pending;
}

bool RewriteJPEG(const TIPTCData& data, TStream& input, TStream& output) {
  return RewriteJPEG(data, TJPEGMetadataEdit(), input, output);
}

// The rewrite of a whole file. Data that the file gives no place fail the
// rewrite: the file would be "written" without them, a failure that would
// pass for success.
TJPEGRewrite FileRewrite(const TIPTCData& data, const TJPEGMetadataEdit* edit = nullptr, bool keepRoom = false) {
  return [&data, edit, keepRoom](TStream& input, TGatherStream& output) {
    if (!RewriteJPEG(data, edit ? *edit : TJPEGMetadataEdit(), input, output, keepRoom)) throw EInvalidJPEGHeader();
  };
}

// Room is kept where files may be written where they lie, so that the next
// write of the file (or of the copy) can be made there: the same content
// whichever way this one is written.
bool KeepsRoom(const std::string& target, const IRewriteObserver* observer) {
  (void)target;
  return observer && observer->RecordsPatches();
}

// Adds the datasets of one more IPTC block. A record's version (1:00, 2:00)
// stands once for all its datasets, so one that an earlier block gave wins.
void ReadMoreDatasets(TStream& stream, TIPTCSections& sections) {
  int before[2];
  for (int r = 0; r < 2; ++r) before[r] = sections[static_cast<std::size_t>(r)].Count();
  ReadDatasets(stream, sections);
  for (int r = 0; r < 2; ++r) {
    TIPTCSection& section = sections[static_cast<std::size_t>(r)];
    bool versioned = false;
    for (int i = 0; i < before[r] && !versioned; ++i) versioned = section.Items(i).ID() == 0;
    if (!versioned) continue;
    for (int i = section.Count() - 1; i >= before[r]; --i)
      if (section.Items(i).ID() == 0) section.Delete(i);
  }
}

}  // namespace

EUnreadableIPTCData::EUnreadableIPTCData(std::int64_t offset)
    : EInvalidIPTCData(Format("IPTC data not readable from byte %lld", static_cast<long long>(offset))), FOffset(offset) {}

// ---------------------------------------------------------------- TIPTCTag

bool TIPTCTag::IsBinaryNumber(int recordNum, TIPTCTagID id) {
  const TIPTCDatasetInfo* info = FindIPTCDataset(recordNum, id);
  return info != nullptr && info->Kind == vkNumber;
}

std::string TIPTCTag::GetRawString() const {
  return std::string(reinterpret_cast<const char*>(FData.data()), FData.size());
}

void TIPTCTag::SetRawString(const std::string& value) {
  FData.resize(value.size());
  if (!value.empty()) std::memcpy(FData.data(), value.data(), value.size());
}

std::string TIPTCTag::GetAsString() const {
  if (FSection == nullptr || !IsBinaryNumber(FSection->RecordNum(), FID)) return GetRawString();
  const auto byteAt = [this](std::size_t i) { return std::to_integer<std::uint32_t>(FData[i]); };
  switch (FData.size()) {
    case 1: return std::to_string(byteAt(0));
    case 2: return std::to_string(byteAt(0) << 8 | byteAt(1));
    case 4: {
      const std::uint32_t bits = byteAt(0) << 24 | byteAt(1) << 16 | byteAt(2) << 8 | byteAt(3);
      return std::to_string(static_cast<std::int32_t>(bits));
    }
    default: return GetRawString();
  }
}

void TIPTCTag::SetAsString(const std::string& value) {
  if (FSection == nullptr || !IsBinaryNumber(FSection->RecordNum(), FID)) {
    SetRawString(value);
    return;
  }
  const auto number = static_cast<std::uint32_t>(StrToInt(value));
  FData = {static_cast<std::byte>(number >> 8 & 0xFF), static_cast<std::byte>(number & 0xFF)};
}

void TIPTCTag::UpdateData(std::int32_t size, const void* buffer) {
  if (size <= 0) {
    FData.clear();
    return;
  }
  assert(buffer != nullptr);
  const auto* bytes = static_cast<const std::byte*>(buffer);
  FData.assign(bytes, bytes + size);
}

void TIPTCTag::ReadData(std::int32_t size, TStream& stream) {
  if (size <= 0) {
    FData.clear();
    return;
  }
  // A dataset cut short by the end of its stream keeps its declared size with
  // the missing tail zero. The tail costs memory that the input does not pay
  // for, so it is bounded: a dataset missing more than kMaxMissingBytes (more
  // than a whole APP13 segment can carry) has a size field that cannot be
  // real, and it is refused before anything is allocated.
  const std::int64_t position = stream.GetPosition();
  const std::int64_t streamSize = stream.GetSize();
  const std::int64_t remaining = position >= 0 && position < streamSize ? streamSize - position : 0;
  const std::int64_t available = std::min<std::int64_t>(size, remaining);
  if (size - available > kMaxMissingBytes) throw InvalidSizeField(size);
  std::vector<std::byte> data(static_cast<std::size_t>(size));
  // A short read leaves zeros as well.
  stream.Read(data.data(), available);
  FData = std::move(data);
}

// ------------------------------------------------------------ TIPTCSection

TIPTCTag& TIPTCSection::Items(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("IPTC dataset index out of range");
  return *FTags[static_cast<std::size_t>(index)];
}

void TIPTCSection::UpdateSorted() {
  FSorted = std::is_sorted(FTags.begin(), FTags.end(),
                           [](const auto& a, const auto& b) { return a->ID() < b->ID(); });
}

TIPTCTag* TIPTCSection::Find(TIPTCTagID id) const {
  for (const auto& tag : FTags) {
    if (tag->ID() == id) return tag.get();
    if (FSorted && tag->ID() > id) break;
  }
  return nullptr;
}

TIPTCTag& TIPTCSection::Insert(int index, TIPTCTagID id) {
  if (index < 0 || index > Count()) throw std::out_of_range("IPTC dataset index out of range");
  const auto at = static_cast<std::size_t>(index);
  // A dataset placed before a smaller number or after a greater one breaks
  // the ascending order Find relies on while the flag is set.
  const bool outOfOrder = (at < FTags.size() && FTags[at]->ID() < id) || (at > 0 && FTags[at - 1]->ID() > id);
  auto tag = std::make_unique<TIPTCTag>(id);
  tag->FSection = this;
  TIPTCTag& result = *tag;
  FTags.insert(FTags.begin() + index, std::move(tag));
  if (outOfOrder) FSorted = false;
  return result;
}

TIPTCTag& TIPTCSection::Append(TIPTCTagID id) { return Insert(Count(), id); }

TIPTCTag& TIPTCSection::Add(TIPTCTagID id) {
  if (id == 0) return Append(id);
  int index = Count();
  while (index > 0 && FTags[static_cast<std::size_t>(index - 1)]->ID() > id) --index;
  return Insert(index, id);
}

void TIPTCSection::Delete(int index) {
  Items(index).FSection = nullptr;
  FTags.erase(FTags.begin() + index);
  if (FTags.size() <= 1) FSorted = true;
}

int TIPTCSection::Remove(std::initializer_list<TIPTCTagID> ids) {
  bool wanted[256] = {};
  for (const TIPTCTagID id : ids) wanted[id] = true;
  int lowest = -1;
  for (int i = Count() - 1; i >= 0; --i) {
    if (wanted[FTags[static_cast<std::size_t>(i)]->ID()]) {
      Delete(i);
      lowest = i;
    }
  }
  return lowest;
}

int TIPTCSection::Remove(TIPTCTagID id) { return Remove({id}); }

void TIPTCSection::Clear() {
  if (FTags.empty()) return;
  for (const auto& tag : FTags) tag->FSection = nullptr;
  FTags.clear();
  FSorted = true;
}

TIPTCTag& TIPTCSection::AddOrUpdate(TIPTCTagID id, std::int32_t size, const void* buffer) {
  TIPTCTag* tag = Find(id);
  if (tag == nullptr) tag = &Add(id);
  tag->UpdateData(size, buffer);
  return *tag;
}

std::string TIPTCSection::GetStringValue(TIPTCTagID id) const {
  const TIPTCTag* tag = Find(id);
  return tag ? tag->GetRawString() : std::string();
}

void TIPTCSection::SetStringValue(TIPTCTagID id, const std::string& value) {
  if (value.empty()) {
    Remove(id);
    return;
  }
  SetSingleValue(id, static_cast<std::int32_t>(value.size()), value.data());
}

void TIPTCSection::SetSingleValue(TIPTCTagID id, std::int32_t size, const void* buffer) {
  TIPTCTag* tag = Find(id);
  if (tag == nullptr) {
    Add(id).UpdateData(size, buffer);
    return;
  }
  // A single-valued dataset found more than once (IPTC data merged from
  // several blocks) keeps its first place and no other: a later one would
  // outlive the new value in every reader that takes the last.
  for (int i = Count() - 1; FTags[static_cast<std::size_t>(i)].get() != tag; --i)
    if (FTags[static_cast<std::size_t>(i)]->ID() == id) Delete(i);
  tag->UpdateData(size, buffer);
}

TDateTime TIPTCSection::GetDateValue(TIPTCTagID id) const {
  const TIPTCTag* tag = Find(id);
  if (tag == nullptr) return 0;
  // CCYYMMDD (IIM 4.2); a part cut short by the end of the text parses as
  // what is left of it, so "2009035" is still 5 March 2009.
  const std::string text = tag->GetRawString();
  const auto part = [&text](std::size_t start, std::size_t length) {
    return start < text.size() ? text.substr(start, length) : std::string();
  };
  int year, month, day;
  TDateTime result = 0;
  if (!TryStrToInt(part(0, 4), year) || !TryStrToInt(part(4, 2), month) || !TryStrToInt(part(6, 2), day) ||
      !TryEncodeDate(year, month, day, result))
    return 0;
  return result;
}

void TIPTCSection::SetDateValue(TIPTCTagID id, TDateTime value) {
  if (value == 0) {
    Remove(id);
    return;
  }
  int year, month, day;
  DecodeDate(DateOf(value), year, month, day);
  SetStringValue(id, Format("%.4d%.2d%.2d", year, month, day));
}

TIPTCPriority TIPTCSection::GetPriorityValue(TIPTCTagID id) const {
  const TIPTCTag* tag = Find(id);
  if (tag == nullptr || tag->DataSize() != 1) return ipTagMissing;
  const char digit = static_cast<char>(tag->Data()[0]);
  for (int ordinal = static_cast<int>(ipLowest); ordinal <= static_cast<int>(ipReserved); ++ordinal) {
    if (kPriorityDigits[ordinal] == digit) return static_cast<TIPTCPriority>(ordinal);
  }
  return ipTagMissing;
}

void TIPTCSection::SetPriorityValue(TIPTCTagID id, TIPTCPriority value) {
  if (value == ipTagMissing) {
    Remove(id);
    return;
  }
  const auto ordinal = static_cast<std::size_t>(value);
  assert(ordinal < sizeof kPriorityDigits - 1);
  SetSingleValue(id, 1, &kPriorityDigits[ordinal]);
}

std::vector<std::string> TIPTCSection::GetRepeatableValue(TIPTCTagID id) const {
  std::vector<std::string> result;
  for (const auto& tag : FTags) {
    if (tag->ID() == id) result.push_back(tag->GetAsString());
  }
  return result;
}

void TIPTCSection::GetRepeatableValue(TIPTCTagID id, TStringList& dest, bool clearDestFirst) const {
  TUpdateGuard update(dest);
  if (clearDestFirst) dest.Clear();
  for (const auto& tag : FTags) {
    if (tag->ID() == id) dest.Add(tag->GetAsString());
  }
}

int TIPTCSection::InsertPositionFor(TIPTCTagID id) const {
  int index = Count();
  while (index > 0 && FTags[static_cast<std::size_t>(index - 1)]->ID() >= id) --index;
  return index;
}

void TIPTCSection::CheckValues(TIPTCTagID id, std::span<const std::string> values) const {
  if (!TIPTCTag::IsBinaryNumber(FRecordNum, id)) return;
  for (const std::string& value : values) {
    int number;
    if (!TryStrToInt(value, number)) throw InvalidIntegerError(value);
  }
}

void TIPTCSection::SetRepeatableValue(TIPTCTagID id, const std::vector<std::string>& values) {
  CheckValues(id, values);
  int index = Remove(id);
  if (index < 0) index = InsertPositionFor(id);
  for (const std::string& value : values) Insert(index++, id).SetAsString(value);
}

void TIPTCSection::SetRepeatableValue(TIPTCTagID id, const TStringList& values) {
  SetRepeatableValue(id, values.Strings());
}

void TIPTCSection::GetRepeatablePairs(TIPTCTagID keyId, TIPTCTagID valueId, TStringList& dest,
                                      bool clearDestFirst) const {
  std::vector<std::string> keys = GetRepeatableValue(keyId);
  std::vector<std::string> values = GetRepeatableValue(valueId);
  const std::size_t count = std::max(keys.size(), values.size());
  keys.resize(count);
  values.resize(count);
  TUpdateGuard update(dest);
  if (clearDestFirst) dest.Clear();
  for (std::size_t i = 0; i < count; ++i) dest.Add(keys[i] + dest.NameValueSeparator() + values[i]);
}

void TIPTCSection::SetRepeatablePairs(TIPTCTagID keyId, TIPTCTagID valueId, const TStringList& pairs) {
  TIPTCPairs split;
  for (int i = 0; i < pairs.Count(); ++i) split.emplace_back(pairs.Names(i), pairs.ValueFromIndex(i));
  SetRepeatablePairs(keyId, valueId, split);
}

void TIPTCSection::SetRepeatablePairs(TIPTCTagID keyId, TIPTCTagID valueId, const TIPTCPairs& pairs) {
  std::vector<std::string> keys, values;
  for (const auto& [key, value] : pairs) {
    keys.push_back(key);
    values.push_back(value);
  }
  CheckValues(keyId, keys);
  CheckValues(valueId, values);
  int index = Remove({keyId, valueId});
  if (index < 0) index = InsertPositionFor(keyId);
  for (const auto& [key, value] : pairs) {
    if (!key.empty()) Insert(index++, keyId).SetAsString(key);
    if (!value.empty()) Insert(index++, valueId).SetAsString(value);
  }
}

// ------------------------------------------------------------- IIM codec

// A dataset is 1C, record number, dataset number and a signed big-endian
// 16-bit length: 0 to 32767 is the data size itself; -1, -2 or -4 (FF FF,
// FF FE, FF FC) say that the size follows as an unsigned big-endian number of
// that many bytes. Any other negative length is refused, among them the form
// with only the top bit set (80 04); sizes above 32767 are written as FF FC.
void ReadDatasets(TStream& stream, TIPTCSections& sections) {
  const std::int64_t limit = stream.GetSize() - 5;
  while (stream.GetPosition() <= limit) {
    if (ReadByte(stream) != kTagMarker) {
      // Not a dataset: zero padding after the last one ends the reading;
      // other bytes are skipped up to the next dataset, so that none after
      // them is lost.
      const std::int64_t start = stream.Seek(-1, TSeekOrigin::soCurrent);
      std::vector<std::byte> rest(static_cast<std::size_t>(stream.GetSize() - start));
      stream.ReadBuffer(rest.data(), static_cast<std::int64_t>(rest.size()));
      stream.SetPosition(start);
      if (std::all_of(rest.begin(), rest.end(), [](std::byte b) { return b == std::byte{0}; })) return;
      const std::int64_t next = NextDatasetStart(rest, 1);
      if (next < 0) throw EUnreadableIPTCData(start);
      stream.SetPosition(start + next);
      continue;
    }
    const std::uint8_t recordNum = ReadByte(stream);
    if (recordNum == 0 || recordNum > sections.size()) throw InvalidRecordNumber(recordNum);
    const TIPTCTagID id = ReadByte(stream);
    const std::uint16_t lengthField = ReadWord(stream, boBigEndian);
    std::int32_t size = lengthField;
    if (lengthField & 0x8000) {
      // Extended dataset (IIM 4.2, 1.5.4): the low 15 bits count the octets of
      // the size that follows (80 04 = four octets). Earlier writers used the
      // negative count instead (FF FC = -4); both forms are read.
      int sizeBytes = lengthField & 0x7FFF;
      if (sizeBytes != 1 && sizeBytes != 2 && sizeBytes != 4) sizeBytes = 0x10000 - lengthField;
      switch (sizeBytes) {
        case 1: size = ReadByte(stream); break;
        case 2: size = ReadWord(stream, boBigEndian); break;
        case 4: {
          const std::uint32_t extended = ReadLongWord(stream, boBigEndian);
          // The in-memory size is signed 32-bit.
          if (extended > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
            throw InvalidSizeField(sizeBytes);
          size = static_cast<std::int32_t>(extended);
          break;
        }
        default: throw InvalidSizeField(sizeBytes);
      }
    }
    TIPTCSection& section = sections[recordNum - 1];
    assert(section.RecordNum() == recordNum);
    TIPTCTag& tag = section.Append(id);
    try {
      tag.ReadData(size, stream);
    } catch (...) {
      section.Delete(section.Count() - 1);
      throw;
    }
  }
}

void WriteDatasets(TStream& stream, const TIPTCSections& sections) {
  for (const TIPTCSection& section : sections) {
    for (const TIPTCTag& tag : section.Tags()) {
      const auto size = static_cast<std::uint32_t>(tag.DataSize());
      std::uint8_t header[9] = {kTagMarker, section.RecordNum(), tag.ID()};
      std::int64_t headerSize = 5;
      if (size <= 32767) {
        header[3] = static_cast<std::uint8_t>(size >> 8);
        header[4] = static_cast<std::uint8_t>(size);
      } else {
        // Extended dataset (IIM 4.2, 1.5.4): 80 04, then the size in 4 octets.
        header[3] = 0x80;
        header[4] = 0x04;
        header[5] = static_cast<std::uint8_t>(size >> 24);
        header[6] = static_cast<std::uint8_t>(size >> 16);
        header[7] = static_cast<std::uint8_t>(size >> 8);
        header[8] = static_cast<std::uint8_t>(size);
        headerSize = 9;
      }
      stream.WriteBuffer(header, headerSize);
      stream.WriteBuffer(tag.Data().data(), size);
    }
  }
}

// --------------------------------------------------------------- TIPTCData

TIPTCData::TIPTCData()
    : FSections{TIPTCSection(1), TIPTCSection(2), TIPTCSection(3), TIPTCSection(4), TIPTCSection(5),
                TIPTCSection(6), TIPTCSection(7), TIPTCSection(8), TIPTCSection(9)} {}

void TIPTCData::Assign(const TPersistent* source) {
  if (source == nullptr) {
    Clear();
    return;
  }
  const auto* other = dynamic_cast<const TIPTCData*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Clearing first would lose everything when both are the same object.
  if (other == this) return;
  for (std::size_t i = 0; i < FSections.size(); ++i) {
    TIPTCSection& dest = FSections[i];
    dest.Clear();
    for (const TIPTCTag& tag : other->FSections[i].Tags())
      dest.Add(tag.ID()).UpdateData(tag.DataSize(), tag.Data().data());
  }
}

void TIPTCData::DefineProperties(TFiler& filer) {
  TPersistent::DefineProperties(filer);
  filer.DefineBinaryProperty(
      "Data", [this](TStream& stream) { LoadFromStream(stream); },
      [this](TStream& stream) { SaveToStream(stream); }, !IsEmpty());
}

void TIPTCData::Clear() {
  for (TIPTCSection& section : FSections) section.Clear();
}

bool TIPTCData::IsEmpty() const {
  return std::ranges::all_of(FSections, [](const TIPTCSection& section) { return section.Count() == 0; });
}

TIPTCSection& TIPTCData::Sections(int recordNum) { return FSections[SectionIndex(recordNum)]; }

const TIPTCSection& TIPTCData::Sections(int recordNum) const { return FSections[SectionIndex(recordNum)]; }

void TIPTCData::LoadFromStream(TStream& stream) {
  Clear();
  try {
    ReadDatasets(stream, FSections);
  } catch (...) {
    for (TIPTCSection& section : FSections) section.UpdateSorted();
    throw;
  }
  for (TIPTCSection& section : FSections) section.UpdateSorted();
}

void TIPTCData::SaveToStream(TStream& stream) const { WriteDatasets(stream, FSections); }

// ------------------------------------------------------------ JPEG files

void TIPTCData::LoadFromJPEG(TStream& stream) {
  // The datasets of every IPTC block make one object, in file order: a later
  // block (another program's, or one of a second resource list) adds to the
  // first instead of being lost at the next save, which writes one block.
  bool found = false, complete = false;
  const auto updateSorted = [this] {
    for (TIPTCSection& section : FSections) section.UpdateSorted();
  };
  try {
    for (const auto& run : FindAdobeResources(stream)) {
      for (const auto& block : run->GetEnumerator()) {
        if (!block->HasIPTCData()) continue;
        if (!found) Clear();
        found = true;
        TMemoryStream& data = block->GetData();
        data.SetPosition(0);
        ReadMoreDatasets(data, FSections);
        complete = true;
      }
    }
  } catch (const EInvalidIPTCData&) {
    updateSorted();
    throw;
  } catch (const Exception&) {
    updateSorted();
    // Damage to the segments or blocks after a whole IPTC block ends the load
    // with what was read; the rewrite meets the same damage and refuses the
    // file, so nothing read here can be lost.
    if (!complete) throw;
  }
  if (!found) Clear();
  updateSorted();
}

void TIPTCData::LoadFromJPEG(const std::string& fileName) {
  // Buffered: the walk seeks past the segments it does not want, so only the
  // segment headers and the APP13 segments are read, never the image data.
  TFileStream file(fileName);
  LoadFromJPEG(file);
}

void TIPTCData::SaveToJPEG(TStream& input, TStream& output) const { RewriteJPEG(*this, input, output); }

void TIPTCData::SaveToJPEG(const std::string& fileName) const {
  TSourceFile source(fileName);
  SaveToJPEG(source);
}

void TIPTCData::SaveToJPEG(const std::string& sourceFileName, const std::string& targetFileName) const {
  TSourceFile source(sourceFileName);
  SaveToJPEG(source, targetFileName);
}

bool TIPTCData::SaveToJPEG(TSourceFile& source, IRewriteObserver* observer) const {
  return RewriteJPEGFile(source, {}, FileRewrite(*this, nullptr, KeepsRoom({}, observer)), observer);
}

bool TIPTCData::SaveToJPEG(TSourceFile& source, const std::string& targetFileName, IRewriteObserver* observer) const {
  return RewriteJPEGFile(source, targetFileName, FileRewrite(*this, nullptr, KeepsRoom(targetFileName, observer)),
                         observer);
}

bool TIPTCData::WouldSaveToJPEG(TSourceFile& source, const std::string& targetFileName) const {
  return RewriteJPEGFileWouldWrite(source, targetFileName, FileRewrite(*this));
}

void TIPTCData::SaveToJPEG(TStream& input, TStream& output, const TJPEGMetadataEdit& edit) const {
  RewriteJPEG(*this, edit, input, output);
}

bool TIPTCData::SaveToJPEG(TSourceFile& source, const std::string& targetFileName, const TJPEGMetadataEdit& edit,
                           IRewriteObserver* observer, TWriteKind* kind) const {
  return RewriteJPEGFile(source, targetFileName, FileRewrite(*this, &edit, KeepsRoom(targetFileName, observer)),
                         observer, kind);
}

bool TIPTCData::WouldSaveToJPEG(TSourceFile& source, const std::string& targetFileName,
                                const TJPEGMetadataEdit& edit) const {
  return RewriteJPEGFileWouldWrite(source, targetFileName, FileRewrite(*this, &edit));
}

// Envelope record (IIM 4.2 record 1).
std::string TIPTCData::GetDestination() const { return Sections(kEnvelope).GetStringValue(iptc1::Destination); }
void TIPTCData::SetDestination(const std::string& value) { Sections(kEnvelope).SetStringValue(iptc1::Destination, value); }
std::string TIPTCData::GetServiceIdentifier() const { return Sections(kEnvelope).GetStringValue(iptc1::ServiceIdentifier); }
void TIPTCData::SetServiceIdentifier(const std::string& value) { Sections(kEnvelope).SetStringValue(iptc1::ServiceIdentifier, value); }
std::string TIPTCData::GetEnvelopeNumberString() const { return Sections(kEnvelope).GetStringValue(iptc1::EnvelopeNumber); }
void TIPTCData::SetEnvelopeNumberString(const std::string& value) { Sections(kEnvelope).SetStringValue(iptc1::EnvelopeNumber, value); }
std::string TIPTCData::GetProductID() const { return Sections(kEnvelope).GetStringValue(iptc1::ProductID); }
void TIPTCData::SetProductID(const std::string& value) { Sections(kEnvelope).SetStringValue(iptc1::ProductID, value); }
TIPTCPriority TIPTCData::GetEnvelopePriority() const { return Sections(kEnvelope).GetPriorityValue(iptc1::EnvelopePriority); }
void TIPTCData::SetEnvelopePriority(TIPTCPriority value) { Sections(kEnvelope).SetPriorityValue(iptc1::EnvelopePriority, value); }
TDateTime TIPTCData::GetDateSent() const { return Sections(kEnvelope).GetDateValue(iptc1::DateSent); }
void TIPTCData::SetDateSent(TDateTime value) { Sections(kEnvelope).SetDateValue(iptc1::DateSent, value); }
std::string TIPTCData::GetUNOCode() const { return Sections(kEnvelope).GetStringValue(iptc1::UNO); }
void TIPTCData::SetUNOCode(const std::string& value) { Sections(kEnvelope).SetStringValue(iptc1::UNO, value); }

// Application record (IIM 4.2 record 2).
std::string TIPTCData::GetObjectTypeRef() const { return Sections(kApplication).GetStringValue(iptc2::ObjectTypeRef); }
void TIPTCData::SetObjectTypeRef(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::ObjectTypeRef, value); }
std::string TIPTCData::GetObjectAttributeRef() const { return Sections(kApplication).GetStringValue(iptc2::ObjectAttributeRef); }
void TIPTCData::SetObjectAttributeRef(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::ObjectAttributeRef, value); }
std::string TIPTCData::GetObjectName() const { return Sections(kApplication).GetStringValue(iptc2::ObjectName); }
void TIPTCData::SetObjectName(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::ObjectName, value); }
std::string TIPTCData::GetEditStatus() const { return Sections(kApplication).GetStringValue(iptc2::EditStatus); }
void TIPTCData::SetEditStatus(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::EditStatus, value); }
TIPTCPriority TIPTCData::GetUrgency() const { return Sections(kApplication).GetPriorityValue(iptc2::Urgency); }
void TIPTCData::SetUrgency(TIPTCPriority value) { Sections(kApplication).SetPriorityValue(iptc2::Urgency, value); }
std::vector<std::string> TIPTCData::GetSubjectRefs() const { return Sections(kApplication).GetRepeatableValue(iptc2::SubjectRef); }
void TIPTCData::SetSubjectRefs(const std::vector<std::string>& value) {
  Sections(kApplication).SetRepeatableValue(iptc2::SubjectRef, value);
}
std::string TIPTCData::GetCategoryCode() const { return Sections(kApplication).GetStringValue(iptc2::Category); }
void TIPTCData::SetCategoryCode(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::Category, value); }
std::vector<std::string> TIPTCData::GetSupplementaryCategories() const {
  return Sections(kApplication).GetRepeatableValue(iptc2::SupplementalCategory);
}
void TIPTCData::SetSupplementaryCategories(const std::vector<std::string>& value) {
  Sections(kApplication).SetRepeatableValue(iptc2::SupplementalCategory, value);
}
std::string TIPTCData::GetFixtureIdentifier() const { return Sections(kApplication).GetStringValue(iptc2::FixtureIdentifier); }
void TIPTCData::SetFixtureIdentifier(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::FixtureIdentifier, value); }
std::vector<std::string> TIPTCData::GetKeywords() const { return Sections(kApplication).GetRepeatableValue(iptc2::Keywords); }
void TIPTCData::SetKeywords(const std::vector<std::string>& value) {
  Sections(kApplication).SetRepeatableValue(iptc2::Keywords, value);
}
std::vector<std::string> TIPTCData::GetContentLocationCodes() const {
  return Sections(kApplication).GetRepeatableValue(iptc2::ContentLocationCode);
}
void TIPTCData::SetContentLocationCodes(const std::vector<std::string>& value) {
  Sections(kApplication).SetRepeatableValue(iptc2::ContentLocationCode, value);
}
std::vector<std::string> TIPTCData::GetContentLocationNames() const {
  return Sections(kApplication).GetRepeatableValue(iptc2::ContentLocationName);
}
void TIPTCData::SetContentLocationNames(const std::vector<std::string>& value) {
  Sections(kApplication).SetRepeatableValue(iptc2::ContentLocationName, value);
}
TDateTime TIPTCData::GetReleaseDate() const { return Sections(kApplication).GetDateValue(iptc2::ReleaseDate); }
void TIPTCData::SetReleaseDate(TDateTime value) { Sections(kApplication).SetDateValue(iptc2::ReleaseDate, value); }
TDateTime TIPTCData::GetExpirationDate() const { return Sections(kApplication).GetDateValue(iptc2::ExpirationDate); }
void TIPTCData::SetExpirationDate(TDateTime value) { Sections(kApplication).SetDateValue(iptc2::ExpirationDate, value); }
std::string TIPTCData::GetSpecialInstructions() const { return Sections(kApplication).GetStringValue(iptc2::SpecialInstructions); }
void TIPTCData::SetSpecialInstructions(const std::string& value) {
  Sections(kApplication).SetStringValue(iptc2::SpecialInstructions, value);
}

TIPTCActionAdvised TIPTCData::GetActionAdvised() const {
  // Two digits in IIM 4.2; numbers beyond the named actions are passed on.
  int number;
  if (!TryStrToInt(Sections(kApplication).GetStringValue(iptc2::ActionAdvised), number) || number < 1 || number > 99)
    return iaTagMissing;
  return static_cast<TIPTCActionAdvised>(number);
}

void TIPTCData::SetActionAdvised(TIPTCActionAdvised value) {
  if (value == iaTagMissing) {
    Sections(kApplication).Remove(iptc2::ActionAdvised);
    return;
  }
  Sections(kApplication).SetStringValue(iptc2::ActionAdvised, Format("%.2d", static_cast<int>(value)));
}

TDateTime TIPTCData::GetDateCreated() const { return Sections(kApplication).GetDateValue(iptc2::DateCreated); }
void TIPTCData::SetDateCreated(TDateTime value) { Sections(kApplication).SetDateValue(iptc2::DateCreated, value); }
TDateTime TIPTCData::GetDigitalCreationDate() const { return Sections(kApplication).GetDateValue(iptc2::DigitalCreationDate); }
void TIPTCData::SetDigitalCreationDate(TDateTime value) { Sections(kApplication).SetDateValue(iptc2::DigitalCreationDate, value); }
std::string TIPTCData::GetOriginatingProgram() const { return Sections(kApplication).GetStringValue(iptc2::OriginatingProgram); }
void TIPTCData::SetOriginatingProgram(const std::string& value) {
  Sections(kApplication).SetStringValue(iptc2::OriginatingProgram, value);
}
std::string TIPTCData::GetProgramVersion() const { return Sections(kApplication).GetStringValue(iptc2::ProgramVersion); }
void TIPTCData::SetProgramVersion(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::ProgramVersion, value); }
std::string TIPTCData::GetObjectCycleCode() const { return Sections(kApplication).GetStringValue(iptc2::ObjectCycle); }
void TIPTCData::SetObjectCycleCode(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::ObjectCycle, value); }
std::vector<std::string> TIPTCData::GetBylines() const { return Sections(kApplication).GetRepeatableValue(iptc2::Byline); }
void TIPTCData::SetBylines(const std::vector<std::string>& value) {
  Sections(kApplication).SetRepeatableValue(iptc2::Byline, value);
}
std::vector<std::string> TIPTCData::GetBylineTitles() const { return Sections(kApplication).GetRepeatableValue(iptc2::BylineTitle); }
void TIPTCData::SetBylineTitles(const std::vector<std::string>& value) {
  Sections(kApplication).SetRepeatableValue(iptc2::BylineTitle, value);
}
std::string TIPTCData::GetCity() const { return Sections(kApplication).GetStringValue(iptc2::City); }
void TIPTCData::SetCity(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::City, value); }
std::string TIPTCData::GetSubLocation() const { return Sections(kApplication).GetStringValue(iptc2::SubLocation); }
void TIPTCData::SetSubLocation(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::SubLocation, value); }
std::string TIPTCData::GetProvinceOrState() const { return Sections(kApplication).GetStringValue(iptc2::ProvinceOrState); }
void TIPTCData::SetProvinceOrState(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::ProvinceOrState, value); }
std::string TIPTCData::GetCountryCode() const { return Sections(kApplication).GetStringValue(iptc2::CountryCode); }
void TIPTCData::SetCountryCode(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::CountryCode, value); }
std::string TIPTCData::GetCountryName() const { return Sections(kApplication).GetStringValue(iptc2::CountryName); }
void TIPTCData::SetCountryName(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::CountryName, value); }
std::string TIPTCData::GetOriginalTransmissionRef() const { return Sections(kApplication).GetStringValue(iptc2::OriginalTransmissionRef); }
void TIPTCData::SetOriginalTransmissionRef(const std::string& value) {
  Sections(kApplication).SetStringValue(iptc2::OriginalTransmissionRef, value);
}
std::string TIPTCData::GetHeadline() const { return Sections(kApplication).GetStringValue(iptc2::Headline); }
void TIPTCData::SetHeadline(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::Headline, value); }
std::string TIPTCData::GetCredit() const { return Sections(kApplication).GetStringValue(iptc2::Credit); }
void TIPTCData::SetCredit(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::Credit, value); }
std::string TIPTCData::GetSource() const { return Sections(kApplication).GetStringValue(iptc2::Source); }
void TIPTCData::SetSource(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::Source, value); }
std::string TIPTCData::GetCopyrightNotice() const { return Sections(kApplication).GetStringValue(iptc2::CopyrightNotice); }
void TIPTCData::SetCopyrightNotice(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::CopyrightNotice, value); }
std::vector<std::string> TIPTCData::GetContacts() const { return Sections(kApplication).GetRepeatableValue(iptc2::Contact); }
void TIPTCData::SetContacts(const std::vector<std::string>& value) {
  Sections(kApplication).SetRepeatableValue(iptc2::Contact, value);
}
std::string TIPTCData::GetCaptionOrAbstract() const { return Sections(kApplication).GetStringValue(iptc2::CaptionOrAbstract); }
void TIPTCData::SetCaptionOrAbstract(const std::string& value) {
  Sections(kApplication).SetStringValue(iptc2::CaptionOrAbstract, value);
}
std::vector<std::string> TIPTCData::GetWritersOrEditors() const {
  return Sections(kApplication).GetRepeatableValue(iptc2::WriterOrEditor);
}
void TIPTCData::SetWritersOrEditors(const std::vector<std::string>& value) {
  Sections(kApplication).SetRepeatableValue(iptc2::WriterOrEditor, value);
}
std::string TIPTCData::GetImageTypeCode() const { return Sections(kApplication).GetStringValue(iptc2::ImageType); }
void TIPTCData::SetImageTypeCode(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::ImageType, value); }
std::string TIPTCData::GetLanguageIdentifier() const { return Sections(kApplication).GetStringValue(iptc2::LanguageIdentifier); }
void TIPTCData::SetLanguageIdentifier(const std::string& value) {
  Sections(kApplication).SetStringValue(iptc2::LanguageIdentifier, value);
}
std::string TIPTCData::GetAudioTypeCode() const { return Sections(kApplication).GetStringValue(iptc2::AudioType); }
void TIPTCData::SetAudioTypeCode(const std::string& value) { Sections(kApplication).SetStringValue(iptc2::AudioType, value); }

void TIPTCData::GetKeywords(TStringList& dest) const { Sections(kApplication).GetRepeatableValue(iptc2::Keywords, dest); }
void TIPTCData::SetKeywords(const TStringList& value) { Sections(kApplication).SetRepeatableValue(iptc2::Keywords, value); }

// By-line (2:80) with by-line title (2:85), content location code (2:26) with
// content location name (2:27).
void TIPTCData::GetBylineValues(TStringList& dest) const { Sections(kApplication).GetRepeatablePairs(iptc2::Byline, iptc2::BylineTitle, dest); }
void TIPTCData::SetBylineValues(const TStringList& value) { Sections(kApplication).SetRepeatablePairs(iptc2::Byline, iptc2::BylineTitle, value); }
void TIPTCData::SetBylineValues(const TIPTCPairs& value) {
  Sections(kApplication).SetRepeatablePairs(iptc2::Byline, iptc2::BylineTitle, value);
}
void TIPTCData::GetContentLocationValues(TStringList& dest) const {
  Sections(kApplication).GetRepeatablePairs(iptc2::ContentLocationCode, iptc2::ContentLocationName, dest);
}
void TIPTCData::SetContentLocationValues(const TStringList& value) {
  Sections(kApplication).SetRepeatablePairs(iptc2::ContentLocationCode, iptc2::ContentLocationName, value);
}

}  // namespace zelk
