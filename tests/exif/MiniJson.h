/*
 * A recursive descent parser that reads JSON text in one pass into a tree, and a function that
 * flattens such a tree to a string for comparison. Parse drives a short-lived reader whose single
 * position moves forward through the text; Value calls itself for nested items and String for keys
 * and strings. Errors are thrown as std::runtime_error with the position reached.
 */
#pragma once
// A small JSON reader for the outputs of the reference readers (exiftool -j).
// Numbers keep their literal text, so that a value is compared as exiftool
// wrote it; object members keep their order and duplicates.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane_test {

struct TJson {
  enum TKind { jkNull, jkBool, jkNumber, jkString, jkArray, jkObject };
  TKind Kind = jkNull;
  std::string Text;  // string value (UTF-8), or the literal of a number or boolean
  std::vector<TJson> Items;
  std::vector<std::pair<std::string, TJson>> Members;
};

class TJsonReader {
public:
  static TJson Parse(std::string_view text) {
    TJsonReader reader(text);
    TJson value = reader.Value();
    // Blanks after the value are allowed; anything else there, as in "1 2", is an error.
    reader.SkipBlanks();
    if (reader.FPos != text.size()) reader.Fail("trailing text");
    return value;
  }

private:
  explicit TJsonReader(std::string_view text) : FText(text) {}

  [[noreturn]] void Fail(const char* what) const {
    throw std::runtime_error(std::string("JSON: ") + what + " at " + std::to_string(FPos));
  }
  void SkipBlanks() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\n' || FText[FPos] == '\r' || FText[FPos] == '\t')) ++FPos;
  }
  // Skips blanks but leaves the character it returns unread, so callers can choose a branch first.
  // Reaching the end throws, so callers need no end check of their own.
  char Peek() {
    SkipBlanks();
    if (FPos >= FText.size()) Fail("unexpected end");
    return FText[FPos];
  }
  void Expect(char c) {
    if (Peek() != c) Fail("unexpected character");
    ++FPos;
  }

  // Starts at any blanks before the value and leaves FPos just past its last character, which the
  // loops below rely on when they look for a comma or a closing bracket.
  TJson Value() {
    TJson v;
    const char c = Peek();
    if (c == '{') {
      v.Kind = TJson::jkObject;
      ++FPos;
      // The empty object is handled before the loop, because the loop insists on a key. That also
      // makes {"a":1,} fail: after the comma, String finds } instead of a quote.
      if (Peek() == '}') return ++FPos, v;
      for (;;) {
        std::string key = String();
        Expect(':');
        v.Members.emplace_back(std::move(key), Value());
        if (Peek() == ',') {
          ++FPos;
          continue;
        }
        Expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.Kind = TJson::jkArray;
      ++FPos;
      if (Peek() == ']') return ++FPos, v;
      for (;;) {
        // In [1,] the second round meets ], which starts no value, and ends in "no value" below.
        v.Items.push_back(Value());
        if (Peek() == ',') {
          ++FPos;
          continue;
        }
        Expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.Kind = TJson::jkString;
      v.Text = String();
      return v;
    }
    // Peek has already skipped the blanks, so the literal starts exactly here.
    const std::size_t start = FPos;
    while (FPos < FText.size() && std::string_view("+-.0123456789eEtruefalsn").find(FText[FPos]) != std::string_view::npos) ++FPos;
    v.Text = std::string(FText.substr(start, FPos - start));
    if (v.Text.empty()) Fail("no value");
    v.Kind = v.Text == "null" ? TJson::jkNull : (v.Text == "true" || v.Text == "false") ? TJson::jkBool : TJson::jkNumber;
    return v;
  }

  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      // Reads FText directly instead of through Peek, since blanks inside a string belong to it.
      if (FPos >= FText.size()) Fail("unterminated string");
      const char c = FText[FPos++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (FPos >= FText.size()) Fail("unterminated escape");
      const char e = FText[FPos++];
      switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t code = Hex4();
          if (code >= 0xD800 && code < 0xDC00 && FText.substr(FPos, 2) == "\\u") {
            FPos += 2;
            code = 0x10000 + ((code - 0xD800) << 10) + (Hex4() - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default: out += e;  // " \ /
      }
    }
  }

  std::uint32_t Hex4() {
    // FPos never passes the end of the text, so this unsigned subtraction can't wrap around.
    if (FText.size() - FPos < 4) Fail("short \\u escape");
    const std::uint32_t code = static_cast<std::uint32_t>(std::stoul(std::string(FText.substr(FPos, 4)), nullptr, 16));
    FPos += 4;
    return code;
  }

  // Puts the high bits in a lead byte that shows the length, then six bits in each following byte:
  // 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
  static void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Only a view: the caller's text must live until Parse returns. The tree holds its own copies
  // and doesn't depend on it afterwards.
  std::string_view FText;
  std::size_t FPos = 0;
};

// A value as one comparable text: strings quoted, arrays and objects with
// their items in order.
inline std::string Canonical(const TJson& value) {
  // Each item is followed by a comma, the last one too: {"a":[1,"x"]} becomes {a:[1,"x",],}. The
  // quotes keep the string "1" apart from the number 1, and members in another order give a
  // different text.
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
