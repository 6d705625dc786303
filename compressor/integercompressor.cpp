// Folding, class split and raw low bits of the integer compressor. Differences
// wrap in 32 bits, so they are formed in unsigned arithmetic.
#include "compressor/integercompressor.hpp"

#include <bit>

IntegerCompressor::IntegerCompressor(ArithmeticEncoder* enc, U32 value_bits, U32 context_count, U32 high_bits,
                                     U32 value_range)
    : context_count(context_count), encoder(enc) {
  setup(value_bits, high_bits, value_range);
}

IntegerCompressor::IntegerCompressor(ArithmeticDecoder* dec, U32 value_bits, U32 context_count, U32 high_bits,
                                     U32 value_range)
    : context_count(context_count), decoder(dec) {
  setup(value_bits, high_bits, value_range);
}

// A range above 2^31 holds differences that a 32-bit signed difference cannot
// tell apart, so those ranges fold in 64 bits; the others keep the 32-bit
// arithmetic (and its treatment of negative predictions) exactly.
static bool needs_wide_fold(U32 corrector_range) { return corrector_range > 0x80000000u; }

void IntegerCompressor::setup(U32 value_bits, U32 high_bits, U32 value_range) {
  this->value_bits = value_bits;
  this->high_bits = high_bits;
  this->value_range = value_range;
  if (value_range) {
    corrector_range = value_range;
    // log2 for a power of two, else the bit length (5 -> 3, 8 -> 3, 9 -> 4).
    corrector_bits = std::has_single_bit(value_range) ? (U32)std::countr_zero(value_range)
                                                      : (U32)std::bit_width(value_range);
  } else if (value_bits && value_bits < 32) {
    corrector_bits = value_bits;
    corrector_range = 1u << value_bits;
  } else {
    corrector_bits = 32;
    corrector_range = 0;
    corrector_min = I32_MIN;
    corrector_max = I32_MAX;
    return;
  }
  corrector_min = -(I32)(corrector_range / 2);
  corrector_max = (I32)(corrector_range - corrector_range / 2 - 1);
  wide_fold = needs_wide_fold(corrector_range);
}

bool IntegerCompressor::create_and_init_models() {
  if (!made) {
    const bool for_encoder = encoder != nullptr;
    class_models.reset(new ArithmeticModel[context_count]);
    for (U32 i = 0; i < context_count; i++) class_models[i].configure(corrector_bits + 1, for_encoder);
    corrector_models.reset(new ArithmeticModel[corrector_bits + 1]);
    for (U32 k = 1; k <= corrector_bits; k++) {
      // More than 11 bits would exceed a symbol model; 0 symbols makes init refuse.
      const U32 width = (k <= high_bits) ? k : high_bits;
      corrector_models[k].configure((width <= 11) ? 1u << width : 0, for_encoder);
    }
    made = true;
  }
  // The models are the same for both directions apart from their decoding
  // tables, which they chose at creation.
  bool ok = true;
  for (U32 i = 0; i < context_count; i++) ok &= (class_models[i].init() == 0);
  corrector_bit_model.init();
  for (U32 k = 1; k <= corrector_bits; k++) ok &= (corrector_models[k].init() == 0);
  return ok;
}

bool IntegerCompressor::initCompressor() { return create_and_init_models(); }

bool IntegerCompressor::initDecompressor() { return create_and_init_models(); }

I32 IntegerCompressor::fold_wide(I32 pred, I32 real) const {
  I64 wide = (I64)(U32)real - (I64)(U32)pred;
  if (wide < corrector_min) {
    wide += corrector_range;
  } else if (wide > corrector_max) {
    wide -= corrector_range;
  }
  return (wide < corrector_min || wide > corrector_max) ? fold_fully(wide) : (I32)wide;
}

I32 IntegerCompressor::fold_fully(I64 d) const {
  const I64 range = corrector_range;  // not 0: a full range never needs this
  I64 offset = (d - corrector_min) % range;
  if (offset < 0) offset += range;
  return (I32)(corrector_min + offset);
}

I32 IntegerCompressor::add_wide(I32 pred, I32 d) const {
  I64 wide = (I64)(U32)pred + d;
  if (wide < 0) {
    wide += corrector_range;
  } else if (wide >= corrector_range) {
    wide -= corrector_range;
  }
  return (I32)(U32)wide;
}
