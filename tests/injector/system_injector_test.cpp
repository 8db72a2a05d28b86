// What a paste chord that could not be sent means for the dictation's outcome.
#include "injector/system_injector.hpp"

#include <gtest/gtest.h>

namespace tv::injector {
namespace {

using namespace std::chrono_literals;

class MemoryClipboard final : public TextClipboard {
 public:
  explicit MemoryClipboard(std::optional<std::string>& text) : text_(text) {}
  std::optional<std::string> read_text(std::chrono::milliseconds) override { return text_; }
  bool write_text(std::string text) override {
    text_ = std::move(text);
    return true;
  }
  std::uint64_t text_requests() const override { return 0; }
  bool wait_text_request(std::uint64_t, std::chrono::steady_clock::time_point) override { return false; }

 private:
  std::optional<std::string>& text_;
};

class FailingKeys final : public KeySender {
 public:
  explicit FailingKeys(bool needs_consent) : needs_consent_(needs_consent) {}
  bool post_paste_chord() override { return false; }
  bool type_text(std::string_view) override { return false; }
  bool modifiers_held() override { return false; }
  bool needs_consent() const override { return needs_consent_; }

 private:
  bool needs_consent_;
};

// Either way the text stays on the clipboard for the user; a refused consent
// is the program not being allowed to send keys, which the overlay explains
// with Control+V.
TEST(SystemInjector, AFailedPasteChordLeavesTheTextOnTheClipboard) {
  struct Case {
    bool needs_consent;
    InjectOutcome outcome;
  };
  for (const Case& c : {Case{true, InjectOutcome::accessibility_missing}, Case{false, InjectOutcome::blocked}}) {
    SCOPED_TRACE(c.needs_consent);
    std::optional<std::string> clipboard = "the user's";
    SystemInjector injector({.open_clipboard = [&] { return std::make_unique<MemoryClipboard>(clipboard); },
                             .open_keys = [&] { return std::make_unique<FailingKeys>(c.needs_consent); }},
                            {.restore_after = 0ms, .restore_limit = 0ms, .fetch_grace = 0ms});
    EXPECT_EQ(injector.inject("dictated", false), c.outcome);
    EXPECT_EQ(clipboard, "dictated");
  }
}

}  // namespace
}  // namespace tv::injector
