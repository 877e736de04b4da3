/*
 * Checks that an error's text grows in the right order, and its kind stays, as callers add context
 * and a layer prefix. Each table row builds one error, and a single loop compares its text, kind
 * and busy flag.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

// A layer stands in front once, the context after it, and the kind of the
// failure survives both.
TEST(Error, ContextAndLayerKeepTheKind) {
  // The layer has to stay in front without being repeated: "pdf: too big" with the context "page
  // 2" reads "pdf: page 2: too big".
  const struct {
    const char* name;
    Error error;
    const char* text;
    ErrorKind kind;
  } cases[] = {
      {"context after an added layer",
       Error::damaged("FlateDecode: bad").withContext("object 7 0", "pdf: "),
       "pdf: object 7 0: FlateDecode: bad", ErrorKind::damaged},
      {"context after a layer already there",
       Error::limit("pdf: too big").withContext("page 2", "pdf: "), "pdf: page 2: too big",
       ErrorKind::limit},
      {"layer added", Error::internal("MD5 failed").inLayer("pdf: "), "pdf: MD5 failed",
       ErrorKind::internal},
      {"layer added once", Error::internal("pdf: MD5 failed").inLayer("pdf: "), "pdf: MD5 failed",
       ErrorKind::internal},
      {"busy stays busy", Error::busy("held by another process").withContext("open a.pdf"),
       "open a.pdf: held by another process", ErrorKind::busy},
      {"a failure without text", Error::io("").inLayer("pdf: "), "pdf: ", ErrorKind::io},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.error.failed()) << c.name;
    EXPECT_EQ(c.error.text(), c.text) << c.name;
    EXPECT_EQ(c.error.kind(), c.kind) << c.name;
    EXPECT_EQ(c.error.isBusy(), c.kind == ErrorKind::busy) << c.name;
  }
  // A default Error means success and has to stay so when wrapped, so that callers can add context
  // without testing for failure first.
  EXPECT_FALSE(Error().withContext("page 2", "pdf: ").inLayer("pdf: "));
  EXPECT_EQ(Error().kind(), ErrorKind::none);
}

}  // namespace
}  // namespace sw
