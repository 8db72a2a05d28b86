#pragma once
// The tray icon primitive: a StatusNotifierItem (libayatana-appindicator3)
// with animation frames, a label, a title and a menu whose item texts can
// change. Frames are written once as PNG files into a private runtime
// directory; switching frames only names another file. Main thread only.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tv::desktop::gtk {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, row after row
};

struct MenuItem {
  std::string id;
  std::string text;
};

enum class TrayItemError { no_directory, frame_not_written, bad_frame };
std::string_view error_text(TrayItemError error);

class TrayItem {
 public:
  using Handler = std::function<void(std::string_view item_id)>;

  // Works whether or not a tray host runs: the icon is handed to a host once
  // the session's StatusNotifier watcher has one, and withdrawn when the
  // watcher leaves.
  static std::expected<std::unique_ptr<TrayItem>, TrayItemError> create(std::string id,
                                                                        std::vector<RgbaImage> frames,
                                                                        std::vector<MenuItem> items,
                                                                        Handler on_item,
                                                                        std::filesystem::path frame_dir);
  // "$XDG_RUNTIME_DIR/<identifier>/tray-<pid>"; without a runtime directory a
  // fresh 0700 "<identifier>-tray-XXXXXX" made under the temporary directory
  // (empty when it cannot be made).
  static std::filesystem::path default_frame_dir(std::string_view identifier);
  ~TrayItem();
  TrayItem(const TrayItem&) = delete;
  TrayItem& operator=(const TrayItem&) = delete;

  void show_frame(std::size_t index);
  // The guide is the widest text the label will take, so that the panel keeps
  // its room as the text changes; empty means the label itself.
  void set_label(std::string_view label, std::string_view guide = {});
  void set_title(std::string_view title);
  void set_item_text(std::string_view item_id, std::string_view text);

  std::size_t frame_count() const { return frame_count_; }
  std::filesystem::path frame_file(std::size_t index) const;
  // What the item shows now: the frame (0, the first one, until another is
  // shown), the label and the title.
  std::size_t shown_frame() const { return shown_frame_; }
  std::string label() const;
  std::string title() const;
  std::string item_text(std::string_view item_id) const;
  // Whether a StatusNotifier host has the icon now.
  bool shown_by_host() const;
  // Does what a click on the item does.
  void activate(std::string_view item_id);

 private:
  struct Impl;
  explicit TrayItem(std::unique_ptr<Impl> impl, std::size_t frames);
  std::unique_ptr<Impl> impl_;
  std::size_t frame_count_;
  std::size_t shown_frame_ = 0;
};

}  // namespace tv::desktop::gtk
