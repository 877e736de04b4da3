#include "cycle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "messages.h"

namespace sw {
namespace {

namespace fs = std::filesystem;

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

class Pass : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/sealwick-cycle-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    fs::create_directory(dir / "in");
    lang = "en";
    setLastStatus("");
    home = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(home);
    fs::remove_all(dir);
  }

  void touch(const std::string& name, const std::string& bytes = "data") {
    std::ofstream(dir / "in" / name, std::ios::binary) << bytes;
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Fake marking operations that record each call with the status shown
  // while it runs, and fail when told to.
  Markers recording(Error imageResult = {}, Error pdfResult = {}) {
    return {
        [this, imageResult](const std::string& src, const std::string& dest) {
          calls.push_back("image " + src + " -> " + dest + " | " + lastStatus());
          return imageResult;
        },
        [this, pdfResult](const std::string& src, const std::string& dest, const std::string& text,
                          double opacity) {
          calls.push_back("pdf " + src + " -> " + dest + " " + text + " " +
                          std::to_string(opacity) + " | " + lastStatus());
          return pdfResult;
        },
    };
  }

  fs::path dir, home;
  std::vector<std::string> calls;
};

TEST_F(Pass, DispatchesByLowerCasedExtensionInByteOrder) {
  for (const char* name : {"B.pdf", "a.PDF", "b.JpEg", "c.png", "d.jpg", "e.pdf.MARKED",
                           "f.png.marked", "notes.txt", "noext", "\xFF.jpeg"}) {
    touch(name);
  }
  fs::create_directory(dir / "in" / "sub.pdf");
  fs::create_directory_symlink(dir / "in" / "sub.pdf", dir / "in" / "link.png");
  const std::string in = dir.string() + "/./in/", out = dir.string() + "/out/deep";

  runPass({{"t", in, out, "Stamp", 0.5}}, recording());

  const std::string src = dir.string() + "/in/", dest = out + "/";
  auto image = [&](const std::string& name) {
    return "image " + src + name + " -> " + dest + name + " | Injecting watermark into [" + name +
           "]...";
  };
  auto pdf = [&](const std::string& name) {
    return "pdf " + src + name + " -> " + dest + name +
           " Stamp 0.500000 | Injecting watermark into [" + name + "]...";
  };
  const std::vector<std::string> want = {pdf("B.pdf"),      pdf("a.PDF"),   image("b.JpEg"),
                                         image("c.png"),    image("d.jpg"), image("link.png"),
                                         image("\xFF.jpeg")};
  EXPECT_EQ(calls, want);
  EXPECT_EQ(lastStatus(), "Success [\xFF.jpeg]: Saved to \xFF.jpeg");
  EXPECT_TRUE(fs::is_directory(out));
  // Each marking renames its own source (these fakes do not); the pass
  // itself renames nothing.
  EXPECT_EQ(names(dir / "in"),
            (std::vector<std::string>{"B.pdf", "a.PDF", "b.JpEg", "c.png", "d.jpg", "e.pdf.MARKED",
                                      "f.png.marked", "link.png", "noext", "notes.txt", "sub.pdf",
                                      "\xFF.jpeg"}));
}

TEST_F(Pass, AFailureShowsItsTextAndLeavesTheSource) {
  touch("a.png");
  touch("b.pdf");
  const Task task{"t", (dir / "in").string(), (dir / "out").string(), "x", 0.3};
  runPass({task}, recording(Error::fail("decode a%s.png: 100%"), {}));
  EXPECT_EQ(lastStatus(), "Success [b.pdf]: Saved to b.pdf");
  fs::remove(dir / "in" / "b.pdf");
  runPass({task}, recording(Error::fail("decode a%s.png: 100%"), {}));
  EXPECT_EQ(lastStatus(), "Failed [a.png]: decode a%s.png: 100%");
  touch("c.pdf");
  runPass({task}, recording({}, Error::fail("")));
  EXPECT_EQ(lastStatus(), "Failed [c.pdf]: ");
  EXPECT_EQ(names(dir / "in"), (std::vector<std::string>{"a.png", "c.pdf"}));
}

TEST_F(Pass, FolderEdgeCases) {
  touch("x.png");
  fs::create_directory(dir / "same");
  std::ofstream(dir / "same" / "y.png") << "y";
  std::ofstream(dir / "blocker") << "a file where a folder should be";
  const std::string in = (dir / "in").string();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  runPass({{"missing source", (dir / "nowhere").string(), (dir / "made").string(), "", 0.3},
           {"empty source", "", (dir / "made2").string(), "", 0.3},
           {"empty destination", in, "", "", 0.3},
           {"same folder", "same", "./same/", "", 0.3},
           {"destination blocked", in, "blocker/sub", "", 0.3}},
          recording(Error::fail("no")));
  EXPECT_EQ(calls,
            (std::vector<std::string>{
                "image " + in + "/x.png -> x.png | Injecting watermark into [x.png]...",
                "image same/y.png -> same/y.png | Injecting watermark into [y.png]...",
                "image " + in + "/x.png -> blocker/sub/x.png | Injecting watermark into [x.png]...",
            }));
  EXPECT_TRUE(fs::is_directory(dir / "made"));
  EXPECT_EQ(lastStatus(), "Failed [x.png]: no");
}

TEST_F(Pass, RealMarkingOfBrokenFilesFailsAndKeepsThem) {
  touch("bad.png", "\x89PNG not really");
  touch("bad.pdf", "%PDF-1.7 not really");
  touch("bad.jpg", "");
  runPass({{"t", (dir / "in").string(), (dir / "out").string(), "Stamp", 0.3}});
  EXPECT_TRUE(lastStatus().starts_with("Failed [bad.png]: ")) << lastStatus();
  EXPECT_EQ(names(dir / "in"), (std::vector<std::string>{"bad.jpg", "bad.pdf", "bad.png"}));
  EXPECT_EQ(read(dir / "in" / "bad.png"), "\x89PNG not really");
  EXPECT_TRUE(names(dir / "out").empty());
}

TEST(LastStatus, ReadersSeeWholeTexts) {
  const std::string a(1000, 'a'), b(3000, 'b');
  setLastStatus("");
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) setLastStatus(i % 2 ? a : b);
  });
  for (int i = 0; i < 20000; ++i) {
    std::string seen = lastStatus();
    ASSERT_TRUE(seen.empty() || seen == a || seen == b);
  }
  writer.join();
}

}  // namespace
}  // namespace sw
