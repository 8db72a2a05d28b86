#pragma once
// The two requests that bring the service's configuration and UI strings in.
// Neither carries a token; a failure changes nothing and is logged at DEBUG.

#include "remote/state.hpp"
#include "runtime/task.hpp"

namespace tv::remote {

// GET "/app/config"; a configuration that differs from the one in force is
// stored, saved, put in force and emitted as "remote://config".
runtime::Task<void> fetch_remote_config(const RemoteTaskParts& parts);

// GET "/app/strings"; a reply with a string "rev" and an object "messages"
// is stored, saved and announced every time, changed or not.
runtime::Task<void> fetch_remote_strings(const RemoteTaskParts& parts);

}  // namespace tv::remote
