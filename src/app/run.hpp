#pragma once

namespace tv {

// The whole program: sets up logging, builds the application and runs it.
// Returns the process exit status.
int run(int argc, char** argv);

}  // namespace tv
