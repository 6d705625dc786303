// What the three elevation-raster readers (DTM, BIL, ESRI ASCII grid) share on
// top of the foreign reader frame: the grid position, the nodata value, the
// prescan that counts the valid cells and finds their z range before the
// header is complete, the header and raster record it completes, the placing
// of a valid cell as a point with its overflow rule, and the end-of-file
// warning. The block input of the binary cells and the whole-line reader of
// the text files are here too, as two of the three readers use each.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include "formats/lasreader_foreign.hpp"

// The cells of a binary raster read in blocks: one buffer per reader, filled
// by fread, so that a cell costs no call into stdio.
class LASrasterBlockInput {
 public:
  static constexpr size_t BUFFER_SIZE = 524288;

  // Reads from `file` (not owned) from its current position on.
  void attach(FILE* file);
  // The next `size` bytes (at most 8), or null where the input ends first.
  const U8* take(const size_t size) {
    if (end - position < size && !refill(size)) return nullptr;
    const U8* at = buffer.get() + position;
    position += size;
    return at;
  }
  // Steps over the next `size` bytes; false where the input ends first (a
  // step sought past the end shows at the next take).
  bool skip(const U64 size) {
    if (size <= end - position) {
      position += size;
      return true;
    }
    return skip_beyond(size - (end - position));
  }

 private:
  FILE* input = nullptr;
  std::unique_ptr<U8[]> buffer;
  size_t position = 0;
  size_t end = 0;

  bool refill(const size_t size);
  bool skip_beyond(U64 size);
};

// One text line read whole, however long, into a buffer that grows to the
// longest line met and is reused (getline).
class LASrasterLine {
 public:
  LASrasterLine() = default;
  ~LASrasterLine() { free(text); }
  LASrasterLine(const LASrasterLine&) = delete;
  LASrasterLine& operator=(const LASrasterLine&) = delete;

  // The next line of `file` with its line break; false at the end.
  bool read(FILE* file);
  char* get() { return text; }
  const char* get() const { return text; }

 private:
  char* text = nullptr;
  size_t capacity = 0;
};

// Text helpers of the header lines: a keyword line is a word followed by a
// value ("%s %d", "%s %f", ...), read without a fixed scratch for either.
namespace lasraster {
// Which keyword of `table` (a row per keyword: its spellings, the rest null)
// stands anywhere in `line`, the first row first; -1 for none.
template <size_t KEYWORDS, size_t SPELLINGS>
int find_keyword(const char* line, const char* const (&table)[KEYWORDS][SPELLINGS]) {
  for (size_t k = 0; k < KEYWORDS; k++) {
    for (const char* spelling : table[k]) {
      if (spelling && strstr(line, spelling)) return (int)k;
    }
  }
  return -1;
}
// The text after the line's first word (leading white space skipped first).
const char* after_first_word(const char* line);
// The value at `text` after white space; `value` keeps its content when there
// is no number. Integers are clamped to 32 or 64 bits.
bool read_i32(const char* text, I32& value);
bool read_i64(const char* text, I64& value);
bool read_f32(const char* text, F32& value);
bool read_f64(const char* text, F64& value);
// The word at `text` after white space, as start and length (0 when none).
struct Word {
  const char* start;
  int length;
  bool is(const char* a, const char* b) const;
};
Word word_at(const char* text);

// A cell value of type T stored in little- or big-endian byte order.
inline U8 swapped(const U8 bits) { return bits; }
inline U16 swapped(const U16 bits) { return __builtin_bswap16(bits); }
inline U32 swapped(const U32 bits) { return __builtin_bswap32(bits); }
inline U64 swapped(const U64 bits) { return __builtin_bswap64(bits); }
template <typename T, bool BigEndian>
inline T load_value(const U8* at) {
  using Bits = std::conditional_t<sizeof(T) == 1, U8,
                                  std::conditional_t<sizeof(T) == 2, U16, std::conditional_t<sizeof(T) == 4, U32, U64>>>;
  static_assert(sizeof(Bits) == sizeof(T));
  Bits bits;
  memcpy(&bits, at, sizeof(bits));
  if constexpr (BigEndian != (std::endian::native == std::endian::big)) bits = swapped(bits);
  return std::bit_cast<T>(bits);
}
template <typename T>
inline T load_le(const U8* at) {
  return load_value<T, false>(at);
}
template <typename T>
inline T load_be(const U8* at) {
  return load_value<T, true>(at);
}
}  // namespace lasraster

class LASreaderRaster : public LASreaderForeign {
 public:
  I32 get_ncols() const { return ncols; }
  I32 get_nrows() const { return nrows; }
  // The frame's, with the cells let go of.
  void close(const bool close_stream = true) override;

 protected:
  I32 ncols = 0;
  I32 nrows = 0;
  I32 col = 0;  // position of the next cell in the file's cell order
  I32 row = 0;
  F32 nodata = -9999.0f;
  // The nodata value that cells read as 64-bit floats are compared with.
  F64 nodata_f64 = -9999.0;
  LASrasterBlockInput cells;  // of the binary rasters, over `file`

  LASreaderRaster(LASreadOpener* opener, const LASforeignTraits& traits) : LASreaderForeign(opener, traits) {}

  // The start of every open: the synthetic header of the reader, an empty
  // grid, nodata -9999.
  void start_raster_open();
  // The number of cells the header announces, 0 for a grid without rows or
  // columns.
  U64 cell_count() const { return ncols > 0 && nrows > 0 ? (U64)ncols * (U64)nrows : 0; }
  // The offset of cell `index` from the corner cell, as a 32-bit product.
  static F64 cell_offset(const I32 index, const F32 step) { return (F64)((F32)index * step); }

  void count_valid_cell(const F64 z) {
    points_expected++;
    if (z < header.min_z) header.min_z = z;
    if (z > header.max_z) header.max_z = z;
  }
  // A cell is valid unless it holds the nodata value or is not a number at
  // all (NaN, infinities), which no quantising can express.
  bool is_valid(const F32 value) const { return std::isfinite(value) && value != nodata; }
  bool is_valid(const F64 value) const { return std::isfinite(value) && value != nodata_f64; }

  // The prescan over the cells the grid announces, `next(value, z)` reading
  // each in file order (false where the input ends): the value as compared
  // and delivered, and as the z range takes it. A file that ends before the
  // last cell keeps the cells read, with the warning "end-of-file after %llu
  // of %llu cells for '%s'". The cells read.
  template <typename Value, typename Next>
  U64 prescan_cells(const char* file_name, Next next) {
    points_expected = 0;
    header.max_z = -2e307;
    header.min_z = 2e307;
    const U64 count = cell_count();
    U64 read = 0;
    Value value;
    F64 z;
    while (read < count && next(value, z)) {
      read++;
      if (is_valid(value)) count_valid_cell(z);
    }
    if (read < count) warn_cut_short(file_name, read);
    return read;
  }

  // The next valid cell, in a file order where `inner` runs to `inner_bound`
  // within each step of `outer`: `next(value)` reads its value, `place(index,
  // value)` delivers the point of the cell at `inner` = index. False at the
  // end of the cells expected, of the grid, or of the input.
  template <typename Value, typename Next, typename Place>
  bool read_next_cell(I32& inner, const I32 inner_bound, I32& outer, const I32 outer_bound, Next next,
                      Place place) {
    while (points_read < points_expected) {
      if (inner == inner_bound) {
        // Past the grid: a file that grew since the prescan.
        if (outer + 1 >= outer_bound) return false;
        outer++;
        inner = 0;
      }
      Value value;
      if (!next(value)) return end_input_early();
      const I32 index = inner++;
      if (is_valid(value)) {
        place(index, value);
        return true;
      }
    }
    return false;
  }

  // After the prescan: the point count, scale factors and offsets by `rule`
  // and the snapped box, or the warning "<kind> raster contains only no data
  // values" with z bounds 0; the raster record; the point for format 0. False
  // on an error, and for a box that the scaling cannot hold in 32 bits.
  struct GridPlacement {
    F64 stepx, stepy;  // distances between cell centres
    F64 llx, lly;      // the lower-left cell: corner or centre
  };
  bool finish_header(const char* file_name, const char* kind, const std::array<F64, 3>& rule,
                     const GridPlacement& placement);

  // The next point at (x, y, z); points_read grows.
  void deliver_point(const F64 x, const F64 y, const F64 z) {
    if (offset_adjusting) {
      store_if_fits(point.X, quantizing->get_X(x), 0);
      store_if_fits(point.Y, quantizing->get_Y(y), 1);
      store_if_fits(point.Z, quantizing->get_Z(z), 2);
    } else {
      point.X = low_32_bits(header.get_X(x), 0);
      point.Y = low_32_bits(header.get_Y(y), 1);
      if (header.z_from_attribute < 0) {
        point.Z = low_32_bits(header.get_Z(z), 2);
      } else {
        point.set_z(z);
      }
    }
    points_read++;
  }
  // The input ended before the cell at col, row: "end-of-file after ..."
  // with `read` points; the count expected becomes the points delivered. A
  // closed input only ends the pass.
  void warn_end_of_input(const I64 read) const;
  // The prescan ended after `read` cells of those the grid announces.
  void warn_cut_short(const char* file_name, const U64 read) const;
  bool end_input_early() {
    if (file == nullptr) return false;
    warn_end_of_input(points_read);
    points_expected = points_read;
    return false;
  }

 private:
  // Under -offset_adjust a value that does not fit is counted, not stored.
  void store_if_fits(I32& coordinate, const I64 quantized, const int axis) {
    if (las_fits_i32(quantized)) {
      coordinate = (I32)quantized;
    } else {
      overflows[axis]++;
    }
  }
};
