// Reader of BIL elevation rasters: raw cells row by row from the north, laid
// out by a keyword file (".hdr") and placed by an optional world file (".blw")
// beside them; each cell that holds a value becomes a LAS point at the cell
// centre.
#pragma once

#include <optional>
#include <string>

#include "formats/lasreader_raster.hpp"

class LASreaderBIL : public LASreaderRaster {
 public:
  explicit LASreaderBIL(LASreadOpener* opener);
  I32 get_format() const override { return 10; }
  // seek (none), get_stream (none) and close: the frame's.
  bool read_point_default() override;
  // Reads the keyword and world files, prescans the cells and completes the
  // header; false after a reported error.
  virtual bool open(const char* file_name);
  // Opens the same file again at the first cell for another pass.
  bool reopen(const char* file_name);

  // The keyword file beside the raster `file_name` (".hdr", else ".HDR"):
  // false when it cannot be read or lacks a size; the world file (".blw", else
  // ".BLW"): false when missing or short, but true when missing beside a
  // keyword file that places the grid itself.
  bool read_hdr_file(const char* file_name);
  bool read_blw_file(const char* file_name);

  // The open the variants wrap.
  using VariantOpen = bool(const char*);

 private:
  // How a cell's bytes hold its value: chosen once per file.
  enum class Cell : U8 {
    F32_LE,
    F32_BE,
    F64_LE,
    F64_BE,
    I32_LE,
    I32_BE,
    U32_LE,
    U32_BE,
    I16_LE,
    I16_BE,
    U16_LE,
    U16_BE,
    I8,
    U8
  };
  // How the bands lie in the file, where the keyword file says.
  enum class Layout : U8 { UNSAID, BIL, BIP, BSQ };
  static const FileOpening CELL_FILE;  // "rb", 524288-byte buffer

  I32 nbands = 0;
  I32 nbits = 0;
  F64 ulxcenter = 2e307;  // centre of the upper-left cell
  F64 ulycenter = 2e307;
  // Steps from one cell centre to the next: x to the east, y to the south
  // (negative for a grid stored south-up).
  F32 xdim = 0.0f;
  F32 ydim = 0.0f;
  bool xdim_given = false;
  bool ydim_given = false;
  F64 rotation[2] = {0.0, 0.0};  // the world file's rotation terms
  std::string world_file_name;   // the world file read, for messages
  bool float_pixels = false;
  bool signed_pixels = false;
  bool unsigned_pixels = false;
  bool big_endian = false;       // byte order "M"
  F64 nodata_as_read = -9999.0;  // the nodata value as a 64-bit float
  bool nodata_given = false;     // the keyword file names one
  std::string nodata_text = "-9999";  // as the keyword file writes it
  Layout layout = Layout::UNSAID;
  // Byte counts of the keyword file, where it gives them.
  std::optional<I64> skip_bytes, band_row_bytes, total_row_bytes;
  Cell cell = Cell::U8;
  U32 cell_size = 0;   // bytes taken per cell: its value, or its whole pixel of at most 8 bytes
  U64 first_cell = 0;  // bytes before the first cell
  U64 pixel_gap = 0;   // bytes of the other bands after each cell taken
  U64 row_gap = 0;     // bytes after each row of the first band: other bands, padding

  void read_hdr_line(const char* line);
  // The nodata value as the cells of the chosen kind are compared with it.
  F64 nodata_of_cells() const;
  // How the cells are read, from the keyword file; false after a reported
  // error for cells or rows this reader cannot read.
  bool choose_cells(const char* file_name);
  F64 cell_value(const U8* at) const;
  // The value of the next cell; false at the end of the input.
  bool next_value(F64& value) {
    const U8* at = cells.take(cell_size);
    if (at == nullptr) return false;
    value = cell_value(at);
    return true;
  }
  // The same, stepping over the other bands behind it.
  bool next_spaced_value(F64& value) { return next_value(value) && (pixel_gap == 0 || cells.skip(pixel_gap)); }
};

// The variants with new scale factors, offsets or both.
using LASreaderBILrescale = LASreaderForeignRescale<LASreaderBIL>;
using LASreaderBILreoffset = LASreaderForeignReoffset<LASreaderBIL>;
using LASreaderBILrescalereoffset = LASreaderForeignRescaleReoffset<LASreaderBIL>;
