// A ".pts" name through a named pipe, through the built voxsifter: the held
// bytes decide, by their first line, whether they are a PTS scan or plain
// text, as the file's do, so that the same bytes give the same points or the
// same refusal, and no message names an option that was not given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/fifo_feed.hpp"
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

}  // namespace
