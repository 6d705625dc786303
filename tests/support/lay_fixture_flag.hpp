// Layer fixtures of the flag kinds and the LAS 1.4 attribute kind, and their
// decoders.
//
// Belongs to the layer fixture (lay_fixture.hpp): it shares no code with
// layers/. The point data are laid out here anew (models, their choice by
// return context and the flag before, the order and packing of the LAS 1.4
// values) and coded by the arithmetic coder and integer compressor of
// compressor/, which are tested against fixtures of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/lay_fixture.hpp"

namespace layfix {

// One coded flag and the return numbers of its point as read.
struct CodedFlag {
  uint8_t return_number = 1, number_of_returns = 1;
  bool flag = false;
  bool operator==(const CodedFlag&) const = default;
};

// A flag kind's record: `fields` 512 (withheld), 1024 (synthetic), 2048
// (keypoint) or 4096 (overlap), compression 2, the base header; one bit per
// point with the model of 2 x context + the bit before.
Layer coded_flags(uint32_t fields, const std::vector<CodedFlag>& flags);
std::string code_flags(const std::vector<CodedFlag>& flags);
// Decodes the flags of `flags` (their return numbers as given).
std::vector<CodedFlag> decode_flags(const std::string& code, std::vector<CodedFlag> flags);

// The LAS 1.4 values of one point.
struct CodedLas14 {
  int16_t scan_angle = 0;
  uint8_t return_number = 1, number_of_returns = 1;  // 4 bits each
  uint8_t classification = 0;
  uint8_t scanner_channel = 0;  // 2 bits
  bool overlap = false;
  bool operator==(const CodedLas14&) const = default;
};

// The record of the LAS 1.4 kind: fields 0x1000000, compression 2, its own
// header of offset_to_data (the number of extra bytes behind it) and the
// extra bytes; then per point the scan angle (integer compressor of 32 bits,
// prediction 0, context 0), return number x 16 + number of returns, the
// classification and scanner channel x 2 + overlap, each with a symbol model
// of its own (256, 256, 8 symbols).
Layer coded_las14(const std::vector<CodedLas14>& points, const std::string& extra = "");
std::string code_las14(const std::vector<CodedLas14>& points);
// The symbols as coded, per point.
struct Las14Symbols {
  int32_t scan_angle;
  uint32_t returns, classification, channel;
};
std::vector<Las14Symbols> decode_las14(const std::string& code, size_t count);
CodedLas14 las14_of(const Las14Symbols& symbols);

}  // namespace layfix
