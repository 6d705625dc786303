// The BIN reader (see the header): the 56-byte header gives the count, the
// record size, the point format and the quantisation; the file has no box:
// opened by name, the box is that of every point (opened on a stream, of a
// sample of every tenth part), widened by every read.
#include "formats/lasreader_bin.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/lasmessage.hpp"

using namespace binlayout;

static constexpr LASforeignTraits BIN_TRAITS = {"LASreaderBIN", LASsignFlipWording::NO_LINE_BREAK,
                                                LASvariantStyle::AFTER_OPEN};

const LASreaderForeign::FileOpening LASreaderBIN::FILE_OPENING = {"rb", 524288, false};

// The open samples this many parts of the points for the bounding box.
static constexpr I64 SAMPLED_PARTS = 10;

LASreaderBIN::LASreaderBIN(LASreadOpener* opener) : LASreaderForeign(opener, BIN_TRAITS) {}

LASreaderBIN::~LASreaderBIN() {
  // The stream reads the frame's file: it goes first.
  stream.reset();
}

void LASreaderBIN::close(const bool close_stream) {
  if (!close_stream) return;
  stream.reset();
  LASreaderForeign::close();
}

bool LASreaderBIN::open(const char* file_name) {
  stream.reset();
  if (!open_file(file_name, FILE_OPENING)) return false;
  if (!open(record_stream(file.get()).release())) return false;
  if (!bound_every_point(file_name) || !bounds_fit_scaling(file_name)) return false;
  if (uncounted_records > 0 && uncounted_warned != file_name) {
    LASMessage(WARNING, "%lld records of '%s' follow the %lld its header counts. they are not read",
               (long long)uncounted_records, file_name, (long long)points_expected);
    uncounted_warned = file_name;
  }
  return true;
}

// ------------------------------------------------------------------ opening

static I32 header_i32(const U8* bytes, const HeaderField field) { return las_load<I32>(bytes + HEADER[field].offset); }
static F64 header_f64(const U8* bytes, const HeaderField field) { return las_load<F64>(bytes + HEADER[field].offset); }

bool LASreaderBIN::read_header() {
  U8 bytes[HEADER_BYTES];
  try {
    stream->getBytes(bytes, HEADER_BYTES);
  } catch (...) {
    laserror("reading terrasolid header");
    return false;
  }
  if (header_i32(bytes, HEADER_SIZE) != (I32)HEADER_BYTES) {
    laserror("corrupt terrasolid header. size != 56.");
    return false;
  }
  if (header_i32(bytes, RECOGNITION_VALUE) != RECOGNITION) {
    laserror("corrupt terrasolid header. recog_val != 970401.");
    return false;
  }
  if (memcmp(bytes + HEADER[RECOGNITION_STRING].offset, RECOGNITION_TEXT, sizeof(RECOGNITION_TEXT)) != 0) {
    laserror("corrupt terrasolid header. recog_str != CXYZ.");
    return false;
  }
  // Coordinates are divided by the units: only a positive number of them
  // gives any.
  const I32 units = header_i32(bytes, UNITS);
  if (units <= 0) {
    laserror("corrupt terrasolid header. units %d <= 0.", units);
    return false;
  }
  const F64 origin[3] = {header_f64(bytes, ORIGIN_X), header_f64(bytes, ORIGIN_Y), header_f64(bytes, ORIGIN_Z)};
  for (int a = 0; a < 3; a++) {
    if (!std::isfinite(origin[a])) {
      laserror("corrupt terrasolid header. origin %c is %g.", "xyz"[a], origin[a]);
      return false;
    }
  }
  version = header_i32(bytes, VERSION);
  const I32 count = header_i32(bytes, NUMBER_OF_POINTS);
  header.number_of_point_records = (U32)count;
  points_expected = count;
  const bool time = header_i32(bytes, TIME) != 0;
  const bool color = header_i32(bytes, COLOR) != 0;
  if (time && color) {
    header.point_data_format = 3;
    header.point_data_record_length = 34;
  } else if (time) {
    header.point_data_format = 1;
    header.point_data_record_length = 28;
  } else if (color) {
    header.point_data_format = 2;
    header.point_data_record_length = 26;
  } else {
    header.point_data_format = 0;
    header.point_data_record_length = 20;
  }
  record_bytes = binlayout::record_bytes(version);
  point_bytes = record_bytes + (time ? TIME_BYTES : 0) + (color ? COLOR_BYTES : 0);
  // The count decides what is read; whole records beyond it are lost to a
  // run that says nothing.
  uncounted_records = 0;
  records_present = -1;
  if (count >= 0 && stream->seekEnd()) {
    const I64 size = stream->tell();
    const I64 whole = size > (I64)HEADER_BYTES ? (size - (I64)HEADER_BYTES) / point_bytes : 0;
    records_present = whole;
    if (whole > count) uncounted_records = whole - count;
    if (!stream->seek(HEADER_BYTES)) {
      laserror("reading terrasolid header");
      return false;
    }
  }
  const F64 scale = 1.0 / units;
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = scale;
  // Divided, not multiplied by the scale factor: the offset written (50 from
  // an origin of 5000000 at 100000 units, where times 0.00001 is not 50).
  header.x_offset = -origin[0] / units;
  header.y_offset = -origin[1] / units;
  header.z_offset = -origin[2] / units;
  return true;
}

// The first point sets the box; the point at each tenth part of a file of
// more than ten points widens it. The reads have counted returns: the counts
// start again at 0.
bool LASreaderBIN::sample_bounding_box() {
  points_read = 0;
  // An empty file is read as one; its origin places nothing, and may be
  // more than a LAS file can hold.
  if (points_expected == 0) {
    place_no_points();
    return true;
  }
  if (!read_point_default()) return seek(0);
  header.min_x = header.max_x = point.coordinates[0];
  header.min_y = header.max_y = point.coordinates[1];
  header.min_z = header.max_z = point.coordinates[2];
  if (points_expected > SAMPLED_PARTS) {
    const I64 step = points_expected / SAMPLED_PARTS;
    for (I64 index = step; index < points_expected; index += step) {
      if (!seek(index) || !read_point_default()) return false;
    }
  }
  header.number_of_points_by_return[0] = 0;
  header.number_of_points_by_return[1] = 0;
  return seek(0);
}

// The X, Y and Z extremes of the records present (up to the count), read
// block by block, give the box; a file bounded before under the same name,
// size and count gives its extremes again. The box is in coordinates of the
// file's own quantisation, which a variant may since have changed. At the
// end the stream is on point 0.
bool LASreaderBIN::bound_every_point(const char* file_name) {
  I64 count = points_expected;
  if (records_present >= 0) count = std::min(count, records_present);
  if (count <= 0) return true;
  const I64 bytes = records_present >= 0 ? (I64)HEADER_BYTES + records_present * (I64)point_bytes : -1;
  const bool known = bytes >= 0 && bounded.bytes == bytes && bounded.count == count && bounded.version == version &&
                     bounded.file == file_name;
  if (!known) {
    const bool long_records = record_bytes == long_record::BYTES;
    const U32 at[3] = {long_records ? long_record::X : short_record::X, long_records ? long_record::Y : short_record::Y,
                       long_records ? long_record::Z : short_record::Z};
    I32 min[3] = {I32_MAX, I32_MAX, I32_MAX};
    I32 max[3] = {I32_MIN, I32_MIN, I32_MIN};
    if (!seek(0)) return false;
    I64 done = 0;
    const bool read = visit_records(*stream, point_bytes, count, done, [&](const U8* records, const U64 n) {
      for (const U8* record = records; record < records + n * point_bytes; record += point_bytes) {
        for (int a = 0; a < 3; a++) {
          const I32 v = las_load<I32>(record + at[a]);
          min[a] = std::min(min[a], v);
          max[a] = std::max(max[a], v);
        }
      }
    });
    if (!read) {
      laserror("reading terrasolid row after %lld of %lld", (long long)done, (long long)points_expected);
      return false;
    }
    bounded.file = file_name;
    bounded.bytes = bytes;
    bounded.count = count;
    bounded.version = version;
    std::copy(min, min + 3, bounded.min);
    std::copy(max, max + 3, bounded.max);
  }
  take_raw_box(bounded.min, bounded.max);
  return seek(0);
}

bool LASreaderBIN::open(ByteStreamIn* opened_stream) {
  if (opened_stream == nullptr) {
    laserror("ByteStreamIn* pointer is zero");
    return false;
  }
  stream.reset(opened_stream);
  start_synthetic_header();
  if (!read_header()) return false;
  if (!init_point()) return false;
  return sample_bounding_box();
}

// ------------------------------------------------------------------ reading

bool LASreaderBIN::seek(const I64 p_index) {
  if (p_index < 0 || p_index >= points_expected) return false;
  points_read = p_index;
  return stream->seek((I64)HEADER_BYTES + p_index * (I64)point_bytes);
}

void LASreaderBIN::decode_short_record(U8& echo) {
  using namespace short_record;
  point.class_byte = record[CODE] & CLASSIFICATION_MASK;
  point.point_source_ID = record[LINE];
  const U16 echo_intensity = las_load<U16>(record + ECHO_INTENSITY);
  point.intensity = echo_intensity & INTENSITY_MASK;
  echo = (U8)(echo_intensity >> ECHO_SHIFT);
  point.X = las_load<I32>(record + X);
  point.Y = las_load<I32>(record + Y);
  point.Z = las_load<I32>(record + Z);
}

void LASreaderBIN::decode_long_record(U8& echo) {
  using namespace long_record;
  point.X = las_load<I32>(record + X);
  point.Y = las_load<I32>(record + Y);
  point.Z = las_load<I32>(record + Z);
  point.class_byte = record[CODE] & CLASSIFICATION_MASK;
  echo = record[ECHO];
  point.point_source_ID = las_load<U16>(record + LINE);
  point.intensity = las_load<U16>(record + INTENSITY);
}

// Returns from the echo; the header counts firsts and singles in [0], the
// others in [1].
void LASreaderBIN::set_returns(const U8 echo) {
  // return number, number of returns: return_byte holds them in bits 0-2 and 3-5
  static constexpr U8 RETURN_1_OF_1 = 1 | (1 << 3), RETURN_1_OF_2 = 1 | (2 << 3), RETURN_2_OF_2 = 2 | (2 << 3),
                      RETURN_2_OF_3 = 2 | (3 << 3);
  U8 returns;
  if (echo == ECHO_ONLY) {
    returns = RETURN_1_OF_1;
  } else if (echo == ECHO_FIRST) {
    returns = RETURN_1_OF_2;
  } else if (echo == ECHO_LAST) {
    returns = RETURN_2_OF_2;
  } else {
    returns = RETURN_2_OF_3;
  }
  point.return_byte = returns;
  header.number_of_points_by_return[echo == ECHO_ONLY || echo == ECHO_FIRST ? 0 : 1]++;
}

bool LASreaderBIN::read_point_default() {
  if (points_read >= points_expected) return false;
  U8 echo;
  try {
    stream->getBytes(record, record_bytes);
  } catch (...) {
    if (record_bytes == long_record::BYTES) {
      laserror("reading terrasolid point after %lld of %lld", (long long)points_read, (long long)points_expected);
    } else {
      laserror("reading terrasolid row after %lld of %lld", (long long)points_read, (long long)points_expected);
    }
    return false;
  }
  if (record_bytes == long_record::BYTES) {
    decode_long_record(echo);
  } else {
    decode_short_record(echo);
  }
  if (reexpressing) reexpress_point();
  widen_bounding_box();
  set_returns(echo);
  if (point.has_gps_time) {
    U8 time[TIME_BYTES];
    try {
      stream->getBytes(time, TIME_BYTES);
    } catch (...) {
      laserror("reading terrasolid time");
      return false;
    }
    point.gps_time = las_load<U32>(time) * TIME_UNIT;
  }
  if (point.has_rgb) {
    U8 color[COLOR_BYTES];
    try {
      stream->getBytes(color, COLOR_BYTES);
    } catch (...) {
      laserror("reading terrasolid color");
      return false;
    }
    point.rgb[0] = (U16)(color[0] * 256);
    point.rgb[1] = (U16)(color[1] * 256);
    point.rgb[2] = (U16)(color[2] * 256);
  }
  points_read++;
  return true;
}
