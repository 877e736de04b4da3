/*
 * Runs passes over a temporary folder and checks what they leave behind: the marking calls, the
 * last status, the file names and, in some tests, the event log. The fake marking operations
 * neither write nor rename, so a source stays in place and is offered again by the next pass; the
 * last test uses the real ones. Where a repeated message must stay unsaid, one CycleMemory is
 * handed from pass to pass, as it carries what was said before.
 */
#include "cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include "messages.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace sw {
namespace {

namespace fs = std::filesystem;
using test::fsPath;
using test::native;
using test::namesIn;
using test::readWhole;
using test::writeFile;

// A name that is not UTF-8 where the file system allows it; on Windows,
// where names are UTF-16, one that is not ASCII.
#ifdef _WIN32
const std::string kOddName = "\xE6\xB0\xB4.jpeg";
#else
// The byte 0xFF never occurs in UTF-8. It also sorts after every ASCII character, so this file
// comes last in byte order and sets the final status of a pass.
const std::string kOddName = "\xFF.jpeg";
#endif

// Both slashes end a folder name on every system, so a dot in "dir.d\file" does not count. A
// leading dot does: "in/.hidden" gives ".hidden", where std::filesystem would give no extension.
TEST(LowerExtension, FromTheLastDotOfTheLastElement) {
  const std::pair<const char*, const char*> cases[] = {
      {"in/a.PDF", ".pdf"},
      {"in/b.JpEg", ".jpeg"},
      {"a.tar.GZ", ".gz"},
      {"dir.d/file", ""},
      {"dir.d\\file", ""},
      {"noext", ""},
      {"in/.hidden", ".hidden"},
      {"a.", "."},
      {"C:\\x.y\\b.Png", ".png"},
      {"a.pdf.MARKED", ".marked"},
      {"", ""},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(lowerExtension(path), extension) << path;
}

// Gives each test its own temporary folder with a source folder `in`, a new RunContext and an
// empty list of recorded calls.
class Pass : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works on paths built
    // from an empty folder name.
    ASSERT_FALSE(dir.path.empty());
    in = dir / "in";
    fs::create_directory(fsPath(in));
    home = fs::current_path();
  }
  // The current directory belongs to the whole process, so a test that changes it would affect the
  // next one. TearDown runs before the members are destroyed, so the process has left the
  // temporary folder by the time `dir` goes.
  void TearDown() override { fs::current_path(home); }

  void touch(const std::string& name, const std::string& bytes = "data") {
    writeFile(in + native("/") + name, bytes);
  }

  // Fake marking operations that record each call with the status shown
  // while it runs, and fail when told to.
  Markers recording(Error imageResult = {}, Error pdfResult = {}) {
    // The results are captured by value because the parameters are gone when a pass calls these
    // functions. Recording the status inside the call shows that it was set before the marking
    // began, not after.
    return {
        [this, imageResult](const std::string& src, const std::string& dest) {
          calls.push_back("image " + src + " -> " + dest + " | " + run.status.lastStatus());
          return imageResult;
        },
        [this, pdfResult](const std::string& src, const std::string& dest, const std::string& text,
                          double opacity, std::vector<std::string>*) {
          // std::to_string prints six decimals, so an opacity of 0.5 is recorded as 0.500000.
          calls.push_back("pdf " + src + " -> " + dest + " " + text + " " +
                          std::to_string(opacity) + " | " + run.status.lastStatus());
          return pdfResult;
        },
    };
  }

  test::TempFolder dir;
  RunContext run;
  std::string in;
  fs::path home;
  std::vector<std::string> calls;
};

TEST_F(Pass, DispatchesByLowerCasedExtensionInByteOrder) {
  // The capital B puts "B.pdf" before "a.PDF" in byte order. Names already marked, other
  // extensions and names without one must not lead to a call.
  for (const char* name : {"B.pdf", "a.PDF", "b.JpEg", "c.png", "d.jpg", "e.pdf.MARKED",
                                  "f.png.marked", "notes.txt", "noext", kOddName.c_str()}) {
    touch(name);
  }
  // A folder with a matching extension must not be marked, whereas the link to it below is passed
  // on as an image by its own name.
  fs::create_directory(fsPath(in + native("/sub.pdf")));
#ifndef _WIN32
  fs::create_directory_symlink(in + "/sub.pdf", in + "/link.png");
#endif
  // Neither "out" nor "deep" exists yet, so the pass has to create both levels.
  const std::string out = dir.path + "/out/deep";

  runPass(run, {{"t", dir.path + "/./in/", out, "Stamp", 0.5}}, recording());

  // The task names its source as "/./in/", but the calls are expected to carry the tidied "/in/"
  // with native separators.
  const std::string src = native(dir.path + "/in/"), dest = native(out + "/");
  auto image = [&](const std::string& name) {
    return "image " + src + name + " -> " + dest + name + " | Injecting watermark into [" + name +
           "]...";
  };
  auto pdf = [&](const std::string& name) {
    return "pdf " + src + name + " -> " + dest + name +
           " Stamp 0.500000 | Injecting watermark into [" + name + "]...";
  };
  std::vector<std::string> want = {pdf("B.pdf"), pdf("a.PDF"), image("b.JpEg"), image("c.png"),
                                   image("d.jpg")};
#ifndef _WIN32
  want.push_back(image("link.png"));
#endif
  want.push_back(image(kOddName));
  EXPECT_EQ(calls, want);
  EXPECT_EQ(run.status.lastStatus(), "Success [" + kOddName + "]: Saved to " + kOddName);
  EXPECT_TRUE(fs::is_directory(fsPath(out)));
  // Each marking renames its own source (these fakes do not); the pass
  // itself renames nothing.
  std::vector<std::string> kept = {"B.pdf",     "a.PDF", "b.JpEg",    "c.png",   "d.jpg",
                                   "e.pdf.MARKED", "f.png.marked", "noext", "notes.txt", "sub.pdf",
                                   kOddName};
#ifndef _WIN32
  kept.push_back("link.png");
#endif
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(namesIn(in), kept);
}

// The error text holds "%s" and a bare "%" to show that it reaches the status unchanged and is not
// read as a format.
TEST_F(Pass, AFailureShowsItsTextAndLeavesTheSource) {
  touch("a.png");
  touch("b.pdf");
  const Task task{"t", in, dir / "out", "x", 0.3};
  runPass(run, {task}, recording(Error::damaged("decode a%s.png: 100%"), {}));
  EXPECT_EQ(run.status.lastStatus(), "Success [b.pdf]: Saved to b.pdf");
  // With b.pdf in place its success comes after the failure of a.png and replaces it on the
  // status; once it is removed, the failure is the last word.
  fs::remove(fsPath(in + native("/b.pdf")));
  runPass(run, {task}, recording(Error::damaged("decode a%s.png: 100%"), {}));
  EXPECT_EQ(run.status.lastStatus(), "Failed [a.png]: decode a%s.png: 100%");
  touch("c.pdf");
  // An error without text is still a failure. The image marking succeeds this time, so c.pdf,
  // which comes later, decides the status.
  runPass(run, {task}, recording({}, Error::damaged("")));
  EXPECT_EQ(run.status.lastStatus(), "Failed [c.pdf]: ");
  EXPECT_EQ(namesIn(in), (std::vector<std::string>{"a.png", "c.pdf"}));
}

TEST_F(Pass, FolderEdgeCases) {
  touch("x.png");
  fs::create_directory(fsPath(dir / "same"));
  writeFile(dir / native("same/y.png"), "y");
  writeFile(dir / "blocker", "a file where a folder should be");
  // The relative folders "same" and "blocker/sub" are looked up from here, and an empty
  // destination means this folder.
  fs::current_path(fsPath(dir.path));
  runPass(run, {{"missing source", dir / "nowhere", dir / "made", "", 0.3},
           {"empty source", "", dir / "made2", "", 0.3},
           {"empty destination", in, "", "", 0.3},
           {"same folder", "same", "./same/", "", 0.3},
           {"destination blocked", in, "blocker/sub", "", 0.3}},
          recording(Error::damaged("no")));
  // Five tasks give three calls: the missing and the empty source have no files to offer. An empty
  // destination yields the bare name "x.png", "same" and "./same/" come out as one folder, and a
  // destination that cannot be created still lets the marking run and report its own error.
  EXPECT_EQ(calls,
            (std::vector<std::string>{
                "image " + native(in + "/x.png") + " -> x.png | Injecting watermark into [x.png]...",
                "image " + native("same/y.png") + " -> " + native("same/y.png") +
                    " | Injecting watermark into [y.png]...",
                "image " + native(in + "/x.png") + " -> " + native("blocker/sub/x.png") +
                    " | Injecting watermark into [x.png]...",
            }));
  EXPECT_TRUE(fs::is_directory(fsPath(dir / "made")));
  EXPECT_EQ(run.status.lastStatus(), "Failed [x.png]: no");
}

TEST_F(Pass, ATaskThatCannotRunSaysWhyOnce) {
  writeFile(dir / "blocker", "a file where a folder should be");
  const std::string ops = dir / "ops";
  fs::create_directory(fsPath(ops));
  // This file gives the opacity tasks something they could mark. The check after the loop then
  // shows that no recorded call names this folder.
  writeFile(ops + native("/a.pdf"), "data");
  struct Case {
    Task task;
    // Only the beginning is compared, because the system's own error text follows the path and
    // differs between systems.
    std::string status;  // how the status begins
  };
  const Case cases[] = {
      {{"m", dir / "nowhere", dir / "made", "", 0.3},
       "Task [m] cannot run: open " + (dir / "nowhere") + ": "},
      {{"e", "", dir / "made2", "", 0.3}, "Task [e] cannot run: no source folder given"},
      {{"d", in, dir / native("blocker/sub"), "", 0.3},
       "Task [d] cannot run: mkdir " + (dir / native("blocker/sub")) + ": "},
      // No stamp can have such an opacity: no file of the task is touched.
      {{"o", ops, dir / "o", "", 1.5, 7}, "Task [o] cannot run: opacity 1.5 is outside 0 to 1 (tasks.txt line 7)"},
      {{"n", ops, dir / "n", "", -0.25}, "Task [n] cannot run: opacity -0.25 is outside 0 to 1"},
      {{"q", ops, dir / "q", "", std::nan("")}, "Task [q] cannot run: opacity nan is outside 0 to 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task.name);
    CycleMemory memory;
    runPass(run, {c.task}, memory, recording());
    EXPECT_TRUE(run.status.lastStatus().starts_with(c.status)) << run.status.lastStatus();
    // Serves as a sentinel: if the second pass reported the problem again, this text would be
    // replaced.
    run.status.setLastStatus("later news");
    runPass(run, {c.task}, memory, recording());
    EXPECT_EQ(run.status.lastStatus(), "later news");  // said once, not every pass
  }
  for (const std::string& call : calls) EXPECT_EQ(call.find(ops), std::string::npos) << call;
  // Once it runs, a new problem is said again.
  CycleMemory memory;
  // The same memory sees the task fail, run once the folder exists, and fail again after it is
  // removed. The pass in between has to clear the remembered problem, or the last one would stay
  // silent. The status is emptied first so that the text found can only come from that last pass.
  runPass(run, {cases[0].task}, memory, recording());
  fs::create_directory(fsPath(dir / "nowhere"));
  runPass(run, {cases[0].task}, memory, recording());
  fs::remove(fsPath(dir / "nowhere"));
  run.status.setLastStatus("");
  runPass(run, {cases[0].task}, memory, recording());
  EXPECT_TRUE(run.status.lastStatus().starts_with(cases[0].status)) << run.status.lastStatus();
}

TEST_F(Pass, WhatACrashLeftIsCleanedUpAndNothingElse) {
  // Temporary files of ours that no process holds go, in both folders; a
  // claim beside its done file goes; a claim without one is marked under its
  // own name. Users' files named like ours are left alone, pass after pass,
  // and said once.
  const std::string out = dir / "out";
  fs::create_directory(fsPath(out));
  const std::pair<std::string, std::string> ours[] = {
      {in + native("/a.png.sealwick-0123abcd.tmp"), std::string(test::kTempMark)},
      {out + native("/b.png.sealwick-89abcdef.tmp"), std::string(test::kTempMark)},
      {in + native("/c.png.sealwick-claim"), test::claimMark(false, "c.png", "c.png.marked")},
      {in + native("/d.png.sealwick-claim"), test::claimMark(true, "d.png", "d.png.marked")}};
  for (const auto& [path, mark] : ours) {
    writeFile(path, "left by a crash");
    // Without a mark these files look just like a user's own and would rightly be left alone, so
    // the test means nothing on such a file system.
    if (!test::leaveMarked(path, mark)) GTEST_SKIP() << "this file system keeps no marks";
  }
  touch("d.png.marked", "stamped d");
  // These names resemble ours but the files bear no mark. "r.pdf.sealwick-claim" even has its done
  // file beside it, which is not enough to let it be removed.
  const std::vector<std::string> usersIn = {"draft.pdf.sealwick-0badf00d.tmp", "e.png.tmp",
                                            "notes.sealwick-claim", "r.pdf.marked",
                                            "r.pdf.sealwick-claim"};
  for (const std::string& name : usersIn) touch(name, "a user's own");
  writeFile(out + native("/u.png.sealwick-0badf00d.tmp"), "a user's own");
  // A claim in the destination folder stays too, but without a message: the count of four below
  // does not include it.
  writeFile(out + native("/v.pdf.sealwick-claim"), "a user's own");
  const std::string log = dir / "events.log";
  run.log.open(log);
  CycleMemory memory;
  // Ten passes show that the users' files survive repeated clean-up and that each message is not
  // repeated. The fake marking leaves c.png in place, so it is called again every time and only
  // the first call is compared.
  for (int pass = 0; pass < 10; ++pass) runPass(run, {{"t", in, out, "", 0.3}}, memory, recording());
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], "image " + native(in + "/c.png") + " -> " + native(out + "/c.png") +
                          " | Injecting watermark into [c.png]...");
  std::vector<std::string> expectIn = usersIn;
  // Both names sort before the users' files, as the dot in "d.png.marked" comes before the "r" of
  // "draft", so inserting at the front keeps the list in order.
  expectIn.insert(expectIn.begin(), {"c.png", "d.png.marked"});
  EXPECT_EQ(namesIn(in), expectIn);
  EXPECT_EQ(namesIn(out), (std::vector<std::string>{"u.png.sealwick-0badf00d.tmp", "v.pdf.sealwick-claim"}));
  for (const std::string& name : usersIn) EXPECT_EQ(readWhole(in + native("/") + name), "a user's own");
  const std::string events = readWhole(log);
  size_t said = 0;
  for (size_t at = events.find("left alone: "); at != std::string::npos;
       at = events.find("left alone: ", at + 1)) {
    ++said;
  }
  EXPECT_EQ(said, 4u) << events;  // the three in the source folder and the temporary in out
}

// The lines of `log` that say how files went and sum up passes, without
// their times and durations.
std::vector<std::string> markAndPassLines(const std::string& log) {
  std::vector<std::string> lines;
  const std::string events = readWhole(log);
  for (size_t start = 0; start < events.size();) {
    const size_t end = events.find('\n', start);
    std::string line = events.substr(start, end - start);
    start = end + 1;
    // Drops the time, which is everything up to the first tab. A line without a tab stays whole,
    // since npos + 1 wraps to 0.
    line.erase(0, line.find('\t') + 1);
    // Only pass lines end in a duration; the last field of a mark line is the error text or the
    // destination and has to stay.
    if (line.starts_with("pass\t")) line.erase(line.rfind('\t'));
    if (line.starts_with("mark\t") || line.starts_with("pass\t")) lines.push_back(line);
  }
  return lines;
}

TEST_F(Pass, AFailureIsSaidOnceWhileTheFileStaysTheSame) {
  touch("a.png");
  touch("b.pdf");
  touch("c.png");
  const std::string out = dir / "out";
  const std::string log = dir / "events.log";
  run.log.open(log);
  Error imageError = Error::damaged("png: broken");
  Error pdfError = Error::limit("pdf: too many pages");
  size_t tries = 0;
  // The operations hold `imageError` and `pdfError` by reference, so assigning to them between
  // passes changes how later marking goes. c.png fails the same way throughout and serves as the
  // unchanged case.
  const Markers markers{
      [&](const std::string& src, const std::string&) {
        ++tries;
        return src.ends_with("c.png") ? Error::unsupported("png: 16-bit") : imageError;
      },
      [&](const std::string&, const std::string&, const std::string&, double,
          std::vector<std::string>*) {
        ++tries;
        return pdfError;
      }};
  const Task task{"t", in, out, "x", 0.3};
  CycleMemory memory;
  const auto pass = [&] { runPass(run, {task}, memory, markers); };
  const auto failed = [&](const std::string& name, const Error& e) {
    return "mark\tt\t" + native(in + "/" + name) + "\tfailed\t" + std::string(kindName(e.kind())) +
           "\t" + e.text();
  };

  for (int i = 0; i < 4; ++i) pass();
  // Four passes over three files make 12 tries: a known failure silences the message but does not
  // skip the file. The log therefore holds three failures and one summary.
  EXPECT_EQ(tries, 12u);  // tried every pass
  std::vector<std::string> want = {failed("a.png", imageError), failed("b.pdf", pdfError),
                                   failed("c.png", Error::unsupported("png: 16-bit")),
                                   "pass\tmarked 0\tfailed 3\tskipped 0\twaiting 3"};
  EXPECT_EQ(markAndPassLines(log), want);
  run.status.setLastStatus("later news");
  pass();
  EXPECT_EQ(run.status.lastStatus(), "later news");  // quiet on the status line too

  // Said again once it changes, or fails otherwise; gone once marked or removed.
  touch("a.png", "other bytes");
  // a.png now has other bytes but the same error, while b.pdf is the same file with another error.
  // Either change is enough for a new message, and the second pass adds nothing.
  pdfError = Error::damaged("pdf: no trailer");
  pass();
  pass();
  // "failed" counts the two failures just reported, while "waiting" still includes c.png, which
  // failed again without a word.
  want.insert(want.end(), {failed("a.png", imageError), failed("b.pdf", pdfError),
                           "pass\tmarked 0\tfailed 2\tskipped 0\twaiting 3"});
  EXPECT_EQ(markAndPassLines(log), want);

  // An empty Error is success, so a.png is marked now. c.png keeps its own error and is the one
  // file still waiting.
  imageError = {};
  fs::remove(fsPath(in + native("/b.pdf")));
  pass();
  want.insert(want.end(), {"mark\tt\t" + native(in + "/a.png") + "\tok\t" + native(out + "/a.png"),
                           "pass\tmarked 1\tfailed 0\tskipped 0\twaiting 1"});
  EXPECT_EQ(markAndPassLines(log), want);
  // Entries for files that were marked or removed have to go, or the memory would grow with every
  // file that ever failed. The key starts with the source path and a tab.
  ASSERT_EQ(memory.failures.size(), 1u);  // c.png
  EXPECT_TRUE(memory.failures.begin()->first.starts_with(native(in + "/c.png\t")));
}

TEST_F(Pass, AFileNotReadyIsLeftWithoutAWord) {
  touch("a.png");
  run.status.setLastStatus("before");
  // Busy means not yet rather than failed. The status shown during the marking must give way to
  // the earlier text again, and the source stays for a later pass.
  runPass(run, {{"t", in, dir / "out", "", 0.3}}, recording(Error::busy("open a.png: still being written")));
  EXPECT_EQ(run.status.lastStatus(), "before");
  EXPECT_EQ(namesIn(in), std::vector<std::string>{"a.png"});
}

TEST_F(Pass, RealMarkingOfBrokenFilesFailsAndKeepsThem) {
  touch("bad.png", "\x89PNG not really");
  touch("bad.pdf", "%PDF-1.7 not really");
  touch("bad.jpg", "");
  // Without a Markers argument the pass uses the real marking. In byte order bad.png comes after
  // bad.jpg and bad.pdf, so its failure is the one left on the status.
  runPass(run, {{"t", in, dir / "out", "Stamp", 0.3}});
  EXPECT_TRUE(run.status.lastStatus().starts_with("Failed [bad.png]: ")) << run.status.lastStatus();
  EXPECT_EQ(namesIn(in), (std::vector<std::string>{"bad.jpg", "bad.pdf", "bad.png"}));
  EXPECT_EQ(readWhole(in + native("/bad.png")), "\x89PNG not really");
  // A failed marking must leave neither a partial output nor a temporary file in the destination.
  EXPECT_TRUE(namesIn(dir / "out").empty());
}

}  // namespace
}  // namespace sw
