#pragma once
// The injector of the X11 desktop: pastes through the CLIPBOARD selection with
// Control+V, or types the text as key clicks, both posted through XTest.

#include "injector/injector.hpp"
#include "injector/x11/clipboard.hpp"
#include "injector/x11/key_poster.hpp"

#include <chrono>
#include <memory>
#include <mutex>

namespace tv::injector::x11 {

struct InjectTimings {
  std::chrono::milliseconds settle_limit{500};  // for our text to read back
  std::chrono::milliseconds settle_poll{10};
  std::chrono::milliseconds modifiers_limit{2000};
  std::chrono::milliseconds restore_after{150};   // earliest restore after the paste
  std::chrono::milliseconds restore_limit{2000};  // latest, if the target never asked
  TypingPauses typing{};
};

class SystemInjector final : public Injector {
 public:
  explicit SystemInjector(std::shared_ptr<tv::x11::PostedKeys> posted, InjectTimings timings = {});

  InjectOutcome inject(std::string_view text, bool type_directly) override;

  // Leaves `text` on the clipboard for the user to paste by hand.
  void set_pasteboard_text(std::string_view text);

  // At the end of the program: waits up to `limit` for a running injection
  // to put the user's clipboard back, then gives back the borrowed key codes.
  // False when the injection was still running.
  bool close(std::chrono::milliseconds limit);

 private:
  InjectOutcome paste(std::string_view text);
  InjectOutcome type(std::string_view text);
  void wait_modifiers_released(KeyPoster& keys);
  // Connections are opened on first use and kept: the clipboard must go on
  // serving our text.
  Clipboard* clipboard();
  KeyPoster* poster();
  void restore_when_pasted(std::string_view text, const std::optional<std::string>& saved,
                           std::uint64_t requests_before);

  std::shared_ptr<tv::x11::PostedKeys> posted_;
  InjectTimings timings_;
  std::timed_mutex mutex_;  // one injection at a time
  std::unique_ptr<Clipboard> clipboard_;
  std::unique_ptr<KeyPoster> poster_;
};

}  // namespace tv::injector::x11
