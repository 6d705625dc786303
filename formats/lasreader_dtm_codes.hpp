// The projections a DTM header names, from the EPSG dataset (written by
// scripts/make_geo_data): UTM zone codes, US state-plane zones by their
// numbers, and vertical systems. The header's datums are numbered as it
// numbers them: horizontal 1 NAD27, 2 NAD83, 3 WGS 84; vertical 1 NGVD29,
// 2 NAVD88.
#pragma once

#include "core/mydefs.hpp"

// A UTM zone's code on a header datum.
struct DtmUtmCode {
  I16 datum;
  I16 zone;
  bool northern;
  U16 code;
};

// A state-plane zone of a header datum: the EPSG geographic code of its
// datum, its code in the unit of its definition, its codes in metres, feet
// and US survey feet (0: none in that unit), the foot its grid is given in
// (9002 international, 9003 US survey: every NAD27 zone, and the NAD83
// zones of the states that use it or, without a code in feet, have feet
// only on NAD27), and its projection for
// user-defined keys: the GeoTIFF method (1 transverse Mercator, 3 oblique
// Mercator, 8 Lambert conic with two parallels, 9 with one) and its
// parameters, angles in degrees and lengths in metres, in the order of the
// method's keys:
//   1 and 9: origin latitude, origin longitude, scale, false easting, false northing
//   3: centre latitude, centre longitude, azimuth, rectified grid angle, scale,
//      false easting, false northing
//   8: false origin latitude, false origin longitude, first and second
//      standard parallel, false origin easting, false origin northing
struct DtmStatePlaneZone {
  I16 datum;
  I16 zone;
  U16 gcs;
  U16 code;
  U16 meter;
  U16 foot;
  U16 survey_foot;
  U16 feet;
  U16 method;
  F64 parameters[7];
};

// The heights of a header's vertical datum (EPSG datum code) in metres, feet
// and US survey feet (0: none in that unit).
struct DtmVerticalCodes {
  I16 vertical_datum;
  U16 datum;
  U16 meter;
  U16 foot;
  U16 survey_foot;
};

// Each table ends with a row of zeros.
extern const DtmUtmCode dtm_utm_codes[];
extern const DtmStatePlaneZone dtm_state_plane_zones[];
extern const DtmVerticalCodes dtm_vertical_codes[];
