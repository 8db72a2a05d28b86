#pragma once
// What the overlay pill shows; no view means hidden.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>

namespace tv::ui {

namespace view {
struct Starting {
  friend bool operator==(const Starting&, const Starting&) = default;
};
struct Listening {
  std::string text;
  friend bool operator==(const Listening&, const Listening&) = default;
};
struct Finalizing {
  friend bool operator==(const Finalizing&, const Finalizing&) = default;
};
struct Done {
  friend bool operator==(const Done&, const Done&) = default;
};
struct Error {
  std::string code;  // a dictation error code
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace view

using OverlayView = std::variant<view::Starting, view::Listening, view::Finalizing, view::Done, view::Error>;

// {"view":"starting"}, {"view":"listening","text":…}, …; hidden is null.
nlohmann::ordered_json overlay_view_json(const std::optional<OverlayView>& view);

}  // namespace tv::ui
