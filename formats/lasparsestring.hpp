// The letters of a parse string: one letter per column of a text line, saying
// which point field the column holds. The text reader and the text writer
// share this one table, so that a letter means the same field in and out; it
// also holds the colour-model groups the reader accepts, the checks of a
// parse string on either side with their help texts, and the colour models'
// conversion to RGB.
#pragma once

#include <string>
#include <vector>

#include "core/mydefs.hpp"

// What a column stands for.
enum class LASparseField : U8 {
  X,
  Y,
  Z,
  GPS_TIME,
  RED,
  GREEN,
  BLUE,
  NIR,
  INTENSITY,
  SCAN_ANGLE,
  NUMBER_OF_RETURNS,
  RETURN_NUMBER,
  ECHO,  // an echo code for return number and number of returns
  CLASSIFICATION,
  USER_DATA,
  POINT_SOURCE_ID,
  EDGE_OF_FLIGHT_LINE,
  SCAN_DIRECTION,
  WITHHELD,
  KEYPOINT,
  SYNTHETIC,
  OVERLAP,
  SCANNER_CHANNEL,
  HEX_RGB,        // RRGGBB
  HEX_INTENSITY,  // six hexadecimal digits scaled to 0..255
  SKIP,
  ATTRIBUTE,  // an extra-bytes attribute by index
  HSV_HUE,
  HSV_SATURATION,
  HSV_VALUE,
  HSL_HUE,
  HSL_SATURATION,
  HSL_LIGHTNESS,
  POINT_INDEX_FROM_1,
  POINT_INDEX_FROM_0,
  RAW_X,
  RAW_Y,
  RAW_Z,
  WAVE_PACKET_INDEX,
  WAVE_PACKET,
};

// How the reader scans a column.
enum class LASparseScan : U8 {
  NONE,     // the reader does not take the letter
  REAL64,   // "%lf"
  REAL32,   // "%f"
  INTEGER,  // "%d"
  HEX,      // hexadecimal digits
  SKIP,     // any text up to the next separator
};

// One letter (or colour-model code) of the table.
struct LASparseLetter {
  U8 code;  // the byte in a parse string
  LASparseField field;
  LASparseScan scan;  // NONE: refused by the reader
  bool written;       // accepted by the writer
  // Values outside [min, max] are warned about by this name and clamped;
  // null: no range.
  const char* range_name;
  F64 min, max;
};

// The letter of a parse-string byte, or null for a byte that is no letter
// (digits and brackets are attribute indexes, not letters).
const LASparseLetter* las_parse_letter(U8 code);

// The colour-model groups of the reader: "(HSV)" and its kin stand for three
// columns, which the reader turns into these three codes before parsing.
struct LASparseColourGroup {
  const char* group;
  U8 codes[3];
};
constexpr LASparseColourGroup LAS_PARSE_COLOUR_GROUPS[4] = {
    {"(HSV)", {255, 254, 253}},
    {"(hsv)", {252, 251, 250}},
    {"(HSL)", {249, 248, 247}},
    {"(hsl)", {246, 245, 244}},
};
// The lowest colour-model code: bytes from here to 255 stand for colour columns.
constexpr U8 LAS_PARSE_FIRST_COLOUR_CODE = 244;

// Replaces every colour-model group by its three codes, in place (the rest
// moves up by two bytes per group).
void las_parse_replace_colour_groups(char* parse_string);

// One item of a checked parse string: the letter, or for ATTRIBUTE the index.
struct LASparseStep {
  const LASparseLetter* letter;
  I32 attribute;  // the extra-bytes attribute of an ATTRIBUTE step, else -1
  // A numeric column the reader only checks (a pass that needs to know no
  // more than whether the line parses): a plain integer is taken unread,
  // other values without their range warnings.
  bool quiet = false;
};

// The reader's check of a parse string after the colour-model replacement,
// against the number of attributes described. The steps it answers are
// those the reader runs per line. Errors: "extra bytes attribute '%d' was not
// described.", "parse string opening bracket '(' misses extra bytes index.",
// "extra bytes attribute '%d' misses closing bracket.", "unknown symbol '%c'
// in parse string. valid are" and the reader's help; the first ends the check
// with false (unless the run ends).
bool las_parse_check_for_reading(const char* parse_string, I32 number_of_attributes, std::vector<LASparseStep>& steps);
// The writer's check, with "extra bytes attribute '%d' does not exist." and
// the writer's help.
bool las_parse_check_for_writing(const char* parse_string, I32 number_of_attributes, std::vector<LASparseStep>& steps);
// The help lists behind "valid are".
std::string las_parse_reader_help();
std::string las_parse_writer_help();

// The colour models to 16-bit RGB, from values in [0, 1], in single
// precision.
void las_hsv_to_rgb(F32 hue, F32 saturation, F32 value, U16 rgb[3]);
void las_hsl_to_rgb(F32 hue, F32 saturation, F32 lightness, U16 rgb[3]);
