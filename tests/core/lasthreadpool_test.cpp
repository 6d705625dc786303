// The worker pool runs every task it is given, carries a task's failure to
// its caller, and the thread share a parent hands its children follows the
// CPUs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/lasthreadpool.hpp"
#include "support/address_space.hpp"

namespace {

TEST(LASthreadpool, RunsEveryTaskBeforeIdleAndBeforeItEnds) {
  std::atomic<U32> ran = 0;
  {
    LASthreadpool pool(3);
    EXPECT_EQ(pool.size(), 3u);
    for (int i = 0; i < 1000; i++) pool.submit([&ran] { ran++; });
    pool.wait_idle();
    EXPECT_EQ(ran.load(), 1000u);
    for (int i = 0; i < 500; i++) pool.submit([&ran] { ran++; });
  }
  EXPECT_EQ(ran.load(), 1500u);
  LASthreadpool none(0);  // at least one thread
  EXPECT_EQ(none.size(), 1u);
}

// A task that throws ends, and its exception reaches the calling thread at
// the next wait; the other tasks run, and the pool serves on.
TEST(LASthreadpool, TaskThatThrowsReachesTheCallerAtTheNextWait) {
  std::atomic<U32> ran = 0;
  LASthreadpool pool(2);
  pool.submit([] { throw std::runtime_error("task failed"); });
  for (int i = 0; i < 100; i++) pool.submit([&ran] { ran++; });
  try {
    pool.wait_idle();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task failed");
  }
  EXPECT_EQ(ran.load(), 100u);
  pool.submit([&ran] { ran++; });
  pool.wait_idle();
  EXPECT_EQ(ran.load(), 101u);
}

// Threads that cannot all be started (their stacks do not fit the address
// space) make the pool throw, with the ones started ended: a running thread
// left behind would end the process. Run in a child process, whose address
// space can be limited without harm to the other tests.
TEST(LASthreadpool, ThreadsThatCannotAllStartEndTheOnesStarted) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Room for a few stacks of the usual 8 MB, not for 64.
        const testsupport::AddressSpaceLimit limit(rlim_t(24) << 20);
        try {
          LASthreadpool pool(64);
          _exit(2);
        } catch (const std::system_error&) {
          _exit(0);
        }
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

// A child's share is the CPUs over the children side by side, at least 1,
// and a share in the environment caps the threads.
TEST(LASthreadpool, ThreadShareOfChildren) {
  unsetenv("VOXSIFTER_THREADS");
  const U32 cpus = las_cpu_count();
  ASSERT_GE(cpus, 1u);
  EXPECT_EQ(las_thread_count(), cpus);
  EXPECT_EQ(las_thread_share_entry(1), "VOXSIFTER_THREADS=" + std::to_string(cpus));
  EXPECT_EQ(las_thread_share_entry(cpus + 5), "VOXSIFTER_THREADS=1");
  setenv("VOXSIFTER_THREADS", "1", 1);
  EXPECT_EQ(las_thread_count(), 1u);
  setenv("VOXSIFTER_THREADS", "100000", 1);
  EXPECT_EQ(las_thread_count(), cpus);
  setenv("VOXSIFTER_THREADS", "zero", 1);
  EXPECT_EQ(las_thread_count(), cpus);
  unsetenv("VOXSIFTER_THREADS");
}

}  // namespace
