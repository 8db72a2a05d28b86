/*
 * Turns the JSON values of a command's payload into C++ values or into error messages. read_arg in
 * the header drives it: find_arg or object_arg locates the value, ArgReader<T>::read converts it,
 * and invalid_arg_text puts the key and command around the reader's message. The readers therefore
 * describe only what they expected and found.
 */
#include "desktop/args.hpp"

#include <fmt/format.h>

#include <limits>

namespace tv::desktop {

namespace {

// The stored JSON type decides, not the numeric value: 2.0 is "a fractional number", and the
// integer readers refuse it.
std::string kind_of(const json::Json& v) {
  switch (v.type()) {
    case json::Json::value_t::null: return "null";
    case json::Json::value_t::boolean: return "a boolean";
    case json::Json::value_t::string: return "a string";
    case json::Json::value_t::number_integer:
    case json::Json::value_t::number_unsigned: return "an integer";
    case json::Json::value_t::number_float: return "a fractional number";
    case json::Json::value_t::array: return "an array";
    case json::Json::value_t::object: return "an object";
    default: return "a value of another kind";
  }
}

// For example, a string given to the bool reader yields "expected a boolean, found a string".
std::string expected_text(std::string_view expected, const json::Json& got) {
  return fmt::format("expected {}, found {}", expected, kind_of(got));
}

// The whole-number value of a JSON integer, if it is one.
std::optional<std::int64_t> signed_value(const json::Json& v) {
  // Unsigned must be tested first, because is_number_integer is true for it as well. Reading
  // 9223372036854775808 as signed would wrap to a negative number; here it gives nullopt.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

std::expected<bool, std::string> ArgReader<bool>::read(const json::Json& v) {
  if (!v.is_boolean()) return std::unexpected(expected_text("a boolean", v));
  return v.get<bool>();
}

std::expected<std::string, std::string> ArgReader<std::string>::read(const json::Json& v) {
  if (!v.is_string()) return std::unexpected(expected_text("a string", v));
  return v.get<std::string>();
}

std::expected<std::uint32_t, std::string> ArgReader<std::uint32_t>::read(const json::Json& v) {
  if (v.is_number_integer()) {  // unsigned JSON numbers are integers too
    // The comparison is done in 64 bits before narrowing: 4294967295 passes, while 4294967296 and
    // -1 are reported as out of range instead of wrapping.
    bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                                       : v.get<std::int64_t>() >= 0 &&
                                             v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
    if (fits)
      return static_cast<std::uint32_t>(v.is_number_unsigned() ? v.get<std::uint64_t>()
                                                               : static_cast<std::uint64_t>(v.get<std::int64_t>()));
    return std::unexpected(fmt::format("integer {} out of range for an unsigned 32-bit integer", v.dump()));
  }
  return std::unexpected(expected_text("an unsigned 32-bit integer", v));
}

std::expected<std::int32_t, std::string> ArgReader<std::int32_t>::read(const json::Json& v) {
  if (v.is_number_integer() || v.is_number_unsigned()) {
    auto value = signed_value(v);
    // An empty value means an integer beyond 64-bit signed range, so it falls through to the same
    // range error as 2147483648.
    if (value && *value >= std::numeric_limits<std::int32_t>::min() &&
        *value <= std::numeric_limits<std::int32_t>::max()) {
      return static_cast<std::int32_t>(*value);
    }
    return std::unexpected(fmt::format("integer {} out of range for a signed 32-bit integer", v.dump()));
  }
  return std::unexpected(expected_text("a signed 32-bit integer", v));
}

// Returns a copy, so the result does not depend on the payload's lifetime.
std::expected<json::Json, std::string> ArgReader<json::Json>::read(const json::Json& v) {
  if (!v.is_object()) return std::unexpected(expected_text("an object", v));
  return v;
}

// The result refers into the payload and must not outlive it. A payload that is no object counts
// as a missing key. A key holding null is found, which lets the optional reader turn it into an
// absent value.
std::expected<std::reference_wrapper<const json::Json>, std::string> find_arg(const Invocation& inv,
                                                                              std::string_view key) {
  const json::Json& args = inv.args();
  if (!args.is_object()) return std::unexpected(missing_key_text(inv.command, key));
  auto it = args.find(key);
  if (it == args.end()) return std::unexpected(missing_key_text(inv.command, key));
  return std::cref(*it);
}

// An absent key keeps find_arg's message; only a value of the wrong kind gets the "invalid args"
// text.
std::expected<std::reference_wrapper<const json::Json>, std::string> object_arg(const Invocation& inv,
                                                                                std::string_view key) {
  auto found = find_arg(inv, key);
  if (!found) return found;
  if (!found->get().is_object()) {
    return std::unexpected(invalid_arg_text(inv.command, key, expected_text("an object", found->get())));
  }
  return found;
}

// Text that does not parse is not reported here: it becomes a default document, so a command that
// reads no arguments can still run.
std::shared_ptr<const json::Document> read_payload(std::string_view text) {
  auto doc = json::parse(text);
  return std::make_shared<const json::Document>(doc ? std::move(*doc) : json::Document());
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("invalid args for command {}: missing key `{}`", command, key);
}

// The text names the key before the command, the reverse of the parameter order.
std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view message) {
  return fmt::format("invalid args `{}` for command {}: {}", key, command, message);
}

// Names the field alone; when read_field runs inside a reader, read_arg adds the argument and the
// command.
std::string missing_field_text(std::string_view field) { return fmt::format("missing field `{}`", field); }

}  // namespace tv::desktop
