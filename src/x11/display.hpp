#pragma once
// Shared plumbing of the X11 layers: connections as RAII handles, atoms, and
// the one process-wide error handler.

#include <X11/Xlib.h>

#include <memory>
#include <string_view>

namespace tv::x11 {

struct DisplayCloser {
  void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Must run before any other Xlib call of the process: the keyboard tap, the
// injector and GTK each use Xlib from their own thread.
void init_threads();

// Opens a connection of its own to the display named by $DISPLAY (or `name`).
// Installs the error handler on first use. Null when no X server answers.
DisplayPtr open_display(const char* name = nullptr);

Atom atom(Display* display, std::string_view name);

// Xlib's error handler is process-wide and its default ends the process. Ours
// logs errors of the connections opened here and carries on (a key grab that
// another client holds fails asynchronously and must never be fatal); errors of
// other connections go to the handler installed before, GTK's own.
void install_error_handler();

}  // namespace tv::x11
