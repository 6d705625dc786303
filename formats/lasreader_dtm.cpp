// Reading DTM elevation grids (see the header).
#include "formats/lasreader_dtm.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/bytestreamout_array.hpp"
#include "core/lasmessage.hpp"
#include "formats/lasrasterlayout.hpp"
#include "formats/lasreader_dtm_codes.hpp"

using namespace lasrasterlayout;
using lasraster::load_le;

static constexpr LASforeignTraits DTM_TRAITS = {"LASreaderDTM", LASsignFlipWording::DTM,
                                                LASvariantStyle::AS_USER_VALUES};

const LASreaderForeign::FileOpening LASreaderDTM::CELL_FILE = {"rb", 524288, false};

LASreaderDTM::LASreaderDTM(LASreadOpener* opener) : LASreaderRaster(opener, DTM_TRAITS) {}

// ------------------------------------------------------------------ GeoTIFF keys

namespace {

// Key entries (a value, or the index of a double) and the doubles; the
// entries are sorted by key id before they are written.
struct GeoKeyList {
  std::vector<std::array<U16, 3>> keys;  // id, location, value
  std::vector<F64> doubles;
  void value(const U16 id, const U16 value) { keys.push_back({id, 0, value}); }
  void number(const U16 id, const F64 value) {
    keys.push_back({id, 34736, (U16)doubles.size()});
    doubles.push_back(value);
  }
};

// The horizontal datums a header names, with their EPSG geographic codes.
struct DtmDatum {
  I16 horizontal_datum;
  const char* name;
  U16 gcs;
};
constexpr DtmDatum DTM_DATUMS[] = {{1, "NAD27", 4267}, {2, "NAD83", 4269}, {3, "WGS84", 4326}};

}  // namespace

// The GeoTIFF unit code of a header's units: 1 metres, 0 (and below) feet;
// 0 for another value, which names no unit.
static U16 unit_code(const I16 units) {
  if (units == 1) return 9001;
  return units < 1 ? 9002 : 0;
}

// A projected code (the units' key comes with the header's units).
static void add_code(GeoKeyList& list, const U16 code) {
  list.value(1024, 1);     // GTModelTypeGeoKey: projected
  list.value(3072, code);  // ProjectedCSTypeGeoKey
}

// A user-defined projection on the datum: the GeoTIFF method and its own
// parameter keys (DtmStatePlaneZone), lengths in the unit of the keys.
static void add_user_defined(GeoKeyList& list, const U16 gcs, const U16 method, const F64* p, const U16 unit) {
  const F64 meters_per_unit = unit == 9002 ? 0.3048 : unit == 9003 ? 0.3048006096012 : 1.0;
  auto length = [&](const F64 meters) { return meters / meters_per_unit; };
  list.value(1024, 1);
  list.value(2048, gcs);    // GeographicTypeGeoKey
  list.value(3072, 32767);  // user-defined
  list.value(3075, method);  // ProjCoordTransGeoKey
  switch (method) {
    case 1:  // transverse Mercator
    case 9:  // Lambert conic with one parallel
      list.number(3081, p[0]);  // ProjNatOriginLatGeoKey
      list.number(3080, p[1]);  // ProjNatOriginLongGeoKey
      list.number(3092, p[2]);  // ProjScaleAtNatOriginGeoKey
      list.number(3082, length(p[3]));  // ProjFalseEastingGeoKey
      list.number(3083, length(p[4]));  // ProjFalseNorthingGeoKey
      break;
    case 3:  // oblique Mercator
      list.number(3089, p[0]);  // ProjCenterLatGeoKey
      list.number(3088, p[1]);  // ProjCenterLongGeoKey
      list.number(3094, p[2]);  // ProjAzimuthAngleGeoKey
      list.number(3096, p[3]);  // ProjRectifiedGridAngleGeoKey
      list.number(3093, p[4]);  // ProjScaleAtCenterGeoKey
      list.number(3082, length(p[5]));
      list.number(3083, length(p[6]));
      break;
    default:  // 8, Lambert conic with two parallels
      list.number(3085, p[0]);  // ProjFalseOriginLatGeoKey
      list.number(3084, p[1]);  // ProjFalseOriginLongGeoKey
      list.number(3078, p[2]);  // ProjStdParallel1GeoKey
      list.number(3079, p[3]);  // ProjStdParallel2GeoKey
      list.number(3086, length(p[4]));  // ProjFalseOriginEastingGeoKey
      list.number(3087, length(p[5]));  // ProjFalseOriginNorthingGeoKey
      break;
  }
}

// The projection of a UTM zone of the header: zones 1 to 60 are northern,
// 101 to 160 the southern zones 1 to 60. The datum's code where there is
// one, in metres; in feet (which no UTM code is in) and for a northern zone
// of NAD27 or NAD83 without code, a user-defined transverse Mercator on that
// datum; else nothing, with a warning: the points are read all the same.
static void add_utm_keys(GeoKeyList& list, const DtmDatum& datum, const I16 coordinate_zone, const U16 unit,
                         const char* file_name) {
  const bool northern = coordinate_zone >= 1 && coordinate_zone <= 60;
  const bool southern = coordinate_zone >= 101 && coordinate_zone <= 160;
  const int zone = southern ? coordinate_zone - 100 : coordinate_zone;
  U16 code = 0;
  for (const DtmUtmCode* row = dtm_utm_codes; row->datum != 0 && (northern || southern); row++) {
    if (row->datum == datum.horizontal_datum && row->zone == zone && row->northern == northern) code = row->code;
  }
  if (code != 0 && unit != 9002) {
    add_code(list, code);
    return;
  }
  if (code == 0 && !northern) {
    LASMessage(WARNING, "UTM zone %d for %s out-of-range. no projection keys for '%s'", coordinate_zone, datum.name,
               file_name);
    return;
  }
  const F64 zone_parameters[5] = {0.0, 6.0 * zone - 183.0, 0.9996, 500000.0, northern ? 0.0 : 10000000.0};
  add_user_defined(list, datum.gcs, 1, zone_parameters, unit);
}

// The projection of a state-plane zone of the header's datum: its code
// in the header's unit, else the zone user-defined in that unit; with a unit
// the header does not name, its code in the unit of its definition. The
// header's feet are the zone's own foot: US survey feet for every NAD27 zone
// and for the NAD83 zones of the states that use them or have no code in
// feet (a grid in the other foot lies metres away). Answers the unit of the
// keys; a zone the table does not hold (and none on WGS84, which defines no
// state-plane zones) is a warning naming the file.
static U16 add_state_plane_keys(GeoKeyList& list, const DtmDatum& datum, const I16 coordinate_zone, U16 unit,
                                const char* file_name) {
  const DtmStatePlaneZone* row = dtm_state_plane_zones;
  while (row->datum != 0 && (row->datum != datum.horizontal_datum || row->zone != coordinate_zone)) row++;
  if (row->datum == 0) {
    LASMessage(WARNING, "state plane %s zone %d not implemented. no projection keys for '%s'", datum.name,
               coordinate_zone, file_name);
    return unit;
  }
  if (unit == 9002) unit = row->feet;
  const U16 code = unit == 9001 ? row->meter : unit == 9002 ? row->foot : unit == 9003 ? row->survey_foot : row->code;
  if (code != 0) {
    add_code(list, code);
  } else {
    add_user_defined(list, row->gcs, row->method, row->parameters, unit);
  }
  return unit;
}

// The vertical system of the header's datum in its vertical unit: the code
// of those heights where the dataset holds one, else a user-defined system
// on that datum; the ellipsoid (3) by its own code.
static void add_vertical_keys(GeoKeyList& list, const I16 vertical_datum, const U16 vertical_unit) {
  if (vertical_datum == 3) {
    list.value(4096, 5030);  // VerticalCSTypeGeoKey
    return;
  }
  for (const DtmVerticalCodes* row = dtm_vertical_codes; row->vertical_datum != 0; row++) {
    if (row->vertical_datum != vertical_datum) continue;
    const U16 code = vertical_unit == 9001 ? row->meter : vertical_unit == 9002 ? row->foot : 0;
    if (code != 0) {
      list.value(4096, code);
    } else {
      list.value(4096, 32767);
      list.value(4098, row->datum);  // VerticalDatumGeoKey
    }
  }
}

void LASreaderDTM::add_geo_keys(const I16 horizontal_units, const I16 vertical_units, const I16 coordinate_system,
                                const I16 coordinate_zone, const I16 horizontal_datum, const I16 vertical_datum,
                                const char* file_name) {
  GeoKeyList list;
  U16 unit = unit_code(horizontal_units);
  const U16 vertical_unit = unit_code(vertical_units);
  if (coordinate_system == 1) {
    LASMessage(WARNING, "geographic coordinates not implemented. no projection keys for '%s'", file_name);
  }
  for (const DtmDatum& datum : DTM_DATUMS) {
    if (datum.horizontal_datum != horizontal_datum) continue;
    if (coordinate_system == 2) add_utm_keys(list, datum, coordinate_zone, unit, file_name);
    if (coordinate_system == 3) unit = add_state_plane_keys(list, datum, coordinate_zone, unit, file_name);
  }
  // Units and heights qualify a projection: without one (no model type)
  // they would be keys of no system.
  if (list.keys.empty()) return;
  if (unit != 0) list.value(3076, unit);  // ProjLinearUnitsGeoKey
  if (vertical_unit != 0) list.value(4099, vertical_unit);  // VerticalUnitsGeoKey
  add_vertical_keys(list, vertical_datum, vertical_unit);
  // GeoTIFF keys stand in ascending order of their ids.
  std::stable_sort(list.keys.begin(), list.keys.end(),
                   [](const std::array<U16, 3>& a, const std::array<U16, 3>& b) { return a[0] < b[0]; });

  const U16 count = (U16)list.keys.size();
  const U32 length = 8 * ((U32)count + 1);
  ByteStreamOutArrayLE payload(length);
  const U16 directory[4] = {1, 1, 0, count};
  bool written = true;
  for (const U16 value : directory) written = written && payload.put16bitsLE((const U8*)&value);
  for (const std::array<U16, 3>& key : list.keys) {
    const U16 entry[4] = {key[0], key[1], 1, key[2]};
    for (const U16 value : entry) written = written && payload.put16bitsLE((const U8*)&value);
  }
  if (!written) return;
  U8* data = payload.takeData();
  if (!header.add_vlr("LASF_Projection", 34735, (U16)length, data)) return;
  header.vlr_geo_keys = (LASvlrGeoKeys*)data;
  header.geo_key_entries = (LASvlrKeyEntry*)(data + 8);
  if (list.doubles.empty()) return;

  const U32 double_length = 8 * (U32)list.doubles.size();
  ByteStreamOutArrayLE doubles(double_length);
  for (const F64 value : list.doubles) written = written && doubles.put64bitsLE((const U8*)&value);
  if (!written) return;
  U8* double_data = doubles.takeData();
  if (header.add_vlr("LASF_Projection", 34736, (U16)double_length, double_data))
    header.geo_double_params = (F64*)double_data;
}

// ------------------------------------------------------------------ open

// The spacings are kept as the 32-bit floats every cell offset is made of, the
// corner as read. A value neither can hold would place the cells nowhere (and
// a conversion beyond the float range is undefined): refused, by name.
static bool spacing_fits(const char* file_name, const DtmField field, const F64 value) {
  if (std::isfinite(value) && std::fabs(value) <= (F64)std::numeric_limits<F32>::max()) return true;
  laserror("cannot open DTM file '%s', %s %g is not a finite 32-bit float", file_name, DTM_HEADER[field].name, value);
  return false;
}

// The double as the 32-bit float it is kept as. Through a volatile: GCC 12 at
// -O2 pairs the two spacings into one vector operation and then computes the
// centres from the doubles, skipping the rounding (the optimised and the
// sanitized builds placed the cells apart).
static F32 as_f32(const F64 value) {
  volatile F32 rounded = (F32)value;
  return rounded;
}

static bool corner_fits(const char* file_name, const DtmField field, const F64 value) {
  if (std::isfinite(value)) return true;
  laserror("cannot open DTM file '%s', %s %g is not finite", file_name, DTM_HEADER[field].name, value);
  return false;
}

bool LASreaderDTM::read_placement(const char* file_name, const U8* x_corner_at, const U8* y_corner_at,
                                  const U8* column_spacing_at, const U8* row_spacing_at) {
  const F64 x_corner = load_le<F64>(x_corner_at);
  const F64 y_corner = load_le<F64>(y_corner_at);
  const F64 column_spacing = load_le<F64>(column_spacing_at);
  const F64 row_spacing = load_le<F64>(row_spacing_at);
  if (!corner_fits(file_name, DTM_X_CORNER, x_corner) || !corner_fits(file_name, DTM_Y_CORNER, y_corner) ||
      !spacing_fits(file_name, DTM_COLUMN_SPACING, column_spacing) ||
      !spacing_fits(file_name, DTM_ROW_SPACING, row_spacing))
    return false;
  xdim = as_f32(column_spacing);
  ydim = as_f32(row_spacing);
  xllcenter = x_corner + xdim / 2.0;
  yllcenter = y_corner + ydim / 2.0;
  return true;
}

// The fields of the 200-byte header. Bytes the file lacks read as zeros; a
// field that needs them is reported missing first.
bool LASreaderDTM::read_header(const char* file_name) {
  U8 bytes[DTM_HEADER_SIZE] = {};
  const size_t got = fread(bytes, 1, DTM_HEADER_SIZE, file.get());
  auto missing = [&](const DtmField f) {
    const Field& field = DTM_HEADER[f];
    if (got >= field.offset + field.size) return false;
    laserror("reading %u byte %s for '%s'", field.size, field.name, file_name);
    return true;
  };
  auto at = [&](const DtmField f) { return bytes + DTM_HEADER[f].offset; };

  if (missing(DTM_SIGNATURE)) return false;
  if (memcmp(at(DTM_SIGNATURE), DTM_SIGNATURE_TEXT, sizeof(DTM_SIGNATURE_TEXT)) != 0) {
    char signature[sizeof(DTM_SIGNATURE_TEXT) + 1] = {};
    memcpy(signature, at(DTM_SIGNATURE), sizeof(DTM_SIGNATURE_TEXT));
    laserror("cannot open DTM file '%s', wrong signature '%21s'", file_name, signature);
    return false;
  }
  if (missing(DTM_DESCRIPTION) || missing(DTM_VERSION)) return false;
  const F32 version = load_le<F32>(at(DTM_VERSION));
  if (version != 3.1f) LASMessage(WARNING, "expected 3.1 but version is %1.1f", version);

  const F64 rotation = load_le<F64>(at(DTM_ROTATION));
  if (rotation != 0.0) LASMessage(WARNING, "expected 0.0 but rotation is %g", rotation);
  // A grid without columns or rows has no cells, whatever the numbers say.
  ncols = std::max(load_le<I32>(at(DTM_NCOLS)), 0);
  nrows = std::max(load_le<I32>(at(DTM_NROWS)), 0);

  I16 words[DTM_VERTICAL_DATUM - DTM_HORIZONTAL_UNITS + 1];
  for (int f = DTM_HORIZONTAL_UNITS; f <= DTM_VERTICAL_DATUM; f++) {
    if (missing((DtmField)f)) return false;
    words[f - DTM_HORIZONTAL_UNITS] = load_le<I16>(at((DtmField)f));
  }
  if (!read_placement(file_name, at(DTM_X_CORNER), at(DTM_Y_CORNER), at(DTM_COLUMN_SPACING), at(DTM_ROW_SPACING)))
    return false;
  data_type = words[DTM_DATA_TYPE - DTM_HORIZONTAL_UNITS];
  add_geo_keys(words[0], words[DTM_VERTICAL_UNITS - DTM_HORIZONTAL_UNITS],
               words[DTM_COORDINATE_SYSTEM - DTM_HORIZONTAL_UNITS], words[DTM_COORDINATE_ZONE - DTM_HORIZONTAL_UNITS],
               words[DTM_HORIZONTAL_DATUM - DTM_HORIZONTAL_UNITS], words[DTM_VERTICAL_DATUM - DTM_HORIZONTAL_UNITS],
               file_name);

  // A spacing that is no positive number would stack or scatter the cells.
  if (!(xdim > 0)) {
    LASMessage(WARNING, "xdim was %g. setting to 1.0", xdim);
    xdim = 1.0f;
  }
  if (!(ydim > 0)) {
    LASMessage(WARNING, "ydim was %g. setting to 1.0", ydim);
    ydim = 1.0f;
  }
  return true;
}

F64 LASreaderDTM::stored_value(const U8* at) const {
  switch (data_type) {
    case DTM_I16:
      return load_le<I16>(at);
    case DTM_I32:
      return load_le<I32>(at);
    case DTM_F32:
      return load_le<F32>(at);
    default:
      return load_le<F64>(at);
  }
}

bool LASreaderDTM::open(const char* file_name) {
  if (file_name == nullptr) {
    laserror("file name pointer is zero");
    return false;
  }
  start_raster_open();
  xllcenter = yllcenter = 0.0;
  xdim = ydim = 0.0f;
  data_type = -1;
  value_size = 0;
  if (!open_file(file_name, CELL_FILE)) return false;
  if (!read_header(file_name)) return false;

  header.min_x = xllcenter;
  header.max_x = xllcenter + cell_offset(std::max(ncols - 1, 0), xdim);
  header.min_y = yllcenter;
  header.max_y = yllcenter + cell_offset(std::max(nrows - 1, 0), ydim);

  if (data_type < DTM_I16 || data_type > DTM_F64) {
    laserror("unknown data type %d", data_type);
    return false;
  }
  value_size = DTM_VALUE_SIZE[data_type];
  // The prescan, valid cells as delivered, the z range of the values as
  // stored.
  cells.attach(file.get());
  prescan_cells<F32>(file_name, [this](F32& value, F64& stored) { return next_value(value, stored); });
  close();

  if (!finish_header(file_name, "DTM", frame_scale_rule(), {xdim, ydim, xllcenter, yllcenter})) return false;
  return reopen(file_name);
}

bool LASreaderDTM::reopen(const char* file_name) {
  cells.attach(nullptr);
  if (!reopen_file(file_name, CELL_FILE)) return false;
  fseek(file.get(), DTM_HEADER_SIZE, SEEK_SET);
  cells.attach(file.get());
  col = row = 0;
  points_read = 0;
  return true;
}

// ------------------------------------------------------------------ points

bool LASreaderDTM::read_point_default() {
  F64 stored;
  return read_next_cell<F32>(row, nrows, col, ncols, [&](F32& value) { return next_value(value, stored); },
                             [this](const I32 cell_row, const F32 value) {
                               deliver_point(xllcenter + cell_offset(col, xdim),
                                             yllcenter + cell_offset(cell_row, ydim), value);
                             });
}
