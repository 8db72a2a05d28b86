#pragma once
// Start at login: an XDG autostart entry that launches the program with
// "--autostart". Enabled means the entry exists and is not hidden.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tv::desktop {

class Autostart {
 public:
  // entry: "~/.config/autostart/<identifier>.desktop"; exec: the program's path.
  Autostart(std::filesystem::path entry, std::filesystem::path exec, std::vector<std::string> args,
            std::string name);

  // "$XDG_CONFIG_HOME/autostart/<identifier>.desktop" (else ~/.config/…).
  static std::filesystem::path default_entry(std::string_view identifier);

  std::expected<bool, std::string> is_enabled() const;
  std::expected<void, std::string> enable() const;
  std::expected<void, std::string> disable() const;
  // At start: an enabled entry whose Exec line names another program (the
  // one before a self-update) or other arguments is written again; a disabled
  // one, or one that starts this program, is left alone. True when written.
  std::expected<bool, std::string> refresh() const;

  // The entry's text.
  std::string entry_text() const;

 private:
  std::string exec_line() const;

  std::filesystem::path entry_;
  std::filesystem::path exec_;
  std::vector<std::string> args_;
  std::string name_;
};

// One argument quoted for an Exec line of a desktop entry.
std::string desktop_exec_quote(std::string_view arg);

}  // namespace tv::desktop
