// Arithmetic (range) encoder: turns modelled bits, modelled symbols and raw bit
// fields into a byte stream, most significant byte of the interval base first.
// Bytes wait in an 8192-byte ring so that a carry can still reach them, and go
// to the stream 4096 at a time. The ring starts small and doubles while it
// fills the first time, when nothing has gone to the stream yet: a code of a
// few bytes (one of the many streams of a long layered record) holds little.
// One encoder serves any number of code streams (`init` ... `done`); the
// coding calls are inline because item coders call them for every field of
// every point. After a value the top byte of the base is stored at the ring's
// next position whether or not it is due, and the position moves on only if
// it is: no branch on whether a byte is due, which the coded data decide.
#pragma once

#include "compressor/arithmeticmodel.hpp"
#include "core/bytestreamout.hpp"

constexpr U32 ARITH_RING_SIZE = 8192;
constexpr U32 ARITH_RING_HALF = ARITH_RING_SIZE / 2;
constexpr U32 ARITH_RING_FIRST = 64;

class ArithmeticEncoder {
 public:
  ArithmeticEncoder();
  ~ArithmeticEncoder();
  ArithmeticEncoder(const ArithmeticEncoder&) = delete;
  ArithmeticEncoder& operator=(const ArithmeticEncoder&) = delete;

  // Starts a code stream; false for a null stream or when the ring buffer
  // could not be allocated. A ring that cannot grow later throws
  // std::bad_alloc.
  bool init(ByteStreamOut* stream);
  // Writes the last bytes of the code stream and detaches from it.
  void done();
  // The stream of the current code; layered item coders write their chunk
  // sections to it.
  ByteStreamOut* getByteStreamOut() const { return stream; }

  // Models are plain heap objects and destroying one is `delete`, so owners
  // may hold them in std::unique_ptr.
  ArithmeticBitModel* createBitModel() { return new ArithmeticBitModel(); }
  void initBitModel(ArithmeticBitModel* m) { m->init(); }
  void destroyBitModel(ArithmeticBitModel* m) { delete m; }
  ArithmeticModel* createSymbolModel(U32 symbols) { return new ArithmeticModel(symbols, true); }
  I32 initSymbolModel(ArithmeticModel* m, const U32* table = nullptr) { return m->init(table); }
  void destroySymbolModel(ArithmeticModel* m) { delete m; }

  // A non-zero bit codes 1.
  [[gnu::always_inline]] void encodeBit(ArithmeticBitModel* m, U32 bit) {
    U32 length = (U32)interval_length;
    const U32 x = m->zero_probability * (length >> BIT_MODEL_LENGTH_SHIFT);
    if (bit == 0) {
      length = x;
      ++m->zero_count;
    } else {
      add(x);
      length -= x;
    }
    settle(length);
    if (--m->adapt_countdown == 0) m->update();
  }

  // `s` must be below the model's symbol count.
  [[gnu::always_inline]] void encodeSymbol(ArithmeticModel* m, U32 s) {
    U32 length = (U32)interval_length;
    const U32 r = length >> SYMBOL_MODEL_LENGTH_SHIFT;
    const U32 x = m->cumulative[s] * r;
    // The top symbol also takes the remainder of the division. Its entry
    // after the distribution is the first count, in the same allocation:
    // read, and not used.
    const U32 end = m->cumulative[s + 1] * r;
    length = ((s == m->top_symbol) ? length : end) - x;
    add(x);
    settle(length);
    ++m->counts[s];
    if (--m->adapt_countdown == 0) m->update();
  }

  // `bits` from 0 to 32, `value` below 2^bits. Wide fields go out as a 16-bit
  // word first so that the length never drops below 2^5. No bits change
  // nothing.
  [[gnu::always_inline]] void writeBits(U32 bits, U32 value) {
    if (bits > 19) {
      writeShort((U16)(value & 0xFFFF));
      value >>= 16;
      bits -= 16;
    }
    const U32 length = (U32)interval_length >> bits;
    add(value * length);
    settle(length);
  }
  void writeShort(U16 value) {
    const U32 length = (U32)interval_length >> 16;
    add((U32)value * length);
    settle(length);
  }
  void writeInt(U32 value) {
    writeShort((U16)(value & 0xFFFF));
    writeShort((U16)(value >> 16));
  }
  void writeInt64(U64 value) {
    writeInt((U32)(value & 0xFFFFFFFF));
    writeInt((U32)(value >> 32));
  }

 private:
  // A carry out of the base reaches the bytes already in the ring.
  [[gnu::always_inline]] void add(U32 x) {
    const U32 base = (U32)low + x;
    if (base < x) [[unlikely]]
      propagate_carry();
    low = base;
  }
  [[gnu::always_inline]] void settle(U32 length) {
    const U32 due = length < ARITH_MIN_LENGTH;
    *write_pos = (U8)(low >> 24);
    write_pos += due;
    low = (U32)(low << (due << 3));
    length <<= due << 3;
    if (write_pos == flush_mark) [[unlikely]]
      manage_outbuffer();
    if (length < ARITH_MIN_LENGTH) [[unlikely]]
      renorm(length);
    interval_length = length;
  }
  void renorm(U32& length) {
    do {
      *write_pos++ = (U8)(low >> 24);
      if (write_pos == flush_mark) manage_outbuffer();
      low = (U32)(low << 8);
    } while ((length <<= 8) < ARITH_MIN_LENGTH);
  }
  void propagate_carry();
  void manage_outbuffer();
  void grow_ring();

  ByteStreamOut* stream = nullptr;
  U8* ring_start = nullptr;
  U8* ring_end = nullptr;
  U8* write_pos = nullptr;
  U8* flush_mark = nullptr;
  U64 low = 0;              // the base, 32-bit; both wider, so that 32-bit
  U64 interval_length = 0;  // stores elsewhere cannot alias them
};
