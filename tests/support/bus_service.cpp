/*
 * Serves a test's own D-Bus objects from a private GLib main context. The constructor makes that
 * context the default of the calling thread while it connects and registers, which ties the
 * handlers to it, and then gives it to a new thread that runs its loop. Method calls and property
 * reads are answered on that thread, while emit() does its work on the caller's. The destructor
 * stops the loop and joins the thread before it takes the objects off the bus.
 */
#include "support/bus_service.hpp"

#include <gio/gio.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace tv::test {

// Opens a private connection, not GLib's shared one, and the caller owns the reference returned.
// The message bus flag makes GDBus say Hello to the bus, which must come before any other call
// there.
GDBusConnection* connect_test_bus(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.c_str(),
                                                                static_cast<GDBusConnectionFlags>(
                                                                    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                                nullptr, nullptr, &error);
  if (bus == nullptr) {
    // The message belongs to the error, so it is copied before the error is freed.
    std::string what = error->message;
    g_error_free(error);
    throw std::runtime_error("no connection to the test bus: " + what);
  }
  // With this property on, GLib would end the whole test process when the bus goes away.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

struct BusService::Impl {
  MethodCall on_call;
  PropertyGet on_get;
  // Members are initialised in the order they are declared, so the context must stay above the
  // loop that is built on it.
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* bus = nullptr;
  std::vector<guint> objects;
  std::thread thread;
};

BusService::BusService(const std::string& address, const std::string& name, const char* xml, MethodCall on_call,
                       PropertyGet on_get)
    : impl_(std::make_unique<Impl>()) {
  impl_->on_call = std::move(on_call);
  impl_->on_get = std::move(on_get);
  // GDBus delivers calls to the context that is the thread's default at registration. Without this
  // push the handlers would wait on the caller's default context, which the service's thread does
  // not run.
  g_main_context_push_thread_default(impl_->context);
  impl_->bus = connect_test_bus(address);
  // The handlers are plain C function pointers and can capture nothing, so the Impl reaches them
  // as the user data given at registration.
  static const GDBusInterfaceVTable vtable{
      .method_call =
          [](GDBusConnection*, const char*, const char*, const char* interface, const char* method,
             GVariant* parameters, GDBusMethodInvocation* invocation,
             gpointer impl) { static_cast<Impl*>(impl)->on_call(interface, method, parameters, invocation); },
      .get_property = [](GDBusConnection*, const char*, const char*, const char* interface, const char* property,
                         GError**, gpointer impl) -> GVariant* {
        return static_cast<Impl*>(impl)->on_get(interface, property);
      },
      .set_property = nullptr,
      .padding = {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  for (GDBusInterfaceInfo** interface = node->interfaces; *interface != nullptr; ++interface) {
    impl_->objects.push_back(g_dbus_connection_register_object(impl_->bus, "/org/freedesktop/portal/desktop",
                                                               *interface, &vtable, impl_.get(), nullptr, nullptr));
  }
  g_dbus_node_info_unref(node);
  // The name is asked for after the objects are registered, so a client that waits for the name
  // finds them in place. Calls that come in before the thread runs stay queued in the context.
  GVariant* reply = g_dbus_connection_call_sync(impl_->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  g_main_context_pop_thread_default(impl_->context);
  // The thread takes the Impl's own address, which stays the same because the Impl lives on the
  // heap.
  impl_->thread = std::thread([impl = impl_.get()] {
    g_main_context_push_thread_default(impl->context);
    g_main_loop_run(impl->loop);
    g_main_context_pop_thread_default(impl->context);
  });
}

BusService::~BusService() {
  // The thread must have ended before anything below is released, because its handlers use the
  // Impl and the connection.
  g_main_loop_quit(impl_->loop);
  impl_->thread.join();
  for (guint object : impl_->objects) g_dbus_connection_unregister_object(impl_->bus, object);
  g_dbus_connection_close_sync(impl_->bus, nullptr, nullptr);
  g_object_unref(impl_->bus);
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

GDBusConnection* BusService::connection() const { return impl_->bus; }

void BusService::emit(const std::string& path, const char* interface, const char* signal, GVariant* parameters) {
  // No destination is named, so the signal goes to every client with a matching subscription. A
  // floating `parameters` is consumed by the call.
  g_dbus_connection_emit_signal(impl_->bus, nullptr, path.c_str(), interface, signal, parameters, nullptr);
  g_dbus_connection_flush_sync(impl_->bus, nullptr, nullptr);
}

}  // namespace tv::test
