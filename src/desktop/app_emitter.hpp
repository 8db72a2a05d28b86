#pragma once
// An event emitter for background tasks that does not keep the application
// alive: events sent after it has gone are dropped.
#include "desktop/app.hpp"

#include <memory>

namespace tv::desktop {

class AppEmitter final : public events::Emitter {
 public:
  explicit AppEmitter(std::weak_ptr<App> app) : app_(std::move(app)) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    if (auto app = app_.lock()) app->emit(event, payload);
  }
  void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override {
    if (auto app = app_.lock()) app->emit_to(label, event, payload);
  }

 private:
  std::weak_ptr<App> app_;
};

inline std::shared_ptr<events::Emitter> app_emitter(App& app) {
  return std::make_shared<AppEmitter>(app.weak_from_this());
}

}  // namespace tv::desktop
