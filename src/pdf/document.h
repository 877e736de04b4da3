// A PDF document: the object table in memory, the input it was read from
// (where stream data stays until it is needed), the trailer, the version and,
// for an encrypted input, its security state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.h"
#include "base/error.h"
#include "pdf/limits.h"
#include "pdf/object.h"

namespace sw::pdf {

struct SecurityState;  // security.h; present only for encrypted documents
class FileImage;       // file_image.h; present while the document is read

// The start of the texts of this component's errors, which tells the user
// the PDF failed; Error::inLayer and withContext put it in front once.
inline constexpr std::string_view kLayer = "pdf: ";

// The sizes behind Document::bytesOf, fixed so that every platform counts
// alike: an object's slot, and a dictionary entry (its key and its value's
// slot).
inline constexpr uint64_t kSlotBytes = 64;
inline constexpr uint64_t kEntryBytes = 32 + kSlotBytes;

struct IndirectObject {
  uint16_t gen = 0;
  Object obj;
};

// The trailer entries taken over from the input's trailers (and /Size where
// the cross-reference data is read as it stands).
inline constexpr const char* kTrailerKeys[] = {"Encrypt", "ID", "Info", "Root"};

struct Document {
  // The file, held open until the output is written: stream data is read
  // from it (InputData).
  std::shared_ptr<const ByteSource> source;
  std::shared_ptr<const FileImage> image;  // the parts of it read so far, while reading
  // Object number -> object (plain, decrypted). Addresses are stable while
  // the document lives: a pointer or reference to an object, or into it,
  // stays valid across add() and the adding or removing of other objects,
  // until that object itself is replaced, erased or changed. Page-tree
  // repair (check.cpp) and stamping (stamp_page.cpp) hold page dictionaries
  // while they add objects and rely on this.
  std::map<uint32_t, IndirectObject> objects;
  Dict trailer;                 // /Root, /Info, /ID, /Encrypt, /Size of the input
  std::string version = "1.7";  // "1.0" to "1.7" or "2.0"; the writer's header
  bool classicXref = false;     // the input's newest section was a classic table
  std::shared_ptr<const SecurityState> security;  // null unless encrypted
  std::vector<std::string> notes;  // repairs made while reading, for diagnostics
  Limits limits;
  // Bytes decoded from the document's streams so far, counted against
  // decodeBudget(). Decoding is a reading step, done on one thread, through
  // const access too.
  mutable uint64_t decodedBytes = 0;
  // Memory of the objects so far, counted against limits.maxObjectBytes by
  // store, add and charge, and set back by clearObjects.
  uint64_t objectBytes = 0;

  // The object behind `o` when it is a reference (a chain of references is
  // followed up to the depth limit); `o` itself otherwise. A reference to a
  // missing object resolves to null, as ISO 32000 7.3.10 says.
  const Object& resolve(const Object& o) const;
  // The same for changing the object in place; nullptr for a dangling reference.
  Object* resolveMut(Object& o);

  Object* find(Ref r);              // nullptr when absent or of another generation
  const Object* find(Ref r) const;

  // Enters `o` under the number after the highest, generation 0. The
  // limit's error once the objects take more memory than it allows, or when
  // the input already uses the highest number (a new object would overwrite
  // an old one).
  Result<Ref> add(Object o);
  void replace(uint32_t num, Object o);    // keeps the number's generation
  // Enters an object read from the file under `num`, in place of any there.
  // The memory limit's error as add's.
  Error store(uint32_t num, IndirectObject o);
  // Drops every object and the memory counted for them: for reading afresh.
  void clearObjects();

  // The memory `o` takes, estimated alike on every platform: its slot, the
  // text of names and strings too long to fit in one, its elements and
  // entries with the room their lists hold, and stream data made anew.
  uint64_t bytesOf(const Object& o) const;
  // What `o` has gained in a step that changed it in place, from `before`,
  // its bytesOf at the step's start; nothing where it shrank.
  uint64_t growthSince(uint64_t before, const Object& o) const;
  // Counts `bytes` more of objects (what grew in place, entries made): the
  // limit's error once they pass it.
  Error charge(uint64_t bytes);

  Dict* catalog();                  // the dictionary behind /Root, or nullptr
  const Dict* catalog() const;
};

// The bytes that decoding all of the document's streams may produce, from
// its limits and the size of its input.
uint64_t decodeBudget(const Document& doc);

}  // namespace sw::pdf
