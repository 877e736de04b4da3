#include "marking/done_step.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/path.h"
#include "support/files.h"
#include "support/holds.h"
#include "support/temp_folder.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace sw::marking {
namespace {

namespace fs = std::filesystem;
using platform::joinPath;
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
    return markThrough(src, dest, kAny, [&](std::string bytes, StagedFile& file) {
      ++writes;
      return file.write("stamped " + bytes);
    });
  }
  static constexpr uint64_t kAny = UINT64_MAX;

  test::TempFolder dir;
  int writes = 0;
};

TEST_F(Marking, ADroppedAgainNameKeepsEveryEarlierOriginal) {
  // To another folder the sources are kept under numbered done names and
  // the newest output replaces the older; in place the outputs are kept.
  for (const char* content : {"first", "second", "third"}) {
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
  EXPECT_EQ(names("in"), (std::vector<std::string>{"a.png.2.marked", "a.png.3.marked",
                                                   "a.png.marked", "b.pdf.2.marked",
                                                   "b.pdf.3.marked", "b.pdf.marked"}));
}

TEST_F(Marking, InPlaceTheSourceStaysWholeUntilTheOutputHasTheDoneName) {
  put(in("a.pdf"), "original");
  Error e = markThrough(in("a.pdf"), "", kAny, [&](std::string bytes, StagedFile& file) {
    EXPECT_EQ(bytes, "original");
    Error written = file.write("stamped");
    EXPECT_EQ(get(in("a.pdf")), "original");
    // The output's own name: the source's, a random part, ".tmp".
    EXPECT_TRUE(isStagedTempName(fs::path(fsPath(file.tempPath())).filename().string()));
    EXPECT_TRUE(file.tempPath().starts_with(in("a.pdf.sealwick-")));
    return written;
  });
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(names("in"), std::vector<std::string>{"a.pdf.marked"});
  EXPECT_EQ(get(in("a.pdf.marked")), "stamped");
  // A failing writer changes nothing.
  put(in("b.pdf"), "original");
  EXPECT_EQ(markThrough(in("b.pdf"), in("b.pdf"), kAny,
                        [](std::string, StagedFile& file) {
                          (void)file.write("half");
                          return Error::damaged("pdf: broken");
                        })
                .text(),
            "pdf: broken");
  EXPECT_EQ(names("in"), (std::vector<std::string>{"a.pdf.marked", "b.pdf"}));
}

TEST_F(Marking, AUsersOwnTemporaryNamesAndPlantedLinksAreNeverTouched) {
  put(in("a.pdf"), "one");
  put(in("b.pdf"), "two");
  put(out("a.pdf.tmp"), "keep out");  // a user's files of the old temporary names
  put(in("b.pdf.tmp"), "keep in");
#ifndef _WIN32
  const std::string victim = dir / "victim";
  put(victim, "precious");
  fs::create_symlink(victim, out("c.pdf.tmp"));
  fs::create_symlink(victim, in("c.pdf.tmp"));
  put(in("c.pdf"), "three");
  ASSERT_FALSE(mark(in("c.pdf"), out("c.pdf")));
  EXPECT_EQ(get(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(fsPath(out("c.pdf.tmp"))));
  EXPECT_FALSE(fs::is_symlink(fsPath(out("c.pdf"))));
  fs::remove(fsPath(out("c.pdf.tmp")));
  fs::remove(fsPath(in("c.pdf.tmp")));
  fs::remove(fsPath(in("c.pdf.marked")));
  fs::remove(fsPath(out("c.pdf")));
#endif
  ASSERT_FALSE(mark(in("a.pdf"), out("a.pdf")));
  ASSERT_FALSE(mark(in("b.pdf"), in("b.pdf")));
  EXPECT_EQ(get(out("a.pdf.tmp")), "keep out");
  EXPECT_EQ(get(in("b.pdf.tmp")), "keep in");
  EXPECT_EQ(get(out("a.pdf")), "stamped one");
  EXPECT_EQ(get(in("b.pdf.marked")), "stamped two");
  EXPECT_EQ(names("in"), (std::vector<std::string>{"a.pdf.marked", "b.pdf.marked", "b.pdf.tmp"}));
  EXPECT_EQ(names("out"), (std::vector<std::string>{"a.pdf", "a.pdf.tmp"}));
}

TEST_F(Marking, AFileNotReadyIsBusyAndUntouched) {
  // Another bot's lock, a copy still being written, and a file written to
  // while it is read: each waits for a later pass, leaving no trace.
  struct Case {
    const char* what;
    test::FileHold::Kind hold;
    bool appendWhileRead;
  };
  std::vector<Case> cases = {{"locked by another bot", test::FileHold::Kind::locked, false},
                             {"still being written", test::FileHold::Kind::writing, false}};
#ifndef _WIN32
  // Windows lets no writer in while the file is held.
  cases.push_back({"written to while read", test::FileHold::Kind::writing, true});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& dest : {out("a.png"), in("a.png")}) {
      put(in("a.png"), "original");
      std::optional<test::FileHold> hold;
      if (!c.appendWhileRead) {
        hold.emplace(in("a.png"), c.hold);
        ASSERT_TRUE(hold->held());
      }
      Error e = markThrough(in("a.png"), dest, kAny, [&](std::string bytes, StagedFile& file) {
        if (c.appendWhileRead) test::FileHold(in("a.png"), c.hold).append(" more");
        return file.write(bytes);
      });
      EXPECT_TRUE(e.isBusy()) << e.text();
      EXPECT_EQ(writes, 0);
      EXPECT_EQ(names("in"), std::vector<std::string>{"a.png"});
      EXPECT_TRUE(names("out").empty());
      hold.reset();
      // Once the hold is gone, the next pass marks it.
      ASSERT_FALSE(mark(in("a.png"), dest));
      for (const auto& folder : {"in", "out"}) {
        for (const std::string& name : names(folder)) fs::remove(fsPath(joinPath(dir / folder, name)));
      }
      writes = 0;
    }
  }
}

TEST_F(Marking, AClaimLeftByACrashIsFinished) {
  // In place the original waits under its claim name while its output goes
  // to the done name. A crash between the steps leaves the claim: beside its
  // done file it is removed, without one the original gets its name back.
  put(in("a.pdf.sealwick-claim"), "original a");
  put(in("a.pdf.marked"), "stamped a");
  EXPECT_EQ(finishClaim(in("a.pdf.sealwick-claim")), "");
  put(in("b.pdf.2.sealwick-claim"), "original b");
  put(in("b.pdf.marked"), "an earlier b");
  EXPECT_EQ(finishClaim(in("b.pdf.2.sealwick-claim")), in("b.pdf"));
  // A claim that a live bot holds is its own.
  put(in("c.pdf.sealwick-claim"), "original c");
  {
    test::FileHold live(in("c.pdf.sealwick-claim"), test::FileHold::Kind::locked);
    EXPECT_EQ(finishClaim(in("c.pdf.sealwick-claim")), "");
  }
  EXPECT_EQ(names("in"), (std::vector<std::string>{"a.pdf.marked", "b.pdf", "b.pdf.marked",
                                                   "c.pdf.sealwick-claim"}));
  EXPECT_EQ(get(in("b.pdf")), "original b");
  // While a claim stands, its done name is not given to another file.
  put(in("d.pdf"), "new d");
  put(in("d.pdf.sealwick-claim"), "old d");
  EXPECT_EQ(*doneName(in("d.pdf")), in("d.pdf.2.marked"));
}

TEST_F(Marking, OnlyTemporaryFilesNoProcessHoldsAreSwept) {
  EXPECT_TRUE(isStagedTempName("a.pdf.sealwick-0123abcd.tmp"));
  for (const char* name : {"a.pdf.tmp", "a.pdf.sealwick-0123ABCD.tmp", "a.pdf.sealwick-0123abc.tmp",
                           ".sealwick-0123abcd.tmp", "a.pdf.sealwick-0123abcd.tmp.x"}) {
    EXPECT_FALSE(isStagedTempName(name)) << name;
  }
  put(out("a.pdf.sealwick-0123abcd.tmp"), "left by a crash");
  StagedFile live(out("b.pdf"), out("b.pdf"));
  ASSERT_FALSE(live.write("being written"));
  const std::string livePath = live.tempPath();
  removeStaleTemp(out("a.pdf.sealwick-0123abcd.tmp"));
  removeStaleTemp(livePath);
  EXPECT_FALSE(fs::exists(fsPath(out("a.pdf.sealwick-0123abcd.tmp"))));
  EXPECT_TRUE(fs::exists(fsPath(livePath)));
  ASSERT_FALSE(live.commit());
  EXPECT_EQ(names("out"), std::vector<std::string>{"b.pdf"});
}

TEST_F(Marking, ADoneNameThatCannotExistFailsBeforeAnythingIsWritten) {
  const std::string name = std::string(246, 'n') + ".pdf";  // 250 bytes, 257 with ".marked"
#ifdef _WIN32
  const std::string unit = "characters";  // UTF-16 units
#else
  const std::string unit = "bytes";
  const long max = pathconf(dir.path.c_str(), _PC_NAME_MAX);
  ASSERT_EQ(max, 255) << "the file system of /tmp allows other lengths";
#endif
  put(in(name), "original");
  for (const std::string& dest : {in(name), out(name)}) {
    EXPECT_EQ(mark(in(name), dest).text(), "cannot mark done: " + in(name) + ".marked: name of 257 " +
                                               unit + ", longer than the 255 its folder allows");
  }
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(names("in"), std::vector<std::string>{name});
  EXPECT_EQ(get(in(name)), "original");
  EXPECT_TRUE(names("out").empty());
}

TEST_F(Marking, ADoneRenameThatFailsIsTheFilesFailure) {
#ifndef _WIN32
  // Windows defers the removal of a file that is held open until it is
  // closed, so there the rename still finds it.
  put(in("a.png"), "original");
  Error e = markThrough(in("a.png"), out("a.png"), kAny, [&](std::string, StagedFile& file) {
    fs::remove(fsPath(in("a.png")));  // gone while being marked
    return file.write("stamped");
  });
  EXPECT_EQ(e.text(), "rename " + in("a.png") + " " + in("a.png.marked") + ": " +
                          test::notFoundText());
  // A dangling link counts as a taken done name.
  put(in("b.png"), "original");
  fs::create_symlink(dir / "nowhere", in("b.png.marked"));
  EXPECT_EQ(*doneName(in("b.png")), in("b.png.2.marked"));
#endif
}

}  // namespace
}  // namespace sw::marking
