#pragma once
// The CLIPBOARD selection, read and owned on an X connection of our own. A
// thread serves the connection: while we own the selection, other clients
// request our text from it at any time, also long after the write returned.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tv::injector::x11 {

class Clipboard {
 public:
  // Null when no X server answers.
  static std::unique_ptr<Clipboard> open(const char* display_name = nullptr);
  ~Clipboard();
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  // The selection's text as UTF-8; none when nobody owns it, the owner offers
  // no text, or it does not answer within `timeout`.
  std::optional<std::string> read_text(std::chrono::milliseconds timeout = std::chrono::seconds(1));

  // Takes the selection with `text`. False when the server did not give it to us.
  bool write_text(std::string text);

  // How many times another client has fetched our text in a text target since
  // the last write. A TARGETS or TIMESTAMP query does not count.
  std::uint64_t text_requests() const;

  // Waits until text_requests() exceeds `seen`, the selection is lost, or the
  // deadline passes. True when a request came.
  bool wait_text_request(std::uint64_t seen, std::chrono::steady_clock::time_point deadline);

  class Connection;

 private:
  explicit Clipboard(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace tv::injector::x11
