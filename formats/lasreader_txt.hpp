// Reader of text input: one point per line, the columns named by a parse
// string (formats/lasparsestring.hpp), or by a first line that describes the
// columns; also PTS scans (a first line with the point count) and PTX scans (a
// header of ten lines with the grid, the scanner position and two matrices,
// repeated for every scan of the file), whose first header it keeps in the
// records of formats/lastextrecords.hpp. Lines come in place from a large
// block of the stream; a line is parsed by steps prepared once at open.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/lasparsestring.hpp"
#include "formats/lasreader_foreign.hpp"
#include "formats/lastextinput.hpp"
#include "formats/lastextrecords.hpp"

struct LAStextLayout;

class LASreaderTXT : public LASreaderForeign {
 public:
  // One extra-bytes attribute to fill from a column of the parse string.
  struct Attribute {
    I32 data_type;
    std::string name;
    std::string description;
    F64 scale, offset, pre_scale, pre_offset, no_data;
  };
  // At most this many attributes are added.
  static constexpr I32 MAX_ATTRIBUTES = 32;
  // At most this many characters come from a column description.
  static constexpr size_t MAX_DESCRIBED = 63;
  // At most this many characters of a line are shown in a warning.
  static constexpr size_t SHOWN_LINE_MAX = 1024;

  explicit LASreaderTXT(LASreadOpener* opener);
  ~LASreaderTXT() override;
  I32 get_format() const override { return 6; }
  // By re-reading: forward reads on, backward restarts the input (false on
  // a stream that cannot seek).
  bool seek(const I64 index) override;
  bool read_point_default() override;
  virtual bool open(const char* file_name, U8 point_type = 0, const char* parse_string = nullptr, I32 skip_lines = 0,
                    bool populate_header = false);
  // Reads from `file`, which the reader owns from now on. A populate pass
  // over a stream that cannot seek (standard input, a pipe) holds its text
  // in memory to read it again.
  virtual bool open(FILE* file, const char* file_name = nullptr, U8 point_type = 0, const char* parse_string = nullptr,
                    I32 skip_lines = 0, bool populate_header = false);
  // Opens the same file again for another pass; the header stays.
  bool reopen(const char* file_name);
  void close(const bool close_stream = true) override;

  // PTS: intensities from -2048 (translation 2048); PTX: from 0 to 1 (scale
  // 4095). Call before the intensity setters, which then win.
  void set_pts(bool pts);
  void set_ptx(bool ptx);
  // PTX: move the points of every scan by that scan's transformation, before
  // the scale factors and offsets are chosen from them.
  void set_ptx_transform(bool ptx_transform);
  void set_translate_intensity(F32 translate_intensity) { this->translate_intensity = translate_intensity; }
  void set_scale_intensity(F32 scale_intensity) { this->scale_intensity = scale_intensity; }
  void set_translate_scan_angle(F32 translate_scan_angle) { this->translate_scan_angle = translate_scan_angle; }
  void set_scale_scan_angle(F32 scale_scan_angle) { this->scale_scan_angle = scale_scan_angle; }
  // Three values are copied; null clears.
  using LASreaderForeign::set_offset;
  using LASreaderForeign::set_scale_factor;
  // A null name becomes "attribute <index>". Error beyond MAX_ATTRIBUTES.
  bool add_attribute(I32 data_type, const char* name, const char* description = nullptr, F64 scale = 1.0,
                     F64 offset = 0.0, F64 pre_scale = 1.0, F64 pre_offset = 0.0, F64 no_data = 2e307);
  // The parse string's colour-model groups become their codes, in place.
  static bool parse_extended_flags(char* parse_string);
  // Checks a parse string (after parse_extended_flags) against the attributes
  // of the header and prepares the steps that read a line.
  bool check_parse_string(const char* parse_string);

  bool pts = false;
  bool ptx = false;
  bool ptx_transform = false;
  F32 translate_intensity = 0.0f;
  F32 scale_intensity = 1.0f;
  F32 translate_scan_angle = 0.0f;
  F32 scale_scan_angle = 1.0f;
  std::vector<Attribute> attributes;

  // The open the variants wrap.
  using VariantOpen = bool(const char*, U8, const char*, I32, bool);

 protected:
  // Reads the next line that parses; false at the end of the input. Lines
  // that do not parse are warned about with `shown` as the parse string.
  bool read_parsed_line(const std::vector<LASparseStep>& steps, const std::string& shown);
  // One line into the point: real coordinates into point.coordinates, every
  // other field in place. False when the line does not parse.
  bool parse(const char* line, size_t length, const std::vector<LASparseStep>& steps);
  template <bool EVERY_SEPARATOR>
  bool parse_fields(const char* line, size_t length, const std::vector<LASparseStep>& steps);
  // One attribute value from its column; false when it does not parse.
  bool parse_attribute(const char*& text, const char* end, I32 index, const std::array<bool, 256>& value_end);
  // An empty column (nothing between two commas or semicolons): a skipped
  // column, or an attribute's no-data value; false when the line does not
  // parse, for an x, y or z with `coordinates_missing` set.
  bool parse_empty_column(const LASparseStep& step);
  bool store_no_data(I32 index);
  // Reads the line at the stream's position as a column description. True
  // with the parse string it gives; false when the line describes nothing
  // (it is left to be read) or on an error that ends open, which a
  // description without x, y and z is unless a parse string was given.
  // Comment lines before the names are skipped. The table's layout
  // (formats/lastextlayout.hpp), decided from the names and the lines after
  // them, says how every line under them is split.
  bool parse_column_description(std::string& described, bool& failed, const char* parse_string);

 private:
  LAStextLines lines;
  // How the fields of a line are told apart: by tabs, blanks, commas and
  // semicolons alike, or as the layout of a table's header says (only its
  // tab, comma or semicolon, or each blank one separator).
  struct FieldSplit;
  std::unique_ptr<FieldSplit> header_split;  // made for the header's layout
  const FieldSplit* split = nullptr;         // the one in use
  // Under blank-separated names: the fields most lines hold, by which a
  // line with an empty field is split (las_text_blank_split).
  size_t blank_columns = 0;
  // The columns are the header's names, not a parse string's letters.
  bool columns_named = false;
  // The layout a first line of names gave, which every later line is held
  // to: a line of more fields than the table's is refused, and a line of
  // other names after the data ends the table; a line that ends inside a
  // quoted field runs on over its line breaks, and a separator behind a
  // backslash may be part of its field. Null without names.
  std::unique_ptr<LAStextLayout> table;
  bool text_columns = false;  // the table has a column of text, skipped
  std::string unescaped;      // a line as read, while separators are kept in its fields
  I64 unclosed_reported = 0;  // the last line said to open a quoted field no line closes
  // Fields a line of the table may hold behind the last column read.
  size_t fields_beyond_steps = 0;
  // A line of names after the data began another table: no line from there
  // on is read in this pass.
  bool table_ended = false;
  std::vector<std::string> table_ends_reported;  // kept from open to open
  // Per file, the last line warned about as one that does not parse: the
  // passes after the first read the same lines, and say nothing again.
  std::vector<std::pair<std::string, I64>> unparsable_warned;  // kept from open to open
  std::string file_name;     // for the populate pass and seeking; empty for a stream
  std::string shown;         // the parse string in messages: as given or described
  std::vector<LASparseStep> steps;  // the parse string after the colour-model replacement
  I32 skip_count = 0;        // lines before the data, a column description included
  bool populated_header = false;
  bool input_held = false;   // `file` is the held copy of a stream that cannot seek
  bool header_complete = false;  // the counts and the box hold every point
  I64 points_counted = 0;        // points already in the counts and the box
  U8 point_type = 0;
  bool first_point_pending = false;
  // The line parse refused last has an x, y or z that is empty or not a
  // finite number: no point, and no fault of the parse string either. Such
  // lines are counted per pass and reported once per file.
  bool coordinates_missing = false;
  // NaN and infinities (an array saver's "nan" for a missing value) and empty
  // columns are no coordinates: the line is left out, never quantised.
  bool missing_coordinate() {
    coordinates_missing = true;
    return false;
  }
  I64 left_out_lines = 0;
  I64 first_left_out = 0;  // the line number of the first
  // Lines of this pass that did not parse (each warned of), and of those the
  // ones the expected count already leaves out: a pass that reads fewer
  // points than counted for lines it cannot parse met no end of the file.
  I64 unparsable_lines = 0;
  I64 unparsable_uncounted = 0;
  std::vector<std::string> left_out_reported;  // kept from open to open
  // A line refused with an error (a decimal comma, a fraction where whole
  // numbers belong): the input is read no further.
  bool refused = false;
  // A comma between two digits is a decimal comma where the commas do not
  // separate the columns: the first line that holds one tells, for the
  // whole input. Such commas are refused, or read as decimal points with
  // the read opener's -comma_not_point. A comma between digits inside a
  // quoted field is always a decimal comma.
  enum class CommaRole : U8 { UNKNOWN, SEPARATOR, DECIMAL };
  CommaRole comma_role = CommaRole::UNKNOWN;
  CommaRole header_commas = CommaRole::UNKNOWN;  // what the header's layout says of them
  // Where decimal commas stand: between any two digits (the commas do not
  // separate), or in quoted fields only.
  enum class DecimalComma : U8 { NONE, ANYWHERE, QUOTED };
  DecimalComma decimal_comma = DecimalComma::NONE;  // what parse met last
  DecimalComma converting = DecimalComma::NONE;     // made points before each line is parsed
  bool reading_decimal_commas = false;
  I64 pts_announced = 0;  // the count line of PTS input

  // PTX input is read scan by scan: a scan's header is known by its first
  // line, a lone integer, which no point line is. Each pass counts afresh.
  struct PtxScans {
    I32 scans = 0;            // headers read
    I64 cells_announced = 0;  // columns times rows, summed over them
    I64 cells_read = 0;       // lines of their grids
    I64 no_returns = 0;       // cells "0 0 0", which are no points
    bool failed = false;      // a later header did not read: the input ends there
    // The current scan's transformation for row vectors: x' = m[0] x + m[1] y
    // + m[2] z + m[9], y' = m[3] x + ... + m[10], z' = m[6] x + ... + m[11].
    F64 matrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  };
  bool ptx_grid = false;           // PTX headers and cells are read, not plain lines
  bool reporting_headers = false;  // in the populate pass, which reports them
  PtxScans ptx_scans;

  // The attributes as the parse writes them.
  struct AttributeSlot {
    I32 type;  // base type 0 (U8) .. 9 (F64)
    I32 start;
    F64 pre_scale, pre_offset;
    F64 raw;  // the value stored last, before the descriptor's scale and offset
    bool empty;  // no value came: the no-data value is stored, `raw` is stale
  };
  std::vector<AttributeSlot> slots;
  // Colour-model values of the current line; `colour_models` says which came.
  F32 hsv[3] = {0, 0, 0};
  F32 hsl[3] = {0, 0, 0};
  U8 colour_models = 0;  // 1 HSV, 2 HSL

  // The input as a file opened by name is opened: stdio buffer as large as
  // the block of lines, archives refused.
  static constexpr FileOpening OPENING = {"r", LAStextLines::CAPACITY, true};

  void release_file();
  bool open_stream(FILE* stream, U8 requested_type, const char* parse_string, I32 skip_lines, bool populate_header);
  bool add_attributes_to_header();
  void name_attributes_uniquely();
  bool attribute_names_reported = false;  // kept from open to open
  bool describe_columns(const char* parse_string);
  void report_unnamed_column(const LAStextLayout& layout);
  void warn_comment_names(const std::string& comment, I64 line, const std::vector<std::string>& lines);
  void bear_out_guessed_index(LAStextLayout& layout);
  // Whether the rest of a line behind the last column read holds more fields
  // than the table's lines (an empty one behind the last separator is none).
  [[gnu::noinline]] bool holds_more_fields(const char* p, const FieldSplit& fields) const;
  // Whether a line that did not parse, below the first under the names, is
  // a line of names that begins another table, said once per file. The
  // line is to be peeked again after it.
  [[gnu::noinline]] bool begins_another_table(const char* line, size_t length);
  bool choose_point_type(U8 requested_type);
  bool populate(const LASvlrPtxInfo& first_scan);
  // The PTS count line and the first PTX scan header are read before the
  // columns are known, and taken into the header once the point is laid out.
  bool read_pts_header();
  bool take_pts_header();
  bool take_ptx_header(LASvlrPtxInfo info);
  bool read_scan_header(LASvlrPtxInfo& info, bool report);
  void report_scan_header(const LASvlrPtxInfo& info);
  bool read_first_scan(LASvlrPtxInfo& info, bool report);
  void begin_scan(const LASvlrPtxInfo& info);
  bool read_data_line(const std::vector<LASparseStep>& steps, const std::string& shown);
  bool read_as_table();
  void join_record(char*& line, size_t& length, size_t open);
  bool read_ptx_cell(const std::vector<LASparseStep>& steps, const std::string& shown);
  void report_ptx_pass();
  bool first_report();
  std::vector<std::string> reported_files;  // kept from open to open
  const char* message_name() const { return file_name.empty() ? "stdin" : file_name.c_str(); }
  bool add_text_record(bool ptx_record, const LASvlrPtxInfo& info);
  void set_count(I64 count);
  bool drop_pts_or_ptx_header();
  bool start_reading();
  bool restart();
  void widen_box_and_attributes(bool first, bool box);
  void count_point();
  void finish_header_at_end();
  [[gnu::noinline]] void warn_unparsable(const char* line, const std::string& parse_string);
  void report_left_out();
  // A line through parse, its decimal commas refused or read as points (the
  // second: once decimal commas were met).
  bool parse_line(char* line, size_t length, const std::vector<LASparseStep>& steps);
  bool parse_decimal_commas(char* line, size_t length, const std::vector<LASparseStep>& steps);
  // A comma between two digits at the end of a value: whether it is a
  // decimal comma, which parse then answers false for.
  bool met_decimal_comma(const char* line, bool quoted);
  // The end of a quoted field, or of a value followed by other text.
  bool close_field(const char*& p, const char* line, bool quoted);
  // Whether the field ends at `p` (past blanks where they do not separate
  // the fields).
  bool field_ends(const char*& p) const;
  // Whether the text behind a quote ends its field: what finds the closing
  // quote of a quoted field.
  auto closes_quote() const {
    return [this](const char* q) { return field_ends(q); };
  }
  // An integer column's value; false when it does not parse, or with
  // `refused` when it has a fraction.
  bool scan_whole(const char*& p, const char* end, I32& value, const LASparseStep& step,
                  const std::array<bool, 256>& value_end);
  // The errors that refuse a line and the input with it.
  void refuse_decimal_commas(const char* line);
  void refuse_fraction(const char* field, const LASparseStep& step);
  void set_extended_flag(U8 bit, I32 on);
  bool parse_hex(const char*& p, LASparseField field);
};

// The variants with new scale factors, offsets or both.
using LASreaderTXTrescale = LASreaderForeignRescale<LASreaderTXT>;
using LASreaderTXTreoffset = LASreaderForeignReoffset<LASreaderTXT>;
using LASreaderTXTrescalereoffset = LASreaderForeignRescaleReoffset<LASreaderTXT>;
