#pragma once
// kelvane-cli's JSON output: values built with nlohmann-json and written one
// object per line in the layout scripts have read since the first version
// ("key": value, items separated by ", ", non-ASCII characters as UTF-8).
//
// The commands build their values through TJsonValue, so that only Json.cpp
// includes nlohmann-json's header, which costs every source that includes
// it seconds to compile.

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>

namespace kelvane::cli {

class TJsonValue {
public:
  static TJsonValue Object();
  static TJsonValue Array();
  // true or false; named, as a bool constructor would take every int too.
  static TJsonValue Boolean(bool value);
  TJsonValue();  // null
  // A text. Decoded IPTC text is valid UTF-8 unless an image declared UTF-8
  // and holds other bytes; such a text is read as Windows-1252, so that the
  // output stays valid JSON.
  TJsonValue(const std::string& text);
  TJsonValue(const char* text) : TJsonValue(std::string(text)) {}
  TJsonValue(std::int64_t number);
  TJsonValue(TJsonValue&&) noexcept;
  TJsonValue& operator=(TJsonValue&&) noexcept;
  ~TJsonValue();

  // Adds a member to an object, in order; the value of a key added again is
  // replaced in its place. On a temporary, so that calls chain:
  // TJsonValue::Object().Add("a", 1).Add("b", "x").
  TJsonValue& Add(const std::string& key, TJsonValue value) &;
  TJsonValue&& Add(const std::string& key, TJsonValue value) && { return std::move(Add(key, std::move(value))); }
  // Appends an item to an array.
  TJsonValue& Push(TJsonValue value) &;
  TJsonValue&& Push(TJsonValue value) && { return std::move(Push(std::move(value))); }

  // The value as one line of JSON text, without the line break.
  std::string Line() const;

private:
  std::unique_ptr<nlohmann::ordered_json> FValue;
};

}  // namespace kelvane::cli
