// The converter on the projection data files the build puts beside the
// program: the codes users name, and every state-plane zone resolved through
// the files agreeing with the numbers of its list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "geo/geoprojectionconverter.hpp"
#include "geo/geoprojectionconverter_stateplane.hpp"
#include "geoprojectionconverter_method_rows.hpp"
#include "support/geo_keys.hpp"
#include "support/halting_off.hpp"

namespace {

using Words = std::vector<std::string>;

std::string program_directory() {
  const std::string program = VOXSIFTER_BINARY;
  return program.substr(0, program.rfind('/') + 1);
}

std::vector<U16> coded(U16 code, U16 unit, U16 vunit = 9001) {
  return geo_directory({key(1024, 1), key(1025, 1), key(3072, code), key(3076, unit), key(4099, vunit)});
}

class GeoShippedData : public HaltingOff<> {
 protected:
  GeoProjectionConverter geo;
  void SetUp() override {
    HaltingOff<>::SetUp();
    geo.set_program_directory(program_directory());
  }
};

TEST_F(GeoShippedData, CodesUsersName) {
  struct Case {
    Words options;
    std::vector<U16> directory;
  } cases[] = {
      {{"-sp83", "CA_I"}, coded(26941, 9001)},
      {{"-sp27", "NY_LI"}, coded(4456, 9003)},  // 32018, deprecated with wrong parameters, is replaced
      {{"-sp83", "AK_1"}, coded(26931, 9001)},
      {{"-sp83", "NC"}, coded(32119, 9001)},
      {{"-sp83", "NY_E"}, coded(32115, 9001)},
      {{"-sp27", "AL_E"}, coded(26729, 9003)},
      // The islands' zones on their own datums, Michigan's with its scaled ellipsoid.
      {{"-sp27", "St.Croix"}, coded(3992, 9003)},
      {{"-sp27", "HI_3"}, coded(3563, 9003)},
      {{"-sp27", "MI_C"}, coded(6201, 9003)},
      {{"-epsg", "2193"}, coded(2193, 9001)},
      {{"-epsg", "2056"}, coded(2056, 9001)},
      {{"-epsg", "2236"}, coded(2236, 9003)},
      {{"-utm", "17n", "-vertical_epsg", "5703"},
       geo_directory({key(1024, 1), key(1025, 1), key(3072, 32617), key(3076, 9001), key(4096, 5703),
                      key(4099, 9001)})},
      {{"-utm", "17n", "-vertical_epsg", "6360"},
       geo_directory({key(1024, 1), key(1025, 1), key(3072, 32617), key(3076, 9001), key(4096, 6360),
                      key(4099, 9003)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    GeoProjectionConverter one;
    one.set_program_directory(program_directory());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(geo_parse(one, c.options).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(geo_key_records(one).directory, c.directory);
    // A child given the option text makes the same keys.
    GeoProjectionConverter child;
    child.set_program_directory(program_directory());
    geo_parse(child, split_option_text(geo_unparsed(one)));
    EXPECT_EQ(geo_key_records(child).directory, c.directory);
  }
}

TEST_F(GeoShippedData, HotineRowsInTheirOrder) {
  geo_parse(geo, {"-sp83", "AK_1"});
  const GeoProjectionRecord* r = geo.get_projection(true);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, GeoProjectionKind::HOM);
  EXPECT_EQ(r->false_easting_meter, 5000000);
  EXPECT_EQ(r->false_northing_meter, -5000000);
  EXPECT_DOUBLE_EQ(r->lat_center_degree, 57);
  EXPECT_NEAR(r->long_center_degree, -(133 + 40.0 / 60), 1e-12);
  // DDD.MMSSsss values are read with every digit of their seconds.
  EXPECT_DOUBLE_EQ(r->azimuth_degree, 323 + 7.0 / 60 + 48.3685 / 3600);
  EXPECT_DOUBLE_EQ(r->rectified_grid_angle_degree, 323 + 7.0 / 60 + 48.3685 / 3600);
  EXPECT_EQ(r->scale_factor, 0.9999);
  EXPECT_EQ(r->description, "NAD83 / Alaska zone 1");
}

// Codes in a unit the dataset holds them in no code of: the keys are the
// code's own method, user-defined in that unit, every parameter as the
// dataset gives it (angles of degrees, minutes and seconds to every digit).
// The rows come from the dataset through scripts/make_geo_data.
TEST_F(GeoShippedData, CodesInAnotherUnitKeepTheirMethod) {
  std::map<U16, size_t> transforms;
  for (const GeoMethodRow& row : GEO_METHOD_ROWS) {
    SCOPED_TRACE(std::to_string(row.code) + " " + row.unit_option);
    transforms[row.transform]++;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(geo_parse(geo, {"-epsg", std::to_string(row.code), row.unit_option}).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const GeoKeyRecords records = geo_key_records(geo);
    std::vector<GeoKey> expected = {key(1024, 1),      key(1025, 1),          key(2048, row.gcs),
                                    key(3072, 32767), key(3075, row.transform), key(3076, row.unit)};
    std::vector<F64> values;
    for (const auto& parameter : row.parameters) {
      if (parameter.key == 0) break;
      expected.push_back(dbl(parameter.key, 0));
      values.push_back(parameter.value);
    }
    expected.push_back(key(4099, 9001));
    ASSERT_EQ(records.directory.size(), 4 + 4 * expected.size());
    for (size_t k = 0; k < expected.size(); k++) {
      SCOPED_TRACE(expected[k].id);
      const U16* entry = &records.directory[4 + 4 * k];
      EXPECT_EQ(entry[0], expected[k].id);
      EXPECT_EQ(entry[1], expected[k].location);
      if (expected[k].location == 0) {
        EXPECT_EQ(entry[3], expected[k].value);
        continue;
      }
      ASSERT_LT(entry[3], records.doubles.size());
      const F64 value = values[k - 6];
      EXPECT_NEAR(records.doubles[entry[3]], value, 1e-11 * std::max(1.0, std::fabs(value)));
    }
  }
  // One-parallel Lambert conics, oblique stereographics, both oblique Mercators.
  EXPECT_GT(transforms[9], 100u);
  EXPECT_GT(transforms[16], 10u);
  EXPECT_GT(transforms[3], 10u);
  EXPECT_GT(transforms[9815], 5u);
}

// An oblique stereographic code on another datum or ellipsoid stays
// unwritten, as it always was; only a unit of its own makes it user-defined.
TEST_F(GeoShippedData, ObliqueStereographicCodeOnAnotherDatumHasNoKeys) {
  for (const Words& options : {Words{"-epsg", "28992", "-nad83"}, Words{"-epsg", "28992", "-feet", "-wgs84"},
                               Words{"-epsg", "2172", "-ellipsoid", "23"}}) {
    SCOPED_TRACE(options[1] + " " + options[2]);
    GeoProjectionConverter converter;
    converter.set_program_directory(program_directory());
    geo_parse(converter, options);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(geo_key_records(converter).made);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "WARNING: get_geo_keys_from_projection for generic projection not implemented\n");
  }
}

TEST_F(GeoShippedData, CodesNotThere) {
  ::testing::internal::CaptureStderr();
  geo_parse(geo, {"-epsg", "9999", "-vertical_epsg", "1"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "WARNING: EPSG code 9999 not found in 'pcs.csv' file\n"
            "ERROR: unknown EPSG code in '-epsg 9999'.\n"
            "WARNING: EPSG code 1 not found in 'vertcs.csv' file\n"
            "WARNING: set_VerticalCSTypeGeoKey: look-up for 1 not implemented\n"
            "ERROR: unknown vertical EPSG code in '-vertical_epsg 1'.\n");
}

// The vertical systems of vertcs.csv: code -> datum, unit and whether it
// gives depths (its name says so), read here without the converter.
struct VerticalLine {
  long datum, unit;
  bool depth;
};
std::map<long, VerticalLine> vertical_lines() {
  std::map<long, VerticalLine> lines;
  std::ifstream in(program_directory() + "serf/geo/vertcs.csv");
  std::string text;
  while (std::getline(in, text)) {
    // code,"name",datum,cs,unit,deprecated
    const size_t close = text.find('"', text.find('"') + 1);
    if (text.empty() || !isdigit((unsigned char)text[0]) || close == std::string::npos) continue;
    const std::string name = text.substr(text.find('"') + 1, close - text.find('"') - 1);
    long datum, cs, unit;
    if (sscanf(text.c_str() + close + 1, ",%ld,%ld,%ld", &datum, &cs, &unit) != 3) continue;
    lines[atol(text.c_str())] = {datum, unit, name.find(" depth") != std::string::npos};
  }
  return lines;
}

// A vertical code with an elevation unit option: the code in the keys and
// VerticalUnitsGeoKey name one unit. Depths go by the code of the same
// datum's depths in that unit, else by that datum user-defined in that unit,
// with a warning that readers take it as heights; heights alike, silently.
TEST_F(GeoShippedData, VerticalCodesInEveryElevationUnit) {
  const std::map<long, VerticalLine> lines = vertical_lines();
  const struct {
    const char* option;
    U16 unit;
    const char* words;
  } units[] = {{"-elevation_meter", 9001, "metres"},
               {"-elevation_feet", 9002, "feet"},
               {"-elevation_survey_feet", 9003, "US survey feet"}};
  size_t depths = 0, twins = 0;
  for (const auto& [code, line] : lines) {
    if (!line.depth) continue;
    depths++;
    for (const auto& u : units) {
      SCOPED_TRACE(std::to_string(code) + " " + u.option);
      GeoProjectionConverter one;
      one.set_program_directory(program_directory());
      ::testing::internal::CaptureStderr();
      EXPECT_TRUE(geo_parse(one, {"-utm", "17n", "-vertical_epsg", std::to_string(code), u.option}).empty());
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
      ::testing::internal::CaptureStderr();
      const GeoKeyRecords records = geo_key_records(one);
      const std::string err = ::testing::internal::GetCapturedStderr();
      std::map<U16, U16> values;
      for (size_t k = 4; k + 3 < records.directory.size(); k += 4) values[records.directory[k]] = records.directory[k + 3];
      EXPECT_EQ(values[4099], u.unit);
      const U16 system = values[4096];
      if (system != 32767) {
        ASSERT_EQ(lines.count(system), 1u) << system;
        EXPECT_EQ(lines.at(system).unit, u.unit);
        EXPECT_EQ(lines.at(system).datum, line.datum);
        EXPECT_TRUE(lines.at(system).depth);
        EXPECT_EQ(values.count(4098), 0u);
        EXPECT_EQ(err, "");
        if (system != code) twins++;
      } else {
        EXPECT_EQ(values[4098], line.datum);
        EXPECT_EQ(err, "WARNING: vertical EPSG code " + std::to_string(code) + " gives depths, which no code gives in " +
                           u.words + ": the keys name its datum " + std::to_string(line.datum) + " in " + u.words +
                           ", which readers take as heights\n");
      }
    }
  }
  EXPECT_GT(depths, 25u);
  // MSL depth in each foot, NAVD88 depth in metres and US survey feet, ...
  EXPECT_GE(twins, 8u);
}

TEST_F(GeoShippedData, EveryStatePlaneZoneAgreesWithItsList) {
  int zones = 0;
  auto check = [&](const char* zone, I16 geokey, bool nad83, bool lcc, std::vector<F64> listed) {
    SCOPED_TRACE(zone);
    zones++;
    std::string description;
    const bool found = nad83 ? (lcc ? geo.set_state_plane_nad83_lcc(zone, &description, true)
                                    : geo.set_state_plane_nad83_tm(zone, &description, true))
                             : (lcc ? geo.set_state_plane_nad27_lcc(zone, &description, true)
                                    : geo.set_state_plane_nad27_tm(zone, &description, true));
    ASSERT_TRUE(found);
    const GeoProjectionRecord& r = *geo.get_projection(true);
    EXPECT_EQ(r.geokey, geokey);
    // NAD27 zones of the islands lie on the Old Hawaiian and Puerto Rico datums.
    const bool hawaii = strncmp(zone, "HI_", 3) == 0;
    const bool puerto_rico = strcmp(zone, "PR") == 0 || strcmp(zone, "St.Croix") == 0;
    EXPECT_EQ(geo.gcs_code, nad83 ? 4269 : hawaii ? 4135 : puerto_rico ? 4139 : 4267);
    EXPECT_EQ(geo.get_ProjLinearUnitsGeoKey(true), nad83 ? 9001 : 9003);  // NAD27 zones are in US survey feet
    std::vector<F64> values = {r.false_easting_meter, r.false_northing_meter};
    if (r.kind == GeoProjectionKind::LCC) {
      // The data file keeps the parallels in the dataset's order, the lists
      // the southern one first; a cone is the same either way.
      values.insert(values.end(), {r.lat_origin_degree, r.long_meridian_degree,
                                   std::min(r.first_std_parallel_degree, r.second_std_parallel_degree),
                                   std::max(r.first_std_parallel_degree, r.second_std_parallel_degree)});
    } else if (r.kind == GeoProjectionKind::HOM) {
      values.insert(values.end(), {r.lat_center_degree, r.long_center_degree, r.scale_factor});
    } else {
      ASSERT_EQ(r.kind, GeoProjectionKind::TM);
      values.insert(values.end(), {r.lat_origin_degree, r.long_meridian_degree, r.scale_factor});
    }
    ASSERT_EQ(values.size(), listed.size());
    // The lists round lengths to metres of ten digits and NAD83 LCC angles to
    // six decimals.
    for (size_t k = 0; k < values.size(); k++) {
      if (k < 2) {
        EXPECT_NEAR(values[k], listed[k], 1e-3) << k;
      } else {
        EXPECT_NEAR(values[k], listed[k], 1e-6) << k;
      }
    }
  };
  auto lcc_numbers = [](const StatePlaneLCC& r) {
    return std::vector<F64>{r.false_easting_meter,
                            r.false_northing_meter,
                            r.lat_origin_degree,
                            r.long_meridian_degree,
                            std::min(r.first_std_parallel_degree, r.second_std_parallel_degree),
                            std::max(r.first_std_parallel_degree, r.second_std_parallel_degree)};
  };
  for (const StatePlaneLCC* r = state_plane_lcc_nad27_list; r->zone; r++) {
    check(r->zone, r->geokey, false, true, lcc_numbers(*r));
  }
  for (const StatePlaneLCC* r = state_plane_lcc_nad83_list; r->zone; r++) {
    check(r->zone, r->geokey, true, true, lcc_numbers(*r));
  }
  for (const StatePlaneTM* r = state_plane_tm_nad27_list; r->zone; r++) {
    check(r->zone, r->geokey, false, false,
          {r->false_easting_meter, r->false_northing_meter, r->lat_origin_degree, r->long_meridian_degree,
           r->scale_factor});
  }
  for (const StatePlaneTM* r = state_plane_tm_nad83_list; r->zone; r++) {
    check(r->zone, r->geokey, true, false,
          {r->false_easting_meter, r->false_northing_meter, r->lat_origin_degree, r->long_meridian_degree,
           r->scale_factor});
  }
  EXPECT_EQ(zones, 250);
}

}  // namespace
