// Foreign input whose points' box is known before the first point is written
// (text and PLY with the populate pass, the three rasters) through the built
// voxsifter: a box that the chosen scale factor cannot hold in 32 bits is
// refused by name before any output exists; the suggested -rescale reads it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/las_fixture.hpp"
#include "support/ply_fixture.hpp"
#include "support/raster_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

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

}  // namespace
