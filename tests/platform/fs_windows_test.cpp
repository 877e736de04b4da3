// The Windows side of the file operations: wide names, long paths, one file
// under several spellings, files held open by another program.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/fs.h"
#include "platform/staged_file_os.h"
#include "platform/wide_windows.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace sw::platform {
namespace {

using test::TempFolder;

bool listed(const std::string& dir, const std::string& name) {
  const std::vector<DirEntry> entries = listDir(dir);
  return std::any_of(entries.begin(), entries.end(), [&](const DirEntry& e) { return e.name == name; });
}

TEST(FsWindows, WideNamesRoundTrip) {
  TempFolder dir;
  const std::string name = "报告 \xF0\x9F\x93\x84.pdf";  // CJK and a character outside the BMP
  ASSERT_FALSE(createNewFile(dir / name, "x"));
  EXPECT_TRUE(listed(dir.path, name));
  EXPECT_EQ(*readFile(dir / name), "x");
  EXPECT_FALSE(renameReplace(dir / name, dir / (name + ".marked")));
  EXPECT_TRUE(listed(dir.path, name + ".marked"));
}

TEST(FsWindows, NameThatIsNotUtf16IsListedWithReplacementCharacter) {
  TempFolder dir;
  const std::wstring lone = widen(dir.path) + L"\\a\xD800.pdf";
  HANDLE h = CreateFileW(lone.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) GTEST_SKIP() << "the file system refuses unpaired surrogates";
  CloseHandle(h);
  EXPECT_TRUE(listed(dir.path, "a\xEF\xBF\xBD.pdf"));
  // Opening the listed name fails cleanly as that file's error.
  EXPECT_FALSE(readFile(dir / "a\xEF\xBF\xBD.pdf"));
}

TEST(FsWindows, PathsLongerThanTheClassicLimit) {
  TempFolder dir;
  std::string deep = dir.path;
  while (deep.size() < 300) deep += "\\" + std::string(40, 'd');
  ASSERT_FALSE(makeDirs(deep));
  const std::string file = deep + "\\" + std::string(30, 'f') + ".png";
  ASSERT_GT(file.size(), 300u);
  ASSERT_FALSE(createNewFile(file, "long")) << file;
  EXPECT_EQ(pathState(file), PathState::exists);
  EXPECT_EQ(*readFile(file), "long");
  EXPECT_TRUE(listed(deep, std::string(30, 'f') + ".png"));

  const std::string out = file + ".out", temp = out + ".part";
  Result<int> created = staged::createLocked(temp, out, "sealwick temporary");
  ASSERT_TRUE(created) << created.error().text();
  ASSERT_FALSE(staged::writeAll(*created, "new", out));
  ASSERT_FALSE(staged::closeAndRename(*created, temp, out, true));
  EXPECT_EQ(*readFile(file + ".out"), "new");
  EXPECT_FALSE(renameReplace(file + ".out", file));
  EXPECT_EQ(*readFile(file), "new");
}

TEST(FsWindows, SpellingsOfOneFileAreTheSameFile) {
  TempFolder dir;
  ASSERT_FALSE(makeDirs(dir / "Sub"));
  ASSERT_FALSE(createNewFile(dir / "Sub\\a.pdf", "x"));
  ASSERT_FALSE(createNewFile(dir / "Sub\\b.pdf", "x"));
  std::string forward = dir.path;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  SetCurrentDirectoryW(widen(dir.path).c_str());
  for (const std::string& other :
       {dir / "sub\\A.PDF", forward + "/Sub/a.pdf", std::string("Sub\\a.pdf"), std::string(".\\Sub/./a.pdf"),
        dir / "Sub\\..\\Sub\\a.pdf"}) {
    EXPECT_TRUE(sameFile(dir / "Sub\\a.pdf", other)) << other;
  }
  EXPECT_FALSE(sameFile(dir / "Sub\\a.pdf", dir / "Sub\\b.pdf"));
  EXPECT_FALSE(sameFile(dir / "Sub\\a.pdf", dir / "Sub\\missing.pdf"));
}

TEST(FsWindows, AFileHeldOpenByAnotherProgramIsThatFilesError) {
  TempFolder dir;
  const std::string path = dir / "busy.jpg";
  ASSERT_FALSE(createNewFile(path, "x"));
  // A copy still being written: opened for writing, shared with no one.
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Result<std::string> busy = readFile(path);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind(), ErrorKind::io);
  EXPECT_NE(busy.error().text().find("open " + path + ": "), std::string::npos) << busy.error().text();
  EXPECT_EQ(pathState(path), PathState::exists);
  CloseHandle(h);
  EXPECT_EQ(*readFile(path), "x");  // the next pass gets it
}

// Files named after devices (made under their own names through the "\\?\"
// prefix, as a share written from another system holds them): listed, and
// read as themselves or refused, never read from the device, which for CON
// would wait for the keyboard.
TEST(FsWindows, FilesNamedAfterDevicesAreNeverReadFromTheDevice) {
  TempFolder dir;
  const std::string bytes = "%PDF-1.4 a file, not a device";
  for (const std::string name : {"NUL.pdf", "con.pdf", "aux.png", "COM1.jpg", "prn.jpeg"}) {
    SCOPED_TRACE(name);
    HANDLE h = CreateFileW((L"\\\\?\\" + widen(dir / name)).c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(h);
    EXPECT_TRUE(listed(dir.path, name));
    const Result<std::string> read = readFile(dir / name);
    if (read) {
      EXPECT_EQ(*read, bytes);
    }
  }
}

TEST(FsWindows, ErrorsCarryTheSystemsText) {
  TempFolder dir;
  Result<std::string> missing = readFile(dir / "none.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "open " + (dir / "none.png") + ": " + systemMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(readFile(dir.path));  // a folder is not a regular file
}

}  // namespace
}  // namespace sw::platform
