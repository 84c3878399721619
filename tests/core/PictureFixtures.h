#pragma once
// JPEG pictures made in the test through the engine's own codec: a picture of
// one colour, with or without an Exif block (capture date, orientation, and a
// thumbnail of another colour), so that a test can tell which of them a
// reader showed. Sizes a header claims can be set beyond what the codec
// decodes, as a hostile file would.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "exif/base/Streams.h"
#include "exif/jpeg/JPEGImage.h"
#include "exif/tiff/Exif.h"

namespace kelvane_test {

using TRgb = std::array<std::uint8_t, 3>;

struct TPictureRecipe {
  int Width = 640;
  int Height = 480;
  TRgb Colour{30, 60, 220};
  // The size the picture's SOF claims (0: the real one).
  int ClaimedWidth = 0;
  int ClaimedHeight = 0;
  bool Exif = false;
  zelk::TDateTime CaptureDate = 0;
  zelk::TTiffOrientation Orientation = zelk::toUndefined;
  bool Thumbnail = false;
  int ThumbnailWidth = 160;
  int ThumbnailHeight = 120;
  TRgb ThumbnailColour{220, 40, 30};
  int ClaimedThumbnailWidth = 0;
  int ClaimedThumbnailHeight = 0;
};

inline zelk::TBitmap Plain(int width, int height, const TRgb& colour) {
  zelk::TBitmap bitmap;
  bitmap.Width = width;
  bitmap.Height = height;
  bitmap.Pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (std::size_t i = 0; i < bitmap.Pixels.size(); i += 3)
    for (std::size_t c = 0; c < 3; ++c) bitmap.Pixels[i + c] = colour[c];
  return bitmap;
}

// JPEG T.81, B.2.2: the frame header of a baseline picture (SOF0) holds the
// height and then the width, each in two bytes, five bytes after its marker.
inline void ClaimSize(std::string& jpeg, int width, int height) {
  const std::size_t at = jpeg.find("\xFF\xC0");
  if (at == std::string::npos || at + 9 > jpeg.size()) throw std::logic_error("no SOF0");
  jpeg[at + 5] = static_cast<char>(height >> 8);
  jpeg[at + 6] = static_cast<char>(height & 0xFF);
  jpeg[at + 7] = static_cast<char>(width >> 8);
  jpeg[at + 8] = static_cast<char>(width & 0xFF);
}

inline std::string Encoded(int width, int height, const TRgb& colour, int claimedWidth, int claimedHeight) {
  zelk::TJPEGImage image;
  image.AssignBitmap(Plain(width, height, colour));
  const std::span<const std::byte> bytes = image.Bytes();
  std::string jpeg(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (claimedWidth > 0) ClaimSize(jpeg, claimedWidth, claimedHeight);
  return jpeg;
}

// The picture: SOI, an APP1 segment with the Exif block when asked for, and
// the rest of the encoded picture.
inline std::string PictureJpeg(const TPictureRecipe& recipe) {
  const std::string picture = Encoded(recipe.Width, recipe.Height, recipe.Colour, recipe.ClaimedWidth, recipe.ClaimedHeight);
  if (!recipe.Exif && !recipe.Thumbnail) return picture;
  zelk::TExifData exif;
  if (recipe.CaptureDate != 0) exif.SetDateTimeOriginal(recipe.CaptureDate);
  if (recipe.Orientation != zelk::toUndefined) exif.SetOrientation(recipe.Orientation);
  if (recipe.Thumbnail) {
    const std::string thumbnail = Encoded(recipe.ThumbnailWidth, recipe.ThumbnailHeight, recipe.ThumbnailColour,
                                          recipe.ClaimedThumbnailWidth, recipe.ClaimedThumbnailHeight);
    zelk::TJPEGImage image;
    image.LoadFromBytes(std::as_bytes(std::span(thumbnail.data(), thumbnail.size())));
    exif.SetThumbnail(&image);
  }
  zelk::TMemoryStream block;
  exif.SaveExifBlock(block);
  const auto length = static_cast<std::size_t>(block.GetSize()) + 2;
  if (length > 0xFFFF) throw std::logic_error("Exif block too large");
  std::string jpeg = "\xFF\xD8\xFF\xE1";
  jpeg += static_cast<char>(length >> 8);
  jpeg += static_cast<char>(length & 0xFF);
  jpeg.append(reinterpret_cast<const char*>(block.Memory()), length - 2);
  jpeg.append(picture, 2, std::string::npos);
  return jpeg;
}

}  // namespace kelvane_test
