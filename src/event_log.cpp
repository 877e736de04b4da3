/*
 * Renders what a run does as tab-separated lines and appends them to the process's log file. Facts
 * pass through eventFields, which ends each line with a line feed, then through EventLog::write,
 * which relies on that line feed to put the time before every line. open must come first, as it
 * sets the flag the others check before writing. beginPass, entry and endPass share three counters
 * and belong in that order. A stopping signal goes through logStop instead.
 */
#include "event_log.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"
#include "messages.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/log_file.h"
#include "platform/service.h"
#include "platform/signals.h"

namespace sw {
namespace {

std::string_view timestamp(char (&buffer)[platform::kTimestampSize], bool inSignal = false) {
  platform::localTimestamp(buffer, inSignal);
  return {buffer, sizeof buffer};
}

// Runs in the handler of a stopping signal: no allocation, no locks.
void logStop(const char* signalName) {
  char line[platform::kTimestampSize + 64];
  char stamp[platform::kTimestampSize];
  size_t size = timestamp(stamp, true).copy(line, sizeof stamp);
  // Eight bytes are held back for the six of the tag and the line feed: with 64 beyond the stamp,
  // a name is cut to 56, and 6 + 56 + 1 = 63 fit.
  const size_t nameSize = std::min(std::strlen(signalName), sizeof line - size - 8);
  std::memcpy(line + size, "\tstop\t", 6);
  size += 6;
  std::memcpy(line + size, signalName, nameSize);
  size += nameSize;
  line[size++] = '\n';
  platform::appendLogLineInSignal({line, size});
}

// Gives the shortest digits that read back as the same double, whatever the locale; 24 characters
// are the most that takes.
std::string number(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

// A tab goes in only once the line has content, so the first field must not be empty; the callers
// here start with a fixed word.
std::string eventFields(std::initializer_list<std::string_view> fields) {
  std::string line;
  for (std::string_view field : fields) {
    if (!line.empty()) line += '\t';
    appendShowable(line, field, true);
  }
  return line + '\n';
}

std::string taskListEvents(const TaskList& list, std::string_view path) {
  std::string events =
      eventFields({"tasks", path, std::to_string(list.tasks.size()) + " read"});
  const auto where = [&](size_t line) {
    return line == 0 ? std::string(path) : std::string(path) + ":" + std::to_string(line);
  };
  // Tasks and notes in the order of their lines.
  size_t note = 0;
  for (size_t i = 0; i <= list.tasks.size(); ++i) {
    const size_t line = i < list.tasks.size() ? list.tasks[i].line : SIZE_MAX;
    for (; note < list.notes.size() && list.notes[note].line <= line; ++note) {
      events += eventFields({"note", where(list.notes[note].line), list.notes[note].reason});
    }
    if (i == list.tasks.size()) break;
    const Task& t = list.tasks[i];
    events += eventFields(
        {"task", where(line), t.name, t.srcDir, t.destDir, t.text, number(t.opacity)});
  }
  return events;
}

// Writes each line of `events` with the time in front.
void EventLog::write(std::string_view events) {
  char buffer[platform::kTimestampSize];
  const std::string_view time = timestamp(buffer);
  for (size_t start = 0; start < events.size();) {
    // Without a closing line feed find gives npos, and npos + 1 wraps to 0: the loop would never
    // end.
    const size_t end = events.find('\n', start) + 1;
    std::string line(time);
    line += '\t';
    line += events.substr(start, end - start);
    start = end;
    Error error = platform::appendLogLine(line);
    if (error && !failureSaid_) {
      failureSaid_ = true;
      platform::writeStderr("sealwick: event log: " + error.text() +
                            "; marking goes on without it\n");
    }
  }
}

void EventLog::open(const std::string& path) {
  if (path.empty()) return;
  // Set before the file is known to open, so that the start line is tried and write can report the
  // failure.
  on_ = true;
  (void)platform::openLogFile(path);  // a failure is said by the first line written
  const std::string program = std::string(appName) + " " + std::string(appVersion);
  write(eventFields({"start", program, platform::currentDirectory()}));
  platform::reportServiceEvent(platform::ServiceEvent::information,
                               "start: " + program + " in " + platform::currentDirectory());
  // Set last, so the handler does not write before the file is opened and the start line is out.
  platform::setStopHook(logStop);
}

void EventLog::taskList(const TaskList& list, std::string_view path) {
  if (!on_) return;
  std::string events = taskListEvents(list, path);
  // Compares the finished text, so a change of path or line number counts as well as one in a
  // task.
  if (events != lastTaskEvents_) {
    write(events);
    lastTaskEvents_ = std::move(events);
  }
}

void EventLog::entry(const Task& task, const std::string& src, const std::string& dest,
                     const Error& error, bool touched, const std::vector<std::string>& notes) {
  if (!on_) return;
  if (!touched) {
    ++skipped_;
    return;
  }
  ++(error ? failed_ : marked_);
  if (error) {
    write(eventFields({"mark", task.name, src, "failed", kindName(error.kind()), error.text()}));
    return;
  }
  std::string events = eventFields({"mark", task.name, src, "ok", dest});
  for (const std::string& note : notes) events += eventFields({"note", src, note});
  write(events);
}

void EventLog::note(std::string_view where, std::string_view text) {
  if (on_) write(eventFields({"note", where, text}));
}

void EventLog::alert(std::string_view where, std::string_view text, platform::ServiceEvent kind) {
  // note obeys the on/off flag, but the report below is made either way.
  note(where, text);
  std::string entry(where);
  entry += ": ";
  appendShowable(entry, text, true);
  platform::reportServiceEvent(kind, entry);
}

void EventLog::beginPass() {
  marked_ = failed_ = skipped_ = 0;
  passStart_ = std::chrono::steady_clock::now();
}

void EventLog::endPass(size_t waiting) {
  // A pass that only skipped files or met failures already said leaves no line, so idle passes do
  // not fill the log.
  if (!on_ || marked_ + failed_ == 0) return;
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - passStart_;
  char duration[32];
  const auto end = std::to_chars(duration, duration + sizeof duration, seconds.count(),
                                 std::chars_format::fixed, 3).ptr;
  write(eventFields({"pass", "marked " + std::to_string(marked_), "failed " + std::to_string(failed_),
                     "skipped " + std::to_string(skipped_), "waiting " + std::to_string(waiting),
                     std::string(duration, end) + " s"}));
}

}  // namespace sw
