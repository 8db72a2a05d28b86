#pragma once
// The end of a test that ran a scenario: the program is stopped, and a test
// that failed shows the program's log beside its failures.

#include "e2e/scenario.hpp"

#include <gtest/gtest.h>

#include <iostream>

namespace tv::e2e {

inline void end_scenario(DictationScenario& scenario) {
  scenario.stop();
  if (::testing::Test::HasFailure() && scenario.program()) {
    std::cerr << "--- the program's log ---\n" << scenario.program()->log();
  }
}

}  // namespace tv::e2e
