#pragma once
// Exif metadata in memory and its reading from TIFF blocks and JPEG files:
// the headers of the Exif engine in one. Each part has its own header beside
// this one: ExifTypes.h (errors, value types, text helpers), ExifTag.h (tags
// and sections), ExifMakerNotes.h, ExifValues.h (the value classes),
// ExifProperties.h (the table of the named properties) and ExifData.h (the
// container). The TIFF reader and writer under them,
// ExifTiff.h, is the engine's own and not included here.

#include "exif/tiff/ExifData.h"
#include "exif/tiff/ExifMakerNotes.h"
#include "exif/tiff/ExifProperties.h"
#include "exif/tiff/ExifTag.h"
#include "exif/tiff/ExifTypes.h"
#include "exif/tiff/ExifValues.h"
