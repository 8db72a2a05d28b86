#pragma once
// Deep links of our URL scheme. URLs that arrive before the handler is
// registered (the first launch's own command line) wait in a queue.
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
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

// The desktop entry that makes the desktop hand our scheme's URLs to the
// program: "$XDG_DATA_HOME/applications/<identifier>.desktop".
std::filesystem::path scheme_entry_path(std::string_view identifier);
std::string scheme_entry_text(std::string_view name, const std::filesystem::path& exec, std::string_view scheme);
// Writes the entry when it differs and makes it the scheme's default handler.
std::expected<void, std::string> register_scheme(std::string_view identifier, std::string_view name,
                                                 const std::filesystem::path& exec, std::string_view scheme);

}  // namespace tv::desktop
