// The converter object, its reference ellipsoids and the setters that install
// a projection of each kind on one side. Records are stored as passed: the
// system transforms no coordinates, so nothing here validates a parameter.
#include "geo/geoprojectionconverter.hpp"

#include <cstdarg>
#include <cstring>

#include "geo/geoprojectionconverter_internal.hpp"

// Indexed directly by ellipsoid id, so each row's first field must equal its position in the
// array; row 0 only fills index 0, and set_reference_ellipsoid never selects it because it accepts
// ids 1 to GEO_ELLIPSOID_COUNT only.
const ReferenceEllipsoid ellipsoid_list[GEO_ELLIPSOID_COUNT + 1] = {
    {-1, "Placeholder", 0, 0, 0},
    {1, "Airy", 6377563.396, 0.00667054, 299.3249646},
    {2, "Australian National", 6378160.0, 0.006694542, 298.25},
    {3, "Bessel 1841", 6377397.155, 0.006674372, 299.1528128},
    {4, "Bessel 1841 (Namibia) ", 6377483.865, 0.006674372, 299.1528128},
    {5, "Clarke 1866", 6378206.4, 0.006768658, 294.9786982},
    {6, "Clarke 1880", 6378249.145, 0.006803511, 293.465},
    {7, "Everest 1830", 6377276.345, 0.006637847, 300.8017},
    {8, "Fischer 1960 (Mercury) ", 6378166.0, 0.006693422, 298.3},
    {9, "Fischer 1968", 6378150.0, 0.006693422, 298.3},
    {10, "GRS 1967", 6378160.0, 0.006694605, 298.247167427},
    {11, "GRS 1980", 6378137.0, 0.0066943800229, 298.257222101},
    {12, "Helmert 1906", 6378200.0, 0.006693422, 298.3},
    {13, "Hough", 6378270.0, 0.00672267, 297.0},
    {14, "International", 6378388.0, 0.00672267, 297.0},
    {15, "Krassovsky", 6378245.0, 0.006693422, 298.3},
    {16, "Modified Airy", 6377340.189, 0.00667054, 299.3249646},
    {17, "Modified Everest", 6377304.063, 0.006637847, 300.8017},
    {18, "Modified Fischer 1960", 6378155.0, 0.006693422, 298.3},
    {19, "South American 1969", 6378160.0, 0.006694542, 298.25},
    {20, "WGS 60", 6378165.0, 0.006693422, 298.3},
    {21, "WGS 66", 6378145.0, 0.006694542, 298.25},
    {22, "WGS-72", 6378135.0, 0.006694318, 298.26},
    {23, "WGS-84", 6378137.0, 0.00669437999013, 298.257223563},
    {24, "Indonesian National 1974", 6378160.0, 0.0066946091071419115, 298.2469988070381},
};

// Formats in two passes: the first vsnprintf only measures the text, and the second writes it into
// a string already sized to fit. A result of zero characters, or a formatting error (negative
// count), gives an empty string.
std::string geo_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // A va_list that one vsnprintf has used cannot be passed to another, so the second pass needs
  // its own copy made before the first pass.
  va_copy(again, args);
  const int needed = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (needed > 0) {
    text.resize((size_t)needed);
    // The size is needed + 1 because vsnprintf also writes the terminating NUL; std::string keeps
    // storage for one character past size(). For example, "%s zone %d%s" with "UTM", 32, "N"
    // measures 12, resizes to 12 and writes "UTM zone 32N".
    vsnprintf(text.data(), (size_t)needed + 1, format, again);
  }
  va_end(again);
  return text;
}

// Starts on datum code 4326 through set_gcs, with no projection on either side, so has_projection
// is false until a setter runs.
GeoProjectionConverter::GeoProjectionConverter() { set_gcs(4326); }

bool GeoProjectionConverter::has_projection(bool source) const { return get_projection(source) != nullptr; }

// Destroys that side's record, so any reference install returned for it no longer refers to a live
// object.
void GeoProjectionConverter::reset_projection(bool source) {
  (source ? source_projection : target_projection).reset();
}

// ------------------------------------------------------------------ setters

static constexpr size_t DESCRIPTION_MAX = 255;

// Lets every setter take a null `out` when the caller wants no message text.
static void put(std::string* out, const std::string& text) {
  if (out) *out = text;
}

// Each call builds a fresh record, so parameters, geokey, method and every other field left by an
// earlier projection of any kind return to their defaults. The new record replaces and destroys
// the side's old one. A given name wins over the default and is cut to 255 characters. The
// returned reference lives until that side is replaced or reset.
GeoProjectionRecord& GeoProjectionConverter::install(GeoProjectionKind kind, bool source,
                                                     const char* default_description, const char* name) {
  auto record = std::make_unique<GeoProjectionRecord>();
  record->kind = kind;
  record->description = std::string(name ? name : default_description).substr(0, DESCRIPTION_MAX);
  std::unique_ptr<GeoProjectionRecord>& side = source ? source_projection : target_projection;
  side = std::move(record);
  return *side;
}

// Has no parameters and always succeeds; `out` gets the description.
bool GeoProjectionConverter::set_latlong_projection(std::string* out, bool source) {
  put(out, install(GeoProjectionKind::LATLONG, source, "latitude/longitude", nullptr).description);
  return true;
}

bool GeoProjectionConverter::set_longlat_projection(std::string* out, bool source) {
  put(out, install(GeoProjectionKind::LONGLAT, source, "longitude/latitude", nullptr).description);
  return true;
}

bool GeoProjectionConverter::set_ecef_projection(std::string* out, bool source, const char* name) {
  put(out, install(GeoProjectionKind::ECEF, source, "earth-centered earth-fixed", name).description);
  return true;
}

// The zone number at the start of the text (blanks and a sign allowed), then
// the band letter C to X; bands up to M are southern.
GeoZoneText geo_read_utm_zone(const char* text, int& zone, bool& northern) {
  // strtol skips leading blanks and takes a sign. For example, "32N" gives zone 32, band 'N',
  // northern; "56H" gives zone 56, southern; "17" stops at '\0', which lies outside 'C' to 'X', so
  // the result is UNKNOWN. Lower-case letters also fall outside that range.
  char* end;
  const long number = strtol(text, &end, 10);
  if (end == text) return GeoZoneText::UNKNOWN;
  const char band = *end;
  if (band < 'C' || band > 'X') return GeoZoneText::UNKNOWN;
  if (band == 'I' || band == 'O') return GeoZoneText::BAND_I_OR_O;
  // Anything after the letter, as in "33Nx", is rejected. On every result but ZONE, `zone` and
  // `northern` are left untouched.
  if (end[1] != '\0') return GeoZoneText::TEXT_AFTER_LETTER;
  // Any number passes here. It is clamped into the I32 range because long can be wider than int.
  zone = (int)(number < I32_MIN ? I32_MIN : number > I32_MAX ? I32_MAX : number);
  // In letter order the bands N to X follow M, so one comparison decides the hemisphere.
  northern = band >= 'N';
  return GeoZoneText::ZONE;
}

bool GeoProjectionConverter::set_utm_projection(const char* zone_text, std::string* out, bool source,
                                                const char* name, bool mga) {
  int zone;
  bool northern;
  // A null or unreadable zone text returns false before install, so the side keeps its previous
  // projection.
  if (zone_text == nullptr || geo_read_utm_zone(zone_text, zone, northern) != GeoZoneText::ZONE) return false;
  // Without a datum name, "32N" describes itself as "UTM zone 32N". The numeric overload below
  // prefixes datum_name instead, e.g. "WGS 84 / UTM 32N".
  const std::string description = geo_format("%s zone %d%s", mga ? "MGA" : "UTM", zone, northern ? "N" : "S");
  GeoProjectionRecord& record = install(GeoProjectionKind::UTM, source, description.c_str(), name);
  record.utm_zone = zone;
  record.utm_northern = northern;
  put(out, record.description);
  return true;
}

bool GeoProjectionConverter::set_utm_projection(int zone, bool northern, std::string* out, bool source,
                                                const char* name, bool mga) {
  const std::string description =
      geo_format("%s / %s %d%s", datum_name.c_str(), mga ? "MGA" : "UTM", zone, northern ? "N" : "S");
  GeoProjectionRecord& record = install(GeoProjectionKind::UTM, source, description.c_str(), name);
  record.utm_zone = zone;
  record.utm_northern = northern;
  put(out, record.description);
  return true;
}

// Installs on the target side only. Zone -1 marks the zone as chosen automatically. Unlike the
// other setters, `out` always gets "auto select", even when `name` replaced the description.
bool GeoProjectionConverter::set_target_utm_projection(std::string* out, const char* name) {
  GeoProjectionRecord& record = install(GeoProjectionKind::UTM, false, "auto select", name);
  record.utm_zone = -1;
  record.utm_northern = false;
  put(out, "auto select");
  return true;
}

// No return value: the record is always installed and no parameter is checked. `out` receives a
// summary of the parameters rather than the description, so a given `name` never reaches it.
void GeoProjectionConverter::set_lambert_conformal_conic_projection(F64 false_easting_meter, F64 false_northing_meter,
                                                                    F64 lat_origin_degree, F64 long_meridian_degree,
                                                                    F64 first_std_parallel_degree,
                                                                    F64 second_std_parallel_degree, std::string* out,
                                                                    bool source, const char* name) {
  GeoProjectionRecord& r = install(GeoProjectionKind::LCC, source, "Lambert Conformal Conic", name);
  r.false_easting_meter = false_easting_meter;
  r.false_northing_meter = false_northing_meter;
  r.lat_origin_degree = lat_origin_degree;
  r.long_meridian_degree = long_meridian_degree;
  r.first_std_parallel_degree = first_std_parallel_degree;
  r.second_std_parallel_degree = second_std_parallel_degree;
  // %g prints six significant digits and switches to exponent form from 1e6 up. A false easting of
  // 500000 prints as "500000", but 2000000 prints as "2e+06".
  put(out, geo_format("false east/north: %g/%g [m], origin lat/ meridian long: %g/%g, parallel 1st/2nd: %g/%g",
                      false_easting_meter, false_northing_meter, lat_origin_degree, long_meridian_degree,
                      first_std_parallel_degree, second_std_parallel_degree));
}

void GeoProjectionConverter::set_transverse_mercator_projection(F64 false_easting_meter, F64 false_northing_meter,
                                                                F64 lat_origin_degree, F64 long_meridian_degree,
                                                                F64 scale_factor, std::string* out, bool source,
                                                                const char* name) {
  // Stores the scale factor and no standard parallels; those fields keep the zeros install gave
  // them.
  GeoProjectionRecord& r = install(GeoProjectionKind::TM, source, "Transverse Mercator", name);
  r.false_easting_meter = false_easting_meter;
  r.false_northing_meter = false_northing_meter;
  r.lat_origin_degree = lat_origin_degree;
  r.long_meridian_degree = long_meridian_degree;
  r.scale_factor = scale_factor;
  put(out, geo_format("false east/north: %g/%g [m], origin lat/meridian long: %g/%g, scale: %g", false_easting_meter,
                      false_northing_meter, lat_origin_degree, long_meridian_degree, scale_factor));
}

void GeoProjectionConverter::set_albers_equal_area_conic_projection(F64 false_easting_meter, F64 false_northing_meter,
                                                                    F64 lat_center_degree, F64 long_center_degree,
                                                                    F64 first_std_parallel_degree,
                                                                    F64 second_std_parallel_degree, std::string* out,
                                                                    bool source, const char* name) {
  // Uses the centre fields rather than the origin and meridian fields that the Lambert and
  // transverse Mercator setters fill.
  GeoProjectionRecord& r = install(GeoProjectionKind::AEAC, source, "Albers Equal Area Conic", name);
  r.false_easting_meter = false_easting_meter;
  r.false_northing_meter = false_northing_meter;
  r.lat_center_degree = lat_center_degree;
  r.long_center_degree = long_center_degree;
  r.first_std_parallel_degree = first_std_parallel_degree;
  r.second_std_parallel_degree = second_std_parallel_degree;
  put(out, geo_format("false east/north: %g/%g [m], center lat/long: %g/%g, parallel 1st/2nd: %g/%g",
                      false_easting_meter, false_northing_meter, lat_center_degree, long_center_degree,
                      first_std_parallel_degree, second_std_parallel_degree));
}

void GeoProjectionConverter::set_hotine_oblique_mercator_projection(F64 false_easting_meter, F64 false_northing_meter,
                                                                    F64 lat_center_degree, F64 long_center_degree,
                                                                    F64 azimuth_degree,
                                                                    F64 rectified_grid_angle_degree,
                                                                    F64 scale_factor, std::string* out, bool source,
                                                                    const char* name) {
  // The only setter that fills azimuth and rectified grid angle; method stays 0, as for every
  // projection set here.
  GeoProjectionRecord& r = install(GeoProjectionKind::HOM, source, "Hotine Oblique Mercator", name);
  r.false_easting_meter = false_easting_meter;
  r.false_northing_meter = false_northing_meter;
  r.lat_center_degree = lat_center_degree;
  r.long_center_degree = long_center_degree;
  r.azimuth_degree = azimuth_degree;
  r.rectified_grid_angle_degree = rectified_grid_angle_degree;
  r.scale_factor = scale_factor;
  put(out, geo_format("false east/north: %g/%g [m], center lat/long: %g/%g, azimuth: %g angle: %g scale: %g",
                      false_easting_meter, false_northing_meter, lat_center_degree, long_center_degree,
                      azimuth_degree, rectified_grid_angle_degree, scale_factor));
}

void GeoProjectionConverter::set_oblique_stereographic_projection(F64 false_easting_meter, F64 false_northing_meter,
                                                                  F64 lat_origin_degree, F64 long_meridian_degree,
                                                                  F64 scale_factor, std::string* out, bool source,
                                                                  const char* name) {
  // Fills the same fields as the transverse Mercator setter; only the kind tells the two apart.
  GeoProjectionRecord& r = install(GeoProjectionKind::OS, source, "Oblique Stereographic", name);
  r.false_easting_meter = false_easting_meter;
  r.false_northing_meter = false_northing_meter;
  r.lat_origin_degree = lat_origin_degree;
  r.long_meridian_degree = long_meridian_degree;
  r.scale_factor = scale_factor;
  put(out, geo_format("false east/north: %g/%g [m], origin lat/meridian long: %g/%g, scale: %g", false_easting_meter,
                      false_northing_meter, lat_origin_degree, long_meridian_degree, scale_factor));
}

// An id outside 1 to 24 returns false and leaves the working ellipsoid and `out` untouched.
// gcs_ellipsoid_id is not changed here, so an ellipsoid set after the datum can differ from the
// datum's own.
bool GeoProjectionConverter::set_reference_ellipsoid(int id, std::string* out) {
  if (id < 1 || id > GEO_ELLIPSOID_COUNT) return false;
  const ReferenceEllipsoid& row = ellipsoid_list[id];
  ellipsoid.id = id;
  // The name is a pointer into the static table, so it stays valid for the whole program.
  ellipsoid.name = row.name;
  ellipsoid.equatorial_radius = row.equatorial_radius;
  ellipsoid.eccentricity_squared = row.eccentricity_squared;
  ellipsoid.inverse_flattening = row.inverse_flattening;
  put(out, geo_ellipsoid_description(id));
  return true;
}

// Reads the row without a range check, so callers pass an id from 0 to 24. %2d pads one-digit ids
// with a blank, and %g gives six significant digits: id 23 prints as "23 - WGS-84 (6.37814e+06
// 0.00669438)".
std::string geo_ellipsoid_description(int id) {
  const ReferenceEllipsoid& row = ellipsoid_list[id];
  return geo_format("%2d - %s (%g %g)", id, row.name, row.equatorial_radius, row.eccentricity_squared);
}
