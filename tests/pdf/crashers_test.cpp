// Inputs that once crashed or hung the PDF component, replayed through reading,
// decoding every stream, checking, optimising and writing: each must now end
// in a written document or an error.
#include <gtest/gtest.h>

#include <filesystem>

#include "pdf/check.h"
#include "pdf/filters.h"
#include "pdf/optimise.h"
#include "pdf/reader.h"
#include "pdf/writer.h"
#include "pdf_fixtures.h"

namespace sw::pdf {
namespace {

TEST(Crashers, EveryPdfCrasherIsReadOrRefused) {
  const std::filesystem::path folder = std::filesystem::path(SEALWICK_TEST_DATA) / "crashers" / "pdf";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no crashers recorded";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    Limits limits;
    limits.maxDecodedBytes = 8 << 20;  // as the fuzzer ran them
    auto doc = readDocument(test::shared(test::readFile(entry.path())), limits);
    if (!doc) {
      EXPECT_EQ(doc.error().text().empty(), false);
      continue;
    }
    for (const auto& [num, o] : doc->objects)
      if (const Stream* s = o.obj.as<Stream>()) (void)decodeStream(*doc, *s);
    if (checkDocument(*doc) || optimiseDocument(*doc)) continue;
    (void)writeDocument(*doc, WriteOptions{});
  }
}

}  // namespace
}  // namespace sw::pdf
