// Raster test fixtures: DTM files, BIL cells with their keyword and world
// files, and the 80-byte raster description record, built and read byte by
// byte from the formats' layouts. Independent of formats/ (none of its headers
// is included); the little-endian stores come from the LAS fixture builder.
// ESRI ASCII grids are text and are written by the tests as they stand.
//
//   rasterfix::DtmHeader h;                      // 200 bytes, f32 cells
//   h.ncols = 3; h.nrows = 2; h.column_spacing = h.row_spacing = 10;
//   temp.write("a.dtm", rasterfix::dtm_file(h, {1, 2, 3, 4, 5, 6}));
//   temp.write("a.bil", rasterfix::bil_cells(rasterfix::F32, {1, 2}));
//   rasterfix::RasterRecord r = rasterfix::parse_raster_record(vlr.payload);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rasterfix {

// ------------------------------------------------------------------ DTM

struct DtmHeader {
  std::string signature = std::string("PLANS-PC BINARY .DTM", 20);  // 21 bytes, zero-padded or cut
  std::string description = "fixture";                              // 61 bytes
  float version = 3.1f;
  double x_corner = 0, y_corner = 0;
  double unused_1 = 0, unused_2 = 0;
  double rotation = 0;
  double column_spacing = 1, row_spacing = 1;
  int32_t ncols = 0, nrows = 0;
  int16_t horizontal_units = 1, vertical_units = 1;
  int16_t data_type = 2;  // 0 i16, 1 i32, 2 f32, 3 f64
  int16_t coordinate_system = 0, coordinate_zone = 0;
  int16_t horizontal_datum = 0, vertical_datum = 0;
};
constexpr size_t DTM_HEADER_SIZE = 200;
std::string dtm_header(const DtmHeader& header);
// The header, then the values in the order given (column by column from the
// west, each from the south) as the header's data type stores them.
std::string dtm_file(const DtmHeader& header, const std::vector<double>& values);

// ------------------------------------------------------------------ BIL

enum CellType { F32, I32, I16, U16, I8, U8, U32, F64 };
// The cells in the order given (row by row from the north); byte cells take
// `bands` bytes, the value in the first and 0xEE in the others.
std::string bil_cells(CellType type, const std::vector<double>& values, bool big_endian = false, int bands = 1);
// Bands interleaved by line: row 1 of every band in turn, then row 2, ...;
// `bands` holds each band's cells row by row, `ncols` to a row.
std::string bil_lines(CellType type, const std::vector<std::vector<double>>& bands, int ncols, bool big_endian = false);
// Bands in a layout as a keyword file describes it, behind `skip` bytes:
// "BIL" by line (each band's row padded to `band_row_bytes`, the row of all
// bands to `total_row_bytes`), "BIP" by pixel (rows padded to
// `total_row_bytes`), "BSQ" band after band (`band_gap_bytes` between them).
// Padding is 0xEE; a count of 0 pads nothing.
struct BilLayout {
  std::string layout = "BIL";
  size_t skip = 0, band_row_bytes = 0, total_row_bytes = 0, band_gap_bytes = 0;
};
std::string bil_layout(CellType type, const std::vector<std::vector<double>>& bands, int ncols, const BilLayout& l);
// A keyword file as raster tools commonly write it: byte order, layout,
// sizes, the byte counts of a band's row and of a whole row, pixel type, the
// centre of the upper-left cell and the steps (no world file needed), the
// nodata value when given, then the lines of `more`.
struct BilKeywords {
  std::string layout = "BIL";
  int ncols = 0, nrows = 0, nbands = 1, nbits = 32;
  std::string pixeltype = "FLOAT";  // FLOAT, SIGNEDINT or UNSIGNEDINT; empty: no PIXELTYPE line
  std::string byteorder = "I";      // I or M
  double ulx = 0, uly = 0, xdim = 1, ydim = 1;
  std::string nodata;  // empty: no NODATA line
  std::string more;
};
std::string bil_keywords(const BilKeywords& keywords);
// A world file of six lines: x step, two rotations 0, y distance, centre of
// the upper-left cell.
std::string world_file(double xdim, double y_distance, double ulx, double uly);

// ------------------------------------------------------------------ raster record

struct RasterRecord {
  int32_t nbands = 0, nbits = 0, ncols = 0, nrows = 0, reserved1 = 0, reserved2 = 0;
  double stepx = 0, stepx_y = 0, stepy = 0, stepy_x = 0, llx = 0, lly = 0, sigmaxy = 0;
  bool operator==(const RasterRecord&) const = default;
};
constexpr size_t RASTER_RECORD_SIZE = 80;
std::string raster_record_payload(const RasterRecord& record);
// Throws std::runtime_error for a payload that is not 80 bytes.
RasterRecord parse_raster_record(const std::string& payload);

}  // namespace rasterfix
