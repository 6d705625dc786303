#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "compressor/arithmeticdecoder.hpp"
#include "compressor/arithmeticencoder.hpp"
#include "core/bytestreamin_array.hpp"
#include "core/bytestreamin_file.hpp"
#include "core/bytestreamout_array.hpp"
#include "support/thrown.hpp"

namespace {

// Encodes with `encode`, then decodes the bytes with `decode`, which must end
// exactly at the end of the code: once reading byte by byte, once borrowing
// the code's bytes.
class RoundTrip : public ::testing::Test {
 protected:
  void run(const std::function<void(ArithmeticEncoder&)>& encode,
           const std::function<void(ArithmeticDecoder&)>& decode) {
    ByteStreamOutArrayLE out(0);
    ArithmeticEncoder enc;
    ASSERT_TRUE(enc.init(&out));
    encode(enc);
    enc.done();
    for (bool borrow : {false, true}) {
      SCOPED_TRACE(borrow ? "borrowing" : "byte by byte");
      ByteStreamInArrayLE in(out.getData(), out.getSize());
      ArithmeticDecoder dec;
      ASSERT_TRUE(dec.init(&in, true, borrow ? (U64)out.getSize() : 0));
      decode(dec);
      dec.done();
      EXPECT_EQ(in.tell(), in.getSize());
    }
  }
  std::mt19937 rng{2024};
};

TEST_F(RoundTrip, BitsOfEverySkew) {
  for (double p_one : {0.5, 0.1, 0.9, 0.001, 0.999, 0.0, 1.0}) {
    SCOPED_TRACE(p_one);
    std::bernoulli_distribution one(p_one);
    std::vector<U32> bits(200000);
    // Values other than 1 code a 1 too.
    for (U32& b : bits) b = one(rng) ? (rng() | 1) : 0;
    run(
        [&](ArithmeticEncoder& enc) {
          ArithmeticBitModel* models[3] = {enc.createBitModel(), enc.createBitModel(), enc.createBitModel()};
          for (size_t i = 0; i < bits.size(); i++) enc.encodeBit(models[i % 3], bits[i]);
          for (ArithmeticBitModel* m : models) enc.destroyBitModel(m);
        },
        [&](ArithmeticDecoder& dec) {
          ArithmeticBitModel* models[3] = {dec.createBitModel(), dec.createBitModel(), dec.createBitModel()};
          for (size_t i = 0; i < bits.size(); i++) ASSERT_EQ(dec.decodeBit(models[i % 3]), bits[i] ? 1u : 0u) << i;
          for (ArithmeticBitModel* m : models) dec.destroyBitModel(m);
        });
  }
}

// Every size from 2 to 256 (with and without lookup tables on the decoding side)
// and larger ones up to 2048; half the symbols uniform, half heavily skewed, so
// that rebuilds, halvings and the top symbol's remainder all occur.
TEST_F(RoundTrip, SymbolsOfEveryModelSize) {
  std::vector<U32> sizes;
  for (U32 n = 2; n <= 256; n++) sizes.push_back(n);
  for (U32 n : {257u, 511u, 512u, 513u, 1000u, 2047u, 2048u}) sizes.push_back(n);
  for (U32 n : sizes) {
    SCOPED_TRACE(n);
    std::vector<U32> symbols(n <= 256 ? 4000 : 40000);
    std::geometric_distribution<> skewed(0.3);
    for (size_t i = 0; i < symbols.size(); i++) {
      symbols[i] = (i / 500) % 2 ? rng() % n : n - 1 - std::min<U32>(n - 1, (U32)skewed(rng));
    }
    run(
        [&](ArithmeticEncoder& enc) {
          ArithmeticModel* m = enc.createSymbolModel(n);
          ASSERT_EQ(enc.initSymbolModel(m), 0);
          for (U32 s : symbols) enc.encodeSymbol(m, s);
          enc.destroySymbolModel(m);
        },
        [&](ArithmeticDecoder& dec) {
          ArithmeticModel* m = dec.createSymbolModel(n);
          ASSERT_EQ(dec.initSymbolModel(m), 0);
          for (size_t i = 0; i < symbols.size(); i++) ASSERT_EQ(dec.decodeSymbol(m), symbols[i]) << i;
          dec.destroySymbolModel(m);
        });
  }
}

TEST_F(RoundTrip, RawValuesOfEveryWidth) {
  struct Raw {
    U32 bits, value;
  };
  std::vector<Raw> raws;
  for (U32 bits = 1; bits <= 32; bits++) {
    const U32 max = (bits == 32) ? 0xFFFFFFFFu : (1u << bits) - 1;
    raws.push_back({bits, 0});
    raws.push_back({bits, max});
    for (int i = 0; i < 2000; i++) raws.push_back({bits, (U32)rng() & max});
  }
  std::shuffle(raws.begin(), raws.end(), rng);
  const U64 wide[] = {0, 1, 0xFFFF, 0x10000, 0xFFFFFFFF, 0x100000000ULL, 0x8000000000000000ULL, 0xFFFFFFFFFFFFFFFFULL,
                      0x0123456789ABCDEFULL};
  run(
      [&](ArithmeticEncoder& enc) {
        for (const Raw& r : raws) enc.writeBits(r.bits, r.value);
        for (U64 v : wide) {
          enc.writeInt((U32)v);
          enc.writeInt64(v);
        }
      },
      [&](ArithmeticDecoder& dec) {
        for (const Raw& r : raws) ASSERT_EQ(dec.readBits(r.bits), r.value) << r.bits;
        for (U64 v : wide) {
          ASSERT_EQ(dec.readInt(), (U32)v);
          ASSERT_EQ(dec.readInt64(), v);
        }
      });
}

// Several code streams back to back, as chunks are: every kind of value
// interleaved, models reset per stream, and the decoder started at each
// stream's first byte ends exactly at its last.
TEST(ArithmeticDecoder, ConsecutiveStreamsOfMixedValues) {
  struct Value {
    int kind;
    U32 model, value;
  };
  const U32 sizes[] = {2, 5, 16, 17, 64, 255, 300};
  std::mt19937 rng(5);
  std::vector<std::vector<Value>> streams(5);
  for (auto& values : streams) {
    for (int i = 0; i < 30000; i++) {
      const int kind = rng() % 3;
      const U32 model = rng() % 7;
      const U32 bits = 1 + rng() % 32;
      const U32 value = kind == 0 ? rng() % 2 : kind == 1 ? rng() % sizes[model] : (U32)(rng() >> (32 - bits));
      values.push_back({kind, kind == 2 ? bits : model, value});
    }
  }

  ByteStreamOutArrayLE out(0);
  std::vector<I64> ends;
  ArithmeticEncoder enc;
  ArithmeticBitModel* bit_models[7];
  ArithmeticModel* symbol_models[7];
  for (int i = 0; i < 7; i++) {
    bit_models[i] = enc.createBitModel();
    symbol_models[i] = enc.createSymbolModel(sizes[i]);
  }
  for (const auto& values : streams) {
    ASSERT_TRUE(enc.init(&out));
    for (int i = 0; i < 7; i++) {
      enc.initBitModel(bit_models[i]);
      ASSERT_EQ(enc.initSymbolModel(symbol_models[i]), 0);
    }
    for (const Value& v : values) {
      if (v.kind == 0) enc.encodeBit(bit_models[v.model], v.value);
      if (v.kind == 1) enc.encodeSymbol(symbol_models[v.model], v.value);
      if (v.kind == 2) enc.writeBits(v.model, v.value);
    }
    enc.done();
    ends.push_back(out.getSize());
  }
  for (int i = 0; i < 7; i++) {
    enc.destroyBitModel(bit_models[i]);
    enc.destroySymbolModel(symbol_models[i]);
  }

  ByteStreamInArrayLE in(out.getData(), out.getSize());
  ArithmeticDecoder dec;
  for (int i = 0; i < 7; i++) {
    bit_models[i] = dec.createBitModel();
    symbol_models[i] = dec.createSymbolModel(sizes[i]);
  }
  for (size_t s = 0; s < streams.size(); s++) {
    ASSERT_TRUE(dec.init(&in));
    for (int i = 0; i < 7; i++) {
      dec.initBitModel(bit_models[i]);
      ASSERT_EQ(dec.initSymbolModel(symbol_models[i]), 0);
    }
    for (const Value& v : streams[s]) {
      U32 got = 0;
      if (v.kind == 0) got = dec.decodeBit(bit_models[v.model]);
      if (v.kind == 1) got = dec.decodeSymbol(symbol_models[v.model]);
      if (v.kind == 2) got = dec.readBits(v.model);
      ASSERT_EQ(got, v.value);
    }
    dec.done();
    EXPECT_EQ(in.tell(), ends[s]) << s;
  }
  for (int i = 0; i < 7; i++) {
    dec.destroyBitModel(bit_models[i]);
    dec.destroySymbolModel(symbol_models[i]);
  }
}

// A decoder that borrows the code's bytes stands, after done, where one that
// reads them singly stands, whatever it was told of the code's length (too
// little: it goes on byte by byte; too much: it gives back the rest) and
// wherever it stops; also on a file stream that lends small blocks.
TEST(ArithmeticDecoder, BorrowingEndsWhereReadingSinglyEnds) {
  std::mt19937 rng(11);
  std::vector<U32> symbols(3000);
  for (U32& s : symbols) s = rng() % 4 ? rng() % 3 : rng() % 40;
  ByteStreamOutArrayLE out(0);
  ArithmeticEncoder enc;
  ASSERT_TRUE(enc.init(&out));
  ArithmeticModel* m = enc.createSymbolModel(40);
  ASSERT_EQ(enc.initSymbolModel(m), 0);
  for (U32 s : symbols) enc.encodeSymbol(m, s);
  enc.destroySymbolModel(m);
  enc.done();
  const U64 code = (U64)out.getSize();
  std::vector<U8> bytes(out.getData(), out.getData() + code);
  bytes.resize(code + 100, 0x5A);  // the next chunk's bytes
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());

  // Decodes `count` symbols, lending `known` bytes, and tells where it stopped.
  const auto stop = [&](ByteStreamIn& in, U64 known, size_t count) {
    ArithmeticDecoder dec;
    EXPECT_TRUE(dec.init(&in, true, known));
    ArithmeticModel* model = dec.createSymbolModel(40);
    EXPECT_EQ(dec.initSymbolModel(model), 0);
    for (size_t i = 0; i < count; i++) EXPECT_EQ(dec.decodeSymbol(model), symbols[i]) << i;
    dec.destroySymbolModel(model);
    dec.done();
    return in.tell();
  };
  for (size_t count : {(size_t)0, (size_t)1, (size_t)1000, symbols.size()}) {
    ByteStreamInArrayLE singly(bytes.data(), (I64)bytes.size());
    const I64 expected = stop(singly, 0, count);
    if (count == symbols.size()) {
      EXPECT_EQ(expected, (I64)code);
    }
    for (U64 known : {(U64)1, (U64)5, code / 2, code, code + 100, (U64)1 << 40}) {
      SCOPED_TRACE(testing::Message() << count << " symbols, " << known << " bytes known");
      ByteStreamInArrayLE in(bytes.data(), (I64)bytes.size());
      EXPECT_EQ(stop(in, known, count), expected);
      ASSERT_EQ(fseek(file, 0, SEEK_SET), 0);
      ByteStreamInFileBuffered buffered(file, 64);
      ASSERT_TRUE(buffered.has_buffer());
      EXPECT_EQ(stop(buffered, known, count), expected);
    }
  }
  fclose(file);
}

TEST(ArithmeticDecoder, Attach) {
  ArithmeticDecoder dec;
  EXPECT_FALSE(dec.init(nullptr));
  const U8 bytes[] = {0x01, 0x00, 0x00, 0x00};
  ByteStreamInArrayLE in(bytes, 4);
  EXPECT_TRUE(dec.init(&in, false));
  EXPECT_EQ(in.tell(), 0);  // without read_start nothing is read
  EXPECT_TRUE(dec.init(&in, true));
  EXPECT_EQ(in.tell(), 4);
}

// Running out of code throws the stream's -1: at init, and when a value needs
// bytes the stream does not have.
TEST(ArithmeticDecoder, TruncatedCodeThrowsEndOfData) {
  const U8 bytes[] = {0xA5, 0x00, 0x00, 0x00, 0x00};  // raw 8-bit 0xA5
  ArithmeticDecoder dec;
  for (I64 size = 0; size < 4; size++) {
    ByteStreamInArrayLE in(bytes, size);
    EXPECT_EQ(thrown_by([&] { dec.init(&in); }), -1) << size;
  }
  ByteStreamInArrayLE in(bytes, 4);
  ASSERT_TRUE(dec.init(&in));
  EXPECT_EQ(thrown_by([&] { dec.readBits(8); }), -1);
}

// Code no encoder can write is reported as 4711, before any table is indexed
// with it: raw values beyond their width, and code above the top symbol's
// range, which would index past the end of a lookup table.
TEST(ArithmeticDecoder, CorruptCodeThrows4711) {
  struct Row {
    const char* name;
    std::vector<U8> bytes;
    std::function<void(ArithmeticDecoder&)> decode;
  };
  const Row rows[] = {
      // 0xFFFFFFFF / 0x00FFFFFF = 256 does not fit 8 bits.
      {"raw_8_bits", {0xFF, 0xFF, 0xFF, 0xFF, 0x00}, [](ArithmeticDecoder& d) { d.readBits(8); }},
      // 0xFFFFFFFF / 0xFFFF = 0x10001 does not fit a 16-bit word.
      {"raw_32_bits", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}, [](ArithmeticDecoder& d) { d.readBits(32); }},
      {"raw_int", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}, [](ArithmeticDecoder& d) { d.readInt(); }},
      {"raw_int64", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}, [](ArithmeticDecoder& d) { d.readInt64(); }},
      // Code starting at 0xFFFFFFFF lies at the very top of the interval; 1 bits
      // keep it there and every byte shifted in lifts it further above, until
      // the third symbol's slot lies beyond the end of the lookup table.
      {"symbol_lookup", {0xFF, 0xFF, 0xFF, 0xFF, 0xF1, 0xF7, 0xDE},
       [](ArithmeticDecoder& d) {
         ArithmeticBitModel bit_model;
         ArithmeticModel model(2048, false);
         ASSERT_EQ(model.init(), 0);
         for (int i = 0; i < 9; i++) EXPECT_EQ(d.decodeBit(&bit_model), 1u);
         d.decodeSymbol(&model);
         d.decodeSymbol(&model);
         d.decodeSymbol(&model);
       }},
      // The same code reaching a model whose table waits to be filled, as
      // after its reset: the table is filled and the code still refused.
      {"symbol_lookup_unfilled_table", {0xFF, 0xFF, 0xFF, 0xFF, 0xF1, 0xF7, 0xDE},
       [](ArithmeticDecoder& d) {
         ArithmeticBitModel bit_model;
         ArithmeticModel model(2048, false), fresh(2048, false);
         ASSERT_EQ(model.init(), 0);
         ASSERT_EQ(fresh.init(), 0);
         for (int i = 0; i < 9; i++) EXPECT_EQ(d.decodeBit(&bit_model), 1u);
         d.decodeSymbol(&model);
         d.decodeSymbol(&model);
         d.decodeSymbol(&fresh);
       }},
  };
  for (const Row& row : rows) {
    ArithmeticDecoder dec;
    ByteStreamInArrayLE in(row.bytes.data(), (I64)row.bytes.size());
    ASSERT_TRUE(dec.init(&in));
    EXPECT_EQ(thrown_by([&] { row.decode(dec); }), ARITH_CORRUPT_DATA) << row.name;
  }
}

// Models of up to 16 symbols have no lookup table to bound the code: the
// same corrupt code as above, far beyond every symbol's range, decodes as
// their top symbol (as a search of the distribution finds it, which gave
// these symbols), and decoding goes on.
TEST(ArithmeticDecoder, CorruptCodeInSmallModelsDecodesAsSearched) {
  struct Row {
    U32 symbols;
    std::vector<U32> decoded;
  };
  const Row rows[] = {{2, {1, 1, 1}}, {3, {2, 2, 2}}, {16, {15, 15, 7}}};
  const std::vector<U8> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xF1, 0xF7, 0xDE, 0x00, 0x00, 0x00, 0x00};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.symbols);
    ArithmeticDecoder dec;
    ByteStreamInArrayLE in(bytes.data(), (I64)bytes.size());
    ASSERT_TRUE(dec.init(&in));
    ArithmeticBitModel bit_model;
    ArithmeticModel model(2048, false), small(row.symbols, false);
    ASSERT_EQ(model.init(), 0);
    ASSERT_EQ(small.init(), 0);
    for (int i = 0; i < 9; i++) EXPECT_EQ(dec.decodeBit(&bit_model), 1u);
    dec.decodeSymbol(&model);
    dec.decodeSymbol(&model);
    for (U32 expected : row.decoded) EXPECT_EQ(dec.decodeSymbol(&small), expected);
  }
}

// The inlined decodings for noisy values read any bytes, valid or corrupt,
// as the general ones do: the search without the guess gives the symbols
// of the search after a missed guess, and the inlined low bits those of
// readBits, up to the same corruption exit or end of data.
TEST(ArithmeticDecoder, InlinedDecodingsReadAsTheGeneralOnes) {
  const U32 sizes[] = {2, 3, 16, 17, 64, 256, 2048};
  std::mt19937 rng(77);
  for (int trial = 0; trial < 200; trial++) {
    SCOPED_TRACE(trial);
    // Mostly random code; some streams start at the top of the interval,
    // where code beyond a lookup table is most likely.
    std::vector<U8> bytes(64 + rng() % 256);
    for (U8& b : bytes) b = (U8)rng();
    if (trial % 4 == 0) std::fill(bytes.begin(), bytes.begin() + 4, 0xFF);
    std::vector<U32> steps(200);
    for (U32& step : steps) step = rng();

    std::vector<std::vector<I64>> outcomes;
    for (bool inlined : {false, true}) {
      std::vector<I64> got;
      ByteStreamInArrayLE in(bytes.data(), (I64)bytes.size());
      ArithmeticDecoder dec;
      ASSERT_TRUE(dec.init(&in, true, trial % 2 ? (U64)bytes.size() : 0));
      std::vector<std::unique_ptr<ArithmeticModel>> models;
      for (U32 n : sizes) {
        models.push_back(std::make_unique<ArithmeticModel>(n, false));
        ASSERT_EQ(models.back()->init(), 0);
      }
      const int thrown = thrown_by([&] {
        for (U32 step : steps) {
          if (step % 3 == 0) {
            const U32 bits = 1 + (step >> 2) % 32;
            got.push_back(inlined ? dec.readLowBits(bits) : dec.readBits(bits));
          } else {
            ArithmeticModel* m = models[(step >> 2) % models.size()].get();
            got.push_back(inlined ? dec.decodeSymbolSearched(m) : dec.decodeSymbol(m));
          }
        }
      });
      got.push_back(thrown);
      outcomes.push_back(got);
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
  }
}

}  // namespace
