#include "pdf/flate_splice.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace sw::pdf {
namespace {

constexpr uint64_t kNoLimit = uint64_t{1} << 30;

// A zlib stream made by zlib itself: `data` cut into `parts`, each deflated
// at its own level and ended by `flush` (the last by Z_FINISH), so that a
// stream holds stored, fixed and dynamic blocks, and blocks that end on a
// byte or within one.
std::string zlibOf(const std::string& data, std::vector<int> levels, int strategy = Z_DEFAULT_STRATEGY,
                   int flush = Z_NO_FLUSH) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, levels[0], Z_DEFLATED, 15, 8, strategy), Z_OK);
  std::string out(deflateBound(&z, data.size()) + 64 * levels.size(), '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const size_t part = data.size() / levels.size();
  for (size_t i = 0; i < levels.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(deflateParams(&z, levels[i], strategy), Z_OK);
    }
    const bool last = i + 1 == levels.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + i * part));
    z.avail_in = static_cast<uInt>(last ? data.size() - i * part : part);
    EXPECT_NE(deflate(&z, last ? Z_FINISH : flush), Z_STREAM_ERROR);
  }
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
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
  // Six literals of 9 bits in a fixed block: 3 + 54 + 7 bits, the final
  // block ends on a byte boundary.
  const std::string onByte = "\xC0\xC1\xC2\xC3\xC4\xC5";
  struct Case {
    const char* name;
    std::string data, old;
  };
  const std::vector<Case> cases = {
      {"level 1", text, zlibOf(text, {1})},
      {"level 6", text, zlibOf(text, {6})},
      {"level 9", text, zlibOf(text, {9})},
      {"level 6, small: one dynamic block", small, zlibOf(small, {6})},
      {"fixed blocks", small, zlibOf(small, {6}, Z_FIXED)},
      {"fixed blocks ended within a byte", small, zlibOf(small, {6, 6, 6}, Z_FIXED, Z_BLOCK)},
      {"last block ends on a byte", onByte, zlibOf(onByte, {6}, Z_FIXED)},
      {"dynamic blocks, the last stored", text, zlibOf(text, {6, 6, 6, 6, 6, 6, 6, 6, 6, 0})},
      {"stored, dynamic and fixed blocks", text, zlibOf(text, {1, 1, 1, 1, 1, 1, 0, 9, 9, 9}, Z_FIXED)},
      {"sync-flushed parts", text, zlibOf(text, {6, 6, 6}, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH)},
      {"partial-flushed parts", text, zlibOf(text, {6, 6, 6}, Z_DEFAULT_STRATEGY, Z_PARTIAL_FLUSH)},
      {"Huffman codes only", text, zlibOf(text, {6}, Z_HUFFMAN_ONLY)},
      {"empty old data, level 6", "", zlibOf("", {6})},
      {"empty old data, level 0", "", zlibOf("", {0})},
      {"bytes after the trailer", small, zlibOf(small, {6}) + "\r\n"},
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
  const std::string good = zlibOf(text, {6});
  std::string badCheck = good;
  badCheck.back() = static_cast<char>(badCheck.back() ^ 1);
  std::string badBlock = good;
  badBlock[2] = static_cast<char>(badBlock[2] | 0x06);  // block type 3, reserved
  std::string withDictionary;
  {
    z_stream z{};
    deflateInit(&z, 6);
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>("BT /F1"), 6);
    withDictionary.resize(deflateBound(&z, text.size()));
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
      {"stored blocks, level 0", zlibOf(text, {0}), kNoLimit},
      {"incompressible, stored by level 9", zlibOf(binary, {9}), kNoLimit},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(spliceFlate(c.old, " q ", " Q ", c.limit)) << c.name;
  }
  EXPECT_TRUE(spliceFlate(good, " q ", " Q ", text.size())) << "data at the limit";
}

}  // namespace
}  // namespace sw::pdf
