/*
 * Builds the options sent with SelectDevices and picks the token out of Start's results, both
 * gated by the same minimum version so that a token is kept only where it can be passed back.
 */
#include "injector/portal/session_options.hpp"

#include <gio/gio.h>

namespace tv::injector::portal {
namespace {
constexpr std::uint32_t device_keyboard = 1;
// Kept until the user revokes it (the portal's "persistent" mode).
constexpr std::uint32_t persist_until_revoked = 2;
constexpr std::uint32_t first_persisting_version = 2;
}  // namespace

GVariant* select_devices_options(const char* handle_token, std::uint32_t version,
                                 const std::optional<std::string>& restore_token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handle_token));
  g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(device_keyboard));
  // Version 1 gets just the handle token and the device type. Version 2 without a stored token
  // still sends persist_mode, so consent can be persisted from the first session.
  if (version >= first_persisting_version) {
    g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(persist_until_revoked));
    if (restore_token) {
      g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(restore_token->c_str()));
    }
  }
  return g_variant_builder_end(&options);
}

std::optional<std::string> restore_token_to_keep(GVariant* results, std::uint32_t version) {
  // "&s" borrows the string from `results`; the return copies it, so the caller may free the
  // variant afterwards.
  const char* token = nullptr;
  if (version < first_persisting_version || !g_variant_lookup(results, "restore_token", "&s", &token) ||
      *token == '\0') {
    return std::nullopt;
  }
  return token;
}

}  // namespace tv::injector::portal
