#pragma once

namespace tv::log::glib {

// Sends every message of GLib's log (GLib, GTK, WebKit, libsecret, ...)
// through our filter and output, under the message's log domain as target
// ("glib" when it has none). Takes effect once per process; later calls do
// nothing.
void route_glib_log();

}  // namespace tv::log::glib
