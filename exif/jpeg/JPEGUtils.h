#pragma once
// JPEG marker segments and the Photoshop image resource blocks of APP13.
//
// The engine never decodes image data: it walks the marker segments of a JPEG
// (ITU-T T.81, B.1.1.2-B.1.1.4), reads the ones it is asked for into memory,
// knows where each lies so that a writer can copy everything around it, and
// reads and builds the resource blocks that carry IPTC data in APP13.

#include <array>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exif/base/Errors.h"
#include "exif/base/Streams.h"

namespace zelk {

// ------------------------------------------------------------------ markers

// The byte that follows an FF byte.
using TJPEGMarker = std::uint8_t;

inline constexpr TJPEGMarker jmStuffedZero = 0x00;  // FF 00 inside entropy-coded data
inline constexpr TJPEGMarker jmTEM = 0x01;
inline constexpr TJPEGMarker jmSOF0 = 0xC0;
inline constexpr TJPEGMarker jmSOF2 = 0xC2;
inline constexpr TJPEGMarker jmDHT = 0xC4;
inline constexpr TJPEGMarker jmRST0 = 0xD0;  // RST0 to RST7: D0 to D7
inline constexpr TJPEGMarker jmRST7 = 0xD7;
inline constexpr TJPEGMarker jmSOI = 0xD8;
inline constexpr TJPEGMarker jmEOI = 0xD9;
inline constexpr TJPEGMarker jmSOS = 0xDA;
inline constexpr TJPEGMarker jmDQT = 0xDB;
inline constexpr TJPEGMarker jmDRI = 0xDD;
inline constexpr TJPEGMarker jmAPP0 = 0xE0;  // JFIF
inline constexpr TJPEGMarker jmAPP1 = 0xE1;  // Exif, XMP
inline constexpr TJPEGMarker jmAPP2 = 0xE2;
inline constexpr TJPEGMarker jmAPP13 = 0xED;  // Photoshop resource blocks (IPTC)
inline constexpr TJPEGMarker jmAPP14 = 0xEE;
inline constexpr TJPEGMarker jmCOM = 0xFE;

// ------------------------------------------------------------ APP1 kinds

// The identifier that starts an APP1 segment holding XMP (XMP in JPEG files):
// the XMP Basic namespace URI and one zero byte, 29 bytes.
inline constexpr std::string_view XMPSignature{"http://ns.adobe.com/xap/1.0/\0", 29};

// Extended XMP (Adobe's rules for XMP in JPEG files, 1.1.3.1): a packet too large for
// one APP1 segment keeps its main part there, naming the rest by the
// property xmpNote:HasExtendedXMP, and continues in APP1 segments that
// begin with this identifier (35 bytes), followed by the GUID of the
// extension (32 hexadecimal digits: the MD5 digest of the whole extension),
// its full length and the part's offset in it (both 32-bit big-endian),
// then the part.
inline constexpr std::string_view XMPExtensionSignature{"http://ns.adobe.com/xmp/extension/\0", 35};

// A set of markers (all 256 values). Converts from a braced list, so
// ParseJPEGHeader(stream, {jmAPP13}) reads naturally.
class TJPEGMarkers {
public:
  constexpr TJPEGMarkers() = default;
  constexpr TJPEGMarkers(std::initializer_list<TJPEGMarker> markers) {
    for (const TJPEGMarker m : markers) Include(m);
  }
  static constexpr TJPEGMarkers All() {
    TJPEGMarkers set;
    set.FBits.fill(~std::uint64_t{0});
    return set;
  }
  // This set minus the given markers: TJPEGMarkers::All().Without({jmAPP0, jmAPP1}).
  constexpr TJPEGMarkers Without(std::initializer_list<TJPEGMarker> markers) const {
    TJPEGMarkers set = *this;
    for (const TJPEGMarker m : markers) set.Exclude(m);
    return set;
  }
  constexpr bool Contains(TJPEGMarker m) const { return (FBits[m >> 6] >> (m & 63)) & 1; }
  constexpr void Include(TJPEGMarker m) { FBits[m >> 6] |= std::uint64_t{1} << (m & 63); }
  constexpr void Exclude(TJPEGMarker m) { FBits[m >> 6] &= ~(std::uint64_t{1} << (m & 63)); }
  friend constexpr bool operator==(const TJPEGMarkers&, const TJPEGMarkers&) = default;

private:
  std::array<std::uint64_t, 4> FBits{};
};

// ----------------------------------------------------------- resource blocks

// One Photoshop image resource block: signature, 16-bit ID, Pascal-string name
// and data, each padded to an even length.
class IAdobeBlock : public IStreamPersist {
public:
  // Four bytes, possibly holding a zero byte (see SetSignature).
  virtual std::string GetSignature() const = 0;
  // Stores the first four characters; a shorter text is followed by one zero
  // byte and then spaces ("8B" becomes 38 42 00 20).
  virtual void SetSignature(std::string_view value) = 0;
  virtual std::uint16_t GetBlockID() const = 0;
  // Kept whole in memory; SaveToStream writes at most 255 bytes of it.
  virtual const std::string& GetName() const = 0;
  virtual void SetName(std::string value) = 0;
  // The block's data, owned by the block.
  virtual TMemoryStream& GetData() = 0;
  // True for an IPTC-NAA block: ID 0404 hex, more than 4 data bytes, and the
  // first one the IIM tag marker 1C hex.
  virtual bool HasIPTCData() const = 0;
};

class TAdobeBlock : public IAdobeBlock {
public:
  TAdobeBlock() = default;
  // Reads one block from the stream's position (see LoadFromStream).
  explicit TAdobeBlock(TStream& stream);
  // source, when given, saves its content as the block's data.
  TAdobeBlock(std::string_view signature, std::uint16_t blockID, std::string name,
              const IStreamPersist* source);

  // Reads one block; every field is an exact read, so a block reaching beyond
  // the stream's end fails with EReadError, before its data is allocated. A
  // negative data size reads as 0. The data stream is left at position 0.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

  std::string GetSignature() const override { return {FSignature.data(), FSignature.size()}; }
  void SetSignature(std::string_view value) override;
  std::uint16_t GetBlockID() const override { return FBlockID; }
  const std::string& GetName() const override { return FName; }
  void SetName(std::string value) override { FName = std::move(value); }
  TMemoryStream& GetData() override { return FData; }
  bool HasIPTCData() const override;

private:
  std::array<char, 4> FSignature{};
  std::uint16_t FBlockID = 0;
  std::string FName;
  TMemoryStream FData;
};

// Walks the resource blocks of an APP13 segment's data. Valid while the
// segment lives; it keeps a segment held by a std::shared_ptr alive itself.
class TAdobeApp13Enumerator {
public:
  TAdobeApp13Enumerator(TMemoryStream& stream, std::int64_t startPos, std::shared_ptr<const void> keepAlive = {});

  std::shared_ptr<IAdobeBlock> GetCurrent() const { return FCurrent; }
  // Reads the next block while at least 12 bytes remain (the smallest block:
  // empty name, no data). Fewer bytes after the last block are padding, which
  // the walk leaves alone. Raises EReadError for a block reaching beyond the
  // segment's data; the walk cannot go past it.
  bool MoveNext();
  // Where the current block starts in the data stream, and where the next
  // one would: after the walk, the start of the padding after the last block.
  std::int64_t GetCurrentPos() const { return FCurrentPos; }
  std::int64_t GetNextPos() const { return FNextPos; }

private:
  std::shared_ptr<IAdobeBlock> FCurrent;
  std::int64_t FCurrentPos = 0;
  std::int64_t FNextPos;
  TMemoryStream& FStream;
  std::shared_ptr<const void> FKeepAlive;
};

// The length of the Photoshop header ("Photoshop 3.0\0", 14 bytes, or
// "Adobe_Photoshop2.5:", 19 bytes) that APP13 data open with, or 0.
std::int64_t AdobeHeaderSize(std::span<const std::byte> data);

// ------------------------------------------------------------------ segments

class IJPEGSegment {
public:
  virtual ~IJPEGSegment() = default;
  // The data without FF, marker and length field; owned by the segment.
  virtual TMemoryStream& GetData() = 0;
  // The segment's resource blocks; yields nothing unless IsAdobeApp13 holds.
  virtual std::unique_ptr<TAdobeApp13Enumerator> GetEnumerator() = 0;
  virtual TJPEGMarker GetMarker() const = 0;
  // APP13 with at least 20 data bytes that start with "Photoshop 3.0\0" (14
  // bytes) or "Adobe_Photoshop2.5:" (19 bytes).
  virtual bool IsAdobeApp13() = 0;
};

// A segment found in a stream by the parser.
class IFoundJPEGSegment : public virtual IJPEGSegment {
public:
  // Stream offset of the FF byte directly before the marker.
  virtual std::int64_t GetOffset() const = 0;
  // GetOffset() + 4.
  virtual std::int64_t GetOffsetOfData() const = 0;
  // Bytes from that FF byte to the end of the data: data size + 4, or 2 for
  // a marker without length field. Up to 65537, hence wider than 16 bits.
  virtual std::uint32_t GetTotalSize() const = 0;
};

// A segment built in memory.
class TUserJPEGSegment : public virtual IJPEGSegment, public std::enable_shared_from_this<TUserJPEGSegment> {
public:
  // source, when given, saves its content as the data; the data stream is
  // then positioned at 0.
  explicit TUserJPEGSegment(TJPEGMarker marker, const IStreamPersist* source = nullptr);

  TMemoryStream& GetData() override { return FData; }
  std::unique_ptr<TAdobeApp13Enumerator> GetEnumerator() override;
  TJPEGMarker GetMarker() const override { return FMarker; }
  bool IsAdobeApp13() override;

protected:
  std::int32_t FAdobeHeaderSize = 0;  // 0, 14 or 19, set by IsAdobeApp13
  TMemoryStream FData;
  TJPEGMarker FMarker;
};

class TFoundJPEGSegment : public TUserJPEGSegment, public IFoundJPEGSegment {
public:
  // stream stands just after the length field (just after the marker for a
  // marker without one); reads dataSize (0 to 65535) bytes after checking
  // that the stream holds them (EReadError otherwise, before anything is
  // allocated).
  TFoundJPEGSegment(TJPEGMarker marker, std::int64_t dataSize, TStream& stream);

  std::int64_t GetOffset() const override { return FOffset; }
  std::int64_t GetOffsetOfData() const override { return FOffset + 4; }
  std::uint32_t GetTotalSize() const override { return FTotalSize; }

private:
  std::int64_t FOffset;
  std::uint32_t FTotalSize;
};

// ------------------------------------------------------------------- parser

class IJPEGHeaderParser {
public:
  virtual ~IJPEGHeaderParser() = default;
  // The segment found by the last true MoveNext; empty before the first and
  // after a false one. The caller may keep it as long as it likes.
  virtual std::shared_ptr<IFoundJPEGSegment> GetCurrent() const = 0;
  // Advances to the next segment whose marker is in the set. Raises EReadError
  // when the stream ends inside a marker, a length or the data of a wanted
  // segment, EInvalidJPEGHeader for a length field below 2. False at the end:
  // after EOI, at a byte that is no marker, or at the end of the stream.
  virtual bool MoveNext() = 0;
};

class TJPEGHeaderParser : public IJPEGHeaderParser {
public:
  // Reads the SOI marker at the stream's position (EInvalidJPEGHeader when it
  // is not FF D8, EReadError when fewer than 2 bytes remain).
  TJPEGHeaderParser(TStream& stream, const TJPEGMarkers& markersToFind);
  TJPEGHeaderParser(std::unique_ptr<TStream> stream, const TJPEGMarkers& markersToFind);

  std::shared_ptr<IFoundJPEGSegment> GetCurrent() const override { return FCurrent; }
  bool MoveNext() override;

private:
  bool FindEOIInScan();
  void Finish();

  std::shared_ptr<IFoundJPEGSegment> FCurrent;
  TJPEGMarker FLastMarker = 0;
  TJPEGMarkers FMarkersToFind;
  std::int64_t FNextPos = 0;
  std::int64_t FStartPos = 0;
  TStream* FStream;
  std::unique_ptr<TStream> FOwnedStream;
};

// Walks the segments of the JPEG at the stream's position (it may sit inside
// a larger stream), yielding those whose marker is in markersToFind:
//   for (const auto& segment : ParseJPEGHeader(stream, {jmAPP13})) ...
// Segments not in the set are skipped by seeking, never read. After SOS, when
// EOI is wanted, the entropy-coded data is searched for FF D9 (in place for a
// memory stream). The first form borrows the stream, which must outlive the
// parser; the second owns it and frees it when the walk ends without EOI or
// when the parser goes.
std::shared_ptr<IJPEGHeaderParser> ParseJPEGHeader(TStream& stream, const TJPEGMarkers& markersToFind);
std::shared_ptr<IJPEGHeaderParser> ParseJPEGHeader(std::unique_ptr<TStream> stream, const TJPEGMarkers& markersToFind);

// Bytes from the stream's position to just after the JPEG's EOI marker, or to
// the end of the stream without one. The position is restored on every way out.
std::int64_t GetJPEGDataSize(TStream& stream);

// -------------------------------------------- Photoshop resources of a JPEG

// The image resources of a run of consecutive Photoshop APP13 segments, read
// as one sequence of blocks. Resource data that does not fit one segment is
// split over several that follow each other directly, each opening with the
// Photoshop header and going on where the one before stopped, in the middle of
// a block if need be (as Photoshop itself writes it).
class TAdobeResourceRun : public std::enable_shared_from_this<TAdobeResourceRun> {
public:
  explicit TAdobeResourceRun(std::shared_ptr<IFoundJPEGSegment> first);

  // Whether segment carries on the run: an APP13 segment opening with a
  // Photoshop header that starts right where the run's last segment ends.
  bool Continues(IFoundJPEGSegment& segment) const;
  void Append(std::shared_ptr<IFoundJPEGSegment> segment);

  // Stream offset of the first segment's FF byte, and of the byte after the
  // last segment.
  std::int64_t GetOffset() const { return FSegments.front()->GetOffset(); }
  std::int64_t GetEndOffset() const;
  // The resource data, the segments' headers left out, starting at
  // GetDataStart: the one segment's own data, or a joined copy.
  TMemoryStream& GetData();
  std::int64_t GetDataStart() const { return FJoined ? 0 : FHeaderSize; }
  // The run's resource blocks in order. Valid while the run lives.
  std::unique_ptr<TAdobeApp13Enumerator> GetEnumerator();

private:
  std::vector<std::shared_ptr<IFoundJPEGSegment>> FSegments;
  std::int64_t FHeaderSize;
  std::unique_ptr<TMemoryStream> FJoined;
};

// Walks the Photoshop APP13 segments of the JPEG at the stream's position and
// yields them run by run (APP13 segments of other programs are passed over):
//   for (const auto& run : FindAdobeResources(stream)) ...
// The stream must outlive the walk. Raises as the segment parser does; a
// failure met while looking past the end of a run is raised by the next step,
// so that the run is still delivered.
class TAdobeResourceWalker {
public:
  explicit TAdobeResourceWalker(TStream& stream);

  std::shared_ptr<TAdobeResourceRun> GetCurrent() const { return FCurrent; }
  bool MoveNext();

private:
  std::shared_ptr<IJPEGHeaderParser> FParser;
  std::shared_ptr<TAdobeResourceRun> FCurrent;
  std::shared_ptr<IFoundJPEGSegment> FNext;
  std::exception_ptr FDeferred;
};

std::shared_ptr<TAdobeResourceWalker> FindAdobeResources(TStream& stream);

// Writes resource data as Photoshop APP13 segments: each the 14-byte header
// and at most 65519 bytes of the data, split where that limit falls. Empty
// data gives one segment holding the header alone.
void WriteAdobeApp13Segments(TStream& stream, std::span<const std::byte> resourceData);

// ---------------------------------------------------------------- range-for

// Input iterator over a parser or enumerator: begin() makes the first MoveNext,
// ++ the next ones; the end is reached at the first false.
template <typename TWalker>
class TWalkIterator {
public:
  using value_type = decltype(std::declval<TWalker&>().GetCurrent());
  using difference_type = std::ptrdiff_t;

  TWalkIterator() = default;
  explicit TWalkIterator(TWalker* walker) : FWalker(walker) { Advance(); }
  value_type operator*() const { return FWalker->GetCurrent(); }
  TWalkIterator& operator++() {
    Advance();
    return *this;
  }
  void operator++(int) { Advance(); }
  friend bool operator==(const TWalkIterator& it, std::default_sentinel_t) { return it.FWalker == nullptr; }

private:
  void Advance() {
    if (!FWalker->MoveNext()) FWalker = nullptr;
  }
  TWalker* FWalker = nullptr;
};

// begin/end take the smart pointer, not the object, so that
//   for (const auto& s : ParseJPEGHeader(...)) and
//   for (const auto& b : segment->GetEnumerator())
// keep the temporary alive for the whole loop.
inline TWalkIterator<IJPEGHeaderParser> begin(const std::shared_ptr<IJPEGHeaderParser>& parser) {
  return TWalkIterator<IJPEGHeaderParser>(parser.get());
}
inline std::default_sentinel_t end(const std::shared_ptr<IJPEGHeaderParser>&) { return {}; }
inline TWalkIterator<TAdobeApp13Enumerator> begin(const std::unique_ptr<TAdobeApp13Enumerator>& enumerator) {
  return TWalkIterator<TAdobeApp13Enumerator>(enumerator.get());
}
inline std::default_sentinel_t end(const std::unique_ptr<TAdobeApp13Enumerator>&) { return {}; }
inline TWalkIterator<TAdobeResourceWalker> begin(const std::shared_ptr<TAdobeResourceWalker>& walker) {
  return TWalkIterator<TAdobeResourceWalker>(walker.get());
}
inline std::default_sentinel_t end(const std::shared_ptr<TAdobeResourceWalker>&) { return {}; }

// ---------------------------------------------------------- building APP13

// A new block with signature "8BIM"; source, when given, saves its content
// as the block's data.
std::shared_ptr<IAdobeBlock> CreateAdobeBlock(std::uint16_t blockID, std::string name,
                                              const IStreamPersist* source = nullptr);

// A new APP13 segment: the header "Photoshop 3.0\0", then each block saved in
// order. Its data stream is left at its end, so blocks saved into it later
// are appended.
std::shared_ptr<IJPEGSegment> CreateAdobeApp13Segment(std::span<const std::shared_ptr<IAdobeBlock>> blocks = {});

// ----------------------------------------------------------------- writing

// The data of one segment is at most 65533 bytes, so that its length field
// (data size + 2) fits in 16 bits.
inline constexpr std::int64_t MaxJPEGSegmentDataSize = 65533;

// Raised instead of writing a segment whose data does not fit; nothing has
// been written then.
class EJPEGSegmentTooLarge : public Exception {
public:
  explicit EJPEGSegmentTooLarge(std::int64_t dataSize);
  std::int64_t DataSize() const { return FDataSize; }

private:
  std::int64_t FDataSize;
};

// Writes FF, the marker, the length (dataSize + 2, big-endian) and, when
// buffer is given, dataSize bytes from it.
void WriteJPEGSegment(TStream& stream, TJPEGMarker marker, const void* buffer, std::uint16_t dataSize);
// As above with dataSize bytes from source's position (moved past them); a
// memory stream is read in place. dataSize 0 takes the whole source from
// position 0; an empty source then gives the bare header with length 2.
void WriteJPEGSegment(TStream& stream, TJPEGMarker marker, TStream& source, std::uint16_t dataSize = 0);
// Writes the segment's marker and its whole data.
void WriteJPEGSegment(TStream& stream, IJPEGSegment& segment);

}  // namespace zelk
