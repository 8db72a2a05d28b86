#include "ui_text/ui_text.hpp"

#include "ui_text/default_strings.hpp"

#include <mutex>
#include <shared_mutex>

namespace tv::ui_text {
namespace {

struct Overrides {
  std::shared_mutex mutex;
  std::optional<nlohmann::json> messages;
};

Overrides& overrides() {
  static Overrides instance;
  return instance;
}

// Parsed once, on first need; a document that does not parse is an empty table.
const nlohmann::json& defaults() {
  static const nlohmann::json parsed = [] {
    auto doc = default_strings_document();
    auto value = nlohmann::json::parse(doc.begin(), doc.end(), nullptr, false);
    return value.is_discarded() ? nlohmann::json(nullptr) : value;
  }();
  return parsed;
}

}  // namespace

std::optional<std::string> json_path_text(const nlohmann::json& value, std::string_view path) {
  const nlohmann::json* current = &value;
  for (;;) {
    auto dot = path.find('.');
    auto segment = path.substr(0, dot);
    if (!current->is_object()) return std::nullopt;
    auto it = current->find(segment);
    if (it == current->end()) return std::nullopt;
    current = &*it;
    if (dot == std::string_view::npos) break;
    path.remove_prefix(dot + 1);
  }
  if (!current->is_string()) return std::nullopt;
  return current->get<std::string>();
}

std::string ui_text(std::string_view key) {
  {
    auto& o = overrides();
    std::shared_lock lock(o.mutex);
    if (o.messages) {
      if (auto text = json_path_text(*o.messages, key)) return *text;
    }
  }
  if (auto text = json_path_text(defaults(), key)) return *text;
  return std::string(key);
}

void set_string_overrides(std::optional<nlohmann::json> messages) {
  auto& o = overrides();
  std::unique_lock lock(o.mutex);
  o.messages = std::move(messages);
}

}  // namespace tv::ui_text
