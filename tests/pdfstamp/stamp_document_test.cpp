// stampDocument on documents built in memory: the shared objects, the forms,
// the rotation fold, the placement, the resource names and the content.
#include "pdfstamp/stamp_document.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "pdf/filter_stages.h"
#include "pdf/filters.h"
#include "pdf/pages.h"
#include "pdf/stream_data.h"
#include "pdf/xmp.h"
#include "pdfstamp/font_choice.h"
#include "pdfstamp/stamp_layout.h"
#include "pdfstamp/stamp_pdf.h"
#include "pdfstamp/stamp_spec.h"
#include "support/pdf_builder.h"

namespace sw::pdfstamp {
namespace {

using test::dictOf;

using pdf::Array;
using pdf::Dict;
using pdf::Document;
using pdf::makeName;
using pdf::Object;
using pdf::Ref;

// Shared by every stamp in these tests. The opacity 0.300000 comes back as the 0.3 of the graphics
// state, and the rotation of 45 as the 0.70711 entries of the placement matrix.
constexpr const char* kDescription = "points:48, rotation:45, op:0.300000, color:#FF0000";

// EXPECT is used here because ASSERT macros need a function that returns void.
StampSpec stampOf(const std::string& text) {
  auto stamp = parseStamp(text, kDescription);
  EXPECT_TRUE(stamp) << stamp.error().text();
  return *stamp;
}

// Without `contents` the page has no /Contents key at all, which is a case of its own: such a page
// gets the stamp with no q and Q around it.
Dict pageOf(double w, double h, Object contents = {}) {
  Dict page = dictOf({{"Type", makeName("Page")}, {"MediaBox", Array{0, 0, w, h}}});
  if (!contents.isNull()) page.set("Contents", contents);
  return page;
}

// The bytes are stored as given, so a `dict` with a /Filter needs data already encoded that way.
// On an empty document the streams take the numbers 1, 2, 3 in the order they are added, and some
// tests write those references out.
Ref addStream(Document& doc, std::string data, Dict dict = {}) {
  pdf::Stream s;
  s.dict = std::move(dict);
  s.setData(std::move(data));
  return *doc.add(std::move(s));
}

// Object 1 the catalog, object 2 the page tree root holding `rootEntries`,
// then the pages. Streams the pages refer to must be added before.
Document makeDoc(std::vector<Dict> pages, Dict rootEntries = {}, Document doc = {}) {
  // Both objects are added empty to get their numbers first: the pages need the tree as /Parent,
  // and the tree needs the pages as /Kids. With streams already in `doc` the two come after them,
  // not at 1 and 2.
  Ref catalog = *doc.add(Dict{});
  Ref tree = *doc.add(Dict{});
  Array kids;
  for (Dict& p : pages) {
    p.set("Parent", tree);
    kids.emplace_back(*doc.add(Object(std::move(p))));
  }
  // Set on top of the caller's entries, so an attribute meant for inheritance, such as /Rotate or
  // /Resources, stays in the root beside these three.
  rootEntries.set("Type", makeName("Pages"));
  rootEntries.set("Count", static_cast<int64_t>(kids.size()));
  rootEntries.set("Kids", kids);
  doc.replace(tree.num, rootEntries);
  doc.replace(catalog.num, dictOf({{"Type", makeName("Catalog")}, {"Pages", tree}}));
  doc.trailer.set("Root", catalog);
  return doc;
}

// Takes a reference or a direct dictionary, and gives a stream's own dictionary for a form.
// Anything else gives a static empty dictionary, so lookups can be chained; the `get` at the end
// of a chain can still return null.
const Dict& dictAt(const Document& doc, const Object& o) {
  static const Dict none;
  const Dict* d = doc.resolve(o).dict();
  return d ? *d : none;
}

// The pages in document order. A broken page tree fails the test and gives an empty list.
std::vector<Ref> pagesOf(const Document& doc) {
  auto pages = pdf::pageList(doc);
  EXPECT_TRUE(pages) << pages.error().text();
  return pages ? *pages : std::vector<Ref>{};
}

// A stream's bytes, inflated when it is Flate-compressed.
std::string dataOf(const Document& doc, const Object& ref) {
  const auto* s = doc.resolve(ref).as<pdf::Stream>();
  // A marker in place of data, so a wrong reference shows up as a failed comparison with readable
  // text.
  if (!s) return "<not a stream>";
  const Object* filter = s->dict.get("Filter");
  const std::string stored = pdf::storedBytes(doc, *s).value();
  // Data under another filter, or under an array of filters, comes back as stored. The DCTDecode
  // stream of the sharing test is compared in that form.
  if (!filter || !filter->isName("FlateDecode")) return stored;
  // Room for 65536 bytes. Longer content does not fit and would read as damaged, so the test with
  // large pages decodes through pdf::decodeStream instead.
  std::string out(1 << 16, '\0');
  // `uncompress` reads the buffer's capacity from `size` and writes the true length back to it;
  // the resize below then cuts off the unused zero bytes.
  uLongf size = static_cast<uLongf>(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(stored.data()),
                 static_cast<uLong>(stored.size())) != Z_OK) {
    return "<damaged>";
  }
  out.resize(size);
  return out;
}

// The page's content streams as they stand.
std::vector<std::string> contentsOf(const Document& doc, Ref page) {
  const Object* contents = dictAt(doc, page).get("Contents");
  // No /Contents gives an empty list, while a single stream gives a list of one. Tests rely on the
  // count to see whether streams were added around the originals.
  if (!contents) return {};
  if (const auto* a = doc.resolve(*contents).as<Array>()) {
    std::vector<std::string> out;
    for (const Object& item : *a) out.push_back(dataOf(doc, item));
    return out;
  }
  return {dataOf(doc, *contents)};
}

// A page's streams as one content: each ends a token.
std::string joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) s += p + "\n";
  return s;
}

// The stamp operators at the end of a page's content.
struct Drawn {
  // The six operands of cm in their PDF order: a point (x, y) goes to (m0 x + m2 y + m4, m1 x + m3
  // y + m5).
  double m[6] = {};
  std::string gs, fm;
};

// Reads the stamp back from content. The pattern is tied to the end, so on a page stamped twice it
// gives the later stamp, and a stamp followed by other operators counts as missing.
std::optional<Drawn> stampAtEnd(const std::string& content) {
  static const std::regex re(
      R"( /Artifact <</Subtype /Watermark /Type /Pagination >>BDC q (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) cm /(GS\d+) gs /(Fm\d+) Do Q EMC \s*$)");
  std::smatch m;
  if (!std::regex_search(content, m, re)) return std::nullopt;
  Drawn d;
  // Match 0 is the whole text, so the matrix is in 1 to 6 and the two resource names, without
  // their slashes, in 7 and 8.
  for (size_t i = 0; i < 6; ++i) d.m[i] = std::stod(m[i + 1]);
  d.gs = m[7];
  d.fm = m[8];
  return d;
}

// Looks a name up as a page would: its own /Resources or the inherited ones, with a reference
// allowed at each level. The entry is returned unresolved, so comparing two results tells whether
// pages share one object. A missing entry gives a null object.
const Object& resource(const Document& doc, Ref page, const char* category,
                       const std::string& name) {
  static const Object none;
  const Object* res = pdf::inheritedAttribute(doc, page, "Resources");
  const Object* sub = res ? dictAt(doc, *res).get(category) : nullptr;
  const Object* entry = sub ? dictAt(doc, *sub).get(name) : nullptr;
  return entry ? *entry : none;
}

// Where the stamp's box centre lands on the page.
std::pair<double, double> stampCentre(const Document& doc, Ref page) {
  auto drawn = stampAtEnd(joined(contentsOf(doc, page)));
  // NaN is near no number, so a page without a stamp fails the EXPECT_NEAR checks of the caller.
  if (!drawn) return {NAN, NAN};
  const Array* box =
      dictAt(doc, resource(doc, page, "XObject", drawn->fm)).get("BBox")->as<Array>();
  // The form's box starts at 0, 0, so half its far corner is its centre.
  const double cx = (*box)[2].number() / 2, cy = (*box)[3].number() / 2;
  const double* m = drawn->m;
  // The cm matrix applied to the centre. In the worked placement on a 595 x 842 page, x and y add
  // up to 210.72 + 299.89 + 0.70711 * 294 = 718.5, which is 297.5 + 421, the page's middle.
  return {m[0] * cx + m[2] * cy + m[4], m[1] * cx + m[3] * cy + m[5]};
}

// q and Q pair up and never close more than was opened.
bool balanced(const std::string& content) {
  int depth = 0;
  for (size_t i = 0; i < content.size(); ++i) {
    // A q or Q counts when it stands as a token of its own, with white space or an end of the
    // content on both sides; a letter inside a longer word is passed over.
    const bool alone =
        (i == 0 || std::isspace(static_cast<unsigned char>(content[i - 1]))) &&
        (i + 1 == content.size() || std::isspace(static_cast<unsigned char>(content[i + 1])));
    if (!alone) continue;
    if (content[i] == 'q') ++depth;
    // Failing as soon as the depth drops below zero catches content such as "Q q", whose count
    // comes out even although it closes a state it never opened.
    if (content[i] == 'Q' && --depth < 0) return false;
  }
  return depth == 0;
}

// Finds the forms by their /Subtype, in ascending object number, so with two stampings the first
// one's form comes first.
std::vector<Ref> formsOf(const Document& doc) {
  std::vector<Ref> forms;
  for (const auto& [num, o] : doc.objects) {
    if (const Dict* d = o.obj.dict(); d && d->get("Subtype") && d->get("Subtype")->isName("Form")) {
      forms.push_back(Ref{num, o.gen});
    }
  }
  return forms;
}

TEST(StampDocument, MakesTheSharedObjectsAndTheForm) {
  Document doc;
  Ref content = addStream(doc, "0 0 m 100 100 l S");
  // `content` stays valid although the document is moved into makeDoc and back, because a Ref is
  // just a number and a generation.
  doc = makeDoc({pageOf(595, 842, content), pageOf(595, 842)}, {}, std::move(doc));
  doc.version = "2.0";
  // The highest number in use before stamping. The new objects are expected directly after it,
  // which pins the order in which they are added.
  const uint32_t before = doc.objects.rbegin()->first;
  const StampSpec stamp = stampOf("AAAAAMWWW");
  // An Error converts to true when something went wrong, so ASSERT_FALSE means the stamping
  // succeeded.
  ASSERT_FALSE(stampDocument(doc, stamp));

  // The document was set to 2.0 above, so the version is written even where that lowers it.
  EXPECT_EQ(doc.version, "1.7");
  // Layer, graphics state and font come first, in that order.
  const Ref layer{before + 1, 0}, state{before + 2, 0}, font{before + 3, 0};
  EXPECT_EQ(
      *doc.find(layer),
      Object(dictOf({{"Type", makeName("OCG")},
                     {"Name", pdf::makeString("Watermark")},
                     {"Usage", dictOf({{"PageElement", dictOf({{"Subtype", makeName("FG")}})},
                                       {"View", dictOf({{"ViewState", makeName("ON")}})},
                                       {"Print", dictOf({{"PrintState", makeName("ON")}})},
                                       {"Export", dictOf({{"ExportState", makeName("ON")}})}})}})));
  // One automatic state entry for each event; the three differ just in the event's name and each
  // lists the new layer.
  auto usage = [&](const char* event) {
    return Object(dictOf({{"Event", makeName(event)},
                          {"Category", Array{makeName(event)}},
                          {"OCGs", Array{layer}}}));
  };
  EXPECT_EQ(
      *doc.catalog()->get("OCProperties"),
      Object(dictOf({{"OCGs", Array{layer}},
                     {"D", dictOf({{"AS", Array{usage("View"), usage("Print"), usage("Export")}},
                                   {"ON", Array{layer}},
                                   {"Order", Array{}},
                                   {"RBGroups", Array{}}})}})));
  // The single opacity goes to both constants: CA for strokes and ca for fills.
  EXPECT_EQ(*doc.find(state),
            Object(dictOf({{"Type", makeName("ExtGState")}, {"CA", 0.3}, {"ca", 0.3}})));
  EXPECT_EQ(*doc.find(font), Object(dictOf({{"Type", makeName("Font")},
                                            {"Subtype", makeName("Type1")},
                                            {"BaseFont", makeName("Helvetica")},
                                            {"Encoding", makeName("WinAnsiEncoding")}})));

  // Both pages use one form; it has its own resource dictionary.
  const auto forms = formsOf(doc);
  ASSERT_EQ(forms.size(), 1u);
  // Page 1 of 2. The text does not depend on the page, so the layout computed for the first page
  // also has to match the form the second one shows.
  const StampLayout layout = layoutStamp(stamp, 1, 2, 595, 842);
  // The resource dictionary is added before the form that refers to it, so it takes the fourth new
  // number and the form the fifth.
  const Ref formResources{before + 4, 0};
  EXPECT_EQ(forms[0], (Ref{before + 5, 0}));
  EXPECT_EQ(layout.width, 294);  // the size rule's worked example: 42 points
  EXPECT_EQ(dictAt(doc, forms[0]), dictOf({{"Type", makeName("XObject")},
                                           {"Subtype", makeName("Form")},
                                           {"BBox", Array{0, 0, layout.width, layout.height}},
                                           {"Matrix", Array{1, 0, 0, 1, 0, 0}},
                                           {"OC", layer},
                                           {"Resources", formResources},
                                           {"Filter", makeName("FlateDecode")}}));
  EXPECT_EQ(dataOf(doc, forms[0]), layout.content);
  EXPECT_EQ(*doc.find(formResources),
            Object(dictOf({{"Font", dictOf({{"F1", font}})},
                           {"ProcSet", Array{makeName("PDF"), makeName("Text"), makeName("ImageB"),
                                             makeName("ImageC"), makeName("ImageI")}}})));

  // The worked example of the placement, and the page's resources.
  const std::string ops =
      " /Artifact <</Subtype /Watermark /Type /Pagination >>BDC q 0.70711 0.70711 -0.70711 "
      "0.70711 210.72103 299.88958 cm /GS0 gs /Fm0 Do Q EMC ";
  // Existing content is enclosed in q and Q so that a state it leaves changed cannot shift or
  // recolour the stamp after it. With a single unshared stream, all of it goes into that stream.
  const auto pages = pagesOf(doc);
  EXPECT_EQ(contentsOf(doc, pages[0]), std::vector<std::string>{" q 0 0 m 100 100 l S Q " + ops});
  EXPECT_EQ(contentsOf(doc, pages[1]), std::vector<std::string>{ops});  // had no content
  for (Ref page : pages) {
    // The names are free on both pages, so both start at number 0, and both point to the same two
    // shared objects.
    EXPECT_EQ(resource(doc, page, "ExtGState", "GS0"), Object(state));
    EXPECT_EQ(resource(doc, page, "XObject", "Fm0"), Object(forms[0]));
  }
}

// An optional content group with just the type and name, enough to be listed in /OCGs.
Ref layerNamed(Document& doc, const char* name) {
  return *doc.add(dictOf({{"Type", makeName("OCG")}, {"Name", pdf::makeString(name)}}));
}

// The stamp joins only a "Watermark" layer of an earlier stamp: the document's
// own layers may be off (the first one here is), so a new layer is added after
// them and switched on, and their settings stay.
TEST(StampDocument, UsesItsOwnLayerOrRefusesCorruptOnes) {
  // One message covers both faults: an /OCGs that is no array and an array element that is no
  // reference.
  const std::string corrupt = "pdf: OCProperties: corrupt OCGs element";
  const struct {
    const char* name;
    std::function<Object(Document&)> ocgs;  // the /OCGs entry; null for none
    std::string error;
    int reuses;  // the index of the layer the stamp joins; -1 for a new one
  } cases[] = {
      {"own layers", [](Document& d) { return Object(Array{layerNamed(d, "Guides"), layerNamed(d, "Text")}); },
       "", -1},
      {"indirect array", [](Document& d) { return Object(*d.add(Array{layerNamed(d, "Guides")})); }, "", -1},
      {"an earlier stamp's layer",
       [](Document& d) { return Object(Array{layerNamed(d, "Guides"), layerNamed(d, "Watermark")}); }, "", 1},
      {"empty array", [](Document&) { return Object(Array{}); }, "", -1},
      {"no OCGs", [](Document&) { return Object(); }, "", -1},
      {"not an array", [](Document&) { return Object(int64_t{5}); }, corrupt, -1},
      {"not a reference", [](Document&) { return Object(Array{dictOf({})}); }, corrupt, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = makeDoc({pageOf(595, 842)});
    Ref content = addStream(doc, "0 0 m 1 1 l S");
    // Set after makeDoc, through the page's stored dictionary, because the document has to exist
    // before its layers can be added to it.
    doc.find(pagesOf(doc).at(0))->as<Dict>()->set("Contents", content);
    Object ocgs = c.ocgs(doc);
    // The groups are copied before stamping, whether the array is direct or indirect, since the
    // stamp may append to the original. For a null or a number the copy stays empty.
    Array ownGroups;
    if (const Array* groups = doc.resolve(ocgs).as<Array>()) ownGroups = *groups;
    Dict own;
    Array off;
    // The first group is switched off, so a stamp that joined it would be hidden. In the reuse
    // case that is "Guides", while "Watermark" at index 1 stays on.
    if (!ownGroups.empty()) off.push_back(ownGroups[0]);
    own.set("OFF", off);
    own.set("Order", ownGroups);
    Dict props;
    props.set("D", own);
    if (!ocgs.isNull()) props.set("OCGs", ocgs);
    doc.catalog()->set("OCProperties", props);
    // A copy, not a reference into the catalog, so that later changes there show up in the
    // comparison.
    const Object before = *doc.catalog()->get("OCProperties");
    // A refused document must not be left with a half-made layer or font, so the object count is
    // compared too.
    const size_t objects = doc.objects.size();

    Error e = stampDocument(doc, stampOf("Draft"));
    EXPECT_EQ(e.text(), c.error);
    if (e) {
      EXPECT_EQ(dataOf(doc, content), "0 0 m 1 1 l S");  // no page touched
      EXPECT_EQ(doc.objects.size(), objects);
      continue;
    }
    const Ref form = formsOf(doc).at(0);
    // The layer is found through the form that uses it, so the checks below concern the layer that
    // really governs the stamp.
    const Object& layer = *dictAt(doc, form).get("OC");
    const Dict& after = dictAt(doc, *doc.catalog()->get("OCProperties"));
    const Dict& config = dictAt(doc, *after.get("D"));
    // Joining an earlier stamp's layer must leave the layer settings exactly as they were, with no
    // second entry in /OCGs or /ON.
    if (c.reuses >= 0) {
      EXPECT_EQ(*doc.catalog()->get("OCProperties"), before);
      EXPECT_EQ(layer, ownGroups.at(static_cast<size_t>(c.reuses)));
      continue;
    }
    EXPECT_TRUE(dictAt(doc, layer).get("Type")->isName("OCG"));
    EXPECT_EQ(*dictAt(doc, layer).get("Name"), pdf::makeString("Watermark"));
    // The expected list is the document's own groups in their old order with the new one at the
    // end. The same list serves for /OCGs and, where there were groups, for /Order.
    Array all = ownGroups;
    all.push_back(layer);
    // Resolved first, because /OCGs may be a reference to an array, as in the indirect case.
    EXPECT_EQ(doc.resolve(*after.get("OCGs")), Object(all));
    EXPECT_EQ(*config.get("ON"), Object(Array{layer}));
    if (!ownGroups.empty()) {
      EXPECT_EQ(*config.get("OFF"), Object(Array{ownGroups[0]}));
      EXPECT_EQ(*config.get("Order"), Object(all));  // listed last in the layer panel
    }
  }
}

// A pattern's space is the page's default space, which the fold turns: the
// patterns of a turned page turn with its content, in copies that pages
// turned alike share, while a page not turned keeps the originals.
TEST(StampDocument, TurnsThePatternsOfTurnedPagesInCopies) {
  Document doc;
  // This matrix makes the turn by 90 traceable: its origin (10, 20) goes to (20, 190), its x axis
  // (2, 0) to (0, -2) and its y axis (0, 2) to (2, 0), which gives 0 -2 2 0 20 190.
  const Ref tiling = addStream(doc, "0 0 m 4 4 l S",
                               dictOf({{"PatternType", 1}, {"Matrix", Array{2, 0, 0, 2, 10, 20}}}));
  // A direct dictionary without /Matrix, so both the missing default and a pattern that is no
  // object of its own are covered.
  const Dict shading = dictOf({{"PatternType", 2}});
  // All four pages refer to this one dictionary. Turning the patterns in place would therefore
  // also turn them for the page that is not rotated.
  const Ref resources = *doc.add(dictOf({{"Pattern", dictOf({{"P0", tiling}, {"P1", shading}})}}));
  std::vector<Dict> pages;
  // Pages 0 and 2 turn alike and should share copies, page 3 turns the other way, and page 1 has
  // no /Rotate at all.
  for (int rotate : {90, 0, 90, 270}) {
    Dict page = pageOf(200, 100, addStream(doc, "/Pattern cs /P0 scn 0 0 200 100 re f"));
    page.set("Resources", resources);
    if (rotate) page.set("Rotate", rotate);
    pages.push_back(page);
  }
  doc = makeDoc(pages, {}, std::move(doc));
  ASSERT_FALSE(stampDocument(doc, stampOf("Draft")));

  const std::vector<Ref> p = pagesOf(doc);
  auto patternOf = [&](size_t page, const char* name) { return resource(doc, p[page], "Pattern", name); };
  auto matrixOfPattern = [&](const Object& pattern) { return *dictAt(doc, pattern).get("Matrix"); };
  // Turned by 90: (x, y) -> (y, 200 - x) on the 100 x 200 upright page.
  EXPECT_EQ(matrixOfPattern(patternOf(0, "P0")), Object(Array{0.0, -2.0, 2.0, 0.0, 20.0, 190.0}));
  // Without /Matrix the pattern starts from the identity, so the result is the turn itself: the
  // origin goes to (0, 200) and the x axis points down.
  EXPECT_EQ(matrixOfPattern(patternOf(0, "P1")), Object(Array{0.0, -1.0, 1.0, 0.0, 0.0, 200.0}));
  EXPECT_EQ(dataOf(doc, patternOf(0, "P0")), "0 0 m 4 4 l S");
  // Equal references, not just equal matrices: pages turned alike must not each get a copy.
  EXPECT_EQ(patternOf(2, "P0"), patternOf(0, "P0"));
  EXPECT_NE(patternOf(3, "P0"), patternOf(0, "P0"));
  EXPECT_EQ(patternOf(1, "P0"), Object(tiling));
  // The original must keep its matrix, since the page not turned still draws with it.
  EXPECT_EQ(matrixOfPattern(tiling), Object(Array{2, 0, 0, 2, 10, 20}));
  EXPECT_EQ(*dictAt(doc, resource(doc, p[1], "Pattern", "P1")).get("PatternType"), Object(2));
  // The shading pattern on the page not turned gains no matrix, so the shared dictionary itself
  // was left alone.
  EXPECT_EQ(dictAt(doc, resource(doc, p[1], "Pattern", "P1")).get("Matrix"), nullptr);
}

// Twelve pages in two sizes: a fixed text needs one form for each size, 2 in all, while %p makes
// the text differ on every page and needs 12.
TEST(StampDocument, OneFormPerBoxUnlessTheTextIsPageDependent) {
  for (const auto& [text, expected] : {std::pair{"Draft", 2u}, std::pair{"Page %p", 12u}}) {
    SCOPED_TRACE(text);
    std::vector<Dict> pages;
    for (int i = 0; i < 12; ++i) pages.push_back(i < 10 ? pageOf(595, 842) : pageOf(842, 595));
    Document doc = makeDoc(pages);
    ASSERT_FALSE(stampDocument(doc, stampOf(text)));
    const auto forms = formsOf(doc);
    EXPECT_EQ(forms.size(), expected);
    // Collects the addresses of the resource objects. A set drops duplicates, so its size equals
    // the number of forms just when no two forms share a resource dictionary.
    std::set<Object*> resources;
    for (Ref f : forms) resources.insert(doc.find(*dictAt(doc, f).get("Resources")->as<Ref>()));
    EXPECT_EQ(resources.size(), expected);
  }
}

TEST(StampDocument, TurnsRotatedPagesUpright) {
  const std::nullopt_t none = std::nullopt;
  const struct {
    const char* name;
    std::optional<int64_t> pageRotate, parentRotate;
    std::vector<double> crop;
    std::vector<double> box;        // both boxes afterwards; empty: unchanged
    std::optional<int64_t> rotate;  // the page's own /Rotate afterwards
    // The cm operator expected right after the opening q; empty where the page is not turned.
    std::string turn;
    double centreX, centreY;
  } cases[] = {
      {"90",
       90,
       none,
       {},
       {0, 0, 842, 595},
       none,
       "0.00000 -1.00000 1.00000 0.00000 0.00000 595.00000 cm ",
       421,
       297.5},
      {"inherited 180",
       none,
       180,
       {},
       {0, 0, 595, 842},
       0,
       "-1.00000 0.00000 0.00000 -1.00000 595.00000 842.00000 cm ",
       297.5,
       421},
      {"270",
       270,
       none,
       {},
       {0, 0, 842, 595},
       none,
       "0.00000 1.00000 -1.00000 0.00000 842.00000 0.00000 cm ",
       421,
       297.5},
      {"-90",
       -90,
       none,
       {},
       {0, 0, 842, 595},
       none,
       "0.00000 1.00000 -1.00000 0.00000 842.00000 0.00000 cm ",
       421,
       297.5},
      {"-180",
       -180,
       none,
       {},
       {0, 0, 595, 842},
       none,
       "-1.00000 0.00000 0.00000 -1.00000 595.00000 842.00000 cm ",
       297.5,
       421},
      {"-270",
       -270,
       none,
       {},
       {0, 0, 842, 595},
       none,
       "0.00000 -1.00000 1.00000 0.00000 0.00000 595.00000 cm ",
       421,
       297.5},
      {"450 is 90",
       450,
       none,
       {},
       {0, 0, 842, 595},
       none,
       "0.00000 -1.00000 1.00000 0.00000 0.00000 595.00000 cm ",
       421,
       297.5},
      {"360 is none", 360, none, {}, {}, 360, "", 297.5, 421},
      {"own 0 over inherited 90", 0, 90, {}, {}, 0, "", 297.5, 421},
      {"crop box", none, none, {100, 100, 400, 500}, {}, none, "", 250, 300},
      // The old viewport's corners land on the new one's: (100, 450), its
      // top left, on (500, 250), the top right shown.
      {"90 with a crop box off the origin",
       90,
       none,
       {100, 50, 300, 450},
       {100, 50, 500, 250},
       none,
       "0.00000 -1.00000 1.00000 0.00000 50.00000 350.00000 cm ",
       300,
       150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    Ref content = addStream(doc, "0 0 m 1 1 l S");
    Dict page = pageOf(595, 842, content);
    if (c.pageRotate) page.set("Rotate", *c.pageRotate);
    if (!c.crop.empty()) page.set("CropBox", Array{c.crop[0], c.crop[1], c.crop[2], c.crop[3]});
    Dict root;
    if (c.parentRotate) root.set("Rotate", *c.parentRotate);
    doc = makeDoc({page}, root, std::move(doc));
    // A copy taken before stamping, needed for the cases in which the boxes must come out
    // unchanged.
    const Dict original = dictAt(doc, pagesOf(doc)[0]);
    const StampSpec stamp = stampOf("Draft");
    ASSERT_FALSE(stampDocument(doc, stamp));

    const Ref p = pagesOf(doc)[0];
    const Dict& after = dictAt(doc, p);
    auto get = [](const Dict& d, const char* key) { return d.get(key) ? *d.get(key) : Object(); };
    // A turned page gets both boxes, even if it had no /CropBox before. For 90 degrees, the matrix
    // 0 -1 1 0 0 595 sends (0, 0) to (0, 595) and (595, 842) to (842, 0), so the new box is 842 x
    // 595.
    for (const char* key : {"MediaBox", "CropBox"}) {
      EXPECT_EQ(get(after, key), c.box.empty()
                                     ? get(original, key)
                                     : Object(Array{c.box[0], c.box[1], c.box[2], c.box[3]}))
          << key;
    }
    const Object* rotate = after.get("Rotate");
    // Turning removes the page's own /Rotate, but under an inherited 180 the page needs a 0 of its
    // own, or the parent's value would turn it again. Where nothing is turned the old value stays,
    // even 360.
    EXPECT_EQ(rotate ? std::optional(*rotate->as<int64_t>()) : std::nullopt, c.rotate);

    const std::string data = contentsOf(doc, p).at(0);
    // What stands before the original content has to be exactly the q and the turn, so an unneeded
    // identity matrix would fail here.
    EXPECT_EQ(data.substr(0, data.find("0 0 m")), " q " + c.turn);
    // The stamp is drawn after the closing Q, outside the turn, so its centre is measured in the
    // new upright page.
    auto [x, y] = stampCentre(doc, p);
    EXPECT_NEAR(x, c.centreX, 0.01);  // the matrix is printed to five decimals
    EXPECT_NEAR(y, c.centreY, 0.01);
    // Sized by the box shown (the last one shrinks to fit its height).
    const std::vector<double> b = !c.box.empty() ? c.box : !c.crop.empty() ? c.crop : std::vector<double>{0, 0, 595, 842};
    auto drawn = stampAtEnd(data);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(dictAt(doc, resource(doc, p, "XObject", drawn->fm))
                  .get("BBox")
                  ->as<Array>()
                  ->at(2)
                  .number(),
              layoutStamp(stamp, 1, 1, b[2] - b[0], b[3] - b[1]).width);
  }
}

TEST(StampDocument, WrapsEveryFormOfContent) {
  Document doc;
  // One path is spread over three streams, so operators put between them could break it. The
  // wrapping therefore has to go before the first and after the last.
  Ref a = addStream(doc, "1 0 0 RG"), b = addStream(doc, "0 0 m"), c = addStream(doc, "1 1 l S");
  Ref one = addStream(doc, "0 0 m 2 2 l S");
  doc = makeDoc({pageOf(595, 842, Array{a, b, c}), pageOf(595, 842, Array{one}), pageOf(595, 842)},
                {}, std::move(doc));
  ASSERT_FALSE(stampDocument(doc, stampOf("Draft")));
  const auto pages = pagesOf(doc);

  auto three = contentsOf(doc, pages[0]);
  // The q goes into the first stream, and the Q with the stamp into a new fourth one; the streams
  // between stay as they were.
  ASSERT_EQ(three.size(), 4u);
  EXPECT_EQ(three[0], " q 1 0 0 RG");
  EXPECT_EQ(three[1], "0 0 m");
  EXPECT_EQ(three[2], "1 1 l S");
  // Two spaces, because the closing " Q " ends with one and the stamp's operators begin with one.
  EXPECT_TRUE(three[3].starts_with(" Q  /Artifact"));
  EXPECT_TRUE(stampAtEnd(three[3]));

  auto single = contentsOf(doc, pages[1]);
  ASSERT_EQ(single.size(), 1u);  // still an array of one
  EXPECT_TRUE(single[0].starts_with(" q 0 0 m 2 2 l S Q  /Artifact"));

  auto none = contentsOf(doc, pages[2]);
  // With no content there is nothing to enclose, so the one new stream holds just the stamp.
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].starts_with(" /Artifact"));
  for (Ref p : pages) EXPECT_TRUE(balanced(joined(contentsOf(doc, p))));
}

// No page ends unbalanced or without its stamp, whatever it shares with
// another page and whatever cannot be decoded.
TEST(StampDocument, SharedAndUndecodableStreamsStayBalanced) {
  const struct {
    const char* name;
    // Object 1 is the shared or damaged stream s, objects 2 and 3 plain ones.
    std::vector<Object> contents;  // per page
    std::vector<size_t> streams;   // per page afterwards
  } cases[] = {
      {"one stream on two pages", {Ref{1, 0}, Ref{1, 0}}, {3, 3}},
      {"array after single", {Ref{1, 0}, Array{Ref{1, 0}, Ref{2, 0}}}, {3, 4}},
      {"single after array", {Array{Ref{1, 0}, Ref{2, 0}}, Ref{1, 0}}, {4, 3}},
      {"two arrays sharing the first",
       {Array{Ref{1, 0}, Ref{2, 0}}, Array{Ref{1, 0}, Ref{3, 0}}},
       {4, 4}},
      {"undecodable single", {Ref{4, 0}}, {3}},
      {"undecodable first of two", {Array{Ref{4, 0}, Ref{2, 0}}}, {4}},
      {"damaged Flate", {Ref{5, 0}}, {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    addStream(doc, "q 0 0 m 1 1 l S Q");
    addStream(doc, "2 2 m 3 3 l S");
    addStream(doc, "4 4 m 5 5 l S");
    // The bytes have no meaning as content; the stream is there to be left alone. dataOf returns
    // it as stored, because its filter is not FlateDecode.
    addStream(doc, "\xFF\xD8 not decodable", dictOf({{"Filter", makeName("DCTDecode")}}));
    addStream(doc, "x\x9c damaged", dictOf({{"Filter", makeName("FlateDecode")}}));
    std::vector<Dict> pages;
    for (const Object& contents : c.contents) pages.push_back(pageOf(595, 842, contents));
    doc = makeDoc(pages, {}, std::move(doc));
    // Saved before stamping for the comparison at the end. The damaged Flate stream is read from
    // its raw data, since dataOf would give just the marker "<damaged>".
    const std::string undecodable[] = {dataOf(doc, Ref{4, 0}),
                                       std::string(doc.find(Ref{5, 0})->as<pdf::Stream>()->data)};
    ASSERT_FALSE(stampDocument(doc, stampOf("Draft")));

    const auto refs = pagesOf(doc);
    for (size_t i = 0; i < refs.size(); ++i) {
      const auto parts = contentsOf(doc, refs[i]);
      EXPECT_EQ(parts.size(), c.streams[i]) << "page " << i + 1;
      std::string content;
      for (const auto& part : parts) {
        // Streams that cannot be decoded are left out of the count, so the q and Q written around
        // them must pair up by themselves.
        if (part != undecodable[0] && part != "<damaged>") content += part + "\n";
      }
      EXPECT_TRUE(balanced(content)) << "page " << i + 1 << ": " << content;
      auto drawn = stampAtEnd(content);
      ASSERT_TRUE(drawn) << "page " << i + 1 << ": " << content;
      // The name drawn must lead to an object on this very page, also when the content stream is
      // shared with another.
      EXPECT_TRUE(resource(doc, refs[i], "XObject", drawn->fm).is<Ref>()) << "page " << i + 1;
    }
    // A shared stream is not edited, nor are the undecodable ones.
    EXPECT_EQ(dataOf(doc, Ref{1, 0}), "q 0 0 m 1 1 l S Q");
    EXPECT_EQ(dataOf(doc, Ref{4, 0}), undecodable[0]);
    EXPECT_EQ(doc.find(Ref{5, 0})->as<pdf::Stream>()->data, undecodable[1]);
  }
}

// A stream two pages share keeps neither page's turn: a page turned and one
// not turned, of different sizes, each draw it under their own.
TEST(StampDocument, PagesSharingAStreamKeepTheirOwnTurn) {
  Document doc;
  addStream(doc, "0 0 m 1 1 l S");
  // Lying on its side with /Rotate 90, this page is 595 x 842 once upright, while the other is 400
  // x 400 and not turned.
  Dict turned = pageOf(842, 595, Ref{1, 0});
  turned.set("Rotate", 90);
  doc = makeDoc({turned, pageOf(400, 400, Ref{1, 0})}, {}, std::move(doc));
  ASSERT_FALSE(stampDocument(doc, stampOf("Draft")));
  const auto refs = pagesOf(doc);
  const auto first = contentsOf(doc, refs[0]), second = contentsOf(doc, refs[1]);
  // Opening stream, shared stream, closing stream. The turn has to go into the opening one,
  // because the shared bytes serve both pages.
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_NE(first[0].find(" cm"), std::string::npos) << first[0];
  // Exactly the bare q: the first page's matrix must not leak into the second page.
  EXPECT_EQ(second[0], " q ");
  EXPECT_EQ(first[1], "0 0 m 1 1 l S");
  EXPECT_EQ(second[1], "0 0 m 1 1 l S");
  // The streams are joined first, because the stamp stands in the last of them. The middles lie at
  // x = 297.5 and x = 200, so the offsets m4 differ.
  auto a = stampAtEnd(joined(first)), b = stampAtEnd(joined(second));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->m[4], b->m[4]);  // each stamp sits in its own page's middle
}

TEST(StampDocument, NamesTheStampInTheResourcesItInherits) {
  // Three pages share an indirect dictionary whose /ExtGState is a reference
  // and which holds GS0 already; the middle one is turned sideways, so it
  // shows a form of its own. Two more inherit a direct dictionary from the
  // root, which holds an Fm0 already.
  Document doc;
  Ref states = *doc.add(dictOf({{"GS0", Dict{}}}));
  Ref shared = *doc.add(dictOf({{"ExtGState", states}}));
  std::vector<Dict> pages;
  for (double width : {595, 842, 595}) {
    // The heights follow from the widths: 595 gives 842, and 842 gives 595, so the middle page is
    // the same sheet on its side.
    pages.push_back(pageOf(width, 1437 - width));
    pages.back().set("Resources", shared);
  }
  // No /Resources of its own, so the two pages made from it look their names up in the root.
  Dict kid = pageOf(595, 842);
  pages.push_back(kid);
  pages.push_back(kid);
  doc = makeDoc(pages, dictOf({{"Resources", dictOf({{"XObject", dictOf({{"Fm0", Dict{}}})}})}}),
                std::move(doc));
  ASSERT_FALSE(stampDocument(doc, stampOf("Draft")));

  // Pages that share a dictionary share the names of the objects they have
  // in common: one entry each, however many pages there are.
  const auto refs = pagesOf(doc);
  // In the shared dictionary GS0 is taken, so the state becomes GS1; the upright form takes Fm0
  // and the sideways one Fm1, and the third page finds its form already named. In the root's
  // dictionary Fm0 is taken, so the same upright form is Fm1 there.
  const char* expected[][2] = {
      {"GS1", "Fm0"}, {"GS1", "Fm1"}, {"GS1", "Fm0"}, {"GS0", "Fm1"}, {"GS0", "Fm1"}};
  for (size_t i = 0; i < refs.size(); ++i) {
    auto drawn = stampAtEnd(joined(contentsOf(doc, refs[i])));
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->gs, expected[i][0]) << "page " << i + 1;
    EXPECT_EQ(drawn->fm, expected[i][1]) << "page " << i + 1;
    EXPECT_TRUE(resource(doc, refs[i], "ExtGState", drawn->gs).is<Ref>());
    EXPECT_TRUE(resource(doc, refs[i], "XObject", drawn->fm).is<Ref>());
  }
  // The form is one object although its name differs between the two dictionaries, because the
  // names depend on what each dictionary already holds.
  EXPECT_EQ(resource(doc, refs[0], "XObject", "Fm0"), resource(doc, refs[3], "XObject", "Fm1"));
  EXPECT_NE(resource(doc, refs[0], "XObject", "Fm0"), resource(doc, refs[1], "XObject", "Fm1"));
  // The pages must still refer to the shared dictionary. A copy for each page would also draw
  // correctly, but would grow with the number of pages.
  EXPECT_EQ(*dictAt(doc, refs[0]).get("Resources"), Object(shared));
  EXPECT_EQ(dictAt(doc, states).size(), 2u);  // GS0 and GS1, in its own object
  EXPECT_EQ(dictAt(doc, *dictAt(doc, shared).get("XObject")).size(), 2u);
  // The root's direct dictionary holds the later pages' names, and they
  // still inherit it.
  EXPECT_EQ(dictAt(doc, refs[3]).get("Resources"), nullptr);
  const Dict& rootRes = dictAt(doc, *dictAt(doc, *doc.catalog()->get("Pages")).get("Resources"));
  EXPECT_EQ(dictAt(doc, *rootRes.get("XObject")).size(), 2u);
  // Just the stamp's GS0: the root had no /ExtGState, so the category was created there.
  EXPECT_EQ(dictAt(doc, *rootRes.get("ExtGState")).size(), 1u);
}

TEST(StampDocument, StopsWhereTheObjectsPassTheirMemoryLimit) {
  // Every page gains resources and content: the stamp stops once what the
  // pages gain passes the limit, with the limit's text, and stamps them all
  // where there is room.
  for (const uint64_t room : {uint64_t{20000}, uint64_t{2000000}}) {
    Document doc;
    std::vector<Dict> pages;
    // Each page has its own content stream, so all 50 grow by the wrapping and the stamp.
    for (int i = 0; i < 50; ++i) pages.push_back(pageOf(595, 842, addStream(doc, "0 0 m 1 1 l S")));
    doc = makeDoc(pages, {}, std::move(doc));
    // Measured from what the document takes already, so `room` is what stamping may add: 20000
    // bytes are too few for 50 pages, 2000000 are enough.
    doc.limits.maxObjectBytes = doc.objectBytes + room;
    const Error e = guardPdfJob([&] { return stampDocument(doc, stampOf("Draft")); });
    if (room < 1000000) {
      EXPECT_EQ(e.text(), "pdf: the document's objects take more than the " +
                              std::to_string(doc.limits.maxObjectBytes) +
                              " bytes of memory allowed for them");
    } else {
      EXPECT_FALSE(e) << e.text();
    }
  }
}

// The number is the lowest one free, not one past the highest: with GS1 taken the stamp gets GS0.
// A name blocks a number just when it matches exactly, so GS01 leaves GS1 free.
TEST(StampDocument, PicksTheFirstFreeNumber) {
  const struct {
    std::vector<std::string> taken;
    std::string expected;
  } cases[] = {
      {{"GS1"}, "GS0"},
      {{"GS0", "GS1", "GS10"}, "GS2"},  // GS10 sorts before GS2
      {{"GS0", "GS01", "GS", "GSx"}, "GS1"},
  };
  for (const auto& c : cases) {
    Dict states;
    for (const auto& name : c.taken) states.set(name, Dict{});
    Dict page = pageOf(595, 842);
    page.set("Resources", dictOf({{"ExtGState", states}}));
    Document doc = makeDoc({page});
    ASSERT_FALSE(stampDocument(doc, stampOf("Draft")));
    EXPECT_EQ(stampAtEnd(joined(contentsOf(doc, pagesOf(doc)[0])))->gs, c.expected);
  }
}

TEST(StampDocument, StampingTwiceReusesTheLayerWithNewNames) {
  Document doc;
  Ref content = addStream(doc, "0 0 m 1 1 l S");
  doc = makeDoc({pageOf(595, 842, content)}, {}, std::move(doc));
  ASSERT_FALSE(stampDocument(doc, stampOf("Draft")));
  // A copy from after the first stamping, since the second run must not change the layer settings
  // at all.
  const Object props = *doc.catalog()->get("OCProperties");
  ASSERT_FALSE(stampDocument(doc, stampOf("Draft")));

  EXPECT_EQ(*doc.catalog()->get("OCProperties"), props);
  const auto forms = formsOf(doc);
  // The layer is shared, but the second run adds a form of its own; both forms must name the same
  // layer.
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(*dictAt(doc, forms[0]).get("OC"), *dictAt(doc, forms[1]).get("OC"));
  // The content stream is edited in place both times, so the first stamp ends up inside the second
  // run's q and Q and still draws with GS0 and Fm0.
  const std::string data = dataOf(doc, content);
  EXPECT_NE(data.find("/GS0 gs /Fm0 Do"), std::string::npos);
  EXPECT_EQ(stampAtEnd(data)->gs, "GS1");
  EXPECT_EQ(stampAtEnd(data)->fm, "Fm1");
  EXPECT_TRUE(balanced(data));
}

// Pages whose content takes several batches to encode, through one filter or
// two, each come out with their own content whole, wrapped and stamped.
TEST(StampDocument, EncodesLargeContentOfEveryPage) {
  Document doc;
  std::vector<std::string> originals;
  std::vector<Dict> pages;
  // Even pages use one filter and odd pages two, so neighbouring pages take different paths
  // through decoding.
  for (int p = 0; p < 8; ++p) {
    std::string ops;
    for (int i = 0; ops.size() < 400000; ++i) {
      // Each line starts with its page's number and a running count, so bytes mixed up between
      // pages or put in the wrong order would show in the comparison.
      ops += std::to_string(p) + " " + std::to_string(i) + " m " + std::to_string(i % 97) + " 0 l S\n";
    }
    const bool ascii = p % 2 == 1;
    // Encoded with Flate first and ASCII85 second. The /Filter array below lists the filters in
    // the order of decoding, hence the other way round.
    const std::string packed = ascii ? pdf::ascii85Encode(pdf::flateEncode(ops)) : pdf::flateEncode(ops);
    Ref stream = addStream(doc, packed);
    doc.find(stream)->as<pdf::Stream>()->dict.set(
        "Filter", ascii ? Object(Array{makeName("ASCII85Decode"), makeName("FlateDecode")})
                        : makeName("FlateDecode"));
    pages.push_back(pageOf(595, 842, stream));
    originals.push_back(std::move(ops));
  }
  doc = makeDoc(pages, {}, std::move(doc));
  ASSERT_FALSE(stampDocument(doc, stampOf("Draft")));

  const auto refs = pagesOf(doc);
  ASSERT_EQ(refs.size(), originals.size());
  for (size_t i = 0; i < refs.size(); ++i) {
    const auto* stream = doc.resolve(*dictAt(doc, refs[i]).get("Contents")).as<pdf::Stream>();
    ASSERT_TRUE(stream) << "page " << i + 1;
    // /Length must follow the newly encoded bytes; a value left from before the stamp would cut
    // the stream short or run past its end.
    EXPECT_EQ(*stream->dict.get("Length")->as<int64_t>(), static_cast<int64_t>(stream->data.size()));
    auto data = pdf::decodeStream(doc, *stream);
    ASSERT_TRUE(data) << "page " << i + 1 << ": " << data.error().text();
    // The complete original has to stand between q and Q, so a lost or repeated batch fails here
    // even if the stamp itself is right.
    EXPECT_TRUE(data->starts_with(" q " + originals[i] + " Q ")) << "page " << i + 1;
    EXPECT_TRUE(stampAtEnd(*data)) << "page " << i + 1;
  }
}

// A one-page document whose XMP claims PDF/A part `part` (none for 0).
Document pdfaDoc(int part) {
  Document doc;
  const std::string claim =
      part ? "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
             "pdfaid:part=\"" + std::to_string(part) + "\" pdfaid:conformance=\"B\"/>"
           : "";
  const Ref xmp = addStream(doc,
                            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
                                claim + "</rdf:RDF></x:xmpmeta>",
                            dictOf({{"Type", makeName("Metadata")}, {"Subtype", makeName("XML")}}));
  doc = makeDoc({pageOf(595, 842)}, {}, std::move(doc));
  // Set after makeDoc, because makeDoc makes the catalog; the metadata stream had to be added
  // before it.
  doc.catalog()->set("Metadata", xmp);
  return doc;
}

// From PDF/A-2 on, which allows the layer and transparency but wants every
// font embedded, Helvetica's stand-in is embedded and the claim kept; where
// none is installed the claim goes, as PDF/A-1's always does, with a note.
// A text beyond WinAnsi has its own embedded font whatever is installed.
TEST(StampDocument, APdfAClaimStaysOnlyWithEveryFontEmbedded) {
  const struct {
    int part;
    const char* text;
    bool standInInstalled;
    // "+" is enough for an embedded font: a subset's name is a tag, a plus sign and the font's
    // name, so the check does not depend on which font is installed.
    const char* font;  // the stamp's /BaseFont, less its subset tag
    const char* note;  // empty: none, the claim kept
  } cases[] = {
      {0, "Draft", true, "Helvetica", ""},
      {1, "Draft", true, "Helvetica",
       "PDF/A-1 claim removed: the stamp's layer and transparency break it"},
      {2, "Draft", true, "+", ""},
      {3, "Draft %p", true, "+", ""},
      {2, "Draft", false, "Helvetica",
       "PDF/A-2 claim removed: no font with Helvetica's widths is installed to embed for the stamp"},
      {3, "\u673A\u5BC6", false, "+", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.part) + " " + c.text);
    Document doc = pdfaDoc(c.part);
    FontCache fonts;
    if (!c.standInInstalled) fonts.standIn = nullptr;
    std::vector<std::string> notes;
    ASSERT_FALSE(stampDocument(doc, stampOf(c.text), &notes, &fonts));
    EXPECT_EQ(notes, c.note[0] ? std::vector<std::string>{c.note} : std::vector<std::string>{});
    // A removed claim reads as part 0, and so does the document that never had one.
    EXPECT_EQ(pdf::pdfaPart(*pdf::metadataPacket(doc)), c.note[0] ? 0 : c.part);

    const Dict& page = dictAt(doc, (*pdf::pageList(doc))[0]);
    // The page had no resources before stamping, so the first entry here is the stamp's form.
    const Dict& xobjects = dictAt(doc, *dictAt(doc, *page.get("Resources")).get("XObject"));
    const Dict& form = doc.resolve(xobjects.entries().front().second).as<pdf::Stream>()->dict;
    const Dict& font = dictAt(doc, *dictAt(doc, *dictAt(doc, *form.get("Resources")).get("Font")).get("F1"));
    const std::string name = font.get("BaseFont")->as<pdf::Name>()->value;
    EXPECT_NE(name.find(c.font), std::string::npos) << name;
    // /ToUnicode goes with the embedded fonts, recognised by the plus sign in the name; plain
    // Helvetica has none.
    EXPECT_EQ(font.get("ToUnicode") != nullptr, name.find('+') != std::string::npos);
    // A configuration of PDF/A-2's rules only where that claim stays.
    const Dict& config = dictAt(doc, *dictAt(doc, *doc.catalog()->get("OCProperties")).get("D"));
    EXPECT_EQ(config.get("Name") != nullptr, c.part >= 2 && !c.note[0]);
  }
}

TEST(StampDocument, RefusesAPageWithoutABox) {
  // One element of the box is a name instead of a number. The first page is usable, so the error
  // has to name the page at fault, counted from 1.
  Dict page = pageOf(595, 842);
  page.set("MediaBox", Array{0, 0, makeName("wide"), 842});
  Document doc = makeDoc({pageOf(595, 842), page});
  EXPECT_EQ(stampDocument(doc, stampOf("Draft")).text(), "pdf: page 2: no usable MediaBox");
}

}  // namespace
}  // namespace sw::pdfstamp
