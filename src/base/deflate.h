// Owned compression handles: libdeflate's whole-buffer coders and zlib's
// streaming inflater, each freed however its owner is left (a return, an
// exception of a resize).
#pragma once

#include <libdeflate.h>
#include <zlib.h>

#include <memory>

namespace sw {

struct LibdeflateFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, LibdeflateFree>;
using Decompressor = std::unique_ptr<libdeflate_decompressor, LibdeflateFree>;

// At `level` (1 to 12); throws std::bad_alloc when none can be had.
Compressor makeCompressor(int level);
// Throws std::bad_alloc when none can be had.
Decompressor makeDecompressor();

// zlib's inflater on raw deflate data (no zlib header or trailer). Check
// started() before use: zlib could not set it up when it is false.
class RawInflater {
 public:
  RawInflater();
  ~RawInflater();
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;

  bool started() const { return started_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool started_ = false;
};

}  // namespace sw
