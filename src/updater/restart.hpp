#pragma once
// Starting the installed update in place of this process.
#include <filesystem>

namespace tv::updater {

// Marks every descriptor from 3 up close-on-exec (the new process claims the
// single-instance socket itself, and inherits no database or connection) and
// runs `executable` without arguments. Never returns: a failed exec is logged
// and the process exits with 1.
[[noreturn]] void exec_update(const std::filesystem::path& executable);

}  // namespace tv::updater
