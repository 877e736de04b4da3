/*
 * Checks how the task list becomes tasks, from a single number up to a file on disk. The opacity
 * scan comes first, then the line rules on text in memory, where the reader is also fed in pieces,
 * as UTF-16 and with far too much input. Pieces go through feedTasks in order, and finishTasks
 * then ends the last line and hands over the tasks, while the notes stay in the reader. The file
 * tests add what only a disk can show: the example list being created, odd things standing at the
 * path, and a list that is still being saved.
 */
#include "tasks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "base/utf8.h"
#include "example_tasks.h"
#include "messages.h"
#include "number_scan.h"
#include "task_lines.h"
#include "platform/path.h"
#include "support/files.h"
#include "support/holds.h"
#include "support/temp_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace sw {
namespace {

namespace fs = std::filesystem;

// ---- opacity scan ----

TEST(ScanOpacity, EveryExampleOfTheFieldTable) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* field;
    std::optional<double> value;  // nullopt: no value, the task keeps 0.3
  };
  // The scan reads the longest number at the start and ignores the rest, so 0,5 gives 0 and 50%
  // gives 50; it does not check the range. An underscore counts only between digits. An exponent
  // once begun must have digits, so 5e gives nothing although 5 alone would. After p comes a power
  // of two: 1p-2 is 1 × 2^-2 = 0.25, and 0x1.8p1 is 1.5 × 2 = 3. Hexadecimal needs that p. Too
  // large a result gives no value, too small a one gives 0.
  const Case cases[] = {
      {"", std::nullopt},
      {"0.5", 0.5},
      {".5", 0.5},
      {"+0.5", 0.5},
      {"5.", 5},
      {"-0.2", -0.2},
      {"5e-1", 0.5},
      {"5E-1", 0.5},
      {"0.5abc", 0.5},
      {"0,5", 0},
      {"50%", 50},
      {"1_0", 10},
      {"1__0", std::nullopt},
      {"_1", std::nullopt},
      {"5e", std::nullopt},
      {"5ex", std::nullopt},
      {"abc", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"1e999", std::nullopt},
      {"inf", inf},
      {"-Inf", -inf},
      {"infinity", inf},
      {"-nan", std::nullopt},
      {"1p-2", 0.25},
      {"1P-2", std::nullopt},
      {"0x1p-2", 0.25},
      {"0x1P-2", 0.25},
      {"0x1", std::nullopt},
      // Beyond the examples: where each rule draws its line.
      {"0x1.8p1", 3},
      {"0X_1p0", 1},
      {"0x1p_1", std::nullopt},
      {"1e1_0", 1e10},
      {"1_e1", std::nullopt},
      {"1.5p1", 3},
      {"1p", std::nullopt},
      {"1p1_0", std::nullopt},
      {"1p99999999999999999999", std::nullopt},
      {"1p-99999999999999999999", 0},
      {"1p18446744073709551616", std::nullopt},  // 2^64: the power must not wrap to 0
      {"1p-18446744073709551616", 0},
      {"0x1p18446744073709551616", std::nullopt},
      {"0x1p-18446744073709551616", 0},
      {"1p2000", std::nullopt},
      {"1p-2000", 0},
      {"1e-400", 0},
      {"+nan", std::nullopt},
      {"na", std::nullopt},
      {"1.2.3", 1.2},
      {"0.3 0.4", 0.3},
      {"\xEF\xBC\x90.5", std::nullopt},  // a full-width digit is no digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    std::optional<double> got = scanOpacity(c.field);
    // A mismatch must stop the test here, since the comparison below reads through got.
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(*got, *c.value);
    }
  }
  // NaN equals nothing, itself included, so these cases cannot sit in the table above. Without a
  // sign, nan in any mix of case is a value; with one it is not.
  for (const char* field : {"nan", "NaN", "nAn"}) {
    std::optional<double> got = scanOpacity(field);
    ASSERT_TRUE(got) << field;
    EXPECT_TRUE(std::isnan(*got)) << field;
  }
}

// ---- line rules ----

struct Expected {
  std::string name, srcDir, destDir, text;
  double opacity;
};

void expectTasks(const std::vector<Task>& got, const std::vector<Expected>& want) {
  // This assertion leaves only the helper, which keeps the loop within both vectors; the calling
  // test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].srcDir, want[i].srcDir);
    EXPECT_EQ(got[i].destDir, want[i].destDir);
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_EQ(got[i].opacity, want[i].opacity);
  }
}

TEST(ParseTasksText, LineRules) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Expected> tasks;
  };
  // Some literals are split because a hex escape swallows every hex digit after it: \x85 followed
  // by c would be read as one number. Only the two folder fields lose quotes, and only as a pair:
  // "" becomes empty while a lone " stays. A carriage return is dropped before a line feed but
  // does not end a line, so the task after "# x\r" is still part of the comment. The garbage case
  // passes its length because a NUL would end the string early; its first line has five fields and
  // still gives no task.
  const Case cases[] = {
      {"example task list",
       "# Name | SrcDir | DestDir | Text | Opacity\nCopyright | ./input | ./output | ad | 0.3\n",
       {{"Copyright", "./input", "./output", "ad", 0.3}}},
      {"four fields skipped, six fields keep five",
       "a|b|c|d\na|b|c|d|0.5|f\n",
       {{"a", "b", "c", "d", 0.5}}},
      {"empty fields count", "||||", {{"", "", "", "", 0.3}}},
      {"folders lose the double quotes of Copy as path",
       "q | \"C:\\My Scans\\in\" | \" C:\\My Scans\\out\" | \"Q\" | 0.3\n\"|\"\"|\"|\"|1",
       {{"q", "C:\\My Scans\\in", "C:\\My Scans\\out", "\"Q\"", 0.3}, {"\"", "", "\"", "\"", 1}}},
      {"unscannable opacity keeps 0.3", "a|b|c|d|x", {{"a", "b", "c", "d", 0.3}}},
      {"blank lines and indented comments", "\n \t\n   # a|b|c|d|1\n", {}},
      {"# after text is text", "a#|b|c|d#|1", {{"a#", "b", "c", "d#", 1}}},
      {"CRLF line ends",
       "a|b|c|d|1\r\ne|f|g|h|2\r\n",
       {{"a", "b", "c", "d", 1}, {"e", "f", "g", "h", 2}}},
      {"CR alone is no line end", "# x\ra|b|c|d|1\r", {}},
      {"CR inside a field stays", "a\rb|b|c|d|1", {{"a\rb", "b", "c", "d", 1}}},
      {"last line needs no line feed", "a|b|c|d|1", {{"a", "b", "c", "d", 1}}},
      {"Unicode spaces trimmed",
       "\xE3\x80\x80"
       "a\xC2\xA0|\xE2\x80\x80"
       "b\xE2\x80\x8A|\xC2\x85"
       "c\xE2\x80\xA8|"
       "\xE2\x80\xA9"
       "d\xE2\x80\xAF|\xE2\x81\x9F"
       "1\xE1\x9A\x80\v\f",
       {{"a", "b", "c", "d", 1}}},
      {"U+FEFF and U+200B are not spaces",
       "\n\xEF\xBB\xBF|b|c|d|1\n\xE2\x80\x8B|b|c|d|1",
       {{"\xEF\xBB\xBF", "b", "c", "d", 1}, {"\xE2\x80\x8B", "b", "c", "d", 1}}},
      {"a line of invalid UTF-8 is ignored, an overlong space included",
       "\xC0\xA0"
       "a|b|c|d|1\nb\x80|c|d|e|1\nf|g|h|i|1\xC2\nj|k|l|m|1",
       {{"j", "k", "l", "m", 1}}},
      {"leading byte-order mark skipped",
       "\xEF\xBB\xBF# Name | SrcDir | DestDir | Text | Opacity\n",
       {}},
      {"binary garbage, NUL included, gives no task",
       std::string("\0\x01|\x02|\x03|\x04|\x05\n\xFF|||", 15),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectTasks(parseTasksText(c.text), c.tasks);
  }
}

TEST(ParseTasksText, ALineOverTheLimitStopsTheReading) {
  const std::string task = "a|b|c|d|1\n";
  // The limit counts the bytes before the line feed, a carriage return included.
  const std::string fits(kMaxTaskLine, 'x');
  // A line of exactly the limit is read; it has no fields, so adds nothing.
  expectTasks(parseTasksText(task + fits + "\n" + task),
              {{"a", "b", "c", "d", 1}, {"a", "b", "c", "d", 1}});
  expectTasks(parseTasksText(task + fits), {{"a", "b", "c", "d", 1}});
  // One byte more, or a dropped carriage return, and nothing after it counts.
  for (const std::string& third : {fits + "x\n", fits + "\r\n", fits + "x"}) {
    // The two tasks before the long line are kept, and the one after it is not.
    expectTasks(parseTasksText(task + task + third + task),
                {{"a", "b", "c", "d", 1}, {"a", "b", "c", "d", 1}});
  }
  // A task line over the limit is dropped as well.
  expectTasks(parseTasksText("a|b|c|" + std::string(kMaxTaskLine, 'd') + "|1\n" + task), {});
}

TEST(ParseTasksText, PiecesGiveTheSameTasksAsTheWhole) {
  // Holds what a cut could damage: a byte-order mark, CRLF line ends, a three-byte space before e,
  // a long line without fields, and a last line without a line feed.
  const std::string text =
      "\xEF\xBB\xBF"
      "a|b|c|d|1\r\n# c\n\xE3\x80\x80"
      "e|f|g|h|2\r\n" +
      std::string(300, 'z') + "\ni|j|k|l|3";
  const std::vector<Task> whole = parseTasksText(text);
  ASSERT_EQ(whole.size(), 3u);
  for (size_t cut1 = 0; cut1 <= text.size(); ++cut1) {
    // The middle piece is empty, one byte, two bytes or all the rest, so the mark and the
    // three-byte space are also split over three pieces.
    for (size_t cut2 : {cut1, cut1 + 1, cut1 + 2, text.size()}) {
      if (cut2 > text.size()) continue;
      TaskReader reader;
      feedTasks(reader, std::string_view(text).substr(0, cut1));
      feedTasks(reader, std::string_view(text).substr(cut1, cut2 - cut1));
      feedTasks(reader, std::string_view(text).substr(cut2));
      std::vector<Task> pieces = finishTasks(reader);
      ASSERT_EQ(pieces.size(), whole.size()) << cut1 << " " << cut2;
      for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(pieces[i].name, whole[i].name) << cut1 << " " << cut2;
        EXPECT_EQ(pieces[i].opacity, whole[i].opacity);
      }
    }
  }
  // A partial mark alone is ordinary text, here invalid UTF-8.
  expectTasks(parseTasksText("\xEF\xBB"), {});
  TaskReader reader;
  feedTasks(reader, "\xEF\xBB");
  feedTasks(reader, "|b|c|d|1");
  expectTasks(finishTasks(reader), {});
  EXPECT_EQ(reader.notes,
            (std::vector<TaskNote>{{1, "ignored: not valid UTF-8; save tasks.txt as UTF-8 (or UTF-16)"}}));
}

// The UTF-16 form of a UTF-8 text, with its byte-order mark.
std::string utf16(std::string_view utf8, bool littleEndian) {
  std::u32string points;
  for (size_t i = 0; i < utf8.size();) {
    // The input must be valid UTF-8, as the unit's valid flag is not looked at.
    const Utf8Unit unit = decodeUtf8(utf8, i);
    points += unit.codePoint;
    i += unit.length;
  }
  std::string out;
  auto put = [&](char32_t unit) {
    const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    out += littleEndian ? lo : hi;
    out += littleEndian ? hi : lo;
  };
  // The mark goes through put like any other unit, so its own byte order tells the reader which
  // form follows.
  put(0xFEFF);
  for (char32_t c : points) {
    if (c < 0x10000) {
      put(c);
    } else {
      // Characters above U+FFFF take two units. For U+1F600 the rest after 0x10000 is 0xF600: its
      // upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

TEST(ParseTasksText, UnicodeTaskListsReadLikeTheirUtf8) {
  // As Notepad saves "Unicode" and "Unicode big endian": every line as in
  // UTF-8, however the pieces fall.
  const std::string text =
      "# Name | SrcDir | DestDir | Text | Opacity\r\n"
      "\xE5\x90\x88\xE5\x90\x8C | C:\\\xE6\x89\xAB\xE6\x8F\x8F | out | \xF0\x9F\x98\x80 "
      "secret | 0.5\r\nb|c|d|e|1";
  const std::vector<Task> want = parseTasksText(text);
  ASSERT_EQ(want.size(), 2u);
  for (bool le : {true, false}) {
    SCOPED_TRACE(le ? "LE" : "BE");
    const std::string bytes = utf16(text, le);
    // The cut falls at every byte, so also inside the mark, between the two bytes of a unit and
    // between the two units of the emoji.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
      TaskReader reader;
      feedTasks(reader, std::string_view(bytes).substr(0, cut));
      feedTasks(reader, std::string_view(bytes).substr(cut));
      const std::vector<Task> got = finishTasks(reader);
      ASSERT_EQ(got.size(), want.size()) << cut;
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].srcDir, want[i].srcDir) << cut;
        EXPECT_EQ(got[i].text, want[i].text) << cut;
        EXPECT_EQ(got[i].opacity, want[i].opacity) << cut;
      }
      EXPECT_TRUE(reader.notes.empty());
    }
  }
  // Unpaired surrogates and a half unit at the end: those lines go, each with
  // a note, and no task ever holds a NUL.
  auto le = [](std::u16string_view units) {
    // Writes the units low byte first, to match the FF FE at the start of the text below.
    std::string out;
    for (char16_t u : units) out += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    return out;
  };
  const std::u16string high(1, u'\xD800'), low(1, u'\xDC00');
  const std::string bad = "\xFF\xFE" + le(u"a|b|c|d|1\nx") + le(high) + le(u"|b|c|d|1\ne|f|g|h|2\n") +
                          le(low) + le(u"\nz") + "A";
  TaskReader reader;
  feedTasks(reader, bad);
  expectTasks(finishTasks(reader), {{"a", "b", "c", "d", 1}, {"e", "f", "g", "h", 2}});
  const std::string note = "ignored: not valid UTF-16; save tasks.txt as UTF-8 (or UTF-16)";
  EXPECT_EQ(reader.notes, (std::vector<TaskNote>{{2, note}, {4, note}, {5, note}}));
}

TEST(ParseTasksText, NotesAndTasksAreBounded) {
  // A huge list of short lines keeps a hundred notes and counts the rest;
  // tasks past the ten-thousandth are ignored with a note each.
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "a | b\n";
  TaskReader reader;
  feedTasks(reader, text);
  (void)finishTasks(reader);
  // The extra note is the one that counts the rest: 1000 bad lines less the 100 noted leaves 900.
  ASSERT_EQ(reader.notes.size(), kMaxTaskNotes + 1);
  EXPECT_EQ(reader.notes.back(), (TaskNote{1000, "900 more lines ignored or read with a default"}));

  text.clear();
  // Two tasks too many, so that the notes show each one ignored under its own line number.
  for (size_t i = 0; i < kMaxTasks + 2; ++i) text += "a|b|c|d|1\n";
  TaskReader many;
  feedTasks(many, text);
  EXPECT_EQ(finishTasks(many).size(), kMaxTasks);
  EXPECT_EQ(many.notes, (std::vector<TaskNote>{{kMaxTasks + 1, "ignored: more than 10000 tasks"},
                                               {kMaxTasks + 2, "ignored: more than 10000 tasks"}}));
}

TEST(ParseTasksText, AReaderFedAHugeStreamHoldsBoundedState) {
  // 16 MiB of lines that are no tasks, in pieces as a file is read, then one
  // task: the reader holds at most one unfinished line and a hundred notes
  // at every step, and counts the rest.
  constexpr std::string_view kLine = "a | b\n";
  // 256 pieces of 64 KiB make the 16 MiB.
  constexpr size_t kPiece = 1 << 16, kPieces = 256;
  // One line longer than a piece, so a full piece can be cut from any offset within a line.
  std::string cycle;
  while (cycle.size() < kPiece + kLine.size()) cycle += kLine;
  TaskReader reader;
  for (size_t k = 0; k < kPieces; ++k) {
    // Each piece starts where the last one stopped. 65536 leaves 4 when divided by the 6 bytes of
    // a line, so the second piece starts at offset 4, with the b.
    ASSERT_TRUE(feedTasks(reader, std::string_view(cycle).substr(k * kPiece % kLine.size(), kPiece)));
    ASSERT_LT(reader.pending.size(), kLine.size());
    // The counting note is not there yet; it appears once finishTasks has run, which is why one
    // more is expected at the end.
    ASSERT_LE(reader.notes.size(), kMaxTaskNotes);
    ASSERT_TRUE(reader.tasks.empty());
  }
  // Rounded up, to count the line that the last piece leaves unfinished: 16777216 / 6 gives
  // 2796203.
  const size_t lines = (kPiece * kPieces + kLine.size() - 1) / kLine.size();
  // 4 bytes of that line have been fed, so this adds "b\n". Without it the task below would be
  // joined to the unfinished line.
  feedTasks(reader, kLine.substr(kPiece * kPieces % kLine.size()));  // the last line's end
  feedTasks(reader, "T | in | out | CONFIDENTIAL | 0.3\n");
  expectTasks(finishTasks(reader), {{"T", "in", "out", "CONFIDENTIAL", 0.3}});
  ASSERT_EQ(reader.notes.size(), kMaxTaskNotes + 1);
  // The number is that of the last line read, here the good task, and not of the last one ignored.
  EXPECT_EQ(reader.notes.back(),
            (TaskNote{lines + 1, std::to_string(lines - kMaxTaskNotes) +
                                     " more lines ignored or read with a default"}));
}

// ---- the file ----

class TasksFile : public ::testing::Test {
 protected:
  // Must stay before path, which is built from it: members are initialised in the order of their
  // declaration.
  test::TempFolder dir;
  const std::string path = dir / "tasks.txt";
};

using test::fsPath;
using test::readWhole;
using test::writeFile;

TEST_F(TasksFile, ExampleWrittenInTheLanguageWhenMissing) {
  // A returned Error tests as true when something went wrong, so false means success here.
  ASSERT_FALSE(ensureConfig("en", path));
  EXPECT_TRUE(fs::is_directory(fsPath(dir / "input")));  // somewhere to drop the first files
  EXPECT_EQ(readWhole(path), std::string("# Name | SrcDir | DestDir | Text | Opacity\n"
                                         "Copyright | ./input | ./output | ") +
                                 SEALWICK_PUBLISHER_ADDRESS + " | 0.3\n");
#ifndef _WIN32
  // The mask can be read only by setting a new one, so it is put back at once.
  const mode_t mask = umask(022);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mode follows the user's mask: 0644 under 022, but 0600 under 077.
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
#endif
  expectTasks(parseTasks(path),
              {{"Copyright", "./input", "./output", SEALWICK_PUBLISHER_ADDRESS, 0.3}});

  // A list that exists is left as it is, so the English one has to go before the Chinese one can
  // be written.
  fs::remove(fsPath(path));
  ASSERT_FALSE(ensureConfig("zh", path));
  EXPECT_EQ(readWhole(path),
            std::string("# 任务名 | 监控目录 | 目标目录 | 水印文字 | 不透明度(0-1)\n"
                        "版权保护 | ./input | ./output | ") +
                SEALWICK_PUBLISHER_ADDRESS + " | 0.3\n");
}

TEST_F(TasksFile, AnythingPresentIsLeftAlone) {
  // An empty file counts as present: it gives no tasks, but it is not replaced by the example.
  writeFile(path, "");
  EXPECT_FALSE(ensureConfig("en", path));
  EXPECT_EQ(readWhole(path), "");
  EXPECT_TRUE(parseTasks(path).empty());

  fs::remove(fsPath(path));
  fs::create_directory(fsPath(path));
  EXPECT_FALSE(ensureConfig("en", path));
  EXPECT_TRUE(fs::is_directory(fsPath(path)));
  EXPECT_TRUE(parseTasks(path).empty());

#ifndef _WIN32
  // A dangling link is not followed into a new file.
  fs::remove(path);
  // The target does not exist, so a check that follows the link would take the list for missing
  // and create a file elsewhere.
  fs::create_symlink(dir / "elsewhere.txt", path);
  EXPECT_TRUE(ensureConfig("en", path));  // said, as a folder it cannot write
  EXPECT_FALSE(fs::exists(dir / "elsewhere.txt"));
#endif
}

TEST_F(TasksFile, AWorkingFolderThatCannotBeWrittenIsSaid) {
  // The folder is missing as well, and ensureConfig does not create it but returns the failed open
  // with its path.
  const std::string inside = sw::platform::joinPath(dir / "missing", "tasks.txt");
  EXPECT_EQ(ensureConfig("en", inside).text(), "open " + inside + ": " + test::notFoundText(true));
}

TEST_F(TasksFile, UnreadableSourcesGiveNoTasksAndNeverBlock) {
  EXPECT_TRUE(parseTasks(path).empty());     // missing
#ifndef _WIN32
  // A plain open for reading would wait here until some writer came, and the program would hang
  // with it.
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);  // a pipe without a writer
  EXPECT_TRUE(parseTasks(path).empty());
  fs::remove(path);
  // These bytes never end and hold no line feed, so reading until either turns up would not
  // finish.
  fs::create_symlink("/dev/zero", path);  // endless bytes
  EXPECT_TRUE(parseTasks(path).empty());
#endif
}

TEST_F(TasksFile, AListStillBeingSavedIsNotRead) {
  // An editor half-way through "... | 0." must not make every stamp
  // invisible: while the file is open for writing, the list is not read.
  writeFile(path, "Normal | in | out | CONFIDENTIAL | 0.");
  {
    // The hold lasts until the end of the block; the second read must come after it, when the file
    // is closed again.
    test::FileHold editor(path, test::FileHold::Kind::writing);
    ASSERT_TRUE(editor.held());
    // Read now, the opacity "0." would be taken as a valid 0, so no note would warn of it. Busy
    // tells the caller that this is not an empty list.
    EXPECT_TRUE(readTaskList(path).busy);
    editor.append("5\n");
  }
  const TaskList list = readTaskList(path);
  EXPECT_FALSE(list.busy);
  expectTasks(list.tasks, {{"Normal", "in", "out", "CONFIDENTIAL", 0.5}});
}

TEST_F(TasksFile, FileReadInPiecesMatchesTheText) {
  // Lines cross the 64 KiB read size; a BOM and CRLF line ends.
  std::string text = "\xEF\xBB\xBF# c\r\n";
  // About 110,000 bytes in all, so at least one read ends within the list. The digit after the
  // point follows the line number, so n3999 must have 0.9.
  for (int i = 0; i < 4000; ++i) {
    text.append("n").append(std::to_string(i)).append(" | in | out | t | 0.");
    text.append(std::to_string(i % 10)).append("\r\n");
  }
  // The long line ends the reading, so the late task is not counted and 4000 remain.
  text += std::string(kMaxTaskLine + 1, 'x') + "\nlate|b|c|d|1\n";
  writeFile(path, text);
  std::vector<Task> tasks = parseTasks(path);
  ASSERT_EQ(tasks.size(), 4000u);
  EXPECT_EQ(tasks.back().name, "n3999");
  EXPECT_EQ(tasks.back().opacity, 0.9);
}

}  // namespace
}  // namespace sw
