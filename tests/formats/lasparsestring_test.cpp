// The parse-string letters shared by text input and output: the colour-model
// groups, the checks of either side with their exact messages and help
// lists, and the colour models' conversion to RGB.
#include "formats/lasparsestring.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/halting_off.hpp"

namespace {

using ParseStringTest = HaltingOff<>;

// The exact text that las_parse_reader_help must return; the reader check also prints it unchanged
// after "valid are" in its unknown-symbol error, so any change to the wording shows up in both
// HelpLists and ReaderCheck.
const std::string READER_HELP =
    "\n       'x' : the <x> coordinate"
    "\n       'y' : the <y> coordinate"
    "\n       'z' : the <z> coordinate"
    "\n       't' : the gps <t>ime"
    "\n       'R' : the <R>ed channel of the RGB field"
    "\n       'G' : the <G>reen channel of the RGB field"
    "\n       'B' : the <B>lue channel of the RGB field"
    "\n       'I' : the N<I>R channel of LAS 1.4 point type 8"
    "\n       's' : <s>kip a string or a number that we don't care about"
    "\n       'i' : the <i>ntensity"
    "\n       'a' : the scan <a>ngle"
    "\n       'n' : the <n>umber of returns of that given pulse"
    "\n       'r' : the number of the <r>eturn"
    "\n       'h' : the with<h>eld flag"
    "\n       'k' : the <k>eypoint flag"
    "\n       'g' : the synthetic fla<g>"
    "\n       'o' : the <o>verlap flag of LAS 1.4 point types 6, 7, 8"
    "\n       'l' : the scanner channe<l> of LAS 1.4 point types 6, 7, 8"
    "\n       'E' : terrasolid <E>hco Encoding"
    "\n       'c' : the <c>lassification"
    "\n       'u' : the <u>ser data"
    "\n       'p' : the <p>oint source ID"
    "\n       'e' : the <e>dge of flight line flag"
    "\n       'd' : the <d>irection of scan flag"
    "\n   '0'-'9' : additional attributes described as extra bytes (0 through 9)"
    "\n    '(13)' : additional attributes described as extra bytes (10 and up)"
    "\n       'H' : a hexadecimal string encoding the RGB color"
    "\n       'J' : a hexadecimal string encoding the intensity"
    "\n   '(hsv)' : the RGB colors in the HSV color model coded in [0, 1]"
    "\n   '(hsl)' : the RGB colors in the hsv color model coded in [0, 1]"
    "\n   '(HSV)' : the RGB colors in the HSV color model coded in [0,360|0,100|0,100]"
    "\n   '(HSL)' : the RGB colors in the hsv color model coded in [0,360|0,100|0,100]";

// The exact text that las_parse_writer_help must return, tab-indented and ending in a line break;
// the writer check's error does not print it as written but in the form that shown_as_error builds
// from it.
const std::string WRITER_HELP =
    "\n\t'x' : the x coordinate"
    "\n\t'y' : the y coordinate"
    "\n\t'z' : the z coordinate"
    "\n\t't' : the gps time"
    "\n\t'R' : the red channel of the RGB field"
    "\n\t'G' : the green channel of the RGB field"
    "\n\t'B' : the blue channel of the RGB field"
    "\n\t's' : a string or a number that we don't care about"
    "\n\t'i' : the intensity"
    "\n\t'a' : the scan angle"
    "\n\t'n' : the number of returns of that given pulse"
    "\n\t'r' : the number of the return"
    "\n\t'c' : the classification"
    "\n\t'u' : the user data"
    "\n\t'p' : the point source ID"
    "\n\t'e' : the edge of flight line flag"
    "\n\t'd' : the direction of scan flag"
    "\n\t'h' : the withheld flag"
    "\n\t'k' : the keypoint flag"
    "\n\t'g' : the synthetic flag"
    "\n\t'o' : the overlap flag"
    "\n\t'l' : the scanner channel"
    "\n\t'M' : the index of the point"
    "\n\t'w' : the wavepacket descriptor index"
    "\n\t'W' : all wavepacket attributes"
    "\n\t'X' : the unscaled and unoffset integer x coordinate"
    "\n\t'Y' : the unscaled and unoffset integer y coordinate"
    "\n\t'Z' : the unscaled and unoffset integer z coordinate"
    "\n";

// As an ERROR shows it: each line break and tab becomes a line break and the
// indent of the prefix "ERROR: ", and the final line break goes.
std::string shown_as_error(const std::string& help) {
  // Builds the copy one character at a time, because only a line break followed directly by a tab
  // is rewritten.
  std::string shown;
  for (size_t i = 0; i < help.size(); i++) {
    // The pair "\n\t" becomes a line break and seven spaces, and i skips the tab. For example,
    // "\n\t'x'" turns into "\n       'x'". A line break with no tab after it is copied unchanged.
    if (help[i] == '\n' && i + 1 < help.size() && help[i + 1] == '\t') {
      shown += "\n       ";
      i++;
    } else {
      shown += help[i];
    }
  }
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  // WRITER_HELP ends in "\n", so the result has no final line break; the writer cases then add the
  // single "\n" that ends the error message.
  return shown;
}

TEST(ParseString, HelpLists) {
  EXPECT_EQ(las_parse_reader_help(), READER_HELP);
  EXPECT_EQ(las_parse_writer_help(), WRITER_HELP);
}

// The groups are replaced in place and the text gets shorter, since five characters become three
// codes per group. The std::string keeps its old size, so the result is compared through c_str(),
// which counts only the text up to the terminating zero.
TEST(ParseString, ColourGroupsBecomeThreeCodes) {
  std::string text = "xyz(HSV)i(hsl)(HSV)(hsv)(HSL)0";
  las_parse_replace_colour_groups(text.data());
  // The trailing "0" is a separate literal because a hex escape takes every hex digit after it;
  // written together, the last escape would swallow the digit.
  EXPECT_EQ(std::string(text.c_str()), std::string("xyz\xFF\xFE\xFDi\xF6\xF5\xF4\xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF8\xF7"
                                                   "0"));
  // A bracketed group that is no known colour model stays as written, letters and brackets alike.
  std::string unknown = "xyz(HSX)";
  las_parse_replace_colour_groups(unknown.data());
  EXPECT_STREQ(unknown.c_str(), "xyz(HSX)");
}

// Letters and codes that each side takes, and the fields behind a few.
TEST(ParseString, EachSideTakesItsLetters) {
  // The three sets split the letters by side: reader only, writer only, and taken by both.
  const std::string read_only = "IEHJ";
  const std::string write_only = "MmXYZwW";
  const std::string both = "xyztRGBianrcupedhkgols";
  std::vector<LASparseStep> steps;
  for (char c : read_only + both) {
    SCOPED_TRACE(c);
    // ASSERT stops the loop before the dereference on the next line when a letter has no entry.
    ASSERT_NE(las_parse_letter((U8)c), nullptr);
    // A scan other than NONE marks a letter as readable; the write_only loop below checks that
    // writer-only letters have NONE.
    EXPECT_NE(las_parse_letter((U8)c)->scan, LASparseScan::NONE);
  }
  for (char c : write_only + both) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(las_parse_letter((U8)c)->written);
  }
  for (char c : write_only) EXPECT_EQ(las_parse_letter((U8)c)->scan, LASparseScan::NONE) << c;
  for (char c : read_only) EXPECT_FALSE(las_parse_letter((U8)c)->written) << c;
  // Every code from the first colour code up to 255 has an entry, and none of them can be written.
  for (int code = LAS_PARSE_FIRST_COLOUR_CODE; code <= 255; code++) {
    ASSERT_NE(las_parse_letter((U8)code), nullptr);
    EXPECT_FALSE(las_parse_letter((U8)code)->written);
  }
  // Digits and '(' have no letter entry; the reader check turns them into attribute steps with a
  // null letter.
  EXPECT_EQ(las_parse_letter('0'), nullptr);
  EXPECT_EQ(las_parse_letter('('), nullptr);
  EXPECT_EQ(las_parse_letter('R')->field, LASparseField::RED);
  EXPECT_STREQ(las_parse_letter('p')->range_name, "point source ID");
  // Code 255 accepts values up to 360, the hue range that the help gives for (HSV).
  EXPECT_EQ(las_parse_letter(255)->max, 360);
  EXPECT_EQ(las_parse_letter(244)->field, LASparseField::HSL_LIGHTNESS);
}

TEST_F(ParseStringTest, ReaderCheck) {
  struct Case {
    const char* name;
    std::string parse_string;  // after the colour-model replacement
    I32 attributes;
    std::string error;          // empty: valid
    // For example, "xyz0(12)9" with 13 attributes gives the steps -1, -1, -1, 0, 12, 9: a whole
    // bracket group is a single step.
    std::vector<I32> attribute_steps;  // the attribute of each step, -1 for letters
  } cases[] = {
      {"every reader letter", "xyztRGBIsianrhkgolEcupedHJ", 0, "", std::vector<I32>(26, -1)},
      {"colour codes", "xyz\xFF\xFE\xFD", 0, "", {-1, -1, -1, -1, -1, -1}},
      {"digits and brackets", "xyz0(12)9", 13, "", {-1, -1, -1, 0, 12, 9}},
      {"unknown letter", "xyzq", 0, "ERROR: unknown symbol 'q' in parse string. valid are" + READER_HELP + "\n", {}},
      {"writer letter", "xyzM", 0, "ERROR: unknown symbol 'M' in parse string. valid are" + READER_HELP + "\n", {}},
      {"digit not described", "xyz3", 3, "ERROR: extra bytes attribute '3' was not described.\n", {}},
      {"bracket not described", "xyz(99)", 13, "ERROR: extra bytes attribute '99' was not described.\n", {}},
      {"bracket without index", "xyz(x)", 13, "ERROR: parse string opening bracket '(' misses extra bytes index.\n", {}},
      {"bracket not closed", "xyz(12", 13, "ERROR: extra bytes attribute '12' misses closing bracket.\n", {}},
      {"bracket closed by another", "xyz(12x", 13, "ERROR: extra bytes attribute '12' misses closing bracket.\n", {}},
      {"huge index", "xyz(99999999999999)", 13, "ERROR: extra bytes attribute '2147483647' was not described.\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LASparseStep> steps;
    // stderr is captured around the check only, so each case's error text is compared in full,
    // including its final line break.
    testing::internal::CaptureStderr();
    const bool ok = las_parse_check_for_reading(c.parse_string.c_str(), c.attributes, steps);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
    EXPECT_EQ(ok, c.error.empty());
    // The steps are checked only when the check succeeds; on failure their contents are not part
    // of the contract.
    if (!ok) continue;
    std::vector<I32> attribute_steps;
    for (const LASparseStep& step : steps) {
      // Each step is either a letter or an extra-bytes attribute, never both and never neither.
      EXPECT_EQ(step.letter == nullptr, step.attribute >= 0);
      attribute_steps.push_back(step.attribute);
    }
    EXPECT_EQ(attribute_steps, c.attribute_steps);
  }
}

// The writer takes only single digits, each below the attribute count: with 2 attributes, "01"
// passes and '3' "does not exist". A bracket is reported as an unknown symbol.
TEST_F(ParseStringTest, WriterCheck) {
  struct Case {
    const char* name;
    const char* parse_string;
    I32 attributes;
    std::string error;
  } cases[] = {
      {"every writer letter", "xyztRGBsianrcupedhkgolMmwWXYZ", 0, ""},
      {"attributes", "xyz01", 2, ""},
      {"attribute missing", "xyz3", 2, "ERROR: extra bytes attribute '3' does not exist.\n"},
      {"reader letter", "xyzI", 0, "ERROR: unknown symbol 'I' in parse string. valid are" + shown_as_error(WRITER_HELP) + "\n"},
      {"bracket", "xyz(1)", 2, "ERROR: unknown symbol '(' in parse string. valid are" + shown_as_error(WRITER_HELP) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LASparseStep> steps;
    testing::internal::CaptureStderr();
    const bool ok = las_parse_check_for_writing(c.parse_string, c.attributes, steps);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
    EXPECT_EQ(ok, c.error.empty());
  }
}

TEST(ParseString, ColourModels) {
  struct Case {
    const char* name;
    bool hsl;
    F32 a, b, c;
    std::array<U16, 3> rgb;
  } cases[] = {
      {"HSV green", false, 120.0f / 360.0f, 1, 1, {0, 65535, 0}},
      {"HSV red", false, 0, 1, 1, {65535, 0, 0}},
      {"HSV hue 1 is red", false, 1, 1, 1, {65535, 0, 0}},
      {"HSV cyan", false, 0.5f, 1, 1, {0, 65535, 65535}},
      {"HSV grey", false, 0.3f, 0, 0.5f, {32767, 32767, 32767}},
      {"HSV half yellow", false, 60.0f / 360.0f, 1, 0.5f, {32767, 32767, 0}},
      {"HSL red", true, 0, 1, 0.5f, {65535, 0, 0}},
      {"HSL blue", true, 240.0f / 360.0f, 1, 0.5f, {0, 0, 65535}},
      {"HSL grey without saturation", true, 0.7f, 0, 0.25f, {16383, 16383, 16383}},
      {"HSL white", true, 0.2f, 1, 1, {65535, 65535, 65535}},
      {"HSL light", true, 0, 1, 0.75f, {65535, 32767, 32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The array starts zeroed, so a call that leaves a channel unwritten would show up as 0.
    std::array<U16, 3> rgb{};
    if (c.hsl) {
      las_hsl_to_rgb(c.a, c.b, c.c, rgb.data());
    } else {
      las_hsv_to_rgb(c.a, c.b, c.c, rgb.data());
    }
    EXPECT_EQ(rgb, c.rgb);
  }
}

}  // namespace
