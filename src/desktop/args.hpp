#pragma once
// Reading a command's arguments before its handler runs. Each failure names
// the command and the key, so the page learns what was wrong; the handler
// never runs with a missing or mistyped argument.
#include "desktop/invocation.hpp"

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tv::desktop {

// Converts one JSON value; the error is the reader's message.
template <class T>
struct ArgReader;

template <>
struct ArgReader<bool> {
  static std::expected<bool, std::string> read(const json::Json& v);
};
template <>
struct ArgReader<std::string> {
  static std::expected<std::string, std::string> read(const json::Json& v);
};
template <>
struct ArgReader<std::uint32_t> {
  static std::expected<std::uint32_t, std::string> read(const json::Json& v);
};
template <>
struct ArgReader<std::int32_t> {
  static std::expected<std::int32_t, std::string> read(const json::Json& v);
};
// An object, handed on as it is for the handler's own reader.
template <>
struct ArgReader<json::Json> {
  static std::expected<json::Json, std::string> read(const json::Json& v);
};

std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view message);
// The reader's message for a required field of an object that is absent.
std::string missing_field_text(std::string_view field);

// The value of an argument where it lies in the payload; rejects a missing key.
std::expected<std::reference_wrapper<const json::Json>, std::string> find_arg(const Invocation& inv,
                                                                              std::string_view key);

// A value that may be null (then absent); the key itself is required.
template <class T>
struct ArgReader<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> read(const json::Json& v) {
    if (v.is_null()) return std::nullopt;
    auto value = ArgReader<T>::read(v);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<T>(std::move(*value));
  }
};

// A record whose strict reader asks the payload's document which of its
// members were given twice: its ArgReader takes the document too.
template <class T>
concept RecordArg = requires(const json::Document& doc, const json::Json& v) {
  { ArgReader<T>::read(doc, v) } -> std::same_as<std::expected<T, std::string>>;
};

// An object argument where it lies in the payload, for a record reader that
// asks the payload's document about members given twice.
std::expected<std::reference_wrapper<const json::Json>, std::string> object_arg(const Invocation& inv,
                                                                                std::string_view key);

template <class T>
std::expected<T, std::string> read_arg(const Invocation& inv, std::string_view key) {
  auto found = RecordArg<T> ? object_arg(inv, key) : find_arg(inv, key);
  if (!found) return std::unexpected(std::move(found.error()));
  std::expected<T, std::string> value = [&] {
    if constexpr (RecordArg<T>) {
      return ArgReader<T>::read(*inv.payload, found->get());
    } else {
      return ArgReader<T>::read(found->get());
    }
  }();
  if (!value) return std::unexpected(invalid_arg_text(inv.command, key, value.error()));
  return value;
}

// A required field of an object argument, for the readers of object types.
template <class T>
std::expected<T, std::string> read_field(const json::Json& object, std::string_view field) {
  auto it = object.find(field);
  if (it == object.end()) return std::unexpected(missing_field_text(field));
  return ArgReader<T>::read(*it);
}

}  // namespace tv::desktop
