#include "portal/portal_bus.hpp"

#include "log/log.hpp"

#include <algorithm>

namespace tv::portal {
namespace {
const log::Target logger{"taviren_voice_lib::portal"};
}

BusPtr connect_session_bus(const char* purpose) {
  GError* error = nullptr;
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GDBusConnection* bus = nullptr;
  if (address != nullptr) {
    bus = g_dbus_connection_new_for_address_sync(address,
                                                 static_cast<GDBusConnectionFlags>(
                                                     G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, &error);
    g_free(address);
  }
  if (bus == nullptr) {
    logger.warn(fmt::format("no session bus for {}", purpose), log::err(error->message));
    g_error_free(error);
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  return BusPtr(bus);
}

std::string request_path(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  sender.erase(0, sender.find_first_not_of(':'));
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(portal_path) + "/request/" + sender + "/" + token;
}

std::string session_handle_of(GVariant* results) {
  VariantPtr handle(g_variant_lookup_value(results, "session_handle", nullptr));
  if (!handle) return {};
  if (!g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) &&
      !g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
    return {};
  }
  return g_variant_get_string(handle.get(), nullptr);
}

}  // namespace tv::portal
