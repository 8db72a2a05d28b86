#pragma once
// What the RemoteDesktop session asks for and keeps, apart from the bus:
// the keyboard alone, and from the portal's version 2 on a consent kept
// until the user revokes it, carried by a restore token.
#include <cstdint>
#include <optional>
#include <string>

typedef struct _GVariant GVariant;

namespace tv::injector::portal {

// SelectDevices' options (a floating a{sv}): `restore_token` is the token
// of an earlier session, passed back where the portal can take it.
GVariant* select_devices_options(const char* handle_token, std::uint32_t version,
                                 const std::optional<std::string>& restore_token);

// The token in Start's `results` worth keeping; none before version 2, whose
// portals make no promise for it.
std::optional<std::string> restore_token_to_keep(GVariant* results, std::uint32_t version);

}  // namespace tv::injector::portal
