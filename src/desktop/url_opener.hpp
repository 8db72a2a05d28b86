#pragma once
// Opening addresses with the desktop's default handler (xdg-open), never
// through a shell.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::desktop {

// The link schemes a page may have opened from a click: http, https, mailto, tel.
bool is_openable_link(std::string_view url);

// Told, on another thread, that a program started but ended in failure
// (xdg-open exits non-zero when no handler could take the address).
using FailedExit = std::function<void(std::string error)>;

// Starts the program with these arguments, detached, its standard output
// and error discarded (its arguments may hold secrets it would print); the
// error says why it could not be started. A failed exit goes to
// `failed_exit` when given.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv, FailedExit failed_exit = {});

std::expected<void, std::string> open_with_desktop(std::string_view url, FailedExit failed_exit = {});

// The pace of the links a page has opened: one per interval at most, so a
// page gone wrong cannot flood the desktop with browser windows.
class LinkPace {
 public:
  explicit LinkPace(std::chrono::milliseconds interval) : interval_(interval) {}
  // Whether a link may open now; an allowed one starts the next interval.
  bool allow(std::chrono::steady_clock::time_point now);

 private:
  std::chrono::milliseconds interval_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace tv::desktop
