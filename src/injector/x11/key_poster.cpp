#include "injector/x11/key_poster.hpp"

#include "x11/trust.hpp"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

namespace tv::injector::x11 {
namespace {

// Linux input codes sit 8 below X key codes: KEY_V is 47.
constexpr KeyCode kKeyCodeV = 47 + 8;

KeySym keysym_for(UChar32 c) {
  if (c == '\n') return XK_Return;
  if (c == '\t') return XK_Tab;
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return KeySym(c);
  return KeySym(0x01000000 + c);
}

// Where each keysym sits in the active layout group, at the plain or the
// shifted level, and what our spare key codes hold now.
struct Layout {
  std::unordered_map<KeySym, std::pair<KeyCode, bool>> keys;
  std::unordered_map<KeySym, KeyCode> spare_keys;
  std::vector<KeyCode> unmapped;  // key codes without any keysym
};

Layout read_layout(Display* d, const std::vector<KeyCode>& spare) {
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
    if (std::ranges::find(spare, KeyCode(code)) != spare.end()) {
      if (syms[0] != NoSymbol) layout.spare_keys[syms[0]] = KeyCode(code);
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

}  // namespace

std::unique_ptr<KeyPoster> KeyPoster::open(std::shared_ptr<tv::x11::PostedKeys> posted,
                                           const char* display_name) {
  auto display = tv::x11::open_display(display_name);
  if (!tv::x11::is_trusted(display.get())) return nullptr;
  return std::unique_ptr<KeyPoster>(new KeyPoster(std::move(display), std::move(posted)));
}

KeyPoster::KeyPoster(tv::x11::DisplayPtr display, std::shared_ptr<tv::x11::PostedKeys> posted)
    : display_(std::move(display)), posted_(std::move(posted)) {}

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
  Display* d = display_.get();
  Layout layout = read_layout(d, spare_codes_);
  // The key codes free in the first layout we see stay ours to remap.
  if (spare_codes_.empty()) spare_codes_ = layout.unmapped;
  std::unordered_set<KeyCode> used_in_batch;
  std::vector<Stroke> strokes;

  auto remap = [&](KeySym sym) -> std::optional<KeyCode> {
    if (spare_codes_.empty()) return std::nullopt;
    if (used_in_batch.size() == spare_codes_.size()) {
      // Every spare code carries a character of this batch: let the target
      // read what was posted before the codes change meaning.
      post(strokes);
      strokes.clear();
      std::this_thread::sleep_for(remap_settle_);
      used_in_batch.clear();
    }
    auto free = std::ranges::find_if(spare_codes_, [&](KeyCode code) { return !used_in_batch.contains(code); });
    KeyCode code = *free;
    std::erase_if(layout.spare_keys, [&](const auto& entry) { return entry.second == code; });
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(d, code, 2, syms, 1);
    XSync(d, False);
    layout.spare_keys[sym] = code;
    return code;
  };

  for (std::size_t i = 0; i < utf8.size();) {
    UChar32 c = 0;
    U8_NEXT(utf8.data(), i, utf8.size(), c);
    if (c < 0) return false;
    KeySym sym = keysym_for(c);
    if (auto direct = layout.keys.find(sym); direct != layout.keys.end()) {
      strokes.push_back({direct->second.first, direct->second.second});
      continue;
    }
    std::optional<KeyCode> code;
    if (auto mapped = layout.spare_keys.find(sym); mapped != layout.spare_keys.end()) {
      code = mapped->second;
    } else {
      code = remap(sym);
    }
    if (!code) return false;
    used_in_batch.insert(*code);
    strokes.push_back({*code, false});
  }
  post(strokes);
  return true;
}

bool KeyPoster::modifiers_held() {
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
