// Start-up behaviour of the program, through the built binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "core/lasoption.hpp"
#include "core/lasreadopener.hpp"
#include "core/laswriteopener.hpp"
#include "filters/lasfilter.hpp"
#include "filters/lasignore.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "support/run_tool.hpp"
#include "tool/lasUtil_full.hpp"
#include "tool/voxsifter_options.hpp"
#include "transforms/lastransform.hpp"

namespace {

const std::string BANNER = "Pelkarts voxsifter (by support@pelkarts.example) version 251122\n";
const std::string USAGE =
    "usage:\n"
    "voxsifter -i in.vmb -o out.vmb\n"
    "voxsifter -i in.vmb -every_nth 100 -o out.vmb\n"
    "voxsifter -i in.vmb -random_nth 100 -o out.vmb\n"
    "voxsifter -i in.vmb -step 2 -flatten_points -o out.vmb\n"
    "voxsifter -i in.vmb -step 3 -o out.vmb\n"
    "voxsifter -i in.vmb -use_cell_center -o out.vmb\n"
    "voxsifter -i in.vmb -step 2 -step_z 1 -o out.vmb\n"
    "voxsifter -i in.vmb -step 2 -step_z 1 -highest -o out.vmb\n"
    "voxsifter -h\n";
// What "-hh" adds before the banner: the write opener's outputs.
const std::string OUTPUTS =
    "Supported LAS Outputs\n"
    "  -o lidar.las\n"
    "  -o lidar.vmb\n"
    "  -o xyzta.txt -oparse xyzta (on-the-fly to ASCII)\n"
    "  -o terrasolid.bin\n"
    "  -odir C:/data/ground (specify output directory)\n"
    "  -odix _classified (specify file name appendix)\n"
    "  -ocut 2 (cut the last two characters from name)\n"
    "  -olas -ovmb -otxt -obin -oqi (specify format)\n"
    "  -stdout (pipe to stdout)\n"
    "  -nil    (pipe to NULL)\n";
const std::string UNDERSTAND = "ERROR: cannot understand argument '-bogus'. use '-h' or see voxsifter_README.md to get help.\n";

struct CliCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  std::string err;
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

class CliTest : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliTest, ExitCodeAndWholeStderr) {
  const CliCase& c = GetParam();
  ToolResult r = run_voxsifter(c.args);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Startup, CliTest,
    ::testing::Values(
        CliCase{"version", {"-version"}, 0, BANNER},
        CliCase{"help", {"-h"}, 0, BANNER + USAGE + "use '-hh' or see voxsifter_README.md to get extended help\n"},
        CliCase{"help_long", {"-help"}, 0, BANNER + USAGE + "use '-hh' or see voxsifter_README.md to get extended help\n"},
        CliCase{"verbose_help_no_second_banner", {"-h", "-v"}, 0,
                BANNER + USAGE + "use '-hh' or see voxsifter_README.md to get extended help\n"},
        CliCase{"bogus", {"-bogus"}, 3, UNDERSTAND},
        CliCase{"quiet_bogus", {"-quiet", "-bogus"}, 3, ""},
        CliCase{"bogus_then_quiet", {"-bogus", "-quiet"}, 3, ""},
        CliCase{"silent_help_shows_usage_only", {"-silent", "-h"}, 0, USAGE},
        CliCase{"errors_ignore_goes_on", {"-errors_ignore", "-bogus", "-print_log_stats"}, 3,
                UNDERSTAND + "ERROR: no input specified\nLog stats: FE=0,E=2,SW=0,W=0,I=0\n"},
        CliCase{"stats_hidden_when_silent", {"-errors_ignore", "-silent", "-print_log_stats"}, 3,
                "ERROR: no input specified\n"},
        CliCase{"no_input", {"-v"}, 3, BANNER + "ERROR: no input specified\n"},
        CliCase{"verbose_last_still_shows_banner", {"-version", "-verbose"}, 0, BANNER},
        CliCase{"gui_warns", {"-gui", "-errors_ignore"}, 3,
                "WARNING: not compiled with GUI support. ignoring '-gui' ...\nERROR: no input specified\n"},
        CliCase{"vv_shows_level_notice", {"-vv", "-version"}, 0, "Log level [VERY_VERBOSE]\n" + BANNER},
        CliCase{"cores_last", {"-cores"}, 3, "ERROR: '-cores' needs 1 argument: number\n"},
        CliCase{"cores_last_errors_ignored", {"-errors_ignore", "-cores"}, 3,
                "ERROR: '-cores' needs 1 argument: number\n" + USAGE},
        CliCase{"cores_not_a_number", {"-cores", "x"}, 3, "ERROR: cannot understand argument 'x' for '-cores'\n"},
        // "-cpu64" re-runs the work in one child, which finds no input.
        CliCase{"cores_number_is_taken", {"-cores", "4", "-cpu64", "-errors_ignore"}, 3,
                "WARNING: only 0 input file(s). ignoring '-cores 4' ...\n"
                "Starting 1 processes on 1 cores\n"
                "Starting thread[0](" VOXSIFTER_BINARY ") with arguments: " VOXSIFTER_BINARY " -errors_ignore \n"
                "ERROR: no input specified\n"
                "ERROR: process without input ended with exit code 3\n"
                "Started 1 job: 1 failed\n"},
        CliCase{"en_dash", {"\x96version"}, 0, BANNER}),
    [](const ::testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

// The options every tool understands: which of two acts first, how the
// "-cores" count reads, and which of them children still get.
const std::string HELP = BANNER + USAGE + "use '-hh' or see voxsifter_README.md to get extended help\n";
const std::string NO_INPUT = "ERROR: no input specified\n";

std::string cores_out_of_range(const std::string& count) {
  return "ERROR: '-cores' needs a number of processes from 1 to 2147483647 but '" + count + "' is none\n";
}

std::string ignoring_cores(const std::string& count) {
  return "WARNING: only 0 input file(s). ignoring '-cores " + count + "' ...\n";
}

INSTANTIATE_TEST_SUITE_P(
    StandardOptions, CliTest,
    ::testing::Values(
        // Levels hold wherever they stand, for the banner too; the last one wins,
        // except that "-v" never raises the level.
        CliCase{"quiet_after_version", {"-version", "-quiet"}, 0, ""},
        CliCase{"silent_after_version", {"-version", "-silent"}, 0, ""},
        CliCase{"verbose_after_quiet", {"-quiet", "-v", "-version"}, 0, BANNER},
        CliCase{"quiet_after_very_verbose", {"-very_verbose", "-quiet", "-version"}, 0, "Log level [VERY_VERBOSE]\n"},
        // The count is read whole and names at least one process; a bad one
        // shows the usage and ends the run even with halting off.
        CliCase{"cores_leading_digits", {"-cores", "4x", "-errors_ignore"}, 3,
                "ERROR: cannot understand argument '4x' for '-cores'\n" + USAGE},
        CliCase{"cores_minus", {"-cores", "-1", "-errors_ignore"}, 3, cores_out_of_range("-1") + USAGE},
        CliCase{"cores_zero", {"-cores", "0"}, 3, cores_out_of_range("0")},
        CliCase{"cores_beyond_32_bits", {"-cores", "99999999999"}, 3, cores_out_of_range("99999999999")},
        CliCase{"cores_plus_sign", {"-cores", "+5", "-errors_ignore"}, 3, ignoring_cores("5") + NO_INPUT},
        CliCase{"cores_one_then_version", {"-cores", "1", "-version"}, 0, BANNER},
        // The word after "-cores" is its value whatever it is.
        CliCase{
            "cores_takes_help_as_value", {"-cores", "-h"}, 3, "ERROR: cannot understand argument '-h' for '-cores'\n"},
        // With halting off a bad count still shows the usage and ends the run
        // before the help behind it.
        CliCase{"cores_bad_errors_ignored",
                {"-errors_ignore", "-cores", "x", "-h"},
                3,
                "ERROR: cannot understand argument 'x' for '-cores'\n" + USAGE},
        CliCase{"help_before_bad_cores", {"-help", "-cores", "x"}, 0, HELP},
        // A bad option ends the run before the help behind it, unless halting
        // is off: then the help follows and the exit code keeps the error.
        CliCase{"bogus_before_help", {"-bogus", "-h"}, 3, UNDERSTAND},
        CliCase{"bogus_before_help_errors_ignored", {"-errors_ignore", "-bogus", "-h"}, 3, UNDERSTAND + HELP},
        CliCase{"help_before_bogus", {"-h", "-bogus"}, 0, HELP},
        // "-cores" and "-cpu64" are taken here; "-gui" and the levels go to the child.
        CliCase{"child_gets_gui_and_levels",
                {"-cores", "3", "-cpu64", "-gui", "-quiet", "-errors_ignore"},
                3,
                "Starting 1 processes on 1 cores\n"
                "Starting thread[0](" VOXSIFTER_BINARY ") with arguments: " VOXSIFTER_BINARY
                " -gui -quiet -errors_ignore \n"
                "Started 1 job: 1 failed\n"},
        CliCase{"child_gets_force_and_stats",
                {"-cpu64", "-force", "-silent", "-print_log_stats", "-errors_ignore"},
                3,
                "Starting 1 processes on 1 cores\n"
                "Starting thread[0](" VOXSIFTER_BINARY ") with arguments: " VOXSIFTER_BINARY
                " -force -silent -print_log_stats -errors_ignore \n" +
                    NO_INPUT + "ERROR: process without input ended with exit code 3\n" +
                    "Started 1 job: 1 failed\n"}),
    [](const ::testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

TEST(CliLevels, VerboseThenVeryVerboseEndsVeryVerbose) {
  // -vv shows the level notice; -v after it must not raise the level back.
  ToolResult r = run_voxsifter({"-vv", "-v", "-version"});
  EXPECT_EQ(r.err, "Log level [VERY_VERBOSE]\n" + BANNER);
  r = run_voxsifter({"-v", "-vv", "-version"});
  EXPECT_EQ(r.err, "Log level [VERY_VERBOSE]\n" + BANNER);
}

// A message longer than the message buffer is cut after a notice that ends
// its own line, so the cut message still starts a line with its prefix.
TEST(CliMessages, CroppedMessageNoticeEndsItsLine) {
  const std::string argument(9000, 'x');
  const std::string full =
      "cannot understand argument '" + argument + "'. use '-h' or see voxsifter_README.md to get help.";
  ToolResult r = run_voxsifter({argument});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "INTERNAL: message cropped from " + std::to_string(full.size()) + " to 8192 chars\nERROR: " +
                       full.substr(0, 8191) + "\n");
}

TEST(CliPrompt, AsksForNamesAndWaitsForEnter) {
  ToolRun run;
  run.stdin_data = "\n\n\n";
  ToolResult r = run_tool(run);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, std::string(VOXSIFTER_BINARY) +
                       " is better run in the command line\nenter input file: enter output file: "
                       "ERROR: no input specified\n<press ENTER>\n");
}

TEST(CliPrompt, ClosedStdinGivesEmptyNames) {
  ToolRun run;  // stdin closed at once: nothing can be read
  ToolResult r = run_tool(run);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("ERROR: no input specified\n<press ENTER>\n"), std::string::npos);
}

// "-hh" lets the input parser issue the help of the filter, transform, ignore
// and input options, then the output parser its own; the filter's and
// transform's texts belong to their own tests. The input and the output
// options are each listed with their help after the examples.
TEST(CliExtendedHelp, InputAndOutputHelpThenBannerAndUsage) {
  const std::string tail =
      "Ignore points based on classifications.\n  -ignore_class 7\n  -ignore_class 0 1 7 33\n"
      "  -ignore_extended_class 43 (as -ignore_class)\n  -ignore_class_mask 128 (bit c: class c)\n"
      "Ignore points based on return type.\n  -ignore_first -ignore_first_of_many\n"
      "  -ignore_last -ignore_last_of_many\n  -ignore_intermediate\n  -ignore_single\n"
      "Ignore points based on flags.\n  -ignore_synthetic -ignore_keypoint\n  -ignore_withheld -ignore_overlap\n"
      "Supported LAS Inputs\n  -i lidar.las\n  -i lidar.vmb\n  -i lidar1.las lidar2.las lidar3.las -merged\n"
      "  -i *.las - merged\n  -i flight0??.vmb flight1??.vmb\n  -i terrasolid.bin\n  -i esri.shp\n"
      "  -i lidar.txt -iparse xyzti -iskip 2 (on-the-fly from ASCII)\n"
      "  -i lidar.txt -iparse xyzi -itranslate_intensity 1024\n  -lof file_list.txt\n  -stdin (pipe from stdin)\n"
      "  -rescale 0.01 0.01 0.001\n  -rescale_xy 0.01 0.01\n  -rescale_z 0.01\n  -reoffset 600000 4000000 0\n"
      "Fast AOI Queries for LAS/VMB with spatial indexing LAX files\n  -inside min_x min_y max_x max_y\n"
      "  -inside_tile ll_x ll_y size\n  -inside_circle center_x center_y radius\n"
      "Fast AOI Queries for VMB 1.4 with spatial indexing COPC VLR\n  -inside min_x min_y max_x max_y\n"
      "  -inside_circle center_x center_y radius\n  -max_depth 3\n  -resolution 0.1\n"
      "Input options\n" + las_option_help_lines(LASreadOpener::option_help()) + OUTPUTS + "Output options\n" +
      las_option_help_lines(LASwriteOpener::option_help()) + BANNER + USAGE;
  ToolResult r = run_voxsifter({"-hh"});
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_GE(r.err.size(), tail.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  EXPECT_EQ(r.out, "");
}

// "-hh" begins with the tool's own options, one line each: every word the
// tool's parsers take is there once, with its values and a line of help, and
// nothing else is; the rows are the parsers' own tables.
TEST(CliExtendedHelp, BeginsWithEveryOptionOfTheToolOnceFromItsRows) {
  std::vector<std::string> words;  // in table order, each once
  std::vector<const LASoption*> options;
  auto add = [&](const LASoption& option) {
    if (std::find(words.begin(), words.end(), option.name) != words.end()) return;
    words.push_back(option.name);
    options.push_back(&option);
  };
  for (const auto& row : voxsifter_option_rows()) add(row.option);
  for (const auto& [option, help] : LASreadOpener::several_files_help()) add(*option);
  const size_t tool_words = words.size();
  for (const auto& rows : pelkart_standard_option_rows()) {
    for (const auto& row : rows) add(row.option);
  }

  ToolResult r = run_voxsifter({"-hh"});
  ASSERT_EQ(r.exit_code, 0);
  std::istringstream lines(r.err);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "Options of voxsifter");
  std::vector<std::string> listed;
  while (std::getline(lines, line)) {
    if (line == "Options of every Pelkarts tool") {
      EXPECT_EQ(listed.size(), tool_words) << "the tool's options end where the standard ones begin";
      continue;
    }
    if (line.rfind("  -", 0) != 0) break;  // the framework's first heading
    const size_t word_end = line.find(' ', 2);
    ASSERT_NE(word_end, std::string::npos) << line;
    const std::string word = line.substr(2, word_end - 2);
    const size_t k = listed.size();
    listed.push_back(word);
    if (k >= options.size()) continue;
    // The values as the row names them, then at least two blanks and the help.
    const LASoption& option = *options[k];
    std::string synopsis = word;
    if (option.count > 0) synopsis += std::string(" <") + option.values + ">";
    if (option.count == 0 && option.more > 0) synopsis += std::string(" [") + option.values + "]";
    EXPECT_EQ(line.substr(2, synopsis.size()), synopsis) << line;
    const size_t help = line.find_first_not_of(' ', 2 + synopsis.size());
    EXPECT_GE(help, 4 + synopsis.size()) << line;
    EXPECT_NE(help, std::string::npos) << "no help for " << word;
  }
  EXPECT_EQ(listed, words);
  EXPECT_EQ(line, "Datum and reference ellipsoid");
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size());

  // The options a user looks for first are among them, the input options of
  // tiles and several files too.
  for (const char* word : {"-step", "-step_z", "-highest", "-lowest", "-closest", "-random_cell_occurrence",
                           "-intensity_max", "-every_nth", "-random_nth", "-seed", "-use_cell_center",
                           "-flatten_points", "-count_to_intensity", "-count_to_user_byte", "-olay", "-ilay",
                           "-cores", "-remain_buffered", "-v", "-quiet", "-merged", "-buffered", "-lof",
                           "-neighbors_lof"}) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), word), listed.end()) << word;
  }
}

// Every word any parser of the tool takes is listed by "-hh", on a line of
// its own or among the examples of a section, from the parsers' own tables:
// an option added to a table without a help line fails here. A row that
// takes a family of words is listed by one of them. The input and output
// options are listed with a line of help each.
TEST(CliExtendedHelp, ListsEveryOptionOfEveryParser) {
  ToolResult r = run_voxsifter({"-hh"});
  ASSERT_EQ(r.exit_code, 0);
  std::set<std::string> listed;
  std::istringstream lines(r.err);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("  -", 0) != 0) continue;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      if (word.size() > 1 && word[0] == '-' && std::isalpha((unsigned char)word[1])) listed.insert(word);
    }
  }
  const auto is_listed = [&](const LASoption& option) {
    if (!option.prefix) return listed.count(option.name) > 0;
    return std::any_of(listed.begin(), listed.end(),
                       [&](const std::string& word) { return word.rfind(option.name, 0) == 0; });
  };
  std::vector<const LASoption*> options;
  for (const auto& row : voxsifter_option_rows()) options.push_back(&row.option);
  for (const auto& rows : pelkart_standard_option_rows()) {
    for (const auto& row : rows) options.push_back(&row.option);
  }
  for (const LASoption* option : GeoProjectionConverter::options()) options.push_back(option);
  for (const LASoption* option : LASfilter::options()) options.push_back(option);
  for (const LASoption* option : LAStransform::options()) options.push_back(option);
  for (const auto& [option, help] : LASreadOpener::option_help()) {
    options.push_back(option);
    EXPECT_TRUE(help && help[0]) << "no help for " << option->name;
  }
  for (const auto& [option, help] : LASwriteOpener::option_help()) {
    options.push_back(option);
    EXPECT_TRUE(help && help[0]) << "no help for " << option->name;
  }
  for (const LASoption* option : options) EXPECT_TRUE(is_listed(*option)) << option->name;
  for (const char* word : LASignore::options()) EXPECT_EQ(listed.count(word), 1u) << word;
  // Those a user missed first.
  for (const char* word : {"-osep", "-oforce", "-oscale_rgb", "-owrl", "-itxt", "-ipts", "-iptx", "-iadd_extra",
                           "-comma_not_point", "-pipe_on", "-neighbors"}) {
    EXPECT_EQ(listed.count(word), 1u) << word;
  }
}

}  // namespace
