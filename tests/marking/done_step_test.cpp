#include "marking/done_step.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/fs.h"
#include "platform/path.h"
#include "support/files.h"
#include "support/holds.h"
#include "support/temp_folder.h"

#ifndef _WIN32
#include <unistd.h>

#include "support/read_only_posix.h"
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
    // Read as the program reads, sharing deletion: on Windows the held
    // source admits no other reader.
    EXPECT_EQ(*platform::readFile(in("a.pdf")), "original");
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

TEST_F(Marking, AClaimLeftByACrashIsFinishedAndALookAlikeIsLeftAlone) {
  // A source waits under its claim while its output is put in place. A
  // crash between the steps leaves the claim: in place, beside its done file
  // it is removed; otherwise the original gets its name back.
  put(in("a.pdf.sealwick-claim"), "original a");
  if (!test::leaveMarked(in("a.pdf.sealwick-claim"), test::claimMark(true, "a.pdf", "a.pdf.marked"))) {
    GTEST_SKIP() << "this file system keeps no marks";
  }
  put(in("a.pdf.marked"), "stamped a");
  EXPECT_TRUE(finishClaim(in("a.pdf.sealwick-claim")).original.empty());
  put(in("b.pdf.2.sealwick-claim"), "original b");
  test::leaveMarked(in("b.pdf.2.sealwick-claim"), test::claimMark(true, "b.pdf", "b.pdf.2.marked"));
  put(in("b.pdf.marked"), "an earlier b");
  EXPECT_EQ(finishClaim(in("b.pdf.2.sealwick-claim")).original, in("b.pdf"));
  // To another folder the output may be in place already: the original is
  // given back all the same and marked again into the same output.
  put(in("c.pdf.sealwick-claim"), "original c");
  test::leaveMarked(in("c.pdf.sealwick-claim"), test::claimMark(false, "c.pdf", "c.pdf.marked"));
  put(in("c.pdf.marked"), "a user's file named like a done one");
  EXPECT_EQ(finishClaim(in("c.pdf.sealwick-claim")).original, in("c.pdf"));
  // A long name's claim is cut; its mark names the original.
  const std::string longName = std::string(240, 'l') + ".pdf";
  put(in("l.sealwick-claim"), "original l");
  test::leaveMarked(in("l.sealwick-claim"), test::claimMark(true, longName, longName + ".marked"));
  EXPECT_EQ(finishClaim(in("l.sealwick-claim")).original, in(longName));
  // A claim that a live bot holds is its own.
  put(in("d.pdf.sealwick-claim"), "original d");
  test::leaveMarked(in("d.pdf.sealwick-claim"), test::claimMark(true, "d.pdf", "d.pdf.marked"));
  {
    test::FileHold live(in("d.pdf.sealwick-claim"), test::FileHold::Kind::locked);
    EXPECT_TRUE(finishClaim(in("d.pdf.sealwick-claim")).original.empty());
  }
  // Users' files named like claims, and a mark that would lead out of the
  // folder, are not ours.
  put(in("r.pdf.sealwick-claim"), "a user's r");
  put(in("r.pdf.marked"), "a user's done r");
  put(in("notes.sealwick-claim"), "a user's notes");
  put(in("x.pdf.sealwick-claim"), "planted");
  test::leaveMarked(in("x.pdf.sealwick-claim"), test::claimMark(false, "..", "x.pdf.marked"));
  for (const char* name : {"r.pdf.sealwick-claim", "notes.sealwick-claim", "x.pdf.sealwick-claim"}) {
    const ClaimFinish finished = finishClaim(in(name));
    EXPECT_TRUE(finished.foreign && finished.original.empty()) << name;
  }
  EXPECT_EQ(names("in"),
            (std::vector<std::string>{"a.pdf.marked", "b.pdf", "b.pdf.marked", "c.pdf", "c.pdf.marked",
                                      "d.pdf.sealwick-claim", longName, "notes.sealwick-claim",
                                      "r.pdf.marked", "r.pdf.sealwick-claim", "x.pdf.sealwick-claim"}));
  EXPECT_EQ(get(in("b.pdf")), "original b");
  EXPECT_EQ(get(in("r.pdf.sealwick-claim")), "a user's r");
  // While a claim stands, its done name is not given to another file.
  put(in("e.pdf"), "new e");
  put(in("e.pdf.sealwick-claim"), "old e");
  EXPECT_EQ(*doneName(in("e.pdf")), in("e.pdf.2.marked"));
}

#ifndef _WIN32
TEST_F(Marking, WhatAFailureLeavesBehindIsNamed) {
  // The destination refuses the output's rename and the temporary's removal.
  put(in("a.png"), "a");
  std::optional<test::ReadOnlyFolder> readOnly;
  const Error e = markThrough(in("a.png"), out("a.png"), kAny, [&](std::string, StagedFile& file) {
    const Error written = file.write("stamped");
    readOnly.emplace(dir / "out");
    return written;
  });
  if (!readOnly->made()) GTEST_SKIP() << "no read-only folder can be made here";
  ASSERT_EQ(names("out").size(), 1u);
  const std::string temp = out(names("out")[0]);
  EXPECT_TRUE(isStagedTempName(names("out")[0])) << temp;
  EXPECT_EQ(e.kind(), ErrorKind::io);
  EXPECT_TRUE(e.text().ends_with(" (left behind: " + temp + ")")) << e.text();
  EXPECT_EQ(names("in"), std::vector<std::string>{"a.png"});
  readOnly.reset();

  // A claim beside its done file that cannot be removed says why it stays.
  put(in("b.pdf.sealwick-claim"), "original b");
  if (!test::leaveMarked(in("b.pdf.sealwick-claim"), test::claimMark(true, "b.pdf", "b.pdf.marked"))) {
    GTEST_SKIP() << "this file system keeps no marks";
  }
  put(in("b.pdf.marked"), "stamped b");
  {
    test::ReadOnlyFolder source(dir / "in");
    const ClaimFinish finished = finishClaim(in("b.pdf.sealwick-claim"));
    EXPECT_TRUE(finished.left.starts_with("remove " + in("b.pdf.sealwick-claim") + ": "))
        << finished.left;
    EXPECT_TRUE(finished.original.empty() && !finished.foreign);
  }
  EXPECT_TRUE(finishClaim(in("b.pdf.sealwick-claim")).left.empty());
  EXPECT_FALSE(fs::exists(fsPath(in("b.pdf.sealwick-claim"))));
}
#endif

TEST_F(Marking, OnlyOurTemporaryFilesThatNoProcessHoldsAreSwept) {
  EXPECT_TRUE(isStagedTempName("a.pdf.sealwick-0123abcd.tmp"));
  for (const char* name : {"a.pdf.tmp", "a.pdf.sealwick-0123ABCD.tmp", "a.pdf.sealwick-0123abc.tmp",
                           ".sealwick-0123abcd.tmp", "a.pdf.sealwick-0123abcd.tmp.x"}) {
    EXPECT_FALSE(isStagedTempName(name)) << name;
  }
  put(out("a.pdf.sealwick-0123abcd.tmp"), "left by a crash");
  if (!test::leaveMarked(out("a.pdf.sealwick-0123abcd.tmp"), test::kTempMark)) {
    GTEST_SKIP() << "this file system keeps no marks";
  }
  put(out("u.pdf.sealwick-0badf00d.tmp"), "a user's");
  StagedFile live(out("b.pdf"), out("b.pdf"));
  ASSERT_FALSE(live.write("being written"));
  const std::string livePath = live.tempPath();
  EXPECT_TRUE(removeStaleTemp(out("a.pdf.sealwick-0123abcd.tmp")));
  EXPECT_TRUE(removeStaleTemp(livePath));
  {
    // A user's program writing a file of such a name.
    test::FileHold writing(out("u.pdf.sealwick-0badf00d.tmp"), test::FileHold::Kind::writing);
    EXPECT_FALSE(removeStaleTemp(out("u.pdf.sealwick-0badf00d.tmp")));
  }
  EXPECT_FALSE(removeStaleTemp(out("u.pdf.sealwick-0badf00d.tmp")));
  EXPECT_FALSE(fs::exists(fsPath(out("a.pdf.sealwick-0123abcd.tmp"))));
  EXPECT_TRUE(fs::exists(fsPath(livePath)));
  ASSERT_FALSE(live.commit());
  EXPECT_EQ(names("out"), (std::vector<std::string>{"b.pdf", "u.pdf.sealwick-0badf00d.tmp"}));
}

TEST_F(Marking, ASourceReplacedOrChangedWhileMarkedIsKeptForALaterPass) {
  // A save renames a new version over the name while the old one is being
  // stamped: the new version keeps its name and nothing is committed; the
  // next pass marks it. Windows lets no one rename, remove or write a file
  // while it is held, so there the old version is marked whole.
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> act;  // true when it took effect
  };
  const Case cases[] = {
      {"renamed over",
       [&](const std::string& src) {
         put(in("new"), "new version");
         std::error_code ec;
         fs::rename(fsPath(in("new")), fsPath(src), ec);
         if (ec) fs::remove(fsPath(in("new")));
         return !ec;
       }},
      {"removed",
       [](const std::string& src) {
         std::error_code ec;
         return fs::remove(fsPath(src), ec);
       }},
#ifndef _WIN32
      // Only the change time tells: same size, modification time put back.
      {"rewritten in place",
       [](const std::string& src) {
         const auto modified = fs::last_write_time(fsPath(src));
         std::fstream(fsPath(src), std::ios::in | std::ios::out | std::ios::binary) << "new version";
         fs::last_write_time(fsPath(src), modified);
         return true;
       }},
#endif
  };
  for (const Case& c : cases) {
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (inPlace ? ", in place" : ", to another folder"));
      put(in("a.pdf"), "old version");
      const std::string dest = inPlace ? in("a.pdf") : out("a.pdf");
      bool tookEffect = false;
      Error e = markThrough(in("a.pdf"), dest, kAny, [&](std::string bytes, StagedFile& file) {
        tookEffect = c.act(in("a.pdf"));
        return file.write("stamped " + bytes);
      });
      if (!tookEffect) {
        EXPECT_FALSE(e) << e.text();
        EXPECT_EQ(get(inPlace ? in("a.pdf.marked") : out("a.pdf")), "stamped old version");
      } else {
        EXPECT_TRUE(e.isBusy()) << e.text();
        EXPECT_EQ(names("out"), std::vector<std::string>{});
        if (fs::exists(fsPath(in("a.pdf")))) {
          EXPECT_EQ(names("in"), std::vector<std::string>{"a.pdf"});
          EXPECT_EQ(get(in("a.pdf")), "new version");
          ASSERT_FALSE(mark(in("a.pdf"), dest));
          EXPECT_EQ(get(inPlace ? in("a.pdf.marked") : out("a.pdf")), "stamped new version");
        } else {
          EXPECT_EQ(names("in"), std::vector<std::string>{});
        }
      }
      for (const char* folder : {"in", "out"}) {
        for (const std::string& name : names(folder)) fs::remove(fsPath(joinPath(dir / folder, name)));
      }
    }
  }
}

TEST_F(Marking, EveryNameWhoseDoneNameFitsIsMarked) {
  // Our temporary and claim names are longer than the done name; where they
  // would not fit they are cut, so every name whose done name fits is
  // marked. A done name that cannot exist fails before anything is written.
#ifdef _WIN32
  const std::string unit = "characters";  // UTF-16 units
#else
  const std::string unit = "bytes";
  const long max = pathconf(dir.path.c_str(), _PC_NAME_MAX);
  ASSERT_EQ(max, 255) << "the file system of /tmp allows other lengths";
#endif
  for (const size_t length : {233, 234, 241, 248, 249, 250, 251}) {
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (inPlace ? " in place" : " to another folder"));
      const std::string name = std::string(length - 4, 'n') + ".pdf";
      put(in(name), "original");
      writes = 0;
      const Error e = mark(in(name), inPlace ? in(name) : out(name));
      if (length + kDoneSuffix.size() <= 255) {
        ASSERT_FALSE(e) << e.text();
        EXPECT_EQ(names("in"), std::vector<std::string>{name + ".marked"});
        EXPECT_EQ(get(in(name + ".marked")), inPlace ? "stamped original" : "original");
      } else {
        EXPECT_EQ(e.text(), "cannot mark done: " + in(name) + ".marked: name of " +
                                std::to_string(length + 7) + " " + unit +
                                ", longer than the 255 its folder allows");
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(names("in"), std::vector<std::string>{name});
        EXPECT_TRUE(names("out").empty());
      }
      for (const char* folder : {"in", "out"}) {
        for (const std::string& n : names(folder)) fs::remove(fsPath(joinPath(dir / folder, n)));
      }
    }
  }
}

TEST_F(Marking, ADanglingLinkTakesADoneName) {
#ifdef _WIN32
  GTEST_SKIP() << "links need rights that tests do not have on Windows";
#else
  put(in("b.png"), "original");
  fs::create_symlink(dir / "nowhere", in("b.png.marked"));
  EXPECT_EQ(*doneName(in("b.png")), in("b.png.2.marked"));
#endif
}

}  // namespace
}  // namespace sw::marking
