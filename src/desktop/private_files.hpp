#pragma once
// What this process, and every process it starts, creates without a mode of
// its own is made private (umask 077): WebKit's web and network processes
// write the website data and cache that way. Programs started for the user
// (xdg-open and the browser it may start) get back the mask found first.
#include <sys/types.h>

namespace tv::desktop {

void make_new_files_private();
// The mask the process had before make_new_files_private(); the current
// mask when it was never called.
mode_t user_file_mask();

}  // namespace tv::desktop
