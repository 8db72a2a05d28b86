/*
 * Runs the entry as a child process and learns about it from the lines it writes to entry.out in a
 * fresh directory. Each query rereads the whole file and answers from that history: the latest
 * text, the latest focus change or the number of blurs. The waits poll such a query until it holds
 * or the limit passes.
 */
#include "support/wayland_entry.hpp"

#include "support/poll.hpp"
#include "support/temp_dir.hpp"

#include <signal.h>

#include <algorithm>
#include <fstream>

namespace tv::test {
namespace {

// The newest report wins: "text:a", "focus", "text:ab" gives "ab". With no report yet the result
// is empty, just as for a cleared entry.
std::string last_text(const std::vector<std::string>& lines) {
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->starts_with("text:")) return line->substr(5);
  }
  return "";
}

// Whether the window had the focus at its last change.
bool last_focused(const std::vector<std::string>& lines) {
  auto last = std::find_if(lines.rbegin(), lines.rend(),
                           [](const std::string& line) { return line == "focus" || line == "blur"; });
  // Neither line reported yet counts as unfocused, so wait_focus_lost is already satisfied before
  // the first focus.
  return last != lines.rend() && *last == "focus";
}

}  // namespace

WaylandEntry::WaylandEntry(const WaylandDesktop& desktop, Gtk gtk, std::chrono::milliseconds busy)
    : dir_(make_temp_dir()),
      process_(
          {.argv = {gtk == Gtk::v3 ? TV_WAYLAND_ENTRY_GTK3 : TV_WAYLAND_ENTRY_GTK4, std::to_string(busy.count())},
           .env = desktop.client_env(),
           .output = dir_ / "entry.out"}) {}

WaylandEntry::~WaylandEntry() {
  // The client's main loop does not end by itself; it is killed and waited for before the
  // directory it writes to goes.
  process_.signal(SIGKILL);
  process_.wait_for(std::chrono::seconds(5));
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> WaylandEntry::lines() const {
  std::ifstream in(dir_ / "entry.out");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool WaylandEntry::wait(const std::function<bool(const std::vector<std::string>&)>& done,
                        std::chrono::milliseconds limit) {
  return poll_until([&] { return done(lines()); }, limit);
}

bool WaylandEntry::wait_focused(bool focused, std::chrono::milliseconds limit) {
  return wait([focused](const std::vector<std::string>& lines) { return last_focused(lines) == focused; }, limit);
}

bool WaylandEntry::wait_focus(std::chrono::milliseconds limit) { return wait_focused(true, limit); }

bool WaylandEntry::wait_focus_lost(std::chrono::milliseconds limit) { return wait_focused(false, limit); }

std::string WaylandEntry::text_once(const std::string& expected, std::chrono::milliseconds limit) {
  // The result is dropped because a timeout still has to return the last text seen.
  wait([&](const std::vector<std::string>& lines) { return last_text(lines) == expected; }, limit);
  return text();
}

std::string WaylandEntry::text() const { return last_text(lines()); }

long WaylandEntry::focus_losses() const { return std::ranges::count(lines(), "blur"); }

}  // namespace tv::test
