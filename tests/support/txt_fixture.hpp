// Text input fixtures: generated point lines, PTS and PTX headers, and a
// second, independent reading of the PTS and PTX records (Pelkarts 2000 and
// 2001) that shares no code with formats/ (it includes none of its headers).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace txtfix {

// `count` lines "x y z i" of a strip of points: x from 500000, y from
// 4000000, z varying, with three or two decimals, i 0 to 1023; the lines of
// points `first` on. Deterministic for a seed.
std::string xyzi_lines(uint64_t count, uint32_t seed = 1, uint64_t first = 0);

// The ten lines of a PTX header.
struct PtxHeader {
  int64_t cols = 2, rows = 3;
  std::array<double, 3> scanner{10, 20, 30};
  std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<double, 16> transformation{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
std::string ptx_header(const PtxHeader& header);

// The records as their payload bytes say.
struct PtsRecord {
  float translate_intensity = 0;
  float scale_intensity = 0;
  bool reserved_zero = false;  // bytes 8 to 15
  std::string parse_string;    // up to the first zero within its 16 bytes
  bool terminated = false;     // a zero byte within the 16
};
struct PtxRecord : PtsRecord {
  int64_t ncols = 0, nrows = 0;
  std::array<double, 3> scanner{};
  std::array<double, 9> rotation{};
  std::array<double, 16> transformation{};
};
// Throws std::runtime_error when the payload is not 32 (PTS) or 272 (PTX)
// bytes.
PtsRecord parse_pts_record(const std::string& payload);
PtxRecord parse_ptx_record(const std::string& payload);

}  // namespace txtfix
