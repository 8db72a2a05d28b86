#pragma once
// The CLIPBOARD selection, read and owned on an X connection of our own. A
// thread serves the connection: while we own the selection, other clients
// request our text from it at any time, also long after the write returned.

#include "injector/text_clipboard.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tv::injector::x11 {

class Clipboard final : public TextClipboard {
 public:
  // Null when no X server answers.
  static std::unique_ptr<Clipboard> open(const char* display_name = nullptr);
  ~Clipboard() override;
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  // None also when nobody owns the selection.
  std::optional<std::string> read_text(std::chrono::milliseconds timeout = std::chrono::seconds(1)) override;

  // Takes the selection with `text`. False when the server did not give it to us.
  bool write_text(std::string text) override;

  // Counts fetches in a text target: a TARGETS or TIMESTAMP query does not count.
  std::uint64_t text_requests() const override;

  bool wait_text_request(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) override;

  class Connection;

 private:
  explicit Clipboard(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace tv::injector::x11
