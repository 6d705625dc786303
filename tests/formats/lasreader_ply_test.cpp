// The PLY reader on files written by the independent builder: the three data
// forms, what each vertex property becomes, the point types, scale factors,
// the header with and without the populate pass, damaged data, the header
// errors with their exact texts, seek, reopen and the variants.
#include "formats/lasreader_ply.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/lasreadopener.hpp"
#include "support/halting_off.hpp"
#include "support/ply_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

using plyfix::Form;

// What a point holds, field by field.
struct Seen {
  // The integer coordinates as the point stores them, compared exactly, so a different scale
  // factor or offset shows up as a mismatch.
  I32 X, Y, Z;
  U16 intensity;
  std::array<U16, 3> rgb;
  // Kept as one byte, so return number and number of returns are compared together.
  U8 return_byte;
  // Copied into a string so that equality compares the attribute bytes one by one, and their count
  // too.
  std::string extra_bytes;
  // The defaulted equality compares every member in order; EXPECT_EQ on whole vectors of points
  // needs it.
  bool operator==(const Seen&) const = default;
};

// Google Test finds this through argument-dependent lookup and uses it when printing a failed
// comparison; only the number of extra bytes is printed, not their contents.
void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{" << s.X << "," << s.Y << "," << s.Z << " i" << s.intensity << " rgb" << s.rgb[0] << "," << s.rgb[1] << ","
      << s.rgb[2] << " extra " << s.extra_bytes.size() << "}";
}

// Takes a value snapshot of the current point, so the next read_point cannot change what was
// already collected.
Seen seen(const LASpoint& p) {
  return {p.X,
          p.Y,
          p.Z,
          p.intensity,
          {p.rgb[0], p.rgb[1], p.rgb[2]},
          p.return_byte,
          std::string((const char*)p.extra_bytes, (size_t)p.extra_bytes_count)};
}

// Reads until read_point returns false, so the reader is left at the end of its points and a later
// read fails unless the reader seeks or reopens.
std::vector<Seen> read_all(LASreader& reader) {
  std::vector<Seen> points;
  while (reader.read_point()) points.push_back(seen(reader.point));
  return points;
}

// Attribute `index` of the current point as its type stores it.
template <typename T>
T stored(const LASreader& reader, int index) {
  // memcpy into a local avoids an unaligned or type-punned load, since an attribute can start at
  // any byte of extra_bytes.
  T v;
  // attribute_starts[index] is the byte offset of that attribute within the point's extra bytes;
  // in the first test, nx takes 2 bytes and confidence 4, so range starts at 6.
  memcpy(&v, reader.point.extra_bytes + reader.header.attribute_starts[index], sizeof(T));
  return v;
}

class PlyReaderTest : public HaltingOff<> {
 protected:
  // Each test gets its own directory, and files written under the same name replace one another.
  TempDir dir;
  // Writes the builder's bytes and returns the full path; the default name means every call
  // without a name overwrites in.ply, which BrokenHeaders relies on when it builds its expected
  // path.
  std::string write(const plyfix::File& f, const std::string& name = "in.ply") {
    dir.write(name, f.bytes());
    return dir.file(name);
  }
  // For hand-written bytes, such as broken headers or line endings the builder does not produce.
  std::string write(const std::string& bytes, const std::string& name = "in.ply") {
    dir.write(name, bytes);
    return dir.file(name);
  }
};

// Values every type holds exactly, so that ascii and binary agree.
plyfix::File every_kind(Form form) {
  // Sixteen properties: x, y, z, three colours and an intensity fill point fields, and the other
  // nine become attributes.
  plyfix::File f;
  f.form = form;
  // Every value below fits its type exactly and is exact in binary, such as 1000.125, 10.5 and
  // 0.75, so that the ascii text and the binary encodings decode to identical points.
  f.properties = {{"double", "x"},         {"double", "y"},     {"float", "z"},         {"uchar", "diffuse_red"},
                  {"uchar", "green"},      {"uchar", "blue"},   {"float", "intensity"}, {"float", "nx"},
                  {"float", "confidence"}, {"double", "range"}, {"int8", "a8"},         {"int16", "a16"},
                  {"uint16", "u16"},       {"int", "count"},    {"uint", "label"},      {"uchar", "quality"}};
  // The first vertex is the one that the assertions after the loop read field by field.
  f.vertices = {
      {1000.125, 2000.25, 10.5, 200, 100, 50, 1000, 0.5, 0.75, 12.5, -100, -30000, 60000, -7, 4000000000u, 9},
      {1001.5, 2001.75, 11.25, 0, 255, 1, 65535, -0.25, 1.5, 13.25, 127, 32767, 0, 123456, 1, 255},
      {999.875, 1999.5, 9.75, 7, 8, 9, 0, 1, -2, 14, -128, -32768, 65535, 0, 0, 0},
  };
  return f;
}

TEST_F(PlyReaderTest, AsciiAndBothByteOrdersGiveTheSamePoints) {
  std::vector<Seen> first;
  for (Form form : {Form::ASCII, Form::BINARY_LE, Form::BINARY_BE}) {
    // The Form is printed as its integer, so a failure shows which encoding it came from.
    SCOPED_TRACE((int)form);
    for (bool populate : {false, true}) {
      SCOPED_TRACE(populate ? "populate" : "no populate");
      LASreaderPLY reader(nullptr);
      // Capturing stderr lets the test require that none of the six openings prints a warning.
      testing::internal::CaptureStderr();
      ASSERT_TRUE(reader.open(write(every_kind(form)).c_str(), 0, populate));
      const std::vector<Seen> points = read_all(reader);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      ASSERT_EQ(points.size(), 3u);
      // The first pass (ascii, no populate) is the reference that every other form and pass must
      // equal.
      if (first.empty()) first = points;
      EXPECT_EQ(points, first);
    }
  }
  // What the properties became.
  LASreaderPLY reader(nullptr);
  // Opened with populate so that the attribute ranges checked at the end are already filled in.
  ASSERT_TRUE(reader.open(write(every_kind(Form::BINARY_BE)).c_str(), 0, true));
  const LASheader& h = reader.header;
  // Requested type 0 becomes format 2 because the file has colour properties, as PointTypes also
  // shows.
  EXPECT_EQ(h.point_data_format, 2);  // colour
  ASSERT_EQ(h.number_of_attributes, 9);
  const char* names[9] = {"nx", "confidence", "range", "a8", "a16", "u16", "count", "label", "quality"};
  // LAS extra-bytes type codes; the float nx becomes a scaled I16, while other floats and doubles
  // keep their widths.
  const int types[9] = {4, 9, 10, 2, 4, 3, 6, 5, 1};  // I16 F32 F64 I8 I16 U16 I32 U32 U8
  // These sum to 28 bytes, the extra part of the record length below; 26 is the base length of
  // format 2.
  const int sizes[9] = {2, 4, 8, 1, 2, 2, 4, 4, 1};
  for (int k = 0; k < 9; k++) {
    SCOPED_TRACE(names[k]);
    EXPECT_STREQ(h.attributes[k].name, names[k]);
    EXPECT_EQ(h.attributes[k].data_type, types[k]);
    EXPECT_EQ(h.attribute_sizes[k], sizes[k]);
  }
  EXPECT_STREQ(h.attributes[0].description, "normal x coordinate");
  // With this scale the normal 0.5 is stored as 0.5 / 0.00005 = 10000, which is the value checked
  // after the first read.
  EXPECT_EQ(h.attributes[0].scale[0], 0.00005);
  // 26 bytes of format 2 plus 28 bytes of attributes, with no padding between them.
  EXPECT_EQ(h.point_data_record_length, 26 + 28);
  // LASF_Spec record 4 is the extra-bytes description that the attributes above are declared in.
  ASSERT_NE(h.get_vlr("LASF_Spec", 4), nullptr);
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.rgb[0], 200);  // diffuse_red, not scaled to 16 bits
  EXPECT_EQ(reader.point.intensity, 1000);
  EXPECT_EQ(stored<I16>(reader, 0), 10000);  // the normal 0.5
  EXPECT_EQ(stored<F32>(reader, 1), 0.75f);
  EXPECT_EQ(stored<F64>(reader, 2), 12.5);
  EXPECT_EQ(stored<I8>(reader, 3), -100);
  EXPECT_EQ(stored<I16>(reader, 4), -30000);
  EXPECT_EQ(stored<U16>(reader, 5), 60000);
  EXPECT_EQ(stored<I32>(reader, 6), -7);
  EXPECT_EQ(stored<U32>(reader, 7), 4000000000u);
  EXPECT_EQ(stored<U8>(reader, 8), 9);
  // Every vertex is a single return: return 1 of 1.
  EXPECT_EQ(reader.point.get_return_number(), 1);
  EXPECT_EQ(reader.point.get_number_of_returns(), 1);
  // The ranges of the populate pass, as each type stores them.
  EXPECT_EQ(h.attributes[0].min[0].i64, -5000);
  EXPECT_EQ(h.attributes[0].max[0].i64, 20000);
  // u16 holds 60000, 0 and 65535, so its maximum is 65535 in the unsigned u64 slot.
  EXPECT_EQ(h.attributes[5].max[0].u64, 65535u);
  // range holds 12.5, 13.25 and 14, and a double reports through f64.
  EXPECT_EQ(h.attributes[2].max[0].f64, 14);
}

TEST_F(PlyReaderTest, WhatPropertiesBecome) {
  // Each case adds one property after x, y and z; intensity and rgb are what that property should
  // fill, and attribute and data_type apply only when it is kept as an attribute.
  struct Case {
    const char* name;
    plyfix::Property property;
    double value;
    U16 intensity;
    std::array<U16, 3> rgb;
    const char* attribute;  // its name, or none
    int data_type;
  } cases[] = {
      {"uchar red", {"uchar", "red"}, 17, 0, {17, 0, 0}, nullptr, 0},
      {"uint8 diffuse_green", {"uint8", "diffuse_green"}, 18, 0, {0, 18, 0}, nullptr, 0},
      {"uchar blue", {"uchar", "blue"}, 19, 0, {0, 0, 19}, nullptr, 0},
      {"uchar gray", {"uchar", "gray"}, 20, 20, {0, 0, 0}, nullptr, 0},
      {"float intensity", {"float", "intensity"}, 21, 21, {0, 0, 0}, nullptr, 0},
      {"float32 intensity", {"float32", "intensity"}, 22, 22, {0, 0, 0}, nullptr, 0},
      {"double intensity", {"double", "intensity"}, 23, 23, {0, 0, 0}, nullptr, 0},
      {"float64 ny", {"float64", "ny"}, 0.25, 0, {0, 0, 0}, "ny", 4},
      {"float a long name", {"float", "a_name_longer_than_fifteen"}, 1, 0, {0, 0, 0}, "a_name_longer_than_fifteen", 9},
      {"float zenith", {"float", "zenith"}, 1.5, 0, {0, 0, 0}, "zenith", 9},
      {"float intensity_raw", {"float", "intensity_raw"}, 999, 0, {0, 0, 0}, "intensity_raw", 9},
      {"uchar filtered", {"uchar", "filtered"}, 3, 0, {0, 0, 0}, "filtered", 1},
      {"uchar grayscale_mask", {"uchar", "grayscale_mask"}, 9, 0, {0, 0, 0}, "grayscale_mask", 1},
      {"float nxx", {"float", "nxx"}, 0.5, 0, {0, 0, 0}, "nxx", 9},
      {"uchar Red", {"uchar", "Red"}, 24, 0, {24, 0, 0}, nullptr, 0},
      {"ushort INTENSITY", {"ushort", "INTENSITY"}, 25, 25, {0, 0, 0}, nullptr, 0},
      {"double NZ", {"double", "NZ"}, -0.5, 0, {0, 0, 0}, "nz", 4},
      {"uchar flags", {"uchar", "flags"}, 3, 0, {0, 0, 0}, "flags", 1},
      {"int32 id", {"int32", "id"}, -4, 0, {0, 0, 0}, "id", 6},
      {"uint32 id", {"uint32", "id"}, 4, 0, {0, 0, 0}, "id", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plyfix::File f;
    f.form = Form::BINARY_LE;
    f.properties = plyfix::xyz();
    f.properties.push_back(c.property);
    // If the tested property were read with the wrong width, w would come out wrong, so its 6.5
    // checks that the byte sizes add up.
    f.properties.push_back({"float", "w"});  // read after it: the sizes add up
    // Values in property order: x, y, z, the tested property, then w.
    f.vertices = {{1, 2, 3, c.value, 6.5}};
    LASreaderPLY reader(nullptr);
    ASSERT_TRUE(reader.open(write(f).c_str()));
    ASSERT_TRUE(reader.read_point());
    EXPECT_EQ(reader.point.intensity, c.intensity);
    EXPECT_EQ((std::array<U16, 3>{reader.point.rgb[0], reader.point.rgb[1], reader.point.rgb[2]}), c.rgb);
    // w is the last attribute, index 0 when the tested property is not an attribute and 1 when it
    // is.
    const int w = reader.header.number_of_attributes - 1;
    EXPECT_EQ(stored<F32>(reader, w), 6.5f);
    if (c.attribute) {
      ASSERT_EQ(reader.header.number_of_attributes, 2);
      EXPECT_STREQ(reader.header.attributes[0].name, c.attribute);
      EXPECT_EQ(reader.header.attributes[0].data_type, c.data_type);
      // get_attribute_as_float undoes the scale, so ny 0.25, stored as 5000 at scale 0.00005,
      // reads back as 0.25.
      EXPECT_DOUBLE_EQ(reader.point.get_attribute_as_float(0), c.value);
    } else {
      EXPECT_EQ(reader.header.number_of_attributes, 1);
    }
  }
}

TEST_F(PlyReaderTest, PointTypes) {
  // requested is the point type passed to open; format, length and minor are what the header must
  // then hold.
  struct Case {
    U8 requested;
    bool colour;
    U8 format;
    U16 length;
    U8 minor;
  } cases[] = {{0, false, 0, 20, 2}, {0, true, 2, 26, 2}, {1, false, 1, 28, 2}, {3, true, 3, 34, 2},
               {6, false, 6, 30, 4}, {7, true, 7, 36, 4}, {8, true, 8, 38, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE((int)c.requested);
    plyfix::File f;
    f.properties = plyfix::xyz();
    if (c.colour) f.properties.push_back({"uchar", "red"});
    // A vertex has a fourth value only when the red property was added.
    f.vertices = {c.colour ? std::vector<double>{1, 2, 3, 4} : std::vector<double>{1, 2, 3}};
    LASreaderPLY reader(nullptr);
    ASSERT_TRUE(reader.open(write(f).c_str(), c.requested, true));
    EXPECT_EQ(reader.header.point_data_format, c.format);
    EXPECT_EQ(reader.header.point_data_record_length, c.length);
    EXPECT_EQ(reader.header.version_minor, c.minor);
    EXPECT_EQ(reader.header.header_size, c.minor == 4 ? 375 : 227);
    // The 64-bit count is set for every format, legacy or not.
    EXPECT_EQ(reader.header.extended_number_of_point_records, 1u);
    // LAS 1.4 formats count in the extended fields only.
    EXPECT_EQ(reader.header.number_of_point_records, c.format >= 6 ? 0u : 1u);
    EXPECT_EQ(reader.header.number_of_points_by_return[0], c.format >= 6 ? 0u : 1u);
    EXPECT_EQ(reader.header.extended_number_of_points_by_return[0], c.format >= 6 ? 1u : 0u);
    ASSERT_TRUE(reader.read_point());
    // The extended accessor gives return 1 for both the legacy and the 1.4 layouts.
    EXPECT_EQ(reader.point.get_extended_return_number(), 1);
  }
  plyfix::File f;
  f.properties = plyfix::xyz();
  f.vertices = {{1, 2, 3}};
  // Types 4, 5 and 9 make open fail, and the captured stderr shows that it says nothing when it
  // does.
  for (U8 refused : {4, 5, 9}) {
    LASreaderPLY reader(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.open(write(f).c_str(), refused, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(PlyReaderTest, ScaleFactorsAndHeaderRanges) {
  // scale is the factor expected on all three axes, chosen from the smallest x and y of the
  // vertices.
  struct Case {
    const char* name;
    std::vector<std::vector<double>> vertices;
    F64 scale;
  } cases[] = {
      {"smallest x 100000.5", {{100000.5, 5, 1}, {100002, 6, 2}}, 0.01},
      {"smallest y above", {{5, 100000.25, 1}}, 0.01},
      {"smallest x and y 100000 exactly", {{100000, 100000, 1}, {200000, 200000, 2}}, 0.001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plyfix::File f;
    f.properties = plyfix::xyz("double");
    f.vertices = c.vertices;
    LASreaderPLY reader(nullptr);
    ASSERT_TRUE(reader.open(write(f).c_str(), 0, true));
    EXPECT_EQ(reader.header.x_scale_factor, c.scale);
    EXPECT_EQ(reader.header.y_scale_factor, c.scale);
    EXPECT_EQ(reader.header.z_scale_factor, c.scale);
    // The open-time copy of the scaling holds the same factor as the header straight after open.
    EXPECT_EQ(reader.get_open_time_scaling().x_scale_factor, c.scale);
  }

  // Without populate the box starts at the first vertex and grows while
  // reading; with it, it is the snapped box of all before the first read.
  plyfix::File f;
  f.properties = plyfix::xyz("double");
  // 10.0004 is the first x, and the later vertices give the whole box's x range of 5 to 15.
  f.vertices = {{10.0004, 20, 30}, {5, 25, 35}, {15, 15, 25}};
  for (bool populate : {false, true}) {
    SCOPED_TRACE(populate ? "populate" : "no populate");
    LASreaderPLY reader(nullptr);
    ASSERT_TRUE(reader.open(write(f).c_str(), 0, populate));
    const LASheader& h = reader.header;
    // Without populate, the box is the first vertex as it was read; with populate, it already
    // spans every vertex.
    EXPECT_EQ(h.min_x, populate ? 5 : 10.0004);
    EXPECT_EQ(h.max_x, populate ? 15 : 10.0004);
    // By-return counts are filled in by populate, or else counted up one point at a time while
    // reading.
    EXPECT_EQ(h.number_of_points_by_return[0], populate ? 3u : 0u);
    EXPECT_EQ(read_all(reader).size(), 3u);
    EXPECT_DOUBLE_EQ(h.min_x, 5);
    EXPECT_DOUBLE_EQ(h.max_x, 15);
    EXPECT_DOUBLE_EQ(h.min_y, 15);
    EXPECT_DOUBLE_EQ(h.max_z, 35);
    EXPECT_EQ(h.number_of_points_by_return[0], 3u);
    // After reading, both passes end with the same box and counts.
    EXPECT_EQ(h.number_of_point_records, 3u);
  }
}

// Intensities beyond 16 bits are clamped, not wrapped; colours are never
// changed.
TEST_F(PlyReaderTest, IntensitiesClampToSixteenBitsColoursDoNot) {
  for (Form form : {Form::ASCII, Form::BINARY_LE}) {
    SCOPED_TRACE((int)form);
    plyfix::File f;
    f.form = form;
    f.properties = plyfix::xyz();
    f.properties.push_back({"float", "intensity"});
    // 70000 and -5 lie outside 0 to 65535 and each gets one warning; 65535 is at the limit and
    // gets none.
    f.vertices = {{1, 2, 3, 70000}, {1, 2, 3, -5}, {1, 2, 3, 65535}, {1, 2, 3, 12}};
    LASreaderPLY reader(nullptr);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(write(f).c_str()));
    const std::vector<Seen> points = read_all(reader);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: intensity 70000 is out of range of unsigned short\n"
              "WARNING: intensity -5 is out of range of unsigned short\n");
    ASSERT_EQ(points.size(), 4u);
    // 70000 clamps to 65535 and -5 to 0; neither wraps around.
    EXPECT_EQ(points[0].intensity, 65535);
    EXPECT_EQ(points[1].intensity, 0);
    EXPECT_EQ(points[2].intensity, 65535);
    EXPECT_EQ(points[3].intensity, 12);
  }
  // Translation, then scale.
  plyfix::File f;
  f.properties = plyfix::xyz();
  f.properties.push_back({"uchar", "gray"});
  f.vertices = {{1, 2, 3, 100}};
  LASreaderPLY reader(nullptr);
  // (100 + 10) * 2 = 220; with the scale applied first, the result would be 100 * 2 + 10 = 210.
  reader.set_translate_intensity(10);
  reader.set_scale_intensity(2);
  ASSERT_TRUE(reader.open(write(f).c_str()));
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.intensity, 220);
  // Ascii uchar and ushort colours: a number within 16 bits as it is (300
  // too); one beyond, which no value of their types is, refuses the file
  // with or without the populate pass, naming the vertex, the value and the
  // property.
  const std::string ascii =
      "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
      "property float z\nproperty uchar red\nproperty uchar green\nproperty ushort blue\nend_header\n";
  // The same reader is reused: open replaces the earlier file. Blue is a ushort, so 300 and 65535
  // fit its 16 bits and are kept as they are.
  ASSERT_TRUE(reader.open(write(ascii + "1 2 3 255 0 300\n1 2 3 7 8 65535\n").c_str()));
  const std::vector<Seen> points = read_all(reader);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].rgb, (std::array<U16, 3>{255, 0, 300}));
  EXPECT_EQ(points[1].rgb, (std::array<U16, 3>{7, 8, 65535}));
  // lines are the two vertices after the header; said is the expected error, with {} standing for
  // the path.
  struct Refused {
    const char* lines;
    const char* said;
  } refused[] = {
      {"1 2 3 70000 0 1\n1 2 3 0 0 0\n", "vertex 0 of '{}' has 70000 in property 'red', whose type holds 8 bits"},
      {"1 2 3 1 2 3\n1 2 3 4 -3 5\n", "vertex 1 of '{}' has -3 in property 'green', whose type holds 8 bits"},
      {"1 2 3 1 2 65536\n1 2 3 4 5 6\n", "vertex 0 of '{}' has 65536 in property 'blue', whose type holds 16 bits"},
  };
  for (const Refused& r : refused) {
    for (bool populate : {false, true}) {
      SCOPED_TRACE(r.lines);
      const std::string name = write(ascii + r.lines);
      std::string said = r.said;
      // The path of the file just written takes the place of {} in the expected text.
      said.replace(said.find("{}"), 2, name);
      testing::internal::CaptureStderr();
      // With populate, open itself can fail; without it, the error comes while reading. Either way
      // exactly one error line must appear.
      if (reader.open(name.c_str(), 0, populate)) read_all(reader);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: " + said + "\n");
      // After a refusal the reader delivers no further point.
      EXPECT_FALSE(reader.read_point());
    }
  }
}

// With halting off, a refused intensity ends the vertices at that vertex:
// no end-of-file warning, no point after it; seeking back reads again.
TEST_F(PlyReaderTest, IntensityFractionEndsTheVertices) {
  for (Form form : {Form::ASCII, Form::BINARY_LE}) {
    SCOPED_TRACE((int)form);
    plyfix::File f;
    f.form = form;
    f.properties = plyfix::xyz();
    f.properties.push_back({"float", "intensity"});
    // Vertex 2 has the fraction 0.75; the vertices before it have whole intensities.
    f.vertices = {{1, 2, 3, 4}, {2, 2, 3, 5}, {3, 2, 3, 0.75}, {4, 2, 3, 6}};
    const std::string name = write(f);
    LASreaderPLY reader(nullptr);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(name.c_str()));
    // Reading stops before vertex 2, so only vertices 0 and 1 become points.
    EXPECT_EQ(read_all(reader).size(), 2u);
    EXPECT_FALSE(reader.read_point());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: vertex 2 of '" + name +
                  "' has '0.75' in property 'intensity', the intensity, which holds whole numbers. fractions are "
                  "not cut: scale the intensities to whole numbers with '-iscale_intensity' (65535 for values from "
                  "0 to 1)\n");
    // A seek after the refusal works again, and reading starts over from the first vertex.
    ASSERT_TRUE(reader.seek(0));
    ASSERT_TRUE(reader.read_point());
    EXPECT_EQ(reader.point.intensity, 4);
    // Refused in the populate pass, the open fails.
    testing::internal::CaptureStderr();
    // The populate pass reads every vertex during open, so the same fraction makes open fail.
    EXPECT_FALSE(reader.open(name.c_str(), 0, true));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: vertex 2 of"), std::string::npos);
    // A scale makes them whole.
    reader.set_scale_intensity(4);
    ASSERT_TRUE(reader.open(name.c_str(), 0, true));
    const std::vector<Seen> points = read_all(reader);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[2].intensity, 3);
  }
}

// A colour beyond 16 bits, wherever it comes, lays the point out with the
// colour properties as attributes before the first point is read: with the
// populate pass and without (a pass over the colours), with the ranges of
// every value, and a seek back reads them again. What was said of the first
// layout is not said again. A stream that cannot be read twice refuses the
// vertex instead; so does a vertex whose colours would be more attributes
// than a vertex may have.
TEST_F(PlyReaderTest, ColoursBeyondSixteenBitsDecideTheLayout) {
  plyfix::File f;
  f.properties = plyfix::xyz();
  // Four uint colour properties: diffuse_red after red is a second red and always becomes an
  // attribute.
  f.properties.insert(f.properties.end(),
                      {{"uint", "red"}, {"uint", "green"}, {"uint", "blue"}, {"uint", "diffuse_red"}});
  // Only vertex 2's red, 100000, is beyond 16 bits; the vertices before it would fit as colours.
  f.vertices = {{1, 2, 3, 1, 2, 3, 9}, {4, 5, 6, 4, 5, 6, 9}, {7, 8, 9, 100000, 0, 65535, 9}};
  for (Form form : {Form::ASCII, Form::BINARY_BE}) {
    f.form = form;
    const std::string name = write(f);
    for (bool populate : {false, true}) {
      SCOPED_TRACE(std::to_string((int)form) + (populate ? " populate" : ""));
      LASreaderPLY reader(nullptr);
      testing::internal::CaptureStderr();
      ASSERT_TRUE(reader.open(name.c_str(), 0, populate));
      // Both warnings come during open even without populate, since the colours are scanned before
      // the first point; reading prints nothing more.
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "WARNING: vertex property 'diffuse_red' of '" + name +
                    "' is a second red channel after 'red': kept as an attribute\n"
                    "WARNING: vertex 2 of '" + name +
                    "' has 100000 in property 'red', beyond the 16 bits of a colour channel: the colour properties "
                    "are kept as attributes with their values\n");
      // With the colours moved to attributes, the layout has no colour, so it is format 0.
      EXPECT_EQ(reader.header.point_data_format, 0);
      // red, green, blue and diffuse_red, in property order.
      ASSERT_EQ(reader.header.number_of_attributes, 4);
      EXPECT_STREQ(reader.header.attributes[0].name, "red");
      EXPECT_STREQ(reader.header.attributes[3].name, "diffuse_red");
      std::vector<U32> reds;
      while (reader.read_point()) reds.push_back(stored<U32>(reader, 0));
      // uint properties are stored as U32, so 100000 is kept whole.
      EXPECT_EQ(reds, (std::vector<U32>{1, 4, 100000}));
      // The ranges hold every value of red, from 1 up to 100000.
      EXPECT_EQ(reader.header.attributes[0].min[0].u64, 1u);
      EXPECT_EQ(reader.header.attributes[0].max[0].u64, 100000u);
      // Seeking to vertex 1 reads its red, 4, again from the attribute layout.
      ASSERT_TRUE(reader.seek(1));
      ASSERT_TRUE(reader.read_point());
      EXPECT_EQ(stored<U32>(reader, 0), 4u);
    }
  }
  // Through a pipe the data come once: the vertices before are points.
  f.form = Form::BINARY_LE;
  const std::string bytes = f.bytes();
  int ends[2];
  // Writing the whole file and closing the write end before open means the reader sees end of file
  // after the last byte; the small file must fit in the pipe's buffer for this write not to block.
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
  close(ends[1]);
  LASreaderPLY reader(nullptr);
  testing::internal::CaptureStderr();
  // A FILE opened on the pipe has no file name, so the messages name it 'stream'.
  ASSERT_TRUE(reader.open(fdopen(ends[0], "rb")));
  // Vertices 0 and 1 come out as colour points, then vertex 2's red ends the reading.
  EXPECT_EQ(read_all(reader).size(), 2u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: vertex property 'diffuse_red' of 'stream' is a second red channel after 'red': kept as an "
            "attribute\n"
            "ERROR: vertex 2 of 'stream' has 100000 in property 'red', beyond the 16 bits of a colour channel. its "
            "colour properties are kept as attributes only where the vertices can be read before the points\n");
  // Eight attributes and three colours.
  plyfix::File many;
  many.properties = plyfix::xyz();
  std::vector<double> vertex = {1, 2, 3};
  // Eight float attributes a0 to a7, with values 0 to 7.
  for (int k = 0; k < 8; k++) {
    many.properties.push_back({"float", "a" + std::to_string(k)});
    vertex.push_back(k);
  }
  many.properties.insert(many.properties.end(), {{"int", "red"}, {"int", "green"}, {"int", "blue"}});
  // red -1 lies below the 16-bit range, and keeping three colours beside eight attributes would
  // make eleven, above the limit of ten.
  vertex.insert(vertex.end(), {-1, 0, 0});
  many.vertices = {vertex};
  const std::string name = write(many);
  // The open fails with and without populate, each time with the same single error.
  for (bool populate : {false, true}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.open(name.c_str(), 0, populate));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: vertex 0 of '" + name +
                  "' has -1 in property 'red', beyond the 16 bits of a colour channel, and its 3 colour properties "
                  "cannot be kept as attributes beside 8 others: more than 10 vertex attributes not implemented\n");
  }
}

TEST_F(PlyReaderTest, AttributeValuesOutsideTheirTypeAreClamped) {
  plyfix::File f;
  f.form = Form::BINARY_LE;
  f.properties = plyfix::xyz();
  f.properties.push_back({"float", "nx"});
  // nx is stored as an I16 at scale 0.00005: 2.0 becomes 40000 and -1.7 becomes -34000, both
  // outside the I16 range, while 1.6 becomes 32000, which fits.
  f.vertices = {{1, 2, 3, 2.0}, {1, 2, 3, -1.7}, {1, 2, 3, 1.6}};
  LASreaderPLY reader(nullptr);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(write(f).c_str()));
  std::vector<I16> normals;
  while (reader.read_point()) normals.push_back(stored<I16>(reader, 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: attribute 0 of type I16 is 40000. clamped to [-32768 32767] range.\n"
            "WARNING: attribute 0 of type I16 is -34000. clamped to [-32768 32767] range.\n");
  // The two out-of-range values clamp to the ends of I16, and each gets one warning.
  EXPECT_EQ(normals, (std::vector<I16>{32767, -32768, 32000}));
}

TEST_F(PlyReaderTest, AsciiLines) {
  // A line of two values is no vertex; separators are blanks, tabs, commas and
  // semicolons; a line longer than any buffer is read whole.
  const std::string padding(5000, ' ');
  // A 3000-character comment and a data line over 15000 characters long must both be read whole.
  const std::string ascii = "ply\nformat ascii 1.0\ncomment " + std::string(3000, 'c') +
                            "\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\nend_header\n"
                            "1 2 3\n4 5\n6\t7,8\n9;10 ,11 extra tokens\n" +
                            padding + "12" + padding + "13" + padding + "14\n";
  for (bool populate : {false, true}) {
    SCOPED_TRACE(populate ? "populate" : "no populate");
    LASreaderPLY reader(nullptr);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(write(ascii).c_str(), 0, populate));
    std::vector<std::array<F64, 3>> points;
    while (reader.read_point()) points.push_back({reader.point.get_x(), reader.point.get_y(), reader.point.get_z()});
    const std::string warning = "WARNING: cannot parse '4 5' with 'xyz'. skipping ...\n";
    // With populate the bad line is parsed twice, once in the pass at open and once while reading,
    // so its warning appears twice.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), populate ? warning + warning : warning);
    EXPECT_EQ(points, (std::vector<std::array<F64, 3>>{{1, 2, 3}, {6, 7, 8}, {9, 10, 11}, {12, 13, 14}}));
  }
}

// Files written with carriage returns before the line breaks.
TEST_F(PlyReaderTest, CarriageReturns) {
  // A binary file whose header lines end in carriage returns; the vertex data follow straight
  // after the header's last line break.
  const std::string ply =
      "ply\r\nformat binary_little_endian 1.0\r\nelement vertex 1\r\nproperty float x\r\n"
      "property float y\r\nproperty float z\r\nproperty uchar red\r\nproperty float w\r\n"
      "end_header\r\n" +
      plyfix::encode("float", 1.5, false) + plyfix::encode("float", 2.5, false) + plyfix::encode("float", 3.5, false) +
      plyfix::encode("uchar", 9, false) + plyfix::encode("float", 4.5, false);
  // The second ascii line has four values for five properties, so it is skipped, and the data end
  // one vertex short.
  const std::string ascii =
      "ply\r\nformat ascii 1.0\r\nelement vertex 2\r\nproperty float x\r\n"
      "property float y\r\nproperty float z\r\nproperty uchar red\r\nproperty float w\r\n"
      "end_header\r\n1.5 2.5 3.5 9 4.5\r\n1 2 3 4\r\n";
  for (const std::string& bytes : {ply, ascii}) {
    LASreaderPLY reader(nullptr);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(write(bytes).c_str(), 0, true));
    ASSERT_TRUE(reader.read_point());
    // red fills the colour, so only w is an attribute.
    ASSERT_EQ(reader.header.number_of_attributes, 1);
    EXPECT_STREQ(reader.header.attributes[0].name, "w");
    EXPECT_DOUBLE_EQ(reader.point.get_attribute_as_float(0), 4.5);
    EXPECT_EQ(reader.point.rgb[0], 9);
    EXPECT_DOUBLE_EQ(reader.point.get_z(), 3.5);
    EXPECT_FALSE(reader.read_point());
    // Unlike the skipped line in AsciiLines, here the end-of-file warning appears once, even with
    // populate.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              bytes == ply ? ""
                           : "WARNING: cannot parse '1 2 3 4' with 'xyzR0'. skipping ...\n"
                             "WARNING: end-of-file after 1 of 2 points\n");
  }
}

TEST_F(PlyReaderTest, DataEndingBeforeTheVertexCount) {
  for (Form form : {Form::ASCII, Form::BINARY_LE, Form::BINARY_BE}) {
    SCOPED_TRACE((int)form);
    plyfix::File f;
    f.form = form;
    f.properties = plyfix::xyz();
    f.vertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // The header claims 5 vertices while the data hold 3.
    f.vertex_count = 5;
    std::string bytes = f.bytes();
    // The extra bytes are fewer than one 12-byte record, so they do not make a fourth vertex.
    if (form != Form::ASCII) bytes += "\x01\x02";  // part of a record
    for (bool populate : {false, true}) {
      SCOPED_TRACE(populate ? "populate" : "no populate");
      LASreaderPLY reader(nullptr);
      testing::internal::CaptureStderr();
      ASSERT_TRUE(reader.open(write(bytes).c_str(), 0, populate));
      EXPECT_EQ(read_all(reader).size(), 3u);
      // The end-of-file warning appears once, with populate or without.
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: end-of-file after 3 of 5 points\n");
      // points_expected is lowered to the number actually read.
      EXPECT_EQ(reader.points_expected, 3);
      EXPECT_DOUBLE_EQ(reader.header.max_x, 7);
      EXPECT_FALSE(reader.read_point());
    }
  }
  // No vertex at all.
  plyfix::File f;
  f.properties = plyfix::xyz();
  // Count 2 and no vertex data: a file with no point at all fails to open.
  f.vertex_count = 2;
  f.form = Form::BINARY_LE;
  LASreaderPLY reader(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.open(write(f).c_str()));
  f.form = Form::ASCII;
  // The only ascii line cannot be parsed, so it is skipped; no line is left, and the open fails
  // with an error.
  f.tail = "a b c\n";
  EXPECT_FALSE(reader.open(write(f).c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: end-of-file after 0 of 2 points\n"
            "WARNING: cannot parse 'a b c' with 'xyz'. skipping ...\n"
            "ERROR: could not parse any lines with 'xyz'\n");
}

// Vertices whose x, y or z is not a finite number are no points, with the
// populate pass and without: the count ends where the vertices do (no
// end-of-file), the box holds the points only, and a seek back reads the
// same points without a second warning.
TEST_F(PlyReaderTest, VerticesWithoutFiniteCoordinates) {
  const double nan = std::nan("");
  for (Form form : {Form::ASCII, Form::BINARY_LE}) {
    SCOPED_TRACE((int)form);
    plyfix::File f;
    f.form = form;
    f.properties = plyfix::xyz();
    // Vertices 1 and 3 have a NaN coordinate; the count ends after vertex 2, the last finite one.
    f.vertices = {{1, 2, 3}, {nan, 5, 6}, {7, 8, 9}, {4, 5, nan}};
    f.lines_after = {"element face 1", "property list uchar int vertex_indices"};
    // Data for the face element after the vertices; they must not be taken as vertices, so no
    // end-of-file warning appears.
    f.tail = form == Form::ASCII ? "3 0 1 2\n" : std::string("\x03\0\0\0\0\x01\0\0\0\x02\0\0\0", 13);
    const std::string name = write(f);
    for (bool populate : {false, true}) {
      SCOPED_TRACE(populate ? "populate" : "no populate");
      LASreaderPLY reader(nullptr);
      testing::internal::CaptureStderr();
      ASSERT_TRUE(reader.open(name.c_str(), 0, populate));
      EXPECT_EQ(read_all(reader).size(), 2u);
      // points_expected counts only the finite vertices.
      EXPECT_EQ(reader.points_expected, 2);
      EXPECT_DOUBLE_EQ(reader.header.max_x, 7);
      // The box is built from vertices 0 and 2 only: max x 7, min z 3.
      EXPECT_DOUBLE_EQ(reader.header.min_z, 3);
      ASSERT_TRUE(reader.seek(0));
      ASSERT_TRUE(reader.read_point());
      EXPECT_DOUBLE_EQ(reader.point.get_x(), 1);
      ASSERT_TRUE(reader.read_point());
      EXPECT_DOUBLE_EQ(reader.point.get_x(), 7);
      EXPECT_FALSE(reader.read_point());
      // A single warning gives the count and the first bad vertex, even after the seek reread the
      // vertices.
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "WARNING: 2 vertices of '" + name +
                    "' have an x, y or z that is not a finite number, the first vertex 1. left out\n");
      if (populate) {
        EXPECT_EQ(reader.header.number_of_point_records, 2u);
      }
    }
  }
}

TEST_F(PlyReaderTest, BrokenHeaders) {
  const std::string support = "\tcontact " PELKARTS_SUPPORT_ADDRESS " for support\n";
  // Each case below adds its own properties and end between start and end.
  const std::string start = "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n";
  const std::string end = "end_header\n1 2 3\n";
  // Ten attributes and every field: the most properties a vertex can have.
  std::string most_properties = start + "property float z\nproperty uchar red\nproperty uchar green\n"
                                        "property uchar blue\nproperty float intensity\n";
  // 3 coordinates, 3 colours and an intensity fill fields; 10 attributes added to them give the 17
  // properties a vertex can hold.
  for (int k = 0; k < 10; k++) most_properties += "property float a" + std::to_string(k) + "\n";
  // The data line has 7 field values followed by ten 8s, one for each attribute.
  std::string seventeen = most_properties + "end_header\n1 2 3 4 5 6 7";
  for (int k = 0; k < 10; k++) seventeen += " 8";
  seventeen += "\n";
  std::string many_attributes = start;
  // Eleven plain float properties and no z.
  for (int k = 0; k < 11; k++) many_attributes += "property float a" + std::to_string(k) + "\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool opens;
    // When a file opens with populate, its header is read twice and so says its messages twice; a
    // failed open says them once.
    std::string messages;  // {} stands for the file's name
    bool vertex = true;    // whether it has one to read
  } cases[] = {
      {"not ply", "plx\n" + start.substr(4) + "property float z\n" + end, false,
       "ERROR: '{}' is not a PLY file: it does not begin with 'ply'\n"},
      {"unknown format", "ply\nformat text 1.0\nelement vertex 1\nproperty float x\n" + end, false,
       "ERROR: format: text 1.0\n not implemented\n" + support},
      {"vertex count unreadable", "ply\nformat ascii 1.0\nelement vertex many\nproperty float x\n" + end, false,
       "ERROR: element vertex: many\n cannot parse number of points\n" + support},
      {"unknown property type", start + "property long z\n" + end, false,
       "ERROR: unknown property type: long z\nnot implemented\n" + support},
      {"a list property", start + "property list uchar int z\n" + end, false,
       "ERROR: unknown property type: list uchar int z\nnot implemented\n" + support},
      {"int64 is no 32-bit int", start + "property int64 z\n" + end, false,
       "ERROR: unknown property type: int64 z\nnot implemented\n" + support},
      {"unknown header item, skipped", start + "property float z\nobj_info made by hand\nwhatever 1 2\n" + end, true,
       "ERROR: unknown header item: whatever 1 2\nnot implemented\n" + support},
      {"ten attributes beside every field", seventeen, true, ""},
      // A property for a field that another fills is one more attribute.
      {"a second red beyond ten attributes", most_properties + "property uchar RED\n" + end, false,
       "ERROR: more than 10 vertex attributes not implemented\n" + support},
      {"more than 10 attributes", many_attributes + end, false,
       "ERROR: more than 10 vertex attributes not implemented\n" + support},
      {"a face element before the vertex element",
       "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int vertex_indices\nelement vertex 1\n"
       "property float x\nproperty float y\nproperty float z\nend_header\n3 0 1 2\n1 2 3\n",
       true, ""},
      {"a second vertex element is not read", start + "property float z\nelement vertex 1\nproperty float q\n" + end,
       true, ""},
      {"no end_header", start, false, "ERROR: the header of '{}' ends before 'end_header'\n"},
      {"empty file", "", false, "ERROR: '{}' is not a PLY file: it does not begin with 'ply'\n"},
      {"vertex count 0",
       "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nproperty float y\nproperty float z\nend_header\n",
       true, "", false},
      {"negative vertex count", "ply\nformat ascii 1.0\nelement vertex -3\nproperty float x\n" + end, false,
       "ERROR: element vertex: -3\n cannot parse number of points\n" + support},
      {"no properties", "ply\nformat ascii 1.0\nelement vertex 1\n" + end, false,
       "ERROR: the vertices of '{}' have no x coordinate\n"},
      {"no vertex element", "ply\nformat ascii 1.0\nelement face 0\nproperty list uchar int v\nend_header\n", false,
       "ERROR: '{}' has no vertex element\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = c.messages;
    // Every case is written to in.ply, so that file's path takes the place of {}.
    if (expected.find("{}") != std::string::npos) expected.replace(expected.find("{}"), 2, dir.file("in.ply"));
    for (bool populate : {false, true}) {
      LASreaderPLY reader(nullptr);
      testing::internal::CaptureStderr();
      // Each open reads from a new write of the same name.
      EXPECT_EQ(reader.open(write(c.bytes).c_str(), 0, populate), c.opens);
      const std::string messages = testing::internal::GetCapturedStderr();
      EXPECT_EQ(messages, c.opens && populate ? expected + expected : expected);
      if (c.opens) {
        // z is 3 in every case that has a vertex, so get_z checks that the right values were read.
        ASSERT_EQ(reader.read_point(), c.vertex);
        if (c.vertex) {
          EXPECT_DOUBLE_EQ(reader.point.get_z(), 3);
        }
      }
    }
  }
  LASreaderPLY reader(nullptr);
  testing::internal::CaptureStderr();
  // A null FILE, a null name and a missing file each fail with their own message, in this order.
  EXPECT_FALSE(reader.open((FILE*)nullptr));
  EXPECT_FALSE(reader.open((const char*)nullptr));
  EXPECT_FALSE(reader.open(dir.file("missing.ply").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: file pointer is zero\nERROR: file name pointer is zero\n"
            "ERROR: cannot open file '" +
                dir.file("missing.ply") + "'\n");
}

TEST_F(PlyReaderTest, SeekByRereading) {
  for (Form form : {Form::ASCII, Form::BINARY_BE}) {
    SCOPED_TRACE((int)form);
    plyfix::File f;
    f.form = form;
    f.properties = plyfix::xyz();
    // 25 vertices whose x is their index, so get_x shows the position after each seek.
    for (int i = 0; i < 25; i++) f.vertices.push_back({(double)i, 0, 0});
    LASreaderPLY reader(nullptr);
    ASSERT_TRUE(reader.open(write(f).c_str(), 0, true));
    auto next_x = [&] {
      EXPECT_TRUE(reader.read_point());
      return reader.point.get_x();
    };
    // After 7 reads, seek back to 0; after 20 reads, back to 5.
    for (int i = 0; i < 7; i++) next_x();
    ASSERT_TRUE(reader.seek(0));
    EXPECT_EQ(next_x(), 0);
    for (int i = 0; i < 19; i++) next_x();
    ASSERT_TRUE(reader.seek(5));
    // points_read reports the position that was sought.
    EXPECT_EQ(reader.points_read, 5);
    EXPECT_EQ(next_x(), 5);
    // After reading 5 the position is 6, so 12 lies ahead; after reading 12 the position is 13
    // already.
    ASSERT_TRUE(reader.seek(12));
    EXPECT_EQ(next_x(), 12);
    ASSERT_TRUE(reader.seek(13));
    EXPECT_EQ(next_x(), 13);
    // 30 is beyond the 25 vertices, so the seek fails.
    EXPECT_FALSE(reader.seek(30));
  }
}

TEST_F(PlyReaderTest, ReopenKeepsTheHeaderAndDeliversTheSamePoints) {
  plyfix::File f = every_kind(Form::BINARY_LE);
  const std::string name = write(f);
  for (bool populate : {false, true}) {
    SCOPED_TRACE(populate ? "populate" : "no populate");
    LASreaderPLY reader(nullptr);
    ASSERT_TRUE(reader.open(name.c_str(), 0, populate));
    const std::vector<Seen> first = read_all(reader);
    const F64 min_x = reader.header.min_x;
    // Set after open; a reopen must not overwrite it.
    reader.header.file_source_ID = 77;  // as the opener sets it
    reader.close();
    // After close no point is read.
    EXPECT_FALSE(reader.read_point());
    ASSERT_TRUE(reader.reopen(name.c_str()));
    EXPECT_EQ(reader.points_read, 0);
    // Reopening starts from the first vertex and gives the same points.
    EXPECT_EQ(read_all(reader), first);
    EXPECT_EQ(reader.header.file_source_ID, 77);
    EXPECT_EQ(reader.header.min_x, min_x);
    // Rereading does not add to the counts: 3, not 6.
    EXPECT_EQ(reader.header.number_of_points_by_return[0], 3u);  // not counted twice
  }
  // A file that no longer reads as it did.
  LASreaderPLY reader(nullptr);
  ASSERT_TRUE(reader.open(name.c_str()));
  reader.close();
  // Index 2 is z; as a double it no longer matches the header that was first read, so the layout
  // differs.
  f.properties[2].type = "double";
  write(f);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.reopen(name.c_str()));
  // A null name is the only failure here that prints a message.
  EXPECT_FALSE(reader.reopen(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: file name pointer is zero\n");
}

TEST_F(PlyReaderTest, VariantsAndUserValues) {
  plyfix::File f;
  f.properties = plyfix::xyz("double");
  f.vertices = {{1000.25, 2000.5, 3.125}};
  const std::string name = write(f);
  // A 0 scale keeps the file's 0.001 on y and z, while x gets 0.01 and offsets 1000 and 2000; the
  // open-time copy still holds the scale before the rescale.
  LASreaderPLYrescalereoffset variant(nullptr, 0.01, 0, 0, 1000, 2000, 0);
  ASSERT_TRUE(variant.open(name.c_str(), 0, true));
  EXPECT_EQ(variant.header.x_scale_factor, 0.01);
  EXPECT_EQ(variant.header.y_scale_factor, 0.001);
  EXPECT_EQ(variant.header.x_offset, 1000);
  EXPECT_EQ(variant.get_open_time_scaling().x_scale_factor, 0.001);
  ASSERT_TRUE(variant.read_point());
  // (1000.25 - 1000) / 0.01 = 25 and (2000.5 - 2000) / 0.001 = 500.
  EXPECT_EQ(variant.point.X, 25);
  EXPECT_EQ(variant.point.Y, 500);

  LASreaderPLY reader(nullptr);
  // The 0 on y keeps the 0.001 that the file's range would give.
  const F64 scale[3] = {0.5, 0, 0.25};
  const F64 offset[3] = {1000, 2000, 3};
  // Both are set before open, which then builds the header from them.
  reader.set_scale_factor(scale);
  reader.set_offset(offset);
  ASSERT_TRUE(reader.open(name.c_str(), 0, true));
  EXPECT_EQ(reader.header.x_scale_factor, 0.5);
  EXPECT_EQ(reader.header.y_scale_factor, 0.001);
  EXPECT_EQ(reader.header.z_offset, 3);
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.X, 1);  // 0.25 / 0.5 rounded half away
  // (3.125 - 3) / 0.25 = 0.5, also a half, rounded the same way to 1.
  EXPECT_EQ(reader.point.Z, 1);
}

// Under -offset_adjust the points are on the open-time scaling and the header's
// box is the transform's.
TEST_F(PlyReaderTest, OffsetAdjustQuantisesWithTheOpenTimeCopy) {
  LASreadOpener opener;
  opener.offset_adjust = true;
  plyfix::File f;
  f.properties = plyfix::xyz("double");
  // Without populate, the box starts at the first vertex, x 600000.5.
  f.vertices = {{600000.5, 4000000.25, 45.5}, {600001, 4000001, 50}};
  LASreaderPLY reader(&opener);
  ASSERT_TRUE(reader.open(write(f).c_str(), 0, false));
  // Changing the live header after open shows that points are quantised with the copy made at
  // open, not with this offset.
  reader.header.x_offset = 0;
  ASSERT_TRUE(reader.read_point());
  ASSERT_TRUE(reader.read_point());
  // The second vertex, decoded with the open-time copy, gives back its x of 600001.
  EXPECT_DOUBLE_EQ(reader.get_open_time_scaling().get_x(reader.point.X), 600001);
  // Unlike a plain open, reading the larger second x does not grow max_x here.
  EXPECT_EQ(reader.header.max_x, 600000.5);  // left alone
}

}  // namespace
