#include "image/png_writer.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/deflate.h"
#include "platform/memory.h"

namespace sw::image {
namespace {

// straightAlpha[A][P]: premultiplied byte P under alpha A turned back to
// straight alpha. 16842495 = 257 * 65535; P * 16842495 fits 32 bits.
constexpr std::array<std::array<uint8_t, 256>, 256> makeStraightAlpha() {
  std::array<std::array<uint8_t, 256>, 256> t{};
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t p = 0; p < 256; ++p) {
      if (a == 0) {
        t[a][p] = 0;
      } else if (a == 255) {
        t[a][p] = static_cast<uint8_t>(p);
      } else {
        t[a][p] = static_cast<uint8_t>(p * 16842495u / (a * 257u) / 256u);
      }
    }
  }
  return t;
}
constexpr auto straightAlpha = makeStraightAlpha();

bool isOpaque(const Picture& picture) {
  const uint8_t* p = picture.rgba.data();
  const size_t n = picture.rgba.size();
  for (size_t i = 3; i < n; i += 4) {
    if (p[i] != 255) return false;
  }
  return true;
}

// One picture row in PNG pixel bytes: RGB, or RGBA with straight alpha.
void convertRow(const uint8_t* src, uint32_t width, bool rgba, uint8_t* out) {
  if (!rgba) {
    for (uint32_t x = 0; x < width; ++x, src += 4, out += 3) {
      out[0] = src[0];
      out[1] = src[1];
      out[2] = src[2];
    }
    return;
  }
  for (uint32_t x = 0; x < width; ++x, src += 4, out += 4) {
    const auto& t = straightAlpha[src[3]];
    out[0] = t[src[0]];
    out[1] = t[src[1]];
    out[2] = t[src[2]];
    out[3] = src[3];
  }
}

// Cost of a filtered byte: its distance from zero as a signed byte.
inline uint32_t cost(uint8_t b) { return b < 128 ? b : 256u - b; }

// Fills out[0, n) with filter(i) and returns the sum of the costs, stopping
// once the sum reaches `limit` (the candidate can then no longer win). The
// fixed-size inner loop lets the compiler vectorise it.
template <class Filter>
uint64_t filterScored(uint8_t* out, size_t n, uint64_t limit, Filter filter) {
  constexpr size_t kBlock = 64;
  uint64_t sum = 0;
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    uint8_t block[kBlock];  // local, so the loop needs no aliasing checks
    uint32_t part = 0;
    for (size_t k = 0; k < kBlock; ++k) {
      block[k] = filter(i + k);
      part += cost(block[k]);
    }
    std::memcpy(out + i, block, kBlock);
    sum += part;
    if (sum >= limit) return sum;
  }
  for (; i < n; ++i) {
    const uint8_t b = filter(i);
    out[i] = b;
    sum += cost(b);
  }
  return sum;
}

uint64_t scoreNone(const uint8_t* row, size_t n, uint64_t limit) {
  constexpr size_t kBlock = 64;
  uint64_t sum = 0;
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    uint32_t part = 0;
    for (size_t k = 0; k < kBlock; ++k) part += cost(row[i + k]);
    sum += part;
    if (sum >= limit) return sum;
  }
  for (; i < n; ++i) sum += cost(row[i]);
  return sum;
}

inline uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return static_cast<uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

enum FilterType : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Chooses the filter of one row and writes the type byte and the filtered
// bytes to `out`. `cur` and `prev` are preceded by `bpp` zero bytes so that
// the pixel left of the first one reads as zero; `scratch` holds n bytes.
// Candidates are tried in the order Up, Paeth, None, Sub, Average; a later
// one wins only with a strictly lower score. Each is filtered into whichever
// of out's row and `scratch` does not hold the best so far.
void filterRow(const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp, uint8_t* scratch,
               uint8_t* out) {
  uint8_t* const row = out + 1;
  // The pixel to the left, for i < bpp the zero padding before the row.
  const uint8_t* const curLeft = cur - bpp;
  const uint8_t* const prevLeft = prev - bpp;
  const uint8_t* best = row;
  uint8_t* trial = scratch;
  uint8_t bestType = kUp;
  uint64_t bestScore = filterScored(row, n, UINT64_MAX, [&](size_t i) {
    return static_cast<uint8_t>(cur[i] - prev[i]);
  });
  auto consider = [&](uint8_t type, uint64_t score, const uint8_t* candidate) {
    if (score >= bestScore) return;
    bestScore = score;
    bestType = type;
    best = candidate;
    if (candidate == trial) trial = candidate == row ? scratch : row;
  };
  consider(kPaeth, filterScored(trial, n, bestScore, [&](size_t i) {
    return static_cast<uint8_t>(cur[i] - paeth(curLeft[i], prev[i], prevLeft[i]));
  }), trial);
  consider(kNone, scoreNone(cur, n, bestScore), cur);
  consider(kSub, filterScored(trial, n, bestScore, [&](size_t i) {
    return static_cast<uint8_t>(cur[i] - curLeft[i]);
  }), trial);
  consider(kAverage, filterScored(trial, n, bestScore, [&](size_t i) {
    return static_cast<uint8_t>(cur[i] - ((curLeft[i] + prev[i]) >> 1));
  }), trial);
  out[0] = bestType;
  if (best != row) std::memcpy(row, best, n);
}

void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Sends the chunk laid out in `chunk`: 8 bytes for length and type, which
// are filled in here, `size` bytes of data, then 4 bytes for the CRC-32 over
// type and data, also filled in here.
Error sendChunk(const ByteSink& sink, const char type[4], uint8_t* chunk, size_t size) {
  put32(chunk, static_cast<uint32_t>(size));
  std::memcpy(chunk + 4, type, 4);
  put32(chunk + 8 + size, libdeflate_crc32(0, chunk + 4, size + 4));
  return sink(std::string_view(reinterpret_cast<const char*>(chunk), size + 12));
}

// Cuts the zlib stream into IDAT chunks. Where it is cut carries no meaning.
class IdatWriter {
 public:
  explicit IdatWriter(const ByteSink& sink) : sink_(sink), chunk_(8 + kSize + 4) {}

  Error put(const uint8_t* data, size_t size) {
    while (size > 0) {
      const size_t n = std::min(size, kSize - filled_);
      std::memcpy(chunk_.data() + 8 + filled_, data, n);
      filled_ += n;
      data += n;
      size -= n;
      if (filled_ == kSize) {
        if (Error e = send()) return e;
      }
    }
    return {};
  }

  // Sends what is left.
  Error finish() { return filled_ > 0 ? send() : Error(); }

 private:
  static constexpr size_t kSize = 32768;

  Error send() {
    const size_t size = std::exchange(filled_, 0);
    return sendChunk(sink_, "IDAT", chunk_.data(), size);
  }

  const ByteSink& sink_;
  std::vector<uint8_t> chunk_;
  size_t filled_ = 0;
};

// Room for `size` bytes, untouched, with huge pages asked for.
std::unique_ptr<uint8_t[]> largeBuffer(size_t size) {
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
  platform::preferHugePages(buffer.get(), size);
  return buffer;
}

// One part of the zlib stream: some whole rows of the picture, read in by
// the writing thread, then filtered and deflated by any thread and held until
// every part before it is written.
struct Part {
  // The row above the part's first one (unused for the first part), then
  // the part's rows, as working-picture pixels.
  std::unique_ptr<uint8_t[]> pixels;
  std::unique_ptr<uint8_t[]> deflated;
  size_t size = 0;     // bytes of `deflated` in use
  size_t rawSize = 0;  // filtered bytes
  uint32_t adler = 1;  // Adler-32 of the filtered bytes
  bool ready = false;
};

// The work of writing the IDAT stream, shared by the threads that do it.
// Part k is read into slot k % slots.size() by the writing thread once part
// k - slots.size() has left that slot, then deflated by whichever thread is
// free; the writing thread writes the parts in order, and deflates too. So
// at most slots.size() parts are held, whatever the picture's height.
struct Job {
  Job(uint32_t w, uint32_t h, bool withAlpha, const Limits& limits)
      : width(w),
        height(h),
        rgba(withAlpha),
        bpp(withAlpha ? 4 : 3),
        rowBytes(size_t{w} * bpp),
        stride(rowBytes + 1),
        rowsPerPart(static_cast<uint32_t>(
            std::clamp<size_t>(limits.pngPartBytes / stride, 1, std::max(h, 1u)))),
        partCount((size_t{h} + rowsPerPart - 1) / rowsPerPart) {
    // A thread has two slots of pixels and deflated bytes, and filters a
    // part's rows through three rows of its own.
    const uint64_t partBytes = uint64_t{rowsPerPart} * stride;
    const uint64_t perThread = 2 * (pixelBytes() + partBytes) + partBytes + 3 * rowBytes;
    threads = std::max<size_t>(1, std::min<size_t>({partCount, limits.pngMaxThreads,
                                                    std::thread::hardware_concurrency(),
                                                    limits.pngWriterBytes / perThread}));
    slots.resize(2 * threads);
  }

  size_t pixelBytes() const { return (size_t{rowsPerPart} + 1) * width * 4; }
  Part& slot(size_t part) { return slots[part % slots.size()]; }
  void stop() {
    std::lock_guard lock(mutex);
    stopping = true;
    changed.notify_all();
  }
  void help();

  const uint32_t width, height;
  const bool rgba;
  const size_t bpp, rowBytes, stride;  // stride: the filter type byte and the row
  const uint32_t rowsPerPart;
  const size_t partCount;
  size_t threads = 1;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Part> slots;
  size_t read = 0;     // parts whose rows are in their slot
  size_t claimed = 0;  // parts handed to a thread
  size_t written = 0;  // parts passed to the sink
  bool stopping = false;
  Error failure;                 // the first failure of a helper
  std::exception_ptr exception;  // the first exception of a helper
};

// What one thread needs to filter and deflate one part after another.
class PartCoder {
 public:
  explicit PartCoder(const Job& job)
      : job_(job),
        compressor_(makeCompressor(6)),
        rows_(2 * job.bpp + 3 * job.rowBytes, 0),
        capacity_(size_t{job.rowsPerPart} * job.stride),
        filtered_(largeBuffer(capacity_ + 1)) {
    if (!inflater_.started()) throw std::bad_alloc();
  }

  // Filters the rows of part `index` and deflates them into `part`.
  Error code(size_t index, Part& part) {
    const uint32_t first = static_cast<uint32_t>(index * job_.rowsPerPart);
    const uint32_t end = std::min(job_.height, first + job_.rowsPerPart);
    filter(part.pixels.get(), first, end);
    part.rawSize = size_t{end - first} * job_.stride;
    part.adler = libdeflate_adler32(1, filtered_.get(), part.rawSize);
    // The same for every part, so a slot's buffer serves all the parts it
    // holds; 5 more bytes for what continueStream appends.
    const size_t room = libdeflate_deflate_compress_bound(compressor_.get(), capacity_) + 5;
    if (!part.deflated) part.deflated = largeBuffer(room);
    part.size = libdeflate_deflate_compress(compressor_.get(), filtered_.get(), part.rawSize,
                                            part.deflated.get(), room);
    if (part.size == 0) return Error::fail("png: compression failed");
    if (end < job_.height && !continueStream(part)) {
      return Error::fail("png: compression failed");
    }
    return {};
  }

 private:
  // Fills filtered_ with the rows [first, end), held in `pixels` after the
  // row above them, each its filter type byte and the filtered bytes. A
  // part's first row is filtered against the row above it, exactly as in one
  // pass over the picture.
  void filter(const uint8_t* pixels, uint32_t first, uint32_t end) {
    const size_t pixelStride = size_t{job_.width} * 4;
    const size_t bpp = job_.bpp, n = job_.rowBytes;
    // Each row is preceded by bpp zero bytes: the pixel left of the first one.
    uint8_t* prev = rows_.data() + bpp;
    uint8_t* cur = prev + n + bpp;
    uint8_t* scratch = cur + n;
    if (first > 0) {
      convertRow(pixels, job_.width, job_.rgba, prev);
    } else {
      std::fill_n(prev, n, 0);
    }
    for (uint32_t y = first; y < end; ++y) {
      convertRow(pixels + size_t{y - first + 1} * pixelStride, job_.width, job_.rgba, cur);
      filterRow(cur, prev, n, bpp, scratch, filtered_.get() + size_t{y - first} * job_.stride);
      std::swap(prev, cur);
    }
  }

  // libdeflate ends its output with a block marked final. A part that more
  // parts follow gets that mark cleared and an empty stored block appended,
  // which ends it on a byte boundary as zlib's sync flush does, so that the
  // next part can follow directly. zlib's inflate, asked to stop at every
  // block boundary (Z_BLOCK), tells where the last block's header begins and
  // how many bits of the last byte are unused. It inflates into filtered_,
  // whose rows are no longer needed; the byte of room beyond them means it
  // never stops for want of room before the last block's end.
  bool continueStream(Part& part) {
    z_stream& z = inflater_.stream();
    if (inflateReset(&z) != Z_OK) return false;
    z.next_in = part.deflated.get();
    z.avail_in = static_cast<uInt>(part.size);
    z.next_out = filtered_.get();
    z.avail_out = static_cast<uInt>(part.rawSize + 1);
    size_t lastHeader = 0;  // bit offset of the last block's header
    for (;;) {
      if (inflate(&z, Z_BLOCK) != Z_OK) return false;
      const bool atBoundary = (z.data_type & 128) != 0, inLastBlock = (z.data_type & 64) != 0;
      const unsigned unused = static_cast<unsigned>(z.data_type & 7);
      if (!atBoundary) continue;
      if (!inLastBlock) {
        lastHeader = static_cast<size_t>(z.next_in - part.deflated.get()) * 8 - unused;
        continue;
      }
      if (z.avail_in != 0 || z.total_out != part.rawSize) return false;
      uint8_t* const data = part.deflated.get();
      data[lastHeader / 8] &= static_cast<uint8_t>(~(1u << (lastHeader % 8)));
      // The stored block: a header of three zero bits right after the last
      // block (in the unused bits, cleared here, or in one more byte), then
      // padding to the byte boundary, LEN 0 and its complement NLEN.
      data[part.size - 1] &= static_cast<uint8_t>((1u << (8 - unused)) - 1);
      if (unused < 3) data[part.size++] = 0;
      static constexpr uint8_t kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
      std::memcpy(data + part.size, kEmptyStored, 4);
      part.size += 4;
      return true;
    }
  }

  const Job& job_;
  Compressor compressor_;
  std::vector<uint8_t> rows_;  // the row above, the row, and a scratch row
  size_t capacity_;            // filtered bytes of a whole part
  std::unique_ptr<uint8_t[]> filtered_;  // capacity_ + 1 bytes
  RawInflater inflater_;
};

// A helper thread: deflates parts until none is left or the job stops. Its
// failure or exception is left for the writing thread.
void Job::help() {
  try {
    PartCoder coder(*this);
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || claimed == partCount || claimed < read; });
      if (stopping || claimed == partCount) return;
      const size_t index = claimed++;
      Part& part = slot(index);
      lock.unlock();
      Error e = coder.code(index, part);
      lock.lock();
      if (e) {
        if (!failure) failure = std::move(e);
        changed.notify_all();
        return;
      }
      part.ready = true;
      changed.notify_all();
    }
  } catch (...) {
    std::lock_guard lock(mutex);
    if (!exception) exception = std::current_exception();
    changed.notify_all();
  }
}

// Reads the rows of part `index` into its slot, after the last row of the
// part before, which is still in its own slot: that slot is refilled only
// for a part read later than this one.
Error readPart(Job& job, size_t index, const RowReader& rows) {
  Part& part = job.slot(index);
  if (!part.pixels) part.pixels = largeBuffer(job.pixelBytes());
  const size_t pixelStride = size_t{job.width} * 4;
  const uint32_t first = static_cast<uint32_t>(index * job.rowsPerPart);
  const uint32_t count = std::min(job.height - first, job.rowsPerPart);
  if (index > 0) {
    std::memcpy(part.pixels.get(), job.slot(index - 1).pixels.get() + size_t{job.rowsPerPart} * pixelStride,
                pixelStride);
  }
  return rows(part.pixels.get() + pixelStride, count);
}

// The zlib stream: header, the parts, and the Adler-32 of all filtered bytes.
Error writeIdat(uint32_t width, uint32_t height, bool rgba, const RowReader& rows,
                const Limits& limits, const ByteSink& sink) {
  IdatWriter idat(sink);
  static constexpr uint8_t kZlibHeader[2] = {0x78, 0x9C};  // deflate, 32 KiB window, level 6
  if (Error e = idat.put(kZlibHeader, 2)) return e;

  Job job(width, height, rgba, limits);
  std::vector<std::jthread> helpers;
  // Declared after the helpers, so that on any way out it runs before they
  // are joined.
  struct StopOnExit {
    Job& job;
    ~StopOnExit() { job.stop(); }
  } stopOnExit{job};
  for (size_t t = 1; t < job.threads; ++t) {
    try {
      helpers.emplace_back([&job] { job.help(); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: fewer do the work
    }
  }

  PartCoder coder(job);
  uLong adler = 1;
  std::unique_lock lock(job.mutex);
  while (job.written < job.partCount) {
    if (job.exception) std::rethrow_exception(job.exception);
    if (job.failure) return job.failure;
    Part& next = job.slot(job.written);
    if (next.ready) {
      lock.unlock();
      adler = adler32_combine(adler, next.adler, static_cast<z_off_t>(next.rawSize));
      Error e = idat.put(next.deflated.get(), next.size);
      lock.lock();
      if (e) return e;
      next.ready = false;
      ++job.written;
    } else if (job.read < job.partCount && job.read < job.written + job.slots.size()) {
      // Reading comes first: only this thread can do it, and it feeds the helpers.
      const size_t index = job.read;
      lock.unlock();
      Error e = readPart(job, index, rows);
      lock.lock();
      if (e) return e;
      ++job.read;
      job.changed.notify_all();
    } else if (job.claimed < job.read) {
      const size_t index = job.claimed++;
      Part& part = job.slot(index);
      lock.unlock();
      Error e = coder.code(index, part);
      lock.lock();
      if (e) return e;
      part.ready = true;
    } else {
      job.changed.wait(lock);
    }
  }
  lock.unlock();

  uint8_t trailer[4];
  put32(trailer, static_cast<uint32_t>(adler));
  if (Error e = idat.put(trailer, sizeof trailer)) return e;
  return idat.finish();
}

}  // namespace

Error writePng(uint32_t width, uint32_t height, bool opaque, const RowReader& rows,
               const ByteSink& sink, const Limits& limits) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (Error e = sink(std::string_view(reinterpret_cast<const char*>(kSignature), 8))) return e;

  uint8_t ihdr[8 + 13 + 4] = {};
  put32(ihdr + 8, width);
  put32(ihdr + 12, height);
  ihdr[16] = 8;               // bit depth
  ihdr[17] = opaque ? 2 : 6;  // colour type; compression, filter, interlace stay 0
  if (Error e = sendChunk(sink, "IHDR", ihdr, 13)) return e;

  if (Error e = writeIdat(width, height, !opaque, rows, limits, sink)) return e;

  uint8_t iend[12];
  return sendChunk(sink, "IEND", iend, 0);
}

Error writePng(const Picture& picture, const ByteSink& sink, const Limits& limits) {
  const size_t stride = size_t{picture.width} * 4;
  size_t next = 0;  // bytes of the picture handed out
  const RowReader rows = [&](uint8_t* out, uint32_t count) {
    std::memcpy(out, picture.rgba.data() + next, count * stride);
    next += count * stride;
    return Error();
  };
  return writePng(picture.width, picture.height, isOpaque(picture), rows, sink, limits);
}

}  // namespace sw::image
