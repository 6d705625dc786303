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

using namespace lasrasterlayout;
using lasraster::load_le;

static constexpr LASforeignTraits DTM_TRAITS = {"LASreaderDTM", LASsignFlipWording::DTM,
                                                LASvariantStyle::AS_USER_VALUES};

const LASreaderForeign::FileOpening LASreaderDTM::CELL_FILE = {"rb", 524288, false};

LASreaderDTM::LASreaderDTM(LASreadOpener* opener) : LASreaderRaster(opener, DTM_TRAITS) {}

// ------------------------------------------------------------------ GeoTIFF keys

// NAD83 state-plane zones in runs of consecutive zones and projection codes.
struct StatePlaneRun {
  U16 first_zone;
  U16 last_zone;
  U16 first_code;
  bool one_code;  // every zone of the run has first_code
};
static constexpr StatePlaneRun STATE_PLANE_NAD83[] = {
    {101, 102, 26929, false},   {201, 203, 26948, false},   {301, 302, 26951, false},   {401, 406, 26941, false},
    {501, 503, 26953, false},   {600, 600, 26956, false},   {700, 700, 26957, false},   {901, 903, 26958, false},
    {1001, 1002, 26966, false}, {1101, 1103, 26968, false}, {1201, 1202, 26971, false}, {1301, 1302, 26973, false},
    {1401, 1402, 26975, false}, {1501, 1502, 26977, false}, {1601, 1602, 2205, true},   {1701, 1702, 26981, false},
    {1801, 1802, 26983, false}, {1900, 1900, 26985, false}, {2001, 2002, 26986, false}, {2111, 2113, 26988, false},
    {2201, 2203, 26991, false}, {2301, 2302, 26994, false}, {2401, 2403, 26996, false}, {2500, 2500, 32100, false},
    {2600, 2600, 32104, false}, {2701, 2703, 32107, false}, {2800, 2800, 32110, false}, {2900, 2900, 32111, false},
    {3001, 3003, 32112, false}, {3101, 3104, 32115, false}, {3200, 3200, 32119, false}, {3301, 3302, 32120, false},
    {3401, 3402, 32122, false}, {3501, 3502, 32124, false}, {3601, 3602, 32126, false}, {3701, 3702, 32128, false},
    {3800, 3800, 32130, false}, {3900, 3900, 32133, false}, {4001, 4002, 32134, false}, {4100, 4100, 32136, false},
    {4201, 4205, 32137, false}, {4301, 4303, 32142, false}, {4400, 4400, 32145, false}, {4501, 4502, 32146, false},
    {4601, 4602, 32148, false}, {4701, 4702, 32150, false}, {4801, 4803, 32152, false}, {4901, 4904, 32155, false},
    {5001, 5010, 26931, false}, {5101, 5105, 26961, false}, {5200, 5200, 32161, false},
};

constexpr int state_plane_zone_count() {
  int zones = 0;
  for (const StatePlaneRun& run : STATE_PLANE_NAD83) zones += run.last_zone - run.first_zone + 1;
  return zones;
}
static_assert(state_plane_zone_count() == 122, "the NAD83 state-plane table has 122 zones");

// The projection code of a NAD83 state-plane zone, 0 for none.
static U16 state_plane_code(const I16 zone) {
  for (const StatePlaneRun& run : STATE_PLANE_NAD83) {
    if (zone >= run.first_zone && zone <= run.last_zone) {
      return run.one_code ? run.first_code : (U16)(run.first_code + (zone - run.first_zone));
    }
  }
  return 0;
}

// The horizontal datums a header names, with their EPSG geographic codes.
struct DtmDatum {
  I16 horizontal_datum;
  const char* name;
  U16 gcs;
};
static constexpr DtmDatum DTM_DATUMS[] = {{1, "NAD27", 4267}, {2, "NAD83", 4269}, {3, "WGS84", 4326}};

// The EPSG code of a UTM zone on the datum, where the projection tables hold
// one; 0 for none. Only the datum's own codes: a NAD83 zone 30 is no ETRS89
// one, whatever the ellipsoid.
static U16 utm_code(const I16 horizontal_datum, const int zone, const bool northern) {
  switch (horizontal_datum) {
    case 1:  // NAD27
      if (!northern) return 0;
      if (zone <= 22) return (U16)(26700 + zone);
      if (zone >= 59) return (U16)(3311 + zone);  // 3370, 3371
      return 0;
    case 2:  // NAD83
      if (!northern) return 0;
      if (zone <= 23) return (U16)(26900 + zone);
      if (zone == 24) return 9712;
      if (zone >= 59) return (U16)(3313 + zone);  // 3372, 3373
      return 0;
    default:  // WGS84
      return (U16)((northern ? 32600 : 32700) + zone);
  }
}

namespace {

// Key entries (a value, or the index of a double) and the doubles.
struct GeoKeyList {
  std::vector<std::array<U16, 3>> keys;  // id, location, value
  std::vector<F64> doubles;
  void value(const U16 id, const U16 value) { keys.push_back({id, 0, value}); }
  void number(const U16 id, const F64 value) {
    keys.push_back({id, 34736, (U16)doubles.size()});
    doubles.push_back(value);
  }
};

}  // namespace

// The projection of a UTM zone of the header: zones 1 to 60 are northern,
// 101 to 160 the southern zones 1 to 60. The datum's code where there is
// one; else, for a northern zone of NAD27 or NAD83, a user-defined
// transverse Mercator on that datum; else nothing, with a warning: the
// points are read all the same.
static void add_utm_keys(GeoKeyList& list, const DtmDatum& datum, const I16 coordinate_zone,
                         const I16 horizontal_units, const char* file_name) {
  const bool northern = coordinate_zone >= 1 && coordinate_zone <= 60;
  const bool southern = coordinate_zone >= 101 && coordinate_zone <= 160;
  const int zone = southern ? coordinate_zone - 100 : coordinate_zone;
  const U16 code = northern || southern ? utm_code(datum.horizontal_datum, zone, northern) : 0;
  if (code != 0) {
    list.value(1024, 1);  // GTModelTypeGeoKey: projected
    list.value(3072, code);  // ProjectedCSTypeGeoKey
    return;
  }
  if (!northern) {
    LASMessage(WARNING, "UTM zone %d for %s out-of-range. no projection keys for '%s'", coordinate_zone, datum.name,
               file_name);
    return;
  }
  // False easting in the unit of the coordinates (feet where the header
  // says so, else metres).
  const F64 false_easting = horizontal_units == 0 ? 500000.0 / 0.3048 : 500000.0;
  list.value(1024, 1);
  list.value(3072, 32767);  // user-defined
  list.value(3075, 1);      // ProjCoordTransGeoKey: transverse Mercator
  list.number(3088, 6.0 * zone - 183.0);  // central meridian
  list.number(3081, 0.0);                 // latitude of origin
  list.number(3092, 0.9996);              // scale factor
  list.number(3082, false_easting);
  list.number(3083, 0.0);
  list.value(2048, datum.gcs);  // GeographicTypeGeoKey
}

void LASreaderDTM::add_geo_keys(const I16 horizontal_units, const I16 vertical_units, const I16 coordinate_system,
                                const I16 coordinate_zone, const I16 horizontal_datum, const I16 vertical_datum,
                                const char* file_name) {
  GeoKeyList list;
  if (coordinate_system == 2) {
    for (const DtmDatum& datum : DTM_DATUMS) {
      if (datum.horizontal_datum == horizontal_datum)
        add_utm_keys(list, datum, coordinate_zone, horizontal_units, file_name);
    }
  } else if (coordinate_system == 3 && horizontal_datum == 2) {
    const U16 projection = state_plane_code(coordinate_zone);
    if (projection == 0) {
      LASMessage(WARNING, "state plane NAD83 zone %d not implemented", coordinate_zone);
    } else {
      list.value(1024, 1);  // GTModelTypeGeoKey: projected
      list.value(3072, projection);  // ProjectedCSTypeGeoKey
    }
  }
  if (horizontal_units <= 1) {
    list.value(3076, horizontal_units == 1 ? 9001 : 9002);  // ProjLinearUnitsGeoKey: metre or foot
  }
  if (vertical_units <= 1) {
    list.value(4099, vertical_units == 1 ? 9001 : 9002);  // VerticalUnitsGeoKey
  }
  // Datums beyond the three known ones have no code to name: no key.
  static constexpr U16 VERTICAL_CS[] = {0, 5102, 5103, 5030};
  if (vertical_datum >= 1 && vertical_datum <= 3) {
    list.value(4096, VERTICAL_CS[vertical_datum]);  // VerticalCSTypeGeoKey
  }
  if (list.keys.empty()) return;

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
