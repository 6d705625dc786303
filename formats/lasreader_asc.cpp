// Reading ESRI ASCII grids (see the header).
#include "formats/lasreader_asc.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "core/lasmessage.hpp"

static constexpr LASforeignTraits ASC_TRAITS = {"LASreaderASC", LASsignFlipWording::NO_LINE_BREAK,
                                                LASvariantStyle::AS_USER_VALUES};

const LASreaderForeign::FileOpening LASreaderASC::TEXT_FILE = {"r", 2621440, true};

LASreaderASC::LASreaderASC(LASreadOpener* opener) : LASreaderRaster(opener, ASC_TRAITS) {}

// ------------------------------------------------------------------ values

// Values are separated by any run of bytes up to 32 taken as signed: blanks,
// line ends, control characters and every byte from 128 on.
static bool is_separator(const char c) { return (signed char)c <= 32; }

static const char* skip_separators(const char* at) {
  while (*at != '\0' && is_separator(*at)) at++;
  return at;
}

static const char* skip_value(const char* at) {
  while (!is_separator(*at)) at++;
  return at;
}

bool LASreaderASC::read_line() {
  if (!line.read(file.get())) return false;
  if (comma_not_point) {
    for (char* c = line.get(); *c != '\0'; c++) {
      if (*c == ',') *c = '.';
    }
  }
  return true;
}

bool LASreaderASC::next_value(F64& value) {
  // Lines without a value (empty or blank) are passed over.
  while (*at == '\0') {
    if (!read_line()) return false;
    at = skip_separators(line.get());
  }
  char* end;
  value = strtod(at, &end);
  const char* word_end = skip_value(at);
  if (end != word_end || !std::isfinite(value)) {
    // A word, a number cut short ("1,5" without decimal commas), NaN or an
    // infinity: only the nodata value itself is passed over without a word.
    const bool nodata_itself =
        end == word_end && (value == nodata_f64 || (std::isnan(value) && std::isnan(nodata_f64)));
    if (!nodata_itself) not_numbers++;
    value = std::numeric_limits<F64>::quiet_NaN();
  } else if (value == (F64)nodata) {
    // The nodata value as a 32-bit float, as grids written from such floats
    // may hold it.
    value = std::numeric_limits<F64>::quiet_NaN();
  }
  at = skip_separators(word_end);
  return true;
}

// ------------------------------------------------------------------ header

enum AscKeyword { NCOLS, NROWS, XLLCORNER, YLLCORNER, XLLCENTER, YLLCENTER, CELLSIZE, NODATA_VALUE, DX, DY };
// In the order they are looked for; the first found anywhere in a line takes
// it. The short "dx" and "dy" count only as the line's first word.
static constexpr const char* ASC_KEYWORDS[][4] = {
    {"ncols", "NCOLS"},
    {"nrows", "NROWS"},
    {"xllcorner", "XLLCORNER"},
    {"yllcorner", "YLLCORNER"},
    {"xllcenter", "XLLCENTER"},
    {"yllcenter", "YLLCENTER"},
    {"cellsize", "CELLSIZE"},
    {"nodata_value", "NODATA_VALUE", "nodata_VALUE", "NODATA_value"},
    {"dx", "DX"},
    {"dy", "DY"},
};

// A size or a step is a number above 0 (a step a finite one).
static bool is_step(const F32 value) { return std::isfinite(value) && value > 0; }

bool LASreaderASC::read_keyword_line(const char* text) {
  static_assert(std::size(ASC_KEYWORDS) == KEYWORD_COUNT);
  const int keyword = lasraster::find_keyword(text, ASC_KEYWORDS);
  if (keyword < 0) return false;
  const lasraster::Word word = lasraster::word_at(text);
  if ((keyword == DX && !word.is("dx", "DX")) || (keyword == DY && !word.is("dy", "DY"))) return false;
  const char* value = lasraster::after_first_word(text);
  I32 size = 0;
  F32 step = 0.0f;
  bool right = true;
  switch (keyword) {
    case NCOLS:
      // A size of 0 or less is no size: the header stays incomplete.
      right = lasraster::read_i32(value, size) && size > 0;
      if (right) ncols = size;
      break;
    case NROWS:
      right = lasraster::read_i32(value, size) && size > 0;
      if (right) nrows = size;
      break;
    case XLLCORNER:
      right = lasraster::read_f64(value, xllcorner);
      break;
    case YLLCORNER:
      right = lasraster::read_f64(value, yllcorner);
      break;
    case XLLCENTER:
      right = lasraster::read_f64(value, xllcenter);
      break;
    case YLLCENTER:
      right = lasraster::read_f64(value, yllcenter);
      break;
    case CELLSIZE:
    case DX:
    case DY:
      right = lasraster::read_f32(value, step) && is_step(step);
      if (right) (keyword == CELLSIZE ? cellsize : keyword == DX ? dx : dy) = step;
      break;
    case NODATA_VALUE:
      // Cells are compared with the value as written, not as its nearest
      // 32-bit float.
      lasraster::read_f32(value, nodata);
      lasraster::read_f64(value, nodata_f64);
      nodata_given = true;
      break;
  }
  given[keyword] = true;
  given_wrong[keyword].clear();
  if (!right) {
    const lasraster::Word as_written = lasraster::word_at(value);
    given_wrong[keyword].assign(word.start, (size_t)word.length);
    if (as_written.length > 0) given_wrong[keyword].append(" ").append(as_written.start, (size_t)as_written.length);
  }
  return true;
}

std::string LASreaderASC::what_the_header_lacks() const {
  std::string lacks;
  const auto say = [&lacks](const std::string& what) { lacks += (lacks.empty() ? "" : ", ") + what; };
  // A keyword given wrong, or missing; true when neither.
  const auto right = [&](const int keyword) {
    if (!given_wrong[keyword].empty()) {
      const bool corner = keyword == XLLCORNER || keyword == YLLCORNER || keyword == XLLCENTER || keyword == YLLCENTER;
      say(given_wrong[keyword] + (corner ? " is not a number" : " is not a number above 0"));
      return false;
    }
    if (!given[keyword]) {
      say(std::string("no ") + ASC_KEYWORDS[keyword][0]);
      return false;
    }
    return true;
  };
  right(NCOLS);
  right(NROWS);
  // The corner placed by its corners, or else by its centre.
  const bool corners_begun = given[XLLCORNER] || given[YLLCORNER];
  const bool centres_begun = given[XLLCENTER] || given[YLLCENTER];
  if (corners_begun || !centres_begun) {
    if (!corners_begun && !centres_begun) {
      say("no xllcorner and yllcorner (nor xllcenter and yllcenter)");
    } else {
      right(XLLCORNER);
      right(YLLCORNER);
    }
  } else {
    right(XLLCENTER);
    right(YLLCENTER);
  }
  // The steps: cellsize where given, else dx and dy.
  if (given[CELLSIZE]) {
    right(CELLSIZE);
  } else if (given[DX] || given[DY]) {
    right(DX);
    right(DY);
  } else {
    say("no cellsize (nor dx and dy)");
  }
  return lacks.empty() ? "no line of values follows it" : lacks;
}

// Once the grid is placed, the values start at the first line that begins
// with a number, however many follow it (a row may be spread over lines, a
// cell may be no number); once the nodata value is read too, no header field
// is left and the next line is the first row whatever it holds. Other lines
// before it (unknown keywords, comments) are passed over.
bool LASreaderASC::is_first_value_line(const char* text) const {
  const bool corners = xllcorner != 2e307 && yllcorner != 2e307;
  const bool centres = xllcenter != 2e307 && yllcenter != 2e307;
  const bool steps = given[CELLSIZE] ? given_wrong[CELLSIZE].empty() && is_step(cellsize)
                                     : is_step(dx) && is_step(dy) && given_wrong[DX].empty() && given_wrong[DY].empty();
  if (ncols == 0 || nrows == 0 || !(corners || centres) || !steps) return false;
  if (nodata_given) return true;
  const char* start = skip_separators(text);
  const bool numeral = (*start >= '0' && *start <= '9') || *start == '-' || *start == '+' || *start == '.';
  char* end;
  strtod(start, &end);
  return numeral && end != start;
}

bool LASreaderASC::open(const char* file_name, bool comma_not_point) {
  if (file_name == nullptr) {
    laserror("file name pointer is zero");
    return false;
  }
  start_raster_open();
  this->comma_not_point = comma_not_point;
  cellsize = dx = dy = 0.0f;
  given.fill(false);
  for (std::string& wrong : given_wrong) wrong.clear();
  xllcorner = yllcorner = xllcenter = yllcenter = 2e307;
  nodata_given = false;
  at = "";
  if (!open_file(file_name, TEXT_FILE)) return false;

  header_lines = 0;
  bool words = false;  // a line held more than separators
  for (;;) {
    if (!read_line()) {
      // Lines of words without a keyword of the header are no grid: ASCII
      // point clouds are written under ".asc" too.
      if (words && std::find(given.begin(), given.end(), true) == given.end()) {
        laserror("was not able to find header in '%s': none of its lines holds a keyword of a grid's header (ncols, "
                 "nrows, xllcorner, cellsize, ...), so it is not an ESRI ASCII grid. to read its lines as points, "
                 "give '-itxt'",
                 file_name);
      } else {
        laserror("was not able to find header in '%s': %s", file_name, what_the_header_lacks().c_str());
      }
      return false;
    }
    header_lines++;
    if (*skip_separators(line.get()) != '\0') words = true;
    if (read_keyword_line(line.get())) continue;
    if (is_first_value_line(line.get())) break;
  }
  // cellsize wins over dx and dy given too; the corners over centres.
  stepx = given[CELLSIZE] ? cellsize : dx;
  stepy = given[CELLSIZE] ? cellsize : dy;
  if (xllcorner != 2e307 && yllcorner != 2e307) {
    xllcenter = xllcorner + stepx / 2.0;
    yllcenter = yllcorner + stepy / 2.0;
  }
  header.min_x = xllcenter;
  header.max_x = xllcenter + cell_offset(ncols - 1, stepx);
  header.min_y = yllcenter;
  header.max_y = yllcenter + cell_offset(nrows - 1, stepy);

  at = skip_separators(line.get());
  not_numbers = 0;
  U64 cell = 0;
  U64 first_not_number = 0;
  prescan_cells<F64>(file_name, [this, &cell, &first_not_number](F64& value, F64& z) {
    const I64 before = not_numbers;
    if (!next_value(value)) return false;
    if (not_numbers != before && before == 0) first_not_number = cell;
    cell++;
    z = value;
    return true;
  });
  // Such cells count as cells, so that the others keep their places, and
  // deliver nothing, as nodata.
  if (not_numbers > 0) {
    LASMessage(WARNING, "%lld cells of '%s' are not numbers, the first in row %llu and col %llu. read as no data",
               (long long)not_numbers, file_name, (unsigned long long)(first_not_number / (U64)ncols + 1),
               (unsigned long long)(first_not_number % (U64)ncols + 1));
  }
  close();

  const GridPlacement lower_left_corner = {stepx, stepy, xllcenter - stepx / 2.0, yllcenter - stepy / 2.0};
  if (!finish_header(file_name, "ASC", frame_scale_rule(), lower_left_corner)) return false;
  return reopen(file_name);
}

bool LASreaderASC::reopen(const char* file_name) {
  if (!reopen_file(file_name, TEXT_FILE)) return false;
  // The header lines again; the last is the first value line.
  for (I32 l = 0; l < header_lines; l++) {
    if (!read_line()) {
      laserror("cannot reopen file '%s'", file_name);
      file.reset();
      return false;
    }
  }
  at = header_lines > 0 ? skip_separators(line.get()) : "";
  col = row = 0;
  points_read = 0;
  return true;
}

// ------------------------------------------------------------------ points

bool LASreaderASC::read_point_default() {
  return read_next_cell<F64>(col, ncols, row, nrows, [this](F64& value) { return next_value(value); },
                             [this](const I32 cell_col, const F64 value) {
                               deliver_point(xllcenter + cell_offset(cell_col, stepx),
                                             yllcenter + cell_offset(nrows - 1 - row, stepy), value);
                             });
}
