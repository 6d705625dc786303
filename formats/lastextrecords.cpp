// The PTS and PTX records (see the header).
#include "formats/lastextrecords.hpp"

#include <cstring>

using namespace lastextrecords;

// Zeroing the whole payload first keeps the reserved field zero and pads the parse string; copying
// at most PARSE_STRING_MAX bytes leaves room for its terminator.
static void put_common(U8* payload, const LASvlrPtsInfo& info) {
  memset(payload, 0, PTS_PAYLOAD_SIZE);
  las_store(payload + TRANSLATE_INTENSITY.offset, info.translate_intensity);
  las_store(payload + SCALE_INTENSITY.offset, info.scale_intensity);
  // The last byte of the field stays zero.
  memcpy(payload + PARSE_STRING.offset, info.parse_string, strnlen(info.parse_string, PARSE_STRING_MAX));
}

// The parse string is cleared and only PARSE_STRING_MAX bytes are copied, so the info's last byte
// stays zero even when the payload's field holds no terminator.
static void get_common(const U8* payload, LASvlrPtsInfo& info) {
  info.translate_intensity = las_load<F32>(payload + TRANSLATE_INTENSITY.offset);
  info.scale_intensity = las_load<F32>(payload + SCALE_INTENSITY.offset);
  memset(info.parse_string, 0, sizeof(info.parse_string));
  memcpy(info.parse_string, payload + PARSE_STRING.offset, PARSE_STRING_MAX);
}

// Each value takes 8 bytes in turn; the rotation's 9 values, for example, fill 72 bytes from
// offset 72.
static void put_f64s(U8* at, const F64* values, int count) {
  for (int k = 0; k < count; k++) las_store(at + 8 * k, values[k]);
}

static void get_f64s(const U8* at, F64* values, int count) {
  for (int k = 0; k < count; k++) values[k] = las_load<F64>(at + 8 * k);
}

// The caller owns the returned buffer; on a failed allocation it gets null and nothing is written.
U8* las_pts_info_payload(const LASvlrPtsInfo& info) {
  U8* payload = (U8*)malloc_las(PTS_PAYLOAD_SIZE);
  if (payload) put_common(payload, info);
  return payload;
}

U8* las_ptx_info_payload(const LASvlrPtxInfo& info) {
  U8* payload = (U8*)malloc_las(PTX_PAYLOAD_SIZE);
  if (payload == nullptr) return nullptr;
  put_common(payload, info);
  las_store(payload + NCOLS.offset, info.ncols);
  las_store(payload + NROWS.offset, info.nrows);
  put_f64s(payload + SCANNER_POSITION.offset, info.scanner_position, 3);
  put_f64s(payload + ROTATION.offset, info.rotation, 9);
  put_f64s(payload + TRANSFORMATION.offset, info.transformation, 16);
  return payload;
}

// A record of any other length counts as absent, so the loads after it never read past its data.
static const U8* payload_of(const LASheader& header, U16 record_id, U32 size) {
  const LASvlrRecord* record = header.get_vlr(USER_ID, record_id);
  if (record == nullptr || record->data == nullptr || record->record_length_after_header != size) return nullptr;
  return record->data;
}

bool las_pts_info_of(const LASheader& header, LASvlrPtsInfo& info) {
  const U8* payload = payload_of(header, PTS_RECORD_ID, PTS_PAYLOAD_SIZE);
  if (payload == nullptr) return false;
  get_common(payload, info);
  return true;
}

// Reads each field back from the offset las_ptx_info_payload stored it at, so a payload written
// there returns the same values.
bool las_ptx_info_of(const LASheader& header, LASvlrPtxInfo& info) {
  const U8* payload = payload_of(header, PTX_RECORD_ID, PTX_PAYLOAD_SIZE);
  if (payload == nullptr) return false;
  get_common(payload, info);
  info.ncols = las_load<I64>(payload + NCOLS.offset);
  info.nrows = las_load<I64>(payload + NROWS.offset);
  get_f64s(payload + SCANNER_POSITION.offset, info.scanner_position, 3);
  get_f64s(payload + ROTATION.offset, info.rotation, 9);
  get_f64s(payload + TRANSFORMATION.offset, info.transformation, 16);
  return true;
}
