// Reading BIL elevation rasters (see the header).
#include "formats/lasreader_bil.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "core/lasmessage.hpp"

using lasraster::load_be;
using lasraster::load_le;

static constexpr LASforeignTraits BIL_TRAITS = {"LASreaderBIL", LASsignFlipWording::LINE_BREAK,
                                                LASvariantStyle::AS_USER_VALUES};

const LASreaderForeign::FileOpening LASreaderBIL::CELL_FILE = {"rb", 524288, false};

// Byte cells of a file that says nothing of its layout are read with their
// other bands, in at most 4 bytes: more bands are refused.
static constexpr I32 MAX_BYTE_CELL_BANDS = 4;

LASreaderBIL::LASreaderBIL(LASreadOpener* opener) : LASreaderRaster(opener, BIL_TRAITS) {}

// ------------------------------------------------------------------ describing files

// A file beside the raster: `name` is the raster's name with the three
// characters after its last "." replaced by `extension`, `stem` the name up to
// that ".". Only a "." with three characters behind it counts; false when
// there is none.
static bool beside_raster(const char* file_name, const char* extension, std::string& name, std::string& stem) {
  const size_t length = strlen(file_name);
  if (length < 4) return false;
  for (size_t dot = length - 3; dot-- > 0;) {
    if (file_name[dot] != '.') continue;
    name = file_name;
    name.replace(dot + 1, 3, extension);
    stem.assign(file_name, dot);
    return true;
  }
  return false;
}

// The file beside the raster under the lower-case extension, else the
// upper-case one; null when neither opens. `stem` as beside_raster gives it,
// `name` the name last tried.
static FILE* open_beside(const char* file_name, const char* lower, const char* upper, std::string& name,
                         std::string& stem) {
  beside_raster(file_name, lower, name, stem);
  FILE* opened = LASfopen(name.c_str(), "r");
  if (opened) return opened;
  beside_raster(file_name, upper, name, stem);
  return LASfopen(name.c_str(), "r");
}

struct CloseText {
  void operator()(FILE* file) const { fclose(file); }
};
using TextFile = std::unique_ptr<FILE, CloseText>;

enum HdrKeyword { NCOLS, NROWS, NBANDS, NBITS, LAYOUT, PIXELTYPE, NODATA, BYTEORDER, ULXMAP, ULYMAP, XDIM, YDIM,
                  SKIPBYTES, BANDROWBYTES, TOTALROWBYTES };
// In the order they are looked for; the first found anywhere in a line takes it.
// BANDGAPBYTES lies between the bands of a BSQ file, behind the first one,
// which is the one read: it moves nothing read.
static constexpr const char* HDR_KEYWORDS[][2] = {
    {"ncols", "NCOLS"},   {"nrows", "NROWS"},         {"nbands", "NBANDS"}, {"nbits", "NBITS"},
    {"layout", "LAYOUT"}, {"pixeltype", "PIXELTYPE"}, {"nodata", "NODATA"}, {"byteorder", "BYTEORDER"},
    {"ulxmap", "ULXMAP"}, {"ulymap", "ULYMAP"},       {"xdim", "XDIM"},     {"ydim", "YDIM"},
    {"skipbytes", "SKIPBYTES"}, {"bandrowbytes", "BANDROWBYTES"}, {"totalrowbytes", "TOTALROWBYTES"},
};

void LASreaderBIL::read_hdr_line(const char* line) {
  if (line[0] == '#') return;
  const int keyword = lasraster::find_keyword(line, HDR_KEYWORDS);
  if (keyword < 0) return;
  const char* value = lasraster::after_first_word(line);
  const lasraster::Word word = lasraster::word_at(value);
  I32 number = 0;
  I64 bytes = 0;
  F64 place = 0.0;
  switch (keyword) {
    case NCOLS:
      // A size of 0 or less is no size.
      if (lasraster::read_i32(value, number) && number > 0) ncols = number;
      break;
    case NROWS:
      if (lasraster::read_i32(value, number) && number > 0) nrows = number;
      break;
    case NBANDS:
      lasraster::read_i32(value, nbands);
      break;
    case NBITS:
      lasraster::read_i32(value, nbits);
      break;
    case LAYOUT: {
      const lasraster::Word name = lasraster::word_at(line);
      if (word.length == 0) {
        LASMessage(WARNING, "argument of %.*s missing for LASreader_bil", name.length, name.start);
      } else if (word.is("bil", "BIL")) {
        layout = Layout::BIL;
      } else if (word.is("bip", "BIP")) {
        layout = Layout::BIP;
      } else if (word.is("bsq", "BSQ")) {
        layout = Layout::BSQ;
      } else {
        LASMessage(WARNING, "%.*s '%.*s' not recognized by LASreader_bil", name.length, name.start, word.length,
                   word.start);
      }
      break;
    }
    case PIXELTYPE:
      if (word.is("float", "FLOAT")) {
        float_pixels = true;
      } else if (word.is("signedint", "SIGNEDINT")) {
        signed_pixels = true;
        unsigned_pixels = false;
      } else if (word.is("unsignedint", "UNSIGNEDINT")) {
        unsigned_pixels = true;
        signed_pixels = false;
      } else {
        LASMessage(WARNING, "pixeltype '%.*s' not recognized by LASreader_bil", word.length, word.start);
      }
      break;
    case NODATA:
      lasraster::read_f32(value, nodata);
      if (lasraster::read_f64(value, nodata_as_read)) {
        nodata_given = true;
        nodata_text.assign(word.start, (size_t)word.length);
      }
      break;
    case BYTEORDER:
      if (word.is("i", "I")) {
        big_endian = false;
      } else if (word.is("m", "M")) {
        big_endian = true;
      } else {
        LASMessage(WARNING, "byteorder '%.*s' not recognized by LASreader_bil", word.length, word.start);
      }
      break;
    case ULXMAP:
      if (lasraster::read_f64(value, place) && place < 2e307) ulxcenter = place;
      break;
    case ULYMAP:
      if (lasraster::read_f64(value, place) && place < 2e307) ulycenter = place;
      break;
    case XDIM:
      if (lasraster::read_f32(value, xdim)) xdim_given = true;
      break;
    case YDIM:
      if (lasraster::read_f32(value, ydim)) ydim_given = true;
      break;
    case SKIPBYTES:
      if (lasraster::read_i64(value, bytes)) skip_bytes = bytes;
      break;
    case BANDROWBYTES:
      if (lasraster::read_i64(value, bytes)) band_row_bytes = bytes;
      break;
    case TOTALROWBYTES:
      if (lasraster::read_i64(value, bytes)) total_row_bytes = bytes;
      break;
  }
}

bool LASreaderBIL::read_hdr_file(const char* file_name) {
  if (file_name == nullptr) {
    laserror("file name pointer is zero");
    return false;
  }
  std::string name, stem;
  if (!beside_raster(file_name, "hdr", name, stem)) {
    laserror("file name '%s' is not a valid BIL file", file_name);
    return false;
  }
  const TextFile hdr(open_beside(file_name, "hdr", "HDR", name, stem));
  if (!hdr) {
    laserror("cannot open files '%s.hdr' or '%s.HDR'", stem.c_str(), stem.c_str());
    return false;
  }
  nbands = nbits = 0;
  xdim = ydim = 0.0f;
  xdim_given = ydim_given = false;
  float_pixels = false;
  nodata = -9999.0f;
  nodata_as_read = -9999.0;
  nodata_given = false;
  nodata_text = "-9999";
  layout = Layout::UNSAID;
  skip_bytes.reset();
  band_row_bytes.reset();
  total_row_bytes.reset();
  col = row = ncols = nrows = 0;
  LASrasterLine line;
  while (line.read(hdr.get())) read_hdr_line(line.get());

  if (ncols <= 0 || nrows <= 0 || nbands <= 0 || nbits <= 0) {
    LASMessage(WARNING,
               "not able to find all entries in HDR file\n       ncols  = %d\n       nrows  = %d\n       nbands = "
               "%d\n       nbits  = %d\n",
               ncols, nrows, nbands, nbits);
    return false;
  }
  if (nbits == 8 && layout == Layout::UNSAID && !band_row_bytes && !total_row_bytes && nbands > MAX_BYTE_CELL_BANDS) {
    LASMessage(WARNING, "nbands %d is more than %d for cells of %d bits", nbands, MAX_BYTE_CELL_BANDS, nbits);
    return false;
  }
  return true;
}

bool LASreaderBIL::read_blw_file(const char* file_name) {
  if (file_name == nullptr) {
    laserror("file name pointer is zero");
    return false;
  }
  std::string name, stem;
  if (!beside_raster(file_name, "blw", name, stem)) {
    laserror("file name '%s' is not a valid BIL file", file_name);
    return false;
  }
  const TextFile blw(open_beside(file_name, "blw", "BLW", name, stem));
  if (!blw) {
    // Keyword files that give the corner cell and the steps need none.
    if (ulxcenter != 2e307 && ulycenter != 2e307 && xdim_given && ydim_given) return true;
    LASMessage(WARNING, "cannot open files '%s.blw' or '%s.BLW'", stem.c_str(), stem.c_str());
    return false;
  }
  world_file_name = name;
  LASrasterLine line;
  for (int number = 1; number <= 6; number++) {
    if (!line.read(blw.get())) {
      LASMessage(WARNING, "corrupt world file");
      return false;
    }
    F32 distance;
    switch (number) {
      case 1:
        if (lasraster::read_f32(line.get(), xdim)) xdim_given = true;
        break;
      case 2:
      case 3:
        lasraster::read_f64(line.get(), rotation[number - 2]);
        break;
      case 4:
        // The y distance of a north-up raster is negative; a positive one
        // stores the grid south-up.
        if (lasraster::read_f32(line.get(), distance)) {
          ydim = -distance;
          ydim_given = true;
        }
        break;
      case 5:
        lasraster::read_f64(line.get(), ulxcenter);
        break;
      case 6:
        lasraster::read_f64(line.get(), ulycenter);
        break;
      default:
        break;
    }
  }
  return true;
}

// ------------------------------------------------------------------ open

// a times b, or the largest U64 where that overflows: a row no file holds.
static U64 saturated_product(const U64 a, const U64 b) {
  U64 product;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<U64>::max() : product;
}

bool LASreaderBIL::choose_cells(const char* file_name) {
  if (nbits != 8 && nbits != 16 && nbits != 32 && nbits != 64) {
    laserror("cannot open BIL file '%s', NBITS %d is not 8, 16, 32 or 64", file_name, nbits);
    return false;
  }
  if (nbits == 64) {
    if (!float_pixels) {
      laserror("cannot open BIL file '%s', NBITS 64 is read as PIXELTYPE FLOAT only", file_name);
      return false;
    }
    cell = big_endian ? Cell::F64_BE : Cell::F64_LE;
  } else if (nbits == 32) {
    if (float_pixels) {
      cell = big_endian ? Cell::F32_BE : Cell::F32_LE;
    } else if (unsigned_pixels) {
      cell = big_endian ? Cell::U32_BE : Cell::U32_LE;
    } else {
      cell = big_endian ? Cell::I32_BE : Cell::I32_LE;
    }
  } else {
    // Without a pixel type, a negative nodata value says the cells are
    // signed, as the elevation tiles that name none are.
    const bool no_pixel_type = !float_pixels && !signed_pixels && !unsigned_pixels;
    const bool is_signed = signed_pixels || (no_pixel_type && nodata_given && nodata_as_read < 0);
    if (nbits == 16) {
      cell = is_signed ? (big_endian ? Cell::I16_BE : Cell::I16_LE) : (big_endian ? Cell::U16_BE : Cell::U16_LE);
    } else {
      cell = is_signed ? Cell::I8 : Cell::U8;
    }
  }
  nodata_f64 = nodata_of_cells();

  const std::pair<const char*, const std::optional<I64>&> counts[] = {
      {"SKIPBYTES", skip_bytes}, {"BANDROWBYTES", band_row_bytes}, {"TOTALROWBYTES", total_row_bytes}};
  for (const auto& [keyword, count] : counts) {
    if (count && *count < 0) {
      laserror("cannot open BIL file '%s', %s %lld is negative", file_name, keyword, (long long)*count);
      return false;
    }
  }
  // Where the keyword file says nothing of the layout, bytes are read with
  // their other bands, wider cells interleaved by line. The first band is
  // the elevation.
  Layout reading = layout;
  if (reading == Layout::UNSAID && (band_row_bytes || total_row_bytes)) reading = Layout::BIL;
  if (reading == Layout::UNSAID) reading = nbits == 8 ? Layout::BIP : Layout::BIL;
  const U64 value_size = (U64)nbits / 8;
  const U64 band_row = saturated_product((U64)ncols, value_size);
  U64 pixel = value_size;    // the bytes of a cell in all bands
  U64 row_bytes = band_row;  // the bytes of a row in all bands
  switch (reading) {
    case Layout::BIP:
      pixel = saturated_product(value_size, (U64)nbands);
      row_bytes = saturated_product((U64)ncols, pixel);
      break;
    case Layout::BSQ:
      // The rows of the first band follow each other; the others come after.
      break;
    default:
      if (band_row_bytes && (U64)*band_row_bytes < band_row) {
        laserror("cannot open BIL file '%s', BANDROWBYTES %lld is less than the %llu bytes of a row of one band",
                 file_name, (long long)*band_row_bytes, (unsigned long long)band_row);
        return false;
      }
      row_bytes = saturated_product(band_row_bytes ? (U64)*band_row_bytes : band_row, (U64)nbands);
      break;
  }
  U64 row_stride = row_bytes;
  if (total_row_bytes && reading != Layout::BSQ) {
    if ((U64)*total_row_bytes < row_bytes) {
      laserror("cannot open BIL file '%s', TOTALROWBYTES %lld is less than the %llu bytes of a row", file_name,
               (long long)*total_row_bytes, (unsigned long long)row_bytes);
      return false;
    }
    row_stride = (U64)*total_row_bytes;
  }
  first_cell = skip_bytes ? (U64)*skip_bytes : 0;
  // A pixel of a few bytes is taken whole, its value first; wider ones are
  // stepped over behind the value.
  cell_size = (U32)(pixel <= 8 ? pixel : value_size);
  pixel_gap = pixel - cell_size;
  row_gap = row_stride - (reading == Layout::BIP ? row_bytes : band_row);
  return true;
}

// Whether `text` is `bound` written with as many significant digits as the
// text has: "4.2949673e+09" is 4294967295 written with eight.
static bool written_short(const char* text, const F64 value, const F64 bound) {
  int digits = 0;
  bool leading = true;
  for (const char* c = text; *c != '\0' && *c != 'e' && *c != 'E'; c++) {
    if (*c < '0' || *c > '9' || (leading && *c == '0')) continue;
    leading = false;
    digits++;
  }
  if (digits > 17) return false;
  if (digits == 0) digits = 1;  // a zero
  char shortened[32];
  snprintf(shortened, sizeof(shortened), "%.*e", digits - 1, bound);
  return strtod(shortened, nullptr) == value;
}

// Writers print the nodata value with a few significant digits: the text
// stands for the value of the cell type that it was written from. A value
// within the type's range is that value (the nearest 32-bit float for float
// cells; for integer cells only a whole number, as every integer written
// short is one); one beyond the range is the type's bound where the text is
// that bound written short (an unsigned 32-bit 4294967295 as
// 4.2949673e+09). Any other text is no cell's value (a -9999 over unsigned
// cells, a 2.5 over integers: every cell is a point). Signed 32-bit integers
// are compared as the 32-bit floats they are delivered as.
F64 LASreaderBIL::nodata_of_cells() const {
  struct Range {
    F64 low, high;
    bool whole;
  };
  Range range = {-std::numeric_limits<F64>::max(), std::numeric_limits<F64>::max(), false};
  switch (cell) {
    case Cell::F32_LE:
    case Cell::F32_BE:
      range = {-std::numeric_limits<F32>::max(), std::numeric_limits<F32>::max(), false};
      break;
    case Cell::I32_LE:
    case Cell::I32_BE:
      range = {(F64)I32_MIN, (F64)I32_MAX, true};
      break;
    case Cell::U32_LE:
    case Cell::U32_BE:
      range = {0.0, (F64)U32_MAX, true};
      break;
    case Cell::I16_LE:
    case Cell::I16_BE:
      range = {(F64)I16_MIN, (F64)I16_MAX, true};
      break;
    case Cell::U16_LE:
    case Cell::U16_BE:
      range = {0.0, (F64)U16_MAX, true};
      break;
    case Cell::I8:
      range = {(F64)I8_MIN, (F64)I8_MAX, true};
      break;
    case Cell::U8:
      range = {0.0, (F64)U8_MAX, true};
      break;
    default:
      break;
  }
  const F64 read = nodata_as_read;
  F64 value;
  if (read >= range.low && read <= range.high) {
    if (range.whole && read != std::floor(read)) return std::numeric_limits<F64>::quiet_NaN();
    value = read;
  } else if (written_short(nodata_text.c_str(), read, range.low)) {
    value = range.low;
  } else if (written_short(nodata_text.c_str(), read, range.high)) {
    value = range.high;
  } else {
    return std::numeric_limits<F64>::quiet_NaN();  // equals no cell
  }
  const bool as_f32 = cell == Cell::F32_LE || cell == Cell::F32_BE || cell == Cell::I32_LE || cell == Cell::I32_BE;
  return as_f32 ? (F64)(F32)value : value;
}

inline F64 LASreaderBIL::cell_value(const U8* at) const {
  switch (cell) {
    case Cell::F32_LE:
      return load_le<F32>(at);
    case Cell::F32_BE:
      return load_be<F32>(at);
    case Cell::F64_LE:
      return load_le<F64>(at);
    case Cell::F64_BE:
      return load_be<F64>(at);
    case Cell::I32_LE:
      return (F32)load_le<I32>(at);
    case Cell::I32_BE:
      return (F32)load_be<I32>(at);
    case Cell::U32_LE:
      return load_le<U32>(at);
    case Cell::U32_BE:
      return load_be<U32>(at);
    case Cell::I16_LE:
      return load_le<I16>(at);
    case Cell::I16_BE:
      return load_be<I16>(at);
    case Cell::U16_LE:
      return load_le<U16>(at);
    case Cell::U16_BE:
      return load_be<U16>(at);
    case Cell::I8:
      return (I8)at[0];
    case Cell::U8:
      return at[0];
  }
  return 0.0;
}

bool LASreaderBIL::open(const char* file_name) {
  if (file_name == nullptr) {
    laserror("file name pointer is zero");
    return false;
  }
  start_raster_open();
  nbands = nbits = 0;
  xdim = ydim = 0.0f;
  xdim_given = ydim_given = false;
  rotation[0] = rotation[1] = 0.0;
  world_file_name.clear();
  float_pixels = signed_pixels = unsigned_pixels = big_endian = false;
  ulxcenter = ulycenter = 2e307;
  if (!read_hdr_file(file_name)) {
    laserror("reading the *.hdr file for '%s'", file_name);
    return false;
  }
  if (!choose_cells(file_name)) return false;
  if (!read_blw_file(file_name)) LASMessage(WARNING, "reading the *.blw file for '%s'", file_name);
  if (rotation[0] != 0.0 || rotation[1] != 0.0) {
    laserror(
        "cannot open BIL file '%s', its world file '%s' has the rotation terms %g and %g. rotated grids are not read",
        file_name, world_file_name.c_str(), rotation[0], rotation[1]);
    return false;
  }
  // A step of either sign places the cells as it says; one of 0 (or no
  // number) would stack them.
  const auto step_placing = [file_name](const char* name, F32& step, const bool given) {
    if (!given) {
      step = 1.0f;
      LASMessage(WARNING, "%s was not set. setting to %g", name, step);
    } else if (!std::isfinite(step) || step == 0.0f) {
      laserror("cannot open BIL file '%s', %s %g is no step between cells", file_name, name, step);
      return false;
    }
    return true;
  };
  if (!step_placing("xdim", xdim, xdim_given) || !step_placing("ydim", ydim, ydim_given)) return false;
  // Without a place, the lower-left corner of the grid is at (0, 0).
  if (ulxcenter == 2e307) {
    ulxcenter = xdim > 0 ? xdim / 2.0 : (0.5 - ncols) * xdim;
    LASMessage(WARNING, "ulxcenter was not set. setting to %g", ulxcenter);
  }
  if (ulycenter == 2e307) {
    ulycenter = ydim > 0 ? (nrows - 0.5) * ydim : -ydim / 2.0;
    LASMessage(WARNING, "ulycenter was not set. setting to %g", ulycenter);
  }
  if (!open_file(file_name, CELL_FILE)) return false;

  // The first cell is the upper-left one when both steps are positive.
  const F64 last_x = ulxcenter + cell_offset(ncols - 1, xdim);
  const F64 last_y = ulycenter - cell_offset(nrows - 1, ydim);
  header.min_x = std::min(ulxcenter, last_x);
  header.max_x = std::max(ulxcenter, last_x);
  header.min_y = std::min(ulycenter, last_y);
  header.max_y = std::max(ulycenter, last_y);

  cells.attach(file.get());
  cells.skip(first_cell);
  if (pixel_gap == 0 && row_gap == 0) {
    prescan_cells<F64>(file_name, [this](F64& value, F64& z) {
      if (!next_value(value)) return false;
      z = value;
      return true;
    });
  } else {
    I32 in_row = 0;
    prescan_cells<F64>(file_name, [this, &in_row](F64& value, F64& z) {
      if (in_row == ncols) {
        if (!cells.skip(row_gap)) return false;
        in_row = 0;
      }
      if (!next_spaced_value(value)) return false;
      in_row++;
      z = value;
      return true;
    });
  }
  close();

  const F32 x_distance = std::fabs(xdim), y_distance = std::fabs(ydim);
  const GridPlacement lower_left_corner = {x_distance, y_distance,
                                           xdim > 0 ? ulxcenter - xdim / 2.0 : ulxcenter + (ncols - 0.5) * xdim,
                                           ydim > 0 ? ulycenter + (0.5 - nrows) * ydim : ulycenter + ydim / 2.0};
  const std::array<F64, 3> rule =
      frame_scale_rule(x_distance >= 0.5f ? 0.01 : 0.001, y_distance >= 0.5f ? 0.01 : 0.001);
  if (!finish_header(file_name, "BIL", rule, lower_left_corner)) return false;
  return reopen(file_name);
}

bool LASreaderBIL::reopen(const char* file_name) {
  cells.attach(nullptr);
  if (!reopen_file(file_name, CELL_FILE)) return false;
  cells.attach(file.get());
  cells.skip(first_cell);
  col = row = 0;
  points_read = 0;
  return true;
}

// ------------------------------------------------------------------ points

bool LASreaderBIL::read_point_default() {
  const auto place = [this](const I32 cell_col, const F64 value) {
    deliver_point(ulxcenter + cell_offset(cell_col, xdim), ulycenter - cell_offset(row, ydim), value);
  };
  if (pixel_gap == 0 && row_gap == 0)
    return read_next_cell<F64>(
        col, ncols, row, nrows, [this](F64& value) { return next_value(value); }, place);
  // A row after the first starts behind the other bands and the padding of
  // the row before.
  return read_next_cell<F64>(
      col, ncols, row, nrows,
      [this](F64& value) { return (col != 0 || row == 0 || cells.skip(row_gap)) && next_spaced_value(value); }, place);
}
