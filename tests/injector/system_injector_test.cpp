// What a paste chord that could not be sent, or that the target never took,
// means for the dictation's outcome.
#include "injector/system_injector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tv::injector {
namespace {

using namespace std::chrono_literals;

// `fetched`: whether a target asks for the text after the paste chord.
class MemoryClipboard final : public TextClipboard {
 public:
  explicit MemoryClipboard(std::optional<std::string>& text, bool fetched = false)
      : text_(text), fetched_(fetched) {}
  std::optional<std::string> read_text(std::chrono::milliseconds) override { return text_; }
  bool write_text(std::string text) override {
    text_ = std::move(text);
    return true;
  }
  std::uint64_t text_requests() const override { return 0; }
  bool wait_text_request(std::uint64_t, std::chrono::steady_clock::time_point) override { return fetched_; }
  std::optional<std::chrono::steady_clock::duration> first_request_after() const override { return std::nullopt; }

 private:
  std::optional<std::string>& text_;
  bool fetched_;
};

struct KeysScript {
  bool chord_sent = true;
  bool needs_consent = false;
};

class ScriptedKeys final : public KeySender {
 public:
  explicit ScriptedKeys(KeysScript script) : script_(script) {}
  bool post_paste_chord() override { return script_.chord_sent; }
  bool type_text(std::string_view) override { return false; }
  bool modifiers_held() override { return false; }
  bool needs_consent() const override { return script_.needs_consent; }

 private:
  KeysScript script_;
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
                             .open_keys =
                                 [&] {
                                   return std::make_unique<ScriptedKeys>(
                                       KeysScript{.chord_sent = false, .needs_consent = c.needs_consent});
                                 }},
                            {.restore_after = 0ms, .restore_limit = 0ms, .fetch_grace = 0ms});
    EXPECT_EQ(injector.inject("dictated", false), c.outcome);
    EXPECT_EQ(clipboard, "dictated");
  }
}

class CountingKeys final : public KeySender {
 public:
  explicit CountingKeys(int& sent) : sent_(sent) {}
  bool post_paste_chord() override { return ++sent_ > 0; }
  bool type_text(std::string_view) override { return ++sent_ > 0; }
  bool modifiers_held() override { return false; }

 private:
  int& sent_;
};

// A compositor that gave the focus to the pill or the AI panel would have
// them take the keys: the text waits on the clipboard instead, unless the
// focus leaves in time (a panel just hidden gives it back).
TEST(SystemInjector, KeysNeverGoToOurOwnWindow) {
  struct Case {
    const char* name;
    int ours_for_polls;
    bool type_directly;
    InjectOutcome outcome;
    int keys_sent;
  };
  constexpr int forever = 1'000'000;
  for (const Case& c : {Case{"focus ours, paste", forever, false, InjectOutcome::blocked, 0},
                        Case{"focus ours, type", forever, true, InjectOutcome::blocked, 0},
                        Case{"focus leaves in time", 3, false, InjectOutcome::done, 1},
                        Case{"focus never ours", 0, true, InjectOutcome::done, 1}}) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> clipboard = "the user's";
    int sent = 0;
    int polls = 0;
    SystemInjector injector({.open_clipboard = [&] { return std::make_unique<MemoryClipboard>(clipboard, true); },
                             .open_keys = [&] { return std::make_unique<CountingKeys>(sent); },
                             .focus_is_ours = [&] { return polls++ < c.ours_for_polls; }},
                            {.settle_poll = 1ms,
                             .restore_after = 0ms,
                             .restore_limit = 0ms,
                             .fetch_grace = 0ms,
                             .own_focus_limit = 50ms});
    EXPECT_EQ(injector.inject("dictated", c.type_directly), c.outcome);
    EXPECT_EQ(sent, c.keys_sent);
    if (c.outcome == InjectOutcome::blocked) EXPECT_EQ(clipboard, "dictated") << "left for the user to paste";
  }
}

// A modifier the user holds can turn Control+V into another chord unseen, and
// a target may paste on other keys: only the target's fetch shows the paste
// landed. Without it the text stays on the clipboard for the user, never a
// silent success.
TEST(SystemInjector, APasteNoTargetFetchedLeavesTheTextOnTheClipboard) {
  for (bool fetched : {false, true}) {
    SCOPED_TRACE(fetched ? "fetched" : "not fetched");
    std::optional<std::string> clipboard = "the user's";
    SystemInjector injector({.open_clipboard = [&] { return std::make_unique<MemoryClipboard>(clipboard, fetched); },
                             .open_keys = [&] { return std::make_unique<ScriptedKeys>(KeysScript{}); },
                             .focus_is_ours = {}},
                            {.restore_after = 0ms, .restore_limit = 0ms, .fetch_grace = 0ms, .early_fetch = 0ms});
    EXPECT_EQ(injector.inject("dictated", false), fetched ? InjectOutcome::done : InjectOutcome::blocked);
    EXPECT_EQ(clipboard, fetched ? "the user's" : "dictated");
  }
}

// A desktop that keeps a copy of each new clipboard text fetches it a moment
// after the write, before the target could: taken for the paste's, a paste
// a held modifier swallowed would pass as landed and the text be lost.
class KeptClipboard final : public TextClipboard {
 public:
  KeptClipboard(std::optional<std::string>& text, std::chrono::milliseconds copied_after)
      : text_(text), copied_after_(copied_after) {}
  std::optional<std::string> read_text(std::chrono::milliseconds) override { return text_; }
  bool write_text(std::string text) override {
    text_ = std::move(text);
    written_at_ = std::chrono::steady_clock::now();
    return true;
  }
  std::uint64_t text_requests() const override {
    const bool copied = std::chrono::steady_clock::now() >= written_at_ + copied_after_;
    return (copied ? 1 : 0) + paste_fetches;
  }
  bool wait_text_request(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) override {
    while (text_requests() <= seen) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  std::optional<std::chrono::steady_clock::duration> first_request_after() const override {
    if (std::chrono::steady_clock::now() < written_at_ + copied_after_) return std::nullopt;
    return copied_after_;
  }
  std::uint64_t paste_fetches = 0;

 private:
  std::optional<std::string>& text_;
  std::chrono::milliseconds copied_after_;
  std::chrono::steady_clock::time_point written_at_;
};

// The chord, which the target takes (and fetches the text) or a held
// modifier swallows.
class PasteKeys final : public KeySender {
 public:
  PasteKeys(KeptClipboard*& board, bool taken) : board_(board), taken_(taken) {}
  bool post_paste_chord() override {
    if (taken_) ++board_->paste_fetches;
    return true;
  }
  bool type_text(std::string_view) override { return false; }
  bool modifiers_held() override { return false; }

 private:
  KeptClipboard*& board_;
  bool taken_;
};

TEST(SystemInjector, TheKeepersCopyIsNotThePastesFetch) {
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "taken" : "swallowed");
    std::optional<std::string> clipboard = "the user's";
    KeptClipboard* board = nullptr;
    SystemInjector injector({.open_clipboard =
                                 [&] {
                                   auto made = std::make_unique<KeptClipboard>(clipboard, 20ms);
                                   board = made.get();
                                   return made;
                                 },
                             .open_keys = [&] { return std::make_unique<PasteKeys>(board, taken); }},
                            {.restore_after = 0ms,
                             .restore_limit = 300ms,
                             .fetch_grace = 0ms,
                             .watcher_limit = 300ms,
                             .keeper_runs = true});
    EXPECT_EQ(injector.inject("dictated", false), taken ? InjectOutcome::done : InjectOutcome::blocked);
    ASSERT_TRUE(injector.wait_restored(1s)) << "the restore ended";
    EXPECT_EQ(clipboard, taken ? "the user's" : "dictated");
  }
}

// A clipboard read by watchers (history tools) and by a busy target, in
// waits that take no time: each watcher fetches every new text the moment
// anyone waits after the write; the target fetches only in a wait after the
// keys that lasts until it handles them, `busy` after the keys.
class WatchedClipboard final : public TextClipboard {
 public:
  std::optional<std::string> read_text(std::chrono::milliseconds) override { return text; }
  bool write_text(std::string written) override {
    text = std::move(written);
    requests_ = 0;
    watchers_at_write_ = unread_by_watchers_ = watchers;
    keys_sent_at.reset();
    waits_since_write_ = 0;
    return true;
  }
  std::uint64_t text_requests() const override { return requests_; }
  bool wait_text_request(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) override {
    if (requests_ > seen) return true;
    if (!keys_sent_at) ++waits_since_write_;
    if (unread_by_watchers_ > 0) {
      --unread_by_watchers_;
      ++requests_;
      return true;
    }
    if (keys_sent_at && !pasted && deadline >= *keys_sent_at + busy) {
      target_fetches();
      return true;
    }
    return false;
  }
  std::optional<std::chrono::steady_clock::duration> first_request_after() const override {
    if (watchers_at_write_ == 0) return std::nullopt;
    return 5ms;
  }

  void keys_sent() {
    keys_sent_at = std::chrono::steady_clock::now();
    pasted.reset();
    waits_before_keys = waits_since_write_;
  }
  // The target handles the keys at last, when the injector waited too little.
  void target_fetches() {
    ++requests_;
    pasted = text;
  }

  std::optional<std::string> text = "the user's";
  int watchers = 0;
  std::chrono::milliseconds busy{0};
  std::optional<std::chrono::steady_clock::time_point> keys_sent_at;
  std::optional<std::string> pasted;
  int waits_before_keys = 0;

 private:
  std::uint64_t requests_ = 0;
  int unread_by_watchers_ = 0;
  int watchers_at_write_ = 0;
  int waits_since_write_ = 0;
};

class KeysTo final : public KeySender {
 public:
  explicit KeysTo(WatchedClipboard*& board) : board_(board) {}
  bool post_paste_chord() override {
    board_->keys_sent();
    return true;
  }
  bool type_text(std::string_view) override { return false; }
  bool modifiers_held() override { return false; }

 private:
  WatchedClipboard*& board_;
};

// A watcher's fetch answers the new text, not the keys: taken for a busy
// target's, the restore would have the target paste the user's old text.
// Watchers are looked for at the first paste and noticed by their fetches of
// the text put back; where none runs, the keys wait for nothing.
TEST(SystemInjector, AClipboardWatchersFetchIsNeverTakenForTheTargets) {
  struct Case {
    const char* name;
    std::optional<int> watcher_from;  // the first paste a watcher sees
    std::vector<int> pastes_that_land;
  };
  // A watcher started between two pastes is noticed only once it fetched
  // the text put back after the next.
  for (const Case& c :
       {Case{"a watcher from the start", 0, {0, 1, 2}}, Case{"a watcher started after the first paste", 1, {0, 2}},
        Case{"no watcher", std::nullopt, {0, 1, 2}}}) {
    SCOPED_TRACE(c.name);
    auto made = std::make_unique<WatchedClipboard>();
    WatchedClipboard* board = made.get();
    board->busy = 400ms;
    SystemInjector injector({.open_clipboard = [&] { return std::move(made); },
                             .open_keys = [&] { return std::make_unique<KeysTo>(board); }},
                            // These waits take no time: every fetch would pass for a browser's early one.
                            {.restore_after = 0ms, .fetch_grace = 150ms, .early_fetch = 0ms});
    for (int paste = 0; paste < 3; ++paste) {
      SCOPED_TRACE(testing::Message() << "paste " << paste);
      const std::string dictated = "dictated " + std::to_string(paste);
      board->text = "the user's";
      board->watchers = c.watcher_from && paste >= *c.watcher_from ? 1 : 0;
      ASSERT_EQ(injector.inject(dictated, false), InjectOutcome::done);
      if (!board->pasted) board->target_fetches();
      const bool lands = std::ranges::find(c.pastes_that_land, paste) != c.pastes_that_land.end();
      EXPECT_EQ(board->pasted, lands ? dictated : "the user's");
      EXPECT_EQ(board->text, "the user's");
      // Once no watcher was seen, the keys go at once.
      if (!c.watcher_from && paste > 0) {
        EXPECT_EQ(board->waits_before_keys, 0);
      }
    }
  }
}

// A target that fetches the text at set times after the keys and pastes what
// its last fetch got: a browser (a fetch as the keys reach it, then its
// page's, late when the page is busy) or an application that fetches once.
// With `target_alone` the clipboard counts the target's fetches alone and
// keeps serving it our text after a restore, as the X11 clipboard does.
class TimedTarget final : public TextClipboard {
 public:
  TimedTarget(std::vector<std::chrono::milliseconds> fetches, bool target_alone)
      : fetches_(std::move(fetches)), target_alone_(target_alone) {}
  ~TimedTarget() override { wait_target(); }

  std::optional<std::string> read_text(std::chrono::milliseconds) override {
    std::lock_guard lock(mutex_);
    return text_;
  }
  bool write_text(std::string text) override {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    requests_ = 0;
    kept_.reset();
    return true;
  }
  std::uint64_t text_requests() const override {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  bool wait_text_request(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) override {
    std::unique_lock lock(mutex_);
    fetched_.wait_until(lock, deadline, [&] { return requests_ > seen; });
    return requests_ > seen;
  }
  std::optional<std::chrono::steady_clock::duration> first_request_after() const override { return std::nullopt; }
  bool count_only_focused_reader() override { return target_alone_; }
  bool restore_text(std::string text, std::chrono::steady_clock::time_point until) override {
    std::lock_guard lock(mutex_);
    if (target_alone_) kept_.emplace(std::move(*text_), until);
    text_ = std::move(text);
    requests_ = 0;
    return true;
  }

  void keys_sent() {
    target_ = std::thread([this, keys_at = std::chrono::steady_clock::now()] {
      for (auto after : fetches_) {
        std::this_thread::sleep_until(keys_at + after);
        std::lock_guard lock(mutex_);
        const bool kept = kept_ && std::chrono::steady_clock::now() < kept_->second;
        pasted_ = kept ? kept_->first : text_;
        if (!kept) ++requests_;
        fetched_.notify_all();
      }
    });
  }
  // What the target pasted once it has fetched all it fetches.
  std::optional<std::string> pasted() {
    wait_target();
    std::lock_guard lock(mutex_);
    return pasted_;
  }

 private:
  void wait_target() {
    if (target_.joinable()) target_.join();
  }

  const std::vector<std::chrono::milliseconds> fetches_;
  const bool target_alone_;
  mutable std::mutex mutex_;
  std::condition_variable fetched_;
  std::optional<std::string> text_ = "the user's";
  std::uint64_t requests_ = 0;
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> kept_;
  std::optional<std::string> pasted_;
  std::thread target_;
};

class KeysToTarget final : public KeySender {
 public:
  explicit KeysToTarget(TimedTarget*& target) : target_(target) {}
  bool post_paste_chord() override {
    target_->keys_sent();
    return true;
  }
  bool type_text(std::string_view) override { return false; }
  bool modifiers_held() override { return false; }

 private:
  TimedTarget*& target_;
};

// A busy page fetches long after its browser did: a restore after the
// browser's fetch had the page paste the user's old text. Where the target's
// fetches are told apart, the target keeps getting ours after the restore;
// elsewhere a fetch this early does not count as the paste, and the restore
// waits in the background, so the dictation is done at the first fetch.
TEST(SystemInjector, ABrowserWhosePageFetchesLatePastesTheDictatedText) {
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> fetches;
    bool target_alone;
    bool restored_by_return;  // the user's text is back when inject returns
  };
  for (const Case& c : {Case{"a busy page, fetches told apart", {2ms, 150ms}, true, true},
                        Case{"a busy page, fetches not told apart", {2ms, 150ms}, false, false},
                        Case{"a quick page", {2ms, 5ms}, false, false},
                        Case{"an application fetching once, at once", {2ms}, false, false},
                        Case{"a busy application fetching once", {150ms}, false, true}}) {
    SCOPED_TRACE(c.name);
    TimedTarget* target = nullptr;
    SystemInjector injector({.open_clipboard =
                                 [&] {
                                   auto made = std::make_unique<TimedTarget>(c.fetches, c.target_alone);
                                   target = made.get();
                                   return made;
                                 },
                             .open_keys = [&] { return std::make_unique<KeysToTarget>(target); },
                             .focus_is_ours = {}},
                            {.restore_after = 0ms, .restore_limit = 1s, .fetch_grace = 40ms, .early_fetch = 30ms});
    EXPECT_EQ(injector.inject("dictated", false), InjectOutcome::done);
    if (c.restored_by_return) {
      EXPECT_EQ(target->read_text(0ms), "the user's");
    }
    EXPECT_EQ(target->pasted(), "dictated");
    ASSERT_TRUE(injector.wait_restored(2s)) << "the restore ended";
    EXPECT_EQ(target->read_text(0ms), "the user's");
  }
}

}  // namespace
}  // namespace tv::injector
