#pragma once
// Small desktop services over GTK and X11: the clipboard, the trust check
// that stands for Accessibility, and following the dark preference.
#include <expected>
#include <string>
#include <string_view>

namespace tv::desktop::gtk {

// Puts the text on the CLIPBOARD selection, owned by this process. Main thread.
std::expected<void, std::string> set_clipboard_text(std::string_view text);
// For tests: the CLIPBOARD selection's text, or none.
std::expected<std::string, std::string> clipboard_text();

// "Trusted" here means what posting and watching keys need: an X display with
// XTEST and XInput 2.2. Nothing can be granted, so there is no prompt.
bool accessibility_trusted();
// The request to be trusted: the platform has no prompt to show, so it does
// nothing here (the command still opens the accessibility settings).
inline void request_accessibility() {}

// Follows the desktop's colour-scheme setting (prefer-dark) so pages that ask
// for the dark palette get it. Main thread, once.
void follow_dark_preference();

}  // namespace tv::desktop::gtk
