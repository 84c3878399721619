// TCustomExifData: the six sections of an image, change notification, the
// choice of the maker-note interpretation, and reading Exif blocks and JPEG
// files. The maker-note classes are in ExifMakerNotes.cpp.

#include <cassert>
#include <cstring>

#include "exif/tiff/Exif.h"

namespace zelk {

// ------------------------------------------------------------ TCustomExifData

TCustomExifData::TCustomExifData() : TCustomExifData(false) {}

TCustomExifData::TCustomExifData(bool extendableSections) {
  for (const TExifSectionId kind : kExifSectionIds) {
    auto& section = FSections[static_cast<std::size_t>(kind)];
    if (extendableSections) section = std::make_unique<TExtendableExifSection>(this, kind);
    else section = std::make_unique<TExifSection>(this, kind);
  }
  FXMPPacket = std::make_unique<TContainedXMPPacket>();
  FFlash = std::make_unique<TExifFlashInfo>(*this);
  FExifVersion = std::make_unique<TExifVersion>(*this);
  FFlashPixVersion = std::make_unique<TFlashPixVersion>(*this);
  FGPSVersion = std::make_unique<TGPSVersion>(*this);
  FInteropVersion = std::make_unique<TInteropVersion>(*this);
  FResolution = std::make_unique<TImageResolution>(*this);
  FFocalPlaneResolution = std::make_unique<TFocalPlaneResolution>(*this);
  FThumbnailResolution = std::make_unique<TThumbnailResolution>(*this);
  FISOSpeedRatings = std::make_unique<TISOSpeedRatings>(*this);
  FGPSLatitude = std::make_unique<TGPSLatitude>(*this, ttGPSLatitude);
  FGPSLongitude = std::make_unique<TGPSLongitude>(*this, ttGPSLongitude);
  FGPSDestLatitude = std::make_unique<TGPSLatitude>(*this, ttGPSDestLatitude);
  FGPSDestLongitude = std::make_unique<TGPSLongitude>(*this, ttGPSDestLongitude);
  ResetMakerNote();
  FXMPPacket->SetUpdatePolicy(upUpdateExisting);
}

TCustomExifData::~TCustomExifData() {
  // Nothing is notified while the parts go.
  FUpdateCount = 1000;
  FMakerNote.reset();
  for (auto& section : FSections) section.reset();
  FXMPPacket.reset();
}

void TCustomExifData::BeginUpdate() { ++FUpdateCount; }

void TCustomExifData::EndUpdate() {
  assert(FUpdateCount > 0);
  if (--FUpdateCount == 0 && FChangePending) {
    FChangePending = false;
    NotifyChange(nullptr);
  }
}

void TCustomExifData::NotifyChange(const TExifSection*) {
  if (FUpdateCount > 0) {
    FChangePending = true;
    return;
  }
  FModified = true;
  if (FOnChange) FOnChange(*this);
}

void TCustomExifData::SetModified(bool value) {
  if (value) NotifyChange(nullptr);
  else FModified = false;
}

bool TCustomExifData::IsEmpty() const {
  for (const auto& section : FSections) {
    if (section->Count() != 0) return false;
  }
  return true;
}

void TCustomExifData::Clear(bool alsoPacket) {
  BeginUpdate();
  try {
    ResetMakerNote();
    for (auto& section : FSections) section->Clear();
    if (alsoPacket) {
      FPendingXMPSegment.reset();
      FExtendedXMP.Clear();
      FXMPPacket->Clear();
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TExifSection& TCustomExifData::Sections(TExifSectionId kind) {
  if (kind == skMakerNote && FMakerNoteClass != &TUnrecognizedMakerNote::Class) MakerNote();
  return *FSections[static_cast<std::size_t>(kind)];
}

TExifMakerNote& TCustomExifData::MakerNote() {
  if (FMakerNote == nullptr) {
    // Interpreting the note reads it into its section; that is no edit, so
    // a change pending before stays the only one.
    const bool pending = FChangePending;
    BeginUpdate();
    try {
      FMakerNote = FMakerNoteClass->Create(*this);
      if (FMakerNoteClass == &THeaderlessMakerNote::Class && RawSection(skMakerNote).Count() == 0) {
        FMakerNoteClass = &TUnrecognizedMakerNote::Class;
        FMakerNote = FMakerNoteClass->Create(*this);
      }
    } catch (...) {
      FChangePending = pending;
      EndUpdate();
      throw;
    }
    FChangePending = pending;
    EndUpdate();
  }
  return *FMakerNote;
}

void TCustomExifData::ResetMakerNote() {
  FMakerNoteClass = &TUnrecognizedMakerNote::Class;
  FMakerNote.reset();
}

// ----------------------------------------------------------------------- XMP

TContainedXMPPacket& TCustomExifData::XMPPacket() {
  if (FPendingXMPSegment != nullptr) {
    // Taken before the parse: a segment that is no packet fails once.
    const std::shared_ptr<IFoundJPEGSegment> segment = std::move(FPendingXMPSegment);
    FPendingXMPSegment.reset();
    TMemoryStream& data = segment->GetData();
    data.SetPosition(0);
    FXMPPacket->LoadFromStream(data, &FExtendedXMP);
    FExtendedXMP.Clear();
  }
  return *FXMPPacket;
}

bool TCustomExifData::ParsePendingSegment() {
  if (FPendingXMPSegment == nullptr) return true;
  TMemoryStream& data = FPendingXMPSegment->GetData();
  data.SetPosition(0);
  if (!FXMPPacket->TryLoadFromStream(data, &FExtendedXMP)) return false;
  FPendingXMPSegment.reset();
  FExtendedXMP.Clear();
  return true;
}

void TCustomExifData::RemoveXMPProperties(TXMPKnownSchema schema, std::span<const std::string> names) {
  if (ParsePendingSegment()) FXMPPacket->RemoveProperties(schema, names);
}

void TCustomExifData::RemoveXMPProperties(TXMPKnownSchema schema, std::initializer_list<std::string_view> names) {
  if (ParsePendingSegment()) FXMPPacket->RemoveProperties(schema, names);
}

void TCustomExifData::RemoveXMPProperty(TXMPKnownSchema schema, const std::string& name) {
  if (ParsePendingSegment()) FXMPPacket->RemoveProperty(schema, name);
}

// -------------------------------------------------------------------- loading

namespace {

// Holds back notifications during a load and leaves the container
// unmodified afterwards, also when the load fails.
template <typename TBody>
void RunAsLoad(TCustomExifData& data, bool& changePending, TBody&& body) {
  data.BeginUpdate();
  try {
    body();
  } catch (...) {
    changePending = false;
    data.EndUpdate();
    data.SetModified(false);
    throw;
  }
  changePending = false;
  data.EndUpdate();
  data.SetModified(false);
}

}  // namespace

void TCustomExifData::AsLoad(const std::function<void()>& body) { RunAsLoad(*this, FChangePending, body); }

void TCustomExifData::LoadExifBlock(TStream& stream) {
  RunAsLoad(*this, FChangePending, [&] {
    if (!HasExifSignature(stream, true)) throw EInvalidExifData();
    TTiffInfo info;
    ParseTiffHeader(stream, info);
    FBlockStart = info.BlockStart;
    FByteOrder = info.ByteOrder;
    if (info.Directories.empty()) return;
    FSections[static_cast<std::size_t>(skMain)]->LoadDirectory(info, info.Directories[0]);
    LoadSubDirectory(info, skMain, ttExifOffset, skExif);
    LoadSubDirectory(info, skMain, ttGPSOffset, skGPS);
    LoadSubDirectory(info, skExif, ttInteropOffset, skInterop);
    if (info.Directories.size() > 1)
      FSections[static_cast<std::size_t>(skThumbnail)]->LoadDirectory(info, info.Directories[1]);
    if (RawSection(skExif).FindTag(ttMakerNote) != nullptr) ChooseMakerNoteClass();
  });
}

// Exif 2.3, 4.6.3: the pointer is a LONG holding the sub-directory's offset.
void TCustomExifData::LoadSubDirectory(TTiffInfo& info, TExifSectionId source, TExifTagID pointerID,
                                       TExifSectionId target) {
  std::int32_t offset;
  if (!RawSection(source).TryGetPointer(pointerID, offset)) return;
  TExifSection& section = *FSections[static_cast<std::size_t>(target)];
  if (!info.MarkRead(offset)) {
    // A pointer back to a directory already read would read it twice, or
    // for ever through a chain of such pointers.
    section.Clear();
    section.FLoadFlags = {dfBadOffset};
    section.FModified = false;
    return;
  }
  section.LoadAt(info, 0, offset);
}

void TCustomExifData::ChooseMakerNoteClass() {
  FMakerNoteClass = &THeaderlessMakerNote::Class;
  const TExifTag* note = RawSection(skExif).FindTag(ttMakerNote);
  if (note == nullptr || note->DataType() != tvUndefined || note->ElementCount() <= 1) return;
  const auto& classes = MakerNoteClasses();
  for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
    std::int32_t headerSize = 0;
    if ((*it)->FormatIsOK(*note, headerSize)) {
      FMakerNoteClass = *it;
      return;
    }
  }
}

void TCustomExifData::LoadFromJPEGStream(TStream& stream) {
  RunAsLoad(*this, FChangePending, [&] {
    Clear(true);
    bool exifTaken = false, xmpTaken = false, extended = false;
    for (const auto& segment : ParseJPEGHeader(stream, {jmAPP1})) {
      TMemoryStream& data = segment->GetData();
      data.SetPosition(0);
      if (!exifTaken && HasExifSignature(data, false)) {
        exifTaken = true;
        LoadExifBlock(data);
        FBlockStart += segment->GetOffsetOfData();
      } else if (!xmpTaken && HasXMPSignature(data, false)) {
        // Kept unparsed: a load for the Exif values never pays for XML.
        xmpTaken = true;
        FPendingXMPSegment = segment;
        extended |= NamesExtendedXMP(data.Bytes());
      } else if (FExtendedXMP.AddSegment(data.Bytes())) {
        // Parts of extended XMP may stand before the main packet too.
        extended = true;
      }
      // Later Exif and XMP segments are ignored, so the walk can stop, unless
      // the packet continues in extended XMP segments further on.
      if (exifTaken && xmpTaken && !extended) break;
    }
  });
}

void TCustomExifData::LoadFromJPEG(const std::string& fileName) {
  TFileStream file(fileName);
  LoadFromJPEGStream(file);
}

}  // namespace zelk
