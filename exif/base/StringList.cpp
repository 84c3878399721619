/*
 * Keeps an ordered list of lines and reports changes through OnChange. Mutators edit FStrings and
 * then call Changed, which fires at once or, inside a batch, sets FChangedInUpdate for the
 * outermost EndUpdate to report. Names and ValueFromIndex split the line anew at each call.
 */
#include "exif/base/StringList.h"

#include <cassert>
#include <stdexcept>

namespace zelk {

namespace {

void CheckIndex(int index, int count) {
  if (index < 0 || index >= count) throw std::out_of_range("TStringList index out of range");
}

}  // namespace

const std::string& TStringList::operator[](int index) const {
  CheckIndex(index, Count());
  return FStrings[static_cast<std::size_t>(index)];
}

void TStringList::Put(int index, const std::string& text) {
  CheckIndex(index, Count());
  FStrings[static_cast<std::size_t>(index)] = text;
  Changed();
}

int TStringList::Add(const std::string& text) {
  FStrings.push_back(text);
  Changed();
  return Count() - 1;
}

void TStringList::Delete(int index) {
  CheckIndex(index, Count());
  FStrings.erase(FStrings.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list is no change, so OnChange stays silent.
  if (FStrings.empty()) return;
  FStrings.clear();
  Changed();
}

void TStringList::BeginUpdate() { ++FUpdateCount; }

void TStringList::EndUpdate() {
  assert(FUpdateCount > 0 && "EndUpdate without BeginUpdate");
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0 && FChangedInUpdate) {
    // Reset before the callback, so that an empty batch opened inside it does not fire again.
    FChangedInUpdate = false;
    if (OnChange) OnChange();
  }
}

void TStringList::Changed() {
  if (FUpdateCount > 0) {
    FChangedInUpdate = true;
  } else if (OnChange) {
    OnChange();
  }
}

std::string TStringList::Names(int index) const {
  const std::string& line = (*this)[index];
  const auto sep = line.find(FNameValueSeparator);
  return sep == std::string::npos ? std::string() : line.substr(0, sep);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& line = (*this)[index];
  const auto sep = line.find(FNameValueSeparator);
  // Only the first separator splits: "a=b=c" has the name "a" and the value "b=c".
  return sep == std::string::npos ? std::string() : line.substr(sep + 1);
}

}  // namespace zelk
