// How much a piece of work raised the test's peak memory, for the tests that show memory does
// not grow with the input. Under AddressSanitizer freed memory is held back in quarantine, so
// the peak grows with every allocation and says nothing of what is kept.
#pragma once

#include <sys/resource.h>

namespace tavex::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPeakMemoryTells = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPeakMemoryTells = false;
#else
inline constexpr bool kPeakMemoryTells = true;
#endif
#else
inline constexpr bool kPeakMemoryTells = true;
#endif

// KiB the peak resident memory rose while work ran (0 where kPeakMemoryTells is false).
template <class Work>
long PeakMemoryGrowthKiB(Work&& work) {
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  work();
  getrusage(RUSAGE_SELF, &after);
  return kPeakMemoryTells ? after.ru_maxrss - before.ru_maxrss : 0;
}

}  // namespace tavex::testing
