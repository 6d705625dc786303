// The attribute replacement kinds (intensity, classification, user data),
// the two-byte value coding that the NIR kind shares, and the bit packing of
// the raw kinds.
#include "layers/laslayer_attribute.hpp"

#include <cstring>

#include "compressor/arithmeticdecoder.hpp"
#include "compressor/arithmeticencoder.hpp"
#include "core/lasmessage.hpp"
#include "layers/laslayer_io.hpp"

// ------------------------------------------------------ two-byte value coding

bool LAStwoByteCoding::start(bool uses_both_bytes, bool uses_lower_byte, bool for_encoder) {
  // The mode and the history restart on every start, so a coding used for a second pass begins
  // from zero. The lower model of 256 symbols is always made; the change and upper models are made
  // only when both bytes are coded, and otherwise any left from an earlier start are dropped. The
  // result is false when a needed model could not be made.
  both = uses_both_bytes;
  use_lower = uses_lower_byte;
  last = 0;
  lower = las_layer_symbol_model(256, for_encoder);
  if (both) {
    change = las_layer_symbol_model(4, for_encoder);
    upper = las_layer_symbol_model(256, for_encoder);
    return lower && change && upper;
  }
  change.reset();
  upper.reset();
  return lower != nullptr;
}

// Frees the models; `both`, `use_lower` and `last` stay as they are until the next start.
void LAStwoByteCoding::finish() {
  change.reset();
  lower.reset();
  upper.reset();
}

void LAStwoByteCoding::encode(ArithmeticEncoder* encoder, U16 value) {
  // `last` holds the whole previous value in this mode but only the previous coded byte in
  // single-byte mode. The change symbol has bit 1 when the upper bytes differ and bit 0 when the
  // lower ones do, and only the differing bytes follow, as differences modulo 256. For example,
  // last 0x1234 and value 0x1250 give differs 0x0064, symbol 1 and the lower difference 0x50 -
  // 0x34 = 0x1C.
  if (both) {
    const U32 differs = last ^ value;
    const U32 s = (differs > 0xFF ? 2 : 0) | ((differs & 0xFF) ? 1 : 0);
    encoder->encodeSymbol(change.get(), s);
    if (s & 1) encoder->encodeSymbol(lower.get(), (U8)((value & 0xFF) - (last & 0xFF)));
    if (s & 2) encoder->encodeSymbol(upper.get(), (U8)((value >> 8) - (last >> 8)));
    last = value;
    return;
  }
  // One byte of the value is coded as its difference from the previous coded byte, wrapping:
  // previous 200 and byte 10 give the symbol (U8)(10 - 200) = 66.
  const U8 byte = use_lower ? (U8)value : (U8)(value >> 8);
  encoder->encodeSymbol(lower.get(), (U8)(byte - last));
  last = byte;
}

U16 LAStwoByteCoding::decode(ArithmeticDecoder* decoder) {
  if (both) {
    // Mirrors encode: a byte the change symbol does not flag keeps its previous value, and a
    // flagged one adds the decoded difference modulo 256, so the decoder's `last` follows the
    // encoder's point by point.
    const U32 s = decoder->decodeSymbol(change.get());
    U32 low = last & 0xFF;
    U32 high = last >> 8;
    if (s & 1) low = (U8)(decoder->decodeSymbol(lower.get()) + low);
    if (s & 2) high = (U8)(decoder->decodeSymbol(upper.get()) + high);
    last = (U16)((high << 8) | low);
    return last;
  }
  const U8 byte = (U8)(decoder->decodeSymbol(lower.get()) + last);
  last = byte;
  // The single byte goes back to its own position and the other byte of the result is 0, so an
  // upper-byte-only layer yields multiples of 256.
  return use_lower ? byte : (U16)(byte << 8);
}

// -------------------------------------------------------------- class values

void las_layer_set_class_value(LASpoint* point, U32 value) {
  // With the extended layout the full value goes into the extended class, and the legacy class
  // keeps it only up to 31, else 0: value 40 gives 40 and 0. Without that layout a value above 31
  // leaves the point unchanged.
  if (point->get_extended_layout()) {
    point->extended_classification = (U8)value;
    point->set_classification(value <= 31 ? (U8)value : 0);
  } else if (value <= 31) {
    point->set_classification((U8)value);
    point->extended_classification = (U8)value;
  }
}

// ------------------------------------------------------------- bit packing

void LASlayerBitPacking::reset() {
  // An empty table makes put_value write the first value raw; width 1 gives room for the single
  // index 0 and the escape 1 once one value is held.
  bits = 0;
  pending = 0;
  count = 0;
  width = 1;
}

// Values fill from the lowest bit up, each above the `pending` bits already held. Once 32 or more
// bits are held, the lowest 32 go out as one word and the rest stay: pending 30 plus a width of 5
// writes a word and keeps 3.
bool LASlayerBitPacking::put_bits(ByteStreamOut* stream, U32 value, U32 width) {
  // A value wider than its width would spill into the next one.
  bits |= (U64)(value & (U32)((1ull << width) - 1)) << pending;
  pending += width;
  if (pending < 32) return true;
  const U32 word = (U32)bits;
  bits >>= 32;
  pending -= 32;
  return las_layer_write(stream, word);
}

// Mirrors put_bits: when fewer bits are held than the width, one more 32-bit little-endian word is
// placed above them, and the lowest `width` bits are taken off, so values come back in the order
// they were put.
U32 LASlayerBitPacking::get_bits(ByteStreamIn* stream, U32 width) {
  if (pending < width) {
    U32 word;
    stream->get32bitsLE((U8*)&word);
    bits |= (U64)word << pending;
    pending += 32;
  }
  const U32 value = (U32)(bits & ((1ull << width) - 1));
  bits >>= width;
  pending -= width;
  return value;
}

// A partial word is written whole with its unused high bits zero, so get_bits, which reads whole
// words only, finds the last values where put_bits left them.
bool LASlayerBitPacking::flush(ByteStreamOut* stream) {
  if (pending == 0) return true;
  const U32 word = (U32)bits;
  bits = 0;
  pending = 0;
  return las_layer_write(stream, word);
}

// A value already in the table is coded as its index with `width` bits. The index `count` is the
// escape before a new value, which follows raw with `max_value_bits`. The very first value has no
// escape.
bool LASlayerBitPacking::put_value(ByteStreamOut* stream, U8 value, U32 max_value_bits) {
  if (count) {
    U32 index = 0;
    while (index < count && values[index] != value) index++;
    if (index < count) return put_bits(stream, index, width);
    if (!put_bits(stream, count, width)) return false;  // the escape
  }
  // Byte values: the 256 possible ones fit the table.
  values[count++] = value;
  // The width grows when the table fills its index range, so the next escape index still fits.
  // After the second value, count 2 equals 1 << 1 and indices take 2 bits; after the fourth value
  // they take 3 bits.
  if (count == (1u << width)) width++;
  return put_bits(stream, value, max_value_bits);
}

// Must see the same values in the same order as put_value, so that `count` and `width` grow in
// step. An index below `count` is a known value, and `count` itself is the escape.
bool LASlayerBitPacking::get_value(ByteStreamIn* stream, U32 max_value_bits, U8& value) {
  if (count) {
    const U32 index = get_bits(stream, width);
    if (index < count) {
      value = values[index];
      return true;
    }
    // With 256 values held every byte is listed, so put_value never writes an escape after that
    // point.
    if (count == 256) return false;
  }
  value = (U8)get_bits(stream, max_value_bits);
  values[count++] = value;
  if (count == (1u << width)) width++;
  return true;
}

// A table that would pass 256 values comes from no writer.
static bool refuse_full_table(const char* kind) {
  laserror("%s holds more than 256 values: its point data are corrupt", kind);
  return false;
}

// The widths a raw kind reads its values with: one byte at most.
static bool valid_max_value_bits(U32 max_value_bits, const char* specialized) {
  if (max_value_bits >= 1 && max_value_bits <= LASlayerBitPacking::MAX_VALUE_BITS) return true;
  laserror("%s has unsupported max_value_bits of %u", specialized, max_value_bits);
  return false;
}

// -------------------------------------------------------------- intensity

static const LASlayerHeaderWords INTENSITY_WORDS = LAS_LAYER_HEADER_WORDS("layer replace intensity compressed");

// No bit models here: the two-byte coding makes its own symbol models.
LASlayerReplaceIntensityCompressed::LASlayerReplaceIntensityCompressed(LASheader* header, U32 modification_mask,
                                                                       const char* description)
    : LASlayerPointwise(header, modification_mask, description, 0) {
  type = LAS_LAYER_REPLACE;
  fields = LAS_LAYER_FIELD_INTENSITY;
  compression = LAS_LAYER_COMPRESSION_POINTWISE;
}

// Both flags at once is refused, leaving single-byte mode set. One flag codes just that byte, and
// neither codes both. The settings travel in the kind's own header and are read back from there.
bool LASlayerReplaceIntensityCompressed::setup(bool upper_byte_only, bool lower_byte_only) {
  if (upper_byte_only && lower_byte_only) {
    uses_both_bytes = false;
    return false;
  }
  if (upper_byte_only || lower_byte_only) {
    uses_both_bytes = false;
    uses_lower_byte = lower_byte_only;
  } else {
    uses_both_bytes = true;
  }
  return true;
}

bool LASlayerReplaceIntensityCompressed::init(ByteStreamOut* stream) {
  // The base init comes first: with a file stream it writes the record header with these settings,
  // and the code stream starts only after it.
  if (!LASlayer::init(stream)) return false;
  return coding.start(uses_both_bytes, uses_lower_byte, true) && start_encoder();
}

bool LASlayerReplaceIntensityCompressed::write_point(const LASpointModified* point) {
  // Ignoring is judged on the point as read, while the value coded is the changed one. An ignored
  // point codes nothing, so reading must skip the same points to stay in step with the code.
  if (ignore(point->original)) return true;
  coding.encode(encoder.get(), point->intensity);
  return true;
}

bool LASlayerReplaceIntensityCompressed::done(ByteStreamOut* stream) {
  // The pending code bytes go out here, so they are in the record before the base done patches it.
  finish_encoder();
  coding.finish();
  return LASlayer::done(stream);
}

bool LASlayerReplaceIntensityCompressed::init(ByteStreamIn* stream) {
  if (!LASlayer::init(stream)) return false;
  return coding.start(uses_both_bytes, uses_lower_byte, false) && start_decoder(stream);
}

bool LASlayerReplaceIntensityCompressed::read_point(LASpoint* point) {
  if (ignore(point)) return true;
  // In single-byte mode the other byte of the intensity becomes 0; the value it had is not kept.
  point->intensity = coding.decode(decoder.get());
  return true;
}

bool LASlayerReplaceIntensityCompressed::done(ByteStreamIn* stream) {
  finish_decoder();
  coding.finish();
  return LASlayer::done(stream);
}

bool LASlayerReplaceIntensityCompressed::save_specialized_header(ByteStreamOut* stream) {
  // load_specialized_header reads the settings in this same order.
  const LASlayerSetting settings[] = {{"uses_both_bytes", uses_both_bytes}, {"uses_lower_byte", uses_lower_byte}};
  return las_layer_save_settings(stream, INTENSITY_WORDS, settings);
}

bool LASlayerReplaceIntensityCompressed::load_specialized_header(ByteStreamIn* stream) {
  LASlayerSetting settings[] = {{"uses_both_bytes", 0}, {"uses_lower_byte", 0}};
  if (!las_layer_load_settings(stream, INTENSITY_WORDS, settings)) return false;
  // Any nonzero byte counts as set.
  uses_both_bytes = settings[0].value != 0;
  uses_lower_byte = settings[1].value != 0;
  return true;
}

// ------------------------------------------------------ classification raw

static const char* const CLASSIFICATION_RAW_HEADER = "layer replace classification raw specialized header";
// Every message of this kind names its own header with the same words.
static const LASlayerHeaderWords CLASSIFICATION_RAW_WORDS = {CLASSIFICATION_RAW_HEADER, CLASSIFICATION_RAW_HEADER,
                                                             CLASSIFICATION_RAW_HEADER, CLASSIFICATION_RAW_HEADER};

LASlayerReplaceClassificationRaw::LASlayerReplaceClassificationRaw(LASheader* header, U32 modification_mask,
                                                                   const char* description)
    : LASlayer(header, modification_mask, description) {
  type = LAS_LAYER_REPLACE;
  fields = LAS_LAYER_FIELD_CLASSIFICATION;
  compression = LAS_LAYER_COMPRESSION_NONE;
}

bool LASlayerReplaceClassificationRaw::init(ByteStreamOut* stream) {
  // The table and bit buffer start empty for each pass, the same way as in the reading init.
  packing.reset();
  return LASlayer::init(stream);
}

bool LASlayerReplaceClassificationRaw::write_point(const LASpointModified* point) {
  if (ignore(point->original)) return true;
  // The class value of the changed point goes through the value table. Ignored points write
  // nothing, so the reader's table grows in the same steps.
  return packing.put_value(stream_out, las_layer_class_value(point), max_value_bits);
}

bool LASlayerReplaceClassificationRaw::done(ByteStreamOut* stream) {
  // The last bits belong to the layer's own data, buffered or not.
  if (stream_out && !packing.flush(stream_out)) return false;
  return LASlayer::done(stream);
}

bool LASlayerReplaceClassificationRaw::init(ByteStreamIn* stream) {
  packing.reset();
  return LASlayer::init(stream);
}

bool LASlayerReplaceClassificationRaw::read_point(LASpoint* point) {
  if (ignore(point)) return true;
  U8 value;
  // get_value fails only on an escape after the table is full.
  if (!packing.get_value(stream_in, max_value_bits, value)) return refuse_full_table("layer replace classification raw");
  las_layer_set_class_value(point, value);
  return true;
}

bool LASlayerReplaceClassificationRaw::save_specialized_header(ByteStreamOut* stream) {
  const LASlayerSetting settings[] = {{"max_value_bits", (U8)max_value_bits}};
  return las_layer_save_settings(stream, CLASSIFICATION_RAW_WORDS, settings);
}

bool LASlayerReplaceClassificationRaw::load_specialized_header(ByteStreamIn* stream) {
  LASlayerSetting settings[] = {{"max_value_bits", 0}};
  if (!las_layer_load_settings(stream, CLASSIFICATION_RAW_WORDS, settings)) return false;
  max_value_bits = settings[0].value;
  // A width of 0, or one wider than a byte, is refused here, before any point is read with it.
  return valid_max_value_bits(max_value_bits, CLASSIFICATION_RAW_HEADER);
}

// ------------------------------------------------ classification compressed

// The classes of an empty list.
static constexpr U32 DEFAULT_CLASSES = 32;
// Symbols of the models chosen by return context and previous symbol.
static constexpr U32 RETURN_CONTEXTS = 4;
// Classes a list can hold: the header stores their number in one byte.
static constexpr U32 MAX_CLASSES = 255;

// An empty list stands for the 32 default classes, and "unchanged" takes one more symbol after the
// listed ones: 3 classes with it give 4 symbols.
static U32 classification_symbols(size_t count, bool allow_unchanged) {
  return (count ? (U32)count : DEFAULT_CLASSES) + (allow_unchanged ? 1 : 0);
}

// A single symbol would leave the code nothing to choose, as with one class and no "unchanged".
static bool enough_classification_symbols(U32 symbols) {
  if (symbols >= 2) return true;
  laserror("layer replace classification compressed needs at least 2 symbols but has %u", symbols);
  return false;
}

LASlayerReplaceClassificationCompressed::LASlayerReplaceClassificationCompressed(LASheader* header,
                                                                                 U32 modification_mask,
                                                                                 const char* description)
    : LASlayerPointwise(header, modification_mask, description, 2 * RETURN_CONTEXTS) {
  type = LAS_LAYER_REPLACE;
  fields = LAS_LAYER_FIELD_CLASSIFICATION;
  compression = LAS_LAYER_COMPRESSION_POINTWISE;
}

// Everything is checked before anything changes, so a refused setup keeps the earlier list. An
// empty list is accepted and means the default classes. Duplicate classes are kept.
bool LASlayerReplaceClassificationCompressed::setup(U32 count, const U32* classes, bool allow_unchanged) {
  if (count > MAX_CLASSES) {
    laserror("layer replace classification compressed has %u classifications but holds at most %u", count,
             MAX_CLASSES);
    return false;
  }
  for (U32 i = 0; i < count; i++) {
    if (classes[i] > 255) {
      laserror("classification[%u] of %u outside valid range", i, classes[i]);
      return false;
    }
  }
  if (!enough_classification_symbols(classification_symbols(count, allow_unchanged))) return false;
  this->classes.assign(classes, classes + count);
  this->allow_unchanged = allow_unchanged;
  return true;
}

bool LASlayerReplaceClassificationCompressed::start_coding(bool for_encoder) {
  // An empty list becomes classes 0 to 31 here, and decoded symbols then map into this list.
  if (classes.empty()) {
    for (U32 c = 0; c < DEFAULT_CLASSES; c++) classes.push_back((U8)c);
  }
  symbols = classification_symbols(classes.size(), allow_unchanged);
  if (!enough_classification_symbols(symbols)) return false;
  // The first entry of a class gives its symbol; an unlisted class has the
  // symbol of "unchanged", or none.
  const U32 unlisted = allow_unchanged ? (U32)classes.size() : U32_MAX;
  for (U32& symbol : symbol_of) symbol = unlisted;
  // Walking from the end lets earlier entries overwrite later ones: {2, 6, 2} gives class 2 the
  // symbol 0 and class 6 the symbol 1.
  for (size_t i = classes.size(); i-- > 0;) symbol_of[classes[i]] = (U32)i;
  this->for_encoder = for_encoder;
  models.clear();
  // With more than 2 symbols there is one slot for each return context and previous symbol,
  // RETURN_CONTEXTS * symbols in all, and model() fills each slot when first needed. Two symbols
  // use the bit models instead. `previous` starts at 0 on both sides.
  if (symbols > 2) models.resize(RETURN_CONTEXTS * symbols);
  previous = 0;
  return true;
}

void LASlayerReplaceClassificationCompressed::finish_coding() { models.clear(); }

// Null when the model cannot be made, which write_point and read_point turn into failure.
ArithmeticModel* LASlayerReplaceClassificationCompressed::model(U32 number) {
  std::unique_ptr<ArithmeticModel>& model = models[number];
  if (!model) model = las_layer_symbol_model(symbols, for_encoder);
  return model.get();
}

bool LASlayerReplaceClassificationCompressed::init(ByteStreamOut* stream) {
  // Started after the record header: a layer written directly stores the
  // list it was given, an empty one as none.
  if (!LASlayer::init(stream)) return false;
  return start_coding(true) && start_encoder();
}

bool LASlayerReplaceClassificationCompressed::write_point(const LASpointModified* point) {
  const LASpoint* as_read = point->original;
  if (ignore(as_read)) return true;
  // An unlisted class maps to the "unchanged" symbol, or to U32_MAX when there is none, which
  // fails the write.
  const U32 symbol = symbol_of[las_layer_class_value(point)];
  if (symbol == U32_MAX) return false;
  // The model is chosen by the return context of the point as read and by the previous symbol: 4
  // symbols, context 2 and previous 1 give model 9.
  const U32 number = symbols * las_layer_return_context(as_read) +
                     previous;
  // Two symbols go through the bit models, whose 8 slots cover 2 * context + previous.
  if (symbols == 2) {
    encoder->encodeBit(bit_model(number), symbol);
  } else {
    ArithmeticModel* m = model(number);
    if (m == nullptr) return false;
    encoder->encodeSymbol(m, symbol);
  }
  previous = symbol;
  return true;
}

bool LASlayerReplaceClassificationCompressed::done(ByteStreamOut* stream) {
  finish_encoder();
  finish_coding();
  return LASlayer::done(stream);
}

bool LASlayerReplaceClassificationCompressed::init(ByteStreamIn* stream) {
  if (!LASlayer::init(stream)) return false;
  return start_coding(false) && start_decoder(stream);
}

bool LASlayerReplaceClassificationCompressed::read_point(LASpoint* point) {
  if (ignore(point)) return true;
  const U32 number =
      symbols * las_layer_return_context(point) + previous;
  U32 symbol;
  if (symbols == 2) {
    symbol = decoder->decodeBit(bit_model(number));
  } else {
    ArithmeticModel* m = model(number);
    if (m == nullptr) return false;
    symbol = decoder->decodeSymbol(m);
  }
  // A symbol past the list is "unchanged" and leaves the class as it is.
  if (symbol < classes.size()) las_layer_set_class_value(point, classes[symbol]);
  previous = symbol;
  return true;
}

bool LASlayerReplaceClassificationCompressed::done(ByteStreamIn* stream) {
  finish_decoder();
  finish_coding();
  return LASlayer::done(stream);
}

bool LASlayerReplaceClassificationCompressed::save_specialized_header(ByteStreamOut* stream) {
  // The layout is offset_to_data (2 bytes), the count, one byte per class and allow_unchanged, so
  // offset_to_data is count + 4: 3 classes give 7. setup holds lists to 255, so the count fits its
  // byte.
  const U8 count = (U8)classes.size();
  const U16 offset_to_data = (U16)(count + 4);
  if (!las_layer_write(stream, offset_to_data)) {
    laserror("writing offset_to_data");
    return false;
  }
  if (!stream->putByte(count)) {
    laserror("writing num_classifications");
    return false;
  }
  for (U32 i = 0; i < count; i++) {
    if (!stream->putByte(classes[i])) {
      laserror("writing classification[%u]", i);
      return false;
    }
  }
  if (!stream->putByte(allow_unchanged ? 1 : 0)) {
    laserror("writing allow_unchanged");
    return false;
  }
  return true;
}

bool LASlayerReplaceClassificationCompressed::load_specialized_header(ByteStreamIn* stream) {
  U16 offset_to_data = 0;
  if (!las_layer_read(stream, offset_to_data)) {
    laserror("reading offset_to_data");
    return false;
  }
  U8 count = 0;
  if (!las_layer_read(stream, count)) {
    laserror("reading num_classifications");
    return false;
  }
  // Checked before the classes are read, so a record too short for its own list is refused. Bytes
  // beyond the list and the flag are skipped below.
  if (offset_to_data < count + 4u) {
    laserror("offset_to_data %d < 3+%u+1", (int)offset_to_data, (U32)count);
    return false;
  }
  classes.resize(count);
  for (U32 i = 0; i < count; i++) {
    if (!las_layer_read(stream, classes[i])) {
      laserror("reading classification_byte[%u]", i);
      return false;
    }
  }
  U8 allow = 0;
  if (!las_layer_read(stream, allow)) {
    laserror("reading allow_unchanged");
    return false;
  }
  // Only the byte 1 sets the flag; other nonzero bytes read as false.
  allow_unchanged = allow == 1;
  if (!las_layer_skip(stream, offset_to_data - (count + 4u))) {
    laserror("reading extra bytes");
    return false;
  }
  // A list loaded empty is filled with the default classes when decoding starts.
  return enough_classification_symbols(classification_symbols(classes.size(), allow_unchanged));
}

// -------------------------------------------------------------- user data raw

static const LASlayerHeaderWords USER_DATA_RAW_WORDS = LAS_LAYER_HEADER_WORDS("layer replace user data raw");

LASlayerReplaceUserDataRaw::LASlayerReplaceUserDataRaw(LASheader* header, U32 modification_mask,
                                                       const char* description)
    : LASlayer(header, modification_mask, description) {
  type = LAS_LAYER_REPLACE;
  fields = LAS_LAYER_FIELD_USER_DATA;
  compression = LAS_LAYER_COMPRESSION_NONE;
}

bool LASlayerReplaceUserDataRaw::init(ByteStreamOut* stream) {
  packing.reset();
  return LASlayer::init(stream);
}

bool LASlayerReplaceUserDataRaw::write_point(const LASpointModified* point) {
  if (ignore(point->original)) return true;
  // There are three modes: a value table; whole bytes when the width is 8; or the low
  // max_value_bits bits of each value packed into words, with higher bits dropped.
  if (few_values) return packing.put_value(stream_out, point->user_data, max_value_bits);
  if (max_value_bits > 7) return stream_out->putByte(point->user_data);
  return packing.put_bits(stream_out, point->user_data, max_value_bits);
}

bool LASlayerReplaceUserDataRaw::done(ByteStreamOut* stream) {
  // In whole-byte mode nothing is ever pending, so the flush writes nothing.
  if (stream_out && !packing.flush(stream_out)) return false;
  return LASlayer::done(stream);
}

bool LASlayerReplaceUserDataRaw::init(ByteStreamIn* stream) {
  packing.reset();
  return LASlayer::init(stream);
}

bool LASlayerReplaceUserDataRaw::read_point(LASpoint* point) {
  if (ignore(point)) return true;
  if (few_values) {
    if (!packing.get_value(stream_in, max_value_bits, point->user_data)) {
      return refuse_full_table("layer replace user data raw");
    }
  } else if (max_value_bits > 7) {
    // Must take the same mode as write_point; the settings read from the kind's header decide it.
    point->user_data = (U8)stream_in->getByte();
  } else {
    point->user_data = (U8)packing.get_bits(stream_in, max_value_bits);
  }
  return true;
}

bool LASlayerReplaceUserDataRaw::save_specialized_header(ByteStreamOut* stream) {
  // few_values comes first, then max_value_bits, the order load_specialized_header reads them in.
  const LASlayerSetting settings[] = {{"few_values", few_values}, {"max_value_bits", (U8)max_value_bits}};
  return las_layer_save_settings(stream, USER_DATA_RAW_WORDS, settings);
}

bool LASlayerReplaceUserDataRaw::load_specialized_header(ByteStreamIn* stream) {
  LASlayerSetting settings[] = {{"few_values", 0}, {"max_value_bits", 0}};
  if (!las_layer_load_settings(stream, USER_DATA_RAW_WORDS, settings)) return false;
  few_values = settings[0].value != 0;
  max_value_bits = settings[1].value;
  return valid_max_value_bits(max_value_bits, USER_DATA_RAW_WORDS.specialized);
}

// ------------------------------------------------------- user data compressed

static const LASlayerHeaderWords USER_DATA_WORDS = LAS_LAYER_HEADER_WORDS("layer replace user data compressed");

// The range must hold at least two values, so each symbol model gets the 2 symbols it needs at
// least.
static bool valid_user_data_range(U32 min_value, U32 max_value) {
  if (min_value < max_value) return true;
  laserror("layer replace user data compressed has min_value %u not below max_value %u", min_value, max_value);
  return false;
}

LASlayerReplaceUserDataCompressed::LASlayerReplaceUserDataCompressed(LASheader* header, U32 modification_mask,
                                                                     const char* description)
    : LASlayerPointwise(header, modification_mask, description, 0) {
  type = LAS_LAYER_REPLACE;
  fields = LAS_LAYER_FIELD_USER_DATA;
  compression = LAS_LAYER_COMPRESSION_POINTWISE;
}

// Both bounds must be bytes and min must be below max. Nothing changes on a refusal.
bool LASlayerReplaceUserDataCompressed::setup(U32 min_value, U32 max_value) {
  if (min_value > 255) {
    laserror("user data min_value of %u outside valid range", min_value);
    return false;
  }
  if (max_value > 255) {
    laserror("user data max_value of %u outside valid range", max_value);
    return false;
  }
  if (!valid_user_data_range(min_value, max_value)) return false;
  this->min_value = min_value;
  this->max_value = max_value;
  return true;
}

bool LASlayerReplaceUserDataCompressed::start_coding(bool for_encoder) {
  if (!valid_user_data_range(min_value, max_value)) return false;
  this->for_encoder = for_encoder;
  models.clear();
  // There is one symbol per value in the range, and as many models, chosen by the previous symbol:
  // min 2 and max 5 give 4 symbols and 4 models of 4 symbols each.
  models.resize(max_value - min_value + 1);
  previous = 0;
  return true;
}

ArithmeticModel* LASlayerReplaceUserDataCompressed::model(U32 number) {
  std::unique_ptr<ArithmeticModel>& model = models[number];
  if (!model) model = las_layer_symbol_model((U32)models.size(), for_encoder);
  return model.get();
}

bool LASlayerReplaceUserDataCompressed::init(ByteStreamOut* stream) {
  if (!LASlayer::init(stream)) return false;
  return start_coding(true) && start_encoder();
}

bool LASlayerReplaceUserDataCompressed::write_point(const LASpointModified* point) {
  if (ignore(point->original)) return true;
  // A value below min_value wraps to a huge symbol, and one above max_value also reaches past the
  // range, so both fail the write instead of being coded.
  const U32 symbol = (U32)point->user_data - min_value;
  if (symbol >= models.size()) return false;
  ArithmeticModel* m = model(previous);
  if (m == nullptr) return false;
  encoder->encodeSymbol(m, symbol);
  previous = symbol;
  return true;
}

bool LASlayerReplaceUserDataCompressed::done(ByteStreamOut* stream) {
  finish_encoder();
  models.clear();
  return LASlayer::done(stream);
}

bool LASlayerReplaceUserDataCompressed::init(ByteStreamIn* stream) {
  if (!LASlayer::init(stream)) return false;
  return start_coding(false) && start_decoder(stream);
}

bool LASlayerReplaceUserDataCompressed::read_point(LASpoint* point) {
  if (ignore(point)) return true;
  ArithmeticModel* m = model(previous);
  if (m == nullptr) return false;
  const U32 symbol = decoder->decodeSymbol(m);
  // Adds min_value back: min 2 and symbol 3 give 5.
  point->user_data = (U8)(min_value + symbol);
  previous = symbol;
  return true;
}

bool LASlayerReplaceUserDataCompressed::done(ByteStreamIn* stream) {
  finish_decoder();
  models.clear();
  return LASlayer::done(stream);
}

bool LASlayerReplaceUserDataCompressed::save_specialized_header(ByteStreamOut* stream) {
  const LASlayerSetting settings[] = {{"min_value", (U8)min_value}, {"max_value", (U8)max_value}};
  return las_layer_save_settings(stream, USER_DATA_WORDS, settings);
}

bool LASlayerReplaceUserDataCompressed::load_specialized_header(ByteStreamIn* stream) {
  LASlayerSetting settings[] = {{"min_value", 0}, {"max_value", 0}};
  if (!las_layer_load_settings(stream, USER_DATA_WORDS, settings)) return false;
  min_value = settings[0].value;
  max_value = settings[1].value;
  return valid_user_data_range(min_value, max_value);
}
