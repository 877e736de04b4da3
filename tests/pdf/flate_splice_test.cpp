#include "pdf/flate_splice.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace sw::pdf {
namespace {

constexpr uint64_t kNoLimit = uint64_t{1} << 30;

// A part of the data and how zlib compresses it; 0 bytes means the rest.
struct Part {
  int level;
  size_t bytes = 0;
  int strategy = Z_DEFAULT_STRATEGY;
};

// A zlib stream made by zlib itself: `data` cut into `parts`, each deflated
// as it says and ended by `flush` (the last by Z_FINISH), so that a stream
// holds stored, fixed and dynamic blocks, and blocks that end on a byte or
// within one.
std::string zlibOf(const std::string& data, const std::vector<Part>& parts, int flush = Z_BLOCK) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, parts[0].level, Z_DEFLATED, 15, 8, parts[0].strategy), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64 * parts.size(), '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  size_t at = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(deflateParams(&z, parts[i].level, parts[i].strategy), Z_OK);
    }
    const bool last = i + 1 == parts.size();
    const size_t n = last || parts[i].bytes == 0 ? data.size() - at : parts[i].bytes;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    z.avail_in = static_cast<uInt>(n);
    at += n;
    EXPECT_NE(deflate(&z, last ? Z_FINISH : flush), Z_STREAM_ERROR);
  }
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// The same parts, each `bytes` long, at the levels given.
std::vector<Part> levels(std::vector<int> list, size_t bytes, int strategy = Z_DEFAULT_STRATEGY) {
  std::vector<Part> parts;
  for (int level : list) parts.push_back({level, bytes, strategy});
  return parts;
}

// Whether the last deflate block of zlib stream `stream` ends on a byte.
bool endsOnByte(const std::string& stream) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  char buf[4096];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  bool onByte = false;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    if (inflate(&z, Z_BLOCK) != Z_OK) break;
    if ((z.data_type & 192) == 192) {  // after the last block's end code
      onByte = (z.data_type & 7) == 0;
      break;
    }
  }
  inflateEnd(&z);
  return onByte;
}

// What zlib inflates `stream` to, checking its Adler-32; "<damaged>" if it fails.
std::string inflated(const std::string& stream) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  std::string out;
  char buf[4096];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "<damaged>";
}

std::string contentLike(size_t n) {
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < n) {
    s += "BT /F1 " + std::to_string(rng() % 20) + " Tf " + std::to_string(rng() % 600) + " " +
         std::to_string(rng() % 800) + " Td (word" + std::to_string(rng() % 1000) + ") Tj ET\n";
  }
  s.resize(n);
  return s;
}

std::string noise(size_t n) {
  std::mt19937 rng(11);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(FlateSplice, KeepsTheOldBlocksAndDecodesToTheWrappedData) {
  const std::string text = contentLike(100000), small = contentLike(300);
  // A stream whose last block ends on a byte boundary, found among lengths.
  std::string onByte, onByteOld;
  for (size_t n = 2000; onByteOld.empty() && n < 2200; ++n) {
    onByte = contentLike(n);
    if (endsOnByte(zlibOf(onByte, {{6}}))) onByteOld = zlibOf(onByte, {{6}});
  }
  ASSERT_FALSE(onByteOld.empty());
  ASSERT_FALSE(endsOnByte(zlibOf(text, {{6}})));
  struct Case {
    const char* name;
    std::string data, old;
  };
  const std::vector<Case> cases = {
      {"level 1", text, zlibOf(text, {{1}})},
      {"level 6", text, zlibOf(text, {{6}})},
      {"level 9", text, zlibOf(text, {{9}})},
      {"level 6, small: one dynamic block", small, zlibOf(small, {{6}})},
      {"last block ends on a byte", onByte, onByteOld},
      {"level 0 among others: stored, fixed and dynamic blocks", text,
       zlibOf(text, {{6, 40000}, {0, 3000}, {6, 2000, Z_FIXED}, {1, 500, Z_FIXED}, {9}})},
      {"dynamic blocks, the last stored", text, zlibOf(text, {{6, 95000}, {0}})},
      {"dynamic blocks, the last fixed", text, zlibOf(text, {{6, 95000}, {6, 0, Z_FIXED}})},
      {"parts ended within a byte", text, zlibOf(text, levels({6, 1, 9, 6}, 25000))},
      {"sync-flushed parts", text, zlibOf(text, levels({6, 6, 6}, 33000), Z_SYNC_FLUSH)},
      {"partial-flushed parts", text, zlibOf(text, levels({6, 6, 6}, 33000), Z_PARTIAL_FLUSH)},
      {"Huffman codes only", text, zlibOf(text, {{6, 0, Z_HUFFMAN_ONLY}})},
      {"empty old data, level 6", "", zlibOf("", {{6}})},
      {"empty old data, level 0", "", zlibOf("", {{0}})},
      {"bytes after the trailer", small, zlibOf(small, {{6}}) + "\r\n"},
  };
  // The leading bytes decide how far the old blocks are shifted: fixed
  // literals take 8 bits below 144 and 9 above, so these shift them by 0, 2,
  // 3 and 7 bits.
  const std::vector<std::string> prefixes = {"", " q ", " q \xE9", " q \xE9\xE9\xE9\xE9\xE9"};
  const std::vector<std::string> suffixes = {"", " Q  /Artifact <</Subtype /Watermark >>BDC q /Fm1 Do Q EMC "};
  for (const Case& c : cases) {
    ASSERT_EQ(inflated(c.old), c.data) << c.name;
    for (const std::string& prefix : prefixes) {
      for (const std::string& suffix : suffixes) {
        auto spliced = spliceFlate(c.old, prefix, suffix, kNoLimit);
        ASSERT_TRUE(spliced) << c.name << " with prefix \"" << prefix << "\"";
        EXPECT_EQ(spliced->inflated, c.data.size()) << c.name;
        EXPECT_TRUE(inflated(spliced->data) == prefix + c.data + suffix)
            << c.name << " with prefix \"" << prefix << "\" and suffix \"" << suffix << "\"";
        // The old blocks are carried over, not compressed again: the new
        // stream is the old one and a few bytes for each end.
        EXPECT_LE(spliced->data.size(), c.old.size() + prefix.size() * 9 / 8 + suffix.size() + 16)
            << c.name;
      }
    }
  }
}

TEST(FlateSplice, RefusesWhatItCannotCarryOver) {
  const std::string text = contentLike(5000), binary = noise(70000);
  const std::string good = zlibOf(text, {{6}});
  std::string badCheck = good;
  badCheck.back() = static_cast<char>(badCheck.back() ^ 1);
  std::string badBlock = good;
  badBlock[2] = static_cast<char>(badBlock[2] | 0x06);  // block type 3, reserved
  std::string withDictionary;
  {
    z_stream z{};
    deflateInit(&z, 6);
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>("BT /F1"), 6);
    withDictionary.resize(deflateBound(&z, static_cast<uLong>(text.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(withDictionary.data());
    z.avail_out = static_cast<uInt>(withDictionary.size());
    deflate(&z, Z_FINISH);
    withDictionary.resize(withDictionary.size() - z.avail_out);
    deflateEnd(&z);
  }
  struct Case {
    const char* name;
    std::string old;
    uint64_t limit;
  };
  const std::vector<Case> cases = {
      {"no checksum", good.substr(0, good.size() - 4), kNoLimit},
      {"checksum cut short", good.substr(0, good.size() - 1), kNoLimit},
      {"cut within the blocks", good.substr(0, good.size() / 2), kNoLimit},
      {"wrong checksum", badCheck, kNoLimit},
      {"reserved block type", badBlock, kNoLimit},
      {"raw deflate without a zlib header", good.substr(2, good.size() - 6), kNoLimit},
      {"preset dictionary", withDictionary, kNoLimit},
      {"empty", "", kNoLimit},
      {"data over the limit", good, text.size() - 1},
      // Compressing it again is smaller, or no larger and as quick.
      {"stored blocks, level 0", zlibOf(text, {{0}}), kNoLimit},
      {"incompressible, stored by level 9", zlibOf(binary, {{9}}), kNoLimit},
      {"fixed codes throughout", zlibOf(text, {{6, 0, Z_FIXED}}), kNoLimit},
      {"a fixed block of a few bytes", zlibOf("BT ET", {{6}}), kNoLimit},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(spliceFlate(c.old, " q ", " Q ", c.limit)) << c.name;
  }
  EXPECT_TRUE(spliceFlate(good, " q ", " Q ", text.size())) << "data at the limit";
}

}  // namespace
}  // namespace sw::pdf
