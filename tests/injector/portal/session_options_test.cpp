// The restore token's road through the RemoteDesktop session. The portal
// frontend Debian 12 ships (1.16) reports version 1 and drops `persist_mode`
// and `restore_token` from SelectDevices, so this road is checked here, on
// the options and results themselves.
#include "injector/portal/session_options.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace tv::injector::portal {
namespace {

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Sinking takes over the floating reference of a newly built GVariant, so the pointer holds the
// only one. A value that is not floating would gain an extra reference here that nothing drops.
VariantPtr owned(GVariant* value) { return VariantPtr(g_variant_ref_sink(value)); }

// The lookup fails for a missing key and for one of another type alike, so nullopt covers both.
std::optional<std::uint32_t> uint_of(GVariant* options, const char* key) {
  std::uint32_t value = 0;
  if (!g_variant_lookup(options, key, "u", &value)) return std::nullopt;
  return value;
}

std::optional<std::string> string_of(GVariant* options, const char* key) {
  const char* value = nullptr;
  // "&s" lends a pointer into the options' own memory; returning it as std::string copies the text
  // before the options are freed.
  if (!g_variant_lookup(options, key, "&s", &value)) return std::nullopt;
  return value;
}

TEST(SessionOptions, FromVersionTwoTheConsentPersistsAndTheKeptTokenGoesBack) {
  struct Case {
    std::uint32_t version;
    std::optional<std::string> kept;
    std::optional<std::uint32_t> persist_mode;
    std::optional<std::string> passed_back;
  };
  // A kept token alone is not enough: version 1 sends neither key. Version 2 asks for persistence
  // even with no token yet, as on a first run.
  const Case cases[] = {
      {1, "kept", std::nullopt, std::nullopt},
      {2, std::nullopt, 2, std::nullopt},
      {2, "kept", 2, "kept"},
      {3, "kept", 2, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    auto options = owned(select_devices_options("request_1", c.version, c.kept));
    EXPECT_EQ(string_of(options.get(), "handle_token"), "request_1");
    EXPECT_EQ(uint_of(options.get(), "types"), 1u) << "the keyboard alone";
    // An expected nullopt requires the key to be absent; a 0 in its place would fail.
    EXPECT_EQ(uint_of(options.get(), "persist_mode"), c.persist_mode);
    EXPECT_EQ(string_of(options.get(), "restore_token"), c.passed_back);
  }
}

TEST(SessionOptions, OnlyAVersionTwoPortalsTokenIsKept) {
  auto results = [](const char* token) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "devices", g_variant_new_uint32(1));
    // A null token leaves the key out altogether, unlike "", which adds it with empty text.
    if (token) g_variant_builder_add(&builder, "{sv}", "restore_token", g_variant_new_string(token));
    return owned(g_variant_builder_end(&builder));
  };
  EXPECT_EQ(restore_token_to_keep(results("new").get(), 2), "new");
  EXPECT_EQ(restore_token_to_keep(results("new").get(), 1), std::nullopt);
  // Empty text counts as no token, just like the missing key below.
  EXPECT_EQ(restore_token_to_keep(results("").get(), 2), std::nullopt);
  EXPECT_EQ(restore_token_to_keep(results(nullptr).get(), 2), std::nullopt);
}

}  // namespace
}  // namespace tv::injector::portal
