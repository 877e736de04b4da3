// The document's XMP metadata (the catalog's /Metadata stream), read and
// edited as text: the few properties that must agree with the information
// dictionary, and the PDF/A identification.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "pdf/document.h"

namespace sw::pdf {

inline constexpr std::string_view kPdfNamespace = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view kXmpNamespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kPdfAIdNamespace = "http://www.aiim.org/pdfa/ns/id/";

// The decoded packet of the catalog's /Metadata stream; nothing when there is
// none or it cannot be decoded.
std::optional<std::string> metadataPacket(const Document& doc);

// Stores `packet` in the catalog's /Metadata stream through its own filters.
Error setMetadataPacket(Document& doc, std::string_view packet);

// The value of the simple property `name` of namespace `ns`, written either
// as an attribute of a description or as an element; nothing when absent.
std::optional<std::string> xmpProperty(std::string_view packet, std::string_view ns,
                                       std::string_view name);

// The packet with every occurrence of the property set to `value` (escaped
// here), or, where there is none and `add` is set, with a new description
// holding it before the end of the RDF element. A packet without one comes
// back unchanged.
std::string withXmpProperty(std::string_view packet, std::string_view ns, std::string_view name,
                            std::string_view value, bool add);

// The packet without any occurrence of the property.
std::string withoutXmpProperty(std::string_view packet, std::string_view ns,
                               std::string_view name);

// The PDF/A part the packet claims (pdfaid:part), 0 when it claims none.
int pdfaPart(std::string_view packet);

}  // namespace sw::pdf
