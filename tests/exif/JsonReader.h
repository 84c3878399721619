#pragma once
// JSON as the tests read it: the reference readers' output (exiftool -j) and
// kelvane-cli's. Parsed by nlohmann-json into a plain tree that keeps what
// the comparisons need and nlohmann's own values drop: a number keeps its
// literal text, so that a value is compared as exiftool wrote it ("2.50" is
// not "2.5"), and object members keep their order and their duplicates.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane_test {

struct TJson {
  enum TKind { jkNull, jkBool, jkNumber, jkString, jkArray, jkObject };
  // Defined where TJson is complete, as the members' pairs of a TJson need
  // (clang checks them where the class is declared).
  TJson();
  TJson(const TJson&);
  TJson(TJson&&) noexcept;
  TJson& operator=(const TJson&);
  TJson& operator=(TJson&&) noexcept;
  ~TJson();

  TKind Kind = jkNull;
  std::string Text;  // string value (UTF-8), or the literal of a number, boolean or null
  std::vector<TJson> Items;
  std::vector<std::pair<std::string, TJson>> Members;
};

class TJsonReader {
public:
  // The one JSON value of text; std::runtime_error ("JSON: ...") when text is
  // no JSON or holds more than one value.
  static TJson Parse(std::string_view text);
};

// A value as one comparable text: strings quoted, arrays and objects with
// their items in order.
inline std::string Canonical(const TJson& value) {
  switch (value.Kind) {
    case TJson::jkString: return "\"" + value.Text + "\"";
    case TJson::jkArray: {
      std::string out = "[";
      for (const TJson& item : value.Items) out += Canonical(item) + ",";
      return out + "]";
    }
    case TJson::jkObject: {
      std::string out = "{";
      for (const auto& [key, member] : value.Members) out += key + ":" + Canonical(member) + ",";
      return out + "}";
    }
    default: return value.Text;
  }
}

}  // namespace kelvane_test
