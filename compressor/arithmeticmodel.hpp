// Adaptive probability models of the arithmetic coder: a bit model for binary
// decisions and a symbol model for alphabets of 2 to 2048 symbols. The coder's
// inner loops read and change the fields directly, so they are public; users
// only create, init and destroy models through an encoder or a decoder.
#pragma once

#include "core/mydefs.hpp"

// Interval length below which the coder shifts out (or in) a byte.
constexpr U32 ARITH_MIN_LENGTH = 0x01000000u;
// The decoder throws this integer when the code cannot have come from an encoder.
constexpr int ARITH_CORRUPT_DATA = 4711;

// Bit probabilities are in units of 1/8192, symbol distributions in 1/32768.
constexpr U32 BIT_MODEL_LENGTH_SHIFT = 13;
constexpr U32 BIT_MODEL_MAX_COUNT = 1u << BIT_MODEL_LENGTH_SHIFT;
constexpr U32 SYMBOL_MODEL_LENGTH_SHIFT = 15;
constexpr U32 SYMBOL_MODEL_MAX_COUNT = 1u << SYMBOL_MODEL_LENGTH_SHIFT;
constexpr U32 SYMBOL_MODEL_MAX_SYMBOLS = 2048;

class ArithmeticBitModel {
 public:
  ArithmeticBitModel() { init(); }
  void init() {
    adapt_interval = adapt_countdown = 4;
    zero_probability = BIT_MODEL_MAX_COUNT / 2;
    zero_count = 1;
    bit_total = 2;
  }
  // Called by the coder when `adapt_countdown` runs out.
  void update();

  U32 adapt_interval;
  U32 adapt_countdown;
  U32 zero_probability;
  U32 zero_count;
  U32 bit_total;
};

// Owns one allocation holding `cumulative`, `counts` and (decoding models
// only) the `decoding` table that narrows a symbol search to one slot. For
// more than 16 symbols its slots are eight times finer (at least 256, at most
// 2048) than those of the lookup table that the format's decoders search, so
// that a likely symbol is mostly found without comparing; the lookup table's
// width still bounds valid code. Smaller alphabets have no lookup table, and
// their 64 slots replace a search whose length would depend on the alphabet.
// The allocation is made by the first `init` and kept. A decoding model also
// names its most likely symbol, which the decoder tries before any search.
class ArithmeticModel {
 public:
  ArithmeticModel(U32 symbols, bool for_encoder) : symbol_count(symbols), for_encoder(for_encoder) {}
  // For arrays of models, which their owner sizes before the first `init`.
  ArithmeticModel() : ArithmeticModel(0, false) {}
  void configure(U32 symbols, bool encoder_side) {
    symbol_count = symbols;
    for_encoder = encoder_side;
  }
  ~ArithmeticModel();
  ArithmeticModel(const ArithmeticModel&) = delete;
  ArithmeticModel& operator=(const ArithmeticModel&) = delete;

  // Resets the statistics (every count 1, or the table's counts). -1 when the
  // symbol count is outside 2..2048, or the table has a zero count or counts
  // summing above 32768; 0 otherwise. Throws std::bad_alloc when the storage
  // cannot be made.
  I32 init(const U32* table = nullptr);
  // Rebuilds the distribution from the counts; called by the coder when
  // `adapt_countdown` runs out.
  void update();

  U32* cumulative = nullptr;
  U32* counts = nullptr;
  U32 count_total = 0;
  U32 adapt_interval = 0;
  U32 adapt_countdown = 0;
  U32 symbol_count;
  U32 top_symbol = 0;
  // Slots of the lookup table (a power of two, 0 without one) and the shift
  // from a point of the distribution to its slot.
  U32 lookup_size = 0;
  U32 lookup_shift = 0;
  bool for_encoder;
  // Decoding models: the symbol with the largest count at the last rebuild,
  // and its range of the distribution (the top symbol's reaching 32768).
  U32 guess = 0;
  U32 guess_low = 0;
  U32 guess_high = 0;
  // Entry j: the symbol whose range holds j << decoding_shift; it reaches
  // up to the first value that the lookup table refuses (`table_limit`),
  // which only corrupt code gives, with one entry more to end the last slot.
  // `decoding_limit` is that limit while the table is filled, 0 while it
  // waits to be filled (after `init`), so that one comparison sends both
  // corrupt code and the first use of an unfilled table out of the way.
  U16* decoding = nullptr;
  U32 decoding_shift = 0;
  U32 decoding_limit = 0;
  U32 table_limit = 0;

  // Fills a decoding table that waits to be filled; false when there was
  // none to fill.
  bool refresh_decoding_table();

 private:
  // Entries the decoding table is filled by at once: first, then for the
  // rest of a symbol's slots.
  static constexpr U32 DECODING_GROUP = 8;
  // Slots of the decoding table of an alphabet of up to 16 symbols.
  static constexpr U32 SMALL_DECODING_BITS = 6;
  static constexpr U32 DECODING_WIDE_GROUP = 32;
  void rebuild(bool with_table);
  void set_guess(U32 best);
  void fill_decoding_table();
};
