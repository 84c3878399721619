#pragma once
// The date-time value of the system: days since 30 December 1899, the time of
// day as the fraction. 0 stands for "no date" wherever dates are stored.

#include <string>

namespace zelk {

using TDateTime = double;

// Days from 30 December 1899 to the given calendar date; false when the date
// does not exist (years 1 to 9999).
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
// As TryEncodeDate; raises EConvertError for a date that does not exist.
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// The calendar date of a value (its whole days).
void DecodeDate(TDateTime date, int& year, int& month, int& day);
int YearOf(TDateTime date);
// The whole-day part: midnight of the same day.
TDateTime DateOf(TDateTime date);
// Today at midnight, and now, in local time.
TDateTime Date();
TDateTime Now();
// "yyyy-mm-dd" of the date part.
std::string DateToISO(TDateTime date);

}  // namespace zelk
