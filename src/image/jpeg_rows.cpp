// JpegRows, the one wrapper of libjpeg-turbo: baseline and progressive
// Huffman coding, one, three or four components. Chroma is expanded by
// repetition and YCbCr comes out as it is coded, so the colour conversion is
// ours and exact.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <memory>
#include <string>

#include "image/convert.h"
#include "image/decoders.h"
#include "image/jpeg_rows.h"
#include "image/ycc_row.h"

namespace sw::image {
namespace {

// Everything libjpeg's callbacks touch. It outlives the frames that longjmp
// leaves and holds nothing that needs a destructor.
struct JpegContext {
  jpeg_error_mgr err;  // first, so that cinfo->err leads back here
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  uint32_t maxScans;
  bool eof;  // the data ran out and libjpeg went on behind a made-up EOI
  char message[JMSG_LENGTH_MAX + 64];
  ErrorKind errorKind = ErrorKind::damaged;  // of the failure `message` describes
};

// libjpeg keeps its counts (sampling factors, components) in ints that
// jpeg_start_decompress has checked to be positive.
size_t asSize(int n) { return static_cast<size_t>(n); }

Error failure(const JpegContext& cx) { return Error::of(cx.errorKind, cx.message); }

JpegContext* context(j_common_ptr c) { return reinterpret_cast<JpegContext*>(c->err); }

[[noreturn]] void fail(j_common_ptr c, ErrorKind kind, const char* text) {
  JpegContext* cx = context(c);
  cx->errorKind = kind;
  std::snprintf(cx->message, sizeof cx->message, "%s", text);
  std::longjmp(cx->jump, 1);
}

bool unsupportedCode(int code) {
  switch (code) {
    case JERR_ARITH_NOTIMPL:
    case JERR_BAD_PRECISION:
    case JERR_CCIR601_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_EMPTY_IMAGE:
    case JERR_FRACT_SAMPLE_NOTIMPL:
    case JERR_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_SOF_UNSUPPORTED:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void onError(j_common_ptr c) {
  JpegContext* cx = context(c);
  char text[JMSG_LENGTH_MAX];
  c->err->format_message(c, text);
  int code = c->err->msg_code;
  if (cx->eof) {
    fail(c, ErrorKind::damaged, "unexpected EOF");
  } else if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE) {
    fail(c, ErrorKind::limit, "image: JPEG decoding needs more memory than allowed");
  } else {
    cx->errorKind = unsupportedCode(code) ? ErrorKind::unsupported : ErrorKind::damaged;
    std::snprintf(cx->message, sizeof cx->message, "%s%s",
                  unsupportedCode(code) ? "unsupported JPEG feature: " : "invalid JPEG format: ",
                  text);
    std::longjmp(cx->jump, 1);
  }
}

// libjpeg only warns about damaged coded data and fills in zeros; such a
// picture is refused instead of being marked as if it were whole.
void onMessage(j_common_ptr c, int level) {
  if (level >= 0) return;  // trace output
  switch (c->err->msg_code) {
    case JWRN_JPEG_EOF:
      // Where the data ended decides the error: inside coded data the
      // Huffman decoder reports the made-up EOI below; elsewhere it shows later.
      context(c)->eof = true;
      break;
    case JWRN_HIT_MARKER: fail(c, ErrorKind::damaged, "invalid JPEG format: short Huffman data");
    case JWRN_HUFF_BAD_CODE: fail(c, ErrorKind::damaged, "invalid JPEG format: bad Huffman code");
    default:
      break;  // tolerable: extraneous bytes, unknown JFIF or Adobe versions
  }
}

void onProgress(j_common_ptr c) {
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  JpegContext* cx = context(c);
  if (d->input_scan_number > 0 && static_cast<uint32_t>(d->input_scan_number) > cx->maxScans) {
    cx->errorKind = ErrorKind::unsupported;
    std::snprintf(cx->message, sizeof cx->message,
                  "unsupported JPEG feature: more than %u scans", cx->maxScans);
    std::longjmp(cx->jump, 1);
  }
}

enum class Kind { grey, rgb, ycc, cmyk };

// Adobe's CMYK and YCCK JPEGs, which are the ones in circulation, store 255
// for no ink; libjpeg hands the stored values on (YCCK already turned into
// CMYK), so the ink is 255 minus the sample.
void convertRow(Kind kind, const uint8_t* in, uint8_t* out, uint32_t width) {
  switch (kind) {
    case Kind::grey:
      for (uint32_t x = 0; x < width; ++x, ++in, out += 4) putGrey8(out, in[0]);
      break;
    case Kind::rgb:
      for (uint32_t x = 0; x < width; ++x, in += 3, out += 4) putOpaque8(out, in[0], in[1], in[2]);
      break;
    case Kind::ycc:
      putYccRow(in, out, width);
      break;
    case Kind::cmyk:
      for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
        putCmyk8(out, 255u - in[0], 255u - in[1], 255u - in[2], 255u - in[3]);
      }
      break;
  }
}

// Runs one step of libjpeg calls; false when libjpeg failed and jumped back
// here. The only place that catches libjpeg's longjmp: steps hold no objects
// that need destructors, and after a failed step the decoder is only destroyed.
template <class Step>
bool guarded(JpegContext& cx, Step step) {
  if (setjmp(cx.jump)) return false;
  step();
  return true;
}

Result<Kind> kindOf(const jpeg_decompress_struct& d) {
  if (d.arith_code) return Error::unsupported("unsupported JPEG feature: arithmetic coding");
  switch (d.num_components) {
    case 1:
      return Kind::grey;
    case 3:
      if (d.jpeg_color_space == JCS_RGB) return Kind::rgb;
      if (d.jpeg_color_space == JCS_YCbCr) return Kind::ycc;
      break;
    case 4:
      if (!d.saw_Adobe_marker) {
        return Error::unsupported(
            "unsupported JPEG feature: 4 components without an Adobe segment");
      }
      if (d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK) return Kind::cmyk;
      break;
  }
  return Error::unsupported("unsupported JPEG feature: " + std::to_string(d.num_components) +
                            " color components");
}

J_COLOR_SPACE outputSpace(Kind kind) {
  switch (kind) {
    case Kind::grey: return JCS_GRAYSCALE;
    case Kind::rgb: return JCS_RGB;
    case Kind::ycc: return JCS_YCbCr;
    case Kind::cmyk: return JCS_CMYK;
  }
  return JCS_UNKNOWN;
}

// Rows asked of libjpeg at once; it hands out what it has ready.
constexpr uint32_t kRowsPerRead = 16;

// Whether YCbCr can come out as planes, chroma repeated by us rather than by
// libjpeg: luma at the largest sampling, at most 2 x 2 (an MCU row of at most
// 16 rows), both chroma components alike and covering one or two luma samples
// each way. Sets the shifts from luma to chroma.
bool choosePlanes(const jpeg_decompress_struct& d, unsigned& shiftX, unsigned& shiftY) {
  const jpeg_component_info* c = d.comp_info;
  if (d.num_components != 3 || c[0].h_samp_factor != d.max_h_samp_factor ||
      c[0].v_samp_factor != d.max_v_samp_factor || d.max_h_samp_factor > 2 || d.max_v_samp_factor > 2 ||
      c[1].h_samp_factor != c[2].h_samp_factor || c[1].v_samp_factor != c[2].v_samp_factor) {
    return false;
  }
  auto shift = [](int luma, int chroma, unsigned& out) {
    out = luma == chroma ? 0 : 1;
    return luma == chroma || luma == 2 * chroma;
  };
  return shift(c[0].h_samp_factor, c[1].h_samp_factor, shiftX) &&
         shift(c[0].v_samp_factor, c[1].v_samp_factor, shiftY);
}

}  // namespace

// Everything one decoding needs, at a fixed address: libjpeg keeps pointers
// to the context.
struct JpegRows::Decoder {
  JpegContext cx{};
  jpeg_decompress_struct d{};
  Kind kind = Kind::grey;
  std::unique_ptr<uint8_t[]> samples;  // kRowsPerRead rows as libjpeg delivers them, not cleared
  // YCbCr in planes (see choosePlanes): one row of MCUs of each component.
  bool planar = false;
  unsigned chromaShiftX = 0, chromaShiftY = 0;
  uint8_t* plane[3] = {};
  size_t planeStride[3] = {};
  uint32_t groupRows = 0, groupServed = 0;  // picture rows in the MCU row, rows handed out of it
  uint32_t served = 0;                      // picture rows handed out
  bool failed = false;
  ~Decoder() { jpeg_destroy_decompress(&d); }
};

Result<JpegRows> JpegRows::open(std::string_view bytes, const Limits& limits) {
  auto decoder = std::make_unique<Decoder>();
  JpegContext& cx = decoder->cx;
  jpeg_decompress_struct& d = decoder->d;
  cx.maxScans = limits.maxJpegScans;
  d.err = jpeg_std_error(&cx.err);
  cx.err.error_exit = onError;
  cx.err.emit_message = onMessage;
  cx.err.output_message = [](j_common_ptr) {};
  cx.progress.progress_monitor = onProgress;
  bool created = guarded(cx, [&] {
    jpeg_create_decompress(&d);
    d.progress = &cx.progress;
    // Beyond this the coefficient buffers of a progressive picture would need
    // a backing store, which the library refuses: a clean error.
    d.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(limits.maxCodecBytes, LONG_MAX));
  });
  if (!created) return Error::internal("image: out of memory");

  // The memory source warns at the end of the data and then feeds a made-up
  // EOI, which onMessage and the checks in read() interpret.
  auto data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!guarded(cx, [&] {
        jpeg_mem_src(&d, data, static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&d, TRUE);
      })) {
    return failure(cx);
  }
  Result<Kind> kind = kindOf(d);
  if (!kind) return kind.error();
  decoder->kind = *kind;
  if (Error e = checkBandedSize("jpeg", d.image_width, d.image_height, limits)) return e;

  d.out_color_space = outputSpace(*kind);
  d.do_fancy_upsampling = FALSE;  // each chroma sample covers its whole cell
  d.do_block_smoothing = FALSE;
  d.dct_method = JDCT_ISLOW;
  decoder->planar = *kind == Kind::ycc && choosePlanes(d, decoder->chromaShiftX, decoder->chromaShiftY);
  d.raw_data_out = decoder->planar;
  if (!guarded(cx, [&] { jpeg_start_decompress(&d); })) return failure(cx);
  if (decoder->planar) {
    // Each component as wide as its whole blocks, as tall as its share of an MCU row.
    size_t total = 0;
    for (int c = 0; c < 3; ++c) {
      decoder->planeStride[c] = size_t{d.comp_info[c].width_in_blocks} * DCTSIZE;
      total += decoder->planeStride[c] * asSize(d.comp_info[c].v_samp_factor) * DCTSIZE;
    }
    decoder->samples = std::make_unique_for_overwrite<uint8_t[]>(total);
    uint8_t* next = decoder->samples.get();
    for (int c = 0; c < 3; ++c) {
      decoder->plane[c] = next;
      next += decoder->planeStride[c] * asSize(d.comp_info[c].v_samp_factor) * DCTSIZE;
    }
  } else {
    decoder->samples = std::make_unique_for_overwrite<uint8_t[]>(size_t{d.output_width} *
                                                                  asSize(d.output_components) * kRowsPerRead);
  }
  return JpegRows(std::move(decoder));
}

JpegRows::JpegRows(std::unique_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {}
JpegRows::JpegRows(JpegRows&&) noexcept = default;
JpegRows& JpegRows::operator=(JpegRows&&) noexcept = default;
JpegRows::~JpegRows() = default;

uint32_t JpegRows::width() const { return decoder_->d.output_width; }
uint32_t JpegRows::height() const { return decoder_->d.output_height; }

// read() for planes: libjpeg decodes a whole MCU row at a time, of which the
// rows below the picture are dropped. Runs inside guarded().
void JpegRows::readPlanes(Decoder& r, uint8_t* out, uint32_t count) {
  jpeg_decompress_struct& d = r.d;
  const uint32_t mcuRows = static_cast<uint32_t>(d.max_v_samp_factor) * DCTSIZE;  // at most 16
  while (count > 0) {
    if (r.groupServed == r.groupRows) {
      JSAMPROW rows[3][2 * DCTSIZE];
      JSAMPARRAY planes[3];
      for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < d.comp_info[c].v_samp_factor * DCTSIZE; ++i) {
          rows[c][i] = r.plane[c] + static_cast<size_t>(i) * r.planeStride[c];
        }
        planes[c] = rows[c];
      }
      if (jpeg_read_raw_data(&d, planes, mcuRows) == 0) {
        fail(reinterpret_cast<j_common_ptr>(&d), ErrorKind::damaged, "unexpected EOF");
      }
      r.groupRows = std::min(mcuRows, d.output_height - r.served);
      r.groupServed = 0;
    }
    const uint32_t y = r.groupServed, cy = y >> r.chromaShiftY;
    putYccPlanesRow(r.plane[0] + y * r.planeStride[0], r.plane[1] + cy * r.planeStride[1],
                    r.plane[2] + cy * r.planeStride[2], r.chromaShiftX, out, d.output_width);
    out += size_t{d.output_width} * 4;
    ++r.groupServed;
    ++r.served;
    --count;
  }
  if (r.served == d.output_height) jpeg_finish_decompress(&d);
}

Error JpegRows::read(uint8_t* out, uint32_t count) {
  Decoder& r = *decoder_;
  jpeg_decompress_struct& d = r.d;
  if (r.failed) return failure(r.cx);
  const size_t rowBytes = size_t{d.output_width} * asSize(d.output_components);
  const size_t stride = size_t{d.output_width} * 4;
  r.failed = !guarded(r.cx, [&] {
    if (r.planar) {
      readPlanes(r, out, count);
      return;
    }
    while (count > 0) {
      JSAMPROW rows[kRowsPerRead];
      for (uint32_t i = 0; i < kRowsPerRead; ++i) rows[i] = r.samples.get() + i * rowBytes;
      const JDIMENSION got = jpeg_read_scanlines(&d, rows, std::min(count, kRowsPerRead));
      if (got == 0) fail(reinterpret_cast<j_common_ptr>(&d), ErrorKind::damaged, "unexpected EOF");
      for (JDIMENSION i = 0; i < got; ++i, out += stride) convertRow(r.kind, rows[i], out, d.output_width);
      count -= got;
    }
    if (d.output_scanline == d.output_height) jpeg_finish_decompress(&d);
  });
  // Only once the whole picture is out: a later error would name the fault better.
  const bool done = r.planar ? r.served == d.output_height : d.output_scanline == d.output_height;
  if (!r.failed && r.cx.eof && done) {
    r.cx.errorKind = ErrorKind::damaged;
    std::snprintf(r.cx.message, sizeof r.cx.message, "unexpected EOF");
    r.failed = true;
  }
  if (r.failed) return failure(r.cx);
  return {};
}

}  // namespace sw::image
