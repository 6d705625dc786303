// The same bytes through a named pipe and standard input as from a file,
// through the built voxsifter: a ".pts" name's held bytes decide, by their
// first line, whether they are a PTS scan or plain text, as the file's do,
// and no message names an option that was not given; tables whose later
// lines the layout is held to, a table's records over line breaks,
// separators kept by a backslash and names by their meaning give the same
// points, warnings or refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "support/fifo_feed.hpp"
#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(PtsThroughNamedPipes, TheFirstLineDecidesAsForTheFile) {
  const struct Case {
    const char* what;
    std::string bytes;
    int exit_code;  // -1: whatever the file gives
  } cases[] = {
      {"no count line", "1 2 3\n4 5 6\n7 8 9\n", 0},
      {"a count line", "3\n1 2 3 10\n4 5 6 20\n7 8 9 30\n", 0},
      {"a count line with a word", "3 x\n1 2 3\n4 5 6\n", -1},
      {"nothing", "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    ASSERT_EQ(mkdir(temp.file("file").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(temp.file("pipe").c_str(), 0700), 0);
    // Each run in its own folder, so that both say the same.
    temp.write("file/scan.pts", c.bytes);
    const ToolResult by_name = run_voxsifter_in(temp.file("file"), {"-i", "scan.pts", "-every_nth", "1", "-o", "out.las"});
    if (c.exit_code >= 0) {
      EXPECT_EQ(by_name.exit_code, c.exit_code) << by_name.err;
    }
    ToolResult piped;
    {
      FifoFeed feed(temp.file("pipe/scan.pts"), c.bytes);
      ASSERT_TRUE(feed.ok());
      piped = run_voxsifter_in(temp.file("pipe"), {"-i", "scan.pts", "-every_nth", "1", "-o", "out.las"});
    }
    EXPECT_EQ(piped.exit_code, by_name.exit_code);
    EXPECT_EQ(piped.err, by_name.err);
    EXPECT_EQ(by_name.err.find("-ipts"), std::string::npos) << by_name.err;
    EXPECT_EQ(temp.exists("pipe/out.las"), temp.exists("file/out.las"));
    if (temp.exists("file/out.las") && temp.exists("pipe/out.las")) {
      EXPECT_EQ(temp.read("pipe/out.las"), temp.read("file/out.las"));
    }
  }
}

// Runs `bytes` as t.txt by name (in folder "file"), through a named pipe
// ("pipe") and on standard input ("stdin") with `options`: the same exit
// code, the same messages (standard input's naming it) and the same output
// or none. Gives back the run by name.
ToolResult run_alike(TempDir& temp, const std::string& bytes, const std::vector<std::string>& options) {
  for (const char* folder : {"file", "pipe", "stdin"}) EXPECT_EQ(mkdir(temp.file(folder).c_str(), 0700), 0);
  temp.write("file/t.txt", bytes);
  std::vector<std::string> args = {"-i", "t.txt"};
  args.insert(args.end(), options.begin(), options.end());
  const ToolResult by_name = run_voxsifter_in(temp.file("file"), args);
  ToolResult piped;
  {
    FifoFeed feed(temp.file("pipe/t.txt"), bytes);
    EXPECT_TRUE(feed.ok());
    if (feed.ok()) piped = run_voxsifter_in(temp.file("pipe"), args);
  }
  args = {"-stdin", "-itxt"};
  args.insert(args.end(), options.begin(), options.end());
  const ToolResult from_stdin = run_voxsifter_in(temp.file("stdin"), args, bytes);
  std::string err = from_stdin.err;
  for (size_t at; (at = err.find("'stdin'")) != std::string::npos;) err.replace(at, 7, "'t.txt'");
  EXPECT_EQ(piped.exit_code, by_name.exit_code);
  EXPECT_EQ(from_stdin.exit_code, by_name.exit_code);
  EXPECT_EQ(piped.err, by_name.err);
  EXPECT_EQ(err, by_name.err);
  for (const char* other : {"pipe/out.las", "stdin/out.las"}) {
    EXPECT_EQ(temp.exists(other), temp.exists("file/out.las")) << other;
    if (temp.exists(other) && temp.exists("file/out.las")) {
      EXPECT_EQ(temp.read(other), temp.read("file/out.las")) << other;
    }
  }
  return by_name;
}

// The lines after the first hundred are held to the layout wherever the
// bytes come from: a stream is held for the populate pass, and read again.
TEST(TablesThroughNamedPipes, EveryLineHeldToTheTableAsInTheFile) {
  std::string late_fraction = "# x y z\n";
  for (int k = 0; k < 150; k++) {
    late_fraction += std::to_string(631000 + 3 * k) + (k < 100 ? "" : ".5") + " 4834000.25 10.5 " + std::to_string(k) +
                     "\n";
  }
  const struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a separator ending every line", "x,y,z,intensity\n631000250,4834000500,10250,7,\n631001750,4834002000,11500,9,\n"},
      {"x with a fraction from row 101", late_fraction},
      {"a line of more fields", "x y z\n631000.25 4834000.5 10.25\n630 081.50 4830071.75 114.68\n631001.75 4834002 11.5\n"},
      {"a second table", "          x         y     z\n1 631000.25 4834000.5 10.25\n2 631001.75 4834002.0 11.50\n"
                         "     b    c   dd\n1 1.04 7.97 5.06\n"},
      {"quoted row names without names", "\"1\" 631000.25 4834000.5 10.25\n\"2\" 631001.75 4834002 11.5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    const ToolResult by_name = run_alike(temp, c.bytes, {"-o", "out.las"});
    EXPECT_EQ(by_name.exit_code, by_name.err.find("WARNING") == std::string::npos ? 0 : 1) << by_name.err;
    EXPECT_TRUE(temp.exists("file/out.las"));
  }
}

// A data frame's table of 150 points, 40 of them under a label over two
// lines, as to_csv(index=False) writes it.
std::string labels_over_lines() {
  std::string text = "id,label,x,y,z\n";
  for (int k = 0; k < 150; k++) {
    char line[128];
    std::snprintf(line, sizeof line, k % 4 == 1 ? "%d,\"two\nlines %d\",%.2f,%.2f,%.2f\n" : "%d,one %d,%.2f,%.2f,%.2f\n",
                  k + 100, k, 630000 + k * 0.25, 4830000 + k * 0.5, 100 + k * 0.125);
    text += line;
  }
  return text;
}

// Records over line breaks, separators kept by a backslash and names read by
// their meaning give the same points, warnings or refusal wherever the bytes
// come from.
TEST(TablesThroughNamedPipes, RecordsAndNamesAsTheFile) {
  const struct Case {
    const char* what;
    std::string bytes;
    int exit_code;
    size_t points;
  } cases[] = {
      {"labels over two lines", labels_over_lines(), 1, 150},
      {"a quote no line closes", "id,label,x,y,z\n1,\"open,1,2,3\n2,b,4,5,6\n", 1, 1},
      {"separators kept by a backslash", "label x y z\nline\\ 0 1.5 2.5 3.5\nc\\\\d 4.5 5.5 6.5\n", 1, 2},
      {"survey names", "Point,Northing,Easting,Elevation,Description\n1,4834000.5,631000.25,10.25,CP1\n", 1, 1},
      {"a comment that may name the columns", "# N E H\n4834000.5 631000.25 10.25\n", 1, 1},
      {"words that name no coordinate", "N,E,H\n4834000.5,631000.25,10.25\n", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    const ToolResult by_name = run_alike(temp, c.bytes, {"-every_nth", "1", "-o", "out.las"});
    EXPECT_EQ(by_name.exit_code, c.exit_code) << by_name.err;
    EXPECT_EQ(temp.exists("file/out.las"), c.exit_code != 3);
    if (temp.exists("file/out.las")) {
      EXPECT_EQ(lasfix::parse(temp.read("file/out.las")).points.size(), c.points);
    }
  }
}

}  // namespace
