/*
 * Takes URLs of one scheme from the command line to a handler, and registers the program with the
 * desktop as that scheme's opener. DeepLinks holds the handler and the queue under one mutex:
 * deliver queues until on_open_url has set a handler, which then receives the backlog.
 * register_application is separate and works on files under the data directory, rewriting those
 * whose bytes differ.
 */
#include "desktop/deep_link.hpp"

#include "desktop/autostart.hpp"
#include "desktop/url_opener.hpp"

#include <fstream>
#include <sstream>

namespace tv::desktop {

namespace fs = std::filesystem;

std::vector<std::string> DeepLinks::urls_in(const std::vector<std::string>& args) const {
  std::vector<std::string> urls;
  std::string prefix = scheme_ + ":";
  for (const auto& a : args) {
    // The match is case-sensitive and needs something after the colon: with scheme "abc", "abc:x"
    // is taken and "abc:" is not.
    if (a.size() > prefix.size() && a.compare(0, prefix.size(), prefix) == 0) urls.push_back(a);
  }
  return urls;
}

void DeepLinks::on_open_url(Handler handler) {
  std::vector<std::string> queued;
  {
    std::lock_guard lock(mutex_);
    handler_ = handler;
    queued.swap(queued_);
  }
  // Called after the lock is released, so a handler that calls back into deliver does not deadlock
  // on the mutex. deliver copies its handler for the same reason.
  for (const auto& url : queued) handler(url);
}

void DeepLinks::deliver(const std::vector<std::string>& urls) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (!handler_) {
      queued_.insert(queued_.end(), urls.begin(), urls.end());
      return;
    }
    handler = handler_;
  }
  for (const auto& url : urls) handler(url);
}

namespace {

fs::path data_home() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return xdg;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / ".local" / "share";
}

// Writes the file unless it already holds exactly these bytes; true when written.
std::expected<bool, std::string> write_if_different(const fs::path& path, std::string_view bytes) {
  {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream current;
    current << in.rdbuf();
    // A file that could not be opened leaves the stream failed, so it counts as different even
    // when the wanted bytes are empty.
    if (in && current.str() == bytes) return false;
  }
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected("cannot create " + path.parent_path().string() + ": " + ec.message());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) return std::unexpected("cannot write " + path.string());
  return true;
}

}  // namespace

fs::path application_entry_path(std::string_view identifier) {
  return data_home() / "applications" / (std::string(identifier) + ".desktop");
}

std::string application_entry_text(const ApplicationEntry& entry) {
  const std::string exec = desktop_exec_quote(entry.exec.string());
  // The %u, where the desktop puts the clicked URL, is added outside desktop_exec_quote, which
  // would double its percent sign. Icon is the bare identifier, matching the file name
  // register_application gives the PNG.
  return "[Desktop Entry]\nType=Application\nName=" + entry.name + "\nIcon=" + entry.identifier + "\nExec=" + exec +
         " %u\nTerminal=false\nCategories=Utility;Accessibility;\nMimeType=x-scheme-handler/" + entry.scheme +
         ";\nActions=quit;\n\n[Desktop Action quit]\nName=" + entry.quit_name + "\nExec=" + exec + " " +
         desktop_exec_quote(entry.quit_arg) + "\n";
}

std::expected<void, std::string> register_application(const ApplicationEntry& entry) {
  // The icon is optional: an empty span skips it and the entry is still written.
  if (!entry.icon_png.empty()) {
    auto icon = data_home() / "icons" / "hicolor" / "32x32" / "apps" / (entry.identifier + ".png");
    std::string_view bytes(reinterpret_cast<const char*>(entry.icon_png.data()), entry.icon_png.size());
    if (auto written = write_if_different(icon, bytes); !written) return std::unexpected(written.error());
  }
  auto path = application_entry_path(entry.identifier);
  auto written = write_if_different(path, application_entry_text(entry));
  if (!written) return std::unexpected(written.error());
  // The first test was for failure, this one is for "already up to date": xdg-mime is started only
  // after the entry was actually written.
  if (!*written) return {};
  // xdg-mime takes the entry's file name, not its full path.
  return spawn_detached({"xdg-mime", "default", path.filename().string(), "x-scheme-handler/" + entry.scheme});
}

}  // namespace tv::desktop
