// EPSG projected codes the converter writes into GeoTIFF keys without
// resolving them: the UTM zones of the datums it knows without data file,
// and the codes of one zone of one datum in each unit of length. Both tables
// are written from the EPSG dataset by scripts/make_geo_data.
#pragma once

#include "core/mydefs.hpp"

// A UTM zone's code on a datum (EPSG geographic code).
struct GeoUtmCode {
  I32 gcs;
  I32 zone;
  bool northern;
  I16 code;
};

// One zone of one datum in metres, feet and US survey feet; 0 where the
// dataset holds none in that unit.
struct GeoUnitCodes {
  I16 meter;
  I16 foot;
  I16 survey_foot;
};

// Each table ends with a row of zeros.
extern const GeoUtmCode geo_utm_codes[];
extern const GeoUnitCodes geo_unit_codes[];
