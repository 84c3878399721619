/*
 * Defines the error texts once; without the header's extern declarations these const pointers
 * would get internal linkage and other units could not link to them.
 */
#include "exif/tiff/ExifConsts.h"

namespace zelk {

const char* const SMalformedTiffData = "Malformed TIFF data";
const char* const SNoExifHeaderFound = "No Exif header found";
const char* const STagAlreadyExists = "Tag with ID of \"%d\" already exists in section";
const char* const SNotOnlyASCIIError = "Tag may contain only ASCII string data";
const char* const SIllegalEditOfExifData =
    "Illegal attempt to edit the Exif data in such a way that it would change the file structure";
const char* const SInvalidMakerNoteFormat = "Invalid MakerNote format";
// Needs a long long argument; the limit is literal text and must follow kMaxThumbnailSize.
const char* const SThumbnailTooLarge = "Exif thumbnail too large (%lld bytes, at most 61440)";

}  // namespace zelk
