/*
 * Reads members of a parsed JSON object into typed values and words the errors when that fails. A
 * Record is made from an object by of(), and its lookups go through member(). What that finds goes
 * on to a value_as specialization or, for a nested object, back to of(). Failures are returned as
 * FieldError values, and those about a type or range name the value through describe().
 */
#include "json/fields.hpp"

#include "json/write.hpp"

#include <fmt/format.h>

#include <limits>

namespace tv::json {

namespace {

FieldError invalid_value(const Json& value, std::string_view expected) {
  return {FieldErrorKind::invalid_value, fmt::format("invalid value: {}, expected {}", describe(value), expected)};
}

// Unsigned integers within [0, max]: a negative integer is a wrong value, a
// floating-point number a wrong type.
std::expected<std::uint64_t, FieldError> unsigned_up_to(const Json& value, std::uint64_t max,
                                                        std::string_view name) {
  // True for signed and unsigned integers alike, but not for 5.0, which is an invalid type. For
  // u32, 4294967296 gets past this test and fails the bound below as an invalid value.
  if (!value.is_number_integer()) return std::unexpected(invalid_type(value, name));
  auto v = as_u64(value);
  if (!v || *v > max) return std::unexpected(invalid_value(value, name));
  return *v;
}

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    // Kept apart from the signed case: a number above the int64 maximum would come out negative if
    // read as int64.
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: {
      auto d = value.get<double>();
      auto text = fmt::format("{}", d);
      // fmt prints 5.0 as "5", which would read like an integer, so it becomes "5.0". Text such as
      // "1.5", "1e+30", "inf" or "nan" already contains one of these characters and stays as it
      // is.
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return fmt::format("floating point `{}`", text);
    }
    case Json::value_t::string: return "string " + write(value);
    case Json::value_t::object: return "map";
    case Json::value_t::array: return "sequence";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: break;
  }
  return "nothing";
}

FieldError invalid_type(const Json& value, std::string_view expected) {
  return {FieldErrorKind::invalid_type, fmt::format("invalid type: {}, expected {}", describe(value), expected)};
}

FieldError missing_field(std::string_view key) {
  return {FieldErrorKind::missing_field, fmt::format("missing field `{}`", key)};
}

template <>
std::expected<std::string, FieldError> value_as<std::string>(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

template <>
std::expected<bool, FieldError> value_as<bool>(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

template <>
std::expected<std::uint32_t, FieldError> value_as<std::uint32_t>(const Json& value) {
  auto v = unsigned_up_to(value, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!v) return std::unexpected(std::move(v.error()));
  return static_cast<std::uint32_t>(*v);
}

template <>
std::expected<std::uint64_t, FieldError> value_as<std::uint64_t>(const Json& value) {
  // With this maximum the upper bound rejects nothing; only the conversion to u64 can fail.
  return unsigned_up_to(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

template <>
std::expected<std::int64_t, FieldError> value_as<std::int64_t>(const Json& value) {
  if (!value.is_number_integer()) return std::unexpected(invalid_type(value, "i64"));
  auto v = as_i64(value);
  if (!v) return std::unexpected(invalid_value(value, "i64"));
  return *v;
}

std::expected<Record, FieldError> Record::of(const Document& doc, const Json& value, std::string_view expected) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, expected));
  // The Record keeps pointers to both arguments, so the document and the value must outlive it.
  return Record(doc, value);
}

std::expected<const Json*, FieldError> Record::member(std::string_view key) const {
  // Asked before the lookup, since find() gives a single value and cannot show that the key came
  // twice.
  if (doc_->is_duplicate(*object_, key)) {
    return std::unexpected(FieldError{FieldErrorKind::duplicate_field, fmt::format("duplicate field `{}`", key)});
  }
  auto it = object_->find(key);
  // A member that is present but null gives a pointer to a null value, not nullptr; callers tell
  // the two apart.
  return it == object_->end() ? nullptr : &*it;
}

std::expected<Record, FieldError> Record::record(std::string_view key, std::string_view expected) const {
  auto found = member(key);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found == nullptr) return std::unexpected(missing_field(key));
  // A null member gets here and fails as "invalid type: null", not as a missing field.
  return of(*doc_, **found, expected);
}

}  // namespace tv::json
