#include "injector/wayland/keymap.hpp"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <fmt/format.h>

namespace tv::injector::wayland {
namespace {

// xkb key codes sit 8 above evdev codes.
constexpr std::uint32_t evdev_offset = 8;
// Applications that read keys through X (Xwayland) see no code above 255.
constexpr xkb_keycode_t last_x11_code = 255;

// Codes with a name but no symbols: ours to give a character. Those an X
// application can see come first.
std::vector<std::uint32_t> spare_codes_of(xkb_keymap* keymap) {
  std::vector<std::uint32_t> low;
  std::vector<std::uint32_t> high;
  for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
    if (xkb_keymap_key_get_name(keymap, code) == nullptr || xkb_keymap_num_layouts_for_key(keymap, code) != 0) {
      continue;
    }
    (code <= last_x11_code ? low : high).push_back(code);
  }
  low.insert(low.end(), high.begin(), high.end());
  return low;
}

}  // namespace

std::unique_ptr<Keymap> Keymap::standard(const LayoutNames& names) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context == nullptr) return nullptr;
  auto or_null = [](const std::string& value) { return value.empty() ? nullptr : value.c_str(); };
  xkb_rule_names rules{.rules = "evdev",
                       .model = "pc105",
                       .layout = or_null(names.layout),
                       .variant = or_null(names.variant),
                       .options = or_null(names.options)};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) {
    xkb_context_unref(context);
    return nullptr;
  }
  auto spare = spare_codes_of(keymap);
  return std::unique_ptr<Keymap>(new Keymap(context, keymap, std::move(spare)));
}

Keymap::Keymap(xkb_context* context, xkb_keymap* keymap, std::vector<std::uint32_t> spare)
    : context_(context), keymap_(keymap), spare_(std::move(spare)) {
  char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
  text_ = text;
  free(text);
  index();
}

Keymap::~Keymap() {
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

// Each keysym's first key, by code, with the lowest level and layout that
// give it: the main row's digits before the keypad's, a plain key before a
// shifted one.
void Keymap::index() {
  for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_); code <= xkb_keymap_max_keycode(keymap_); ++code) {
    if (code < evdev_offset) continue;
    xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_, code);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
      xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, code, layout);
      for (xkb_level_index_t level = 0; level < levels; ++level) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_, code, layout, level, &syms) != 1) continue;
        xkb_mod_mask_t masks[4];
        std::size_t count = xkb_keymap_key_get_mods_for_level(keymap_, code, layout, level, masks, 4);
        if (count == 0) continue;
        strokes_.push_back({syms[0], Stroke{code - evdev_offset, masks[0], layout}});
      }
    }
  }
  // Stable: the first key found stays first among those with its keysym.
  std::ranges::stable_sort(strokes_, {}, &std::pair<std::uint32_t, Stroke>::first);
}

std::optional<Stroke> Keymap::stroke_for(std::uint32_t keysym) const {
  auto found = std::ranges::lower_bound(strokes_, keysym, {}, &std::pair<std::uint32_t, Stroke>::first);
  if (found == strokes_.end() || found->first != keysym) return std::nullopt;
  return found->second;
}

std::uint32_t Keymap::control_mask() const {
  xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_CTRL);
  return index == XKB_MOD_INVALID ? 0 : 1u << index;
}

std::unique_ptr<Keymap> Keymap::with_extra(const std::vector<std::uint32_t>& keysyms) const {
  if (keysyms.size() > spare_.size()) return nullptr;
  std::string keys;
  for (std::size_t i = 0; i < keysyms.size(); ++i) {
    char name[64];
    if (xkb_keysym_get_name(keysyms[i], name, sizeof name) < 0) return nullptr;
    keys += fmt::format("\tkey <{}> {{ [ {} ] }};\n", xkb_keymap_key_get_name(keymap_, spare_[i]), name);
  }
  // The symbols section opens with a line of its own; keys may follow anywhere in it.
  std::string text = text_;
  auto section = text.find("xkb_symbols");
  if (section == std::string::npos) return nullptr;
  auto line_end = text.find('\n', section);
  if (line_end == std::string::npos) return nullptr;
  text.insert(line_end + 1, keys);

  xkb_context* context = xkb_context_ref(context_);
  xkb_keymap* keymap = xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) {
    xkb_context_unref(context);
    return nullptr;
  }
  // The spare codes stay this keymap's spares: the next text places its own.
  return std::unique_ptr<Keymap>(new Keymap(context, keymap, spare_));
}

}  // namespace tv::injector::wayland
