// XMP packets as producers write them: properties as attributes or as
// elements, under any prefix, read, set, added and removed as text.
#include "pdf/xmp.h"

#include <gtest/gtest.h>

#include <string>

namespace sw::pdf {
namespace {

// Wraps the given rdf:Description elements in a whole packet. The three escaped bytes in the begin
// attribute are the UTF-8 byte order mark.
std::string packet(const std::string& descriptions) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
         descriptions + "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

TEST(Xmp, ReadsSetsAndRemovesPropertiesInEitherForm) {
  // Both cases hold the same values, so one set of expectations serves them. The second splits
  // them over two descriptions and binds the PDF/A namespace to the prefix id instead of pdfaid,
  // so a lookup by a fixed prefix would fail there.
  const struct {
    const char* form;
    std::string packet;
  } cases[] = {
      {"attributes",
       packet("<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
              "  xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdf:Producer=\"Old &amp; Co\"\n"
              "  pdfaid:part='1' pdfaid:conformance=\"B\"/>\n")},
      {"elements",
       packet("<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
              "  <pdf:Producer>Old &amp; Co</pdf:Producer>\n</rdf:Description>\n"
              "<rdf:Description rdf:about=\"\" xmlns:id=\"http://www.aiim.org/pdfa/ns/id/\">\n"
              "  <id:part> 1 </id:part>\n  <id:conformance>B</id:conformance>\n</rdf:Description>\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(xmpProperty(c.packet, kPdfNamespace, "Producer"), "Old & Co");
    // The element form holds " 1 ", so the spaces around the number must not count.
    EXPECT_EQ(pdfaPart(c.packet), 1);

    // The value goes in as plain text: "New <1>" is stored as "New &lt;1&gt;" and reads back
    // unescaped. The old value must be gone, not left beside the new one.
    const std::string set = withXmpProperty(c.packet, kPdfNamespace, "Producer", "New <1>", true);
    EXPECT_EQ(xmpProperty(set, kPdfNamespace, "Producer"), "New <1>");
    EXPECT_NE(set.find("New &lt;1&gt;"), std::string::npos);
    EXPECT_EQ(set.find("Old"), std::string::npos);

    // The second removal works on the first one's result. Properties of other namespaces and the
    // packet's tail must come through both.
    std::string dropped = withoutXmpProperty(c.packet, kPdfAIdNamespace, "part");
    dropped = withoutXmpProperty(dropped, kPdfAIdNamespace, "conformance");
    EXPECT_EQ(pdfaPart(dropped), 0);
    EXPECT_EQ(xmpProperty(dropped, kPdfAIdNamespace, "conformance"), std::nullopt);
    EXPECT_EQ(xmpProperty(dropped, kPdfNamespace, "Producer"), "Old & Co");
    EXPECT_TRUE(dropped.ends_with("</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>"));
  }
}

TEST(Xmp, AddsAMissingPropertyInADescriptionOfItsOwn) {
  const std::string original = packet(
      "<rdf:Description rdf:about=\"uuid:1\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"/>\n");
  // The new description repeats the existing rdf:about value, uuid:1, and declares its own prefix,
  // since the original packet has none for this namespace.
  const std::string added = withXmpProperty(original, kXmpNamespace, "ModifyDate", "2024-05-06T07:08:09+02:00", true);
  EXPECT_EQ(xmpProperty(added, kXmpNamespace, "ModifyDate"), "2024-05-06T07:08:09+02:00");
  EXPECT_NE(added.find("<rdf:Description rdf:about=\"uuid:1\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
                       "<xmp:ModifyDate>2024-05-06T07:08:09+02:00</xmp:ModifyDate></rdf:Description>\n"
                       "</rdf:RDF>"),
            std::string::npos);
  // Not asked to add, or nowhere to add it: unchanged.
  EXPECT_EQ(withXmpProperty(original, kXmpNamespace, "MetadataDate", "x", false), original);
  // Without an rdf:RDF element there is no place for a description, even when adding is allowed.
  EXPECT_EQ(withXmpProperty("<x:xmpmeta/>", kXmpNamespace, "ModifyDate", "x", true), "<x:xmpmeta/>");
  // Look-alikes are no properties: another namespace's prefix, text, cut-off tags.
  const std::string lookalikes = packet(
      "<rdf:Description xmlns:pdf=\"urn:other\" pdf:Producer=\"x\"><dc:t>pdf:Producer=\"y\"</dc:t>"
      "</rdf:Description>\n") + "<pdf:Producer";
  EXPECT_EQ(xmpProperty(lookalikes, kPdfNamespace, "Producer"), std::nullopt);
  // Megabytes of unfinished look-alikes are read in one pass each.
  std::string crafted = "<d xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">";
  // Each round adds a name without "=" and a start tag that is never closed, 28 bytes, so about
  // 5.6 MB in all. Searching to the end again from each one would take quadratic time.
  for (int i = 0; i < 200000; ++i) crafted += " pdf:Producer <pdf:Producer>";
  EXPECT_EQ(xmpProperty(crafted, kPdfNamespace, "Producer"), std::nullopt);
  EXPECT_EQ(withoutXmpProperty(crafted, kPdfNamespace, "Producer"), crafted);
  // The whole value must be a number: "2x" gives 0, the same result as a missing part.
  EXPECT_EQ(pdfaPart("<p xmlns:a=\"http://www.aiim.org/pdfa/ns/id/\" a:part=\"2x\"/>"), 0);
  EXPECT_EQ(pdfaPart("<p xmlns:a=\"http://www.aiim.org/pdfa/ns/id/\" a:part=\"3\"/>"), 3);
}

}  // namespace
}  // namespace sw::pdf
