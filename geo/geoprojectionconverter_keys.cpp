// What the converter tells others: the GeoTIFF keys of a side's projection
// for output headers (with the EPSG code of a UTM zone derived from datum and
// zone), the unit codes and unit words, and the option text that makes a
// child process's converter give the very same keys.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/lasoption.hpp"
#include "core/lasutility.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "geo/geoprojectionconverter_codes.hpp"
#include "geo/geoprojectionconverter_internal.hpp"

// ------------------------------------------------------------------ unit codes

I16 GeoProjectionConverter::get_ProjLinearUnitsGeoKey(bool source) const {
  const GeoProjectionRecord* record = get_projection(source);
  if (record && (record->kind == GeoProjectionKind::LONGLAT || record->kind == GeoProjectionKind::LATLONG)) return 9000;
  const F64 factor = source ? source_coordinate_factor : target_coordinate_factor;
  if (factor == 1.0) return 9001;
  if (factor == (source ? GEO_FEET_TO_METER : GEO_METER_TO_FEET)) return 9002;
  return 9003;
}

I16 GeoProjectionConverter::get_VerticalUnitsGeoKey(bool source) const {
  const F64 factor = source ? source_elevation_factor : target_elevation_factor;
  if (factor == 1.0) return 9001;
  if (factor == (source ? GEO_FEET_TO_METER : GEO_METER_TO_FEET)) return 9002;
  return 9003;
}

// ------------------------------------------------------------------ projected codes

namespace {

// A UTM code derived from the ellipsoid, with the datum it belongs to.
struct DerivedUtm {
  I16 code;  // 0 after the error when none exists
  I32 datum;
};

}  // namespace

// The EPSG code of a UTM zone by the ellipsoid, with the datum it belongs
// to, for a datum whose own codes the table does not hold; {0, 0} where the
// ellipsoid leads to none.
static DerivedUtm utm_code_by_ellipsoid(int ellipsoid_id, I32 gcs_code, int z, bool northern) {
  switch (ellipsoid_id) {
    case 5:
      if (northern && z >= 3 && z <= 22) return {(I16)(26700 + z), 4267};
      break;
    case 10:
      if (northern && z >= 18 && z <= 22) return {(I16)(29100 + z), 4291};
      if (!northern && z >= 17 && z <= 25) return {(I16)(29160 + z), 4291};
      break;
    case 11:
      if (northern && z >= 3 && z <= 23) return {(I16)(26900 + z), 4269};
      if (northern && z >= 28 && z <= 38) return {(I16)(25800 + z), 4258};
      if (!northern && gcs_code == 4283 && z >= 48 && z <= 58) return {(I16)(28300 + z), 4283};
      if (!northern && gcs_code == 7844 && z >= 46 && z <= 59) return {(I16)(7800 + z), 7844};
      break;
    case 14:
      if (northern && z >= 28 && z <= 38) return {(I16)(23000 + z), 4230};
      break;
    case 22:
    case 23: {
      const bool wgs72 = ellipsoid_id == 22;
      return {(I16)((wgs72 ? 32200 : 32600) + (northern ? 0 : 100) + z), wgs72 ? 4322 : 4326};
    }
    case 24:
      if (northern && z >= 46 && z <= 53) return {(I16)(23800 + z), 4238};
      if (!northern && z >= 46 && z <= 54) return {(I16)(23840 + z), 4238};
      break;
    default:
      break;
  }
  return {0, 0};
}

// The code of a UTM zone on the datum: the datum's own where the dataset
// holds one (by the table, or by the ellipsoid for a datum of the data
// files); else 32767, the zone user-defined on this datum, rather than
// another datum's code or a refusal. Only zones 1 to 60 exist: 0 after the
// error naming the datum for another number.
static I16 utm_code(int ellipsoid_id, I32 gcs_code, const std::string& datum_name, int z, bool northern) {
  if (z < 1 || z > 60) {
    laserror("get_ProjectedCSTypeGeoKey: %s UTM zone %d on %s does not exist", northern ? "northern" : "southern", z,
             datum_name.c_str());
    return 0;
  }
  for (const GeoUtmCode* row = geo_utm_codes; row->gcs != 0; row++) {
    if (row->gcs == gcs_code && row->zone == z && row->northern == northern) return row->code;
  }
  const DerivedUtm derived = utm_code_by_ellipsoid(ellipsoid_id, gcs_code, z, northern);
  return derived.code != 0 && derived.datum == gcs_code ? derived.code : (I16)32767;
}

// The code of the same zone and datum in the unit of length (9001, 9002,
// 9003), where the dataset holds one; else 0.
static I16 code_in_unit(I16 code, I16 code_unit, I16 unit) {
  if (code_unit == unit) return code;
  for (const GeoUnitCodes* row = geo_unit_codes; row->meter != 0 || row->foot != 0 || row->survey_foot != 0; row++) {
    if (row->meter != code && row->foot != code && row->survey_foot != code) continue;
    return unit == 9001 ? row->meter : unit == 9002 ? row->foot : unit == 9003 ? row->survey_foot : 0;
  }
  return 0;
}

// The code of a state-plane zone's projection on another datum, with its
// unit; 0 where the dataset holds none.
static I16 code_on_datum(I16 code, I32 gcs_code, I16& unit) {
  for (const GeoDatumCode* row = geo_datum_codes; row->zone != 0; row++) {
    if (row->zone != code || row->gcs != gcs_code) continue;
    unit = row->unit;
    return row->code;
  }
  return 0;
}

bool GeoProjectionConverter::ellipsoid_replaced() const { return ellipsoid.id != gcs_ellipsoid_id; }

I16 GeoProjectionConverter::get_ProjectedCSTypeGeoKey(bool source) const {
  const GeoProjectionRecord* record = get_projection(source);
  if (record == nullptr) return 0;
  switch (record->kind) {
    case GeoProjectionKind::LONGLAT:
    case GeoProjectionKind::LATLONG:
      return 4326;
    case GeoProjectionKind::ECEF:
      return 4978;
    default:
      break;
  }
  // Another ellipsoid than the datum's: no code tells it.
  if (ellipsoid_replaced()) return 32767;
  I16 code = record->geokey;
  // Codes built in are in metres.
  I16 code_unit = record->code_linear_units != 0 ? record->code_linear_units : (I16)9001;
  if (source && code != 0 && record->gcs != gcs_code) {
    // A datum option after the code: the same projection on that datum, by
    // its code where the dataset holds one, else user-defined on it. (A
    // target code keeps the datum it came with.)
    if (record->kind == GeoProjectionKind::UTM) {
      code = 0;
    } else if ((code = code_on_datum(code, gcs_code, code_unit)) == 0) {
      return 32767;
    }
  }
  if (code == 0) {
    if (record->kind != GeoProjectionKind::UTM) return 32767;
    code = utm_code(ellipsoid.id, gcs_code, datum_name, record->utm_zone, record->utm_northern);
    if (code == 0 || code == 32767) return code;
    code_unit = 9001;
  }
  // A code in other units than the side's would be read in its own units by
  // some readers and in the side's by others: the code of the side's unit,
  // else the projection user-defined in that unit.
  const I16 twin = code_in_unit(code, code_unit, get_ProjLinearUnitsGeoKey(source));
  return twin != 0 ? twin : (I16)32767;
}

// ------------------------------------------------------------------ key lists

namespace {

// Entries and doubles in the order they are added; the entries are written
// sorted by key id, as GeoTIFF lays a directory out, each still pointing at
// its double.
struct KeyList {
  std::vector<GeoProjectionGeoKeys> keys;
  std::vector<F64> doubles;
  void value(U16 id, U16 value) { keys.push_back({id, 0, 1, value}); }
  void number(U16 id, F64 value) {
    keys.push_back({id, 34736, 1, (U16)doubles.size()});
    doubles.push_back(value);
  }
};

// A Lambert conic with two parallels on the ellipsoid scaled by k (the
// Michigan zones) is the one-parallel Lambert conic whose natural origin is
// where the cone touches, with the scale there times k: readers know that
// one. Its origin latitude, scale and false northing (metres).
struct LccOneParallel {
  F64 lat_origin_degree;
  F64 scale_factor;
  F64 false_northing_meter;
};

LccOneParallel lcc_one_parallel(const GeoProjectionRecord& r, const GeoProjectionEllipsoid& ellipsoid) {
  const F64 rad = M_PI / 180.0;
  const F64 f = 1.0 / ellipsoid.inverse_flattening;
  const F64 e = std::sqrt(f * (2.0 - f));
  auto m = [&](F64 phi) { return std::cos(phi) / std::sqrt(1.0 - e * e * std::sin(phi) * std::sin(phi)); };
  auto t = [&](F64 phi) {
    return std::tan(M_PI / 4.0 - phi / 2.0) / std::pow((1.0 - e * std::sin(phi)) / (1.0 + e * std::sin(phi)), e / 2.0);
  };
  const F64 phi1 = r.first_std_parallel_degree * rad, phi2 = r.second_std_parallel_degree * rad;
  const F64 n = phi1 == phi2 ? std::sin(phi1)
                             : (std::log(m(phi1)) - std::log(m(phi2))) / (std::log(t(phi1)) - std::log(t(phi2)));
  const F64 big_f = m(phi1) / (n * std::pow(t(phi1), n));
  const F64 a_k = ellipsoid.equatorial_radius * r.scale_factor;
  const F64 phi0 = std::asin(n);
  const F64 r_origin = a_k * big_f * std::pow(t(phi0), n);
  const F64 r_false_origin = a_k * big_f * std::pow(t(r.lat_origin_degree * rad), n);
  return {phi0 / rad, r.scale_factor * big_f * n * std::pow(t(phi0), n) / m(phi0),
          r.false_northing_meter + r_false_origin - r_origin};
}

// The vertical system in the elevation unit: the code of the same datum's
// heights (or depths, for a code of depths) in that unit where the dataset
// holds one; else a user-defined system on that datum (`datum` not 0), which
// says heights (`depths_lost` for a code of depths). A code of no known
// datum stays.
void vertical_in_unit(I16 code, I16 unit, U16& system, U16& datum, bool& depths_lost) {
  system = (U16)code;
  datum = 0;
  depths_lost = false;
  for (const GeoVerticalCodes* row = geo_vertical_codes; row->datum != 0; row++) {
    if (row->meter != code && row->foot != code && row->survey_foot != code) continue;
    const I16 twin = unit == 9001 ? row->meter : unit == 9002 ? row->foot : row->survey_foot;
    if (twin != 0) {
      system = (U16)twin;
    } else {
      system = 32767;
      datum = (U16)row->datum;
      depths_lost = row->depth;
    }
    return;
  }
}

}  // namespace

bool GeoProjectionConverter::get_geo_keys_from_projection(int& number_of_keys, U16** geo_keys,
                                                          int& num_geo_double_params, F64** geo_double_params,
                                                          bool source) const {
  number_of_keys = 0;
  num_geo_double_params = 0;
  if (geo_keys) *geo_keys = nullptr;
  if (geo_double_params) *geo_double_params = nullptr;
  const GeoProjectionRecord* record = get_projection(source);
  if (record == nullptr || geo_keys == nullptr || geo_double_params == nullptr) return false;
  const U16 unit = (U16)get_ProjLinearUnitsGeoKey(source);
  const U16 vunit = (U16)get_VerticalUnitsGeoKey(source);
  const U16 gcs = (U16)gcs_code;
  // False easting and northing in the side's unit.
  auto in_unit = [&](F64 meters) {
    return source ? meters / source_coordinate_factor : meters * target_coordinate_factor;
  };
  const F64 fe = in_unit(record->false_easting_meter);
  const F64 fn = in_unit(record->false_northing_meter);
  KeyList list;
  // The datum by its code; with another ellipsoid than the datum's, a
  // user-defined one that carries the ellipsoid: by its code, or by its axis
  // and flattening where the dataset holds none.
  auto datum = [&]() {
    if (!ellipsoid_replaced()) {
      list.value(2048, gcs);
      return;
    }
    list.value(2048, 32767);
    list.value(2050, 32767);
    list.value(2054, 9102);
    const I32 ellipsoid_code = geo_ellipsoid_epsg_code(ellipsoid.id);
    if (ellipsoid_code != 0) {
      list.value(2056, (U16)ellipsoid_code);
    } else {
      list.value(2056, 32767);
      list.number(2057, ellipsoid.equatorial_radius);
      list.number(2059, ellipsoid.inverse_flattening);
    }
  };
  bool vertical = true;
  switch (record->kind) {
    case GeoProjectionKind::LONGLAT:
    case GeoProjectionKind::LATLONG:
      list.value(1024, 2);
      list.value(1025, 1);
      datum();
      list.value(4099, vunit);
      break;
    case GeoProjectionKind::ECEF:
      list.value(1024, 3);
      list.value(1025, 1);
      datum();
      vertical = false;
      break;
    case GeoProjectionKind::UTM:
    case GeoProjectionKind::LCC:
    case GeoProjectionKind::TM:
    case GeoProjectionKind::AEAC:
    case GeoProjectionKind::HOM:
    case GeoProjectionKind::OS: {
      const I16 code = get_ProjectedCSTypeGeoKey(source);
      if (code != 0 && code != 32767) {
        list.value(1024, 1);
        list.value(1025, 1);
        list.value(3072, (U16)code);
        list.value(3076, unit);
        list.value(4099, vunit);
        break;
      }
      const GeoProjectionRecord& r = *record;
      // A user-defined projection: its transform and unit, its parameters,
      // then the datum and the vertical unit.
      auto head = [&](U16 transform) {
        list.value(1024, 1);
        list.value(1025, 1);
        list.value(3072, 32767);
        list.value(3075, transform);
        list.value(3076, unit);
      };
      auto tail = [&]() {
        datum();
        list.value(4099, vunit);
      };
      // The methods defined at a natural origin (transverse Mercator 1,
      // one-parallel Lambert conic 9, oblique stereographic 16): its
      // longitude and latitude, the scale there, false easting and northing.
      auto natural_origin = [&](U16 transform, F64 long_meridian, F64 lat_origin, F64 scale, F64 easting,
                                F64 northing) {
        head(transform);
        list.number(3080, long_meridian);
        list.number(3081, lat_origin);
        list.number(3092, scale);
        list.number(3082, easting);
        list.number(3083, northing);
        tail();
      };
      switch (r.kind) {
        case GeoProjectionKind::LCC:
        case GeoProjectionKind::AEAC: {
          const bool lcc = r.kind == GeoProjectionKind::LCC;
          // A one-parallel conic with its scale (one of 1 is the tangent
          // cone the two-parallel keys below give as well).
          if (lcc && r.method == 9801 && r.scale_factor != 1.0) {
            natural_origin(9, r.long_meridian_degree, r.lat_origin_degree, r.scale_factor, fe, fn);
            break;
          }
          if (lcc && r.method != 9801 && r.scale_factor != 0.0 && r.scale_factor != 1.0) {
            const LccOneParallel one = lcc_one_parallel(r, ellipsoid);
            natural_origin(9, r.long_meridian_degree, one.lat_origin_degree, one.scale_factor, fe,
                           in_unit(one.false_northing_meter));
            break;
          }
          // Both cones are defined at a false origin: its longitude,
          // latitude, easting and northing.
          head(lcc ? 8 : 11);
          list.number(3078, r.first_std_parallel_degree);
          list.number(3079, r.second_std_parallel_degree);
          list.number(3084, lcc ? r.long_meridian_degree : r.long_center_degree);
          list.number(3085, lcc ? r.lat_origin_degree : r.lat_center_degree);
          list.number(3086, fe);
          list.number(3087, fn);
          tail();
          break;
        }
        case GeoProjectionKind::TM:
          natural_origin(1, r.long_meridian_degree, r.lat_origin_degree, r.scale_factor, fe, fn);
          break;
        case GeoProjectionKind::OS:
          // Only in another unit: on another datum or ellipsoid its code
          // stays unwritten, as it always was.
          if ((source && r.geokey != 0 && r.gcs != gcs_code) || ellipsoid_replaced()) {
            LASMessage(WARNING, "get_geo_keys_from_projection for generic projection not implemented");
            return false;
          }
          natural_origin(16, r.long_meridian_degree, r.lat_origin_degree, r.scale_factor, fe, fn);
          break;
        case GeoProjectionKind::UTM: {
          // A zone no code stands for: the transverse Mercator it is, its
          // false easting and northing in the side's unit. (Code 0: the zone
          // leads nowhere, which has been reported.)
          if (code == 0) {
            LASMessage(WARNING, "get_geo_keys_from_projection for generic projection not implemented");
            return false;
          }
          natural_origin(1, 6.0 * r.utm_zone - 183.0, 0.0, 0.9996, in_unit(500000.0),
                         in_unit(r.utm_northern ? 0.0 : 10000000.0));
          break;
        }
        case GeoProjectionKind::HOM: {
          // Variant A has its false easting and northing at the natural
          // origin; variant B, the centre's easting and northing, keys of
          // their own. Readers take transform 3 for variant A whatever its
          // easting keys, and know variant B by the dataset's method code.
          const bool centre = r.method == 9815;
          head(centre ? 9815 : 3);
          list.number(3088, r.long_center_degree);
          list.number(3089, r.lat_center_degree);
          list.number(3094, r.azimuth_degree);
          list.number(3096, r.rectified_grid_angle_degree);
          list.number(3093, r.scale_factor);
          list.number(centre ? 3090 : 3082, fe);
          list.number(centre ? 3091 : 3083, fn);
          tail();
          break;
        }
        default:
          LASMessage(WARNING, "get_geo_keys_from_projection for generic projection not implemented");
          return false;
      }
      break;
    }
    default:
      return false;
  }
  if (vertical && vertical_geokey != 0) {
    U16 system, vertical_datum;
    bool depths_lost;
    vertical_in_unit(vertical_geokey, vunit, system, vertical_datum, depths_lost);
    list.value(4096, system);
    if (vertical_datum != 0) list.value(4098, vertical_datum);
    // Keys have no word for depths but the code's.
    if (depths_lost) {
      const char* unit_words = vunit == 9001 ? "metres" : vunit == 9002 ? "feet" : "US survey feet";
      LASMessage(WARNING,
                 "vertical EPSG code %d gives depths, which no code gives in %s: the keys name its datum %d in %s, "
                 "which readers take as heights",
                 (int)vertical_geokey, unit_words, (int)vertical_datum, unit_words);
    }
  }

  std::stable_sort(list.keys.begin(), list.keys.end(),
                   [](const GeoProjectionGeoKeys& a, const GeoProjectionGeoKeys& b) { return a.key_id < b.key_id; });
  U16* keys = (U16*)malloc_las(list.keys.size() * sizeof(GeoProjectionGeoKeys));
  F64* doubles = list.doubles.empty() ? nullptr : (F64*)malloc_las(list.doubles.size() * sizeof(F64));
  if (keys == nullptr || (!list.doubles.empty() && doubles == nullptr)) {
    free(keys);
    free(doubles);
    return false;
  }
  for (size_t k = 0; k < list.keys.size(); k++) {
    keys[4 * k] = list.keys[k].key_id;
    keys[4 * k + 1] = list.keys[k].tiff_tag_location;
    keys[4 * k + 2] = list.keys[k].count;
    keys[4 * k + 3] = list.keys[k].value_offset;
  }
  if (doubles) memcpy(doubles, list.doubles.data(), list.doubles.size() * sizeof(F64));
  *geo_keys = keys;
  *geo_double_params = doubles;
  number_of_keys = (int)list.keys.size();
  num_geo_double_params = (int)list.doubles.size();
  return true;
}

// ------------------------------------------------------------------ unit answers

bool GeoProjectionConverter::has_coordinate_units(bool source) const {
  return source ? source_coordinate_units_given : target_coordinate_units_given;
}

const char* GeoProjectionConverter::get_coordinate_unit_description_string(bool abbreviate, bool source) const {
  if (!has_coordinate_units(source)) return "units";
  const F64 factor = source ? source_coordinate_factor : target_coordinate_factor;
  if (factor == 1.0) return abbreviate ? "m" : "meter";
  if (factor == (source ? GEO_FEET_TO_METER : GEO_METER_TO_FEET)) return abbreviate ? "ft" : "feet";
  return abbreviate ? "sft" : "surveyfeet";
}

bool GeoProjectionConverter::has_elevation_units(bool source) const {
  return source ? source_elevation_units_given : target_elevation_units_given;
}

const char* GeoProjectionConverter::get_elevation_unit_description_string(bool abbreviate, bool source) const {
  if (!has_elevation_units(source)) return "units";
  const F64 factor = source ? source_elevation_factor : target_elevation_factor;
  if (factor == 1.0) return abbreviate ? "m" : "meter";
  return abbreviate ? "ft" : "feet";
}

// ------------------------------------------------------------------ option text

namespace {

void word(std::string& text, const std::string& value) { las_option_text(text, value.c_str()); }

// A value as one word of option text: quoted when it holds what would split
// it or be taken out (a blank, a quote, a backslash) or is empty.
void value_word(std::string& text, const std::string& value) {
  if (value.empty() || value.find_first_of(" \"'\\") != std::string::npos) {
    append_quoted_option_value(text, value);
  } else {
    word(text, value);
  }
}

// "-lcc fe fn m ..." with every number exactly as held.
void parameters(std::string& text, const char* option, std::initializer_list<F64> values) {
  word(text, option);
  int k = 0;
  for (F64 value : values) {
    if (k++ == 2) word(text, "m");  // the lengths were stored in metres
    las_option_text_lf(text, value);
  }
}

// The unit word of a factor: "meter", "feet" or "surveyfeet".
const char* unit_word(F64 factor, bool source) {
  if (factor == 1.0) return "meter";
  if (factor == (source ? GEO_FEET_TO_METER : GEO_METER_TO_FEET)) return "feet";
  return "surveyfeet";
}

void projection_words(std::string& text, const GeoProjectionRecord& r, bool source) {
  const std::string prefix = source ? "-" : "-target_";
  switch (r.kind) {
    case GeoProjectionKind::UTM:
      if (!source && r.utm_zone == -1) {
        word(text, "-target_utm auto");
      } else if (!source) {
        word(text, geo_format("-target_utm %d%c", r.utm_zone, r.utm_northern ? 'N' : 'K'));
      } else if (r.utm_zone >= -9 && r.utm_zone <= 99) {
        word(text, geo_format("-utm %d%c", r.utm_zone, r.utm_northern ? 'n' : 's'));
      } else {
        // A longer number would keep 'n' or 's' from becoming a band letter.
        word(text, geo_format("-utm %d%c", r.utm_zone, r.utm_northern ? 'N' : 'L'));
      }
      break;
    case GeoProjectionKind::LCC:
      parameters(text, (prefix + "lcc").c_str(),
                 {r.false_easting_meter, r.false_northing_meter, r.lat_origin_degree, r.long_meridian_degree,
                  r.first_std_parallel_degree, r.second_std_parallel_degree});
      break;
    case GeoProjectionKind::TM:
      parameters(text, (prefix + "tm").c_str(),
                 {r.false_easting_meter, r.false_northing_meter, r.lat_origin_degree, r.long_meridian_degree,
                  r.scale_factor});
      break;
    case GeoProjectionKind::LONGLAT:
      word(text, prefix + "longlat");
      break;
    case GeoProjectionKind::LATLONG:
      word(text, prefix + "latlong");
      break;
    case GeoProjectionKind::ECEF:
      word(text, prefix + "ecef");
      break;
    case GeoProjectionKind::AEAC:
      parameters(text, (prefix + "aeac").c_str(),
                 {r.false_easting_meter, r.false_northing_meter, r.lat_center_degree, r.long_center_degree,
                  r.first_std_parallel_degree, r.second_std_parallel_degree});
      break;
    default:
      break;  // HOM and OS come only from codes
  }
}

const char* vertical_option(I16 code) {
  switch (code) {
    case 5703: return "-vertical_navd88";
    case 5030: return "-vertical_wgs84";
    case 6647: return "-vertical_cgvd2013";
    case 5621: return "-vertical_evrf2007";
    case 5713: return "-vertical_cgvd28";
    case 5799: return "-vertical_dvr90";
    case 7968: return "-vertical_ngvd29";
    case 5941: return "-vertical_nn2000";
    case 5776: return "-vertical_nn54";
    case 5783: return "-vertical_dhhn92";
    case 7837: return "-vertical_dhhn2016";
    case 7839: return "-vertical_nzvd2016";
    default: return nullptr;
  }
}

// "-proj_string a [b]" and its kin.
void proj_texts(std::string& text, const char* option, const std::unique_ptr<std::string>& first,
                const std::unique_ptr<std::string>& second) {
  if (!first) return;
  word(text, option);
  value_word(text, *first);
  if (second) value_word(text, *second);
}

}  // namespace

// The options come in the order a child must parse them to end where this
// converter is: an "-epsg" option also sets the datum and may set units, and
// a projection with parameters sets the units of its lengths, so what differs
// from those follows them.
I32 GeoProjectionConverter::unparse(std::string& text, bool with_target) const {
  const size_t start = text.size();
  const GeoProjectionRecord* source = source_projection.get();
  const GeoProjectionRecord* target = with_target ? target_projection.get() : nullptr;
  // What a child holds after the options written so far.
  I32 child_gcs = 4326;
  I32 child_ellipsoid = 23;
  F64 child_source_factor = 1.0;
  F64 child_target_factor = 1.0;
  auto coded = [&](const char* option, I16 code, I32 gcs, I32 ellipsoid_id, I16 units, F64& factor, bool side) {
    word(text, geo_format("%s %u", option, (unsigned)(U16)code));
    child_gcs = gcs;
    child_ellipsoid = ellipsoid_id;
    if (units != 0) factor = geo_unit_factor(units, side);
  };
  // The datum option, and the ellipsoid where it differs from the datum's.
  auto datum = [&](bool always) {
    const GeoBuiltinGcs* row = geo_builtin_gcs(gcs_code);
    if (row && row->option) {
      if (always || child_gcs != gcs_code) {
        word(text, row->option);
        child_gcs = gcs_code;
        child_ellipsoid = row->ellipsoid_id;
      }
    } else if (always && gcs_epsg_code != 0) {
      // No datum option selects it, but the code that set it does; the
      // source projection written next replaces the code's.
      coded("-epsg", gcs_epsg_code, gcs_code, gcs_epsg_ellipsoid, gcs_epsg_units, child_source_factor, true);
    } else if (always) {
      word(text, geo_format("-ellipsoid %d", ellipsoid.id));
      child_ellipsoid = ellipsoid.id;
    }
    if (ellipsoid.id != child_ellipsoid) {
      word(text, geo_format("-ellipsoid %d", ellipsoid.id));
      child_ellipsoid = ellipsoid.id;
    }
  };
  // Projections with parameters give their lengths in metres.
  auto has_lengths = [](const GeoProjectionRecord& r) {
    return r.kind == GeoProjectionKind::LCC || r.kind == GeoProjectionKind::TM || r.kind == GeoProjectionKind::AEAC;
  };
  const bool target_coded = target && target->geokey != 0;

  if (source) {
    if (source->geokey != 0) {
      coded("-epsg", source->geokey, source->gcs, source->ellipsoid_id, source->code_linear_units,
            child_source_factor, true);
      if (!target_coded) datum(false);
    } else {
      datum(true);
      projection_words(text, *source, true);
      if (has_lengths(*source)) child_source_factor = 1.0;
    }
  }
  if (source_coordinate_factor != child_source_factor) {
    word(text, std::string("-") + unit_word(source_coordinate_factor, true));
  }
  // Earth-centred keys carry no vertical datum: a child would only warn.
  const bool vertical_dropped = !with_target && source && source->kind == GeoProjectionKind::ECEF;
  if (vertical_code_units != 0 && !vertical_dropped) {
    // The look-up of the code sets the elevation units: what differs follows it.
    word(text, geo_format("-vertical_epsg %d", (int)vertical_geokey));
    if (source_elevation_factor != geo_unit_factor(vertical_code_units, true)) {
      word(text, std::string("-elevation_") + unit_word(source_elevation_factor, true));
    }
  } else {
    if (source_elevation_units_given && source_elevation_factor != 1.0) {
      word(text, std::string("-elevation_") + unit_word(source_elevation_factor, true));
    }
    if (vertical_geokey != 0 && !vertical_dropped) {
      const char* option = vertical_option(vertical_geokey);
      word(text, option ? std::string(option) : geo_format("-vertical_epsg %d", (int)vertical_geokey));
    }
  }
  if (target) {
    if (target_coded) {
      // A target code leaves the child's datum as the source set it.
      const I32 source_gcs = child_gcs, source_ellipsoid = child_ellipsoid;
      coded("-target_epsg", target->geokey, target->gcs, target->ellipsoid_id, target->code_linear_units,
            child_target_factor, false);
      child_gcs = source_gcs;
      child_ellipsoid = source_ellipsoid;
    } else {
      projection_words(text, *target, false);
      if (has_lengths(*target)) child_target_factor = 1.0;
    }
  }
  if (with_target && target_coordinate_factor != child_target_factor) {
    word(text, std::string("-target_") + unit_word(target_coordinate_factor, false));
  }
  if (with_target && target_elevation_factor != 1.0) {
    word(text, std::string("-target_elevation_") + unit_word(target_elevation_factor, false));
  }
  if (with_target && target_precision != 0.0) {
    word(text, "-target_precision");
    las_option_text_lf(text, target_precision);
  }
  if (with_target && target_elevation_precision != 0.0) {
    word(text, "-target_elevation_precision");
    las_option_text_lf(text, target_elevation_precision);
  }
  if (proj_options_given && with_target) {
    if (proj_target_epsg != 0) {
      if (proj_source_epsg != 0) {
        word(text, geo_format("-proj_epsg %u %u", proj_source_epsg, proj_target_epsg));
      } else {
        word(text, geo_format("-proj_epsg %u", proj_target_epsg));
      }
    }
    proj_texts(text, "-proj_string", proj_source_string, proj_target_string);
    proj_texts(text, "-proj_json", proj_source_json, proj_target_json);
    proj_texts(text, "-proj_wkt", proj_source_wkt, proj_target_wkt);
  }
  return (I32)(text.size() - start);
}
