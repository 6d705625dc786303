// Preloaded (LD_PRELOAD) into a child process under a data-size limit: once a
// request for memory has failed, every later request fails too, on every
// thread, as if the memory that ran out never came back. A run then shows
// whether its failure path still asks for memory (to build a message or a
// name): such a request fails every time instead of one run in a few.
// Requests go to the C library's own allocator; anonymous mappings made
// through mmap (large blocks taken directly) fail and count alike.
#include <errno.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<bool> ran_out{false};

void* answer(void* block) {
  if (block == nullptr) ran_out = true;
  return block;
}

bool refused() {
  if (!ran_out) return false;
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return refused() ? nullptr : answer(__libc_malloc(size)); }

void* calloc(size_t count, size_t size) { return refused() ? nullptr : answer(__libc_calloc(count, size)); }

void* realloc(void* block, size_t size) {
  if (block != nullptr && size == 0) return __libc_realloc(block, size);
  return refused() ? nullptr : answer(__libc_realloc(block, size));
}

void free(void* block) { __libc_free(block); }

void* memalign(size_t alignment, size_t size) {
  return refused() ? nullptr : answer(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, size_t alignment, size_t size) {
  if (refused()) return ENOMEM;
  void* block = answer(__libc_memalign(alignment, size));
  if (block == nullptr) return ENOMEM;
  *result = block;
  return 0;
}

void* valloc(size_t size) { return memalign((size_t)sysconf(_SC_PAGESIZE), size); }

void* mmap(void* address, size_t length, int protection, int flags, int descriptor, off_t offset) {
  const bool anonymous = (flags & MAP_ANONYMOUS) != 0;
  if (anonymous && refused()) return MAP_FAILED;
  const long mapped = syscall(SYS_mmap, address, length, protection, flags, descriptor, offset);
  if (mapped == -1) {
    if (anonymous && errno == ENOMEM) ran_out = true;
    return MAP_FAILED;
  }
  return reinterpret_cast<void*>(mapped);
}

void* mmap64(void* address, size_t length, int protection, int flags, int descriptor, off_t offset) {
  return mmap(address, length, protection, flags, descriptor, offset);
}
}
