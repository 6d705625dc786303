// Start and end of a code stream, the borrowing of its bytes and the
// decoder's corruption exit, kept out of the inline decoding paths.
#include "compressor/arithmeticdecoder.hpp"

bool ArithmeticDecoder::init(ByteStreamIn* stream, bool read_start, U64 known_bytes) {
  if (stream == nullptr) return false;
  this->stream = stream;
  next = end = nullptr;
  known = known_bytes;
  interval_length = 0xFFFFFFFFu;
  if (read_start) {
    // Assign only after all four bytes are there: a short stream throws -1.
    U32 value = next_byte() << 24;
    value |= next_byte() << 16;
    value |= next_byte() << 8;
    value |= next_byte();
    code_value = value;
  }
  return true;
}

void ArithmeticDecoder::done() {
  // The borrowed block is the last thing taken from the stream: what is left
  // of it lies just before the stream's position.
  if (stream && next != end) stream->seek(stream->tell() - (I64)(end - next));
  next = end = nullptr;
  known = 0;
  stream = nullptr;
}

U32 ArithmeticDecoder::refill() {
  if (known > 0) {
    U64 got = 0;
    const U8* lent = stream->lend(1, known, got);
    if (lent != nullptr && got > 0) {
      known -= got;
      next = lent + 1;
      end = lent + got;
      return *lent;
    }
    known = 0;
  }
  return stream->getByte();
}

void ArithmeticDecoder::throw_corrupt() { throw ARITH_CORRUPT_DATA; }

U32 ArithmeticDecoder::beyond_limit(ArithmeticModel* m, U32 d) {
  m->refresh_decoding_table();
  if (d < m->decoding_limit) return d;
  if (m->lookup_size != 0) throw_corrupt();
  return m->decoding_limit - 1;
}
