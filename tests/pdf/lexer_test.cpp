/*
 * Checks what parseObject makes of short texts: the value on success, or the exact error text with
 * its byte offset. Each test feeds text through one helper that runs a Lexer from offset 0 and
 * reads a single object. Tables of cases cover the object forms, the malformed input, the nesting
 * limit and the lookahead that tells a reference from plain numbers.
 */
#include "pdf/lexer.h"

#include <gtest/gtest.h>

#include "pdf/parser.h"

namespace sw::pdf {
namespace {

// Reads one object and ignores what follows it. The default depth of 100 is the limit that the
// nesting test's error text names.
Result<Object> parse(std::string_view text, int maxDepth = 100) {
  Lexer lex{text, 0};
  return parseObject(lex, maxDepth);
}

// The flag is false even where the case is a hex string, so the table below passes only if String
// equality ignores the flag; KeepsTheStringForm checks it separately.
Object str(std::string s) { return Object(String{std::move(s), false}); }
Object name(std::string s) { return makeName(std::move(s)); }

struct ObjectCase {
  std::string text;
  Object expected;
};

TEST(Parser, ReadsEveryObjectForm) {
  // Both dictionary cases must give this value: /N null leaves no entry behind, just like a key
  // without a value.
  Dict dict;
  dict.set("A", Object(2));
  dict.set("B", Object(3));
  // An octal escape takes at most three digits, so \0053 is byte 5 followed by the character 3. An
  // integer too big for int64_t, such as 12345678901234567890, is expected as a double.
  const std::vector<ObjectCase> cases = {
      {"/Name#20With#23Hash", name("Name With#Hash")},
      {"/A#zz", name("A#zz")},  // not an escape: kept as written
      {"/", name("")},
      {"(a\\n\\r\\t\\b\\f\\(\\)\\\\)", str("a\n\r\t\b\f()\\")},
      {"(nested (paren) ok)", str("nested (paren) ok")},
      {"(\\101\\0612\\7\\0053)", str("A12\a\0053")},
      {"(\\501)", str("A")},  // the high-order bit of an octal escape is dropped
      {"(line\\\ncontinued\\\r\nhere)", str("linecontinuedhere")},
      {"(a\r\nb\rc)", str("a\nb\nc")},  // an unescaped end of line is one LF
      {"(\\q)", str("q")},
      {"<48 65 6c6C\n6F>", str("Hello")},
      {"<414>", str("A@")},  // an odd digit count ends in 0
      {"<>", str("")},
      {".5", Object(0.5)},
      {"-.5", Object(-0.5)},
      {"5.", Object(5.0)},
      {"+1", Object(1)},
      {"-0", Object(0)},
      {"-3.25", Object(-3.25)},
      {"0.1", Object(0.1)},
      {"0.300000000000", Object(0.3)},
      {"123456789012345678", Object(int64_t{123456789012345678})},
      {"12345678901234567890", Object(12345678901234567890.0)},
      {"1 0 R", Object(Ref{1, 0})},
      {"[1 0 R 2 3]", Object(Array{Ref{1, 0}, 2, 3})},
      {"[1 2]", Object(Array{1, 2})},
      {"[/a/b(c)<64>[]]", Object(Array{name("a"), name("b"), str("c"), str("d"), Array{}})},
      {"<< /B 1 /A 2 /B 3 /N null >>", Object(dict)},  // the last of repeated keys counts
      {"<</A 2/B 3/C>>", Object(dict)},                  // a key without a value is absent
      {"true", Object(true)},
      {"false", Object(false)},
      {"null", Object()},
      {"% a comment\n 42", Object(42)},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().text();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
}

TEST(Parser, KeepsTheStringForm) {
  EXPECT_TRUE(parse("<41>")->as<String>()->hex);
  EXPECT_FALSE(parse("(A)")->as<String>()->hex);
}

// Unterminated forms name the offset of their opening character, other errors that of the
// offending one: in "  <41 4G>" the G is at 7.
TEST(Parser, RefusesMalformedInputNamingTheOffset) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(unterminated", "unterminated string starting at offset 0"},
      {"  <41 4G>", "invalid character in hex string at offset 7"},
      {"<41", "unterminated hex string starting at offset 0"},
      {"[1 2", "unterminated array starting at offset 0"},
      {"<< /A 1", "unterminated dictionary starting at offset 0"},
      {"<< 1 2 >>", "dictionary key is not a name at offset 3"},
      {"[1 foo]", "unexpected 'foo' at offset 3"},
      {"]", "unexpected ']' at offset 0"},
      {"1.2.3", "unexpected '1.2.3' at offset 0"},
      {"", "unexpected end of data at offset 0"},
      {"{", "unexpected '{' at offset 0"},
  };
  for (const auto& [text, message] : cases) {
    auto r = parse(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text(), message) << text;
  }
}

TEST(Parser, BoundsNestingWithoutExhaustingTheStack) {
  auto nested = [](int depth, std::string_view open, std::string_view close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  EXPECT_TRUE(parse(nested(100, "[", "]")));
  EXPECT_TRUE(parse(nested(100, "<</A ", ">>")));
  // The offset is that of the 101st opening: 100 brackets of one byte come before it, or 100 times
  // the five bytes of "<</A ". A million brackets must fail at the same place.
  for (auto text : {nested(101, "[", "]"), nested(1000000, "[", "]"), nested(101, "<</A ", ">>")}) {
    auto r = parse(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "nesting deeper than the limit of 100 at offset " +
                                    std::to_string(text[0] == '[' ? 100 : 500));
  }
}

TEST(Lexer, MatchesReferenceTailsOnlyWhenComplete) {
  for (auto [text, isRef] : std::vector<std::pair<std::string, bool>>{
           {"1 0 R", true}, {"1 0 R]", true}, {"1 65535 R", true}, {"1 65536 R", false},
           {"1 0 RG", false}, {"1 0", false}, {"-1 0 R", false}, {"1 0 obj", false},
           {"27 0R", true}, {"27 0R/", true}, {"27 0RG", false}, {"27 0 0R", false}}) {
    // The array lets text that is no reference still parse as separate numbers. For "1 0 R]" the
    // added bracket is left over and never read.
    auto r = parse("[" + text + "]");
    // A failed parse, as for "1 0 RG", counts as no reference too.
    EXPECT_EQ(r && r->as<Array>()->at(0).is<Ref>(), isRef) << text;
  }
  // Numbers read while looking for an R must not be lost when none comes.
  EXPECT_EQ(*parse("[1 0]"), Object(Array{1, 0}));
}

}  // namespace
}  // namespace sw::pdf
