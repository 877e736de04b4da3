// Deflating page-sized streams, the stamp's commonest job, with the pooled
// compressors of flateEncode against the two other ways to hold one:
//   flate/pooled         pdf::flateEncode as the program calls it;
//   flate/thread-local   one compressor per thread (a thread_local object,
//                        which MinGW-w64 cannot destroy safely);
//   flate/fresh          a compressor set up for every call.
// Each runs on one thread and on two, with the same 2 KB of page content.
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <memory>
#include <string>

#include "base/deflate.h"
#include "pdf/filters.h"

namespace {

std::string pageContent() {
  std::string ops;
  for (int i = 0; ops.size() < 2048; ++i) {
    ops += "BT /F1 12 Tf 72 " + std::to_string(700 - (i % 50) * 12) + " Td (Line " +
           std::to_string(i) + " of the page text) Tj ET\n";
  }
  return ops;
}

std::string deflateWith(libdeflate_compressor* c, const std::string& data) {
  std::string out(libdeflate_zlib_compress_bound(c, data.size()), '\0');
  out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
  return out;
}

void pooled(benchmark::State& state) {
  const std::string data = pageContent();
  for (auto _ : state) benchmark::DoNotOptimize(sw::pdf::flateEncode(data));
}

void threadLocal(benchmark::State& state) {
  const std::string data = pageContent();
  for (auto _ : state) {
    // As flateEncode held it before: compressor and scratch buffer per thread.
    thread_local sw::Compressor c = sw::makeCompressor(6);
    thread_local std::unique_ptr<char[]> scratch(new char[size_t{1} << 20]);
    const size_t bound = libdeflate_zlib_compress_bound(c.get(), data.size());
    benchmark::DoNotOptimize(std::string(
        scratch.get(), libdeflate_zlib_compress(c.get(), data.data(), data.size(), scratch.get(), bound)));
  }
}

void fresh(benchmark::State& state) {
  const std::string data = pageContent();
  for (auto _ : state) {
    sw::Compressor c = sw::makeCompressor(6);
    benchmark::DoNotOptimize(deflateWith(c.get(), data));
  }
}

BENCHMARK(pooled)->Name("flate/pooled")->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(threadLocal)->Name("flate/thread-local")->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(fresh)->Name("flate/fresh")->Threads(1)->Threads(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
