// The shared part of the raster readers (see the header).
#include "formats/lasreader_raster.hpp"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <sys/types.h>

#include "core/lasmessage.hpp"
#include "formats/lasvlr_raster.hpp"

// ------------------------------------------------------------------ block input

void LASrasterBlockInput::attach(FILE* file) {
  // The buffer is made on the first attach of a file and kept for later files; resetting position
  // and end drops any bytes buffered from the previous input.
  input = file;
  if (file && !buffer) buffer = std::make_unique<U8[]>(BUFFER_SIZE);
  position = end = 0;
}

// Keeps the bytes not yet taken (fewer than one cell) and reads behind them
// until `size` bytes are there.
bool LASrasterBlockInput::refill(const size_t size) {
  if (input == nullptr) return false;
  // Only position to end holds unread bytes; they move to the front so each refill can use the
  // whole buffer. Example: position 524285, end 524287, size 4 keeps 2 bytes and reads up to
  // 524286 more behind them.
  const size_t kept = end - position;
  memmove(buffer.get(), buffer.get() + position, kept);
  position = 0;
  end = kept;
  // fread may return fewer bytes than asked, so reading repeats until `size` bytes are buffered; a
  // zero return means end of input or an error, and the take then fails.
  while (end < size) {
    const size_t got = fread(buffer.get() + end, 1, BUFFER_SIZE - end, input);
    if (got == 0) return false;
    end += got;
  }
  return true;
}

// Far steps are sought; near ones, and inputs that cannot seek, are read
// through the buffer.
bool LASrasterBlockInput::skip_beyond(U64 size) {
  // The buffered bytes have already been counted out of `size` by skip, so they are dropped.
  position = end = 0;
  if (input == nullptr) return false;
  // Steps of at most one buffer, or ones too large for off_t, are not sought; a failed fseeko, as
  // on a pipe, falls through to reading.
  if (size > BUFFER_SIZE && size <= (U64)std::numeric_limits<off_t>::max() && fseeko(input, (off_t)size, SEEK_CUR) == 0)
    return true;
  while (size > 0) {
    // Discards the skipped bytes in chunks of at most BUFFER_SIZE.
    const size_t got = fread(buffer.get(), 1, size < BUFFER_SIZE ? (size_t)size : BUFFER_SIZE, input);
    if (got == 0) return false;
    size -= got;
  }
  return true;
}

// ------------------------------------------------------------------ text lines

bool LASrasterLine::read(FILE* file) { return file != nullptr && getline(&text, &capacity, file) >= 0; }

namespace lasraster {

static bool is_space(const char c) { return isspace((unsigned char)c) != 0; }

// Example: "  ncols 100" gives " 100", with the pointer on the space after the word.
const char* after_first_word(const char* line) {
  while (is_space(*line)) line++;
  while (*line != '\0' && !is_space(*line)) line++;
  return line;
}

// The number at `text` by `convert` (a strto... function); false when there is
// none.
template <typename T, typename Convert>
static bool read_number(const char* text, T& value, Convert convert) {
  char* end;
  const auto number = convert(text, &end);
  // No characters converted: `value` keeps what it held.
  if (end == text) return false;
  value = number;
  return true;
}

bool read_i32(const char* text, I32& value) {
  long long number = 0;
  if (!read_number(text, number, [](const char* t, char** end) { return strtoll(t, end, 10); })) return false;
  // Out-of-range values saturate, so "5000000000" gives I32_MAX rather than a wrapped value.
  value = number < I32_MIN ? I32_MIN : (number > I32_MAX ? I32_MAX : (I32)number);
  return true;
}

bool read_i64(const char* text, I64& value) {
  return read_number(text, value, [](const char* t, char** end) { return (I64)strtoll(t, end, 10); });
}

bool read_f32(const char* text, F32& value) { return read_number(text, value, strtof); }

bool read_f64(const char* text, F64& value) { return read_number(text, value, strtod); }

Word word_at(const char* text) {
  while (is_space(*text)) text++;
  const char* end = text;
  while (*end != '\0' && !is_space(*end)) end++;
  // Example: "  NROWS 10" gives a start at 'N' and length 5; an empty or all-space text gives
  // length 0.
  return {text, (int)(end - text)};
}

bool Word::is(const char* a, const char* b) const {
  // Length is compared first, so a word that is only a prefix of a spelling, or that extends past
  // one, does not match.
  return ((size_t)length == strlen(a) && memcmp(start, a, (size_t)length) == 0) ||
         ((size_t)length == strlen(b) && memcmp(start, b, (size_t)length) == 0);
}

}  // namespace lasraster

// ------------------------------------------------------------------ open

void LASreaderRaster::start_raster_open() {
  // Both nodata widths start at -9999 so that 32-bit and 64-bit cells are compared against the
  // same default.
  file.reset();
  start_synthetic_header();
  ncols = nrows = 0;
  col = row = 0;
  nodata = -9999.0f;
  nodata_f64 = -9999.0;
  points_expected = 0;
  points_read = 0;
}

bool LASreaderRaster::finish_header(const char* file_name, const char* kind, const std::array<F64, 3>& rule,
                                    const GridPlacement& placement) {
  // A count beyond 32 bits has no place in the legacy field: 0, as the
  // inventory writes it then.
  header.number_of_point_records = points_expected <= (I64)U32_MAX ? (U32)points_expected : 0;
  if (points_expected > 0) {
    // The scale factors and offsets are set first because the fit check and the snapped box both
    // use them.
    populate_scale_and_offset(rule);
    if (!bounds_fit_scaling(file_name)) return false;
    populate_bounding_box();
  } else {
    LASMessage(WARNING, "%s raster contains only no data values", kind);
    header.max_z = 0.0;
    header.min_z = 0.0;
  }
  LASvlrRasterVMB record;
  record.nbands = 1;
  record.nbits = 32;
  // Negative grid sizes are written as 0 in the raster record.
  record.ncols = ncols > 0 ? ncols : 0;
  record.nrows = nrows > 0 ? nrows : 0;
  record.stepx = placement.stepx;
  record.stepy = placement.stepy;
  record.llx = placement.llx;
  record.lly = placement.lly;
  U8* payload = record.get_payload();
  // Without a payload, no raster record is added, but the header is still finished.
  if (payload) {
    header.add_vlr(record.get_user_id(), record.get_record_id(), (U16)record.get_payload_size(), payload);
  }
  return init_point();
}

// ------------------------------------------------------------------ points

void LASreaderRaster::close(const bool close_stream) {
  // The cells drop their FILE* before the frame closes the file, so no later take reads a closed
  // stream; the buffer itself is kept.
  cells.attach(nullptr);
  LASreaderForeign::close(close_stream);
}

void LASreaderRaster::warn_end_of_input(const I64 read) const {
  LASMessage(WARNING, "end-of-file after %d of %d rows and %d of %d cols. read %lld points", row, nrows, col, ncols,
             (long long)read);
}

void LASreaderRaster::warn_cut_short(const char* file_name, const U64 read) const {
  LASMessage(WARNING, "end-of-file after %llu of %llu cells for '%s'", (unsigned long long)read,
             (unsigned long long)cell_count(), file_name);
}
