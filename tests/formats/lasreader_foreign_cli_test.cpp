// Foreign input through the built voxsifter: a box that is known before the
// first point is written (text and PLY with the populate pass, the three
// rasters) and that the chosen scale factor cannot hold in 32 bits is refused
// by name before any output exists, the suggested -rescale reads it; so is an
// offset the scale factor cannot serve, while an input without points reads
// back; the header of a converted file names this tool and the day it was
// written.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/binfmt_fixture.hpp"
#include "support/las_fixture.hpp"
#include "support/ply_fixture.hpp"
#include "support/raster_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/shp_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/today.hpp"

namespace {

// "<axis> extent from <min> to <max> of '<file>' ... <scale> and offset <offset>."
std::string refusal(char axis, const std::string& extent, const std::string& file, const std::string& grid) {
  return std::string("ERROR: ") + axis + " extent from " + extent + " of '" + file +
         "' does not fit 32-bit integers with scale factor " + grid + ". set a coarser scale factor for " + axis +
         " with '-rescale'\n";
}

TEST(ForeignCli, BoxBeyond32BitsIsRefusedBeforeWriting) {
  TempDir dir;
  dir.write("far.txt", "0 0 0\n1 1 1\n50000000 2 2\n");
  plyfix::File ply;
  ply.properties = plyfix::xyz("double");
  ply.vertices = {{0, 0, 0}, {5000000, 1, 1}};
  dir.write("far.ply", ply.bytes());
  dir.write("far.asc", "ncols 3\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 30000000\n1 2 3\n");
  rasterfix::DtmHeader dtm;
  dtm.ncols = 3, dtm.nrows = 1, dtm.column_spacing = 30000000;
  dir.write("far.dtm", rasterfix::dtm_file(dtm, {1, 2, 3}));
  dir.write("far.hdr", "ncols 1\nnrows 3\nnbands 1\nnbits 16\nulxmap 0\nulymap 0\nxdim 1\nydim 30000000\n");
  dir.write("far.bil", rasterfix::bil_cells(rasterfix::U16, {1, 2, 3}));
  dir.write("far.blw", rasterfix::world_file(1, -30000000, 0, 0));
  struct Case {
    const char* input;
    std::string err;
    std::vector<std::string> rescale;  // that holds the box
    size_t points;
    std::array<double, 3> last;  // the far point, read with the rescale
  } cases[] = {
      {"far.txt",
       refusal('x', "0 to 5e+07", dir.file("far.txt"), "0.01 and offset 2.5e+07"),
       {"0.1", "0.01", "0.01"},
       3,
       {5e7, 2, 2}},
      {"far.ply",
       refusal('x', "0 to 5e+06", dir.file("far.ply"), "0.001 and offset 2.5e+06"),
       {"0.01", "0.001", "0.001"},
       2,
       {5e6, 1, 1}},
      {"far.asc",
       refusal('x', "1.5e+07 to 7.5e+07", dir.file("far.asc"), "0.01 and offset 4.5e+07"),
       {"1", "0.01", "0.01"},
       3,
       {7.5e7, 1.5e7, 3}},
      {"far.dtm",
       refusal('x', "1.5e+07 to 7.5e+07", dir.file("far.dtm"), "0.01 and offset 4.5e+07"),
       {"1", "0.01", "0.01"},
       3,
       {7.5e7, 0.5, 3}},
      {"far.bil",
       refusal('y', "-6e+07 to 0", dir.file("far.bil"), "0.01 and offset -3e+07"),
       {"1", "1", "0.01"},
       3,
       {0, -6e7, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string out = dir.file("out.las");
    std::remove(out.c_str());
    const ToolResult refused = run_voxsifter({"-i", dir.file(c.input), "-silent", "-every_nth", "1", "-o", out});
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_EQ(refused.err, c.err);
    EXPECT_FALSE(dir.exists("out.las"));

    std::vector<std::string> args = {"-i", dir.file(c.input), "-silent", "-every_nth", "1", "-o", out, "-rescale"};
    args.insert(args.end(), c.rescale.begin(), c.rescale.end());
    const ToolResult read = run_voxsifter(args);
    EXPECT_EQ(read.exit_code, 0);
    EXPECT_EQ(read.err, "");
    ASSERT_TRUE(dir.exists("out.las"));
    const lasfix::Parsed las = lasfix::parse(dir.read("out.las"));
    ASSERT_EQ(las.points.size(), c.points);
    const lasfix::Header& h = las.header;
    const lasfix::Point& last = las.points.back();
    const std::array<double, 3> far = {last.X * h.x_scale_factor + h.x_offset, last.Y * h.y_scale_factor + h.y_offset,
                                       last.Z * h.z_scale_factor + h.z_offset};
    EXPECT_EQ(far, c.last);
  }
}

// An input without points gives an output that reads back (offsets and box
// 0), whatever box or origin its header claims; one whose points lie where
// steps of the scale factor vanish next to the offset is refused by file
// and axis before any output exists, by the same check as a box beyond 32
// bits.
TEST(ForeignCli, EmptyInputsAndOffsetsTheScaleCannotServe) {
  TempDir dir;
  shpfix::File empty_shp;
  empty_shp.shape_type = 11;
  empty_shp.box = std::array<double, 8>{-1e300, -5e299, 1e300, 1.5e300, 0, 0, 0, 0};
  dir.write("empty.shp", empty_shp.bytes());
  shpfix::File far_shp;
  far_shp.records = {shpfix::point(1, 1e20, 5), shpfix::point(1, 1e20, 6)};
  dir.write("far.shp", far_shp.bytes());
  binfix::BinFile bin;
  bin.origin_x = 4.4e129;
  dir.write("empty.bin", bin.bytes());
  bin.points = {binfix::bin_point(0)};
  dir.write("far.bin", bin.bytes());
  rasterfix::DtmHeader dtm;
  dtm.ncols = dtm.nrows = 2;
  dtm.x_corner = 1.8e22;
  dir.write("far.dtm", rasterfix::dtm_file(dtm, {1, 2, 3, 4}));
  dir.write("far.txt", "1e22 2 3\n1e22 5 6\n");
  const auto refusal = [&](char axis, const std::string& offset, const std::string& file, const std::string& scale) {
    return std::string("ERROR: ") + axis + " offset " + offset + " of '" + dir.file(file) +
           "' cannot be served by scale factor " + scale + ": raw coordinates vanish next to it. set a coarser scale "
           "factor for " + axis + " with '-rescale'\n";
  };
  struct Case {
    const char* input;
    std::string err;  // empty: an output of no points
  } cases[] = {
      {"empty.shp", ""},
      {"empty.bin", ""},
      {"far.shp", refusal('x', "1e+20", "far.shp", "0.01")},
      {"far.bin", refusal('x', "-4.4e+126", "far.bin", "0.001")},
      {"far.dtm", refusal('x', "1.8e+22", "far.dtm", "0.01")},
      {"far.txt", refusal('x', "1e+22", "far.txt", "0.01")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string out = dir.file("out.las");
    std::remove(out.c_str());
    const ToolResult r = run_voxsifter({"-i", dir.file(c.input), "-silent", "-every_nth", "1", "-o", out});
    if (!c.err.empty()) {
      EXPECT_EQ(r.exit_code, 3);
      EXPECT_EQ(r.err, c.err);
      EXPECT_FALSE(dir.exists("out.las"));
      continue;
    }
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    const lasfix::Parsed las = lasfix::parse(dir.read("out.las"));
    EXPECT_EQ(las.points.size(), 0u);
    const lasfix::Header& h = las.header;
    for (const double value : {h.x_offset, h.y_offset, h.z_offset, *h.min_x, *h.max_x, *h.min_y, *h.max_y, *h.min_z,
                               *h.max_z})
      EXPECT_EQ(value, 0.0);
    // The tool reads what it wrote.
    const ToolResult back = run_voxsifter({"-i", out, "-silent", "-every_nth", "1", "-o", dir.file("back.las")});
    EXPECT_EQ(back.exit_code, 0);
    EXPECT_EQ(back.err, "");
  }
}

// A smallest or largest coordinate that rounds onto 0 at the scale factor
// (scanner coordinates from 0 whose first x is 0.000207 at 0.001, a z from
// 0.0017 at 0.01) changes no sign: it reads without a word, its bound on the
// grid. Bounds that rounding moves across 0 to the other side still flip.
TEST(ForeignCli, BoundsRoundedOntoZeroKeepTheirSign) {
  TempDir dir;
  dir.write("x.txt", "0.004 1.00 1.00\n500 600 7\n");
  dir.write("y.txt", "500 0.004 1.00\n1 600 7\n");
  // A point cloud export of x y z lines whose z starts just above the ground.
  dir.write("scan.xyz", "1.5 2.5 0.0017\n500 600 7\n");
  plyfix::File ply;
  ply.form = plyfix::Form::BINARY_LE;
  ply.properties = plyfix::xyz("double");
  ply.vertices = {{0.000207, 1, 1}, {10, 10, 10}, {5, 0.5, 0.0004}};
  dir.write("scan.ply", ply.bytes());
  dir.write("flip.txt", "0.001 -0.001 5\n600 -600 6\n");
  const std::string counted = "counted 2 points in populate pass.\n";
  const std::string done = "done with 'out.las'. total time T sec.\n";
  struct Case {
    const char* input;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
    std::array<double, 3> min;  // of the output
  } cases[] = {
      {"x.txt", {}, 0, counted + done, {0, 1, 1}},
      {"y.txt", {}, 0, counted + done, {1, 0, 1}},
      {"scan.xyz", {}, 0, counted + done, {1.5, 2.5, 0}},
      {"scan.ply", {}, 0, done, {0, 0.5, 0}},
      // Offsets that put the nearest grid line on the other side of 0.
      {"flip.txt",
       {"-rescale", "0.01", "0.01", "0.01", "-reoffset", "0.007", "-0.007", "0"},
       1,
       counted +
           "WARNING: quantization sign flip for min_x from 0.001 to -0.003.\n"
           "         set scale factor for x coarser than 0.01 with '-rescale'\n"
           "WARNING: quantization sign flip for max_y from -0.001 to 0.003.\n"
           "         set scale factor for y coarser than 0.01 with '-rescale'\n" +
           done,
       {-0.003, -599.997, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::remove(dir.file("out.las").c_str());
    std::vector<std::string> args = {"-i", c.input, "-o", "out.las"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolResult r = run_voxsifter_in(dir.path(), args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    const lasfix::Parsed out = lasfix::parse(dir.read("out.las"));
    const lasfix::Header& h = out.header;
    EXPECT_NEAR(*h.min_x, c.min[0], 1e-9);
    EXPECT_NEAR(*h.min_y, c.min[1], 1e-9);
    EXPECT_NEAR(*h.min_z, c.min[2], 1e-9);
  }
}

// A LAS file made from foreign input names this tool in fields whose bytes
// after the text are zero (the reader's longer system identifier left its
// end behind them), and was created the day it was written, not on a date
// of the reader's. A LAS input keeps its date; its longer texts leave no
// bytes behind either.
TEST(ForeignCli, ConvertedHeaderNamesThisToolAndTheDay) {
  TempDir dir;
  dir.write("p.txt", "1 2 3\n4 5 6\n");
  plyfix::File ply;
  ply.properties = plyfix::xyz("double");
  ply.vertices = {{1, 2, 3}, {4, 5, 6}};
  dir.write("p.ply", ply.bytes());
  shpfix::File shp;
  shp.records = {shpfix::point(1, 1, 2), shpfix::point(1, 4, 5)};
  dir.write("p.shp", shp.bytes());
  dir.write("p.asc", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n");
  lasfix::LasFile las;
  las.header.system_identifier = std::string(32, 'S');
  las.header.generating_software = std::string(32, 'G');
  las.header.file_creation_day = 100;
  las.header.file_creation_year = 2020;
  las.points.resize(2);
  dir.write("p.las", las.bytes());
  for (const char* input : {"p.txt", "p.ply", "p.shp", "p.asc", "p.las"}) {
    SCOPED_TRACE(input);
    const ToolResult r = run_voxsifter_in(dir.path(), {"-i", input, "-every_nth", "1", "-o", "out.las"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string bytes = dir.read("out.las");
    const lasfix::Parsed out = lasfix::parse(bytes);
    for (const auto& [text, at] : {std::pair{out.header.system_identifier, 26}, {out.header.generating_software, 58}}) {
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(bytes.substr(at, 32), text + std::string(32 - text.size(), '\0'));
    }
    const uint16_t day = out.header.file_creation_day, year = out.header.file_creation_year;
    if (std::string(input) == "p.las") {
      EXPECT_EQ(today::shown(day, year), "100/2020");
    } else {
      EXPECT_TRUE(today::made_today(day, year)) << today::shown(day, year);
    }
  }
}

}  // namespace
