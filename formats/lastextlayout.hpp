// The layout of a text table: which marks separate the fields of its lines,
// whether its first column is an index without a name, and which point field
// each column holds. It is decided once, from the line of names and the
// lines after it, and the reader then splits every line by it alone: the
// rules for every writer's tables live here together, so that a rule for one
// shape cannot move the columns of another. The unit reads no input and
// says nothing; the reader brings the lines and issues the messages.
#pragma once

#include <string>
#include <vector>

#include "core/mydefs.hpp"

// How the fields of a line are told apart.
enum class LAStextSplit : U8 {
  // Tabs, blanks, commas and semicolons: a run of blanks is one separator
  // (aligned columns), two commas or semicolons with nothing between hold an
  // empty field. Lines without a header of names are split so.
  EVERY_SEPARATOR,
  // Blanks and tabs alone, under names that blanks separate over lines that
  // blanks separate: commas and semicolons within a field are part of it. A
  // line is split at each blank where that gives `columns` fields (two
  // blanks hold an empty field, as pandas writes a missing value), else at
  // runs of blanks (white space as R's and numpy's readers take it); see
  // las_text_blank_split.
  BLANKS,
  // Only `delimiter`, a tab, a comma or a semicolon: blanks within a field
  // and the other two marks are part of it; a field in double quotes is one
  // field ("" inside stands for a quote).
  DELIMITER,
};

struct LAStextLayout {
  // The lines after the first that the layout is decided from, at most.
  static constexpr size_t LINES_LOOKED_AT = 100;
  // The line breaks a quoted field may hold, at most: a quote that no line
  // closes within them opens no field over lines.
  static constexpr size_t LINES_IN_A_FIELD = 100;

  // The first line names the columns; false: it is a line of data (or no
  // line at all), and the lines are split by every separator. Lines of data
  // that each begin with a quoted field over numbers alone are R's
  // write.table without names: their first column holds the rows' names,
  // skipped ("s", `unnamed` ROW_NUMBERS or ROW_NAMES), unless a parse string
  // says what the columns hold.
  bool header = false;
  // The names cannot be read (a colour-model group out of order): the
  // error's text. The rest of the layout is then empty.
  std::string error;

  LAStextSplit split = LAStextSplit::EVERY_SEPARATOR;
  char delimiter = '\0';  // of DELIMITER
  size_t columns = 0;     // of BLANKS: the fields most lines hold

  // The parse letters of the columns ("(HSV)" and its kin as written, 's'
  // for a column to skip), an index included.
  std::string letters;
  // Names of columns no point field goes by, in order: skipped.
  std::vector<std::string> unknown;

  // A column the lines hold beyond the names (one more than they name), which
  // the reader guessed: an index before them, holding the row numbers or the
  // names of the rows, or a column after them. Skipped either way, and said
  // so; `unnamed_column` counts from 1. Row names in quotes, as R writes
  // them, mark the column themselves: an index, NONE.
  enum class Unnamed : U8 { NONE, ROW_NUMBERS, ROW_NAMES, AFTER_THE_NAMES };
  Unnamed unnamed = Unnamed::NONE;
  size_t unnamed_column = 0;

  // An index taken from what the first fields of the lines looked at hold,
  // which every later line must bear out (LAStextIndexCheck): ROW_NAMES,
  // unquoted row names, which hold no number with a fraction, no empty field
  // and no value twice; NOT_COORDINATES, the index before aligned names,
  // which holds no number with a fraction. Where a line does not, the names
  // stay on the first columns (las_text_drop_guessed_index) and the column
  // after them is `unnamed_otherwise`, at `unnamed_column_otherwise`.
  enum class Guess : U8 { NONE, ROW_NAMES, NOT_COORDINATES };
  Guess guess = Guess::NONE;
  Unnamed unnamed_otherwise = Unnamed::NONE;
  size_t unnamed_column_otherwise = 0;

  // The most fields a line of the table holds: the columns named, or the
  // fields most lines hold where they are more. A line holding more is no
  // row of the table (a blank or a separator inside a value, a row name of
  // two words), never read shifted. An empty field behind the last
  // separator is none. 0 without names: lines without a header hold any.
  size_t fields = 0;
  // The names the first line gives, an empty one of an index among them.
  size_t names_given = 0;

  // Columns whose name names the field of an earlier one ("X,Y,Z,Z"): the
  // first holds the field, these are skipped. Columns count from 1, an index
  // included.
  struct Repeated {
    size_t column;
    std::string name;
    size_t first;  // the column that holds the field
    bool operator==(const Repeated&) const = default;
  };
  std::vector<Repeated> repeated;

  // Whether the names give x, y and z.
  bool names_coordinates() const;
};

// Whether a line before the data is a comment: behind a comment mark ("#",
// "//" or "%" after any blanks) and naming no x, y and z. A comment line that
// names them is the header.
bool las_text_comment(const char* line);

// Whether a comment line may name the columns of the lines after it: behind
// its mark, words alone (no number), as many as the lines hold fields
// ("# N E H" as an array saver writes a header). Such a line names no x, y
// and z (else it is the header), and is a comment; the reader says so.
bool las_text_comment_names_columns(const std::string& comment, const std::vector<std::string>& following);

// The layout of a table whose first line, after any comment and blank lines,
// is `first`, followed by `following` (the lines looked at ahead; empty and
// blank ones are left out). It names the columns where it names x, y or z
// (by a letter or by a name of what they mean, such as "easting"), or holds
// words alone, as many as the lines hold fields or one fewer; else it is
// data (a title line that holds another count too). `parse_string` is the
// one the user gave, or null: a first line with numbers where it reads x, y
// and z is data.
LAStextLayout decide_text_layout(const std::string& first, const std::vector<std::string>& following,
                                 const char* parse_string);

// Records whose quoted fields hold line breaks (RFC 4180, as data frames
// write text holding one), and separators a backslash keeps in their field
// (a writer that escapes instead of quoting, "line\ 0"), under a layout.
// How a line ends as to its quoted fields, looked at from the field that
// starts at `from`: OPEN inside a quoted field that one of its fields opens
// and no quote closes (`from` then its opening quote, from which a longer
// record is looked at again), MALFORMED where a quoted field ends at a
// quote that no separator follows, else CLOSED.
enum class LAStextQuoteEnd : U8 { CLOSED, OPEN, MALFORMED };
LAStextQuoteEnd las_text_quote_end(const char* line, const LAStextLayout& layout, size_t& from);
// The fields a record holds, as the layout splits it; and the separators a
// backslash keeps (behind an odd run of them, outside quoted fields; only
// where the header's tab, comma, semicolon or blanks separate) made part
// of their fields in place, how many.
size_t las_text_record_fields(const char* record, const LAStextLayout& layout);
size_t las_text_escape_separators(char* line, const LAStextLayout& layout);
// The layout with its guessed index dropped, as a later line refuted it:
// the names on the first columns.
void las_text_drop_guessed_index(LAStextLayout& layout);

// Whether the lines after those looked at bear out a layout's guessed index,
// fed one by one (blank ones left out): the first row of the index and the
// names (as many fields as the table's) whose first field no index holds
// refutes it; so does a value given twice, found at the end. Lines of other
// fields say nothing: they are refused, or read as they are.
class LAStextIndexCheck {
 public:
  explicit LAStextIndexCheck(const LAStextLayout& layout) : layout(layout) {}
  // False where the line's first field refutes the guess.
  bool bears_out(const char* line);
  // After the last line: false where a first field was given twice.
  bool all_different();

 private:
  const LAStextLayout& layout;
  // The first fields so far, hashed, unless they are whole numbers rising
  // from line to line (a frame's row numbers), which repeat none.
  std::vector<U64> hashes;
  bool rising = true;
  U64 last = 0;
  bool any = false;
};

// Whether `line`, which did not parse under a table's layout, is a line of
// names that begins another table (as R's print() wraps a wide frame into
// blocks, each under its own names): two words at least, each beginning
// with a letter, none twice, and as many beside the fields of `next` (the
// line after it) as the table's names beside its fields.
bool las_text_names_line(const char* line, const char* next, const LAStextLayout& layout);

// How a line under BLANKS is split: at each blank where that gives
// `columns` fields, or where it gives the same fields as runs of blanks do;
// else at runs of blanks where they give `columns`; NEITHER: the line fits
// neither and is no point, rather than one read with its values shifted.
// Blanks within a quoted field separate nothing. `line` may be the rest of a
// line behind `fields_before` fields each ended by one blank, which split
// alike either way.
enum class LAStextBlankSplit : U8 { EACH_BLANK, BLANK_RUNS, NEITHER };
LAStextBlankSplit las_text_blank_split(const char* line, size_t columns, size_t fields_before = 0);

// Whether a line holds nothing but blanks and tabs, or nothing: such lines
// are no point and say nothing.
inline bool las_text_blank_line(const char* line) {
  while (*line == ' ' || *line == '\t') line++;
  return *line == '\0';
}
