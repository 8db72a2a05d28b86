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
  // Where the desktop keeps a copy of every new clipboard text (mutter's and
  // Klipper's keepers on the Xwayland clipboard), how long the keys wait for
  // that copy: its fetch is not the paste's, and taken for it a swallowed
  // paste would pass as landed. Zero: no keeper to wait for.
  std::chrono::milliseconds keeper_copy_limit{0};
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

  InjectorParts parts_;
  InjectTimings timings_;
  std::timed_mutex mutex_;  // one injection at a time
  std::unique_ptr<TextClipboard> clipboard_;
  std::unique_ptr<KeySender> keys_;
  bool told_typing_pastes_ = false;
};

}  // namespace tv::injector
