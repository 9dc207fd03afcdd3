#include "base/json.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/text.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNumberByte(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four bytes read as hexadecimal: the leading digits only, no digit gives 0.
uint32_t ReadHex4(const std::string& text, size_t pos) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    const int digit = HexDigit(text[pos + i]);
    if (digit < 0) break;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

// The run converted like strtod in the C locale: the longest valid prefix,
// 0 when there is none.
double NumberOfRun(const std::string& run) {
  const char* first = run.data();
  const char* last = first + run.size();
  // from_chars does not take a leading plus; strtod does, but not before
  // another sign.
  if (first != last && *first == '+') {
    ++first;
    if (first != last && (*first == '+' || *first == '-')) return 0;
  }
  double value = 0;
  const std::from_chars_result result = std::from_chars(first, last, value);
  if (result.ec == std::errc()) return value;
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow and underflow: strtod's infinity or tiny value (the run is
    // only digits, signs, points and exponents, so the locale cannot matter).
    return std::strtod(run.c_str(), nullptr);
  }
  return 0;
}

// Holds the reader's depth for one array or object level.
class DepthGuard {
 public:
  explicit DepthGuard(JsonReader& reader) : reader_(reader) { ++reader_.depth; }
  ~DepthGuard() { --reader_.depth; }
  bool TooDeep() const { return reader_.depth > kJsonMaxDepth; }

 private:
  JsonReader& reader_;
};

bool ParseString(JsonReader& reader, std::string& out) {
  const std::string& text = reader.text;
  const size_t size = text.size();
  size_t pos = reader.pos + 1;  // over the opening quote
  while (pos < size) {
    const char c = text[pos];
    if (c == '"') {
      reader.pos = pos + 1;
      return true;
    }
    if (c != '\\') {
      out.push_back(c);
      ++pos;
      continue;
    }
    if (pos + 1 >= size) return false;
    const char escaped = text[pos + 1];
    pos += 2;
    switch (escaped) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        if (size - pos < 4) return false;
        uint32_t codePoint = ReadHex4(text, pos);
        pos += 4;
        // A high half joins the following escape only when that escape is a
        // low half; otherwise each half stands alone.
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && size - pos >= 6 && text[pos] == '\\' &&
            text[pos + 1] == 'u') {
          const uint32_t low = ReadHex4(text, pos + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
            pos += 6;
          }
        }
        AppendUtf8(out, codePoint);
        break;
      }
      default:
        out.push_back(escaped);
        break;
    }
  }
  return false;
}

bool ParseArray(JsonReader& reader, JsonValue& value) {
  value.kind = JsonKind::Array;
  return reader.ParseArrayItems([&] {
    value.items.emplace_back();
    return reader.ParseValue(value.items.back());
  });
}

bool ParseObject(JsonReader& reader, JsonValue& value) {
  value.kind = JsonKind::Object;
  return reader.ParseObjectMembers([&](std::string& key) {
    value.members.push_back(JsonMember{std::move(key), JsonValue()});
    return reader.ParseValue(value.members.back().value);
  });
}

bool HasPrefix(const std::string& text, size_t pos, std::string_view word) {
  return text.size() - pos >= word.size() && text.compare(pos, word.size(), word) == 0;
}

}  // namespace

void JsonReader::SkipSpace() {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
}

bool JsonReader::ParseValue(JsonValue& value) {
  SkipSpace();
  if (pos >= text.size()) return false;
  const char c = text[pos];
  if (c == '{') return ParseObject(*this, value);
  if (c == '[') return ParseArray(*this, value);
  if (c == '"') {
    value.kind = JsonKind::String;
    return ParseString(*this, value.text);
  }
  // The literals are prefixes: what follows them is judged by the caller.
  if (HasPrefix(text, pos, "true")) {
    pos += 4;
    value.kind = JsonKind::Bool;
    value.boolValue = true;
    return true;
  }
  if (HasPrefix(text, pos, "false")) {
    pos += 5;
    value.kind = JsonKind::Bool;
    return true;
  }
  if (HasPrefix(text, pos, "null")) {
    pos += 4;
    return true;
  }
  size_t end = pos;
  while (end < text.size() && IsNumberByte(text[end])) ++end;
  if (end == pos) return false;
  value.kind = JsonKind::Number;
  value.number = NumberOfRun(text.substr(pos, end - pos));
  pos = end;
  return true;
}

bool JsonReader::ParseArrayItems(const std::function<bool()>& onItem) {
  const DepthGuard guard(*this);
  if (guard.TooDeep()) return false;
  ++pos;
  SkipSpace();
  if (pos < text.size() && text[pos] == ']') {
    ++pos;
    return true;
  }
  for (;;) {
    if (!onItem()) return false;
    SkipSpace();
    if (pos >= text.size()) return false;
    const char c = text[pos++];
    if (c == ']') return true;
    if (c != ',') return false;
  }
}

bool JsonReader::ParseObjectMembers(const std::function<bool(std::string& key)>& onMember) {
  const DepthGuard guard(*this);
  if (guard.TooDeep()) return false;
  ++pos;
  SkipSpace();
  if (pos >= text.size()) return false;
  if (text[pos] == '}') {
    ++pos;
    return true;
  }
  for (;;) {
    if (text[pos] != '"') return false;
    std::string key;
    if (!ParseString(*this, key)) return false;
    SkipSpace();
    if (pos >= text.size() || text[pos] != ':') return false;
    ++pos;
    if (!onMember(key)) return false;
    SkipSpace();
    if (pos >= text.size()) return false;
    const char c = text[pos++];
    if (c == '}') return true;
    if (c != ',') return false;
    SkipSpace();
    if (pos >= text.size()) return false;
  }
}

bool JsonParse(const std::string& text, JsonValue& value) {
  JsonReader reader(text);
  if (!reader.ParseValue(value)) return false;
  reader.SkipSpace();
  return reader.pos == text.size();
}

JsonValue::JsonValue(JsonValue&& other) noexcept
    : kind(other.kind),
      boolValue(other.boolValue),
      number(other.number),
      text(std::move(other.text)),
      items(std::move(other.items)),
      members(std::move(other.members)) {
  other.kind = JsonKind::Null;
  other.boolValue = false;
  other.number = 0;
  other.text.clear();
  other.items.clear();
  other.members.clear();
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  // Taken out first, so that a value moved from its own subtree is not
  // touched after the old subtree is gone.
  JsonValue taken(std::move(other));
  kind = taken.kind;
  boolValue = taken.boolValue;
  number = taken.number;
  text = std::move(taken.text);
  items = std::move(taken.items);
  members = std::move(taken.members);
  return *this;
}

const JsonValue& JsonValue::Member(const char* key) const {
  static const JsonValue kNull;
  if (!key) return kNull;
  const std::string_view wanted(key);
  for (const JsonMember& member : members) {
    if (member.key == wanted) return member.value;
  }
  return kNull;
}

std::string JsonValue::AsString() const {
  return kind == JsonKind::String ? text : std::string();
}

int64_t JsonValue::AsInt64() const {
  if (kind != JsonKind::Number) return 0;
  // Outside the 64-bit range the result is the most negative value, as the
  // run time's conversion gives; a cast there would be undefined.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!(number >= -kLimit && number < kLimit)) return INT64_MIN;
  return static_cast<int64_t>(number);
}
