#pragma once
// Windows that must never take the keyboard focus (the dictation's pill): a
// compositor that hands them the focus makes the paste land in our own window
// instead of the user's application.
//
// The ICCCM input hint is not enough: sway focuses every managed window it
// maps, whatever the hint says. So on X11 (and Xwayland) such a window is an
// override-redirect popup, which no window manager manages or focuses; its
// notification type also keeps wlroots' Xwayland from focusing it. On Wayland
// it is a layer-shell surface without keyboard interactivity where the
// compositor offers layer shell (wlroots, KWin); GNOME's mutter offers none,
// and does not focus the window either.
#include "desktop/backend.hpp"

typedef struct _GtkWidget GtkWidget;

namespace tv::desktop::gtk {

// A new GtkWindow for a definition: focusable windows are ordinary toplevels.
GtkWidget* new_window(bool focusable);

// Moves a window to a position on the screen; a layer surface is placed by
// its margins on the output of that position.
void move_window(GtkWidget* window, Position position);

}  // namespace tv::desktop::gtk
