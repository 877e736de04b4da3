// Tokens of the PDF syntax (ISO 32000 7.2, 7.3) read from bytes in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sw::pdf {

enum class TokenKind : uint8_t {
  End,
  Integer,
  Real,
  Name,           // text: the name without "/", #xx escapes decoded
  LiteralString,  // text: the bytes, escapes decoded
  HexString,      // text: the bytes
  ArrayOpen,
  ArrayClose,
  DictOpen,
  DictClose,
  Keyword,        // word: a run of regular characters (true, obj, R, ...) or "{", "}"
  Error,          // text: what is wrong
};

struct Token {
  TokenKind kind = TokenKind::End;
  size_t offset = 0;  // where the token starts in the lexer's bytes
  int64_t integer = 0;
  double real = 0;
  std::string_view word;
  std::string text;  // reused between tokens to avoid allocations
};

// ISO 32000 7.2.3: white-space and delimiter characters.
enum : uint8_t { kPdfRegular = 0, kPdfWhite = 1, kPdfDelimiter = 2 };
inline constexpr std::array<uint8_t, 256> kPdfCharClass = [] {
  std::array<uint8_t, 256> t{};
  for (char c : std::string_view("\0\t\n\f\r ", 6)) t[static_cast<unsigned char>(c)] = kPdfWhite;
  for (char c : std::string_view("()<>[]{}/%")) t[static_cast<unsigned char>(c)] = kPdfDelimiter;
  return t;
}();
inline bool isPdfWhitespace(unsigned char c) { return kPdfCharClass[c] == kPdfWhite; }
inline bool isPdfDelimiter(unsigned char c) { return kPdfCharClass[c] == kPdfDelimiter; }
inline bool isPdfRegular(unsigned char c) { return !isPdfWhitespace(c) && !isPdfDelimiter(c); }

struct Lexer {
  std::string_view src;
  size_t pos = 0;
  // Set once the lexer looked at (or next to) the end of `src`: where `src`
  // is a part of the file, a token there may go on beyond it.
  bool reachedEnd = false;

  // Reads the next token into `t`; white space and comments are skipped.
  void next(Token& t);
  void skipWhitespace();
  // After an integer: when "G R" follows (a reference, 7.3.10), consumes it
  // and returns true with the generation in `gen`; otherwise moves nothing.
  bool matchReferenceTail(uint16_t& gen);
  // Consumes `word` when it is the next token.
  bool matchKeyword(std::string_view word);

 private:
  void nextToken(Token& t);
};

}  // namespace sw::pdf
