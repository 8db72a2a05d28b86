#include "injector/injector.hpp"
#include "ui/overlay_view.hpp"

#include <gtest/gtest.h>

namespace tv::ui {
namespace {

TEST(OverlayViewJson, EveryViewAndHidden) {
  const std::pair<std::optional<OverlayView>, std::string_view> cases[] = {
      {view::Starting{}, R"({"view":"starting"})"},
      {view::Listening{"Сайн"}, R"({"view":"listening","text":"Сайн"})"},
      {view::Finalizing{}, R"({"view":"finalizing"})"},
      {view::Done{}, R"({"view":"done"})"},
      {view::Error{"signed-out"}, R"({"view":"error","code":"signed-out"})"},
      {std::nullopt, "null"},
  };
  for (const auto& [v, json] : cases) EXPECT_EQ(overlay_view_json(v).dump(), json);
}

TEST(InjectOutcome, CodesShownToTheUser) {
  EXPECT_EQ(injector::inject_outcome_code(injector::InjectOutcome::blocked), "inject-blocked");
  EXPECT_EQ(injector::inject_outcome_code(injector::InjectOutcome::accessibility_missing), "accessibility-missing");
  EXPECT_EQ(injector::inject_outcome_code(injector::InjectOutcome::done), std::nullopt);
}

}  // namespace
}  // namespace tv::ui
