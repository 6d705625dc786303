// Raster fixtures, byte by byte (see the header).
#include "support/raster_fixture.hpp"

#include <cstdio>
#include <iterator>
#include <stdexcept>

#include "support/las_fixture.hpp"

namespace rasterfix {

using lasfix::put_f32;
using lasfix::put_f64;
using lasfix::put_u16;
using lasfix::put_u32;
using lasfix::put_u8;

static void put_text(std::string& bytes, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; i++) put_u8(bytes, at + i, i < text.size() ? (uint8_t)text[i] : 0);
}

// The fields sit at fixed offsets: 21 bytes of signature and 61 of description end at 82, the f32
// version ends at 86, seven doubles end at 142, two 32-bit sizes end at 150, and seven 16-bit
// words end at 164; bytes 164 to 199 stay zero.
std::string dtm_header(const DtmHeader& h) {
  std::string bytes(DTM_HEADER_SIZE, '\0');
  // The default signature is 20 characters, so the 21st byte is a zero; longer text is cut at the
  // width.
  put_text(bytes, 0, h.signature, 21);
  put_text(bytes, 21, h.description, 61);
  put_f32(bytes, 82, h.version);
  put_f64(bytes, 86, h.x_corner);
  put_f64(bytes, 94, h.y_corner);
  put_f64(bytes, 102, h.unused_1);
  put_f64(bytes, 110, h.unused_2);
  put_f64(bytes, 118, h.rotation);
  put_f64(bytes, 126, h.column_spacing);
  put_f64(bytes, 134, h.row_spacing);
  put_u32(bytes, 142, (uint32_t)h.ncols);
  put_u32(bytes, 146, (uint32_t)h.nrows);
  const int16_t words[] = {h.horizontal_units, h.vertical_units,   h.data_type,     h.coordinate_system,
                           h.coordinate_zone,  h.horizontal_datum, h.vertical_datum};
  for (size_t w = 0; w < std::size(words); w++) put_u16(bytes, 150 + 2 * w, (uint16_t)words[w]);
  return bytes;
}

// Each value is stored at the offset where the string currently ends, so cells follow the header
// in the order given.
std::string dtm_file(const DtmHeader& h, const std::vector<double>& values) {
  std::string bytes = dtm_header(h);
  for (double v : values) {
    const size_t at = bytes.size();
    switch (h.data_type) {
      case 0:
        // The value is narrowed to a signed 16-bit integer before it is reinterpreted, so -5 is
        // stored as the two's-complement word 0xFFFB.
        put_u16(bytes, at, (uint16_t)(int16_t)v);
        break;
      case 1:
        put_u32(bytes, at, (uint32_t)(int32_t)v);
        break;
      case 2:
        put_f32(bytes, at, (float)v);
        break;
      // Data type 3, and any other value outside 0 to 2, stores doubles.
      default:
        put_f64(bytes, at, v);
        break;
    }
  }
  return bytes;
}

// A value of `size` bytes, little-endian, or reversed.
static void put_cell(std::string& bytes, const std::string& little, bool big_endian) {
  if (big_endian) {
    bytes.append(little.rbegin(), little.rend());
  } else {
    bytes += little;
  }
}

// Multi-byte cells are built little-endian in `little` and then copied or reversed by put_cell;
// F32 1.0 is 00 00 80 3F, or 3F 80 00 00 when big-endian.
std::string bil_cells(CellType type, const std::vector<double>& values, bool big_endian, int bands) {
  std::string bytes;
  for (double v : values) {
    std::string little;
    switch (type) {
      case F32:
        put_f32(little, 0, (float)v);
        break;
      case I32:
        put_u32(little, 0, (uint32_t)(int32_t)v);
        break;
      case U32:
        put_u32(little, 0, (uint32_t)v);
        break;
      case F64:
        put_f64(little, 0, v);
        break;
      case I16:
        put_u16(little, 0, (uint16_t)(int16_t)v);
        break;
      case U16:
        put_u16(little, 0, (uint16_t)v);
        break;
      // Byte cells skip put_cell because there is nothing to reverse; with bands 3 the value 7
      // becomes 07 EE EE.
      case I8:
        little.assign(1, (char)(int8_t)v);
        little.append((size_t)bands - 1, '\xEE');
        bytes += little;
        continue;
      case U8:
        little.assign(1, (char)(uint8_t)v);
        little.append((size_t)bands - 1, '\xEE');
        bytes += little;
        continue;
    }
    put_cell(bytes, little, big_endian);
  }
  return bytes;
}

std::string bil_lines(CellType type, const std::vector<std::vector<double>>& bands, int ncols, bool big_endian) {
  std::string bytes;
  // The row count comes from the first band only, as its cell count divided by ncols; the other
  // bands are read with the same rows.
  const size_t rows = bands.empty() ? 0 : bands[0].size() / (size_t)ncols;
  for (size_t r = 0; r < rows; r++) {
    for (const std::vector<double>& band : bands) {
      // Row r is cells r*ncols up to (r+1)*ncols. With ncols 2 and two bands of 4 cells the output
      // is band 0 row 0, band 1 row 0, band 0 row 1, band 1 row 1.
      const std::vector<double> row(band.begin() + (long)(r * (size_t)ncols),
                                    band.begin() + (long)((r + 1) * (size_t)ncols));
      bytes += bil_cells(type, row, big_endian);
    }
  }
  return bytes;
}

// `bytes` filled up to `size` with 0xEE.
static std::string padded(std::string bytes, size_t size) {
  // This only ever lengthens the string, so a size of 0, or one the row already reaches, leaves it
  // unchanged.
  if (bytes.size() < size) bytes.append(size - bytes.size(), '\xEE');
  return bytes;
}

std::string bil_layout(CellType type, const std::vector<std::vector<double>>& bands, int ncols, const BilLayout& l) {
  std::string bytes(l.skip, '\xEE');
  const size_t cells = bands.empty() ? 0 : bands[0].size();
  const size_t rows = cells / (size_t)ncols;
  const auto row_of = [&](const std::vector<double>& band, size_t r) {
    return std::vector<double>(band.begin() + (long)(r * (size_t)ncols),
                               band.begin() + (long)((r + 1) * (size_t)ncols));
  };
  // BSQ puts the gap between bands only, never before the first band or after the last; the row
  // paddings are not used.
  if (l.layout == "BSQ") {
    for (size_t b = 0; b < bands.size(); b++) {
      if (b > 0) bytes.append(l.band_gap_bytes, '\xEE');
      bytes += bil_cells(type, bands[b]);
    }
    return bytes;
  }
  for (size_t r = 0; r < rows; r++) {
    std::string row;
    if (l.layout == "BIP") {
      for (size_t c = r * (size_t)ncols; c < (r + 1) * (size_t)ncols; c++) {
        // BIP writes, for each cell of the row, one value from each band in band order.
        for (const std::vector<double>& band : bands) row += bil_cells(type, {band[c]});
      }
    } else {
      // For F32, ncols 2, two bands and band_row_bytes 10, each 8-byte band row gets 2 bytes of
      // 0xEE; a total_row_bytes of 24 then adds 4 more to the 20-byte row.
      for (const std::vector<double>& band : bands) row += padded(bil_cells(type, row_of(band, r)), l.band_row_bytes);
    }
    bytes += padded(row, l.total_row_bytes);
  }
  return bytes;
}

std::string bil_keywords(const BilKeywords& k) {
  // For ncols 3 and nbits 32 a band row is 12 bytes, and the whole row is 12 times nbands.
  const int band_row_bytes = k.ncols * k.nbits / 8;
  char text[1024];
  const std::string pixeltype = k.pixeltype.empty() ? "" : "PIXELTYPE      " + k.pixeltype + "\n";
  // %.17g prints enough digits for each double to read back as the same value; the PIXELTYPE line,
  // when present, falls between TOTALROWBYTES and ULXMAP.
  snprintf(text, sizeof(text),
           "BYTEORDER      %s\nLAYOUT         %s\nNROWS          %d\nNCOLS          %d\nNBANDS         %d\n"
           "NBITS          %d\nBANDROWBYTES   %d\nTOTALROWBYTES  %d\n%sULXMAP         %.17g\n"
           "ULYMAP         %.17g\nXDIM           %.17g\nYDIM           %.17g\n",
           k.byteorder.c_str(), k.layout.c_str(), k.nrows, k.ncols, k.nbands, k.nbits, band_row_bytes,
           band_row_bytes * k.nbands, pixeltype.c_str(), k.ulx, k.uly, k.xdim, k.ydim);
  std::string keywords = text;
  if (!k.nodata.empty()) keywords += "NODATA         " + k.nodata + "\n";
  // The NODATA line follows YDIM, and `more` is appended exactly as given.
  return keywords + k.more;
}

std::string world_file(double xdim, double y_distance, double ulx, double uly) {
  char text[256];
  snprintf(text, sizeof(text), "%.17g\n0\n0\n%.17g\n%.17g\n%.17g\n", xdim, y_distance, ulx, uly);
  return text;
}

std::string raster_record_payload(const RasterRecord& r) {
  std::string bytes(RASTER_RECORD_SIZE, '\0');
  const int32_t integers[] = {r.nbands, r.nbits, r.ncols, r.nrows, r.reserved1, r.reserved2};
  // Six 32-bit integers fill bytes 0 to 23, and seven doubles fill bytes 24 to 79, making the
  // 80-byte record.
  for (size_t i = 0; i < 6; i++) put_u32(bytes, 4 * i, (uint32_t)integers[i]);
  const double floats[] = {r.stepx, r.stepx_y, r.stepy, r.stepy_x, r.llx, r.lly, r.sigmaxy};
  for (size_t f = 0; f < 7; f++) put_f64(bytes, 24 + 8 * f, floats[f]);
  return bytes;
}

RasterRecord parse_raster_record(const std::string& payload) {
  // The size check comes first, so the reads below never run past the payload.
  if (payload.size() != RASTER_RECORD_SIZE) throw std::runtime_error("raster record payload is not 80 bytes");
  RasterRecord r;
  int32_t* integers[] = {&r.nbands, &r.nbits, &r.ncols, &r.nrows, &r.reserved1, &r.reserved2};
  for (size_t i = 0; i < 6; i++) *integers[i] = (int32_t)lasfix::get_u32(payload, 4 * i);
  double* floats[] = {&r.stepx, &r.stepx_y, &r.stepy, &r.stepy_x, &r.llx, &r.lly, &r.sigmaxy};
  for (size_t f = 0; f < 7; f++) *floats[f] = lasfix::get_f64(payload, 24 + 8 * f);
  return r;
}

}  // namespace rasterfix
