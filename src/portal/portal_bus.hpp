#pragma once
// What every client of the desktop portal needs over GDBus: its name and
// object, a session bus connection of the client's own, the path a request's
// Response comes on and the session handle of a CreateSession's results.
#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tv::portal {

inline constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
inline constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
inline constexpr std::uint32_t response_success = 0;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using BusPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;

// A connection of the caller's own: its signals are dispatched on the
// context the caller subscribes from, and its loss does not end the process
// as the shared one's would. Null (logged, naming `purpose`) without a bus.
BusPtr connect_session_bus(const char* purpose);

// Portal requests answer through a Request object whose path is made of our
// unique bus name and a token we choose.
std::string request_path(GDBusConnection* bus, const std::string& token);

// "session_handle" comes as an object path or, from some frontends, as a
// string; empty when missing.
std::string session_handle_of(GVariant* results);

}  // namespace tv::portal
