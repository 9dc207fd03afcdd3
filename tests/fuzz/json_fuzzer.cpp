// libFuzzer target: the JSON reader takes any bytes without crashing, leaking
// or reading outside the text, and its accessors work on whatever it built.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/json.h"

namespace {

void Walk(const JsonValue& value, int depth) {
  if (depth > kJsonMaxDepth) std::abort();
  (void)value.AsString();
  (void)value.AsInt64();
  (void)value.Member("files").items.size();
  if (value.kind != JsonKind::Array && !value.items.empty()) std::abort();
  if (value.kind != JsonKind::Object && !value.members.empty()) std::abort();
  for (const JsonValue& item : value.items) Walk(item, depth + 1);
  for (const JsonMember& member : value.members) {
    if (&value.Member(member.key.c_str()) == &JsonValue().Member("")) {
      // Only a key with a zero byte inside cannot be found by its C string.
      if (member.key.find('\0') == std::string::npos) std::abort();
    }
    Walk(member.value, depth + 1);
  }
}

// Reads a value piece by piece, keeping nothing, as the file list is read.
bool WalkInPlace(JsonReader& reader) {
  reader.SkipSpace();
  if (reader.pos < reader.text.size() && reader.text[reader.pos] == '[') {
    return reader.ParseArrayItems([&] { return WalkInPlace(reader); });
  }
  if (reader.pos < reader.text.size() && reader.text[reader.pos] == '{') {
    return reader.ParseObjectMembers([&](std::string&) { return WalkInPlace(reader); });
  }
  JsonValue scalar;
  return reader.ParseValue(scalar);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  JsonValue value;
  const bool parsed = JsonParse(text, value);

  // The step-by-step form must agree with the whole parse.
  JsonReader reader(text);
  JsonValue again;
  bool stepped = reader.ParseValue(again);
  if (stepped) {
    reader.SkipSpace();
    stepped = reader.pos == text.size();
  }
  if (stepped != parsed) std::abort();
  if (reader.pos > text.size()) std::abort();

  // So must the piece-by-piece walk.
  JsonReader walker(text);
  bool walked = WalkInPlace(walker);
  if (walked) {
    walker.SkipSpace();
    walked = walker.pos == text.size();
  }
  if (walked != parsed) std::abort();

  if (parsed) {
    if (reader.depth != 0 || walker.depth != 0) std::abort();
    Walk(value, 0);
    JsonValue copy = value;
    JsonValue moved = std::move(copy);
    if (copy.kind != JsonKind::Null || moved.kind != value.kind) std::abort();
  }
  return 0;
}
