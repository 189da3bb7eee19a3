#pragma once
// For a death test's child process only: lets the process open no further
// descriptor, the limit becoming the lowest free one, below which every
// number is taken. A child that cannot do so exits with 3.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

namespace vrel::testing {

// The sanitizers' runtimes open files of their own while they check (the
// process's memory map, a symbolizer), so in a sanitized build a child
// without descriptors fails inside them rather than in the code under test.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

inline void forbid_new_descriptors() {
  const int lowest_free = dup(0);
  if (lowest_free < 0) std::_Exit(3);
  close(lowest_free);
  const rlimit limit{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(3);
}

}  // namespace vrel::testing
