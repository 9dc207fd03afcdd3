/*
 * Checks a JSON reader and the value tree it builds: which texts parse, how strings and numbers
 * are decoded, and how values are looked up, copied and moved. JsonParse must use up the whole
 * text apart from blanks, while JsonReader, driven directly in the last test, stops after one
 * value. A failed lookup gives a null value rather than an error, so lookups can be chained
 * without testing each step.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::string Nested(int depth) {
  // Nested(2) gives [[]], so the depth is the number of arrays open at once.
  return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

// Whether a text parses, over the structural rules of the reader.
TEST(JsonParse, AcceptsAndRefuses) {
  // Texts with a zero byte are built with an explicit length, as the literal alone would end
  // there. Number syntax is loose, so 1.5.3, - and e all pass, whereas truex is refused for the
  // letter after the word.
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"{}", true},
      {" \t\r\n{}\n ", true},
      {"{} x", false},
      {"{}}", false},
      {"", false},
      {"   ", false},
      {"[]", true},
      {"[ \n ]", true},
      {"[", false},
      {"[1,]", false},
      {"[1 2]", false},
      {"[1,,2]", false},
      {"[,1]", false},
      {"[1,[2,[3]]]", true},
      {"{\"a\":1,}", false},
      {"{\"a\" 1}", false},
      {"{\"a\":}", false},
      {"{a:1}", false},
      {"{\"a\":1", false},
      {"{\"a\":1 \"b\":2}", false},
      {"{\"a\":1, \"b\" : [true, false, null] }", true},
      {"{", false},
      {"{ ", false},
      {"\"abc\"", true},
      {"\"abc", false},
      {"\"ab\\", false},
      {"\"\\u12\"", false},        // fewer than four bytes after the u
      {"\"\\ud83d\\u12\"", false},
      {"1.5.3", true},
      {"-", true},
      {"+7", true},
      {"e", true},
      {"truex", false},
      {"[truex]", false},
      {"[true]", true},
      {"nul", false},
      {"x", false},
      {std::string("\0", 1), false},
      {std::string("1\0", 2), false},   // a zero byte is not a blank
      {std::string("\"a\0b\"", 5), true},
      {Nested(kJsonMaxDepth), true},
      {Nested(kJsonMaxDepth + 1), false},
      {std::string(100000, '['), false},
  };
  for (const auto& c : cases) {
    JsonValue value;
    EXPECT_EQ(JsonParse(c.text, value), c.ok) << c.text.substr(0, 40);
  }
}

// Decoded string contents.
TEST(JsonParse, DecodesStrings) {
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d")", "\xED\xA0\xBD"},
      {R"("\ude00x")", "\xED\xB8\x80x"},
      // A high half before an escape that is not a low half stands alone.
      {R"("\ud83d\u0041")", "\xED\xA0\xBD" "A"},
      {R"("\u0000")", std::string("\0", 1)},
      {R"("\u00zzmore")", std::string("\0more", 5)},
      {R"("\uzzzz")", std::string("\0", 1)},
      {R"("\q\/\\\"")", "q/\\\""},
      {"\"raw \x01\xFF\xC3\"", "raw \x01\xFF\xC3"},
  };
  for (const auto& c : cases) {
    JsonValue value;
    ASSERT_TRUE(JsonParse(c.text, value)) << c.text;
    EXPECT_EQ(value.kind, JsonKind::String) << c.text;
    EXPECT_EQ(value.AsString(), c.bytes) << c.text;
  }
}

TEST(JsonParse, ReadsNumbersLikeTheCLibrary) {
  // The leading part that forms a number counts and the rest is dropped: 1.5.3 reads as 1.5 and 1e
  // as 1, while +-1 has no such part and reads as 0. Leading zeros do not mean octal.
  const struct {
    const char* text;
    double number;
  } cases[] = {
      {"0", 0},     {"-12.5", -12.5}, {"1.5.3", 1.5}, {"-", 0},     {"e", 0},
      {"+7", 7},    {"007", 7},       {"1e3", 1000},  {"2E-2", 0.02}, {"1e", 1},
      {"+-1", 0},   {"--1", 0},       {"1-2", 1},     {".5", 0.5},
  };
  for (const auto& c : cases) {
    JsonValue value;
    ASSERT_TRUE(JsonParse(c.text, value)) << c.text;
    EXPECT_EQ(value.kind, JsonKind::Number) << c.text;
    EXPECT_EQ(value.number, c.number) << c.text;
  }
  JsonValue huge;
  ASSERT_TRUE(JsonParse("1e999", huge));
  // An overflowing number still parses, and infinity passes this check.
  EXPECT_GT(huge.number, 1e308);
  JsonValue tiny;
  ASSERT_TRUE(JsonParse("-1e-999", tiny));
  // Minus zero passes too, as it compares equal to 0.
  EXPECT_EQ(tiny.number, 0);
}

TEST(JsonValue, BuildsTheTreeInDocumentOrder) {
  JsonValue root;
  ASSERT_TRUE(JsonParse(R"({"format":1,"files":[{"path":"a"},{"path":"b"}],"a":1,"a":2})", root));
  ASSERT_EQ(root.kind, JsonKind::Object);
  ASSERT_EQ(root.members.size(), 4u);
  EXPECT_EQ(root.members[0].key, "format");
  const JsonValue& files = root.Member("files");
  ASSERT_EQ(files.items.size(), 2u);
  EXPECT_EQ(files.items[1].Member("path").AsString(), "b");
  // Duplicates are kept; the first one is found.
  EXPECT_EQ(root.members[2].key, "a");
  EXPECT_EQ(root.members[3].key, "a");
  EXPECT_EQ(root.Member("a").AsInt64(), 1);
  // Keys are matched with their case, so A does not find a.
  EXPECT_EQ(root.Member("A").kind, JsonKind::Null);
}

TEST(JsonValue, AccessorsAreLenient) {
  JsonValue root;
  ASSERT_TRUE(JsonParse(R"({"n":12.9,"m":-12.9,"s":"12","big":1e300,"min":-9223372036854775808,
                            "t":true,"f":false,"one":1,"z":null,"str":"true","arr":[1],"obj":{}})",
                        root));
  // Kinds are not converted into each other: the string 12 gives 0 as an integer, and the number 1
  // does not count as true. Fractions are cut towards zero, so -12.9 gives -12, and 1e300, which
  // does not fit 64 bits, gives INT64_MIN.
  const struct {
    const char* key;
    int64_t asInt;
    bool flag;
    const char* asString;
  } cases[] = {
      {"n", 12, false, ""},   {"m", -12, false, ""},   {"s", 0, false, "12"},
      {"big", INT64_MIN, false, ""},  {"min", INT64_MIN, false, ""},
      {"t", 0, true, ""},     {"f", 0, false, ""},     {"one", 1, false, ""},
      {"z", 0, false, ""},    {"str", 0, false, "true"}, {"arr", 0, false, ""},
      {"obj", 0, false, ""},  {"missing", 0, false, ""},
  };
  for (const auto& c : cases) {
    const JsonValue& v = root.Member(c.key);
    EXPECT_EQ(v.AsInt64(), c.asInt) << c.key;
    EXPECT_EQ(v.boolValue, c.flag) << c.key;
    EXPECT_EQ(v.AsString(), c.asString) << c.key;
  }
  EXPECT_TRUE(root.Member("missing").items.empty());
  EXPECT_TRUE(root.Member("n").items.empty());
}

TEST(JsonValue, MemberOfANonObjectIsTheSharedNull) {
  // The temporary is gone after this line; the reference stays usable because it refers to an
  // object outside it.
  const JsonValue& sharedNull = JsonValue().Member("x");
  for (const char* text : {"5", "\"x\"", "[{\"x\":1}]", "null", "true"}) {
    JsonValue value;
    ASSERT_TRUE(JsonParse(text, value)) << text;
    const JsonValue& member = value.Member("x");
    // Comparing addresses, not contents, shows that these lookups return the very same object.
    EXPECT_EQ(&member, &sharedNull) << text;
    EXPECT_EQ(member.kind, JsonKind::Null);
    EXPECT_EQ(member.AsString(), "");
    EXPECT_EQ(member.AsInt64(), 0);
  }
  JsonValue object;
  ASSERT_TRUE(JsonParse("{\"x\":1}", object));
  EXPECT_EQ(&object.Member(nullptr), &sharedNull);
}

TEST(JsonValue, CopiesAreDeepAndMovesLeaveNull) {
  JsonValue root;
  ASSERT_TRUE(JsonParse(R"({"list":[{"k":"v"}]})", root));
  JsonValue copy = root;
  // A copy that shared its children with root would change root here as well.
  copy.members[0].value.items[0].members[0].value.text = "changed";
  EXPECT_EQ(root.Member("list").items[0].Member("k").AsString(), "v");

  JsonValue moved = std::move(root);
  EXPECT_EQ(moved.Member("list").items.size(), 1u);
  EXPECT_EQ(root.kind, JsonKind::Null);  // NOLINT: the moved-from state is defined
  EXPECT_TRUE(root.members.empty());

  // Taking a value out of its own subtree.
  moved = std::move(moved.members[0].value.items[0]);
  // The source lay inside the value being assigned to, so it has to be taken out before the old
  // tree is freed.
  EXPECT_EQ(moved.Member("k").AsString(), "v");
}

TEST(JsonReader, ParsesInPlaceStepByStep) {
  const std::string text = "  [1, 2]  ";
  JsonReader reader(text);
  JsonValue value;
  ASSERT_TRUE(reader.ParseValue(value));
  // Two blanks and the six bytes of the array make 8; the trailing blanks are left to SkipSpace.
  EXPECT_EQ(reader.pos, 8u);
  reader.SkipSpace();
  EXPECT_EQ(reader.pos, text.size());
  EXPECT_EQ(reader.depth, 0);
  EXPECT_EQ(value.items.size(), 2u);
}

}  // namespace
