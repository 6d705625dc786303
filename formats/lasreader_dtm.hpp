// Reader of DTM elevation grids (a 200-byte header, then the cells column by
// column from the west, each column from the south), presenting each cell that
// holds a value as a LAS point at the cell centre. The header's coordinate
// system, units and datums become GeoTIFF keys of the synthetic header, from
// the reader's own small tables.
#pragma once

#include "formats/lasreader_raster.hpp"

class LASreaderDTM : public LASreaderRaster {
 public:
  explicit LASreaderDTM(LASreadOpener* opener);
  I32 get_format() const override { return 10; }
  // seek (none), get_stream (none) and close: the frame's.
  bool read_point_default() override;
  // Reads the header, prescans the cells and completes the header; false
  // after a reported error.
  virtual bool open(const char* file_name);
  // Opens the same file again at the first cell for another pass.
  bool reopen(const char* file_name);

  // The open the variants wrap.
  using VariantOpen = bool(const char*);

 private:
  static const FileOpening CELL_FILE;  // "rb", 524288-byte buffer

  F64 xllcenter = 0.0;  // centre of the lower-left cell
  F64 yllcenter = 0.0;
  F32 xdim = 0.0f;  // between columns
  F32 ydim = 0.0f;  // between rows
  I16 data_type = -1;
  U32 value_size = 0;

  bool read_header(const char* file_name);
  // The corner and the spacings from their fields: false, after an error
  // naming the field, for values they cannot be kept as.
  bool read_placement(const char* file_name, const U8* x_corner_at, const U8* y_corner_at, const U8* column_spacing_at,
                      const U8* row_spacing_at);
  // The GeoTIFF keys (and the doubles of a user-defined projection) of the
  // header's fields. A zone that gives no projection is a warning naming
  // `file_name`: the cells are read without projection keys.
  void add_geo_keys(const I16 horizontal_units, const I16 vertical_units, const I16 coordinate_system,
                    const I16 coordinate_zone, const I16 horizontal_datum, const I16 vertical_datum,
                    const char* file_name);
  // The value as stored (exact for the integer and 64-bit types).
  F64 stored_value(const U8* at) const;
  // The next cell: its 32-bit value and its value as stored; false at the
  // end of the input.
  bool next_value(F32& value, F64& stored) {
    const U8* at = cells.take(value_size);
    if (at == nullptr) return false;
    stored = stored_value(at);
    value = (F32)stored;
    return true;
  }
};

// The variants with new scale factors, offsets or both.
using LASreaderDTMrescale = LASreaderForeignRescale<LASreaderDTM>;
using LASreaderDTMreoffset = LASreaderForeignReoffset<LASreaderDTM>;
using LASreaderDTMrescalereoffset = LASreaderForeignRescaleReoffset<LASreaderDTM>;
