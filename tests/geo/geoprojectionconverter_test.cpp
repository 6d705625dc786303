/*
 * Checks GeoProjectionConverter's own state without converting any coordinate: what a fresh
 * converter holds, how the setters fill each side's projection record and the description text
 * they report, how a UTM zone text is parsed, and how reference ellipsoids are chosen from
 * ellipsoid_list. The boolean side argument is true for the source and false for the target, as
 * TargetUtmAutoAlwaysSaysAutoSelect shows. Each test builds its own converter, so no state passes
 * between tests.
 */
#include "geo/geoprojectionconverter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GeoProjectionConverter, StartsWithWgs84AndNothingElse) {
  GeoProjectionConverter geo;
  EXPECT_FALSE(geo.has_projection(true));
  EXPECT_FALSE(geo.has_projection(false));
  EXPECT_EQ(geo.gcs_code, 4326);
  EXPECT_EQ(geo.datum_name, "WGS 84");
  EXPECT_EQ(geo.ellipsoid.id, 23);
  EXPECT_STREQ(geo.ellipsoid.name, "WGS-84");
  EXPECT_EQ(geo.ellipsoid.equatorial_radius, 6378137.0);
  // EXPECT_EQ compares doubles exactly, so radius and eccentricity squared must hold these
  // literals bit for bit, not merely close values.
  EXPECT_EQ(geo.ellipsoid.eccentricity_squared, 0.00669437999013);
  EXPECT_EQ(geo.source_coordinate_factor, 1.0);
  EXPECT_EQ(geo.target_coordinate_factor, 1.0);
  EXPECT_EQ(geo.source_elevation_factor, 1.0);
  EXPECT_EQ(geo.target_elevation_factor, 1.0);
  EXPECT_FALSE(geo.source_coordinate_units_given || geo.target_coordinate_units_given ||
               geo.source_elevation_units_given || geo.target_elevation_units_given);
  EXPECT_EQ(geo.vertical_geokey, 0);
  EXPECT_EQ(geo.target_precision, 0.0);
  EXPECT_EQ(geo.target_elevation_precision, 0.0);
  EXPECT_FALSE(geo.proj_options_given);
  // Without any option the source side is metres, so default steps stay.
  EXPECT_EQ(geo.get_ProjLinearUnitsGeoKey(true), 9001);
  EXPECT_EQ(geo.get_VerticalUnitsGeoKey(true), 9001);
}

TEST(GeoProjectionConverter, ResetDropsOneSideOnly) {
  GeoProjectionConverter geo;
  // Zone 32 north goes on the source with no description wanted, and the target gets longlat, so
  // both sides hold something to reset.
  geo.set_utm_projection(32, true, nullptr, true);
  geo.set_longlat_projection(nullptr, false);
  // Resetting the target must leave the source record in place; resetting an already empty side is
  // exercised further down.
  geo.reset_projection(false);
  EXPECT_TRUE(geo.has_projection(true));
  EXPECT_FALSE(geo.has_projection(false));
  geo.reset_projection(true);
  EXPECT_FALSE(geo.has_projection(true));
  geo.reset_projection(true);  // nothing left: nothing happens
}

TEST(GeoProjectionConverter, UtmZoneTexts) {
  // Zone and hemisphere are checked only for accepted texts; in the table the band letter decides
  // the hemisphere, so 32S is northern while 49L and 0C are southern, zone 0 and a leading blank
  // pass, and lowercase bands, a missing band, three digits and the bands Y and B are refused.
  struct Case {
    const char* text;
    bool accepted;
    int zone;
    bool northern;
    const char* description;
  } cases[] = {
      {"17U", true, 17, true, "UTM zone 17N"},  {"32N", true, 32, true, "UTM zone 32N"},
      {"32S", true, 32, true, "UTM zone 32N"},  // band S is a northern band
      {"49L", true, 49, false, "UTM zone 49S"}, {"56L", true, 56, false, "UTM zone 56S"},
      {"0C", true, 0, false, "UTM zone 0S"},    {"10U", true, 10, true, "UTM zone 10N"},
      {" 7X", true, 7, true, "UTM zone 7N"},    {"17u", false, 0, false, ""},
      {"17", false, 0, false, ""},              {"100n", false, 0, false, ""},
      {"", false, 0, false, ""},                {"U", false, 0, false, ""},
      {"17Y", false, 0, false, ""},             {"17B", false, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GeoProjectionConverter geo;
    // A longlat source set first shows what a refused text leaves behind: the old record, and an
    // output string that is never written.
    geo.set_longlat_projection(nullptr, true);
    std::string out = "untouched";
    EXPECT_EQ(geo.set_utm_projection(c.text, &out, true), c.accepted);
    const GeoProjectionRecord* record = geo.get_projection(true);
    ASSERT_NE(record, nullptr);
    if (!c.accepted) {
      EXPECT_EQ(record->kind, GeoProjectionKind::LONGLAT);
      EXPECT_EQ(out, "untouched");
      continue;
    }
    EXPECT_EQ(record->kind, GeoProjectionKind::UTM);
    EXPECT_EQ(record->utm_zone, c.zone);
    EXPECT_EQ(record->utm_northern, c.northern);
    EXPECT_EQ(record->description, c.description);
    EXPECT_EQ(out, c.description);
    // A zone set from text carries no geokey, so the record's geokey stays 0.
    EXPECT_EQ(record->geokey, 0);
  }
}

TEST(GeoProjectionConverter, UtmByNumberNamesTheDatum) {
  GeoProjectionConverter geo;
  std::string out;
  // With the default WGS 84 datum the label is the datum name, a slash, then UTM with zone and
  // hemisphere letter.
  geo.set_utm_projection(10, true, &out, true);
  EXPECT_EQ(out, "WGS 84 / UTM 10N");
  geo.set_gcs(4283);
  // After set_gcs(4283) a call on the target reports GDA94 and MGA instead of WGS 84 and UTM, and
  // the record's description matches the output.
  geo.set_utm_projection(55, false, &out, false, nullptr, true);
  EXPECT_EQ(out, "GDA94 / MGA 55S");
  EXPECT_EQ(geo.get_projection(false)->description, "GDA94 / MGA 55S");
}

TEST(GeoProjectionConverter, TargetUtmAutoAlwaysSaysAutoSelect) {
  GeoProjectionConverter geo;
  std::string out;
  // The given name is stored as description, yet the output reads auto select; zone -1 with
  // northern false marks a zone not chosen yet, and the source stays empty.
  geo.set_target_utm_projection(&out, "my zone");
  const GeoProjectionRecord* record = geo.get_projection(false);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->utm_zone, -1);
  EXPECT_FALSE(record->utm_northern);
  EXPECT_EQ(record->description, "my zone");
  EXPECT_EQ(out, "auto select");
  EXPECT_FALSE(geo.has_projection(true));
}

TEST(GeoProjectionConverter, SettersStoreParametersAsPassed) {
  GeoProjectionConverter geo;
  std::string out;
  // The output prints each number to six significant digits, so 609601.22 reads 609601 and
  // 36.16666 reads 36.1667, while the record keeps the values exactly as passed, as checked below.
  geo.set_lambert_conformal_conic_projection(609601.22, 0, 33.75, -79, 34.33333, 36.16666, &out, true);
  EXPECT_EQ(out,
            "false east/north: 609601/0 [m], origin lat/ meridian long: 33.75/-79, parallel 1st/2nd: 34.3333/36.1667");
  const GeoProjectionRecord* r = geo.get_projection(true);
  EXPECT_EQ(r->kind, GeoProjectionKind::LCC);
  EXPECT_EQ(r->description, "Lambert Conformal Conic");
  EXPECT_EQ(r->false_easting_meter, 609601.22);
  EXPECT_EQ(r->first_std_parallel_degree, 34.33333);
  EXPECT_EQ(r->second_std_parallel_degree, 36.16666);

  geo.set_transverse_mercator_projection(500000, 0, 0, -93, 0.99996, &out, true);
  EXPECT_EQ(out, "false east/north: 500000/0 [m], origin lat/meridian long: 0/-93, scale: 0.99996");
  EXPECT_EQ(geo.get_projection(true)->description, "Transverse Mercator");

  // Six significant digits also turn 1000000 into 1e+06 in the output; the centre values land in
  // lat_center_degree and long_center_degree.
  geo.set_albers_equal_area_conic_projection(1000000, 0, 45, -126, 50, 58.5, &out, true);
  EXPECT_EQ(out, "false east/north: 1e+06/0 [m], center lat/long: 45/-126, parallel 1st/2nd: 50/58.5");
  EXPECT_EQ(geo.get_projection(true)->lat_center_degree, 45);
  EXPECT_EQ(geo.get_projection(true)->long_center_degree, -126);

  geo.set_hotine_oblique_mercator_projection(5000000, -5000000, 57, -133.6666667, 323.1301024, 323.1301024, 0.9999,
                                             &out, true);
  EXPECT_EQ(out,
            "false east/north: 5e+06/-5e+06 [m], center lat/long: 57/-133.667, azimuth: 323.13 angle: 323.13 scale: "
            "0.9999");
  EXPECT_EQ(geo.get_projection(true)->description, "Hotine Oblique Mercator");

  // A given name becomes the record's description, but the output still lists the parameters:
  // 52.15616055555555 reads 52.1562 and 0.9999079 reads 0.999908.
  geo.set_oblique_stereographic_projection(155000, 463000, 52.15616055555555, 5.38763888888889, 0.9999079, &out,
                                           true, "Amersfoort / RD New");
  EXPECT_EQ(out, "false east/north: 155000/463000 [m], origin lat/meridian long: 52.1562/5.38764, scale: 0.999908");
  EXPECT_EQ(geo.get_projection(true)->description, "Amersfoort / RD New");

  // Projections without parameters print only the label of their kind.
  geo.set_ecef_projection(&out, true);
  EXPECT_EQ(out, "earth-centered earth-fixed");
  geo.set_latlong_projection(&out, true);
  EXPECT_EQ(out, "latitude/longitude");
  geo.set_longlat_projection(&out, true);
  EXPECT_EQ(out, "longitude/latitude");
}

TEST(GeoProjectionConverter, ANameIsCutTo255Characters) {
  // A 300-character name is kept as its first 255 characters, in the record and in the output; for
  // UTM the given name replaces the datum and zone label.
  GeoProjectionConverter geo;
  const std::string name(300, 'x');
  std::string out;
  geo.set_ecef_projection(&out, true, name.c_str());
  EXPECT_EQ(geo.get_projection(true)->description, std::string(255, 'x'));
  EXPECT_EQ(out, std::string(255, 'x'));
  geo.set_utm_projection(5, true, &out, true, name.c_str());
  EXPECT_EQ(out, std::string(255, 'x'));
}

TEST(GeoProjectionConverter, SidesAreIndependent) {
  GeoProjectionConverter geo;
  // Setting a projection on one side replaces only that side's record: the source goes UTM then TM
  // while the target keeps LCC.
  geo.set_utm_projection(17, true, nullptr, true);
  geo.set_lambert_conformal_conic_projection(1, 2, 3, 4, 5, 6, nullptr, false);
  EXPECT_EQ(geo.get_projection(true)->kind, GeoProjectionKind::UTM);
  geo.set_transverse_mercator_projection(1, 2, 3, 4, 5, nullptr, true);
  EXPECT_EQ(geo.get_projection(true)->kind, GeoProjectionKind::TM);
  EXPECT_EQ(geo.get_projection(false)->kind, GeoProjectionKind::LCC);
}

TEST(GeoProjectionConverter, ReferenceEllipsoids) {
  GeoProjectionConverter geo;
  std::string out = "untouched";
  // Ids 0 and 25 lie outside the table and are refused without writing the output or changing the
  // WGS-84 ellipsoid with id 23.
  EXPECT_FALSE(geo.set_reference_ellipsoid(0, &out));
  EXPECT_FALSE(geo.set_reference_ellipsoid(25, &out));
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(geo.ellipsoid.id, 23);

  struct Case {
    int id;
    const char* description;
  } cases[] = {
      {1, " 1 - Airy (6.37756e+06 0.00667054)"},
      {4, " 4 - Bessel 1841 (Namibia)  (6.37748e+06 0.00667437)"},  // the name's own trailing blank
      {8, " 8 - Fischer 1960 (Mercury)  (6.37817e+06 0.00669342)"},
      {11, "11 - GRS 1980 (6.37814e+06 0.00669438)"},
      {24, "24 - Indonesian National 1974 (6.37816e+06 0.00669461)"},
  };
  // The output holds the id right-aligned in two places, the name as the table spells it, then
  // radius and eccentricity squared to six significant digits.
  for (const Case& c : cases) {
    EXPECT_TRUE(geo.set_reference_ellipsoid(c.id, &out));
    EXPECT_EQ(out, c.description);
    EXPECT_EQ(geo.ellipsoid.id, c.id);
  }
  // The inverse flattening belongs to id 24, the last one set, and must match this value exactly.
  EXPECT_EQ(geo.ellipsoid.inverse_flattening, 298.2469988070381);
  // Every row's id is its position; the name points into the table.
  for (int id = 1; id <= GEO_ELLIPSOID_COUNT; id++) {
    EXPECT_EQ(ellipsoid_list[id].id, id);
    geo.set_reference_ellipsoid(id);
    EXPECT_EQ(geo.ellipsoid.name, ellipsoid_list[id].name);
  }
  EXPECT_EQ(ellipsoid_list[0].id, -1);
}

TEST(GeoProjectionConverter, EllipsoidChangeKeepsProjection) {
  GeoProjectionConverter geo;
  // Changing the ellipsoid keeps the UTM zone and leaves gcs_code at the WGS 84 code 4326.
  geo.set_utm_projection(17, true, nullptr, true);
  geo.set_reference_ellipsoid(5);
  EXPECT_EQ(geo.get_projection(true)->utm_zone, 17);
  EXPECT_EQ(geo.gcs_code, 4326);
}

}  // namespace
