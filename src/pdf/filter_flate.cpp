#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "pdf/filter_stages.h"
#include "pdf/filters.h"
#include "pdf/pool.h"

namespace sw::pdf {
namespace {

std::string limitText(uint64_t limit) {
  return "FlateDecode: decoded data exceeds the limit of " + std::to_string(limit) + " bytes";
}

// A whole, valid deflate stream in one call; nothing when the data is
// damaged or cut short, which the streaming inflater below then handles.
struct Inflater {
  struct Free {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  std::unique_ptr<libdeflate_decompressor, Free> decompressor{libdeflate_alloc_decompressor()};
  Inflater() {
    if (!decompressor) throw std::bad_alloc();
  }
};

Pool<Inflater> inflaters;

std::optional<Result<std::string>> inflateWhole(std::string_view body, uint64_t limit) {
  Pool<Inflater>::Lease inflater = inflaters.borrow();
  // The output size is unknown: start at four times the input and retry four
  // times larger, up to one byte past the limit.
  const uint64_t cap = limit < SIZE_MAX ? limit + 1 : limit;
  uint64_t size = std::max<uint64_t>(body.size() * 4, 4096);
  for (;;) {
    size = std::min(size, cap);
    std::string out(static_cast<size_t>(size), '\0');
    size_t produced = 0;
    switch (libdeflate_deflate_decompress(inflater->decompressor.get(), body.data(), body.size(),
                                          out.data(), out.size(), &produced)) {
      case LIBDEFLATE_SUCCESS:
        if (produced > limit) return Result<std::string>(Error::fail(limitText(limit)));
        out.resize(produced);
        return Result<std::string>(std::move(out));
      case LIBDEFLATE_INSUFFICIENT_SPACE:
        if (size > limit) return Result<std::string>(Error::fail(limitText(limit)));
        size *= 4;
        break;
      default:
        return std::nullopt;
    }
  }
}

}  // namespace

Result<std::string> flateDecode(std::string_view in, uint64_t limit) {
  // The zlib header is checked here and the data inflated raw, so that a
  // missing or wrong Adler-32 trailer does not lose the data; a stream
  // without a valid header is tried as raw deflate.
  auto b = [&](size_t i) { return static_cast<unsigned char>(in[i]); };
  const bool zlibHeader = in.size() >= 2 && (b(0) & 0x0F) == 8 && (b(0) >> 4) <= 7 &&
                          (b(0) * 256 + b(1)) % 31 == 0 && !(b(1) & 0x20);
  std::string_view body = zlibHeader ? in.substr(2) : in;
  if (auto whole = inflateWhole(body, limit)) return std::move(*whole);

  // Damaged or cut short: inflated as far as the data goes.
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return Error::fail("FlateDecode: cannot start zlib");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(std::min<size_t>(body.size(), UINT32_MAX));
  size_t fed = z.avail_in;

  std::string out;
  size_t produced = 0;
  int rc = Z_OK;
  for (;;) {
    if (produced == out.size()) {
      if (out.size() > limit) break;
      size_t grow = std::max<size_t>(out.size(), std::max<size_t>(body.size() * 4, 4096));
      out.resize(static_cast<size_t>(std::min<uint64_t>(out.size() + grow, limit + 1)));
    }
    if (z.avail_in == 0 && fed < body.size()) {
      size_t more = std::min<size_t>(body.size() - fed, UINT32_MAX);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + fed));
      z.avail_in = static_cast<uInt>(more);
      fed += more;
    }
    size_t room = std::min<size_t>(out.size() - produced, UINT32_MAX);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    produced += room - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && fed == body.size()) break;  // cut short
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (produced > limit) break;
  }
  std::string message = z.msg ? z.msg : "";
  inflateEnd(&z);
  if (produced > limit) return Error::fail(limitText(limit));
  if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR)
    return Error::fail("FlateDecode: " + (message.empty() ? "damaged data" : message));
  out.resize(produced);
  return out;
}

namespace {

// Small data goes through a reused buffer and is copied out at its compressed
// size: cheaper than a fresh worst-case buffer each time.
constexpr size_t kScratch = size_t{1} << 20;

// Setting up a compressor costs more than compressing a typical page's
// content, and a document has thousands of them: they are pooled.
struct Deflater {
  struct Free {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  std::unique_ptr<libdeflate_compressor, Free> compressor{libdeflate_alloc_compressor(6)};
  std::unique_ptr<char[]> scratch{new char[kScratch]};
  Deflater() {
    if (!compressor) throw std::bad_alloc();
  }
};

Pool<Deflater> deflaters;

}  // namespace

std::string flateEncode(std::string_view data) {
  Pool<Deflater>::Lease d = deflaters.borrow();
  libdeflate_compressor* c = d->compressor.get();
  const size_t bound = libdeflate_zlib_compress_bound(c, data.size());
  if (bound > kScratch) {
    std::string out(bound, '\0');
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    return out;
  }
  return std::string(d->scratch.get(),
                     libdeflate_zlib_compress(c, data.data(), data.size(), d->scratch.get(), bound));
}

}  // namespace sw::pdf
