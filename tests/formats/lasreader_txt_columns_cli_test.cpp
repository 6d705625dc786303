// Text input as spreadsheets, data frames and older systems write it, through
// the built voxsifter: header lines with quoted or capitalised names, an
// unnamed index column, a header that names no coordinates, and lines ended
// by a carriage return alone.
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

using lasfix::coordinates;

const std::string DONE = "done with 'out.las'. total time T sec.\n";
const std::vector<Xyz> TWO_POINTS = {{631000.25, 4834000.5, 10.25}, {631001.75, 4834002, 11.5}};

// The header line names the columns however the exporter wrote them; the
// points are where the data says, with their intensities.
TEST_F(TextColumnsCli, HeaderLinesAsExportersWriteThem) {
  const std::string data = "631000.25,4834000.50,10.25,7\n631001.75,4834002.00,11.50,9\n";
  const std::string index_data = "0,631000.25,4834000.50,10.25,7\n1,631001.75,4834002.00,11.50,9\n";
  struct Case {
    const char* name;
    std::string text;
    std::string parse_string;
  } cases[] = {
      {"quoted names", "\"X\",\"Y\",\"Z\",\"Intensity\"\n" + data, "xyzi"},
      {"capitals", "X,Y,Z,Intensity\n" + data, "xyzi"},
      {"an index without a name", ",x,y,z,intensity\n" + index_data, "sxyzi"},
      {"a quoted index without a name", "\"\";\"x\";\"y\";\"z\";\"intensity\"\r\n" + index_data, "sxyzi"},
      {"a byte order mark first", "\xEF\xBB\xBFx,y,z,intensity\r\n" + data, "xyzi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("p.csv", c.text);
    const ToolResult r = run({"-i", "p.csv", "-every_nth", "1", "-o", "out.las"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "Column description detected. Parse string is " + c.parse_string +
                         "\ncounted 2 points in populate pass.\n" + DONE);
    const lasfix::Parsed out = lasfix::parse(temp.read("out.las"));
    EXPECT_EQ(coordinates(out), TWO_POINTS);
    ASSERT_EQ(out.points.size(), 2u);
    EXPECT_EQ(out.points[0].intensity, 7);
    EXPECT_EQ(out.points[1].intensity, 9);
  }
}

// A header line from which no x, y and z can be taken gives no points at the
// origin: the run ends naming the file and the line, and writes nothing.
// With "-iparse" the user says where the coordinates are.
TEST_F(TextColumnsCli, HeaderWithoutCoordinates) {
  temp.write("ids.csv", "\"id\",\"x_coord\",\"y_coord\",\"height\"\n0,631000.25,4834000.50,10.25\n");
  temp.write("titled.txt", "survey of 2019\nid x_m y_m h_m\n0 631000.25 4834000.50 10.25\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"quoted", {"-i", "ids.csv"}},
      {"a title line", {"-i", "titled.txt"}},
      {"after skipped lines", {"-i", "titled.txt", "-iskip", "1"}},
      {"standard input", {"-stdin", "-itxt"}},
  };
  const std::string errors[] = {
      "ERROR: the column description in line 1 of 'ids.csv' does not name x, y and z: "
      "'\"id\",\"x_coord\",\"y_coord\",\"height\"'. use '-iparse' to say which columns hold them\n",
      "ERROR: the column description in line 1 of 'titled.txt' does not name x, y and z: 'survey of 2019'. use "
      "'-iparse' to say which columns hold them\n",
      "ERROR: the column description in line 2 of 'titled.txt' does not name x, y and z: 'id x_m y_m h_m'. use "
      "'-iparse' to say which columns hold them\n",
      "ERROR: the column description in line 1 of 'stdin' does not name x, y and z: 'id x_m y_m h_m'. use "
      "'-iparse' to say which columns hold them\n",
  };
  for (size_t k = 0; k < std::size(cases); k++) {
    SCOPED_TRACE(cases[k].name);
    std::vector<std::string> args = cases[k].args;
    args.insert(args.end(), {"-every_nth", "1", "-o", "out.las"});
    const ToolResult r = run(args, "id x_m y_m h_m\n0 1 2 3\n");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, errors[k]);
    EXPECT_FALSE(temp.exists("out.las"));
  }

  const ToolResult r = run({"-i", "ids.csv", "-iparse", "sxyz", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "WARNING: unknown parse item 'id'. skipping ...\n"
            "WARNING: unknown parse item 'x_coord'. skipping ...\n"
            "WARNING: unknown parse item 'y_coord'. skipping ...\n"
            "WARNING: unknown parse item 'height'. skipping ...\n"
            "Column description detected. Parse string is ssss\n"
            "WARNING: input parse string is 'sxyz' but the column description produced 'ssss'. User input has the "
            "precedence.\ncounted 1 points in populate pass.\n" +
                DONE);
  EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), (std::vector<Xyz>{{631000.25, 4834000.5, 10.25}}));
}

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
