// Codes an integer as its difference (the corrector) to a prediction both sides
// can make. The corrector is folded into the value range, then split into its
// class (bit length of its magnitude), coded with a per-context model, and its
// position inside the class, coded with a model of that class; for classes
// wider than `high_bits` only the top `high_bits` bits are modelled and the rest
// go out raw. An instance works either for an encoder or for a decoder.
#pragma once

#include <bit>
#include <memory>
#include <vector>

#include "compressor/arithmeticdecoder.hpp"
#include "compressor/arithmeticencoder.hpp"

class IntegerCompressor {
 public:
  // `high_bits` from 1 to 11; `value_range` 0 (use `value_bits`) or at least 2.
  IntegerCompressor(ArithmeticEncoder* enc, U32 value_bits = 16, U32 context_count = 1, U32 high_bits = 8,
                    U32 value_range = 0);
  IntegerCompressor(ArithmeticDecoder* dec, U32 value_bits = 16, U32 context_count = 1, U32 high_bits = 8,
                    U32 value_range = 0);
  IntegerCompressor(const IntegerCompressor&) = delete;
  IntegerCompressor& operator=(const IntegerCompressor&) = delete;

  // Create the models on the first call, reset them on every call: statistics
  // never cross a code stream. False when a model cannot be made.
  bool initCompressor();
  bool initDecompressor();

  // `context` must be below the context count.
  void compress(I32 pred, I32 real, U32 context = 0) { compress(encoder, pred, real, context); }
  I32 decompress(I32 pred, U32 context = 0) { return decompress(decoder, pred, context); }
  // The same with the coder the instance was made with given again: an item
  // coder that passes the same pointer to all its values lets the compiler
  // carry the coder's state from one value to the next in registers.
  [[gnu::always_inline]] void compress(ArithmeticEncoder* enc, I32 pred, I32 real, U32 context) {
    // Values further apart than one range (not of the field's width) are
    // still coded modulo the range rather than as a class beyond the class
    // model.
    I32 d;
    if (wide_fold) {
      d = fold_wide(pred, real);
    } else {
      d = (I32)((U32)real - (U32)pred);
      if (d < corrector_min) {
        d = (I32)((U32)d + corrector_range);
      } else if (d > corrector_max) {
        d = (I32)((U32)d - corrector_range);
      }
      if (d < corrector_min || d > corrector_max) d = fold_fully(d);
    }
    write_corrector(enc, d, &class_models[context]);
  }
  [[gnu::always_inline]] I32 decompress(ArithmeticDecoder* dec, I32 pred, U32 context) {
    const I32 d = read_corrector(dec, &class_models[context]);
    if (wide_fold) return add_wide(pred, d);
    // A negative sum gains the range, one at or above it loses it; a range
    // of 0 (2^32) leaves the sum as it is. Without branches: the sign of a
    // coordinate difference is a coin toss.
    const U32 real = (U32)pred + (U32)d;
    const U32 negative = (U32)((I32)real >> 31);
    const U32 above = 0u - (U32)(real >= corrector_range);
    return (I32)(real + (corrector_range & negative) - (corrector_range & above & ~negative));
  }

  // Class of the last value coded; item coders choose later contexts by it.
  U32 getLastClass() const { return last_class; }

 private:
  void setup(U32 value_bits, U32 high_bits, U32 value_range);
  bool create_and_init_models();
  I32 fold_fully(I64 d) const;
  I32 fold_wide(I32 pred, I32 real) const;
  [[gnu::always_inline]] void write_corrector(ArithmeticEncoder* enc, I32 d, ArithmeticModel* class_model) {
    // Masks, not branches, on the sign of d: for coordinate differences it
    // is a coin toss.
    const U32 positive = 0u - (U32)(d > 0);
    const U32 m = (((U32)d - 1) & positive) | ((0u - (U32)d) & ~positive);
    // The bit length of m; of m | 1 it is the same but for m = 0, and has no
    // special case to branch on.
    const U32 k = (U32)std::bit_width(m | 1) - (m == 0);
    last_class = k;
    enc->encodeSymbol(class_model, k);
    if (k == 0) {
      enc->encodeBit(&corrector_bit_model, (U32)d);
    } else if (k < 32) {
      // d - 1, or for negative d (class k at least 1, so d is not 0) d + 2^k - 1.
      const U32 negative = (U32)(d >> 31);
      const U32 v = (U32)d - 1 + (negative & (1u << k));
      // The bits below the top `high_bits` go out raw; writing no raw bits
      // leaves the coder as it is, so classes within `high_bits` take the
      // same way rather than a branch on the class.
      const U32 r = (k > high_bits) ? k - high_bits : 0;
      enc->encodeSymbol(&corrector_models[k], v >> r);
      enc->writeBits(r, v & ((1u << r) - 1));
    }
    // Class 32 is only -2^31 of a full 32-bit range; the class says it all.
  }
  // Class k holds -(2^k - 1) .. -2^(k-1) and 2^(k-1) + 1 .. 2^k; class 0 holds 0
  // and 1. Inside class k the corrector maps to 0 .. 2^k - 1.
  [[gnu::always_inline]] I32 read_corrector(ArithmeticDecoder* dec, ArithmeticModel* class_model) {
    const U32 k = dec->decodeSymbol(class_model);
    last_class = k;
    if (k == 0) return (I32)dec->decodeBit(&corrector_bit_model);
    if (k >= 32) return corrector_min;
    // One modelled symbol for every class, and for the classes wider than
    // `high_bits` raw low bits after it.
    U32 v = dec->decodeSymbolSearched(&corrector_models[k]);
    if (k > high_bits) {
      const U32 r = k - high_bits;
      v = (v << r) | dec->readLowBits(r);
    }
    // v + 1 for the upper half of the class, v - (2^k - 1) for the lower.
    const U32 upper = 0u - (U32)(v >= (1u << (k - 1)));
    return (I32)(v + 1 - (~upper & (1u << k)));
  }
  I32 add_wide(I32 pred, I32 d) const;

  U32 last_class = 0;
  U32 context_count;
  U32 high_bits = 0;
  U32 value_bits = 0;
  U32 value_range = 0;
  U32 corrector_bits = 0;
  U32 corrector_range = 0;  // 0 stands for 2^32
  I32 corrector_min = 0;
  I32 corrector_max = 0;
  bool wide_fold = false;  // a range above 2^31: differences fold in 64 bits
  ArithmeticEncoder* encoder = nullptr;
  ArithmeticDecoder* decoder = nullptr;
  // Made on the first init, then kept and reset. The models of a kind lie
  // side by side, so that the decoded class finds its model by arithmetic
  // rather than by loading a pointer.
  bool made = false;
  std::unique_ptr<ArithmeticModel[]> class_models;      // one per context
  ArithmeticBitModel corrector_bit_model;               // class 0
  std::unique_ptr<ArithmeticModel[]> corrector_models;  // classes 1 to `corrector_bits`; entry 0 unused
};
