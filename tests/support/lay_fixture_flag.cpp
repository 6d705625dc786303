// Flag and LAS 1.4 attribute layer fixtures.
#include "support/lay_fixture_flag.hpp"

#include "compressor/arithmeticdecoder.hpp"
#include "compressor/arithmeticencoder.hpp"
#include "compressor/integercompressor.hpp"
#include "core/bytestreamin_array.hpp"
#include "core/bytestreamout_array.hpp"
#include "support/lay_fixture_coordinate.hpp"

namespace layfix {

namespace {

// Copies everything the output stream holds, so it must run only after the encoder's done() has
// written the last bytes of the code.
std::string bytes_of(const ByteStreamOutArray& out) {
  return std::string((const char*)out.getData(), (size_t)out.getSize());
}

}  // namespace

// Each point's bit is coded with model 2 x context + the flag before (0 for the first point), so
// eight models serve four contexts; e.g. return 2 of 3 is context 3 and, after a set flag, takes
// model 7.
std::string code_flags(const std::vector<CodedFlag>& flags) {
  ByteStreamOutArrayLE out(64);
  ArithmeticEncoder encoder;
  encoder.init(&out);
  ArithmeticBitModel models[8];
  uint32_t before = 0;
  for (const CodedFlag& f : flags) {
    encoder.encodeBit(&models[2 * return_context(f.return_number, f.number_of_returns) + before], f.flag);
    before = f.flag;
  }
  // Finishes the code; the bytes taken before this call would lack the tail the decoder needs.
  encoder.done();
  return bytes_of(out);
}

// Must choose the same models in the same order as code_flags, which is why the flags keep their
// return numbers; each decoded bit also becomes the flag before for the next point.
std::vector<CodedFlag> decode_flags(const std::string& code, std::vector<CodedFlag> flags) {
  ByteStreamInArrayLE in((const U8*)code.data(), (I64)code.size());
  ArithmeticDecoder decoder;
  decoder.init(&in, true);
  ArithmeticBitModel models[8];
  uint32_t before = 0;
  for (CodedFlag& f : flags) {
    before = decoder.decodeBit(&models[2 * return_context(f.return_number, f.number_of_returns) + before]);
    f.flag = before != 0;
  }
  return flags;
}

// The flag kind is told apart only by `fields`; type 1, compression 2 and the base header are the
// same for every flag kind.
Layer coded_flags(uint32_t fields, const std::vector<CodedFlag>& flags) {
  Layer l;
  l.type = 1;
  l.fields = fields;
  l.compression = 2;
  l.specialized = base_specialized();
  l.point_data = code_flags(flags);
  return l;
}

// Masking keeps each symbol inside its model: 15 x 16 + 15 = 255 fits 256 symbols and 3 x 2 + 1 =
// 7 fits 8. For example, return 2 of 3 becomes 35, and channel 1 with overlap becomes 3.
std::string code_las14(const std::vector<CodedLas14>& points) {
  ByteStreamOutArrayLE out(64);
  ArithmeticEncoder encoder;
  encoder.init(&out);
  // Prediction 0 and context 0 are passed on every compress, so each angle is coded against zero
  // rather than against the point before.
  IntegerCompressor angles(&encoder, 32, 8, 8, 0);
  angles.initCompressor();
  ArithmeticModel returns(256, true), classification(256, true), channel(8, true);
  returns.init();
  classification.init();
  channel.init();
  for (const CodedLas14& p : points) {
    angles.compress(0, p.scan_angle, 0);
    encoder.encodeSymbol(&returns, (uint32_t)(p.return_number & 15) * 16 + (p.number_of_returns & 15));
    encoder.encodeSymbol(&classification, p.classification);
    encoder.encodeSymbol(&channel, (uint32_t)(p.scanner_channel & 3) * 2 + (p.overlap ? 1 : 0));
  }
  encoder.done();
  return bytes_of(out);
}

// The code does not record how many points it holds, so `count` fixes how many rounds to read;
// models and call order mirror code_las14.
std::vector<Las14Symbols> decode_las14(const std::string& code, size_t count) {
  ByteStreamInArrayLE in((const U8*)code.data(), (I64)code.size());
  ArithmeticDecoder decoder;
  decoder.init(&in, true);
  IntegerCompressor angles(&decoder, 32, 8, 8, 0);
  angles.initDecompressor();
  ArithmeticModel returns(256, false), classification(256, false), channel(8, false);
  returns.init();
  classification.init();
  channel.init();
  std::vector<Las14Symbols> symbols;
  for (size_t i = 0; i < count; i++) {
    Las14Symbols s;
    s.scan_angle = angles.decompress(0, 0);
    s.returns = decoder.decodeSymbol(&returns);
    s.classification = decoder.decodeSymbol(&classification);
    s.channel = decoder.decodeSymbol(&channel);
    symbols.push_back(s);
  }
  return symbols;
}

// Undoes the packing of code_las14; e.g. returns 35 gives return number 2 of 3, and channel 3
// gives scanner channel 1 with overlap.
CodedLas14 las14_of(const Las14Symbols& s) {
  CodedLas14 p;
  p.scan_angle = (int16_t)s.scan_angle;
  p.return_number = (uint8_t)(s.returns >> 4);
  p.number_of_returns = (uint8_t)(s.returns & 15);
  p.classification = (uint8_t)s.classification;
  p.scanner_channel = (uint8_t)(s.channel >> 1);
  p.overlap = (s.channel & 1) != 0;
  return p;
}

// Unlike the flag kinds, the header's offset_to_data is the size of `extra`, and those bytes
// follow it.
Layer coded_las14(const std::vector<CodedLas14>& points, const std::string& extra) {
  Layer l;
  l.type = 1;
  l.fields = 0x1000000;
  l.compression = 2;
  l.specialized = base_specialized((uint16_t)extra.size(), extra);
  l.point_data = code_las14(points);
  return l;
}

}  // namespace layfix
