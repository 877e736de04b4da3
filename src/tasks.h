// The task list: `tasks.txt` in the working directory.
//
// Each non-comment line "Name | SrcDir | DestDir | Text | Opacity" is one
// task. Lines end with a line feed (a carriage return right before it is
// dropped); reading stops at the first line of more than 65,535 bytes; a
// UTF-8 byte-order mark at the very start is skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sw {

inline constexpr const char* kTasksFile = "tasks.txt";
inline constexpr size_t kMaxTaskLine = 65535;  // bytes before the line feed
inline constexpr double kDefaultOpacity = 0.3;

struct Task {
  std::string Name;
  std::string SrcDir;
  std::string DestDir;
  std::string Text;
  double Opacity = kDefaultOpacity;  // unchecked: may be negative, above 1, inf or NaN
};

// Writes the example task list of the current language when `path` does not
// exist. A folder of that name, an unanswerable query or a failed write leave
// everything as it is, silently.
void ensureConfig(const std::string& path = kTasksFile);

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
struct TaskList {
  std::vector<Task> Tasks;
  std::vector<size_t> Lines;  // Lines[i] is the line of Tasks[i], from 1
  std::vector<TaskNote> Notes;
};
TaskList readTaskList(const std::string& path = kTasksFile);

// The tasks of a whole task-list text.
std::vector<Task> parseTasksText(std::string_view text);

// Reading state for a task list that arrives in pieces.
struct TaskReader {
  std::vector<Task> tasks;
  std::vector<size_t> taskLines;
  std::vector<TaskNote> notes;
  size_t line = 0;       // lines handled so far
  std::string pending;   // start of an unfinished line, at most kMaxTaskLine bytes
  bool started = false;  // the byte-order mark check is done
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
