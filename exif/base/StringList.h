#pragma once
// TStringList: an ordered list of 8-bit strings whose lines may be read as
// name=value pairs. Repeatable IPTC values, by-line pairs, the author grid and
// the lines of multi-line fields travel in it.

#include <functional>
#include <string>
#include <vector>

namespace zelk {

class TStringList {
public:
  // Called after every change made outside BeginUpdate/EndUpdate, and once at
  // the outermost EndUpdate when the batch changed anything.
  std::function<void()> OnChange;

  int Count() const { return static_cast<int>(FStrings.size()); }
  // The line at index; std::out_of_range outside 0..Count-1.
  const std::string& operator[](int index) const;
  void Put(int index, const std::string& text);
  const std::vector<std::string>& Strings() const { return FStrings; }

  // Appends a line and returns its index.
  int Add(const std::string& text);
  void Delete(int index);
  void Clear();

  // Batches changes: OnChange fires once when the outermost EndUpdate is
  // reached. Calls nest and must pair.
  void BeginUpdate();
  void EndUpdate();

  // The text before the first separator of a line, and the text after it.
  // A line without separator has neither: both are empty.
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  char NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char separator) { FNameValueSeparator = separator; }

private:
  void Changed();

  std::vector<std::string> FStrings;
  int FUpdateCount = 0;
  bool FChangedInUpdate = false;
  char FNameValueSeparator = '=';
};

}  // namespace zelk
