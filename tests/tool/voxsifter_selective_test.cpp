// Compressed layered input (point formats 6 to 10) read twice decodes in its
// first pass only the fields that pass reads. The fields the tool asks for
// are checked for a few option sets, and the outputs of the built tool are
// checked against those of the same points from uncompressed records, which
// are never decoded selectively, for a table of filters, transforms, ignore
// rules and voxel rules: a field left out that the first pass needed would
// change which points survive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/lasreader.hpp"
#include "core/lasreadopener.hpp"
#include "support/arg_vector.hpp"
#include "support/las_attribute.hpp"
#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"
#include "tool/voxsifter_driver.hpp"
#include "tool/voxsifter_options.hpp"

namespace {

using lasfix::Point;

// Scan lines over 20 x 12 m, up to 3.7 m high, so that the default voxels
// hold several points each, with every other field varied from point to
// point (classes above 31, flags, channels, angles, colours, wave packets,
// an attribute "value"), and repeats of a point's place and time right after
// it with other values.
lasfix::LasFile layered_file(uint8_t format, uint32_t count = 1500) {
  lasfix::LasFile f;
  f.header.version_minor = 4;
  f.header.point_data_format = format;
  add_i32_attribute(f, "value");
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t line = i / 100, column = i % 100;
    Point p = lasfix::varied_point(format, i, f.extra_bytes);
    p.X = (int32_t)(20 * (line % 2 ? 99 - column : column));
    p.Y = (int32_t)(40 * line);
    p.Z = (int32_t)(37 * ((column / 5 + line) % 11));
    const int32_t value = (int32_t)(i * 7 % 13);
    p.extra_bytes.assign((const char*)&value, 4);
    f.points.push_back(p);
    if (i % 41 == 0) {
      Point repeat = lasfix::varied_point(format, i + 7, f.extra_bytes);
      repeat.X = p.X;
      repeat.Y = p.Y;
      repeat.Z = p.Z;
      repeat.gps_time = p.gps_time;
      f.points.push_back(repeat);
    }
  }
  return f;
}

// ------------------------------------------------------------------ fields

struct FieldsCase {
  const char* name;
  std::vector<std::string> input_options;  // filter, transform, ignore rules
  void (*tool)(VoxsifterOptions&);
  U32 fields;
};

void PrintTo(const FieldsCase& c, std::ostream* os) { *os << c.name; }

class FirstPassFields : public ::testing::TestWithParam<FieldsCase> {};

constexpr U32 BASE = LAS_SELECTIVE_Z | LAS_SELECTIVE_GPS_TIME;

TEST_P(FirstPassFields, AreWhatThePassReads) {
  const FieldsCase& c = GetParam();
  TempDir dir;
  dir.write("in.las", layered_file(8, 10).bytes());
  LASreadOpener opener;
  ArgVector args(c.input_options);
  ASSERT_TRUE(opener.parse(args.argc(), args.argv(), true));
  opener.add_file_name(dir.file("in.las").c_str());
  std::unique_ptr<LASreader> reader(opener.open());
  ASSERT_TRUE(reader);
  VoxsifterOptions options;
  c.tool(options);
  EXPECT_EQ(voxsifter_first_pass_fields(options, *reader), c.fields);
  reader->close();
}

void plain(VoxsifterOptions&) {}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstPassFields,
    ::testing::Values(
        FieldsCase{"default_rule", {}, plain, BASE},
        FieldsCase{"highest", {}, [](VoxsifterOptions& o) { o.highest = true; }, BASE},
        FieldsCase{"closest_counting", {}, [](VoxsifterOptions& o) { o.closest = o.count_to_intensity = true; }, BASE},
        FieldsCase{"random", {}, [](VoxsifterOptions& o) { o.random_cell_occurrence = true; }, BASE},
        FieldsCase{
            "intensity_rule", {}, [](VoxsifterOptions& o) { o.intensity_min = true; }, BASE | LAS_SELECTIVE_INTENSITY},
        FieldsCase{"return_rule", {}, [](VoxsifterOptions& o) { o.return_max = true; }, BASE},
        FieldsCase{"attribute_rule",
                   {},
                   [](VoxsifterOptions& o) { o.attribute_max = true; },
                   BASE | LAS_SELECTIVE_EXTRA_BYTES},
        FieldsCase{
            "class_and_z", {"-keep_class", "2", "-drop_z_below", "1"}, plain, BASE | LAS_SELECTIVE_CLASSIFICATION},
        FieldsCase{"returns_and_channel_come_anyway", {"-keep_first", "-keep_scanner_channel", "1"}, plain, BASE},
        FieldsCase{"combined_criteria",
                   {"-keep_user_data", "3", "-keep_RGB_nir", "1", "9", "-filter_or", "-drop_withheld"},
                   plain,
                   BASE | LAS_SELECTIVE_USER_DATA | LAS_SELECTIVE_NIR | LAS_SELECTIVE_FLAGS},
        FieldsCase{"transform",
                   {"-scale_intensity", "2", "-copy_attribute_into_user_data", "0"},
                   [](VoxsifterOptions& o) { o.highest = true; },
                   BASE | LAS_SELECTIVE_INTENSITY | LAS_SELECTIVE_EXTRA_BYTES},
        FieldsCase{"filtered_transform",
                   {"-keep_point_source", "4", "-filtered_transform", "-translate_gps_time", "1"},
                   plain,
                   BASE | LAS_SELECTIVE_POINT_SOURCE},
        FieldsCase{"ignore_rules",
                   {"-ignore_class", "7", "-ignore_first", "-ignore_overlap"},
                   [](VoxsifterOptions& o) { o.intensity_max = true; },
                   BASE | LAS_SELECTIVE_INTENSITY | LAS_SELECTIVE_CLASSIFICATION | LAS_SELECTIVE_FLAGS},
        FieldsCase{"layers", {"-keep_class", "2"}, [](VoxsifterOptions& o) { o.ilay = true; }, LAS_SELECTIVE_ALL}),
    [](const ::testing::TestParamInfo<FieldsCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ outputs

// Options that make the tool read a compressed file twice instead of
// keeping the chosen points of one decode: a transform that leaves every
// point as it is, and reads only z, which every first pass decodes.
const std::vector<std::string> READ_TWICE = {"-translate_z", "0"};

// One thinning of dir's in.<input> into a LAS file, or to the standard output.
struct Thinned {
  ToolResult run;
  std::string out;
};

Thinned thin(const TempDir& dir, const std::string& input, const std::vector<std::string>& args, bool to_stdout) {
  std::vector<std::string> all = {"-i", dir.file("in." + input)};
  if (to_stdout) {
    all.push_back("-stdout");
  } else {
    all.insert(all.end(), {"-o", dir.file("out_" + input + ".las")});
  }
  all.insert(all.end(), args.begin(), args.end());
  Thinned t{run_voxsifter(all), ""};
  if (to_stdout) {
    t.out = t.run.out;
  } else if (dir.exists("out_" + input + ".las")) {
    t.out = dir.read("out_" + input + ".las");
  }
  return t;
}

// How a line is run on compressed input. A voxel rule alone keeps the chosen
// points of one decode, which other tests check: here it is read twice. A
// filter alone keeps them too: it runs as it is and read twice. A transform
// or ignore rules make the tool read twice anyway: they run as they are.
enum class Kind { RULE, FILTER, CHANGE };

struct Line {
  Kind kind;
  std::vector<std::string> args;
  bool piped = false;      // also with a header written first
  bool format_10 = false;  // also on points with wave packets
  bool format_3 = false;   // also on points compressed item by item
};

TEST(SelectiveFirstPass, WritesWhatUncompressedRecordsWrite) {
  const Line lines[] = {
      {Kind::RULE, {}, true},
      {Kind::RULE, {"-highest"}},
      {Kind::RULE, {"-lowest", "-step", "1"}},
      {Kind::RULE, {"-closest", "-count_to_intensity"}, true},
      {Kind::RULE, {"-random_cell_occurrence", "-seed", "3"}},
      {Kind::RULE, {"-intensity_max"}},
      {Kind::RULE, {"-intensity_min", "-count_to_user_byte"}, true},
      {Kind::RULE, {"-return_max"}},
      {Kind::RULE, {"-return_min", "-use_cell_center"}},
      {Kind::RULE, {"-attribute_max", "0"}},
      {Kind::RULE, {"-attribute_min", "0", "-keypoint"}, true},
      {Kind::FILTER, {"-keep_class", "0", "2", "5", "-drop_z_below", "1.5"}, true, false, true},
      {Kind::FILTER, {"-keep_extended_class", "37", "74", "111", "148", "185", "-highest"}},
      {Kind::FILTER, {"-drop_z_above", "2.5", "-lowest"}},
      {Kind::FILTER, {"-keep_intensity", "10000", "40000"}, false, false, true},
      {Kind::FILTER, {"-drop_intensity_below", "30000", "-intensity_min", "-use_cell_center"}},
      {Kind::FILTER, {"-keep_gps_time", "300000000.03", "300000000.12"}, false, false, true},
      {Kind::FILTER, {"-keep_user_data_between", "40", "160", "-closest", "-count_to_user_byte"}, true},
      {Kind::FILTER, {"-drop_point_source_between", "100", "200"}},
      {Kind::FILTER, {"-keep_scan_angle", "-60", "60"}},
      {Kind::FILTER, {"-drop_withheld", "-drop_synthetic"}, false, false, true},
      {Kind::FILTER, {"-keep_overlap", "-drop_keypoint", "-filter_and"}},
      {Kind::FILTER, {"-keep_scan_direction_change"}, false, false, true},
      {Kind::FILTER, {"-drop_edge_of_flight_line", "-random_cell_occurrence"}},
      {Kind::FILTER, {"-keep_RGB_red", "500", "3000"}, false, false, true},
      {Kind::FILTER, {"-keep_RGB_nir", "2000", "9000", "-intensity_max"}, false, true},
      {Kind::FILTER, {"-keep_NDVI", "-0.5", "0.5"}, false, true},
      {Kind::FILTER, {"-keep_attribute_between", "0", "2", "9"}},
      {Kind::FILTER, {"-drop_attribute_below", "0", "5", "-attribute_min", "0"}, false, false, true},
      {Kind::FILTER, {"-keep_wavepacket", "2"}, false, true},
      {Kind::FILTER, {"-keep_first", "-keep_scanner_channel", "1"}},
      {Kind::FILTER, {"-keep_class", "0", "-drop_z_above", "3", "-filter_or"}},
      {Kind::CHANGE, {"-translate_z", "0.3", "-highest"}},
      {Kind::CHANGE, {"-scale_intensity", "0.5", "-intensity_max"}, true},
      {Kind::CHANGE, {"-copy_user_data_into_z", "-lowest"}},
      {Kind::CHANGE, {"-copy_attribute_into_intensity", "0", "-intensity_min"}},
      {Kind::CHANGE, {"-copy_RGB_into_intensity", "-intensity_max"}},
      {Kind::CHANGE, {"-copy_NIR_into_intensity", "-intensity_min"}, false, true},
      {Kind::CHANGE, {"-bin_gps_time_into_intensity", "0.01", "-intensity_max"}},
      {Kind::CHANGE, {"-translate_gps_time", "0.5"}},
      {Kind::CHANGE, {"-copy_classification_into_user_data", "-keep_user_data", "0"}},
      {Kind::CHANGE, {"-keep_point_source_between", "50", "300", "-filtered_transform", "-translate_z", "1"}},
      {Kind::CHANGE, {"-copy_user_data_into_classification", "-ignore_class", "13", "26"}},
      {Kind::CHANGE, {"-set_synthetic_flag", "0", "-ignore_synthetic", "-ignore_keypoint"}},
      {Kind::CHANGE, {"-switch_x_z", "-step", "4"}},
      {Kind::CHANGE, {"-ignore_class", "2", "37", "74"}, true},
      {Kind::CHANGE, {"-ignore_withheld", "-highest"}},
      {Kind::CHANGE, {"-ignore_synthetic", "-ignore_keypoint", "-intensity_max"}},
      {Kind::CHANGE, {"-ignore_overlap", "-flatten_all_points"}},
      {Kind::CHANGE, {"-ignore_first", "-ignore_single"}},
  };
  TempDir dir;
  // Points of format 3 are compressed item by item, every field at once:
  // there only a filter's one decode is new. The uncompressed records go
  // one way only: "-translate_z 0" changes none of their points.
  for (const uint8_t format : {uint8_t(6), uint8_t(8), uint8_t(10), uint8_t(3)}) {
    dir.write("in.las", layered_file(format).bytes());
    const ToolResult made = run_voxsifter({"-i", dir.file("in.las"), "-every_nth", "1", "-o", dir.file("in.vmb")});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    for (const Line& line : lines) {
      if ((format == 10 && !line.format_10) || (format == 3 && !line.format_3)) continue;
      const Thinned las = thin(dir, "las", line.args, false);
      ASSERT_FALSE(las.out.empty()) << las.run.err;
      for (const bool twice : {false, true}) {
        if ((line.kind == Kind::RULE && !twice) || (line.kind == Kind::CHANGE && twice)) continue;
        if (format == 3 && twice) continue;
        std::vector<std::string> args = line.args;
        if (twice) args.insert(args.end(), READ_TWICE.begin(), READ_TWICE.end());
        std::string shown = "format " + std::to_string(format);
        for (const std::string& a : args) shown += " " + a;
        SCOPED_TRACE(shown);
        const Thinned vmb = thin(dir, "vmb", args, false);
        EXPECT_EQ(vmb.run.exit_code, las.run.exit_code) << vmb.run.err;
        EXPECT_EQ(vmb.run.err.find("ERROR"), std::string::npos) << vmb.run.err;
        EXPECT_TRUE(vmb.out == las.out);
        if (line.piped) {
          EXPECT_TRUE(thin(dir, "vmb", args, true).out == las.out);
        }
      }
    }
  }
}

// Layer output reads every file twice; its layers of compressed input are
// those of uncompressed records. The inputs lie in two directories under the
// same name, so that the command lines the layers record are the same.
TEST(SelectiveFirstPass, LayerOutputRecordsWhatUncompressedRecordsGive) {
  const std::vector<std::string> lines[] = {
      {},
      {"-intensity_max", "-keypoint"},
      {"-keep_class", "0", "2", "5", "-drop_z_below", "1.5", "-highest"},
      {"-copy_attribute_into_intensity", "0", "-intensity_min"},
      {"-ignore_class", "2", "37", "74", "-classify_as", "9"},
  };
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("las").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("vmb").c_str(), 0755), 0);
  // The layers record the header of their input: both files get it from
  // this tool.
  dir.write("fixture.las", layered_file(8).bytes());
  for (const std::string to : {"las", "vmb"}) {
    const ToolResult made =
        run_voxsifter({"-i", dir.file("fixture.las"), "-every_nth", "1", "-o", dir.file(to + "/in." + to)});
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  // Compressed records under the name of the uncompressed ones, so that the
  // layer files are named alike.
  std::filesystem::rename(dir.file("vmb/in.vmb"), dir.file("vmb/in.las"));
  for (const std::vector<std::string>& line : lines) {
    std::vector<std::string> args = {"-i", "in.las", "-olay"};
    args.insert(args.end(), line.begin(), line.end());
    std::string shown;
    for (const std::string& a : args) shown += " " + a;
    SCOPED_TRACE(shown);
    const ToolResult las = run_voxsifter_in(dir.file("las"), args);
    const ToolResult vmb = run_voxsifter_in(dir.file("vmb"), args);
    EXPECT_EQ(vmb.exit_code, las.exit_code) << vmb.err;
    EXPECT_EQ(vmb.err, las.err);
    ASSERT_TRUE(dir.exists("las/in.lay")) << las.err;
    EXPECT_TRUE(dir.read("vmb/in.lay") == dir.read("las/in.lay"));
  }
}

// A field stream damaged where the first pass of a file read twice would
// skip it (the flags, which nothing here reads): the writing pass meets the
// damage and ends the run with the error of a damaged chunk, as a first pass
// decoding every field would have; no output is left. With errors ignored
// both passes decode every field and meet the damage, as they always did.
TEST(SelectiveFirstPass, DamageInASkippedFieldIsStillReported) {
  TempDir dir;
  lasfix::LasFile f = layered_file(6);
  f.extra_bytes = 0;
  f.vlrs.clear();
  for (Point& p : f.points) p.extra_bytes.clear();
  dir.write("in.las", f.bytes());
  ASSERT_EQ(run_voxsifter({"-i", dir.file("in.las"), "-every_nth", "1", "-o", dir.file("in.vmb")}).exit_code, 0);
  std::string bytes = dir.read("in.vmb");
  // The chunk: its table's position, the first point (30 bytes), the point
  // count, the nine stream sizes, then the streams in order.
  uint32_t offset = 0;
  memcpy(&offset, &bytes[96], 4);
  const size_t sizes_at = offset + 8 + 30 + 4;
  uint32_t sizes[9];
  memcpy(sizes, &bytes[sizes_at], sizeof(sizes));
  size_t flags_at = sizes_at + sizeof(sizes) + sizes[0] + sizes[1] + sizes[2];
  ASSERT_GT(sizes[3], 0u);
  for (uint32_t k = 0; k < sizes[3]; k++) bytes[flags_at + k] = (char)(bytes[flags_at + k] ^ 0x5A);
  dir.write("in.vmb", bytes);
  const std::string damaged = "ERROR: 'end-of-file during chunk with index 0' after ";
  const ToolResult halted = run_voxsifter({"-i", dir.file("in.vmb"), "-translate_z", "0", "-o", dir.file("out.las")});
  EXPECT_EQ(halted.exit_code, 3);
  EXPECT_EQ(halted.err.rfind(damaged, 0), 0u) << halted.err;
  EXPECT_FALSE(dir.exists("out.las"));
  const ToolResult ignored =
      run_voxsifter({"-i", dir.file("in.vmb"), "-translate_z", "0", "-errors_ignore", "-o", dir.file("out.las")});
  EXPECT_EQ(ignored.exit_code, 3);
  const size_t first = ignored.err.find(damaged);
  ASSERT_NE(first, std::string::npos) << ignored.err;
  EXPECT_NE(ignored.err.find(damaged, first + 1), std::string::npos) << ignored.err;
}

}  // namespace
