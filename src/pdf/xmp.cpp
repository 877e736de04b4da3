/*
 * Reads and edits single properties of an XMP packet by scanning its text, without building an XML
 * tree. A namespace is first turned into the prefixes bound to it, then each prefixed name is
 * searched for as an element or an attribute, which gives offsets into the packet. Reading,
 * replacing and removing work from those offsets. The editing functions return a changed copy, so
 * a caller takes the packet from metadataPacket, edits it and stores it with setMetadataPacket.
 */
#include "pdf/xmp.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "pdf/filters.h"

namespace sw::pdf {
namespace {

constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// A packet holds a property once or twice; these bound the work a crafted
// one can cause, each scan staying linear in its size.
constexpr size_t kMaxPrefixes = 16;
constexpr size_t kMaxOccurrences = 64;

bool isNameChar(char c) {
  return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'z') || c == '_' || c == '-' || c == '.';
}

// The quotes around the value of `= "value"` (or single quotes) that follows
// an attribute name ending at `i`; `close` is npos when the value never ends.
struct Quoted {
  // Offsets of the quote characters themselves, so the value runs from open + 1 up to close. For
  // n="ab" with i at 1, open is 2 and close is 5.
  size_t open = 0, close = 0;
};

// nullopt means that no quoted value follows, and callers pass over the name; an unended value is
// reported apart, through close, because it lets them stop the scan.
std::optional<Quoted> quotedValueAt(std::string_view packet, size_t i) {
  while (i < packet.size() && isSpace(packet[i])) ++i;
  if (i >= packet.size() || packet[i] != '=') return std::nullopt;
  ++i;
  while (i < packet.size() && isSpace(packet[i])) ++i;
  if (i >= packet.size() || (packet[i] != '"' && packet[i] != '\'')) return std::nullopt;
  return Quoted{i, packet.find(packet[i], i + 1)};
}

// The prefixes that `xmlns:PREFIX="ns"` binds to `ns` anywhere in the packet.
std::vector<std::string> prefixesOf(std::string_view packet, std::string_view ns) {
  std::vector<std::string> found;
  constexpr std::string_view kBind = "xmlns:";
  for (size_t at = packet.find(kBind); at != std::string_view::npos;
       at = packet.find(kBind, at + 1)) {
    size_t i = at + kBind.size();
    const size_t start = i;
    while (i < packet.size() && isNameChar(packet[i])) ++i;
    const std::string_view prefix = packet.substr(start, i - start);
    const std::optional<Quoted> value = quotedValueAt(packet, i);
    if (!value) continue;
    if (value->close == std::string_view::npos) break;  // nor will any later value end
    // The namespace is compared exactly as written. A prefix bound again elsewhere is listed once,
    // or its properties would be found and edited twice.
    if (packet.substr(value->open + 1, value->close - value->open - 1) == ns && !prefix.empty() &&
        std::find(found.begin(), found.end(), prefix) == found.end()) {
      found.emplace_back(prefix);
      if (found.size() == kMaxPrefixes) break;
    }
  }
  return found;
}

// Where one occurrence of a property stands: the whole of it and its value.
struct Occurrence {
  // Offsets into the packet, each end lying one past the last character. In the text d x:n="ab"
  // the attribute has begin 1, end 10, valueBegin 7 and valueEnd 9.
  size_t begin = 0, end = 0;            // the attribute (from the blank before it) or element
  size_t valueBegin = 0, valueEnd = 0;  // empty for an element that closes itself
  bool attribute = false;
  bool selfClosing = false;
};

std::vector<Occurrence> occurrencesOf(std::string_view packet, std::string_view qualified) {
  std::vector<Occurrence> found;
  size_t scanned = 0;  // the tag state is known up to here
  bool inTag = false;
  for (size_t at = packet.find(qualified); at != std::string_view::npos && found.size() < kMaxOccurrences;
       at = packet.find(qualified, at + 1)) {
    // Carries the tag state on from the last match instead of starting over, which keeps the scan
    // linear. The state tells an attribute from the same words in running text.
    for (; scanned < at; ++scanned) {
      if (packet[scanned] == '<') inTag = true;
      if (packet[scanned] == '>') inTag = false;
    }
    const size_t after = at + qualified.size();
    if (after >= packet.size() || at == 0) continue;
    if (packet[at - 1] == '<') {  // an element
      const char next = packet[after];
      // A longer name that starts with this one is no match: x:n must not find x:no.
      if (next != '>' && next != '/' && !isSpace(next)) continue;
      const size_t tagEnd = packet.find('>', after);
      if (tagEnd == std::string_view::npos) break;  // nor will any later one end
      // The value starts out empty just past the tag, as it stays for an element that closes
      // itself; otherwise the closing tag sets valueEnd and end below.
      Occurrence o{at - 1, tagEnd + 1, tagEnd + 1, tagEnd + 1, false, packet[tagEnd - 1] == '/'};
      if (!o.selfClosing) {
        const std::string closing = "</" + std::string(qualified) + ">";
        const size_t close = packet.find(closing, tagEnd + 1);
        if (close == std::string_view::npos) break;
        o.valueEnd = close;
        o.end = close + closing.size();
      }
      found.push_back(o);
      // The search resumes right after the element, so the name isn't matched again inside its
      // value.
      at = o.end - 1;
    } else if (isSpace(packet[at - 1]) && inTag) {  // an attribute
      const std::optional<Quoted> value = quotedValueAt(packet, after);
      if (!value) continue;
      if (value->close == std::string_view::npos) break;
      // Takes in the blanks, so that erasing from begin to end leaves no gap in the tag.
      size_t begin = at;
      while (begin > 0 && isSpace(packet[begin - 1])) --begin;
      found.push_back({begin, value->close + 1, value->open + 1, value->close, true, false});
      at = value->close;
    }
  }
  return found;
}

std::vector<Occurrence> propertyOccurrences(std::string_view packet, std::string_view ns,
                                            std::string_view name) {
  std::vector<Occurrence> all;
  // One namespace may be bound to several prefixes. The two caps bound the list at 16 times 64, or
  // 1024 occurrences.
  for (const std::string& prefix : prefixesOf(packet, ns)) {
    for (const Occurrence& o : occurrencesOf(packet, prefix + ":" + std::string(name))) {
      all.push_back(o);
    }
  }
  // Latest first, so that edits leave the earlier offsets valid.
  std::sort(all.begin(), all.end(),
            [](const Occurrence& a, const Occurrence& b) { return a.begin > b.begin; });
  return all;
}

// Goes over the input once, so the '&' of an entity just written isn't escaped again.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescaped(std::string_view text) {
  constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  // Replaced text isn't looked at again: &amp;lt; becomes &lt; and not a bare '<'.
  for (size_t i = 0; i < text.size();) {
    const auto entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                     [&](const auto& e) { return text.substr(i).starts_with(e.first); });
    if (entity != std::end(kEntities)) {
      out += entity->second;
      i += entity->first.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The usual prefix for a namespace this program adds properties of.
std::string_view usualPrefix(std::string_view ns) {
  if (ns == kPdfNamespace) return "pdf";
  if (ns == kXmpNamespace) return "xmp";
  // The choice is free, since withNewDescription binds the prefix on the element it adds.
  return "ns";
}

// A new description holding the property, before the end of the RDF element.
std::string withNewDescription(std::string_view packet, std::string_view ns, std::string_view name,
                               std::string_view value) {
  const std::vector<std::string> rdf = prefixesOf(packet, kRdfNamespace);
  // Without a bound RDF prefix, or its closing tag below, there is no place to insert. The packet
  // then comes back unchanged, with no error to tell the caller.
  if (rdf.empty()) return std::string(packet);
  const std::string end = "</" + rdf.front() + ":RDF>";
  const size_t at = packet.rfind(end);
  if (at == std::string_view::npos) return std::string(packet);
  // Every description of a packet names the same resource.
  std::string about;
  const std::vector<Occurrence> abouts = propertyOccurrences(packet, kRdfNamespace, "about");
  if (!abouts.empty()) {
    // The list runs latest first, so back() is the earliest in the packet.
    const Occurrence& first = abouts.back();
    // Taken over in its escaped form; passing it through escaped() would turn &amp; into
    // &amp;amp;.
    about = packet.substr(first.valueBegin, first.valueEnd - first.valueBegin);
  }
  const std::string prefix(usualPrefix(ns));
  const std::string qualified = prefix + ":" + std::string(name);
  const std::string description = "<" + rdf.front() + ":Description " + rdf.front() + ":about=\"" +
                                  about + "\" xmlns:" + prefix + "=\"" + std::string(ns) + "\"><" +
                                  qualified + ">" + escaped(value) + "</" + qualified + "></" +
                                  rdf.front() + ":Description>\n";
  std::string out(packet);
  out.insert(at, description);
  return out;
}

}  // namespace

std::optional<std::string> metadataPacket(const Document& doc) {
  const Dict* catalog = doc.catalog();
  const Object* entry = catalog ? catalog->get("Metadata") : nullptr;
  const Stream* stream = entry ? doc.resolve(*entry).as<Stream>() : nullptr;
  // A missing stream and one that fails to decode both give nullopt, so callers can't tell them
  // apart.
  if (!stream) return std::nullopt;
  Result<std::string> data = decodeStream(doc, *stream);
  if (!data) return std::nullopt;
  return std::move(*data);
}

Error setMetadataPacket(Document& doc, std::string_view packet) {
  Dict* catalog = doc.catalog();
  Object* entry = catalog ? catalog->get("Metadata") : nullptr;
  Object* stream = entry ? doc.resolveMut(*entry) : nullptr;
  // Replaces the content of a stream that is already there; none is created.
  if (!stream || !stream->is<Stream>())
    return Error::damaged("pdf: the document has no metadata stream");
  return encodeStream(doc, *stream->as<Stream>(), packet).inLayer(kLayer);
}

std::optional<std::string> xmpProperty(std::string_view packet, std::string_view ns,
                                       std::string_view name) {
  const std::vector<Occurrence> found = propertyOccurrences(packet, ns, name);
  if (found.empty()) return std::nullopt;
  // The earliest occurrence in the packet wins. An element that closes itself gives an empty
  // string, unlike a missing property, which gives nullopt.
  const Occurrence& first = found.back();
  std::string_view value = packet.substr(first.valueBegin, first.valueEnd - first.valueBegin);
  while (!value.empty() && isSpace(value.front())) value.remove_prefix(1);
  while (!value.empty() && isSpace(value.back())) value.remove_suffix(1);
  return unescaped(value);
}

std::string withXmpProperty(std::string_view packet, std::string_view ns, std::string_view name,
                            std::string_view value, bool add) {
  const std::vector<Occurrence> found = propertyOccurrences(packet, ns, name);
  // add matters just when the property is absent. Otherwise each occurrence found gets the value,
  // so that the copies agree.
  if (found.empty()) return add ? withNewDescription(packet, ns, name, value) : std::string(packet);
  std::string out(packet);
  for (const Occurrence& o : found) {
    // With no closing tag there is no span to fill, so the element is replaced by an opening and
    // closing pair around the value.
    if (o.selfClosing) {
      // Occurrence doesn't hold the prefix, so the name is read back from the tag. For x:n with
      // begin 0 and a slash right after it, space is 4 and the three characters from 1 on are
      // taken.
      const size_t space = out.find_first_of(" \t\r\n/", o.begin + 1);
      const std::string qualified = out.substr(o.begin + 1, space - o.begin - 1);
      out.replace(o.begin, o.end - o.begin,
                  "<" + qualified + ">" + escaped(value) + "</" + qualified + ">");
    } else {
      out.replace(o.valueBegin, o.valueEnd - o.valueBegin, escaped(value));
    }
  }
  return out;
}

std::string withoutXmpProperty(std::string_view packet, std::string_view ns,
                               std::string_view name) {
  std::string out(packet);
  for (const Occurrence& o : propertyOccurrences(packet, ns, name)) {
    // An element goes with the blanks before it, as an attribute does.
    size_t begin = o.begin;
    // An attribute's begin already lies before its blanks.
    if (!o.attribute) {
      while (begin > 0 && isSpace(out[begin - 1])) --begin;
    }
    out.erase(begin, o.end - begin);
  }
  return out;
}

int pdfaPart(std::string_view packet) {
  const std::optional<std::string> part = xmpProperty(packet, kPdfAIdNamespace, "part");
  int n = 0;
  if (!part) return 0;
  const auto [end, ec] = std::from_chars(part->data(), part->data() + part->size(), n);
  // The whole value must be a positive int: "2" gives 2, while "2b", "-1", an empty value or one
  // too large for an int gives 0, the same as a missing property.
  return ec == std::errc() && end == part->data() + part->size() && n > 0 ? n : 0;
}

}  // namespace sw::pdf
