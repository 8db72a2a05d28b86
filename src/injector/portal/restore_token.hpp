#pragma once
// The RemoteDesktop portal's restore token: it lets the next session start
// without asking the user again, so it is a credential of sorts. Kept in a
// file of mode 0600 from its first byte, replaced atomically, never logged.
#include <filesystem>
#include <optional>
#include <string>

namespace tv::injector::portal {

class RestoreTokenFile {
 public:
  explicit RestoreTokenFile(std::filesystem::path path) : path_(std::move(path)) {}

  // None when there is no token (or it cannot be read: the portal then asks).
  std::optional<std::string> load() const;
  // False (logged) when the file could not be written.
  bool store(const std::string& token) const;

 private:
  std::filesystem::path path_;
};

}  // namespace tv::injector::portal
