#include "tasks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "messages.h"
#include "support/files.h"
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
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(*got, *c.value);
    }
  }
  for (const char* field : {"nan", "NaN", "nAn"}) {
    std::optional<double> got = scanOpacity(field);
    ASSERT_TRUE(got) << field;
    EXPECT_TRUE(std::isnan(*got)) << field;
  }
}

// ---- line rules ----

struct Expected {
  std::string Name, SrcDir, DestDir, Text;
  double Opacity;
};

void expectTasks(const std::vector<Task>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].Name, want[i].Name);
    EXPECT_EQ(got[i].SrcDir, want[i].SrcDir);
    EXPECT_EQ(got[i].DestDir, want[i].DestDir);
    EXPECT_EQ(got[i].Text, want[i].Text);
    EXPECT_EQ(got[i].Opacity, want[i].Opacity);
  }
}

TEST(ParseTasksText, LineRules) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Expected> tasks;
  };
  const Case cases[] = {
      {"example task list",
       "# Name | SrcDir | DestDir | Text | Opacity\nCopyright | ./input | ./output | ad | 0.3\n",
       {{"Copyright", "./input", "./output", "ad", 0.3}}},
      {"four fields skipped, six fields keep five",
       "a|b|c|d\na|b|c|d|0.5|f\n",
       {{"a", "b", "c", "d", 0.5}}},
      {"empty fields count", "||||", {{"", "", "", "", 0.3}}},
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
      {"overlong space is no space",
       "\xC0\xA0"
       "a|b|c|d|1",
       {{"\xC0\xA0"
         "a",
         "b", "c", "d", 1}}},
      {"invalid UTF-8 kept as it is",
       "\xFF\xFE|b\x80|c|d|1\xC2",
       {{"\xFF\xFE", "b\x80", "c", "d", 1}}},
      {"leading byte-order mark skipped",
       "\xEF\xBB\xBF# Name | SrcDir | DestDir | Text | Opacity\n",
       {}},
      {"binary garbage",
       std::string("\0\x01|\x02|\x03|\x04|\x05\n\xFF|||", 15),
       {{std::string("\0\x01", 2), "\x02", "\x03", "\x04", 0.3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectTasks(parseTasksText(c.text), c.tasks);
  }
}

TEST(ParseTasksText, ALineOverTheLimitStopsTheReading) {
  const std::string task = "a|b|c|d|1\n";
  const std::string fits(kMaxTaskLine, 'x');
  // A line of exactly the limit is read; it has no fields, so adds nothing.
  expectTasks(parseTasksText(task + fits + "\n" + task),
              {{"a", "b", "c", "d", 1}, {"a", "b", "c", "d", 1}});
  expectTasks(parseTasksText(task + fits), {{"a", "b", "c", "d", 1}});
  // One byte more, or a dropped carriage return, and nothing after it counts.
  for (const std::string& third : {fits + "x\n", fits + "\r\n", fits + "x"}) {
    expectTasks(parseTasksText(task + task + third + task),
                {{"a", "b", "c", "d", 1}, {"a", "b", "c", "d", 1}});
  }
  // A task line over the limit is dropped as well.
  expectTasks(parseTasksText("a|b|c|" + std::string(kMaxTaskLine, 'd') + "|1\n" + task), {});
}

TEST(ParseTasksText, PiecesGiveTheSameTasksAsTheWhole) {
  const std::string text =
      "\xEF\xBB\xBF"
      "a|b|c|d|1\r\n# c\n\xE3\x80\x80"
      "e|f|g|h|2\r\n" +
      std::string(300, 'z') + "\ni|j|k|l|3";
  const std::vector<Task> whole = parseTasksText(text);
  ASSERT_EQ(whole.size(), 3u);
  for (size_t cut1 = 0; cut1 <= text.size(); ++cut1) {
    for (size_t cut2 : {cut1, cut1 + 1, cut1 + 2, text.size()}) {
      if (cut2 > text.size()) continue;
      TaskReader reader;
      feedTasks(reader, std::string_view(text).substr(0, cut1));
      feedTasks(reader, std::string_view(text).substr(cut1, cut2 - cut1));
      feedTasks(reader, std::string_view(text).substr(cut2));
      std::vector<Task> pieces = finishTasks(reader);
      ASSERT_EQ(pieces.size(), whole.size()) << cut1 << " " << cut2;
      for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(pieces[i].Name, whole[i].Name) << cut1 << " " << cut2;
        EXPECT_EQ(pieces[i].Opacity, whole[i].Opacity);
      }
    }
  }
  // A partial mark alone is ordinary text.
  expectTasks(parseTasksText("\xEF\xBB"), {});
  TaskReader reader;
  feedTasks(reader, "\xEF\xBB");
  feedTasks(reader, "|b|c|d|1");
  expectTasks(finishTasks(reader), {{"\xEF\xBB", "b", "c", "d", 1}});
}

// ---- the file ----

class TasksFile : public ::testing::Test {
 protected:
  void SetUp() override { lang = "en"; }
  void TearDown() override { lang = "en"; }
  test::TempFolder dir;
  const std::string path = dir / "tasks.txt";
};

using test::fsPath;
using test::readWhole;
using test::writeFile;

TEST_F(TasksFile, ExampleWrittenInTheLanguageWhenMissing) {
  ensureConfig(path);
  EXPECT_EQ(readWhole(path), std::string("# Name | SrcDir | DestDir | Text | Opacity\n"
                                         "Copyright | ./input | ./output | ") +
                                 SEALWICK_PUBLISHER_ADDRESS + " | 0.3\n");
#ifndef _WIN32
  const mode_t mask = umask(022);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
#endif
  expectTasks(parseTasks(path),
              {{"Copyright", "./input", "./output", SEALWICK_PUBLISHER_ADDRESS, 0.3}});

  fs::remove(fsPath(path));
  lang = "zh";
  ensureConfig(path);
  EXPECT_EQ(readWhole(path),
            std::string("# 任务名 | 监控目录 | 目标目录 | 水印文字 | 不透明度(0.1-1.0)\n"
                        "版权保护 | ./input | ./output | ") +
                SEALWICK_PUBLISHER_ADDRESS + " | 0.3\n");
}

TEST_F(TasksFile, AnythingPresentIsLeftAlone) {
  writeFile(path, "");
  ensureConfig(path);
  EXPECT_EQ(readWhole(path), "");
  EXPECT_TRUE(parseTasks(path).empty());

  fs::remove(fsPath(path));
  fs::create_directory(fsPath(path));
  ensureConfig(path);
  EXPECT_TRUE(fs::is_directory(fsPath(path)));
  EXPECT_TRUE(parseTasks(path).empty());

#ifndef _WIN32
  // A dangling link is not followed into a new file.
  fs::remove(path);
  fs::create_symlink(dir / "elsewhere.txt", path);
  ensureConfig(path);
  EXPECT_FALSE(fs::exists(dir / "elsewhere.txt"));
#endif
}

TEST_F(TasksFile, UnreadableSourcesGiveNoTasksAndNeverBlock) {
  EXPECT_TRUE(parseTasks(path).empty());     // missing
#ifndef _WIN32
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);  // a pipe without a writer
  EXPECT_TRUE(parseTasks(path).empty());
  fs::remove(path);
  fs::create_symlink("/dev/zero", path);  // endless bytes
  EXPECT_TRUE(parseTasks(path).empty());
#endif
}

TEST_F(TasksFile, FileReadInPiecesMatchesTheText) {
  // Lines cross the 64 KiB read size; a BOM and CRLF line ends.
  std::string text = "\xEF\xBB\xBF# c\r\n";
  for (int i = 0; i < 4000; ++i)
    text += "n" + std::to_string(i) + " | in | out | t | 0." + std::to_string(i % 10) + "\r\n";
  text += std::string(kMaxTaskLine + 1, 'x') + "\nlate|b|c|d|1\n";
  writeFile(path, text);
  std::vector<Task> tasks = parseTasks(path);
  ASSERT_EQ(tasks.size(), 4000u);
  EXPECT_EQ(tasks.back().Name, "n3999");
  EXPECT_EQ(tasks.back().Opacity, 0.9);
}

}  // namespace
}  // namespace sw
