// The US state-plane zones the converter knows by name: four constant lists,
// one per datum and projection kind, looked up and listed in row order. Each
// list ends with a row without zone name (geokey 0, every number -1).
#pragma once

#include "core/mydefs.hpp"

// A Lambert conformal conic zone; lengths in metres, angles in decimal degrees.
struct StatePlaneLCC {
  I16 geokey;
  const char* zone;
  F64 false_easting_meter;
  F64 false_northing_meter;
  F64 lat_origin_degree;
  F64 long_meridian_degree;
  F64 first_std_parallel_degree;
  F64 second_std_parallel_degree;
};

// A transverse Mercator zone; lengths in metres, angles in decimal degrees.
struct StatePlaneTM {
  I16 geokey;
  const char* zone;
  F64 false_easting_meter;
  F64 false_northing_meter;
  F64 lat_origin_degree;
  F64 long_meridian_degree;
  F64 scale_factor;
};

extern const StatePlaneLCC state_plane_lcc_nad27_list[];
extern const StatePlaneLCC state_plane_lcc_nad83_list[];
extern const StatePlaneTM state_plane_tm_nad27_list[];
extern const StatePlaneTM state_plane_tm_nad83_list[];
