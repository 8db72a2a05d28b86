#pragma once
// A command's refusal is the text of its error. Every layer keeps a free
// `error_text` beside its error type, found by argument-dependent lookup, so
// a handler returns its layer's error as it is and the binder turns it into
// the refusal once.

#include <string>
#include <type_traits>
#include <utility>

namespace tv::desktop {

template <class E>
std::string refusal_text(E&& error) {
  if constexpr (std::is_convertible_v<E&&, std::string>) {
    return std::forward<E>(error);
  } else {
    return std::string(error_text(error));
  }
}

}  // namespace tv::desktop
