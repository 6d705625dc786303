// Many files over child processes, through the built binary: every output is
// compared byte for byte with the output of a single-process run on a copy of
// the same inputs. Where a test must see the children themselves, the program
// is started under the name of a small wrapper script, so that each child runs
// through the wrapper, which notes its start, end and arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/process_log.hpp"
#include "support/temp_dir.hpp"

namespace {

using Words = std::vector<std::string>;

const std::string BIN = VOXSIFTER_BINARY;

// A tile of `count` points, different for every `seed`.
std::string tile_bytes(uint32_t seed, uint32_t count = 3000) {
  lasfix::LasFile f;
  f.header.point_data_format = 1;
  for (uint32_t i = 0; i < count; i++) f.points.push_back(lasfix::varied_point(1, seed * 100003u + i));
  return f.bytes();
}

// The same inputs in two directories: one for a single process, one for the
// children.
struct TwoRuns {
  TempDir one, many;
  Words names;
  explicit TwoRuns(const Words& file_names) : names(file_names) {
    for (size_t k = 0; k < names.size(); k++) {
      const std::string bytes = tile_bytes((uint32_t)k + 1);
      one.write(names[k], bytes);
      many.write(names[k], bytes);
    }
  }
  static Words inputs(const TempDir& dir, const Words& names) {
    Words args = {"-i"};
    for (const std::string& name : names) args.push_back(dir.file(name));
    return args;
  }
  ToolResult run_one(const Words& options) const { return run_in(one, options); }
  ToolResult run_many(const Words& options, const std::string& argv0 = "") const {
    return run_in(many, options, argv0);
  }
  ToolResult run_in(const TempDir& dir, const Words& options, const std::string& argv0 = "") const {
    ToolRun run;
    run.args = inputs(dir, names);
    run.args.insert(run.args.end(), options.begin(), options.end());
    run.argv0 = argv0;
    return run_tool(run);
  }
  // Every output the single process wrote, byte for byte in the other run.
  void expect_same_outputs(const Words& outputs) const {
    for (const std::string& name : outputs) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(one.exists(name));
      ASSERT_TRUE(many.exists(name));
      const std::string bytes = one.read(name);
      EXPECT_GT(lasfix::parse(bytes).points.size(), 0u);
      EXPECT_TRUE(bytes == many.read(name));
    }
  }
};

Words derived(const Words& names) {
  Words out;
  for (const std::string& name : names) out.push_back(name.substr(0, name.rfind('.')) + "_1.las");
  return out;
}

// The runner's own lines, in order.
std::vector<std::string> runner_lines(const std::string& err) {
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(err)) {
    if (line.rfind("Starting ", 0) == 0 || line.rfind("Successfully started ", 0) == 0 ||
        line.rfind("Started ", 0) == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

std::string started(int slot, const Words& arguments) {
  std::string line = "Starting thread[" + std::to_string(slot) + "](" + BIN + ") with arguments: " + BIN + " ";
  for (const std::string& a : arguments) line += a + " ";
  return line;
}

// A script that runs the real program for each child and notes, in `dir`,
// an "s" when the child starts and an "e" when it ends, its arguments (one a
// line, in args.<pid>) and a copy of any list file it is handed. A child for
// a file named kill_me is killed. Children go on only once `together` of
// them have started, so that those are seen side by side however late the
// system runs them.
std::string write_wrapper(const TempDir& dir, int together = 1) {
  const std::string d = dir.path();
  dir.write("wrap.sh",
            "#!/bin/sh\n"
            "echo s >> '" +
                d + "/events'\n" + shell_wait_for_starts(d + "/events", together) +
                "\n"
                "printf '%s\\n' \"$@\" > '" +
                d +
                "/args.'$$\n"
                "for a in \"$@\"; do case \"$a\" in */file_list_buffered.*) cp \"$a\" '" +
                d +
                "/list_copy' ;; esac; done\n"
                "case \"$*\" in *kill_me*) kill -9 $$ ;; esac\n"
                "sleep 0.3\n"
                "'" +
                BIN +
                "' \"$@\"\n"
                "status=$?\n"
                "echo e >> '" +
                d +
                "/events'\n"
                "exit $status\n");
  chmod(dir.file("wrap.sh").c_str(), 0755);
  return dir.file("wrap.sh");
}

// Arguments of every child the wrapper ran.
std::vector<std::string> child_arguments(const TempDir& dir) {
  std::vector<std::string> all;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("args.", 0) == 0) all.push_back(dir.read(name));
  }
  return all;
}

// ------------------------------------------------------------------ outputs

TEST(MultiCore, EightFilesOnFourCoresGiveTheOutputsOfOneProcess) {
  const Words names = {"t0.las", "t1.las", "t2.las", "t3.las", "t4.las", "t5.las", "t6.las", "t7.las"};
  TwoRuns runs(names);
  // A filter too: each parser's option text reaches the children.
  ToolResult one = runs.run_one({"-step", "40", "-highest", "-keep_z_above", "-3.5"});
  ASSERT_EQ(one.exit_code, 0) << one.err;
  ToolResult many = runs.run_many({"-step", "40", "-highest", "-keep_z_above", "-3.5", "-cores", "4"});
  EXPECT_EQ(many.exit_code, 0) << many.err;
  runs.expect_same_outputs(derived(names));

  const std::vector<std::string> lines = runner_lines(many.err);
  ASSERT_EQ(lines.size(), 10u) << many.err;
  EXPECT_EQ(lines.front(), "Starting 8 processes on 4 cores");
  EXPECT_EQ(lines.back(), "Successfully started 8 jobs");
  for (size_t k = 1; k + 1 < lines.size(); k++) {
    const std::string& line = lines[k];
    const std::string name = runs.many.file(names[k - 1]);
    ASSERT_EQ(line.rfind("Starting thread[", 0), 0u) << line;
    EXPECT_GE(line[16], '0');
    EXPECT_LE(line[16], '3');
    EXPECT_EQ(line.substr(17),
              started(0, {"-i", name, "-drop_z_below", "-3.500000", "-step", "40", "-highest"}).substr(17));
  }
}

// The command line of the issue: three jobs on two cores; "-cores 2" reaches
// no child, the tool's options and "-v" reach every one.
TEST(MultiCore, ThreeFilesOnTwoCoresWithToolOptions) {
  const Words names = {"a.las", "b.las", "c.las"};
  TwoRuns runs(names);
  ASSERT_EQ(runs.run_one({"-step", "3"}).exit_code, 0);
  ToolResult many = runs.run_many({"-cores", "2", "-step", "3", "-v"});
  EXPECT_EQ(many.exit_code, 0) << many.err;
  runs.expect_same_outputs(derived(names));
  std::vector<std::string> lines = runner_lines(many.err);
  ASSERT_EQ(lines.size(), 5u) << many.err;
  EXPECT_EQ(lines[0], "Starting 3 processes on 2 cores");
  EXPECT_EQ(lines[1], started(0, {"-i", runs.many.file("a.las"), "-step", "3", "-v"}));
  EXPECT_EQ(lines[2], started(1, {"-i", runs.many.file("b.las"), "-step", "3", "-v"}));
  // The third job takes whichever slot is freed first.
  EXPECT_TRUE(lines[3] == started(0, {"-i", runs.many.file("c.las"), "-step", "3", "-v"}) ||
              lines[3] == started(1, {"-i", runs.many.file("c.las"), "-step", "3", "-v"}))
      << lines[3];
  EXPECT_EQ(lines[4], "Successfully started 3 jobs");
}

// A "-step_z" that a later "-step" replaces is warned of once, by the parent:
// the children are not given it, and their outputs are those of one process.
TEST(MultiCore, AReplacedVerticalStepIsWarnedOfOnce) {
  const Words names = {"a.las", "b.las"};
  TwoRuns runs(names);
  const std::string warning =
      "WARNING: '-step 40' after '-step_z 1' sets the vertical step to 40 too: give '-step_z' after '-step' to keep 1";
  ToolResult one = runs.run_one({"-step_z", "1", "-step", "40"});
  ASSERT_EQ(one.exit_code, 1) << one.err;
  ToolResult many = runs.run_many({"-step_z", "1", "-step", "40", "-cores", "2"});
  EXPECT_EQ(many.exit_code, 1) << many.err;
  runs.expect_same_outputs(derived(names));
  Words others;
  for (const std::string& line : lines_of(without_times(many.err))) {
    if (line.rfind("Starting", 0) != 0 && line.rfind("Successfully", 0) != 0) others.push_back(line);
  }
  std::sort(others.begin() + 1, others.end());
  EXPECT_EQ(others, (Words{warning, "done with '" + runs.many.file("a_1.las") + "'. total time T sec.",
                           "done with '" + runs.many.file("b_1.las") + "'. total time T sec."}));
  const std::vector<std::string> lines = runner_lines(many.err);
  ASSERT_EQ(lines.size(), 4u) << many.err;
  EXPECT_EQ(lines[1].substr(17), started(0, {"-i", runs.many.file("a.las"), "-step", "40"}).substr(17));
}

// The warning that "-o" names the first output only, and where the others go.
std::string first_output_only(const TempDir& dir, size_t others) {
  return "WARNING: '-o' names the output of the first input only: the other " + std::to_string(others) +
         " outputs are named after their inputs, '" + dir.file("b_1.las") + "' for '" + dir.file("b.las") + "' ...\n";
}

// With "-cpu64" or "-cores" the first file keeps the "-o" name and the others
// derive theirs, as in one process; otherwise every child would write out.las
// or none would. Where the others go is said once, by the parent.
TEST(MultiCore, ChildrenNameOnlyTheFirstOutput) {
  const Words names = {"a.las", "b.las", "c.las"};
  for (const Words& processes : {Words{"-cpu64"}, Words{"-cores", "2"}}) {
    SCOPED_TRACE(processes[0]);
    TwoRuns runs(names);
    ToolResult one = runs.run_in(runs.one, {"-o", runs.one.file("out.las"), "-step", "5"});
    ASSERT_EQ(one.exit_code, 1) << one.err;
    EXPECT_EQ(one.err.rfind(first_output_only(runs.one, 2), 0), 0u) << one.err;
    Words options = {"-o", runs.many.file("out.las"), "-step", "5"};
    options.insert(options.end(), processes.begin(), processes.end());
    ToolResult many = runs.run_many(options);
    EXPECT_EQ(many.exit_code, 1) << many.err;
    EXPECT_EQ(many.err.rfind(first_output_only(runs.many, 2), 0), 0u) << many.err;
    EXPECT_EQ(many.err.find("WARNING", 1), std::string::npos) << many.err;
    runs.expect_same_outputs({"out.las", "b_1.las", "c_1.las"});
    EXPECT_FALSE(runs.many.exists("a_1.las"));
    const std::vector<std::string> lines = runner_lines(many.err);
    ASSERT_EQ(lines.size(), 5u) << many.err;
    EXPECT_EQ(lines[1],
              started(0, {"-i", runs.many.file("a.las"), "-olas", "-o", runs.many.file("out.las"), "-step", "5"}));
    EXPECT_EQ(lines[2].substr(17), started(0, {"-i", runs.many.file("b.las"), "-olas", "-step", "5"}).substr(17));
  }
}

// One stream takes one output: several files to the standard output are
// refused before any child starts; merged, they run in one process, as the
// standard output cannot be shared by children running together.
TEST(MultiCore, StandardOutputTakesOneOutput) {
  const Words names = {"a.las", "b.las"};
  TwoRuns runs(names);
  ToolResult refused = runs.run_many({"-stdout", "-step", "4", "-cores", "2"});
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_EQ(refused.err, "ERROR: '-stdout' cannot be combined with 2 input files without '-merged': a reader of the "
                         "stream would see the points of '" +
                             runs.many.file("a.las") + "' only. give '-merged' for one output of them all\n");
  EXPECT_TRUE(refused.out.empty());
  ToolResult one = runs.run_one({"-merged", "-stdout", "-step", "4"});
  ASSERT_EQ(one.exit_code, 0) << one.err;
  ToolResult many = runs.run_many({"-merged", "-stdout", "-step", "4", "-cores", "2"});
  EXPECT_EQ(many.exit_code, 1);
  EXPECT_EQ(without_times(many.err),
            "WARNING: input files merged on-the-fly. ignoring '-cores 2' ...\n"
            "done with 'stdout'. total time T sec.\n");
  EXPECT_GT(one.out.size(), 0u);
  EXPECT_TRUE(many.out == one.out);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(runs.many.path())) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, names);
}

// The state letter of process `pid` ('R', 'S', 'T' when stopped, 'Z' when it
// has ended and is not reaped yet, ...); 0 once it is gone.
char state_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// Whether process `pid` has ended (gone, or a zombie no one reaped yet).
bool has_ended(pid_t pid) {
  const char state = state_of(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

// The process writing the output `name` in `dir`, from the name of its
// temporary file there ("<name>.tmp<process id>.XXXXXX"); 0 while there is none.
pid_t writer_of(const TempDir& dir, const std::string& name) {
  const std::string prefix = name + ".tmp";
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string file = entry.path().filename().string();
    if (file.rfind(prefix, 0) == 0) return (pid_t)std::atol(file.c_str() + prefix.size());
  }
  return 0;
}

// A pipe of values that nothing is written into unless the test says so: a
// run given it by "-load_attribute_from_text 0" reads a value for each point
// while it writes its output, so it stands still at its first point with
// its temporary file there, and cannot end its output, however the system
// schedules it. Open for reading and writing, so that neither this opening
// nor the run's wait for the other side.
struct HoldingPipe {
  TempDir dir;
  const std::string path = dir.file("values");
  int fd = -1;
  HoldingPipe() {
    if (mkfifo(path.c_str(), 0600) == 0) fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
  }
  ~HoldingPipe() {
    if (fd >= 0) close(fd);
  }
  HoldingPipe(const HoldingPipe&) = delete;
  HoldingPipe& operator=(const HoldingPipe&) = delete;
  Words options() const { return {"-load_attribute_from_text", "0", path}; }
  // Lets the runs read `count` more values (fewer than the pipe holds).
  bool feed(size_t count) const {
    std::string values;
    for (size_t k = 0; k < count; k++) values += "0\n";
    return write(fd, values.data(), values.size()) == (ssize_t)values.size();
  }
};

// The writer of the output `name` in `dir`, held by a HoldingPipe, once its
// temporary file is there: stopped, and seen standing still. 0 when
// `going()` turns false first.
pid_t stop_writer(const TempDir& dir, const std::string& name, const std::function<bool()>& going) {
  pid_t pid = 0;
  wait_for([&] { return (pid = writer_of(dir, name)) != 0 || !going(); });
  if (pid == 0) return 0;
  kill(pid, SIGSTOP);
  wait_for([&] { return state_of(pid) == 'T' || has_ended(pid); });
  return pid;
}

// A child killed while it writes leaves no temporary file: the parent
// removes what the child could not.
TEST(MultiCore, AKilledChildLeavesNoTemporaryFile) {
  TempDir dir;
  dir.write("kill_me.las", tile_bytes(1));
  dir.write("ok.las", tile_bytes(2));
  HoldingPipe values;
  ASSERT_GE(values.fd, 0);
  std::atomic<bool> done{false};
  ToolResult r;
  std::thread run([&] {
    Words args = {"-i", dir.file("kill_me.las"), dir.file("ok.las"), "-every_nth", "1", "-cores", "2"};
    const Words held = values.options();
    args.insert(args.end(), held.begin(), held.end());
    r = run_voxsifter(args);
    done = true;
  });
  // Both children stand still at their first point; the one for kill_me.las
  // is killed there, and once it is gone the other gets its 3000 values.
  const pid_t child = stop_writer(dir, "kill_me_1.las", [&] { return !done; });
  if (child != 0) {
    kill(child, SIGKILL);
    wait_for([&] { return has_ended(child); });
  }
  EXPECT_TRUE(values.feed(3000));
  run.join();
  ASSERT_NE(child, 0) << r.err;
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("ERROR: process for '" + dir.file("kill_me.las") + "' was killed by signal 9 (Killed)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"kill_me.las", "ok.las", "ok_1.las"}));
}

// A run over two cores stopped from outside while both children write: the
// runner passes SIGTERM, SIGINT or SIGHUP on to its children, waits for them
// and then ends by the same signal; a runner killed outright takes its
// children with it. Either way no child writes on into the folder, and no
// temporary file is left. (Each child is held in the middle of its output,
// and stopped there; a child stopped so acts on a signal only when it runs
// again, which the runner sees to, and which the test does where the runner
// is gone.)
TEST(MultiCore, StoppingTheRunStopsItsChildren) {
  const struct {
    const char* name;
    int signal_number;
  } cases[] = {{"terminate", SIGTERM}, {"interrupt", SIGINT}, {"hang_up", SIGHUP}, {"killed", SIGKILL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("a.las", tile_bytes(1));
    dir.write("b.las", tile_bytes(2));
    HoldingPipe values;
    ASSERT_GE(values.fd, 0);
    const pid_t runner = fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
      const int null = open("/dev/null", O_RDWR);
      for (int fd : {0, 1, 2}) dup2(null, fd);
      for (int s : {SIGTERM, SIGINT, SIGHUP}) signal(s, SIG_DFL);
      const std::string a = dir.file("a.las"), b = dir.file("b.las");
      execl(BIN.c_str(), BIN.c_str(), "-i", a.c_str(), b.c_str(), "-every_nth", "1", "-cores", "2",
            "-load_attribute_from_text", "0", values.path.c_str(), (char*)nullptr);
      _exit(127);
    }
    int status = 0;
    bool runner_ended = false;
    const auto runner_goes = [&] {
      runner_ended = runner_ended || waitpid(runner, &status, WNOHANG) == runner;
      return !runner_ended;
    };
    std::vector<pid_t> children;
    for (const char* output : {"a_1.las", "b_1.las"}) {
      if (const pid_t child = stop_writer(dir, output, runner_goes)) children.push_back(child);
    }
    if (children.size() == 2) kill(runner, c.signal_number);
    // Where the stop did not reach the children, they would stand still for
    // ever: ended here, so that the test fails instead of hanging.
    const bool stopped = children.size() == 2 && wait_for([&] { return !runner_goes(); });
    if (!stopped) {
      for (const pid_t child : children) kill(child, SIGKILL);
      kill(runner, SIGKILL);
      if (!runner_ended) waitpid(runner, &status, 0);
    }
    ASSERT_EQ(children.size(), 2u);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
    if (c.signal_number == SIGKILL) {
      for (const pid_t child : children) kill(child, SIGCONT);
      wait_for([&] { return has_ended(children[0]) && has_ended(children[1]); });
    }
    for (const pid_t child : children) EXPECT_TRUE(has_ended(child)) << child;
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"a.las", "b.las"}));
    for (const pid_t child : children) {
      if (!has_ended(child)) kill(child, SIGKILL);
    }
  }
}

// A child whose runner ended before the child could follow it (killed while
// the child was starting) stops and says why: it would otherwise run on
// alone. The runner starts each child through a wrapper that waits until the
// runner is gone before it starts the program. (The wrapper's notes appear
// under their names only once written, as a rename puts them there.)
TEST(MultiCore, AChildWhoseRunnerEndedFirstStopsSayingWhy) {
  TempDir dir, notes;
  dir.write("a.las", tile_bytes(1));
  dir.write("b.las", tile_bytes(2));
  notes.write("wrap.sh", "#!/bin/bash\n"
                         "name=$(basename \"$2\" .las)\n"
                         "touch '" + notes.path() + "'/started_$name\n"
                         "while [ ! -e '" + notes.path() + "/go' ] && [ $SECONDS -lt " +
                         std::to_string(EVENT_GUARD_SECONDS) + " ]; do sleep 0.01; done\n"
                         "'" + BIN + "' \"$@\" 2> '" + notes.path() + "'/err_$name\n"
                         "echo $? > '" + notes.path() + "'/written_$name\n"
                         "mv '" + notes.path() + "'/written_$name '" + notes.path() + "'/status_$name\n");
  chmod(notes.file("wrap.sh").c_str(), 0755);
  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    const int null = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(null, fd);
    const std::string wrapper = notes.file("wrap.sh"), a = dir.file("a.las"), b = dir.file("b.las");
    execl(BIN.c_str(), wrapper.c_str(), "-i", a.c_str(), b.c_str(), "-every_nth", "1", "-cores", "2", (char*)nullptr);
    _exit(127);
  }
  wait_for([&] { return notes.exists("started_a") && notes.exists("started_b"); });
  kill(runner, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(runner, &status, 0), runner);
  notes.write("go", "");
  wait_for([&] { return notes.exists("status_a") && notes.exists("status_b"); });
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(notes.exists(std::string("status_") + name));
    EXPECT_EQ(notes.read(std::string("status_") + name), "143\n");
    EXPECT_EQ(notes.read(std::string("err_") + name),
              "ERROR: the run that started this process as one of its jobs (process " + std::to_string(runner) +
                  ") has ended: stopping\n");
  }
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"a.las", "b.las"}));
}

// The runner's variable in the environment of a process the runner did not
// start (a child's environment copied by a script, or kept from an older
// runner) is not acted on: the run thins its input as any other.
TEST(MultiCore, TheRunnersVariableElsewhereIsNotActedOn) {
  // The process id of a process that has ended.
  const pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string gone = std::to_string(ended), here = std::to_string(getpid());
  const struct {
    const char* name;
    std::string value;
  } cases[] = {
      {"process_ended", gone},
      {"process_ended_with_its_pipe", gone + ":5:12345"},
      {"parent_without_its_pipe", here + ":5:12345"},
      {"not_a_process", "runner"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("in.las", tile_bytes(1));
    ToolRun run;
    run.args = {"-i", dir.file("in.las"), "-every_nth", "2"};
    run.environment = {"VOXSIFTER_RUNNER=" + c.value};
    const ToolResult r = run_tool(run);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(without_times(r.err), "done with '" + dir.file("in_1.las") + "'. total time T sec.\n");
    ASSERT_TRUE(dir.exists("in_1.las"));
    EXPECT_EQ(lasfix::parse(dir.read("in_1.las")).points.size(), 1500u);
  }
}

TEST(MultiCore, CpuSixtyFourWithOneFile) {
  TwoRuns runs({"only.las"});
  ASSERT_EQ(runs.run_one({"-every_nth", "7"}).exit_code, 0);
  ToolResult many = runs.run_many({"-every_nth", "7", "-cpu64"});
  EXPECT_EQ(many.exit_code, 0) << many.err;
  runs.expect_same_outputs({"only_1.las"});
  EXPECT_EQ(runner_lines(many.err).front(), "Starting 1 processes on 1 cores");
}

// ------------------------------------------------------------------ children seen through the wrapper

// Never more children than cores, and as many side by side; each child gets
// its arguments exactly, a name with blanks, both quotes and bytes beyond
// ASCII included.
TEST(MultiCore, PeakOfLiveChildrenAndTheirArguments) {
  const Words names = {"a.las", "we\"ird 'na me\xc3\xa9\xff.las", "c.las", "d.las", "e.las", "f.las", "g.las"};
  TwoRuns runs(names);
  TempDir notes;
  const std::string wrapper = write_wrapper(notes, 3);
  ASSERT_EQ(runs.run_one({"-step", "50"}).exit_code, 0);
  ToolResult many = runs.run_many({"-step", "50", "-cores", "3"}, wrapper);
  EXPECT_EQ(many.exit_code, 0) << many.err;
  runs.expect_same_outputs(derived(names));

  const std::string events = notes.read("events");
  EXPECT_EQ(std::count(events.begin(), events.end(), 'e'), 7);
  EXPECT_EQ(peak_of(events), 3) << events;
  std::vector<std::string> seen = child_arguments(notes);
  std::vector<std::string> expected;
  for (const std::string& name : names) expected.push_back("-i\n" + runs.many.file(name) + "\n-step\n50\n");
  std::sort(seen.begin(), seen.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
}

// A child that fails or is killed is reported, the others still do their
// files, and the run's exit code is that of the worst child.
TEST(MultiCore, FailedAndKilledChildrenAreReported) {
  const Words good = {"ok1.las", "ok2.las"};
  TwoRuns runs(good);
  TempDir notes;
  const std::string wrapper = write_wrapper(notes);
  runs.many.write("bad.las", "not a point file");
  runs.many.write("kill_me.las", tile_bytes(9));
  ASSERT_EQ(runs.run_one({}).exit_code, 0);
  ToolRun run;
  run.argv0 = wrapper;
  run.args = {"-i",
              runs.many.file("ok1.las"),
              runs.many.file("bad.las"),
              runs.many.file("kill_me.las"),
              runs.many.file("ok2.las"),
              "-cores",
              "2"};
  ToolResult many = run_tool(run);
  EXPECT_EQ(many.exit_code, 3);
  runs.expect_same_outputs(derived(good));
  EXPECT_NE(many.err.find("\nERROR: process for '" + runs.many.file("bad.las") + "' ended with exit code 3\n"),
            std::string::npos)
      << many.err;
  EXPECT_NE(
      many.err.find("\nERROR: process for '" + runs.many.file("kill_me.las") + "' was killed by signal 9 (Killed)\n"),
      std::string::npos)
      << many.err;
  EXPECT_EQ(runner_lines(many.err).back(), "Started 4 jobs: 2 ended without warnings, 2 failed");
}

// The list of merged input reaches the child with every name, the child
// writes what one process writes, and the list is removed when it has ended.
TEST(MultiCore, MergedInputGoesToOneChildThroughTheList) {
  TwoRuns runs({"a.las", "b b.las"});
  TempDir notes;
  const std::string wrapper = write_wrapper(notes);
  ASSERT_EQ(mkdir(runs.many.file("lists").c_str(), 0755), 0);
  const std::string lists = runs.many.file("lists") + "/";
  ToolResult one = runs.run_one({"-merged", "-o", runs.one.file("m.las"), "-step", "30"});
  ASSERT_EQ(one.exit_code, 0) << one.err;
  ToolResult many =
      runs.run_many({"-merged", "-cpu64", "-o", runs.many.file("m.las"), "-step", "30", "-temp_files", lists}, wrapper);
  EXPECT_EQ(many.exit_code, 0) << many.err;
  runs.expect_same_outputs({"m.las"});
  EXPECT_EQ(notes.read("list_copy"), runs.many.file("a.las") + "\n" + runs.many.file("b b.las") + "\n");
  std::vector<std::string> seen = child_arguments(notes);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].rfind("-lof\n" + lists + "file_list_buffered.", 0), 0u) << seen[0];
  EXPECT_NE(seen[0].find(".txt\n-merged\n-temp_files\n" + lists + "\n-olas\n-o\n" + runs.many.file("m.las") +
                         "\n-step\n30\n"),
            std::string::npos)
      << seen[0];
  EXPECT_EQ(runner_lines(many.err).front(), "Starting 1 processes on 1 cores");
  // Nothing is left in the temporary directory.
  EXPECT_EQ(rmdir(runs.many.file("lists").c_str()), 0);
}

// ------------------------------------------------------------------ failures before or at the start

TEST(MultiCore, UnwritableListFile) {
  TwoRuns runs({"a.las", "b.las"});
  for (bool halting : {true, false}) {
    Words options = {"-merged", "-cpu64", "-temp_files", "/nonexistent-dir/"};
    if (!halting) options.push_back("-errors_ignore");
    ToolResult r = runs.run_many(options);
    EXPECT_EQ(r.exit_code, 3);
    const std::string head = "ERROR: cannot open '/nonexistent-dir/file_list_buffered.";
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 6), ".txt'\n") << r.err;
  }
}

// The program cannot be started: each job is reported and the run fails.
TEST(MultiCore, ProgramThatCannotBeStarted) {
  TwoRuns runs({"a.las", "b.las"});
  ToolResult r = runs.run_many({"-cores", "2"}, "/nonexistent/voxsifter");
  EXPECT_EQ(r.exit_code, 3);
  const std::string a = runs.many.file("a.las"), b = runs.many.file("b.las");
  EXPECT_EQ(r.err,
            "Starting 2 processes on 2 cores\n"
            "Starting thread[0](/nonexistent/voxsifter) with arguments: /nonexistent/voxsifter -i " +
                a +
                " \n"
                "  fail. error=2\n"
                "ERROR: process for '" +
                a +
                "' was not started: No such file or directory\n"
                "Starting thread[1](/nonexistent/voxsifter) with arguments: /nonexistent/voxsifter -i " +
                b +
                " \n"
                "  fail. error=2\n"
                "ERROR: process for '" +
                b +
                "' was not started: No such file or directory\n"
                "Started 0 of 2 jobs\n");
}

// One job cannot start (its argument is longer than the system passes on):
// its slot goes to the next job, the child that fails is still reported as
// its own, and the good files are done.
TEST(MultiCore, OneJobThatCannotStartAmongOthers) {
  TwoRuns runs({"a.las", "b.las"});
  runs.many.write("bad.las", "not a point file");
  const std::string long_name = runs.many.file(std::string(140000, 'x') + ".las");
  runs.many.write("list.txt", runs.many.file("a.las") + "\n" + long_name + "\n" + runs.many.file("bad.las") + "\n" +
                                  runs.many.file("b.las") + "\n");
  ASSERT_EQ(runs.run_one({}).exit_code, 0);
  ToolRun run;
  run.args = {"-lof", runs.many.file("list.txt"), "-cores", "2"};
  ToolResult r = run_tool(run);
  EXPECT_EQ(r.exit_code, 3);
  runs.expect_same_outputs(derived({"a.las", "b.las"}));
  // The first child's own lines may land inside the long start line (writes
  // beyond the pipe's atomic size interleave), so only the refusal line is sought.
  EXPECT_NE(r.err.find("\n  fail. error=7\n"), std::string::npos);
  EXPECT_NE(r.err.find("\nERROR: process for '" + runs.many.file("bad.las") + "' ended with exit code 3\n"),
            std::string::npos)
      << r.err.substr(r.err.size() - 400);
  EXPECT_EQ(runner_lines(r.err).back(), "Started 3 of 4 jobs: 2 ended without warnings, 1 failed");
}

// Two children would write one file: refused before any child starts; with
// halting off the first still runs.
TEST(MultiCore, CollidingOutputsAreRefused) {
  TempDir dir;
  for (const char* d : {"d1", "d2", "out"}) ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0);
  dir.write("d1/x.las", tile_bytes(1));
  dir.write("d2/x.las", tile_bytes(2));
  const Words args = {"-i", dir.file("d1/x.las"), dir.file("d2/x.las"), "-odir", dir.file("out"), "-cores", "2"};
  const std::string refusal = "ERROR: output '" + dir.file("out/x.las") + "' for '" + dir.file("d2/x.las") +
                              "' would overwrite the output for '" + dir.file("d1/x.las") + "'\n";
  ToolResult r = run_voxsifter(args);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, refusal);
  EXPECT_FALSE(dir.exists("out/x.las"));

  Words going_on = args;
  going_on.push_back("-errors_ignore");
  r = run_voxsifter(going_on);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err.rfind(refusal + "Starting 1 processes on 1 cores\n", 0), 0u) << r.err;
  ToolResult single = run_voxsifter({"-i", dir.file("d1/x.las"), "-o", dir.file("single.las")});
  ASSERT_EQ(single.exit_code, 0);
  EXPECT_TRUE(dir.read("out/x.las") == dir.read("single.las"));
}

}  // namespace
