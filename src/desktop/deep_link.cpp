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

fs::path scheme_entry_path(std::string_view identifier) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home ? home : "/") / ".local" / "share";
  }
  return base / "applications" / (std::string(identifier) + ".desktop");
}

std::string scheme_entry_text(std::string_view name, const fs::path& exec, std::string_view scheme) {
  return "[Desktop Entry]\nType=Application\nName=" + std::string(name) +
         "\nExec=" + desktop_exec_quote(exec.string()) +
         " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/" + std::string(scheme) + ";\n";
}

std::expected<void, std::string> register_scheme(std::string_view identifier, std::string_view name,
                                                 const fs::path& exec, std::string_view scheme) {
  auto path = scheme_entry_path(identifier);
  auto text = scheme_entry_text(name, exec, scheme);
  {
    std::ifstream in(path);
    std::ostringstream current;
    current << in.rdbuf();
    if (in && current.str() == text) return {};
  }
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected("cannot create " + path.parent_path().string() + ": " + ec.message());
  {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    if (!out.flush()) return std::unexpected("cannot write " + path.string());
  }
  return spawn_detached(
      {"xdg-mime", "default", path.filename().string(), "x-scheme-handler/" + std::string(scheme)});
}

}  // namespace tv::desktop
