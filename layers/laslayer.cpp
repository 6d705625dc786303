// The layer base: the record header (fixed fields, header values, ignore
// class words, description, the start of the kind's own header), its listing,
// the factory of the 24 kinds, the pointwise coding frame, the symbol models
// and single-byte settings headers the kinds share, and the names of layer
// files.
#include "layers/laslayer.hpp"

#include <cinttypes>
#include <cstring>

#include "compressor/arithmeticdecoder.hpp"
#include "compressor/arithmeticencoder.hpp"
#include "core/bytestreamout_array.hpp"
#include "core/lasheader.hpp"
#include "core/lasmessage.hpp"
#include "layers/laslayer_attribute.hpp"
#include "layers/laslayer_colour.hpp"
#include "layers/laslayer_coordinate.hpp"
#include "layers/laslayer_flag.hpp"
#include "layers/laslayer_io.hpp"
#include "layers/laslayer_structural.hpp"

// Builds "<folder><stem>.lay" from the point file's name: the stem is the base name with its last
// extension cut, and the folder is either the given directory or the point file's own folder. For
// "data/tile.laz" with no directory the result is "data/tile.lay"; with directory "out" it is
// "out/tile.lay". A null point file name is handled as an empty name and gives ".lay".
std::string las_layer_file_name(const char* point_file_name, const char* directory) {
  std::string name = point_file_name ? point_file_name : "";
  const size_t separator = name.find_last_of("/\\:");
  const size_t base_start = separator == std::string::npos ? 0 : separator + 1;
  // The extension goes whatever its length; a name without one keeps it all.
  size_t end = name.rfind('.');
  // A dot before the base name lies in a folder and is not an extension. For "a.b/c" the dot sits
  // at 1, before base_start 4, so the whole "c" is kept.
  if (end == std::string::npos || end < base_start) end = name.size();
  const std::string stem = name.substr(base_start, end - base_start);
  // The point file's folder keeps its trailing separator, so it joins the stem directly; a given
  // directory is joined with "/".
  const std::string folder = directory ? std::string(directory) + "/" : name.substr(0, base_start);
  return folder + stem + ".lay";
}

// ------------------------------------------------------------ header values

namespace {

// One header value of the modifications: `count` values of `width` bytes
// (the arrays of counts by return are shown with their index).
struct ModifiedField {
  U32 bit;
  const char* name;
  U32 count;
  U32 width;
  // Returns the address of element `index` of the header field, so reading and writing go straight
  // into the header; single fields ignore the index.
  U8* (*at)(LASheader& header, U32 index);
};

// A capture-free lambda converts to the plain function pointer `at`, which keeps the table usable
// in constant expressions.
#define LAS_MODIFIED(bit, field, width) \
  {bit, #field, 1, width, [](LASheader& h, U32) { return (U8*)&h.field; }}
#define LAS_MODIFIED_ARRAY(bit, field, count, width) \
  {bit, #field, count, width, [](LASheader& h, U32 i) { return (U8*)&h.field[i]; }}

// In the order the values are stored: ascending bits, and within a bit as
// listed. Bits 0x4, 0x800000, 0x1000000 and those above 0x8000000 store none.
constexpr ModifiedField MODIFIED_FIELDS[] = {
    LAS_MODIFIED(0x1, file_source_ID, 2),
    LAS_MODIFIED(0x2, global_encoding, 2),
    LAS_MODIFIED(0x8, version_major, 1),
    LAS_MODIFIED(0x8, version_minor, 1),
    LAS_MODIFIED(0x10, system_identifier, 32),
    LAS_MODIFIED(0x20, generating_software, 32),
    LAS_MODIFIED(0x40, file_creation_day, 2),
    LAS_MODIFIED(0x40, file_creation_year, 2),
    LAS_MODIFIED(0x80, header_size, 2),
    LAS_MODIFIED(0x100, offset_to_point_data, 4),
    LAS_MODIFIED(0x200, number_of_variable_length_records, 4),
    LAS_MODIFIED(0x400, point_data_format, 1),
    LAS_MODIFIED(0x800, point_data_record_length, 2),
    LAS_MODIFIED(0x1000, number_of_point_records, 4),
    LAS_MODIFIED_ARRAY(0x2000, number_of_points_by_return, 5, 4),
    LAS_MODIFIED(0x4000, x_scale_factor, 8),
    LAS_MODIFIED(0x8000, y_scale_factor, 8),
    LAS_MODIFIED(0x10000, z_scale_factor, 8),
    LAS_MODIFIED(0x20000, x_offset, 8),
    LAS_MODIFIED(0x40000, y_offset, 8),
    LAS_MODIFIED(0x80000, z_offset, 8),
    LAS_MODIFIED(0x100000, max_x, 8),
    LAS_MODIFIED(0x100000, min_x, 8),
    LAS_MODIFIED(0x200000, max_y, 8),
    LAS_MODIFIED(0x200000, min_y, 8),
    LAS_MODIFIED(0x400000, max_z, 8),
    LAS_MODIFIED(0x400000, min_z, 8),
    LAS_MODIFIED(0x2000000, number_of_extended_variable_length_records, 4),
    LAS_MODIFIED(0x4000000, extended_number_of_point_records, 8),
    LAS_MODIFIED_ARRAY(0x8000000, extended_number_of_points_by_return, 15, 8),
};

#undef LAS_MODIFIED
#undef LAS_MODIFIED_ARRAY

// Sums count × width over the table entries whose bit is set. For example, mask 0x8 gives 1 + 1 =
// 2 bytes, and mask 0x2000 gives 5 × 4 = 20. It is constexpr so the sizes can be checked at
// compile time below.
constexpr U32 modification_size(U32 modification_mask) {
  U32 bytes = 0;
  for (const ModifiedField& field : MODIFIED_FIELDS) {
    if (modification_mask & field.bit) bytes += field.count * field.width;
  }
  return bytes;
}
// These checks tie the table to the record layout: any edit to the table that changes a stored
// size fails to compile.
static_assert(modification_size(0xFFFFFFFF) == 339, "the header values of every bit");
static_assert(modification_size(0x4 | 0x800000 | 0x1000000 | 0xF0000000) == 0, "bits that store nothing");
// Pins the bytes stored by that mask at 72, so a reader and a writer agree on how far the values
// reach.
static_assert(modification_size(LAS_LAYER_MODIFY_COUNTS_AND_BOX) == 4 + 20 + 48);

// The name of a value in messages: "x_offset", "number_of_points_by_return[2]".
std::string field_name(const ModifiedField& field, U32 index) {
  // Single values print bare; array elements get their index, counting from zero.
  if (field.count == 1) return field.name;
  return std::string(field.name) + "[" + std::to_string(index) + "]";
}

// The word shown for a record's type in the listing; any unlisted value reads "unknown".
const char* type_name(U32 type) {
  switch (type) {
    case LAS_LAYER_REPLACE:
      return "replace";
    case LAS_LAYER_DIFF:
      return "diff";
    case LAS_LAYER_ADD:
      return "add";
    case LAS_LAYER_HEADER:
      return "header";
    case LAS_LAYER_DELETE:
      return "delete";
    case LAS_LAYER_APPEND:
      return "append";
    case LAS_LAYER_FILTER:
      return "filter";
    case LAS_LAYER_TRANSFORM:
      return "transform";
    case LAS_LAYER_ADD_VLR:
      return "add VRL";
    default:
      return "unknown";
  }
}

// XYZ and NIR have no name of their own in a listing.
const char* field_name(U32 fields) {
  switch (fields) {
    case LAS_LAYER_FIELD_ALL:
      return "all";
    case LAS_LAYER_FIELD_XY:
      return "XY";
    case LAS_LAYER_FIELD_Z:
      return "Z";
    case LAS_LAYER_FIELD_INTENSITY:
      return "intensity";
    case LAS_LAYER_FIELD_CLASSIFICATION:
      return "classification";
    case LAS_LAYER_FIELD_WITHHELD_FLAG:
      return "withheld_flag";
    case LAS_LAYER_FIELD_SYNTHETIC_FLAG:
      return "synthetic_flag";
    case LAS_LAYER_FIELD_KEYPOINT_FLAG:
      return "keypoint_flag";
    case LAS_LAYER_FIELD_OVERLAP_FLAG:
      return "overlap_flag";
    case LAS_LAYER_FIELD_USER_DATA:
      return "user_data";
    case LAS_LAYER_FIELD_RGB:
      return "RGB";
    case LAS_LAYER_FIELD_EXTENDED_LAS14_ATTRIBUTES:
      return "extended LAS 1.4 attributes";
    default:
      return "unknown";
  }
}

// The word shown for a record's compression; values other than the two known ones read "unknown".
const char* compression_name(U32 compression) {
  switch (compression) {
    case LAS_LAYER_COMPRESSION_NONE:
      return "none";
    case LAS_LAYER_COMPRESSION_POINTWISE:
      return "pointwise";
    default:
      return "unknown";
  }
}

// The words of the modification bits in a listing, bit 0 first; bit 0x4 and
// those above 0x400000 have none.
constexpr const char* MODIFICATION_WORDS[23] = {
    "file_source_ID",     "global_encoding",  nullptr,            "version",        "system_identifier",
    "generating_software", "file_creation_date", "header_size",    "offset_to_point_data", "number_of_vlrs",
    "point_data_format",  "point_data_record_length", "number_of_point_records", "number_of_points_by_return",
    "x_scale_factor",     "y_scale_factor",   "z_scale_factor",   "x_offset",       "y_offset",
    "z_offset",           "max_x min_x",      "max_y min_y",      "max_z min_z"};

// The layer kinds: what each record triple makes.
struct LayerKind {
  U32 type;
  U32 fields;
  U32 compression;
  // Builds the kind from the header alone; the record fields read from the file are copied in
  // afterwards by take_record_from.
  LASlayer* (*make)(LASheader* header);
};

// One instantiation per kind gives the plain function pointer the table stores.
template <class Kind>
LASlayer* make_kind(LASheader* header) {
  return new Kind(header);
}

// A record loads only when its exact type, fields and compression triple is listed here. For
// example, a raw replace of intensity has no entry and is rejected by load.
constexpr LayerKind LAYER_KINDS[] = {
    {LAS_LAYER_REPLACE, LAS_LAYER_FIELD_Z, LAS_LAYER_COMPRESSION_NONE, make_kind<LASlayerReplaceZRaw>},
    {LAS_LAYER_REPLACE, LAS_LAYER_FIELD_Z, LAS_LAYER_COMPRESSION_POINTWISE, make_kind<LASlayerReplaceZCompressed>},
    {LAS_LAYER_REPLACE, LAS_LAYER_FIELD_INTENSITY, LAS_LAYER_COMPRESSION_POINTWISE, make_kind<LASlayerReplaceIntensityCompressed>},
    {LAS_LAYER_REPLACE, LAS_LAYER_FIELD_CLASSIFICATION, LAS_LAYER_COMPRESSION_NONE, make_kind<LASlayerReplaceClassificationRaw>},
    {LAS_LAYER_REPLACE, LAS_LAYER_FIELD_CLASSIFICATION, LAS_LAYER_COMPRESSION_POINTWISE, make_kind<LASlayerReplaceClassificationCompressed>},
    {LAS_LAYER_REPLACE, LAS_LAYER_FIELD_WITHHELD_FLAG, LAS_LAYER_COMPRESSION_POINTWISE, make_kind<LASlayerReplaceWithheldFlagCompressed>},
    {LAS_LAYER_REPLACE, LAS_LAYER_FIELD_SYNTHETIC_FLAG, LAS_LAYER_COMPRESSION_POINTWISE, make_kind<LASlayerReplaceSyntheticFlagCompressed>},
    {LAS_LAYER_REPLACE, LAS_LAYER_FIELD_KEYPOINT_FLAG, LAS_LAYER_COMPRESSION_POINTWISE, make_kind<LASlayerReplaceKeypointFlagCompressed>},
    {LAS_LAYER_REPLACE, LAS_LAYER_FIELD_OVERLAP_FLAG, LAS_LAYER_COMPRESSION_POINTWISE, make_kind<LASlayerReplaceOverlapFlagCompressed>},
    {LAS_LAYER_REPLACE, LAS_LAYER_FIELD_USER_DATA, LAS_LAYER_COMPRESSION_NONE, make_kind<LASlayerReplaceUserDataRaw>},
    {LAS_LAYER_REPLACE, LAS_LAYER_FIELD_USER_DATA, LAS_LAYER_COMPRESSION_POINTWISE, make_kind<LASlayerReplaceUserDataCompressed>},
    {LAS_LAYER_REPLACE, LAS_LAYER_FIELD_EXTENDED_LAS14_ATTRIBUTES, LAS_LAYER_COMPRESSION_POINTWISE,
     make_kind<LASlayerReplaceExtendedLAS14AttributesCompressed>},
    {LAS_LAYER_DIFF, LAS_LAYER_FIELD_XY, LAS_LAYER_COMPRESSION_POINTWISE, make_kind<LASlayerDiffXYCompressed>},
    {LAS_LAYER_DIFF, LAS_LAYER_FIELD_Z, LAS_LAYER_COMPRESSION_POINTWISE, make_kind<LASlayerDiffZCompressed>},
    {LAS_LAYER_DIFF, LAS_LAYER_FIELD_XYZ, LAS_LAYER_COMPRESSION_POINTWISE, make_kind<LASlayerDiffXYZCompressed>},
    {LAS_LAYER_ADD, LAS_LAYER_FIELD_RGB, LAS_LAYER_COMPRESSION_NONE, make_kind<LASlayerAddRGBRaw>},
    {LAS_LAYER_ADD, LAS_LAYER_FIELD_RGB, LAS_LAYER_COMPRESSION_POINTWISE, make_kind<LASlayerAddRGBCompressed>},
    {LAS_LAYER_ADD, LAS_LAYER_FIELD_NIR, LAS_LAYER_COMPRESSION_POINTWISE, make_kind<LASlayerAddNIRCompressed>},
    {LAS_LAYER_HEADER, LAS_LAYER_FIELD_ALL, LAS_LAYER_COMPRESSION_NONE, make_kind<LASlayerChangeHeader>},
    {LAS_LAYER_DELETE, LAS_LAYER_FIELD_ALL, LAS_LAYER_COMPRESSION_POINTWISE, make_kind<LASlayerDeletePointsCompressed>},
    {LAS_LAYER_APPEND, LAS_LAYER_FIELD_ALL, LAS_LAYER_COMPRESSION_NONE, make_kind<LASlayerAppendPointsRaw>},
    {LAS_LAYER_FILTER, LAS_LAYER_FIELD_ALL, LAS_LAYER_COMPRESSION_NONE, make_kind<LASlayerFilter>},
    {LAS_LAYER_TRANSFORM, LAS_LAYER_FIELD_ALL, LAS_LAYER_COMPRESSION_NONE, make_kind<LASlayerTransform>},
    {LAS_LAYER_ADD_VLR, LAS_LAYER_FIELD_ALL, LAS_LAYER_COMPRESSION_NONE, make_kind<LASlayerAddVLR>},
};
// Keeps the table's length in step with the 24 kinds it is meant to hold.
static_assert(sizeof(LAYER_KINDS) / sizeof(LAYER_KINDS[0]) == 24);

// Linear search over the table; the first entry matching all three values wins, and null means no
// such kind.
const LayerKind* find_kind(U32 type, U32 fields, U32 compression) {
  for (const LayerKind& kind : LAYER_KINDS) {
    if (kind.type == type && kind.fields == fields && kind.compression == compression) return &kind;
  }
  return nullptr;
}

// Each step clears the lowest set bit, so the loop runs once per set bit. For 0b1011 it runs three
// times and returns 3.
U32 count_bits(U32 bits) {
  U32 count = 0;
  for (; bits; bits &= bits - 1) count++;
  return count;
}

}  // namespace

// Gives other files the byte count of a mask's header values, without exposing the table.
U32 las_layer_modification_size(U32 modification_mask) { return modification_size(modification_mask); }

const U8 number_return_map_04[8][8] = {
    {0, 1, 2, 3, 3, 3, 3, 3}, {1, 0, 1, 1, 1, 1, 1, 1}, {2, 1, 2, 3, 3, 3, 3, 3}, {3, 1, 3, 2, 3, 3, 3, 3},
    {3, 1, 3, 3, 2, 3, 3, 3}, {3, 1, 3, 3, 3, 2, 3, 3}, {3, 1, 3, 3, 3, 3, 2, 3}, {3, 1, 3, 3, 3, 3, 3, 2}};

// ------------------------------------------------------------------ the base

LASlayer::LASlayer(LASheader* header, U32 modification_mask, const char* description)
    : modification_mask(modification_mask), header(header) {
  // The stored size is the text's length without a terminator. A null description leaves the text
  // empty and its size 0.
  if (description) {
    this->description = description;
    description_size = (U32)this->description.size();
  }
}

LASlayer::~LASlayer() = default;

// The base handles no point data: writing and reading a point report failure, while
// update_laspoint accepts the point and leaves it unchanged.
bool LASlayer::write_point(const LASpointModified*) { return false; }

bool LASlayer::update_laspoint(const LASheader*, LASpoint*) const { return true; }

bool LASlayer::read_point(LASpoint*) { return false; }

// With a stream, the record header is written at once and point data follow it directly. Without
// one, point data collect in a little-endian in-memory array starting at 4096 bytes, and done
// writes the header and then those bytes.
bool LASlayer::init(ByteStreamOut* stream) {
  if (stream) {
    in_memory = false;
    stream_out = stream;
    return save_header(stream);
  }
  in_memory = true;
  // The stream class of the host's byte order writes little-endian numbers.
  if constexpr (Endian::IS_LITTLE_ENDIAN) {
    memory_out = std::make_unique<ByteStreamOutArrayLE>(4096);
  } else {
    memory_out = std::make_unique<ByteStreamOutArrayBE>(4096);
  }
  stream_out = memory_out.get();
  return true;
}

// Must follow the matching init. Whether data went straight to the stream or were held in memory,
// the record is finished by update_header, which patches its size and header values. Without a
// stream, in-memory data are dropped and nothing is written.
bool LASlayer::done(ByteStreamOut* stream) {
  if (in_memory && stream) {
    if (!save_header(stream)) return false;
    const U8* data = memory_out->getData();
    I64 left = memory_out->getSize();
    // One put takes at most 32 bits of length.
    while (left > 0) {
      // Copies in chunks because one put takes a 32-bit length. For example, 5,000,000,000 bytes
      // go as 4,294,967,295 and then 705,032,705.
      const U32 now = left > (I64)U32_MAX ? U32_MAX : (U32)left;
      if (!stream->putBytes(data, now)) {
        laserror("writing %u bytes from ByteStreamOutArray to stream", (U32)memory_out->getSize());
        return false;
      }
      data += now;
      left -= now;
    }
  }
  // The memory array is freed whether or not it was written out.
  if (in_memory) memory_out.reset();
  stream_out = nullptr;
  return update_header(stream);
}

// Only stores the stream the layer will read from; a null stream is an error.
bool LASlayer::init(ByteStreamIn* stream) {
  if (stream == nullptr) {
    laserror("pointer to ByteStreamIn is zero");
    return false;
  }
  stream_in = stream;
  return true;
}

// Drops the stream pointer without closing it; the stream belongs to the caller.
bool LASlayer::done(ByteStreamIn*) {
  stream_in = nullptr;
  return true;
}

// Runs once the record's bytes are all on the stream. It sets size to the bytes from
// start_position to the current end and rewrites the 8-byte size in place. It then seeks to
// start_position + header_size and rewrites the header values after update_lasheader has refreshed
// them. The rewrite has the same length as before, because the mask is unchanged, so the bytes
// after it stay intact. Finally it returns to the end so later records follow.
bool LASlayer::update_header(ByteStreamOut* stream) {
  if (stream == nullptr) return true;
  size = stream->tell() - start_position;
  if (!stream->seek(start_position) || !las_layer_write(stream, size)) {
    laserror("updating layer size");
    return false;
  }
  if (!stream->seek(start_position + header_size)) {
    laserror("writing LAS header modifications");
    return false;
  }
  if (!update_lasheader()) {
    laserror("updating LAS header");
    return false;
  }
  if (!save_lasheader_modifications(stream)) {
    laserror("writing LAS header modifications");
    return false;
  }
  return stream->seekEnd();
}

// ------------------------------------------------------------ record header

bool LASlayer::save_header(ByteStreamOut* stream) {
  // Remembered so update_header can come back and patch the size, which is written here with
  // whatever value it holds now.
  start_position = stream->tell();
  const U32 reserved = 0;
  const struct {
    const void* at;
    U32 width;
    const char* message;
  } fixed[] = {
      {&size, 8, "writing layer size"},
      {&type, 4, "writing layer type"},
      {&fields, 4, "writing layer fields"},
      {&compression, 4, "writing layer compression"},
      {&modification_mask, 4, "writing layer modification_mask"},
      {&ignore_mask, 4, "writing layer ignore_mask"},
      {&description_size, 4, "writing layer description_size"},
      {&reserved, 4, "writing layer reserved1"},
      {&reserved, 4, "writing layer reserved2"},
      {&header_size, 4, "writing layer header_size"},
  };
  // Written in the table's order, which is the file order; load_header reads the same table order
  // and the two must stay in step. Both reserved words are written as zero.
  for (const auto& field : fixed) {
    if (!las_layer_write(stream, field.at, field.width)) {
      laserror("%s", field.message);
      return false;
    }
  }
  if (!save_lasheader_modifications(stream)) {
    laserror("writing LAS header modifications");
    return false;
  }
  // Class words cover 256 classes, 32 to a word. Only words whose bit w is set in ignore_mask are
  // stored. For example, ignoring classes 2 and 40 sets words 0 and 1 (class 40 is bit 8 of word
  // 1), storing 8 bytes.
  if (ignore_mask & CLASS_WORDS) {
    for (U32 w = 0; w < 8; w++) {
      if (!(ignore_mask & (1u << w))) continue;
      if (!las_layer_write(stream, ignore_classification_mask[w])) {
        laserror("writing ignore_classification_mask[%d]", (int)w);
        laserror("writing LAS header modifications");
        return false;
      }
    }
  }
  // The text is stored as description_size raw bytes with no terminator.
  if (description_size && !stream->putBytes((const U8*)description.data(), description_size)) {
    laserror("writing description of size %u", description_size);
    laserror("writing layer description");
    return false;
  }
  // The base writes only the offset; kinds with settings write their own header here.
  if (!save_specialized_header(stream)) {
    laserror("writing specialized header");
    return false;
  }
  return true;
}

// Values are taken from the current header, in table order, for each bit set in the mask.
bool LASlayer::save_lasheader_modifications(ByteStreamOut* stream) const {
  for (const ModifiedField& field : MODIFIED_FIELDS) {
    if (!(modification_mask & field.bit)) continue;
    for (U32 i = 0; i < field.count; i++) {
      if (!las_layer_write(stream, field.at(*header, i), field.width)) {
        laserror("writing modified %s", field_name(field, i).c_str());
        return false;
      }
    }
  }
  return true;
}

// Reads the record in the order save_header writes it: fixed fields, header values, class words,
// then description. Both reserved words go into one local and are discarded. The kind's own header
// is read later, in load.
bool LASlayer::load_header(ByteStreamIn* stream) {
  start_position = stream->tell();
  U32 reserved = 0;
  struct {
    void* at;
    U32 width;
    const char* message;
  } fixed[] = {
      {&size, 8, "reading layer size"},
      {&type, 4, "reading layer type"},
      {&fields, 4, "reading layer fields"},
      {&compression, 4, "reading layer compression"},
      {&modification_mask, 4, "reading layer modification_mask"},
      {&ignore_mask, 4, "reading layer ignore_mask"},
      {&description_size, 4, "reading layer description_size"},
      {&reserved, 4, "reading layer reserved1"},
      {&reserved, 4, "reading layer reserved2"},
      {&header_size, 4, "reading layer header_size"},
  };
  for (const auto& field : fixed) {
    if (!las_layer_read(stream, field.at, field.width)) {
      laserror("%s", field.message);
      return false;
    }
  }
  return load_lasheader_modifications(stream) && load_laspoint_ignores(stream) && load_description(stream);
}

bool LASlayer::load_lasheader_modifications(ByteStreamIn* stream) {
  // The record counts say how many records the header holds, which a writer
  // walks: a layer cannot make them claim others, also when its values end
  // early.
  const U32 vlrs_held = header->number_of_variable_length_records;
  const U32 evlrs_held = header->number_of_extended_variable_length_records;
  bool read = true;
  // Values are read straight into the shared header. On a failure part-way, those already read
  // stay in it; only the two record counts are put back.
  for (const ModifiedField& field : MODIFIED_FIELDS) {
    if (!(modification_mask & field.bit)) continue;
    for (U32 i = 0; read && i < field.count; i++) {
      if (!las_layer_read(stream, field.at(*header, i), field.width)) {
        laserror("reading modified %s", field_name(field, i).c_str());
        laserror("reading LAS header modifications");
        read = false;
      }
    }
    if (!read) break;
  }
  if (!read) {
    header->number_of_variable_length_records = vlrs_held;
    header->number_of_extended_variable_length_records = evlrs_held;
    return false;
  }
  // For example, if the header holds 3 records and the layer stores 5, a warning is given and the
  // count goes back to 3.
  if (header->number_of_variable_length_records != vlrs_held) {
    LASMessage(WARNING, "ignoring modified number_of_variable_length_records %u: the header holds %u records",
               header->number_of_variable_length_records, vlrs_held);
    header->number_of_variable_length_records = vlrs_held;
  }
  // The extended count is compared only while header->evlrs is set.
  if (header->evlrs && header->number_of_extended_variable_length_records != evlrs_held) {
    LASMessage(WARNING,
               "ignoring modified number_of_extended_variable_length_records %u: the header holds %u records",
               header->number_of_extended_variable_length_records, evlrs_held);
    header->number_of_extended_variable_length_records = evlrs_held;
  }
  return true;
}

// Reads the same words save_header wrote: one 32-bit word for each of bits 0 to 7 that is set.
bool LASlayer::load_laspoint_ignores(ByteStreamIn* stream) {
  if (!(ignore_mask & CLASS_WORDS)) return true;
  for (U32 w = 0; w < 8; w++) {
    if (!(ignore_mask & (1u << w))) continue;
    if (!las_layer_read(stream, ignore_classification_mask[w])) {
      laserror("reading ignore_classification_mask[%d]", (int)w);
      laserror("reading LAS point ignores");
      return false;
    }
  }
  return true;
}

bool LASlayer::load_description(ByteStreamIn* stream) {
  description.clear();
  if (description_size == 0) return true;
  // The size comes from the file: it must not size a buffer beyond its bytes.
  const I64 left = las_layer_bytes_left(stream);
  // A negative count from las_layer_bytes_left skips this check. For example, a size of 1000 with
  // 10 bytes left fails before any buffer is sized.
  if (left >= 0 && (U64)description_size > (U64)left) {
    laserror("description of size %u runs past the end of the layer file", description_size);
    laserror("reading layer description");
    return false;
  }
  description.resize(description_size);
  if (!las_layer_read_bytes(stream, description.data(), description_size)) {
    description.clear();
    laserror("reading description of size %u", description_size);
    laserror("reading layer description");
    return false;
  }
  // Held as text: it ends at its first terminator.
  description.resize(strlen(description.c_str()));
  return true;
}

// Offset 2 counts just the offset's own two bytes, so the data follow at once.
bool LASlayer::save_specialized_header(ByteStreamOut* stream) {
  const U16 offset_to_data = 2;
  if (!las_layer_write(stream, offset_to_data)) {
    laserror("writing layer specialized header offset_to_data");
    return false;
  }
  return true;
}

bool LASlayer::load_specialized_header(ByteStreamIn* stream) {
  U16 offset_to_data = 0;
  if (!las_layer_read(stream, offset_to_data)) {
    laserror("reading layer specialized offset_to_data");
    return false;
  }
  // The offset counts its own two bytes, so anything below 2 cannot be valid.
  if (offset_to_data < 2) {
    laserror("offset_to_data %d < 2", (int)offset_to_data);
    return false;
  }
  // Bytes beyond what the base knows are skipped. For example, an offset of 6 skips 4 bytes.
  if (!las_layer_skip(stream, offset_to_data - 2u)) {
    laserror("reading extra bytes");
    return false;
  }
  return true;
}

// ------------------------------------------------------------------ factory

void LASlayer::take_record_from(const LASlayer& scratch) {
  start_position = scratch.start_position;
  size = scratch.size;
  fields = scratch.fields;
  type = scratch.type;
  compression = scratch.compression;
  modification_mask = scratch.modification_mask;
  ignore_mask = scratch.ignore_mask;
  memcpy(ignore_classification_mask, scratch.ignore_classification_mask, sizeof(ignore_classification_mask));
  header_size = scratch.header_size;
  header = scratch.header;
  description = scratch.description;
  description_size = scratch.description_size;
  in_memory = scratch.in_memory;
  stream_out = scratch.stream_out;
  stream_in = scratch.stream_in;
}

// Runs on a scratch layer. It reads the common record header, finds the kind for its triple, makes
// it over the same LAS header, copies the record into it, and lets the kind read its own header.
// The caller owns the returned layer. On any failure it returns null, and the unique_ptr deletes
// the partly loaded kind. A failed load_header also reports the layer as unknown, with whatever
// triple was read.
LASlayer* LASlayer::load(ByteStreamIn* stream) {
  const LayerKind* kind = nullptr;
  if (!load_header(stream) || (kind = find_kind(type, fields, compression)) == nullptr || kind->make == nullptr) {
    laserror("unknown layer of type %u fields %u compression %u", type, fields, compression);
    return nullptr;
  }
  std::unique_ptr<LASlayer> layer(kind->make(header));
  layer->take_record_from(*this);
  if (!layer->load_specialized_header(stream)) {
    laserror("loading specialized header for LASlayer");
    return nullptr;
  }
  return layer.release();
}

// ------------------------------------------------------------------ listing

bool LASlayer::print(FILE* file, bool description_only) const {
  // Description-only output prints the text alone, even when it is empty.
  if (description_only) {
    fprintf(file, "%s\n", description.c_str());
    return true;
  }
  fprintf(file, "  start_position     %9lld\n", (long long)start_position);
  fprintf(file, "  size               %9lld\n", (long long)size);
  fprintf(file, "  type               %9d (%s)\n", (int)type, type_name(type));
  fprintf(file, "  fields             %9d (%s)\n", (int)fields, field_name(fields));
  fprintf(file, "  compression        %9d (%s)\n", (int)compression, compression_name(compression));
  fprintf(file, "  modification_mask  %9d", (int)modification_mask);
  if (modification_mask) {
    fprintf(file, " (");
    // Bits 0 to 22 are listed, skipping bit 2, which has no word. The backspace steps back over
    // the trailing space before ")".
    for (U32 bit = 0; bit < 23; bit++) {
      if ((modification_mask & (1u << bit)) && MODIFICATION_WORDS[bit]) fprintf(file, "%s ", MODIFICATION_WORDS[bit]);
    }
    fprintf(file, "\b)");
  }
  fprintf(file, "\n");
  fprintf(file, "  ignore_mask        %9d ", (int)ignore_mask);
  if (ignore_mask & CLASS_WORDS) {
    fprintf(file, "-ignore_class ");
    for (U32 c = 0; c < 256; c++) {
      if (ignore_classification_mask[c / 32] & (1u << (c % 32))) fprintf(file, "%d ", (int)c);
    }
  }
  // Return rules sit in bits 8 to 11. Without 0x8, bits 0x1 and 0x2 read as "first/last of many";
  // with 0x8 they read as "first/last"; 0x8 alone reads as single. For example, 0x900 lists
  // "-ignore_first", 0x800 lists "-ignore_single" and 0x100 lists "-ignore_first_of_many". 0x4
  // adds intermediate in every case.
  const U32 returns = (ignore_mask >> 8) & 0xF;
  if (returns) {
    if (!(returns & 0x8)) {
      if (returns & 0x1) fprintf(file, "-ignore_first_of_many ");
      if (returns & 0x2) fprintf(file, "-ignore_last_of_many ");
    } else if (returns & 0x3) {
      if (returns & 0x1) fprintf(file, "-ignore_first ");
      if (returns & 0x2) fprintf(file, "-ignore_last ");
    } else {
      fprintf(file, "-ignore_single ");
    }
    if (returns & 0x4) fprintf(file, "-ignore_intermediate ");
  }
  if (ignore_mask & SYNTHETIC) fprintf(file, "-ignore_synthetic ");
  if (ignore_mask & KEYPOINT) fprintf(file, "-ignore_keypoint ");
  if (ignore_mask & WITHHELD) fprintf(file, "-ignore_withheld ");
  if (ignore_mask & OVERLAP) fprintf(file, "-ignore_overlap ");
  fprintf(file, "\n");
  fprintf(file, "  header_size        %9d\n", (int)header_size);
  fprintf(file, "  modification size  %9u\n", modification_size(modification_mask));
  // Four bytes per stored class word. For example, words 0 and 1 give 8.
  fprintf(file, "  ignore size        %9u\n", 4 * count_bits(ignore_mask & CLASS_WORDS));
  fprintf(file, "  description size   %9u\n", description_size);
  fprintf(file, "  description           %s\n", description.c_str());
  return true;
}

// ------------------------------------------------------- pointwise coding

LASlayerPointwise::LASlayerPointwise(LASheader* header, U32 modification_mask, const char* description,
                                     U32 bit_models)
    : LASlayer(header, modification_mask, description), bit_models(bit_models) {}

LASlayerPointwise::~LASlayerPointwise() = default;

// Models are dropped first, so each record is coded from fresh models, which bit_model creates on
// first use. The encoder writes to stream_out, so init must have run.
bool LASlayerPointwise::start_encoder() {
  for (auto& model : bit_models) model.reset();
  encoder = std::make_unique<ArithmeticEncoder>();
  return encoder->init(stream_out);
}

// The coder's done writes out its pending code. The models are dropped with it so the next start
// begins fresh.
void LASlayerPointwise::finish_encoder() {
  if (encoder) encoder->done();
  for (auto& model : bit_models) model.reset();
  encoder.reset();
}

// Fresh models here match the fresh models the encoder started from; otherwise the decoded bits
// would differ.
bool LASlayerPointwise::start_decoder(ByteStreamIn* stream) {
  for (auto& model : bit_models) model.reset();
  decoder = std::make_unique<ArithmeticDecoder>();
  // The code starts with four bytes; a record that ends first has none.
  try {
    return decoder->init(stream, true);
  } catch (int) {
    laserror("reading start of pointwise code");
    return false;
  }
}

void LASlayerPointwise::finish_decoder() {
  if (decoder) decoder->done();
  for (auto& model : bit_models) model.reset();
  decoder.reset();
}

// The context must be below the count given to the constructor, since it indexes the model store
// unchecked. Models are made and initialised on their first use after each reset.
ArithmeticBitModel* LASlayerPointwise::bit_model(U32 context) {
  std::unique_ptr<ArithmeticBitModel>& model = bit_models[context];
  if (!model) {
    model = std::make_unique<ArithmeticBitModel>();
    model->init();
  }
  return model.get();
}

// --------------------------------------------------- models and settings

std::unique_ptr<ArithmeticModel> las_layer_symbol_model(U32 symbols, bool for_encoder) {
  // Null when the model's init reports non-zero.
  auto model = std::make_unique<ArithmeticModel>(symbols, for_encoder);
  if (model->init() != 0) return nullptr;
  return model;
}

// Writes a U16 offset of 2 plus one per setting, then one byte per setting in span order. For
// example, three settings give offset 5 and 5 bytes in all. las_layer_load_settings must be given
// the settings in the same order.
bool las_layer_save_settings(ByteStreamOut* stream, const LASlayerHeaderWords& words,
                             std::span<const LASlayerSetting> settings) {
  const U16 offset_to_data = (U16)(2 + settings.size());
  if (!las_layer_write(stream, offset_to_data)) {
    laserror("writing %s offset_to_data", words.writing);
    return false;
  }
  for (const LASlayerSetting& setting : settings) {
    if (!stream->putByte(setting.value)) {
      laserror("writing %s %s", words.writing, setting.name);
      return false;
    }
  }
  return true;
}

bool las_layer_load_settings(ByteStreamIn* stream, const LASlayerHeaderWords& words,
                             std::span<LASlayerSetting> settings) {
  U16 offset_to_data = 0;
  if (!las_layer_read(stream, offset_to_data)) {
    laserror("reading %s offset_to_data", words.specialized);
    return false;
  }
  // The offset must reach at least past every known setting. For example, with 3 settings an
  // offset of 4 fails, and an offset of 7 reads 3 bytes and skips 2 extra.
  const U32 least = (U32)(2 + settings.size());
  if (offset_to_data < least) {
    laserror("%s has offset_to_data %d < %u", words.specialized, (int)offset_to_data, least);
    return false;
  }
  for (LASlayerSetting& setting : settings) {
    if (!las_layer_read(stream, setting.value)) {
      laserror("reading %s %s", words.settings, setting.name);
      return false;
    }
  }
  if (!las_layer_skip(stream, offset_to_data - least)) {
    laserror("reading %s extra bytes", words.extra);
    return false;
  }
  return true;
}
