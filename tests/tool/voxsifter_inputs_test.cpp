// Inputs that change while a run reads them, through the built binary: a file
// replaced by a rename (as copies and editors save) or written to in place
// between its first opening and the next is refused, naming it, before any
// output is written; a run whose inputs stay as they are is not disturbed.
//
// The moment is held, not waited for: the run takes a value for each point
// from a named pipe ("-load_attribute_from_text") that the test feeds, so it
// stands still in the middle of its first pass, the input open, until the
// test has replaced the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "support/fifo_feed.hpp"
#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

using Words = std::vector<std::string>;

// `count` points of format 1 along a line, differing with `shift`.
std::string points(uint32_t count, uint32_t shift = 0) {
  lasfix::LasFile f;
  f.header.point_data_format = 1;
  for (uint32_t i = 0; i < count; i++) {
    lasfix::Point p = lasfix::varied_point(1, i + shift);
    p.X = (int32_t)(i * 37 % 5000);
    p.Y = (int32_t)(i * 53 % 4000);
    p.Z = (int32_t)(i * 29 % 300);
    f.points.push_back(p);
  }
  return f.bytes();
}

// The same points as text lines "x y z".
std::string text_points(uint32_t count, uint32_t shift = 0) {
  std::string lines;
  for (uint32_t i = 0; i < count; i++) {
    char line[96];
    snprintf(line, sizeof(line), "%.2f %.2f %.2f\n", (i * 37 % 5000 + shift) / 100.0, i * 53 % 4000 / 100.0,
             i * 29 % 300 / 100.0);
    lines += line;
  }
  return lines;
}

struct HeldRun {
  ToolResult result;
  bool held = false;  // the run stood still in its first pass while `change` ran
};

// Runs the tool with `args` and "-load_attribute_from_text 0 <pipe>": the
// pipe holds one value, so the run stands still at its second point until
// the test has run `change`; then values follow as fast as it reads them.
HeldRun run_held(const TempDir& dir, const Words& args, const std::function<void()>& change) {
  const std::string values = dir.file("values.txt");
  HeldRun held;
  if (mkfifo(values.c_str(), 0600) != 0) return held;
  // Open for reading and writing: it never waits for the run, and the run's
  // openings of it never wait for a writer.
  const int pipe = open(values.c_str(), O_RDWR | O_NONBLOCK);
  if (pipe < 0) return held;
  std::atomic<bool> done{false};
  std::thread runner([&] {
    ToolRun run;
    run.args = args;
    run.args.insert(run.args.end(), {"-load_attribute_from_text", "0", values});
    run.timeout_seconds = 60;
    held.result = run_tool(run);
    done = true;
  });
  if (write(pipe, "0\n", 2) == 2) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int unread = 2;
    while (!done && unread > 0 && std::chrono::steady_clock::now() < deadline) {
      if (ioctl(pipe, FIONREAD, &unread) != 0) break;
      if (unread > 0) usleep(1000);
    }
    if (!done && unread == 0) {
      change();
      held.held = true;
    }
  }
  std::string more;
  for (int i = 0; i < 1024; i++) more += "0\n";
  while (!done) {
    if (write(pipe, more.data(), more.size()) < 0) usleep(1000);
  }
  runner.join();
  close(pipe);
  unlink(values.c_str());
  return held;
}

// What a rename leaves: the old file gone from the name, a new one there.
void replace_by_rename(const TempDir& dir, const std::string& name, const std::string& bytes) {
  dir.write(name + ".new", bytes);
  ASSERT_EQ(rename(dir.file(name + ".new").c_str(), dir.file(name).c_str()), 0);
}

// How the input is changed: replaced by a rename, written into in place, or
// only given a new modification time ("touch"), its bytes as they were.
enum class Change { RENAMED, WRITTEN, TOUCHED };

struct ChangeCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> inputs;  // name, bytes
  Words options;                                             // the inputs by "@/name"
  std::string changed;                                       // the input changed
  std::string new_bytes = "";                                // none when touched
  Change how = Change::RENAMED;
  std::string before = "";  // what the run says before the refusal
};

// Set one second back: a new modification time, whatever the clock's grain.
void touch(const std::string& file) {
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec - 1, info.st_mtim.tv_nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// The refusal names the input and what was seen of it.
std::string refusal(const TempDir& dir, const ChangeCase& c) {
  const std::string input = "ERROR: input '" + dir.file(c.changed) + "' ";
  switch (c.how) {
    case Change::RENAMED:
      return input + "was replaced by another file while it was read: read again, it would not give the points read "
                     "before\n";
    case Change::WRITTEN: {
      std::string old_bytes;
      for (const auto& [name, bytes] : c.inputs) {
        if (name == c.changed) old_bytes = bytes;
      }
      return input + "was written to while it was read (its size changed from " + std::to_string(old_bytes.size()) +
             " to " + std::to_string(c.new_bytes.size()) +
             " bytes): read again, it would not give the points read before\n";
    }
    case Change::TOUCHED:
      return input + "may have been written to while it was read (its modification time changed): read again, it "
                     "might not give the points read before\n";
  }
  return "";
}
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangedInputTest : public ::testing::TestWithParam<ChangeCase> {};

// The refusal comes where the file is opened again: for the second pass of
// one file, for the points of a merged file after its header, for the tile
// of a buffered run. Nothing is written, and every input stays as it is.
TEST_P(ChangedInputTest, IsRefusedNamingIt) {
  const ChangeCase& c = GetParam();
  TempDir dir;
  for (const auto& [name, bytes] : c.inputs) dir.write(name, bytes);
  Words args;
  for (const std::string& option : c.options) {
    args.push_back(option[0] == '@' ? dir.path() + option.substr(1) : option);
  }
  const HeldRun run = run_held(dir, args, [&] {
    switch (c.how) {
      case Change::RENAMED:
        replace_by_rename(dir, c.changed, c.new_bytes);
        break;
      case Change::WRITTEN:
        dir.write(c.changed, c.new_bytes);
        break;
      case Change::TOUCHED:
        touch(dir.file(c.changed));
        break;
    }
  });
  ASSERT_TRUE(run.held) << run.result.err;
  EXPECT_EQ(run.result.exit_code, 3);
  EXPECT_EQ(run.result.err, c.before + refusal(dir, c));
  std::set<std::string> expected;
  for (const auto& [name, bytes] : c.inputs) {
    expected.insert(name);
    EXPECT_EQ(dir.read(name), name == c.changed && c.how != Change::TOUCHED ? c.new_bytes : bytes) << name;
  }
  EXPECT_EQ(files_in(dir), expected);
}

const std::string LAS_A = points(3000), LAS_B = points(2000, 7);

INSTANTIATE_TEST_SUITE_P(
    Runs, ChangedInputTest,
    ::testing::Values(
        // A newer version of the file, fewer points.
        ChangeCase{.name = "las_renamed",
                   .inputs = {{"in.las", LAS_A}},
                   .options = {"-i", "@/in.las", "-o", "@/out.las"},
                   .changed = "in.las",
                   .new_bytes = points(40, 3)},
        // The same count, other points: the case the second pass cannot tell.
        ChangeCase{.name = "las_renamed_same_count",
                   .inputs = {{"in.las", LAS_A}},
                   .options = {"-i", "@/in.las", "-o", "@/out.las", "-highest"},
                   .changed = "in.las",
                   .new_bytes = points(3000, 5)},
        ChangeCase{.name = "las_written_in_place",
                   .inputs = {{"in.las", LAS_A}},
                   .options = {"-i", "@/in.las", "-o", "@/out.las"},
                   .changed = "in.las",
                   .new_bytes = points(2999, 5),
                   .how = Change::WRITTEN},
        // Only the time changed: the bytes may be the same, or not.
        ChangeCase{.name = "las_touched",
                   .inputs = {{"in.las", LAS_A}},
                   .options = {"-i", "@/in.las", "-o", "@/out.las"},
                   .changed = "in.las",
                   .how = Change::TOUCHED},
        ChangeCase{.name = "text_renamed",
                   .inputs = {{"in.txt", text_points(3000)}},
                   .options = {"-i", "@/in.txt", "-iparse", "xyz", "-o", "@/out.las"},
                   .changed = "in.txt",
                   .new_bytes = text_points(50, 9),
                   .before = "counted 3000 points in populate pass.\n"},
        ChangeCase{.name = "merged_first_file",
                   .inputs = {{"a.las", LAS_A}, {"b.las", LAS_B}},
                   .options = {"-i", "@/a.las", "@/b.las", "-merged", "-o", "@/out.las"},
                   .changed = "a.las",
                   .new_bytes = points(10, 1)},
        ChangeCase{.name = "merged_second_file_touched",
                   .inputs = {{"a.las", LAS_A}, {"b.las", LAS_B}},
                   .options = {"-i", "@/a.las", "@/b.las", "-merged", "-o", "@/out.las"},
                   .changed = "b.las",
                   .how = Change::TOUCHED},
        ChangeCase{.name = "buffered_tile",
                   .inputs = {{"a.las", LAS_A}, {"b.las", LAS_B}},
                   .options = {"-i", "@/a.las", "@/b.las", "-buffered", "5", "-odix", "_t", "-olas"},
                   .changed = "a.las",
                   .new_bytes = points(10, 1),
                   .before = "LASreaderBuffered: adding 2000 buffer points.\n"}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// Held the same way with nothing changed, and with the pipe of values read
// again for the second pass, the run writes what a run that is not held
// writes: the watch is on the point inputs only.
TEST(ChangedInput, InputsThatStayAsTheyAreAreRead) {
  TempDir dir;
  dir.write("in.las", LAS_A);
  const HeldRun held = run_held(dir, {"-i", dir.file("in.las"), "-o", dir.file("held.las")}, [] {});
  ASSERT_TRUE(held.held) << held.result.err;
  EXPECT_EQ(held.result.exit_code, 0) << held.result.err;
  ToolRun plain;
  plain.args = {"-i", dir.file("in.las"), "-o", dir.file("plain.las"), "-load_attribute_from_text", "0",
                dir.file("zeros.txt")};
  dir.write("zeros.txt", [] {
    std::string zeros;
    for (int i = 0; i < 3000; i++) zeros += "0\n";
    return zeros;
  }());
  EXPECT_EQ(run_tool(plain).exit_code, 0);
  EXPECT_EQ(dir.read("held.las"), dir.read("plain.las"));
  EXPECT_EQ(dir.read("in.las"), LAS_A);
}

// ------------------------------------------------------------------ missing inputs

// Inputs read one after the other are checked by name before anything is
// written, wherever they are named: a forgotten "-o" (the output name taken
// for an input), a list file, buffered tiles, a pattern the shell left as
// typed, a folder that a pattern matched, a run over several cores. A named
// pipe among them is not opened for it (a pipe with no writer would hold the
// run). With halting off the run goes on past a missing input as before.
TEST(MissingInput, IsRefusedBeforeAnyOutputIsWritten) {
  const std::string folder =
      "ERROR: input '@/sub.las' is a folder, not a file of points. name the files in it, as '@/sub.las/*.las'\n";
  const struct {
    const char* name;
    Words args;  // "@" is the test directory
    std::string err;
    std::set<std::string> outputs;
  } cases[] = {
      {"forgotten_o", {"-i", "@/t.las", "@/o26.las"}, "ERROR: input file '@/o26.las' does not exist\n", {}},
      {"list_of_files", {"-lof", "@/list.txt", "-odix", "_t"}, "ERROR: input file '@/gone.las' does not exist\n", {}},
      // Tiles far apart by the list's bounds are no neighbours: each is opened
      // in its turn only.
      {"buffered_tiles_far_apart",
       {"-lof", "@/bounds.txt", "-buffered", "1", "-odix", "_t"},
       "ERROR: input file '@/gone.las' does not exist\n",
       {}},
      {"pattern_left_by_the_shell",
       {"-i", "@/t.las", "@/tiles/*.las", "-odix", "_t"},
       "ERROR: no file matches '@/tiles/*.las' of '-i'\n",
       {}},
      {"pipe_not_opened", {"-i", "@/t.las", "@/fifo", "@/o26.las"}, "ERROR: input file '@/o26.las' does not exist\n", {}},
      {"several_cores", {"-i", "@/t.las", "@/o26.las", "-cores", "2"}, "ERROR: input file '@/o26.las' does not exist\n",
       {}},
      {"folder_among_the_files", {"-i", "@/t.las", "@/sub.las", "@/u.las", "-odix", "_t"}, folder, {}},
      {"folder_on_several_cores", {"-i", "@/t.las", "@/sub.las", "@/u.las", "-odix", "_t", "-cores", "2"}, folder, {}},
      {"errors_ignored",
       {"-i", "@/t.las", "@/o26.las", "-errors_ignore"},
       "done with '@/t_1.las'. total time T sec.\n"
       "ERROR: cannot open file '@/o26.las' for read\n"
       "ERROR: cannot open lasreaderlas with file name '@/o26.las'\n"
       "ERROR: could not open lasreader\n"
       "done with all files. total time for 2 files T sec.\n",
       {"t_1.las"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto at_dir = [&](const std::string& text) {
      std::string out;
      for (char ch : text) out += ch == '@' ? dir.path() : std::string(1, ch);
      return out;
    };
    dir.write("t.las", LAS_A);
    dir.write("u.las", LAS_B);
    dir.write("list.txt", dir.file("t.las") + "\n" + dir.file("gone.las") + "\n" + dir.file("u.las") + "\n");
    dir.write("bounds.txt", "1,3000,0,0,50,40," + dir.file("t.las") + "\n2,10,900,900,950,940," + dir.file("gone.las") +
                                "\n");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("sub.las").c_str(), 0755), 0);
    const std::set<std::string> before = files_in(dir);
    ToolRun run;
    for (const std::string& arg : c.args) run.args.push_back(at_dir(arg));
    run.timeout_seconds = 30;
    const ToolResult r = run_tool(run);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(without_times(r.err), at_dir(c.err));
    std::set<std::string> expected = before;
    expected.insert(c.outputs.begin(), c.outputs.end());
    EXPECT_EQ(files_in(dir), expected);
    EXPECT_EQ(dir.read("t.las"), LAS_A);
  }
}

// ------------------------------------------------------------------ inputs named

// A wild card that no shell expanded (quoted, from a script) names the files
// it matches, in a shell's order, under -i and -neighbors, merged or one
// output each; a name that is a file as it stands is that file.
TEST(WildCardInput, NamesTheFilesItMatchesInAShellsOrder) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("tiles").c_str(), 0755), 0);
  const std::string tiles[3] = {points(5, 0), points(4, 100), points(3, 200)};
  // Written out of order: the names give the order.
  for (int k : {2, 0, 1}) dir.write("tiles/" + std::string(1, (char)('a' + k)) + ".las", tiles[k]);
  dir.write("tiles/d.txt", "1 2 3\n");
  dir.write("tiles/odd*.las", points(2, 300));
  dir.write("merged.las", [&] {
    lasfix::LasFile f;
    f.header.point_data_format = 1;
    for (const std::string& tile : {tiles[0], tiles[1], tiles[2]}) {
      const lasfix::Parsed p = lasfix::parse(tile);
      f.points.insert(f.points.end(), p.points.begin(), p.points.end());
    }
    return f.bytes();
  }());
  const auto points_of = [&](const std::string& name) { return lasfix::parse(dir.read(name)).points; };
  // Merged: every tile, a before b before c, as one file of their points.
  ToolResult r = run_voxsifter_in(dir.path(), {"-i", "tiles/[abc].las", "-merged", "-every_nth", "1", "-o", "m.las"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(points_of("m.las"), points_of("merged.las"));
  // One output each, the pattern among other names.
  r = run_voxsifter_in(dir.path(), {"-i", "tiles/?.las", "-every_nth", "1", "-odix", "_t"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "done with 'tiles/a_t.las'. total time T sec.\ndone with 'tiles/b_t.las'. total time T sec.\n"
            "done with 'tiles/c_t.las'. total time T sec.\ndone with all files. total time for 3 files T sec.\n");
  for (int k = 0; k < 3; k++) {
    const std::string name = "tiles/" + std::string(1, (char)('a' + k));
    EXPECT_EQ(points_of(name + "_t.las"), lasfix::parse(tiles[k]).points) << name;
  }
  // Neighbours: the points of b and c within the buffer decide the voxels of a.
  r = run_voxsifter_in(dir.path(), {"-i", "tiles/a.las", "-buffered", "1000", "-neighbors", "tiles/[bc].las",
                                    "-remain_buffered", "-every_nth", "1", "-o", "n.las"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(points_of("n.las").size(), 12u);
  // A name that is a file as it stands.
  r = run_voxsifter_in(dir.path(), {"-i", "tiles/odd*.las", "-every_nth", "1", "-o", "odd.las"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(points_of("odd.las"), lasfix::parse(dir.read("tiles/odd*.las")).points);
}

// The message of each input in `cases`, exit 3, and nothing written.
struct NamedInputCase {
  const char* name;
  Words args;
  std::string err;
  std::string stdin_data = "";
};

void expect_refused(const TempDir& dir, const std::vector<NamedInputCase>& cases) {
  for (const NamedInputCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::set<std::string> before = files_in(dir);
    const ToolResult r = run_voxsifter_in(dir.path(), c.args, c.stdin_data);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(files_in(dir), before);
  }
}

// What stands where an input's name should is said as what it is: an
// option (the name forgotten, unless a file has that name) or a folder,
// wherever it is named.
TEST(InputNamed, AsAnOptionOrAFolderIsSaidSo) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("tiles").c_str(), 0755), 0);
  dir.write("t.las", LAS_A);
  dir.write("list.txt", "t.las\ntiles\n");
  const std::string folder = "ERROR: input 'tiles' is a folder, not a file of points. name the files in it, as "
                             "'tiles/*.las'\n";
  expect_refused(
      dir,
      {
          {"option_for_input", {"-i", "-o", "out.las"},
           "ERROR: '-i' needs at least 1 argument: file_name or wild_card, but the option '-o' follows it\n"},
          {"option_for_neighbors", {"-i", "t.las", "-buffered", "5", "-neighbors", "-o", "out.las"},
           "ERROR: '-neighbors' needs at least 1 argument: file_name or wild_card, but the option '-o' follows it\n"},
          {"option_for_list", {"-lof", "-merged", "-o", "out.las"},
           "ERROR: '-lof' needs 1 argument: list_of_files, but the option '-merged' follows it\n"},
          {"folder", {"-i", "tiles", "-o", "out.las"}, folder},
          {"folder_slash", {"-i", "tiles/", "-o", "out.las"},
           "ERROR: input 'tiles/' is a folder, not a file of points. name the files in it, as 'tiles/*.las'\n"},
          {"folder_merged", {"-i", "t.las", "tiles", "-merged", "-o", "out.las"}, folder},
          {"folder_listed", {"-lof", "list.txt", "-merged", "-o", "out.las"}, folder},
          {"folder_neighbor", {"-i", "t.las", "-buffered", "5", "-neighbors", "tiles", "-o", "out.las"}, folder},
      });
  // A file named like an option is read.
  dir.write("-t.las", LAS_A);
  const ToolResult r = run_voxsifter_in(dir.path(), {"-i", "-t.las", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(lasfix::parse(dir.read("out.las")).points, lasfix::parse(LAS_A).points);
}

// A LAS or VMB file under a name that makes it text ("scan.dat", no
// extension; "-itxt" for standard input) is refused in one error that says
// what it is and how to read it, by name, merged and as a neighbour; read
// as the error says, it gives its points.
TEST(InputNamed, LasOrVmbUnderATextNameSaysHowToReadIt) {
  TempDir dir;
  dir.write("t.las", LAS_A);
  dir.write("scan.dat", LAS_B);
  lasfix::LasFile compressed;
  compressed.header.point_data_format = 1 | 0x80;  // marked compressed: the first bytes are all that is looked at
  compressed.point_data = std::string(64, '\0');
  dir.write("scan", compressed.bytes());
  const std::string scan_dat =
      "ERROR: 'scan.dat' begins with 'LASF' as a LAS file does, but a name that does not end in .las or .vmb is read "
      "as text. name it 'scan.las' (a link will do), or give it through standard input: '-stdin < scan.dat'\n";
  expect_refused(
      dir,
      {
          {"las_named_dat", {"-i", "scan.dat", "-o", "out.las"}, scan_dat},
          {"merged", {"-i", "t.las", "scan.dat", "-merged", "-o", "out.las"}, scan_dat},
          {"neighbor", {"-i", "t.las", "-buffered", "5", "-neighbors", "scan.dat", "-o", "out.las"}, scan_dat},
          {"vmb_without_extension", {"-i", "scan", "-o", "out.las"},
           "ERROR: 'scan' begins with 'LASF' as a VMB file does, but a name that does not end in .las or .vmb is read "
           "as text. name it 'scan.vmb' (a link will do), or give it through standard input: '-stdin < scan'\n"},
          {"standard_input_as_text", {"-stdin", "-itxt", "-o", "out.las"},
           "ERROR: standard input begins with 'LASF' as a LAS file does, but '-itxt' reads it as text. leave out "
           "'-itxt' to read it as LAS\n",
           LAS_B},
      });
  ToolResult r = run_voxsifter_in(dir.path(), {"-stdin", "-every_nth", "1", "-o", "out.las"}, LAS_B);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(lasfix::parse(dir.read("out.las")).points, lasfix::parse(LAS_B).points);
  ASSERT_EQ(symlink("scan.dat", dir.file("scan.las").c_str()), 0);
  r = run_voxsifter_in(dir.path(), {"-i", "scan.las", "-every_nth", "1", "-o", "linked.las"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(lasfix::parse(dir.read("linked.las")).points, lasfix::parse(LAS_B).points);
}

// Readers that open their file again, or seek in it, before the first point
// (PLY and ASC read a pass for the header, QFIT and DTM seek) read a named
// pipe as the file of its bytes, instead of waiting forever for a second
// writer or failing to seek.
TEST(NamedPipeInput, ReadsAsTheFileOfItsBytes) {
  const std::string ply =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty double x\nproperty double y\nproperty double z\n"
      "property uchar intensity\nend_header\n630000.25 4834000.5 12.75 7\n630001.5 4834002.25 13 9\n"
      "630002.75 4834001 11.5 3\n";
  const std::string asc =
      "ncols 3\nnrows 2\nxllcorner 500000\nyllcorner 4000000\ncellsize 2\nNODATA_value -9999\n"
      "1.5 2.5 -9999\n4 5.25 6\n";
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"scan.ply", ply}, {"grid.asc", asc}}) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.write(name, bytes);
    const ToolResult by_name = run_voxsifter({"-i", dir.file(name), "-every_nth", "1", "-o", dir.file("file.las")});
    ASSERT_EQ(by_name.exit_code, 0) << by_name.err;
    ASSERT_EQ(mkdir(dir.file("pipe").c_str(), 0700), 0);
    const std::string piped = dir.file("pipe/" + name);
    ToolResult through_pipe;
    {
      FifoFeed feed(piped, bytes);
      ASSERT_TRUE(feed.ok());
      ToolRun run;
      run.args = {"-i", piped, "-every_nth", "1", "-o", dir.file("pipe.las")};
      run.timeout_seconds = 30;
      through_pipe = run_tool(run);
    }
    EXPECT_EQ(through_pipe.exit_code, 0) << through_pipe.err;
    EXPECT_EQ(dir.read("pipe.las"), dir.read("file.las"));
  }
}

}  // namespace
