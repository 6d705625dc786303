// The filter's list of criteria, its option parser (the walk over the
// arguments, the refused old names, the criterion built after the walk), its
// help text, and the number helpers the option families share.
#include "filters/lasfilter.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/lasutility.hpp"
#include "filters/lascriterion.hpp"

// ------------------------------------------------------------------ the list

LASfilter::~LASfilter() = default;

// Empties the list and sets the count to 0; each criterion is destroyed with its unique_ptr as the
// old vector goes.
void LASfilter::clean() {
  // Swapped out, so that the capacity goes too.
  std::vector<std::unique_ptr<LAScriterion>>().swap(criteria);
  // criteria_count mirrors criteria.size(); every method here that changes the list sets it again.
  criteria_count = 0;
}

// Appends the command text of each criterion in list order and sums the sizes each get_command
// reports; an empty list leaves the text alone and gives 0.
I32 LASfilter::unparse(std::string& text) const {
  I32 n = 0;
  for (const std::unique_ptr<LAScriterion>& criterion : criteria) n += criterion->get_command(text);
  return n;
}

// The union of the decompress-selective bits of all criteria, i.e. every field some criterion
// reads; 0 for an empty list.
U32 LASfilter::get_decompress_selective() const {
  U32 fields = 0;
  for (const std::unique_ptr<LAScriterion>& criterion : criteria) fields |= criterion->get_decompress_selective();
  return fields;
}

void LASfilter::add_criterion(LAScriterion* criterion) {
  // Owned from here on, also when the list cannot take it.
  las_append_owned(criteria, std::unique_ptr<LAScriterion>(criterion));
  // Taken from the vector after the append, so the count agrees with the list whether or not the
  // criterion was kept.
  criteria_count = (U32)criteria.size();
}

// Hands the last criterion to the caller, who then owns and deletes it; nullptr on an empty list.
LAScriterion* LASfilter::take_last_criterion() {
  if (criteria.empty()) return nullptr;
  // Released before pop_back, since popping a unique_ptr that still holds the criterion would
  // delete it.
  LAScriterion* last = criteria.back().release();
  criteria.pop_back();
  criteria_count = (U32)criteria.size();
  return last;
}

// Calls reset on each criterion in list order.
void LASfilter::reset() {
  for (const std::unique_ptr<LAScriterion>& criterion : criteria) criterion->reset();
}

// Looks only at the last criterion: if its name() is not exactly `name`, nothing is taken, even
// when an earlier criterion has that name, and the list stays as it was.
std::unique_ptr<LAScriterion> LASfilterParse::take_last_named(const char* name) {
  if (filter.criteria.empty() || strcmp(filter.criteria.back()->name(), name) != 0) return nullptr;
  return std::unique_ptr<LAScriterion>(filter.take_last_criterion());
}

// ------------------------------------------------------------------ help

// One section per group of criteria, in the order users read them; each
// family adds its lines where its group stands.
static const char* const usage_sections[] = {
    "Filter points based on their coordinates.\n"
    "  -keep_tile 631000 4834000 1000 (ll_x ll_y size)\n"
    "  -keep_circle 630250.00 4834750.00 100 (x y radius)\n"
    "  -keep_xy 630000 4834000 631000 4836000 (min_x min_y max_x max_y)\n"
    "  -drop_xy 630000 4834000 631000 4836000 (min_x min_y max_x max_y)\n"
    "  -keep_x 631500.50 631501.00 (min_x max_x)\n"
    "  -drop_x 631500.50 631501.00 (min_x max_x)\n"
    "  -drop_x_below 630000.50 (min_x)\n"
    "  -drop_x_above 630500.50 (max_x)\n"
    "  -keep_y 4834500.25 4834550.25 (min_y max_y)\n"
    "  -drop_y 4834500.25 4834550.25 (min_y max_y)\n"
    "  -drop_y_below 4834500.25 (min_y)\n"
    "  -drop_y_above 4836000.75 (max_y)\n"
    "  -keep_z 11.125 130.725 (min_z max_z)\n"
    "  -drop_z 11.125 130.725 (min_z max_z)\n"
    "  -drop_z_below 11.125 (min_z)\n"
    "  -drop_z_above 130.725 (max_z)\n"
    "  -keep_xyz 620000 4830000 100 621000 4831000 200 (min_x min_y min_z max_x max_y max_z)\n"
    "  -drop_xyz 620000 4830000 100 621000 4831000 200 (min_x min_y min_z max_x max_y max_z)\n"
    "  -keep_z_above 11.125 (min_z)\n"
    "  -keep_z_below 130.725 (max_z)\n"
    "  -keep_profile 630000 4834000 631000 4835000 20 (p1_x p1_y p2_x p2_y width)\n"
    "  -keep_XY 63000000 483400000 63100000 483600000 (raw integers: min_X min_Y max_X max_Y)\n"
    "  -keep_X 63150050 63150100 -drop_X 63150050 63150100 (raw min_X max_X)\n"
    "  -keep_Y 483450025 483455025 -drop_Y 483450025 483455025 (raw min_Y max_Y)\n"
    "  -keep_Z 1112 13072 -drop_Z 1112 13072 (raw min_Z max_Z)\n"
    "  -drop_X_below 63000050 -drop_X_above 63050050 (raw min_X, max_X)\n"
    "  -drop_Y_below 483450025 -drop_Y_above 483600075 (raw min_Y, max_Y)\n"
    "  -drop_Z_below 1112 -drop_Z_above 13072 (raw min_Z, max_Z)\n"
    "  -keep_Z_above 1112 -keep_Z_below 13072 (raw min_Z, max_Z)",
    "Filter points based on their return numbering.\n"
    "  -keep_first -first_only -drop_first\n"
    "  -keep_last -last_only -drop_last\n"
    "  -keep_second_last -drop_second_last\n"
    "  -keep_first_of_many -keep_last_of_many\n"
    "  -drop_first_of_many -drop_last_of_many\n"
    "  -keep_middle -drop_middle\n"
    "  -keep_return 1 2 3\n"
    "  -drop_return 3 4\n"
    "  -keep_single -drop_single\n"
    "  -keep_double -drop_double\n"
    "  -keep_triple -drop_triple\n"
    "  -keep_quadruple -drop_quadruple\n"
    "  -keep_quintuple -drop_quintuple\n"
    "  -keep_number_of_returns 5\n"
    "  -drop_number_of_returns 0\n"
    "  -keep_return_mask 6 -drop_return_mask 8 (bit r: return number r)",
    "Filter points based on the scanline flags.\n"
    "  -drop_scan_direction 0\n"
    "  -keep_scan_direction_change\n"
    "  -keep_edge_of_flight_line -drop_edge_of_flight_line",
    "Filter points based on their intensity.\n"
    "  -keep_intensity 20 380\n"
    "  -drop_intensity_below 20\n"
    "  -drop_intensity_above 380\n"
    "  -drop_intensity_between 4000 5000\n"
    "  -keep_intensity_above 20\n"
    "  -keep_intensity_below 380",
    "Filter points based on classifications or flags.\n"
    "  -keep_class 1 3 7\n"
    "  -drop_class 4 2\n"
    "  -keep_extended_class 43\n"
    "  -drop_extended_class 129 135\n"
    "  -drop_synthetic -keep_synthetic\n"
    "  -drop_keypoint -keep_keypoint\n"
    "  -drop_withheld -keep_withheld\n"
    "  -drop_overlap -keep_overlap\n"
    "  -keep_classification 2 6 -drop_classification 7 (as -keep_class, -drop_class)\n"
    "  -keep_classification_mask 68 -drop_classification_mask 128 (bit c: class c)\n"
    "  -keep_extended_classification 43 -drop_extended_classification 129\n"
    "  -drop_extended_classification_mask 0 0 0 0 0 0 0 128 (mask7: classes 224-255 ... mask0: 0-31)\n"
    "  -keep_scanner_channel 1 -drop_scanner_channel 2",
    "Filter points based on their user data.\n"
    "  -keep_user_data 1\n"
    "  -drop_user_data 255\n"
    "  -keep_user_data_below 50\n"
    "  -keep_user_data_above 150\n"
    "  -keep_user_data_between 10 20\n"
    "  -drop_user_data_below 1\n"
    "  -drop_user_data_above 100\n"
    "  -drop_user_data_between 10 40",
    "Filter points based on their point source ID.\n"
    "  -keep_point_source 3\n"
    "  -keep_point_source_between 2 6\n"
    "  -drop_point_source 27\n"
    "  -drop_point_source_below 6\n"
    "  -drop_point_source_above 15\n"
    "  -drop_point_source_between 17 21",
    "Filter points based on their scan angle.\n"
    "  -keep_scan_angle -15 15\n"
    "  -drop_abs_scan_angle_above 15\n"
    "  -drop_abs_scan_angle_below 1\n"
    "  -drop_scan_angle_below -15\n"
    "  -drop_scan_angle_above 15\n"
    "  -drop_scan_angle_between -25 -23\n"
    "  -keep_scan_angle_between -15 15",
    "Filter points based on their gps time.\n"
    "  -keep_gps_time 11.125 130.725\n"
    "  -drop_gps_time_below 11.125\n"
    "  -drop_gps_time_above 130.725\n"
    "  -drop_gps_time_between 22.0 48.0\n"
    "  -keep_gps_time_above 11.125 -keep_gps_time_below 130.725\n"
    "  -keep_gps_time_between 22.0 48.0\n"
    "  -keep_gpstime 11.125 130.725 -keep_gpstime_between 22.0 48.0 (as gps_time)\n"
    "  -keep_gpstime_above 11.125 -keep_gpstime_below 130.725 (as gps_time)\n"
    "  -drop_gpstime_below 11.125 -drop_gpstime_above 130.725 (as gps_time)\n"
    "  -drop_gpstime_between 22.0 48.0 (as gps_time)",
    "Filter points based on their RGB/CIR/NIR channels.\n"
    "  -keep_RGB_red 1 1\n"
    "  -drop_RGB_red 5000 20000\n"
    "  -keep_RGB_green 30 100\n"
    "  -drop_RGB_green 2000 10000\n"
    "  -keep_RGB_blue 0 0\n"
    "  -keep_RGB_nir 64 127\n"
    "  -keep_RGB_greenness 200 65535\n"
    "  -keep_NDVI 0.2 0.7 -keep_NDVI_from_CIR -0.1 0.5\n"
    "  -keep_NDVI_intensity_is_NIR 0.4 0.8 -keep_NDVI_green_is_NIR -0.2 0.2\n"
    "  -keep_HSV 120d 130d 0.4 0.5 0 1\n"
    "  -keep_HSV_hue 0.2 0.3\n"
    "  -drop_HSV_saturation 0.25 0.7\n"
    "  -keep_HSV_value 0 0.3\n"
    "  -keep_HSL 0.3 0.4 40p 50p 0 1\n"
    "  -drop_HSL_hue 0 0.5\n"
    "  -keep_HSL_saturation 0.1 0.25\n"
    "  -drop_HSL_lightness 0.1 0.2\n"
    "  -drop_HSV 120d 130d 0.4 0.5 0 1 -drop_HSL 0.3 0.4 40p 50p 0 1",
    "Filter points based on their wavepacket.\n"
    "  -keep_wavepacket 0\n"
    "  -drop_wavepacket 3",
    "Filter points based on extra attributes.\n"
    "  -keep_attribute_above 0 5.0\n"
    "  -drop_attribute_below 1 1.5\n"
    "  -keep_attribute_below 0 5.0 -drop_attribute_above 1 1.5\n"
    "  -keep_attribute_between 0 2.0 5.0 -drop_attribute_between 1 0.5 1.5 (index min max)",
    "Filter points with simple thinning.\n"
    "  -keep_every_nth 2 -drop_every_nth 3\n"
    "  -keep_random_fraction 0.1\n"
    "  -keep_random_fraction 0.1 4711\n"
    "  -thin_with_grid 1.0\n"
    "  -thin_pulses_with_time 0.0001\n"
    "  -thin_points_with_time 0.000001\n"
    "  -thin_with_time 0.0001 (as -thin_pulses_with_time)",
    ("Boolean combination of filters.\n"
     "  -filter_and -filter_or (of the last two filters: both, either)"),
};

// One message a section: all of them together would not fit one.
void LASfilter::usage() const {
  // Each section goes out as its own INFO message.
  for (const char* section : usage_sections) LASMessage(INFO, "%s", section);
}

// ------------------------------------------------------------------ parsing

// The option tables of the criterion families; a new family adds its own.
static std::span<const LAScriterionOption> (*const families[])() = {
    las_coordinate_criterion_options,
    las_return_criterion_options,
    las_classification_criterion_options,
    las_intensity_criterion_options,
    las_acquisition_criterion_options,
    las_colour_criterion_options,
    las_attribute_criterion_options,
    las_thinning_criterion_options,
    las_combined_criterion_options,
};

// Every option row of every family, in the order of the families table and then of the rows within
// it.
std::vector<const LASoption*> LASfilter::options() {
  std::vector<const LASoption*> all;
  for (auto table : families) {
    for (const LAScriterionOption& row : table()) all.push_back(&row.option);
  }
  return all;
}

// The row of a filter option: exact names first, then the names that only
// begin a word (so no prefix can shadow an exact name of another family).
static const LAScriterionOption* find_option(const char* word) {
  // First pass, exact names only. With "-keep_HSV" this finds the six-value row "-keep_HSV";
  // "-keep_HSV_hue" matches no exact name and is caught in the second pass by the prefix row
  // "-keep_HSV_".
  for (auto table : families) {
    for (const LAScriterionOption& row : table()) {
      if (!row.option.prefix && strcmp(word, row.option.name) == 0) return &row;
    }
  }
  for (auto table : families) {
    for (const LAScriterionOption& row : table()) {
      // Within the prefix pass the first row whose name begins the word wins, so a shorter prefix
      // in an earlier family would catch words meant for a longer one.
      if (row.option.prefix && strncmp(word, row.option.name, strlen(row.option.name)) == 0) return &row;
    }
  }
  return nullptr;
}

// Old names of the coordinate criteria are refused with their new names.
static void refuse_old_name(const char* word) {
  // Only reports; the caller ends the parse with false.
  laserror(
      "'%s' is no longer recognized. check documentation with '-h'.\n"
      "  rename '-clip' to '-keep_xy'.\n"
      "  rename '-clip_box' to '-keep_xyz'.\n"
      "  rename '-clip_tile' to '-keep_tile'.\n"
      "  rename '-clip_z_below' to '-drop_z_below'.\n"
      "  rename '-clip_z_above' to '-drop_z_above'.\n"
      "  rename '-clip_z_between' to '-drop_z'.\n"
      "  etc ...",
      word);
}

// True when any bit of the eight 32-bit words is set, i.e. any of the 256 classes the masks cover.
static bool any(const U32 words[8]) {
  for (int w = 0; w < 8; w++) {
    if (words[w]) return true;
  }
  return false;
}

// Runs once after the walk and turns the extended-class masks gathered there into at most one
// criterion, added after every criterion of the walk. Using both the keep and the drop extended
// option is an error; with a keep mask the drop mask becomes its complement. Example: keeping only
// class 43 sets bit 11 of word 1 (43 = 32 + 11), and the complement drops all 255 other classes.
bool LASfilterParse::finish() {
  if (any(keep_extended)) {
    if (any(drop_extended)) {
      laserror("cannot use '-drop_extended_class' and '-keep_extended_class' simultaneously");
      return false;
    }
    // Every class not kept, classes 0 to 31 included, is dropped.
    for (int w = 0; w < 8; w++) drop_extended[w] = ~keep_extended[w];
  }
  // No extended class was named: nothing to add.
  if (!any(drop_extended)) return true;
  // Together with -keep_class the extended mask is dropped with a warning, not an error, and the
  // parse still succeeds.
  if (keep_class_used) {
    LASMessage(WARNING,
               "cannot combine '-keep_class' together with '-keep_extended_class'. use\n"
               "\texclusively 'extended' filters for filtering points with classes above 31");
    return true;
  }
  add(las_new_drop_extended_classifications(drop_extended));
  return true;
}

// Walks the words from argv[1], matching each against the families' tables. Empty words and words
// no table knows are passed over for other parsers; only a FAILED result stops the walk, while
// LEFT and TAKEN both go on.
bool LASfilter::parse(int argc, char* argv[]) {
  LASfilterParse parse(*this);
  for (int i = 1; i < argc; i++) {
    const char* word = argv[i];
    if (word[0] == '\0') continue;
    // Returns at once: later words are not looked at and finish does not run.
    if (strcmp(word, "-h") == 0 || strcmp(word, "-help") == 0) return true;
    if (strcmp(word, "-hh") == 0) {
      usage();
      return true;
    }
    // Any word that begins with "-clip_" is refused, whatever follows.
    if (strncmp(word, "-clip_", 6) == 0) {
      refuse_old_name(word);
      return false;
    }
    const LAScriterionOption* row = find_option(word);
    if (row == nullptr) continue;  // another parser's, or nobody's: the tool reports it
    if (las_run_option(*row, parse, i, argc, argv) == LASoptionResult::FAILED) return false;
  }
  return parse.finish();
}

bool LASfilter::parse(const char* text) {
  LASoptionWords words(text);
  // `words` lives until the walk returns, so the argv it hands out stays valid throughout.
  return parse(words.argc(), words.argv());
}

// ------------------------------------------------------------------ option text

// The last option word of option text: the last word that begins with '-'
// and a letter (a number may begin with '-').
static std::string last_option_word(const std::string& text) {
  // Steps back word by word from the end of the text. Example: for "-keep_class 2 -5" it skips
  // "-5" (a digit after the '-') and "2", and returns "-keep_class"; text with no option word
  // gives "".
  size_t end = text.size();
  while (end > 0) {
    while (end > 0 && text[end - 1] == ' ') end--;
    size_t begin = end;
    while (begin > 0 && text[begin - 1] != ' ') begin--;
    // Only spaces were left before `end`: no word remains.
    if (begin == end) break;
    if (text[begin] == '-' && end - begin > 1 && isalpha((unsigned char)text[begin + 1])) {
      return text.substr(begin, end - begin);
    }
    end = begin;
  }
  return "";
}

// Writes a set of `bits` bits either as the list option followed by the index of each set bit, or
// as the mask option followed by the whole number. The mask form is used when the set is empty or
// when the text's last option word is already the list option or the mask option; `mask_name` is
// compared without the word's leading character. Example: set 5 with "-keep_class" gives
// "-keep_class 0 2". Returns the size of the text added, as las_criterion_text_size measures it
// from `start`.
I32 las_set_text(std::string& text, const char* list_option, const char* mask_name, U32 set, U32 bits) {
  const std::string last = last_option_word(text);
  const bool would_merge =
      last == list_option || (last.size() > 1 && last.compare(1, std::string::npos, mask_name) == 0);
  const size_t start = text.size();
  if (set == 0 || would_merge) {
    las_criterion_text(text, mask_name);
    las_option_text_d(text, set);
  } else {
    las_option_text(text, list_option);
    for (U32 k = 0; k < bits; k++) {
      // Bits at `bits` and above are not written.
      if ((set >> k) & 1) las_option_text_d(text, k);
    }
  }
  return las_criterion_text_size(text, start);
}

// ------------------------------------------------------------------ numbers

bool strToFloatDegPcFail(const char* text, F32* value) {
  // Returns true when the text is not a number, with `*value` untouched; on success stores the
  // number scaled by its suffix. A trailing degree sign (UTF-8 or a lone 0xB0 byte), 'd' or 'D'
  // divides by 360, and 'p', 'P' or '%' divides by 100. Example: "120d" gives 0.3333 and "40p"
  // gives 0.4; only one suffix is stripped.
  std::string number(text);
  const size_t n = number.size();
  F32 divisor = 1.0f;
  if (n >= 2 && (U8)number[n - 2] == 0xC2 && (U8)number[n - 1] == 0xB0) {
    divisor = 360.0f;  // the degree sign as UTF-8 writes it
    number.resize(n - 2);
  } else if (n >= 1) {
    const U8 last = (U8)number[n - 1];
    if (last == 0xB0 || last == 'd' || last == 'D') divisor = 360.0f;
    if (last == 'p' || last == 'P' || last == '%') divisor = 100.0f;
    if (divisor != 1.0f) number.resize(n - 1);
  }
  F32 v;
  // Whatever las_read_f32 refuses, the unit-less remainder included, counts as a failure.
  if (!las_read_f32(number.c_str(), &v)) return true;
  *value = v / divisor;
  return false;
}

// Puts the pair in order first, then requires lowest <= min and max <= highest, both bounds
// inclusive. The swap stays even when the check fails, and errors go straight to stderr. Example:
// 0.3 0.2 within 0 to 1 becomes 0.2 0.3 and passes; a max of 1.2 reports "(1.2 > 1)".
template <typename T>
bool rangeValidate(const char* name, T* min, T* max, T lowest, T highest) {
  if (*min > *max) {
    const T swap = *min;
    *min = *max;
    *max = swap;
  }
  if (lowest > *min) {
    fprintf(stderr, "ERROR: \"%s\" argument falls below minimum(%g < %g)\n", name, (F64)*min, (F64)lowest);
    return false;
  }
  if (*max > highest) {
    fprintf(stderr, "ERROR: \"%s\" argument falls above maximum (%g > %g)\n", name, (F64)*max, (F64)highest);
    return false;
  }
  return true;
}

// Only the F32 form is instantiated here, the one read_pairs calls; other translation units can
// use only this instantiation.
template bool rangeValidate<F32>(const char*, F32*, F32*, F32, F32);
