// The flag layer kinds and the LAS 1.4 attribute kind.
#include "layers/laslayer_flag.hpp"

#include <cstring>

#include "compressor/arithmeticdecoder.hpp"
#include "compressor/arithmeticencoder.hpp"
#include "core/lasheader.hpp"
#include "core/lasmessage.hpp"
#include "layers/laslayer_io.hpp"

// ------------------------------------------------------------------- flags

// Eight bit models: four return contexts by the two values of the flag before.
LASlayerReplaceFlagCompressed::LASlayerReplaceFlagCompressed(LASheader* header, U32 modification_mask,
                                                             const char* description, U32 fields, U8 legacy_bit,
                                                             U8 extended_bit)
    : LASlayerPointwise(header, modification_mask, description, 8), legacy_bit(legacy_bit), extended_bit(extended_bit) {
  type = LAS_LAYER_REPLACE;
  this->fields = fields;
  compression = LAS_LAYER_COMPRESSION_POINTWISE;
}

bool LASlayerReplaceFlagCompressed::init(ByteStreamOut* stream) {
  if (!LASlayer::init(stream)) return false;
  // previous starts at 0 on both sides, so the first flag of a pass is coded in the model for a
  // flag before it of 0.
  previous = 0;
  return start_encoder();
}

bool LASlayerReplaceFlagCompressed::write_point(const LASpointModified* point) {
  const LASpoint* as_read = point->original;
  if (ignore(as_read)) return true;
  // A kind with a legacy_bit of 0 takes its flag from the extended flags byte; either test yields
  // 0 or 1, which the model index needs.
  const U32 flag =
      legacy_bit ? (point->class_byte & legacy_bit) != 0 : (point->extended_flags_byte & extended_bit) != 0;
  // Model index is 2 × return context + previous: return context 2 after a set flag uses model 5,
  // one of 8 models.
  encoder->encodeBit(bit_model(2 * las_layer_return_context(as_read) + previous), flag);
  // previous moves only on coded points, so ignored points do not break a run of equal flags.
  previous = flag;
  return true;
}

bool LASlayerReplaceFlagCompressed::done(ByteStreamOut* stream) {
  finish_encoder();
  return LASlayer::done(stream);
}

bool LASlayerReplaceFlagCompressed::init(ByteStreamIn* stream) {
  if (!LASlayer::init(stream)) return false;
  previous = 0;
  return start_decoder(stream);
}

bool LASlayerReplaceFlagCompressed::read_point(LASpoint* point) {
  if (ignore(point)) return true;
  const U32 flag = decoder->decodeBit(bit_model(2 * las_layer_return_context(point) + previous));
  // Both bytes are set; for the overlap kind, legacy_bit is 0, so the class byte is OR-ed with 0
  // and AND-ed with 0xFF and keeps its value.
  if (flag) {
    point->class_byte |= legacy_bit;
    point->extended_flags_byte |= extended_bit;
  } else {
    point->class_byte &= (U8)~legacy_bit;
    point->extended_flags_byte &= (U8)~extended_bit;
  }
  previous = flag;
  return true;
}

bool LASlayerReplaceFlagCompressed::done(ByteStreamIn* stream) {
  finish_decoder();
  return LASlayer::done(stream);
}

// ------------------------------------------------------ LAS 1.4 attributes

LASlayerReplaceExtendedLAS14AttributesCompressed::LASlayerReplaceExtendedLAS14AttributesCompressed(
    LASheader* header, U32 modification_mask, const char* description)
    : LASlayerPointwise(header, modification_mask, description, 0) {
  type = LAS_LAYER_REPLACE;
  fields = LAS_LAYER_FIELD_EXTENDED_LAS14_ATTRIBUTES;
  compression = LAS_LAYER_COMPRESSION_POINTWISE;
}

// The integer compressor is built on whichever coder this pass has started, so the coder must
// exist first.
bool LASlayerReplaceExtendedLAS14AttributesCompressed::make_models(bool for_encoder) {
  if (for_encoder) {
    scan_angles = std::make_unique<IntegerCompressor>(encoder.get(), 32, 8, 8, 0);
  } else {
    scan_angles = std::make_unique<IntegerCompressor>(decoder.get(), 32, 8, 8, 0);
  }
  // Each symbol model has as many symbols as its largest coded value plus one: returns 16 × 15 +
  // 15, channel 3 × 2 + 1.
  returns = las_layer_symbol_model(256, for_encoder);
  classification = las_layer_symbol_model(256, for_encoder);
  channel = las_layer_symbol_model(8, for_encoder);
  const bool integers = for_encoder ? scan_angles->initCompressor() : scan_angles->initDecompressor();
  // Every model is made before the answer is checked; done calls release_models, which frees
  // whatever was made.
  return integers && returns && classification && channel;
}

void LASlayerReplaceExtendedLAS14AttributesCompressed::release_models() {
  scan_angles.reset();
  returns.reset();
  classification.reset();
  channel.reset();
}

bool LASlayerReplaceExtendedLAS14AttributesCompressed::init(ByteStreamOut* stream) {
  if (!LASlayer::init(stream)) return false;
  // The encoder is started before the models, because make_models builds the integer compressor on
  // it.
  return start_encoder() && make_models(true);
}

bool LASlayerReplaceExtendedLAS14AttributesCompressed::write_point(const LASpointModified* point) {
  if (ignore(point->original)) return true;
  // The prediction is always 0, so each angle is coded on its own and not against the point
  // before.
  scan_angles->compress(0, point->extended_scan_angle, 0);
  encoder->encodeSymbol(returns.get(),
                        (U32)point->get_extended_return_number() * 16 + point->get_extended_number_of_returns());
  encoder->encodeSymbol(classification.get(), point->extended_classification);
  // Channel 3 with the overlap flag set goes out as 3 × 2 + 1 = 7.
  encoder->encodeSymbol(channel.get(),
                        (U32)point->get_extended_scanner_channel() * 2 + point->get_extended_overlap_flag());
  return true;
}

bool LASlayerReplaceExtendedLAS14AttributesCompressed::done(ByteStreamOut* stream) {
  finish_encoder();
  release_models();
  return LASlayer::done(stream);
}

bool LASlayerReplaceExtendedLAS14AttributesCompressed::init(ByteStreamIn* stream) {
  if (!LASlayer::init(stream)) return false;
  return start_decoder(stream) && make_models(false);
}

bool LASlayerReplaceExtendedLAS14AttributesCompressed::update_laspoint(const LASheader* header, LASpoint* point) const {
  LASpoint declared;
  // A point newly laid out for the header gives the item list the given point is compared with.
  if (!declared.init(header, header->point_data_format, header->point_data_record_length)) {
    laserror("unknown point type %d with point size %d", header->point_data_format, header->point_data_record_length);
    return false;
  }
  // A point laid out so already keeps what earlier layers added to it (the
  // colour of a colour layer).
  if (point->num_items == declared.num_items && point->items &&
      memcmp(point->items, declared.items, sizeof(LASitem) * declared.num_items) == 0) {
    return true;
  }
  // Otherwise the point is laid out anew for the header's format and record length, and init's
  // answer is passed on.
  return point->init(header, header->point_data_format, header->point_data_record_length);
}

// A point of the LAS 1.4 layout carries its returns, class and scan angle in
// the legacy fields too: filters, later layers and the writer (which takes a
// class other than 0 from them) read those. Its flags are not changed here.
static void legacy_from_extended(LASpoint* point) {
  // The bits above the class are the flags; they are kept here and restored after
  // derive_legacy_fields, so deriving cannot change them.
  const U8 flags = point->class_byte & (U8)~LASpoint::CLASSIFICATION_MASK;
  point->derive_legacy_fields();
  point->class_byte = (U8)((point->class_byte & LASpoint::CLASSIFICATION_MASK) | flags);
}

bool LASlayerReplaceExtendedLAS14AttributesCompressed::read_point(LASpoint* point) {
  if (ignore(point)) return true;
  // Values are decoded in the order write_point coded them: angle, returns, class, then channel.
  point->extended_scan_angle = (I16)scan_angles->decompress(0, 0);
  const U32 returns_symbol = decoder->decodeSymbol(returns.get());
  // The return number is in the high half and the number of returns in the low half: 0x24 gives
  // return 2 of 4.
  point->set_extended_return_number((U8)(returns_symbol >> 4));
  point->set_extended_number_of_returns((U8)(returns_symbol & 15));
  point->extended_classification = (U8)decoder->decodeSymbol(classification.get());
  const U32 channel_symbol = decoder->decodeSymbol(channel.get());
  point->set_extended_scanner_channel((U8)(channel_symbol >> 1));
  point->set_extended_overlap_flag((U8)(channel_symbol & 1));
  // Only a point of the LAS 1.4 layout gets legacy fields derived from the values just read.
  if (point->get_extended_layout()) legacy_from_extended(point);
  return true;
}

bool LASlayerReplaceExtendedLAS14AttributesCompressed::done(ByteStreamIn* stream) {
  finish_decoder();
  release_models();
  return LASlayer::done(stream);
}

bool LASlayerReplaceExtendedLAS14AttributesCompressed::save_specialized_header(ByteStreamOut* stream) {
  // 0 means that no bytes follow the offset itself.
  const U16 offset_to_data = 0;
  if (!las_layer_write(stream, offset_to_data)) {
    laserror("writing layer specialized header offset_to_data");
    return false;
  }
  return true;
}

bool LASlayerReplaceExtendedLAS14AttributesCompressed::load_specialized_header(ByteStreamIn* stream) {
  U16 offset_to_data = 0;
  if (!las_layer_read(stream, offset_to_data)) {
    laserror("reading layer specialized offset_to_data");
    return false;
  }
  // Unlike the other kinds, the value counts only the bytes behind it.
  if (!las_layer_skip(stream, offset_to_data)) {
    laserror("reading extra bytes");
    return false;
  }
  return true;
}
