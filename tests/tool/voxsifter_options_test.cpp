// The tool's own options through the built binary: every error text, the
// warnings of the marking options, and which arguments an option takes.
#include <gtest/gtest.h>

#include "support/lay_info.hpp"
#include "support/run_tool.hpp"

namespace {

// Expected as the last line of stderr wherever parsing runs through to the input check. The
// Accepted and MetWithoutValue cases append it after any warnings, errors or LAY_INFO. The Errors,
// Conflicts and LayerChecks cases never include it, because there the run ends earlier. The -quiet
// case in Accepted expects an empty stderr, so this line is not printed there either.
const std::string NO_INPUT = "ERROR: no input specified\n";
// One row of the parameter tables: the arguments given to the built tool and what it must answer.
// The instantiations fill the fields by aggregate initialisation in declaration order, so
// reordering the fields would change what each brace item means in every row.
struct OptionCase {
  // Label for the case. The name generator lambdas turn it into the gtest parameter name, and
  // PrintTo prints it. It must therefore be unique within each instantiation and use only letters,
  // digits and underscores, as gtest requires of parameter names.
  const char* name;
  // Arguments handed to run_voxsifter, and their order shapes the expected text. In Accepted,
  // -withheld then -keypoint warns "flagging only as keypoint", while -keypoint then -withheld
  // warns "only as withheld". Also, -classify_as 2 before -withheld warns, while -flag_as_withheld
  // before -classify_as 2 is quiet. A value such as -2 after -ilay is taken as a count, but x
  // after -ilay is left to be read as an argument of its own.
  std::vector<std::string> args;
  // Expected process exit status. Every case in these tables expects 3. That covers a run stopped
  // at its first error with halting on, one stopped by a conflict or a layer check, and one that
  // took every option and ended at the no-input error.
  int exit_code;
  // The whole expected standard error text, compared exactly, so every message, its order, its
  // newline and the absence of anything else all count. Many rows build it by concatenation, such
  // as one WARNING line followed by NO_INPUT. In the LayerChecks rows, LAY_INFO comes first and
  // the layer error follows, with no NO_INPUT after it. Long messages are split into adjacent
  // literals, which the compiler joins before any + is applied.
  std::string err;
};

// Lets gtest print a failing case by its name rather than as a byte dump of the struct. gtest
// finds this overload by argument-dependent lookup, because it sits in the same namespace as
// OptionCase; moving it elsewhere would silently bring the byte dump back.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

// Value-parameterised fixture with no state of its own. Each INSTANTIATE_TEST_SUITE_P adds its
// rows under a prefix, so a single case shows up as, for example,
// Errors/ToolOptionTest.ExitCodeAndWholeStderr/step_zero. That lets one prefix or one case be run
// alone with a gtest filter.
class ToolOptionTest : public ::testing::TestWithParam<OptionCase> {};

// The single test body, run once for each row of every instantiation. It starts the tool with the
// row's arguments and checks only the exit status and the error text; standard output and any
// written files are not looked at. It uses EXPECT rather than ASSERT, so a row with both a wrong
// status and a wrong text reports both.
TEST_P(ToolOptionTest, ExitCodeAndWholeStderr) {
  // Read through a const reference, so the struct, with its vector and string, is not copied for
  // each case.
  const OptionCase& c = GetParam();
  // Some rows name files such as a.las, f.las or g.las, but every one of them expects the run to
  // stop at a conflict or a layer check. Their expected text therefore never depends on whether
  // those files exist.
  ToolResult r = run_voxsifter(c.args);
  // Since every row expects 3, this check alone cannot tell one failure from another. The text
  // comparison that follows is what tells the cases apart.
  EXPECT_EQ(r.exit_code, c.exit_code);
  // Exact equality, not a substring search. For bad_values_go_on the expected text is four ERROR
  // lines and then NO_INPUT. Dropping, adding, reordering or rewording any message fails the case,
  // as would an extra WARNING or a stray LAY_INFO.
  EXPECT_EQ(r.err, c.err);
}

// Halting is on in these: the first error ends the run.
INSTANTIATE_TEST_SUITE_P(
    Errors, ToolOptionTest,
    ::testing::Values(
        OptionCase{"step_missing", {"-step"}, 3, "ERROR: '-step' needs 1 argument: step size\n"},
        OptionCase{"step_not_a_number", {"-step", "abc"}, 3,
                   "ERROR: '-step' needs 1 argument: <step size> but 'abc' is not a valid step\n"},
        OptionCase{"step_zero", {"-step", "0"}, 3,
                   "ERROR: '-step' needs 1 argument: <step size> but 0 is not a valid value\n"},
        OptionCase{"step_negative", {"-step", "-1.5"}, 3,
                   "ERROR: '-step' needs 1 argument: <step size> but -1.5 is not a valid value\n"},
        OptionCase{"step_z_missing", {"-step_z"}, 3, "ERROR: '-step_z' needs 1 argument: step size\n"},
        OptionCase{"step_z_not_a_number", {"-step_z", "abc"}, 3,
                   "ERROR: '-step_z' needs positive number as argument\n"},
        OptionCase{"step_z_zero", {"-step", "3", "-step_z", "0"}, 3,
                   "ERROR: '-step_z' needs positive number as argument\n"},
        OptionCase{"attribute_missing", {"-attribute_max"}, 3,
                   "ERROR: '-attribute_max' needs 1 argument: <attribute_idx>\n"},
        OptionCase{"attribute_not_a_number", {"-attribute_min", "x"}, 3,
                   "ERROR: '-attribute_min' needs 1 argument: 'attribute_idx' but 'x' is not a valid value\n"},
        OptionCase{"attribute_too_large", {"-attribute_max", "12"}, 3,
                   "ERROR: '-attribute_max' cannot be larger than 9.\n"},
        OptionCase{"attribute_negative", {"-attribute_min", "-1"}, 3,
                   "ERROR: '-attribute_min' cannot be smaller than 0.\n"},
        OptionCase{"every_nth_missing", {"-every_nth"}, 3, "ERROR: '-every_nth' needs 1 argument: max\n"},
        OptionCase{"every_nth_zero", {"-every_nth", "0"}, 3,
                   "ERROR: '-every_nth' needs positive number as argument\n"},
        OptionCase{"random_nth_negative", {"-random_nth", "-5"}, 3,
                   "ERROR: '-random_nth' needs positive number as argument\n"},
        OptionCase{"random_nth_not_a_number", {"-random_nth", "many"}, 3,
                   "ERROR: '-random_nth' needs 1 argument: max but 'many' is no valid max\n"},
        // Values that used to be taken silently: NaN and infinite steps, a
        // count that wrapped to 1, numbers read up to their first letter.
        OptionCase{"step_nan", {"-step", "nan"}, 3,
                   "ERROR: '-step' needs 1 argument: <step size> but 'nan' is not a valid step\n"},
        OptionCase{"step_infinite", {"-step", "inf"}, 3,
                   "ERROR: '-step' needs 1 argument: <step size> but 'inf' is not a valid step\n"},
        OptionCase{"step_trailing_text", {"-step", "2m"}, 3,
                   "ERROR: '-step' needs 1 argument: <step size> but '2m' is not a valid step\n"},
        OptionCase{"step_z_nan", {"-step_z", "nan"}, 3, "ERROR: '-step_z' needs positive number as argument\n"},
        OptionCase{"step_z_trailing_text", {"-step_z", "1.5x"}, 3,
                   "ERROR: '-step_z' needs positive number as argument\n"},
        OptionCase{"every_nth_wraps", {"-every_nth", "4294967297"}, 3,
                   "ERROR: '-every_nth' needs 1 argument: max but '4294967297' is no valid max\n"},
        OptionCase{"every_nth_trailing_text", {"-every_nth", "3rd"}, 3,
                   "ERROR: '-every_nth' needs 1 argument: max but '3rd' is no valid max\n"},
        OptionCase{"attribute_exponent", {"-attribute_max", "1e3"}, 3,
                   "ERROR: '-attribute_max' needs 1 argument: 'attribute_idx' but '1e3' is not a valid value\n"},
        OptionCase{"classify_not_a_number", {"-classify_as", "x"}, 3,
                   "ERROR: '-classify_as' needs 1 argument: classification code but 'x' is no valid classification "
                   "code\n"},
        OptionCase{"seed_not_a_number", {"-seed", "abc"}, 3,
                   "ERROR: '-seed' needs 1 argument: random generator seed but 'abc' is no valid random generator "
                   "seed\n"},
        OptionCase{"seed_beyond_32_bits", {"-seed", "2147483648"}, 3,
                   "ERROR: '-seed' needs 1 argument: random generator seed but '2147483648' is no valid random "
                   "generator seed\n"},
        OptionCase{"ilay_count_trailing_text", {"-ilay", "3x"}, 3,
                   "ERROR: '-ilay' takes a layer count but '3x' is no valid layer count\n"},
        OptionCase{"classify_missing", {"-classify_as"}, 3,
                   "ERROR: '-classify_as' needs 1 argument: classification code\n"},
        OptionCase{"classify_too_large", {"-classify_as", "32"}, 3,
                   "ERROR: '-classify_as' needs a code between 0 and 31 as argument (see -keep_extended_class)\n"},
        OptionCase{"classify_negative", {"-classify_as", "-1"}, 3,
                   "ERROR: '-classify_as' needs a code between 0 and 31 as argument (see -keep_extended_class)\n"},
        OptionCase{"seed_missing", {"-seed"}, 3, "ERROR: '-seed' needs 1 argument: random generator seed\n"},
        OptionCase{"ilaydir_missing", {"-ilaydir"}, 3, "ERROR: '-ilaydir' needs 1 argument: directory name\n"},
        OptionCase{"olaydir_missing", {"-olaydir"}, 3, "ERROR: '-olaydir' needs 1 argument: directory name\n"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// With halting off every option is taken and the run reaches the input check.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ToolOptionTest,
    ::testing::Values(
        OptionCase{"every_flag_and_value",
                   {"-errors_ignore", "-step", "3", "-step_z", "1", "-count_to_intensity", "-count_to_user_byte",
                    "-random_cell_occurrence", "-use_cell_center", "-closest", "-lowest", "-highest",
                    "-intensity_min", "-intensity_max", "-return_min", "-return_max", "-attribute_min", "2",
                    "-attribute_max", "5", "-flatten_points", "-flatten_all_points", "-random_nth", "7",
                    "-every_nth", "9", "-seed", "-12", "-remain_buffered"},
                   3,
                   "ERROR: '-random_cell_occurrence' and '-every_nth' cannot be combined: only one selection "
                   "option may be given\n" +
                       NO_INPUT},
        OptionCase{"classify_then_withheld_warns",
                   {"-errors_ignore", "-classify_as", "2", "-withheld"},
                   3,
                   "WARNING: cannot classify as 2 and flag as withheld. flagging only as withheld ...\n" + NO_INPUT},
        OptionCase{"classify_then_keypoint_warns",
                   {"-errors_ignore", "-classify_as", "7", "-flag_as_keypoint"},
                   3,
                   "WARNING: cannot classify as 7 and flag as keypoint. flagging only as keypoint ...\n" + NO_INPUT},
        OptionCase{"withheld_then_classify_is_quiet", {"-errors_ignore", "-flag_as_withheld", "-classify_as", "2"}, 3,
                   NO_INPUT},
        OptionCase{"keypoint_then_withheld_warns",
                   {"-errors_ignore", "-keypoint", "-withheld"},
                   3,
                   "WARNING: cannot flag as keypoint and withheld. flagging only as withheld ...\n" + NO_INPUT},
        OptionCase{"withheld_then_keypoint_warns",
                   {"-errors_ignore", "-withheld", "-keypoint"},
                   3,
                   "WARNING: cannot flag as withheld and keypoint. flagging only as keypoint ...\n" + NO_INPUT},
        // The later marking option wins, so a third one warns about the second only.
        OptionCase{"withheld_keypoint_withheld",
                   {"-errors_ignore", "-withheld", "-keypoint", "-withheld"},
                   3,
                   "WARNING: cannot flag as withheld and keypoint. flagging only as keypoint ...\n"
                   "WARNING: cannot flag as keypoint and withheld. flagging only as withheld ...\n" +
                       NO_INPUT},
        OptionCase{"ilay_takes_a_count", {"-errors_ignore", "-ilay", "3"}, 3, LAY_INFO + NO_INPUT},
        OptionCase{"ilay_takes_a_negative_count", {"-errors_ignore", "-ilay", "-2"}, 3, LAY_INFO + NO_INPUT},
        OptionCase{"ilay_leaves_a_word",
                   {"-errors_ignore", "-ilay", "x"},
                   3,
                   "ERROR: cannot understand argument 'x'. use '-h' or see voxsifter_README.md to get help.\n" +
                       LAY_INFO + NO_INPUT},
        OptionCase{"ilay_prefix", {"-errors_ignore", "-ilayfoo", "-ilaydir", "d"}, 3, LAY_INFO + NO_INPUT},
        OptionCase{"olay_prefix", {"-errors_ignore", "-olayfoo", "-olaydir", "d"}, 3, LAY_INFO + NO_INPUT},
        OptionCase{"lay_info_hidden_when_quiet", {"-errors_ignore", "-quiet", "-olay"}, 3, ""},
        OptionCase{"lay_info_shown_when_silent", {"-errors_ignore", "-silent", "-olay"}, 3, LAY_INFO + NO_INPUT},
        // With halting off a bad value is reported and parsing goes on behind it.
        OptionCase{"bad_values_go_on",
                   {"-errors_ignore", "-step", "abc", "-every_nth", "0", "-attribute_max", "12"},
                   3,
                   "ERROR: '-step' needs 1 argument: <step size> but 'abc' is not a valid step\n"
                   "ERROR: '-every_nth' needs positive number as argument\n"
                   "ERROR: '-attribute_max' cannot be larger than 9.\n"
                   "ERROR: '-attribute_max' and '-every_nth' cannot be combined: only one selection option may be "
                   "given\n" +
                       NO_INPUT},
        // An option standing last takes nothing past the end.
        OptionCase{"value_missing_at_end", {"-errors_ignore", "-seed"}, 3,
                   "ERROR: '-seed' needs 1 argument: random generator seed\n" + NO_INPUT}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// With halting off an option whose value is missing or does not read is still
// met: the layer options switch layers on, and a bad value is taken with its
// option rather than read as the next argument.
INSTANTIATE_TEST_SUITE_P(
    MetWithoutValue, ToolOptionTest,
    ::testing::Values(
        OptionCase{"ilaydir_without_directory_switches_layers_on",
                   {"-errors_ignore", "-ilaydir"},
                   3,
                   "ERROR: '-ilaydir' needs 1 argument: directory name\n" + LAY_INFO + NO_INPUT},
        OptionCase{"bad_values_are_taken",
                   {"-errors_ignore", "-ilay", "3x", "-seed", "abc", "-classify_as", "y"},
                   3,
                   "ERROR: '-ilay' takes a layer count but '3x' is no valid layer count\n"
                   "ERROR: '-seed' needs 1 argument: random generator seed but 'abc' is no valid random generator "
                   "seed\n"
                   "ERROR: '-classify_as' needs 1 argument: classification code but 'y' is no valid classification "
                   "code\n" +
                       LAY_INFO + NO_INPUT}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// Options that exclude each other are refused before any file is opened,
// naming both: an n-th mode beside a voxel rule or the other n-th mode, and
// standard input beside input files.
INSTANTIATE_TEST_SUITE_P(
    Conflicts, ToolOptionTest,
    ::testing::Values(
        OptionCase{"every_nth_and_highest", {"-every_nth", "3", "-highest", "-i", "a.las"}, 3,
                   "ERROR: '-highest' and '-every_nth' cannot be combined: only one selection option may be given\n"},
        OptionCase{"random_nth_and_every_nth", {"-random_nth", "3", "-every_nth", "3", "-i", "a.las"}, 3,
                   "ERROR: '-random_nth' and '-every_nth' cannot be combined: only one selection option may be "
                   "given\n"},
        OptionCase{"random_nth_and_closest", {"-closest", "-random_nth", "2", "-i", "a.las"}, 3,
                   "ERROR: '-closest' and '-random_nth' cannot be combined: only one selection option may be given\n"},
        OptionCase{"stdin_and_files", {"-stdin", "-i", "f.las", "g.las"}, 3,
                   "ERROR: '-stdin' cannot be combined with input files such as 'f.las': give the input one way "
                   "only\n"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// The entry's checks of the layer options, before any file is opened; the
// -ilay checks and those of merged input end the run even with halting off.
INSTANTIATE_TEST_SUITE_P(
    LayerChecks, ToolOptionTest,
    ::testing::Values(
        OptionCase{"ilay_buffered",
                   {"-errors_ignore", "-ilay", "-buffered", "10", "-i", "a.las", "b.las"},
                   3,
                   LAY_INFO + "ERROR: on-the-fly buffering and '-ilay' cannot currently be combined.\n"},
        OptionCase{"ilay_piped", {"-errors_ignore", "-ilay", "-stdin"}, 3,
                   LAY_INFO + "ERROR: cannot use '-ilay' for piped input\n"},
        OptionCase{"olay_inside", {"-olay", "-inside", "0", "0", "1", "1", "-i", "a.las"}, 3,
                   LAY_INFO + "ERROR: inside queries and '-olay' cannot currently be combined.\n"},
        OptionCase{"ilay_merged", {"-errors_ignore", "-ilay", "-merged", "-i", "a.las", "b.las"}, 3,
                   LAY_INFO + "ERROR: merged input and '-ilay' cannot currently be combined.\n"},
        OptionCase{"olay_merged", {"-errors_ignore", "-olay", "-merged", "-i", "a.las", "b.las"}, 3,
                   LAY_INFO + "ERROR: merged input and '-olay' cannot currently be combined.\n"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

}  // namespace
