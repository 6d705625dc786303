// Shapefile input through the built voxsifter: files from the independent
// shapefile builder, outputs parsed by the independent LAS fixture code. Both
// passes of a voxel run must see the points "-every_nth 1" shows.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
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
  ToolResult r;
  dir.write("in.shp", polygons.bytes());
  const lasfix::Parsed out = run({"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "ERROR: wrong shape type 5 != 1,11,21,8,18,28\n");
  EXPECT_FALSE(dir.exists("out.las"));
}

// Every record of the file's family by its own type (a PointZ record in a
// Point file, as some writers make them), a 2-D point at height 0; records of
// the other family skipped with a warning.
TEST_F(ShpCliTest, RecordsOfTheFamilyByTheirOwnType) {
  shpfix::File mixed;
  mixed.records = {shpfix::point(1, 10, 20), shpfix::point(11, 30, 40, 50), shpfix::point(21, 60, 70)};
  shpfix::File multi;
  multi.shape_type = 8;
  multi.records = {shpfix::multipoint(8, {{10, 20, 0}}), shpfix::point(1, 1, 1),
                   shpfix::multipoint(18, {{30, 40, 50}})};
  struct Case {
    const char* name;
    std::string bytes;
    int exit_code;
    std::string err;
    std::vector<std::array<double, 3>> points;
  } cases[] = {
      {"Point, PointZ and PointM records", mixed.bytes(), 0, "", {{10, 20, 0}, {30, 40, 50}, {60, 70, 0}}},
      {"a Point record in a multipoint file",
       multi.bytes(),
       1,
       "WARNING: wrong shape type 1 != 8 in record\n",
       {{10, 20, 0}, {30, 40, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("in.shp", c.bytes);
    ToolResult r;
    const lasfix::Parsed out = run({"-every_nth", "1"}, r);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(lasfix::coordinates(out), c.points);
  }
}

// The 2-D types have height 0, whatever z range their header gives (it is
// unused) and wherever -reoffset puts the z offset.
TEST_F(ShpCliTest, TwoDimensionalPointsHaveHeightZero) {
  for (const int32_t type : {1, 8, 21, 28}) {
    shpfix::File f;
    f.shape_type = type;
    f.box = std::array<double, 8>{500000, 4000000, 500010, 4000010, 2000000, 2000000, 0, 0};
    if (type == 8 || type == 28) {
      f.records = {shpfix::multipoint(type, {{500000, 4000000, 0}, {500010, 4000010, 0}})};
    } else {
      f.records = {shpfix::point(type, 500000, 4000000), shpfix::point(type, 500010, 4000010)};
    }
    dir.write("in.shp", f.bytes());
    for (const std::vector<std::string>& options : {std::vector<std::string>{"-every_nth", "1"},
                                                    {"-step", "0.001"},
                                                    {"-every_nth", "1", "-reoffset", "0", "0", "100"}}) {
      SCOPED_TRACE("type " + std::to_string(type) + " " + options.back());
      ToolResult r;
      const lasfix::Parsed out = run(options, r);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "");
      ASSERT_EQ(out.points.size(), 2u);
      for (const lasfix::Point& p : out.points) EXPECT_EQ(p.Z * out.header.z_scale_factor + out.header.z_offset, 0);
      EXPECT_EQ(out.header.max_z, 0);
    }
  }
}

// A file cut inside its records, by the file length of its header: the
// points there, with a warning once per file, in one pass or two.
TEST_F(ShpCliTest, FileCutShort) {
  shpfix::File f;
  f.shape_type = 11;
  for (int i = 0; i < 40; i++) f.records.push_back(shpfix::point(11, 500000 + i, 4000000 + i, 100 + i));
  const std::string bytes = f.bytes();
  ASSERT_EQ(bytes.size(), 1860u);
  const std::string name = dir.file("in.shp");
  struct Case {
    size_t size;
    size_t points;
  } cases[] = {{279, 4}, {139, 0}};
  for (const Case& c : cases) {
    dir.write("in.shp", bytes.substr(0, c.size));
    for (const char* mode : {"-every_nth", "-step"}) {
      SCOPED_TRACE(std::to_string(c.size) + mode);
      ToolResult r;
      const lasfix::Parsed out = run({mode, mode[1] == 'e' ? "1" : "0.001"}, r);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, "WARNING: end-of-file after " + std::to_string(c.size) + " of 1860 bytes for '" + name + "'\n");
      EXPECT_EQ(out.points.size(), c.points);
    }
  }
}

// A record whose content length is negative leaves no way to the records
// after it: the points before it are read, and the loss is said once.
TEST_F(ShpCliTest, NegativeContentLengthIsSaid) {
  shpfix::File f;
  f.shape_type = 11;
  for (int i = 0; i < 40; i++) f.records.push_back(shpfix::point(11, 500000 + i, 4000000 + i, 100 + i));
  std::string bytes = f.bytes();
  const size_t fifth = 100 + 4 * 44;  // the file header, then records of 8 + 36 bytes
  bytes.replace(fifth + 4, 4, "\xFF\xFF\xFF\xFE", 4);
  dir.write("in.shp", bytes);
  const std::string name = dir.file("in.shp");
  for (const char* mode : {"-every_nth", "-step"}) {
    SCOPED_TRACE(mode);
    ToolResult r;
    const lasfix::Parsed out = run({mode, mode[1] == 'e' ? "1" : "0.001"}, r);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "WARNING: record 5 of '" + name + "' at byte 276 has content length -2. no records read after it\n");
    EXPECT_EQ(out.points.size(), 4u);
  }
}

// Coordinates that do not fit 32-bit integers on the chosen grid are never
// wrapped: a box that the grid cannot hold is refused before anything is
// written; a header box that does not hold the points (all zero, stale), or
// that holds them but cannot be stored, gives way to theirs; points that are
// no finite numbers are left out.
TEST_F(ShpCliTest, CoordinatesBeyond32Bits) {
  using XYZ = std::array<double, 3>;
  const std::vector<XYZ> utm = {{512345.5, 5123456.75, 101.25}, {587654.25, 5198765.5, 99.5}, {550000, 5150000, 150}};
  auto pointz = [](const std::vector<XYZ>& points, std::optional<std::array<double, 8>> box) {
    shpfix::File f;
    f.shape_type = 11;
    for (const XYZ& p : points) f.records.push_back(shpfix::point(11, p[0], p[1], p[2]));
    f.box = box;
    return f.bytes();
  };
  const double nan = std::nan(""), inf = INFINITY;
  const std::string name = dir.file("in.shp");
  const std::string coarser = " set a coarser scale factor for x with '-rescale'\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    int exit_code;
    std::string err;
    std::vector<XYZ> points;  // none: no output
  } cases[] = {
      {"a grid too fine for the box", pointz(utm, std::nullopt), {"-rescale", "0.00001", "0.00001", "0.00001"}, 3,
       "ERROR: x extent from 512346 to 587654 of '" + name +
           "' does not fit 32-bit integers with scale factor 1e-05 and offset 500000." + coarser,
       {}},
      {"a header box left all zero", pointz(utm, std::array<double, 8>{}), {}, 1,
       "WARNING: the bounding box in the header of '" + name +
           "' is not that of its points in x, y and z. the box of the points is used\n",
       utm},
      {"a stale header box in degrees", pointz({{500, 40, 1}, {510.25, 45.5, 2}}, std::array<double, 8>{0, 0, 10, 10, 1, 2, 0, 0}),
       {}, 1,
       "WARNING: the bounding box in the header of '" + name +
           "' is not that of its points in x and y. the box of the points is used\n",
       {{500, 40, 1}, {510.25, 45.5, 2}}},
      // Far wider than the points, it holds them but no grid stores it: theirs.
      {"a header box far wider than its points",
       pointz(utm, std::array<double, 8>{-1e12, -1e12, 1e12, 1e12, -1e12, 1e12, 0, 0}), {}, 1,
       "WARNING: the bounding box in the header of '" + name +
           "' is not that of its points in x, y and z. the box of the points is used\n",
       utm},
      {"a header box far wider in y only",
       pointz(utm, std::array<double, 8>{512345.5, -1e12, 587654.25, 1e12, 99.5, 150, 0, 0}), {}, 1,
       "WARNING: the bounding box in the header of '" + name +
           "' is not that of its points in y. the box of the points is used\n",
       utm},
      {"a header box the grid cannot hold",
       pointz({{1, 1, 1}, {1e10, 1, 1}}, std::array<double, 8>{1, 1, 1e10, 1, 1, 1, 0, 0}), {}, 3,
       "ERROR: x extent from 1 to 1e+10 of '" + name +
           "' does not fit 32-bit integers with scale factor 0.01 and offset 5e+09." + coarser,
       {}},
      {"points beyond a header box",
       pointz({{1, 1, 1}, {1e10, 1, 1}}, std::array<double, 8>{0, 0, 10, 10, 1, 1, 0, 0}), {}, 3,
       "WARNING: the bounding box in the header of '" + name +
           "' is not that of its points in x. the box of the points is used\nERROR: x extent from 1 to 1e+10 of '" +
           name + "' does not fit 32-bit integers with scale factor 0.01 and offset 5e+09." + coarser,
       {}},
      {"coordinates that are no numbers",
       pointz({utm[0], {nan, 5150000, 100}, {550000, 5150000, inf}, {-inf, nan, nan}, utm[1]},
              std::array<double, 8>{512345.5, 5123456.75, 587654.25, 5198765.5, 99.5, 101.25, 0, 0}),
       {}, 1,
       "WARNING: 3 points of '" + name + "' have coordinates that are no finite numbers. they are left out\n",
       {utm[0], utm[1]}},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"-every_nth", "-step"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      dir.write("in.shp", c.bytes);
      std::remove(dir.file("out.las").c_str());
      std::vector<std::string> args = {mode, mode[1] == 'e' ? "1" : "0.0001"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      ToolResult r;
      const lasfix::Parsed out = run(args, r);
      EXPECT_EQ(r.exit_code, c.exit_code);
      EXPECT_EQ(r.err, c.err);
      if (c.points.empty()) {
        EXPECT_FALSE(dir.exists("out.las"));
        continue;
      }
      const std::vector<XYZ> got = lasfix::coordinates(out);
      ASSERT_EQ(got.size(), c.points.size());
      for (size_t i = 0; i < got.size(); i++) {
        for (int a = 0; a < 3; a++) EXPECT_NEAR(got[i][a], c.points[i][a], 1e-7) << i << " " << a;
      }
    }
  }
}

// Longitude and latitude from GPS or a drone: 400 points over 0.01 degrees.
// A geographic .prj beside them says degrees as a LAS file's geographic keys
// do: the default step of 2 is warned about, naming both steps. Without the
// .prj their shape gives them away; a projected .prj over points in metres
// says nothing. Steps given thin them. The output says the system so that a
// reader of its version finds it: where the WKT names the whole system by
// its EPSG code, the GeoTIFF keys "-epsg" writes for that code, in a LAS 1.2
// file; else (the WKT GIS writers put into a .prj, which names no code, or a
// compound system) the WKT record in a LAS 1.4 file whose global encoding
// says WKT.
TEST_F(ShpCliTest, ProjectionFileBesideTheShapefile) {
  const std::string wgs84 =
      "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],PRIMEM["
      "\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
  const std::string utm =
      "PROJCS[\"WGS_1984_UTM_Zone_10N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
      "6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION["
      "\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],"
      "PARAMETER[\"Central_Meridian\",-123.0],PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\","
      "0.0],UNIT[\"Meter\",1.0]]";
  // The same systems named by their codes, the whole system's last.
  const std::string gcs_4326 =
      "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
      "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\","
      "0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]]";
  const std::string utm_32610 =
      "PROJCS[\"WGS 84 / UTM zone 10N\"," + gcs_4326 +
      ",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\","
      "-123],PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\","
      "0],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],"
      "AUTHORITY[\"EPSG\",\"32610\"]]";
  // In US survey feet, its unit by the factor alone.
  const std::string ca_i_2225 =
      "PROJCS[\"NAD83 / California zone 1 (ftUS)\",GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\",SPHEROID["
      "\"GRS 1980\",6378137,298.257222101]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],"
      "AUTHORITY[\"EPSG\",\"4269\"]],PROJECTION[\"Lambert_Conformal_Conic_2SP\"],UNIT[\"US survey foot\","
      "0.3048006096012192],AUTHORITY[\"EPSG\",\"2225\"]]";
  const std::string compound = "COMPD_CS[\"WGS 84 / UTM zone 10N + EGM96 height\"," + utm_32610 +
                               ",VERT_CS[\"EGM96 height\",VERT_DATUM[\"EGM96 geoid\",2005],UNIT[\"metre\",1],"
                               "AUTHORITY[\"EPSG\",\"5773\"]],AUTHORITY[\"EPSG\",\"9705\"]]";
  auto cloud = [](double x0, double y0, double extent) {
    shpfix::File f;
    f.shape_type = 18;
    std::vector<std::array<double, 3>> points;
    for (int i = 0; i < 400; i++) {
      points.push_back({x0 + extent * (i % 20) / 19.0, y0 + extent * (i / 20) / 19.0, 100.0 + (i * 7) % 40});
    }
    f.records = {shpfix::multipoint(18, points)};
    f.records[0].with_m = false;
    return f.bytes();
  };
  const std::string lonlat = cloud(-123.05, 44.05, 0.01);
  const std::string metres = cloud(495000, 4877000, 300);
  const std::string name = dir.file("in.shp");
  const std::string steps = "the default step of 2 is 2 degrees of longitude and latitude. give the horizontal step "
                            "in degrees with '-step' and the vertical step with '-step_z' after it, for example "
                            "'-step 0.0001 -step_z 2'\n";
  const std::string degrees = "WARNING: the coordinates of '" + name + "' are degrees: " + steps;
  const std::string looks = "WARNING: the coordinates of '" + name +
                            "' look like degrees: x from -123.05 to -123.04 and y from 44.05 to 44.06, with heights "
                            "that span 39, more than 100 times x and y. " +
                            steps;
  const struct {
    const char* name;
    std::string shp;
    std::optional<std::string> prj;
    int epsg;  // the system by its code: the keys of "-epsg"; 0: the WKT in LAS 1.4
    std::vector<std::string> options;
    int exit_code;
    std::string err;
    size_t points;
  } cases[] = {
      {"geographic_prj", lonlat, wgs84, 0, {}, 1, degrees, 20},
      {"geographic_prj_with_its_code", lonlat, gcs_4326, 4326, {}, 1, degrees, 20},
      {"no_prj", lonlat, std::nullopt, 0, {}, 1, looks, 20},
      {"steps_given", lonlat, wgs84, 0, {"-step", "0.0001", "-step_z", "2"}, 0, "", 400},
      {"projected_prj", metres, utm, 0, {}, 0, "", 400},
      {"projected_prj_with_its_code", metres, utm_32610, 32610, {}, 0, "", 400},
      {"projected_prj_in_us_survey_feet", metres, ca_i_2225, 2225, {}, 0, "", 400},
      {"compound_prj", metres, compound, 0, {}, 0, "", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("in.shp", c.shp);
    std::remove(dir.file("in.prj").c_str());
    if (c.prj) dir.write("in.prj", *c.prj);
    ToolResult r;
    const lasfix::Parsed out = run(c.options, r);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(without_times(r.err), c.err);
    EXPECT_EQ(out.points.size(), c.points);
    std::vector<std::pair<uint16_t, std::string>> records;
    for (const lasfix::Vlr& v : out.vlrs) records.emplace_back(v.record_id, v.user_id + ":" + v.payload);
    const bool wkt = c.prj && c.epsg == 0;
    EXPECT_EQ(out.header.version_minor, wkt ? 4 : 2);
    EXPECT_EQ(out.header.global_encoding & 0x10, wkt ? 0x10 : 0);
    if (wkt) {
      EXPECT_EQ(records, (std::vector<std::pair<uint16_t, std::string>>{{2112, "LASF_Projection:" + *c.prj + '\0'}}));
      EXPECT_EQ(out.header.extended_number_of_point_records, out.points.size());
    } else if (c.prj) {
      std::remove(dir.file("in.prj").c_str());
      ToolResult coded;
      const lasfix::Parsed epsg = run({"-epsg", std::to_string(c.epsg), "-every_nth", "1"}, coded);
      std::vector<std::pair<uint16_t, std::string>> keys;
      for (const lasfix::Vlr& v : epsg.vlrs) keys.emplace_back(v.record_id, v.user_id + ":" + v.payload);
      EXPECT_EQ(records, keys);
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].first, 34735);
    } else {
      EXPECT_TRUE(records.empty());
    }
  }
}

}  // namespace
