// Limits the address space of the calling process to what it maps now plus
// `room` bytes, while the limit lives: threads whose stacks (8 MB each) do
// not fit cannot be started, and larger allocations fail. For death-test
// children, which may take such limits without harm to the other tests.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace testsupport {

class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(rlim_t room) {
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    getrlimit(RLIMIT_AS, &old);
    rlimit limit = old;
    limit.rlim_cur = pages * (rlim_t)sysconf(_SC_PAGESIZE) + room;
    setrlimit(RLIMIT_AS, &limit);
  }
  ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &old); }
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

 private:
  rlimit old;
};

}  // namespace testsupport
