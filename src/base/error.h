// Error values shared by every part of the program.
//
// An Error is empty on success; a failed Error holds the text that the status
// line shows unchanged (which may itself be empty). A busy Error is no
// failure: the file is not ready yet (another program still writes it,
// another bot holds it) and waits for the next pass, with nothing shown.
// Result<T> carries either a value or a failed Error. Neither ever throws on
// its own.
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace sw {

class [[nodiscard]] Error {
 public:
  Error() = default;  // success
  static Error fail(std::string text) {
    Error e;
    e.failed_ = true;
    e.text_ = std::move(text);
    return e;
  }
  // Not ready yet, as the text says; left for the next pass.
  static Error busy(std::string text) {
    Error e = fail(std::move(text));
    e.busy_ = true;
    return e;
  }
  explicit operator bool() const { return failed_; }  // true when failed (or busy)
  bool failed() const { return failed_; }
  bool isBusy() const { return busy_; }
  const std::string& text() const { return text_; }

  // The same failure with `context` (the operation, object or offset it
  // concerns) before the text: "context: text". With a `layer` such as
  // "pdf: ", the result starts with the layer whether the text did or not:
  // "pdf: context: text". Success stays success.
  Error withContext(std::string_view context, std::string_view layer = {}) const {
    if (!failed_) return {};
    std::string_view rest = text_;
    if (!layer.empty() && rest.substr(0, layer.size()) == layer) rest.remove_prefix(layer.size());
    std::string out;
    out.reserve(layer.size() + context.size() + 2 + rest.size());
    out.append(layer).append(context).append(": ").append(rest);
    Error e = fail(std::move(out));
    e.busy_ = busy_;
    return e;
  }

 private:
  bool failed_ = false;
  bool busy_ = false;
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
