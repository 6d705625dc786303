// The layout of text tables (see the header). The header's separator is the
// separator of its lines where they hold it; where blanks separate, the
// lines tell whether each blank is one separator and whether the lines hold
// a column more than the names. Names are matched to point fields by the
// table below.
#include "formats/lastextlayout.hpp"

#include <algorithm>
#include <cstring>

#include "formats/lasparsestring.hpp"
#include "formats/lastextinput.hpp"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text behind a comment mark at the start of a line ("# x y z" as array
// savers write a header, "% x y z" as matrix programs do, "//X,Y,Z" as some
// exports do), null for a line without one.
const char* behind_comment_mark(const char* line) {
  while (*line == ' ') line++;
  if (line[0] == '#' || line[0] == '%') return line + 1;
  if (line[0] == '/' && line[1] == '/') return line + 2;
  return nullptr;
}

// The fields of a line that the bytes `ends` marks end, one each: a quoted
// field whole, without its quotes; where blanks pad the fields, blanks around
// a field are no part of it. Every field is counted, empty ones after the
// last value too.
template <typename Ends>
std::vector<std::string> fields_ended_by(const char* line, Ends ends, bool blanks_pad) {
  std::vector<std::string> fields;
  const char* p = line;
  for (;;) {
    if (blanks_pad) {
      while (is_blank(*p) && !ends(*p)) p++;
    }
    std::string field;
    if (*p == '"') {
      const char* close = las_text_closing_quote(p + 1);
      for (const char* q = p + 1; q < close; q++) {
        field += *q;
        if (*q == '"') q++;
      }
      p = close;
      while (*p && !ends(*p)) p++;
    } else {
      const char* start = p;
      while (*p && !ends(*p)) p++;
      const char* stop = p;
      if (blanks_pad) {
        while (stop > start && is_blank(stop[-1])) stop--;
      }
      field.assign(start, stop);
    }
    fields.push_back(field);
    if (*p == '\0') break;
    p++;
  }
  return fields;
}

// The fields of a line split as EVERY_SEPARATOR splits them: values between
// blanks, commas and semicolons, a quoted value whole (without its quotes),
// an empty field between two commas or semicolons or before the first;
// empty fields after the last value count not.
std::vector<std::string> every_separator_fields(const char* line) {
  auto ends_column = [](char c) { return c == ',' || c == ';'; };
  auto separates = [](char c) { return is_blank(c) || c == ',' || c == ';'; };
  std::vector<std::string> fields;
  size_t up_to_last_value = 0;
  const char* p = line;
  for (bool first = true;; first = false) {
    while (is_blank(*p)) p++;
    if (ends_column(*p) || *p == '\0') {
      // The comma or semicolon that ends the field before; another one right
      // behind it, or the line's end, leaves this field empty, as does one
      // before the first field.
      bool ended = false;
      if (ends_column(*p) && !first) {
        p++;
        ended = true;
        while (is_blank(*p)) p++;
      }
      if (ends_column(*p) || (ended && *p == '\0')) {
        fields.emplace_back();
        continue;
      }
      if (*p == '\0') break;
    }
    if (*p == '"') {
      const char* close = las_text_closing_quote(p + 1);
      fields.emplace_back(p + 1, close);
      p = close;
      if (*p == '"') p++;
      while (*p && !separates(*p)) p++;
    } else {
      const char* start = p;
      while (*p && !separates(*p)) p++;
      fields.emplace_back(start, p);
    }
    up_to_last_value = fields.size();
  }
  fields.resize(up_to_last_value);
  return fields;
}

// The fields of a line as `split` splits it.
std::vector<std::string> split_fields(const char* line, LAStextSplit split, char delimiter) {
  switch (split) {
    case LAStextSplit::DELIMITER:
      return fields_ended_by(line, [delimiter](char c) { return c == delimiter; }, true);
    case LAStextSplit::SINGLE_BLANKS:
      return fields_ended_by(line, [](char c) { return is_blank(c) || c == ',' || c == ';'; }, false);
    default: return every_separator_fields(line);
  }
}

// Names without the empty ones after the last: those name no column.
std::vector<std::string> named(std::vector<std::string> names) {
  while (!names.empty() && names.back().empty()) names.pop_back();
  return names;
}

// The names of a header that blanks separate however many they are: a name
// is empty only where it is quoted so.
std::vector<std::string> blank_separated_names(const char* text) {
  std::vector<std::string> names;
  for (const char* c = text;;) {
    while (is_blank(*c)) c++;
    if (*c == '\0') break;
    const char* start = c;
    if (*c == '"') c = las_text_closing_quote(c + 1);
    while (*c && !is_blank(*c)) c++;
    names.push_back(fields_ended_by(std::string(start, c).c_str(), [](char) { return false; }, false)[0]);
  }
  return names;
}

// The separator of a header's names: the tab, comma or semicolon where it
// holds one of them outside quotes, a blank where it holds none, 0 where it
// holds more than one.
char names_separator(const char* text) {
  char found = ' ';
  for (const char* c = text; *c; c++) {
    if (*c == '"') {
      c = las_text_closing_quote(c + 1);
      if (*c == '\0') break;
    } else if (*c == '\t' || *c == ',' || *c == ';') {
      if (found != ' ' && found != *c) return 0;
      found = *c;
    }
  }
  return found;
}

// Whether blanks stand two in a row outside quotes: blanks that align the
// names, not single separators.
bool blank_runs(const char* text) {
  for (const char* c = text; *c; c++) {
    if (*c == '"') {
      c = las_text_closing_quote(c + 1);
      if (*c == '\0') break;
    } else if (is_blank(c[0]) && is_blank(c[1])) {
      return true;
    }
  }
  return false;
}

// Whether a line holds a comma or a semicolon outside quotes.
bool holds_comma_or_semicolon(const char* line) {
  for (const char* c = line; *c; c++) {
    if (*c == '"') {
      c = las_text_closing_quote(c + 1);
      if (*c == '\0') break;
    } else if (*c == ',' || *c == ';') {
      return true;
    }
  }
  return false;
}

// Whether a field holds a number and nothing else.
bool is_number(const std::string& field) {
  const char* p = field.c_str();
  F64 value;
  return !field.empty() && las_scan_f64(p, field.c_str() + field.size(), value) && *p == '\0';
}

// Whether a field holds digits alone, and their value.
bool plain_count(const std::string& field, U64& value) {
  if (field.empty() || field.size() > 18) return false;
  value = 0;
  for (char c : field) {
    if (!is_digit(c)) return false;
    value = value * 10 + (U64)(c - '0');
  }
  return true;
}

// The count most lines share, the larger of two as common; 0 without lines.
size_t most_common(const std::vector<size_t>& counts) {
  size_t best = 0, best_share = 0;
  for (size_t c : counts) {
    const size_t share = (size_t)std::count(counts.begin(), counts.end(), c);
    if (share > best_share || (share == best_share && c > best)) {
      best = c;
      best_share = share;
    }
  }
  return best;
}

// ------------------------------------------------------------------ names

// A column name and the parse letter it stands for: the names of the point
// record's fields, compared without regard to case and underscores
// ("gps_time", "GpsTime" and "GPS_TIME" alike).
struct DescribedColumn {
  const char* name;
  char letter;
};
constexpr DescribedColumn DESCRIBED_COLUMNS[] = {
    {"gps_time", 't'},
    {"intensity", 'i'},
    {"scan_angle", 'a'},
    {"scan_angle_rank", 'a'},
    {"point_source_id", 'p'},
    {"classification", 'c'},
    {"user_data", 'u'},
    {"return_number", 'r'},
    {"number_of_returns", 'n'},
    {"edge_of_flight_line", 'e'},
    {"scan_direction_flag", 'd'},
    {"withheld_flag", 'h'},
    {"keypoint_flag", 'k'},
    {"synthetic_flag", 'g'},
    {"skip", 's'},
    {"overlap_flag", 'o'},
    {"scanner_channel", 'l'},
    {"red", 'R'},
    {"green", 'G'},
    {"blue", 'B'},
    {"nir", 'I'},
};

char lower_case(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Whether two names are the same without regard to case and underscores.
bool same_name(const std::string& name, const char* other) {
  size_t k = 0;
  for (const char* o = other;; o++) {
    while (k < name.size() && name[k] == '_') k++;
    while (*o == '_') o++;
    if (k == name.size() || *o == '\0') return k == name.size() && *o == '\0';
    if (lower_case(name[k++]) != lower_case(*o)) return false;
  }
}

// The field a one-letter name stands for, in either case: x, y and z, the
// intensity (as "X Y Z I" headers mean it), and r, g and b the colours where
// the names hold all three. Any other single letter ("h" a height, "d" a
// distance, a lone "g") names no field of the point; 0.
char one_letter_name(char c, bool colours) {
  switch (lower_case(c)) {
    case 'x': return 'x';
    case 'y': return 'y';
    case 'z': return 'z';
    case 'i': return 'i';
    case 'r': return colours ? 'R' : 0;
    case 'g': return colours ? 'G' : 0;
    case 'b': return colours ? 'B' : 0;
    default: return 0;
  }
}

// Whether the names hold r, g and b, each alone and in either case.
bool names_colours(const std::vector<std::string>& names) {
  int found = 0;
  for (const std::string& name : names) {
    if (name.size() != 1) continue;
    const char c = lower_case(name[0]);
    if (c == 'r') found |= 1;
    if (c == 'g') found |= 2;
    if (c == 'b') found |= 4;
  }
  return found == 7;
}

// The parse letter of a column name; 0 for a name no field goes by.
char letter_of_name(const std::string& name, bool colours) {
  if (name.size() == 1) return one_letter_name(name[0], colours);
  for (const DescribedColumn& column : DESCRIBED_COLUMNS) {
    if (same_name(name, column.name)) return column.letter;
  }
  return 0;
}

// Three columns that describe one colour-model group.
struct DescribedGroup {
  const char* words[3];
  const char* group;
};
constexpr DescribedGroup DESCRIBED_GROUPS[] = {
    {{"HSV_H", "HSV_S", "HSV_V"}, "(HSV)"},
    {{"HSL_H", "HSL_S", "HSL_L"}, "(HSL)"},
    {{"HSV_h", "HSV_s", "HSV_v"}, "(hsv)"},
    {{"HSL_h", "HSL_s", "HSL_l"}, "(hsl)"},
};

// The parse letters of the names; false, with the error, for a colour-model
// group out of order. An empty name, or one no field goes by (listed in
// `unknown`), is a column to skip.
bool letters_of_names(const std::vector<std::string>& names, std::string& letters, std::vector<std::string>& unknown,
                      std::string& error) {
  letters.clear();
  unknown.clear();
  const bool colours = names_colours(names);
  for (size_t w = 0; w < names.size(); w++) {
    if (names[w].empty()) {
      letters += 's';
      continue;
    }
    if (const char letter = letter_of_name(names[w], colours)) {
      letters += letter;
      continue;
    }
    // The groups' words differ by case alone: they are matched as written.
    const DescribedGroup* group = nullptr;
    bool leads = false;
    for (const DescribedGroup& g : DESCRIBED_GROUPS) {
      for (int k = 0; k < 3; k++) {
        if (names[w] == g.words[k]) {
          group = &g;
          leads = k == 0;
        }
      }
    }
    if (group && leads) {
      if (w + 2 >= names.size() || names[w + 1] != group->words[1] || names[w + 2] != group->words[2]) {
        error = std::string("column '") + group->words[0] + "' is not followed by '" + group->words[1] + "' and '" +
                group->words[2] + "'";
        return false;
      }
      letters += group->group;
      w += 2;
    } else if (group) {
      error = std::string("column '") + group->words[1] + "' or '" + group->words[2] + "' is not led by '" +
              group->words[0] + "'";
      return false;
    } else {
      unknown.push_back(names[w]);
      letters += 's';
    }
  }
  return true;
}

bool names_coordinates(const std::string& letters) {
  return letters.find('x') != std::string::npos && letters.find('y') != std::string::npos &&
         letters.find('z') != std::string::npos;
}

// Names that are the whole numbers 0, 1, 2, ... behind a first column, empty
// or named (a data frame made from an array, written with its index): the
// array's columns in order. A line of numbers is that only where the line
// after it holds as many fields, the first not empty (an index's value).
bool array_columns(const std::vector<std::string>& names, const std::vector<std::string>& following,
                   LAStextSplit split, char delimiter) {
  if (names.size() < 4 || (!names[0].empty() && is_number(names[0]))) return false;
  for (size_t k = 1; k < names.size(); k++) {
    if (names[k] != std::to_string(k - 1)) return false;
  }
  if (following.empty()) return false;
  const std::vector<std::string> fields = split_fields(following[0].c_str(), split, delimiter);
  return fields.size() == names.size() && !fields[0].empty();
}

// The letters of an array's columns: the first skipped, x, y and z, the
// others skipped by their names.
void letters_of_array_columns(const std::vector<std::string>& names, std::string& letters,
                              std::vector<std::string>& unknown) {
  letters = "s";
  if (!names[0].empty()) unknown.push_back(names[0]);
  for (size_t k = 1; k < names.size(); k++) {
    if (k <= 3) {
      letters += "xyz"[k - 1];
    } else {
      letters += 's';
      unknown.push_back(names[k]);
    }
  }
}

// Whether the parse string reads numbers from the fields of a line where it
// reads x, y and z: a line of data, whatever letters its other fields hold
// ("1.5 2.5 3.5 yes").
bool coordinates_are_numbers(const char* line, const char* parse_string) {
  std::string letters = parse_string;
  las_parse_replace_colour_groups(letters.data());
  letters.resize(strlen(letters.c_str()));
  const std::vector<std::string> fields = every_separator_fields(line);
  int found = 0;
  size_t column = 0;
  for (size_t k = 0; k < letters.size(); k++, column++) {
    // "(12)" is one attribute's column.
    if (letters[k] == '(') {
      const size_t close = letters.find(')', k);
      if (close == std::string::npos) break;
      k = close;
      continue;
    }
    if (letters[k] != 'x' && letters[k] != 'y' && letters[k] != 'z') continue;
    if (column >= fields.size() || !is_number(fields[column])) return false;
    found++;
  }
  return found > 0;
}

// ------------------------------------------------------------------ columns beyond the names

// Whether the first fields of the lines are an index: the row numbers (0, 1,
// 2, ... or 1, 2, 3, ...), or, where the names' first column holds a value,
// the rows' names (no numbers).
LAStextLayout::Unnamed first_column_index(const std::vector<std::vector<std::string>>& lines,
                                          const std::string& letters) {
  if (lines.empty()) return LAStextLayout::Unnamed::NONE;
  bool numbers = true, names = !letters.empty() && letters[0] != 's';
  U64 first = 0;
  for (size_t k = 0; k < lines.size(); k++) {
    const std::string field = lines[k].empty() ? std::string() : lines[k][0];
    U64 value = 0;
    if (!plain_count(field, value)) numbers = false;
    if (k == 0) first = value;
    if (first > 1 || value != first + k) numbers = false;
    if (field.empty() || is_number(field)) names = false;
  }
  if (numbers) return LAStextLayout::Unnamed::ROW_NUMBERS;
  return names ? LAStextLayout::Unnamed::ROW_NAMES : LAStextLayout::Unnamed::NONE;
}

}  // namespace

bool LAStextLayout::names_coordinates() const { return ::names_coordinates(letters); }

bool las_text_comment(const char* line) {
  const char* behind = behind_comment_mark(line);
  if (behind == nullptr) return false;
  const LAStextLayout layout = decide_text_layout(line, {}, nullptr);
  return !layout.header || !layout.error.empty() || !layout.names_coordinates();
}

LAStextLayout decide_text_layout(const std::string& first, const std::vector<std::string>& following,
                                 const char* parse_string) {
  LAStextLayout layout;
  const char* line = first.c_str();
  const char* behind = behind_comment_mark(line);
  const bool commented = behind != nullptr;
  const char* text = commented ? behind + strspn(behind, " \t") : line;

  // The separator: the header's where its lines hold it. Where blanks
  // separate, each blank is one where the header's names and the lines
  // agree on it, a table as written with a blank between the fields.
  std::vector<std::string> names;
  bool aligned = false;  // names aligned by blanks, which may lead an index
  const char separator = names_separator(text);
  if (separator == '\t' || separator == ',' || separator == ';') {
    names = named(split_fields(text, LAStextSplit::DELIMITER, separator));
    std::vector<size_t> counts;
    for (const std::string& l : following) {
      counts.push_back(split_fields(l.c_str(), LAStextSplit::DELIMITER, separator).size());
    }
    if (following.empty() || most_common(counts) > 1) {
      layout.split = LAStextSplit::DELIMITER;
      layout.delimiter = separator;
    }
  } else if (separator == ' ') {
    const std::vector<std::string> single = named(split_fields(text, LAStextSplit::SINGLE_BLANKS, '\0'));
    bool agree = !following.empty() && !blank_runs(text);
    size_t count = 0;
    std::vector<bool> filled;  // a column holds a value in some line
    for (const std::string& l : following) {
      if (!agree) break;
      const std::vector<std::string> fields = split_fields(l.c_str(), LAStextSplit::SINGLE_BLANKS, '\0');
      if (holds_comma_or_semicolon(l.c_str()) || (count && fields.size() != count)) agree = false;
      count = fields.size();
      filled.resize(count);
      for (size_t k = 0; k < count; k++) filled[k] = filled[k] || !fields[k].empty();
    }
    // One column more than the names is a value only where some line has it:
    // a column no line fills is blanks that pad.
    agree = agree && (count == single.size() ||
                      (count == single.size() + 1 && std::count(filled.begin(), filled.end(), false) == 0));
    if (agree) {
      layout.split = LAStextSplit::SINGLE_BLANKS;
      names = single;
    } else {
      names = blank_separated_names(text);
      aligned = !commented && is_blank(text[0]);
    }
  } else {
    names = named(fields_ended_by(text, [](char c) { return c == '\t' || c == ',' || c == ';'; }, true));
  }

  // Names or data: a line that names a coordinate, or an array's columns by
  // their numbers, and has no numbers where x, y and z are read.
  const bool array = array_columns(names, following, layout.split, layout.delimiter);
  if (!commented && !array && strpbrk(line, "xyzXYZ") == nullptr) return LAStextLayout();
  if (!commented && !array && coordinates_are_numbers(line, parse_string ? parse_string : "xyz")) {
    return LAStextLayout();
  }
  layout.header = true;
  if (array) {
    letters_of_array_columns(names, layout.letters, layout.unknown);
  } else if (!letters_of_names(names, layout.letters, layout.unknown, layout.error)) {
    return layout;
  }

  // Columns beyond the names. One more, with names that do not begin with
  // an empty one, is an index where its values are the row numbers or the
  // rows' names; else it, and any more, follow the names. Where blanks align
  // the names, blanks before them lead an index.
  std::vector<std::vector<std::string>> fields;
  std::vector<size_t> counts;
  for (const std::string& l : following) {
    fields.push_back(split_fields(l.c_str(), layout.split, layout.delimiter));
    counts.push_back(fields.back().size());
  }
  const size_t columns = layout.split == LAStextSplit::EVERY_SEPARATOR
                             ? (counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end()))
                             : most_common(counts);
  const size_t width = names.size();
  if (width == 0 || columns != width + 1) return layout;
  if (aligned) {
    layout.letters.insert(0, 1, 's');
    return layout;
  }
  if (!names[0].empty()) {
    layout.unnamed = first_column_index(fields, layout.letters);
    if (layout.unnamed != LAStextLayout::Unnamed::NONE) {
      layout.letters.insert(0, 1, 's');
      layout.unnamed_column = 1;
      return layout;
    }
  }
  // A separator that ends every line holds no value.
  bool values = false;
  for (const std::vector<std::string>& f : fields) values = values || (f.size() > width && !f[width].empty());
  if (values) {
    layout.unnamed = LAStextLayout::Unnamed::AFTER_THE_NAMES;
    layout.unnamed_column = width + 1;
  }
  return layout;
}
