// EPSG codes: the built-in ones, and the look-ups in crafted projection data
// files laid out as beside the executable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geo/geoprojectionconverter.hpp"
#include "support/geo_keys.hpp"
#include "support/halting_off.hpp"

namespace {

using Words = std::vector<std::string>;

// From these cases: the third argument picks vertcs.csv whatever the second is, otherwise the
// second picks pcs.csv over gcs.csv. The name is joined to the directory under "serf/geo/".
TEST(GeoDataPath, BesideTheExecutable) {
  EXPECT_EQ(GeoProjectionConverter::geo_file_path("/opt/tools/bin/", true, false), "/opt/tools/bin/serf/geo/pcs.csv");
  EXPECT_EQ(GeoProjectionConverter::geo_file_path("/opt/tools/bin/", false, false), "/opt/tools/bin/serf/geo/gcs.csv");
  EXPECT_EQ(GeoProjectionConverter::geo_file_path("/opt/tools/bin/", true, true), "/opt/tools/bin/serf/geo/vertcs.csv");
  // A directory ending in "vilzo/" loses its last 11 characters, unless it
  // is shorter than that.
  EXPECT_EQ(GeoProjectionConverter::geo_file_path("/opt/x/bin/vilzo/", true, false), "/opt/xserf/geo/pcs.csv");
  // "/ab/cdvilzo/" has 12 characters, so dropping 11 leaves "/". Likewise the 17 characters of
  // "/opt/x/bin/vilzo/" above leave "/opt/x", which is joined with no slash added.
  EXPECT_EQ(GeoProjectionConverter::geo_file_path("/ab/cdvilzo/", false, true), "/serf/geo/vertcs.csv");
  // At 9 characters this directory is shorter than 11, so it is kept whole even though it ends in
  // "vilzo/".
  EXPECT_EQ(GeoProjectionConverter::geo_file_path("/a/vilzo/", true, false), "/a/vilzo/serf/geo/pcs.csv");
  // Without the trailing slash the ending does not match, and the directory is joined as given
  // with no separator added.
  EXPECT_EQ(GeoProjectionConverter::geo_file_path("/a/vilzo", true, false), "/a/vilzoserf/geo/pcs.csv");
}

// An empty data directory: any look-up in a file would warn.
class GeoBuiltIn : public ::testing::Test {
 protected:
  GeoDataDir data;
  GeoProjectionConverter geo;
  // Every converter looks for its data files under the program directory, so pointing it at the
  // empty one makes any file look-up fail with a warning.
  void SetUp() override { geo.set_program_directory(data.program_directory()); }
};

// Each case expects nothing on stderr. Since an absent file is reported with a "cannot open"
// warning (see MissingFiles), these codes must resolve without reading any file.
TEST_F(GeoBuiltIn, ProjectedCodesWithoutFiles) {
  struct Case {
    I16 code;
    GeoProjectionKind kind;
    I32 gcs;
    int zone;
    bool northern;
    const char* description;
  } cases[] = {
      {32632, GeoProjectionKind::UTM, 4326, 32, true, "WGS 84 / UTM 32N"},
      {32760, GeoProjectionKind::UTM, 4326, 60, false, "WGS 84 / UTM 60S"},
      {25832, GeoProjectionKind::UTM, 4258, 32, true, "ETRS89 / UTM 32N"},
      {26917, GeoProjectionKind::UTM, 4269, 17, true, "NAD83 / UTM 17N"},
      {3156, GeoProjectionKind::UTM, 4617, 9, true, "NAD83(CSRS) / UTM 9N"},
      {3158, GeoProjectionKind::UTM, 4617, 14, true, "NAD83(CSRS) / UTM 14N"},
      {3160, GeoProjectionKind::UTM, 4617, 16, true, "NAD83(CSRS) / UTM 16N"},
      {7856, GeoProjectionKind::UTM, 7844, 56, false, "GDA2020 / MGA 56S"},
      {28355, GeoProjectionKind::UTM, 4283, 55, false, "GDA94 / MGA 55S"},
      {29118, GeoProjectionKind::UTM, 4291, 18, true, "SAD69 / UTM 18N"},
      {29185, GeoProjectionKind::UTM, 4291, 25, false, "SAD69 / UTM 25S"},
      {32201, GeoProjectionKind::UTM, 4322, 1, true, "WGS 72 / UTM 1N"},
      {32360, GeoProjectionKind::UTM, 4322, 60, false, "WGS 72 / UTM 60S"},
      {32401, GeoProjectionKind::UTM, 4324, 1, true, "WGS 72BE / UTM 1N"},
      {32560, GeoProjectionKind::UTM, 4324, 60, false, "WGS 72BE / UTM 60S"},
      {26703, GeoProjectionKind::UTM, 4267, 3, true, "NAD27 / UTM 3N"},
      {4326, GeoProjectionKind::LONGLAT, 4326, 0, false, "longitude/latitude"},
      {4978, GeoProjectionKind::ECEF, 4326, 0, false, "earth-centered earth-fixed"},
      {21781, GeoProjectionKind::HOM, 4149, 0, false, "CH1903"},
      {23700, GeoProjectionKind::HOM, 4237, 0, false, "HD72"},
  };
  // A fresh converter for each code keeps one case's projection and units out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    GeoProjectionConverter one;
    one.set_program_directory(data.program_directory());
    std::string description;
    ::testing::internal::CaptureStderr();
    // With false the code sets the target projection: get_projection(false) holds the record while
    // has_projection(true) stays false.
    EXPECT_TRUE(one.set_epsg_code(c.code, &description, false));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(description, c.description);
    const GeoProjectionRecord* r = one.get_projection(false);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(one.has_projection(true));
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->geokey, c.code);
    EXPECT_EQ(r->gcs, c.gcs);
    // The target keeps its datum in its record; the source's stays.
    EXPECT_EQ(one.gcs_code, 4326);
    EXPECT_EQ(one.get_ProjectedCSTypeGeoKey(false), c.code);
    if (c.kind == GeoProjectionKind::UTM) {
      EXPECT_EQ(r->utm_zone, c.zone);
      EXPECT_EQ(r->utm_northern, c.northern);
      // A code sets its own unit, metres for these.
      EXPECT_TRUE(one.target_coordinate_units_given);
      EXPECT_EQ(one.target_coordinate_factor, 1.0);
    }
  }
  // Zero is refused; here the description pointer is null.
  EXPECT_FALSE(geo.set_epsg_code(0, nullptr, true));
}

// Both grids are oblique Mercators by their centre (variant B), whose centre
// line runs east.
TEST_F(GeoBuiltIn, SwissAndHungarianGridsAreMetres) {
  // "-feet" comes before the code, yet the source factor ends at 1.0: the code's own unit of
  // metres replaces the earlier option.
  geo_parse(geo, {"-feet", "-epsg", "21781"});
  const GeoProjectionRecord* r = geo.get_projection(true);
  EXPECT_EQ(r->description, "CH1903 / LV03");
  EXPECT_EQ(r->method, 9815);
  EXPECT_EQ(r->false_easting_meter, 600000);
  EXPECT_EQ(r->false_northing_meter, 200000);
  // Exact equality: the centre is held to the last bit of these decimal-degree values.
  EXPECT_EQ(r->lat_center_degree, 46.95240555555556);
  EXPECT_EQ(r->long_center_degree, 7.439583333333333);
  EXPECT_EQ(r->azimuth_degree, 90);
  EXPECT_EQ(r->rectified_grid_angle_degree, 90);
  EXPECT_EQ(r->scale_factor, 1.0);
  EXPECT_EQ(geo.source_coordinate_factor, 1.0);
  EXPECT_TRUE(geo.source_coordinate_units_given);
  // Parsing the code also sets the converter's datum name and ellipsoid, not only the projection
  // record.
  EXPECT_EQ(geo.datum_name, "CH1903");
  EXPECT_EQ(geo.ellipsoid.id, 3);
  // A second -epsg on the same converter replaces the projection, and the ellipsoid id moves from
  // 3 to 10 with it.
  geo_parse(geo, {"-epsg", "23700"});
  r = geo.get_projection(true);
  EXPECT_EQ(r->description, "EOV / HD72 / Hungarian National Grid");
  EXPECT_EQ(r->method, 9815);
  EXPECT_EQ(r->false_easting_meter, 650000);
  EXPECT_EQ(r->lat_center_degree, 47.14439372222222);
  EXPECT_EQ(r->long_center_degree, 19.04857177777778);
  EXPECT_EQ(r->azimuth_degree, 90);
  EXPECT_EQ(r->rectified_grid_angle_degree, 90);
  EXPECT_EQ(r->scale_factor, 0.99993);
  EXPECT_EQ(geo.ellipsoid.id, 10);
}

// One converter serves every case, so each set_gcs must overwrite the previous code's ellipsoid
// and datum name. The description handed back equals the datum name.
TEST_F(GeoBuiltIn, GeographicCodes) {
  struct Case {
    I16 code;
    int ellipsoid;
    const char* datum;
  } cases[] = {
      {4149, 3, "CH1903"},    {4152, 11, "NAD83(HARN)"},  {4167, 11, "NZGD2000"},
      {4237, 10, "HD72"},     {4258, 11, "ETRS89"},       {4267, 5, "NAD27"},
      {4269, 11, "NAD83"},    {4277, 1, "OSGB1936"},      {4283, 11, "GDA94"},
      {4291, 10, "SAD69"},    {4322, 22, "WGS 72"},       {4324, 22, "WGS 72BE"},
      {4326, 23, "WGS 84"},   {4617, 11, "NAD83(CSRS)"},  {4759, 11, "NAD83(NSRS2007)"},
      {6318, 11, "NAD83(2011)"}, {6322, 11, "NAD83(PA11)"}, {7844, 11, "GDA2020"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::string description;
    EXPECT_TRUE(geo.set_gcs(c.code, &description));
    EXPECT_EQ(geo.gcs_code, c.code);
    EXPECT_EQ(geo.ellipsoid.id, c.ellipsoid);
    EXPECT_EQ(geo.datum_name, c.datum);
    EXPECT_EQ(description, c.datum);
  }
}

TEST_F(GeoBuiltIn, GeokeyNeedsAProjection) {
  ::testing::internal::CaptureStderr();
  // A geokey with no projection on its side only warns; the flag picks source (true) or target
  // (false), as the two messages show.
  geo.set_geokey(32632, true);
  geo.set_geokey(32633, false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "WARNING: source_projection not set despite geokey 32632\n"
            "WARNING: target_projection not set despite geokey 32633\n");
}

class GeoLinearUnits : public HaltingOff<> {};

TEST_F(GeoLinearUnits, OnlyMetreFootAndSurveyFoot) {
  GeoProjectionConverter geo;
  // The target factor for 9002 is 1/0.3048, so target factors turn metres into the unit.
  EXPECT_TRUE(geo.set_ProjLinearUnitsGeoKey(9002, false));
  EXPECT_EQ(geo.target_coordinate_factor, 3.280839895013123);
  EXPECT_TRUE(geo.set_ProjLinearUnitsGeoKey(9003, true));
  // The source factor for 9003 is metres per US survey foot, so source factors turn the unit into
  // metres.
  EXPECT_EQ(geo.source_coordinate_factor, 0.3048006096012);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(geo.set_ProjLinearUnitsGeoKey(9004, true));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR: set_ProjLinearUnitsGeoKey: look-up for 9004 not implemented\n");
  EXPECT_EQ(geo.source_coordinate_factor, 0.3048006096012);
}

TEST(GeoUnitConversion, MetresAndDegrees) {
  // unit2meter multiplies by metres per unit: 10 feet give 3.048 metres.
  EXPECT_EQ(unit2meter(10, 9001, false), 10);
  EXPECT_EQ(unit2meter(10, 9002, false), 10 * 0.3048);
  EXPECT_EQ(unit2meter(10, 9003, false), 10 * 0.3048006096012);
  EXPECT_EQ(unit2decdeg(12.5, 9102, false), 12.5);
  // Unit 9105 is grads, 0.9 degrees each, so 100 give 90.
  EXPECT_EQ(unit2decdeg(100, 9105, false), 90);
  // Unit 9110 packs degrees, minutes and seconds as DDD.MMSS: 46.5728 is 46° 57' 28". The sign
  // applies to the whole value.
  EXPECT_DOUBLE_EQ(unit2decdeg(46.5728, 9110, false), 46 + 57.0 / 60 + 28.0 / 3600);
  EXPECT_DOUBLE_EQ(unit2decdeg(-46.5728, 9110, false), -(46 + 57.0 / 60 + 28.0 / 3600));
  // The first decimal is tens of minutes: 40.3 reads as 40° 30', which is 40.5 degrees.
  EXPECT_DOUBLE_EQ(unit2decdeg(40.3, 9110, false), 40.5);
  // Every digit of the seconds counts: Alaska zone 1's azimuth.
  EXPECT_DOUBLE_EQ(unit2decdeg(323.07483685, 9110, false), 323 + 7.0 / 60 + 48.3685 / 3600);
  // The digits after the point split as MM=00, SS=00 and then 000001 as fractions of a second,
  // giving -0.000001 seconds.
  EXPECT_DOUBLE_EQ(unit2decdeg(-0.0000000001, 9110, false), -0.000001 / 3600);
  // At 2^53 a double holds no fraction, so there are no minutes or seconds to split off and the
  // value comes back unchanged.
  EXPECT_EQ(unit2decdeg(9007199254740992.0, 9110, false), 9007199254740992.0);
  ::testing::internal::CaptureStderr();
  // Unknown units give 0.0. Three calls leave two lines, and the calls with false are the ones
  // that print, so true keeps the warning back.
  EXPECT_EQ(unit2meter(10, 9122, false), 0.0);
  EXPECT_EQ(unit2decdeg(10, 9001, false), 0.0);
  EXPECT_EQ(unit2decdeg(10, 9001, true), 0.0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "SERIOUS WARNING: unit 9122 not known\nSERIOUS WARNING: unit 9001 not known\n");
}

// ------------------------------------------------------------------ data files

const char* const PCS_HEADER =
    "COORD_REF_SYS_CODE,COORD_REF_SYS_NAME,UOM_CODE,SOURCE_GEOGCRS_CODE,COORD_OP_CODE,COORD_OP_METHOD_CODE,SHOW_CRS,"
    "DEPRECATED,a,b,PARAMETER_VALUE_1,PARAMETER_UOM_1,PARAMETER_CODE_1\n";

// After the fixed columns and two empty fields, each parameter follows as value, unit and a code,
// with no code after the last value. 32018 ends in "\r\n" and gives its angles in 9110; 3001 gives
// its angles in grads; 3006 has a quoted name holding a comma; 3007 gives one angle in the unknown
// unit 9122.
const std::string PCS_ROWS = std::string(PCS_HEADER) +
    "2193,NZGD2000 / New Zealand Transverse Mercator 2000,9001,4167,19971,9807,1,0,,,0,9102,8801,173,9102,8802,"
    "0.9996,9201,8805,1600000,9001,8806,10000000,9001\n"
    "2236,NAD83 / Florida East (ftUS),9003,4269,15318,9807,1,0,,,24.33333333333333,9102,8801,-81,9102,8802,"
    "0.999941177,9201,8805,656166.667,9003,8806,0,9003\n"
    "26941,NAD83 / California zone 1,9001,4269,10401,9802,1,0,,,39.33333333333334,9102,8821,-122,9102,8822,"
    "41.66666666666666,9102,8823,40,9102,8824,2000000,9001,8826,500000,9001\n"
    "32018,NAD27 / New York Long Island,9003,4267,15335,9802,1,0,,,40.3,9110,8821,-74,9110,8822,40.4,9110,8823,"
    "41.02,9110,8824,2000000,9003,8826,100000,9003\r\n"
    "3000,LCC one parallel,9001,4326,1,9801,1,0,,,18,9102,8801,-77,9102,8802,0.9999,9201,8805,250000,9001,8806,"
    "150000,9001\n"
    "3001,In grads,9002,4326,1,9807,1,0,,,52,9105,8801,0,9105,8802,0.99987742,9201,8805,600000,9001,8806,2200000,9001\n"
    "28992,Amersfoort / RD New,9001,4289,19914,9809,1,0,,,52.15616055555555,9102,8801,5.38763888888889,9102,8802,"
    "0.9999079,9201,8805,155000,9001,8806,463000,9001\n"
    "26931,NAD83 / Alaska zone 1,9001,4269,15031,9812,1,0,,,5000000,9001,8806,-5000000,9001,8807,57,9102,8811,"
    "-133.6666666666667,9102,8812,323.1301023611111,9102,8813,323.1301023611111,9102,8814,0.9999\n"
    "3005,NAD83 / BC Albers,9001,4269,19984,9822,1,0,,,45,9102,8821,-126,9102,8822,50,9102,8823,58.5,9102,8824,"
    "1000000,9001,8826,0,9001\n"
    "3006,\"Quoted, name\",9001,4326,1,9807,1,0,,,0,9102,8801,15,9102,8802,0.9996,9201,8805,500000,9001,8806,0,9001\n"
    "3007,Unit 9122,9001,4326,1,9807,1,0,,,0,9122,8801,15,9102,8802,1,9201,8805,500000,9001,8806,0,9001\n";

// Rows of awkward shape: quoted names, a datum code "abc", 4602 twice with the first having
// ellipsoid "xyz", a name over 27 characters, trailing columns giving a kind and a base code, a
// prime meridian other than 8901, and a named ellipsoid.
const char* const GCS_ROWS =
    "COORD_REF_SYS_CODE,COORD_REF_SYS_NAME,DATUM_CODE,DATUM_NAME,GREENWICH_DATUM,UOM_CODE,ELLIPSOID_CODE\n"
    "4230,ED50,6230,\"European Datum 1950\",x,y,7022\n"
    "4289,Amersfoort,6289,Amersfoort,x,y,7004\n"
    "4600,Anguilla 1957,6600,x,a,b,7036\n"
    "4601,Antigua 1943,abc,x,a,b,7012\n"
    "4602,Dominica 1945,6602,x,a,b,xyz\n"
    "4602,Dominica 1945,6602,x,a,b,7012\n"
    "4610,\"Xian, 1980\",6610,\"Xian 1980, China\",a,b,7024\n"
    "4611,A datum name that is longer than 27 characters,6611,x,a,b,7030\n"
    "4979,WGS 84,6326,x,8901,0,7030,geographic 3D,4326\n"
    "4936,ETRS89,6258,x,8901,0,7019,geocentric,4258\n"
    "4937,ETRS89,6258,x,8901,0,7019,geographic 3D,4999\n"
    "4938,Kind unknown,6258,x,8901,0,7019,vertical,4258\n"
    "4807,NTF (Paris),6807,x,8903,0,7011\n"
    "4490,CGCS2000,1043,x,8901,0,1024,geographic 2D,4490,ellipsoid,1024,\"CGCS2000\"\n";

// The same datum's heights in metres (9001), US survey feet (9003) and feet (9002).
const char* const VERTCS_ROWS =
    "COORD_REF_SYS_CODE,COORD_REF_SYS_NAME,DATUM_CODE,DATUM_NAME,UOM_CODE,SHOW_CRS\n"
    "5703,NAVD88 height,5103,North American Vertical Datum 1988,9001,1\n"
    "6360,NAVD88 height (ftUS),5103,North American Vertical Datum 1988,9003,1\n"
    "8228,NAVD88 height (ft),5103,x,9002,1\n";

// Each test gets a fresh directory holding all three files, so removing or altering one cannot
// reach another test.
class GeoDataFiles : public HaltingOff<> {
 protected:
  GeoDataDir data;
  GeoProjectionConverter geo;
  void SetUp() override {
    HaltingOff<>::SetUp();
    data.write("pcs.csv", PCS_ROWS);
    data.write("gcs.csv", GCS_ROWS);
    data.write("vertcs.csv", VERTCS_ROWS);
    geo.set_program_directory(data.program_directory());
  }
  // Parses with stderr captured; answers it.
  std::string parse(const Words& words) {
    ::testing::internal::CaptureStderr();
    geo_parse(geo, words);
    return ::testing::internal::GetCapturedStderr();
  }
};

// Lengths are compared in metres after conversion. For 32018, 2000000 US survey feet become
// 609601.2192 m, and the 9110 angles 40.3, 40.4 and 41.02 become 40.5, 40+40/60 and 41+2/60.
TEST_F(GeoDataFiles, ProjectedCodes) {
  const F64 survey_foot = 0.3048006096012;
  struct Case {
    I16 code;
    GeoProjectionKind kind;
    I32 gcs;
    I16 units;
    const char* name;
    std::vector<F64> values;  // fe, fn, then the kind's angles and scale in record order
  } cases[] = {
      {2193, GeoProjectionKind::TM, 4167, 9001, "NZGD2000 / New Zealand Transverse Mercator 2000",
       {1600000, 10000000, 0, 173, 0.9996}},
      {2236, GeoProjectionKind::TM, 4269, 9003, "NAD83 / Florida East (ftUS)",
       {656166.667 * survey_foot, 0, 24.33333333333333, -81, 0.999941177}},
      {26941, GeoProjectionKind::LCC, 4269, 9001, "NAD83 / California zone 1",
       {2000000, 500000, 39.33333333333334, -122, 41.66666666666666, 40}},
      {32018, GeoProjectionKind::LCC, 4267, 9003, "NAD27 / New York Long Island",
       {2000000 * survey_foot, 100000 * survey_foot, 40.5, -74, 40 + 40.0 / 60, 41 + 2.0 / 60}},
      {3000, GeoProjectionKind::LCC, 4326, 9001, "LCC one parallel", {250000, 150000, 18, -77, 18, 18}},
      {3001, GeoProjectionKind::TM, 4326, 9002, "In grads", {600000, 2200000, 52 * 0.9, 0, 0.99987742}},
      {28992, GeoProjectionKind::OS, 4289, 9001, "Amersfoort / RD New",
       {155000, 463000, 52.15616055555555, 5.38763888888889, 0.9999079}},
      {26931, GeoProjectionKind::HOM, 4269, 9001, "NAD83 / Alaska zone 1",
       {5000000, -5000000, 57, -133.6666666666667, 323.1301023611111, 323.1301023611111, 0.9999}},
      {3005, GeoProjectionKind::AEAC, 4269, 9001, "NAD83 / BC Albers", {1000000, 0, 45, -126, 50, 58.5}},
      {3006, GeoProjectionKind::TM, 4326, 9001, "Quoted, name", {500000, 0, 0, 15, 0.9996}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    GeoProjectionConverter one;
    one.set_program_directory(data.program_directory());
    std::string description;
    ::testing::internal::CaptureStderr();
    // true puts the code on the source side, which is what get_projection(true) and gcs_code are
    // read from below.
    EXPECT_TRUE(one.set_epsg_code(c.code, &description, true));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(description, c.name);
    const GeoProjectionRecord* r = one.get_projection(true);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->geokey, c.code);
    EXPECT_EQ(r->gcs, c.gcs);
    EXPECT_EQ(r->description, c.name);
    EXPECT_EQ(one.gcs_code, c.gcs);
    // The key follows the row's UOM_CODE column. For 3001 that is feet (9002), although its false
    // easting, given in 9001, stays 600000 m: each parameter is converted by its own unit.
    EXPECT_EQ(one.get_ProjLinearUnitsGeoKey(true), c.units);
    EXPECT_TRUE(one.source_coordinate_units_given);
    std::vector<F64> values = {r->false_easting_meter, r->false_northing_meter};
    switch (c.kind) {
      case GeoProjectionKind::LCC:
        // The parallels are compared in file order: 26941 gives 41.67 first and 40 second, and the
        // record keeps them that way.
        values.insert(values.end(), {r->lat_origin_degree, r->long_meridian_degree, r->first_std_parallel_degree,
                                     r->second_std_parallel_degree});
        break;
      case GeoProjectionKind::AEAC:
        values.insert(values.end(), {r->lat_center_degree, r->long_center_degree, r->first_std_parallel_degree,
                                     r->second_std_parallel_degree});
        break;
      case GeoProjectionKind::HOM:
        values.insert(values.end(), {r->lat_center_degree, r->long_center_degree, r->azimuth_degree,
                                     r->rectified_grid_angle_degree, r->scale_factor});
        break;
      default:
        values.insert(values.end(), {r->lat_origin_degree, r->long_meridian_degree, r->scale_factor});
        break;
    }
    ASSERT_EQ(values.size(), c.values.size());
    for (size_t k = 0; k < values.size(); k++) EXPECT_DOUBLE_EQ(values[k], c.values[k]) << k;
    // The one-parallel conic keeps its scale.
    if (c.code == 3000) {
      // Both parallels of the one-parallel conic equal its latitude of origin, 18, and its scale
      // factor of 0.9999 is kept beside them.
      EXPECT_EQ(r->scale_factor, 0.9999);
    }
    // Every code of the file makes the coded key list.
    EXPECT_EQ(geo_key_records(one).directory,
              geo_directory({key(1024, 1), key(1025, 1), key(3072, (U16)c.code), key(3076, (U16)c.units),
                             key(4099, 9001)}));
  }
}

TEST_F(GeoDataFiles, EpsgOptionThroughTheFile) {
  // The "using ... EPSG code" lines show only at VERBOSE. The level is set back to INFO straight
  // after, before any check runs.
  set_message_log_level(VERBOSE);
  const std::string err = parse({"-epsg", "2193", "-target_epsg", "2236"});
  set_message_log_level(INFO);
  // -target_epsg is still looked up and its units set, but a warning says coordinates stay
  // untransformed.
  EXPECT_EQ(err,
            "using projection EPSG code 2193\nusing target projection EPSG code 2236\n"
            "WARNING: '-target_epsg' is not applied: coordinates are not transformed and the keys written describe "
            "the source\n");
  EXPECT_EQ(geo.get_ProjLinearUnitsGeoKey(true), 9001);
  EXPECT_EQ(geo.get_ProjLinearUnitsGeoKey(false), 9003);
  // 3.28083333333354 is 1/0.3048006096012, the target factor for US survey feet from 2236.
  EXPECT_EQ(geo.target_coordinate_factor, 3.28083333333354);
}

TEST_F(GeoDataFiles, UnknownUnitOfAParameterOnlyWarns) {
  std::string description;
  ::testing::internal::CaptureStderr();
  // A parameter in an unknown unit costs a warning but not the code, and the remaining parameters
  // still read normally: the longitude comes out as 15.
  EXPECT_TRUE(geo.set_epsg_code(3007, &description, true));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SERIOUS WARNING: unit 9122 not known\n");
  EXPECT_EQ(geo.get_projection(true)->lat_origin_degree, 0.0);
  EXPECT_EQ(geo.get_projection(true)->long_meridian_degree, 15);
}

// The ellipsoid ids are the converter's own numbers, not the file's ellipsoid codes. A failed
// look-up leaves ellipsoid 23, datum "WGS 84" and description "unknown", yet gcs_code still holds
// the requested code.
TEST_F(GeoDataFiles, GeographicCodes) {
  struct Case {
    I16 code;
    bool found;
    int ellipsoid;
    const char* datum;
    const char* err;
  } cases[] = {
      {4230, true, 14, "ED50", ""},
      {4289, true, 3, "Amersfoort", ""},
      {4602, true, 6, "Dominica 1945", ""},  // the line without ellipsoid code is passed over
      {4610, true, 15, "Xian, 1980", ""},
      {4611, true, 23, "A datum name that is longer", ""},
      {4600, false, 23, "WGS 84", "WARNING: ellipsoid with EPSG code 7036 for 'Anguilla 1957' not supported\n"},
      {4601, false, 23, "WGS 84", ""},
      {4999, false, 23, "WGS 84", ""},
      // Longitudes from Paris are no longitudes from Greenwich.
      {4807, false, 23, "WGS 84", "WARNING: prime meridian with EPSG code 8903 for 'NTF (Paris)' not supported\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    GeoProjectionConverter one;
    one.set_program_directory(data.program_directory());
    std::string description;
    ::testing::internal::CaptureStderr();
    // 4601, with its non-numeric datum code, and 4999, absent from the file, fail without any
    // message; 4611's datum name comes back cut to its first 27 characters.
    EXPECT_EQ(one.set_gcs(c.code, &description), c.found);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(one.gcs_code, c.code);  // whatever follows
    EXPECT_EQ(one.ellipsoid.id, c.ellipsoid);
    EXPECT_EQ(one.datum_name, c.datum);
    EXPECT_EQ(description, c.found ? c.datum : "unknown");
  }
}

// Geographic and geocentric codes: the keys name the geographic 2D system
// of the datum (a 3D system by its horizontal part), whether built in or
// in the "gcs" file. A line that gives no usable system is refused as
// unknown.
TEST_F(GeoDataFiles, GeographicAndGeocentricCodes) {
  // Geographic keys carry 1024=2 and the system in 2048; geocentric keys carry 1024=3 and no 4099.
  // 4979 is written as 4326 and 4936 as 4258, the base codes in their rows' last columns.
  const std::vector<U16> geographic_4269 = geo_directory({key(1024, 2), key(1025, 1), key(2048, 4269), key(4099, 9001)});
  struct Case {
    Words options;
    GeoProjectionKind kind;
    std::vector<U16> directory;
  } cases[] = {
      {{"-epsg", "4269"}, GeoProjectionKind::LONGLAT, geographic_4269},
      {{"-epsg", "4230"}, GeoProjectionKind::LONGLAT,
       geo_directory({key(1024, 2), key(1025, 1), key(2048, 4230), key(4099, 9001)})},
      {{"-epsg", "4979"}, GeoProjectionKind::LONGLAT,
       geo_directory({key(1024, 2), key(1025, 1), key(2048, 4326), key(4099, 9001)})},
      {{"-epsg", "4936"}, GeoProjectionKind::ECEF, geo_directory({key(1024, 3), key(1025, 1), key(2048, 4258)})},
      // Another datum after the code holds, as after "-longlat".
      {{"-epsg", "4230", "-nad83"}, GeoProjectionKind::LONGLAT, geographic_4269},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    GeoProjectionConverter one;
    one.set_program_directory(data.program_directory());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(geo_parse(one, c.options).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(one.has_projection(true));
    EXPECT_EQ(one.get_projection(true)->kind, c.kind);
    EXPECT_EQ(geo_key_records(one).directory, c.directory);
    // A child given the option text writes the same.
    GeoProjectionConverter child;
    child.set_program_directory(data.program_directory());
    // Feeding geo_unparsed's text back through the parser must rebuild the same keys, so the
    // option text has to name the code fully.
    geo_parse(child, split_option_text(geo_unparsed(one)));
    EXPECT_EQ(geo_key_records(child).directory, c.directory);
  }
  // 4937 points at base 4999, which the file lacks, and 4938 is of kind "vertical". Both are
  // refused as unknown and leave no projection.
  for (const char* code : {"4937", "4938"}) {
    SCOPED_TRACE(code);
    GeoProjectionConverter one;
    one.set_program_directory(data.program_directory());
    ::testing::internal::CaptureStderr();
    geo_parse(one, {"-epsg", code});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string("ERROR: unknown EPSG code in '-epsg ") + code + "'.\n");
    EXPECT_FALSE(one.has_projection(true));
  }
  // Neither is a datum for a projection's keys.
  EXPECT_FALSE(geo.set_gcs(4936));
  EXPECT_FALSE(geo.set_gcs(4979));
}

// Each code sets the source elevation factor to metres per unit, marks the units as given, and
// records the code in vertical_geokey.
TEST_F(GeoDataFiles, VerticalCodes) {
  struct Case {
    I16 code;
    F64 factor;
    I16 vertical_units;
    const char* description;
  } cases[] = {
      {5703, 1.0, 9001, "NAVD88 height"},
      {6360, 0.3048006096012, 9003, "NAVD88 height (ftUS)"},
      {8228, 0.3048, 9002, "NAVD88 height (ft)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    GeoProjectionConverter one;
    one.set_program_directory(data.program_directory());
    std::string description;
    EXPECT_TRUE(one.set_VerticalCSTypeGeoKey(c.code, &description));
    EXPECT_EQ(description, c.description);
    EXPECT_EQ(one.vertical_geokey, c.code);
    EXPECT_EQ(one.source_elevation_factor, c.factor);
    EXPECT_TRUE(one.source_elevation_units_given);
    EXPECT_EQ(one.get_VerticalUnitsGeoKey(true), c.vertical_units);
  }
  // The vertical code brings its own unit into 4099 (9003 for 6360), while the projection's 3076
  // stays in metres.
  EXPECT_EQ(parse({"-utm", "10n", "-vertical_epsg", "6360"}), "");
  EXPECT_EQ(geo_key_records(geo).directory, geo_directory({key(1024, 1), key(1025, 1), key(3072, 32610),
                                                           key(3076, 9001), key(4096, 6360), key(4099, 9003)}));
}

// Rows that cannot be read: the Part's messages, and the caller's error.
TEST_F(GeoDataFiles, BadRows) {
  // Each case builds its own directory. A pcs.csv line gets a line break after it; a vertcs.csv
  // line is added with none.
  struct Case {
    const char* name;
    const char* file;
    std::string line;
    Words options;
    std::string err;
  } cases[] = {
      {"Absent", "pcs.csv", "", {"-epsg", "9999"},
       "WARNING: EPSG code 9999 not found in 'pcs.csv' file\nERROR: unknown EPSG code in '-epsg 9999'.\n"},
      {"NoColumns", "pcs.csv", "7777,Bad", {"-epsg", "7777"},
       "WARNING: failed to scan units, gcs, and transform from '7777,Bad'\nERROR: unknown EPSG code in '-epsg 7777'.\n"},
      {"NotANumber", "pcs.csv", "7778,Bad,9001,abc,1,9807,1", {"-epsg", "7778"},
       "WARNING: failed to scan units, gcs, and transform from '7778,Bad,9001,abc,1,9807,1'\n"
       "ERROR: unknown EPSG code in '-epsg 7778'.\n"},
      {"TrailingJunk", "pcs.csv", "7778,Bad,9001x,4326,1,9807,1", {"-epsg", "7778"},
       "WARNING: failed to scan units, gcs, and transform from '7778,Bad,9001x,4326,1,9807,1'\n"
       "ERROR: unknown EPSG code in '-epsg 7778'.\n"},
      {"UnclosedQuote", "pcs.csv", "7778,\"Bad,9001,4326,1,9807,1", {"-epsg", "7778"},
       "WARNING: failed to scan units, gcs, and transform from '7778,\"Bad,9001,4326,1,9807,1'\n"
       "ERROR: unknown EPSG code in '-epsg 7778'.\n"},
      {"NoParameters", "pcs.csv", "7779,No parameters,9001,4326,1,9807,1,0,,", {"-epsg", "7779"},
       "WARNING: failed to scan TM parameters from '7779,No parameters,9001,4326,1,9807,1,0,,'\n"
       "ERROR: unknown EPSG code in '-epsg 7779'.\n"},
      {"BadParameter", "pcs.csv", "7779,P,9001,4326,1,9807,1,0,,,abc,9102,8801,15,9102,8802,1,9201,8805,0,9001,1,0,9001",
       {"-epsg", "7779"},
       "WARNING: failed to scan TM parameters from '7779,P,9001,4326,1,9807,1,0,,,abc,9102,8801,15,9102,8802,1,9201,"
       "8805,0,9001,1,0,9001'\nERROR: unknown EPSG code in '-epsg 7779'.\n"},
      {"ShortLcc2", "pcs.csv", "7779,L,9001,4326,1,9802,1,0,,,1,9102,1,2,9102,1,3,9102,1,4,9102,1,5,9001,1",
       {"-epsg", "7779"},
       "WARNING: failed to scan LCC(2SP) parameters from '7779,L,9001,4326,1,9802,1,0,,,1,9102,1,2,9102,1,3,9102,1,4,"
       "9102,1,5,9001,1'\nERROR: unknown EPSG code in '-epsg 7779'.\n"},
      {"ShortLcc1", "pcs.csv", "7779,L,9001,4326,1,9801,1,0,,,1,9102,1,2,9102", {"-epsg", "7779"},
       "WARNING: failed to scan LCC(1SP) parameters from '7779,L,9001,4326,1,9801,1,0,,,1,9102,1,2,9102'\n"
       "ERROR: unknown EPSG code in '-epsg 7779'.\n"},
      {"ShortHotine", "pcs.csv", "7779,H,9001,4326,1,9815,1,0,,,1,9001,1,2,9001,1,3,9102,1,4,9102,1,5,9102,1,6,9102,1",
       {"-epsg", "7779"},
       "WARNING: failed to scan HOM parameters from '7779,H,9001,4326,1,9815,1,0,,,1,9001,1,2,9001,1,3,9102,1,4,9102,1,"
       "5,9102,1,6,9102,1'\nERROR: unknown EPSG code in '-epsg 7779'.\n"},
      {"ShortStereographic", "pcs.csv", "7779,O,9001,4326,1,9809,1,0,,,1,9102,1", {"-epsg", "7779"},
       "WARNING: failed to scan OS parameters from '7779,O,9001,4326,1,9809,1,0,,,1,9102,1'\n"
       "ERROR: unknown EPSG code in '-epsg 7779'.\n"},
      {"ShortAlbers", "pcs.csv", "7779,A,9001,4326,1,9822,1,0,,,1", {"-epsg", "7779"},
       "WARNING: failed to scan AEAC parameters from '7779,A,9001,4326,1,9822,1,0,,,1'\n"
       "ERROR: unknown EPSG code in '-epsg 7779'.\n"},
      {"UnitNotKnown", "pcs.csv", "7780,U,9004,4326,1,9807,1", {"-epsg", "7780"},
       "ERROR: set_ProjLinearUnitsGeoKey: look-up for 9004 not implemented\n"
       "WARNING: units 9004 of EPSG code 7780 not implemented.\nERROR: unknown EPSG code in '-epsg 7780'.\n"},
      {"GcsNotKnown", "pcs.csv", "7781,G,9001,4999,1,9807,1", {"-epsg", "7781"},
       "WARNING: GCS 4999 of EPSG code 7781 not implemented.\nERROR: unknown EPSG code in '-epsg 7781'.\n"},
      // A method not implemented refuses the code by that method, named
      // where the row names it, before its unit or datum is looked at.
      {"TransformNotKnown", "pcs.csv", "7782,T,9001,4326,1,9999,1", {"-epsg", "7782"},
       "ERROR: EPSG code 7782 in '-epsg 7782' uses projection method 9999, which is not implemented.\n"},
      {"TransformNamed", "pcs.csv", "7783,T,9122,4999,1,9820,0,1,0,7783,\"Lambert Azimuthal Equal Area\"",
       {"-target_epsg", "7783"},
       "ERROR: EPSG code 7783 in '-target_epsg 7783' uses projection method 9820 'Lambert Azimuthal Equal Area', "
       "which is not implemented.\n"},
      // A code of a method the converter has, on what it lacks: refused by
      // what the row names, before its unit or datum is looked at; the
      // fields there name nothing else.
      {"Lacking", "pcs.csv",
       "7784,E,9084,4999,1,9801,0,1,0,7784,ellipsoid,7042,\"Everest (1830 Definition)\",unit,9084,\"Indian yard\"",
       {"-epsg", "7784"},
       "ERROR: EPSG code 7784 in '-epsg 7784' uses ellipsoid 7042 'Everest (1830 Definition)' and unit 9084 "
       "'Indian yard', which are not implemented.\n"},
      {"LackingGeographic", "pcs.csv", "", {"-epsg", "4490"},
       "ERROR: EPSG code 4490 in '-epsg 4490' uses ellipsoid 1024 'CGCS2000', which is not implemented.\n"},
      {"LackingNothingNamed", "pcs.csv", "7785,K,9001,4326,1,9807,0,1,0,7785,datum,1,\"x\"", {"-epsg", "7785"},
       "WARNING: failed to scan TM parameters from '7785,K,9001,4326,1,9807,0,1,0,7785,datum,1,\"x\"'\n"
       "ERROR: unknown EPSG code in '-epsg 7785'.\n"},
      {"VerticalAbsent", "vertcs.csv", "", {"-vertical_epsg", "1"},
       "WARNING: EPSG code 1 not found in 'vertcs.csv' file\n"
       "WARNING: set_VerticalCSTypeGeoKey: look-up for 1 not implemented\n"
       "ERROR: unknown vertical EPSG code in '-vertical_epsg 1'.\n"},
      {"VerticalShort", "vertcs.csv", "5705,short", {"-vertical_epsg", "5705"},
       "WARNING: failed to scan units from '5705,short'\nERROR: unknown vertical EPSG code in '-vertical_epsg 5705'.\n"},
      {"VerticalUnit", "vertcs.csv", "5704,bad unit,5103,x,9122,1", {"-vertical_epsg", "5704"},
       "ERROR: set_VerticalUnitsGeoKey: look-up for 9122 not implemented\n"
       "WARNING: units 9122 of EPSG code 5704 not implemented.\n"
       "ERROR: unknown vertical EPSG code in '-vertical_epsg 5704'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeoDataDir bad;
    bad.write("pcs.csv", PCS_ROWS + c.line + (std::string(c.file) == "pcs.csv" ? "\n" : ""));
    bad.write("gcs.csv", GCS_ROWS);
    bad.write("vertcs.csv", std::string(VERTCS_ROWS) + (std::string(c.file) == "vertcs.csv" ? c.line : ""));
    GeoProjectionConverter one;
    one.set_program_directory(bad.program_directory());
    ::testing::internal::CaptureStderr();
    geo_parse(one, c.options);
    // Every case checks the full message text in order, such as the unit error before the warning
    // that names the code.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    // A refused code sets nothing: no projection, and vertical_geokey stays 0.
    EXPECT_FALSE(one.has_projection(true));
    EXPECT_EQ(one.vertical_geokey, 0);
  }
}

// Each file that cannot be opened is reported with its full path. gcs.csv is not reported until
// set_gcs needs it.
TEST_F(GeoDataFiles, MissingFiles) {
  GeoDataDir empty;
  GeoProjectionConverter one;
  one.set_program_directory(empty.program_directory());
  ::testing::internal::CaptureStderr();
  geo_parse(one, {"-epsg", "2193", "-vertical_epsg", "5703", "-epsg", "32633"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "WARNING: cannot open [" + empty.path("pcs.csv") + "]. please check your installation.\n"
            "ERROR: unknown EPSG code in '-epsg 2193'.\n"
            "WARNING: cannot open [" + empty.path("vertcs.csv") + "]. please check your installation.\n"
            "ERROR: unknown vertical EPSG code in '-vertical_epsg 5703'.\n");
  // The later built-in code 32633 applies even after the failed 2193 on the same line.
  EXPECT_EQ(one.get_projection(true)->geokey, 32633);  // built-in codes need no file
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(one.set_gcs(4230));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "WARNING: cannot open [" + empty.path("gcs.csv") + "]. please check your installation.\n");
}

// The files are read once; later look-ups scan what was read.
TEST_F(GeoDataFiles, ReadOnce) {
  // These first look-ups read pcs.csv and vertcs.csv; removing them afterwards shows whether later
  // look-ups go back to disk.
  EXPECT_TRUE(geo.set_epsg_code(2193, nullptr, true));
  EXPECT_TRUE(geo.set_VerticalCSTypeGeoKey(5703));
  data.remove("pcs.csv");
  data.remove("vertcs.csv");
  ::testing::internal::CaptureStderr();
  // Both codes are found with nothing printed, so the rows read the first time are still held.
  EXPECT_TRUE(geo.set_epsg_code(26941, nullptr, true));
  EXPECT_TRUE(geo.set_VerticalCSTypeGeoKey(6360));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A line longer than a line may be (2047 characters) is refused when looked
// up, whatever its length; the lines around it still serve.
TEST_F(GeoDataFiles, LinesLongerThanALine) {
  // tail is a full TM parameter list. "8001," is 5 characters, so padding of 2047 - 5 -
  // tail.size() 'n's makes the line exactly 2047 long.
  const std::string tail = ",9001,4326,1,9807,1,0,,,0,9102,8801,15,9102,8802,1,9201,8805,0,9001,1,0,9001";
  const std::string just = "8001," + std::string(2047 - 5 - tail.size(), 'n') + tail;
  ASSERT_EQ(just.size(), 2047u);
  // One character more than the limit, at 2048.
  const std::string over = "8002," + std::string(2048 - 5 - tail.size(), 'n') + tail;
  const std::string huge = "8003," + std::string(100000, 'n') + tail;
  GeoDataDir odd;
  odd.write("pcs.csv", just + "\n" + over + "\n" + huge + "\n" + PCS_ROWS);
  // The only gcs.csv line runs past 5000 characters; the vertcs.csv line runs past 3000 and has no
  // final line break.
  odd.write("gcs.csv", "4600," + std::string(5000, 'g') + ",1,x,a,b,7030\n");
  odd.write("vertcs.csv", "5999," + std::string(3000, 'v') + ",1,2,9001,1");  // no final line break
  GeoProjectionConverter one;
  one.set_program_directory(odd.program_directory());
  ::testing::internal::CaptureStderr();
  // 8001, at exactly 2047 characters, is accepted; 8002 and 8003 are refused with one warning
  // each; 2193, after both, is still found, so reading picks up at the next line.
  EXPECT_TRUE(one.set_epsg_code(8001, nullptr, true));
  EXPECT_FALSE(one.set_epsg_code(8002, nullptr, true));
  EXPECT_FALSE(one.set_epsg_code(8003, nullptr, true));
  EXPECT_TRUE(one.set_epsg_code(2193, nullptr, true));
  EXPECT_FALSE(one.set_gcs(4600));
  EXPECT_FALSE(one.set_VerticalCSTypeGeoKey(5999));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "WARNING: line of EPSG code 8002 in '" + odd.path("pcs.csv") + "' is longer than 2047 characters\n"
            "WARNING: line of EPSG code 8003 in '" + odd.path("pcs.csv") + "' is longer than 2047 characters\n"
            "WARNING: line of EPSG code 4600 in '" + odd.path("gcs.csv") + "' is longer than 2047 characters\n"
            "WARNING: line of EPSG code 5999 in '" + odd.path("vertcs.csv") + "' is longer than 2047 characters\n");
}

// Bytes that are no text at all make look-ups fail, nothing worse.
TEST_F(GeoDataFiles, Garbage) {
  std::string garbage;
  // 7919 is odd, so k*7919 mod 256 runs through all 256 byte values in every 256 steps, including
  // zero bytes and line breaks; for k = 1 it is 239.
  for (int k = 0; k < 5000; k++) garbage += (char)((k * 7919) % 256);
  GeoDataDir odd;
  // 7000 has an unclosed quote followed by zero bytes and a comma; 7001 has only empty fields.
  odd.write("pcs.csv", garbage + "\n7000,\"" + std::string("\0\0,", 3) + "\n7001,,,,,,,,,,,,,,,,,,,,\n" + garbage);
  odd.write("gcs.csv", garbage);
  odd.write("vertcs.csv", garbage + "\n5999,\"\n");
  GeoProjectionConverter one;
  one.set_program_directory(odd.program_directory());
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(one.set_epsg_code(7000, nullptr, true));
  EXPECT_FALSE(one.set_epsg_code(7001, nullptr, true));
  EXPECT_FALSE(one.set_gcs(4999));
  EXPECT_FALSE(one.set_VerticalCSTypeGeoKey(5999));
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(one.has_projection(true));
}

}  // namespace
