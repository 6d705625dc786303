// The header of a layer file ("LAYF"): signature, version, the number of
// layer records, and a copy of the main fields of the point file's header as
// it was when the layer file was made, by which the layer file is recognised
// as belonging to its point file. The layer records follow right after it,
// whatever offset_to_layers says beyond its check.
#pragma once

#include "core/mydefs.hpp"

class ByteStreamIn;
class ByteStreamOut;
class LASheader;

// The header's own fields, then the copy, then the LAS 1.4 part of the copy
// (written when the copied header is of LAS 1.4 or later).
constexpr U32 LAS_LAYER_FILE_OWN_FIELDS_SIZE = 56;
constexpr U32 LAS_LAYER_FILE_COPY_SIZE = 220;
constexpr U32 LAS_LAYER_FILE_LAS14_PART_SIZE = 128;
constexpr U32 LAS_LAYER_FILE_HEADER_SIZE = LAS_LAYER_FILE_OWN_FIELDS_SIZE + LAS_LAYER_FILE_COPY_SIZE;
constexpr U32 LAS_LAYER_FILE_HEADER_SIZE_14 = LAS_LAYER_FILE_HEADER_SIZE + LAS_LAYER_FILE_LAS14_PART_SIZE;
static_assert(LAS_LAYER_FILE_HEADER_SIZE == 276 && LAS_LAYER_FILE_HEADER_SIZE_14 == 404);

class LASlayerFileHeader {
 public:
  char file_signature[4] = {'L', 'A', 'Y', 'F'};
  char file_encoding[4] = {'B', 'I', 'N', '\n'};
  U8 version_major = 0;
  U8 version_minor = 0;
  U16 version_release = 0;
  U32 compression = 0;
  U32 num_layers = 0;
  U32 offset_to_layers = LAS_LAYER_FILE_HEADER_SIZE;
  I64 reserved[4] = {0, 0, 0, 0};
  // The copy held the LAS 1.4 part.
  bool has_las14_part = false;
  // The point counts of the copy, as read.
  U32 number_of_point_records = 0;
  U64 extended_number_of_point_records = 0;
  // The point format, record length and bounding box of the copy, as read
  // (min x, min y, min z, max x, max y, max z).
  U8 point_data_format = 0;
  U16 point_data_record_length = 0;
  F64 box[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

  // Writes the whole header at the stream position, the copy taken from
  // `header` (the header of the point file's reader).
  bool save(ByteStreamOut* stream, const LASheader* header, U32 num_layers);
  // Reads the header at the stream position and checks it against `header`
  // (the point file's header as read), field by field; the stream then stands
  // at the first layer record. Appending to a layer file (rather than
  // applying it) makes a different global encoding an error and words some
  // messages differently. False after an error.
  bool read_and_check(ByteStreamIn* stream, const LASheader* header, bool appending);
  // The points of the point file the layer file was made for, as the copy
  // read counts them.
  I64 point_count() const;
  // After read_and_check: whether the layer file was made for a point file
  // of as many points as `header` counts. Layers of another version of the
  // point file would change the wrong points; ERROR naming both files and
  // both counts, false.
  // A layer file made for `stated` points (the count the point file's header
  // states, where the reader counts its points itself) is taken too.
  bool check_point_count(const LASheader* header, I64 stated, const char* layer_file, const char* point_file) const;
  // After read_and_check: a WARNING, once per layer file, where the point
  // format, the record length or the bounding box (by more than half a step
  // of the scale factors) of `header` differ from those the layer file was
  // made for. Layers change points by their place in the file: those of
  // another file of as many points would change the wrong ones.
  void warn_other_points(const LASheader* header, const char* layer_file, const char* point_file) const;
};
