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
#include <unordered_map>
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
// shifted level, and the key codes that carry no keysym at all: those are free
// for us to map for the moment.
struct Layout {
  std::unordered_map<KeySym, std::pair<KeyCode, bool>> keys;
  std::vector<KeyCode> unmapped;
};

Layout read_layout(Display* d) {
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

std::optional<std::vector<UChar32>> decode(std::string_view utf8) {
  std::vector<UChar32> chars;
  for (std::size_t i = 0; i < utf8.size();) {
    UChar32 c = 0;
    U8_NEXT(utf8.data(), i, utf8.size(), c);
    if (c < 0) return std::nullopt;
    chars.push_back(c);
  }
  return chars;
}

void set_mapping(Display* d, KeyCode code, KeySym sym) {
  KeySym syms[2] = {sym, sym};
  XChangeKeyboardMapping(d, code, 2, syms, 1);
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
  // Nothing is posted for a text that cannot be decoded whole.
  std::optional<std::vector<UChar32>> chars = decode(utf8);
  if (!chars) return false;
  Display* d = display_.get();
  Layout layout = read_layout(d);
  const std::vector<KeyCode>& spare = layout.unmapped;

  // Characters missing from the layout borrow the free key codes, at most one
  // character per code in each batch of strokes. The target looks a key up
  // when it reads the event, so a code keeps its character until the batch it
  // was posted in has had `remap_settle_` to be read; then it is free again.
  // At the end every borrowed code goes back to carrying nothing: a code left
  // mapped would be taken for part of the layout by the next poster (or the
  // next run of the program) and the free codes would run out.
  std::unordered_map<KeySym, KeyCode> borrowed;
  std::size_t codes_used = 0;
  std::vector<Stroke> strokes;
  auto give_back = [&] {
    if (codes_used == 0) return;
    std::this_thread::sleep_for(remap_settle_);
    for (std::size_t i = 0; i < codes_used; ++i) set_mapping(d, spare[i], NoSymbol);
    XSync(d, False);
  };

  for (UChar32 c : *chars) {
    KeySym sym = keysym_for(c);
    if (auto direct = layout.keys.find(sym); direct != layout.keys.end()) {
      strokes.push_back({direct->second.first, direct->second.second});
      continue;
    }
    if (auto held = borrowed.find(sym); held != borrowed.end()) {
      strokes.push_back({held->second, false});
      continue;
    }
    if (spare.empty()) return false;
    if (borrowed.size() == spare.size()) {
      post(strokes);
      strokes.clear();
      std::this_thread::sleep_for(remap_settle_);
      borrowed.clear();
    }
    KeyCode code = spare[borrowed.size()];
    set_mapping(d, code, sym);
    XSync(d, False);
    borrowed[sym] = code;
    codes_used = std::max(codes_used, borrowed.size());
    strokes.push_back({code, false});
  }
  post(strokes);
  give_back();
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
