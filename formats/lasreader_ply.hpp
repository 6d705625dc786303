// Reader of the vertex element of a PLY file, ascii or binary in either byte
// order, presenting it as a LAS point stream: x, y and z become the
// coordinates, red, green and blue of any integer type the colour (as they
// are, 8 or 16 bits; where a value of a wider type does not fit 16 bits, the
// colour properties are attributes of their own types, with a warning), gray
// or intensity the intensity (an intensity with a fraction is refused unless
// a scale of the intensities is given), nx, ny and nz 16-bit attributes
// scaled by 0.00005 (each name whole, in any case), and every other vertex
// property an extra-bytes attribute of its own. An ascii value of an integer
// type is the number its token writes (1e2 is 100); one that is no whole
// number of the type (a fraction, bytes after the number, hex, a value beyond
// the type) is refused. The data
// of elements before the vertex element are stepped over; elements after it
// are not read.
//
// With a populate pass the file is read once for the header's box, counts and
// attribute ranges before the points are delivered (vertices fewer than the
// header claims are said then, and counted as they are); without one the
// header starts from the first vertex and grows while reading. Colours of
// types wider than 16 bits are looked at before the point is laid out: in the
// populate pass, else in a pass of their own; for files read together, by a
// survey of every file before the first is opened (survey_colours).
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/lasreader_foreign.hpp"

// Where the colour properties of PLY files go: into the colour channels, or
// into attributes, one per channel (red, green, blue) of the LAS attribute
// type given (0-based; NO_CHANNEL where a file has no such property) and of
// the name given. Colours of a float type are attributes always, of their
// own types. A file read alone decides by its values; files read together
// (merged, or a tile with its neighbours) decide over all of them, so that
// the points of every file keep their colours in one layout.
struct LASplyColours {
  static constexpr U8 NO_CHANNEL = 0xFF;
  bool as_attributes = false;
  std::array<U8, 3> types = {NO_CHANNEL, NO_CHANNEL, NO_CHANNEL};
  std::array<std::string, 3> names;  // of the properties; empty: the file's own
};

// Owns the header line buffer and the block of binary records (besides what
// the frame owns).
class LASreaderPLY : public LASreaderForeign {
 public:
  // At most this many vertex properties, of which at most this many become
  // attributes (their parse letters are the digits).
  static constexpr int MAX_PROPERTIES = 63;
  static constexpr int MAX_ATTRIBUTES = 10;

  explicit LASreaderPLY(LASreadOpener* opener);
  ~LASreaderPLY() override;
  I32 get_format() const override { return 8; }
  // By re-reading: forward reads and drops vertices; backward starts again at
  // the first vertex. False when the file cannot be repositioned.
  bool seek(const I64 index) override;
  // get_stream (none): the frame's.
  void close(const bool close_stream = true) override;
  bool read_point_default() override;
  virtual bool open(const char* file_name, U8 point_type = 0, bool populate_header = false);
  // Takes over `file`. The name is needed for the populate pass only.
  virtual bool open(FILE* file, const char* file_name = nullptr, U8 point_type = 0, bool populate_header = false);
  // Opens the same file again for another pass from the first vertex; the
  // header stays as the first pass left it.
  bool reopen(const char* file_name);
  // The colour layout of the PLY files `names` read together, surveyed
  // before any is opened: colours as attributes where any file needs them
  // so (said, as opening that file would say it), or where a channel is of
  // a float type in one file and of an integer type in another (said); each
  // channel then of the narrowest type that holds the values of every
  // file's property exactly (32-bit floats where a float meets integers of
  // 16 bits at most, 64-bit floats where unsigned and signed 32 bits, or
  // wider integers and floats, meet), named as every file names it, else
  // by its channel; else the colour channels, and float colours of one type
  // over all. `decided` stays empty where a file cannot be surveyed
  // (opening it reports why). False after an ERROR where a file cannot keep
  // its colour properties as attributes beside its others.
  bool decide_colours(std::span<const std::string> names, std::optional<LASplyColours>& decided);
  // The colour layout decided over the files read together, for every later
  // open (copied); null: each file decides by its values.
  void set_colours(const LASplyColours* colours);

  void set_translate_intensity(F32 translate_intensity) { this->translate_intensity = translate_intensity; }
  void set_scale_intensity(F32 scale_intensity) { this->scale_intensity = scale_intensity; }
  // Three values are copied; null clears.
  using LASreaderForeign::set_offset;
  using LASreaderForeign::set_scale_factor;

  F32 translate_intensity = 0.0f;
  F32 scale_intensity = 1.0f;

  // The open the variants wrap.
  using VariantOpen = bool(const char*, U8, bool);

 private:
  // The file gets a large stdio buffer: lines and records come in blocks.
  static constexpr size_t BUFFER_SIZE = 2621440;
  static constexpr FileOpening PLY_FILE = {"rb", BUFFER_SIZE, true};
  // An attribute the header parser found, before it becomes a descriptor.
  struct PendingAttribute {
    U8 data_type;  // LAS extra-bytes code, 1-based (1 U8 ... 10 F64)
    std::string name;
    std::string description;
    F64 scale;
    F64 offset;
    F64 pre_scale;
    F64 pre_offset;
    F64 no_data;  // 2e307: none
    int property = 0;      // the vertex property it holds
    bool renamed = false;  // its name had bytes other than printable ASCII
  };
  // Where a binary property lies in its record and what it becomes.
  struct BinaryField {
    U32 at;
    char type;    // type letter
    char target;  // parse letter
  };
  // Where an attribute lies in the point's extra bytes and how it is stored.
  struct AttributeSlot {
    U32 start;
    I32 type;  // 0-based LAS base type
    F64 value_scale;
    F64 value_offset;
    bool has_scale;
    bool has_offset;
  };
  class RecordBlock;

  // One letter per vertex property: what it is and how it is stored.
  char parse_string[MAX_PROPERTIES + 1] = {};
  char type_string[MAX_PROPERTIES + 1] = {};
  int properties = 0;
  std::vector<PendingAttribute> pending;
  std::vector<std::string> property_names;  // as the header gives them
  // Per property, the field it fills (its parse letter, X, Y or Z for a
  // normal), 0 for an attribute.
  std::string field_keys;
  // A property named for a field that an earlier one fills already: kept as
  // an attribute, said when the file is opened.
  struct Doubled {
    int property;
    int first;          // the property that fills the field
    const char* field;  // the field, as messages say it
  };
  std::vector<Doubled> doubled;
  bool binary = false;
  bool big_endian = false;
  bool populated = false;
  U8 point_type = 0;
  I64 declared_points = 0;  // the vertex count of the header
  I64 header_start = 0;     // file position of "ply", -1 unknown
  I64 data_start = 0;       // file position of the first vertex, -1 unknown
  bool vertex_element = false;
  // An element before the vertex element: its data come first and are
  // stepped over.
  struct SkippedProperty {
    char count_type;  // type letter of a list's count, 0 for no list
    char type;        // type letter of the value or of a list's items
  };
  struct SkippedElement {
    std::string name;
    I64 count;
    std::vector<SkippedProperty> properties;
  };
  std::vector<SkippedElement> before_vertex;

  // The current line of the header or of ascii data, with its line break.
  char* line = nullptr;
  size_t line_capacity = 0;
  size_t line_length = 0;

  std::vector<BinaryField> fields;
  U32 record_size = 0;
  std::unique_ptr<RecordBlock> block;
  AttributeSlot slots[MAX_ATTRIBUTES];
  // Each attribute of the current vertex as stored, for the header's ranges.
  F64 stored[MAX_ATTRIBUTES] = {};
  // Vertices of the data read in this pass; those left out as their x, y or
  // z is no finite number, and the index of the first. Said once per file.
  I64 vertices_read = 0;
  I64 not_finite = 0;
  I64 first_not_finite = 0;
  // What ended the vertices early: a value refused with an ERROR, or, while
  // the layout is decided, a colour beyond 16 bits.
  enum class Stop : U8 { NONE, REFUSED, COLOUR };
  Stop stop = Stop::NONE;
  bool deciding_layout = false;  // a colour beyond 16 bits is no ERROR then
  // The colour properties are attributes: a value did not fit 16 bits, or
  // the files read together decided so.
  bool colours_kept = false;
  std::optional<LASplyColours> shared_colours;  // decided over files read together
  U8 channels_laid_out = 0;  // bits of the channels whose colour property the header has given
  U8 integer_channels = 0;   // bits of the channels an integer-typed colour property fills
  // Per channel, the first colour property of a float type, -1 for none: an
  // attribute, the channel's colour where no integer property fills it.
  std::array<int, 3> float_colours = {-1, -1, -1};
  struct Beyond {
    I64 vertex;
    int property;
    std::string value;
  } beyond;  // the first colour value beyond 16 bits
  // Per property, the attribute name the first layout gave it: a layout made
  // again says only the names that changed.
  std::vector<std::string> names_said;
  std::string input_name;
  // Files whose left-out vertices, colours kept as attributes, and early end
  // were said: kept from open to open.
  std::vector<std::string> reported_files, reported_colours, reported_ends;

  bool read_line();
  // The text from position `at` of the current line, or its end.
  const char* line_at(size_t at) const { return line + (at < line_length ? at : line_length); }
  bool parse_header();
  bool parse_property();
  bool parse_skipped_property(SkippedElement& element);
  U64 bytes_left() const;
  bool skip_entry(const SkippedElement& element, U64& left);
  bool skip_elements_before_vertices();
  bool add_attribute(U8 data_type, const char* name, const char* description, F64 scale, F64 offset, F64 pre_scale,
                     F64 pre_offset, F64 no_data);
  // Warnings of names given twice or changed are not said when `quiet`.
  bool check_vertex(const char* name, bool quiet);
  bool lay_out(U8 requested_type, bool quiet);
  // The file's colour properties: the channels they fill (an integer type,
  // else a float type), their types and names.
  LASplyColours colour_properties() const;
  // After the header: the float colour properties that are their channel's
  // colour take the type and name decided over the files read together.
  void lay_out_float_colours();
  // The layout the file `file_name` asks for alone: the types of its colour
  // properties, and where one may hold a value beyond 16 bits, whether one
  // does (`beyond`). False where the file cannot be read so.
  bool survey_colours(const char* file_name, LASplyColours& colours);
  // "vertex 3 of 'f.ply' has 70000 in property 'red'": the first colour
  // beyond 16 bits.
  std::string beyond_text() const;
  // The warning that the colour properties are kept as attributes, once per
  // file; `said` names the first value beyond 16 bits (beyond_text).
  void say_colours_kept(const std::string& file_name, const std::string& said);
  // Whether a colour property may hold a value beyond 16 bits: one of
  // another type than uchar and ushort.
  bool colours_may_exceed() const;
  // After a colour beyond 16 bits met while deciding the layout: the colour
  // properties become attributes and the file is taken from its start for a
  // new layout. False, with an ERROR, where that cannot be.
  bool keep_colours(const char* file_name);
  // Reads the colours of every vertex; false where one does not fit (`stop`
  // tells) or the data cannot be taken from their start again.
  bool scan_colours();
  bool open_again(const char* file_name);
  bool choose_point_type(U8 requested);
  bool build_attributes();
  void build_fields();
  bool restart_data();
  // The next vertex into the point (coordinates as doubles); false at the end
  // of the vertices or of the file. Ascii lines that do not parse are skipped
  // with a warning; vertices whose x, y or z is not a finite number are no
  // points: counted and skipped.
  bool read_vertex();
  bool read_vertex_values();
  void start_vertices();
  void report_not_finite();
  bool parse(const char* text);
  // A refused value sets `stop`.
  template <bool SWAP>
  void read_binary_point(const U8* record);
  void set_intensity(F64 value);
  // An intensity with a fraction, as `value` shows it: an ERROR, and the
  // vertices end.
  void refuse_fraction(int property, const std::string& value);
  [[gnu::cold, gnu::noinline]] void refuse_binary_fraction(const BinaryField& field, F64 value);
  // An ascii value that no value of its property's integer type is (a uchar
  // of 256, a char of 200), as `value` shows it: an ERROR, and the vertices
  // end.
  [[gnu::cold, gnu::noinline]] void beyond_type(int property, const std::string& value);
  // An ascii value of an integer type with a fraction (outside the
  // intensity), with bytes after its number, or in hex, as `value` shows it:
  // an ERROR, and the vertices end.
  [[gnu::cold, gnu::noinline]] void not_whole(int property, const std::string& value);
  // Whether the ascii value at `l` of integer-typed property `k` is a whole
  // number of its type; refused with an ERROR where not.
  bool whole_value(int k, const char* l, F64 value, bool whole_token);
  // A colour of a type wider than 16 bits beyond them, as `value` shows it:
  // while the layout is decided it ends the vertices for a new layout; else
  // (a stream that cannot be read twice) an ERROR, and the vertices end.
  [[gnu::cold, gnu::noinline]] void colour_beyond(int property, const std::string& value);
  [[gnu::cold, gnu::noinline]] void binary_colour_beyond(const BinaryField& field, F64 value);
  void set_attribute(int index, F64 value);
  void start_header_ranges();
  void widen_header_ranges(bool widen_box);
  void count_return();
  bool read_first_vertex();
  bool populate_pass(const char* file_name);
  void populate_scale_and_offset();
};

// The variants with new scale factors, offsets or both.
using LASreaderPLYrescale = LASreaderForeignRescale<LASreaderPLY>;
using LASreaderPLYreoffset = LASreaderForeignReoffset<LASreaderPLY>;
using LASreaderPLYrescalereoffset = LASreaderForeignRescaleReoffset<LASreaderPLY>;
