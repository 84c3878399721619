#include "core/PictureRead.h"

#include <memory>

#include "core/RawFiles.h"
#include "core/Sidecar.h"

#include "core/PictureMetadata.h"
#include "core/TagRun.h"
#include "exif/iptc/IPTC.h"

namespace kelvane {

namespace {

// JPEG T.81, B.1.1.2: a JPEG file opens with SOI (FF D8).
bool OpensWithSoi(zelk::TStream& file) {
  std::uint8_t marker[2] = {};
  file.SetPosition(0);
  return file.Read(marker, 2) == 2 && marker[0] == 0xFF && marker[1] == 0xD8;
}

// TIFF 6.0 knows orientations 1 to 8; anything else is shown as stored.
zelk::TTiffOrientation KnownOrientation(zelk::TTiffOrientation value) {
  return value >= zelk::toTopLeft && value <= zelk::toLeftBottom ? value : zelk::toTopLeft;
}

// The picture at the smallest scale of at least minWidth x minHeight, or
// empty when the codec refuses it (damaged, or beyond its pixel limit).
zelk::TBitmap TryDecode(const zelk::TJPEGImage& image, int minWidth, int minHeight) {
  try {
    return image.Decode(minWidth, minHeight);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

TFieldSet ReadPictureFields(zelk::TStream& picture) { return FieldSetOf(ReadReconciled(picture).Values); }

TFieldSet ReadPictureFields(const std::string& fileName) {
  if (IsRawFileName(fileName)) return FieldSetOf(ReadRawReading(fileName).Values);
  zelk::TFileStream file(fileName);
  return ReadPictureFields(file);
}

TPictureReading ReadRawReading(const std::string& rawPath) {
  TPictureReading reading;
  zelk::TIPTCData none;
  const std::optional<std::string> sidecar = ExistingSidecar(rawPath, TSidecarNaming::snReplaceExtension);
  if (!sidecar) {
    reading.Values = Reconcile(none, TIptcSync::syNoIptc, nullptr);
    return reading;
  }
  zelk::TSourceFile file(*sidecar);
  if (file.GetSize() > 64 * 1024 * 1024) throw EUnreadableSidecar(*sidecar);
  std::string bytes(static_cast<std::size_t>(file.GetSize()), '\0');
  file.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  const std::unique_ptr<zelk::TXMPPacket> packet = ParseSidecar(bytes, *sidecar);
  reading.HasXmp = true;
  reading.Values = Reconcile(none, TIptcSync::syNoIptc, packet.get());
  return reading;
}

TPictureSources PictureSources(zelk::TSourceFile& file) {
  TPictureSources sources;
  const bool raw = IsTiffRawFileName(file.FileName());
  if (!raw && !OpensWithSoi(file)) return sources;
  sources.SelfIsJpeg = !raw;
  try {
    // Only the header segments are read, into the file's front buffer,
    // where the IPTC reader finds them again; of a raw file only its
    // directories.
    zelk::TExifData exif;
    file.SetPosition(0);
    if (raw) LoadRawExif(exif, file.FileName());
    else exif.LoadFromJPEGStream(file);
    sources.Orientation = KnownOrientation(exif.GetOrientation());
    sources.CaptureDate = exif.GetDateTimeOriginal();
    if (const zelk::TJPEGImage* thumbnail = exif.ThumbnailOrNull(); thumbnail && !thumbnail->Empty()) {
      const std::span<const std::byte> bytes = exif.Thumbnail().Bytes();
      sources.Embedded.assign(bytes.begin(), bytes.end());
    }
  } catch (const std::exception&) {
    // Exif data that cannot be read take nothing from the picture itself.
  }
  return sources;
}

TPicturePreview ReadPicturePreview(const std::string& fileName, int minWidth, int minHeight) {
  TPicturePreview preview;
  std::unique_ptr<zelk::TSourceFile> file;
  try {
    file = std::make_unique<zelk::TSourceFile>(fileName);
  } catch (const std::exception& error) {
    preview.FieldsError = error.what();
    return preview;
  }

  const TPictureSources sources = PictureSources(*file);
  preview.Orientation = sources.Orientation;
  try {
    file->SetPosition(0);
    preview.Fields = IsRawFileName(fileName) ? ReadPictureFields(fileName) : ReadPictureFields(*file);
  } catch (const std::exception& error) {
    preview.FieldsError = error.what();
  }
  preview.CaptureDate = sources.CaptureDate;
  if (preview.CaptureDate == 0 && preview.Fields && preview.Fields->DateCreated)
    preview.CaptureDate = *preview.Fields->DateCreated;

  // The embedded picture when it is large enough: no need to read further.
  zelk::TJPEGImage embedded;
  if (!sources.Embedded.empty()) {
    try {
      embedded.LoadFromBytes(sources.Embedded);
    } catch (const std::exception&) {
      // A thumbnail whose header cannot be read is no thumbnail.
    }
  }
  if (!embedded.Empty() && embedded.Width() >= minWidth && embedded.Height() >= minHeight) {
    preview.Picture = TryDecode(embedded, minWidth, minHeight);
    if (!preview.Picture.Empty()) return preview;
  }

  // The file's own picture, read whole into the file's buffer (the header
  // segments are there already) and decoded scaled down.
  const std::int64_t size = file->GetSize();
  if (sources.SelfIsJpeg && size > 0 && size <= kMaxDecodedFileSize) {
    try {
      std::byte last{};
      file->SetPosition(size - 1);
      file->ReadBuffer(&last, 1);
      zelk::TJPEGImage self;
      self.LoadFromBytes(file->LoadedBytes(0, size));
      preview.Picture = TryDecode(self, minWidth, minHeight);
    } catch (const std::exception&) {
      // A picture that cannot be decoded: the embedded one, if any.
    }
    if (!preview.Picture.Empty()) return preview;
  }

  // A small embedded picture is better than none.
  if (!embedded.Empty()) preview.Picture = TryDecode(embedded, embedded.Width(), embedded.Height());
  return preview;
}

}  // namespace kelvane
