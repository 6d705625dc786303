// Writing and checking the header of a layer file.
#include "layers/laslayerfile.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/lasheader.hpp"
#include "core/lasmessage.hpp"
#include "layers/laslayer_io.hpp"

namespace {

// The fields of the copy after the compared ones, in file order; the point
// data format is stored twice. `name` follows "reading " when the data end
// inside the field and "writing header->" when a write fails.
struct CopiedField {
  // Name used after "reading " in read errors; it often differs from the member name, e.g.
  // "header_header_size" for header_size.
  const char* read_name;
  const char* name;
  // Number of elements: 1 for a single value, the array length for an array field, e.g. 5 for
  // number_of_points_by_return.
  U32 count;
  // Bytes per element in the file; total bytes of the field are count * width.
  U32 width;
  // Returns the address of element `index` of the member in the given header; single-value fields
  // ignore the index.
  const U8* (*at)(const LASheader& header, U32 index);
};

// #field turns the member name into the text used in write errors; the lambdas capture nothing, so
// they convert to the plain function pointer `at`.
#define LAS_COPIED(read_name, field, width) \
  {read_name, #field, 1, width, [](const LASheader& h, U32) { return (const U8*)&h.field; }}
#define LAS_COPIED_ARRAY(read_name, field, count, width) \
  {read_name, #field, count, width, [](const LASheader& h, U32 i) { return (const U8*)&h.field[i]; }}

// The order of this table is the file layout after the version bytes; save and read_and_check both
// walk it, so reordering entries changes the format while the size check below still passes. The
// doubled point_data_format entry writes the byte twice and reads both into the same member, so
// the second value read wins.
constexpr CopiedField COPIED_FIELDS[] = {
    LAS_COPIED("header_system_identifier", system_identifier, 32),
    LAS_COPIED("header_generating_software", generating_software, 32),
    LAS_COPIED("header_file_creation_day", file_creation_day, 2),
    LAS_COPIED("header_file_creation_year", file_creation_year, 2),
    LAS_COPIED("header_header_size", header_size, 2),
    LAS_COPIED("number_of_variable_length_records", number_of_variable_length_records, 4),
    LAS_COPIED("header_point_data_format", point_data_format, 1),
    LAS_COPIED("header_point_data_format", point_data_format, 1),
    LAS_COPIED("header_point_data_record_length", point_data_record_length, 2),
    LAS_COPIED("header_number_of_point_records", number_of_point_records, 4),
    LAS_COPIED_ARRAY("header_number_of_points_by_return", number_of_points_by_return, 5, 4),
    LAS_COPIED("header_x_scale_factor", x_scale_factor, 8),
    LAS_COPIED("header_y_scale_factor", y_scale_factor, 8),
    LAS_COPIED("header_z_scale_factor", z_scale_factor, 8),
    LAS_COPIED("header_x_offset", x_offset, 8),
    LAS_COPIED("header_y_offset", y_offset, 8),
    LAS_COPIED("header_z_offset", z_offset, 8),
    LAS_COPIED("header_max_x", max_x, 8),
    LAS_COPIED("header_min_x", min_x, 8),
    LAS_COPIED("header_max_y", max_y, 8),
    LAS_COPIED("header_min_y", min_y, 8),
    LAS_COPIED("header_max_z", max_z, 8),
    LAS_COPIED("header_min_z", min_z, 8),
};

// Follows COPIED_FIELDS only when the version minor is 4 or more; it takes 8 + 15 * 8 = 128 bytes.
constexpr CopiedField LAS14_FIELDS[] = {
    LAS_COPIED("header_extended_number_of_point_records", extended_number_of_point_records, 8),
    LAS_COPIED_ARRAY("header_extended_number_of_points_by_return", extended_number_of_points_by_return, 15, 8),
};

#undef LAS_COPIED
#undef LAS_COPIED_ARRAY

// Sums count * width over a table at compile time so the static_asserts can check sizes, e.g.
// number_of_points_by_return adds 5 * 4 = 20 bytes.
template <size_t N>
constexpr U32 bytes_of(const CopiedField (&fields)[N]) {
  U32 bytes = 0;
  for (const CopiedField& field : fields) bytes += field.count * field.width;
  return bytes;
}
// The compared fields (ids, GUID and version) take the first 22 bytes.
static_assert(22 + bytes_of(COPIED_FIELDS) == LAS_LAYER_FILE_COPY_SIZE);
// Adding or widening a LAS 1.4 field without changing LAS_LAYER_FILE_LAS14_PART_SIZE fails to
// compile.
static_assert(bytes_of(LAS14_FIELDS) == LAS_LAYER_FILE_LAS14_PART_SIZE);

// Builds the element name for messages: "number_of_points_by_return[2]" for an array element, the
// bare name for a single value.
std::string indexed(const char* name, const CopiedField& field, U32 index) {
  if (field.count == 1) return name;
  return std::string(name) + "[" + std::to_string(index) + "]";
}

template <size_t N>
bool write_fields(ByteStreamOut* stream, const LASheader* header, const CopiedField (&fields)[N]) {
  // Stops at the first failed write, so the stream may hold a partly written header when this
  // returns false.
  for (const CopiedField& field : fields) {
    for (U32 i = 0; i < field.count; i++) {
      if (!las_layer_write(stream, field.at(*header, i), field.width)) {
        laserror("writing header->%s", indexed(field.name, field, i).c_str());
        return false;
      }
    }
  }
  return true;
}

// Read into `copy`, and not compared.
template <size_t N>
bool read_fields(ByteStreamIn* stream, const CopiedField (&fields)[N], LASheader& copy) {
  for (const CopiedField& field : fields) {
    for (U32 i = 0; i < field.count; i++) {
      // `at` returns a const pointer; writing through it is allowed because `copy` is a non-const
      // object.
      U8* value = const_cast<U8*>(field.at(copy, i));
      // Fields wider than 8 bytes (the 32-byte texts) go through las_layer_read_bytes, all
      // narrower ones through las_layer_read.
      const bool read = field.width > 8 ? las_layer_read_bytes(stream, value, field.width)
                                        : las_layer_read(stream, value, field.width);
      if (!read) {
        laserror("reading %s", indexed(field.read_name, field, i).c_str());
        return false;
      }
    }
  }
  return true;
}

I64 point_count_of(U32 number_of_point_records, U64 extended_number_of_point_records) {
  // A nonzero legacy count wins; only 0 falls back to the extended count, e.g. (0, 5000000000)
  // gives 5000000000.
  return number_of_point_records ? (I64)number_of_point_records : (I64)extended_number_of_point_records;
}

// Four or eight bytes as text for a message.
template <size_t N>
struct Shown {
  // One byte more than shown and zero-filled, so the text ends even when the copied bytes hold no
  // zero.
  char text[N + 1] = {};
  explicit Shown(const void* bytes) { memcpy(text, bytes, N); }
};

}  // namespace

// Sets num_layers, has_las14_part and offset_to_layers before writing, so after a successful call
// these members match what the stream holds; e.g. version minor 4 selects
// LAS_LAYER_FILE_HEADER_SIZE_14.
bool LASlayerFileHeader::save(ByteStreamOut* stream, const LASheader* header, U32 num_layers) {
  this->num_layers = num_layers;
  has_las14_part = header->version_minor >= 4;
  offset_to_layers = has_las14_part ? LAS_LAYER_FILE_HEADER_SIZE_14 : LAS_LAYER_FILE_HEADER_SIZE;
  // Texts and the GUID's eight bytes go as they lie, numbers little-endian.
  const struct {
    const void* at;
    U32 width;
    bool as_bytes;
    const char* message;
  } own[] = {
      {file_signature, 4, true, "writing file_signature"},
      {file_encoding, 4, true, "writing file_encoding"},
      {&version_major, 1, false, "writing version_major"},
      {&version_minor, 1, false, "writing version_minor"},
      {&version_release, 2, false, "writing version_release"},
      {&compression, 4, false, "writing compression"},
      {&this->num_layers, 4, false, "writing num_layers"},
      {&offset_to_layers, 4, false, "writing offset_to_layers"},
      {&reserved[0], 8, false, "writing reverved0"},
      {&reserved[1], 8, false, "writing reverved1"},
      {&reserved[2], 8, false, "writing reverved2"},
      {&reserved[3], 8, false, "writing reverved3"},
      {&header->file_source_ID, 2, false, "writing header->file_source_ID"},
      {&header->global_encoding, 2, false, "writing header->global_encoding"},
      {&header->project_ID_GUID_data_1, 4, false, "writing header->project_ID_GUID_data_1"},
      {&header->project_ID_GUID_data_2, 2, false, "writing header->project_ID_GUID_data_2"},
      {&header->project_ID_GUID_data_3, 2, false, "writing header->project_ID_GUID_data_3"},
      {header->project_ID_GUID_data_4, 8, true, "writing header->project_ID_GUID_data_4"},
      {&header->version_major, 1, false, "writing header->version_major"},
      {&header->version_minor, 1, false, "writing header->version_minor"},
  };
  // Byte entries (signature, encoding, GUID tail) go out unchanged; numbers go through
  // las_layer_write. The first failure reports its message and ends the save.
  for (const auto& field : own) {
    const bool written = field.as_bytes ? stream->putBytes((const U8*)field.at, field.width)
                                        : las_layer_write(stream, field.at, field.width);
    if (!written) {
      laserror("%s", field.message);
      return false;
    }
  }
  if (!write_fields(stream, header, COPIED_FIELDS)) return false;
  // The LAS 1.4 part is written only when the header's minor version is 4 or more, matching the
  // offset_to_layers chosen above.
  return !has_las14_part || write_fields(stream, header, LAS14_FIELDS);
}

// Reads in the same order save writes; the layer file's own fields must hold their only accepted
// values, the identifying header fields must equal `header`, and the remaining copied fields are
// read without comparison and only kept for later checks.
bool LASlayerFileHeader::read_and_check(ByteStreamIn* stream, const LASheader* header, bool appending) {
  // Reports `message` through laserror when the read fails, so each check below can return at
  // once.
  const auto read = [stream](void* at, U32 width, const char* message) {
    if (las_layer_read(stream, at, width)) return true;
    laserror("%s", message);
    return false;
  };
  if (!las_layer_read_bytes(stream, file_signature, 4)) {
    laserror("reading file signature");
    return false;
  }
  if (memcmp(file_signature, "LAYF", 4) != 0) {
    // Shown<4> prints the four bytes even though file_signature has no terminating zero.
    laserror("wrong file signature '%4s'", Shown<4>(file_signature).text);
    return false;
  }
  if (!las_layer_read_bytes(stream, file_encoding, 4)) {
    laserror("reading file encoding");
    return false;
  }
  if (memcmp(file_encoding, "BIN\n", 4) != 0) {
    laserror("unknown file encoding '%4s'", Shown<4>(file_encoding).text);
    return false;
  }
  if (!read(&version_major, 1, "reading LAY version major")) return false;
  if (version_major != 0) {
    laserror("unknown LAY version major %d", (int)version_major);
    return false;
  }
  if (!read(&version_minor, 1, "reading LAY version minor")) return false;
  if (version_minor != 0) {
    laserror("unknown LAY version minor %d", (int)version_minor);
    return false;
  }
  if (!read(&version_release, 2, "reading LAY version release")) return false;
  if (version_release != 0) {
    laserror("unknown LAY version release %d", (int)version_release);
    return false;
  }
  if (!read(&compression, 4, "reading compression")) return false;
  if (compression != 0) {
    laserror("unknown LAY compression %d", (int)compression);
    return false;
  }
  if (!read(&num_layers, 4, "reading num_layers")) return false;
  // A file without layers is accepted with a warning only.
  if (num_layers == 0) {
    LASMessage(WARNING, appending ? "existing LAY file has %u layers" : "LAY file with %u layers", num_layers);
  }
  if (!read(&offset_to_layers, 4, "reading offset_to_layers")) return false;
  // Offsets above the base size are accepted, so readers must seek to offset_to_layers rather than
  // assume the layers follow at once.
  if (offset_to_layers < LAS_LAYER_FILE_HEADER_SIZE) {
    laserror("LAY file offset to layers of %u smaller than minimum 276", offset_to_layers);
    return false;
  }
  // The writer of layer files spells its reserved words so.
  const char* reserved_word = appending ? "reverved" : "reserved";
  for (int i = 0; i < 4; i++) {
    const std::string name = std::string(reserved_word) + std::to_string(i);
    if (!read(&reserved[i], 8, ("reading " + name).c_str())) return false;
    // Nonzero reserved words warn but do not fail.
    if (reserved[i] != 0) LASMessage(WARNING, "unknown LAY %s of %lld", name.c_str(), (long long)reserved[i]);
  }

  U16 file_source_ID = 0, global_encoding = 0, guid_2 = 0, guid_3 = 0;
  U32 guid_1 = 0;
  U8 guid_4[8] = {};
  U8 copied_major = 0, copied_minor = 0;
  if (!read(&file_source_ID, 2, "reading header_file_source_ID")) return false;
  if (file_source_ID != header->file_source_ID) {
    laserror("mismatch in header file_source_ID (LAY %d LAS %d)", (int)file_source_ID, (int)header->file_source_ID);
    return false;
  }
  if (!read(&global_encoding, 2, "reading header_global_encoding")) return false;
  // A global_encoding mismatch is fatal only when appending to an existing layer file; otherwise
  // reading continues after a warning.
  if (global_encoding != header->global_encoding) {
    const char* mismatch = "mismatch in header global_encoding (LAY %d LAS %d)";
    if (appending) {
      laserror(mismatch, (int)global_encoding, (int)header->global_encoding);
      return false;
    }
    LASMessage(WARNING, mismatch, (int)global_encoding, (int)header->global_encoding);
  }
  if (!read(&guid_1, 4, "reading header_project_ID_GUID_data_1")) return false;
  if (guid_1 != header->project_ID_GUID_data_1) {
    laserror("mismatch in header project_ID_GUID_data_1 (LAY %u LAS %u)", guid_1, header->project_ID_GUID_data_1);
    return false;
  }
  if (!read(&guid_2, 2, "reading header_project_ID_GUID_data_2")) return false;
  if (guid_2 != header->project_ID_GUID_data_2) {
    laserror("mismatch in header project_ID_GUID_data_2 (LAY %d LAS %d)", (int)guid_2,
             (int)header->project_ID_GUID_data_2);
    return false;
  }
  if (!read(&guid_3, 2, "reading header_project_ID_GUID_data_3")) return false;
  if (guid_3 != header->project_ID_GUID_data_3) {
    laserror("mismatch in header project_ID_GUID_data_3 (LAY %d LAS %d)", (int)guid_3,
             (int)header->project_ID_GUID_data_3);
    return false;
  }
  if (!las_layer_read_bytes(stream, guid_4, 8)) {
    laserror("reading header_project_ID_GUID_data_4");
    return false;
  }
  if (memcmp(guid_4, header->project_ID_GUID_data_4, 8) != 0) {
    laserror("mismatch in header project_ID_GUID_data_4 (LAY '%8s' LAS '%8s')", Shown<8>(guid_4).text,
             Shown<8>(header->project_ID_GUID_data_4).text);
    return false;
  }
  if (!read(&copied_major, 1, "reading header_version_major")) return false;
  if (copied_major != header->version_major) {
    laserror("mismatch in header version_major (LAY %d LAS %d)", (int)copied_major, (int)header->version_major);
    return false;
  }
  if (!read(&copied_minor, 1, "reading header_version_minor")) return false;
  if (copied_minor != header->version_minor) {
    laserror("mismatch in header version_minor (LAY %d LAS %d)", (int)copied_minor, (int)header->version_minor);
    return false;
  }
  // A default-constructed scratch header receives the copied fields; `header` itself is never
  // written.
  LASheader copy;
  if (!read_fields(stream, COPIED_FIELDS, copy)) return false;
  // The LAS 1.4 part is present exactly when the copied minor version is 4 or more, which at this
  // point equals the header's minor version.
  has_las14_part = copied_minor >= 4;
  if (has_las14_part && !read_fields(stream, LAS14_FIELDS, copy)) return false;
  number_of_point_records = copy.number_of_point_records;
  // Left at 0 without the LAS 1.4 part, so point_count falls back only on a stored value.
  extended_number_of_point_records = has_las14_part ? copy.extended_number_of_point_records : 0;
  point_data_format = copy.point_data_format;
  point_data_record_length = copy.point_data_record_length;
  // Reordered from the file's max-then-min pairs to min_x, min_y, min_z, max_x, max_y, max_z;
  // warn_other_points relies on this order when it picks the scale with k % 3.
  const F64 copied_box[6] = {copy.min_x, copy.min_y, copy.min_z, copy.max_x, copy.max_y, copy.max_z};
  std::copy(copied_box, copied_box + 6, box);
  return true;
}

I64 LASlayerFileHeader::point_count() const {
  return point_count_of(number_of_point_records, extended_number_of_point_records);
}

// Passes when the layer file's count equals the point file's count, or when `stated` is 0 or more
// and equals it; a negative `stated` turns off the second test. Example: made for 1000 points,
// header holds 1200, stated 1000 passes.
bool LASlayerFileHeader::check_point_count(const LASheader* header, const I64 stated, const char* layer_file,
                                           const char* point_file) const {
  // The copy holds the extended count only for LAS 1.4 and later.
  const U64 extended = header->version_minor >= 4 ? header->extended_number_of_point_records : 0;
  const I64 points = point_count_of(header->number_of_point_records, extended);
  if (point_count() == points || (stated >= 0 && point_count() == stated)) return true;
  laserror("LAY file '%s' was made for %lld points, not for the %lld points of '%s'", layer_file,
           (long long)point_count(), (long long)points, point_file);
  return false;
}

void LASlayerFileHeader::warn_other_points(const LASheader* header, const char* layer_file,
                                           const char* point_file) const {
  // Collects each difference as text and warns once at the end; unlike check_point_count it never
  // fails.
  std::vector<std::string> differences;
  char text[512];
  if (point_data_format != header->point_data_format) {
    snprintf(text, sizeof(text), "point type (%d, not %d)", (int)point_data_format, (int)header->point_data_format);
    differences.push_back(text);
  }
  if (point_data_record_length != header->point_data_record_length) {
    snprintf(text, sizeof(text), "record length (%d, not %d)", (int)point_data_record_length,
             (int)header->point_data_record_length);
    differences.push_back(text);
  }
  // Bounds closer than half a step of the grid bound the same points.
  const F64 ours[6] = {header->min_x, header->min_y, header->min_z, header->max_x, header->max_y, header->max_z};
  const F64 steps[3] = {header->x_scale_factor, header->y_scale_factor, header->z_scale_factor};
  bool same_box = true;
  for (int k = 0; k < 6; k++) {
    // Written with ! so a NaN difference counts as different; k % 3 picks the axis, e.g. k = 4
    // (max_y) uses the y scale. With scale 0.01, 100.004 against 100.0 differs by 0.004 <= 0.005
    // and counts as the same.
    if (!(std::fabs(box[k] - ours[k]) <= 0.5 * std::fabs(steps[k % 3]))) same_box = false;
  }
  if (!same_box) {
    snprintf(text, sizeof(text), "bounding box (%.15g %.15g %.15g to %.15g %.15g %.15g, not %.15g %.15g %.15g to "
             "%.15g %.15g %.15g)", box[0], box[1], box[2], box[3], box[4], box[5], ours[0], ours[1], ours[2], ours[3],
             ours[4], ours[5]);
    differences.push_back(text);
  }
  // No differences means no message and the file name is not recorded.
  if (differences.empty()) return;
  // Once per layer file, however many passes apply it.
  static std::set<std::string> warned;
  if (!warned.insert(layer_file).second) return;
  std::string all = differences[0];
  for (size_t i = 1; i < differences.size(); i++) {
    // Joins with commas and a final "and": three items give "a, b and c", two give "a and b".
    all += (i + 1 == differences.size() ? " and " : ", ") + differences[i];
  }
  LASMessage(WARNING,
             "LAY file '%s' was made for a point file of another %s than '%s'. its layers may change other points "
             "than those they were made for",
             layer_file, all.c_str(), point_file);
}
