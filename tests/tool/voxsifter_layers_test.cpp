// Layer files applied by the built voxsifter (-ilay): point files and layer
// files are built by the independent fixtures and the outputs parsed by
// them. Every run checks that the point file was left as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/header_scan.hpp"
#include "support/las_fixture.hpp"
#include "support/lay_fixture.hpp"
#include "support/lay_fixture_attribute.hpp"
#include "support/lay_fixture_coordinate.hpp"
#include "support/lay_fixture_flag.hpp"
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

// The box of a file's points (scale 0.01, offset 0) as "min x y z to max x y z".
std::string box_text(const lasfix::LasFile& f) {
  const RawBox box = raw_box_of(f.points);
  const int32_t* min = box.lo;
  const int32_t* max = box.hi;
  char text[160];
  snprintf(text, sizeof(text), "%.15g %.15g %.15g to %.15g %.15g %.15g", min[0] * 0.01, min[1] * 0.01, min[2] * 0.01,
           max[0] * 0.01, max[1] * 0.01, max[2] * 0.01);
  return text;
}

// A layer file changes points by their place in the file: made for one
// point file and applied to another of as many points but of another point
// format, record length or box, it is applied with a warning naming what
// differs, once however many passes read it. The file it was made for, or a
// copy of it in another place of the grid's half step, reads without one.
TEST(LayeredInput, LayersOfAnotherPointFileOfTheSameCountAreWarned) {
  const lasfix::LasFile made_for = points_file();
  const lasfix::Built made_for_las = made_for.build();
  const layfix::LayFile lay = with_layers(made_for_las, {layfix::filter("-keep_class 2")});
  lasfix::LasFile colours = points_file(3);
  lasfix::LasFile elsewhere = points_file();
  for (Point& p : elsewhere.points) p.X += 400000;  // x 4000 to 4011
  lasfix::LasFile longer = points_file();
  longer.extra_bytes = 4;
  for (Point& p : longer.points) p.extra_bytes = std::string(4, 'x');
  const std::string after = ". its layers may change other points than those they were made for\n";
  struct Case {
    const char* name;
    lasfix::LasFile file;
    std::string differences;  // empty: no warning
  } cases[] = {
      {"the_file_it_was_made_for", made_for, ""},
      {"another_format", colours, "point type (1, not 3) and record length (28, not 34)"},
      {"another_box", elsewhere, "bounding box (0 0 0 to 11 5.5 1.1, not 4000 0 0 to 4011 5.5 1.1)"},
      {"other_bytes", longer, "record length (28, not 32)"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {EVERY_POINT, std::vector<std::string>{"-ilay", "-step", "0.1"}}) {
      SCOPED_TRACE(std::string(c.name) + " " + args[1]);
      TempDir dir;
      const Layered l = run_layered(dir, c.file.build(), lay, args);
      const std::string warned = c.differences.empty() ? ""
                                                       : "WARNING: LAY file '" + dir.file("in.lay") +
                                                             "' was made for a point file of another " +
                                                             c.differences + " than '" + dir.file("in.las") + "'" +
                                                             after;
      EXPECT_EQ(l.run.exit_code, warned.empty() ? 0 : 1);
      EXPECT_EQ(l.err, LAY_INFO + warned + done(dir));
      // The layers are applied all the same, each point by its place.
      EXPECT_EQ(l.out.points, pick(c.file.points, {2, 6, 10}));
    }
  }
  // Recorded by a run on a 300-point survey, and applied to another one of
  // another format and place, with a rule and without.
  TempDir dir;
  lasfix::LasFile survey, other;
  survey.header.point_data_format = 1;
  other.header.point_data_format = 3;  // of the same LAS version, else refused
  for (int i = 0; i < 300; i++) {
    Point p;
    p.X = 37 * i % 2000;
    p.Y = 53 * i % 1700;
    p.Z = 11 * i % 300;
    survey.points.push_back(p);
    p.X += 500000;
    other.points.push_back(p);
  }
  dir.write("survey.las", survey.bytes());
  dir.write("other.las", other.bytes());
  ToolResult r = run_voxsifter_in(dir.path(), {"-i", "survey.las", "-step", "1", "-olay"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(dir.exists("survey.lay"));
  dir.write("other.lay", dir.read("survey.lay"));
  for (const std::vector<std::string>& rule : {std::vector<std::string>{"-every_nth", "1"}, {"-step", "1"}}) {
    SCOPED_TRACE(rule[0]);
    std::vector<std::string> args = {"-i", "other.las", "-ilay", "-o", "out.las"};
    args.insert(args.end(), rule.begin(), rule.end());
    r = run_voxsifter_in(dir.path(), args);
    EXPECT_EQ(r.exit_code, 1);
    const std::string warned =
        "WARNING: LAY file 'other.lay' was made for a point file of another point type (1, not 3), record length "
        "(28, not 34) and bounding box (" + box_text(survey) + ", not " + box_text(other) + ") than 'other.las'" +
        after;
    EXPECT_EQ(r.err.substr(0, LAY_INFO.size() + warned.size()), LAY_INFO + warned);
    // Said once.
    EXPECT_EQ(r.err.find("was made for", LAY_INFO.size() + warned.size()), std::string::npos) << r.err;
  }
}

// Raw classes 2, 2, 5, 2 (repeated), user data 10 to 20 and intensities,
// each layer changing its field of every point.
layfix::LayFile attribute_layers(const lasfix::Built& las) {
  std::vector<uint8_t> classes, user_data;
  std::vector<uint16_t> intensities;
  for (int i = 0; i < 12; i++) {
    classes.push_back(i % 4 == 2 ? 5 : 2);
    user_data.push_back((uint8_t)(10 + i % 11));
    intensities.push_back((uint16_t)(1000 * i + 7));
  }
  return with_layers(las, {layfix::classification_raw(classes), layfix::user_data(user_data, 10, 20),
                           layfix::intensity(intensities)});
}

std::vector<Point> with_attributes(std::vector<Point> points) {
  for (size_t i = 0; i < points.size(); i++) {
    points[i].classification = i % 4 == 2 ? 5 : 2;
    points[i].user_data = (uint8_t)(10 + i % 11);
    points[i].intensity = (uint16_t)(1000 * i + 7);
  }
  return points;
}

TEST(LayeredInput, ClassificationUserDataAndIntensityLayers) {
  TempDir dir;
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  const Layered l = run_layered(dir, las, attribute_layers(las), EVERY_POINT);
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  EXPECT_EQ(l.err, LAY_INFO + done(dir));
  EXPECT_EQ(l.out.points, with_attributes(file.points));
}

// Classification layers of both kinds, the second keeping the classes it
// does not list; the command line's filter sees the classes they give.
TEST(LayeredInput, CodedClassificationWithUnchangedClasses) {
  TempDir dir;
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  std::vector<layfix::ClassOf> coded;
  for (int i = 0; i < 12; i++) coded.push_back({(uint8_t)(i < 6 ? 9 : 0)});  // 0: not listed
  const Layered l = run_layered(dir, las, with_layers(las, {layfix::classification({9}, true, coded)}),
                                {"-ilay", "-every_nth", "1", "-keep_class", "9", "2"});
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  std::vector<Point> expected = pick(file.points, {0, 1, 2, 3, 4, 5, 6, 10});
  for (size_t i = 0; i < 6; i++) expected[i].classification = 9;
  EXPECT_EQ(l.out.points, expected);
}

// Colours of a format 3 file replaced by an RGB layer, its NIR-less points
// given NIR by a NIR layer that the filter then reads.
TEST(LayeredInput, ColourLayersOfAnRgbFile) {
  TempDir dir;
  const lasfix::LasFile file = points_file(3);
  const lasfix::Built las = file.build();
  std::vector<layfix::Colour> colours;
  std::vector<uint16_t> nir;
  for (int i = 0; i < 12; i++) {
    colours.push_back({(uint16_t)(256 * i), (uint16_t)(300 * i), (uint16_t)(256 * i)});
    nir.push_back((uint16_t)(100 * i));
  }
  const Layered l = run_layered(dir, las, with_layers(las, {layfix::rgb(colours), layfix::nir(nir)}),
                                {"-ilay", "-every_nth", "1", "-keep_RGB_nir", "300", "800"});
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  EXPECT_EQ(l.out.header.point_data_format, 3);
  std::vector<Point> expected = pick(file.points, {3, 4, 5, 6, 7, 8});
  for (Point& p : expected) {
    const int i = (int)p.gps_time;
    p.red = p.blue = (uint16_t)(256 * i);
    p.green = (uint16_t)(300 * i);
  }
  EXPECT_EQ(l.out.points, expected);
}

// A format 0 point read through an RGB layer has colour (6 bytes more) and
// through a NIR layer NIR too (8 more): the filters see them, the points
// are written in the file's own format. The class-2 points the RGB layer
// ignores have no colour of their own, and read as black.
TEST(LayeredInput, ColourLayersWidenAFormat0Point) {
  TempDir dir;
  lasfix::LasFile file = points_file(0);
  const lasfix::Built las = file.build();
  for (Point& p : file.points) p.gps_time = 0;
  std::vector<layfix::Colour> colours;
  std::vector<uint16_t> nir;
  for (int i = 0; i < 12; i++) {
    if (i % 4 != 2) colours.push_back({(uint16_t)(100 * i), 0, 0});
    nir.push_back((uint16_t)(1000 + i));
  }
  layfix::Layer rgb = layfix::rgb(colours);
  rgb.ignore_mask = 0x1;
  rgb.ignore_words = {1u << 2};
  Layered l = run_layered(dir, las, with_layers(las, {rgb}), {"-ilay", "-every_nth", "1", "-drop_RGB_red", "1", "650"});
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  EXPECT_EQ(l.out.header.point_data_format, 0);
  EXPECT_EQ(l.out.header.point_data_record_length, 20);
  EXPECT_EQ(l.out.points, pick(file.points, {0, 2, 6, 7, 8, 9, 10, 11}));

  l = run_layered(dir, las, with_layers(las, {rgb, layfix::nir(nir)}),
                  {"-ilay", "-every_nth", "1", "-keep_RGB_nir", "1003", "1005"});
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  EXPECT_EQ(l.out.points, pick(file.points, {3, 4, 5}));
}

// Both passes of a voxel run decode the coded layers alike.
TEST(LayeredInput, VoxelRunsOverCodedLayers) {
  TempDir dir;
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  const Layered l = run_layered(dir, las, attribute_layers(las), {"-ilay", "-step", "0.001", "-keep_class", "5"});
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  EXPECT_EQ(l.out.points, pick(with_attributes(file.points), {2, 6, 10}));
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

// The coded values of coordinate layers for points i of `indices`, each with
// the return numbers of its point (all 1 of 1 in points_file).
layfix::Layer coordinate_layer(layfix::CoordinateKind kind, const std::vector<int>& indices, int32_t (*x)(int),
                               int32_t (*y)(int), int32_t (*z)(int)) {
  std::vector<layfix::CodedCoordinates> values;
  for (int i : indices) values.push_back({1, 1, x(i), y(i), z(i)});
  return layfix::coded_coordinates(kind, values);
}

int32_t no_change(int) { return 0; }
int32_t new_z(int i) { return 1000 - 37 * i; }
int32_t far_x(int i) { return (i % 2 ? 1 : -1) * (70000 + 100 * i); }
int32_t small_y(int i) { return i - 6; }

// A new Z for every point, then X and Y moved by more than 16 bits hold,
// except for the class-2 points the XY layer ignores; Z moved again by the
// Z layer, or all three by the XYZ layer.
TEST(LayeredInput, CoordinateLayers) {
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const std::vector<int> not_class_2 = {0, 1, 3, 4, 5, 7, 8, 9, 11};
  layfix::Layer xy = coordinate_layer(layfix::CoordinateKind::DIFF_XY, not_class_2, far_x, small_y, no_change);
  xy.ignore_mask = 0x1;
  xy.ignore_words = {1u << 2};
  std::vector<int32_t> raw_z;
  for (int i : all) raw_z.push_back(new_z(i) - 32000);
  const struct {
    const char* name;
    std::vector<layfix::Layer> layers;
    int32_t (*z)(int);  // of point i after the layers
    bool xyz;           // X, Y and Z moved once more by far_x, small_y, small_y
  } cases[] = {
      {"replace_then_xy",
       {coordinate_layer(layfix::CoordinateKind::REPLACE_Z, all, no_change, no_change, new_z), xy},
       new_z, false},
      {"raw_then_z",
       {layfix::replace_z_raw(raw_z, 16), xy,
        coordinate_layer(layfix::CoordinateKind::DIFF_Z, all, no_change, no_change, small_y)},
       [](int i) { return new_z(i) - 32000 + small_y(i); }, false},
      {"xyz", {xy, coordinate_layer(layfix::CoordinateKind::DIFF_XYZ, all, far_x, small_y, small_y)},
       [](int i) { return 10 * i + small_y(i); }, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Layered l = run_layered(dir, las, with_layers(las, c.layers), EVERY_POINT);
    EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
    EXPECT_EQ(l.err, LAY_INFO + done(dir)) << c.name;
    std::vector<Point> expected = file.points;
    for (int i : all) {
      Point& p = expected[i];
      if (i % 4 != 2) {
        p.X += far_x(i);
        p.Y += small_y(i);
      }
      if (c.xyz) {
        p.X += far_x(i);
        p.Y += small_y(i);
      }
      p.Z = c.z(i);
    }
    EXPECT_EQ(l.out.points, expected) << c.name;
  }
}

// A withheld flag layer the filter then reads, and a keypoint flag layer of
// the points that are neither class 0 nor withheld.
TEST(LayeredInput, FlagLayers) {
  TempDir dir;
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  std::vector<layfix::CodedFlag> withheld, keypoint;
  for (int i = 0; i < 12; i++) {
    withheld.push_back({1, 1, i % 3 == 1});
    if (i % 4 != 0 && i % 3 != 1) keypoint.push_back({1, 1, i > 5});
  }
  layfix::Layer keypoints = layfix::coded_flags(2048, keypoint);
  keypoints.ignore_mask = 0x1 | 0x4000;  // class 0 and withheld points
  keypoints.ignore_words = {1u << 0};
  const layfix::LayFile lay = with_layers(las, {layfix::coded_flags(512, withheld), keypoints});
  std::vector<Point> expected = file.points;
  for (int i = 0; i < 12; i++) {
    expected[i].withheld = i % 3 == 1;
    expected[i].keypoint = i % 4 != 0 && i % 3 != 1 && i > 5;
  }
  Layered l = run_layered(dir, las, lay, EVERY_POINT);
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  EXPECT_EQ(l.out.points, expected);

  l = run_layered(dir, las, lay, {"-ilay", "-every_nth", "1", "-drop_withheld"});
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  EXPECT_EQ(l.out.points, pick(expected, {0, 2, 3, 5, 6, 8, 9, 11}));
}

// LAS 1.4 fields of a format 6 file: classes above 31, return 3 of 5, scan
// angles, scanner channels, overlap set and cleared.
TEST(LayeredInput, Las14AttributeLayer) {
  TempDir dir;
  lasfix::LasFile file = points_file(6);
  for (Point& p : file.points) p.overlap = true;
  const lasfix::Built las = file.build();
  std::vector<layfix::CodedLas14> values;
  std::vector<Point> expected = file.points;
  for (int i = 0; i < 12; i++) {
    const layfix::CodedLas14 v = {(int16_t)(500 * i - 3000), 3, 5, (uint8_t)(40 + i), (uint8_t)(i % 4), i % 2 == 0};
    values.push_back(v);
    expected[i].scan_angle = v.scan_angle;
    expected[i].return_number = 3;
    expected[i].number_of_returns = 5;
    expected[i].classification = v.classification;
    expected[i].scanner_channel = v.scanner_channel;
    expected[i].overlap = v.overlap;
  }
  const Layered l = run_layered(dir, las, with_layers(las, {layfix::coded_las14(values)}), EVERY_POINT);
  EXPECT_EQ(l.run.exit_code, 0) << l.run.err;
  EXPECT_EQ(l.out.header.point_data_format, 6);
  EXPECT_EQ(l.out.points, expected);
}

// Both passes of a voxel run, each point in a voxel of its own, decode the
// coded layers alike: the result is that of every point. The points stay
// within the header's box, which the grid is laid over.
TEST(LayeredInput, VoxelRunsOverCoordinateAndFlagLayers) {
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  std::vector<layfix::CodedFlag> withheld;
  for (int i = 0; i < 12; i++) withheld.push_back({1, 1, i % 3 == 1});
  const auto back_x = [](int i) { return -(i % 3); };
  const auto back_y = [](int i) { return -(i % 2); };
  const auto down_z = [](int i) { return 110 - 10 * i; };
  const layfix::LayFile lay =
      with_layers(las, {coordinate_layer(layfix::CoordinateKind::REPLACE_Z, all, no_change, no_change, down_z),
                        coordinate_layer(layfix::CoordinateKind::DIFF_XY, all, back_x, back_y, no_change),
                        layfix::coded_flags(512, withheld)});
  TempDir dir;
  const Layered every = run_layered(dir, las, lay, {"-ilay", "-every_nth", "1", "-drop_withheld"});
  EXPECT_EQ(every.run.exit_code, 0) << every.run.err;
  ASSERT_EQ(every.out.points.size(), 8u);
  const Layered voxels = run_layered(dir, las, lay, {"-ilay", "-step", "0.001", "-drop_withheld"});
  EXPECT_EQ(voxels.run.exit_code, 0) << voxels.run.err;
  EXPECT_EQ(voxels.out.points, every.out.points);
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
        BadLayers{"rgb_offset_to_data",
                  [](layfix::LayFile& lay) {
                    layfix::Layer l = layfix::rgb({});
                    l.specialized = layfix::byte_settings({1, 0, 0}, 4);
                    lay.layers.push_back(l);
                  },
                  "ERROR: layer add RGB compressed specialized has offset_to_data 4 < 5\nERROR: loading specialized "
                  "header for LASlayer\nERROR: loading LASlayer 2 of 2\n" + NOT_LOADED,
                  false},
        BadLayers{"user_data_of_one_value",
                  [](layfix::LayFile& lay) {
                    layfix::Layer l = layfix::user_data({}, 0, 255);
                    l.specialized = layfix::byte_settings({9, 9});
                    lay.layers.push_back(l);
                  },
                  "ERROR: layer replace user data compressed has min_value 9 not below max_value 9\nERROR: loading "
                  "specialized header for LASlayer\nERROR: loading LASlayer 2 of 2\n" + NOT_LOADED,
                  false},
        BadLayers{"classification_max_value_bits",
                  [](layfix::LayFile& lay) {
                    layfix::Layer l = layfix::classification_raw({});
                    l.specialized = layfix::byte_settings({32});
                    lay.layers.push_back(l);
                  },
                  "ERROR: layer replace classification raw specialized header has unsupported max_value_bits of 32\n"
                  "ERROR: loading specialized header for LASlayer\nERROR: loading LASlayer 2 of 2\n" + NOT_LOADED,
                  false},
        BadLayers{"description_beyond_the_file",
                  [](layfix::LayFile& lay) { lay.layers.back().description_size = 1u << 31; },
                  "ERROR: description of size 2147483648 runs past the end of the layer file\nERROR: reading layer "
                  "description\nERROR: unknown layer of type 128 fields 0 compression 1\nERROR: loading LASlayer 1 "
                  "of 1\n" + NOT_LOADED,
                  false},
        BadLayers{"replace_z_raw_of_24_bits",
                  [](layfix::LayFile& lay) { lay.layers.push_back(layfix::replace_z_raw({}, 24)); },
                  "ERROR: layer replace Z raw specialized has unsupported max_value_bits of 24\nERROR: loading "
                  "specialized header for LASlayer\nERROR: loading LASlayer 2 of 2\n" + NOT_LOADED,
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

// Coded and raw values that end before the points do end the points with an
// error; the points before keep their layered values.
TEST(BadLayerFiles, CodedLayerDataEndingEarly) {
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  std::vector<uint8_t> user_data(12, 15);
  std::vector<uint16_t> intensities;
  for (int i = 0; i < 12; i++) intensities.push_back((uint16_t)(4099 * i));
  layfix::Layer raw = layfix::user_data_raw(user_data);
  raw.point_data.resize(5);
  layfix::Layer coded = layfix::intensity(intensities);
  coded.point_data.resize(coded.point_data.size() - 2);
  for (const layfix::Layer& layer : {raw, coded}) {
    TempDir dir;
    const Layered l = run_layered(dir, las, with_layers(las, {layer}), {"-ilay", "-every_nth", "1", "-errors_ignore"});
    EXPECT_EQ(l.run.exit_code, 3);
    EXPECT_EQ(l.err, LAY_INFO + "ERROR: point data of LASlayer 1 of 1 end before the points do\n" + done(dir));
    EXPECT_LT(l.out.points.size(), 12u);
    for (const Point& p : l.out.points) {
      const int layered = layer.fields == 0x4000 ? p.user_data : p.intensity;
      EXPECT_EQ(layered, layer.fields == 0x4000 ? 15 : 4099 * (int)p.gps_time);
    }
  }
  // Halting on errors ends the run there.
  TempDir dir;
  dir.write("in.las", las.bytes);
  dir.write("in.lay", with_layers(las, {raw}).bytes());
  const ToolResult r = run_voxsifter({"-i", dir.file("in.las"), "-ilay", "-every_nth", "1", "-o", dir.file("out.las")});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, LAY_INFO + "ERROR: point data of LASlayer 1 of 1 end before the points do\n");
  EXPECT_EQ(dir.read("in.las"), las.bytes);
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
                                            layfix::add_vlr("layered", 1, "abc"), layfix::classification_raw({2, 2, 5, 2}),
                                            layfix::classification({}, false, {{2}, {5}}), layfix::user_data({10, 20}, 10, 20),
                                            layfix::intensity({9, 300}), layfix::rgb({{1, 2, 3}}), layfix::nir({5})})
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

// Coordinate, flag and LAS 1.4 values that end before the points do end the
// points with an error; the points before have their layered values.
TEST(BadLayerFiles, CoordinateAndFlagDataEndingEarly) {
  const lasfix::LasFile file = points_file();
  const lasfix::Built las = file.build();
  std::vector<int32_t> z;
  std::vector<layfix::CodedCoordinates> xy;
  std::vector<layfix::CodedFlag> flags;
  std::vector<layfix::CodedLas14> las14;
  for (int i = 0; i < 12; i++) {
    z.push_back(5000 + i);
    xy.push_back({1, 1, 70000 * i, -3 * i, 0});
    flags.push_back({1, 1, i % 5 == 0});
    las14.push_back({(int16_t)(i * 999), (uint8_t)(i % 16), 15, (uint8_t)(i * 20), 3, true});
  }
  layfix::Layer raw = layfix::replace_z_raw(z, 32);
  raw.point_data.resize(4 * 5);
  layfix::Layer coded = layfix::coded_coordinates(layfix::CoordinateKind::DIFF_XY, xy);
  // A code is read to its last byte by its last point.
  coded.point_data.pop_back();
  layfix::Layer flag = layfix::coded_flags(512, flags);
  flag.point_data.pop_back();
  layfix::Layer attributes = layfix::coded_las14(las14);
  attributes.point_data.pop_back();
  for (const layfix::Layer& layer : {raw, coded, flag, attributes}) {
    TempDir dir;
    const Layered l = run_layered(dir, las, with_layers(las, {layer}), {"-ilay", "-every_nth", "1", "-errors_ignore"});
    EXPECT_EQ(l.run.exit_code, 3) << layer.fields;
    EXPECT_EQ(l.err, LAY_INFO + "ERROR: point data of LASlayer 1 of 1 end before the points do\n" + done(dir));
    EXPECT_LT(l.out.points.size(), 12u) << layer.fields;
    for (size_t i = 0; i < l.out.points.size(); i++) {
      if (layer.type == 2) {
        EXPECT_EQ(l.out.points[i].X, 100 * (int)i + 70000 * (int)i);
      }
      if (layer.compression == 1) {
        EXPECT_EQ(l.out.points[i].Z, 5000 + (int)i);
      }
    }
  }
}

}  // namespace
