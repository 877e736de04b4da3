// The lines of a task list as they arrive in pieces: decoded to UTF-8
// (base/text_decoder.h), split at line feeds and cut into fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/text_decoder.h"
#include "tasks.h"

namespace sw {

// Reading state for a task list that arrives in pieces.
struct TaskReader {
  std::vector<Task> tasks;
  std::vector<TaskNote> notes;
  size_t moreNotes = 0;  // notes past kMaxTaskNotes, counted only
  size_t line = 0;       // lines handled so far
  std::string pending;   // start of an unfinished line, at most kMaxTaskLine bytes
  TextDecoder decoder;
  bool stopped = false;  // an over-long line ended the reading
};

// Takes the next piece; false once the reading has stopped.
bool feedTasks(TaskReader& reader, std::string_view piece);
// Handles the last line, which needs no line feed, and hands over the tasks.
std::vector<Task> finishTasks(TaskReader& reader);

// The tasks of a whole task-list text.
std::vector<Task> parseTasksText(std::string_view text);

}  // namespace sw
