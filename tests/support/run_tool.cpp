// Child-process runner for command-line tests: pipes for all three standard
// streams, drained with poll so that a chatty child cannot block on a full pipe.
#include "support/run_tool.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

// Setting fd to -1 makes repeated calls harmless and tells the poll loop that the stream is
// finished.
static void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

ToolResult run_tool(const ToolRun& run) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
  std::vector<std::string> full;
  full.push_back(run.argv0.empty() ? run.program : run.argv0);
  full.insert(full.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  // The pointers point into `full`, which lives until execv, so the child's argv stays valid.
  for (auto& a : full) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The six original descriptors are closed so the child holds only 0, 1 and 2; if the child
    // kept the write end of its own stdin, it would never see end of input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    // Any setup failure ends the child with 127, the same code as a failed exec.
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(127);
    if (run.file_size_limit >= 0) {
      // Writes past the limit then fail with an error instead of a signal.
      signal(SIGXFSZ, run.file_size_signal_ignored ? SIG_IGN : SIG_DFL);
      // The soft and hard limits are equal, so the child cannot raise its own limit.
      const rlimit limit = {(rlim_t)run.file_size_limit, (rlim_t)run.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (run.data_size_limit >= 0) {
      const rlimit limit = {(rlim_t)run.data_size_limit, (rlim_t)run.data_size_limit};
      if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(127);
    }
    for (const std::string& entry : run.environment) putenv(const_cast<char*>(entry.c_str()));
    if (run.unprivileged && geteuid() == 0) {
      const gid_t nobody = 65534;
      // Groups are dropped first, then the group id, then the user id, because once the user is
      // changed the process may no longer change its groups.
      if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(127);
    }
    execv(run.program.c_str(), argv.data());
    _exit(127);
  }
  // The parent closes the child's ends so that its reads reach end of file once the child's copies
  // are gone.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int in_fd = in_pipe[1], out_fd = out_pipe[0], err_fd = err_pipe[0];
  // With SIGPIPE ignored, writing to a child that has exited without reading fails with an error
  // instead of killing the test; that error closes in_fd.
  signal(SIGPIPE, SIG_IGN);
  // Non-blocking writes take only what the pipe has room for, so the loop goes back to draining
  // output and neither side stalls.
  fcntl(in_fd, F_SETFL, O_NONBLOCK);

  ToolResult result;
  size_t written = 0;
  if (run.stdin_data.empty()) close_fd(in_fd);
  // The deadline is in whole seconds and is checked after each poll, and each poll waits at most
  // 1000 ms.
  time_t deadline = time(nullptr) + run.timeout_seconds;
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    int ready = poll(fds, n, 1000);
    // After the kill, wait4 below reaps the child, and its exit_code comes out as -1.
    if (time(nullptr) > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    if (ready < 0 && errno != EINTR) break;
    for (int k = 0; k < n; k++) {
      if (!fds[k].revents) continue;
      if (fds[k].fd == in_fd) {
        ssize_t w = write(in_fd, run.stdin_data.data() + written, run.stdin_data.size() - written);
        if (w > 0) written += (size_t)w;
        // A partial write advances `written`; stdin is closed when everything is sent or when a
        // write fails.
        if (w < 0 || written == run.stdin_data.size()) close_fd(in_fd);
        continue;
      }
      char buffer[65536];
      ssize_t r = read(fds[k].fd, buffer, sizeof(buffer));
      // A read of 0 (end of file) or an error closes that stream; the loop ends once both output
      // streams are closed.
      if (r <= 0) {
        if (fds[k].fd == out_fd) close_fd(out_fd);
        else close_fd(err_fd);
      } else if (fds[k].fd == out_fd) {
        result.out.append(buffer, (size_t)r);
      } else {
        result.err.append(buffer, (size_t)r);
      }
    }
  }
  close_fd(in_fd);
  close_fd(out_fd);
  close_fd(err_fd);
  int status = 0;
  rusage usage{};
  // wait4 blocks until the child ends; peak memory and CPU time keep their -1 unless it succeeds.
  if (wait4(pid, &status, 0, &usage) == pid) {
    result.peak_memory_kb = usage.ru_maxrss;
    result.cpu_seconds = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ToolResult run_voxsifter(const std::vector<std::string>& args) {
  ToolRun run;
  run.args = args;
  return run_tool(run);
}

ToolResult run_voxsifter_in(const std::string& cwd, const std::vector<std::string>& args,
                            const std::string& stdin_data) {
  ToolRun run;
  run.args = args;
  run.cwd = cwd;
  run.stdin_data = stdin_data;
  ToolResult result = run_tool(run);
  result.err = without_times(result.err);
  return result;
}

// A run of digits, '.', 'e', '+' and '-' just before " sec" becomes T: "read in 0.25 sec" becomes
// "read in T sec", and "5 seconds" becomes "T seconds"; a bare " sec" gets no T.
std::string without_times(const std::string& err) {
  std::string out;
  size_t from = 0;
  for (size_t at = err.find(" sec", from); at != std::string::npos; at = err.find(" sec", from)) {
    size_t begin = at;
    while (begin > from && strchr("0123456789.e+-", err[begin - 1])) begin--;
    out += err.substr(from, begin - from) + (begin < at ? "T" : "") + " sec";
    from = at + 4;
  }
  return out + err.substr(from);
}
