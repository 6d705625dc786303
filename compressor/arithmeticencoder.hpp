// Arithmetic (range) encoder: turns modelled bits, modelled symbols and raw bit
// fields into a byte stream, most significant byte of the interval base first.
// Bytes wait in an 8192-byte ring so that a carry can still reach them, and go
// to the stream 4096 at a time. One encoder serves any number of code streams
// (`init` ... `done`); the coding calls are inline because item coders call
// them for every field of every point. The last few bytes shifted out of the
// base wait above it in a 64-bit word before they go to the ring, so that the
// coding of a value needs no branch on whether a byte is due.
#pragma once

#include "compressor/arithmeticmodel.hpp"
#include "core/bytestreamout.hpp"

constexpr U32 ARITH_RING_SIZE = 8192;
constexpr U32 ARITH_RING_HALF = ARITH_RING_SIZE / 2;

class ArithmeticEncoder {
 public:
  ArithmeticEncoder();
  ~ArithmeticEncoder();
  ArithmeticEncoder(const ArithmeticEncoder&) = delete;
  ArithmeticEncoder& operator=(const ArithmeticEncoder&) = delete;

  // Starts a code stream; false for a null stream or when the ring buffer
  // could not be allocated.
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
    // The top symbol also takes the remainder of the division.
    if (s == m->top_symbol) {
      length -= x;
    } else {
      length = m->cumulative[s + 1] * r - x;
    }
    add(x);
    settle(length);
    ++m->counts[s];
    if (--m->adapt_countdown == 0) m->update();
  }

  // `bits` from 1 to 32, `value` below 2^bits. Wide fields go out as a 16-bit
  // word first so that the length never drops below 2^5.
  void writeBits(U32 bits, U32 value) {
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
  // The base is the low 32 bits of `low`; above them wait the `pending` bytes
  // shifted out of it last (the oldest highest), so that a carry reaches them
  // by the addition itself. They go to the ring four at a time; a carry
  // beyond them goes into the ring.
  [[gnu::always_inline]] void add(U32 x) {
    U64 l = low + x;
    if (l >> (32 + 8 * pending)) [[unlikely]] {
      l &= ((U64)1 << (32 + 8 * pending)) - 1;
      propagate_carry();
    }
    low = l;
  }
  // The byte due when the length fell below 2^24 is shifted up among the
  // pending ones without a branch on whether it was due.
  [[gnu::always_inline]] void settle(U32 length) {
    const U32 due = length < ARITH_MIN_LENGTH;
    length <<= due << 3;
    low <<= due << 3;
    pending += due;
    if (pending == 4) [[unlikely]]
      write_pending();
    if (length < ARITH_MIN_LENGTH) [[unlikely]]
      renorm(length);
    interval_length = length;
  }
  void renorm(U32& length) {
    do {
      low <<= 8;
      if (++pending == 4) write_pending();
    } while ((length <<= 8) < ARITH_MIN_LENGTH);
  }
  void write_pending();
  void propagate_carry();
  void manage_outbuffer();

  ByteStreamOut* stream = nullptr;
  U8* ring_start = nullptr;
  U8* ring_end = nullptr;
  U8* write_pos = nullptr;
  U8* flush_mark = nullptr;
  U64 low = 0;
  U64 pending = 0;
  U64 interval_length = 0;  // 32-bit; wider, so that 32-bit stores elsewhere cannot alias it
};
