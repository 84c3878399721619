/*
 * Walks the marker segments of a JPEG, copies the requested ones into memory, and reads, joins and
 * writes the Photoshop resource blocks kept in APP13. TJPEGHeaderParser finds one segment per
 * MoveNext; TAdobeResourceWalker sits on top of it and groups adjacent Photoshop segments into a
 * TAdobeResourceRun, whose enumerator loads one TAdobeBlock per step. Parser and caller share the
 * same stream, so the parser keeps its resume point in FNextPos and seeks there before reading.
 * The segment writers end in WriteSegment, which applies the size limit before the first byte goes
 * out.
 */
#include "exif/jpeg/JPEGUtils.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>
#include <vector>

#include "exif/base/StreamHelper.h"

namespace zelk {

namespace {

// The two headers that open the data of a Photoshop APP13 segment.
constexpr std::string_view kPhotoshop3Header{"Photoshop 3.0\0", 14};
constexpr std::string_view kPhotoshop25Header{"Adobe_Photoshop2.5:", 19};

// T.81, B.1.1.3: TEM, RST0-RST7, SOI and EOI stand alone; every other marker
// is followed by a length field. FF 00 is the stuffed zero of entropy-coded
// data and has no length either.
constexpr bool HasLengthField(TJPEGMarker marker) {
  // The codes D0 to D9 are adjacent, so one range takes in RST0 to RST7, SOI and EOI; SOS (DA) is
  // the first code beyond it and does have a length.
  return !(marker == jmStuffedZero || marker == jmTEM || (marker >= jmRST0 && marker <= jmEOI));
}

// Markers that occur only inside entropy-coded data (T.81, B.1.1.5 and F.1.2.3).
constexpr bool IsScanDataMarker(TJPEGMarker marker) {
  return marker == jmStuffedZero || (marker >= jmRST0 && marker <= jmRST7);
}

// T.81, B.1.1.4: the length counts itself, so it is at least 2.
std::int64_t ReadSegmentDataSize(TStream& stream) {
  const std::uint16_t length = ReadWord(stream, boBigEndian);
  // Refusing 0 and 1 keeps the result from going negative, which would make the parser's relative
  // seek run backwards. A length field of 00 10 gives 14 data bytes.
  if (length < 2) throw EInvalidJPEGHeader();
  return length - 2;
}

// The one path by which segment and block data are read: the count comes
// from the input, so it is checked against what the stream still holds before
// anything is allocated, failing as the exact read would.
void ReadExactInto(TStream& stream, TMemoryStream& target, std::int64_t count) {
  // Cleared before the early return, so a count of 0 leaves an empty target and not its former
  // content.
  target.Clear();
  if (count <= 0) return;
  const std::int64_t size = stream.GetSize();
  const std::int64_t pos = stream.GetPosition();
  // Compared by subtraction because pos + count could overflow; the test pos > size before it
  // keeps the difference from being negative.
  if (pos < 0 || pos > size || count > size - pos) throw EReadError();
  target.SetSize(count);
  stream.ReadBuffer(target.Memory(), count);
  target.SetPosition(0);
}

// Index of the first FF that is directly followed by D9.
std::optional<std::size_t> FindEOI(std::span<const std::byte> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const void* hit = std::memchr(bytes.data() + i, 0xFF, bytes.size() - i);
    if (hit == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const std::byte*>(hit) - bytes.data());
    // The size test guards the read of the following byte, so an FF at the very end is no match.
    // Stepping on by one byte only matters for FF FF D9: the first FF fails, the second is found
    // at index 1.
    if (bytes.size() - i > 1 && bytes[i + 1] == std::byte{jmEOI}) return i;
    ++i;
  }
  return std::nullopt;
}

bool StartsWith(std::span<const std::byte> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// The length of the Photoshop header the data open with, or 0.
std::int64_t AdobeHeaderSize(std::span<const std::byte> data) {
  if (StartsWith(data, kPhotoshop3Header)) return static_cast<std::int64_t>(kPhotoshop3Header.size());
  if (StartsWith(data, kPhotoshop25Header)) return static_cast<std::int64_t>(kPhotoshop25Header.size());
  return 0;
}

// Signature, ID, empty name with its pad byte, data size: a block without data.
constexpr std::int64_t kSmallestBlockSize = 12;

void WriteSegment(TStream& stream, TJPEGMarker marker, const void* data, std::int64_t dataSize) {
  // Must precede the cast below: 65533 + 2 = 65535 still fits 16 bits, while a larger size would
  // wrap to a small length.
  if (dataSize > MaxJPEGSegmentDataSize) throw EJPEGSegmentTooLarge(dataSize);
  const auto length = static_cast<std::uint16_t>(dataSize + 2);
  // The length goes out high byte first: 300 data bytes give 302, written as 01 2E.
  const std::uint8_t header[4] = {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length & 0xFF)};
  stream.WriteBuffer(header, sizeof header);
  // With null data only the four header bytes are written, although the length field still counts
  // dataSize.
  if (data != nullptr) stream.WriteBuffer(data, dataSize);
}

}  // namespace

// --------------------------------------------------------------- TAdobeBlock

TAdobeBlock::TAdobeBlock(TStream& stream) { LoadFromStream(stream); }

TAdobeBlock::TAdobeBlock(std::string_view signature, std::uint16_t blockID, std::string name,
                         const IStreamPersist* source)
    : FBlockID(blockID), FName(std::move(name)) {
  SetSignature(signature);
  // Unlike LoadFromStream, this does not rewind FData afterwards.
  if (source != nullptr) source->SaveToStream(FData);
}

void TAdobeBlock::LoadFromStream(TStream& stream) {
  stream.ReadBuffer(FSignature.data(), FSignature.size());
  FBlockID = ReadWord(stream, boBigEndian);
  const std::uint8_t nameLength = ReadByte(stream);
  // The name is sized first because the read goes straight into its buffer; a length byte allows
  // at most 255 characters.
  FName.resize(nameLength);
  stream.ReadBuffer(FName.data(), nameLength);
  // An empty name takes its length byte plus one pad byte; a name of 3 takes 1 + 3 = 4 bytes and
  // no pad.
  if (nameLength % 2 == 0) ReadByte(stream);  // length byte + name + pad is even
  const std::int32_t dataSize = std::max<std::int32_t>(ReadLongInt(stream, boBigEndian), 0);
  ReadExactInto(stream, FData, dataSize);
  // The pad byte is not counted in dataSize, but it has to be consumed here, as the enumerator
  // takes the position after loading as the start of the next block.
  if (dataSize % 2 != 0) ReadByte(stream);
}

void TAdobeBlock::SaveToStream(TStream& stream) const {
  stream.WriteBuffer(FSignature.data(), FSignature.size());
  WriteWord(stream, FBlockID, boBigEndian);
  // The length has to fit one byte, so a longer name is cut to 255. As 1 + 255 is even, a cut name
  // gets no pad byte.
  const auto nameLength = static_cast<std::uint8_t>(std::min<std::size_t>(FName.size(), 255));
  WriteByte(stream, nameLength);
  stream.WriteBuffer(FName.data(), nameLength);
  if (nameLength % 2 == 0) WriteByte(stream, 0);
  const auto dataSize = static_cast<std::int64_t>(FData.Bytes().size());
  WriteLongWord(stream, static_cast<std::uint32_t>(dataSize), boBigEndian);
  stream.WriteBuffer(FData.Memory(), dataSize);
  if (dataSize % 2 != 0) WriteByte(stream, 0);
}

void TAdobeBlock::SetSignature(std::string_view value) {
  const std::size_t n = std::min(value.size(), FSignature.size());
  // The order matters: spaces first, then the text, then the zero byte, which the fill would
  // otherwise overwrite. An empty value gives 00 20 20 20.
  FSignature.fill(' ');
  std::copy_n(value.data(), n, FSignature.data());
  if (n < FSignature.size()) FSignature[n] = '\0';
}

bool TAdobeBlock::HasIPTCData() const {
  return FBlockID == 0x0404 && FData.Bytes().size() > 4 && FData.Memory()[0] == std::byte{0x1C};
}

// ------------------------------------------------------ TAdobeApp13Enumerator

TAdobeApp13Enumerator::TAdobeApp13Enumerator(TMemoryStream& stream, std::int64_t startPos,
                                             std::shared_ptr<const void> keepAlive)
    : FNextPos(startPos), FStream(stream), FKeepAlive(std::move(keepAlive)) {}

bool TAdobeApp13Enumerator::MoveNext() {
  FCurrent.reset();
  // The difference is signed, so a start position far beyond the data gives a negative number and
  // ends the walk at once.
  if (FStream.GetSize() - FNextPos < kSmallestBlockSize) return false;
  FCurrentPos = FNextPos;
  // Set anew on each step, because the stream belongs to the segment or run and others may have
  // moved it since the last block.
  FStream.SetPosition(FNextPos);
  FCurrent = std::make_shared<TAdobeBlock>(FStream);
  // Reached only when the block loaded completely; after an exception FNextPos still names the
  // same block, and another call would try it again. A block at 14 with an empty name and 5 data
  // bytes takes 12 + 5 + 1 bytes, so the next starts at 32.
  FNextPos = FStream.GetPosition();
  return true;
}

// ---------------------------------------------------------- TUserJPEGSegment

TUserJPEGSegment::TUserJPEGSegment(TJPEGMarker marker, const IStreamPersist* source) : FMarker(marker) {
  if (source != nullptr) {
    source->SaveToStream(FData);
    FData.SetPosition(0);
  }
}

bool TUserJPEGSegment::IsAdobeApp13() {
  FAdobeHeaderSize = 0;
  // 20 is the longer header, 19 bytes, plus one, so at least one byte follows whichever header
  // matches. The result is worked out on every call, since the data can be changed through
  // GetData.
  if (FMarker != jmAPP13 || FData.GetSize() < 20) return false;
  FAdobeHeaderSize = static_cast<std::int32_t>(AdobeHeaderSize(FData.Bytes()));
  return FAdobeHeaderSize != 0;
}

std::unique_ptr<TAdobeApp13Enumerator> TUserJPEGSegment::GetEnumerator() {
  // A start beyond any data makes the enumerator of another segment empty.
  const std::int64_t start = IsAdobeApp13() ? FAdobeHeaderSize : 0x7FFFFFFF;
  // Locking the weak pointer yields null for a segment that no shared_ptr owns, where
  // shared_from_this would throw. Such a segment must outlive the enumerator by the caller's care.
  return std::make_unique<TAdobeApp13Enumerator>(FData, start, weak_from_this().lock());
}

// --------------------------------------------------------- TFoundJPEGSegment

TFoundJPEGSegment::TFoundJPEGSegment(TJPEGMarker marker, std::int64_t dataSize, TStream& stream)
    : TUserJPEGSegment(marker) {
  assert(dataSize >= 0 && dataSize <= 0xFFFF);
  const bool hasLength = HasLengthField(marker);
  // Taken before the data is read, while the stream still stands right behind the header. For a
  // segment at 20 with 100 data bytes the stream is at 24, giving offset 20 and total size 104.
  FOffset = stream.GetPosition() - (hasLength ? 4 : 2);
  FTotalSize = static_cast<std::uint32_t>(hasLength ? dataSize + 4 : 2);
  if (hasLength) ReadExactInto(stream, FData, dataSize);
}

// --------------------------------------------------------- TJPEGHeaderParser

TJPEGHeaderParser::TJPEGHeaderParser(TStream& stream, const TJPEGMarkers& markersToFind)
    : FMarkersToFind(markersToFind), FStream(&stream) {
  FStartPos = stream.GetPosition();
  if (ReadWord(stream, boBigEndian) != 0xFF00 + jmSOI) throw EInvalidJPEGHeader();
  FNextPos = FStartPos + 2;
}

TJPEGHeaderParser::TJPEGHeaderParser(std::unique_ptr<TStream> stream, const TJPEGMarkers& markersToFind)
    : TJPEGHeaderParser(*stream, markersToFind) {
  // The delegated constructor has already stored the raw pointer in FStream; moving the unique_ptr
  // leaves the stream object where it is, so that pointer stays valid.
  FOwnedStream = std::move(stream);
}

bool TJPEGHeaderParser::MoveNext() {
  FCurrent.reset();
  // Two ways to be finished: Finish has cleared FStream, or EOI was delivered, which leaves
  // FStream set.
  if (FStream == nullptr || FLastMarker == jmEOI) return false;
  TStream& stream = *FStream;
  stream.SetPosition(FNextPos);
  while (ReadByte(stream) == 0xFF) {
    TJPEGMarker marker;
    do marker = ReadByte(stream);
    while (marker == 0xFF);  // T.81, B.1.1.2: any number of fill bytes
    // A stuffed zero or restart marker right at the start of the scan data
    // does not end the scan: the EOI search below must still run.
    if (!(FLastMarker == jmSOS && IsScanDataMarker(marker))) FLastMarker = marker;
    const std::int64_t dataSize = HasLengthField(marker) ? ReadSegmentDataSize(stream) : 0;
    if (FMarkersToFind.Contains(marker)) {
      FCurrent = std::make_shared<TFoundJPEGSegment>(marker, dataSize, stream);
      // The constructor has read the data, so the stream now stands at the next marker. Saving
      // that position lets the caller use the stream freely between steps.
      FNextPos = stream.GetPosition();
      return true;
    }
    // An EOI that is not wanted ends the walk through Finish, so bytes behind the image are not
    // taken for markers.
    if (marker == jmEOI) break;
    // A skipped segment stays within this call: only its length was read, and the loop goes on
    // with the marker behind it.
    stream.Seek(dataSize, TSeekOrigin::soCurrent);
  }
  // The loop ends at EOI or at a byte that is no marker; after SOS that byte
  // was the first of the entropy-coded data, which has no lengths to follow.
  if (FLastMarker == jmSOS && FMarkersToFind.Contains(jmEOI) && FindEOIInScan()) return true;
  Finish();
  return false;
}

bool TJPEGHeaderParser::FindEOIInScan() {
  TStream& stream = *FStream;
  // The loop in MoveNext has already consumed one byte of scan data. As that byte was not FF, it
  // cannot begin FF D9, and the search loses nothing by starting behind it.
  const std::int64_t scanPos = stream.GetPosition();
  FNextPos = scanPos;
  std::optional<std::size_t> found;
  if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&stream)) {
    found = FindEOI(memory->Remaining());
  } else {
    std::vector<std::byte> rest(static_cast<std::size_t>(std::max<std::int64_t>(stream.GetSize() - scanPos, 0)));
    // Read may deliver fewer bytes than asked for; cutting the buffer to the count keeps the
    // search off the zeros left at its end.
    rest.resize(static_cast<std::size_t>(stream.Read(rest.data(), static_cast<std::int64_t>(rest.size()))));
    found = FindEOI(rest);
  }
  if (!found) {
    stream.Seek(0, TSeekOrigin::soEnd);
    return false;
  }
  // Puts the stream just after D9, where TFoundJPEGSegment expects it for a marker without length
  // and where GetJPEGDataSize measures. With scanPos 100 and a hit at 50 the position is 152 and
  // the segment's offset 150.
  stream.SetPosition(scanPos + static_cast<std::int64_t>(*found) + 2);
  FCurrent = std::make_shared<TFoundJPEGSegment>(jmEOI, 0, stream);
  FLastMarker = jmEOI;
  return true;
}

void TJPEGHeaderParser::Finish() {
  // FStream may point to the owned stream freed on the next line, so it has to be cleared as well.
  // A borrowed stream is merely let go.
  FStream = nullptr;
  FOwnedStream.reset();
}

std::shared_ptr<IJPEGHeaderParser> ParseJPEGHeader(TStream& stream, const TJPEGMarkers& markersToFind) {
  return std::make_shared<TJPEGHeaderParser>(stream, markersToFind);
}

std::shared_ptr<IJPEGHeaderParser> ParseJPEGHeader(std::unique_ptr<TStream> stream, const TJPEGMarkers& markersToFind) {
  assert(stream != nullptr);
  return std::make_shared<TJPEGHeaderParser>(std::move(stream), markersToFind);
}

std::int64_t GetJPEGDataSize(TStream& stream) {
  const std::int64_t start = stream.GetPosition();
  try {
    // The result when no EOI turns up: everything up to the end of the stream.
    std::int64_t size = stream.GetSize() - start;
    // EOI is the only marker wanted, so a true MoveNext leaves the stream right behind it. A JPEG
    // starting at 1000 whose EOI ends at 6000 has size 5000.
    TJPEGHeaderParser parser(stream, {jmEOI});
    while (parser.MoveNext()) size = stream.GetPosition() - start;
    stream.SetPosition(start);
    return size;
  } catch (...) {
    stream.SetPosition(start);
    throw;
  }
}

// ------------------------------------------------ Photoshop resources of a JPEG

TAdobeResourceRun::TAdobeResourceRun(std::shared_ptr<IFoundJPEGSegment> first)
    : FHeaderSize(AdobeHeaderSize(first->GetData().Bytes())) {
  assert(FHeaderSize > 0);
  FSegments.push_back(std::move(first));
}

bool TAdobeResourceRun::Continues(IFoundJPEGSegment& segment) const {
  // A part of split data may be shorter than the 20 bytes a run's first
  // segment needs: its header is enough.
  return segment.GetMarker() == jmAPP13 && segment.GetOffset() == GetEndOffset() &&
         AdobeHeaderSize(segment.GetData().Bytes()) > 0;
}

// Call only after Continues has accepted the segment, and before handing out an enumerator: one
// taken earlier keeps referring to the first segment's data and would not see the joined copy.
void TAdobeResourceRun::Append(std::shared_ptr<IFoundJPEGSegment> segment) {
  assert(Continues(*segment));
  // The copy is made only when a second segment arrives; a run of one serves its segment's own
  // data. From here on GetDataStart is 0, because the first header is left out of the copy.
  if (!FJoined) {
    FJoined = std::make_unique<TMemoryStream>();
    const auto first = FSegments.front()->GetData().Bytes().subspan(static_cast<std::size_t>(FHeaderSize));
    FJoined->WriteBuffer(first.data(), static_cast<std::int64_t>(first.size()));
  }
  const std::span<const std::byte> data = segment->GetData().Bytes();
  // Each part's own header is measured, as it may be 14 or 19 bytes whatever the first one was.
  // Parts of 65533 and 1014 bytes with 14-byte headers join to 65519 + 1000 = 66519 bytes.
  const auto part = data.subspan(static_cast<std::size_t>(AdobeHeaderSize(data)));
  FJoined->WriteBuffer(part.data(), static_cast<std::int64_t>(part.size()));
  FSegments.push_back(std::move(segment));
}

std::int64_t TAdobeResourceRun::GetEndOffset() const {
  const IFoundJPEGSegment& last = *FSegments.back();
  // The total size counts the FF, marker and length bytes, so offset 20 and total size 104 give
  // 124, the only offset at which Continues accepts a next segment.
  return last.GetOffset() + last.GetTotalSize();
}

TMemoryStream& TAdobeResourceRun::GetData() { return FJoined ? *FJoined : FSegments.front()->GetData(); }

std::unique_ptr<TAdobeApp13Enumerator> TAdobeResourceRun::GetEnumerator() {
  return std::make_unique<TAdobeApp13Enumerator>(GetData(), GetDataStart(), weak_from_this().lock());
}

TAdobeResourceWalker::TAdobeResourceWalker(TStream& stream) : FParser(ParseJPEGHeader(stream, {jmAPP13})) {}

bool TAdobeResourceWalker::MoveNext() {
  FCurrent.reset();
  // The exchange empties FDeferred before throwing, so the failure is reported once and not on
  // every later call.
  if (FDeferred) std::rethrow_exception(std::exchange(FDeferred, nullptr));
  // Moving from FNext leaves it empty, so a segment held back by the last step starts exactly one
  // run.
  std::shared_ptr<IFoundJPEGSegment> first = std::move(FNext);
  while (!first) {
    // This may follow a false already met while looking ahead; the parser then answers false
    // again, since Finish cleared its stream.
    if (!FParser->MoveNext()) return false;
    if (FParser->GetCurrent()->IsAdobeApp13()) first = FParser->GetCurrent();
  }
  auto run = std::make_shared<TAdobeResourceRun>(std::move(first));
  try {
    // The end of a run shows only in the segment after it, so the parser is always read one step
    // ahead.
    while (FParser->MoveNext()) {
      std::shared_ptr<IFoundJPEGSegment> segment = FParser->GetCurrent();
      if (run->Continues(*segment)) {
        run->Append(std::move(segment));
        continue;
      }
      // The parser cannot step back, so a Photoshop segment that does not continue this run is
      // kept for the next call. An APP13 segment of another kind is dropped, but it ends the run
      // too.
      if (segment->IsAdobeApp13()) FNext = std::move(segment);
      break;
    }
  } catch (...) {
    // Damage after the run does not keep the run from its reader.
    FDeferred = std::current_exception();
  }
  FCurrent = std::move(run);
  return true;
}

std::shared_ptr<TAdobeResourceWalker> FindAdobeResources(TStream& stream) {
  return std::make_shared<TAdobeResourceWalker>(stream);
}

void WriteAdobeApp13Segments(TStream& stream, std::span<const std::byte> resourceData) {
  // 65533 - 14 = 65519 bytes of resource data fit beside the header.
  constexpr auto kPartSize = static_cast<std::size_t>(MaxJPEGSegmentDataSize) - kPhotoshop3Header.size();
  std::vector<std::byte> data;
  data.reserve(std::min(resourceData.size(), kPartSize) + kPhotoshop3Header.size());
  std::size_t from = 0;
  do {
    // 70000 bytes are written as parts of 65519 and 4481. The test stands at the end of the loop,
    // so empty data still passes through once with size 0.
    const std::size_t size = std::min(resourceData.size() - from, kPartSize);
    const auto* header = reinterpret_cast<const std::byte*>(kPhotoshop3Header.data());
    data.assign(header, header + kPhotoshop3Header.size());
    data.insert(data.end(), resourceData.begin() + static_cast<std::ptrdiff_t>(from),
                resourceData.begin() + static_cast<std::ptrdiff_t>(from + size));
    WriteSegment(stream, jmAPP13, data.data(), static_cast<std::int64_t>(data.size()));
    from += size;
  } while (from < resourceData.size());
}

// ------------------------------------------------------------ building APP13

std::shared_ptr<IAdobeBlock> CreateAdobeBlock(std::uint16_t blockID, std::string name, const IStreamPersist* source) {
  return std::make_shared<TAdobeBlock>("8BIM", blockID, std::move(name), source);
}

std::shared_ptr<IJPEGSegment> CreateAdobeApp13Segment(std::span<const std::shared_ptr<IAdobeBlock>> blocks) {
  // No size limit applies while building; an oversized segment is refused when WriteJPEGSegment
  // gets it. Without blocks the data is just the 14-byte header, which is below the 20 bytes
  // IsAdobeApp13 asks for.
  auto segment = std::make_shared<TUserJPEGSegment>(jmAPP13);
  TMemoryStream& data = segment->GetData();
  data.WriteBuffer(kPhotoshop3Header.data(), static_cast<std::int64_t>(kPhotoshop3Header.size()));
  for (const auto& block : blocks) {
    assert(block != nullptr);
    block->SaveToStream(data);
  }
  return segment;
}

// ------------------------------------------------------------------- writing

EJPEGSegmentTooLarge::EJPEGSegmentTooLarge(std::int64_t dataSize)
    : Exception(Format("JPEG segment data of %lld bytes exceeds the limit of %lld bytes",
                       static_cast<long long>(dataSize), static_cast<long long>(MaxJPEGSegmentDataSize))),
      FDataSize(dataSize) {}

void WriteJPEGSegment(TStream& stream, TJPEGMarker marker, const void* buffer, std::uint16_t dataSize) {
  // The parameter type admits 65534 and 65535, which WriteSegment refuses with
  // EJPEGSegmentTooLarge.
  WriteSegment(stream, marker, buffer, dataSize);
}

void WriteJPEGSegment(TStream& stream, TJPEGMarker marker, TStream& source, std::uint16_t dataSize) {
  std::int64_t count = dataSize;
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  // Checked before the source is touched, so that a refusal writes nothing.
  if (count > MaxJPEGSegmentDataSize) throw EJPEGSegmentTooLarge(count);
  if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&source)) {
    const std::span<const std::byte> rest = memory->Remaining();
    // Checked here because WriteSegment takes a bare pointer and would read past the end of the
    // span.
    if (count > static_cast<std::int64_t>(rest.size())) throw EReadError();
    WriteSegment(stream, marker, rest.data(), count);
    // Writing from the span does not move the source, so it is advanced by hand to match what
    // ReadBuffer does in the other branch.
    memory->Seek(count, TSeekOrigin::soCurrent);
    return;
  }
  std::vector<std::byte> copy(static_cast<std::size_t>(count));
  // The source is read in full before the header is written, so a source that runs short raises
  // with nothing yet written to the target.
  source.ReadBuffer(copy.data(), count);
  WriteSegment(stream, marker, copy.data(), count);
}

void WriteJPEGSegment(TStream& stream, IJPEGSegment& segment) {
  // Takes the whole data wherever the segment's data stream is positioned, so no rewind is needed
  // after building or enumerating.
  const std::span<const std::byte> data = segment.GetData().Bytes();
  WriteSegment(stream, segment.GetMarker(), data.data(), static_cast<std::int64_t>(data.size()));
}

}  // namespace zelk
