// Version-2 item readers (see lasreaditemcompressed_v2.hpp).
#include "compressor/lasreaditemcompressed_v2.hpp"

// ------------------------------------------------------------------ POINT10

bool LASreadItemCompressed_POINT10_v2::init(const U8* item, U32&) {
  state.init(item);
  // The writer compares intensities with the per-return values, which start
  // at 0; an unchanged intensity must decode as that.
  state.last.intensity = 0;
  return true;
}

void LASreadItemCompressed_POINT10_v2::read(U8* item, U32&) {
  ArithmeticDecoder* const dec = this->dec;  // one pointer for every value
  Point10& last = state.last;
  // The set bits name the fields that changed: 32 return byte, 16 intensity, 8 classification, 4
  // scan angle, 2 user data, 1 point source. With 0, only the coordinates are decoded.
  const U32 changed = dec->decodeSymbol(state.changed_fields_model.get());
  U32 m, l;
  if (changed) {
    if (changed & 32) last.return_byte = (U8)dec->decodeSymbol(state.per_value(state.return_byte_models, last.return_byte));
    // m and l come from the low six bits of the return byte, so they are taken only after that
    // byte may have been decoded.
    m = number_return_map[last.return_byte & 0x3F];
    l = number_return_level[last.return_byte & 0x3F];
    if (changed & 16) {
      // Predicted from the last intensity of the same m, with m capped at 3 as context: m = 5 uses
      // context 3.
      last.intensity = (U16)state.intensity_coder.decompress(dec, state.intensity_by_return[m], m < 3 ? m : 3);
      state.intensity_by_return[m] = last.intensity;
    } else {
      // An unchanged intensity is the one stored for this m, not the previous point's.
      last.intensity = state.intensity_by_return[m];
    }
    if (changed & 8) last.class_byte = (U8)dec->decodeSymbol(state.per_value(state.classification_models, last.class_byte));
    if (changed & 4) {
      const U32 step = dec->decodeSymbol(state.scan_angle_models[scan_direction(last.return_byte)].get());
      // The step is added modulo 256. For example, a rank of -2 (0xFE) with step 4 becomes 2.
      last.scan_angle_rank = (I8)(U8)((U8)last.scan_angle_rank + step);
    }
    if (changed & 2) last.user_data = (U8)dec->decodeSymbol(state.per_value(state.user_data_models, last.user_data));
    if (changed & 1) last.point_source_ID = (U16)state.point_source_coder.decompress(dec, last.point_source_ID, 0);
  } else {
    m = number_return_map[last.return_byte & 0x3F];
    l = number_return_level[last.return_byte & 0x3F];
  }
  const U32 n = number_of_returns(last.return_byte);

  // dx is predicted by the median of recent dx values of the same m and inserted only after
  // decoding. The sum is taken unsigned, so it wraps in 32 bits instead of overflowing.
  const I32 dx = state.dx_coder.decompress(dec, state.dx_medians[m].median(), dx_context(n));
  const I32 x = (I32)((U32)last.x + (U32)dx);
  state.dx_medians[m].insert(dx);
  const U32 x_class = state.dx_coder.getLastClass();
  const I32 dy = state.dy_coder.decompress(dec, state.dy_medians[m].median(), dy_context(n, x_class));
  const I32 y = (I32)((U32)last.y + (U32)dy);
  state.dy_medians[m].insert(dy);
  // The classes of dx and dy choose the contexts of dy and z, so x, y and z must be decoded in
  // this order.
  const U32 xy_class = x_class + state.dy_coder.getLastClass();
  // z is predicted from the last z at the same level l, not from the previous point's z.
  const I32 z = state.z_coder.decompress(dec, state.z_by_level[l], z_context(n, xy_class));
  state.z_by_level[l] = z;
  last.x = x;
  last.y = y;
  last.z = z;

  // The coordinates from registers: a load of the point just stored
  // piecewise could not be forwarded from the stores and would wait for them.
  memcpy(item, &x, 4);
  memcpy(item + 4, &y, 4);
  memcpy(item + 8, &z, 4);
  // Everything behind the coordinates comes from last as decoded above.
  memcpy(item + 12, (const U8*)&last + 12, sizeof(Point10) - 12);
}

// ------------------------------------------------------------------ GPS time

bool LASreadItemCompressed_GPSTIME11_v2::init(const U8* item, U32&) {
  U64 time;
  memcpy(&time, item, sizeof(time));
  // The first point's time is taken as its raw 8 bytes, which seed the time decoder.
  gps.init(time);
  return true;
}

void LASreadItemCompressed_GPSTIME11_v2::read(U8* item, U32&) {
  const U64 time = gps.read();
  memcpy(item, &time, sizeof(time));
}

// ------------------------------------------------------------------ RGB

bool LASreadItemCompressed_RGB12_v2::init(const U8* item, U32&) {
  models.init(dec);
  // The first point's three colours are the prediction for the next point.
  memcpy(reference, item, sizeof(reference));
  return true;
}

void LASreadItemCompressed_RGB12_v2::read(U8* item, U32&) {
  // Word by word, in registers (see Rgb).
  const Rgb c = decode_colour(dec, models, {reference[0], reference[1], reference[2]});
  // The reference is updated so that the next point is predicted from this one.
  reference[0] = c.red;
  reference[1] = c.green;
  reference[2] = c.blue;
  store_at(item, 0, c.red);
  store_at(item, 2, c.green);
  store_at(item, 4, c.blue);
}

// ------------------------------------------------------------------ bytes

bool LASreadItemCompressed_BYTE_v2::init(const U8* item, U32&) {
  state.init(item);
  return true;
}

void LASreadItemCompressed_BYTE_v2::read(U8* item, U32&) {
  // Each byte is predicted from its own previous value with its own model.
  for (U32 i = 0; i < state.number; i++)
    state.reference[i] = decode_byte_difference(state.coder, state.models[i].get(), state.reference[i]);
  memcpy(item, state.reference.data(), state.number);
}
