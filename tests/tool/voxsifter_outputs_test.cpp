// Outputs never destroy inputs or other outputs, through the built binary:
// an output that would land on a file of the run is refused, a named file
// takes its name only when complete, and an output that cannot be corrected
// afterwards starts with a true header. Every run's inputs are compared byte
// for byte afterwards, and every output against a scan of its own points.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "support/fifo_feed.hpp"
#include "support/header_scan.hpp"
#include "support/las_attribute.hpp"
#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

using lasfix::Point;

// A strip of points up to 10 m wide with returns 1 to 3, every fifth of class
// 7, and an extra-bytes attribute; files of different `shift` differ in every
// point, so their outputs can be told apart.
lasfix::LasFile strip(int shift, uint8_t format = 1, int count = 60) {
  lasfix::LasFile f;
  f.header.version_minor = format >= 6 ? 4 : 2;
  f.header.point_data_format = format;
  add_i32_attribute(f, "value");
  for (int i = 0; i < count; i++) {
    Point p;
    p.X = (i * 37 + shift * 11) % 1000;
    p.Y = (i * 53) % 800;
    p.Z = (i * 29 + shift) % 600;
    p.return_number = (uint8_t)(1 + i % 3);
    p.number_of_returns = 3;
    p.intensity = (uint16_t)i;
    p.gps_time = i + shift;
    p.classification = (i % 5 == 0) ? 7 : 2;
    const int32_t attribute = (i * 7) % 13;
    p.extra_bytes.assign((const char*)&attribute, 4);
    f.points.push_back(p);
  }
  return f;
}

// "@" at the start of an argument or a message stands for the test directory.
std::string at_dir(const std::string& text, const TempDir& dir) {
  std::string out;
  for (char c : text) {
    if (c == '@')
      out += dir.path();
    else
      out += c;
  }
  return out;
}

ToolResult run_in(const TempDir& dir, const std::vector<std::string>& args) {
  ToolRun run;
  for (const std::string& a : args) run.args.push_back(at_dir(a, dir));
  run.timeout_seconds = 60;
  return run_tool(run);
}

// The bytes the tool writes for `file` alone with `options`.
std::string thinned(const lasfix::LasFile& file, const std::vector<std::string>& options = {}) {
  TempDir dir;
  dir.write("in.las", file.bytes());
  std::vector<std::string> args = {"-i", "@/in.las", "-o", "@/out.las"};
  args.insert(args.end(), options.begin(), options.end());
  const ToolResult r = run_in(dir, args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return dir.exists("out.las") ? dir.read("out.las") : "";
}

// An output file: its header describes its points, and it is what the tool
// writes for its input alone.
void expect_output(const TempDir& dir, const std::string& name, const std::string& expected) {
  SCOPED_TRACE(name);
  ASSERT_TRUE(dir.exists(name));
  const std::string bytes = dir.read(name);
  expect_header_matches_points(lasfix::parse(bytes));
  EXPECT_EQ(bytes, expected);
}

// ------------------------------------------------------------------ refusals

struct FilesCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  std::string err;                            // "@" is the directory
  std::map<std::string, char> outputs;        // new file -> 'A' or 'B', the input it thins
};

void PrintTo(const FilesCase& c, std::ostream* os) { *os << c.name; }

class OutputLandsOnAFileOfTheRun : public ::testing::TestWithParam<FilesCase> {};

// Inputs: a.las and d1/x.las hold strip A; b.las, a_1.las and d2/x.las strip
// B; lnk.las is a symbolic and hard.las a hard link to b.las.
TEST_P(OutputLandsOnAFileOfTheRun, IsRefusedAndNothingIsLost) {
  const FilesCase& c = GetParam();
  TempDir dir;
  const std::string a = strip(0).bytes(), b = strip(5).bytes();
  std::filesystem::create_directories(dir.file("d1"));
  std::filesystem::create_directories(dir.file("d2"));
  std::filesystem::create_directories(dir.file("out"));
  const std::map<std::string, std::string> inputs = {
      {"a.las", a}, {"b.las", b}, {"a_1.las", b}, {"d1/x.las", a}, {"d2/x.las", b}};
  for (const auto& [name, bytes] : inputs) dir.write(name, bytes);
  ASSERT_EQ(symlink("b.las", dir.file("lnk.las").c_str()), 0);
  ASSERT_EQ(link(dir.file("b.las").c_str(), dir.file("hard.las").c_str()), 0);
  const std::set<std::string> before = files_in(dir);
  const std::string thin_a = thinned(strip(0)), thin_b = thinned(strip(5));

  const ToolResult r = run_in(dir, c.args);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(without_times(r.err), at_dir(c.err, dir));
  for (const auto& [name, bytes] : inputs) EXPECT_EQ(dir.read(name), bytes) << name;
  std::set<std::string> expected = before;
  for (const auto& [name, source] : c.outputs) {
    expected.insert(name);
    expect_output(dir, name, source == 'A' ? thin_a : thin_b);
  }
  EXPECT_EQ(files_in(dir), expected);
}

const std::string DONE_ALL = "done with all files. total time for 2 files T sec.\n";
// Said before anything is written when "-o" is given with a.las and b.las.
const std::string FIRST_ONLY =
    "WARNING: '-o' names the output of the first input only: the other 1 outputs are named after their inputs, "
    "'@/b_1.las' for '@/b.las' ...\n";

std::string done(const std::string& name) { return "done with '@/" + name + "'. total time T sec.\n"; }

// The refusal of `output`, the output for `input`, that would overwrite the
// input `overwritten`.
std::string over_input(const std::string& output, const std::string& input, const std::string& overwritten) {
  return "ERROR: output '@/" + output + "' for '@/" + input + "' would overwrite the input '@/" + overwritten + "'\n";
}

// The same for the output written before for `earlier`.
std::string over_output(const std::string& output, const std::string& input, const std::string& earlier) {
  return "ERROR: output '@/" + output + "' for '@/" + input + "' would overwrite the output for '@/" + earlier + "'\n";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputLandsOnAFileOfTheRun,
    ::testing::Values(
        FilesCase{"named_output_is_a_later_input",
                  {"-i", "@/a.las", "@/b.las", "-o", "@/b.las"},
                  3,
                  FIRST_ONLY + over_input("b.las", "a.las", "b.las"),
                  {}},
        // With halting off only the refused file is skipped.
        FilesCase{"named_output_is_a_later_input_go_on",
                  {"-i", "@/a.las", "@/b.las", "-o", "@/b.las", "-errors_ignore"},
                  3,
                  FIRST_ONLY + over_input("b.las", "a.las", "b.las") + done("b_1.las") + DONE_ALL,
                  {{"b_1.las", 'B'}}},
        FilesCase{"derived_output_is_another_input",
                  {"-i", "@/a.las", "@/a_1.las", "-errors_ignore"},
                  3,
                  over_input("a_1.las", "a.las", "a_1.las") + done("a_1_1.las") + DONE_ALL,
                  {{"a_1_1.las", 'B'}}},
        FilesCase{"derived_output_is_an_input_read_before",
                  {"-i", "@/a_1.las", "@/a.las", "-errors_ignore"},
                  3,
                  done("a_1_1.las") + over_input("a_1.las", "a.las", "a_1.las") + DONE_ALL,
                  {{"a_1_1.las", 'B'}}},
        // Found before the first output is written, as over several cores.
        FilesCase{"derived_output_written_before",
                  {"-i", "@/a.las", "@/b.las", "-o", "@/b_1.las"},
                  3,
                  FIRST_ONLY + over_output("b_1.las", "b.las", "a.las"),
                  {}},
        FilesCase{"same_name_from_two_directories_first",
                  {"-i", "@/d1/x.las", "@/d2/x.las", "-odir", "@/out"},
                  3,
                  over_output("out/x.las", "d2/x.las", "d1/x.las"),
                  {}},
        FilesCase{"same_name_from_two_directories",
                  {"-i", "@/d1/x.las", "@/d2/x.las", "-odir", "@/out", "-errors_ignore"},
                  3,
                  done("out/x.las") + over_output("out/x.las", "d2/x.las", "d1/x.las") + DONE_ALL,
                  {{"out/x.las", 'A'}}},
        FilesCase{"input_through_a_symbolic_link",
                  {"-i", "@/a.las", "@/b.las", "-o", "@/lnk.las"},
                  3,
                  FIRST_ONLY + over_input("lnk.las", "a.las", "b.las"),
                  {}},
        FilesCase{"input_through_a_hard_link",
                  {"-i", "@/a.las", "@/b.las", "-o", "@/hard.las"},
                  3,
                  FIRST_ONLY + over_input("hard.las", "a.las", "b.las"),
                  {}},
        FilesCase{"two_outputs_that_differ_pass",
                  {"-i", "@/a.las", "@/b.las", "-odir", "@/out", "-odix", "_t"},
                  0,
                  done("out/a_t.las") + done("out/b_t.las") + DONE_ALL,
                  {{"out/a_t.las", 'A'}, {"out/b_t.las", 'B'}}}),
    [](const ::testing::TestParamInfo<FilesCase>& info) { return std::string(info.param.name); });

// "-o" for a folder would write the hidden file "out/.las", or "out.las"
// beside the folder: refused, pointing to "-odir", whatever the halting
// setting; "-odir" takes the folder.
const std::string FOLDER_REFUSED =
    "' names a folder, not an output file: give a folder with '-odir' (the outputs are then named after their "
    "inputs)\n";

INSTANTIATE_TEST_SUITE_P(
    Folders, OutputLandsOnAFileOfTheRun,
    ::testing::Values(
        FilesCase{"o_ending_in_a_separator", {"-i", "@/a.las", "-o", "@/out/"}, 3, "ERROR: '-o @/out/" + FOLDER_REFUSED,
                  {}},
        FilesCase{"o_ending_in_a_separator_of_no_folder",
                  {"-i", "@/a.las", "-o", "@/new/"},
                  3,
                  "ERROR: '-o @/new/" + FOLDER_REFUSED,
                  {}},
        FilesCase{"o_naming_a_folder", {"-i", "@/a.las", "-o", "@/out"}, 3, "ERROR: '-o @/out" + FOLDER_REFUSED, {}},
        FilesCase{"o_naming_a_folder_errors_ignored",
                  {"-i", "@/a.las", "@/b.las", "-o", "@/out/", "-errors_ignore"},
                  3,
                  "ERROR: '-o @/out/" + FOLDER_REFUSED,
                  {}},
        // The name is where "-odir" puts it.
        FilesCase{"o_naming_a_folder_in_odir",
                  {"-i", "@/a.las", "-odir", "@", "-o", "out"},
                  3,
                  "ERROR: '-o out" + FOLDER_REFUSED,
                  {}},
        FilesCase{"odir_takes_the_folder",
                  {"-i", "@/a.las", "-odir", "@/out/"},
                  0,
                  done("out/a.las"),
                  {{"out/a.las", 'A'}}}),
    [](const ::testing::TestParamInfo<FilesCase>& info) { return std::string(info.param.name); });

// Each input not merged gives an output of its own: several to one standard
// output would follow one another in one stream, of which every reader sees
// the first only. Refused before anything is written, over several cores and
// whatever the halting setting; one input, or several merged, go to the
// standard output as ever.
TEST(StandardOutput, TakesTheOutputOfOneInputOrOfSeveralMerged) {
  TempDir dir;
  dir.write("a.las", strip(0).bytes());
  dir.write("b.las", strip(5).bytes());
  dir.write("list.txt", dir.file("a.las") + "\n" + dir.file("b.las") + "\n");
  const std::set<std::string> inputs = files_in(dir);
  const std::string refused = at_dir(
      "ERROR: '-stdout' cannot be combined with 2 input files without '-merged': a reader of the stream would see "
      "the points of '@/a.las' only. give '-merged' for one output of them all\n",
      dir);
  const std::vector<std::vector<std::string>> refusals = {
      {"-i", "@/a.las", "@/b.las", "-stdout"},
      {"-i", "@/a.las", "@/b.las", "-o", "-"},
      {"-lof", "@/list.txt", "-stdout"},
      {"-i", "@/a.las", "@/b.las", "-buffered", "5", "-stdout"},
      {"-i", "@/a.las", "@/b.las", "-stdout", "-cores", "2"},
      {"-i", "@/a.las", "@/b.las", "-stdout", "-cpu64"},
      {"-i", "@/a.las", "@/b.las", "-stdout", "-errors_ignore"},
  };
  for (const std::vector<std::string>& args : refusals) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ToolResult r = run_in(dir, args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, refused);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(files_in(dir), inputs);
  }

  const ToolResult one = run_in(dir, {"-i", "@/a.las", "-stdout"});
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_TRUE(one.out == thinned(strip(0)));
  const ToolResult merged = run_in(dir, {"-i", "@/a.las", "@/b.las", "-merged", "-stdout"});
  EXPECT_EQ(merged.exit_code, 0) << merged.err;
  EXPECT_EQ(without_times(merged.err), "done with 'stdout'. total time T sec.\n");
  ASSERT_EQ(run_in(dir, {"-i", "@/a.las", "@/b.las", "-merged", "-o", "@/merged.las"}).exit_code, 0);
  EXPECT_TRUE(merged.out == dir.read("merged.las"));
}

// The safety rename to temp.las (in the working directory) never replaces a
// file: neither one that was there before the run nor an earlier output.
TEST(SafetyRename, NeverReplacesAFileOrAnEarlierOutput) {
  const std::string a = strip(0).bytes(), b = strip(5).bytes();
  const std::string renamed =
      "WARNING: generated output name 'data/a.las'\n"
      "         identical to input name. changed to 'temp.las'.\n"
      "         you can override this safety measure with '-oforce'.\n";
  auto refused = [](const std::string& input) {
    return "ERROR: generated output name '" + input +
           "'\n       identical to input name. cannot change it to 'temp.las'\n"
           "       as that file exists already. use '-odir' or '-odix' to choose another name.\n";
  };
  const struct {
    const char* name;
    bool temp_exists;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
    bool temp_from_a;
  } cases[] = {
      {"existing_file", true, {"-i", "data/a.las", "-odir", "data"}, 3, refused("data/a.las"), false},
      {"renamed_once", false, {"-i", "data/a.las", "-odir", "data"}, 1,
       renamed + "done with 'temp.las'. total time T sec.\n", true},
      // Both would be renamed to temp.las: found before either is written.
      {"earlier_output", false, {"-i", "data/a.las", "data/b.las", "-odir", "data"}, 3,
       "ERROR: output 'temp.las' for 'data/b.las' would overwrite the output for 'data/a.las'\n", false},
      {"earlier_output_go_on", false, {"-i", "data/a.las", "data/b.las", "-odir", "data", "-errors_ignore"}, 3,
       renamed + "done with 'temp.las'. total time T sec.\n" + refused("data/b.las") + DONE_ALL, true},
  };
  const std::string thin_a = thinned(strip(0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directories(dir.file("data"));
    dir.write("data/a.las", a);
    dir.write("data/b.las", b);
    if (c.temp_exists) dir.write("temp.las", "kept");
    ToolRun run;
    run.args = c.args;
    run.cwd = dir.path();
    const ToolResult r = run_tool(run);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(without_times(r.err), c.err);
    EXPECT_EQ(dir.read("data/a.las"), a);
    EXPECT_EQ(dir.read("data/b.las"), b);
    std::set<std::string> files = {"data/a.las", "data/b.las"};
    if (c.temp_from_a) {
      expect_output(dir, "temp.las", thin_a);
    } else if (c.temp_exists) {
      EXPECT_EQ(dir.read("temp.las"), "kept");
    }
    if (c.temp_from_a || c.temp_exists) files.insert("temp.las");
    EXPECT_EQ(files_in(dir), files);
  }
}

// ------------------------------------------------------------------ named outputs

// A write that fails half way (a full disk, made here by a file-size limit)
// never touches the name: an existing output keeps its bytes, a new one does
// not appear, and the temporary file is gone, whatever the halting setting,
// also where the limit would end the run by its signal (SIGXFSZ).
TEST(NamedOutput, AFailedWriteLeavesTheNameAsItWas) {
  const std::string in = strip(0).bytes();
  const std::string previous = thinned(strip(5));
  for (const bool existing : {true, false}) {
    for (const bool go_on : {false, true}) {
      for (const bool signal_ignored : {true, false}) {
      SCOPED_TRACE(std::string(existing ? "existing" : "new") + (go_on ? " go on" : " halt") +
                   (signal_ignored ? "" : " signal"));
      TempDir dir;
      dir.write("in.las", in);
      if (existing) dir.write("out.las", previous);
      ToolRun run;
      run.args = {"-i", dir.file("in.las"), "-o", dir.file("out.las")};
      if (go_on) run.args.push_back("-errors_ignore");
      run.file_size_limit = 300;
      run.file_size_signal_ignored = signal_ignored;
      const ToolResult r = run_tool(run);
      EXPECT_EQ(r.exit_code, 3);
      // The failure is reported once, with the file and the cause.
      const std::string failed = "ERROR: writing the output failed for '" + dir.file("out.las") +
                                 "': the limit of a file's size was reached\n";
      EXPECT_EQ(without_times(r.err),
                go_on ? failed + "WARNING: written 29 points but expected 60 points\n"
                        "done with '" + dir.file("out.las") + "'. total time T sec.\n"
                      : failed);
      EXPECT_EQ(dir.read("in.las"), in);
      std::set<std::string> files = {"in.las"};
      if (existing) {
        EXPECT_EQ(dir.read("out.las"), previous);
        files.insert("out.las");
      }
      EXPECT_EQ(files_in(dir), files);
      }
    }
  }
}

// A full disk (here a file-size limit) is reported naming the output and the
// cause, whatever the format and whichever write found it (the header's
// correction, a chunk of compressed points, a line of text): not a field of
// the header.
TEST(NamedOutput, AFullDiskNamesTheOutputAndTheCause) {
  const std::string in = strip(0, 1, 3000).bytes();
  for (const char* output : {"out.las", "out.vmb", "out.txt", "out.bin"}) {
    SCOPED_TRACE(output);
    TempDir dir;
    dir.write("in.las", in);
    ToolRun run;
    run.args = {"-i", dir.file("in.las"), "-every_nth", "1", "-o", dir.file(output)};
    run.file_size_limit = 4096;
    const ToolResult r = run_tool(run);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "ERROR: writing the output failed for '" + dir.file(output) +
                         "': the limit of a file's size was reached\n");
    EXPECT_EQ(files_in(dir), std::set<std::string>{"in.las"});
  }
}

// A finished output replaces the old one with the old one's permissions, or
// gets those of a new file; a link keeps pointing to the file it names, which
// takes the output.
TEST(NamedOutput, ACompleteOutputTakesTheNameAndKeepsLinksAndPermissions) {
  const std::string in = strip(0).bytes();
  const std::string expected = thinned(strip(0));
  TempDir dir;
  dir.write("in.las", in);
  dir.write("old.las", "previous");
  ASSERT_EQ(chmod(dir.file("old.las").c_str(), 0640), 0);
  std::filesystem::create_directories(dir.file("real"));
  dir.write("real/target.las", "previous");
  ASSERT_EQ(symlink("real/target.las", dir.file("lnk.las").c_str()), 0);
  for (const char* name : {"old.las", "new.las", "lnk.las"}) {
    const ToolResult r = run_in(dir, {"-i", "@/in.las", "-o", std::string("@/") + name});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  EXPECT_EQ(dir.read("in.las"), in);
  expect_output(dir, "old.las", expected);
  expect_output(dir, "new.las", expected);
  expect_output(dir, "real/target.las", expected);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("lnk.las")));
  struct stat info;
  ASSERT_EQ(stat(dir.file("old.las").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  const mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(stat(dir.file("new.las").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
  EXPECT_EQ(files_in(dir),
            (std::set<std::string>{"in.las", "old.las", "new.las", "lnk.las", "real/target.las"}));
}

// An existing output the user may not write is refused as opening it for
// writing would refuse it, naming it, before anything is written: it stays
// as it was, and no file appears beside it, although the folder would take
// one. (Run by root, the tool runs as nobody, to whom permissions apply.)
TEST(NamedOutput, AnOutputTheUserMayNotWriteIsRefused) {
  const std::string in = strip(0).bytes();
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  dir.write("in.las", in);
  std::filesystem::create_directories(dir.file("real"));
  ASSERT_EQ(chmod(dir.file("real").c_str(), 0777), 0);
  ASSERT_EQ(symlink("real/target.las", dir.file("lnk.las").c_str()), 0);
  const struct {
    const char* output;
    const char* file;  // what the name writes to
    const char* err;
  } cases[] = {
      {"old.las", "old.las", "ERROR: cannot open file '@/old.las' for write: permission denied\n"},
      {"old.vmb", "old.vmb", "ERROR: cannot open file '@/old.vmb' for write: permission denied\n"},
      {"old.txt", "old.txt", "ERROR: cannot open file '@/old.txt' for write: permission denied\n"},
      {"old.bin", "old.bin", "ERROR: cannot open file '@/old.bin' for write: permission denied\n"},
      {"lnk.las", "real/target.las", "ERROR: cannot open file '@/lnk.las' for write: permission denied\n"},
  };
  std::set<std::string> files = {"in.las", "lnk.las"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    dir.write(c.file, "previous");
    ASSERT_EQ(chmod(dir.file(c.file).c_str(), 0444), 0);
    files.insert(c.file);
    ToolRun run;
    run.args = {"-i", dir.file("in.las"), "-o", dir.file(c.output)};
    run.unprivileged = true;
    const ToolResult r = run_tool(run);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, at_dir(c.err, dir));
    EXPECT_EQ(dir.read(c.file), "previous");
    struct stat info;
    ASSERT_EQ(stat(dir.file(c.file).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    EXPECT_EQ(files_in(dir), files);
  }
  EXPECT_EQ(dir.read("in.las"), in);
}

// An output that cannot be made names why, whatever the format: a folder
// that is not there, or is a file, or one the user may not write in (the
// tool runs as nobody, to whom permissions apply).
TEST(NamedOutput, AnOutputThatCannotBeMadeNamesTheCause) {
  const std::string in = strip(0).bytes();
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  dir.write("in.las", in);
  std::filesystem::create_directories(dir.file("ro"));
  ASSERT_EQ(chmod(dir.file("ro").c_str(), 0555), 0);
  const struct {
    const char* output;
    const char* cause;
  } cases[] = {
      {"nodir/out.las", "no such folder"},
      {"nodir/out.txt", "no such folder"},
      {"in.las/out.vmb", "a part of the path is not a folder"},
      {"ro/out.las", "permission denied"},
      {"ro/out.bin", "permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    ToolRun run;
    run.args = {"-i", dir.file("in.las"), "-o", dir.file(c.output)};
    run.unprivileged = true;
    const ToolResult r = run_tool(run);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "ERROR: cannot open file '" + dir.file(c.output) + "' for write: " + c.cause + "\n");
    EXPECT_EQ(files_in(dir), std::set<std::string>{"in.las"});
  }
}

// An output whose writer cannot be set up is never removed or cut: neither an
// existing file nor a pipe named as output.
TEST(NamedOutput, AWriterThatCannotBeSetUpLeavesTheOutputAlone) {
  const std::string in = strip(0).bytes();
  TempDir dir;
  dir.write("in.las", in);
  dir.write("old.vmb", "previous");
  ASSERT_EQ(mkfifo(dir.file("pipe.vmb").c_str(), 0600), 0);
  const int reading = open(dir.file("pipe.vmb").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reading, 0);
  for (const char* name : {"old.vmb", "pipe.vmb"}) {
    SCOPED_TRACE(name);
    // Adaptive chunks are refused for point format 1.
    const ToolResult r = run_in(dir, {"-i", "@/in.las", "-o", std::string("@/") + name, "-chunk_size", "0"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err,
              "ERROR: adaptive chunking is depricated for point type 1. only available for new LAS 1.4 point types 6 "
              "or higher.\n");
  }
  close(reading);
  EXPECT_EQ(dir.read("in.las"), in);
  EXPECT_EQ(dir.read("old.vmb"), "previous");
  struct stat info;
  ASSERT_EQ(lstat(dir.file("pipe.vmb").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"in.las", "old.vmb", "pipe.vmb"}));
}

// A run ended by a signal while it writes leaves neither its temporary file
// nor a partial output under the name.
TEST(NamedOutput, ARunEndedBySignalLeavesNoPartialFile) {
  TempDir dir;
  const std::string in = strip(0, 1, 400000).bytes();
  dir.write("in.las", in);
  dir.write("out.las", "previous");
  ToolRun run;
  run.program = "/bin/bash";
  run.cwd = dir.path();
  run.args = {"-c",
              "\"$1\" -i in.las -o out.las -every_nth 1 & pid=$!\n"
              "while kill -0 $pid 2>/dev/null && ! compgen -G 'out.las.tmp*' >/dev/null; do :; done\n"
              "kill -TERM $pid 2>/dev/null; wait $pid; echo $?",
              "bash", VOXSIFTER_BINARY};
  const ToolResult r = run_tool(run);
  if (r.out == "0\n") GTEST_SKIP() << "the run ended before it could be stopped";
  EXPECT_EQ(r.out, "143\n") << r.err;
  EXPECT_EQ(dir.read("in.las"), in);
  EXPECT_EQ(dir.read("out.las"), "previous");
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"in.las", "out.las"}));
}

// A run that dies by a signal while it writes (a fault, an abort, a stop
// from the terminal or a scheduler, a limit, a reader gone: every signal
// whose default ends a process) removes its temporary file and still dies by
// that signal; the output of that name is left as it was.
TEST(NamedOutput, ARunDyingByAnySignalLeavesNoPartialFile) {
  TempDir dir;
  const std::string in = strip(0, 1, 400000).bytes();
  dir.write("in.las", in);
  struct Case {
    const char* name;
    int signal_number;
    bool faults;  // a sanitizer's runtime takes these over
  } cases[] = {
      {"segmentation_fault", SIGSEGV, true}, {"bus_error", SIGBUS, true},
      {"arithmetic_fault", SIGFPE, true},    {"illegal_instruction", SIGILL, true},
      {"abort", SIGABRT, false},             {"interrupt", SIGINT, false},
      {"hang_up", SIGHUP, false},            {"quit", SIGQUIT, false},
      {"cpu_time_limit", SIGXCPU, false},    {"user_1", SIGUSR1, false},
      {"user_2", SIGUSR2, false},            {"alarm", SIGALRM, false},
      {"broken_pipe", SIGPIPE, false},       {"virtual_alarm", SIGVTALRM, false},
      {"profiling_timer", SIGPROF, false},   {"trap", SIGTRAP, false},
      {"bad_system_call", SIGSYS, false},    {"power", SIGPWR, false},
      {"real_time_first", SIGRTMIN, false},  {"real_time_last", SIGRTMAX, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (c.faults) continue;
#endif
    dir.write("out.las", "previous");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      for (int fd : {0, 1, 2}) dup2(null, fd);
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      // As a shell starts a command: the signal's default, and no core file.
      signal(c.signal_number, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      execl(VOXSIFTER_BINARY, VOXSIFTER_BINARY, "-i", "in.las", "-o", "out.las", "-every_nth", "1", (char*)nullptr);
      _exit(127);
    }
    // Stopped as soon as its temporary file is there.
    bool stopped = false;
    int status = 0;
    while (!stopped && waitpid(pid, &status, WNOHANG) == 0) {
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("out.las.tmp", 0) != 0) continue;
        kill(pid, c.signal_number);
        stopped = true;
        break;
      }
    }
    if (!stopped) GTEST_SKIP() << "the run ended before it could be stopped";
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) GTEST_SKIP() << "the run ended before it was stopped";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    EXPECT_EQ(dir.read("in.las"), in);
    EXPECT_EQ(dir.read("out.las"), "previous");
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"in.las", "out.las"}));
  }
}

// Signals ignored when the run starts (SIGHUP under nohup, SIGPIPE by a
// parent that ignores it) stay ignored: the run writes its output whole.
// And a run that writes to a standard output nobody reads any longer still
// ends by SIGPIPE, leaving no file.
TEST(NamedOutput, IgnoredSignalsStayIgnoredAndAClosedStandardOutputEndsTheRun) {
  TempDir dir;
  const std::string in = strip(0, 1, 400000).bytes();
  dir.write("in.las", in);
  const std::string expected = thinned(strip(0, 1, 400000), {"-every_nth", "1"});
  dir.write("out.las", "previous");
  const int ignored[] = {SIGHUP, SIGPIPE, SIGUSR1};
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(null, fd);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    for (int s : ignored) signal(s, SIG_IGN);
    execl(VOXSIFTER_BINARY, VOXSIFTER_BINARY, "-i", "in.las", "-o", "out.las", "-every_nth", "1", (char*)nullptr);
    _exit(127);
  }
  bool sent = false;
  int status = 0;
  while (!sent && waitpid(pid, &status, WNOHANG) == 0) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename().string().rfind("out.las.tmp", 0) != 0) continue;
      for (int s : ignored) kill(pid, s);
      sent = true;
      break;
    }
  }
  if (sent) {
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(dir.read("out.las") == expected);
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"in.las", "out.las"}));

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);
  pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(null, 2);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    signal(SIGPIPE, SIG_DFL);
    execl(VOXSIFTER_BINARY, VOXSIFTER_BINARY, "-i", "in.las", "-stdout", "-every_nth", "1", (char*)nullptr);
    _exit(127);
  }
  close(out[1]);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"in.las", "out.las"}));
}

// ------------------------------------------------------------------ headers written first

// Each rule once to a file and once where the header cannot be corrected
// afterwards: the standard output and a named pipe (written directly, and
// still a pipe afterwards). All three carry the same points under a true
// header, random rules included.
TEST(HeaderFirst, OutputsThatCannotBePatchedStartWithATrueHeader) {
  const std::vector<std::vector<std::string>> option_sets = {
      {},
      {"-highest", "-use_cell_center"},
      {"-every_nth", "3"},
      {"-random_nth", "2", "-seed", "5"},
      {"-random_cell_occurrence", "-seed", "9", "-flatten_points"},
      {"-ignore_class", "7", "-keypoint"},
      {"-attribute_max", "0", "-count_to_user_byte"},
  };
  for (const uint8_t format : {1, 6}) {
    const std::string in = strip(0, format).bytes();
    for (const std::vector<std::string>& options : option_sets) {
      SCOPED_TRACE(testing::PrintToString(options) + " format " + std::to_string(format));
      TempDir dir;
      dir.write("in.las", in);
      const std::string expected = thinned(strip(0, format), options);
      const lasfix::Parsed file = lasfix::parse(expected);
      ASSERT_LT(file.points.size(), 60u);

      std::vector<std::string> args = {"-i", "@/in.las", "-stdout"};
      args.insert(args.end(), options.begin(), options.end());
      const ToolResult to_stdout = run_in(dir, args);
      // A true header written first is nothing to warn of.
      EXPECT_EQ(to_stdout.exit_code, 0);
      EXPECT_EQ(without_times(to_stdout.err), "done with 'stdout'. total time T sec.\n");

      // "-nil" counts the output only, whatever name is held, and says so.
      args = {"-i", "@/in.las", "-nil", "-o", "@/never.las"};
      args.insert(args.end(), options.begin(), options.end());
      const ToolResult to_nil = run_in(dir, args);
      EXPECT_EQ(to_nil.exit_code, 0);
      EXPECT_EQ(without_times(to_nil.err), "done with 'nil'. total time T sec.\n");
      EXPECT_TRUE(to_nil.out.empty());
      EXPECT_FALSE(dir.exists("never.las"));

      ASSERT_EQ(mkfifo(dir.file("pipe.las").c_str(), 0600), 0);
      // Opened first and not waited on: the output fits the pipe's buffer.
      const int reading = open(dir.file("pipe.las").c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reading, 0);
      args = {"-i", "@/in.las", "-o", "@/pipe.las"};
      args.insert(args.end(), options.begin(), options.end());
      const ToolResult to_pipe = run_in(dir, args);
      EXPECT_EQ(to_pipe.exit_code, 0) << to_pipe.err;
      std::string piped;
      char buffer[65536];
      for (ssize_t n; (n = read(reading, buffer, sizeof(buffer))) > 0;) piped.append(buffer, (size_t)n);
      close(reading);
      struct stat info;
      ASSERT_EQ(lstat(dir.file("pipe.las").c_str(), &info), 0);
      EXPECT_TRUE(S_ISFIFO(info.st_mode));

      EXPECT_EQ(dir.read("in.las"), in);
      for (const std::string& bytes : {to_stdout.out, piped}) {
        const lasfix::Parsed out = lasfix::parse(bytes);
        expect_header_matches_points(out);
        EXPECT_EQ(out.points, file.points);
        EXPECT_EQ(bytes, expected);
      }
    }
  }
}

// An existing name that is no regular file is written as named: no
// extension is added to a device or a named pipe, and no file appears beside
// it.
TEST(NamedOutput, DevicesAndPipesAreWrittenAsNamed) {
  const std::string in = strip(0).bytes();
  const std::string expected = thinned(strip(0));
  TempDir dir;
  dir.write("in.las", in);
  std::remove("/dev/null.las");
  const ToolResult to_null = run_in(dir, {"-i", "@/in.las", "-o", "/dev/null"});
  EXPECT_EQ(to_null.exit_code, 0) << to_null.err;
  EXPECT_EQ(without_times(to_null.err), "done with '/dev/null'. total time T sec.\n");
  struct stat info;
  EXPECT_NE(stat("/dev/null.las", &info), 0);
  std::remove("/dev/null.las");

  const ToolResult to_stdout = run_in(dir, {"-i", "@/in.las", "-o", "/dev/stdout"});
  EXPECT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
  EXPECT_TRUE(to_stdout.out == expected);

  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // Opened first and not waited on: the output fits the pipe's buffer.
  const int reading = open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reading, 0);
  const ToolResult to_pipe = run_in(dir, {"-i", "@/in.las", "-o", "@/fifo"});
  EXPECT_EQ(to_pipe.exit_code, 0) << to_pipe.err;
  std::string piped;
  char buffer[65536];
  for (ssize_t n; (n = read(reading, buffer, sizeof(buffer))) > 0;) piped.append(buffer, (size_t)n);
  close(reading);
  EXPECT_TRUE(piped == expected);
  EXPECT_EQ(dir.read("in.las"), in);
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"in.las", "fifo"}));
}

// ------------------------------------------------------------------ EVLRs

// A LAS 1.4 strip with two EVLRs behind its points.
lasfix::LasFile strip_with_evlrs() {
  lasfix::LasFile f = strip(0, 6, 300);
  f.evlrs.push_back({"LASF_Spec", 3, "text area", "description"});
  f.evlrs.push_back({"someone", 77, std::string(70000, 'y')});
  return f;
}

// Output that cannot be corrected afterwards says before the points where
// its EVLRs will be, so that it reads back as the file output does; every
// rule, point or record output.
TEST(StreamedEvlrs, StandardOutputKeepsTheEvlrsOfTheFile) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"-every_nth", "2"}, {"-step", "3", "-use_cell_center"}}) {
    SCOPED_TRACE(testing::PrintToString(options));
    TempDir dir;
    dir.write("in.las", strip_with_evlrs().bytes());
    const std::string expected = thinned(strip_with_evlrs(), options);
    ASSERT_EQ(lasfix::parse(expected).evlrs.size(), 2u);
    std::vector<std::string> args = {"-i", "@/in.las", "-stdout"};
    args.insert(args.end(), options.begin(), options.end());
    const ToolResult r = run_in(dir, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out == expected);
    // And the tool reads it back.
    dir.write("s.las", r.out);
    const ToolResult back = run_in(dir, {"-i", "@/s.las", "-o", "@/b.las"});
    EXPECT_EQ(back.exit_code, 0) << back.err;
  }
}

// Compressed points end in the position of their chunk table, which readers
// seek at the end of the file: streamed, they are followed by no EVLRs, which
// the header says, and the run says that they are left out.
TEST(StreamedEvlrs, CompressedStandardOutputSaysThereAreNone) {
  TempDir dir;
  dir.write("in.las", strip_with_evlrs().bytes());
  const ToolResult r = run_in(dir, {"-i", "@/in.las", "-stdout", "-ovmb"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(without_times(r.err),
            "WARNING: 2 EVLRs cannot follow compressed points on an output that cannot seek. they are not written\n"
            "done with 'stdout'. total time T sec.\n");
  dir.write("s.vmb", r.out);
  const ToolResult back = run_in(dir, {"-i", "@/s.vmb", "-o", "@/b.las", "-every_nth", "1"});
  EXPECT_EQ(back.exit_code, 0) << back.err;
  const lasfix::Parsed out = lasfix::parse(dir.read("b.las"));
  EXPECT_TRUE(out.evlrs.empty());
  EXPECT_EQ(out.points.size(), lasfix::parse(thinned(strip_with_evlrs())).points.size());
}

// Standard input is held in memory: its EVLRs, behind the points, are kept,
// and the output is that of the file, LAS or VMB, whatever the rule.
TEST(StreamedEvlrs, StandardInputKeepsItsEvlrs) {
  TempDir dir;
  dir.write("in.las", strip_with_evlrs().bytes());
  const ToolResult vmb = run_in(dir, {"-i", "@/in.las", "-o", "@/in.vmb", "-every_nth", "1"});
  ASSERT_EQ(vmb.exit_code, 0) << vmb.err;
  for (const char* input : {"in.las", "in.vmb"}) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-every_nth", "2"}}) {
      SCOPED_TRACE(std::string(input) + " " + testing::PrintToString(options));
      std::vector<std::string> args = {"-i", std::string("@/") + input, "-o", "@/by_name.las"};
      args.insert(args.end(), options.begin(), options.end());
      const ToolResult by_name = run_in(dir, args);
      ASSERT_EQ(by_name.exit_code, 0) << by_name.err;
      ToolRun run;
      run.args = {"-stdin", "-o", dir.file("piped.las")};
      run.args.insert(run.args.end(), options.begin(), options.end());
      run.stdin_data = dir.read(input);
      const ToolResult piped = run_tool(run);
      EXPECT_EQ(piped.exit_code, 0) << piped.err;
      const std::string expected = dir.read("by_name.las");
      EXPECT_EQ(lasfix::parse(expected).evlrs.size(), 2u);
      EXPECT_TRUE(dir.read("piped.las") == expected);
    }
  }
}

// ------------------------------------------------------------------ inputs

// A named pipe cannot be opened again for the second pass: its points are
// stored while they are read, and the output is that of a regular file.
TEST(PipeInput, IsStoredAndThinnedAsAFile) {
  TempDir dir;
  const std::string a = strip(0).bytes();
  const std::string b = strip(1).bytes();
  dir.write("a.las", a);
  {
    FifoFeed feed(dir.file("p.las"), b);
    ASSERT_TRUE(feed.ok());
    const ToolResult r = run_in(dir, {"-i", "@/p.las", "-o", "@/out.las"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(without_times(r.err), at_dir(done("out.las"), dir));
  }
  expect_output(dir, "out.las", thinned(strip(1)));
  // Among other inputs, with names derived from each.
  std::remove(dir.file("p.las").c_str());
  {
    FifoFeed feed(dir.file("p.las"), b);
    const ToolResult r = run_in(dir, {"-i", "@/p.las", "@/a.las", "-odix", "_t"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(without_times(r.err), at_dir(done("p_t.las") + done("a_t.las") + DONE_ALL, dir));
  }
  EXPECT_EQ(dir.read("a.las"), a);
  expect_output(dir, "p_t.las", thinned(strip(1)));
  expect_output(dir, "a_t.las", thinned(strip(0)));
}

}  // namespace
