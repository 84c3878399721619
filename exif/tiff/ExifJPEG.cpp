// TExifData: the Exif container with its thumbnail, its stream persistence
// and the writer of whole Exif blocks (Exif 2.3, 4.5.4 and 4.6.2: the APP1
// segment's TIFF structure of IFD0, the Exif, interoperability and GPS
// directories and IFD1 with the JPEG thumbnail).

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "exif/tiff/Exif.h"
#include "exif/tiff/ExifConsts.h"

namespace zelk {

namespace {

// The tag that points at a section from its parent (for IFD1, the tag of
// IFD1 that points at the thumbnail's bytes).
TExifTagID PointerTagID(TExifSectionId kind) {
  switch (kind) {
    case skExif: return ttExifOffset;
    case skInterop: return ttInteropOffset;
    case skGPS: return ttGPSOffset;
    case skThumbnail: return ttJPEGInterchangeFormat;
    default: return 0;
  }
}

constexpr std::array<TExifSectionId, 5> kWrittenSections = {skMain, skExif, skInterop, skGPS, skThumbnail};

// The highest offset a TIFF block inside a JPEG APP1 segment can hold.
constexpr std::int64_t kLastAPP1Offset = 65535;

// Thumbnails are reduced to fit this box (the size Exif 2.3 recommends).
constexpr int kThumbnailWidth = 160;
constexpr int kThumbnailHeight = 120;

std::size_t Index(TExifSectionId kind) { return static_cast<std::size_t>(kind); }

// TIFF 6.0, section 2: directories and values begin on a word boundary, so
// every part of the block starts at an even offset.
std::int64_t Even(std::int64_t offset) { return offset + (offset & 1); }

void WriteZeros(TStream& stream, std::int64_t count) {
  static constexpr std::byte kZeros[512] = {};
  while (count > 0) {
    const std::int64_t n = std::min<std::int64_t>(count, sizeof kZeros);
    stream.WriteBuffer(kZeros, n);
    count -= n;
  }
}

}  // namespace

EExifThumbnailTooLarge::EExifThumbnailTooLarge(std::int64_t size)
    : EZelkExifException(Format(SThumbnailTooLarge, static_cast<long long>(size))) {}

TExifData::TExifData() : TCustomExifData(true) {}

TExifData::~TExifData() {
  // The thumbnail goes last, and tells nobody.
  if (FThumbnail) FThumbnail->SetOnChange(nullptr);
}

// ------------------------------------------------------------------ thumbnail

TJPEGImage& TExifData::Thumbnail() {
  if (!FThumbnail) {
    FThumbnail = std::make_unique<TJPEGImage>();
    FThumbnail->SetOnChange([this](TJPEGImage& sender) { ThumbnailChanged(&sender); });
  }
  return *FThumbnail;
}

void TExifData::SetThumbnail(const TJPEGImage* image) {
  if (image == nullptr) {
    if (FThumbnail) {
      FThumbnail.reset();
      SetModified(true);
    }
    return;
  }
  Thumbnail().Assign(*image);
}

void TExifData::ThumbnailChanged(const TJPEGImage* sender) {
  BeginUpdate();
  try {
    SetModified(true);
    TExifSection& ifd1 = Sections(skThumbnail);
    if (sender != nullptr && sender == FThumbnail.get() &&
        (ifd1.FindTag(ttImageWidth) != nullptr || ifd1.FindTag(ttImageLength) != nullptr)) {
      ifd1.SetWord(ttImageWidth, 0, static_cast<std::uint16_t>(sender->Width()));
      ifd1.SetWord(ttImageLength, 0, static_cast<std::uint16_t>(sender->Height()));
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TExifData::ShrinkThumbnail() {
  if (!FThumbnail) return;
  if (FThumbnail->Width() > kThumbnailWidth || FThumbnail->Height() > kThumbnailHeight)
    StretchToFit(*FThumbnail, *FThumbnail, kThumbnailWidth, kThumbnailHeight);
}

void TExifData::StretchToFit(const TJPEGImage& source, TJPEGImage& target, int maxWidth, int maxHeight) {
  int width = 0, height = 0;
  FitSize(source.Width(), source.Height(), maxWidth, maxHeight, width, height);
  TBitmap bitmap;
  if (source.Empty()) {
    bitmap.Width = width;
    bitmap.Height = height;
    bitmap.Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
  } else {
    bitmap = ResampleArea(source.Decode(width, height), width, height);
  }
  target.AssignBitmap(std::move(bitmap));
}

// Exif 2.3, 4.5.8: IFD1's JPEGInterchangeFormat holds the offset of the
// thumbnail's SOI. Only JPEG data inside the block after its TIFF header is
// taken, up to its EOI; JPEGInterchangeFormatLength is not trusted.
void TExifData::LoadThumbnail(TStream& stream) {
  std::int32_t offset;
  if (!RawSection(skThumbnail).TryGetPointer(ttJPEGInterchangeFormat, offset)) return;
  const std::int64_t start = BlockStart() + offset;
  const std::int64_t size = stream.GetSize();
  if (offset < 0 || start < 0 || start > size - 20) return;
  std::uint8_t soi[2];
  stream.SetPosition(start);
  stream.ReadBuffer(soi, 2);
  stream.SetPosition(start);
  if (soi[0] != 0xFF || soi[1] != 0xD8) return;
  try {
    const std::int64_t length = GetJPEGDataSize(stream);
    Thumbnail().LoadFromStream(stream, length);
  } catch (const Exception&) {
    // JPEG data that cannot be walked or decoded after an SOI are no
    // thumbnail, as other data are not.
    FThumbnail.reset();
  }
}

void TExifData::LoadExifBlock(TStream& stream) {
  AsLoad([&] {
    TCustomExifData::LoadExifBlock(stream);
    LoadThumbnail(stream);
  });
}

// ------------------------------------------------------ container operations

bool TExifData::IsEmpty() const { return TCustomExifData::IsEmpty() && (!FThumbnail || FThumbnail->Empty()); }

void TExifData::Clear(bool alsoPacket) {
  FThumbnail.reset();
  TCustomExifData::Clear(alsoPacket);
}

void TExifData::RemovePaddingTags() {
  BeginUpdate();
  try {
    // In section order, which interprets the maker note on the way. Every
    // padding tag goes, so that a block written once writes the same again.
    for (const TExifSectionId kind : kExifSectionIds) {
      TExifSection& section = Sections(kind);
      while (section.RemovePaddingTag()) {
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TExifData::Assign(const TPersistent* source) {
  if (source == nullptr) {
    Clear(true);
    return;
  }
  const auto* other = dynamic_cast<const TCustomExifData*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  if (other == this) return;
  // Interpreting the source's maker note fills a cache of the source; its
  // content stays as it is.
  auto& from = const_cast<TCustomExifData&>(*other);
  BeginUpdate();
  try {
    for (const TExifSectionId kind : kExifSectionIds) Sections(kind).CopyFrom(from.Sections(kind));
    if (const auto* exif = dynamic_cast<const TExifData*>(other)) {
      SetThumbnail(exif->FThumbnail.get());
    } else if (RawSection(skThumbnail).Count() == 0) {
      SetThumbnail(nullptr);
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TExifData::DefineProperties(TFiler& filer) {
  TCustomExifData::DefineProperties(filer);
  filer.DefineBinaryProperty(
      "Data", [this](TStream& stream) { LoadFromStream(stream); }, [this](TStream& stream) { SaveExifBlock(stream); },
      !IsEmpty());
}

void TExifData::LoadFromStream(TStream& stream) {
  Clear(false);
  LoadExifBlock(stream);
}

void TExifData::SaveToStream(TStream& stream) const {
  // IStreamPersist's save does not change the object's content; the form the
  // writer brings the container into (pointer tags set, padding gone) is not
  // counted as a change of it.
  const_cast<TExifData*>(this)->SaveExifBlock(stream);
}

// ------------------------------------------------------------------- writing

// The thumbnail's JPEG bytes up to their EOI.
std::vector<std::byte> TExifData::ThumbnailBytes() {
  const std::span<const std::byte> bytes = FThumbnail->Bytes();
  TUserMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  const std::int64_t size = GetJPEGDataSize(stream);
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)};
}

void TExifData::SaveExifBlock(TStream& stream) {
  BeginUpdate();
  try {
    if (FRemovePaddingTagsOnSave) RemovePaddingTags();
    const std::int64_t start = stream.GetPosition();
    const TByteOrder order = ByteOrder();
    std::array<TSectionLayout, kExifSectionIds.size()> layouts{};
    std::array<TExifTag*, kExifSectionIds.size()> pointers{};

    // Pointer tags for the sub-directories that are written (and always
    // for the kind itself: IFD1's pointer at its thumbnail); a section other
    // than IFD0 without tags is not written.
    const auto prepare = [&](TExifSectionId kind, std::initializer_list<TExifSectionId> subKinds) {
      TExifSection& section = Sections(kind);
      for (const TExifSectionId sub : subKinds) {
        const TExifTagID id = PointerTagID(sub);
        if (layouts[Index(sub)].DirectorySize != 0 || sub == kind) {
          pointers[Index(sub)] = &section.PutTag(id, tvLong, 1, nullptr);
          // A damaged directory may hold the pointer twice: the second
          // would point at whatever lies at its stale offset now.
          int index = 0;
          section.FindTagIndex(id, index);
          while (index + 1 < section.Count() && section.Tags(index + 1).ID() == id) section.DeleteTagAt(index + 1);
        } else {
          while (section.RemoveTag(id)) {
          }
        }
      }
      if (kind != skMain && section.Count() == 0) return;
      if (section.Count() > 0xFFFF) throw EInvalidTiffData();
      TSectionLayout& layout = layouts[Index(kind)];
      for (const TExifTag* tag : section)
        if (tag->DataSize() > 4) layout.DataAreaSize += Even(tag->DataSize());
      layout.DirectorySize = 2 + 12 * static_cast<std::int64_t>(section.Count()) + 4;
    };

    prepare(skInterop, {});
    prepare(skGPS, {});

    // A maker note read from a block goes back to its old offset: its own
    // offsets may count from the main TIFF header. Microsoft's OffsetSchema
    // says how far a program moved it since they were written; it is put
    // back there, and the schema says 0 again. The place must lie behind the
    // TIFF header and, when the schema moves it, inside what an APP1 segment
    // can hold; it is kept free for the larger of the note's old and new size.
    // A note without such a place (made in memory, or read from inside the
    // header) goes right behind the header, where the next save keeps it.
    TExifSection& exif = Sections(skExif);
    TExifTag* note = exif.FindTag(ttMakerNote);
    bool keepNote = note != nullptr && note->DataSize() > 4;
    std::int64_t noteOffset = 0, noteReserve = 0;
    if (keepNote) {
      noteReserve = std::max(note->SourceSize(), note->DataSize());
      noteOffset = note->SourceOffset();
      TExifTag* schema = exif.FindTag(ttOffsetSchema);
      if (noteOffset != 0 && schema != nullptr && schema->DataType() == tvSLong && schema->ElementCount() == 1) {
        std::int32_t shift;
        std::memcpy(&shift, schema->Data().data(), sizeof shift);
        const std::int64_t original = noteOffset - shift;
        if (original >= 8 && original + noteReserve <= kLastAPP1Offset + 1) {
          noteOffset = original;
          std::memset(schema->FData.data(), 0, sizeof shift);
        }
      }
      if (noteOffset < 8) noteOffset = 8;
    }

    prepare(skExif, {skInterop});
    if (keepNote) layouts[Index(skExif)].DataAreaSize -= Even(note->DataSize());

    std::vector<std::byte> jpeg;
    if (FThumbnail && !FThumbnail->Empty()) {
      jpeg = ThumbnailBytes();
      if (static_cast<std::int64_t>(jpeg.size()) > kMaxThumbnailSize) {
        ShrinkThumbnail();
        // A thumbnail small enough in pixels that is still too large (other
        // data inside its JPEG) is encoded again from its pixels.
        if (!FThumbnail->HasPendingPixels()) FThumbnail->AssignBitmap(FThumbnail->Decode());
        if (FThumbnail->CompressionQuality() > 90) FThumbnail->SetCompressionQuality(90);
        jpeg = ThumbnailBytes();
        if (static_cast<std::int64_t>(jpeg.size()) > kMaxThumbnailSize)
          throw EExifThumbnailTooLarge(static_cast<std::int64_t>(jpeg.size()));
      }
      TExifSection& ifd1 = Sections(skThumbnail);
      ifd1.SetWord(ttCompression, 0, 6);  // JPEG compression
      ifd1.SetLongWord(ttJPEGInterchangeFormatLength, 0, static_cast<std::uint32_t>(jpeg.size()));
      prepare(skThumbnail, {skThumbnail});
      layouts[Index(skThumbnail)].DataAreaSize += static_cast<std::int64_t>(jpeg.size());
    }

    prepare(skMain, {skExif, skGPS});

    // Each section follows the one before; one that would overlap the maker
    // note's place goes behind it.
    std::int64_t position = 8;
    for (const TExifSectionId kind : kWrittenSections) {
      TSectionLayout& layout = layouts[Index(kind)];
      if (layout.DirectorySize == 0) continue;
      layout.Offset = position;
      if (keepNote && layout.End() > noteOffset && layout.Offset < noteOffset + noteReserve)
        layout.Offset = Even(noteOffset + noteReserve);
      position = layout.End();
    }
    const std::int64_t blockEnd = keepNote ? std::max(position, noteOffset + note->DataSize()) : position;
    if (blockEnd > 0xFFFFFFFFLL) throw EInvalidTiffData();

    // The pointers get their values without telling anyone: they only say
    // where things are in this block.
    const auto store = [](TExifTag* tag, std::int64_t value) {
      const auto v = static_cast<std::uint32_t>(value);
      std::memcpy(tag->FData.data(), &v, sizeof v);
      tag->FCachedText.clear();
    };
    for (const TExifSectionId kind : {skExif, skInterop, skGPS})
      if (pointers[Index(kind)] != nullptr) store(pointers[Index(kind)], layouts[Index(kind)].Offset);
    if (pointers[Index(skThumbnail)] != nullptr)
      store(pointers[Index(skThumbnail)], layouts[Index(skThumbnail)].End() - static_cast<std::int64_t>(jpeg.size()));

    // TIFF 6.0, section 2: byte order, 42, offset of IFD0.
    stream.WriteBuffer(kExifSignature.data(), static_cast<std::int64_t>(kExifSignature.size()));
    WriteWord(stream, order == boBigEndian ? 0x4D4D : 0x4949, boLittleEndian);
    WriteWord(stream, 42, order);
    WriteLongWord(stream, static_cast<std::uint32_t>(layouts[Index(skMain)].Offset), order);

    std::int64_t written = 8;  // relative to the TIFF header
    const auto padTo = [&](std::int64_t offset) {
      WriteZeros(stream, offset - written);
      written = offset;
    };
    bool noteWritten = false;
    const auto writeNote = [&] {
      padTo(noteOffset);
      WriteEntryData(*note, stream, order);
      written += note->DataSize();
      noteWritten = true;
    };
    for (const TExifSectionId kind : kWrittenSections) {
      const TSectionLayout& layout = layouts[Index(kind)];
      if (layout.DirectorySize == 0) continue;
      if (keepNote && !noteWritten && noteOffset + noteReserve <= layout.Offset) writeNote();
      padTo(layout.Offset);
      const TExifSection& section = RawSection(kind);
      WriteWord(stream, static_cast<std::uint16_t>(section.Count()), order);
      std::int64_t dataPos = layout.Offset + layout.DirectorySize;
      for (const TExifTag* tag : section) {
        if (keepNote && tag == note) {
          WriteEntry(*tag, stream, order, static_cast<std::uint32_t>(noteOffset));
          continue;
        }
        WriteEntry(*tag, stream, order, static_cast<std::uint32_t>(dataPos));
        if (tag->DataSize() > 4) dataPos += Even(tag->DataSize());
      }
      const std::int64_t next = kind == skMain ? layouts[Index(skThumbnail)].Offset : 0;
      WriteLongWord(stream, static_cast<std::uint32_t>(next), order);
      for (const TExifTag* tag : section) {
        if (keepNote && tag == note) continue;
        WriteEntryData(*tag, stream, order);
        if (tag->DataSize() > 4 && (tag->DataSize() & 1) != 0) WriteZeros(stream, 1);
      }
      if (kind == skThumbnail) stream.WriteBuffer(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
      written = layout.End();
    }
    if (keepNote && !noteWritten) writeNote();
    // The stream is left at the block's end.
    stream.SetPosition(start + 6 + blockEnd);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

}  // namespace zelk
