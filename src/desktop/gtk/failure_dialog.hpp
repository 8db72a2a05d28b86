#pragma once
// The one report a user sees when the program cannot start: the failure's
// text (with the file it concerns) in a message dialog, until it is closed.
#include <string_view>

namespace tv::desktop::gtk {

// Blocks until the dialog is closed, or SIGTERM or SIGINT arrives; needs the
// toolkit initialised.
void show_setup_failure(std::string_view product_name, std::string_view error);

}  // namespace tv::desktop::gtk
