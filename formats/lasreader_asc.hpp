// Reader of ESRI ASCII grids: keyword lines, then the cell values as decimal
// numbers row by row from the north, spread over lines in any way. Each cell
// that holds a value becomes a LAS point at the cell centre.
#pragma once

#include <array>
#include <string>

#include "formats/lasreader_raster.hpp"

class LASreaderASC : public LASreaderRaster {
 public:
  explicit LASreaderASC(LASreadOpener* opener);
  I32 get_format() const override { return 9; }
  // seek (none), get_stream (none) and close: the frame's.
  bool read_point_default() override;
  // Reads the header lines, prescans the values and completes the header;
  // false after a reported error. With comma_not_point a comma is the decimal
  // separator.
  virtual bool open(const char* file_name, bool comma_not_point = false);
  // Opens the same file again at the first value for another pass.
  bool reopen(const char* file_name);

  // The open the variants wrap.
  using VariantOpen = bool(const char*, bool);

 private:
  static const FileOpening TEXT_FILE;  // "r", 2621440-byte buffer, archives refused

  F64 xllcorner = 2e307;  // lower-left corner of the grid; 2e307: not given
  F64 yllcorner = 2e307;
  F64 xllcenter = 2e307;  // centre of the lower-left cell; 2e307: not given
  F64 yllcenter = 2e307;
  F32 cellsize = 0.0f;
  F32 dx = 0.0f;  // the steps of cells that are not square, where no cellsize is given
  F32 dy = 0.0f;
  F32 stepx = 0.0f;  // the distances between cell centres the grid is read with
  F32 stepy = 0.0f;
  I32 header_lines = 0;  // lines up to and including the first value line
  bool comma_not_point = false;
  bool nodata_given = false;  // a nodata_value line was read
  // Per header keyword: given with a value read right; else its line's
  // keyword and value as written, when given wrong (for the message).
  static constexpr size_t KEYWORD_COUNT = 10;
  std::array<bool, KEYWORD_COUNT> given{};
  std::array<std::string, KEYWORD_COUNT> given_wrong;
  I64 not_numbers = 0;        // cells read that are no number
  LASrasterLine line;
  const char* at = "";  // the next value in `line`

  // The next line, commas made points where asked.
  bool read_line();
  // A header line with a keyword: its value taken; false for other lines.
  bool read_keyword_line(const char* text);
  // Whether the header lines so far place a grid, and whether `text` then
  // starts like its first row.
  bool is_first_value_line(const char* text) const;
  // The keywords a header without a first value line lacks, or has wrong.
  std::string what_the_header_lacks() const;
  // The next value; no data reads as NaN, and a cell that is no finite
  // number read whole, unless it is the nodata value, is counted in
  // not_numbers. False at the end of the input.
  bool next_value(F64& value);
};

// The variants with new scale factors, offsets or both.
using LASreaderASCrescale = LASreaderForeignRescale<LASreaderASC>;
using LASreaderASCreoffset = LASreaderForeignReoffset<LASreaderASC>;
using LASreaderASCrescalereoffset = LASreaderForeignRescaleReoffset<LASreaderASC>;
