// Layer files applied by the built voxsifter (-ilay): point files and layer
// files are built by the independent fixtures and the outputs parsed by
// them. Every run checks that the point file was left as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/header_scan.hpp"
#include "support/las_fixture.hpp"
#include "support/lay_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

using lasfix::Point;

const std::string LAY_INFO =
    "WARNING: do not expect LAY files to work across different versions\n"
    "         of Pelkarts because the development of change layers is still\n"
    "         not completed. this is just an awesome prototype as proof\n"
    "         of concept. we continue to gather community input ... (-;\n";

const std::string GEO_KEYS = lasfix::geo_keys_payload({{1024, 0, 1, 1}});

// Twelve points along a line, point i at x = i, y = i / 2, z = i / 10 (scale
// 0.01) with class i mod 4 and GPS time i; the header holds a GeoKeys record.
lasfix::LasFile points_file(uint8_t format = 1) {
  lasfix::LasFile f;
  f.header.version_minor = format >= 6 ? 4 : 2;
  f.header.point_data_format = format;
  f.vlrs.push_back({"LASF_Projection", 34735, GEO_KEYS});
  for (int i = 0; i < 12; i++) {
    Point p;
    p.X = 100 * i;
    p.Y = 50 * i;
    p.Z = 10 * i;
    p.intensity = (uint16_t)i;
    p.classification = (uint8_t)(i % 4);
    p.gps_time = i;
    f.points.push_back(p);
  }
  return f;
}

std::vector<Point> pick(const std::vector<Point>& points, const std::vector<int>& indices) {
  std::vector<Point> picked;
  for (int i : indices) picked.push_back(points[i]);
  return picked;
}

std::vector<Point> moved(std::vector<Point> points, int32_t dx, int32_t dy, int32_t dz) {
  for (Point& p : points) {
    p.X += dx;
    p.Y += dy;
    p.Z += dz;
  }
  return points;
}

struct Layered {
  ToolResult run;
  std::string err;  // without times
  lasfix::Parsed out;
};

// Writes in.las and in.lay, runs the tool on them with `args` into out.las
// and parses it; the point file must come through unchanged.
Layered run_layered(const TempDir& dir, const lasfix::Built& las, const layfix::LayFile& lay,
                    const std::vector<std::string>& args) {
  dir.write("in.las", las.bytes);
  dir.write("in.lay", lay.bytes());
  std::vector<std::string> all = {"-i", dir.file("in.las"), "-o", dir.file("out.las")};
  all.insert(all.end(), args.begin(), args.end());
  Layered l;
  l.run = run_voxsifter(all);
  l.err = without_times(l.run.err);
  EXPECT_EQ(dir.read("in.las"), las.bytes);
  EXPECT_TRUE(dir.exists("out.las")) << l.run.err;
  if (dir.exists("out.las")) {
    l.out = lasfix::parse(dir.read("out.las"));
    expect_header_matches_points(l.out);
  }
  return l;
}

const std::vector<std::string> EVERY_POINT = {"-ilay", "-every_nth", "1"};

std::string done(const TempDir& dir) { return "done with '" + dir.file("out.las") + "'. total time T sec.\n"; }

layfix::LayFile with_layers(const lasfix::Built& las, std::vector<layfix::Layer> layers) {
  layfix::LayFile lay = layfix::for_las(las);
  lay.layers = std::move(layers);
  return lay;
}

TEST(LayeredInput, FilterLayerKeepsClassTwo) {
  TempDir dir;
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  const Layered l = run_layered(dir, las, with_layers(las, {layfix::filter("-keep_class 2")}), EVERY_POINT);
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  EXPECT_EQ(l.err, LAY_INFO + done(dir));
  EXPECT_EQ(l.out.points, pick(file.points, {2, 6, 10}));
  EXPECT_EQ(l.out.vlrs.size(), 1u);
}

TEST(LayeredInput, TransformLayerMovesEveryPoint) {
  TempDir dir;
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  const Layered l = run_layered(dir, las, with_layers(las, {layfix::transform("-translate_xyz 1.5 0 -2 ")}), EVERY_POINT);
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  EXPECT_EQ(l.out.points, moved(file.points, 150, 0, -200));
}

TEST(LayeredInput, ChangeHeaderLayers) {
  TempDir dir;
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  layfix::HeaderValues source;
  source.file_source_ID = 7;
  Layered l = run_layered(dir, las, with_layers(las, {layfix::change_header(source)}), EVERY_POINT);
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  EXPECT_EQ(l.out.header.file_source_ID, 7);
  EXPECT_EQ(l.out.points, file.points);

  // New scales and offsets re-express the same raw coordinates; a second
  // layer overwrites what the first set.
  layfix::HeaderValues scales;
  scales.file_source_ID = 8;
  scales.x_scale_factor = 0.001;
  scales.x_offset = 100.0;
  scales.z_offset = -5.0;
  layfix::HeaderValues again;
  again.file_source_ID = 9;
  l = run_layered(dir, las, with_layers(las, {layfix::change_header(scales), layfix::change_header(again)}),
                  EVERY_POINT);
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  EXPECT_EQ(l.out.header.file_source_ID, 9);
  EXPECT_EQ(l.out.header.x_scale_factor, 0.001);
  EXPECT_EQ(l.out.header.x_offset, 100.0);
  EXPECT_EQ(l.out.header.z_offset, -5.0);
  EXPECT_EQ(l.out.points, file.points);
  EXPECT_DOUBLE_EQ(*l.out.header.max_x, 100.0 + 1100 * 0.001);
  EXPECT_DOUBLE_EQ(*l.out.header.min_z, -5.0);
}

TEST(LayeredInput, AddVlrLayers) {
  TempDir dir;
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  const std::string other_keys = lasfix::geo_keys_payload({{1024, 0, 1, 2}, {3072, 0, 1, 32633}});
  const Layered l = run_layered(dir, las,
                                with_layers(las, {layfix::add_vlr("layered", 1, "abc"), layfix::add_vlr("empty", 2, ""),
                                                  layfix::add_vlr("LASF_Projection", 34735, other_keys)}),
                                EVERY_POINT);
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  ASSERT_EQ(l.out.vlrs.size(), 3u);
  EXPECT_EQ(l.out.vlrs[0].record_id, 34735);
  EXPECT_EQ(l.out.vlrs[0].payload, other_keys);
  EXPECT_EQ(l.out.vlrs[1].user_id, "layered");
  EXPECT_EQ(l.out.vlrs[1].payload, "abc");
  EXPECT_EQ(l.out.vlrs[2].record_id, 2);
  EXPECT_EQ(l.out.vlrs[2].payload, "");
  EXPECT_EQ(l.out.points, file.points);
}

// Three points follow the twelve of the file; the layer in front of the
// append layer changes only the twelve.
TEST(LayeredInput, AppendLayerAddsPoints) {
  TempDir dir;
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  std::vector<Point> extra;
  for (int i = 0; i < 3; i++) {
    Point p;
    p.X = 5000 + i;
    p.Y = 7;
    p.Z = 3;
    p.classification = 5;
    p.gps_time = 100 + i;
    extra.push_back(p);
  }
  const Layered l =
      run_layered(dir, las, with_layers(las, {layfix::transform("-translate_raw_z 1"), layfix::append(12, 15, extra, true)}),
                  EVERY_POINT);
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  std::vector<Point> expected = moved(file.points, 0, 0, 1);
  expected.insert(expected.end(), extra.begin(), extra.end());
  EXPECT_EQ(l.out.points, expected);
}

// The ignored class-2 points carry no bit and stay; of the others every
// second is deleted.
TEST(LayeredInput, DeleteLayerWithIgnoreRules) {
  TempDir dir;
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  std::vector<bool> bits;
  for (int i = 0; i < 9; i++) bits.push_back(i % 2 == 1);
  const Layered l =
      run_layered(dir, las, with_layers(las, {layfix::delete_points(bits, 0x1, {1u << 2})}), EVERY_POINT);
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  // Coded points 0 1 3 4 5 7 8 9 11 with bits 0 1 0 1 0 1 0 1 0.
  EXPECT_EQ(l.out.points, pick(file.points, {0, 2, 3, 5, 6, 8, 10, 11}));
}

TEST(LayeredInput, SeveralKindsInOneFile) {
  TempDir dir;
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  layfix::HeaderValues v;
  v.file_source_ID = 3;
  const Layered l = run_layered(dir, las,
                                with_layers(las, {layfix::filter("-drop_class 0"), layfix::change_header(v),
                                                  layfix::transform("-translate_raw_x 2"),
                                                  layfix::delete_points({true, false, false, false, false, false, false,
                                                                         false, true}),
                                                  layfix::add_vlr("layered", 1, "x")}),
                                EVERY_POINT);
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  EXPECT_EQ(l.out.header.file_source_ID, 3);
  EXPECT_EQ(l.out.vlrs.size(), 2u);
  // Classes 1 2 3 of points 1..11 without 0 and 8; the delete layer codes
  // the nine that the filter leaves and deletes its first and last.
  EXPECT_EQ(l.out.points, moved(pick(file.points, {2, 3, 5, 6, 7, 9, 10}), 2, 0, 0));
}

TEST(LayeredInput, Las14PointFormat6) {
  TempDir dir;
  const lasfix::LasFile file = points_file(6);
  const lasfix::Built las = file.build();
  layfix::HeaderValues v;
  v.file_source_ID = 4;
  const Layered l = run_layered(
      dir, las, with_layers(las, {layfix::filter("-keep_class 2 3"), layfix::change_header(v)}), EVERY_POINT);
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  EXPECT_EQ(l.out.header.point_data_format, 6);
  EXPECT_EQ(l.out.header.file_source_ID, 4);
  EXPECT_EQ(l.out.points, pick(file.points, {2, 3, 6, 7, 10, 11}));
}

TEST(LayeredInput, LayerCountAndDirectory) {
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  layfix::HeaderValues v;
  v.file_source_ID = 5;
  const layfix::LayFile lay = with_layers(
      las, {layfix::filter("-keep_class 2 3"), layfix::transform("-translate_raw_x 1"), layfix::change_header(v)});
  const struct {
    std::vector<std::string> args;
    std::vector<Point> points;
    uint16_t file_source_ID;
  } cases[] = {
      {{"-ilay", "2", "-every_nth", "1"}, moved(pick(file.points, {2, 3, 6, 7, 10, 11}), 1, 0, 0), 0},
      {{"-ilay", "-1", "-every_nth", "1"}, moved(pick(file.points, {2, 3, 6, 7, 10, 11}), 1, 0, 0), 0},
      {{"-ilay", "0", "-every_nth", "1"}, file.points, 0},
      {{"-ilay", "1", "-every_nth", "1"}, pick(file.points, {2, 3, 6, 7, 10, 11}), 0},
      {{"-ilay", "-every_nth", "1"}, moved(pick(file.points, {2, 3, 6, 7, 10, 11}), 1, 0, 0), 5},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Layered l = run_layered(dir, las, lay, c.args);
    EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
    EXPECT_EQ(l.out.points, c.points) << c.args[1];
    EXPECT_EQ(l.out.header.file_source_ID, c.file_source_ID) << c.args[1];
  }
  // The layer file in a directory of its own.
  TempDir dir;
  dir.write("in.las", las.bytes);
  ASSERT_EQ(mkdir(dir.file("layers").c_str(), 0755), 0);
  dir.write("layers/in.lay", lay.bytes());
  const ToolResult r = run_voxsifter({"-i", dir.file("in.las"), "-ilay", "-ilaydir", dir.file("layers"), "-every_nth",
                                      "1", "-o", dir.file("out.las")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(lasfix::parse(dir.read("out.las")).header.file_source_ID, 5);
  EXPECT_FALSE(dir.exists("in.lay"));
}

// Moves x by -0.07, which keeps the points that the filters below leave
// (x 1 to 11) within the header's box.
layfix::Layer moving_x_back() { return layfix::transform("-translate_raw_x -7"); }

// Both passes of a voxel run read the layered points: the result is that of
// the same filter and transform given on the command line.
TEST(LayeredInput, VoxelPassesSeeTheSameLayeredPoints) {
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  const layfix::LayFile lay =
      with_layers(las, {layfix::filter("-keep_class 1 2 3"), moving_x_back(),
                        layfix::delete_points({false, true, false, false, false, false, false, false, false})});
  TempDir dir;
  Layered l = run_layered(dir, las, lay, {"-ilay", "-step", "0.001"});
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  EXPECT_EQ(l.out.points, moved(pick(file.points, {1, 3, 5, 6, 7, 9, 10, 11}), -7, 0, 0));

  const layfix::LayFile two = with_layers(las, {layfix::filter("-keep_class 1 2 3"), moving_x_back()});
  l = run_layered(dir, las, two, {"-ilay", "-step", "2", "-highest"});
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  const ToolResult plain = run_voxsifter({"-i", dir.file("in.las"), "-keep_class", "1", "2", "3", "-translate_raw_x",
                                          "-7", "-step", "2", "-highest", "-o", dir.file("plain.las")});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(l.out.points, lasfix::parse(dir.read("plain.las")).points);
  EXPECT_LT(l.out.points.size(), 9u);
}

// ------------------------------------------------------------- bad input

struct BadLayers {
  const char* name;
  void (*change)(layfix::LayFile&);
  std::string messages;
  bool applied;  // the layers were applied after all (a warning only)
};

void PrintTo(const BadLayers& c, std::ostream* os) { *os << c.name; }

class BadLayerFile : public ::testing::TestWithParam<BadLayers> {};

const std::string NOT_OPENED = "WARNING: could not open LAY file ... skipping\n";
const std::string NOT_LOADED = "WARNING: could not load layers ... skipping\n";
const std::string CHECKING = "ERROR: reading and checking LAY header\n";

// With halting off the points pass as without layers, the command line's
// own filter and the header's records included.
TEST_P(BadLayerFile, IsReportedAndThePointsPassUnchanged) {
  const BadLayers& c = GetParam();
  TempDir dir;
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  layfix::LayFile lay = with_layers(las, {layfix::transform("-translate_raw_x 1")});
  c.change(lay);
  const Layered l = run_layered(dir, las, lay, {"-ilay", "-every_nth", "1", "-keep_class", "2", "3", "-errors_ignore"});
  EXPECT_EQ(l.run.exit_code, c.applied ? 1 : 3);
  EXPECT_EQ(l.err, LAY_INFO + c.messages + done(dir));
  EXPECT_EQ(l.out.points, moved(pick(file.points, {2, 3, 6, 7, 10, 11}), c.applied ? 1 : 0, 0, 0));
  EXPECT_EQ(l.out.vlrs.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadLayerFile,
    ::testing::Values(
        BadLayers{"signature", [](layfix::LayFile& lay) { lay.header.file_signature = "XXXX"; },
                  "ERROR: wrong file signature 'XXXX'\n" + CHECKING + NOT_OPENED, false},
        BadLayers{"version_minor", [](layfix::LayFile& lay) { lay.header.version_minor = 1; },
                  "ERROR: unknown LAY version minor 1\n" + CHECKING + NOT_OPENED, false},
        BadLayers{"offset_to_layers", [](layfix::LayFile& lay) { lay.header.offset_to_layers = 200; },
                  "ERROR: LAY file offset to layers of 200 smaller than minimum 276\n" + CHECKING + NOT_OPENED, false},
        BadLayers{"another_point_file", [](layfix::LayFile& lay) { lay.header.copy.file_source_ID = 7; },
                  "ERROR: mismatch in header file_source_ID (LAY 7 LAS 0)\n" + CHECKING + NOT_OPENED, false},
        BadLayers{"guid", [](layfix::LayFile& lay) { lay.header.copy.project_ID_GUID_data_3 = 2; },
                  "ERROR: mismatch in header project_ID_GUID_data_3 (LAY 2 LAS 0)\n" + CHECKING + NOT_OPENED, false},
        BadLayers{"version", [](layfix::LayFile& lay) { lay.header.copy.version_minor = 3; },
                  "ERROR: mismatch in header version_minor (LAY 3 LAS 2)\n" + CHECKING + NOT_OPENED, false},
        // Once for each pass, as each loads the layers.
        BadLayers{"global_encoding_warns", [](layfix::LayFile& lay) { lay.header.copy.global_encoding = 1; },
                  "WARNING: mismatch in header global_encoding (LAY 1 LAS 0)\n"
                  "WARNING: mismatch in header global_encoding (LAY 1 LAS 0)\n",
                  true},
        BadLayers{"unknown_layer",
                  [](layfix::LayFile& lay) {
                    layfix::Layer l = layfix::change_header({});
                    l.type = 3;
                    lay.layers = {l};
                  },
                  "ERROR: unknown layer of type 3 fields 0 compression 1\nERROR: loading LASlayer 1 of 1\n" + NOT_LOADED,
                  false},
        BadLayers{"filter_offset_to_data",
                  [](layfix::LayFile& lay) {
                    layfix::Layer l = layfix::filter("");
                    l.specialized = layfix::text_specialized("", 3);
                    lay.layers.push_back(l);
                  },
                  "ERROR: layer filter specialized header has offset_to_data 3 < 4\nERROR: loading specialized "
                  "header for LASlayer\nERROR: loading LASlayer 2 of 2\n" + NOT_LOADED,
                  false},
        BadLayers{"transform_that_does_not_parse",
                  [](layfix::LayFile& lay) { lay.layers = {layfix::transform("-translate_raw_x one")}; },
                  "ERROR: '-translate_raw_x' needs 1 argument: raw_offset but 'one' is no valid raw_offset\n"
                  "ERROR: initializing LASlayer 1 of 1\n" + NOT_LOADED,
                  false},
        BadLayers{"description_beyond_the_file",
                  [](layfix::LayFile& lay) { lay.layers.back().description_size = 1u << 31; },
                  "ERROR: description of size 2147483648 runs past the end of the layer file\nERROR: reading layer "
                  "description\nERROR: unknown layer of type 128 fields 0 compression 1\nERROR: loading LASlayer 1 "
                  "of 1\n" + NOT_LOADED,
                  false}),
    [](const ::testing::TestParamInfo<BadLayers>& info) { return std::string(info.param.name); });

TEST(BadLayerFiles, NoLayerFile) {
  TempDir dir;
  const lasfix::Built las = points_file().build();
  dir.write("in.las", las.bytes);
  ToolResult r = run_voxsifter({"-i", dir.file("in.las"), "-ilay", "-every_nth", "1", "-o", dir.file("out.las")});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, LAY_INFO + "ERROR: cannot open file '" + dir.file("in.lay") + "'\n");
  EXPECT_FALSE(dir.exists("out.las"));
}

// While halting on errors is on the first error ends the run.
TEST(BadLayerFiles, FirstErrorEndsTheRun) {
  TempDir dir;
  const lasfix::Built las = points_file().build();
  layfix::LayFile lay = with_layers(las, {layfix::filter("-keep_class 2")});
  lay.header.file_signature = "XXXX";
  dir.write("in.las", las.bytes);
  dir.write("in.lay", lay.bytes());
  ToolResult r = run_voxsifter({"-i", dir.file("in.las"), "-ilay", "-every_nth", "1", "-o", dir.file("out.las")});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, LAY_INFO + "ERROR: wrong file signature 'XXXX'\n");
  EXPECT_FALSE(dir.exists("out.las"));
  EXPECT_EQ(dir.read("in.las"), las.bytes);
}

// Layer data that end before the points do end the points with an error.
TEST(BadLayerFiles, LayerDataEndingEarly) {
  TempDir dir;
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  Point extra;
  const Layered l =
      run_layered(dir, las, with_layers(las, {layfix::append(12, 20, {extra}, true)}),
                  {"-ilay", "-every_nth", "1", "-errors_ignore"});
  EXPECT_EQ(l.run.exit_code, 3);
  EXPECT_EQ(l.err, LAY_INFO + "ERROR: point data of LASlayer 1 of 1 end before the points do\n" + done(dir));
  EXPECT_EQ(l.out.points.size(), 13u);
}

// No cut of a layer file crashes the tool or touches the point file.
TEST(BadLayerFiles, TruncatedLayerFilesNeverCrash) {
  TempDir dir;
  const lasfix::Built las = points_file().build();
  layfix::HeaderValues v;
  v.x_offset = 1.0;
  const std::string lay = with_layers(las, {layfix::change_header(v), layfix::filter("-keep_class 2"),
                                            layfix::delete_points({true, false, true}),
                                            layfix::append(12, 14, {Point(), Point()}, true),
                                            layfix::add_vlr("layered", 1, "abc")})
                              .bytes();
  dir.write("in.las", las.bytes);
  for (size_t cut = 0; cut < lay.size(); cut += 7) {
    dir.write("in.lay", lay.substr(0, cut));
    const ToolResult r = run_voxsifter(
        {"-i", dir.file("in.las"), "-ilay", "-every_nth", "1", "-errors_ignore", "-o", dir.file("out.las")});
    EXPECT_TRUE(r.exit_code == 1 || r.exit_code == 3) << cut << ": " << r.err;
  }
  EXPECT_EQ(dir.read("in.las"), las.bytes);
}

}  // namespace
