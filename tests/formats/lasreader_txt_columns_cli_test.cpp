// Text input as spreadsheets, data frames, array savers and older systems
// write it, through the built voxsifter: header lines with quoted or
// capitalised names or behind a comment mark, an unnamed index column,
// names that hold punctuation, a header that names no coordinates, lines
// ended by a carriage return alone, values that are missing or no numbers,
// every field quoted, decimal commas whatever the separator, fractions in
// columns of whole numbers, and lines that no pass reads.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

using Xyz = std::array<double, 3>;

using lasfix::coordinates;

const std::string DONE = "done with 'out.las'. total time T sec.\n";
const std::vector<Xyz> TWO_POINTS = {{631000.25, 4834000.5, 10.25}, {631001.75, 4834002, 11.5}};

class TextColumnsCli : public ::testing::Test {
 protected:
  TempDir temp;

  ToolResult run(const std::vector<std::string>& args, const std::string& stdin_data = "") {
    return run_voxsifter_in(temp.path(), args, stdin_data);
  }

  // A run into out.las that read TWO_POINTS under the parse string its
  // header gave, skipping the one column named `unknown` (none if empty),
  // or the column the lines hold beyond the names (`unnamed`: the warning).
  lasfix::Parsed expect_two_points(const ToolResult& r, const std::string& parse_string,
                                   const std::string& unknown = "", const std::string& unnamed = "") {
    EXPECT_EQ(r.exit_code, unknown.empty() && unnamed.empty() ? 0 : 1);
    EXPECT_EQ(r.err, (unknown.empty() ? "" : "WARNING: unknown parse item '" + unknown + "'. skipping ...\n") +
                         unnamed + "Column description detected. Parse string is " + parse_string +
                         "\ncounted 2 points in populate pass.\n" + DONE);
    lasfix::Parsed out = lasfix::parse(temp.read("out.las"));
    EXPECT_EQ(coordinates(out), TWO_POINTS);
    return out;
  }
};

// The header line names the columns however the exporter wrote them; the
// points are where the data says, with their intensities.
TEST_F(TextColumnsCli, HeaderLinesAsExportersWriteThem) {
  const std::string data = "631000.25,4834000.50,10.25,7\n631001.75,4834002.00,11.50,9\n";
  const std::string index_data = "0,631000.25,4834000.50,10.25,7\n1,631001.75,4834002.00,11.50,9\n";
  const std::string spaced_data =
      "6.3100025e+05 4.8340005e+06 1.025e+01 7\n6.3100175e+05 4.834002e+06 1.15e+01 9\n";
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
      {"behind a hash mark", "# x y z intensity\n" + spaced_data, "xyzi"},
      {"behind a hash mark without a space", "#X,Y,Z,Intensity\n" + data, "xyzi"},
      {"behind a double slash", "//X,Y,Z,Intensity\n" + data, "xyzi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("p.csv", c.text);
    const lasfix::Parsed out =
        expect_two_points(run({"-i", "p.csv", "-every_nth", "1", "-o", "out.las"}), c.parse_string);
    ASSERT_EQ(out.points.size(), 2u);
    EXPECT_EQ(out.points[0].intensity, 7);
    EXPECT_EQ(out.points[1].intensity, 9);
  }
}

// A data frame's index is written under an empty name: a header that
// begins with the separator, whatever it is, or one that leaves the name out
// while the data lines carry one value more than it names. The names never
// shift; blanks that align the names or indent the data change nothing.
TEST_F(TextColumnsCli, DataFrameIndexWhateverTheSeparator) {
  struct Case {
    const char* name;
    std::string text;
    std::string parse_string;
    std::string unnamed = "";  // the warning of an index the header does not name
  } cases[] = {
      {"index, blanks", " x y z\n0 631000.25 4834000.5 10.25\n1 631001.75 4834002.0 11.5\n", "sxyz"},
      {"index, tabs", "\tx\ty\tz\n0\t631000.25\t4834000.5\t10.25\n1\t631001.75\t4834002.0\t11.5\n", "sxyz"},
      {"index, commas", ",x,y,z\n0,631000.25,4834000.5,10.25\n1,631001.75,4834002.0,11.5\n", "sxyz"},
      {"index without a name in the header",
       "\"x\" \"y\" \"z\"\n\"1\" 631000.25 4834000.5 10.25\n\"2\" 631001.75 4834002 11.5\n", "sxyz"},
      {"index without a name in the header, unquoted", "x y z\n1 631000.25 4834000.5 10.25\n2 631001.75 4834002 11.5\n",
       "sxyz", "WARNING: column 1 of 'p.txt' has no name and holds the row numbers. skipping ...\n"},
      {"index of words", " x y z\n\"row a\" 631000.25 4834000.5 10.25\nb 631001.75 4834002.0 11.5\n", "sxyz"},
      {"aligned, with index",
       "           x           y      z\n0  631000.25  4834000.50  10.25\n1  631001.75  4834002.00  11.50\n", "sxyz"},
      {"aligned, without index",
       "        x          y      z\n631000.25 4834000.50 10.25\n631001.75 4834002.00 11.50\n", "xyz"},
      {"indented data", "x y z\n   631000.25   4834000.50       10.25\n   631001.75   4834002.00       11.50\n",
       "xyz"},
      {"an empty last column", "x,y,z\n631000.25,4834000.50,10.25,\n631001.75,4834002.00,11.50,\n", "xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("p.txt", c.text);
    expect_two_points(run({"-i", "p.txt", "-every_nth", "1", "-o", "out.las"}), c.parse_string, "", c.unnamed);
  }
  // Lines indented without a header read as they always did.
  temp.write("p.txt", "  631000.25 4834000.5 10.25\n  631001.75 4834002 11.5\n");
  const ToolResult r = run({"-i", "p.txt", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "counted 2 points in populate pass.\n" + DONE);
  EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), TWO_POINTS);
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
  const std::string example = ", one letter for each of its 4 columns, such as '-iparse sxyz'\n";
  const std::string errors[] = {
      "ERROR: the column description in line 1 of 'ids.csv' does not name x, y and z: "
      "'\"id\",\"x_coord\",\"y_coord\",\"height\"'. use '-iparse' to say which columns hold them" + example,
      "ERROR: the column description in line 1 of 'titled.txt' does not name x, y and z: 'survey of 2019'. use "
      "'-iparse' to say which columns hold them" + example,
      "ERROR: the column description in line 2 of 'titled.txt' does not name x, y and z: 'id x_m y_m h_m'. use "
      "'-iparse' to say which columns hold them" + example,
      "ERROR: the column description in line 1 of 'stdin' does not name x, y and z: 'id x_m y_m h_m'. use "
      "'-iparse' to say which columns hold them" + example,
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
    EXPECT_EQ(r.err, "Column description detected. Parse string is xyz\ncounted 3 points in populate pass.\n" + DONE);
    EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), three);
  }
}

// A missing coordinate is no point: "nan" (as array savers write a missing
// value), infinities and empty columns (as data frames write one) leave their
// line out, and one warning per file counts them and names the first line.
// Never a point at 0, in a file or on standard input, whether the file is
// read twice (one pass after the populate pass) or four times (voxels).
TEST_F(TextColumnsCli, LinesWithoutCoordinatesAreLeftOut) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    std::vector<Xyz> points;
    std::string warning;  // with the file name as @
  } cases[] = {
      {"nan in z", "1 2 3\n4 5 nan\n7 8 9\n", {}, {{1, 2, 3}, {7, 8, 9}}, "1 lines of '@' have an x, y or z that is "
       "empty or not a finite number, the first line 2. left out"},
      {"nan in x, first", "nan 5 6\n1 2 3\n", {}, {{1, 2, 3}}, "1 lines of '@' have an x, y or z that is empty or "
       "not a finite number, the first line 1. left out"},
      {"infinities and NaN, behind a description", "x y z\r\n1 2 3\r\n-inf 5 6\r\n4 5 NaN\r\n7 8 inf\r\n9 9 9\r\n",
       {}, {{1, 2, 3}, {9, 9, 9}}, "3 lines of '@' have an x, y or z that is empty or not a finite number, the first "
       "line 3. left out"},
      {"an empty z", "1.5,2.5,3.5,7\n4.5,5.5,,8\n", {"-iparse", "xyz"}, {{1.5, 2.5, 3.5}},
       "1 lines of '@' have an x, y or z that is empty or not a finite number, the first line 2. left out"},
      {"empty columns as a data frame writes them",
       "x,y,z,intensity\n1.5,2.5,3.5,7\n,5.5,6.5,8\n4.5, ,6.5,8\n4.5,5.5,,8\n4.5,5.5,\n4.5,,6.5\n7.5 , 8.5 , 9.5 ,9\n",
       {"-iparse", "xyz"}, {{1.5, 2.5, 3.5}, {7.5, 8.5, 9.5}},
       "5 lines of '@' have an x, y or z that is empty or not a finite number, the first line 3. left out"},
  };
  for (const Case& c : cases) {
    for (const bool from_stdin : {false, true}) {
      for (const char* mode : {"-every_nth", "-step"}) {
        SCOPED_TRACE(std::string(c.name) + (from_stdin ? ", standard input, " : ", ") + mode);
        temp.write("p.txt", c.text);
        std::vector<std::string> args = {"-o", "out.las", mode, mode == std::string("-step") ? "0.001" : "1"};
        if (from_stdin) {
          args.insert(args.end(), {"-stdin", "-itxt"});
        } else {
          args.insert(args.end(), {"-i", "p.txt"});
        }
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolResult r = run(args, from_stdin ? c.text : "");
        std::string warning = c.warning;
        warning.replace(warning.find('@'), 1, from_stdin ? "stdin" : "p.txt");
        const bool described = c.text[0] == 'x';
        const std::string expected =
            (described ? std::string("Column description detected. Parse string is ") +
                             (c.text[1] == ',' ? "xyzi" : "xyz") + "\n"
                       : std::string()) +
            (described && !c.options.empty() ? "WARNING: input parse string is 'xyz' but the column description "
                                               "produced 'xyzi'. User input has the precedence.\n"
                                             : "") +
            "WARNING: " + warning + "\n" + "counted " + std::to_string(c.points.size()) +
            " points in populate pass.\n" + DONE;
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, expected);
        const lasfix::Parsed out = lasfix::parse(temp.read("out.las"));
        EXPECT_EQ(coordinates(out), c.points);
        EXPECT_EQ(*out.header.min_x, c.points.front()[0]);
        EXPECT_EQ(*out.header.max_z, c.points.back()[2]);
      }
    }
  }

  // Nothing but missing coordinates: nothing to read, and nothing written.
  temp.write("none.txt", "nan nan nan\n1 2\n");
  const ToolResult r = run({"-i", "none.txt", "-every_nth", "1", "-o", "none.las"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err,
            "WARNING: cannot parse '1 2' with 'xyz'. skipping ...\n"
            "WARNING: 1 lines of 'none.txt' have an x, y or z that is empty or not a finite number, the first line 1. "
            "left out\nERROR: could not parse any lines with 'xyz'\n");
  EXPECT_FALSE(temp.exists("none.las"));
}

// Spaces and tabs pad columns however many there are; only a comma or a
// semicolon with nothing before it ends an empty column. An empty column of
// another field does not take the next column's value: the line does not
// parse, in the populate pass as in the reading pass, so that it is neither
// counted nor in the box, and that is said as such, not as a file that ended
// early.
TEST_F(TextColumnsCli, EmptyColumnsTakeNoNeighboursValue) {
  temp.write("p.txt", "1  2\t\t3  7\n1,2,3,,9\n4 ,\t5 ;6,8\n");
  const ToolResult r = run({"-i", "p.txt", "-iparse", "xyzi", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 1);
  const std::string empty = "WARNING: cannot parse '1,2,3,,9' with 'xyzi'. skipping ...\n";
  EXPECT_EQ(r.err, empty + "counted 2 points in populate pass.\n" + DONE);
  const lasfix::Parsed out = lasfix::parse(temp.read("out.las"));
  EXPECT_EQ(coordinates(out), (std::vector<Xyz>{{1, 2, 3}, {4, 5, 6}}));
  ASSERT_EQ(out.points.size(), 2u);
  EXPECT_EQ(out.points[0].intensity, 7);
  EXPECT_EQ(out.points[1].intensity, 8);

  // An intensity a data frame left empty on its last line, thinned by the
  // voxel rule, which reads the file twice more: said once, none of a cut.
  temp.write("q.csv", "x,y,z,intensity\n1.5,2.5,3.5,10\n4.5,5.5,6.5,20\n7.5,8.5,9.5,\n");
  const ToolResult q = run({"-i", "q.csv", "-o", "q.las"});
  EXPECT_EQ(q.exit_code, 1);
  const std::string refused = "WARNING: cannot parse '7.5,8.5,9.5,' with 'xyzi'. skipping ...\n";
  EXPECT_EQ(q.err, "Column description detected. Parse string is xyzi\n" + refused +
                       "counted 2 points in populate pass.\n" + "done with 'q.las'. total time T sec.\n");
  EXPECT_EQ(lasfix::parse(temp.read("q.las")).points.size(), 2u);
}

// An empty attribute column holds the attribute's no-data value, which stays
// out of its range: the declared one, NaN for a float without one. An
// integer without one has no value for nothing: the line does not parse.
TEST_F(TextColumnsCli, EmptyAttributeColumnsHoldNoData) {
  temp.write("p.csv", "1,2,3,,\n4,5,6,2.5,7\n7,8,9,3.5,\n");
  const ToolResult r = run({"-i", "p.csv", "-iparse", "xyz01", "-iadd_extra", "9", "height", "f32", "-iadd_extra",
                            "3", "quality", "u16", "1", "0", "1", "0", "65535", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "counted 3 points in populate pass.\n" + DONE);
  const lasfix::Parsed out = lasfix::parse(temp.read("out.las"));
  ASSERT_EQ(out.points.size(), 3u);
  const std::string& first = out.points[0].extra_bytes;
  EXPECT_TRUE(std::isnan(lasfix::get_f32(first, 0)));
  EXPECT_EQ(lasfix::get_u16(first, 4), 65535);
  EXPECT_EQ(lasfix::get_f32(out.points[1].extra_bytes, 0), 2.5f);
  EXPECT_EQ(lasfix::get_u16(out.points[1].extra_bytes, 4), 7);
  EXPECT_EQ(lasfix::get_u16(out.points[2].extra_bytes, 4), 65535);
  // The descriptors' ranges: of the values, not of the no-data values.
  std::string descriptors;
  for (const lasfix::Vlr& v : out.vlrs) {
    if (v.user_id == "LASF_Spec" && v.record_id == 4) descriptors = v.payload;
  }
  ASSERT_EQ(descriptors.size(), 384u);
  EXPECT_EQ(lasfix::get_f64(descriptors, 64), 2.5);   // height min
  EXPECT_EQ(lasfix::get_f64(descriptors, 88), 3.5);   // height max
  EXPECT_EQ(lasfix::get_u64(descriptors, 192 + 64), 7u);  // quality min
  EXPECT_EQ(lasfix::get_u64(descriptors, 192 + 88), 7u);  // quality max

  const ToolResult integer = run({"-i", "p.csv", "-iparse", "xyz01", "-iadd_extra", "9", "height", "f32",
                                  "-iadd_extra", "3", "quality", "u16", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(integer.exit_code, 1);
  EXPECT_EQ(integer.err,
            "WARNING: cannot parse '1,2,3,,' with 'xyz01'. skipping ...\n"
            "WARNING: cannot parse '7,8,9,3.5,' with 'xyz01'. skipping ...\ncounted 1 points in populate pass.\n" +
                DONE);
  EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), (std::vector<Xyz>{{4, 5, 6}}));
}

// Columns described as separated by semicolons leave the comma to decimals,
// which are not read: the run ends naming the file and the line, with
// nothing written. Decimal points in such a file read as always.
TEST_F(TextColumnsCli, DecimalCommasAreRefused) {
  struct Case {
    const char* name;
    std::string text;
    bool from_stdin;
    std::string err;
  } cases[] = {
      {"every line", "x;y;z\n631000,25;4834000,50;10,25\n", false,
       "ERROR: line 2 of 'p.csv' has a decimal comma: '631000,25;4834000,50;10,25'. decimal commas are not read, "
       "write the numbers with decimal points\n"},
      {"a later line, quoted names", "\"x\";\"y\";\"z\"\r\n631000;4834000;10\r\n631000,5;4834000;10\r\n", false,
       "ERROR: line 3 of 'p.csv' has a decimal comma: '631000,5;4834000;10'. decimal commas are not read, write the "
       "numbers with decimal points\n"},
      {"standard input", "X;Y;Z\n631000,25;4834000,50;10,25\n", true,
       "ERROR: line 2 of 'stdin' has a decimal comma: '631000,25;4834000,50;10,25'. decimal commas are not read, "
       "write the numbers with decimal points\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("p.csv", c.text);
    const ToolResult r = c.from_stdin ? run({"-stdin", "-itxt", "-every_nth", "1", "-o", "out.las"}, c.text)
                                      : run({"-i", "p.csv", "-every_nth", "1", "-o", "out.las"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "Column description detected. Parse string is xyz\n" + c.err);
    EXPECT_FALSE(temp.exists("out.las"));
  }

  temp.write("p.csv", "x;y;z\n631000.25;4834000.50;10.25\n631001.75;4834002;11.5\n");
  const ToolResult r = run({"-i", "p.csv", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "Column description detected. Parse string is xyz\ncounted 2 points in populate pass.\n" + DONE);
  EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), TWO_POINTS);
}

// A comma between two digits where commas do not separate the columns is a
// decimal comma, whatever separates them: tabs, blanks or semicolons, with
// a header or without, and inside quotes where commas do separate them. The
// run ends at the first such line with nothing written; "-comma_not_point"
// reads them as decimal points instead.
TEST_F(TextColumnsCli, DecimalCommasWhateverTheSeparator) {
  const std::vector<Xyz> points = {{1000.5, 2000.5, 10.25}, {1001.5, 2001.5, 11.25}};
  const std::string described = "Column description detected. Parse string is ";
  struct Case {
    const char* name;
    std::string text;
    bool from_stdin;
    std::string description;  // what the run says of a header line first
    int line;                 // the first line with a decimal comma
  } cases[] = {
      {"blanks, no header", "1000,5 2000,5 10,25\n1001,5 2001,5 11,25\n", false, "", 1},
      {"blanks on standard input", "1000,5 2000,5 10,25\n1001,5 2001,5 11,25\n", true, "", 1},
      {"tabs behind a data frame's index and header", "\tx\ty\tz\n0\t1000,5\t2000,5\t10,25\n1\t1001,5\t2001,5\t11,25\n",
       false, described + "sxyz\n", 2},
      {"tabs, the first line without a comma", "1000.5\t2000.5\t10.25\n1001,5\t2001,5\t11,25\n", false, "", 2},
      {"semicolons, no header", "1000,5;2000,5;10,25\n1001,5;2001,5;11,25\n", false, "", 1},
      {"commas, the numbers quoted", "x,y,z\n\"1000,5\",\"2000,5\",\"10,25\"\n\"1001,5\",\"2001,5\",\"11,25\"\n", false,
       described + "xyz\n", 2},
      // Names whose separator the lines do not hold split the lines by every
      // separator, the decimal commas first.
      {"semicolons under blank names", "x y z\n1000,5;2000,5;10,25\n1001,5;2001,5;11,25\n", false,
       described + "xyz\n", 2},
      {"blanks under semicolon names", "x;y;z\n1000,5 2000,5 10,25\n1001,5 2001,5 11,25\n", false,
       described + "xyz\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("p.txt", c.text);
    for (const bool read_them : {false, true}) {
      std::vector<std::string> args = {"-every_nth", "1", "-o", "out.las"};
      if (c.from_stdin) {
        args.insert(args.end(), {"-stdin", "-itxt"});
      } else {
        args.insert(args.end(), {"-i", "p.txt"});
      }
      if (read_them) args.push_back("-comma_not_point");
      const ToolResult r = run(args, c.from_stdin ? c.text : "");
      if (!read_them) {
        size_t end_of_line = 0;
        for (int k = 1; k < c.line; k++) end_of_line = c.text.find('\n', end_of_line) + 1;
        const std::string line = c.text.substr(end_of_line, c.text.find('\n', end_of_line) - end_of_line);
        EXPECT_EQ(r.exit_code, 3);
        EXPECT_EQ(r.err, c.description + "ERROR: line " + std::to_string(c.line) + " of '" +
                             (c.from_stdin ? "stdin" : "p.txt") + "' has a decimal comma: '" + line +
                             "'. decimal commas are not read, write the numbers with decimal points\n");
        EXPECT_FALSE(temp.exists("out.las"));
        continue;
      }
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, c.description + "counted 2 points in populate pass.\n" + DONE);
      EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), points);
      std::remove(temp.file("out.las").c_str());
    }
  }

  // Where commas separate the columns, a comma between digits is one of
  // them, with "-comma_not_point" too.
  temp.write("p.csv", "1000,5,2000\n1,2,3\n");
  for (const bool read_them : {false, true}) {
    std::vector<std::string> args = {"-i", "p.csv", "-every_nth", "1", "-o", "out.las"};
    if (read_them) args.push_back("-comma_not_point");
    const ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "counted 2 points in populate pass.\n" + DONE);
    EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), (std::vector<Xyz>{{1000, 5, 2000}, {1, 2, 3}}));
  }
}

// A fraction in a column whose field holds whole numbers (colours, classes,
// returns, user data, intensities) would be cut: the run ends before
// anything is written, naming the line, the column's letter and the text. A
// whole number written with a point or an exponent is that number, and an
// intensity with a scale of its own may hold fractions.
TEST_F(TextColumnsCli, FractionsInColumnsOfWholeNumbers) {
  struct Refused {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    bool from_stdin;
    std::string err;  // with the file name as @
  } refused[] = {
      {"colours from 0 to 1, as a cloud library writes them",
       "1.5 2.5 3.5 0.5000000000 0.2500000000 1.0000000000\n4.25 5.5 6.75 0.0000000000 1.0000000000 0.0000000000\n",
       {"-iparse", "xyzRGB"}, false,
       "line 1 of '@' has '0.5000000000' in the column of 'R', which holds whole numbers"},
      {"an intensity in a later line", "1 2 3 7\n4 5 6 0.5\n", {"-iparse", "xyzi"}, false,
       "line 2 of '@' has '0.5' in the column of 'i', which holds whole numbers"},
      {"an intensity on standard input", "1 2 3 7\n4 5 6 0.97\n", {"-iparse", "xyzi"}, true,
       "line 2 of '@' has '0.97' in the column of 'i', which holds whole numbers"},
      {"a quoted class", "\"1\",\"2\",\"3\",\"2\"\n\"4\",\"5\",\"6\",\"2.5\"\n", {"-iparse", "xyzc"}, false,
       "line 2 of '@' has '2.5' in the column of 'c', which holds whole numbers"},
      {"user data with an exponent", "1 2 3 25e-1\n", {"-iparse", "xyzu"}, false,
       "line 1 of '@' has '25e-1' in the column of 'u', which holds whole numbers"},
      {"a return number", "1 2 3 1.5 2\n", {"-iparse", "xyzrn"}, false,
       "line 1 of '@' has '1.5' in the column of 'r', which holds whole numbers"},
      {"an HSV hue", "1 2 3 120.5 100 100\n", {"-iparse", "xyz(HSV)"}, false,
       "line 1 of '@' has '120.5' in the column of '(HSV)', which holds whole numbers"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    temp.write("p.txt", c.text);
    std::vector<std::string> args = {"-every_nth", "1", "-o", "out.las"};
    if (c.from_stdin) {
      args.insert(args.end(), {"-stdin", "-itxt"});
    } else {
      args.insert(args.end(), {"-i", "p.txt"});
    }
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult r = run(args, c.from_stdin ? c.text : "");
    std::string err = c.err;
    err.replace(err.find('@'), 1, c.from_stdin ? "stdin" : "p.txt");
    // Intensities of 0 to 1 can be kept: the refusal names the option that scales them.
    const bool intensity = err.find("column of 'i'") != std::string::npos;
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "ERROR: " + err + ". fractions are not cut: " +
                         (intensity ? "scale the intensities to whole numbers with '-iscale_intensity' (65535 for "
                                      "values from 0 to 1), or skip the column with 's'\n"
                                    : "write whole numbers there, or skip the column with 's'\n"));
    EXPECT_FALSE(temp.exists("out.las"));
  }

  // Integers as a data frame writes them in a column with a missing value.
  temp.write("p.csv", "x,y,z,intensity,classification\n1.5,2.5,3.5,7.0,2.0\n4.5,5.5,6.5,9,6.\n7.5,8.5,9.5,1e1,2E0\n");
  ToolResult r = run({"-i", "p.csv", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "Column description detected. Parse string is xyzic\ncounted 3 points in populate pass.\n" + DONE);
  lasfix::Parsed out = lasfix::parse(temp.read("out.las"));
  ASSERT_EQ(out.points.size(), 3u);
  EXPECT_EQ(out.points[0].intensity, 7);
  EXPECT_EQ(out.points[0].classification, 2);
  EXPECT_EQ(out.points[1].intensity, 9);
  EXPECT_EQ(out.points[1].classification, 6);
  EXPECT_EQ(out.points[2].intensity, 10);
  EXPECT_EQ(out.points[2].classification, 2);

  // Intensities from 0 to 1 with a scale that makes them whole.
  temp.write("p.txt", "1 2 3 0.5\n4 5 6 0.25\n");
  r = run({"-i", "p.txt", "-iparse", "xyzi", "-iscale_intensity", "1000", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "counted 2 points in populate pass.\n" + DONE);
  out = lasfix::parse(temp.read("out.las"));
  ASSERT_EQ(out.points.size(), 2u);
  EXPECT_EQ(out.points[0].intensity, 500);
  EXPECT_EQ(out.points[1].intensity, 250);
}

// A value is its whole field. The spellings older C runtimes give numbers
// that are not finite ("1.#QNAN", "-1.#IND", "1.#INF00") are no coordinates:
// their lines are left out as those with "nan" are. A number with other text
// behind it (a unit, a Fortran exponent) is no value: its line does not
// parse.
TEST_F(TextColumnsCli, NumbersAreReadWhole) {
  temp.write("p.txt", "1 2 3\n1.#QNAN 2 3\n4 -1.#IND 6\n7 8 1.#INF00\n-1.#INF 8 9\n12.5m 2 3\n1.0005D+03 2 3\n5 6 7\n");
  ToolResult r = run({"-i", "p.txt", "-every_nth", "1", "-o", "out.las"});
  const std::string unparsable = "WARNING: cannot parse '12.5m 2 3' with 'xyz'. skipping ...\n"
                                 "WARNING: cannot parse '1.0005D+03 2 3' with 'xyz'. skipping ...\n";
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, unparsable +
                       "WARNING: 4 lines of 'p.txt' have an x, y or z that is empty or not a finite number, the "
                       "first line 2. left out\ncounted 2 points in populate pass.\n" +
                       DONE);
  EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), (std::vector<Xyz>{{1, 2, 3}, {5, 6, 7}}));

  // Other columns alike: an intensity with a unit, a class with a letter.
  temp.write("p.txt", "1 2 3 7 2\n4 5 6 8cd 2\n7 8 9 9 2a\n");
  r = run({"-i", "p.txt", "-iparse", "xyzic", "-every_nth", "1", "-o", "out.las"});
  const std::string other = "WARNING: cannot parse '4 5 6 8cd 2' with 'xyzic'. skipping ...\n"
                            "WARNING: cannot parse '7 8 9 9 2a' with 'xyzic'. skipping ...\n";
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, other + "counted 1 points in populate pass.\n" + DONE);
  EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), (std::vector<Xyz>{{1, 2, 3}}));
}

// A column name is what lies between two separators: dots, colons, hyphens
// and, where commas, semicolons or tabs separate, blanks are part of it. A
// name the reader does not know is a column it skips.
TEST_F(TextColumnsCli, NamesHoldingPunctuation) {
  struct Case {
    const char* name;
    std::string header;
    std::string data;
    std::string unknown;
    std::string parse_string;
  } cases[] = {
      {"a hyphen", "x,y,z,Z-score", "1.5,2.5,3.5,0.7", "Z-score", "xyzs"},
      {"a dot, blanks separating", "x y z z.ground", "1.5 2.5 3.5 0.7", "z.ground", "xyzs"},
      {"a data frame's index read back", "Unnamed: 0,x,y,z", "0,1.5,2.5,3.5", "Unnamed: 0", "sxyz"},
      {"a blank, tabs separating", "x\ty\tz\tgps time", "1.5\t2.5\t3.5\t0.7", "gps time", "xyzs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("p.txt", c.header + "\n" + c.data + "\n");
    const ToolResult r = run({"-i", "p.txt", "-every_nth", "1", "-o", "out.las"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "WARNING: unknown parse item '" + c.unknown + "'. skipping ...\n" +
                         "Column description detected. Parse string is " + c.parse_string +
                         "\ncounted 1 points in populate pass.\n" + DONE);
    EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), (std::vector<Xyz>{{1.5, 2.5, 3.5}}));
  }
}

// Every field in quotes, as data frames write them when asked to: the quotes
// are no part of the values, a quoted text may hold separators, and "" is
// an empty field.
TEST_F(TextColumnsCli, QuotedFields) {
  temp.write("p.csv",
             "\"\",\"x\",\"y\",\"z\",\"intensity\"\n\"0\",\"1.5\",\"2.5\",\"3.5\",\"7\"\n"
             "\"1\",\"4.5\",\"5.5\",\"6.5\",\"9\"\n\"2\",\"7.5\",\"8.5\",\"\",\"9\"\n");
  ToolResult r = run({"-i", "p.csv", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Column description detected. Parse string is sxyzi\nWARNING: 1 lines of 'p.csv' have an x, y or z "
                   "that is empty or not a finite number, the first line 4. left out\n"
                   "counted 2 points in populate pass.\n" + DONE);
  lasfix::Parsed out = lasfix::parse(temp.read("out.las"));
  EXPECT_EQ(coordinates(out), (std::vector<Xyz>{{1.5, 2.5, 3.5}, {4.5, 5.5, 6.5}}));
  ASSERT_EQ(out.points.size(), 2u);
  EXPECT_EQ(out.points[0].intensity, 7);
  EXPECT_EQ(out.points[1].intensity, 9);

  temp.write("p.txt", "\"tall, \"\"dense\"\" trees\";1.5;\"2.5\";3.5\n\"  \";4.5;\"5.5\" ;6.5\n");
  r = run({"-i", "p.txt", "-iparse", "sxyz", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "counted 2 points in populate pass.\n" + DONE);
  EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), (std::vector<Xyz>{{1.5, 2.5, 3.5}, {4.5, 5.5, 6.5}}));
}

// A line the reading pass refuses is no part of the box the voxel grid is
// laid from: the file thins as the same text on standard input and as its
// LAS copy do. The line is warned of once, not in each of the three passes.
TEST_F(TextColumnsCli, RefusedLinesStayOutOfTheBox) {
  const std::string text = "0.25 0.25 0.25 5\n-0.5 -0.5 -0.5 bad\n0.75 0.75 0.75 6\n";
  temp.write("p.txt", text);
  const std::string refused = "WARNING: cannot parse '-0.5 -0.5 -0.5 bad' with 'xyzi'. skipping ...\n";
  ToolResult r = run({"-i", "p.txt", "-iparse", "xyzi", "-step", "1", "-o", "file.las"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, refused + "counted 2 points in populate pass.\n" + "done with 'file.las'. total time T sec.\n");
  r = run({"-stdin", "-itxt", "-iparse", "xyzi", "-step", "1", "-o", "pipe.las"}, text);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, refused + "counted 2 points in populate pass.\n" + "done with 'pipe.las'. total time T sec.\n");
  r = run({"-i", "p.txt", "-iparse", "xyzi", "-every_nth", "1", "-o", "copy.las"});
  EXPECT_EQ(r.exit_code, 1);
  r = run({"-i", "copy.las", "-step", "1", "-o", "thinned_copy.las"});
  EXPECT_EQ(r.exit_code, 0);
  const std::vector<Xyz> survivors = {{0.25, 0.25, 0.25}};
  EXPECT_EQ(coordinates(lasfix::parse(temp.read("file.las"))), survivors);
  EXPECT_EQ(coordinates(lasfix::parse(temp.read("pipe.las"))), survivors);
  EXPECT_EQ(coordinates(lasfix::parse(temp.read("thinned_copy.las"))), survivors);
}

// Under names that tabs, commas or semicolons separate, a field holds the
// blanks between its words, as data frames and GIS exports write dates,
// times, labels and street names: the lines split as the names do, and the
// unknown column is skipped wherever it stands, in a file and on standard
// input. Comment lines before the names are no description.
TEST_F(TextColumnsCli, FieldsWithBlanksUnderTheirHeadersSeparator) {
  struct Case {
    const char* name;
    std::string text;
    std::string parse_string;
    std::string unknown;  // the name warned of, none when empty
  } cases[] = {
      {"a datetime last, tabs",
       "x\ty\tz\twhen\n631000.25\t4834000.5\t10.25\t2024-05-01 10:00:00\n"
       "631001.75\t4834002.0\t11.5\t2024-05-01 10:00:01\n",
       "xyzs", "when"},
      {"text first, tabs", "label\tx\ty\tz\ncurb 3\t631000.25\t4834000.5\t10.25\ntree 4\t631001.75\t4834002\t11.5\n",
       "sxyz", "label"},
      {"text beginning with a number in the middle, tabs",
       "x\tlabel\ty\tz\n631000.25\t1 curb\t4834000.5\t10.25\n631001.75\t2 tree\t4834002\t11.5\n", "xsyz", "label"},
      {"an index and a datetime, tabs",
       "\tx\ty\tz\twhen\n0\t631000.25\t4834000.5\t10.25\t2024-05-01 10:00:00\n"
       "1\t631001.75\t4834002.0\t11.5\t2024-05-01 10:00:01\n",
       "sxyzs", "when"},
      {"a datetime in the middle, semicolons",
       "x;when;y;z\n631000.25;2024-05-01 10:00:00;4834000.5;10.25\n631001.75;2024-05-01 10:00:01;4834002;11.5\n",
       "xsyz", "when"},
      {"a datetime last, commas",
       "x,y,z,when\n631000.25,4834000.5,10.25,2024-05-01 10:00:00\n631001.75,4834002.0,11.5,2024-05-01 10:00:01\n",
       "xyzs", "when"},
      {"a street name, commas",
       "x,y,z,intensity,street\n631000.25,4834000.5,10.25,7,Main Street\n631001.75,4834002.0,11.5,9,Elm Road\n",
       "xyzis", "street"},
      {"a quoted name with blanks first, commas",
       "name,x,y,z\n\"top of curb\",631000.25,4834000.5,10.25\ntree 3,631001.75,4834002.0,11.5\n", "sxyz", "name"},
      {"a comment line first", "# exported points\r\nx,y,z,intensity\r\n631000.25,4834000.50,10.25,7\r\n"
                               "631001.75,4834002.00,11.50,9\r\n",
       "xyzi", ""},
      {"comment lines first, names behind a mark",
       "// survey 2019\n# x y z\n631000.25 4834000.5 10.25\n631001.75 4834002 11.5\n", "xyz", ""},
  };
  for (const Case& c : cases) {
    for (const bool from_stdin : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (from_stdin ? ", standard input" : ""));
      temp.write("p.txt", c.text);
      const ToolResult r = from_stdin ? run({"-stdin", "-itxt", "-every_nth", "1", "-o", "out.las"}, c.text)
                                      : run({"-i", "p.txt", "-every_nth", "1", "-o", "out.las"});
      const lasfix::Parsed out = expect_two_points(r, c.parse_string, c.unknown);
      if (c.parse_string.find('i') != std::string::npos) {
        ASSERT_EQ(out.points.size(), 2u);
        EXPECT_EQ(out.points[0].intensity, 7);
        EXPECT_EQ(out.points[1].intensity, 9);
      }
    }
  }
}

// A header that does not begin with its separator names the first
// columns; a value beyond the names at the end of the lines is left unread,
// whatever separates them and whether the names stand behind a comment mark
// (as array savers write fewer names than columns), and named in a warning.
TEST_F(TextColumnsCli, NamesStayOnTheFirstColumns) {
  struct Case {
    const char* name;
    std::string text;
    std::string parse_string;
    int unnamed;  // the column beyond the names
  } cases[] = {
      {"commas", "x,y,z\n631000.25,4834000.5,10.25,55\n631001.75,4834002,11.5,56\n", "xyz", 4},
      {"blanks", "x y z intensity\n631000.25 4834000.5 10.25 7 55\n631001.75 4834002 11.5 9 56\n", "xyzi", 5},
      {"behind a hash mark", "# x y z\n631000.25 4834000.50 10.25 55.00\n631001.75 4834002.00 11.50 56.00\n", "xyz",
       4},
      {"behind a double slash, colours",
       "//X,Y,Z,R,G,B\n631000.25,4834000.5,10.25,10,20,30,99\n631001.75,4834002,11.5,11,21,31,98\n", "xyzRGB", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("p.txt", c.text);
    const lasfix::Parsed out =
        expect_two_points(run({"-i", "p.txt", "-every_nth", "1", "-o", "out.las"}), c.parse_string, "",
                          "WARNING: column " + std::to_string(c.unnamed) + " of 'p.txt' has no name. skipping ...\n");
    ASSERT_EQ(out.points.size(), 2u);
    if (c.parse_string == "xyzi") {
      EXPECT_EQ(out.points[1].intensity, 9);
    }
    if (c.parse_string == "xyzRGB") {
      EXPECT_EQ(out.points[1].blue, 31);
    }
  }
}

// Whether a data frame's index stands under an empty name is told from
// the lines most of the first ones are alike in, not from the first alone,
// which may miss a value. A missing x, y or z (two blanks where single
// blanks separate, two tabs where tabs do) leaves its line out, counted
// with the others, in a file and on standard input.
TEST_F(TextColumnsCli, MissingValueInTheFirstLine) {
  const std::vector<Xyz> points = {TWO_POINTS[0], TWO_POINTS[1], {631002.5, 4834003.25, 12.75}};
  struct Case {
    const char* name;
    std::string text;
    std::string parse_string;
  } cases[] = {
      {"an index, blanks",
       " x y z intensity\n0 631009.0 4834009.0  7\n1 631000.25 4834000.5 10.25 7\n2 631001.75 4834002.0 11.5 8\n"
       "3 631002.5 4834003.25 12.75 9\n",
       "sxyzi"},
      {"no index, blanks",
       "x y z intensity\n631009.0 4834009.0  7\n631000.25 4834000.5 10.25 7\n631001.75 4834002.0 11.5 8\n"
       "631002.5 4834003.25 12.75 9\n",
       "xyzi"},
      {"an index, tabs",
       "\tx\ty\tz\tintensity\n0\t631009.0\t4834009.0\t\t7\n1\t631000.25\t4834000.5\t10.25\t7\n"
       "2\t631001.75\t4834002.0\t11.5\t8\n3\t631002.5\t4834003.25\t12.75\t9\n",
       "sxyzi"},
  };
  for (const Case& c : cases) {
    for (const bool from_stdin : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (from_stdin ? ", standard input" : ""));
      temp.write("p.txt", c.text);
      const ToolResult r = from_stdin ? run({"-stdin", "-itxt", "-every_nth", "1", "-o", "out.las"}, c.text)
                                      : run({"-i", "p.txt", "-every_nth", "1", "-o", "out.las"});
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, "Column description detected. Parse string is " + c.parse_string + "\nWARNING: 1 lines of '" +
                           (from_stdin ? "stdin" : "p.txt") +
                           "' have an x, y or z that is empty or not a finite number, the first line 2. left out\n"
                           "counted 3 points in populate pass.\n" +
                           DONE);
      const lasfix::Parsed out = lasfix::parse(temp.read("out.las"));
      EXPECT_EQ(coordinates(out), points);
      ASSERT_EQ(out.points.size(), 3u);
      EXPECT_EQ(out.points[2].intensity, 9);
    }
  }
}

// A first line with numbers where the parse string reads x, y and z is a
// point, whatever letters its other fields hold; a line of names is still
// a description.
TEST_F(TextColumnsCli, FirstLineWithLettersIsData) {
  const std::string second = "631001.75 4834002 11.5 no\n";
  for (const std::string first : {"631000.25 4834000.5 10.25 yes\n", "631000.25 4834000.5 10.25 0xFF\n",
                                  "631000.25 4834000.5 10.25 tree_z\n", "631000.25,4834000.5,10.25,\"x y z\"\n"}) {
    for (const bool parse_string : {true, false}) {
      SCOPED_TRACE(first + (parse_string ? "with -iparse xyzs" : "without -iparse"));
      temp.write("p.txt", first + second);
      std::vector<std::string> args = {"-i", "p.txt", "-every_nth", "1", "-o", "out.las"};
      if (parse_string) args.insert(args.end(), {"-iparse", "xyzs"});
      const ToolResult r = run(args);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "counted 2 points in populate pass.\n" + DONE);
      EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), TWO_POINTS);
    }
  }
  temp.write("p.txt", "x y z note\n" + second);
  const ToolResult r = run({"-i", "p.txt", "-iparse", "xyzs", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "WARNING: unknown parse item 'note'. skipping ...\nColumn description detected. Parse string is "
                   "xyzs\ncounted 1 points in populate pass.\n" + DONE);
  EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), (std::vector<Xyz>{TWO_POINTS[1]}));
}

// The names common writers give the point fields: full names in any case,
// with or without underscores. Their values reach the points. Of the
// one-letter names x, y, z, i and, where all three stand, r, g and b name
// fields ("I" the intensity, not NIR); the other letters, as a name that
// still means nothing, are skipped with a warning. A field named twice ("r"
// and "R" both the red) is the first column's.
TEST_F(TextColumnsCli, FieldNamesOfCommonWriters) {
  const std::string values = "631000.25 4834000.5 10.25 40 2 3 1000.5 2 7 10 20 30\n";
  struct Case {
    const char* name;
    std::string header;
    std::string parse_string;
    std::vector<std::string> skipped;  // one-letter names of no field
    std::string repeated = "";         // the warning of a name given twice
    int red = 10;
  } cases[] = {
      {"full names", "x y z intensity return_number number_of_returns gps_time classification user_data red green blue",
       "xyzirntcuRGB", {}},
      {"CamelCase in quotes",
       "\"X\" \"Y\" \"Z\" \"Intensity\" \"ReturnNumber\" \"NumberOfReturns\" \"GpsTime\" \"Classification\" "
       "\"UserData\" \"Red\" \"Green\" \"Blue\"",
       "xyzirntcuRGB", {}},
      {"capitals", "X Y Z INTENSITY RETURN_NUMBER NUMBER_OF_RETURNS GPS_TIME CLASSIFICATION USER_DATA RED GREEN BLUE",
       "xyzirntcuRGB", {}},
      {"parse letters, r the red", "x y z i r n t c u R G B", "xyziRsssssGB", {"n", "t", "c", "u"},
       "WARNING: column 10 of 'p.txt' ('R') names the same field as column 5. skipping ...\n", 2},
      {"parse letters", "x y z i s n t c u r g b", "xyzisssssRGB", {"s", "n", "t", "c", "u"}},
      {"capital letters", "X Y Z I R N T C U r g b", "xyziRsssssGB", {"N", "T", "C", "U"},
       "WARNING: column 10 of 'p.txt' ('r') names the same field as column 5. skipping ...\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("p.txt", c.header + "\n" + values);
    const ToolResult r = run({"-i", "p.txt", "-every_nth", "1", "-o", "out.las"});
    std::string warnings;
    for (const std::string& name : c.skipped) warnings += "WARNING: unknown parse item '" + name + "'. skipping ...\n";
    EXPECT_EQ(r.err, warnings + c.repeated + "Column description detected. Parse string is " + c.parse_string +
                         "\ncounted 1 points in populate pass.\n" + DONE);
    EXPECT_EQ(r.exit_code, c.skipped.empty() ? 0 : 1);
    const lasfix::Parsed out = lasfix::parse(temp.read("out.las"));
    ASSERT_EQ(out.points.size(), 1u);
    const lasfix::Point& p = out.points[0];
    const bool full = c.skipped.empty();
    EXPECT_EQ(p.intensity, 40);
    EXPECT_EQ(p.return_number, full ? 2 : 1);
    EXPECT_EQ(p.number_of_returns, full ? 3 : 1);
    EXPECT_EQ(p.gps_time, full ? 1000.5 : 0);
    EXPECT_EQ(p.classification, full ? 2 : 0);
    EXPECT_EQ(p.user_data, full ? 7 : 0);
    EXPECT_EQ(std::vector<int>({p.red, p.green, p.blue}), std::vector<int>({c.red, 20, 30}));
  }

  // The other spellings of the scan angle, the point source and NIR.
  temp.write("p.csv", "X,Y,Z,ScanAngleRank,PointSourceId,R,G,B,NIR,ScanDirectionFlag,EdgeOfFlightLine,Speed\n"
                      "631000.25,4834000.5,10.25,-12,31,1,2,3,400,1,1,12.5\n");
  const ToolResult r = run({"-i", "p.csv", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "WARNING: unknown parse item 'Speed'. skipping ...\n"
                   "Column description detected. Parse string is xyzapRGBIdes\ncounted 1 points in populate pass.\n" +
                       DONE);
  const lasfix::Parsed out = lasfix::parse(temp.read("out.las"));
  ASSERT_EQ(out.points.size(), 1u);
  EXPECT_EQ(out.points[0].scan_angle, -2000);  // LAS 1.4 units of 0.006 degrees
  EXPECT_EQ(out.points[0].point_source_ID, 31);
  EXPECT_EQ(out.points[0].nir, 400);
  EXPECT_TRUE(out.points[0].scan_direction_flag);
  EXPECT_TRUE(out.points[0].edge_of_flight_line);
}

}  // namespace

// Survey and GPS exports name the coordinates by what they mean, in any
// order and case: a data frame's to_csv(index=False) of point number,
// northing, easting, elevation and description, the same without the
// number and description, a name, easting, northing and height, and array
// savers' "# lat,lon,alt" header over degrees. Easting is x, northing y,
// elevation z (a height beside them); longitude x, latitude y, altitude z.
// The other columns are skipped by their warning.
TEST_F(TextColumnsCli, CoordinatesNamedByTheirMeaning) {
  struct Case {
    const char* name;
    std::string text;
    std::string err;  // before the count
    std::vector<Xyz> points;
  } cases[] = {
      {"point, northing, easting, elevation, description",
       "Point,Northing,Easting,Elevation,Description\n1,4834000.5,631000.25,10.25,CP1\n2,4834002.0,631001.75,11.5,TP2\n",
       "WARNING: unknown parse item 'Point'. skipping ...\nWARNING: unknown parse item 'Description'. skipping ...\n"
       "Column description detected. Parse string is syxzs\n",
       TWO_POINTS},
      {"northing first", "Northing,Easting,Elevation\n4834000.5,631000.25,10.25\n4834002.0,631001.75,11.5\n",
       "Column description detected. Parse string is yxz\n", TWO_POINTS},
      {"blanks, capitals", "ELEVATION EASTING NORTHING\n10.25 631000.25 4834000.5\n11.5 631001.75 4834002.0\n",
       "Column description detected. Parse string is zxy\n", TWO_POINTS},
      {"a height", "Name,Easting,Northing,Height\nA1,631000.25,4834000.5,10.25\nA2,631001.75,4834002.0,11.5\n",
       "WARNING: unknown parse item 'Name'. skipping ...\nColumn description detected. Parse string is sxyz\n",
       TWO_POINTS},
      {"# lat,lon,alt", "# lat,lon,alt\n4.542150e+01,-7.569720e+01,7.050000e+01\n4.542160e+01,-7.569700e+01,7.125000e+01\n",
       "Column description detected. Parse string is yxz\n", {{-75.6972, 45.4215, 70.5}, {-75.697, 45.4216, 71.25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("p.csv", c.text);
    const ToolResult r = run({"-i", "p.csv", "-every_nth", "1", "-o", "out.las"});
    EXPECT_EQ(r.exit_code, c.err.find("WARNING") == std::string::npos ? 0 : 1);
    EXPECT_EQ(r.err, c.err + "counted 2 points in populate pass.\n" + DONE);
    const std::vector<Xyz> got = coordinates(lasfix::parse(temp.read("out.las")));
    ASSERT_EQ(got.size(), c.points.size());
    for (size_t k = 0; k < got.size(); k++) {
      for (int a = 0; a < 3; a++) EXPECT_NEAR(got[k][a], c.points[k][a], 1e-6);
    }
  }
}

// x, y and z named by a letter keep their columns: a column named by what
// it means is then one to skip, as before ("x,y,z,elevation",
// "Elevation,X,Y,Z"), as a geographic one is beside a projected one.
TEST_F(TextColumnsCli, LettersBeforeMeanings) {
  struct Case {
    const char* name;
    std::string text;
    std::string parse_string;
    std::vector<std::string> skipped;
  } cases[] = {
      {"an elevation after x, y, z", "x,y,z,elevation\n631000.25,4834000.5,10.25,99\n631001.75,4834002,11.5,98\n",
       "xyzs", {"elevation"}},
      {"an elevation before X, Y, Z", "Elevation,X,Y,Z\n99,631000.25,4834000.5,10.25\n98,631001.75,4834002,11.5\n",
       "sxyz", {"Elevation"}},
      {"degrees beside a projection", "lat,lon,easting,northing,elevation\n45.1,-75.2,631000.25,4834000.5,10.25\n"
                                      "45.2,-75.3,631001.75,4834002,11.5\n",
       "ssxyz", {"lat", "lon"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("p.csv", c.text);
    const ToolResult r = run({"-i", "p.csv", "-every_nth", "1", "-o", "out.las"});
    std::string warnings;
    for (const std::string& name : c.skipped) warnings += "WARNING: unknown parse item '" + name + "'. skipping ...\n";
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, warnings + "Column description detected. Parse string is " + c.parse_string +
                         "\ncounted 2 points in populate pass.\n" + DONE);
    EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), TWO_POINTS);
  }
}

// A first line of words alone, as many as the lines hold values (or one
// fewer over R's row names), names the columns: where no name says x, y
// and z the run ends naming "-iparse" with an example for the file, rather
// than read the first three columns as x, y and z. A title line of another
// count stays a line skipped by its warning.
TEST_F(TextColumnsCli, WordsThatNameNoCoordinate) {
  struct Case {
    const char* name;
    std::string text;
    std::string err;
  } cases[] = {
      {"a data frame's N, E, H", "N,E,H\n4834000.5,631000.25,10.25\n4834002.0,631001.75,11.5\n",
       "ERROR: the column description in line 1 of 'p.txt' does not name x, y and z: 'N,E,H'. use '-iparse' to say "
       "which columns hold them, one letter for each of its 3 columns, such as '-iparse xyz'\n"},
      {"R's write.table(quote = FALSE) with row names", "N E H\n1 4834000.5 631000.25 10.25\n2 4834002 631001.75 11.5\n",
       "ERROR: the column description in line 1 of 'p.txt' does not name x, y and z: 'N E H'. use '-iparse' to say "
       "which columns hold them, one letter for each of its 4 columns, such as '-iparse sxyz'\n"},
      {"R's write.table with row names", "\"N\" \"E\" \"H\"\n\"1\" 4834000.5 631000.25 10.25\n\"2\" 4834002 631001.75 "
                                         "11.5\n",
       "ERROR: the column description in line 1 of 'p.txt' does not name x, y and z: '\"N\" \"E\" \"H\"'. use '-iparse' "
       "to say which columns hold them, one letter for each of its 4 columns, such as '-iparse sxyz'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("p.txt", c.text);
    std::remove(temp.file("out.las").c_str());
    const ToolResult r = run({"-i", "p.txt", "-every_nth", "1", "-o", "out.las"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(temp.exists("out.las"));
  }

  // The example read as it says.
  temp.write("p.txt", cases[0].text);
  ToolResult r = run({"-i", "p.txt", "-iparse", "yxz", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), TWO_POINTS);

  // Said by the pass that counts the points, at least.
  const std::string title =
      "WARNING: cannot parse 'Control points' with 'xyz'. skipping ...\ncounted 2 points in populate pass.\n";
  temp.write("p.txt", "Control points\n631000.25 4834000.5 10.25\n631001.75 4834002 11.5\n");
  r = run({"-i", "p.txt", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.compare(0, title.size(), title), 0) << r.err;
  EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), TWO_POINTS);
}

// An array saver's default comment mark before the names ("# N E H") makes
// them a comment: where the comment right before the data holds as many
// words as the lines hold values, a warning says the columns are read as
// x, y and z. Other comments say nothing.
TEST_F(TextColumnsCli, CommentsThatMayNameTheColumns) {
  const std::string data = "631000.25 4834000.5 10.25\n631001.75 4834002 11.5\n";
  struct Case {
    const char* name;
    std::string text;
    std::string err;
  } cases[] = {
      {"# N E H", "# N E H\n" + data,
       "WARNING: comment line 1 of 'p.txt' may name the columns: '# N E H'. the first three columns are read as x, y "
       "and z; use '-iparse' to say which columns hold them\n"},
      {"after a comment, commas", "# exported points\n% E,N,H\n631000.25,4834000.5,10.25\n631001.75,4834002,11.5\n",
       "WARNING: comment line 2 of 'p.txt' may name the columns: '% E,N,H'. the first three columns are read as x, y "
       "and z; use '-iparse' to say which columns hold them\n"},
      {"a comment of another count", "# exported points\n" + data, ""},
      {"a comment with a number", "# survey of 2019\n" + data, ""},
      {"names before a comment", "# N E H\n# exported points\n" + data, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("p.txt", c.text);
    for (const bool parse_string : {false, true}) {
      std::vector<std::string> args = {"-i", "p.txt", "-every_nth", "1", "-o", "out.las"};
      if (parse_string) args.insert(args.end(), {"-iparse", "xyz"});
      const ToolResult r = run(args);
      const std::string err = parse_string ? "" : c.err;
      EXPECT_EQ(r.exit_code, err.empty() ? 0 : 1);
      EXPECT_EQ(r.err, err + "counted 2 points in populate pass.\n" + DONE);
      EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), TWO_POINTS);
    }
  }
}
