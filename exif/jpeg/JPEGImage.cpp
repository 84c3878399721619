/*
 * Keeps a JPEG image either as compressed bytes or as pixels still to be encoded, never both, and
 * converts between the two with TurboJPEG. Loading reads only the header and stores the bytes; a
 * new bitmap replaces the bytes and waits until Bytes() encodes it, which saving does too. Decode
 * goes the other way and leaves the object unchanged. Codec handles belong to the thread, not to
 * the image, and a decompressor that reports a failure is dropped before the next picture. FitSize
 * and ResampleArea need no image object: one computes a target size, the other averages pixels to
 * a given size.
 */
#include "exif/jpeg/JPEGImage.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace zelk {

namespace {

struct THandleDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using THandle = std::unique_ptr<void, THandleDeleter>;

// One codec handle of each kind per thread: a handle may not be shared
// between threads, and making one costs more than a thumbnail's header.
THandle& DecompressorHandle() {
  thread_local THandle handle(tjInitDecompress());
  return handle;
}

tjhandle Decompressor() {
  THandle& handle = DecompressorHandle();
  // The slot is empty after DiscardDecompressor or after a failed first attempt, so the handle is
  // made again here.
  if (!handle) handle.reset(tjInitDecompress());
  if (!handle) throw EJPEGError(tjGetErrorStr2(nullptr));
  return handle.get();
}

// A header read that fails halfway leaves the handle in the middle of the
// header (libjpeg-turbo 2.1 does not abort it), and the next picture on this
// thread would be read from that state: the thread gets a fresh handle.
void DiscardDecompressor() { DecompressorHandle().reset(); }

tjhandle Compressor() {
  thread_local THandle handle(tjInitCompress());
  if (!handle) throw EJPEGError(tjGetErrorStr2(nullptr));
  return handle.get();
}

[[noreturn]] void Fail(tjhandle handle) { throw EJPEGError(tjGetErrorStr2(handle)); }

struct THeader {
  int Width = 0, Height = 0;
};

// The header's size, or EJPEGError with the codec's message.
THeader ReadHeader(std::span<const std::byte> bytes) {
  THeader header;
  // TurboJPEG takes the length as unsigned long, which has 32 bits on some platforms, Windows
  // among them; a longer span would be cut short by the cast below.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<unsigned long>::max()))
    throw EJPEGError("JPEG data are empty or too large");
  int subsampling = 0, colorspace = 0;
  tjhandle handle = Decompressor();
  if (tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<unsigned long>(bytes.size()), &header.Width, &header.Height, &subsampling,
                          &colorspace) != 0) {
    // The message is fetched first, because discarding destroys the handle that it is asked from.
    EJPEGError error(tjGetErrorStr2(handle));
    DiscardDecompressor();
    throw error;
  }
  if (header.Width <= 0 || header.Height <= 0) throw EJPEGError("JPEG image has no pixels");
  return header;
}

// Round to the nearest integer, halves to the even neighbour (the default
// rounding mode of IEEE 754 arithmetic).
int RoundHalfEven(double value) {
  const double rounded = std::nearbyint(value);
  // Converting a double beyond the int range is undefined, so large values stop at the largest
  // int.
  if (rounded >= 2147483647.0) return 2147483647;
  return static_cast<int>(rounded);
}

// For one axis: for each target pixel, the source pixels it covers and how
// much of each (the weights of a pixel add up to 1).
struct TSpan {
  int First = 0;
  std::vector<float> Weights;
};

// Target pixel t covers the source from t * scale to (t + 1) * scale. Reducing 5 pixels to 2 gives
// a scale of 2.5: the first target pixel covers pixels 0, 1 and 2 by 1, 1 and 0.5, which become
// the weights 0.4, 0.4 and 0.2. targetSize must be above 0.
std::vector<TSpan> AreaSpans(int sourceSize, int targetSize) {
  std::vector<TSpan> spans(static_cast<std::size_t>(targetSize));
  const double scale = static_cast<double>(sourceSize) / targetSize;
  for (int t = 0; t < targetSize; ++t) {
    const double from = t * scale, to = (t + 1) * scale;
    TSpan& span = spans[static_cast<std::size_t>(t)];
    span.First = std::min(static_cast<int>(from), sourceSize - 1);
    // The end is exclusive: a span that ends at exactly 5.0 has pixel 4 as its last.
    const int last = std::min(static_cast<int>(std::ceil(to)) - 1, sourceSize - 1);
    double total = 0;
    for (int s = span.First; s <= std::max(last, span.First); ++s) {
      const double covered = std::min<double>(to, s + 1) - std::max<double>(from, s);
      span.Weights.push_back(static_cast<float>(std::max(covered, 0.0)));
      total += std::max(covered, 0.0);
    }
    // Should rounding leave nothing covered, the first pixel counts in full, which also avoids a
    // division by zero.
    if (total <= 0) {
      span.Weights.assign(1, 1.0f);
      continue;
    }
    for (float& w : span.Weights) w = static_cast<float>(w / total);
  }
  return spans;
}

}  // namespace

// Example: 1600 x 1500 into 160 x 120 has the ratio 1.067. The full width would need a height of
// 150, which is too much, so the height becomes 120 and the width 128. Square images take the
// second branch.
void FitSize(int width, int height, int maxWidth, int maxHeight, int& fitWidth, int& fitHeight) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  maxWidth = std::max(maxWidth, 1);
  maxHeight = std::max(maxHeight, 1);
  const double ratio = static_cast<double>(width) / height;
  int w, h;
  if (height < width) {
    w = maxWidth;
    h = RoundHalfEven(maxWidth / ratio);
    if (h > maxHeight) {
      h = maxHeight;
      w = RoundHalfEven(ratio * maxHeight);
    }
  } else {
    h = maxHeight;
    w = RoundHalfEven(ratio * maxHeight);
    if (w > maxWidth) {
      w = maxWidth;
      h = RoundHalfEven(maxWidth / ratio);
    }
  }
  // Very long images can round to 0: 10000 x 10 into 160 x 120 gives a height of 0.16.
  fitWidth = std::max(w, 1);
  fitHeight = std::max(h, 1);
}

// Invalid sizes give an empty bitmap. Empty() looks at the sizes only, so source.Pixels must
// really hold Width * Height * 3 bytes.
TBitmap ResampleArea(const TBitmap& source, int width, int height) {
  TBitmap target;
  if (source.Empty() || width <= 0 || height <= 0) return target;
  target.Width = width;
  target.Height = height;
  const std::vector<TSpan> columns = AreaSpans(source.Width, width);
  const std::vector<TSpan> rows = AreaSpans(source.Height, height);
  // Rows first into a float buffer of target width, then columns.
  const auto sw = static_cast<std::size_t>(source.Width);
  std::vector<float> horizontal(static_cast<std::size_t>(source.Height) * static_cast<std::size_t>(width) * 3);
  for (std::size_t y = 0; y < static_cast<std::size_t>(source.Height); ++y) {
    const std::uint8_t* in = source.Pixels.data() + y * sw * 3;
    float* out = horizontal.data() + y * static_cast<std::size_t>(width) * 3;
    for (std::size_t x = 0; x < columns.size(); ++x) {
      float r = 0, g = 0, b = 0;
      const TSpan& span = columns[x];
      for (std::size_t k = 0; k < span.Weights.size(); ++k) {
        const std::uint8_t* p = in + (static_cast<std::size_t>(span.First) + k) * 3;
        r += span.Weights[k] * p[0];
        g += span.Weights[k] * p[1];
        b += span.Weights[k] * p[2];
      }
      out[3 * x] = r;
      out[3 * x + 1] = g;
      out[3 * x + 2] = b;
    }
  }
  target.Pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  const std::size_t rowFloats = static_cast<std::size_t>(width) * 3;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    const TSpan& span = rows[y];
    std::uint8_t* out = target.Pixels.data() + y * rowFloats;
    for (std::size_t i = 0; i < rowFloats; ++i) {
      float sum = 0;
      for (std::size_t k = 0; k < span.Weights.size(); ++k)
        sum += span.Weights[k] * horizontal[(static_cast<std::size_t>(span.First) + k) * rowFloats + i];
      // Float sums can end slightly above 255, and without the clamp the cast could wrap white to
      // black.
      out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
    }
  }
  return target;
}

// ---------------------------------------------------------------- TJPEGImage

void TJPEGImage::Changed() {
  if (FOnChange) FOnChange(*this);
}

void TJPEGImage::LoadFromBytes(std::span<const std::byte> bytes) {
  // This comes before any member changes, so a header that cannot be read leaves the image as it
  // was.
  const THeader header = ReadHeader(bytes);
  FData.assign(bytes.begin(), bytes.end());
  FBitmap.reset();
  FWidth = header.Width;
  FHeight = header.Height;
  Changed();
}

void TJPEGImage::LoadFromStream(TStream& stream, std::int64_t count) {
  const std::int64_t position = stream.GetPosition();
  const std::int64_t size = stream.GetSize();
  // Checked before the buffer is allocated, so a false count costs no memory. The subtraction
  // cannot overflow as position + count could.
  if (count < 0 || position < 0 || position > size || count > size - position) throw EReadError();
  std::vector<std::byte> bytes(static_cast<std::size_t>(count));
  stream.ReadBuffer(bytes.data(), count);
  LoadFromBytes(bytes);
}

std::span<const std::byte> TJPEGImage::Bytes() {
  if (FBitmap) {
    const TBitmap& bitmap = *FBitmap;
    tjhandle handle = Compressor();
    // A null pointer lets TurboJPEG allocate the output, which then has to go back through tjFree
    // on both paths.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    if (tjCompress2(handle, bitmap.Pixels.data(), bitmap.Width, 0, bitmap.Height, TJPF_RGB, &out, &outSize,
                    TJSAMP_420, FQuality, 0) != 0) {
      tjFree(out);
      Fail(handle);
    }
    FData.assign(reinterpret_cast<const std::byte*>(out), reinterpret_cast<const std::byte*>(out) + outSize);
    tjFree(out);
    // bitmap refers into FBitmap, so its size is copied before the reset; Width() and Height() use
    // these fields from then on.
    FWidth = bitmap.Width;
    FHeight = bitmap.Height;
    FBitmap.reset();
  }
  return FData;
}

void TJPEGImage::SaveToStream(TStream& stream) {
  const std::span<const std::byte> bytes = Bytes();
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void TJPEGImage::Assign(const TJPEGImage& source) {
  // Assigning an image to itself fires no event. Otherwise the quality is copied too, but the
  // handler stays this object's own.
  if (&source == this) return;
  FData = source.FData;
  FBitmap = source.FBitmap;
  FWidth = source.FWidth;
  FHeight = source.FHeight;
  FQuality = source.FQuality;
  Changed();
}

void TJPEGImage::AssignBitmap(TBitmap bitmap) {
  FData.clear();
  FWidth = FHeight = 0;
  if (bitmap.Empty()) FBitmap.reset();
  else FBitmap = std::move(bitmap);
  Changed();
}

void TJPEGImage::Clear() {
  if (Empty()) return;
  FData.clear();
  FBitmap.reset();
  FWidth = FHeight = 0;
  Changed();
}

// The quality is read when pending pixels are encoded, so it may still be set after AssignBitmap;
// bytes already encoded do not change.
void TJPEGImage::SetCompressionQuality(int value) { FQuality = std::clamp(value, 1, 100); }

TBitmap TJPEGImage::Decode(int minWidth, int minHeight) const {
  // Pending pixels come back at their full size, whatever minimum was asked for.
  if (FBitmap) return *FBitmap;
  TBitmap bitmap;
  if (FData.empty()) return bitmap;
  // The codec keeps a progressive image's coefficients at full size whatever
  // the scale, so the header's own size is what is limited.
  if (static_cast<std::int64_t>(FWidth) * FHeight > kMaxDecodedPixels)
    throw EJPEGError(Format("JPEG image too large to decode (%d x %d pixels)", FWidth, FHeight));
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  // Full size stays chosen when no smaller scale is enough, even if the image itself is below the
  // minimum. For 1600 x 1200 and a minimum of 300 x 200, 1/8 gives 200 x 150, too small, so 2/8
  // with 400 x 300 is taken.
  tjscalingfactor chosen{1, 1};
  for (int i = 0; i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom) continue;  // enlarging factors
    if (TJSCALED(FWidth, f) < minWidth || TJSCALED(FHeight, f) < minHeight) continue;
    // Compares the fractions without dividing: 1/4 is below 3/8 because 1 * 8 < 3 * 4.
    if (static_cast<std::int64_t>(f.num) * chosen.denom < static_cast<std::int64_t>(chosen.num) * f.denom) chosen = f;
  }
  bitmap.Width = TJSCALED(FWidth, chosen);
  bitmap.Height = TJSCALED(FHeight, chosen);
  bitmap.Pixels.resize(static_cast<std::size_t>(bitmap.Width) * static_cast<std::size_t>(bitmap.Height) * 3);
  tjhandle handle = Decompressor();
  // A progressive image with thousands of scans is a way to make a decoder
  // work for minutes: at most 500 are decoded.
  if (tjDecompress2(handle, reinterpret_cast<const unsigned char*>(FData.data()),
                    static_cast<unsigned long>(FData.size()), bitmap.Pixels.data(), bitmap.Width, 0, bitmap.Height,
                    TJPF_RGB, TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(handle) != TJERR_WARNING) {
    // Mere warnings do not get here; the pixels decoded are returned despite them.
    EJPEGError error(tjGetErrorStr2(handle));
    DiscardDecompressor();
    throw error;
  }
  return bitmap;
}

}  // namespace zelk
