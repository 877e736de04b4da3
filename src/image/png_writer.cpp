#include "image/png_writer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "image/png_chunks.h"
#include "image/png_deflate.h"
#include "image/png_filter.h"
#include "platform/memory.h"
#include "platform/parallel.h"

namespace sw::image {
namespace {

bool isOpaque(const Picture& picture) {
  const uint8_t* p = picture.rgba.data();
  const size_t n = picture.rgba.size();
  for (size_t i = 3; i < n; i += 4) {
    if (p[i] != 255) return false;
  }
  return true;
}

// Room for `size` bytes, untouched, with huge pages asked for.
std::unique_ptr<uint8_t[]> largeBuffer(size_t size) {
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
  platform::preferHugePages(buffer.get(), size);
  return buffer;
}

// What a part in flight holds, from the reading of its rows to the writing
// of its deflated bytes; the part `slots` later reuses it. Made when first
// used, by the thread that uses it.
struct Slot {
  // The row above the part's first one (unused for the first part), then
  // the part's rows, as working-picture pixels.
  std::unique_ptr<uint8_t[]> pixels;
  std::unique_ptr<uint8_t[]> filtered;  // one byte more than a whole part's
  std::unique_ptr<uint8_t[]> deflated;
  std::vector<uint8_t> filterScratch;
  std::unique_ptr<PartDeflater> coders;
};

// The IDAT stream of one picture, written by the parts in turn. Each part
// reads its rows when the part before has read its own, filters and deflates
// them beside the other parts, and writes them when the part before has been
// written. A part starts only once the part `slots.size()` before it has been
// written, so at most that many are held, whatever the picture's height.
struct Job {
  Job(uint32_t w, uint32_t h, bool withAlpha, const Limits& limits, const RowReader& reader,
      IdatWriter& out)
      : width(w),
        height(h),
        rgba(withAlpha),
        rowBytes(size_t{w} * (withAlpha ? 4 : 3)),
        stride(rowBytes + 1),
        rowsPerPart(static_cast<uint32_t>(
            std::clamp<size_t>(limits.pngPartBytes / stride, 1, std::max(h, 1u)))),
        partCount((size_t{h} + rowsPerPart - 1) / rowsPerPart),
        rows(reader),
        idat(out) {
    // A part in flight holds its pixels, its filtered bytes, about as many
    // deflated ones, and the filter's three rows.
    const uint64_t partBytes = uint64_t{rowsPerPart} * stride;
    const uint64_t perSlot = pixelBytes() + 2 * partBytes + 3 * rowBytes;
    slots.resize(std::max<size_t>(
        1, std::min<size_t>({partCount, limits.pngMaxThreads, std::thread::hardware_concurrency(),
                             limits.pngWriterBytes / perSlot})));
  }

  size_t pixelBytes() const { return (size_t{rowsPerPart} + 1) * width * 4; }
  Slot& slot(size_t part) { return slots[part % slots.size()]; }

  // Waits until `ready()` holds, read under the lock; false once the job
  // has stopped.
  template <class Ready>
  bool await(Ready ready) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopping || ready(); });
    return !stopping;
  }
  void advance(size_t& count) {
    std::lock_guard lock(mutex);
    ++count;
    changed.notify_all();
  }
  // Ends the job with `e` (unless an earlier failure did), waking every part
  // that waits for another.
  void stop(Error e) {
    std::lock_guard lock(mutex);
    if (!failure) failure = std::move(e);
    stopping = true;
    changed.notify_all();
  }

  const uint32_t width, height;
  const bool rgba;
  const size_t rowBytes, stride;  // stride: the filter type byte and the row
  const uint32_t rowsPerPart;
  const size_t partCount;
  const RowReader& rows;
  IdatWriter& idat;

  std::vector<Slot> slots;
  std::mutex mutex;
  std::condition_variable changed;
  size_t read = 0;     // parts whose rows are in their slot
  size_t written = 0;  // parts passed to the sink
  bool stopping = false;
  Error failure;    // the first failure of a part
  uLong adler = 1;  // of the filtered bytes written, kept by the part writing
};

// Reads the rows of part `index` into its slot, after the last row of the
// part before, which is still in its own slot: that slot is refilled only
// for a part read later than this one.
Error readPart(Job& job, size_t index) {
  Slot& slot = job.slot(index);
  if (!slot.pixels) slot.pixels = largeBuffer(job.pixelBytes());
  const size_t pixelStride = size_t{job.width} * 4;
  const uint32_t first = static_cast<uint32_t>(index * job.rowsPerPart);
  const uint32_t count = std::min(job.height - first, job.rowsPerPart);
  if (index > 0) {
    const uint8_t* above = job.slot(index - 1).pixels.get() + size_t{job.rowsPerPart} * pixelStride;
    std::memcpy(slot.pixels.get(), above, pixelStride);
  }
  return job.rows(slot.pixels.get() + pixelStride, count);
}

// What a part's slot holds once its rows are deflated.
struct Coded {
  size_t size = 0;     // deflated bytes, 0 when the deflating failed
  size_t rawSize = 0;  // filtered bytes
  uint32_t adler = 1;  // Adler-32 of the filtered bytes
};

// Filters the rows of part `index` and deflates them in its slot.
Coded codePart(Job& job, size_t index) {
  Slot& slot = job.slot(index);
  const size_t capacity = size_t{job.rowsPerPart} * job.stride;
  if (!slot.coders) {
    slot.coders = std::make_unique<PartDeflater>();
    slot.filtered = largeBuffer(capacity + 1);
  }
  // The same for every part, so a slot's buffer serves all the parts it holds.
  const size_t room = partRoom(*slot.coders, capacity);
  if (!slot.deflated) slot.deflated = largeBuffer(room);
  const uint32_t first = static_cast<uint32_t>(index * job.rowsPerPart);
  const uint32_t count = std::min(job.height - first, job.rowsPerPart);
  filterRows(slot.pixels.get(), job.width, count, job.rgba, first == 0, slot.filterScratch,
             slot.filtered.get());
  const size_t rawSize = size_t{count} * job.stride;
  const uint32_t adler = libdeflate_adler32(1, slot.filtered.get(), rawSize);
  const bool last = index + 1 == job.partCount;
  return {deflatePart(*slot.coders, slot.filtered.get(), rawSize, slot.deflated.get(), room, last),
          rawSize, adler};
}

// Part `index` from its rows to the sink, each step in its turn. An empty
// Error also when the job stopped for another part's failure.
Error writePart(Job& job, size_t index) {
  // Only one part reads at a time, in order: the rows come from one reader.
  if (!job.await([&] { return job.read == index && index < job.written + job.slots.size(); })) {
    return {};
  }
  if (Error e = readPart(job, index)) return e;
  job.advance(job.read);

  const Coded coded = codePart(job, index);
  if (coded.size == 0) return Error::internal("png: compression failed");

  if (!job.await([&] { return job.written == index; })) return {};
  job.adler = adler32_combine(job.adler, coded.adler, static_cast<z_off_t>(coded.rawSize));
  if (Error e = job.idat.put(job.slot(index).deflated.get(), coded.size)) return e;
  job.advance(job.written);
  return {};
}

// The zlib stream: header, the parts, and the Adler-32 of all filtered bytes.
Error writeIdat(uint32_t width, uint32_t height, bool rgba, const RowReader& rows,
                const Limits& limits, const ByteSink& sink) {
  IdatWriter idat(sink);
  static constexpr uint8_t kZlibHeader[2] = {0x78, 0x9C};  // deflate, 32 KiB window, level 6
  if (Error e = idat.put(kZlibHeader, 2)) return e;

  Job job(width, height, rgba, limits, rows, idat);
  platform::forEachParallel(job.partCount, [&job](size_t index) {
    try {
      if (Error e = writePart(job, index)) job.stop(std::move(e));
    } catch (...) {
      job.stop(Error());  // wakes the parts waiting for this one; the exception goes on
      throw;
    }
  });
  if (job.failure) return job.failure;

  uint8_t trailer[4];
  put32(trailer, static_cast<uint32_t>(job.adler));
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
