/*
 * Hands the shared injector two openers, one for the clipboard and one for the key poster, so no X
 * connection is made here.
 */
#include "injector/x11/system_injector.hpp"

#include "injector/x11/clipboard.hpp"

namespace tv::injector::x11 {

std::shared_ptr<SystemInjector> make_system_injector(std::shared_ptr<tv::x11::PostedKeys> posted,
                                                     InjectTimings timings, std::function<bool()> focus_is_ours) {
  // The lambda keeps `posted` and copies it on each call, so open_keys can be called more than
  // once.
  InjectorParts parts{
      .open_clipboard =
          [] { return std::unique_ptr<TextClipboard>(Clipboard::open(nullptr, ReaderReceipt::focused_client)); },
      .open_keys = [posted = std::move(posted),
                    typing = timings.typing] { return std::unique_ptr<KeySender>(KeyPoster::open(posted, typing)); },
      .focus_is_ours = std::move(focus_is_ours)};
  return std::make_shared<SystemInjector>(std::move(parts), timings);
}

}  // namespace tv::injector::x11
