#pragma once
// The sound server as the test drives it: a spoken phrase played into the
// null sink whose monitor is the default source, and whether a process has
// a capture stream open.

#include "support/child_process.hpp"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tv::e2e {

// Speaks `text` with espeak-ng's `voice` into a WAV file in `dir`, in the
// null sink's sample format (44.1 kHz, stereo, 16 bit); throws on failure.
std::filesystem::path spoken_wav(const std::filesystem::path& dir, const std::string& text,
                                 const std::string& voice = "ru");

// Starts playing the file into the default sink; ends when it has played.
std::unique_ptr<test::ChildProcess> play(const std::filesystem::path& wav);

// Whether the process has a capture stream open on the sound server.
bool records_sound(pid_t pid, const std::filesystem::path& scratch_dir);

}  // namespace tv::e2e
