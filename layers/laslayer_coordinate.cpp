// The coordinate layer kinds: replace Z raw and coded, and the coded
// differences of XY, Z and XYZ.
#include "layers/laslayer_coordinate.hpp"

#include <algorithm>

#include "compressor/arithmeticdecoder.hpp"
#include "compressor/arithmeticencoder.hpp"
#include "core/lasheader.hpp"
#include "core/lasmessage.hpp"
#include "layers/laslayer_io.hpp"

// ------------------------------------------------------------ replace Z raw

LASlayerReplaceZRaw::LASlayerReplaceZRaw(LASheader* header, U32 modification_mask, const char* description)
    : LASlayer(header, modification_mask, description) {
  // Replace Z raw uses no coder: read_point takes each Z straight from the stream, in the width
  // that setup or the loaded header chose.
  type = LAS_LAYER_REPLACE;
  fields = LAS_LAYER_FIELD_Z;
  compression = LAS_LAYER_COMPRESSION_NONE;
}

// Only the two widths a reader knows may be stored.
static bool known_z_bits(U32 max_value_bits) {
  // The width is checked both in setup and when a header is loaded, so max_value_bits only ever
  // holds 16 or 32 and read_point needs no other branch.
  if (max_value_bits == 16 || max_value_bits == 32) return true;
  laserror("layer replace Z raw specialized has unsupported max_value_bits of %d", (int)max_value_bits);
  return false;
}

bool LASlayerReplaceZRaw::setup(U32 max_value_bits) {
  // A refused width leaves max_value_bits unchanged, at its default of 32 unless set before.
  if (!known_z_bits(max_value_bits)) return false;
  this->max_value_bits = max_value_bits;
  return true;
}

bool LASlayerReplaceZRaw::write_point(const LASpointModified* point) {
  // The ignore rules are asked of the point as read, as read_point asks them of the point not yet
  // changed, so both sides agree on which points carry a value.
  if (ignore(point->original)) return true;
  const I32 z = point->get_Z();
  if (max_value_bits == 32) return las_layer_write(stream_out, z);
  // Narrowing to 16 bits clamps instead of wrapping: a Z of 40000 is written and read back as
  // 32767, and -40000 as -32768.
  const I16 clamped = (I16)(z < I16_MIN ? I16_MIN : (z > I16_MAX ? I16_MAX : z));
  return las_layer_write(stream_out, clamped);
}

// The end of the data throws; the applying reader reports it.
bool LASlayerReplaceZRaw::read_point(LASpoint* point) {
  if (ignore(point)) return true;
  if (max_value_bits == 32) {
    stream_in->get32bitsLE((U8*)&point->Z);
  } else {
    I16 z;
    stream_in->get16bitsLE((U8*)&z);
    // The I16 widens with its sign, so a stored -5 is read back as Z -5.
    point->Z = z;
  }
  return true;
}

// Save and load use the same words, so a load only meets settings laid out as save wrote them.
static const LASlayerHeaderWords REPLACE_Z_RAW_WORDS = LAS_LAYER_HEADER_WORDS("layer replace Z raw");

bool LASlayerReplaceZRaw::save_specialized_header(ByteStreamOut* stream) {
  // The width goes out as one byte; both 16 and 32 fit.
  const LASlayerSetting settings[] = {{"max_value_bits", (U8)max_value_bits}};
  return las_layer_save_settings(stream, REPLACE_Z_RAW_WORDS, settings);
}

bool LASlayerReplaceZRaw::load_specialized_header(ByteStreamIn* stream) {
  LASlayerSetting settings[] = {{"max_value_bits", 0}};
  if (!las_layer_load_settings(stream, REPLACE_Z_RAW_WORDS, settings)) return false;
  // A width from a file is checked like one given to setup, so a damaged header cannot select a
  // read width that write_point never produced.
  if (!known_z_bits(settings[0].value)) return false;
  max_value_bits = settings[0].value;
  return true;
}

// ------------------------------------------------------- coded coordinates

LASlayerCoordinateCompressed::LASlayerCoordinateCompressed(LASheader* header, U32 modification_mask,
                                                           const char* description, U32 type, U32 fields, U32 axes,
                                                           U32 contexts)
    // The header values of the box of each changed coordinate (0x100000 X,
    // 0x200000 Y, 0x400000 Z).
    : LASlayerPointwise(header, modification_mask | (axes << 20), description, 0), axes(axes), contexts(contexts) {
  // The kind's constructor gives the record's type and fields.
  this->type = type;
  this->fields = fields;
  compression = LAS_LAYER_COMPRESSION_POINTWISE;
}

bool LASlayerCoordinateCompressed::init(ByteStreamOut* stream) {
  if (!LASlayer::init(stream)) return false;
  // Each writing pass starts a new box, so update_lasheader only sees coordinates from this pass.
  box_empty = true;
  if (!start_encoder()) return false;
  // The compressor codes through the encoder that start_encoder made, so it is built only after
  // that call succeeds.
  integers = std::make_unique<IntegerCompressor>(encoder.get(), 32, contexts, 8, 0);
  // Every context starts with a prediction of 0, as in init for reading; if the two sides started
  // differently, every decoded value would drift.
  std::fill(std::begin(last), std::end(last), 0);
  return integers->initCompressor();
}

bool LASlayerCoordinateCompressed::done(ByteStreamOut* stream) {
  // The encoder is finished before the compressor built on it is released and before the base
  // layer closes the stream.
  finish_encoder();
  integers.reset();
  return LASlayer::done(stream);
}

bool LASlayerCoordinateCompressed::init(ByteStreamIn* stream) {
  // The decoder must exist before the compressor that reads through it is built.
  if (!LASlayer::init(stream) || !start_decoder(stream)) return false;
  integers = std::make_unique<IntegerCompressor>(decoder.get(), 32, contexts, 8, 0);
  // Zeroed predictions, the same start that init for writing uses.
  std::fill(std::begin(last), std::end(last), 0);
  return integers->initDecompressor();
}

bool LASlayerCoordinateCompressed::done(ByteStreamIn* stream) {
  finish_decoder();
  integers.reset();
  return LASlayer::done(stream);
}

// The bounds of the raw box scaled: a negative scale factor turns their order
// round, and the box stays min <= max.
static void put_bounds(const F64 scaled_min, const F64 scaled_max, F64& min, F64& max) {
  // Example: with scale -0.01, raw min 100 gives -1.0 and raw max 200 gives -2.0, so min takes
  // -2.0 and max takes -1.0.
  min = std::min(scaled_min, scaled_max);
  max = std::max(scaled_min, scaled_max);
}

bool LASlayerCoordinateCompressed::update_lasheader() {
  // With no point entered, the header keeps the bounds it has.
  if (box_empty) return true;
  // Only the axes this kind changes are written; the bounds of the other axes stay as the header
  // has them.
  if (axes & X_AXIS) put_bounds(header->get_x(box_min[0]), header->get_x(box_max[0]), header->min_x, header->max_x);
  if (axes & Y_AXIS) put_bounds(header->get_y(box_min[1]), header->get_y(box_max[1]), header->min_y, header->max_y);
  if (axes & Z_AXIS) put_bounds(header->get_z(box_min[2]), header->get_z(box_max[2]), header->min_z, header->max_z);
  return true;
}

// ---------------------------------------------------------- replace Z coded

LASlayerReplaceZCompressed::LASlayerReplaceZCompressed(LASheader* header, U32 modification_mask,
                                                       const char* description)
    : LASlayerCoordinateCompressed(header, modification_mask, description, LAS_LAYER_REPLACE, LAS_LAYER_FIELD_Z, Z_AXIS,
                                   4) {}

bool LASlayerReplaceZCompressed::write_point(const LASpointModified* point) {
  // coded also enters the point into the box, including when it is ignored.
  if (!coded(point)) return true;
  const LASpoint* as_read = point->original;
  // The context comes from the point as read, as read_point takes it from the point not yet
  // changed, so both sides pick the same context.
  const U32 k = las_layer_return_context(as_read);
  const I32 z = point->get_Z();
  // The prediction is the last Z coded in this context: a Z of 1005 after 1000 is coded against
  // 1000.
  integers->compress(last[k], z, k);
  last[k] = z;
  return true;
}

bool LASlayerReplaceZCompressed::read_point(LASpoint* point) {
  if (ignore(point)) return true;
  const U32 k = las_layer_return_context(point);
  // The decoded Z becomes the next prediction of its context, the same step write_point takes.
  last[k] = point->Z = integers->decompress(last[k], k);
  return true;
}

// ------------------------------------------------------------- differences

LASlayerDiffXYCompressed::LASlayerDiffXYCompressed(LASheader* header, U32 modification_mask, const char* description)
    : LASlayerCoordinateCompressed(header, modification_mask, description, LAS_LAYER_DIFF, LAS_LAYER_FIELD_XY,
                                   X_AXIS | Y_AXIS, 8) {}

bool LASlayerDiffXYCompressed::write_point(const LASpointModified* point) {
  if (!coded(point)) return true;
  const LASpoint* as_read = point->original;
  const U32 k = las_layer_return_context(as_read);
  write_difference(point->X, as_read->X, k);
  // Y's contexts lie 4 above X's, so the two never share a prediction: context 2 codes X in 2 and
  // Y in 6.
  write_difference(point->Y, as_read->Y, k + 4);
  return true;
}

bool LASlayerDiffXYCompressed::read_point(LASpoint* point) {
  if (ignore(point)) return true;
  const U32 k = las_layer_return_context(point);
  // Each change is added to the coordinate as read; X is decoded before Y, in the order written,
  // because the compressor's state depends on that sequence.
  point->X = read_difference(point->X, k);
  point->Y = read_difference(point->Y, k + 4);
  return true;
}

LASlayerDiffZCompressed::LASlayerDiffZCompressed(LASheader* header, U32 modification_mask, const char* description)
    : LASlayerCoordinateCompressed(header, modification_mask, description, LAS_LAYER_DIFF, LAS_LAYER_FIELD_Z, Z_AXIS,
                                   4) {}

bool LASlayerDiffZCompressed::write_point(const LASpointModified* point) {
  if (!coded(point)) return true;
  // Both Z values come through get_Z, so the change is taken between the same kind of values on
  // each side.
  write_difference(point->get_Z(), point->original->get_Z(), 0);
  return true;
}

bool LASlayerDiffZCompressed::read_point(LASpoint* point) {
  if (ignore(point)) return true;
  point->Z = read_difference(point->get_Z(), 0);
  return true;
}

LASlayerDiffXYZCompressed::LASlayerDiffXYZCompressed(LASheader* header, U32 modification_mask, const char* description)
    : LASlayerCoordinateCompressed(header, modification_mask, description, LAS_LAYER_DIFF, LAS_LAYER_FIELD_XYZ,
                                   X_AXIS | Y_AXIS | Z_AXIS, 12) {}

bool LASlayerDiffXYZCompressed::write_point(const LASpointModified* point) {
  if (!coded(point)) return true;
  const LASpoint* as_read = point->original;
  const U32 k = las_layer_return_context(as_read);
  write_difference(point->X, as_read->X, k);
  write_difference(point->Y, as_read->Y, k + 4);
  // Z uses k + 8, which makes 12 contexts in all: for k 1, X codes in 1, Y in 5 and Z in 9.
  write_difference(point->get_Z(), as_read->get_Z(), k + 8);
  return true;
}

bool LASlayerDiffXYZCompressed::read_point(LASpoint* point) {
  if (ignore(point)) return true;
  const U32 k = las_layer_return_context(point);
  point->X = read_difference(point->X, k);
  point->Y = read_difference(point->Y, k + 4);
  // X, Y, Z are decoded in the order write_point coded them.
  point->Z = read_difference(point->get_Z(), k + 8);
  return true;
}
