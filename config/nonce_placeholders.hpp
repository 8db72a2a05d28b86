#pragma once
// The placeholders the page packer writes into the nonce attribute of inline
// elements; the asset server puts a fresh nonce in their place per response.
#include <string_view>

namespace tv::config {

inline constexpr std::string_view style_nonce_placeholder = "__TV_STYLE_NONCE__";
inline constexpr std::string_view script_nonce_placeholder = "__TV_SCRIPT_NONCE__";

}  // namespace tv::config
