// The layout of text tables (see the header). The rules are the conventions
// the writers' own readers state: the header's separator is the separator of
// its lines where they hold it (pandas' read_csv, R's read.table with its
// sep); blanks are white space as R's read.table with sep = "" and numpy's
// loadtxt take it, save where each blank gives the fields the header names
// (pandas' empty fields); a first column the header does not name holds the
// rows' names (read.table, and read_csv's index); a quoted field runs to
// its closing quote, "" inside standing for a quote (RFC 4180), or \" where
// that leaves the field malformed (R's write.table). Names are matched to
// point fields by the table below.
#include "formats/lastextlayout.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "formats/lasparsestring.hpp"
#include "formats/lastextinput.hpp"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What may follow the closing quote of a field that blanks end.
bool blank_or_end(const char* c) { return is_blank(*c) || *c == '\0'; }

// The text of a quoted field from `p` (behind its opening quote) to its
// closing quote `close`: "" is a quote, or \" where the field's quotes are
// escaped so.
std::string quoted_text(const char* p, const char* close) {
  const bool escaped = close != lastextquote::doubled_close(p);
  std::string text;
  for (const char* q = p; q < close; q++) {
    if (escaped ? q[0] == '\\' && q[1] == '"' : q[0] == '"') q++;
    text += *q;
  }
  return text;
}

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
      const char* close = las_text_closing_quote(p + 1, [&](const char* q) {
        if (blanks_pad) {
          while (is_blank(*q) && !ends(*q)) q++;
        }
        return *q == '\0' || ends(*q);
      });
      field = quoted_text(p + 1, close);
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
      const char* close = las_text_closing_quote(p + 1, [&](const char* q) { return *q == '\0' || separates(*q); });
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

// The fields of a line split at each blank or tab: two hold an empty field.
std::vector<std::string> each_blank_fields(const char* line) { return fields_ended_by(line, is_blank, false); }

// The fields of a line that blanks separate however many they are: a field
// is empty only where it is quoted so.
std::vector<std::string> blank_run_fields(const char* text) {
  std::vector<std::string> fields;
  for (const char* c = text;;) {
    while (is_blank(*c)) c++;
    if (*c == '\0') break;
    if (*c == '"') {
      const char* close = las_text_closing_quote(c + 1, blank_or_end);
      fields.push_back(quoted_text(c + 1, close));
      c = close;
      while (*c && !is_blank(*c)) c++;
    } else {
      const char* start = c;
      while (*c && !is_blank(*c)) c++;
      fields.emplace_back(start, c);
    }
  }
  return fields;
}

// The fields of a line under BLANKS, as the reader splits it.
std::vector<std::string> blank_fields(const char* line, size_t columns) {
  return las_text_blank_split(line, columns) == LAStextBlankSplit::EACH_BLANK ? each_blank_fields(line)
                                                                              : blank_run_fields(line);
}

// The fields of a line as a layout splits it.
std::vector<std::string> split_fields(const char* line, const LAStextLayout& layout) {
  switch (layout.split) {
    case LAStextSplit::DELIMITER: {
      const char delimiter = layout.delimiter;
      return fields_ended_by(line, [delimiter](char c) { return c == delimiter; }, true);
    }
    case LAStextSplit::BLANKS: return blank_fields(line, layout.columns);
    default: return every_separator_fields(line);
  }
}

// Names without the empty ones after the last: those name no column.
std::vector<std::string> named(std::vector<std::string> names) {
  while (!names.empty() && names.back().empty()) names.pop_back();
  return names;
}

// The separator of a header's names: the tab, comma or semicolon where it
// holds one of them outside quotes, a blank where it holds none, 0 where it
// holds more than one.
char names_separator(const char* text) {
  auto closes = [](const char* q) { return blank_or_end(q) || *q == ',' || *q == ';'; };
  char found = ' ';
  for (const char* c = text; *c; c++) {
    if (*c == '"') {
      c = las_text_closing_quote(c + 1, closes);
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
      c = las_text_closing_quote(c + 1, blank_or_end);
      if (*c == '\0') break;
    } else if (is_blank(c[0]) && is_blank(c[1])) {
      return true;
    }
  }
  return false;
}

// Whether a comma or a semicolon outside quotes ends a field of a line: a
// blank, the line's start or its end beside it ("1.5, 2.5, 3.5"). Between
// two other bytes ("ground,veg", "630030,8") it is part of a field.
bool mark_ends_field(const char* line) {
  for (const char* c = line; *c; c++) {
    if (*c == '"') {
      c = las_text_closing_quote(c + 1, blank_or_end);
      if (*c == '\0') break;
    } else if ((*c == ',' || *c == ';') && (c == line || is_blank(c[-1]) || is_blank(c[1]) || c[1] == '\0')) {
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

// Whether a field holds a number, its decimal mark a point or a comma.
bool is_number_any_decimal(std::string field) {
  for (size_t k = 1; k + 1 < field.size(); k++) {
    if (field[k] == ',' && is_digit(field[k - 1]) && is_digit(field[k + 1])) field[k] = '.';
  }
  return is_number(field);
}

// Whether a field holds digits alone.
bool all_digits(const std::string& field) {
  return !field.empty() && std::all_of(field.begin(), field.end(), is_digit);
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

// ------------------------------------------------------------------ blanks

// The fields of a line split at each blank (`each`) and at runs of blanks
// (`runs`); a quoted field at the start of a value is one, blanks in it
// separating nothing.
void blank_counts(const char* line, size_t& each, size_t& runs) {
  each = 1;
  runs = 0;
  bool in_value = false;
  for (const char* c = line; *c; c++) {
    if (is_blank(*c)) {
      each++;
      in_value = false;
    } else if (!in_value) {
      runs++;
      in_value = true;
      if (*c == '"') {
        c = las_text_closing_quote(c + 1, blank_or_end);
        if (*c == '\0') break;
      }
    }
  }
}

// The fields a line holds under blank-separated names that name `width`:
// that many where each blank gives that many (an empty field among them),
// else the values between runs of blanks.
size_t blank_line_count(const std::string& line, size_t width) {
  size_t each, runs;
  blank_counts(line.c_str(), each, runs);
  return each == width ? width : runs;
}

// The count most of the lines hold, by blank_line_count.
size_t blank_lines_count(const std::vector<std::string>& lines, size_t width) {
  std::vector<size_t> counts;
  for (const std::string& l : lines) counts.push_back(blank_line_count(l, width));
  return most_common(counts);
}

// Whether blanks separate the fields of the lines, and they alone: most
// lines hold more than one value between blanks, and no comma or semicolon
// ends a field.
bool blanks_separate(const std::vector<std::string>& lines) {
  std::vector<size_t> counts;
  for (const std::string& l : lines) {
    if (mark_ends_field(l.c_str())) return false;
    size_t each, runs;
    blank_counts(l.c_str(), each, runs);
    counts.push_back(runs);
  }
  return most_common(counts) > 1;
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

// Names that give a coordinate by what it means, as surveys and GPS exports
// name their columns, in any case and order. Longitude is x and latitude y,
// as a geographic point file stores them. Only names whose meaning is
// certain: a height is z only beside an easting and a northing, or a
// longitude and a latitude ("Easting,Northing,Height"; beside x and y it
// may be one above the ground), and one letter ("E", "N", "H") says none.
// A coordinate is taken from these only where no one-letter name gives it,
// and from a geographic name only where no projected one does (rank), so
// that names read as x, y and z stay so.
struct CoordinateName {
  const char* name;
  char letter;
  int rank;  // 1 projected, 2 geographic, 3 a height; one letters are 0
};
constexpr int HEIGHT_RANK = 3;
constexpr CoordinateName COORDINATE_NAMES[] = {
    {"easting", 'x', 1},   {"east", 'x', 1},     {"northing", 'y', 1},  {"north", 'y', 1},
    {"elevation", 'z', 1}, {"elev", 'z', 1},
    {"longitude", 'x', 2}, {"lon", 'x', 2},      {"latitude", 'y', 2},  {"lat", 'y', 2},
    {"altitude", 'z', 2},  {"alt", 'z', 2},      {"height", 'z', HEIGHT_RANK},
};

const CoordinateName* coordinate_name(const std::string& name) {
  for (const CoordinateName& c : COORDINATE_NAMES) {
    if (same_name(name, c.name)) return &c;
  }
  return nullptr;
}

// Whether a name gives x or y by what it means.
bool names_coordinate_by_meaning(const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [](const std::string& name) {
    const CoordinateName* c = coordinate_name(name);
    return c && c->letter != 'z';
  });
}

// For x, y and z, the best rank a name of them has among the names
// (NO_RANK: none), a height's only beside x and y named by their meaning.
constexpr int NO_RANK = HEIGHT_RANK + 1;
std::array<int, 3> coordinate_ranks(const std::vector<std::string>& names, bool colours) {
  std::array<int, 3> best = {NO_RANK, NO_RANK, NO_RANK};
  for (const std::string& name : names) {
    const char letter = letter_of_name(name, colours);
    const CoordinateName* c = letter ? nullptr : coordinate_name(name);
    const char coordinate = c ? c->letter : letter;
    if (coordinate < 'x' || coordinate > 'z') continue;
    int& rank = best[(size_t)(coordinate - 'x')];
    rank = std::min(rank, c ? c->rank : 0);
  }
  auto by_meaning = [](int rank) { return rank > 0 && rank < HEIGHT_RANK; };
  if (best[2] == HEIGHT_RANK && !(by_meaning(best[0]) && by_meaning(best[1]))) best[2] = NO_RANK;
  return best;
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
// `unknown`), is a column to skip; so is a column whose name names the field
// of an earlier one (listed in `repeated`, counted from 1).
bool letters_of_names(const std::vector<std::string>& names, std::string& letters, std::vector<std::string>& unknown,
                      std::vector<LAStextLayout::Repeated>& repeated, std::string& error) {
  letters.clear();
  unknown.clear();
  repeated.clear();
  const bool colours = names_colours(names);
  const std::array<int, 3> ranks = coordinate_ranks(names, colours);
  // The fields named so far, by their letter or group, and their columns.
  std::vector<std::pair<std::string, size_t>> held;
  auto first_to_hold = [&](const std::string& field, size_t w) {
    for (const auto& [earlier, column] : held) {
      if (earlier == field) {
        repeated.push_back({w + 1, names[w], column});
        return false;
      }
    }
    held.emplace_back(field, w + 1);
    return true;
  };
  for (size_t w = 0; w < names.size(); w++) {
    if (names[w].empty()) {
      letters += 's';
      continue;
    }
    if (const char letter = letter_of_name(names[w], colours)) {
      letters += letter == 's' || first_to_hold(std::string(1, letter), w) ? letter : 's';
      continue;
    }
    const CoordinateName* coordinate = coordinate_name(names[w]);
    if (coordinate && coordinate->rank == ranks[(size_t)(coordinate->letter - 'x')]) {
      letters += first_to_hold(std::string(1, coordinate->letter), w) ? coordinate->letter : 's';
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
      letters += first_to_hold(group->group, w) ? group->group : "sss";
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

// Whether names are the whole numbers 0, 1, 2, ... from the `from`th on.
bool numbered_from(const std::vector<std::string>& names, size_t from) {
  for (size_t k = from; k < names.size(); k++) {
    if (names[k] != std::to_string(k - from)) return false;
  }
  return true;
}

// Names that are the whole numbers 0, 1, 2, ... behind a first column, empty
// or named (a data frame made from an array, written with its index): the
// array's columns in order. A line of such numbers is that only where the
// line after it holds as many fields, the first not empty (an index's
// value).
bool array_columns_behind_index(const std::vector<std::string>& names,
                                const std::vector<std::vector<std::string>>& following) {
  if (names.size() < 4 || (!names[0].empty() && is_number(names[0])) || !numbered_from(names, 1)) return false;
  return !following.empty() && following[0].size() == names.size() && !following[0][0].empty();
}

// Names that are the whole numbers 0, 1, 2, ... alone, over a line of as many
// numbers: the same frame written without its index.
bool array_columns(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& following) {
  if (names.size() < 3 || !numbered_from(names, 0) || following.empty() ||
      following[0].size() != names.size()) {
    return false;
  }
  return std::all_of(following[0].begin(), following[0].end(), is_number_any_decimal);
}

// The letters of an array's columns, behind an index or not: the index
// skipped, x, y and z, the others skipped by their names.
void letters_of_array_columns(const std::vector<std::string>& names, bool index, std::string& letters,
                              std::vector<std::string>& unknown) {
  letters = index ? "s" : "";
  if (index && !names[0].empty()) unknown.push_back(names[0]);
  for (size_t k = index ? 1 : 0; k < names.size(); k++) {
    const size_t position = k - (index ? 1 : 0);
    if (position < 3) {
      letters += "xyz"[position];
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

// A number that no row name looks like: with a fraction (a decimal point or
// comma), a sign or an exponent.
bool coordinate_like(const std::string& field) { return is_number_any_decimal(field) && !all_digits(field); }

// Whether the first fields of the lines are the rows' names, as R's
// read.table takes them ("If there is a header and the first row contains
// one fewer field than the number of columns, the first column in the input
// is used for the row names") and pandas' read_csv its index, whatever they
// hold: numbers in any order, with gaps, or names. Not where one is a number
// with a fraction (numpy's "# x y z" over x y z i), empty, or given twice
// (read.table refuses repeated row names). ROW_NUMBERS where all are digits.
LAStextLayout::Unnamed row_names(const std::vector<std::vector<std::string>>& lines) {
  if (lines.empty()) return LAStextLayout::Unnamed::NONE;
  std::vector<std::string> firsts;
  bool numbers = true;
  for (const std::vector<std::string>& fields : lines) {
    const std::string field = fields.empty() ? std::string() : fields[0];
    if (field.empty() || coordinate_like(field)) return LAStextLayout::Unnamed::NONE;
    numbers = numbers && all_digits(field);
    firsts.push_back(field);
  }
  std::sort(firsts.begin(), firsts.end());
  if (std::adjacent_find(firsts.begin(), firsts.end()) != firsts.end()) return LAStextLayout::Unnamed::NONE;
  return numbers ? LAStextLayout::Unnamed::ROW_NUMBERS : LAStextLayout::Unnamed::ROW_NAMES;
}

// Whether every line begins with a quoted field (after blanks): R's
// write.table quotes its row names, and only them among numbers.
bool first_fields_quoted(const std::vector<std::string>& lines) {
  return std::all_of(lines.begin(), lines.end(),
                     [](const std::string& l) { return l[strspn(l.c_str(), " \t")] == '"'; });
}

// ------------------------------------------------------------------ records

// What separates the fields of a layout's lines: the delimiter alone, blanks
// padding a field; blanks; or every separator.
struct Separators {
  LAStextSplit split;
  char delimiter;

  bool separates(char c) const {
    switch (split) {
      case LAStextSplit::DELIMITER: return c == delimiter;
      case LAStextSplit::BLANKS: return is_blank(c);
      default: return is_blank(c) || c == ',' || c == ';';
    }
  }
  // Blanks before a field, or behind its closing quote.
  bool pads(char c) const { return is_blank(c) && !(split == LAStextSplit::DELIMITER && c == delimiter); }
  // Whether a quote closes its field before `q`.
  bool closes(const char* q) const {
    if (split == LAStextSplit::DELIMITER) {
      while (pads(*q)) q++;
    }
    return *q == '\0' || separates(*q);
  }
};

Separators separators_of(const LAStextLayout& layout) { return {layout.split, layout.delimiter}; }

// The separators the names of a header hold, as its layout will split its
// lines where they hold them too.
Separators separators_of_names(const char* text) {
  const char separator = names_separator(text);
  if (separator == ' ') return {LAStextSplit::BLANKS, '\0'};
  if (separator == 0) return {LAStextSplit::EVERY_SEPARATOR, '\0'};
  return {LAStextSplit::DELIMITER, separator};
}

// Whether no quote in a text is without a backslash before it: a field
// whose quotes R's write.table escaped, and that is not closed.
bool quotes_escaped(const char* text) {
  for (const char* c = text; *c; c++) {
    if (*c == '"' && c[-1] != '\\') return false;
  }
  return true;
}

// How a line ends as to its quoted fields, from the field that starts at
// `from` on: inside one whose opening quote starts a field and that no
// quote closes before the line's end (a quote behind a backslash closing
// none where the field's quotes are so escaped), `from` moved to that
// quote; else MALFORMED where a quoted field ends at a quote that no
// separator follows.
LAStextQuoteEnd quote_end(const char* line, size_t& from, const Separators& s) {
  // Mostly the last quote of a line closes its field, a separator or the
  // line's end behind it and neither a quote nor a backslash before it: the
  // line ends in no quoted field (a line of R's quoted fields, the same).
  if (from == 0) {
    const char* last = strrchr(line, '"');
    if (last == nullptr) return LAStextQuoteEnd::CLOSED;
    if (last > line && last[-1] != '"' && last[-1] != '\\' && !s.pads(last[-1]) && !s.separates(last[-1]) &&
        s.closes(last + 1)) {
      return LAStextQuoteEnd::CLOSED;
    }
  }
  bool malformed = false;
  const char* p = line + from;
  for (;;) {
    while (s.pads(*p)) p++;
    if (*p == '"') {
      const char* close = las_text_closing_quote(p + 1, [&s](const char* q) { return s.closes(q); });
      if (*close == '\0' || (close[-1] == '\\' && !s.closes(close + 1) && quotes_escaped(p + 1))) {
        from = (size_t)(p - line);
        return LAStextQuoteEnd::OPEN;
      }
      malformed = malformed || !s.closes(close + 1);
      p = close + 1;
    }
    while (*p && !s.separates(*p)) p++;
    if (*p == '\0') return malformed ? LAStextQuoteEnd::MALFORMED : LAStextQuoteEnd::CLOSED;
    p++;
  }
}

// Separators a backslash keeps in their fields, outside quoted fields: one
// behind an odd run of backslashes (a writer that escapes instead of
// quoting writes "line\ 0", and doubles a backslash of the text), made
// part of the field ("line\_0"), in place. How many there were.
size_t escape_separators(char* line, const Separators& s) {
  if (s.split == LAStextSplit::EVERY_SEPARATOR) return 0;
  size_t count = 0;
  char* p = line;
  for (;;) {
    while (s.pads(*p)) p++;
    if (*p == '"') {
      const char* close = las_text_closing_quote(p + 1, [&s](const char* q) { return s.closes(q); });
      if (*close == '\0') return count;
      p = line + (close + 1 - line);
    }
    for (; *p && !s.separates(*p); p++) {
      if (*p != '\\') continue;
      const char* run = p;
      while (p[1] == '\\') p++;
      if ((p - run) % 2 == 0 && s.separates(p[1])) {
        *++p = '_';
        count++;
      }
    }
    if (*p == '\0') return count;
    p++;
  }
}

// The lines looked at under a header's names, as the reader reads them: a
// line that ends inside a quoted field joined with the lines after it up to
// the one that closes it (text holding a line break); and a line whose
// separators a backslash keeps in their fields, where its fields are then
// as many as the names and were not, read so.
std::vector<std::string> records_under_names(const char* text, const std::vector<std::string>& lines) {
  const Separators s = separators_of_names(text);
  size_t width = 0;
  if (s.split == LAStextSplit::DELIMITER) {
    width = named(fields_ended_by(text, [&s](char c) { return s.separates(c); }, true)).size();
  } else if (s.split == LAStextSplit::BLANKS) {
    width = blank_runs(text) ? blank_run_fields(text).size() : named(each_blank_fields(text)).size();
  }
  auto count = [&s](const std::string& line) {
    return s.split == LAStextSplit::DELIMITER
               ? fields_ended_by(line.c_str(), [&s](char c) { return s.separates(c); }, true).size()
               : each_blank_fields(line.c_str()).size();
  };
  std::vector<std::string> records;
  for (size_t k = 0; k < lines.size(); k++) {
    std::string record = lines[k];
    size_t open = 0;
    if (quote_end(record.c_str(), open, s) == LAStextQuoteEnd::OPEN) {
      std::string joined = record;
      for (size_t j = k + 1; j < lines.size() && j - k <= LAStextLayout::LINES_IN_A_FIELD; j++) {
        joined += '\n';
        joined += lines[j];
        const LAStextQuoteEnd end = quote_end(joined.c_str(), open, s);
        if (end == LAStextQuoteEnd::OPEN) continue;
        if (end == LAStextQuoteEnd::CLOSED) {
          record = joined;
          k = j;
        }
        break;
      }
    }
    if (width > 0) {
      std::string escaped = record;
      if (escape_separators(escaped.data(), s) > 0 && count(record) != width && count(escaped) == width) {
        record = escaped;
      }
    }
    records.push_back(record);
  }
  return records;
}

// ------------------------------------------------------------------ lines of names

// The fields most lines hold, as the layout splits them: the most of any
// line where every separator splits (blanks there may pad a line).
size_t fields_lines_hold(const LAStextLayout& layout, const std::vector<size_t>& counts) {
  if (layout.split == LAStextSplit::BLANKS) return layout.columns;
  if (layout.split == LAStextSplit::EVERY_SEPARATOR) {
    return counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
  }
  return most_common(counts);
}

// Whether the first fields of the lines are the rows' names beyond doubt:
// quoted (R's write.table), names, or the numbers of the rows counting up
// from 0 or 1 (a data frame's own), not whole numbers a column of
// coordinates may hold.
bool rows_named(const std::vector<std::vector<std::string>>& lines, const std::vector<std::string>& texts) {
  if (first_fields_quoted(texts)) return true;
  const LAStextLayout::Unnamed names = row_names(lines);
  if (names != LAStextLayout::Unnamed::ROW_NUMBERS) return names == LAStextLayout::Unnamed::ROW_NAMES;
  if (lines[0][0] != "0" && lines[0][0] != "1") return false;
  for (size_t k = 1; k < lines.size(); k++) {
    const std::string& before = lines[k - 1][0];
    const std::string& number = lines[k][0];
    if (number.size() < before.size() || (number.size() == before.size() && number <= before)) return false;
  }
  return true;
}

// Whether a first line is a line of names by its shape: words alone (no
// number; an empty name for an index), as many as the lines hold fields,
// or one fewer where the lines' first fields are the rows' names (an index
// without a name). A title line holds another count.
bool words_naming_columns(const std::vector<std::string>& names, size_t fields,
                          const std::vector<std::vector<std::string>>& lines, const std::vector<std::string>& texts) {
  if (fields == 0) return false;
  if (names.size() + 1 == fields) {
    if (!rows_named(lines, texts)) return false;
  } else if (names.size() != fields) {
    return false;
  }
  bool word = false;
  for (const std::string& name : names) {
    if (is_number_any_decimal(name)) return false;
    word = word || !name.empty();
  }
  return word;
}

// An index column before the names: skipped, and the columns named after it.
void lead_with_index(LAStextLayout& layout) {
  layout.letters.insert(0, 1, 's');
  for (LAStextLayout::Repeated& r : layout.repeated) {
    r.column++;
    r.first++;
  }
}

// Whether every line ends in an empty field behind a separator, as a
// printf loop writes "v," for each value: that field holds no value.
bool separator_ends_every_line(const std::vector<std::vector<std::string>>& fields) {
  return !fields.empty() && std::all_of(fields.begin(), fields.end(), [](const std::vector<std::string>& f) {
           return f.size() > 1 && f.back().empty();
         });
}

// Lines of data that each begin with a quoted field followed by unquoted
// numbers alone, three at least: R's write.table(col.names = FALSE), whose
// quotes mark the rows' names. ROW_NUMBERS where all are digits.
LAStextLayout::Unnamed quoted_row_names(const std::vector<std::string>& lines) {
  if (lines.empty()) return LAStextLayout::Unnamed::NONE;
  bool numbers = true;
  for (const std::string& l : lines) {
    const char* p = l.c_str() + strspn(l.c_str(), " \t");
    if (*p != '"') return LAStextLayout::Unnamed::NONE;
    const char* close = las_text_closing_quote(p + 1, [](const char* q) {
      return blank_or_end(q) || *q == ',' || *q == ';';
    });
    if (*close != '"' || strchr(close + 1, '"') != nullptr) return LAStextLayout::Unnamed::NONE;
    const char* after = close + 1 + strspn(close + 1, " \t");
    if (*after == ',' || *after == ';') after++;
    const std::vector<std::string> rest = every_separator_fields(after);
    if (rest.size() < 3 || !std::all_of(rest.begin(), rest.end(), is_number_any_decimal)) {
      return LAStextLayout::Unnamed::NONE;
    }
    numbers = numbers && all_digits(quoted_text(p + 1, close));
  }
  return numbers ? LAStextLayout::Unnamed::ROW_NUMBERS : LAStextLayout::Unnamed::ROW_NAMES;
}

// The layout of a first line that is data.
LAStextLayout data_layout(const std::string& first, const std::vector<std::string>& following,
                          const char* parse_string) {
  LAStextLayout layout;
  if (parse_string != nullptr) return layout;
  std::vector<std::string> lines = {first};
  lines.insert(lines.end(), following.begin(), following.end());
  layout.unnamed = quoted_row_names(lines);
  if (layout.unnamed != LAStextLayout::Unnamed::NONE) {
    layout.letters = "s";
    layout.unnamed_column = 1;
  }
  return layout;
}

// FNV-1a, to tell values apart without keeping them.
U64 hash_of(const std::string& text) {
  U64 h = 14695981039346656037ull;
  for (char c : text) h = (h ^ (U8)c) * 1099511628211ull;
  return h;
}

}  // namespace

bool LAStextLayout::names_coordinates() const { return ::names_coordinates(letters); }

bool las_text_comment(const char* line) {
  const char* behind = behind_comment_mark(line);
  if (behind == nullptr) return false;
  const LAStextLayout layout = decide_text_layout(line, {}, nullptr);
  return !layout.header || !layout.error.empty() || !layout.names_coordinates();
}

LAStextBlankSplit las_text_blank_split(const char* line, size_t columns, size_t fields_before) {
  size_t each, runs;
  blank_counts(line, each, runs);
  each += fields_before;
  runs += fields_before;
  if (each == runs || each == columns) return LAStextBlankSplit::EACH_BLANK;
  return runs == columns ? LAStextBlankSplit::BLANK_RUNS : LAStextBlankSplit::NEITHER;
}

namespace {

// The shape of a first line of names against the lines after it: how many
// names, whether all are words, and the fields most lines hold.
struct NamesShape {
  size_t names = 0;
  bool words = false;
  size_t fields = 0;
};

LAStextLayout decide_layout(const std::string& first, const std::vector<std::string>& looked_at,
                            const char* parse_string, NamesShape& shape) {
  LAStextLayout layout;
  const char* line = first.c_str();
  const char* behind = behind_comment_mark(line);
  const bool commented = behind != nullptr;
  const char* text = commented ? behind + strspn(behind, " \t") : line;
  std::vector<std::string> following;
  for (const std::string& l : looked_at) {
    if (!las_text_blank_line(l.c_str())) following.push_back(l);
  }
  following = records_under_names(text, following);

  // The separator: the header's where its lines hold it; else every one, as
  // in lines without names.
  std::vector<std::string> names;
  bool aligned = false;  // names aligned by blanks, which may lead an index
  const char separator = names_separator(text);
  if (separator == '\t' || separator == ',' || separator == ';') {
    names = named(fields_ended_by(text, [separator](char c) { return c == separator; }, true));
    std::vector<size_t> counts;
    for (const std::string& l : following) {
      counts.push_back(fields_ended_by(l.c_str(), [separator](char c) { return c == separator; }, true).size());
    }
    if (following.empty() || most_common(counts) > 1) {
      layout.split = LAStextSplit::DELIMITER;
      layout.delimiter = separator;
    }
  } else if (separator == ' ' && blanks_separate(following)) {
    layout.split = LAStextSplit::BLANKS;
    if (blank_runs(text)) {
      names = blank_run_fields(text);
      aligned = !commented && is_blank(text[0]);
    } else {
      // A blank before single-blank names is the empty name of pandas'
      // index where the lines hold as many fields; else it pads the names.
      names = named(each_blank_fields(text));
      if (is_blank(text[0]) && blank_lines_count(following, names.size()) != names.size()) {
        names.erase(names.begin());
        aligned = !commented;
      }
    }
    layout.columns = blank_lines_count(following, names.size());
  } else if (separator == ' ') {
    names = blank_run_fields(text);
    aligned = !commented && is_blank(text[0]);
  } else {
    names = named(fields_ended_by(text, [](char c) { return c == '\t' || c == ',' || c == ';'; }, true));
  }
  std::vector<std::vector<std::string>> fields;
  std::vector<size_t> counts;
  for (const std::string& l : following) {
    fields.push_back(split_fields(l.c_str(), layout));
    counts.push_back(fields.back().size());
  }
  // A separator that ends every line leaves an empty field behind it: no
  // value, and no column (R's quoted row names aside, whose last column
  // may be empty).
  if (layout.split == LAStextSplit::DELIMITER && separator_ends_every_line(fields) &&
      !first_fields_quoted(following)) {
    for (size_t k = 0; k < fields.size(); k++) {
      fields[k].pop_back();
      counts[k]--;
    }
  }

  // Names or data: a line that names a coordinate (by a letter, or by what
  // it means), a line of words as many as the fields of the lines (or one
  // fewer), or an array's columns by their numbers, and has no numbers where
  // x, y and z are read.
  shape.names = names.size();
  shape.fields = fields_lines_hold(layout, counts);
  shape.words = words_naming_columns(names, shape.fields, fields, following);
  const bool indexed_array = array_columns_behind_index(names, fields);
  const bool array = indexed_array || array_columns(names, fields);
  if (!commented && !array && !shape.words && strpbrk(line, "xyzXYZ") == nullptr &&
      !names_coordinate_by_meaning(names)) {
    return data_layout(first, following, parse_string);
  }
  if (!commented && !array && coordinates_are_numbers(line, parse_string ? parse_string : "xyz")) {
    return data_layout(first, following, parse_string);
  }
  layout.header = true;
  if (array) {
    letters_of_array_columns(names, indexed_array, layout.letters, layout.unknown);
  } else if (!letters_of_names(names, layout.letters, layout.unknown, layout.repeated, layout.error)) {
    return layout;
  }

  // Columns beyond the names. One more, with names that do not begin with
  // an empty one, is the rows' names where the lines' first fields can be;
  // else it, and any more, follow the names. Where blanks align the names,
  // blanks before them lead an index (R's print() of a frame) unless the
  // first fields are coordinates. An index taken from what the first fields
  // hold is a guess the later lines bear out (LAStextIndexCheck).
  size_t columns = most_common(counts);
  layout.names_given = names.size();
  layout.fields = std::max(names.size(), layout.split == LAStextSplit::BLANKS ? layout.columns : columns);
  if (layout.split == LAStextSplit::EVERY_SEPARATOR) {
    columns = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
  } else if (layout.split == LAStextSplit::BLANKS) {
    columns = layout.columns;
  }
  const size_t width = names.size();
  if (width == 0 || columns != width + 1) return layout;
  // Where no index comes first: a value after the names, unless the lines
  // hold none there.
  bool values = false;
  for (const std::vector<std::string>& f : fields) values = values || (f.size() > width && !f[width].empty());
  if (values) {
    layout.unnamed_otherwise = LAStextLayout::Unnamed::AFTER_THE_NAMES;
    layout.unnamed_column_otherwise = width + 1;
  }
  const bool coordinates_first = std::any_of(fields.begin(), fields.end(), [](const std::vector<std::string>& f) {
    return !f.empty() && coordinate_like(f[0]);
  });
  if (aligned && !coordinates_first) {
    lead_with_index(layout);
    layout.guess = LAStextLayout::Guess::NOT_COORDINATES;
    return layout;
  }
  if (!names[0].empty()) {
    // R's quotes mark its row names, whatever they hold ("0.8"): nothing to
    // say, nor to bear out.
    if (first_fields_quoted(following)) {
      lead_with_index(layout);
      return layout;
    }
    const LAStextLayout::Unnamed index = row_names(fields);
    if (index != LAStextLayout::Unnamed::NONE) {
      lead_with_index(layout);
      layout.unnamed = index;
      layout.unnamed_column = 1;
      layout.guess = LAStextLayout::Guess::ROW_NAMES;
      return layout;
    }
  }
  layout.unnamed = layout.unnamed_otherwise;
  layout.unnamed_column = layout.unnamed_column_otherwise;
  return layout;
}

}  // namespace

LAStextLayout decide_text_layout(const std::string& first, const std::vector<std::string>& looked_at,
                                 const char* parse_string) {
  NamesShape shape;
  return decide_layout(first, looked_at, parse_string, shape);
}

bool las_text_comment_names_columns(const std::string& comment, const std::vector<std::string>& following) {
  if (behind_comment_mark(comment.c_str()) == nullptr) return false;
  NamesShape shape;
  decide_layout(comment, following, nullptr, shape);
  return shape.words && shape.names == shape.fields;
}

LAStextQuoteEnd las_text_quote_end(const char* line, const LAStextLayout& layout, size_t& from) {
  return quote_end(line, from, separators_of(layout));
}

size_t las_text_record_fields(const char* record, const LAStextLayout& layout) {
  // An empty field behind the last separator is none, as in any line.
  const std::vector<std::string> fields = split_fields(record, layout);
  const bool trailing = layout.split == LAStextSplit::DELIMITER && fields.size() > 1 && fields.back().empty();
  return fields.size() - (trailing ? 1 : 0);
}

size_t las_text_escape_separators(char* line, const LAStextLayout& layout) {
  return escape_separators(line, separators_of(layout));
}

void las_text_drop_guessed_index(LAStextLayout& layout) {
  if (layout.guess == LAStextLayout::Guess::NONE) return;
  layout.letters.erase(0, 1);
  for (LAStextLayout::Repeated& r : layout.repeated) {
    r.column--;
    r.first--;
  }
  layout.unnamed = layout.unnamed_otherwise;
  layout.unnamed_column = layout.unnamed_column_otherwise;
  layout.guess = LAStextLayout::Guess::NONE;
}

bool LAStextIndexCheck::bears_out(const char* line) {
  // Only a row of the index and the names says what the index holds: a
  // line of other fields is refused or read as it is, whatever the layout.
  if (layout.split == LAStextSplit::BLANKS &&
      las_text_blank_split(line, layout.columns) == LAStextBlankSplit::NEITHER) {
    return true;
  }
  std::vector<std::string> fields = split_fields(line, layout);
  if (layout.split == LAStextSplit::DELIMITER && fields.size() > 1 && fields.back().empty()) fields.pop_back();
  if (fields.size() != layout.fields) return true;
  const std::string& field = fields[0];
  if (coordinate_like(field)) return false;
  if (layout.guess != LAStextLayout::Guess::ROW_NAMES) return true;
  if (field.empty()) return false;
  // Row numbers that rise line by line, as a frame's do, repeat none.
  if (rising) {
    const bool number = all_digits(field) && field.size() <= 18 && (field[0] != '0' || field.size() == 1);
    const U64 value = number ? std::stoull(field) : 0;
    rising = number && (!any || value > last);
    last = value;
    any = true;
  }
  hashes.push_back(hash_of(field));
  return true;
}

bool LAStextIndexCheck::all_different() {
  if (rising) return true;
  std::sort(hashes.begin(), hashes.end());
  return std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end();
}

bool las_text_names_line(const char* line, const char* next, const LAStextLayout& layout) {
  std::vector<std::string> names = named(split_fields(line, layout));
  if (names.size() < 2) return false;
  // Names begin with a letter, and no two are the same: not a line of
  // missing values ("NA NA NA") or marks ("- - -").
  for (const std::string& name : names) {
    if (name.empty() || !std::isalpha((unsigned char)name[0]) || is_number_any_decimal(name)) return false;
  }
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) return false;
  // As many as the header named beside the fields of its lines.
  const size_t beyond = layout.fields > layout.names_given ? layout.fields - layout.names_given : 0;
  return named(split_fields(next, layout)).size() == names.size() + beyond;
}
