/*
 * Writes one fixed sample value into a property of an Exif data object and later tells whether
 * that value can be read back. Both steps look the property up in the table and switch on its
 * type, so the caller passes no expected value. The samples are literals repeated in the two
 * switches, and a change to one has to be made in the other. Nothing is kept between the calls
 * except what the data object itself stores.
 */
#pragma once
// A sample value for every entry of the Exif property table, chosen by the
// entry's type alone, so that a property added to the table is set, read
// back, mirrored and listed by the tests that walk it without a row of its
// own.

#include <cstdint>

#include "exif/tiff/Exif.h"

namespace kelvane_test {

// A whole second, since Exif date text holds no fraction of one and HoldsSample compares with an
// exact ==. Month 3 and day 4 differ, so swapping them would show.
inline zelk::TDateTime SampleDateTime() { return zelk::EncodeDate(2021, 3, 4) + zelk::EncodeTime(5, 6, 7, 0); }

// Sets the property to its sample value through the accessors of its type.
inline void SetSample(zelk::TExifData& data, zelk::TExifProperty property) {
  using namespace zelk;
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  // There is no default: a type without a case leaves the data untouched, and HoldsSample then
  // answers false for it.
  switch (info.Type) {
    case ptText: data.SetTextProperty(property, "12"); return;
    case ptWindowsText: data.SetWindowsTextProperty(property, u"Grüße; Straße"); return;
    case ptDateTime:
    case ptGPSDateTime: data.SetDateTimeProperty(property, SampleDateTime()); return;
    case ptFraction: data.SetFractionProperty(property, {28, 10}); return;
    case ptSignedFraction: data.SetSignedFractionProperty(property, {-1, 3}); return;
    case ptWord: data.SetWordProperty(property, 2); return;
    case ptByte: data.SetByteProperty(property, 1); return;
    case ptOptionalWord: data.SetOptionalWordProperty(property, TOptionalWord::Of(35)); return;
    // Too large for 16 bits: cut to a word, 70000 would come back as 4464.
    case ptLongInt: data.SetLongIntProperty(property, TOptionalLongInt::Of(70000)); return;
    // This setter takes no property, nor do those for the rating, altitude reference, flash and
    // ISO speed. Such a type can stand for a single table entry only, as a second one would write
    // to the same place.
    case ptPoint: data.SetSubjectLocation({120, 80}); return;
    case ptOrientation: data.SetOrientationProperty(property, toRightTop); return;
    case ptRating: data.SetUserRating(urThreeStars); return;
    case ptAltitudeRef: data.SetGPSAltitudeRef(alBelowSeaLevel); return;
    case ptGPSRef: data.SetGPSRefProperty(property, 1); return;
    case ptVersion: data.VersionProperty(property).SetAsString("2.31"); return;
    // X and Y get different values so that an exchange of the two is noticed.
    case ptResolution: {
      TCustomExifResolution& resolution = data.ResolutionProperty(property);
      resolution.SetX({300, 1});
      resolution.SetY({240, 1});
      resolution.SetUnit(3);
      return;
    }
    case ptFlash: data.Flash().WriteFlashValue(0x19); return;
    case ptISOSpeed: {
      // The ratings have no setter of their own: the tag, then the object
      // assigned to itself mirrors it.
      const std::uint16_t rating = 400;
      // The element is passed by address, so the variable's width has to match tvShort, which is
      // 16 bits.
      data.Sections(info.Section).PutElement(info.Tag, tvShort, 0, &rating);
      data.ISOSpeedRatings().Assign(&data.ISOSpeedRatings());
      return;
    }
    case ptCoordinate: {
      // Degrees, minutes and seconds are elements 0, 1 and 2 of one tag: 48, 7 and 30 make 48 +
      // 7/60 + 30/3600 = 48.125 degrees.
      TExifSection& section = data.Sections(info.Section);
      section.SetFraction(info.Tag, 0, {48, 1});
      section.SetFraction(info.Tag, 1, {7, 1});
      section.SetFraction(info.Tag, 2, {30, 1});
      // The letter must suit the axis, which the table gives only through the name. "Latitude"
      // anywhere in it, in that exact case, selects 'N'; every other name gets 'E'.
      data.CoordinateProperty(property).SetDirection(info.XMPName.find("Latitude") != std::string_view::npos ? 'N'
                                                                                                           : 'E');
      return;
    }
  }
}

// Whether the property reads its sample value.
inline bool HoldsSample(zelk::TExifData& data, zelk::TExifProperty property) {
  using namespace zelk;
  const TExifPropertyInfo& info = ExifPropertyInfo(property);
  switch (info.Type) {
    case ptText: return data.GetTextProperty(property) == "12";
    case ptWindowsText: return data.GetWindowsTextProperty(property) == u"Grüße; Straße";
    case ptDateTime:
    case ptGPSDateTime: return data.GetDateTimeProperty(property) == SampleDateTime();
    case ptFraction: return data.GetFractionProperty(property) == TTiffRational{28, 10};
    case ptSignedFraction: return data.GetSignedFractionProperty(property) == TTiffSignedRational{-1, 3};
    case ptWord: return data.GetWordProperty(property) == 2;
    case ptByte: return data.GetByteProperty(property) == 1;
    case ptOptionalWord: return data.GetOptionalWordProperty(property) == TOptionalWord::Of(35);
    case ptLongInt: return data.GetLongIntProperty(property) == TOptionalLongInt::Of(70000);
    case ptPoint: return data.GetSubjectLocation() == TExifPoint{120, 80};
    case ptOrientation: return data.GetOrientationProperty(property) == toRightTop;
    case ptRating: return data.GetUserRating() == urThreeStars;
    case ptAltitudeRef: return data.GetGPSAltitudeRef() == alBelowSeaLevel;
    case ptGPSRef: return data.GetGPSRefProperty(property) == 1;
    case ptVersion: return data.VersionProperty(property).AsString() == "2.31";
    case ptResolution: {
      const TCustomExifResolution& resolution = data.ResolutionProperty(property);
      return resolution.X() == TTiffRational{300, 1} && resolution.Y() == TTiffRational{240, 1} &&
             resolution.Unit() == 3;
    }
    // Presence is tested first, so the value is read only when there is one.
    case ptFlash: return data.Flash().HasFlashValue() && data.Flash().FlashValue() == 0x19;
    case ptISOSpeed: return data.ISOSpeedRatings().Value() == TOptionalWord::Of(400);
    case ptCoordinate: {
      const TGPSCoordinate& coordinate = data.CoordinateProperty(property);
      // Direction need only be set, because the letter written depends on the property.
      return coordinate.Degrees() == TTiffRational{48, 1} && coordinate.Minutes() == TTiffRational{7, 1} &&
             coordinate.Seconds() == TTiffRational{30, 1} && coordinate.Direction() != 0;
    }
  }
  // Reached only by a type that has no case above.
  return false;
}

}  // namespace kelvane_test
