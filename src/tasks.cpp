#include "tasks.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/ascii.h"
#include "base/utf8.h"
#include "messages.h"
#include "platform/fs.h"

namespace sw {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBomLE = "\xFF\xFE";
constexpr std::string_view kBomBE = "\xFE\xFF";
// Stands for a code unit that is not valid UTF-16: a byte that is never
// valid UTF-8, so the line that holds it is refused like invalid UTF-8.
constexpr char kInvalidUnit = '\xFF';

void addNote(TaskReader& reader, size_t line, std::string reason) {
  if (reader.notes.size() < kMaxTaskNotes) {
    reader.notes.push_back({line, std::move(reason)});
  } else {
    ++reader.moreNotes;
  }
}

// Well-formed UTF-8 without NUL, which no task line holds.
bool validText(std::string_view line) {
  for (size_t i = 0; i < line.size();) {
    const Utf8Unit unit = decodeUtf8(line, i);
    if (!unit.valid || unit.codePoint == 0) return false;
    i += unit.length;
  }
  return true;
}

// Appends UTF-16 bytes to `pending` as UTF-8. An odd byte, or a high
// surrogate waiting for its pair, is carried to the next piece.
void appendUtf16(TaskReader& reader, std::string_view bytes) {
  const bool le = reader.encoding == TextEncoding::utf16le;
  std::string data = std::move(reader.carry);
  data.append(bytes);
  reader.carry.clear();
  auto unitAt = [&](size_t i) {
    const auto b0 = static_cast<unsigned char>(data[i]), b1 = static_cast<unsigned char>(data[i + 1]);
    return static_cast<char32_t>(le ? b0 | (b1 << 8) : (b0 << 8) | b1);
  };
  size_t i = 0;
  for (; i + 2 <= data.size(); i += 2) {
    const char32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 4 > data.size()) break;  // its pair is in the next piece
      const char32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(reader.pending, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
      } else {
        reader.pending += kInvalidUnit;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      reader.pending += kInvalidUnit;
    } else {
      appendUtf8(reader.pending, unit);
    }
  }
  reader.carry = data.substr(i);
}

std::string_view encodingName(TextEncoding encoding) {
  return encoding == TextEncoding::utf8 ? "UTF-8" : "UTF-16";
}

bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// A folder as Explorer's "Copy as path" gives it, "C:\My Scans\in", without
// its double quotes, which no Windows path can hold.
std::string_view unquoted(std::string_view folder) {
  if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
    return trimSpace(folder.substr(1, folder.size() - 2));
  }
  return folder;
}

// One task line, already without its line end; blank lines, comments and
// lines of fewer than five fields add nothing.
void addTaskLine(TaskReader& reader, std::string_view line) {
  ++reader.line;
  line = trimSpace(line);
  if (line.empty() || line.front() == '#') return;
  if (!validText(line)) {
    addNote(reader, reader.line,
            "ignored: not valid " + std::string(encodingName(reader.encoding)) +
                "; save tasks.txt as UTF-8 (or UTF-16)");
    return;
  }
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
    addNote(reader, reader.line, "ignored: fewer than 5 fields separated by |");
    return;
  }
  if (reader.tasks.size() == kMaxTasks) {
    addNote(reader, reader.line, "ignored: more than " + std::to_string(kMaxTasks) + " tasks");
    return;
  }
  const std::optional<double> opacity = scanOpacity(fields[4]);
  if (!opacity) {
    addNote(reader, reader.line,
            "opacity \"" + std::string(fields[4]) + "\" does not read as a number; 0.3 used");
  }
  reader.tasks.push_back({std::string(fields[0]), std::string(unquoted(fields[1])),
                          std::string(unquoted(fields[2])), std::string(fields[3]),
                          opacity.value_or(kDefaultOpacity), reader.line});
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
    addNote(reader, reader.line + 1,
            "ignored with every line after it: longer than " + std::to_string(kMaxTaskLine) +
                " bytes");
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

namespace {

// Settles the encoding from the byte-order mark at the start of `head`, or
// UTF-8 without one, and hands on what follows the mark.
void settleEncoding(TaskReader& reader) {
  std::string_view head = reader.head;
  if (head.starts_with(kBom)) {
    reader.encoding = TextEncoding::utf8;
    head.remove_prefix(kBom.size());
  } else if (head.starts_with(kBomLE) || head.starts_with(kBomBE)) {
    reader.encoding = head[0] == kBomLE[0] ? TextEncoding::utf16le : TextEncoding::utf16be;
    head.remove_prefix(2);
  } else {
    reader.encoding = TextEncoding::utf8;
  }
  const std::string rest(head);
  reader.head.clear();
  if (reader.encoding == TextEncoding::utf8) {
    reader.pending.append(rest);
  } else {
    appendUtf16(reader, rest);
  }
}

}  // namespace

bool feedTasks(TaskReader& reader, std::string_view piece) {
  if (reader.stopped) return false;
  if (reader.encoding == TextEncoding::unknown) {
    reader.head.append(piece);
    // The longest mark is three bytes; a start that may still become one waits.
    if (reader.head.size() < kBom.size() &&
        (kBom.starts_with(reader.head) || reader.head == "\xFF" || reader.head == "\xFE")) {
      return true;
    }
    settleEncoding(reader);
  } else if (reader.encoding == TextEncoding::utf8) {
    reader.pending.append(piece);
  } else {
    appendUtf16(reader, piece);
  }
  takeLines(reader);
  return !reader.stopped;
}

std::vector<Task> finishTasks(TaskReader& reader) {
  if (!reader.stopped) {
    if (reader.encoding == TextEncoding::unknown) settleEncoding(reader);  // a lone partial mark is text
    if (!reader.carry.empty()) reader.pending += kInvalidUnit;  // half a UTF-16 unit or pair
    reader.carry.clear();
    takeLines(reader);
    if (!reader.stopped && !reader.pending.empty()) addTaskLine(reader, reader.pending);
  }
  reader.pending.clear();
  if (reader.moreNotes > 0) {
    reader.notes.push_back({reader.line, std::to_string(reader.moreNotes) +
                                             " more lines ignored or read with a default"});
  }
  return std::move(reader.tasks);
}

std::vector<Task> parseTasksText(std::string_view text) {
  TaskReader reader;
  feedTasks(reader, text);
  return finishTasks(reader);
}

TaskList readTaskList(const std::string& path) {
  TaskReader reader;
  Result<platform::HeldFile> file = platform::HeldFile::open(path, platform::HeldFile::Hold::shared);
  Error error = file ? file->readChunks([&](std::string_view piece) { return feedTasks(reader, piece); })
                     : file.error();
  // Half saved by an editor: the list read before it stays.
  if (error.isBusy()) {
    TaskList unread;
    unread.Busy = true;
    return unread;
  }
  // A read error keeps the tasks of the finished lines before it.
  if (error) {
    reader.pending.clear();
    reader.notes.push_back({0, error.text()});
  }
  std::vector<Task> tasks = finishTasks(reader);
  return {std::move(tasks), std::move(reader.notes)};
}

std::vector<Task> parseTasks(const std::string& path) { return readTaskList(path).Tasks; }

Error ensureConfig(std::string_view lang, const std::string& path) {
  if (platform::pathState(path) != platform::PathState::missing) return {};
  if (Error e = platform::createNewFile(path, T(lang, "config"))) return e;
  // Somewhere to drop the first files: the example task's source folder.
  const size_t slash = path.find_last_of("/\\");
  (void)platform::makeDirs(slash == std::string::npos ? "input" : path.substr(0, slash + 1) + "input");
  return {};
}

}  // namespace sw
