#pragma once
// Pastes through the desktop's clipboard with Control+V, or types the text as
// key clicks. The clipboard and the key sender are the platform's; they are
// opened on first use and kept (the clipboard must go on serving our text),
// and opened again at the next injection while they cannot be.

#include "injector/injector.hpp"
#include "injector/key_sender.hpp"
#include "injector/text_clipboard.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace tv::injector {

struct InjectTimings {
  std::chrono::milliseconds settle_limit{500};  // for our text to read back
  std::chrono::milliseconds settle_poll{10};
  std::chrono::milliseconds modifiers_limit{2000};
  std::chrono::milliseconds restore_after{150};  // earliest restore after the paste
  // Latest for the target's fetch: a paste not fetched by then did not land
  // (a modifier the user held made the chord another one, or the target
  // pastes on other keys) and the text stays on the clipboard. Also the
  // latest restore, if the fetches never stop.
  std::chrono::milliseconds restore_limit{2000};
  std::chrono::milliseconds fetch_grace{150};  // quiet after the last fetch before the restore
  // A browser fetches the clipboard as the keys reach it and again when its
  // page handles them, which a busy page does late. Where the clipboard
  // cannot tell the target's fetches from other readers', a first fetch this
  // soon after the keys may be that early one: the restore then leaves the
  // page until `restore_limit` to fetch, in the background.
  std::chrono::milliseconds early_fetch{100};
  // Clipboard watchers (history tools, the desktop's own keeper) fetch every
  // new clipboard text at once. Such a fetch answers our new text, not the
  // keys, yet after the keys it would be taken for the target's, and the
  // user's old text go back before a busy target pasted. So where watchers
  // have been seen, the keys wait up to `watcher_limit` after the write for
  // as many fetches as the last new text drew, then until none comes for
  // `watcher_quiet`. The first paste looks for watchers for `watcher_probe`.
  std::chrono::milliseconds watcher_probe{100};
  std::chrono::milliseconds watcher_limit{150};
  std::chrono::milliseconds watcher_quiet{10};
  // The desktop keeps a copy of every new clipboard text (mutter's and
  // Klipper's keepers on the Xwayland clipboard): a watcher always waited for.
  bool keeper_runs = false;
  // For our own window to give the focus back (the AI panel just hidden).
  std::chrono::milliseconds own_focus_limit{500};
};

struct InjectorParts {
  // Null while there is no clipboard to reach.
  std::function<std::unique_ptr<TextClipboard>()> open_clipboard;
  // Null while no keys can be posted (not trusted, or the user said no).
  std::function<std::unique_ptr<KeySender>()> open_keys;
  // True while one of our own windows that takes no text (the pill, the AI
  // panel) holds the keyboard focus: keys sent then would land there. Null
  // where nothing tells.
  std::function<bool()> focus_is_ours;
};

class SystemInjector final : public Injector {
 public:
  explicit SystemInjector(InjectorParts parts, InjectTimings timings = {});

  InjectOutcome inject(std::string_view text, bool type_directly) override;

  // Leaves `text` on the clipboard for the user to paste by hand.
  void set_pasteboard_text(std::string_view text);

  // Waits up to `limit` for a running injection, and a restore still leaving
  // a page time to fetch, to put the user's clipboard back. False when
  // either still runs.
  bool wait_restored(std::chrono::milliseconds limit);

  // At the end of the program: wait_restored, then closes the key sender.
  bool close(std::chrono::milliseconds limit);

 private:
  InjectOutcome paste(std::string_view text);
  InjectOutcome type(std::string_view text);
  void wait_modifiers_released(KeySender& keys);
  bool focus_stays_ours() const;
  TextClipboard* clipboard();
  KeySender* keys();
  struct Restore {
    std::string text;                  // ours, on the clipboard
    std::optional<std::string> saved;  // the user's, to put back
    std::chrono::steady_clock::time_point pasted_at;
    std::uint64_t first_fetch;  // the count of fetches once the target's first came
  };
  // Puts the user's text back once the fetches of ours have stopped; with
  // `await_page`, only after another fetch than the first (or at the latest).
  void restore_when_pasted(const Restore& restore, bool await_page);
  // The restore left running by the last paste ends before anything else
  // touches the clipboard.
  void finish_restore();
  // Takes `lock` (on mutex_) and lets the restore end, both within `limit`.
  bool restored_within(std::unique_lock<std::timed_mutex>& lock, std::chrono::milliseconds limit);
  // Before the keys: lets the watchers fetch the text written at `written_at`.
  void let_watchers_fetch(TextClipboard& board, std::chrono::steady_clock::time_point written_at);
  // A text we put back draws fetches only from watchers: one soon after it
  // shows a watcher that started after the last look.
  void note_watchers_of_restored_text(const TextClipboard& board);

  InjectorParts parts_;
  InjectTimings timings_;
  std::timed_mutex mutex_;  // one injection at a time
  std::unique_ptr<TextClipboard> clipboard_;
  std::unique_ptr<KeySender> keys_;
  bool told_typing_pastes_ = false;
  // Fetches the last new text of ours drew before the keys; none before the
  // first look.
  std::optional<std::uint64_t> watchers_;
  bool restored_ = false;  // the clipboard holds the user's text we put back
  // Last, so that it ends first: its end waits for the restore, which uses
  // the members above.
  std::future<void> restoring_;
};

}  // namespace tv::injector
