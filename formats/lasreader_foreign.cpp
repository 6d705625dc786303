// The shared part of the foreign readers (see the header).
#include "formats/lasreader_foreign.hpp"

#include <cmath>
#include <cstring>
#include <ctime>

#include "core/bytestreamin_file.hpp"
#include "core/laslayout.hpp"
#include "core/lasmessage.hpp"
#include "core/lasreadopener.hpp"

LASreaderForeign::LASreaderForeign(LASreadOpener* opener, const LASforeignTraits& traits)
    : LASreader(opener), traits(traits) {}

// Warns with and zeroes this pass's overflow totals before the file is released. The flag argument
// is not used.
void LASreaderForeign::close(const bool) {
  report_overflows();
  file.reset();
}

// ------------------------------------------------------------------ user values

static void copy_or_clear(std::unique_ptr<F64[]>& values, const F64* from) {
  // A null source drops the stored values. populate_scale_and_offset then falls back to the
  // reader's rule for scale factors and to computed offsets.
  if (from == nullptr) {
    values.reset();
    return;
  }
  // The three-double array is allocated once and then overwritten. `from` must hold three values.
  if (!values) values = std::make_unique<F64[]>(3);
  std::memcpy(values.get(), from, 3 * sizeof(F64));
}

void LASreaderForeign::set_scale_factor(const F64* scale_factor) { copy_or_clear(user_scale_factor, scale_factor); }

void LASreaderForeign::set_offset(const F64* offset) { copy_or_clear(user_offset, offset); }

// ------------------------------------------------------------------ input file

bool LASreaderForeign::first_report_for(std::vector<std::string>& reported, const std::string& name) {
  // This is a linear scan. It returns true only the first time a name is seen, and it records that
  // name, so a repeated name stays silent.
  for (const std::string& given : reported) {
    if (given == name) return false;
  }
  reported.push_back(name);
  return true;
}

LASreaderForeign::File LASreaderForeign::open_input(const char* file_name, const FileOpening& how,
                                                    const bool reopening) {
  if (file_name == nullptr) {
    laserror("file name pointer is zero");
    return nullptr;
  }
  // Counting errors before the open tells a failure the opening call already reported (a refused
  // compressed name) from a plain failure that still needs a message.
  const uint64_t errors = lasmessage_cnt[ERROR];
  // `how.refuse_compressed` chooses fopen_compressed over LASfopen. Either way, `how.mode` is the
  // fopen mode.
  File opened(how.refuse_compressed ? fopen_compressed(file_name, how.mode, nullptr) : LASfopen(file_name, how.mode));
  if (opened == nullptr) {
    // A refused archive name has had its own error.
    if (lasmessage_cnt[ERROR] != errors) return nullptr;
    if (reopening) {
      laserror("cannot reopen file '%s'", file_name);
    } else {
      laserror("cannot open file '%s'", file_name);
    }
    return nullptr;
  }
  // setvbuf must come before any read on the stream. A buffer_size of 0 keeps the default
  // buffering, and a failed setvbuf only warns, so reading goes on unbuffered as configured.
  if (how.buffer_size > 0 && setvbuf(opened.get(), nullptr, _IOFBF, how.buffer_size) != 0) {
    LASMessage(WARNING, "setvbuf() failed with buffer size %d", (int)how.buffer_size);
  }
  return opened;
}

bool LASreaderForeign::open_file(const char* file_name, const FileOpening& how) {
  // The old handle is closed before the new open, so a failed open leaves `file` null rather than
  // still holding the previous file.
  file.reset();
  file = open_input(file_name, how);
  return file != nullptr;
}

bool LASreaderForeign::reopen_file(const char* file_name, const FileOpening& how) {
  // This is the same as open_file, but a plain failure is reported as a reopen.
  file.reset();
  file = open_input(file_name, how, true);
  return file != nullptr;
}

std::unique_ptr<ByteStreamIn> LASreaderForeign::record_stream(FILE* file) {
  // 256 KB, as LAS input reads by default.
  constexpr size_t BUFFER_SIZE = 262144;
  // A little-endian host gets the buffered stream when its 256 KB buffer could be allocated, and
  // the plain little-endian stream otherwise. A big-endian host gets the big-endian stream.
  if (Endian::IS_LITTLE_ENDIAN) {
    auto buffered = std::make_unique<ByteStreamInFileBuffered>(file, BUFFER_SIZE);
    if (buffered->has_buffer()) return buffered;
    return std::make_unique<ByteStreamInFileLE>(file);
  }
  return std::make_unique<ByteStreamInFileBE>(file);
}

// ------------------------------------------------------------------ header

void LASreaderForeign::start_synthetic_header() {
  // The header is cleaned first, so any field not set below keeps its cleaned value. This includes
  // the creation date when gmtime_r fails.
  header.clean();
  strncpy_las(header.system_identifier, sizeof(header.system_identifier), LAS_FOREIGN_SYSTEM_IDENTIFIER);
  snprintf(header.generating_software, sizeof(header.generating_software), "via %s (%d)", traits.class_name,
           PELKARTS_BUILD_NUMBER);
  const time_t now = time(nullptr);
  struct tm today;
  if (gmtime_r(&now, &today) != nullptr) {
    // tm_yday counts from 0. For example, 1 February has tm_yday 31 and is stored as day 32.
    // tm_year counts from 1900.
    header.file_creation_day = (U16)(today.tm_yday + 1);
    header.file_creation_year = (U16)(today.tm_year + 1900);
  }
  set_version(2);
  // When the opener adjusts offsets, points are quantised on open_time_scaling rather than on the
  // header. The overflow counts and re-expression start fresh for each open.
  offset_adjusting = opener != nullptr && opener->offset_adjust;
  quantizing = offset_adjusting ? &open_time_scaling : &header;
  reexpressing = false;
  for (I64& count : overflows) count = 0;
}

void LASreaderForeign::set_version(const U8 version_minor) {
  // The point-data offset is moved by the change in header size, so bytes between the header and
  // the points keep their length. For example, offset 300 with header_size 227 and a new size 235
  // becomes 308. This must be computed before header_size is overwritten.
  const U32 size = laslayout::standard_header_size(version_minor);
  header.offset_to_point_data = header.offset_to_point_data - header.header_size + size;
  header.header_size = (U16)size;
  header.version_major = 1;
  header.version_minor = version_minor;
}

bool LASreaderForeign::init_point() {
  // Returns false after an error naming the format and record length that point.init rejected.
  if (point.init(&header, header.point_data_format, header.point_data_record_length)) return true;
  laserror("unknown point type %d with point size %d", header.point_data_format, header.point_data_record_length);
  return false;
}

// ------------------------------------------------------------------ scaling

std::array<F64, 3> LASreaderForeign::frame_scale_rule(const F64 outside_x, const F64 outside_y) const {
  // Any box strictly inside ±360 on x and y is taken as degrees and gets 1e-7, even a projected
  // one near the origin. For example, min_x -122.5 and max_x -121 qualify. z always gets 0.01.
  const bool degrees = header.min_x > -360 && header.min_y > -360 && header.max_x < 360 && header.max_y < 360;
  if (degrees) return {1e-7, 1e-7, 0.01};
  return {outside_x, outside_y, 0.01};
}

// The centre of an axis in whole units, cut toward zero to a multiple of 10^7
// units. The cut is made on the double: the same as on a 64-bit integer where
// the quotient fits one, and defined where it does not (a 64-bit conversion
// is not); an offset that comes out infinite is 0.
static F64 offset_of_axis(const F64 min, const F64 max, const F64 scale) {
  // NaN fails every comparison, so it also yields 0. Bounds beyond ±2e307 are refused because
  // their sum could overflow.
  if (!(min > -2e307 && min < 2e307 && max > -2e307 && max < 2e307)) return 0.0;
  // Worked example: min 500000, max 600000, scale 0.01. The sum 1.1e6 divided by 0.01 gives 1.1e8,
  // divided by 2e7 gives 5.5, truncated to 5. Then 5 × 1e7 × 0.01 = 500000.
  const F64 offset = std::trunc((min + max) / scale / 20000000) * 10000000 * scale;
  return std::isfinite(offset) ? offset : 0.0;
}

void LASreaderForeign::populate_scale_and_offset(const std::array<F64, 3>& rule) {
  F64 scale[3];
  for (int a = 0; a < 3; a++) {
    // A zero component of the user's scale factor means none was given for that axis, so the
    // rule's value stands.
    scale[a] = (user_scale_factor && user_scale_factor[a] != 0.0) ? user_scale_factor[a] : rule[a];
  }
  header.x_scale_factor = scale[0];
  header.y_scale_factor = scale[1];
  header.z_scale_factor = scale[2];
  // A user offset replaces all three axes, zeros included.
  if (user_offset) {
    header.x_offset = user_offset[0];
    header.y_offset = user_offset[1];
    header.z_offset = user_offset[2];
  } else {
    header.x_offset = offset_of_axis(header.min_x, header.max_x, scale[0]);
    header.y_offset = offset_of_axis(header.min_y, header.max_y, scale[1]);
    header.z_offset = offset_of_axis(header.min_z, header.max_z, scale[2]);
  }
  // open_time_scaling keeps these values. When offsets are adjusted, points are quantised on it,
  // so later changes to the header's scaling do not move them.
  open_time_scaling.x_scale_factor = header.x_scale_factor;
  open_time_scaling.y_scale_factor = header.y_scale_factor;
  open_time_scaling.z_scale_factor = header.z_scale_factor;
  open_time_scaling.x_offset = header.x_offset;
  open_time_scaling.y_offset = header.y_offset;
  open_time_scaling.z_offset = header.z_offset;
}

static void warn_sign_flip(const LASsignFlipWording wording, const char* bound_name, const char axis, const F64 bound,
                           const F64 snapped, const F64 scale) {
  // Three wordings are used. LINE_BREAK ends with a newline. DTM on x uses the "% g" space flag,
  // which puts a leading space before a non-negative number. Every other case uses the plain form.
  if (wording == LASsignFlipWording::LINE_BREAK) {
    LASMessage(WARNING,
               "quantization sign flip for %s from %g to %g.\n\tset scale factor for %c coarser than %g with "
               "'-rescale'\n",
               bound_name, bound, snapped, axis, scale);
  } else if (wording == LASsignFlipWording::DTM && axis == 'x') {
    LASMessage(WARNING,
               "quantization sign flip for %s from% g to% g.\n\tset scale factor for %c coarser than %g with "
               "'-rescale'",
               bound_name, bound, snapped, axis, scale);
  } else {
    LASMessage(WARNING,
               "quantization sign flip for %s from %g to %g.\n\tset scale factor for %c coarser than %g with "
               "'-rescale'",
               bound_name, bound, snapped, axis, scale);
  }
}

// A bound and its place on the grid changed sign where they lie on opposite
// sides of 0; a bound that rounds onto 0 (0.0002 on a grid of 0.001) changed
// none. A raw integer that wrapped around 32 bits placed it nowhere: a side
// of 0 other than the bound's is the sign it flipped to.
static bool sign_flipped(const F64 bound, const F64 snapped, const bool wrapped) {
  // A wrapped value has no true place, so any side other than the bound's counts as a flip. For
  // example, bound 5 wrapped to -3 is a flip, and bound 5 wrapped to 0 also is.
  if (wrapped) return (bound > 0) != (snapped > 0);
  return (bound > 0 && snapped < 0) || (bound < 0 && snapped > 0);
}

void LASreaderForeign::populate_bounding_box() {
  static const char* const NAMES[6] = {"min_x", "max_x", "min_y", "max_y", "min_z", "max_z"};
  F64* bounds[6] = {&header.min_x, &header.max_x, &header.min_y, &header.max_y, &header.min_z, &header.max_z};
  const F64 scale[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  const F64 offset[3] = {header.x_offset, header.y_offset, header.z_offset};
  // All six from the bounds as they stand.
  F64 snapped[6];
  bool wrapped[6];
  for (int b = 0; b < 6; b++) {
    const int a = b / 2;
    // las_quantize gives the bound's raw integer on this axis's grid, which may exceed 32 bits.
    const I64 quantized = las_quantize(*bounds[b], offset[a], scale[a]);
    // Only the low 32 bits are kept, as two's complement. For example, 2^31 + 5 becomes -2^31 + 5.
    // The snapped coordinate is built from that kept value.
    const I32 kept = (I32)(U32)(U64)quantized;
    snapped[b] = (F64)kept * scale[a] + offset[a];
    wrapped[b] = !las_fits_i32(quantized);
  }
  for (int b = 0; b < 6; b++) {
    // A flipped bound keeps its unsnapped value and only warns. Every other bound is replaced by
    // its place on the grid.
    if (sign_flipped(*bounds[b], snapped[b], wrapped[b])) {
      const int a = b / 2;
      warn_sign_flip(traits.sign_flip_wording, NAMES[b], "xyz"[a], *bounds[b], snapped[b], scale[a]);
    } else {
      *bounds[b] = snapped[b];
    }
  }
}

// What a LAS reader asks of the scaling of every axis: a step of the scale
// factor changes a coordinate next to the offset, and the largest raw value
// stays finite.
static bool scale_serves_offset(const F64 scale, const F64 offset) {
  // The first test fails when the scale is below the offset's precision. For example, 1e17 + 0.01
  // equals 1e17. The second test fails when |scale| × 2^31 + |offset| is infinite or NaN.
  return offset + scale != offset && std::isfinite(std::fabs(scale) * 2147483648.0 + std::fabs(offset));
}

// The axes are checked in order x, y, z. The first failing axis reports an error and returns
// false, and later axes are not checked. A null file_name prints as an empty name.
bool LASreaderForeign::bounds_fit_scaling(const char* file_name) const {
  const F64 bounds[3][2] = {{header.min_x, header.max_x}, {header.min_y, header.max_y}, {header.min_z, header.max_z}};
  const F64 scale[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  const F64 offset[3] = {header.x_offset, header.y_offset, header.z_offset};
  for (int a = 0; a < 3; a++) {
    if (!scale_serves_offset(scale[a], offset[a])) {
      laserror(
          "%c offset %g of '%s' cannot be served by scale factor %g: raw coordinates vanish next to it. set a coarser "
          "scale factor for %c with '-rescale'",
          "xyz"[a], offset[a], file_name ? file_name : "", scale[a], "xyz"[a]);
      return false;
    }
    // Quantising is monotone: both ends fit, every value between them does.
    if (las_fits_i32(las_quantize(bounds[a][0], offset[a], scale[a])) &&
        las_fits_i32(las_quantize(bounds[a][1], offset[a], scale[a])))
      continue;
    laserror(
        "%c extent from %g to %g of '%s' does not fit 32-bit integers with scale factor %g and offset %g. set a "
        "coarser scale factor for %c with '-rescale'",
        "xyz"[a], bounds[a][0], bounds[a][1], file_name ? file_name : "", scale[a], offset[a], "xyz"[a]);
    return false;
  }
  return true;
}

void LASreaderForeign::place_no_points() {
  // The box and the offsets are zeroed in both the header and open_time_scaling. The scale factors
  // are left as they are.
  header.min_x = header.max_x = 0.0;
  header.min_y = header.max_y = 0.0;
  header.min_z = header.max_z = 0.0;
  header.x_offset = header.y_offset = header.z_offset = 0.0;
  open_time_scaling.x_offset = open_time_scaling.y_offset = open_time_scaling.z_offset = 0.0;
}

void LASreaderForeign::take_raw_box(const I32 min[3], const I32 max[3]) {
  // Raw integers are turned back into coordinates on the scaling they were quantised with. That is
  // file_scaling once a variant has changed the header's scaling, and the header otherwise.
  const LASscaling& file = reexpressing ? file_scaling : header;
  header.min_x = file.get_x(min[0]);
  header.max_x = file.get_x(max[0]);
  header.min_y = file.get_y(min[1]);
  header.max_y = file.get_y(max[1]);
  header.min_z = file.get_z(min[2]);
  header.max_z = file.get_z(max[2]);
}

// ------------------------------------------------------------------ points

void LASreaderForeign::report_overflows() {
  // Each axis with a nonzero count warns once, and all three counts are zeroed so the next pass
  // starts from none.
  for (int a = 0; a < 3; a++) {
    if (overflows[a] != 0)
      LASMessage(WARNING, "total of %lld integer overflows in %c", (long long)overflows[a], "xyz"[a]);
    overflows[a] = 0;
  }
}

bool LASreaderForeign::read_forward_to(const I64 index) {
  // An index at or below points_read returns true without reading. A reader that stops early
  // returns false and leaves points_read short of the index.
  while (points_read < index) {
    if (!read_point_default()) return false;
  }
  return true;
}

void LASreaderForeign::widen_bounding_box() {
  // Coordinates are always computed. The box is widened only when offsets are not being adjusted.
  point.compute_coordinates();
  if (offset_adjusting) return;
  const F64 x = point.coordinates[0], y = point.coordinates[1], z = point.coordinates[2];
  if (x < header.min_x) {
    header.min_x = x;
  } else if (x > header.max_x) {
    header.max_x = x;
  }
  if (y < header.min_y) {
    header.min_y = y;
  } else if (y > header.max_y) {
    header.max_y = y;
  }
  if (z < header.min_z) {
    header.min_z = z;
  } else if (z > header.max_z) {
    header.max_z = z;
  }
}

static I32 clamped_to_32_bits(const I64 value, I64& overflows) {
  // A value outside 32 bits counts one overflow on its axis and saturates at I32_MIN or I32_MAX.
  if (las_fits_i32(value)) return (I32)value;
  overflows++;
  return value < 0 ? I32_MIN : I32_MAX;
}

void LASreaderForeign::reexpress_point() {
  // Each raw value is taken to a coordinate on the file's scaling, then requantised on the
  // header's. For example, file scale 0.01 turns X 12345 into 123.45, and header scale 0.001 turns
  // that into 123450.
  point.X = clamped_to_32_bits(header.get_X(file_scaling.get_x(point.X)), overflows[0]);
  point.Y = clamped_to_32_bits(header.get_Y(file_scaling.get_y(point.Y)), overflows[1]);
  point.Z = clamped_to_32_bits(header.get_Z(file_scaling.get_z(point.Z)), overflows[2]);
}

// ------------------------------------------------------------------ variants

// Before the reader's open: values of readers that take them as the user's.
void LASreaderForeign::store_variant_values(const F64* new_scale_factor, const F64* new_offset) {
  // Only readers that take variant values as the user's values act here. Each nonzero scale
  // component overrides, while a zero keeps any earlier value, or zero, which means none. A given
  // offset replaces all three axes.
  if (traits.variant_style != LASvariantStyle::AS_USER_VALUES) return;
  if (new_scale_factor) {
    if (!user_scale_factor) user_scale_factor = std::make_unique<F64[]>(3);  // zeros: none given
    for (int a = 0; a < 3; a++) {
      if (new_scale_factor[a] != 0.0) user_scale_factor[a] = new_scale_factor[a];
    }
  }
  if (new_offset) set_offset(new_offset);
}

// After a successful open: the header takes the values, and the scaling the
// file's integers are on is kept for readers that re-express them.
void LASreaderForeign::impose_variant_values(const F64* new_scale_factor, const F64* new_offset) {
  // Only readers whose style is AFTER_OPEN act here. The header is copied before it changes, so
  // file_scaling holds the scaling of the file's integers. Setting reexpressing makes take_raw_box
  // use that copy.
  if (traits.variant_style != LASvariantStyle::AFTER_OPEN) return;
  file_scaling = header;
  reexpressing = true;
  if (new_scale_factor) {
    // A zero component keeps the file's scale factor on that axis, while a given offset replaces
    // all three axes.
    if (new_scale_factor[0] != 0.0) header.x_scale_factor = new_scale_factor[0];
    if (new_scale_factor[1] != 0.0) header.y_scale_factor = new_scale_factor[1];
    if (new_scale_factor[2] != 0.0) header.z_scale_factor = new_scale_factor[2];
  }
  if (new_offset) {
    header.x_offset = new_offset[0];
    header.y_offset = new_offset[1];
    header.z_offset = new_offset[2];
  }
}
