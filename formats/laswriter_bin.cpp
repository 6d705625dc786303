// The BIN writer (see the header): units and origin from the header's finest
// scale factor, one record per point, and the count patched at close.
#include "formats/laswriter_bin.hpp"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "core/lasheader.hpp"
#include "core/lasmessage.hpp"
#include "core/laspoint.hpp"

using namespace binlayout;

// The conversions that may not fit their field, as close reports them.
enum ClampedField { CLAMPED_X, CLAMPED_Y, CLAMPED_Z, CLAMPED_TIME };
static const char* const CLAMPED_NAMES[LASfieldClamps::MOST_FIELDS] = {"x", "y", "z", "gps_time"};

// Only the standard point formats say whether they carry time and colour.
static bool format_has_time(const U8 format) { return format == 1 || (format >= 3 && format <= 10); }
static bool format_has_color(const U8 format) {
  return format == 2 || format == 3 || format == 5 || format == 7 || format == 8 || format == 10;
}

LASwriterBIN::~LASwriterBIN() {
  if (stream) close(true);
}

bool LASwriterBIN::open(const char* file_name, const LASheader* header, const char* version_text,
                        U32 io_buffer_size) {
  if (!output.open(file_name, io_buffer_size)) return false;
  if (open(output.get_stream(), header, version_text)) return true;
  // Nothing usable was written: a name keeps what it had.
  output.discard();
  return false;
}

bool LASwriterBIN::open(FILE* file, const LASheader* header, const char* version_text) {
  if (!output.borrow(file)) return false;
  if (open(output.get_stream(), header, version_text)) return true;
  output.discard();
  return false;
}

// Little-endian fields; on a little-endian host one store each, which keeps
// the records of write_point a few stores rather than a chain of shifts.
template <class T>
static void put_le(U8* at, const T value) {
  if constexpr (Endian::IS_LITTLE_ENDIAN) {
    las_store<T>(at, value);
  } else {
    for (size_t b = 0; b < sizeof(T); b++) at[b] = (U8)((std::make_unsigned_t<T>)value >> (8 * b));
  }
}
static void put_i32(U8* at, const I32 value) { put_le<I32>(at, value); }

static void put_f64(U8* at, const F64 value) {
  U64 bits;
  memcpy(&bits, &value, 8);
  for (int b = 0; b < 8; b++) at[b] = (U8)(bits >> (8 * b));
}

// Whether a real value, rounded as write_point rounds it, fits 32 bits.
static bool rounds_into_i32(const F64 value) {
  const F64 rounded = value >= 0 ? value + 0.5 : value - 0.5;
  return rounded > -2147483649.0 && rounded < 2147483648.0;
}

namespace {
// What the writer takes from a header: every axis is written in steps of the
// finest scale factor, a whole number of them per unit, from the origin of
// the offsets.
struct BinScaling {
  F64 scale[3];
  F64 offset[3];
  F64 smallest;
  I32 units;
  F64 origin[3];
};
}  // namespace

// Units per coordinate unit: the inverse of the finest scale factor, to the
// nearest whole number where the scale factor is that number's inverse (1 /
// 0.00001 is just below 100000 in floating point: cut, it would give a file
// that reads back with scale factors and offsets no one wrote), else cut
// toward zero. Rounded, the origins are whole multiples of the units.
static void units_and_origin(BinScaling& s) {
  const F64 steps = 1.0 / s.smallest;
  const F64 nearest = std::round(steps);
  const bool inverse = nearest >= 1.0 && nearest < 2147483648.0 &&
                       std::fabs(1.0 / nearest - s.smallest) <= s.smallest * 1e-9;
  s.units = inverse ? (I32)nearest : (I32)steps;
  const bool rounded = s.units != (I32)steps;
  for (int a = 0; a < 3; a++) s.origin[a] = rounded ? -s.offset[a] * s.units : -s.offset[a] / s.smallest;
}

// False where the header's scaling cannot be written, with its error when
// `say`.
static bool bin_scaling_of(const LASheader* header, BinScaling& s, const bool say) {
  const F64 scale[3] = {header->x_scale_factor, header->y_scale_factor, header->z_scale_factor};
  const F64 offset[3] = {header->x_offset, header->y_offset, header->z_offset};
  for (int a = 0; a < 3; a++) {
    s.scale[a] = scale[a];
    s.offset[a] = offset[a];
  }
  s.smallest = std::fmin(scale[0], std::fmin(scale[1], scale[2]));
  // 1 to 2^31 - 1 steps per unit.
  if (!(scale[0] > 0 && scale[1] > 0 && scale[2] > 0 && s.smallest <= 1.0 && 1.0 / s.smallest < 2147483648.0)) {
    if (say) laserror("smallest scale factor %g cannot be written as BIN units", s.smallest);
    return false;
  }
  units_and_origin(s);
  for (int a = 0; a < 3; a++) {
    if (!std::isfinite(s.origin[a])) {
      if (say) laserror("%c offset %g cannot be written as BIN origin", "xyz"[a], offset[a]);
      return false;
    }
  }
  return true;
}

// Whether every raw 32-bit value of the axis, written as write_point writes
// it, lands within 32 bits: then no point of the axis can be clamped. So it
// is where the axis has the finest scale factor.
static bool holds_every_raw_value(const BinScaling& s, const int a) {
  return rounds_into_i32(((F64)I32_MIN * s.scale[a] + s.offset[a]) * s.units + s.origin[a]) &&
         rounds_into_i32(((F64)I32_MAX * s.scale[a] + s.offset[a]) * s.units + s.origin[a]);
}

bool LASwriterBIN::needs_box_of_points(const LASheader* header) {
  BinScaling s;
  if (header == nullptr || !bin_scaling_of(header, s, false)) return false;
  return !holds_every_raw_value(s, 0) || !holds_every_raw_value(s, 1) || !holds_every_raw_value(s, 2);
}

// The offsets give an origin, but one unit for all three axes is finer than
// the header's own steps on the others: 0.001 in z puts a northing of 5000 km
// at 5e9 units from an offset of 0. An axis whose every raw value the origin
// of the offsets holds keeps it. Where the box of the points does not fit
// that way, the origin moves by whole units to the middle of the box (the
// header carries it, so a reader places the points right); where not even
// that holds the box, the output is refused. A box that is no finite range,
// or all zero (a header never filled in), says nothing of the points. False
// after the error of an axis that does not fit at all.
static bool origin_holds_the_box(const LASheader* header, BinScaling& s) {
  const F64 bounds[3][2] = {
      {header->min_x, header->max_x}, {header->min_y, header->max_y}, {header->min_z, header->max_z}};
  bool all_zero = true;
  for (const auto& axis : bounds) all_zero = all_zero && axis[0] == 0.0 && axis[1] == 0.0;
  if (all_zero) return true;
  for (int a = 0; a < 3; a++) {
    if (holds_every_raw_value(s, a)) continue;
    const F64 min = bounds[a][0], max = bounds[a][1];
    F64& origin = s.origin[a];
    if (!(std::isfinite(min) && std::isfinite(max) && min <= max)) continue;
    if (rounds_into_i32(min * s.units + origin) && rounds_into_i32(max * s.units + origin)) continue;
    origin -= std::round((min + max) / 2 * s.units + origin);
    if (rounds_into_i32(min * s.units + origin) && rounds_into_i32(max * s.units + origin)) continue;
    laserror(
        "%c extent from %g to %g does not fit 32-bit BIN integers with the finest scale factor %g. set coarser scale "
        "factors with '-rescale'",
        "xyz"[a], min, max, s.smallest);
    return false;
  }
  return true;
}

bool LASwriterBIN::open(ByteStreamOut* out, const LASheader* header, const char* version_text) {
  if (!foreign_open_args_given(out, header)) return false;
  version = (version_text && strstr(version_text, "ts16")) ? VERSION_20_BYTE_RECORDS : VERSION_16_BYTE_RECORDS;
  const U32 count = header->number_of_point_records ? header->number_of_point_records
                                                     : (U32)header->extended_number_of_point_records;
  BinScaling s;
  if (!bin_scaling_of(header, s, true) || !origin_holds_the_box(header, s)) return false;
  units = s.units;
  for (int a = 0; a < 3; a++) origin[a] = s.origin[a];
  scaling.x_scale_factor = s.scale[0];
  scaling.y_scale_factor = s.scale[1];
  scaling.z_scale_factor = s.scale[2];
  scaling.x_offset = s.offset[0];
  scaling.y_offset = s.offset[1];
  scaling.z_offset = s.offset[2];
  time = format_has_time(header->point_data_format);
  color = format_has_color(header->point_data_format);
  point_bytes = record_bytes(version) + (time ? TIME_BYTES : 0) + (color ? COLOR_BYTES : 0);
  for (I64& n : narrowed) n = 0;

  U8 bytes[HEADER_BYTES] = {};
  put_i32(bytes + HEADER[HEADER_SIZE].offset, (I32)HEADER_BYTES);
  put_i32(bytes + HEADER[VERSION].offset, version);
  put_i32(bytes + HEADER[RECOGNITION_VALUE].offset, RECOGNITION);
  memcpy(bytes + HEADER[RECOGNITION_STRING].offset, RECOGNITION_TEXT, sizeof(RECOGNITION_TEXT));
  put_i32(bytes + HEADER[NUMBER_OF_POINTS].offset, (I32)count);
  put_i32(bytes + HEADER[UNITS].offset, units);
  put_f64(bytes + HEADER[ORIGIN_X].offset, origin[0]);
  put_f64(bytes + HEADER[ORIGIN_Y].offset, origin[1]);
  put_f64(bytes + HEADER[ORIGIN_Z].offset, origin[2]);
  put_i32(bytes + HEADER[TIME].offset, time ? 1 : 0);
  put_i32(bytes + HEADER[COLOR].offset, color ? 1 : 0);
  if (!out->putBytes(bytes, HEADER_BYTES)) return false;
  stream = out;
  points_expected = count;
  points_written = 0;
  return true;
}

// 0 single, 1 first, 2 intermediate, 3 last of several.
static U8 echo_of(const LASpoint* point) {
  const U8 r = point->get_return_number(), n = point->get_number_of_returns();
  if (n <= 1) return ECHO_ONLY;
  if (r == 1) return ECHO_FIRST;
  return r < n ? ECHO_INTERMEDIATE : ECHO_LAST;
}

// The fields narrower than a point's: what does not fit is clamped to the
// largest value that does, and counted.
enum NarrowField { NARROW_INTENSITY, NARROW_LINE, NARROW_CLASSIFICATION };
static const struct {
  const char* name;
  int bits;
} NARROW_FIELDS[3] = {{"intensity", 14}, {"point_source_ID", 8}, {"classification", 5}};
static constexpr U16 LINE_MAX_16_BYTE = 255;

void LASwriterBIN::narrow(U8& code, U16& intensity, U16& line, const bool short_record) {
  if (code > CLASSIFICATION_MASK) {
    code = CLASSIFICATION_MASK;
    narrowed[NARROW_CLASSIFICATION]++;
  }
  if (!short_record) return;
  if (intensity > short_record::INTENSITY_MASK) {
    intensity = short_record::INTENSITY_MASK;
    narrowed[NARROW_INTENSITY]++;
  }
  if (line > LINE_MAX_16_BYTE) {
    line = LINE_MAX_16_BYTE;
    narrowed[NARROW_LINE]++;
  }
}

bool LASwriterBIN::write_point(const LASpoint* point) {
  const I32 X = clamps.to_i32(scaling.get_x(point->X) * units + origin[0], CLAMPED_X);
  const I32 Y = clamps.to_i32(scaling.get_y(point->Y) * units + origin[1], CLAMPED_Y);
  const I32 Z = clamps.to_i32(scaling.get_z(point->get_Z()) * units + origin[2], CLAMPED_Z);
  // The classes of the extended points go to 255.
  U8 code = point->get_extended_layout() ? point->extended_classification : point->get_classification();
  U16 intensity = point->intensity;
  U16 line = point->point_source_ID;
  const bool short_record = version != VERSION_20_BYTE_RECORDS;
  if ((code > CLASSIFICATION_MASK) |
      (short_record & ((intensity > short_record::INTENSITY_MASK) | (line > LINE_MAX_16_BYTE)))) [[unlikely]]
    narrow(code, intensity, line, short_record);
  const U8 echo = echo_of(point);
  U32 at;
  if (!short_record) {
    using namespace long_record;
    put_i32(record + long_record::X, X);
    put_i32(record + long_record::Y, Y);
    put_i32(record + long_record::Z, Z);
    record[CODE] = code;
    record[ECHO] = echo;
    record[UNUSED] = record[UNUSED + 1] = 0;
    put_le<U16>(record + LINE, line);
    put_le<U16>(record + INTENSITY, intensity);
    at = BYTES;
  } else {
    using namespace short_record;
    // 8 bits of line, 14 of intensity.
    const U16 echo_intensity = (U16)(intensity | (echo << ECHO_SHIFT));
    record[CODE] = code;
    record[LINE] = (U8)line;
    put_le<U16>(record + ECHO_INTENSITY, echo_intensity);
    put_i32(record + short_record::X, X);
    put_i32(record + short_record::Y, Y);
    put_i32(record + short_record::Z, Z);
    at = BYTES;
  }
  if (time) {
    put_i32(record + at, (I32)clamps.to_u32(point->gps_time / TIME_UNIT, CLAMPED_TIME));
    at += TIME_BYTES;
  }
  if (color) {
    record[at] = (U8)(point->rgb[0] >> 8);
    record[at + 1] = (U8)(point->rgb[1] >> 8);
    record[at + 2] = (U8)(point->rgb[2] >> 8);
    record[at + 3] = 0;
  }
  if (!stream->putBytes(record, point_bytes)) return false;
  points_written++;
  return true;
}

void LASwriterBIN::report_narrowed() {
  for (int f = 0; f < 3; f++) {
    if (narrowed[f] != 0) {
      LASMessage(WARNING, "%lld values of %s did not fit %d bits and were clamped", (long long)narrowed[f],
                 NARROW_FIELDS[f].name, NARROW_FIELDS[f].bits);
    }
    narrowed[f] = 0;
  }
}

bool LASwriterBIN::chunk() { return false; }

bool LASwriterBIN::update_header(const LASheader*, bool, bool) { return true; }

// The number of points written into the header. The errors of a count
// that cannot go there leave the bytes as they are; false when they are lost.
bool LASwriterBIN::patch_count() {
  if (!stream->isSeekable()) {
    laserror("stream not seekable. cannot update header from %lld to %lld points.", (long long)points_expected,
             (long long)points_written);
    return true;
  }
  // The field is signed: a reader takes more points as none.
  if (points_written > I32_MAX) {
    laserror("BIN cannot count %lld points. at most %d fit its header.", (long long)points_written, I32_MAX);
    return true;
  }
  U8 bytes[4];
  put_i32(bytes, (I32)points_written);
  return stream->seek(HEADER[NUMBER_OF_POINTS].offset) && stream->putBytes(bytes, 4) && stream->seekEnd();
}

I64 LASwriterBIN::close(bool update_npoints) {
  I64 bytes = 0;
  bool kept = true;
  if (stream) {
    if (update_npoints && points_written != points_expected) kept = patch_count();
    bytes = stream->tell();
    clamps.report(CLAMPED_NAMES);
    report_narrowed();
    stream = nullptr;
    kept = output.finish(!kept) && kept;
  }
  points_expected = points_written;
  points_written = 0;
  return kept ? bytes : 0;
}
