// Header bookkeeping: records added and removed with offset_to_point_data kept in
// step, the Extra Bytes record rebuilt from the attribute table, clean-up in a
// fixed order, and the take-over of every owned part by another header.
#include "core/lasheader.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include "core/lasheadercodec.hpp"

namespace {

// The record id is compared first; the user id is compared only up to 16 characters, so a stored
// id that fills all 16 bytes without a terminator still matches.
bool same_record(const char* stored_user_id, U16 stored_record_id, const char* user_id, U16 record_id) {
  return stored_record_id == record_id && strncmp(stored_user_id, user_id, 16) == 0;
}

// Keeps at most 16 characters and always terminates within the 17-byte field, so a 20-character id
// is stored as its first 16.
void copy_user_id(char (&target)[17], const char* user_id) {
  size_t n = strnlen(user_id, 16);
  memcpy(target, user_id, n);
  target[n] = '\0';
}

// True only for a non-null pointer from data through data + length, the end included; a pointer
// below data gives false.
bool points_into(const void* pointer, const U8* data, U64 length) {
  uintptr_t p = (uintptr_t)pointer;
  uintptr_t start = (uintptr_t)data;
  return pointer != nullptr && p >= start && (U64)(p - start) <= length;
}

}  // namespace

// The special-record pointers are cleared before the free, so none is left pointing into released
// memory after a record is replaced or removed.
void LASheader::release_payload(U8* data, U64 length) {
  if (data == nullptr) return;
  if (points_into(vlr_geo_keys, data, length)) vlr_geo_keys = nullptr;
  if (points_into(geo_key_entries, data, length)) geo_key_entries = nullptr;
  if (points_into(geo_double_params, data, length)) geo_double_params = nullptr;
  if (points_into(geo_ascii_params, data, length)) geo_ascii_params = nullptr;
  if (points_into(ogc_math_transform_wkt, data, length)) ogc_math_transform_wkt = nullptr;
  if (points_into(ogc_coordinate_system_wkt, data, length)) ogc_coordinate_system_wkt = nullptr;
  if (points_into(classification_lookup, data, length)) classification_lookup = nullptr;
  // A borrowed wave packet table belongs to another header, whose entries must stay as they are.
  if (wave_packet_descriptors && !borrows_vlr_parts) {
    for (int i = 0; i < 256; i++)
      if (points_into(wave_packet_descriptors[i], data, length)) wave_packet_descriptors[i] = nullptr;
  }
  // The descriptor array is released by the attribute table; freeing it here as well would free it
  // twice.
  if (data != (U8*)attributes) free(data);
}

// Each part's bytes are taken off offset_to_point_data as it goes. For example, a 227-byte header
// with one VLR of 100 payload bytes has an offset of 381, and freeing that VLR subtracts 54 + 100,
// bringing it back to 227.
void LASheader::free_owned_parts() {
  if (user_data_in_header) {
    header_size -= user_data_in_header_bytes;
    offset_to_point_data -= user_data_in_header_bytes;
    free(user_data_in_header);
    user_data_in_header = nullptr;
    user_data_in_header_bytes = 0;
  }
  if (vlrs) {
    // Payloads are freed directly rather than through release_payload, because every
    // special-record pointer is nulled below anyway.
    for (U32 i = 0; i < number_of_variable_length_records; i++) {
      offset_to_point_data -= LAS_VLR_HEADER_SIZE + vlrs[i].record_length_after_header;
      if (vlrs[i].data != (U8*)attributes) free(vlrs[i].data);
    }
    free(vlrs);
    vlrs = nullptr;
    number_of_variable_length_records = 0;
  }
  // The wave packet table and the COPC parts belong to the VLRs; they are
  // freed here also when no VLR array is left (a COPC file read without its
  // COPC records), unless they went to another header with the VLRs.
  if (!borrows_vlr_parts) {
    free(wave_packet_descriptors);
    free(copc_entries);
  }
  // The COPC information never stays behind in a header that gave it away.
  copc_info.reset();
  vlr_geo_keys = nullptr;
  geo_key_entries = nullptr;
  geo_double_params = nullptr;
  geo_ascii_params = nullptr;
  ogc_math_transform_wkt = nullptr;
  ogc_coordinate_system_wkt = nullptr;
  classification_lookup = nullptr;
  wave_packet_descriptors = nullptr;
  copc_entries = nullptr;
  number_of_copc_entries = 0;
  borrows_vlr_parts = false;
  // EVLRs add nothing to offset_to_point_data, since they follow the points, so nothing is
  // subtracted for them.
  if (evlrs) {
    for (U32 i = 0; i < number_of_extended_variable_length_records; i++)
      if (evlrs[i].data != (U8*)attributes) free(evlrs[i].data);
    free(evlrs);
    evlrs = nullptr;
  }
  start_of_first_extended_variable_length_record = 0;
  number_of_extended_variable_length_records = 0;
  compressor.reset();
  vlr_lastiling.reset();
  vlr_lasoriginal.reset();
  if (user_data_after_header) {
    offset_to_point_data -= user_data_after_header_bytes;
    free(user_data_after_header);
    user_data_after_header = nullptr;
    user_data_after_header_bytes = 0;
  }
  // Frees the attribute arrays only while owns_arrays is set; after a take-over without
  // duplication they belong to the other header.
  clean_attributes();
}

// Freeing must come first: copying a default header overwrites every owned pointer with null, and
// anything not yet freed would be lost.
void LASheader::clean() {
  free_owned_parts();
  const LASheader defaults;
  copy_fields_from(defaults);
}

// A shallow copy: afterwards both headers point to the same blocks, so the caller must leave only
// one of them owning them, as take_over does. The unique_ptrs, the attribute table and
// borrows_vlr_parts are not touched.
void LASheader::copy_fields_from(const LASheader& o) {
  static_cast<LASscaling&>(*this) = static_cast<const LASscaling&>(o);
  lasheadercodec::copy_fields(o, *this);
  user_data_in_header_bytes = o.user_data_in_header_bytes;
  user_data_in_header = o.user_data_in_header;
  vlrs = o.vlrs;
  evlrs = o.evlrs;
  vlr_geo_keys = o.vlr_geo_keys;
  geo_key_entries = o.geo_key_entries;
  geo_double_params = o.geo_double_params;
  geo_ascii_params = o.geo_ascii_params;
  ogc_math_transform_wkt = o.ogc_math_transform_wkt;
  ogc_coordinate_system_wkt = o.ogc_coordinate_system_wkt;
  classification_lookup = o.classification_lookup;
  wave_packet_descriptors = o.wave_packet_descriptors;
  number_of_copc_entries = o.number_of_copc_entries;
  copc_entries = o.copc_entries;
  user_data_after_header_bytes = o.user_data_after_header_bytes;
  user_data_after_header = o.user_data_after_header;
}

bool LASheader::add_vlr(const char* user_id, const U16 record_id, const U16 record_length_after_header, U8* data,
                        const char* description) {
  // The payload is still released here, because the header owns data from the call on, even when
  // it fails.
  if (user_id == nullptr) {
    release_payload(data, record_length_after_header);
    return false;
  }
  LASvlrRecord* slot = nullptr;
  for (U32 i = 0; vlrs && i < number_of_variable_length_records; i++) {
    if (same_record(vlrs[i].user_id, vlrs[i].record_id, user_id, record_id)) {
      slot = &vlrs[i];
      break;
    }
  }
  // On replacement, only the old payload length is taken off. For example, replacing a 100-byte
  // payload with a 40-byte one changes the offset by -100 and then +40.
  if (slot) {
    // The slot and its 54 header bytes stay; only the payload changes.
    offset_to_point_data -= slot->record_length_after_header;
    // Passing the same buffer again must not free it, since it is about to become the payload.
    if (slot->data != data) release_payload(slot->data, slot->record_length_after_header);
  } else {
    // A new block rather than realloc_las, whose answer on failure (the old
    // block) cannot be told from growth in place.
    LASvlrRecord* grown =
        (LASvlrRecord*)malloc_las(sizeof(LASvlrRecord) * ((U64)number_of_variable_length_records + 1));
    if (grown == nullptr) {
      release_payload(data, record_length_after_header);
      return false;
    }
    if (vlrs) memcpy((void*)grown, vlrs, sizeof(LASvlrRecord) * (U64)number_of_variable_length_records);
    free(vlrs);
    vlrs = grown;
    slot = &vlrs[number_of_variable_length_records];
    number_of_variable_length_records++;
    // A new record adds its 54 header bytes once; its payload bytes are added below.
    offset_to_point_data += LAS_VLR_HEADER_SIZE;
  }
  *slot = LASvlrRecord();
  copy_user_id(slot->user_id, user_id);
  slot->record_id = record_id;
  slot->record_length_after_header = record_length_after_header;
  // %.31s cuts the description to 31 characters.
  snprintf(slot->description, sizeof(slot->description), "%.31s", description ? description : LAS_RECORD_DESCRIPTION);
  if (record_length_after_header) {
    offset_to_point_data += record_length_after_header;
    slot->data = data;
  } else {
    // With length 0 the record keeps no payload, so the buffer is released, which also clears any
    // special-record pointer that points exactly at it.
    release_payload(data, 0);
  }
  return true;
}

bool LASheader::box_can_be_of_points() const {
  const F64 scales[3] = {x_scale_factor, y_scale_factor, z_scale_factor};
  const F64 offsets[3] = {x_offset, y_offset, z_offset};
  const F64 mins[3] = {min_x, min_y, min_z};
  const F64 maxs[3] = {max_x, max_y, max_z};
  for (int a = 0; a < 3; a++) {
    // The negated test also rejects NaN bounds, which compare false.
    if (!(mins[a] <= maxs[a])) return false;
    // Without a usable scale factor no box can be told from another.
    if (!std::isfinite(scales[a]) || scales[a] == 0.0) continue;
    // Half a step beyond the last raw integers still rounds onto them.
    for (const F64 bound : {mins[a], maxs[a]}) {
      const F64 raw = (bound - offsets[a]) / scales[a];
      // For example, with scale 0.01 and offset 0, a max_x of 30,000,000 gives a raw value of 3e9,
      // which is beyond 2147483647.5, so the box is refused.
      if (!(raw >= -2147483648.5 && raw <= 2147483647.5)) return false;
    }
  }
  return true;
}

bool LASheader::box_is_placeholder() const {
  constexpr F64 LARGEST = std::numeric_limits<F64>::max();
  // All six bounds must match exactly; a box with only some of them at the extremes is not a
  // placeholder.
  return min_x == LARGEST && min_y == LARGEST && min_z == LARGEST && max_x == -LARGEST && max_y == -LARGEST &&
         max_z == -LARGEST;
}

bool LASheader::remove_vlr(const char* user_id, const U16 record_id) {
  if (user_id == nullptr) return false;
  for (U32 i = 0; vlrs && i < number_of_variable_length_records; i++) {
    if (!same_record(vlrs[i].user_id, vlrs[i].record_id, user_id, record_id)) continue;
    // Both the 54 header bytes and the payload leave the span before the points.
    offset_to_point_data -= LAS_VLR_HEADER_SIZE + vlrs[i].record_length_after_header;
    release_payload(vlrs[i].data, vlrs[i].record_length_after_header);
    number_of_variable_length_records--;
    if (number_of_variable_length_records == 0) {
      free(vlrs);
      vlrs = nullptr;
    } else {
      // Moving the last record into the freed slot changes the order of the VLRs, and any pointer
      // to the moved record goes stale.
      vlrs[i] = vlrs[number_of_variable_length_records];
      // A failed shrink keeps the larger block, which is still correct.
      vlrs = (LASvlrRecord*)realloc_las(vlrs, sizeof(LASvlrRecord) * (U64)number_of_variable_length_records);
    }
    return true;
  }
  return false;
}

// offset_to_point_data is not changed, in keeping with free_owned_parts, which also leaves it
// alone for EVLRs.
bool LASheader::remove_evlr(const char* user_id, const U16 record_id) {
  if (user_id == nullptr) return false;
  for (U32 i = 0; evlrs && i < number_of_extended_variable_length_records; i++) {
    if (!same_record(evlrs[i].user_id, evlrs[i].record_id, user_id, record_id)) continue;
    release_payload(evlrs[i].data, evlrs[i].record_length_after_header);
    number_of_extended_variable_length_records--;
    if (number_of_extended_variable_length_records == 0) {
      free(evlrs);
      evlrs = nullptr;
      start_of_first_extended_variable_length_record = 0;
    } else {
      evlrs[i] = evlrs[number_of_extended_variable_length_records];
      evlrs = (LASevlrRecord*)realloc_las(evlrs,
                                          sizeof(LASevlrRecord) * (U64)number_of_extended_variable_length_records);
    }
    return true;
  }
  return false;
}

// The returned pointer is valid only until the next add_vlr or remove_vlr, since either may move
// the array.
const LASvlrRecord* LASheader::get_vlr(const char* user_id, const U16 record_id) const {
  if (user_id == nullptr) return nullptr;
  for (U32 i = 0; vlrs && i < number_of_variable_length_records; i++)
    if (same_record(vlrs[i].user_id, vlrs[i].record_id, user_id, record_id)) return &vlrs[i];
  return nullptr;
}

bool LASheader::update_extra_bytes_vlr() {
  if (number_of_attributes <= 0) {
    // Answers true whether or not such a record existed.
    remove_vlr("LASF_Spec", 4);
    return true;
  }
  if (number_of_attributes > 341) return false;  // 342 x 192 bytes exceed 65535
  U32 length = (U32)number_of_attributes * (U32)sizeof(LASattributeDescriptor);
  // The payload is a copy because the record's payload is freed with the record, while the table
  // keeps its own array.
  U8* copy = (U8*)malloc_las(length);
  if (copy == nullptr) return false;
  memcpy(copy, (const void*)attributes, length);
  // If add_vlr fails, it has already freed the copy.
  return add_vlr("LASF_Spec", 4, (U16)length, copy);
}

void LASheader::take_over(LASheader& from, const bool duplicate_attributes) {
  // Without this guard, the header would free its own parts and then copy pointers to memory it
  // has just freed.
  if (&from == this) return;
  free_owned_parts();
  copy_fields_from(from);
  // The unique_ptrs are moved after the raw copy, because copy_fields_from does not touch them.
  copc_info = std::move(from.copc_info);
  compressor = std::move(from.compressor);
  vlr_lastiling = std::move(from.vlr_lastiling);
  vlr_lasoriginal = std::move(from.vlr_lasoriginal);
  // A header that takes over from one that was itself borrowing also borrows, so the true owner
  // stays the only one that frees.
  borrows_vlr_parts = from.borrows_vlr_parts;
  if (duplicate_attributes) {
    // free_owned_parts has already emptied this table, so init_attributes fills an empty table
    // with copies while from keeps owning its arrays.
    init_attributes((U32)from.number_of_attributes, from.attributes);
  } else {
    number_of_attributes = from.number_of_attributes;
    attributes = from.attributes;
    attribute_starts = from.attribute_starts;
    attribute_sizes = from.attribute_sizes;
    owns_arrays = from.owns_arrays;
    // Without clearing this flag, both destructors would free the same attribute arrays.
    from.owns_arrays = false;
  }

  // `from` keeps its other fields and its pointers to the special records and
  // the attribute arrays, but owns none of the parts that moved.
  from.user_data_in_header = nullptr;
  from.user_data_in_header_bytes = 0;
  from.vlrs = nullptr;
  from.number_of_variable_length_records = 0;
  from.evlrs = nullptr;
  from.number_of_extended_variable_length_records = 0;
  from.start_of_first_extended_variable_length_record = 0;
  from.user_data_after_header = nullptr;
  from.user_data_after_header_bytes = 0;
  // With no VLRs or user data left, the points would follow the header directly.
  from.offset_to_point_data = from.header_size;
  // From now on, from must not free the wave packet table or the COPC entries, which this header
  // now frees.
  from.borrows_vlr_parts = true;
}
