// Procedures that several item coders share, kept in one place so that a
// later coder reuses the exact arithmetic rather than a copy of it: the
// streaming median of the coordinate predictions, the return-context tables,
// the GPS time sequences, and the colour and byte difference codings. Every
// procedure comes as a writer half and a reader half that ask for the same
// symbols with the same models in the same order.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "compressor/arithmeticdecoder.hpp"
#include "compressor/arithmeticencoder.hpp"
#include "compressor/integercompressor.hpp"
#include "core/mydefs.hpp"

// ------------------------------------------------------------------ models

using ModelPtr = std::unique_ptr<ArithmeticModel>;

inline ModelPtr make_model(ArithmeticEncoder* coder, U32 symbols) { return ModelPtr(coder->createSymbolModel(symbols)); }
inline ModelPtr make_model(ArithmeticDecoder* coder, U32 symbols) { return ModelPtr(coder->createSymbolModel(symbols)); }

// A model of a table that holds one per previous value: made and reset the
// first time that value needs it, then kept for the coder's life.
template <typename Coder>
inline ArithmeticModel* model_on_first_use(ModelPtr& slot, Coder* coder, U32 symbols) {
  if (!slot) {
    slot = make_model(coder, symbols);
    coder->initSymbolModel(slot.get());
  }
  return slot.get();
}

// Resets every model of a table that exists; the others wait for first use.
template <typename Coder, size_t N>
inline void reset_existing(std::array<ModelPtr, N>& models, Coder* coder) {
  for (ModelPtr& m : models)
    if (m) coder->initSymbolModel(m.get());
}

// ------------------------------------------------------------------ bytes

// A value of type T at byte `at` of an item.
template <typename T>
inline T load_at(const U8* bytes, U32 at) {
  T value;
  memcpy(&value, bytes + at, sizeof(T));
  return value;
}
template <typename T>
inline void store_at(U8* bytes, U32 at, T value) {
  memcpy(bytes + at, &value, sizeof(T));
}


// x mod 256 for x from -255 to 255: the symbol of a byte difference.
inline U32 fold_byte(I32 x) { return (U32)(U8)x; }
inline I32 clamp_byte(I32 x) { return x < 0 ? 0 : (x > 255 ? 255 : x); }
// Halves toward zero, as integer division does.
inline I32 half(I32 x) { return x / 2; }

inline U8 lo_byte(U16 v) { return (U8)(v & 0xFF); }
inline U8 hi_byte(U16 v) { return (U8)(v >> 8); }

// One byte as its difference to the reference byte, with that byte's model.
[[gnu::always_inline]] inline void encode_byte_difference(ArithmeticEncoder* enc, ArithmeticModel* m, U8 value,
                                                          U8 reference) {
  enc->encodeSymbol(m, fold_byte((I32)value - (I32)reference));
}
[[gnu::always_inline]] inline U8 decode_byte_difference(ArithmeticDecoder* dec, ArithmeticModel* m, U8 reference) {
  return (U8)(reference + dec->decodeSymbol(m));
}

// ------------------------------------------------------------------ median

// The median of the last five values of a coordinate difference, kept sorted
// by insertion; it drops the largest or the smallest value in turn depending
// on where the newcomer lands, so the window follows the data both ways.
struct MedianOfFive {
  I32 w[5] = {0, 0, 0, 0, 0};
  bool replace_high = true;

  void reset() { *this = MedianOfFive(); }
  I32 median() const { return w[2]; }
  // Drops the largest value (replace_high) or the smallest and puts x in
  // order among the other four, without branches: the branches of a search
  // would mispredict on coordinate noise. The next newcomer drops the
  // largest if x lay below the median, the smallest if above it; an x equal
  // to the median turns the side over.
  // The four kept values a <= b <= c <= d are read from one place or the
  // next as one vector; in order with x they are min(a, x), max(a, min(b,
  // x)), max(b, min(c, x)), max(c, min(d, x)) and max(d, x), a few vector
  // operations rather than a network of scalar ones.
  void insert(I32 x) {
    const bool high = replace_high;
    Four kept;
    memcpy(&kept, w + (1 - (int)high), sizeof(kept));
    replace_high = (x < w[2]) | (!high & (x == w[2]));
    const Four xs = Four{} + x;
    const Four low = (kept < xs) ? kept : xs;
    // a, b, c one place up, below them the least value, which every max keeps out.
    const Four below = __builtin_shufflevector(kept, Four{} + INT32_MIN, 4, 0, 1, 2);
    const Four first = (below > low) ? below : low;
    memcpy(w, &first, sizeof(first));
    w[4] = kept[3] > x ? kept[3] : x;
  }

 private:
  typedef I32 Four __attribute__((vector_size(16)));
};

// ------------------------------------------------------------------ returns

// Indexed by the low six bits of a legacy return byte (number of returns n in
// bits 3-5, return number r in bits 0-2), that is n x 8 + r. The map groups
// the (n, r) pairs whose coordinate and intensity changes behave alike; the
// level is |n - r|, how far the return lies from the last one.
extern const U8 number_return_map[64];
extern const U8 number_return_level[64];

// ------------------------------------------------------------------ GPS time

// Times are coded as the 64-bit integers of their bits, in up to four
// interleaved sequences (flight lines, scanners) that each keep their own
// last time and reference difference. A difference "fits" when it survives
// the trip through a signed 32-bit integer.
inline bool fits_in_32_bits(I64 d) { return d == (I64)(I32)d; }

// The multiplier of a fitting difference against a sequence's reference
// difference, rounded half away from zero; out of range it is I32_MIN.
I32 gps_time_multiplier(I32 difference, I32 reference);

// How a multiplier is coded: its symbol, the factor of the reference that
// predicts the difference, the context of the time compressor, and whether it
// counts as an outlier of the sequence.
struct GpsMultiplierCode {
  U32 symbol;
  I32 factor;
  U32 context;
  bool outlier;
};
// Inline: the time coders ask for one at every point.
inline GpsMultiplierCode gps_multiplier_code(I32 k) {
  if (k == 1) return {1, 1, 1, false};
  if (k >= 2 && k <= 9) return {(U32)k, k, 2, false};
  if (k >= 10 && k < 500) return {(U32)k, k, 3, false};
  if (k >= 500) return {500, 500, 4, true};
  if (k <= -1 && k >= -9) return {(U32)(500 - k), k, 5, false};
  if (k <= -10) return {510, -10, 6, true};
  return {0, 0, 7, true};
}
// The same from the decoded symbol (0 to 510).
inline GpsMultiplierCode gps_multiplier_code_of_symbol(U32 symbol) {
  if (symbol == 0) return gps_multiplier_code(0);
  if (symbol <= 500) return gps_multiplier_code((I32)symbol);
  if (symbol < 510) return gps_multiplier_code(500 - (I32)symbol);
  return gps_multiplier_code(-10);
}

struct GpsSequences {
  U32 current = 0;
  U32 newest = 0;
  U64 time[4] = {0, 0, 0, 0};
  I32 delta[4] = {0, 0, 0, 0};
  I32 outliers[4] = {0, 0, 0, 0};

  void reset(U64 first_time) { *this = GpsSequences(); time[0] = first_time; }
  // The outlier step: after four extreme multipliers in a row the sequence
  // takes the latest difference as its new reference.
  void count_outlier(U32 s, I32 difference) {
    if (++outliers[s] > 3) {
      delta[s] = difference;
      outliers[s] = 0;
    }
  }
};

// The symbols of the two models. The pointwise coder has a symbol for "time
// unchanged"; the layered coder only codes times that changed and has none, so
// its later symbols sit one lower.
struct GpsSymbols {
  explicit GpsSymbols(bool with_unchanged) : unchanged(with_unchanged ? 1 : 0) {}
  U32 unchanged;  // 1 when the models have the unchanged symbol (0 in the zero-delta model, 511 otherwise)
  U32 zero_delta_models() const { return 5 + unchanged; }
  U32 multiplier_models() const { return 515 + unchanged; }
  U32 zero_fit() const { return unchanged; }
  U32 zero_new() const { return unchanged + 1; }  // + i switches i places ahead
  U32 multiplier_new() const { return 511 + unchanged; }
};

class GpsTimeWriter {
 public:
  GpsTimeWriter(ArithmeticEncoder* enc, bool with_unchanged_symbol);
  void init(U64 first_time);
  void write(U64 time);
  const GpsSequences& state() const { return seq; }

 private:
  bool switch_to_fitting_sequence(U64 time, ArithmeticModel* model, U32 first_switch_symbol);
  void start_sequence(U64 time);

  ArithmeticEncoder* enc;
  GpsSymbols symbols;
  GpsSequences seq;
  ModelPtr multiplier_model;
  ModelPtr zero_delta_model;
  IntegerCompressor time_coder;
};

class GpsTimeReader {
 public:
  GpsTimeReader(ArithmeticDecoder* dec, bool with_unchanged_symbol);
  void init(U64 first_time);
  // The time of the next point: the last time of its sequence afterwards.
  U64 read();

 private:
  void start_sequence();

  ArithmeticDecoder* dec;
  GpsSymbols symbols;
  GpsSequences seq;
  ModelPtr multiplier_model;
  ModelPtr zero_delta_model;
  IntegerCompressor time_coder;
};

// ------------------------------------------------------------------ colour

// The models of one colour reference: the change mask (which bytes changed,
// and whether the colour is grey) and one difference model per byte: red,
// green, blue, each low then high.
template <typename Coder>
struct ColourModels {
  explicit ColourModels(Coder* coder) : changed(make_model(coder, 128)) {
    for (ModelPtr& m : difference) m = make_model(coder, 256);
  }
  void init(Coder* coder) {
    coder->initSymbolModel(changed.get());
    for (ModelPtr& m : difference) coder->initSymbolModel(m.get());
  }
  ModelPtr changed;
  std::array<ModelPtr, 6> difference;
};

// Mask bits: which bytes differ from the reference (red low, red high, green
// low, green high, blue low, blue high), and 64 when the colour is not grey.
constexpr U32 COLOUR_NOT_GREY = 64;

// Codes red, green and blue (`item`) against `reference`: green is predicted
// from the reference green moved by red's change, blue by the mean change of
// red and green; a grey colour codes red only. Returns the change mask (0:
// nothing changed). Inlined with the decoding below into the colour coders.
[[gnu::always_inline]] inline U32 encode_colour_difference(ArithmeticEncoder* enc,
                                                           ColourModels<ArithmeticEncoder>& models, const U16* r,
                                                           const U16* x) {
  U32 mask = 0;
  if (lo_byte(x[0]) != lo_byte(r[0])) mask |= 1;
  if (hi_byte(x[0]) != hi_byte(r[0])) mask |= 2;
  if (lo_byte(x[1]) != lo_byte(r[1])) mask |= 4;
  if (hi_byte(x[1]) != hi_byte(r[1])) mask |= 8;
  if (lo_byte(x[2]) != lo_byte(r[2])) mask |= 16;
  if (hi_byte(x[2]) != hi_byte(r[2])) mask |= 32;
  if (x[1] != x[0] || x[2] != x[0]) mask |= COLOUR_NOT_GREY;
  enc->encodeSymbol(models.changed.get(), mask);
  const auto dm = [&models](int k) { return models.difference[k].get(); };
  I32 d0 = 0, d1 = 0;
  if (mask & 1) {
    d0 = (I32)lo_byte(x[0]) - lo_byte(r[0]);
    enc->encodeSymbol(dm(0), fold_byte(d0));
  }
  if (mask & 2) {
    d1 = (I32)hi_byte(x[0]) - hi_byte(r[0]);
    enc->encodeSymbol(dm(1), fold_byte(d1));
  }
  if (mask & COLOUR_NOT_GREY) {
    if (mask & 4) {
      const I32 p = clamp_byte(d0 + lo_byte(r[1]));
      enc->encodeSymbol(dm(2), fold_byte((I32)lo_byte(x[1]) - p));
    }
    if (mask & 16) {
      const I32 p = clamp_byte(half(d0 + lo_byte(x[1]) - lo_byte(r[1])) + lo_byte(r[2]));
      enc->encodeSymbol(dm(4), fold_byte((I32)lo_byte(x[2]) - p));
    }
    if (mask & 8) {
      const I32 p = clamp_byte(d1 + hi_byte(r[1]));
      enc->encodeSymbol(dm(3), fold_byte((I32)hi_byte(x[1]) - p));
    }
    if (mask & 32) {
      const I32 p = clamp_byte(half(d1 + hi_byte(x[1]) - hi_byte(r[1])) + hi_byte(r[2]));
      enc->encodeSymbol(dm(5), fold_byte((I32)hi_byte(x[2]) - p));
    }
  }
  return mask;
}

// A colour's red, green and blue words. The decoders hold a colour in
// registers, word by word: a colour assembled in memory word by word and read
// back whole waits for the words to reach the cache.
struct Rgb {
  U16 red, green, blue;
};

// Decodes what encode_colour_difference coded against `r`.
[[gnu::always_inline]] inline Rgb decode_colour(ArithmeticDecoder* dec, ColourModels<ArithmeticDecoder>& models,
                                                const Rgb r) {
  const U32 mask = dec->decodeSymbol(models.changed.get());
  const auto dm = [&models](int k) { return models.difference[k].get(); };
  const U8 red_lo = (mask & 1) ? decode_byte_difference(dec, dm(0), lo_byte(r.red)) : lo_byte(r.red);
  const U8 red_hi = (mask & 2) ? decode_byte_difference(dec, dm(1), hi_byte(r.red)) : hi_byte(r.red);
  const U16 red = (U16)(red_lo | (red_hi << 8));
  if (!(mask & COLOUR_NOT_GREY)) return {red, red, red};
  const I32 d0 = (I32)red_lo - lo_byte(r.red);
  const I32 d1 = (I32)red_hi - hi_byte(r.red);
  U8 green_lo = lo_byte(r.green), blue_lo = lo_byte(r.blue), green_hi = hi_byte(r.green), blue_hi = hi_byte(r.blue);
  if (mask & 4) green_lo = (U8)(dec->decodeSymbol(dm(2)) + clamp_byte(d0 + lo_byte(r.green)));
  if (mask & 16)
    blue_lo = (U8)(dec->decodeSymbol(dm(4)) + clamp_byte(half(d0 + green_lo - lo_byte(r.green)) + lo_byte(r.blue)));
  if (mask & 8) green_hi = (U8)(dec->decodeSymbol(dm(3)) + clamp_byte(d1 + hi_byte(r.green)));
  if (mask & 32)
    blue_hi = (U8)(dec->decodeSymbol(dm(5)) + clamp_byte(half(d1 + green_hi - hi_byte(r.green)) + hi_byte(r.blue)));
  return {red, (U16)(green_lo | (green_hi << 8)), (U16)(blue_lo | (blue_hi << 8))};
}

// The same with the colours as arrays of three words.
[[gnu::always_inline]] inline void decode_colour_difference(ArithmeticDecoder* dec,
                                                            ColourModels<ArithmeticDecoder>& models, const U16* r,
                                                            U16* x) {
  const Rgb c = decode_colour(dec, models, {r[0], r[1], r[2]});
  x[0] = c.red;
  x[1] = c.green;
  x[2] = c.blue;
}
