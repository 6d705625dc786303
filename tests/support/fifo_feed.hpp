// Writes bytes into a named pipe from a thread of its own, as another program
// would, for a reader that opens the pipe by name. When the feed ends, a
// writer that still waits for a reader, or for room, gets one that drains
// the pipe, so that a failed test does not hang.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "support/run_tool.hpp"

class FifoFeed {
 public:
  // Makes the pipe (ok() is false when it cannot) and starts writing into it.
  FifoFeed(const std::string& path, const std::string& bytes) : path(path) {
    made = mkfifo(path.c_str(), 0600) == 0;
    if (!made) return;
    // A reader that gives up early must not end the test process.
    signal(SIGPIPE, SIG_IGN);
    writer = std::thread([this, bytes]() {
      const int fd = open(this->path.c_str(), O_WRONLY);
      for (size_t done = 0; fd >= 0 && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += (size_t)n;
      }
      if (fd >= 0) close(fd);
      finished = true;
    });
  }
  // Feeds the bytes of the file `source`, read block by block, so that the
  // test process holds none of them (the memory of a child it forks
  // meanwhile is then the child's own).
  struct FromFile {
    std::string source;
  };
  FifoFeed(const std::string& path, const FromFile& file) : path(path) {
    made = mkfifo(path.c_str(), 0600) == 0;
    if (!made) return;
    signal(SIGPIPE, SIG_IGN);
    writer = std::thread([this, source = file.source]() {
      const int fd = open(this->path.c_str(), O_WRONLY);
      const int from = open(source.c_str(), O_RDONLY);
      char block[65536];
      for (ssize_t got; fd >= 0 && from >= 0 && (got = read(from, block, sizeof(block))) > 0;) {
        ssize_t done = 0;
        while (done < got) {
          const ssize_t n = write(fd, block + done, (size_t)(got - done));
          if (n <= 0) break;
          done += n;
        }
        if (done < got) break;
      }
      if (from >= 0) close(from);
      if (fd >= 0) close(fd);
      finished = true;
    });
  }
  ~FifoFeed() {
    if (!made) return;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    char buffer[65536];
    while (fd >= 0 && !finished) {
      if (read(fd, buffer, sizeof(buffer)) <= 0) usleep(1000);
    }
    writer.join();
    if (fd >= 0) close(fd);
  }
  FifoFeed(const FifoFeed&) = delete;
  FifoFeed& operator=(const FifoFeed&) = delete;
  bool ok() const { return made; }

 private:
  std::string path;
  bool made = false;
  std::atomic<bool> finished{false};
  std::thread writer;
};

// `run` while the named pipe `path`, made anew, is fed `bytes`.
inline ToolResult run_tool_feeding(const ToolRun& run, const std::string& path, const std::string& bytes) {
  std::remove(path.c_str());
  FifoFeed feed(path, bytes);
  EXPECT_TRUE(feed.ok());
  return run_tool(run);
}
