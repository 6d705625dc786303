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
  // As EVERY_SEPARATOR, but each blank or tab is one separator, so that two
  // hold an empty field: a table written with a blank between the fields and
  // nothing for a missing value.
  SINGLE_BLANKS,
  // Only `delimiter`, a tab, a comma or a semicolon: blanks within a field
  // and the other two marks are part of it; a field in double quotes is one
  // field ("" inside stands for a quote).
  DELIMITER,
};

struct LAStextLayout {
  // The lines after the first that the layout is decided from, at most.
  static constexpr size_t LINES_LOOKED_AT = 100;

  // The first line names the columns; false: it is a line of data (or no
  // line at all), and the lines are split by every separator.
  bool header = false;
  // The names cannot be read (a colour-model group out of order): the
  // error's text. The rest of the layout is then empty.
  std::string error;

  LAStextSplit split = LAStextSplit::EVERY_SEPARATOR;
  char delimiter = '\0';  // of DELIMITER

  // The parse letters of the columns ("(HSV)" and its kin as written, 's'
  // for a column to skip), an index included.
  std::string letters;
  // Names of columns no point field goes by, in order: skipped.
  std::vector<std::string> unknown;

  // A column the lines hold beyond the names (one more than they name), which
  // the reader guessed: an index before them, holding the row numbers or the
  // names of the rows, or a column after them. Skipped either way, and said
  // so; `unnamed_column` counts from 1.
  enum class Unnamed : U8 { NONE, ROW_NUMBERS, ROW_NAMES, AFTER_THE_NAMES };
  Unnamed unnamed = Unnamed::NONE;
  size_t unnamed_column = 0;

  // Whether the names give x, y and z.
  bool names_coordinates() const;
};

// Whether a line before the data is a comment: behind a comment mark ("#",
// "//" or "%" after any blanks) and naming no x, y and z. A comment line that
// names them is the header.
bool las_text_comment(const char* line);

// The layout of a table whose first line, after any comment lines, is
// `first`, followed by `following` (the lines looked at ahead, empty ones
// left out). `parse_string` is the one the user gave, or null: a first line
// with numbers where it reads x, y and z is data.
LAStextLayout decide_text_layout(const std::string& first, const std::vector<std::string>& following,
                                 const char* parse_string);
