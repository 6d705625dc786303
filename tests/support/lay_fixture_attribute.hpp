// Records of the layer kinds that replace intensity, classification and user
// data or add colour and NIR, built from their layouts.
//
// A second reading of those layouts beside lay_fixture (it includes nothing
// of layers/): the kinds' own headers are written byte by byte, raw values
// are packed into 32-bit words here, and coded values are coded here with the
// arithmetic coder and its models (which have tests of their own), following
// the coding of each kind. A layer written by our layer code is checked by
// comparing its bytes with the record built here for the same values.
//
//   lay.layers.push_back(layfix::classification_raw({2, 2, 5, 2}));
//   lay.layers.push_back(layfix::user_data({10, 15, 20}, 10, 20));
//
// Each takes the values of the points the layer's ignore rules leave, in
// order; the rules themselves are set on the returned Layer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/lay_fixture.hpp"

namespace layfix {

// A kind's own header of single-byte settings: offset_to_data (2 and one
// per setting unless given), the settings, then `extra`.
std::string byte_settings(const std::vector<uint8_t>& settings, std::optional<uint16_t> offset_to_data = {},
                          const std::string& extra = "");
// `layer` with `specialized` as its own header and no point data: a record
// whose own header is refused before any point is read.
Layer with_specialized(Layer layer, const std::string& specialized);

// The classification list header: offset_to_data (n + 4 unless given), n,
// the n classes, allow_unchanged (1 or 0 unless given).
std::string classification_specialized(const std::vector<uint8_t>& classes, bool allow_unchanged,
                                       std::optional<uint16_t> offset_to_data = {},
                                       std::optional<uint8_t> allow_byte = {});

// Intensity (type 1, fields 8, coded): with both bytes a change symbol (of
// 4) and the changed bytes' differences, else the difference of one byte.
Layer intensity(const std::vector<uint16_t>& values, bool both_bytes = true, bool lower_byte = false);

// Raw classification (type 1, fields 256, raw): the first value in
// `max_value_bits` bits, then table indices, escapes and new values.
Layer classification_raw(const std::vector<uint8_t>& classes, uint8_t max_value_bits = 8);

// One point of a coded classification: its class value and the return
// context of the point (0 for return 1 of 1).
struct ClassOf {
  uint8_t value;
  uint8_t context = 0;
};
// Coded classification (type 1, fields 256, coded): the list stored as given
// and coded with (0 to 31 when empty); a class not listed is "unchanged"
// (the symbol after the list) and must be allowed.
Layer classification(const std::vector<uint8_t>& classes, bool allow_unchanged, const std::vector<ClassOf>& points);

// Raw user data (type 1, fields 0x4000, raw): bytes, bits or table values.
Layer user_data_raw(const std::vector<uint8_t>& values, bool few_values = false, uint8_t max_value_bits = 8);
// Coded user data (type 1, fields 0x4000, coded), values from min to max.
Layer user_data(const std::vector<uint8_t>& values, uint8_t min_value, uint8_t max_value);

using Colour = std::array<uint16_t, 3>;
// Raw RGB (type 4, fields 0x20000, raw): three 16-bit values a point.
Layer rgb_raw(const std::vector<Colour>& colours, bool lower_byte_zero = false);
// Coded RGB (type 4, fields 0x20000, coded).
Layer rgb(const std::vector<Colour>& colours, bool both_bytes = true, bool lower_byte = false,
          bool zero_ignored = false);
// Coded NIR (type 4, fields 0x2000000, coded), coded as intensities are.
Layer nir(const std::vector<uint16_t>& values, bool both_bytes = true, bool lower_byte = false,
          bool zero_ignored = false);

}  // namespace layfix
