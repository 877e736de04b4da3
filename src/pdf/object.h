// The PDF object model: one small value type for every object of ISO 32000 7.3.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace sw::pdf {

struct Object;

struct Null {
  friend bool operator==(Null, Null) { return true; }
};

// A name without its leading "/", #xx escapes decoded.
struct Name {
  std::string value;
  friend bool operator==(const Name&, const Name&) = default;
};

// A string's bytes, escapes decoded; `hex` remembers the <...> form.
struct String {
  std::string bytes;
  bool hex = false;
  friend bool operator==(const String& a, const String& b) { return a.bytes == b.bytes; }
};

struct Ref {
  uint32_t num = 0;
  uint16_t gen = 0;
  friend auto operator<=>(const Ref&, const Ref&) = default;
};

// "12 0": a reference as error texts name it.
inline std::string refText(Ref r) { return std::to_string(r.num) + " " + std::to_string(r.gen); }

using Array = std::vector<Object>;

// A dictionary whose keys stay sorted by their bytes (the order the writer
// needs); lookups are binary searches. Keys are names without the "/".
class Dict {
 public:
  using Entry = std::pair<std::string, Object>;

  const Object* get(std::string_view key) const;
  Object* get(std::string_view key);
  void set(std::string key, Object value);  // inserts or replaces
  bool erase(std::string_view key);
  size_t size() const;
  bool empty() const;
  bool hasType(std::string_view type) const;  // /Type is the name `type` (a direct one)
  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>& entries() { return entries_; }  // keep keys sorted and unique

  friend bool operator==(const Dict& a, const Dict& b);

 private:
  std::vector<Entry> entries_;
};

// Stream data that still lies in the input file: where, and in an encrypted
// document the object and method (a CryptMethod, security.h) whose key
// deciphers it. The bytes are read when a step needs them (stream_data.h).
struct InputData {
  uint64_t offset = 0;
  uint64_t length = 0;
  std::optional<Ref> cipher;
  uint8_t method = 0;
  friend bool operator==(const InputData&, const InputData&) = default;
};

// A stream: its dictionary and its stored (still encoded) bytes, either in
// the input (`input`) or in memory (`data`, viewing `owner`); a step that
// changes the data calls setData, which puts the bytes in memory.
struct Stream {
  Dict dict;
  std::shared_ptr<const std::string> owner;  // keeps `data` alive
  std::string_view data;
  std::optional<InputData> input;

  void setData(std::string bytes);
  friend bool operator==(const Stream& a, const Stream& b);
};

struct Object {
  using Value = std::variant<Null, bool, int64_t, double, Name, String, Array, Dict, Ref, Stream>;
  Value value;

  Object() = default;
  Object(Null) {}
  Object(bool b) : value(b) {}
  Object(int v) : value(int64_t{v}) {}
  Object(int64_t v) : value(v) {}
  Object(double v) : value(v) {}
  Object(Name n) : value(std::move(n)) {}
  Object(String s) : value(std::move(s)) {}
  Object(Array a) : value(std::move(a)) {}
  Object(Dict d) : value(std::move(d)) {}
  Object(Ref r) : value(r) {}
  Object(Stream s) : value(std::move(s)) {}

  template <class T> bool is() const { return std::holds_alternative<T>(value); }
  template <class T> T* as() { return std::get_if<T>(&value); }
  template <class T> const T* as() const { return std::get_if<T>(&value); }

  bool isNull() const { return is<Null>(); }
  bool isNumber() const { return is<int64_t>() || is<double>(); }
  double number() const;  // integer or real as double; 0 for anything else
  bool isName(std::string_view n) const;  // a name equal to n

  // The dictionary of a Dict or of a Stream, else nullptr.
  const Dict* dict() const;
  Dict* dict();

  friend bool operator==(const Object& a, const Object& b) { return a.value == b.value; }
};

// Defined once Object is complete: clang instantiates the vector's members
// at the class's end, where Object is still incomplete.
inline size_t Dict::size() const { return entries_.size(); }
inline bool Dict::empty() const { return entries_.empty(); }

inline Object makeName(std::string n) { return Object(Name{std::move(n)}); }
inline Object makeString(std::string s) { return Object(String{std::move(s), false}); }

}  // namespace sw::pdf
