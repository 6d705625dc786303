// The QFIT reader (see the header): the record length and byte order from
// the first word, the point count from the file size, a header declaring
// geographic WGS 84 coordinates, and a bounding box, the file having none,
// of every record when opened by name (opened on a stream, of a sample of
// every 50th part of the file), widened as the points are read.
#include "formats/lasreader_qfit.hpp"

#include <algorithm>
#include <iterator>

#include "core/lasmessage.hpp"

using namespace qfitlayout;

static constexpr LASforeignTraits QFIT_TRAITS = {"LASreaderQFIT", LASsignFlipWording::NO_LINE_BREAK,
                                                 LASvariantStyle::AFTER_OPEN};

// The file keeps the default stdio buffering: the record stream reads it.
const LASreaderForeign::FileOpening LASreaderQFIT::FILE_OPENING = {"rb", 0, false};

// The open samples this many parts of the file for the bounding box.
static constexpr U64 SAMPLED_PARTS = 50;

LASreaderQFIT::LASreaderQFIT(LASreadOpener* opener) : LASreaderForeign(opener, QFIT_TRAITS) {}

LASreaderQFIT::~LASreaderQFIT() {
  // The stream reads the frame's file: it goes first.
  stream.reset();
}

void LASreaderQFIT::close(const bool close_stream) {
  if (!close_stream) return;
  stream.reset();
  LASreaderForeign::close();
}

bool LASreaderQFIT::open(const char* file_name) {
  stream.reset();
  if (!open_file(file_name, FILE_OPENING)) return false;
  if (!open(record_stream(file.get()).release())) return false;
  opened = bound_every_point();
  if (!opened) return false;
  if (reexpressing && !bounds_fit_scaling(file_name)) return false;
  // The partial record is not read: said once, here, as reopen reads no
  // header.
  const I64 partial = file_size > offset ? (file_size - offset) % version : 0;
  if (partial != 0) {
    LASMessage(WARNING, "end-of-file after %lld of %lld bytes for '%s'", (long long)file_size,
               (long long)(file_size - partial + version), file_name);
  }
  return true;
}

bool LASreaderQFIT::reopen(const char* file_name) {
  stream.reset();
  if (!reopen_file(file_name, FILE_OPENING)) return false;
  // Without a first open there is no header to read the file with.
  if (!opened) {
    file.reset();
    return false;
  }
  stream = record_stream(file.get());
  points_read = 0;
  return stream->seek(offset);
}

// ------------------------------------------------------------------ opening

// Record length and byte order from word 0, then the offset of the first
// point record and the count that fits between it and the end.
bool LASreaderQFIT::read_header_records() {
  U8 word[WORD_SIZE];
  try {
    stream->getBytes(word, WORD_SIZE);
  } catch (...) {
    laserror("reading QFIT header");
    return false;
  }
  version = load_word(word, 0, false);
  if (is_record_length(version)) {
    little_endian = true;
  } else {
    version = load_word(word, 0, true);
    if (!is_record_length(version)) {
      laserror("corrupt QFIT header.");
      return false;
    }
    little_endian = false;
  }
  endian_swap = little_endian != Endian::IS_LITTLE_ENDIAN;
  decode = endian_swap ? &LASreaderQFIT::decode_record<true> : &LASreaderQFIT::decode_record<false>;
  // The rest of the first record and word 0 of the second.
  try {
    stream->getBytes(buffer, version);
  } catch (...) {
    laserror("reading %d bytes until point start offset from QFIT header", version);
    return false;
  }
  try {
    stream->getBytes(word, WORD_SIZE);
  } catch (...) {
    laserror("reading point start offset from QFIT header");
    return false;
  }
  offset = load_word(word, 0, endian_swap);
  if (offset < 0) {
    laserror("corrupt QFIT header.");
    return false;
  }
  if (!stream->seekEnd()) {
    laserror("QFIT input is not seekable");
    return false;
  }
  const I64 size = stream->tell();
  file_size = size;
  // A partial record at the end is not counted; a start beyond the end
  // leaves no record.
  points_expected = size > offset ? (size - offset) / version : 0;
  return points_expected == 0 || stream->seek(offset);
}

// Geographic coordinates on WGS 84, heights in metres on its ellipsoid.
void LASreaderQFIT::add_geo_keys() {
  static constexpr U16 KEYS[] = {
      1, 1, 0, 4,           // directory version, revision, minor revision, keys
      1024, 0, 1, 2,        // GTModelTypeGeoKey: geographic
      2048, 0, 1, 4326,     // GeographicTypeGeoKey: WGS 84
      4099, 0, 1, 9001,     // VerticalUnitsGeoKey: metre
      4096, 0, 1, 5030,     // VerticalCSTypeGeoKey: WGS 84 ellipsoid
  };
  constexpr U16 LENGTH = sizeof(KEYS);
  static_assert(LENGTH == 40);
  U8* payload = (U8*)malloc(LENGTH);
  if (payload == nullptr) return;
  for (size_t k = 0; k < std::size(KEYS); k++) {
    payload[2 * k] = (U8)(KEYS[k] & 0xFF);
    payload[2 * k + 1] = (U8)(KEYS[k] >> 8);
  }
  if (!header.add_vlr("LASF_Projection", 34735, LENGTH, payload)) return;
  header.vlr_geo_keys = (LASvlrGeoKeys*)payload;
  header.geo_key_entries = (LASvlrKeyEntry*)(payload + sizeof(LASvlrGeoKeys));
}

bool LASreaderQFIT::add_attributes() {
  struct Attribute {
    const char* name;
    const char* description;
    F64 min, max;
  };
  static constexpr Attribute ATTITUDE[] = {
      {SCAN_AZIMUTH_NAME, "Scan Azimuth (degrees X 1,000)", 0, 360000},
      {PITCH_NAME, "Pitch (degrees X 1,000)", -90000, 90000},
      {ROLL_NAME, "Roll (degrees X 1,000)", -90000, 90000},
  };
  for (const Attribute& a : ATTITUDE) {
    LASattributeDescriptor descriptor(LAS_ATTRIBUTE_I32, a.name, a.description);
    descriptor.set_scale(0.001);
    descriptor.set_min(a.min);
    descriptor.set_max(a.max);
    if (header.add_attribute(descriptor) < 0) return false;
  }
  if (version == PULSE_WIDTH_RECORD_LENGTH) {
    LASattributeDescriptor descriptor(LAS_ATTRIBUTE_U8, PULSE_WIDTH_NAME, "Pulse Width (digitizer samples)");
    if (header.add_attribute(descriptor) < 0) return false;
  }
  if (!header.update_extra_bytes_vlr()) return false;
  scan_azimuth_start = header.get_attribute_start(SCAN_AZIMUTH_NAME);
  pitch_start = header.get_attribute_start(PITCH_NAME);
  roll_start = header.get_attribute_start(ROLL_NAME);
  pulse_width_start = version == PULSE_WIDTH_RECORD_LENGTH ? header.get_attribute_start(PULSE_WIDTH_NAME) : -1;
  return true;
}

// The first record sets the box; the record at each 50th part of the file
// widens it (unless -offset_adjust leaves the box to the transform).
bool LASreaderQFIT::sample_bounding_box() {
  end_reached = false;
  points_read = 0;
  if (!read_point_default()) return false;
  header.min_x = header.max_x = point.coordinates[0];
  header.min_y = header.max_y = point.coordinates[1];
  header.min_z = header.max_z = point.coordinates[2];
  const I64 step = (I64)((U64)points_expected / SAMPLED_PARTS);
  if (step > 0) {
    for (I64 index = step; index < points_expected; index += step) {
      if (!seek(index) || !read_point_default()) return false;
    }
  }
  return seek(0);
}

// The longitude, latitude and elevation extremes of every record, read block
// by block, give the box, in coordinates of the file's own quantisation
// (which a variant may since have changed). At the end the stream is on the
// first record.
bool LASreaderQFIT::bound_every_point() {
  I32 min[3] = {I32_MAX, I32_MAX, I32_MAX};
  I32 max[3] = {I32_MIN, I32_MIN, I32_MIN};
  if (!seek(0)) return false;
  I64 done = 0;
  const bool read = visit_records(*stream, (U32)version, points_expected, done, [&](const U8* records, const U64 n) {
    for (const U8* record = records; record < records + n * version; record += version) {
      const I32 longitude = load_word(record, LONGITUDE, endian_swap);
      const I32 xyz[3] = {longitude > HALF_CIRCLE ? longitude - FULL_CIRCLE : longitude,
                          load_word(record, LATITUDE, endian_swap), load_word(record, ELEVATION, endian_swap)};
      for (int a = 0; a < 3; a++) {
        min[a] = std::min(min[a], xyz[a]);
        max[a] = std::max(max[a], xyz[a]);
      }
    }
  });
  if (!read) {
    laserror("reading QFIT point after %lld of %lld", (long long)done, (long long)points_expected);
    return false;
  }
  take_raw_box(min, max);
  return seek(0);
}

bool LASreaderQFIT::open(ByteStreamIn* opened_stream) {
  if (opened_stream == nullptr) {
    laserror("ByteStreamIn* pointer is zero");
    return false;
  }
  stream.reset(opened_stream);
  opened = false;
  file_size = 0;
  start_synthetic_header();
  add_geo_keys();
  if (!read_header_records()) return false;

  const U64 count = (U64)points_expected;
  // A count beyond 32 bits has no legacy count.
  header.number_of_point_records = count <= U32_MAX ? (U32)count : 0;
  header.number_of_points_by_return[0] = header.number_of_point_records;
  header.extended_number_of_point_records = count;
  header.extended_number_of_points_by_return[0] = count;
  header.x_scale_factor = XY_SCALE_FACTOR;
  header.y_scale_factor = XY_SCALE_FACTOR;
  header.z_scale_factor = Z_SCALE_FACTOR;
  header.x_offset = header.y_offset = header.z_offset = 0.0;

  if (!add_attributes()) return false;
  header.point_data_format = 1;
  header.point_data_record_length = (U16)(28 + header.get_attributes_size());
  if (!init_point()) return false;
  opened = sample_bounding_box();
  return opened;
}

// ------------------------------------------------------------------ reading

bool LASreaderQFIT::seek(const I64 p_index) {
  if (p_index < 0 || p_index >= points_expected) return false;
  points_read = p_index;
  return stream->seek(p_index * version + offset);
}

// The point from the record in `buffer`, its words in the file's byte order.
template <bool swap>
void LASreaderQFIT::decode_record() {
  point.gps_time = load_word(buffer, TIME, swap) * TIME_UNIT;
  const I32 longitude = load_word(buffer, LONGITUDE, swap);
  point.X = longitude > HALF_CIRCLE ? longitude - FULL_CIRCLE : longitude;
  point.Y = load_word(buffer, LATITUDE, swap);
  point.Z = load_word(buffer, ELEVATION, swap);
  point.intensity = (U16)load_word(buffer, INTENSITY, swap);
  const I32 azimuth = load_word(buffer, SCAN_AZIMUTH, swap);
  // The angle of azimuth 0 to 360 degrees is -180 to 180; a rank holds
  // -128 to 127, so the ends are clamped (the azimuth attribute keeps it).
  const F32 angle = azimuth * AZIMUTH_UNIT - AZIMUTH_TO_SCAN_ANGLE;
  if (angle <= -128.0f) {
    point.scan_angle_rank = -128;
  } else if (angle >= 127.0f) {
    point.scan_angle_rank = 127;
  } else {
    point.scan_angle_rank = (I8)(I32)(angle >= 0 ? angle + 0.5f : angle - 0.5f);
  }
  las_store<I32>(point.extra_bytes + scan_azimuth_start, azimuth);
  las_store<I32>(point.extra_bytes + pitch_start, load_word(buffer, PITCH, swap));
  las_store<I32>(point.extra_bytes + roll_start, load_word(buffer, ROLL, swap));
  if (pulse_width_start >= 0) point.extra_bytes[pulse_width_start] = (U8)load_word(buffer, PULSE_WIDTH, swap);
}

bool LASreaderQFIT::read_point_default() {
  if (points_read >= points_expected) {
    end_reached = true;
    return false;
  }
  try {
    stream->getBytes(buffer, version);
  } catch (...) {
    laserror("reading QFIT point after %lld of %lld", (long long)points_read, (long long)points_expected);
    return false;
  }
  (this->*decode)();
  if (reexpressing) reexpress_point();
  if (!end_reached) widen_bounding_box();
  points_read++;
  return true;
}
