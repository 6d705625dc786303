// Byte layout of QFIT files as their reader and writer see it: two header
// records and then point records, all of one fixed length (the format calls it
// the version), made of 32-bit words in one byte order for the whole file.
// Kept once here so the reader and the writer cannot drift.
#pragma once

#include "core/mydefs.hpp"

namespace qfitlayout {

// The record lengths there are; the length is word 0 of the first record.
constexpr I32 RECORD_LENGTHS[] = {40, 48, 56};
constexpr I32 LONGEST_RECORD = 56;
constexpr U32 WORD_SIZE = 4;

inline bool is_record_length(const I32 length) {
  for (const I32 known : RECORD_LENGTHS) {
    if (length == known) return true;
  }
  return false;
}

// Word 0 of the second header record in written files (not checked when
// reading), and word 1 of it: the offset of the first point record.
constexpr I32 HEADER_MARKER = -9000000;
constexpr U32 MARKER_WORD = 0;
constexpr U32 POINT_OFFSET_WORD = 1;

// The words of a point record.
enum Word : U32 {
  TIME = 0,         // 0.001 s
  LATITUDE = 1,     // 1e-6 degree
  LONGITUDE = 2,    // 1e-6 degree, 0 to 360
  ELEVATION = 3,    // 0.001 m
  INTENSITY = 5,    // the low 16 bits
  SCAN_AZIMUTH = 6, // 0.001 degree
  PITCH = 7,        // 0.001 degree
  ROLL = 8,         // 0.001 degree
  PULSE_WIDTH = 10, // digitizer samples, the low byte; 48- and 56-byte records
};
static_assert((PULSE_WIDTH + 1) * WORD_SIZE <= 48, "the pulse width lies in a 48-byte record");
static_assert((ROLL + 1) * WORD_SIZE <= 40, "the attitude lies in a 40-byte record");

// The record length whose pulse width the reader declares as an attribute.
constexpr I32 PULSE_WIDTH_RECORD_LENGTH = 48;

// Units of the words: the scale factors of the points, offsets 0.
constexpr F64 TIME_UNIT = 0.001;
constexpr F64 XY_SCALE_FACTOR = 0.000001;
constexpr F64 Z_SCALE_FACTOR = 0.001;
// Longitudes are stored 0 to 360 degrees and read as -180 to 180.
constexpr I32 HALF_CIRCLE = 180000000;
constexpr I32 FULL_CIRCLE = 360000000;
// Scan azimuth: the scan angle rank is azimuth x 0.001 - 180 degrees.
constexpr F32 AZIMUTH_UNIT = 0.001f;
constexpr F32 AZIMUTH_TO_SCAN_ANGLE = 180.0f;
constexpr I32 SCAN_ANGLE_TO_AZIMUTH = 1000;

// The attributes the reader declares and the writer looks for.
constexpr char SCAN_AZIMUTH_NAME[] = "scan azimuth";
constexpr char PITCH_NAME[] = "pitch";
constexpr char ROLL_NAME[] = "roll";
constexpr char PULSE_WIDTH_NAME[] = "pulse width";

// A word of a record in the file's byte order.
inline I32 load_word(const U8* record, const U32 word, const bool swap) {
  U32 value = las_load<U32>(record + word * WORD_SIZE);
  if (swap) value = __builtin_bswap32(value);
  return (I32)value;
}
inline void store_word(U8* record, const U32 word, const I32 value, const bool swap) {
  const U32 bits = swap ? __builtin_bswap32((U32)value) : (U32)value;
  las_store<U32>(record + word * WORD_SIZE, bits);
}

}  // namespace qfitlayout
