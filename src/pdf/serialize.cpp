/*
 * Turns PDF objects in memory into output text, appended to the caller's string. appendObject
 * picks the form by the type the object holds and recurses through arrays and, by way of
 * appendDict, through dictionaries. The KeepRef filter is handed down unchanged, so it decides
 * about references at each depth. appendStreamDict uses the same dictionary code with a length
 * added; the stream's data is left to the caller.
 */
#include "pdf/serialize.h"

#include <charconv>
#include <cmath>

namespace sw::pdf {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isDelimiter(unsigned char c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/':
    case '%':
      return true;
    default:
      return false;
  }
}

void appendDict(std::string& out, const Dict& d, const uint64_t* length, const KeepRef& keep);

}  // namespace

void appendObject(std::string& out, const Object& o, const KeepRef& keep) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Null>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          appendInteger(out, v);
        } else if constexpr (std::is_same_v<T, double>) {
          appendReal(out, v);
        } else if constexpr (std::is_same_v<T, Name>) {
          appendName(out, v.value);
        } else if constexpr (std::is_same_v<T, String>) {
          appendString(out, v);
        } else if constexpr (std::is_same_v<T, Array>) {
          out += '[';
          for (size_t i = 0; i < v.size(); ++i) {
            if (i) out += ' ';
            appendObject(out, v[i], keep);
          }
          out += ']';
        } else if constexpr (std::is_same_v<T, Dict>) {
          appendDict(out, v, nullptr, keep);
        } else if constexpr (std::is_same_v<T, Ref>) {
          // An array can't drop the element, as those after it would move up a place, so null
          // holds the position. appendDict tests its own entries before it calls here.
          if (keep && !keep(v)) {
            out += "null";
            return;
          }
          appendInteger(out, v.num);
          out += ' ';
          appendInteger(out, v.gen);
          out += " R";
        } else {
          // A type added to the object variant stops the build here until it gets a branch of its
          // own.
          static_assert(std::is_same_v<T, Stream>);
          out += "null";
        }
      },
      o.value);
}

namespace {

void appendEntry(std::string& out, bool& first, std::string_view key) {
  if (!first) out += ' ';
  first = false;
  appendName(out, key);
  out += ' ';
}

// With `length`, /Length is written with that value in its sorted place.
void appendDict(std::string& out, const Dict& d, const uint64_t* length, const KeepRef& keep) {
  out += "<<";
  bool first = true;
  bool lengthDone = length == nullptr;
  for (const auto& [key, value] : d.entries()) {
    // Relies on entries() coming in ascending byte order: the first key at or past Length marks
    // the place. With the keys Filter and Type, /Length lands between the two.
    if (!lengthDone && key >= "Length") {
      appendEntry(out, first, "Length");
      appendInteger(out, static_cast<int64_t>(*length));
      lengthDone = true;
      // The dictionary's own /Length gives way to the value passed in; without this the key would
      // appear twice.
      if (key == "Length") continue;
    }
    // A null value and a reference to an object not written both mean an
    // absent entry (ISO 32000 7.3.7); neither is written.
    const Ref* r = value.as<Ref>();
    if (value.isNull() || (r && keep && !keep(*r))) continue;
    appendEntry(out, first, key);
    appendObject(out, value, keep);
  }
  if (!lengthDone) {
    appendEntry(out, first, "Length");
    appendInteger(out, static_cast<int64_t>(*length));
  }
  out += ">>";
}

}  // namespace

void appendInteger(std::string& out, int64_t v) {
  char buf[24];
  // The longest value, the lowest int64_t, takes 20 characters, so the buffer can't run short.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void appendReal(std::string& out, double v) {
  if (!std::isfinite(v)) v = 0;
  char buf[400];  // the largest double has 309 integer digits
  // A sign, 309 digits, the point and 12 decimals make 323 characters at most. Trailing zeros
  // stay: 0.5 becomes 0.500000000000.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 12);
  std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  // With no digit from 1 to 9 left, the value has rounded to zero: -1e-13 prints as
  // -0.000000000000 and loses its sign.
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string_view::npos) {
    text.remove_prefix(1);  // -0 and tiny negatives print as zero
  }
  out += text;
}

void appendName(std::string& out, std::string_view name) {
  out += '/';
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // Leaves the printable range without the blank. '#' starts an escape and a delimiter would end
    // the name, so both are escaped as well: "A B" becomes /A#20B.
    if (c < 0x21 || c > 0x7E || c == '#' || isDelimiter(c)) {
      out += '#';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

void appendString(std::string& out, const String& s) {
  if (s.hex) {
    out += '<';
    for (char ch : s.bytes) {
      const auto c = static_cast<unsigned char>(ch);
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    out += '>';
    return;
  }
  out += '(';
  for (char ch : s.bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // A raw parenthesis or backslash could change where the string ends, and a raw carriage return
    // would be read back as a line feed.
    switch (c) {
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        // 0x1B becomes \033 and 0x7F becomes \177; bytes from 0x80 up are copied as they are.
        if (c < 0x20 || c == 0x7F) {
          // Always three octal digits, so a following digit is not taken in.
          out += '\\';
          out += static_cast<char>('0' + (c >> 6));
          out += static_cast<char>('0' + ((c >> 3) & 7));
          out += static_cast<char>('0' + (c & 7));
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += ')';
}

void appendStreamDict(std::string& out, const Dict& d, uint64_t length, const KeepRef& keep) {
  appendDict(out, d, &length, keep);
}

}  // namespace sw::pdf
