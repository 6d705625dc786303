// The QFIT writer (see the header): the box must be geographic, the header
// records name the writer, and each point fills the words of one record.
#include "formats/laswriter_qfit.hpp"

#include <cstring>

#include "core/lasheader.hpp"
#include "core/laspoint.hpp"

using namespace qfitlayout;

// The conversions that may not fit their word, as close reports them.
enum ClampedWord { CLAMPED_TIME, CLAMPED_X, CLAMPED_Y, CLAMPED_Z };
static const char* const CLAMPED_NAMES[LASfieldClamps::MOST_FIELDS] = {"gps_time", "x", "y", "z"};

// The azimuth of scan angle rank 0: the reader takes the angle as azimuth
// x 0.001 - 180 degrees, so ranks -128 to 127 are written 52000 to 307000,
// within the 0 to 360 degrees of the word.
static constexpr I32 RANK_ZERO_AZIMUTH = (I32)AZIMUTH_TO_SCAN_ANGLE * SCAN_ANGLE_TO_AZIMUTH;
static_assert(RANK_ZERO_AZIMUTH == 180000);

// The 27 characters that name the suite and its maker in the second record.
static constexpr char QFIT_IDENTIFICATION[] = "Pelkarts by Vantroskel GmbH";
static_assert(sizeof(QFIT_IDENTIFICATION) == 28);

LASwriterQFIT::~LASwriterQFIT() {
  if (stream) close(true);
}

bool LASwriterQFIT::open(const char* file_name, const LASheader* header, I32 version, U32 io_buffer_size) {
  if (!output.open(file_name, io_buffer_size)) return false;
  if (open(output.get_stream(), header, version)) return true;
  // Nothing usable was written: a name keeps what it had.
  output.discard();
  return false;
}

bool LASwriterQFIT::open(FILE* file, const LASheader* header, I32 version) {
  if (!output.borrow(file)) return false;
  if (open(output.get_stream(), header, version)) return true;
  output.discard();
  return false;
}

// Attributes are copied as bytes: each needs its four bytes (one for the
// pulse width), else the header has it not.
void LASwriterQFIT::find_attributes(const LASheader* header) {
  const auto start_of = [header](const char* name, const I32 size) {
    const I32 index = header->get_attribute_index(name);
    return (index >= 0 && header->get_attribute_size(index) >= size) ? header->get_attribute_start(index) : -1;
  };
  scan_azimuth_start = start_of(SCAN_AZIMUTH_NAME, 4);
  pitch_start = start_of(PITCH_NAME, 4);
  roll_start = start_of(ROLL_NAME, 4);
  pulse_width_start = start_of(PULSE_WIDTH_NAME, 1);
}

bool LASwriterQFIT::open(ByteStreamOut* out, const LASheader* header, I32 record_length) {
  if (!foreign_open_args_given(out, header)) return false;
  if (!(header->min_x > -361 && header->min_y > -361 && header->max_x < 361 && header->max_y < 361)) {
    laserror("bounding box (%g %g / %g %g) exceeds longitude / latitude", header->min_x, header->min_y,
             header->max_x, header->max_y);
    return false;
  }
  scaling.x_scale_factor = header->x_scale_factor;
  scaling.y_scale_factor = header->y_scale_factor;
  scaling.z_scale_factor = header->z_scale_factor;
  scaling.x_offset = header->x_offset;
  scaling.y_offset = header->y_offset;
  scaling.z_offset = header->z_offset;
  rescale_reoffset = header->x_scale_factor != XY_SCALE_FACTOR || header->y_scale_factor != XY_SCALE_FACTOR ||
                     header->z_scale_factor != Z_SCALE_FACTOR || header->x_offset != 0.0 || header->y_offset != 0.0 ||
                     header->z_offset != 0.0;
  find_attributes(header);
  if (record_length == 0) {
    record_length = pulse_width_start >= 0 ? PULSE_WIDTH_RECORD_LENGTH : 40;
  } else if (!is_record_length(record_length)) {
    LASMessage(WARNING, "version %d of QFIT unknown ... using 48", record_length);
    record_length = 48;
  }
  version = record_length;
  stream = out;
  if (!write_header_records()) {
    stream = nullptr;
    return false;
  }
  memset(buffer, 0, sizeof(buffer));
  points_expected = 0;
  points_written = 0;
  return true;
}

bool LASwriterQFIT::write_header_records() {
  const U32 length = (U32)version;
  U8 word[WORD_SIZE];
  U8 text[LONGEST_RECORD] = {};
  store_word(word, 0, version, endian_swap);
  if (!stream->putBytes(word, WORD_SIZE)) {
    laserror("while writing version of QFIT header");
    return false;
  }
  snprintf((char*)text, length - WORD_SIZE, "via LASwriterQFIT (version %d)", PELKARTS_BUILD_NUMBER);
  if (!stream->putBytes(text, length - WORD_SIZE)) {
    laserror("writing first header record of QFIT header");
    return false;
  }
  store_word(word, 0, HEADER_MARKER, endian_swap);
  if (!stream->putBytes(word, WORD_SIZE)) {
    laserror("while writing -9000000 into QFIT header");
    return false;
  }
  store_word(word, 0, 2 * version, endian_swap);
  if (!stream->putBytes(word, WORD_SIZE)) {
    laserror("while writing offset into QFIT header");
    return false;
  }
  memset(text, 0, sizeof(text));
  memcpy(text, QFIT_IDENTIFICATION, sizeof(QFIT_IDENTIFICATION));
  if (!stream->putBytes(text, length - 2 * WORD_SIZE)) {
    laserror("writing second header record of QFIT header");
    return false;
  }
  return true;
}

bool LASwriterQFIT::write_point(const LASpoint* point) {
  // Signed: the reader reads it so, and -1.25 s is not 1.25 s.
  store_word(buffer, TIME, clamps.to_i32(point->gps_time / TIME_UNIT, CLAMPED_TIME), endian_swap);
  I32 longitude, latitude, elevation;
  if (rescale_reoffset) {
    longitude = clamps.to_i32(scaling.get_x(point->X) / XY_SCALE_FACTOR, CLAMPED_X);
    latitude = clamps.to_i32(scaling.get_y(point->Y) / XY_SCALE_FACTOR, CLAMPED_Y);
    elevation = clamps.to_i32(scaling.get_z(point->get_Z()) / Z_SCALE_FACTOR, CLAMPED_Z);
  } else {
    longitude = point->X;
    latitude = point->Y;
    elevation = point->get_Z();
  }
  if (longitude < 0) longitude += FULL_CIRCLE;
  store_word(buffer, LATITUDE, latitude, endian_swap);
  store_word(buffer, LONGITUDE, longitude, endian_swap);
  store_word(buffer, ELEVATION, elevation, endian_swap);
  store_word(buffer, INTENSITY, point->intensity, endian_swap);
  // The attributes as the point holds them (little-endian, as the words).
  const I32 extra = point->extra_bytes_count;
  const U8* bytes = point->extra_bytes;
  const auto copied = [&](const U32 word, const I32 start) {
    if (start >= 0 && start + 4 <= extra) {
      memcpy(buffer + word * WORD_SIZE, bytes + start, 4);
      return true;
    }
    return false;
  };
  if (!copied(SCAN_AZIMUTH, scan_azimuth_start)) {
    store_word(buffer, SCAN_AZIMUTH, point->scan_angle_rank * SCAN_ANGLE_TO_AZIMUTH + RANK_ZERO_AZIMUTH, endian_swap);
  }
  if (!copied(PITCH, pitch_start)) store_word(buffer, PITCH, 0, endian_swap);
  if (!copied(ROLL, roll_start)) store_word(buffer, ROLL, 0, endian_swap);
  if (version >= PULSE_WIDTH_RECORD_LENGTH) {
    const U8 width = (pulse_width_start >= 0 && pulse_width_start < extra) ? bytes[pulse_width_start] : 0;
    store_word(buffer, PULSE_WIDTH, width, endian_swap);
  }
  if (!stream->putBytes(buffer, (U32)version)) return false;
  points_written++;
  return true;
}

bool LASwriterQFIT::chunk() { return false; }

bool LASwriterQFIT::update_header(const LASheader*, bool, bool) { return true; }

I64 LASwriterQFIT::close(bool) {
  I64 bytes = 0;
  bool kept = true;
  if (stream) {
    bytes = stream->tell();
    clamps.report(CLAMPED_NAMES);
    stream = nullptr;
    kept = output.finish(false);
  }
  points_expected = points_written;
  points_written = 0;
  return kept ? bytes : 0;
}
