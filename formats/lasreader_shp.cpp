// Reading point shapefiles (see the header).
#include "formats/lasreader_shp.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/laslayout.hpp"
#include "core/lasmessage.hpp"

// Bit 4 of the global encoding (LAS 1.4): the coordinate system is OGC WKT.
static constexpr U16 GLOBAL_ENCODING_WKT = 0x10;

static constexpr LASforeignTraits SHP_TRAITS = {"LASreaderSHP", LASsignFlipWording::NO_LINE_BREAK,
                                                LASvariantStyle::AFTER_OPEN};

namespace {

// The main file: a 100-byte header, then records of an 8-byte header (number
// and content length in 16-bit words, big-endian) and the content, which
// starts with the shape type. Numbers in the content are little-endian.
namespace shp {
constexpr U32 HEADER_SIZE = 100;
constexpr U32 FILE_CODE_AT = 0;
constexpr U32 FILE_LENGTH_AT = 24;
constexpr U32 VERSION_AT = 28;
constexpr U32 SHAPE_TYPE_AT = 32;
constexpr U32 BOX_AT = 36;  // Xmin, Ymin, Xmax, Ymax, Zmin, Zmax, Mmin, Mmax
constexpr I32 FILE_CODE = 9994;
constexpr I32 VERSION = 1000;
constexpr U32 RECORD_HEADER_SIZE = 8;

constexpr I32 NULL_SHAPE = 0;
constexpr I32 POINT = 1;
constexpr I32 MULTIPOINT = 8;
constexpr I32 POINT_Z = 11;
constexpr I32 MULTIPOINT_Z = 18;
constexpr I32 POINT_M = 21;
constexpr I32 MULTIPOINT_M = 28;

// Content of a single point: the type, then x, y and (PointZ) z; M may follow.
constexpr U64 POINT_XY_AT = 4;
constexpr U64 POINT_Z_AT = 20;
// Content of a multipoint: the type, the box (4 doubles), the count, the x, y
// pairs; then (MultiPointZ) the z range and count z values; M may follow.
constexpr U64 MULTI_COUNT_AT = 36;
constexpr U64 MULTI_XY_AT = 40;
constexpr U64 RANGE_SIZE = 16;
}  // namespace shp

bool is_point_type(const I32 type) {
  return type == shp::POINT || type == shp::POINT_Z || type == shp::POINT_M || type == shp::MULTIPOINT ||
         type == shp::MULTIPOINT_Z || type == shp::MULTIPOINT_M;
}
bool is_multipoint(const I32 type) {
  return type == shp::MULTIPOINT || type == shp::MULTIPOINT_Z || type == shp::MULTIPOINT_M;
}
// Records of one family hold the same points, with or without z and M: a
// point file may hold PointZ records, a multipoint file MultiPointM ones.
bool same_family(const I32 type, const I32 file_type) {
  return is_point_type(type) && is_multipoint(type) == is_multipoint(file_type);
}
bool has_z(const I32 type) { return type == shp::POINT_Z || type == shp::MULTIPOINT_Z; }

I32 big_endian_i32(const U8* b) { return (I32)(((U32)b[0] << 24) | ((U32)b[1] << 16) | ((U32)b[2] << 8) | b[3]); }
I32 little_endian_i32(const U8* b) { return (I32)(((U32)b[3] << 24) | ((U32)b[2] << 16) | ((U32)b[1] << 8) | b[0]); }
F64 little_endian_f64(const U8* b) {
  F64 value;
  if constexpr (std::endian::native == std::endian::little) {
    memcpy(&value, b, sizeof(value));
  } else {
    U64 bits = 0;
    for (int i = 7; i >= 0; i--) bits = (bits << 8) | b[i];
    memcpy(&value, &bits, sizeof(value));
  }
  return value;
}

// Points the header counts on, from the file length in 16-bit words, as if
// every record held the record size of its type with M values (a file of one
// record for the multipoint types). Never below 0.
I64 estimated_points(const I32 type, const I32 length) {
  I64 estimate = 0;
  switch (type) {
    case shp::POINT:
      estimate = ((I64)length - 50) / 14;
      break;
    case shp::POINT_Z:
      estimate = ((I64)length - 50) / 22;
      break;
    case shp::POINT_M:
      estimate = ((I64)length - 50) / 18;
      break;
    case shp::MULTIPOINT:
      estimate = ((I64)length - 70) / 8;
      break;
    case shp::MULTIPOINT_Z:
      estimate = ((I64)length - 86) / 16;
      break;
    default:
      estimate = ((I64)length - 78) / 12;
      break;  // MultiPointM
  }
  return estimate < 0 ? 0 : estimate;
}

// What the content of a record (from its shape type on) gives a file of
// `file_type`.
enum class Content { POINTS, NOTHING, OTHER_FAMILY, TOO_SHORT };
struct RecordPoints {
  I32 type = 0;
  U64 count = 0;
  U64 xy_start = 0;  // the x, y pairs
  U64 z_start = 0;   // the z values, when the record's own type has them
  bool has_z = false;
};
// Inline: the walk at open and every record read call it.
inline Content examine_content(const U8* c, const U64 bytes, const I32 file_type, RecordPoints& points) {
  // Too short for a shape type: nothing but the record.
  if (bytes < 4) return Content::NOTHING;
  const I32 type = little_endian_i32(c);
  points.type = type;
  if (type == shp::NULL_SHAPE) return Content::NOTHING;
  if (!same_family(type, file_type)) return Content::OTHER_FAMILY;
  // What the points need of the content; M values may follow or not.
  U64 count = 1;
  U64 needed = 0;
  if (is_multipoint(type)) {
    if (bytes < shp::MULTI_XY_AT) {
      needed = shp::MULTI_XY_AT;
    } else {
      const I32 claimed = little_endian_i32(c + shp::MULTI_COUNT_AT);
      count = claimed < 0 ? ~(U64)0 : (U64)claimed;
      // A count beyond what the file can hold needs more than the content.
      needed =
          count > bytes ? ~(U64)0 : shp::MULTI_XY_AT + 16 * count + (has_z(type) ? shp::RANGE_SIZE + 8 * count : 0);
    }
    points.xy_start = shp::MULTI_XY_AT;
    points.z_start = shp::MULTI_XY_AT + 16 * count + shp::RANGE_SIZE;
  } else {
    needed = has_z(type) ? shp::POINT_Z_AT + 8 : shp::POINT_Z_AT;
    points.xy_start = shp::POINT_XY_AT;
    points.z_start = shp::POINT_Z_AT;
  }
  if (needed > bytes) return Content::TOO_SHORT;
  if (count == 0) return Content::NOTHING;
  points.count = count;
  points.has_z = has_z(type);
  return Content::POINTS;
}

// Point i of a record whose content examine_content found to hold it.
void point_of(const U8* c, const RecordPoints& points, const U64 i, F64 (&xyz)[3]) {
  const U8* xy = c + points.xy_start + 16 * i;
  xyz[0] = little_endian_f64(xy);
  xyz[1] = little_endian_f64(xy + 8);
  // A 2-D point has height 0, quantised like any coordinate.
  xyz[2] = points.has_z ? little_endian_f64(c + points.z_start + 8 * i) : 0.0;
}

}  // namespace

LASreaderSHP::LASreaderSHP(LASreadOpener* opener) : LASreaderForeign(opener, SHP_TRAITS) {}

void LASreaderSHP::forget_record() {
  record_points = 0;
  record_index = 0;
}

void LASreaderSHP::close(const bool close_stream) {
  LASreaderForeign::close(close_stream);
  forget_record();
}

bool LASreaderSHP::open(const char* file_name) {
  forget_record();
  if (!open_file(file_name, SHP_FILE)) return false;
  start_synthetic_header();
  header.point_data_format = 0;
  header.point_data_record_length = 20;
  if (!init_point()) return false;

  U8 bytes[shp::HEADER_SIZE];
  if (fread(bytes, 1, shp::HEADER_SIZE, file.get()) != shp::HEADER_SIZE) {
    // A header that ends early: no message of its own.
    file.reset();
    return false;
  }
  const I32 file_code = big_endian_i32(bytes + shp::FILE_CODE_AT);
  if (file_code != shp::FILE_CODE) {
    laserror("wrong shapefile code %d != 9994", file_code);
    file.reset();
    return false;
  }
  const I32 file_length = big_endian_i32(bytes + shp::FILE_LENGTH_AT);
  const I32 version = little_endian_i32(bytes + shp::VERSION_AT);
  if (version != shp::VERSION) {
    laserror("wrong shapefile version %d != 1000", version);
    file.reset();
    return false;
  }
  shape_type = little_endian_i32(bytes + shp::SHAPE_TYPE_AT);
  if (!is_point_type(shape_type)) {
    laserror("wrong shape type %d != 1,11,21,8,18,28", shape_type);
    file.reset();
    return false;
  }
  const U8* box = bytes + shp::BOX_AT;
  header.min_x = little_endian_f64(box);
  header.min_y = little_endian_f64(box + 8);
  header.max_x = little_endian_f64(box + 16);
  header.max_y = little_endian_f64(box + 24);
  if (has_z(shape_type)) {
    header.min_z = little_endian_f64(box + 32);
    header.max_z = little_endian_f64(box + 40);
  } else {
    // The points of a 2-D file lie at height 0; its z range is unused (and
    // would place the z offset wherever it says).
    header.min_z = header.max_z = 0.0;
  }
  input_name = file_name;
  file_length_bytes = 2 * (I64)file_length;
  end_checked = false;
  record_at = shp::HEADER_SIZE;
  box_checked = false;

  PointRange range;
  const bool walked = walk_records(range);
  if (walked && fseeko(file.get(), shp::HEADER_SIZE, SEEK_SET) != 0) {
    laserror("cannot reopen file '%s'", file_name);
    file.reset();
    return false;
  }
  trust_the_points(range);
  if (range.not_finite > 0) {
    LASMessage(WARNING, "%lld points of '%s' have coordinates that are no finite numbers. they are left out",
               (long long)range.not_finite, file_name);
  }

  // The walk counted the points the records give; only a file that cannot be
  // walked (a pipe) is counted by the header's estimate.
  points_expected = walked ? range.finite : estimated_points(shape_type, file_length);
  stated_point_count = walked ? estimated_points(shape_type, file_length) : -1;
  header.number_of_point_records = (U32)points_expected;
  header.number_of_points_by_return[0] = (U32)points_expected;
  populate_scale_and_offset();
  // Without a point the header's box places nothing: offsets taken from it
  // may be more than the output can hold.
  if (walked && range.finite == 0) place_no_points();
  // Without a point there is nothing to store, whatever the header says.
  if ((!walked || range.finite > 0) && !bounds_fit_scaling(file_name)) {
    file.reset();
    return false;
  }
  populate_bounding_box();
  carry_projection(file_name);
  points_read = 0;
  return true;
}

// The .prj of a shapefile: its name with the extension replaced (".shp" by
// ".prj", ".SHP" by ".PRJ", the other case tried next), or ".prj" added to a
// name without one.
static std::vector<std::string> projection_file_names(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string base = has_extension ? name.substr(0, dot) : name;
  bool upper = has_extension && dot + 1 < name.size();
  for (size_t i = dot + 1; upper && i < name.size(); i++) upper = !islower((unsigned char)name[i]);
  if (upper) return {base + ".PRJ", base + ".prj"};
  return {base + ".prj", base + ".PRJ"};
}

// Whether the text is WKT: a keyword, then its bracket, and printable bytes
// (or blanks, tabs and line ends) throughout.
static bool looks_like_wkt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (isalpha((unsigned char)text[i]) || text[i] == '_')) i++;
  if (i == 0 || i == text.size() || (text[i] != '[' && text[i] != '(')) return false;
  for (const char c : text) {
    const unsigned char u = (unsigned char)c;
    if (u < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
    if (u == 0x7F) return false;
  }
  return true;
}

// One node of WKT: its keyword and what its brackets hold.
struct WktNode {
  std::string_view keyword;
  std::string_view inside;
};

// The nodes that `inside` (what one node's brackets hold) holds directly,
// in order. Quoted text is passed over ("" stands for a quote in it).
static std::vector<WktNode> wkt_children(std::string_view inside) {
  std::vector<WktNode> children;
  int depth = 0;
  bool quoted = false;
  size_t word = std::string_view::npos, opened = 0;
  std::string_view keyword;
  for (size_t i = 0; i < inside.size(); i++) {
    const char c = inside[i];
    if (c == '"') quoted = !quoted;
    if (quoted || c == '"') continue;
    if (isalpha((unsigned char)c) || c == '_') {
      if (word == std::string_view::npos) word = i;
      continue;
    }
    if (c == '[' || c == '(') {
      if (depth++ == 0) {
        keyword = word == std::string_view::npos ? std::string_view() : inside.substr(word, i - word);
        opened = i + 1;
      }
    } else if ((c == ']' || c == ')') && depth > 0 && --depth == 0) {
      children.push_back({keyword, inside.substr(opened, i - opened)});
    }
    word = std::string_view::npos;
  }
  return children;
}

// The values of a node, split at its commas outside brackets and quotes,
// without their quotes and blanks.
static std::vector<std::string_view> wkt_values(std::string_view inside) {
  std::vector<std::string_view> values;
  int depth = 0;
  bool quoted = false;
  size_t from = 0;
  for (size_t i = 0; i <= inside.size(); i++) {
    const char c = i < inside.size() ? inside[i] : ',';
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '[' || c == '(') depth++;
    if ((c == ']' || c == ')') && depth > 0) depth--;
    if (c != ',' || depth > 0) continue;
    std::string_view value = inside.substr(from, i - from);
    while (!value.empty() && isspace((unsigned char)value.front())) value.remove_prefix(1);
    while (!value.empty() && isspace((unsigned char)value.back())) value.remove_suffix(1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    values.push_back(value);
    from = i + 1;
  }
  return values;
}

static bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return tolower((unsigned char)x) == tolower((unsigned char)y);
         });
}

// The EPSG code of AUTHORITY["EPSG","code"] among the nodes, as a GeoTIFF
// key holds it (1 to 32766); 0 for none.
static U16 epsg_code_among(const std::vector<WktNode>& nodes) {
  for (const WktNode& node : nodes) {
    if (!same_word(node.keyword, "AUTHORITY")) continue;
    const std::vector<std::string_view> values = wkt_values(node.inside);
    if (values.size() != 2 || !same_word(values[0], "EPSG")) return 0;
    const std::string_view digits = values[1];
    if (digits.empty() || digits.size() > 5) return 0;
    U32 code = 0;
    for (const char c : digits) {
      if (!isdigit((unsigned char)c)) return 0;
      code = code * 10 + (U32)(c - '0');
    }
    return code >= 1 && code < 32767 ? (U16)code : 0;
  }
  return 0;
}

// The GeoTIFF unit code of a linear UNIT node: its EPSG code, else its
// factor to metres (metre, foot, US survey foot); 0 for another unit.
static U16 linear_unit_code(const WktNode& unit) {
  const U16 code = epsg_code_among(wkt_children(unit.inside));
  if (code == 9001 || code == 9002 || code == 9003) return code;
  if (code != 0) return 0;
  const std::vector<std::string_view> values = wkt_values(unit.inside);
  if (values.size() < 2) return 0;
  const std::string factor(values[1]);
  char* end = nullptr;
  const F64 metres = strtod(factor.c_str(), &end);
  if (end == factor.c_str() || *end != '\0') return 0;
  if (std::fabs(metres - 1.0) < 1e-12) return 9001;
  if (std::fabs(metres - 0.3048) < 1e-12) return 9002;
  if (std::fabs(metres - 1200.0 / 3937.0) < 1e-12) return 9003;
  return 0;
}

// The GeoTIFF keys of a coordinate system that WKT names whole by its EPSG
// code (AUTHORITY of the outermost PROJCS or GEOGCS), as the projection
// options write them for that code: model type, raster type, the code, the
// linear unit of a projected system, heights in metres. Empty where the WKT
// names no such code, or a unit keys do not hold.
static std::vector<LASvlrKeyEntry> keys_of_coded_wkt(std::string_view wkt) {
  const std::vector<WktNode> outermost = wkt_children(wkt);
  if (outermost.size() != 1) return {};
  const bool projected = same_word(outermost[0].keyword, "PROJCS");
  if (!projected && !same_word(outermost[0].keyword, "GEOGCS")) return {};
  const std::vector<WktNode> parts = wkt_children(outermost[0].inside);
  const U16 code = epsg_code_among(parts);
  if (code == 0) return {};
  constexpr U16 METRE = 9001;
  if (!projected) return {{1024, 0, 1, 2}, {1025, 0, 1, 1}, {2048, 0, 1, code}, {4099, 0, 1, METRE}};
  U16 unit = 0;
  for (const WktNode& part : parts) {
    if (same_word(part.keyword, "UNIT")) unit = linear_unit_code(part);
  }
  if (unit == 0) return {};
  return {{1024, 0, 1, 1}, {1025, 0, 1, 1}, {3072, 0, 1, code}, {3076, 0, 1, unit}, {4099, 0, 1, METRE}};
}

// The coordinate system of WKT into the header so that a reader of its
// version finds it: GeoTIFF keys where the WKT names it by an EPSG code, as
// LAS 1.2 readers read a projection; else the WKT record, in a LAS 1.4
// header with the global encoding's WKT bit set, as LAS 1.4 asks (the bit is
// reserved before 1.4).
void LASreaderSHP::put_coordinate_system(const std::string& wkt) {
  const std::vector<LASvlrKeyEntry> keys = keys_of_coded_wkt(wkt);
  if (!keys.empty()) {
    const LASvlrGeoKeys directory = {1, 1, 0, (U16)keys.size()};
    const U16 length = (U16)(sizeof(directory) + keys.size() * sizeof(LASvlrKeyEntry));
    U8* payload = (U8*)malloc_las(length);
    if (payload == nullptr) return;
    memcpy(payload, &directory, sizeof(directory));
    memcpy(payload + sizeof(directory), keys.data(), keys.size() * sizeof(LASvlrKeyEntry));
    if (header.add_vlr("LASF_Projection", laslayout::RECORD_GEO_KEY_DIRECTORY, length, payload)) {
      header.vlr_geo_keys = (LASvlrGeoKeys*)payload;
      header.geo_key_entries = (LASvlrKeyEntry*)(payload + sizeof(directory));
    }
    return;
  }
  const U16 length = (U16)(wkt.size() + 1);
  U8* payload = (U8*)malloc_las(length);
  if (payload == nullptr) return;
  memcpy(payload, wkt.c_str(), length);
  if (!header.add_vlr("LASF_Projection", laslayout::RECORD_WKT_COORDINATE_SYSTEM, length, payload)) return;
  header.ogc_coordinate_system_wkt = (char*)payload;
  set_version(4);
  header.extended_number_of_point_records = header.number_of_point_records;
  header.extended_number_of_points_by_return[0] = header.number_of_points_by_return[0];
  header.global_encoding |= GLOBAL_ENCODING_WKT;
}

void LASreaderSHP::carry_projection(const char* file_name) {
  // The payload of a record, its terminating zero included.
  constexpr size_t MOST = U16_MAX;
  for (const std::string& name : projection_file_names(file_name)) {
    struct stat info;
    // A folder or a pipe of that name is no projection file.
    if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto warn = [&](const char* why) {
      if (!first_report_for(reported_projections, name)) return;
      LASMessage(WARNING, "'%s' beside '%s' %s. its coordinate system is not carried", name.c_str(), file_name, why);
    };
    FILE* prj = LASfopen(name.c_str(), "rb");
    if (prj == nullptr) {
      warn("cannot be read");
      return;
    }
    std::string text(MOST + 1, '\0');
    const size_t got = fread(text.data(), 1, text.size(), prj);
    const bool failed = ferror(prj) != 0;
    fclose(prj);
    if (failed) {
      warn("cannot be read");
      return;
    }
    text.resize(got);
    // Writers end the text in a line end, or not; some begin it with a
    // byte-order mark.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return;  // empty: says nothing
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    if (got > MOST || text.size() + 1 > MOST) {
      warn("holds more than a LAS record holds");
      return;
    }
    if (!looks_like_wkt(text)) {
      warn("holds no WKT");
      return;
    }
    put_coordinate_system(text);
    return;
  }
}

// Records as read_record finds them, from blocks of the file rather than a
// read per record: the walk costs a fraction of a pass.
bool LASreaderSHP::walk_records(PointRange& range) {
  for (int a = 0; a < 3; a++) {
    range.min[a] = INFINITY;
    range.max[a] = -INFINITY;
  }
  FILE* f = file.get();
  // A stream that cannot seek (a pipe) cannot be read twice.
  if (fseeko(f, 0, SEEK_END) != 0) return false;
  const I64 size = ftello(f);
  if (size < 0 || fseeko(f, shp::HEADER_SIZE, SEEK_SET) != 0) return false;
  std::vector<U8> block(1 << 20);
  U64 pos = 0;   // the next record in the block
  U64 have = 0;  // bytes in the block
  I64 at = shp::HEADER_SIZE;  // where `pos` lies in the file
  // At least `needed` bytes from `pos` on, or the end of the file.
  auto fill = [&](const U64 needed) {
    if (have - pos >= needed) return true;
    memmove(block.data(), block.data() + pos, have - pos);
    have -= pos;
    pos = 0;
    if (needed > block.size()) block.resize(needed);
    have += fread(block.data() + have, 1, block.size() - have, f);
    return have >= needed;
  };
  for (;;) {
    if (!fill(shp::RECORD_HEADER_SIZE)) break;
    const I32 words = big_endian_i32(block.data() + pos + 4);
    // The reading ends at a negative length, and where the file does: a
    // length beyond it grows no block.
    if (words < 0) break;
    const U64 bytes = 2 * (U64)words;
    const I64 left = size - at - (I64)shp::RECORD_HEADER_SIZE;
    if (left < 0 || bytes > (U64)left || !fill(shp::RECORD_HEADER_SIZE + bytes)) break;
    const U8* c = block.data() + pos + shp::RECORD_HEADER_SIZE;
    RecordPoints found;
    if (examine_content(c, bytes, shape_type, found) == Content::POINTS) {
      for (U64 i = 0; i < found.count; i++) {
        F64 xyz[3];
        point_of(c, found, i, xyz);
        if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2])) {
          range.not_finite++;
          continue;
        }
        for (int a = 0; a < 3; a++) {
          range.min[a] = std::min(range.min[a], xyz[a]);
          range.max[a] = std::max(range.max[a], xyz[a]);
        }
        range.finite++;
      }
    }
    pos += shp::RECORD_HEADER_SIZE + bytes;
    at += (I64)(shp::RECORD_HEADER_SIZE + bytes);
  }
  return true;
}

void LASreaderSHP::trust_the_points(const PointRange& range) {
  if (range.finite == 0) return;
  F64* bounds[3][2] = {{&header.min_x, &header.max_x}, {&header.min_y, &header.max_y}, {&header.min_z, &header.max_z}};
  bool replaced[3] = {false, false, false};
  const auto replace = [&](const int a) {
    replaced[a] = true;
    *bounds[a][0] = range.min[a];
    *bounds[a][1] = range.max[a];
  };
  for (int a = 0; a < 3; a++) {
    const F64 min = *bounds[a][0];
    const F64 max = *bounds[a][1];
    // A bound that is no finite number places nothing.
    if (!(std::isfinite(min) && std::isfinite(max) && min <= range.min[a] && range.max[a] <= max)) replace(a);
  }
  // A range that holds the points but is so much wider that the scaling
  // chosen from the box cannot store it gives way to theirs too (which may
  // choose a finer scaling for the others: again until none gives way).
  for (bool again = true; again;) {
    again = false;
    populate_scale_and_offset();
    const F64 scale[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
    const F64 offset[3] = {header.x_offset, header.y_offset, header.z_offset};
    for (int a = 0; a < 3; a++) {
      if (replaced[a]) continue;
      const F64 min = *bounds[a][0];
      const F64 max = *bounds[a][1];
      if (las_fits_i32(las_quantize(min, offset[a], scale[a])) && las_fits_i32(las_quantize(max, offset[a], scale[a])))
        continue;
      if (min < range.min[a] || range.max[a] < max) {
        replace(a);
        again = true;
      }
    }
  }
  char axes[3];
  int count = 0;
  for (int a = 0; a < 3; a++) {
    // The z range of a 2-D file is the reader's 0, not the file's.
    if (replaced[a] && (a < 2 || has_z(shape_type))) axes[count++] = "xyz"[a];
  }
  if (count == 0) return;
  std::string named(1, axes[0]);
  for (int i = 1; i < count; i++) {
    named += i + 1 < count ? ", " : " and ";
    named += axes[i];
  }
  LASMessage(WARNING, "the bounding box in the header of '%s' is not that of its points in %s. the box of the points is used",
             input_name.c_str(), named.c_str());
}

bool LASreaderSHP::reopen(const char* file_name) {
  forget_record();
  if (!reopen_file(file_name, SHP_FILE)) return false;
  U8 bytes[shp::HEADER_SIZE];
  if (fread(bytes, 1, shp::HEADER_SIZE, file.get()) != shp::HEADER_SIZE) {
    file.reset();
    return false;
  }
  record_at = shp::HEADER_SIZE;
  box_checked = false;
  points_read = 0;
  return true;
}

// `bytes` of content into the buffer. It grows toward a length the file
// claims only as fast as bytes really come, so that a false length in a short
// file cannot make it allocate more than twice the file.
bool LASreaderSHP::read_content(const U64 bytes) {
  constexpr U64 FIRST_STEP = 1 << 16;
  U64 have = 0;
  while (have < bytes) {
    if (content_capacity == have) {
      const U64 grown = have < FIRST_STEP ? FIRST_STEP : 2 * have;
      const U64 capacity = grown < bytes ? grown : bytes;
      std::unique_ptr<U8[]> larger(new U8[capacity]);
      if (have) memcpy(larger.get(), content.get(), have);
      content = std::move(larger);
      content_capacity = capacity;
    }
    const U64 room = (content_capacity < bytes ? content_capacity : bytes) - have;
    const size_t got = fread(content.get() + have, 1, room, file.get());
    have += got;
    if (got < room) return false;
  }
  return true;
}

// The end of the records: where the file ended (`position`) against the
// bytes the header's file length and a record cut short (ending at
// `record_end`) say must be there. Once per file.
void LASreaderSHP::check_end(const I64 position, const I64 record_end) {
  if (end_checked) return;
  end_checked = true;
  const I64 expected = record_end > file_length_bytes ? record_end : file_length_bytes;
  if (position < expected) {
    LASMessage(WARNING, "end-of-file after %lld of %lld bytes for '%s'", (long long)position, (long long)expected,
               input_name.c_str());
  }
}

bool LASreaderSHP::read_record() {
  for (;;) {
    const I64 record_start = record_at;
    U8 record_header[shp::RECORD_HEADER_SIZE];
    const size_t got = fread(record_header, 1, shp::RECORD_HEADER_SIZE, file.get());
    if (got != shp::RECORD_HEADER_SIZE) {
      check_end(record_start + (I64)got, got == 0 ? 0 : record_start + (I64)shp::RECORD_HEADER_SIZE);
      return false;
    }
    const I32 number = big_endian_i32(record_header);
    const I32 words = big_endian_i32(record_header + 4);
    // A negative length leaves no way to the next record: the rest of the
    // file is lost, which is said once.
    if (words < 0) {
      if (!end_checked) {
        LASMessage(WARNING, "record %d of '%s' at byte %lld has content length %d. no records read after it", number,
                   input_name.c_str(), (long long)record_start, words);
      }
      end_checked = true;
      return false;
    }
    const U64 bytes = 2 * (U64)words;
    if (!read_content(bytes)) {
      check_end(ftello(file.get()), record_start + (I64)shp::RECORD_HEADER_SIZE + (I64)bytes);
      return false;
    }
    record_at += (I64)shp::RECORD_HEADER_SIZE + (I64)bytes;
    RecordPoints found;
    switch (examine_content(content.get(), bytes, shape_type, found)) {
      case Content::NOTHING:
        continue;
      case Content::OTHER_FAMILY:
        LASMessage(WARNING, "wrong shape type %d != %d in record", found.type, shape_type);
        continue;
      case Content::TOO_SHORT:
        LASMessage(WARNING, "record %d of %llu bytes is too short for its points. skipping", number,
                   (unsigned long long)bytes);
        continue;
      case Content::POINTS:
        break;
    }
    // New scale factors or offsets of a variant come after open: the box is
    // checked against them before the first point of each pass.
    if (!box_checked) {
      box_checked = true;
      if (reexpressing && !offset_adjusting && !bounds_fit_scaling(input_name.c_str())) {
        file.reset();
        return false;
      }
    }
    record_number = number;
    record_points = (I32)found.count;
    record_index = 0;
    xy_start = found.xy_start;
    z_start = found.z_start;
    record_has_z = found.has_z;
    return true;
  }
}

bool LASreaderSHP::read_point_default() {
  if (!file) return false;
  for (;;) {
    while (record_index >= record_points) {
      if (!read_record()) {
        forget_record();
        points_expected = points_read;
        return false;
      }
    }
    const U8* xy = content.get() + xy_start + 16 * (U64)record_index;
    const F64 x = little_endian_f64(xy);
    const F64 y = little_endian_f64(xy + 8);
    // A 2-D point has height 0, quantised like any coordinate.
    const F64 z = record_has_z ? little_endian_f64(content.get() + z_start + 8 * (U64)record_index) : 0.0;
    record_index++;
    const I64 X = quantizing->get_X(x);
    const I64 Y = quantizing->get_Y(y);
    const I64 Z = quantizing->get_Z(z);
    if (las_fits_i32(X) && las_fits_i32(Y) && las_fits_i32(Z)) [[likely]] {
      point.X = (I32)X;
      point.Y = (I32)Y;
      point.Z = (I32)Z;
      points_read++;
      return true;
    }
    if (!leave_out_unstorable(x, y, z)) return false;
  }
}

bool LASreaderSHP::leave_out_unstorable(const F64 x, const F64 y, const F64 z) {
  // Said once per file, at open.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return true;
  const F64 value[3] = {x, y, z};
  const F64 scale[3] = {quantizing->x_scale_factor, quantizing->y_scale_factor, quantizing->z_scale_factor};
  const F64 offset[3] = {quantizing->x_offset, quantizing->y_offset, quantizing->z_offset};
  int a = 0;
  while (a < 2 && las_fits_i32(las_quantize(value[a], offset[a], scale[a]))) a++;
  // Wrapped, the point would land elsewhere: the reading ends here.
  file.reset();
  forget_record();
  points_expected = points_read;
  laserror(
      "%c coordinate %g of record %d of '%s' does not fit 32-bit integers with scale factor %g and offset %g. set a "
      "coarser scale factor for %c with '-rescale'",
      "xyz"[a], value[a], record_number, input_name.c_str(), scale[a], offset[a], "xyz"[a]);
  return false;
}
