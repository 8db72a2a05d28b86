#pragma once
// The clipboard through wlr data-control: set and read without the keyboard
// focus, which a compositor gives no other client (KDE, wlroots desktops).

#include "injector/text_clipboard.hpp"
#include "injector/wayland/connection.hpp"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace tv::injector::wayland {

class DataControlClipboard final : public TextClipboard {
 public:
  // Null when the compositor offers no data-control.
  static std::unique_ptr<DataControlClipboard> open(std::shared_ptr<Connection> connection);
  ~DataControlClipboard() override;

  // None also when the selection is empty.
  std::optional<std::string> read_text(std::chrono::milliseconds timeout = std::chrono::seconds(1)) override;
  bool write_text(std::string text) override;
  // Counts the compositor's `send` of our source in a text type.
  std::uint64_t text_requests() const override;
  bool wait_text_request(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) override;
  std::optional<std::chrono::steady_clock::duration> first_request_after() const override;

  struct Events;

 private:
  explicit DataControlClipboard(std::shared_ptr<Connection> connection);
  // The connection's thread only.
  int receive_text();
  void drop_source();

  std::shared_ptr<Connection> connection_;
  zwlr_data_control_device_v1* device_ = nullptr;
  // The offers announced and the types each carries; the current selection.
  std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers_;
  zwlr_data_control_offer_v1* selection_ = nullptr;
  zwlr_data_control_source_v1* source_ = nullptr;
  std::optional<std::string> owned_text_;

  mutable std::mutex requests_mutex_;
  std::condition_variable requests_changed_;
  std::uint64_t text_requests_ = 0;
  bool owning_ = false;
  std::chrono::steady_clock::time_point written_at_;
  std::optional<std::chrono::steady_clock::duration> first_request_after_;
};

}  // namespace tv::injector::wayland
