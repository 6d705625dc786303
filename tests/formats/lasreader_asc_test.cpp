// The ESRI ASCII grid reader on text written here: placement by corners or
// centres, keyword spellings, how the first value line is found, values over
// lines in any way, decimal commas, lines of any length, cells that are no
// numbers, short files, reopening and the header's errors.
#include "formats/lasreader_asc.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/halting_off.hpp"
#include "support/raster_fixture.hpp"
#include "support/raster_points.hpp"
#include "support/temp_dir.hpp"

namespace {

using rasterpoints::XYZ;

class AscTest : public HaltingOff<> {
 protected:
  TempDir dir;
  std::string name = dir.file("dem.asc");

  // Opens `text` as the grid; stderr into `err`.
  bool open(LASreaderASC& reader, const std::string& text, bool comma_not_point = false, std::string* err = nullptr) {
    dir.write("dem.asc", text);
    testing::internal::CaptureStderr();
    const bool opened = reader.open(name.c_str(), comma_not_point);
    const std::string captured = testing::internal::GetCapturedStderr();
    if (err) *err = captured;
    return opened;
  }
  std::vector<XYZ> points_of(const std::string& text, bool comma_not_point = false) {
    LASreaderASC reader(nullptr);
    std::string err;
    EXPECT_TRUE(open(reader, text, comma_not_point, &err)) << err;
    return rasterpoints::read_coordinates(reader);
  }
};

const std::string GRID_2X3 = "ncols 2\nnrows 3\nxllcorner 100\nyllcorner 200\ncellsize 2\n";

TEST_F(AscTest, CellCentresFromTheCorner) {
  LASreaderASC reader(nullptr);
  std::string err;
  ASSERT_TRUE(open(reader, GRID_2X3 + "1 2\n3 -9999\n5 6\n", false, &err));
  EXPECT_EQ(err, "");
  rasterpoints::expect_synthetic_header(reader.header,
                                        {"via LASreaderASC (251122)", 5, {101, 103, 201, 205, 1, 6}});
  EXPECT_EQ(reader.get_format(), 9);
  const std::vector<XYZ> expected = {{101, 205, 1}, {103, 205, 2}, {101, 203, 3}, {101, 201, 5}, {103, 201, 6}};
  EXPECT_EQ(rasterpoints::read_coordinates(reader), expected);
  EXPECT_EQ(rasterpoints::raster_record_of(reader.header),
            (rasterfix::RasterRecord{1, 32, 2, 3, 0, 0, 2, 0, 2, 0, 100, 200, 0}));
  EXPECT_EQ(reader.header.offset_to_point_data, 227u + 54 + 80);
}

// Header lines in any order and case; the corners win over centres; the
// nodata keyword in its four spellings, -9999 without it.
TEST_F(AscTest, HeaderKeywords) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<XYZ> expected;
  } cases[] = {
      {"upper case, any order", "CELLSIZE 2\nYLLCORNER 200\nNROWS 1\nXLLCORNER 100\nNCOLS 2\n1 -9999\n", {{101, 201, 1}}},
      {"centres", "ncols 2\nnrows 1\nxllcenter 10\nyllcenter 20\ncellsize 1\n-9999 7\n", {{11, 20, 7}}},
      {"corners win over centres",
       "ncols 1\nnrows 1\nxllcenter 10\nyllcenter 20\nxllcorner 100\nyllcorner 200\ncellsize 2\n4\n", {{101, 201, 4}}},
      {"nodata_value", "ncols 2\nnrows 1\nxllcenter 0\nyllcenter 0\ncellsize 1\nnodata_value 5\n5 6\n", {{1, 0, 6}}},
      {"NODATA_VALUE", "ncols 2\nnrows 1\nxllcenter 0\nyllcenter 0\ncellsize 1\nNODATA_VALUE 5\n5 6\n", {{1, 0, 6}}},
      {"nodata_VALUE", "ncols 2\nnrows 1\nxllcenter 0\nyllcenter 0\ncellsize 1\nnodata_VALUE 5\n5 6\n", {{1, 0, 6}}},
      {"NODATA_value", "ncols 2\nnrows 1\nxllcenter 0\nyllcenter 0\ncellsize 1\nNODATA_value 5\n5 6\n", {{1, 0, 6}}},
      {"other lines are passed over", "ncols 2\nnrows 1\n\nxllcenter 0\nyllcenter 0\n# comment\ncellsize 1\n5 6\n",
       {{0, 0, 5}, {1, 0, 6}}},
      {"a very long keyword word", std::string(500, 'n') + "cols 2\nnrows 1\nxllcenter 0\nyllcenter 0\ncellsize 1\n5 6\n",
       {{0, 0, 5}, {1, 0, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(points_of(c.text), c.expected);
  }
}

// The first value line: once the grid is placed, the first line that starts
// with a number, however many it holds; once the nodata value is read too,
// the next line whatever it holds. Lines before it that start with no number
// are passed over.
TEST_F(AscTest, FirstValueLine) {
  const std::string header3 = "ncols 3\nnrows 2\nxllcenter 0\nyllcenter 0\ncellsize 1\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<XYZ> expected;
  } cases[] = {
      {"more numbers than columns: the values count",
       header3 + "9 8 7 6\n5 4\n",
       {{0, 1, 9}, {1, 1, 8}, {2, 1, 7}, {0, 0, 6}, {1, 0, 5}, {2, 0, 4}}},
      {"a cell that is no number", header3 + "1 x 3\n4 5 6\n", {{0, 1, 1}, {2, 1, 3}, {0, 0, 4}, {1, 0, 5}, {2, 0, 6}}},
      {"unknown keywords and comments passed over",
       header3 + "projection utm\n# note\n\n1 2 3\n4 5 6\n",
       {{0, 1, 1}, {1, 1, 2}, {2, 1, 3}, {0, 0, 4}, {1, 0, 5}, {2, 0, 6}}},
      {"after nodata_value, the next line",
       header3 + "nodata_value -1\nab cd 3\n4 5 6\n",
       {{2, 1, 3}, {0, 0, 4}, {1, 0, 5}, {2, 0, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(points_of(c.text), c.expected);
  }
  const std::string header7 = "ncols 7\nnrows 1\nxllcenter 0\nyllcenter 0\ncellsize 1\n";
  const std::vector<XYZ> seven = points_of(header7 + "1 2 3 4 5\n6 7\n");
  ASSERT_EQ(seven.size(), 7u);
  EXPECT_EQ(seven[6], (XYZ{6, 0, 7}));
}

// Rows wrapped over lines, several rows on a line, separators of every kind:
// the values count, not the lines.
TEST_F(AscTest, ValuesOverLinesInAnyWay) {
  const std::string header = "ncols 5\nnrows 2\nxllcenter 0\nyllcenter 0\ncellsize 1\n";
  const std::vector<XYZ> by_row = points_of(header + "1 2 3 4 5\n6 7 8 9 10\n");
  ASSERT_EQ(by_row.size(), 10u);
  EXPECT_EQ(points_of(header + "1 2 3 4 5 6\n7\n\n  8\t9\r\n10\n"), by_row);
  EXPECT_EQ(points_of(header + "1 2 3 4 5 6 7 8 9 10"), by_row);
  EXPECT_EQ(points_of(header + "1 2 3 4 5\xA0\x01" "6\x80" "7\xFF" "8 9 10\n"), by_row);
  // 127 is no separator: "6\x7F" "7" is one word, which is no number.
  EXPECT_EQ(points_of(header + "1 2 3 4 5 6\x7F" "7 8 9 10 11\n").size(), 9u);
}

// Decimal commas with -comma_not_point; without it a value with a comma is
// no number read whole: no data, said, never cut at the comma.
TEST_F(AscTest, CommaNotPoint) {
  const std::string header = "ncols 6\nnrows 1\nxllcenter 0\nyllcenter 0\ncellsize 1\n";
  const std::string line = "0 0 0 0 0 1,5 2,5\n";
  // With six columns the line holds 7 values: the last is left over.
  LASreaderASC reader(nullptr);
  std::string err;
  ASSERT_TRUE(open(reader, header + line, true, &err));
  EXPECT_EQ(err, "");
  std::vector<XYZ> points = rasterpoints::read_coordinates(reader);
  ASSERT_EQ(points.size(), 6u);
  EXPECT_EQ(points[5][2], 1.5);
  // The second pass converts again.
  reader.close();
  ASSERT_TRUE(reader.reopen(name.c_str()));
  EXPECT_EQ(rasterpoints::read_coordinates(reader), points);

  LASreaderASC plain(nullptr);
  ASSERT_TRUE(open(plain, header + line, false, &err));
  EXPECT_EQ(err, "WARNING: 1 cells of '" + name + "' are not numbers, the first in row 1 and col 6. read as no data\n");
  points = rasterpoints::read_coordinates(plain);
  ASSERT_EQ(points.size(), 5u);
  EXPECT_EQ(points[4], (XYZ{4, 0, 0}));
  EXPECT_EQ(points_of("ncols 2\nnrows 1\nxllcenter 0\nyllcenter 0\ncellsize 1\n1,5 2,5\n", true),
            (std::vector<XYZ>{{0, 0, 1.5}, {1, 0, 2.5}}));
}

// A line of any length is one line: numbers are never cut in two, and a long
// header line stays one line.
TEST_F(AscTest, LongLinesAreReadWhole) {
  const std::string zeros(3000, '0');
  const std::vector<XYZ> points =
      points_of("# " + std::string(5000, 'x') + " ncols 99\nncols 2\nnrows 1\nxllcenter 0\nyllcenter 0\ncellsize 1\n" +
                zeros + "1.5 " + zeros + "2.25\n");
  EXPECT_EQ(points, (std::vector<XYZ>{{0, 0, 1.5}, {1, 0, 2.25}}));
}

// A cell that is not a finite number read whole (NaN, infinity, a number
// beyond doubles, a word) is no data, reported once per file with the first
// one's row and column (from 1).
TEST_F(AscTest, CellsThatAreNoNumbersAreNoData) {
  LASreaderASC reader(nullptr);
  std::string err;
  ASSERT_TRUE(open(reader, "ncols 4\nnrows 2\nxllcenter 0\nyllcenter 0\ncellsize 1\n1 nan -INF 1e999\n5 six 7 x\n",
                   false, &err));
  EXPECT_EQ(err, "WARNING: 5 cells of '" + name + "' are not numbers, the first in row 1 and col 2. read as no data\n");
  EXPECT_EQ(reader.header.number_of_point_records, 3u);
  EXPECT_EQ(reader.header.max_z, 7);
  EXPECT_EQ(rasterpoints::read_coordinates(reader), (std::vector<XYZ>{{0, 1, 1}, {0, 0, 5}, {2, 0, 7}}));
  // The second pass says nothing more.
  reader.close();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.reopen(name.c_str()));
  EXPECT_EQ(rasterpoints::read_coordinates(reader).size(), 3u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A cell is no data when it equals the nodata value as written, also where
// that is no exact 32-bit float; a cell written from that float is no data
// too, a value near it is a value. Either way nothing is said.
TEST_F(AscTest, NodataValueAsWritten) {
  const std::string header = "ncols 3\nnrows 1\nxllcenter 0\nyllcenter 0\ncellsize 1\n";
  struct Case {
    const char* name;
    std::string nodata, cells;
    std::vector<double> z;
  } cases[] = {
      {"-999.9", "-999.9", "1.5 -999.9 2.25", {1.5, 2.25}},
      {"three decimals", "-999.900", "-999.900 1.500 -999.9", {1.5}},
      {"0.1", "0.1", "0.1 2.25 0.1", {2.25}},
      {"cells as 32-bit floats", "-999.9", "-999.9000244140625 1.5 2.25", {1.5, 2.25}},
      {"a value near it", "0.1", "0.1 0.10001 0.1", {0.1}},
      {"not a number", "nan", "nan 1.5 NAN", {1.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LASreaderASC reader(nullptr);
    std::string err;
    ASSERT_TRUE(open(reader, header + "NODATA_value " + c.nodata + "\n" + c.cells + "\n", false, &err));
    EXPECT_EQ(err, "");
    EXPECT_EQ(reader.header.number_of_point_records, c.z.size());
    std::vector<double> z;
    for (const XYZ& p : rasterpoints::read_coordinates(reader)) z.push_back(p[2]);
    EXPECT_EQ(z, c.z);
  }
}

// The cell size is a 32-bit float: in the record and in every offset.
TEST_F(AscTest, CellSizeIsA32BitFloat) {
  LASreaderASC reader(nullptr);
  ASSERT_TRUE(open(reader, "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 0.1\n1\n"));
  const std::optional<rasterfix::RasterRecord> raster = rasterpoints::raster_record_of(reader.header);
  ASSERT_TRUE(raster);
  EXPECT_EQ(raster->stepx, 0.10000000149011612);
  EXPECT_EQ(raster->stepy, 0.10000000149011612);
  EXPECT_EQ(raster->llx, 0);
}

// A file that ends early: a warning in the prescan and again when reading
// reaches the end, which is where the prescan stopped.
TEST_F(AscTest, FileThatEndsEarly) {
  LASreaderASC reader(nullptr);
  std::string err;
  ASSERT_TRUE(open(reader, GRID_2X3 + "1 2\n3", false, &err));
  EXPECT_EQ(err, "WARNING: end-of-file after 3 of 6 cells for '" + name + "'\n");
  EXPECT_EQ(reader.points_expected, 3);
  EXPECT_EQ(rasterpoints::read_coordinates(reader).size(), 3u);

  // Shorter still on the second pass.
  dir.write("dem.asc", GRID_2X3 + "1 2\n");
  ASSERT_TRUE(reader.reopen(name.c_str()));
  testing::internal::CaptureStderr();
  EXPECT_EQ(rasterpoints::read_coordinates(reader).size(), 2u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: end-of-file after 1 of 3 rows and 0 of 2 cols. read 2 points\n");
  EXPECT_EQ(reader.points_expected, 2);

  // Fewer lines than the header had.
  dir.write("dem.asc", "ncols 2\n");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.reopen(name.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: cannot reopen file '" + name + "'\n");
}

TEST_F(AscTest, OnlyNoDataValues) {
  LASreaderASC reader(nullptr);
  std::string err;
  ASSERT_TRUE(open(reader, GRID_2X3 + "NODATA_value 0\n0 0\n0 0\n0 0\n", false, &err));
  EXPECT_EQ(err, "WARNING: ASC raster contains only no data values\n");
  EXPECT_EQ(reader.header.number_of_point_records, 0u);
  EXPECT_EQ(reader.header.max_z, 0);
  EXPECT_NE(reader.header.get_vlr("Raster VMB", 7113), nullptr);
  EXPECT_FALSE(reader.read_point());
}

// Headers that never place a grid end in "was not able to find header".
TEST_F(AscTest, HeaderNotFound) {
  const std::string not_found = "ERROR: was not able to find header\n";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty file", ""},
      {"no cell size", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\n1 2\n"},
      {"cell size 0", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 0\n1 2\n"},
      {"one corner only", "ncols 2\nnrows 1\nxllcorner 0\nyllcenter 0\ncellsize 1\n1 2\n"},
      {"ncols 0", "ncols 0\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n"},
      {"ncols negative", "ncols -2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n"},
      {"nrows negative", "ncols 2\nnrows -1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n"},
      {"no line that starts with a number", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nx 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LASreaderASC reader(nullptr);
    std::string err;
    EXPECT_FALSE(open(reader, c.text, false, &err));
    EXPECT_EQ(err, not_found);
  }
  LASreaderASC reader(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.open(nullptr));
  EXPECT_FALSE(reader.open(dir.file("missing.asc").c_str()));
  EXPECT_FALSE(reader.open((name + ".gz").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: file name pointer is zero\nERROR: cannot open file '" +
                                                        dir.file("missing.asc") +
                                                        "'\nERROR: no support for gzipped input\n");
}

// Huge sizes in the header allocate nothing: the values there decide (on a
// grid of whole units, which holds an extent of 2^31 cells).
TEST_F(AscTest, HugeSizesReadWhatIsThere) {
  LASreaderASCrescale reader(nullptr, 1, 1, 0);
  std::string err;
  ASSERT_TRUE(open(reader, "ncols 2147483647\nnrows 2147483647\nxllcenter 0\nyllcenter 0\ncellsize 1\n1 2 3 4 5\n",
                   false, &err));
  EXPECT_EQ(err, "WARNING: end-of-file after 5 of 4611686014132420609 cells for '" + name + "'\n");
  EXPECT_EQ(reader.points_expected, 5);
  EXPECT_EQ(rasterpoints::read_coordinates(reader).size(), 5u);
}

// The variants store their values before open; an open of the same object
// again leaves one record.
TEST_F(AscTest, VariantsAndOpeningAgain) {
  LASreaderASCrescale reader(nullptr, 0.5, 0.5, 0);
  dir.write("dem.asc", GRID_2X3 + "1 2\n3 4\n5 6\n");
  ASSERT_TRUE(reader.open(name.c_str(), false));
  EXPECT_EQ(reader.header.x_scale_factor, 0.5);
  EXPECT_EQ(reader.header.z_scale_factor, 0.01);
  ASSERT_TRUE(reader.open(name.c_str(), false));
  EXPECT_EQ(reader.header.number_of_variable_length_records, 1u);
  EXPECT_EQ(reader.header.offset_to_point_data, 227u + 54 + 80);
  EXPECT_EQ(rasterpoints::read_coordinates(reader).size(), 6u);
}

}  // namespace
