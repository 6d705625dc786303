// Adaptation of the bit and symbol models: counts are accumulated between
// adaptations whose interval grows by 5/4 up to a limit, and halved (rounding
// up, so no symbol ever gets a zero count) once their total passes the limit.
#include "compressor/arithmeticmodel.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void ArithmeticBitModel::update() {
  bit_total += adapt_interval;
  if (bit_total > BIT_MODEL_MAX_COUNT) {
    bit_total = (bit_total + 1) >> 1;
    zero_count = (zero_count + 1) >> 1;
    if (zero_count == bit_total) ++bit_total;  // a 1 bit must stay possible
  }
  const U32 scale = 0x80000000u / bit_total;
  zero_probability = (zero_count * scale) >> (31 - BIT_MODEL_LENGTH_SHIFT);
  adapt_interval = (5 * adapt_interval) >> 2;
  if (adapt_interval > 64) adapt_interval = 64;
  adapt_countdown = adapt_interval;
}

ArithmeticModel::~ArithmeticModel() { free(cumulative); }

I32 ArithmeticModel::init(const U32* table) {
  if (cumulative == nullptr && symbol_count - 2 > SYMBOL_MODEL_MAX_SYMBOLS - 2) return -1;
  // A table must leave every symbol codable and must not need halving at once.
  U64 table_total = 0;
  if (table) {
    for (U32 k = 0; k < symbol_count; k++) {
      if (table[k] == 0) return -1;
      table_total += table[k];
      if (table_total > SYMBOL_MODEL_MAX_COUNT) return -1;
    }
  }
  if (cumulative == nullptr) {
    top_symbol = symbol_count - 1;
    U64 decoding_entries = 0;
    if (!for_encoder && symbol_count > 16) {
      U32 table_bits = 3;
      while (symbol_count > (1u << (table_bits + 2))) ++table_bits;
      lookup_size = 1u << table_bits;
      lookup_shift = SYMBOL_MODEL_LENGTH_SHIFT - table_bits;
      const U32 decoding_bits = std::clamp(table_bits + 3, 8u, 11u);
      decoding_shift = SYMBOL_MODEL_LENGTH_SHIFT - decoding_bits;
      decoding_limit = (lookup_size + 1) << lookup_shift;
      decoding_entries = (decoding_limit >> decoding_shift) + 1;
    } else {
      lookup_size = lookup_shift = 0;
    }
    const U64 entries = 2 * (U64)symbol_count + (lookup_size ? lookup_size + 2 : 0) + (decoding_entries + 1) / 2;
    U32* storage = (U32*)malloc_las(entries * sizeof(U32));
    if (storage == nullptr) return -1;
    cumulative = storage;
    counts = storage + symbol_count;
    lookup = lookup_size ? storage + 2 * symbol_count : nullptr;
    decoding = lookup_size ? (U16*)(lookup + lookup_size + 2) : nullptr;
  }
  // The rebuild adds `adapt_interval` (here n) to the total: with all counts 1
  // that is their sum; with a table the start value makes the total its sum.
  count_total = table ? (U32)table_total - symbol_count : 0;
  adapt_interval = symbol_count;
  for (U32 k = 0; k < symbol_count; k++) counts[k] = table ? table[k] : 1;
  update();
  adapt_interval = adapt_countdown = (symbol_count + 6) >> 1;
  return 0;
}

void ArithmeticModel::update() {
  count_total += adapt_interval;
  if (count_total > SYMBOL_MODEL_MAX_COUNT) {
    count_total = 0;
    for (U32 k = 0; k < symbol_count; k++) {
      counts[k] = (counts[k] + 1) >> 1;
      count_total += counts[k];
    }
  }
  // cumulative[k] = 32768 * (counts below k) / total, in 32-bit arithmetic.
  const U32 scale = 0x80000000u / count_total;
  U32 sum = 0;
  for (U32 k = 0; k < symbol_count; k++) {
    cumulative[k] = (scale * sum) >> (31 - SYMBOL_MODEL_LENGTH_SHIFT);
    sum += counts[k];
  }
  if (lookup) {
    fill_lookup_table();
    fill_decoding_table();
  }
  if (!for_encoder) {
    U32 best = 0;
    for (U32 k = 1; k < symbol_count; k++)
      if (counts[k] > counts[best]) best = k;
    guess = best;
    guess_low = cumulative[best];
    guess_high = (best == top_symbol) ? SYMBOL_MODEL_MAX_COUNT : cumulative[best + 1];
  }
  adapt_interval = (5 * adapt_interval) >> 2;
  const U32 max_interval = (symbol_count << 3) + 48;
  if (adapt_interval > max_interval) adapt_interval = max_interval;
  adapt_countdown = adapt_interval;
}

// The tables are filled from counts of slots rather than symbol by symbol
// up to each slot, whose loop exits would mispredict once per symbol.

// Entry j from 1 on: one below the first symbol k with cumulative[k] >>
// lookup_shift >= j, that is the number of symbols whose slot lies below j,
// less one; entry 0 is 0. Past the top symbol's slot every entry is the top
// symbol.
void ArithmeticModel::fill_lookup_table() {
  memset(lookup, 0, (lookup_size + 2) * sizeof(U32));
  for (U32 k = 0; k < symbol_count; k++) lookup[(cumulative[k] >> lookup_shift) + 1]++;
  U32 below = 0;
  for (U32 j = 1; j <= lookup_size + 1; j++) {
    below += lookup[j];
    lookup[j] = below - 1;
  }
  lookup[0] = 0;
}

// Entry j: the symbol whose range holds j << decoding_shift, that is the
// number of symbols above 0 whose range starts at or below it. The entries
// from 32768 on go to the top symbol.
void ArithmeticModel::fill_decoding_table() {
  const U32 entries = (decoding_limit >> decoding_shift) + 1;
  memset(decoding, 0, entries * sizeof(U16));
  const U32 round = (1u << decoding_shift) - 1;
  for (U32 k = 1; k <= top_symbol; k++) decoding[(cumulative[k] + round) >> decoding_shift]++;
  U16 starts = 0;
  for (U32 j = 0; j < entries; j++) decoding[j] = starts = (U16)(starts + decoding[j]);
}
