#pragma once
// Strict JSON reading: one value, nothing but white space after it, and every
// member given more than once remembered so that record readers can refuse it
// while plain values keep the last one.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tv::json {

using Json = nlohmann::ordered_json;

enum class ParseErrorKind {
  syntax,               // not JSON (also: invalid UTF-8, a lone surrogate, an empty text)
  trailing_characters,  // a complete value followed by something other than white space
  too_deep,             // arrays and objects nested deeper than `max_depth`
};

struct ParseError {
  ParseErrorKind kind;
  std::size_t offset;   // byte offset where reading stopped
  std::string message;  // the parser's own description
};

// Nesting beyond this is refused so that no later walk over the value can
// exhaust the stack.
inline constexpr std::size_t max_depth = 128;

// The keys an object gave more than once.
struct Repeats {
  std::string first;  // the first key found repeated
  std::unordered_set<std::string> keys;
};
using Duplicates = std::unordered_map<const Json::object_t*, Repeats>;

// A parsed value together with the members it gave more than once. In the
// value such a member holds the last value given (at the place of the first).
// The record of duplicates refers to the objects inside `value()`, so a
// Document moves but does not copy.
class Document {
 public:
  Document() = default;
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const Json& value() const { return value_; }
  // Gives the value away; the record of duplicates no longer applies to it.
  Json take() && { return std::move(value_); }

  bool has_duplicates() const { return !duplicates_.empty(); }
  // Whether `key` was given more than once in `object`, an object of value().
  bool is_duplicate(const Json& object, std::string_view key) const;
  // The first key given more than once in `object`, if any.
  std::optional<std::string> first_duplicate(const Json& object) const;

 private:
  friend std::expected<Document, ParseError> parse(std::string_view text);

  const Repeats* repeats_of(const Json& object) const;

  Json value_;
  Duplicates duplicates_;
};

std::expected<Document, ParseError> parse(std::string_view text);

// Integers by what they fit. A fraction, an exponent, "-0" and integers
// beyond the 64-bit ranges are floating-point numbers and fit neither.
std::optional<std::uint64_t> as_u64(const Json& value);
std::optional<std::int64_t> as_i64(const Json& value);

}  // namespace tv::json
