// Text tables as their writers make them, through the built voxsifter: the
// header decides once how every line is split and which column is which.
// Text fields holding another writer's separator, decimal commas beside
// text with blanks, one-letter names, columns named by number, most lines
// missing a value, an empty column to skip, names behind a percent mark,
// lines holding one value more than their names (R's row names in any
// order), numbers padded to a width, marks and decimal commas inside fields
// under blank-separated names, quotes at the start of a quoted field, quotes
// escaped by a backslash, a name given twice; and every line held to the
// table its first lines gave: a separator ending every line, an index the
// later lines refute, lines of more fields, R's quoted row names, and a
// second table.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdarg>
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

struct Table {
  const char* name;
  std::string text;
  std::string err;  // before "counted ...", with the file's name as @
};

class TextLayoutCli : public ::testing::Test {
 protected:
  TempDir temp;

  // Reads `text` as p.txt into out.las (and from standard input unless
  // `by_name_only`) with `options`: the stderr up to the populate pass's
  // count must be `err`, then the count of TWO_POINTS, and the points those.
  // Reads `text` as p.txt and from standard input into out.las: the stderr
  // up to the populate pass's count must be `err` (the file's name as @),
  // the exit code that of its warnings, and the points `points`.
  lasfix::Parsed expect_points(const std::string& text, const std::string& err, const std::vector<Xyz>& points) {
    lasfix::Parsed out;
    for (const bool from_stdin : {false, true}) {
      SCOPED_TRACE(from_stdin ? "standard input" : "by name");
      temp.write("p.txt", text);
      std::vector<std::string> args = {"-every_nth", "1", "-o", "out.las"};
      if (from_stdin) {
        args.insert(args.end(), {"-stdin", "-itxt"});
      } else {
        args.insert(args.end(), {"-i", "p.txt"});
      }
      const ToolResult r = run_voxsifter_in(temp.path(), args, from_stdin ? text : "");
      std::string expected = err;
      for (size_t at; (at = expected.find('@')) != std::string::npos;) {
        expected.replace(at, 1, from_stdin ? "stdin" : "p.txt");
      }
      EXPECT_EQ(r.exit_code, expected.find("WARNING") == std::string::npos ? 0 : 1);
      EXPECT_EQ(r.err, expected + "counted " + std::to_string(points.size()) + " points in populate pass.\n" + DONE);
      out = lasfix::parse(temp.read("out.las"));
      EXPECT_EQ(coordinates(out), points);
    }
    return out;
  }

  lasfix::Parsed expect_two_points(const Table& t, const std::vector<std::string>& options = {},
                                   bool by_name_only = false) {
    lasfix::Parsed out;
    for (const bool from_stdin : {false, true}) {
      if (from_stdin && by_name_only) break;
      SCOPED_TRACE(std::string(t.name) + (from_stdin ? ", standard input" : ""));
      temp.write("p.txt", t.text);
      std::vector<std::string> args = {"-every_nth", "1", "-o", "out.las"};
      if (from_stdin) {
        args.insert(args.end(), {"-stdin", "-itxt"});
      } else {
        args.insert(args.end(), {"-i", "p.txt"});
      }
      args.insert(args.end(), options.begin(), options.end());
      const ToolResult r = run_voxsifter_in(temp.path(), args, from_stdin ? t.text : "");
      std::string err = t.err;
      for (size_t at; (at = err.find('@')) != std::string::npos;) err.replace(at, 1, from_stdin ? "stdin" : "p.txt");
      EXPECT_EQ(r.exit_code, err.find("WARNING") == std::string::npos ? 0 : 1);
      EXPECT_EQ(r.err, err + "counted 2 points in populate pass.\n" + DONE);
      out = lasfix::parse(temp.read("out.las"));
      EXPECT_EQ(coordinates(out), TWO_POINTS);
    }
    return out;
  }
};

// `count` lines of points along a strip, each written by `line` from the
// point's x, y, z and k (its index), and those points.
template <typename Line>
std::pair<std::string, std::vector<Xyz>> strip(int count, Line line) {
  std::string text;
  std::vector<Xyz> points;
  for (int k = 0; k < count; k++) {
    const Xyz p = {631000 + k * 3.5, 4834000 + k * 0.75, 10.25 + k % 7};
    text += line(p, k);
    points.push_back(p);
  }
  return {text, points};
}

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

std::string skipped(const std::string& name) { return "WARNING: unknown parse item '" + name + "'. skipping ...\n"; }
std::string described(const std::string& parse_string) {
  return "Column description detected. Parse string is " + parse_string + "\n";
}

// Under names a tab, a comma or a semicolon separates, only that separator
// ends a field: a text field holds blanks and the other two marks (a data
// frame quotes only fields that hold its own separator), and a quoted field
// holds its separator and quotes ("" stands for one).
TEST_F(TextLayoutCli, OnlyTheHeadersSeparatorSeparates) {
  const Table tables[] = {
      {"commas, text last", "x,y,z,name\n631000.25,4834000.5,10.25,curb; left\n631001.75,4834002,11.5,pole\tnorth\n",
       skipped("name") + described("xyzs")},
      {"commas, text first, quoted", "name,x,y,z\n\"say \"\"hi\"\", twice\",631000.25,4834000.5,10.25\n"
                                     "tree 3; 4,631001.75,4834002,11.5\n",
       skipped("name") + described("sxyz")},
      {"tabs, text first", "name\tx\ty\tz\ncurb, 3\t631000.25\t4834000.5\t10.25\npole; 4\t631001.75\t4834002\t11.5\n",
       skipped("name") + described("sxyz")},
      {"semicolons, text in the middle",
       "x;y;name;z\n631000.25;4834000.5;pole\tnorth;10.25\n631001.75;4834002;curb, 5;11.5\n",
       skipped("name") + described("xysz")},
  };
  for (const Table& t : tables) expect_two_points(t);

  // A semicolon within a value of a comma file is no separator: no number.
  temp.write("p.csv", "x,y,z\n631000.25,4834000.5,10.25\n1.5;2.5;3.5\n631001.75,4834002,11.5\n");
  const ToolResult r = run_voxsifter_in(temp.path(), {"-i", "p.csv", "-every_nth", "1", "-o", "out.las"});
  const std::string refused = "WARNING: cannot parse '1.5;2.5;3.5' with 'xyz'. skipping ...\n";
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, described("xyz") + refused + "counted 2 points in populate pass.\n" + DONE);
  EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), TWO_POINTS);
}

// Decimal commas under semicolon and tab names beside a text field holding
// a blank and a number, or a date and time: the numbers are the columns'
// own, read with "-comma_not_point", refused without it.
TEST_F(TextLayoutCli, DecimalCommasBesideTextWithBlanks) {
  const Table tables[] = {
      {"semicolons, text first", "name;x;y;z\ncurb 3;631000,25;4834000,5;10,25\ntree 7;631001,75;4834002;11,5\n",
       skipped("name") + described("sxyz")},
      {"tabs, text in the middle, an intensity",
       "x\tname\ty\tz\tintensity\n631000,25\tcurb 3\t4834000,5\t10,25\t7\n631001,75\ttree 4\t4834002\t11,5\t9\n",
       skipped("name") + described("xsyzi")},
      {"semicolons, a datetime first",
       "when;x;y;z\n2024-05-01 10:00:00;631000,25;4834000,5;10,25\n2024-05-01 10:00:01;631001,75;4834002;11,5\n",
       skipped("when") + described("sxyz")},
  };
  for (const Table& t : tables) {
    const lasfix::Parsed out = expect_two_points(t, {"-comma_not_point"});
    if (t.err.find("xsyzi") != std::string::npos) {
      ASSERT_EQ(out.points.size(), 2u);
      EXPECT_EQ(out.points[0].intensity, 7);
      EXPECT_EQ(out.points[1].intensity, 9);
    }
  }
  temp.write("p.txt", tables[0].text);
  std::remove(temp.file("out.las").c_str());
  const ToolResult r = run_voxsifter_in(temp.path(), {"-i", "p.txt", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, tables[0].err + "ERROR: line 2 of 'p.txt' has a decimal comma: 'curb 3;631000,25;4834000,5;10,25'. "
                                   "decimal commas are not read, write the numbers with decimal points\n");
  EXPECT_FALSE(temp.exists("out.las"));
}

// A one-letter name is x, y, z, the intensity i, or with the two others
// the colour r, g or b; any other letter ("h" a height, "d" a distance, a
// green alone) names a column to skip: no flag or field of the point is
// set from it, whatever its values.
TEST_F(TextLayoutCli, OneLetterNames) {
  const Table tables[] = {
      {"a height, commas", "x,y,z,h\n631000.25,4834000.5,10.25,12\n631001.75,4834002,11.5,4.3\n",
       skipped("h") + described("xyzs")},
      {"letters of flags and fields, blanks",
       "x y z d E k o l n u p g\n631000.25 4834000.5 10.25 1 2 1 1 2 3 4 5 16.64\n"
       "631001.75 4834002 11.5 0.5 7 1 1 3 9 200 7 2\n",
       skipped("d") + skipped("E") + skipped("k") + skipped("o") + skipped("l") + skipped("n") + skipped("u") +
           skipped("p") + skipped("g") + described("xyzsssssssss")},
      {"the intensity and colours", "X Y Z I r g b\n631000.25 4834000.5 10.25 7 1 2 3\n631001.75 4834002 11.5 9 4 5 6\n",
       described("xyziRGB")},
  };
  for (const Table& t : tables) {
    const lasfix::Parsed out = expect_two_points(t);
    ASSERT_EQ(out.points.size(), 2u);
    for (const lasfix::Point& p : out.points) {
      EXPECT_FALSE(p.withheld || p.keypoint || p.synthetic || p.overlap || p.edge_of_flight_line ||
                   p.scan_direction_flag);
      EXPECT_EQ(std::vector<int>({p.return_number, p.number_of_returns, p.user_data, p.point_source_ID,
                                  p.scanner_channel}),
                std::vector<int>({1, 1, 0, 0, 0}));
    }
    if (t.err.find("RGB") != std::string::npos) {
      EXPECT_EQ(out.points[1].intensity, 9);
      EXPECT_EQ(std::vector<int>({out.points[1].red, out.points[1].green, out.points[1].blue}),
                std::vector<int>({4, 5, 6}));
    }
  }
}

// A data frame made from an array names its columns 0, 1, 2, ... behind its
// index, unnamed or named: the first three are x, y and z, the index and
// the others are skipped; the names are no point.
TEST_F(TextLayoutCli, ColumnsNamedByNumber) {
  const Table tables[] = {
      {"commas", ",0,1,2\n0,631000.25,4834000.5,10.25\n1,631001.75,4834002.0,11.5\n", described("sxyz")},
      {"tabs, a fourth column", "\t0\t1\t2\t3\n0\t631000.25\t4834000.5\t10.25\t7\n1\t631001.75\t4834002.0\t11.5\t9\n",
       skipped("3") + described("sxyzs")},
      {"blanks", " 0 1 2\n0 631000.25 4834000.5 10.25\n1 631001.75 4834002.0 11.5\n", described("sxyz")},
      {"semicolons, an index named", "id;0;1;2\n0;631000.25;4834000.5;10.25\n1;631001.75;4834002.0;11.5\n",
       skipped("id") + described("sxyz")},
      // pandas' to_csv(index=False) of an array's frame: the names, not a point at 0, 1, 2.
      {"commas, no index", "0,1,2\n631000.25,4834000.5,10.25\n631001.75,4834002.0,11.5\n", described("xyz")},
      {"tabs, no index, a fourth column", "0\t1\t2\t3\n631000.25\t4834000.5\t10.25\t7.0\n631001.75\t4834002.0\t11.5\t9.0\n",
       skipped("3") + described("xyzs")},
  };
  for (const Table& t : tables) expect_two_points(t);
}

// Where single blanks separate a data frame's fields and its index comes
// first, most lines may miss a value: two blanks, or one at the end, hold
// an empty field, and a line without its x, y or z is left out with the
// one warning. A column empty in every line stays where its name is.
TEST_F(TextLayoutCli, MostLinesMissingAValue) {
  const Table tables[] = {
      {"an index, z or x missing in most lines",
       " x y z\n0 631009.0 4834009.0 \n1  4834009.0 12.0\n2 631000.25 4834000.5 10.25\n"
       "3 631001.75 4834002.0 11.5\n4 631009.0 4834009.0 \n",
       described("sxyz") + "WARNING: 3 lines of '@' have an x, y or z that is empty or not a finite number, the "
                           "first line 2. left out\n"},
      {"an empty column in the middle", "x height y z\n631000.25  4834000.5 10.25\n631001.75  4834002.0 11.5\n",
       skipped("height") + described("xsyz")},
  };
  for (const Table& t : tables) expect_two_points(t);
}

// A column whose field is empty in every line, or missing at the end of a
// line, holds nothing to read where its name is one to skip.
TEST_F(TextLayoutCli, EmptyColumnToSkip) {
  expect_two_points({"tabs, the last column empty",
                     "x\ty\tz\tremark\n631000.25\t4834000.5\t10.25\t\n631001.75\t4834002.0\t11.5\n",
                     skipped("remark") + described("xyzs")});
}

// Names behind a percent mark, as matrix programs and array savers write
// them, are read as those behind "#" and "//"; comment lines before them are
// skipped.
TEST_F(TextLayoutCli, NamesBehindAPercentMark) {
  const Table tables[] = {
      {"blanks", "% x y z\n631000.25 4834000.5 10.25\n631001.75 4834002.0 11.5\n", described("xyz")},
      {"commas after a comment", "% exported points\n%X,Y,Z\n631000.25,4834000.5,10.25\n631001.75,4834002.0,11.5\n",
       described("xyz")},
  };
  for (const Table& t : tables) expect_two_points(t);
}

// Lines holding one value more than their names: where that first value is
// the row number, or the row's name, it is an index; otherwise the names
// stay on the first columns. Either way the skipped column is named once.
TEST_F(TextLayoutCli, OneValueMoreThanTheNames) {
  const std::string row_numbers = "WARNING: column 1 of '@' has no name and holds the row numbers. skipping ...\n";
  const Table tables[] = {
      {"row numbers, blanks", "x y z\n1 631000.25 4834000.5 10.25\n2 631001.75 4834002.0 11.5\n",
       row_numbers + described("sxyz")},
      {"row numbers with an intensity", "x y z intensity\n1 631000.25 4834000.5 10.25 7\n2 631001.75 4834002 11.5 9\n",
       row_numbers + described("sxyzi")},
      {"row numbers, tabs", "x\ty\tz\n1\t631000.25\t4834000.5\t10.25\n2\t631001.75\t4834002.0\t11.5\n",
       row_numbers + described("sxyz")},
      // R quotes its row names: they mark the index themselves.
      {"row numbers, quoted", "\"x\" \"y\" \"z\"\n\"1\" 631000.25 4834000.5 10.25\n\"2\" 631001.75 4834002 11.5\n",
       described("sxyz")},
      {"row names, quoted", "\"x\" \"y\" \"z\"\n\"a\" 631000.25 4834000.5 10.25\n\"b\" 631001.75 4834002 11.5\n",
       described("sxyz")},
      {"row names, unquoted", "x y z\na 631000.25 4834000.5 10.25\nb 631001.75 4834002 11.5\n",
       "WARNING: column 1 of '@' has no name and holds the names of the rows. skipping ...\n" + described("sxyz")},
      {"a value after the names", "# x y z\n631000.25 4834000.5 10.25 55\n631001.75 4834002 11.5 56\n",
       "WARNING: column 4 of '@' has no name. skipping ...\n" + described("xyz")},
      // The index under an empty name is the header's own: nothing to say.
      {"the index named empty", "\"\",\"x\",\"y\",\"z\"\n\"1\",631000.25,4834000.5,10.25\n\"2\",631001.75,4834002,11.5\n",
       described("sxyz")},
  };
  for (const Table& t : tables) {
    const lasfix::Parsed out = expect_two_points(t);
    if (t.err.find("sxyzi") != std::string::npos) {
      ASSERT_EQ(out.points.size(), 2u);
      EXPECT_EQ(out.points[1].intensity, 9);
    }
  }
}

// R's write.table of chosen, sorted or sampled rows (d[d$z > 115, ],
// d[order(d$z), ], na.omit(d)): the row names are the kept rows' numbers, in
// any order. They are the index, as R reads them: quoted, R's default, they
// mark it themselves; unquoted the warning says the guess. The same with
// tabs and commas, write.csv, an intensity behind, and named rows.
TEST_F(TextLayoutCli, RowNamesInAnyOrder) {
  const std::string row_numbers = "WARNING: column 1 of '@' has no name and holds the row numbers. skipping ...\n";
  const Table tables[] = {
      {"chosen rows", "\"x\" \"y\" \"z\"\n\"2\" 631000.25 4834000.5 10.25\n\"7\" 631001.75 4834002 11.5\n",
       described("sxyz")},
      {"sorted rows", "\"x\" \"y\" \"z\"\n\"7\" 631000.25 4834000.5 10.25\n\"3\" 631001.75 4834002 11.5\n",
       described("sxyz")},
      {"quote = FALSE", "x y z\n7 631000.25 4834000.5 10.25\n3 631001.75 4834002 11.5\n",
       row_numbers + described("sxyz")},
      {"sep = \"\\t\"", "\"x\"\t\"y\"\t\"z\"\n\"2\"\t631000.25\t4834000.5\t10.25\n\"7\"\t631001.75\t4834002\t11.5\n",
       described("sxyz")},
      {"sep = \",\"", "\"x\",\"y\",\"z\"\n\"2\",631000.25,4834000.5,10.25\n\"7\",631001.75,4834002,11.5\n",
       described("sxyz")},
      {"write.csv", "\"\",\"x\",\"y\",\"z\"\n\"2\",631000.25,4834000.5,10.25\n\"7\",631001.75,4834002,11.5\n",
       described("sxyz")},
      {"an intensity", "\"x\" \"y\" \"z\" \"intensity\"\n\"4\" 631000.25 4834000.5 10.25 7\n\"2\" 631001.75 4834002 11.5 9\n",
       described("sxyzi")},
      {"named rows, unquoted", "x y z\npt7 631000.25 4834000.5 10.25\npt3 631001.75 4834002 11.5\n",
       "WARNING: column 1 of '@' has no name and holds the names of the rows. skipping ...\n" + described("sxyz")},
      {"print() of chosen rows", "           x         y     z\n2  631000.25 4834000.5 10.25\n10 631001.75 4834002.0 11.50\n",
       described("sxyz")},
  };
  for (const Table& t : tables) {
    const lasfix::Parsed out = expect_two_points(t);
    if (t.err.find("sxyzi") != std::string::npos) {
      ASSERT_EQ(out.points.size(), 2u);
      EXPECT_EQ(out.points[0].intensity, 7);
      EXPECT_EQ(out.points[1].intensity, 9);
    }
  }
}

// numpy's savetxt(fmt='%.2f %.2f %6.2f %d', header='x y z intensity') pads z
// with a blank once it falls below 100, here after the first hundred lines:
// every line is read, each by its own blanks, the intensity where it stands.
// A line that fits neither at each blank nor at runs of blanks is refused by
// its warning, never read shifted.
TEST_F(TextLayoutCli, BlanksThatPadANumber) {
  std::string text = "# x y z intensity\n";
  std::vector<Xyz> expected;
  for (int k = 0; k < 150; k++) {
    char line[80];
    const double x = 631000 + k * 0.25, y = 4834000 + k * 0.5, z = 130 - k * 0.25;
    std::snprintf(line, sizeof line, "%.2f %.2f %6.2f %d\n", x, y, z, k);
    text += line;
    expected.push_back({x, y, z});
  }
  for (const bool misfit : {false, true}) {
    SCOPED_TRACE(misfit ? "a line that fits neither" : "padded lines");
    temp.write("w.txt", text + (misfit ? "631099.00  4834099.00 99.00 7 8\n" : ""));
    const ToolResult r = run_voxsifter_in(temp.path(), {"-i", "w.txt", "-every_nth", "1", "-o", "out.las"});
    const std::string refused =
        misfit ? "WARNING: cannot parse '631099.00  4834099.00 99.00 7 8' with 'xyzi'. skipping ...\n" : "";
    EXPECT_EQ(r.exit_code, misfit ? 1 : 0);
    EXPECT_EQ(r.err, described("xyzi") + refused + "counted 150 points in populate pass.\n" + DONE);
    const lasfix::Parsed out = lasfix::parse(temp.read("out.las"));
    EXPECT_EQ(coordinates(out), expected);
    ASSERT_EQ(out.points.size(), 150u);
    for (int k = 0; k < 150; k++) EXPECT_EQ(out.points[k].intensity, k);
  }
}

// pandas' to_csv(sep=' ') with its index quotes only text holding a blank: a
// comma or a semicolon stays in the text. Under blank-separated names over
// blank-separated lines, blanks alone separate, wherever the text stands.
// Names whose blank the lines do not hold (savetxt(delimiter=',',
// header='x y z')) keep every separator.
TEST_F(TextLayoutCli, MarksInsideAFieldUnderBlankNames) {
  const Table tables[] = {
      {"text last", " x y z tags\n0 631000.25 4834000.5 10.25 ground,veg\n1 631001.75 4834002.0 11.5 veg\n",
       skipped("tags") + described("sxyzs")},
      {"text first", " tags x y z\n0 ground;veg 631000.25 4834000.5 10.25\n1 \"top of curb\" 631001.75 4834002.0 11.5\n",
       skipped("tags") + described("ssxyz")},
      {"text in the middle, an intensity",
       " x y tags z intensity\n0 631000.25 4834000.5 ground,veg 10.25 7\n1 631001.75 4834002.0 a;b 11.5 9\n",
       skipped("tags") + described("sxysz" "i")},
      {"commas under blank names", "# x y z\n631000.25,4834000.50,10.25\n631001.75,4834002.00,11.50\n",
       described("xyz")},
  };
  for (const Table& t : tables) {
    const lasfix::Parsed out = expect_two_points(t);
    if (t.err.find("sxysz" "i") != std::string::npos) {
      ASSERT_EQ(out.points.size(), 2u);
      EXPECT_EQ(out.points[0].intensity, 7);
      EXPECT_EQ(out.points[1].intensity, 9);
    }
  }
}

// R's write.table(dec = ","), quoted and not, and pandas' to_csv(sep=' ',
// decimal=',') with its index: the decimal commas are the numbers', read with
// "-comma_not_point" under the same layout as decimal points, refused
// without it.
TEST_F(TextLayoutCli, DecimalCommasUnderBlankNames) {
  const Table tables[] = {
      {"R, quoted", "\"x\" \"y\" \"z\"\n\"1\" 631000,25 4834000,5 10,25\n\"3\" 631001,75 4834002 11,5\n",
       described("sxyz")},
      {"R, quote = FALSE", "x y z\n1 631000,25 4834000,5 10,25\n3 631001,75 4834002 11,5\n",
       "WARNING: column 1 of '@' has no name and holds the row numbers. skipping ...\n" + described("sxyz")},
      {"pandas, index", " x y z\n0 631000,25 4834000,5 10,25\n1 631001,75 4834002,0 11,5\n", described("sxyz")},
  };
  for (const Table& t : tables) expect_two_points(t, {"-comma_not_point"});
  temp.write("p.txt", tables[0].text);
  std::remove(temp.file("out.las").c_str());
  const ToolResult r = run_voxsifter_in(temp.path(), {"-i", "p.txt", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, described("sxyz") + "ERROR: line 2 of 'p.txt' has a decimal comma: '\"1\" 631000,25 4834000,5 "
                                       "10,25'. decimal commas are not read, write the numbers with decimal points\n");
  EXPECT_FALSE(temp.exists("out.las"));
}

// RFC 4180, as pandas writes it: a quote within a quoted field is doubled,
// also at its start ("q" is """q""", a lone quote """"). Such a field is
// one, wherever it stands, under every separator.
TEST_F(TextLayoutCli, QuotesAtTheStartOfAQuotedField) {
  const Table tables[] = {
      {"commas, text first", "note,x,y,z\n\"\"\"q\"\"\",631000.25,4834000.5,10.25\n\"\"\"\",631001.75,4834002.0,11.5\n",
       skipped("note") + described("sxyz")},
      {"semicolons, text in the middle",
       "x;note;y;z\n631000.25;\"\"\"q\"\" said\";4834000.5;10.25\n631001.75;\"\"\"\";4834002.0;11.5\n",
       skipped("note") + described("xsyz")},
      {"blanks, index", " note x y z\n0 \"\"\"q\"\"\" 631000.25 4834000.5 10.25\n1 \"\"\"\" 631001.75 4834002.0 11.5\n",
       skipped("note") + described("ssxyz")},
  };
  for (const Table& t : tables) expect_two_points(t);
}

// R's write.table (quote = TRUE, qmethod = "escape") writes a quote within
// a text as \" ("pole \"a\"", "12\" pipe", "\""), with blanks, tabs or commas, the
// text in the middle and an intensity behind it: every line is read, as R
// reads it. write.csv doubles quotes and keeps backslashes: a field ending
// in one ("C:\dir\") still ends there.
TEST_F(TextLayoutCli, QuotesEscapedByABackslash) {
  const Table tables[] = {
      {"write.table", "\"x\" \"y\" \"note\" \"z\" \"intensity\"\n"
                      "\"1\" 631000.25 4834000.5 \"pole \\\"a\\\"\" 10.25 7\n"
                      "\"2\" 631001.75 4834002 \"12\\\" pipe\" 11.5 9\n",
       skipped("note") + described("sxyszi")},
      {"sep = \"\\t\"", "\"x\"\t\"y\"\t\"note\"\t\"z\"\t\"intensity\"\n"
                        "\"1\"\t631000.25\t4834000.5\t\"say \\\"hi\\\", left\"\t10.25\t7\n"
                        "\"2\"\t631001.75\t4834002\t\"\\\"\"\t11.5\t9\n",
       skipped("note") + described("sxyszi")},
      {"sep = \",\"", "\"x\",\"y\",\"note\",\"z\",\"intensity\"\n"
                      "\"1\",631000.25,4834000.5,\"a \\\"b\\\" c\",10.25,7\n"
                      "\"2\",631001.75,4834002,\"x;\\\"y\\\"\",11.5,9\n",
       skipped("note") + described("sxyszi")},
      {"write.csv, backslashes ending a field", "\"path\",\"x\",\"y\",\"z\"\n"
                                                "\"C:\\dir\\\",631000.25,4834000.5,10.25\n"
                                                "\"D:\\\",631001.75,4834002,11.5\n",
       skipped("path") + described("sxyz")},
  };
  for (const Table& t : tables) {
    const lasfix::Parsed out = expect_two_points(t);
    if (t.err.find("sxyszi") != std::string::npos) {
      ASSERT_EQ(out.points.size(), 2u);
      EXPECT_EQ(out.points[0].intensity, 7);
      EXPECT_EQ(out.points[1].intensity, 9);
    }
  }
}

// An exporter's geometry beside a layer's field named Z ("X,Y,Z,Z,name"):
// the first column of a name holds its field, a later one is skipped, named
// in a warning.
TEST_F(TextLayoutCli, NameGivenTwice) {
  const Table tables[] = {
      {"X,Y,Z,Z", "X,Y,Z,Z,name\n631000.25,4834000.5,10.25,3.5,curb\n631001.75,4834002,11.5,4.5,pole\n",
       skipped("name") + "WARNING: column 4 of '@' ('Z') names the same field as column 3. skipping ...\n" +
           described("xyzss")},
      {"intensity and I", "x y z intensity I\n631000.25 4834000.5 10.25 7 70\n631001.75 4834002 11.5 9 90\n",
       "WARNING: column 5 of '@' ('I') names the same field as column 4. skipping ...\n" + described("xyzis")},
  };
  for (const Table& t : tables) {
    const lasfix::Parsed out = expect_two_points(t);
    if (t.err.find("xyzis") != std::string::npos) {
      ASSERT_EQ(out.points.size(), 2u);
      EXPECT_EQ(out.points[0].intensity, 7);
      EXPECT_EQ(out.points[1].intensity, 9);
    }
  }
}

// Text holding a line break, as data frames write it (RFC 4180): the quoted
// field runs over the line break to its closing quote, and the record is
// one point: to_csv(index=False), to_csv(sep=' ') with its index, Windows
// line breaks, three lines, and R's write.table with its row names.
TEST_F(TextLayoutCli, QuotedFieldsOverLineBreaks) {
  const std::string names = skipped("id") + skipped("label");
  const Table tables[] = {
      {"to_csv(index=False)", "id,label,x,y,z\n110,\"two\nlines\",631000.25,4834000.5,10.25\n"
                              "111,one,631001.75,4834002.0,11.5\n",
       names + described("ssxyz")},
      {"to_csv(sep=' ')", " id label x y z\n0 110 \"two\nlines\" 631000.25 4834000.5 10.25\n"
                          "1 111 one 631001.75 4834002.0 11.5\n",
       names + described("sssxyz")},
      {"Windows line breaks, every record", "id,label,x,y,z\r\n110,\"two\r\nlines\",631000.25,4834000.5,10.25\r\n"
                                            "111,\"three\r\nmore\r\nlines\",631001.75,4834002.0,11.5\r\n",
       names + described("ssxyz")},
      {"write.table", "\"id\" \"label\" \"x\" \"y\" \"z\"\n\"1\" 110 \"two\nlines\" 631000.25 4834000.5 10.25\n"
                      "\"2\" 111 \"say \\\"hi\\\"\nthere\" 631001.75 4834002 11.5\n",
       names + described("sssxyz")},
  };
  for (const Table& t : tables) expect_two_points(t);
}

// A quote that opens a field no line closes takes no points of the lines
// after it: said once, naming its line, and the line read alone (as its
// field's quote lets it: here it is no point); so is one closed only past
// the lines a field may hold. A record whose closing quote leaves it other
// fields than the table's, or that a quote with no separator after it
// ends (a quote of inches opening the text of every line), is read line by
// line.
TEST_F(TextLayoutCli, QuotesNoLineCloses) {
  expect_two_points({"a quote of inches in every line",
                     "x,y,z,label\n631000.25,4834000.5,10.25,\"12 pipe\n631001.75,4834002.0,11.5,\"13 pipe\n",
                     skipped("label") + described("xyzs")});

  auto points = [](int count, std::string& text, std::vector<Xyz>& expected) {
    for (int k = 0; k < count; k++) {
      char line[96];
      std::snprintf(line, sizeof line, "%d,a,%.2f,%.2f,10.25\n", k + 3, 631000 + k * 0.25, 4834000 + k * 0.5);
      text += line;
      expected.push_back({631000 + k * 0.25, 4834000 + k * 0.5, 10.25});
    }
  };
  const std::string refused = "WARNING: cannot parse '2,\"open,631000.5,4834000.5,10.5' with 'ssxyz'. skipping ...\n";
  const struct {
    const char* name;
    int before, after;  // lines of points before and after `closing`
    std::string closing;
    bool closing_read;  // a line of more fields than the table's is refused
    std::string said;
  } cases[] = {
      {"to the end", 20, 0, "", false,
       "WARNING: line 2 of 'q.csv' opens a quoted field that no line closes. reading the line alone ...\n"},
      {"beyond the lines a field holds", 150, 0, "200,\"x\",1,2,3\n", true,
       "WARNING: line 2 of 'q.csv' opens a quoted field that no line up to line 102 closes. reading the line alone "
       "...\n"},
      {"closed leaving other fields", 20, 20, "200,b\",1,2,3,4\n", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "id,label,x,y,z\n2,\"open,631000.5,4834000.5,10.5\n";
    std::vector<Xyz> expected;
    points(c.before, text, expected);
    text += c.closing;
    if (c.closing_read) expected.push_back({1, 2, 3});
    points(c.after, text, expected);
    temp.write("q.csv", text);
    const ToolResult r = run_voxsifter_in(temp.path(), {"-i", "q.csv", "-every_nth", "1", "-o", "out.las"});
    EXPECT_EQ(r.exit_code, 1);
    const std::string start = skipped("id") + skipped("label") + described("ssxyz") + c.said + refused;
    EXPECT_EQ(r.err.compare(0, start.size(), start), 0) << r.err;
    EXPECT_EQ(r.err.find("opens a quoted field", start.size()), std::string::npos) << r.err;
    EXPECT_EQ(coordinates(lasfix::parse(temp.read("out.las"))), expected);
  }
}

// A separator behind a backslash is part of its field, as a data frame
// writes text holding it without quotes (to_csv(quoting=QUOTE_NONE,
// escapechar='\\'), its own backslashes doubled): with its index and
// without, blanks and commas, one escaped blank in every line or two in one.
// A backslash ending a field of a writer that does not escape stays there.
TEST_F(TextLayoutCli, SeparatorsEscapedByABackslash) {
  const std::string label = skipped("label");
  const Table tables[] = {
      {"sep=' ', index", " label x y z\n0 line\\ 0 631000.25 4834000.5 10.25\n1 line\\ 1 631001.75 4834002.0 11.5\n",
       label + described("ssxyz")},
      {"sep=' '", "label x y z\nline\\ 0 631000.25 4834000.5 10.25\nc\\\\d 631001.75 4834002.0 11.5\n",
       label + described("sxyz")},
      {"sep=' ', two in one", "label x y z\ntwo\\ \\ blanks 631000.25 4834000.5 10.25\nplain 631001.75 4834002.0 11.5\n",
       label + described("sxyz")},
      {"sep=','", "label,x,y,z\na\\,b,631000.25,4834000.5,10.25\nplain,631001.75,4834002.0,11.5\n",
       label + described("sxyz")},
      {"to_csv() of a folder", "label,x,y,z\nC:\\dir\\,631000.25,4834000.5,10.25\nD:\\,631001.75,4834002.0,11.5\n",
       label + described("sxyz")},
  };
  for (const Table& t : tables) expect_two_points(t);
}

// A separator at the end of every line (a printf loop writing "v," for each
// value, as several exporters do) leaves an empty field behind it: no value,
// and no column, so that whole numbers first are no row numbers. The same
// with semicolons, and tabs under names behind a comment mark.
TEST_F(TextLayoutCli, ASeparatorEndingEveryLine) {
  const struct {
    const char* name;
    const char* names;
    char separator;
  } shapes[] = {{"commas", "x,y,z,intensity\n", ','},
                {"semicolons", "x;y;z;intensity\n", ';'},
                {"tabs under a comment mark", "# X\tY\tZ\tI\n", '\t'}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const auto [lines, points] = strip(3, [&](const Xyz& p, int k) {
      std::string line;
      for (long long v : {std::llround(p[0] * 1000), std::llround(p[1] * 1000), std::llround(p[2] * 1000), 7LL + k}) {
        line += std::to_string(v) + shape.separator;
      }
      return line + "\n";
    });
    std::vector<Xyz> millimetres;
    for (const Xyz& p : points) millimetres.push_back({p[0] * 1000, p[1] * 1000, p[2] * 1000});
    const lasfix::Parsed out = expect_points(shape.names + lines, described("xyzi"), millimetres);
    ASSERT_EQ(out.points.size(), 3u);
    EXPECT_EQ(out.points[2].intensity, 9);
  }
}

// An index taken from the first fields of the first hundred lines holds for
// every line: numpy's savetxt(fmt='%.10g', header='x y z') of x, y, z and an
// intensity, x whole until row 101 and with a fraction from there on, or
// savetxt(fmt='%d') of whole coordinates whose x first repeats after row
// 100, keep the names on the first columns, as where the first lines show
// it; R's row numbers over 150 rows stay the index.
TEST_F(TextLayoutCli, AnIndexHoldsForEveryLine) {
  const std::string after_the_names = "WARNING: column 4 of '@' has no name. skipping ...\n" + described("xyz");
  {
    SCOPED_TRACE("a fraction from row 101");
    const auto [lines, points] = strip(150, [](const Xyz& p, int k) {
      return printed("%.10g %.10g %.10g %d\n", k < 100 ? std::floor(p[0]) : p[0], p[1], p[2], k);
    });
    std::vector<Xyz> expected = points;
    for (int k = 0; k < 100; k++) expected[k][0] = std::floor(expected[k][0]);
    expect_points("# x y z\n" + lines, after_the_names, expected);
  }
  {
    SCOPED_TRACE("whole numbers, x repeated after row 100");
    const auto [lines, points] = strip(150, [](const Xyz& p, int k) {
      return printed("%d %d %d %d\n", k == 120 ? 631005 : 631000 + k, (int)p[1], (int)p[2], k);
    });
    std::vector<Xyz> expected;
    for (int k = 0; k < 150; k++) {
      expected.push_back({k == 120 ? 631005.0 : 631000.0 + k, std::floor(points[k][1]), std::floor(points[k][2])});
    }
    expect_points("# x y z\n" + lines, after_the_names, expected);
  }
  {
    SCOPED_TRACE("R's row numbers, quote = FALSE");
    const auto [lines, points] =
        strip(150, [](const Xyz& p, int k) { return printed("%d %.2f %.2f %.2f\n", k + 1, p[0], p[1], p[2]); });
    expect_points("x y z\n" + lines,
                  "WARNING: column 1 of '@' has no name and holds the row numbers. skipping ...\n" + described("sxyz"),
                  points);
  }
}

// A line holding more fields than the table's lines (a blank or the
// separator inside a number, R's write.table(quote = FALSE) of a row name
// of two words, numpy's tab-separated lines with a text of two words under
// names blanks separate) is refused by its warning, whatever separates the
// names, and the other lines are read: never a point read a column off.
TEST_F(TextLayoutCli, LinesOfMoreFieldsThanTheTable) {
  auto refused = [](const std::string& line, const std::string& parse_string) {
    return "WARNING: cannot parse '" + line + "' with '" + parse_string + "'. skipping ...\n";
  };
  const Table tables[] = {
      {"a blank inside a number, blank names", "x y z\n631000.25 4834000.5 10.25\n630 081.50 4830071.75 114.68\n"
                                               "631001.75 4834002 11.5\n",
       described("xyz") + refused("630 081.50 4830071.75 114.68", "xyz")},
      {"savetxt padding a number", "# x y z\n631000.25 4834000.50  10.25\n630 081.50 4830071.75 114.68\n"
                                   "631001.75 4834002.00  11.50\n",
       described("xyz") + refused("630 081.50 4830071.75 114.68", "xyz")},
      {"a comma inside a number, commas", "x,y,z\n631000.25,4834000.5,10.25\n630,081.50,4830071.75,114.68\n"
                                          "631001.75,4834002,11.5\n",
       described("xyz") + refused("630,081.50,4830071.75,114.68", "xyz")},
      {"a tab, tabs", "x\ty\tz\n631000.25\t4834000.5\t10.25\n630\t081.50\t4830071.75\t114.68\n"
                      "631001.75\t4834002\t11.5\n",
       described("xyz") + refused("630\t081.50\t4830071.75\t114.68", "xyz")},
      {"R's row name of two words", "x y z\n1 631000.25 4834000.5 10.25\npt 2 630766.34 4830222.9 102.74\n"
                                    "3 631001.75 4834002 11.5\n",
       "WARNING: column 1 of '@' has no name and holds the names of the rows. skipping ...\n" + described("sxyz") +
           refused("pt 2 630766.34 4830222.9 102.74", "sxyz")},
      {"numpy's tabs, a text of two words", "# zone x y z\nzone17\t631000.25\t4834000.50\t10.25\n"
                                            "zone 17\t630002.75\t4830189.81\t112.72\nzone17\t631001.75\t4834002.00\t11.50\n",
       skipped("zone") + described("sxyz") + refused("zone 17\t630002.75\t4830189.81\t112.72", "sxyz")},
  };
  for (const Table& t : tables) expect_two_points(t);
}

// R quotes its row names, and only them among numbers: quoted, they are the
// index whatever they hold, a fraction too (numpy's unquoted x is no row
// name). Without the line of names (write.table(col.names = FALSE)), a
// quoted field before numbers alone is still the row's name, never x.
TEST_F(TextLayoutCli, QuotedRowNamesWhateverTheyHold) {
  const Table tables[] = {
      {"write.table, rows named by fractions",
       "\"x\" \"y\" \"z\"\n\"0.8\" 631000.25 4834000.5 10.25\n\"1.6\" 631001.75 4834002 11.5\n", described("sxyz")},
      {"write.table(col.names = FALSE)", "\"1\" 631000.25 4834000.5 10.25\n\"2\" 631001.75 4834002 11.5\n",
       "WARNING: column 1 of '@' has no name and holds the row numbers. skipping ...\n"},
      {"write.table(col.names = FALSE), named rows", "\"a\" 631000.25 4834000.5 10.25\n\"b\" 631001.75 4834002 11.5\n",
       "WARNING: column 1 of '@' has no name and holds the names of the rows. skipping ...\n"},
  };
  for (const Table& t : tables) expect_two_points(t);
}

// R's print() of a frame wider than the console, captured into a file,
// wraps it into blocks, each under its own line of names: the lines after
// the second block's names hold other columns, and are not read, said once.
// The same names again (tables joined one after another) go on with the
// table, and neither a line of missing values nor one right under the names
// (units, names in another language) is a line of names.
TEST_F(TextLayoutCli, ASecondTableEndsTheFirst) {
  const Table tables[] = {
      {"print() of a wide frame",
       "          x         y     z    a\n1 631000.25 4834000.5 10.25 9.93\n2 631001.75 4834002.0 11.50 5.00\n"
       "     b    c   dd\n1 1.04 7.97 5.06\n2 6.66 0.95 4.68\n",
       skipped("a") + described("sxyzs") +
           "WARNING: line 4 of '@' names other columns: '     b    c   dd'. another table begins there, and no line "
           "from there on is read\n"},
      {"the same names again", "x,y,z\n631000.25,4834000.5,10.25\nx,y,z\n631001.75,4834002,11.5\n",
       described("xyz") + "WARNING: cannot parse 'x,y,z' with 'xyz'. skipping ...\n"},
      {"missing values", "x y z\n631000.25 4834000.5 10.25\nNA NA NA\n631001.75 4834002 11.5\n",
       described("xyz") + "WARNING: cannot parse 'NA NA NA' with 'xyz'. skipping ...\n"},
      {"right under the names", "x y z\nE N H\n631000.25 4834000.5 10.25\n631001.75 4834002 11.5\n",
       described("xyz") + "WARNING: cannot parse 'E N H' with 'xyz'. skipping ...\n"},
  };
  for (const Table& t : tables) expect_two_points(t);
}

}  // namespace
