#include "injector/x11/key_poster.hpp"

#include "injector/keysym.hpp"
#include "util/unicode.hpp"
#include "x11/trust.hpp"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tv::injector::x11 {
namespace {

// Linux input codes sit 8 below X key codes: KEY_V is 47.
constexpr KeyCode kKeyCodeV = 47 + 8;

// Where each keysym sits in the active layout group, at the plain or the
// shifted level; the key codes that carry no keysym at all, free for us to
// map for the moment; and which of the codes we lent still carry what we put
// there (a code some other client has changed since is ours no longer).
struct Layout {
  std::unordered_map<KeySym, std::pair<KeyCode, bool>> keys;
  std::vector<KeyCode> unmapped;
  std::unordered_map<KeyCode, Carried> still_lent;
};

// What a borrowed code is mapped to: its character twice when it carries one,
// so that Shift makes no difference.
std::array<KeySym, 2> mapping_of(const Carried& carried) {
  return {carried[0], carried[1] != NoSymbol ? carried[1] : carried[0]};
}

Layout read_layout(Display* d, const std::unordered_map<KeyCode, Carried>& lent) {
  Layout layout;
  XkbStateRec state{};
  XkbGetState(d, XkbUseCoreKbd, &state);
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  int per_code = 0;
  KeySym* map = XGetKeyboardMapping(d, KeyCode(min_code), max_code - min_code + 1, &per_code);
  for (int code = min_code; code <= max_code; ++code) {
    const KeySym* syms = map + std::ptrdiff_t(code - min_code) * per_code;
    if (auto ours = lent.find(KeyCode(code));
        ours != lent.end() && per_code >= 2 && std::array{syms[0], syms[1]} == mapping_of(ours->second)) {
      layout.still_lent.insert(*ours);
      continue;
    }
    if (std::all_of(syms, syms + per_code, [](KeySym sym) { return sym == NoSymbol; })) {
      layout.unmapped.push_back(KeyCode(code));
      continue;
    }
    for (int level = 1; level >= 0; --level) {
      KeySym sym = XkbKeycodeToKeysym(d, KeyCode(code), state.group, level);
      if (sym != NoSymbol) layout.keys[sym] = {KeyCode(code), level == 1};
    }
  }
  XFree(map);
  return layout;
}

std::array<KeySym, 2> two_keysyms(Display* d, KeyCode code) {
  int per_code = 0;
  KeySym* syms = XGetKeyboardMapping(d, code, 1, &per_code);
  if (syms == nullptr) return {NoSymbol, NoSymbol};
  std::array<KeySym, 2> two{per_code > 0 ? syms[0] : NoSymbol, per_code > 1 ? syms[1] : NoSymbol};
  XFree(syms);
  return two;
}

using Mappings = std::map<KeyCode, std::array<KeySym, 2>>;

// Every keymap change makes each client of the display read the keymap again,
// the typing target among them: a text with ten missing characters cost ten
// of those before its first key. So the codes go out in one change per run of
// adjacent codes.
void set_mappings(Display* d, const Mappings& mappings) {
  for (auto run = mappings.begin(); run != mappings.end();) {
    const KeyCode first = run->first;
    std::vector<KeySym> syms;
    auto next = run;
    for (unsigned code = first; next != mappings.end() && next->first == code; ++next, ++code) {
      syms.insert(syms.end(), next->second.begin(), next->second.end());
    }
    XChangeKeyboardMapping(d, first, 2, syms.data(), static_cast<int>(syms.size() / 2));
    run = next;
  }
}

// The free codes, the longest runs of adjacent codes first: the characters of
// a text then land on few runs, each set in one keymap change.
std::vector<KeyCode> longest_runs_first(std::vector<KeyCode> codes) {
  std::ranges::sort(codes);
  std::vector<std::vector<KeyCode>> runs;
  for (KeyCode code : codes) {
    if (runs.empty() || runs.back().back() + 1 != code) runs.emplace_back();
    runs.back().push_back(code);
  }
  std::ranges::stable_sort(runs, std::ranges::greater{}, &std::vector<KeyCode>::size);
  std::vector<KeyCode> ordered;
  for (const auto& run : runs) ordered.insert(ordered.end(), run.begin(), run.end());
  return ordered;
}

// Caps Lock turns the case of the letters we type by their key, and on a
// borrowed code carrying a letter and its capital it picks the other one. So
// the lock is off while the keys go out and on again afterwards: the key
// events carry the state they were posted in, however late the target reads
// them. Changing the lock posts no key, so the tap sees nothing of it, and it
// works whichever key the user locks with.
class CapsLockOff {
 public:
  explicit CapsLockOff(Display* d) : display_(d) {
    XkbStateRec state{};
    was_on_ = XkbGetState(d, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask) != 0;
    if (was_on_) XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
  }
  ~CapsLockOff() {
    if (!was_on_) return;
    XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
    XSync(display_, False);
  }
  CapsLockOff(const CapsLockOff&) = delete;
  CapsLockOff& operator=(const CapsLockOff&) = delete;

 private:
  Display* display_;
  bool was_on_ = false;
};

}  // namespace

std::unique_ptr<KeyPoster> KeyPoster::open(std::shared_ptr<tv::x11::PostedKeys> posted, TypingPauses pauses,
                                           const char* display_name) {
  auto display = tv::x11::open_display(display_name);
  if (!tv::x11::is_trusted(display.get())) return nullptr;
  return std::unique_ptr<KeyPoster>(new KeyPoster(std::move(display), std::move(posted), pauses));
}

KeyPoster::KeyPoster(tv::x11::DisplayPtr display, std::shared_ptr<tv::x11::PostedKeys> posted, TypingPauses pauses)
    : display_(std::move(display)), posted_(std::move(posted)), pauses_(pauses) {}

KeyPoster::~KeyPoster() {
  if (give_back_thread_.joinable()) {
    give_back_thread_.request_stop();
    give_back_thread_.join();
  }
  std::lock_guard lock(mutex_);
  give_back();
}

// A code left mapped would be taken for part of the layout by the next poster
// (or the next run of the program), and the free codes would run out.
void KeyPoster::give_back() {
  if (lent_.empty()) return;
  Display* d = display_.get();
  Mappings freed;
  for (const auto& [code, carried] : lent_) {
    if (two_keysyms(d, code) == mapping_of(carried)) freed[code] = {NoSymbol, NoSymbol};
  }
  set_mappings(d, freed);
  XSync(d, False);
  lent_.clear();
}

void KeyPoster::run_give_back(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (lent_.empty()) {
      give_back_due_.wait(lock, stop, [this] { return !lent_.empty(); });
      continue;
    }
    auto at = give_back_at_;
    if (std::chrono::steady_clock::now() >= at) {
      give_back();
      continue;
    }
    give_back_due_.wait_until(lock, stop, at, [this, at] { return give_back_at_ != at; });
  }
}

void KeyPoster::post(const std::vector<Stroke>& strokes) {
  Display* d = display_.get();
  KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  int events = 0;
  for (const Stroke& stroke : strokes) events += stroke.shift ? 4 : 2;
  posted_->announce(events);
  for (const Stroke& stroke : strokes) {
    if (stroke.shift) XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, stroke.code, True, CurrentTime);
    XTestFakeKeyEvent(d, stroke.code, False, CurrentTime);
    if (stroke.shift) XTestFakeKeyEvent(d, shift, False, CurrentTime);
  }
  XSync(d, False);
}

bool KeyPoster::post_paste_chord() {
  std::lock_guard lock(mutex_);
  Display* d = display_.get();
  KeyCode control = XKeysymToKeycode(d, XK_Control_L);
  if (control == 0) return false;
  posted_->announce(4);
  XTestFakeKeyEvent(d, control, True, CurrentTime);
  XTestFakeKeyEvent(d, kKeyCodeV, True, CurrentTime);
  XTestFakeKeyEvent(d, kKeyCodeV, False, CurrentTime);
  XTestFakeKeyEvent(d, control, False, CurrentTime);
  XSync(d, False);
  return true;
}

bool KeyPoster::type_text(std::string_view utf8) {
  // Nothing is posted for a text that cannot be decoded whole.
  std::optional<std::vector<char32_t>> chars = util::utf8_code_points(utf8);
  if (!chars) return false;
  std::unique_lock lock(mutex_);
  Display* d = display_.get();
  const CapsLockOff caps_lock_off(d);  // on again on every way out
  Layout layout = read_layout(d, lent_);
  lent_ = std::move(layout.still_lent);

  // Characters missing from the layout borrow key codes: the free ones, and
  // those still carrying characters of an earlier text (reused as they are
  // when that is the character wanted). A code carries two characters, the
  // second one typed with Shift, so that a text rarely needs more than there
  // are codes. Each slot (code and level) holds one character per batch of
  // strokes; a slot takes another character only once its batch has had time
  // to be read.
  struct Slot {
    KeyCode code;
    int level;
  };
  std::vector<KeyCode> spare = layout.unmapped;
  std::unordered_map<KeySym, Slot> carrying;
  for (const auto& [code, carried] : lent_) {
    spare.push_back(code);
    for (int level = 0; level < 2; ++level) {
      if (carried[level] != NoSymbol) carrying[carried[level]] = {code, level};
    }
  }
  spare = longest_runs_first(std::move(spare));
  std::unordered_set<unsigned> in_batch;
  auto key = [](Slot slot) { return unsigned(slot.code) * 2 + unsigned(slot.level); };
  auto holds = [&](Slot slot) {
    auto carried = lent_.find(slot.code);
    return carried != lent_.end() && carried->second[slot.level] != NoSymbol;
  };
  auto pick_slot = [&]() -> Slot {
    // An empty slot, unshifted ones first (a shifted one costs the target
    // two more key events), before one whose character is dropped.
    for (bool evict : {false, true}) {
      for (int level = 0; level < 2; ++level) {
        for (KeyCode code : spare) {
          Slot slot{code, level};
          if (!in_batch.contains(key(slot)) && (evict || !holds(slot))) return slot;
        }
      }
    }
    return {spare.front(), 0};  // not reached: the batch is never full here
  };
  std::vector<Stroke> strokes;
  // The codes this batch maps, set together before its keys go out.
  Mappings batch_mappings;
  auto post_batch = [&] {
    set_mappings(d, batch_mappings);
    batch_mappings.clear();
    post(strokes);
    strokes.clear();
  };

  for (char32_t c : *chars) {
    KeySym sym = injector::keysym_for(c);
    if (auto direct = layout.keys.find(sym); direct != layout.keys.end()) {
      strokes.push_back({direct->second.first, direct->second.second});
      continue;
    }
    if (auto held = carrying.find(sym); held != carrying.end()) {
      in_batch.insert(key(held->second));
      strokes.push_back({held->second.code, held->second.level == 1});
      continue;
    }
    if (spare.empty()) return false;
    if (in_batch.size() == 2 * spare.size()) {
      post_batch();
      std::this_thread::sleep_for(pauses_.remap_settle);
      in_batch.clear();
    }
    Slot slot = pick_slot();
    Carried& carried = lent_.try_emplace(slot.code, Carried{NoSymbol, NoSymbol}).first->second;
    if (carried[slot.level] != NoSymbol) carrying.erase(carried[slot.level]);
    carried[slot.level] = sym;
    if (carried[0] == NoSymbol) std::swap(carried[0], carried[1]);
    slot.level = carried[0] == sym ? 0 : 1;
    batch_mappings[slot.code] = mapping_of(carried);
    carrying[sym] = slot;
    in_batch.insert(key(slot));
    strokes.push_back({slot.code, slot.level == 1});
  }
  post_batch();
  if (lent_.empty()) return true;

  give_back_at_ = std::chrono::steady_clock::now() + pauses_.give_back_after;
  if (!give_back_thread_.joinable()) {
    try {
      give_back_thread_ = std::jthread([this](std::stop_token stop) { run_give_back(stop); });
    } catch (const std::system_error&) {
      // No thread to do it later: give the codes back now, after the pause.
      std::this_thread::sleep_for(pauses_.give_back_after);
      give_back();
      return true;
    }
  }
  lock.unlock();
  give_back_due_.notify_all();
  return true;
}

bool KeyPoster::modifiers_held() {
  std::lock_guard lock(mutex_);
  Display* d = display_.get();
  Window root = 0;
  Window child = 0;
  int root_x = 0;
  int root_y = 0;
  int x = 0;
  int y = 0;
  unsigned int mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &root_x, &root_y, &x, &y, &mask);
  return (mask & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask)) != 0;
}

}  // namespace tv::injector::x11
