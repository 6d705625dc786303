// The converter's command-line options: one table of rows (name, values and
// what they do), from which both the parse and the usage text come. The
// converter parses first, so every argument it takes is emptied for the
// parsers after it, and words it does not know stay for them.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <span>

#include "core/lasoption.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "geo/geoprojectionconverter_internal.hpp"

namespace {

// One run of the parse: the converter and the text its setters write about
// what they set.
struct GeoParse {
  GeoProjectionConverter& geo;
  std::string description;
};

using GeoOption = LASoptionRow<GeoParse>;
using Result = LASoptionResult;
constexpr Result TAKEN = LASoptionResult::TAKEN;
constexpr Result LEFT = LASoptionResult::LEFT;

bool is_source(const LASoptionCall& call) { return strncmp(call.typed, "-target_", 8) != 0; }
const char* side_word(const LASoptionCall& call) { return is_source(call) ? "projection" : "target projection"; }
const char* value(const LASoptionCall& call, size_t k) { return call.values[k].text; }

// ---- datum and ellipsoid

Result ellipsoid(GeoParse& parse, const LASoptionCall& call) {
  I32 id = 0;
  if (!las_read_i32(value(call, 0), &id)) id = 0;
  if (parse.geo.set_reference_ellipsoid(id, &parse.description)) {
    LASMessage(VERBOSE, "using ellipsoid '%s'", parse.description.c_str());
    return TAKEN;
  }
  LASMessage(ERROR, "ellipsoid with id %d is unknown. use one of those: ", id);
  for (int k = 1; k <= GEO_ELLIPSOID_COUNT; k++) LASMessage(INFO, "  %s", geo_ellipsoid_description(k).c_str());
  byebye();
}

Result datum(GeoParse& parse, const LASoptionCall& call) {
  GeoProjectionConverter& geo = parse.geo;
  const I32 code = geo_builtin_gcs_by_option(call.option->name)->code;
  geo.datum_option = code;
  // "-nad27" names the own datum of an "-sp27" zone (Old Hawaiian, Puerto
  // Rico): the zone keeps its code.
  const GeoProjectionRecord* zone = geo.get_projection(true);
  geo.set_gcs((I16)(code == 4267 && zone && zone->nad27_zone ? zone->gcs : code));
  if (strcmp(call.option->name, "-wgs72") == 0) {
    LASMessage(VERBOSE, "using ellipsoid '%s'", geo.datum_name.c_str());
  } else {
    LASMessage(VERBOSE, "using datum '%s' with ellipsoid '%s'", geo.datum_name.c_str(), geo.ellipsoid.name);
  }
  return TAKEN;
}

Result grs80(GeoParse& parse, const LASoptionCall&) {
  parse.geo.set_reference_ellipsoid(11, &parse.description);
  LASMessage(VERBOSE, "using ellipsoid '%s'", parse.description.c_str());
  return TAKEN;
}

// Every other word beginning with "-nad83".
Result unknown_datum(GeoParse&, const LASoptionCall& call) {
  laserror("unknown datum '%s'.", call.typed);
  return LEFT;
}

// ---- vertical datum

template <I16 code>
Result vertical(GeoParse& parse, const LASoptionCall&) {
  parse.geo.vertical_geokey = code;
  parse.geo.vertical_code_units = 0;
  return TAKEN;
}

struct GeoidSuffix {
  const char* suffix;
  I32 geoid;
};
constexpr GeoidSuffix NAVD88_GEOIDS[] = {
    {"_geoid18", 1185103}, {"_geoid12b", 1145103}, {"_geoid12a", 1135103}, {"_geoid12", 1125103}, {"_geoid09", 1095103},
    {"_geoid06", 1065103}, {"_geoid03", 1035103},  {"_geoid99", 995103},   {"_geoid96", 965103},
};

// "-vertical_navd88" and the same word with a geoid suffix.
Result navd88(GeoParse& parse, const LASoptionCall& call) {
  GeoProjectionConverter& geo = parse.geo;
  geo.vertical_geokey = 5703;
  geo.vertical_code_units = 0;
  const char* suffix = call.typed + strlen("-vertical_navd88");
  if (suffix[0] == '\0') {
    geo.vertical_geoid = 0;
    return TAKEN;
  }
  for (const GeoidSuffix& row : NAVD88_GEOIDS) {
    if (strcmp(suffix, row.suffix) == 0) {
      geo.vertical_geoid = row.geoid;
      return TAKEN;
    }
  }
  LASMessage(WARNING, "unknown specialization of NAVD88 '%s'", suffix);
  return TAKEN;
}

// The code of "-epsg", "-target_epsg" and "-vertical_epsg": an unsigned
// decimal number up to 32767; 0 after the error for anything else. (A larger
// code cut to 16 bits could land on a code that exists.)
I16 read_code(const LASoptionCall& call) {
  U32 code = 0;
  if (!las_read_u32(value(call, 0), &code)) {
    laserror("%s", las_option_message("{needs} but '{arg}' is not a valid code", call).c_str());
    return 0;
  }
  if (code > 32767) {
    laserror("%s but %u is not a valid code", call.needs_message().c_str(), code);
    return 0;
  }
  return (I16)code;
}

Result vertical_epsg(GeoParse& parse, const LASoptionCall& call) {
  const I16 code = read_code(call);
  if (code != 0 && parse.geo.set_VerticalCSTypeGeoKey(code)) {
    LASMessage(VERBOSE, "using vertical EPSG code %d", (int)code);
  } else {
    laserror("unknown vertical EPSG code in '%s %s'.", call.typed, value(call, 0));
  }
  return TAKEN;
}

// ---- projections

Result latlong(GeoParse& parse, const LASoptionCall& call) {
  parse.geo.set_latlong_projection(&parse.description, is_source(call));
  LASMessage(VERBOSE, "using %s '%s'", side_word(call), parse.description.c_str());
  return TAKEN;
}

Result longlat(GeoParse& parse, const LASoptionCall& call) {
  parse.geo.set_longlat_projection(&parse.description, is_source(call));
  LASMessage(VERBOSE, "using %s '%s'", side_word(call), parse.description.c_str());
  return TAKEN;
}

Result ecef(GeoParse& parse, const LASoptionCall& call) {
  parse.geo.set_ecef_projection(&parse.description, is_source(call));
  LASMessage(VERBOSE, "using %s '%s'", side_word(call), parse.description.c_str());
  return TAKEN;
}

// The hemisphere after the zone number: the words "north" and "south" in any
// case, or a lower-case 'n' or 's', become the band letters U and L
// ("32North" is 32U, "55s" 55L); what follows a letter stays, for the reading
// to refuse ("1s0"). An upper-case letter is a band and stays ("32S" is
// band S, a northern one).
std::string rewrite_utm_zone(const char* text) {
  char* end;
  (void)strtol(text, &end, 10);
  if (end == text) return text;
  const std::string number(text, (size_t)(end - text));
  std::string rest(end);
  std::string lower = rest;
  for (char& c : lower) c = (char)tolower((unsigned char)c);
  if (lower == "north" || lower == "south") return number + (lower[0] == 'n' ? 'U' : 'L');
  if (!rest.empty() && (rest[0] == 'n' || rest[0] == 's')) rest[0] = rest[0] == 'n' ? 'U' : 'L';
  return number + rest;
}

Result utm(GeoParse& parse, const LASoptionCall& call) {
  GeoProjectionConverter& geo = parse.geo;
  if (!is_source(call) && strcmp(value(call, 0), "auto") == 0) {
    geo.set_target_utm_projection(&parse.description);
    LASMessage(VERBOSE, "using target projection UTM '%s'", parse.description.c_str());
    return TAKEN;
  }
  const std::string zone = rewrite_utm_zone(value(call, 0));
  int number;
  bool northern;
  auto invalid = [&](const char* why) {
    laserror("%s", las_option_message(("{needs} but '{arg}' is no valid zone: " + std::string(why)).c_str(), call)
                       .c_str());
    return TAKEN;
  };
  switch (geo_read_utm_zone(zone.c_str(), number, northern)) {
    case GeoZoneText::TEXT_AFTER_LETTER:
      // "55Sud" is band S, north: refused rather than read as something not meant.
      return invalid("nothing may follow its hemisphere or band letter");
    case GeoZoneText::BAND_I_OR_O:
      return invalid("there are no bands I and O");
    case GeoZoneText::UNKNOWN:
      laserror("utm zone '%s' is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'", zone.c_str());
      return TAKEN;
    case GeoZoneText::ZONE:
      break;
  }
  // A number that is no zone would name no projection at all.
  if (number < 1 || number > 60) return invalid("UTM zones are 1 to 60");
  geo.set_utm_projection(zone.c_str(), &parse.description, is_source(call));
  LASMessage(VERBOSE, "using %s UTM '%s'", side_word(call), parse.description.c_str());
  return TAKEN;
}

Result epsg(GeoParse& parse, const LASoptionCall& call) {
  GeoProjectionConverter& geo = parse.geo;
  const I16 code = read_code(call);
  if (geo.set_epsg_code(code, nullptr, is_source(call))) {
    LASMessage(VERBOSE, "using %s EPSG code %d", side_word(call), (int)code);
  } else if (geo.missing_method != 0) {
    // A code that exists, of a method this converter does not have.
    const std::string method = geo.missing_method_name.empty() ? std::string() : " '" + geo.missing_method_name + "'";
    laserror("EPSG code %d in '%s %s' uses projection method %d%s, which is not implemented.", (int)code, call.typed,
             value(call, 0), (int)geo.missing_method, method.c_str());
  } else if (!geo.missing_parts.empty()) {
    // A code that exists, on an ellipsoid, a meridian or in a unit this
    // converter does not have.
    std::string parts;
    for (const std::string& part : geo.missing_parts) parts += (parts.empty() ? "" : " and ") + part;
    laserror("EPSG code %d in '%s %s' uses %s, which %s not implemented.", (int)code, call.typed, value(call, 0),
             parts.c_str(), geo.missing_parts.size() == 1 ? "is" : "are");
  } else {
    laserror("unknown EPSG code in '%s %s'.", call.typed, value(call, 0));
  }
  return TAKEN;
}

// "-sp83", "-sp27" and their target forms: the LCC zones, then the TM zones;
// a zone in neither ends the run with both listings.
template <bool nad83>
Result state_plane(GeoParse& parse, const LASoptionCall& call) {
  GeoProjectionConverter& geo = parse.geo;
  const char* zone = value(call, 0);
  const bool source = is_source(call);
  const char* datum = nad83 ? "NAD83" : "NAD27";
  const char* what = source ? "state plane" : "target state plane";
  // The zone's code sets its datum and unit; a datum or unit option given
  // before the zone holds for it all the same, as one after it does.
  // "-nad27" names each NAD27 zone's own datum, which the code carries.
  const bool own_datum = !nad83 && geo.datum_option == 4267;
  const I32 asked_gcs = source && geo.datum_option != 0 && !own_datum ? geo.gcs_code : 0;
  const bool asked_units = source ? geo.source_coordinate_units_given : geo.target_coordinate_units_given;
  F64& factor = source ? geo.source_coordinate_factor : geo.target_coordinate_factor;
  const F64 asked_factor = factor;
  auto keep_asked = [&]() {
    if (asked_gcs != 0 && asked_gcs != geo.gcs_code) geo.set_gcs((I16)asked_gcs);
    if (asked_units) factor = asked_factor;
  };
  const bool lcc = nad83 ? geo.set_state_plane_nad83_lcc(zone, &parse.description, source)
                         : geo.set_state_plane_nad27_lcc(zone, &parse.description, source);
  auto mark_zone = [&]() {
    if (!nad83 && source) geo.source_projection->nad27_zone = true;
  };
  if (lcc) {
    keep_asked();
    mark_zone();
    LASMessage(VERBOSE, "using %s '%s' (%s LCC) '%s'", what, zone, datum, parse.description.c_str());
    return TAKEN;
  }
  const bool tm = nad83 ? geo.set_state_plane_nad83_tm(zone, &parse.description, source)
                        : geo.set_state_plane_nad27_tm(zone, &parse.description, source);
  if (tm) {
    keep_asked();
    mark_zone();
    LASMessage(VERBOSE, "using %s '%s' (%s TM) '%s'", what, zone, datum, parse.description.c_str());
    return TAKEN;
  }
  LASMessage(ERROR, "bad state code in '%s %s'.", call.typed, zone);
  if (nad83) {
    geo.print_all_state_plane_nad83_lcc();
    geo.print_all_state_plane_nad83_tm();
  } else {
    geo.print_all_state_plane_nad27_lcc();
    geo.print_all_state_plane_nad27_tm();
  }
  byebye();
}

// A number of a projection's parameters, read whole by the option row.
F64 parameter(const LASoptionCall& call, size_t k) { return call.values[k].f64; }

// The values that are latitudes must lie between the poles; false after the
// error naming the first that does not.
bool latitudes_valid(const LASoptionCall& call, std::initializer_list<size_t> latitudes) {
  for (size_t k : latitudes) {
    if (std::fabs(parameter(call, k)) <= 90.0) continue;
    laserror("%s",
             las_option_message("{needs} but '{arg}' is no valid {name}: latitudes are -90 to 90", call, k).c_str());
    return false;
  }
  return true;
}

// A value that would make a projection no reader can use: false after the
// error naming it, and why.
bool parameter_valid(const LASoptionCall& call, size_t k, bool valid, const char* why) {
  if (valid) return true;
  laserror("%s", las_option_message(("{needs} but '{arg}' is no valid {name}: " + std::string(why)).c_str(), call, k)
                     .c_str());
  return false;
}

// Readers take angles closer than 1e-10 radians as equal: a parallel this
// close to a pole lies at the pole, parallels this close to symmetric about
// the equator are symmetric.
constexpr F64 ROUNDING_DEGREES = 1e-10 * 180.0 / M_PI;

// Meridians lie from -180 to 180 degrees.
bool longitude_valid(const LASoptionCall& call, size_t k) {
  return parameter_valid(call, k, std::fabs(parameter(call, k)) <= 180.0, "longitudes are -180 to 180");
}

// The unit word (third value) of "-lcc", "-tm", "-aeac" and their forms: sets
// the side's horizontal units and answers metres per unit; false when the
// word is none of them.
bool parameter_unit(GeoProjectionConverter& geo, const LASoptionCall& call, F64& meters_per_unit) {
  const char* unit = value(call, 2);
  I32 code;
  if (strcmp(unit, "survey_feet") == 0 || strcmp(unit, "surveyfeet") == 0) {
    code = 9003;
  } else if (strcmp(unit, "feet") == 0 || strcmp(unit, "ft") == 0) {
    code = 9002;
  } else if (strcmp(unit, "meter") == 0 || strcmp(unit, "m") == 0) {
    code = 9001;
  } else {
    return false;
  }
  geo.set_ProjLinearUnitsGeoKey(code, is_source(call));
  meters_per_unit = geo_unit_factor(code, true);
  return true;
}

constexpr const char* CONIC_EXAMPLES[] = {"609601.22 0 meter 33.75 -79 34.33333 36.16666",
                                          "1640416.666667 0 survey_feet 47.000000 -120.833333 47.5 48.733333",
                                          "1500000 0 feet 47.000000 -120.833333 47.5 48.733333"};
constexpr const char* TM_EXAMPLES[] = {"500000 0 meter 0 -93 0.99996", "1500000 0 feet 47 -120.833333 0.99996",
                                       "1640416.666667 0 survey_feet 47 -120.833333 0.99996"};

// A unit word that is none: the examples, then the end of the run.
[[noreturn]] void wrong_parameters(const char* kind, const LASoptionCall& call, std::span<const char* const> examples) {
  LASMessage(ERROR, "wrong options for '%s'. use like shown in these examples:", kind ? kind : call.typed);
  for (const char* example : examples) LASMessage(INFO, "  %s %s", call.typed, example);
  byebye();
}

// "-lcc" and "-aeac" with their target forms: the same values, two cones.
template <bool albers>
Result conic(GeoParse& parse, const LASoptionCall& call) {
  F64 factor;
  if (!parameter_unit(parse.geo, call, factor)) wrong_parameters(albers ? "-aeac" : "-lcc", call, CONIC_EXAMPLES);
  if (!latitudes_valid(call, {3, 5, 6}) || !longitude_valid(call, 4)) return TAKEN;
  // A conformal cone cannot touch or cut the earth at a pole.
  for (size_t k : {5, 6}) {
    if (!albers && !parameter_valid(call, k, 90.0 - std::fabs(parameter(call, k)) >= ROUNDING_DEGREES,
                                    "a standard parallel at a pole makes no cone")) {
      return TAKEN;
    }
  }
  // Parallels symmetric about the equator (both on it, too) make a cone
  // constant of 0: no cone at all.
  if (!parameter_valid(call, 6, std::fabs(parameter(call, 5) + parameter(call, 6)) >= ROUNDING_DEGREES,
                       "standard parallels symmetric about the equator make no cone")) {
    return TAKEN;
  }
  auto set = albers ? &GeoProjectionConverter::set_albers_equal_area_conic_projection
                    : &GeoProjectionConverter::set_lambert_conformal_conic_projection;
  (parse.geo.*set)(parameter(call, 0) * factor, parameter(call, 1) * factor, parameter(call, 3), parameter(call, 4),
                   parameter(call, 5), parameter(call, 6), &parse.description, is_source(call), nullptr);
  LASMessage(VERBOSE, "using %s %s '%s'", albers ? "AEAC" : "LCC", side_word(call), parse.description.c_str());
  return TAKEN;
}

Result tm(GeoParse& parse, const LASoptionCall& call) {
  F64 factor;
  if (!parameter_unit(parse.geo, call, factor)) {
    wrong_parameters(nullptr, call, TM_EXAMPLES);
  }
  // A scale factor below 1e-9 is 0 to readers.
  if (!latitudes_valid(call, {3}) || !longitude_valid(call, 4) ||
      !parameter_valid(call, 5, parameter(call, 5) > 0.0, "scale factors are above 0") ||
      !parameter_valid(call, 5, parameter(call, 5) >= 1e-9, "scale factors are 1e-9 or more")) {
    return TAKEN;
  }
  parse.geo.set_transverse_mercator_projection(parameter(call, 0) * factor, parameter(call, 1) * factor,
                                               parameter(call, 3), parameter(call, 4), parameter(call, 5),
                                               &parse.description, is_source(call));
  LASMessage(VERBOSE, "using TM %s '%s'", side_word(call), parse.description.c_str());
  return TAKEN;
}

// ---- units and precisions

// A unit option: the factor of the side and kind, and its given flag.
template <F64 GeoProjectionConverter::*factor, bool GeoProjectionConverter::*given, I32 code, bool source>
Result units(GeoParse& parse, const LASoptionCall&) {
  parse.geo.*factor = geo_unit_factor(code, source);
  parse.geo.*given = true;
  return TAKEN;
}

using G = GeoProjectionConverter;
constexpr auto SOURCE_XY = &G::source_coordinate_factor;
constexpr auto TARGET_XY = &G::target_coordinate_factor;
constexpr auto SOURCE_Z = &G::source_elevation_factor;
constexpr auto TARGET_Z = &G::target_elevation_factor;
constexpr auto SOURCE_XY_GIVEN = &G::source_coordinate_units_given;
constexpr auto TARGET_XY_GIVEN = &G::target_coordinate_units_given;
constexpr auto SOURCE_Z_GIVEN = &G::source_elevation_units_given;
constexpr auto TARGET_Z_GIVEN = &G::target_elevation_units_given;

template <F64 GeoProjectionConverter::*field>
Result precision(GeoParse& parse, const LASoptionCall& call) {
  F64 number;
  if (!las_read_f64(value(call, 0), &number)) {
    laserror("%s", call.invalid_message(0).c_str());
    return TAKEN;
  }
  parse.geo.*field = number;
  return TAKEN;
}

// ---- options of an external projection library: stored and passed on

// An argument that can be a value: not empty and no option.
bool usable(const char* argument) { return argument[0] != '\0' && argument[0] != '-'; }
bool no_option(const char* argument) { return argument[0] != '-'; }

Result proj_epsg(GeoParse& parse, const LASoptionCall& call) {
  GeoProjectionConverter& geo = parse.geo;
  if (call.values.empty()) {
    laserror("'%s' needs at least 1 argument: target PROJ epsg code not specified", call.typed);
    return LEFT;
  }
  U32 code;
  if (call.values.size() == 2) {
    if (las_read_u32(value(call, 0), &code)) {
      geo.proj_source_epsg = code;
    } else {
      laserror("EPSG code from source '%s' not valid", value(call, 0));
    }
    if (las_read_u32(value(call, 1), &code)) {
      geo.proj_target_epsg = code;
    } else {
      laserror("EPSG code for the target '%s' not valid", value(call, 1));
    }
  } else if (las_read_u32(value(call, 0), &code)) {
    geo.proj_target_epsg = code;
  } else {
    laserror("EPSG code from source '%s' not valid", value(call, 0));
  }
  return TAKEN;
}

Result proj_string(GeoParse& parse, const LASoptionCall& call) {
  GeoProjectionConverter& geo = parse.geo;
  if (value(call, 0)[0] == '\0') laserror("%s", call.needs_message().c_str());
  geo.proj_source_string = std::make_unique<std::string>(value(call, 0));
  if (call.values.size() == 2) geo.proj_target_string = std::make_unique<std::string>(value(call, 1));
  return TAKEN;
}

// A file that can be opened and read from.
bool readable(const char* name) {
  FILE* file = fopen(name, "rb");
  if (file == nullptr) return false;
  (void)getc(file);
  const bool failed = ferror(file) != 0;
  fclose(file);
  return !failed;
}

// "-proj_json" and "-proj_wkt": a file, and a target file. Each must be one
// that can be read.
template <std::unique_ptr<std::string> GeoProjectionConverter::*first,
          std::unique_ptr<std::string> GeoProjectionConverter::*second>
Result proj_files(GeoParse& parse, const LASoptionCall& call) {
  if (call.values.empty()) {
    laserror("'%s' needs at least 1 argument: target %s file not specified", call.typed,
             first == &G::proj_source_json ? "PROJJSON" : "WKT");
    return LEFT;
  }
  for (const LASoptionValue& file : call.values) {
    if (!readable(file.text)) {
      laserror("cannot read file '%s' named by '%s'", file.text, call.typed);
      return TAKEN;
    }
  }
  parse.geo.*first = std::make_unique<std::string>(value(call, 0));
  if (call.values.size() == 2) parse.geo.*second = std::make_unique<std::string>(value(call, 1));
  return TAKEN;
}

Result proj_info(GeoParse& parse, const LASoptionCall& call) {
  if (call.values.empty()) laserror("'%s' needs minimum 1 arguments", call.typed);
  std::vector<std::string> chosen;
  for (const LASoptionValue& keyword : call.values) {
    bool known = false;
    for (const char* name : ProjParameters::known) known = known || strcmp(keyword.text, name) == 0;
    if (!known) laserror("Invalid parameter '%s' after '-proj_info' was specified", keyword.text);
    chosen.push_back(keyword.text);
  }
  // A later "-proj_info" replaces the keywords of an earlier one.
  parse.geo.proj_parameters.chosen = std::move(chosen);
  return TAKEN;
}

// ---- the table

constexpr LASoption word(const char* name) { return {name, "", 0, ""}; }
constexpr LASoption one(const char* name, const char* values) { return {name, values, 1, "%s"}; }
// A projection with parameters: numbers, the unit word third. A value that
// is not a number is refused, not taken as 0.
constexpr LASoption parameters(const char* name, const char* values, U8 count) {
  return {name, values, count, "%lf %lf %s %lf"};
}
// A family of words beginning with `name`, judged by the apply.
constexpr LASoption family(const char* name) { return {name, "", 0, "", 0, nullptr, nullptr, nullptr, true}; }
constexpr LASoption optional(const char* name, const char* values, U8 count, U8 more, bool (*further)(const char*),
                             const char* needs = nullptr) {
  return {name, values, count, "%s", more, needs, nullptr, nullptr, false, further};
}

constexpr const char* LCC_VALUES =
    "false_easting false_northing unit lat_origin long_meridian first_std_parallel second_std_parallel";
constexpr const char* TM_VALUES = "false_easting false_northing unit lat_origin long_meridian scale_factor";
constexpr const char* AEAC_VALUES =
    "false_easting false_northing unit lat_center long_center first_std_parallel second_std_parallel";

const GeoOption DATUM_OPTIONS[] = {
    {one("-ellipsoid", "ellipsoid_id"), ellipsoid},
    {word("-wgs72"), datum},
    {word("-wgs84"), datum},
    {word("-grs80"), grs80},
    {word("-nad27"), datum},
    {word("-nad83"), datum},
    {word("-nad83_2011"), datum},
    {word("-nad83_harn"), datum},
    {word("-nad83_csrs"), datum},
    {word("-nad83_pa11"), datum},
    {family("-nad83"), unknown_datum},
    {word("-gda94"), datum},
    {word("-gda2020"), datum},
    {word("-etrs89"), datum},
    {word("-osgb1936"), datum},
};

const GeoOption VERTICAL_OPTIONS[] = {
    {word("-vertical_wgs84"), vertical<5030>},
    // Heights, not datums (5102, 5103): GeoTIFF readers take those codes as
    // heights of one unit or another. The keys give the heights in the
    // elevation unit.
    {word("-vertical_ngvd29"), vertical<7968>},
    {word("-vertical_navd29"), vertical<7968>},
    {word("-vertical_navd88"), navd88},
    {family("-vertical_navd88"), navd88},
    {word("-vertical_cgvd2013"), vertical<6647>},
    // These three name vertical systems, not their datums (5215, 5114,
    // 5206): a vertical system key holding a datum code means nothing to a
    // reader, and 5114 is a projected code besides.
    {word("-vertical_evrf2007"), vertical<5621>},
    {word("-vertical_cgvd28"), vertical<5713>},
    {word("-vertical_dvr90"), vertical<5799>},
    {word("-vertical_nn2000"), vertical<5941>},
    {word("-vertical_nn54"), vertical<5776>},
    {word("-vertical_dhhn92"), vertical<5783>},
    {word("-vertical_dhhn2016"), vertical<7837>},
    {word("-vertical_nzvd2016"), vertical<7839>},
    {one("-vertical_epsg", "EPSG code"), vertical_epsg},
};

const GeoOption PROJECTION_OPTIONS[] = {
    {word("-latlong"), latlong},
    {word("-target_latlong"), latlong},
    {word("-longlat"), longlat},
    {word("-target_longlat"), longlat},
    {word("-ecef"), ecef},
    {word("-target_ecef"), ecef},
    {one("-utm", "zone"), utm},
    {one("-target_utm", "zone"), utm},
    {one("-epsg", "EPSG code"), epsg},
    {one("-target_epsg", "EPSG code"), epsg},
    {one("-sp83", "state_zone"), state_plane<true>},
    {one("-target_sp83", "state_zone"), state_plane<true>},
    {one("-sp27", "state_zone"), state_plane<false>},
    {one("-target_sp27", "state_zone"), state_plane<false>},
    {parameters("-lcc", LCC_VALUES, 7), conic<false>},
    {parameters("-target_lcc", LCC_VALUES, 7), conic<false>},
    {parameters("-tm", TM_VALUES, 6), tm},
    {parameters("-transverse_mercator", TM_VALUES, 6), tm},
    {parameters("-target_tm", TM_VALUES, 6), tm},
    {parameters("-aeac", AEAC_VALUES, 7), conic<true>},
    {parameters("-target_aeac", AEAC_VALUES, 7), conic<true>},
};

const GeoOption UNIT_OPTIONS[] = {
    {word("-surveyfeet"), units<SOURCE_XY, SOURCE_XY_GIVEN, 9003, true>},
    {word("-survey_feet"), units<SOURCE_XY, SOURCE_XY_GIVEN, 9003, true>},
    {word("-target_surveyfeet"), units<TARGET_XY, TARGET_XY_GIVEN, 9003, false>},
    {word("-target_survey_feet"), units<TARGET_XY, TARGET_XY_GIVEN, 9003, false>},
    {word("-feet"), units<SOURCE_XY, SOURCE_XY_GIVEN, 9002, true>},
    {word("-target_feet"), units<TARGET_XY, TARGET_XY_GIVEN, 9002, false>},
    {word("-meter"), units<SOURCE_XY, SOURCE_XY_GIVEN, 9001, true>},
    {word("-target_meter"), units<TARGET_XY, TARGET_XY_GIVEN, 9001, false>},
    {word("-elevation_surveyfeet"), units<SOURCE_Z, SOURCE_Z_GIVEN, 9003, true>},
    {word("-elevation_survey_feet"), units<SOURCE_Z, SOURCE_Z_GIVEN, 9003, true>},
    {word("-target_elevation_surveyfeet"), units<TARGET_Z, TARGET_Z_GIVEN, 9003, false>},
    {word("-target_elevation_survey_feet"), units<TARGET_Z, TARGET_Z_GIVEN, 9003, false>},
    {word("-elevation_feet"), units<SOURCE_Z, SOURCE_Z_GIVEN, 9002, true>},
    {word("-target_elevation_feet"), units<TARGET_Z, TARGET_Z_GIVEN, 9002, false>},
    {word("-elevation_meter"), units<SOURCE_Z, SOURCE_Z_GIVEN, 9001, true>},
    {word("-target_elevation_meter"), units<TARGET_Z, TARGET_Z_GIVEN, 9001, false>},
    {one("-target_precision", "precision"), precision<&G::target_precision>},
    {one("-target_elevation_precision", "precision"), precision<&G::target_elevation_precision>},
};

const GeoOption PROJ_OPTIONS[] = {
    {optional("-proj_epsg", "[source_code] target_code", 0, 2, usable), proj_epsg},
    {optional("-proj_string", "source_string [target_string]", 1, 1, usable,
              "'{option}' needs at least 1 argument: PROJ string not specified"),
     proj_string},
    {optional("-proj_json", "file [target_file]", 0, 2, usable), proj_files<&G::proj_source_json, &G::proj_target_json>},
    {optional("-proj_wkt", "file [target_file]", 0, 2, usable), proj_files<&G::proj_source_wkt, &G::proj_target_wkt>},
    {optional("-proj_info", "keyword ...", 0, ProjParameters::known_count, no_option), proj_info},
};

const std::span<const GeoOption> GEO_OPTIONS[] = {DATUM_OPTIONS, VERTICAL_OPTIONS, PROJECTION_OPTIONS, UNIT_OPTIONS,
                                                  PROJ_OPTIONS};
const char* const GEO_OPTION_HEADINGS[] = {
    "Datum and reference ellipsoid",
    "Vertical datum",
    "Projection of the input (source) and of the output (target_)",
    "Units and precisions",
    "Projection library settings (stored and passed on)",
};
static_assert(std::size(GEO_OPTIONS) == std::size(GEO_OPTION_HEADINGS));

}  // namespace

void GeoProjectionConverter::parse(int argc, char* argv[]) {
  GeoParse parse{*this, {}};
  // The first target or projection-library option taken: none is applied.
  std::string unapplied_option;
  for (int i = 1; i < argc; i++) {
    const char* word = argv[i];
    if (word[0] == '\0') continue;
    if (strcmp(word, "-h") == 0 || strcmp(word, "-hh") == 0 || strcmp(word, "-help") == 0) return;
    if (strncmp(word, "-proj_", 6) == 0) proj_options_given = true;
    const GeoOption* row = las_find_option_among<GeoParse>(GEO_OPTIONS, word);
    if (row == nullptr) continue;  // another parser's, or nobody's: the tool reports it
    const std::string typed = word;
    // A source projection's option as typed, values included.
    std::string projection_option;
    if (row >= std::begin(PROJECTION_OPTIONS) && row < std::end(PROJECTION_OPTIONS) &&
        typed.compare(0, 8, "-target_") != 0) {
      projection_option = typed;
      for (int k = 1; k <= row->option.count && i + k < argc; k++) projection_option += std::string(" ") + argv[i + k];
    }
    const uint64_t errors = lasmessage_cnt[ERROR];
    const bool stored = las_run_option(*row, parse, i, argc, argv) == TAKEN && lasmessage_cnt[ERROR] == errors;
    if (stored && !projection_option.empty()) source_option = projection_option;
    const bool unapplied = typed.compare(0, 8, "-target_") == 0 || typed.compare(0, 6, "-proj_") == 0;
    if (stored && unapplied_option.empty() && unapplied) unapplied_option = typed;
  }
  // Other tools reproject with such options; this one only keeps them.
  if (!unapplied_option.empty()) {
    LASMessage(WARNING, "'%s' is not applied: coordinates are not transformed and the keys written describe the source",
               unapplied_option.c_str());
  }
  // Earth-centred keys carry no vertical datum.
  if (vertical_geokey != 0 && source_projection && source_projection->kind == GeoProjectionKind::ECEF) {
    LASMessage(WARNING, "vertical datum %d is not written: keys are written only with a horizontal projection",
               (int)vertical_geokey);
  }
}

void GeoProjectionConverter::usage() const {
  std::string text;
  for (size_t t = 0; t < std::size(GEO_OPTIONS); t++) {
    if (!text.empty()) text += '\n';
    text += GEO_OPTION_HEADINGS[t];
    for (const GeoOption& row : GEO_OPTIONS[t]) {
      if (row.option.prefix) continue;
      text += "\n  ";
      text += row.option.name;
      if (row.option.values[0] != '\0') {
        text += ' ';
        text += row.option.values;
      }
    }
  }
  LASMessage(INFO, "%s", text.c_str());
}

std::vector<const LASoption*> GeoProjectionConverter::options() {
  std::vector<const LASoption*> all;
  for (std::span<const GeoOption> rows : GEO_OPTIONS) {
    for (const GeoOption& row : rows) all.push_back(&row.option);
  }
  return all;
}
