// The worker pool runs every task it is given, and the thread share a parent
// hands its children follows the CPUs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "core/lasthreadpool.hpp"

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
