// The plain rewrite of a PDF (read, check, optimise, write; no stamp) against
// the peers doing the same job on the same file in the same run:
//   rewrite/...      stampPdfFile with a stamp step that does nothing, file to file;
//   read/...         readDocument, check and optimise from bytes in memory;
//   write/...        writeDocument of a loaded document to bytes in memory;
//   qpdf/..., mutool/...  "qpdf IN OUT" and "mutool clean IN OUT" as processes.
// With "--rewrite IN OUT" the program does one rewrite and exits, so that
// hyperfine can time it as a whole process (bench/pdf_peers.sh).
//
// Inputs come from bench/peers/gen.sh, run into bench/inputs/ (or the
// folder named by SEALWICK_BENCH_INPUTS); see bench/README.md.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_files.h"
#include "marking/mark_pdf.h"
#include "pdf/writer.h"
#include "pdf_load.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace sw;
using bench::inputPath;
using bench::loadPdf;
using bench::outputPath;
using bench::readAll;

Error rewrite(const std::string& in, const std::string& out) {
  auto noStamp = [](pdf::Document&, const pdfstamp::StampSpec&) { return Error{}; };
  if (Error e = marking::stampPdfFile(in, out, pdfstamp::StampSpec{}, noStamp)) return e;
  bench::restoreSource(in);
  return {};
}

void rewriteFile(benchmark::State& state, const std::string& name) {
  const std::string in = inputPath(name).string(), out = outputPath(name).string();
  for (auto _ : state) {
    if (Error e = rewrite(in, out)) return state.SkipWithError(e.text().c_str());
  }
  fs::remove(out);
}

void readOnly(benchmark::State& state, const std::string& name) {
  auto bytes = std::make_shared<const std::string>(readAll(inputPath(name)));
  for (auto _ : state) {
    auto doc = loadPdf(bytes);
    if (!doc) return state.SkipWithError(doc.error().text().c_str());
    benchmark::DoNotOptimize(doc->objects.size());
  }
}

void writeOnly(benchmark::State& state, const std::string& name) {
  auto bytes = std::make_shared<const std::string>(readAll(inputPath(name)));
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = loadPdf(bytes);
    state.ResumeTiming();
    if (!doc) return state.SkipWithError(doc.error().text().c_str());
    auto out = pdf::writeDocument(*doc, pdf::WriteOptions{});
    if (!out) return state.SkipWithError(out.error().text().c_str());
    state.counters["bytes"] = static_cast<double>(out->size());
  }
}

// Runs a peer as a process with its output discarded; false when it fails.
bool runPeer(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid) return false;
  // qpdf exits with 3 when it only warns.
  return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
}

void peer(benchmark::State& state, const std::vector<std::string>& command, const std::string& name) {
  std::vector<std::string> args = command;
  args.push_back(inputPath(name).string());
  args.push_back(outputPath(name).string());
  for (auto _ : state) {
    if (!runPeer(args)) return state.SkipWithError(("peer failed: " + args[0]).c_str());
  }
  fs::remove(outputPath(name));
}

void registerAll() {
  for (const char* name : {"pdf-1000.pdf", "pdf-big-images.pdf", "pdf-objstm.pdf"}) {
    const std::string n = name;
    auto add = [](const std::string& label, auto fn, auto... args) {
      benchmark::RegisterBenchmark(label.c_str(), fn, args...)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    };
    add("rewrite/" + n, rewriteFile, n);
    add("read/" + n, readOnly, n);
    add("write/" + n, writeOnly, n);
    add("qpdf/" + n, peer, std::vector<std::string>{"qpdf"}, n);
    add("mutool/" + n, peer, std::vector<std::string>{"mutool", "clean"}, n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--rewrite") {
    Error e = rewrite(argv[2], argv[3]);
    if (e) std::fprintf(stderr, "%s\n", e.text().c_str());
    return e ? 1 : 0;
  }
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
