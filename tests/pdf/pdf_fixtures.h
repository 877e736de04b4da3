// Small PDF documents built as text in tests, with correct offsets, and qpdf
// as a transformer and checker of them.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace sw::pdf::test {

struct FixtureObject {
  uint32_t num;
  std::string body;  // the text between "N G obj\n" and "\nendobj\n"
  uint16_t gen = 0;
};

struct Fixture {
  std::string bytes;
  std::map<uint32_t, size_t> offsets;  // where each "N G obj" starts
  size_t xref = 0;                     // where "xref" starts
};

// A file with a classic cross-reference table for `objects` (numbered 1 to
// the highest, missing ones free) and a trailer holding /Size and `trailer`.
inline Fixture buildPdf(const std::vector<FixtureObject>& objects,
                        const std::string& trailer = "/Root 1 0 R",
                        const std::string& version = "1.4") {
  Fixture f;
  f.bytes = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
  uint32_t highest = 0;
  std::map<uint32_t, uint16_t> gens;
  for (const FixtureObject& o : objects) {
    f.offsets[o.num] = f.bytes.size();
    gens[o.num] = o.gen;
    f.bytes += std::to_string(o.num) + " " + std::to_string(o.gen) + " obj\n" + o.body + "\nendobj\n";
    highest = std::max(highest, o.num);
  }
  f.xref = f.bytes.size();
  f.bytes += "xref\n0 " + std::to_string(highest + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (uint32_t n = 1; n <= highest; ++n) {
    auto it = f.offsets.find(n);
    if (it == f.offsets.end()) {
      f.bytes += "0000000000 00000 f \n";
    } else {
      std::snprintf(line, sizeof line, "%010zu %05u n \n", it->second, unsigned{gens[n]});
      f.bytes += line;
    }
  }
  f.bytes += "trailer\n<< /Size " + std::to_string(highest + 1) + " " + trailer + " >>\nstartxref\n" +
             std::to_string(f.xref) + "\n%%EOF\n";
  return f;
}

// The same with a cross-reference stream (/W [1 4 2], not compressed) as the
// last object, numbered one past the highest; `dict` goes into its
// dictionary (/Root, /Index, a /Size that overrides the computed one, ...).
inline Fixture buildPdfWithXrefStream(const std::vector<FixtureObject>& objects,
                                      const std::string& dict = "/Root 1 0 R",
                                      const std::string& version = "1.5") {
  Fixture f = buildPdf(objects, "", version);
  f.bytes.resize(f.xref);
  uint32_t highest = 0;
  for (const FixtureObject& o : objects) highest = std::max(highest, o.num);
  const uint32_t self = highest + 1;
  f.offsets[self] = f.xref;
  std::string rows;
  auto row = [&](int type, uint32_t field2, uint16_t field3) {
    rows.push_back(static_cast<char>(type));
    for (int s = 24; s >= 0; s -= 8) rows.push_back(static_cast<char>((field2 >> s) & 0xFF));
    rows.push_back(static_cast<char>(field3 >> 8));
    rows.push_back(static_cast<char>(field3 & 0xFF));
  };
  row(0, 0, 65535);
  for (uint32_t n = 1; n <= self; ++n) {
    auto it = f.offsets.find(n);
    if (it == f.offsets.end()) row(0, 0, 0);
    else row(1, static_cast<uint32_t>(it->second), 0);
  }
  const std::string size = dict.find("/Size") == std::string::npos ? "/Size " + std::to_string(self + 1) + " " : "";
  f.bytes += std::to_string(self) + " 0 obj\n<< /Type /XRef /W [1 4 2] " + size + dict +
             " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
             "\nendstream\nendobj\nstartxref\n" + std::to_string(f.xref) + "\n%%EOF\n";
  return f;
}

// A stream object's body with a direct /Length.
inline std::string streamBody(const std::string& data, const std::string& dictExtra = "") {
  return "<< /Length " + std::to_string(data.size()) + (dictExtra.empty() ? "" : " " + dictExtra) +
         " >>\nstream\n" + data + "\nendstream";
}

// Catalog 1, page tree 2, pages 3 and 4 with content streams 5 and 6.
inline std::vector<FixtureObject> twoPages() {
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>"},
      {5, streamBody("0 0 1 rg 10 10 50 50 re f")},
      {6, streamBody("1 0 0 rg 20 20 80 80 re f")},
  };
}

inline std::shared_ptr<const std::string> shared(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

// A temporary file path unique to this process.
inline std::filesystem::path tempPath(const std::string& suffix) {
  static int counter = 0;
  return std::filesystem::temp_directory_path() /
         ("sealwick-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + suffix);
}

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Runs "qpdf ARGS in out" on `input` and returns the output file; qpdf's
// exit code 3 (warnings) still counts as success.
inline std::string qpdf(const std::string& input, const std::string& args) {
  const auto in = tempPath(".pdf"), out = tempPath(".pdf");
  writeFile(in, input);
  const std::string cmd = "qpdf " + args + " " + in.string() + " " + out.string() + " 2>/dev/null";
  const int rc = std::system(cmd.c_str());
  std::string result = readFile(out);
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  if (!WIFEXITED(rc) || (WEXITSTATUS(rc) != 0 && WEXITSTATUS(rc) != 3) || result.empty())
    ADD_FAILURE() << "qpdf failed: " << cmd;
  return result;
}

}  // namespace sw::pdf::test
