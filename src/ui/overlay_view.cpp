#include "ui/overlay_view.hpp"

#include "util/overloaded.hpp"

namespace tv::ui {

nlohmann::ordered_json overlay_view_json(const std::optional<OverlayView>& view) {
  using J = nlohmann::ordered_json;
  if (!view) return nullptr;
  return std::visit(util::Overloaded{
                        [](const view::Starting&) {
                          return J{{"view", "starting"}};
                        },
                        [](const view::Listening& v) {
                          return J{{"view", "listening"}, {"text", v.text}};
                        },
                        [](const view::Finalizing&) {
                          return J{{"view", "finalizing"}};
                        },
                        [](const view::Done&) {
                          return J{{"view", "done"}};
                        },
                        [](const view::Error& v) {
                          return J{{"view", "error"}, {"code", v.code}};
                        },
                    },
                    *view);
}

}  // namespace tv::ui
