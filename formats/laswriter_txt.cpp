// The text writer (see the header). Numbers go through std::to_chars, which
// gives the digits printf gives for the same precision without its per-call
// cost; the rare "%g" forms stay with snprintf.
#include "formats/laswriter_txt.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/lasheader.hpp"
#include "core/laspoint.hpp"
#include "formats/lastextrecords.hpp"

namespace {

using F = LASparseField;

struct SeparatorName {
  const char* name;
  char character;
};
constexpr SeparatorName SEPARATORS[] = {
    {"comma", ','}, {"tab", '\t'},      {"dot", '.'},    {"period", '.'}, {"colon", ':'},
    {"semicolon", ';'}, {"hyphen", '-'}, {"minus", '-'}, {"space", ' '},
};

// The parse strings a PTS or PTX file is expected to hold.
bool pts_parse_string(const std::string& parse_string) {
  return parse_string == "xyz" || parse_string == "xyzi" || parse_string == "xyziRGB" || parse_string == "xyzRGB";
}

// The default parse string of a point data format.
const char* default_parse_string(U8 point_data_format) {
  switch (point_data_format) {
    case 1:
    case 4: return "xyzt";
    case 2: return "xyzRGB";
    case 3:
    case 5: return "xyztRGB";
    default: return "xyz";
  }
}

// The default parse string of PTS and PTX output, whose readers take the
// fourth column for the intensity: x y z i, and the colour where the points
// have one.
const char* default_scan_parse_string(U8 point_data_format) {
  switch (point_data_format) {
    case 2:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10: return "xyziRGB";
    default: return "xyzi";
  }
}

// Fixed-point text of `value` with `decimals` decimals, as "%.*f" gives it.
inline int fixed(char* at, F64 value, int decimals) {
  return (int)(std::to_chars(at, at + LASwriterTXT::ITEM_MAX - 1, value, std::chars_format::fixed, decimals).ptr - at);
}

inline int integer(char* at, I64 value) {
  return (int)(std::to_chars(at, at + LASwriterTXT::ITEM_MAX - 1, value).ptr - at);
}

// snprintf into an item, the length kept within it.
int printed(char* at, const char* format, ...) __attribute__((format(printf, 2, 3)));
int printed(char* at, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(at, LASwriterTXT::ITEM_MAX, format, args);
  va_end(args);
  if (length < 0) return 0;
  return length < (int)LASwriterTXT::ITEM_MAX ? length : (int)LASwriterTXT::ITEM_MAX - 1;
}

// The shortest text that reads back as `value` (std::to_chars' round trip).
template <typename T>
inline int shortest(char* at, T value) {
  return (int)(std::to_chars(at, at + LASwriterTXT::ITEM_MAX - 1, value).ptr - at);
}

// The decimals of `value` written in its fewest digits (0.001 and 0.025
// give 3, 2 and 1000 give 0), which write every multiple of it exactly; -1
// for none that fit an item (not finite, or below 1e-30).
int decimals_of(F64 value) {
  if (!std::isfinite(value)) return -1;
  char text[64];
  const char* end = std::to_chars(text, text + sizeof(text), value, std::chars_format::scientific).ptr;
  const char* e = std::find((const char*)text, end, 'e');
  const char* point = std::find((const char*)text, e, '.');
  const int fraction = point == e ? 0 : (int)(e - point - 1);
  const int decimals = std::max(0, fraction - atoi(e + 1));
  return decimals <= 30 ? decimals : -1;
}

// How an integer attribute with a scale or an offset is written: to the
// decimals of both, which give back the integer stored; -1 for the shortest
// text of the value.
int decimals_of(const LASattributeDescriptor& attribute) {
  const int scale = attribute.has_scale() ? decimals_of(attribute.scale[0]) : 0;
  const int offset = attribute.has_offset() ? decimals_of(attribute.offset[0]) : 0;
  return scale < 0 || offset < 0 ? -1 : std::max(scale, offset);
}

// Trailing zeros of a fixed-point text go, and then a point left at its end.
inline int trimmed(const char* at, int length) {
  if (memchr(at, '.', length) == nullptr) return length;
  while (length > 0 && at[length - 1] == '0') length--;
  if (length > 0 && at[length - 1] == '.') length--;
  return length;
}

}  // namespace

LASwriterTXT::~LASwriterTXT() { release(); }

void LASwriterTXT::release() {
  output.discard();
  file = nullptr;
  own_file = false;
  parse_string.clear();
  has_parse_string = false;
}

bool LASwriterTXT::open(const char* file_name, const LASheader* header, const char* parse_string,
                        const char* separator) {
  release();
  if (!output.open(file_name, 0)) return false;
  this->file_name = file_name;
  file = output.get_file();
  own_file = true;
  if (open_stream(header, parse_string, separator)) return true;
  release();
  return false;
}

bool LASwriterTXT::open(FILE* file, const LASheader* header, const char* parse_string, const char* separator) {
  release();
  if (!output.borrow(file)) return false;
  file_name.clear();
  this->file = file;
  if (open_stream(header, parse_string, separator)) return true;
  release();
  return false;
}

// Bytes written are counted; the first write that fails keeps its reason
// for the error at close.
void LASwriterTXT::put(const char* text, size_t length) {
  const size_t done = fwrite(text, 1, length, file);
  bytes_written += (I64)done;
  if (done != length && write_error == 0) write_error = errno;
}

// A PTS or PTX record's parse string replaces none given or "original". Its
// field is copied only as far as it lies within the payload and the field.
bool LASwriterTXT::take_record_parse_string(bool ptx_record, const char* given) {
  using namespace lastextrecords;
  const LASvlrRecord* record = header->get_vlr(USER_ID, ptx_record ? PTX_RECORD_ID : PTS_RECORD_ID);
  if (record == nullptr) return false;
  if (given != nullptr && strcmp(given, "original") != 0) return true;
  has_parse_string = false;
  parse_string.clear();
  if (record->record_length_after_header < PTS_PAYLOAD_SIZE || record->data == nullptr) {
    LASMessage(WARNING, ptx_record ? "found VLR for PTX with wrong payload size of %d."
                                   : "found VLR for PTS with wrong payload size of %d.",
               (int)record->record_length_after_header);
    return true;
  }
  const char* field = (const char*)record->data + PARSE_STRING.offset;
  parse_string.assign(field, strnlen(field, PARSE_STRING.size));
  has_parse_string = true;
  return true;
}

// A header line, counted with the bytes written.
void LASwriterTXT::put_line(const char* format, ...) {
  char text[ITEM_MAX];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (length <= 0) return;
  put(text, std::min((size_t)length, sizeof(text) - 1));
}

// The count the header announces: the extended one from LAS 1.4 on.
static I64 announced_count(const LASheader& header) {
  if (header.version_major == 1 && header.version_minor >= 4) return (I64)header.extended_number_of_point_records;
  return header.number_of_point_records;
}

bool LASwriterTXT::write_pts_count() {
  char text[64];
  const I64 count = announced_count(*header);
  snprintf(text, sizeof(text), "%lld", (long long)count);
  // Only a file the writer opened is gone back on (see fix_pts_count).
  count_position = own_file ? (I64)ftello(file) : -1;
  count_width = (int)strlen(text) + 7;
  count_written = count;
  put_line("%s       \n", text);
  return true;
}

// A line of numbers, each in the fewest digits that read back to it: in
// fixed notation where that stays short (coordinates, matrix entries), else
// as the shortest form gives it.
void LASwriterTXT::put_numbers(const F64* values, int count) {
  char text[ITEM_MAX];
  char* p = text;
  for (int k = 0; k < count; k++) {
    if (k > 0) *p++ = ' ';
    const F64 magnitude = fabs(values[k]);
    const bool fixed_notation = magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e15);
    p = fixed_notation ? std::to_chars(p, text + sizeof(text) - 1, values[k], std::chars_format::fixed).ptr
                       : std::to_chars(p, text + sizeof(text) - 1, values[k]).ptr;
  }
  *p++ = '\n';
  put(text, (size_t)(p - text));
}

void LASwriterTXT::write_ptx_header(const LASvlrPtxInfo& info) {
  put_line("%u     \n", (U32)info.ncols);
  put_line("%u     \n", (U32)info.nrows);
  put_numbers(info.scanner_position, 3);
  for (int r = 0; r < 3; r++) put_numbers(info.rotation + 3 * r, 3);
  for (int r = 0; r < 4; r++) put_numbers(info.transformation + 4 * r, 4);
  // Filled by the points announced, which the caller checked.
  ptx_cells = (I64)((U64)info.ncols * (U64)info.nrows);
}

bool LASwriterTXT::open_stream(const LASheader* header, const char* parse_string, const char* separator) {
  using namespace lastextrecords;
  if (header == nullptr) {
    laserror("header pointer is zero");
    return false;
  }
  this->header = header;
  this->parse_string = parse_string ? parse_string : "";
  has_parse_string = parse_string != nullptr;
  count_position = -1;
  ptx_cells = -1;
  bytes_written = 0;
  write_error = 0;
  if (separator) {
    this->separator = 0;
    for (const SeparatorName& known : SEPARATORS) {
      if (strcmp(separator, known.name) == 0) this->separator = known.character;
    }
    if (this->separator == 0) {
      this->separator = ' ';
      laserror("unknown separator '%s'", separator);
      return false;
    }
  }
  const char* kind = nullptr;
  if (pts) {
    kind = "PTS";
    // Without a record (points of a LAS file) the PTS file is right as it
    // is, nothing to say: the default or given columns, intensities in the
    // PTS form.
    if (!take_record_parse_string(false, parse_string)) take_record_parse_string(true, parse_string);
    write_pts_count();
  } else if (ptx) {
    kind = "PTX";
    const LASvlrRecord* record = header->get_vlr(USER_ID, PTX_RECORD_ID);
    LASvlrPtxInfo info;
    if (las_ptx_info_of(*header, info)) {
      take_record_parse_string(true, parse_string);
      // A grid the points do not fill (thinned, filtered, cells without a
      // return left out, several scans) places no point right: PTS then.
      const I64 count = announced_count(*header);
      const bool sized = info.ncols >= 0 && info.nrows >= 0 && info.ncols <= U32_MAX && info.nrows <= U32_MAX;
      if (sized && count >= 0 && (U64)count == (U64)info.ncols * (U64)info.nrows) {
        write_ptx_header(info);
      } else {
        LASMessage(WARNING,
                   "the %lld points for '%s' do not fill the PTX grid of %lld cols by %lld rows. outputting PTS "
                   "instead ...",
                   (long long)count, file_name.empty() ? "stdout" : file_name.c_str(), (long long)info.ncols,
                   (long long)info.nrows);
        write_pts_count();
        ptx = false;
        pts = true;
      }
    } else {
      if (record) {
        LASMessage(WARNING, "found VLR for PTX with wrong payload size of %d. outputting PTS instead ...",
                   (int)record->record_length_after_header);
      } else {
        LASMessage(WARNING, "found no VLR with PTX info. outputting PTS instead ...");
      }
      write_pts_count();
      // A PTS file: its intensities take the PTS form too.
      ptx = false;
      pts = true;
    }
  }
  if (kind) {
    // "original" that no record answered: there are no columns of a scan to
    // keep, those PTS readers take are written.
    if (has_parse_string && this->parse_string == "original") {
      this->parse_string = default_scan_parse_string(header->point_data_format);
      LASMessage(WARNING, "'-oparse original' for '%s': the points come with no record of a scan's columns. writing '%s'",
                 file_name.empty() ? "stdout" : file_name.c_str(), this->parse_string.c_str());
    }
    if (has_parse_string && !pts_parse_string(this->parse_string)) {
      LASMessage(WARNING, "the parse string for %s should be 'xyz', 'xyzi', 'xyziRGB', or 'xyzRGB'", kind);
    }
    if (this->separator != ' ') {
      LASMessage(WARNING, "the separator for %s should be 'space' not '%s'", kind, separator);
    }
  }
  if (!has_parse_string) {
    this->parse_string =
        kind ? default_scan_parse_string(header->point_data_format) : default_parse_string(header->point_data_format);
    has_parse_string = true;
  }
  return check_parse_string(this->parse_string.c_str());
}

bool LASwriterTXT::check_parse_string(const char* text) {
  if (header == nullptr) return false;
  if (!las_parse_check_for_writing(text, header->number_of_attributes, steps)) return false;
  attribute_starts.assign(header->number_of_attributes > 0 ? header->number_of_attributes : 0, -1);
  attribute_decimals.assign(attribute_starts.size(), -1);
  for (const LASparseStep& step : steps) {
    if (step.letter != nullptr) continue;
    attribute_starts[step.attribute] = header->get_attribute_start(step.attribute);
    attribute_decimals[step.attribute] = decimals_of(header->attributes[step.attribute]);
  }
  line.assign(steps.size() * ITEM_MAX + 2, '\0');
  return true;
}

int LASwriterTXT::unparse_attribute(const LASpoint* point, I32 index, char* buffer) {
  buffer[0] = '\0';
  if (index < 0 || index >= header->number_of_attributes || point->extra_bytes == nullptr) return 0;
  const LASattributeDescriptor& attribute = header->attributes[index];
  const I32 type = attribute.get_type();
  if (attribute.data_type == 0 || attribute.get_dim() != 1 || type == LAS_ATTRIBUTE_U64 ||
      type == LAS_ATTRIBUTE_I64) {
    LASMessage(WARNING, "attribute %d not (yet) implemented.", index);
    return 0;
  }
  const I32 start = (size_t)index < attribute_starts.size() && attribute_starts[index] >= 0
                        ? attribute_starts[index]
                        : header->get_attribute_start(index);
  if (start < 0 || start + attribute.get_size() > point->extra_bytes_count) return 0;
  // Every value as text that reads back the same: integers as they are,
  // scaled or offset integers to the decimals of their scale and offset,
  // reals in the fewest digits that give them back.
  const F64 value = attribute.get_value_as_float(point->extra_bytes + start);
  const bool real = type == LAS_ATTRIBUTE_F32 || type == LAS_ATTRIBUTE_F64;
  if (!attribute.has_scale() && !attribute.has_offset()) {
    if (type == LAS_ATTRIBUTE_F32) return shortest(buffer, (F32)value);
    return real ? shortest(buffer, value) : integer(buffer, (I64)value);
  }
  if (real) return shortest(buffer, value);
  const int decimals = (size_t)index < attribute_starts.size() && attribute_starts[index] >= 0
                           ? attribute_decimals[index]
                           : decimals_of(attribute);
  return decimals < 0 ? shortest(buffer, value) : fixed(buffer, value, decimals);
}

bool LASwriterTXT::write_point(const LASpoint* point) {
  points_written++;
  char* const begin = line.data();
  char* p = begin;
  const bool extended = point->get_extended_layout() != 0;
  for (const LASparseStep& step : steps) {
    if (step.letter == nullptr) {
      p += unparse_attribute(point, step.attribute, p);
      *p++ = separator;
      continue;
    }
    switch (step.letter->field) {
      case F::X: p += lidardouble2string(p, header->get_x(point->get_X()), header->x_scale_factor); break;
      case F::Y: p += lidardouble2string(p, header->get_y(point->get_Y()), header->y_scale_factor); break;
      case F::Z: p += lidardouble2string(p, header->get_z(point->get_Z()), header->z_scale_factor); break;
      case F::GPS_TIME: p += fixed(p, point->gps_time, 6); break;
      case F::RED:
      case F::GREEN:
      case F::BLUE: {
        const U16 channel = point->rgb[step.letter->field == F::RED ? 0 : step.letter->field == F::GREEN ? 1 : 2];
        if (scale_rgb == 1.0f) {
          p += integer(p, channel);
        } else {
          p += fixed(p, std::min(std::round(channel * (F64)scale_rgb), scaled_rgb_top), 0);
        }
        break;
      }
      case F::INTENSITY:
        if (pts) {
          p += integer(p, (I64)point->intensity - 2048);
        } else if (ptx) {
          p += trimmed(p, fixed(p, point->intensity / 4095.0, 3));
        } else {
          p += integer(p, point->intensity);
        }
        break;
      case F::SCAN_ANGLE:
        if (extended) {
          p += fixed(p, point->extended_scan_angle * 0.006, 3);
        } else {
          p += integer(p, point->scan_angle_rank);
        }
        break;
      // The 4-bit returns of the 1.4 layout: the 3-bit ones stop at 7.
      case F::NUMBER_OF_RETURNS:
        p += integer(p, extended ? point->get_extended_number_of_returns() : point->get_number_of_returns());
        break;
      case F::RETURN_NUMBER:
        p += integer(p, extended ? point->get_extended_return_number() : point->get_return_number());
        break;
      case F::CLASSIFICATION:
        p += integer(p, extended ? point->extended_classification : point->get_classification());
        break;
      case F::USER_DATA: p += integer(p, point->user_data); break;
      case F::POINT_SOURCE_ID: p += integer(p, point->point_source_ID); break;
      case F::EDGE_OF_FLIGHT_LINE: p += integer(p, point->get_edge_of_flight_line()); break;
      case F::SCAN_DIRECTION: p += integer(p, point->get_scan_direction_flag()); break;
      case F::WITHHELD: p += integer(p, point->get_withheld_flag()); break;
      case F::KEYPOINT: p += integer(p, point->get_keypoint_flag()); break;
      case F::SYNTHETIC: p += integer(p, point->get_synthetic_flag()); break;
      case F::OVERLAP: p += integer(p, point->get_extended_overlap_flag()); break;
      case F::SCANNER_CHANNEL: p += integer(p, point->get_extended_scanner_channel()); break;
      case F::POINT_INDEX_FROM_1: p += integer(p, points_written); break;
      case F::POINT_INDEX_FROM_0: p += integer(p, points_written - 1); break;
      case F::RAW_X: p += integer(p, point->get_X()); break;
      case F::RAW_Y: p += integer(p, point->get_Y()); break;
      case F::RAW_Z: p += integer(p, point->get_Z()); break;
      case F::WAVE_PACKET_INDEX: p += integer(p, point->wave_packet.get_index()); break;
      case F::WAVE_PACKET: {
        const LASwaveformPacket& w = point->wave_packet;
        p += printed(p, "%d%c%" PRIu64 "%c%d%c%g%c%.15g%c%.15g%c%.15g", (int)w.get_index(), separator,
                      (uint64_t)w.get_offset(), separator, (int)w.get_size(), separator, (F64)w.get_location(),
                      separator, (F64)w.get_xt(), separator, (F64)w.get_yt(), separator, (F64)w.get_zt());
        break;
      }
      default: break;  // "s" and what the check refused: an empty item
    }
    *p++ = separator;
  }
  if (p > begin) {
    p[-1] = '\n';
  } else {
    *p++ = '\n';
  }
  put(begin, (size_t)(p - begin));
  return true;
}

bool LASwriterTXT::chunk() { return false; }

// A text file has no header to update.
bool LASwriterTXT::update_header(const LASheader*, bool, bool) { return true; }

I64 LASwriterTXT::tell() { return file ? bytes_written : 0; }

// The count line announced the input's count: after thinning it is rewritten
// in its place with the count written, in a file the writer opened and when
// the number fits the width the line has. Standard output keeps its line: it
// may be a pipe, or a file others append to, where a seek is no way back.
bool LASwriterTXT::fix_pts_count() {
  if (!own_file || count_position < 0 || count_written == points_written) return true;
  char text[64];
  const int length = snprintf(text, sizeof(text), "%lld", (long long)points_written);
  if (length > count_width) {
    LASMessage(WARNING, "the PTS count line announces %lld points but %lld were written", (long long)count_written,
               (long long)points_written);
    return true;
  }
  const I64 end = ftello(file);
  if (end < 0 || fseeko(file, count_position, SEEK_SET) != 0) return false;
  fprintf(file, "%-*s", count_width, text);
  return fseeko(file, end, SEEK_SET) == 0;
}

I64 LASwriterTXT::close(bool) {
  if (file == nullptr) return 0;
  if (!fix_pts_count() && write_error == 0) write_error = errno ? errno : EIO;
  if (ptx_cells >= 0 && ptx_cells != points_written) {
    LASMessage(WARNING, "the PTX header of '%s' announces %lld cells but %lld points were written",
               file_name.empty() ? "stdout" : file_name.c_str(), (long long)ptx_cells, (long long)points_written);
  }
  if (fflush(file) != 0 && write_error == 0) write_error = errno;
  const I64 bytes = bytes_written;
  file = nullptr;
  const bool kept = output.finish(false, write_error);
  release();
  write_error = 0;
  points_expected = points_written;
  points_written = 0;
  count_position = -1;
  ptx_cells = -1;
  return kept ? bytes : 0;
}
