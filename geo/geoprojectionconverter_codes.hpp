// EPSG codes the converter writes into GeoTIFF keys without resolving them:
// the UTM zones of the datums it knows without data file, the codes of one
// zone of one datum in each unit of length, a state-plane zone on other
// datums, and the heights and depths of a vertical datum in each unit. The
// tables are written from the EPSG dataset by scripts/make_geo_data.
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

// A state-plane zone's code and the code of the same projection on another
// datum (EPSG geographic code), with that code's unit of length.
struct GeoDatumCode {
  I16 zone;
  I32 gcs;
  I16 code;
  I16 unit;
};

// The heights, or the depths, of one vertical datum in metres, feet and US
// survey feet; 0 where the dataset holds none in that unit.
struct GeoVerticalCodes {
  I32 datum;
  bool depth;
  I16 meter;
  I16 foot;
  I16 survey_foot;
};

// Each table ends with a row of zeros.
extern const GeoUtmCode geo_utm_codes[];
extern const GeoUnitCodes geo_unit_codes[];
extern const GeoDatumCode geo_datum_codes[];
extern const GeoVerticalCodes geo_vertical_codes[];
