// Text input as spreadsheets, data frames and older systems write it, through
// the built voxsifter: lines ended by a carriage return alone.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

using Xyz = std::array<double, 3>;

class TextColumnsCli : public ::testing::Test {
 protected:
  TempDir temp;

  ToolResult run(const std::vector<std::string>& args, const std::string& stdin_data = "") {
    return run_voxsifter_in(temp.path(), args, stdin_data);
  }
};

std::vector<Xyz> coordinates(const lasfix::Parsed& p) {
  std::vector<Xyz> xyz;
  const lasfix::Header& h = p.header;
  for (const lasfix::Point& point : p.points) {
    xyz.push_back({point.X * h.x_scale_factor + h.x_offset, point.Y * h.y_scale_factor + h.y_offset,
                   point.Z * h.z_scale_factor + h.z_offset});
  }
  return xyz;
}

const std::string DONE = "done with 'out.las'. total time T sec.\n";
// A carriage return alone ends a line, as a line feed and both together do,
// in a file and on standard input.
TEST_F(TextColumnsCli, LineBreaks) {
  const std::vector<Xyz> three = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"line feeds", "1 2 3\n4 5 6\n7 8 9\n"},
      {"both", "1 2 3\r\n4 5 6\r\n7 8 9\r\n"},
      {"carriage returns", "1 2 3\r4 5 6\r7 8 9\r"},
      {"mixed, the last without", "1 2 3\r4 5 6\r\n7 8 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("p.txt", c.text);
    ToolResult r = run({"-i", "p.txt", "-every_nth", "1", "-o", "out.las"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "counted 3 points in populate pass.\n" + DONE);
    EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), three);

    r = run({"-stdin", "-itxt", "-every_nth", "1", "-o", "out.las"}, "x y z\r" + c.text);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "Column description detected. Parse string is xyz\n" + DONE);
    EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), three);
  }
}

}  // namespace
