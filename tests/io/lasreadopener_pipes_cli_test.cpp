// Input that cannot be read twice, through the built voxsifter: the bytes of
// standard input and of named pipes are held on disk in the temporary folder
// (TMPDIR, else /tmp), never left there, and read as the file of those bytes
// is read, with its messages but for the input's name ('stdin' for standard
// input); a hold that cannot go on ends with an ERROR naming the input and the
// folder. A named pipe whose first bytes are not its format's is refused at
// once, with the message the same bytes get by name, its rest never read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/fifo_feed.hpp"
#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

// The same bytes by name in the folder "file", and through a named pipe of
// the same name in the folder "pipe": each run in its own folder, so that
// both say the same.
class HeldPipeInput : public ::testing::Test {
 protected:
  TempDir temp;
  void SetUp() override {
    ASSERT_EQ(mkdir(temp.file("file").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(temp.file("pipe").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(temp.file("tmp").c_str(), 0700), 0);
  }
  // A run in the folder `folder` with the temporary folder "tmp".
  ToolRun run(const std::string& folder, const std::vector<std::string>& args) const {
    ToolRun run;
    run.args = args;
    run.cwd = temp.file(folder);
    run.environment = {"TMPDIR=" + temp.file("tmp")};
    run.timeout_seconds = 60;
    return run;
  }
  // Through the named pipe `name` of the folder "pipe", fed with `bytes`.
  ToolResult through_pipe(const std::string& name, const std::string& bytes, const ToolRun& piped) const {
    FifoFeed feed(temp.file("pipe/" + name), bytes);
    EXPECT_TRUE(feed.ok());
    return run_tool(piped);
  }
  bool temporary_folder_empty() const { return std::filesystem::is_empty(temp.file("tmp")); }
};

// 32 MB of zero bytes, a pipe of no format at all, may hold no more than
// 4 MB on disk (the hold of all of it would end with an ERROR there): each
// format refuses it from its first bytes, with the message of the file of
// such bytes by name; so does standard input, as LAS.
TEST_F(HeldPipeInput, FirstBytesNotOfTheFormatAreRefusedAtOnce) {
  const std::string zeros(32 << 20, '\0');
  const std::string file_zeros(1 << 20, '\0');
  const struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"scan.ply", "ERROR: 'scan.ply' is not a PLY file: it does not begin with 'ply'\n"},
      {"grid.dtm", "ERROR: cannot open DTM file 'grid.dtm', wrong signature '"},
      {"track.qi", "ERROR: corrupt QFIT header.\n"},
      {"tile.bin", "ERROR: corrupt terrasolid header. size != 56.\n"},
      {"shapes.shp", "ERROR: wrong shapefile code 0 != 9994\n"},
      {"grid.asc", "ERROR: was not able to find header in 'grid.asc': no ncols"},
      {"tile.las", "ERROR: wrong file signature '"},
      {"tile.vmb", "ERROR: wrong file signature '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    temp.write("file/" + name, file_zeros);
    const ToolResult by_name = run_tool(run("file", {"-i", name, "-every_nth", "1", "-o", "out.las"}));
    ASSERT_EQ(by_name.exit_code, 3) << by_name.err;
    ASSERT_EQ(by_name.err.rfind(c.message, 0), 0u) << by_name.err;
    ToolRun piped = run("pipe", {"-i", name, "-every_nth", "1", "-o", "out.las"});
    piped.file_size_limit = 4 << 20;
    const ToolResult through = through_pipe(name, zeros, piped);
    EXPECT_EQ(through.exit_code, 3);
    EXPECT_EQ(through.err, by_name.err);
    EXPECT_FALSE(temp.exists("pipe/out.las"));
    EXPECT_TRUE(temporary_folder_empty());
  }
  const ToolResult by_name = run_tool(run("file", {"-i", "tile.las", "-every_nth", "1", "-o", "out.las"}));
  ToolRun from_stdin = run("pipe", {"-stdin", "-every_nth", "1", "-o", "out.las"});
  from_stdin.file_size_limit = 4 << 20;
  from_stdin.stdin_data = zeros;
  const ToolResult s = run_tool(from_stdin);
  EXPECT_EQ(s.exit_code, 3);
  std::string err = by_name.err;
  err.replace(err.find("'tile.las'"), 10, "'stdin'");
  EXPECT_EQ(s.err, err);
  EXPECT_FALSE(temp.exists("pipe/out.las"));
  EXPECT_TRUE(temporary_folder_empty());
}

// A hold that cannot go on ends with an ERROR that names the input and the
// folder that ran out of room (here a file-size limit of 1 MB), before
// anything is written; the temporary folder is left empty.
TEST_F(HeldPipeInput, AHoldThatRunsOutOfRoomEndsWithAnErrorNamingTheInput) {
  std::string text;
  for (int k = 0; text.size() < (4u << 20); k++) text += std::to_string(k) + " " + std::to_string(k % 97) + " 12.5\n";
  const std::string folder = temp.file("tmp") + "/";
  const std::string full = "the limit of a file's size was reached in the temporary folder '" + folder + "'\n";

  ToolRun from_stdin = run("file", {"-stdin", "-itxt", "-every_nth", "1", "-o", "out.las"});
  from_stdin.stdin_data = text;
  from_stdin.file_size_limit = 1 << 20;
  const ToolResult r = run_tool(from_stdin);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "ERROR: cannot hold the text of 'stdin' for the second pass: " + full);

  ToolRun piped = run("pipe", {"-i", "in.txt", "-every_nth", "1", "-o", "out.las"});
  piped.file_size_limit = 1 << 20;
  const ToolResult p = through_pipe("in.txt", text, piped);
  EXPECT_EQ(p.exit_code, 3);
  EXPECT_EQ(p.err, "ERROR: cannot hold the bytes of pipe 'in.txt' for reading them again: " + full);

  EXPECT_FALSE(temp.exists("file/out.las"));
  EXPECT_FALSE(temp.exists("pipe/out.las"));
  EXPECT_TRUE(temporary_folder_empty());
}

// Runs that hold their input give the points of the file by name and leave
// nothing in the temporary folder; a named pipe, read again from its held
// bytes, takes the memory of the file by name (its points are not stored in
// memory as well).
TEST_F(HeldPipeInput, HeldInputReadsAsTheFileAndLeavesNothingBehind) {
  // Written line by line: the memory of a child counts what the test holds
  // when it forks.
  FILE* file = fopen(temp.file("file/in.txt").c_str(), "w");
  ASSERT_NE(file, nullptr);
  for (int k = 0; k < 500000; k++) {
    fprintf(file, "%.2f %.1f %d\n", 630000 + (k % 100000) * 7919LL % 100000 / 100.0, 4834000 + (k % 1000) / 10.0,
            100 + k % 50);
  }
  fclose(file);
  const ToolResult by_name = run_tool(run("file", {"-i", "in.txt", "-o", "name.las"}));
  ASSERT_EQ(by_name.exit_code, 0) << by_name.err;

  ToolResult p;
  {
    FifoFeed feed(temp.file("pipe/in.txt"), FifoFeed::FromFile{temp.file("file/in.txt")});
    ASSERT_TRUE(feed.ok());
    p = run_tool(run("pipe", {"-i", "in.txt", "-o", "pipe.las"}));
  }
  EXPECT_EQ(p.exit_code, 0) << p.err;
  EXPECT_EQ(temp.read("pipe/pipe.las"), temp.read("file/name.las"));
  ASSERT_GT(by_name.peak_memory_kb, 0);
  EXPECT_LE(p.peak_memory_kb, by_name.peak_memory_kb + 4096);
  EXPECT_TRUE(temporary_folder_empty());

  ToolRun from_stdin = run("file", {"-stdin", "-itxt", "-o", "stdin.las"});
  from_stdin.stdin_data = temp.read("file/in.txt");
  const ToolResult s = run_tool(from_stdin);
  EXPECT_EQ(s.exit_code, 0) << s.err;
  EXPECT_EQ(temp.read("file/stdin.las"), temp.read("file/name.las"));
  EXPECT_TRUE(temporary_folder_empty());
}

// The bytes of a LAS stream are held for the second pass on disk: a million
// points take the memory of the file by name through standard input and a
// named pipe, and give its bytes; a hold that runs out of room ends with an
// ERROR naming the input and the folder. One thread, so that the memory of
// threads in flight stays out.
TEST_F(HeldPipeInput, HeldBytesOfALasStreamTakeDiskNotMemory) {
  constexpr uint32_t COUNT = 1000000;
  lasfix::LasFile las;
  las.header.point_data_format = 1;
  las.header.number_of_point_records = COUNT;
  las.header.min_x = las.header.min_y = las.header.min_z = 0.0;
  las.header.max_x = las.header.max_y = las.header.max_z = 10000.0;
  const lasfix::Built built = las.build();
  // Written record by record: the memory of a child counts what the test
  // holds when it forks.
  FILE* file = fopen(temp.file("file/in.las").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  fwrite(built.bytes.data(), 1, built.bytes.size(), file);
  uint64_t state = 1;
  auto scattered = [&state]() {  // a 64-bit linear congruential step
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (uint32_t)(state >> 33);
  };
  for (uint32_t i = 0; i < COUNT; i++) {
    lasfix::Point point;
    point.X = (int32_t)(scattered() % 1000000);
    point.Y = (int32_t)(scattered() % 1000000);
    point.Z = (int32_t)(scattered() % 1000000);
    point.intensity = (uint16_t)scattered();
    point.gps_time = scattered() / 1000.0;
    const std::string record = lasfix::encode_point(point, 1, built.record_length);
    fwrite(record.data(), 1, record.size(), file);
  }
  fclose(file);
  auto one_thread = [this](const std::string& folder, const std::vector<std::string>& args) {
    ToolRun r = run(folder, args);
    r.environment.push_back("VOXSIFTER_THREADS=1");
    return r;
  };
  const ToolResult by_name = run_tool(one_thread("file", {"-i", "in.las", "-step", "100", "-o", "name.las"}));
  ASSERT_EQ(by_name.exit_code, 0) << by_name.err;
  ASSERT_GT(by_name.peak_memory_kb, 0);

  ToolResult p;
  {
    FifoFeed feed(temp.file("pipe/in.las"), FifoFeed::FromFile{temp.file("file/in.las")});
    ASSERT_TRUE(feed.ok());
    p = run_tool(one_thread("pipe", {"-i", "in.las", "-step", "100", "-o", "pipe.las"}));
  }
  EXPECT_EQ(p.exit_code, 0) << p.err;
  EXPECT_EQ(temp.read("pipe/pipe.las"), temp.read("file/name.las"));
  EXPECT_LE(p.peak_memory_kb, by_name.peak_memory_kb + 4096);
  EXPECT_TRUE(temporary_folder_empty());

  ToolRun from_stdin = one_thread("file", {"-stdin", "-step", "100", "-o", "stdin.las"});
  from_stdin.stdin_data = temp.read("file/in.las");
  const ToolResult s = run_tool(from_stdin);
  EXPECT_EQ(s.exit_code, 0) << s.err;
  EXPECT_EQ(temp.read("file/stdin.las"), temp.read("file/name.las"));
  EXPECT_TRUE(temporary_folder_empty());

  // 4 MB of room: the output would fit, the held bytes do not.
  from_stdin.file_size_limit = 4 << 20;
  const ToolResult full = run_tool(from_stdin);
  EXPECT_EQ(full.exit_code, 3);
  EXPECT_EQ(full.err, "ERROR: cannot hold the bytes of 'stdin' for reading them again: the limit of a file's size "
                      "was reached in the temporary folder '" +
                          temp.file("tmp") + "/'\n");
  EXPECT_TRUE(temporary_folder_empty());
}

// A hold that cannot go on, as the tool meets it unprepared: the file-size
// limit with SIGXFSZ at its default (which ended the run at the limit, exit
// status 153 and no word, from the first held byte on), or a temporary
// folder that cannot be written. An ERROR names the input and the folder,
// exit code 3, nothing is written and nothing left.
TEST_F(HeldPipeInput, AHoldThatCannotGoOnEndsWithAnErrorNamingTheInputAndTheFolder) {
  std::string text;
  for (int k = 0; text.size() < (2u << 20); k++) text += std::to_string(k) + " " + std::to_string(k % 97) + " 12.5\n";
  const std::string las = lasfix::points_along_x(2, 1, 100000).bytes();
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(temp.file("pipe").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(temp.file("locked").c_str(), 0555), 0);
  const std::string limit = "the limit of a file's size was reached in the temporary folder '" + temp.file("tmp") + "/'";
  const std::string locked = "cannot make a file in the temporary folder '" + temp.file("locked") + "/': Permission denied";
  const struct {
    const char* name;
    bool named_pipe;  // else standard input
    const std::string& bytes;
    std::vector<std::string> args;
    bool unwritable_folder;  // else a file-size limit of 1 MB
    std::string err;
  } cases[] = {
      {"las_stdin_limit", false, las, {"-stdin"}, false,
       "ERROR: cannot hold the bytes of 'stdin' for reading them again: " + limit + "\n"},
      {"text_stdin_limit", false, text, {"-stdin", "-itxt"}, false,
       "ERROR: cannot hold the text of 'stdin' for the second pass: " + limit + "\n"},
      {"las_pipe_limit", true, las, {"-i", "in.las"}, false,
       "ERROR: cannot hold the bytes of pipe 'in.las' for reading them again: " + limit + "\n"},
      {"las_stdin_unwritable", false, las, {"-stdin"}, true,
       "ERROR: cannot hold the bytes of 'stdin' for reading them again: " + locked + "\n"},
      {"las_pipe_unwritable", true, las, {"-i", "in.las"}, true,
       "ERROR: cannot hold the bytes of pipe 'in.las' for reading them again: " + locked + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "out.las"});
    ToolRun r = run("pipe", args);
    if (c.unwritable_folder) {
      r.environment = {"TMPDIR=" + temp.file("locked")};
      r.unprivileged = true;
    } else {
      r.file_size_limit = 1 << 20;
      r.file_size_signal_ignored = false;
    }
    ToolResult result;
    if (c.named_pipe) {
      FifoFeed feed(temp.file("pipe/in.las"), c.bytes);
      ASSERT_TRUE(feed.ok());
      ASSERT_EQ(chmod(temp.file("pipe/in.las").c_str(), 0666), 0);
      result = run_tool(r);
    } else {
      r.stdin_data = c.bytes;
      result = run_tool(r);
    }
    std::remove(temp.file("pipe/in.las").c_str());
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(temp.exists("pipe/out.las"));
    EXPECT_TRUE(temporary_folder_empty());
    EXPECT_TRUE(std::filesystem::is_empty(temp.file("locked")));
  }
}

// A TMPDIR that names no folder (one removed since) holds the bytes in /tmp,
// as the README says, not in the working directory: in a folder the user may
// not write, standard input is read as before (it was refused: "cannot make
// a file in the temporary folder './'").
TEST_F(HeldPipeInput, ATemporaryFolderThatIsNoneFallsBackToTmp) {
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(temp.file("readonly").c_str(), 0555), 0);
  ASSERT_EQ(mkdir(temp.file("out").c_str(), 0700), 0);
  ASSERT_EQ(chmod(temp.file("out").c_str(), 0777), 0);
  const std::string las = lasfix::points_along_x(2, 1, 1000).bytes();
  temp.write("file/in.las", las);
  temp.write("file/in.txt", "1 2 3\n4 5 6\n7 8 9\n");
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* input;
  } cases[] = {{"las", {"-stdin"}, "in.las"}, {"text", {"-stdin", "-itxt"}, "in.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult by_name = run_tool(run("file", {"-i", c.input, "-o", "name.las"}));
    ASSERT_LE(by_name.exit_code, 1) << by_name.err;
    ToolRun r;
    r.args = c.args;
    r.args.insert(r.args.end(), {"-o", temp.file("out/stdin.las")});
    r.cwd = temp.file("readonly");
    r.environment = {"TMPDIR=" + temp.file("removed")};
    r.unprivileged = true;
    r.stdin_data = temp.read(std::string("file/") + c.input);
    const ToolResult s = run_tool(r);
    EXPECT_EQ(s.exit_code, by_name.exit_code) << s.err;
    ASSERT_TRUE(temp.exists("out/stdin.las")) << s.err;
    EXPECT_EQ(temp.read("out/stdin.las"), temp.read("file/name.las"));
    std::remove(temp.file("out/stdin.las").c_str());
  }
}

// The same bytes by name, through standard input and through a named pipe
// give the same exit code, output and messages, standard input named 'stdin'
// in them as a file is by its name. Standard input was named '' ("the
// coordinates of '' are degrees") or 'stream' ("end-of-file after 300 of
// 4294967295 points for 'stream'").
TEST_F(HeldPipeInput, StandardInputIsNamedStdinInEveryMessage) {
  std::string claimed = lasfix::points_along_x(2, 1, 300).bytes();
  lasfix::put_u32(claimed, lasfix::header_offset("number_of_point_records"), 4294967295u);
  lasfix::LasFile geographic = lasfix::points_along_x(2, 1, 300);
  geographic.vlrs.push_back({"LASF_Projection", 34735, lasfix::geo_keys_payload({{1024, 0, 1, 2}})});
  lasfix::LasFile coarse = lasfix::points_along_x(2, 1, 300);
  coarse.header.x_scale_factor = 1e10;
  const struct {
    const char* name;
    std::string bytes;
    int exit_code;
    std::string err;  // @ for the input's name
  } cases[] = {
      {"count_beyond_the_records", claimed, 1,
       "WARNING: end-of-file after 300 of 4294967295 points for '@'\ndone with 'out.las'. total time T sec.\n"},
      {"degrees", geographic.bytes(), 1,
       "WARNING: the coordinates of '@' are degrees: the default step of 2 is 2 degrees of longitude and latitude. "
       "give the horizontal step in degrees with '-step' and the vertical step with '-step_z' after it, for example "
       "'-step 0.0001 -step_z 2'\ndone with 'out.las'. total time T sec.\n"},
      {"default_step_too_small", coarse.bytes(), 3,
       "ERROR: the default step of 2 is too small for the coordinates of '@'\n"},
  };
  auto named = [](std::string err, const std::string& name) {
    for (size_t at = err.find('@'); at != std::string::npos; at = err.find('@', at + name.size()))
      err.replace(at, 1, name);
    return err;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("file/in.las", c.bytes);
    std::remove(temp.file("file/out.las").c_str());
    const ToolResult by_name = run_tool(run("file", {"-i", "in.las", "-o", "out.las"}));
    EXPECT_EQ(by_name.exit_code, c.exit_code);
    EXPECT_EQ(without_times(by_name.err), named(c.err, "in.las"));
    const std::string output = temp.exists("file/out.las") ? temp.read("file/out.las") : "";

    ToolRun from_stdin = run("pipe", {"-stdin", "-o", "out.las"});
    from_stdin.stdin_data = c.bytes;
    const ToolResult s = run_tool(from_stdin);
    EXPECT_EQ(s.exit_code, c.exit_code);
    EXPECT_EQ(without_times(s.err), named(c.err, "stdin"));
    EXPECT_EQ(temp.exists("pipe/out.las") ? temp.read("pipe/out.las") : "", output);
    std::remove(temp.file("pipe/out.las").c_str());

    const ToolResult p = through_pipe("in.las", c.bytes, run("pipe", {"-i", "in.las", "-o", "out.las"}));
    std::remove(temp.file("pipe/in.las").c_str());
    EXPECT_EQ(p.exit_code, c.exit_code);
    EXPECT_EQ(without_times(p.err), named(c.err, "in.las"));
    EXPECT_EQ(temp.exists("pipe/out.las") ? temp.read("pipe/out.las") : "", output);
    std::remove(temp.file("pipe/out.las").c_str());
    EXPECT_TRUE(temporary_folder_empty());
  }
}

// A point count of 4294967295 or 2^31 over 300 records, LAS and VMB: what
// the voxel pass makes ahead is sized by the records the input can hold, not
// by the claim (by name that was half a gigabyte and 8 s to 100 s), and the
// run ends as ever, with the warning or the error of the file, by name,
// through standard input and through a named pipe.
TEST_F(HeldPipeInput, ACountBeyondTheRecordsSizesNothingByIt) {
  const std::string las = lasfix::points_along_x(2, 1, 300).bytes();
  temp.write("file/300.las", las);
  ASSERT_EQ(run_tool(run("file", {"-i", "300.las", "-every_nth", "1", "-chunk_size", "100", "-o", "300.vmb"})).exit_code,
            0);
  const std::string vmb = temp.read("file/300.vmb");
  const size_t count = lasfix::header_offset("number_of_point_records");
  for (const uint32_t claim : {4294967295u, 2147483648u}) {
    const struct {
      const char* name;
      std::string bytes;
      int exit_code;
      std::string message;  // @ for the input's name
    } cases[] = {
        {"las", las, 1, "WARNING: end-of-file after 300 of " + std::to_string(claim) + " points for '@'\n"},
        {"vmb", vmb, 3,
         "ERROR: 'end-of-file during chunk with index 3' after 300 of " + std::to_string(claim) + " points for '@'\n"},
    };
    for (auto c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(claim));
      lasfix::put_u32(c.bytes, count, claim);
      temp.write("file/in.las", c.bytes);
      ToolRun piped = run("pipe", {"-i", "in.las", "-o", "out.las"});
      ToolRun from_stdin = run("pipe", {"-stdin", "-o", "out.las"});
      from_stdin.stdin_data = c.bytes;
      const struct {
        const char* way;
        std::function<ToolResult()> run;
        const char* name;
      } ways[] = {
          {"by name", [&] { return run_tool(run("file", {"-i", "in.las", "-o", "out.las"})); }, "in.las"},
          {"standard input", [&] { return run_tool(from_stdin); }, "stdin"},
          {"named pipe", [&] { return through_pipe("in.las", c.bytes, piped); }, "in.las"},
      };
      for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        const ToolResult r = way.run();
        std::remove(temp.file("pipe/in.las").c_str());
        EXPECT_EQ(r.exit_code, c.exit_code);
        std::string message = c.message;
        message.replace(message.find('@'), 1, way.name);
        EXPECT_TRUE(r.err.starts_with(message)) << r.err;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        EXPECT_LT(r.peak_memory_kb, 64 << 10);
#endif
      }
    }
  }
}

// Memory that runs out for good (a preloaded allocator under a data-size
// limit) ends the run with an ERROR that names the input and says that
// memory ran out, from standard input as from the file by name; standard
// input needs no more memory than the file. It ended in "Unexpected
// exception: std::bad_alloc", naming neither, at limits the file ran under.
TEST_F(HeldPipeInput, MemoryThatRunsOutIsNamed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's runtime owns the allocator";
#else
  FILE* file = fopen(temp.file("file/in.txt").c_str(), "w");
  ASSERT_NE(file, nullptr);
  for (int k = 0; k < 200000; k++) fprintf(file, "%.2f %.2f %.2f\n", (k % 500) * 0.4, (k / 500) * 0.4, (k % 7) * 0.3);
  fclose(file);
  const std::string text = temp.read("file/in.txt");
  for (const long long megabytes : {8, 24}) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    auto limited = [megabytes](ToolRun r) {
      r.data_size_limit = megabytes << 20;
      r.environment.push_back(std::string("LD_PRELOAD=") + MEMORY_RUNS_OUT_LIBRARY);
      r.environment.push_back("VOXSIFTER_THREADS=1");
      return r;
    };
    std::remove(temp.file("file/name.las").c_str());
    const ToolResult by_name = run_tool(limited(run("file", {"-i", "in.txt", "-step", "0.2", "-o", "name.las"})));
    ToolRun from_stdin = limited(run("file", {"-stdin", "-itxt", "-step", "0.2", "-o", "stdin.las"}));
    from_stdin.stdin_data = text;
    const ToolResult s = run_tool(from_stdin);
    EXPECT_EQ(s.exit_code, by_name.exit_code);
    std::string err = without_times(by_name.err);
    for (size_t at = err.find("'in.txt'"); at != std::string::npos; at = err.find("'in.txt'", at))
      err.replace(at + 1, 6, "stdin");
    for (size_t at = err.find("name.las"); at != std::string::npos; at = err.find("name.las", at))
      err.replace(at, 8, "stdin.las");
    EXPECT_EQ(without_times(s.err), err);
    if (megabytes == 8) {
      EXPECT_EQ(s.exit_code, 3);
      EXPECT_NE(s.err.find("ERROR: out of memory "), std::string::npos) << s.err;
      EXPECT_NE(s.err.find(" 'stdin'\n"), std::string::npos) << s.err;
      EXPECT_FALSE(temp.exists("file/stdin.las"));
    } else {
      EXPECT_EQ(s.exit_code, 0) << s.err;
      EXPECT_EQ(temp.read("file/stdin.las"), temp.read("file/name.las"));
    }
    EXPECT_TRUE(temporary_folder_empty());
  }
#endif
}

}  // namespace
