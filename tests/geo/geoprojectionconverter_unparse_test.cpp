// Option text for child processes: the texts themselves, and that a child
// parsing them ends with the very same keys and unit answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lasutility.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "support/geo_keys.hpp"
#include "support/halting_off.hpp"
#include "support/temp_dir.hpp"

namespace {

using Words = std::vector<std::string>;

// Some lines hold values a parse reports as errors (an empty text).
class GeoUnparseTexts : public HaltingOff<> {};

TEST_F(GeoUnparseTexts, Texts) {
  // Files the projection-library options name must be there to be read.
  TempDir dir;
  for (const char* name : {"a.json", "b.json", "my file.wkt"}) dir.write(name, "{}");
  struct Case {
    Words options;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{"-utm", "32north"}, "-wgs84 -utm 32n "},
      {{"-epsg", "32632"}, "-epsg 32632 "},
      {{"-nad83", "-lcc", "609601.22", "0", "meter", "33.75", "-79", "34.33333", "36.16666"},
       "-nad83 -lcc 609601.220000 0.000000 m 33.750000 -79.000000 34.333330 36.166660 "},
      {{"-lcc", "2000000", "0", "survey_feet", "0", "-93", "29.5", "45.5"},
       "-wgs84 -lcc 609601.21920239995 0.000000 m 0.000000 -93.000000 29.500000 45.500000 -surveyfeet "},
      {{"-tm", "500000", "0", "meter", "0", "-93", "0.99996", "-feet"},
       "-wgs84 -tm 500000.000000 0.000000 m 0.000000 -93.000000 0.999960 -feet "},
      {{"-aeac", "1", "2", "m", "3", "4", "5", "6", "-gda94"},
       "-gda94 -aeac 1.000000 2.000000 m 3.000000 4.000000 5.000000 6.000000 "},
      {{"-longlat", "-nad83_pa11"}, "-nad83_pa11 -longlat "},
      {{"-latlong", "-nad83_harn"}, "-nad83_harn -latlong "},
      {{"-ecef", "-etrs89"}, "-etrs89 -ecef "},
      {{"-utm", "10s", "-osgb1936"}, "-osgb1936 -utm 10s "},
      {{"-target_utm", "auto"}, "-target_utm auto "},
      {{"-target_utm", "56s"}, "-target_utm 56K "},
      {{"-target_utm", "32n", "-target_feet"}, "-target_utm 32N -target_feet "},
      {{"-target_longlat", "-target_elevation_surveyfeet", "-target_precision", "0.01"},
       "-target_longlat -target_elevation_surveyfeet -target_precision 0.010000 "},
      {{"-target_ecef", "-target_elevation_precision", "0.001"}, "-target_ecef -target_elevation_precision 0.001000 "},
      {{"-target_epsg", "32633"}, "-target_epsg 32633 "},
      {{"-meter"}, ""},
      {{"-elevation_surveyfeet"}, "-elevation_surveyfeet "},
      {{"-elevation_feet", "-surveyfeet"}, "-surveyfeet -elevation_feet "},
      {{"-vertical_navd88_geoid12b"}, "-vertical_navd88 "},
      {{"-vertical_epsg", "5050"}, "-vertical_epsg 5050 "},
      {{"-vertical_nzvd2016", "-vertical_cgvd28"}, "-vertical_cgvd28 "},
      {{"-proj_epsg", "4326", "6318"}, "-proj_epsg 4326 6318 "},
      {{"-proj_epsg", "6318"}, "-proj_epsg 6318 "},
      {{"-proj_info", "wkt"}, ""},
      {{"-proj_json", dir.file("a.json"), dir.file("b.json"), "-proj_wkt", dir.file("my file.wkt")},
       "-proj_json " + dir.file("a.json") + " " + dir.file("b.json") + " -proj_wkt \"" + dir.file("my file.wkt") +
           "\" "},
      // Settings the bare Part text would lose.
      {{"-ellipsoid", "5", "-utm", "17n"}, "-wgs84 -ellipsoid 5 -utm 17n "},
      {{"-nad27", "-grs80", "-utm", "17n"}, "-nad27 -ellipsoid 11 -utm 17n "},
      {{"-proj_string", "+proj=utm +zone=32", "+proj=longlat"}, "-proj_string \"+proj=utm +zone=32\" +proj=longlat "},
      {{"-proj_string", ""}, "-proj_string \"\" "},
      {{"-proj_string", "it's \"x\""}, "-proj_string \"it's \\\"x\\\"\" "},
      {{"-epsg", "4326", "-nad83"}, "-epsg 4326 -nad83 "},
      // A target code leaves the datum alone: nothing to set again after it.
      {{"-target_epsg", "26917", "-wgs84", "-utm", "17n"}, "-wgs84 -utm 17n -target_epsg 26917 "},
      // A datum no option selects is given by the code that set it.
      {{"-epsg", "21781", "-longlat"}, "-epsg 21781 -longlat "},
      {{"-epsg", "23700", "-ecef", "-ellipsoid", "5"}, "-epsg 23700 -ellipsoid 5 -ecef "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    GeoProjectionConverter geo;
    ::testing::internal::CaptureStderr();
    // Whatever the parse prints to stderr is captured and thrown away.
    geo_parse(geo, c.options);
    ::testing::internal::GetCapturedStderr();
    // A text that already holds words shows that unparse appends; the returned count covers only
    // what it appended, here the size minus the five characters of the word kept and its blank.
    std::string text = "kept ";
    const I32 written = geo.unparse(text);
    EXPECT_EQ(written, (I32)(text.size() - 5));
    EXPECT_EQ(text, std::string("kept ") + c.text);
  }
}

// A zone of more than two digits (the option refuses it, the setter does
// not) keeps its band letter, which an 'n' would not become.
TEST(GeoUnparse, ZoneOfThreeDigits) {
  GeoProjectionConverter geo;
  EXPECT_TRUE(geo.set_utm_projection("100N", nullptr, true));
  EXPECT_EQ(geo_unparsed(geo), "-wgs84 -utm 100N ");
}

// A datum that neither an option nor a code selects: the ellipsoid at least.
TEST(GeoUnparse, DatumWithoutOption) {
  GeoProjectionConverter geo;
  geo.set_gcs(4291);
  geo.set_longlat_projection(nullptr, true);
  EXPECT_EQ(geo_unparsed(geo), "-ellipsoid 10 -longlat ");
}

TEST(GeoUnparse, UnitAnswers) {
  // Each case gives whether units count as given and the short and long label for source
  // coordinates and elevation: nothing given reads units, coordinate survey feet read sft and
  // surveyfeet while elevation survey feet read ft and feet, and a unit inside the -lcc arguments
  // counts as coordinate units given while -utm alone gives none.
  struct Case {
    Words options;
    bool coordinates_given;
    const char* coordinates_short;
    const char* coordinates_long;
    bool elevation_given;
    const char* elevation_short;
    const char* elevation_long;
  } cases[] = {
      {{}, false, "units", "units", false, "units", "units"},
      {{"-meter", "-elevation_meter"}, true, "m", "meter", true, "m", "meter"},
      {{"-feet", "-elevation_feet"}, true, "ft", "feet", true, "ft", "feet"},
      {{"-survey_feet", "-elevation_surveyfeet"}, true, "sft", "surveyfeet", true, "ft", "feet"},
      {{"-lcc", "1", "2", "ft", "3", "4", "5", "6"}, true, "ft", "feet", false, "units", "units"},
      {{"-utm", "32n"}, false, "units", "units", false, "units", "units"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    GeoProjectionConverter geo;
    geo_parse(geo, c.options);
    EXPECT_EQ(geo.has_coordinate_units(true), c.coordinates_given);
    // The first argument picks the short label when true, the second the source side when true.
    EXPECT_STREQ(geo.get_coordinate_unit_description_string(true, true), c.coordinates_short);
    EXPECT_STREQ(geo.get_coordinate_unit_description_string(false, true), c.coordinates_long);
    EXPECT_EQ(geo.has_elevation_units(true), c.elevation_given);
    EXPECT_STREQ(geo.get_elevation_unit_description_string(true, true), c.elevation_short);
    EXPECT_STREQ(geo.get_elevation_unit_description_string(false, true), c.elevation_long);
  }
  GeoProjectionConverter geo;
  // The long target labels read feet both for target feet and for target elevation survey feet.
  geo_parse(geo, {"-target_feet", "-target_elevation_surveyfeet"});
  EXPECT_STREQ(geo.get_coordinate_unit_description_string(false, false), "feet");
  EXPECT_STREQ(geo.get_elevation_unit_description_string(false, false), "feet");
  // A second parse on the same converter adds target survey feet; its short label is sft, and the
  // source still reports no coordinate units given.
  geo_parse(geo, {"-target_surveyfeet"});
  EXPECT_STREQ(geo.get_coordinate_unit_description_string(true, false), "sft");
  EXPECT_FALSE(geo.has_coordinate_units(true));
}

// Everything a child's converter answers that the run depends on.
struct Answers {
  // Key records of each side as geo_key_records builds them: whether keys were made, the key
  // directory and the double parameters.
  GeoKeyRecords source, target;
  // Unit geokeys each side would write, for coordinates and for elevation.
  I16 linear_units, vertical_units, target_linear_units, target_vertical_units;
  I32 gcs;
  // The geographic code and ellipsoid id are compared as well as the keys.
  int ellipsoid;
};

Answers answers(const GeoProjectionConverter& geo) {
  // A target zone chosen later has no keys yet.
  const GeoProjectionRecord* target = geo.get_projection(false);
  // A UTM target with zone -1 waits for the automatic zone choice, so it gets empty records
  // instead of keys that cannot be built yet, and parent and child then compare equal.
  const bool target_keys = target && !(target->kind == GeoProjectionKind::UTM && target->utm_zone == -1);
  return {geo_key_records(geo, true),
          target_keys ? geo_key_records(geo, false) : GeoKeyRecords{},
          geo.get_ProjLinearUnitsGeoKey(true),
          geo.get_VerticalUnitsGeoKey(true),
          geo.get_ProjLinearUnitsGeoKey(false),
          geo.get_VerticalUnitsGeoKey(false),
          geo.gcs_code,
          geo.ellipsoid.id};
}

void expect_same(const Answers& child, const Answers& parent) {
  // Fields are compared one by one so a failure names the part that differs.
  EXPECT_EQ(child.source.made, parent.source.made);
  EXPECT_EQ(child.source.directory, parent.source.directory);
  EXPECT_EQ(child.source.doubles, parent.source.doubles);
  EXPECT_EQ(child.target.made, parent.target.made);
  EXPECT_EQ(child.target.directory, parent.target.directory);
  EXPECT_EQ(child.target.doubles, parent.target.doubles);
  EXPECT_EQ(child.linear_units, parent.linear_units);
  EXPECT_EQ(child.vertical_units, parent.vertical_units);
  EXPECT_EQ(child.target_linear_units, parent.target_linear_units);
  EXPECT_EQ(child.target_vertical_units, parent.target_vertical_units);
  EXPECT_EQ(child.gcs, parent.gcs);
  EXPECT_EQ(child.ellipsoid, parent.ellipsoid);
}

// Parses the line, hands its option text to a fresh converter as the runner
// hands it to a child (split into words), and compares every answer; the
// child's own text must be the same again.
void round_trip(const Words& line, const std::string& program_directory = "") {
  SCOPED_TRACE(::testing::PrintToString(line));
  GeoProjectionConverter parent;
  // Parent and child get the same program directory so codes looked up in data files resolve alike
  // for both.
  if (!program_directory.empty()) parent.set_program_directory(program_directory);
  // Every line here is valid, so the parse result must be empty for the parent and again for the
  // child.
  EXPECT_TRUE(geo_parse(parent, line).empty());
  const std::string text = geo_unparsed(parent);
  SCOPED_TRACE(text);
  GeoProjectionConverter child;
  if (!program_directory.empty()) child.set_program_directory(program_directory);
  // split_option_text splits the text as the runner does, so a quoted word with blanks or quotes
  // arrives as one word.
  EXPECT_TRUE(geo_parse(child, split_option_text(text)).empty());
  expect_same(answers(child), answers(parent));
  // The child's text must equal the parent's, so one trip reaches a fixed point and a further
  // child would get the same options again.
  EXPECT_EQ(geo_unparsed(child), text);
  // Flags the key records do not show are compared too: whether projection-library options were
  // given and which sides hold a projection.
  EXPECT_EQ(child.proj_options_given, parent.proj_options_given);
  EXPECT_EQ(child.has_projection(true), parent.has_projection(true));
  EXPECT_EQ(child.has_projection(false), parent.has_projection(false));
}

TEST(GeoUnparse, ChildKeysEqualParentKeys) {
  TempDir dir;
  // A blank and an apostrophe in the file names exercise the quoting of paths.
  for (const char* name : {"my source.json", "target.json", "a'b.wkt"}) dir.write(name, "{}");
  const Words lines[] = {
      {"-utm", "32north"},
      {"-utm", "55s", "-feet", "-elevation_surveyfeet", "-vertical_navd88"},
      {"-ellipsoid", "5", "-utm", "17n"},
      {"-grs80", "-utm", "32n"},
      {"-nad83", "-ellipsoid", "14", "-utm", "30n"},
      {"-nad27", "-utm", "17n", "-survey_feet"},
      {"-gda2020", "-utm", "56s"},
      {"-lcc", "1640416.666667", "0", "survey_feet", "47", "-120.833333", "47.5", "48.733333"},
      {"-lcc", "1500000", "0", "feet", "47.000000", "-120.833333", "47.5", "48.733333", "-nad83_2011"},
      {"-tm", "500000", "0", "meter", "0", "-93", "0.99996", "-feet"},
      {"-feet", "-tm", "500000", "0", "meter", "0", "-93", "0.99996"},
      {"-tm", "0.1", "1e-7", "m", "46.95240555555556", "7.439583333333333", "0.9999079"},
      {"-aeac", "1000000", "0", "m", "45", "-126", "50", "58.5", "-vertical_navd88", "-elevation_feet"},
      {"-longlat", "-gda94", "-vertical_epsg", "5050"},
      {"-latlong", "-elevation_surveyfeet"},
      {"-ecef", "-nad27"},
      {"-epsg", "32633", "-nad83"},
      {"-epsg", "4326", "-nad83", "-grs80"},
      {"-epsg", "4978", "-wgs72"},
      {"-epsg", "28355"},
      {"-epsg", "21781", "-feet"},
      {"-feet", "-epsg", "21781"},
      {"-epsg", "23700", "-meter"},
      {"-epsg", "21781", "-longlat"},
      {"-epsg", "23700", "-ecef", "-ellipsoid", "5"},
      {"-epsg", "29185", "-tm", "1", "2", "feet", "3", "4", "0.5"},
      {"-target_epsg", "21781", "-latlong"},
      {"-epsg", "32633", "-target_epsg", "26917"},
      {"-target_epsg", "26917", "-epsg", "32633"},
      {"-target_epsg", "26917", "-wgs84", "-utm", "17n"},
      {"-utm", "17n", "-target_epsg", "26917", "-grs80"},
      {"-utm", "32n", "-target_lcc", "500000", "0", "feet", "0", "-93", "29.5", "45.5", "-target_precision", "0.001"},
      {"-target_tm", "1", "2", "survey_feet", "3", "4", "0.9", "-target_elevation_surveyfeet",
       "-target_elevation_precision", "0.01"},
      {"-target_utm", "auto", "-target_meter"},
      {"-target_utm", "56s", "-target_survey_feet", "-target_elevation_feet"},
      {"-target_aeac", "1", "2", "m", "3", "4", "5", "6", "-target_longlat"},
      {"-proj_epsg", "4326", "6318", "-proj_string", "+proj=utm +zone=32 +datum=WGS84", "+proj=longlat"},
      {"-proj_json", dir.file("my source.json"), dir.file("target.json"), "-proj_wkt", dir.file("a'b.wkt")},
      {"-proj_string", "it's \"x\" \\", "-utm", "10n"},
  };
  // Each line goes through parse, unparse, split and parse again without a data directory.
  for (const Words& line : lines) round_trip(line);
}

// Codes of the data files set units or the elevation units as well: what a
// line changes after them must come after them in the text too.
TEST(GeoUnparse, ChildKeysEqualWithDataFileCodes) {
  GeoDataDir data;
  // Three projected codes: Florida East in US survey feet (9003), New Zealand TM in metres (9001),
  // and a feet code (9002) on geographic code 4167, which no datum option names; unit options
  // before and after them check that the text keeps their order.
  data.write("pcs.csv",
             "COORD_REF_SYS_CODE,COORD_REF_SYS_NAME,UOM_CODE,SOURCE_GEOGCRS_CODE,COORD_OP_CODE,COORD_OP_METHOD_CODE\n"
             "2236,NAD83 / Florida East (ftUS),9003,4269,15318,9807,1,0,,,24.33333333333333,9102,8801,-81,9102,8802,"
             "0.999941177,9201,8805,656166.667,9003,8806,0,9003\n"
             "2193,NZGD2000 / New Zealand Transverse Mercator 2000,9001,4167,19971,9807,1,0,,,0,9102,8801,173,9102,"
             "8802,0.9996,9201,8805,1600000,9001,8806,10000000,9001\n"
             "2000,Feet on a datum without option,9002,4167,1,9807,1,0,,,0,9102,8801,173,9102,8802,1,9201,8805,0,"
             "9002,1,0,9002\n");
  // Two vertical codes for NAVD88, one in metres and one in US survey feet, so elevation options
  // meet a vertical code on either side of it.
  data.write("vertcs.csv", "5703,NAVD88 height,5103,x,9001,1\n6360,NAVD88 height (ftUS),5103,x,9003,1\n");
  data.write("gcs.csv", "");
  const Words lines[] = {
      {"-epsg", "2236"},
      {"-epsg", "2236", "-meter"},
      {"-epsg", "2236", "-feet"},
      {"-feet", "-epsg", "2236"},
      {"-epsg", "2193", "-survey_feet"},
      {"-epsg", "2193", "-nad83"},
      {"-epsg", "2193", "-lcc", "1", "2", "m", "3", "4", "5", "6"},
      {"-epsg", "2000", "-meter", "-longlat"},
      {"-epsg", "2000", "-utm", "33n"},
      {"-epsg", "2000", "-ellipsoid", "14", "-utm", "30n", "-meter"},
      {"-target_epsg", "2236", "-target_meter", "-utm", "17n"},
      {"-utm", "10n", "-vertical_epsg", "6360"},
      {"-utm", "10n", "-vertical_epsg", "6360", "-elevation_meter"},
      {"-utm", "10n", "-elevation_feet", "-vertical_epsg", "5703"},
      {"-utm", "10n", "-vertical_epsg", "5703", "-elevation_feet"},
  };
  // Every line runs with the data directory as the program directory of both converters.
  for (const Words& line : lines) round_trip(line, data.program_directory());
}

}  // namespace
