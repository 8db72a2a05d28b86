#pragma once
// The X displays a test compositor's Xwayland holds, known by the pid in
// their lock files (/tmp/.X<n>-lock). Xwayland leaves them behind when its
// compositor is ended; only our own are removed, never another desktop's.

#include <sys/types.h>

#include <vector>

namespace tv::test {

// The display numbers whose lock carries `server`'s pid, lowest first.
std::vector<int> x_displays_of(pid_t server);

// Removes those locks and their sockets (/tmp/.X11-unix/X<n>).
void remove_x_files_of(pid_t server);

}  // namespace tv::test
