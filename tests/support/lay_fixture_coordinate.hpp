// Layer fixtures of the coordinate kinds, and their decoders.
//
// Belongs to the layer fixture (lay_fixture.hpp): it shares no code with
// layers/. The point data of the coded kinds are laid out here anew (which
// values, in which order, predicted by what, in which context of the return
// table) and coded by the arithmetic coder and integer compressor of
// compressor/, which are tested against fixtures of their own. The decoders
// read back what our layer writers wrote, so those are checked by a second
// reading of the layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/lay_fixture.hpp"

namespace layfix {

// Context 0 (single or unknown), 1 (first of several), 2 (last of several)
// or 3 (intermediate) of return r of n, both of three bits.
uint32_t return_context(uint8_t return_number, uint8_t number_of_returns);

// Replace Z raw: offset_to_data (3 and the extra bytes unless given),
// max_value_bits, the extra bytes; then every Z as a little-endian number of
// 16 or 32 bits (the low bytes of the value as given).
Layer replace_z_raw(const std::vector<int32_t>& z, uint8_t max_value_bits = 32,
                    std::optional<uint16_t> offset_to_data = {}, const std::string& extra = "");

enum class CoordinateKind { REPLACE_Z, DIFF_XY, DIFF_Z, DIFF_XYZ };

// What one coded point carries: its return numbers (the point as read, which
// choose the context) and the new Z (replace Z) or the differences to the
// coordinates as read (diff kinds; the kind's coordinates only).
struct CodedCoordinates {
  uint8_t return_number = 1, number_of_returns = 1;
  int32_t x = 0, y = 0, z = 0;
  bool operator==(const CodedCoordinates&) const = default;
};

// The record of a coded kind (type, fields, compression 2, the base header
// of offset_to_data 2) with the code of `points`, the points the ignore
// rules leave.
Layer coded_coordinates(CoordinateKind kind, const std::vector<CodedCoordinates>& points);
std::string code_coordinates(CoordinateKind kind, const std::vector<CodedCoordinates>& points);
// Decodes the values of `points` (their return numbers as given) from the
// code; throws an integer when the code ends first.
std::vector<CodedCoordinates> decode_coordinates(CoordinateKind kind, const std::string& code,
                                                 std::vector<CodedCoordinates> points);

}  // namespace layfix
