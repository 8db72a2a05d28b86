#include "app/ai_panel/panel_window.hpp"

#include "ai/rewrite.hpp"

namespace tv::app::ai_panel {

void finish_ai_panel_with_nothing(desktop::App& app, const desktop::CommandRouter& router) {
  desktop::Invocation finish{.command = "ai_finish",
                             .payload = desktop::read_payload(R"({"choice":{"kind":"nothing"}})"),
                             .window_label = std::string(ai::panel_window),
                             .responder = std::make_shared<desktop::Responder>([](desktop::Reply) {})};
  (void)router.dispatch(app, std::move(finish));
}

}  // namespace tv::app::ai_panel
