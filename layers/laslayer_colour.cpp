// The colour kinds: RGB raw, RGB coded with predictions from the change of
// red, and NIR in the two-byte value coding.
#include "layers/laslayer_colour.hpp"

#include "compressor/arithmeticdecoder.hpp"
#include "compressor/arithmeticencoder.hpp"
#include "core/lasmessage.hpp"
#include "layers/laslayer_io.hpp"

// Indices into the point's rgb array; the NIR kind reads and writes the fourth entry, rgb[NIR].
static constexpr U32 RED = 0, GREEN = 1, BLUE = 2, NIR = 3;

// A point that has no colour announces one: the layer gives it.
static void add_rgb(LASpoint* point) {
  // A point that already has colour keeps its record size, so calling this from both coded kinds,
  // or more than once, never adds the 6 bytes (three 16-bit values) twice.
  if (point->has_rgb) return;
  point->record_size += 6;
  point->has_rgb = true;
}

// The header of the coded kinds: which bytes are stored, and whether points
// the ignore rules name read back without colour.
static bool save_coded_colour_settings(ByteStreamOut* stream, const LASlayerHeaderWords& words, bool uses_both_bytes,
                                       bool uses_lower_byte, bool zero_ignored) {
  // The loader reads these back by position, settings[0] to settings[2], so this order and the
  // order in load_coded_colour_settings must stay the same.
  const LASlayerSetting settings[] = {
      {"uses_both_bytes", uses_both_bytes}, {"uses_lower_byte", uses_lower_byte}, {"zero_ignored", zero_ignored}};
  return las_layer_save_settings(stream, words, settings);
}

static bool load_coded_colour_settings(ByteStreamIn* stream, const LASlayerHeaderWords& words, bool& uses_both_bytes,
                                       bool& uses_lower_byte, bool& zero_ignored) {
  // Each value starts at 0 and takes what the stored header holds; the flags are any value not 0.
  LASlayerSetting settings[] = {{"uses_both_bytes", 0}, {"uses_lower_byte", 0}, {"zero_ignored", 0}};
  if (!las_layer_load_settings(stream, words, settings)) return false;
  uses_both_bytes = settings[0].value != 0;
  uses_lower_byte = settings[1].value != 0;
  zero_ignored = settings[2].value != 0;
  return true;
}

// ----------------------------------------------------------------- RGB raw

static const LASlayerHeaderWords RGB_RAW_WORDS = LAS_LAYER_HEADER_WORDS("layer add RGB raw");

LASlayerAddRGBRaw::LASlayerAddRGBRaw(LASheader* header, U32 modification_mask, const char* description)
    : LASlayer(header, modification_mask, description) {
  type = LAS_LAYER_ADD;
  fields = LAS_LAYER_FIELD_RGB;
  compression = LAS_LAYER_COMPRESSION_NONE;
}

// Ignored points write nothing, and read_point skips the points ignore names, so writer and reader
// must name the same points or every later value is read from the wrong place.
bool LASlayerAddRGBRaw::write_point(const LASpointModified* point) {
  if (stream_out == nullptr) return false;
  if (ignore(point->original)) return true;
  return las_layer_write(stream_out, point->rgb[RED]) && las_layer_write(stream_out, point->rgb[GREEN]) &&
         las_layer_write(stream_out, point->rgb[BLUE]);
}

bool LASlayerAddRGBRaw::read_point(LASpoint* point) {
  if (stream_in == nullptr) return false;
  if (ignore(point)) return true;
  // Throws at the end of the data, as the streams do.
  for (U32 channel = RED; channel <= BLUE; channel++) stream_in->get16bitsLE((U8*)&point->rgb[channel]);
  return true;
}

// Only the flag is stored; write_point and read_point do not look at it.
bool LASlayerAddRGBRaw::save_specialized_header(ByteStreamOut* stream) {
  const LASlayerSetting settings[] = {{"lower_byte_zero", lower_byte_zero}};
  return las_layer_save_settings(stream, RGB_RAW_WORDS, settings);
}

bool LASlayerAddRGBRaw::load_specialized_header(ByteStreamIn* stream) {
  LASlayerSetting settings[] = {{"lower_byte_zero", 0}};
  if (!las_layer_load_settings(stream, RGB_RAW_WORDS, settings)) return false;
  lower_byte_zero = settings[0].value != 0;
  return true;
}

// ---------------------------------------------------------- RGB compressed

static const LASlayerHeaderWords RGB_WORDS = LAS_LAYER_HEADER_WORDS("layer add RGB compressed");

// Predictions stay within a byte.
static inline U32 clamp_byte(I32 value) { return value <= 0 ? 0 : (value >= 255 ? 255 : (U32)value); }
static inline U32 low(U32 value) { return value & 0xFF; }
// Meant for 16-bit values: high gives the upper 8 bits, low the lower 8.
static inline U32 high(U32 value) { return value >> 8; }

// The bits of the change symbol with both bytes: which bytes differ from the
// last colour, and whether the colour is not grey.
constexpr U32 RED_LOW = 1, RED_HIGH = 2, GREEN_LOW = 4, GREEN_HIGH = 8, BLUE_LOW = 16, BLUE_HIGH = 32;
// With the six byte bits below it, the change symbol with both bytes runs from 0 to 127; with one
// byte, the four bits give 0 to 15.
constexpr U32 NOT_GREY = 64;
// With one byte.
constexpr U32 RED_BYTE = 1, GREEN_BYTE = 2, BLUE_BYTE = 4, NOT_GREY_BYTE = 8;

LASlayerAddRGBCompressed::LASlayerAddRGBCompressed(LASheader* header, U32 modification_mask, const char* description)
    : LASlayerPointwise(header, modification_mask, description, 0) {
  type = LAS_LAYER_ADD;
  fields = LAS_LAYER_FIELD_RGB;
  compression = LAS_LAYER_COMPRESSION_POINTWISE;
}

// Encoder and decoder both start here, so both begin from the same empty models and from a last
// colour of 0, 0, 0, against which the first point is coded.
bool LASlayerAddRGBCompressed::start_coding(bool for_encoder) {
  // 128 and 16 are the ranges of the change symbol with both bytes or with one.
  change = las_layer_symbol_model(uses_both_bytes ? 128 : 16, for_encoder);
  bool made = change != nullptr;
  for (U32 channel = RED; channel <= BLUE; channel++) {
    lower[channel] = las_layer_symbol_model(256, for_encoder);
    upper[channel] = uses_both_bytes ? las_layer_symbol_model(256, for_encoder) : nullptr;
    // upper models are left null with one byte, so only the models the settings need count toward
    // success.
    made = made && lower[channel] && (upper[channel] || !uses_both_bytes);
  }
  last[RED] = last[GREEN] = last[BLUE] = 0;
  return made;
}

void LASlayerAddRGBCompressed::finish_coding() {
  change.reset();
  for (U32 channel = RED; channel <= BLUE; channel++) {
    lower[channel].reset();
    upper[channel].reset();
  }
}

// The base layer first, then the models, then the encoder that uses them; any failure stops the
// rest.
bool LASlayerAddRGBCompressed::init(ByteStreamOut* stream) {
  if (!LASlayer::init(stream)) return false;
  return start_coding(true) && start_encoder();
}

// The differences inside the predictions are signed: red falling from 250 to
// 5 is -245, not 11.
bool LASlayerAddRGBCompressed::write_point(const LASpointModified* point) {
  // An ignored point leaves last alone, so the next coded point is predicted from the last coded
  // one.
  if (ignore(point->original)) return true;
  const U32 r = point->rgb[RED], g = point->rgb[GREEN], b = point->rgb[BLUE];
  const U32 lr = last[RED], lg = last[GREEN], lb = last[BLUE];
  ArithmeticEncoder* coder = encoder.get();
  if (uses_both_bytes) {
    // Example: last (0x1020, 0x1030, 0x1040) and new (0x1025, 0x1035, 0x1040) give RED_LOW,
    // GREEN_LOW and NOT_GREY, so s is 1+4+64 = 69.
    const U32 s = (low(r) != low(lr) ? RED_LOW : 0) | (high(r) != high(lr) ? RED_HIGH : 0) |
                  (low(g) != low(lg) ? GREEN_LOW : 0) | (high(g) != high(lg) ? GREEN_HIGH : 0) |
                  (low(b) != low(lb) ? BLUE_LOW : 0) | (high(b) != high(lb) ? BLUE_HIGH : 0) |
                  (r != g || r != b ? NOT_GREY : 0);
    coder->encodeSymbol(change.get(), s);
    // The casts to U8 below keep each difference modulo 256, so red falling from 250 to 5 is sent
    // as 11, and the decoder adds it back with the same wraparound.
    const I32 dl = (I32)low(r) - (I32)low(lr);
    const I32 dh = (I32)high(r) - (I32)high(lr);
    if (s & RED_LOW) coder->encodeSymbol(lower[RED].get(), (U8)dl);
    if (s & RED_HIGH) coder->encodeSymbol(upper[RED].get(), (U8)dh);
    // A grey colour sends nothing for green and blue: the decoder sets both to red.
    if (s & NOT_GREY) {
      // Green is predicted as its last low byte moved by red's change, clamped to 0 to 255; in the
      // example of s, 0x30 + 5 = 0x35 equals the new green, so the symbol is 0.
      if (s & GREEN_LOW) coder->encodeSymbol(lower[GREEN].get(), (U8)(low(g) - clamp_byte(dl + (I32)low(lg))));
      if (s & BLUE_LOW) {
        // Blue is predicted from the mean of red's and green's changes, truncated toward zero (5
        // and 3 give 4), added to the last blue; green is coded before blue because the decoder
        // needs green's value for this prediction.
        const I32 prediction = (dl + (I32)low(g) - (I32)low(lg)) / 2 + (I32)low(lb);
        coder->encodeSymbol(lower[BLUE].get(), (U8)(low(b) - clamp_byte(prediction)));
      }
      // The high bytes follow the low bytes in the same order as read_point decodes them; changing
      // the order here breaks decoding.
      if (s & GREEN_HIGH) coder->encodeSymbol(upper[GREEN].get(), (U8)(high(g) - clamp_byte(dh + (I32)high(lg))));
      if (s & BLUE_HIGH) {
        const I32 prediction = (dh + (I32)high(g) - (I32)high(lg)) / 2 + (I32)high(lb);
        coder->encodeSymbol(upper[BLUE].get(), (U8)(high(b) - clamp_byte(prediction)));
      }
    }
    last[RED] = (U16)r;
    last[GREEN] = (U16)g;
    last[BLUE] = (U16)b;
    return true;
  }
  // With one byte, last holds bytes, so the chosen byte of each channel is compared with it
  // directly.
  const U32 rb = uses_lower_byte ? low(r) : high(r);
  const U32 gb = uses_lower_byte ? low(g) : high(g);
  const U32 bb = uses_lower_byte ? low(b) : high(b);
  const U32 s = (rb != lr ? RED_BYTE : 0) | (gb != lg ? GREEN_BYTE : 0) | (bb != lb ? BLUE_BYTE : 0) |
                (gb != rb || bb != rb ? NOT_GREY_BYTE : 0);
  coder->encodeSymbol(change.get(), s);
  const I32 d = (I32)rb - (I32)lr;
  if (s & RED_BYTE) coder->encodeSymbol(lower[RED].get(), (U8)d);
  if (s & NOT_GREY_BYTE) {
    if (s & GREEN_BYTE) coder->encodeSymbol(lower[GREEN].get(), (U8)(gb - clamp_byte(d + (I32)lg)));
    if (s & BLUE_BYTE) {
      const I32 prediction = (d + (I32)gb - (I32)lg) / 2 + (I32)lb;
      coder->encodeSymbol(lower[BLUE].get(), (U8)(bb - clamp_byte(prediction)));
    }
  }
  last[RED] = (U16)rb;
  last[GREEN] = (U16)gb;
  last[BLUE] = (U16)bb;
  return true;
}

// Ends in the reverse order of init: encoder, models, then the base layer.
bool LASlayerAddRGBCompressed::done(ByteStreamOut* stream) {
  finish_encoder();
  finish_coding();
  return LASlayer::done(stream);
}

bool LASlayerAddRGBCompressed::init(ByteStreamIn* stream) {
  if (!LASlayer::init(stream)) return false;
  return start_coding(false) && start_decoder(stream);
}

// The point gets room for colour before read_point fills it.
bool LASlayerAddRGBCompressed::update_laspoint(const LASheader*, LASpoint* point) const {
  add_rgb(point);
  return true;
}

bool LASlayerAddRGBCompressed::read_point(LASpoint* point) {
  // Without zero_ignored the ignored point keeps whatever colour it had; last is left alone, as
  // the writer leaves it.
  if (ignore(point)) {
    if (zero_ignored) point->rgb[RED] = point->rgb[GREEN] = point->rgb[BLUE] = 0;
    return true;
  }
  const U32 lr = last[RED], lg = last[GREEN], lb = last[BLUE];
  ArithmeticDecoder* coder = decoder.get();
  if (uses_both_bytes) {
    const U32 s = coder->decodeSymbol(change.get());
    // Adding the symbol to the last byte modulo 256 undoes the writer's difference: a last of 250
    // and a symbol of 11 give 261, kept as 5.
    const U32 r_low = s & RED_LOW ? (U8)(coder->decodeSymbol(lower[RED].get()) + low(lr)) : low(lr);
    const U32 r_high = s & RED_HIGH ? (U8)(coder->decodeSymbol(upper[RED].get()) + high(lr)) : high(lr);
    const U32 r = (r_high << 8) | r_low;
    // A grey colour has green and blue equal to red.
    U32 g = r, b = r;
    if (s & NOT_GREY) {
      // Recomputed from the decoded red, these equal the writer's signed dl and dh, so the
      // predictions match.
      const I32 dl = (I32)r_low - (I32)low(lr);
      const I32 dh = (I32)r_high - (I32)high(lr);
      // A byte not flagged in s is the same as the last one.
      const U32 g_low =
          s & GREEN_LOW ? (U8)(coder->decodeSymbol(lower[GREEN].get()) + clamp_byte(dl + (I32)low(lg))) : low(lg);
      U32 b_low = low(lb);
      if (s & BLUE_LOW) {
        const I32 prediction = (dl + (I32)g_low - (I32)low(lg)) / 2 + (I32)low(lb);
        b_low = (U8)(coder->decodeSymbol(lower[BLUE].get()) + clamp_byte(prediction));
      }
      const U32 g_high =
          s & GREEN_HIGH ? (U8)(coder->decodeSymbol(upper[GREEN].get()) + clamp_byte(dh + (I32)high(lg))) : high(lg);
      U32 b_high = high(lb);
      if (s & BLUE_HIGH) {
        const I32 prediction = (dh + (I32)g_high - (I32)high(lg)) / 2 + (I32)high(lb);
        b_high = (U8)(coder->decodeSymbol(upper[BLUE].get()) + clamp_byte(prediction));
      }
      g = (g_high << 8) | g_low;
      b = (b_high << 8) | b_low;
    }
    // last keeps the whole 16-bit colour, as the writer keeps it.
    point->rgb[RED] = last[RED] = (U16)r;
    point->rgb[GREEN] = last[GREEN] = (U16)g;
    point->rgb[BLUE] = last[BLUE] = (U16)b;
    return true;
  }
  const U32 s = coder->decodeSymbol(change.get());
  // With one byte, lr, lg and lb are the last bytes themselves.
  const U32 rb = s & RED_BYTE ? (U8)(coder->decodeSymbol(lower[RED].get()) + lr) : lr;
  U32 gb = rb, bb = rb;
  if (s & NOT_GREY_BYTE) {
    const I32 d = (I32)rb - (I32)lr;
    gb = s & GREEN_BYTE ? (U8)(coder->decodeSymbol(lower[GREEN].get()) + clamp_byte(d + (I32)lg)) : lg;
    bb = lb;
    if (s & BLUE_BYTE) {
      const I32 prediction = (d + (I32)gb - (I32)lg) / 2 + (I32)lb;
      bb = (U8)(coder->decodeSymbol(lower[BLUE].get()) + clamp_byte(prediction));
    }
  }
  last[RED] = (U16)rb;
  last[GREEN] = (U16)gb;
  last[BLUE] = (U16)bb;
  // The byte goes back to its place: the upper byte 0x12 reads as 0x1200, its lower byte 0; the
  // lower byte reads as itself with an upper byte of 0.
  const U32 shift = uses_lower_byte ? 0 : 8;
  point->rgb[RED] = (U16)(rb << shift);
  point->rgb[GREEN] = (U16)(gb << shift);
  point->rgb[BLUE] = (U16)(bb << shift);
  return true;
}

bool LASlayerAddRGBCompressed::done(ByteStreamIn* stream) {
  finish_decoder();
  finish_coding();
  return LASlayer::done(stream);
}

// The same three settings, in the same order, as the NIR kind.
bool LASlayerAddRGBCompressed::save_specialized_header(ByteStreamOut* stream) {
  return save_coded_colour_settings(stream, RGB_WORDS, uses_both_bytes, uses_lower_byte, zero_ignored);
}

bool LASlayerAddRGBCompressed::load_specialized_header(ByteStreamIn* stream) {
  return load_coded_colour_settings(stream, RGB_WORDS, uses_both_bytes, uses_lower_byte, zero_ignored);
}

// ---------------------------------------------------------- NIR compressed

static const LASlayerHeaderWords NIR_WORDS = LAS_LAYER_HEADER_WORDS("layer add NIR compressed");

LASlayerAddNIRCompressed::LASlayerAddNIRCompressed(LASheader* header, U32 modification_mask, const char* description)
    : LASlayerPointwise(header, modification_mask, description, 0) {
  type = LAS_LAYER_ADD;
  fields = LAS_LAYER_FIELD_NIR;
  compression = LAS_LAYER_COMPRESSION_POINTWISE;
}

// coding.start zeroes the last value, so each pass begins the same on both sides.
bool LASlayerAddNIRCompressed::init(ByteStreamOut* stream) {
  if (!LASlayer::init(stream)) return false;
  return coding.start(uses_both_bytes, uses_lower_byte, true) && start_encoder();
}

// An ignored point codes nothing and leaves the last value of the coding as it was.
bool LASlayerAddNIRCompressed::write_point(const LASpointModified* point) {
  if (ignore(point->original)) return true;
  coding.encode(encoder.get(), point->rgb[NIR]);
  return true;
}

bool LASlayerAddNIRCompressed::done(ByteStreamOut* stream) {
  finish_encoder();
  coding.finish();
  return LASlayer::done(stream);
}

bool LASlayerAddNIRCompressed::init(ByteStreamIn* stream) {
  if (!LASlayer::init(stream)) return false;
  return coding.start(uses_both_bytes, uses_lower_byte, false) && start_decoder(stream);
}

// The NIR value lives in the fourth rgb entry, so the point takes colour as well as NIR.
bool LASlayerAddNIRCompressed::update_laspoint(const LASheader*, LASpoint* point) const {
  add_rgb(point);
  if (!point->has_nir) {
    point->record_size += 2;
    point->has_nir = true;
  }
  return true;
}

// Without zero_ignored an ignored point keeps the NIR value it had.
bool LASlayerAddNIRCompressed::read_point(LASpoint* point) {
  if (ignore(point)) {
    if (zero_ignored) point->rgb[NIR] = 0;
    return true;
  }
  point->rgb[NIR] = coding.decode(decoder.get());
  return true;
}

bool LASlayerAddNIRCompressed::done(ByteStreamIn* stream) {
  finish_decoder();
  coding.finish();
  return LASlayer::done(stream);
}

bool LASlayerAddNIRCompressed::save_specialized_header(ByteStreamOut* stream) {
  return save_coded_colour_settings(stream, NIR_WORDS, uses_both_bytes, uses_lower_byte, zero_ignored);
}

bool LASlayerAddNIRCompressed::load_specialized_header(ByteStreamIn* stream) {
  return load_coded_colour_settings(stream, NIR_WORDS, uses_both_bytes, uses_lower_byte, zero_ignored);
}
