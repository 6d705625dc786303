// A reader that presents several input files of one format as a single point
// stream with a single header. open() makes one pass over the files' headers
// to build the merged header (union of counts and bounding boxes, and a point
// layout that holds the fields and attributes of every file) and to choose
// how points must be re-quantised when scale factors or offsets differ or the
// union no longer fits 32-bit coordinates; reading then opens the files one
// after the other, handing each the filter, transform, area query and spatial
// index, and skips files whose box misses the area.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/lasreader.hpp"
#include "core/lasreadopener.hpp"
#include "formats/lasreader_ply.hpp"

struct LASreaderArgs;

// Helpers that the buffered reader shares.
//
// The device and inode of a regular file: every name of it (another spelling
// of the path, a link) gives the same. False for anything else: a pipe or a
// device gives other bytes at each reading, so two names of it are not one
// file read twice.
using LASfileIdentity = std::pair<U64, U64>;
bool las_regular_file_identity(const char* file_name, LASfileIdentity& identity);
// False, with "file name pointer is NULL", the folder's error below or "file
// '%s' cannot be opened", for a name that cannot be opened for reading.
bool las_file_can_be_read(const char* file_name);
// True, after "input '%s' is a folder, not a file of points ...", for a folder.
bool las_refuse_folder(const char* file_name);
// True, after an ERROR saying what the file is and how to read it, for an
// input whose name makes it text (or that "-itxt" makes text, `as_text`)
// but whose bytes begin as those of a LAS or VMB file: read as text, it
// would give lines of binary bytes and no point. Standard input (its bytes
// held) is text by "-itxt" alone.
bool las_refuse_las_as_text(const char* file_name, bool as_text = false);
// True when an axis with bounds min..max does not fit 32-bit integers at that
// offset and scale factor.
bool las_bounds_overflow(F64 min, F64 max, F64 offset, F64 scale);
// Widens the scale factor, else moves the offset, of one axis (0 x, 1 y, 2 z)
// so that the header's bounds fit 32-bit integers, with a warning for each
// change; sets `rescale` or `reoffset` when it changed one. False after an
// error when no scale factor can.
bool las_widen_to_bounds(LASheader& header, int axis, bool& rescale, bool& reoffset);
// The box of the points of the LAS or VMB file `file_name`, as its own scale
// factors and offsets place them, read through a reader of its own without
// filter, transform or area; in the order of LASinventory::bounding_box
// (max_x, min_x, max_y, min_y, max_z, min_z). False when no point was read.
bool las_box_of_points(const char* file_name, LASreadOpener* opener, F64 box[6]);
// The header's box becomes `box`, in the order above.
void las_set_box(LASheader& header, const F64 box[6]);
// The header's box becomes `box`, given as min_x, min_y, max_x, max_y, min_z,
// max_z: the order in which the merged and buffered readers keep boxes.
void las_set_min_max_box(LASheader& header, const F64 box[6]);
// When the box in the header of that file cannot be that of its points (out
// of order, or beyond what 32-bit raw integers reach at its scale factors and
// offsets, as a box holding the raw integers instead of coordinates is), the
// box of its points replaces it, with a warning once per file; true then.
bool las_take_box_of_points(const char* file_name, LASreadOpener* opener, LASheader& header);
// The warning, once per file, that the box of its points takes the place of
// the box in its header: "the bounding box in the header of '%s' is not that
// of its points. the box of the points is used".
void las_warn_box_of_points(const char* file_name);
// The bytes of the header's point records beyond the fields of its point
// format (its extra bytes); the whole record for a format no LAS file has.
// Records of two formats that differ in nothing else differ in their size:
// that is no fact of its own.
I32 las_bytes_beyond_format(const LASheader& header);
// Lays the point out for the header's point format (its compressor's items,
// else those of the format and record length), linked to the header's scaling
// and attributes. False after "unknown point type %d with point size %d", or
// without a message for an item list no point can take.
bool las_init_point_for_header(LASpoint& point, LASheader& header);

// Owns the file reader of its format, the file list with the file IDs and
// bounding boxes, and its settings; borrows the opener, filter and transform.
class LASreaderMerged : public LASreader {
 public:
  explicit LASreaderMerged(LASreadOpener* opener);
  ~LASreaderMerged() override;

  // The format of the file reader, once a name was added; 0 before.
  I32 get_format() const override;
  // Filter and transform only take effect in each file reader.
  void set_filter(LASfilter* filter) override;
  void set_transform(LAStransform* transform) override;
  // The areas set the header's box to the area and pick the files to open;
  // each file reader applies the area to its points.
  bool inside_tile(const F32 ll_x, const F32 ll_y, const F32 size) override;
  bool inside_circle(const F64 center_x, const F64 center_y, const F64 radius) override;
  bool inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y) override;
  // Stored and handed to each file; false when the merged header has no COPC info.
  bool inside_copc_depth(const U8 mode, const I32 depth, const F32 resolution) override;
  // Merged input cannot seek.
  bool seek(const I64) override { return false; }
  ByteStreamIn* get_stream() const override { return nullptr; }
  void close(const bool close_stream = true) override;
  bool read_point_default() override;

  // User scale factors and offsets: three values are copied; null clears. A
  // scale factor of 0 leaves that axis at the files' scale.
  void set_scale_factor(const F64* scale_factor);
  void set_offset(const F64* offset);
  void set_parse_string(const char* parse_string);
  void set_skip_lines(I32 skip_lines) { this->skip_lines = skip_lines; }
  void set_populate_header(bool populate_header) { this->populate_header = populate_header; }
  void set_keep_lastiling(bool keep_lastiling) { this->keep_lastiling = keep_lastiling; }
  void set_translate_intensity(F32 value) { translate_intensity = value; }
  void set_scale_intensity(F32 value) { scale_intensity = value; }
  void set_translate_scan_angle(F32 value) { translate_scan_angle = value; }
  void set_scale_scan_angle(F32 value) { scale_scan_angle = value; }
  void set_io_ibuffer_size(I32 io_ibuffer_size) { this->io_ibuffer_size = io_ibuffer_size; }
  // 0 file order, 1 spatial order, 2 depth order; anything else is file order.
  void set_copc_stream_order(U8 copc_stream_order) { this->copc_stream_order = copc_stream_order < 3 ? copc_stream_order : 0; }
  // Not 0: the points of file i get the source ID of its file ID + 1, or this
  // value + i without IDs. The merged header's file source ID becomes 0.
  void set_files_are_flightlines(I32 files_are_flightlines);
  // The points of each file get that file's source ID; the merged one becomes 0.
  void set_apply_file_source_ID(bool apply_file_source_ID);
  // The run writes a projection of its own over every point: files whose
  // projection records differ from the first file's need no warning.
  void set_projection_replaced(bool projection_replaced) { this->projection_replaced = projection_replaced; }
  // The merged points go into a layout of another reader's (a tile's buffer):
  // they keep the first file's point format and attributes.
  void set_layout_of_first(bool layout_of_first) { this->layout_of_first = layout_of_first; }
  // The colour layout of PLY files decided over more files than these (a
  // tile and its neighbours; copied); null: decided over these files.
  void set_ply_colours(const LASplyColours* colours);

  // False, with an error, for a null name, a file that cannot be opened or a
  // file of another format than those added before; false with a warning
  // naming both names for a file added before under any name, which is read
  // once.
  bool add_file_name(const char* file_name);
  bool add_file_name(const char* file_name, U32 ID);
  // Builds the merged header from every file's header; called once.
  bool open();
  // Starts a new pass from the first file; the opener applies the area again.
  bool reopen();
  // Back to the state after construction.
  void clean();

  U32 get_file_name_number() const { return (U32)file_names.size(); }
  // Files opened or skipped in this pass.
  U32 get_file_name_current() const { return file_name_current; }
  bool has_file_IDs() const { return has_IDs; }
  U32 get_file_ID(U32 index) const { return index < file_IDs.size() ? file_IDs[index] : 0; }
  // Whether points are re-quantised to the merged scale factors or offsets.
  bool get_rescale() const { return rescale; }
  bool get_reoffset() const { return reoffset; }
  const LASreader* get_file_reader() const { return file_reader.get(); }
  // The point formats of the files, each once, the first file's first.
  const std::vector<U8>& get_point_types() const { return point_types; }

 private:
  // What the file readers are made and opened with; with `scale` or `offset`
  // the variant that re-quantises to them.
  LASreaderArgs reader_args(const F64* scale, const F64* offset) const;
  // A file reader of the files' format, so made.
  std::unique_ptr<LASreader> make_file_reader(const F64* scale, const F64* offset) const;
  // Opens file `index` on the file reader; in the header pass with the small
  // buffer, and with `header_only` a LAS file for its header alone. False
  // after its error.
  bool open_file(U32 index, bool header_pass, bool header_only = false);
  // Opens file `index` (not the first) for the header pass: LAS files for
  // their header alone where the merged points have no extra bytes and the
  // file's records are laid out as the first file's without wave packets,
  // else with their records, which hold the attributes and wave packet
  // descriptors. False after its error.
  bool open_later_header(U32 index);
  // PLY files keep their colours in one layout: as attributes for all where
  // one needs them so (each file's colours surveyed before the header pass).
  // False after an error.
  bool decide_ply_colours();
  // Every file's header into the merged header; the boxes of the files.
  bool read_headers();
  // A file's point count; one beyond what a legacy count can say no more
  // than its point block holds when its records are not compressed.
  I64 points_held(LASheader& file) const;
  void take_first_header(LASheader& file, I64 count);
  void merge_header(LASheader& file, I64 count, U32 index);
  void compare_layout(const LASheader& file, U32 index);
  // Notes the axes on which file `index` lies on a finer or shifted grid than
  // the merged scale factors and offsets, whose points are then watched for
  // coordinates rounded onto the merged grid; warns at once for a format that
  // cannot tell.
  void check_digits(const LASheader& file, U32 index);
  // "coordinates of '%s' are rounded to the scale factors ... finer digits are lost"
  void warn_lost_digits(U32 index) const;
  // Whether an attribute of either header has no same-named one with the
  // same values in the other.
  bool attributes_lost(const LASheader& file, U32 index) const;
  // The first file's point format and attributes start the merged layout.
  void start_layout();
  // The layout grows by what file `index` has that it lacks: the smallest
  // point format that holds the fields of both, the file's attributes not
  // yet in it (a name taken by other values gets a suffix, said), its
  // undescribed extra bytes, and its wave packet descriptors.
  void add_to_layout(const LASheader& file, U32 index);
  // The wave packet descriptors of file `index`, whose points have wave
  // packets, join the merged header's: each under its own number where that
  // is free or holds the same descriptor, else under the number of the same
  // descriptor or the highest free one, its points' numbers following it
  // (said); where no number is free, a warning names the descriptors that
  // differ.
  void add_wave_packet_descriptors(const LASheader& file, U32 index);
  // The index in the layout of the attribute whose bytes mean what those of
  // `attribute` of a file mean; -1 when there is none.
  I32 layout_attribute(const LASattributeDescriptor& attribute) const;
  // The merged header gets the layout where it differs from the first
  // file's: point format, version, record length and attributes. False after
  // an error.
  bool decide_layout();
  // The union box and, with `with_records`, the number of point records grow
  // by a file's, with its counts by return.
  void add_counts_and_box(const LASheader& file, bool with_records);
  void apply_user_scaling();
  bool init_point();
  // Scale factor and offset of one axis so that the union box fits 32-bit
  // integers; false after an error when no scale factor can.
  bool widen(int axis);
  // File `index`'s header box, unless it cannot be that of its points: then
  // the box of its points, with a warning. Into the header and the file's box.
  void keep_box(LASheader& file, I64 points, U32 index);
  // The union box from the points of every file, when the union of the
  // headers' boxes does not fit the merged scale factors and offsets: a box
  // that only claims more must not coarsen them.
  void confirm_union_box();
  // The stored box of file `index` (min x, min y, max x, max y, min z, max z).
  F64* box_of(U32 index) { return &bounding_boxes[BOX_VALUES * (size_t)index]; }
  const F64* box_of(U32 index) const { return &bounding_boxes[BOX_VALUES * (size_t)index]; }
  // A point that the re-quantisation to the merged header could not hold.
  bool report_overflow() const;
  bool open_next_file();
  void attach_index(const char* name);
  // How the open file's extra bytes become the merged point's: by position
  // when the layouts agree, else attribute by attribute, matched by name.
  void map_extra_bytes();
  void remap_extra_bytes();
  void check_projection(U32 index);
  void set_point_source(U32 index);
  void hand_down();
  // Counts of formats whose header knows them only once the file was read.
  void update_header_after_file();
  // A file's bounding box misses the area set in the header.
  bool misses_area(U32 index) const;

  // An attribute of the merged points: as the merged header names it, and as
  // the files that hold it have it (`source`), from file `file` on, with the
  // point formats of those files (bit f for format f).
  struct LayoutAttribute {
    LASattributeDescriptor descriptor;
    LASattributeDescriptor source;
    U32 file = 0;
    U32 formats = 0;
  };

  std::unique_ptr<LASreader> file_reader;
  // The layout of the merged points, decided over every file with points by
  // the header pass: the point format, the attributes, and the most extra
  // bytes beyond its attributes that a file has. After open, the sources of
  // the merged header's attributes.
  U8 layout_format = 0;
  std::vector<LayoutAttribute> layout_attributes;
  I32 layout_undescribed = 0;
  std::vector<LASattributeDescriptor> attribute_sources;
  // The files' row of the format table, once a name was added.
  const LASformat* format = nullptr;
  // A file's point format differs from the first's (said once the merged
  // format is decided, or by the reader whose layout the points take): the
  // first such format; every format, each once.
  bool point_type_change = false;
  U8 other_point_type = 0;
  std::vector<U8> point_types;
  bool point_size_change = false;
  bool attribute_change = false;
  bool rescale = false;
  bool reoffset = false;
  bool has_user_scale_factor = false;
  F64 user_scale_factor[3] = {0.0, 0.0, 0.0};
  bool has_user_offset = false;
  F64 user_offset[3] = {0.0, 0.0, 0.0};
  I32 files_are_flightlines = 0;
  bool apply_file_source_ID = false;
  F32 translate_intensity = 0.0f;
  F32 scale_intensity = 1.0f;
  F32 translate_scan_angle = 0.0f;
  F32 scale_scan_angle = 1.0f;
  bool has_parse_string = false;
  std::string parse_string;
  I32 skip_lines = 0;
  bool populate_header = false;
  bool keep_lastiling = false;
  bool projection_replaced = false;
  bool layout_of_first = false;
  std::optional<LASplyColours> given_ply_colours;
  std::optional<LASplyColours> ply_colours;  // decided by open
  U32 file_name_current = 0;
  I32 io_ibuffer_size = 262144;
  U8 copc_stream_order = 0;
  std::vector<std::string> file_names;
  // The regular files added, each with the index of its name.
  std::map<LASfileIdentity, U32> file_identities;
  // An ID per name once one name came with an ID (0 for names without).
  bool has_IDs = false;
  std::vector<U32> file_IDs;
  // Per file: min x, min y, max x, max y, min z, max z; an empty file's box
  // meets no area.
  static constexpr size_t BOX_VALUES = 6;
  std::vector<F64> bounding_boxes;
  // Per file: its box is that of its points, not its header's.
  std::vector<bool> box_of_points;
  // The file reader's re-quantisation to the merged header, when it has one.
  LASrequantiser* requantiser = nullptr;
  // Per file, the axes (bit 0 x, 1 y, 2 z) on which its points may lose
  // digits to the merged grid, until one did; and those of the open file.
  std::vector<U8> digits_at_risk;
  U8 file_digits_at_risk = 0;
  // The file whose scale factors and offsets the merged header took.
  U32 scaling_source = 0;
  // The projection records of the first file, and the files compared with
  // them in this run (each is warned of once).
  std::string first_projection;
  std::vector<bool> projection_compared;
  // A run of extra bytes copied from the open file's point to the merged one.
  struct ExtraBytesRun {
    I32 to = 0;
    I32 from = 0;
    I32 size = 0;
  };
  // Set when the open file's extra bytes do not lie where the merged point
  // has them: the merged bytes start as `extra_bytes_default` (each
  // attribute's no-data value, else zeros) and the runs are copied over it.
  bool extra_bytes_remapped = false;
  std::vector<U8> extra_bytes_default;
  std::vector<ExtraBytesRun> extra_bytes_runs;
  // The file that gave the merged header each wave packet descriptor (by its
  // number); per file whose descriptors were renumbered, the merged number
  // of each of its numbers (empty for the others); that of the open file.
  std::vector<U32> wave_descriptor_files;
  std::vector<std::vector<U8>> wave_renumbering;
  const U8* file_wave_renumbering = nullptr;
  // open() built the header and the point.
  bool opened = false;
  // The file reader holds an open file of this pass.
  bool file_open = false;
};
