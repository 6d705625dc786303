// What the converter's files share and no caller needs: text formatting, the
// built-in geographic codes with their datum options, and the unit factors of
// EPSG length codes.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/mydefs.hpp"

// printf into a string of any length.
std::string geo_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%2d - %s (%g %g)": the id, name, equatorial radius and eccentricity squared
// of row `id` of ellipsoid_list (1..24).
std::string geo_ellipsoid_description(int id);

// A geographic code the converter knows without data file: its ellipsoid id,
// datum name and, for the datums that have one, the option that selects it.
struct GeoBuiltinGcs {
  I32 code;
  I32 ellipsoid_id;
  const char* datum_name;
  const char* option;  // null: no option selects it
};
const GeoBuiltinGcs* geo_builtin_gcs(I32 code);
// The row of a datum option ("-nad83"); null when the word is none.
const GeoBuiltinGcs* geo_builtin_gcs_by_option(const char* option);

// The EPSG ellipsoid code of row `id` of ellipsoid_list; 0 when the dataset
// holds no such ellipsoid.
I32 geo_ellipsoid_epsg_code(int id);

// The factor of a linear unit code (9001, 9002, 9003) on a side: metres per
// unit for the source, units per metre for the target; 0.0 for other codes.
F64 geo_unit_factor(I32 unit, bool source);

// How a UTM zone text reads: a number, then a band letter C to X (N and
// above north) and nothing after it. Bands I and O do not exist.
enum class GeoZoneText { ZONE, UNKNOWN, TEXT_AFTER_LETTER, BAND_I_OR_O };
GeoZoneText geo_read_utm_zone(const char* text, int& zone, bool& northern);
