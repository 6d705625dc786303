// The shapefile reader on files packed by the independent builder: every
// point shape type with and without M values, null shapes, records of another
// type, damaged records and counts, the synthetic header, the errors of the
// file header, reopen, the variants and -offset_adjust.
#include "formats/lasreader_shp.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/lasreadopener.hpp"
#include "support/halting_off.hpp"
#include "support/shp_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/today.hpp"

namespace {

using shpfix::multipoint;
using shpfix::point;
using XYZ = std::array<F64, 3>;

// Every point left to read, as real coordinates of the header's scaling.
std::vector<XYZ> read_all(LASreader& reader) {
  std::vector<XYZ> points;
  while (reader.read_point()) points.push_back({reader.point.get_x(), reader.point.get_y(), reader.point.get_z()});
  return points;
}

class ShpReaderTest : public HaltingOff<> {
 protected:
  TempDir dir;
  std::string write(const shpfix::File& f, const std::string& name = "in.shp") {
    dir.write(name, f.bytes());
    return dir.file(name);
  }
};

// A record of shape type `type` that holds these points (one record per point
// for the single-point types).
std::vector<shpfix::Record> records_of(int32_t type, const std::vector<XYZ>& points, bool with_m) {
  std::vector<shpfix::Record> records;
  if (type == 8 || type == 18 || type == 28) {
    records.push_back(multipoint(type, points));
  } else {
    for (const XYZ& p : points) records.push_back(point(type, p[0], p[1], p[2]));
  }
  for (shpfix::Record& r : records) r.with_m = with_m;
  return records;
}

TEST_F(ShpReaderTest, EveryShapeTypeWithAndWithoutM) {
  // Coordinates on the 1e-7 grid of degrees.
  const std::vector<XYZ> points = {{10.5, 50.25, 101.5}, {11.75, 51.5, 102.25}, {12.125, 52.0, 99.75}};
  struct Case {
    int32_t type;
    bool with_m;
  } cases[] = {{1, false},  {8, false}, {11, true},  {11, false}, {21, true},
               {21, false}, {18, true}, {18, false}, {28, true},  {28, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + (c.with_m ? " with M" : " without M"));
    shpfix::File f;
    f.shape_type = c.type;
    f.records = records_of(c.type, points, c.with_m);
    LASreaderSHP reader(nullptr);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(write(f).c_str()));
    const std::vector<XYZ> got = read_all(reader);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const bool z = c.type == 11 || c.type == 18;
    ASSERT_EQ(got.size(), points.size());
    for (size_t i = 0; i < points.size(); i++) {
      EXPECT_NEAR(got[i][0], points[i][0], 1e-9);
      EXPECT_NEAR(got[i][1], points[i][1], 1e-9);
      if (z) {
        EXPECT_NEAR(got[i][2], points[i][2], 1e-9);  // not the z range nor an M value
      }
    }
    if (!z) {
      reader.close();
      ASSERT_TRUE(reader.reopen(dir.file("in.shp").c_str()));
      while (reader.read_point()) EXPECT_EQ(reader.point.Z, 0);
    }
    EXPECT_EQ(reader.points_expected, 3);  // corrected at the end
  }
}

// The file length estimates 10 points; the walk at open counts the 7 there are.
TEST_F(ShpReaderTest, MultipointRecordsOfFourAndThreeCountSevenNotTheEstimate) {
  shpfix::File f;
  f.shape_type = 8;
  f.records = {multipoint(8, {{1, 2, 0}, {3, 4, 0}, {5, 6, 0}, {7, 8, 0}}),
               multipoint(8, {{9, 10, 0}, {11, 12, 0}, {13, 14, 0}})};
  const std::string bytes = f.bytes();
  ASSERT_EQ(bytes.size(), 154u * 2);
  LASreaderSHP reader(nullptr);
  ASSERT_TRUE(reader.open(write(f).c_str()));
  EXPECT_EQ(reader.points_expected, 7);
  EXPECT_EQ(reader.header.number_of_point_records, 7u);
  EXPECT_EQ(reader.header.number_of_points_by_return[0], 7u);
  const std::vector<XYZ> got = read_all(reader);
  ASSERT_EQ(got.size(), 7u);
  for (size_t i = 0; i < 7; i++) {
    EXPECT_DOUBLE_EQ(got[i][0], 1.0 + 2 * i);
    EXPECT_DOUBLE_EQ(got[i][1], 2.0 + 2 * i);
  }
  EXPECT_EQ(reader.points_expected, 7);
  EXPECT_EQ(reader.header.number_of_point_records, 7u);
  EXPECT_FALSE(reader.seek(0));
}

TEST_F(ShpReaderTest, SyntheticHeader) {
  shpfix::File f;
  f.shape_type = 11;
  f.records = records_of(11, {{-12.5, 40.1, 100}, {13.25, 41.7, 250.5}}, true);
  LASreaderSHP reader(nullptr);
  ASSERT_TRUE(reader.open(write(f).c_str()));
  const LASheader& h = reader.header;
  EXPECT_EQ(reader.get_format(), 7);
  EXPECT_STREQ(h.generating_software, "via LASreaderSHP (251122)");
  EXPECT_STREQ(h.system_identifier, LAS_FOREIGN_SYSTEM_IDENTIFIER);
  EXPECT_TRUE(today::made_today(h.file_creation_day, h.file_creation_year))
      << today::shown(h.file_creation_day, h.file_creation_year);
  EXPECT_EQ(h.version_minor, 2);
  EXPECT_EQ(h.point_data_format, 0);
  EXPECT_EQ(h.point_data_record_length, 20);
  EXPECT_EQ(h.x_scale_factor, 1e-7);
  EXPECT_EQ(h.y_scale_factor, 1e-7);
  EXPECT_EQ(h.z_scale_factor, 0.01);
  EXPECT_DOUBLE_EQ(h.min_x, -12.5);
  EXPECT_DOUBLE_EQ(h.max_x, 13.25);
  EXPECT_DOUBLE_EQ(h.min_z, 100);
  EXPECT_DOUBLE_EQ(h.max_z, 250.5);
  // The estimate of single points is their number: (50 + 2 x 22 - 50) / 22.
  EXPECT_EQ(reader.points_expected, 2);
  EXPECT_EQ(reader.get_stream(), nullptr);

  // An Xmax of 360 leaves degrees.
  f.box = std::array<double, 8>{-20, 10, 360, 50, 0, 300, 0, 0};
  ASSERT_TRUE(reader.open(write(f).c_str()));
  EXPECT_EQ(reader.header.x_scale_factor, 0.01);
  EXPECT_EQ(reader.header.y_scale_factor, 0.01);
}

// Records of the file's family are read by their own type; records of
// another family and records their content does not hold are skipped (a
// null shape quietly), and the next record read where it starts.
TEST_F(ShpReaderTest, RecordsAreBoundByTheirContentLength) {
  shpfix::Record longer = point(1, 3, 3);
  longer.trailing = std::string(10, '\x7F');
  shpfix::Record short_count = multipoint(8, {{1, 1, 0}});
  short_count.count = 5;  // more points than the content holds
  shpfix::Record negative_count = multipoint(8, {{1, 1, 0}});
  negative_count.count = -2;
  shpfix::Record beyond = multipoint(8, {{1, 1, 0}});
  beyond.count = 0x7FFFFFFF;
  shpfix::Record cut = point(11, 7, 7, 7);
  cut.with_m = false;
  cut.cut = 8;  // type, x and y but no z
  shpfix::Record empty = point(1, 7, 7);
  empty.cut = 18;
  shpfix::Record z_without_m = point(11, 5, 5, 5);
  z_without_m.with_m = false;
  struct Case {
    const char* name;
    int32_t type;
    std::vector<shpfix::Record> middle;
    std::string messages;
    std::vector<XYZ> middle_points;  // what the middle gives
  } cases[] = {
      {"null shapes", 1, {shpfix::null_shape(), shpfix::null_shape()}, "", {}},
      {"a PointZ record in a Point file", 1, {point(11, 5, 5, 5)}, "", {{5, 5, 5}}},
      {"a PointZ record without M in a PointM file", 21, {z_without_m}, "", {{5, 5, 5}}},
      {"a Point record in a PointZ file", 11, {point(1, 5, 5)}, "", {{5, 5, 0}}},
      {"a MultiPoint record in a MultiPointZ file",
       18,
       {multipoint(8, {{5, 5, 0}, {6, 6, 0}})},
       "",
       {{5, 5, 0}, {6, 6, 0}}},
      {"a MultiPointZ record in a MultiPointM file",
       28,
       {multipoint(18, {{5, 5, 4}, {6, 6, 3}})},
       "",
       {{5, 5, 4}, {6, 6, 3}}},
      {"a MultiPoint record in a Point file",
       1,
       {multipoint(8, {{5, 5, 0}})},
       "WARNING: wrong shape type 8 != 1 in record\n",
       {}},
      {"a PointZ record in a MultiPointZ file",
       18,
       {point(11, 5, 5, 5)},
       "WARNING: wrong shape type 11 != 18 in record\n",
       {}},
      {"more content than the point needs", 1, {longer}, "", {{3, 3, 0}}},
      {"a count beyond the content",
       8,
       {short_count},
       "WARNING: record 2 of 56 bytes is too short for its points. skipping\n",
       {}},
      {"a negative count",
       8,
       {negative_count},
       "WARNING: record 2 of 56 bytes is too short for its points. skipping\n",
       {}},
      {"a count beyond the file",
       8,
       {beyond},
       "WARNING: record 2 of 56 bytes is too short for its points. skipping\n",
       {}},
      {"a PointZ record without z",
       11,
       {cut},
       "WARNING: record 2 of 20 bytes is too short for its points. skipping\n",
       {}},
      {"a record without a shape type", 1, {empty}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shpfix::File f;
    f.shape_type = c.type;
    const bool multi = c.type == 8 || c.type == 18 || c.type == 28;
    const bool z = c.type == 11 || c.type == 18;
    const shpfix::Record first = multi ? multipoint(c.type, {{1, 2, 3}}) : point(c.type, 1, 2, 3);
    const shpfix::Record last = multi ? multipoint(c.type, {{8, 9, 10}, {8.5, 9.5, 10.5}}) : point(c.type, 8, 9, 10);
    f.records = {first};
    f.records.insert(f.records.end(), c.middle.begin(), c.middle.end());
    f.records.push_back(last);
    std::vector<XYZ> expected = {{1, 2, z ? 3.0 : 0.0}};
    expected.insert(expected.end(), c.middle_points.begin(), c.middle_points.end());
    expected.push_back({8, 9, z ? 10.0 : 0.0});
    if (multi) expected.push_back({8.5, 9.5, z ? 10.5 : 0.0});
    LASreaderSHP reader(nullptr);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(write(f).c_str()));
    const std::vector<XYZ> got = read_all(reader);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++) {
      for (int a = 0; a < 3; a++) EXPECT_NEAR(got[i][a], expected[i][a], 1e-9) << i << " " << a;
    }
  }
}

TEST_F(ShpReaderTest, TheFileEndingInsideARecordEndsThePoints) {
  shpfix::File f;
  f.shape_type = 8;
  f.records = {multipoint(8, {{1, 2, 0}}), multipoint(8, {{3, 4, 0}, {5, 6, 0}})};
  std::string bytes = f.bytes();
  struct Case {
    const char* name;
    size_t cut;  // bytes left out at the end
    size_t points;
    std::string err;  // "%s": the file name
  } cases[] = {{"inside the points", 8, 1, "WARNING: end-of-file after 236 of 244 bytes for '%s'\n"},
               {"inside the box", 60, 1, "WARNING: end-of-file after 184 of 244 bytes for '%s'\n"},
               {"inside the record header", 75, 1, "WARNING: end-of-file after 169 of 244 bytes for '%s'\n"},
               {"before a record", 80, 1, "WARNING: end-of-file after 164 of 244 bytes for '%s'\n"},
               {"whole", 0, 3, ""}};
  ASSERT_EQ(bytes.size(), 244u);
  const std::string name = dir.file("cut.shp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("cut.shp", bytes.substr(0, bytes.size() - c.cut));
    LASreaderSHP reader(nullptr);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(name.c_str()));
    EXPECT_EQ(read_all(reader).size(), c.points);
    std::string err = c.err;
    if (err.find("%s") != std::string::npos) err.replace(err.find("%s"), 2, name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
    EXPECT_EQ(reader.points_expected, (I64)c.points);
    EXPECT_FALSE(reader.read_point());
    // Once per file: not again in another pass.
    reader.close();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.reopen(name.c_str()));
    EXPECT_EQ(read_all(reader).size(), c.points);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  // A record that claims more than the header's file length.
  shpfix::File longer = f;
  longer.file_length = 100;  // 200 bytes
  dir.write("cut.shp", longer.bytes().substr(0, 236));
  LASreaderSHP reader(nullptr);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(name.c_str()));
  EXPECT_EQ(read_all(reader).size(), 1u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: end-of-file after 236 of 244 bytes for '" + name + "'\n");
}

TEST_F(ShpReaderTest, BrokenFileHeaders) {
  shpfix::File good;
  good.records = {point(1, 1, 2)};
  shpfix::File wrong_code = good;
  wrong_code.file_code = 9995;
  shpfix::File wrong_version = good;
  wrong_version.version = 999;
  shpfix::File polygons = good;
  polygons.shape_type = 5;
  const std::string missing = dir.file("missing.shp");
  struct Case {
    const char* name;
    std::string bytes;
    std::string messages;
  } cases[] = {
      {"file code", wrong_code.bytes(), "ERROR: wrong shapefile code 9995 != 9994\n"},
      {"version", wrong_version.bytes(), "ERROR: wrong shapefile version 999 != 1000\n"},
      {"shape type", polygons.bytes(), "ERROR: wrong shape type 5 != 1,11,21,8,18,28\n"},
      {"header of 99 bytes", good.bytes().substr(0, 99), ""},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("bad.shp", c.bytes);
    LASreaderSHP reader(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.open(dir.file("bad.shp").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_FALSE(reader.read_point());
  }
  LASreaderSHP reader(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.open(missing.c_str()));
  EXPECT_FALSE(reader.open(nullptr));
  EXPECT_FALSE(reader.reopen(missing.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: cannot open file '" + missing + "'\nERROR: file name pointer is zero\nERROR: cannot reopen file '" +
                missing + "'\n");
}

TEST_F(ShpReaderTest, ReopenDeliversTheSamePointsAgain) {
  shpfix::File f;
  f.shape_type = 18;
  f.records = {multipoint(18, {{1, 2, 3}, {4, 5, 6}}), shpfix::null_shape(), multipoint(18, {{7, 8, 9}})};
  const std::string name = write(f);
  LASreaderSHP reader(nullptr);
  ASSERT_TRUE(reader.open(name.c_str()));
  ASSERT_TRUE(reader.read_point());
  const std::vector<XYZ> rest = read_all(reader);
  reader.close();
  ASSERT_TRUE(reader.reopen(name.c_str()));
  EXPECT_EQ(reader.points_read, 0);
  const std::vector<XYZ> again = read_all(reader);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(std::vector<XYZ>(again.begin() + 1, again.end()), rest);
  EXPECT_DOUBLE_EQ(again[0][2], 3);
  // One reader object, one file after another.
  shpfix::File other;
  other.records = {point(1, 20, 30)};
  ASSERT_TRUE(reader.open(write(other, "other.shp").c_str()));
  const std::vector<XYZ> points = read_all(reader);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_DOUBLE_EQ(points[0][0], 20);
}

// The .prj beside a shapefile says its coordinate system as the OGC WKT
// record of LASF_Projection says a LAS file's: the header gets that record,
// the text with its zero, line ends and a byte-order mark around it taken
// off; its name follows the case of the extension. A .prj that is empty
// says nothing; one that holds no WKT, or more than a record holds, is
// warned about, naming both files, and left out; a folder of that name is no
// .prj. Opened again, the file tells once. Where the WKT names the whole
// system by its EPSG code, GeoTIFF keys say it instead.
TEST_F(ShpReaderTest, ProjectionFileBesideReachesTheHeader) {
  // EPSG 4326 as ogr2ogr writes it: one line, no line end.
  const std::string wgs84 =
      "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],PRIMEM["
      "\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
  const std::string utm = "PROJCS[\"WGS_1984_UTM_Zone_10N\",GEOGCS[\"GCS_WGS_1984\"],UNIT[\"Meter\",1.0]]";
  const struct {
    const char* name;
    const char* shp;
    const char* prj;                 // null: none
    std::string text;                // of the .prj
    std::optional<std::string> wkt;  // the record's payload
    std::string warning;             // "@" the .prj, "#" the .shp
  } cases[] = {
      {"geographic", "a.shp", "a.prj", wgs84, wgs84 + '\0', ""},
      {"projected_line_ends_and_mark", "b.shp", "b.prj", "\xEF\xBB\xBF" + utm + "\r\n", utm + '\0', ""},
      {"upper_case", "C.SHP", "C.PRJ", wgs84, wgs84 + '\0', ""},
      {"other_case", "d.shp", "d.PRJ", utm, utm + '\0', ""},
      {"none", "e.shp", nullptr, "", std::nullopt, ""},
      {"empty", "f.shp", "f.prj", " \n", std::nullopt, ""},
      {"no_wkt", "g.shp", "g.prj", "EPSG:4326", std::nullopt,
       "WARNING: '@' beside '#' holds no WKT. its coordinate system is not carried\n"},
      {"binary", "h.shp", "h.prj", std::string("GEOGCS[\"x\"\0]", 13), std::nullopt,
       "WARNING: '@' beside '#' holds no WKT. its coordinate system is not carried\n"},
      {"beyond_a_record", "i.shp", "i.prj", "GEOGCS[\"" + std::string(70000, 'x') + "\"]", std::nullopt,
       "WARNING: '@' beside '#' holds more than a LAS record holds. its coordinate system is not carried\n"},
  };
  shpfix::File f;
  f.records = {point(1, -123.05, 44.05), point(1, -123.04, 44.06)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shp = write(f, c.shp);
    if (c.prj) dir.write(c.prj, c.text);
    LASreaderSHP reader(nullptr);
    for (int opening = 0; opening < 2; opening++) {
      testing::internal::CaptureStderr();
      ASSERT_TRUE(reader.open(shp.c_str()));
      std::string warning = opening == 0 ? c.warning : "";
      if (!warning.empty()) {
        warning.replace(warning.find('@'), 1, dir.file(c.prj));
        warning.replace(warning.find('#'), 1, shp);
      }
      EXPECT_EQ(testing::internal::GetCapturedStderr(), warning);
      const LASheader& h = reader.header;
      if (!c.wkt) {
        EXPECT_EQ(h.number_of_variable_length_records, 0u);
        EXPECT_EQ(h.offset_to_point_data, h.header_size);
        continue;
      }
      ASSERT_EQ(h.number_of_variable_length_records, 1u);
      const LASvlrRecord& vlr = h.vlrs[0];
      EXPECT_STREQ(vlr.user_id, "LASF_Projection");
      EXPECT_EQ(vlr.record_id, 2112);
      ASSERT_EQ(vlr.record_length_after_header, c.wkt->size());
      EXPECT_EQ(std::string((const char*)vlr.data, vlr.record_length_after_header), *c.wkt);
      EXPECT_EQ(h.ogc_coordinate_system_wkt, (const char*)vlr.data);
      EXPECT_EQ(h.offset_to_point_data, h.header_size + 54 + c.wkt->size());
      // As LAS 1.4 says WKT: the bit of the global encoding is reserved before.
      EXPECT_EQ(h.version_minor, 4);
      EXPECT_EQ(h.header_size, 375);
      EXPECT_EQ(h.global_encoding, 0x10);
      EXPECT_EQ(h.number_of_point_records, 2u);
      EXPECT_EQ(h.extended_number_of_point_records, 2u);
      EXPECT_EQ(read_all(reader).size(), 2u);
    }
  }
  // A system the WKT names whole by its EPSG code: GeoTIFF keys in LAS 1.2,
  // the unit of a projected one by its code or by its factor.
  const struct {
    const char* name;
    std::string text;
    std::vector<U16> keys;  // key id and value, in pairs
  } coded[] = {
      {"geographic", "GEOGCS[\"WGS 84\",UNIT[\"degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4326\"]]",
       {1024, 2, 1025, 1, 2048, 4326, 4099, 9001}},
      {"projected_in_metres",
       "PROJCS[\"WGS 84 / UTM zone 10N\",GEOGCS[\"WGS 84\",AUTHORITY[\"EPSG\",\"4326\"]],UNIT[\"metre\",1,"
       "AUTHORITY[\"EPSG\",\"9001\"]],AUTHORITY[\"EPSG\",\"32610\"]]",
       {1024, 1, 1025, 1, 3072, 32610, 3076, 9001, 4099, 9001}},
      {"projected_in_feet", "PROJCS[\"NAD83 / Arizona East (ft)\",UNIT[\"foot\",0.3048],AUTHORITY[\"epsg\",\"2222\"]]",
       {1024, 1, 1025, 1, 3072, 2222, 3076, 9002, 4099, 9001}},
  };
  for (const auto& c : coded) {
    SCOPED_TRACE(c.name);
    const std::string shp = write(f, "coded.shp");
    dir.write("coded.prj", c.text);
    LASreaderSHP reader(nullptr);
    ASSERT_TRUE(reader.open(shp.c_str()));
    const LASheader& h = reader.header;
    EXPECT_EQ(h.version_minor, 2);
    EXPECT_EQ(h.global_encoding, 0);
    ASSERT_EQ(h.number_of_variable_length_records, 1u);
    EXPECT_EQ(h.vlrs[0].record_id, 34735);
    ASSERT_NE(h.vlr_geo_keys, nullptr);
    ASSERT_EQ(h.vlr_geo_keys->number_of_keys * 2u, c.keys.size());
    for (size_t k = 0; k < c.keys.size() / 2; k++) {
      EXPECT_EQ(h.geo_key_entries[k].key_id, c.keys[2 * k]);
      EXPECT_EQ(h.geo_key_entries[k].tiff_tag_location, 0);
      EXPECT_EQ(h.geo_key_entries[k].count, 1);
      EXPECT_EQ(h.geo_key_entries[k].value_offset, c.keys[2 * k + 1]);
    }
  }
  // A code that no key holds, a unit that none names, another authority: the WKT.
  for (const std::string& text :
       {std::string("PROJCS[\"x\",UNIT[\"metre\",1],AUTHORITY[\"ESRI\",\"102100\"]]"),
        std::string("PROJCS[\"x\",UNIT[\"metre\",1],AUTHORITY[\"EPSG\",\"102100\"]]"),
        std::string("PROJCS[\"x\",UNIT[\"link\",0.201168],AUTHORITY[\"EPSG\",\"27700\"]]")}) {
    SCOPED_TRACE(text);
    const std::string shp = write(f, "coded.shp");
    dir.write("coded.prj", text);
    LASreaderSHP reader(nullptr);
    ASSERT_TRUE(reader.open(shp.c_str()));
    ASSERT_EQ(reader.header.number_of_variable_length_records, 1u);
    EXPECT_EQ(reader.header.vlrs[0].record_id, 2112);
    EXPECT_EQ(reader.header.version_minor, 4);
  }
  // A folder of the .prj's name.
  ASSERT_EQ(mkdir(dir.file("j.prj").c_str(), 0755), 0);
  LASreaderSHP reader(nullptr);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(write(f, "j.shp").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(reader.header.number_of_variable_length_records, 0u);
}

TEST_F(ShpReaderTest, VariantsQuantiseToTheirValues) {
  shpfix::File f;
  f.shape_type = 11;
  f.records = records_of(11, {{1000.25, 2000.5, 3.125}}, true);
  const std::string name = write(f);
  LASreaderSHPrescalereoffset reader(nullptr, 0.001, 0, 0.001, 1000, 2000, 0);
  ASSERT_TRUE(reader.open(name.c_str()));
  EXPECT_EQ(reader.header.x_scale_factor, 0.001);
  EXPECT_EQ(reader.header.y_scale_factor, 0.01);  // 0: the reader's own
  EXPECT_EQ(reader.header.x_offset, 1000);
  EXPECT_EQ(reader.get_open_time_scaling().x_scale_factor, 0.01);
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.X, 250);
  EXPECT_EQ(reader.point.Y, 50);
  EXPECT_EQ(reader.point.Z, 3125);
}

// Under -offset_adjust the points are on the open-time scaling, which the
// transform moves onto the header's; the types without z stand at height 0.
TEST_F(ShpReaderTest, OffsetAdjustQuantisesWithTheOpenTimeCopy) {
  LASreadOpener opener;
  opener.offset_adjust = true;
  for (int32_t type : {11, 1}) {
    SCOPED_TRACE(type);
    shpfix::File f;
    f.shape_type = type;
    f.records = records_of(type, {{600000.5, 4000000.25, 45.5}}, true);
    f.box = std::array<double, 8>{600000, 4000000, 600001, 4000001, 40, 200010, 0, 0};
    LASreaderSHP reader(&opener);
    ASSERT_TRUE(reader.open(write(f).c_str()));
    reader.header.x_offset = 0;  // as a transform would move it
    reader.header.z_offset = 0;
    ASSERT_TRUE(reader.read_point());
    const LASscaling& s = reader.get_open_time_scaling();
    EXPECT_DOUBLE_EQ(s.get_x(reader.point.X), 600000.5);
    EXPECT_DOUBLE_EQ(s.get_z(reader.point.Z), type == 11 ? 45.5 : 0.0);
  }
}

// A point that the scaling of the pass cannot store ends the reading with
// an error instead of being wrapped: one that the file gained after open, or
// one beyond the grid a variant imposed after open (its box is checked before
// the first point). Points that are no finite numbers are left out.
TEST_F(ShpReaderTest, PointsTheScalingCannotStoreEndTheReading) {
  shpfix::File f;
  f.shape_type = 11;
  f.records = records_of(11, {{512345.5, 5123456.75, 101.25}, {587654.25, 5198765.5, 99.5}}, true);
  const std::string name = write(f);
  LASreaderSHP reader(nullptr);
  ASSERT_TRUE(reader.open(name.c_str()));
  reader.close();
  shpfix::File changed = f;
  changed.records.insert(changed.records.begin() + 1, point(11, std::nan(""), 5150000, 100));
  changed.records.push_back(point(11, 550000, 5150000, 1e10));
  changed.records.push_back(point(11, 550000, 5150000, 100));
  write(changed);
  ASSERT_TRUE(reader.reopen(name.c_str()));
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_all(reader).size(), 2u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: z coordinate 1e+10 of record 4 of '" + name +
                "' does not fit 32-bit integers with scale factor 0.01 and offset 0. set a coarser scale factor for z "
                "with '-rescale'\n");
  EXPECT_FALSE(reader.read_point());
  EXPECT_EQ(reader.points_expected, 2);
  EXPECT_EQ(reader.get_overflows(2), 0);

  write(f);
  LASreaderSHPrescale rescaled(nullptr, 0.00001, 0.00001, 0.00001);
  ASSERT_TRUE(rescaled.open(name.c_str()));
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(rescaled.read_point());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: x extent from 512346 to 587654 of '" + name +
                  "' does not fit 32-bit integers with scale factor 1e-05 and offset 500000. set a coarser scale "
                  "factor for x with '-rescale'\n");
    rescaled.close();
    ASSERT_TRUE(rescaled.reopen(name.c_str()));
  }
}

}  // namespace
