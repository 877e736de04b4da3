#include "cycle.h"

#include <algorithm>
#include <mutex>

#include "event_log.h"
#include "image/mark_image.h"
#include "messages.h"
#include "pdfstamp/mark_pdf.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace sw {
namespace {

std::mutex statusMutex;
std::string statusText;

// Marks one entry that is not a folder and says how it went.
void handleEntry(const Task& task, const std::string& name, const Markers& markers) {
  const std::string src = platform::joinPath(task.SrcDir, name);
  const std::string extension = lowerExtension(src);
  if (src.ends_with(kDoneSuffix)) return;  // done; case matters here

  setLastStatus(fillMessage(T("proc"), {name}));
  const std::string dest = platform::joinPath(task.DestDir, name);
  Error error;
  bool touched = true;
  std::vector<std::string> notes;
  if (extension == ".pdf") {
    error = markers.markPDF(src, dest, task.Text, task.Opacity, &notes);
  } else if (extension == ".jpg" || extension == ".png" || extension == ".jpeg") {
    error = markers.markImage(src, dest);
  } else {
    touched = false;  // any other file counts as done without being touched
  }

  logEntry(task, src, dest, error, touched, notes);
  setLastStatus(error ? fillMessage(T("fail"), {name, error.text()})
                      : fillMessage(T("success"), {name, name}));
}

}  // namespace

void setLastStatus(std::string text) {
  std::lock_guard lock(statusMutex);
  statusText.swap(text);
}

std::string lastStatus() {
  std::lock_guard lock(statusMutex);
  return statusText;
}

Markers realMarkers() { return {image::markImage, pdfstamp::markPDF}; }

std::string lowerExtension(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) {
    return {};
  }
  std::string extension(path.substr(dot));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

void runPass(const std::vector<Task>& tasks, const Markers& markers) {
  beginPassLog();
  for (const Task& task : tasks) {
    platform::makeDirs(task.DestDir);  // a failure shows as each file's own error
    std::vector<platform::DirEntry> entries = platform::listDir(task.SrcDir);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });  // byte order
    for (const platform::DirEntry& entry : entries) {
      if (!entry.isDir) handleEntry(task, entry.name, markers);
    }
  }
  endPassLog();
}

}  // namespace sw
