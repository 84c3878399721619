#pragma once
// A picture's metadata beyond its IIM datasets as the tagging run, the
// template reading, show and the sidecar step take it: the IPTC digest and
// the first Exif and XMP APP1 segments, read from the picture's header once;
// the MWG reading of the field set from IIM and XMP; and what a run writes
// into XMP and Exif with the new IIM data, in the same rewrite. No Qt here.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/FieldMapping.h"
#include "core/FieldSet.h"
#include "exif/iptc/IPTC.h"
#include "exif/jpeg/JPEGUtils.h"
#include "exif/tiff/Exif.h"
#include "exif/xmp/XMPUtils.h"

namespace kelvane {

// The most a packet may hold in its one APP1 segment: the segment's 65533
// data bytes less the XMP identifier (29) and two for the length (Adobe's
// rules for XMP in JPEG files, 1.1.3.1).
inline constexpr std::size_t kMaxXmpPacketSize = 65502;

// What the header of a picture holds besides the IIM datasets.
struct TPictureSegments {
  bool HasIptc = false;  // an IPTC block (resource 0404 hex with IIM data)
  std::array<std::uint8_t, 16> IptcDigest{};  // MD5 of the first IPTC block's data, as stored
  std::optional<std::array<std::uint8_t, 16>> StoredDigest;  // resource 0425 hex
  // The first Exif and the first XMP APP1 segment; null when there is none.
  std::shared_ptr<zelk::IFoundJPEGSegment> Exif, Xmp;
  // Further XMP APP1 segments (a second whole packet some programs leave;
  // readers take its values too), in file order.
  std::vector<std::shared_ptr<zelk::IFoundJPEGSegment>> LaterXmp;
  // The segments of extended XMP, in file order.
  std::vector<std::shared_ptr<zelk::IFoundJPEGSegment>> Extension;
  TIptcSync Sync() const;
};

// Reads them from the JPEG at the stream's position (only its header
// segments, which a TSourceFile holds in memory already after the IIM load).
// Damage past what was found ends the walk quietly: the rewrite meets it and
// raises it.
TPictureSegments ReadPictureSegments(zelk::TStream& jpeg);

// The packet of an XMP APP1 segment, its extension not joined (the
// reference to it stays); null when the data are no packet.
std::unique_ptr<zelk::TXMPPacket> ParseXmpSegment(zelk::IFoundJPEGSegment& segment);

// The picture's fields as an MWG reader shows them (see Reconcile), read from
// the stream at its position: the IIM load raises as LoadIptcData does; an
// XMP segment that is no packet counts as none.
struct TPictureReading {
  std::vector<TReconciledValue> Values;
  TIptcSync Sync = TIptcSync::syNoIptc;
  bool HasXmp = false;
};
TPictureReading ReadReconciled(zelk::TStream& jpeg);

// One change of a run beside those of the IIM datasets.
enum class TChangeTarget : std::uint8_t { ctIptc, ctXmp, ctExif };
struct TMappedChange {
  const TFieldMapping* Row;
  TChangeTarget Target;
  std::vector<std::string> Old, New;
};

// What goes into a picture besides its new IIM data, and what it changes.
struct TMetadataPlan {
  zelk::TJPEGMetadataEdit Edit;
  std::vector<TMappedChange> Changes;  // XMP and Exif, in table order
  // What of the picture stays as it was although the field set has a
  // counterpart there, and why (German); empty when nothing.
  std::string Note;
};

// A packet that would no longer fit its segment: the image is not written.
class EXmpPacketTooLarge : public zelk::Exception {
public:
  explicit EXmpPacketTooLarge(std::size_t size);
};

// The plan for one picture after applied (the field set as the picture got
// it) went into data: every field the set writes goes into the picture's
// XMP packet (or a new one, with xwAlways) and into its Exif Artist,
// Copyright and ImageDescription where they exist; fields it leaves whose
// IIM value MWG readers show (IIM and XMP out of step) go into XMP too, so
// that the packet and the IIM data are in step afterwards, and the IPTC
// digest says so. exif is the picture's Exif data as loaded (null when it
// has none or it could not be read). The new Exif block is taken only when
// every other tag, the maker note's tags and the thumbnail read back
// unchanged from it. Raises EXmpPacketTooLarge.
TMetadataPlan PlanMetadata(const TFieldSet& applied, const zelk::TIPTCData& data, const TPictureSegments& segments,
                           zelk::TExifData* exif);

// The data of an XMP APP1 segment for the packet: the identifier, the
// serialised packet and padding before its closing xpacket instruction as
// much as the old packet had (the old size kept where the new text fits in
// it); oldData is the old segment's data, empty for a new packet, which
// gets 2 KB. Raises EXmpPacketTooLarge when the text alone is above
// kMaxXmpPacketSize.
std::vector<std::byte> XmpSegmentData(const zelk::TXMPPacket& packet, std::span<const std::byte> oldData);

// The sidecar step: the fields MWG readers show of the picture written into
// the packet (values a field does not have leave the packet as it is).
void WriteReconciled(const std::vector<TReconciledValue>& values, zelk::TXMPPacket& packet);

// A raw file's sidecar: its packet is the picture's only place for the
// field set. SeedFromPacket puts the fields the packet holds (as an MWG
// reader shows them) into data, an empty IIM object, so that the field set
// is applied over the picture's own values as for a JPEG (its date created
// standing in for a missing capture date, keywords added to its own);
// PlanSidecar then writes every field the set writes into the packet
// through the same mapping as PlanMetadata, the rest of the packet left as
// it is. Raise EIptcCharsetError as IimValues does.
void SeedFromPacket(zelk::TIPTCData& data, zelk::TXMPPacket& packet);
struct TSidecarPlan {
  std::vector<TMappedChange> Changes;  // XMP, in table order
  bool Changed = false;                // the packet changed
};
TSidecarPlan PlanSidecar(const TFieldSet& applied, const zelk::TIPTCData& data, zelk::TXMPPacket& packet);

}  // namespace kelvane
