// Runs the built voxsifter (or any program) as a child process and captures its
// exit code, standard output and standard error.
#pragma once

#include <string>
#include <vector>

struct ToolResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string out;
  std::string err;
  // The most memory the child (and the children it waited for) held at once,
  // in KiB; -1 when not known.
  long long peak_memory_kb = -1;
  // The processor time, user and system, of the child (and the children it
  // waited for), in seconds; -1 when not known. Unlike the time on the clock
  // it does not grow when other processes share the CPUs.
  double cpu_seconds = -1;
};

struct ToolRun {
  std::vector<std::string> args;  // without the program name
  std::string stdin_data;         // written to the child's stdin, then closed
  std::string cwd;                // working directory; empty: the current one
  std::string program = VOXSIFTER_BINARY;
  std::string argv0;              // argv[0] the program sees; empty: `program`
  int timeout_seconds = 120;      // the child is killed after this
  // Bytes a file written by the child may hold (a full disk as the child
  // sees it: writes beyond fail); negative: no limit.
  long long file_size_limit = -1;
  // With a limit: whether the child starts with SIGXFSZ ignored (as a shell
  // script that traps it would), or with the signal's default, which ends a
  // process at the limit unless the process ignores it itself.
  bool file_size_signal_ignored = true;
  // Bytes of data (heap and private mappings) the child may take, as memory
  // running short; negative: no limit. Sanitizers' shadow memory counts too.
  long long data_size_limit = -1;
  // "NAME=VALUE" entries added to the child's environment.
  std::vector<std::string> environment;
  // Run by root, the child runs as user and group 65534 (nobody), to whom
  // file permissions apply as to any user; run by a user, as that user.
  bool unprivileged = false;
};

ToolResult run_tool(const ToolRun& run);
// Shorthand: the built voxsifter with these arguments and an empty stdin.
ToolResult run_voxsifter(const std::vector<std::string>& args);

// Times vary from run to run: every number just before " sec" becomes T.
std::string without_times(const std::string& err);
// The built voxsifter run in the directory `cwd` with these arguments and
// standard input; its stderr without times.
ToolResult run_voxsifter_in(const std::string& cwd, const std::vector<std::string>& args,
                            const std::string& stdin_data = "");
