// The shared procedures of the item coders (see lasitemcoding.hpp): the
// return tables, the GPS time sequences and the colour difference coding.
#include "compressor/lasitemcoding.hpp"

// Row: number of returns 0-7; column: return number 0-7.
const U8 number_return_map[64] = {
    15, 14, 13, 12, 11, 10, 9,  8,   //
    14, 0,  1,  3,  6,  10, 10, 9,   //
    13, 1,  2,  4,  7,  11, 11, 10,  //
    12, 3,  4,  5,  8,  12, 12, 11,  //
    11, 6,  7,  8,  9,  13, 13, 12,  //
    10, 10, 11, 12, 13, 14, 14, 13,  //
    9,  10, 11, 12, 13, 14, 15, 14,  //
    8,  9,  10, 11, 12, 13, 14, 15,
};

// Row n, column r holds |n - r|; for example n = 3, r = 1 is entry 25, level 2.
const U8 number_return_level[64] = {
    0, 1, 2, 3, 4, 5, 6, 7,  //
    1, 0, 1, 2, 3, 4, 5, 6,  //
    2, 1, 0, 1, 2, 3, 4, 5,  //
    3, 2, 1, 0, 1, 2, 3, 4,  //
    4, 3, 2, 1, 0, 1, 2, 3,  //
    5, 4, 3, 2, 1, 0, 1, 2,  //
    6, 5, 4, 3, 2, 1, 0, 1,  //
    7, 6, 5, 4, 3, 2, 1, 0,
};

// ------------------------------------------------------------------ GPS time

namespace {

// Nine contexts: 0 for a sequence's first difference, 1 to 7 from gps_multiplier_code, and 8 for
// the high half of a new sequence's time.
constexpr U32 TIME_CONTEXTS = 9;
constexpr U32 CONTEXT_FIRST_DELTA = 0;
constexpr U32 CONTEXT_NEW_SEQUENCE = 8;

// The product is taken in unsigned arithmetic so that an overflow wraps the same way on both sides
// instead of being undefined; 500 times a reference near 2^30 is one such case.
I32 wrapping_product(I32 factor, I32 delta) { return (I32)((U32)factor * (U32)delta); }
// The upper 32 bits, read as signed, so that a new sequence's high half can be coded against the
// current one's.
I32 high_half(U64 time) { return (I32)(U32)(time >> 32); }

}  // namespace

I32 gps_time_multiplier(I32 difference, I32 reference) {
  // The quotient is formed in single precision on purpose: every reader of
  // these files rounds it the same way.
  const F32 quotient = (F32)difference / (F32)reference;
  // Rounds half away from zero because the later cast truncates: 2.5 becomes 3.0 and then 3, and
  // -2.5 becomes -3.0 and then -3.
  const F64 rounded = (quotient < 0) ? (F64)quotient - 0.5 : (F64)quotient + 0.5;
  // The negated comparisons also send NaN and infinities to I32_MIN, which gps_multiplier_code
  // turns into the outlier with factor -10.
  if (!(rounded < 2147483648.0) || !(rounded > -2147483649.0)) return I32_MIN;
  return (I32)rounded;
}

GpsTimeWriter::GpsTimeWriter(ArithmeticEncoder* enc, bool with_unchanged_symbol)
    : enc(enc),
      symbols(with_unchanged_symbol),
      multiplier_model(make_model(enc, symbols.multiplier_models())),
      zero_delta_model(make_model(enc, symbols.zero_delta_models())),
      time_coder(enc, 32, TIME_CONTEXTS, 8, 0) {}

void GpsTimeWriter::init(U64 first_time) {
  seq.reset(first_time);
  enc->initSymbolModel(multiplier_model.get());
  enc->initSymbolModel(zero_delta_model.get());
  time_coder.initCompressor();
}

// Each pass codes one symbol. The loop repeats only after a switch symbol, and then codes the same
// time against the sequence it switched to.
void GpsTimeWriter::write(U64 time) {
  for (;;) {
    const U32 s = seq.current;
    const I64 d = (I64)(time - seq.time[s]);
    // A sequence with no reference difference yet uses the small model. With the unchanged symbol
    // its symbols are 0 unchanged, 1 fits, 2 new, and 3 to 5 for switching 1 to 3 sequences ahead,
    // which makes 6.
    if (seq.delta[s] == 0) {
      ArithmeticModel* m = zero_delta_model.get();
      if (symbols.unchanged && time == seq.time[s]) {
        enc->encodeSymbol(m, 0);
        return;
      }
      if (fits_in_32_bits(d)) {
        enc->encodeSymbol(m, symbols.zero_fit());
        // The first difference is coded against 0 and becomes the sequence's reference.
        time_coder.compress(enc, 0, (I32)d, CONTEXT_FIRST_DELTA);
        seq.delta[s] = (I32)d;
        seq.outliers[s] = 0;
        seq.time[s] = time;
        return;
      }
      // The switch symbol is zero_new() + i, and the reader recovers i by subtracting zero_new().
      if (switch_to_fitting_sequence(time, m, symbols.zero_new() + 1)) continue;
      enc->encodeSymbol(m, symbols.zero_new());
    } else {
      ArithmeticModel* m = multiplier_model.get();
      if (symbols.unchanged && time == seq.time[s]) {
        enc->encodeSymbol(m, 511);
        return;
      }
      if (fits_in_32_bits(d)) {
        // Multiplier model symbols: 0 to 510 for multipliers, 511 for unchanged, 512 for new, and
        // 513 to 515 for switches. For example, with reference 10 and d = 31 the multiplier is 3,
        // so the symbol is 3 in context 2, the prediction is 30 and the corrector is 1.
        const GpsMultiplierCode code = gps_multiplier_code(gps_time_multiplier((I32)d, seq.delta[s]));
        enc->encodeSymbol(m, code.symbol);
        time_coder.compress(enc, wrapping_product(code.factor, seq.delta[s]), (I32)d, code.context);
        if (code.symbol == 1) seq.outliers[s] = 0;
        // Only symbol 1 clears the count; other non-outlier multipliers leave it as it is.
        if (code.outlier) seq.count_outlier(s, (I32)d);
        seq.time[s] = time;
        return;
      }
      if (switch_to_fitting_sequence(time, m, symbols.multiplier_new() + 1)) continue;
      enc->encodeSymbol(m, symbols.multiplier_new());
    }
    // Reached only when neither the current sequence nor any other fits.
    start_sequence(time);
    return;
  }
}

// A time that fits one of the other three sequences switches to it and is
// then coded against it.
bool GpsTimeWriter::switch_to_fitting_sequence(U64 time, ArithmeticModel* model, U32 first_switch_symbol) {
  for (U32 i = 1; i <= 3; i++) {
    // The other sequences are tried in the order current + 1, + 2, + 3 modulo 4, the same order
    // the reader's symbol arithmetic assumes.
    const U32 other = (seq.current + i) & 3;
    if (fits_in_32_bits((I64)(time - seq.time[other]))) {
      enc->encodeSymbol(model, first_switch_symbol + i - 1);
      seq.current = other;
      return true;
    }
  }
  return false;
}

void GpsTimeWriter::start_sequence(U64 time) {
  // The high half is coded against the current sequence before `current` moves, and the low half
  // is written raw. The reader must read them in this order.
  time_coder.compress(enc, high_half(seq.time[seq.current]), high_half(time), CONTEXT_NEW_SEQUENCE);
  enc->writeInt((U32)time);
  // `newest` cycles 0 to 3, so a new sequence takes the slot after the last one started.
  seq.newest = (seq.newest + 1) & 3;
  seq.current = seq.newest;
  seq.time[seq.current] = time;
  seq.delta[seq.current] = 0;
  seq.outliers[seq.current] = 0;
}

// 32 bits with a value range of 0 gives the full 32-bit range, the same as the writer's.
GpsTimeReader::GpsTimeReader(ArithmeticDecoder* dec, bool with_unchanged_symbol)
    : dec(dec),
      symbols(with_unchanged_symbol),
      multiplier_model(make_model(dec, symbols.multiplier_models())),
      zero_delta_model(make_model(dec, symbols.zero_delta_models())),
      time_coder(dec, 32, TIME_CONTEXTS, 8, 0) {}

void GpsTimeReader::init(U64 first_time) {
  seq.reset(first_time);
  dec->initSymbolModel(multiplier_model.get());
  dec->initSymbolModel(zero_delta_model.get());
  time_coder.initDecompressor();
}

U64 GpsTimeReader::read() {
  for (;;) {
    const U32 s = seq.current;
    if (seq.delta[s] == 0) {
      const U32 symbol = dec->decodeSymbol(zero_delta_model.get());
      if (symbol == symbols.zero_fit()) {
        const I32 d = time_coder.decompress(dec, 0, CONTEXT_FIRST_DELTA);
        seq.delta[s] = d;
        seq.outliers[s] = 0;
        seq.time[s] += (U64)(I64)d;
      } else if (symbol == symbols.zero_new()) {
        start_sequence();
      } else if (symbol > symbols.zero_new()) {
        seq.current = (s + symbol - symbols.zero_new()) & 3;
        continue;
      }
      // else: the time is unchanged
    } else {
      const U32 symbol = dec->decodeSymbol(multiplier_model.get());
      // Every symbol up to 510 is a multiplier in both symbol layouts.
      if (symbol <= 510) {
        const GpsMultiplierCode code = gps_multiplier_code_of_symbol(symbol);
        const I32 d = time_coder.decompress(dec, wrapping_product(code.factor, seq.delta[s]), code.context);
        seq.time[s] += (U64)(I64)d;
        if (symbol == 1) seq.outliers[s] = 0;
        if (code.outlier) seq.count_outlier(s, d);
      } else if (symbol == symbols.multiplier_new()) {
        start_sequence();
      } else if (symbol > symbols.multiplier_new()) {
        seq.current = (s + symbol - symbols.multiplier_new()) & 3;
        continue;
      }
      // else: the time is unchanged
    }
    return seq.time[seq.current];
  }
}

void GpsTimeReader::start_sequence() {
  seq.newest = (seq.newest + 1) & 3;
  // Advancing `newest` first leaves `current` unchanged, so the prediction matches the writer's.
  const U32 high = (U32)time_coder.decompress(dec, high_half(seq.time[seq.current]), CONTEXT_NEW_SEQUENCE);
  const U32 low = dec->readInt();
  seq.current = seq.newest;
  seq.time[seq.current] = ((U64)high << 32) | low;
  seq.delta[seq.current] = 0;
  seq.outliers[seq.current] = 0;
}
