// Text input (see the header). Open builds the header from the parse string,
// an optional populate pass over the whole file, and a PTS or PTX header; the
// first point is parsed at open and waits to be read, so that the scale
// factors and offsets may come from it.
#include "formats/lasreader_txt.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/lasreadopener.hpp"
#include "formats/lastextlayout.hpp"
#include "formats/lastextrecords.hpp"

static constexpr LASforeignTraits TXT_TRAITS = {"LASreaderTXT", LASsignFlipWording::LINE_BREAK,
                                                LASvariantStyle::AFTER_OPEN};

namespace {

// Tab, space, comma and semicolon separate the columns of a line.
constexpr std::array<bool, 256> separators(bool with_quote) {
  std::array<bool, 256> table{};
  table['\t'] = table[' '] = table[','] = table[';'] = true;
  if (with_quote) table['"'] = true;
  return table;
}
constexpr std::array<bool, 256> IS_SEPARATOR = separators(false);
// Before a hexadecimal column the double quote separates too.
constexpr std::array<bool, 256> IS_SEPARATOR_OR_QUOTE = separators(true);
// What ends a value: a separator or the end of the line; a quote too, where
// it closes a quoted field (which the caller then checks).
constexpr std::array<bool, 256> IS_SEPARATOR_OR_END = [] {
  std::array<bool, 256> table = separators(false);
  table['\0'] = true;
  return table;
}();
constexpr std::array<bool, 256> IS_VALUE_END = [] {
  std::array<bool, 256> table = separators(true);
  table['\0'] = true;
  return table;
}();
// Before a column: tabs and spaces pad it (aligned text repeats them); a
// comma or a semicolon ends the one before, so that two with nothing between
// hold an empty column; a double quote opens a quoted one.
enum class CharacterClass : U8 { VALUE, BLANK, COLUMN_END, LINE_END, QUOTE };
constexpr std::array<CharacterClass, 256> CHARACTER_CLASS = [] {
  std::array<CharacterClass, 256> table{};
  table['\t'] = table[' '] = CharacterClass::BLANK;
  table[','] = table[';'] = CharacterClass::COLUMN_END;
  table['\0'] = CharacterClass::LINE_END;
  table['"'] = CharacterClass::QUOTE;
  return table;
}();
// Before a column under blank-separated names, on a line whose blanks pad
// its values: blanks and tabs, however many, separate; commas and semicolons
// are part of a field.
constexpr std::array<CharacterClass, 256> BLANK_RUN_CLASS = [] {
  std::array<CharacterClass, 256> table{};
  table['\t'] = table[' '] = CharacterClass::BLANK;
  table['\0'] = CharacterClass::LINE_END;
  table['"'] = CharacterClass::QUOTE;
  return table;
}();
// Where a value ended: what needs a look after it (a comma, which may be a
// decimal comma, and a quote), the other ends need none.
constexpr std::array<bool, 256> LOOK_AFTER_VALUE = [] {
  std::array<bool, 256> table{};
  table[','] = table['"'] = true;
  return table;
}();

// Record lengths of the point types the reader makes, 0 for the others.
constexpr U16 record_length_of(U8 point_type) {
  switch (point_type) {
    case 0: return 20;
    case 1: return 28;
    case 2: return 26;
    case 3: return 34;
    case 6: return 30;
    case 7: return 36;
    case 8: return 38;
    default: return 0;
  }
}

I32 hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The leading hexadecimal digits among `count` characters; false when the
// first is none.
bool leading_hex(const char* text, int count, U32& value) {
  value = 0;
  int k = 0;
  for (; k < count; k++) {
    const I32 digit = hex_digit(text[k]);
    if (digit < 0) break;
    value = value * 16 + (U32)digit;
  }
  return k > 0;
}

// An integer column held to its range, with the range warning unless quiet.
I32 in_range(I32 value, const LASparseLetter& letter, bool quiet) {
  const I32 min = (I32)letter.min;
  const I32 max = (I32)letter.max;
  if (value >= min && value <= max) return value;
  if (!quiet) LASMessage(WARNING, "%s %d is out of range [%d,%d]", letter.range_name, value, min, max);
  return value < min ? min : max;
}

// A real column held to its range; NaN gives the minimum.
F32 in_range(F32 value, const LASparseLetter& letter, bool quiet) {
  const F32 min = (F32)letter.min;
  const F32 max = (F32)letter.max;
  if (value >= min && value <= max) return value;
  if (!quiet) {
    LASMessage(WARNING, "%s %f is out of range [%f,%f]", letter.range_name, (double)value, letter.min, letter.max);
  }
  return value > max ? max : min;
}

// A return number or number of returns held to the bits the point has, as
// a classification is: never wrapped (9 in three bits would read as 1).
U8 clamped_return(I32 value, I32 max, const char* name, bool quiet) {
  if (value < 0) {
    if (!quiet) LASMessage(WARNING, "%s %d is negative. zeroing ...", name, value);
    return 0;
  }
  if (value > max) {
    if (!quiet) LASMessage(WARNING, "%s %d is larger than %d. clamping ...", name, value, max);
    return (U8)max;
  }
  return (U8)value;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Older C runtimes spell the values that are no finite number behind a "1."
// or "-1.": "1.#QNAN", "-1.#IND", "1.#INF", with digits after them as "%f"
// writes them ("1.#INF00"). At `p`, behind the number read: NaN or an
// infinity, and `p` moved past the spelling.
template <typename T>
bool not_finite_spelling(const char*& p, T& value, const std::array<bool, 256>& value_end) {
  if (p[0] != '#' || p[-1] != '.') return false;
  static const char* const WORDS[] = {"INF", "IND", "QNAN", "SNAN"};
  for (const char* word : WORDS) {
    const size_t length = strlen(word);
    if (strncmp(p + 1, word, length) != 0) continue;
    const char* q = p + 1 + length;
    while (is_digit(*q)) q++;
    if (!value_end[(U8)*q]) return false;
    value = word == WORDS[0] ? std::copysign(std::numeric_limits<T>::infinity(), value)
                             : std::numeric_limits<T>::quiet_NaN();
    p = q;
    return true;
  }
  return false;
}

template <typename T>
[[gnu::noinline]] bool not_finite_field(const char*& p, const char* end, T& value,
                                        const std::array<bool, 256>& value_end) {
  const char* q = p;
  T v;
  if (!lastextscan::scan_real(q, end, v) || !not_finite_spelling(q, v, value_end)) return false;
  value = v;
  p = q;
  return true;
}

// A real value that fills its field, or one of those spellings; any other
// text behind a number makes it no value.
template <typename T>
[[gnu::always_inline]] inline bool field_real(const char*& p, const char* end, T& value,
                                              const std::array<bool, 256>& value_end) {
  return lastextscan::scan_real_field(p, end, value, value_end) || not_finite_field(p, end, value, value_end);
}

// Whether a plain integer is a value of the letter's column.
bool takes_integers(const LASparseStep& step) {
  const LASparseScan scan = step.letter ? step.letter->scan : LASparseScan::REAL64;
  return scan == LASparseScan::REAL64 || scan == LASparseScan::REAL32 || scan == LASparseScan::INTEGER;
}

// Moves past a plain integer that fills its field; false, with `p` where it
// was, for any other text.
bool whole_integer(const char*& p, const std::array<bool, 256>& value_end) {
  const char* q = p;
  if (*q == '-' || *q == '+') q++;
  if (!is_digit(*q)) return false;
  while (is_digit(*q)) q++;
  if (!value_end[(U8)*q]) return false;
  p = q;
  return true;
}

// Whether the commas of a line that holds a comma between two digits are
// decimal commas: something else separates its columns. A semicolon does
// ("631000,25;4834000,50", as spreadsheets write where the comma is the
// decimal mark), and so does a tab between two values; blanks between two
// values do unless a comma stands elsewhere than between digits ("1, 2, 3"
// or a text column "1,2,3,Point A" are separated by their commas), and
// unless blanks are part of the fields.
bool commas_are_decimal(const char* line, bool blanks_separate_fields) {
  auto is_value = [](char c) { return c != '\0' && c != ' ' && c != '\t' && c != ',' && c != ';'; };
  bool blanks_separate = false, comma_separates = false;
  for (const char* c = line; *c; c++) {
    if (*c == ';') return true;
    if (*c == ',') {
      if (c == line || !is_digit(c[-1]) || !is_digit(c[1])) comma_separates = true;
    } else if (*c == ' ' || *c == '\t') {
      const char* run = c;
      bool tab = false;
      for (; *c == ' ' || *c == '\t'; c++) tab = tab || *c == '\t';
      if (run > line && is_value(run[-1]) && is_value(*c)) {
        if (tab) return true;
        blanks_separate = blanks_separate_fields;
      }
      c--;
    }
  }
  return blanks_separate && !comma_separates;
}

// Decimal commas made decimal points, in place: every comma between two
// digits, or only those within quotes, each quote running to the closing
// one that `closes` finds.
template <typename Closes>
void decimal_points(char* line, bool all, Closes closes) {
  const char* close = nullptr;  // of the quote the comma stands in
  for (char* c = line; *c; c++) {
    if (c == close) {
      close = nullptr;
    } else if (*c == '"' && close == nullptr) {
      close = las_text_closing_quote(c + 1, closes);
    } else if (*c == ',' && (all || close) && c > line && is_digit(c[-1]) && is_digit(c[1])) {
      *c = '.';
    }
  }
}

// A column's letter as the parse string names it: the colour-model codes
// by their group.
std::string letter_name(const LASparseLetter& letter) {
  for (const LASparseColourGroup& group : LAS_PARSE_COLOUR_GROUPS) {
    for (U8 code : group.codes) {
      if (code == letter.code) return group.group;
    }
  }
  return std::string(1, (char)letter.code);
}

// Half away from zero.
I32 rounded(F32 value) { return (I32)(value >= 0.0f ? value + 0.5f : value - 0.5f); }

// The columns of the populate pass: coordinates, returns and attributes.
bool populates(const LASparseStep& step) {
  if (step.letter == nullptr) return true;
  switch (step.letter->field) {
    case LASparseField::X:
    case LASparseField::Y:
    case LASparseField::Z:
    case LASparseField::RETURN_NUMBER:
    case LASparseField::ECHO: return true;
    default: return false;
  }
}

// The columns of a PTS or PTX file read without a parse string, by the
// values on its first data line: x y z, then the intensity, then the colour
// ("x y z R G B" holds no intensity). More values than seven are left
// unread; a file without a data line is read as x y z.
const char* scan_columns(const char* line) {
  int values = 0;
  if (line) {
    for (const char* c = line; *c;) {
      while (*c && CHARACTER_CLASS[(U8)*c] != CharacterClass::VALUE) c++;
      if (*c == '\0') break;
      values++;
      while (CHARACTER_CLASS[(U8)*c] == CharacterClass::VALUE) c++;
    }
  }
  if (values >= 7) return "xyziRGB";
  if (values == 6) return "xyzRGB";
  if (values >= 4) return "xyzi";
  return "xyz";
}

}  // namespace

// How parse tells the fields of a line apart, by the table's layout: a
// table per byte, so that a line is split without a branch on the layout.
struct LASreaderTXT::FieldSplit {
  std::array<CharacterClass, 256> classes;  // what a byte is before a field
  std::array<bool, 256> separator;          // ends the text of a skipped field
  std::array<bool, 256> value_end;          // may stand right behind a value
  std::array<bool, 256> look_after;         // behind a value: needs a look
  std::array<bool, 256> closed;             // may stand right behind a closing quote
  bool padded;  // blanks pad a field and, between two words, are part of it
  // Each blank or tab is a separator, two hold an empty field, unless the
  // line's blanks pad its values (las_text_blank_split): then the rest of
  // the line is split at runs of them, by BLANK_RUN_CLASS.
  bool each_blank;

  // Tabs, blanks, commas and semicolons, a run of blanks one separator.
  static const FieldSplit EVERY_SEPARATOR;

  // The split of a table's layout.
  static FieldSplit of(const LAStextLayout& layout) {
    if (layout.split == LAStextSplit::EVERY_SEPARATOR) return EVERY_SEPARATOR;
    FieldSplit split{};
    split.classes['\0'] = CharacterClass::LINE_END;
    split.classes['"'] = CharacterClass::QUOTE;
    if (layout.split == LAStextSplit::BLANKS) {
      // Blanks and tabs alone: a comma behind a value is looked at (a
      // decimal comma, or other text).
      for (U8 c : {'\t', ' '}) {
        split.classes[c] = CharacterClass::COLUMN_END;
        split.separator[c] = split.value_end[c] = split.closed[c] = true;
      }
      for (U8 c : {'\0', '"', ','}) split.value_end[c] = true;
      split.look_after[','] = split.look_after['"'] = true;
      split.closed['\0'] = true;
      split.padded = false;
      split.each_blank = true;
      return split;
    }
    // Only the delimiter ends a field. A comma behind a value is looked at
    // where it does not end one: a decimal comma, or other text.
    const U8 delimiter = (U8)layout.delimiter;
    split.classes[' '] = CharacterClass::BLANK;
    if (delimiter != '\t') split.classes['\t'] = CharacterClass::BLANK;
    split.classes[delimiter] = CharacterClass::COLUMN_END;
    split.separator[delimiter] = true;
    for (U8 c : {'\0', '"', ' ', '\t', ','}) split.value_end[c] = true;
    split.value_end[delimiter] = true;
    for (U8 c : {'"', ' ', '\t', ','}) split.look_after[c] = true;
    split.look_after[delimiter] = false;
    split.padded = true;
    split.each_blank = false;
    return split;
  }

  // Whether a byte ends a field before the next one.
  bool ends_field(char c) const { return classes[(U8)c] == CharacterClass::COLUMN_END; }
};

const LASreaderTXT::FieldSplit LASreaderTXT::FieldSplit::EVERY_SEPARATOR = {
    CHARACTER_CLASS, IS_SEPARATOR, IS_VALUE_END, LOOK_AFTER_VALUE, IS_SEPARATOR_OR_END, false, false};

LASreaderTXT::LASreaderTXT(LASreadOpener* opener)
    : LASreaderForeign(opener, TXT_TRAITS), split(&FieldSplit::EVERY_SEPARATOR) {}

LASreaderTXT::~LASreaderTXT() = default;

// ------------------------------------------------------------------ settings

void LASreaderTXT::set_pts(bool pts) {
  this->pts = pts;
  if (pts) {
    translate_intensity = 2048.0f;
    scale_intensity = 1.0f;
  }
}

void LASreaderTXT::set_ptx(bool ptx) {
  this->ptx = ptx;
  if (ptx) {
    translate_intensity = 0.0f;
    scale_intensity = 4095.0f;
  }
}

void LASreaderTXT::set_ptx_transform(bool ptx_transform) {
  this->ptx_transform = ptx_transform;
  if (ptx_transform) {
    translate_intensity = 0.0f;
    scale_intensity = 4095.0f;
  }
}

bool LASreaderTXT::add_attribute(I32 data_type, const char* name, const char* description, F64 scale, F64 offset,
                                 F64 pre_scale, F64 pre_offset, F64 no_data) {
  const std::string named = name ? name : "attribute " + std::to_string(attributes.size());
  if ((I32)attributes.size() >= MAX_ATTRIBUTES) {
    laserror("cannot add attribute '%s'. at most %d attributes are supported.", named.c_str(), MAX_ATTRIBUTES);
    return false;
  }
  attributes.push_back({data_type, named, description ? description : "", scale, offset, pre_scale, pre_offset, no_data});
  return true;
}

// ------------------------------------------------------------------ open

bool LASreaderTXT::open(const char* file_name, U8 point_type, const char* parse_string, I32 skip_lines,
                        bool populate_header) {
  File opened = open_input(file_name, OPENING);
  if (!opened) return false;
  this->file_name = file_name;
  return open_stream(opened.release(), point_type, parse_string, skip_lines, populate_header);
}

bool LASreaderTXT::open(FILE* file, const char* file_name, U8 point_type, const char* parse_string, I32 skip_lines,
                        bool populate_header) {
  if (file == nullptr) {
    laserror("file pointer is zero");
    return false;
  }
  this->file_name = file_name ? file_name : "";
  return open_stream(file, point_type, parse_string, skip_lines, populate_header);
}

void LASreaderTXT::release_file() {
  lines.detach();
  file.reset();
}

bool LASreaderTXT::open_stream(FILE* stream, U8 requested_type, const char* parse_string, I32 skip_lines,
                               bool populate_header) {
  release_file();
  file.reset(stream);
  // An empty parse string reads nothing of a line: it counts as none.
  if (parse_string && parse_string[0] == '\0') parse_string = nullptr;
  skip_count = skip_lines > 0 ? skip_lines : 0;
  populated_header = false;
  header_complete = false;
  points_counted = 0;
  first_point_pending = false;
  pts_announced = 0;
  ptx_scans = PtxScans();
  left_out_lines = 0;
  unparsable_lines = unparsable_uncounted = 0;
  refused = false;
  split = &FieldSplit::EVERY_SEPARATOR;
  header_split.reset();
  blank_columns = 0;
  columns_named = false;
  table.reset();
  text_columns = false;
  unclosed_reported = 0;
  fields_beyond_steps = 0;
  table_ended = false;
  header_commas = CommaRole::UNKNOWN;
  comma_role = header_commas;
  converting = DecimalComma::NONE;
  reading_decimal_commas = opener != nullptr && opener->comma_not_point;
  // The populate pass reads the input twice: what cannot be read again is
  // held, so that standard input and pipes choose the box, offsets and
  // scale factors from all their points, as files do.
  input_held = false;
  if (populate_header && !las_text_seekable(stream)) {
    std::string failure;
    FILE* held = las_held_copy(stream, failure);
    if (held == nullptr) {
      laserror("cannot hold the text of '%s' for the second pass: %s", message_name(), failure.c_str());
      return false;
    }
    file.reset(held);
    stream = held;
    input_held = true;
  }
  start_synthetic_header();
  points_expected = 0;
  points_read = 0;
  if (!add_attributes_to_header()) return false;

  // Skipped lines and a column description are read once, so that standard
  // input needs no going back.
  lines.attach(stream);
  lines.drop(skip_count);
  // A PTS count line or a PTX scan header comes first: it describes no
  // columns, and a broken one ("2 x") is an error of its own. It is read
  // now, so that the first data line tells the columns of the format when
  // no parse string names them.
  ptx_grid = skip_count == 0 && !pts && (ptx || ptx_transform);
  LASvlrPtxInfo first_scan;
  if (skip_count == 0 && (pts || ptx_grid)) {
    if (pts ? !read_pts_header() : !read_first_scan(first_scan, false)) return false;
    size_t length;
    shown = parse_string ? parse_string : scan_columns(lines.peek(length));
  } else if (!describe_columns(parse_string)) {
    return false;
  }

  std::string replaced = shown;
  parse_extended_flags(replaced.data());
  if (!check_parse_string(replaced.c_str())) return false;
  // A column the names give only to skip holds nothing to read: a line may
  // end before the columns skipped after the last one read.
  while (columns_named && steps.size() > 1 && steps.back().letter != nullptr &&
         steps.back().letter->field == LASparseField::SKIP) {
    steps.pop_back();
  }
  if (table) fields_beyond_steps = table->fields > steps.size() ? table->fields - steps.size() : 0;

  if (!choose_point_type(requested_type)) return false;
  name_attributes_uniquely();
  if (!init_point()) return false;
  if (populate_header && !populate(first_scan)) return false;

  bool header_read = true;
  if (skip_count == 0 && pts) {
    header_read = take_pts_header();
  } else if (ptx_grid) {
    header_read = take_ptx_header(first_scan);
  } else if (!populated_header) {
    // LAS 1.4 for the point types with the extended layout, also after
    // skipped lines.
    set_version(point_type >= 6 ? 4 : 2);
  }
  if (!header_read) return false;
  if (header.number_of_attributes > 0) header.update_extra_bytes_vlr();
  return start_reading();
}

bool LASreaderTXT::add_attributes_to_header() {
  slots.clear();
  for (const Attribute& a : attributes) {
    if (a.data_type < 1) {
      laserror("initializing attribute %s", a.name.c_str());
      return false;
    }
    LASattributeDescriptor descriptor((U32)((a.data_type - 1) % 10), a.name.c_str(), a.description.c_str());
    if (a.scale != 1.0) descriptor.set_scale(a.scale);
    if (a.offset != 0.0) descriptor.set_offset(a.offset);
    if (a.no_data != 2e307) descriptor.set_no_data(a.no_data);
    const I32 index = header.add_attribute(descriptor);
    if (index < 0) {
      laserror("initializing attribute %s", a.name.c_str());
      return false;
    }
    slots.push_back({descriptor.get_type(), header.attribute_starts[index], a.pre_scale, a.pre_offset, 0.0, false});
  }
  return true;
}

// No attribute of "-iadd_extra" takes the name of a field of the point
// record, nor another's: LAS readers refuse such files. Said once per
// reader, which the merged reader opens for file after file.
void LASreaderTXT::name_attributes_uniquely() {
  std::vector<std::string> taken;
  for (I32 k = 0; k < header.number_of_attributes; k++) {
    char* name = header.attributes[k].name;
    const std::string given(name, strnlen(name, sizeof(header.attributes[k].name)));
    const std::string whose = "attribute '" + given + "' of '-iadd_extra'";
    const std::string unique = las_unique_attribute_name(given, LAS_ATTRIBUTE_NAME_MAX, point_type,
                                                         taken, attribute_names_reported ? nullptr : whose.c_str());
    strncpy_las(name, sizeof(header.attributes[k].name), unique.c_str());
    taken.push_back(unique);
  }
  attribute_names_reported = true;
}

bool LASreaderTXT::describe_columns(const char* parse_string) {
  std::string described;
  bool failed = false;
  const bool found = parse_column_description(described, failed, parse_string);
  if (failed) return false;
  if (parse_string) {
    if (found && described != parse_string) {
      LASMessage(WARNING,
                 "input parse string is '%s' but the column description produced '%s'. User input has the precedence.",
                 parse_string, described.c_str());
    }
    shown = parse_string;
  } else {
    // Without names, "xyz", behind R's quoted row names where they lead.
    shown = found ? described : described + "xyz";
  }
  columns_named = found && parse_string == nullptr;
  return true;
}

// How "-iparse" names the columns of a table of `fields` columns, as an
// example: x, y and z, behind an index where there are more; empty where
// the count is not known.
static std::string example_parse_string(size_t fields) {
  if (fields == 0) return "";
  std::string letters = fields <= 3 ? "xyz" : "sxyz" + std::string(fields - 4, 's');
  return ", one letter for each of its " + std::to_string(fields) + " columns, such as '-iparse " + letters + "'";
}

bool LASreaderTXT::parse_column_description(std::string& described, bool& failed, const char* parse_string) {
  failed = false;
  size_t length;
  const char* line = lines.peek(length);
  // Comment lines before the names ("# exported points") are neither names
  // nor data; one that names x, y and z ("# x y z") is the description.
  // Blank lines are nothing. The last comment is kept, for what it may name.
  std::string comment;
  I64 comment_line = 0;
  for (; line && (las_text_blank_line(line) || las_text_comment(line)); line = lines.peek(length)) {
    if (!las_text_blank_line(line)) {
      comment.assign(line, length);
      comment_line = skip_count + 1;
    }
    lines.advance();
    skip_count++;
  }
  if (line == nullptr || length == 0) return false;
  // The layout is decided once, from this line and the lines after it.
  std::vector<std::string> ahead = lines.look_ahead(1 + LAStextLayout::LINES_LOOKED_AT);
  if (ahead.empty()) return false;
  const std::string first = std::move(ahead.front());
  ahead.erase(ahead.begin());
  LAStextLayout layout = decide_text_layout(first, ahead, parse_string);
  if (!layout.header) {
    // Lines of data led by R's quoted row names: those are skipped.
    if (layout.unnamed != LAStextLayout::Unnamed::NONE) {
      report_unnamed_column(layout);
      described = layout.letters;
    }
    if (parse_string == nullptr && !comment.empty()) {
      ahead.insert(ahead.begin(), first);
      warn_comment_names(comment, comment_line, ahead);
    }
    return false;
  }
  if (!layout.error.empty()) {
    laserror("%s", layout.error.c_str());
    failed = true;
    return false;
  }
  bear_out_guessed_index(layout);
  described = layout.letters;
  // Points from a description without coordinates would all lie at 0, or
  // be read from columns the names say are others.
  if (!layout.names_coordinates() && parse_string == nullptr) {
    laserror("the column description in line %lld of '%s' does not name x, y and z: '%.*s'. use '-iparse' to say "
             "which columns hold them%s",
             (long long)skip_count + 1, message_name(), (int)strnlen(first.c_str(), SHOWN_LINE_MAX), first.c_str(),
             example_parse_string(layout.fields).c_str());
    failed = true;
    return false;
  }
  for (const std::string& name : layout.unknown) {
    LASMessage(WARNING, "unknown parse item '%s'. skipping ...", name.c_str());
  }
  if (parse_string == nullptr) {
    report_unnamed_column(layout);
    for (const LAStextLayout::Repeated& r : layout.repeated) {
      LASMessage(WARNING, "column %d of '%s' ('%s') names the same field as column %d. skipping ...", (int)r.column,
                 message_name(), r.name.c_str(), (int)r.first);
    }
  }
  if (described.size() > MAX_DESCRIBED) {
    laserror("column description gives a parse string of %d characters. at most %d are supported.",
             (I32)described.size(), (I32)MAX_DESCRIBED);
    failed = true;
    return false;
  }
  LASMessage(INFO, "Column description detected. Parse string is %s", described.c_str());
  lines.next(length);
  skip_count++;
  if (layout.split != LAStextSplit::EVERY_SEPARATOR) {
    header_split = std::make_unique<FieldSplit>(FieldSplit::of(layout));
    split = header_split.get();
  }
  if (layout.split == LAStextSplit::BLANKS) blank_columns = layout.columns;
  table = std::make_unique<LAStextLayout>(layout);
  // Only a column of text may hold a line break in quotes or a separator
  // behind a backslash: a table of numbers alone is not searched for them.
  text_columns = layout.letters.find('s') != std::string::npos || layout.fields > layout.letters.size();
  // Where only tabs, semicolons or blanks separate, a comma between digits
  // is a decimal comma; where only commas do, it is none.
  if (layout.split == LAStextSplit::DELIMITER || layout.split == LAStextSplit::BLANKS) {
    header_commas = layout.delimiter == ',' ? CommaRole::SEPARATOR : CommaRole::DECIMAL;
    comma_role = header_commas;
  }
  return true;
}

// A comment line right before the data that may name its columns ("# N E H"):
// they are read as x, y and z, which the names may not mean.
void LASreaderTXT::warn_comment_names(const std::string& comment, I64 line, const std::vector<std::string>& lines) {
  if (!las_text_comment_names_columns(comment, lines)) return;
  LASMessage(WARNING,
             "comment line %lld of '%s' may name the columns: '%.*s'. the first three columns are read as x, y and z; "
             "use '-iparse' to say which columns hold them",
             (long long)line, message_name(), (int)strnlen(comment.c_str(), SHOWN_LINE_MAX), comment.c_str());
}

// An index the layout took from what the first fields of the first lines
// hold is borne out by every line, or the names stay on the first columns:
// the lines are read once before the points where they can be read again
// (a stream is held for the populate pass), never read a column off.
void LASreaderTXT::bear_out_guessed_index(LAStextLayout& layout) {
  if (layout.guess == LAStextLayout::Guess::NONE || !las_text_seekable(file.get())) return;
  LAStextIndexCheck check(layout);
  size_t length;
  lines.next(length);  // the names
  bool borne_out = true;
  for (const char* line; borne_out && (line = lines.next(length)) != nullptr;) {
    if (!las_text_blank_line(line)) borne_out = check.bears_out(line);
  }
  if (!borne_out || !check.all_different()) las_text_drop_guessed_index(layout);
  lines.rewind();
  lines.drop(skip_count);
}

// A column the lines hold beyond their names, which the layout took for an
// index or for a column after them: said once, so that "-iparse" can read
// it otherwise.
void LASreaderTXT::report_unnamed_column(const LAStextLayout& layout) {
  const int column = (int)layout.unnamed_column;
  switch (layout.unnamed) {
    case LAStextLayout::Unnamed::ROW_NUMBERS:
      LASMessage(WARNING, "column %d of '%s' has no name and holds the row numbers. skipping ...", column,
                 message_name());
      break;
    case LAStextLayout::Unnamed::ROW_NAMES:
      LASMessage(WARNING, "column %d of '%s' has no name and holds the names of the rows. skipping ...", column,
                 message_name());
      break;
    case LAStextLayout::Unnamed::AFTER_THE_NAMES:
      LASMessage(WARNING, "column %d of '%s' has no name. skipping ...", column, message_name());
      break;
    case LAStextLayout::Unnamed::NONE: break;
  }
}

bool LASreaderTXT::parse_extended_flags(char* parse_string) {
  las_parse_replace_colour_groups(parse_string);
  return true;
}

bool LASreaderTXT::check_parse_string(const char* parse_string) {
  return las_parse_check_for_reading(parse_string, header.number_of_attributes, steps);
}

bool LASreaderTXT::choose_point_type(U8 requested_type) {
  U8 type = requested_type;
  if (type == 0) {
    bool colour = false, nir = false, extended = false, time = false;
    for (const LASparseStep& step : steps) {
      if (step.letter == nullptr) continue;
      switch (step.letter->code) {
        case 'R':
        case 'G':
        case 'B':
        case 'H': colour = true; break;
        case 'I': nir = true; break;
        case 'o':
        case 'l': extended = true; break;
        case 't': time = true; break;
        default: colour = colour || step.letter->code >= LAS_PARSE_FIRST_COLOUR_CODE; break;
      }
    }
    if (extended) {
      type = nir ? 8 : (colour ? 7 : 6);
    } else if (nir) {
      type = 8;
    } else if (time) {
      type = colour ? 3 : 1;
    } else {
      type = colour ? 2 : 0;
    }
  }
  const U16 length = record_length_of(type);
  if (length == 0) return false;
  point_type = type;
  header.point_data_format = type;
  header.point_data_record_length = (U16)(length + header.get_attributes_size());
  return true;
}

// ------------------------------------------------------------------ PTS, PTX

bool LASreaderTXT::add_text_record(bool ptx_record, const LASvlrPtxInfo& info) {
  const char* kind = ptx_record ? "PTX" : "PTS";
  // The columns read, given or taken from the data lines: written back, the
  // file keeps them.
  const std::string& recorded = shown;
  if (recorded.size() > lastextrecords::PARSE_STRING_MAX) {
    laserror("parse string '%s' is longer than the %d characters the %s record holds", recorded.c_str(),
             (I32)lastextrecords::PARSE_STRING_MAX, kind);
    return false;
  }
  LASvlrPtxInfo record = info;
  record.translate_intensity = translate_intensity;
  record.scale_intensity = scale_intensity;
  memset(record.parse_string, 0, sizeof(record.parse_string));
  memcpy(record.parse_string, recorded.data(), recorded.size());
  U8* payload = ptx_record ? las_ptx_info_payload(record) : las_pts_info_payload(record);
  if (payload == nullptr) {
    laserror("allocating the %s record", kind);
    return false;
  }
  header.add_vlr(lastextrecords::USER_ID, ptx_record ? lastextrecords::PTX_RECORD_ID : lastextrecords::PTS_RECORD_ID,
                 (U16)(ptx_record ? lastextrecords::PTX_PAYLOAD_SIZE : lastextrecords::PTS_PAYLOAD_SIZE), payload);
  return true;
}

// The version and count of a header whose count is known before the points.
void LASreaderTXT::set_count(I64 count) {
  if (point_type < 6 && count <= (I64)U32_MAX) {
    set_version(2);
    header.number_of_point_records = (U32)count;
  } else {
    set_version(4);
    header.number_of_point_records = 0;
    header.extended_number_of_point_records = (U64)count;
  }
}

bool LASreaderTXT::read_pts_header() {
  size_t length;
  const char* line = lines.next(length);
  if (line == nullptr) {
    laserror("reading PTS header for '-ipts'");
    return false;
  }
  // The count is the whole line: a point line ("1 2 3 4") or "2.5" is none.
  I64 count = 0;
  const char* rest = line;
  if (!las_scan_i64(rest, count) || count < 0 || rest[strspn(rest, " \t")] != '\0') {
    laserror("parsing number of points for '-ipts' in '%s'", message_name());
    return false;
  }
  pts_announced = count;
  return true;
}

// What the count line read says, unless a populate pass counted the points.
bool LASreaderTXT::take_pts_header() {
  if (!populated_header) {
    points_expected = pts_announced;
    set_count(pts_announced);
  }
  return add_text_record(false, LASvlrPtxInfo());
}

// Whether a line holds one integer and nothing else (the first two lines of
// a PTX header, never a point), and which.
static bool lone_integer(const char* line, I64* value = nullptr) {
  I64 read;
  if (!las_scan_i64(line, read)) return false;
  while (*line == ' ' || *line == '\t') line++;
  if (value) *value = read;
  return *line == '\0';
}

// The ten lines of a scan's header. The first scan's errors are worded as
// they always were; a later scan's name the scan and the file.
bool LASreaderTXT::read_scan_header(LASvlrPtxInfo& info, bool report) {
  static const char* const LINES[10] = {"number of cols",         "number of rows",         "ptx_scan_pos",
                                        "rotation row 0",         "rotation row 1",         "rotation row 2",
                                        "transformation row 0",   "transformation row 1",   "transformation row 2",
                                        "transformation row 3"};
  const I32 scan = ptx_scans.scans + 1;
  const std::string where =
      scan == 1 ? std::string() : " of scan " + std::to_string(scan) + " in '" + message_name() + "'";
  I32 size[2] = {0, 0};
  for (int k = 0; k < 10; k++) {
    size_t length;
    const char* line = lines.next(length);
    if (line == nullptr) {
      laserror("reading line with %s%s", LINES[k], where.c_str());
      return false;
    }
    const char* end = line + length;
    bool parsed = true;
    if (k < 2) {
      // A grid size the file cannot mean is no header: a stray integer
      // before cells would otherwise take them for one.
      I64 value = -1;
      parsed = lone_integer(line, &value) && value >= 0 && value <= I32_MAX;
      size[k] = (I32)value;
    } else {
      F64* values = k == 2 ? info.scanner_position : (k < 6 ? info.rotation + 3 * (k - 3) : info.transformation + 4 * (k - 6));
      const int count = k < 6 ? 3 : 4;
      for (int v = 0; v < count && parsed; v++) parsed = las_scan_f64(line, end, values[v]);
    }
    if (!parsed) {
      laserror("parsing %s%s", LINES[k], where.c_str());
      return false;
    }
  }
  info.ncols = size[0];
  info.nrows = size[1];
  if (report) report_scan_header(info);
  return true;
}

void LASreaderTXT::report_scan_header(const LASvlrPtxInfo& info) {
  LASMessage(INFO, "PTX header states %d cols by %d rows aka %lld points. ignoring ...", (I32)info.ncols,
             (I32)info.nrows, (long long)(info.ncols * info.nrows));
}

// The counts and the matrix of the scan whose header was read.
void LASreaderTXT::begin_scan(const LASvlrPtxInfo& info) {
  ptx_scans.scans++;
  // Each size fits 31 bits, so one grid fits; their sum is held at the most.
  const I64 cells = info.ncols * info.nrows;
  ptx_scans.cells_announced = std::min(ptx_scans.cells_announced, I64_MAX - cells) + cells;
  // Row-vector convention: x' = T00 x + T10 y + T20 z + T30, and so on.
  const F64* t = info.transformation;
  const F64 matrix[12] = {t[0], t[4], t[8], t[1], t[5], t[9], t[2], t[6], t[10], t[12], t[13], t[14]};
  memcpy(ptx_scans.matrix, matrix, sizeof(matrix));
}

// The first scan's header, its counts starting the file's.
bool LASreaderTXT::read_first_scan(LASvlrPtxInfo& info, bool report) {
  ptx_scans = PtxScans();
  if (!read_scan_header(info, report)) return false;
  begin_scan(info);
  return true;
}

// The header of a scan whose points were moved by its transformation, as it
// describes the moved points: the identity for the transformation, so that
// reading them again moves nothing twice. The scanner position and its axes
// stay as read: scanning software writes them already registered, in the
// coordinates the transformation moves the points into.
static void describe_moved_scan(LASvlrPtxInfo& info) {
  for (int k = 0; k < 16; k++) info.transformation[k] = k % 5 == 0 ? 1.0 : 0.0;
}

// What the first scan's header read says.
bool LASreaderTXT::take_ptx_header(LASvlrPtxInfo info) {
  // A populate pass counted the points: cells without a return and further
  // scans make that count differ from the first grid's.
  if (!populated_header) {
    points_expected = info.ncols * info.nrows;
    set_count(points_expected);
  }
  if (!ptx) return true;
  if (ptx_transform) describe_moved_scan(info);
  return add_text_record(true, info);
}

// Before the data again: the skipped lines, and a PTS count line or the first
// PTX header (read once more, for its transformation and counts).
bool LASreaderTXT::drop_pts_or_ptx_header() {
  if (skip_count > 0) return true;
  if (pts) return lines.drop(1);
  LASvlrPtxInfo info;
  return !ptx_grid || read_first_scan(info, false);
}

// ------------------------------------------------------------------ populate

bool LASreaderTXT::populate(const LASvlrPtxInfo& first_scan) {
  // Every column is read, so that the pass leaves out every line the
  // reading pass refuses (the box and the count are those of the points
  // read); the columns the pass does not need give no range warnings.
  std::vector<LASparseStep> populating = steps;
  for (LASparseStep& step : populating) step.quiet = !populates(step) && takes_integers(step);

  // Open read the PTS or PTX header before the data.
  // The count is read and held against the points counted: worth saying
  // only when asked for more.
  if (skip_count == 0 && pts) {
    LASMessage(VERBOSE, "PTS header of '%s' states %lld points", message_name(), (long long)pts_announced);
  }
  if (ptx_grid) report_scan_header(first_scan);
  reporting_headers = true;

  I64 count = 0;
  I64 by_return[15] = {};
  bool return_above_5 = false;
  unparsable_lines = 0;
  while (read_data_line(populating, shown)) {
    widen_box_and_attributes(count == 0, true);
    const U8 r = point_type >= 6 ? point.get_extended_return_number() : point.get_return_number();
    if (r > 0) by_return[r - 1]++;
    return_above_5 = return_above_5 || r > 5;
    count++;
  }
  reporting_headers = false;
  if (ptx_scans.failed || refused) {
    release_file();
    return false;
  }
  // Once per file: the pass that reads it whole says what it found.
  if (ptx_grid) {
    report_ptx_pass();
  } else if (skip_count == 0 && pts && count < pts_announced && first_report()) {
    LASMessage(WARNING, "end-of-file after %lld of %lld points for '%s'", (long long)count, (long long)pts_announced,
               message_name());
  }
  report_left_out();
  if (count == 0) {
    laserror("could not parse any lines with '%s'", shown.c_str());
    release_file();
    return false;
  }
  LASMessage(INFO, "counted %lld points in populate pass.", (long long)count);
  if (point_type < 6 && count <= (I64)U32_MAX && !return_above_5) {
    set_version(2);
    header.number_of_point_records = (U32)count;
    for (int r = 0; r < 5; r++) header.number_of_points_by_return[r] = (U32)by_return[r];
  } else {
    set_version(4);
    header.extended_number_of_point_records = (U64)count;
    for (int r = 0; r < 15; r++) header.extended_number_of_points_by_return[r] = (U64)by_return[r];
  }
  points_expected = count;
  unparsable_uncounted = unparsable_lines;
  unparsable_lines = 0;
  // A file by name is opened again; a stream (or a pipe's held text) is read
  // again from where it began.
  const bool by_name = !file_name.empty() && !input_held;
  if (by_name) release_file();
  populate_scale_and_offset();
  if (!bounds_fit_scaling(message_name())) {
    release_file();
    return false;
  }
  populate_bounding_box();
  populated_header = true;
  header_complete = true;

  if (by_name) {
    FILE* again = fopen_compressed(file_name.c_str(), "r", nullptr);
    if (again == nullptr) {
      laserror("could not open '%s' for second pass", file_name.c_str());
      return false;
    }
    if (setvbuf(again, nullptr, _IOFBF, OPENING.buffer_size) != 0) {
      LASMessage(WARNING, "setvbuf() failed with buffer size %d", (int)OPENING.buffer_size);
    }
    file.reset(again);
    lines.attach(again);
  } else if (!lines.rewind()) {
    laserror("could not open '%s' for second pass", message_name());
    release_file();
    return false;
  }
  lines.drop(skip_count);
  comma_role = header_commas;
  converting = DecimalComma::NONE;
  table_ended = false;
  return drop_pts_or_ptx_header();
}

// ------------------------------------------------------------------ reading

bool LASreaderTXT::start_reading() {
  if (!read_data_line(steps, shown)) {
    if (!refused) {
      report_left_out();
      laserror("could not parse any lines with '%s'", shown.c_str());
    }
    release_file();
    return false;
  }
  if (!populated_header) {
    widen_box_and_attributes(true, true);
    populate_scale_and_offset();
    if (header.number_of_attributes > 0) header.update_extra_bytes_vlr();
  }
  first_point_pending = true;
  points_read = 0;
  return true;
}

void LASreaderTXT::warn_unparsable(const char* line, const std::string& parse_string) {
  // A line without its coordinates (numbers missing where a data frame
  // wrote none) is no fault of the parse string: it is counted, and one
  // warning per file reports them all.
  if (coordinates_missing) {
    if (left_out_lines++ == 0) first_left_out = lines.passed() + 1;
    return;
  }
  unparsable_lines++;
  // Each line is said once: the passes after the first read the same lines.
  const I64 number = lines.passed() + 1;
  auto warned = std::find_if(unparsable_warned.begin(), unparsable_warned.end(),
                             [this](const std::pair<std::string, I64>& w) { return w.first == message_name(); });
  if (warned == unparsable_warned.end()) {
    unparsable_warned.emplace_back(message_name(), 0);
    warned = unparsable_warned.end() - 1;
  }
  if (number <= warned->second) return;
  warned->second = number;
  // A line of megabytes is shown by its start.
  LASMessage(WARNING, "cannot parse '%.*s' with '%s'. skipping ...", (int)strnlen(line, SHOWN_LINE_MAX), line,
             parse_string.c_str());
}

void LASreaderTXT::report_left_out() {
  const I64 count = left_out_lines;
  left_out_lines = 0;
  if (count == 0 || !first_report_for(left_out_reported, message_name())) return;
  LASMessage(WARNING,
             "%lld lines of '%s' have an x, y or z that is empty or not a finite number, the first line %lld. left out",
             (long long)count, message_name(), (long long)first_left_out);
}

void LASreaderTXT::refuse_decimal_commas(const char* line) {
  if (refused) return;
  laserror("line %lld of '%s' has a decimal comma: '%.*s'. decimal commas are not read, write the numbers with "
           "decimal points",
           (long long)lines.passed() + 1, message_name(), (int)strnlen(line, SHOWN_LINE_MAX), line);
  refused = true;
}

void LASreaderTXT::refuse_fraction(const char* field, const LASparseStep& step) {
  if (refused) return;
  size_t length = 0;
  while (!IS_VALUE_END[(U8)field[length]] && length < SHOWN_LINE_MAX) length++;
  // Intensities from 0 to 1 are common: the option that keeps them is named.
  const bool intensity = step.letter->field == LASparseField::INTENSITY;
  laserror("line %lld of '%s' has '%.*s' in the column of '%s', which holds whole numbers. fractions are not cut: %s",
           (long long)lines.passed() + 1, message_name(), (int)length, field, letter_name(*step.letter).c_str(),
           intensity ? "scale the intensities to whole numbers with '-iscale_intensity' (65535 for values from 0 to 1), "
                       "or skip the column with 's'"
                     : "write whole numbers there, or skip the column with 's'");
  refused = true;
}

bool LASreaderTXT::parse_line(char* line, size_t length, const std::vector<LASparseStep>& parse_steps) {
  if (converting == DecimalComma::NONE) {
    decimal_comma = DecimalComma::NONE;
    if (parse(line, length, parse_steps)) return true;
    if (decimal_comma == DecimalComma::NONE) return false;
  }
  return parse_decimal_commas(line, length, parse_steps);
}

bool LASreaderTXT::parse_decimal_commas(char* line, size_t length, const std::vector<LASparseStep>& parse_steps) {
  if (converting != DecimalComma::NONE) {
    decimal_points(line, converting == DecimalComma::ANYWHERE, closes_quote());
    decimal_comma = DecimalComma::NONE;
    if (parse(line, length, parse_steps)) return true;
    if (decimal_comma == DecimalComma::NONE) return false;
  }
  if (!reading_decimal_commas) {
    refuse_decimal_commas(line);
    return false;
  }
  // From now on every line, as the commas are read where they were met.
  if (decimal_comma == DecimalComma::ANYWHERE || converting == DecimalComma::NONE) converting = decimal_comma;
  decimal_points(line, converting == DecimalComma::ANYWHERE, closes_quote());
  return parse(line, length, parse_steps);
}

// An empty line, or one of blanks and tabs alone (as editors leave one at the
// end): no point, and nothing to say.
static bool blank(const char* line, size_t length) {
  return length == 0 || ((line[0] == ' ' || line[0] == '\t') && las_text_blank_line(line));
}

bool LASreaderTXT::read_parsed_line(const std::vector<LASparseStep>& parse_steps, const std::string& parse_string) {
  if (!lines.attached() || table_ended) return false;
  for (;;) {
    size_t length;
    char* line = lines.peek(length);
    if (line == nullptr) return false;
    if (blank(line, length)) {
      lines.advance();
      continue;
    }
    bool escaped = false;
    if (text_columns && lines.marked()) [[unlikely]] {
      escaped = read_as_table();
      line = lines.current(length);
    }
    const bool parsed = parse_line(line, length, parse_steps);
    if (escaped) [[unlikely]] memcpy(line, unescaped.data(), length);
    if (!parsed) {
      if (refused) return false;
      // A record joined over line breaks is a row of this table.
      if (table && lines.joined() == 0) {
        if (begins_another_table(line, length)) return false;
        line = lines.peek(length);
      }
      warn_unparsable(line, parse_string);
    }
    lines.advance();
    if (parsed) return true;
  }
}

// A line under names as its table holds it: one that ends inside a quoted
// field runs on to the line that closes it (RFC 4180, as data frames write
// text holding a line break); a separator behind a backslash is part of its
// field (a writer that escapes instead of quoting, "line\ 0") where the
// line holds the table's fields so and not otherwise, as in "C:\dir\,2.5".
// The line the lines hand out is then the record; true where separators
// were so kept: `unescaped` holds the line as read.
bool LASreaderTXT::read_as_table() {
  size_t length;
  char* line = lines.current(length);
  const size_t fields = table->fields;
  if (fields == 0) return false;
  size_t open = 0;
  if (las_text_quote_end(line, *table, open) == LAStextQuoteEnd::OPEN) join_record(line, length, open);
  if (!lines.backslashed()) return false;
  unescaped.assign(line, length);
  if (las_text_escape_separators(line, *table) > 0 && las_text_record_fields(line, *table) == fields &&
      las_text_record_fields(unescaped.c_str(), *table) != fields) {
    return true;
  }
  memcpy(line, unescaped.data(), length);
  return false;
}

// The lines up to the one that closes the quoted field the line ends in
// (opened at `open`), where its closing quote ends the field and they hold
// the table's fields together; else the line alone, as a stray quote would
// take the points of the lines after it. A quote that no line after it
// closes (within LAStextLayout::LINES_IN_A_FIELD) is said once.
void LASreaderTXT::join_record(char*& line, size_t& length, size_t open) {
  const I64 number = lines.passed() + 1;
  size_t joined = 0;
  while (joined < LAStextLayout::LINES_IN_A_FIELD && lines.join_next(line, length)) {
    joined++;
    const LAStextQuoteEnd end = las_text_quote_end(line, *table, open);
    if (end == LAStextQuoteEnd::OPEN) continue;
    if (end == LAStextQuoteEnd::MALFORMED || las_text_record_fields(line, *table) != table->fields) {
      lines.unjoin(line, length);
    }
    return;
  }
  lines.unjoin(line, length);
  // The last line takes no other line with it.
  if (joined == 0 || number <= unclosed_reported) return;
  unclosed_reported = number;
  const std::string up_to =
      joined < LAStextLayout::LINES_IN_A_FIELD ? "" : " up to line " + std::to_string(number + (I64)joined);
  LASMessage(WARNING, "line %lld of '%s' opens a quoted field that no line%s closes. reading the line alone ...",
             (long long)number, message_name(), up_to.c_str());
}

// R's print() of a wide frame wraps it into blocks, each under its own
// names: the lines after another line of names hold other columns, never
// points of this table. The same names again (tables joined one after
// another) go on with it, the line refused as any other; so does a line
// right under the names (units, or names in another language).
bool LASreaderTXT::begins_another_table(const char* line, size_t length) {
  if (lines.passed() <= skip_count) return false;
  const std::string names(line, length);
  const std::vector<std::string> ahead = lines.look_ahead(2);  // gives the line back
  if (ahead.size() < 2 || !las_text_names_line(names.c_str(), ahead[1].c_str(), *table)) return false;
  if (decide_text_layout(names, {ahead[1]}, nullptr).letters == table->letters) return false;
  table_ended = true;
  if (first_report_for(table_ends_reported, message_name())) {
    LASMessage(WARNING, "line %lld of '%s' names other columns: '%.*s'. another table begins there, and no line from "
               "there on is read",
               (long long)lines.passed() + 1, message_name(), (int)strnlen(names.c_str(), SHOWN_LINE_MAX),
               names.c_str());
  }
  return true;
}

bool LASreaderTXT::read_data_line(const std::vector<LASparseStep>& parse_steps, const std::string& parse_string) {
  return ptx_grid ? read_ptx_cell(parse_steps, parse_string) : read_parsed_line(parse_steps, parse_string);
}

// The next point of the PTX scans: a line that starts a header is read with
// the nine after it, a cell "0 0 0" holds no return and is left out, and with
// ptx_transform the point is moved by its scan's matrix.
bool LASreaderTXT::read_ptx_cell(const std::vector<LASparseStep>& parse_steps, const std::string& parse_string) {
  if (!lines.attached()) return false;
  for (;;) {
    size_t length;
    char* line = lines.peek(length);
    if (line == nullptr) return false;
    if (blank(line, length)) {
      lines.advance();
      continue;
    }
    if (!parse_line(line, length, parse_steps)) {
      if (refused) return false;
      if (lone_integer(line)) {
        LASvlrPtxInfo info;
        // The populate pass reports every header, the first included.
        if (!read_scan_header(info, reporting_headers)) {
          ptx_scans.failed = true;
          return false;
        }
        begin_scan(info);
        continue;
      }
      warn_unparsable(line, parse_string);
      lines.advance();
      ptx_scans.cells_read++;
      continue;
    }
    lines.advance();
    ptx_scans.cells_read++;
    F64* c = point.coordinates;
    if (c[0] == 0.0 && c[1] == 0.0 && c[2] == 0.0) {
      ptx_scans.no_returns++;
      continue;
    }
    if (ptx_transform) {
      const F64* m = ptx_scans.matrix;
      const F64 x = c[0], y = c[1], z = c[2];
      c[0] = m[0] * x + m[1] * y + m[2] * z + m[9];
      c[1] = m[3] * x + m[4] * y + m[5] * z + m[10];
      c[2] = m[6] * x + m[7] * y + m[8] * z + m[11];
    }
    return true;
  }
}

bool LASreaderTXT::first_report() { return first_report_for(reported_files, message_name()); }

// Cells without a return are usual in a scan (sky, far targets): INFO, not a
// warning. Fewer cells than the headers announce is a file cut short.
void LASreaderTXT::report_ptx_pass() {
  if ((ptx_scans.cells_read >= ptx_scans.cells_announced && ptx_scans.no_returns == 0) || !first_report()) return;
  if (ptx_scans.cells_read < ptx_scans.cells_announced) {
    LASMessage(WARNING, "end-of-file after %lld of %lld points for '%s'", (long long)ptx_scans.cells_read,
               (long long)ptx_scans.cells_announced, message_name());
  }
  if (ptx_scans.no_returns > 0) {
    LASMessage(INFO, "left out %lld PTX cells without a return (0 0 0) of '%s'", (long long)ptx_scans.no_returns,
               message_name());
  }
}

void LASreaderTXT::widen_box_and_attributes(bool first, bool box) {
  if (box) {
    const F64 x = point.coordinates[0], y = point.coordinates[1], z = point.coordinates[2];
    if (first) {
      header.min_x = header.max_x = x;
      header.min_y = header.max_y = y;
      header.min_z = header.max_z = z;
    } else {
      if (x < header.min_x) header.min_x = x;
      if (x > header.max_x) header.max_x = x;
      if (y < header.min_y) header.min_y = y;
      if (y > header.max_y) header.max_y = y;
      if (z < header.min_z) header.min_z = z;
      if (z > header.max_z) header.max_z = z;
    }
  }
  for (size_t a = 0; a < slots.size(); a++) {
    // A no-data value is no part of the range.
    if (slots[a].empty) continue;
    LASattributeDescriptor& descriptor = header.attributes[a];
    if (first) {
      descriptor.set_min(slots[a].raw);
      descriptor.set_max(slots[a].raw);
    } else {
      descriptor.update_min(slots[a].raw);
      descriptor.update_max(slots[a].raw);
    }
  }
}

void LASreaderTXT::count_point() {
  if (point_type >= 6) {
    const U8 r = point.get_extended_return_number();
    if (r > 0) header.extended_number_of_points_by_return[r - 1]++;
  } else {
    const U8 r = point.get_return_number();
    if (header.version_minor >= 4) {
      if (r > 0) header.extended_number_of_points_by_return[r - 1]++;
    } else if (r > 0 && r <= 5) {
      header.number_of_points_by_return[r - 1]++;
    }
  }
  // The first point set the box at open; under offset adjustment the box is
  // the transform's.
  if (points_read > 1) widen_box_and_attributes(false, !offset_adjusting);
}

void LASreaderTXT::finish_header_at_end() {
  report_left_out();
  if (header_complete) {
    if (points_expected != points_read + unparsable_lines - unparsable_uncounted) {
      LASMessage(WARNING, "end-of-file after %lld of %lld points for '%s'", (long long)points_read,
                 (long long)points_expected, message_name());
    } else {
      // A complete read: lines counted but refused give no point, in any pass.
      points_expected = points_read;
      unparsable_uncounted = unparsable_lines;
    }
    return;
  }
  if (ptx_grid) {
    report_ptx_pass();
  } else if (points_expected != 0 && points_expected != points_read && first_report()) {
    LASMessage(WARNING, "end-of-file after %lld of %lld points for '%s'", (long long)points_read,
               (long long)points_expected, message_name());
  }
  points_expected = points_read;
  unparsable_uncounted = unparsable_lines;
  // The count of the points read, where the header announced another or none.
  if (header.version_minor < 4 && points_read > (I64)U32_MAX) set_version(4);
  if (header.version_minor >= 4) {
    header.number_of_point_records = 0;
    header.extended_number_of_point_records = (U64)points_read;
  } else {
    header.number_of_point_records = (U32)points_read;
  }
  populate_bounding_box();
  if (header.number_of_attributes > 0) header.update_extra_bytes_vlr();
  header_complete = true;
}

bool LASreaderTXT::read_point_default() {
  if (first_point_pending) {
    first_point_pending = false;
  } else if (!read_data_line(steps, shown)) {
    if (lines.attached() && !refused) finish_header_at_end();
    return false;
  }
  quantize_point(point.coordinates[0], point.coordinates[1], point.coordinates[2]);
  points_read++;
  // A point counts once, however often it is read again.
  if (!header_complete && points_read > points_counted) {
    count_point();
    points_counted = points_read;
  }
  return true;
}

bool LASreaderTXT::restart() {
  first_point_pending = false;
  left_out_lines = 0;
  unparsable_lines = 0;
  refused = false;
  table_ended = false;
  comma_role = header_commas;
  converting = DecimalComma::NONE;
  lines.drop(skip_count);
  if (!drop_pts_or_ptx_header()) {
    close();
    return false;
  }
  if (!read_data_line(steps, shown)) {
    laserror("could not parse any lines with '%s'", shown.c_str());
    close();
    return false;
  }
  first_point_pending = true;
  points_read = 0;
  return true;
}

bool LASreaderTXT::seek(const I64 index) {
  if (index == points_read) return true;
  if (index < points_read) {
    if (index < 0 || !lines.rewind() || !restart()) return false;
  }
  return read_forward_to(index);
}

bool LASreaderTXT::reopen(const char* file_name) {
  // Without an open before there is nothing to read again.
  if (steps.empty()) return false;
  lines.detach();
  if (!reopen_file(file_name, OPENING)) return false;
  lines.attach(file.get());
  return restart();
}

void LASreaderTXT::close(const bool close_stream) {
  lines.detach();
  first_point_pending = false;
  LASreaderForeign::close(close_stream);
}

// ------------------------------------------------------------------ one line

bool LASreaderTXT::parse(const char* line, size_t length, const std::vector<LASparseStep>& parse_steps) {
  return split == &FieldSplit::EVERY_SEPARATOR ? parse_fields<true>(line, length, parse_steps)
                                               : parse_fields<false>(line, length, parse_steps);
}

template <bool EVERY_SEPARATOR>
bool LASreaderTXT::parse_fields(const char* line, size_t length, const std::vector<LASparseStep>& parse_steps) {
  const char* p = line;
  const char* const end = line + length;
  const bool extended = point_type >= 6;
  // The tables of every separator as constants, so that plain text pays
  // nothing for the other way of splitting.
  const FieldSplit& fields = EVERY_SEPARATOR ? FieldSplit::EVERY_SEPARATOR : *split;
  const std::array<bool, 256>& value_end = fields.value_end;
  // What a byte is before a field: the split's, or under blank-separated
  // names, once the line's blanks turn out to pad its values, BLANK_RUN_CLASS
  // (the fields up to there are the same either way).
  const std::array<CharacterClass, 256>* classes = &fields.classes;
  bool blanks_chosen = false;
  colour_models = 0;
  coordinates_missing = false;
  for (const LASparseStep& step : parse_steps) {
    CharacterClass at;
    bool quoted = false;
    while ((at = (*classes)[(U8)*p]) == CharacterClass::BLANK) p++;
    if (at != CharacterClass::VALUE) {
      // The comma or semicolon that ends the column before; another one
      // right behind it, or the line's end, leaves this column empty, as
      // does one before the first column.
      bool ended = false;
      if (at == CharacterClass::COLUMN_END && &step != &parse_steps.front()) {
        p++;
        ended = true;
        while ((at = (*classes)[(U8)*p]) == CharacterClass::BLANK) p++;
      }
      if (at == CharacterClass::COLUMN_END || (ended && at == CharacterClass::LINE_END)) {
        // Where each blank separates, an empty field is one only where the
        // line's fields say so; else its blanks pad the values, and they are
        // split at runs of blanks from here on, or it fits neither way.
        bool empty = true;
        if (!EVERY_SEPARATOR && fields.each_blank && !blanks_chosen) {
          blanks_chosen = true;
          // The fields before this one each ended at one blank: only the
          // rest of the line tells.
          switch (las_text_blank_split(p, blank_columns, (size_t)(&step - &parse_steps.front()))) {
            case LAStextBlankSplit::EACH_BLANK: break;
            case LAStextBlankSplit::NEITHER: return false;
            case LAStextBlankSplit::BLANK_RUNS:
              classes = &BLANK_RUN_CLASS;
              while ((at = (*classes)[(U8)*p]) == CharacterClass::BLANK) p++;
              empty = false;
              break;
          }
        }
        if (empty) {
          if (!parse_empty_column(step)) return false;
          continue;
        }
      }
      if (at == CharacterClass::LINE_END) return false;
      // A field in double quotes (as data frames quote every field when
      // asked to) is read without them; "" is an empty field, and a quote
      // within the field ("""q""", as RFC 4180 writes "q") is written "".
      if (at == CharacterClass::QUOTE) {
        quoted = true;
        p++;
        if (p[0] == '"' && p[1] != '"') {
          p++;
          if (!field_ends(p) || !parse_empty_column(step)) return false;
          continue;
        }
      }
    }
    if (step.letter == nullptr) {
      if (!parse_attribute(p, end, step.attribute, value_end)) return false;
    } else if (step.quiet && whole_integer(p, value_end)) {
      // Only checked: a plain integer is a value of every numeric column.
    } else {
      const LASparseLetter& letter = *step.letter;
      const bool quiet = step.quiet;
      I32 n = 0;
      F32 f = 0.0f;
      const char* const field = p;
      if (letter.scan == LASparseScan::INTEGER) {
        if (!scan_whole(p, end, n, step, value_end)) return false;
      } else if (letter.scan == LASparseScan::REAL32) {
        if (!field_real(p, end, f, value_end)) return false;
      }
      switch (letter.field) {
        case LASparseField::X:
          if (!field_real(p, end, point.coordinates[0], value_end)) return false;
          break;
        case LASparseField::Y:
          if (!field_real(p, end, point.coordinates[1], value_end)) return false;
          break;
        case LASparseField::Z:
          if (!field_real(p, end, point.coordinates[2], value_end)) return false;
          break;
        case LASparseField::GPS_TIME:
          if (!field_real(p, end, point.gps_time, value_end)) return false;
          break;
        case LASparseField::RED: point.rgb[0] = (U16)in_range(n, letter, quiet); break;
        case LASparseField::GREEN: point.rgb[1] = (U16)in_range(n, letter, quiet); break;
        case LASparseField::BLUE: point.rgb[2] = (U16)in_range(n, letter, quiet); break;
        case LASparseField::NIR: point.rgb[3] = (U16)in_range(n, letter, quiet); break;
        case LASparseField::INTENSITY: {
          // Intensities are whole numbers unless a scale says the column
          // holds others (PTX's 0 to 1): a fraction would be cut.
          if (las_intensity_fraction_refused(f, scale_intensity)) {
            refuse_fraction(field, step);
            return false;
          }
          if (translate_intensity != 0.0f) f += translate_intensity;
          if (scale_intensity != 1.0f) f *= scale_intensity;
          f = in_range(f, letter, quiet);
          point.intensity = f >= 65535.0f ? (U16)65535 : (U16)(f + 0.5f);
          break;
        }
        case LASparseField::SCAN_ANGLE: {
          if (translate_scan_angle != 0.0f) f += translate_scan_angle;
          if (scale_scan_angle != 1.0f) f *= scale_scan_angle;
          f = in_range(f, letter, quiet);
          if (extended) {
            point.extended_scan_angle = (I16)rounded(f / 0.006f);
          } else {
            point.scan_angle_rank = (I8)rounded(f);
          }
          break;
        }
        case LASparseField::NUMBER_OF_RETURNS:
          if (extended) {
            point.set_extended_number_of_returns(clamped_return(n, 15, "number of returns of given pulse", quiet));
          } else {
            point.set_number_of_returns(clamped_return(n, 7, "number of returns of given pulse", quiet));
          }
          break;
        case LASparseField::RETURN_NUMBER:
          if (extended) {
            point.set_extended_return_number(clamped_return(n, 15, "return number", quiet));
          } else {
            point.set_return_number(clamped_return(n, 7, "return number", quiet));
          }
          break;
        case LASparseField::ECHO: {
          // 0: single, 1: first of two, 2: intermediate, 3: last of two.
          static const U8 RETURNS[4][2] = {{1, 1}, {1, 2}, {2, 3}, {2, 2}};
          if (n < 0 || n > 3) {
            if (!quiet) LASMessage(WARNING, "terrasolid echo encoding %d is out of range of 0 to 3", n);
            n = 2;
          }
          point.set_return_number(RETURNS[n][0]);
          point.set_number_of_returns(RETURNS[n][1]);
          if (extended) {
            point.set_extended_return_number(RETURNS[n][0]);
            point.set_extended_number_of_returns(RETURNS[n][1]);
          }
          break;
        }
        case LASparseField::CLASSIFICATION:
          if (n < 0) {
            if (!quiet) LASMessage(WARNING, "classification %d is negative. zeroing ...", n);
            n = 0;
          }
          if (extended) {
            if (n > 255) {
              if (!quiet) LASMessage(WARNING, "classification %d is larger than %d. clamping ...", n, 255);
              n = 255;
            }
            point.extended_classification = (U8)n;
            point.set_classification(n < 32 ? (U8)n : 0);
          } else {
            if (n > 31) {
              if (!quiet) LASMessage(WARNING, "classification %d is larger than %d. clamping ...", n, 31);
              n = 31;
            }
            point.set_classification((U8)n);
          }
          break;
        case LASparseField::USER_DATA: point.user_data = (U8)in_range(n, letter, quiet); break;
        case LASparseField::POINT_SOURCE_ID: point.point_source_ID = (U16)in_range(n, letter, quiet); break;
        case LASparseField::EDGE_OF_FLIGHT_LINE: point.set_edge_of_flight_line((U8)in_range(n, letter, quiet)); break;
        case LASparseField::SCAN_DIRECTION: point.set_scan_direction_flag((U8)in_range(n, letter, quiet)); break;
        case LASparseField::WITHHELD:
          n = in_range(n, letter, quiet);
          point.set_withheld_flag((U8)n);
          set_extended_flag(0x40, n);
          break;
        case LASparseField::KEYPOINT:
          n = in_range(n, letter, quiet);
          point.set_keypoint_flag((U8)n);
          set_extended_flag(0x20, n);
          break;
        case LASparseField::SYNTHETIC:
          n = in_range(n, letter, quiet);
          point.set_synthetic_flag((U8)n);
          set_extended_flag(0x10, n);
          break;
        case LASparseField::OVERLAP: point.set_extended_overlap_flag((U8)in_range(n, letter, quiet)); break;
        case LASparseField::SCANNER_CHANNEL:
          point.set_extended_scanner_channel((U8)in_range(n, letter, quiet));
          break;
        case LASparseField::HEX_RGB:
        case LASparseField::HEX_INTENSITY:
          if (!parse_hex(p, letter.field)) return false;
          // What follows the six digits belongs to the column.
          while (*p && !fields.separator[(U8)*p] && !(quoted && *p == '"')) p++;
          break;
        case LASparseField::HSV_HUE:
        case LASparseField::HSV_SATURATION:
        case LASparseField::HSV_VALUE:
        case LASparseField::HSL_HUE:
        case LASparseField::HSL_SATURATION:
        case LASparseField::HSL_LIGHTNESS: {
          const bool hsv_model = letter.field <= LASparseField::HSV_VALUE;
          const int k = (int)letter.field - (int)(hsv_model ? LASparseField::HSV_HUE : LASparseField::HSL_HUE);
          F32 value;
          if (letter.scan == LASparseScan::INTEGER) {
            value = (F32)in_range(n, letter, quiet) / (k == 0 ? 360.0f : 100.0f);
          } else {
            value = in_range(f, letter, quiet);
          }
          (hsv_model ? hsv : hsl)[k] = value;
          colour_models |= hsv_model ? 1 : 2;
          break;
        }
        default:
          // A column skipped: any text, quoted text up to its closing quote.
          if (quoted) {
            p = las_text_closing_quote(p, closes_quote());
          } else {
            while (*p && !fields.separator[(U8)*p]) p++;
          }
          break;
      }
    }
    // Every value ended at a separator, the line's end or a quote.
    if (quoted || fields.look_after[(U8)*p]) {
      if (*p == ',' && !quoted) {
        if (comma_role != CommaRole::SEPARATOR && is_digit(p[-1]) && is_digit(p[1]) && met_decimal_comma(line, false)) {
          return false;
        }
        // Where commas separate no fields, one behind a value is other text.
        if (!EVERY_SEPARATOR && !fields.ends_field(',')) return false;
      } else if (quoted || *p == '"') {
        if (!close_field(p, line, quoted)) return false;
      } else if (!field_ends(p)) {
        // Blanks behind a value end it only before a separator.
        return false;
      }
    }
  }
  // A line of more fields than the table's is no row of it, rather than one
  // read with its values shifted.
  if (*p != '\0' && table && holds_more_fields(p, fields)) return false;
  // A line cut at the end of the block must not end in a cut column.
  if (lines.truncated() && p >= end) return false;
  if (!finite_coordinates(point.coordinates)) return missing_coordinate();
  if (colour_models && point.has_rgb) {
    if (colour_models & 2) {
      las_hsl_to_rgb(hsl[0], hsl[1], hsl[2], point.rgb);
    } else {
      las_hsv_to_rgb(hsv[0], hsv[1], hsv[2], point.rgb);
    }
  }
  // Filters and the voxel rules read the legacy fields of every point.
  if (extended) point.derive_legacy_fields();
  return true;
}

bool LASreaderTXT::holds_more_fields(const char* p, const FieldSplit& fields) const {
  size_t more = 0;
  if (fields.padded) {
    // Only the delimiter separates: each begins a field, the last one none
    // where blanks alone follow it.
    bool starting = false, empty = true;
    for (; *p; p++) {
      if (fields.separator[(U8)*p]) {
        more++;
        starting = empty = true;
      } else if (fields.classes[(U8)*p] != CharacterClass::BLANK) {
        empty = false;
        if (starting && *p == '"') {
          p = las_text_closing_quote(p + 1, closes_quote());
          if (*p == '\0') break;
        }
        starting = false;
      }
    }
    if (more > 0 && empty) more--;
  } else {
    // The values that separators part, a quoted one whole.
    for (;;) {
      while (fields.separator[(U8)*p]) p++;
      if (*p == '\0') break;
      more++;
      if (*p == '"') {
        p = las_text_closing_quote(p + 1, closes_quote());
        if (*p) p++;
      }
      while (*p && !fields.separator[(U8)*p]) p++;
    }
  }
  return more > fields_beyond_steps;
}

bool LASreaderTXT::field_ends(const char*& p) const {
  if (!split->padded) return split->closed[(U8)*p];
  while (split->classes[(U8)*p] == CharacterClass::BLANK) p++;
  return split->ends_field(*p) || *p == '\0';
}

bool LASreaderTXT::close_field(const char*& p, const char* line, bool quoted) {
  // A quote behind an unquoted value is other text.
  if (!quoted) return false;
  if (*p == '"') {
    p++;
    return field_ends(p);
  }
  // A comma between digits inside quotes ("1000,5" where commas separate
  // the fields) is a decimal comma.
  if (*p == ',' && p > line && is_digit(p[-1]) && is_digit(p[1])) met_decimal_comma(line, true);
  return false;
}

bool LASreaderTXT::met_decimal_comma(const char* line, bool quoted) {
  if (!quoted) {
    if (comma_role == CommaRole::UNKNOWN) {
      comma_role = commas_are_decimal(line, !split->padded) ? CommaRole::DECIMAL : CommaRole::SEPARATOR;
    }
    if (comma_role == CommaRole::SEPARATOR) return false;
  }
  decimal_comma = quoted && comma_role != CommaRole::DECIMAL ? DecimalComma::QUOTED : DecimalComma::ANYWHERE;
  return true;
}

// A whole number, however it is written: "5", "5.0" (as data frames write
// the integers of a column with a missing value), "5e2".
bool LASreaderTXT::scan_whole(const char*& p, const char* end, I32& value, const LASparseStep& step,
                              const std::array<bool, 256>& value_end) {
  const char* const field = p;
  if (las_scan_i32(p, value) && value_end[(U8)*p]) return true;
  p = field;
  F64 real;
  if (!field_real(p, end, real, value_end) || !std::isfinite(real)) return false;
  if (real != std::trunc(real)) {
    refuse_fraction(field, step);
    return false;
  }
  value = real <= (F64)I32_MIN ? I32_MIN : (real >= (F64)I32_MAX ? I32_MAX : (I32)real);
  return true;
}

void LASreaderTXT::set_extended_flag(U8 bit, I32 on) {
  point.extended_flags_byte = on ? (U8)(point.extended_flags_byte | bit) : (U8)(point.extended_flags_byte & ~bit);
}

bool LASreaderTXT::parse_hex(const char*& p, LASparseField field) {
  while (IS_SEPARATOR_OR_QUOTE[(U8)*p]) p++;
  // Six characters must be there: a shorter column at the end of the line
  // does not parse.
  if (strnlen(p, 6) < 6) return false;
  if (field == LASparseField::HEX_RGB) {
    U32 channel[3];
    for (int c = 0; c < 3; c++) {
      if (!leading_hex(p + 2 * c, 2, channel[c])) return false;
    }
    point.rgb[0] = (U16)channel[0];
    point.rgb[1] = (U16)channel[1];
    point.rgb[2] = (U16)channel[2];
  } else {
    U32 value;
    if (!leading_hex(p, 6, value)) return false;
    const F64 intensity = value / 16777215.0 * 255.0;
    point.intensity = (U16)(intensity > 255.0 ? 255.0 : intensity);
  }
  p += 6;
  return true;
}

bool LASreaderTXT::parse_empty_column(const LASparseStep& step) {
  if (step.letter == nullptr) return store_no_data(step.attribute);
  switch (step.letter->field) {
    case LASparseField::SKIP: return true;
    case LASparseField::X:
    case LASparseField::Y:
    case LASparseField::Z: return missing_coordinate();
    // No value stands for nothing in the point's own fields.
    default: return false;
  }
}

// The no-data value of the attribute's descriptor; NaN for the float types
// without one (what a data frame wrote as nothing). An integer without one
// has no value that means nothing: the line does not parse.
bool LASreaderTXT::store_no_data(I32 index) {
  if (index < 0 || index >= (I32)slots.size()) return false;
  AttributeSlot& slot = slots[(size_t)index];
  const LASattributeDescriptor& descriptor = header.attributes[index];
  U8* at = point.extra_bytes + slot.start;
  const LASattributeValue& no_data = descriptor.no_data[0];
  const bool declared = descriptor.has_no_data();
  switch (slot.type) {
    case LAS_ATTRIBUTE_F32:
      las_store(at, declared ? (F32)no_data.f64 : std::numeric_limits<F32>::quiet_NaN());
      break;
    case LAS_ATTRIBUTE_F64: las_store(at, declared ? no_data.f64 : std::numeric_limits<F64>::quiet_NaN()); break;
    case LAS_ATTRIBUTE_U64:
    case LAS_ATTRIBUTE_I64: LASMessage(WARNING, "attribute %d not (yet) implemented.", index); return false;
    default:
      if (!declared) return false;
      switch (slot.type) {
        case LAS_ATTRIBUTE_U8: *at = (U8)no_data.u64; break;
        case LAS_ATTRIBUTE_I8: *at = (U8)(I8)no_data.i64; break;
        case LAS_ATTRIBUTE_U16: las_store(at, (U16)no_data.u64); break;
        case LAS_ATTRIBUTE_I16: las_store(at, (I16)no_data.i64); break;
        case LAS_ATTRIBUTE_U32: las_store(at, (U32)no_data.u64); break;
        default: las_store(at, (I32)no_data.i64); break;
      }
      break;
  }
  slot.empty = true;
  return true;
}

bool LASreaderTXT::parse_attribute(const char*& text, const char* end, I32 index,
                                   const std::array<bool, 256>& value_end) {
  if (index < 0 || index >= (I32)slots.size()) return false;
  F64 value;
  if (!field_real(text, end, value, value_end)) return false;
  AttributeSlot& slot = slots[(size_t)index];
  slot.empty = false;
  if (slot.pre_scale != 1.0) value *= slot.pre_scale;
  if (slot.pre_offset != 0.0) value -= slot.pre_offset;
  const LASattributeDescriptor& descriptor = header.attributes[index];
  U8* at = point.extra_bytes + slot.start;
  if (slot.type == LAS_ATTRIBUTE_F32) {
    const F32 stored = (F32)value;
    las_store(at, stored);
    slot.raw = stored;
    return true;
  }
  if (slot.type == LAS_ATTRIBUTE_F64) {
    las_store(at, value);
    slot.raw = value;
    return true;
  }
  if (slot.type == LAS_ATTRIBUTE_U64 || slot.type == LAS_ATTRIBUTE_I64) {
    LASMessage(WARNING, "attribute %d not (yet) implemented.", index);
    return false;
  }
  if (descriptor.has_offset()) value -= descriptor.offset[0];
  if (descriptor.has_scale()) value /= descriptor.scale[0];
  I64 q = las_round_i64(value);
  // The types of 8 and 16 bits warn and clamp; 32 bits saturate.
  struct Range {
    const char* name;
    I64 min, max;
  };
  static const Range RANGES[6] = {{"U8", 0, 255},      {"I8", -128, 127}, {"U16", 0, 65535},
                                  {"I16", -32768, 32767}, {"U32", 0, U32_MAX}, {"I32", I32_MIN, I32_MAX}};
  const Range& range = RANGES[slot.type];
  if (q < range.min || q > range.max) {
    if (slot.type < LAS_ATTRIBUTE_U32) {
      LASMessage(WARNING, "attribute %d of type %s is %lld. clamped to [%lld %lld] range.", index, range.name,
                 (long long)q, (long long)range.min, (long long)range.max);
    }
    q = q < range.min ? range.min : range.max;
  }
  switch (slot.type) {
    case LAS_ATTRIBUTE_U8: *at = (U8)q; break;
    case LAS_ATTRIBUTE_I8: *at = (U8)(I8)q; break;
    case LAS_ATTRIBUTE_U16: las_store(at, (U16)q); break;
    case LAS_ATTRIBUTE_I16: las_store(at, (I16)q); break;
    case LAS_ATTRIBUTE_U32: las_store(at, (U32)q); break;
    default: las_store(at, (I32)q); break;
  }
  slot.raw = (F64)q;
  return true;
}
