// Version-2 item writers (see laswriteitemcompressed_v2.hpp).
#include "compressor/laswriteitemcompressed_v2.hpp"

// ------------------------------------------------------------------ POINT10

bool LASwriteItemCompressed_POINT10_v2::init(const U8* item, U32&) {
  // Only seeds the state from the chunk's first item; write then codes each later item against it.
  state.init(item);
  return true;
}

// Codes a six-bit mask of the changed attribute fields, then only those fields, then the x, y and
// z differences; the reader has to decode in this same order.
bool LASwriteItemCompressed_POINT10_v2::write(const U8* item, U32&) {
  ArithmeticEncoder* const enc = this->enc;  // one pointer for every value
  Point10 p;
  memcpy(&p, item, sizeof(p));
  Point10& last = state.last;
  // The low six bits of the return byte index both maps: m chooses the intensity reference and the
  // dx/dy median slot, and l chooses the z reference.
  const U32 returns = p.return_byte & 0x3F;
  const U32 m = number_return_map[returns];
  const U32 l = number_return_level[returns];
  const U32 n = number_of_returns(p.return_byte);

  // Intensity is compared with the last intensity seen for the same m, not with the last point.
  // Example: if only the intensity and the user data changed, the mask is 16 | 2 = 18.
  const U32 changed = ((p.return_byte != last.return_byte) << 5) | ((p.intensity != state.intensity_by_return[m]) << 4) |
                      ((p.class_byte != last.class_byte) << 3) | ((p.scan_angle_rank != last.scan_angle_rank) << 2) |
                      ((p.user_data != last.user_data) << 1) | (p.point_source_ID != last.point_source_ID);
  enc->encodeSymbol(state.changed_fields_model.get(), changed);
  if (changed & 32) enc->encodeSymbol(state.per_value(state.return_byte_models, last.return_byte), p.return_byte);
  if (changed & 16) {
    // m is capped at 3 when used as a context.
    state.intensity_coder.compress(enc, state.intensity_by_return[m], p.intensity, m < 3 ? m : 3);
    state.intensity_by_return[m] = p.intensity;
  }
  if (changed & 8) enc->encodeSymbol(state.per_value(state.classification_models, last.class_byte), p.class_byte);
  if (changed & 4) {
    // The 8-bit difference wraps, so the reader can add it back. Example: from 250 to 2 gives
    // (U8)(2 - 250) = 8.
    enc->encodeSymbol(state.scan_angle_models[scan_direction(p.return_byte)].get(),
                      (U8)((U8)p.scan_angle_rank - (U8)last.scan_angle_rank));
  }
  if (changed & 2) enc->encodeSymbol(state.per_value(state.user_data_models, last.user_data), p.user_data);
  if (changed & 1) state.point_source_coder.compress(enc, last.point_source_ID, p.point_source_ID, 0);

  // The subtraction is done unsigned so that it wraps with defined behaviour. dx is predicted by
  // the median of slot m. Its class feeds the dy context, and the sum of both classes feeds the z
  // context.
  const I32 dx = (I32)((U32)p.x - (U32)last.x);
  state.dx_coder.compress(enc, state.dx_medians[m].median(), dx, dx_context(n));
  state.dx_medians[m].insert(dx);
  const U32 x_class = state.dx_coder.getLastClass();
  const I32 dy = (I32)((U32)p.y - (U32)last.y);
  state.dy_coder.compress(enc, state.dy_medians[m].median(), dy, dy_context(n, x_class));
  state.dy_medians[m].insert(dy);
  const U32 xy_class = x_class + state.dy_coder.getLastClass();
  // z is predicted from the last z of the same level l, not from the previous point.
  state.z_coder.compress(enc, state.z_by_level[l], p.z, z_context(n, xy_class));
  state.z_by_level[l] = p.z;

  // Updated only after every field is coded, because the mask and the models above compare against
  // the old values.
  last = p;
  return true;
}

// ------------------------------------------------------------------ GPS time

bool LASwriteItemCompressed_GPSTIME11_v2::init(const U8* item, U32&) {
  // The time is handled as its 64 bits, copied out with memcpy so the item needs no alignment.
  U64 time;
  memcpy(&time, item, sizeof(time));
  gps.init(time);
  return true;
}

bool LASwriteItemCompressed_GPSTIME11_v2::write(const U8* item, U32&) {
  U64 time;
  memcpy(&time, item, sizeof(time));
  gps.write(time);
  return true;
}

// ------------------------------------------------------------------ RGB

bool LASwriteItemCompressed_RGB12_v2::init(const U8* item, U32&) {
  // The models restart for every chunk, and the first colour becomes the reference.
  models.init(enc);
  memcpy(reference, item, sizeof(reference));
  return true;
}

bool LASwriteItemCompressed_RGB12_v2::write(const U8* item, U32&) {
  U16 colour[3];
  memcpy(colour, item, sizeof(colour));
  encode_colour_difference(enc, models, reference, colour);
  memcpy(reference, colour, sizeof(reference));
  return true;
}

// ------------------------------------------------------------------ bytes

bool LASwriteItemCompressed_BYTE_v2::init(const U8* item, U32&) {
  state.init(item);
  return true;
}

bool LASwriteItemCompressed_BYTE_v2::write(const U8* item, U32&) {
  // Each byte is coded with its own model against the same byte of the previous item.
  for (U32 i = 0; i < state.number; i++)
    encode_byte_difference(state.coder, state.models[i].get(), item[i], state.reference[i]);
  memcpy(state.reference.data(), item, state.number);
  return true;
}
