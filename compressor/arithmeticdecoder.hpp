// Arithmetic (range) decoder: reads back what `ArithmeticEncoder` wrote when it
// is asked for the same kinds of values, in the same order, with models in the
// same state. It keeps only the code value relative to the interval base and
// pulls one byte per renormalisation shift, so after the last value of a code
// stream it stands exactly at the stream's end. Data errors are thrown as
// integers: -1 by the byte stream at the end of input, 4711 for code that no
// encoder can have produced.
//
// When the caller knows how many bytes of the code lie ahead, the decoder
// borrows them from the stream in blocks (ByteStreamIn::lend) and takes each
// byte from memory; `done` gives back what it did not use, so the stream then
// stands where the code ended, as if every byte had been read singly. Beyond
// those bytes, or without them, each byte comes from the stream.
#pragma once

#include "compressor/arithmeticmodel.hpp"
#include "core/bytestreamin.hpp"

class ArithmeticDecoder {
 public:
  ArithmeticDecoder() {}
  ArithmeticDecoder(const ArithmeticDecoder&) = delete;
  ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

  // Starts a code stream; with `read_start` it reads the four bytes that seed
  // the code value. `known_bytes`: how many bytes of the stream from here on
  // belong to this code (0: not known); the decoder may borrow that many.
  // False for a null stream.
  bool init(ByteStreamIn* stream, bool read_start = true, U64 known_bytes = 0);
  // Detaches from the stream, giving back the borrowed bytes not decoded. No
  // other call may reach the stream between `init` and `done`.
  void done();
  // The stream of the current code; layered item coders read their chunk
  // sections from it.
  ByteStreamIn* getByteStreamIn() const { return stream; }

  // Models are plain heap objects and destroying one is `delete`, so owners
  // may hold them in std::unique_ptr.
  ArithmeticBitModel* createBitModel() { return new ArithmeticBitModel(); }
  void initBitModel(ArithmeticBitModel* m) { m->init(); }
  void destroyBitModel(ArithmeticBitModel* m) { delete m; }
  ArithmeticModel* createSymbolModel(U32 symbols) { return new ArithmeticModel(symbols, false); }
  I32 initSymbolModel(ArithmeticModel* m, const U32* table = nullptr) { return m->init(table); }
  void destroySymbolModel(ArithmeticModel* m) { delete m; }

  // The decoding calls are inlined into the item coders: the code value and
  // the length then stay in registers between the values of a point.
  [[gnu::always_inline]] U32 decodeBit(ArithmeticBitModel* m) {
    U32 value = code_value, length = interval_length;
    const U32 x = m->zero_probability * (length >> BIT_MODEL_LENGTH_SHIFT);
    const U32 bit = (value >= x);
    if (bit == 0) {
      length = x;
      ++m->zero_count;
    } else {
      value -= x;
      length -= x;
    }
    settle(value, length);
    code_value = value;
    interval_length = length;
    if (--m->adapt_countdown == 0) m->update();
    return bit;
  }

  [[gnu::always_inline]] U32 decodeSymbol(ArithmeticModel* m) { return decodeSymbolBy<true>(m); }
  // For models without a clearly likely symbol (a position inside a class,
  // a colour noise byte): the search alone. Trying the guess first would
  // cost a branch that mispredicts about as often as it hits.
  [[gnu::always_inline]] U32 decodeSymbolSearched(ArithmeticModel* m) { return decodeSymbolBy<false>(m); }

  // `bits` from 1 to 32.
  U32 readBits(U32 bits) {
    if (bits > 19) {
      const U32 low = readShort();
      return (readBits(bits - 16) << 16) | low;
    }
    return readFewBits(bits);
  }
  // The raw low bits of an integer corrector, inlined into its decoding:
  // up to 19 bits in one step, more through readBits.
  [[gnu::always_inline]] U32 readLowBits(U32 bits) {
    if (bits > 19) [[unlikely]]
      return readBits(bits);
    return readFewBits(bits);
  }
  U32 readInt() {
    const U32 low = readShort();
    return ((U32)readShort() << 16) | low;
  }
  U64 readInt64() {
    const U64 low = readInt();
    return ((U64)readInt() << 32) | low;
  }

 private:
  template <bool guessing>
  [[gnu::always_inline]] U32 decodeSymbolBy(ArithmeticModel* m) {
    U32 value = code_value, length = interval_length;
    U32 s, x, y = length;
    length >>= SYMBOL_MODEL_LENGTH_SHIFT;
    const U32* cumulative = m->cumulative;
    // The model's most likely symbol is tried first: two products tell
    // whether the code lies in its range, which is what the search below
    // would find, without its division.
    const U32 low = guessing ? m->guess_low * length : 0, high = guessing ? m->guess_high * length : 0;
    if (guessing && value - low < high - low) {
      s = m->guess;
      x = low;
      if (s != m->top_symbol) y = high;
    } else {
      U32 d = value / length;
      // Valid code never passes the top symbol's slot of the lookup table
      // (its last but one entry); beyond it lies only corrupt data, or for
      // a model without a lookup table the top symbol. A table that waits
      // to be filled has a limit of 0.
      if (d >= m->decoding_limit) [[unlikely]] d = beyond_limit(m, d);
      // The symbol is the last one whose range starts at or below d; the
      // fine table names it for most d, and the next few symbols otherwise.
      const U32 j = d >> m->decoding_shift;
      s = m->decoding[j];
      const U32 last = m->decoding[j + 1];
      while (s < last && cumulative[s + 1] <= d) ++s;
      x = cumulative[s] * length;
      if (s != m->top_symbol) y = cumulative[s + 1] * length;
    }
    value -= x;
    length = y - x;
    settle(value, length);
    code_value = value;
    interval_length = length;
    ++m->counts[s];
    if (--m->adapt_countdown == 0) m->update();
    return s;
  }
  // 1 to 19 raw bits in one step.
  [[gnu::always_inline]] U32 readFewBits(U32 bits) {
    U32 value = code_value, length = interval_length >> bits;
    const U32 q = value / length;
    value -= q * length;
    if (length < ARITH_MIN_LENGTH) renorm(value, length);
    code_value = value;
    interval_length = length;
    if (q >= (1u << bits)) [[unlikely]] throw_corrupt();
    return q;
  }
  U32 readShort() {
    U32 value = code_value, length = interval_length >> 16;
    const U32 q = value / length;
    value -= q * length;
    if (length < ARITH_MIN_LENGTH) renorm(value, length);
    code_value = value;
    interval_length = length;
    if (q > 0xFFFF) throw_corrupt();
    return q;
  }
  // After a modelled value, about one time in three a byte is due: shifted
  // in without a branch that would mispredict that often, when a borrowed
  // byte is at hand. Rarely a second byte is due.
  [[gnu::always_inline]] void settle(U32& value, U32& length) {
    if (next != end) [[likely]] {
      const U32 due = length < ARITH_MIN_LENGTH;
      value = (value << (due << 3)) | (*next & (0u - due));
      length <<= due << 3;
      next += due;
      if (length < ARITH_MIN_LENGTH) [[unlikely]] renorm(value, length);
    } else if (length < ARITH_MIN_LENGTH) {
      renorm(value, length);
    }
  }
  void renorm(U32& value, U32& length) {
    do {
      value = (value << 8) | next_byte();
    } while ((length <<= 8) < ARITH_MIN_LENGTH);
  }
  U32 next_byte() {
    if (next != end) [[likely]]
      return *next++;
    return refill();
  }
  // The next byte when the borrowed ones are used up: from a new block while
  // known bytes remain, else from the stream.
  U32 refill();
  [[noreturn]] static void throw_corrupt();
  // A value at or beyond the model's decoding limit: the first use of a table
  // that waits to be filled, which fills it, or code beyond the table, which
  // is corrupt for a model with a lookup table and the top symbol's without.
  // The value to look up.
  [[gnu::noinline, gnu::cold]] static U32 beyond_limit(ArithmeticModel* m, U32 d);

  ByteStreamIn* stream = nullptr;
  U32 code_value = 0;
  U32 interval_length = 0;
  const U8* next = nullptr;  // borrowed bytes not yet decoded: next .. end
  const U8* end = nullptr;
  U64 known = 0;  // bytes of the code not yet borrowed
};
