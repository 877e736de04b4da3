// The task list: `tasks.txt` in the working directory.
//
// Each non-comment line "Name | SrcDir | DestDir | Text | Opacity" is one
// task. Lines end with a line feed (a carriage return right before it is
// dropped); reading stops at the first line of more than 65,535 bytes; a
// UTF-8 byte-order mark at the very start is skipped, and a file that starts
// with a UTF-16 byte-order mark (either byte order) is read as UTF-16. A line
// that is not valid text in its encoding (or holds a NUL) is ignored.
// task_lines.h reads the lines, number_scan.h the opacity field.
#pragma once

#include <string>
#include <vector>

namespace sw {

inline constexpr const char* kTasksFile = "tasks.txt";
inline constexpr size_t kMaxTaskLine = 65535;  // bytes before the line feed
inline constexpr size_t kMaxTasks = 10000;     // later task lines are ignored
inline constexpr size_t kMaxTaskNotes = 100;   // later notes are only counted
inline constexpr double kDefaultOpacity = 0.3;

struct Task {
  std::string name;
  std::string srcDir;
  std::string destDir;
  std::string text;
  double opacity = kDefaultOpacity;  // unchecked: may be negative, above 1, inf or NaN
  size_t line = 0;  // its line in the task list, from 1; 0 when made otherwise
};

// A line that was ignored, or read with a default, and why. Line 0 stands
// for the whole file (it could not be read).
struct TaskNote {
  size_t line = 0;
  std::string reason;
  bool operator==(const TaskNote&) const = default;
};

// What readTaskList reads, with the line number of each task and notes on
// the lines it left out or read with a default, for the event log.
// `busy` is set (and nothing read) while another program still writes the
// file; the caller keeps the list it had.
struct TaskList {
  std::vector<Task> tasks;
  std::vector<TaskNote> notes;
  bool busy = false;
};
TaskList readTaskList(const std::string& path = kTasksFile);

// The tasks of `path`, read afresh; empty when it cannot be read. Never fails.
std::vector<Task> parseTasks(const std::string& path = kTasksFile);

}  // namespace sw
