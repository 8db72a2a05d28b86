#pragma once
// Where the windows' pages come from: the application serves them under one
// custom scheme, and every page gets the bridge's transport before its own
// scripts.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tv::desktop {

struct PageFile {
  std::string body;
  std::string content_type;
};

struct PageSource {
  std::string scheme;  // "app"
  std::string origin;  // "app://localhost"; pages never navigate away from it
  // Answers a request path ("/", "/overlay", "/assets/x.js"); none: not found.
  std::function<std::optional<PageFile>(std::string_view path)> serve;
  std::string_view bridge_script;
};

}  // namespace tv::desktop
