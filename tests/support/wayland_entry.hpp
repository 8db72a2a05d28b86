#pragma once
// A native Wayland text entry (GTK 3 or GTK 4, in a window of its own) on a
// test's Wayland desktop: the target that injection is read back from. The
// program (tests/support/wayland_entry_client.c) reports on its output.

#include "support/child_process.hpp"
#include "support/wayland_desktop.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tv::test {

enum class Gtk { v3, v4 };

class WaylandEntry {
 public:
  // `busy`: the application stalls that long on Control+V before handling it.
  WaylandEntry(const WaylandDesktop& desktop, Gtk gtk,
               std::chrono::milliseconds busy = std::chrono::milliseconds(0));
  ~WaylandEntry();

  // Waits until the window has the keyboard focus.
  bool wait_focus(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits until another window (a dialog) has taken the keyboard focus.
  bool wait_focus_lost(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The entry's text once it is `expected`, else the last one seen within `limit`.
  std::string text_once(const std::string& expected, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The entry's text now.
  std::string text() const;
  // How many times another window took the keyboard focus from it.
  long focus_losses() const;

 private:
  std::vector<std::string> lines() const;
  bool wait(const std::function<bool(const std::vector<std::string>&)>& done, std::chrono::milliseconds limit);
  bool wait_focused(bool focused, std::chrono::milliseconds limit);

  std::filesystem::path dir_;
  ChildProcess process_;
};

}  // namespace tv::test
