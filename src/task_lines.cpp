/*
 * Turns a task list that arrives in pieces into tasks and notes. feedTasks decodes each piece onto
 * the end of `pending`; takeLines then cuts the finished lines off its front and hands them to
 * addTaskLine. finishTasks has to come last, because it takes the line without a line feed, sums
 * up the notes that were only counted and moves the tasks out of the reader.
 */
#include "task_lines.h"

#include <utility>

#include "base/utf8.h"
#include "number_scan.h"

namespace sw {
namespace {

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

std::string_view encodingName(TextEncoding encoding) {
  return encoding == TextEncoding::utf8 ? "UTF-8" : "UTF-16";
}

// A folder as Explorer's "Copy as path" gives it, "C:\My Scans\in", without
// its double quotes, which no Windows path can hold.
std::string_view unquoted(std::string_view folder) {
  // The length check matters for a lone quote, which is both front and back and would otherwise be
  // stripped to nothing.
  if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
    return trimWhiteSpace(folder.substr(1, folder.size() - 2));
  }
  return folder;
}

// One task line, already without its line end; blank lines, comments and
// lines of fewer than five fields add nothing.
void addTaskLine(TaskReader& reader, std::string_view line) {
  // Counted before any return, so that blank lines, comments and ignored lines keep the numbers in
  // step with the file.
  ++reader.line;
  line = trimWhiteSpace(line);
  if (line.empty() || line.front() == '#') return;
  if (!validText(line)) {
    addNote(reader, reader.line,
            "ignored: not valid " + std::string(encodingName(reader.decoder.encoding)) +
                "; save tasks.txt as UTF-8 (or UTF-16)");
    return;
  }
  std::string_view fields[5];
  size_t count = 0, start = 0;
  // The fifth field also ends at a bar, and what follows is dropped: "a|b|c|d|0.5|e" gives an
  // opacity field of "0.5".
  while (count < 5) {
    size_t bar = line.find('|', start);
    fields[count++] =
        trimWhiteSpace(line.substr(start, bar == std::string_view::npos ? bar : bar - start));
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
    // Leaving the loop here keeps `used` at the start of the long line, so it becomes the front of
    // `pending` and the size test below stops the reader. The carriage return is still counted:
    // 65,535 bytes plus a carriage return is too long.
    if (line.size() > kMaxTaskLine) break;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    addTaskLine(reader, line);
  }
  // Erased only after the loop, because `text` and each `line` are views into this string.
  reader.pending.erase(0, used);
  if (reader.pending.size() > kMaxTaskLine) {
    reader.stopped = true;
    reader.pending.clear();
    // The over-long line never reached addTaskLine, so `reader.line` still holds the number of the
    // line before it.
    addNote(reader, reader.line + 1,
            "ignored with every line after it: longer than " + std::to_string(kMaxTaskLine) +
                " bytes");
  }
}

}  // namespace

bool feedTasks(TaskReader& reader, std::string_view piece) {
  if (reader.stopped) return false;
  decodeText(reader.decoder, piece, reader.pending);
  takeLines(reader);
  return !reader.stopped;
}

std::vector<Task> finishTasks(TaskReader& reader) {
  if (!reader.stopped) {
    // The decoder may still add text at the end, so `pending` goes through the same line split and
    // length limit once more before the rest counts as the last line.
    finishText(reader.decoder, reader.pending);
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

}  // namespace sw
