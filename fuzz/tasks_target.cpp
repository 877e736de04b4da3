// Task lists and opacity fields from arbitrary bytes. Besides crashes it
// checks that a list read in pieces gives the tasks of the whole text and
// that every field comes out trimmed and without "|".
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/utf8.h"
#include "number_scan.h"
#include "task_lines.h"
#include "targets.h"

namespace sw::fuzz {
namespace {

bool sameNumber(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

}  // namespace

void tasksTarget(std::string_view text) {
  const size_t size = text.size();
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  sw::scanOpacity(text);

  const std::vector<sw::Task> whole = sw::parseTasksText(text);
  for (const sw::Task& task : whole) {
    for (const std::string* field : {&task.name, &task.srcDir, &task.destDir, &task.text}) {
      check(field->find('|') == std::string::npos);
      check(sw::trimWhiteSpace(*field) == *field);
    }
  }

  // The same text in three pieces, cut where its first two bytes say.
  const size_t cut1 = size > 0 ? data[0] * size / 256 : 0;
  const size_t cut2 = size > 1 ? cut1 + data[1] * (size - cut1) / 256 : cut1;
  sw::TaskReader reader;
  sw::feedTasks(reader, text.substr(0, cut1));
  sw::feedTasks(reader, text.substr(cut1, cut2 - cut1));
  sw::feedTasks(reader, text.substr(cut2));
  const std::vector<sw::Task> pieces = sw::finishTasks(reader);
  check(pieces.size() == whole.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    check(pieces[i].name == whole[i].name && pieces[i].srcDir == whole[i].srcDir &&
          pieces[i].destDir == whole[i].destDir && pieces[i].text == whole[i].text &&
          sameNumber(pieces[i].opacity, whole[i].opacity));
  }
}

}  // namespace sw::fuzz
