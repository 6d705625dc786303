// Projection options through the built binary: the GeoTIFF records of the
// output (read back byte by byte), the default steps that declared units
// decide, the converter's messages, its errors and where they end the run,
// the projection data files beside the binary, and child processes that must
// write what a single process writes.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

using Words = std::vector<std::string>;

const std::string BANNER = "Pelkarts voxsifter (by support@pelkarts.example) version 251122\n";

// A cube of 6 x 6 x 6 points one unit apart: steps of 2 in x, y and z keep
// 27 of them, a tripled xy step 3, a tripled z step 9, both tripled 1.
constexpr size_t KEPT_METRES = 27, KEPT_FEET_XY = 3, KEPT_FEET_Z = 9;
// A step of 1 makes 5 cells per axis over the extent of 5 (the last points
// fall into the last cell).
constexpr size_t KEPT_STEP_1 = 125;

std::string u16s(std::initializer_list<uint16_t> words) {
  std::string bytes;
  for (uint16_t w : words) bytes += std::string{(char)(w & 0xFF), (char)(w >> 8)};
  return bytes;
}
std::string f64s(const std::vector<double>& values) {
  std::string bytes(values.size() * 8, '\0');
  if (!values.empty()) memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// Stale projection records of another system, and a record of someone else's.
const lasfix::Vlr OTHER{"someone_else", 7, "kept as it is"};
const lasfix::Vlr STALE_KEYS{"LASF_Projection", 34735,
                             u16s({1, 1, 0, 3, 1024, 0, 1, 1, 3072, 0, 1, 31467, 3076, 0, 1, 9002})};
const lasfix::Vlr STALE_DOUBLES{"LASF_Projection", 34736, f64s({1.5, 2.5})};
const lasfix::Vlr STALE_ASCII{"LASF_Projection", 34737, std::string("stale|", 7)};

std::string cube_bytes(uint16_t seed = 0) {
  lasfix::LasFile f;
  f.header.point_data_format = 1;
  f.vlrs = {OTHER, STALE_KEYS, STALE_DOUBLES, STALE_ASCII};
  uint32_t n = 0;
  for (int i = 0; i < 6; i++) {
    for (int j = 0; j < 6; j++) {
      for (int k = 0; k < 6; k++) {
        lasfix::Point p = lasfix::varied_point(1, n++ + seed);
        p.X = 100 * i;
        p.Y = 100 * j;
        p.Z = 100 * k;
        f.points.push_back(p);
      }
    }
  }
  return f.bytes();
}

// One key entry {id, location, count 1, value}.
struct Key {
  uint16_t id, location, value;
};
Key k(uint16_t id, uint16_t value) { return {id, 0, value}; }
Key d(uint16_t id, uint16_t index) { return {id, 34736, index}; }

std::string directory(const std::vector<Key>& keys) {
  std::string bytes = u16s({1, 1, 0, (uint16_t)keys.size()});
  for (const Key& key : keys) bytes += u16s({key.id, key.location, 1, key.value});
  return bytes;
}

// The coded list of a projected code with its units (and a vertical code),
// in ascending key order.
std::vector<Key> coded(uint16_t code, uint16_t unit = 9001, uint16_t vunit = 9001, uint16_t vertical = 0) {
  std::vector<Key> keys = {k(1024, 1), k(1025, 1), k(3072, code), k(3076, unit)};
  if (vertical) keys.push_back(k(4096, vertical));
  keys.push_back(k(4099, vunit));
  return keys;
}

// The records of a file, without their descriptions: user id, record id, payload.
using Record = std::tuple<std::string, uint16_t, std::string>;
std::vector<Record> records(const lasfix::Parsed& file) {
  std::vector<Record> out;
  for (const lasfix::Vlr& v : file.vlrs) out.emplace_back(v.user_id, v.record_id, v.payload);
  return out;
}
std::vector<Record> records(const std::vector<lasfix::Vlr>& vlrs) {
  std::vector<Record> out;
  for (const lasfix::Vlr& v : vlrs) out.emplace_back(v.user_id, v.record_id, v.payload);
  return out;
}

// What an output with keys holds: the other record, the new keys in place of
// the stale ones, the new doubles or none, and no ASCII parameters.
std::vector<Record> keyed(const std::vector<Key>& keys, const std::vector<double>& doubles) {
  std::vector<lasfix::Vlr> vlrs = {OTHER, {"LASF_Projection", 34735, directory(keys)}};
  if (!doubles.empty()) vlrs.push_back({"LASF_Projection", 34736, f64s(doubles)});
  return records(vlrs);
}
const std::vector<Record> UNTOUCHED = records({OTHER, STALE_KEYS, STALE_DOUBLES, STALE_ASCII});

// Thins the cube, written into `dir`, into out.las there with these options
// (by `program` when given).
ToolResult thin_cube(const TempDir& dir, const Words& options, const std::string& program = "") {
  dir.write("in.las", cube_bytes());
  ToolRun run;
  if (!program.empty()) run.program = program;
  run.args = {"-i", dir.file("in.las"), "-o", dir.file("out.las")};
  run.args.insert(run.args.end(), options.begin(), options.end());
  return run_tool(run);
}

// The warning that coordinates in degrees keep the default step of 2. It
// names both steps: "-step" alone sets the vertical step too.
std::string degrees_warning(const TempDir& dir) {
  return "WARNING: the coordinates of '" + dir.file("in.las") +
         "' are degrees: the default step of 2 is 2 degrees of longitude and latitude. give the horizontal step in "
         "degrees with '-step' and the vertical step with '-step_z' after it, for example '-step 0.0001 -step_z 2'\n";
}

// ------------------------------------------------------------------ keys and steps

struct KeyCase {
  const char* name;
  Words args;
  std::vector<Key> keys;  // empty: no keys made, the input's records stay
  std::vector<double> doubles;
  size_t kept;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class GeoKeysTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(GeoKeysTest, RecordsAndStepsOfTheOutput) {
  const KeyCase& c = GetParam();
  TempDir dir;
  ToolResult r = thin_cube(dir, c.args);
  // Geographic keys: the coordinates are degrees.
  const bool degrees =
      std::any_of(c.keys.begin(), c.keys.end(), [](const Key& key) { return key.id == 1024 && key.value == 2; });
  EXPECT_EQ(r.exit_code, degrees ? 1 : 0);
  EXPECT_EQ(without_times(r.err),
            (degrees ? degrees_warning(dir) : "") + "done with '" + dir.file("out.las") + "'. total time T sec.\n");
  ASSERT_TRUE(dir.exists("out.las"));
  const lasfix::Parsed out = lasfix::parse(dir.read("out.las"));
  EXPECT_EQ(records(out), c.keys.empty() ? UNTOUCHED : keyed(c.keys, c.doubles));
  EXPECT_EQ(out.points.size(), c.kept);
}

const std::vector<Key> UTM32N = coded(32632);
const double FE_FEET = 500000 / 0.3048;
const double FE_LCC = 1640416.666667 * 0.3048006096012 / 0.3048006096012;

// User-defined lists in ascending key order, each method with its own
// parameter keys; the doubles stay in the order the parameters are given.
// Transverse Mercator: the natural origin's longitude and latitude, false
// easting and northing, scale.
std::vector<Key> tm_keys(uint16_t unit, uint16_t gcs = 4326) {
  return {k(1024, 1), k(1025, 1), k(2048, gcs), k(3072, 32767), k(3075, 1), k(3076, unit),
          d(3080, 0), d(3081, 1), d(3082, 3),   d(3083, 4),     d(3092, 2), k(4099, 9001)};
}
// Two-parallel conics: the parallels, then the false origin's longitude,
// latitude, easting and northing.
std::vector<Key> conic_keys(uint16_t kind, uint16_t unit, uint16_t gcs) {
  return {k(1024, 1), k(1025, 1), k(2048, gcs), k(3072, 32767), k(3075, kind), k(3076, unit), d(3078, 0),
          d(3079, 1), d(3084, 2), d(3085, 3),   d(3086, 4),     d(3087, 5),    k(4099, 9001)};
}

// The keys with the datum key 2048 replaced by a user-defined geographic
// system carrying an ellipsoid: by its EPSG code, or (code 0) by its axis and
// flattening, the doubles `next` and `next` + 1.
std::vector<Key> on_ellipsoid(std::vector<Key> keys, uint16_t code, uint16_t next = 0) {
  std::vector<Key> out;
  for (const Key& key : keys) {
    if (key.id != 2048) {
      out.push_back(key);
      continue;
    }
    out.insert(out.end(), {k(2048, 32767), k(2050, 32767), k(2054, 9102)});
    if (code != 0) {
      out.push_back(k(2056, code));
    } else {
      out.insert(out.end(), {k(2056, 32767), d(2057, next), d(2059, (uint16_t)(next + 1))});
    }
  }
  return out;
}
const std::vector<Key> GEOGRAPHIC = {k(1024, 2), k(1025, 1), k(2048, 4326), k(4099, 9001)};
const std::vector<Key> GEOCENTRIC = {k(1024, 3), k(1025, 1), k(2048, 4326)};

INSTANTIATE_TEST_SUITE_P(
    Projections, GeoKeysTest,
    ::testing::Values(
        KeyCase{"no_options", {}, {}, {}, KEPT_METRES},
        KeyCase{"utm_32north", {"-utm", "32north"}, UTM32N, {}, KEPT_METRES},
        KeyCase{"utm_navd88", {"-utm", "32north", "-vertical_navd88"}, coded(32632, 9001, 9001, 5703), {}, KEPT_METRES},
        KeyCase{"longlat", {"-longlat"}, {k(1024, 2), k(1025, 1), k(2048, 4326), k(4099, 9001)}, {}, KEPT_METRES},
        KeyCase{"latlong_nad83_vertical",
                {"-latlong", "-nad83", "-vertical_cgvd28"},
                {k(1024, 2), k(1025, 1), k(2048, 4269), k(4096, 5713), k(4099, 9001)},
                {},
                KEPT_METRES},
        KeyCase{"nad83_utm17n", {"-nad83", "-utm", "17n"}, coded(26917), {}, KEPT_METRES},
        KeyCase{"nad83_csrs_utm11n", {"-nad83_csrs", "-utm", "11n"}, coded(2955), {}, KEPT_METRES},
        // A datum's own UTM code where the dataset holds one; else a
        // user-defined zone on that datum, not another datum's code.
        KeyCase{"nad83_pa11_utm4n", {"-nad83_pa11", "-utm", "4n"}, coded(6634), {}, KEPT_METRES},
        KeyCase{"nad83_pa11_utm2s", {"-nad83_pa11", "-utm", "2s"}, coded(6636), {}, KEPT_METRES},
        KeyCase{"nad83_harn_utm15n", {"-nad83_harn", "-utm", "15n"}, coded(3745), {}, KEPT_METRES},
        KeyCase{"nad27_utm2n", {"-nad27", "-utm", "2n"}, coded(26702), {}, KEPT_METRES},
        KeyCase{"gda94_utm47s", {"-gda94", "-utm", "47s"}, coded(6737), {}, KEPT_METRES},
        KeyCase{"etrs89_utm17n", {"-etrs89", "-utm", "17n"}, tm_keys(9001, 4258), {-81, 0, 0.9996, 500000, 0},
                KEPT_METRES},
        KeyCase{"nad83_utm32n", {"-nad83", "-utm", "32n"}, tm_keys(9001, 4269), {9, 0, 0.9996, 500000, 0},
                KEPT_METRES},
        KeyCase{"gda2020_utm17n_feet", {"-gda2020", "-utm", "17n", "-feet"}, tm_keys(9002, 7844),
                {-81, 0, 0.9996, FE_FEET, 0}, KEPT_FEET_XY},
        KeyCase{"gda94_utm55s", {"-gda94", "-utm", "55s"}, coded(28355), {}, KEPT_METRES},
        // Another ellipsoid than the datum's: a user-defined geographic
        // system carries it, whatever the projection.
        KeyCase{"ellipsoid_clarke_longlat", {"-ellipsoid", "5", "-longlat"}, on_ellipsoid(GEOGRAPHIC, 7008), {},
                KEPT_METRES},
        KeyCase{"ellipsoid_clarke_utm17n", {"-ellipsoid", "5", "-utm", "17n"}, on_ellipsoid(tm_keys(9001), 7008),
                {-81, 0, 0.9996, 500000, 0}, KEPT_METRES},
        KeyCase{"ellipsoid_bessel_utm32s", {"-ellipsoid", "3", "-utm", "32s"}, on_ellipsoid(tm_keys(9001), 7004),
                {9, 0, 0.9996, 500000, 10000000}, KEPT_METRES},
        KeyCase{"ellipsoid_without_code_tm",
                {"-ellipsoid", "8", "-tm", "500000", "0", "meter", "0", "-93", "0.99996"},
                on_ellipsoid(tm_keys(9001), 0, 5),
                {-93, 0, 0.99996, 500000, 0, 6378166.0, 298.3},
                KEPT_METRES},
        KeyCase{"grs80_ecef", {"-grs80", "-ecef"}, on_ellipsoid(GEOCENTRIC, 7019), {}, KEPT_METRES},
        KeyCase{"epsg_then_ellipsoid", {"-epsg", "32617", "-ellipsoid", "11"}, on_ellipsoid(tm_keys(9001), 7019),
                {-81, 0, 0.9996, 500000, 0}, KEPT_METRES},
        // The datum's own ellipsoid changes nothing.
        KeyCase{"nad27_ellipsoid_clarke_utm17n", {"-nad27", "-ellipsoid", "5", "-utm", "17n"}, coded(26717), {},
                KEPT_METRES},
        KeyCase{"tm_then_feet",
                {"-tm", "500000", "0", "meter", "0", "-93", "0.99996", "-feet"},
                tm_keys(9002),
                {-93, 0, 0.99996, FE_FEET, 0},
                KEPT_FEET_XY},
        KeyCase{"feet_then_tm_meter",
                {"-feet", "-tm", "500000", "0", "meter", "0", "-93", "0.99996"},
                tm_keys(9001),
                {-93, 0, 0.99996, 500000, 0},
                KEPT_METRES},
        KeyCase{"lcc_survey_feet",
                {"-nad83", "-lcc", "1640416.666667", "0", "survey_feet", "47", "-120.833333", "47.5", "48.733333"},
                conic_keys(8, 9003, 4269),
                {47.5, 48.733333, -120.833333, 47, FE_LCC, 0},
                KEPT_FEET_XY},
        KeyCase{"aeac_meter",
                {"-aeac", "0", "0", "m", "23", "-96", "29.5", "45.5"},
                conic_keys(11, 9001, 4326),
                {29.5, 45.5, -96, 23, 0, 0},
                KEPT_METRES},
        KeyCase{"epsg_32633", {"-epsg", "32633"}, coded(32633), {}, KEPT_METRES},
        KeyCase{"epsg_28355", {"-epsg", "28355"}, coded(28355), {}, KEPT_METRES},
        KeyCase{"epsg_3156", {"-epsg", "3156"}, coded(3156), {}, KEPT_METRES},
        // A code in other units than the coordinates goes by the code of the
        // same zone and datum in their unit, where the dataset holds one.
        KeyCase{"epsg_26917_survey_feet", {"-epsg", "26917", "-survey_feet"}, coded(32167, 9003), {}, KEPT_FEET_XY},
        KeyCase{"sp83_ca_i_survey_feet", {"-sp83", "CA_I", "-survey_feet"}, coded(2225, 9003), {}, KEPT_FEET_XY},
        KeyCase{"sp83_az_e_feet", {"-sp83", "AZ_E", "-feet"}, coded(2222, 9002), {}, KEPT_FEET_XY},
        KeyCase{"epsg_2225_meter", {"-epsg", "2225", "-meter"}, coded(26941), {}, KEPT_METRES},
        KeyCase{"nad83_utm17n_survey_feet", {"-nad83", "-utm", "17n", "-survey_feet"}, coded(32167, 9003), {},
                KEPT_FEET_XY},
        // A unit option before the zone holds as one after it; a code typed
        // keeps its own unit.
        KeyCase{"survey_feet_sp83_ca_i", {"-survey_feet", "-sp83", "CA_I"}, coded(2225, 9003), {}, KEPT_FEET_XY},
        KeyCase{"meter_epsg_2225", {"-meter", "-epsg", "2225"}, coded(2225, 9003), {}, KEPT_FEET_XY},
        // A datum option with a zone, in either order: the zone's code on
        // that datum (in the unit asked for).
        KeyCase{"sp83_ca_i_nad83_harn", {"-sp83", "CA_I", "-nad83_harn"}, coded(2766), {}, KEPT_METRES},
        KeyCase{"nad83_harn_sp83_ca_i", {"-nad83_harn", "-sp83", "CA_I"}, coded(2766), {}, KEPT_METRES},
        KeyCase{"sp83_ca_i_nad83_2011", {"-sp83", "CA_I", "-nad83_2011"}, coded(6415), {}, KEPT_METRES},
        KeyCase{"sp83_ny_li_nad83_2011", {"-sp83", "NY_LI", "-nad83_2011"}, coded(6538), {}, KEPT_METRES},
        KeyCase{"sp83_pa_s_nad83_harn_survey_feet", {"-sp83", "PA_S", "-nad83_harn", "-survey_feet"},
                coded(3365, 9003), {}, KEPT_FEET_XY},
        KeyCase{"survey_feet_nad83_harn_sp83_pa_s", {"-survey_feet", "-nad83_harn", "-sp83", "PA_S"},
                coded(3365, 9003), {}, KEPT_FEET_XY},
        // Michigan's zones scale the ellipsoid; Hawaii's, Puerto Rico's and
        // St. Croix's lie on the islands' own datums.
        KeyCase{"sp27_mi_n", {"-sp27", "MI_N"}, coded(6966, 9003), {}, KEPT_FEET_XY},
        KeyCase{"sp27_mi_c", {"-sp27", "MI_C"}, coded(6201, 9003), {}, KEPT_FEET_XY},
        KeyCase{"sp27_mi_s", {"-sp27", "MI_S"}, coded(6202, 9003), {}, KEPT_FEET_XY},
        KeyCase{"sp27_hi_1", {"-sp27", "HI_1"}, coded(3561, 9003), {}, KEPT_FEET_XY},
        KeyCase{"sp27_hi_5", {"-sp27", "HI_5"}, coded(3565, 9003), {}, KEPT_FEET_XY},
        KeyCase{"sp27_pr", {"-sp27", "PR"}, coded(3991, 9003), {}, KEPT_FEET_XY},
        KeyCase{"sp27_st_croix", {"-sp27", "St.Croix"}, coded(3992, 9003), {}, KEPT_FEET_XY},
        // With "-sp27", "-nad27" names the zone's own datum, in either order.
        KeyCase{"nad27_sp27_hi_1", {"-nad27", "-sp27", "HI_1"}, coded(3561, 9003), {}, KEPT_FEET_XY},
        KeyCase{"sp27_pr_nad27", {"-sp27", "PR", "-nad27"}, coded(3991, 9003), {}, KEPT_FEET_XY},
        KeyCase{"nad27_sp27_st_croix", {"-nad27", "-sp27", "St.Croix"}, coded(3992, 9003), {}, KEPT_FEET_XY},
        KeyCase{"nad27_sp27_ca_i", {"-nad27", "-sp27", "CA_I"}, coded(26741, 9003), {}, KEPT_FEET_XY},
        // NAD27 Alaska zone 1, an oblique Mercator.
        KeyCase{"sp27_ak_1", {"-sp27", "AK_1"}, coded(26731, 9003), {}, KEPT_FEET_XY},
        // The hemisphere as a word in any case; an upper-case S alone is band S.
        KeyCase{"utm_55South", {"-utm", "55South"}, coded(32755), {}, KEPT_METRES},
        KeyCase{"utm_55SOUTH", {"-utm", "55SOUTH"}, coded(32755), {}, KEPT_METRES},
        KeyCase{"utm_32NORTH", {"-utm", "32NORTH"}, coded(32632), {}, KEPT_METRES},
        KeyCase{"utm_55S_is_band_S", {"-utm", "55S"}, coded(32655), {}, KEPT_METRES},
        KeyCase{"epsg_4326", {"-epsg", "4326"}, {k(1024, 2), k(1025, 1), k(2048, 4326), k(4099, 9001)}, {},
                KEPT_METRES},
        KeyCase{"epsg_4978", {"-epsg", "4978"}, {k(1024, 3), k(1025, 1), k(2048, 4326)}, {}, KEPT_METRES},
        // Every geographic and geocentric code: the keys of "-longlat" or
        // "-ecef" on the geographic system of its datum.
        KeyCase{"epsg_4269", {"-epsg", "4269"}, {k(1024, 2), k(1025, 1), k(2048, 4269), k(4099, 9001)}, {},
                KEPT_METRES},
        KeyCase{"epsg_4289", {"-epsg", "4289"}, {k(1024, 2), k(1025, 1), k(2048, 4289), k(4099, 9001)}, {},
                KEPT_METRES},
        KeyCase{"epsg_4937_in_3d", {"-epsg", "4937"}, {k(1024, 2), k(1025, 1), k(2048, 4258), k(4099, 9001)}, {},
                KEPT_METRES},
        KeyCase{"epsg_4936_geocentric", {"-epsg", "4936"}, {k(1024, 3), k(1025, 1), k(2048, 4258)}, {}, KEPT_METRES},
        KeyCase{"epsg_21781_metres_after_feet", {"-feet", "-epsg", "21781"}, coded(21781), {}, KEPT_METRES},
        KeyCase{"epsg_32617_metres_after_feet", {"-feet", "-epsg", "32617"}, coded(32617), {}, KEPT_METRES},
        KeyCase{"epsg_23700", {"-epsg", "23700"}, coded(23700), {}, KEPT_METRES},
        // A one-parallel Lambert conic in its own unit: its code, and nothing to warn of.
        KeyCase{"epsg_3200", {"-epsg", "3200"}, coded(3200), {}, KEPT_METRES},
        KeyCase{"vertical_wgs84", {"-utm", "32n", "-vertical_wgs84"}, coded(32632, 9001, 9001, 5030), {}, KEPT_METRES},
        // Heights in the elevation unit: the datum's code for it, else a
        // user-defined vertical system on the datum.
        KeyCase{"vertical_navd29", {"-utm", "32n", "-vertical_navd29"}, coded(32632, 9001, 9001, 7968), {},
                KEPT_METRES},
        KeyCase{"vertical_ngvd29_survey_feet", {"-utm", "32n", "-vertical_ngvd29", "-elevation_survey_feet"},
                coded(32632, 9001, 9003, 5702), {}, KEPT_FEET_Z},
        KeyCase{"vertical_ngvd29_feet",
                {"-utm", "32n", "-elevation_feet", "-vertical_ngvd29"},
                {k(1024, 1), k(1025, 1), k(3072, 32632), k(3076, 9001), k(4096, 32767), k(4098, 5102), k(4099, 9002)},
                {},
                KEPT_FEET_Z},
        KeyCase{"vertical_navd88_survey_feet", {"-utm", "32n", "-vertical_navd88", "-elevation_survey_feet"},
                coded(32632, 9001, 9003, 6360), {}, KEPT_FEET_Z},
        KeyCase{"vertical_navd88_feet", {"-utm", "32n", "-elevation_feet", "-vertical_navd88"},
                coded(32632, 9001, 9002, 8228), {}, KEPT_FEET_Z},
        KeyCase{"vertical_epsg_5703_survey_feet", {"-utm", "32n", "-vertical_epsg", "5703", "-elevation_survey_feet"},
                coded(32632, 9001, 9003, 6360), {}, KEPT_FEET_Z},
        KeyCase{"vertical_navd88_geoid12b", {"-utm", "32n", "-vertical_navd88_geoid12b"},
                coded(32632, 9001, 9001, 5703), {}, KEPT_METRES},
        KeyCase{"vertical_cgvd2013", {"-utm", "32n", "-vertical_cgvd2013"}, coded(32632, 9001, 9001, 6647), {},
                KEPT_METRES},
        KeyCase{"vertical_evrf2007", {"-utm", "32n", "-vertical_evrf2007"}, coded(32632, 9001, 9001, 5621), {},
                KEPT_METRES},
        KeyCase{"vertical_dvr90", {"-utm", "32n", "-vertical_dvr90"}, coded(32632, 9001, 9001, 5799), {},
                KEPT_METRES},
        KeyCase{"vertical_nn2000", {"-utm", "32n", "-vertical_nn2000"}, coded(32632, 9001, 9001, 5941), {},
                KEPT_METRES},
        KeyCase{"vertical_nn54", {"-utm", "32n", "-vertical_nn54"}, coded(32632, 9001, 9001, 5776), {}, KEPT_METRES},
        KeyCase{"vertical_dhhn92", {"-utm", "32n", "-vertical_dhhn92"}, coded(32632, 9001, 9001, 5783), {},
                KEPT_METRES},
        KeyCase{"vertical_dhhn2016", {"-utm", "32n", "-vertical_dhhn2016"}, coded(32632, 9001, 9001, 7837), {},
                KEPT_METRES},
        KeyCase{"vertical_nzvd2016", {"-utm", "32n", "-vertical_nzvd2016"}, coded(32632, 9001, 9001, 7839), {},
                KEPT_METRES},
        KeyCase{"vertical_epsg_builtin_range", {"-utm", "32n", "-vertical_epsg", "5050"},
                coded(32632, 9001, 9001, 5050), {}, KEPT_METRES},
        // Units: the later option wins; elevation units triple step_z.
        KeyCase{"feet_then_meter", {"-utm", "32n", "-feet", "-meter"}, UTM32N, {}, KEPT_METRES},
        KeyCase{"elevation_feet", {"-utm", "32n", "-elevation_feet"}, coded(32632, 9001, 9002), {}, KEPT_FEET_Z},
        KeyCase{"elevation_survey_feet_then_meter", {"-utm", "32n", "-elevation_survey_feet", "-elevation_meter"},
                UTM32N, {}, KEPT_METRES},
        KeyCase{"elevation_survey_feet", {"-utm", "32n", "-elevation_survey_feet"}, coded(32632, 9001, 9003), {},
                KEPT_FEET_Z},
        // Unit options alone write no keys and keep the input's records.
        KeyCase{"feet_alone", {"-feet"}, {}, {}, KEPT_FEET_XY},
        KeyCase{"survey_feet_alone", {"-survey_feet"}, {}, {}, KEPT_FEET_XY},
        KeyCase{"meter_alone", {"-meter"}, {}, {}, KEPT_METRES},
        KeyCase{"both_feet_alone", {"-feet", "-elevation_feet"}, {}, {}, 1},
        // Look-ups in the projection data files beside the binary.
        KeyCase{"epsg_2193", {"-epsg", "2193"}, coded(2193), {}, KEPT_METRES},
        KeyCase{"epsg_2056", {"-epsg", "2056"}, coded(2056), {}, KEPT_METRES},
        KeyCase{"sp83_ca_i", {"-sp83", "CA_I"}, coded(26941), {}, KEPT_METRES},
        KeyCase{"sp83_nc", {"-sp83", "NC"}, coded(32119), {}, KEPT_METRES},
        KeyCase{"sp83_ny_e", {"-sp83", "NY_E"}, coded(32115), {}, KEPT_METRES},
        KeyCase{"sp83_ak_1_hotine", {"-sp83", "AK_1"}, coded(26931), {}, KEPT_METRES},
        // Zones whose codes were deprecated for wrong parameters go by their replacements.
        KeyCase{"sp27_ny_li", {"-sp27", "NY_LI"}, coded(4456, 9003), {}, KEPT_FEET_XY},
        KeyCase{"sp27_ca_vii", {"-sp27", "CA_VII"}, coded(26799, 9003), {}, KEPT_FEET_XY},
        KeyCase{"sp27_pa_s", {"-sp27", "PA_S"}, coded(4455, 9003), {}, KEPT_FEET_XY},
        KeyCase{"sp27_al_e", {"-sp27", "AL_E"}, coded(26729, 9003), {}, KEPT_FEET_XY},
        KeyCase{"vertical_epsg_5703", {"-utm", "32n", "-vertical_epsg", "5703"}, coded(32632, 9001, 9001, 5703), {},
                KEPT_METRES},
        KeyCase{"vertical_epsg_6360_survey_feet", {"-utm", "32n", "-vertical_epsg", "6360"},
                coded(32632, 9001, 9003, 6360), {}, KEPT_FEET_Z},
        // Depths in the elevation unit: the code of the datum's depths in it.
        KeyCase{"vertical_epsg_6357_survey_feet",
                {"-utm", "32n", "-vertical_epsg", "6357", "-elevation_survey_feet"},
                coded(32632, 9001, 9003, 6358), {}, KEPT_FEET_Z},
        KeyCase{"vertical_epsg_6358_meter", {"-utm", "32n", "-vertical_epsg", "6358", "-elevation_meter"},
                coded(32632, 9001, 9001, 6357), {}, KEPT_METRES},
        KeyCase{"vertical_epsg_8051_survey_feet", {"-utm", "32n", "-vertical_epsg", "8051", "-elevation_survey_feet"},
                coded(32632, 9001, 9003, 8053), {}, KEPT_FEET_Z}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ user-defined in the unit or datum asked

// Where the dataset holds no code of the zone in the unit or on the datum
// asked, the keys carry the zone's parameters in that unit on that datum;
// Michigan's zones, whose ellipsoid is scaled, as the one-parallel conic
// they equal. Children write the same.
struct UserDefinedCase {
  const char* name;
  Words args;
  std::vector<Key> keys;
  std::vector<double> doubles;  // to twelve digits
  size_t kept;
};
void PrintTo(const UserDefinedCase& c, std::ostream* os) { *os << c.name; }
class GeoUserDefinedTest : public ::testing::TestWithParam<UserDefinedCase> {};

std::vector<double> doubles_of(const lasfix::Parsed& file) {
  for (const lasfix::Vlr& v : file.vlrs) {
    if (v.user_id != "LASF_Projection" || v.record_id != 34736) continue;
    std::vector<double> values(v.payload.size() / 8);
    memcpy(values.data(), v.payload.data(), values.size() * 8);
    return values;
  }
  return {};
}

TEST_P(GeoUserDefinedTest, ParametersInTheUnitOnTheDatum) {
  const UserDefinedCase& c = GetParam();
  TempDir dir;
  ToolResult r = thin_cube(dir, c.args);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(without_times(r.err), "done with '" + dir.file("out.las") + "'. total time T sec.\n");
  const lasfix::Parsed out = lasfix::parse(dir.read("out.las"));
  const std::vector<double> doubles = doubles_of(out);
  EXPECT_EQ(records(out), keyed(c.keys, doubles));
  ASSERT_EQ(doubles.size(), c.doubles.size());
  for (size_t i = 0; i < doubles.size(); i++) {
    EXPECT_NEAR(doubles[i], c.doubles[i], 1e-12 * std::max(1.0, std::fabs(c.doubles[i]))) << i;
  }
  EXPECT_EQ(out.points.size(), c.kept);

  TempDir one, many;
  for (const TempDir* d : {&one, &many}) {
    d->write("a.las", cube_bytes(1));
    d->write("b.las", cube_bytes(2));
  }
  auto run_in = [&](const TempDir& d, const Words& extra) {
    ToolRun run;
    run.args = {"-i", d.file("a.las"), d.file("b.las")};
    run.args.insert(run.args.end(), c.args.begin(), c.args.end());
    run.args.insert(run.args.end(), extra.begin(), extra.end());
    return run_tool(run);
  };
  EXPECT_EQ(run_in(one, {}).exit_code, 0);
  ToolResult children = run_in(many, {"-cores", "2"});
  EXPECT_EQ(children.exit_code, 0) << children.err;
  for (const char* name : {"a_1.las", "b_1.las"}) EXPECT_TRUE(one.read(name) == many.read(name)) << name;
}

constexpr double MIN = 1.0 / 60;
constexpr double US_FOOT = 0.3048006096012;
// The one-parallel conic: origin longitude and latitude, scale, false
// easting and northing.
std::vector<Key> lcc_one_parallel_keys(uint16_t unit, uint16_t gcs) {
  return {k(1024, 1), k(1025, 1), k(2048, gcs), k(3072, 32767), k(3075, 9), k(3076, unit),
          d(3080, 0), d(3081, 1), d(3082, 3),   d(3083, 4),     d(3092, 2), k(4099, 9001)};
}
// The oblique Mercator defined by its centre line: the centre's longitude
// and latitude, the azimuth, the grid angle, the scale on the centre line,
// then the false easting and northing.
std::vector<Key> hotine_keys(uint16_t unit, uint16_t gcs) {
  return {k(1024, 1), k(1025, 1), k(2048, gcs), k(3072, 32767), k(3075, 3), k(3076, unit), d(3082, 5),
          d(3083, 6), d(3088, 0), d(3089, 1),   d(3093, 4),     d(3094, 2), d(3096, 3),    k(4099, 9001)};
}
// Its variant defined by the centre's easting and northing (3090, 3091),
// under the dataset's method code, by which readers know this variant.
std::vector<Key> hotine_centre_keys(uint16_t unit, uint16_t gcs) {
  return {k(1024, 1), k(1025, 1), k(2048, gcs), k(3072, 32767), k(3075, 9815), k(3076, unit), d(3088, 0),
          d(3089, 1), d(3090, 5), d(3091, 6),   d(3093, 4),     d(3094, 2),    d(3096, 3),    k(4099, 9001)};
}
// The methods defined at a natural origin, by their transform: 9 the
// one-parallel Lambert conic, 16 the oblique stereographic.
std::vector<Key> natural_origin_keys(uint16_t transform, uint16_t unit, uint16_t gcs) {
  return {k(1024, 1), k(1025, 1), k(2048, gcs), k(3072, 32767), k(3075, transform), k(3076, unit),
          d(3080, 0), d(3081, 1), d(3082, 3),   d(3083, 4),     d(3092, 2),         k(4099, 9001)};
}
constexpr double SEC = 1.0 / 3600;

INSTANTIATE_TEST_SUITE_P(
    Projections, GeoUserDefinedTest,
    ::testing::Values(
        // NAD27 / Michigan North (6966) in metres: the cone touches at
        // 46.2853 degrees with a scale of 0.99994103 there.
        UserDefinedCase{"mi_n_meter",
                        {"-sp27", "MI_N", "-meter"},
                        lcc_one_parallel_keys(9001, 4267),
                        {-87, 46.28530589583167, 0.9999410342371161, 2000000 * US_FOOT, 166940.4859945057},
                        KEPT_METRES},
        UserDefinedCase{"hi_1_meter",
                        {"-sp27", "HI_1", "-meter"},
                        tm_keys(9001, 4135),
                        {-(155 + 30 * MIN), 18 + 50 * MIN, 0.999966667, 500000 * US_FOOT, 0},
                        KEPT_METRES},
        UserDefinedCase{"pr_meter",
                        {"-meter", "-sp27", "PR"},
                        conic_keys(8, 9001, 4139),
                        {18 + 26 * MIN, 18 + 2 * MIN, -(66 + 26 * MIN), 17 + 50 * MIN, 500000 * US_FOOT, 0},
                        KEPT_METRES},
        UserDefinedCase{"st_croix_meter",
                        {"-sp27", "St.Croix", "-meter"},
                        conic_keys(8, 9001, 4139),
                        {18 + 26 * MIN, 18 + 2 * MIN, -(66 + 26 * MIN), 17 + 50 * MIN, 500000 * US_FOOT,
                         100000 * US_FOOT},
                        KEPT_METRES},
        UserDefinedCase{"meter_sp27_ca_i",
                        {"-meter", "-sp27", "CA_I"},
                        conic_keys(8, 9001, 4267),
                        {41 + 40 * MIN, 40, -122, 39 + 20 * MIN, 2000000 * US_FOOT, 0},
                        KEPT_METRES},
        UserDefinedCase{"sp83_ca_i_feet",
                        {"-sp83", "CA_I", "-feet"},
                        conic_keys(8, 9002, 4269),
                        {41 + 40 * MIN, 40, -122, 39 + 20 * MIN, 2000000 / 0.3048, 500000 / 0.3048},
                        KEPT_FEET_XY},
        // No code of the zone on this datum.
        UserDefinedCase{"nad83_pa11_sp83_ca_i",
                        {"-nad83_pa11", "-sp83", "CA_I"},
                        conic_keys(8, 9001, 6322),
                        {41 + 40 * MIN, 40, -122, 39 + 20 * MIN, 2000000, 500000},
                        KEPT_METRES},
        UserDefinedCase{"utm17n_feet", {"-utm", "17n", "-feet"}, tm_keys(9002), {-81, 0, 0.9996, FE_FEET, 0},
                        KEPT_FEET_XY},
        // A zone without code on the datum asked: user-defined on it, whatever
        // codes other datums of its ellipsoid have.
        UserDefinedCase{"etrs89_utm27n", {"-etrs89", "-utm", "27n"}, tm_keys(9001, 4258), {-21, 0, 0.9996, 500000, 0},
                        KEPT_METRES},
        UserDefinedCase{"nad83_harn_utm45n", {"-nad83_harn", "-utm", "45n"}, tm_keys(9001, 4152),
                        {87, 0, 0.9996, 500000, 0}, KEPT_METRES},
        UserDefinedCase{"osgb1936_utm30n", {"-osgb1936", "-utm", "30n"}, tm_keys(9001, 4277),
                        {-3, 0, 0.9996, 500000, 0}, KEPT_METRES},
        UserDefinedCase{"gda2020_utm60s", {"-gda2020", "-utm", "60s"}, tm_keys(9001, 7844),
                        {177, 0, 0.9996, 500000, 10000000}, KEPT_METRES},
        UserDefinedCase{"nad27_utm17s", {"-nad27", "-utm", "17s"}, tm_keys(9001, 4267),
                        {-81, 0, 0.9996, 500000, 10000000}, KEPT_METRES},
        UserDefinedCase{"nad27_sp27_hi_1_meter",
                        {"-nad27", "-sp27", "HI_1", "-meter"},
                        tm_keys(9001, 4135),
                        {-(155 + 30 * MIN), 18 + 50 * MIN, 0.999966667, 500000 * US_FOOT, 0},
                        KEPT_METRES},
        // Angles of the dataset in degrees, minutes and seconds keep every
        // digit of their seconds: Alaska zone 1's azimuth is 323 degrees
        // 7 minutes 48.3685 seconds.
        UserDefinedCase{"sp83_ak_1_feet",
                        {"-sp83", "AK_1", "-feet"},
                        hotine_keys(9002, 4269),
                        {-(133 + 40 * MIN), 57, 323 + 7 * MIN + 48.3685 / 3600, 323 + 7 * MIN + 48.3685 / 3600, 0.9999,
                         5000000 / 0.3048, -5000000 / 0.3048},
                        KEPT_FEET_XY},
        // Oblique Mercators defined by their centre stay so in another unit
        // or on another datum.
        UserDefinedCase{"epsg_8065_meter",
                        {"-epsg", "8065", "-meter"},
                        hotine_centre_keys(9001, 6318),
                        {-(111 + 24 * MIN), 32 + 15 * MIN, 45, 45, 1.00011, 160000 * 0.3048, 800000 * 0.3048},
                        KEPT_METRES},
        UserDefinedCase{"epsg_8065_nad83",
                        {"-epsg", "8065", "-nad83"},
                        hotine_centre_keys(9002, 4269),
                        {-(111 + 24 * MIN), 32 + 15 * MIN, 45, 45, 1.00011, 160000, 800000},
                        KEPT_FEET_XY},
        UserDefinedCase{"epsg_2057_feet",
                        {"-epsg", "2057", "-feet"},
                        hotine_centre_keys(9002, 4153),
                        {52 + 36 * MIN + 12.741 * SEC, 27 + 31 * MIN + 7.7837 * SEC, 34 * MIN + 17.9803 * SEC,
                         34 * MIN + 17.9803 * SEC, 0.999895934, 658377.437 / 0.3048, 3044969.194 / 0.3048},
                        KEPT_FEET_XY},
        UserDefinedCase{"epsg_21781_feet",
                        {"-epsg", "21781", "-feet"},
                        hotine_centre_keys(9002, 4149),
                        {7 + 26 * MIN + 22.5 * SEC, 46 + 57 * MIN + 8.66 * SEC, 90, 90, 1, 600000 / 0.3048,
                         200000 / 0.3048},
                        KEPT_FEET_XY},
        // One-parallel Lambert conics keep their scale.
        UserDefinedCase{"epsg_3200_feet",
                        {"-epsg", "3200", "-feet"},
                        natural_origin_keys(9, 9002, 4132),
                        {45, 32.5, 0.9987864078, 1500000 / 0.3048, 1166200 / 0.3048},
                        KEPT_FEET_XY},
        UserDefinedCase{"epsg_7057_meter",
                        {"-epsg", "7057", "-meter"},
                        natural_origin_keys(9, 9001, 6318),
                        {-(95 + 15 * MIN), 43 + 12 * MIN, 1.000052, 11500000 * US_FOOT, 9600000 * US_FOOT},
                        KEPT_METRES},
        // An oblique stereographic in feet is user-defined in feet.
        UserDefinedCase{"epsg_28992_feet",
                        {"-epsg", "28992", "-feet"},
                        natural_origin_keys(16, 9002, 4289),
                        {5 + 23 * MIN + 15.5 * SEC, 52 + 9 * MIN + 22.178 * SEC, 0.9999079, 155000 / 0.3048,
                         463000 / 0.3048},
                        KEPT_FEET_XY}),
    [](const ::testing::TestParamInfo<UserDefinedCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ one projection per output

// New keys replace the input's projection: its OGC WKT records (VLR or EVLR
// 2112, under any user id: some writers store the WKT again under their
// own) go and the WKT bit of the global encoding is cleared, other bits and
// records stay. Without new keys the input's WKT stays as it is.
constexpr uint16_t WKT_BIT = 16, GPS_STANDARD_TIME = 1;
const std::string WKT_TEXT = std::string("GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\"]]") + '\0';
const lasfix::Vlr WKT_VLR{"LASF_Projection", 2112, WKT_TEXT};
const lasfix::Evlr WKT_EVLR{"LASF_Projection", 2112, WKT_TEXT};
const lasfix::Evlr OTHER_EVLR{"someone_else", 9, "kept too"};
const std::string OLD_WKT_TEXT =
    std::string("PROJCS[\"NAD83(HARN) / Oregon North\",GEOGCS[\"NAD83(HARN)\"]]") + '\0';
const lasfix::Vlr WKT_VLR_OTHER_ID{"another_writer", 2112, OLD_WKT_TEXT};
const lasfix::Evlr WKT_EVLR_OTHER_ID{"another_writer", 2112, OLD_WKT_TEXT};

struct WktCase {
  const char* name;
  uint8_t version_minor, format;
  std::vector<lasfix::Vlr> vlrs;
  std::vector<lasfix::Evlr> evlrs;
  Words args;
  std::vector<Key> keys;  // empty: no keys made, the input's records and bit stay
};
void PrintTo(const WktCase& c, std::ostream* os) { *os << c.name; }
class GeoWktTest : public ::testing::TestWithParam<WktCase> {};

std::vector<Record> records(const std::vector<lasfix::Evlr>& evlrs) {
  std::vector<Record> out;
  for (const lasfix::Evlr& e : evlrs) out.emplace_back(e.user_id, e.record_id, e.payload);
  return out;
}

TEST_P(GeoWktTest, NewKeysLeaveNoOtherProjection) {
  const WktCase& c = GetParam();
  lasfix::LasFile f;
  f.header.version_minor = c.version_minor;
  f.header.point_data_format = c.format;
  f.header.global_encoding = WKT_BIT | GPS_STANDARD_TIME;
  f.vlrs = c.vlrs;
  f.evlrs = c.evlrs;
  for (uint32_t n = 0; n < 8; n++) {
    lasfix::Point p = lasfix::varied_point(c.format, n);
    p.X = 1000 * (n & 1);
    p.Y = 1000 * ((n >> 1) & 1);
    p.Z = 1000 * (n >> 2);
    f.points.push_back(p);
  }
  TempDir dir;
  dir.write("in.las", f.bytes());
  ToolRun run;
  run.args = {"-i", dir.file("in.las"), "-o", dir.file("out.las")};
  run.args.insert(run.args.end(), c.args.begin(), c.args.end());
  ToolResult r = run_tool(run);
  // Geographic keys: the coordinates are degrees.
  const bool degrees =
      std::any_of(c.keys.begin(), c.keys.end(), [](const Key& key) { return key.id == 1024 && key.value == 2; });
  EXPECT_EQ(r.exit_code, degrees ? 1 : 0);
  EXPECT_EQ(without_times(r.err),
            (degrees ? degrees_warning(dir) : "") + "done with '" + dir.file("out.las") + "'. total time T sec.\n");
  ASSERT_TRUE(dir.exists("out.las"));
  const lasfix::Parsed out = lasfix::parse(dir.read("out.las"));
  std::vector<lasfix::Vlr> vlrs;
  std::vector<lasfix::Evlr> evlrs;
  if (c.keys.empty()) {
    vlrs = c.vlrs;
    evlrs = c.evlrs;
  } else {
    for (const lasfix::Vlr& v : c.vlrs) {
      if (v.user_id != "LASF_Projection" && v.record_id != 2112) vlrs.push_back(v);
    }
    vlrs.push_back({"LASF_Projection", 34735, directory(c.keys)});
    for (const lasfix::Evlr& e : c.evlrs) {
      if (e.user_id != "LASF_Projection" && e.record_id != 2112) evlrs.push_back(e);
    }
  }
  // A removed record's slot takes the last one: the order is not kept.
  auto sorted = [](std::vector<Record> list) {
    std::sort(list.begin(), list.end());
    return list;
  };
  EXPECT_EQ(sorted(records(out)), sorted(records(vlrs)));
  EXPECT_EQ(sorted(records(out.evlrs)), sorted(records(evlrs)));
  EXPECT_EQ(out.header.global_encoding, c.keys.empty() ? WKT_BIT | GPS_STANDARD_TIME : GPS_STANDARD_TIME);
  EXPECT_EQ(out.points.size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(
    Projections, GeoWktTest,
    ::testing::Values(WktCase{"las14_vlr", 4, 6, {OTHER, WKT_VLR}, {}, {"-epsg", "32617"}, coded(32617)},
                      WktCase{"las14_evlr", 4, 7, {OTHER}, {OTHER_EVLR, WKT_EVLR}, {"-utm", "17n"}, coded(32617)},
                      WktCase{"las14_evlr_first", 4, 6, {OTHER}, {WKT_EVLR, OTHER_EVLR}, {"-longlat"},
                              {k(1024, 2), k(1025, 1), k(2048, 4326), k(4099, 9001)}},
                      WktCase{"las12_beside_keys", 2, 1, {STALE_KEYS, WKT_VLR, OTHER}, {}, {"-epsg", "32617"},
                              coded(32617)},
                      WktCase{"las12_twice_under_two_user_ids", 2, 1, {WKT_VLR, STALE_KEYS, WKT_VLR_OTHER_ID, OTHER},
                              {}, {"-utm", "32n"}, coded(32632)},
                      WktCase{"las14_evlr_under_another_user_id", 4, 6, {OTHER, WKT_VLR_OTHER_ID},
                              {WKT_EVLR_OTHER_ID, OTHER_EVLR, WKT_EVLR}, {"-epsg", "32617"}, coded(32617)},
                      WktCase{"las14_without_new_keys", 4, 6, {OTHER, WKT_VLR, WKT_VLR_OTHER_ID}, {OTHER_EVLR},
                              {"-feet"}, {}}),
    [](const ::testing::TestParamInfo<WktCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ target options

// Target options are stored only: the points keep their coordinates, the
// keys (if any) are the source's and the steps stay. One warning says so,
// naming the first of them.
struct TargetCase {
  const char* name;
  Words args;
  const char* first;        // the target option the warning names
  std::vector<Key> keys;    // empty: no keys made, the input's records stay
};
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }
class GeoTargetTest : public ::testing::TestWithParam<TargetCase> {};

std::string not_applied(const std::string& option) {
  return "WARNING: '" + option +
         "' is not applied: coordinates are not transformed and the keys written describe the source\n";
}

TEST_P(GeoTargetTest, OneWarningAndTheSourceKeys) {
  const TargetCase& c = GetParam();
  TempDir dir;
  ToolResult r = thin_cube(dir, c.args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(without_times(r.err),
            not_applied(c.first) + "done with '" + dir.file("out.las") + "'. total time T sec.\n");
  ASSERT_TRUE(dir.exists("out.las"));
  const lasfix::Parsed out = lasfix::parse(dir.read("out.las"));
  EXPECT_EQ(records(out), c.keys.empty() ? UNTOUCHED : keyed(c.keys, {}));
  // The points are those of the same run without the target options.
  Words without_target;
  for (size_t k = 0; k < c.args.size(); k++) {
    if (c.args[k] == "-utm") without_target.insert(without_target.end(), {c.args[k], c.args[k + 1]});
  }
  TempDir plain_dir;
  ASSERT_EQ(thin_cube(plain_dir, without_target).exit_code, 0);
  const lasfix::Parsed plain = lasfix::parse(plain_dir.read("out.las"));
  EXPECT_EQ(out.points.size(), KEPT_METRES);
  EXPECT_EQ(out.points, plain.points);
  EXPECT_EQ(out.point_data, plain.point_data);
}

INSTANTIATE_TEST_SUITE_P(
    Projections, GeoTargetTest,
    ::testing::Values(
        TargetCase{"target_side",
                   {"-target_utm", "32n", "-target_feet", "-target_elevation_feet", "-target_precision", "0.01",
                    "-target_elevation_precision", "0.01"},
                   "-target_utm",
                   {}},
        TargetCase{"target_epsg", {"-target_epsg", "32633", "-target_survey_feet"}, "-target_epsg", {}},
        TargetCase{"target_lcc_feet",
                   {"-target_lcc", "1500000", "0", "feet", "47", "-120.833333", "47.5", "48.733333"},
                   "-target_lcc",
                   {}},
        TargetCase{"target_tm", {"-target_tm", "500000", "0", "meter", "0", "-93", "0.99996"}, "-target_tm", {}},
        TargetCase{"target_aeac", {"-target_aeac", "0", "0", "m", "23", "-96", "29.5", "45.5"}, "-target_aeac", {}},
        TargetCase{"target_longlat_ecef", {"-target_longlat", "-target_ecef"}, "-target_longlat", {}},
        TargetCase{"target_sp83", {"-target_sp83", "CA_I"}, "-target_sp83", {}},
        TargetCase{"target_units_alone", {"-target_meter", "-target_elevation_survey_feet"}, "-target_meter", {}},
        // With a source projection the keys are the source's.
        TargetCase{"source_and_target", {"-target_epsg", "32618", "-utm", "32n", "-target_utm", "11N"}, "-target_epsg",
                   UTM32N},
        // A target on another datum leaves the source's datum alone.
        TargetCase{"target_on_another_datum", {"-utm", "32n", "-target_epsg", "25832"}, "-target_epsg", UTM32N},
        TargetCase{"target_on_another_datum_first", {"-target_epsg", "25832", "-utm", "32n"}, "-target_epsg", UTM32N},
        TargetCase{"target_zone_of_another_datum", {"-utm", "32n", "-target_sp27", "CA_I"}, "-target_sp27", UTM32N},
        // The options of a projection library are not applied either.
        TargetCase{"proj_epsg", {"-proj_epsg", "4326", "32633", "-proj_info", "wkt", "datum"}, "-proj_epsg", {}},
        TargetCase{"proj_string", {"-utm", "32n", "-proj_string", "+proj=utm +zone=32"}, "-proj_string", UTM32N},
        TargetCase{"target_then_proj", {"-target_epsg", "32633", "-proj_epsg", "32633"}, "-target_epsg", {}}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

// A vertical datum without horizontal projection writes no keys (the
// input's records stay) and says so; its units still decide the step.
struct VerticalAloneCase {
  const char* name;
  Words args;
  int code;
  size_t kept;
};
void PrintTo(const VerticalAloneCase& c, std::ostream* os) { *os << c.name; }
class GeoVerticalAloneTest : public ::testing::TestWithParam<VerticalAloneCase> {};

TEST_P(GeoVerticalAloneTest, NoKeysAndAWarning) {
  const VerticalAloneCase& c = GetParam();
  TempDir dir;
  ToolResult r = thin_cube(dir, c.args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(without_times(r.err), "WARNING: vertical datum " + std::to_string(c.code) +
                                      " is not written: keys are written only with a horizontal projection\n"
                                      "done with '" +
                                      dir.file("out.las") + "'. total time T sec.\n");
  ASSERT_TRUE(dir.exists("out.las"));
  const lasfix::Parsed out = lasfix::parse(dir.read("out.las"));
  EXPECT_EQ(records(out), UNTOUCHED);
  EXPECT_EQ(out.points.size(), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Projections, GeoVerticalAloneTest,
    ::testing::Values(VerticalAloneCase{"vertical_epsg_5703", {"-vertical_epsg", "5703"}, 5703, KEPT_METRES},
                      VerticalAloneCase{"vertical_epsg_survey_feet", {"-vertical_epsg", "6360"}, 6360, KEPT_FEET_Z},
                      VerticalAloneCase{"vertical_navd88_with_units", {"-feet", "-vertical_navd88"}, 5703,
                                        KEPT_FEET_XY}),
    [](const ::testing::TestParamInfo<VerticalAloneCase>& info) { return std::string(info.param.name); });

// Depths in a unit no code gives them in: the datum user-defined in that
// unit, which the keys cannot say are depths, and a warning that says so.
TEST(GeoVertical, DepthsWithoutACodeInTheUnitAreWarned) {
  TempDir dir;
  ToolResult r = thin_cube(dir, {"-utm", "32n", "-vertical_epsg", "6357", "-elevation_feet"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(without_times(r.err),
            "WARNING: vertical EPSG code 6357 gives depths, which no code gives in feet: the keys name its datum 5103 "
            "in feet, which readers take as heights\n"
            "done with '" +
                dir.file("out.las") + "'. total time T sec.\n");
  const lasfix::Parsed out = lasfix::parse(dir.read("out.las"));
  EXPECT_EQ(records(out),
            keyed({k(1024, 1), k(1025, 1), k(3072, 32632), k(3076, 9001), k(4096, 32767), k(4098, 5103), k(4099, 9002)},
                  {}));
  EXPECT_EQ(out.points.size(), KEPT_FEET_Z);
}

// Earth-centred keys carry no vertical datum: the warning a vertical datum
// alone gets.
TEST(GeoVertical, EarthCentredKeysWriteNoVerticalDatum) {
  TempDir dir;
  ToolResult r = thin_cube(dir, {"-ecef", "-vertical_navd88"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(without_times(r.err),
            "WARNING: vertical datum 5703 is not written: keys are written only with a horizontal projection\n"
            "done with '" + dir.file("out.las") + "'. total time T sec.\n");
  EXPECT_EQ(records(lasfix::parse(dir.read("out.las"))), keyed(GEOCENTRIC, {}));
}

// ------------------------------------------------------------------ messages of a good run

TEST(GeoMessages, VerboseNamesDatumProjectionAndTripledSteps) {
  TempDir dir;
  ToolResult r = thin_cube(dir, {"-nad83", "-utm", "17n", "-feet", "-elevation_feet", "-v"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(without_times(r.err),
            "using datum 'NAD83' with ellipsoid 'GRS 1980'\n"
            "using projection UTM 'UTM zone 17N'\n" +
                BANNER +
                "projection VLR shows coordinates are feet. tripling default step_xy to 6\n"
                "projection VLR shows elevation is feet. tripling default step_z to 6\n"
                "processing 216 points\n"
                "first pass reading 216 points ...\n"
                "Processing a grid with 1 voxels\n"
                "took T sec.\n"
                "Writing 1 points...\n"
                "done with '" +
                dir.file("out.las") +
                "'. total time T sec.\n"
                "Grid saturation is 100.000000 percent.\n");
  // No NAD83 code of zone 17 in feet: the zone in feet, user-defined.
  std::vector<Key> keys = tm_keys(9002, 4269);
  keys.back() = k(4099, 9002);
  EXPECT_EQ(records(lasfix::parse(dir.read("out.las"))), keyed(keys, {-81, 0, 0.9996, FE_FEET, 0}));
}

// Coordinates in degrees keep the default step of 2, that is 2 degrees of
// longitude and latitude: the user hears so, for each file, naming '-step'.
// A projection option tells, standing for the file's records; else the
// file's GeoTIFF keys or WKT. A step given, or a run without steps, says
// nothing.
TEST(GeoMessages, DefaultStepInDegreesIsWarned) {
  const lasfix::Vlr geographic_keys{"LASF_Projection", 34735, directory(GEOGRAPHIC)};
  const lasfix::Vlr compound_wkt{
      "LASF_Projection", 2112,
      std::string("COMPD_CS[\"WGS 84 + EGM96 height\",GEOGCS[\"WGS 84\"],VERT_CS[\"EGM96 height\"]]") + '\0'};
  const lasfix::Vlr projected_wkt{"LASF_Projection", 2112, OLD_WKT_TEXT};
  const struct {
    const char* name;
    std::vector<lasfix::Vlr> records;  // of the input; none: the cube's stale projected keys
    Words args;
    bool warned;
    size_t kept;
  } cases[] = {
      {"longlat_option", {}, {"-longlat"}, true, KEPT_METRES},
      {"epsg_4326_option", {}, {"-epsg", "4326"}, true, KEPT_METRES},
      {"geographic_keys", {OTHER, geographic_keys}, {}, true, KEPT_METRES},
      {"geographic_wkt", {OTHER, WKT_VLR}, {}, true, KEPT_METRES},
      {"compound_geographic_wkt", {compound_wkt}, {}, true, KEPT_METRES},
      {"projected_keys", {}, {}, false, KEPT_METRES},
      {"projected_wkt", {projected_wkt}, {}, false, KEPT_METRES},
      {"utm_option_over_geographic_keys", {geographic_keys}, {"-utm", "32n"}, false, KEPT_METRES},
      {"step_given", {geographic_keys}, {"-step", "1"}, false, KEPT_STEP_1},
      {"every_nth", {geographic_keys}, {"-every_nth", "1"}, false, 216},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    lasfix::Parsed cube = lasfix::parse(cube_bytes());
    lasfix::LasFile f;
    f.header.point_data_format = 1;
    f.vlrs = c.records.empty() ? cube.vlrs : c.records;
    f.points = cube.points;
    dir.write("in.las", f.bytes());
    ToolRun run;
    run.args = {"-i", dir.file("in.las"), "-o", dir.file("out.las")};
    run.args.insert(run.args.end(), c.args.begin(), c.args.end());
    const ToolResult r = run_tool(run);
    const std::string done = "done with '" + dir.file("out.las") + "'. total time T sec.\n";
    EXPECT_EQ(r.exit_code, c.warned ? 1 : 0);
    EXPECT_EQ(without_times(r.err), c.warned ? degrees_warning(dir) + done : done);
    ASSERT_TRUE(dir.exists("out.las"));
    EXPECT_EQ(lasfix::parse(dir.read("out.las")).points.size(), c.kept);
  }
}

// Where nothing says what the coordinates are, they can only be degrees of
// longitude and latitude when x lies within +-180, y within +-90, the box
// does not hold x 0 y 0 and the heights span more than 100 times as far as
// x and y: the user hears so, with the box and an example in degrees. Text
// in longitude and latitude, the README's first recipe, says nothing of
// degrees, nor does a LAS file without keys; merged files are judged
// together, the children of -cores each on its own. Files in metres or feet
// are never warned, whatever their span: an edge tile, a clip or a pole,
// with keys or without, a scan around its origin, a PTS scan; nor are runs
// with steps given, the n-th modes or a unit option.
TEST(GeoMessages, DegreesByTheShapeOfThePointsAreWarned) {
  // Text in longitude and latitude, heights in metres: 400 points on a grid
  // from (x0, y0) over dx by dy degrees.
  auto lonlat = [](double x0, double y0, double dx, double dy, double z0, double heights) {
    std::string text = "x,y,z\n";
    for (int i = 0; i < 400; i++) {
      char line[80];
      snprintf(line, sizeof(line), "%.7f,%.7f,%.2f\n", x0 + dx * (i % 20) / 19, y0 + dy * (i / 20) / 19,
               z0 + heights * ((i * 7) % 40) / 39);
      text += line;
    }
    return text;
  };
  // Lines "x y z" of points on a ring of `radius` around (x0, y0), rising
  // from z0 by `height` (a pole, a shaft).
  auto ring = [](double x0, double y0, double radius, double z0, double height) {
    std::string text;
    for (int i = 0; i < 200; i++) {
      char line[80];
      snprintf(line, sizeof(line), "%.3f %.3f %.3f\n", x0 + radius * std::cos(i), y0 + radius * std::sin(i),
               z0 + height * i / 199);
      text += line;
    }
    return text;
  };
  // LAS points on a grid of `nx` by `ny` over dx by dy from (x0, y0), on
  // heights over dz: an edge tile of 22 points over 1.43 by 1.11 metres.
  auto tile = [](double x0, double y0, double dx, double dy, double dz, bool keys, double scale = 0.01,
                 int nx = 5, int ny = 5, int count = 22) {
    lasfix::LasFile f;
    f.header.point_data_format = 1;
    f.header.x_scale_factor = f.header.y_scale_factor = scale;
    f.header.x_offset = x0;
    f.header.y_offset = y0;
    if (keys) f.vlrs = {{"LASF_Projection", 34735, directory(coded(32632))}};
    for (int n = 0; n < count; n++) {
      lasfix::Point p = lasfix::varied_point(1, (uint32_t)n);
      p.X = (int32_t)std::lround(dx * (n % nx) / (nx - 1) / scale);
      p.Y = (int32_t)std::lround(dy * (n / nx % ny) / (ny - 1) / scale);
      p.Z = (int32_t)std::lround(30000 + dz * 100 * n / (count - 1));
      f.points.push_back(p);
    }
    return f.bytes();
  };
  const std::string small = lonlat(-123.05, 44.05, 0.01, 0.01, 100, 39);
  const std::string wide = lonlat(5, 47, 6, 4, 200, 1500);
  const std::string shaft = ring(0, 0, 1, -300, 300);
  const std::string pole = ring(12.3, -4.5, 0.1, 0, 19.9);
  const std::string mast = ring(10.05, 5.05, 0.05, 0, 50);
  const std::string ordinary = tile(512000, 5400000, 300, 300, 40, true, 0.01, 20, 20, 400);
  const std::string example = "the default step of 2 is 2 degrees of longitude and latitude. give the horizontal "
                              "step in degrees with '-step' and the vertical step with '-step_z' after it, for "
                              "example '-step 0.0001 -step_z 2'\n";
  auto looks = [&](const std::string& name, const std::string& box, const std::string& heights) {
    return "WARNING: the coordinates of '" + name + "' look like degrees: " + box + ", with heights that span " +
           heights + ", more than 100 times x and y. " + example;
  };
  const std::string small_box = "x from -123.05 to -123.04 and y from 44.05 to 44.06";
  const struct {
    const char* name;
    std::vector<std::pair<const char*, std::string>> files;
    Words args;
    int exit_code;
    std::string warnings;  // "@" the folder
    size_t kept;           // of out.las; 0: none made
  } cases[] = {
      {"text_of_a_hundredth_degree", {{"ll.csv", small}}, {"-i", "@/ll.csv", "-o", "@/out.las"}, 1,
       looks("@/ll.csv", small_box, "39"), 20},
      {"text_of_four_degrees", {{"ll.csv", wide}}, {"-i", "@/ll.csv", "-o", "@/out.las"}, 1,
       looks("@/ll.csv", "x from 5 to 11 and y from 47 to 51", "1500"), 80},
      {"las_in_degrees_without_keys", {{"a.las", tile(7.25, 47.5, 0.01, 0.01, 40, false, 1e-7)}},
       {"-i", "@/a.las", "-o", "@/out.las"}, 1,
       looks("@/a.las", "x from 7.25 to 7.26 and y from 47.5 to 47.51", "40"), 20},
      {"merged_text", {{"a.csv", small}, {"b.csv", lonlat(-123.04, 44.05, 0.01, 0.01, 100, 39)}},
       {"-i", "@/a.csv", "@/b.csv", "-merged", "-o", "@/out.las"}, 1,
       looks("@/a.csv", "x from -123.05 to -123.03 and y from 44.05 to 44.06", "39"), 20},
      {"steps_given", {{"ll.csv", small}}, {"-i", "@/ll.csv", "-step", "0.0001", "-step_z", "2", "-o", "@/out.las"},
       0, "", 400},
      {"every_nth", {{"ll.csv", small}}, {"-i", "@/ll.csv", "-every_nth", "2", "-o", "@/out.las"}, 0, "", 200},
      {"feet_option", {{"ll.csv", small}}, {"-i", "@/ll.csv", "-feet", "-o", "@/out.las"}, 0, "", 20},
      {"edge_tile_with_keys", {{"edge.las", tile(512000, 5400000, 1.43, 1.11, 0.6, true)}},
       {"-i", "@/edge.las", "-o", "@/out.las"}, 0, "", 1},
      {"edge_tile_without_keys", {{"edge.las", tile(512000, 5400000, 1.43, 1.11, 0.6, false)}},
       {"-i", "@/edge.las", "-o", "@/out.las"}, 0, "", 1},
      {"clip_of_a_tile", {{"tile.las", ordinary}},
       {"-i", "@/tile.las", "-inside_circle", "512150", "5400150", "0.7", "-o", "@/out.las"}, 0, "", 0},
      {"local_tile_around_its_origin", {{"edge.las", tile(0, 0, 1.43, 1.11, 0.6, false)}},
       {"-i", "@/edge.las", "-o", "@/out.las"}, 0, "", 1},
      {"pole", {{"pole.xyz", pole}}, {"-i", "@/pole.xyz", "-o", "@/out.las"}, 0, "", 10},
      {"shaft_around_its_scanner", {{"shaft.xyz", shaft}}, {"-i", "@/shaft.xyz", "-o", "@/out.las"}, 0, "", 0},
      {"pts_scan", {{"mast.pts", "200\n" + mast}}, {"-i", "@/mast.pts", "-o", "@/out.las"}, 0, "", 25},
      // The same points without the scan's count line say nothing more.
      {"text_of_the_scan", {{"mast.xyz", mast}}, {"-i", "@/mast.xyz", "-o", "@/out.las"}, 1,
       looks("@/mast.xyz", "x from 10 to 10.1 and y from 5 to 5.1", "50"), 25},
      {"cores", {{"a.csv", small}, {"b.csv", small}}, {"-i", "@/a.csv", "@/b.csv", "-cores", "2", "-odix", "_t"}, 1,
       looks("@/a.csv", small_box, "39") + looks("@/b.csv", small_box, "39"), 0},
      {"folder_of_tiles", {{"edge.las", tile(512000, 5400000, 1.43, 1.11, 0.6, true)}, {"tile.las", ordinary}},
       {"-i", "@/*.las", "-cores", "2", "-odix", "_t"}, 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto at = [&](std::string text) {
      for (size_t i = text.find('@'); i != std::string::npos; i = text.find('@', i + dir.path().size()))
        text.replace(i, 1, dir.path());
      return text;
    };
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    ToolRun run;
    for (const std::string& arg : c.args) run.args.push_back(at(arg));
    const ToolResult r = run_tool(run);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // Only the warnings: the text reader and the runner say more.
    std::string warnings;
    for (size_t line = 0; line < r.err.size();) {
      const size_t end = r.err.find('\n', line) + 1;
      const std::string text = r.err.substr(line, end - line);
      if (text.rfind("WARNING: ", 0) == 0 && text.find("WARNING: process ") != 0) warnings += text;
      line = end;
    }
    if (std::string(c.name) == "cores") {
      // The children run side by side: each says it of its own file.
      for (const char* input : {"a.csv", "b.csv"}) {
        EXPECT_NE(warnings.find(at(looks("@/" + std::string(input), small_box, "39"))), std::string::npos) << r.err;
      }
      EXPECT_EQ(warnings.size(), at(c.warnings).size()) << r.err;
      EXPECT_NE(r.err.find("\nStarted 2 jobs: 2 ended with warnings\n"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(warnings, at(c.warnings)) << r.err;
    }
    if (std::string(c.name) == "folder_of_tiles") {
      EXPECT_NE(r.err.find("\nSuccessfully started 2 jobs\n"), std::string::npos) << r.err;
      EXPECT_TRUE(dir.exists("edge_t.las") && dir.exists("tile_t.las"));
    }
    if (c.kept) {
      ASSERT_TRUE(dir.exists("out.las"));
      EXPECT_EQ(lasfix::parse(dir.read("out.las")).points.size(), c.kept);
    }
  }
}

// "-quiet" holds for what the converter says while it parses, too.
TEST(GeoMessages, QuietHidesTheConvertersError) {
  ToolResult r = run_voxsifter({"-utm", "32x", "-quiet"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "");
}

// The extended help lists the converter's options; "-h" stops the converter,
// which leaves the options after it alone (the help ends the run first).
TEST(GeoMessages, ExtendedHelpListsTheConvertersOptions) {
  ToolResult r = run_voxsifter({"-hh"});
  EXPECT_EQ(r.exit_code, 0);
  for (const char* line : {"Datum and reference ellipsoid\n", "  -ellipsoid ellipsoid_id\n", "  -nad83_csrs\n",
                           "Vertical datum\n", "  -vertical_epsg EPSG code\n", "  -utm zone\n",
                           "  -lcc false_easting false_northing unit lat_origin long_meridian first_std_parallel "
                           "second_std_parallel\n",
                           "  -target_feet\n", "  -elevation_survey_feet\n", "  -proj_info keyword ...\n"}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line;
  }
  // The converter's list comes first after the tool's own options, the banner
  // and usage last.
  EXPECT_EQ(r.err.find("Options of voxsifter\n"), 0u);
  EXPECT_LT(r.err.find("Options of every Pelkarts tool\n"), r.err.find("Datum and reference ellipsoid\n"));
  EXPECT_LT(r.err.find("  -proj_info keyword ...\n"), r.err.find(BANNER));

  ToolResult h = run_voxsifter({"-h", "-nad83xyz", "-utm", "32x"});
  EXPECT_EQ(h.exit_code, 0);
  EXPECT_EQ(h.err.find("ERROR"), std::string::npos) << h.err;
  EXPECT_EQ(h.err.find("Datum and reference ellipsoid"), std::string::npos);
}

// ------------------------------------------------------------------ bad input

struct BadCase {
  const char* name;
  Words args;
  int exit_code;
  std::string err;  // the whole stderr, or how it begins when `lines` is set
  size_t lines = 0;  // the number of lines stderr must have (ANY_LINES: any); 0: `err` is all of it
};
constexpr size_t ANY_LINES = std::string::npos;
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class GeoBadInputTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(GeoBadInputTest, MessageExitCodeAndNoOutput) {
  const BadCase& c = GetParam();
  TempDir dir;
  ToolResult r = thin_cube(dir, c.args);
  EXPECT_EQ(r.exit_code, c.exit_code);
  if (c.lines == 0) {
    EXPECT_EQ(r.err, c.err);
  } else {
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    if (c.lines != ANY_LINES) {
      EXPECT_EQ((size_t)std::count(r.err.begin(), r.err.end(), '\n'), c.lines) << r.err;
    }
  }
  EXPECT_FALSE(dir.exists("out.las"));
}

const std::string UTM_32X =
    "ERROR: utm zone '32x' is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'\n";
const std::string TM_YARDS =
    "ERROR: wrong options for '-tm'. use like shown in these examples:\n"
    "  -tm 500000 0 meter 0 -93 0.99996\n"
    "  -tm 1500000 0 feet 47 -120.833333 0.99996\n"
    "  -tm 1640416.666667 0 survey_feet 47 -120.833333 0.99996\n";
const std::string LCC_YARDS =
    "ERROR: wrong options for '-lcc'. use like shown in these examples:\n"
    "  -target_lcc 609601.22 0 meter 33.75 -79 34.33333 36.16666\n"
    "  -target_lcc 1640416.666667 0 survey_feet 47.000000 -120.833333 47.5 48.733333\n"
    "  -target_lcc 1500000 0 feet 47.000000 -120.833333 47.5 48.733333\n";

const std::string TM_NEEDS = "false_easting false_northing unit lat_origin long_meridian scale_factor";
const std::string LCC_NEEDS =
    "false_easting false_northing unit lat_origin long_meridian first_std_parallel second_std_parallel";

INSTANTIATE_TEST_SUITE_P(
    Projections, GeoBadInputTest,
    ::testing::Values(
        BadCase{"utm_32x", {"-utm", "32x"}, 3, UTM_32X},
        // Errors while the options are read end the run whatever the halting.
        BadCase{"utm_32x_errors_ignored", {"-errors_ignore", "-utm", "32x"}, 3, UTM_32X},
        BadCase{"ellipsoid_25",
                {"-ellipsoid", "25", "-errors_ignore"},
                3,
                "ERROR: ellipsoid with id 25 is unknown. use one of those: \n   1 - Airy (",
                25},
        BadCase{"nad83xyz", {"-nad83xyz", "-errors_ignore"}, 3, "ERROR: unknown datum '-nad83xyz'.\n"},
        BadCase{"epsg_abc", {"-epsg", "abc"}, 3,
                "ERROR: '-epsg' needs 1 argument: EPSG code but 'abc' is not a valid code\n"},
        BadCase{"epsg_40000", {"-epsg", "40000"}, 3,
                "ERROR: '-epsg' needs 1 argument: EPSG code but 40000 is not a valid code\n"},
        // UTM zones are numbered 1 to 60; another number names no zone.
        BadCase{"utm_99N", {"-utm", "99N"}, 3,
                "ERROR: '-utm' needs 1 argument: zone but '99N' is no valid zone: UTM zones are 1 to 60\n"},
        BadCase{"target_utm_0C_errors_ignored", {"-errors_ignore", "-target_utm", "0C"}, 3,
                "ERROR: '-target_utm' needs 1 argument: zone but '0C' is no valid zone: UTM zones are 1 to 60\n"},
        // Parameters are numbers, and latitudes lie between the poles.
        BadCase{"tm_not_numbers", {"-tm", "a", "b", "m", "c", "d", "e"}, 3,
                "ERROR: '-tm' needs 6 arguments: " + TM_NEEDS + " but 'a' is no valid false_easting\n"},
        BadCase{"lcc_meridian_not_a_number", {"-lcc", "609601.22", "0", "m", "33.75", "x", "34.33333", "36.16666"}, 3,
                "ERROR: '-lcc' needs 7 arguments: " + LCC_NEEDS + " but 'x' is no valid long_meridian\n"},
        BadCase{"target_aeac_scale_not_a_number_errors_ignored",
                {"-errors_ignore", "-target_aeac", "0", "0", "m", "23", "-96", "29.5", "nan"}, 3,
                "ERROR: '-target_aeac' needs 7 arguments: false_easting false_northing unit lat_center long_center "
                "first_std_parallel second_std_parallel but 'nan' is no valid second_std_parallel\n"},
        BadCase{"tm_latitude_95", {"-tm", "500000", "0", "m", "95", "9", "0.9996"}, 3,
                "ERROR: '-tm' needs 6 arguments: " + TM_NEEDS +
                    " but '95' is no valid lat_origin: latitudes are -90 to 90\n"},
        BadCase{"target_lcc_parallel_beyond_south_pole",
                {"-target_lcc", "0", "0", "m", "-30", "-90", "-91", "-45"}, 3,
                "ERROR: '-target_lcc' needs 7 arguments: " + LCC_NEEDS +
                    " but '-91' is no valid first_std_parallel: latitudes are -90 to 90\n"},
        // Values that make a projection no reader can use.
        BadCase{"tm_scale_0", {"-tm", "500000", "0", "m", "0", "-93", "0"}, 3,
                "ERROR: '-tm' needs 6 arguments: " + TM_NEEDS +
                    " but '0' is no valid scale_factor: scale factors are above 0\n"},
        BadCase{"target_tm_scale_negative_errors_ignored",
                {"-errors_ignore", "-target_tm", "500000", "0", "m", "0", "-93", "-1"}, 3,
                "ERROR: '-target_tm' needs 6 arguments: " + TM_NEEDS +
                    " but '-1' is no valid scale_factor: scale factors are above 0\n"},
        BadCase{"tm_meridian_500", {"-tm", "500000", "0", "m", "0", "500", "0.9996"}, 3,
                "ERROR: '-tm' needs 6 arguments: " + TM_NEEDS +
                    " but '500' is no valid long_meridian: longitudes are -180 to 180\n"},
        BadCase{"lcc_parallels_on_the_equator", {"-lcc", "0", "0", "m", "0", "-96", "0", "0"}, 3,
                "ERROR: '-lcc' needs 7 arguments: " + LCC_NEEDS +
                    " but '0' is no valid second_std_parallel: standard parallels symmetric about the equator make "
                    "no cone\n"},
        BadCase{"lcc_parallels_symmetric", {"-lcc", "0", "0", "m", "10", "-96", "-30", "30"}, 3,
                "ERROR: '-lcc' needs 7 arguments: " + LCC_NEEDS +
                    " but '30' is no valid second_std_parallel: standard parallels symmetric about the equator make "
                    "no cone\n"},
        // The same within rounding (closer than readers tell apart), and a
        // conformal cone at a pole.
        BadCase{"lcc_parallels_symmetric_within_rounding",
                {"-lcc", "0", "0", "m", "0", "-96", "30", "-30.000000000000004"}, 3,
                "ERROR: '-lcc' needs 7 arguments: " + LCC_NEEDS +
                    " but '-30.000000000000004' is no valid second_std_parallel: standard parallels symmetric about "
                    "the equator make no cone\n"},
        BadCase{"lcc_parallel_at_pole", {"-lcc", "0", "0", "m", "40", "-96", "90", "45"}, 3,
                "ERROR: '-lcc' needs 7 arguments: " + LCC_NEEDS +
                    " but '90' is no valid first_std_parallel: a standard parallel at a pole makes no cone\n"},
        BadCase{"target_lcc_parallel_at_pole_within_rounding_errors_ignored",
                {"-errors_ignore", "-target_lcc", "0", "0", "m", "-40", "-96", "-45", "-89.999999999"}, 3,
                "ERROR: '-target_lcc' needs 7 arguments: " + LCC_NEEDS +
                    " but '-89.999999999' is no valid second_std_parallel: a standard parallel at a pole makes no "
                    "cone\n"},
        BadCase{"tm_scale_tiny", {"-tm", "500000", "0", "m", "0", "-93", "1e-300"}, 3,
                "ERROR: '-tm' needs 6 arguments: " + TM_NEEDS +
                    " but '1e-300' is no valid scale_factor: scale factors are 1e-9 or more\n"},
        BadCase{"aeac_parallels_symmetric", {"-aeac", "0", "0", "m", "10", "-96", "29.5", "-29.5"}, 3,
                "ERROR: '-aeac' needs 7 arguments: false_easting false_northing unit lat_center long_center "
                "first_std_parallel second_std_parallel but '-29.5' is no valid second_std_parallel: standard "
                "parallels symmetric about the equator make no cone\n"},
        BadCase{"target_aeac_meridian_beyond", {"-target_aeac", "0", "0", "m", "10", "-180.5", "29.5", "45.5"}, 3,
                "ERROR: '-target_aeac' needs 7 arguments: false_easting false_northing unit lat_center long_center "
                "first_std_parallel second_std_parallel but '-180.5' is no valid long_center: longitudes are -180 "
                "to 180\n"},
        BadCase{"tm_yards", {"-tm", "1", "2", "yards", "3", "4", "5"}, 3, TM_YARDS},
        BadCase{"target_lcc_yards", {"-target_lcc", "1", "2", "yards", "3", "4", "5", "6"}, 3, LCC_YARDS},
        BadCase{"epsg_not_in_file", {"-epsg", "9999"}, 3,
                "WARNING: EPSG code 9999 not found in 'pcs.csv' file\nERROR: unknown EPSG code in '-epsg 9999'.\n"},
        // A code of a method the converter does not have is refused by it.
        BadCase{"epsg_3035_method", {"-epsg", "3035"}, 3,
                "ERROR: EPSG code 3035 in '-epsg 3035' uses projection method 9820 'Lambert Azimuthal Equal Area', "
                "which is not implemented.\n"},
        BadCase{"epsg_5514_method_errors_ignored", {"-errors_ignore", "-epsg", "5514"}, 3,
                "ERROR: EPSG code 5514 in '-epsg 5514' uses projection method 1041 'Krovak (North Orientated)', "
                "which is not implemented.\n"},
        // A code of a method the converter has, on an ellipsoid, a prime
        // meridian or in a unit it lacks, is refused by what it lacks.
        BadCase{"epsg_4491_ellipsoid", {"-epsg", "4491"}, 3,
                "ERROR: EPSG code 4491 in '-epsg 4491' uses ellipsoid 1024 'CGCS2000', which is not implemented.\n"},
        BadCase{"target_epsg_2327_ellipsoid", {"-utm", "32n", "-target_epsg", "2327"}, 3,
                "ERROR: EPSG code 2327 in '-target_epsg 2327' uses ellipsoid 7049 'IAG 1975', which is not "
                "implemented.\n"},
        BadCase{"epsg_27572_meridian", {"-epsg", "27572"}, 3,
                "ERROR: EPSG code 27572 in '-epsg 27572' uses prime meridian 8903 'Paris', which is not "
                "implemented.\n"},
        BadCase{"epsg_24370_ellipsoid_and_unit", {"-epsg", "24370"}, 3,
                "ERROR: EPSG code 24370 in '-epsg 24370' uses ellipsoid 7042 'Everest (1830 Definition)' and unit "
                "9084 'Indian yard', which are not implemented.\n"},
        BadCase{"epsg_4490_geographic", {"-epsg", "4490"}, 3,
                "ERROR: EPSG code 4490 in '-epsg 4490' uses ellipsoid 1024 'CGCS2000', which is not implemented.\n"},
        BadCase{"vertical_epsg_not_in_file", {"-vertical_epsg", "1"}, 3,
                "WARNING: EPSG code 1 not found in 'vertcs.csv' file\n"
                "WARNING: set_VerticalCSTypeGeoKey: look-up for 1 not implemented\n"
                "ERROR: unknown vertical EPSG code in '-vertical_epsg 1'.\n"},
        BadCase{"sp83_xx", {"-sp83", "XX"}, 3, "ERROR: bad state code in '-sp83 XX'.\nAK_10 - false east/north: ", ANY_LINES},
        BadCase{"sp27_nad83_only_zone", {"-sp27", "MT"}, 3, "ERROR: bad state code in '-sp27 MT'.\n", ANY_LINES},
        BadCase{"sp27_case_sensitive", {"-sp27", "st.croix"}, 3, "ERROR: bad state code in '-sp27 st.croix'.\n", ANY_LINES},
        // A zone text ends with its hemisphere or band letter, and no band is I or O.
        BadCase{"utm_55Sud", {"-utm", "55Sud"}, 3,
                "ERROR: '-utm' needs 1 argument: zone but '55Sud' is no valid zone: nothing may follow its "
                "hemisphere or band letter\n"},
        BadCase{"utm_1s0", {"-utm", "1s0"}, 3,
                "ERROR: '-utm' needs 1 argument: zone but '1s0' is no valid zone: nothing may follow its "
                "hemisphere or band letter\n"},
        BadCase{"target_utm_10sx", {"-target_utm", "10sx"}, 3,
                "ERROR: '-target_utm' needs 1 argument: zone but '10sx' is no valid zone: nothing may follow its "
                "hemisphere or band letter\n"},
        BadCase{"utm_10I", {"-utm", "10I"}, 3,
                "ERROR: '-utm' needs 1 argument: zone but '10I' is no valid zone: there are no bands I and O\n"},
        BadCase{"utm_10O", {"-utm", "10O"}, 3,
                "ERROR: '-utm' needs 1 argument: zone but '10O' is no valid zone: there are no bands I and O\n"},
        // A file named for the projection library must be one to read.
        BadCase{"proj_wkt_missing", {"-proj_wkt", "/nonexistent/crs.wkt"}, 3,
                "ERROR: cannot read file '/nonexistent/crs.wkt' named by '-proj_wkt'\n"},
        // Options whose values the command line lacks.
        BadCase{"utm_last", {"-utm"}, 3, "ERROR: '-utm' needs 1 argument: zone\n"},
        BadCase{"epsg_last_errors_ignored", {"-errors_ignore", "-epsg"}, 3,
                "ERROR: '-epsg' needs 1 argument: EPSG code\n"},
        BadCase{"ellipsoid_last", {"-ellipsoid"}, 3, "ERROR: '-ellipsoid' needs 1 argument: ellipsoid_id\n"},
        BadCase{"vertical_epsg_last", {"-vertical_epsg"}, 3, "ERROR: '-vertical_epsg' needs 1 argument: EPSG code\n"},
        BadCase{"sp83_last", {"-sp83"}, 3, "ERROR: '-sp83' needs 1 argument: state_zone\n"},
        BadCase{"lcc_short", {"-lcc", "1", "2"}, 3,
                "ERROR: '-lcc' needs 7 arguments: false_easting false_northing unit lat_origin long_meridian "
                "first_std_parallel second_std_parallel\n"},
        BadCase{"tm_short_errors_ignored", {"-errors_ignore", "-tm", "1", "2", "meter", "3", "4"}, 3,
                "ERROR: '-tm' needs 6 arguments: false_easting false_northing unit lat_origin long_meridian "
                "scale_factor\n"},
        BadCase{"target_precision_last", {"-target_precision"}, 3,
                "ERROR: '-target_precision' needs 1 argument: precision\n"},
        BadCase{"proj_epsg_last", {"-proj_epsg"}, 3,
                "ERROR: '-proj_epsg' needs at least 1 argument: target PROJ epsg code not specified\n"},
        BadCase{"proj_string_last", {"-proj_string"}, 3,
                "ERROR: '-proj_string' needs at least 1 argument: PROJ string not specified\n"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// A listing of state-plane zones: the LCC zones, then the TM zones, and the
// end of the run.
TEST(GeoBadInput, StatePlaneListingEndsTheRun) {
  ToolResult r = run_voxsifter({"-sp83", "XX", "-errors_ignore"});
  EXPECT_EQ(r.exit_code, 3);
  const size_t lcc = r.err.find("\nCA_I - ");
  const size_t tm = r.err.find("\nAZ_E - ");
  EXPECT_NE(lcc, std::string::npos);
  EXPECT_NE(tm, std::string::npos);
  EXPECT_LT(lcc, tm);
  EXPECT_EQ(r.err.find("no input"), std::string::npos);
}

// Keys that cannot be made for the projection asked: the output holds no
// projection records rather than the input's, which would name another
// system; a warning names the option. (An oblique stereographic code on
// another datum has no user-defined keys.)
TEST(GeoUnkeyed, NoProjectionRecordsRatherThanTheInputs) {
  TempDir dir;
  ToolResult r = thin_cube(dir, {"-epsg", "28992", "-wgs84"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(without_times(r.err),
            "WARNING: get_geo_keys_from_projection for generic projection not implemented\n"
            "WARNING: '-epsg 28992' on datum 'WGS 84' cannot be written as GeoTIFF keys: '" +
                dir.file("out.las") + "' has no projection records\n"
                "done with '" + dir.file("out.las") + "'. total time T sec.\n");
  ASSERT_TRUE(dir.exists("out.las"));
  EXPECT_EQ(records(lasfix::parse(dir.read("out.las"))), records({OTHER}));
}

// Key records stored as EVLRs go with new keys as the VLRs do: one
// projection per output.
TEST(GeoEvlrKeys, NewKeysReplaceKeyRecordsStoredAsEvlrs) {
  TempDir dir;
  lasfix::LasFile f;
  f.header.version_minor = 4;
  f.header.point_data_format = 6;
  f.vlrs = {OTHER};
  f.evlrs = {{"LASF_Projection", 34735, STALE_KEYS.payload}, {"LASF_Projection", 34736, STALE_DOUBLES.payload},
             {"LASF_Projection", 34737, STALE_ASCII.payload}, OTHER_EVLR};
  for (int i = 0; i < 8; i++) {
    lasfix::Point p = lasfix::varied_point(6, i);
    p.X = 1000 * i;
    f.points.push_back(p);
  }
  dir.write("in.las", f.bytes());
  ToolResult r = run_voxsifter({"-i", dir.file("in.las"), "-o", dir.file("out.las"), "-utm", "32n"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const lasfix::Parsed out = lasfix::parse(dir.read("out.las"));
  EXPECT_EQ(records(out), keyed(UTM32N, {}));
  ASSERT_EQ(out.evlrs.size(), 1u);
  EXPECT_EQ(out.evlrs[0].user_id, OTHER_EVLR.user_id);
}

// The NAVD88 suffix nobody knows only warns; the run goes on.
TEST(GeoBadInput, UnknownGeoidOnlyWarns) {
  TempDir dir;
  ToolResult r = thin_cube(dir, {"-utm", "32n", "-vertical_navd88_geoid13"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(without_times(r.err), "WARNING: unknown specialization of NAVD88 '_geoid13'\ndone with '" +
                                      dir.file("out.las") + "'. total time T sec.\n");
  EXPECT_EQ(records(lasfix::parse(dir.read("out.las"))), keyed(coded(32632, 9001, 9001, 5703), {}));
}

// ------------------------------------------------------------------ without the data folder

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

struct MissingCase {
  const char* name;
  Words args;
  const char* file;
  std::string error;
  bool then_listing = false;  // the state-plane zones follow the error
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }
class GeoMissingDataTest : public ::testing::TestWithParam<MissingCase> {};

TEST_P(GeoMissingDataTest, TheBinaryAloneSaysSoAndEnds) {
  const MissingCase& c = GetParam();
  TempDir dir;
  const std::string bin_dir = real_path(dir.path());
  std::filesystem::copy_file(VOXSIFTER_BINARY, bin_dir + "/voxsifter");
  ToolResult r = thin_cube(dir, c.args, bin_dir + "/voxsifter");
  EXPECT_EQ(r.exit_code, 3);
  const std::string expected =
      "WARNING: cannot open [" + bin_dir + "/serf/geo/" + c.file + "]. please check your installation.\n" + c.error;
  if (c.then_listing) {
    EXPECT_EQ(r.err.substr(0, expected.size()), expected);
    EXPECT_NE(r.err.find("\nWY_W - false east/north: "), std::string::npos);
  } else {
    EXPECT_EQ(r.err, expected);
  }
  EXPECT_FALSE(dir.exists("out.las"));
}

INSTANTIATE_TEST_SUITE_P(
    Projections, GeoMissingDataTest,
    ::testing::Values(MissingCase{"epsg", {"-epsg", "2193"}, "pcs.csv", "ERROR: unknown EPSG code in '-epsg 2193'.\n"},
                      MissingCase{"vertical_epsg", {"-vertical_epsg", "5703"}, "vertcs.csv",
                                  "ERROR: unknown vertical EPSG code in '-vertical_epsg 5703'.\n"},
                      // A listed zone that cannot be resolved is treated as one not listed.
                      MissingCase{"state_plane", {"-sp83", "CA_I"}, "pcs.csv",
                                  "ERROR: bad state code in '-sp83 CA_I'.\nAK_10 - false east/north: ", true}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

// A data folder of the user's own: a parameter in a unit nobody knows is a
// serious warning, which ends the run after parsing unless "-force".
TEST(GeoCraftedData, UnknownParameterUnitEndsTheRunUnlessForced) {
  TempDir dir;
  const std::string bin_dir = real_path(dir.path());
  std::filesystem::copy_file(VOXSIFTER_BINARY, bin_dir + "/voxsifter");
  std::filesystem::create_directories(bin_dir + "/serf/geo");
  write_file(bin_dir + "/serf/geo/pcs.csv",
             "2193,\"crafted\",9001,4326,1,9807,0,0,0,0,0,9122,8801,173,9102,8802,0.9996,9201,8805,"
             "1600000,9001,8806,10000000,9001,8807\n");
  ToolResult stopped = thin_cube(dir, {"-epsg", "2193"}, bin_dir + "/voxsifter");
  EXPECT_EQ(stopped.exit_code, 2);
  EXPECT_EQ(stopped.err, "SERIOUS WARNING: unit 9122 not known\n");
  EXPECT_FALSE(dir.exists("out.las"));

  ToolResult forced = thin_cube(dir, {"-epsg", "2193", "-force"}, bin_dir + "/voxsifter");
  EXPECT_EQ(forced.exit_code, 2);
  EXPECT_EQ(without_times(forced.err), "SERIOUS WARNING: unit 9122 not known\ndone with '" + dir.file("out.las") +
                                           "'. total time T sec.\n");
  ASSERT_TRUE(dir.exists("out.las"));
  EXPECT_EQ(records(lasfix::parse(dir.read("out.las"))), keyed(coded(2193), {}));
}

// ------------------------------------------------------------------ child processes

// Two inputs over two processes: each output is byte for byte the output of
// a single process, so the children got the same keys and steps.
struct CoresCase {
  const char* name;
  Words args;
  std::vector<Key> keys;  // empty: the input's records stay
  size_t kept;
  std::vector<double> doubles = {};
};
void PrintTo(const CoresCase& c, std::ostream* os) { *os << c.name; }
class GeoCoresTest : public ::testing::TestWithParam<CoresCase> {};

TEST_P(GeoCoresTest, ChildrenWriteWhatOneProcessWrites) {
  const CoresCase& c = GetParam();
  TempDir one, many;
  for (const TempDir* dir : {&one, &many}) {
    dir->write("a.las", cube_bytes(1));
    dir->write("b.las", cube_bytes(2));
  }
  auto run_in = [&](const TempDir& dir, const Words& extra) {
    ToolRun run;
    run.args = {"-i", dir.file("a.las"), dir.file("b.las")};
    run.args.insert(run.args.end(), c.args.begin(), c.args.end());
    run.args.insert(run.args.end(), extra.begin(), extra.end());
    return run_tool(run);
  };
  ToolResult single = run_in(one, {});
  ToolResult children = run_in(many, {"-cores", "2"});
  EXPECT_EQ(single.exit_code, 0) << single.err;
  EXPECT_EQ(children.exit_code, 0) << children.err;
  // The children's messages reach this stderr: none of them may have failed
  // to understand its command line.
  EXPECT_EQ(children.err.find("ERROR"), std::string::npos) << children.err;
  EXPECT_EQ(children.err.find("WARNING"), std::string::npos) << children.err;
  for (const char* name : {"a_1.las", "b_1.las"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(many.exists(name));
    const lasfix::Parsed out = lasfix::parse(many.read(name));
    EXPECT_EQ(records(out), c.keys.empty() ? UNTOUCHED : keyed(c.keys, c.doubles));
    EXPECT_EQ(out.points.size(), c.kept);
    EXPECT_TRUE(one.read(name) == many.read(name));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Projections, GeoCoresTest,
    ::testing::Values(CoresCase{"utm_step_1", {"-utm", "32north", "-step", "1"}, UTM32N, KEPT_STEP_1},
                      CoresCase{"feet", {"-feet"}, {}, KEPT_FEET_XY},
                      CoresCase{"elevation_survey_feet", {"-elevation_survey_feet"}, {}, KEPT_FEET_Z},
                      CoresCase{"ellipsoid_clarke", {"-ellipsoid", "5", "-utm", "17n"},
                                on_ellipsoid(tm_keys(9001), 7008), KEPT_METRES, {-81, 0, 0.9996, 500000, 0}},
                      CoresCase{"etrs89_utm17n", {"-etrs89", "-utm", "17n"}, tm_keys(9001, 4258), KEPT_METRES,
                                {-81, 0, 0.9996, 500000, 0}},
                      CoresCase{"sp83_survey_feet", {"-sp83", "CA_I", "-survey_feet"}, coded(2225, 9003),
                                KEPT_FEET_XY},
                      CoresCase{"sp83_ca_i", {"-sp83", "CA_I"}, coded(26941), KEPT_METRES},
                      CoresCase{"geocentric_code", {"-epsg", "4936"}, {k(1024, 3), k(1025, 1), k(2048, 4258)},
                                KEPT_METRES},
                      CoresCase{"sp27_survey_feet", {"-sp27", "NY_LI"}, coded(4456, 9003), KEPT_FEET_XY},
                      CoresCase{"datum_before_zone", {"-nad83_harn", "-sp83", "CA_I"}, coded(2766), KEPT_METRES},
                      CoresCase{"unit_before_zone", {"-survey_feet", "-sp83", "CA_I"}, coded(2225, 9003),
                                KEPT_FEET_XY},
                      CoresCase{"vertical_in_survey_feet", {"-utm", "32n", "-vertical_navd88", "-elevation_survey_feet"},
                                coded(32632, 9001, 9003, 6360), KEPT_FEET_Z},
                      CoresCase{"vertical_system", {"-utm", "32n", "-vertical_dvr90"}, coded(32632, 9001, 9001, 5799),
                                KEPT_METRES},
                      CoresCase{"vertical_survey_feet", {"-utm", "32n", "-vertical_epsg", "6360"},
                                coded(32632, 9001, 9003, 6360), KEPT_FEET_Z}),
    [](const ::testing::TestParamInfo<CoresCase>& info) { return std::string(info.param.name); });

// Options that change nothing a child writes (the target options, those of a
// projection library, a vertical datum beside earth-centred keys): the
// parent warns once and the children, not given them, end with exit code 0;
// the outputs are those of one process.
struct ParentWarnsCase {
  const char* name;
  Words args;
  std::string warning;
  std::vector<Key> keys;  // empty: the input's records stay
};
void PrintTo(const ParentWarnsCase& c, std::ostream* os) { *os << c.name; }
class GeoParentWarnsTest : public ::testing::TestWithParam<ParentWarnsCase> {};

TEST_P(GeoParentWarnsTest, OnlyTheParentWarns) {
  const ParentWarnsCase& c = GetParam();
  TempDir one, many;
  for (const TempDir* dir : {&one, &many}) {
    dir->write("a.las", cube_bytes(1));
    dir->write("b.las", cube_bytes(2));
  }
  auto run_in = [&](const TempDir& dir, const Words& extra) {
    ToolRun run;
    run.args = {"-i", dir.file("a.las"), dir.file("b.las")};
    run.args.insert(run.args.end(), c.args.begin(), c.args.end());
    run.args.insert(run.args.end(), extra.begin(), extra.end());
    return run_tool(run);
  };
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  };
  ToolResult single = run_in(one, {});
  ToolResult children = run_in(many, {"-cores", "2"});
  EXPECT_EQ(single.exit_code, 1);
  EXPECT_EQ(count(single.err, c.warning), 1u) << single.err;
  EXPECT_EQ(children.exit_code, 1);
  EXPECT_EQ(count(children.err, c.warning), 1u) << children.err;
  EXPECT_EQ(count(children.err, "WARNING"), 1u) << children.err;
  EXPECT_EQ(children.err.find("ended with exit code"), std::string::npos) << children.err;
  EXPECT_EQ(children.err.find("ERROR"), std::string::npos) << children.err;
  for (const char* name : {"a_1.las", "b_1.las"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(many.exists(name));
    EXPECT_EQ(records(lasfix::parse(many.read(name))), c.keys.empty() ? UNTOUCHED : keyed(c.keys, {}));
    EXPECT_TRUE(one.read(name) == many.read(name));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Projections, GeoParentWarnsTest,
    ::testing::Values(ParentWarnsCase{"target", {"-target_utm", "32n", "-target_feet"}, not_applied("-target_utm"), {}},
                      // Texts with blanks, which the children are not given.
                      ParentWarnsCase{"proj_strings_with_blanks",
                                      {"-utm", "32n", "-proj_string", "+proj=utm +zone=32", "+proj=longlat +datum=WGS84"},
                                      not_applied("-proj_string"),
                                      UTM32N},
                      ParentWarnsCase{"proj_only",
                                      {"-proj_epsg", "4326", "6318", "-proj_info", "wkt", "datum"},
                                      not_applied("-proj_epsg"),
                                      {}},
                      ParentWarnsCase{"ecef_vertical",
                                      {"-ecef", "-vertical_navd88"},
                                      "WARNING: vertical datum 5703 is not written: keys are written only with a "
                                      "horizontal projection\n",
                                      {k(1024, 3), k(1025, 1), k(2048, 4326)}},
                      // The children keep the elevation unit the code set (the same steps).
                      ParentWarnsCase{"ecef_vertical_code_in_survey_feet",
                                      {"-ecef", "-vertical_epsg", "6360"},
                                      "WARNING: vertical datum 6360 is not written: keys are written only with a "
                                      "horizontal projection\n",
                                      {k(1024, 3), k(1025, 1), k(2048, 4326)}}),
    [](const ::testing::TestParamInfo<ParentWarnsCase>& info) { return std::string(info.param.name); });

}  // namespace
