#pragma once
// A program's pages as a screen reader sees them: the buttons of its windows,
// found by name on the accessibility bus and pressed as a user of assistive
// technology presses them.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace tv::e2e {

// Presses the enabled button named `name` (white space around it aside) in
// the windows of process `pid`; false when there is none at the moment.
bool press_button(pid_t pid, std::string_view name);

// The names of the buttons the process shows now, for failure messages.
std::vector<std::string> button_names(pid_t pid);

}  // namespace tv::e2e
