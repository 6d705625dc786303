// The GeoTIFF keys of command-line projections, compared with the payloads of
// records 34735 and 34736 worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "geo/geoprojectionconverter.hpp"
#include "support/geo_keys.hpp"
#include "support/halting_off.hpp"

namespace {

struct KeyCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<U16> directory;
  std::vector<F64> doubles;
};

// Coded list: projected code, linear unit, vertical unit (and a vertical code).
std::vector<U16> coded(U16 code, U16 unit = 9001, U16 vunit = 9001) {
  return geo_directory({key(1024, 1), key(1025, 1), key(3072, code), key(3076, unit), key(4099, vunit)});
}

const F64 SURVEY_FOOT = 0.3048006096012;

// User-defined transverse Mercator list: unit, datum, vertical unit. Keys
// come in ascending order; the doubles in the order of the parameters:
// origin longitude and latitude, scale, false easting and northing.
std::vector<U16> tm(U16 unit, U16 gcs, U16 vunit = 9001) {
  return geo_directory({key(1024, 1), key(1025, 1), key(2048, gcs), key(3072, 32767), key(3075, 1), key(3076, unit),
                        dbl(3080, 0), dbl(3081, 1), dbl(3082, 3), dbl(3083, 4), dbl(3092, 2), key(4099, vunit)});
}

// User-defined two-parallel conic (kind 8 Lambert, 11 Albers): the parallels,
// then the false origin's longitude, latitude, easting and northing.
std::vector<U16> conic(U16 kind, U16 unit, U16 gcs, U16 vunit = 9001, U16 vertical = 0) {
  std::vector<GeoKey> keys = {key(1024, 1),    key(1025, 1),    key(2048, gcs), key(3072, 32767),
                              key(3075, kind), key(3076, unit), dbl(3078, 0),   dbl(3079, 1),
                              dbl(3084, 2),    dbl(3085, 3),    dbl(3086, 4),   dbl(3087, 5)};
  if (vertical) keys.push_back(key(4096, vertical));
  keys.push_back(key(4099, vunit));
  return geo_directory(keys);
}

const KeyCase KEY_CASES[] = {
    {"UtmWgs84", {"-utm", "32north"}, coded(32632), {}},
    {"UtmWithVertical",
     {"-utm", "32north", "-vertical_navd88"},
     geo_directory({key(1024, 1), key(1025, 1), key(3072, 32632), key(3076, 9001), key(4096, 5703), key(4099, 9001)}),
     {}},
    {"UtmSouth", {"-utm", "55s"}, coded(32755), {}},
    // No code of these zones in these units: user-defined in the unit.
    {"UtmFeet", {"-nad83", "-utm", "17n", "-feet"}, tm(9002, 4269), {-81, 0, 0.9996, 500000 / 0.3048, 0}},
    {"UtmSurveyFeetBoth",
     {"-utm", "32n", "-survey_feet", "-elevation_survey_feet"},
     tm(9003, 4326, 9003),
     {9, 0, 0.9996, 500000 / SURVEY_FOOT, 0}},
    {"LaterUnitWins", {"-utm", "32n", "-feet", "-meter", "-elevation_feet", "-elevation_meter"}, coded(32632), {}},
    {"Longlat", {"-longlat"}, geo_directory({key(1024, 2), key(1025, 1), key(2048, 4326), key(4099, 9001)}), {}},
    {"LatlongWithVertical",
     {"-latlong", "-vertical_wgs84", "-elevation_feet", "-nad83"},
     geo_directory({key(1024, 2), key(1025, 1), key(2048, 4269), key(4096, 5030), key(4099, 9002)}),
     {}},
    {"EcefNeverVertical",
     {"-ecef", "-vertical_navd88"},
     geo_directory({key(1024, 3), key(1025, 1), key(2048, 4326)}),
     {}},
    {"TmFeetAfter",
     {"-tm", "500000", "0", "meter", "0", "-93", "0.99996", "-feet"},
     tm(9002, 4326),
     {-93, 0, 0.99996, 500000 / 0.3048, 0}},
    {"TmUnitWordWins",
     {"-feet", "-tm", "500000", "0", "meter", "0", "-93", "0.99996"},
     tm(9001, 4326),
     {-93, 0, 0.99996, 500000, 0}},
    {"LccNad83",
     {"-nad83", "-lcc", "609601.22", "0", "meter", "33.75", "-79", "34.33333", "36.16666"},
     conic(8, 9001, 4269),
     {34.33333, 36.16666, -79, 33.75, 609601.22, 0}},
    {"LccSurveyFeet",
     {"-lcc", "1640416.666667", "0", "survey_feet", "47", "-120.833333", "47.5", "48.733333", "-elevation_surveyfeet"},
     conic(8, 9003, 4326, 9003),
     // stored in metres, written in the side's unit again
     {47.5, 48.733333, -120.833333, 47, 1640416.666667 * SURVEY_FOOT / SURVEY_FOOT, 0}},
    {"AeacWithVertical",
     {"-aeac", "1000", "2000", "m", "23", "-96", "29.5", "45.5", "-vertical_navd88", "-nad83"},
     conic(11, 9001, 4269, 9001, 5703),
     {29.5, 45.5, -96, 23, 1000, 2000}},
    // Built-in EPSG codes.
    {"Epsg32633", {"-epsg", "32633"}, coded(32633), {}},
    {"Epsg28355", {"-epsg", "28355"}, coded(28355), {}},
    {"Epsg3156", {"-epsg", "3156"}, coded(3156), {}},
    {"Epsg26917Feet", {"-epsg", "26917", "-feet"}, tm(9002, 4269), {-81, 0, 0.9996, 500000 / 0.3048, 0}},
    {"Epsg4326",
     {"-epsg", "4326"},
     geo_directory({key(1024, 2), key(1025, 1), key(2048, 4326), key(4099, 9001)}),
     {}},
    {"Epsg4978", {"-epsg", "4978", "-vertical_navd88"}, geo_directory({key(1024, 3), key(1025, 1), key(2048, 4326)}), {}},
    {"Epsg21781MetresAfterFeet", {"-feet", "-epsg", "21781"}, coded(21781, 9001), {}},
    {"Epsg23700", {"-epsg", "23700", "-vertical_epsg", "5050"},
     geo_directory({key(1024, 1), key(1025, 1), key(3072, 23700), key(3076, 9001), key(4096, 5050), key(4099, 9001)}),
     {}},
};

// Test lists show the row's name, not its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class GeoKeysFromOptions : public ::testing::TestWithParam<KeyCase> {};

TEST_P(GeoKeysFromOptions, BothRecords) {
  const KeyCase& c = GetParam();
  GeoProjectionConverter geo;
  EXPECT_TRUE(geo_parse(geo, c.options).empty());
  const GeoKeyRecords records = geo_key_records(geo);
  ASSERT_TRUE(records.made);
  EXPECT_EQ(records.directory, c.directory);
  EXPECT_EQ(records.doubles, c.doubles);
  // Nothing but a projection option makes the target side.
  EXPECT_FALSE(geo.has_projection(false));
}

INSTANTIATE_TEST_SUITE_P(Cases, GeoKeysFromOptions, ::testing::ValuesIn(KEY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GeoKeys, TargetSideUsesTargetUnits) {
  GeoProjectionConverter geo;
  geo_parse(geo, {"-target_lcc", "500000", "0", "feet", "0", "-93", "29.5", "45.5", "-target_elevation_surveyfeet"});
  EXPECT_EQ(geo.target_coordinate_factor, 3.280839895013123);
  EXPECT_FALSE(geo_key_records(geo, true).made);
  const GeoKeyRecords records = geo_key_records(geo, false);
  ASSERT_TRUE(records.made);
  EXPECT_EQ(records.directory, conic(8, 9002, 4326, 9003));
  EXPECT_EQ(records.doubles, (std::vector<F64>{29.5, 45.5, -93, 0, 500000 * 0.3048 * 3.280839895013123, 0}));
}

TEST(GeoKeys, HotineWithoutCodeHasItsOwnList) {
  GeoProjectionConverter geo;
  geo.set_hotine_oblique_mercator_projection(5000000, -5000000, 57, -133.5, 323.25, 323.5, 0.9999, nullptr, true);
  geo.set_ProjLinearUnitsGeoKey(9002, true);
  const GeoKeyRecords records = geo_key_records(geo);
  ASSERT_TRUE(records.made);
  EXPECT_EQ(records.directory,
            geo_directory({key(1024, 1), key(1025, 1), key(2048, 4326), key(3072, 32767), key(3075, 3), key(3076, 9002),
                           dbl(3082, 5), dbl(3083, 6), dbl(3088, 0), dbl(3089, 1), dbl(3093, 4), dbl(3094, 2),
                           dbl(3096, 3), key(4099, 9001)}));
  EXPECT_EQ(records.doubles,
            (std::vector<F64>{-133.5, 57, 323.25, 323.5, 0.9999, 5000000 / 0.3048, -5000000 / 0.3048}));
}

TEST(GeoKeys, NoProjectionNoKeys) {
  GeoProjectionConverter geo;
  geo_parse(geo, {"-feet", "-vertical_navd88"});
  EXPECT_FALSE(geo_key_records(geo).made);
  EXPECT_EQ(geo.get_ProjLinearUnitsGeoKey(true), 9002);
}

// Datums no option selects, as a "gcs" file gives them: ED50 on the
// International ellipsoid and ID74 on the Indonesian one.
class GeoDatumFiles {
 public:
  GeoDatumFiles() {
    data.write("gcs.csv",
               "4230,\"ED50\",6230,\"European Datum 1950\",8901,0,7022\n"
               "4238,\"ID74\",6238,\"Indonesian Datum 1974\",8901,0,7021\n");
  }
  // Sets the datum of `geo` (0: leaves it) before the options.
  void parse(GeoProjectionConverter& geo, I16 datum, const std::vector<std::string>& options) const {
    geo.set_program_directory(data.program_directory());
    if (datum != 0) {
      EXPECT_TRUE(geo.set_gcs(datum));
    }
    geo_parse(geo, options);
  }

 private:
  GeoDataDir data;
};

// The projected code of a UTM zone without code of its own: the datum's own
// code where the dataset holds one; else the code the ellipsoid leads to if
// it belongs to that datum; else 32767, a user-defined zone on the datum
// (rather than the code of another datum). With another ellipsoid than the
// datum's, no code tells the ellipsoid: 32767.
TEST(GeoKeys, UtmCodeFromDatumAndZone) {
  struct Case {
    I16 datum;
    std::vector<std::string> options;
    I16 code;
  } cases[] = {
      {0, {"-nad83", "-utm", "17n"}, 26917},       {0, {"-nad83", "-utm", "60n"}, 3373},
      {0, {"-nad83", "-utm", "59n"}, 3372},        {0, {"-nad83", "-utm", "24n"}, 9712},
      {0, {"-nad83", "-utm", "30n"}, 32767},       {0, {"-nad83_csrs", "-utm", "11n"}, 2955},
      {0, {"-nad83_csrs", "-utm", "7n"}, 3154},    {0, {"-nad83_csrs", "-utm", "22n"}, 3761},
      {0, {"-nad83_csrs", "-utm", "23n"}, 9709},   {0, {"-nad83_csrs", "-utm", "5n"}, 32767},
      {0, {"-nad83_2011", "-utm", "18n"}, 6347},   {0, {"-nad83_2011", "-utm", "60n"}, 6329},
      {0, {"-nad83_2011", "-utm", "20n"}, 32767},  {0, {"-nad83_harn", "-utm", "2s"}, 2195},
      {0, {"-nad83_harn", "-utm", "15n"}, 3745},   {0, {"-nad83_harn", "-utm", "4n"}, 3750},
      {0, {"-nad83_harn", "-utm", "3n"}, 32767},   {0, {"-nad83_pa11", "-utm", "4n"}, 6634},
      {0, {"-nad83_pa11", "-utm", "5n"}, 6635},    {0, {"-nad83_pa11", "-utm", "2s"}, 6636},
      {0, {"-nad83_pa11", "-utm", "10n"}, 32767},  {0, {"-gda94", "-utm", "55s"}, 28355},
      {0, {"-gda94", "-utm", "47s"}, 6737},        {0, {"-gda94", "-utm", "17n"}, 32767},
      {0, {"-gda2020", "-utm", "56s"}, 7856},      {0, {"-nad27", "-utm", "17n"}, 26717},
      {0, {"-nad27", "-utm", "2n"}, 26702},        {0, {"-nad27", "-utm", "59n"}, 3370},
      {0, {"-etrs89", "-utm", "32n"}, 25832},      {0, {"-etrs89", "-utm", "38n"}, 25838},
      {0, {"-etrs89", "-utm", "17n"}, 32767},      {0, {"-wgs72", "-utm", "10s"}, 32310},
      {0, {"-wgs72", "-utm", "10n"}, 32210},       {0, {"-utm", "1n"}, 32601},
      {0, {"-utm", "60s"}, 32760},                 {0, {"-nad27", "-ellipsoid", "5", "-utm", "17n"}, 26717},
      {0, {"-ellipsoid", "5", "-utm", "17n"}, 32767}, {0, {"-grs80", "-utm", "32n"}, 32767},
      {0, {"-epsg", "32617", "-ellipsoid", "11"}, 32767},
      // By the ellipsoid, for datums the table of codes does not hold.
      {0, {"-epsg", "29118", "-utm", "20s"}, 29180}, {0, {"-epsg", "29118", "-utm", "18n"}, 29118},
      {4230, {"-utm", "30n"}, 23030},              {4238, {"-utm", "48s"}, 23888},
      {4238, {"-utm", "46n"}, 23846},
  };
  const GeoDatumFiles files;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    GeoProjectionConverter geo;
    files.parse(geo, c.datum, c.options);
    EXPECT_EQ(geo.get_ProjectedCSTypeGeoKey(true), c.code);
  }
}

class GeoKeysRefused : public HaltingOff<> {};

// The value of key `id` in the records (a double's value for a key stored
// among the doubles); NaN when the directory has no such key.
double key_value(const GeoKeyRecords& records, U16 id) {
  for (size_t at = 4; at + 3 < records.directory.size(); at += 4) {
    if (records.directory[at] != id) continue;
    const U16 location = records.directory[at + 1], value = records.directory[at + 3];
    if (location == 0) return value;
    return value < records.doubles.size() ? records.doubles[value] : std::nan("");
  }
  return std::nan("");
}

// The keys are the zone user-defined on the datum: a transverse Mercator
// with the zone's central meridian, scale, false easting and northing.
void expect_zone_on_datum(const GeoKeyRecords& records, int zone, bool northern, U16 gcs) {
  ASSERT_TRUE(records.made);
  EXPECT_EQ(key_value(records, 3072), 32767);
  EXPECT_EQ(key_value(records, 3075), 1);
  EXPECT_EQ(key_value(records, 2048), gcs);
  // The central meridian under the key of the transverse Mercator's natural
  // origin, or the centre's key that older directories used.
  const double meridian = std::isnan(key_value(records, 3080)) ? key_value(records, 3088) : key_value(records, 3080);
  EXPECT_EQ(meridian, 6.0 * zone - 183);
  EXPECT_EQ(key_value(records, 3081), 0);
  EXPECT_EQ(key_value(records, 3092), 0.9996);
  EXPECT_EQ(key_value(records, 3082), 500000);
  EXPECT_EQ(key_value(records, 3083), northern ? 0 : 10000000);
}

// Zones no code exists for on the datum: the zone user-defined on that
// datum, whatever codes its ellipsoid has on other datums, and no error.
TEST_F(GeoKeysRefused, UtmZoneWithoutCode) {
  struct Case {
    I16 datum;
    std::vector<std::string> options;
    int zone;
    bool northern;
    U16 gcs;
  } cases[] = {
      {0, {"-gda2020", "-utm", "60s"}, 60, false, 7844},   {0, {"-nad83", "-utm", "17s"}, 17, false, 4269},
      {0, {"-nad83", "-utm", "40n"}, 40, true, 4269},      {0, {"-nad27", "-utm", "17s"}, 17, false, 4267},
      {0, {"-epsg", "29118", "-utm", "17n"}, 17, true, 4291}, {0, {"-epsg", "29118", "-utm", "26s"}, 26, false, 4291},
      {4230, {"-utm", "27n"}, 27, true, 4230},             {4230, {"-utm", "30s"}, 30, false, 4230},
      {4238, {"-utm", "54n"}, 54, true, 4238},             {4238, {"-utm", "45s"}, 45, false, 4238},
      {0, {"-osgb1936", "-utm", "30n"}, 30, true, 4277},   {0, {"-etrs89", "-utm", "27n"}, 27, true, 4258},
      {0, {"-nad83_harn", "-utm", "45n"}, 45, true, 4152},
  };
  const GeoDatumFiles files;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    GeoProjectionConverter geo;
    files.parse(geo, c.datum, c.options);
    ::testing::internal::CaptureStderr();
    const GeoKeyRecords records = geo_key_records(geo);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    expect_zone_on_datum(records, c.zone, c.northern, c.gcs);
  }
  // Zones beyond 1 to 60 (the option refuses them, the setter does not)
  // name no projection: the error names the datum.
  for (int zone : {0, 61}) {
    SCOPED_TRACE(zone);
    GeoProjectionConverter geo;
    geo_parse(geo, {"-nad83"});
    EXPECT_TRUE(geo.set_utm_projection(std::to_string(zone).append("N").c_str(), nullptr, true));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(geo_key_records(geo).made);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ERROR: get_ProjectedCSTypeGeoKey: northern UTM zone " + std::to_string(zone) +
                  " on NAD83 does not exist\n"
                  "WARNING: get_geo_keys_from_projection for generic projection not implemented\n");
  }
}

// Every zone 1 to 60, north and south, on every datum option: the code the
// projection data file holds for that datum and zone (a UTM zone's
// parameters in metres), else the zone user-defined on that datum.
TEST(GeoKeys, EveryZoneOnEveryDatumOption) {
  // The UTM codes of pcs.csv: (datum, zone, northern) -> code; a code named
  // after its zone wins over a national grid with the same parameters.
  std::map<std::tuple<long, int, bool>, std::pair<long, bool>> codes;
  std::ifstream pcs(std::string(TEST_SOURCE_DIR) + "/../geo/serf/geo/pcs.csv");
  ASSERT_TRUE(pcs.good());
  std::string line;
  while (std::getline(pcs, line)) {
    std::vector<std::string> f;
    const size_t open = line.find(",\""), close = line.find("\",", open + 2);
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = line.substr(open + 2, close - open - 2);
    std::stringstream rest(line.substr(close + 2));
    for (std::string field; std::getline(rest, field, ',');) f.push_back(field);
    // unit, gcs, conversion, method, deprecated, cs, groups, defined by, then
    // latitude, longitude, scale, false easting, false northing (value, unit, code)
    // Coordinate system 4400: easting then northing, in metres.
    if (f.size() != 8 + 15 || f[0] != "9001" || f[3] != "9807" || f[5] != "4400") continue;
    const double lat = std::stod(f[8]), lon = std::stod(f[11]), scale = std::stod(f[14]);
    const double easting = std::stod(f[17]), northing = std::stod(f[20]);
    if (f[9] != "9102" || f[12] != "9102" || f[18] != "9001" || f[21] != "9001") continue;
    if (lat != 0 || scale != 0.9996 || easting != 500000 || (northing != 0 && northing != 10000000)) continue;
    const double zone = (lon + 183) / 6;
    if (zone != std::floor(zone) || zone < 1 || zone > 60) continue;
    const bool named = name.find("UTM zone") != std::string::npos || name.find("MGA zone") != std::string::npos;
    const auto key = std::make_tuple(std::stol(f[1]), (int)zone, northing == 0);
    auto found = codes.find(key);
    if (found == codes.end() || (named && !found->second.second)) codes[key] = {std::stol(line), named};
  }
  ASSERT_GT(codes.size(), 500u);
  const std::pair<const char*, U16> datums[] = {
      {"-wgs72", 4322},      {"-wgs84", 4326},      {"-nad27", 4267},     {"-nad83", 4269},
      {"-nad83_2011", 6318}, {"-nad83_harn", 4152}, {"-nad83_csrs", 4617}, {"-nad83_pa11", 6322},
      {"-gda94", 4283},      {"-gda2020", 7844},    {"-etrs89", 4258},    {"-osgb1936", 4277},
      // An ellipsoid without datum: every zone user-defined on it.
      {"-grs80", 32767},
  };
  int coded = 0, user_defined = 0;
  for (const auto& [option, gcs] : datums) {
    for (int zone = 1; zone <= 60; zone++) {
      for (const bool northern : {true, false}) {
        const std::string text = std::to_string(zone) + (northern ? "n" : "s");
        SCOPED_TRACE(std::string(option) + " -utm " + text);
        GeoProjectionConverter geo;
        ::testing::internal::CaptureStderr();
        geo_parse(geo, {option, "-utm", text});
        const GeoKeyRecords records = geo_key_records(geo);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        const auto found = codes.find(std::make_tuple((long)gcs, zone, northern));
        if (found != codes.end()) {
          coded++;
          EXPECT_TRUE(records.made);
          EXPECT_EQ(key_value(records, 3072), found->second.first);
        } else if (key_value(records, 3072) != 32767) {
          // A code the data file does not hold (deprecated, 25838) is one the
          // converter knows as this very zone on this datum.
          coded++;
          GeoProjectionConverter by_code;
          geo_parse(by_code, {"-epsg", std::to_string((int)key_value(records, 3072))});
          const GeoProjectionRecord* record = by_code.get_projection(true);
          ASSERT_NE(record, nullptr);
          EXPECT_EQ(record->kind, GeoProjectionKind::UTM);
          EXPECT_EQ(record->utm_zone, zone);
          EXPECT_EQ(record->utm_northern, northern);
          EXPECT_EQ(by_code.gcs_code, gcs);
        } else {
          user_defined++;
          expect_zone_on_datum(records, zone, northern, gcs);
        }
      }
    }
  }
  EXPECT_EQ(coded + user_defined, 13 * 120);
  EXPECT_GT(coded, 300);
}

// An oblique stereographic without code (the projection of a code in
// another unit) is user-defined at its natural origin.
TEST(GeoKeys, ObliqueStereographicWithoutCodeHasItsOwnList) {
  GeoProjectionConverter geo;
  geo.set_oblique_stereographic_projection(1, 2, 3, 4, 0.5, nullptr, true);
  geo.set_ProjLinearUnitsGeoKey(9002, true);
  const GeoKeyRecords records = geo_key_records(geo);
  ASSERT_TRUE(records.made);
  EXPECT_EQ(records.directory,
            geo_directory({key(1024, 1), key(1025, 1), key(2048, 4326), key(3072, 32767), key(3075, 16), key(3076, 9002),
                           dbl(3080, 0), dbl(3081, 1), dbl(3082, 3), dbl(3083, 4), dbl(3092, 2), key(4099, 9001)}));
  EXPECT_EQ(records.doubles, (std::vector<F64>{4, 3, 0.5, 1 / 0.3048, 2 / 0.3048}));
  EXPECT_EQ(geo.get_ProjectedCSTypeGeoKey(true), 32767);
}

TEST(GeoKeysUnits, CodesFromFactors) {
  GeoProjectionConverter geo;
  geo.source_coordinate_factor = 0.3048;
  geo.target_coordinate_factor = 0.3048;  // on the target side, not feet
  geo.source_elevation_factor = 3.280839895013123;
  geo.target_elevation_factor = 3.280839895013123;
  EXPECT_EQ(geo.get_ProjLinearUnitsGeoKey(true), 9002);
  EXPECT_EQ(geo.get_ProjLinearUnitsGeoKey(false), 9003);
  EXPECT_EQ(geo.get_VerticalUnitsGeoKey(true), 9003);
  EXPECT_EQ(geo.get_VerticalUnitsGeoKey(false), 9002);
  geo.set_latlong_projection(nullptr, true);
  EXPECT_EQ(geo.get_ProjLinearUnitsGeoKey(true), 9000);
  EXPECT_EQ(geo.get_ProjLinearUnitsGeoKey(false), 9003);
  EXPECT_EQ(geo.get_ProjectedCSTypeGeoKey(true), 4326);
  EXPECT_EQ(geo.get_ProjectedCSTypeGeoKey(false), 0);
}

// Every vertical option gives its key 4096: heights (in metres here), not
// datums.
TEST(GeoKeysVertical, EveryVerticalOption) {
  struct Case {
    const char* option;
    U16 code;
    I32 geoid;
  } cases[] = {
      {"-vertical_wgs84", 5030, 0},       {"-vertical_navd29", 7968, 0},
      {"-vertical_ngvd29", 7968, 0},      {"-vertical_navd88", 5703, 0},
      {"-vertical_navd88_geoid18", 5703, 1185103}, {"-vertical_navd88_geoid12b", 5703, 1145103},
      {"-vertical_navd88_geoid12a", 5703, 1135103}, {"-vertical_navd88_geoid12", 5703, 1125103},
      {"-vertical_navd88_geoid09", 5703, 1095103},  {"-vertical_navd88_geoid06", 5703, 1065103},
      {"-vertical_navd88_geoid03", 5703, 1035103},  {"-vertical_navd88_geoid99", 5703, 995103},
      {"-vertical_navd88_geoid96", 5703, 965103},   {"-vertical_cgvd2013", 6647, 0},
      {"-vertical_evrf2007", 5621, 0},    {"-vertical_cgvd28", 5713, 0},
      {"-vertical_dvr90", 5799, 0},       {"-vertical_nn2000", 5941, 0},
      {"-vertical_nn54", 5776, 0},        {"-vertical_dhhn92", 5783, 0},
      {"-vertical_dhhn2016", 7837, 0},    {"-vertical_nzvd2016", 7839, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    GeoProjectionConverter geo;
    EXPECT_TRUE(geo_parse(geo, {"-utm", "32n", c.option}).empty());
    EXPECT_EQ(geo.vertical_geoid, c.geoid);
    EXPECT_EQ(geo_key_records(geo).directory, geo_directory({key(1024, 1), key(1025, 1), key(3072, 32632),
                                                             key(3076, 9001), key(4096, c.code), key(4099, 9001)}));
    EXPECT_FALSE(geo.source_elevation_units_given);  // the units stay as they are
  }
  // The built-in vertical codes through "-vertical_epsg", and the ellipsoid range.
  for (I16 code : {5030, 5102, 5103, 5114, 5206, 5215, 5776, 5783, 5941, 6647, 7837, 7839, 5000, 5050, 5099}) {
    SCOPED_TRACE(code);
    GeoProjectionConverter geo;
    EXPECT_TRUE(geo_parse(geo, {"-longlat", "-vertical_epsg", std::to_string(code)}).empty());
    EXPECT_EQ(geo_key_records(geo).directory,
              geo_directory({key(1024, 2), key(1025, 1), key(2048, 4326), key(4096, (U16)code), key(4099, 9001)}));
  }
}

TEST(GeoKeysVertical, BuiltInDescriptions) {
  GeoProjectionConverter geo;
  std::string description;
  EXPECT_TRUE(geo.set_VerticalCSTypeGeoKey(5050, &description));
  EXPECT_EQ(description, "Some Ellipsoid Vertical Datum");
  EXPECT_TRUE(geo.set_VerticalCSTypeGeoKey(5783, &description));
  EXPECT_EQ(description, "Deutsches Haupthoehennetz 1992");
  EXPECT_EQ(geo.vertical_geokey, 5783);
}

}  // namespace
