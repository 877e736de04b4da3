// Picture marking against its floors, measured in the same run:
//   JPEG: libjpeg-turbo decode plus libjpeg-turbo encode at quality 75, 4:2:0;
//   PNG:  libpng decode plus one zlib level-6 deflate of the raw rows.
// Every case reads its input file and writes its output file. The writers
// alone, on a picture already in memory, show their share.
//
// Inputs come from bench/peers/gen.sh, run into bench/inputs/ (or the
// folder named by SEALWICK_BENCH_INPUTS); see bench/README.md.
#include <benchmark/benchmark.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.h"
#include "image/decode.h"
#include "image/jpeg_writer.h"
#include "image/png_writer.h"
#include "marking/mark_image.h"

namespace {

namespace fs = std::filesystem;
using bench::inputPath;
using bench::readAll;

// A scratch file for the output.
std::string outputPath(const std::string& name) { return bench::outputPath(name).string(); }

// Mode "wb" truncates, so each round replaces the output of the round before instead of adding to
// it.
void writeAll(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// Ours: the whole file-to-file job.
void markFile(benchmark::State& state, const std::string& name) {
  // Both paths are worked out once before the loop, so the timed part holds only the marking and
  // the rename that undoes it.
  const std::string src = inputPath(name).string(), dest = outputPath(name);
  if (!fs::exists(src)) return state.SkipWithError(("missing input " + src).c_str());
  for (auto _ : state) {
    // An Error converts to true when it holds a failure, so the body runs only when marking
    // failed; the case is then reported as skipped with the error's text.
    if (sw::Error e = sw::marking::markImage(src, dest)) return state.SkipWithError(e.text().c_str());
    bench::restoreSource(src);
  }
  fs::remove(dest);
}

// libjpeg-turbo at quality 75, 4:2:0, standard Huffman tables.
std::string libjpegEncode(const uint8_t* rgb, JDIMENSION width, JDIMENSION height) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // With a null buffer and size 0 the library allocates the output itself and enlarges it as
  // needed. The caller owns that memory and must release it with free.
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = width;
  c.image_height = height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so in_color_space has to be set first. They
  // also reset the tables, so the quality must come after them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // Rows are packed with no padding, 3 bytes per pixel: at width 4, scanline 2 starts at byte 2
    // * 4 * 3 = 24. The cast makes the product a size_t, and jpeg_write_scanlines advances
    // next_scanline, which ends the loop.
    JSAMPROW row = const_cast<uint8_t*>(rgb) + size_t{c.next_scanline} * width * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // The pointer and size are final only after jpeg_finish_compress, and the bytes must be copied
  // out before the free below.
  std::string bytes(reinterpret_cast<const char*>(out), outSize);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

// zlib at level 6 over rows that each start with filter byte 0.
std::string zlibRows(const uint8_t* pixels, size_t stride, size_t height) {
  // The vector starts zeroed, so the filter bytes are already in place and only the pixels are
  // copied. With a stride of 6, row 1 has its filter byte at 7 and its pixels from 8.
  std::vector<uint8_t> rows((stride + 1) * height);
  for (size_t y = 0; y < height; ++y) {
    std::copy_n(pixels + y * stride, stride, rows.data() + y * (stride + 1) + 1);
  }
  // The size goes in as the room available, the worst case for this input, and comes back as the
  // length really used, to which the string is then cut.
  uLongf size = compressBound(rows.size());
  std::string z(size, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &size, rows.data(), rows.size(), 6);
  z.resize(size);
  return z;
}

void jpegFloor(benchmark::State& state, const std::string& name) {
  std::string in;
  // This read only checks that there is an input. The loop reads the file again, so that each
  // round pays for file input too.
  if ((in = readAll(inputPath(name))).empty()) return state.SkipWithError("missing input");
  const std::string dest = outputPath(name);
  for (auto _ : state) {
    in = readAll(inputPath(name));
    jpeg_decompress_struct d;
    jpeg_error_mgr derr;
    d.err = jpeg_std_error(&derr);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(in.data()), in.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    // The output dimensions are set by jpeg_start_decompress, so the buffer can be sized only
    // after it.
    const size_t stride = size_t{d.output_width} * 3;
    std::vector<uint8_t> rgb(stride * d.output_height);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = rgb.data() + d.output_scanline * stride;
      jpeg_read_scanlines(&d, &row, 1);
    }

    const std::string out = libjpegEncode(rgb.data(), d.output_width, d.output_height);
    writeAll(dest, out.data(), out.size());
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
  }
  fs::remove(dest);
}

void pngFloor(benchmark::State& state, const std::string& name) {
  std::string in;
  if ((in = readAll(inputPath(name))).empty()) return state.SkipWithError("missing input");
  const std::string dest = outputPath(name);
  for (auto _ : state) {
    in = readAll(inputPath(name));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, in.data(), in.size());
    // The format must be chosen before PNG_IMAGE_SIZE and the row stride are taken, as both are
    // computed from it. Palette, grey and 16-bit files all come out as 8-bit RGB, or RGBA if they
    // have alpha.
    image.format = (image.format & PNG_FORMAT_FLAG_ALPHA) ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which matches the PNG_IMAGE_ROW_STRIDE given to
    // zlibRows below.
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    // The result is a bare zlib stream without PNG chunks, enough for the cost of deflating and
    // writing.
    const std::string z = zlibRows(pixels.data(), PNG_IMAGE_ROW_STRIDE(image), image.height);
    writeAll(dest, z.data(), z.size());
  }
  fs::remove(dest);
}

// The writers alone, on the decoded picture in memory, and the library
// encoders alone on the same pixels (RGB, or RGBA when not opaque).
void writerOnly(benchmark::State& state, const std::string& name, bool png, bool ours) {
  std::string in;
  if ((in = readAll(inputPath(name))).empty()) return state.SkipWithError("missing input");
  sw::Result<sw::image::Decoded> decoded = sw::image::decode(in);
  if (!decoded) return state.SkipWithError(decoded.error().text().c_str());
  const sw::image::Picture& picture = decoded->picture;
  const size_t count = size_t{picture.width} * picture.height;
  bool opaque = true;
  // Alpha is the fourth byte of each pixel; a single value other than 255 makes the picture count
  // as not opaque.
  for (size_t i = 0; i < count; ++i) opaque = opaque && picture.rgba[i * 4 + 3] == 255;
  const size_t channels = png && !opaque ? 4 : 3;
  std::vector<uint8_t> pixels(count * channels);
  for (size_t i = 0; i < count; ++i) {
    // Packing happens before the timed loop. With 3 channels, pixel 2 moves from bytes 8 to 10 to
    // bytes 6 to 8, and its alpha is dropped.
    std::copy_n(&picture.rgba[i * 4], channels, &pixels[i * channels]);
  }
  size_t written = 0;
  // The sink counts the bytes and discards them, so no file output enters the timing.
  const sw::ByteSink sink = [&](std::string_view b) {
    written += b.size();
    return sw::Error();
  };
  for (auto _ : state) {
    if (!ours) {
      written += png ? zlibRows(pixels.data(), picture.width * channels, picture.height).size()
                     : libjpegEncode(pixels.data(), picture.width, picture.height).size();
      continue;
    }
    sw::Error e = png ? sw::image::writePng(picture, sink) : sw::image::writeJpeg(picture, sink);
    if (e) return state.SkipWithError(e.text().c_str());
  }
  // The total covers all rounds, so dividing by the iterations gives the size of one encoded
  // picture.
  state.counters["bytes"] = double(written) / double(state.iterations());
}

// Wall-clock time also counts work done off the calling thread, and each case runs for at least
// one second.
void configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
}

void registerAll() {
  for (const char* name : {"photo-24mp.jpg", "photo-2mp.jpg"}) {
    const std::string n = name;
    configure(benchmark::RegisterBenchmark(("mark/" + n).c_str(), markFile, n));
    configure(benchmark::RegisterBenchmark(("floor/" + n).c_str(), jpegFloor, n));
    // The two flags are png and ours: false, true times writeJpeg, and false, false times
    // libjpegEncode on the same pixels.
    configure(benchmark::RegisterBenchmark(("writeJpeg/" + n).c_str(), writerOnly, n, false, true));
    configure(benchmark::RegisterBenchmark(("libjpegEncode/" + n).c_str(), writerOnly, n, false, false));
  }
  for (const char* name : {"photo-24mp.png", "photo-24mp-rgba.png", "photo-2mp.png",
                           "photo-2mp-rgba.png"}) {
    const std::string n = name;
    configure(benchmark::RegisterBenchmark(("mark/" + n).c_str(), markFile, n));
    configure(benchmark::RegisterBenchmark(("floor/" + n).c_str(), pngFloor, n));
    configure(benchmark::RegisterBenchmark(("writePng/" + n).c_str(), writerOnly, n, true, true));
    configure(benchmark::RegisterBenchmark(("zlibRows/" + n).c_str(), writerOnly, n, true, false));
  }
}

}  // namespace

// Cases must be registered before RunSpecifiedBenchmarks, which picks from those known by then
// using the flags Initialize has read.
int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
