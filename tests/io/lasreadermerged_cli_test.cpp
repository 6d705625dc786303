// Merged input through the built binary: the files are built and the outputs
// parsed by the independent fixture code, and every output's header is
// checked against a scan of its points. "-every_nth 1" shows the merged stream
// as it is; the voxel modes must thin it exactly as they thin one file that
// holds the same points, which only holds when both passes see that stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/header_scan.hpp"
#include "support/las_attribute.hpp"
#include "support/las_fixture.hpp"
#include "support/ply_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

using lasfix::LasFile;
using lasfix::Point;

// A point at world coordinates (scale 0.01, offset 0) with an i32 attribute.
Point at(double x, double y, double z, uint16_t intensity, int32_t value, uint8_t classification = 1) {
  Point p;
  p.X = (int32_t)std::lround(x * 100);
  p.Y = (int32_t)std::lround(y * 100);
  p.Z = (int32_t)std::lround(z * 100);
  p.intensity = intensity;
  p.classification = classification;
  p.gps_time = intensity;  // tells the points apart
  p.extra_bytes.assign((const char*)&value, 4);
  return p;
}

LasFile file_of(std::vector<Point> points, uint16_t file_source_ID = 0) {
  LasFile f;
  f.header.point_data_format = 1;
  f.header.file_source_ID = file_source_ID;
  f.extra_bytes = 4;
  lasfix::ExtraBytesAttribute value;
  value.data_type = 6;  // i32
  value.name = "value";
  f.vlrs.push_back({"LASF_Spec", 4, lasfix::extra_bytes_payload({value})});
  f.points = std::move(points);
  return f;
}

// Three files whose points share voxels of the default 2 m grid, so that
// which point wins a voxel depends on the order of the merged stream.
std::vector<LasFile> three_files() {
  return {
      file_of({at(0.5, 0.5, 0.5, 10, 3), at(2.5, 0.5, 0.5, 20, 9, 2), at(7.9, 7.9, 7.9, 30, 1)}, 11),
      file_of({at(0.6, 0.6, 1.5, 40, 8), at(2.6, 0.4, 1.9, 50, 2), at(4.5, 4.5, 4.5, 60, 5, 2)}, 12),
      file_of({at(0.7, 0.7, 0.1, 70, 9, 2), at(4.6, 4.6, 4.6, 80, 7), at(0.1, 7.5, 3.0, 90, 4)}, 13),
  };
}

// Three files side by side along x, for areas that leave out whole files.
std::vector<LasFile> files_apart() {
  return {file_of({at(0.5, 0.5, 0.5, 1, 0), at(1.5, 1.5, 1.5, 2, 0)}, 11),
          file_of({at(10.5, 0.5, 0.5, 3, 0)}, 12),
          file_of({at(20.5, 0.5, 0.5, 4, 0), at(21.5, 1.5, 0.5, 5, 0)}, 13)};
}

std::vector<Point> all_points(const std::vector<LasFile>& files) {
  std::vector<Point> points;
  for (const LasFile& f : files) points.insert(points.end(), f.points.begin(), f.points.end());
  return points;
}

class MergedCliTest : public ::testing::Test {
 protected:
  std::vector<std::string> write_all(const std::vector<LasFile>& files) {
    std::vector<std::string> names;
    for (size_t i = 0; i < files.size(); i++) {
      const std::string name = std::string(1, (char)('a' + i)) + ".las";
      dir.write(name, files[i].bytes());
      names.push_back(dir.file(name));
    }
    return names;
  }
  // Runs the tool with `input` (names or a list file), "-o out", `args`,
  // showing warnings and worse; parses out when it was written.
  lasfix::Parsed run(std::vector<std::string> input, const std::vector<std::string>& args, ToolResult& result,
                     const std::string& out = "out.las") {
    input.insert(input.end(), {"-o", dir.file(out), "-silent"});
    input.insert(input.end(), args.begin(), args.end());
    result = run_voxsifter(input);
    lasfix::Parsed parsed;
    if (!dir.exists(out)) return parsed;
    parsed = lasfix::parse(dir.read(out));
    expect_header_matches_points(parsed);
    return parsed;
  }
  std::vector<std::string> merged_input(const std::vector<std::string>& names) {
    std::vector<std::string> input = {"-i"};
    input.insert(input.end(), names.begin(), names.end());
    input.push_back("-merged");
    return input;
  }
  TempDir dir;
};

TEST_F(MergedCliTest, PointsComeInListOrderUnderTheUnionHeader) {
  const std::vector<LasFile> files = three_files();
  ToolResult r;
  const lasfix::Parsed out = run(merged_input(write_all(files)), {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(out.points, all_points(files));
  EXPECT_EQ(out.header.file_source_ID, 11);  // the first file's header
  EXPECT_DOUBLE_EQ(*out.header.min_x, 0.1);
  EXPECT_DOUBLE_EQ(*out.header.max_z, 7.9);
}

struct SameStreamCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const SameStreamCase& c, std::ostream* os) { *os << c.name; }

class SameStreamTest : public MergedCliTest, public ::testing::WithParamInterface<SameStreamCase> {};

TEST_P(SameStreamTest, VoxelModesThinTheMergedStreamLikeOneFile) {
  const std::vector<LasFile> files = three_files();
  const std::vector<std::string> names = write_all(files);
  LasFile one = files[0];
  one.points = all_points(files);
  dir.write("one.las", one.bytes());
  ToolResult merged_run, one_run;
  const lasfix::Parsed merged = run(merged_input(names), GetParam().args, merged_run);
  const lasfix::Parsed single = run({"-i", dir.file("one.las")}, GetParam().args, one_run, "one_out.las");
  EXPECT_EQ(merged_run.exit_code, 0) << merged_run.err;
  EXPECT_EQ(one_run.exit_code, 0) << one_run.err;
  EXPECT_FALSE(merged.points.empty());
  EXPECT_EQ(merged.points, single.points);
}

INSTANTIATE_TEST_SUITE_P(
    Merged, SameStreamTest,
    ::testing::Values(SameStreamCase{"first", {}}, SameStreamCase{"highest", {"-highest"}},
                      SameStreamCase{"random", {"-random_cell_occurrence", "-seed", "5"}},
                      // Needs the merged points to read attributes through the header's table.
                      SameStreamCase{"attribute_max", {"-attribute_max", "0"}},
                      SameStreamCase{"inside", {"-inside", "0", "0", "4.55", "8"}},
                      SameStreamCase{"ignore_class", {"-ignore_class", "2", "-lowest"}},
                      SameStreamCase{"count", {"-count_to_intensity", "-step", "4"}}),
    [](const ::testing::TestParamInfo<SameStreamCase>& info) { return std::string(info.param.name); });

struct SourceCase {
  const char* name;
  std::vector<std::string> args;
  bool from_list;  // a list file giving the IDs 7, 8 and 9
  bool apart;      // the files of files_apart()
  std::vector<uint16_t> ids;  // of the points of each file written
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class SourceTest : public MergedCliTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SourceTest, PointSourceIDsPerFile) {
  const SourceCase& c = GetParam();
  const std::vector<LasFile> files = c.apart ? files_apart() : three_files();
  const std::vector<std::string> names = write_all(files);
  std::vector<std::string> input = merged_input(names);
  if (c.from_list) {
    dir.write("list.txt", "7," + names[0] + "\n8," + names[1] + "\n9," + names[2] + "\n");
    input = {"-lof", dir.file("list.txt"), "-merged"};
  }
  std::vector<std::string> args = {"-every_nth", "1"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  ToolResult r;
  const lasfix::Parsed out = run(input, args, r);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<Point> expected;
  for (size_t f = 0; f < files.size(); f++) {
    if (c.ids[f] == 0) continue;  // the file lies outside the area
    for (Point p : files[f].points) {
      p.point_source_ID = c.ids[f];
      expected.push_back(p);
    }
  }
  EXPECT_EQ(out.points, expected);
  EXPECT_EQ(out.header.file_source_ID, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Merged, SourceTest,
    ::testing::Values(SourceCase{"faf", {"-faf"}, false, false, {1, 2, 3}},
                      SourceCase{"faf_from_5", {"-faf", "5"}, false, false, {5, 6, 7}},
                      SourceCase{"faf_with_ids", {"-faf"}, true, false, {8, 9, 10}},
                      // The area skips the first file; the others keep the value of their place.
                      SourceCase{"faf_first_skipped", {"-faf", "-inside", "5", "0", "30", "10"}, false, true, {0, 2, 3}},
                      SourceCase{"apply_file_source_ID", {"-apply_file_source_ID"}, false, false, {11, 12, 13}}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// x from 0 to 1e8 does not fit 32 bits at 0.01: the scale factor becomes 0.1
// and both files' points are re-quantised to it (the second file's offset
// differs too), every coordinate a multiple of 0.1 staying exact.
TEST_F(MergedCliTest, EnlargedBoxWidensTheScaleFactor) {
  LasFile near = file_of({at(0, 1, 1, 1, 0), at(12.3, 2, 2, 2, 0)});
  LasFile far = file_of({});
  far.header.x_offset = 99999900;
  for (int32_t raw : {0, 5000, 10000}) {
    Point p = at(0, 3, 3, 3, 0);
    p.X = raw;  // x 99999900, 99999950 and 1e8
    far.points.push_back(p);
  }
  ToolResult r;
  const lasfix::Parsed out = run(merged_input(write_all({near, far})), {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "WARNING: i changed x_scale_factor from 0.01 to 0.1 to accommodate enlarged bounding box\n");
  EXPECT_DOUBLE_EQ(out.header.x_scale_factor, 0.1);
  EXPECT_DOUBLE_EQ(out.header.x_offset, 0);
  std::vector<int32_t> X;
  for (const Point& p : out.points) X.push_back(p.X);
  EXPECT_EQ(X, (std::vector<int32_t>{0, 123, 999999000, 999999500, 1000000000}));
}

// Files near x -234935, y 4849000 (scale 0.01): `raw_box` ones have a header
// box that holds the raw integers of their points instead of coordinates, as
// some writers leave it, a box no point stored at that scale can reach.
LasFile far_file(int first, int count, bool raw_box, double x_offset = 0, double y_offset = 0) {
  LasFile f;
  f.header.point_data_format = 1;
  f.header.x_offset = x_offset;
  f.header.y_offset = y_offset;
  for (int i = first; i < first + count; i++) {
    Point p;
    p.X = (int32_t)std::lround((-234935.84 + 1.37 * i - x_offset) * 100);
    p.Y = (int32_t)std::lround((4849000.25 + 0.71 * i - y_offset) * 100);
    p.Z = 1000 + i;
    p.gps_time = i;
    f.points.push_back(p);
  }
  if (raw_box) {
    const RawBox box = raw_box_of(f.points);
    const int32_t* min = box.lo;
    const int32_t* max = box.hi;
    f.header.min_x = min[0];
    f.header.max_x = max[0];
    f.header.min_y = min[1];
    f.header.max_y = max[1];
    f.header.min_z = min[2];
    f.header.max_z = max[2];
  }
  return f;
}

std::vector<std::array<double, 3>> coordinates_of(const std::vector<LasFile>& files) {
  std::vector<std::array<double, 3>> xyz;
  for (const LasFile& f : files) {
    for (const Point& p : f.points) {
      xyz.push_back({p.X * f.header.x_scale_factor + f.header.x_offset, p.Y * f.header.y_scale_factor + f.header.y_offset,
                     p.Z * f.header.z_scale_factor + f.header.z_offset});
    }
  }
  return xyz;
}

// Such a box is replaced by the box of the points, with a warning, before
// the merged scale factors and offsets are chosen: every point keeps its
// place and the files' own scale factor, alone, with ordinary files and with
// files of other offsets, in every order, and areas find the files.
TEST_F(MergedCliTest, HeaderBoxOfRawIntegersIsTakenFromThePoints) {
  const LasFile raw1 = far_file(0, 5, true), raw2 = far_file(5, 5, true);
  const LasFile plain = far_file(10, 5, false), shifted = far_file(15, 5, false, -200000, 4800000);
  const std::string a = dir.file("a.las"), b = dir.file("b.las");
  auto warned = [](const std::string& name) {
    return "WARNING: the bounding box in the header of '" + name +
           "' is not that of its points. the box of the points is used\n";
  };
  struct Case {
    const char* name;
    std::vector<LasFile> files;
    std::string err;
    double x_offset, y_offset;
  } cases[] = {
      {"two raw boxes", {raw1, raw2}, warned(a) + warned(b), 0, 0},
      {"raw box first", {raw1, plain}, warned(a), 0, 0},
      {"raw box second", {plain, raw1}, warned(b), 0, 0},
      // The raw-box file is brought to the first file's offsets.
      {"after other offsets", {shifted, raw1}, warned(b), -200000, 4800000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolResult r;
    const lasfix::Parsed out = run(merged_input(write_all(c.files)), {"-every_nth", "1"}, r);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(out.header.x_scale_factor, 0.01);
    EXPECT_EQ(out.header.y_scale_factor, 0.01);
    EXPECT_EQ(out.header.x_offset, c.x_offset);
    EXPECT_EQ(out.header.y_offset, c.y_offset);
    const std::vector<std::array<double, 3>> want = coordinates_of(c.files), got = lasfix::coordinates(out);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
      for (int k = 0; k < 3; k++) EXPECT_NEAR(got[i][k], want[i][k], 1e-6) << "point " << i << " axis " << k;
    }
  }
  // An area finds the points of each file by the box of its points.
  ToolResult r;
  const lasfix::Parsed out =
      run(merged_input(write_all({raw1, raw2})), {"-every_nth", "1", "-inside", "-234932", "4849000", "-234920", "4849010"}, r);
  EXPECT_EQ(r.err, warned(a) + warned(b));
  std::vector<double> gps;
  for (const Point& p : out.points) gps.push_back(p.gps_time);
  EXPECT_EQ(gps, (std::vector<double>{3, 4, 5, 6, 7, 8, 9}));
}

// Read alone, such a file meets an area by its points too: its header box
// lies far from every query, yet the points inside are found.
TEST_F(MergedCliTest, AreaOfASingleFileWithARawBoxFindsItsPoints) {
  const std::vector<std::string> names = write_all({far_file(0, 10, true), far_file(0, 10, false)});
  const std::vector<std::vector<std::string>> areas = {
      {"-inside", "-234932", "4849000", "-234920", "4849010"},
      {"-inside_tile", "-234932", "4849000", "12"},
      {"-inside_circle", "-234926", "4849003", "6"},
  };
  for (const std::vector<std::string>& area : areas) {
    SCOPED_TRACE(area[0]);
    std::vector<double> found[2];
    for (int k = 0; k < 2; k++) {
      std::vector<std::string> args = {"-every_nth", "1"};
      args.insert(args.end(), area.begin(), area.end());
      ToolResult r;
      const lasfix::Parsed out = run({"-i", names[(size_t)k]}, args, r);
      EXPECT_EQ(r.exit_code, 0);
      for (const Point& p : out.points) found[k].push_back(p.gps_time);
    }
    EXPECT_FALSE(found[1].empty());
    EXPECT_EQ(found[0], found[1]);
  }
}

// A header box that claims more than the points, though its own scale could
// store it, makes the union wider than the first file's scale factor holds:
// the boxes of the points decide, and they fit, so nothing is coarsened.
TEST_F(MergedCliTest, BoxesThatOnlyClaimMoreDoNotCoarsenTheScale) {
  LasFile fine = file_of({at(100.1234, 5, 1, 1, 0)});
  fine.header.x_scale_factor = 0.0001;
  fine.points[0].X = 1001234;
  LasFile wide = file_of({at(150.25, 6, 2, 2, 0)});
  wide.header.max_x = 1e6;
  ToolResult r;
  const lasfix::Parsed out = run(merged_input(write_all({fine, wide})), {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(out.header.x_scale_factor, 0.0001);
  std::vector<int32_t> X;
  for (const Point& p : out.points) X.push_back(p.X);
  EXPECT_EQ(X, (std::vector<int32_t>{1001234, 1502500}));
}

// A point that the merged scale factors and offsets cannot hold in 32 bits
// (its file's header box, which its own scale could store, claims less) is
// an error, never a point written at a clamped coordinate.
TEST_F(MergedCliTest, PointsTheMergedScaleCannotHoldAreAnError) {
  LasFile fine = file_of({at(100.1234, 5, 1, 1, 0)});
  fine.header.x_scale_factor = 0.0001;
  fine.points[0].X = 1001234;
  LasFile far = file_of({at(120, 6, 2, 2, 0), at(500000, 6, 2, 3, 0)});
  far.header.max_x = 150;
  const std::vector<std::string> names = write_all({fine, far});
  ToolResult r;
  run(merged_input(names), {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "ERROR: x of point 1 of '" + names[1] +
                       "' does not fit 32 bits with the merged scale factor 0.0001 and offset 0\n");
  EXPECT_FALSE(dir.exists("out.las"));
}

// A file outside the area is not read: its point data is cut short, which
// gives a warning only when it is read.
TEST_F(MergedCliTest, FilesOutsideTheAreaAreNotRead) {
  LasFile inside = file_of({at(1, 1, 1, 1, 0), at(2, 2, 2, 2, 0)});
  LasFile broken = file_of({at(50, 50, 1, 3, 0), at(51, 51, 1, 4, 0)});
  broken.header.number_of_point_records = 5;
  const std::vector<std::string> names = write_all({inside, broken});
  ToolResult r;
  lasfix::Parsed out = run(merged_input(names), {"-every_nth", "1", "-inside", "0", "0", "10", "10"}, r);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(out.points, inside.points);
  out = run(merged_input(names), {"-every_nth", "1"}, r);
  EXPECT_EQ(r.err, "WARNING: end-of-file after 2 of 5 points for '" + names[1] + "'\n");
  EXPECT_EQ(out.points.size(), 4u);
}

// Files of other point formats: the merged points are of the smallest
// format that holds the fields of every file, in a LAS version that has it,
// whichever file comes first; each point keeps every field of its file, and
// the fields its file lacks are 0 (a legacy point in an extended format gets
// its class, returns, flags and scan angle in the extended fields). With
// -cores, and from a list file, the same.
TEST_F(MergedCliTest, MergedPointsHoldTheFieldsOfEveryFile) {
  struct Case {
    uint8_t a, b;    // point formats of the two files
    uint8_t merged;  // of the output
    uint8_t minor;   // its LAS 1.x
  } cases[] = {
      {1, 3, 3, 2},   // colour
      {0, 1, 1, 2},   // GPS time
      {1, 7, 7, 4},   // an extended format
      {3, 8, 8, 4},   // NIR
      {2, 4, 5, 3},   // a wave packet beside colour
      {8, 4, 10, 4},  // wave packets and NIR
      {6, 1, 6, 4},   // the first holds the second's fields
  };
  const auto version_of = [](uint8_t format) -> uint8_t { return format >= 6 ? 4 : format >= 4 ? 3 : 2; };
  const auto file_in = [&](uint8_t format, uint32_t first) {
    LasFile f;
    f.header.version_minor = version_of(format);
    f.header.point_data_format = format;
    for (uint32_t i = first; i < first + 3; i++) f.points.push_back(lasfix::varied_point(format, i));
    return f;
  };
  // A point of `from` as a record of `to` holds it: the fields of `from`,
  // and a legacy scan angle rank in units of 0.006 degree.
  const auto as_merged = [](Point p, uint8_t from, uint8_t to) {
    const std::string record = lasfix::encode_point(p, from, lasfix::point_base_size(from));
    p = lasfix::decode_point(record.data(), from, lasfix::point_base_size(from));
    if (from < 6 && to >= 6) p.scan_angle = (int16_t)std::lround(p.scan_angle / 0.006);
    return p;
  };
  for (const Case& c : cases) {
    for (const bool swapped : {false, true}) {
      const uint8_t first = swapped ? c.b : c.a;
      const uint8_t second = swapped ? c.a : c.b;
      SCOPED_TRACE(std::to_string(first) + " and " + std::to_string(second));
      const std::vector<LasFile> files = {file_in(first, 0), file_in(second, 3)};
      const std::vector<std::string> names = write_all(files);
      dir.write("list.txt", names[0] + "\n" + names[1] + "\n");
      // One fact, said once: by the point type the merged points take where
      // it is not the first file's, else by the types that differ (records
      // that differ by their format's fields alone are no other fact).
      std::string messages = "WARNING: files have different point types: " + std::to_string(first) + " vs " +
                             std::to_string(second) + "\n";
      if (c.merged != first) {
        messages = "WARNING: the merged points are of point type " + std::to_string(c.merged) + " (LAS 1." +
                   std::to_string(std::max(c.minor, version_of(first))) + "), which holds the fields of every file\n";
      }
      std::vector<Point> expected;
      for (size_t f = 0; f < 2; f++) {
        for (const Point& p : files[f].points) expected.push_back(as_merged(p, f ? second : first, c.merged));
      }
      const std::vector<std::string> list = {"-lof", dir.file("list.txt"), "-merged"};
      for (const std::vector<std::string>& input : {merged_input(names), list}) {
        for (const bool cores : {false, true}) {
          SCOPED_TRACE(input[0] + (cores ? " -cores 2" : ""));
          ToolResult r;
          std::vector<std::string> args = {"-every_nth", "1"};
          if (cores) args.insert(args.end(), {"-cores", "2"});
          const lasfix::Parsed out = run(input, args, r);
          EXPECT_EQ(r.exit_code, 1);
          const std::string ignored = cores ? "WARNING: input files merged on-the-fly. ignoring '-cores 2' ...\n" : "";
          EXPECT_EQ(r.err, ignored + messages);
          EXPECT_EQ(out.header.point_data_format, c.merged);
          EXPECT_EQ(out.header.version_minor, std::max(c.minor, version_of(first)));
          EXPECT_EQ(out.points, expected);
        }
      }
    }
  }
}

// The wave packet descriptors of a merged header and their numbers, as the
// output's records give them.
std::vector<std::pair<int, std::string>> wave_descriptors_of(const lasfix::Parsed& out) {
  std::vector<std::pair<int, std::string>> descriptors;
  for (const lasfix::Vlr& v : out.vlrs) {
    if (v.user_id == "LASF_Spec" && v.record_id >= 100 && v.record_id < 355) {
      descriptors.push_back({v.record_id - 99, v.payload});
    }
  }
  return descriptors;
}

// Wave packets name their descriptor by number: the merged header takes the
// descriptors of a later file where the first file has none of that number,
// and keeps the first file's own (a file without wave packets adds none); a
// later file's descriptor that another has under its number comes under a
// free one.
TEST_F(MergedCliTest, WavePacketDescriptorsComeWithTheirPackets) {
  const std::string first_3 = lasfix::wave_packet_descriptor_payload(8, 0, 60, 1000, 1.0, 0.0);
  const std::string later_1 = lasfix::wave_packet_descriptor_payload(16, 0, 80, 500, 2.0, 1.0);
  const std::string later_3 = lasfix::wave_packet_descriptor_payload(16, 0, 120, 250, 3.0, 2.0);
  LasFile plain;
  plain.header.point_data_format = 1;
  plain.vlrs.push_back({"LASF_Spec", 102, first_3});
  plain.points.push_back(lasfix::varied_point(1, 0));
  LasFile waves;
  waves.header.version_minor = 3;
  waves.header.point_data_format = 4;
  waves.vlrs.push_back({"LASF_Spec", 100, later_1});
  waves.vlrs.push_back({"LASF_Spec", 102, later_3});
  waves.points.push_back(lasfix::varied_point(4, 1));
  LasFile other = plain;
  other.vlrs = {{"LASF_Spec", 101, later_1}};  // no wave packets: its record is not taken
  ToolResult r;
  const std::vector<std::string> names = write_all({plain, waves, other});
  const lasfix::Parsed out = run(merged_input(names), {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "WARNING: wave packet descriptor 3 of '" + names[1] + "' differs from that of this number in '" +
                       names[0] + "'. it is descriptor 255 of the merged points, and the points of '" + names[1] +
                       "' refer to it so\n"
                       "WARNING: the merged points are of point type 4 (LAS 1.3), which holds the fields of every "
                       "file\n");
  EXPECT_EQ(out.header.point_data_format, 4);
  EXPECT_EQ(wave_descriptors_of(out),
            (std::vector<std::pair<int, std::string>>{{3, first_3}, {1, later_1}, {255, later_3}}));
  ASSERT_EQ(out.points.size(), 3u);
  // Its number 2 names no descriptor of its file: no other comes to be its.
  EXPECT_EQ(out.points[1].wave_descriptor_index, waves.points[0].wave_descriptor_index);
  EXPECT_EQ(out.points[1].wave_offset, waves.points[0].wave_offset);
}

// Descriptors of one number that differ between files (a LAS 1.3 file of 8
// bits a sample, and a LAS 1.4 file whose descriptors 1 to 3 say 16 bits, 99
// samples, gain 7.5): each point keeps the description of its own file. A
// later file's descriptor comes under the number of the same descriptor, else
// under the highest free number, and its points' numbers follow it, said
// once per file; a file of the first file's descriptors keeps its numbers.
// Files of one point format and record length are read for their records as
// well. Where no number is free, the descriptors that differ are named.
TEST_F(MergedCliTest, WavePacketDescriptorsThatDifferAreRenumbered) {
  const auto eight_bits = [](uint32_t samples) {
    return lasfix::wave_packet_descriptor_payload(8, 0, samples, 1000, 1.0, 0.0);
  };
  const std::string sixteen_bits = lasfix::wave_packet_descriptor_payload(16, 0, 99, 1000, 7.5, 0.0);
  // Three points of `format`, naming descriptors 1, 2 and 3.
  const auto file_of_waves = [](uint8_t format, const std::vector<std::pair<uint16_t, std::string>>& descriptors,
                                uint32_t first) {
    LasFile f;
    f.header.version_minor = format >= 6 ? 4 : 3;
    f.header.point_data_format = format;
    for (const auto& [number, payload] : descriptors) f.vlrs.push_back({"LASF_Spec", (uint16_t)(99 + number), payload});
    for (uint32_t i = first; i < first + 3; i++) f.points.push_back(lasfix::varied_point(format, i));
    return f;
  };
  const std::vector<std::pair<uint16_t, std::string>> of_8_bits = {
      {1, eight_bits(60)}, {2, eight_bits(80)}, {3, eight_bits(120)}};
  const LasFile las13 = file_of_waves(4, of_8_bits, 0);
  const LasFile las14 = file_of_waves(9, {{1, sixteen_bits}, {2, sixteen_bits}, {3, sixteen_bits}}, 3);
  const LasFile las13_again = file_of_waves(4, of_8_bits, 6);
  // 1 as the LAS 1.4 file has it, 2 as the first file; 3 described nowhere in it.
  const LasFile mixed = file_of_waves(9, {{1, sixteen_bits}, {2, eight_bits(80)}}, 9);
  const auto said = [](const std::string& numbers, const std::string& file, const std::string& before,
                       const std::string& merged) {
    const bool one = numbers.find(',') == std::string::npos;
    return "WARNING: wave packet descriptor" + std::string(one ? " " : "s ") + numbers + " of '" + file + "' differ" +
           (one ? "s from that of this number in '" : " from those of these numbers in '") + before + "'. " +
           (one ? "it is descriptor " : "they are descriptors ") + merged +
           " of the merged points, and the points of '" + file + "' refer to " + (one ? "it" : "them") + " so\n";
  };
  const std::string to_9 = "WARNING: the merged points are of point type 9 (LAS 1.4), which holds the fields of every "
                           "file\n";
  struct Case {
    const char* name;
    std::vector<LasFile> files;
    std::string err;  // %0, %1, ...: the files' names
    std::vector<std::pair<int, std::string>> descriptors;
    std::vector<int> numbers;  // of the points, in file order
  };
  const Case cases[] = {
      {"formats_4_and_9",
       {las13, las14, las13_again, mixed},
       said("1, 2, 3", "%1", "%0", "255, 255, 255") + said("1", "%3", "%0", "255") + to_9,
       {{1, eight_bits(60)}, {2, eight_bits(80)}, {3, eight_bits(120)}, {255, sixteen_bits}},
       {1, 2, 3, 255, 255, 255, 1, 2, 3, 255, 2, 3}},
      // Of one point format and record length, which alone would not need
      // the records read: each distinct descriptor under a number of its own.
      {"same_format",
       {las14, file_of_waves(9, of_8_bits, 3)},
       said("1, 2, 3", "%1", "%0", "255, 254, 253"),
       {{1, sixteen_bits}, {2, sixteen_bits}, {3, sixteen_bits}, {255, eight_bits(60)}, {254, eight_bits(80)},
        {253, eight_bits(120)}},
       {1, 2, 3, 255, 254, 253}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> names = write_all(c.files);
    std::string err = c.err;
    for (size_t at = err.find('%'); at != std::string::npos; at = err.find('%', at)) {
      err.replace(at, 2, names[(size_t)(err[at + 1] - '0')]);
    }
    for (const std::vector<std::string>& mode : {std::vector<std::string>{"-every_nth", "1"}, {"-step", "0.001"}}) {
      SCOPED_TRACE(mode[0]);
      ToolResult r;
      const lasfix::Parsed out = run(merged_input(names), mode, r);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, err);
      EXPECT_EQ(out.header.point_data_format, 9);
      EXPECT_EQ(wave_descriptors_of(out), c.descriptors);
      std::vector<int> numbers;
      std::vector<uint64_t> offsets, expected_offsets;
      for (const Point& p : out.points) {
        numbers.push_back(p.wave_descriptor_index);
        offsets.push_back(p.wave_offset);
      }
      for (const LasFile& f : c.files) {
        for (const Point& p : f.points) expected_offsets.push_back(p.wave_offset);
      }
      EXPECT_EQ(numbers, c.numbers);
      EXPECT_EQ(offsets, expected_offsets);
    }
  }
  // Every number taken by the first file: the second's points keep their
  // numbers, and the descriptors that differ are named.
  std::vector<std::pair<uint16_t, std::string>> all;
  for (uint16_t n = 1; n <= 255; n++) all.push_back({n, eight_bits(n)});
  const std::vector<std::string> names =
      write_all({file_of_waves(4, all, 0), file_of_waves(4, {{1, eight_bits(1)}, {2, sixteen_bits}, {3, sixteen_bits}}, 3)});
  ToolResult r;
  const lasfix::Parsed out = run(merged_input(names), {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "WARNING: wave packet descriptors 2, 3 of '" + names[1] + "' differ from those of these numbers in '" +
                       names[0] + "', and no number is free for them. the points of '" + names[1] +
                       "' are described by those of '" + names[0] + "'\n");
  EXPECT_EQ(wave_descriptors_of(out).size(), 255u);
  std::vector<int> numbers;
  for (const Point& p : out.points) numbers.push_back(p.wave_descriptor_index);
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 1, 2, 3}));
}

TEST_F(MergedCliTest, CoresKeepMergedInputInThisProcess) {
  const std::vector<LasFile> files = three_files();
  ToolResult r;
  const lasfix::Parsed out = run(merged_input(write_all(files)), {"-every_nth", "1", "-cores", "4"}, r);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "WARNING: input files merged on-the-fly. ignoring '-cores 4' ...\n");
  EXPECT_EQ(out.points, all_points(files));
}

TEST_F(MergedCliTest, InputsThatCannotBeMerged) {
  const std::string a = write_all({file_of({at(1, 1, 1, 1, 0)})})[0];
  dir.write("b.bin", "binary");
  dir.write("c.bin", "binary");
  const std::string bin = dir.file("b.bin");
  const std::string bin_again = dir.file("c.bin");
  const std::string missing = dir.file("missing.las");
  struct Case {
    std::vector<std::string> input;
    std::string err;
  } cases[] = {
      {{"-i", a, bin, "-merged"}, "ERROR: cannot mix LAS with BIN. skipping '" + bin + "' ...\n"},
      {{"-i", bin, a, "-merged"}, "ERROR: cannot mix BIN with LAS. skipping '" + a + "' ...\n"},
      {{"-i", a, missing, "-merged"}, "ERROR: file '" + missing + "' cannot be opened\n"},
      {{"-i", missing, missing, "-merged", "-errors_ignore"},
       "ERROR: file '" + missing + "' cannot be opened\nERROR: file '" + missing +
           "' cannot be opened\nERROR: no valid file names\nERROR: cannot open lasreadermerged with 2 file "
           "names\nERROR: could not open lasreader\n"},
      // A broken BIN file fails the merge as it fails alone.
      {{"-i", bin, bin_again, "-merged"}, "ERROR: reading terrasolid header\n"},
      {{"-i", bin, bin_again, "-merged", "-errors_ignore"},
       "ERROR: reading terrasolid header\nERROR: could not open lasreaderbin for file '" + bin +
           "'\nERROR: cannot open lasreadermerged with 2 file names\nERROR: could not open lasreader\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    ToolResult r;
    run(c.input, {}, r);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(dir.exists("out.las"));
  }
}

// The output may not land on any of the merged files, with or without
// halting on errors: the file would be truncated before it is read.
TEST_F(MergedCliTest, OutputIsNeverWrittenOverAMergedFile) {
  const std::vector<std::string> names = write_all(three_files());
  const std::string before = read_file(names[2]);
  for (const char* halting : {"-silent", "-errors_ignore"}) {
    SCOPED_TRACE(halting);
    const ToolResult r = run_voxsifter({"-i", names[0], names[1], names[2], "-merged", "-o", names[2], halting});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err.rfind("ERROR: output '" + names[2] + "' for '" + names[0] + "' would overwrite the input '" +
                              names[2] + "'\n",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(read_file(names[2]), before);
  }
}

// One file named twice in the list, however it is named, is read once, with a
// warning naming both names. Points repeated within a file are not the same:
// both copies of the exact repeat in a.las survive the voxels, as they do
// when a.las is read alone.
TEST_F(MergedCliTest, TheSameFileNamedTwiceIsReadOnce) {
  const std::vector<LasFile> files = {
      file_of({at(0.5, 0.5, 0.5, 1, 7), at(0.5, 0.5, 0.5, 1, 7), at(2.5, 0.5, 0.5, 2, 8)}),
      file_of({at(4.5, 0.5, 0.5, 3, 9), at(9.9, 5.5, 0.5, 4, 5)})};
  write_all(files);
  const std::string absolute = dir.file("a.las");
  ASSERT_EQ(link(absolute.c_str(), dir.file("hard.las").c_str()), 0);
  ASSERT_EQ(symlink("a.las", dir.file("soft.las").c_str()), 0);
  dir.write("names.txt", "a.las\nb.las\n./a.las\n");
  dir.write("ids.txt", "0,a.las\n1,b.las\n2,hard.las\n");
  const auto warning = [](const std::string& later, const std::string& first) {
    return "WARNING: '" + later + "' is the same file as '" + first +
           "'. it is left out, so that its points are read once\n";
  };
  struct Case {
    const char* name;
    std::vector<std::string> input;
    std::string err;
  } cases[] = {
      {"same_name", {"-i", "a.las", "a.las", "b.las"}, warning("a.las", "a.las")},
      {"another_spelling", {"-i", "a.las", "b.las", "./a.las"}, warning("./a.las", "a.las")},
      {"absolute_path", {"-i", absolute, "b.las", "a.las"}, warning("a.las", absolute)},
      {"hard_link", {"-i", "hard.las", "a.las", "b.las"}, warning("a.las", "hard.las")},
      {"symbolic_link",
       {"-i", "a.las", "b.las", "soft.las", "a.las"},
       warning("soft.las", "a.las") + warning("a.las", "a.las")},
      {"list_file", {"-lof", "names.txt"}, warning("./a.las", "a.las")},
      {"list_file_with_IDs", {"-lof", "ids.txt"}, warning("hard.las", "a.las")},
  };
  const std::vector<Point> expected = all_points(files);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.input;
    args.insert(args.end(), {"-merged", "-o", "out.las", "-silent"});
    const ToolResult r = run_voxsifter_in(dir.path(), args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    ASSERT_TRUE(dir.exists("out.las"));
    const lasfix::Parsed out = lasfix::parse(dir.read("out.las"));
    expect_header_matches_points(out);
    EXPECT_EQ(out.points, expected);
    std::remove(dir.file("out.las").c_str());
  }
}

// ------------------------------------------------------------------ attributes

// Extra-bytes values of a point, read by the byte layout the test gives.
template <typename T>
T value_at(const Point& p, size_t start) {
  T v;
  memcpy(&v, p.extra_bytes.data() + start, sizeof(T));
  return v;
}

template <typename T>
std::string bytes_of(T v) {
  return std::string((const char*)&v, sizeof(T));
}

// A PLY file of two files' attributes: b has quality, a has none. The points
// of a get no quality of b's, but the value 0, as PLY declares no no-data.
TEST_F(MergedCliTest, PlyAttributesAreMatchedByName) {
  plyfix::File b;
  b.properties = plyfix::xyz();
  b.properties.push_back({"float", "quality"});
  b.vertices = {{1, 1, 1, 0.5}, {2, 2, 2, 0.125}};
  plyfix::File a;
  a.properties = plyfix::xyz();
  a.vertices = {{3, 3, 3}, {4, 4, 4}};
  dir.write("b.ply", b.bytes());
  dir.write("a.ply", a.bytes());
  ToolResult r;
  const lasfix::Parsed out = run(merged_input({dir.file("b.ply"), dir.file("a.ply")}), {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "WARNING: files have different number of attributes: 1 vs 0 in '" +
                       dir.file("b.ply") + "' and '" + dir.file("a.ply") + "'\n");
  ASSERT_EQ(out.points.size(), 4u);
  std::vector<float> quality;
  for (const Point& p : out.points) quality.push_back(value_at<float>(p, 0));
  EXPECT_EQ(quality, (std::vector<float>{0.5f, 0.125f, 0.0f, 0.0f}));
}

// PLY files read together keep their colours in one layout: where one file
// holds a colour beyond 16 bits (a uint red of 70000, a char of -1), the
// colour properties of every file are attributes, of a type that holds the
// values of every file's property, whichever file comes first. No file's
// points lose their colours, and no point type or attribute count differs;
// the value that decided is said, and the ranges of the red attributes
// differ, as any attribute's ranges are compared.
TEST_F(MergedCliTest, PlyColoursAreLaidOutAlikeInEveryFile) {
  struct Case {
    const char* name;
    const char* type_a;  // of the colours of a.ply
    const char* type_b;  // of b.ply, whose second vertex holds `beyond` in red
    double beyond;
    int data_type;           // of the colour attributes of every file
    const char* stored_as;   // the PLY type name of that data type, for the bytes
  } cases[] = {
      {"uint in both", "uint", "uint", 70000, 5, "uint"},
      {"uchar and uint", "uchar", "uint", 70000, 5, "uint"},
      {"ushort and char", "ushort", "char", -1, 6, "int"},
      {"int and uint", "int", "uint", 70000, 10, "double"},
  };
  for (const Case& c : cases) {
    plyfix::File a, b;
    a.properties = b.properties = plyfix::xyz();
    a.properties.insert(a.properties.end(), {{c.type_a, "red"}, {c.type_a, "green"}, {c.type_a, "blue"}});
    b.properties.insert(b.properties.end(), {{c.type_b, "red"}, {c.type_b, "green"}, {c.type_b, "blue"}});
    a.vertices = {{1, 1, 1, 10, 20, 30}, {2, 2, 1, 255, 0, 7}};
    b.vertices = {{3, 3, 1, 10, 20, 30}, {4, 4, 1, c.beyond, 8, 9}};
    dir.write("a.ply", a.bytes());
    dir.write("b.ply", b.bytes());
    for (bool a_first : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (a_first ? ", a first" : ", b first"));
      const std::vector<std::string> names =
          a_first ? std::vector<std::string>{dir.file("a.ply"), dir.file("b.ply")}
                  : std::vector<std::string>{dir.file("b.ply"), dir.file("a.ply")};
      for (const char* mode : {"-every_nth", "-step"}) {
        SCOPED_TRACE(mode);
        ToolResult r;
        const lasfix::Parsed out =
            run(merged_input(names), {mode, mode == std::string("-step") ? "0.001" : "1"}, r);
        EXPECT_EQ(r.exit_code, 1);
        char value[32];
        snprintf(value, sizeof(value), "%g", c.beyond);
        EXPECT_EQ(r.err, "WARNING: vertex 1 of '" + dir.file("b.ply") + "' has " + value +
                             " in property 'red', beyond the 16 bits of a colour channel: the colour properties are "
                             "kept as attributes with their values\n"
                             "WARNING: files have different attribute 0 in '" +
                             names[0] + "' and '" + names[1] + "'\n");
        EXPECT_EQ(out.header.point_data_format, 0);
        EXPECT_EQ(attributes_of(out), (std::vector<std::pair<int, std::string>>{
                                                  {c.data_type, "red"}, {c.data_type, "green"}, {c.data_type, "blue"}}));
        ASSERT_EQ(out.points.size(), 4u);
        const plyfix::File* in_order[2] = {a_first ? &a : &b, a_first ? &b : &a};
        for (size_t k = 0; k < 4; k++) {
          const std::vector<double>& vertex = in_order[k / 2]->vertices[k % 2];
          std::string colour;
          for (size_t channel = 0; channel < 3; channel++) colour += plyfix::encode(c.stored_as, vertex[3 + channel], false);
          EXPECT_EQ(out.points[k].extra_bytes, colour) << k;
        }
      }
    }
  }
  // A file whose colours cannot join its other attributes is refused, named
  // with the value that asks for them, before anything is written.
  plyfix::File crowded, big;
  crowded.properties = big.properties = plyfix::xyz();
  for (int k = 0; k < 8; k++) crowded.properties.push_back({"float", "a" + std::to_string(k)});
  for (plyfix::File* f : {&crowded, &big}) {
    f->properties.insert(f->properties.end(), {{"uint", "red"}, {"uint", "green"}, {"uint", "blue"}});
  }
  crowded.vertices = {{1, 1, 1, 0, 1, 2, 3, 4, 5, 6, 7, 10, 20, 30}};
  big.vertices = {{3, 3, 1, 70000, 20, 30}};
  dir.write("crowded.ply", crowded.bytes());
  dir.write("big.ply", big.bytes());
  std::remove(dir.file("out.las").c_str());
  ToolResult r;
  run(merged_input({dir.file("crowded.ply"), dir.file("big.ply")}), {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "ERROR: vertex 0 of '" + dir.file("big.ply") +
                       "' has 70000 in property 'red', beyond the 16 bits of a colour channel, and the 3 colour "
                       "properties of '" +
                       dir.file("crowded.ply") +
                       "' read with it cannot be kept as attributes beside 8 others: more than 10 vertex attributes "
                       "not implemented\n");
  EXPECT_FALSE(dir.exists("out.las"));
}

// Colours of an integer type are the colour channels; those of a float type
// are attributes (a fraction fits no channel). Merged, in either order, every
// file's colours are the same attributes: one per channel, of the type that
// holds every file's values exactly (a float and integers of 16 bits meet in
// a 32-bit float, a float and 32-bit integers or a double in a 64-bit one),
// named as the files name it, else by its channel; no point's colour is in
// the channels and another's in an attribute. The float colour that decided
// is said.
TEST_F(MergedCliTest, PlyColoursOfIntegerAndFloatTypesAreBothKept) {
  struct Channel {
    const char* type_a;  // of a.ply's property, null for none
    const char* name_a;
    const char* type_b;
    const char* name_b;
    int data_type;         // of the merged attribute
    const char* name;      // of the merged attribute
    const char* stored_as;  // the PLY type name of that data type, for the bytes
  };
  struct Case {
    const char* name;
    std::vector<Channel> channels;  // red, green, blue
    std::vector<std::string> said;  // the files whose float colours decided (a, b): the property of each
  };
  const auto same = [](const char* type_a, const char* type_b, int data_type, const char* stored_as) {
    std::vector<Channel> channels;
    for (const char* channel : {"red", "green", "blue"}) {
      channels.push_back({type_a, channel, type_b, channel, data_type, channel, stored_as});
    }
    return channels;
  };
  const std::string of_b = "' of '" + dir.file("b.ply") + "' is of type ";
  const std::string of_a = "' of '" + dir.file("a.ply") + "' is of type ";
  const Case cases[] = {
      {"uchar and float", same("uchar", "float", 9, "float"), {"'red" + of_b + "float"}},
      {"char and float", same("char", "float", 9, "float"), {"'red" + of_b + "float"}},
      {"ushort and float", same("ushort", "float", 9, "float"), {"'red" + of_b + "float"}},
      {"uint and float", same("uint", "float", 10, "double"), {"'red" + of_b + "float"}},
      {"short and double", same("short", "double", 10, "double"), {"'red" + of_b + "double"}},
      {"float and double", same("float", "double", 10, "double"), {}},
      {"ushort diffuse_ and float",
       {{"ushort", "diffuse_red", "float", "red", 9, "red", "float"},
        {"ushort", "diffuse_green", "float", "green", 9, "green", "float"},
        {"ushort", "diffuse_blue", "float", "blue", 9, "blue", "float"}},
       {"'red" + of_b + "float"}},
      // A float red beside integer green and blue, and a float red alone:
      // the one is an attribute renamed beside the channels, the other not.
      {"float red beside uchar channels, and float red alone",
       {{"float", "red", "float", "red", 9, "red", "float"},
        {"uchar", "green", nullptr, nullptr, 1, "green", "uchar"},
        {"uchar", "blue", nullptr, nullptr, 1, "blue", "uchar"}},
       {"'red" + of_a + "float", "'red" + of_b + "float"}},
  };
  for (const Case& c : cases) {
    plyfix::File a, b;
    a.properties = b.properties = plyfix::xyz();
    for (const Channel& channel : c.channels) {
      if (channel.type_a) a.properties.push_back({channel.type_a, channel.name_a});
      if (channel.type_b) b.properties.push_back({channel.type_b, channel.name_b});
    }
    // Values of every type, a fraction for the floats.
    const std::vector<std::vector<double>> colours_a = {{10, 20, 30}, {127, 0, 7}};
    const std::vector<std::vector<double>> colours_b = {{0.5, 0.25, 0.125}};
    const auto vertices = [](const std::vector<std::vector<double>>& colours, const std::vector<const char*>& types,
                             double x) {
      std::vector<std::vector<double>> vertices;
      for (const std::vector<double>& colour : colours) {
        std::vector<double> v = {x++, 1, 1};
        for (size_t channel = 0; channel < 3; channel++) {
          if (types[channel]) v.push_back(colour[channel]);
        }
        vertices.push_back(v);
      }
      return vertices;
    };
    std::vector<const char*> types_a, types_b;
    for (const Channel& channel : c.channels) {
      types_a.push_back(channel.type_a);
      types_b.push_back(channel.type_b);
    }
    a.vertices = vertices(colours_a, types_a, 1);
    b.vertices = vertices(colours_b, types_b, 5);
    dir.write("a.ply", a.bytes());
    dir.write("b.ply", b.bytes());
    // Each point's attribute bytes: its file's value of each channel, 0 where its file has none.
    const auto bytes = [&](const std::vector<double>& colour, const std::vector<const char*>& types) {
      std::string expected;
      for (size_t channel = 0; channel < 3; channel++) {
        expected += plyfix::encode(c.channels[channel].stored_as, types[channel] ? colour[channel] : 0.0, false);
      }
      return expected;
    };
    std::vector<std::pair<int, std::string>> attributes;
    for (const Channel& channel : c.channels) attributes.push_back({channel.data_type, channel.name});
    for (const bool a_first : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (a_first ? ", a first" : ", b first"));
      const std::vector<std::string> names = a_first ? std::vector<std::string>{dir.file("a.ply"), dir.file("b.ply")}
                                                     : std::vector<std::string>{dir.file("b.ply"), dir.file("a.ply")};
      for (const char* mode : {"-every_nth", "-step"}) {
        SCOPED_TRACE(mode);
        ToolResult r;
        const lasfix::Parsed out = run(merged_input(names), {mode, mode == std::string("-step") ? "0.001" : "1"}, r);
        EXPECT_EQ(r.exit_code, 1);
        std::string said;
        std::vector<std::string> in_order = c.said;
        if (!a_first) std::reverse(in_order.begin(), in_order.end());
        for (const std::string& property : in_order) {
          said += "WARNING: vertex property " + property +
                  ", which no colour channel holds: the colour properties of every file read with it are kept as "
                  "attributes\n";
        }
        EXPECT_EQ(r.err.substr(0, said.size()), said);
        EXPECT_EQ(r.err.find("is named"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("point types"), std::string::npos) << r.err;
        EXPECT_EQ(out.header.point_data_format, 0);
        EXPECT_EQ(attributes_of(out), attributes);
        std::vector<std::string> expected;
        for (const bool from_a : {a_first, !a_first}) {
          for (const std::vector<double>& colour : from_a ? colours_a : colours_b) {
            expected.push_back(bytes(colour, from_a ? types_a : types_b));
          }
        }
        std::vector<std::string> got;
        for (const Point& p : out.points) got.push_back(p.extra_bytes);
        EXPECT_EQ(got, expected);
      }
    }
  }
}

// Where the integer colours of a file cannot join its other attributes, the
// colours of a float type alone do not refuse the run: as each file has them
// alone, the floats are attributes (renamed beside the channels) and the
// integers the channels, said; every value is kept.
TEST_F(MergedCliTest, PlyFloatColoursBesideACrowdedFileKeepTheirAttributes) {
  plyfix::File crowded, fraction;
  crowded.properties = fraction.properties = plyfix::xyz();
  for (int k = 0; k < 8; k++) crowded.properties.push_back({"float", "a" + std::to_string(k)});
  for (const char* channel : {"red", "green", "blue"}) {
    crowded.properties.push_back({"uchar", channel});
    fraction.properties.push_back({"float", channel});
  }
  crowded.vertices = {{1, 1, 1, 0, 1, 2, 3, 4, 5, 6, 7, 10, 20, 30}};
  fraction.vertices = {{3, 3, 1, 0.5, 0.25, 0.125}};
  dir.write("crowded.ply", crowded.bytes());
  dir.write("fraction.ply", fraction.bytes());
  const std::string c = dir.file("crowded.ply");
  const std::string f = dir.file("fraction.ply");
  for (const bool crowded_first : {true, false}) {
    SCOPED_TRACE(crowded_first ? "crowded first" : "fraction first");
    ToolResult r;
    const lasfix::Parsed out =
        run(merged_input(crowded_first ? std::vector<std::string>{c, f} : std::vector<std::string>{f, c}),
            {"-every_nth", "1"}, r);
    EXPECT_EQ(r.exit_code, 1);
    const std::string said = "WARNING: vertex property 'red' of '" + f +
                             "' is of type float, which no colour channel holds, and the 3 colour properties of '" +
                             c +
                             "' read with it cannot be kept as attributes beside 8 others: colours of a float type "
                             "are attributes, the others the colour channels\n";
    EXPECT_EQ(r.err.substr(0, said.size()), said);
    EXPECT_EQ(out.header.point_data_format, 2);
    ASSERT_EQ(out.points.size(), 2u);
    const Point& whole = out.points[crowded_first ? 0 : 1];
    const Point& fractional = out.points[crowded_first ? 1 : 0];
    EXPECT_EQ(std::vector<int>({whole.red, whole.green, whole.blue}), std::vector<int>({10, 20, 30}));
    EXPECT_EQ(std::vector<int>({fractional.red, fractional.green, fractional.blue}), std::vector<int>({0, 0, 0}));
    // The eight floats of the one and the three of the other, in the order
    // the files come; all 4 bytes.
    const std::vector<std::pair<int, std::string>> attributes = attributes_of(out);
    ASSERT_EQ(attributes.size(), 11u);
    const size_t colours_at = crowded_first ? 8 : 0;
    const std::vector<std::pair<int, std::string>> colours(attributes.begin() + colours_at,
                                                           attributes.begin() + colours_at + 3);
    EXPECT_EQ(colours, (std::vector<std::pair<int, std::string>>{{9, "red_2"}, {9, "green_2"}, {9, "blue_2"}}));
    EXPECT_EQ(fractional.extra_bytes.substr(4 * colours_at, 12), bytes_of(0.5f) + bytes_of(0.25f) + bytes_of(0.125f));
    EXPECT_EQ(whole.extra_bytes.substr(4 * colours_at, 12), std::string(12, '\0'));
  }
}

// LAS extra bytes: values follow their attribute's name wherever it lies; an
// attribute a file lacks gets its no-data value (0 where none is declared)
// and never another point's value. The merged points have the attributes of
// every file: one the first file lacks follows the first's, and one another
// file has with another data type follows under a name of its own.
TEST_F(MergedCliTest, LasAttributesAreMatchedByName) {
  lasfix::ExtraBytesAttribute value;
  value.data_type = 6;  // i32, no-data -1
  value.name = "value";
  value.options = 0x01;
  value.no_data[0] = (uint64_t)(int64_t)-1;
  lasfix::ExtraBytesAttribute height;
  height.data_type = 10;  // f64, no no-data
  height.name = "height";
  lasfix::ExtraBytesAttribute flag;
  flag.data_type = 1;  // u8
  flag.name = "flag";
  lasfix::ExtraBytesAttribute value_f32 = value;
  value_f32.data_type = 9;
  value_f32.options = 0;
  const auto file_with = [](const std::vector<lasfix::ExtraBytesAttribute>& attributes,
                            const std::vector<std::string>& extra_bytes) {
    LasFile f;
    f.header.point_data_format = 1;
    f.extra_bytes = (uint16_t)extra_bytes[0].size();  // the attributes' bytes
    if (!attributes.empty()) f.vlrs.push_back({"LASF_Spec", 4, lasfix::extra_bytes_payload(attributes)});
    for (size_t i = 0; i < extra_bytes.size(); i++) {
      Point p = at((double)f.points.size(), 1, 1, (uint16_t)i, 0);
      p.extra_bytes = extra_bytes[i];
      f.points.push_back(p);
    }
    return f;
  };
  // The first file: value then height, 12 bytes.
  const LasFile first = file_with({value, height}, {bytes_of<int32_t>(7) + bytes_of(1.5)});
  struct Case {
    const char* name;
    LasFile second;
    std::vector<std::string> warnings;  // after the point sizes, naming the two files
    std::vector<std::pair<int, std::string>> attributes;  // of the output
    std::string first_bytes, second_bytes;                // of the two points
  } cases[] = {
      {"reordered_one_missing",
       file_with({height, flag}, {bytes_of(2.5) + "\x09"}),
       {"files have different attribute 0 in '%0' and '%1'"},
       {{6, "value"}, {10, "height"}, {1, "flag"}},
       bytes_of<int32_t>(7) + bytes_of(1.5) + std::string(1, '\0'),
       bytes_of<int32_t>(-1) + bytes_of(2.5) + "\x09"},
      {"other_data_type",
       file_with({value_f32, height}, {bytes_of(3.0f) + bytes_of(4.5)}),
       {"attribute 'value' differs in data type, scale or offset between '%0' and '%1'. points of '%1' get its "
        "no-data value and keep theirs in 'value_2'",
        "files have different attribute 0 in '%0' and '%1'"},
       {{6, "value"}, {10, "height"}, {9, "value_2"}},
       bytes_of<int32_t>(7) + bytes_of(1.5) + bytes_of(0.0f),
       bytes_of<int32_t>(-1) + bytes_of(4.5) + bytes_of(3.0f)},
      {"none",
       file_with({}, {""}),
       {"files have different number of attributes: 2 vs 0 in '%0' and '%1'"},
       {{6, "value"}, {10, "height"}},
       bytes_of<int32_t>(7) + bytes_of(1.5),
       bytes_of<int32_t>(-1) + bytes_of(0.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> names = write_all({first, c.second});
    std::string expected;
    for (std::string w : c.warnings) {
      for (size_t at = w.find('%'); at != std::string::npos; at = w.find('%', at)) {
        w.replace(at, 2, names[(size_t)(w[at + 1] - '0')]);
      }
      expected += "WARNING: " + w + "\n";
    }
    ToolResult r;
    const lasfix::Parsed out = run(merged_input(names), {"-every_nth", "1"}, r);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(attributes_of(out), c.attributes);
    ASSERT_EQ(out.points.size(), 2u);
    EXPECT_EQ(out.points[0].extra_bytes, c.first_bytes);
    EXPECT_EQ(out.points[1].extra_bytes, c.second_bytes);
  }
}

// A LAS file's attributes are named as its own run names them, also where a
// field of its points has the name (extra bytes Colors, Reserved, Flags,
// Intensity and Time beside the intensity of format 3): merged with a copy
// of itself, or with a file of another format without attributes, in either
// order, no name changes and no warning speaks of one. A name changes only
// where the merged points get a field of it that no file holding the
// attribute has (an attribute 'red' of format 1 beside the colours of
// format 2), with the warning naming it.
TEST_F(MergedCliTest, AttributesKeepTheNamesTheirFileGivesThem) {
  const auto attribute = [](uint8_t data_type, const char* name) {
    lasfix::ExtraBytesAttribute a;
    a.data_type = data_type;
    a.name = name;
    return a;
  };
  LasFile named;
  named.header.point_data_format = 3;
  named.extra_bytes = 15;
  named.vlrs.push_back({"LASF_Spec", 4,
                        lasfix::extra_bytes_payload({attribute(3, "Colors"), attribute(3, "Reserved"),
                                                     attribute(1, "Flags"), attribute(3, "Intensity"),
                                                     attribute(10, "Time")})});
  for (uint32_t i = 0; i < 3; i++) {
    Point p = lasfix::varied_point(3, i, 15);
    p.extra_bytes = std::string(15, (char)('a' + i));
    named.points.push_back(p);
  }
  LasFile plain;
  plain.header.point_data_format = 1;
  plain.points = {lasfix::varied_point(1, 5)};
  const std::vector<std::string> names = write_all({named, named, plain});
  dir.write("plain_first.las", plain.bytes());
  const std::string a = names[0], copy = names[1], b = names[2], plain_first = dir.file("plain_first.las");
  const std::vector<std::pair<int, std::string>> as_named = {
      {3, "Colors"}, {3, "Reserved"}, {1, "Flags"}, {3, "Intensity"}, {10, "Time"}};
  struct Case {
    const char* name;
    std::vector<std::string> input;
    std::string err;
    size_t points_of_named;  // points of the output that are those of the named file
  } cases[] = {
      {"alone", {"-i", a}, "", 3},
      {"with_a_copy", merged_input({a, copy}), "", 6},
      {"with_another_format",
       merged_input({a, b}),
       "WARNING: files have different number of attributes: 5 vs 0 in '" + a + "' and '" + b + "'\n"
       "WARNING: files have different point types: 3 vs 1\n",
       3},
      {"after_another_format",
       merged_input({plain_first, a}),
       "WARNING: files have different number of attributes: 0 vs 5 in '" + plain_first + "' and '" + a + "'\n"
       "WARNING: the merged points are of point type 3 (LAS 1.2), which holds the fields of every file\n",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolResult r;
    const lasfix::Parsed out = run(c.input, {"-every_nth", "1"}, r);
    EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(out.header.point_data_format, 3);
    EXPECT_EQ(attributes_of(out), as_named);
    // Every point of the named file keeps its bytes under those names.
    size_t found = 0;
    for (const Point& p : out.points) {
      if (std::find(named.points.begin(), named.points.end(), p) != named.points.end()) found++;
    }
    EXPECT_EQ(found, c.points_of_named);
  }
  // A field the merged format adds takes the name from an attribute of it.
  LasFile red = plain;
  red.extra_bytes = 2;
  red.vlrs = {{"LASF_Spec", 4, lasfix::extra_bytes_payload({attribute(3, "red")})}};
  red.points[0].extra_bytes = std::string("\x07\x00", 2);
  LasFile coloured;
  coloured.header.point_data_format = 2;
  coloured.points = {lasfix::varied_point(2, 6)};
  const std::vector<std::string> red_names = write_all({red, coloured});
  ToolResult r;
  const lasfix::Parsed out = run(merged_input(red_names), {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "WARNING: files have different number of attributes: 1 vs 0 in '" +
                       red_names[0] + "' and '" + red_names[1] +
                       "'\n"
                       "WARNING: attribute 'red' of '" +
                       red_names[0] +
                       "' is named 'red_2': attribute names are kept unique\n"
                       "WARNING: the merged points are of point type 3 (LAS 1.2), which holds the fields of every "
                       "file\n");
  EXPECT_EQ(attributes_of(out), (std::vector<std::pair<int, std::string>>{{3, "red_2"}}));
}

// The no-data value filled in for a file that lacks the attribute is no
// value: it never wins an attribute rule, whether it would be the lowest or
// the highest. Voxel A holds a's 5 and 3 and b's point without the value
// (first in b); voxel B only b's points.
TEST_F(MergedCliTest, FilledInNoDataNeverWinsAnAttributeRule) {
  for (const int32_t no_data : {-9999, 9999}) {
    SCOPED_TRACE(no_data);
    LasFile a = file_of({at(0.5, 0.5, 0.5, 1, 5), at(1.5, 1.5, 1.5, 2, 3), at(7.9, 7.9, 7.9, 3, 4)});
    lasfix::ExtraBytesAttribute value;
    value.data_type = 6;  // i32
    value.options = 0x01;
    value.no_data[0] = (uint64_t)(int64_t)no_data;
    value.name = "value";
    a.vlrs = {{"LASF_Spec", 4, lasfix::extra_bytes_payload({value})}};
    LasFile b;
    b.header.point_data_format = 1;
    for (const Point& p : {at(1.0, 1.0, 1.0, 4, 0), at(3.0, 0.5, 0.5, 5, 0), at(3.5, 0.5, 0.5, 6, 0)}) {
      b.points.push_back(p);
      b.points.back().extra_bytes.clear();
    }
    const std::vector<std::string> names = write_all({a, b});
    const std::string warnings = "WARNING: files have different number of attributes: 1 vs 0 in '" +
                                 names[0] + "' and '" + names[1] + "'\n";
    const struct {
      const char* rule;
      std::vector<int> survivors;  // by intensity, in the order of the stream
    } rules[] = {{"-attribute_min", {2, 3, 5}}, {"-attribute_max", {1, 3, 5}}};
    for (const auto& rule : rules) {
      SCOPED_TRACE(rule.rule);
      ToolResult r;
      const lasfix::Parsed out = run(merged_input(names), {rule.rule, "0"}, r);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, warnings);
      std::vector<int> survivors;
      for (const Point& p : out.points) survivors.push_back(p.intensity);
      EXPECT_EQ(survivors, rule.survivors);
    }
  }
}

// ------------------------------------------------------------------ scale, projection, counts

// The first file's scale factors are kept; a later file whose coordinates
// they round is named, once, when a point is. A coarser grid that the first
// file's holds loses nothing, nor do points of a finer one that lie on the
// first file's (whole centimetres stored in millimetres).
TEST_F(MergedCliTest, CoordinatesRoundedToTheFirstScaleAreWarned) {
  const auto in_mm = [](std::vector<std::array<int32_t, 3>> raws) {
    LasFile f = file_of({});
    f.header.x_scale_factor = f.header.y_scale_factor = f.header.z_scale_factor = 0.001;
    for (const auto& [X, Y, Z] : raws) {
      Point p = at(0, 0, 0, (uint16_t)(2 + f.points.size()), 0);
      p.X = X, p.Y = Y, p.Z = Z;
      f.points.push_back(p);
    }
    return f;
  };
  LasFile cm = file_of({at(1.23, 2.34, 3.45, 1, 0)});
  dir.write("cm.las", cm.bytes());
  dir.write("mm.las", in_mm({{1234, 2345, 3456}}).bytes());
  dir.write("whole.las", in_mm({{1230, 2340, 3450}, {-20000, 30010, 4000}}).bytes());
  // Whole centimetres but for the z of the last point.
  dir.write("last_z.las", in_mm({{1230, 2340, 3450}, {5000, 6000, 7001}}).bytes());
  const std::string cm_name = dir.file("cm.las"), mm_name = dir.file("mm.las");
  const std::string whole_name = dir.file("whole.las"), last_z_name = dir.file("last_z.las");
  const auto rounded = [&](const std::string& name) {
    return "WARNING: coordinates of '" + name +
           "' are rounded to the scale factors 0.01 0.01 0.01 and offsets 0 0 0 of '" + cm_name +
           "': finer digits are lost\n";
  };
  struct Case {
    const char* name;
    std::vector<std::string> input;
    std::vector<std::string> args;
    std::string err;
    double scale;
    std::vector<int32_t> X;
  } cases[] = {
      {"mm_after_cm", {cm_name, mm_name}, {"-every_nth", "1"}, rounded(mm_name), 0.01, {123, 123}},
      {"cm_after_mm", {mm_name, cm_name}, {"-every_nth", "1"}, "", 0.001, {1234, 1230}},
      {"whole_centimetres_in_mm_after_cm", {cm_name, whole_name}, {"-every_nth", "1"}, "", 0.01, {123, 123, -2000}},
      {"one_finer_z_after_cm",
       {cm_name, last_z_name},
       {"-every_nth", "1"},
       rounded(last_z_name),
       0.01,
       {123, 123, 500}},
      // Read twice, by a voxel grid of 1 m: said once.
      {"one_finer_z_read_twice", {cm_name, last_z_name}, {"-step", "1"}, rounded(last_z_name), 0.01, {123, 500}},
      // The user's scale factors decide for every file.
      {"rescaled", {cm_name, mm_name}, {"-every_nth", "1", "-rescale", "0.01", "0.01", "0.01"}, "", 0.01, {123, 123}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string>& args = c.args;
    ToolResult r;
    const lasfix::Parsed out = run(merged_input(c.input), args, r);
    EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_DOUBLE_EQ(out.header.x_scale_factor, c.scale);
    std::vector<int32_t> X;
    for (const Point& q : out.points) X.push_back(q.X);
    EXPECT_EQ(X, c.X);
  }
}

// Files whose projection records differ from the first file's are named; the
// output has the first file's. A projection option replaces them all.
TEST_F(MergedCliTest, ProjectionsThatDifferAreWarned) {
  const auto projected = [](double x, uint16_t code) {
    LasFile f = file_of({at(x, 1, 1, 1, 0)});
    if (code) f.vlrs.push_back({"LASF_Projection", 34735, lasfix::geo_keys_payload({{3072, 0, 1, code}})});
    return f;
  };
  const std::vector<std::string> names =
      write_all({projected(1, 32632), projected(2, 32633), projected(3, 32632), projected(4, 0)});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
    uint16_t code;
  } cases[] = {
      {"named", {}, "WARNING: projection records of '" + names[1] + "' differ from those of '" + names[0] +
                        "'. all merged points get those of '" + names[0] + "'\n"
                        "WARNING: projection records of '" + names[3] + "' differ from those of '" + names[0] +
                        "'. all merged points get those of '" + names[0] + "'\n",
       32632},
      {"replaced", {"-epsg", "32633"}, "", 32633},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-every_nth", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolResult r;
    const lasfix::Parsed out = run(merged_input(names), args, r);
    EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(out.points.size(), 4u);
    // The projected coordinate system key (3072) of the one key record.
    std::vector<uint16_t> codes;
    for (const lasfix::Vlr& v : out.vlrs) {
      if (v.user_id != "LASF_Projection" || v.record_id != 34735) continue;
      for (size_t at = 8; at + 8 <= v.payload.size(); at += 8) {
        if (lasfix::get_u16(v.payload, at) == 3072) codes.push_back(lasfix::get_u16(v.payload, at + 6));
      }
    }
    EXPECT_EQ(codes, std::vector<uint16_t>{c.code});
  }
}

// Counts too large to be true (2^63 - 1 for two points each) are merged as
// the points the files hold: the sum neither overflows nor refuses the input.
TEST_F(MergedCliTest, CountsTooLargeToBeTrueAreMergedAsHeld) {
  std::vector<LasFile> files;
  for (double x : {1.0, 2.0, 3.0}) {
    LasFile f = file_of({at(x, 1, 1, 1, 0), at(x + 0.5, 1, 1, 2, 0)});
    f.header.version_minor = 4;
    f.header.point_data_format = 6;
    f.header.extended_number_of_point_records = (uint64_t)INT64_MAX;
    files.push_back(f);
  }
  const std::vector<std::string> names = write_all(files);
  ToolResult r;
  const lasfix::Parsed out = run(merged_input(names), {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 1);
  std::string expected;
  for (const std::string& name : names) {
    expected += "WARNING: extended number of point records 9223372036854775807 is too large. reading 2 points for '" +
                name + "'\n";
  }
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(out.points.size(), 6u);
}

}  // namespace
