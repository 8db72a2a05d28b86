#pragma once
// The shortcut matcher shared by the keyboard tap thread, the shortcut timer
// thread, the shortcut commands and the session's UI port. The platform tap
// turns its events into KeyEvent and calls on_tap_event; everything that
// decides when a shortcut is pressed, released or cancelled lives here.

#include "keyboard/keys/accelerator.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace tv::keyboard {

inline constexpr std::uint8_t basic_binding_id = 0;
inline constexpr std::uint8_t ai_binding_id = 1;

struct Binding {
  std::uint8_t id = basic_binding_id;
  bool has_key = false;
  std::uint8_t modifiers = 0;
  std::uint8_t key = 0;  // 0 when has_key is false

  friend bool operator==(const Binding&, const Binding&) = default;
};

Binding make_binding(const Accelerator& accelerator, std::uint8_t id);

// A classified key: a key of the table, Escape, or any other keycode.
struct Key {
  enum class Kind : std::uint8_t { named, escape, raw };
  Kind kind = Kind::raw;
  std::uint32_t value = 0;  // table index for named, keycode for raw

  friend bool operator==(const Key&, const Key&) = default;
};

// From an X keycode; codes above 0xFFFF collapse to one raw value.
Key classify_x11_keycode(std::uint32_t keycode);

enum class KeyMsgKind : std::uint8_t { pressed = 0, released = 1, cancel = 2 };

struct KeyMsg {
  KeyMsgKind kind;
  std::uint8_t value;  // binding id for pressed and released; 0 for cancel

  friend bool operator==(const KeyMsg&, const KeyMsg&) = default;
};

using KeyCallback = std::function<void(KeyMsg)>;
using TapStatusCallback = std::function<void()>;

// One keyboard event as the platform tap reports it.
struct KeyEvent {
  enum class Type : std::uint8_t { key_down, key_up, flags_changed };
  Type type = Type::key_down;
  std::uint32_t keycode = 0;   // X keycode; unused for flags_changed
  std::uint8_t modifiers = 0;  // the whole modifier mask, for flags_changed
  bool own = false;            // posted by this program (the injector's keys)
};

enum class TapVerdict : std::uint8_t { keep, drop };

struct KeyboardOptions {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // How long a modifier-only shortcut must be held alone before it fires.
  std::chrono::milliseconds arm_delay{150};
  // The timer's longest sleep when nothing is pending.
  std::chrono::milliseconds idle_wait{60000};
};

class KeyboardState {
 public:
  KeyboardState(KeyCallback on_key, TapStatusCallback on_status, KeyboardOptions options = {});
  KeyboardState(const KeyboardState&) = delete;
  KeyboardState& operator=(const KeyboardState&) = delete;

  // Replaces the bindings (basic first, then AI) and drops a pending press;
  // an active binding stays active.
  void set_bindings(std::vector<Binding> bindings);
  // While paused nothing is armed or matched; releases are still reported.
  void set_paused(bool paused);
  void set_escape_cancel(bool on);
  // Called, under the state's lock, whenever what the platform tap must grab
  // may have changed (bindings, pause, Escape-cancel); keep it short. Empty: none.
  void set_grabs_listener(std::function<void()> listener);

  // Whether the platform tap is installed; readable without the lock.
  bool tap_active() const { return tap_active_.load(); }
  // Called by the platform tap when it is installed or lost: a change is
  // logged and reported through the status callback.
  void set_tap_active(bool active);

  // The tap's callback for one event: keep or drop it.
  TapVerdict on_tap_event(const KeyEvent& event);

  // One turn of the shortcut timer: fires a pending binding whose deadline has
  // come and says how long to sleep before the next turn (0: turn again now).
  std::chrono::milliseconds run_timer_turn();
  // The body of the "shortcut-timer" thread, until stop is requested.
  void run_shortcut_timer(std::stop_token stop);

  // Snapshot of the matcher's decisions, for tests and diagnostics.
  struct Snapshot {
    std::optional<std::uint8_t> pending;
    std::uint64_t deadline_ms = 0;
    std::optional<Binding> active;
    bool paused = false;
    bool escape_cancel = false;
    bool chord_dirty = false;
    std::uint8_t mods = 0;
    std::size_t pressed = 0;
    std::size_t swallowed = 0;
  };
  Snapshot snapshot() const;
  // The bindings in force; the platform tap grabs the chords among them.
  std::vector<Binding> bindings() const;

 private:
  // A tiny set: a handful of keys are ever held at once.
  class KeySet {
   public:
    bool contains(const Key& key) const;
    void insert(const Key& key);
    bool erase(const Key& key);
    bool empty() const { return keys_.empty(); }
    std::size_t size() const { return keys_.size(); }

   private:
    std::vector<Key> keys_;
  };

  std::uint64_t now_ms() const;
  void arm(std::uint64_t now);  // the lock is held
  void deliver(const KeyMsg* messages, std::size_t count);
  std::chrono::milliseconds timer_turn(std::uint64_t& seen_wake);

  const std::chrono::steady_clock::time_point epoch_;
  const KeyboardOptions options_;
  const KeyCallback on_key_;
  const TapStatusCallback on_status_;
  std::atomic<bool> tap_active_{false};

  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::uint64_t wake_seq_ = 0;  // bumped with every signal of wake_
  std::vector<Binding> bindings_;
  std::optional<std::uint8_t> pending_;
  std::uint64_t deadline_ms_ = 0;
  KeySet pressed_;
  KeySet swallowed_;
  std::optional<Binding> active_;
  bool paused_ = false;
  bool escape_cancel_ = false;
  bool chord_dirty_ = false;
  std::uint8_t mods_ = 0;
  std::function<void()> grabs_listener_;
};

// Starts the "shortcut-timer" thread; an empty thread when it cannot start
// (logged). Destroying the returned thread stops it.
std::jthread spawn_shortcut_timer(std::shared_ptr<KeyboardState> state);

}  // namespace tv::keyboard
