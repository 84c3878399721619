/*
 * Turns JSON text into a TJson tree through nlohmann-json's event interface, without building that
 * library's own value type. The parser calls the builder once for each scalar, key, opening and
 * closing; scalars and containers both go through Add, which hangs them in the innermost open
 * container. A stack of pointers tracks the nesting, and the finished tree is moved out of the
 * builder once parsing has succeeded.
 */
#include "tests/exif/JsonReader.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kelvane_test {

TJson::TJson() = default;
TJson::TJson(const TJson&) = default;
TJson::TJson(TJson&&) noexcept = default;
TJson& TJson::operator=(const TJson&) = default;
TJson& TJson::operator=(TJson&&) noexcept = default;
TJson::~TJson() = default;

namespace {

// Builds the tree from nlohmann-json's SAX events.
class TTreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
  TJson Root;

  bool null() override { return Add(TJson::jkNull, "null"); }
  bool boolean(bool value) override { return Add(TJson::jkBool, value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return Add(TJson::jkNumber, std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Add(TJson::jkNumber, std::to_string(value)); }
  // Takes the literal and ignores the converted double, so 2.50 stays "2.50".
  bool number_float(number_float_t, const string_t& literal) override { return Add(TJson::jkNumber, literal); }
  bool string(string_t& value) override { return Add(TJson::jkString, std::move(value)); }
  bool binary(binary_t&) override { return false; }  // not in JSON text
  bool start_object(std::size_t) override { return Open(TJson::jkObject); }
  // The name arrives before its value, so it waits in FKey until the next Add moves it into the
  // member pair.
  bool key(string_t& name) override {
    FKey = std::move(name);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(TJson::jkArray); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    throw std::runtime_error(std::string("JSON: ") + error.what());
  }

private:
  // Returns the element at its final place in the tree, not the argument, because Open keeps its
  // address. With no container open, the value becomes the root.
  TJson& Add(TJson value) {
    if (FOpen.empty()) return Root = std::move(value);
    TJson& parent = *FOpen.back();
    if (parent.Kind == TJson::jkObject) return parent.Members.emplace_back(std::move(FKey), std::move(value)).second;
    return parent.Items.emplace_back(std::move(value));
  }
  bool Add(TJson::TKind kind, std::string text) {
    TJson value;
    value.Kind = kind;
    value.Text = std::move(text);
    Add(std::move(value));
    return true;
  }
  // The open containers are the last items of their parents: nothing is
  // added to a parent while its child is open, so the pointers stay valid.
  bool Open(TJson::TKind kind) {
    TJson value;
    value.Kind = kind;
    // For [[1]] the stack holds the outer array, then the inner one, when 1 arrives.
    FOpen.push_back(&Add(std::move(value)));
    return true;
  }
  bool Close() {
    FOpen.pop_back();
    return true;
  }

  std::vector<TJson*> FOpen;
  std::string FKey;
};

}  // namespace

TJson TJsonReader::Parse(std::string_view text) {
  TTreeBuilder builder;
  // By default sax_parse also demands the end of input after the value, so "1 2" ends in
  // parse_error, which throws.
  if (!nlohmann::json::sax_parse(text, &builder)) throw std::runtime_error("JSON: not read");
  // Root is a member, not a local variable, so without std::move the whole tree would be copied.
  return std::move(builder.Root);
}

}  // namespace kelvane_test
