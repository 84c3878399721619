#pragma once
// Wildcard masks matched against whole paths, as the file search and the
// drop handler of the image list use them.

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// A mask of one or more patterns separated by ';' (blanks around each pattern
// are ignored, empty patterns skipped). A path matches when one pattern
// matches the whole path, folder and name: '*' matches any run of characters,
// the separator '/' included, '?' matches exactly one character, and letters
// match without regard to case (ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic letters are folded). Paths and patterns are UTF-8; a byte that is
// no valid UTF-8 stands for itself.
class TPathMask {
public:
  explicit TPathMask(std::string_view mask = {});
  bool Matches(std::string_view path) const;

private:
  std::vector<std::u32string> FPatterns;  // case-folded code points
};

// Shorthand for a single test.
bool MatchesMask(std::string_view path, std::string_view mask);

// A file name as people sort it: letters folded as the mask folds them, and
// each run of digits compared as a number, so that IMG_9 comes before IMG_10
// and img_2 between them.
class TNameSortKey {
public:
  explicit TNameSortKey(std::string_view name);
  const std::string& Name() const { return FBytes; }
  // Names that differ only in case or leading zeros fall back to their bytes,
  // so the order is total.
  friend bool operator<(const TNameSortKey& a, const TNameSortKey& b);

private:
  std::u32string FFolded;
  std::string FBytes;
};

}  // namespace kelvane
