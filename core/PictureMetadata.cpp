#include "core/PictureMetadata.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <tuple>

#include "core/IptcCharset.h"
#include "core/TagRun.h"
#include "exif/base/Md5.h"
#include "exif/tiff/ExifPatch.h"
#include "exif/tiff/ExifTagIDs.h"

namespace kelvane {

namespace {

using TValues = std::vector<std::string>;

constexpr std::string_view kExifId{"Exif\0\0", 6};

// An APP1 identifier followed by at least one byte, as the Exif load wants it.
bool OpensWith(std::span<const std::byte> data, std::string_view id) {
  return data.size() > id.size() && std::memcmp(data.data(), id.data(), id.size()) == 0;
}

// ------------------------------------------------------------------- Exif

// The words a picture's report gives for a block that could not be patched.
std::string PatchFaultText(zelk::TTextPatchFault fault) {
  switch (fault) {
    case zelk::tpfUnexpectedForm: return "Exif-Text in unerwarteter Form";
    case zelk::tpfTextTooLong: return "Exif-Text zu lang";
    case zelk::tpfSegmentTooLarge: return "der neue Exif-Block passte nicht in sein JPEG-Segment";
    case zelk::tpfOtherValuesChanged:
      return "der geänderte Exif-Block gäbe nicht alle anderen Werte unverändert wieder";
    case zelk::tpfUnreadable: return "der geänderte Exif-Block wäre nicht lesbar";
    case zelk::tpfNone:
    case zelk::tpfDamaged: break;
  }
  return "Exif-Daten beschädigt";
}

// ---------------------------------------------------------------- packet

constexpr std::string_view kTrailer = "<?xpacket end=";

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The whitespace before the closing xpacket instruction: the room a packet
// keeps for edits in place (ISO 16684-1, the XMP packet wrapper's padding).
std::size_t PaddingOf(std::string_view text) {
  const std::size_t trailer = text.rfind(kTrailer);
  if (trailer == std::string_view::npos) return 0;
  std::size_t start = trailer;
  while (start > 0 && IsXmlSpace(text[start - 1])) --start;
  return trailer - start;
}

// The GUID the packet names its extension by (xmpNote:HasExtendedXMP, as
// an attribute or an element), "" without one.
std::string ExtensionGuid(zelk::TXMPPacket& packet) {
  std::string guid;
  if (!packet.FindAttributeProperty(zelk::XMPNoteNamespaceURI, "HasExtendedXMP", guid)) {
    zelk::TXMPSchema* schema;
    zelk::TXMPProperty* property;
    if (packet.FindSchema(zelk::XMPNoteNamespaceURI, schema) && schema->FindProperty("HasExtendedXMP", property) &&
        property->GetKind() == zelk::vkSimple)
      guid = property->ReadValue();
  }
  const std::size_t start = guid.find_first_not_of(" \t\r\n");
  guid.erase(0, std::min(start, guid.size()));
  while (!guid.empty() && IsXmlSpace(guid.back())) guid.pop_back();
  return guid;
}

void SetExtensionGuid(zelk::TXMPPacket& packet, const std::string& guid) {
  if (packet.SetAttributeProperty(zelk::XMPNoteNamespaceURI, "HasExtendedXMP", guid)) return;
  zelk::TXMPSchema* schema;
  zelk::TXMPProperty* property;
  if (packet.FindSchema(zelk::XMPNoteNamespaceURI, schema) && schema->FindProperty("HasExtendedXMP", property))
    property->WriteValue(guid);
}

// Extended XMP (Adobe's rules for XMP in JPEG files, 1.1.3.1) holding a property the
// run writes: readers join the extension to the packet, Adobe's toolkit
// letting the extension's value win, so the property goes from the
// extension. The extension is written anew, under the GUID its new MD5
// digest gives, and the packet names that one; an extension that cannot be
// joined and checked stays as it is.
void RewriteExtension(zelk::TXMPPacket& packet, const std::vector<std::shared_ptr<zelk::IFoundJPEGSegment>>& segments,
                      const std::vector<std::optional<std::vector<std::string>>>& targets,
                      zelk::TJPEGMetadataEdit& edit) {
  const std::string guid = ExtensionGuid(packet);
  if (guid.size() != 32) return;
  zelk::TExtendedXMP parts;
  std::string storedGuid;  // as the segments spell it
  const std::size_t guidAt = zelk::XMPExtensionSignature.size();
  for (const auto& segment : segments) {
    const std::span<const std::byte> data = segment->GetData().Bytes();
    parts.AddSegment(data);
    if (storedGuid.empty() && data.size() >= guidAt + 32) {
      const std::string text(reinterpret_cast<const char*>(data.data()) + guidAt, 32);
      if (std::equal(text.begin(), text.end(), guid.begin(), guid.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          }))
        storedGuid = text;
    }
  }
  const std::string joined = parts.Join(guid);
  if (joined.empty() || storedGuid.empty()) return;
  zelk::TXMPPacket extension;
  zelk::TUserMemoryStream stream(joined.data(), static_cast<std::int64_t>(joined.size()));
  if (!extension.TryLoadFromStream(stream)) return;
  const std::span<const TFieldMapping> rows = FieldMappings();
  bool changed = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!targets[i]) continue;
    if (XmpValues(rows[i], extension)) {
      const std::string name = rows[i].Shape == TXmpShape::xsStructField ? rows[i].Struct : rows[i].Property;
      changed |= extension.RemoveProperty(rows[i].Namespace.URI, name);
    }
    // An alias in the extension would stand for the property too.
    for (const TXmpAlias& alias : XmpAliases(rows[i])) changed |= extension.RemoveProperty(alias.URI, alias.Name);
  }
  if (!changed) return;
  const std::string text = extension.XMLText();
  const std::string newGuid = zelk::Md5Hex(std::as_bytes(std::span(text)));
  // Each part after its header: identifier, GUID, full length, offset.
  constexpr std::size_t kHeader = zelk::XMPExtensionSignature.size() + 32 + 8;
  constexpr std::size_t kPart = static_cast<std::size_t>(zelk::MaxJPEGSegmentDataSize) - kHeader;
  const auto be32 = [](std::vector<std::byte>& out, std::size_t value) {
    for (const int shift : {24, 16, 8, 0}) out.push_back(std::byte((value >> shift) & 0xFF));
  };
  for (std::size_t offset = 0; offset < text.size(); offset += kPart) {
    const std::size_t size = std::min(kPart, text.size() - offset);
    std::vector<std::byte>& data = edit.ExtendedXMPSegments.emplace_back();
    for (const char c : zelk::XMPExtensionSignature) data.push_back(std::byte(c));
    for (const char c : newGuid) data.push_back(std::byte(c));
    be32(data, text.size());
    be32(data, offset);
    const auto* bytes = reinterpret_cast<const std::byte*>(text.data()) + offset;
    data.insert(data.end(), bytes, bytes + size);
  }
  edit.ExtendedGUID = storedGuid;
  SetExtensionGuid(packet, newGuid);
}

// The values of the rows into the packet: the fields the set writes with
// their new IIM texts, and, for the fields it leaves, what MWG readers show
// of them where that is the IIM value (the two out of step), so that the
// packet and the IIM data agree afterwards. targets gets each row's values
// written (nullopt for a row left alone). True when the packet changed.
bool WriteFieldTargets(const TFieldSet& applied, const zelk::TIPTCData& data, const std::vector<TValues>& iim,
                       TIptcSync sync, zelk::TXMPPacket& packet, std::vector<std::optional<TValues>>& targets,
                       std::vector<TMappedChange>& changes) {
  const std::span<const TFieldMapping> rows = FieldMappings();
  const std::vector<TReconciledValue> shown = Reconcile(data, sync, &packet);
  targets.assign(rows.size(), std::nullopt);
  bool changed = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TFieldMapping& row = rows[i];
    if (row.Shape == TXmpShape::xsNone) continue;
    if (row.Dataset == 0) {
      // A field of XMP alone: the set's value as it is, or the packet's own.
      if (std::optional<TValues> own = row.Get(applied))
        targets[i] = own->size() == 1 && own->front().empty() ? TValues{} : std::move(*own);
    } else if (row.Get(applied)) {
      targets[i] = iim[i];
    } else if (shown[i].Source == TValueSource::vsIptc) {
      targets[i] = shown[i].Values;
    } else if (shown[i].Source == TValueSource::vsNone && sync == TIptcSync::syOutOfStep) {
      targets[i] = TValues{};
    }
    if (!targets[i]) continue;
    const std::optional<TValues> old = XmpValues(row, packet, targets[i]->size());
    if (!WriteXmpValues(row, packet, *targets[i])) continue;
    changed = true;
    changes.push_back({&row, TChangeTarget::ctXmp, old.value_or(TValues{}), *targets[i]});
  }
  return changed;
}

}  // namespace

EXmpPacketTooLarge::EXmpPacketTooLarge(std::size_t size)
    : zelk::Exception(zelk::Format("Das XMP-Paket würde mit den neuen Werten %zu Bytes groß; in sein JPEG-Segment "
                                   "passen höchstens %zu Bytes. Die Datei wurde nicht geschrieben",
                                   size, kMaxXmpPacketSize)) {}

TIptcSync TPictureSegments::Sync() const {
  if (!HasIptc) return TIptcSync::syNoIptc;
  if (!StoredDigest) return TIptcSync::syNoDigest;
  return *StoredDigest == IptcDigest ? TIptcSync::syInStep : TIptcSync::syOutOfStep;
}

TPictureSegments ReadPictureSegments(zelk::TStream& jpeg) {
  TPictureSegments segments;
  const std::int64_t start = jpeg.GetPosition();
  try {
    for (const auto& run : zelk::FindAdobeResources(jpeg)) {
      for (const auto& block : run->GetEnumerator()) {
        const std::span<const std::byte> data = block->GetData().Bytes();
        if (block->HasIPTCData()) {
          // The digest covers the first IPTC block, as readers compute it.
          if (!segments.HasIptc) segments.IptcDigest = zelk::Md5(data);
          segments.HasIptc = true;
        } else if (block->GetBlockID() == zelk::kIPTCDigestBlockID && !segments.StoredDigest && data.size() == 16) {
          std::array<std::uint8_t, 16> digest;
          std::memcpy(digest.data(), data.data(), digest.size());
          segments.StoredDigest = digest;
        }
      }
    }
  } catch (const zelk::Exception&) {
    // What was found before the damage counts; the rewrite raises it.
  }
  jpeg.SetPosition(start);
  try {
    for (const auto& segment : zelk::ParseJPEGHeader(jpeg, {zelk::jmAPP1})) {
      const std::span<const std::byte> data = segment->GetData().Bytes();
      if (!segments.Exif && OpensWith(data, kExifId)) segments.Exif = segment;
      else if (OpensWith(data, zelk::XMPSignature))
        (segments.Xmp ? segments.LaterXmp.emplace_back() : segments.Xmp) = segment;
      else if (OpensWith(data, zelk::XMPExtensionSignature)) segments.Extension.push_back(segment);
    }
  } catch (const zelk::Exception&) {
  }
  jpeg.SetPosition(start);
  return segments;
}

std::unique_ptr<zelk::TXMPPacket> ParseXmpSegment(zelk::IFoundJPEGSegment& segment) {
  auto packet = std::make_unique<zelk::TXMPPacket>();
  zelk::TMemoryStream& data = segment.GetData();
  data.SetPosition(0);
  if (!packet->TryLoadFromStream(data, nullptr)) return nullptr;
  packet->SetUpdatePolicy(zelk::upAlwaysWrite);
  return packet;
}

TPictureReading ReadReconciled(zelk::TStream& jpeg) {
  const std::int64_t start = jpeg.GetPosition();
  zelk::TIPTCData data;
  LoadIptcData(data, jpeg);
  jpeg.SetPosition(start);
  const TPictureSegments segments = ReadPictureSegments(jpeg);
  const std::unique_ptr<zelk::TXMPPacket> packet = segments.Xmp ? ParseXmpSegment(*segments.Xmp) : nullptr;
  TPictureReading reading;
  reading.Sync = segments.Sync();
  reading.HasXmp = packet != nullptr;
  reading.Values = Reconcile(data, reading.Sync, packet.get());
  return reading;
}

std::vector<std::byte> XmpSegmentData(const zelk::TXMPPacket& packet, std::span<const std::byte> oldData) {
  std::string text = packet.XMLText();
  const std::size_t trailer = text.rfind(kTrailer);
  if (text.size() > kMaxXmpPacketSize) throw EXmpPacketTooLarge(text.size());
  std::size_t padding = 0;
  if (trailer != std::string::npos) {
    if (oldData.empty()) {
      padding = 2048;
    } else {
      const std::string_view old(reinterpret_cast<const char*>(oldData.data()) + zelk::XMPSignature.size(),
                                 oldData.size() - std::min(oldData.size(), zelk::XMPSignature.size()));
      const std::size_t oldPadding = PaddingOf(old);
      // The old size where the new text fits in it, so that the file keeps
      // its size (and can be written where it lies); else as much padding as
      // the packet had, at least the usual 2 KB, so that the next run fits.
      if (oldPadding > 0)
        padding = old.size() >= text.size() ? old.size() - text.size() : std::max<std::size_t>(oldPadding, 2048);
    }
    padding = std::min(padding, kMaxXmpPacketSize - text.size());
    std::string fill;
    fill.reserve(padding);
    while (fill.size() < padding) fill += (fill.size() % 100 == 99 || fill.size() + 1 == padding) ? '\n' : ' ';
    text.insert(trailer, fill);
  }
  std::vector<std::byte> data(zelk::XMPSignature.size() + text.size());
  std::memcpy(data.data(), zelk::XMPSignature.data(), zelk::XMPSignature.size());
  std::memcpy(data.data() + zelk::XMPSignature.size(), text.data(), text.size());
  return data;
}

TMetadataPlan PlanMetadata(const TFieldSet& applied, const zelk::TIPTCData& data, const TPictureSegments& segments,
                           zelk::TExifData* exif) {
  TMetadataPlan plan;
  if (applied.Xmp == TXmpWriting::xwNone) return plan;
  const std::span<const TFieldMapping> rows = FieldMappings();
  const TIptcSync sync = segments.Sync();
  const auto note = [&plan](const std::string& text) { plan.Note += (plan.Note.empty() ? "" : "; ") + text; };

  // The texts of the IIM data as they are now; data whose character set
  // cannot be read are passed through by the run, but not into XMP.
  std::vector<TValues> iim(rows.size());
  try {
    const TIptcCharset charset = TIptcCharset::Of(data);
    for (std::size_t i = 0; i < rows.size(); ++i) iim[i] = IimValues(rows[i], data, charset);
  } catch (const EIptcCharsetError& e) {
    note(std::string("XMP und Exif bleiben, wie sie sind: ") + e.what());
    return plan;
  }

  std::unique_ptr<zelk::TXMPPacket> packet;
  std::span<const std::byte> oldData;
  if (segments.Xmp) {
    packet = ParseXmpSegment(*segments.Xmp);
    if (packet) oldData = segments.Xmp->GetData().Bytes();
    else note("XMP-Paket nicht lesbar, bleibt, wie es ist");
  } else if (applied.Xmp == TXmpWriting::xwAlways) {
    packet = std::make_unique<zelk::TXMPPacket>();
    packet->SetUpdatePolicy(zelk::upAlwaysWrite);
  }

  bool xmpChanged = false;
  if (packet) {
    std::vector<std::optional<TValues>> targets;
    xmpChanged = WriteFieldTargets(applied, data, iim, sync, *packet, targets, plan.Changes);
    if (xmpChanged && !segments.Extension.empty()) RewriteExtension(*packet, segments.Extension, targets, plan.Edit);
    if (xmpChanged) plan.Edit.XMPSegment = XmpSegmentData(*packet, oldData);
    // A second packet gets the same values, so that a reader taking its
    // values reads the new ones too.
    for (const auto& later : segments.LaterXmp) {
      std::vector<std::byte>& replacement = plan.Edit.LaterXMPSegments.emplace_back();
      const std::unique_ptr<zelk::TXMPPacket> other = ParseXmpSegment(*later);
      if (!other) continue;
      bool changed = false;
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (targets[i]) changed |= WriteXmpValues(rows[i], *other, *targets[i]);
      if (changed) replacement = XmpSegmentData(*other, later->GetData().Bytes());
    }
    while (!plan.Edit.LaterXMPSegments.empty() && plan.Edit.LaterXMPSegments.back().empty())
      plan.Edit.LaterXMPSegments.pop_back();
  }

  // The digest says that IIM and XMP are in step: where the packet is
  // written or already held the same, and where there is no packet to be
  // out of step with (a digest there is brought up to date, none added).
  using TDigestAction = zelk::TJPEGMetadataEdit::TDigestAction;
  if (data.IsEmpty()) {
    if (segments.StoredDigest) plan.Edit.DigestAction = TDigestAction::daRemove;
  } else if ((packet && (segments.Xmp || xmpChanged)) || (!segments.Xmp && segments.StoredDigest)) {
    zelk::TMemoryStream block;
    data.SaveToStream(block);
    plan.Edit.DigestAction = TDigestAction::daSet;
    plan.Edit.Digest = zelk::Md5(block.Bytes());
  }

  // Exif: the counterparts the picture holds, for the fields the run writes.
  if (segments.Exif) {
    std::vector<std::pair<zelk::TExifTagID, std::string>> texts;
    std::vector<TMappedChange> changes;
    bool unreadable = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const TFieldMapping& row = rows[i];
      if (row.Exif == TExifCounterpart::ecNone || !row.Get(applied)) continue;
      const zelk::TExifTagID id = row.Exif == TExifCounterpart::ecArtist      ? zelk::ttArtist
                                  : row.Exif == TExifCounterpart::ecCopyright ? zelk::ttCopyright
                                                                              : zelk::ttImageDescription;
      if (exif == nullptr) {
        unreadable = true;
        continue;
      }
      const zelk::TExifTag* tag = exif->Sections(zelk::skMain).FindTag(id);
      if (tag == nullptr) continue;  // never created where the picture has none
      const std::string text = ExifText(row, iim[i]);
      const std::string old =
          zelk::ExifTextToXMP(std::string_view(reinterpret_cast<const char*>(tag->Data().data()), tag->Data().size()));
      if (old == text) continue;
      texts.emplace_back(id, text);
      changes.push_back({&row, TChangeTarget::ctExif, old.empty() ? TValues{} : TValues{old},
                         text.empty() ? TValues{} : TValues{text}});
    }
    if (unreadable) note("Exif-Daten nicht lesbar, bleiben, wie sie sind");
    if (!texts.empty()) {
      zelk::TTextPatchFault fault = zelk::tpfNone;
      if (auto block = zelk::PatchMainTexts(segments.Exif->GetData().Bytes(), *exif, texts, fault)) {
        plan.Edit.ExifSegment = std::move(*block);
        plan.Changes.insert(plan.Changes.end(), changes.begin(), changes.end());
      } else {
        std::string names;
        for (const TMappedChange& c : changes) names += (names.empty() ? "" : ", ") + std::string(c.Row->ExifName);
        note("Exif (" + names + ") bleibt, wie es ist: " + PatchFaultText(fault));
      }
    }
  }
  // Table order: XMP and Exif changes of one field side by side.
  std::stable_sort(plan.Changes.begin(), plan.Changes.end(),
                   [](const TMappedChange& a, const TMappedChange& b) { return a.Row < b.Row; });
  return plan;
}

void WriteReconciled(const std::vector<TReconciledValue>& values, zelk::TXMPPacket& packet) {
  for (const TReconciledValue& value : values)
    if (!value.Values.empty()) WriteXmpValues(*value.Row, packet, value.Values);
}

void SeedFromPacket(zelk::TIPTCData& data, zelk::TXMPPacket& packet) {
  const TFieldSet seed = FieldSetOf(Reconcile(data, TIptcSync::syNoIptc, &packet));
  ApplyFieldSet(data, seed, seed.HasNonAscii());
}

TSidecarPlan PlanSidecar(const TFieldSet& applied, const zelk::TIPTCData& data, zelk::TXMPPacket& packet) {
  TSidecarPlan plan;
  if (applied.Xmp == TXmpWriting::xwNone) return plan;
  const std::span<const TFieldMapping> rows = FieldMappings();
  std::vector<TValues> iim(rows.size());
  const TIptcCharset charset = TIptcCharset::Of(data);
  for (std::size_t i = 0; i < rows.size(); ++i) iim[i] = IimValues(rows[i], data, charset);
  // The sidecar holds no IIM: what it shows of the fields the set leaves is
  // its own XMP, which stays as it is.
  std::vector<std::optional<TValues>> targets;
  plan.Changed = WriteFieldTargets(applied, data, iim, TIptcSync::syNoIptc, packet, targets, plan.Changes);
  return plan;
}

}  // namespace kelvane
