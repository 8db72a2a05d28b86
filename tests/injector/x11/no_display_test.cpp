// Without an X server nothing can be posted: paste cannot even save the
// clipboard, type reports the missing permission.
#include <gtest/gtest.h>

#include "injector/x11/system_injector.hpp"
#include "x11/trust.hpp"

#include <cstdlib>

using tv::injector::InjectOutcome;

TEST(InjectorWithoutDisplay, ReportsWhatTheUserCanFix) {
  setenv("DISPLAY", ":4242", 1);
  auto injector = tv::injector::x11::make_system_injector(std::make_shared<tv::x11::PostedKeys>());
  EXPECT_EQ(injector->inject("text", false), InjectOutcome::blocked);
  EXPECT_EQ(injector->inject("text", true), InjectOutcome::accessibility_missing);
  EXPECT_FALSE(tv::x11::is_trusted());
}
