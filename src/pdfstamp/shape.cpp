#include "pdfstamp/shape.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/utf8.h"
#include "pdfstamp/helvetica.h"
#include "pdfstamp/winansi.h"

namespace sw::pdfstamp {
namespace {

// Bidirectional classes, reduced to what a one-paragraph stamp line needs:
// no explicit embeddings, digits as the only weak type.
enum class Kind { L, R, Digit, Neutral };

Kind kindOf(hb_unicode_funcs_t* unicode, hb_codepoint_t c) {
  if ((c >= '0' && c <= '9') || (c >= 0x660 && c <= 0x669) || (c >= 0x6F0 && c <= 0x6F9)) {
    return Kind::Digit;
  }
  const hb_script_t script = hb_unicode_script(unicode, c);
  if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN) {
    return Kind::Neutral;
  }
  return hb_script_get_horizontal_direction(script) == HB_DIRECTION_RTL ? Kind::R : Kind::L;
}

// Embedding level of each character (even: left to right), as the Unicode
// bidirectional algorithm gives for a paragraph without explicit controls.
std::vector<int> levelsOf(const std::vector<Kind>& kinds) {
  Kind base = Kind::L;
  for (Kind k : kinds) {
    if (k == Kind::L || k == Kind::R) {
      base = k;
      break;
    }
  }
  // Digits after left-to-right text are left-to-right text; elsewhere they
  // count as right to left for the neutrals around them.
  std::vector<Kind> strong(kinds);
  Kind last = base;
  for (Kind& k : strong) {
    if (k == Kind::Digit) k = last == Kind::L ? Kind::L : Kind::Digit;
    if (k == Kind::L || k == Kind::R) last = k;
  }
  const auto side = [](Kind k) { return k == Kind::Digit ? Kind::R : k; };
  for (size_t i = 0; i < strong.size();) {
    if (strong[i] != Kind::Neutral) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < strong.size() && strong[j] == Kind::Neutral) ++j;
    const Kind before = i == 0 ? base : side(strong[i - 1]);
    const Kind after = j == strong.size() ? base : side(strong[j]);
    std::fill(strong.begin() + static_cast<long>(i), strong.begin() + static_cast<long>(j),
              before == after ? before : base);
    i = j;
  }
  std::vector<int> levels;
  for (Kind k : strong) {
    if (base == Kind::L) levels.push_back(k == Kind::L ? 0 : k == Kind::R ? 1 : 2);
    else levels.push_back(k == Kind::R ? 1 : 2);
  }
  return levels;
}

struct Run {
  unsigned begin, end;  // bytes of the line
  int level;
};

using Buffer = std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)>;

// Shapes `run` and appends its glyphs in visual order, each with the text of
// its cluster: a glyph that is the font's own glyph for one of the cluster's
// characters stands for that character, the rest of the text goes to the
// first glyph left without one.
void shapeRun(const StampFont& font, std::string_view line, const Run& run, hb_buffer_t* buffer,
              ShapedLine& out) {
  hb_buffer_clear_contents(buffer);
  hb_buffer_add_utf8(buffer, line.data(), static_cast<int>(line.size()), run.begin,
                     static_cast<int>(run.end - run.begin));
  hb_buffer_set_direction(buffer, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  // Only controls can lack a glyph here (the font holds every other
  // character); they show as spaces rather than as .notdef boxes.
  hb_codepoint_t space = 0;
  hb_font_get_nominal_glyph(font.hbFont.get(), ' ', &space);
  hb_buffer_set_not_found_glyph(buffer, space);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font.hbFont.get(), buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);

  std::vector<unsigned> starts;
  for (unsigned i = 0; i < count; ++i) starts.push_back(info[i].cluster);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

  const size_t first = out.glyphs.size();
  for (unsigned i = 0; i < count; ++i) {
    out.glyphs.push_back({info[i].codepoint, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset, {}});
    out.width += pos[i].x_advance;
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    const unsigned begin = starts[k];
    const unsigned end = k + 1 < starts.size() ? starts[k + 1] : run.end;
    std::vector<ShapedGlyph*> members;
    for (unsigned i = 0; i < count; ++i) {
      if (info[i].cluster == begin) members.push_back(&out.glyphs[first + i]);
    }
    std::string rest;
    hb_buffer_t* chars = hb_buffer_create();
    hb_buffer_add_utf8(chars, line.data() + begin, static_cast<int>(end - begin), 0, -1);
    unsigned n = 0;
    const hb_glyph_info_t* c = hb_buffer_get_glyph_infos(chars, &n);
    for (unsigned i = 0; i < n; ++i) {
      const std::string_view piece =
          line.substr(begin + c[i].cluster, (i + 1 < n ? c[i + 1].cluster : end - begin) - c[i].cluster);
      hb_codepoint_t nominal = 0;
      hb_font_get_nominal_glyph(font.hbFont.get(), c[i].codepoint, &nominal);
      auto own = std::find_if(members.begin(), members.end(), [&](ShapedGlyph* g) {
        return g->text.empty() && g->glyph == nominal && nominal != 0;
      });
      if (own != members.end()) (*own)->text = piece;
      else rest += piece;
    }
    hb_buffer_destroy(chars);
    if (rest.empty() || members.empty()) continue;
    auto bare = std::find_if(members.begin(), members.end(),
                             [](ShapedGlyph* g) { return g->text.empty(); });
    ((bare != members.end()) ? *bare : members.front())->text += rest;
  }
}

// Appends the characters of `run`, which start at `offsets` in `line`:
// reversed when the run goes right to left.
void appendReading(std::string& out, std::string_view line, const std::vector<unsigned>& offsets,
                   const Run& run) {
  std::vector<std::string_view> chars;
  for (size_t i = 0; i < offsets.size(); ++i) {
    if (offsets[i] < run.begin || offsets[i] >= run.end) continue;
    const unsigned end = i + 1 < offsets.size() ? offsets[i + 1] : static_cast<unsigned>(line.size());
    chars.push_back(line.substr(offsets[i], end - offsets[i]));
  }
  if (run.level % 2) std::reverse(chars.begin(), chars.end());
  for (std::string_view c : chars) out += c;
}

}  // namespace

ShapedLine shapeLine(const StampFont& font, std::string_view line) {
  ShapedLine out;
  Buffer buffer(hb_buffer_create(), hb_buffer_destroy);
  hb_buffer_add_utf8(buffer.get(), line.data(), static_cast<int>(line.size()), 0, -1);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
  if (count == 0) return out;
  hb_unicode_funcs_t* unicode = hb_buffer_get_unicode_funcs(buffer.get());
  std::vector<Kind> kinds;
  std::vector<unsigned> offsets;
  for (unsigned i = 0; i < count; ++i) {
    kinds.push_back(kindOf(unicode, info[i].codepoint));
    offsets.push_back(info[i].cluster);
  }
  const std::vector<int> levels = levelsOf(kinds);

  std::vector<Run> runs;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned end = i + 1 < count ? offsets[i + 1] : static_cast<unsigned>(line.size());
    if (!runs.empty() && runs.back().level == levels[i]) runs.back().end = end;
    else runs.push_back({offsets[i], end, levels[i]});
  }
  // Visual order: from the highest level down, reverse every stretch of runs
  // at that level or above.
  const int highest = std::max_element(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
                        return a.level < b.level;
                      })->level;
  for (int level = highest; level >= 1; --level) {
    for (auto it = runs.begin(); it != runs.end();) {
      if (it->level < level) {
        ++it;
        continue;
      }
      auto stop = std::find_if(it, runs.end(), [level](const Run& r) { return r.level < level; });
      std::reverse(it, stop);
      it = stop;
    }
  }
  for (const Run& run : runs) {
    shapeRun(font, line, run, buffer.get(), out);
    appendReading(out.readingText, line, offsets, run);
  }
  return out;
}

ShapedLine setAtHelveticaWidths(const StampFont& font, std::string_view codes) {
  ShapedLine out;
  hb_font_t* hb = font.hbFont.get();
  hb_codepoint_t space = 0;
  hb_font_get_nominal_glyph(hb, ' ', &space);
  for (char code : codes) {
    const auto c = static_cast<unsigned char>(code);
    const char32_t ch = winAnsiChar(c);
    std::string text;
    if (ch != 0) appendUtf8(text, ch);
    hb_codepoint_t glyph = 0;
    if (ch == 0 || !hb_font_get_nominal_glyph(hb, ch, &glyph)) glyph = space;
    // Font units, as shaping gives them; the layout measured Helvetica's.
    const auto advance =
        static_cast<int32_t>(std::lround(helveticaWidth(c) * font.unitsPerEm / 1000.0));
    out.readingText += text;
    out.glyphs.push_back({glyph, advance, 0, 0, glyph == space && ch != ' ' ? "" : text});
    out.width += advance;
  }
  return out;
}

}  // namespace sw::pdfstamp
