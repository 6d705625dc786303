// Coordinate layer fixtures: the raw Z values as they lie, and the code of
// the coded kinds.
#include "support/lay_fixture_coordinate.hpp"

#include <memory>

#include "compressor/arithmeticdecoder.hpp"
#include "compressor/arithmeticencoder.hpp"
#include "compressor/integercompressor.hpp"
#include "core/bytestreamin_array.hpp"
#include "core/bytestreamout_array.hpp"

namespace layfix {

uint32_t return_context(uint8_t return_number, uint8_t number_of_returns) {
  // Rows: number of returns; columns: return number.
  static const uint8_t contexts[8][8] = {{0, 1, 2, 3, 3, 3, 3, 3}, {1, 0, 1, 1, 1, 1, 1, 1}, {2, 1, 2, 3, 3, 3, 3, 3},
                                         {3, 1, 3, 2, 3, 3, 3, 3}, {3, 1, 3, 3, 2, 3, 3, 3}, {3, 1, 3, 3, 3, 2, 3, 3},
                                         {3, 1, 3, 3, 3, 3, 2, 3}, {3, 1, 3, 3, 3, 3, 3, 2}};
  return contexts[number_of_returns & 7][return_number & 7];
}

Layer replace_z_raw(const std::vector<int32_t>& z, uint8_t max_value_bits, std::optional<uint16_t> offset_to_data,
                    const std::string& extra) {
  Layer l;
  l.type = 1;
  l.fields = 4;
  l.compression = 1;
  l.specialized = base_specialized(offset_to_data ? *offset_to_data : (uint16_t)(3 + extra.size()),
                                   std::string(1, (char)max_value_bits) + extra);
  for (int32_t v : z) {
    for (int i = 0; i < (max_value_bits == 32 ? 4 : 2); i++) l.point_data.push_back((char)((uint32_t)v >> (8 * i)));
  }
  return l;
}

namespace {

struct KindCodes {
  uint32_t type, fields, contexts;
};

KindCodes codes(CoordinateKind kind) {
  switch (kind) {
    case CoordinateKind::REPLACE_Z:
      return {1, 4, 4};
    case CoordinateKind::DIFF_XY:
      return {2, 3, 8};
    case CoordinateKind::DIFF_Z:
      return {2, 4, 4};
    case CoordinateKind::DIFF_XYZ:
      return {2, 7, 12};
  }
  return {0, 0, 0};
}

// One coded value: its context, which also indexes the value coded last in
// it (the prediction), and where it lies in a point.
struct Slot {
  uint32_t context;
  int32_t CodedCoordinates::*value;
};

// The values of a point in coding order: replace Z its Z in context k; diff
// XY X in k and Y in k + 4; diff Z its Z in 0; diff XYZ X, Y and Z in k,
// k + 4 and k + 8.
std::vector<Slot> slots(CoordinateKind kind, const CodedCoordinates& p) {
  const uint32_t k = return_context(p.return_number, p.number_of_returns);
  switch (kind) {
    case CoordinateKind::REPLACE_Z:
      return {{k, &CodedCoordinates::z}};
    case CoordinateKind::DIFF_XY:
      return {{k, &CodedCoordinates::x}, {k + 4, &CodedCoordinates::y}};
    case CoordinateKind::DIFF_Z:
      return {{0, &CodedCoordinates::z}};
    case CoordinateKind::DIFF_XYZ:
      return {{k, &CodedCoordinates::x}, {k + 4, &CodedCoordinates::y}, {k + 8, &CodedCoordinates::z}};
  }
  return {};
}

}  // namespace

std::string code_coordinates(CoordinateKind kind, const std::vector<CodedCoordinates>& points) {
  ByteStreamOutArrayLE out(64);
  ArithmeticEncoder encoder;
  encoder.init(&out);
  IntegerCompressor integers(&encoder, 32, codes(kind).contexts, 8, 0);
  integers.initCompressor();
  int32_t last[12] = {};
  for (const CodedCoordinates& p : points) {
    for (const Slot& s : slots(kind, p)) {
      integers.compress(last[s.context], p.*s.value, s.context);
      last[s.context] = p.*s.value;
    }
  }
  encoder.done();
  return std::string((const char*)out.getData(), (size_t)out.getSize());
}

std::vector<CodedCoordinates> decode_coordinates(CoordinateKind kind, const std::string& code,
                                                 std::vector<CodedCoordinates> points) {
  ByteStreamInArrayLE in((const U8*)code.data(), (I64)code.size());
  ArithmeticDecoder decoder;
  decoder.init(&in, true);
  IntegerCompressor integers(&decoder, 32, codes(kind).contexts, 8, 0);
  integers.initDecompressor();
  int32_t last[12] = {};
  for (CodedCoordinates& p : points) {
    for (const Slot& s : slots(kind, p)) p.*s.value = last[s.context] = integers.decompress(last[s.context], s.context);
  }
  return points;
}

Layer coded_coordinates(CoordinateKind kind, const std::vector<CodedCoordinates>& points) {
  Layer l;
  l.type = codes(kind).type;
  l.fields = codes(kind).fields;
  l.compression = 2;
  l.specialized = base_specialized();
  l.point_data = code_coordinates(kind, points);
  return l;
}

}  // namespace layfix
