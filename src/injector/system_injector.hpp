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
#include <memory>
#include <mutex>
#include <optional>

namespace tv::injector {

struct InjectTimings {
  std::chrono::milliseconds settle_limit{500};  // for our text to read back
  std::chrono::milliseconds settle_poll{10};
  std::chrono::milliseconds modifiers_limit{2000};
  std::chrono::milliseconds restore_after{150};  // earliest restore after the paste
  // Latest, if the target never asked or the fetches never stop; where held
  // modifiers go unseen, a paste not fetched by then did not land.
  std::chrono::milliseconds restore_limit{2000};
  std::chrono::milliseconds fetch_grace{150};  // quiet after the last fetch before the restore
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

  // At the end of the program: waits up to `limit` for a running injection
  // to put the user's clipboard back, then closes the key sender. False when
  // the injection was still running.
  bool close(std::chrono::milliseconds limit);

 private:
  InjectOutcome paste(std::string_view text);
  InjectOutcome type(std::string_view text);
  void wait_modifiers_released(KeySender& keys);
  bool focus_stays_ours() const;
  TextClipboard* clipboard();
  KeySender* keys();
  // Puts the user's text back once the fetches of ours have stopped. A target that
  // never asked counts as pasted only where `unfetched_landed`; else nothing
  // is put back and the answer is false: the paste did not land.
  bool restore_when_pasted(std::string_view text, const std::optional<std::string>& saved,
                           std::uint64_t requests_before, bool unfetched_landed);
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
};

}  // namespace tv::injector
