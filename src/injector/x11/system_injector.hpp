#pragma once
// The injector of the X11 desktop: pastes through the CLIPBOARD selection with
// Control+V, or types the text as key clicks, both posted through XTest.

#include "injector/system_injector.hpp"
#include "injector/x11/key_poster.hpp"

#include <memory>

namespace tv::injector::x11 {

struct InjectTimings : injector::InjectTimings {
  TypingPauses typing{};
};

// The clipboard on an X connection of its own, the keys through XTest on
// another; `posted` tells the keyboard tap which keys are ours.
std::shared_ptr<SystemInjector> make_system_injector(std::shared_ptr<tv::x11::PostedKeys> posted,
                                                     InjectTimings timings = {},
                                                     std::function<bool()> focus_is_ours = {});

}  // namespace tv::injector::x11
