// Limits the address space of the calling process to what it maps now plus
// `room` bytes: threads whose stacks (8 MB each) do not fit cannot be
// started, and larger allocations fail. For a death-test child only: the
// limit cannot be lifted again.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace testsupport {

inline void limit_address_space(rlim_t room) {
  unsigned long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = pages * (rlim_t)sysconf(_SC_PAGESIZE) + room;
  setrlimit(RLIMIT_AS, &limit);
}

}  // namespace testsupport
