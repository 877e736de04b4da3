// Runs a test once per instruction set with that set's kernels in use, so
// that every vector kernel runs on every machine that has it.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "image/kernels.h"

namespace sw::image {

inline const char* isaName(Isa isa) {
  switch (isa) {
    case Isa::scalar: return "scalar";
    case Isa::sse2: return "sse2";
    case Isa::avx2: return "avx2";
  }
  return "?";
}

inline void PrintTo(Isa isa, std::ostream* os) { *os << isaName(isa); }

class EachIsa : public ::testing::TestWithParam<Isa> {
 protected:
  void SetUp() override {
    if (!useKernels(GetParam())) GTEST_SKIP() << "no " << isaName(GetParam()) << " on this machine";
  }
  void TearDown() override { useKernels(previous_); }

  const Kernels& scalar() const { return *kernelsFor(Isa::scalar); }
  const Kernels& vector() const { return kernels(); }

 private:
  const Isa previous_ = kernels().isa;
};

inline std::string isaTestName(const ::testing::TestParamInfo<Isa>& info) { return isaName(info.param); }

}  // namespace sw::image
