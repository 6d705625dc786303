// The process pool on POSIX: posix_spawn with an argument vector built
// directly, non-blocking waitpid on each slot's own child, and a search of the
// program file done here rather than by a shell, so that no user-controlled
// name is ever interpreted as a command.
#include "tool/pelkarts_multi_core_linux.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "core/lasmessage.hpp"
#include "core/lasthreadpool.hpp"
#include "core/lasutility.hpp"

extern char** environ;

namespace {

// The children find their runner here: its process id, and the descriptor
// and inode of the read end of a pipe whose write end only the runner holds.
// The pipe is the token that this process is one the runner started (an
// environment copied into another process carries no such descriptor), and
// its end shows that the runner has ended.
constexpr const char* RUNNER_VARIABLE = "VOXSIFTER_RUNNER";

// The token's pipe, made before the first child starts; the write end is
// closed on exec, so that it stays the runner's alone.
class RunnerToken {
 public:
  RunnerToken() {
    if (pipe2(ends, O_CLOEXEC) != 0) {
      ends[0] = ends[1] = -1;
      return;
    }
    struct stat info;
    if (fcntl(ends[0], F_SETFD, 0) != 0 || fstat(ends[0], &info) != 0) {
      close_ends();
      return;
    }
    inode = (unsigned long long)info.st_ino;
  }
  ~RunnerToken() { close_ends(); }
  RunnerToken(const RunnerToken&) = delete;
  RunnerToken& operator=(const RunnerToken&) = delete;

  // "VOXSIFTER_RUNNER=pid:descriptor:inode"; without a pipe the process id
  // alone, which no child acts on.
  std::string entry() const {
    std::string text = std::string(RUNNER_VARIABLE) + "=" + std::to_string(getpid());
    if (ends[0] >= 0) text += ":" + std::to_string(ends[0]) + ":" + std::to_string(inode);
    return text;
  }

 private:
  void close_ends() {
    for (int& end : ends) {
      if (end >= 0) close(end);
      end = -1;
    }
  }
  int ends[2] = {-1, -1};
  unsigned long long inode = 0;
};

// A stop asked of the runner (SIGINT, SIGTERM, SIGHUP): the handler keeps the
// signal and counts it; the pool's loop passes it on to the children.
volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t stops_asked = 0;

void note_stop(int signal_number) {
  stop_signal = signal_number;
  stops_asked = stops_asked + 1;
}

// While the pool runs, the signals that would end the runner at once (those
// the caller neither ignores nor handles) are noted instead; their handling
// is restored afterwards.
class StopsNoted {
 public:
  StopsNoted() {
    stop_signal = 0;
    stops_asked = 0;
    for (size_t k = 0; k < std::size(SIGNALS); k++) {
      noted[k] = false;
      if (sigaction(SIGNALS[k], nullptr, &before[k]) != 0 || before[k].sa_handler != SIG_DFL) continue;
      struct sigaction action = {};
      action.sa_handler = note_stop;
      sigemptyset(&action.sa_mask);
      noted[k] = sigaction(SIGNALS[k], &action, nullptr) == 0;
    }
  }
  ~StopsNoted() {
    for (size_t k = 0; k < std::size(SIGNALS); k++) {
      if (noted[k]) sigaction(SIGNALS[k], &before[k], nullptr);
    }
  }
  StopsNoted(const StopsNoted&) = delete;
  StopsNoted& operator=(const StopsNoted&) = delete;

 private:
  static constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction before[std::size(SIGNALS)];
  bool noted[std::size(SIGNALS)];
};

// A slot of the pool: the child running in it (0 when free) and its job.
struct Slot {
  pid_t pid = 0;
  size_t job = 0;
};

bool is_executable_file(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string running_program() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return "";
  return std::string(buffer, (size_t)length);
}

// The runner's lines go to stderr directly, each in one write, so that the
// lines of running children cannot cut into them.
void write_line(const std::string& line) {
  fflush(stderr);
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += (size_t)n;
  }
}

void sleep_2ms() {
  timespec wait = {0, 2000000}, left;
  while (nanosleep(&wait, &left) != 0 && errno == EINTR) wait = left;
}

// The message level that carries a child's exit code into this run's own.
LAS_MESSAGE_TYPE level_of_exit_code(int code) {
  switch (code) {
    case 1:
      return WARNING;
    case 2:
      return SERIOUS_WARNING;
    case 4:
      return FATAL_ERROR;
    default:
      return ERROR;
  }
}

// How the children of a pool ended, for its closing line.
struct Endings {
  size_t clean = 0;   // exit code 0
  size_t warned = 0;  // exit code 1: warnings
  size_t failed = 0;  // any other exit code, a signal, a child lost
};

void report_end(const PelkartsJob& job, pid_t pid, int status, Endings& endings) {
  if (WIFSIGNALED(status)) {
    if (!job.output.empty()) las_remove_temporary_outputs(job.output.c_str(), (long)pid);
    const int signal_number = WTERMSIG(status);
    LASMessage(ERROR, "process %s was killed by signal %d (%s)", job.label.c_str(), signal_number,
               strsignal(signal_number));
    endings.failed++;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    const int code = WEXITSTATUS(status);
    LASMessage(level_of_exit_code(code), "process %s ended with exit code %d", job.label.c_str(), code);
    (code == 1 ? endings.warned : endings.failed)++;
  } else if (WIFEXITED(status)) {
    endings.clean++;
  } else {
    endings.failed++;
  }
}

// The closing line: "Successfully started" only where every job started and
// ended with exit code 0; else how many started and how they ended.
std::string closing_line(size_t jobs, size_t started, const Endings& endings) {
  if (started == jobs && endings.clean == jobs) return "Successfully started " + std::to_string(jobs) + " jobs\n";
  std::string line = "Started " + std::to_string(started);
  if (started != jobs) line += " of " + std::to_string(jobs);
  line += jobs == 1 ? " job" : " jobs";
  const std::pair<size_t, const char*> parts[] = {{endings.clean, " ended without warnings"},
                                                  {endings.warned, " ended with warnings"},
                                                  {endings.failed, " failed"}};
  const char* separator = ": ";
  for (const auto& [count, words] : parts) {
    if (count == 0) continue;
    line += separator + std::to_string(count) + words;
    separator = ", ";
  }
  return line + "\n";
}

// Starts `job` in `slot`; false, after reporting, when it could not be started
// (the slot then stays free).
bool start_job(const PelkartsJob& job, size_t slot_number, Slot& slot, char* const* environment) {
  const std::string path = details::bin_location_get(job.arguments[0]);
  std::string line = "Starting thread[" + std::to_string(slot_number) + "](" + path + ") with arguments: ";
  for (const std::string& argument : job.arguments) line += argument + " ";
  line += '\n';
  write_line(line);

  std::vector<char*> argv;
  for (const std::string& argument : job.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environment);
  if (error != 0) {
    write_line("  fail. error=" + std::to_string(error) + "\n");
    LASMessage(ERROR, "process %s was not started: %s", job.label.c_str(), strerror(error));
    slot.pid = 0;
    return false;
  }
  slot.pid = pid;
  return true;
}

// True when the slot's child has ended (and was reported).
bool has_ended(const std::vector<PelkartsJob>& jobs, Slot& slot, Endings& endings) {
  int status = 0;
  pid_t answer;
  do {
    answer = waitpid(slot.pid, &status, WNOHANG);
  } while (answer < 0 && errno == EINTR);
  if (answer == 0) return false;
  if (answer < 0) {
    LASMessage(ERROR, "process %s cannot be waited for: %s", jobs[slot.job].label.c_str(), strerror(errno));
    endings.failed++;
  } else {
    report_end(jobs[slot.job], slot.pid, status, endings);
  }
  slot.pid = 0;
  return true;
}

}  // namespace

int details::spawn_processes(const std::vector<PelkartsJob>& jobs, U32 cores) {
  const size_t slot_count = std::min<size_t>(jobs.size(), cores);
  write_line("Starting " + std::to_string(jobs.size()) + " processes on " + std::to_string(slot_count) + " cores\n");
  // Children are reaped here to learn how they ended; an inherited "ignore"
  // for SIGCHLD would let the system reap them first.
  signal(SIGCHLD, SIG_DFL);
  const StopsNoted noting;

  // The children run side by side: each decodes and encodes on no more
  // threads than its share of the CPUs; and each knows its runner.
  std::string share = las_thread_share_entry((U32)std::max<size_t>(slot_count, 1));
  const RunnerToken token;
  std::string runner = token.entry();
  std::vector<char*> environment;
  for (char** entry = environ; entry && *entry; entry++) {
    bool replaced = false;
    for (const std::string* own : {&share, &runner}) {
      replaced = replaced || strncmp(*entry, own->c_str(), own->find('=') + 1) == 0;
    }
    if (!replaced) environment.push_back(*entry);
  }
  environment.push_back(share.data());
  environment.push_back(runner.data());
  environment.push_back(nullptr);

  std::vector<Slot> slots(slot_count);
  size_t next = 0, started = 0;
  Endings endings;
  // A job that cannot be started leaves its slot free for the next one.
  auto start_next = [&](size_t s) {
    slots[s].job = next;
    if (start_job(jobs[next++], s, slots[s], environment.data())) started++;
  };
  for (size_t s = 0; s < slot_count; s++) start_next(s);
  // Stops passed on to the children: after the first no job is started, and
  // the pool ends once the running children have ended.
  sig_atomic_t passed = 0;
  for (;;) {
    sleep_2ms();
    if (stops_asked != passed) {
      passed = stops_asked;
      for (const Slot& slot : slots) {
        if (slot.pid == 0) continue;
        kill(slot.pid, stop_signal);
        // A stopped child acts on the signal only once it runs again.
        kill(slot.pid, SIGCONT);
      }
    }
    const bool all_started = next == jobs.size() || passed != 0;
    bool running = false;
    for (size_t s = 0; s < slot_count; s++) {
      // Only a slot's own child is asked for: never "any child", whose answer
      // could belong to another slot.
      if (slots[s].pid != 0 && !has_ended(jobs, slots[s], endings)) running = true;
    }
    if (all_started && !running) break;
    for (size_t s = 0; s < slot_count; s++) {
      if (slots[s].pid == 0 && next < jobs.size() && passed == 0) start_next(s);
    }
  }
  write_line(closing_line(jobs.size(), started, endings));
  return passed != 0 ? stop_signal : 0;
}

// The variable of a process the runner started: the runner's process id, and
// the token's descriptor, open in this process as a pipe of that inode.
// False for anything else (a variable copied into another environment, or
// left by an older runner).
static bool started_by_runner(const char* value, long& runner, int& descriptor) {
  long long inode = 0;
  int used = 0;
  if (sscanf(value, "%ld:%d:%lld%n", &runner, &descriptor, &inode, &used) != 3 || value[used] != '\0') return false;
  struct stat info;
  return runner > 1 && descriptor > STDERR_FILENO && fstat(descriptor, &info) == 0 && S_ISFIFO(info.st_mode) &&
         (long long)info.st_ino == inode;
}

void pelkarts_follow_runner() {
  const char* value = getenv(RUNNER_VARIABLE);
  long runner = 0;
  int descriptor = -1;
  if (value == nullptr || !started_by_runner(value, runner, descriptor)) return;
  // SIGTERM removes the temporary files as any stop does; a child that
  // inherited it ignored is still ended.
  struct sigaction term;
  const bool ignored = sigaction(SIGTERM, nullptr, &term) == 0 && term.sa_handler == SIG_IGN;
  const int stop = ignored ? SIGKILL : SIGTERM;
  // The parent is the runner, or a wrapper it started this program through.
  prctl(PR_SET_PDEATHSIG, stop);
  // The runner may have ended before that was set: its end of the token
  // closed then.
  pollfd token = {descriptor, POLLIN, 0};
  int ready;
  do {
    ready = poll(&token, 1, 0);
  } while (ready < 0 && errno == EINTR);
  close(descriptor);
  if (ready > 0 && (token.revents & POLLHUP)) {
    LASMessage(ERROR, "the run that started this process as one of its jobs (process %ld) has ended: stopping", runner);
    raise(stop);
  }
}

std::string details::bin_location_get(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  if (const char* path = getenv("PATH")) {
    const std::string list = path;
    size_t begin = 0;
    for (;;) {
      const size_t end = std::min(list.find(':', begin), list.size());
      // An empty entry is the working directory.
      const std::string directory = end > begin ? list.substr(begin, end - begin) : ".";
      const std::string candidate = directory + "/" + name;
      if (!name.empty() && is_executable_file(candidate)) return candidate;
      if (end == list.size()) break;
      begin = end + 1;
    }
  }
  const std::string self = running_program();
  if (!self.empty()) return self;
  write_line("Error: Binary [" + name + "] not found\n");
  return "";
}

U32 GetCurrentProcessIdUni() { return (U32)getpid(); }
