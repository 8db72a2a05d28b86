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

// Whether a fetch's requestor tells who fetched. On an X desktop it does: the
// requestor window belongs to the client that asks. Not on Xwayland's
// clipboard, where every native Wayland application, target or watcher alike,
// asks through the compositor's one client.
enum class ReaderReceipt { none, focused_client };

class Clipboard final : public TextClipboard {
 public:
  // Null when no X server answers.
  static std::unique_ptr<Clipboard> open(const char* display_name = nullptr,
                                         ReaderReceipt receipt = ReaderReceipt::none);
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
  std::optional<std::chrono::steady_clock::duration> first_request_after() const override;

  // Under ReaderReceipt::focused_client, while the focus is on a client's
  // window: the fetches of other clients (clipboard watchers) stop counting.
  bool count_only_focused_reader() override;

  // The counted reader's fetches until `until` get the text it was getting,
  // uncounted; everyone else's get `text`.
  bool restore_text(std::string text, std::chrono::steady_clock::time_point until) override;

  class Connection;

 private:
  explicit Clipboard(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace tv::injector::x11
