// A small JSON reader that builds a whole tree and offers lenient accessors:
// every accessor works on a value of any kind and gives an empty or zero
// result when the kind does not match. Strict about structure, lenient inside
// tokens. There is no writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class JsonKind { Null, Bool, Number, String, Array, Object };

struct JsonMember;

struct JsonValue {
  JsonKind kind = JsonKind::Null;
  bool boolValue = false;   // true only for the literal true
  double number = 0;
  std::string text;         // decoded string, UTF-8 bytes
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // document order, duplicates kept

  JsonValue() = default;
  JsonValue(const JsonValue&) = default;  // deep copy
  JsonValue& operator=(const JsonValue&) = default;
  // Moving leaves an empty null value behind.
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(JsonValue&& other) noexcept;

  // The first member with exactly this key, or the shared null value.
  const JsonValue& Member(const char* key) const;
  // text for a string, otherwise empty.
  std::string AsString() const;
  // number cut toward zero for a number, otherwise 0.
  int64_t AsInt64() const;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Deeper nesting than this fails the parse, so hostile text cannot exhaust
// the stack; real answers nest a handful of levels.
constexpr int kJsonMaxDepth = 256;

struct JsonReader {
  const std::string& text;
  size_t pos = 0;
  int depth = 0;

  explicit JsonReader(const std::string& t) : text(t) {}
  void SkipSpace();
  bool ParseValue(JsonValue& value);

  // The array at the position ("[") one element at a time, for callers that
  // keep less than the whole tree: onItem parses one value at the position
  // (ParseValue or a walk of its own) and returns whether that succeeded.
  // Accepts and refuses exactly the texts that ParseValue does.
  bool ParseArrayItems(const std::function<bool()>& onItem);
  // The object at the position ("{") one member at a time: onMember gets the
  // key and parses the member's value at the position.
  bool ParseObjectMembers(const std::function<bool(std::string& key)>& onMember);
};

// True when the whole text is one value followed by nothing but blanks.
// On false the value may be partly filled and must be discarded.
bool JsonParse(const std::string& text, JsonValue& value);
