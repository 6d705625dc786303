// Worker threads and the process's share of the CPUs (see lasthreadpool.hpp).
#include "core/lasthreadpool.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// The environment variable a parent sets for the children it starts side by
// side: how many threads each may use.
constexpr const char* SHARE_VARIABLE = "VOXSIFTER_THREADS";

}  // namespace

// Threads that cannot be had (memory, the process's limits) end the ones
// started: a running thread must not outlive its pool.
LASthreadpool::LASthreadpool(U32 threads) {
  threads = std::max(threads, 1u);
  try {
    workers.reserve(threads);
    for (U32 i = 0; i < threads; i++) workers.emplace_back([this] { work(); });
  } catch (...) {
    end();
    throw;
  }
}

LASthreadpool::~LASthreadpool() { end(); }

void LASthreadpool::end() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    ending = true;
  }
  wake.notify_all();
  for (auto& worker : workers) worker.join();
  workers.clear();
}

void LASthreadpool::submit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    tasks.push_back(std::move(task));
  }
  wake.notify_one();
}

void LASthreadpool::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex);
  idle.wait(lock, [this] { return tasks.empty() && running == 0; });
  if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
}

// The tasks still queued when the pool ends are run first: their owners wait
// for them. A task's failure is its caller's to report, on its own thread.
void LASthreadpool::work() {
  const LASquietMemory quiet;
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    wake.wait(lock, [this] { return ending || !tasks.empty(); });
    if (tasks.empty()) return;
    std::function<void()> task = std::move(tasks.front());
    tasks.pop_front();
    running++;
    lock.unlock();
    std::exception_ptr thrown;
    try {
      task();
    } catch (...) {
      // Out of a thread's body it would end the process.
      thrown = std::current_exception();
    }
    lock.lock();
    if (thrown && !failure) failure = thrown;
    running--;
    if (running == 0 && tasks.empty()) idle.notify_all();
  }
}

U32 las_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? (U32)count : 1u;
}

U32 las_thread_count() {
  const U32 cpus = las_cpu_count();
  if (const char* share = getenv(SHARE_VARIABLE)) {
    char* end = nullptr;
    const unsigned long value = strtoul(share, &end, 10);
    if (end != share && *end == '\0' && value >= 1) return std::min<U32>(cpus, (U32)std::min<unsigned long>(value, U32_MAX));
  }
  return cpus;
}

std::string las_thread_share_entry(U32 children) {
  const U32 share = std::max(las_thread_count() / std::max(children, 1u), 1u);
  return std::string(SHARE_VARIABLE) + "=" + std::to_string(share);
}
