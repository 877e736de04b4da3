// The task list: `tasks.txt` in the working directory.
//
// Each non-comment line "Name | SrcDir | DestDir | Text | Opacity" is one
// task. Lines end with a line feed (a carriage return right before it is
// dropped); reading stops at the first line of more than 65,535 bytes; a
// UTF-8 byte-order mark at the very start is skipped, and a file that starts
// with a UTF-16 byte-order mark (either byte order) is read as UTF-16. A line
// that is not valid text in its encoding (or holds a NUL) is ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace sw {

inline constexpr const char* kTasksFile = "tasks.txt";
inline constexpr size_t kMaxTaskLine = 65535;  // bytes before the line feed
inline constexpr size_t kMaxTasks = 10000;     // later task lines are ignored
inline constexpr size_t kMaxTaskNotes = 100;   // later notes are only counted
inline constexpr double kDefaultOpacity = 0.3;

struct Task {
  std::string Name;
  std::string SrcDir;
  std::string DestDir;
  std::string Text;
  double Opacity = kDefaultOpacity;  // unchecked: may be negative, above 1, inf or NaN
  size_t Line = 0;  // its line in the task list, from 1; 0 when made otherwise
};

// Writes the example task list in language `lang` when `path` does not
// exist, and makes the example's source folder beside it. A folder of that
// name or an unanswerable query leave everything as it is; a failed write is
// the error returned (the working folder cannot be written).
Error ensureConfig(std::string_view lang, const std::string& path = kTasksFile);

// The tasks of `path`, read afresh; empty when it cannot be read. Never fails.
std::vector<Task> parseTasks(const std::string& path = kTasksFile);

// A line that was ignored, or read with a default, and why. Line 0 stands
// for the whole file (it could not be read).
struct TaskNote {
  size_t Line = 0;
  std::string Reason;
  bool operator==(const TaskNote&) const = default;
};

// What parseTasks reads, with the line number of each task and notes on the
// lines it left out or read with a default, for the event log.
// Busy is set (and nothing read) while another program still writes the
// file; the caller keeps the list it had.
struct TaskList {
  std::vector<Task> Tasks;
  std::vector<TaskNote> Notes;
  bool Busy = false;
};
TaskList readTaskList(const std::string& path = kTasksFile);

// The tasks of a whole task-list text.
std::vector<Task> parseTasksText(std::string_view text);

enum class TextEncoding { unknown, utf8, utf16le, utf16be };

// Reading state for a task list that arrives in pieces.
struct TaskReader {
  std::vector<Task> tasks;
  std::vector<TaskNote> notes;
  size_t moreNotes = 0;  // notes past kMaxTaskNotes, counted only
  size_t line = 0;       // lines handled so far
  std::string pending;   // start of an unfinished line, at most kMaxTaskLine bytes
  TextEncoding encoding = TextEncoding::unknown;  // known once the byte-order mark is read
  std::string head;      // the first bytes, until the encoding is known
  std::string carry;     // UTF-16: an odd byte, or a high surrogate's two bytes
  bool stopped = false;  // an over-long line ended the reading
};

// Takes the next piece; false once the reading has stopped.
bool feedTasks(TaskReader& reader, std::string_view piece);
// Handles the last line, which needs no line feed, and hands over the tasks.
std::vector<Task> finishTasks(TaskReader& reader);

// Text without the white space at both ends (ASCII and Unicode spaces).
std::string_view trimSpace(std::string_view text);

// The number at the start of an opacity field, or nothing when it does not
// scan: decimal or hexadecimal floats with "_" between digits, "inf", "nan",
// and a lower-case "p" as a power of two after a decimal number.
std::optional<double> scanOpacity(std::string_view field);

}  // namespace sw
