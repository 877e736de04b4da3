#include "pdf/info.h"

#include <cstdio>
#include <cstdlib>

#include "platform/crypto.h"
#include "pdf/serialize.h"
#include "pdf/xmp.h"
#include "platform/clock.h"

namespace sw::pdf {
namespace {

constexpr const char* kProducer = "sealwick " SEALWICK_VERSION;

// `t` in the local zone through `format`, which takes the date, the time, the
// sign of the offset and its hours and minutes.
std::string localDate(std::time_t t, const char* format) {
  const platform::LocalTime local = platform::localTime(t).value_or(platform::LocalTime{1970, 1, 1});
  long offset = local.offsetMinutes;
  char sign = offset < 0 ? '-' : '+';
  offset = std::labs(offset);
  char buf[64];
  std::snprintf(buf, sizeof buf, format, local.year, local.month, local.day, local.hour,
                local.minute, local.second, sign, offset / 60, offset % 60);
  return buf;
}

// The XMP packet, where there is one, names the producer and the time of
// change as the information dictionary does; a metadata date already there
// moves with them.
void updateMetadata(Document& doc, std::time_t now) {
  std::optional<std::string> packet = metadataPacket(doc);
  if (!packet) return;
  const std::string date = xmpDate(now);
  std::string next = withXmpProperty(*packet, kPdfNamespace, "Producer", kProducer, true);
  next = withXmpProperty(next, kXmpNamespace, "ModifyDate", date, true);
  next = withXmpProperty(next, kXmpNamespace, "MetadataDate", date, false);
  // An undecodable filter chain keeps the old packet: metadata is no reason to fail a file.
  if (next != *packet) (void)setMetadataPacket(doc, next);
}

}  // namespace

std::string pdfDate(std::time_t t) { return localDate(t, "D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'"); }

std::string xmpDate(std::time_t t) { return localDate(t, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld"); }

Result<Ref> updateInfo(Document& doc, std::time_t now) {
  const Object* root = doc.trailer.get("Root");
  Object* entry = doc.trailer.get("Info");
  Ref ref{};
  Dict* info = nullptr;
  if (entry && entry->is<Ref>() && !(root && *root == *entry)) {
    ref = *entry->as<Ref>();
    Object* obj = doc.find(ref);
    info = obj ? obj->as<Dict>() : nullptr;
  } else if (entry && entry->is<Dict>()) {
    // A direct dictionary is kept but must become an indirect object (ISO 32000 7.5.5).
    auto made = doc.add(std::move(*entry));
    if (!made) return made.error();
    ref = *made;
    info = doc.find(ref)->as<Dict>();
  }
  if (!info) {
    auto made = doc.add(Dict{});
    if (!made) return made.error();
    ref = *made;
    info = doc.find(ref)->as<Dict>();
  }
  std::string date = pdfDate(now);
  if (!info->get("CreationDate")) info->set("CreationDate", makeString(date));
  info->set("ModDate", makeString(date));
  info->set("Producer", makeString(kProducer));
  doc.trailer.set("Info", ref);
  updateMetadata(doc, now);
  return ref;
}

Error updateFileId(Document& doc, std::time_t now, uint64_t sourceSize) {
  std::string text = pdfDate(now) + std::to_string(sourceSize);
  if (const Object* info = doc.trailer.get("Info")) {
    if (const Dict* d = doc.resolve(*info).as<Dict>()) {
      for (const auto& [key, value] : d->entries()) {
        const Object& v = doc.resolve(value);
        if (const String* s = v.as<String>()) {
          text += s->bytes;
        } else {
          appendObject(text, v);
        }
      }
    }
  }
  Result<std::string> md5 = platform::digest(platform::Digest::MD5, {text});
  if (!md5) return md5.error().inLayer(kLayer);
  Object fresh(String{std::move(*md5), true});

  Array id;
  if (const Object* entry = doc.trailer.get("ID")) {
    const Array* old = doc.resolve(*entry).as<Array>();
    if (!old) return Error::damaged("pdf: the trailer's /ID is not an array");
    if (old->size() != 1 && old->size() != 2) {
      return Error::damaged("pdf: the trailer's /ID has " + std::to_string(old->size()) +
                            " elements instead of 2");
    }
    const Object& first = doc.resolve(old->front());
    if (!first.is<String>())
      return Error::damaged("pdf: the trailer's /ID holds something other than strings");
    id = {first, fresh};
  } else {
    id = {fresh, fresh};
  }
  doc.trailer.set("ID", std::move(id));
  return {};
}

}  // namespace sw::pdf
