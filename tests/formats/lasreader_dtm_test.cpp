// The DTM reader on files from the independent fixture builder: cell order and
// placement, every data type, the GeoTIFF keys from the header, the header's
// errors and warnings, cells that are no numbers, short files, reopening and
// the variants.
#include "formats/lasreader_dtm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/lasreadopener.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "support/geo_keys.hpp"
#include "support/halting_off.hpp"
#include "support/las_fixture.hpp"
#include "support/raster_fixture.hpp"
#include "support/raster_points.hpp"
#include "support/temp_dir.hpp"

namespace {

using rasterpoints::XYZ;

constexpr double NODATA = -9999;

class DtmTest : public HaltingOff<> {
 protected:
  TempDir dir;
  std::string name = dir.file("grid.dtm");

  // The 3 x 2 grid at corner (1000, 2000) with spacings 10.
  static rasterfix::DtmHeader grid_3x2() {
    rasterfix::DtmHeader h;
    h.x_corner = 1000;
    h.y_corner = 2000;
    h.column_spacing = h.row_spacing = 10;
    h.ncols = 3;
    h.nrows = 2;
    return h;
  }
  void write(const rasterfix::DtmHeader& h, const std::vector<double>& values) {
    dir.write("grid.dtm", rasterfix::dtm_file(h, values));
  }
  void write(const std::string& bytes) { dir.write("grid.dtm", bytes); }
};

TEST_F(DtmTest, CellsComeColumnByColumnFromTheSouthWest) {
  write(grid_3x2(), {1, 2, 3, NODATA, 5, 6});
  LASreaderDTM reader(nullptr);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(name.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const LASheader& h = reader.header;
  rasterpoints::expect_synthetic_header(h, {"via LASreaderDTM (251122)", 5, {1005, 1025, 2005, 2015, 1, 6}});
  EXPECT_EQ(reader.points_expected, 5);
  EXPECT_EQ(h.x_scale_factor, 0.01);
  EXPECT_EQ(h.z_scale_factor, 0.01);
  EXPECT_EQ(reader.get_format(), 10);

  const std::vector<XYZ> expected = {{1005, 2005, 1}, {1005, 2015, 2}, {1015, 2005, 3}, {1025, 2005, 5}, {1025, 2015, 6}};
  EXPECT_EQ(rasterpoints::read_coordinates(reader), expected);
  EXPECT_EQ(reader.points_read, 5);

  const LASvlrRecord* record = h.get_vlr("Raster VMB", 7113);
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->description, "by Pelkarts of Vantroskel GmbH");
  EXPECT_EQ(rasterpoints::raster_record_of(h), (rasterfix::RasterRecord{1, 32, 3, 2, 0, 0, 10, 0, 10, 0, 1005, 2005, 0}));
  // The raster record alone: units without a coordinate system are no keys.
  EXPECT_EQ(h.get_vlr("LASF_Projection", 34735), nullptr);
  EXPECT_EQ(h.offset_to_point_data, 227u + 54 + 80);
}

// Values of every type become 32-bit floats; the z range of the header takes
// integers and doubles as stored.
TEST_F(DtmTest, EveryDataType) {
  struct Case {
    const char* name;
    int16_t data_type;
    double z_scale;  // fine enough to hold every value delivered
    std::vector<double> values;
    std::vector<double> z;  // as delivered
    double min_z, max_z;    // as stored
  } cases[] = {
      {"i16", 0, 1, {-32768, NODATA, 32767, 7}, {-32768, 32767, 7}, -32768, 32767},
      {"i32", 1, 1, {16777217, NODATA, -5}, {16777216, -5}, -5, 16777217},
      {"f32", 2, 1.0 / 1024, {1.5, NODATA, -2.25}, {1.5, -2.25}, -2.25, 1.5},
      {"f64", 3, 1.0 / 1024, {1000000.3, NODATA, -2.5}, {1000000.3125, -2.5}, -2.5, 1000000.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rasterfix::DtmHeader h = grid_3x2();
    h.data_type = c.data_type;
    h.ncols = 1;
    h.nrows = (int32_t)c.values.size();
    write(h, c.values);
    LASreaderDTMrescale reader(nullptr, 0, 0, c.z_scale);
    ASSERT_TRUE(reader.open(name.c_str()));
    EXPECT_EQ(reader.header.number_of_point_records, c.z.size());
    // The bounds snapped to the grid of z.
    EXPECT_NEAR(reader.header.min_z, c.min_z, c.z_scale / 2);
    EXPECT_NEAR(reader.header.max_z, c.max_z, c.z_scale / 2);
    std::vector<double> z;
    for (const XYZ& p : rasterpoints::read_coordinates(reader)) z.push_back(p[2]);
    EXPECT_EQ(z, c.z);
  }
  // The stored double, not its 32-bit rounding, gives the upper bound.
  EXPECT_NE(std::round(1000000.3 * 1024), std::round(1000000.3125 * 1024));
}

// The header fields that name the coordinate system, zone, datums and units:
// keys in ascending order of their ids.
TEST_F(DtmTest, GeoKeysFromTheHeader) {
  using Keys = std::vector<std::array<uint16_t, 4>>;
  auto sorted = [](Keys keys) {
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
    return keys;
  };
  auto with = [&](Keys keys, const Keys& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return sorted(keys);
  };
  // A user-defined projection on the datum: the method and its own
  // parameter keys, the doubles in the order of the method's parameters.
  auto user_defined = [&](uint16_t gcs, uint16_t method, const Keys& parameters) {
    return with({{1024, 0, 1, 1}, {2048, 0, 1, gcs}, {3072, 0, 1, 32767}, {3075, 0, 1, method}}, parameters);
  };
  const Keys natural_origin = {{3081, 34736, 1, 0}, {3080, 34736, 1, 1}, {3092, 34736, 1, 2},
                               {3082, 34736, 1, 3}, {3083, 34736, 1, 4}};
  const Keys false_origin = {{3085, 34736, 1, 0}, {3084, 34736, 1, 1}, {3078, 34736, 1, 2},
                             {3079, 34736, 1, 3}, {3086, 34736, 1, 4}, {3087, 34736, 1, 5}};
  auto tm = [&](uint16_t gcs) { return user_defined(gcs, 1, natural_origin); };
  auto coded = [](uint16_t code) { return Keys{{1024, 0, 1, 1}, {3072, 0, 1, code}}; };
  const Keys metres = {{3076, 0, 1, 9001}, {4099, 0, 1, 9001}};
  const Keys feet = {{3076, 0, 1, 9002}, {4099, 0, 1, 9002}};
  // The heights' feet stay international: only the grid's foot is the zone's.
  const Keys survey_feet = {{3076, 0, 1, 9003}, {4099, 0, 1, 9002}};
  const std::string no_projection = "UTM zone %d for %s out-of-range. no projection keys for '" + name + "'";
  const std::string no_zone = "state plane %s zone %d not implemented. no projection keys for '" + name + "'";
  constexpr double FT = 0.3048;
  constexpr double US_FT = 0.3048006096012;
  constexpr double MIN = 1.0 / 60;
  struct Case {
    const char* name;
    int16_t system, zone, datum, horizontal_units, vertical_units, vertical_datum;
    Keys keys;  // empty: no record
    std::string err;
    std::vector<double> doubles = {};  // empty: no record
  } cases[] = {
      {"UTM 17 NAD83, metres, NAVD88 heights in metres", 2, 17, 2, 1, 1, 2,
       with(coded(26917), with(metres, {{4096, 0, 1, 5703}})), ""},
      {"UTM 32 NAD83 is no ETRS89 zone, feet", 2, 32, 2, 0, 2, 0, with(tm(4269), {{3076, 0, 1, 9002}}), "",
       {0, 9, 0.9996, 500000 / FT, 0}},
      {"UTM 25 NAD83", 2, 25, 2, 2, 2, 0, tm(4269), "", {0, -33, 0.9996, 500000, 0}},
      {"UTM 2 NAD83", 2, 2, 2, 2, 2, 0, coded(26902), ""},
      {"UTM 24 NAD83", 2, 24, 2, 2, 2, 0, coded(9712), ""},
      {"UTM 60 NAD83", 2, 60, 2, 2, 2, 0, coded(3373), ""},
      // No UTM code is in feet: the zone user-defined in feet, not a metre
      // code with a foot unit.
      {"UTM 10 NAD83 in feet", 2, 10, 2, 0, 0, 0, with(tm(4269), feet), "", {0, -123, 0.9996, 500000 / FT, 0}},
      {"UTM 110 WGS84 in feet", 2, 110, 3, 0, 1, 0, with(tm(4326), {{3076, 0, 1, 9002}, {4099, 0, 1, 9001}}), "",
       {0, -123, 0.9996, 500000 / FT, 10000000 / FT}},
      // NGVD29 heights in feet have no code: a vertical system on that datum.
      {"UTM 5 NAD27, NGVD29 heights in feet", 2, 5, 1, 2, 0, 1,
       with(coded(26705), {{4099, 0, 1, 9002}, {4096, 0, 1, 32767}, {4098, 0, 1, 5102}}), ""},
      {"UTM 1 NAD27", 2, 1, 1, 2, 2, 0, coded(26701), ""},
      {"UTM 59 NAD27", 2, 59, 1, 2, 2, 0, coded(3370), ""},
      {"UTM 23 NAD27, metres, NGVD29 heights in metres", 2, 23, 1, 1, 1, 1,
       with(tm(4267), with(metres, {{4096, 0, 1, 7968}})), "", {0, -45, 0.9996, 500000, 0}},
      {"UTM 50 WGS84, NAVD88 heights in feet", 2, 50, 3, 2, 0, 2,
       with(coded(32650), {{4099, 0, 1, 9002}, {4096, 0, 1, 8228}}), ""},
      {"UTM 50 WGS84, ellipsoidal heights", 2, 50, 3, 2, 2, 3, with(coded(32650), {{4096, 0, 1, 5030}}), ""},
      // A vertical unit the header does not name: the datum alone.
      {"NAVD88 heights in no unit", 2, 50, 3, 2, 2, 2,
       with(coded(32650), {{4096, 0, 1, 32767}, {4098, 0, 1, 5103}}), ""},
      {"UTM 150 WGS84 is southern 50", 2, 150, 3, 2, 2, 0, coded(32750), ""},
      {"UTM 161 WGS84 is no zone", 2, 161, 3, 2, 2, 0, {}, "WARNING: " + no_projection + "\n"},
      // Units and heights alone qualify no projection: no keys at all.
      {"UTM 61 WGS84 is no zone", 2, 61, 3, 1, 1, 2, {}, "WARNING: " + no_projection + "\n"},
      {"UTM 105 NAD83: no southern zones", 2, 105, 2, 2, 2, 0, {}, "WARNING: " + no_projection + "\n"},
      {"UTM 0 NAD27", 2, 0, 1, 2, 2, 0, {}, "WARNING: " + no_projection + "\n"},
      {"UTM on an unknown datum: silently none", 2, 17, 4, 2, 2, 0, {}, ""},
      // The state-plane zones by their numbers, as the dataset defines them.
      {"state plane 1601, Kentucky North", 3, 1601, 2, 2, 2, 0, coded(2205), ""},
      {"state plane 1602, Kentucky South", 3, 1602, 2, 2, 2, 0, coded(26980), ""},
      {"state plane 1600, Kentucky single zone", 3, 1600, 2, 2, 2, 0, coded(3088), ""},
      {"state plane 1703, Louisiana offshore", 3, 1703, 2, 2, 2, 0, coded(32199), ""},
      {"state plane 4203", 3, 4203, 2, 2, 2, 0, coded(32139), ""},
      {"state plane 5010", 3, 5010, 2, 2, 2, 0, coded(26940), ""},
      {"state plane 401 in metres", 3, 401, 2, 1, 1, 0, with(coded(26941), metres), ""},
      // In feet: the zone's own foot, the international foot of Arizona,
      // Michigan, ..., the US survey foot of California, Alabama, ...: the
      // zone's code in that foot where there is one, else the zone
      // user-defined in that foot.
      {"state plane 201 in feet", 3, 201, 2, 0, 0, 0, with(coded(2222), feet), ""},
      {"state plane 2111 in feet", 3, 2111, 2, 0, 0, 0, with(coded(2251), feet), ""},
      {"state plane 401 in feet", 3, 401, 2, 0, 0, 0, with(coded(2225), survey_feet), ""},
      {"state plane 4301 in feet: Utah's latest codes are in US survey feet", 3, 4301, 2, 0, 0, 0,
       with(coded(3560), survey_feet), ""},
      {"state plane 101 in feet", 3, 101, 2, 0, 0, 0, with(user_defined(4269, 1, natural_origin), survey_feet), "",
       {30.5, -85 - 50 * MIN, 0.99996, 200000 / US_FT, 0}},
      // Missouri's zones have no code in either foot: defined in feet only on
      // NAD27, in US survey feet, which they keep.
      {"state plane 2401 in feet", 3, 2401, 2, 0, 0, 0, with(user_defined(4269, 1, natural_origin), survey_feet), "",
       {35 + 50 * MIN, -90.5, 0.999933333, 250000 / US_FT, 0}},
      {"state plane 4200", 3, 4200, 2, 2, 2, 0, {}, "WARNING: " + no_zone + "\n"},
      // NAD27 zones: their codes in US survey feet where the header names no
      // unit, else user-defined in the header's unit (metres here).
      {"state plane 101 on NAD27", 3, 101, 1, 2, 2, 0, coded(26729), ""},
      {"state plane 5101 on NAD27 lies on Old Hawaiian", 3, 5101, 1, 2, 2, 0, coded(3561), ""},
      {"state plane 401 on NAD27 in metres", 3, 401, 1, 1, 1, 0, with(user_defined(4267, 8, false_origin), metres),
       "", {39 + 20 * MIN, -122, 41 + 40 * MIN, 40, 2000000 * 1200.0 / 3937, 0}},
      // A NAD27 zone's feet are US survey feet, those of its code.
      {"state plane 401 on NAD27 in feet", 3, 401, 1, 0, 0, 0, with(coded(26741), survey_feet), ""},
      {"state plane 5001 on NAD27 in feet", 3, 5001, 1, 0, 2, 0, with(coded(26731), {{3076, 0, 1, 9003}}), ""},
      {"state plane 4200 on NAD27", 3, 4200, 1, 1, 0, 2, {}, "WARNING: " + no_zone + "\n"},
      // WGS84 defines no state-plane zones.
      {"state plane on WGS84", 3, 101, 3, 2, 2, 0, {}, "WARNING: " + no_zone + "\n"},
      {"state plane on WGS84 in metres, NAVD88 heights", 3, 401, 3, 1, 1, 2, {}, "WARNING: " + no_zone + "\n"},
      {"geographic", 1, 0, 2, 2, 2, 0, {},
       "WARNING: geographic coordinates not implemented. no projection keys for '" + name + "'\n"},
      {"units in feet without a system", 0, 0, 0, 0, 0, 0, {}, ""},
      {"heights without a system", 0, 0, 0, 2, 1, 2, {}, ""},
      {"an unknown vertical datum names no code", 0, 0, 0, 2, 2, 4, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rasterfix::DtmHeader h = grid_3x2();
    h.coordinate_system = c.system;
    h.coordinate_zone = c.zone;
    h.horizontal_datum = c.datum;
    h.horizontal_units = c.horizontal_units;
    h.vertical_units = c.vertical_units;
    h.vertical_datum = c.vertical_datum;
    write(h, {1, 2, 3, 4, 5, 6});
    LASreaderDTM reader(nullptr);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(name.c_str()));
    std::string err = c.err;
    if (err.find("%d") != std::string::npos) {
      err.replace(err.find("%d"), 2, std::to_string(c.zone));
      err.replace(err.find("%s"), 2, c.datum == 1 ? "NAD27" : c.datum == 2 ? "NAD83" : "WGS84");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
    const LASvlrRecord* doubles = reader.header.get_vlr("LASF_Projection", 34736);
    if (c.doubles.empty()) {
      EXPECT_EQ(doubles, nullptr);
    } else {
      ASSERT_NE(doubles, nullptr);
      ASSERT_EQ(doubles->record_length_after_header, 8 * c.doubles.size());
      std::vector<double> values(c.doubles.size());
      memcpy(values.data(), doubles->data, 8 * values.size());
      for (size_t k = 0; k < values.size(); k++) {
        EXPECT_NEAR(values[k], c.doubles[k], 1e-9 * std::max(1.0, std::fabs(c.doubles[k]))) << k;
      }
      EXPECT_EQ(reader.header.geo_double_params, (const F64*)doubles->data);
    }
    EXPECT_EQ(reader.points_expected, 6);  // the cells, whatever their metadata
    const LASvlrRecord* record = reader.header.get_vlr("LASF_Projection", 34735);
    if (c.keys.empty()) {
      EXPECT_EQ(record, nullptr);
      EXPECT_EQ(reader.header.vlr_geo_keys, nullptr);
      continue;
    }
    ASSERT_NE(record, nullptr);
    const std::string payload((const char*)record->data, record->record_length_after_header);
    EXPECT_EQ(payload, lasfix::geo_keys_payload(c.keys));
    ASSERT_NE(reader.header.vlr_geo_keys, nullptr);
    EXPECT_EQ(reader.header.vlr_geo_keys->number_of_keys, c.keys.size());
    EXPECT_EQ(reader.header.geo_key_entries[c.keys.size() - 1].value_offset, c.keys.back()[3]);
  }
}

// The UTM codes are those the converter's projection tables give for the
// same datum and zone ("-nad83 -utm 30n"); where they give none of the
// datum's own, a user-defined transverse Mercator on that datum, with the
// parameters the converter writes for one.
TEST_F(DtmTest, UtmCodesAreTheConvertersOwn) {
  struct Datum {
    int16_t code;
    const char* option;
    uint16_t gcs;
  } datums[] = {{1, "-nad27", 4267}, {2, "-nad83", 4269}, {3, "-wgs84", 4326}};
  for (const Datum& d : datums) {
    for (const bool northern : {true, false}) {
      for (int16_t zone = 1; zone <= 60; zone++) {
        SCOPED_TRACE(std::string(d.option) + " " + std::to_string(zone) + (northern ? "n" : "s"));
        GeoProjectionConverter geo;
        testing::internal::CaptureStderr();
        geo_parse(geo, {d.option, "-utm", std::to_string(zone) + (northern ? "n" : "s")});
        const I16 code = geo.get_ProjectedCSTypeGeoKey(true);
        const GeoKeyRecords converted = geo_key_records(geo);
        testing::internal::GetCapturedStderr();

        rasterfix::DtmHeader h = grid_3x2();
        h.coordinate_system = 2, h.coordinate_zone = (int16_t)(northern ? zone : zone + 100);
        h.horizontal_datum = d.code, h.horizontal_units = 2, h.vertical_units = 2;
        write(h, {1, 2, 3, 4, 5, 6});
        LASreaderDTM reader(nullptr);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(reader.open(name.c_str()));
        const std::string err = testing::internal::GetCapturedStderr();
        const LASheader& header = reader.header;
        // A key's value (a double's for a key among the doubles); NaN when absent.
        auto value = [](const LASheader& h, const GeoKeyRecords* records, uint16_t id) {
          const int count = records ? (int)records->directory[3] : (h.vlr_geo_keys ? h.vlr_geo_keys->number_of_keys : 0);
          for (int k = 0; k < count; k++) {
            const uint16_t* e = records ? &records->directory[4 + 4 * k] : (const uint16_t*)&h.geo_key_entries[k];
            if (e[0] != id) continue;
            if (e[1] == 0) return (double)e[3];
            return records ? records->doubles[e[3]] : h.geo_double_params[e[3]];
          }
          return std::nan("");
        };
        auto meridian = [&](const GeoKeyRecords* records) {
          const double natural = value(header, records, 3080);
          return std::isnan(natural) ? value(header, records, 3088) : natural;
        };
        if (code != 0 && code != 32767) {
          EXPECT_EQ(err, "");
          ASSERT_NE(header.vlr_geo_keys, nullptr);
          EXPECT_EQ(value(header, nullptr, 3072), code);
          EXPECT_EQ(header.get_vlr("LASF_Projection", 34736), nullptr);
        } else if (northern) {
          // The converter knows no code of this datum here: user-defined.
          ASSERT_NE(header.vlr_geo_keys, nullptr);
          EXPECT_EQ(value(header, nullptr, 3072), 32767);
          EXPECT_EQ(value(header, nullptr, 2048), d.gcs);
          ASSERT_NE(header.geo_double_params, nullptr);
          EXPECT_EQ(meridian(nullptr), 6.0 * zone - 183);
          for (const uint16_t id : {3081, 3092, 3082, 3083}) {
            EXPECT_EQ(value(header, nullptr, id), id == 3092 ? 0.9996 : id == 3082 ? 500000 : 0) << id;
            if (code == 32767) {
              EXPECT_EQ(value(header, nullptr, id), value(header, &converted, id)) << id;
            }
          }
          if (code == 32767) {
            EXPECT_EQ(meridian(nullptr), meridian(&converted));
          }
        } else {
          // No southern zones on the North American datums.
          EXPECT_NE(err, "");
          EXPECT_EQ(header.vlr_geo_keys, nullptr);
        }
      }
    }
  }
}

TEST_F(DtmTest, HeaderErrorsAndWarnings) {
  const std::string header = rasterfix::dtm_header(grid_3x2());
  const std::string cells = rasterfix::dtm_file(grid_3x2(), {1, 2, 3, 4, 5, 6}).substr(200);
  rasterfix::DtmHeader wrong = grid_3x2();
  wrong.signature = "PLANS-PC BINARY .DTX";
  rasterfix::DtmHeader unterminated = grid_3x2();
  unterminated.signature = "PLANS-PC BINARY .DTMX";
  rasterfix::DtmHeader short_sig = grid_3x2();
  short_sig.signature = "DTM";
  rasterfix::DtmHeader odd = grid_3x2();
  odd.version = 2.5f;
  odd.rotation = 45;
  odd.column_spacing = 0;
  odd.row_spacing = -2;
  rasterfix::DtmHeader type7 = grid_3x2();
  type7.data_type = 7;
  // Spacings beyond a 32-bit float and corners that are no number.
  const double inf = std::numeric_limits<double>::infinity();
  auto placed = [](double x_corner, double y_corner, double column_spacing, double row_spacing) {
    rasterfix::DtmHeader h = grid_3x2();
    h.x_corner = x_corner, h.y_corner = y_corner, h.column_spacing = column_spacing, h.row_spacing = row_spacing;
    return rasterfix::dtm_header(h);
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool opens;
    std::string err;  // "%s": the file name
  } cases[] = {
      {"empty file", "", false, "ERROR: reading 21 byte signature for '%s'\n"},
      {"wrong signature", rasterfix::dtm_header(wrong), false,
       "ERROR: cannot open DTM file '%s', wrong signature ' PLANS-PC BINARY .DTX'\n"},
      {"signature without its zero", rasterfix::dtm_header(unterminated), false,
       "ERROR: cannot open DTM file '%s', wrong signature 'PLANS-PC BINARY .DTMX'\n"},
      {"short signature text", rasterfix::dtm_header(short_sig), false,
       "ERROR: cannot open DTM file '%s', wrong signature '                  DTM'\n"},
      {"short description", header.substr(0, 81), false, "ERROR: reading 61 byte description for '%s'\n"},
      {"short version", header.substr(0, 85), false, "ERROR: reading 4 byte version for '%s'\n"},
      {"no units", header.substr(0, 150), false, "ERROR: reading 2 byte horizontal_units for '%s'\n"},
      {"no coordinate system", header.substr(0, 157), false, "ERROR: reading 2 byte coordinate_system for '%s'\n"},
      {"no vertical datum", header.substr(0, 163), false, "ERROR: reading 2 byte vertical_datum for '%s'\n"},
      {"unknown data type", rasterfix::dtm_header(type7), false, "ERROR: unknown data type 7\n"},
      {"column spacing beyond a float", placed(0, 0, 1e39, 1), false,
       "ERROR: cannot open DTM file '%s', column_spacing 1e+39 is not a finite 32-bit float\n"},
      {"row spacing far beyond a float", placed(0, 0, 1, -1e308), false,
       "ERROR: cannot open DTM file '%s', row_spacing -1e+308 is not a finite 32-bit float\n"},
      {"row spacing not a number", placed(0, 0, 1, std::nan("")), false,
       "ERROR: cannot open DTM file '%s', row_spacing nan is not a finite 32-bit float\n"},
      {"x corner infinite", placed(inf, 0, 1, 1), false,
       "ERROR: cannot open DTM file '%s', x_corner inf is not finite\n"},
      {"y corner not a number", placed(0, -std::nan(""), 1, 1), false,
       "ERROR: cannot open DTM file '%s', y_corner -nan is not finite\n"},
      {"odd version, rotation and spacings", rasterfix::dtm_header(odd) + cells, true,
       "WARNING: expected 3.1 but version is 2.5\nWARNING: expected 0.0 but rotation is 45\n"
       "WARNING: xdim was 0. setting to 1.0\nWARNING: ydim was -2. setting to 1.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.bytes);
    LASreaderDTM reader(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.open(name.c_str()), c.opens);
    std::string err = c.err;
    if (err.find("%s") != std::string::npos) err.replace(err.find("%s"), 2, name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
  }
  LASreaderDTM reader(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.open(nullptr));
  EXPECT_FALSE(reader.open(dir.file("missing.dtm").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: file name pointer is zero\nERROR: cannot open file '" + dir.file("missing.dtm") + "'\n");
}

// A step of 0 becomes 1, which the cells then follow; the corner keeps the
// half cell of the step as read.
TEST_F(DtmTest, ZeroSpacingBecomesOne) {
  rasterfix::DtmHeader h = grid_3x2();
  h.column_spacing = 0;
  write(h, {1, 2, 3, 4, 5, 6});
  LASreaderDTM reader(nullptr);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(name.c_str()));
  testing::internal::GetCapturedStderr();
  const std::vector<XYZ> points = rasterpoints::read_coordinates(reader);
  ASSERT_EQ(points.size(), 6u);
  EXPECT_EQ(points[0][0], 1000);
  EXPECT_EQ(points[2][0], 1001);
  EXPECT_EQ(points[4][0], 1002);
}

// A spacing of 0.1 is held as a 32-bit float, in the record and every offset.
TEST_F(DtmTest, SpacingIsA32BitFloat) {
  rasterfix::DtmHeader h = grid_3x2();
  h.x_corner = h.y_corner = 0;
  h.column_spacing = 0.1;
  h.ncols = 1000;
  h.nrows = 1;
  write(h, std::vector<double>(1000, 1.0));
  LASreaderDTM reader(nullptr);
  ASSERT_TRUE(reader.open(name.c_str()));
  EXPECT_EQ(reader.header.x_scale_factor, 1e-7);
  const std::optional<rasterfix::RasterRecord> raster = rasterpoints::raster_record_of(reader.header);
  ASSERT_TRUE(raster);
  EXPECT_EQ(raster->stepx, 0.10000000149011612);
  // The record's centre of the lower-left cell: half of the 32-bit spacing.
  EXPECT_EQ(raster->llx, 0.05000000074505806);
  const std::vector<XYZ> points = rasterpoints::read_coordinates(reader);
  ASSERT_EQ(points.size(), 1000u);
  EXPECT_NEAR(points[999][0], 0.05000000074505806 + (double)(999.0f * 0.1f), 1e-7);
}

// Not-a-number and infinite cells have no place on any grid: no data.
TEST_F(DtmTest, CellsThatAreNoNumbersAreNoData) {
  rasterfix::DtmHeader h = grid_3x2();
  h.data_type = 3;
  const double inf = std::numeric_limits<double>::infinity();
  write(h, {std::nan(""), 1, inf, -inf, 1e300, 2});
  LASreaderDTM reader(nullptr);
  ASSERT_TRUE(reader.open(name.c_str()));
  EXPECT_EQ(reader.header.number_of_point_records, 2u);
  EXPECT_EQ(reader.header.max_z, 2);
  const std::vector<XYZ> expected = {{1005, 2015, 1}, {1025, 2015, 2}};
  EXPECT_EQ(rasterpoints::read_coordinates(reader), expected);
  testing::internal::CaptureStderr();
  reader.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DtmTest, OnlyNoDataValues) {
  write(grid_3x2(), std::vector<double>(6, NODATA));
  LASreaderDTM reader(nullptr);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(name.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: DTM raster contains only no data values\n");
  EXPECT_EQ(reader.header.number_of_point_records, 0u);
  EXPECT_EQ(reader.header.min_z, 0);
  EXPECT_EQ(reader.header.max_z, 0);
  EXPECT_NE(reader.header.get_vlr("Raster VMB", 7113), nullptr);
  EXPECT_FALSE(reader.read_point());
}

// The prescan counts the cells there; reading ends at the same place with a
// warning, and the count expected drops to the points delivered.
TEST_F(DtmTest, FileThatEndsEarly) {
  const std::string bytes = rasterfix::dtm_file(grid_3x2(), {1, 2, 3, 4, 5, 6});
  write(bytes.substr(0, bytes.size() - 6));  // cell 5 cut in half, cell 6 gone
  LASreaderDTM reader(nullptr);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(name.c_str()));
  EXPECT_EQ(reader.points_expected, 4);
  EXPECT_EQ(rasterpoints::read_coordinates(reader).size(), 4u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: end-of-file after 4 of 6 cells for '" + name + "'\n");

  // The file shrinks between the passes.
  write(bytes.substr(0, 200 + 8));
  ASSERT_TRUE(reader.reopen(name.c_str()));
  testing::internal::CaptureStderr();
  EXPECT_EQ(rasterpoints::read_coordinates(reader).size(), 2u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: end-of-file after 0 of 2 rows and 1 of 3 cols. read 2 points\n");
  EXPECT_EQ(reader.points_expected, 2);
}

// A second pass delivers the same points; a second open of the same object
// leaves one record of each kind.
TEST_F(DtmTest, ReopenAndOpenAgain) {
  rasterfix::DtmHeader h = grid_3x2();
  h.coordinate_system = 2, h.coordinate_zone = 17, h.horizontal_datum = 2;
  write(h, {1, NODATA, 3, 4, NODATA, 6});
  LASreaderDTM reader(nullptr);
  ASSERT_TRUE(reader.open(name.c_str()));
  const std::vector<std::array<I32, 3>> first = rasterpoints::read_integers(reader);
  EXPECT_EQ(first.size(), 4u);
  reader.close();
  ASSERT_TRUE(reader.reopen(name.c_str()));
  EXPECT_EQ(rasterpoints::read_integers(reader), first);
  ASSERT_TRUE(reader.open(name.c_str()));
  EXPECT_EQ(reader.header.number_of_variable_length_records, 2u);
  EXPECT_EQ(reader.header.offset_to_point_data, 227u + 54 + 40 + 54 + 80);
  EXPECT_EQ(rasterpoints::read_integers(reader), first);
}

// Reading a closed reader, or one whose file went away, or one whose file
// grew beyond its grid, ends quietly: the grid bounds every pass.
TEST_F(DtmTest, PassesEndWithTheInputAndTheGrid) {
  write(grid_3x2(), {1, NODATA, 3, 4, NODATA, 6});
  LASreaderDTM reader(nullptr);
  ASSERT_TRUE(reader.open(name.c_str()));
  ASSERT_TRUE(reader.read_point());
  reader.close();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.read_point());
  EXPECT_FALSE(reader.reopen(dir.file("gone.dtm").c_str()));
  EXPECT_FALSE(reader.read_point());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: cannot reopen file '" + dir.file("gone.dtm") + "'\n");
  EXPECT_EQ(reader.points_expected, 4);

  write(grid_3x2(), {NODATA, NODATA, NODATA, NODATA, NODATA, 1, 2, 3, 4, 5});
  ASSERT_TRUE(reader.reopen(name.c_str()));
  testing::internal::CaptureStderr();
  EXPECT_EQ(rasterpoints::read_coordinates(reader), (std::vector<XYZ>{{1025, 2015, 1}}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A box beyond 32 bits on the chosen grid would wrap the values beyond it:
// refused at open, also under -offset_adjust, which quantises on the same
// scaling there.
TEST_F(DtmTest, BoxBeyond32BitsIsRefused) {
  rasterfix::DtmHeader h = grid_3x2();
  h.data_type = 3;
  write(h, {1, 3e7, -3e7, 2, 3e7, 5});
  for (const bool offset_adjust : {false, true}) {
    SCOPED_TRACE(offset_adjust ? "-offset_adjust" : "plain");
    LASreadOpener opener;
    opener.offset_adjust = offset_adjust;
    LASreaderDTMrescalereoffset reader(&opener, 0, 0, 0.001, 0, 0, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.open(name.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: z extent from -3e+07 to 3e+07 of '" + name +
                  "' does not fit 32-bit integers with scale factor 0.001 and offset 0. set a coarser scale factor "
                  "for z with '-rescale'\n");
  }
  // A coarser grid holds it.
  LASreaderDTMrescalereoffset reader(nullptr, 0, 0, 0.1, 0, 0, 0);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(name.c_str()));
  EXPECT_EQ(rasterpoints::read_integers(reader).size(), 6u);
  reader.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(reader.header.max_z, 3e7);
}

// The variants store their values as the user's before open: an axis with
// the scale factor 0 keeps the reader's rule.
TEST_F(DtmTest, VariantsTakeTheirValuesAsTheUsers) {
  write(grid_3x2(), {1, 2, 3, 4, 5, 6});
  LASreaderDTMrescale rescale(nullptr, 0.5, 0.5, 0);
  ASSERT_TRUE(rescale.open(name.c_str()));
  EXPECT_EQ(rescale.header.x_scale_factor, 0.5);
  EXPECT_EQ(rescale.header.y_scale_factor, 0.5);
  EXPECT_EQ(rescale.header.z_scale_factor, 0.01);
  LASreaderDTMreoffset reoffset(nullptr, 0, 0, 0);
  ASSERT_TRUE(reoffset.open(name.c_str()));
  EXPECT_EQ(reoffset.header.x_offset, 0);
  EXPECT_EQ(reoffset.header.y_offset, 0);
  const std::vector<XYZ> points = rasterpoints::read_coordinates(reoffset);
  ASSERT_EQ(points.size(), 6u);
  EXPECT_EQ(points[0], (XYZ{1005, 2005, 1}));
  EXPECT_EQ(reoffset.point.X, 102500);
}

}  // namespace
