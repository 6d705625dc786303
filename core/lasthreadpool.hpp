// A small pool of worker threads that run tasks in the order given, and the
// number of threads this process should use for work it can share out.
//
// Use: LASthreadpool pool(n); pool.submit(task) as often as needed; a task
// tells its caller it is done through memory the caller owns (and guards).
// wait_idle() returns once every task given so far has ended; the destructor
// waits for the tasks, then ends the threads. A pool whose threads cannot all
// be started throws, with none left running; a task that throws ends, and
// the next wait_idle() throws its exception on the calling thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/mydefs.hpp"

class LASthreadpool {
 public:
  explicit LASthreadpool(U32 threads);
  ~LASthreadpool();
  LASthreadpool(const LASthreadpool&) = delete;
  LASthreadpool& operator=(const LASthreadpool&) = delete;

  void submit(std::function<void()> task);
  void wait_idle();
  U32 size() const { return (U32)workers.size(); }

 private:
  void work();
  void end();

  std::mutex mutex;
  std::condition_variable wake;  // a task came, or the pool is ending
  std::condition_variable idle;  // the last running task ended
  std::deque<std::function<void()>> tasks;
  U32 running = 0;
  bool ending = false;
  std::exception_ptr failure;  // of the first task that threw since wait_idle
  std::vector<std::thread> workers;
};

// The CPUs this process may run on (its affinity mask), at least 1.
U32 las_cpu_count();
// Threads for sharing work out: the CPUs this process may use, or fewer when
// the process is one of several started side by side (las_thread_share_entry).
U32 las_thread_count();
// Called in a parent before it starts `children` processes side by side: the
// entry ("NAME=VALUE") to add to their environment, holding the share of
// threads each may use: the CPUs over the children, at least 1.
std::string las_thread_share_entry(U32 children);
