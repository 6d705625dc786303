// The parse-string letters of text input and output (see the header).
#include "formats/lasparsestring.hpp"

#include <array>
#include <cstring>

namespace {

using F = LASparseField;
using S = LASparseScan;

// The top of a 16-bit channel, the upper bound of the RGB, NIR and point-source-ID rows below.
constexpr F64 U16_TOP = 65535.0;

// Every letter with what the reader scans, whether the writer writes it, and
// the range the reader holds it to.
constexpr LASparseLetter LETTERS[] = {
    {'x', F::X, S::REAL64, true, nullptr, 0, 0},
    {'y', F::Y, S::REAL64, true, nullptr, 0, 0},
    {'z', F::Z, S::REAL64, true, nullptr, 0, 0},
    {'t', F::GPS_TIME, S::REAL64, true, nullptr, 0, 0},
    {'R', F::RED, S::INTEGER, true, "RGB red", 0, U16_TOP},
    {'G', F::GREEN, S::INTEGER, true, "RGB green", 0, U16_TOP},
    {'B', F::BLUE, S::INTEGER, true, "RGB blue", 0, U16_TOP},
    {'I', F::NIR, S::INTEGER, false, "NIR", 0, U16_TOP},
    {'i', F::INTENSITY, S::REAL32, true, "intensity", 0, 65535.5},
    {'a', F::SCAN_ANGLE, S::REAL32, true, "scan angle", -128, 127},
    {'n', F::NUMBER_OF_RETURNS, S::INTEGER, true, nullptr, 0, 0},
    {'r', F::RETURN_NUMBER, S::INTEGER, true, nullptr, 0, 0},
    {'E', F::ECHO, S::INTEGER, false, nullptr, 0, 0},
    {'c', F::CLASSIFICATION, S::INTEGER, true, nullptr, 0, 0},
    {'u', F::USER_DATA, S::INTEGER, true, "user data", 0, 255},
    {'p', F::POINT_SOURCE_ID, S::INTEGER, true, "point source ID", 0, U16_TOP},
    {'e', F::EDGE_OF_FLIGHT_LINE, S::INTEGER, true, "edge of flight line", 0, 1},
    {'d', F::SCAN_DIRECTION, S::INTEGER, true, "direction of scan", 0, 1},
    {'h', F::WITHHELD, S::INTEGER, true, "withheld flag", 0, 1},
    {'k', F::KEYPOINT, S::INTEGER, true, "keypoint flag", 0, 1},
    {'g', F::SYNTHETIC, S::INTEGER, true, "synthetic flag", 0, 1},
    {'o', F::OVERLAP, S::INTEGER, true, "overlap flag", 0, 1},
    {'l', F::SCANNER_CHANNEL, S::INTEGER, true, "scanner channel", 0, 3},
    {'H', F::HEX_RGB, S::HEX, false, nullptr, 0, 0},
    {'J', F::HEX_INTENSITY, S::HEX, false, nullptr, 0, 0},
    {'s', F::SKIP, S::SKIP, true, nullptr, 0, 0},
    {'M', F::POINT_INDEX_FROM_1, S::NONE, true, nullptr, 0, 0},
    {'m', F::POINT_INDEX_FROM_0, S::NONE, true, nullptr, 0, 0},
    {'X', F::RAW_X, S::NONE, true, nullptr, 0, 0},
    {'Y', F::RAW_Y, S::NONE, true, nullptr, 0, 0},
    {'Z', F::RAW_Z, S::NONE, true, nullptr, 0, 0},
    {'w', F::WAVE_PACKET_INDEX, S::NONE, true, nullptr, 0, 0},
    {'W', F::WAVE_PACKET, S::NONE, true, nullptr, 0, 0},
    {255, F::HSV_HUE, S::INTEGER, false, "HSV hue", 0, 360},
    {254, F::HSV_SATURATION, S::INTEGER, false, "HSV saturation", 0, 100},
    {253, F::HSV_VALUE, S::INTEGER, false, "HSV value", 0, 100},
    {252, F::HSV_HUE, S::REAL32, false, "HSV hue", 0, 1},
    {251, F::HSV_SATURATION, S::REAL32, false, "HSV saturation", 0, 1},
    {250, F::HSV_VALUE, S::REAL32, false, "HSV value", 0, 1},
    {249, F::HSL_HUE, S::INTEGER, false, "HSL hue", 0, 360},
    {248, F::HSL_SATURATION, S::INTEGER, false, "HSL saturation", 0, 100},
    {247, F::HSL_LIGHTNESS, S::INTEGER, false, "HSL lightness", 0, 100},
    {246, F::HSL_HUE, S::REAL32, false, "HSL hue", 0, 1},
    {245, F::HSL_SATURATION, S::REAL32, false, "HSL saturation", 0, 1},
    {244, F::HSL_LIGHTNESS, S::REAL32, false, "HSL lightness", 0, 1},
};

// The letter of every byte, found once.
constexpr std::array<const LASparseLetter*, 256> letters_by_code() {
  // Value-initialised, so every byte no row names stays null and las_parse_letter answers null for
  // it; a code listed twice would keep the later row.
  std::array<const LASparseLetter*, 256> table{};
  for (const LASparseLetter& letter : LETTERS) table[letter.code] = &letter;
  return table;
}
// Built at compile time, so a lookup is one index into 256 pointers with no search.
constexpr std::array<const LASparseLetter*, 256> BY_CODE = letters_by_code();

// One line of a help list: the key as printed and its description.
struct HelpEntry {
  const char* key;
  const char* text;
};

// The reader's help, in its order; the keys stand as they are shown.
constexpr HelpEntry READER_HELP[] = {
    {"'x'", "the <x> coordinate"},
    {"'y'", "the <y> coordinate"},
    {"'z'", "the <z> coordinate"},
    {"'t'", "the gps <t>ime"},
    {"'R'", "the <R>ed channel of the RGB field"},
    {"'G'", "the <G>reen channel of the RGB field"},
    {"'B'", "the <B>lue channel of the RGB field"},
    {"'I'", "the N<I>R channel of LAS 1.4 point type 8"},
    {"'s'", "<s>kip a string or a number that we don't care about"},
    {"'i'", "the <i>ntensity"},
    {"'a'", "the scan <a>ngle"},
    {"'n'", "the <n>umber of returns of that given pulse"},
    {"'r'", "the number of the <r>eturn"},
    {"'h'", "the with<h>eld flag"},
    {"'k'", "the <k>eypoint flag"},
    {"'g'", "the synthetic fla<g>"},
    {"'o'", "the <o>verlap flag of LAS 1.4 point types 6, 7, 8"},
    {"'l'", "the scanner channe<l> of LAS 1.4 point types 6, 7, 8"},
    {"'E'", "terrasolid <E>hco Encoding"},
    {"'c'", "the <c>lassification"},
    {"'u'", "the <u>ser data"},
    {"'p'", "the <p>oint source ID"},
    {"'e'", "the <e>dge of flight line flag"},
    {"'d'", "the <d>irection of scan flag"},
    {"'0'-'9'", "additional attributes described as extra bytes (0 through 9)"},
    {"'(13)'", "additional attributes described as extra bytes (10 and up)"},
    {"'H'", "a hexadecimal string encoding the RGB color"},
    {"'J'", "a hexadecimal string encoding the intensity"},
    {"'(hsv)'", "the RGB colors in the HSV color model coded in [0, 1]"},
    {"'(hsl)'", "the RGB colors in the hsv color model coded in [0, 1]"},
    {"'(HSV)'", "the RGB colors in the HSV color model coded in [0,360|0,100|0,100]"},
    {"'(HSL)'", "the RGB colors in the hsv color model coded in [0,360|0,100|0,100]"},
};

// The writer's help, in its order.
constexpr HelpEntry WRITER_HELP[] = {
    {"x", "the x coordinate"},
    {"y", "the y coordinate"},
    {"z", "the z coordinate"},
    {"t", "the gps time"},
    {"R", "the red channel of the RGB field"},
    {"G", "the green channel of the RGB field"},
    {"B", "the blue channel of the RGB field"},
    {"s", "a string or a number that we don't care about"},
    {"i", "the intensity"},
    {"a", "the scan angle"},
    {"n", "the number of returns of that given pulse"},
    {"r", "the number of the return"},
    {"c", "the classification"},
    {"u", "the user data"},
    {"p", "the point source ID"},
    {"e", "the edge of flight line flag"},
    {"d", "the direction of scan flag"},
    {"h", "the withheld flag"},
    {"k", "the keypoint flag"},
    {"g", "the synthetic flag"},
    {"o", "the overlap flag"},
    {"l", "the scanner channel"},
    {"M", "the index of the point"},
    {"w", "the wavepacket descriptor index"},
    {"W", "all wavepacket attributes"},
    {"X", "the unscaled and unoffset integer x coordinate"},
    {"Y", "the unscaled and unoffset integer y coordinate"},
    {"Z", "the unscaled and unoffset integer z coordinate"},
};

// Only the ASCII digits; it takes a plain char, whose value may be negative, without the unsigned
// cast that isdigit needs.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The U8 argument keeps the index within the 256 entries.
const LASparseLetter* las_parse_letter(U8 code) { return BY_CODE[code]; }

// Must run before las_parse_check_for_reading: there a '(' followed by a letter is an error, so
// the groups must already be codes.
void las_parse_replace_colour_groups(char* parse_string) {
  if (parse_string == nullptr) return;
  for (const LASparseColourGroup& group : LAS_PARSE_COLOUR_GROUPS) {
    // strstr is case-sensitive, so "(HSV)" and "(hsv)" are different groups. The search restarts
    // from the start after each replacement; the codes it writes are never '(', so the loop ends.
    while (char* at = strstr(parse_string, group.group)) {
      at[0] = (char)group.codes[0];
      at[1] = (char)group.codes[1];
      at[2] = (char)group.codes[2];
      // Every group is exactly five bytes, which these fixed offsets assume: "x(HSV)y" becomes
      // 'x', 255, 254, 253, 'y', and the terminator moves up with the tail.
      memmove(at + 3, at + 5, strlen(at + 5) + 1);
    }
  }
}

// The check of either side: the reader also takes bracketed indexes and has
// its own letters, attribute message and help.
static bool check_parse_string(const char* parse_string, I32 number_of_attributes, std::vector<LASparseStep>& steps,
                               bool reading) {
  const char* const missing = reading ? "extra bytes attribute '%d' was not described."
                                      : "extra bytes attribute '%d' does not exist.";
  // On false, steps keeps the items parsed before the error.
  steps.clear();
  for (const char* p = parse_string; *p; p++) {
    const char c = *p;
    // A bare digit is one attribute index from 0 to 9, so "12" means attributes 1 and 2, not 12.
    if (is_digit(c)) {
      const I32 index = c - '0';
      if (index >= number_of_attributes) {
        laserror(missing, index);
        return false;
      }
      steps.push_back({nullptr, index});
      continue;
    }
    // Only the reader takes brackets; on the writer's side '(' has no row and falls to the
    // unknown-symbol error.
    if (reading && c == '(') {
      if (!is_digit(p[1])) {
        laserror("parse string opening bracket '(' misses extra bytes index.");
        return false;
      }
      I64 index = 0;
      // The index stops growing once it passes I32_MAX, but the digits are still consumed. Its
      // largest value, I32_MAX * 10 + 9, fits in an I64, so it cannot overflow.
      for (p++; is_digit(*p); p++) {
        if (index <= I32_MAX) index = index * 10 + (*p - '0');
      }
      // The range is checked before the bracket, so "(13" with two attributes reports a missing
      // attribute, not a missing ')'.
      if (index >= number_of_attributes) {
        laserror(missing, (I32)(index > I32_MAX ? I32_MAX : index));
        return false;
      }
      // p rests on the first non-digit; the loop's p++ then steps past the ')' ("(13)x" goes on at
      // 'x').
      if (*p != ')') {
        laserror("extra bytes attribute '%d' misses closing bracket.", (I32)index);
        return false;
      }
      steps.push_back({nullptr, (I32)index});
      continue;
    }
    // The U8 cast lets bytes 244–255, the colour codes, index the table. The reader refuses rows
    // scanned as NONE (M, m, X, Y, Z, w, W). The writer refuses rows not written (I, E, H, J and
    // the colour codes).
    const LASparseLetter* letter = las_parse_letter((U8)c);
    if (letter == nullptr || (reading ? letter->scan == LASparseScan::NONE : !letter->written)) {
      laserror("unknown symbol '%c' in parse string. valid are%s", c,
               (reading ? las_parse_reader_help() : las_parse_writer_help()).c_str());
      return false;
    }
    steps.push_back({letter, -1});
  }
  // An empty parse string passes with no steps.
  return true;
}

bool las_parse_check_for_reading(const char* parse_string, I32 number_of_attributes,
                                 std::vector<LASparseStep>& steps) {
  return check_parse_string(parse_string, number_of_attributes, steps, true);
}

bool las_parse_check_for_writing(const char* parse_string, I32 number_of_attributes,
                                 std::vector<LASparseStep>& steps) {
  return check_parse_string(parse_string, number_of_attributes, steps, false);
}

std::string las_parse_reader_help() {
  std::string help;
  // snprintf truncates any line longer than the buffer; %10s right-aligns the key in ten columns.
  char line[160];
  for (const HelpEntry& entry : READER_HELP) {
    snprintf(line, sizeof(line), "\n%10s : %s", entry.key, entry.text);
    help += line;
  }
  return help;
}

std::string las_parse_writer_help() {
  std::string help;
  for (const HelpEntry& entry : WRITER_HELP) {
    // The writer's form: a tab, then the key in quotes; one final newline follows the whole list.
    help += "\n\t'";
    help += entry.key;
    help += "' : ";
    help += entry.text;
  }
  help += "\n";
  return help;
}

// ------------------------------------------------------------------ colours

// 0..1 to a 16-bit channel, truncated; rounding slightly beyond either end
// stays within the channel.
static U16 channel(F32 value) {
  // !(scaled > 0) sends negatives, zero and NaN to 0. Otherwise the value truncates: 0.5 gives
  // 32767.5, then 32767.
  const F32 scaled = value * 65535.0f;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 65535.0f) return 65535;
  return (U16)scaled;
}

void las_hsv_to_rgb(F32 hue, F32 saturation, F32 value, U16 rgb[3]) {
  // Six sectors of the hue wheel; i is the sector and f the position within it. With hue 0.25, h6
  // = 1.5, i = 1 and f = 0.5, so sector 1 gives q, v, p. At saturation 1 and value 1 that is
  // 32767, 65535, 0.
  const F32 h6 = hue * 6.0f;
  const I32 i = (I32)h6;
  const F32 f = h6 - (F32)i;
  const U16 v = channel(value);
  const U16 p = channel(value * (1.0f - saturation));
  const U16 q = channel(value * (1.0f - saturation * f));
  const U16 t = channel(value * (1.0f - saturation * (1.0f - f)));
  // Truncation gives i = 6 for hue 1.0 and negative i for negative hue; the double modulo wraps i
  // into 0..5, so hue 1.0 is red like hue 0.
  switch (((i % 6) + 6) % 6) {
    case 0: rgb[0] = v, rgb[1] = t, rgb[2] = p; break;
    case 1: rgb[0] = q, rgb[1] = v, rgb[2] = p; break;
    case 2: rgb[0] = p, rgb[1] = v, rgb[2] = t; break;
    case 3: rgb[0] = p, rgb[1] = q, rgb[2] = v; break;
    case 4: rgb[0] = t, rgb[1] = p, rgb[2] = v; break;
    default: rgb[0] = v, rgb[1] = p, rgb[2] = q; break;
  }
}

// One component of HSL: t is the hue shifted by a third. For hue in [0, 1], t lies in [-1/3, 4/3],
// so a single wrap brings it into [0, 1]. It then rises from p to q, holds at q, falls back to p
// and holds there.
static F32 hsl_channel(F32 p, F32 q, F32 t) {
  constexpr F32 SIXTH = 1.0f / 6.0f;
  constexpr F32 HALF = 1.0f / 2.0f;
  constexpr F32 TWO_THIRDS = 2.0f / 3.0f;
  if (t < 0.0f) t += 1.0f;
  if (t > 1.0f) t -= 1.0f;
  if (t < SIXTH) return p + (q - p) * 6.0f * t;
  if (t < HALF) return q;
  if (t < TWO_THIRDS) return p + (q - p) * (TWO_THIRDS - t) * 6.0f;
  return p;
}

void las_hsl_to_rgb(F32 hue, F32 saturation, F32 lightness, U16 rgb[3]) {
  // No saturation: a grey, with all three channels at the lightness.
  if (saturation == 0.0f) {
    rgb[0] = rgb[1] = rgb[2] = channel(lightness);
    return;
  }
  constexpr F32 THIRD = 1.0f / 3.0f;
  // q and p are the upper and lower levels. With lightness 0.5 and saturation 1, q = 1 and p = 0.
  // At hue 0 red sees t = 1/3 and gives 65535, green sees t = 0 and gives 0, and blue wraps to
  // about 2/3 and gives about 0.
  const F32 q = lightness < 0.5f ? lightness * (1.0f + saturation) : lightness + saturation - lightness * saturation;
  const F32 p = 2.0f * lightness - q;
  rgb[0] = channel(hsl_channel(p, q, hue + THIRD));
  rgb[1] = channel(hsl_channel(p, q, hue));
  rgb[2] = channel(hsl_channel(p, q, hue - THIRD));
}
