/*
 * Turns a stream of key events into pressed, released and cancel messages, and tells the caller
 * whether to keep or drop each event. A chord is matched at once in on_tap_event, while a
 * modifier-only binding is armed with a deadline that the timer thread turns into a press. Both
 * paths share the matcher's state under mutex_; a change that can move the deadline bumps
 * wake_seq_ and signals wake_, so the timer looks again. Messages are gathered under the lock and
 * delivered after it is released.
 */
#include "keyboard/keyboard_state.hpp"

#include "log/log.hpp"

#include <algorithm>
#include <array>
#include <pthread.h>

namespace tv::keyboard {
namespace {

const tv::log::Target logger{"taviren_voice_lib::keyboard"};

bool modifier_only(const std::optional<Binding>& binding) { return binding && !binding->has_key; }
bool chord(const std::optional<Binding>& binding) { return binding && binding->has_key; }

}  // namespace

Binding make_binding(const Accelerator& accelerator, std::uint8_t id) {
  return Binding{.id = id,
                 .has_key = accelerator.key.has_value(),
                 .modifiers = accelerator.modifiers,
                 .key = accelerator.key.value_or(0)};
}

Key classify_x11_keycode(std::uint32_t keycode) {
  // Codes this large compare equal to each other, so two of them held together count as one
  // pressed key.
  if (keycode > 0xFFFF) return Key{Key::Kind::raw, 0xFFFFFFFF};
  if (keycode == x11_escape_keycode) return Key{Key::Kind::escape, 0};
  if (auto index = find_key_by_x11_code(keycode)) return Key{Key::Kind::named, *index};
  return Key{Key::Kind::raw, keycode};
}

bool KeyboardState::KeySet::contains(const Key& key) const {
  return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

void KeyboardState::KeySet::insert(const Key& key) {
  if (!contains(key)) keys_.push_back(key);
}

// The last key fills the gap, so order is not kept. The result says whether the key was there,
// which is how key_up learns that its key_down was dropped.
bool KeyboardState::KeySet::erase(const Key& key) {
  auto it = std::find(keys_.begin(), keys_.end(), key);
  if (it == keys_.end()) return false;
  *it = keys_.back();
  keys_.pop_back();
  return true;
}

// epoch_ must read the clock before options is moved from; the order of the members in the class
// ensures this, not the order of this list.
KeyboardState::KeyboardState(KeyCallback on_key, TapStatusCallback on_status, KeyboardOptions options)
    : epoch_(options.now()),
      options_(std::move(options)),
      on_key_(std::move(on_key)),
      on_status_(std::move(on_status)) {}

std::uint64_t KeyboardState::now_ms() const {
  auto elapsed = options_.now() - epoch_;
  // A clock behind the epoch counts as 0; cast to unsigned, a negative time would become a huge
  // one and fire any deadline.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void KeyboardState::set_bindings(std::vector<Binding> bindings) {
  {
    std::lock_guard lock(mutex_);
    bindings_ = std::move(bindings);
    // The pending id was chosen from the old list, so it must not fire against the new one.
    pending_.reset();
    deadline_ms_ = 0;
    ++wake_seq_;
    // mutex_ is held and not recursive: a listener that calls bindings() or snapshot() from here
    // would deadlock.
    if (grabs_listener_) grabs_listener_();
  }
  wake_.notify_all();
}

void KeyboardState::set_paused(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
    pending_.reset();
    deadline_ms_ = 0;
    ++wake_seq_;
    if (grabs_listener_) grabs_listener_();
  }
  wake_.notify_all();
}

void KeyboardState::set_escape_cancel(bool on) {
  std::lock_guard lock(mutex_);
  escape_cancel_ = on;
  if (grabs_listener_) grabs_listener_();
}

void KeyboardState::set_grabs_listener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  grabs_listener_ = std::move(listener);
}

void KeyboardState::set_tap_active(bool active) {
  // exchange lets one caller through per change, so repeating the same value neither logs nor
  // reports.
  if (tap_active_.exchange(active) == active) return;
  logger.info("keyboard listener", tv::log::kv("active", active));
  if (on_status_) on_status_();
}

// Restarts the hold from scratch, so each call moves or clears the deadline. The mask must match
// exactly: a binding on Ctrl+Alt (3) is not armed while Shift is held too (7). Armed at 1000 ms
// with the default delay, it is due at 1150.
void KeyboardState::arm(std::uint64_t now) {
  pending_.reset();
  deadline_ms_ = 0;
  if (paused_ || chord_dirty_ || active_ || !pressed_.empty()) return;
  for (const Binding& b : bindings_) {
    if (!b.has_key && b.modifiers == mods_) {
      pending_ = b.id;
      deadline_ms_ = now + static_cast<std::uint64_t>(options_.arm_delay.count());
      return;
    }
  }
}

void KeyboardState::deliver(const KeyMsg* messages, std::size_t count) {
  if (!on_key_) return;
  for (std::size_t i = 0; i < count; ++i) on_key_(messages[i]);
}

TapVerdict KeyboardState::on_tap_event(const KeyEvent& event) {
  // Keys this program posts itself (the paste chord, typed text) are never matched.
  if (event.own) return TapVerdict::keep;

  // Two slots are enough: the fullest case is a key_down that cancels a held modifier-only binding
  // and then presses a chord.
  std::array<KeyMsg, 2> messages{};
  std::size_t count = 0;
  TapVerdict verdict = TapVerdict::keep;
  {
    std::lock_guard lock(mutex_);
    const std::uint64_t now = now_ms();
    ++wake_seq_;
    switch (event.type) {
      case KeyEvent::Type::flags_changed: {
        mods_ = event.modifiers;
        if (mods_ == 0) chord_dirty_ = false;
        if (modifier_only(active_)) {
          // Extra modifiers do not end the hold: with 3 active, a mask of 7 still contains it,
          // while 1 releases it. What remains held then marks the chord dirty, so letting go of
          // Ctrl+Alt one key at a time arms nothing on the way.
          if ((mods_ & active_->modifiers) != active_->modifiers) {
            messages[count++] = {KeyMsgKind::released, active_->id};
            active_.reset();
            chord_dirty_ = mods_ != 0;
          }
        } else {
          arm(now);
        }
        break;
      }
      case KeyEvent::Type::key_down: {
        const Key key = classify_x11_keycode(event.keycode);
        if (pressed_.contains(key)) {  // auto-repeat
          // A repeat gets the verdict of the first press, so a dropped key does not leak through
          // while it is held.
          verdict = swallowed_.contains(key) ? TapVerdict::drop : TapVerdict::keep;
          break;
        }
        // Recorded even while paused, so that arm() knows about keys still down once the pause
        // ends.
        pressed_.insert(key);
        pending_.reset();
        deadline_ms_ = 0;
        // After Ctrl+C, adding Alt must not start a Ctrl+Alt hold; the mark stays until the mask
        // is back to 0.
        if (mods_ != 0) chord_dirty_ = true;
        if (paused_) break;
        if (key.kind == Key::Kind::escape && escape_cancel_) {
          // The cancel ends a modifier-only hold without a later release; an active chord stays
          // and is still released by its own key.
          if (modifier_only(active_)) active_.reset();
          swallowed_.insert(key);
          messages[count++] = {KeyMsgKind::cancel, 0};
          verdict = TapVerdict::drop;
          break;
        }
        if (modifier_only(active_)) {
          active_.reset();
          messages[count++] = {KeyMsgKind::cancel, 0};
        }
        if (key.kind == Key::Kind::named && !active_) {
          for (const Binding& b : bindings_) {
            // has_key must be tested: a modifier-only binding carries key 0, which is also the
            // index of KeyA.
            if (b.has_key && b.modifiers == mods_ && b.key == key.value) {
              active_ = b;
              swallowed_.insert(key);
              messages[count++] = {KeyMsgKind::pressed, b.id};
              verdict = TapVerdict::drop;
              break;
            }
          }
        }
        break;
      }
      case KeyEvent::Type::key_up: {
        const Key key = classify_x11_keycode(event.keycode);
        pressed_.erase(key);
        if (swallowed_.erase(key)) verdict = TapVerdict::drop;
        // A chord ends with its key, not its modifiers, and this also works while paused, so a
        // press is not left without its release.
        if (chord(active_) && key.kind == Key::Kind::named && key.value == active_->key) {
          messages[count++] = {KeyMsgKind::released, active_->id};
          active_.reset();
        }
        // Ctrl+Alt pressed while a plain key was down could not arm; the hold starts counting when
        // that key goes up.
        arm(now);
        break;
      }
    }
  }
  wake_.notify_all();
  // The lock is released by now, so the callback may call back into this object.
  deliver(messages.data(), count);
  return verdict;
}

std::chrono::milliseconds KeyboardState::run_timer_turn() {
  std::uint64_t seen = 0;
  return timer_turn(seen);
}

std::chrono::milliseconds KeyboardState::timer_turn(std::uint64_t& seen_wake) {
  std::optional<KeyMsg> fired;
  std::chrono::milliseconds wait{0};
  {
    std::lock_guard lock(mutex_);
    // Read under the same lock as the decision, so that a change made after this turn shows up as
    // a different number.
    seen_wake = wake_seq_;
    const std::uint64_t now = now_ms();
    if (!pending_) {
      wait = options_.idle_wait;
    } else if (now < deadline_ms_) {
      wait = std::chrono::milliseconds(std::max<std::uint64_t>(deadline_ms_ - now, 1));
    } else {
      const std::uint8_t id = *pending_;
      pending_.reset();
      deadline_ms_ = 0;
      // mods_ still equals the mask that was armed, because each change of the mask while a press
      // is pending goes through arm() again.
      active_ = Binding{.id = id, .has_key = false, .modifiers = mods_, .key = 0};
      fired = KeyMsg{KeyMsgKind::pressed, id};
    }
  }
  if (fired) deliver(&*fired, 1);
  return wait;
}

void KeyboardState::run_shortcut_timer(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::uint64_t seen = 0;
    std::chrono::milliseconds wait = timer_turn(seen);
    // A turn that fired returns 0; the next one finds nothing pending and gets the idle wait.
    if (wait.count() == 0) continue;
    std::unique_lock lock(mutex_);
    // Any event, set_bindings or set_paused ends the wait so the deadline is recomputed.
    wake_.wait_for(lock, stop, wait, [&] { return wake_seq_ != seen; });
  }
}

std::vector<Binding> KeyboardState::bindings() const {
  std::lock_guard lock(mutex_);
  return bindings_;
}

KeyboardState::Snapshot KeyboardState::snapshot() const {
  std::lock_guard lock(mutex_);
  return Snapshot{.pending = pending_,
                  .deadline_ms = deadline_ms_,
                  .active = active_,
                  .paused = paused_,
                  .escape_cancel = escape_cancel_,
                  .chord_dirty = chord_dirty_,
                  .mods = mods_,
                  .pressed = pressed_.size(),
                  .swallowed = swallowed_.size()};
}

std::jthread spawn_shortcut_timer(std::shared_ptr<KeyboardState> state) {
  try {
    // The thread holds its own reference, so the state outlives the loop even if the other owners
    // let go first.
    return std::jthread([state = std::move(state)](std::stop_token stop) {
      pthread_setname_np(pthread_self(), "shortcut-timer");
      state->run_shortcut_timer(stop);
    });
  } catch (const std::system_error& e) {
    logger.warn("could not start the shortcut timer", tv::log::err(e.what()));
    return {};
  }
}

}  // namespace tv::keyboard
