// Point shapefiles for the tests, packed byte by byte from the layout of the
// main file (a 100-byte header, then records of a big-endian number and
// content length and a little-endian content). Shares no code with the
// reader.
//
//   shpfix::File f;                       // shape type 1
//   f.shape_type = 18;
//   f.records = {shpfix::multipoint(18, {{1, 2, 3}, {4, 5, 6}})};
//   f.records[0].with_m = false;          // M range and values left out
//   temp.write("in.shp", f.bytes());
// Lengths, counts and the header's box are computed unless set.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shpfix {

struct Record {
  int32_t shape_type = 1;
  std::vector<std::array<double, 3>> points;  // x, y, z (z written for types 11 and 18)
  bool with_m = true;                         // types 11, 18, 21, 28: the M values
  std::optional<int32_t> number;              // record number; its index + 1
  std::optional<int32_t> count;               // multipoint count; points.size()
  std::optional<int32_t> content_words;       // content length in 16-bit words; the content's
  std::string trailing;                       // bytes appended to the content (counted in the length)
  size_t cut = 0;                             // bytes taken off the end of the content (not counted)
};

struct File {
  int32_t file_code = 9994;
  int32_t version = 1000;
  int32_t shape_type = 1;
  std::optional<int32_t> file_length;  // in 16-bit words; the file's
  // Xmin, Ymin, Xmax, Ymax, Zmin, Zmax, Mmin, Mmax; of the points (z for the Z types, else 0).
  std::optional<std::array<double, 8>> box;
  std::vector<Record> records;

  std::string bytes() const;
};

// A record of one point or of several.
Record point(int32_t shape_type, double x, double y, double z = 0);
Record multipoint(int32_t shape_type, std::vector<std::array<double, 3>> points);
Record null_shape();

// The content of a record (from its shape type on) and the whole record.
std::string content_bytes(const Record& record);
std::string record_bytes(const Record& record, int32_t number);

}  // namespace shpfix
