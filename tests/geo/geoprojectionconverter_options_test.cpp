// The converter's options: what each takes and leaves, its messages, and bad
// values, with the whole stderr compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geo/geoprojectionconverter.hpp"
#include "support/geo_keys.hpp"
#include "support/halting_off.hpp"
#include "support/temp_dir.hpp"

namespace {

using Words = std::vector<std::string>;

// Parses with the messages at VERBOSE level; answers stderr.
std::string verbose_parse(GeoProjectionConverter& geo, const Words& words, Words* left = nullptr) {
  // Saves the current log level so it can be put back after the parse; otherwise every later test
  // in the run would print at VERBOSE.
  const LAS_MESSAGE_TYPE level = get_message_log_level();
  // VERBOSE is needed because the "using ..." lines and the not-applied warnings compared in
  // VerboseMessages are only expected at this level; plain parses in the other tests print none of
  // them.
  set_message_log_level(VERBOSE);
  ::testing::internal::CaptureStderr();
  // Only the parse runs while stderr is captured, so the answer holds exactly the converter's
  // messages for these words and nothing else.
  const Words remaining = geo_parse(geo, words);
  const std::string err = ::testing::internal::GetCapturedStderr();
  set_message_log_level(level);
  // The leftover words are optional to the caller: VerboseMessages passes a vector to check that
  // every word was taken, while a null pointer just drops them.
  if (left) *left = remaining;
  return err;
}

// The warning of the first target option stored: it does not reproject.
std::string not_applied(const char* option) {
  // Builds the exact warning line, trailing newline included, so a case can append it to the
  // "using target projection" line and compare the whole stderr with one equality.
  return std::string("WARNING: '") + option +
         "' is not applied: coordinates are not transformed and the keys written describe the source\n";
}

// Each case gets a fresh converter, so at most one target option per case has been stored before
// and the warning appears once. The messages are compared whole, which pins down number
// formatting: for example '-target_tm 1500000 0 feet' reports the false easting as 457200 [m],
// that is 1500000 * 0.3048, and ellipsoid ids print padded to two places, ' 5' beside '11'.
TEST(GeoOptions, VerboseMessages) {
  struct Case {
    Words options;
    std::string messages;
  } cases[] = {
      {{"-utm", "32north"}, "using projection UTM 'UTM zone 32N'\n"},
      {{"-target_utm", "56s"}, "using target projection UTM 'UTM zone 56S'\n" + not_applied("-target_utm")},
      {{"-target_utm", "auto"}, "using target projection UTM 'auto select'\n" + not_applied("-target_utm")},
      {{"-nad83"}, "using datum 'NAD83' with ellipsoid 'GRS 1980'\n"},
      {{"-nad27"}, "using datum 'NAD27' with ellipsoid 'Clarke 1866'\n"},
      {{"-osgb1936"}, "using datum 'OSGB1936' with ellipsoid 'Airy'\n"},
      {{"-wgs72"}, "using ellipsoid 'WGS 72'\n"},
      {{"-grs80"}, "using ellipsoid '11 - GRS 1980 (6.37814e+06 0.00669438)'\n"},
      {{"-ellipsoid", "5"}, "using ellipsoid ' 5 - Clarke 1866 (6.37821e+06 0.00676866)'\n"},
      {{"-longlat"}, "using projection 'longitude/latitude'\n"},
      {{"-target_latlong"}, "using target projection 'latitude/longitude'\n" + not_applied("-target_latlong")},
      {{"-ecef"}, "using projection 'earth-centered earth-fixed'\n"},
      {{"-epsg", "32633"}, "using projection EPSG code 32633\n"},
      {{"-target_epsg", "4326"}, "using target projection EPSG code 4326\n" + not_applied("-target_epsg")},
      {{"-vertical_epsg", "5050"}, "using vertical EPSG code 5050\n"},
      {{"-lcc", "609601.22", "0", "meter", "33.75", "-79", "34.33333", "36.16666"},
       "using LCC projection 'false east/north: 609601/0 [m], origin lat/ meridian long: 33.75/-79, parallel "
       "1st/2nd: 34.3333/36.1667'\n"},
      {{"-target_tm", "1500000", "0", "feet", "47", "-120.833333", "0.99996"},
       "using TM target projection 'false east/north: 457200/0 [m], origin lat/meridian long: 47/-120.833, scale: "
       "0.99996'\n" +
           not_applied("-target_tm")},
      {{"-aeac", "1000000", "0", "m", "45", "-126", "50", "58.5"},
       "using AEAC projection 'false east/north: 1e+06/0 [m], center lat/long: 45/-126, parallel 1st/2nd: 50/58.5'\n"},
      // One warning, for the first target option.
      {{"-feet", "-vertical_navd88", "-target_precision", "0.01", "-target_feet"}, not_applied("-target_precision")},
  };
  // The trace prints the option words, so a failing case in this table can be told apart from the
  // others.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    GeoProjectionConverter geo;
    Words left;
    EXPECT_EQ(verbose_parse(geo, c.options, &left), c.messages);
    // Every case must consume all of its words, values included; a leftover would mean an option
    // took too few arguments.
    EXPECT_TRUE(left.empty());
  }
}

// The converter removes only the words it knows, with their values, and answers the rest in their
// original order. '-vertical_foo' and '-proj_unknown' are both left, yet the latter still marks
// the projection-library options as given.
TEST(GeoOptions, TakesItsOwnAndLeavesTheRest) {
  GeoProjectionConverter geo;
  const Words left = geo_parse(geo, {"-i", "in.las", "-utm", "32n", "-step", "1", "-vertical_foo", "-nad83",
                                     "-target_feet", "-o", "out.las", "-proj_unknown", "-feet"});
  EXPECT_EQ(left, (Words{"-i", "in.las", "-step", "1", "-vertical_foo", "-o", "out.las", "-proj_unknown"}));
  EXPECT_TRUE(geo.proj_options_given);  // any word beginning with "-proj_" counts
  // 4269 comes from '-nad83'; the '-utm 32n' before it does not block the datum from changing the
  // geographic code.
  EXPECT_EQ(geo.gcs_code, 4269);
  // The trailing '-feet' is taken even after '-o out.las', so its position among foreign words
  // does not matter: the source factor becomes 0.3048, metres per foot.
  EXPECT_EQ(geo.source_coordinate_factor, 0.3048);
  // Target factors run the other way, units per metre: 1 / 0.3048 = 3.280839895013123.
  EXPECT_EQ(geo.target_coordinate_factor, 3.280839895013123);
}

// A help word stops the parse at once: it and every word after it come back untouched, while the
// words before it are taken. So '-nad83' never runs and the code stays at 4326, not the 4269 that
// '-nad83' gives above.
TEST(GeoOptions, HelpEndsTheParse) {
  for (const char* help : {"-h", "-hh", "-help"}) {
    GeoProjectionConverter geo;
    const Words left = geo_parse(geo, {"-utm", "32n", help, "-nad83", "-feet"});
    EXPECT_EQ(left, (Words{help, "-nad83", "-feet"}));
    EXPECT_EQ(geo.gcs_code, 4326);
  }
}

// Checks that usage is generated from the option table: the text must begin with the datum
// section, and each searched line is wrapped in newlines so that it matches a whole line, not a
// prefix of a longer one.
TEST(GeoOptions, UsageFromTheTable) {
  GeoProjectionConverter geo;
  ::testing::internal::CaptureStderr();
  geo.usage();
  const std::string usage = ::testing::internal::GetCapturedStderr();
  // rfind with start position 0 can only match at the very beginning, so this is a starts-with
  // test; the usage is printed on failure.
  EXPECT_EQ(usage.rfind("Datum and reference ellipsoid\n  -ellipsoid ellipsoid_id\n  -wgs72\n", 0), 0u) << usage;
  for (const char* line : {"\n  -vertical_navd88\n", "\n  -vertical_epsg EPSG code\n",
                           "\n  -lcc false_easting false_northing unit lat_origin long_meridian first_std_parallel "
                           "second_std_parallel\n",
                           "\n  -target_utm zone\n", "\n  -elevation_survey_feet\n", "\n  -proj_info keyword ...\n"}) {
    EXPECT_NE(usage.find(line), std::string::npos) << line;
  }
}

// One table covers the four factor and flag pairs through pointers to members. Source factors are
// metres per unit (foot 0.3048, survey foot 0.3048006096012). Target factors are their reciprocals
// (3.280839895013123 and 3.28083333333354). Both spellings of survey feet must give the same
// value.
TEST(GeoOptions, UnitOptionsSetFactorAndGivenFlag) {
  struct Case {
    const char* option;
    F64 GeoProjectionConverter::*factor;
    bool GeoProjectionConverter::*given;
    F64 value;
  } cases[] = {
      {"-surveyfeet", &GeoProjectionConverter::source_coordinate_factor,
       &GeoProjectionConverter::source_coordinate_units_given, 0.3048006096012},
      {"-survey_feet", &GeoProjectionConverter::source_coordinate_factor,
       &GeoProjectionConverter::source_coordinate_units_given, 0.3048006096012},
      {"-target_surveyfeet", &GeoProjectionConverter::target_coordinate_factor,
       &GeoProjectionConverter::target_coordinate_units_given, 3.28083333333354},
      {"-target_survey_feet", &GeoProjectionConverter::target_coordinate_factor,
       &GeoProjectionConverter::target_coordinate_units_given, 3.28083333333354},
      {"-feet", &GeoProjectionConverter::source_coordinate_factor,
       &GeoProjectionConverter::source_coordinate_units_given, 0.3048},
      {"-target_feet", &GeoProjectionConverter::target_coordinate_factor,
       &GeoProjectionConverter::target_coordinate_units_given, 3.280839895013123},
      {"-meter", &GeoProjectionConverter::source_coordinate_factor,
       &GeoProjectionConverter::source_coordinate_units_given, 1.0},
      {"-target_meter", &GeoProjectionConverter::target_coordinate_factor,
       &GeoProjectionConverter::target_coordinate_units_given, 1.0},
      {"-elevation_surveyfeet", &GeoProjectionConverter::source_elevation_factor,
       &GeoProjectionConverter::source_elevation_units_given, 0.3048006096012},
      {"-elevation_survey_feet", &GeoProjectionConverter::source_elevation_factor,
       &GeoProjectionConverter::source_elevation_units_given, 0.3048006096012},
      {"-target_elevation_surveyfeet", &GeoProjectionConverter::target_elevation_factor,
       &GeoProjectionConverter::target_elevation_units_given, 3.28083333333354},
      {"-target_elevation_survey_feet", &GeoProjectionConverter::target_elevation_factor,
       &GeoProjectionConverter::target_elevation_units_given, 3.28083333333354},
      {"-elevation_feet", &GeoProjectionConverter::source_elevation_factor,
       &GeoProjectionConverter::source_elevation_units_given, 0.3048},
      {"-target_elevation_feet", &GeoProjectionConverter::target_elevation_factor,
       &GeoProjectionConverter::target_elevation_units_given, 3.280839895013123},
      {"-elevation_meter", &GeoProjectionConverter::source_elevation_factor,
       &GeoProjectionConverter::source_elevation_units_given, 1.0},
      {"-target_elevation_meter", &GeoProjectionConverter::target_elevation_factor,
       &GeoProjectionConverter::target_elevation_units_given, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    GeoProjectionConverter geo;
    // The factor is preset to 7.0, a value no option sets, so the check below proves the option
    // wrote the field rather than leaving a default that happens to match.
    geo.*(c.factor) = 7.0;
    EXPECT_TRUE(geo_parse(geo, {c.option}).empty());
    EXPECT_EQ(geo.*(c.factor), c.value);
    EXPECT_TRUE(geo.*(c.given));
    // A unit option sets only the factor and its given flag; it must not make the converter report
    // a projection.
    EXPECT_FALSE(geo.has_projection(true));  // units alone make no keys
  }
}

// The unit word inside a projection's parameters scales the false easting and northing into metres
// by multiplying by the metres-per-unit value. It also sets the matching coordinate factor and
// given flag as if a unit option had been given: metres per unit for the source, units per metre
// for the target.
TEST(GeoOptions, ParameterUnitWordsConvertToMetres) {
  GeoProjectionConverter geo;
  geo_parse(geo, {"-lcc", "1640416.666667", "0", "survey_feet", "47", "-120.833333", "47.5", "48.733333"});
  // 1640416.666667 survey feet times 0.3048006096012 gives the false easting in metres, computed
  // the same way so the doubles compare exactly.
  EXPECT_EQ(geo.get_projection(true)->false_easting_meter, 1640416.666667 * 0.3048006096012);
  EXPECT_EQ(geo.source_coordinate_factor, 0.3048006096012);
  EXPECT_TRUE(geo.source_coordinate_units_given);
  geo_parse(geo, {"-target_lcc", "500000", "1000", "feet", "0", "-93", "29.5", "45.5"});
  EXPECT_EQ(geo.get_projection(false)->false_easting_meter, 500000 * 0.3048);
  EXPECT_EQ(geo.get_projection(false)->false_northing_meter, 1000 * 0.3048);
  EXPECT_EQ(geo.target_coordinate_factor, 3.280839895013123);
  EXPECT_TRUE(geo.target_coordinate_units_given);
  // 'ft' is accepted as a unit word here, and '-transverse_mercator' yields a TM projection; the
  // new source projection replaces the LCC one.
  geo_parse(geo, {"-transverse_mercator", "100", "200", "ft", "1", "2", "0.5"});
  EXPECT_EQ(geo.get_projection(true)->kind, GeoProjectionKind::TM);
  EXPECT_EQ(geo.get_projection(true)->false_northing_meter, 200 * 0.3048);
  EXPECT_EQ(geo.source_coordinate_factor, 0.3048);
  geo_parse(geo, {"-target_aeac", "1", "2", "surveyfeet", "3", "4", "5", "6"});
  // A false easting of 1 survey foot is stored as exactly 0.3048006096012 metres.
  EXPECT_EQ(geo.get_projection(false)->false_easting_meter, 0.3048006096012);
  EXPECT_EQ(geo.target_coordinate_factor, 3.28083333333354);
}

// Within one parse, and across parses on the same converter, the last word for each setting wins:
// '-longlat' replaces the UTM source, and '-target_ecef' replaces the UTM target.
TEST(GeoOptions, LaterSettingsWin) {
  GeoProjectionConverter geo;
  geo_parse(geo, {"-utm", "32n", "-wgs84", "-grs80", "-longlat", "-target_utm", "10n", "-target_ecef"});
  // '-wgs84' sets code 4326, and the following '-grs80' changes only the ellipsoid id to 11,
  // leaving that code.
  EXPECT_EQ(geo.gcs_code, 4326);  // "-grs80" changes only the ellipsoid
  EXPECT_EQ(geo.ellipsoid.id, 11);
  EXPECT_EQ(geo.get_projection(true)->kind, GeoProjectionKind::LONGLAT);
  EXPECT_EQ(geo.get_projection(false)->kind, GeoProjectionKind::ECEF);
  // A datum after a projection keeps the projection.
  geo_parse(geo, {"-utm", "17n", "-nad27"});
  // The converter is reused, so the second parse starts from the first one's state. '-nad27'
  // afterwards sets code 4267 and ellipsoid 5 but keeps zone 17.
  EXPECT_EQ(geo.get_projection(true)->utm_zone, 17);
  EXPECT_EQ(geo.gcs_code, 4267);
  EXPECT_EQ(geo.ellipsoid.id, 5);
}

// Zones are a number followed by a hemisphere word, a hemisphere letter, or a band letter. A
// lower-case 's' means south, but an upper-case 'S' is read as band S and stays northern: '32S'
// gives zone 32 north, while '56s' gives zone 56 south.
TEST(GeoOptions, UtmZoneRewrite) {
  struct Case {
    const char* zone;
    int number;
    bool northern;
  } cases[] = {
      {"32north", 32, true}, {"32n", 32, true}, {"32U", 32, true}, {"55south", 55, false}, {"55s", 55, false},
      {"10n", 10, true},     {"5s", 5, false},  {"9n", 9, true},   {"32S", 32, true},     {"56s", 56, false},
      // The words in any case; an upper-case S alone is band S, a northern one.
      {"55South", 55, false}, {"55SOUTH", 55, false}, {"32North", 32, true}, {"32NORTH", 32, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    GeoProjectionConverter geo;
    // The zone word is consumed together with '-utm', so nothing is left over.
    EXPECT_TRUE(geo_parse(geo, {"-utm", c.zone}).empty());
    ASSERT_TRUE(geo.has_projection(true));
    EXPECT_EQ(geo.get_projection(true)->utm_zone, c.number);
    EXPECT_EQ(geo.get_projection(true)->utm_northern, c.northern);
  }
}

// With one code, '-proj_epsg' sets only the target, and the source stays 0. With two codes, the
// first is the source and the second the target. Each file or string option is stored as given,
// and the converter's own projection stays unset.
TEST(GeoOptions, ProjectionLibraryOptionsAreStored) {
  GeoProjectionConverter geo;
  Words left = geo_parse(geo, {"-proj_epsg", "4326", "-feet"});
  // The '-feet' after the code is not taken as a second code; it is parsed as the ordinary unit
  // option, so no word is left.
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(geo.proj_source_epsg, 0u);
  EXPECT_EQ(geo.proj_target_epsg, 4326u);
  EXPECT_TRUE(geo.proj_options_given);
  geo_parse(geo, {"-proj_epsg", "4326", "6318", "7"});
  EXPECT_EQ(geo.proj_source_epsg, 4326u);
  EXPECT_EQ(geo.proj_target_epsg, 6318u);
  // '-proj_string' takes the next two words as strings even when one starts with a dash, so
  // '-proj=longlat' becomes the source; '-x' after them is left.
  left = geo_parse(geo, {"-proj_string", "-proj=longlat", "+proj=utm +zone=32", "-x"});
  EXPECT_EQ(left, (Words{"-x"}));
  EXPECT_EQ(*geo.proj_source_string, "-proj=longlat");
  EXPECT_EQ(*geo.proj_target_string, "+proj=utm +zone=32");
  TempDir dir;
  // The files are written first because, as MessagesAndWhatIsTaken shows, a file named here must
  // be readable.
  for (const char* name : {"a.json", "a.wkt", "b.wkt"}) dir.write(name, "{}");
  // One file after '-proj_json' sets only the source, leaving the target null; two files after
  // '-proj_wkt' make the second one the target.
  left = geo_parse(geo, {"-proj_json", dir.file("a.json"), "-proj_wkt", dir.file("a.wkt"), dir.file("b.wkt")});
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(*geo.proj_source_json, dir.file("a.json"));
  EXPECT_EQ(geo.proj_target_json, nullptr);
  EXPECT_EQ(*geo.proj_target_wkt, dir.file("b.wkt"));
  // Keywords are read until a word that is not one; '-feet' ends the list and is then parsed as an
  // option.
  left = geo_parse(geo, {"-proj_info", "wkt", "datum", "epsg", "-feet"});
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(geo.proj_parameters.chosen, (Words{"wkt", "datum", "epsg"}));
  // At most seven keywords: an eighth stays.
  left = geo_parse(geo, {"-proj_info", "wkt", "js", "str", "epsg", "el", "datum", "cs", "wkt"});
  EXPECT_EQ(left, (Words{"wkt"}));
  EXPECT_EQ(geo.proj_parameters.chosen.size(), 7u);
  EXPECT_FALSE(geo.has_projection(true));
}

// Bad values with halting off: the Part's messages, and what stays.
class GeoOptionsBad : public HaltingOff<> {};

// With halting off, each bad value prints its messages and the parse goes on. The case table
// records the exact stderr and the words the converter does not take. Depending on the option, a
// rejected value may be consumed, or the option word itself may remain, as with an unknown datum
// or a value missing at the end.
TEST_F(GeoOptionsBad, MessagesAndWhatIsTaken) {
  struct Case {
    const char* name;
    Words options;
    const char* err;
    Words left;
  } cases[] = {
      {"UnknownZone", {"-utm", "32x"},
       "ERROR: utm zone '32x' is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'\n", {}},
      {"ZoneRewritten", {"-target_utm", "17u"},
       "ERROR: utm zone '17u' is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'\n", {}},
      {"ZoneNorthWord", {"-utm", "100north"},
       "ERROR: '-utm' needs 1 argument: zone but '100north' is no valid zone: UTM zones are 1 to 60\n", {}},
      // Nothing may follow the hemisphere or band letter, and no band is I or O.
      {"ZoneTextAfterWord", {"-utm", "55Sud"},
       "ERROR: '-utm' needs 1 argument: zone but '55Sud' is no valid zone: nothing may follow its hemisphere or "
       "band letter\n",
       {}},
      {"ZoneTextAfterLetter", {"-target_utm", "1s0"},
       "ERROR: '-target_utm' needs 1 argument: zone but '1s0' is no valid zone: nothing may follow its "
       "hemisphere or band letter\n",
       {}},
      {"ZoneBandO", {"-utm", "10O"},
       "ERROR: '-utm' needs 1 argument: zone but '10O' is no valid zone: there are no bands I and O\n", {}},
      // A file named for the projection library must be one to read.
      {"ProjWktMissing", {"-proj_wkt", "/nonexistent/x.wkt"},
       "ERROR: cannot read file '/nonexistent/x.wkt' named by '-proj_wkt'\n", {}},
      {"ProjJsonTargetMissing", {"-proj_json", "/", "/nonexistent/y.json"},
       "ERROR: cannot read file '/' named by '-proj_json'\n", {}},
      {"UnknownDatum", {"-nad83xyz"}, "ERROR: unknown datum '-nad83xyz'.\n", {"-nad83xyz"}},
      {"EpsgNotNumber", {"-epsg", "abc"},
       "ERROR: '-epsg' needs 1 argument: EPSG code but 'abc' is not a valid code\n"
       "ERROR: unknown EPSG code in '-epsg abc'.\n",
       {}},
      {"EpsgNegative", {"-target_epsg", "-5"},
       "ERROR: '-target_epsg' needs 1 argument: EPSG code but '-5' is not a valid code\n"
       "ERROR: unknown EPSG code in '-target_epsg -5'.\n",
       {}},
      {"EpsgTooLarge", {"-epsg", "40000"},
       "ERROR: '-epsg' needs 1 argument: EPSG code but 40000 is not a valid code\n"
       "ERROR: unknown EPSG code in '-epsg 40000'.\n",
       {}},
      // 98169 cut to 16 bits would be 32633, a code that exists.
      {"EpsgNotCutTo16Bits", {"-epsg", "98169"},
       "ERROR: '-epsg' needs 1 argument: EPSG code but 98169 is not a valid code\n"
       "ERROR: unknown EPSG code in '-epsg 98169'.\n",
       {}},
      {"VerticalTooLarge", {"-vertical_epsg", "70566"},
       "ERROR: '-vertical_epsg' needs 1 argument: EPSG code but 70566 is not a valid code\n"
       "ERROR: unknown vertical EPSG code in '-vertical_epsg 70566'.\n",
       {}},
      {"VerticalNotNumber", {"-vertical_epsg", "x"},
       "ERROR: '-vertical_epsg' needs 1 argument: EPSG code but 'x' is not a valid code\n"
       "ERROR: unknown vertical EPSG code in '-vertical_epsg x'.\n",
       {}},
      {"Navd88Suffix", {"-vertical_navd88_geoid13"}, "WARNING: unknown specialization of NAVD88 '_geoid13'\n", {}},
      {"PrecisionNotNumber", {"-target_precision", "fine"},
       "ERROR: '-target_precision' needs 1 argument: precision but 'fine' is no valid precision\n", {}},
      {"ProjEpsgNotNumber", {"-proj_epsg", "x4326"}, "ERROR: EPSG code from source 'x4326' not valid\n", {}},
      {"ProjEpsgTargetNotNumber", {"-proj_epsg", "4326", "y"}, "ERROR: EPSG code for the target 'y' not valid\n", {}},
      {"ProjInfoKeyword", {"-proj_info", "wkt", "nope"},
       "ERROR: Invalid parameter 'nope' after '-proj_info' was specified\n", {}},
      {"ProjInfoNone", {"-proj_info", "-feet"}, "ERROR: '-proj_info' needs minimum 1 arguments\n", {}},
      {"ProjEpsgNone", {"-proj_epsg", "-feet"},
       "ERROR: '-proj_epsg' needs at least 1 argument: target PROJ epsg code not specified\n", {"-proj_epsg"}},
      {"ProjJsonNone", {"-proj_json", "-feet"},
       "ERROR: '-proj_json' needs at least 1 argument: target PROJJSON file not specified\n", {"-proj_json"}},
      {"ProjWktEmpty", {"-proj_wkt", ""},
       "ERROR: '-proj_wkt' needs at least 1 argument: target WKT file not specified\n", {"-proj_wkt"}},
      {"ProjStringEmpty", {"-proj_string", ""},
       "ERROR: '-proj_string' needs at least 1 argument: PROJ string not specified\n", {}},
      // Values missing at the end of the command line: nothing is read past it.
      {"EllipsoidAtEnd", {"-ellipsoid"}, "ERROR: '-ellipsoid' needs 1 argument: ellipsoid_id\n", {"-ellipsoid"}},
      {"VerticalEpsgAtEnd", {"-vertical_epsg"}, "ERROR: '-vertical_epsg' needs 1 argument: EPSG code\n",
       {"-vertical_epsg"}},
      {"EpsgAtEnd", {"-feet", "-epsg"}, "ERROR: '-epsg' needs 1 argument: EPSG code\n", {"-epsg"}},
      {"UtmAtEnd", {"-target_utm"}, "ERROR: '-target_utm' needs 1 argument: zone\n", {"-target_utm"}},
      {"StatePlaneAtEnd", {"-sp83"}, "ERROR: '-sp83' needs 1 argument: state_zone\n", {"-sp83"}},
      {"LccShort", {"-lcc", "1", "2", "meter"},
       "ERROR: '-lcc' needs 7 arguments: false_easting false_northing unit lat_origin long_meridian "
       "first_std_parallel second_std_parallel\n",
       {"-lcc", "1", "2", "meter"}},
      {"TmShort", {"-tm", "1"},
       "ERROR: '-tm' needs 6 arguments: false_easting false_northing unit lat_origin long_meridian scale_factor\n",
       {"-tm", "1"}},
      {"AeacShort", {"-target_aeac"},
       "ERROR: '-target_aeac' needs 7 arguments: false_easting false_northing unit lat_center long_center "
       "first_std_parallel second_std_parallel\n",
       {"-target_aeac"}},
      {"PrecisionAtEnd", {"-target_elevation_precision"},
       "ERROR: '-target_elevation_precision' needs 1 argument: precision\n", {"-target_elevation_precision"}},
      {"ProjStringAtEnd", {"-proj_string"},
       "ERROR: '-proj_string' needs at least 1 argument: PROJ string not specified\n", {"-proj_string"}},
  };
  // The trace names the case, because the tables of words alone look alike.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeoProjectionConverter geo;
    ::testing::internal::CaptureStderr();
    // A fresh converter for each case keeps one case's stored settings from changing another
    // case's messages.
    const Words left = geo_parse(geo, c.options);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(left, c.left);
  }
}

// A rejected value leaves the earlier accepted setting in place. Zone 17 survives '-utm 17x',
// vertical code 5103 survives 99999, and the target precision keeps 0.0 after 'x'. The captured
// stderr is discarded because only the resulting state is checked here.
TEST_F(GeoOptionsBad, RejectedValuesChangeNothing) {
  GeoProjectionConverter geo;
  ::testing::internal::CaptureStderr();
  geo_parse(geo, {"-utm", "17n", "-vertical_epsg", "5103", "-utm", "17x", "-epsg", "abc", "-vertical_epsg", "99999",
                  "-target_precision", "x"});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(geo.get_projection(true)->utm_zone, 17);
  EXPECT_EQ(geo.vertical_geokey, 5103);
  // 0.0 is what the converter holds before any precision is given, so this shows that 'x' wrote
  // nothing.
  EXPECT_EQ(geo.target_precision, 0.0);
  // The geoid of an unknown suffix stays as it was.
  geo_parse(geo, {"-vertical_navd88_geoid12b"});
  ::testing::internal::CaptureStderr();
  // The warning for '_geoid13' is captured and dropped; the values checked below are the ones set
  // by '-vertical_navd88_geoid12b'.
  geo_parse(geo, {"-vertical_navd88_geoid13"});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(geo.vertical_geoid, 1145103);
  EXPECT_EQ(geo.vertical_geokey, 5703);
}

// These end the run whatever the halting rule says, after their listings.
class GeoOptionsEnd : public HaltingOff<> {};

// EXPECT_EXIT runs the block in a child process, and the run must end with exit code 3 whatever
// the halting setting. The pattern escapes '(' and '+' for the regex. After the id 1 line come 22
// lines that each start with two spaces, then the id 24 line must be last. With ids padded to two
// places, id 1 starts with three spaces and 24 with two.
TEST_F(GeoOptionsEnd, UnknownEllipsoidListsAll) {
  std::string expected = "ERROR: ellipsoid with id 25 is unknown. use one of those: \n";
  expected += "   1 - Airy \\(6.37756e\\+06 0.00667054\\)\n";
  EXPECT_EXIT(
      {
        forget_message_counts();
        GeoProjectionConverter geo;
        geo_parse(geo, {"-ellipsoid", "25"});
      },
      ::testing::ExitedWithCode(3), "^" + expected + "(  .*\n){22}  24 - Indonesian National 1974 .*\n$");
}

// 'yards' is not a unit word, although 'ft' is accepted, and an empty word is rejected too. Each
// rejection prints three example lines that use the option word as typed. For the empty word, only
// the first line of the message is matched.
TEST_F(GeoOptionsEnd, WrongUnitWordShowsExamples) {
  EXPECT_EXIT(
      {
        forget_message_counts();
        GeoProjectionConverter geo;
        geo_parse(geo, {"-tm", "1", "2", "yards", "3", "4", "5"});
      },
      ::testing::ExitedWithCode(3),
      "^ERROR: wrong options for '-tm'. use like shown in these examples:\n"
      "  -tm 500000 0 meter 0 -93 0.99996\n"
      "  -tm 1500000 0 feet 47 -120.833333 0.99996\n"
      "  -tm 1640416.666667 0 survey_feet 47 -120.833333 0.99996\n$");
  EXPECT_EXIT(
      {
        forget_message_counts();
        GeoProjectionConverter geo;
        geo_parse(geo, {"-target_lcc", "1", "2", "yards", "3", "4", "5", "6"});
      },
      ::testing::ExitedWithCode(3),
      "^ERROR: wrong options for '-lcc'. use like shown in these examples:\n"
      "  -target_lcc 609601.22 0 meter 33.75 -79 34.33333 36.16666\n"
      "  -target_lcc 1640416.666667 0 survey_feet 47.000000 -120.833333 47.5 48.733333\n"
      "  -target_lcc 1500000 0 feet 47.000000 -120.833333 47.5 48.733333\n$");
  EXPECT_EXIT(
      {
        forget_message_counts();
        GeoProjectionConverter geo;
        geo_parse(geo, {"-aeac", "1", "2", "", "3", "4", "5", "6"});
      },
      ::testing::ExitedWithCode(3), "^ERROR: wrong options for '-aeac'. use like shown in these examples:\n");
}

// Both a NAD83 and a NAD27 state-plane option exit on an unknown state code, and the message
// repeats the option and its value.
TEST_F(GeoOptionsEnd, BadStateZoneListsTheDatumsZones) {
  for (const char* option : {"-sp83", "-target_sp27"}) {
    EXPECT_EXIT(
        {
          forget_message_counts();
          GeoProjectionConverter geo;
          geo_parse(geo, {option, "XX"});
        },
        ::testing::ExitedWithCode(3), std::string("^ERROR: bad state code in '") + option + " XX'.\n");
  }
}

// With halting on (the default), an error while parsing ends the run.
TEST(GeoOptionsHalting, ErrorEndsTheRun) {
  // With halting on, the first error ends the child before '-nad83' is parsed, and only the start
  // of the message is matched.
  EXPECT_EXIT(
      {
        forget_message_counts();
        GeoProjectionConverter geo;
        geo_parse(geo, {"-utm", "32x", "-nad83"});
      },
      ::testing::ExitedWithCode(3), "^ERROR: utm zone '32x' is unknown");
  // A projection option with none of its seven values also ends the run, where with halting off it
  // leaves its words unparsed.
  EXPECT_EXIT(
      {
        forget_message_counts();
        GeoProjectionConverter geo;
        geo_parse(geo, {"-lcc"});
      },
      ::testing::ExitedWithCode(3), "^ERROR: '-lcc' needs 7 arguments");
}

}  // namespace
