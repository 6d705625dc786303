// The raster readers through the built voxsifter: every valid cell one point
// at its centre in out.las with the raster record (and the DTM's GeoTIFF
// keys), in a one-pass run and in a voxel run that reopens the reader, the
// read opener's -comma_not_point, and bad input with its whole stderr.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/las_fixture.hpp"
#include "support/raster_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

using XYZ = std::array<double, 3>;

struct Output {
  ToolResult result;
  std::vector<XYZ> points;
  lasfix::Parsed las;
};

// voxsifter on `input` with `options`, out.las read back.
Output run(const TempDir& dir, const std::string& input, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"-i", dir.file(input), "-silent", "-o", dir.file("out.las")};
  args.insert(args.end(), options.begin(), options.end());
  std::remove(dir.file("out.las").c_str());
  Output out{run_voxsifter(args), {}, {}};
  if (!dir.exists("out.las")) return out;
  out.las = lasfix::parse(dir.read("out.las"));
  out.points = lasfix::coordinates(out.las);
  return out;
}

const lasfix::Vlr* find_vlr(const lasfix::Parsed& las, const std::string& user_id, uint16_t record_id) {
  for (const lasfix::Vlr& vlr : las.vlrs) {
    if (vlr.user_id == user_id && vlr.record_id == record_id) return &vlr;
  }
  return nullptr;
}

// One pass (-every_nth 1) and a voxel run fine enough to keep every point
// (two passes: the second reopens the reader) give the same points.
void expect_both_runs(const TempDir& dir, const std::string& input, const std::vector<std::string>& options,
                      const std::vector<XYZ>& expected) {
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{"-every_nth", "1"}, std::vector<std::string>{"-step", "0.001"}}) {
    SCOPED_TRACE(mode[0]);
    std::vector<std::string> all = options;
    all.insert(all.end(), mode.begin(), mode.end());
    const Output out = run(dir, input, all);
    EXPECT_EQ(out.result.exit_code, 0);
    EXPECT_EQ(out.result.err, "");
    EXPECT_EQ(out.points, expected);
    EXPECT_EQ(*out.las.header.number_of_point_records, expected.size());
    EXPECT_NE(find_vlr(out.las, "Raster VMB", 7113), nullptr);
  }
}

TEST(RasterCli, AsciiGrid) {
  TempDir dir;
  dir.write("dem.asc", "ncols 2\nnrows 3\nxllcorner 100\nyllcorner 200\ncellsize 2\n1 2\n3 -9999\n5 6\n");
  expect_both_runs(dir, "dem.asc", {}, {{101, 205, 1}, {103, 205, 2}, {101, 203, 3}, {101, 201, 5}, {103, 201, 6}});
  // Rows wrapped over lines read alike.
  dir.write("dem.asc", "ncols 2\nnrows 3\nxllcorner 100\nyllcorner 200\ncellsize 2\n1 2\n3\n-9999 5\n\n6\n");
  expect_both_runs(dir, "dem.asc", {}, {{101, 205, 1}, {103, 205, 2}, {101, 203, 3}, {101, 201, 5}, {103, 201, 6}});
  // Decimal commas.
  dir.write("dem.asc", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1,5 2,5\n");
  expect_both_runs(dir, "dem.asc", {"-comma_not_point"}, {{0.5, 0.5, 1.5}, {1.5, 0.5, 2.5}});
  // And in every file read as one, or with neighbours.
  dir.write("east.asc", "ncols 2\nnrows 1\nxllcorner 2\nyllcorner 0\ncellsize 1\n3,5 4,5\n");
  const std::vector<XYZ> both = {{0.5, 0.5, 1.5}, {1.5, 0.5, 2.5}, {2.5, 0.5, 3.5}, {3.5, 0.5, 4.5}};
  expect_both_runs(dir, "dem.asc", {"-i", dir.file("east.asc"), "-merged", "-comma_not_point"}, both);
  const ToolResult buffered = run_voxsifter({"-i", dir.file("dem.asc"), dir.file("east.asc"), "-buffered", "1",
                                             "-comma_not_point", "-every_nth", "1", "-silent", "-odix", "_b", "-olas"});
  EXPECT_EQ(buffered.exit_code, 0);
  EXPECT_EQ(buffered.err, "");
  for (const char* name : {"dem_b.las", "east_b.las"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(dir.exists(name));
    const lasfix::Parsed las = lasfix::parse(dir.read(name));
    ASSERT_FALSE(las.points.empty());
    for (const lasfix::Point& p : las.points) {
      const double z = p.Z * las.header.z_scale_factor + las.header.z_offset;
      EXPECT_NE(z, std::floor(z));  // 1.5, 2.5, 3.5 or 4.5, never cut at the comma
    }
  }
}

TEST(RasterCli, Bil) {
  TempDir dir;
  dir.write("dem.hdr", "ncols 3\nnrows 2\nnbands 1\nnbits 32\npixeltype float\nbyteorder M\n");
  dir.write("dem.blw", rasterfix::world_file(10, -10, 500005, 4000015));
  dir.write("dem.bil", rasterfix::bil_cells(rasterfix::F32, {1.25, 2, -9999, 4, 5, 6.5}, true));
  expect_both_runs(dir, "dem.bil", {},
                   {{500005, 4000015, 1.25}, {500015, 4000015, 2}, {500005, 4000005, 4}, {500015, 4000005, 5},
                    {500025, 4000005, 6.5}});
  // New scale factors for x and y: a rescale variant.
  const Output out = run(dir, "dem.bil", {"-every_nth", "1", "-rescale_xy", "0.5", "0.5"});
  EXPECT_EQ(out.result.err, "");
  EXPECT_EQ(out.las.header.x_scale_factor, 0.5);
  EXPECT_EQ(out.las.header.z_scale_factor, 0.01);
  EXPECT_EQ(out.points.size(), 5u);
}

TEST(RasterCli, DtmWithGeoKeys) {
  TempDir dir;
  rasterfix::DtmHeader h;
  h.x_corner = 1000, h.y_corner = 2000, h.column_spacing = h.row_spacing = 10, h.ncols = 3, h.nrows = 2;
  h.coordinate_system = 2, h.coordinate_zone = 17, h.horizontal_datum = 2, h.vertical_datum = 2;
  dir.write("dem.dtm", rasterfix::dtm_file(h, {1, 2, 3, -9999, 5, 6}));
  expect_both_runs(dir, "dem.dtm", {}, {{1005, 2005, 1}, {1005, 2015, 2}, {1015, 2005, 3}, {1025, 2005, 5}, {1025, 2015, 6}});
  const Output out = run(dir, "dem.dtm", {"-every_nth", "1"});
  const lasfix::Vlr* keys = find_vlr(out.las, "LASF_Projection", 34735);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->payload,
            lasfix::geo_keys_payload(
                {{1024, 0, 1, 1}, {3072, 0, 1, 26917}, {3076, 0, 1, 9001}, {4096, 0, 1, 5703}, {4099, 0, 1, 9001}}));
}

// The projection of the DTM header's own datum and zone: the datum's code
// where the tables hold one, in the header's unit; a user-defined
// projection on that datum in that unit otherwise; and for a zone that gives
// no projection a warning and no projection keys. The heights are named in
// their own unit. The cells are read whatever the zone says. Keys stand in
// ascending order of their ids.
TEST(RasterCli, DtmProjectionOfTheHeadersDatum) {
  TempDir dir;
  using Keys = std::vector<std::array<uint16_t, 4>>;
  // A user-defined transverse Mercator on the datum, in the unit.
  auto user_defined = [](uint16_t gcs, uint16_t unit) {
    return Keys{{1024, 0, 1, 1},     {2048, 0, 1, gcs},   {3072, 0, 1, 32767},  {3075, 0, 1, 1},
                {3076, 0, 1, unit},  {3080, 34736, 1, 1}, {3081, 34736, 1, 0},  {3082, 34736, 1, 3},
                {3083, 34736, 1, 4}, {3092, 34736, 1, 2}};
  };
  auto coded = [](uint16_t code, uint16_t unit) { return Keys{{1024, 0, 1, 1}, {3072, 0, 1, code}, {3076, 0, 1, unit}}; };
  auto with = [](Keys keys, const Keys& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  constexpr double FT = 0.3048;
  constexpr double MIN = 1.0 / 60;
  struct Case {
    const char* name;
    int16_t system, zone, datum, units, vertical_units, vertical_datum;
    int exit_code;
    std::string err;
    Keys keys;
    std::vector<double> doubles;  // empty: no record
  } cases[] = {
      {"NAD83 zone 30, no ETRS89 code", 2, 30, 2, 1, 2, 0, 0, "", user_defined(4269, 9001), {0, -3, 0.9996, 500000, 0}},
      {"NAD83 zone 25", 2, 25, 2, 1, 2, 0, 0, "", user_defined(4269, 9001), {0, -33, 0.9996, 500000, 0}},
      {"NAD83 zone 2", 2, 2, 2, 1, 2, 0, 0, "", coded(26902, 9001), {}},
      {"NAD27 zone 30", 2, 30, 1, 1, 2, 0, 0, "", user_defined(4267, 9001), {0, -3, 0.9996, 500000, 0}},
      {"NAD27 zone 60", 2, 60, 1, 1, 2, 0, 0, "", coded(3371, 9001), {}},
      // A zone that gives no projection: units and heights alone are no keys.
      {"NAD83 zone 200", 2, 200, 2, 1, 1, 2, 1,
       "WARNING: UTM zone 200 for NAD83 out-of-range. no projection keys for '" + dir.file("dem.dtm") + "'\n", {},
       {}},
      // Feet: no UTM code is in feet, so the zone user-defined in feet.
      {"NAD83 zone 10 in feet", 2, 10, 2, 0, 2, 0, 0, "", user_defined(4269, 9002),
       {0, -123, 0.9996, 500000 / FT, 0}},
      {"WGS84 zone 10 in feet", 2, 10, 3, 0, 2, 0, 0, "", user_defined(4326, 9002), {0, -123, 0.9996, 500000 / FT, 0}},
      // State-plane zones by the dataset's numbers: 1602 is Kentucky South.
      {"Kentucky South", 3, 1602, 2, 1, 2, 0, 0, "", coded(26980, 9001), {}},
      {"Kentucky single zone", 3, 1600, 2, 1, 2, 0, 0, "", coded(3088, 9001), {}},
      {"Louisiana offshore", 3, 1703, 2, 1, 2, 0, 0, "", coded(32199, 9001), {}},
      // Feet on a state-plane zone are the zone's own foot: Arizona's
      // international foot, California's US survey foot, and the US survey
      // foot of every NAD27 zone.
      {"Arizona East in feet", 3, 201, 2, 0, 2, 0, 0, "", coded(2222, 9002), {}},
      {"California 1 in feet", 3, 401, 2, 0, 2, 0, 0, "", coded(2225, 9003), {}},
      {"NAD27 California 1 in feet", 3, 401, 1, 0, 2, 0, 0, "", coded(26741, 9003), {}},
      {"Alabama East in feet", 3, 101, 2, 0, 2, 0, 0, "", user_defined(4269, 9003),
       {30.5, -85 - 50 * MIN, 0.99996, 200000 / 0.3048006096012, 0}},
      // NAD27 state plane: the zone's code (in US survey feet) where the
      // header names no unit.
      {"NAD27 Alabama East", 3, 101, 1, 2, 2, 0, 0, "", {{1024, 0, 1, 1}, {3072, 0, 1, 26729}}, {}},
      {"NAD27 zone 4200", 3, 4200, 1, 1, 1, 2, 1,
       "WARNING: state plane NAD27 zone 4200 not implemented. no projection keys for '" + dir.file("dem.dtm") +
           "'\n",
       {}, {}},
      // WGS84 has no state-plane zones: said as for a zone the tables lack.
      {"WGS84 state plane", 3, 401, 3, 1, 1, 2, 1,
       "WARNING: state plane WGS84 zone 401 not implemented. no projection keys for '" + dir.file("dem.dtm") + "'\n",
       {}, {}},
      {"WGS84 state plane in feet", 3, 101, 3, 0, 0, 0, 1,
       "WARNING: state plane WGS84 zone 101 not implemented. no projection keys for '" + dir.file("dem.dtm") + "'\n",
       {}, {}},
      {"geographic", 1, 0, 1, 2, 2, 0, 1,
       "WARNING: geographic coordinates not implemented. no projection keys for '" + dir.file("dem.dtm") + "'\n",
       {}, {}},
      // Heights in their unit: NAVD88 in feet, NGVD29 in metres.
      {"NAVD88 heights in feet", 2, 2, 2, 1, 0, 2, 0, "",
       with(coded(26902, 9001), {{4096, 0, 1, 8228}, {4099, 0, 1, 9002}}), {}},
      {"NGVD29 heights in metres", 2, 2, 2, 1, 1, 1, 0, "",
       with(coded(26902, 9001), {{4096, 0, 1, 7968}, {4099, 0, 1, 9001}}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rasterfix::DtmHeader h;
    h.x_corner = 500000, h.y_corner = 4000000, h.column_spacing = h.row_spacing = 10, h.ncols = 3, h.nrows = 2;
    h.coordinate_system = c.system, h.coordinate_zone = c.zone, h.horizontal_datum = c.datum;
    h.horizontal_units = c.units, h.vertical_units = c.vertical_units, h.vertical_datum = c.vertical_datum;
    dir.write("dem.dtm", rasterfix::dtm_file(h, {1, 2, 3, -9999, 5, 6}));
    const Output out = run(dir, "dem.dtm", {"-every_nth", "1"});
    EXPECT_EQ(out.result.exit_code, c.exit_code);
    EXPECT_EQ(out.result.err, c.err);
    EXPECT_EQ(out.points.size(), 5u);
    const lasfix::Vlr* keys = find_vlr(out.las, "LASF_Projection", 34735);
    const lasfix::Vlr* doubles = find_vlr(out.las, "LASF_Projection", 34736);
    EXPECT_EQ(keys ? keys->payload : "none", c.keys.empty() ? "none" : lasfix::geo_keys_payload(c.keys));
    ASSERT_EQ(doubles ? doubles->payload.size() : 0, 8 * c.doubles.size());
    for (size_t k = 0; k < c.doubles.size(); k++) {
      double value;
      memcpy(&value, doubles->payload.data() + 8 * k, 8);
      EXPECT_NEAR(value, c.doubles[k], 1e-9 * std::max(1.0, std::fabs(c.doubles[k]))) << k;
    }
  }
}

// The NAD83 zones of Alaska, Missouri and Puerto Rico have no code in feet;
// their only definitions in feet (on NAD27) are in US survey feet, so a grid
// in feet on them is in US survey feet, as on Alabama's: the zone
// user-defined in that foot, its false easting and northing converted by it.
TEST(RasterCli, DtmFeetOfZonesWithoutCodesInFeet) {
  TempDir dir;
  constexpr double US_FT = 1200.0 / 3937;
  struct Case {
    int16_t zone;
    uint16_t method;           // 1 transverse Mercator, 3 oblique Mercator, 8 Lambert conic
    double easting, northing;  // false, in metres
  } cases[] = {
      {2401, 1, 250000, 0},  {2402, 1, 500000, 0},  {2403, 1, 850000, 0},
      {5001, 3, 5000000, -5000000},
      {5002, 1, 500000, 0},  {5003, 1, 500000, 0},  {5004, 1, 500000, 0},  {5005, 1, 500000, 0},
      {5006, 1, 500000, 0},  {5007, 1, 500000, 0},  {5008, 1, 500000, 0},  {5009, 1, 500000, 0},
      {5010, 8, 1000000, 0}, {5200, 8, 200000, 200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    rasterfix::DtmHeader h;
    h.x_corner = 1000000, h.y_corner = 2000000, h.column_spacing = h.row_spacing = 10, h.ncols = 3, h.nrows = 2;
    h.coordinate_system = 3, h.coordinate_zone = c.zone, h.horizontal_datum = 2;
    h.horizontal_units = 0, h.vertical_units = 0;
    dir.write("dem.dtm", rasterfix::dtm_file(h, {1, 2, 3, -9999, 5, 6}));
    const Output out = run(dir, "dem.dtm", {"-every_nth", "1"});
    EXPECT_EQ(out.result.exit_code, 0);
    EXPECT_EQ(out.result.err, "");
    EXPECT_EQ(out.points.size(), 5u);
    const lasfix::Vlr* keys = find_vlr(out.las, "LASF_Projection", 34735);
    const lasfix::Vlr* doubles = find_vlr(out.las, "LASF_Projection", 34736);
    ASSERT_NE(keys, nullptr);
    ASSERT_NE(doubles, nullptr);
    // A key's value, or its double; NaN when the key is absent.
    auto value = [&](uint16_t id) {
      std::vector<uint16_t> words(keys->payload.size() / 2);
      memcpy(words.data(), keys->payload.data(), 2 * words.size());
      for (size_t k = 4; k + 3 < words.size(); k += 4) {
        if (words[k] != id) continue;
        if (words[k + 1] == 0) return (double)words[k + 3];
        double number = std::nan("");
        if (8 * (words[k + 3] + 1u) <= doubles->payload.size()) {
          memcpy(&number, doubles->payload.data() + 8 * words[k + 3], 8);
        }
        return number;
      }
      return std::nan("");
    };
    EXPECT_EQ(value(3072), 32767);  // user-defined
    EXPECT_EQ(value(2048), 4269);
    EXPECT_EQ(value(3075), c.method);
    EXPECT_EQ(value(3076), 9003);  // US survey feet
    EXPECT_EQ(value(4099), 9002);  // heights keep the international foot
    const uint16_t easting_key = c.method == 8 ? 3086 : 3082;
    // The international foot would be 2 in a million more.
    EXPECT_NEAR(value(easting_key), c.easting / US_FT, 1e-9 * std::fabs(c.easting / US_FT));
    EXPECT_NEAR(value(easting_key + 1), c.northing / US_FT, 1e-9 * std::fabs(c.northing / US_FT));
  }
}

TEST(RasterCli, BadInput) {
  TempDir dir;
  const std::string stem = dir.file("dem");
  dir.write("dem.bil", "1234");
  dir.write("bad.dtm", rasterfix::dtm_header({}).replace(0, 5, "HELLO"));
  dir.write("empty.asc", "ncols 2\nnrows 2\n");
  rasterfix::BilKeywords bits;
  bits.ncols = 2, bits.nrows = 2, bits.nbits = 4, bits.pixeltype = "UNSIGNEDINT";
  dir.write("bits.hdr", rasterfix::bil_keywords(bits));
  dir.write("bits.bil", "12");
  bits.nbits = 64, bits.pixeltype = "SIGNEDINT";
  dir.write("long.hdr", rasterfix::bil_keywords(bits));
  dir.write("long.bil", std::string(32, '\0'));
  dir.write("flat.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 0\n1 2\n3 4\n");
  dir.write("narrow.asc", "ncols -3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n4 5 6\n");
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> options;
    int exit_code;
    std::string err;
  } cases[] = {
      {"BIL without keyword file", "dem.bil", {}, 3, "ERROR: cannot open files '" + stem + ".hdr' or '" + stem + ".HDR'\n"},
      {"BIL without keyword file, errors ignored", "dem.bil", {"-errors_ignore"}, 3,
       "ERROR: cannot open files '" + stem + ".hdr' or '" + stem + ".HDR'\nERROR: reading the *.hdr file for '" +
           dir.file("dem.bil") + "'\nERROR: cannot open lasreaderbil with file name '" + dir.file("dem.bil") +
           "'\nERROR: could not open lasreader\n"},
      {"DTM signature", "bad.dtm", {}, 3,
       "ERROR: cannot open DTM file '" + dir.file("bad.dtm") + "', wrong signature ' HELLO-PC BINARY .DTM'\n"},
      {"ASC without grid", "empty.asc", {}, 3,
       "ERROR: was not able to find header in '" + dir.file("empty.asc") +
           "': no xllcorner and yllcorner (nor xllcenter and yllcenter), no cellsize (nor dx and dy)\n"},
      {"ASC cellsize 0", "flat.asc", {}, 3,
       "ERROR: was not able to find header in '" + dir.file("flat.asc") + "': cellsize 0 is not a number above 0\n"},
      {"ASC ncols -3", "narrow.asc", {}, 3,
       "ERROR: was not able to find header in '" + dir.file("narrow.asc") + "': ncols -3 is not a number above 0\n"},
      {"BIL of 4 bits", "bits.bil", {}, 3,
       "ERROR: cannot open BIL file '" + dir.file("bits.bil") + "', NBITS 4 is not 8, 16, 32 or 64\n"},
      {"BIL of 64-bit integers", "long.bil", {}, 3,
       "ERROR: cannot open BIL file '" + dir.file("long.bil") + "', NBITS 64 is read as PIXELTYPE FLOAT only\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Output out = run(dir, c.input, c.options);
    EXPECT_EQ(out.result.exit_code, c.exit_code);
    EXPECT_EQ(out.result.err, c.err);
  }
}

// A raster cut inside its cells: the cells there, with a warning naming the
// file and both counts, once per file (the voxel run reads it twice).
TEST(RasterCli, CutShort) {
  TempDir dir;
  rasterfix::DtmHeader h;
  h.ncols = 5, h.nrows = 4, h.column_spacing = h.row_spacing = 10, h.x_corner = 1000, h.y_corner = 2000;
  std::vector<double> values(20);
  for (int i = 0; i < 20; i++) values[i] = i + 1;
  values[3] = -9999;
  dir.write("cut.dtm", rasterfix::dtm_file(h, values).substr(0, 200 + 8 * 4));
  dir.write("cut.hdr",
            "ncols 7\nnrows 3\nnbands 1\nnbits 32\npixeltype float\nulxmap 100\nulymap 200\nxdim 1\nydim 1\n");
  dir.write("cut.bil", rasterfix::bil_cells(rasterfix::F32, {1, 2, -9999, 4, 5, 6, 7, 8, 9, 10, 11}).substr(0, 40));
  struct Case {
    const char* input;
    std::string warning;
    std::vector<XYZ> points;
  } cases[] = {
      {"cut.dtm",
       "end-of-file after 8 of 20 cells",
       {{1005, 2005, 1},
        {1005, 2015, 2},
        {1005, 2025, 3},
        {1015, 2005, 5},
        {1015, 2015, 6},
        {1015, 2025, 7},
        {1015, 2035, 8}}},
      {"cut.bil",
       "end-of-file after 10 of 21 cells",
       {{100, 200, 1},
        {101, 200, 2},
        {103, 200, 4},
        {104, 200, 5},
        {105, 200, 6},
        {106, 200, 7},
        {100, 199, 8},
        {101, 199, 9},
        {102, 199, 10}}},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"-every_nth", "1"}, std::vector<std::string>{"-step", "0.001"}}) {
      SCOPED_TRACE(std::string(c.input) + " " + mode[0]);
      const Output out = run(dir, c.input, mode);
      EXPECT_EQ(out.result.exit_code, 1);
      EXPECT_EQ(out.result.err, "WARNING: " + c.warning + " for '" + dir.file(c.input) + "'\n");
      EXPECT_EQ(out.points, c.points);
    }
  }
}

// Cells of 16 and 32 bits in several bands, interleaved by line as GIS and
// remote-sensing tools write them: the first band is the elevation.
TEST(RasterCli, BilBandsInterleavedByLine) {
  TempDir dir;
  dir.write("dem.blw", rasterfix::world_file(10, -10, 500005, 4000015));
  const std::vector<double> first = {10, 11, 12, 13, 14, 15};
  const std::vector<double> second = {900, 901, 902, 903, 904, 905};
  const std::vector<XYZ> expected = {{500005, 4000015, 10}, {500015, 4000015, 11}, {500025, 4000015, 12},
                                     {500005, 4000005, 13}, {500015, 4000005, 14}, {500025, 4000005, 15}};
  dir.write("dem.hdr", "ncols 3\nnrows 2\nnbands 2\nnbits 16\nlayout bil\n");
  dir.write("dem.bil", rasterfix::bil_lines(rasterfix::U16, {first, second}, 3));
  expect_both_runs(dir, "dem.bil", {}, expected);
  dir.write("dem.hdr", "ncols 3\nnrows 2\nnbands 3\nnbits 32\npixeltype float\n");
  dir.write("dem.bil", rasterfix::bil_lines(rasterfix::F32, {first, second, second}, 3));
  expect_both_runs(dir, "dem.bil", {}, expected);
}

// The spacing of a DTM is a 32-bit float in every build: the centres start
// half of it from the corner. One it cannot be, or a corner that is no number,
// is refused by name before anything is written.
TEST(RasterCli, DtmSpacingAndCorner) {
  TempDir dir;
  rasterfix::DtmHeader h;
  h.x_corner = 1000, h.y_corner = 2000, h.column_spacing = 100.3, h.row_spacing = 0.1, h.ncols = 2, h.nrows = 2;
  dir.write("dem.dtm", rasterfix::dtm_file(h, {1, 2, 3, 4}));
  const double column = (double)100.3f, row = (double)0.1f;
  const double x0 = 1000 + column / 2, y0 = 2000 + row / 2;
  const Output out = run(dir, "dem.dtm", {"-every_nth", "1", "-rescale", "0.0000001", "0.0000001", "0.01"});
  EXPECT_EQ(out.result.exit_code, 0);
  EXPECT_EQ(out.result.err, "");
  ASSERT_EQ(out.las.points.size(), 4u);
  const lasfix::Header& o = out.las.header;
  const auto X = [&](double x) { return (int32_t)std::lround((x - o.x_offset) / o.x_scale_factor); };
  const auto Y = [&](double y) { return (int32_t)std::lround((y - o.y_offset) / o.y_scale_factor); };
  EXPECT_EQ(out.las.points[0].X, X(x0));
  EXPECT_EQ(out.las.points[0].Y, Y(y0));
  EXPECT_EQ(out.las.points[1].Y, Y(y0 + row));
  EXPECT_EQ(out.las.points[2].X, X(x0 + column));
  const lasfix::Vlr* record = find_vlr(out.las, "Raster VMB", 7113);
  ASSERT_NE(record, nullptr);
  const rasterfix::RasterRecord raster = rasterfix::parse_raster_record(record->payload);
  EXPECT_EQ(raster.stepx, column);
  EXPECT_EQ(raster.llx, x0);
  EXPECT_EQ(raster.lly, y0);

  struct Case {
    const char* name;
    double x_corner, column_spacing, row_spacing;
    std::string err;  // after "ERROR: cannot open DTM file '<name>', "
  } cases[] = {
      {"column spacing 1e39", 1000, 1e39, 1, "column_spacing 1e+39 is not a finite 32-bit float"},
      {"row spacing 1e308", 1000, 1, 1e308, "row_spacing 1e+308 is not a finite 32-bit float"},
      {"x corner not a number", std::nan(""), 1, 1, "x_corner nan is not finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.x_corner = c.x_corner, h.column_spacing = c.column_spacing, h.row_spacing = c.row_spacing;
    dir.write("bad.dtm", rasterfix::dtm_file(h, {1, 2, 3, 4}));
    const Output bad = run(dir, "bad.dtm", {"-every_nth", "1"});
    EXPECT_EQ(bad.result.exit_code, 3);
    EXPECT_EQ(bad.result.err, "ERROR: cannot open DTM file '" + dir.file("bad.dtm") + "', " + c.err + "\n");
    EXPECT_FALSE(dir.exists("out.las"));
  }
}

// ESRI ASCII grid cells that are no finite numbers read whole are reported
// once per file by row and column; the first row is never taken for a header
// line once the header is complete.
TEST(RasterCli, AsciiGridWordsAndFirstRow) {
  TempDir dir;
  const std::string header = "ncols 3\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 2\n";
  struct Case {
    const char* name;
    std::string text;
    std::string count, first;  // of the cells that are no numbers
    std::vector<XYZ> points;
  } cases[] = {
      {"a row of words",
       header + "1 2 3\nab cd ef\n",
       "3",
       "row 2 and col 1",
       {{101, 203, 1}, {103, 203, 2}, {105, 203, 3}}},
      {"a word in the first row",
       header + "1 x 3\n4 5 6\n",
       "1",
       "row 1 and col 2",
       {{101, 203, 1}, {105, 203, 3}, {101, 201, 4}, {103, 201, 5}, {105, 201, 6}}},
      {"a word after nodata_value",
       header + "NODATA_value -1\nx 2 3\n4 5 6\n",
       "1",
       "row 1 and col 1",
       {{103, 203, 2}, {105, 203, 3}, {101, 201, 4}, {103, 201, 5}, {105, 201, 6}}},
      {"numbers that are not finite",
       header + "1 nan 3\n-inf 1e999 6\n",
       "3",
       "row 1 and col 2",
       {{101, 203, 1}, {105, 203, 3}, {105, 201, 6}}},
      {"a decimal comma without -comma_not_point",
       header + "1,5 2 3\n4 5 6\n",
       "1",
       "row 1 and col 1",
       {{103, 203, 2}, {105, 203, 3}, {101, 201, 4}, {103, 201, 5}, {105, 201, 6}}},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"-every_nth", "1"}, std::vector<std::string>{"-step", "0.001"}}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode[0]);
      dir.write("dem.asc", c.text);
      const Output out = run(dir, "dem.asc", mode);
      EXPECT_EQ(out.result.exit_code, 1);
      EXPECT_EQ(out.result.err, "WARNING: " + c.count + " cells of '" + dir.file("dem.asc") +
                                    "' are not numbers, the first in " + c.first + ". read as no data\n");
      EXPECT_EQ(out.points, c.points);
    }
  }
}

// A nodata value that no 32-bit float holds, as grids written with a few
// decimals give it: its cells are no data, without a word.
TEST(RasterCli, AsciiGridNodataAsWritten) {
  TempDir dir;
  const std::string header = "ncols 3\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 2.000000000000\n";
  for (const char* nodata : {"-999.900", "0.1"}) {
    SCOPED_TRACE(nodata);
    const std::string n = nodata;
    dir.write("dem.asc", header + "NODATA_value  " + n + "\n 100.250 " + n + " 102.500\n " + n + " 104.750 105.500\n");
    expect_both_runs(dir, "dem.asc", {}, {{101, 203, 100.25}, {105, 203, 102.5}, {103, 201, 104.75}, {105, 201, 105.5}});
  }
}

// BIL files as raster tools write them, one per pixel type: the keyword file
// places the grid (no world file), unsigned 32-bit cells read unsigned.
TEST(RasterCli, BilPlacedByKeywords) {
  TempDir dir;
  struct Case {
    const char* name;
    int nbits;
    const char* pixeltype;
    rasterfix::CellType type;
    std::vector<double> values;
    std::string nodata;
  } cases[] = {
      {"8 bits", 8, "UNSIGNEDINT", rasterfix::U8, {10, 200, 255, 0, 7, 9}, "255"},
      {"unsigned 16 bits", 16, "UNSIGNEDINT", rasterfix::U16, {10, 65535, 3, 0, 7, 9}, ""},
      {"signed 16 bits", 16, "SIGNEDINT", rasterfix::I16, {-10, -9999, 3, 0, 7, 9}, "-9999"},
      {"unsigned 32 bits", 32, "UNSIGNEDINT", rasterfix::U32,
       {4294957297, 4294957296, 4294967295, 4294957298, 4294957299, 4294957300}, "4294967295"},
      {"signed 32 bits", 32, "SIGNEDINT", rasterfix::I32, {-70000, 2, 3, -9999, 5, 6}, "-9999"},
      {"32-bit floats", 32, "FLOAT", rasterfix::F32, {1.25, 2.5, -9999, 4, 5, 6.75}, "-9999"},
      // Neither 16777217.25 nor -999.9 is a 32-bit float.
      {"64-bit floats", 64, "FLOAT", rasterfix::F64, {1.25, 16777217.25, -999.9, 4, 5, 6.75}, "-999.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rasterfix::BilKeywords k;
    k.ncols = 3, k.nrows = 2, k.nbits = c.nbits, k.pixeltype = c.pixeltype;
    k.ulx = 500001, k.uly = 4099999, k.xdim = 2, k.ydim = 2, k.nodata = c.nodata;
    dir.write("dem.hdr", rasterfix::bil_keywords(k));
    dir.write("dem.bil", rasterfix::bil_cells(c.type, c.values));
    std::vector<XYZ> expected;
    for (size_t i = 0; i < c.values.size(); i++) {
      if (!c.nodata.empty() && c.values[i] == std::stod(c.nodata)) continue;
      expected.push_back({500001.0 + 2 * (i % 3), 4099999.0 - 2 * (i / 3), c.values[i]});
    }
    expect_both_runs(dir, "dem.bil", {}, expected);
  }
}

// The nodata value as raster tools write it into a .hdr, with eight
// significant digits: a 7 x 5 grid whose cells hold it three times gives the
// other 32 cells, whatever the cell type. Where the short form lies beyond the type's range,
// it is the type's bound written short (the unsigned 32-bit 4294967295 as
// 4.2949673e+09); another value beyond the range, or a fraction over
// integers, is no cell's (a -9999 over unsigned cells: every cell is a
// point).
TEST(RasterCli, BilNodataAsWrittenWithFewDigits) {
  TempDir dir;
  struct Case {
    const char* name;
    int nbits;
    const char* pixeltype;
    rasterfix::CellType type;
    double cell;         // the nodata cells hold this
    std::string nodata;  // as the keyword file writes it
    bool matched;        // those cells are no points
  } cases[] = {
      {"unsigned 8 bits", 8, "UNSIGNEDINT", rasterfix::U8, 255, "255", true},
      {"signed 16 bits", 16, "SIGNEDINT", rasterfix::I16, -32768, "-32768", true},
      {"unsigned 16 bits", 16, "UNSIGNEDINT", rasterfix::U16, 65535, "65535", true},
      {"signed 32 bits, the least", 32, "SIGNEDINT", rasterfix::I32, -2147483648.0, "-2.1474836e+09", true},
      {"signed 32 bits, the most", 32, "SIGNEDINT", rasterfix::I32, 2147483647, "2.1474836e+09", true},
      {"unsigned 32 bits, the most", 32, "UNSIGNEDINT", rasterfix::U32, 4294967295.0, "4.2949673e+09", true},
      {"unsigned 32 bits, written whole", 32, "UNSIGNEDINT", rasterfix::U32, 4294967295.0, "4294967295", true},
      {"32-bit floats, the least", 32, "FLOAT", rasterfix::F32, -3.4028234663852886e38, "-3.4028235e+38", true},
      {"32-bit floats, a fraction", 32, "FLOAT", rasterfix::F32, 0.1f, "0.1", true},
      {"unsigned 16 bits, a negative nodata", 16, "UNSIGNEDINT", rasterfix::U16, 0, "-9999", false},
      {"unsigned 8 bits, beyond the most", 8, "UNSIGNEDINT", rasterfix::U8, 255, "300", false},
      {"signed 16 bits, a fraction", 16, "SIGNEDINT", rasterfix::I16, 3, "2.5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rasterfix::BilKeywords k;
    k.ncols = 7, k.nrows = 5, k.nbits = c.nbits, k.pixeltype = c.pixeltype;
    k.ulx = 500001, k.uly = 4099999, k.xdim = 2, k.ydim = 2, k.nodata = c.nodata;
    std::vector<double> cells;
    std::vector<XYZ> expected;
    for (int i = 0; i < 35; i++) {
      const bool nodata = i == 3 || i == 17 || i == 30;
      cells.push_back(nodata ? c.cell : 100 + i);
      if (!nodata || !c.matched) expected.push_back({500001.0 + 2 * (i % 7), 4099999.0 - 2 * (i / 7), cells.back()});
    }
    dir.write("dem.hdr", rasterfix::bil_keywords(k));
    dir.write("dem.bil", rasterfix::bil_cells(c.type, cells));
    if (c.matched) {
      ASSERT_EQ(expected.size(), 32u);
    }
    expect_both_runs(dir, "dem.bil", {}, expected);
  }
}

// A keyword file that names no pixel type, as the elevation tiles of the
// whole globe ship it: a negative nodata value says the cells are signed
// (ground below sea level, the voids). Without one, or with a pixel type
// named, they read as before.
TEST(RasterCli, BilSignedByNegativeNodata) {
  TempDir dir;
  const double none = NAN;  // no point: the cell holds the nodata value
  struct Case {
    const char* name;
    int nbits;
    std::string pixeltype, nodata, byteorder;
    std::vector<double> cells;  // as stored, signed
    std::vector<double> z;      // of each cell's point
  } cases[] = {
      {"16 bits, big-endian, nodata -9999", 16, "", "-9999", "M", {-400, -1, -9999, 0, 8848, 3},
       {-400, -1, none, 0, 8848, 3}},
      {"16 bits, nodata -32768", 16, "", "-32768", "I", {-400, -32768, -9999, 0, 8848, 3},
       {-400, none, -9999, 0, 8848, 3}},
      {"8 bits, nodata -128", 8, "", "-128", "I", {-40, -1, -128, 0, 127, 3}, {-40, -1, none, 0, 127, 3}},
      {"16 bits without nodata", 16, "", "", "M", {-400, -1, -9999, 0, 8848, 3}, {65136, 65535, 55537, 0, 8848, 3}},
      {"16 bits, nodata 9999", 16, "", "9999", "M", {-400, 9999, -9999, 0, 8848, 3},
       {65136, none, 55537, 0, 8848, 3}},
      {"16 bits named unsigned", 16, "UNSIGNEDINT", "-9999", "M", {-400, -1, -9999, 0, 8848, 3},
       {65136, 65535, 55537, 0, 8848, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rasterfix::BilKeywords k;
    k.ncols = 3, k.nrows = 2, k.nbits = c.nbits, k.pixeltype = c.pixeltype, k.byteorder = c.byteorder;
    k.ulx = 500001, k.uly = 4099999, k.xdim = 2, k.ydim = 2, k.nodata = c.nodata;
    dir.write("dem.hdr", rasterfix::bil_keywords(k));
    const rasterfix::CellType type = c.nbits == 8 ? rasterfix::I8 : rasterfix::I16;
    dir.write("dem.bil", rasterfix::bil_cells(type, c.cells, c.byteorder == "M"));
    std::vector<XYZ> expected;
    for (size_t i = 0; i < c.z.size(); i++) {
      if (!std::isnan(c.z[i])) expected.push_back({500001.0 + 2 * (i % 3), 4099999.0 - 2 * (i / 3), c.z[i]});
    }
    expect_both_runs(dir, "dem.bil", {}, expected);
  }
}

// Steps place the cells as their signs say: a negative YDIM, or a world file
// whose y step is positive, stores the grid south-up; a negative x step east
// to west. The raster record keeps the distances and the lower-left corner.
// Steps of 0 and rotated grids are refused, naming the value.
TEST(RasterCli, BilStepsOfEitherSign) {
  TempDir dir;
  struct Case {
    const char* name;
    double xdim, ydim;  // signed, as the cells are placed
    std::string world;  // empty: the keyword file places the grid
  } cases[] = {
      {"north-up", 2, 5, ""},
      {"negative YDIM", 2, -5, ""},
      {"negative XDIM", -2, 5, ""},
      {"both negative", -2, -5, ""},
      {"world file stored south-up", 2, -5, rasterfix::world_file(2, 5, 500001, 4000001)},
      {"world file east to west", -2, 5, rasterfix::world_file(-2, -5, 500001, 4000001)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rasterfix::BilKeywords k;
    k.ncols = 3, k.nrows = 2;
    k.ulx = 500001, k.uly = 4000001, k.xdim = c.xdim, k.ydim = c.ydim;
    if (!c.world.empty()) k.ulx = k.uly = k.xdim = k.ydim = 1;  // the world file's values replace them
    dir.write("dem.hdr", rasterfix::bil_keywords(k));
    std::remove(dir.file("dem.blw").c_str());
    if (!c.world.empty()) dir.write("dem.blw", c.world);
    dir.write("dem.bil", rasterfix::bil_cells(rasterfix::F32, {1, 2, 3, 4, 5, 6}));
    std::vector<XYZ> expected;
    for (int i = 0; i < 6; i++) expected.push_back({500001 + c.xdim * (i % 3), 4000001 - c.ydim * (i / 3), i + 1.0});
    expect_both_runs(dir, "dem.bil", {}, expected);
    const Output out = run(dir, "dem.bil", {"-every_nth", "1"});
    const lasfix::Vlr* record = find_vlr(out.las, "Raster VMB", 7113);
    ASSERT_NE(record, nullptr);
    const double west = c.xdim > 0 ? 500001 : 499997, south = c.ydim > 0 ? 3999996 : 4000001;
    EXPECT_EQ(rasterfix::parse_raster_record(record->payload),
              (rasterfix::RasterRecord{1, 32, 3, 2, 0, 0, 2, 0, 5, 0, west - 1, south - 2.5, 0}));
  }

  const std::string bil = dir.file("dem.bil");
  struct Refused {
    const char* name;
    double xdim, ydim;
    std::string world, err;
  } refused[] = {
      {"YDIM 0", 2, 0, "", "ERROR: cannot open BIL file '" + bil + "', ydim 0 is no step between cells\n"},
      {"a world file's x step 0", 1, 1, "0\n0\n0\n-5\n500001\n4000001\n",
       "ERROR: cannot open BIL file '" + bil + "', xdim 0 is no step between cells\n"},
      {"rotation terms", 1, 1, "2\n0.5\n0.25\n-5\n500001\n4000001\n",
       "ERROR: cannot open BIL file '" + bil + "', its world file '" + dir.file("dem.blw") +
           "' has the rotation terms 0.5 and 0.25. rotated grids are not read\n"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    rasterfix::BilKeywords k;
    k.ncols = 3, k.nrows = 2, k.ulx = 500001, k.uly = 4000001, k.xdim = r.xdim, k.ydim = r.ydim;
    dir.write("dem.hdr", rasterfix::bil_keywords(k));
    std::remove(dir.file("dem.blw").c_str());
    if (!r.world.empty()) dir.write("dem.blw", r.world);
    const Output out = run(dir, "dem.bil", {"-every_nth", "1"});
    EXPECT_EQ(out.result.exit_code, 3);
    EXPECT_EQ(out.result.err, r.err);
    EXPECT_FALSE(dir.exists("out.las"));
  }
}

// ESRI ASCII grids whose cells are not square, as raster tools write them
// (dx and dy in place of cellsize), placed by corners or by centres.
TEST(RasterCli, AsciiGridCellsNotSquare) {
  TempDir dir;
  const std::string cells = "NODATA_value  -9999\n 1.0 2 3\n 4 -9999 6\n";
  struct Case {
    const char* name;
    std::string header;
    double llx, lly;  // the lower-left corner
  } cases[] = {
      {"corners",
       "ncols        3\nnrows        2\nxllcorner    500000.000000000000\nyllcorner    4000000.000000000000\n"
       "dx           2.000000000000\ndy           5.000000000000\n",
       500000, 4000000},
      {"centres, upper case", "NCOLS 3\nNROWS 2\nXLLCENTER 500001\nYLLCENTER 4000002.5\nDX 2\nDY 5\n", 500000, 4000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("dem.asc", c.header + cells);
    expect_both_runs(dir, "dem.asc", {},
                     {{500001, 4000007.5, 1}, {500003, 4000007.5, 2}, {500005, 4000007.5, 3},
                      {500001, 4000002.5, 4}, {500005, 4000002.5, 6}});
    const Output out = run(dir, "dem.asc", {"-every_nth", "1"});
    const lasfix::Vlr* record = find_vlr(out.las, "Raster VMB", 7113);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(rasterfix::parse_raster_record(record->payload),
              (rasterfix::RasterRecord{1, 32, 3, 2, 0, 0, 2, 0, 5, 0, c.llx, c.lly, 0}));
  }
}

// BIL files of several bands in the layouts their keyword files name, and
// bytes to skip before the cells: the first band is the elevation.
TEST(RasterCli, BilLayouts) {
  TempDir dir;
  const std::vector<double> first = {10, 11, 12, 13, 14, 15};
  const std::vector<double> other = {200, 201, 202, 203, 204, 205};
  struct Case {
    const char* name;
    std::string layout, more;
    int nbands, nbits;
    rasterfix::CellType type;
    std::string cells;
  } cases[] = {
      {"8 bits, 3 bands by line", "BIL", "", 3, 8, rasterfix::U8,
       rasterfix::bil_lines(rasterfix::U8, {first, other, other}, 3)},
      {"8 bits, 3 bands by pixel", "BIP", "", 3, 8, rasterfix::U8,
       rasterfix::bil_layout(rasterfix::U8, {first, other, other}, 3, {"BIP"})},
      {"16 bits, 2 bands by pixel", "BIP", "", 2, 16, rasterfix::U16,
       rasterfix::bil_layout(rasterfix::U16, {first, other}, 3, {"BIP"})},
      {"32-bit floats, 3 bands by band", "BSQ", "BANDGAPBYTES 4\n", 3, 32, rasterfix::F32,
       rasterfix::bil_layout(rasterfix::F32, {first, other, other}, 3, {"BSQ", 0, 0, 0, 4})},
      {"16 bits behind skipped bytes", "BIL", "SKIPBYTES 6\n", 1, 16, rasterfix::U16,
       std::string(6, '\x07') + rasterfix::bil_cells(rasterfix::U16, first)},
      {"8 bits, 2 bands by line behind skipped bytes", "BIL", "SKIPBYTES 2\n", 2, 8, rasterfix::U8,
       "\x07\x07" + rasterfix::bil_lines(rasterfix::U8, {first, other}, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rasterfix::BilKeywords k;
    k.layout = c.layout, k.ncols = 3, k.nrows = 2, k.nbands = c.nbands, k.nbits = c.nbits;
    k.pixeltype = c.type == rasterfix::F32 ? "FLOAT" : "UNSIGNEDINT";
    k.ulx = 500001, k.uly = 4099999, k.xdim = 2, k.ydim = 2, k.more = c.more;
    dir.write("dem.hdr", rasterfix::bil_keywords(k));
    dir.write("dem.bil", c.cells);
    expect_both_runs(dir, "dem.bil", {},
                     {{500001, 4099999, 10}, {500003, 4099999, 11}, {500005, 4099999, 12},
                      {500001, 4099997, 13}, {500003, 4099997, 14}, {500005, 4099997, 15}});
  }
}

}  // namespace
