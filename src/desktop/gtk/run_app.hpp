#pragma once
// Builds the application on GTK and runs its event loop.
#include "desktop/builder.hpp"
#include "desktop/gtk/gtk_backend.hpp"

namespace tv::desktop::gtk {

// Starts the plugins in order (one may end the launch with its exit code),
// then runs the loop; set-up runs once the loop is ready, and a failing set-up
// is logged, shown in a message dialog until the user closes it, and ends the
// program with status 1. The error: the application could not be built.
std::expected<int, std::string> run_app(Builder builder, GtkOptions options,
                                        std::function<void(App&, RunEvent)> on_run_event);

}  // namespace tv::desktop::gtk
