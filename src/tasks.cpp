#include "tasks.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ascii.h"
#include "messages.h"
#include "platform/fs.h"
#include "utf8.h"

namespace sw {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// One task line, already without its line end; blank lines, comments and
// lines of fewer than five fields add nothing.
void addTaskLine(TaskReader& reader, std::string_view line) {
  ++reader.line;
  line = trimSpace(line);
  if (line.empty() || line.front() == '#') return;
  std::string_view fields[5];
  size_t count = 0, start = 0;
  while (count < 5) {
    size_t bar = line.find('|', start);
    fields[count++] =
        trimSpace(line.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (count < 5) {
    reader.notes.push_back({reader.line, "ignored: fewer than 5 fields separated by |"});
    return;
  }
  const std::optional<double> opacity = scanOpacity(fields[4]);
  if (!opacity) {
    reader.notes.push_back({reader.line, "opacity \"" + std::string(fields[4]) +
                                             "\" does not read as a number; 0.3 used"});
  }
  reader.tasks.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                          std::string(fields[3]), opacity.value_or(kDefaultOpacity)});
  reader.taskLines.push_back(reader.line);
}

// Handles every finished line in `pending`; stops the reader at a line over
// the limit, finished or not.
void takeLines(TaskReader& reader) {
  std::string_view text = reader.pending;
  size_t used = 0;
  for (size_t lf; (lf = text.find('\n', used)) != std::string_view::npos; used = lf + 1) {
    std::string_view line = text.substr(used, lf - used);
    if (line.size() > kMaxTaskLine) break;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    addTaskLine(reader, line);
  }
  reader.pending.erase(0, used);
  if (reader.pending.size() > kMaxTaskLine) {
    reader.stopped = true;
    reader.pending.clear();
    reader.notes.push_back({reader.line + 1, "ignored with every line after it: longer than " +
                                                 std::to_string(kMaxTaskLine) + " bytes"});
  }
}

// ---- number scan ----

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

bool equalsIgnoringCase(std::string_view s, std::string_view word) {
  return s.size() == word.size() &&
         std::equal(s.begin(), s.end(), word.begin(), [](char a, char b) { return lower(a) == b; });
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

std::string_view trimSpace(std::string_view text) {
  size_t begin = text.size(), end = 0;
  for (size_t i = 0; i < text.size();) {
    Utf8Unit unit = decodeUtf8(text, i);
    if (!(unit.valid && isSpace(unit.codePoint))) {
      begin = std::min(begin, i);
      end = i + unit.length;
    }
    i += unit.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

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

bool feedTasks(TaskReader& reader, std::string_view piece) {
  if (reader.stopped) return false;
  reader.pending.append(piece);
  if (!reader.started) {
    if (reader.pending.size() < kBom.size() && kBom.starts_with(reader.pending)) return true;
    if (reader.pending.starts_with(kBom)) reader.pending.erase(0, kBom.size());
    reader.started = true;
  }
  takeLines(reader);
  return !reader.stopped;
}

std::vector<Task> finishTasks(TaskReader& reader) {
  if (!reader.stopped) {
    reader.started = true;  // a lone partial mark is ordinary text
    takeLines(reader);
    if (!reader.stopped && !reader.pending.empty()) addTaskLine(reader, reader.pending);
  }
  reader.pending.clear();
  return std::move(reader.tasks);
}

std::vector<Task> parseTasksText(std::string_view text) {
  TaskReader reader;
  feedTasks(reader, text);
  return finishTasks(reader);
}

TaskList readTaskList(const std::string& path) {
  TaskReader reader;
  Error error =
      platform::readChunks(path, [&](std::string_view piece) { return feedTasks(reader, piece); });
  // A read error keeps the tasks of the finished lines before it.
  if (error) {
    reader.pending.clear();
    reader.notes.push_back({0, error.text()});
  }
  std::vector<Task> tasks = finishTasks(reader);
  return {std::move(tasks), std::move(reader.taskLines), std::move(reader.notes)};
}

std::vector<Task> parseTasks(const std::string& path) { return readTaskList(path).Tasks; }

void ensureConfig(const std::string& path) {
  if (platform::pathState(path) != platform::PathState::missing) return;
  (void)platform::createNewFile(path, T("config"));  // a failed write stays silent
}

}  // namespace sw
