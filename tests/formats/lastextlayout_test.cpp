// The layout of text tables as their writers make them: which separator
// splits the lines, whether an index comes first, which column is which
// field, decided from the header line and the lines after it. One row per
// shape: data frames with and without their index for every separator, text
// fields holding the other separators, quotes and blanks, decimal commas,
// one-letter names, columns named by number, comment marks, row names of
// statistics programs, empty and mostly missing columns, values beyond the
// names, and lines that are data.
#include "formats/lastextlayout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Split = LAStextSplit;
using Unnamed = LAStextLayout::Unnamed;

struct Shape {
  const char* name;
  std::string first;
  std::vector<std::string> following;
  // What the layout is; header false: the first line is data.
  bool header;
  Split split;
  char delimiter;
  std::string letters;
  std::vector<std::string> unknown;
  Unnamed unnamed = Unnamed::NONE;
  size_t unnamed_column = 0;
};

void expect_layout(const Shape& s, const LAStextLayout& layout) {
  SCOPED_TRACE(s.name);
  EXPECT_EQ(layout.header, s.header);
  EXPECT_EQ(layout.error, "");
  EXPECT_EQ(layout.split, s.split);
  EXPECT_EQ(layout.delimiter, s.delimiter);
  EXPECT_EQ(layout.letters, s.letters);
  EXPECT_EQ(layout.unknown, s.unknown);
  EXPECT_EQ(layout.unnamed, s.unnamed);
  EXPECT_EQ(layout.unnamed_column, s.unnamed_column);
}

constexpr Split EVERY = Split::EVERY_SEPARATOR;
constexpr Split SINGLE = Split::SINGLE_BLANKS;
constexpr Split DELIMITER = Split::DELIMITER;

// Data frames written with and without their index, by every separator:
// the header's separator alone splits, and an empty first name is the index.
TEST(TextLayout, DataFramesOfEverySeparator) {
  const Shape shapes[] = {
      {"commas", "x,y,z", {"1.5,2.5,3.5", "4.5,5.5,6.5"}, true, DELIMITER, ',', "xyz", {}},
      {"commas, index", ",x,y,z", {"0,1.5,2.5,3.5", "1,4.5,5.5,6.5"}, true, DELIMITER, ',', "sxyz", {}},
      {"tabs", "x\ty\tz", {"1.5\t2.5\t3.5"}, true, DELIMITER, '\t', "xyz", {}},
      {"tabs, index", "\tx\ty\tz", {"0\t1.5\t2.5\t3.5"}, true, DELIMITER, '\t', "sxyz", {}},
      {"semicolons", "x;y;z", {"1.5;2.5;3.5"}, true, DELIMITER, ';', "xyz", {}},
      {"semicolons, index", ";x;y;z", {"0;1.5;2.5;3.5"}, true, DELIMITER, ';', "sxyz", {}},
      {"blanks", "x y z", {"1.5 2.5 3.5", "4.5 5.5 6.5"}, true, SINGLE, '\0', "xyz", {}},
      {"blanks, index", " x y z", {"0 1.5 2.5 3.5", "1 4.5 5.5 6.5"}, true, SINGLE, '\0', "sxyz", {}},
      {"quoted, index", "\"\",\"x\",\"y\",\"z\"", {"\"0\",\"1.5\",\"2.5\",\"3.5\""}, true, DELIMITER, ',', "sxyz",
       {}},
      {"an index named", "id,x,y,z", {"0,1.5,2.5,3.5"}, true, DELIMITER, ',', "sxyz", {"id"}},
  };
  for (const Shape& s : shapes) expect_layout(s, decide_text_layout(s.first, s.following, nullptr));
}

// A text field holds what its separator is not: blanks, the other two
// marks, and in quotes its own separator and quotes ("" stands for one).
TEST(TextLayout, TextFieldsHoldTheOtherSeparators) {
  const Shape shapes[] = {
      {"a semicolon and a tab in a comma file", "x,y,z,name",
       {"1.5,2.5,3.5,curb; left", "4.5,5.5,6.5,pole\tnorth", "7.5,8.5,9.5,tree 3"}, true, DELIMITER, ',', "xyzs",
       {"name"}},
      {"a comma in a tab file, first", "name\tx\ty\tz", {"curb, left\t1.5\t2.5\t3.5", "pole; north\t4.5\t5.5\t6.5"},
       true, DELIMITER, '\t', "sxyz", {"name"}},
      {"a tab in a semicolon file, middle", "x;y;name;z", {"1.5;2.5;pole\tnorth;3.5", "4.5;5.5;curb, left;6.5"},
       true, DELIMITER, ';', "xysz", {"name"}},
      {"the separator and quotes in quotes", "name,x,y,z",
       {"\"say \"\"hi\"\", twice\",1.5,2.5,3.5", "\"a,b\",4.5,5.5,6.5"}, true, DELIMITER, ',', "sxyz", {"name"}},
      {"a datetime in a tab file", "x\ty\tz\twhen", {"1.5\t2.5\t3.5\t2024-05-01 10:00:00"}, true, DELIMITER, '\t',
       "xyzs", {"when"}},
      // Decimal commas are the reader's to read: the layout is the header's.
      {"decimal commas beside text with a blank", "name;x;y;z", {"curb 3;631000,25;4834000,5;10,25"}, true,
       DELIMITER, ';', "sxyz", {"name"}},
      {"decimal commas beside text, tabs", "x\tname\ty\tz\tintensity", {"631000,25\ttree 7\t4834000,5\t10,25\t9"},
       true, DELIMITER, '\t', "xsyzi", {"name"}},
  };
  for (const Shape& s : shapes) expect_layout(s, decide_text_layout(s.first, s.following, nullptr));
}

// One-letter names: x, y and z, i the intensity, and r, g and b the colours
// where all three are named; any other letter names a column to skip.
TEST(TextLayout, OneLetterNames) {
  const Shape shapes[] = {
      {"capitals with the intensity", "X Y Z I", {"1 2 3 4"}, true, SINGLE, '\0', "xyzi", {}},
      {"colours", "x,y,z,r,g,b", {"1,2,3,4,5,6"}, true, DELIMITER, ',', "xyzRGB", {}},
      {"a height", "x,y,z,h", {"1,2,3,4.3"}, true, DELIMITER, ',', "xyzs", {"h"}},
      {"letters of flags and fields", "x y z d E k o l n u p a s",
       {"1 2 3 4 5 6 7 8 9 10 11 12 13"}, true, SINGLE, '\0', "xyzssssssssss",
       {"d", "E", "k", "o", "l", "n", "u", "p", "a", "s"}},
      {"a green alone", "x y z g", {"1 2 3 16.64"}, true, SINGLE, '\0', "xyzs", {"g"}},
  };
  for (const Shape& s : shapes) expect_layout(s, decide_text_layout(s.first, s.following, nullptr));
}

// A data frame made from an array names its columns 0, 1, 2, ... behind its
// index: the first three are x, y and z. A line of such numbers without a
// first column, or whose next line does not hold as many values with an
// index first, is data.
TEST(TextLayout, ColumnsNamedByNumber) {
  const Shape shapes[] = {
      {"commas", ",0,1,2", {"0,1.5,2.5,3.5"}, true, DELIMITER, ',', "sxyz", {}},
      {"tabs, a fourth", "\t0\t1\t2\t3", {"0\t1.5\t2.5\t3.5\t7"}, true, DELIMITER, '\t', "sxyzs", {"3"}},
      {"semicolons, an index named", "id;0;1;2", {"0;1.5;2.5;3.5"}, true, DELIMITER, ';', "sxyz", {"id"}},
      {"blanks", " 0 1 2", {"0 1.5 2.5 3.5", "1 4.5 5.5 6.5"}, true, SINGLE, '\0', "sxyz", {}},
      {"numbers alone are a point", "0 1 2", {"3 4 5"}, false, EVERY, '\0', "", {}},
      {"indented numbers are points", " 0 1 2", {" 3 4 5"}, false, EVERY, '\0', "", {}},
      {"not counting from 0", ",1,2,3", {"0,1.5,2.5,3.5"}, false, EVERY, '\0', "", {}},
  };
  for (const Shape& s : shapes) expect_layout(s, decide_text_layout(s.first, s.following, nullptr));
}

// Names behind a comment mark, as array savers and matrix programs write
// them; comment lines that name no x, y and z are no header.
TEST(TextLayout, CommentMarks) {
  const Shape shapes[] = {
      {"hash", "# x y z", {"1.5 2.5 3.5"}, true, SINGLE, '\0', "xyz", {}},
      {"percent", "% x y z", {"1.5 2.5 3.5"}, true, SINGLE, '\0', "xyz", {}},
      {"percent without a blank, commas", "%x,y,z", {"1.5,2.5,3.5"}, true, DELIMITER, ',', "xyz", {}},
      {"double slash", "//X,Y,Z,R,G,B", {"1,2,3,4,5,6"}, true, DELIMITER, ',', "xyzRGB", {}},
  };
  for (const Shape& s : shapes) expect_layout(s, decide_text_layout(s.first, s.following, nullptr));
  EXPECT_TRUE(las_text_comment("# exported points"));
  EXPECT_TRUE(las_text_comment("% created by a script"));
  EXPECT_TRUE(las_text_comment("  // survey 2019"));
  EXPECT_FALSE(las_text_comment("# x y z"));
  EXPECT_FALSE(las_text_comment("% X Y Z"));
  EXPECT_FALSE(las_text_comment("x y z"));
  EXPECT_FALSE(las_text_comment("1.5 2.5 3.5"));
}

// Lines that hold one value more than the names: an index where that value
// is the row number (from 0 or 1) or the row's name, else a column after
// the names; said either way. More than one, or an empty field behind a
// separator that ends every line, is no guess to say.
TEST(TextLayout, OneValueMoreThanTheNames) {
  const std::vector<std::string> numbered = {"1 631000.1 4834000.2 100.3", "2 631000.4 4834000.5 100.6"};
  const Shape shapes[] = {
      {"row numbers, unquoted", "x y z", numbered, true, SINGLE, '\0', "sxyz", {}, Unnamed::ROW_NUMBERS, 1},
      {"row numbers with an intensity", "x y z intensity", {"1 631000.1 4834000.2 100.3 7", "2 1 2 3 8"}, true,
       SINGLE, '\0', "sxyzi", {}, Unnamed::ROW_NUMBERS, 1},
      {"row numbers, quoted", "\"x\" \"y\" \"z\"", {"\"1\" 631000.1 4834000.2 100.3", "\"2\" 1 2 3"}, true, SINGLE,
       '\0', "sxyz", {}, Unnamed::ROW_NUMBERS, 1},
      {"row numbers, tabs", "x\ty\tz", {"1\t631000.1\t4834000.2\t100.3", "2\t1\t2\t3"}, true, DELIMITER, '\t', "sxyz",
       {}, Unnamed::ROW_NUMBERS, 1},
      {"row numbers from 0, commas", "x,y,z", {"0,631000.1,4834000.2,100.3", "1,1,2,3"}, true, DELIMITER, ',',
       "sxyz", {}, Unnamed::ROW_NUMBERS, 1},
      {"row names", "\"x\" \"y\" \"z\"", {"\"row a\" 631000.1 4834000.2 100.3", "b 1 2 3"}, true, SINGLE, '\0',
       "sxyz", {}, Unnamed::ROW_NAMES, 1},
      {"a value after the names", "# x y z", {"6.3e+05 4.8e+06 1.0e+02 5.5e+01", "6.3e+05 4.8e+06 1.0e+02 5.6e+01"},
       true, SINGLE, '\0', "xyz", {}, Unnamed::AFTER_THE_NAMES, 4},
      {"a value after the names, commas", "x,y,z", {"631000.25,4834000.5,10.25,55"}, true, DELIMITER, ',', "xyz", {},
       Unnamed::AFTER_THE_NAMES, 4},
      {"row numbers not in order", "x y z", {"3 631000.1 4834000.2 100.3", "1 1 2 3"}, true, SINGLE, '\0', "xyz", {},
       Unnamed::AFTER_THE_NAMES, 4},
      {"text in a named first column", "name x y z", {"curb 1 2 3 4"}, true, SINGLE, '\0', "sxyz", {"name"},
       Unnamed::AFTER_THE_NAMES, 5},
      {"a separator ending every line", "x,y,z", {"1.5,2.5,3.5,", "4.5,5.5,6.5,"}, true, DELIMITER, ',', "xyz", {}},
      {"two values more", "x y z", {"1 2 3 4 5"}, true, EVERY, '\0', "xyz", {}},
      {"an index behind aligned names", "           x           y      z",
       {"0  631000.25  4834000.50  10.25", "1  631001.75  4834002.00  11.50"}, true, EVERY, '\0', "sxyz", {}},
      {"aligned names without an index", "        x          y      z", {"631000.25 4834000.50 10.25"}, true, EVERY,
       '\0', "xyz", {}},
  };
  for (const Shape& s : shapes) expect_layout(s, decide_text_layout(s.first, s.following, nullptr));
}

// Missing values: where single blanks separate, two stand for an empty
// field, in most lines or in a column empty in every line; a separator
// the lines do not hold is not theirs.
TEST(TextLayout, EmptyAndMissingValues) {
  const Shape shapes[] = {
      {"most lines miss z, index", " x y z",
       {"0 631000.1 4834000.2 ", "1 631000.4 4834000.5 ", "2 631000.7 4834000.8 100.9"}, true, SINGLE, '\0', "sxyz",
       {}},
      {"most lines miss x, index", " x y z", {"0  4834000.2 100.3", "1  4834000.5 100.6", "2 1 2 3"}, true, SINGLE,
       '\0', "sxyz", {}},
      {"an empty column in the middle", "x height y z", {"631000.1  4834000.2 100.3", "631000.4  4834000.5 100.6"},
       true, SINGLE, '\0', "xsyz", {"height"}},
      {"an empty last column, index", " x y z height", {"0 631000.1 4834000.2 100.3 "}, true, SINGLE, '\0', "sxyzs",
       {"height"}},
      {"an empty last column, tabs", "x\ty\tz\tremark", {"1.5\t2.5\t3.5\t", "4.5\t5.5\t6.5\t"}, true, DELIMITER, '\t',
       "xyzs", {"remark"}},
      {"a missing value first, tabs", "\tx\ty\tz\tintensity", {"0\t1\t2\t\t7", "1\t1\t2\t3\t7"}, true, DELIMITER,
       '\t', "sxyzi", {}},
      // Blanks that pad the values are no empty fields.
      {"indented data", "x y z", {"   631000.25   4834000.50       10.25"}, true, EVERY, '\0', "xyz", {}},
      {"blanks doubled after the first value", "x y z", {"1  2 3", "4  5 6"}, true, EVERY, '\0', "xyz", {}},
      {"commas under blank names", "x y z", {"1.5,2.5,3.5"}, true, EVERY, '\0', "xyz", {}},
      {"blanks under comma names", "x,y,z", {"1.5 2.5 3.5", "4.5 5.5 6.5"}, true, EVERY, '\0', "xyz", {}},
      {"commas under semicolon names", "\"\";\"x\";\"y\";\"z\"", {"0,1.5,2.5,3.5"}, true, EVERY, '\0', "sxyz", {}},
  };
  for (const Shape& s : shapes) expect_layout(s, decide_text_layout(s.first, s.following, nullptr));
}

// A first line with numbers where x, y and z are read is data, whatever else
// it holds; one that names no coordinate is no header either. Names the
// reader cannot read are an error of their own.
TEST(TextLayout, DataAndErrors) {
  const std::vector<std::string> next = {"4 5 6"};
  EXPECT_FALSE(decide_text_layout("1.5 2.5 3.5 yes", next, nullptr).header);
  EXPECT_FALSE(decide_text_layout("1.5,2.5,3.5,\"x y z\"", next, nullptr).header);
  EXPECT_FALSE(decide_text_layout("easting northing elevation", next, nullptr).header);
  EXPECT_FALSE(decide_text_layout("7 1.5 2.5 3.5", next, "sxyz").header);
  EXPECT_TRUE(decide_text_layout("id x y z", next, "sxyz").header);
  const LAStextLayout titled = decide_text_layout("survey of 2019", next, nullptr);
  EXPECT_TRUE(titled.header);
  EXPECT_FALSE(titled.names_coordinates());
  EXPECT_EQ(decide_text_layout("x y z HSV_H HSV_S", next, nullptr).error,
            "column 'HSV_H' is not followed by 'HSV_S' and 'HSV_V'");
  EXPECT_EQ(decide_text_layout("x y z HSL_S HSL_L", next, nullptr).error,
            "column 'HSL_S' or 'HSL_L' is not led by 'HSL_H'");
  EXPECT_EQ(decide_text_layout("x y z HSV_H HSV_S HSV_V", next, nullptr).letters, "xyz(HSV)");
  // A comment mark alone names nothing, whatever follows it.
  EXPECT_EQ(decide_text_layout("#", {"1"}, nullptr).letters, "");
  EXPECT_TRUE(las_text_comment("#"));
}

}  // namespace
