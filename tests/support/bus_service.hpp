#pragma once
// Objects of a test's own on a bus, served from a thread of their own: the
// interfaces of `xml` at the desktop portal's object path, under `name`.
// The handlers run on that thread.
#include <functional>
#include <memory>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace tv::test {

// A message bus connection to `address` (throws when there is none).
GDBusConnection* connect_test_bus(const std::string& address);

class BusService {
 public:
  using MethodCall = std::function<void(const char* interface, const char* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation)>;
  using PropertyGet = std::function<GVariant*(const char* interface, const char* property)>;

  BusService(const std::string& address, const std::string& name, const char* xml, MethodCall on_call,
             PropertyGet on_get);
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  // The service's connection, for calls of the test's own.
  GDBusConnection* connection() const;

  // Emits and flushes, so that the signal is on the bus when this returns.
  void emit(const std::string& path, const char* interface, const char* signal, GVariant* parameters);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tv::test
