// The coordinate reference settings of the command line: datum, source and
// target projection, units of both sides, vertical datum, output precisions
// and the options meant for an external projection library (only stored). It
// resolves EPSG codes through built-in tables and the projection data files,
// makes the GeoTIFF keys of output headers and writes its settings back as
// option text for child processes. It transforms no coordinates.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/mydefs.hpp"

enum class GeoProjectionKind : I32 { UTM = 0, LCC = 1, TM = 2, LONGLAT = 3, LATLONG = 4, ECEF = 5, AEAC = 6, HOM = 7, OS = 8 };

// One projection, source or target. Angles are decimal degrees, lengths
// metres; each kind reads only its own parameters.
struct LASoption;

struct GeoProjectionRecord {
  GeoProjectionKind kind = GeoProjectionKind::UTM;
  I16 geokey = 0;  // EPSG projected code; 0 = none (set after the setter by the code's resolution)
  U16 gcs = 0;     // the datum's code when geokey was set
  std::string description;  // at most 255 characters
  I32 utm_zone = 0;         // -1: chosen automatically (target only)
  bool utm_northern = false;
  F64 false_easting_meter = 0.0;
  F64 false_northing_meter = 0.0;
  F64 lat_origin_degree = 0.0;
  F64 long_meridian_degree = 0.0;
  F64 first_std_parallel_degree = 0.0;
  F64 second_std_parallel_degree = 0.0;
  F64 lat_center_degree = 0.0;
  F64 long_center_degree = 0.0;
  F64 azimuth_degree = 0.0;
  F64 rectified_grid_angle_degree = 0.0;
  F64 scale_factor = 0.0;
  // The EPSG method of a projection read for a code; 0 for one set by
  // options. It tells the variants apart that share a kind: 9801, the
  // one-parallel Lambert conic with its scale at the natural origin; 1051,
  // the two-parallel one on the ellipsoid scaled by `scale_factor`; 9815,
  // the oblique Mercator whose false easting and northing are the centre's.
  I32 method = 0;
  // What resolving `geokey` set beside the projection: the ellipsoid id and
  // the linear unit code given to the side (0: units untouched). Option text
  // needs them to know what "-epsg" will set again in a child.
  I32 ellipsoid_id = 0;
  I16 code_linear_units = 0;
  // Set from an "-sp27" zone name: "-nad27" then names the zone's own datum.
  bool nad27_zone = false;
};

// A row of the table of reference ellipsoids; row i has id i.
struct ReferenceEllipsoid {
  I32 id;
  const char* name;
  F64 equatorial_radius;
  F64 eccentricity_squared;
  F64 inverse_flattening;
};

constexpr int GEO_ELLIPSOID_COUNT = 24;  // ids 1..24; row 0 is a placeholder
extern const ReferenceEllipsoid ellipsoid_list[GEO_ELLIPSOID_COUNT + 1];

// The working ellipsoid; `name` points into ellipsoid_list.
struct GeoProjectionEllipsoid {
  I32 id = -1;
  const char* name = nullptr;
  F64 equatorial_radius = 0.0;
  F64 eccentricity_squared = 0.0;
  F64 inverse_flattening = 0.0;
};

// One GeoTIFF key entry; location 0: the value itself, 34736: index of a double.
struct GeoProjectionGeoKeys {
  U16 key_id;
  U16 tiff_tag_location;
  U16 count;
  U16 value_offset;
};

// The "-proj_info" keywords chosen, among the known ones.
struct ProjParameters {
  static constexpr int known_count = 7;
  static constexpr const char* known[known_count] = {"wkt", "js", "str", "epsg", "el", "datum", "cs"};
  std::vector<std::string> chosen;
};

// Metres or decimal degrees from a value in an EPSG unit; 0.0 and a serious
// warning (unless quiet) for a unit not known.
F64 unit2meter(F64 value, int unit, bool quiet);
F64 unit2decdeg(F64 value, int unit, bool quiet);

class GeoProjectionConverter {
 public:
  GeoProjectionConverter();
  GeoProjectionConverter(const GeoProjectionConverter&) = delete;
  GeoProjectionConverter& operator=(const GeoProjectionConverter&) = delete;

  // ---- options (geoprojectionconverter_options.cpp)
  // Takes (empties) the converter's options from argv[1] on; stops at "-h",
  // "-hh" or "-help", leaving it and what follows to the other parsers.
  void parse(int argc, char* argv[]);
  // The converter's options as an INFO message, from the option table; for
  // the program's help.
  void usage() const;
  // Every option the parse takes, from the same table.
  static std::vector<const LASoption*> options();

  // ---- the object
  bool has_projection(bool source = true) const;
  void reset_projection(bool source = true);
  const GeoProjectionRecord* get_projection(bool source) const {
    return source ? source_projection.get() : target_projection.get();
  }

  // ---- projections and ellipsoid. `out`, when given, receives a text for
  // messages; `name`, when given, replaces the default description.
  bool set_latlong_projection(std::string* out, bool source);
  bool set_longlat_projection(std::string* out, bool source);
  bool set_ecef_projection(std::string* out, bool source, const char* name = nullptr);
  bool set_utm_projection(const char* zone_text, std::string* out, bool source, const char* name = nullptr,
                          bool mga = false);
  bool set_utm_projection(int zone, bool northern, std::string* out, bool source, const char* name = nullptr,
                          bool mga = false);
  bool set_target_utm_projection(std::string* out, const char* name = nullptr);
  void set_lambert_conformal_conic_projection(F64 false_easting_meter, F64 false_northing_meter, F64 lat_origin_degree,
                                              F64 long_meridian_degree, F64 first_std_parallel_degree,
                                              F64 second_std_parallel_degree, std::string* out, bool source,
                                              const char* name = nullptr);
  void set_transverse_mercator_projection(F64 false_easting_meter, F64 false_northing_meter, F64 lat_origin_degree,
                                          F64 long_meridian_degree, F64 scale_factor, std::string* out, bool source,
                                          const char* name = nullptr);
  void set_albers_equal_area_conic_projection(F64 false_easting_meter, F64 false_northing_meter, F64 lat_center_degree,
                                              F64 long_center_degree, F64 first_std_parallel_degree,
                                              F64 second_std_parallel_degree, std::string* out, bool source,
                                              const char* name = nullptr);
  void set_hotine_oblique_mercator_projection(F64 false_easting_meter, F64 false_northing_meter, F64 lat_center_degree,
                                              F64 long_center_degree, F64 azimuth_degree,
                                              F64 rectified_grid_angle_degree, F64 scale_factor, std::string* out,
                                              bool source, const char* name = nullptr);
  void set_oblique_stereographic_projection(F64 false_easting_meter, F64 false_northing_meter, F64 lat_origin_degree,
                                            F64 long_meridian_degree, F64 scale_factor, std::string* out, bool source,
                                            const char* name = nullptr);
  bool set_reference_ellipsoid(int id, std::string* out = nullptr);

  // ---- EPSG, geographic and vertical codes (geoprojectionconverter_epsg.cpp)
  bool set_epsg_code(I16 code, std::string* description, bool source);
  // The projection method of the code the last set_epsg_code found but
  // could not take (0: none), with its name when the data file gives one.
  I32 missing_method = 0;
  std::string missing_method_name;
  // What else the converter lacks for that code, each named by its kind,
  // EPSG code and name ("ellipsoid 1024 'CGCS2000'"): an ellipsoid, a prime
  // meridian, a unit.
  std::vector<std::string> missing_parts;
  bool set_gcs(I16 code, std::string* description = nullptr);
  bool set_VerticalCSTypeGeoKey(I16 code, std::string* description = nullptr);
  void set_geokey(I16 code, bool source);
  bool set_ProjLinearUnitsGeoKey(I32 code, bool source);
  // The projection data files "pcs", "gcs" and "vertcs" lie in serf/geo/
  // beside the executable. Tests point the look-ups at another directory
  // (ending with '/') in place of the executable's; empty restores it.
  void set_program_directory(const std::string& directory);
  static std::string geo_file_path(const std::string& program_directory, bool pcs, bool vertcs);
  FILE* open_geo_file(bool pcs, bool vertcs) const;

  // ---- state-plane zones (geoprojectionconverter_epsg.cpp)
  bool set_state_plane_nad27_lcc(const char* zone, std::string* out, bool source);
  bool set_state_plane_nad83_lcc(const char* zone, std::string* out, bool source);
  bool set_state_plane_nad27_tm(const char* zone, std::string* out, bool source);
  bool set_state_plane_nad83_tm(const char* zone, std::string* out, bool source);
  void print_all_state_plane_nad27_lcc() const;
  void print_all_state_plane_nad83_lcc() const;
  void print_all_state_plane_nad27_tm() const;
  void print_all_state_plane_nad83_tm() const;

  // ---- GeoTIFF keys (geoprojectionconverter_keys.cpp)
  // Key entries (4 x U16 each) and double parameters of a side's projection,
  // in malloc'ed buffers the caller frees; false, without buffers, when the
  // side has none or no key list fits it.
  bool get_geo_keys_from_projection(int& number_of_keys, U16** geo_keys, int& num_geo_double_params,
                                    F64** geo_double_params, bool source = true) const;
  I16 get_ProjectedCSTypeGeoKey(bool source = true) const;
  // Another ellipsoid is in use than the one the datum came with.
  bool ellipsoid_replaced() const;
  int get_GeographicTypeGeoKey() const { return gcs_code; }
  // GeoTIFF unit codes: 9000 geographic, 9001 metre, 9002 foot, 9003 survey foot.
  I16 get_ProjLinearUnitsGeoKey(bool source = true) const;
  I16 get_VerticalUnitsGeoKey(bool source = true) const;

  // ---- option text and unit answers (geoprojectionconverter_keys.cpp)
  // Appends option text that reproduces the settings, each option followed by
  // a blank; answers the characters appended. Without `with_target` what a
  // child process would only warn about is left out: the target settings,
  // those of a projection library, a vertical datum beside earth-centred keys.
  I32 unparse(std::string& text, bool with_target = true) const;
  bool has_coordinate_units(bool source = true) const;
  const char* get_coordinate_unit_description_string(bool abbreviate = true, bool source = true) const;
  bool has_elevation_units(bool source = true) const;
  const char* get_elevation_unit_description_string(bool abbreviate = true, bool source = true) const;

  // ---- settings
  ProjParameters proj_parameters;
  // Any option beginning with "-proj_" was met; the multi-process runner reads it.
  bool proj_options_given = false;
  I32 gcs_code = 4326;
  std::string datum_name = "WGS 84";  // at most 27 characters
  // The ellipsoid id the datum came with. An ellipsoid option after the
  // datum makes `ellipsoid` differ: the datum's code then no longer tells
  // the ellipsoid, and the keys carry it themselves.
  I32 gcs_ellipsoid_id = 23;
  // The option, with its values, that set the source projection (for
  // messages about it).
  std::string source_option;
  // The code of the last datum option given (0: none): it holds for a
  // state-plane zone given after it, as for one before.
  I32 datum_option = 0;
  U32 proj_source_epsg = 0;
  U32 proj_target_epsg = 0;
  std::unique_ptr<std::string> proj_source_string, proj_target_string;
  std::unique_ptr<std::string> proj_source_json, proj_target_json;
  std::unique_ptr<std::string> proj_source_wkt, proj_target_wkt;
  GeoProjectionEllipsoid ellipsoid;
  std::unique_ptr<GeoProjectionRecord> source_projection;
  std::unique_ptr<GeoProjectionRecord> target_projection;
  I16 vertical_geokey = 0;
  I32 vertical_geoid = 0;
  // The elevation unit code the vertical code's look-up set (0: none), for
  // option text.
  I16 vertical_code_units = 0;
  // The projected code whose resolution set the current datum (0: set
  // otherwise), with the ellipsoid and linear unit code (0: none) it came
  // with: option text gives a child a datum no datum option selects by it.
  I16 gcs_epsg_code = 0;
  I32 gcs_epsg_ellipsoid = 0;
  I16 gcs_epsg_units = 0;
  bool target_coordinate_units_given = false;
  bool source_coordinate_units_given = false;
  F64 source_coordinate_factor = 1.0;  // metres per source unit
  F64 target_coordinate_factor = 1.0;  // target units per metre
  bool target_elevation_units_given = false;
  bool source_elevation_units_given = false;
  F64 source_elevation_factor = 1.0;
  F64 target_elevation_factor = 1.0;
  F64 target_precision = 0.0;
  F64 target_elevation_precision = 0.0;

 // The lines of one projection data file, as read (geoprojectionconverter_epsg.cpp).
  struct DataFile;

 private:
  struct DataFileDeleter {
    void operator()(DataFile* file) const;
  };
  using DataFilePointer = std::unique_ptr<DataFile, DataFileDeleter>;

  GeoProjectionRecord& install(GeoProjectionKind kind, bool source, const char* default_description,
                               const char* name);
  // The data file, read once per converter; null when it cannot be opened.
  const DataFile* data_file(bool pcs, bool vertcs);
  bool set_epsg_code_from_file(I16 code, std::string* description, bool source);
  // A geographic or geocentric code of the "gcs" file: 1 set, 0 not there,
  // -1 there but not to be set.
  int set_geodetic_code_from_file(I16 code, std::string* description, bool source);
  // set_epsg_code's resolution, on the converter's one datum.
  bool resolve_epsg_code(I16 code, std::string* description, bool source);
  bool find_gcs(I16 code, std::string* description);
  void resolved(I16 code, bool source, I16 units);

  std::string program_directory;  // empty: the executable's
  DataFilePointer pcs_file, gcs_file, vertcs_file;
};

// Unit factors: metres per unit for the source side, units per metre for the
// target side; compared exactly.
constexpr F64 GEO_FEET_TO_METER = 0.3048;
constexpr F64 GEO_SURVEY_FEET_TO_METER = 0.3048006096012;
constexpr F64 GEO_METER_TO_FEET = 3.280839895013123;
constexpr F64 GEO_METER_TO_SURVEY_FEET = 3.28083333333354;
