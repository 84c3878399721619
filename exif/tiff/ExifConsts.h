#pragma once
// The messages of the Exif engine's errors. They are English, like every
// message the engine raises; the windows show them as they stand.

namespace zelk {

extern const char* const SMalformedTiffData;         // TIFF header: byte order or magic number wrong
extern const char* const SNoExifHeaderFound;         // no "Exif\0\0" where an Exif block must start
extern const char* const STagAlreadyExists;          // printf form with the tag number in decimal
extern const char* const SNotOnlyASCIIError;         // non-ASCII text for an ASCII tag
extern const char* const SIllegalEditOfExifData;     // an edit that would change the block's layout
extern const char* const SInvalidMakerNoteFormat;    // the maker note no longer fits its class
extern const char* const SThumbnailTooLarge;         // printf form with the size in bytes

}  // namespace zelk
