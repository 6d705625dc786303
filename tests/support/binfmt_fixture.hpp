// QFIT and BIN test fixtures, built and checked byte by byte.
//
// A second, independent reading of the two record formats: it shares no code
// and no constants with formats/ or core/ (it includes none of their
// headers), so a reader test fed by it checks the reader against the format,
// and a writer test parsed by it checks the bytes, not our reader.
//
// QFIT: two header records of the record length L, then records of L bytes,
// all made of 32-bit words in one byte order:
//   binfix::QfitFile f;                     // L = 40, little-endian
//   f.records.push_back(binfix::qfit_record(0));
//   std::string bytes = f.bytes();
// BIN: a 56-byte little-endian header, then per point a 16-byte record
// (20 bytes for version 20020715), a u32 time and 4 colour bytes when the
// header says so:
//   binfix::BinFile b;                      // version 20010712, units 1000
//   b.points.push_back(binfix::bin_point(0));
// Check a written file with parse_qfit / parse_bin (they throw
// std::runtime_error when the bytes do not fit).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace binfix {

// ------------------------------------------------------------------ QFIT

// The 14 words a record of up to 56 bytes holds: 0 time (ms), 1 latitude,
// 2 longitude (micro-degrees, 0 to 360), 3 elevation (mm), 5 intensity,
// 6 scan azimuth, 7 pitch, 8 roll (milli-degrees), 10 pulse width.
using QfitWords = std::array<int32_t, 14>;

struct QfitFile {
  int32_t record_length = 40;  // word 0 of the first record (40, 48, 56)
  bool big_endian = false;
  std::string first_text = "fixture";   // after word 0, zero-padded or cut
  int32_t marker = -9000000;            // word 0 of the second record
  std::optional<int32_t> point_offset;  // word 1; 2 L + gap size when empty
  std::string gap;                      // between the header records and the points
  std::vector<QfitWords> records;       // each written as L bytes
  std::string tail;                     // after the records (a partial one)
  std::string bytes() const;
};

// A record whose words differ from record to record (index) and stay within
// the ranges of the format: longitudes east of 0 for even indexes, west of it
// (stored above 180 degrees) for odd ones.
QfitWords qfit_record(uint32_t index);

struct QfitParsed {
  int32_t record_length = 0;
  std::string first_record;   // the L - 4 bytes after word 0
  int32_t marker = 0;
  int32_t point_offset = 0;
  std::string second_record;  // the L - 8 bytes after word 1
  std::vector<QfitWords> records;  // words beyond L stay 0
};
// Little-endian bytes; a partial last record throws.
QfitParsed parse_qfit(const std::string& bytes);

// ------------------------------------------------------------------ BIN

struct BinPoint {
  int32_t X = 0, Y = 0, Z = 0;
  uint8_t code = 0;        // classification (5 bits read)
  uint8_t echo = 0;        // 16-byte records: 2 bits
  uint16_t line = 0;       // 16-byte records: 8 bits
  uint16_t intensity = 0;  // 16-byte records: 14 bits
  uint32_t time = 0;       // units of 0.0002 s, when the header has time
  uint8_t red = 0, green = 0, blue = 0, unused = 0;  // when it has colour
  bool operator==(const BinPoint&) const = default;
};

struct BinFile {
  int32_t header_size = 56;
  int32_t version = 20010712;
  int32_t recognition = 970401;
  std::string recognition_text = "CXYZ";  // 4 bytes, zero-padded or cut
  std::optional<int32_t> number_of_points;  // points.size() when empty
  int32_t units = 1000;
  double origin_x = 0, origin_y = 0, origin_z = 0;
  int32_t time = 0, color = 0;
  std::vector<BinPoint> points;
  std::string tail;  // after the points
  std::string bytes() const;
};

// Bytes of one point record with its time and colour as `file` lays it out.
std::string encode_bin_point(const BinFile& file, const BinPoint& point);
// A point whose fields differ from point to point and fit a 16-byte record.
BinPoint bin_point(uint32_t index);

// The header fields and the points of BIN bytes; the points are as many as
// the header's count says and must be there.
BinFile parse_bin(const std::string& bytes);

}  // namespace binfix
