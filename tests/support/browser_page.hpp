#pragma once
// Chromium showing one page with a text area that takes the keyboard focus:
// the browser (and every Electron application) as a target of injection. Its
// page reports through the console, which Chromium writes to its output.

#include "support/child_process.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tv::test {

enum class BrowserWindows { x11, wayland };

class BrowserPage {
 public:
  // False when Chromium is not installed: the caller skips.
  static bool installed();

  // `env`: the display's environment (DISPLAY, or a Wayland desktop's
  // client_env()). `busy`: the page's script holds the page that long when
  // Control+V arrives, before the paste is handled, as a heavy page does.
  BrowserPage(std::map<std::string, std::optional<std::string>> env, BrowserWindows windows,
              std::chrono::milliseconds busy = std::chrono::milliseconds(0));
  ~BrowserPage();
  BrowserPage(const BrowserPage&) = delete;
  BrowserPage& operator=(const BrowserPage&) = delete;

  // Waits until the page is loaded and its text area has the focus.
  bool wait_ready(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Presses a key (with `press_a_key`; the page puts nothing in for it) until
  // the page sees one: a browser just started on a loaded machine drops the
  // first keys it gets, focus or not.
  bool wait_taking_keys(const std::function<void()>& press_a_key,
                        std::chrono::milliseconds limit = std::chrono::seconds(30));
  // The text area's text once it is `expected`, else the last one seen within `limit`.
  std::string text_once(const std::string& expected, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Chromium's output, for a failing test's message.
  std::filesystem::path log() const { return dir_ / "chromium.log"; }

 private:
  std::vector<nlohmann::json> reports() const;
  bool wait(const std::function<bool(const std::vector<nlohmann::json>&)>& done, std::chrono::milliseconds limit);

  std::filesystem::path dir_;
  std::optional<ChildProcess> process_;
};

}  // namespace tv::test
