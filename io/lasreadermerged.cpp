// The merged reader: the file list, the header pass that builds the merged
// header and widens scale factors or offsets for the union box, and reading
// across the files with the filter, transform, area and index of each file.
#include "io/lasreadermerged.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include <sys/stat.h>

#include "core/bytestreamin.hpp"
#include "core/laslayout.hpp"
#include "core/lasutility.hpp"
#include "core/vembra.hpp"
#include "filters/lasfilter.hpp"
#include "formats/lasformats.hpp"
#include "index/lasindex.hpp"
#include "transforms/lasoperation.hpp"
#include "transforms/lastransform.hpp"

namespace {

// The header pass reads little of each file.
constexpr I32 HEADER_PASS_IO_BUFFER_SIZE = 512;
// Box of a file without points: no area overlaps it.
constexpr F64 EMPTY_BOX_MIN = 2e307;
constexpr F64 EMPTY_BOX_MAX = -2e307;
// Each widening step multiplies a scale factor by 10; a box that needs more
// than this many steps is no point cloud but a broken header, and the loop
// would not end for an infinite bound.
constexpr int MAX_WIDENING_STEPS = 32;

const char* const AXIS_SCALE_NAMES[3] = {"x_scale_factor", "y_scale_factor", "z_scale_factor"};

// A 64-bit count of a file: its legacy count unless that is 0.
U64 legacy_or_extended(U32 legacy, U64 extended) { return legacy ? (U64)legacy : extended; }

// Counts of many files, some of them claims too large to be true, stop at the
// largest value instead of wrapping around.
void add_saturated(I64& sum, I64 count) { sum = (count > I64_MAX - sum) ? I64_MAX : sum + count; }
void add_saturated(U64& sum, U64 count) { sum = (count > U64_MAX - sum) ? U64_MAX : sum + count; }

// An attribute's name as stored: up to 32 characters, not always ended by a zero.
std::string attribute_name(const LASattributeDescriptor& attribute) {
  return std::string(attribute.name, strnlen(attribute.name, sizeof(attribute.name)));
}

// Whether the bytes of `b` mean in `a` what they mean in `b`: the same data
// type and size, and the same scale and offset where they apply.
bool same_values(const LASattributeDescriptor& a, const LASattributeDescriptor& b) {
  if (a.data_type != b.data_type || a.get_size() != b.get_size()) return false;
  if (a.data_type == 0) return true;  // opaque bytes: the options byte is their size
  const U8 bits = LAS_ATTRIBUTE_OPTION_SCALE | LAS_ATTRIBUTE_OPTION_OFFSET;
  if ((a.options & bits) != (b.options & bits)) return false;
  for (I32 k = 0; k < a.get_dim() && k < 3; k++) {
    if (a.has_scale() && !(a.scale[k] == b.scale[k])) return false;
    if (a.has_offset() && !(a.offset[k] == b.offset[k])) return false;
  }
  return true;
}

// The attribute of `table` named as `attribute` is, with the same values; -1
// when there is none. `same_name` tells whether one has the name at all.
I32 matching_attribute(const LASattributeTable& table, const LASattributeDescriptor& attribute, bool& same_name) {
  const I32 index = table.get_attribute_index(attribute_name(attribute).c_str());
  same_name = index >= 0;
  return (same_name && same_values(table.attributes[index], attribute)) ? index : -1;
}

// Whether every coordinate on the grid of `scale` and `offset` of one axis
// lies on the grid of `to_scale` and `to_offset`: the scale a whole multiple,
// the offsets a whole number of steps apart (up to the rounding of decimal
// factors in binary).
bool grid_fits(F64 scale, F64 offset, F64 to_scale, F64 to_offset) {
  if (scale == to_scale && offset == to_offset) return true;
  const F64 ratio = scale / to_scale;
  const F64 steps = std::round(ratio);
  if (!(steps >= 1.0) || !(std::fabs(ratio - steps) <= 1e-9 * steps)) return false;
  const F64 shift = (offset - to_offset) / to_scale;
  return std::fabs(shift - std::round(shift)) <= 1e-3;
}

// The records that say a header's projection: those of the projection user
// id and the WKT of any user id, VLRs and EVLRs, as one text of record ids and
// payloads in an order of their own, so that two files compare by content.
std::string projection_records(const LASheader& h) {
  std::vector<std::string> records;
  const auto add = [&records](const char* user_id, U16 record_id, const U8* data, U64 length) {
    if (strcmp(user_id, laslayout::USER_ID_LASF_PROJECTION) != 0 &&
        record_id != laslayout::RECORD_WKT_COORDINATE_SYSTEM) {
      return;
    }
    std::string record((const char*)&record_id, sizeof(record_id));
    record.append((const char*)&length, sizeof(length));
    if (data && length) record.append((const char*)data, (size_t)length);
    records.push_back(std::move(record));
  };
  for (U32 i = 0; h.vlrs && i < h.number_of_variable_length_records; i++) {
    add(h.vlrs[i].user_id, h.vlrs[i].record_id, h.vlrs[i].data, h.vlrs[i].record_length_after_header);
  }
  for (U32 i = 0; h.evlrs && i < h.number_of_extended_variable_length_records; i++) {
    add(h.evlrs[i].user_id, h.evlrs[i].record_id, h.evlrs[i].data, h.evlrs[i].record_length_after_header);
  }
  std::sort(records.begin(), records.end());
  std::string all;
  for (const std::string& record : records) all += record;
  return all;
}

// The no-data value of an attribute into its bytes, element by element; the
// bytes stay zeros where none is declared.
void put_no_data(const LASattributeDescriptor& attribute, U8* bytes) {
  if (!attribute.has_no_data() || attribute.data_type < 1 || attribute.data_type > 30) return;
  const I32 width = attribute.get_value_size();
  for (I32 k = 0; k < attribute.get_dim() && k < 3; k++) {
    U8* at = bytes + (size_t)k * width;
    // Integers keep their low bytes, which are those of the signed values too.
    const LASattributeValue value = attribute.no_data[k];
    const U8 u8 = (U8)value.u64;
    const U16 u16 = (U16)value.u64;
    const U32 u32 = (U32)value.u64;
    const F32 f32 = (F32)value.f64;
    switch (attribute.get_type()) {
      case LAS_ATTRIBUTE_U8:
      case LAS_ATTRIBUTE_I8:
        memcpy(at, &u8, 1);
        break;
      case LAS_ATTRIBUTE_U16:
      case LAS_ATTRIBUTE_I16:
        memcpy(at, &u16, 2);
        break;
      case LAS_ATTRIBUTE_U32:
      case LAS_ATTRIBUTE_I32:
        memcpy(at, &u32, 4);
        break;
      case LAS_ATTRIBUTE_F32:
        memcpy(at, &f32, 4);
        break;
      default:  // 64-bit integers and doubles
        memcpy(at, &value, 8);
        break;
    }
  }
}

// Whether the records of point format `to` have a place for every field of
// those of `from`: the extended core for an extended one (it holds the legacy
// fields too), GPS time, colour with or without NIR, and the wave packet.
bool format_holds(U8 to, U8 from) {
  const laslayout::PointFormat& t = laslayout::POINT_FORMATS[to];
  const laslayout::PointFormat& f = laslayout::POINT_FORMATS[from];
  const bool t_extended = to >= 6;
  const bool f_extended = from >= 6;
  if (f_extended && !t_extended) return false;
  if ((f_extended || f.gps_time >= 0) && !(t_extended || t.gps_time >= 0)) return false;
  if (f.rgb_size > t.rgb_size) return false;
  return f.wave_packet < 0 || t.wave_packet >= 0;
}

// The point format of the fewest bytes that holds the fields of both; `a`
// itself where it holds those of `b` (a format that holds another has all
// its parts, so no fewer bytes). `a` for a format no LAS file has.
U8 format_holding(U8 a, U8 b) {
  if (a >= laslayout::POINT_FORMAT_COUNT || b >= laslayout::POINT_FORMAT_COUNT) return a;
  U8 best = a;
  U16 best_size = U16_MAX;
  for (U8 f = 0; f < laslayout::POINT_FORMAT_COUNT; f++) {
    if (!format_holds(f, a) || !format_holds(f, b)) continue;
    if (laslayout::point_format_base_size(f) < best_size) {
      best = f;
      best_size = laslayout::point_format_base_size(f);
    }
  }
  return best;
}

// The bytes a header's records have beyond the point format and its
// attributes: extra bytes no descriptor names.
I32 undescribed_bytes(const LASheader& h) {
  const U8 format = h.point_data_format & ~laslayout::POINT_FORMAT_COMPRESSED_BITS;
  if (format >= laslayout::POINT_FORMAT_COUNT) return 0;
  const I32 extra = (I32)h.point_data_record_length - (I32)laslayout::point_format_base_size(format);
  const I32 described = h.number_of_attributes > 0 ? h.get_attributes_size() : 0;
  return extra > described ? extra - described : 0;
}

// A point format as a bit of LayoutAttribute::formats; none for a format no
// LAS file has.
U32 format_bit(U8 format) { return format < laslayout::POINT_FORMAT_COUNT ? 1u << format : 0u; }

// Whether a file of one of `formats` has a field of the point record named
// `name` beside its attribute of that name.
bool field_beside(const std::string& name, U32 formats) {
  for (U8 f = 0; f < laslayout::POINT_FORMAT_COUNT; f++) {
    if ((formats & format_bit(f)) && las_is_point_field_name(name, f)) return true;
  }
  return false;
}

// Wave packets name their descriptor by a number from 1 to 255 (0: none);
// descriptor n is the record RECORD_WAVE_PACKET_DESCR_FIRST - 1 + n.
constexpr U32 WAVE_DESCRIPTOR_NUMBERS = 256;

// The payload of a header's wave packet descriptor, a VLR or an EVLR; not
// found where the header has none of that number. The description lies in
// the header's record list: it is read only from a header that gets no
// record added.
struct WaveDescriptor {
  const U8* data = nullptr;
  U64 length = 0;
  const char* description = nullptr;
  bool found = false;
};
using WaveDescriptors = std::vector<WaveDescriptor>;

// The wave packet descriptors of a header by their numbers (the first of a
// number, as the readers take it).
WaveDescriptors wave_descriptors(const LASheader& h) {
  WaveDescriptors descriptors(WAVE_DESCRIPTOR_NUMBERS);
  const auto take = [&descriptors](const char* user_id, U16 record_id, const U8* data, U64 length,
                                   const char* description) {
    if (record_id < laslayout::RECORD_WAVE_PACKET_DESCR_FIRST || record_id > laslayout::RECORD_WAVE_PACKET_DESCR_LAST ||
        strncmp(user_id, laslayout::USER_ID_LASF_SPEC, 16) != 0) {
      return;
    }
    WaveDescriptor& d = descriptors[record_id - (laslayout::RECORD_WAVE_PACKET_DESCR_FIRST - 1)];
    if (!d.found) d = {data, length, description, true};
  };
  for (U32 i = 0; h.vlrs && i < h.number_of_variable_length_records; i++) {
    const LASvlrRecord& v = h.vlrs[i];
    take(v.user_id, v.record_id, v.data, v.record_length_after_header, v.description);
  }
  for (U32 i = 0; h.evlrs && i < h.number_of_extended_variable_length_records; i++) {
    const LASevlrRecord& v = h.evlrs[i];
    take(v.user_id, v.record_id, v.data, v.record_length_after_header, v.description);
  }
  return descriptors;
}

bool same_descriptor(const WaveDescriptor& a, const WaveDescriptor& b) {
  return a.length == b.length && (a.length == 0 || memcmp(a.data, b.data, (size_t)a.length) == 0);
}

// A copy of a descriptor into the header as the VLR of `number`; it is the
// header's descriptor of that number in `descriptors` too.
void add_wave_descriptor(LASheader& h, WaveDescriptors& descriptors, U32 number, const WaveDescriptor& descriptor) {
  // A VLR holds at most 65535 bytes; a descriptor is 26.
  const U16 length = (U16)std::min<U64>(descriptor.length, U16_MAX);
  U8* copy = nullptr;
  if (length) {
    copy = (U8*)malloc_las(length);
    if (copy == nullptr) return;
    memcpy(copy, descriptor.data, length);
  }
  const U16 record_id = (U16)(laslayout::RECORD_WAVE_PACKET_DESCR_FIRST - 1 + number);
  if (!h.add_vlr(laslayout::USER_ID_LASF_SPEC, record_id, length, copy, descriptor.description)) return;
  const LASvlrRecord* added = h.get_vlr(laslayout::USER_ID_LASF_SPEC, record_id);
  if (added) descriptors[number] = {added->data, added->record_length_after_header, nullptr, true};
}

}  // namespace

bool las_bounds_overflow(F64 min, F64 max, F64 offset, F64 scale) {
  return (max - offset) / scale > 2147483647.0 || (min - offset) / scale < -2147483648.0;
}

bool las_box_of_points(const char* file_name, LASreadOpener* opener, F64 box[6]) {
  const LASformat& format = las_input_format(file_name);
  LASreaderArgs args;
  args.opener = opener;
  const std::unique_ptr<LASreader> reader = format.make(args);
  if (!reader || !format.open(*reader, file_name, args)) return false;
  // The inventory of the points is what a written header's box comes from.
  LASinventory inventory;
  LASrecordFields fields;
  fields.record_length = reader->header.point_data_record_length;
  U32 got = 0;
  // The records hold z itself unless an attribute stands in for it.
  while (reader->header.z_from_attribute < 0) {
    const U8* records = reader->lend_point_records(65536, got);
    if (records == nullptr) break;
    inventory.add_records(records, got, fields);
  }
  while (reader->read_point()) inventory.add(&reader->point);
  reader->close(true);
  if (inventory.number_of_point_records == 0) return false;
  inventory.bounding_box(reader->header, box);
  return true;
}

void las_set_min_max_box(LASheader& header, const F64 box[6]) {
  header.min_x = box[0];
  header.min_y = box[1];
  header.max_x = box[2];
  header.max_y = box[3];
  header.min_z = box[4];
  header.max_z = box[5];
}

void las_set_box(LASheader& header, const F64 box[6]) {
  const F64 min_max[6] = {box[1], box[3], box[0], box[2], box[5], box[4]};
  las_set_min_max_box(header, min_max);
}

void las_warn_box_of_points(const char* file_name) {
  // Once per file, however many readers open it.
  static std::set<std::string> warned;
  if (warned.insert(file_name).second) {
    LASMessage(WARNING, "the bounding box in the header of '%s' is not that of its points. the box of the points is used",
               file_name);
  }
}

bool las_take_box_of_points(const char* file_name, LASreadOpener* opener, LASheader& header) {
  F64 box[6];
  if (header.box_can_be_of_points() || !las_box_of_points(file_name, opener, box)) return false;
  las_warn_box_of_points(file_name);
  las_set_box(header, box);
  return true;
}

LASreaderMerged::LASreaderMerged(LASreadOpener* opener) : LASreader(opener) { clean(); }

LASreaderMerged::~LASreaderMerged() {
  close(true);
  clean();
}

I32 LASreaderMerged::get_format() const { return file_reader ? file_reader->get_format() : 0; }

void LASreaderMerged::set_filter(LASfilter* filter) { this->filter = filter; }

void LASreaderMerged::set_transform(LAStransform* transform) { this->transform = transform; }

bool LASreaderMerged::inside_tile(const F32 ll_x, const F32 ll_y, const F32 size) {
  record_tile(ll_x, ll_y, size);
  // Just below the tile's upper edges, which belong to the next tile.
  replace_bounding_box(ll_x, ll_y, t_ur_x - (F64)0.001f * header.x_scale_factor,
                       t_ur_y - (F64)0.001f * header.y_scale_factor);
  return true;
}

bool LASreaderMerged::inside_circle(const F64 center_x, const F64 center_y, const F64 radius) {
  record_circle(center_x, center_y, radius);
  replace_bounding_box(center_x - radius, center_y - radius, center_x + radius, center_y + radius);
  return true;
}

bool LASreaderMerged::inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y) {
  record_rectangle(min_x, min_y, max_x, max_y);
  replace_bounding_box(min_x, min_y, max_x, max_y);
  return true;
}

bool LASreaderMerged::inside_copc_depth(const U8 mode, const I32 depth, const F32 resolution) {
  if (header.copc_info == nullptr) return false;
  copc_query = mode;
  copc_depth = depth;
  copc_resolution = resolution;
  return true;
}

void LASreaderMerged::close(const bool close_stream) {
  if (file_reader && file_open) file_reader->close(close_stream);
  file_open = false;
}

// ------------------------------------------------------------------ settings

void LASreaderMerged::set_scale_factor(const F64* scale_factor) {
  has_user_scale_factor = scale_factor != nullptr;
  for (int i = 0; i < 3; i++) user_scale_factor[i] = scale_factor ? scale_factor[i] : 0.0;
}

void LASreaderMerged::set_offset(const F64* offset) {
  has_user_offset = offset != nullptr;
  for (int i = 0; i < 3; i++) user_offset[i] = offset ? offset[i] : 0.0;
}

void LASreaderMerged::set_parse_string(const char* parse_string) {
  has_parse_string = parse_string != nullptr;
  this->parse_string = parse_string ? parse_string : "";
}

void LASreaderMerged::set_files_are_flightlines(I32 files_are_flightlines) {
  this->files_are_flightlines = files_are_flightlines;
  if (files_are_flightlines) header.file_source_ID = 0;
}

void LASreaderMerged::set_apply_file_source_ID(bool apply_file_source_ID) {
  this->apply_file_source_ID = apply_file_source_ID;
  if (apply_file_source_ID) header.file_source_ID = 0;
}

void LASreaderMerged::clean() {
  if (file_reader) {
    // The transform reports its overflows once, with this reader.
    file_reader->set_transform(nullptr);
    file_reader.reset();
  }
  file_open = false;
  opened = false;
  extra_bytes_remapped = false;
  extra_bytes_runs.clear();
  projection_compared.clear();
  first_projection.clear();
  layout_format = 0;
  layout_attributes.clear();
  layout_undescribed = 0;
  attribute_sources.clear();
  scaling_source = 0;
  point_type_change = point_size_change = attribute_change = false;
  other_point_type = 0;
  point_types.clear();
  rescale = reoffset = false;
  set_scale_factor(nullptr);
  set_offset(nullptr);
  set_parse_string(nullptr);
  translate_intensity = 0.0f;
  scale_intensity = 1.0f;
  translate_scan_angle = 0.0f;
  scale_scan_angle = 1.0f;
  skip_lines = 0;
  populate_header = false;
  keep_lastiling = false;
  projection_replaced = false;
  layout_of_first = false;
  given_ply_colours.reset();
  ply_colours.reset();
  file_names.clear();
  file_identities.clear();
  has_IDs = false;
  file_IDs.clear();
  bounding_boxes.clear();
  box_of_points.clear();
  digits_at_risk.clear();
  file_digits_at_risk = 0;
  wave_descriptor_files.clear();
  wave_renumbering.clear();
  file_wave_renumbering = nullptr;
  requantiser = nullptr;
  file_name_current = 0;
  inside = INSIDE_NONE;
}

// ------------------------------------------------------------------ file list

// The merged reader's own settings: point type 0 for text and PLY, and text
// readers given the text settings with the user's scale factors and offsets
// unless the file reader re-quantises. PTS and PTX files start with their
// headers, and grids with decimal commas read so, merged or not. PLY files are
// populated like text, so that the header pass sees the box of every vertex,
// not only of the first.
LASreaderArgs LASreaderMerged::reader_args(const F64* scale, const F64* offset) const {
  LASreaderArgs args;
  args.opener = opener;
  args.rescale = scale;
  args.reoffset = offset;
  args.asc.comma_not_point = opener != nullptr && opener->comma_not_point;
  args.txt.pts = opener != nullptr && opener->ipts;
  args.txt.ptx = opener != nullptr && opener->iptx;
  args.txt.ptx_transform = opener != nullptr && opener->iptx_transform;
  args.ply.scale_factor = scale;
  args.ply.offset = offset;
  args.ply.populate_header = populate_header;
  args.ply.colours = ply_colours ? &*ply_colours : nullptr;
  args.txt.translate_intensity = translate_intensity;
  args.txt.scale_intensity = scale_intensity;
  args.txt.translate_scan_angle = translate_scan_angle;
  args.txt.scale_scan_angle = scale_scan_angle;
  args.txt.scale_factor = scale ? scale : (has_user_scale_factor ? user_scale_factor : nullptr);
  args.txt.offset = offset ? offset : (has_user_offset ? user_offset : nullptr);
  args.txt.parse_string = has_parse_string ? parse_string.c_str() : nullptr;
  args.txt.skip_lines = skip_lines;
  args.txt.populate_header = populate_header;
  return args;
}

std::unique_ptr<LASreader> LASreaderMerged::make_file_reader(const F64* scale, const F64* offset) const {
  return format->make(reader_args(scale, offset));
}

bool las_refuse_folder(const char* file_name) {
  struct stat info;
  if (file_name == nullptr || stat(file_name, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  std::string folder = file_name;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  laserror("input '%s' is a folder, not a file of points. name the files in it, as '%s/*.las'", file_name,
           folder.c_str());
  return true;
}

bool las_refuse_las_as_text(const char* file_name, const bool as_text) {
  const bool from_stdin = strcmp(file_name, LAS_STDIN_NAME) == 0 && las_pipe_held(file_name);
  if (!from_stdin && !as_text && &las_input_format(file_name) != &las_stream_input_format(true)) return false;
  // A pipe is looked at once its bytes are held, never before its reader.
  if (las_is_pipe(file_name) && !las_pipe_held(file_name)) return false;
  FILE* file = LASfopen(file_name, "rb");
  if (file == nullptr) return false;
  const size_t format_at = laslayout::HEADER[laslayout::POINT_DATA_FORMAT].offset;
  U8 start[format_at + 1];
  const size_t got = fread(start, 1, sizeof(start), file);
  fclose(file);
  if (got < 4 || memcmp(start, laslayout::FILE_SIGNATURE_TEXT, 4) != 0) return false;
  // Compressed point data is marked in the point format.
  const bool vmb = got > format_at && (start[format_at] & laslayout::POINT_FORMAT_COMPRESSED_BITS) != 0;
  const char* kind = vmb ? "VMB" : "LAS";
  if (from_stdin) {
    laserror("standard input begins with 'LASF' as a %s file does, but '-itxt' reads it as text. leave out '-itxt' "
             "to read it as %s",
             kind, kind);
    return true;
  }
  // The name it would be read by: its extension, where it has one, replaced.
  std::string renamed = file_name;
  const size_t dot = renamed.find_last_of('.');
  const size_t slash = renamed.find_last_of('/');
  if (dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1)) renamed.resize(dot);
  renamed += vmb ? ".vmb" : ".las";
  laserror("'%s' begins with 'LASF' as a %s file does, but a name that does not end in .las or .vmb is read as "
           "text. name it '%s' (a link will do), or give it through standard input: '-stdin < %s'",
           file_name, kind, renamed.c_str(), file_name);
  return true;
}

bool las_file_can_be_read(const char* file_name) {
  if (file_name == nullptr) {
    laserror("file name pointer is NULL");
    return false;
  }
  if (las_refuse_folder(file_name)) return false;
  FILE* probe = LASfopen(file_name, "r");
  if (probe == nullptr) {
    laserror("file '%s' cannot be opened", file_name);
    return false;
  }
  fclose(probe);
  return true;
}

bool las_regular_file_identity(const char* file_name, LASfileIdentity& identity) {
  struct stat info;
  if (file_name == nullptr || stat(file_name, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  identity = {(U64)info.st_dev, (U64)info.st_ino};
  return true;
}

bool LASreaderMerged::add_file_name(const char* file_name) {
  if (!las_file_can_be_read(file_name)) return false;
  LASfileIdentity identity;
  const bool identified = las_regular_file_identity(file_name, identity);
  if (identified) {
    // Read twice, every point of the file would be merged twice.
    const auto known = file_identities.find(identity);
    if (known != file_identities.end()) {
      LASMessage(WARNING, "'%s' is the same file as '%s'. it is left out, so that its points are read once", file_name,
                 file_names[known->second].c_str());
      return false;
    }
  }
  const LASformat& file_format = opener ? *opener->read_as(file_name) : las_input_format(file_name);
  if (las_refuse_las_as_text(file_name, &file_format == &las_stream_input_format(true))) return false;
  if (file_reader && &file_format != format) {
    laserror("cannot mix %s with %s. skipping '%s' ...", format->name, file_format.name, file_name);
    return false;
  }
  const size_t count = file_names.size();
  try {
    // The lists grow by 1024 names at a time.
    if (count == file_names.capacity()) file_names.reserve(count + 1024);
    if (has_IDs && count == file_IDs.capacity()) file_IDs.reserve(count + 1024);
    file_names.emplace_back(file_name);
    if (has_IDs) file_IDs.push_back(0);
  } catch (const std::bad_alloc&) {
    const bool names_grew = file_names.size() > count;
    file_names.resize(count);
    laserror(names_grew ? "alloc for file_names_ID array failed at %d" : "alloc for file_names pointer array failed at %d",
             (I32)(count + 1024));
    return false;
  }
  if (identified) file_identities.emplace(identity, (U32)count);
  if (!file_reader) {
    format = &file_format;
    file_reader = make_file_reader(nullptr, nullptr);
  }
  return true;
}

bool LASreaderMerged::add_file_name(const char* file_name, U32 ID) {
  if (!add_file_name(file_name)) return false;
  if (!has_IDs) {
    // Names added before without an ID get 0.
    try {
      file_IDs.reserve(file_names.capacity());
      file_IDs.assign(file_names.size(), 0);
    } catch (const std::bad_alloc&) {
      file_names.pop_back();
      laserror("alloc for file_names_ID array failed at %d", (I32)file_names.capacity());
      return false;
    }
    has_IDs = true;
  }
  file_IDs.back() = ID;
  return true;
}

// ------------------------------------------------------------------ header pass

bool LASreaderMerged::open_file(U32 index, bool header_pass, bool header_only) {
  const char* name = file_names[index].c_str();
  LASreaderArgs args = reader_args(nullptr, nullptr);
  args.las.io_buffer_size = header_pass ? HEADER_PASS_IO_BUFFER_SIZE : io_ibuffer_size;
  args.las.header_only = header_only;
  const bool ok = format->open(*file_reader, name, args);
  if (!ok) laserror("could not open %s for file '%s'", format->reader_word, name);
  return ok;
}

bool LASreaderMerged::open_later_header(U32 index) {
  // Attributes are compared descriptor by descriptor, which needs the records;
  // so do those of a file whose points have other fields. Files laid out as
  // the first is, with no attributes to compare, are read for their header
  // alone, so that many tiles cost little more than their headers.
  const bool header_only =
      format->las && (layout_of_first ? header.number_of_attributes == 0 : layout_attributes.empty());
  if (!open_file(index, true, header_only)) return false;
  const LASheader& file = file_reader->header;
  const U8 bits = laslayout::POINT_FORMAT_COMPRESSED_BITS;
  const U8 file_format = file.point_data_format & ~bits;
  // The descriptors of wave packets are records too.
  const bool waves =
      file_format < laslayout::POINT_FORMAT_COUNT && laslayout::POINT_FORMATS[file_format].wave_packet >= 0;
  if (!header_only || layout_of_first ||
      (file_format == (header.point_data_format & ~bits) && !waves &&
       file.point_data_record_length == header.point_data_record_length)) {
    return true;
  }
  file_reader->close(true);
  return open_file(index, true, false);
}

I64 LASreaderMerged::points_held(LASheader& file) const {
  const I64 count = file_reader->points_expected;
  ByteStreamIn* stream = format->las ? file_reader->get_stream() : nullptr;
  const U64 record = file.point_data_record_length;
  // Counts a legacy count can give are merged as they are: they cannot add up
  // to an overflow, and measuring every file would slow the header pass.
  if (count <= (I64)U32_MAX || stream == nullptr || !stream->isSeekable() || record == 0) return count;
  const I64 position = stream->tell();
  I64 end = -1;
  if (position >= 0 && stream->seekEnd(0)) end = stream->tell();
  const U64 start = file.offset_to_point_data;
  const U64 room = (end >= 0 && (U64)end > start) ? ((U64)end - start) / record : 0;
  bool compressed = true;  // unless the file says otherwise
  if (end >= 0 && (U64)count > room && stream->seek(laslayout::HEADER[laslayout::POINT_DATA_FORMAT].offset)) {
    // Compressed records take fewer bytes than the record length; the header
    // as read no longer carries the mark, the byte in the file does.
    try {
      compressed = (stream->getByte() & laslayout::POINT_FORMAT_COMPRESSED_BITS) != 0;
    } catch (int) {
    }
  }
  stream->seek(position);
  if (end < 0 || (U64)count <= room || compressed) return count;
  // Reading the file says that it ends early; the merged counts hold what it has.
  file.extended_number_of_point_records = room;
  if (file.number_of_point_records) file.number_of_point_records = (U32)room;
  return (I64)room;
}

void LASreaderMerged::take_first_header(LASheader& file, I64 count) {
  if (file.vlr_lastiling) {
    if (file.vlr_lastiling->get_buffer()) LASMessage(WARNING, "first file is a buffered tile. maybe remove buffers first?");
    if (!keep_lastiling) {
      file.vlr_lastiling.reset();
    }
  } else if (keep_lastiling) {
    LASMessage(WARNING, "first file has no LAStiling VLR cannot '-keep_lastiling' ...");
  }
  header.take_over(file);
  scaling_source = 0;
  first_projection = projection_records(header);
  header.extended_number_of_point_records =
      legacy_or_extended(file.number_of_point_records, file.extended_number_of_point_records);
  for (int r = 0; r < 5; r++) {
    header.extended_number_of_points_by_return[r] =
        legacy_or_extended(file.number_of_points_by_return[r], file.extended_number_of_points_by_return[r]);
  }
  points_expected = count;
  if (files_are_flightlines || apply_file_source_ID) header.file_source_ID = 0;
}

void LASreaderMerged::add_counts_and_box(const LASheader& file, bool with_records) {
  if (with_records) header.number_of_point_records += file.number_of_point_records;
  for (int r = 0; r < 5; r++) header.number_of_points_by_return[r] += file.number_of_points_by_return[r];
  if (file.max_x > header.max_x) header.max_x = file.max_x;
  if (file.max_y > header.max_y) header.max_y = file.max_y;
  if (file.max_z > header.max_z) header.max_z = file.max_z;
  if (file.min_x < header.min_x) header.min_x = file.min_x;
  if (file.min_y < header.min_y) header.min_y = file.min_y;
  if (file.min_z < header.min_z) header.min_z = file.min_z;
}

void LASreaderMerged::merge_header(LASheader& file, I64 count, U32 index) {
  const bool first_points = points_expected == 0;
  add_saturated(points_expected, count);
  if (first_points) {
    // Every file before was empty: this one's counts, box and scaling count.
    scaling_source = index;
    header.number_of_point_records = file.number_of_point_records;
    memcpy(header.number_of_points_by_return, file.number_of_points_by_return, sizeof(file.number_of_points_by_return));
    header.min_x = file.min_x;
    header.min_y = file.min_y;
    header.min_z = file.min_z;
    header.max_x = file.max_x;
    header.max_y = file.max_y;
    header.max_z = file.max_z;
    header.x_scale_factor = file.x_scale_factor;
    header.y_scale_factor = file.y_scale_factor;
    header.z_scale_factor = file.z_scale_factor;
    header.x_offset = file.x_offset;
    header.y_offset = file.y_offset;
    header.z_offset = file.z_offset;
    header.extended_number_of_point_records = 0;
    memset(header.extended_number_of_points_by_return, 0, sizeof(header.extended_number_of_points_by_return));
  } else {
    add_counts_and_box(file, true);
  }
  add_saturated(header.extended_number_of_point_records,
                legacy_or_extended(file.number_of_point_records, file.extended_number_of_point_records));
  for (int r = 0; r < 5; r++) {
    add_saturated(header.extended_number_of_points_by_return[r],
                  legacy_or_extended(file.number_of_points_by_return[r], file.extended_number_of_points_by_return[r]));
  }
  // A file of LAS 1.4 may make the merged header one, whatever the first is.
  if (header.version_minor > 3 || file.version_minor > 3) {
    for (int r = 5; r < 15; r++) {
      add_saturated(header.extended_number_of_points_by_return[r], file.extended_number_of_points_by_return[r]);
    }
  }
  compare_layout(file, index);
}

void LASreaderMerged::check_digits(const LASheader& file, U32 index) {
  // Scale factors or offsets of the user's choose the grid of every file.
  if (has_user_offset) return;
  const F64 scales[3] = {file.x_scale_factor, file.y_scale_factor, file.z_scale_factor};
  const F64 offsets[3] = {file.x_offset, file.y_offset, file.z_offset};
  const F64 to_scales[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  const F64 to_offsets[3] = {header.x_offset, header.y_offset, header.z_offset};
  U8 axes = 0;
  for (int a = 0; a < 3; a++) {
    if (has_user_scale_factor && user_scale_factor[a] != 0.0) continue;
    if (!grid_fits(scales[a], offsets[a], to_scales[a], to_offsets[a])) axes |= (U8)(1u << a);
  }
  if (axes == 0) return;
  // Points on a finer grid may still lie on the merged one (whole centimetres
  // stored in millimetres): LAS and VMB points say so as they are
  // re-quantised. Other formats have no grid of their own to tell.
  if (format->las) {
    digits_at_risk[index] = axes;
    return;
  }
  warn_lost_digits(index);
}

void LASreaderMerged::warn_lost_digits(U32 index) const {
  LASMessage(WARNING,
             "coordinates of '%s' are rounded to the scale factors %g %g %g and offsets %g %g %g of '%s': finer digits "
             "are lost",
             file_names[index].c_str(), header.x_scale_factor, header.y_scale_factor, header.z_scale_factor,
             header.x_offset, header.y_offset, header.z_offset, file_names[scaling_source].c_str());
}

bool LASreaderMerged::attributes_lost(const LASheader& file, U32) const {
  bool lost = false;
  for (I32 i = 0; i < header.number_of_attributes && !lost; i++) {
    bool named = false;
    if (matching_attribute(file, header.attributes[i], named) < 0) lost = true;
  }
  for (I32 j = 0; j < file.number_of_attributes && !lost; j++) {
    bool named = false;
    if (matching_attribute(header, file.attributes[j], named) < 0) lost = true;
  }
  return lost;
}

void LASreaderMerged::compare_layout(const LASheader& file, U32 index) {
  // A factor or offset that is not a number counts as different.
  if (!(file.x_scale_factor == header.x_scale_factor) || !(file.y_scale_factor == header.y_scale_factor) ||
      !(file.z_scale_factor == header.z_scale_factor)) {
    rescale = true;
  }
  if (!(file.x_offset == header.x_offset) || !(file.y_offset == header.y_offset) ||
      !(file.z_offset == header.z_offset)) {
    reoffset = true;
  }
  if (rescale || reoffset) check_digits(file, index);
  if (file.point_data_format != header.point_data_format && !point_type_change) {
    // Said once the merged format is decided, by the format it is.
    point_type_change = true;
    other_point_type = file.point_data_format;
  }
  if (std::find(point_types.begin(), point_types.end(), file.point_data_format) == point_types.end()) {
    point_types.push_back(file.point_data_format);
  }
  // Records that differ by their attributes are said by the attributes.
  if (undescribed_bytes(file) != undescribed_bytes(header) && !point_size_change) {
    LASMessage(WARNING, "files have different point sizes: %d vs %d", header.point_data_record_length,
               file.point_data_record_length);
    point_size_change = true;
  }
  add_to_layout(file, index);
  // A file whose points lack an attribute of the first's, or have one it
  // lacks, is named every time; other differences of the descriptors
  // (ranges, descriptions, order) once.
  const bool lost = attributes_lost(file, index);
  if (attribute_change && !lost) return;
  const char* first = file_names[0].c_str();
  const char* name = file_names[index].c_str();
  if (file.number_of_attributes != header.number_of_attributes) {
    LASMessage(WARNING, "files have different number of attributes: %d vs %d in '%s' and '%s'",
               header.number_of_attributes, file.number_of_attributes, first, name);
    attribute_change = true;
    return;
  }
  for (I32 i = 0; i < header.number_of_attributes; i++) {
    if (memcmp(&file.attributes[i], &header.attributes[i], sizeof(LASattributeDescriptor)) != 0) {
      LASMessage(WARNING, "files have different attribute %d in '%s' and '%s'", i, first, name);
      attribute_change = true;
      return;
    }
  }
}

void LASreaderMerged::start_layout() {
  layout_format = header.point_data_format & ~laslayout::POINT_FORMAT_COMPRESSED_BITS;
  layout_attributes.clear();
  for (I32 i = 0; i < header.number_of_attributes; i++) {
    layout_attributes.push_back({header.attributes[i], header.attributes[i], 0, format_bit(layout_format)});
  }
  layout_undescribed = undescribed_bytes(header);
}

I32 LASreaderMerged::layout_attribute(const LASattributeDescriptor& attribute) const {
  const std::string name = attribute_name(attribute);
  for (size_t k = 0; k < layout_attributes.size(); k++) {
    const LASattributeDescriptor& source = layout_attributes[k].source;
    if (attribute_name(source) == name && same_values(source, attribute)) return (I32)k;
  }
  return -1;
}

void LASreaderMerged::add_to_layout(const LASheader& file, U32 index) {
  if (layout_of_first) {
    // The first file's attributes are all there are: a file that has one with
    // other values loses them.
    for (I32 i = 0; i < header.number_of_attributes; i++) {
      bool named = false;
      if (matching_attribute(file, header.attributes[i], named) >= 0 || !named) continue;
      LASMessage(WARNING,
                 "attribute '%s' differs in data type, scale or offset between '%s' and '%s'. points of '%s' get its "
                 "no-data value",
                 attribute_name(header.attributes[i]).c_str(), file_names[0].c_str(), file_names[index].c_str(),
                 file_names[index].c_str());
    }
    return;
  }
  const U8 file_format = file.point_data_format & ~laslayout::POINT_FORMAT_COMPRESSED_BITS;
  layout_format = format_holding(layout_format, file_format);
  layout_undescribed = std::max(layout_undescribed, undescribed_bytes(file));
  const char* name = file_names[index].c_str();
  for (I32 j = 0; j < file.number_of_attributes; j++) {
    const LASattributeDescriptor& attribute = file.attributes[j];
    const std::string wanted = attribute_name(attribute);
    I32 k = layout_attribute(attribute);
    if (k < 0) {
      std::vector<std::string> taken;
      bool other_values = false;
      for (const LayoutAttribute& a : layout_attributes) {
        taken.push_back(attribute_name(a.descriptor));
        other_values = other_values || attribute_name(a.source) == wanted;
      }
      // A name another file gives other values is said below, with both.
      // The fields of the file's own points are no clash here: its attributes
      // are named as its own run names them (decide_layout looks at the
      // fields the merged format adds).
      const std::string whose = "attribute '" + wanted + "' of '" + name + "'";
      const std::string unique =
          las_unique_attribute_name(wanted, LAS_ATTRIBUTE_NAME_MAX, taken, other_values ? nullptr : whose.c_str());
      LayoutAttribute added{attribute, attribute, index, 0};
      memset(added.descriptor.name, 0, sizeof(added.descriptor.name));
      memcpy(added.descriptor.name, unique.data(), std::min(unique.size(), LAS_ATTRIBUTE_NAME_MAX));
      layout_attributes.push_back(added);
      k = (I32)layout_attributes.size() - 1;
    }
    layout_attributes[(size_t)k].formats |= format_bit(file_format);
    const std::string kept = attribute_name(layout_attributes[(size_t)k].descriptor);
    for (const LayoutAttribute& a : layout_attributes) {
      if (&a == &layout_attributes[(size_t)k] || attribute_name(a.source) != wanted) continue;
      LASMessage(WARNING,
                 "attribute '%s' differs in data type, scale or offset between '%s' and '%s'. points of '%s' get its "
                 "no-data value and keep theirs in '%s'",
                 attribute_name(a.descriptor).c_str(), file_names[a.file].c_str(), name, name, kept.c_str());
    }
  }
  // Wave packets refer to their descriptors by number; a file without wave
  // packets has no descriptor that a point names.
  if (file_format < laslayout::POINT_FORMAT_COUNT && laslayout::POINT_FORMATS[file_format].wave_packet >= 0) {
    add_wave_packet_descriptors(file, index);
  }
}

void LASreaderMerged::add_wave_packet_descriptors(const LASheader& file, U32 index) {
  if (wave_descriptor_files.empty()) {
    // The first file's descriptors are the merged header's from the start.
    wave_descriptor_files.assign(WAVE_DESCRIPTOR_NUMBERS, 0);
  }
  const WaveDescriptors theirs = wave_descriptors(file);
  WaveDescriptors merged = wave_descriptors(header);
  // Descriptors under their own numbers first, so that a free number given
  // to another of the file's descriptors never takes one of them.
  std::vector<U32> taken_by_others;
  for (U32 n = 1; n < WAVE_DESCRIPTOR_NUMBERS; n++) {
    if (!theirs[n].found) continue;
    if (!merged[n].found) {
      add_wave_descriptor(header, merged, n, theirs[n]);
      wave_descriptor_files[n] = index;
    } else if (!same_descriptor(merged[n], theirs[n])) {
      taken_by_others.push_back(n);
    }
  }
  if (taken_by_others.empty()) return;
  std::vector<U8> to(WAVE_DESCRIPTOR_NUMBERS);
  for (U32 n = 0; n < WAVE_DESCRIPTOR_NUMBERS; n++) to[n] = (U8)n;
  // Said once for the file: its numbers, theirs in the merged points, and
  // the files whose descriptors had its numbers.
  std::string renumbered, numbers, kept;
  U32 renumbered_count = 0, kept_count = 0;
  std::vector<U32> others, others_kept;
  const auto listed = [](std::string& list, U32 value) { list += (list.empty() ? "" : ", ") + std::to_string(value); };
  const auto note = [](std::vector<U32>& files, U32 file) {
    if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  };
  for (const U32 n : taken_by_others) {
    // The number of the same descriptor, else the highest free one: files
    // number theirs from 1, and a point may name a number its file does not
    // describe, which should not come to be described.
    U32 same = 0, free = 0;
    for (U32 m = WAVE_DESCRIPTOR_NUMBERS - 1; m >= 1 && same == 0; m--) {
      if (merged[m].found && same_descriptor(merged[m], theirs[n])) same = m;
      if (!merged[m].found && free == 0) free = m;
    }
    const U32 number = same ? same : free;
    if (number == 0) {
      listed(kept, n);
      kept_count++;
      note(others_kept, wave_descriptor_files[n]);
      continue;
    }
    note(others, wave_descriptor_files[n]);
    if (number == free) {
      add_wave_descriptor(header, merged, number, theirs[n]);
      wave_descriptor_files[number] = index;
    }
    to[n] = (U8)number;
    listed(renumbered, n);
    listed(numbers, number);
    renumbered_count++;
  }
  const auto names_of = [this](const std::vector<U32>& files) {
    std::string names;
    for (size_t k = 0; k < files.size(); k++) {
      names += (k == 0 ? "'" : (k + 1 == files.size() ? " and '" : ", '")) + file_names[files[k]] + "'";
    }
    return names;
  };
  const char* name = file_names[index].c_str();
  if (renumbered_count == 1) {
    LASMessage(WARNING,
               "wave packet descriptor %s of '%s' differs from that of this number in %s. it is descriptor %s of the "
               "merged points, and the points of '%s' refer to it so",
               renumbered.c_str(), name, names_of(others).c_str(), numbers.c_str(), name);
  } else if (renumbered_count > 1) {
    LASMessage(WARNING,
               "wave packet descriptors %s of '%s' differ from those of these numbers in %s. they are descriptors %s "
               "of the merged points, and the points of '%s' refer to them so",
               renumbered.c_str(), name, names_of(others).c_str(), numbers.c_str(), name);
  }
  if (kept_count == 1) {
    LASMessage(WARNING,
               "wave packet descriptor %s of '%s' differs from that of this number in %s, and no number is free for "
               "it. the points of '%s' are described by that of %s",
               kept.c_str(), name, names_of(others_kept).c_str(), name, names_of(others_kept).c_str());
  } else if (kept_count > 1) {
    LASMessage(WARNING,
               "wave packet descriptors %s of '%s' differ from those of these numbers in %s, and no number is free "
               "for them. the points of '%s' are described by those of %s",
               kept.c_str(), name, names_of(others_kept).c_str(), name, names_of(others_kept).c_str());
  }
  if (renumbered_count) wave_renumbering[index] = std::move(to);
}

bool LASreaderMerged::decide_layout() {
  const U8 first = header.point_data_format & ~laslayout::POINT_FORMAT_COMPRESSED_BITS;
  // Points of other formats are said once: by the merged format where it is
  // not the first file's (below), else by the first format they differ in;
  // points that go into another reader's layout by that reader.
  if (point_type_change && layout_format == first && !layout_of_first) {
    LASMessage(WARNING, "files have different point types: %d vs %d", header.point_data_format, other_point_type);
  }
  // The fields that the format decided adds to those of a file may take the
  // names of its attributes. A field that a file holding the attribute has
  // beside it is none of those: its own run writes both so.
  bool renamed = false;
  for (size_t i = 0; i < layout_attributes.size(); i++) {
    LASattributeDescriptor& descriptor = layout_attributes[i].descriptor;
    const std::string wanted = attribute_name(descriptor);
    if (!las_is_point_field_name(wanted, layout_format) || field_beside(wanted, layout_attributes[i].formats)) {
      continue;
    }
    std::vector<std::string> taken;
    for (size_t k = 0; k < layout_attributes.size(); k++) {
      if (k != i) taken.push_back(attribute_name(layout_attributes[k].descriptor));
    }
    const LayoutAttribute& a = layout_attributes[i];
    const std::string whose = "attribute '" + attribute_name(a.source) + "' of '" + file_names[a.file] + "'";
    const std::string unique =
        las_unique_attribute_name(wanted, LAS_ATTRIBUTE_NAME_MAX, layout_format, taken, whose.c_str());
    memset(descriptor.name, 0, sizeof(descriptor.name));
    memcpy(descriptor.name, unique.data(), std::min(unique.size(), LAS_ATTRIBUTE_NAME_MAX));
    renamed = true;
  }
  attribute_sources.clear();
  for (const LayoutAttribute& a : layout_attributes) attribute_sources.push_back(a.source);
  const bool changed = layout_format != first || renamed ||
                       layout_attributes.size() != (size_t)std::max(header.number_of_attributes, 0) ||
                       layout_undescribed > undescribed_bytes(header);
  if (!changed) return true;

  std::vector<LASattributeDescriptor> descriptors;
  for (const LayoutAttribute& a : layout_attributes) descriptors.push_back(a.descriptor);
  LASattributeTable table;
  if (!table.init_attributes((U32)descriptors.size(), descriptors.data())) {
    laserror("cannot lay out the %u attributes of the merged points", (U32)descriptors.size());
    return false;
  }
  const U32 length = (U32)laslayout::point_format_base_size(layout_format) +
                     (U32)(table.number_of_attributes > 0 ? table.get_attributes_size() : 0) + (U32)layout_undescribed;
  if (length > U16_MAX || descriptors.size() > laslayout::EXTRA_BYTES_MAX_DESCRIPTORS) {
    laserror("merged points of type %d with %u attributes do not fit a LAS point record", layout_format,
             (U32)descriptors.size());
    return false;
  }
  if (layout_format != first) {
    // The first file's version, or the first that has the point format.
    U8 minor = header.version_minor;
    while (header.version_major == 1 && minor < 4 && !laslayout::point_format_allowed(minor, layout_format)) minor++;
    LASMessage(WARNING, "the merged points are of point type %d (LAS %d.%d), which holds the fields of every file",
               layout_format, header.version_major, minor);
    if (minor != header.version_minor) {
      const U32 size = laslayout::standard_header_size(minor) + header.user_data_in_header_bytes;
      header.offset_to_point_data = header.offset_to_point_data - header.header_size + size;
      header.header_size = (U16)size;
      header.version_minor = minor;
    }
  }
  // The records are laid out anew: the first file's item list is not theirs.
  header.compressor.reset();
  header.point_data_format = layout_format;
  header.point_data_record_length = (U16)length;
  header.init_attributes((U32)descriptors.size(), descriptors.data());
  header.update_extra_bytes_vlr();
  return true;
}

I32 las_bytes_beyond_format(const LASheader& header) {
  const U8 format = header.point_data_format & ~laslayout::POINT_FORMAT_COMPRESSED_BITS;
  const I32 length = header.point_data_record_length;
  if (format >= laslayout::POINT_FORMAT_COUNT) return length;
  return length - (I32)laslayout::point_format_base_size(format);
}

bool las_init_point_for_header(LASpoint& point, LASheader& header) {
  if (header.compressor) return point.init(&header, header.compressor->num_items, header.compressor->items);
  Vembra layout;
  U16 num_items = 0;
  LASitem* list = nullptr;
  if (!layout.setup(&num_items, &list, header.point_data_format, header.point_data_record_length)) {
    laserror("unknown point type %d with point size %d", header.point_data_format, header.point_data_record_length);
    return false;
  }
  const std::unique_ptr<LASitem[]> items(list);
  // The point links to the header's attributes, so that they can be read by index.
  return point.init(&header, num_items, items.get());
}

bool LASreaderMerged::init_point() { return las_init_point_for_header(point, header); }

bool las_widen_to_bounds(LASheader& header, int axis, bool& rescale, bool& reoffset) {
  F64* scales[3] = {&header.x_scale_factor, &header.y_scale_factor, &header.z_scale_factor};
  F64* offsets[3] = {&header.x_offset, &header.y_offset, &header.z_offset};
  const F64 mins[3] = {header.min_x, header.min_y, header.min_z};
  const F64 maxs[3] = {header.max_x, header.max_y, header.max_z};
  const F64 scale = *scales[axis], offset = *offsets[axis], min = mins[axis], max = maxs[axis];
  if (!las_bounds_overflow(min, max, offset, scale)) return true;

  const F64 middle = (min + max) * 0.5;
  const F64 new_offset = (F64)las_f64_to_i64(middle >= 0 ? middle + 0.5 : middle - 0.5);
  F64 new_scale = scale;
  int steps = 0;
  bool fits = scale != 0.0 && std::isfinite(scale) && std::isfinite(min) && std::isfinite(max);
  while (fits && las_bounds_overflow(min, max, new_offset, new_scale)) {
    if (++steps > MAX_WIDENING_STEPS) fits = false;
    new_scale *= 10;
  }
  if (!fits) {
    laserror("cannot change %s %g to accommodate enlarged bounding box from %g to %g", AXIS_SCALE_NAMES[axis], scale,
             min, max);
    return false;
  }
  if (new_scale != scale) {
    if (axis == 0) {
      LASMessage(WARNING, "i changed x_scale_factor from %g to %g to accommodate enlarged bounding box", scale, new_scale);
    } else if (axis == 1) {
      LASMessage(WARNING, "i changed y_scale_factor from %g to %g to accommodate enlarged bounding box", scale, new_scale);
    } else {
      LASMessage(WARNING, "i changed  z_scale_factor from %g to %g to accommodate enlarged bounding box", scale,
                 new_scale);
    }
    rescale = true;
    *scales[axis] = new_scale;
  }
  // A larger scale factor is preferred: the offset moves only when it alone does not do.
  if (!las_bounds_overflow(min, max, offset, new_scale)) return true;
  if (axis == 0) {
    LASMessage(WARNING, "i changed x_offset from %g to %g to accommodate enlarged bounding box", offset, new_offset);
  } else if (axis == 1) {
    LASMessage(WARNING, "i changed y_offset from %g to %g to accommodate enlarged bounding box", offset, new_offset);
  } else {
    LASMessage(WARNING, "i changed z_offset from %g to %g to accommodate enlarged bounding box", offset, new_offset);
  }
  reoffset = true;
  *offsets[axis] = new_offset;
  return true;
}

bool LASreaderMerged::widen(int axis) { return las_widen_to_bounds(header, axis, rescale, reoffset); }

void LASreaderMerged::keep_box(LASheader& file, I64 points, U32 index) {
  F64* box = box_of(index);
  if (points <= 0) {
    box[0] = box[1] = box[4] = EMPTY_BOX_MIN;
    box[2] = box[3] = box[5] = EMPTY_BOX_MAX;
    return;
  }
  if (format->las && las_take_box_of_points(file_names[index].c_str(), opener, file)) box_of_points[index] = true;
  const F64 kept[BOX_VALUES] = {file.min_x, file.min_y, file.max_x, file.max_y, file.min_z, file.max_z};
  std::copy(kept, kept + BOX_VALUES, box);
}

void LASreaderMerged::confirm_union_box() {
  if (!format->las) return;
  const bool overflows = las_bounds_overflow(header.min_x, header.max_x, header.x_offset, header.x_scale_factor) ||
                         las_bounds_overflow(header.min_y, header.max_y, header.y_offset, header.y_scale_factor) ||
                         las_bounds_overflow(header.min_z, header.max_z, header.z_offset, header.z_scale_factor);
  if (!overflows) return;
  F64 all[BOX_VALUES] = {EMPTY_BOX_MIN, EMPTY_BOX_MIN, EMPTY_BOX_MAX, EMPTY_BOX_MAX, EMPTY_BOX_MIN, EMPTY_BOX_MAX};
  bool any = false;
  for (U32 i = 0; i < (U32)file_names.size(); i++) {
    F64* box = box_of(i);
    if (box[0] == EMPTY_BOX_MIN) continue;  // no points
    F64 found[6];
    if (!box_of_points[i] && las_box_of_points(file_names[i].c_str(), opener, found)) {
      const F64 kept[BOX_VALUES] = {found[1], found[3], found[0], found[2], found[5], found[4]};
      std::copy(kept, kept + BOX_VALUES, box);
      box_of_points[i] = true;
    }
    for (int k = 0; k < 2; k++) all[k] = std::min(all[k], box[k]);
    for (int k = 2; k < 4; k++) all[k] = std::max(all[k], box[k]);
    all[4] = std::min(all[4], box[4]);
    all[5] = std::max(all[5], box[5]);
    any = true;
  }
  if (!any) return;
  las_set_min_max_box(header, all);
}

void LASreaderMerged::set_ply_colours(const LASplyColours* colours) {
  if (colours) {
    given_ply_colours = *colours;
  } else {
    given_ply_colours.reset();
  }
}

bool LASreaderMerged::decide_ply_colours() {
  ply_colours.reset();
  LASreaderPLY* ply = dynamic_cast<LASreaderPLY*>(file_reader.get());
  if (ply == nullptr) return true;
  if (given_ply_colours) {
    ply_colours = given_ply_colours;
    return true;
  }
  return ply->decide_colours(file_names, ply_colours);
}

bool LASreaderMerged::read_headers() {
  // The file reader reads every header once, without filter, transform or area.
  file_reader->set_filter(nullptr);
  file_reader->set_transform(nullptr);
  file_reader->inside_none();
  for (U32 i = 0; i < (U32)file_names.size(); i++) {
    if (!(i == 0 ? open_file(i, true) : open_later_header(i))) return false;
    LASheader& file = file_reader->header;
    const I64 points = points_held(file);
    keep_box(file, points, i);
    if (i == 0) {
      take_first_header(file, points);
      point_types.assign(1, header.point_data_format);
      start_layout();
    } else if (points > 0) {
      merge_header(file, points, i);
    }
    file_reader->close(true);
  }
  return true;
}

void LASreaderMerged::apply_user_scaling() {
  F64* scales[3] = {&header.x_scale_factor, &header.y_scale_factor, &header.z_scale_factor};
  F64* offsets[3] = {&header.x_offset, &header.y_offset, &header.z_offset};
  for (int a = 0; a < 3; a++) {
    if (has_user_scale_factor && user_scale_factor[a] != 0.0 && user_scale_factor[a] != *scales[a]) {
      *scales[a] = user_scale_factor[a];
      rescale = true;
    }
    if (has_user_offset && user_offset[a] != *offsets[a]) {
      *offsets[a] = user_offset[a];
      reoffset = true;
    }
  }
}

bool LASreaderMerged::open() {
  if (file_names.empty()) {
    laserror("no valid file names");
    return false;
  }
  opened = false;
  close(true);
  bounding_boxes.assign(BOX_VALUES * file_names.size(), 0.0);
  box_of_points.assign(file_names.size(), false);
  wave_descriptor_files.clear();
  wave_renumbering.assign(file_names.size(), {});
  file_wave_renumbering = nullptr;
  digits_at_risk.assign(file_names.size(), 0);
  point.clean();
  header.clean();
  points_expected = 0;
  if (!decide_ply_colours() || !read_headers() || !decide_layout()) return false;
  if (points_expected > (I64)U32_MAX && header.version_minor <= 3) {
    LASMessage(WARNING, "on-the-fly merged LAS 1.%d files contain too many points (%lld) for single LAS 1.%d file.",
               header.version_minor, (long long)points_expected, header.version_minor);
  }
  apply_user_scaling();
  if (!init_point()) return false;
  confirm_union_box();
  for (int a = 0; a < 3; a++) {
    if (!widen(a)) return false;
  }
  requantiser = nullptr;
  if (rescale || reoffset) {
    const F64 scale[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
    const F64 offset[3] = {header.x_offset, header.y_offset, header.z_offset};
    file_reader = make_file_reader(rescale ? scale : nullptr, reoffset ? offset : nullptr);
    LASrequantiser* requantising = dynamic_cast<LASrequantiser*>(file_reader.get());
    // The union of the boxes fits the merged header; a file's header box may
    // not be that of its points, so every point is checked as it is read.
    if (requantising && format->las) requantising->set_box_check(false);
    requantiser = requantising;
  }
  file_name_current = 0;
  points_read = 0;
  // The first file's records are those of the merged header.
  projection_compared.assign(file_names.size(), false);
  projection_compared[0] = true;
  extra_bytes_remapped = false;
  opened = true;
  return true;
}

// ------------------------------------------------------------------ reading

bool LASreaderMerged::misses_area(U32 index) const {
  const F64* box = box_of(index);
  if (header.min_x > box[2] || header.min_y > box[3]) return true;
  // A rectangle holds its upper edges; tiles and circles end just before them.
  if (inside == INSIDE_RECTANGLE) return box[0] > header.max_x || box[1] > header.max_y;
  return box[0] >= header.max_x || box[1] >= header.max_y;
}

void LASreaderMerged::attach_index(const char* name) {
  if (format->las) {
    // The .lax or COPC index, as the opener attaches it to a single file.
    if (opener) {
      opener->attach_las_index(file_reader.get(), name);
    } else {
      attach_lax_index(file_reader.get(), name);
    }
  } else if (format->merged_lax_index) {
    file_reader->set_index(nullptr);
    attach_lax_index(file_reader.get(), name);
  }
}

void LASreaderMerged::map_extra_bytes() {
  extra_bytes_remapped = false;
  extra_bytes_runs.clear();
  const I32 size = point.extra_bytes ? point.extra_bytes_count : 0;
  const LASpoint& from = file_reader->point;
  const I32 available = from.extra_bytes ? from.extra_bytes_count : 0;
  if (size <= 0) return;
  extra_bytes_default.assign((size_t)size, 0);
  const LASheader& file = file_reader->header;
  bool in_place = available >= size;
  const auto copy_run = [&](I32 to, I32 start, I32 length) {
    ExtraBytesRun* last = extra_bytes_runs.empty() ? nullptr : &extra_bytes_runs.back();
    if (last && last->to + last->size == to && last->from + last->size == start) {
      last->size += length;
    } else {
      extra_bytes_runs.push_back({to, start, length});
    }
    if (start != to) in_place = false;
  };
  for (I32 i = 0; i < header.number_of_attributes && i < (I32)attribute_sources.size(); i++) {
    const I32 to = header.attribute_starts[i];
    const I32 length = header.attribute_sizes[i];
    if (to < 0 || length <= 0 || to > size - length) continue;  // no room in the point
    bool named = false;
    const I32 j = matching_attribute(file, attribute_sources[(size_t)i], named);
    const I32 start = j >= 0 ? file.attribute_starts[j] : -1;
    if (start >= 0 && start <= available - length) {
      copy_run(to, start, length);
    } else {
      in_place = false;
      put_no_data(header.attributes[i], extra_bytes_default.data() + to);
    }
  }
  // Bytes that no descriptor names follow the attributes and go by position;
  // those the file lacks are zeros. Without merged attributes, every byte of
  // the file counts so.
  const I32 tail_to = header.number_of_attributes > 0 ? std::min(header.get_attributes_size(), size) : 0;
  const I32 tail_from =
      header.number_of_attributes > 0 && file.number_of_attributes > 0 ? file.get_attributes_size() : 0;
  const I32 tail = std::min(size - tail_to, available - tail_from);
  if (tail > 0) copy_run(tail_to, tail_from, tail);
  if (tail_to + std::max(tail, 0) < size) in_place = false;
  extra_bytes_remapped = !in_place;
}

void LASreaderMerged::remap_extra_bytes() {
  const U8* from = file_reader->point.extra_bytes;
  memcpy(point.extra_bytes, extra_bytes_default.data(), extra_bytes_default.size());
  for (const ExtraBytesRun& run : extra_bytes_runs) {
    memcpy(point.extra_bytes + run.to, from + run.from, (size_t)run.size);
  }
}

void LASreaderMerged::check_projection(U32 index) {
  if (projection_replaced || index >= projection_compared.size() || projection_compared[index]) return;
  projection_compared[index] = true;
  if (projection_records(file_reader->header) == first_projection) return;
  LASMessage(WARNING, "projection records of '%s' differ from those of '%s'. all merged points get those of '%s'",
             file_names[index].c_str(), file_names[0].c_str(), file_names[0].c_str());
}

void LASreaderMerged::set_point_source(U32 index) {
  if (transform == nullptr) return;
  if (files_are_flightlines) {
    const I64 value = has_IDs ? (I64)file_IDs[index] + 1 : (I64)files_are_flightlines + index;
    transform->setPointSource((U16)value);
  } else if (apply_file_source_ID) {
    transform->setPointSource(file_reader->header.file_source_ID);
  }
}

void LASreaderMerged::hand_down() {
  LASreader* reader = file_reader.get();
  // Filter and transform first: they reset the file reader's area read.
  if (filter) reader->set_filter(filter);
  if (transform) reader->set_transform(transform);
  if (inside == INSIDE_RECTANGLE) {
    reader->inside_rectangle(r_min_x, r_min_y, r_max_x, r_max_y);
  } else if (inside == INSIDE_TILE) {
    reader->inside_tile(t_ll_x, t_ll_y, t_size);
  } else if (inside == INSIDE_CIRCLE) {
    reader->inside_circle(c_center_x, c_center_y, c_radius);
  }
  if (copc_query != COPC_QUERY_NONE) reader->inside_copc_depth(copc_query, copc_depth, copc_resolution);
}

bool LASreaderMerged::open_next_file() {
  const U32 count = (U32)file_names.size();
  if (inside != INSIDE_NONE) {
    while (file_name_current < count && misses_area(file_name_current)) file_name_current++;
  }
  if (file_name_current >= count) return false;
  const char* name = file_names[file_name_current].c_str();
  if (format->las) {
    file_reader->set_index(nullptr);
    file_reader->set_copcindex(nullptr);
  }
  // A file reader that was given a filter or transform before would apply
  // them to nothing but what this reader hands down again below.
  file_reader->set_filter(nullptr);
  file_reader->set_transform(nullptr);
  file_reader->inside_none();
  if (!open_file(file_name_current, false)) return false;
  file_open = true;
  if (box_of_points[file_name_current]) {
    // The file's own area test goes by the box of its points too.
    las_set_min_max_box(file_reader->header, box_of(file_name_current));
  }
  map_extra_bytes();
  const std::vector<U8>& renumbering = wave_renumbering[file_name_current];
  file_wave_renumbering = renumbering.empty() ? nullptr : renumbering.data();
  file_digits_at_risk = requantiser ? digits_at_risk[file_name_current] : 0;
  if (requantiser) requantiser->watch_rounding(file_digits_at_risk != 0);
  check_projection(file_name_current);
  attach_index(name);
  set_point_source(file_name_current);
  file_name_current++;
  hand_down();
  return true;
}

void LASreaderMerged::update_header_after_file() {
  if (format->merged_counts == LASmergedCounts::BY_RETURN_AND_BOX) {
    add_counts_and_box(file_reader->header, false);
  } else if (format->merged_counts == LASmergedCounts::ALL_UNLESS_POPULATED && !populate_header) {
    add_counts_and_box(file_reader->header, true);
  }
}

bool LASreaderMerged::read_point_default() {
  if (!opened) return false;
  if (!file_open && (file_name_current != 0 || !open_next_file())) return false;
  while (!file_reader->read_point()) {
    update_header_after_file();
    file_reader->close(true);
    file_open = false;
    point.reset();
    if (!open_next_file()) return false;
  }
  if (requantiser && requantiser->overflowed_axes()) return report_overflow();
  if (file_digits_at_risk && (file_digits_at_risk & requantiser->rounded_axes())) {
    // Once per file: its points lose digits.
    warn_lost_digits(file_name_current - 1);
    digits_at_risk[file_name_current - 1] = 0;
    file_digits_at_risk = 0;
    requantiser->watch_rounding(false);
  }
  point = file_reader->point;
  if (extra_bytes_remapped) remap_extra_bytes();
  if (file_wave_renumbering) point.wave_packet.set_index(file_wave_renumbering[point.wave_packet.get_index()]);
  points_read++;
  return true;
}

bool LASreaderMerged::report_overflow() const {
  const U32 axes = requantiser->overflowed_axes();
  const int a = (axes & 1) ? 0 : ((axes & 2) ? 1 : 2);
  const F64 scales[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  const F64 offsets[3] = {header.x_offset, header.y_offset, header.z_offset};
  laserror("%c of point %lld of '%s' does not fit 32 bits with the merged scale factor %g and offset %g", "xyz"[a],
           (long long)file_reader->points_read - 1, file_names[file_name_current - 1].c_str(), scales[a], offsets[a]);
  return false;
}

bool LASreaderMerged::reopen() {
  if (!opened) return false;
  close(true);
  file_name_current = 0;
  points_read = 0;
  inside_none();
  if (filter) filter->reset();
  return true;
}
