#pragma once
// The most memory this process has held at once, for checks that a large
// input is never held whole.

#include <sys/resource.h>

namespace tv::test {

// The peak resident set size so far, in KiB.
inline long peak_resident_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace tv::test
