// What the watch cycle pays per file before any marking:
//   pass/done-files      one pass over a folder of 10,000 done files (listed,
//                        sorted, skipped by name), as every pass of a busy
//                        folder does;
//   source/held          a small source opened, locked, checked for writers
//                        (the read lease), read and checked again, as the
//                        marking does it;
//   source/plain-read    the same file read plainly, the cost without the
//                        lock and the settle check;
//   pass/DOC             one pass of a running watcher over a folder of
//                        20 copies of a benchmark PDF, stamped as the program
//                        does it; "s/doc" is the time per document, what a
//                        busy watcher pays for each (bench/pdf_stamp_peers.sh
//                        sets it against a MuPDF process per document).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_files.h"
#include "cycle.h"
#include "platform/fs.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path = fs::temp_directory_path() / ("sealwick-bench-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(path / "in"); }
  ~Folder() { fs::remove_all(path); }
};

void doneFiles(benchmark::State& state) {
  Folder folder;
  for (int i = 0; i < 10000; ++i) {
    std::ofstream(folder.path / "in" / ("scan-" + std::to_string(i) + ".pdf.marked")) << "x";
  }
  const std::vector<sw::Task> tasks = {
      {"T", (folder.path / "in").string(), (folder.path / "out").string(), "C", 0.3}};
  const sw::Markers none{[](const std::string&, const std::string&) { return sw::Error(); },
                         [](const std::string&, const std::string&, const std::string&, double,
                            std::vector<std::string>*) { return sw::Error(); }};
  sw::RunContext run;
  for (auto _ : state) sw::runPass(run, tasks, none);
}
BENCHMARK(doneFiles)->Name("pass/done-files")->Unit(benchmark::kMillisecond);

void sourceFile(benchmark::State& state, bool held) {
  Folder folder;
  const std::string path = (folder.path / "in" / "a.png").string();
  std::ofstream(path) << std::string(20000, 'x');
  for (auto _ : state) {
    if (held) {
      auto file = sw::platform::HeldFile::open(path, sw::platform::HeldFile::Hold::exclusive);
      benchmark::DoNotOptimize(file->read(UINT64_MAX));
    } else {
      benchmark::DoNotOptimize(sw::platform::readFile(path));
    }
  }
}
BENCHMARK_CAPTURE(sourceFile, held, true)->Name("source/held")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sourceFile, plain, false)->Name("source/plain-read")->Unit(benchmark::kMicrosecond);

void passOverCopies(benchmark::State& state, const std::string& name) {
  constexpr int kCopies = 20;
  Folder folder;
  const std::vector<sw::Task> tasks = {
      {"T", (folder.path / "in").string(), (folder.path / "out").string(), "CONFIDENTIAL", 0.3}};
  sw::RunContext run;
  const sw::Markers markers = sw::realMarkers(&run.fonts);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kCopies; ++i) {
      fs::copy_file(bench::inputPath(name), folder.path / "in" / (std::to_string(i) + "-" + name),
                    fs::copy_options::overwrite_existing);
    }
    state.ResumeTiming();
    sw::runPass(run, tasks, markers);
    state.PauseTiming();
    const size_t done = static_cast<size_t>(std::distance(fs::directory_iterator(folder.path / "out"), {}));
    fs::remove_all(folder.path / "out");
    for (const auto& entry : fs::directory_iterator(folder.path / "in")) fs::remove(entry.path());
    state.ResumeTiming();
    if (done != kCopies) return state.SkipWithError("not every copy was stamped");
  }
  state.counters["s/doc"] = benchmark::Counter(
      kCopies, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void registerPasses() {
  for (const char* name : {"pdf-1000.pdf", "pdf-objstm.pdf"}) {
    benchmark::RegisterBenchmark((std::string("pass/") + name).c_str(), passOverCopies, std::string(name))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerPasses();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
