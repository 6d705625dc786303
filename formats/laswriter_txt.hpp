// Writer of text output: one line per point, the fields named by a parse
// string (formats/lasparsestring.hpp, the table the text reader reads by) and
// joined by one separator character; also PTS (a first line with the point
// count) and PTX (the ten header lines the text reader kept in its records).
// A line is formatted into a fixed buffer and written with one fwrite.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/laswriter.hpp"
#include "formats/lasparsestring.hpp"
#include "formats/lastextrecords.hpp"
#include "formats/laswriter_foreign.hpp"

class LASwriterTXT : public LASwriter {
 public:
  // Every item of a line is formatted within this many bytes, which hold the
  // longest any item gives (a coordinate near 1e308 with 15 decimals; the
  // buffer lidardouble2string writes into).
  static constexpr size_t ITEM_MAX = 512;

  LASwriterTXT() = default;
  ~LASwriterTXT() override;
  LASwriterTXT(const LASwriterTXT&) = delete;
  LASwriterTXT& operator=(const LASwriterTXT&) = delete;

  // PTS or PTX text; chosen before open.
  void set_pts(bool pts) { this->pts = pts; }
  void set_ptx(bool ptx) { this->ptx = ptx; }
  // Factor applied to colours on output; set after open. Scaled colours are
  // whole numbers, rounded, as colours of text are: at most the full
  // channel's value rounded down, so that 65535 scaled to 8 bits by 1/256
  // (255.996) stays within them.
  void set_scale_rgb(F32 scale_rgb) {
    this->scale_rgb = scale_rgb;
    scaled_rgb_top = std::floor(65535.0 * scale_rgb);
  }

  // Opens the file by name (written under another name and renamed at a
  // successful close, so that a failed output never replaces a file).
  bool open(const char* file_name, const LASheader* header, const char* parse_string, const char* separator);
  // Writes to `file`, which stays the caller's.
  bool open(FILE* file, const LASheader* header, const char* parse_string, const char* separator);

  bool write_point(const LASpoint* point) override;
  bool chunk() override;
  bool update_header(const LASheader* header, bool use_inventory = false, bool update_extra_bytes = false) override;
  // The bytes written; 0 and an ERROR when the output lost bytes.
  I64 close(bool update_npoints = true) override;
  I64 tell() override;

  // Checks the parse string against the header's attributes and prepares the
  // items written per point.
  bool check_parse_string(const char* parse_string);
  // The value of attribute `index` as text into `buffer` (ITEM_MAX bytes);
  // the length, 0 for nothing.
  int unparse_attribute(const LASpoint* point, I32 index, char* buffer);

 private:
  FILE* file = nullptr;
  bool own_file = false;
  std::string file_name;  // for messages; empty for a stream
  const LASheader* header = nullptr;
  std::string parse_string;
  bool has_parse_string = false;
  bool pts = false;
  bool ptx = false;
  F32 scale_rgb = 1.0f;
  F64 scaled_rgb_top = 65535.0;
  char separator = ' ';
  std::vector<LASparseStep> steps;
  std::vector<I32> attribute_starts;  // by attribute index, -1 where unused
  // By attribute index: the decimals of a scaled or offset integer, -1 for
  // the shortest text.
  std::vector<I32> attribute_decimals;
  // The line being formatted.
  std::vector<char> line;
  // Where the PTS count line stands (-1: none) and its width before the line
  // break, so that close can write the true count in its place.
  I64 count_position = -1;
  int count_width = 0;
  I64 count_written = 0;
  I64 ptx_cells = -1;  // the cells of a PTX header written, -1 for none
  I64 bytes_written = 0;
  // The file opened by name or the caller's stream, checked at close.
  LASforeignOutput output;
  int write_error = 0;  // the reason of the first write that failed

  bool open_stream(const LASheader* header, const char* parse_string, const char* separator);
  bool take_record_parse_string(bool ptx_record, const char* given);
  void put(const char* text, size_t length);
  void put_line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool write_pts_count();
  void put_numbers(const F64* values, int count);
  void write_ptx_header(const LASvlrPtxInfo& info);
  bool fix_pts_count();
  void release();
};
