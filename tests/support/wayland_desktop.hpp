#pragma once
// A Wayland desktop a test runs its own clients on (sway, mutter).

#include <map>
#include <optional>
#include <string>

namespace tv::test {

class WaylandDesktop {
 public:
  virtual ~WaylandDesktop() = default;
  // The environment of a native Wayland client of this desktop (for
  // ChildOptions::env): its socket and runtime directory, no X display.
  virtual std::map<std::string, std::optional<std::string>> client_env() const = 0;
};

}  // namespace tv::test
