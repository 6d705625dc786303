// PLY input through the built voxsifter: files from the independent PLY
// builder, outputs parsed by the independent LAS fixture code. "-every_nth 1"
// shows the stream as it is; the voxel mode reads the file twice (the second
// time through the PLY reader's reopen) and must see the same points and the
// same header both times.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "support/fifo_feed.hpp"
#include "support/header_scan.hpp"
#include "support/las_attribute.hpp"
#include "support/las_fixture.hpp"
#include "support/ply_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

using plyfix::Form;

plyfix::File coloured(Form form) {
  plyfix::File f;
  f.form = form;
  f.properties = {{"double", "x"},    {"double", "y"},   {"float", "z"}, {"uchar", "red"},
                  {"uchar", "green"}, {"uchar", "blue"}, {"float", "nx"}};
  f.vertices = {{1000.5, 2000.25, 10.5, 200, 100, 50, 0.5},
                {1010.75, 2001, 11.25, 1, 2, 3, -0.25},
                {1004, 2010.5, 9.75, 7, 8, 9, 1}};
  f.lines_after = {"element face 1", "property list uchar int vertex_indices"};
  f.tail = f.form == Form::ASCII ? "3 0 1 2\n" : std::string("\x03\0\0\0\0\x01\0\0\0\x02\0\0\0", 13);
  return f;
}

class PlyCliTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Runs the tool on `input` with "-o out" and `args`; parses the output when
  // there is one.
  lasfix::Parsed run(const std::string& input, const std::vector<std::string>& args, ToolResult& result,
                     const std::string& out = "out.las") {
    std::vector<std::string> all = {"-i", dir.file(input), "-o", dir.file(out), "-silent"};
    all.insert(all.end(), args.begin(), args.end());
    result = run_voxsifter(all);
    lasfix::Parsed parsed;
    if (!dir.exists(out)) return parsed;
    parsed = lasfix::parse(dir.read(out));
    expect_header_matches_points(parsed);
    return parsed;
  }
  // The same, with `bytes` given by a file's name or through a named pipe;
  // `input` is the name the tool is given.
  lasfix::Parsed run_bytes(const std::string& bytes, bool pipe, const std::vector<std::string>& args,
                           ToolResult& result, std::string& input) {
    input = dir.file(pipe ? "pipe.ply" : "in.ply");
    std::remove(input.c_str());
    std::remove(dir.file("out.las").c_str());
    if (!pipe) {
      dir.write("in.ply", bytes);
      return run("in.ply", args, result);
    }
    FifoFeed feed(input, bytes);
    EXPECT_TRUE(feed.ok());
    return run("pipe.ply", args, result);
  }
};

TEST_F(PlyCliTest, EveryFormAndModeWritesTheSameFile) {
  std::string first;
  for (Form form : {Form::ASCII, Form::BINARY_LE, Form::BINARY_BE}) {
    for (const char* mode : {"-every_nth", "-step"}) {
      SCOPED_TRACE(std::to_string((int)form) + mode);
      dir.write("in.ply", coloured(form).bytes());
      ToolResult r;
      const lasfix::Parsed out = run("in.ply", {mode, mode[1] == 'e' ? "1" : "0.001"}, r);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      ASSERT_EQ(out.points.size(), 3u);
      const std::string bytes = dir.read("out.las");
      if (first.empty()) first = bytes;
      EXPECT_EQ(bytes, first);
    }
  }
  const lasfix::Parsed out = lasfix::parse(first);
  EXPECT_EQ(out.header.point_data_format, 2);
  EXPECT_EQ(out.header.x_scale_factor, 0.001);
  EXPECT_EQ(out.points[0].X, 1000500);
  EXPECT_EQ(out.points[0].red, 200);
  EXPECT_EQ(out.points[2].blue, 9);
  EXPECT_EQ(out.points[1].extra_bytes, std::string("\x78\xEC", 2));  // the normal -0.25 as -5000
}

// Both passes of a voxel run and the pass of "-every_nth" see the header the
// first opening made, with what the read opener and the transform put into it.
TEST_F(PlyCliTest, TheSecondPassKeepsTheHeader) {
  dir.write("in.ply", coloured(Form::BINARY_LE).bytes());
  for (const char* mode : {"-every_nth", "-step"}) {
    SCOPED_TRACE(mode);
    const std::string value = mode[1] == 'e' ? "1" : "0.001";
    ToolResult r;
    lasfix::Parsed out = run("in.ply", {mode, value, "-offset_adjust", "-translate_x", "1000000"}, r);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(out.points.size(), 3u);
    EXPECT_DOUBLE_EQ(out.points[0].X * out.header.x_scale_factor + out.header.x_offset, 1001000.5);
    EXPECT_DOUBLE_EQ(*out.header.max_x, 1001010.75);
    out = run("in.ply", {mode, value, "-faf", "5"}, r);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(out.header.file_source_ID, 5);
    ASSERT_EQ(out.points.size(), 3u);
    EXPECT_EQ(out.points[2].point_source_ID, 5);
  }
}

// The header of merged files holds the box of all their vertices before the
// first pass.
TEST_F(PlyCliTest, MergedFiles) {
  // Without attributes, whose ranges differ from file to file.
  plyfix::File a = coloured(Form::ASCII);
  a.properties.pop_back();
  for (std::vector<double>& v : a.vertices) v.pop_back();
  plyfix::File b = a;
  b.form = Form::BINARY_BE;
  b.tail = coloured(Form::BINARY_BE).tail;
  b.vertices.resize(1);
  b.vertices[0][0] = 1020;
  dir.write("a.ply", a.bytes());
  dir.write("b.ply", b.bytes());
  ToolResult r;
  const std::vector<std::string> args = {
      "-i", dir.file("a.ply"), dir.file("b.ply"), "-merged", "-o", dir.file("m.las"), "-silent", "-step", "0.001"};
  r = run_voxsifter(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const lasfix::Parsed out = lasfix::parse(dir.read("m.las"));
  expect_header_matches_points(out);
  EXPECT_EQ(out.points.size(), 4u);
  EXPECT_DOUBLE_EQ(*out.header.max_x, 1020);
}

// The format's own type names (char, short, ushort) are the sized ones
// (int8, int16, uint16); an intensity of any integer type is the point's.
TEST_F(PlyCliTest, TypeNamesAndIntegerIntensities) {
  struct Case {
    const char* name;
    std::vector<plyfix::Property> more;
    std::vector<double> values;
    uint16_t intensity;
    std::vector<std::pair<int, std::string>> attributes;
  } cases[] = {
      {"char, short, ushort",
       {{"char", "c"}, {"short", "s"}, {"ushort", "u"}},
       {-5, -300, 60000},
       0,
       {{2, "c"}, {4, "s"}, {3, "u"}}},
      {"ushort intensity", {{"ushort", "intensity"}, {"short", "s"}}, {4000, -7}, 4000, {{4, "s"}}},
      {"uint16 intensity", {{"uint16", "intensity"}}, {65535}, 65535, {}},
      {"uchar intensity", {{"uchar", "intensity"}}, {200}, 200, {}},
      {"int intensity", {{"int", "intensity"}}, {1234}, 1234, {}},
  };
  for (const Case& c : cases) {
    for (Form form : {Form::ASCII, Form::BINARY_LE}) {
      SCOPED_TRACE(std::string(c.name) + (form == Form::ASCII ? " ascii" : " binary"));
      plyfix::File f;
      f.form = form;
      f.properties = plyfix::xyz();
      f.properties.insert(f.properties.end(), c.more.begin(), c.more.end());
      std::vector<double> vertex = {1.5, 2.5, 3.5};
      vertex.insert(vertex.end(), c.values.begin(), c.values.end());
      f.vertices = {vertex, vertex};
      dir.write("in.ply", f.bytes());
      ToolResult r;
      const lasfix::Parsed out = run("in.ply", {"-every_nth", "1"}, r);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "");
      ASSERT_EQ(out.points.size(), 2u);
      EXPECT_EQ(out.points[1].X, 1500);
      EXPECT_EQ(out.points[1].intensity, c.intensity);
      EXPECT_EQ(attributes_of(out), c.attributes);
      if (c.attributes.size() == 3) {
        EXPECT_EQ(out.points[1].extra_bytes, std::string("\xFB\xD4\xFE\x60\xEA", 5));  // -5, -300, 60000
      }
    }
  }
}

// A vertex whose properties leave its meaning open is refused with the file
// named, and nothing is written: a name twice, a count with text behind it,
// a coordinate missing. Attribute names are kept unique and to printable
// ASCII, each change with a warning.
TEST_F(PlyCliTest, AmbiguousVertices) {
  auto file = [](const std::vector<plyfix::Property>& properties, Form form = Form::ASCII) {
    plyfix::File f;
    f.form = form;
    f.properties = properties;
    f.vertices = {std::vector<double>(properties.size(), 0.25), std::vector<double>(properties.size(), 0.5)};
    return f;
  };
  plyfix::File counted = file(plyfix::xyz());
  for (int k = 0; k < 28; k++) counted.vertices.push_back({3, 4, 5});
  const std::string body = counted.data();
  std::string header = counted.header();
  const std::string thirty = "element vertex 30\n";
  auto with_count = [&](const std::string& count) {
    std::string h = header;
    h.replace(h.find(thirty), thirty.size(), "element vertex " + count + "\n");
    return h + body;
  };
  std::vector<plyfix::Property> twice_a = plyfix::xyz();
  twice_a.push_back({"float", "a"});
  twice_a.push_back({"float", "a"});
  std::vector<plyfix::Property> twice_nx = plyfix::xyz();
  twice_nx.push_back({"float", "nx"});
  twice_nx.push_back({"double", "nx"});
  struct Case {
    const char* name;
    std::string bytes;
    std::string err;  // {} stands for the input's name
  } cases[] = {
      {"float a twice", file(twice_a).bytes(), "ERROR: vertex property 'a' appears twice in '{}'\n"},
      {"nx twice, binary", file(twice_nx, Form::BINARY_LE).bytes(),
       "ERROR: vertex property 'nx' appears twice in '{}'\n"},
      {"x three times", file({{"float", "x"}, {"float", "x"}, {"float", "x"}}).bytes(),
       "ERROR: vertex property 'x' appears twice in '{}'\n"},
      {"no y and z", file({{"float", "x"}, {"float", "w"}}).bytes(),
       "ERROR: the vertices of '{}' have no y coordinate\n"},
      {"no coordinates", file({{"float", "a"}, {"float", "b"}}, Form::BINARY_BE).bytes(),
       "ERROR: the vertices of '{}' have no x coordinate\n"},
      {"count 3e1", with_count("3e1"), "ERROR: element vertex: 3e1\n cannot parse number of points\n"},
      {"count 30abc", with_count("30abc"), "ERROR: element vertex: 30abc\n cannot parse number of points\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("bad.ply", c.bytes);
    std::string err = c.err;
    if (err.find("{}") != std::string::npos) err.replace(err.find("{}"), 2, dir.file("bad.ply"));
    ToolResult r;
    run("bad.ply", {"-every_nth", "1"}, r, "bad.las");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, err);
    EXPECT_FALSE(dir.exists("bad.las"));
  }
  // The count read whole, with a carriage return behind it.
  dir.write("in.ply", with_count("30\r"));
  ToolResult r;
  lasfix::Parsed out = run("in.ply", {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(out.points.size(), 30u);

  std::vector<plyfix::Property> renamed = plyfix::xyz();
  renamed.insert(renamed.end(), {{"float", "temp\xC3\xA9rature"},
                                 {"float", "nx"},
                                 {"float", "nxx"},
                                 {"float", "scalar_intensity_1"},
                                 {"float", "scalar_intensity_2"},
                                 {"float", "temp__rature"}});
  dir.write("in.ply", file(renamed).bytes());
  out = run("in.ply", {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 1);
  const std::string of = "' of '" + dir.file("in.ply") + "' is named '";
  EXPECT_EQ(r.err, "WARNING: vertex property 'temp\xC3\xA9rature" + of +
                       "temp__rature': attribute names are kept to printable ASCII\n"
                       "WARNING: vertex property 'temp__rature" +
                       of + "temp__rature_2': attribute names are kept unique\n");
  EXPECT_EQ(attributes_of(out), (std::vector<std::pair<int, std::string>>{{9, "temp__rature"},
                                                                          {4, "nx"},
                                                                          {9, "nxx"},
                                                                          {9, "scalar_intensity_1"},
                                                                          {9, "scalar_intensity_2"},
                                                                          {9, "temp__rature_2"}}));
  ASSERT_EQ(out.points.size(), 2u);
  EXPECT_EQ(out.points[1].extra_bytes.size(), 4u + 2 + 4 + 4 + 4 + 4);
}

// No attribute takes the name of a field of the point record, in any case:
// a double intensity is the point's intensity, as a float one is; other
// such names, and names that differ from another only in case, are made
// unique with a warning, so that LAS readers open the output.
TEST_F(PlyCliTest, NamesOfThePointsOwnFields) {
  for (Form form : {Form::ASCII, Form::BINARY_LE}) {
    SCOPED_TRACE(form == Form::ASCII ? "ascii" : "binary");
    plyfix::File f;
    f.form = form;
    f.properties = plyfix::xyz("double");
    f.properties.insert(f.properties.end(), {{"double", "intensity"},
                                             {"ushort", "point_source_id"},
                                             {"float", "user_data"},
                                             {"uchar", "classification"},
                                             {"float", "X"},
                                             {"char", "scan_angle_rank"},
                                             {"float", "Height"},
                                             {"float", "height"}});
    f.vertices = {{1.5, 2.5, 3.5, 1200, 7, 0.5, 2, 9.5, -3, 1.25, 2.25},
                  {4.5, 5.5, 6.5, 900, 8, 1.5, 6, 8.5, 4, 3.25, 4.25}};
    dir.write("in.ply", f.bytes());
    ToolResult r;
    const lasfix::Parsed out = run("in.ply", {"-every_nth", "1"}, r);
    EXPECT_EQ(r.exit_code, 1);
    const std::string of = "' of '" + dir.file("in.ply") + "' is named '";
    const std::string kept = "': attribute names are kept unique\n";
    EXPECT_EQ(r.err, "WARNING: vertex property 'X' of '" + dir.file("in.ply") +
                         "' is a second x coordinate after 'x': kept as an attribute\n"
                         "WARNING: vertex property 'point_source_id" +
                         of + "point_source_id_2" + kept + "WARNING: vertex property 'user_data" + of +
                         "user_data_2" + kept + "WARNING: vertex property 'classification" + of + "classification_2" +
                         kept + "WARNING: vertex property 'X" + of + "X_2" + kept +
                         "WARNING: vertex property 'scan_angle_rank" + of + "scan_angle_rank_2" + kept +
                         "WARNING: vertex property 'height" + of + "height_2" + kept);
    EXPECT_EQ(attributes_of(out), (std::vector<std::pair<int, std::string>>{{3, "point_source_id_2"},
                                                                             {9, "user_data_2"},
                                                                             {1, "classification_2"},
                                                                             {9, "X_2"},
                                                                             {2, "scan_angle_rank_2"},
                                                                             {9, "Height"},
                                                                             {9, "height_2"}}));
    ASSERT_EQ(out.points.size(), 2u);
    EXPECT_EQ(out.points[0].intensity, 1200);
    EXPECT_EQ(out.points[1].intensity, 900);
    EXPECT_EQ(out.points[1].point_source_ID, 0);
    EXPECT_EQ(out.points[1].extra_bytes.size(), 2u + 4 + 1 + 4 + 1 + 4 + 4);
    EXPECT_EQ(out.points[1].extra_bytes.substr(0, 2), std::string("\x08\x00", 2));  // point_source_id 8
  }
}

// A vertex whose x, y or z is not a finite number (depth-camera clouds keep
// NaN points) is no point: left out, never quantised, counted in one warning
// per file; the vertices after it and the face element are read as ever.
TEST_F(PlyCliTest, CoordinatesThatAreNoFiniteNumbers) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  plyfix::File f;
  f.properties = plyfix::xyz("double");
  f.properties.push_back({"uchar", "red"});
  f.vertices = {{nan, 1, 1, 1},   {1.5, 2.5, 3.5, 2}, {4, 5, nan, 3},    {7, 8, 9, 4},
                {-inf, 1, 1, 5},  {10, 11, 12, 6},    {nan, nan, nan, 7}};
  f.lines_after = {"element face 1", "property list uchar int vertex_indices"};
  const std::vector<std::array<double, 3>> kept = {{1.5, 2.5, 3.5}, {7, 8, 9}, {10, 11, 12}};
  const std::string warning = "WARNING: 4 vertices of '" + dir.file("in.ply") +
                              "' have an x, y or z that is not a finite number, the first vertex 0. left out\n";
  for (Form form : {Form::ASCII, Form::BINARY_LE, Form::BINARY_BE}) {
    f.form = form;
    f.tail = coloured(form).tail;
    dir.write("in.ply", f.bytes());
    for (const char* mode : {"-every_nth", "-step"}) {
      SCOPED_TRACE(std::to_string((int)form) + mode);
      ToolResult r;
      const lasfix::Parsed out = run("in.ply", {mode, mode[1] == 'e' ? "1" : "0.001"}, r);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, warning);
      EXPECT_EQ(lasfix::coordinates(out), kept);
      ASSERT_EQ(out.points.size(), 3u);
      EXPECT_EQ(out.points[1].red, 4);
      EXPECT_EQ(out.header.number_of_point_records, 3u);
      EXPECT_DOUBLE_EQ(*out.header.min_x, 1.5);
      EXPECT_DOUBLE_EQ(*out.header.max_z, 12);
    }
  }
  // Merged, each file is said once; a file of such vertices alone has no
  // points to read.
  dir.write("b.ply", f.bytes());
  ToolResult r = run_voxsifter({"-i", dir.file("in.ply"), dir.file("b.ply"), "-merged", "-o", dir.file("m.las"),
                                "-step", "0.001"});
  EXPECT_EQ(r.exit_code, 1);
  std::string b_warning = warning;
  b_warning.replace(b_warning.find("in.ply"), 6, "b.ply");
  EXPECT_EQ(without_times(r.err), warning + b_warning + "done with '" + dir.file("m.las") + "'. total time T sec.\n");
  EXPECT_EQ(lasfix::parse(dir.read("m.las")).points.size(), 6u);
  f.vertices = {{nan, 1, 1, 1}, {1, inf, 1, 2}};
  dir.write("in.ply", f.bytes());
  run("in.ply", {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "WARNING: 2" + warning.substr(10) + "ERROR: cannot open lasreaderply with file name '" +
                       dir.file("in.ply") + "'\n");
}

TEST_F(PlyCliTest, BadInput) {
  plyfix::File face_first;
  face_first.lines_before = {"element face 1", "property list uchar int vertex_indices"};
  face_first.data_before = "3 0 1 2\n";
  face_first.properties = plyfix::xyz();
  face_first.vertices = {{1, 2, 3}};
  plyfix::File short_data;
  short_data.form = Form::BINARY_BE;
  short_data.properties = plyfix::xyz();
  short_data.vertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  short_data.vertex_count = 5;
  short_data.tail = "\x01\x02\x03";
  plyfix::File bright;
  bright.properties = plyfix::xyz();
  bright.properties.push_back({"float", "intensity"});
  bright.vertices = {{1, 2, 3, 70000}, {1, 2, 4, 5}};
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // {} stands for the input's name
    size_t points;
  } cases[] = {
      {"a face element before the vertex element", face_first.bytes(), {"-every_nth", "1"}, 0, "", 1},
      {"binary data ending early, one pass",
       short_data.bytes(),
       {"-every_nth", "1"},
       1,
       "WARNING: end-of-file after 3 of 5 points\n",
       3},
      {"binary data ending early, two passes",
       short_data.bytes(),
       {"-step", "0.001"},
       1,
       "WARNING: end-of-file after 3 of 5 points\n",
       3},
      // Warned at each reading of the vertex: the populate pass, the first
      // vertex that waits after open, and again after the reopen.
      {"an intensity beyond 16 bits",
       bright.bytes(),
       {"-every_nth", "1"},
       1,
       "WARNING: intensity 70000 is out of range of unsigned short\n"
       "WARNING: intensity 70000 is out of range of unsigned short\n"
       "WARNING: intensity 70000 is out of range of unsigned short\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("bad.ply", c.bytes);
    std::string err = c.err;
    if (err.find("{}") != std::string::npos) err.replace(err.find("{}"), 2, dir.file("bad.ply"));
    ToolResult r;
    const lasfix::Parsed out = run("bad.ply", c.args, r, "bad.las");
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(out.points.size(), c.points);
    if (c.points == 2) {
      EXPECT_EQ(out.points[0].intensity, 65535);
    }
    if (dir.exists("bad.las")) std::remove(dir.file("bad.las").c_str());
  }
}

// The input's name in place of each "{}".
std::string named(std::string text, const std::string& name) {
  for (size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + name.size())) {
    text.replace(at, 2, name);
  }
  return text;
}

// A property fills a field of the point only under its standard name, whole
// and in any case (x, y, z, the colours and their diffuse_ forms, gray,
// intensity; nx, ny, nz are the normals); any other name is an attribute of
// its own, and so is a second property for a field that one fills already.
TEST_F(PlyCliTest, PropertiesAreMatchedByTheirWholeName) {
  struct Attribute {
    int data_type;
    std::string name;
    std::string stored_as;  // the PLY type of its bytes in the point
    double value;
  };
  struct Case {
    const char* name;
    std::vector<plyfix::Property> properties;  // the first three are the coordinates 1.5, 2.5, 3.5
    std::vector<double> values;                // of the others
    uint16_t intensity;
    std::array<uint16_t, 3> rgb;
    std::vector<Attribute> attributes;
    std::string err;  // {} stands for the input's name
  } cases[] = {
      {"a scanner's own attributes beside the fields",
       {{"double", "x"},
        {"double", "y"},
        {"double", "z"},
        {"float", "nx"},
        {"uchar", "red"},
        {"uchar", "green"},
        {"uchar", "blue"},
        {"float", "intensity"},
        {"float", "zenith"},
        {"float", "z_err"},
        {"double", "x_origin"},
        {"float", "intensity_raw"},
        {"uchar", "filtered"},
        {"uchar", "grayscale_mask"}},
       {0.5, 10, 20, 30, 40, 7.25, 0.125, 99.5, 999, 3, 9},
       40,
       {10, 20, 30},
       {{4, "nx", "short", 10000},
        {9, "zenith", "float", 7.25},
        {9, "z_err", "float", 0.125},
        {10, "x_origin", "double", 99.5},
        {9, "intensity_raw", "float", 999},
        {1, "filtered", "uchar", 3},
        {1, "grayscale_mask", "uchar", 9}},
       ""},
      {"standard names in capitals",
       {{"float", "X"},
        {"float", "Y"},
        {"float", "Z"},
        {"ushort", "Intensity"},
        {"uchar", "Red"},
        {"uchar", "GREEN"},
        {"uchar", "Blue"},
        {"float", "NX"}},
       {400, 11, 21, 31, -0.25},
       400,
       {11, 21, 31},
       {{4, "nx", "short", -5000}},
       ""},
      {"diffuse colours and gray",
       plyfix::xyz(),
       {},
       0,
       {0, 0, 0},
       {},
       ""},
      {"two properties for one field",
       {{"float", "x"},
        {"float", "y"},
        {"float", "z"},
        {"double", "Z"},
        {"float", "intensity"},
        {"uchar", "gray"},
        {"uchar", "red"},
        {"uchar", "diffuse_red"},
        {"float", "nx"},
        {"float", "NX"}},
       {4.5, 40, 50, 10, 11, 0.5, 0.25},
       40,
       {10, 0, 0},
       {{10, "Z_2", "double", 4.5},
        {1, "gray", "uchar", 50},
        {1, "diffuse_red", "uchar", 11},
        {4, "nx", "short", 10000},
        {9, "NX_2", "float", 0.25}},
       "WARNING: vertex property 'Z' of '{}' is a second z coordinate after 'z': kept as an attribute\n"
       "WARNING: vertex property 'gray' of '{}' is a second intensity after 'intensity': kept as an attribute\n"
       "WARNING: vertex property 'diffuse_red' of '{}' is a second red channel after 'red': kept as an attribute\n"
       "WARNING: vertex property 'NX' of '{}' is a second normal x coordinate after 'nx': kept as an attribute\n"
       "WARNING: vertex property 'Z' of '{}' is named 'Z_2': attribute names are kept unique\n"
       "WARNING: vertex property 'NX' of '{}' is named 'NX_2': attribute names are kept unique\n"},
  };
  // The diffuse colours and gray, beside the coordinates.
  cases[2].properties.insert(cases[2].properties.end(),
                             {{"uchar", "diffuse_red"}, {"uint8", "Diffuse_Green"}, {"uchar", "diffuse_blue"},
                              {"uchar", "gray"}});
  cases[2].values = {12, 22, 32, 60};
  cases[2].intensity = 60;
  cases[2].rgb = {12, 22, 32};
  for (const Case& c : cases) {
    for (Form form : {Form::ASCII, Form::BINARY_LE}) {
      SCOPED_TRACE(std::string(c.name) + (form == Form::ASCII ? ", ascii" : ", binary"));
      plyfix::File f;
      f.form = form;
      f.properties = c.properties;
      std::vector<double> vertex = {1.5, 2.5, 3.5};
      vertex.insert(vertex.end(), c.values.begin(), c.values.end());
      f.vertices = {vertex, vertex};
      dir.write("in.ply", f.bytes());
      ToolResult r;
      const lasfix::Parsed out = run("in.ply", {"-every_nth", "1"}, r);
      EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 1);
      EXPECT_EQ(r.err, named(c.err, dir.file("in.ply")));
      ASSERT_EQ(out.points.size(), 2u);
      EXPECT_EQ(lasfix::coordinates(out)[1], (std::array<double, 3>{1.5, 2.5, 3.5}));
      EXPECT_EQ(out.points[1].intensity, c.intensity);
      EXPECT_EQ((std::array<uint16_t, 3>{out.points[1].red, out.points[1].green, out.points[1].blue}), c.rgb);
      std::vector<std::pair<int, std::string>> names;
      std::string extra_bytes;
      for (const Attribute& a : c.attributes) {
        names.push_back({a.data_type, a.name});
        extra_bytes += plyfix::encode(a.stored_as, a.value, false);
      }
      EXPECT_EQ(attributes_of(out), names);
      EXPECT_EQ(out.points[1].extra_bytes, extra_bytes);
    }
  }
}

// Attribute names keep the 31 characters a descriptor holds, in PLY and in
// text alike; one made unique still fits them.
TEST_F(PlyCliTest, AttributeNamesKeepThirtyOneCharacters) {
  plyfix::File f;
  f.properties = plyfix::xyz();
  f.properties.insert(f.properties.end(), {{"float", "scalar_Distance_To_Plane"},
                                           {"float", "scalar_Distance_To_Point"},
                                           {"float", "the_distance_to_the_fitted_plane_in_metres"},
                                           {"float", "the_distance_to_the_fitted_plane_in_feet"}});
  f.vertices = {{1, 2, 3, 0.5, 1.5, 2.5, 3.5}};
  dir.write("in.ply", f.bytes());
  ToolResult r;
  lasfix::Parsed out = run("in.ply", {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "WARNING: vertex property 'the_distance_to_the_fitted_plane_in_feet' of '" + dir.file("in.ply") +
                       "' is named 'the_distance_to_the_fitted_pl_2': attribute names are kept unique\n");
  EXPECT_EQ(attributes_of(out), (std::vector<std::pair<int, std::string>>{{9, "scalar_Distance_To_Plane"},
                                                                          {9, "scalar_Distance_To_Point"},
                                                                          {9, "the_distance_to_the_fitted_plan"},
                                                                          {9, "the_distance_to_the_fitted_pl_2"}}));
  dir.write("in.txt", "1 2 3 0.5 1.5\n");
  out = run("in.txt",
            {"-iparse", "xyz01", "-iadd_extra", "9", "scalar_Distance_To_Plane", "d", "-iadd_extra", "9",
             "scalar_Distance_To_Point", "d", "-every_nth", "1"},
            r);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(attributes_of(out), (std::vector<std::pair<int, std::string>>{{9, "scalar_Distance_To_Plane"},
                                                                          {9, "scalar_Distance_To_Point"}}));
}

// Elements before the vertex element are stepped over by their declared
// sizes (lines in ascii, lists walked count by count), and a file without
// vertices gives an output without points; a file that is refused says why.
TEST_F(PlyCliTest, ElementsBeforeTheVerticesAndFilesWithoutVertices) {
  auto vertices = [](Form form, const std::vector<std::string>& lines_before, const std::string& data_before) {
    plyfix::File f;
    f.form = form;
    f.lines_before = lines_before;
    f.data_before = data_before;
    f.properties = plyfix::xyz();
    f.properties.push_back({"uchar", "red"});
    f.vertices = {{1.5, 2.5, 3.5, 7}, {4, 5, 6, 8}, {7, 8, 9, 9}};
    return f;
  };
  const std::vector<std::string> camera = {"element camera 2", "property float view_px", "property uchar flag",
                                           "property double k1"};
  auto camera_data = [](bool big_endian) {
    std::string d;
    for (double v : {0.5, 2.0}) {
      d += plyfix::encode("float", v, big_endian) + plyfix::encode("uchar", 3, big_endian) +
           plyfix::encode("double", -v, big_endian);
    }
    return d;
  };
  const std::vector<std::string> faces = {"element face 2", "property list uchar int vertex_indices",
                                          "property uchar flags"};
  auto face = [](const std::vector<int>& indices, int flags) {
    std::string d = plyfix::encode("uchar", (double)indices.size(), false);
    for (int i : indices) d += plyfix::encode("int", i, false);
    return d + plyfix::encode("uchar", flags, false);
  };
  plyfix::File without = vertices(Form::BINARY_LE, {}, "");
  without.properties.push_back({"float", "temp"});
  without.vertices.clear();
  struct Case {
    const char* name;
    std::string bytes;
    std::string err;  // {} stands for the input's name; empty: read
    size_t points = 0;
  } cases[] = {
      {"a camera, binary little-endian", vertices(Form::BINARY_LE, camera, camera_data(false)).bytes(), "", 3},
      {"a camera, binary big-endian", vertices(Form::BINARY_BE, camera, camera_data(true)).bytes(), "", 3},
      {"a camera, ascii", vertices(Form::ASCII, camera, "0.5 3 -0.5\n2 3 -2\n").bytes(), "", 3},
      {"faces with lists, binary",
       vertices(Form::BINARY_LE, faces, face({0, 1, 2}, 7) + face({0, 1, 2, 0}, 8)).bytes(), "", 3},
      {"faces with lists, ascii", vertices(Form::ASCII, faces, "3 0 1 2 7\n4 0 1 2 0 8\n").bytes(), "", 3},
      {"an element without entries",
       vertices(Form::BINARY_LE, {"element camera 0", "property double k1"}, "").bytes(), "", 3},
      {"no vertices", without.bytes(), "", 0},
      {"a count beyond the file",
       vertices(Form::BINARY_LE, {"element camera 1000000000000", "property double k1"}, "").bytes(),
       "ERROR: element camera of '{}': the file does not hold its 1000000000000 declared entries\n"},
      {"a list count beyond the file",
       vertices(Form::BINARY_LE, {"element face 1", "property list uint int vertex_indices"},
                plyfix::encode("uint", 4294967295.0, false))
           .bytes(),
       "ERROR: element face of '{}': the file does not hold its 1 declared entries\n"},
      {"a list count that is no count",
       vertices(Form::BINARY_LE, {"element face 1", "property list float int vertex_indices"},
                plyfix::encode("float", -1, false))
           .bytes(),
       "ERROR: element face of '{}': the file does not hold its 1 declared entries\n"},
      {"more ascii entries than lines",
       vertices(Form::ASCII, {"element face 100", "property list uchar int vertex_indices"}, "3 0 1 2\n").bytes(),
       "ERROR: element face of '{}': the file does not hold its 100 declared entries\n"},
      {"an empty file", "", "ERROR: '{}' is not a PLY file: it does not begin with 'ply'\n"},
      {"no end_header", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n",
       "ERROR: the header of '{}' ends before 'end_header'\n"},
      {"no vertex element", "ply\nformat ascii 1.0\nelement face 0\nproperty list uchar int v\nend_header\n",
       "ERROR: '{}' has no vertex element\n"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"-every_nth", "-step"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      dir.write("in.ply", c.bytes);
      std::remove(dir.file("out.las").c_str());
      ToolResult r;
      const lasfix::Parsed out = run("in.ply", {mode, mode[1] == 'e' ? "1" : "0.001"}, r);
      if (!c.err.empty()) {
        EXPECT_EQ(r.exit_code, 3);
        EXPECT_EQ(r.err, named(c.err, dir.file("in.ply")));
        EXPECT_FALSE(dir.exists("out.las"));
        continue;
      }
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "");
      ASSERT_EQ(out.points.size(), c.points);
      EXPECT_EQ(out.header.point_data_format, 2);
      if (c.points == 0) {
        EXPECT_EQ(attributes_of(out), (std::vector<std::pair<int, std::string>>{{9, "temp"}}));
        continue;
      }
      EXPECT_EQ(lasfix::coordinates(out), (std::vector<std::array<double, 3>>{{1.5, 2.5, 3.5}, {4, 5, 6}, {7, 8, 9}}));
      EXPECT_EQ(out.points[2].red, 9);
    }
  }
  // Merged, a file without vertices adds nothing, not even to the box
  // (without attributes, whose ranges differ from file to file).
  plyfix::File none = vertices(Form::ASCII, {}, "");
  none.vertices.clear();
  dir.write("none.ply", none.bytes());
  dir.write("none_again.ply", none.bytes());
  plyfix::File some = none;
  some.vertices = {{10, 20, 30, 1}, {11, 21, 31, 2}};
  dir.write("some.ply", some.bytes());
  ToolResult r = run_voxsifter({"-i", dir.file("none.ply"), dir.file("some.ply"), dir.file("none_again.ply"), "-merged",
                                "-o", dir.file("m.las"), "-silent", "-step", "0.001"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const lasfix::Parsed merged = lasfix::parse(dir.read("m.las"));
  expect_header_matches_points(merged);
  EXPECT_EQ(merged.points.size(), 2u);
  EXPECT_DOUBLE_EQ(*merged.header.min_x, 10);
}

// Intensities are whole numbers. One with a fraction (0 to 1, as point-cloud
// libraries write float intensities) is refused, naming the vertex, the
// property and '-iscale_intensity', before anything is written; that scale
// keeps the channel. Whole values in a float or double read as they are.
TEST_F(PlyCliTest, IntensityFractionsAreRefusedUnlessScaled) {
  struct Case {
    const char* name;
    Form form;
    plyfix::Property property;
    std::vector<double> values;  // the intensities of three vertices
    std::vector<std::string> args;
    std::string refused;                // the value as the ERROR shows it, at vertex `at`
    int at;
    std::vector<uint16_t> intensities;  // read, when not refused
  } cases[] = {
      {"float from 0 to 1", Form::BINARY_LE, {"float", "intensity"}, {0, 0.5, 1}, {"-every_nth", "1"}, "0.5", 1, {}},
      {"float, big-endian, two passes", Form::BINARY_BE, {"float", "intensity"}, {1, 1, 0.1}, {"-step", "0.001"},
       "0.1", 2, {}},
      {"double in capitals, ascii", Form::ASCII, {"double", "Intensity"}, {7, 0.125, 3}, {"-every_nth", "1"},
       "0.125", 1, {}},
      {"a fraction above 1", Form::BINARY_LE, {"float", "intensity"}, {12.5, 1, 1}, {"-every_nth", "1"}, "12.5",
       0, {}},
      {"scaled to 16 bits", Form::BINARY_LE, {"float", "intensity"}, {0, 0.5, 1},
       {"-every_nth", "1", "-iscale_intensity", "65535"}, "", 0, {0, 32768, 65535}},
      {"scaled to 16 bits, ascii, two passes", Form::ASCII, {"float", "intensity"}, {0, 0.5, 1},
       {"-step", "0.001", "-iscale_intensity", "65535"}, "", 0, {0, 32768, 65535}},
      {"whole floats", Form::BINARY_BE, {"float", "intensity"}, {12, 0, 65535}, {"-step", "0.001"}, "", 0,
       {12, 0, 65535}},
      {"whole doubles, ascii", Form::ASCII, {"double", "intensity"}, {12, 0, 65535}, {"-every_nth", "1"}, "", 0,
       {12, 0, 65535}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plyfix::File f;
    f.form = c.form;
    f.properties = plyfix::xyz();
    f.properties.push_back(c.property);
    for (int k = 0; k < 3; k++) f.vertices.push_back({1.0 + k, 2, 3, c.values[(size_t)k]});
    dir.write("in.ply", f.bytes());
    std::remove(dir.file("out.las").c_str());
    ToolResult r;
    const lasfix::Parsed out = run("in.ply", c.args, r);
    if (!c.refused.empty()) {
      EXPECT_EQ(r.exit_code, 3);
      EXPECT_EQ(r.err, "ERROR: vertex " + std::to_string(c.at) + " of '" + dir.file("in.ply") + "' has '" +
                           c.refused + "' in property '" + c.property.name +
                           "', the intensity, which holds whole numbers. fractions are not cut: scale the "
                           "intensities to whole numbers with '-iscale_intensity' (65535 for values from 0 to 1)\n");
      EXPECT_FALSE(dir.exists("out.las"));
      continue;
    }
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(out.points.size(), 3u);
    for (size_t k = 0; k < 3; k++) EXPECT_EQ(out.points[k].intensity, c.intensities[k]) << k;
  }
  // An ascii fraction of any size is refused in every integer type and in a
  // double, also one that a 32-bit float rounds to 0.
  for (const char* type : {"char", "uchar", "short", "ushort", "int", "uint", "int8", "uint16", "double"}) {
    for (const char* fraction : {"1e-300", "1e-46", "1e-30", "0.5"}) {
      SCOPED_TRACE(std::string(type) + " " + fraction);
      dir.write("in.ply", std::string("ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                                      "property float z\nproperty ") +
                              type + " intensity\nend_header\n1 2 3 7\n4 5 6 " + fraction + "\n");
      std::remove(dir.file("out.las").c_str());
      ToolResult r;
      run("in.ply", {"-every_nth", "1"}, r);
      EXPECT_EQ(r.exit_code, 3);
      EXPECT_EQ(r.err, "ERROR: vertex 1 of '" + dir.file("in.ply") + "' has '" + fraction +
                           "' in property 'intensity', the intensity, which holds whole numbers. fractions are not "
                           "cut: scale the intensities to whole numbers with '-iscale_intensity' (65535 for values "
                           "from 0 to 1)\n");
      EXPECT_FALSE(dir.exists("out.las"));
    }
  }
  // Ascii "12.0" is whole; a gray byte is never refused.
  dir.write("in.ply",
            "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
            "property float intensity\nend_header\n1 2 3 12.0\n4 5 6 1e2\n");
  ToolResult r;
  lasfix::Parsed out = run("in.ply", {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(out.points.size(), 2u);
  EXPECT_EQ(out.points[0].intensity, 12);
  EXPECT_EQ(out.points[1].intensity, 100);
}

// Colours of every integer type are the colour, as the file gives them: a
// byte from uchar, 16 bits from ushort (as several exporters write them).
// Float colours stay attributes of their own, as before.
TEST_F(PlyCliTest, ColoursOfEveryIntegerType) {
  struct Case {
    const char* name;
    std::vector<plyfix::Property> colour;
    std::vector<double> values;
    std::array<uint16_t, 3> rgb;
  } cases[] = {
      {"ushort", {{"ushort", "red"}, {"ushort", "green"}, {"ushort", "blue"}}, {65535, 100, 0}, {65535, 100, 0}},
      {"uint16 diffuse, in capitals",
       {{"uint16", "Diffuse_Red"}, {"uint16", "diffuse_green"}, {"uint16", "diffuse_blue"}},
       {1000, 2000, 300},
       {1000, 2000, 300}},
      {"short, int and uint", {{"short", "red"}, {"int", "green"}, {"uint", "blue"}}, {30000, 40000, 50000},
       {30000, 40000, 50000}},
      {"char and int8", {{"char", "red"}, {"int8", "green"}, {"uchar", "blue"}}, {100, 0, 255}, {100, 0, 255}},
  };
  for (const Case& c : cases) {
    for (Form form : {Form::ASCII, Form::BINARY_LE, Form::BINARY_BE}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string((int)form));
      plyfix::File f;
      f.form = form;
      f.properties = plyfix::xyz();
      f.properties.insert(f.properties.end(), c.colour.begin(), c.colour.end());
      std::vector<double> vertex = {1.5, 2.5, 3.5};
      vertex.insert(vertex.end(), c.values.begin(), c.values.end());
      f.vertices = {{1, 2, 3, 0, 0, 0}, vertex};
      dir.write("in.ply", f.bytes());
      ToolResult r;
      const lasfix::Parsed out = run("in.ply", {"-every_nth", "1"}, r);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(out.header.point_data_format, 2);
      EXPECT_EQ(attributes_of(out), (std::vector<std::pair<int, std::string>>{}));
      ASSERT_EQ(out.points.size(), 2u);
      EXPECT_EQ((std::array<uint16_t, 3>{out.points[1].red, out.points[1].green, out.points[1].blue}), c.rgb);
    }
  }
  plyfix::File f;
  f.form = Form::BINARY_LE;
  f.properties = plyfix::xyz();
  f.properties.insert(f.properties.end(), {{"float", "red"}, {"float", "green"}, {"float", "blue"}});
  f.vertices = {{1, 2, 3, 0.5, 0.25, 1}};
  dir.write("in.ply", f.bytes());
  ToolResult r;
  const lasfix::Parsed out = run("in.ply", {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(out.header.point_data_format, 0);
  EXPECT_EQ(attributes_of(out), (std::vector<std::pair<int, std::string>>{{9, "red"}, {9, "green"}, {9, "blue"}}));
  ASSERT_EQ(out.points.size(), 1u);
  EXPECT_EQ(out.points[0].extra_bytes, plyfix::encode("float", 0.5, false) + plyfix::encode("float", 0.25, false) +
                                           plyfix::encode("float", 1, false));
}

// A colour value beyond the 16 bits of a channel (of a type wider than
// ushort) is never clamped: the colour properties are kept as attributes of
// their own types with every value, in header order among the others, and a
// warning names the first such vertex, value and property. By name and
// through a named pipe alike, in one pass or two. (An ascii uchar or ushort
// colour beyond 16 bits is no value of its type: see below.)
TEST_F(PlyCliTest, ColoursBeyondSixteenBitsAreKeptAsAttributes) {
  struct Case {
    const char* name;
    std::vector<plyfix::Property> properties;  // after x, y and z
    std::vector<std::vector<double>> values;   // of two vertices
    std::string first;                         // the first value beyond, as the warning says it
    std::vector<std::pair<int, std::string>> attributes;
  } cases[] = {
      {"uint",
       {{"uint", "red"}, {"uint", "green"}, {"uint", "blue"}},
       {{70000, 65536, 131071}, {1, 2, 65535}},
       "vertex 0 of '{}' has 70000 in property 'red'",
       {{5, "red"}, {5, "green"}, {5, "blue"}}},
      {"int, a negative in the last vertex, after an attribute",
       {{"float", "temperature"}, {"int", "red"}, {"int", "green"}, {"int", "blue"}},
       {{20.5, 1, 2, 3}, {21, 4, -5, 6}},
       "vertex 1 of '{}' has -5 in property 'green'",
       {{9, "temperature"}, {6, "red"}, {6, "green"}, {6, "blue"}}},
      {"short and char diffuse colours",
       {{"int16", "diffuse_red"}, {"short", "diffuse_green"}, {"char", "diffuse_blue"}},
       {{100, 200, 100}, {-1, 0, -128}},
       "vertex 1 of '{}' has -1 in property 'diffuse_red'",
       {{4, "diffuse_red"}, {4, "diffuse_green"}, {2, "diffuse_blue"}}},
  };
  for (const Case& c : cases) {
    for (Form form : {Form::ASCII, Form::BINARY_LE, Form::BINARY_BE}) {
      plyfix::File f;
      f.form = form;
      f.properties = plyfix::xyz();
      f.properties.insert(f.properties.end(), c.properties.begin(), c.properties.end());
      std::string extra_bytes[2];
      for (size_t k = 0; k < 2; k++) {
        std::vector<double> vertex = {1.5 + (double)k, 2.5, 3.5};
        vertex.insert(vertex.end(), c.values[k].begin(), c.values[k].end());
        f.vertices.push_back(vertex);
        for (size_t p = 0; p < c.properties.size(); p++) {
          extra_bytes[k] += plyfix::encode(c.properties[p].type, c.values[k][p], false);
        }
      }
      for (bool pipe : {false, true}) {
        for (const char* mode : {"-every_nth", "-step"}) {
          SCOPED_TRACE(std::string(c.name) + " " + std::to_string((int)form) + (pipe ? " pipe " : " name ") + mode);
          ToolResult r;
          std::string input;
          const lasfix::Parsed out =
              run_bytes(f.bytes(), pipe, {mode, mode == std::string("-step") ? "0.001" : "1"}, r, input);
          EXPECT_EQ(r.exit_code, 1);
          EXPECT_EQ(r.err, "WARNING: " + named(c.first, input) +
                               ", beyond the 16 bits of a colour channel: the colour properties are kept as "
                               "attributes with their values\n");
          EXPECT_EQ(out.header.point_data_format, 0);
          EXPECT_EQ(attributes_of(out), c.attributes);
          ASSERT_EQ(out.points.size(), 2u);
          for (size_t k = 0; k < 2; k++) EXPECT_EQ(out.points[k].extra_bytes, extra_bytes[k]) << k;
        }
      }
    }
  }
}

// An ascii value that no value of its property's integer type is, in any
// property (colour, intensity, attribute), is refused naming the vertex, the
// value and the property, by name and through a named pipe: never stored as
// a colour of 256, clamped or kept as a wider attribute. Every value within
// the types, their bounds included, reads back exactly.
TEST_F(PlyCliTest, AsciiValuesBeyondTheirTypeAreRefused) {
  struct Case {
    plyfix::Property property;
    double value;
    const char* holds;
  } cases[] = {
      {{"uchar", "red"}, 256, "8 bits"},
      {{"uchar", "red"}, 70000, "8 bits"},
      {{"ushort", "blue"}, -1, "16 bits"},
      {{"char", "red"}, 200, "8 bits with a sign"},
      {{"int8", "diffuse_green"}, -129, "8 bits with a sign"},
      {{"short", "blue"}, 32768, "16 bits with a sign"},
      {{"int", "red"}, 2147483648.0, "32 bits with a sign"},
      {{"uint", "green"}, 4294967296.0, "32 bits"},
      {{"uint32", "blue"}, -1, "32 bits"},
      {{"uchar", "gray"}, 300, "8 bits"},
      {{"ushort", "intensity"}, 70000, "16 bits"},
      {{"uint8", "quality"}, 256, "8 bits"},
      {{"int16", "temperature"}, -32769, "16 bits with a sign"},
      {{"uint16", "count"}, -1, "16 bits"},
      {{"int32", "id"}, -2147483649.0, "32 bits with a sign"},
      {{"uint", "id"}, 4294967296.0, "32 bits"},
  };
  for (const Case& c : cases) {
    plyfix::File f;
    f.properties = plyfix::xyz();
    f.properties.push_back(c.property);
    f.vertices = {{1, 2, 3, 7}, {4, 5, 6, c.value}};
    char said[256];
    snprintf(said, sizeof(said), "vertex 1 of '{}' has %.10g in property '%s', whose type holds %s", c.value,
             c.property.name.c_str(), c.holds);
    for (bool pipe : {false, true}) {
      SCOPED_TRACE(c.property.type + " " + c.property.name + (pipe ? " pipe" : " name"));
      ToolResult r;
      std::string input;
      run_bytes(f.bytes(), pipe, {"-every_nth", "1"}, r, input);
      EXPECT_EQ(r.exit_code, 3);
      EXPECT_EQ(r.err, "ERROR: " + named(said, input) + "\n");
      EXPECT_FALSE(dir.exists("out.las"));
    }
  }
  plyfix::File f;
  f.properties = plyfix::xyz();
  const std::vector<plyfix::Property> types = {{"char", "a"},  {"uchar", "b"}, {"short", "c"},
                                               {"ushort", "d"}, {"int", "e"},   {"uint", "f"}};
  f.properties.insert(f.properties.end(), types.begin(), types.end());
  f.vertices = {{1, 2, 3, -128, 0, -32768, 0, -2147483648.0, 0},
                {4, 5, 6, 127, 255, 32767, 65535, 2147483647, 4294967295.0}};
  dir.write("in.ply", f.bytes());
  ToolResult r;
  const lasfix::Parsed out = run("in.ply", {"-every_nth", "1"}, r);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(out.points.size(), 2u);
  for (size_t k = 0; k < 2; k++) {
    std::string bytes;
    for (size_t p = 0; p < types.size(); p++) bytes += plyfix::encode(types[p].type, f.vertices[k][3 + p], false);
    EXPECT_EQ(out.points[k].extra_bytes, bytes) << k;
  }
}

// An ascii value of an integer-typed property is the number its token
// writes, whatever the property is (colour, intensity, attribute): "2.5e2"
// and "250.0" are 250, as the intensity always read them. A token that is no
// whole number of the type (a fraction outside the intensity, bytes after the
// number, hex) is refused naming the vertex, the value and the property, by
// name and through a named pipe: never cut at its first letter.
TEST_F(PlyCliTest, AsciiIntegerValuesAreTheNumbersTheyWrite) {
  // The ascii file of two vertices whose last property is `type name`, of
  // `text` in the second vertex.
  auto file = [](const std::string& type, const std::string& name, const std::string& text) {
    return "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
           "property " +
           type + " " + name + "\nend_header\n1 2 3 7\n4 5 6 " + text + "\n";
  };
  struct Read {
    const char* type;
    const char* name;
    const char* text;
    double value;
  } reads[] = {
      {"uchar", "red", "2.5e2", 250},     {"uint8", "green", "1e2", 100},   {"char", "blue", "1.2E1", 12},
      {"ushort", "red", "6.5535e4", 65535}, {"short", "green", "250.0", 250}, {"uint", "blue", "+1e3", 1000},
      {"int", "red", "1e2", 100},         {"ushort", "intensity", "1e2", 100}, {"uchar", "intensity", "2.0e1", 20},
      {"uchar", "quality", "2.5e2", 250}, {"int16", "temperature", "-1.5e2", -150}, {"uint32", "id", "4.0e9", 4e9},
      {"int32", "count", "7.", 7},
  };
  for (const Read& c : reads) {
    SCOPED_TRACE(std::string(c.type) + " " + c.name + " " + c.text);
    dir.write("in.ply", file(c.type, c.name, c.text));
    ToolResult r;
    const lasfix::Parsed out = run("in.ply", {"-every_nth", "1"}, r);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(out.points.size(), 2u);
    const lasfix::Point& p = out.points[1];
    const std::string name = c.name;
    if (name == "red" || name == "green" || name == "blue") {
      EXPECT_EQ(name == "red" ? p.red : (name == "green" ? p.green : p.blue), c.value);
    } else if (name == "intensity") {
      EXPECT_EQ(p.intensity, c.value);
    } else {
      EXPECT_EQ(p.extra_bytes, plyfix::encode(c.type, c.value, false));
    }
  }
  struct Refused {
    const char* type;
    const char* name;
    const char* text;
  } refused[] = {
      {"uchar", "red", "12abc"},     {"uchar", "green", "2.9"},    {"uchar", "blue", "0x10"},
      {"ushort", "red", "1e2x"},     {"short", "green", "-0X1F"},  {"int", "blue", "2.5e-1"},
      {"uint", "red", "7.5abc"},     {"ushort", "intensity", "12abc"}, {"uchar", "intensity", "0x10"},
      {"uchar", "quality", "2.9"},   {"int", "id", "3e"},          {"uint16", "count", "12.5"},
      {"char", "tag", "5-"},
  };
  for (const Refused& c : refused) {
    for (bool pipe : {false, true}) {
      SCOPED_TRACE(std::string(c.type) + " " + c.name + " " + c.text + (pipe ? " pipe" : " name"));
      ToolResult r;
      std::string input;
      run_bytes(file(c.type, c.name, c.text), pipe, {"-every_nth", "1"}, r, input);
      EXPECT_EQ(r.exit_code, 3);
      EXPECT_EQ(r.err, "ERROR: vertex 1 of '" + input + "' has '" + c.text + "' in property '" + c.name +
                           "', whose type holds whole numbers\n");
      EXPECT_FALSE(dir.exists("out.las"));
    }
  }
}

// A vertex count beyond 32 bits over a few vertices: the vertices there are
// the points, with the end-of-file warning, by name and through a named pipe.
TEST_F(PlyCliTest, VertexCountBeyondThirtyTwoBits) {
  for (Form form : {Form::ASCII, Form::BINARY_LE, Form::BINARY_BE}) {
    plyfix::File f;
    f.form = form;
    f.properties = plyfix::xyz();
    f.vertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    f.vertex_count = 4294967297LL;
    for (bool pipe : {false, true}) {
      for (const char* mode : {"-every_nth", "-step"}) {
        SCOPED_TRACE(std::to_string((int)form) + (pipe ? " pipe " : " name ") + mode);
        ToolResult r;
        std::string input;
        const lasfix::Parsed out =
            run_bytes(f.bytes(), pipe, {mode, mode == std::string("-step") ? "0.001" : "1"}, r, input);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "WARNING: end-of-file after 3 of 4294967297 points\n");
        ASSERT_EQ(out.points.size(), 3u);
        EXPECT_EQ(*out.header.number_of_point_records, 3u);
        EXPECT_DOUBLE_EQ(*out.header.max_x, 7);
      }
    }
  }
}

}  // namespace
