// In-memory documents and the independent checkers (qpdf, pdftoppm) that
// judge what the writer makes.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

#include "pdf/document.h"

namespace sw::pdf::testing {

inline Dict dictOf(std::initializer_list<std::pair<const char*, Object>> entries) {
  Dict d;
  for (const auto& [key, value] : entries) d.set(key, value);
  return d;
}

inline Object streamOf(std::string data, Dict dict = {}) {
  Stream s;
  s.dict = std::move(dict);
  s.setData(std::move(data));
  return Object(std::move(s));
}

// Catalog 1 0, page tree root 2 0, then per page a page and its content
// stream; every page uses the font /F1 (one shared font object).
inline Document pagesDocument(int pageCount) {
  Document doc;
  doc.objects[1] = {0, dictOf({{"Type", makeName("Catalog")}, {"Pages", Ref{2, 0}}})};
  doc.objects[2] = {0, Object(Dict{})};
  Ref font = doc.add(dictOf({{"Type", makeName("Font")},
                             {"Subtype", makeName("Type1")},
                             {"BaseFont", makeName("Helvetica")}}));
  Array kids;
  for (int i = 0; i < pageCount; ++i) {
    Ref content = doc.add(streamOf("BT /F1 24 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET"));
    kids.push_back(doc.add(dictOf(
        {{"Type", makeName("Page")},
         {"Parent", Ref{2, 0}},
         {"MediaBox", Array{0, 0, 612, 792}},
         {"Resources", dictOf({{"Font", dictOf({{"F1", font}})}})},
         {"Contents", content}})));
  }
  doc.objects[2].obj = dictOf({{"Type", makeName("Pages")}, {"Kids", kids}, {"Count", pageCount}});
  doc.trailer.set("Root", Ref{1, 0});
  return doc;
}

inline std::string inflate(std::string_view data) {
  z_stream z{};
  inflateInit(&z);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = ::inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return out;
}

// A fresh folder, left in place (prefer TempFolder, which removes itself).
inline std::string tempFolder() {
  std::string pattern = ::testing::TempDir() + "sealwick-XXXXXX";
  char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

// A fresh folder for one test's files, removed with everything in it.
struct TempFolder {
  TempFolder() {
    std::string pattern = ::testing::TempDir() + "sealwick-XXXXXX";
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempFolder() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string path;
};

inline void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct CommandResult {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string output;  // standard output and standard error
};

inline CommandResult run(const std::string& command) {
  CommandResult r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int status = pclose(p);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

// qpdf's verdict on a file: empty when it finds neither errors nor warnings.
inline std::string qpdfProblems(const std::string& path) {
  CommandResult r = run("qpdf --check '" + path + "'");
  return r.status == 0 ? std::string() : r.output;
}

inline std::string qpdfProblemsOf(std::string_view bytes) {
  TempFolder dir;
  std::string path = dir.path + "/out.pdf";
  writeFile(path, bytes);
  return qpdfProblems(path);
}

}  // namespace sw::pdf::testing
