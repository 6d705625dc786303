// The BIL reader on cells, keyword files and world files from the fixture
// builder: cell types and bands, byte orders, placement by the world file or
// the defaults, the keyword file's messages and limits, and the BIL rule of
// scale factors.
#include "formats/lasreader_bil.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/halting_off.hpp"
#include "support/raster_fixture.hpp"
#include "support/raster_points.hpp"
#include "support/temp_dir.hpp"

namespace {

using rasterpoints::XYZ;
using rasterfix::bil_cells;

class BilTest : public HaltingOff<> {
 protected:
  TempDir dir;
  std::string name = dir.file("dem.bil");

  // A keyword file of `ncols` x `nrows` cells placed at (ulx, uly) with steps
  // 1, then the lines of `more`.
  void write_hdr(int ncols, int nrows, int nbits, const std::string& more = "", int nbands = 1) {
    dir.write("dem.hdr", "ncols " + std::to_string(ncols) + "\nnrows " + std::to_string(nrows) + "\nnbands " +
                             std::to_string(nbands) + "\nnbits " + std::to_string(nbits) + "\n" + more);
  }
  // Opens `reader` with stderr captured into `err`.
  bool open(LASreaderBIL& reader, std::string* err = nullptr) {
    testing::internal::CaptureStderr();
    const bool opened = reader.open(name.c_str());
    const std::string captured = testing::internal::GetCapturedStderr();
    if (err) *err = captured;
    return opened;
  }
  std::string placed = "ulxmap 1000\nulymap 2000\nxdim 1\nydim 1\n";
  // The 3 x 2 cells 10 to 15 placed by `placed`, read the same after a reopen.
  void expect_cells_10_to_15(LASreaderBIL& reader) {
    const std::vector<XYZ> expected = {{1000, 2000, 10}, {1001, 2000, 11}, {1002, 2000, 12},
                                       {1000, 1999, 13}, {1001, 1999, 14}, {1002, 1999, 15}};
    EXPECT_EQ(rasterpoints::read_coordinates(reader), expected);
    reader.close();
    ASSERT_TRUE(reader.reopen(name.c_str()));
    EXPECT_EQ(rasterpoints::read_coordinates(reader), expected);
  }
};

// Each kind of cell, in both byte orders where it has one.
TEST_F(BilTest, CellTypesAndByteOrders) {
  struct Case {
    const char* name;
    int nbits;
    std::string keywords;
    std::string cells;
    std::vector<double> z;
    std::string err;
  } cases[] = {
      {"float32", 32, "pixeltype float\n", bil_cells(rasterfix::F32, {1.5, -9999, -2.25, 7}), {1.5, -2.25, 7}, ""},
      {"float32 big-endian", 32, "PIXELTYPE FLOAT\nBYTEORDER M\n",
       bil_cells(rasterfix::F32, {1.5, -9999, -2.25, 7}, true), {1.5, -2.25, 7}, ""},
      // Neither value is a 32-bit float: both are read and compared whole.
      {"float64", 64, "pixeltype float\nnodata -999.9\n", bil_cells(rasterfix::F64, {16777217.25, -999.9, -2.5, 7.75}),
       {16777217.25, -2.5, 7.75}, ""},
      {"float64 big-endian", 64, "PIXELTYPE FLOAT\nBYTEORDER M\nNODATA -999.9\n",
       bil_cells(rasterfix::F64, {16777217.25, -999.9, -2.5, 7.75}, true), {16777217.25, -2.5, 7.75}, ""},
      {"int32", 32, "byteorder I\n", bil_cells(rasterfix::I32, {-70000, 2, 3, 4}), {-70000, 2, 3, 4}, ""},
      {"int32 big-endian", 32, "byteorder m\n", bil_cells(rasterfix::I32, {-70000, 2, 3, 4}, true),
       {-70000, 2, 3, 4}, ""},
      {"int16 signed", 16, "pixeltype signedint\n", bil_cells(rasterfix::I16, {-1, 2, -9999, 4}), {-1, 2, 4}, ""},
      {"int16 signed big-endian", 16, "pixeltype SIGNEDINT\nbyteorder M\n",
       bil_cells(rasterfix::I16, {-1, 2, -9999, 4}, true), {-1, 2, 4}, ""},
      {"int16 unsigned", 16, "", bil_cells(rasterfix::U16, {65535, 2, 3, 4}), {65535, 2, 3, 4}, ""},
      // 4294957297 is -9999 as a signed integer; no 32-bit float holds it.
      {"uint32", 32, "PIXELTYPE UNSIGNEDINT\nNODATA 4294967295\n",
       bil_cells(rasterfix::U32, {4294957297, 4294967295, 4294957296, 4294957298}),
       {4294957297, 4294957296, 4294957298}, ""},
      {"uint32 big-endian", 32, "pixeltype unsignedint\nbyteorder M\n",
       bil_cells(rasterfix::U32, {4294957297, 4294967295, 4294957296, 4294957298}, true),
       {4294957297, 4294967295, 4294957296, 4294957298}, ""},
      {"unknown byte order read little-endian", 16, "byteorder X\n", bil_cells(rasterfix::U16, {65535, 2, 3, 4}),
       {65535, 2, 3, 4}, "WARNING: byteorder 'X' not recognized by LASreader_bil\n"},
      {"nodata of the keyword file", 16, "nodata 2\n", bil_cells(rasterfix::U16, {1, 2, 3, 4}), {1, 3, 4}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_hdr(2, 2, c.nbits, placed + c.keywords);
    dir.write("dem.bil", c.cells);
    LASreaderBIL reader(nullptr);
    std::string err;
    ASSERT_TRUE(open(reader, &err));
    // The keyword file places the grid: no world file is missed.
    EXPECT_EQ(err, c.err);
    std::vector<double> z;
    for (const XYZ& p : rasterpoints::read_coordinates(reader)) z.push_back(p[2]);
    EXPECT_EQ(z, c.z);
  }
}

// Byte cells take `nbands` bytes, the first of them the value.
TEST_F(BilTest, ByteCellsWithBands) {
  struct Case {
    const char* name;
    int bands;
    std::string keywords;
    rasterfix::CellType type;
    std::vector<double> values, z;
  } cases[] = {
      {"8 bits, 3 bands", 3, "", rasterfix::U8, {200, 1, 2, 3}, {200, 1, 2, 3}},
      {"8 bits signed, 4 bands", 4, "pixeltype signedint\n", rasterfix::I8, {-100, 1, 2, 3}, {-100, 1, 2, 3}},
      {"1 band", 1, "", rasterfix::U8, {255, 0, 7, 9}, {255, 0, 7, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_hdr(2, 2, 8, placed + c.keywords, c.bands);
    dir.write("dem.bil", bil_cells(c.type, c.values, false, c.bands));
    LASreaderBIL reader(nullptr);
    ASSERT_TRUE(open(reader));
    std::vector<double> z;
    for (const XYZ& p : rasterpoints::read_coordinates(reader)) z.push_back(p[2]);
    EXPECT_EQ(z, c.z);
  }
}

// Cells of 16 and 32 bits with several bands are interleaved by line: the
// first band is the elevation, the rows of the others are stepped over.
TEST_F(BilTest, BandsInterleavedByLine) {
  const std::vector<double> first = {10, 11, 12, 13, 14, 15};
  const std::vector<double> others = {900, 901, 902, 903, 904, 905};
  struct Case {
    const char* name;
    int nbits;
    std::string keywords;
    std::string cells;
  } cases[] = {
      {"two bands of 16 bits", 16, "", rasterfix::bil_lines(rasterfix::U16, {first, others}, 3)},
      {"three bands of 16 bits, signed and big-endian", 16, "pixeltype signedint\nbyteorder M\n",
       rasterfix::bil_lines(rasterfix::I16, {first, others, others}, 3, true)},
      {"three bands of 32-bit floats", 32, "pixeltype float\n",
       rasterfix::bil_lines(rasterfix::F32, {first, others, others}, 3)},
      {"two bands of 32-bit integers", 32, "", rasterfix::bil_lines(rasterfix::I32, {first, others}, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int bands = c.cells.size() / 6 / (c.nbits / 8);
    write_hdr(3, 2, c.nbits, placed + c.keywords, bands);
    dir.write("dem.bil", c.cells);
    LASreaderBIL reader(nullptr);
    ASSERT_TRUE(open(reader));
    EXPECT_EQ(reader.header.max_z, 15);
    expect_cells_10_to_15(reader);
  }
}

// The layouts a keyword file names, its byte counts and the bytes it skips:
// the first band is the elevation at every bit depth, padding and the other
// bands are stepped over (they hold 0xEE and 900s here).
TEST_F(BilTest, LayoutsAndByteCounts) {
  const std::vector<double> first = {10, 11, 12, 13, 14, 15};
  const std::vector<double> other = {200, 201, 202, 203, 204, 205};
  const std::vector<std::vector<double>> three = {first, other, other};
  using rasterfix::BilLayout;
  struct Case {
    const char* name;
    int nbits, nbands;
    std::string keywords;
    rasterfix::CellType type;
    BilLayout layout;
  } cases[] = {
      {"bytes by line", 8, 3, "LAYOUT BIL\n", rasterfix::U8, {"BIL"}},
      {"bytes by line, said by the row counts only", 8, 3, "BANDROWBYTES 3\nTOTALROWBYTES 9\n", rasterfix::U8, {"BIL"}},
      {"bytes by line behind skipped bytes, rows padded", 8, 3,
       "LAYOUT BIL\nSKIPBYTES 7\nBANDROWBYTES 4\nTOTALROWBYTES 13\n", rasterfix::U8, {"BIL", 7, 4, 13}},
      {"16 bits by line, rows padded", 16, 3, "layout bil\nbandrowbytes 6\ntotalrowbytes 20\n", rasterfix::U16,
       {"BIL", 0, 0, 20}},
      {"bytes by pixel", 8, 3, "LAYOUT BIP\n", rasterfix::U8, {"BIP"}},
      {"16 bits by pixel", 16, 3, "LAYOUT BIP\n", rasterfix::U16, {"BIP"}},
      {"32-bit floats by pixel, rows padded", 32, 3, "LAYOUT BIP\nPIXELTYPE FLOAT\nTOTALROWBYTES 40\n",
       rasterfix::F32, {"BIP", 0, 0, 40}},
      {"64-bit floats by pixel behind skipped bytes", 64, 3, "LAYOUT BIP\nPIXELTYPE FLOAT\nSKIPBYTES 3\n",
       rasterfix::F64, {"BIP", 3}},
      {"bytes by band", 8, 3, "LAYOUT BSQ\n", rasterfix::U8, {"BSQ"}},
      {"32-bit integers by band, with gaps", 32, 3, "LAYOUT BSQ\nBANDGAPBYTES 5\nSKIPBYTES 2\n", rasterfix::I32,
       {"BSQ", 2, 0, 0, 5}},
      {"one band behind skipped bytes", 32, 1, "pixeltype float\nskipbytes 12\n", rasterfix::F32, {"BIL", 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_hdr(3, 2, c.nbits, placed + c.keywords, c.nbands);
    dir.write("dem.bil", rasterfix::bil_layout(c.type, {three.begin(), three.begin() + c.nbands}, 3, c.layout));
    LASreaderBIL reader(nullptr);
    std::string err;
    ASSERT_TRUE(open(reader, &err));
    EXPECT_EQ(err, "");
    EXPECT_EQ(reader.header.max_z, 15);
    expect_cells_10_to_15(reader);
  }
}

// The world file replaces the keyword file's placement; its y distance is
// negative for rows running south.
TEST_F(BilTest, WorldFilePlacesTheCells) {
  write_hdr(3, 2, 32, "pixeltype float\nulxmap 5\nulymap 5\nxdim 9\nydim 9\n");
  dir.write("dem.bil", bil_cells(rasterfix::F32, {1, 2, 3, 4, -9999, 6}));
  dir.write("dem.blw", rasterfix::world_file(1, -2, 1000.5, 2001));
  LASreaderBIL reader(nullptr);
  std::string err;
  ASSERT_TRUE(open(reader, &err));
  EXPECT_EQ(err, "");
  rasterpoints::expect_synthetic_header(reader.header,
                                        {"via LASreaderBIL (251122)", 5, {1000.5, 1002.5, 1999, 2001, 1, 6}});
  EXPECT_EQ(reader.get_format(), 10);
  const std::vector<XYZ> expected = {
      {1000.5, 2001, 1}, {1001.5, 2001, 2}, {1002.5, 2001, 3}, {1000.5, 1999, 4}, {1002.5, 1999, 6}};
  EXPECT_EQ(rasterpoints::read_coordinates(reader), expected);
  EXPECT_EQ(rasterpoints::raster_record_of(reader.header),
            (rasterfix::RasterRecord{1, 32, 3, 2, 0, 0, 1, 0, 2, 0, 1000, 1998, 0}));

  // A short world file leaves what it gave.
  dir.write("dem.blw", "3\n0\n0\n");
  ASSERT_TRUE(open(reader, &err));
  EXPECT_EQ(err, "WARNING: corrupt world file\nWARNING: reading the *.blw file for '" + name + "'\n");
  EXPECT_EQ(reader.header.min_x, 5);
  EXPECT_EQ(reader.header.max_x, 11);
}

// No placement at all: the lower-left corner at (0, 0).
TEST_F(BilTest, DefaultsWithoutPlacement) {
  write_hdr(4, 10, 32, "pixeltype float\n");
  dir.write("dem.bil", bil_cells(rasterfix::F32, std::vector<double>(40, 1)));
  LASreaderBIL reader(nullptr);
  std::string err;
  ASSERT_TRUE(open(reader, &err));
  const std::string stem = dir.file("dem");
  EXPECT_EQ(err, "WARNING: cannot open files '" + stem + ".blw' or '" + stem + ".BLW'\n" +
                     "WARNING: reading the *.blw file for '" + name + "'\n" +
                     "WARNING: xdim was not set. setting to 1\n"
                     "WARNING: ydim was not set. setting to 1\n"
                     "WARNING: ulxcenter was not set. setting to 0.5\n"
                     "WARNING: ulycenter was not set. setting to 9.5\n");
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.get_x(), 0.5);
  EXPECT_EQ(reader.point.get_y(), 9.5);
}

// Outside +-360 the x and y scale factors follow the cell size.
TEST_F(BilTest, ScaleFactorsByCellSize) {
  struct Case {
    const char* name;
    const char* keywords;
    double x_scale, y_scale;
  } cases[] = {
      {"metre cells", "ulxmap 500000\nulymap 4000000\nxdim 1\nydim 0.5\n", 0.01, 0.01},
      {"fine cells", "ulxmap 500000\nulymap 4000000\nxdim 0.25\nydim 0.4\n", 0.001, 0.001},
      {"degrees", "ulxmap 10\nulymap 50\nxdim 0.25\nydim 1\n", 1e-7, 1e-7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_hdr(2, 2, 16, c.keywords);
    dir.write("dem.bil", bil_cells(rasterfix::U16, {1, 2, 3, 4}));
    LASreaderBIL reader(nullptr);
    ASSERT_TRUE(open(reader));
    EXPECT_EQ(reader.header.x_scale_factor, c.x_scale);
    EXPECT_EQ(reader.header.y_scale_factor, c.y_scale);
    EXPECT_EQ(reader.header.z_scale_factor, 0.01);
  }
}

TEST_F(BilTest, KeywordFileMessages) {
  const std::string stem = dir.file("dem");
  const std::string hdr_error = "ERROR: reading the *.hdr file for '" + name + "'\n";
  const std::string long_word(300, 'w');
  struct Case {
    const char* name;
    std::string hdr;  // empty: no keyword file
    bool opens;
    std::string err;
  } cases[] = {
      {"no keyword file", "", false, "ERROR: cannot open files '" + stem + ".hdr' or '" + stem + ".HDR'\n" + hdr_error},
      {"no nbits", "ncols 2\nnrows 2\nnbands 1\n", false,
       "WARNING: not able to find all entries in HDR file\n       ncols  = 2\n       nrows  = 2\n       nbands = 1\n"
       "       nbits  = 0\n" +
           hdr_error},
      {"sizes of 0 or less are no sizes", "ncols -2\nnrows 0\nnbands 1\nnbits 16\n", false,
       "WARNING: not able to find all entries in HDR file\n       ncols  = 0\n       nrows  = 0\n       nbands = 1\n"
       "       nbits  = 16\n" +
           hdr_error},
      {"more than 4 bands of bytes", "ncols 2\nnrows 2\nnbands 5\nnbits 8\n", false,
       "WARNING: nbands 5 is more than 4 for cells of 8 bits\n" + hdr_error},
      // Bit depths that no cell is read in, before anything else is said.
      {"4 bits", "ncols 2\nnrows 2\nnbands 5\nnbits 4\n", false,
       "ERROR: cannot open BIL file '" + name + "', NBITS 4 is not 8, 16, 32 or 64\n"},
      {"1 bit", "ncols 2\nnrows 2\nnbands 1\nnbits 1\npixeltype signedint\n", false,
       "ERROR: cannot open BIL file '" + name + "', NBITS 1 is not 8, 16, 32 or 64\n"},
      {"24 bits", "ncols 2\nnrows 2\nnbands 1\nnbits 24\n" + placed, false,
       "ERROR: cannot open BIL file '" + name + "', NBITS 24 is not 8, 16, 32 or 64\n"},
      {"64-bit integers", "ncols 2\nnrows 2\nnbands 1\nnbits 64\npixeltype signedint\n", false,
       "ERROR: cannot open BIL file '" + name + "', NBITS 64 is read as PIXELTYPE FLOAT only\n"},
      // Byte counts that cannot describe the cells.
      {"bytes skipped backwards", "ncols 2\nnrows 2\nnbands 1\nnbits 16\nSKIPBYTES -4\n" + placed, false,
       "ERROR: cannot open BIL file '" + name + "', SKIPBYTES -4 is negative\n"},
      {"a band's row shorter than its cells", "ncols 2\nnrows 2\nnbands 2\nnbits 16\nBANDROWBYTES 3\n" + placed,
       false, "ERROR: cannot open BIL file '" + name + "', BANDROWBYTES 3 is less than the 4 bytes of a row of one band\n"},
      {"a row shorter than its bands", "ncols 2\nnrows 2\nnbands 2\nnbits 16\nLAYOUT BIL\nTOTALROWBYTES 6\n" + placed,
       false, "ERROR: cannot open BIL file '" + name + "', TOTALROWBYTES 6 is less than the 8 bytes of a row\n"},
      {"a row shorter than its pixels", "ncols 2\nnrows 2\nnbands 3\nnbits 8\nLAYOUT BIP\nTOTALROWBYTES 5\n" + placed,
       false, "ERROR: cannot open BIL file '" + name + "', TOTALROWBYTES 5 is less than the 6 bytes of a row\n"},
      // Read by band, the first band's rows follow each other whatever the
      // row counts say.
      {"row counts of a file by band", "ncols 2\nnrows 2\nnbands 2\nnbits 16\nLAYOUT BSQ\nTOTALROWBYTES 1\n" + placed,
       true, ""},
      // Rows of the other bands follow each row of the first: 4 cells make
      // up the first row and the bands after it.
      {"many bands of 16 bits, interleaved by line", "ncols 2\nnrows 2\nnbands 9\nnbits 16\n" + placed, true,
       "WARNING: end-of-file after 2 of 4 cells for '" + name + "'\n"},
      {"comments, capitals and unknown words",
       "# ncols 99\nNCOLS 2\nNROWS 2\nNBANDS 1\nNBITS 16\nLAYOUT BIL\nlayout bsl\nlayout\nPixelType x\npixeltype x\n"
       "byteorder " +
           long_word + "\nsomething else\n" + placed,
       true,
       "WARNING: layout 'bsl' not recognized by LASreader_bil\nWARNING: argument of layout missing for "
       "LASreader_bil\nWARNING: pixeltype 'x' not recognized by LASreader_bil\nWARNING: byteorder '" +
           long_word + "' not recognized by LASreader_bil\n"},
      // A line of any length is one line: its tail is no keyword line.
      {"a long comment", "#" + std::string(300, 'c') + " nrows 99\nncols 2\nnrows 2\nnbands 1\nnbits 16\n" + placed,
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(dir.file("dem.hdr").c_str());
    if (!c.hdr.empty()) dir.write("dem.hdr", c.hdr);
    dir.write("dem.bil", bil_cells(rasterfix::U16, {1, 2, 3, 4}));
    LASreaderBIL reader(nullptr);
    std::string err;
    EXPECT_EQ(open(reader, &err), c.opens);
    EXPECT_EQ(err, c.err);
    if (c.opens) {
      EXPECT_EQ(reader.get_nrows(), 2);
    }
  }
}

TEST_F(BilTest, NamesBesideTheRaster) {
  write_hdr(2, 2, 16, placed);
  std::rename(dir.file("dem.hdr").c_str(), dir.file("dem.HDR").c_str());
  dir.write("dem.bil", bil_cells(rasterfix::U16, {1, 2, 3, 4}));
  dir.write("dem.BLW", rasterfix::world_file(2, -2, 10, 20));
  LASreaderBIL reader(nullptr);
  std::string err;
  ASSERT_TRUE(open(reader, &err));
  EXPECT_EQ(err, "");
  EXPECT_EQ(reader.header.max_x, 12);

  LASreaderBIL unnamed(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(unnamed.open("bil"));
  EXPECT_FALSE(unnamed.open(nullptr));
  EXPECT_FALSE(unnamed.read_hdr_file(nullptr));
  EXPECT_FALSE(unnamed.read_blw_file(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: file name 'bil' is not a valid BIL file\nERROR: reading the *.hdr file for 'bil'\n"
            "ERROR: file name pointer is zero\nERROR: file name pointer is zero\nERROR: file name pointer is zero\n");

  // The cells themselves missing.
  std::remove(name.c_str());
  EXPECT_FALSE(open(reader, &err));
  EXPECT_EQ(err, "ERROR: cannot open file '" + name + "'\n");
}

// Not-a-number cells are no data; a file shorter than its grid gives what it
// has, then the end-of-file warning.
TEST_F(BilTest, NoNumbersAndShortFiles) {
  write_hdr(3, 2, 32, placed + "pixeltype float\n");
  const std::string cells = bil_cells(rasterfix::F32, {1, std::nan(""), 3, 1.0 / 0.0, 5, 6});
  dir.write("dem.bil", cells.substr(0, 22));
  LASreaderBIL reader(nullptr);
  std::string err;
  ASSERT_TRUE(open(reader, &err));
  EXPECT_NE(err.find("WARNING: end-of-file after 5 of 6 cells for '" + name + "'\n"), std::string::npos) << err;
  EXPECT_EQ(reader.points_expected, 3);
  EXPECT_EQ(reader.header.max_z, 5);
  const std::vector<XYZ> expected = {{1000, 2000, 1}, {1002, 2000, 3}, {1001, 1999, 5}};
  EXPECT_EQ(rasterpoints::read_coordinates(reader), expected);

  dir.write("dem.bil", cells.substr(0, 8));
  ASSERT_TRUE(reader.reopen(name.c_str()));
  testing::internal::CaptureStderr();
  EXPECT_EQ(rasterpoints::read_coordinates(reader).size(), 1u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: end-of-file after 0 of 2 rows and 2 of 3 cols. read 1 points\n");
  EXPECT_EQ(reader.points_expected, 1);

  // Sizes beyond any file: the cells there are read, nothing is sized by them
  // (on a grid of whole units, which holds an extent of 2^31 cells).
  write_hdr(2147483647, 2147483647, 32, placed + "pixeltype float\n");
  dir.write("dem.bil", cells.substr(0, 12));
  LASreaderBILrescale huge(nullptr, 1, 1, 0);
  ASSERT_TRUE(open(huge, &err));
  EXPECT_NE(err.find("WARNING: end-of-file after 3 of 4611686014132420609 cells for '" + name + "'\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(huge.points_expected, 2);
  EXPECT_EQ(rasterpoints::read_coordinates(huge).size(), 2u);

  write_hdr(3, 2, 32, placed + "pixeltype float\n");
  dir.write("dem.bil", "");
  ASSERT_TRUE(open(reader, &err));
  EXPECT_NE(err.find("WARNING: BIL raster contains only no data values\n"), std::string::npos);
  EXPECT_FALSE(reader.read_point());
}

// The variants store their values before open; a second pass gives the same
// points.
TEST_F(BilTest, VariantsAndReopen) {
  write_hdr(2, 2, 16, placed);
  dir.write("dem.bil", bil_cells(rasterfix::U16, {1, 2, 3, 4}));
  LASreaderBILrescalereoffset reader(nullptr, 0.5, 0.5, 0, 1000, 2000, 0);
  ASSERT_TRUE(open(reader));
  EXPECT_EQ(reader.header.x_scale_factor, 0.5);
  EXPECT_EQ(reader.header.z_scale_factor, 0.01);
  EXPECT_EQ(reader.header.x_offset, 1000);
  const std::vector<std::array<I32, 3>> first = rasterpoints::read_integers(reader);
  const std::vector<std::array<I32, 3>> expected = {{0, 0, 100}, {2, 0, 200}, {0, -2, 300}, {2, -2, 400}};
  EXPECT_EQ(first, expected);
  reader.close();
  ASSERT_TRUE(reader.reopen(name.c_str()));
  EXPECT_EQ(rasterpoints::read_integers(reader), first);
}

}  // namespace
