#pragma once
// A clipboard history tool as X desktops have them: it follows the owner of
// the CLIPBOARD selection and fetches each new text `after` the change, on a
// connection and thread of its own, until destroyed. The tools measured
// fetch 4-6 ms after the change.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tv::test {

class ClipboardWatcher {
 public:
  // Throws std::runtime_error when no X server answers.
  explicit ClipboardWatcher(std::chrono::milliseconds after = std::chrono::milliseconds(5));
  ~ClipboardWatcher();
  ClipboardWatcher(const ClipboardWatcher&) = delete;
  ClipboardWatcher& operator=(const ClipboardWatcher&) = delete;

  // Every text fetched so far, oldest first.
  std::vector<std::string> fetched() const;

  class Loop;

 private:
  std::unique_ptr<Loop> loop_;
};

}  // namespace tv::test
