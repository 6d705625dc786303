// Colour operations: set and scale red, green, blue and NIR, move them
// between 8-bit and 16-bit depth, swap and copy channels, turn the colour
// into a grey intensity, and weight a channel by the scaled intensity.
#include <cstring>
#include <string>

#include "core/lasmessage.hpp"
#include "transforms/lasoperation.hpp"

namespace {

// Indexes into point->rgb. NIR is the fourth entry of the same array, so loops that run from R to
// B never touch it.
enum Channel : int { R = 0, G = 1, B = 2, NIR = 3 };
// The largest value the checks in read_rgb and add_set_nir let through for a 16-bit channel.
constexpr U32 U16_LIMIT = 65535;
constexpr U32 RGB_AND_INTENSITY = LAS_SELECTIVE_RGB | LAS_SELECTIVE_INTENSITY;

// ------------------------------------------------------------------ values

struct ForceRGB {
  static constexpr const char* name = "force_RGB";
  // The mask is 0 because nothing has to be decoded: the flag is written without reading any
  // field.
  static constexpr U32 mask = 0;
  void apply(LASpoint* point) const { point->has_rgb = true; }
};

struct SetRGB {
  static constexpr const char* name = "set_RGB";
  // The mask is 0 because the three values are only written, never read.
  static constexpr U32 mask = 0;
  U16 rgb[3];
  // Writes the values in R, G, B order, the same order in which read_rgb takes them from the
  // option's arguments.
  void text(std::string& text) const {
    for (U16 v : rgb) las_option_text_d(text, v);
  }
  void apply(LASpoint* point) const {
    // Only red, green and blue are replaced; rgb[NIR] keeps its value.
    for (int c = R; c <= B; c++) point->rgb[c] = rgb[c];
  }
};

// Legacy points are compared by their five class bits, so the flags in the
// class byte do not matter; LAS 1.4 points by their extended class.
struct SetRGBofClass {
  static constexpr const char* name = "set_RGB_of_class";
  static constexpr U32 mask = LAS_SELECTIVE_CLASSIFICATION;
  U8 classification;
  U16 rgb[3];
  void text(std::string& text) const {
    las_option_text_d(text, classification);
    for (U16 v : rgb) las_option_text_d(text, v);
  }
  void apply(LASpoint* point) const {
    // A requested class above 31 cannot match a legacy point, whose value here comes from the five
    // class bits.
    const U8 c = point->get_extended_layout() ? point->extended_classification : point->get_classification();
    if (c == classification) {
      for (int k = R; k <= B; k++) point->rgb[k] = rgb[k];
    }
  }
};

struct SetNIR {
  static constexpr const char* name = "set_NIR";
  static constexpr U32 mask = 0;
  U16 value;
  void text(std::string& text) const { las_option_text_d(text, value); }
  void apply(LASpoint* point) const { point->rgb[NIR] = value; }
};

struct ScaleRGB {
  static constexpr const char* name = "scale_RGB";
  static constexpr U32 mask = LAS_SELECTIVE_RGB;
  F32 scale[3];
  // Takes the three F32 arguments in R, G, B order from the option's values.
  explicit ScaleRGB(const LASoptionValue* v) : scale{v[0].f32, v[1].f32, v[2].f32} {}
  void text(std::string& text) const {
    for (F32 s : scale) las_option_text_g(text, s);
  }
  void apply(LASpoint* point) const {
    // Each channel is converted to F32, multiplied by its own factor and passed through
    // las_limited_u16 before it is stored. For example, a red of 200 with a scale of 2 gives
    // 400.0f.
    for (int c = R; c <= B; c++) point->rgb[c] = las_limited_u16((F32)point->rgb[c] * scale[c]);
  }
};

struct ScaleNIR {
  static constexpr const char* name = "scale_NIR";
  static constexpr U32 mask = LAS_SELECTIVE_NIR;
  F32 scale;
  explicit ScaleNIR(const LASoptionValue* v) : scale(v[0].f32) {}
  void text(std::string& text) const { las_option_text_g(text, scale); }
  // Works like ScaleRGB, but on the NIR entry only and with a single factor.
  void apply(LASpoint* point) const { point->rgb[NIR] = las_limited_u16((F32)point->rgb[NIR] * scale); }
};

// Depth changes of the channels first to last, all by 8 bits. `when` decides
// from all the channels whether they change at all.
enum class Shift { DOWN, UP, TO_8BIT, TO_16BIT, CLAMP_8BIT };

// first and last are inclusive channel indices. R..B covers the three colours and NIR..NIR covers
// the near infrared alone.
template <Shift shift, int first, int last>
struct Depth {
  // The columns follow the order of Shift. The name lookup indexes them by (int)shift, so
  // reordering the enum or this table puts a wrong name on the operation.
  static constexpr const char* names[2][5] = {
      {"scale_RGB_down", "scale_RGB_up", "scale_RGB_to_8bit", "scale_RGB_to_16bit", "clamp_RGB_to_8bit"},
      {"scale_NIR_down", "scale_NIR_up", "scale_NIR_to_8bit", "scale_NIR_to_16bit", ""}};
  // Picked at compile time: row 1 when the range starts at NIR, row 0 otherwise.
  static constexpr const char* name = names[first == NIR][(int)shift];
  // NIR is decoded separately from the colours, so each range asks only for its own part.
  static constexpr U32 mask = first == NIR ? LAS_SELECTIVE_NIR : LAS_SELECTIVE_RGB;
  void apply(LASpoint* point) const {
    U16* v = point->rgb;
    bool any_above_8bit = false;
    // The test runs over the original values before anything is changed, so every channel in the
    // range gets the same decision. For example, with (300, 10, 20) TO_8BIT gives (1, 0, 0) and
    // TO_16BIT leaves all three as they are. With (255, 10, 20) TO_8BIT leaves them and TO_16BIT
    // gives (65280, 2560, 5120).
    for (int c = first; c <= last; c++) any_above_8bit = any_above_8bit || v[c] > 255;
    for (int c = first; c <= last; c++) {
      switch (shift) {
        case Shift::DOWN:
          // Keeps the high byte, so 65535 becomes 255.
          v[c] = (U16)(v[c] >> 8);
          break;
        case Shift::UP:
          // The shift is cut back to U16, so bits above 16 are lost. For example, 300 << 8 = 76800
          // is stored as 11264.
          v[c] = (U16)(v[c] << 8);
          break;
        case Shift::TO_8BIT:
          if (any_above_8bit) v[c] = (U16)(v[c] >> 8);
          break;
        case Shift::TO_16BIT:
          if (!any_above_8bit) v[c] = (U16)(v[c] << 8);
          break;
        case Shift::CLAMP_8BIT:
          // Unlike TO_8BIT, this works on each channel separately and limits it instead of
          // shifting it.
          if (v[c] > 255) v[c] = 255;
          break;
      }
    }
  }
};

// ------------------------------------------------------------------ switches and copies

// Fields read by index: 0 to 3 the colour channels, 4 the intensity.
constexpr int INTENSITY = 4;
// k must be between 0 and 4. Indices 0 to 3 return a reference into rgb, and 4 returns a reference
// to the intensity, so the caller can read or assign through the same expression.
inline U16& field(LASpoint* point, int k) { return k == INTENSITY ? point->intensity : point->rgb[k]; }

// How a switch or copy moves fields: each target receives its source; all
// sources are read before any write.
struct Rearrange {
  // The most fields one rearrangement moves, which is three for the CIR switches. count must not
  // exceed it, because old is sized by it.
  static constexpr int MAX = 3;
  const char* name;
  U32 mask;
  int count;
  int to[MAX];
  int from[MAX];
  void apply(LASpoint* point) const {
    U16 old[MAX];
    // Copying every source into old before any write is what makes a swap work. For switch_R_G,
    // old is {G, R}, and then R gets old G and G gets old R. Writing directly would copy one value
    // onto both fields.
    for (int k = 0; k < count; k++) old[k] = field(point, from[k]);
    for (int k = 0; k < count; k++) field(point, to[k]) = old[k];
  }
};

// The switch and copy options, as rearrangements of the point's fields.
constexpr Rearrange rearrangements[] = {
    {"switch_R_G", LAS_SELECTIVE_RGB, 2, {R, G}, {G, R}},
    {"switch_R_B", LAS_SELECTIVE_RGB, 2, {R, B}, {B, R}},
    {"switch_G_B", LAS_SELECTIVE_RGB, 2, {G, B}, {B, G}},
    {"switch_RGBI_into_CIR", LAS_SELECTIVE_RGB | LAS_SELECTIVE_NIR, 3, {R, G, B}, {NIR, R, G}},
    {"switch_RGB_intensity_into_CIR", RGB_AND_INTENSITY, 3, {R, G, B}, {INTENSITY, R, G}},
    {"copy_R_into_intensity", LAS_SELECTIVE_RGB, 1, {INTENSITY}, {R}},
    {"copy_G_into_intensity", LAS_SELECTIVE_RGB, 1, {INTENSITY}, {G}},
    {"copy_B_into_intensity", LAS_SELECTIVE_RGB, 1, {INTENSITY}, {B}},
    {"copy_NIR_into_intensity", LAS_SELECTIVE_NIR, 1, {INTENSITY}, {NIR}},
    {"copy_R_into_NIR", LAS_SELECTIVE_RGB, 1, {NIR}, {R}},
    {"copy_G_into_NIR", LAS_SELECTIVE_RGB, 1, {NIR}, {G}},
    {"copy_B_into_NIR", LAS_SELECTIVE_RGB, 1, {NIR}, {B}},
    {"copy_intensity_into_NIR", LAS_SELECTIVE_INTENSITY, 1, {NIR}, {INTENSITY}},
};

// index is a position in rearrangements. The options table passes 0 to 12 in the table's own
// order, so adding or moving an entry means changing both.
template <int index>
LASoptionResult add_rearrangement(LAStransformParse& parse, const LASoptionCall&) {
  // The name and mask of the operation come from the chosen table entry.
  return las_add_rule(parse, rearrangements[index]);
}

// The weights add up to 0.9999, so the grey value stays below 65535.
struct CopyRGBintoIntensity {
  static constexpr const char* name = "copy_RGB_into_intensity";
  static constexpr U32 mask = LAS_SELECTIVE_RGB;
  void apply(LASpoint* point) const {
    // At the maximum the sum is 65535 * 0.9999 = 65528.45, which rounds to 65528, so the U16 cast
    // cannot wrap.
    const F64 grey = 0.2989 * point->rgb[R] + 0.587 * point->rgb[G] + 0.114 * point->rgb[B];
    // Adding 0.5 before the truncating cast rounds to the nearest integer.
    point->intensity = (U16)(grey + 0.5);
  }
};

// ------------------------------------------------------------------ intensity-weighted colour

constexpr const char* CHANNEL_WORDS[4] = {"red", "green", "blue", "nir"};

struct MultiplyScaledIntensityIntoRGB {
  static constexpr const char* name = "multiply_scaled_intensity_into_RGB";
  // One of the four channel indices, as returned by channel_at.
  U32 channel;
  F32 scale;
  // The NIR channel is decoded apart from red, green and blue.
  U32 mask = LAS_SELECTIVE_INTENSITY | (channel == NIR ? LAS_SELECTIVE_NIR : LAS_SELECTIVE_RGB);
  // The channel word belongs to the option word: "..._RGB_red 0.5".
  void text(std::string& text) const {
    // Overwrites the last character written so far, the one after the operation name, with an
    // underscore. The channel word then joins the name rather than standing as an argument.
    text.back() = '_';
    las_option_text(text, CHANNEL_WORDS[channel]);
    las_option_text_f(text, scale);
  }
  void apply(LASpoint* point) const {
    U16& v = point->rgb[channel];
    // The stored value is intensity times scale times the old channel value. For example, an
    // intensity of 2, a scale of 0.5 and a channel of 100 give 100.
    v = las_limited_u16((F32)point->intensity * scale * (F32)v);
  }
};

// Built for a channel word that names no channel: it keeps the option
// accepted but changes no point, and refuses offset adjustment.
class LASoperationMultiplyScaledIntensityRangeIntoRGB : public LASoperation {
 public:
  explicit LASoperationMultiplyScaledIntensityRangeIntoRGB(F32 scale) : scale(scale) {}
  const char* name() const override { return "multiply_scaled_intensity_range_into_RGB"; }
  I32 get_command(std::string& text) const override {
    const size_t start = las_operation_text(text, name());
    las_option_text_f(text, scale);
    return las_operation_text_size(text, start);
  }
  U32 get_decompress_selective() const override { return RGB_AND_INTENSITY; }
  // Warns and returns nullptr instead of moved coordinates.
  F64* transform_coords_for_offset_adjustment(F64, F64, F64) override {
    LASMessage(WARNING,
               "The adjustment of the offset using '-offset_adjust' is not supported for the operation '%s' yet.",
               name());
    return nullptr;
  }
  // Leaves every point unchanged.
  void transform(LASpoint*) override {}

 private:
  F32 scale;
};

// The channel word at `at` in the option word, or -1.
int channel_at(const char* word, size_t at) {
  // A word shorter than at gives -1. A word exactly at long leaves an empty tail, which matches no
  // channel word and so also gives -1.
  if (strlen(word) < at) return -1;
  for (int c = R; c <= NIR; c++) {
    // The tail must equal a channel word exactly, so "red" matches and "reds" does not.
    if (strcmp(word + at, CHANNEL_WORDS[c]) == 0) return c;
  }
  return -1;
}

// "-multiply_scaled_intensity_into_RGB" is 35 characters; the character
// after it is not looked at, the channel word follows.
LASoptionResult add_multiply_scaled(LAStransformParse& parse, const LASoptionCall& call) {
  const F32 scale = call.values[0].f32;
  // A scale of zero is rejected before the channel is looked at.
  if (scale == 0.0f) {
    laserror("'%s' needs 1 argument: scale but '%g' is no valid scale", call.typed, scale);
    return LASoptionResult::FAILED;
  }
  // For "-multiply_scaled_intensity_into_RGB_red", word + 36 is "red".
  const int channel = channel_at(call.typed, 36);
  if (channel < 0) {
    // A word with no valid channel still counts as taken, but it builds an operation that changes
    // no point.
    parse.add(new LASoperationMultiplyScaledIntensityRangeIntoRGB(scale));
    return LASoptionResult::TAKEN;
  }
  // The channel and scale are stored in the rule, and its mask follows from the channel.
  return las_add_rule(parse, MultiplyScaledIntensityIntoRGB{(U32)channel, scale});
}

// The word the range operation writes for itself: child processes and
// layer files rebuild it from there.
LASoptionResult add_multiply_range(LAStransformParse& parse, const LASoptionCall& call) {
  // Takes the scale as given, with no check for zero.
  parse.add(new LASoperationMultiplyScaledIntensityRangeIntoRGB(call.values[0].f32));
  return LASoptionResult::TAKEN;
}

// "-multiply_divided_intensity_into_RG" matched; the two characters after it
// are not looked at. A word that names no channel is left for other parsers.
LASoptionResult add_multiply_divided(LAStransformParse& parse, const LASoptionCall& call) {
  const F32 divisor = call.values[0].f32;
  if (divisor == 0.0f) {
    laserror("'%s' needs 1 argument: scale but '%g' is no valid divisor", call.typed, divisor);
    return LASoptionResult::FAILED;
  }
  // The matched word is 35 characters long, so offset 37 skips "B_". In
  // "-multiply_divided_intensity_into_RGB_red", word + 37 is "red".
  const int channel = channel_at(call.typed, 37);
  // The divisor is checked first, so a zero divisor fails even when the word names no channel.
  if (channel < 0) return LASoptionResult::LEFT;
  // Dividing becomes multiplying by the reciprocal. For example, a divisor of 256 gives a scale of
  // 0.00390625.
  return las_add_rule(parse, MultiplyScaledIntensityIntoRGB{(U32)channel, 1.0f / divisor});
}

// ------------------------------------------------------------------ parsing

bool fits(U32 value, U32 limit, const char* message) {
  // A value equal to the limit passes. The message receives the value first and then the limit.
  if (value <= limit) return true;
  laserror(message, value, limit);
  return false;
}

// The three colour values from `first` on, checked in order.
bool read_rgb(const LASoptionCall& call, size_t first, U16 (&rgb)[3]) {
  static constexpr const char* messages[3] = {"cannot set RGB because R is %u, which is larger than %u",
                                              "cannot set RGB because G is %u, which is larger than %u",
                                              "cannot set RGB because B is %u, which is larger than %u"};
  for (int c = R; c <= B; c++) {
    // The checks stop at the first channel that is out of range. Channels before it may already be
    // written, but the caller then returns FAILED and drops the rule.
    if (!fits(call.values[first + c].u32, U16_LIMIT, messages[c])) return false;
    // The cast comes after the check, so no value is cut down.
    rgb[c] = (U16)call.values[first + c].u32;
  }
  return true;
}

LASoptionResult add_set_rgb(LAStransformParse& parse, const LASoptionCall& call) {
  SetRGB rule;
  // The colours start at argument 0.
  if (!read_rgb(call, 0, rule.rgb)) return LASoptionResult::FAILED;
  return las_add_rule(parse, rule);
}

LASoptionResult add_set_rgb_of_class(LAStransformParse& parse, const LASoptionCall& call) {
  SetRGBofClass rule;
  const U32 classification = call.values[0].u32;
  // The class is argument 0 and is checked before any colour. The colours then follow at arguments
  // 1 to 3.
  if (!fits(classification, 255, "cannot set RGB because classification is %u, which is larger than %u")) {
    return LASoptionResult::FAILED;
  }
  rule.classification = (U8)classification;
  if (!read_rgb(call, 1, rule.rgb)) return LASoptionResult::FAILED;
  return las_add_rule(parse, rule);
}

LASoptionResult add_set_nir(LAStransformParse& parse, const LASoptionCall& call) {
  const U32 value = call.values[0].u32;
  if (!fits(value, U16_LIMIT, "cannot set NIR because value is %u, which is larger than %u")) {
    return LASoptionResult::FAILED;
  }
  // The cast is safe only after the check: 65535 passes, while 65536 would otherwise wrap to 0.
  return las_add_rule(parse, SetNIR{(U16)value});
}

using RGBdown = LASoperationOf<Depth<Shift::DOWN, R, B>>;
using RGBup = LASoperationOf<Depth<Shift::UP, R, B>>;
using RGBto8 = LASoperationOf<Depth<Shift::TO_8BIT, R, B>>;
using RGBto16 = LASoperationOf<Depth<Shift::TO_16BIT, R, B>>;
using RGBclamp8 = LASoperationOf<Depth<Shift::CLAMP_8BIT, R, B>>;
using NIRdown = LASoperationOf<Depth<Shift::DOWN, NIR, NIR>>;
using NIRup = LASoperationOf<Depth<Shift::UP, NIR, NIR>>;
using NIRto8 = LASoperationOf<Depth<Shift::TO_8BIT, NIR, NIR>>;
using NIRto16 = LASoperationOf<Depth<Shift::TO_16BIT, NIR, NIR>>;

constexpr const char* NUMBER = "{needs} but '{arg}' is no valid number";
constexpr const char* SCALE_RGB_VALUES = "scale_R scale_G scale_B";

// The lower-case spellings build the same operations as their upper-case counterparts.
const LASoperationOption options[] = {
    {{"-force_RGB", "", 0, ""}, las_add_operation<LASoperationOf<ForceRGB>>},
    {{"-set_RGB", "R G B", 3, "%u"}, add_set_rgb},
    {{"-set_RGB_of_class", "classification R G B", 4, "%u"}, add_set_rgb_of_class},
    {{"-set_NIR", "value", 1, "%u", 0, nullptr, "{needs} but '{arg}' is not valid"}, add_set_nir},
    {{"-scale_RGB", SCALE_RGB_VALUES, 3, "%f", 0, nullptr, NUMBER}, las_add_operation<LASoperationOf<ScaleRGB>>},
    {{"-scale_rgb", SCALE_RGB_VALUES, 3, "%f", 0, nullptr, NUMBER}, las_add_operation<LASoperationOf<ScaleRGB>>},
    {{"-scale_RGB_down", "", 0, ""}, las_add_operation<RGBdown>},
    {{"-scale_rgb_down", "", 0, ""}, las_add_operation<RGBdown>},
    {{"-scale_RGB_up", "", 0, ""}, las_add_operation<RGBup>},
    {{"-scale_rgb_up", "", 0, ""}, las_add_operation<RGBup>},
    {{"-scale_RGB_to_8bit", "", 0, ""}, las_add_operation<RGBto8>},
    {{"-scale_rgb_to_8bit", "", 0, ""}, las_add_operation<RGBto8>},
    {{"-scale_RGB_to_16bit", "", 0, ""}, las_add_operation<RGBto16>},
    {{"-scale_rgb_to_16bit", "", 0, ""}, las_add_operation<RGBto16>},
    {{"-clamp_RGB_to_8bit", "", 0, ""}, las_add_operation<RGBclamp8>},
    {{"-scale_NIR", "scale_NIR", 1, "%f", 0, nullptr, NUMBER}, las_add_operation<LASoperationOf<ScaleNIR>>},
    {{"-scale_nir", "scale_NIR", 1, "%f", 0, nullptr, NUMBER}, las_add_operation<LASoperationOf<ScaleNIR>>},
    {{"-scale_NIR_down", "", 0, ""}, las_add_operation<NIRdown>},
    {{"-scale_nir_down", "", 0, ""}, las_add_operation<NIRdown>},
    {{"-scale_NIR_up", "", 0, ""}, las_add_operation<NIRup>},
    {{"-scale_nir_up", "", 0, ""}, las_add_operation<NIRup>},
    {{"-scale_NIR_to_8bit", "", 0, ""}, las_add_operation<NIRto8>},
    {{"-scale_nir_to_8bit", "", 0, ""}, las_add_operation<NIRto8>},
    {{"-scale_NIR_to_16bit", "", 0, ""}, las_add_operation<NIRto16>},
    {{"-scale_nir_to_16bit", "", 0, ""}, las_add_operation<NIRto16>},
    {{"-switch_R_G", "", 0, ""}, add_rearrangement<0>},
    {{"-switch_R_B", "", 0, ""}, add_rearrangement<1>},
    {{"-switch_G_B", "", 0, ""}, add_rearrangement<2>},
    {{"-switch_RGBI_into_CIR", "", 0, ""}, add_rearrangement<3>},
    {{"-switch_RGB_intensity_into_CIR", "", 0, ""}, add_rearrangement<4>},
    {{"-copy_R_into_intensity", "", 0, ""}, add_rearrangement<5>},
    {{"-copy_G_into_intensity", "", 0, ""}, add_rearrangement<6>},
    {{"-copy_B_into_intensity", "", 0, ""}, add_rearrangement<7>},
    {{"-copy_NIR_into_intensity", "", 0, ""}, add_rearrangement<8>},
    {{"-copy_R_into_NIR", "", 0, ""}, add_rearrangement<9>},
    {{"-copy_G_into_NIR", "", 0, ""}, add_rearrangement<10>},
    {{"-copy_B_into_NIR", "", 0, ""}, add_rearrangement<11>},
    {{"-copy_intensity_into_NIR", "", 0, ""}, add_rearrangement<12>},
    {{"-copy_RGB_into_intensity", "", 0, ""}, las_add_operation<LASoperationOf<CopyRGBintoIntensity>>},
    {{"-multiply_scaled_intensity_into_RGB", "scale", 1, "%f", 0, nullptr, "{needs} but '{arg}' is no valid scale",
      nullptr, true},
     add_multiply_scaled},
    {{"-multiply_scaled_intensity_range_into_RGB", "scale", 1, "%f", 0, nullptr,
      "{needs} but '{arg}' is no valid scale"},
     add_multiply_range},
    {{"-multiply_divided_intensity_into_RG", "divisor", 1, "%f", 0, "'{option}' needs 1 argument: divisor ",
      "'{option}' needs 1 argument: scale but '{arg}' is no valid divisor", nullptr, true},
     add_multiply_divided},
};

const LASoperationUsage usage[] = {
    {3, 8, "-copy_RGB_into_intensity"},
    {3, 9, "-copy_NIR_into_intensity"},
    {12, 1, "-set_RGB 255 0 127"},
    {12, 2, "-set_RGB_of_class 9 0 0 255"},
    {12, 3, "-scale_RGB 2 4 2"},
    {12, 4, "-scale_RGB_down (by 256)"},
    {12, 5, "-scale_RGB_up (by 256)"},
    {12, 6, "-scale_RGB_to_8bit (only scales down 16 bit values)"},
    {12, 7, "-scale_RGB_to_16bit (only scales up 8 bit values)"},
    {12, 8, "-clamp_RGB_to_8bit"},
    {12, 9, "-set_NIR 65535"},
    {12, 10, "-scale_NIR 2"},
    {12, 11, "-scale_NIR_down (by 256)"},
    {12, 12, "-scale_NIR_up (by 256)"},
    {12, 13, "-scale_NIR_to_8bit (only scales down 16 bit values)"},
    {12, 14, "-scale_NIR_to_16bit (only scales up 8 bit values)"},
    {12, 15, "-switch_R_G -switch_R_B -switch_G_B"},
    {12, 16, "-copy_R_into_NIR -copy_R_into_intensity"},
    {12, 17, "-copy_G_into_NIR -copy_G_into_intensity"},
    {12, 18, "-copy_B_into_NIR -copy_B_into_intensity"},
    {12, 19, "-copy_intensity_into_NIR"},
    {12, 20, "-switch_RGBI_into_CIR"},
    {12, 21, "-switch_RGB_intensity_into_CIR"},
    {12, 22, "-force_RGB"},
    {12, 32, "-scale_rgb 2 4 2 -scale_rgb_down -scale_rgb_up (as -scale_RGB ...)"},
    {12, 33, "-scale_rgb_to_8bit -scale_rgb_to_16bit (as -scale_RGB_to_8bit ...)"},
    {12, 34, "-scale_nir 2 -scale_nir_down -scale_nir_up (as -scale_NIR ...)"},
    {12, 35, "-scale_nir_to_8bit -scale_nir_to_16bit (as -scale_NIR_to_8bit ...)"},
    {12, 36, "-multiply_scaled_intensity_into_RGB_red 2.5 (also _green, _blue, _nir)"},
    {12, 37, "-multiply_scaled_intensity_range_into_RGB 2.5"},
    {12, 38, "-multiply_divided_intensity_into_RGB_red 256 (also _green, _blue, _nir)"},
};

}  // namespace

// Hands the option and usage tables to the caller as one family.
LASoperationFamily las_color_operations() { return {options, usage}; }
