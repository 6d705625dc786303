// Shapefile input through the built voxsifter: files from the independent
// shapefile builder, outputs parsed by the independent LAS fixture code. Both
// passes of a voxel run must see the points "-every_nth 1" shows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/header_scan.hpp"
#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/shp_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

class ShpCliTest : public ::testing::Test {
 protected:
  TempDir dir;
  lasfix::Parsed run(const std::vector<std::string>& args, ToolResult& result) {
    std::vector<std::string> all = {"-i", dir.file("in.shp"), "-o", dir.file("out.las"), "-silent"};
    all.insert(all.end(), args.begin(), args.end());
    result = run_voxsifter(all);
    lasfix::Parsed parsed;
    if (!dir.exists("out.las")) return parsed;
    parsed = lasfix::parse(dir.read("out.las"));
    expect_header_matches_points(parsed);
    return parsed;
  }
};

// MultiPointZ records without M values between null shapes, as GIS programs
// write them.
shpfix::File multipoints() {
  shpfix::File f;
  f.shape_type = 18;
  f.records = {shpfix::multipoint(18, {{500000.25, 4000000.5, 101.25}, {500001, 4000002, 102}}), shpfix::null_shape(),
               shpfix::multipoint(18, {{500003.75, 4000001.25, 99.5}})};
  for (shpfix::Record& r : f.records) r.with_m = false;
  return f;
}

TEST_F(ShpCliTest, BothModesDeliverEveryPoint) {
  dir.write("in.shp", multipoints().bytes());
  std::string first;
  for (const std::vector<std::string>& mode : {std::vector<std::string>{"-every_nth", "1"}, {"-step", "0.001"}}) {
    SCOPED_TRACE(mode[0]);
    ToolResult r;
    const lasfix::Parsed out = run(mode, r);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(out.points.size(), 3u);
    if (first.empty()) first = dir.read("out.las");
    EXPECT_EQ(dir.read("out.las"), first);
  }
  const lasfix::Parsed out = lasfix::parse(first);
  const lasfix::Header& h = out.header;
  EXPECT_EQ(h.x_scale_factor, 0.01);
  EXPECT_DOUBLE_EQ(out.points[2].X * h.x_scale_factor + h.x_offset, 500003.75);
  EXPECT_DOUBLE_EQ(out.points[0].Z * h.z_scale_factor + h.z_offset, 101.25);
  EXPECT_DOUBLE_EQ(out.points[2].Z * h.z_scale_factor + h.z_offset, 99.5);
}

TEST_F(ShpCliTest, RescaleMakesTheVariant) {
  dir.write("in.shp", multipoints().bytes());
  ToolResult r;
  const lasfix::Parsed out = run({"-every_nth", "1", "-rescale", "0.001", "0.001", "0.001"}, r);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(out.header.x_scale_factor, 0.001);
  ASSERT_EQ(out.points.size(), 3u);
  EXPECT_DOUBLE_EQ(out.points[0].X * 0.001 + out.header.x_offset, 500000.25);
}

TEST_F(ShpCliTest, BadInput) {
  shpfix::File polygons;
  polygons.shape_type = 5;
  shpfix::File mixed;
  mixed.records = {shpfix::point(1, 10, 20), shpfix::point(11, 30, 40, 50), shpfix::point(1, 60, 70)};
  struct Case {
    const char* name;
    std::string bytes;
    int exit_code;
    std::string err;
    size_t points;
  } cases[] = {
      {"polygons", polygons.bytes(), 3, "ERROR: wrong shape type 5 != 1,11,21,8,18,28\n", 0},
      {"a record of another type", mixed.bytes(), 1, "WARNING: wrong shape type 11 != 1 in record\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("in.shp", c.bytes);
    ToolResult r;
    const lasfix::Parsed out = run({"-every_nth", "1"}, r);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(out.points.size(), c.points);
  }
}

}  // namespace
