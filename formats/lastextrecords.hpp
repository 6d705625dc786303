// The two records in which the text reader keeps what a PTS or PTX header
// said ("Pelkarts" 2000 and 2001), so that the text writer can write such a
// header again: their byte layout, and the records as values. Apart from
// reader and writer because both go by it.
#pragma once

#include "core/lasheader.hpp"

namespace lastextrecords {
struct Field {
  U32 offset;
  U32 size;
};
constexpr const char* USER_ID = "Pelkarts";
constexpr U16 PTS_RECORD_ID = 2000;
constexpr U16 PTX_RECORD_ID = 2001;

// Both start alike.
constexpr Field TRANSLATE_INTENSITY = {0, 4};  // f32
constexpr Field SCALE_INTENSITY = {4, 4};      // f32
constexpr Field RESERVED = {8, 8};             // zero
constexpr Field PARSE_STRING = {16, 16};       // zero-terminated within the field
constexpr U32 PTS_PAYLOAD_SIZE = 32;
// The PTX record goes on.
constexpr Field NCOLS = {32, 8};            // i64
constexpr Field NROWS = {40, 8};            // i64
constexpr Field SCANNER_POSITION = {48, 24};  // 3 x f64
constexpr Field ROTATION = {72, 72};        // 3 x 3 f64, row by row
constexpr Field TRANSFORMATION = {144, 128};  // 4 x 4 f64, row by row
constexpr U32 PTX_PAYLOAD_SIZE = 272;

static_assert(TRANSLATE_INTENSITY.offset + TRANSLATE_INTENSITY.size == SCALE_INTENSITY.offset);
static_assert(SCALE_INTENSITY.offset + SCALE_INTENSITY.size == RESERVED.offset);
static_assert(RESERVED.offset + RESERVED.size == PARSE_STRING.offset);
static_assert(PARSE_STRING.offset + PARSE_STRING.size == PTS_PAYLOAD_SIZE);
static_assert(PTS_PAYLOAD_SIZE == NCOLS.offset);
static_assert(NCOLS.offset + NCOLS.size == NROWS.offset);
static_assert(NROWS.offset + NROWS.size == SCANNER_POSITION.offset);
static_assert(SCANNER_POSITION.offset + SCANNER_POSITION.size == ROTATION.offset);
static_assert(ROTATION.offset + ROTATION.size == TRANSFORMATION.offset);
static_assert(TRANSFORMATION.offset + TRANSFORMATION.size == PTX_PAYLOAD_SIZE);
// The longest parse string the field holds with its terminator.
constexpr size_t PARSE_STRING_MAX = PARSE_STRING.size - 1;
}  // namespace lastextrecords

// What a PTS header left: the intensity translation and scale in force, and
// the parse string given (zero-terminated).
struct LASvlrPtsInfo {
  F32 translate_intensity = 0.0f;
  F32 scale_intensity = 1.0f;
  char parse_string[lastextrecords::PARSE_STRING.size] = {};
};

// What a PTX header left beside that: the grid, the scanner position and the
// two matrices, row by row.
struct LASvlrPtxInfo : LASvlrPtsInfo {
  I64 ncols = 0;
  I64 nrows = 0;
  F64 scanner_position[3] = {};
  F64 rotation[9] = {};
  F64 transformation[16] = {};
};

// The records' payloads, little-endian, allocated with malloc_las for
// LASheader::add_vlr (null when memory runs out).
U8* las_pts_info_payload(const LASvlrPtsInfo& info);
U8* las_ptx_info_payload(const LASvlrPtxInfo& info);
// The records back from a header; false when it holds none of the right size.
bool las_pts_info_of(const LASheader& header, LASvlrPtsInfo& info);
bool las_ptx_info_of(const LASheader& header, LASvlrPtxInfo& info);
