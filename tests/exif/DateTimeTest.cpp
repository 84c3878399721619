#include "exif/base/DateTime.h"

#include <gtest/gtest.h>

#include "exif/base/Errors.h"

using namespace zelk;

TEST(DateTime, DaysSinceThe30thOfDecember1899) {
  struct Case {
    int y, m, d;
    double days;
  } cases[] = {
      {1899, 12, 30, 0}, {1899, 12, 31, 1}, {1900, 1, 1, 2}, {1900, 3, 1, 61},
      {2000, 2, 29, 36585}, {2009, 3, 5, 39877}, {2010, 1, 1, 40179}, {1, 1, 1, -693593},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    // The time of day is the fraction's size, on either side of day zero.
    DecodeDate(c.days >= 0 ? c.days + 0.75 : c.days - 0.75, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
  EXPECT_EQ(YearOf(0), 1899);
}

TEST(DateTime, InvalidDatesAreRefused) {
  TDateTime d = 0;
  EXPECT_FALSE(TryEncodeDate(2009, 2, 29, d));
  EXPECT_FALSE(TryEncodeDate(2009, 13, 1, d));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, d));
  EXPECT_TRUE(TryEncodeDate(2008, 2, 29, d));
  EXPECT_THROW(EncodeDate(2009, 4, 31), EConvertError);
}

TEST(DateTime, TimeFractionsAndToday) {
  EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_DOUBLE_EQ(DateOf(EncodeDate(2009, 3, 5) + EncodeTime(14, 30, 0, 0)), EncodeDate(2009, 3, 5));
  // Today and now, read in either order: a run across midnight sees the
  // date move on between the two reads, so the pair is read again then.
  TDateTime today = Date(), now = Now();
  if (DateOf(now) != today) {
    today = Date();
    now = Now();
  }
  EXPECT_EQ(DateOf(today), today);
  EXPECT_GE(now, today);
  EXPECT_LT(now, today + 1);
  EXPECT_EQ(DateToISO(EncodeDate(2011, 5, 4)), "2011-05-04");
}

TEST(IntegerText, DecimalAndHex) {
  int v = 0;
  EXPECT_TRUE(TryStrToInt("513", v));
  EXPECT_EQ(v, 513);
  EXPECT_TRUE(TryStrToInt("0x1", v));
  EXPECT_EQ(v, 1);
  EXPECT_TRUE(TryStrToInt("0XfF", v));
  EXPECT_EQ(v, 255);
  EXPECT_TRUE(TryStrToInt("-12", v));
  EXPECT_EQ(v, -12);
  for (const char* bad : {"", "yes", "1x", "0x", "12 ", "99999999999"}) EXPECT_FALSE(TryStrToInt(bad, v)) << bad;
  try {
    StrToInt("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' ist kein gültiger Integerwert");
  }
}
