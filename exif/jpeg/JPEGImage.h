#pragma once
// The JPEG image the Exif thumbnail is: compressed bytes kept as they are,
// decoded only when the image has to be reduced, and encoded again after it
// was given new pixels. A thin layer over libjpeg-turbo's TurboJPEG API,
// which stays private to the engine.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "exif/base/Errors.h"
#include "exif/base/Streams.h"

namespace zelk {

// A failure of the JPEG codec, with the codec's message.
class EJPEGError : public EInvalidGraphic {
public:
  using EInvalidGraphic::EInvalidGraphic;
};

// Pixels in memory: Width x Height, 3 bytes (R, G, B) each, rows top down
// without padding.
struct TBitmap {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Pixels;

  bool Empty() const { return Width <= 0 || Height <= 0; }
};

// The most pixels a decode may produce. A thumbnail's header can claim up to
// 65535 x 65535 pixels in a few bytes; such a claim is refused before any
// pixel buffer is allocated.
inline constexpr std::int64_t kMaxDecodedPixels = 4096 * 4096;

// The size of an image of width x height that fits into maxWidth x maxHeight
// with its proportions kept: landscape images take the full width, the
// others the full height, unless the other side would then be too large.
// Smaller images are enlarged. Sizes are rounded to the nearest integer,
// halves to even. A side below 1 counts as 1, and the result is at least
// 1 x 1.
void FitSize(int width, int height, int maxWidth, int maxHeight, int& fitWidth, int& fitHeight);

// Box-filter resampling: each target pixel is the average of the source
// area it covers (weighted by how much of each source pixel it covers).
TBitmap ResampleArea(const TBitmap& source, int width, int height);

class TJPEGImage {
public:
  using TChangeEvent = std::function<void(TJPEGImage& sender)>;

  // Quality of a new encoding when none is set (1 to 100).
  static constexpr int kDefaultQuality = 90;

  TJPEGImage() = default;
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  // Neither JPEG bytes nor pixels.
  bool Empty() const { return FData.empty() && !FBitmap; }
  // Of the pixels given last, or from the JPEG header.
  int Width() const { return FBitmap ? FBitmap->Width : FWidth; }
  int Height() const { return FBitmap ? FBitmap->Height : FHeight; }

  // Takes the JPEG bytes as its image: their header gives width and height
  // (EJPEGError when it cannot be decoded; the image is then unchanged).
  // Fires the change event.
  void LoadFromBytes(std::span<const std::byte> bytes);
  // count bytes from the stream's position (EReadError when fewer are left).
  void LoadFromStream(TStream& stream, std::int64_t count);
  // The JPEG bytes; pixels given since the last encoding are encoded first,
  // at CompressionQuality. Writes nothing for an empty image.
  void SaveToStream(TStream& stream);
  // The JPEG bytes as SaveToStream writes them.
  std::span<const std::byte> Bytes();

  // Becomes a copy of source (its bytes and pending pixels); fires the change
  // event.
  void Assign(const TJPEGImage& source);
  // Takes the pixels as its image, encoded at the next save; fires the change
  // event. An empty bitmap empties the image.
  void AssignBitmap(TBitmap bitmap);
  // Empties the image; fires the change event when it held one.
  void Clear();

  // The pixels, decoded at the smallest of the codec's scales (1/8, 2/8 ...
  // 1) that still gives at least minWidth x minHeight, so that a reduction
  // never needs a full-size decode. EJPEGError when the image cannot be
  // decoded or would be larger than kMaxDecodedPixels.
  TBitmap Decode(int minWidth, int minHeight) const;
  // The pixels at full size.
  TBitmap Decode() const { return Decode(Width(), Height()); }

  int CompressionQuality() const { return FQuality; }
  void SetCompressionQuality(int value);
  // Pixels wait to be encoded.
  bool HasPendingPixels() const { return FBitmap.has_value(); }

  void SetOnChange(TChangeEvent handler) { FOnChange = std::move(handler); }

private:
  void Changed();

  std::vector<std::byte> FData;
  std::optional<TBitmap> FBitmap;
  int FWidth = 0;
  int FHeight = 0;
  int FQuality = kDefaultQuality;
  TChangeEvent FOnChange;
};

}  // namespace zelk
