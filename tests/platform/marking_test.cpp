/*
 * Drives markThrough with writers that put known text into a staged file, then checks which names
 * and contents remain. With another destination, the output lands there and the source is renamed
 * to a done name ending in ".marked". In place, which means an empty destination or the source
 * itself, the output takes the done name and the source disappears. The tests also cover failures
 * before, during and after the writer's call.
 */
#include "platform/marking.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/path.h"
#include "support/files.h"
#include "support/temp_folder.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace sw::platform {
namespace {

namespace fs = std::filesystem;
using test::fsPath;

class Marking : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(fsPath(dir / "in"));
    fs::create_directory(fsPath(dir / "out"));
  }

  std::string in(const std::string& name) const { return joinPath(dir / "in", name); }
  std::string out(const std::string& name) const { return joinPath(dir / "out", name); }
  static void put(const std::string& path, const std::string& bytes) { test::writeFile(path, bytes); }
  static std::string get(const std::string& path) { return test::readWhole(path); }
  std::vector<std::string> names(const char* folder) const { return test::namesIn(dir / folder); }

  // Marks `src` into `dest` by writing "stamped " and the source's content;
  // counts the calls of the writer.
  Error mark(const std::string& src, const std::string& dest) {
    // The writer reads `src` while it runs, which works because the source keeps its own name
    // until the output has been written.
    return markThrough(src, dest, [&](StagedFile& file) {
      ++writes;
      return file.write("stamped " + get(src));
    });
  }

  test::TempFolder dir;
  // Starts at 0 for each test, as each gets a new fixture; still 0 after a call of mark means that
  // the writer was never reached.
  int writes = 0;
};

TEST_F(Marking, ADroppedAgainNameKeepsEveryEarlierOriginal) {
  // To another folder the sources are kept under numbered done names and
  // the newest output replaces the older; in place the outputs are kept.
  for (const char* content : {"first", "second", "third"}) {
    // Puts the name back each round, since the round before moved it away. In round two
    // "a.png.marked" is taken, so the source becomes "a.png.2.marked".
    put(in("a.png"), content);
    ASSERT_FALSE(mark(in("a.png"), out("a.png")));
    put(in("b.pdf"), content);
    ASSERT_FALSE(mark(in("b.pdf"), in("b.pdf")));
  }
  EXPECT_EQ(get(in("a.png.marked")), "first");
  EXPECT_EQ(get(in("a.png.2.marked")), "second");
  EXPECT_EQ(get(in("a.png.3.marked")), "third");
  EXPECT_EQ(get(out("a.png")), "stamped third");
  EXPECT_EQ(get(in("b.pdf.marked")), "stamped first");
  EXPECT_EQ(get(in("b.pdf.2.marked")), "stamped second");
  EXPECT_EQ(get(in("b.pdf.3.marked")), "stamped third");
  // The complete listing also shows that no ".tmp" file is left. The numbered names come first
  // because '2' sorts before 'm'.
  EXPECT_EQ(names("in"), (std::vector<std::string>{"a.png.2.marked", "a.png.3.marked",
                                                   "a.png.marked", "b.pdf.2.marked",
                                                   "b.pdf.3.marked", "b.pdf.marked"}));
}

TEST_F(Marking, InPlaceTheSourceStaysWholeUntilTheOutputHasTheDoneName) {
  put(in("a.pdf"), "original");
  // The empty destination asks for marking in place. The checks inside the writer see the moment
  // when the source and the temporary file exist side by side.
  Error e = markThrough(in("a.pdf"), "", [&](StagedFile& file) {
    EXPECT_EQ(get(in("a.pdf")), "original");
    EXPECT_TRUE(fs::exists(fsPath(in("a.pdf.tmp"))));
    return file.write("stamped");
  });
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(names("in"), std::vector<std::string>{"a.pdf.marked"});
  EXPECT_EQ(get(in("a.pdf.marked")), "stamped");
  // A failing writer changes nothing.
  put(in("b.pdf"), "original");
  // The writer's error comes back with its text unchanged. Afterwards "b.pdf" is still there, with
  // neither a temporary file nor a done name beside it.
  EXPECT_EQ(markThrough(in("b.pdf"), in("b.pdf"),
                        [](StagedFile&) { return Error::fail("pdf: broken"); })
                .text(),
            "pdf: broken");
  EXPECT_EQ(names("in"), (std::vector<std::string>{"a.pdf.marked", "b.pdf"}));
}

#ifndef _WIN32
// The temporary name is the output's name plus ".tmp", so something may already hold it. Writing
// through such a link would overwrite the victim, and renaming the link would leave a link as the
// output; the checks below exclude both.
TEST_F(Marking, PlantedTemporaryLinksAreRemovedNotFollowed) {
  const std::string victim = dir / "victim";
  put(victim, "precious");
  put(in("a.pdf"), "one");
  put(in("b.pdf"), "two");
  fs::create_symlink(victim, out("a.pdf.tmp"));  // in the destination folder
  fs::create_symlink(victim, in("b.pdf.tmp"));   // in the source folder, for an in-place task
  ASSERT_FALSE(mark(in("a.pdf"), out("a.pdf")));
  ASSERT_FALSE(mark(in("b.pdf"), in("b.pdf")));
  EXPECT_EQ(get(victim), "precious");
  EXPECT_EQ(get(out("a.pdf")), "stamped one");
  EXPECT_EQ(get(in("b.pdf.marked")), "stamped two");
  EXPECT_FALSE(fs::is_symlink(out("a.pdf")));
  EXPECT_FALSE(fs::is_symlink(in("b.pdf.marked")));
  EXPECT_EQ(names("in"), (std::vector<std::string>{"a.pdf.marked", "b.pdf.marked"}));
  EXPECT_EQ(names("out"), std::vector<std::string>{"a.pdf"});
}
#endif

TEST_F(Marking, ADoneNameThatCannotExistFailsBeforeAnythingIsWritten) {
  const std::string name = std::string(246, 'n') + ".pdf";  // 250 bytes, 257 with ".marked"
#ifdef _WIN32
  const std::string unit = "characters";  // UTF-16 units
#else
  const std::string unit = "bytes";
  const long max = pathconf(dir.path.c_str(), _PC_NAME_MAX);
  // The expected message names 255 as the limit, so the test holds only on a file system with that
  // limit.
  ASSERT_EQ(max, 255) << "the file system of /tmp allows other lengths";
#endif
  put(in(name), "original");
  // Both kinds of task need the done name, in place for the output and otherwise for the source,
  // so both must fail alike.
  for (const std::string& dest : {in(name), out(name)}) {
    EXPECT_EQ(mark(in(name), dest).text(), "cannot mark done: " + in(name) + ".marked: name of 257 " +
                                               unit + ", longer than the 255 its folder allows");
  }
  // The name is checked before the writer is called, so no work is spent on a file that could not
  // be marked done.
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(names("in"), std::vector<std::string>{name});
  EXPECT_EQ(get(in(name)), "original");
  EXPECT_TRUE(names("out").empty());
}

TEST_F(Marking, ADoneRenameThatFailsIsTheFilesFailure) {
  put(in("a.png"), "original");
  Error e = markThrough(in("a.png"), out("a.png"), [&](StagedFile& file) {
    // Removed only once the writer runs, so the failure comes from the final rename of the source
    // and not from an earlier look at it.
    fs::remove(fsPath(in("a.png")));  // gone while being marked
    return file.write("stamped");
  });
  EXPECT_EQ(e.text(), "rename " + in("a.png") + " " + in("a.png.marked") + ": " +
                          test::notFoundText());
#ifndef _WIN32
  // A dangling link counts as a taken done name.
  put(in("b.png"), "original");
  fs::create_symlink(dir / "nowhere", in("b.png.marked"));
  // A check that follows links, as fs::exists does, would report "b.png.marked" as free.
  EXPECT_EQ(*doneName(in("b.png")), in("b.png.2.marked"));
#endif
}

}  // namespace
}  // namespace sw::platform
