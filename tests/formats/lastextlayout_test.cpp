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

// How the lines are split: the separator's mark of DELIMITER, the fields
// most lines hold under BLANKS.
struct How {
  Split split;
  char delimiter = '\0';
  size_t columns = 0;
};
constexpr How EVERY = {Split::EVERY_SEPARATOR};
constexpr How BY(char delimiter) { return {Split::DELIMITER, delimiter}; }
constexpr How BLANKS(size_t columns) { return {Split::BLANKS, '\0', columns}; }

struct Shape {
  const char* name;
  std::string first;
  std::vector<std::string> following;
  // What the layout is; header false: the first line is data.
  bool header;
  How how;
  std::string letters;
  std::vector<std::string> unknown;
  Unnamed unnamed = Unnamed::NONE;
  size_t unnamed_column = 0;
};

void expect_layout(const Shape& s, const LAStextLayout& layout) {
  SCOPED_TRACE(s.name);
  EXPECT_EQ(layout.header, s.header);
  EXPECT_EQ(layout.error, "");
  EXPECT_EQ(layout.split, s.how.split);
  EXPECT_EQ(layout.delimiter, s.how.delimiter);
  EXPECT_EQ(layout.columns, s.how.columns);
  EXPECT_EQ(layout.letters, s.letters);
  EXPECT_EQ(layout.unknown, s.unknown);
  EXPECT_EQ(layout.unnamed, s.unnamed);
  EXPECT_EQ(layout.unnamed_column, s.unnamed_column);
}

// Data frames written with and without their index, by every separator:
// the header's separator alone splits, and an empty first name is the index.
TEST(TextLayout, DataFramesOfEverySeparator) {
  const Shape shapes[] = {
      {"commas", "x,y,z", {"1.5,2.5,3.5", "4.5,5.5,6.5"}, true, BY(','), "xyz", {}},
      {"commas, index", ",x,y,z", {"0,1.5,2.5,3.5", "1,4.5,5.5,6.5"}, true, BY(','), "sxyz", {}},
      {"tabs", "x\ty\tz", {"1.5\t2.5\t3.5"}, true, BY('\t'), "xyz", {}},
      {"tabs, index", "\tx\ty\tz", {"0\t1.5\t2.5\t3.5"}, true, BY('\t'), "sxyz", {}},
      {"semicolons", "x;y;z", {"1.5;2.5;3.5"}, true, BY(';'), "xyz", {}},
      {"semicolons, index", ";x;y;z", {"0;1.5;2.5;3.5"}, true, BY(';'), "sxyz", {}},
      {"blanks", "x y z", {"1.5 2.5 3.5", "4.5 5.5 6.5"}, true, BLANKS(3), "xyz", {}},
      {"blanks, index", " x y z", {"0 1.5 2.5 3.5", "1 4.5 5.5 6.5"}, true, BLANKS(4), "sxyz", {}},
      {"quoted, index", "\"\",\"x\",\"y\",\"z\"", {"\"0\",\"1.5\",\"2.5\",\"3.5\""}, true, BY(','), "sxyz",
       {}},
      {"an index named", "id,x,y,z", {"0,1.5,2.5,3.5"}, true, BY(','), "sxyz", {"id"}},
  };
  for (const Shape& s : shapes) expect_layout(s, decide_text_layout(s.first, s.following, nullptr));
}

// A text field holds what its separator is not: blanks, the other two
// marks, and in quotes its own separator and quotes ("" stands for one, or
// \" where R's write.table escapes it; a backslash before the closing quote
// of a csv field is text).
TEST(TextLayout, TextFieldsHoldTheOtherSeparators) {
  const Shape shapes[] = {
      {"a semicolon and a tab in a comma file", "x,y,z,name",
       {"1.5,2.5,3.5,curb; left", "4.5,5.5,6.5,pole\tnorth", "7.5,8.5,9.5,tree 3"}, true, BY(','), "xyzs",
       {"name"}},
      {"a comma in a tab file, first", "name\tx\ty\tz", {"curb, left\t1.5\t2.5\t3.5", "pole; north\t4.5\t5.5\t6.5"},
       true, BY('\t'), "sxyz", {"name"}},
      {"a tab in a semicolon file, middle", "x;y;name;z", {"1.5;2.5;pole\tnorth;3.5", "4.5;5.5;curb, left;6.5"},
       true, BY(';'), "xysz", {"name"}},
      {"the separator and quotes in quotes", "name,x,y,z",
       {"\"say \"\"hi\"\", twice\",1.5,2.5,3.5", "\"a,b\",4.5,5.5,6.5"}, true, BY(','), "sxyz", {"name"}},
      {"a datetime in a tab file", "x\ty\tz\twhen", {"1.5\t2.5\t3.5\t2024-05-01 10:00:00"}, true, BY('\t'),
       "xyzs", {"when"}},
      // Decimal commas are the reader's to read: the layout is the header's.
      {"decimal commas beside text with a blank", "name;x;y;z", {"curb 3;631000,25;4834000,5;10,25"}, true,
       BY(';'), "sxyz", {"name"}},
      {"decimal commas beside text, tabs", "x\tname\ty\tz\tintensity", {"631000,25\ttree 7\t4834000,5\t10,25\t9"},
       true, BY('\t'), "xsyzi", {"name"}},
      {"R's escaped quotes, blanks", "\"x\" \"y\" \"note\" \"z\"",
       {"\"1\" 1.5 2.5 \"say \\\"hi\\\" twice\" 3.5", "\"2\" 4.5 5.5 \"x \\\"y\\\", z\" 6.5",
        "\"3\" 7.5 8.5 \"5\\\"\" 9.5"},
       true, BLANKS(5), "sxysz", {"note"}},
      {"R's escaped quotes, tabs", "\"x\"\t\"y\"\t\"note\"\t\"z\"",
       {"\"1\"\t1.5\t2.5\t\"say \\\"hi\\\" twice\"\t3.5", "\"2\"\t4.5\t5.5\t\"\\\"\"\t6.5"}, true, BY('\t'), "sxysz",
       {"note"}},
      {"a backslash ending a csv field", "path,x,y,z", {"\"C:\\dir\\\",1.5,2.5,3.5", "\"D:\\\",4.5,5.5,6.5"}, true,
       BY(','), "sxyz", {"path"}},
  };
  for (const Shape& s : shapes) expect_layout(s, decide_text_layout(s.first, s.following, nullptr));
}

// One-letter names: x, y and z, i the intensity, and r, g and b the colours
// where all three are named; any other letter names a column to skip.
TEST(TextLayout, OneLetterNames) {
  const Shape shapes[] = {
      {"capitals with the intensity", "X Y Z I", {"1 2 3 4"}, true, BLANKS(4), "xyzi", {}},
      {"colours", "x,y,z,r,g,b", {"1,2,3,4,5,6"}, true, BY(','), "xyzRGB", {}},
      {"a height", "x,y,z,h", {"1,2,3,4.3"}, true, BY(','), "xyzs", {"h"}},
      {"letters of flags and fields", "x y z d E k o l n u p a s",
       {"1 2 3 4 5 6 7 8 9 10 11 12 13"}, true, BLANKS(13), "xyzssssssssss",
       {"d", "E", "k", "o", "l", "n", "u", "p", "a", "s"}},
      {"a green alone", "x y z g", {"1 2 3 16.64"}, true, BLANKS(4), "xyzs", {"g"}},
  };
  for (const Shape& s : shapes) expect_layout(s, decide_text_layout(s.first, s.following, nullptr));
}

// A data frame made from an array names its columns 0, 1, 2, ...: behind
// its index (pandas' to_csv), the first three are x, y and z; so they are
// without it (to_csv(index=False)), over a line of as many numbers. Numbers
// that do not count from 0, over fewer values or text, or whose next line
// holds an empty first field, are data.
TEST(TextLayout, ColumnsNamedByNumber) {
  const Shape shapes[] = {
      {"commas", ",0,1,2", {"0,1.5,2.5,3.5"}, true, BY(','), "sxyz", {}},
      {"tabs, a fourth", "\t0\t1\t2\t3", {"0\t1.5\t2.5\t3.5\t7"}, true, BY('\t'), "sxyzs", {"3"}},
      {"semicolons, an index named", "id;0;1;2", {"0;1.5;2.5;3.5"}, true, BY(';'), "sxyz", {"id"}},
      {"blanks", " 0 1 2", {"0 1.5 2.5 3.5", "1 4.5 5.5 6.5"}, true, BLANKS(4), "sxyz", {}},
      {"commas, no index", "0,1,2", {"630088.02,4834393.65,118.87", "630176.13,4834492.52,126.4"}, true, BY(','),
       "xyz", {}},
      {"tabs, no index, a fourth", "0\t1\t2\t3", {"630088.02\t4834393.65\t118.87\t7.0"}, true, BY('\t'), "xyzs",
       {"3"}},
      {"blanks, no index", "0 1 2", {"3 4 5"}, true, BLANKS(3), "xyz", {}},
      {"semicolons and decimal commas, no index", "0;1;2", {"630088,02;4834393,65;118,87"}, true, BY(';'), "xyz",
       {}},
      {"numbers over fewer values are a point", "0,1,2", {"3,4"}, false, EVERY, "", {}},
      {"numbers over text are a point", "0 1 2", {"3 4 curb"}, false, EVERY, "", {}},
      {"indented numbers are points", " 0 1 2", {" 3 4 5"}, false, EVERY, "", {}},
      {"not counting from 0", ",1,2,3", {"0,1.5,2.5,3.5"}, false, EVERY, "", {}},
      {"not counting from 0, no index", "1,2,3", {"4,5,6"}, false, EVERY, "", {}},
  };
  for (const Shape& s : shapes) expect_layout(s, decide_text_layout(s.first, s.following, nullptr));
}

// Names behind a comment mark, as array savers and matrix programs write
// them; comment lines that name no x, y and z are no header.
TEST(TextLayout, CommentMarks) {
  const Shape shapes[] = {
      {"hash", "# x y z", {"1.5 2.5 3.5"}, true, BLANKS(3), "xyz", {}},
      {"percent", "% x y z", {"1.5 2.5 3.5"}, true, BLANKS(3), "xyz", {}},
      {"percent without a blank, commas", "%x,y,z", {"1.5,2.5,3.5"}, true, BY(','), "xyz", {}},
      {"double slash", "//X,Y,Z,R,G,B", {"1,2,3,4,5,6"}, true, BY(','), "xyzRGB", {}},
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

// Lines that hold one value more than the names: the first column is the
// rows' names, as R's read.table and pandas' read_csv take it, whatever it
// holds (numbers in any order, names), said by a warning unless R's quotes
// mark it; where it holds a number with a fraction, or a name twice, the
// names stay on the first columns and the column after them is said. More
// than one, or an empty field behind a separator that ends every line, is
// no guess to say.
TEST(TextLayout, OneValueMoreThanTheNames) {
  const std::vector<std::string> numbered = {"1 631000.1 4834000.2 100.3", "2 631000.4 4834000.5 100.6"};
  const Shape shapes[] = {
      {"row numbers, unquoted", "x y z", numbered, true, BLANKS(4), "sxyz", {}, Unnamed::ROW_NUMBERS, 1},
      {"row numbers with an intensity", "x y z intensity", {"1 631000.1 4834000.2 100.3 7", "2 1 2 3 8"}, true,
       BLANKS(5), "sxyzi", {}, Unnamed::ROW_NUMBERS, 1},
      {"row numbers, quoted", "\"x\" \"y\" \"z\"", {"\"1\" 631000.1 4834000.2 100.3", "\"2\" 1 2 3"}, true,
       BLANKS(4), "sxyz", {}},
      {"row numbers, tabs", "x\ty\tz", {"1\t631000.1\t4834000.2\t100.3", "2\t1\t2\t3"}, true, BY('\t'), "sxyz", {},
       Unnamed::ROW_NUMBERS, 1},
      {"row numbers from 0, commas", "x,y,z", {"0,631000.1,4834000.2,100.3", "1,1,2,3"}, true, BY(','), "sxyz", {},
       Unnamed::ROW_NUMBERS, 1},
      {"row names, one quoted", "\"x\" \"y\" \"z\"", {"\"row a\" 631000.1 4834000.2 100.3", "b 1 2 3"}, true,
       BLANKS(4), "sxyz", {}, Unnamed::ROW_NAMES, 1},
      {"row numbers not in order", "x y z", {"3 631000.1 4834000.2 100.3", "1 1 2 3"}, true, BLANKS(4), "sxyz", {},
       Unnamed::ROW_NUMBERS, 1},
      {"text in a named first column", "name x y z", {"curb 1 2 3 4"}, true, BLANKS(5), "ssxyz", {"name"},
       Unnamed::ROW_NAMES, 1},
      {"a value after the names", "# x y z", {"6.3e+05 4.8e+06 1.0e+02 5.5e+01", "6.3e+05 4.8e+06 1.0e+02 5.6e+01"},
       true, BLANKS(4), "xyz", {}, Unnamed::AFTER_THE_NAMES, 4},
      {"a value after the names, commas", "x,y,z", {"631000.25,4834000.5,10.25,55"}, true, BY(','), "xyz", {},
       Unnamed::AFTER_THE_NAMES, 4},
      {"a value after the names, decimal commas", "# x y z", {"631000,25 4834000,5 10,25 55"}, true, BLANKS(4),
       "xyz", {}, Unnamed::AFTER_THE_NAMES, 4},
      {"whole numbers given twice are no row names", "x y z", {"631000 4834000 10 7", "631000 4834001 11 8"}, true,
       BLANKS(4), "xyz", {}, Unnamed::AFTER_THE_NAMES, 4},
      {"a negative whole number is no row name", "x y z", {"-12 40 10 7", "-11 41 11 8"}, true, BLANKS(4), "xyz", {},
       Unnamed::AFTER_THE_NAMES, 4},
      {"a separator ending every line", "x,y,z", {"1.5,2.5,3.5,", "4.5,5.5,6.5,"}, true, BY(','), "xyz", {}},
      {"a separator ending every line, whole numbers", "x,y,z,intensity",
       {"630000000,4830831373,109357,44416,", "630000100,4830831374,109358,44417,"}, true, BY(','), "xyzi", {}},
      {"a semicolon ending every line, whole numbers", "x;y;z", {"630000000;4830831373;109357;", "630000100;1;2;"},
       true, BY(';'), "xyz", {}},
      {"a tab ending every line under a comment mark", "# X\tY\tZ\tI", {"630000000\t4830831373\t109357\t7\t"},
       true, BY('\t'), "xyzi", {}},
      {"a separator ending every line behind row numbers", "x,y,z", {"1,631000.1,4834000.2,100.3,", "2,1,2,3,"},
       true, BY(','), "sxyz", {}, Unnamed::ROW_NUMBERS, 1},
      {"row names with fractions, quoted", "\"x\" \"y\" \"z\"",
       {"\"0.8\" 631000.1 4834000.2 100.3", "\"1.6\" 1 2 3"}, true, BLANKS(4), "sxyz", {}},
      {"two values more", "x y z", {"1 2 3 4 5"}, true, BLANKS(5), "xyz", {}},
      {"an index behind aligned names", "           x           y      z",
       {"0  631000.25  4834000.50  10.25", "1  631001.75  4834002.00  11.50"}, true, BLANKS(4), "sxyz", {}},
      {"aligned names without an index", "        x          y      z", {"631000.25 4834000.50 10.25"}, true,
       BLANKS(3), "xyz", {}},
      {"aligned names over a value after them", "      x          y      z", {"  631000.25 4834000.50  10.25  7"},
       true, BLANKS(4), "xyz", {}, Unnamed::AFTER_THE_NAMES, 4},
  };
  for (const Shape& s : shapes) expect_layout(s, decide_text_layout(s.first, s.following, nullptr));
}

// R's write.table and write.csv of chosen, sorted, sampled and na.omit()
// rows, print() of them, and the same with dec = ",", as R writes them: the
// row names are the kept rows' numbers. Quoted (R's default) they mark the
// index themselves; unquoted, the warning says the guess.
TEST(TextLayout, RowNamesAsRWritesThem) {
  const Shape shapes[] = {
      {"write.table(d[d$z > 115, ])", "\"x\" \"y\" \"z\"",
       {"\"2\" 631001.75 4834002 116.25", "\"4\" 631004.25 4834004.5 117.5", "\"5\" 631005.75 4834006.75 118.75"},
       true, BLANKS(4), "sxyz", {}},
      {"quote = FALSE", "x y z",
       {"2 631001.75 4834002 116.25", "4 631004.25 4834004.5 117.5", "5 631005.75 4834006.75 118.75"}, true,
       BLANKS(4), "sxyz", {}, Unnamed::ROW_NUMBERS, 1},
      {"sep = \"\\t\"", "\"x\"\t\"y\"\t\"z\"",
       {"\"2\"\t631001.75\t4834002\t116.25", "\"4\"\t631004.25\t4834004.5\t117.5"}, true, BY('\t'), "sxyz", {}},
      {"sep = \",\"", "\"x\",\"y\",\"z\"", {"\"2\",631001.75,4834002,116.25", "\"4\",631004.25,4834004.5,117.5"},
       true, BY(','), "sxyz", {}},
      {"write.csv", "\"\",\"x\",\"y\",\"z\"", {"\"2\",631001.75,4834002,116.25", "\"4\",631004.25,4834004.5,117.5"},
       true, BY(','), "sxyz", {}},
      {"d[order(d$z), ]", "\"x\" \"y\" \"z\"",
       {"\"6\" 631007 4834008 96.25", "\"1\" 631000.25 4834000.5 99.5", "\"3\" 631003.5 4834003.25 101",
        "\"2\" 631001.75 4834002 116.25"},
       true, BLANKS(4), "sxyz", {}},
      {"na.omit(d)", "\"x\" \"y\" \"z\"",
       {"\"1\" 631000.25 4834000.5 99.5", "\"3\" 631003.5 4834003.25 101", "\"4\" 631004.25 4834004.5 117.5"}, true,
       BLANKS(4), "sxyz", {}},
      {"named rows", "\"x\" \"y\" \"z\"", {"\"pt001\" 631000.25 4834000.5 99.5", "\"pt002\" 631001.75 4834002 116.25"},
       true, BLANKS(4), "sxyz", {}},
      {"dec = \",\"", "\"x\" \"y\" \"z\"",
       {"\"2\" 631001,75 4834002 116,25", "\"4\" 631004,25 4834004,5 117,5", "\"5\" 631005,75 4834006,75 118,75"},
       true, BLANKS(4), "sxyz", {}},
      {"dec = \",\", quote = FALSE", "x y z",
       {"2 631001,75 4834002 116,25", "4 631004,25 4834004,5 117,5", "5 631005,75 4834006,75 118,75"}, true,
       BLANKS(4), "sxyz", {}, Unnamed::ROW_NUMBERS, 1},
      {"print()", "         x       y      z",
       {"2 631001.8 4834002 116.25", "4 631004.2 4834004 117.50", "5 631005.8 4834007 118.75"}, true, BLANKS(4),
       "sxyz", {}},
      // A blank line (an editor's) is no line without a row name.
      {"a blank line after the rows", "\"x\" \"y\" \"z\"",
       {"\"2\" 631001.75 4834002 116.25", "\"4\" 631004.25 4834004.5 117.5", " ", ""}, true, BLANKS(4), "sxyz", {}},
  };
  for (const Shape& s : shapes) expect_layout(s, decide_text_layout(s.first, s.following, nullptr));
}

// Missing values: where each blank separates, two stand for an empty field
// (as pandas writes a missing value), in most lines or in a column empty in
// every line; a separator the lines do not hold is not theirs.
TEST(TextLayout, EmptyAndMissingValues) {
  const Shape shapes[] = {
      {"most lines miss z, index", " x y z",
       {"0 631000.1 4834000.2 ", "1 631000.4 4834000.5 ", "2 631000.7 4834000.8 100.9"}, true, BLANKS(4), "sxyz",
       {}},
      {"most lines miss x, index", " x y z", {"0  4834000.2 100.3", "1  4834000.5 100.6", "2 1 2 3"}, true,
       BLANKS(4), "sxyz", {}},
      {"an empty column in the middle", "x height y z", {"631000.1  4834000.2 100.3", "631000.4  4834000.5 100.6"},
       true, BLANKS(4), "xsyz", {"height"}},
      {"an empty last column, index", " x y z height", {"0 631000.1 4834000.2 100.3 "}, true, BLANKS(5), "sxyzs",
       {"height"}},
      {"an empty last column, tabs", "x\ty\tz\tremark", {"1.5\t2.5\t3.5\t", "4.5\t5.5\t6.5\t"}, true, BY('\t'),
       "xyzs", {"remark"}},
      {"a missing value first, tabs", "\tx\ty\tz\tintensity", {"0\t1\t2\t\t7", "1\t1\t2\t3\t7"}, true, BY('\t'),
       "sxyzi", {}},
      // Blanks that pad the values are no empty fields.
      {"indented data", "x y z", {"   631000.25   4834000.50       10.25"}, true, BLANKS(3), "xyz", {}},
      {"blanks doubled after the first value", "x y z", {"1  2 3", "4  5 6"}, true, BLANKS(3), "xyz", {}},
      {"a blank before names the lines do not index", " x y z", {"1.5 2.5 3.5", "4.5 5.5 6.5"}, true, BLANKS(3),
       "xyz", {}},
      {"commas under blank names", "x y z", {"1.5,2.5,3.5"}, true, EVERY, "xyz", {}},
      {"blanks under comma names", "x,y,z", {"1.5 2.5 3.5", "4.5 5.5 6.5"}, true, EVERY, "xyz", {}},
      {"commas under semicolon names", "\"\";\"x\";\"y\";\"z\"", {"0,1.5,2.5,3.5"}, true, EVERY, "sxyz", {}},
  };
  for (const Shape& s : shapes) expect_layout(s, decide_text_layout(s.first, s.following, nullptr));
}

// Under blank-separated names over blank-separated lines, blanks alone
// separate: a comma or a semicolon inside a field (pandas' to_csv(sep=' ')
// quotes only fields that hold a blank) or a decimal comma (R's dec = ",",
// pandas' decimal=',') is part of it. Lines without blanks, or whose commas
// end their fields, keep every separator.
TEST(TextLayout, BlanksAloneUnderBlankNames) {
  const Shape shapes[] = {
      {"pandas, index, a comma in the text", " x y z tags",
       {"0 630088.02 4834393.65 118.87 veg", "5 630176.13 4834492.52 126.4 ground,veg",
        "6 630011.2 4834003.5 101.25 \"top of curb\""},
       true, BLANKS(5), "sxyzs", {"tags"}},
      {"pandas, index, a semicolon in the text first", " tags x y z",
       {"0 ground;veg 630088.02 4834393.65 118.87", "1 veg 630176.13 4834492.52 126.4"}, true, BLANKS(5), "ssxyz",
       {"tags"}},
      {"pandas, the text in the middle with an intensity", "x y tags z i",
       {"630088.02 4834393.65 ground,veg 118.87 12", "630176.13 4834492.52 veg 126.4 7"}, true, BLANKS(5),
       "xysz" "i", {"tags"}},
      {"pandas, decimal commas, index", " x y z", {"0 630052,5 4834101,86 113,68", "1 630057,25 4834102,5 101,5"},
       true, BLANKS(4), "sxyz", {}},
      {"savetxt with commas under blank names", "# x y z", {"630000.00,4834000.00,100.00"}, true, EVERY, "xyz", {}},
      {"commas that end fields", "x y z", {"1.5, 2.5, 3.5", "4.5, 5.5, 6.5"}, true, EVERY, "xyz", {}},
      {"semicolons that end fields", "x y z intensity", {"1.5 ;2.5 ;3.5 ;7"}, true, EVERY, "xyzi", {}},
  };
  for (const Shape& s : shapes) expect_layout(s, decide_text_layout(s.first, s.following, nullptr));
}

// Under BLANKS each line is split at each blank where that gives the fields
// most lines hold (pandas' empty fields), else at runs of blanks (numpy's
// savetxt padding a number to its width, R's format() and print()); a line
// that fits neither is no point.
TEST(TextLayout, EachLineSplitByItsBlanks) {
  const struct {
    const char* name;
    const char* line;
    size_t columns;
    LAStextBlankSplit split;
  } lines[] = {
      {"single blanks", "630050.50 4830025.25 100.10", 3, LAStextBlankSplit::EACH_BLANK},
      {"a number padded to its width", "630050.50 4830025.25  99.90", 3, LAStextBlankSplit::BLANK_RUNS},
      {"padded, an intensity behind", "630050.50 4830025.25  99.90 17", 4, LAStextBlankSplit::BLANK_RUNS},
      {"indented", "   631000.25   4834000.50       10.25", 3, LAStextBlankSplit::BLANK_RUNS},
      {"R's format(), NA padded", "2 630139.87 4834395.57     NA", 4, LAStextBlankSplit::BLANK_RUNS},
      {"pandas' missing z, index", "0 631000.1 4834000.2 ", 4, LAStextBlankSplit::EACH_BLANK},
      {"pandas' missing x, index", "1  4834000.5 100.6", 4, LAStextBlankSplit::EACH_BLANK},
      {"a quoted field holding blanks", "0 \"top  of curb\" 630088.02  4834393.65 118.87", 5,
       LAStextBlankSplit::BLANK_RUNS},
      {"fits neither", "1  2 3 4 5", 3, LAStextBlankSplit::NEITHER},
      {"two missing where one pads", "630050.50  4830025.25  99.90", 4, LAStextBlankSplit::NEITHER},
  };
  for (const auto& l : lines) EXPECT_EQ(las_text_blank_split(l.line, l.columns), l.split) << l.name;
  // The rest of a line behind fields each ended by one blank, as the reader
  // asks at the line's first empty field.
  EXPECT_EQ(las_text_blank_split(" 99.90 17", 4, 2), LAStextBlankSplit::BLANK_RUNS);
  EXPECT_EQ(las_text_blank_split(" 100.6", 4, 2), LAStextBlankSplit::EACH_BLANK);
  EXPECT_EQ(las_text_blank_split("", 4, 3), LAStextBlankSplit::EACH_BLANK);
  EXPECT_EQ(las_text_blank_split(" 3 4 5", 3, 1), LAStextBlankSplit::NEITHER);
}

// A name given twice ("X,Y,Z,Z,name", as an exporter writes a layer's
// geometry beside its field Z): the first column of the name holds its
// field, a later one is skipped and named. The field counts, whatever name
// gives it ("intensity" and "I").
TEST(TextLayout, NamesGivenTwice) {
  const struct {
    const char* name;
    std::string first;
    std::vector<std::string> following;
    std::string letters;
    std::vector<std::string> unknown;
    std::vector<LAStextLayout::Repeated> repeated;
  } shapes[] = {
      {"geometry beside a field Z", "X,Y,Z,Z,name", {"631000.25,4834000.5,10.25,3.5,curb"}, "xyzss", {"name"},
       {{4, "Z", 3}}},
      {"behind an index", ",X,Y,Z,Z", {"0,631000.25,4834000.5,10.25,3.5"}, "sxyzs", {}, {{5, "Z", 4}}},
      {"behind R's quoted row names", "\"x\" \"y\" \"z\" \"x\"", {"\"1\" 631000.25 4834000.5 10.25 3.5"}, "sxyzs",
       {}, {{5, "x", 2}}},
      {"the intensity by two names", "x y z intensity I", {"1 2 3 4 5"}, "xyzis", {}, {{5, "I", 4}}},
      {"a colour group twice", "x y z HSV_H HSV_S HSV_V HSV_H HSV_S HSV_V", {"1 2 3 4 5 6 7 8 9"}, "xyz(HSV)sss",
       {}, {{7, "HSV_H", 4}}},
      {"columns to skip are no field", "x y z name name skip skip", {"1 2 3 a b c d"}, "xyzssss", {"name", "name"},
       {}},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    const LAStextLayout layout = decide_text_layout(s.first, s.following, nullptr);
    EXPECT_TRUE(layout.header);
    EXPECT_EQ(layout.letters, s.letters);
    EXPECT_EQ(layout.unknown, s.unknown);
    EXPECT_EQ(layout.repeated, s.repeated);
  }
}

// A first line with numbers where x, y and z are read is data, whatever else
// it holds; one that names no coordinate is no header either. Names the
// reader cannot read are an error of their own.
TEST(TextLayout, DataAndErrors) {
  const std::vector<std::string> next = {"4 5 6"};
  EXPECT_FALSE(decide_text_layout("1.5 2.5 3.5 yes", next, nullptr).header);
  EXPECT_FALSE(decide_text_layout("1.5,2.5,3.5,\"x y z\"", next, nullptr).header);
  EXPECT_FALSE(decide_text_layout("control points", next, nullptr).header);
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

// The most fields a line of the table holds: the names, or the fields most
// lines hold where they are more; an empty field behind a separator ending
// every line is none. Lines without names hold any (0).
TEST(TextLayout, FieldsALineHolds) {
  const struct {
    const char* name;
    std::string first;
    std::vector<std::string> following;
    size_t fields;
  } shapes[] = {
      {"as many as the names", "x,y,z", {"1.5,2.5,3.5", "4.5,5.5,6.5", "7.5,8.5,9.5,10"}, 3},
      {"row numbers", "x y z", {"1 631000.1 4834000.2 100.3", "2 1 2 3"}, 4},
      {"a value after the names", "# x y z", {"1.5 2.5 3.5 7", "4.5 5.5 6.5 8"}, 4},
      {"names the lines do not all fill", "x\ty\tz\tremark", {"1.5\t2.5\t3.5", "4.5\t5.5\t6.5"}, 4},
      {"a separator ending every line", "x,y,z,intensity", {"1,2,3,4,", "5,6,7,8,"}, 4},
      {"padded numbers", "x y z", {"630050.50 4830025.25  99.90", "630050.50 4830025.25 100.10"}, 3},
      {"every separator", "x y z", {"1.5,2.5,3.5", "4.5,5.5,6.5"}, 3},
      {"data", "1.5 2.5 3.5", {"4.5 5.5 6.5"}, 0},
  };
  for (const auto& s : shapes) EXPECT_EQ(decide_text_layout(s.first, s.following, nullptr).fields, s.fields) << s.name;
}

// R's write.table(col.names = FALSE) writes no line of names, but quotes
// the row names before the numbers: lines of data whose first field is
// quoted, and the others unquoted numbers, hold the rows' names first. Not
// where every field is quoted, fewer than three numbers follow, or a parse
// string says what the columns hold.
TEST(TextLayout, QuotedRowNamesBeforeData) {
  const LAStextLayout numbered =
      decide_text_layout("\"1\" 630265.51 4830012.3 120.5", {"\"2\" 630266.5 4830013.25 121"}, nullptr);
  EXPECT_FALSE(numbered.header);
  EXPECT_EQ(numbered.letters, "s");
  EXPECT_EQ(numbered.unnamed, Unnamed::ROW_NUMBERS);
  EXPECT_EQ(numbered.unnamed_column, 1u);
  const LAStextLayout named = decide_text_layout("\"a\",630265.51,4830012.3,120.5", {"\"b\",1,2,3"}, nullptr);
  EXPECT_EQ(named.unnamed, Unnamed::ROW_NAMES);
  const struct {
    const char* name;
    std::string first;
    std::vector<std::string> following;
    const char* parse_string;
  } not_row_names[] = {
      {"every field quoted", "\"1.5\",\"2.5\",\"3.5\",\"4\"", {"\"4.5\",\"5.5\",\"6.5\",\"7\""}, nullptr},
      {"two numbers after it", "\"1.5\" 2.5 3.5", {"\"4.5\" 5.5 6.5"}, nullptr},
      {"a line without it", "\"1\" 630265.51 4830012.3 120.5", {"2 630266.5 4830013.25 121"}, nullptr},
      {"text after it", "\"1\" 630265.51 4830012.3 120.5 ground", {"\"2\" 1 2 3 veg"}, nullptr},
      {"a parse string", "\"1\" 630265.51 4830012.3 120.5", {"\"2\" 1 2 3"}, "xyzi"},
  };
  for (const auto& s : not_row_names) {
    const LAStextLayout layout = decide_text_layout(s.first, s.following, s.parse_string);
    EXPECT_FALSE(layout.header) << s.name;
    EXPECT_EQ(layout.letters, "") << s.name;
    EXPECT_EQ(layout.unnamed, Unnamed::NONE) << s.name;
  }
}

// An index taken from what the first fields of the lines looked at hold is
// a guess the later lines bear out: unquoted row names hold no fraction, no
// empty field and no value twice; the index before aligned names holds no
// fraction. A line of other fields says nothing. Where one refutes it, the
// names stay on the first columns, the column after them said.
TEST(TextLayout, AnIndexGuessedFromTheFirstLines) {
  using Guess = LAStextLayout::Guess;
  const std::vector<std::string> numbered = {"1 631000.1 4834000.2 100.3", "2 631000.4 4834000.5 100.6"};
  const struct {
    const char* name;
    std::string first;
    std::vector<std::string> following;
    Guess guess;
    std::vector<std::string> later;
    bool borne_out;
  } cases[] = {
      {"row numbers", "x y z", numbered, Guess::ROW_NAMES, {"3 1 2 3", "7 1 2 3", "5 1 2 3"}, true},
      {"a fraction", "x y z", numbered, Guess::ROW_NAMES, {"3 1 2 3", "3.5 1 2 3"}, false},
      {"a number twice", "x y z", numbered, Guess::ROW_NAMES, {"7 1 2 3", "3 1 2 3", "7 1 2 3"}, false},
      {"a number of the first lines again", "x y z", numbered, Guess::ROW_NAMES, {"3 1 2 3", "1 1 2 3"}, false},
      {"a name twice", "x y z", {"a 1 2 3", "b 1 2 3"}, Guess::ROW_NAMES, {"c 1 2 3", "a 1 2 3"}, false},
      {"an empty field first", "x,y,z", {"1,1,2,3", "2,1,2,3"}, Guess::ROW_NAMES, {",1,2,3"}, false},
      {"lines of other fields", "x y z", numbered, Guess::ROW_NAMES, {"pt 3 1 2 3", "pt 4 1 2 3", "1.5 2.5 3.5"},
       true},
      {"before aligned names", "           x           y      z", {"0  631000.25  4834000.50  10.25"},
       Guess::NOT_COORDINATES, {"1  631001.75  4834002.00  11.50", "1  631001.75  4834002.00  11.50"}, true},
      {"before aligned names, a fraction", "           x           y      z", {"0  631000.25  4834000.50  10.25"},
       Guess::NOT_COORDINATES, {"0.5  631001.75  4834002.00  11.50"}, false},
      {"quoted row names are no guess", "\"x\" \"y\" \"z\"", {"\"1\" 1 2 3", "\"2\" 1 2 3"}, Guess::NONE, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LAStextLayout layout = decide_text_layout(c.first, c.following, nullptr);
    EXPECT_EQ(layout.guess, c.guess);
    EXPECT_EQ(layout.letters, "sxyz");
    LAStextIndexCheck check(layout);
    bool borne_out = true;
    for (const std::string& l : c.following) borne_out = borne_out && check.bears_out(l.c_str());
    for (const std::string& l : c.later) borne_out = borne_out && check.bears_out(l.c_str());
    EXPECT_EQ(borne_out && check.all_different(), c.borne_out);
  }
  LAStextLayout refuted = decide_text_layout("x y z", numbered, nullptr);
  las_text_drop_guessed_index(refuted);
  EXPECT_EQ(refuted.letters, "xyz");
  EXPECT_EQ(refuted.unnamed, Unnamed::AFTER_THE_NAMES);
  EXPECT_EQ(refuted.unnamed_column, 4u);
  EXPECT_EQ(refuted.guess, Guess::NONE);
  LAStextLayout twice = decide_text_layout("\"x\" \"y\" \"z\" \"x\"", {"1 1 2 3 4", "2 1 2 3 5"}, nullptr);
  las_text_drop_guessed_index(twice);
  EXPECT_EQ(twice.letters, "xyzs");
  EXPECT_EQ(twice.repeated, (std::vector<LAStextLayout::Repeated>{{4, "x", 1}}));
}

// A line that does not parse is a line of names beginning another table
// where it holds two words at least, each beginning with a letter and none
// twice, as many beside the next line's fields as the table's names beside
// its fields (R's print() of a wide frame, its blocks each under their own
// names). Missing values, units, titles and numbers are none.
TEST(TextLayout, LinesOfNamesAfterTheData) {
  const LAStextLayout printed =
      decide_text_layout("          x         y     z    a", {"1 631000.25 4834000.5 10.25 9.93"}, nullptr);
  const LAStextLayout plain = decide_text_layout("x y z", {"631000.25 4834000.5 10.25"}, nullptr);
  const LAStextLayout commas = decide_text_layout("x,y,z", {"631000.25,4834000.5,10.25"}, nullptr);
  const struct {
    const char* name;
    const LAStextLayout& layout;
    const char* line;
    const char* next;
    bool names;
  } cases[] = {
      {"print()'s next block", printed, "     b    c   dd", "1 1.04 7.97 5.06", true},
      {"print()'s next block of two", printed, "     b    c", "1 1.04 7.97", true},
      {"as many as the values", plain, "a b c", "1.5 2.5 3.5", true},
      {"commas", commas, "red,green,blue", "1,2,3", true},
      {"one fewer where the table has none", plain, "b c", "1.5 2.5 3.5", false},
      {"missing values", plain, "NA NA NA", "1.5 2.5 3.5", false},
      {"units", plain, "m m m", "1.5 2.5 3.5", false},
      {"marks", plain, "- - -", "1.5 2.5 3.5", false},
      {"a number among them", plain, "a 2 c", "1.5 2.5 3.5", false},
      {"one word", plain, "title", "1.5", false},
      {"a title of another count", plain, "Survey points", "1.5 2.5 3.5", false},
  };
  for (const auto& c : cases) EXPECT_EQ(las_text_names_line(c.line, c.next, c.layout), c.names) << c.name;
}

// Survey and GPS exports name the coordinates by what they mean, in any case
// and order: easting, northing and elevation are x, y and z, longitude,
// latitude and altitude too, a height z beside them. A one-letter x, y or z
// keeps its column, as a projected name does beside a geographic one: the
// other is skipped.
TEST(TextLayout, CoordinatesNamedByTheirMeaning) {
  const std::vector<std::string> pnezd = {"1,4834000.5,631000.25,10.25,CP1", "2,4834002.0,631001.75,11.5,TP2"};
  const std::vector<std::string> three = {"1.5,2.5,3.5", "4.5,5.5,6.5"};
  const Shape shapes[] = {
      {"point, northing, easting, elevation, description", "Point,Northing,Easting,Elevation,Description", pnezd,
       true, BY(','), "syxzs", {"Point", "Description"}},
      {"northing first", "Northing,Easting,Elevation", three, true, BY(','), "yxz", {}},
      {"capitals, an abbreviation", "ELEV,EASTING,NORTHING", three, true, BY(','), "zxy", {}},
      {"blanks", "easting northing elevation", {"1.5 2.5 3.5"}, true, BLANKS(3), "xyz", {}},
      {"geographic", "latitude;longitude;altitude", {"45.1;-75.2;70.5"}, true, BY(';'), "yxz", {}},
      {"geographic, short, behind a mark", "# lat,lon,alt", three, true, BY(','), "yxz", {}},
      {"x, y, z before an elevation", "x,y,z,elevation", {"1,2,3,4"}, true, BY(','), "xyzs", {"elevation"}},
      {"an elevation before X, Y, Z", "Elevation,X,Y,Z", {"4,1,2,3"}, true, BY(','), "sxyz", {"Elevation"}},
      {"degrees beside a projection", "lat,lon,easting,northing,elevation", {"45.1,-75.2,1,2,3"}, true, BY(','),
       "ssxyz", {"lat", "lon"}},
      {"a value after the names", "easting,northing,elevation", {"1.5,2.5,3.5,7", "4.5,5.5,6.5,8"}, true, BY(','),
       "xyz", {}, Unnamed::AFTER_THE_NAMES, 4},
      // A height is z beside an easting and a northing, not beside x and y
      // nor an elevation; single letters say no coordinate for sure.
      {"a height", "Easting,Northing,Height", three, true, BY(','), "xyz", {}},
      {"east, north, height", "ID East North Height", {"1 2.5 3.5 4.5"}, true, BLANKS(4), "sxyz", {"ID"}},
      {"a height beside x and y", "x,y,height", three, true, BY(','), "xys", {"height"}},
      {"a height beside an elevation", "Easting,Northing,Elevation,Height", {"1,2,3,4"}, true, BY(','), "xyzs",
       {"Height"}},
      {"single letters", "E,N,H", three, true, BY(','), "sss", {"E", "N", "H"}},
  };
  for (const Shape& s : shapes) expect_layout(s, decide_text_layout(s.first, s.following, nullptr));
}

// A first line of words alone (no number), as many as the lines hold
// fields, or one fewer over lines whose first fields are the rows' names,
// names the columns, whatever the words; a title line of another count is
// data (a line read as a point or skipped by its warning).
TEST(TextLayout, LinesOfWords) {
  const struct {
    const char* name;
    std::string first;
    std::vector<std::string> following;
    bool header;
    size_t fields;
  } shapes[] = {
      {"as many words, commas", "N,E,H", {"4834000.5,631000.25,10.25", "4834002.0,631001.75,11.5"}, true, 3},
      {"as many words, blanks", "N E H", {"4834000.5 631000.25 10.25"}, true, 3},
      {"quoted", "\"N\";\"E\";\"H\"", {"4834000,5;631000,25;10,25"}, true, 3},
      {"one fewer over row numbers", "N E H", {"1 4834000.5 631000.25 10.25", "2 4834002 631001.75 11.5"}, true, 4},
      {"one fewer over R's quoted row names", "\"N\" \"E\" \"H\"", {"\"a\" 4834000.5 631000.25 10.25"}, true, 4},
      {"an index named empty", ",N,E,H", {"0,4834000.5,631000.25,10.25"}, true, 4},
      {"one fewer over coordinates", "Control points", {"631000.25 4834000.5 10.25", "631001.75 4834002 11.5"},
       false, 0},
      {"one fewer over whole-number coordinates", "Control points",
       {"630000000 4830831373 109357", "630000250 4830831999 109412"}, false, 0},
      {"fewer words", "Points", {"631000.25 4834000.5 10.25"}, false, 0},
      {"more words", "points of the site", {"631000.25 4834000.5 10.25"}, false, 0},
      {"a number among words", "2019 N E", {"631000.25 4834000.5 10.25"}, false, 0},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    const LAStextLayout layout = decide_text_layout(s.first, s.following, nullptr);
    EXPECT_EQ(layout.header, s.header);
    EXPECT_FALSE(layout.names_coordinates());
    EXPECT_EQ(layout.fields, s.fields);
  }
  // Behind a comment mark such a line stays a comment; the last comment
  // before the data may name the columns where it holds as many words as
  // the lines hold values.
  const std::vector<std::string> data = {"4834000.5 631000.25 10.25", "4834002.0 631001.75 11.5"};
  EXPECT_TRUE(las_text_comment("# N E H"));
  EXPECT_TRUE(las_text_comment_names_columns("# N E H", data));
  EXPECT_TRUE(las_text_comment_names_columns("% E,N,H", {"631000.25,4834000.5,10.25"}));
  EXPECT_TRUE(las_text_comment_names_columns("# exported by survey", data));
  EXPECT_FALSE(las_text_comment_names_columns("# N E H", {"1 2 3 4"}));
  EXPECT_FALSE(las_text_comment_names_columns("# exported points", data));
  EXPECT_FALSE(las_text_comment_names_columns("# survey of 2019", data));
  EXPECT_FALSE(las_text_comment_names_columns("N E H", data));
  EXPECT_FALSE(las_text_comment("# easting northing elevation"));
  EXPECT_FALSE(las_text_comment("# lat lon alt"));
}

// A quoted field runs to its closing quote over line breaks (RFC 4180, as
// data frames write text holding one): a line ends inside a quoted field
// only where a field opens with the quote; the lines looked at are read as
// records, so that the layout is that of the records.
TEST(TextLayout, QuotedFieldsOverLineBreaks) {
  LAStextLayout commas;
  commas.split = Split::DELIMITER;
  commas.delimiter = ',';
  LAStextLayout blanks;
  blanks.split = Split::BLANKS;
  blanks.columns = 6;
  using End = LAStextQuoteEnd;
  const struct {
    const char* line;
    const LAStextLayout& layout;
    End end;
    size_t open;  // the opening quote of an open field
  } lines[] = {
      {"110,\"two", commas, End::OPEN, 4},
      {"110, \"two, three", commas, End::OPEN, 5},
      {"110,\"two\nlines\",630811.72,4830000.1,110.2", commas, End::CLOSED, 0},
      {"110,\"a \"\"b\"\"\",1,2,3", commas, End::CLOSED, 0},
      {"110,12\" pipe,1,2,3", commas, End::CLOSED, 0},
      {"\"C:\\dir\\", commas, End::OPEN, 0},
      {"\"C:\\dir\\\",2.5", commas, End::CLOSED, 0},
      {"0 110 \"two", blanks, End::OPEN, 6},
      {"0 110 \"two words\" 1 2 3", blanks, End::CLOSED, 0},
      {"\"1\" 1.5 \"say \\\"hi", blanks, End::OPEN, 8},
      {"\"1\" 1.5 \"say \\\"hi\nthere\\\"\" 2", blanks, End::CLOSED, 0},
      // A quote that no separator follows ends no field over lines.
      {"1,\"12\n4,5,6,\"13", commas, End::MALFORMED, 0},
      {"\"12\" pipe,1,\"2", commas, End::OPEN, 12},
  };
  for (const auto& l : lines) {
    size_t from = 0;
    EXPECT_EQ(las_text_quote_end(l.line, l.layout, from), l.end) << l.line;
    EXPECT_EQ(from, l.open) << l.line;
  }
  // A longer record looked at from the field left open.
  size_t from = 4;
  EXPECT_EQ(las_text_quote_end("1,2,\"a\nb\",3", commas, from), End::CLOSED);
  EXPECT_EQ(las_text_record_fields("110,\"two\nlines\",630811.72,4830000.1,110.2", commas), 5u);

  const Shape shapes[] = {
      {"a record over two lines", "id,label,x,y,z",
       {"110,\"two", "lines\",630811.72,4830000.1,110.2", "111,one,1.0,2.0,3.0"}, true, BY(','), "ssxyz",
       {"id", "label"}},
      {"every record over lines", "id,label,x,y,z",
       {"1,\"a", "b\",1,2,3", "2,\"c", "d", "e\",4,5,6", "3,\"f", "g\",7,8,9"}, true, BY(','), "ssxyz",
       {"id", "label"}},
      {"blanks, index", " id label x y z",
       {"0 110 \"two", "lines\" 630811.72 4830000.1 110.2", "1 111 one 1.0 2.0 3.0"}, true, BLANKS(6), "sssxyz",
       {"id", "label"}},
  };
  for (const Shape& s : shapes) {
    const LAStextLayout layout = decide_text_layout(s.first, s.following, nullptr);
    expect_layout(s, layout);
    EXPECT_EQ(layout.fields, s.letters.size()) << s.name;
  }
}

// A separator behind an odd run of backslashes, outside quoted fields, is
// part of its field where the header's tab, comma, semicolon or blanks
// separate (a writer that escapes instead of quoting, its own backslashes
// doubled): made so in place. The layout reads a line so where its fields
// are then as many as the names and were not: a backslash ending a field
// ("C:\dir\,2.5", a writer's that does not escape) stays as it was.
TEST(TextLayout, SeparatorsEscapedByABackslash) {
  LAStextLayout blanks;
  blanks.split = Split::BLANKS;
  blanks.columns = 5;
  LAStextLayout commas;
  commas.split = Split::DELIMITER;
  commas.delimiter = ',';
  LAStextLayout tabs;
  tabs.split = Split::DELIMITER;
  tabs.delimiter = '\t';
  const struct {
    std::string line;
    const LAStextLayout& layout;
    size_t escaped;
    std::string made;
  } lines[] = {
      {"0 line\\ 0 630326.97 4830277.0 124.7", blanks, 1, "0 line\\_0 630326.97 4830277.0 124.7"},
      {"4 two\\ \\ blanks 4.5 4.0 4.0", blanks, 2, "4 two\\_\\_blanks 4.5 4.0 4.0"},
      {"2 c\\\\d 2.5 2.0 2.0", blanks, 0, "2 c\\\\d 2.5 2.0 2.0"},
      {"3 dir\\\\ 3.5 3.0 3.0", blanks, 0, "3 dir\\\\ 3.5 3.0 3.0"},
      {"5 dir\\\\\\ x 3.5 3.0 3.0", blanks, 1, "5 dir\\\\\\_x 3.5 3.0 3.0"},
      {"6 \"a\\ b\" 1.5 1.0 1.0", blanks, 0, "6 \"a\\ b\" 1.5 1.0 1.0"},
      {"a\\,b,1.5,1.0,1.0", commas, 1, "a\\_b,1.5,1.0,1.0"},
      {"C:\\dir\\,2.5", commas, 1, "C:\\dir\\_2.5"},
      {"\"C:\\dir\\\",2.5", commas, 0, "\"C:\\dir\\\",2.5"},
      {"a\\ b\t1.5", tabs, 0, "a\\ b\t1.5"},
      {"a\\\tb\t1.5", tabs, 1, "a\\_b\t1.5"},
  };
  for (const auto& l : lines) {
    std::string line = l.line;
    EXPECT_EQ(las_text_escape_separators(line.data(), l.layout), l.escaped) << l.line;
    EXPECT_EQ(line, l.made);
  }

  const Shape shapes[] = {
      {"blanks, index, every label escaped", " label x y z",
       {"0 line\\ 0 630326.97 4830277.0 124.7", "1 line\\ 1 1.5 1.0 1.0"}, true, BLANKS(5), "ssxyz", {"label"}},
      {"blanks, every label escaped", "label x y z", {"line\\ 0 630326.97 4830277.0 124.7", "line\\ 1 1.5 1.0 1.0"},
       true, BLANKS(4), "sxyz", {"label"}},
      {"commas", "label,x,y,z", {"a\\,b,1.5,1.0,1.0", "c\\,d,2.5,2.0,2.0"}, true, BY(','), "sxyz", {"label"}},
      {"a backslash ending a field", "path,x,y,z", {"C:\\dir\\,1.5,1.0,1.0", "D:\\,2.5,2.0,2.0"}, true, BY(','),
       "sxyz", {"path"}},
  };
  for (const Shape& s : shapes) {
    const LAStextLayout layout = decide_text_layout(s.first, s.following, nullptr);
    expect_layout(s, layout);
    EXPECT_EQ(layout.fields, s.letters.size()) << s.name;
  }
}

}  // namespace
