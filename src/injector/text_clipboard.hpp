#pragma once
// The desktop's clipboard as the injector uses it: plain text only, and a
// count of the times another application fetched the text we put there, so
// that the user's own text goes back only once the target has its copy.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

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
};

}  // namespace tv::injector
