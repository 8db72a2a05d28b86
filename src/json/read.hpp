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
  syntax,               // not JSON (also: an empty text; refused bad text, see BadText)
  trailing_characters,  // a complete value followed by something other than white space
  too_deep,             // arrays and objects nested deeper than `max_depth`
};

struct ParseError {
  ParseErrorKind kind;
  // Byte offset where reading stopped; with BadText::discard, in the text
  // whose bad parts were replaced by U+FFFD (three bytes each).
  std::size_t offset;
  std::string message;  // the parser's own description
};

// Nesting beyond this is refused so that no later walk over the value can
// exhaust the stack.
inline constexpr std::size_t max_depth = 128;

// What reading makes of a string whose text is not Unicode: bytes that are
// not UTF-8, or a \u escape of half a surrogate pair.
enum class BadText {
  refuse,  // the whole text does not read (a syntax error)
  // The string reads as a discarded value, which no reader takes for any
  // type, so a record reader refuses only the member that holds it: one bad
  // member does not cost the others. A member whose key is such text holds a
  // discarded value, whatever its value was.
  discard,
};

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
  friend std::expected<Document, ParseError> parse(std::string_view text, BadText bad_text);

  const Repeats* repeats_of(const Json& object) const;

  Json value_;
  Duplicates duplicates_;
};

std::expected<Document, ParseError> parse(std::string_view text, BadText bad_text = BadText::refuse);

// Whether `value` is or holds a discarded value at any depth.
bool holds_discarded(const Json& value);

// Integers by what they fit. A fraction, an exponent, "-0" and integers
// beyond the 64-bit ranges are floating-point numbers and fit neither.
std::optional<std::uint64_t> as_u64(const Json& value);
std::optional<std::int64_t> as_i64(const Json& value);

}  // namespace tv::json
