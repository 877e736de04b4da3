#include "pdf/lexer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "base/ascii.h"

namespace sw::pdf {
namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

void fail(Token& t, std::string message) {
  t.kind = TokenKind::Error;
  t.text = std::move(message);
}

}  // namespace

void Lexer::skipWhitespace() {
  const size_t n = src.size();
  while (pos < n) {
    unsigned char c = static_cast<unsigned char>(src[pos]);
    if (kPdfCharClass[c] == kPdfWhite) {
      ++pos;
    } else if (c == '%') {
      while (pos < n && src[pos] != '\n' && src[pos] != '\r') ++pos;
    } else {
      break;
    }
  }
  if (pos + 1 >= n) reachedEnd = true;
}

// ISO 32000 7.3.3: an optional sign, digits, at most one point. Anything else
// made of regular characters is left to the keyword path.
static bool lexNumber(std::string_view s, size_t& pos, Token& t) {
  const size_t start = pos, n = s.size();
  size_t i = pos;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  uint64_t mantissa = 0;
  int digits = 0, fraction = -1;  // digits after the point, -1 without a point
  bool anyDigit = false;
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (isDigit(s[i])) {
      anyDigit = true;
      if (digits < 19) {
        mantissa = mantissa * 10 + (c - '0');
        if (mantissa != 0) ++digits;
      } else {
        digits = 99;  // too long for the fast path
      }
      if (fraction >= 0) ++fraction;
    } else if (c == '.' && fraction < 0) {
      fraction = 0;
    } else {
      break;
    }
  }
  if (!anyDigit || (i < n && kPdfCharClass[static_cast<unsigned char>(s[i])] == kPdfRegular)) return false;
  pos = i;
  t.offset = start;
  if (fraction < 0 && digits <= 18) {
    t.kind = TokenKind::Integer;
    t.integer = negative ? -static_cast<int64_t>(mantissa) : static_cast<int64_t>(mantissa);
    return true;
  }
  t.kind = TokenKind::Real;
  if (fraction < 0) fraction = 0;
  if (digits <= 15 && fraction <= 22) {
    // Exact: both operands are representable, and the division rounds once.
    double v = static_cast<double>(mantissa) / kPow10[fraction];
    t.real = negative ? -v : v;
    return true;
  }
  size_t from = start + ((s[start] == '+') ? 1 : 0);
  double v = 0;
  auto r = std::from_chars(s.data() + from, s.data() + i, v, std::chars_format::fixed);
  if (r.ec == std::errc::result_out_of_range) v = (s[start] == '-') ? -HUGE_VAL : HUGE_VAL;
  // An integer too long for int64 is read as a real.
  t.real = v;
  return true;
}

// ISO 32000 7.3.5: "/" and regular characters, #xx giving any byte.
static void lexName(std::string_view s, size_t& pos, Token& t) {
  const size_t n = s.size();
  t.kind = TokenKind::Name;
  t.text.clear();
  size_t runStart = ++pos;
  while (pos < n) {
    unsigned char d = static_cast<unsigned char>(s[pos]);
    if (kPdfCharClass[d] != kPdfRegular) break;
    if (d == '#' && pos + 2 < n && hexValue(s[pos + 1]) >= 0 && hexValue(s[pos + 2]) >= 0) {
      t.text.append(s.substr(runStart, pos - runStart));
      t.text.push_back(static_cast<char>(hexValue(s[pos + 1]) * 16 + hexValue(s[pos + 2])));
      pos += 3;
      runStart = pos;
      continue;
    }
    ++pos;
  }
  t.text.append(s.substr(runStart, pos - runStart));
}

// 7.3.4.2: the character a backslash escape stands for, the escape already
// read as `e`; nullopt for a line continuation, which stands for nothing.
static std::optional<char> literalEscape(std::string_view s, size_t& pos, char e) {
  const size_t n = s.size();
  switch (e) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'b': return '\b';
    case 'f': return '\f';
    case '\r':  // line continuation
      if (pos < n && s[pos] == '\n') ++pos;
      return std::nullopt;
    case '\n':
      return std::nullopt;
    default:
      break;
  }
  if (e < '0' || e > '7') return e;  // \( \) \\ and any other: the character itself
  int v = e - '0';
  for (int k = 0; k < 2 && pos < n && s[pos] >= '0' && s[pos] <= '7'; ++k) v = v * 8 + (s[pos++] - '0');
  return static_cast<char>(v & 0xFF);  // high-order overflow is ignored
}

// 7.3.4.2: "(" ... ")" with balanced parentheses and backslash escapes.
static void lexLiteralString(std::string_view s, size_t& pos, Token& t) {
  const size_t n = s.size();
  ++pos;
  t.kind = TokenKind::LiteralString;
  t.text.clear();
  int depth = 1;
  while (pos < n) {
    char d = s[pos++];
    if (d == '(') {
      ++depth;
    } else if (d == ')') {
      if (--depth == 0) return;
    } else if (d == '\r') {
      // An unescaped end of line is one line feed.
      if (pos < n && s[pos] == '\n') ++pos;
      d = '\n';
    } else if (d == '\\') {
      if (pos >= n) break;
      const char e = s[pos++];
      auto c = literalEscape(s, pos, e);
      if (!c) continue;
      d = *c;
    }
    t.text.push_back(d);
  }
  fail(t, "unterminated string starting at offset " + std::to_string(t.offset));
}

// 7.3.4.3: "<" hex digits and white space ">"; an odd count ends in a 0.
static void lexHexString(std::string_view s, size_t& pos, Token& t) {
  const size_t n = s.size();
  ++pos;
  t.kind = TokenKind::HexString;
  t.text.clear();
  int high = -1;
  while (pos < n) {
    unsigned char d = static_cast<unsigned char>(s[pos++]);
    if (d == '>') {
      if (high >= 0) t.text.push_back(static_cast<char>(high << 4));
      return;
    }
    if (kPdfCharClass[d] == kPdfWhite) continue;
    int v = hexValue(static_cast<char>(d));
    if (v < 0) {
      fail(t, "invalid character in hex string at offset " + std::to_string(pos - 1));
      return;
    }
    if (high < 0) {
      high = v;
    } else {
      t.text.push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  fail(t, "unterminated hex string starting at offset " + std::to_string(t.offset));
}

// A single-character token: brackets, braces, "<<", ">>" and the misplaced
// closers. False when the character starts no such token.
static bool lexDelimiter(std::string_view s, size_t& pos, Token& t) {
  const size_t n = s.size();
  const char c = s[pos];
  const bool doubled = pos + 1 < n && s[pos + 1] == c;
  switch (c) {
    case '[': t.kind = TokenKind::ArrayOpen; break;
    case ']': t.kind = TokenKind::ArrayClose; break;
    case '{':
    case '}':
      t.kind = TokenKind::Keyword;
      t.word = s.substr(pos, 1);
      break;
    case '<':
      if (!doubled) return false;  // a hex string
      t.kind = TokenKind::DictOpen;
      ++pos;
      break;
    case '>':
      if (doubled) {
        t.kind = TokenKind::DictClose;
        ++pos;
      } else {
        fail(t, "unexpected '>' at offset " + std::to_string(pos));
      }
      break;
    case ')': fail(t, "unexpected ')' at offset " + std::to_string(pos)); break;
    default: return false;
  }
  ++pos;
  return true;
}

void Lexer::next(Token& t) {
  nextToken(t);
  if (pos + 1 >= src.size()) reachedEnd = true;
}

void Lexer::nextToken(Token& t) {
  skipWhitespace();
  const size_t n = src.size();
  t.offset = pos;
  if (pos >= n) {
    t.kind = TokenKind::End;
    return;
  }
  const unsigned char c = static_cast<unsigned char>(src[pos]);
  if (lexDelimiter(src, pos, t)) return;
  if (c == '/') return lexName(src, pos, t);
  if (c == '(') return lexLiteralString(src, pos, t);
  if (c == '<') return lexHexString(src, pos, t);
  if (isDigit(src[pos]) || c == '+' || c == '-' || c == '.') {
    if (lexNumber(src, pos, t)) return;
  }
  const size_t start = pos;
  while (pos < n && kPdfCharClass[static_cast<unsigned char>(src[pos])] == kPdfRegular) ++pos;
  t.kind = TokenKind::Keyword;
  t.word = src.substr(start, pos - start);
}

bool Lexer::matchReferenceTail(uint16_t& gen) {
  const size_t n = src.size();
  size_t i = pos;
  auto skip = [&] {
    while (i < n && kPdfCharClass[static_cast<unsigned char>(src[i])] == kPdfWhite) ++i;
  };
  skip();
  if (i + 8 >= n) reachedEnd = true;  // " G R" may go on beyond
  size_t digitsStart = i;
  uint32_t g = 0;
  while (i < n && isDigit(src[i]) && i - digitsStart < 6) g = g * 10 + static_cast<uint32_t>(src[i++] - '0');
  if (i == digitsStart || g > 65535 || i >= n) return false;
  // "27 0R": other readers take a missing blank before R as a reference too.
  if (src[i] != 'R' && kPdfCharClass[static_cast<unsigned char>(src[i])] != kPdfWhite) return false;
  skip();
  if (i >= n || src[i] != 'R') return false;
  if (i + 1 < n && kPdfCharClass[static_cast<unsigned char>(src[i + 1])] == kPdfRegular) return false;
  pos = i + 1;
  gen = static_cast<uint16_t>(g);
  return true;
}

bool Lexer::matchKeyword(std::string_view word) {
  skipWhitespace();
  if (pos + word.size() + 1 >= src.size()) reachedEnd = true;
  if (src.substr(pos, word.size()) != word) return false;
  size_t end = pos + word.size();
  if (end < src.size() && kPdfCharClass[static_cast<unsigned char>(src[end])] == kPdfRegular) return false;
  pos = end;
  return true;
}

}  // namespace sw::pdf
