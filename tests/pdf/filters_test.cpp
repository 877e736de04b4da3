/*
 * Exercises the stream filters from the single stages up to whole chains. Known vectors and round
 * trips fix what each encoder and decoder does, then predictors are undone on hand-made rows, and
 * decodeStream, encodeStream and spliceStream run stages as a stream's /Filter and /DecodeParms
 * ask. Malformed data, odd parameters and output beyond the limit must give an exact error text.
 * The last test has qpdf decode the encoders' output, since a round trip alone would miss a
 * mistake shared by both directions.
 */
#include "pdf/filters.h"

#include <gtest/gtest.h>

#include <random>

#include "pdf/filter_stages.h"
#include "pdf/parser.h"
#include "pdf/reader.h"
#include "pdf/stream_data.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"

namespace sw::pdf {
namespace {

using test::streamWith;

// Still a real bound, 1073741824 bytes, but far above what these tests decode.
constexpr uint64_t kNoLimit = 1u << 30;

// Takes ints so that values above 127, such as 0xFF, can be written in braces; as char
// initialisers they would be narrowing errors where char is signed.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// The generator's sequence is fixed by the standard, so a seed gives the same text on every
// platform; a library distribution would not promise that. The alphabet must be 1 to 26: 0 would
// divide by zero, and 1 gives nothing but the letter a.
std::string randomText(size_t n, unsigned seed, int alphabet) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>('a' + rng() % static_cast<unsigned>(alphabet));
  return s;
}

TEST(Filters, DecodesKnownVectors) {
  struct Case {
    std::string name;
    Result<std::string> got;
    std::string expected;
  };
  // In "hex odd" the lone last digit is padded with zero: 41 and 40 give "A@". In "runlength" 0xFD
  // repeats the next byte 257 - 253 = 4 times, 0x01 copies two bytes and 0x80 ends the data, so
  // the x is not read. "a85 max" is the largest group that fits in 32 bits.
  const std::vector<Case> cases = {
      {"hex", asciiHexDecode("48 65\n6c6C6F>ignored", kNoLimit), "Hello"},
      {"hex odd", asciiHexDecode("414", kNoLimit), "A@"},
      {"a85", ascii85Decode("87cURD_*#TDfTZ)+T~>", kNoLimit), "Hello, world!"},
      {"a85 brackets and z", ascii85Decode("<~z@:E^~>", kNoLimit), std::string(4, '\0') + "abc"},
      {"a85 spaces", ascii85Decode("9jqo^ B\nla~>", kNoLimit), "Man is"},
      {"a85 max", ascii85Decode("s8W-!~>", kNoLimit), bytes({255, 255, 255, 255})},
      // ISO 32000 7.4.4.2, example: codes 256 45 258 258 65 259 66 257
      {"lzw", lzwDecode(bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01}), true, kNoLimit),
       "-----A---B"},
      {"runlength", runLengthDecode(bytes({0xFD, 'A', 0x01, 'B', 'C', 0x80, 'x'}), kNoLimit),
       "AAAABC"},
      {"flate", flateDecode(flateEncode("hello hello hello"), kNoLimit), "hello hello hello"},
  };
  // The decoders ran while the table was built, so a failure shows up only here and must be caught
  // before the value is read.
  for (const auto& c : cases) {
    ASSERT_TRUE(c.got) << c.name << ": " << c.got.error().text();
    EXPECT_EQ(*c.got, c.expected) << c.name;
  }
}

// ASCII85 output is compared byte for byte: a line feed after every 72
// characters, "z" for four zero bytes, a short last group, the closing "~>".
TEST(Filters, EncodesAscii85AsWritten) {
  auto range = [](int from, int to) {
    std::string s;
    for (int v = from; v < to; ++v) s.push_back(static_cast<char>(v));
    return s;
  };
  // The first input makes 25 groups of five characters, a "z" and a last group of four for three
  // bytes: 130 characters, broken after 72. The second makes 14 groups and two more characters,
  // exactly 72, so the line feed comes even though only "~>" follows.
  const std::pair<std::string, std::string> cases[] = {
      {range(0, 100) + std::string(4, '\0') + "abc",
       "!!*-'\"9eu7#RLhG$k3[W&.oNg'GVB\"(`=52*$$(B+<_pR,UFcb-n-Vr/1iJ-0JP==1c70M3&\n"
       "s#]4?Ykm5X@_(6q'R884cEH9MJ8X:f1+h<)lt#=BSg3>[:ZC?t!MSz@:E^~>"},
      {range(100, 157), "A7]@cBPD3sCi+'.E,fo>FEMbNG^4U^I!pHnJ:W<)KS>/9Ll%\"IN/`jYOHG]iPa.Q$R$jD4S,\n~>"},
      {"", "~>"},
  };
  for (const auto& [in, expected] : cases) {
    EXPECT_EQ(ascii85Encode(in), expected);
    EXPECT_EQ(*ascii85Decode(expected, kNoLimit), in);
  }
}

TEST(Filters, RoundTripsEveryEncoder) {
  // One letter gives long runs and 26 give few repeats. The sizes cover empty input, a five-byte
  // input that leaves a single byte after a full ASCII85 group, 300 bytes, beyond the 128 a single
  // run can hold, and enough text to fill the LZW table.
  for (int alphabet : {1, 3, 26}) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{5}, size_t{300}, size_t{100000}}) {
      const std::string in = randomText(n, static_cast<unsigned>(n) + static_cast<unsigned>(alphabet), alphabet);
      EXPECT_EQ(*asciiHexDecode(asciiHexEncode(in), kNoLimit), in);
      EXPECT_EQ(*ascii85Decode(ascii85Encode(in), kNoLimit), in);
      EXPECT_EQ(*runLengthDecode(runLengthEncode(in), kNoLimit), in);
      EXPECT_EQ(*flateDecode(flateEncode(in), kNoLimit), in);
      for (bool early : {false, true})
        EXPECT_EQ(*lzwDecode(lzwEncode(in, early), early, kNoLimit), in) << n << " " << early;
    }
  }
}

TEST(Filters, LzwEarlyChangeMatters) {
  // Long enough for the code width to grow: read with the other setting, it breaks.
  const std::string in = randomText(20000, 7, 26);
  for (bool early : {false, true}) {
    auto other = lzwDecode(lzwEncode(in, early), !early, kNoLimit);
    // A wrong setting may end in an error or in wrong bytes, depending on where the code widths
    // part, so either counts. Testing for the error first keeps it from being read as a value.
    EXPECT_TRUE(!other || *other != in);
  }
}

TEST(Filters, RefusesMalformedData) {
  // Positions count from zero, so the x in "4x" is byte 1. The group s8W-" is one above the
  // largest 32-bit value. The first nine bits of FF FF are code 511, which a fresh LZW table does
  // not hold, and two bytes have been read by then. In the Flate case the low bits of FF name the
  // reserved block type 3.
  const std::vector<std::pair<Result<std::string>, std::string>> cases = {
      {asciiHexDecode("4x", kNoLimit), "ASCIIHexDecode: invalid character at byte 1"},
      {ascii85Decode("ab{", kNoLimit), "ASCII85Decode: invalid character at byte 2"},
      {ascii85Decode("s8W-\"~>", kNoLimit), "ASCII85Decode: group out of range at byte 4"},
      {ascii85Decode("a~>", kNoLimit), "ASCII85Decode: a final group of one character"},
      {lzwDecode(bytes({0xFF, 0xFF}), true, kNoLimit), "LZWDecode: invalid code 511 at byte 2"},
      {flateDecode("\x78\x9c\xff\xff\xff", kNoLimit), "FlateDecode: invalid block type"},
  };
  for (const auto& [got, message] : cases) {
    ASSERT_FALSE(got) << message;
    EXPECT_EQ(got.error().text(), message);
  }
}

TEST(Filters, AcceptsFlateWithoutItsChecksumOrEnd) {
  const std::string data = randomText(5000, 1, 4);
  const std::string z = flateEncode(data);
  EXPECT_EQ(*flateDecode(z.substr(0, z.size() - 4), kNoLimit), data);  // no Adler-32
  std::string wrongSum = z;
  // The last four bytes are the Adler-32 sum, so this damages the sum and leaves the compressed
  // data whole.
  wrongSum.back() ^= 1;
  EXPECT_EQ(*flateDecode(wrongSum, kNoLimit), data);
  EXPECT_EQ(*flateDecode(z.substr(2), kNoLimit), data);  // raw deflate without a header
  // Cut in the middle: what the complete part holds.
  const Result<std::string> cut = flateDecode(z.substr(0, z.size() / 2), kNoLimit);
  ASSERT_TRUE(cut);
  // Without this an empty result would pass, as it is a prefix of anything.
  EXPECT_GT(cut->size(), 0u);
  EXPECT_EQ(*cut, data.substr(0, cut->size()));
}

TEST(Filters, StopsAtTheDecodeLimit) {
  const uint64_t limit = 1 << 20;
  // One byte over the limit, which is enough for a refusal. The last check of the test decodes
  // exactly 1048576 bytes and succeeds, so the limit itself is allowed.
  const std::string big(limit + 1, '\0');
  const std::vector<std::pair<Result<std::string>, std::string>> cases = {
      {flateDecode(flateEncode(big), limit), "FlateDecode"},
      {lzwDecode(lzwEncode(big, true), true, limit), "LZWDecode"},
      {runLengthDecode(runLengthEncode(big), limit), "RunLengthDecode"},
      {ascii85Decode(ascii85Encode(big), limit), "ASCII85Decode"},
      {asciiHexDecode(asciiHexEncode(big), limit), "ASCIIHexDecode"},
  };
  for (const auto& [got, filter] : cases) {
    ASSERT_FALSE(got) << filter;
    EXPECT_EQ(got.error().text(), filter + ": decoded data exceeds the limit of 1048576 bytes");
  }
  EXPECT_EQ(flateDecode(flateEncode(std::string(limit, '\0')), limit)->size(), limit);
}

TEST(Predictors, UndoPngAndTiffRows) {
  struct Case {
    std::string name;
    PredictorParams params;
    std::string in, expected;
  };
  // Parameters are predictor, colours, bits per component and columns. For PNG the first byte of a
  // row picks its filter, whatever predictor from 10 up is given. The average row starts (0 + 10)
  // / 2 + 1 = 6, then (6 + 20) / 2 + 1 = 14. "png wraps" adds modulo 256: 200 + 100 gives 44. In
  // "tiff 4 bit" the samples 3 1 1 1 add up to 3 4 5 6.
  const std::vector<Case> cases = {
      // One row per PNG filter type; three columns of one byte, so bpp is 1.
      {"png none/sub/up", {12, 1, 8, 3}, bytes({0, 1, 2, 3, 1, 1, 1, 1, 2, 1, 1, 1}),
       bytes({1, 2, 3, 1, 2, 3, 2, 3, 4})},
      // Average: (left + up) / 2; Paeth picks the neighbour nearest to left + up - upleft.
      {"png average/paeth", {15, 1, 8, 3}, bytes({0, 10, 20, 30, 3, 1, 1, 1, 4, 1, 1, 1}),
       bytes({10, 20, 30, 6, 14, 23, 7, 15, 24})},
      {"png two colours", {10, 2, 8, 2}, bytes({1, 1, 2, 3, 4}), bytes({1, 2, 4, 6})},
      {"png short last row", {10, 1, 8, 3}, bytes({0, 1, 2, 3, 2, 1}), bytes({1, 2, 3, 2})},
      {"png wraps", {10, 1, 8, 2}, bytes({1, 200, 100}), bytes({200, 44})},
      {"tiff 8 bit", {2, 3, 8, 2}, bytes({10, 20, 30, 1, 2, 3}), bytes({10, 20, 30, 11, 22, 33})},
      {"tiff 16 bit", {2, 1, 16, 2}, bytes({1, 0, 0, 0xFF}), bytes({1, 0, 1, 0xFF})},
      {"tiff 4 bit", {2, 1, 4, 4}, bytes({0x31, 0x11}), bytes({0x34, 0x56})},
      {"none", {1, 1, 8, 1}, "abc", "abc"},
  };
  for (const auto& c : cases) {
    // unpredict rewrites its argument in place, so it is given a copy of the constant case.
    std::string data = c.in;
    auto e = unpredict(data, c.params);
    ASSERT_FALSE(e) << c.name << ": " << e.text();
    EXPECT_EQ(data, c.expected) << c.name;
  }
}

TEST(Predictors, RefuseParametersOutOfRange) {
  const std::vector<std::pair<PredictorParams, std::string>> cases = {
      {{3, 1, 8, 1}, "predictor: unknown /Predictor 3"},
      {{12, 0, 8, 1}, "predictor: /Colors 0 out of range"},
      {{12, 1, 3, 1}, "predictor: /BitsPerComponent 3 out of range"},
      {{12, 1, 8, 0}, "predictor: /Columns 0 out of range"},
      {{12, 4, 16, int64_t{1} << 40}, "predictor: /Columns 1099511627776 out of range"},
      {{12, 1, 8, 2}, "predictor: unknown PNG filter type 9 in row 0"},
  };
  for (const auto& [params, message] : cases) {
    // The leading 9 is no PNG filter type, but only the last case, whose parameters are valid,
    // gets as far as reporting it. The others must fail on their parameters first.
    std::string data = bytes({9, 1, 2});
    EXPECT_EQ(unpredict(data, params).text(), message);
  }
}

TEST(DecodeStream, RunsTheFilterChainWithItsParameters) {
  Document doc;
  // ASCIIHex of Flate of PNG-Up rows: the first filter is applied first.
  const std::string rows = bytes({2, 1, 2, 2, 1, 1});
  // Parameters pair with filters by position, so the null stands for the hexadecimal stage. The
  // encoders are nested the other way round, as the first filter to decode is the last one
  // applied. The Up rows then give 1 2 and, added to it, 2 3.
  Stream s = streamWith(
      "<< /Filter [/AHx /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 2 >>] >>",
      asciiHexEncode(flateEncode(rows)));
  auto got = decodeStream(doc, s);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, bytes({1, 2, 2, 3}));

  Stream plain = streamWith("<< >>", "as stored");
  EXPECT_EQ(*decodeStream(doc, plain), "as stored");

  // The texts name no object and no layer: the caller knows the object.
  const struct {
    const char* dict;
    const char* message;
    ErrorKind kind;
  } refused[] = {
      {"<< /Filter /DCTDecode >>", "/DCTDecode data is not decoded", ErrorKind::unsupported},
      {"<< /Filter [/FlateDecode /JPXDecode] >>", "/JPXDecode data is not decoded",
       ErrorKind::unsupported},
      {"<< /Filter /JBIG2Decode >>", "/JBIG2Decode data is not decoded", ErrorKind::unsupported},
      {"<< /Filter /CCITTFaxDecode >>", "/CCITTFaxDecode data is not decoded",
       ErrorKind::unsupported},
      {"<< /Filter /Foo >>", "unknown filter /Foo", ErrorKind::unsupported},
      {"<< /Filter 5 >>", "/Filter is neither a name nor an array", ErrorKind::damaged},
      {"<< /Filter /AHx >>", "ASCIIHexDecode: invalid character at byte 0", ErrorKind::damaged},
  };
  for (const auto& c : refused) {
    // The data is valid Flate, so in the chain with /JPXDecode the first stage can succeed and the
    // error belongs to the second name. Read as hexadecimal the same data fails at its first byte.
    Stream bad = streamWith(c.dict, flateEncode("x"));
    auto r = decodeStream(doc, bad);
    ASSERT_FALSE(r) << c.dict;
    EXPECT_EQ(r.error().text(), c.message);
    EXPECT_EQ(r.error().kind(), c.kind) << c.dict;
  }
}

TEST(DecodeStream, HonoursTheDocumentLimit) {
  Document doc;
  // decodeStream takes no limit argument; it uses the one in the document, here one byte less than
  // the data needs.
  doc.limits.maxDecodedBytes = 1000;
  Stream s = streamWith("<< /Filter /FlateDecode >>", flateEncode(std::string(1001, 'a')));
  const Error e = decodeStream(doc, s).error();
  EXPECT_EQ(e.text(), "FlateDecode: decoded data exceeds the limit of 1000 bytes");
  EXPECT_EQ(e.kind(), ErrorKind::limit);
}

TEST(EncodeStream, EncodesThroughTheSameChainAndDropsThePredictor) {
  Document doc;
  const std::string text = randomText(3000, 3, 5);
  // The second dictionary has three filters but two parameter entries, so the last filter runs
  // with its defaults. Its /EarlyChange 0 has to reach the LZW encoder as well as the decoder for
  // the text to come back.
  for (std::string dict : {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> >>",
                           "<< /Filter [/A85 /LZW /RL] /DecodeParms [null << /EarlyChange 0 >>] >>",
                           "<< /Filter [/ASCIIHexDecode /FlateDecode] >>", "<< >>"}) {
    Stream s = streamWith(dict, "old");
    ASSERT_FALSE(encodeStream(doc, s, text)) << dict;
    EXPECT_EQ(*s.dict.get("Length"), Object(static_cast<int64_t>(s.data.size())));
    auto back = decodeStream(doc, s);
    ASSERT_TRUE(back) << dict << ": " << back.error().text();
    EXPECT_EQ(*back, text) << dict;
  }
  Stream s = streamWith("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> >>", "");
  ASSERT_FALSE(encodeStream(doc, s, "abc"));
  // The new data is written without prediction, so parameters left behind would make a later
  // decode undo rows that were never made.
  EXPECT_EQ(s.dict.get("DecodeParms"), nullptr);
  Stream image = streamWith("<< /Filter /DCTDecode >>", "");
  EXPECT_EQ(encodeStream(doc, image, "x").text(), "cannot encode data for /DCTDecode");
}

// Content is wrapped in its compressed data where its filters allow it, and
// decodes to the wrapping around the old data either way; where it cannot be
// done the stream is left as it was, for the caller to decode and encode.
TEST(SpliceStream, WrapsFlateAfterTextEncodingsAndRefusesTheRest) {
  Document doc;
  const std::string text = randomText(5000, 9, 12), head = " q ", tail = " Q /Fm0 Do ";
  const std::string flate = flateEncode(text);
  std::string rows;  // PNG rows of five bytes, each after its filter byte 0
  // Filter byte 0 leaves a row unchanged, so these rows decode to the text itself. The case is
  // refused for its predictor alone: bytes put in front would have to fit into the rows.
  for (size_t i = 0; i < text.size(); i += 5) rows += '\0' + text.substr(i, 5);
  struct Case {
    std::string dict, data;
    bool spliced;
  };
  // Splicing is stricter than decoding. Flate must be the last filter, with at most one text
  // encoding before it, and complete: data without its checksum is refused here although
  // flateDecode accepts it. A /Predictor of 1 means none and does not stand in the way.
  const std::vector<Case> cases = {
      {"<< /Filter /FlateDecode >>", flate, true},
      {"<< /Filter [/Fl] /DecodeParms [<< /Predictor 1 >>] >>", flate, true},
      {"<< /Filter [/ASCII85Decode /FlateDecode] >>", ascii85Encode(flate), true},
      {"<< /Filter [/AHx /Fl] >>", asciiHexEncode(flate), true},
      {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >> >>", flateEncode(rows), false},
      {"<< /Filter /FlateDecode >>", flate.substr(0, flate.size() - 4), false},      // no checksum
      {"<< /Filter /FlateDecode >>", flate.substr(0, flate.size() / 2), false},      // cut short
      {"<< /Filter [/RunLengthDecode /FlateDecode] >>", runLengthEncode(flate), false},
      {"<< /Filter [/FlateDecode /FlateDecode] >>", flateEncode(flate), false},
      {"<< /Filter [/A85 /AHx /FlateDecode] >>", ascii85Encode(asciiHexEncode(flate)), false},
      {"<< /Filter /LZWDecode >>", lzwEncode(text, true), false},
      {"<< >>", text, false},
  };
  for (const Case& c : cases) {
    Stream s = streamWith(c.dict, c.data);
    auto decoded = spliceStream(doc, s, head, tail, kNoLimit);
    ASSERT_EQ(decoded.has_value(), c.spliced) << c.dict;
    if (!c.spliced) {
      // The caller falls back on decoding and encoding this same stream, so a refusal must not
      // have touched its data.
      EXPECT_EQ(s.data, c.data) << c.dict;
      continue;
    }
    // The value returned counts decoded bytes, at least those of the old text.
    EXPECT_GE(*decoded, text.size()) << c.dict;
    EXPECT_EQ(*s.dict.get("Length"), Object(static_cast<int64_t>(s.data.size()))) << c.dict;
    auto back = decodeStream(doc, s);
    ASSERT_TRUE(back) << c.dict << ": " << back.error().text();
    EXPECT_EQ(*back, head + text + tail) << c.dict;
  }
  // What is left of the budget binds: the data may not decode past it.
  Stream s = streamWith("<< /Filter /FlateDecode >>", flate);
  // One byte less than the old text decodes to, so the splice must give up, again leaving the data
  // alone.
  EXPECT_FALSE(spliceStream(doc, s, head, tail, text.size() - 1));
  EXPECT_EQ(s.data, flate);
}

// Each filter name, full or abbreviated, reaches its own stage both ways; an
// unknown name is refused both ways.
TEST(EncodeStream, EveryFilterNameUsesItsOwnStage) {
  Document doc;
  const std::string text = randomText(2000, 5, 4);
  // LZW is encoded with the early change because that is the default when a stream has no
  // /DecodeParms, as the streams below.
  const std::string flate = flateEncode(text), lzw = lzwEncode(text, true), hex = asciiHexEncode(text),
                    a85 = ascii85Encode(text), rl = runLengthEncode(text);
  for (auto [name, encoded] : std::vector<std::pair<std::string, std::string>>{
           {"FlateDecode", flate}, {"Fl", flate}, {"LZWDecode", lzw}, {"LZW", lzw},
           {"ASCIIHexDecode", hex}, {"AHx", hex}, {"ASCII85Decode", a85}, {"A85", a85},
           {"RunLengthDecode", rl}, {"RL", rl}}) {
    Stream s = streamWith("<< /Filter /" + name + " >>", "");
    ASSERT_FALSE(encodeStream(doc, s, text)) << name;
    // Comparing the encoded bytes catches a name wired to the wrong stage in both directions,
    // which a round trip would let through.
    EXPECT_EQ(s.data, encoded) << name;
    auto back = decodeStream(doc, s);
    ASSERT_TRUE(back) << name << ": " << back.error().text();
    EXPECT_EQ(*back, text) << name;
  }
  Stream unknown = streamWith("<< /Filter /Foo >>", "x");
  EXPECT_EQ(encodeStream(doc, unknown, "x").text(), "cannot encode data for /Foo");
  EXPECT_EQ(decodeStream(doc, unknown).error().text(), "unknown filter /Foo");
}

// qpdf decodes what our encoders wrote: an independent reader agrees with
// both LZW code-width rules, ASCII85, ASCIIHex and RunLength.
TEST(EncodeStream, QpdfDecodesOurEncodings) {
  SKIP_WITHOUT_HOST_TOOLS();
  const std::string text = randomText(60000, 11, 20);
  auto objects = test::twoPages();
  std::vector<std::string> dicts = {
      "/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>", "/Filter /LZWDecode",
      "/Filter [/ASCII85Decode /RunLengthDecode]", "/Filter /ASCIIHexDecode"};
  // Runs parallel to dicts, entry by entry. The third is encoded with RunLength first, because its
  // dictionary lists ASCII85 as the first filter to undo.
  std::vector<std::string> encoded = {lzwEncode(text, false), lzwEncode(text, true),
                                      ascii85Encode(runLengthEncode(text)), asciiHexEncode(text)};
  std::string extra;
  for (size_t i = 0; i < dicts.size(); ++i) {
    objects.push_back({static_cast<uint32_t>(7 + i), test::streamBody(encoded[i], dicts[i])});
    extra += std::to_string(7 + i) + " 0 R ";
  }
  // The catalog must refer to the added streams: qpdf drops objects that nothing refers to. The
  // list also keeps their order, so they are found below without relying on object numbers, which
  // qpdf may change.
  objects[0].body = "<< /Type /Catalog /Pages 2 0 R /Extra [" + extra + "] >>";
  // Decoding at level "all" is needed for RunLength, which qpdf leaves encoded at its default
  // level.
  const std::string decoded =
      test::qpdf(test::buildPdf(objects).bytes, "--stream-data=uncompress --decode-level=all");
  auto doc = readDocument(test::shared(decoded));
  ASSERT_TRUE(doc) << doc.error().text();
  const Array* list = doc->catalog()->get("Extra")->as<Array>();
  ASSERT_EQ(list->size(), dicts.size());
  for (const Object& ref : *list) {
    const Stream* s = doc->resolve(ref).as<Stream>();
    ASSERT_NE(s, nullptr);
    // A filter still present would mean that qpdf had not decoded the stream. Without one, the
    // stored bytes are qpdf's own result and none of our decoders takes part in the comparison.
    EXPECT_EQ(s->dict.get("Filter"), nullptr);
    EXPECT_EQ(storedBytes(*doc, *s).value(), text);
  }
}

}  // namespace
}  // namespace sw::pdf
