// Byte layout of BIN files (recognised by "CXYZ") as their reader and writer
// see it: a 56-byte little-endian header, then per point a 16- or 20-byte
// record, followed by a time when the header's time field is set and by a
// colour when its colour field is set. Kept once here so the reader and the
// writer cannot drift; the static_asserts check that the tables add up.
#pragma once

#include "core/laslayout.hpp"

namespace binlayout {

using laslayout::Field;

// ---------------------------------------------------------------- header

enum HeaderField {
  HEADER_SIZE,
  VERSION,
  RECOGNITION_VALUE,
  RECOGNITION_STRING,
  NUMBER_OF_POINTS,
  UNITS,
  ORIGIN_X,
  ORIGIN_Y,
  ORIGIN_Z,
  TIME,
  COLOR,
  HEADER_FIELD_COUNT
};

constexpr Field HEADER[HEADER_FIELD_COUNT] = {
    {"size", 0, 4, 0},       {"version", 4, 4, 0},   {"recog_val", 8, 4, 0}, {"recog_str", 12, 4, 0},
    {"npoints", 16, 4, 0},   {"units", 20, 4, 0},    {"origin_x", 24, 8, 0}, {"origin_y", 32, 8, 0},
    {"origin_z", 40, 8, 0},  {"time", 48, 4, 0},     {"rgb", 52, 4, 0},
};
constexpr U32 HEADER_BYTES = 56;
static_assert(laslayout::contiguous(HEADER), "the header fields follow each other");
static_assert(laslayout::table_size(HEADER) == HEADER_BYTES, "the header is 56 bytes");

constexpr I32 RECOGNITION = 970401;
constexpr char RECOGNITION_TEXT[4] = {'C', 'X', 'Y', 'Z'};

// The version with 20-byte records; every other version has 16-byte ones.
constexpr I32 VERSION_20_BYTE_RECORDS = 20020715;
// What the writer puts for 16-byte records.
constexpr I32 VERSION_16_BYTE_RECORDS = 20010712;

// ---------------------------------------------------------------- points

// The record of the versions other than 20020715.
namespace short_record {
constexpr U32 CODE = 0;       // u8: classification in the low 5 bits
constexpr U32 LINE = 1;       // u8: point source ID
constexpr U32 ECHO_INTENSITY = 2;  // u16: intensity bits 0-13, echo bits 14-15
constexpr U32 X = 4;          // i32
constexpr U32 Y = 8;
constexpr U32 Z = 12;
constexpr U32 BYTES = 16;
constexpr U16 INTENSITY_MASK = 0x3FFF;
constexpr U32 ECHO_SHIFT = 14;
}  // namespace short_record
static_assert(short_record::Z + 4 == short_record::BYTES);

// The record of version 20020715.
namespace long_record {
constexpr U32 X = 0;          // i32
constexpr U32 Y = 4;
constexpr U32 Z = 8;
constexpr U32 CODE = 12;      // u8
constexpr U32 ECHO = 13;      // u8
constexpr U32 UNUSED = 14;    // 2 bytes
constexpr U32 LINE = 16;      // u16
constexpr U32 INTENSITY = 18; // u16
constexpr U32 BYTES = 20;
}  // namespace long_record
static_assert(long_record::INTENSITY + 2 == long_record::BYTES);

constexpr U32 TIME_BYTES = 4;   // u32 in units of TIME_UNIT
constexpr U32 COLOR_BYTES = 4;  // red, green, blue, unused
constexpr F64 TIME_UNIT = 0.0002;
constexpr U8 CLASSIFICATION_MASK = 31;

// The echo codes: single return, first of several, intermediate, last.
enum Echo : U8 { ECHO_ONLY = 0, ECHO_FIRST = 1, ECHO_INTERMEDIATE = 2, ECHO_LAST = 3 };

inline U32 record_bytes(const I32 version) {
  return version == VERSION_20_BYTE_RECORDS ? long_record::BYTES : short_record::BYTES;
}

}  // namespace binlayout
