/*
 * Manages the desktop entry that starts the program at login. The file on disk is the only state
 * that changes: the methods are const, and is_enabled reads it afresh on each call. enable
 * replaces the whole file with entry_text, disable deletes it, and refresh goes through is_enabled
 * first, so an entry that was switched off stays off.
 */
#include "desktop/autostart.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/stat.h>

namespace tv::desktop {

namespace fs = std::filesystem;

namespace {

// An empty or relative XDG_CONFIG_HOME counts as unset, as the XDG base directory rules ask. With
// HOME unset too, the result is "/.config".
fs::path config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return xdg;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / ".config";
}

std::string failure(std::string_view what, const fs::path& path, const std::error_code& ec) {
  return std::string(what) + " " + path.string() + ": " + ec.message();
}

}  // namespace

std::string desktop_exec_quote(std::string_view arg) {
  bool plain = !arg.empty() && arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") == std::string_view::npos;
  if (plain) return std::string(arg);
  // A lone percent sign would start a field code, so it is doubled: $5 50% becomes "\$5 50%%". An
  // empty argument becomes "", which keeps its place in the command line.
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

Autostart::Autostart(fs::path entry, fs::path exec, std::vector<std::string> args, std::string name)
    : entry_(std::move(entry)), exec_(std::move(exec)), args_(std::move(args)), name_(std::move(name)) {}

fs::path Autostart::default_entry(std::string_view identifier) {
  return config_home() / "autostart" / (std::string(identifier) + ".desktop");
}

// refresh compares this exact text with the lines on disk, so a change to the quoting here makes
// existing entries count as outdated.
std::string Autostart::exec_line() const {
  std::string exec = "Exec=" + desktop_exec_quote(exec_.string());
  // Two appends, not `" " + quoted`: GCC 12 at -O2 warns, falsely, that the
  // insert behind that operator overflows (GCC bug 105651).
  for (const auto& a : args_) {
    exec += ' ';
    exec += desktop_exec_quote(a);
  }
  return exec;
}

std::string Autostart::entry_text() const {
  return "[Desktop Entry]\nType=Application\nName=" + name_ + "\n" + exec_line() +
         "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
}

std::expected<bool, std::string> Autostart::is_enabled() const {
  std::error_code ec;
  if (!fs::exists(entry_, ec)) {
    // A missing file gives false with ec clear; a set ec means the path could not be examined,
    // which is an error and not "disabled".
    if (ec) return std::unexpected(failure("cannot read", entry_, ec));
    return false;
  }
  std::ifstream in(entry_);
  if (!in) return std::unexpected("cannot read " + entry_.string());
  std::string line;
  while (std::getline(in, line)) {
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

std::expected<void, std::string> Autostart::enable() const {
  std::error_code ec;
  fs::create_directories(entry_.parent_path(), ec);
  if (ec) return std::unexpected(failure("cannot create", entry_.parent_path(), ec));
  // The text goes to a sibling file that is then renamed over the entry, so a failed write leaves
  // the old entry as it was.
  auto tmp = entry_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << entry_text();
    // Flushing here brings out errors of buffered writes before the rename; the block then closes
    // the stream.
    if (!out.flush()) return std::unexpected("cannot write " + tmp.string());
  }
  fs::rename(tmp, entry_, ec);
  if (ec) return std::unexpected(failure("cannot write", entry_, ec));
  return {};
}

std::expected<bool, std::string> Autostart::refresh() const {
  auto enabled = is_enabled();
  if (!enabled) return std::unexpected(enabled.error());
  if (!*enabled) return false;
  // Only the program it starts is ours to correct: other lines may be the user's.
  std::ifstream in(entry_);
  for (std::string line; std::getline(in, line);) {
    if (line == exec_line()) return false;
  }
  if (auto written = enable(); !written) return std::unexpected(written.error());
  return true;
}

std::expected<void, std::string> Autostart::disable() const {
  std::error_code ec;
  // Removing a file that isn't there sets no error, so disabling twice succeeds.
  fs::remove(entry_, ec);
  if (ec) return std::unexpected(failure("cannot remove", entry_, ec));
  return {};
}

}  // namespace tv::desktop
