// The event log, on when SEALWICK_LOG names a file ("-" for standard error):
// one line per event, its fields separated by tabs, the first the local time
// with its offset from UTC:
//
//   TIME  start  sealwick 1.0.1  WORKING-FOLDER
//   TIME  tasks  tasks.txt  N read
//   TIME  task   tasks.txt:LINE  NAME  SRCDIR  DESTDIR  TEXT  OPACITY
//   TIME  note   tasks.txt:LINE  REASON      a line ignored, or read with a default
//   TIME  note   TASK  cannot run: PROBLEM    said once, again when it changes
//   TIME  note   TASK  left alone: PATH ...  a user's file named like ours, said once
//   TIME  note   TASK  left behind: CLAIM (WHY)  a claim of ours a pass cannot finish, said once
//   TIME  note   tasks.txt  cannot write: PROBLEM   the working folder
//   TIME  note   sealwick  pass cut short: WHAT     a pass that threw, tried again next pause
//   TIME  mark   TASK  SOURCE  ok      OUTPUT
//   TIME  mark   TASK  SOURCE  failed  KIND  ERROR
//                   KIND: io, damaged, unsupported, limit, settings or internal;
//                   ERROR ends in "(left behind: PATH)" for a file of ours it left
//   TIME  note   SOURCE  REASON        after "ok": what the marking changed beyond
//                                      the stamp ("repaired: ..." for the reader's repairs)
//   TIME  pass   marked N  failed N  skipped N  waiting N  SECONDS s
//   TIME  stop   SIGTERM     or "service stop", "shutdown" for a Windows service
//
// Control characters and invalid UTF-8 in a field show as U+FFFD, as on the
// status line, so no name can split a line or a field. The task list is
// logged at the first pass and again whenever it changes; a pass is summed up
// when it marked or failed a file ("skipped" counts files of other kinds,
// left untouched; "waiting" the files whose failure was said and that have
// not changed since: they are tried again each pass, and said again only
// when they are marked, change, or fail otherwise). A log that cannot be written never stops the marking;
// standard error says so once. With the log off every call here does nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/service.h"
#include "tasks.h"

namespace sw {

// The event log of one run. The file it writes is the process's one log
// file (platform/log_file.h), which the stopping signal's handler also
// writes its line to.
class EventLog {
 public:
  // Turns the log on and writes the start line; an empty path leaves it off.
  void open(const std::string& path);

  // The task list read from `path` for a pass, logged when it differs from
  // the last one logged.
  void taskList(const TaskList& list, std::string_view path = kTasksFile);

  // One file of a pass: marked or failed as `error` says, with a note line
  // for each of `notes` after a success; `touched` is false for a file of
  // another kind, which is only counted as skipped.
  void entry(const Task& task, const std::string& src, const std::string& dest,
             const Error& error, bool touched, const std::vector<std::string>& notes = {});

  // A note on something that keeps the marking from running: "note  WHERE  TEXT".
  void note(std::string_view where, std::string_view text);
  // The same note, also reported to the system's event log when the program
  // runs as a Windows service (platform::reportServiceEvent), as is the
  // start line.
  void alert(std::string_view where, std::string_view text, platform::ServiceEvent kind);

  // Start and end of a pass, for its summary; `waiting` files wait on an
  // error said before.
  void beginPass();
  void endPass(size_t waiting = 0);

 private:
  void write(std::string_view events);

  bool on_ = false;
  bool failureSaid_ = false;
  std::string lastTaskEvents_;
  size_t marked_ = 0, failed_ = 0, skipped_ = 0;  // in the current pass
  std::chrono::steady_clock::time_point passStart_;
};

// The fields joined by tabs, each made showable, ending in a line feed.
std::string eventFields(std::initializer_list<std::string_view> fields);

// The lines (without time) that describe a task list read from `path`.
std::string taskListEvents(const TaskList& list, std::string_view path);

}  // namespace sw
