#pragma once
// A RemoteDesktop backend of the test's own behind the real portal frontend
// (tests/support/portal_desktop.hpp): it records the sessions, the device
// selections and the keys the frontend hands it, and answers Start as a
// desktop whose user accepts, unless told to refuse.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tv::test {

class FakeRemoteDesktopBackend {
 public:
  struct Key {
    std::int32_t code;  // evdev
    bool down;

    friend bool operator==(const Key&, const Key&) = default;
  };

  struct Selection {
    std::uint32_t types = 0;
    std::optional<std::uint32_t> persist_mode;
    std::optional<std::string> restore_token;
  };

  // What the frontend passed on, as the backend saw it.
  struct Seen {
    std::vector<std::string> sessions;  // of CreateSession
    std::vector<Selection> selections;  // of SelectDevices
    int starts = 0;
    std::vector<Key> keys;
  };

  FakeRemoteDesktopBackend(const std::string& address, const std::string& name);
  ~FakeRemoteDesktopBackend();

  Seen seen() const;
  // The Response code of the next Starts: 1 as a user who refused the
  // dialog; none leaves them unanswered, as a dialog nobody answers.
  void answer_start_with(std::optional<std::uint32_t> response);
  // The interface's `version` (1 by default, as xdg-desktop-portal 1.16's).
  void set_version(std::uint32_t version);
  // Returned in Start's results from now on.
  void give_restore_token(std::string token);
  // Ends the latest session, as the desktop (or the user, in its menu) does;
  // returns once the frontend has dropped it (and told its client).
  void close_session();
  // Waits until `done` holds for what was seen, at most `limit`.
  bool wait_for(const std::function<bool(const Seen&)>& done, std::chrono::milliseconds limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tv::test
