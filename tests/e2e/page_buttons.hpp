#pragma once
// A program's pages as a screen reader sees them: the buttons of its windows,
// found by name on the accessibility bus and pressed as a user of assistive
// technology presses them.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::e2e {

// Presses the enabled button named `name` (white space around it aside) in
// the windows of process `pid`; false when there is none at the moment.
bool press_button(pid_t pid, std::string_view name);

// The names of the buttons the process shows now, for failure messages.
std::vector<std::string> button_names(pid_t pid);

// The pages' text of `key` ("tabs/settings") in their first language: the
// name a button showing it has.
std::string page_text(std::string_view key);

// Presses the button showing the pages' text of `key` as soon as process
// `pid` shows it, within `limit`; gives up early once `ended` says the
// process is gone. The error names the buttons it showed instead.
std::expected<void, std::string> press_when_shown(pid_t pid, std::string_view key, std::chrono::milliseconds limit,
                                                  const std::function<bool()>& ended);

}  // namespace tv::e2e
