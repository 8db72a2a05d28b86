/*
 * Turns text and the paste chord into virtual-keyboard requests, sent from closures that the
 * connection's `call` runs. Opening creates the keyboard and uploads the standard keymap before
 * any key. Typing plans its runs and compiles their keymaps first, then uploads and clicks in one
 * closure; the last extra keymap stays in `extended_`, which the next typing or paste consults.
 * Both end with the modifiers cleared and a roundtrip whose outcome is the returned bool.
 */
#include "injector/wayland/virtual_keyboard.hpp"

#include "injector/keysym.hpp"
#include "util/unicode.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <thread>

namespace tv::injector::wayland {
namespace {

// The keymap's text, with its terminating NUL, in a file the compositor maps.
int keymap_file(const std::string& text) {
  int fd = memfd_create("tv-keymap", MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t size = text.size() + 1;
  // A short write counts as failure too: the size told to the compositor covers the whole text and
  // its NUL.
  if (::write(fd, text.c_str(), size) != ssize_t(size)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<VirtualKeyboard> VirtualKeyboard::open(std::shared_ptr<Connection> connection,
                                                       const LayoutNames& names,
                                                       std::chrono::milliseconds first_key_settle) {
  if (!connection || connection->virtual_keyboards() == nullptr) return nullptr;
  auto keymap = Keymap::standard(names);
  if (!keymap) return nullptr;
  std::unique_ptr<VirtualKeyboard> keyboard(new VirtualKeyboard(std::move(connection), std::move(keymap)));
  bool ready = keyboard->connection_->call([raw = keyboard.get()] {
    Connection& c = *raw->connection_;
    raw->keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(c.virtual_keyboards(), c.seat());
    raw->upload(*raw->standard_);
    return wl_display_roundtrip(c.display()) >= 0;
  });
  if (!ready) return nullptr;
  if (!keyboard->connection_->seat_had_keyboard()) std::this_thread::sleep_for(first_key_settle);
  return keyboard;
}

VirtualKeyboard::VirtualKeyboard(std::shared_ptr<Connection> connection, std::unique_ptr<Keymap> keymap)
    : connection_(std::move(connection)), standard_(std::move(keymap)) {}

VirtualKeyboard::~VirtualKeyboard() {
  connection_->call([this] {
    if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
    wl_display_flush(connection_->display());
  });
}

void VirtualKeyboard::upload(const Keymap& keymap) {
  int fd = keymap_file(keymap.text());
  if (fd < 0) return;
  // The request carries a copy of the descriptor.
  zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 std::uint32_t(keymap.text().size() + 1));
  close(fd);
}

void VirtualKeyboard::key(std::uint32_t code, bool pressed) {
  auto time = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - epoch_);
  zwp_virtual_keyboard_v1_key(keyboard_, std::uint32_t(time.count()), code,
                              pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

// The compositor keeps a virtual keyboard's modifiers as we state them; the
// keys alone do not change them.
void VirtualKeyboard::modifiers(std::uint32_t mods, std::uint32_t group) {
  zwp_virtual_keyboard_v1_modifiers(keyboard_, mods, 0, 0, group);
}

void VirtualKeyboard::click(const Stroke& stroke) {
  // The modifiers go first, so that the press is read under them. They stay set after the release;
  // callers clear them when done.
  modifiers(stroke.mods, stroke.group);
  key(stroke.code, true);
  key(stroke.code, false);
}

// Waits until the compositor has taken every request: the keys are out.
bool VirtualKeyboard::flush() { return wl_display_roundtrip(connection_->display()) >= 0; }

bool VirtualKeyboard::post_paste_chord() {
  return connection_->call([this] {
    // The control mask below comes from the standard keymap, so that one is put back in force
    // first. Clearing `extended_` also makes the next typing look its strokes up in the standard
    // one.
    if (extended_) {
      upload(*standard_);
      extended_.reset();
    }
    std::uint32_t control = standard_->control_mask();
    key(KEY_LEFTCTRL, true);
    modifiers(control, 0);
    key(KEY_V, true);
    key(KEY_V, false);
    key(KEY_LEFTCTRL, false);
    modifiers(0, 0);
    return flush();
  });
}

bool VirtualKeyboard::type_text(std::string_view utf8) {
  std::optional<std::vector<char32_t>> chars = util::utf8_code_points(utf8);
  if (!chars) return false;
  // The text in runs, each with no more missing characters than the spare
  // codes carry; each run's keymap goes up before its keys.
  struct Run {
    std::vector<std::uint32_t> keysyms;
    std::vector<std::uint32_t> missing;
  };
  std::vector<Run> runs(1);
  for (char32_t c : *chars) {
    std::uint32_t keysym = keysym_for(c);
    Run* run = &runs.back();
    // With two spare codes and A, B, C missing, the text ABAC makes two runs: A and B fill the
    // first, the second A is already placed there, and C opens the next. A character from an
    // earlier run is placed again if it returns in a later one.
    if (!standard_->stroke_for(keysym) && std::ranges::find(run->missing, keysym) == run->missing.end()) {
      if (standard_->spare_codes() == 0) return false;
      if (run->missing.size() == standard_->spare_codes()) run = &runs.emplace_back();
      run->missing.push_back(keysym);
    }
    run->keysyms.push_back(keysym);
  }
  std::vector<std::unique_ptr<Keymap>> keymaps;
  // All keymaps are compiled before the first key goes out, so a failure here returns with nothing
  // typed.
  for (const Run& run : runs) {
    keymaps.push_back(run.missing.empty() ? nullptr : standard_->with_extra(run.missing));
    if (!run.missing.empty() && !keymaps.back()) return false;
  }

  return connection_->call([&] {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      // Only the first run can have nothing missing. It uses the keymap in force, perhaps left by
      // an earlier call, which was built on the standard text and so has the layout's keys too.
      const Keymap* keymap = keymaps[i] ? keymaps[i].get() : extended_ ? extended_.get() : standard_.get();
      if (keymaps[i]) {
        upload(*keymaps[i]);
        // Moving the owner leaves the keymap object where it is, so `keymap` still points to it.
        extended_ = std::move(keymaps[i]);
      }
      for (std::uint32_t keysym : runs[i].keysyms) {
        auto stroke = keymap->stroke_for(keysym);
        if (stroke) click(*stroke);
      }
    }
    modifiers(0, 0);
    return flush();
  });
}

}  // namespace tv::injector::wayland
