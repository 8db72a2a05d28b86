#pragma once
// The desktop's clipboard as the injector uses it: plain text only, and a
// count of the times another application fetched the text we put there, so
// that the user's own text goes back only once the target has its copy.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tv::injector {

class TextClipboard {
 public:
  virtual ~TextClipboard() = default;

  // The clipboard's text as UTF-8; none when it is empty, holds no text, or
  // its owner does not answer within `timeout`.
  virtual std::optional<std::string> read_text(std::chrono::milliseconds timeout = std::chrono::seconds(1)) = 0;

  // Puts `text` on the clipboard. False when the desktop did not take it.
  virtual bool write_text(std::string text) = 0;

  // How many times another application has fetched our text since the last
  // write. A query of the offered formats does not count.
  virtual std::uint64_t text_requests() const = 0;

  // Waits until text_requests() exceeds `seen`, our text is replaced, or the
  // deadline passes. True when a request came.
  virtual bool wait_text_request(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) = 0;

  // How long after the last write the first fetch came; none before one did.
  virtual std::optional<std::chrono::steady_clock::duration> first_request_after() const = 0;

  // Where the clipboard can tell which application fetches the text: from
  // now until the next write it counts only the fetches of the application
  // that has the keyboard focus, and answers true. False where it cannot
  // tell, and every fetch goes on counting.
  virtual bool count_only_focused_reader() { return false; }

  // Puts the user's `text` back. While only the focused application's
  // fetches count, it goes on getting our text until `until`: a browser
  // fetches as the keys reach it and again when its page handles them, which
  // a busy page does late. Elsewhere the same as write_text.
  virtual bool restore_text(std::string text, std::chrono::steady_clock::time_point /*until*/) {
    return write_text(std::move(text));
  }
};

}  // namespace tv::injector
