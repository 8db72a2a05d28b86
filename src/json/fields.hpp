#pragma once
// Typed reading of the members of a parsed object, for record readers. Errors
// read like "missing field `rev`", "duplicate field `rev`" or
// "invalid type: integer `5`, expected a string".

#include "json/read.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tv::json {

enum class FieldErrorKind { invalid_type, invalid_value, missing_field, duplicate_field };

struct FieldError {
  FieldErrorKind kind;
  std::string message;
};

// A JSON value read as one of the supported types: std::string, bool,
// std::uint32_t, std::uint64_t, std::int64_t. Integers must be written as
// integers (no fraction, no exponent) and lie within the type's range.
template <class T>
std::expected<T, FieldError> value_as(const Json& value);
template <>
std::expected<std::string, FieldError> value_as<std::string>(const Json& value);
template <>
std::expected<bool, FieldError> value_as<bool>(const Json& value);
template <>
std::expected<std::uint32_t, FieldError> value_as<std::uint32_t>(const Json& value);
template <>
std::expected<std::uint64_t, FieldError> value_as<std::uint64_t>(const Json& value);
template <>
std::expected<std::int64_t, FieldError> value_as<std::int64_t>(const Json& value);

// How a value is named in "invalid type" errors: `string "abc"`, `map`, ...
std::string describe(const Json& value);
// "invalid type: <describe(value)>, expected <expected>"
FieldError invalid_type(const Json& value, std::string_view expected);

// The members of one object of a Document. Members it is not asked about are
// ignored, so a key given twice counts only where it is read.
class Record {
 public:
  // Fails when `value` is not an object; `expected` names what was wanted
  // ("struct Settings").
  static std::expected<Record, FieldError> of(const Document& doc, const Json& value, std::string_view expected);

  const Json& object() const { return *object_; }

  // The member's value; nullptr when it is missing.
  std::expected<const Json*, FieldError> member(std::string_view key) const;
  // A member that must be present (and not null).
  template <class T>
  std::expected<T, FieldError> required(std::string_view key) const;
  // A member that may be missing or null.
  template <class T>
  std::expected<std::optional<T>, FieldError> optional(std::string_view key) const;
  // A nested object; `expected` as for of().
  std::expected<Record, FieldError> record(std::string_view key, std::string_view expected) const;

 private:
  Record(const Document& doc, const Json& object) : doc_(&doc), object_(&object) {}

  const Document* doc_;
  const Json* object_;
};

FieldError missing_field(std::string_view key);

template <class T>
std::expected<T, FieldError> Record::required(std::string_view key) const {
  auto found = member(key);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found == nullptr) return std::unexpected(missing_field(key));
  return value_as<T>(**found);
}

template <class T>
std::expected<std::optional<T>, FieldError> Record::optional(std::string_view key) const {
  auto found = member(key);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found == nullptr || (*found)->is_null()) return std::optional<T>();
  auto v = value_as<T>(**found);
  if (!v) return std::unexpected(std::move(v.error()));
  return std::optional<T>(std::move(*v));
}

// Member-by-member record readers: a reader takes the document and a member's
// value and gives std::expected<T, std::string> (the reader's message).

// Reads the member `key` with `reader` into `field` when it is present; a
// missing member leaves `field` as it was.
template <class T, class Reader>
std::expected<void, std::string> read_member(const Record& record, const Document& doc, std::string_view key,
                                             T& field, Reader reader) {
  auto member = record.member(key);
  if (!member) return std::unexpected(std::move(member.error().message));
  if (*member == nullptr) return {};
  auto read = reader(doc, **member);
  if (!read) return std::unexpected(std::move(read.error()));
  field = std::move(*read);
  return {};
}

// The reader of a plain value (see value_as).
template <class T>
std::expected<T, std::string> plain(const Document&, const Json& value) {
  auto read = value_as<T>(value);
  if (!read) return std::unexpected(std::move(read.error().message));
  return std::move(*read);
}

// A reader that gives none for null and otherwise what `reader` gives.
template <class Reader>
auto nullable(Reader reader) {
  return [reader](const Document& doc, const Json& value) {
    using T = typename std::invoke_result_t<Reader, const Document&, const Json&>::value_type;
    using Result = std::expected<std::optional<T>, std::string>;
    if (value.is_null()) return Result(std::nullopt);
    auto read = reader(doc, value);
    if (!read) return Result(std::unexpect, std::move(read.error()));
    return Result(std::optional<T>(std::move(*read)));
  };
}

}  // namespace tv::json
