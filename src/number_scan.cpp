#include "number_scan.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "base/ascii.h"

namespace sw {
namespace {

bool isHex(char c) { return hexValue(c) >= 0; }

// The longest prefix of `field` shaped like a number. Characters are taken
// one at a time as far as they fit, so a half word such as "na" is kept and
// later fails to convert.
std::string_view numberText(std::string_view field) {
  size_t i = 0;
  auto accept = [&](auto fits) {
    if (i == field.size() || !fits(field[i])) return false;
    ++i;
    return true;
  };
  auto letter = [](char c) { return [c](char x) { return lower(x) == c; }; };
  auto sign = [](char c) { return c == '+' || c == '-'; };

  if (accept(letter('n')) && accept(letter('a')) && accept(letter('n'))) return field.substr(0, i);
  accept(sign);
  if (accept(letter('i')) && accept(letter('n')) && accept(letter('f'))) return field.substr(0, i);

  bool hex = accept([](char c) { return c == '0'; }) && accept(letter('x'));
  auto digit = [hex](char c) { return c == '_' || (hex ? isHex(c) : isDigit(c)); };
  while (accept(digit)) {
  }
  if (accept([](char c) { return c == '.'; })) {
    while (accept(digit)) {
    }
  }
  auto exponent = [hex](char c) {
    return hex ? lower(c) == 'p' : (lower(c) == 'e' || lower(c) == 'p');
  };
  if (accept(exponent)) {
    accept(sign);
    while (accept([](char c) { return c == '_' || isDigit(c); })) {
    }
  }
  return field.substr(0, i);
}

// Underscores may stand only between two digits, or between the "0x" prefix
// and a digit.
bool underscoresFit(std::string_view s, bool hex) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  char saw = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' other
  size_t i = 0;
  if (hex) saw = '0', i = 2;
  for (; i < s.size(); ++i) {
    if (hex ? isHex(s[i]) : isDigit(s[i])) {
      saw = '0';
    } else if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  return saw != '_';
}

// A whole floating-point literal: decimal with an optional "e" exponent, or
// "0x" hexadecimal with a required "p" exponent; "inf", "infinity" and "nan".
std::optional<double> parseFloatLiteral(std::string_view s) {
  std::string_view unsigned_ = s;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    unsigned_.remove_prefix(1);
  }
  if (equalsIgnoringCase(unsigned_, "inf") || equalsIgnoringCase(unsigned_, "infinity")) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (equalsIgnoringCase(s, "nan")) return std::nan("");

  size_t i = s.size() - unsigned_.size();
  const bool hex = unsigned_.size() >= 2 && unsigned_[0] == '0' && lower(unsigned_[1]) == 'x';
  if (hex) i += 2;
  bool digits = false, dot = false;
  for (; i < s.size(); ++i) {
    if (s[i] == '_') continue;
    if (s[i] == '.' && !dot) {
      dot = true;
    } else if (hex ? isHex(s[i]) : isDigit(s[i])) {
      digits = true;
    } else {
      break;
    }
  }
  if (!digits) return std::nullopt;
  if (i < s.size() && lower(s[i]) == (hex ? 'p' : 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == s.size() || !isDigit(s[i])) return std::nullopt;
    while (i < s.size() && (isDigit(s[i]) || s[i] == '_')) ++i;
  } else if (hex) {
    return std::nullopt;
  }
  if (i != s.size() || !underscoresFit(s, hex)) return std::nullopt;

  std::string clean;
  std::copy_if(s.begin(), s.end(), std::back_inserter(clean), [](char c) { return c != '_'; });
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(clean.c_str(), &end);
  if (end != clean.c_str() + clean.size()) return std::nullopt;
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;  // beyond the double range
  return value;
}

// An optional sign and decimal digits only. A magnitude past a billion is
// held at a billion: as a power of two that is already beyond every double,
// and the digits can never wrap around.
std::optional<int64_t> parseWholeNumber(std::string_view s) {
  constexpr int64_t kCap = 1000000000;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t magnitude = 0;
  for (char c : s) {
    if (!isDigit(c)) return std::nullopt;
    magnitude = std::min(kCap, magnitude * 10 + (c - '0'));
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace

std::optional<double> scanOpacity(std::string_view field) {
  std::string_view number = numberText(field);
  const size_t p = number.find('p');
  if (p == std::string_view::npos || number.find_first_of("xX") != std::string_view::npos) {
    return parseFloatLiteral(number);
  }
  // A decimal number times a power of two, as in "1.5p3".
  std::optional<double> mantissa = parseFloatLiteral(number.substr(0, p));
  std::optional<int64_t> power = parseWholeNumber(number.substr(p + 1));
  if (!mantissa || !power) return std::nullopt;
  double value =
      std::ldexp(*mantissa, static_cast<int>(std::clamp<int64_t>(*power, -100000, 100000)));
  if (std::isinf(value)) return std::nullopt;
  return value;
}

}  // namespace sw
