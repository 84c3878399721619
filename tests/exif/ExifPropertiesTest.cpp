// The named Exif properties and the value classes: one row per property
// (tag, type, XMP mirror) set, read back and cleared; the value classes'
// bit and element rules; Rewrite under the three update policies on
// containers made for the case and loaded from JPEGs made in memory. The
// real files are in ExifXmpReferenceTest.cpp.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "exif/tiff/Exif.h"

using namespace zelk;

namespace {

// The value of a mirrored property as the packet reads it (arrays joined
// with ","), or "(none)".
std::string Mirror(TCustomExifData& data, TXMPKnownSchema kind, const std::string& name) {
  // Both lookups hand their result back through the reference argument. The property search runs
  // only after the schema was found, so neither null pointer is followed. A missing schema and a
  // missing property give the same "(none)".
  TXMPSchema* schema = nullptr;
  TXMPProperty* property = nullptr;
  if (!data.XMPPacket().FindSchema(kind, schema) || !schema->FindProperty(name, property)) return "(none)";
  return property->ReadValue();
}

// Reads one field of a structure in the Exif schema, such as Fired inside Flash, where Mirror
// reads a whole property. "(none)" stands for a missing schema, structure or field alike, so a
// test that expects it does not show which of them was absent.
std::string Field(TCustomExifData& data, const std::string& name, const std::string& field) {
  TXMPSchema* schema = nullptr;
  TXMPProperty* property = nullptr;
  TXMPProperty* sub = nullptr;
  // The order matters: each search uses the pointer that the one before it filled in, and the
  // first failure ends the chain before a null pointer is used.
  if (!data.XMPPacket().FindSchema(ksExif, schema) || !schema->FindProperty(name, property) ||
      !property->FindSubProperty(field, sub))
    return "(none)";
  return sub->ReadValue();
}

// Every tag of every section as "section id type count text", for
// comparing the tags before and after an operation.
std::string Tags(TCustomExifData& data) {
  std::string out;
  // The sections are visited in a fixed order, so two texts can be compared directly. Type and
  // count are part of each line because a tag rewritten as another type, or with a different
  // number of elements, could still show the same text.
  for (const TExifSectionId kind : {skMain, skExif, skInterop, skGPS, skThumbnail}) {
    for (const TExifTag* tag : data.Sections(kind)) {
      out += std::to_string(static_cast<int>(kind)) + " " + std::to_string(tag->ID()) + " " +
             std::to_string(static_cast<int>(tag->DataType())) + " " + std::to_string(tag->ElementCount()) + " " +
             tag->AsText() + "\n";
    }
  }
  return out;
}

// Copies the raw value bytes of a tag into a vector that EXPECT_EQ can compare and print. A
// missing tag gives an empty vector, so a comparison with expected bytes fails instead of
// following a null pointer.
std::vector<std::uint8_t> Bytes(const TExifTag* tag) {
  if (tag == nullptr) return {};
  const auto data = tag->Data();
  std::vector<std::uint8_t> out(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) out[i] = std::to_integer<std::uint8_t>(data[i]);
  return out;
}

// Builds an unsigned fraction exactly as given, without reducing it. R(28, 10) reaches the setters
// as 28 over 10, and the FRACTION_ROW mirror text "28/10" depends on that.
TTiffRational R(std::uint32_t n, std::uint32_t d) { return {n, d}; }

// ------------------------------------------------------- the property table

struct TPropertyRow {
  // The property's name, used for SCOPED_TRACE, so that a failure inside the loops names the row
  // it belongs to.
  const char* Name;
  // Section and Tag say where the value must appear after Set and be gone after Clear. The same
  // tag can stand in two sections: ttOrientation has one row in skMain and another in skThumbnail.
  TExifSectionId Section;
  TExifTagID Tag;
  // The type the tag must have when the setter creates it in an empty container. Setting a tag
  // that already exists may keep another type, which PixelDimensionsKeepOrWidenTheirType checks.
  TTiffValueType Type;
  TXMPKnownSchema Schema;  // ksUnknown: not mirrored
  // The name inside the schema, which need not be the property's own: Software is mirrored as
  // CreatorTool and Keywords as subject. Rows that are not mirrored leave it empty.
  const char* XMPName;
  std::function<void(TExifData&)> Set;     // sets a sample value
  // Compared as Mirror returns it, so array elements are joined with "," and a fraction is written
  // as text. In rows with ksUnknown it is empty and not compared.
  const char* XMPValue;                    // the mirror of that value
  std::function<bool(TExifData&)> Check;   // the getter returns the sample value
  // Passes the value that stands for "no value" in this property, such as an empty text, an empty
  // fraction, 0xFFFF or an unknown enumerator. The setter must then remove the tag instead of
  // storing that value.
  std::function<void(TExifData&)> Clear;   // sets the missing value
};

// Name is both turned into a string and pasted into Set and Get, so it must match the accessor
// names exactly. Value is used for setting and for checking, which means the getter has to return
// the text unchanged. An empty text clears the property.
#define TEXT_ROW(Name, Section, Tag, Schema, XMPName, Value, Mirrored)                                   \
  TPropertyRow {                                                                                         \
    #Name, Section, Tag, tvAscii, Schema, XMPName, [](TExifData& d) { d.Set##Name(Value); }, Mirrored,    \
        [](TExifData& d) { return d.Get##Name() == Value; }, [](TExifData& d) { d.Set##Name(""); }       \
  }
// For the texts stored as BYTE tags in the main directory. The sample has letters outside ASCII to
// test the conversion to UTF-8, and a semicolon to tell lists from plain text: Keywords and Author
// are split into "Grüße,Straße", while Title, Subject and Comments keep "Grüße; Straße".
#define WIDE_ROW(Name, Tag, Schema, XMPName, Mirrored)                                                      \
  TPropertyRow {                                                                                          \
    #Name, skMain, Tag, tvByte, Schema, XMPName, [](TExifData& d) { d.Set##Name(u"Grüße; Straße"); }, Mirrored, \
        [](TExifData& d) { return d.Get##Name() == u"Grüße; Straße"; }, [](TExifData& d) { d.Set##Name(u""); } \
  }
// The sample 28/10 is deliberately not in lowest terms: a setter or mirror that reduced it to 14/5
// would fail the "28/10" comparison. An empty fraction is the missing value.
#define FRACTION_ROW(Name, Section, Tag, XMPName)                                                          \
  TPropertyRow {                                                                                          \
    #Name, Section, Tag, tvRational, ksExif, XMPName, [](TExifData& d) { d.Set##Name(R(28, 10)); }, "28/10", \
        [](TExifData& d) { return d.Get##Name() == R(28, 10); }, [](TExifData& d) { d.Set##Name({}); }     \
  }
// The negative numerator checks that the sign survives both the SRATIONAL tag and the mirror text.
// These properties carry the same name in XMP, so Name also serves as XMPName.
#define SIGNED_ROW(Name, Tag)                                                                              \
  TPropertyRow {                                                                                          \
    #Name, skExif, Tag, tvSRational, ksExif, #Name, [](TExifData& d) { d.Set##Name({-1, 3}); }, "-1/3",     \
        [](TExifData& d) { return d.Get##Name() == TTiffSignedRational{-1, 3}; },                         \
        [](TExifData& d) { d.Set##Name({}); }                                                             \
  }
// Missing is a parameter because the word that clears the property differs: the rows pass 0xFFFF,
// except ColorSpace, which passes 0. The sample 2 must therefore differ from both.
#define WORD_ROW(Name, Tag, Missing)                                                                       \
  TPropertyRow {                                                                                          \
    #Name, skExif, Tag, tvShort, ksExif, #Name, [](TExifData& d) { d.Set##Name(2); }, "2",                 \
        [](TExifData& d) { return d.Get##Name() == 2; }, [](TExifData& d) { d.Set##Name(Missing); }       \
  }
// The tag is text, but the mirror is an ISO date-time with milliseconds and no zone, unlike the
// GPS row, whose mirror ends in "Z". A date-time of 0 is the missing value.
#define DATE_ROW(Name, Section, Tag, Schema, XMPName)                                                      \
  TPropertyRow {                                                                                          \
    #Name, Section, Tag, tvAscii, Schema, XMPName,                                                        \
        [](TExifData& d) { d.Set##Name(EncodeDate(2021, 3, 4) + EncodeTime(5, 6, 7, 0)); },               \
        "2021-03-04T05:06:07.000",                                                                        \
        [](TExifData& d) { return d.Get##Name() == EncodeDate(2021, 3, 4) + EncodeTime(5, 6, 7, 0); },    \
        [](TExifData& d) { d.Set##Name(0); }                                                              \
  }
// Value is an enumerator and Text the letter or digit it is mirrored as. Clearing passes the zero
// value of the same enumeration through decltype, so this macro fits only enumerations whose zero
// means that the tag is missing.
#define GPS_REF_ROW(Name, Tag, Value, Text)                                                                  \
  TPropertyRow {                                                                                            \
    #Name, skGPS, Tag, tvAscii, ksExif, #Name, [](TExifData& d) { d.Set##Name(Value); }, Text,               \
        [](TExifData& d) { return d.Get##Name() == Value; }, [](TExifData& d) { d.Set##Name(decltype(Value){}); } \
  }

// Builds the table on the first call and hands out the same constant vector afterwards, so both
// looping tests see the same rows. The lambdas capture nothing and act on the container passed in,
// so no state passes from row to row.
const std::vector<TPropertyRow>& PropertyRows() {
  static const std::vector<TPropertyRow> rows = {
      TEXT_ROW(CameraMake, skMain, ttMake, ksTIFF, "Make", "Canon", "Canon"),
      TEXT_ROW(CameraModel, skMain, ttModel, ksTIFF, "Model", "EOS 5D", "EOS 5D"),
      TEXT_ROW(Copyright, skMain, ttCopyright, ksDublinCore, "rights", "(c) Studio", "(c) Studio"),
      TEXT_ROW(ImageDescription, skMain, ttImageDescription, ksDublinCore, "description", "Harbour", "Harbour"),
      TEXT_ROW(Software, skMain, ttSoftware, ksXMPBasic, "CreatorTool", "Kelvane 1.0", "Kelvane 1.0"),
      WIDE_ROW(Title, ttXPTitle, ksDublinCore, "title", "Grüße; Straße"),
      WIDE_ROW(Keywords, ttXPKeywords, ksDublinCore, "subject", "Grüße,Straße"),
      WIDE_ROW(Subject, ttXPSubject, ksDublinCore, "description", "Grüße; Straße"),
      WIDE_ROW(Author, ttXPAuthor, ksDublinCore, "creator", "Grüße,Straße"),
      WIDE_ROW(Comments, ttXPComment, ksExif, "UserComment", "Grüße; Straße"),
      DATE_ROW(DateTime, skMain, ttDateTime, ksTIFF, "DateTime"),
      DATE_ROW(DateTimeOriginal, skExif, ttDateTimeOriginal, ksExif, "DateTimeOriginal"),
      DATE_ROW(DateTimeDigitized, skExif, ttDateTimeDigitized, ksExif, "DateTimeDigitized"),
      TEXT_ROW(SpectralSensitivity, skExif, ttSpectralSensitivity, ksExif, "SpectralSensitivity", "ASTM", "ASTM"),
      TEXT_ROW(RelatedSoundFile, skExif, ttRelatedSoundFile, ksExif, "RelatedSoundFile", "SND00001.WAV",
               "SND00001.WAV"),
      TEXT_ROW(ImageUniqueID, skExif, ttImageUniqueID, ksExif, "ImageUniqueID", "0123abcd", "0123abcd"),
      TEXT_ROW(SubsecTime, skExif, ttSubsecTime, ksUnknown, "", "12", ""),
      TEXT_ROW(SubsecTimeOriginal, skExif, ttSubsecTimeOriginal, ksUnknown, "", "34", ""),
      TEXT_ROW(SubsecTimeDigitized, skExif, ttSubsecTimeDigitized, ksUnknown, "", "56", ""),
      FRACTION_ROW(ExposureTime, skExif, ttExposureTime, "ExposureTime"),
      FRACTION_ROW(FNumber, skExif, ttFNumber, "FNumber"),
      FRACTION_ROW(CompressedBitsPerPixel, skExif, ttCompressedBitsPerPixel, "CompressedBitsPerPixel"),
      FRACTION_ROW(ApertureValue, skExif, ttApertureValue, "ApertureValue"),
      FRACTION_ROW(MaxApertureValue, skExif, ttMaxApertureValue, "MaxApertureValue"),
      FRACTION_ROW(SubjectDistance, skExif, ttSubjectDistance, "SubjectDistance"),
      FRACTION_ROW(DigitalZoomRatio, skExif, ttDigitalZoomRatio, "DigitalZoomRatio"),
      TPropertyRow{"FocalLength", skExif, ttFocalLength, tvRational, ksUnknown, "",
                   [](TExifData& d) { d.SetFocalLength(R(50, 1)); }, "",
                   [](TExifData& d) { return d.GetFocalLength() == R(50, 1); },
                   [](TExifData& d) { d.SetFocalLength({}); }},
      TPropertyRow{"ExposureIndex", skExif, ttExposureIndex, tvRational, ksUnknown, "",
                   [](TExifData& d) { d.SetExposureIndex(R(100, 1)); }, "",
                   [](TExifData& d) { return d.GetExposureIndex() == R(100, 1); },
                   [](TExifData& d) { d.SetExposureIndex({}); }},
      SIGNED_ROW(ShutterSpeedValue, ttShutterSpeedValue),
      SIGNED_ROW(BrightnessValue, ttBrightnessValue),
      SIGNED_ROW(ExposureBiasValue, ttExposureBiasValue),
      WORD_ROW(ExposureProgram, ttExposureProgram, 0xFFFF),
      WORD_ROW(MeteringMode, ttMeteringMode, 0xFFFF),
      WORD_ROW(LightSource, ttLightSource, 0xFFFF),
      WORD_ROW(SensingMethod, ttSensingMethod, 0xFFFF),
      WORD_ROW(CustomRendered, ttCustomRendered, 0xFFFF),
      WORD_ROW(ExposureMode, ttExposureMode, 0xFFFF),
      WORD_ROW(SceneCaptureType, ttSceneCaptureType, 0xFFFF),
      WORD_ROW(GainControl, ttGainControl, 0xFFFF),
      WORD_ROW(Contrast, ttContrast, 0xFFFF),
      WORD_ROW(Saturation, ttSaturation, 0xFFFF),
      WORD_ROW(Sharpness, ttSharpness, 0xFFFF),
      WORD_ROW(SubjectDistanceRange, ttSubjectDistanceRange, 0xFFFF),
      WORD_ROW(ColorSpace, ttColorSpace, 0),
      TPropertyRow{"FileSource", skExif, ttFileSource, tvUndefined, ksExif, "FileSource",
                   [](TExifData& d) { d.SetFileSource(fsDigitalCamera); }, "3",
                   [](TExifData& d) { return d.GetFileSource() == fsDigitalCamera; },
                   [](TExifData& d) { d.SetFileSource(fsUnknown); }},
      TPropertyRow{"SceneType", skExif, ttSceneType, tvUndefined, ksExif, "SceneType",
                   [](TExifData& d) { d.SetSceneType(esDirectlyPhotographed); }, "1",
                   [](TExifData& d) { return d.GetSceneType() == esDirectlyPhotographed; },
                   [](TExifData& d) { d.SetSceneType(esUnknown); }},
      TPropertyRow{"FocalLengthIn35mmFilm", skExif, ttFocalLengthIn35mmFilm, tvShort, ksExif, "FocalLengthIn35mmFilm",
                   [](TExifData& d) { d.SetFocalLengthIn35mmFilm(TOptionalWord::Of(35)); }, "35",
                   [](TExifData& d) { return d.GetFocalLengthIn35mmFilm() == TOptionalWord::Of(35); },
                   [](TExifData& d) { d.SetFocalLengthIn35mmFilm({}); }},
      TPropertyRow{"PixelXDimension", skExif, ttPixelXDimension, tvLong, ksExif, "PixelXDimension",
                   [](TExifData& d) { d.SetPixelXDimension(TOptionalLongInt::Of(70000)); }, "70000",
                   [](TExifData& d) { return d.GetPixelXDimension() == TOptionalLongInt::Of(70000); },
                   [](TExifData& d) { d.SetPixelXDimension({}); }},
      TPropertyRow{"PixelYDimension", skExif, ttPixelYDimension, tvLong, ksExif, "PixelYDimension",
                   [](TExifData& d) { d.SetPixelYDimension(TOptionalLongInt::Of(3000)); }, "3000",
                   [](TExifData& d) { return d.GetPixelYDimension() == TOptionalLongInt::Of(3000); },
                   [](TExifData& d) { d.SetPixelYDimension({}); }},
      TPropertyRow{"SubjectLocation", skExif, ttSubjectLocation, tvShort, ksExif, "SubjectLocation",
                   [](TExifData& d) { d.SetSubjectLocation({120, 80}); }, "120,80",
                   [](TExifData& d) { return d.GetSubjectLocation() == TExifPoint{120, 80}; },
                   [](TExifData& d) { d.SetSubjectLocation({}); }},
      TPropertyRow{"Orientation", skMain, ttOrientation, tvShort, ksTIFF, "Orientation",
                   [](TExifData& d) { d.SetOrientation(toRightTop); }, "6",
                   [](TExifData& d) { return d.GetOrientation() == toRightTop; },
                   [](TExifData& d) { d.SetOrientation(toUndefined); }},
      TPropertyRow{"ThumbnailOrientation", skThumbnail, ttOrientation, tvShort, ksUnknown, "",
                   [](TExifData& d) { d.SetThumbnailOrientation(toBottomRight); }, "",
                   [](TExifData& d) { return d.GetThumbnailOrientation() == toBottomRight; },
                   [](TExifData& d) { d.SetThumbnailOrientation(toUndefined); }},
      TPropertyRow{"UserRating", skMain, ttRating, tvShort, ksMicrosoftPhoto, "Rating",
                   [](TExifData& d) { d.SetUserRating(urThreeStars); }, "50",
                   [](TExifData& d) { return d.GetUserRating() == urThreeStars; },
                   [](TExifData& d) { d.SetUserRating(urUndefined); }},
      TPropertyRow{"GPSAltitudeRef", skGPS, ttGPSAltitudeRef, tvByte, ksExif, "GPSAltitudeRef",
                   [](TExifData& d) { d.SetGPSAltitudeRef(alBelowSeaLevel); }, "1",
                   [](TExifData& d) { return d.GetGPSAltitudeRef() == alBelowSeaLevel; },
                   [](TExifData& d) { d.SetGPSAltitudeRef(alTagMissing); }},
      GPS_REF_ROW(GPSStatus, ttGPSStatus, stMeasurementVoid, "V"),
      GPS_REF_ROW(GPSMeasureMode, ttGPSMeasureMode, mm3D, "3"),
      GPS_REF_ROW(GPSSpeedRef, ttGPSSpeedRef, srKnots, "N"),
      GPS_REF_ROW(GPSTrackRef, ttGPSTrackRef, drTrueNorth, "T"),
      GPS_REF_ROW(GPSImgDirectionRef, ttGPSImgDirectionRef, drMagneticNorth, "M"),
      GPS_REF_ROW(GPSDestBearingRef, ttGPSDestBearingRef, drTrueNorth, "T"),
      GPS_REF_ROW(GPSDestDistanceRef, ttGPSDestDistanceRef, dsMiles, "M"),
      TEXT_ROW(GPSSatellites, skGPS, ttGPSSatellites, ksExif, "GPSSatellites", "07", "07"),
      TEXT_ROW(GPSMapDatum, skGPS, ttGPSMapDatum, ksExif, "GPSMapDatum", "WGS-84", "WGS-84"),
      TEXT_ROW(GPSDateStamp, skGPS, ttGPSDateStamp, ksUnknown, "", "2021:03:04", ""),
      FRACTION_ROW(GPSAltitude, skGPS, ttGPSAltitude, "GPSAltitude"),
      FRACTION_ROW(GPSDOP, skGPS, ttGPSDOP, "GPSDOP"),
      FRACTION_ROW(GPSSpeed, skGPS, ttGPSSpeed, "GPSSpeed"),
      FRACTION_ROW(GPSTrack, skGPS, ttGPSTrack, "GPSTrack"),
      FRACTION_ROW(GPSImgDirection, skGPS, ttGPSImgDirection, "GPSImgDirection"),
      FRACTION_ROW(GPSDestBearing, skGPS, ttGPSDestBearing, "GPSDestBearing"),
      FRACTION_ROW(GPSDestDistance, skGPS, ttGPSDestDistance, "GPSDestDistance"),
      TPropertyRow{"GPSDifferential", skGPS, ttGPSDifferential, tvShort, ksExif, "GPSDifferential",
                   [](TExifData& d) { d.SetGPSDifferential(1); }, "1",
                   [](TExifData& d) { return d.GetGPSDifferential() == 1; },
                   [](TExifData& d) { d.SetGPSDifferential(0xFFFF); }},
      TPropertyRow{"GPSDateTimeUTC", skGPS, ttGPSTimeStamp, tvRational, ksExif, "GPSTimeStamp",
                   [](TExifData& d) { d.SetGPSDateTimeUTC(EncodeDate(2021, 3, 4) + EncodeTime(5, 6, 7, 0)); },
                   "2021-03-04T05:06:07.000Z",
                   [](TExifData& d) {
                     // The time stamp tag holds hours, minutes and seconds but no day, so the
                     // setter must also write the date stamp. Checking the getter alone could miss
                     // that, because the day can also come from another date tag.
                     return d.GetGPSDateTimeUTC() == EncodeDate(2021, 3, 4) + EncodeTime(5, 6, 7, 0) &&
                            d.GetGPSDateStamp() == "2021:03:04";
                   },
                   [](TExifData& d) { d.SetGPSDateTimeUTC(0); }},
      TEXT_ROW(InteropTypeName, skInterop, ttInteropIndex, ksUnknown, "", "R98", ""),
  };
  return rows;
}

// Each row starts with an empty container, so a tag or mirror that is found can only come from
// that row's setter. The row then goes through its whole life: set, read back, compare the mirror,
// clear, and check that tag and mirror are gone.
TEST(ExifProperties, EveryPropertySetReadAndCleared) {
  for (const TPropertyRow& row : PropertyRows()) {
    SCOPED_TRACE(row.Name);
    TExifData data;
    // Without this policy the mirror part would have nothing to compare: upUpdateExisting creates
    // no mirror in an empty packet, as PoliciesDecideTheMirror shows.
    data.SetUpdatePolicy(upAlwaysWrite);
    row.Set(data);
    const TExifTag* tag = data.Sections(row.Section).FindTag(row.Tag);
    // An ASSERT, since the next line dereferences the pointer. It ends the whole test, so the rows
    // after a failing one are not run.
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->DataType(), row.Type);
    EXPECT_TRUE(row.Check(data));
    if (row.Schema != ksUnknown) {
      EXPECT_EQ(Mirror(data, row.Schema, row.XMPName), row.XMPValue);
    } else {
      // A row without a mirror must leave the packet exactly like a newly made one. Comparing the
      // whole text also catches a mirror written into an unexpected schema or under an unexpected
      // name.
      EXPECT_EQ(data.XMPPacket().XMLText(), TXMPPacket().XMLText()) << "not mirrored";
    }
    row.Clear(data);
    // Looked up anew instead of using the tag pointer from above, because the clearing setter is
    // expected to have removed that tag.
    EXPECT_EQ(data.Sections(row.Section).FindTag(row.Tag), nullptr);
    if (row.Schema != ksUnknown) {
      EXPECT_EQ(Mirror(data, row.Schema, row.XMPName), "(none)");
    }
  }
}

// The same rows under the two other policies: upUpdateExisting changes only
// a mirror that exists, upRemove removes it; the tags are written alike.
TEST(ExifProperties, PoliciesDecideTheMirror) {
  // One container per row passes through three states in this order: no mirror, an old mirror, a
  // removed mirror. Each step relies on what the step before it left in the packet, so the blocks
  // cannot be swapped.
  for (const TPropertyRow& row : PropertyRows()) {
    if (row.Schema == ksUnknown) continue;
    SCOPED_TRACE(row.Name);
    TExifData data;
    data.SetUpdatePolicy(upUpdateExisting);
    row.Set(data);
    EXPECT_NE(data.Sections(row.Section).FindTag(row.Tag), nullptr);
    // The tag is written but the packet had no such property, so under upUpdateExisting none may
    // appear.
    EXPECT_EQ(Mirror(data, row.Schema, row.XMPName), "(none)");
    // The packet has a policy of its own, which is switched here so that the next line can create
    // a property where none exists.
    data.XMPPacket().SetUpdatePolicy(upAlwaysWrite);
    // The old value is planted as a simple property even where the mirror is a list. For Keywords,
    // the later Set must turn it into an array that reads "Grüße,Straße", not merely replace its
    // text.
    data.XMPPacket().UpdateProperty(row.Schema, row.XMPName, vkSimple, "old");
    // Set again through the container, since the packet's policy was just changed to always write.
    // The following Set must succeed because the mirror exists, not because mirrors are being
    // created.
    data.SetUpdatePolicy(upUpdateExisting);
    row.Set(data);
    EXPECT_EQ(Mirror(data, row.Schema, row.XMPName), row.XMPValue);
    data.SetUpdatePolicy(upRemove);
    // Sets the value the tag already holds. The mirror must still go, so a setter may not skip the
    // packet merely because the tag does not change.
    row.Set(data);
    EXPECT_EQ(Mirror(data, row.Schema, row.XMPName), "(none)");
    EXPECT_NE(data.Sections(row.Section).FindTag(row.Tag), nullptr);
  }
}

// The second mirrors of the properties that have two.
TEST(ExifProperties, SecondMirrors) {
  // The rows of the table check one mirror for each property. Here the other one is read: a change
  // to one of these setters has to keep both schemas in step.
  TExifData data;
  data.SetUpdatePolicy(upAlwaysWrite);
  data.SetSoftware("Kelvane 1.0");
  EXPECT_EQ(Mirror(data, ksTIFF, "Software"), "Kelvane 1.0");
  // The list is split at semicolons and the blanks around each item are dropped, so "Hafen; Boot
  // ;Möwe" gives three items in both the dc:subject and the LastKeywordXMP mirror.
  data.SetKeywords(u"Hafen; Boot ;Möwe");
  EXPECT_EQ(Mirror(data, ksDublinCore, "subject"), "Hafen,Boot,Möwe");
  EXPECT_EQ(Mirror(data, ksMicrosoftPhoto, "LastKeywordXMP"), "Hafen,Boot,Möwe");
  data.SetAuthor(u"Anna Berg");
  EXPECT_EQ(Mirror(data, ksTIFF, "Artist"), "Anna Berg");
  data.SetUserRating(urThreeStars);
  // The two schemas use different scales for the same stars. Three stars are 50 in MicrosoftPhoto
  // and 3 in xmp, and five stars are 99 and 5, so one number cannot be copied into both.
  EXPECT_EQ(Mirror(data, ksMicrosoftPhoto, "Rating"), "50");
  EXPECT_EQ(Mirror(data, ksXMPBasic, "Rating"), "3");
  data.SetUserRating(urFiveStars);
  EXPECT_EQ(Mirror(data, ksMicrosoftPhoto, "Rating"), "99");
  EXPECT_EQ(Mirror(data, ksXMPBasic, "Rating"), "5");
}

// ------------------------------------------------------- property edge cases

TEST(ExifProperties, TextsIntoXMP) {
  TExifData data;
  data.SetUpdatePolicy(upAlwaysWrite);
  // Needed because the make below contains the byte E4; with ASCII enforced, a setter refuses such
  // text, as the end of this test shows.
  data.SetEnforceASCII(false);
  // Windows-1252 bytes, a control character XML does not allow, a NUL and
  // what follows it.
  data.SetCameraMake(std::string("Portr\xE4t\x01 Kamera\0Rest", 20));
  // The explicit length 20 keeps the NUL and "Rest" in the string, where a plain literal would
  // have ended at the NUL. The lone byte E4 is not valid UTF-8 and is read as "ä", the byte 01 is
  // dropped, and the mirror stops at the NUL.
  EXPECT_EQ(Mirror(data, ksTIFF, "Make"), "Porträt Kamera");
  data.SetCameraModel("Portr\xC3\xA4t");  // valid UTF-8 stays as it is
  EXPECT_EQ(Mirror(data, ksTIFF, "Model"), "Porträt");
  // The same rules for a wide text. The length 15 reaches past the NUL that follows "eins", so the
  // setter really receives characters behind it and has to cut them off in the mirror.
  data.SetTitle(std::u16string(u"Titel\u0007 eins\0zwei", 15));
  EXPECT_EQ(Mirror(data, ksDublinCore, "title"), "Titel eins");
  // Only blanks are no text.
  data.SetImageDescription("          ");
  EXPECT_EQ(Mirror(data, ksDublinCore, "description"), "(none)");
  data.SetEnforceASCII(true);
  // The order inside the setter is what counts: the ASCII check must come before tag and packet
  // are touched. If it came after the mirroring, the exception would leave dc:rights filled in for
  // a tag that was refused.
  EXPECT_THROW(data.SetCopyright("\xA9 Studio"), ENotOnlyASCIIError);
  EXPECT_EQ(Mirror(data, ksDublinCore, "rights"), "(none)") << "refused before mirroring";
}

// Author can live in Artist, an ASCII tag, or in XPAuthor, which holds wide text. The three
// containers cover a name that ASCII cannot hold, a name it can hold with and without an existing
// XPAuthor, and reading when Artist stands alone.
TEST(ExifProperties, AuthorChoosesItsTag) {
  TExifData data;
  data.SetUpdatePolicy(upAlwaysWrite);
  // "ü" and "ß" do not fit an ASCII tag, so the name goes into XPAuthor and no Artist is created.
  // The mirror gets the full name whichever tag was chosen.
  data.SetAuthor(u"Jürgen Weiß");
  EXPECT_EQ(data.Sections(skMain).FindTag(ttArtist), nullptr);
  EXPECT_EQ(data.Sections(skMain).GetWindowsTextOr(ttXPAuthor), u"Jürgen Weiß");
  EXPECT_EQ(Mirror(data, ksDublinCore, "creator"), "Jürgen Weiß");

  TExifData ascii;
  ascii.Sections(skMain).SetText(ttArtist, "Old");
  ascii.SetAuthor(u"Anna Berg");
  EXPECT_EQ(ascii.Sections(skMain).GetTextOr(ttArtist), "Anna Berg");
  EXPECT_EQ(ascii.Sections(skMain).FindTag(ttXPAuthor), nullptr) << "XPAuthor only when it existed";
  // Once XPAuthor exists it has to be updated too. The getter prefers it to Artist, so a stale one
  // would hide the new name.
  ascii.Sections(skMain).SetWindowsText(ttXPAuthor, u"Old");
  ascii.SetAuthor(u"Ben Krug");
  EXPECT_EQ(ascii.Sections(skMain).GetWindowsTextOr(ttXPAuthor), u"Ben Krug");
  EXPECT_EQ(ascii.GetAuthor(), u"Ben Krug");

  // Artist alone: read as UTF-8, else Windows-1252.
  TExifData artist;
  artist.SetEnforceASCII(false);
  // The byte E4 followed by "t" is not a valid UTF-8 sequence, so the reader falls back to
  // Windows-1252 and gets "ä".
  artist.Sections(skMain).SetText(ttArtist, "Portr\xE4tt");
  EXPECT_EQ(artist.GetAuthor(), u"Porträtt");
}

// Subject and ImageDescription share dc:description as their mirror. The one set last wins, but
// clearing ImageDescription must not take away a description that comes from the Subject.
TEST(ExifProperties, ImageDescriptionLeavesTheSubject) {
  TExifData data;
  data.SetUpdatePolicy(upAlwaysWrite);
  data.SetSubject(u"Betreff");
  data.SetImageDescription("Beschreibung");
  EXPECT_EQ(Mirror(data, ksDublinCore, "description"), "Beschreibung");
  // Setting the same subject again still writes the mirror, which puts "Betreff" back over
  // "Beschreibung". The step after it depends on that: clearing the description then finds the
  // subject's text and leaves it.
  data.SetSubject(u"Betreff");
  data.SetImageDescription("");
  EXPECT_EQ(Mirror(data, ksDublinCore, "description"), "Betreff");
  // Under upRemove the exception for the subject no longer holds: the shared mirror goes even
  // though the subject tag is still there.
  data.SetUpdatePolicy(upRemove);
  data.SetImageDescription("");
  EXPECT_EQ(Mirror(data, ksDublinCore, "description"), "(none)");
}

// An Exif block in the byte order with one tag in the Exif directory whose
// value lies behind the directories.
std::vector<std::uint8_t> ExifBlockWith(TByteOrder order, TExifTagID id, TTiffValueType type, const std::string& value) {
  // The six-byte Exif header comes before the TIFF data. The offsets written below are counted
  // from the byte order mark after it, not from the start of this vector.
  std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
  const auto word = [&](std::uint16_t v) {
    if (order == boBigEndian) b.insert(b.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    else b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  };
  // The bytes inside a half are ordered by word(), so only the order of the two halves is chosen
  // here. The value 26 becomes 00 00 00 1A in big-endian order and 1A 00 00 00 in little-endian
  // order.
  const auto dword = [&](std::uint32_t v) {
    if (order == boBigEndian) {
      word(static_cast<std::uint16_t>(v >> 16));
      word(static_cast<std::uint16_t>(v));
    } else {
      word(static_cast<std::uint16_t>(v));
      word(static_cast<std::uint16_t>(v >> 16));
    }
  };
  if (order == boBigEndian) b.insert(b.end(), {'M', 'M'});
  else b.insert(b.end(), {'I', 'I'});
  // The fixed number 42 and the offset 8 complete the eight-byte TIFF header. A reader can check
  // the byte order with the 42.
  word(42);
  dword(8);
  // IFD0 at 8: one entry, the Exif pointer; the Exif directory at 26.
  word(1);
  // The entry consists of tag, type 4 (LONG), count 1 and the offset 26. The directory takes 2
  // bytes for its count, 12 for the entry and 4 for the next offset, so the Exif directory starts
  // at 8 + 18 = 26.
  word(ttExifOffset);
  word(4);
  dword(1);
  dword(26);
  // No further directory follows IFD0, so the block has no thumbnail directory.
  dword(0);
  word(1);
  word(id);
  word(static_cast<std::uint16_t>(type));
  // The count is given in elements, and here it is the number of bytes. The function therefore
  // fits types with one byte per element, such as ASCII or UNDEFINED.
  dword(static_cast<std::uint32_t>(value.size()));
  // The Exif directory also takes 18 bytes, so the value starts at 26 + 18 = 44. TIFF keeps values
  // of up to four bytes in the entry itself, so value must be longer than that for this layout to
  // hold.
  dword(44);
  dword(0);
  b.insert(b.end(), value.begin(), value.end());
  return b;
}

TEST(ExifProperties, CommentsAndUserComment) {
  // "UNICODE" text in the block's byte order, trimmed after decoding.
  for (const TByteOrder order : {boLittleEndian, boBigEndian}) {
    SCOPED_TRACE(order == boBigEndian ? "MM" : "II");
    // The character code of a UserComment takes exactly eight bytes. The explicit length keeps the
    // closing NUL, which belongs to the code and not to the text.
    std::string bytes("UNICODE\0", 8);
    for (const char16_t c : std::u16string(u"Größe  ")) {
      const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
      // Writes each UTF-16 unit in the byte order of the block, since the text follows the order
      // of the TIFF header. Read the wrong way round, "G" (0047) would become 4700.
      bytes += order == boBigEndian ? std::string{high, low} : std::string{low, high};
    }
    // A wide NUL follows the two blanks, so the reader has to drop both. Trimming the raw bytes
    // instead would be wrong: in little-endian order the last "e" is 65 00, and cutting zero bytes
    // would take half of it.
    bytes += std::string(2, '\0');
    const std::vector<std::uint8_t> block = ExifBlockWith(order, ttUserComment, tvUndefined, bytes);
    TExifData data;
    TUserMemoryStream in(block.data(), static_cast<std::int64_t>(block.size()));
    data.LoadExifBlock(in);
    // Makes sure the loader took the order from the block. Otherwise the text comparison below
    // would not prove that both byte orders are decoded.
    ASSERT_EQ(data.ByteOrder(), order);
    EXPECT_EQ(data.GetComments(), u"Größe");
  }
  TExifData data;
  data.SetUpdatePolicy(upAlwaysWrite);
  // Sixteen bytes: eight for the code, then "Hafen", a blank, the byte E4 and one blank at the
  // end. E4 is accepted despite the ASCII code and read as "ä", and the last blank is trimmed.
  const std::string ascii("ASCII\0\0\0Hafen \xE4  ", 16);
  data.Sections(skExif).PutTag(ttUserComment, tvUndefined, static_cast<std::int32_t>(ascii.size()), ascii.data());
  EXPECT_EQ(data.GetComments(), u"Hafen ä");
  const std::string jis("JIS\0\0\0\0\0abc", 11);
  data.Sections(skExif).PutTag(ttUserComment, tvUndefined, static_cast<std::int32_t>(jis.size()), jis.data());
  // Text in the JIS code is not decoded, so the property reads as empty although the tag has
  // content. Code that clears comments must not take this empty text for a missing tag.
  EXPECT_EQ(data.GetComments(), u"");
  // The setter writes XPComment and rewrites an existing UserComment as
  // UNDEFINED "UNICODE" text.
  data.SetComments(u"Möwe");
  EXPECT_EQ(data.Sections(skMain).GetWindowsTextOr(ttXPComment), u"Möwe");
  const TExifTag* tag = data.Sections(skExif).FindTag(ttUserComment);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->DataType(), tvUndefined);
  // Eight bytes of code and four UTF-16 units for "Möwe" make 8 + 4 * 2 = 16, so no terminating
  // NUL is written.
  EXPECT_EQ(tag->ElementCount(), 16);
  EXPECT_EQ(Mirror(data, ksExif, "UserComment"), "Möwe");
  // With XPComment removed, the getter falls back to UserComment, which shows that the setter had
  // put the new text there as well.
  data.Sections(skMain).RemoveTag(ttXPComment);
  EXPECT_EQ(data.GetComments(), u"Möwe");
}

// Setting Author or Comments to what the property reads leaves the tags
// alone only when every tag of the property reads it: where XPAuthor and
// Artist (XPComment and UserComment) disagree, both come to hold the value.
TEST(ExifProperties, SettingTheValueReadWritesTagsThatDisagree) {
  TExifData author;
  author.Sections(skMain).SetWindowsText(ttXPAuthor, u"Anna Berg");
  author.Sections(skMain).SetText(ttArtist, "Ben Krug");
  // Confirms the starting point: XPAuthor wins, so the property already reads the value about to
  // be set. A setter that compared only with its getter would stop here and leave "Ben Krug" in
  // Artist.
  ASSERT_EQ(author.GetAuthor(), u"Anna Berg");
  author.SetAuthor(u"Anna Berg");
  EXPECT_EQ(author.Sections(skMain).GetTextOr(ttArtist), "Anna Berg");
  EXPECT_EQ(author.Sections(skMain).GetWindowsTextOr(ttXPAuthor), u"Anna Berg");

  TExifData comments;
  comments.Sections(skMain).SetWindowsText(ttXPComment, u"Möwe");
  const std::string ascii("ASCII\0\0\0Hafen", 13);
  comments.Sections(skExif).PutTag(ttUserComment, tvUndefined, static_cast<std::int32_t>(ascii.size()), ascii.data());
  ASSERT_EQ(comments.GetComments(), u"Möwe");
  comments.SetComments(u"Möwe");
  // XPComment hides UserComment from the getter, so it has to go before the rewritten UserComment
  // can be seen.
  comments.Sections(skMain).RemoveTag(ttXPComment);
  EXPECT_EQ(comments.GetComments(), u"Möwe") << "UserComment rewritten";
  // An unreadable UserComment (JIS) is no empty one: clearing removes it.
  TExifData jis;
  const std::string text("JIS\0\0\0\0\0abc", 11);
  jis.Sections(skExif).PutTag(ttUserComment, tvUndefined, static_cast<std::int32_t>(text.size()), text.data());
  ASSERT_EQ(jis.GetComments(), u"");
  // The getter returns "" both before and after this call, so the setter must look at the tag
  // itself to find something to remove.
  jis.SetComments(u"");
  EXPECT_EQ(jis.Sections(skExif).FindTag(ttUserComment), nullptr);
  // Tags that agree are not touched (no change notified).
  TExifData same;
  same.Sections(skMain).SetText(ttArtist, "Anna Berg");
  int changes = 0;
  // Counts notifications, which also reveals a write that stores the same value again. Only Artist
  // exists and already reads "Anna Berg", and there is no comment tag to clear, so the count must
  // stay at 0.
  same.SetOnChange([&](TCustomExifData&) { ++changes; });
  same.SetAuthor(u"Anna Berg");
  same.SetComments(u"");
  EXPECT_EQ(changes, 0);
}

TEST(ExifProperties, PixelDimensionsKeepOrWidenTheirType) {
  TExifData data;
  data.SetUpdatePolicy(upAlwaysWrite);
  // Some files store the dimension as SHORT. 4000 fits in 16 bits, so the existing type is kept,
  // but 70000 is above 65535 and would be cut off, so the tag has to become a LONG.
  data.Sections(skExif).SetWord(ttPixelXDimension, 0, 640);
  data.SetPixelXDimension(TOptionalLongInt::Of(4000));
  EXPECT_EQ(data.Sections(skExif).FindTag(ttPixelXDimension)->DataType(), tvShort);
  data.SetPixelXDimension(TOptionalLongInt::Of(70000));
  EXPECT_EQ(data.Sections(skExif).FindTag(ttPixelXDimension)->DataType(), tvLong);
  EXPECT_EQ(data.GetPixelXDimension(), TOptionalLongInt::Of(70000));
  EXPECT_EQ(Mirror(data, ksExif, "PixelXDimension"), "70000");
}

TEST(ExifProperties, RatingAboveFiveIsFiveStars) {
  TExifData data;
  data.SetUpdatePolicy(upAlwaysWrite);
  // The word is written straight into the section, past the property setter, to get a rating that
  // the enumeration does not have.
  data.Sections(skMain).SetWord(ttRating, 0, 7);
  EXPECT_EQ(data.GetUserRating(), urFiveStars);
  // Rewrite brings the mirrors up to date from the tags, so it has to apply the same limit as the
  // getter: 7 is mirrored as five stars, 99 in one schema and 5 in the other.
  data.Rewrite();
  EXPECT_EQ(Mirror(data, ksMicrosoftPhoto, "Rating"), "99");
  EXPECT_EQ(Mirror(data, ksXMPBasic, "Rating"), "5");
  std::uint16_t stored = 0;
  data.Sections(skMain).TryGetWord(ttRating, 0, stored);
  EXPECT_EQ(stored, 7) << "the tag keeps its value";
}

TEST(ExifProperties, GPSAltitudeRefAndDifferential) {
  TExifData data;
  data.SetUpdatePolicy(upAlwaysWrite);
  // Zero is a real value here, above sea level, and must be told apart from a missing tag: it is
  // read as alAboveSeaLevel and mirrored as "0".
  data.Sections(skGPS).SetByte(ttGPSAltitudeRef, 0, 0);
  EXPECT_EQ(data.GetGPSAltitudeRef(), alAboveSeaLevel);
  data.Rewrite();
  EXPECT_EQ(Mirror(data, ksExif, "GPSAltitudeRef"), "0");
  // A value outside the two known ones is read as alOther. The mirror written for 0 must go,
  // because it no longer matches the tag, while the tag keeps its 2.
  data.Sections(skGPS).SetByte(ttGPSAltitudeRef, 0, 2);
  EXPECT_EQ(data.GetGPSAltitudeRef(), alOther);
  data.Rewrite();
  EXPECT_EQ(Mirror(data, ksExif, "GPSAltitudeRef"), "(none)");
  std::uint8_t stored = 0;
  EXPECT_TRUE(data.Sections(skGPS).TryGetByte(ttGPSAltitudeRef, 0, stored));
  EXPECT_EQ(stored, 2);
}

TEST(ExifProperties, GPSTimes) {
  TExifData data;
  data.SetUpdatePolicy(upAlwaysWrite);
  // Gives the time stamp a day. No date stamp or capture date is set in this container, so the day
  // of DateTime is used.
  data.SetDateTime(EncodeDate(2020, 7, 1) + EncodeTime(18, 0, 0, 0));
  TExifSection& gps = data.Sections(skGPS);
  gps.SetFraction(ttGPSTimeStamp, 0, R(12, 1));
  gps.SetFraction(ttGPSTimeStamp, 1, R(30, 1));
  gps.SetFraction(ttGPSTimeStamp, 2, R(15, 2));
  // The seconds are 15/2 = 7.5 and are read as 7: the fraction is dropped, not rounded up.
  EXPECT_EQ(data.GetGPSDateTimeUTC(), EncodeDate(2020, 7, 1) + EncodeTime(12, 30, 7, 0));
  // A date stamp of another form ("2020-07-02") is read too.
  gps.SetText(ttGPSDateStamp, "2020-07-02");
  EXPECT_EQ(data.GetGPSDateTimeUTC(), EncodeDate(2020, 7, 2) + EncodeTime(12, 30, 7, 0));
  // Month 13 makes the date stamp unusable. It must not spoil the result, so the day falls back to
  // 1 July from DateTime, as if there were no stamp.
  gps.SetText(ttGPSDateStamp, "2020:13:02");
  EXPECT_EQ(data.GetGPSDateTimeUTC(), EncodeDate(2020, 7, 1) + EncodeTime(12, 30, 7, 0));
  data.Rewrite();
  EXPECT_EQ(Mirror(data, ksExif, "GPSTimeStamp"), "2020-07-01T12:30:07.000Z");
  // A time stamp element set outside an update bracket drops the mirror.
  data.SetGPSTimeStampElement(0, R(13, 1));
  EXPECT_EQ(Mirror(data, ksExif, "GPSTimeStamp"), "(none)");
  // A time without any day is no date-time.
  TExifData noDay;
  noDay.Sections(skGPS).SetFraction(ttGPSTimeStamp, 0, R(1, 1));
  noDay.Sections(skGPS).SetFraction(ttGPSTimeStamp, 1, R(2, 1));
  noDay.Sections(skGPS).SetFraction(ttGPSTimeStamp, 2, R(3, 1));
  // Three valid time elements are not enough: with no date stamp and no other date, the getter
  // returns 0, the missing value, instead of a time on an arbitrary day.
  EXPECT_EQ(noDay.GetGPSDateTimeUTC(), 0);
}

// Without a date stamp the day is the capture date's (as exiv2 reads it),
// not that of DateTime, which says when the file was last changed; DateTime
// stands in only when there is no capture date.
TEST(ExifProperties, GPSTimeStampTakesTheCaptureDay) {
  TExifData data;
  data.SetUpdatePolicy(upAlwaysWrite);
  // The two dates differ in their day so that the result shows which one was used: 19 July would
  // mean DateTime, 13 July the capture date.
  data.SetDateTime(EncodeDate(2002, 7, 19) + EncodeTime(9, 0, 0, 0));
  data.SetDateTimeOriginal(EncodeDate(2002, 7, 13) + EncodeTime(16, 58, 24, 0));
  TExifSection& gps = data.Sections(skGPS);
  gps.SetFraction(ttGPSTimeStamp, 0, R(14, 1));
  gps.SetFraction(ttGPSTimeStamp, 1, R(58, 1));
  gps.SetFraction(ttGPSTimeStamp, 2, R(24, 1));
  EXPECT_EQ(data.GetGPSDateTimeUTC(), EncodeDate(2002, 7, 13) + EncodeTime(14, 58, 24, 0));
  data.Rewrite();
  EXPECT_EQ(Mirror(data, ksExif, "GPSTimeStamp"), "2002-07-13T14:58:24.000Z");
  // The next removal is needed as well, because a date stamp comes before the other dates. If the
  // stamp of 13 July stayed, the fallback to DateTime would not be reached.
  data.Sections(skExif).RemoveTag(ttDateTimeOriginal);
  gps.RemoveTag(ttGPSDateStamp);  // filled in by the rewrite
  EXPECT_EQ(data.GetGPSDateTimeUTC(), EncodeDate(2002, 7, 19) + EncodeTime(14, 58, 24, 0));
}

// Exif keeps the photographer's and the editor's copyright notice in one
// tag, separated by NUL; dc:rights gets both, a line each (exiftool reads
// the tag so; exiv2 0.27 drops the editor's). A blank photographer's
// notice means the editor's alone.
TEST(ExifProperties, CopyrightOfPhotographerAndEditor) {
  // The lengths are explicit so that the NULs stay in the strings. The first is 9 + 1 + 11 + 1 =
  // 22 bytes. The cases cover both notices, a missing, an empty and a blank editor's notice, a
  // blank photographer's notice and a text without a final NUL.
  const std::pair<std::string, const char*> cases[] = {
      {std::string("Anna Berg\0Studio Nord\0", 22), "Anna Berg\nStudio Nord"},
      {std::string("Anna Berg\0", 10), "Anna Berg"},
      {std::string("Anna Berg\0\0", 11), "Anna Berg"},
      {std::string(" \0Studio Nord\0", 14), "Studio Nord"},
      {std::string("Anna Berg\0 \0", 12), "Anna Berg"},
      {"Anna Berg", "Anna Berg"},
  };
  for (const auto& [bytes, rights] : cases) {
    SCOPED_TRACE(rights);
    TExifData data;
    data.SetUpdatePolicy(upAlwaysWrite);
    data.SetEnforceASCII(false);
    // PutTag stores the bytes and their count as they are, including the NULs inside, so the tag
    // looks like one read from a file.
    data.Sections(skMain).PutTag(ttCopyright, tvAscii, static_cast<std::int32_t>(bytes.size()), bytes.data());
    data.Rewrite();
    EXPECT_EQ(Mirror(data, ksDublinCore, "rights"), rights);
    // The element count includes the NULs. An unchanged count shows that the rewrite did not store
    // the tag again as a text cut off at the first NUL.
    EXPECT_EQ(data.Sections(skMain).FindTag(ttCopyright)->ElementCount(), static_cast<std::int32_t>(bytes.size()))
        << "the tag stays as it was";
  }
}


// ------------------------------------------------------------ value classes

TEST(ExifValues, FlashBits) {
  TExifData data;
  data.SetUpdatePolicy(upAlwaysWrite);
  // 0x19 is binary 0001 1001: bit 0 is set (fired), bits 3 and 4 hold 3 (auto), and bits 1, 2, 5
  // and 6 are clear. Bit 5 means that there is no flash, so Present is true when it is clear.
  data.Sections(skExif).SetWord(ttFlash, 0, 0x0019);
  TExifFlashInfo& flash = data.Flash();
  EXPECT_TRUE(flash.Fired());
  EXPECT_EQ(flash.Mode(), efAuto);
  EXPECT_TRUE(flash.Present());
  EXPECT_EQ(flash.StrobeLight(), esNoDetectionFunction);
  EXPECT_FALSE(flash.RedEyeReduction());
  // Assigning the container's own object changes no tag but writes the mirror, which SetWord on
  // the section did not do. Function has the sense of bit 5, so it is "False" when a flash is
  // present.
  data.SetFlash(&flash);
  EXPECT_EQ(Field(data, "Flash", "Fired"), "True");
  EXPECT_EQ(Field(data, "Flash", "Function"), "False");
  EXPECT_EQ(Field(data, "Flash", "Mode"), "3");
  EXPECT_EQ(Field(data, "Flash", "RedEyeMode"), "False");
  EXPECT_EQ(Field(data, "Flash", "Return"), "0");

  // From here on each setter changes its own bits of the one word and refreshes the mirror,
  // without SetFlash being called again.
  flash.SetRedEyeReduction(true);
  flash.SetStrobeLight(esDetected);
  flash.SetPresent(false);
  flash.SetMode(efCompulsorySuppression);
  flash.SetFired(false);
  // Red-eye is 0x40, a detected return 3 << 1 = 0x06, no flash 0x20 and mode 2 << 3 = 0x10,
  // together 0x76. The mode went from 3 to 2, so SetMode must clear the old bits before setting
  // new ones; otherwise 0x08 would remain.
  EXPECT_EQ(flash.FlashValue(), 0x40 | 0x06 | 0x20 | 0x10);
  EXPECT_EQ(Field(data, "Flash", "Return"), "3");
  EXPECT_EQ(Field(data, "Flash", "Function"), "True");
  EXPECT_EQ(Field(data, "Flash", "Mode"), "2");
  EXPECT_EQ(Field(data, "Flash", "RedEyeMode"), "True");

  // "Did not fire" is a value: it stays, and mirrors as not fired.
  data.Sections(skExif).SetWord(ttFlash, 0, 0);
  data.SetFlash(&flash);
  EXPECT_TRUE(flash.HasFlashValue());
  EXPECT_EQ(Field(data, "Flash", "Fired"), "False");
  // Only a missing tag removes the mirror.
  TExifData none;
  // The source has no Flash tag, so assigning it removes the tag here. This differs from assigning
  // the value 0 above, which is kept.
  data.SetFlash(&none.Flash());
  EXPECT_FALSE(flash.HasFlashValue());
  EXPECT_EQ(Mirror(data, ksExif, "Flash"), "(none)");

  // The energy is a tag of its own with its own mirror, so it can be set and mirrored while the
  // Flash value is missing.
  flash.SetFlashEnergy(R(3, 2));
  EXPECT_EQ(Mirror(data, ksExif, "FlashEnergy"), "3/2");
}

TEST(ExifValues, Versions) {
  TExifData data;
  // Four characters without a closing NUL, which is how the tag stores them. The first two form
  // the major number, then come one digit for minor and one for release: "0230" is 2, 3, 0 and
  // reads "2.30".
  const char exif0230[] = {'0', '2', '3', '0'};
  data.Sections(skExif).PutTag(ttExifVersion, tvUndefined, 4, exif0230);
  EXPECT_EQ(data.ExifVersion().Major(), 2);
  EXPECT_EQ(data.ExifVersion().Minor(), 3);
  EXPECT_EQ(data.ExifVersion().Release(), 0);
  EXPECT_EQ(data.ExifVersion().AsString(), "2.30");
  data.ExifVersion().SetAsString("2.21");
  EXPECT_EQ(Bytes(data.Sections(skExif).FindTag(ttExifVersion)), (std::vector<std::uint8_t>{'0', '2', '2', '1'}));
  // Made anew, the version keeps its four characters.
  data.FlashPixVersion().SetAsString("1.00");
  // There was no tag to take the length from, so the leading zero has to be added: "1.00" becomes
  // "0100", not "100".
  EXPECT_EQ(Bytes(data.Sections(skExif).FindTag(ttFlashPixVersion)), (std::vector<std::uint8_t>{'0', '1', '0', '0'}));
  EXPECT_EQ(data.FlashPixVersion().DigitText(), "0100");
  // The first element is the number 0 and the rest are digit characters. Both forms must be read
  // as digits, giving "0221".
  const std::uint8_t raw[] = {0, '2', '2', '1'};
  data.Sections(skInterop).PutTag(ttInteropVersion, tvUndefined, 4, raw);
  EXPECT_EQ(data.InteropVersion().DigitText(), "0221");
  EXPECT_EQ(data.InteropVersion().AsString(), "2.21");
  // A character that is not a digit is refused with an exception instead of being stored or read
  // as zero.
  EXPECT_THROW(data.InteropVersion().SetAsString("2.x1"), ERangeError);

  // The GPS version is a BYTE tag that holds plain numbers, not digit characters, so 2 here is the
  // value 2 and not '2'.
  const std::uint8_t gps[] = {2, 2, 0, 0};
  data.Sections(skGPS).PutTag(ttGPSVersionID, tvByte, 4, gps);
  EXPECT_EQ(data.GPSVersion().Major(), 2);
  EXPECT_EQ(data.GPSVersion().Minor(), 2);
  EXPECT_EQ(data.GPSVersion().Release(), 0);
  TExifData copy;
  copy.SetGPSVersion(&data.GPSVersion());
  // The source tag has four elements, but the copy has three: assigning takes over major, minor
  // and release, and a tag made anew does not get a fourth element.
  EXPECT_EQ(Bytes(copy.Sections(skGPS).FindTag(ttGPSVersionID)), (std::vector<std::uint8_t>{2, 2, 0}));
  copy.SetGPSVersion(nullptr);
  EXPECT_EQ(copy.Sections(skGPS).FindTag(ttGPSVersionID), nullptr);
  EXPECT_EQ(data.XMPPacket().XMLText(), TXMPPacket().XMLText()) << "versions are not mirrored";
}

TEST(ExifValues, Resolutions) {
  TExifData source;
  source.Sections(skMain).SetFraction(ttXResolution, 0, R(300, 1));
  source.Sections(skMain).SetFraction(ttYResolution, 0, R(300, 1));
  EXPECT_EQ(source.Resolution().Unit(), 2) << "inch when the unit is missing";
  TExifData data;
  data.SetUpdatePolicy(upAlwaysWrite);
  data.SetResolution(&source.Resolution());
  // A fraction with the denominator 1 is mirrored as a whole number, "300" and not "300/1",
  // whereas 28/10 elsewhere keeps its denominator.
  EXPECT_EQ(Mirror(data, ksTIFF, "XResolution"), "300");
  EXPECT_EQ(Mirror(data, ksTIFF, "YResolution"), "300");
  EXPECT_EQ(Mirror(data, ksTIFF, "ResolutionUnit"), "2");
  // Unit 1 means that no absolute unit is given. It must be kept apart from a missing unit, which
  // reads as 2 (inch).
  data.Resolution().SetUnit(1);
  EXPECT_EQ(Mirror(data, ksTIFF, "ResolutionUnit"), "1") << "no unit is a value too";
  // A null source clears the property: the tags are removed, and the mirrors of both the
  // resolution and its unit go with them.
  data.SetResolution(nullptr);
  EXPECT_TRUE(data.Resolution().MissingOrInvalid());
  EXPECT_EQ(Mirror(data, ksTIFF, "XResolution"), "(none)");
  EXPECT_EQ(Mirror(data, ksTIFF, "ResolutionUnit"), "(none)");

  data.SetFocalPlaneResolution(&source.Resolution());
  EXPECT_EQ(Mirror(data, ksExif, "FocalPlaneXResolution"), "300");
  // The packet already holds mirrors of the focal plane resolution, so the thumbnail is compared
  // with this earlier text and not with an empty packet.
  const std::string before = data.XMPPacket().XMLText();
  data.SetThumbnailResolution(&source.Resolution());
  EXPECT_EQ(data.ThumbnailResolution().X(), R(300, 1));
  EXPECT_EQ(data.XMPPacket().XMLText(), before) << "the thumbnail's resolution is not mirrored";
}

TEST(ExifValues, ISOSpeedRatings) {
  TExifData source;
  // The tag may hold several speeds. They are mirrored as array elements, which Mirror joins to
  // "100,200".
  const std::uint16_t iso[] = {100, 200};
  source.Sections(skExif).PutTag(ttISOSpeedRatings, tvShort, 2, iso);
  TExifData data;
  data.SetUpdatePolicy(upAlwaysWrite);
  data.SetISOSpeedRatings(&source.ISOSpeedRatings());
  EXPECT_EQ(Mirror(data, ksExif, "ISOSpeedRatings"), "100,200");
  // Rewrite refreshes it from the tag.
  data.XMPPacket().UpdateProperty(ksExif, "ISOSpeedRatings", vkSeq, "5");
  // The planted "5" disagrees with the tag. Rewrite takes the tag as the source, so the whole
  // array is replaced and not extended.
  data.Rewrite();
  EXPECT_EQ(Mirror(data, ksExif, "ISOSpeedRatings"), "100,200");
  data.SetISOSpeedRatings(nullptr);
  EXPECT_EQ(data.Sections(skExif).FindTag(ttISOSpeedRatings), nullptr);
  EXPECT_EQ(Mirror(data, ksExif, "ISOSpeedRatings"), "(none)");
}

TEST(ExifValues, GPSCoordinates) {
  struct TCase {
    TTiffRational D, M, S;
    const char* Ref;
    const char* AsString;
    const char* XMP;
  };
  // XMP wants whole degrees and decimal minutes. 4812/100 is 48.12 degrees, and 0.12 * 60 gives
  // 7.2 minutes; 34 minutes and 45.67 seconds give 34 + 45.67 / 60 = 34.7611666666667. The letter
  // "e" is raised to "E" in XMP only. Degrees alone are not a position and give empty texts.
  const TCase cases[] = {
      {R(48, 1), R(7, 1), R(30, 1), "N", "48,7,30N", "48,7.5N"},
      {R(48, 1), R(15, 2), {}, "N", "48,7.5N", "48,7.5N"},
      {R(4812, 100), R(0, 1), R(0, 1), "S", "4812/100,0,0S", "48,7.2S"},
      {R(11, 1), R(34, 1), R(4567, 100), "e", "11,34,4567/100e", "11,34.7611666666667E"},
      {R(11, 1), {}, {}, "E", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.AsString);
    TExifData data;
    data.SetUpdatePolicy(upAlwaysWrite);
    TExifSection& gps = data.Sections(skGPS);
    gps.SetFraction(ttGPSLatitude, 0, c.D);
    // Missing parts are left out instead of being stored as empty fractions, so the tag really has
    // just one or two elements.
    if (!c.M.IsMissing()) gps.SetFraction(ttGPSLatitude, 1, c.M);
    if (!c.S.IsMissing()) gps.SetFraction(ttGPSLatitude, 2, c.S);
    gps.SetText(ttGPSLatitudeRef, c.Ref);
    EXPECT_EQ(data.GPSLatitude().AsString(), c.AsString);
    EXPECT_EQ(data.GPSLatitude().XMPText(), c.XMP);
    data.Rewrite();
    // An empty expected text means that no mirror may be written, not that an empty property
    // should appear in the packet.
    EXPECT_EQ(Mirror(data, ksExif, "GPSLatitude"), *c.XMP ? c.XMP : "(none)");
  }
  TExifData source;
  source.Sections(skGPS).SetFraction(ttGPSLongitude, 0, R(9, 1));
  source.Sections(skGPS).SetFraction(ttGPSLongitude, 1, R(30, 1));
  source.Sections(skGPS).SetText(ttGPSLongitudeRef, "W");
  TExifData data;
  data.SetUpdatePolicy(upAlwaysWrite);
  data.SetGPSLongitude(&source.GPSLongitude());
  EXPECT_EQ(data.GPSLongitude().Direction(), 'W');
  EXPECT_EQ(Mirror(data, ksExif, "GPSLongitude"), "9,30W");
  // The setter raises the letter before storing it, so tag and mirror both hold "E". A lower-case
  // letter written straight into the tag, as in the cases above, stays as it is.
  data.GPSLongitude().SetDirection('e');
  EXPECT_EQ(data.Sections(skGPS).GetTextOr(ttGPSLongitudeRef), "E");
  EXPECT_EQ(Mirror(data, ksExif, "GPSLongitude"), "9,30E");
  // The value and its reference letter are two tags that belong together. Clearing must remove
  // both, or a letter without a position would remain.
  data.SetGPSLongitude(nullptr);
  EXPECT_EQ(data.Sections(skGPS).FindTag(ttGPSLongitude), nullptr);
  EXPECT_EQ(data.Sections(skGPS).FindTag(ttGPSLongitudeRef), nullptr);
  EXPECT_EQ(Mirror(data, ksExif, "GPSLongitude"), "(none)");
}

// ----------------------------------------------------------------- Rewrite

// A JPEG with the container's Exif block and the packet text as its XMP.
std::vector<std::uint8_t> MakeJpeg(TExifData& exif, const std::string& packet) {
  TMemoryStream block;
  exif.SaveExifBlock(block);
  // A JPEG reduced to its start marker, the metadata segments and the end marker. It has no image
  // data, so it suits loading metadata but not decoding.
  std::vector<std::uint8_t> jpeg = {0xFF, 0xD8};
  const auto segment = [&](const std::uint8_t* data, std::size_t size) {
    // The length field counts its own two bytes but not the marker, and is stored high byte first:
    // 100 bytes of data give 102, or 00 66. With 16 bits for the length, the data may not exceed
    // 65533 bytes.
    const std::size_t length = size + 2;
    jpeg.insert(jpeg.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    jpeg.insert(jpeg.end(), data, data + size);
  };
  segment(reinterpret_cast<const std::uint8_t*>(block.Memory()), static_cast<std::size_t>(block.GetSize()));
  // An empty packet text means no XMP segment at all, which is not the same as a segment with an
  // empty packet.
  if (!packet.empty()) {
    // Exif and XMP use the same marker FF E1. The signature at the start of the data is what tells
    // the XMP segment from the Exif one.
    const std::string xmp = std::string(XMPSignature) + packet;
    segment(reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size());
  }
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

// Holds values of two kinds for the Rewrite tests. Subject, title and the two ratings have no Exif
// tag behind them in KeepsTheUsersMetadataAndTheTags and must stay. Software and FNumber have none
// either, but lie in the tiff and exif schemas and must go. Make and creator are replaced from the
// tags.
const char* kUserPacket =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
    "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:MicrosoftPhoto=\"http://ns.microsoft.com/photo/1.0\" "
    "xmp:Rating=\"4\" tiff:Software=\"Old\">"
    "<dc:subject><rdf:Bag><rdf:li>Hafen</rdf:li></rdf:Bag></dc:subject>"
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Titel</rdf:li></rdf:Alt></dc:title>"
    "<dc:creator><rdf:Seq><rdf:li>Anna</rdf:li></rdf:Seq></dc:creator>"
    "<MicrosoftPhoto:Rating>75</MicrosoftPhoto:Rating>"
    "<tiff:Make>Alt</tiff:Make><exif:FNumber>1/1</exif:FNumber>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

// Loads with the container's default settings, so callers choose the update policy afterwards and
// before Rewrite. Some callers pass a temporary vector, so the container must hold its own copy of
// whatever it parses later.
std::unique_ptr<TExifData> LoadJpeg(const std::vector<std::uint8_t>& jpeg) {
  auto data = std::make_unique<TExifData>();
  TUserMemoryStream stream(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
  data->LoadFromJPEGStream(stream);
  return data;
}

// Windows writes the Microsoft Photo namespace with a slash at the end: the
// rating goes into that schema, not into a second one of the same name.
TEST(ExifRewrite, RatingGoesIntoWindowsOwnMicrosoftPhotoSchema) {
  TExifData exif;
  exif.Sections(skMain).SetWord(ttRating, 0, 3);
  std::string packet = kUserPacket;
  const std::string known = "\"http://ns.microsoft.com/photo/1.0\"";
  // The quotes are part of the search text, so exactly the whole URI is replaced. The packet then
  // differs from kUserPacket only in the slash.
  packet.replace(packet.find(known), known.size(), "\"http://ns.microsoft.com/photo/1.0/\"");
  auto data = LoadJpeg(MakeJpeg(exif, packet.c_str()));
  data->SetUpdatePolicy(upAlwaysWrite);
  data->Rewrite();
  EXPECT_EQ(Mirror(*data, ksMicrosoftPhoto, "Rating"), "50");
  const std::string text = data->XMPPacket().XMLText();
  // The closing quote separates the two forms: photo/1.0/ must be there and photo/1.0 must not,
  // which rules out a second schema. The old rating 75 must be gone too, not left beside the new
  // 50.
  EXPECT_NE(text.find("photo/1.0/\""), std::string::npos) << text;
  EXPECT_EQ(text.find("photo/1.0\""), std::string::npos) << text;
  EXPECT_EQ(text.find(">75<"), std::string::npos) << text;
  // A packet without the schema gets it under the known URI.
  TExifData fresh;
  fresh.SetUpdatePolicy(upAlwaysWrite);
  fresh.SetUserRating(urThreeStars);
  EXPECT_NE(fresh.XMPPacket().XMLText().find("\"http://ns.microsoft.com/photo/1.0\""), std::string::npos);
}

TEST(ExifRewrite, KeepsTheUsersMetadataAndTheTags) {
  TExifData exif;
  // Switched off only to store the bytes E4 and A9. The containers loaded below keep the default,
  // so Rewrite meets text there that a setter would refuse.
  exif.SetEnforceASCII(false);
  exif.Sections(skMain).SetText(ttMake, "Canon");
  exif.Sections(skMain).SetText(ttArtist, "Portr\xE4tt");
  exif.Sections(skMain).SetText(ttCopyright, "\xA9 Studio");
  exif.Sections(skExif).SetWord(ttFlash, 0, 0);
  exif.Sections(skExif).SetFraction(ttExposureTime, 0, R(1, 250));
  const std::vector<std::uint8_t> jpeg = MakeJpeg(exif, kUserPacket);

  for (const TXMPUpdatePolicy policy : {upAlwaysWrite, upUpdateExisting}) {
    SCOPED_TRACE(static_cast<int>(policy));
    auto data = LoadJpeg(jpeg);
    int changes = 0;
    data->SetOnChange([&](TCustomExifData&) { ++changes; });
    // Taken before Rewrite. Together with the counter it shows that Rewrite changes the packet
    // alone: the tags read the same, and no change was notified in between.
    const std::string tags = Tags(*data);
    data->SetUpdatePolicy(policy);
    ASSERT_NO_THROW(data->Rewrite()) << "non-ASCII ASCII tags under EnforceASCII";
    EXPECT_EQ(Tags(*data), tags);
    EXPECT_EQ(changes, 0);
    // What the XP tags and the rating tag do not hold stays.
    EXPECT_EQ(Mirror(*data, ksDublinCore, "subject"), "Hafen");
    EXPECT_EQ(Mirror(*data, ksDublinCore, "title"), "Titel");
    // Searched in the text and not through Mirror, because the attribute form must also stay. A
    // rating that had been written again could come out as an element.
    EXPECT_NE(data->XMPPacket().XMLText().find("xmp:Rating=\"4\""), std::string::npos);
    EXPECT_EQ(Mirror(*data, ksMicrosoftPhoto, "Rating"), "75");
    // Present values are mirrored; a missing one loses its tiff/exif mirror.
    EXPECT_EQ(Mirror(*data, ksTIFF, "Make"), "Canon");
    EXPECT_EQ(Mirror(*data, ksTIFF, "Software"), "(none)");
    EXPECT_EQ(Mirror(*data, ksExif, "FNumber"), "(none)");
    EXPECT_EQ(Mirror(*data, ksDublinCore, "creator"), "Porträtt");
    // The packet has dc:creator and tiff:Make but no tiff:Artist, dc:rights, exif:Flash or
    // exif:ExposureTime. Under upUpdateExisting these four must therefore stay absent, while
    // creator is updated under both policies.
    EXPECT_EQ(Mirror(*data, ksTIFF, "Artist"), policy == upAlwaysWrite ? "Porträtt" : "(none)");
    EXPECT_EQ(Mirror(*data, ksDublinCore, "rights"), policy == upAlwaysWrite ? "© Studio" : "(none)");
    EXPECT_EQ(Field(*data, "Flash", "Fired"), policy == upAlwaysWrite ? "False" : "(none)");
    EXPECT_EQ(Mirror(*data, ksExif, "ExposureTime"), policy == upAlwaysWrite ? "1/250" : "(none)");
  }

  auto data = LoadJpeg(jpeg);
  data->SetUpdatePolicy(upRemove);
  // Under upRemove, Rewrite takes out the mirrors of the tags that are present, such as Make and
  // creator. Values without a tag behind them are left to the user.
  data->Rewrite();
  EXPECT_EQ(Mirror(*data, ksTIFF, "Make"), "(none)");
  EXPECT_EQ(Mirror(*data, ksDublinCore, "creator"), "(none)");
  EXPECT_EQ(Mirror(*data, ksDublinCore, "subject"), "Hafen") << "no Exif value behind it";
  EXPECT_NE(data->XMPPacket().XMLText().find("xmp:Rating=\"4\""), std::string::npos);
}

TEST(ExifRewrite, MakeIntoAnEmptyPacket) {
  TExifData exif;
  exif.Sections(skMain).SetText(ttMake, "NIKON");
  auto data = LoadJpeg(MakeJpeg(exif, ""));
  data->SetUpdatePolicy(upAlwaysWrite);
  data->Rewrite();
  EXPECT_EQ(Mirror(*data, ksTIFF, "Make"), "NIKON");
  EXPECT_EQ(Mirror(*data, ksTIFF, "make"), "(none)") << "no lower-case twin is created";
  EXPECT_NE(data->XMPPacket().XMLText().find("<tiff:Make>NIKON</tiff:Make>"), std::string::npos);
}

TEST(ExifRewrite, DamagedPacketRaisesOnce) {
  TExifData exif;
  exif.Sections(skMain).SetText(ttMake, "NIKON");
  // The packet breaks off in the middle of a tag. Loading still succeeds because the damage is
  // noticed only when the packet is needed, here by Rewrite.
  auto data = LoadJpeg(MakeJpeg(exif, "<x:xmpmeta><rdf:RDF"));
  data->SetUpdatePolicy(upAlwaysWrite);
  EXPECT_THROW(data->Rewrite(), EInvalidXMPPacket);
  // The first call reported the damage, and the second starts with a usable packet and mirrors the
  // make. A caller can therefore catch the exception and try again.
  ASSERT_NO_THROW(data->Rewrite());
  EXPECT_EQ(Mirror(*data, ksTIFF, "Make"), "NIKON");
  // A mirror removal never raises for it and leaves it pending.
  auto other = LoadJpeg(MakeJpeg(exif, "<x:xmpmeta><rdf:RDF"));
  // Both calls pass the missing value for tags that do not exist, so only a mirror removal is left
  // to do. The damaged packet is not reported, and it remains as the pending segment for a later
  // call to report.
  EXPECT_NO_THROW(other->SetFileSource(fsUnknown));
  EXPECT_NO_THROW(other->SetExposureProgram(0xFFFF));
  EXPECT_NE(other->PendingXMPSegment(), nullptr);
}

TEST(ExifRewrite, SettingTheHeldValueNeverRaises) {
  TExifData data;
  data.SetEnforceASCII(false);
  data.Sections(skMain).SetText(ttArtist, "Porträtt");
  data.Sections(skMain).SetText(ttCopyright, "\xA9 2020");
  // Enforcement is switched on after the texts are stored, which leaves the container holding
  // values that its setters would refuse.
  data.SetEnforceASCII(true);
  // The comparison with the held value has to come before the ASCII check. Otherwise writing back
  // what was just read would raise, while the changed text "\xA9 2021" below is still refused.
  EXPECT_NO_THROW(data.SetCopyright(data.GetCopyright()));
  EXPECT_NO_THROW(data.SetAuthor(data.GetAuthor()));
  EXPECT_EQ(data.Sections(skMain).GetTextOr(ttArtist), "Porträtt");
  EXPECT_THROW(data.SetCopyright("\xA9 2021"), ENotOnlyASCIIError);
}

// A position without its reference letter has no hemisphere: nothing of it
// is mirrored, and the packet's own value stays; with a letter it is
// mirrored again.
TEST(ExifValues, GPSCoordinateWithoutHemisphereLeavesThePacket) {
  TExifData exif;
  TExifSection& gps = exif.Sections(skGPS);
  // The latitude gets no reference tag at all, while the longitude gets the letter "X". Both count
  // as having no hemisphere, and the packet holds a value only for the latitude.
  gps.SetFraction(ttGPSLatitude, 0, R(54, 1));
  gps.SetFraction(ttGPSLatitude, 1, R(5938, 100));
  gps.SetFraction(ttGPSLatitude, 2, R(0, 1));
  gps.SetFraction(ttGPSLongitude, 0, R(1, 1));
  gps.SetFraction(ttGPSLongitude, 1, R(5485, 100));
  gps.SetFraction(ttGPSLongitude, 2, R(0, 1));
  gps.SetText(ttGPSLongitudeRef, "X");
  const std::string packet =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">"
      "<exif:GPSLatitude>54,59.38S</exif:GPSLatitude></rdf:Description></rdf:RDF></x:xmpmeta>";
  for (const TXMPUpdatePolicy policy : {upAlwaysWrite, upUpdateExisting}) {
    auto data = LoadJpeg(MakeJpeg(exif, packet));
    data->SetUpdatePolicy(policy);
    data->Rewrite();
    // The empty text means that the position cannot be expressed, not that it is missing. Rewrite
    // must therefore leave the packet's "54,59.38S" alone instead of removing it as it does for a
    // missing tag.
    EXPECT_EQ(data->GPSLatitude().XMPText(), "");
    EXPECT_EQ(Mirror(*data, ksExif, "GPSLatitude"), "54,59.38S") << "the packet's own value";
    EXPECT_EQ(Mirror(*data, ksExif, "GPSLongitude"), "(none)") << "'X' is no hemisphere";
    // With a letter the position is complete, and 5938/100 minutes give "54,59.38N". It replaces
    // the packet's southern value under both policies, since the mirror already exists.
    data->GPSLatitude().SetDirection('n');
    EXPECT_EQ(Mirror(*data, ksExif, "GPSLatitude"), "54,59.38N");
  }
}

}  // namespace
