/*
 * Converts calendar dates and clock times to and from a day count held in a double. Dates pass
 * through a day number based on 1970, and kEpochOffset shifts it in both directions, so encoding
 * and decoding must use the same offset. The Try functions report bad input by returning false,
 * which the plain ones turn into EConvertError; the current date and time go through the same
 * encoder.
 */
#include "exif/base/DateTime.h"

#include <cmath>
#include <ctime>

#include "exif/base/Errors.h"

namespace zelk {

namespace {

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil), exact for the whole range used here.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // January and February count as the end of the preceding year, which puts the leap day last.
  y -= m <= 2;
  // Rounds down for negative years too, so that yoe stays within 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months run from March as 0, so 1 March gives day 0 of the year.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // Gives January and February back to the calendar year they belong to.
  year = static_cast<int>(y + (m <= 2));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

// This is -25569, so 1 January 1970 encodes as 25569.
const long long kEpochOffset = DaysFromCivil(1899, 12, 30);

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

TDateTime FromTm(const std::tm& tm, bool withTime) {
  TDateTime result = EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  if (withTime) result += (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) / 86400.0;
  return result;
}

std::tm LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  // The month is tested before DaysInMonth uses it as an array index.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  date = static_cast<TDateTime>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochOffset);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime date = 0;
  if (!TryEncodeDate(year, month, day, date)) throw EConvertError("Ungültiges Argument zum Codieren des Datums");
  return date;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999) return false;
  // Milliseconds over those of a day: 6:00 gives 21600000 / 86400000 = 0.25.
  time = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / 86400000.0;
  return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime time = 0;
  if (!TryEncodeTime(hour, minute, second, msec, time)) throw EConvertError("Ungültiges Argument zum Codieren der Uhrzeit");
  return time;
}

void DecodeDate(TDateTime date, int& year, int& month, int& day) {
  // The bounds are 1 January 0001 and 31 December 9999. Anything outside, NaN included, yields
  // zeros and never reaches the integer conversion, which would be undefined for it.
  if (!std::isfinite(date) || std::trunc(date) < -693593.0 || std::trunc(date) > 2958465.0) {
    year = month = day = 0;
    return;
  }
  CivilFromDays(static_cast<long long>(std::trunc(date)) + kEpochOffset, year, month, day);
}

int YearOf(TDateTime date) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  return y;
}

TDateTime DateOf(TDateTime date) { return std::trunc(date); }

TDateTime Date() { return FromTm(LocalNow(), false); }

TDateTime Now() { return FromTm(LocalNow(), true); }

std::string DateToISO(TDateTime date) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  // A value DecodeDate refuses comes out as "0000-00-00", while 0 gives "1899-12-30".
  return Format("%.4d-%.2d-%.2d", y, m, d);
}

}  // namespace zelk
