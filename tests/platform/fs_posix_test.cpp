/*
 * Exercises the file operations on a real temporary folder, comparing both their results and the
 * exact error texts. An Error converts to true when it holds a failure, so EXPECT_FALSE around a
 * call means that it succeeded. Links, a fifo and a sparse file are set up to show which names
 * count as taken and which files are refused before their content is read.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

namespace sw::platform {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so each one starts with its own folder.
class Fs : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return (dir / name).string(); }
  test::TempFolder tmp;
  // Initialised from tmp, so it must stay declared after it: members are initialised in the order
  // of declaration.
  const fs::path dir = tmp.path;
};

TEST_F(Fs, ListDirReportsKindsWithoutFollowingLinks) {
  std::ofstream(dir / "file") << "x";
  fs::create_directory(dir / "folder");
  fs::create_directory_symlink(dir / "folder", dir / "link");
  std::vector<DirEntry> entries = listDir(dir.string());
  // Directory order is unspecified, so the entries are sorted before they are checked by index.
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "file");
  EXPECT_FALSE(entries[0].isDir);
  EXPECT_EQ(entries[1].name, "folder");
  EXPECT_TRUE(entries[1].isDir);
  EXPECT_EQ(entries[2].name, "link");
  // The link points to a folder but is reported as itself, so a caller that descends into isDir
  // entries does not leave the tree or run in circles through links.
  EXPECT_FALSE(entries[2].isDir);
  EXPECT_TRUE(listDir(at("missing")).empty());
  Error failure;
  // The list is empty for a failure as well as for an empty folder; only the optional Error tells
  // them apart.
  EXPECT_TRUE(listDir(at("missing"), &failure).empty());
  EXPECT_EQ(failure.text(), "open " + at("missing") + ": No such file or directory");
  EXPECT_TRUE(listDir(at("file")).empty());
  EXPECT_TRUE(listDir("").empty());
}

TEST_F(Fs, ReadChunksOnlyFromRegularFiles) {
  const std::string big(200000, 'z');
  std::ofstream(dir / "file", std::ios::binary) << big;
  std::string got;
  size_t pieces = 0;
  EXPECT_FALSE(readChunks(at("file"), [&](std::string_view piece) {
    got += piece;
    // Asks for more until the 100th piece, so the 200000 bytes arrive whole only if the pieces
    // average at least 2000 bytes.
    return ++pieces < 100;
  }));
  EXPECT_EQ(got, big);
  // The sink can stop the reading.
  pieces = 0;
  // Stopping early is not an error. The sink returns true for piece 1 and false for piece 2, and a
  // third must not come.
  EXPECT_FALSE(readChunks(at("file"), [&](std::string_view) { return ++pieces < 2; }));
  EXPECT_EQ(pieces, 2u);

  auto noPieces = [](std::string_view) -> bool {
    ADD_FAILURE();
    return false;
  };
  fs::create_directory(dir / "folder");
  // A plain blocking open of a fifo for reading waits for a writer. There is none here, so
  // readChunks must refuse it without waiting.
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
  EXPECT_EQ(readChunks(at("folder"), noPieces).text(),
            "read " + at("folder") + ": not a regular file");
  EXPECT_TRUE(readChunks(at("fifo"), noPieces));
  EXPECT_EQ(readChunks(at("missing"), noPieces).text(),
            "open " + at("missing") + ": No such file or directory");
}

TEST_F(Fs, ReadFileWithinItsBound) {
  const std::string big(3 << 20, 'z');
  std::ofstream(dir / "file", std::ios::binary) << big;
  EXPECT_EQ(*readFile(at("file")), big);
  // The bound is inclusive: a file of exactly 3 MiB passes a bound of 3 MiB.
  EXPECT_EQ(*readFile(at("file"), big.size()), big);
  EXPECT_EQ(readFile(at("file"), 2 << 20).error().text(),
            "read " + at("file") + ": larger than the 2 MiB allowed");
  fs::create_directory(dir / "folder");
  EXPECT_EQ(readFile(at("folder")).error().text(), "read " + at("folder") + ": not a regular file");
}

TEST_F(Fs, CreateNewFileNeverReplaces) {
  EXPECT_FALSE(createNewFile(at("new"), "abc"));
  std::ifstream in(dir / "new");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
  EXPECT_TRUE(createNewFile(at("new"), "other"));
  fs::create_symlink(dir / "target", dir / "dangling");
  // The dangling link counts as an existing name. Following it would create "target", which the
  // next line rules out.
  EXPECT_TRUE(createNewFile(at("dangling"), "x"));
  EXPECT_FALSE(fs::exists(dir / "target"));
}

TEST_F(Fs, RenameNoReplaceNeverReplaces) {
  std::ofstream(dir / "a") << "a";
  std::ofstream(dir / "b") << "b";
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // One name held by a file and one by a dangling link: both are taken, and "a" must survive both
  // attempts for the rename to "c" below.
  for (const char* taken : {"b", "dangling"}) {
    EXPECT_EQ(renameNoReplace(at("a"), at(taken)).text(),
              "rename " + at("a") + " " + at(taken) + ": File exists");
  }
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_FALSE(renameNoReplace(at("a"), at("c")));
  EXPECT_FALSE(fs::exists(dir / "a"));
  std::ifstream c(dir / "c");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(c), {}), "a");
}

TEST_F(Fs, NamesLongerThanTheFolderAllowsAreNamed) {
  EXPECT_FALSE(checkNameFits(at(std::string(255, 'x'))));
  EXPECT_FALSE(checkNameFits(at("missing/" + std::string(300, 'x'))));  // cannot ask
  EXPECT_EQ(checkNameFits(at(std::string(256, 'x'))).text(),
            at(std::string(256, 'x')) + ": name of 256 bytes, longer than the 255 its folder allows");
}

TEST_F(Fs, ReadFileRefusesAnOversizedFileUnread) {
  // Sparse, so nothing real is allocated; reading it would take minutes.
  std::ofstream(dir / "huge");
  // The off_t makes the shift 64 bits wide; 64 << 30 would overflow an int.
  ASSERT_EQ(truncate(at("huge").c_str(), off_t{64} << 30), 0);
  EXPECT_EQ(readFile(at("huge"), uint64_t{16} << 30).error().text(),
            "read " + at("huge") + ": larger than the 16384 MiB allowed");
  EXPECT_EQ(*fileSize(at("huge")), uint64_t{64} << 30);
}

TEST_F(Fs, PathStateAndMakeDirs) {
  ASSERT_FALSE(makeDirs(at("a/b/c")));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  // The real cause, naming the folder that could not be made.
  std::ofstream(dir / "file") << "x";
  // "file" is not a folder, so nothing can be made beneath it.
  EXPECT_EQ(makeDirs(at("file/sub")).text(), "mkdir " + at("file/sub") + ": Not a directory");
  // An existing path counts as success only if it is a folder.
  EXPECT_EQ(makeDirs(at("file")).text(), "mkdir " + at("file") + ": File exists");
  EXPECT_EQ(pathState(at("a/b")), PathState::exists);
  EXPECT_EQ(pathState(at("nothing")), PathState::missing);
  fs::create_symlink(dir / "loop", dir / "loop");
  // A link to itself cannot be resolved, which proves neither that the path exists nor that it is
  // missing.
  EXPECT_EQ(pathState(at("loop")), PathState::unknown);
}

}  // namespace
}  // namespace sw::platform
