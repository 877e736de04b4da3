/*
 * Keeps one constant table of function pointers per instruction set the build supports, and an
 * atomic pointer to the one in use. The pointer starts at the widest table the processor can run,
 * and useKernels can swap it. A caller that holds on to the reference from kernels(), as writeJpeg
 * does, stays on that table until it asks again.
 */
#include "image/kernels.h"

#include <atomic>

#include "image/ycc_row.h"

namespace sw::image {
namespace {

constexpr Kernels kScalar = {Isa::scalar, jpeg::dctQuantiseScalar, jpeg::convertRowScalar,
                             jpeg::downsampleScalar, yccRowScalar, yccPlanesRowScalar};
#if defined(__SSE2__) || defined(_M_X64)
constexpr Kernels kSse2 = {Isa::sse2, jpeg::dctQuantiseSse2, jpeg::convertRowSse2,
                           jpeg::downsampleSse2, yccRowSse2, yccPlanesRowSse2};
#endif
#if defined(__GNUC__) && defined(__x86_64__)
// AVX2 has no downsampling of its own: the SSE2 one keeps up with the rest.
constexpr Kernels kAvx2 = {Isa::avx2, jpeg::dctQuantiseAvx2, jpeg::convertRowAvx2,
                           jpeg::downsampleSse2, yccRowAvx2, yccPlanesRowAvx2};
#endif

const Kernels* widest() {
#if defined(__GNUC__) && defined(__x86_64__)
  __builtin_cpu_init();  // may run before the library's own constructors
#endif
  for (Isa isa : {Isa::avx2, Isa::sse2}) {
    if (const Kernels* k = kernelsFor(isa)) return k;
  }
  return &kScalar;
}

std::atomic<const Kernels*> inUse{widest()};

}  // namespace

const Kernels* kernelsFor(Isa isa) {
  switch (isa) {
    case Isa::scalar:
      return &kScalar;
    case Isa::sse2:
#if defined(__SSE2__) || defined(_M_X64)
      return &kSse2;
#else
      return nullptr;
#endif
    case Isa::avx2:
#if defined(__GNUC__) && defined(__x86_64__)
      // Being compiled in is not enough here: the processor is asked at run time.
      if (__builtin_cpu_supports("avx2")) return &kAvx2;
#endif
      return nullptr;
  }
  return nullptr;
}

// Relaxed order is enough because the tables are constants, so no other data has to become visible
// with the pointer.
const Kernels& kernels() { return *inUse.load(std::memory_order_relaxed); }

bool useKernels(Isa isa) {
  const Kernels* k = kernelsFor(isa);
  if (k != nullptr) inUse.store(k, std::memory_order_relaxed);
  return k != nullptr;
}

}  // namespace sw::image
