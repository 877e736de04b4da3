// Error values shared by every part of the program.
//
// An Error is empty on success; a failed Error holds the text that the status
// line shows unchanged (which may itself be empty) and its kind, which is
// what callers and tests tell failures apart by. A busy Error is no failure:
// the file is not ready yet (another program still writes it, another bot
// holds it) and waits for the next pass, with nothing shown.
// Result<T> carries either a value or a failed Error. Neither ever throws on
// its own.
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace sw {

// What went wrong, for callers that act on the kind of a failure rather
// than on its text.
enum class ErrorKind {
  none,         // success
  io,           // the system refused a file or console operation
  damaged,      // the input breaks the rules of its format
  unsupported,  // a sound input that uses what the program does not handle
  limit,        // the input passes one of the program's bounds
  settings,     // the stamp settings of the task are wrong
  internal,     // out of memory, a library that cannot serve, a program fault
  busy,         // no failure: the file is not ready yet
};

// The kind's name as logs show it: "io", "damaged", ...
constexpr std::string_view kindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::none: return "none";
    case ErrorKind::io: return "io";
    case ErrorKind::damaged: return "damaged";
    case ErrorKind::unsupported: return "unsupported";
    case ErrorKind::limit: return "limit";
    case ErrorKind::settings: return "settings";
    case ErrorKind::internal: return "internal";
    case ErrorKind::busy: return "busy";
  }
  return "internal";
}

class [[nodiscard]] Error {
 public:
  Error() = default;  // success
  static Error of(ErrorKind kind, std::string text) {
    assert(kind != ErrorKind::none);
    Error e;
    e.kind_ = kind == ErrorKind::none ? ErrorKind::internal : kind;  // a failure stays one
    e.text_ = std::move(text);
    return e;
  }
  static Error io(std::string text) { return of(ErrorKind::io, std::move(text)); }
  static Error damaged(std::string text) { return of(ErrorKind::damaged, std::move(text)); }
  static Error unsupported(std::string text) { return of(ErrorKind::unsupported, std::move(text)); }
  static Error limit(std::string text) { return of(ErrorKind::limit, std::move(text)); }
  static Error settings(std::string text) { return of(ErrorKind::settings, std::move(text)); }
  static Error internal(std::string text) { return of(ErrorKind::internal, std::move(text)); }
  // Not ready yet, as the text says; left for the next pass.
  static Error busy(std::string text) { return of(ErrorKind::busy, std::move(text)); }

  explicit operator bool() const { return failed(); }  // true when failed (or busy)
  bool failed() const { return kind_ != ErrorKind::none; }
  bool isBusy() const { return kind_ == ErrorKind::busy; }
  ErrorKind kind() const { return kind_; }
  const std::string& text() const { return text_; }

  // The same failure with `context` (the operation, object or offset it
  // concerns) before the text: "context: text". With a `layer` such as
  // "pdf: ", the result starts with the layer whether the text did or not:
  // "pdf: context: text". Success stays success; the kind stays.
  Error withContext(std::string_view context, std::string_view layer = {}) const {
    if (!failed()) return {};
    std::string_view rest = text_;
    if (!layer.empty() && rest.starts_with(layer)) rest.remove_prefix(layer.size());
    std::string out;
    out.reserve(layer.size() + context.size() + 2 + rest.size());
    out.append(layer).append(context).append(": ").append(rest);
    return of(kind_, std::move(out));
  }

  // The same failure named as one of `layer` ("pdf: "): the text starts
  // with the layer once. Success stays success; the kind stays.
  Error inLayer(std::string_view layer) const {
    if (!failed() || std::string_view(text_).starts_with(layer)) return *this;
    return of(kind_, std::string(layer).append(text_));
  }

 private:
  ErrorKind kind_ = ErrorKind::none;
  std::string text_;
};

// A value or a failed Error; modelled on std::expected, which the clang used
// for fuzzing cannot yet compile from libstdc++.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {
    assert(std::get<1>(v_).failed());
  }

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace sw
