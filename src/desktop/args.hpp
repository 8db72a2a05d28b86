#pragma once
// Reading a command's arguments and shared states before its handler runs.
// Each failure names the command and the key or state, so the page learns what
// was wrong; the handler never runs with a missing or mistyped argument.
#include "desktop/app.hpp"
#include "desktop/invocation.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tv::desktop {

// Converts one JSON value; the error is the reader's message.
template <class T>
struct ArgReader;

template <>
struct ArgReader<bool> {
  static std::expected<bool, std::string> read(const nlohmann::json& v);
};
template <>
struct ArgReader<std::string> {
  static std::expected<std::string, std::string> read(const nlohmann::json& v);
};
template <>
struct ArgReader<std::uint32_t> {
  static std::expected<std::uint32_t, std::string> read(const nlohmann::json& v);
};
template <>
struct ArgReader<std::int32_t> {
  static std::expected<std::int32_t, std::string> read(const nlohmann::json& v);
};
// An object, handed on as it is for the handler's own reader.
template <>
struct ArgReader<nlohmann::json> {
  static std::expected<nlohmann::json, std::string> read(const nlohmann::json& v);
};

std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view message);
std::string missing_state_text(std::string_view command, std::string_view param);
// The reader's message for a required field of an object that is absent.
std::string missing_field_text(std::string_view field);

template <class T>
std::expected<T, std::string> read_arg(const Invocation& inv, std::string_view key) {
  if (!inv.payload.is_object()) return std::unexpected(missing_key_text(inv.command, key));
  auto it = inv.payload.find(key);
  if (it == inv.payload.end()) return std::unexpected(missing_key_text(inv.command, key));
  auto value = ArgReader<T>::read(*it);
  if (!value) return std::unexpected(invalid_arg_text(inv.command, key, value.error()));
  return value;
}

// A shared state the handler takes; param is its name in the rejection text.
template <class T>
std::expected<std::shared_ptr<T>, std::string> read_state(const App& app, const Invocation& inv,
                                                          std::string_view param) {
  auto state = app.try_state<T>();
  if (!state) return std::unexpected(missing_state_text(inv.command, param));
  return state;
}

// A required field of an object argument, for the readers of object types.
template <class T>
std::expected<T, std::string> read_field(const nlohmann::json& object, std::string_view field) {
  auto it = object.find(field);
  if (it == object.end()) return std::unexpected(missing_field_text(field));
  return ArgReader<T>::read(*it);
}

}  // namespace tv::desktop
