// Stamping a PDF file to file, and its steps on their own:
//   mark/...   parseStamp and stampPdfFile, the whole work of markPDF (the source
//              is renamed back after each round);
//   load/...   read, check and optimise from bytes in memory;
//   stamp/...  stampDocument on a loaded document;
//   write/...  writing a stamped document to bytes in memory;
//   text/...   stampDocument on pdf-1000.pdf with a Latin text against the
//              same with a Chinese one, which is shaped and embedded as a
//              subset of an installed font, each also with page numbers.
// With "--mark IN OUT" the program does one mark and exits, so that hyperfine
// can time it as a whole process next to the peers (bench/pdf_stamp_peers.sh).
//
// Inputs come from bench/peers/gen.sh, run into bench/inputs/ (or the
// folder named by SEALWICK_BENCH_INPUTS); see bench/README.md.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_files.h"
#include "marking/mark_pdf.h"
#include "pdf/writer.h"
#include "pdf_load.h"
#include "pdfstamp/stamp_document.h"
#include "pdfstamp/stamp_spec.h"

namespace {

namespace fs = std::filesystem;
using namespace sw;
using bench::inputPath;
using bench::loadPdf;
using bench::outputPath;
using bench::readAll;

constexpr const char* kText = "CONFIDENTIAL";
constexpr double kOpacity = 0.3;

pdfstamp::StampSpec theStamp(const std::string& text = kText) {
  return *pdfstamp::parseStamp(text, pdfstamp::stampDescription(kOpacity));
}

Error mark(const std::string& in, const std::string& out) {
  auto stamp = pdfstamp::parseStamp(kText, pdfstamp::stampDescription(kOpacity));
  if (!stamp) return stamp.error();
  if (Error e = marking::stampPdfFile(in, out, *stamp)) return e;
  bench::restoreSource(in);
  return {};
}

void markFile(benchmark::State& state, const std::string& name) {
  const std::string in = inputPath(name).string();
  const std::string out = outputPath(name).string();
  for (auto _ : state) {
    if (Error e = mark(in, out)) return state.SkipWithError(e.text().c_str());
  }
  fs::remove(out);
}

void loadOnly(benchmark::State& state, const std::string& name) {
  auto bytes = std::make_shared<const std::string>(readAll(inputPath(name)));
  for (auto _ : state) {
    auto doc = loadPdf(bytes);
    if (!doc) return state.SkipWithError(doc.error().text().c_str());
    benchmark::DoNotOptimize(doc->objects.size());
  }
}

void stampText(benchmark::State& state, const std::string& name, const std::string& text) {
  auto bytes = std::make_shared<const std::string>(readAll(inputPath(name)));
  const auto stamp = theStamp(text);
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = loadPdf(bytes);
    state.ResumeTiming();
    if (!doc) return state.SkipWithError(doc.error().text().c_str());
    if (Error e = pdfstamp::stampDocument(*doc, stamp))
      return state.SkipWithError(e.text().c_str());
  }
}

void stampOnly(benchmark::State& state, const std::string& name) { stampText(state, name, kText); }

void writeOnly(benchmark::State& state, const std::string& name) {
  auto bytes = std::make_shared<const std::string>(readAll(inputPath(name)));
  const auto stamp = theStamp();
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = loadPdf(bytes);
    Error e = doc ? pdfstamp::stampDocument(*doc, stamp) : doc.error();
    state.ResumeTiming();
    if (e) return state.SkipWithError(e.text().c_str());
    auto out = pdf::writeDocument(*doc, pdf::WriteOptions{});
    if (!out) return state.SkipWithError(out.error().text().c_str());
    state.counters["bytes"] = static_cast<double>(out->size());
  }
}

void registerAll() {
  for (const char* name : {"pdf-1000.pdf", "pdf-big-images.pdf", "pdf-objstm.pdf"}) {
    const std::string n = name;
    using Case = void (*)(benchmark::State&, const std::string&);
    const std::pair<const char*, Case> cases[] = {
        {"mark/", markFile}, {"load/", loadOnly}, {"stamp/", stampOnly}, {"write/", writeOnly}};
    for (auto [kind, fn] : cases) {
      benchmark::RegisterBenchmark((kind + n).c_str(), fn, n)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

}  // namespace

void registerTexts() {
  const std::pair<const char*, const char*> texts[] = {
      {"latin", "CONFIDENTIAL"},
      {"cjk", "\u673A\u5BC6\u6587\u4EF6"},
      {"latin-pages", "CONFIDENTIAL %p/%P"},
      {"cjk-pages", "\u673A\u5BC6\u6587\u4EF6 %p/%P"},
  };
  for (auto [kind, text] : texts) {
    benchmark::RegisterBenchmark((std::string("text/") + kind + "/pdf-1000.pdf").c_str(), stampText,
                                 "pdf-1000.pdf", text)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--mark") {
    Error e = mark(argv[2], argv[3]);
    if (e) std::fprintf(stderr, "%s\n", e.text().c_str());
    return e ? 1 : 0;
  }
  registerAll();
  registerTexts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
