// Encrypted documents through the whole PDF path: opened with empty
// passwords, stamped, and written back encrypted in the same way.
#include <gtest/gtest.h>

#include <sstream>

#include "marking/mark_pdf.h"
#include "pdf/writer.h"
#include "support/files.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"
#include "support/temp_folder.h"

namespace sw::pdfstamp {
namespace {

using marking::markPDF;
using test::qpdfProblems;
using test::readWhole;
using test::runHostTool;
using test::TempFolder;
using test::writeFile;

// What qpdf says of a file's encryption, less the lines about the password
// that opened it: the revision, the permissions and the methods.
std::string encryptionOf(const std::string& path) {
  std::istringstream lines(runHostTool({"qpdf", "--show-encryption", path}).output);
  std::string line, kept;
  while (std::getline(lines, line)) {
    if (line.starts_with("R = ") || line.starts_with("P = ") ||
        line.find("encryption method") != std::string::npos) {
      kept += line + "\n";
    }
  }
  return kept;
}

std::string plainInput(const std::string& folder) {
  pdf::Document doc = test::pagesDocument(3);
  auto bytes = pdf::writeDocument(doc, pdf::WriteOptions{true});
  EXPECT_TRUE(bytes) << bytes.error().text();
  std::string path = folder + "/plain.pdf";
  writeFile(path, *bytes);
  return path;
}

struct EncryptedCase {
  const char* name;
  const char* qpdfArgs;
  bool classicTable;  // the input keeps qpdf's classic table
};

TEST(EncryptedPdf, IsStampedAndStaysEncryptedTheSameWay) {
  SKIP_WITHOUT_HOST_TOOLS();
  const EncryptedCase cases[] = {
      {"rc4-40", "--allow-weak-crypto --encrypt '' owner 40 --", true},
      {"rc4-128", "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --", true},
      {"aes-128", "--encrypt '' owner 128 --use-aes=y --", true},
      {"aes-256", "--encrypt '' owner 256 --", true},
      {"aes-256-clear-metadata", "--encrypt '' owner 256 --cleartext-metadata --", true},
      {"aes-128-object-streams",
       "--object-streams=generate --encrypt '' owner 128 --use-aes=y --", false},
      {"rc4-128-object-streams",
       "--allow-weak-crypto --object-streams=generate --encrypt '' owner 128 --use-aes=n --",
       false},
  };
  TempFolder dir;
  const std::string plain = plainInput(dir.path);
  for (const EncryptedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = dir / (std::string(c.name) + ".pdf");
    const std::string dest = dir / (std::string(c.name) + "-out.pdf");
    std::vector<std::string> args{"qpdf"};
    std::istringstream words(c.qpdfArgs);
    for (std::string w; words >> w;) args.push_back(w == "''" ? "" : w);
    args.push_back(plain);
    args.push_back(src);
    ASSERT_EQ(runHostTool(args).exitCode, 0);
    const std::string method = encryptionOf(src);
    ASSERT_NE(method.find("R = "), std::string::npos);

    Error e = markPDF(src, dest, "CONFIDENTIAL", 0.3);
    ASSERT_FALSE(e) << e.text();

    EXPECT_EQ(qpdfProblems(dest), "");
    EXPECT_EQ(encryptionOf(dest), method);
    EXPECT_EQ(runHostTool({"qpdf", "--show-npages", dest}).output, "3\n");
    const std::string out = readWhole(dest);
    // The information dictionary is written plain, so its strings show whether
    // strings are enciphered.
    EXPECT_EQ(out.find("sealwick"), std::string::npos) << "a string left unencrypted";
    if (c.classicTable) {
      EXPECT_NE(out.find("\nxref\n"), std::string::npos);
      EXPECT_NE(out.find("\ntrailer\n"), std::string::npos);
      EXPECT_EQ(out.find("/ObjStm"), std::string::npos);
    } else {
      EXPECT_NE(out.find("/XRef"), std::string::npos);
    }
    // The stamp is really there once decrypted.
    const auto shown = runHostTool({"qpdf", "--qdf", "--object-streams=disable", "--decrypt", dest, "-"});
    EXPECT_NE(shown.output.find("/Watermark"), std::string::npos);
    EXPECT_EQ(runHostTool({"pdftoppm", "-r", "10", "-png", "-f", "1", "-l", "1", dest, dir / "page"}).exitCode, 0);
  }
}

// Damage that sends the reader to a rebuild whose scan finds no trailer: the
// one the table gave still names the encryption; without it, the file is
// refused rather than written out as noise.
TEST(EncryptedPdf, ARebuildKeepsTheEncryptionOrRefusesTheFile) {
  SKIP_WITHOUT_HOST_TOOLS();
  TempFolder dir;
  const std::string plain = plainInput(dir.path);
  const std::string sound = dir / "sound.pdf";
  ASSERT_EQ(runHostTool({"qpdf", "--encrypt", "", "owner", "256", "--", plain, sound}).exitCode, 0);
  const std::string bytes = readWhole(sound);
  auto damaged = [&](std::string_view from, std::string_view to) {
    std::string out = bytes;
    const size_t at = out.rfind(from);
    EXPECT_NE(at, std::string::npos);
    out.replace(at, from.size(), to);
    const size_t root = out.rfind("/Root 1 0 R");  // no catalog through the table
    EXPECT_NE(root, std::string::npos);
    out.replace(root, 5, "/Roxt");
    return out;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  const Case cases[] = {
      // The last entry's type on the next line, then "ntrailer": the table
      // reads, the scan sees no trailer keyword.
      {"table-trailer", damaged(" n \ntrailer", " \n ntrailer"), ""},
      {"no-trailer", damaged("\ntrailer", "\nntrailer"),
       "pdf: the file is encrypted, but no trailer names its encryption dictionary, object 10 (the file may be cut "
       "off or damaged)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = dir / (std::string(c.name) + ".pdf");
    const std::string dest = dir / (std::string(c.name) + "-out.pdf");
    writeFile(src, c.bytes);
    Error e = markPDF(src, dest, "CONFIDENTIAL", 0.3);
    EXPECT_EQ(e.text(), c.error);
    if (e) continue;
    EXPECT_EQ(qpdfProblems(dest), "");
    EXPECT_EQ(encryptionOf(dest), encryptionOf(sound));
    EXPECT_EQ(runHostTool({"qpdf", "--show-npages", dest}).output, "3\n");
  }
}

TEST(EncryptedPdf, ADocumentThatNeedsAPasswordIsRefused) {
  SKIP_WITHOUT_HOST_TOOLS();
  TempFolder dir;
  const std::string plain = plainInput(dir.path);
  const std::string src = dir / "locked.pdf";
  const std::string dest = dir / "out.pdf";
  ASSERT_EQ(runHostTool({"qpdf", "--encrypt", "user", "owner", "256", "--", plain, src}).exitCode, 0);

  Error e = markPDF(src, dest, "CONFIDENTIAL", 0.3);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "pdf: this document needs a password to open: please provide the correct password");
  EXPECT_FALSE(std::filesystem::exists(dest));
  EXPECT_FALSE(std::filesystem::exists(dest + ".tmp"));
  EXPECT_TRUE(std::filesystem::exists(src));
}

}  // namespace
}  // namespace sw::pdfstamp
