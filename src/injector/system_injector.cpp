#include "injector/system_injector.hpp"

#include "injector/modifiers.hpp"
#include "log/log.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace tv::injector {
namespace {
const log::Target logger{"taviren_voice_lib::injector"};
}

SystemInjector::SystemInjector(InjectorParts parts, InjectTimings timings)
    : parts_(std::move(parts)), timings_(timings) {
  if (timings_.keeper_runs) watchers_ = 1;
}

TextClipboard* SystemInjector::clipboard() {
  if (!clipboard_) clipboard_ = parts_.open_clipboard();
  return clipboard_.get();
}

KeySender* SystemInjector::keys() {
  if (!keys_) keys_ = parts_.open_keys();
  return keys_.get();
}

void SystemInjector::set_pasteboard_text(std::string_view text) {
  if (TextClipboard* board = clipboard()) board->write_text(std::string(text));
}

void SystemInjector::wait_modifiers_released(KeySender& keys) {
  injector::wait_modifiers_released([&keys] { return keys.modifiers_held(); }, timings_.modifiers_limit);
}

bool SystemInjector::restored_within(std::unique_lock<std::timed_mutex>& lock, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (!lock.try_lock_until(deadline)) return false;
  if (restoring_.valid() && restoring_.wait_until(deadline) != std::future_status::ready) return false;
  finish_restore();
  return true;
}

bool SystemInjector::wait_restored(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_, std::defer_lock);
  return restored_within(lock, limit);
}

bool SystemInjector::close(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!restored_within(lock, limit)) return false;
  keys_.reset();
  return true;
}

void SystemInjector::finish_restore() {
  if (!restoring_.valid()) return;
  restoring_.wait();
  restoring_ = {};
}

bool SystemInjector::focus_stays_ours() const {
  if (!parts_.focus_is_ours) return false;
  auto deadline = std::chrono::steady_clock::now() + timings_.own_focus_limit;
  while (parts_.focus_is_ours()) {
    if (std::chrono::steady_clock::now() >= deadline) return true;
    std::this_thread::sleep_for(timings_.settle_poll);
  }
  return false;
}

InjectOutcome SystemInjector::inject(std::string_view text, bool type_directly) {
  std::lock_guard lock(mutex_);
  finish_restore();
  // A compositor that gave the focus to our own window would have it eat the
  // text, and the restored clipboard would leave the user nothing to paste.
  if (focus_stays_ours()) {
    logger.warn("the keyboard focus is in one of our own windows: the text stays on the clipboard");
    set_pasteboard_text(text);
    return InjectOutcome::blocked;
  }
  return type_directly ? type(text) : paste(text);
}

InjectOutcome SystemInjector::paste(std::string_view text) {
  TextClipboard* board = clipboard();
  if (board == nullptr) return InjectOutcome::blocked;
  note_watchers_of_restored_text(*board);
  std::optional<std::string> saved = board->read_text();
  if (!board->write_text(std::string(text))) return InjectOutcome::blocked;
  auto written_at = std::chrono::steady_clock::now();

  auto settle_deadline = written_at + timings_.settle_limit;
  while (board->read_text() != text) {
    if (std::chrono::steady_clock::now() >= settle_deadline) {
      logger.warn("clipboard did not settle, pasting anyway");
      break;
    }
    std::this_thread::sleep_for(timings_.settle_poll);
  }

  // The sender exists only where posting keys is possible at all.
  KeySender* sender = keys();
  if (sender == nullptr) return InjectOutcome::accessibility_missing;
  wait_modifiers_released(*sender);
  const bool target_alone = board->count_only_focused_reader();
  if (!target_alone) let_watchers_fetch(*board, written_at);
  std::uint64_t requests_before = board->text_requests();
  if (!sender->post_paste_chord()) {
    // The text stays on the clipboard for the user to paste.
    return sender->needs_consent() ? InjectOutcome::accessibility_missing : InjectOutcome::blocked;
  }
  const auto pasted_at = std::chrono::steady_clock::now();
  if (!board->wait_text_request(requests_before, pasted_at + timings_.restore_limit)) {
    // Most likely a modifier the user still held made the chord another one.
    logger.warn("the paste was not taken; the text stays on the clipboard",
                log::kv("waited_ms", timings_.restore_limit.count()));
    return InjectOutcome::blocked;
  }
  Restore restore{std::string(text), std::move(saved), pasted_at, requests_before + 1};
  if (!target_alone && std::chrono::steady_clock::now() - pasted_at <= timings_.early_fetch) {
    // The target has the text or is yet to fetch it: the dictation is done
    // either way, and the next paste waits for this restore.
    restoring_ = std::async(std::launch::async,
                            [this, restore = std::move(restore)] { restore_when_pasted(restore, true); });
  } else {
    restore_when_pasted(restore, false);
  }
  return InjectOutcome::done;
}

// Watchers fetch a new clipboard text within milliseconds of the write, where
// a target fetches only once it handles the keys. The count of such fetches
// the last new text drew before the keys is the number waited for now; the
// first paste of a session, knowing none, looks for a while.
void SystemInjector::let_watchers_fetch(TextClipboard& board, std::chrono::steady_clock::time_point written_at) {
  const std::uint64_t expected = watchers_.value_or(1);
  const auto limit = written_at + (watchers_ ? timings_.watcher_limit : timings_.watcher_probe);
  if (expected > 0 && board.wait_text_request(expected - 1, limit)) {
    // One more watcher than last time fetches about as soon as the others.
    for (auto now = std::chrono::steady_clock::now(); now < limit; now = std::chrono::steady_clock::now()) {
      if (!board.wait_text_request(board.text_requests(), std::min(now + timings_.watcher_quiet, limit))) break;
    }
  }
  watchers_ = std::max<std::uint64_t>(board.text_requests(), timings_.keeper_runs ? 1 : 0);
}

void SystemInjector::note_watchers_of_restored_text(const TextClipboard& board) {
  if (!std::exchange(restored_, false)) return;
  auto first = board.first_request_after();
  if (first && *first <= timings_.watcher_limit) watchers_ = std::max<std::uint64_t>(watchers_.value_or(0), 1);
}

// The target fetches the text when it handles the key, which a busy
// application does late: restoring on a fixed timer would make it paste the
// user's old clipboard. The watchers' fetches came before the keys; yet a
// fetch after them may still be another reader's (a test reading the
// clipboard again and again). So the restore waits for the fetches to stop:
// `fetch_grace` without a new one (a Wayland application that sees the
// clipboard change while it reads drops what it read and asks again), no
// sooner than `restore_after` and no later than `restore_limit` after the
// keys. A query of the offered formats is no fetch. Where the clipboard
// counts the target's fetches alone, the target goes on getting our text
// until that latest time after the restore (a browser's page fetches again).
void SystemInjector::restore_when_pasted(const Restore& restore, bool await_page) {
  const auto latest = restore.pasted_at + timings_.restore_limit;
  TextClipboard& board = *clipboard_;
  if (await_page) board.wait_text_request(restore.first_fetch, latest);
  for (auto now = std::chrono::steady_clock::now(); now < latest; now = std::chrono::steady_clock::now()) {
    if (!board.wait_text_request(board.text_requests(), std::min(now + timings_.fetch_grace, latest))) break;
  }
  std::this_thread::sleep_until(restore.pasted_at + timings_.restore_after);
  if (restore.saved && board.read_text() == restore.text) restored_ = board.restore_text(*restore.saved, latest);
}

InjectOutcome SystemInjector::type(std::string_view text) {
  KeySender* sender = keys();
  if (sender == nullptr) {
    set_pasteboard_text(text);
    return InjectOutcome::accessibility_missing;
  }
  if (!sender->types_any_character() && !text.empty()) {
    if (!told_typing_pastes_) {
      logger.info("typing here would drop characters outside the keyboard layout: pasting instead");
      told_typing_pastes_ = true;
    }
    return paste(text);
  }
  wait_modifiers_released(*sender);
  if (text.empty()) return InjectOutcome::done;
  if (!sender->type_text(text)) {
    set_pasteboard_text(text);
    return InjectOutcome::blocked;
  }
  return InjectOutcome::done;
}

}  // namespace tv::injector
