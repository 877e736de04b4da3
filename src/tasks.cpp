#include "tasks.h"

#include <utility>

#include "platform/fs.h"
#include "task_lines.h"

namespace sw {

TaskList readTaskList(const std::string& path) {
  TaskReader reader;
  Result<platform::HeldFile> file = platform::HeldFile::open(path, platform::HeldFile::Hold::shared);
  Error error = file ? file->readChunks([&](std::string_view piece) { return feedTasks(reader, piece); })
                     : file.error();
  // Half saved by an editor: the list read before it stays.
  if (error.isBusy()) {
    TaskList unread;
    unread.busy = true;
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

std::vector<Task> parseTasks(const std::string& path) { return readTaskList(path).tasks; }

}  // namespace sw
