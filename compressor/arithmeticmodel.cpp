// Adaptation of the bit and symbol models: counts are accumulated between
// adaptations whose interval grows by 5/4 up to a limit, and halved (rounding
// up, so no symbol ever gets a zero count) once their total passes the limit.
#include "compressor/arithmeticmodel.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

typedef U16 SlotGroup __attribute__((vector_size(16)));
static_assert(sizeof(SlotGroup) == 8 * sizeof(U16));

// Fills a decoding table symbol by symbol. Entry j: the symbol whose range
// holds j << shift, the entries from 32768 on the top symbol. Each symbol
// writes a group of its entries from the first slot that starts in its
// range; a group running past its slots is overwritten by the next
// symbol's, so no branch depends on how many slots a symbol has unless it
// has more than a group. The group is one vector register, one higher for
// every symbol. The table has room for a wide group past its end.
class TableFiller {
 public:
  TableFiller(U16* table, U32 shift) : table(table), shift(shift), round((1u << shift) - 1) {}
  // The next symbol starts at `start`: the current one's slots end there.
  [[gnu::always_inline]] void next_symbol(U32 start) {
    const U32 to = (start + round) >> shift;
    memcpy(table + from, &group, sizeof(group));
    if (to > from + GROUP) fill_rest(from + GROUP, to);
    group += one;
    from = to;
  }
  // The current symbol is the top one, up to the table's limit.
  void last_symbol(U32 limit) {
    memcpy(table + from, &group, sizeof(group));
    fill_rest(from + GROUP, (limit >> shift) + 1);
  }

 private:
  static constexpr U32 GROUP = 8, WIDE_GROUP = 32;
  // The rest of a symbol's slots, from `at` up to `to`, in wide steps.
  void fill_rest(U32 at, U32 to) {
    for (; at < to; at += WIDE_GROUP)
      for (U32 i = 0; i < WIDE_GROUP; i += GROUP) memcpy(table + at + i, &group, sizeof(group));
  }
  U16* const table;
  const U32 shift, round;
  U32 from = 0;
  SlotGroup group = {};
  const SlotGroup one = SlotGroup{} + 1;
};

}  // namespace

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
    lookup_size = lookup_shift = 0;
    if (!for_encoder && symbol_count > 16) {
      U32 table_bits = 3;
      while (symbol_count > (1u << (table_bits + 2))) ++table_bits;
      lookup_size = 1u << table_bits;
      lookup_shift = SYMBOL_MODEL_LENGTH_SHIFT - table_bits;
      const U32 decoding_bits = std::clamp(table_bits + 3, 8u, 11u);
      decoding_shift = SYMBOL_MODEL_LENGTH_SHIFT - decoding_bits;
      table_limit = (lookup_size + 1) << lookup_shift;
      decoding_entries = (table_limit >> decoding_shift) + 1;
    } else if (!for_encoder) {
      // No lookup table, so no limit on the code; the decoding table still
      // spares a search whose length would depend on the alphabet. Code
      // beyond its last slot decodes as the top symbol.
      decoding_shift = SYMBOL_MODEL_LENGTH_SHIFT - SMALL_DECODING_BITS;
      table_limit = ((1u << SMALL_DECODING_BITS) + 1) << decoding_shift;
      decoding_entries = (table_limit >> decoding_shift) + 1;
    }
    // The decoding table's filling writes whole groups of entries past its
    // end.
    const U64 table_words = decoding_entries ? (decoding_entries + DECODING_WIDE_GROUP + 1) / 2 : 0;
    U32* storage = (U32*)malloc_las((2 * (U64)symbol_count + table_words) * sizeof(U32));
    // Its coders do not look at the answer: a model without tables would be
    // read through null. Chunks on worker threads are then coded in turn.
    if (storage == nullptr) throw std::bad_alloc();
    cumulative = storage;
    counts = storage + symbol_count;
    decoding = decoding_entries ? (U16*)(storage + 2 * symbol_count) : nullptr;
  }
  // The rebuild adds `adapt_interval` (here n) to the total: with all counts 1
  // that is their sum; with a table the start value makes the total its sum.
  count_total = table ? (U32)table_total - symbol_count : 0;
  adapt_interval = symbol_count;
  for (U32 k = 0; k < symbol_count; k++) counts[k] = table ? table[k] : 1;
  // Most models of a chunk are never used: a decoding table waits for the
  // first value that needs it.
  rebuild(false);
  adapt_interval = adapt_countdown = (symbol_count + 6) >> 1;
  return 0;
}

void ArithmeticModel::update() { rebuild(true); }

bool ArithmeticModel::refresh_decoding_table() {
  if (decoding == nullptr || decoding_limit == table_limit) return false;
  fill_decoding_table();
  decoding_limit = table_limit;
  return true;
}

void ArithmeticModel::rebuild(bool with_table) {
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
  if (for_encoder) {
    for (U32 k = 0; k < symbol_count; k++) {
      cumulative[k] = (scale * sum) >> (31 - SYMBOL_MODEL_LENGTH_SHIFT);
      sum += counts[k];
    }
  } else {
    // The first symbol of largest count is the decoder's guess.
    const U32 n = symbol_count;  // in a local: the stores could be the field
    U32 best = 0, best_count = 0;
    if (decoding && with_table) {
      // The distribution and the decoding table in one pass: each symbol's
      // start ends the slots of the symbol before it.
      TableFiller fill(decoding, decoding_shift);
      U32* const cumulative = this->cumulative;
      const U32* const counts = this->counts;
      for (U32 k = 0; k < n; k++) {
        const U32 start = (scale * sum) >> (31 - SYMBOL_MODEL_LENGTH_SHIFT);
        cumulative[k] = start;
        if (k > 0) fill.next_symbol(start);
        const U32 count = counts[k];
        best = (count > best_count) ? k : best;
        best_count = (count > best_count) ? count : best_count;
        sum += count;
      }
      fill.last_symbol(table_limit);
      decoding_limit = table_limit;
    } else {
      for (U32 k = 0; k < n; k++) {
        cumulative[k] = (scale * sum) >> (31 - SYMBOL_MODEL_LENGTH_SHIFT);
        const U32 count = counts[k];
        best = (count > best_count) ? k : best;
        best_count = (count > best_count) ? count : best_count;
        sum += count;
      }
      // After `init` no value passes a limit of 0: the first that needs the
      // table fills it.
      decoding_limit = 0;
    }
    set_guess(best);
  }
  adapt_interval = (5 * adapt_interval) >> 2;
  const U32 max_interval = (symbol_count << 3) + 48;
  if (adapt_interval > max_interval) adapt_interval = max_interval;
  adapt_countdown = adapt_interval;
}

void ArithmeticModel::set_guess(U32 best) {
  guess = best;
  guess_low = cumulative[best];
  guess_high = (best == top_symbol) ? SYMBOL_MODEL_MAX_COUNT : cumulative[best + 1];
}

void ArithmeticModel::fill_decoding_table() {
  // The storage that `init` makes has room for the filler's groups.
  static_assert(DECODING_GROUP == 8 && DECODING_WIDE_GROUP == 32);
  TableFiller fill(decoding, decoding_shift);
  for (U32 k = 1; k <= top_symbol; k++) fill.next_symbol(cumulative[k]);
  fill.last_symbol(table_limit);
}
