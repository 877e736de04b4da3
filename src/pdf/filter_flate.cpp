#include <algorithm>
#include <memory>
#include <optional>

#include "base/deflate.h"
#include "pdf/filter_stages.h"
#include "pdf/filters.h"
#include "pdf/pool.h"

namespace sw::pdf {
namespace {

// Data that inflates to more than this is measured before it is inflated
// into memory, so that a guess never allocates far more than the data needs.
constexpr uint64_t kLargestGuess = uint64_t{16} << 20;

// Room left after large output, so that a caller framing the data (the stamp
// puts a few operators around page content) does not copy it all.
constexpr size_t kFramingRoom = 4096;

// A whole, valid deflate stream in one call; nothing when the data is
// damaged or cut short, which the streaming inflater below then handles.
struct Inflater {
  Decompressor decompressor = makeDecompressor();
};

Pool<Inflater> inflaters;

libdeflate_result inflateInto(std::string_view body, std::string& out, size_t& produced) {
  Pool<Inflater>::Lease inflater = inflaters.borrow();
  return libdeflate_deflate_decompress(inflater->decompressor.get(), body.data(), body.size(),
                                       out.data(), out.size(), &produced);
}

// Small output: the size is unknown, so it starts at four times the input and
// retries four times larger, up to one byte past the limit or kLargestGuess.
// Nothing when the data is damaged or does not fit the guesses.
std::optional<Result<std::string>> inflateGuessed(std::string_view body, uint64_t limit) {
  const uint64_t cap = std::min(limit < SIZE_MAX ? limit + 1 : limit, kLargestGuess);
  for (uint64_t size = std::max<uint64_t>(body.size() * 4, 4096);; size *= 4) {
    size = std::min(size, cap);
    std::string out(static_cast<size_t>(size), '\0');
    size_t produced = 0;
    switch (inflateInto(body, out, produced)) {
      case LIBDEFLATE_SUCCESS:
        if (produced > limit) return Result<std::string>(overLimit("FlateDecode", limit));
        out.resize(produced);
        return Result<std::string>(std::move(out));
      case LIBDEFLATE_INSUFFICIENT_SPACE:
        // Data cut short may look longer to libdeflate than what it holds:
        // whether it passes the limit is for the measuring below to say.
        if (size == cap) return std::nullopt;
        break;
      default:
        return std::nullopt;
    }
  }
}

// zlib's inflater on raw deflate data, as far as the data goes: into `out`
// (`room` bytes), or with `out` null only counting, either way stopping after
// `room` bytes.
struct Streamed {
  uint64_t produced = 0;
  int rc = Z_OK;
  std::string message;  // zlib's text for damaged data
};

Streamed inflateStreamed(std::string_view body, char* out, uint64_t room) {
  Streamed r;
  RawInflater inflater;
  if (!inflater.started()) {
    r.rc = Z_MEM_ERROR;
    r.message = "cannot start zlib";
    return r;
  }
  z_stream& z = inflater.stream();
  char scratch[1 << 16];
  size_t fed = 0;
  for (;;) {
    if (z.avail_in == 0 && fed < body.size()) {
      const size_t more = std::min<size_t>(body.size() - fed, UINT32_MAX);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + fed));
      z.avail_in = static_cast<uInt>(more);
      fed += more;
    }
    const uint64_t left = room - r.produced;
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, out ? UINT32_MAX : sizeof scratch));
    z.next_out = reinterpret_cast<Bytef*>(out ? out + r.produced : scratch);
    z.avail_out = static_cast<uInt>(chunk);
    r.rc = inflate(&z, Z_NO_FLUSH);
    r.produced += chunk - z.avail_out;
    if (r.rc == Z_STREAM_END || r.produced == room) break;
    if (r.rc == Z_BUF_ERROR && z.avail_in == 0 && fed == body.size()) break;  // cut short
    if (r.rc != Z_OK && r.rc != Z_BUF_ERROR) break;
  }
  if (z.msg) r.message = z.msg;
  return r;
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
  if (auto guessed = inflateGuessed(body, limit)) return std::move(*guessed);

  // Large, damaged or cut short: measured without keeping the output, which
  // also stops a bomb at the limit, then inflated once into memory of the
  // size measured.
  const Streamed measured = inflateStreamed(body, nullptr, limit < UINT64_MAX ? limit + 1 : limit);
  if (measured.produced > limit) return overLimit("FlateDecode", limit);
  const int rc = measured.rc;
  if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR)
    return Error::damaged("FlateDecode: " +
                          (measured.message.empty() ? "damaged data" : measured.message));
  std::string out;
  out.reserve(static_cast<size_t>(measured.produced) + kFramingRoom);
  out.resize(static_cast<size_t>(measured.produced));
  size_t produced = 0;
  if (inflateInto(body, out, produced) != LIBDEFLATE_SUCCESS || produced != out.size())
    inflateStreamed(body, out.data(), out.size());
  return out;
}

namespace {

// Small data goes through a reused buffer and is copied out at its compressed
// size: cheaper than a fresh worst-case buffer each time.
constexpr size_t kScratch = size_t{1} << 20;

// Setting up a compressor costs more than compressing a typical page's
// content, and a document has thousands of them: they are pooled.
struct Deflater {
  Compressor compressor = makeCompressor(6);
  std::unique_ptr<char[]> scratch{new char[kScratch]};
};

Pool<Deflater> deflaters;

}  // namespace

std::string flateEncode(std::string_view data) {
  Pool<Deflater>::Lease d = deflaters.borrow();
  libdeflate_compressor* c = d->compressor.get();
  const size_t bound = libdeflate_zlib_compress_bound(c, data.size());
  if (bound > kScratch) {
    // Memory never written is never touched: the output takes only its own size.
    std::unique_ptr<char[]> out(new char[bound]);
    return std::string(out.get(), libdeflate_zlib_compress(c, data.data(), data.size(), out.get(), bound));
  }
  return std::string(d->scratch.get(),
                     libdeflate_zlib_compress(c, data.data(), data.size(), d->scratch.get(), bound));
}

}  // namespace sw::pdf
