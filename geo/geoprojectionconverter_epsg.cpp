// EPSG projected, geographic and vertical codes: the few built in, the rest
// looked up in the projection data files beside the executable, and the
// state-plane zone names that resolve to projected codes. Each data file is
// read once per converter into its lines; a look-up is a scan of those lines,
// and every field is checked before it is used, so that a malformed or
// foreign file can only make a look-up fail.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <tuple>

#include "geo/geoprojectionconverter.hpp"
#include "geo/geoprojectionconverter_internal.hpp"
#include "geo/geoprojectionconverter_stateplane.hpp"

// ------------------------------------------------------------------ built-in tables

static const GeoBuiltinGcs BUILTIN_GCS[] = {
    {4149, 3, "CH1903", nullptr},
    {4152, 11, "NAD83(HARN)", "-nad83_harn"},
    {4167, 11, "NZGD2000", nullptr},
    {4237, 10, "HD72", nullptr},
    {4258, 11, "ETRS89", "-etrs89"},
    {4267, 5, "NAD27", "-nad27"},
    {4269, 11, "NAD83", "-nad83"},
    {4277, 1, "OSGB1936", "-osgb1936"},
    {4283, 11, "GDA94", "-gda94"},
    {4291, 10, "SAD69", nullptr},
    {4322, 22, "WGS 72", "-wgs72"},
    {4324, 22, "WGS 72BE", nullptr},
    {4326, 23, "WGS 84", "-wgs84"},
    {4617, 11, "NAD83(CSRS)", "-nad83_csrs"},
    {4759, 11, "NAD83(NSRS2007)", nullptr},
    {6318, 11, "NAD83(2011)", "-nad83_2011"},
    {6322, 11, "NAD83(PA11)", "-nad83_pa11"},
    {7844, 11, "GDA2020", "-gda2020"},
};

const GeoBuiltinGcs* geo_builtin_gcs(I32 code) {
  for (const GeoBuiltinGcs& row : BUILTIN_GCS) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

const GeoBuiltinGcs* geo_builtin_gcs_by_option(const char* option) {
  for (const GeoBuiltinGcs& row : BUILTIN_GCS) {
    if (row.option && strcmp(row.option, option) == 0) return &row;
  }
  return nullptr;
}

F64 geo_unit_factor(I32 unit, bool source) {
  switch (unit) {
    case 9001:
      return 1.0;
    case 9002:
      return source ? GEO_FEET_TO_METER : GEO_METER_TO_FEET;
    case 9003:
      return source ? GEO_SURVEY_FEET_TO_METER : GEO_METER_TO_SURVEY_FEET;
    default:
      return 0.0;
  }
}

// The ellipsoid id of an EPSG ellipsoid code of the "gcs" file; 0 when not supported.
static int ellipsoid_id_of_epsg(I32 code) {
  if (code == 7001) return 1;
  if (code == 7002) return 16;
  if (code == 7003) return 2;
  if (code == 7004 || code == 7005) return 3;
  if (code == 7006 || code == 7046) return 4;
  if (code == 7008 || code == 7009) return 5;
  if ((code >= 7010 && code <= 7014) || code == 7034) return 6;
  if (code >= 7015 && code <= 7017) return 7;
  if (code == 7018) return 17;
  if (code == 7019) return 11;
  if (code == 7020) return 12;
  if (code == 7021) return 24;
  if (code == 7022 || code == 7023) return 14;
  if (code == 7024) return 15;
  if (code == 7030) return 23;
  if (code == 7043) return 22;
  return 0;
}

// The EPSG code of each row of ellipsoid_list (the same axis and
// flattening); 0 for the four the dataset does not hold.
static const I32 ELLIPSOID_EPSG_CODES[GEO_ELLIPSOID_COUNT + 1] = {
    0,    7001, 7003, 7004, 7046, 7008, 7012, 7015, 0,    0,    7036, 7019, 7020,
    7053, 7022, 7024, 7002, 7018, 0,    7050, 0,    7025, 7043, 7030, 7021,
};

I32 geo_ellipsoid_epsg_code(int id) { return id >= 1 && id <= GEO_ELLIPSOID_COUNT ? ELLIPSOID_EPSG_CODES[id] : 0; }

struct BuiltinVertical {
  I16 code;
  const char* description;
};

static const BuiltinVertical BUILTIN_VERTICAL[] = {
    {5030, "WGS 84 Ellipsoid"},
    {5102, "National Geodetic Vertical Datum 1929"},
    {5103, "North American Vertical Datum 1988"},
    {5114, "Canadian Geodetic Vertical Datum of 1928"},
    {5206, "Dansk Vertikal Reference 1990"},
    {5215, "European Vertical Reference Frame 2007"},
    {5776, "Norway Normal Null 1954"},
    {5783, "Deutsches Haupthoehennetz 1992"},
    {5941, "Norway Normal Null 2000"},
    {6647, "Canadian Geodetic Vertical Datum of 2013"},
    {7837, "Deutsches Haupthoehennetz 2016"},
    {7839, "New Zealand Vertical Datum 2016"},
};

// The UTM ranges of the built-in projected codes.
struct UtmRange {
  I32 first, last;
  I32 gcs;
  bool northern;
  I32 zone_offset;  // zone = code - zone_offset
  bool mga;
};

static const UtmRange UTM_RANGES[] = {
    {32601, 32660, 4326, true, 32600, false},  {32701, 32760, 4326, false, 32700, false},
    {25828, 25838, 4258, true, 25800, false},  {26903, 26923, 4269, true, 26900, false},
    {3154, 3157, 4617, true, 3147, false},     {3158, 3160, 4617, true, 3144, false},
    {7846, 7859, 7844, false, 7800, true},     {28348, 28358, 4283, false, 28300, true},
    {29118, 29122, 4291, true, 29100, false},  {29177, 29185, 4291, false, 29160, false},
    {32201, 32260, 4322, true, 32200, false},  {32301, 32360, 4322, false, 32300, false},
    {32401, 32460, 4324, true, 32400, false},  {32501, 32560, 4324, false, 32500, false},
    {26703, 26723, 4267, true, 26700, false},
};

// ------------------------------------------------------------------ units

F64 unit2meter(F64 value, int unit, bool quiet) {
  const F64 factor = geo_unit_factor(unit, true);
  if (factor != 0.0) return value * factor;
  if (!quiet) LASMessage(SERIOUS_WARNING, "unit %d not known", unit);
  return 0.0;
}

// DDD.MMSSsss: minutes and seconds are the digits of the value as written,
// its shortest decimal text, every digit of the seconds kept: 46.5728 is 46
// degrees 57 minutes 28 seconds exactly, 323.07483685 has 48.3685 seconds.
static F64 sexagesimal_to_degrees(F64 value) {
  if (std::fabs(value) >= 4503599627370496.0) return value;  // 2^52: no fraction left
  // Room for the fixed text of the smallest double.
  char text[400];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof(text) - 1, std::fabs(value), std::chars_format::fixed);
  if (written.ec != std::errc()) return value;
  *written.ptr = '\0';
  const char* dot = strchr(text, '.');
  const std::string whole(text, dot ? (size_t)(dot - text) : strlen(text));
  std::string fraction = dot ? std::string(dot + 1) : std::string();
  if (fraction.size() < 4) fraction.resize(4, '0');
  const F64 minutes = (F64)((fraction[0] - '0') * 10 + (fraction[1] - '0'));
  const F64 seconds = strtod((fraction.substr(2, 2) + "." + fraction.substr(4)).c_str(), nullptr);
  const F64 rest = minutes / 60 + seconds / 3600;
  const F64 degrees = strtod(whole.c_str(), nullptr) + rest;
  return value < 0 ? -degrees : degrees;
}

F64 unit2decdeg(F64 value, int unit, bool quiet) {
  if (unit == 9102) return value;
  if (unit == 9105) return value * 0.9;
  if (unit == 9110) return sexagesimal_to_degrees(value);
  if (!quiet) LASMessage(SERIOUS_WARNING, "unit %d not known", unit);
  return 0.0;
}

bool GeoProjectionConverter::set_ProjLinearUnitsGeoKey(I32 code, bool source) {
  const F64 factor = geo_unit_factor(code, source);
  if (factor == 0.0) {
    laserror("set_ProjLinearUnitsGeoKey: look-up for %d not implemented", (int)code);
    return false;
  }
  if (source) {
    source_coordinate_factor = factor;
    source_coordinate_units_given = true;
  } else {
    target_coordinate_factor = factor;
    target_coordinate_units_given = true;
  }
  return true;
}

void GeoProjectionConverter::set_geokey(I16 code, bool source) {
  GeoProjectionRecord* record = source ? source_projection.get() : target_projection.get();
  if (record == nullptr) {
    LASMessage(WARNING, source ? "source_projection not set despite geokey %d" : "target_projection not set despite geokey %d",
               (int)code);
    return;
  }
  record->geokey = code;
  record->gcs = (U16)gcs_code;
  record->ellipsoid_id = ellipsoid.id;
  record->code_linear_units = 0;
}

// ------------------------------------------------------------------ data files

// A line of the files holds at most this many characters.
static constexpr size_t GEO_LINE_MAX = 2047;

// The lines of one data file whose first field is a code; the others (a
// header line, comments) never take part in a look-up.
struct GeoProjectionConverter::DataFile {
  struct Line {
    I32 code;
    bool too_long;     // longer than GEO_LINE_MAX: refused when looked up
    std::string text;  // at most GEO_LINE_MAX characters of it
  };
  std::string path;
  std::vector<Line> lines;

  // The first line of the code at or after `from`; null when none.
  const Line* find(I32 code, size_t& from) const {
    for (; from < lines.size(); from++) {
      if (lines[from].code == code) return &lines[from++];
    }
    return nullptr;
  }
};

void GeoProjectionConverter::DataFileDeleter::operator()(DataFile* file) const { delete file; }

// Blanks around a field are allowed; nothing else may follow the number.
static std::string_view trimmed(std::string_view field) {
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
  return field;
}

static bool read_int(std::string_view field, I32& value) {
  field = trimmed(field);
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  const char* const end = field.data() + field.size();
  I32 v;
  const std::from_chars_result result = std::from_chars(field.data(), end, v);
  if (field.empty() || result.ec != std::errc() || result.ptr != end) return false;
  value = v;
  return true;
}

static bool read_double(std::string_view field, F64& value) {
  const std::string text(trimmed(field));
  if (text.empty()) return false;
  char* end;
  const F64 v = strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// The comma-separated fields of a line, in turn. A name is plain or quoted:
// a quoted name ends before the next quote (looked for from its second
// character on), and the character after that quote stands for the comma.
class GeoFields {
 public:
  explicit GeoFields(std::string_view line) : rest(line) {}

  bool plain(std::string_view& field) {
    if (!more) return false;
    const size_t comma = rest.find(',');
    if (comma == std::string_view::npos) {
      field = rest;
      more = false;
    } else {
      field = rest.substr(0, comma);
      rest.remove_prefix(comma + 1);
    }
    return true;
  }

  bool name(std::string_view& field) {
    if (!more) return false;
    if (rest.empty() || rest.front() != '"') return plain(field);
    const size_t close = rest.size() > 2 ? rest.find('"', 2) : std::string_view::npos;
    if (close == std::string_view::npos) return false;
    field = rest.substr(1, close - 1);
    if (close + 1 >= rest.size()) {
      more = false;
    } else {
      rest.remove_prefix(close + 2);
    }
    return true;
  }

  bool skip(int count) {
    std::string_view ignored;
    for (int k = 0; k < count; k++) {
      if (!plain(ignored)) return false;
    }
    return true;
  }

  bool integer(I32& value) {
    std::string_view field;
    return plain(field) && read_int(field, value);
  }

  bool number(F64& value) {
    std::string_view field;
    return plain(field) && read_double(field, value);
  }

 private:
  std::string_view rest;
  bool more = true;
};

std::string GeoProjectionConverter::geo_file_path(const std::string& program_directory, bool pcs, bool vertcs) {
  std::string path = program_directory;
  if (path.size() >= 11 && StringEndsWith(path, "vilzo/")) path.resize(path.size() - 11);
  path += "serf/geo/";
  path += vertcs ? "vertcs" : (pcs ? "pcs" : "gcs");
  path += ".csv";
  return path;
}

void GeoProjectionConverter::set_program_directory(const std::string& directory) {
  program_directory = directory;
  pcs_file.reset();
  gcs_file.reset();
  vertcs_file.reset();
}

FILE* GeoProjectionConverter::open_geo_file(bool pcs, bool vertcs) const {
  const std::string path = geo_file_path(program_directory.empty() ? exe_path() : program_directory, pcs, vertcs);
  FILE* file = LASfopen(path.c_str(), "r");
  if (file == nullptr) LASMessage(WARNING, "cannot open [%s]. please check your installation.", path.c_str());
  return file;
}

const GeoProjectionConverter::DataFile* GeoProjectionConverter::data_file(bool pcs, bool vertcs) {
  DataFilePointer& slot = vertcs ? vertcs_file : (pcs ? pcs_file : gcs_file);
  if (slot) return slot.get();
  FILE* file = open_geo_file(pcs, vertcs);
  if (file == nullptr) return nullptr;
  DataFilePointer data(new DataFile);
  data->path = geo_file_path(program_directory.empty() ? exe_path() : program_directory, pcs, vertcs);
  std::string text;
  size_t length = 0;  // of the whole line; only its first GEO_LINE_MAX + 1 characters are kept
  auto finish_line = [&]() {
    if (length <= GEO_LINE_MAX + 1 && !text.empty() && text.back() == '\r') {
      text.pop_back();
      length--;
    }
    GeoFields fields(text);
    std::string_view first;
    I32 code;
    if (fields.plain(first) && read_int(first, code)) {
      const bool too_long = length > GEO_LINE_MAX;
      if (too_long) text.resize(GEO_LINE_MAX);
      data->lines.push_back({code, too_long, std::move(text)});
      text.reserve(256);
    }
    text.clear();
    length = 0;
  };
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) {
    const char* at = buffer;
    const char* const end = buffer + got;
    while (at < end) {
      const char* newline = (const char*)memchr(at, '\n', (size_t)(end - at));
      const char* stop = newline ? newline : end;
      const size_t run = (size_t)(stop - at);
      if (length <= GEO_LINE_MAX) text.append(at, std::min(run, GEO_LINE_MAX + 1 - length));
      length += run;
      if (newline) finish_line();
      at = newline ? newline + 1 : end;
    }
  }
  const bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) {
    LASMessage(WARNING, "cannot read [%s]. please check your installation.", data->path.c_str());
    return nullptr;
  }
  if (length > 0) finish_line();
  slot = std::move(data);
  return slot.get();
}

// A line of the code that is longer than a line may be is refused: its fields
// cannot be trusted to be the ones the writer meant.
static bool refuse_too_long(const GeoProjectionConverter::DataFile::Line& line, const std::string& path) {
  if (!line.too_long) return false;
  LASMessage(WARNING, "line of EPSG code %d in '%s' is longer than %d characters", (int)line.code, path.c_str(),
             (int)GEO_LINE_MAX);
  return true;
}

// What a line names in place of what the converter would take: fields of
// kind ("ellipsoid", "prime meridian" or "unit"), EPSG code and name
// ("ellipsoid,1024,"CGCS2000""), each read as "ellipsoid 1024 'CGCS2000'".
// Empty when the line names none: its fields there are of another kind
// (parameters begin with a number).
static std::vector<std::string> lacking_parts(GeoFields fields) {
  std::vector<std::string> parts;
  std::string_view kind, name;
  I32 code;
  while (fields.plain(kind) && fields.integer(code) && fields.name(name)) {
    kind = trimmed(kind);
    if (kind != "ellipsoid" && kind != "prime meridian" && kind != "unit") return {};
    parts.push_back(std::string(kind) + " " + std::to_string(code) + " '" + std::string(name) + "'");
  }
  return parts;
}

// ------------------------------------------------------------------ geographic codes

bool GeoProjectionConverter::set_gcs(I16 code, std::string* description) {
  const bool found = find_gcs(code, description);
  // The ellipsoid now in use goes with this datum (one a look-up did not
  // find included): only a later ellipsoid option replaces it.
  gcs_ellipsoid_id = ellipsoid.id;
  return found;
}

bool GeoProjectionConverter::find_gcs(I16 code, std::string* description) {
  gcs_code = code;
  gcs_epsg_code = 0;
  if (const GeoBuiltinGcs* row = geo_builtin_gcs(code)) {
    set_reference_ellipsoid(row->ellipsoid_id);
    datum_name = row->datum_name;
    if (description) *description = datum_name;
    return true;
  }
  const DataFile* file = data_file(false, false);
  if (file == nullptr) return false;
  size_t from = 0;
  while (const DataFile::Line* line = file->find(code, from)) {
    if (refuse_too_long(*line, file->path)) break;
    GeoFields fields(line->text);
    std::string_view name, area;
    I32 ignored, meridian, ellipsoid_code;
    std::string_view meridian_field;
    fields.skip(1);
    if (!fields.name(name) || !fields.integer(ignored) || !fields.name(area)) break;
    if (!fields.plain(meridian_field) || !fields.skip(1) || !fields.integer(ellipsoid_code)) continue;
    // Longitudes from another meridian than Greenwich's (a code there other
    // than 8901) would be taken as Greenwich's.
    if (read_int(meridian_field, meridian) && meridian != 8901) {
      LASMessage(WARNING, "prime meridian with EPSG code %d for '%s' not supported", (int)meridian,
                 std::string(name).c_str());
      break;
    }
    // A geographic 3D or geocentric system is no datum of keys.
    std::string_view kind;
    if (fields.plain(kind) && trimmed(kind) != "geographic 2D") break;
    const int id = ellipsoid_id_of_epsg(ellipsoid_code);
    if (id == 0) {
      LASMessage(WARNING, "ellipsoid with EPSG code %d for '%s' not supported", (int)ellipsoid_code,
                 std::string(name).c_str());
      break;
    }
    set_reference_ellipsoid(id);
    datum_name = std::string(name.substr(0, 27));
    if (description) *description = datum_name;
    return true;
  }
  if (description) *description = "unknown";
  return false;
}

// ------------------------------------------------------------------ projected codes

// The projection of the side now stands for the code: the key, and what its
// resolution set beside the projection (the datum, and the units unless 0).
void GeoProjectionConverter::resolved(I16 code, bool source, I16 units) {
  set_geokey(code, source);
  (source ? source_projection : target_projection)->code_linear_units = units;
  gcs_epsg_code = code;
  gcs_epsg_ellipsoid = ellipsoid.id;
  gcs_epsg_units = units;
}

// A target code is stored with its own datum (its record keeps it); the
// datum the source's keys are written on stays as it was.
bool GeoProjectionConverter::set_epsg_code(I16 code, std::string* description, bool source) {
  missing_method = 0;
  missing_method_name.clear();
  missing_parts.clear();
  if (source) return resolve_epsg_code(code, description, true);
  const auto kept = std::make_tuple(gcs_code, datum_name, ellipsoid, gcs_ellipsoid_id, gcs_epsg_code,
                                    gcs_epsg_ellipsoid, gcs_epsg_units);
  const bool set = resolve_epsg_code(code, description, false);
  std::tie(gcs_code, datum_name, ellipsoid, gcs_ellipsoid_id, gcs_epsg_code, gcs_epsg_ellipsoid, gcs_epsg_units) =
      kept;
  return set;
}

bool GeoProjectionConverter::resolve_epsg_code(I16 code, std::string* description, bool source) {
  if (code == 0) return false;
  for (const UtmRange& range : UTM_RANGES) {
    if (code < range.first || code > range.last) continue;
    set_gcs((I16)range.gcs);
    set_utm_projection(code - range.zone_offset, range.northern, description, source, nullptr, range.mga);
    // A code keeps its own unit, metres here, against a unit option before it.
    set_ProjLinearUnitsGeoKey(9001, source);
    resolved(code, source, 9001);
    return true;
  }
  if (code == 4326 || code == 4978) {
    set_gcs(4326);
    if (code == 4326) {
      set_longlat_projection(description, source);
    } else {
      set_ecef_projection(description, source);
    }
    resolved(code, source, 0);
    return true;
  }
  if (code == 21781 || code == 23700) {
    // Both grids are oblique Mercators defined by their centre, whose
    // centre line runs east (azimuth and grid angle 90 degrees).
    if (code == 21781) {
      set_gcs(4149);
      set_hotine_oblique_mercator_projection(600000, 200000, 46.95240555555556, 7.439583333333333, 90, 90, 1.0,
                                             nullptr, source, "CH1903 / LV03");
    } else {
      set_gcs(4237);
      set_hotine_oblique_mercator_projection(650000, 200000, 47.14439372222222, 19.04857177777778, 90, 90, 0.99993,
                                             nullptr, source, "EOV / HD72 / Hungarian National Grid");
    }
    (source ? source_projection : target_projection)->method = 9815;
    set_ProjLinearUnitsGeoKey(9001, source);
    resolved(code, source, 9001);
    if (description) *description = datum_name;
    return true;
  }
  // The geographic systems of the datums built in.
  if (geo_builtin_gcs(code)) {
    set_gcs(code);
    set_longlat_projection(description, source);
    resolved(code, source, 0);
    return true;
  }
  return set_epsg_code_from_file(code, description, source);
}

// The "gcs" file's line of the code: geographic systems in two and three
// dimensions and geocentric ones, each with the geographic 2D system of
// its datum (fields 8 and 9; a line without them is a geographic 2D one).
// The keys name that geographic system: a 3D one by its horizontal part.
int GeoProjectionConverter::set_geodetic_code_from_file(I16 code, std::string* description, bool source) {
  const DataFile* file = data_file(false, false);
  if (file == nullptr) return 0;
  size_t from = 0;
  const DataFile::Line* line = file->find(code, from);
  if (line == nullptr) return 0;
  if (refuse_too_long(*line, file->path)) return -1;
  GeoFields fields(line->text);
  std::string_view name, area, kind = "geographic 2D";
  I32 ignored, horizontal = code;
  if (!fields.skip(1) || !fields.name(name) || !fields.integer(ignored) || !fields.name(area) || !fields.skip(3)) {
    return -1;
  }
  if (fields.plain(kind) && !fields.integer(horizontal)) return -1;
  // A system on an ellipsoid or a meridian the converter lacks names them.
  missing_parts = lacking_parts(fields);
  if (!missing_parts.empty()) return -1;
  kind = trimmed(kind);
  const bool geocentric = kind == "geocentric";
  if (!geocentric && kind != "geographic 2D" && kind != "geographic 3D") return -1;
  if (horizontal < 1 || horizontal > I16_MAX || !set_gcs((I16)horizontal)) return -1;
  if (geocentric) {
    set_ecef_projection(description, source);
  } else {
    set_longlat_projection(description, source);
  }
  resolved(code, source, 0);
  return 1;
}

// The parameter groups of a "pcs" row: value, unit and an ignored integer
// each; the last group ends after its unit, or after its value when
// `last_unit` is false.
static bool read_groups(GeoFields& fields, int count, bool last_unit, F64 values[], I32 units[]) {
  if (!fields.skip(3)) return false;  // fields 8 to 10
  for (int g = 0; g < count; g++) {
    const bool last = g == count - 1;
    units[g] = 0;
    if (!fields.number(values[g])) return false;
    if (last && !last_unit) break;
    if (!fields.integer(units[g])) return false;
    I32 ignored;
    if (!last && !fields.integer(ignored)) return false;
  }
  return true;
}

bool GeoProjectionConverter::set_epsg_code_from_file(I16 code, std::string* description, bool source) {
  const DataFile* file = data_file(true, false);
  if (file == nullptr) return false;
  size_t from = 0;
  const DataFile::Line* line = file->find(code, from);
  if (line == nullptr) {
    const int geodetic = set_geodetic_code_from_file(code, description, source);
    if (geodetic == 0) LASMessage(WARNING, "EPSG code %d not found in 'pcs.csv' file", (int)code);
    return geodetic == 1;
  }
  if (refuse_too_long(*line, file->path)) return false;
  const char* text = line->text.c_str();
  GeoFields fields(line->text);
  std::string_view name_field;
  I32 unit, gcs, ignored, transform;
  if (!fields.skip(1) || !fields.name(name_field) || !fields.integer(unit) || !fields.integer(gcs) ||
      !fields.integer(ignored) || !fields.integer(transform) || !fields.integer(ignored)) {
    LASMessage(WARNING, "failed to scan units, gcs, and transform from '%s'", text);
    return false;
  }
  // A method this converter does not have: the code is refused by it, with
  // its name where the line gives one after the three skipped fields.
  static constexpr I32 KNOWN_TRANSFORMS[] = {9801, 9802, 1051, 9807, 9809, 9812, 9815, 9822};
  if (std::find(std::begin(KNOWN_TRANSFORMS), std::end(KNOWN_TRANSFORMS), transform) == std::end(KNOWN_TRANSFORMS)) {
    missing_method = transform;
    std::string_view method_name;
    if (fields.skip(3) && fields.name(method_name)) missing_method_name = std::string(trimmed(method_name));
    return false;
  }
  // A row may name, in place of the parameters, what the converter lacks
  // for the code (its ellipsoid, prime meridian or unit): the code is
  // refused by them.
  GeoFields parameters = fields;
  if (parameters.skip(3)) {
    missing_parts = lacking_parts(parameters);
    if (!missing_parts.empty()) return false;
  }
  const std::string name(name_field);
  if (!set_ProjLinearUnitsGeoKey(unit, source)) {
    LASMessage(WARNING, "units %d of EPSG code %d not implemented.", (int)unit, (int)code);
    return false;
  }
  if (gcs < I16_MIN || gcs > I16_MAX || !set_gcs((I16)gcs)) {
    LASMessage(WARNING, "GCS %d of EPSG code %d not implemented.", (int)gcs, (int)code);
    return false;
  }
  F64 v[7];
  I32 u[7];
  // Lengths in metres, angles in decimal degrees, each read in the order the
  // setter takes them so that unit warnings come in that order.
  auto length = [&](int g) { return unit2meter(v[g - 1], u[g - 1], false); };
  auto angle = [&](int g) { return unit2decdeg(v[g - 1], u[g - 1], false); };
  auto scan_failed = [&](const char* what) {
    LASMessage(WARNING, "failed to scan %s parameters from '%s'", what, text);
    return false;
  };
  switch (transform) {
    case 9801: {
      // The cone touches at the origin's latitude; the record keeps the
      // scale there, which the keys carry.
      if (!read_groups(fields, 5, true, v, u)) return scan_failed("LCC(1SP)");
      const F64 fe = length(4), fn = length(5), lat = angle(1), lon = angle(2);
      set_lambert_conformal_conic_projection(fe, fn, lat, lon, lat, lat, nullptr, source, name.c_str());
      (source ? source_projection : target_projection)->scale_factor = v[2];
      break;
    }
    case 9802: {
      if (!read_groups(fields, 6, true, v, u)) return scan_failed("LCC(2SP)");
      const F64 fe = length(5), fn = length(6), lat = angle(1), lon = angle(2), sp1 = angle(3), sp2 = angle(4);
      set_lambert_conformal_conic_projection(fe, fn, lat, lon, sp1, sp2, nullptr, source, name.c_str());
      break;
    }
    case 1051: {
      // The Michigan zones: two parallels on the ellipsoid scaled by the
      // last value, which the record keeps as its scale factor.
      if (!read_groups(fields, 7, true, v, u)) return scan_failed("LCC(2SP Michigan)");
      const F64 fe = length(5), fn = length(6), lat = angle(1), lon = angle(2), sp1 = angle(3), sp2 = angle(4);
      set_lambert_conformal_conic_projection(fe, fn, lat, lon, sp1, sp2, nullptr, source, name.c_str());
      (source ? source_projection : target_projection)->scale_factor = v[6];
      break;
    }
    case 9807:
    case 9809: {
      if (!read_groups(fields, 5, true, v, u)) return scan_failed(transform == 9807 ? "TM" : "OS");
      const F64 fe = length(4), fn = length(5), lat = angle(1), lon = angle(2);
      if (transform == 9807) {
        set_transverse_mercator_projection(fe, fn, lat, lon, v[2], nullptr, source, name.c_str());
      } else {
        set_oblique_stereographic_projection(fe, fn, lat, lon, v[2], nullptr, source, name.c_str());
      }
      break;
    }
    case 9812:
    case 9815: {
      // False easting and northing first here (variant B's are the
      // centre's), then the centre, the azimuth, the grid angle and the
      // scale factor without unit.
      if (!read_groups(fields, 7, false, v, u)) return scan_failed("HOM");
      const F64 fe = length(1), fn = length(2), lat = angle(3), lon = angle(4), azimuth = angle(5),
                rectified = angle(6);
      set_hotine_oblique_mercator_projection(fe, fn, lat, lon, azimuth, rectified, v[6], nullptr, source,
                                             name.c_str());
      break;
    }
    case 9822: {
      if (!read_groups(fields, 6, true, v, u)) return scan_failed("AEAC");
      const F64 fe = length(5), fn = length(6), lat = angle(1), lon = angle(2), sp1 = angle(3), sp2 = angle(4);
      set_albers_equal_area_conic_projection(fe, fn, lat, lon, sp1, sp2, nullptr, source, name.c_str());
      break;
    }
    default:
      return false;  // refused above
  }
  (source ? source_projection : target_projection)->method = transform;
  resolved(code, source, (I16)unit);
  if (description) *description = name;
  return true;
}

// ------------------------------------------------------------------ vertical codes

bool GeoProjectionConverter::set_VerticalCSTypeGeoKey(I16 code, std::string* description) {
  for (const BuiltinVertical& row : BUILTIN_VERTICAL) {
    if (row.code != code) continue;
    vertical_geokey = code;
    vertical_code_units = 0;
    if (description) *description = row.description;
    return true;
  }
  if (code >= 5000 && code <= 5099) {
    vertical_geokey = code;
    vertical_code_units = 0;
    if (description) *description = "Some Ellipsoid Vertical Datum";
    return true;
  }
  const DataFile* file = data_file(true, true);
  if (file == nullptr) return false;
  size_t from = 0;
  const DataFile::Line* line = file->find(code, from);
  if (line == nullptr) {
    LASMessage(WARNING, "EPSG code %d not found in 'vertcs.csv' file", (int)code);
    LASMessage(WARNING, "set_VerticalCSTypeGeoKey: look-up for %d not implemented", (int)code);
    return false;
  }
  if (refuse_too_long(*line, file->path)) return false;
  GeoFields fields(line->text);
  std::string_view name;
  const bool named = fields.skip(1) && fields.name(name);
  if (named && description) *description = std::string(name);
  I32 unit, ignored;
  if (!named || !fields.skip(2) || !fields.integer(unit) || !fields.integer(ignored)) {
    LASMessage(WARNING, "failed to scan units from '%s'", line->text.c_str());
    return false;
  }
  const F64 factor = geo_unit_factor(unit, true);
  if (factor == 0.0) {
    laserror("set_VerticalUnitsGeoKey: look-up for %d not implemented", (int)unit);
    LASMessage(WARNING, "units %d of EPSG code %d not implemented.", (int)unit, (int)code);
    return false;
  }
  vertical_geokey = code;
  vertical_code_units = (I16)unit;
  source_elevation_factor = factor;
  source_elevation_units_given = true;
  return true;
}

// ------------------------------------------------------------------ state-plane zones

// The row of the zone name, compared exactly; null when the list has none.
template <class Row>
static const Row* find_zone(const Row* list, const char* zone) {
  for (const Row* row = list; row->zone != nullptr; row++) {
    if (strcmp(row->zone, zone) == 0) return row;
  }
  return nullptr;
}

bool GeoProjectionConverter::set_state_plane_nad27_lcc(const char* zone, std::string* out, bool source) {
  const StatePlaneLCC* row = find_zone(state_plane_lcc_nad27_list, zone);
  return row != nullptr && set_epsg_code(row->geokey, out, source);
}

bool GeoProjectionConverter::set_state_plane_nad83_lcc(const char* zone, std::string* out, bool source) {
  const StatePlaneLCC* row = find_zone(state_plane_lcc_nad83_list, zone);
  return row != nullptr && set_epsg_code(row->geokey, out, source);
}

bool GeoProjectionConverter::set_state_plane_nad27_tm(const char* zone, std::string* out, bool source) {
  const StatePlaneTM* row = find_zone(state_plane_tm_nad27_list, zone);
  return row != nullptr && set_epsg_code(row->geokey, out, source);
}

bool GeoProjectionConverter::set_state_plane_nad83_tm(const char* zone, std::string* out, bool source) {
  const StatePlaneTM* row = find_zone(state_plane_tm_nad83_list, zone);
  return row != nullptr && set_epsg_code(row->geokey, out, source);
}

static void print_lcc(const StatePlaneLCC* list) {
  for (const StatePlaneLCC* r = list; r->zone != nullptr; r++) {
    LASMessage(INFO, "%s - false east/north: %g/%g [m], origin lat/meridian long: %g/%g, parallel 1st/2nd: %g/%g",
               r->zone, r->false_easting_meter, r->false_northing_meter, r->lat_origin_degree, r->long_meridian_degree,
               r->first_std_parallel_degree, r->second_std_parallel_degree);
  }
}

static void print_tm(const StatePlaneTM* list) {
  for (const StatePlaneTM* r = list; r->zone != nullptr; r++) {
    LASMessage(INFO, "%s - false east/north: %g/%g [m], origin lat/meridian long: %g/%g, scale factor: %g", r->zone,
               r->false_easting_meter, r->false_northing_meter, r->lat_origin_degree, r->long_meridian_degree,
               r->scale_factor);
  }
}

void GeoProjectionConverter::print_all_state_plane_nad27_lcc() const { print_lcc(state_plane_lcc_nad27_list); }
void GeoProjectionConverter::print_all_state_plane_nad83_lcc() const { print_lcc(state_plane_lcc_nad83_list); }
void GeoProjectionConverter::print_all_state_plane_nad27_tm() const { print_tm(state_plane_tm_nad27_list); }
void GeoProjectionConverter::print_all_state_plane_nad83_tm() const { print_tm(state_plane_tm_nad83_list); }
