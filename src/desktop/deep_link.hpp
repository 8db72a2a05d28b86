#pragma once
// Deep links of our URL scheme. URLs that arrive before the handler is
// registered (the first launch's own command line) wait in a queue.
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tv::desktop {

class DeepLinks {
 public:
  using Handler = std::function<void(const std::string& url)>;

  explicit DeepLinks(std::string scheme) : scheme_(std::move(scheme)) {}

  // The arguments that are URLs of our scheme, in order.
  std::vector<std::string> urls_in(const std::vector<std::string>& args) const;

  // Registers the handler and gives it every queued URL.
  void on_open_url(Handler handler);
  // Gives the URLs to the handler, or queues them until there is one.
  void deliver(const std::vector<std::string>& urls);

 private:
  std::string scheme_;
  std::mutex mutex_;
  Handler handler_;
  std::vector<std::string> queued_;
};

// The program's entry in the desktop's application menu, which is also how
// the desktop hands our scheme's URLs to it:
// "$XDG_DATA_HOME/applications/<identifier>.desktop", with its icon under
// "$XDG_DATA_HOME/icons/hicolor/32x32/apps/<identifier>.png".
struct ApplicationEntry {
  std::string identifier;
  std::string name;
  std::filesystem::path exec;
  std::string scheme;
  // The entry's own action that quits the running program (through
  // `quit_arg`), for desktops that show no tray icon.
  std::string quit_name;
  std::string quit_arg;
  std::span<const unsigned char> icon_png;
};

std::filesystem::path application_entry_path(std::string_view identifier);
std::string application_entry_text(const ApplicationEntry& entry);
// Writes the icon and the entry where they differ and makes the entry the
// scheme's default handler.
std::expected<void, std::string> register_application(const ApplicationEntry& entry);

}  // namespace tv::desktop
