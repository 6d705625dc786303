// Layer output (-olay) of the built voxsifter: the layer file written beside
// the input is read back record by record by the independent layer fixture,
// and applied with -ilay it must give what the same run writes as a point
// file. The input is never written.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/binfmt_fixture.hpp"
#include "support/las_fixture.hpp"
#include "support/lay_fixture.hpp"
#include "support/lay_fixture_attribute.hpp"
#include "support/lay_fixture_coordinate.hpp"
#include "support/lay_info.hpp"
#include "support/run_tool.hpp"
#include "support/shp_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/txt_fixture.hpp"

namespace {

using lasfix::Point;

// 400 points scattered over a 6 x 6 x 3 box (scale 0.01) so that a 1-unit
// grid holds several per voxel; intensities, returns, classes, GPS times and
// a one-byte extra attribute vary, so that every rule has its own survivors.
lasfix::LasFile scattered_file() {
  lasfix::LasFile f;
  f.header.point_data_format = 1;
  lasfix::ExtraBytesAttribute attribute;
  attribute.data_type = 1;
  attribute.name = "height class";
  f.vlrs.push_back({"LASF_Spec", 4, lasfix::extra_bytes_payload({attribute})});
  f.extra_bytes = 1;
  uint32_t state = 12345;
  auto next = [&state](uint32_t range) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % range;
  };
  for (int i = 0; i < 400; i++) {
    Point p;
    p.X = (int32_t)next(600);
    p.Y = (int32_t)next(600);
    p.Z = (int32_t)next(300);
    p.intensity = (uint16_t)next(1000);
    p.number_of_returns = (uint8_t)(1 + next(3));
    p.return_number = (uint8_t)(1 + next(p.number_of_returns));
    p.classification = (uint8_t)(1 + next(5));
    p.gps_time = 1000.0 + 0.5 * i;
    p.extra_bytes = std::string(1, (char)next(200));
    f.points.push_back(p);
  }
  return f;
}

// The header of a layer file and its records, as the fixture reads them.
struct ReadLayers {
  uint32_t num_layers = 0;
  uint32_t offset_to_layers = 0;
  std::vector<layfix::ParsedLayer> layers;
};

ReadLayers read_layers(const std::string& bytes) {
  ReadLayers r;
  EXPECT_GE(bytes.size(), 276u);
  if (bytes.size() < 276) return r;
  EXPECT_EQ(bytes.substr(0, 8), std::string("LAYF") + "BIN\n");
  r.num_layers = lasfix::get_u32(bytes, 16);
  r.offset_to_layers = lasfix::get_u32(bytes, 20);
  size_t at = r.offset_to_layers;
  for (uint32_t k = 0; k < r.num_layers; k++) {
    r.layers.push_back(layfix::parse_layer(bytes, at));
    at += (size_t)r.layers.back().size;
  }
  // Nothing lies behind the layers counted.
  EXPECT_EQ(at, bytes.size());
  return r;
}

std::vector<uint32_t> types(const ReadLayers& r) {
  std::vector<uint32_t> t;
  for (const layfix::ParsedLayer& layer : r.layers) t.push_back(layer.type);
  return t;
}

std::vector<std::string> with(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

ToolResult run_in(const TempDir& dir, const std::vector<std::string>& args) {
  ToolRun run;
  run.args = args;
  run.cwd = dir.path();
  return run_tool(run);
}

std::string done(const std::string& name) { return "done with '" + name + "'. total time T sec.\n"; }

// Points of a written point file.
std::vector<Point> points_of(const TempDir& dir, const std::string& name) {
  EXPECT_TRUE(dir.exists(name)) << name;
  if (!dir.exists(name)) return {};
  return lasfix::parse(dir.read(name)).points;
}

// ------------------------------------------------------------ every rule

struct RuleCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class LayerOfEveryRule : public ::testing::TestWithParam<RuleCase> {};

// The layer file holds one delete layer and no point file is written; the
// points read through it are those of the thinned copy, in its order.
TEST_P(LayerOfEveryRule, AppliedGivesTheThinnedCopy) {
  const RuleCase& c = GetParam();
  TempDir dir;
  const std::string las = scattered_file().bytes();
  dir.write("in.las", las);
  ToolResult r = run_in(dir, with({"-i", "in.las", "-olay"}, c.args));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(without_times(r.err), LAY_INFO + done("in.lay"));
  EXPECT_FALSE(dir.exists("out.las"));
  EXPECT_FALSE(dir.exists("in_1.las"));
  ASSERT_TRUE(dir.exists("in.lay"));
  const ReadLayers read = read_layers(dir.read("in.lay"));
  EXPECT_EQ(read.num_layers, 1u);
  EXPECT_EQ(read.offset_to_layers, 276u);
  EXPECT_EQ(types(read), std::vector<uint32_t>{16});
  ASSERT_EQ(read.layers.size(), 1u);
  // The tool's command line as typed describes the layer.
  std::string command = std::string(VOXSIFTER_BINARY) + " -i in.las -olay";
  for (const std::string& arg : c.args) command += " " + arg;
  EXPECT_EQ(read.layers[0].description, command);

  r = run_in(dir, {"-i", "in.las", "-ilay", "-every_nth", "1", "-o", "a.las"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  r = run_in(dir, with({"-i", "in.las", "-o", "b.las"}, c.args));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<Point> thinned = points_of(dir, "b.las");
  EXPECT_LT(thinned.size(), 400u);
  EXPECT_GT(thinned.size(), 0u);
  EXPECT_EQ(points_of(dir, "a.las"), thinned);
  EXPECT_EQ(dir.read("in.las"), las);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LayerOfEveryRule,
    ::testing::Values(RuleCase{"first", {"-step", "1"}}, RuleCase{"highest", {"-step", "1", "-highest"}},
                      RuleCase{"lowest", {"-step", "1", "-lowest"}}, RuleCase{"closest", {"-step", "1", "-closest"}},
                      RuleCase{"intensity_max", {"-step", "1", "-intensity_max"}},
                      RuleCase{"intensity_min", {"-step", "1", "-intensity_min"}},
                      RuleCase{"return_max", {"-step", "1", "-return_max"}},
                      RuleCase{"return_min", {"-step", "1", "-return_min"}},
                      RuleCase{"attribute_max", {"-step", "1", "-attribute_max", "0"}},
                      RuleCase{"attribute_min", {"-step", "1", "-attribute_min", "0"}},
                      RuleCase{"random_cell", {"-step", "1", "-random_cell_occurrence", "-seed", "7"}},
                      RuleCase{"vertical_step", {"-step", "2", "-step_z", "0.5"}}, RuleCase{"default_steps", {}},
                      RuleCase{"every_nth", {"-every_nth", "3"}},
                      RuleCase{"random_nth", {"-random_nth", "3", "-seed", "5"}},
                      // Ignored points are kept and coded no bit.
                      RuleCase{"ignore_class", {"-step", "1", "-ignore_class", "2"}}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------- layers in front of it

struct FrontCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<uint32_t> types;
};

void PrintTo(const FrontCase& c, std::ostream* os) { *os << c.name; }

class LayersInFront : public ::testing::TestWithParam<FrontCase> {};

// The reader's filter, then its transform, go in front of the delete layer
// as layers of their own, so that applying the file gives the points the run
// saw. A filter hands the layer writer the points it lets through, and as
// many are expected: no word of a write cut short.
TEST_P(LayersInFront, AppliedGivesTheThinnedCopy) {
  const FrontCase& c = GetParam();
  TempDir dir;
  const lasfix::LasFile file = scattered_file();
  const std::string las = file.bytes();
  dir.write("in.las", las);
  ToolResult r = run_in(dir, with({"-i", "in.las", "-olay"}, c.args));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(without_times(r.err), LAY_INFO + done("in.lay"));
  ASSERT_TRUE(dir.exists("in.lay"));
  const ReadLayers read = read_layers(dir.read("in.lay"));
  EXPECT_EQ(read.num_layers, c.types.size());
  EXPECT_EQ(types(read), c.types);

  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-ilay", "-every_nth", "1", "-o", "a.las"}).exit_code, 0);
  ASSERT_EQ(run_in(dir, with({"-i", "in.las", "-o", "b.las"}, c.args)).exit_code, 0);
  const std::vector<Point> thinned = points_of(dir, "b.las");
  EXPECT_GT(thinned.size(), 0u);
  EXPECT_EQ(points_of(dir, "a.las"), thinned);
  EXPECT_EQ(dir.read("in.las"), las);
}

INSTANTIATE_TEST_SUITE_P(
    Options, LayersInFront,
    ::testing::Values(FrontCase{"filter", {"-keep_class", "2", "-step", "1"}, {64, 16}},
                      FrontCase{"filter_by_height", {"-drop_z_below", "1.5", "-every_nth", "2"}, {64, 16}},
                      FrontCase{"transform", {"-translate_xyz", "1.5", "0", "-2", "-step", "1"}, {128, 16}},
                      FrontCase{"filter_and_transform",
                                {"-scale_intensity", "2", "-keep_class", "2", "-step", "1", "-highest"},
                                {64, 128, 16}}),
    [](const ::testing::TestParamInfo<FrontCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------ changes of the survivors

struct ChangeCase {
  const char* name;
  std::vector<std::string> args;
  // type and fields of each layer written, in order
  std::vector<std::pair<uint32_t, uint32_t>> layers;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class LayerOfSurvivorChanges : public ::testing::TestWithParam<ChangeCase> {};

// A marking option records its flag or class as a layer, and the values the
// survivors are given go into layers of their own behind the delete or
// marking layer: applied, the layer file gives the points the same run writes
// as a point file. With a marking option every point is kept, the survivors
// as that run writes them (points the ignore rules name keep what they had).
TEST_P(LayerOfSurvivorChanges, AppliedGivesWhatTheRunWrites) {
  const ChangeCase& c = GetParam();
  TempDir dir;
  const lasfix::LasFile file = scattered_file();
  const std::string las = file.bytes();
  dir.write("in.las", las);
  ToolResult r = run_in(dir, with({"-i", "in.las", "-step", "1", "-olay"}, c.args));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(without_times(r.err), LAY_INFO + done("in.lay"));
  const ReadLayers read = read_layers(dir.read("in.lay"));
  std::vector<std::pair<uint32_t, uint32_t>> layers;
  for (const layfix::ParsedLayer& layer : read.layers) layers.push_back({layer.type, layer.fields});
  EXPECT_EQ(layers, c.layers);

  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-ilay", "-every_nth", "1", "-o", "a.las"}).exit_code, 0);
  ASSERT_EQ(run_in(dir, with({"-i", "in.las", "-step", "1", "-o", "b.las"}, c.args)).exit_code, 0);
  const std::vector<Point> written = points_of(dir, "b.las");
  std::vector<Point> expected = written;
  if (c.layers[0].first != 16) {
    // Every point, each survivor as written (GPS times tell the points apart).
    expected = file.points;
    size_t marked = 0;
    for (const Point& survivor : written) {
      for (Point& p : expected) {
        if (p.gps_time == survivor.gps_time) {
          marked += !(p == survivor);
          p = survivor;
        }
      }
    }
    EXPECT_GT(marked, 0u);
  }
  EXPECT_LT(written.size(), 400u);
  EXPECT_EQ(points_of(dir, "a.las"), expected);
  EXPECT_EQ(dir.read("in.las"), las);
}

INSTANTIATE_TEST_SUITE_P(
    Options, LayerOfSurvivorChanges,
    ::testing::Values(
        ChangeCase{"withheld", {"-withheld"}, {{1, 512}}}, ChangeCase{"keypoint", {"-keypoint"}, {{1, 2048}}},
        ChangeCase{"classify_as", {"-classify_as", "7"}, {{1, 256}}},
        ChangeCase{"withheld_ignoring_class", {"-withheld", "-ignore_class", "2"}, {{1, 512}}},
        ChangeCase{"count_to_intensity", {"-count_to_intensity"}, {{16, 0}, {1, 8}}},
        ChangeCase{"count_to_user_byte", {"-count_to_user_byte", "-highest"}, {{16, 0}, {1, 0x4000}}},
        // The count goes into the user data only.
        ChangeCase{"count_to_both", {"-count_to_user_byte", "-count_to_intensity"}, {{16, 0}, {1, 0x4000}}},
        ChangeCase{"use_cell_center", {"-use_cell_center"}, {{16, 0}, {2, 7}}},
        ChangeCase{"flatten_points", {"-flatten_points"}, {{16, 0}, {1, 4}}},
        ChangeCase{"centre_and_flat", {"-use_cell_center", "-flatten_points", "-count_to_intensity"},
                   {{16, 0}, {1, 8}, {2, 7}}},
        // Ignored points are flattened too, and kept.
        ChangeCase{"flatten_all_points", {"-flatten_all_points", "-ignore_class", "2"}, {{16, 0}, {1, 4}}},
        ChangeCase{"withheld_and_counted", {"-withheld", "-count_to_intensity", "-use_cell_center"},
                   {{1, 512}, {1, 8}, {2, 7}}},
        // The survivors become class 2, which the rules leave out: the
        // layers behind do not go by the rules.
        ChangeCase{"classified_into_the_ignored_class",
                   {"-classify_as", "2", "-ignore_class", "2", "-count_to_user_byte", "-flatten_all_points"},
                   {{1, 256}, {1, 0x4000}, {1, 4}}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// A layer changes the z of the point record, not the attribute that stands
// in for z: the change is refused rather than recorded where it would not
// show, and no layer file is written.
TEST(LayerOutput, ZTakenFromAnAttributeIsNotMoved) {
  TempDir dir;
  lasfix::LasFile file = scattered_file();
  // Whole units of z, within the header's box.
  for (Point& p : file.points) p.extra_bytes = std::string(1, (char)(p.Z / 100));
  const std::string las = file.bytes();
  dir.write("in.las", las);
  for (const std::string option : {"-use_cell_center", "-flatten_points", "-flatten_all_points"}) {
    SCOPED_TRACE(option);
    ToolResult r = run_in(dir, {"-i", "in.las", "-z_from_attribute", "0", "-step", "1", option, "-olay"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, LAY_INFO + "ERROR: '" + option +
                         "' cannot be recorded as a layer of 'in.las' whose z is taken from an attribute\n");
    EXPECT_FALSE(dir.exists("in.lay"));
  }
  // The count is recorded as for any point.
  ToolResult r = run_in(dir, {"-i", "in.las", "-z_from_attribute", "0", "-step", "1", "-count_to_intensity", "-olay"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(types(read_layers(dir.read("in.lay"))), (std::vector<uint32_t>{16, 1}));
  EXPECT_EQ(dir.read("in.las"), las);
}

// ---------------------------------------------------- point output options

struct PointOutputCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> not_written;  // files a point output would have been
};

void PrintTo(const PointOutputCase& c, std::ostream* os) { *os << c.name; }

class PointOutputWithLayers : public ::testing::TestWithParam<PointOutputCase> {};

// Layer output writes no points: the point output options are ignored with
// one warning, the layer file is written as without them, and the closing
// line names it.
TEST_P(PointOutputWithLayers, IsIgnoredWithAWarning) {
  const PointOutputCase& c = GetParam();
  TempDir dir;
  const std::string las = scattered_file().bytes();
  dir.write("in.las", las);
  ASSERT_EQ(mkdir(dir.file("odir").c_str(), 0755), 0);
  ToolResult r = run_in(dir, with({"-i", "in.las", "-step", "1", "-olay"}, c.args));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(without_times(r.err),
            LAY_INFO + "WARNING: point output options are ignored when layers are written with '-olay'\n" +
                done("in.lay"));
  EXPECT_EQ(r.out, "");
  for (const std::string& name : c.not_written) EXPECT_FALSE(dir.exists(name)) << name;
  EXPECT_EQ(types(read_layers(dir.read("in.lay"))), std::vector<uint32_t>{16});
  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-ilay", "-every_nth", "1", "-o", "a.las"}).exit_code, 0);
  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-step", "1", "-o", "b.las"}).exit_code, 0);
  EXPECT_EQ(points_of(dir, "a.las"), points_of(dir, "b.las"));
  EXPECT_EQ(dir.read("in.las"), las);
}

INSTANTIATE_TEST_SUITE_P(
    Options, PointOutputWithLayers,
    ::testing::Values(PointOutputCase{"o", {"-o", "out.las"}, {"out.las"}},
                      PointOutputCase{"otxt", {"-otxt"}, {"in_1.txt", "in.txt"}},
                      PointOutputCase{"o_and_otxt", {"-o", "out.txt", "-otxt"}, {"out.txt"}},
                      PointOutputCase{"nil", {"-nil"}, {"in_1.las"}},
                      PointOutputCase{"odir", {"-odir", "odir", "-ovmb"}, {"odir/in.vmb", "odir/in_1.vmb"}}),
    [](const ::testing::TestParamInfo<PointOutputCase>& info) { return std::string(info.param.name); });

// A pipe fed by -stdout would get no points: the combination is refused
// before any file is read, and nothing is written anywhere.
TEST(LayerOutput, StdoutIsRefused) {
  TempDir dir;
  const std::string las = scattered_file().bytes();
  dir.write("in.las", las);
  ToolResult r = run_in(dir, {"-i", "in.las", "-step", "1", "-olay", "-stdout"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, LAY_INFO +
                       "ERROR: '-stdout' cannot be combined with '-olay': layers are written into the layer file and "
                       "no points to the standard output\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(dir.exists("in.lay"));
  EXPECT_EQ(dir.read("in.las"), las);
}

// Over several cores the warning comes once, from the process that hands
// out the files: the children are not given the point output options.
TEST(LayerOutput, PointOutputOptionsOverCores) {
  TempDir dir;
  const std::string las = scattered_file().bytes();
  dir.write("a.las", las);
  dir.write("b.las", las);
  ToolResult r = run_in(dir, {"-i", "a.las", "b.las", "-step", "1", "-olay", "-o", "out.las", "-cores", "2"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string warning = "WARNING: point output options are ignored when layers are written with '-olay'\n";
  const size_t first = r.err.find(warning);
  EXPECT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(warning, first + 1), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("out.las"), std::string::npos) << r.err;
  EXPECT_NE(without_times(r.err).find(done("a.lay")), std::string::npos) << r.err;
  EXPECT_NE(without_times(r.err).find(done("b.lay")), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("out.las"));
  EXPECT_EQ(read_layers(dir.read("a.lay")).num_layers, 1u);
  EXPECT_EQ(read_layers(dir.read("b.lay")).num_layers, 1u);
}

// ------------------------------------------------------------- appending

// With -ilay the new layers go behind the layers read: a second thinning of
// the thinned points. -ilay 1 reads the first layer only, and a run on it
// replaces the second layer; the file then ends where the new layer ends.
TEST(LayerOutput, AppendsBehindTheLayersRead) {
  TempDir dir;
  const std::string las = scattered_file().bytes();
  dir.write("in.las", las);
  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-step", "1", "-olay"}).exit_code, 0);
  ToolResult r = run_in(dir, {"-i", "in.las", "-ilay", "-step", "2", "-olay"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(without_times(r.err), LAY_INFO + done("in.lay"));
  ReadLayers read = read_layers(dir.read("in.lay"));
  EXPECT_EQ(read.num_layers, 2u);
  EXPECT_EQ(types(read), (std::vector<uint32_t>{16, 16}));

  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-step", "1", "-o", "once.las"}).exit_code, 0);
  ASSERT_EQ(run_in(dir, {"-i", "once.las", "-step", "2", "-o", "twice.las"}).exit_code, 0);
  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-ilay", "-every_nth", "1", "-o", "a.las"}).exit_code, 0);
  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-ilay", "1", "-every_nth", "1", "-o", "first.las"}).exit_code, 0);
  const std::vector<Point> twice = points_of(dir, "twice.las");
  EXPECT_LT(twice.size(), points_of(dir, "once.las").size());
  EXPECT_EQ(points_of(dir, "a.las"), twice);
  EXPECT_EQ(points_of(dir, "first.las"), points_of(dir, "once.las"));

  // The second layer replaced: a coarser thinning of the first layer's points.
  r = run_in(dir, {"-i", "in.las", "-ilay", "1", "-step", "3", "-olay"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  read = read_layers(dir.read("in.lay"));
  EXPECT_EQ(read.num_layers, 2u);
  ASSERT_EQ(run_in(dir, {"-i", "once.las", "-step", "3", "-o", "coarse.las"}).exit_code, 0);
  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-ilay", "-every_nth", "1", "-o", "c.las"}).exit_code, 0);
  EXPECT_EQ(points_of(dir, "c.las"), points_of(dir, "coarse.las"));
  EXPECT_EQ(dir.read("in.las"), las);
}

// ------------------------------------------ applied as the run they record

// Pulses of one to five returns as an airborne scanner records them: the
// returns of a pulse share its GPS time and lie along its beam, falling from
// the canopy to the ground (class 2 for the last of several); some pulses
// share the time of the pulse before, some hit the place of an earlier pulse
// again, and a few points are recorded twice. Some 500 points over 8 x 8 m
// (scale 0.01), so that 2 m voxels hold many and 1 m voxels several. A first
// attribute byte takes the height in decimetres, a second varies.
lasfix::LasFile pulses_file(uint8_t version_minor, uint8_t format, uint16_t extra_bytes) {
  lasfix::LasFile f;
  f.header.version_minor = version_minor;
  f.header.point_data_format = format;
  f.header.x_offset = 500000;
  f.header.y_offset = 4000000;
  if (extra_bytes > 0) {
    std::vector<lasfix::ExtraBytesAttribute> attributes(extra_bytes);
    for (uint16_t a = 0; a < extra_bytes; a++) {
      attributes[a].data_type = 1;
      attributes[a].name = "attribute " + std::to_string(a);
    }
    f.vlrs.push_back({"LASF_Spec", 4, lasfix::extra_bytes_payload(attributes)});
    f.extra_bytes = extra_bytes;
  }
  const bool extended = format >= 6;
  uint32_t state = 20240611u + format;
  auto next = [&state](uint32_t range) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % range;
  };
  std::vector<std::array<int32_t, 2>> places;
  double time = 250000.0;
  for (int pulse = 0; pulse < 240; pulse++) {
    static constexpr int RETURNS[10] = {1, 1, 1, 1, 2, 2, 2, 3, 4, 5};
    const int returns = RETURNS[next(10)];
    std::array<int32_t, 2> place = {(int32_t)next(800), (int32_t)next(800)};
    if (pulse % 11 == 10) place = places[next((uint32_t)places.size())];
    places.push_back(place);
    if (pulse % 7 != 6) time += 0.00002 * (1 + next(3));
    const int32_t ground = (int32_t)next(150);
    const int32_t top = ground + 300 + (int32_t)next(1500);
    for (int r = 0; r < returns; r++) {
      Point p;
      p.X = place[0] + 3 * r;
      p.Y = place[1] - 2 * r;
      p.Z = returns == 1 ? (next(2) ? ground : top) : top - (top - ground) * r / (returns - 1);
      p.return_number = (uint8_t)(r + 1);
      p.number_of_returns = (uint8_t)returns;
      p.classification = (uint8_t)((returns > 1 && r == returns - 1) ? 2 : (extended && next(8) == 0 ? 45 : 1 + next(5)));
      p.intensity = (uint16_t)next(4000);
      p.scan_angle = (int16_t)(extended ? (int)next(5001) - 2500 : (int)next(41) - 20);
      p.user_data = (uint8_t)next(256);
      p.point_source_ID = (uint16_t)(7 + pulse / 100);
      p.scan_direction_flag = pulse & 1;
      p.edge_of_flight_line = pulse % 13 == 0;
      p.withheld = next(40) == 0;
      p.keypoint = next(50) == 0;
      p.synthetic = next(60) == 0;
      p.overlap = extended && next(20) == 0;
      p.scanner_channel = extended ? (uint8_t)(pulse & 1) : 0;
      p.gps_time = time;
      p.red = (uint16_t)next(65536);
      p.green = (uint16_t)next(65536);
      p.blue = (uint16_t)next(65536);
      p.nir = (uint16_t)next(65536);
      for (uint16_t a = 0; a < extra_bytes; a++) p.extra_bytes += (char)(a == 0 ? p.Z / 10 : next(256));
      f.points.push_back(p);
      if (next(40) == 0) f.points.push_back(p);
    }
  }
  return f;
}

struct ShapeCase {
  const char* name;
  uint8_t version_minor;
  uint8_t format;
  uint16_t extra_bytes;
  bool vmb;         // the input compressed
  bool every_rule;  // else a few rules of each kind
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

// Writes the file of the shape (as in.las, or in.vmb made of it); its name.
std::string write_shape(const TempDir& dir, const ShapeCase& c) {
  dir.write("in.las", pulses_file(c.version_minor, c.format, c.extra_bytes).bytes());
  if (!c.vmb) return "in.las";
  EXPECT_EQ(run_in(dir, {"-i", "in.las", "-every_nth", "1", "-o", "in.vmb"}).exit_code, 0);
  std::remove(dir.file("in.las").c_str());
  return "in.vmb";
}

class LayersAppliedAlone : public ::testing::TestWithParam<ShapeCase> {};

// Applied with no thinning of its own (no rule, step or n-th mode, no change
// of survivors), the layer file gives the file the recorded run writes, byte
// for byte: the layers are the whole thinning. Thinned again by the default
// rule over the survivors' box, they would lose survivors of every rule.
TEST_P(LayersAppliedAlone, GiveTheFileOfTheRunTheyRecord) {
  const ShapeCase& c = GetParam();
  TempDir dir;
  const std::string input = write_shape(dir, c);
  const std::string bytes = dir.read(input);
  std::vector<std::vector<std::string>> rules = {
      {},
      {"-highest"},
      {"-return_max"},
      {"-every_nth", "3"},
      {"-random_cell_occurrence", "-seed", "7"},
      {"-count_to_intensity", "-step", "1"},
  };
  const std::vector<std::vector<std::string>> more = {
      {"-lowest"},
      {"-lowest"},
      {"-closest"},
      {"-intensity_max"},
      {"-intensity_min"},
      {"-return_min"},
      {"-step", "1", "-step_z", "0.5"},
      {"-every_nth", "2"},
      {"-random_nth", "3", "-seed", "5"},
      {"-count_to_user_byte", "-use_cell_center", "-highest"},
      {"-flatten_points", "-step", "1"},
      {"-ignore_class", "2", "-lowest"},
      {"-keep_class", "1", "2", "-closest"},
      {"-translate_z", "1.5", "-every_nth", "2"},
  };
  if (c.every_rule) rules.insert(rules.end(), more.begin(), more.end());
  if (c.extra_bytes > 1) rules.push_back({"-attribute_max", "1"});
  if (c.extra_bytes > 0) rules.push_back({"-attribute_min", "0", "-step", "1"});
  for (const std::vector<std::string>& rule : rules) {
    std::string shown;
    for (const std::string& arg : rule) shown += arg + " ";
    SCOPED_TRACE(shown);
    std::remove(dir.file("in.lay").c_str());
    ToolResult r = run_in(dir, with({"-i", input, "-olay"}, rule));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(run_in(dir, with({"-i", input, "-o", "direct.las"}, rule)).exit_code, 0);
    r = run_in(dir, {"-i", input, "-ilay", "-o", "applied.las"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(without_times(r.err), LAY_INFO + done("applied.las"));
    const std::string direct = dir.read("direct.las");
    EXPECT_LT(lasfix::parse(direct).point_count(), lasfix::parse(bytes).point_count() * 9 / 10);
    EXPECT_EQ(lasfix::parse(dir.read("applied.las")).point_count(), lasfix::parse(direct).point_count());
    EXPECT_TRUE(dir.read("applied.las") == direct);
  }
  EXPECT_EQ(dir.read(input), bytes);
}

// A marking layer keeps every point and marks the survivors: applied alone it
// gives every point, the survivors as the recorded run writes them (that run
// writes only those), the others as they were.
TEST_P(LayersAppliedAlone, MarkingLayersGiveEveryPointWithTheSurvivorsMarked) {
  const ShapeCase& c = GetParam();
  TempDir dir;
  const std::string input = write_shape(dir, c);
  ASSERT_EQ(run_in(dir, {"-i", input, "-every_nth", "1", "-o", "copy.las"}).exit_code, 0);
  const std::vector<Point> points = points_of(dir, "copy.las");
  for (const std::vector<std::string>& rule :
       std::vector<std::vector<std::string>>{{"-withheld", "-every_nth", "3"},
                                             {"-keypoint", "-ignore_class", "2", "-step", "1"},
                                             {"-classify_as", "9", "-highest", "-count_to_intensity"}}) {
    SCOPED_TRACE(rule[0] + " " + (rule.size() > 1 ? rule[1] : ""));
    std::remove(dir.file("in.lay").c_str());
    ASSERT_EQ(run_in(dir, with({"-i", input, "-olay"}, rule)).exit_code, 0);
    ASSERT_EQ(run_in(dir, with({"-i", input, "-o", "direct.las"}, rule)).exit_code, 0);
    ToolResult r = run_in(dir, {"-i", input, "-ilay", "-o", "applied.las"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<Point> marked = points_of(dir, "direct.las");
    const std::vector<Point> applied = points_of(dir, "applied.las");
    ASSERT_EQ(applied.size(), points.size());
    // The marked survivors, in their order, among points otherwise unchanged.
    size_t found = 0;
    for (size_t i = 0; i < applied.size(); i++) {
      if (found < marked.size() && applied[i] == marked[found]) {
        found++;
      } else {
        EXPECT_EQ(applied[i], points[i]) << i;
      }
    }
    EXPECT_EQ(found, marked.size());
    EXPECT_LT(marked.size(), points.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LayersAppliedAlone,
                         ::testing::Values(ShapeCase{"las12_format1", 2, 1, 0, false, true},
                                           ShapeCase{"las12_format3_attributes", 2, 3, 2, false, false},
                                           ShapeCase{"las14_format6", 4, 6, 0, false, true},
                                           ShapeCase{"las14_format7_attribute", 4, 7, 1, false, false},
                                           ShapeCase{"las14_format8", 4, 8, 0, false, false},
                                           ShapeCase{"vmb_of_format1", 2, 1, 0, true, false},
                                           ShapeCase{"vmb_of_format8", 4, 8, 0, true, false}),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// A thinning given with -ilay thins the points the layers keep as it would a
// file of them: points a layer deletes take no part, and the layers' header
// (the survivors' box) lays the grid. Recorded as layers behind those read,
// it gives the same file applied alone.
TEST(LayersApplied, ThinnedAgainAsTheFileOfTheirPoints) {
  TempDir dir;
  const lasfix::LasFile file = pulses_file(4, 6, 0);
  dir.write("in.las", file.bytes());
  for (const std::vector<std::string>& first :
       std::vector<std::vector<std::string>>{{"-every_nth", "2"}, {"-step", "1", "-highest"}}) {
    for (const std::vector<std::string>& second : std::vector<std::vector<std::string>>{
             {"-step", "2"}, {"-lowest"}, {"-step", "1.5", "-closest"}, {"-every_nth", "3"}, {"-random_nth", "2"}}) {
      SCOPED_TRACE(first[1] + " then " + second[0]);
      std::remove(dir.file("in.lay").c_str());
      ASSERT_EQ(run_in(dir, with({"-i", "in.las", "-olay"}, first)).exit_code, 0);
      ASSERT_EQ(run_in(dir, with({"-i", "in.las", "-o", "once.las"}, first)).exit_code, 0);
      ASSERT_EQ(run_in(dir, with({"-i", "once.las", "-o", "twice.las"}, second)).exit_code, 0);
      ToolResult r = run_in(dir, with({"-i", "in.las", "-ilay", "-o", "thinned.las"}, second));
      EXPECT_EQ(r.exit_code, 0) << r.err;
      const std::vector<Point> twice = points_of(dir, "twice.las");
      EXPECT_LT(twice.size(), points_of(dir, "once.las").size());
      EXPECT_EQ(points_of(dir, "thinned.las"), twice);
      r = run_in(dir, with({"-i", "in.las", "-ilay", "-olay"}, second));
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(read_layers(dir.read("in.lay")).num_layers, 2u);
      r = run_in(dir, {"-i", "in.las", "-ilay", "-o", "applied.las"});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_TRUE(dir.read("applied.las") == dir.read("thinned.las"));
    }
  }
}

// ------------------------------------------------ the projection of the run

// The records of a file without their descriptions (user id, record id,
// payload), sorted: a removed record's slot takes the last one, so their
// order says nothing.
using Record = std::tuple<std::string, uint16_t, std::string>;
template <class Records>
std::vector<Record> sorted_records(const Records& records) {
  std::vector<Record> out;
  for (const auto& r : records) out.emplace_back(r.user_id, r.record_id, r.payload);
  std::sort(out.begin(), out.end());
  return out;
}

struct ProjectionCase {
  const char* name;
  uint8_t version_minor, format;
  std::vector<lasfix::Vlr> vlrs;
  std::vector<lasfix::Evlr> evlrs;
  std::vector<std::string> args;
  std::string warning;  // of the direct run and of the -olay run, "%s" the output
  std::vector<uint16_t> records;  // the LASF_Projection records the output holds
};

void PrintTo(const ProjectionCase& c, std::ostream* os) { *os << c.name; }

class LayerOfTheProjection : public ::testing::TestWithParam<ProjectionCase> {};

// A projection option of a layer output run is recorded as the header change
// it is: the layer file applied gives the records of the same run's point
// output (its GeoTIFF keys and doubles in place of every projection record
// of the input, WKT as VLR or EVLR under any user id, GeoTIFF records as
// EVLR, and the WKT bit cleared; or no projection record where the option
// has no keys), and the points it writes.
TEST_P(LayerOfTheProjection, AppliedGivesTheRecordsOfThePointOutput) {
  const ProjectionCase& c = GetParam();
  lasfix::LasFile file;
  file.header.version_minor = c.version_minor;
  file.header.point_data_format = c.format;
  file.header.global_encoding = 0x10 | 0x1;  // WKT, GPS standard time
  file.vlrs = c.vlrs;
  file.evlrs = c.evlrs;
  for (uint32_t n = 0; n < 216; n++) {
    Point p = lasfix::varied_point(c.format, n);
    p.X = 100 * (int32_t)(n % 6);
    p.Y = 100 * (int32_t)(n / 6 % 6);
    p.Z = 100 * (int32_t)(n / 36);
    file.points.push_back(p);
  }
  TempDir dir;
  const std::string las = file.bytes();
  dir.write("in.las", las);
  auto warned = [&c](const std::string& output) {
    std::string w = c.warning;
    if (w.find("%s") != std::string::npos) w.replace(w.find("%s"), 2, output);
    return w;
  };
  ToolResult r = run_in(dir, with({"-i", "in.las", "-o", "direct.las"}, c.args));
  EXPECT_EQ(r.exit_code, c.warning.empty() ? 0 : 1) << r.err;
  EXPECT_EQ(without_times(r.err), warned("direct.las") + done("direct.las"));
  r = run_in(dir, with({"-i", "in.las", "-olay"}, c.args));
  EXPECT_EQ(r.exit_code, c.warning.empty() ? 0 : 1) << r.err;
  EXPECT_EQ(without_times(r.err), LAY_INFO + warned("in.lay") + done("in.lay"));
  r = run_in(dir, {"-i", "in.las", "-ilay", "-every_nth", "1", "-o", "applied.las"});
  EXPECT_EQ(r.exit_code, 0) << r.err;

  ASSERT_TRUE(dir.exists("direct.las") && dir.exists("applied.las"));
  const lasfix::Parsed direct = lasfix::parse(dir.read("direct.las"));
  const lasfix::Parsed applied = lasfix::parse(dir.read("applied.las"));
  std::vector<uint16_t> projection;
  for (const lasfix::Vlr& v : direct.vlrs) {
    if (v.user_id == "LASF_Projection" || v.record_id == 2112) projection.push_back(v.record_id);
  }
  std::sort(projection.begin(), projection.end());
  EXPECT_EQ(projection, c.records);
  EXPECT_EQ(sorted_records(applied.vlrs), sorted_records(direct.vlrs));
  EXPECT_EQ(sorted_records(applied.evlrs), sorted_records(direct.evlrs));
  EXPECT_EQ(applied.header.global_encoding, direct.header.global_encoding);
  EXPECT_EQ(direct.header.global_encoding, 0x1);
  EXPECT_LT(direct.points.size(), file.points.size());
  EXPECT_EQ(applied.points, direct.points);
  EXPECT_EQ(dir.read("in.las"), las);
}

const lasfix::Vlr SOMEONE{"someone", 7, "kept as it is"};
const std::string OLD_WKT = std::string("PROJCS[\"WGS 84 / UTM zone 33N\",GEOGCS[\"WGS 84\"]]") + '\0';

INSTANTIATE_TEST_SUITE_P(
    Projections, LayerOfTheProjection,
    ::testing::Values(
        ProjectionCase{"wkt_of_another_system",
                       4,
                       6,
                       {SOMEONE, {"LASF_Projection", 2112, OLD_WKT}},
                       {{"another_writer", 2112, OLD_WKT}, {"someone", 9, "kept too"}},
                       {"-sp83", "CA_I", "-survey_feet", "-vertical_navd88"},
                       "",
                       {34735}},
        // User-defined keys with their doubles, over stale doubles and texts
        // and keys stored as an EVLR.
        ProjectionCase{"keys_and_doubles",
                       4,
                       1,
                       {SOMEONE, {"LASF_Projection", 34736, std::string(16, '\x01')}, {"LASF_Projection", 34737, "stale|"}},
                       {{"LASF_Projection", 34735, lasfix::geo_keys_payload({{1024, 0, 1, 1}, {3072, 0, 1, 32633}})}},
                       {"-epsg", "8065", "-meter"},
                       "",
                       {34735, 34736}},
        ProjectionCase{"no_records_before", 2, 1, {SOMEONE}, {}, {"-utm", "32n"}, "", {34735}},
        // A projection without keys leaves no projection record.
        ProjectionCase{"no_keys",
                       2,
                       1,
                       {SOMEONE, {"LASF_Projection", 2112, OLD_WKT}},
                       {},
                       {"-epsg", "28992", "-wgs84"},
                       "WARNING: get_geo_keys_from_projection for generic projection not implemented\n"
                       "WARNING: '-epsg 28992' on datum 'WGS 84' cannot be written as GeoTIFF keys: '%s' has no "
                       "projection records\n",
                       {}}),
    [](const ::testing::TestParamInfo<ProjectionCase>& info) { return std::string(info.param.name); });

// A LAS 1.4 point file gets the longer layer file header with its LAS 1.4
// counts; a compressed one (in.vmb) has its layer file in.lay as well.
TEST(LayerOutput, Las14AndCompressedInput) {
  TempDir dir;
  lasfix::LasFile file = scattered_file();
  file.header.version_minor = 4;
  file.header.point_data_format = 6;
  dir.write("in.las", file.bytes());
  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-every_nth", "1", "-o", "in.vmb"}).exit_code, 0);
  for (const std::string name : {"in.las", "in.vmb"}) {
    SCOPED_TRACE(name);
    const std::string input = dir.read(name);
    ToolResult r = run_in(dir, {"-i", name, "-step", "1", "-highest", "-olay"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const ReadLayers read = read_layers(dir.read("in.lay"));
    EXPECT_EQ(read.offset_to_layers, 404u);
    EXPECT_EQ(types(read), std::vector<uint32_t>{16});
    ASSERT_EQ(run_in(dir, {"-i", name, "-ilay", "-every_nth", "1", "-o", "a.las"}).exit_code, 0);
    ASSERT_EQ(run_in(dir, {"-i", name, "-step", "1", "-highest", "-o", "b.las"}).exit_code, 0);
    const std::vector<Point> thinned = points_of(dir, "b.las");
    EXPECT_LT(thinned.size(), 400u);
    EXPECT_EQ(points_of(dir, "a.las"), thinned);
    EXPECT_EQ(dir.read(name), input);
  }
}

// -olaydir puts the layer file there, and -ilaydir finds it.
TEST(LayerOutput, DirectoryOfItsOwn) {
  TempDir dir;
  const std::string las = scattered_file().bytes();
  dir.write("in.las", las);
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  ToolResult r = run_in(dir, {"-i", "in.las", "-step", "1", "-olay", "-olaydir", "out"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(without_times(r.err), LAY_INFO + done("out/in.lay"));
  EXPECT_TRUE(dir.exists("out/in.lay"));
  EXPECT_FALSE(dir.exists("in.lay"));
  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-ilay", "-ilaydir", "out", "-every_nth", "1", "-o", "a.las"}).exit_code, 0);
  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-step", "1", "-o", "b.las"}).exit_code, 0);
  EXPECT_EQ(points_of(dir, "a.las"), points_of(dir, "b.las"));
  // With -ilay the layers go where they were read.
  r = run_in(dir, {"-i", "in.las", "-ilay", "-ilaydir", "out", "-step", "2", "-olay", "-olaydir", "elsewhere"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_layers(dir.read("out/in.lay")).num_layers, 2u);
  EXPECT_EQ(dir.read("in.las"), las);
}

// Text input: the layer file lies beside the text file, and a name too short
// for an extension gets ".lay" behind it.
TEST(LayerOutput, TextInput) {
  TempDir dir;
  const std::string text = txtfix::xyzi_lines(300);
  for (const std::string name : {"p.txt", "ab"}) {
    SCOPED_TRACE(name);
    const std::string lay = name == "ab" ? "ab.lay" : "p.lay";
    dir.write(name, text);
    ToolResult r = run_in(dir, {"-i", name, "-iparse", "xyzi", "-every_nth", "2", "-olay"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(without_times(r.err), LAY_INFO + "counted 300 points in populate pass.\n" + done(lay));
    ASSERT_TRUE(dir.exists(lay));
    EXPECT_EQ(types(read_layers(dir.read(lay))), std::vector<uint32_t>{16});
    ASSERT_EQ(run_in(dir, {"-i", name, "-iparse", "xyzi", "-ilay", "-every_nth", "1", "-o", "a.las"}).exit_code, 0);
    ASSERT_EQ(run_in(dir, {"-i", name, "-iparse", "xyzi", "-every_nth", "2", "-o", "b.las"}).exit_code, 0);
    const std::vector<Point> thinned = points_of(dir, "b.las");
    EXPECT_EQ(thinned.size(), 150u);
    EXPECT_EQ(points_of(dir, "a.las"), thinned);
    EXPECT_EQ(dir.read(name), text);
  }
}

// The layer file is named by the input with its extension replaced, however
// long: scan.qi has scan.lay, pts.xyzi has pts.lay, in -olaydir too, and
// -ilay (with -ilaydir) finds it there.
TEST(LayerOutput, LayerFileReplacesTheExtensionWhateverItsLength) {
  binfix::QfitFile qfit;
  for (uint32_t i = 0; i < 40; i++) qfit.records.push_back(binfix::qfit_record(i));
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> read;  // how the input is read
    const char* directory;          // of the layer file; none: beside the input
    const char* lay;
  } cases[] = {
      {"scan.qi", qfit.bytes(), {}, nullptr, "scan.lay"},
      {"pts.xyzi", txtfix::xyzi_lines(300), {"-iparse", "xyzi"}, nullptr, "pts.lay"},
      {"pts.xyzi", txtfix::xyzi_lines(300), {"-iparse", "xyzi"}, "out", "out/pts.lay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lay);
    TempDir dir;
    dir.write(c.name, c.bytes);
    std::vector<std::string> lay_output = {"-olay"}, lay_input = {"-ilay"};
    if (c.directory) {
      ASSERT_EQ(mkdir(dir.file(c.directory).c_str(), 0755), 0);
      lay_output = {"-olay", "-olaydir", c.directory};
      lay_input = {"-ilay", "-ilaydir", c.directory};
    }
    const std::vector<std::string> input = with({"-i", c.name}, c.read);
    ToolResult r = run_in(dir, with(with(input, {"-every_nth", "2"}), lay_output));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(without_times(r.err).find(done(c.lay)), std::string::npos) << r.err;
    std::set<std::string> files = {c.name, c.lay};
    EXPECT_EQ(files_in(dir), files);
    ASSERT_EQ(run_in(dir, with(with(input, lay_input), {"-every_nth", "1", "-o", "a.las"})).exit_code, 0);
    ASSERT_EQ(run_in(dir, with(input, {"-every_nth", "2", "-o", "b.las"})).exit_code, 0);
    const std::vector<Point> thinned = points_of(dir, "b.las");
    EXPECT_GT(thinned.size(), 0u);
    EXPECT_EQ(points_of(dir, "a.las"), thinned);
    EXPECT_EQ(dir.read(c.name), c.bytes);
  }
}

// ------------------------------------------------------------- bad input

// The layer file of x.lay is x.lay itself, and that of a.txt may be another
// input of the run: neither is written, whether or not errors halt the run.
TEST(LayerOutput, NeverWritesAnInput) {
  TempDir dir;
  const std::string text = txtfix::xyzi_lines(50);
  dir.write("x.lay", text);
  ToolResult r = run_in(dir, {"-i", "x.lay", "-iparse", "xyzi", "-every_nth", "2", "-olay"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, LAY_INFO +
                       "counted 50 points in populate pass.\n"
                       "ERROR: layer file 'x.lay' for 'x.lay' would overwrite the input 'x.lay'\n");
  EXPECT_EQ(dir.read("x.lay"), text);

  dir.write("a.txt", text);
  dir.write("a.lay", text);
  r = run_in(
      dir, {"-i", "a.txt", "a.lay", "-iparse", "xyzi", "-every_nth", "2", "-olay", "-olaydir", ".", "-errors_ignore"});
  EXPECT_EQ(r.exit_code, 3);
  // Refused before either is read.
  EXPECT_EQ(without_times(r.err), LAY_INFO +
                                      "ERROR: layer file './a.lay' for 'a.txt' would overwrite the input 'a.lay'\n"
                                      "ERROR: layer file './a.lay' for 'a.lay' would overwrite the input 'a.lay'\n"
                                      "done with all files. total time for 2 files T sec.\n");
  EXPECT_EQ(dir.read("a.lay"), text);
  EXPECT_EQ(dir.read("a.txt"), text);
}

// a.las and a.vmb have one layer file, a.lay: the second input's layers would
// replace the first's (or, over -cores, both would be written at once). The
// second is refused before its layer file is touched, as a second point
// output of one name is; over -cores before any child starts. A layer file
// that is another input is refused there too.
TEST(LayerOutput, InputsSharingALayerFileAreRefused) {
  TempDir dir;
  dir.write("a.las", scattered_file().bytes());
  ASSERT_EQ(run_in(dir, {"-i", "a.las", "-every_nth", "1", "-o", "a.vmb"}).exit_code, 0);
  ASSERT_EQ(run_in(dir, {"-i", "a.las", "-step", "1", "-olay"}).exit_code, 0);
  // The coded deletions of a.las's points, whatever command line describes them.
  auto deletions = [&dir]() {
    const ReadLayers read = read_layers(dir.read("a.lay"));
    EXPECT_EQ(read.num_layers, 1u);
    return read.layers.empty() ? std::string() : read.layers[0].rest;
  };
  const std::string alone = deletions();
  const std::string shared = "ERROR: layer file 'a.lay' for 'a.vmb' would overwrite the layer file for 'a.las'\n";
  // One process refuses before any layer file is written: one there stays as
  // it was, none is made; with errors ignored the first input's is written.
  const std::string before = dir.read("a.lay");
  ToolResult r = run_in(dir, {"-i", "a.las", "a.vmb", "-step", "2", "-olay"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, LAY_INFO + shared);
  EXPECT_EQ(dir.read("a.lay"), before);
  std::remove(dir.file("a.lay").c_str());
  r = run_in(dir, {"-i", "a.las", "a.vmb", "-step", "1", "-olay"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, LAY_INFO + shared);
  EXPECT_FALSE(dir.exists("a.lay"));
  r = run_in(dir, {"-i", "a.las", "a.vmb", "-step", "1", "-olay", "-errors_ignore"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(without_times(r.err),
            LAY_INFO + shared + done("a.lay") + "done with all files. total time for 2 files T sec.\n");
  EXPECT_EQ(deletions(), alone);

  std::remove(dir.file("a.lay").c_str());
  r = run_in(dir, {"-i", "a.las", "a.vmb", "-step", "1", "-olay", "-cores", "2"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, LAY_INFO + shared);
  EXPECT_FALSE(dir.exists("a.lay"));
  r = run_in(dir, {"-i", "a.las", "a.vmb", "-step", "1", "-olay", "-cores", "2", "-errors_ignore"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find(shared), std::string::npos) << r.err;
  EXPECT_EQ(deletions(), alone);

  // In a directory of their own: d1/t.las and d2/t.las both have out/t.lay.
  ASSERT_EQ(mkdir(dir.file("d1").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("d2").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
  dir.write("d1/t.las", scattered_file().bytes());
  dir.write("d2/t.las", scattered_file().bytes());
  r = run_in(dir, {"-i", "d1/t.las", "d2/t.las", "-every_nth", "2", "-olay", "-olaydir", "out", "-cores", "2"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, LAY_INFO + "ERROR: layer file 'out/t.lay' for 'd2/t.las' would overwrite the layer file for "
                              "'d1/t.las'\n");
  EXPECT_FALSE(dir.exists("out/t.lay"));

  const std::string text = txtfix::xyzi_lines(50);
  dir.write("p.txt", text);
  dir.write("p.lay", text);
  r = run_in(dir, {"-i", "p.txt", "p.lay", "-iparse", "xyzi", "-every_nth", "2", "-olay", "-cores", "2"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, LAY_INFO + "ERROR: layer file 'p.lay' for 'p.txt' would overwrite the input 'p.lay'\n");
  EXPECT_EQ(dir.read("p.lay"), text);
}

// A header that counts more points than the file holds: the layer records
// the points there are, as the thinned copy has them, whether the survivors
// are known from the first pass or by position. The layer writer says it got
// fewer points than the header counts; behind a filter, which lets fewer
// through anyway, the reader's word on the file alone tells.
TEST(LayerOutput, FileShorterThanItsHeader) {
  TempDir dir;
  lasfix::LasFile file = scattered_file();
  file.header.number_of_point_records = 410;
  const std::string las = file.bytes();
  dir.write("in.las", las);
  const std::string written = "WARNING: written 400 points but expected 410 points\n";
  const std::string short_file = "WARNING: end-of-file after 400 of 410 points for 'in.las'\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-every_nth", "3"}, std::vector<std::string>{"-step", "1"},
        std::vector<std::string>{"-keep_class", "2", "-every_nth", "3"}}) {
    SCOPED_TRACE(args[0]);
    const bool filtered = args[0] == "-keep_class";
    ToolResult r = run_in(dir, with({"-i", "in.las", "-olay"}, args));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(short_file), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("WARNING: written "), filtered ? std::string::npos : r.err.find(written)) << r.err;
    run_in(dir, {"-i", "in.las", "-ilay", "-every_nth", "1", "-o", "a.las"});
    run_in(dir, with({"-i", "in.las", "-o", "b.las"}, args));
    const std::vector<Point> thinned = points_of(dir, "b.las");
    EXPECT_GT(thinned.size(), 0u);
    EXPECT_EQ(points_of(dir, "a.las"), thinned);
  }
  EXPECT_EQ(dir.read("in.las"), las);
}

// A data frame's CSV: a header line, then "x,y,z,intensity" lines, of which
// those of the points `empty`, `empty` + `every`, ... have their intensity
// left empty.
std::string data_frame_csv(uint64_t points, uint64_t empty, uint64_t every) {
  std::string csv = "x,y,z,intensity\n";
  const std::string lines = txtfix::xyzi_lines(points);
  uint64_t line = 0;
  for (size_t at = 0; at < lines.size(); line++) {
    const size_t end = lines.find('\n', at);
    std::string fields = lines.substr(at, end - at);
    for (char& c : fields) c = c == ' ' ? ',' : c;
    if (line >= empty && (line - empty) % every == 0) fields.erase(fields.rfind(',') + 1);
    csv += fields + "\n";
    at = end + 1;
  }
  return csv;
}

// ---------------------------------------------------------- failed writes

// Layer output that cannot be written whole (a full disk, here a file-size
// limit) leaves the layer file as it was, or none where there was none, and
// no temporary file: a new layer file, one written anew, one appended to;
// while errors halt the run and with errors ignored; with the limit's signal
// ignored, or left to end the run.
TEST(LayerOutput, AFailedWriteLeavesTheLayerFileAsItWas) {
  const std::string las = scattered_file().bytes();
  const struct {
    const char* name;
    bool existing;
    std::vector<std::string> args;
  } cases[] = {
      {"new", false, {"-step", "1", "-olay"}},
      {"written anew", true, {"-step", "1", "-olay"}},
      {"appended to", true, {"-ilay", "-step", "1", "-olay"}},
  };
  const std::string failed = "ERROR: writing LAY file 'in.lay' failed: the limit of a file's size was reached\n";
  for (const auto& c : cases) {
    for (const bool go_on : {false, true}) {
      for (const bool signal_ignored : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (go_on ? " go on" : " halt") + (signal_ignored ? "" : " signal"));
        TempDir dir;
        dir.write("in.las", las);
        if (c.existing) {
          ASSERT_EQ(run_in(dir, {"-i", "in.las", "-step", "2", "-olay"}).exit_code, 0);
        }
        const std::string before = c.existing ? dir.read("in.lay") : "";
        const std::set<std::string> files = files_in(dir);
        ToolRun run;
        run.args = with({"-i", "in.las"}, c.args);
        if (go_on) run.args.push_back("-errors_ignore");
        run.cwd = dir.path();
        run.file_size_limit = 300;
        run.file_size_signal_ignored = signal_ignored;
        const ToolResult r = run_tool(run);
        EXPECT_EQ(r.exit_code, 3);
        EXPECT_EQ(without_times(r.err), LAY_INFO + failed + (go_on ? done("in.lay") : ""));
        EXPECT_EQ(files_in(dir), files);
        if (c.existing) {
          EXPECT_EQ(dir.read("in.lay"), before);
        }
      }
    }
  }
}

// Runs the built voxsifter in `dir` with its standard error going to a pipe
// that is read only once the run ended: a run that says more than the pipe
// holds waits in the middle of its pass. Once the layer file `lay` is being
// written (a temporary file beside it, or the file itself cut), or after three
// seconds in the middle of its pass (a run that writes its layer file only
// when complete shows neither), the run gets `signal_number`. Whether it
// ended by that signal.
bool killed_while_writing(const TempDir& dir, const std::vector<std::string>& args, const std::string& lay,
                          int signal_number) {
  const std::string before = dir.read(lay);
  int err[2];
  if (pipe(err) != 0) return false;
  std::vector<std::string> full = {VOXSIFTER_BINARY};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : full) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // As a shell starts a command in the foreground: a test run in the
    // background has SIGINT ignored, which the run would keep.
    signal(signal_number, SIG_DFL);
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(err[1]);
  const auto being_written = [&]() {
    for (const std::string& name : files_in(dir)) {
      if (name.rfind(lay + ".tmp", 0) == 0) return true;
    }
    return read_file(dir.file(lay)).size() != before.size();
  };
  int status = 0;
  bool ended = false;
  for (int waited = 0; waited < 3000 && !being_written(); waited += 5) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (ended) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ended) kill(pid, signal_number);
  char buffer[65536];
  while (read(err[0], buffer, sizeof(buffer)) > 0) {
  }
  close(err[0]);
  if (!ended) waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
}

// A run stopped while it writes a layer file (killed by a scheduler, or
// interrupted) leaves the layer file there as it was; one stopped by a signal
// it can catch also removes the temporary file it was writing.
TEST(LayerOutput, AStoppedRunLeavesTheLayerFileAsItWas) {
  const std::string csv = data_frame_csv(20000, 1, 2);
  const std::vector<std::string> args = {"-i", "frame.csv", "-iparse", "xyzi", "-iskip", "1", "-every_nth", "2", "-olay"};
  for (const int signal_number : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    dir.write("frame.csv", csv);
    ASSERT_EQ(run_in(dir, {"-i", "frame.csv", "-iparse", "xyzi", "-iskip", "1", "-step", "1", "-olay"}).exit_code, 1);
    const std::string before = dir.read("frame.lay");
    EXPECT_TRUE(killed_while_writing(dir, args, "frame.lay", signal_number));
    EXPECT_EQ(dir.read("frame.lay"), before);
    EXPECT_EQ(dir.read("frame.csv"), csv);
    if (signal_number != SIGKILL) {
      EXPECT_EQ(files_in(dir), (std::set<std::string>{"frame.csv", "frame.lay"}));
    }
  }
}

// A run ended by any signal whose default ends a process, while its layer
// file is written under a temporary name, removes that file and still ends
// by the signal.
TEST(LayerOutput, ARunEndedByAnySignalLeavesNoTemporaryLayerFile) {
  const std::string csv = data_frame_csv(200000, 200000, 1);
  for (const int signal_number : {SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    dir.write("frame.csv", csv);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      for (int fd : {0, 1, 2}) dup2(null, fd);
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      // As a shell starts a command: the signal's default, and no core file.
      signal(signal_number, SIG_DFL);
      const rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      execl(VOXSIFTER_BINARY, VOXSIFTER_BINARY, "-i", "frame.csv", "-iparse", "xyzi", "-iskip", "1", "-every_nth", "2",
            "-olay", (char*)nullptr);
      _exit(127);
    }
    bool stopped = false;
    int status = 0;
    while (!stopped && waitpid(pid, &status, WNOHANG) == 0) {
      for (const std::string& name : files_in(dir)) {
        if (name.rfind("frame.lay.tmp", 0) != 0) continue;
        kill(pid, signal_number);
        stopped = true;
        break;
      }
    }
    if (!stopped) GTEST_SKIP() << "the run ended before it could be stopped";
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) GTEST_SKIP() << "the run ended before it was stopped";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"frame.csv"}));
  }
}

// Piped input has no layer file beside it.
TEST(LayerOutput, PipedInputIsRefused) {
  ToolRun run;
  run.args = {"-stdin", "-every_nth", "2", "-olay"};
  run.stdin_data = scattered_file().bytes();
  ToolResult r = run_tool(run);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, LAY_INFO + "ERROR: cannot use '-olay' for piped input\n");
}

TEST(LayerOutput, DirectoryThatIsNotThere) {
  TempDir dir;
  dir.write("in.las", scattered_file().bytes());
  ToolResult r = run_in(dir, {"-i", "in.las", "-step", "1", "-olay", "-olaydir", "nodir"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, LAY_INFO + "ERROR: cannot open file 'nodir/in.lay'\n");
  r = run_in(dir, {"-i", "in.las", "-step", "1", "-olay", "-olaydir", "nodir", "-errors_ignore"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, LAY_INFO + "ERROR: cannot open file 'nodir/in.lay'\nERROR: opening lasmodify file for 'in.las'\n");
  EXPECT_FALSE(dir.exists("in.lay"));
}

// A layer file of another point file is neither applied nor appended to, and
// stays as it was.
TEST(LayerOutput, ForeignLayerFileIsLeftAlone) {
  TempDir dir;
  const lasfix::Built las = scattered_file().build();
  dir.write("in.las", las.bytes);
  layfix::LayFile lay = layfix::for_las(las);
  lay.header.copy.file_source_ID = 7;
  lay.layers.push_back(layfix::filter("-keep_class 2"));
  dir.write("in.lay", lay.bytes());
  ToolResult r = run_in(dir, {"-i", "in.las", "-ilay", "-step", "1", "-olay"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, LAY_INFO + "ERROR: mismatch in header file_source_ID (LAY 7 LAS 0)\n");
  r = run_in(dir, {"-i", "in.las", "-ilay", "-step", "1", "-olay", "-errors_ignore"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, LAY_INFO +
                       "ERROR: mismatch in header file_source_ID (LAY 7 LAS 0)\n"
                       "ERROR: reading and checking LAY header\n"
                       "WARNING: could not open LAY file ... skipping\n"
                       "ERROR: mismatch in header file_source_ID (LAY 7 LAS 0)\n"
                       "ERROR: checking LAY header(s)\n"
                       "ERROR: opening lasmodify file for 'in.las'\n");
  EXPECT_EQ(dir.read("in.lay"), lay.bytes());
  EXPECT_EQ(dir.read("in.las"), las.bytes);
}

// A layer file made for another version of its point file (its first 200
// points written as a file of their own, LAS 1.2 or LAS 1.4 with the
// extended count) would change points by the pattern of others: it is
// neither applied nor appended to, and stays as it was.
TEST(LayerOutput, LayerFileOfAnotherVersionIsRefused) {
  for (const int minor : {2, 4}) {
    SCOPED_TRACE(minor);
    TempDir dir;
    lasfix::LasFile full = scattered_file();
    full.header.version_minor = (uint8_t)minor;
    if (minor == 4) full.header.point_data_format = 6;
    lasfix::LasFile part = full;
    part.points.resize(200);
    dir.write("full.las", full.bytes());
    dir.write("part.las", part.bytes());
    ASSERT_EQ(run_in(dir, {"-i", "full.las", "-step", "1", "-olay"}).exit_code, 0);
    const std::string lay = dir.read("full.lay");
    dir.write("part.lay", lay);
    const std::string refused = "ERROR: LAY file 'part.lay' was made for 400 points, not for the 200 points of 'part.las'\n";
    ToolResult r = run_in(dir, {"-i", "part.las", "-ilay", "-every_nth", "1", "-o", "a.las"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, LAY_INFO + refused);
    EXPECT_FALSE(dir.exists("a.las"));
    r = run_in(dir, {"-i", "part.las", "-ilay", "-every_nth", "1", "-o", "a.las", "-errors_ignore"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(without_times(r.err), LAY_INFO + refused +
                                        "ERROR: reading and checking LAY header\n"
                                        "WARNING: could not open LAY file ... skipping\n" +
                                        done("a.las"));
    EXPECT_EQ(points_of(dir, "a.las").size(), 200u);
    r = run_in(dir, {"-i", "part.las", "-ilay", "-step", "2", "-olay"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, LAY_INFO + refused);
    EXPECT_EQ(dir.read("part.lay"), lay);
    // With halting off the layer writer, given the plain reader, checks the
    // counts as well before it appends.
    r = run_in(dir, {"-i", "part.las", "-ilay", "-step", "2", "-olay", "-errors_ignore"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, LAY_INFO + refused +
                         "ERROR: reading and checking LAY header\n"
                         "WARNING: could not open LAY file ... skipping\n" +
                         refused +
                         "ERROR: checking LAY header(s)\n"
                         "ERROR: opening lasmodify file for 'part.las'\n");
    EXPECT_EQ(dir.read("part.lay"), lay);
    // The file it was made for reads through it as before.
    r = run_in(dir, {"-i", "full.las", "-ilay", "-every_nth", "1", "-o", "b.las"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_LT(points_of(dir, "b.las").size(), 400u);
  }
}

// A point file that ends early (a copy in progress: 100 of its 400 records)
// gives fewer points than its layer file was made for: nothing is appended,
// whether the run reads it once or twice, and once the copy is complete
// the layer file reads as before.
TEST(LayerOutput, NoLayersAppendedForAPointFileThatEndsEarly) {
  TempDir dir;
  const lasfix::Built full = scattered_file().build();
  dir.write("in.las", full.bytes);
  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-step", "1", "-olay"}).exit_code, 0);
  const std::string lay = dir.read("in.lay");
  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-ilay", "-every_nth", "1", "-o", "before.las"}).exit_code, 0);
  dir.write("in.las", full.bytes.substr(0, full.point_position(100)));
  const std::string short_file = "WARNING: end-of-file after 100 of 400 points for 'in.las'\n";
  const std::string refused =
      "ERROR: 'in.las' gave 100 of the 400 points its LAY file 'in.lay' was made for: no layers appended to it\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-step", "2"}, std::vector<std::string>{"-every_nth", "2"}}) {
    SCOPED_TRACE(args[0]);
    const std::string passes = args[0] == "-step" ? short_file + short_file : short_file;
    ToolResult r = run_in(dir, with({"-i", "in.las", "-ilay", "-olay"}, args));
    EXPECT_EQ(r.exit_code, 3);
    const size_t written = r.err.find("WARNING: written ");
    ASSERT_NE(written, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(0, written), LAY_INFO + passes);
    EXPECT_EQ(r.err.substr(r.err.find('\n', written) + 1), refused);
    EXPECT_EQ(dir.read("in.lay"), lay);
    r = run_in(dir, with({"-i", "in.las", "-ilay", "-olay", "-errors_ignore"}, args));
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
    EXPECT_EQ(dir.read("in.lay"), lay);
  }
  dir.write("in.las", full.bytes);
  ToolResult r = run_in(dir, {"-i", "in.las", "-ilay", "-every_nth", "1", "-o", "after.las"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(points_of(dir, "after.las"), points_of(dir, "before.las"));
}

// Files read whole that give fewer points than their header counts: a
// A MultiPointZ shapefile of 5 records of 4 points each.
shpfix::File twenty_point_multipointz() {
  shpfix::File shp;
  shp.shape_type = 18;
  for (int r = 0; r < 5; r++) {
    std::vector<std::array<double, 3>> points;
    for (int k = 0; k < 4; k++) points.push_back({1.5 * (4 * r + k), 0.25 * ((4 * r + k) * 7 % 13), 1.0 * k});
    shp.records.push_back(shpfix::multipoint(18, points));
  }
  return shp;
}

// MultiPointZ shapefile whose file length makes 30 points of its 20 (the walk
// of its records at open counts 20, also in the header -pipe_on streams), and
// a data frame's CSV with a line that does not parse (counted, then left out).
// Layers are appended to theirs as to any other, and applied give the points
// thinned twice.
TEST(LayerOutput, AppendsForFilesReadWhole) {
  const shpfix::File shp = twenty_point_multipointz();
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> read;
    int exit_code;  // of each run: a line that does not parse is a warning
  } cases[] = {
      {"mp.shp", shp.bytes(), {}, 0},
      {"frame.csv", data_frame_csv(150, 97, 1000), {"-iparse", "xyzi", "-iskip", "1"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write(c.name, c.bytes);
    const std::vector<std::string> input = with({"-i", c.name}, c.read);
    ASSERT_EQ(run_in(dir, with(input, {"-every_nth", "2", "-olay"})).exit_code, c.exit_code);
    ToolResult r = run_in(dir, with(input, {"-ilay", "-every_nth", "3", "-olay"}));
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
    EXPECT_EQ(read_layers(dir.read(c.name == std::string("mp.shp") ? "mp.lay" : "frame.lay")).num_layers, 2u);
    ASSERT_EQ(run_in(dir, with(input, {"-every_nth", "2", "-o", "once.las"})).exit_code, c.exit_code);
    ASSERT_EQ(run_in(dir, {"-i", "once.las", "-every_nth", "3", "-o", "twice.las"}).exit_code, 0);
    ASSERT_EQ(run_in(dir, with(input, {"-ilay", "-every_nth", "1", "-o", "a.las"})).exit_code, c.exit_code);
    const std::vector<Point> twice = points_of(dir, "twice.las");
    EXPECT_GT(twice.size(), 0u);
    EXPECT_EQ(points_of(dir, "a.las"), twice);
    EXPECT_EQ(dir.read(c.name), c.bytes);
  }
  // The file length (in 16-bit words, big-endian) estimates 30 points; the
  // header streamed on counts the 20 there are.
  const std::string bytes = shp.bytes();
  uint32_t words = 0;
  for (int k = 24; k < 28; k++) words = words << 8 | (uint8_t)bytes[k];
  EXPECT_EQ((words - 86) / 16, 30u);
  TempDir dir;
  dir.write("mp.shp", bytes);
  ToolRun run;
  run.args = {"-i", "mp.shp", "-pipe_on", "-every_nth", "1", "-o", "out.las"};
  run.cwd = dir.path();
  const ToolResult r = run_tool(run);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const lasfix::Parsed piped = lasfix::parse(r.out);
  EXPECT_EQ(*piped.header.number_of_point_records, 20u);
  EXPECT_EQ(piped.points.size(), 20u);
}

// Layer files made while the shapefile header said 30 (its estimate) recorded
// 30: they are still applied to the 20 points and appended to.
TEST(LayerOutput, LayerFilesOfAnEstimatedShapefileCountStillApply) {
  const shpfix::File shp = twenty_point_multipointz();
  TempDir dir;
  dir.write("mp.shp", shp.bytes());
  ASSERT_EQ(run_in(dir, {"-i", "mp.shp", "-every_nth", "2", "-olay"}).exit_code, 0);
  // The point count and the first return count of the point file's header
  // that the layer file keeps a copy of.
  std::string lay = dir.read("mp.lay");
  ASSERT_GT(lay.size(), 164u);
  ASSERT_EQ(lay.substr(156, 8), std::string("\x14\0\0\0\x14\0\0\0", 8));
  lay.replace(156, 8, std::string("\x1e\0\0\0\x1e\0\0\0", 8));
  dir.write("mp.lay", lay);

  ASSERT_EQ(run_in(dir, {"-i", "mp.shp", "-every_nth", "2", "-o", "once.las"}).exit_code, 0);
  ToolResult r = run_in(dir, {"-i", "mp.shp", "-ilay", "-every_nth", "1", "-o", "a.las"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(points_of(dir, "a.las"), points_of(dir, "once.las"));
  r = run_in(dir, {"-i", "mp.shp", "-ilay", "-every_nth", "3", "-olay"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_layers(dir.read("mp.lay")).num_layers, 2u);
}

// --------------------------------------------------- damaged layer files

// A layer file of one coded classification layer for scattered_file(): every
// third point becomes class 9, the others keep theirs.
layfix::LayFile class_nine_layers(const lasfix::Built& las, const lasfix::LasFile& file) {
  std::vector<layfix::ClassOf> coded;
  for (size_t i = 0; i < file.points.size(); i++) {
    const Point& p = file.points[i];
    coded.push_back({(uint8_t)(i % 3 == 0 ? 9 : 0),
                     (uint8_t)layfix::return_context(p.return_number, p.number_of_returns)});
  }
  layfix::LayFile lay = layfix::for_las(las);
  lay.layers.push_back(layfix::classification({9}, true, coded));
  return lay;
}

std::vector<Point> with_class_nine(std::vector<Point> points) {
  for (size_t i = 0; i < points.size(); i += 3) points[i].classification = 9;
  return points;
}

// Layers appended behind a layer read leave it as it was: applied, the
// file gives what the run wrote as a point file from the layered points.
TEST(LayerOutput, AppendingKeepsTheLayerRead) {
  TempDir dir;
  const lasfix::LasFile file = scattered_file();
  const lasfix::Built las = file.build();
  dir.write("in.las", las.bytes);
  dir.write("in.lay", class_nine_layers(las, file).bytes());
  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-ilay", "-every_nth", "1", "-o", "a.las"}).exit_code, 0);
  EXPECT_EQ(points_of(dir, "a.las"), with_class_nine(file.points));
  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-ilay", "-step", "1", "-o", "b.las"}).exit_code, 0);
  ToolResult r = run_in(dir, {"-i", "in.las", "-ilay", "-step", "1", "-olay"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(without_times(r.err), LAY_INFO + done("in.lay"));
  EXPECT_EQ(read_layers(dir.read("in.lay")).num_layers, 2u);
  ASSERT_EQ(run_in(dir, {"-i", "in.las", "-ilay", "-every_nth", "1", "-o", "c.las"}).exit_code, 0);
  const std::vector<Point> thinned = points_of(dir, "b.las");
  EXPECT_LT(thinned.size(), 400u);
  EXPECT_EQ(points_of(dir, "c.las"), thinned);
}

struct DamageCase {
  const char* name;
  void (*damage)(layfix::LayFile&);
  // What reading the damaged file reports.
  std::string (*reading)(const layfix::LayFile&);
  // Whether the damage shows when the layers are loaded (else only once
  // their points were read).
  bool at_loading;
  // What follows the first ERROR when errors do not halt the run.
  std::string then = "";
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedLayerFile : public ::testing::TestWithParam<DamageCase> {};

// A layer whose size does not cover what is read of it, or that runs past
// the end of the file, is refused when read, and nothing is appended to its
// file: appending behind a size too short would write over the layer's last
// bytes. The file stays as it was, whether or not errors halt the run.
TEST_P(DamagedLayerFile, IsRefusedAndNotAppendedTo) {
  const DamageCase& c = GetParam();
  TempDir dir;
  const lasfix::LasFile file = scattered_file();
  const lasfix::Built las = file.build();
  dir.write("in.las", las.bytes);
  layfix::LayFile lay = class_nine_layers(las, file);
  c.damage(lay);
  const std::string damaged = lay.bytes();
  dir.write("in.lay", damaged);

  ToolResult r = run_in(dir, {"-i", "in.las", "-ilay", "-every_nth", "1", "-o", "a.las"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, LAY_INFO + c.reading(lay));
  // Two passes (the voxel filter's first reads every point) and one. With
  // halting off, layers that did not load leave a plain reader, which the
  // layer writer does not append behind; layers read beyond their records
  // are reported in each pass and leave the file as it was.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-withheld"}, std::vector<std::string>{"-every_nth", "2"}}) {
    SCOPED_TRACE(args[0]);
    const int passes = args[0] == "-withheld" ? 2 : 1;
    r = run_in(dir, with({"-i", "in.las", "-ilay", "-olay"}, args));
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, LAY_INFO + c.reading(lay));
    EXPECT_EQ(dir.read("in.lay"), damaged);
    r = run_in(dir, with({"-i", "in.las", "-ilay", "-olay", "-errors_ignore"}, args));
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(dir.read("in.lay"), damaged);
    const std::string expected =
        c.at_loading ? c.reading(lay) + c.then +
                           "WARNING: could not load layers ... skipping\n"
                           "ERROR: the layers of the LAY file 'in.lay' were not read: no layers appended to it\n"
                           "ERROR: opening lasmodify file for 'in.las'\n"
                     : (passes == 2 ? c.reading(lay) : "") + c.reading(lay) +
                           "ERROR: the LAY file 'in.lay' was not read whole: no layers appended to it\n" +
                           done("in.lay");
    EXPECT_EQ(without_times(r.err), LAY_INFO + expected);
  }
  EXPECT_EQ(dir.read("in.las"), las.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DamagedLayerFile,
    ::testing::Values(
        // The coded classes read right, from bytes behind the record's end.
        DamageCase{"20_bytes_short",
                   [](layfix::LayFile& lay) { lay.layers[0].size = (int64_t)lay.layers[0].bytes().size() - 20; },
                   [](const layfix::LayFile& lay) {
                     return "ERROR: point data of LASlayer 1 of 1 run 20 bytes past its size of " +
                            std::to_string(*lay.layers[0].size) + " in the LAY file 'in.lay'\n";
                   },
                   false},
        // What a run killed while writing its first layer leaves.
        DamageCase{"zero", [](layfix::LayFile& lay) { lay.layers[0].size = 0; },
                   [](const layfix::LayFile&) {
                     return std::string("ERROR: size 0 of LASlayer 1 of 1 runs outside the LAY file 'in.lay'\n");
                   },
                   true},
        DamageCase{"two_to_the_32", [](layfix::LayFile& lay) { lay.layers[0].size = 1ll << 32; },
                   [](const layfix::LayFile&) {
                     return std::string("ERROR: size 4294967296 of LASlayer 1 of 1 runs outside the LAY file 'in.lay'\n");
                   },
                   true},
        // Within the file: the layer behind is looked for 20 bytes into its
        // record, where no record starts.
        DamageCase{"20_bytes_long_before_another",
                   [](layfix::LayFile& lay) {
                     lay.layers[0].size = (int64_t)lay.layers[0].bytes().size() + 20;
                     lay.layers.push_back(layfix::filter("-keep_class 2"));
                   },
                   [](const layfix::LayFile&) { return std::string("ERROR: reading modified generating_software\n"); },
                   true,
                   "ERROR: reading LAS header modifications\n"
                   "ERROR: unknown layer of type 13 fields 0 compression 0\n"
                   "ERROR: loading LASlayer 2 of 2\n"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

}  // namespace
