// The VRML writer: numbers by scale factor, the node without points, the
// colour decision, the colour node with the depth of the whole output and its
// growth, a colour array that cannot grow, z from an attribute, and lost
// output; and colours through the built tool.
#include "formats/laswriter_wrl.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/lasheader.hpp"
#include "core/laspoint.hpp"
#include "support/halting_off.hpp"
#include "support/las_fixture.hpp"
#include "support/ply_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

const std::string OPENING = "#VRML V2.0 utf8\nShape {\n";
const std::string FIXED =
    "\tappearance Appearance {\n\t\tmaterial Material {\n\t\t\temissiveColor .5 .2 .7\n\t\t}\n\t}\n";
const std::string GEOMETRY = "\tgeometry PointSet {\n\t\tcoord Coordinate {\n\t\t\tpoint [\n";
const std::string POINTS_END = "\t\t\t]\n\t\t}\n";
const std::string END = "\t}\n}\n";

class WrlWriterTest : public HaltingOff<> {
 protected:
  TempDir dir;
  std::string name = dir.file("out.wrl");
};

TEST(LidarDouble2String, DecimalsByPrecision) {
  struct Case {
    F64 value, precision;
    const char* text;
  } cases[] = {
      {1.5, 0.01, "1.50"},          {2.0, 0.25, "2"},          {2.125, 0.25, "2.125"},
      {3.5, 0.25, "3.5"},           {-0.0001, 0.001, "-0.000"}, {1234.56789, 0.1, "1234.6"},
      {1.0, 0.000000001, "1.000000000"}, {-12.5, 0.5, "-12.5"}, {100, 1, "100"},
      {0.000001, 0.0000001, "0.0000010"}, {1e20, 0.3, "100000000000000000000"},
  };
  for (const Case& c : cases) {
    char buffer[512];
    const int length = lidardouble2string(buffer, c.value, c.precision);
    EXPECT_STREQ(buffer, c.text) << c.value << " " << c.precision;
    EXPECT_EQ(length, (int)strlen(c.text));
  }
}

// Closed without points: the opening directly followed by the closing.
TEST_F(WrlWriterTest, NodeWithoutPoints) {
  LASheader header;
  LASwriterWRL writer;
  ASSERT_TRUE(writer.open(name.c_str(), &header, nullptr));
  const std::string expected = OPENING + FIXED + GEOMETRY + POINTS_END + END;
  EXPECT_EQ(writer.close(), (I64)expected.size());
  EXPECT_EQ(dir.read("out.wrl"), expected);
}

// Coordinates with the decimals of each axis's scale factor.
TEST_F(WrlWriterTest, CoordinatesByScaleFactor) {
  LASheader header;
  header.x_scale_factor = 0.01;
  header.y_scale_factor = 0.25;
  header.z_scale_factor = 0.001;
  header.x_offset = 1000;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
  LASwriterWRL writer;
  ASSERT_TRUE(writer.open(name.c_str(), &header, "xyz"));
  point.X = 150;
  point.Y = 14;
  point.Z = -2500;
  writer.write_point(&point);
  point.X = -1;
  point.Y = 16;
  point.Z = 1;
  writer.write_point(&point);
  writer.close();
  EXPECT_EQ(dir.read("out.wrl"), OPENING + FIXED + GEOMETRY + "1001.50 3.5 -2.500\n999.99 4 0.001\n" + POINTS_END + END);
}

// Colours are written for every format that carries them (2, 3, 5, 7, 8,
// 10) unless a parse string without "RGB" says otherwise; asked for where
// there are none, they warn.
TEST_F(WrlWriterTest, ColourDecision) {
  struct Case {
    U8 format;
    const char* parse;
    bool colors;
    std::string err;
  } cases[] = {
      {3, nullptr, true, ""},
      {2, "xyzRGB", true, ""},
      {5, nullptr, true, ""},
      {2, "xyz", false, ""},
      {1, nullptr, false, ""},
      {7, nullptr, true, ""},
      {8, "RGB", true, ""},
      {10, nullptr, true, ""},
      {6, nullptr, false, ""},
      {7, "xyz", false, ""},
      {1, "xyzRGB", false, "WARNING: points do not have RGB colors\n"},
      {6, "RGB", false, "WARNING: points do not have RGB colors\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((int)c.format);
    LASheader header;
    header.point_data_format = c.format;
    LASwriterWRL writer;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(writer.open(name.c_str(), &header, c.parse));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    writer.close();
    const std::string colour_node = "\t\tcolor Color {\n\t\t\tcolor [\n\t\t\t]\n\t\t}\n";
    EXPECT_EQ(dir.read("out.wrl"), c.colors ? OPENING + GEOMETRY + POINTS_END + colour_node + END
                                             : OPENING + FIXED + GEOMETRY + POINTS_END + END);
  }
}

// The colour node of `text`, from its "color [" line on.
std::string colour_node(const std::string& text) {
  const size_t at = text.find("\t\t\tcolor [\n");
  return at == std::string::npos ? "" : text.substr(at);
}

// The depth of the colours is the output's: 8 bits while no channel of any
// point exceeds 255, printed as a fraction of 255 as always; else 16 bits,
// as LAS colours are, each channel a fraction of 65535, the points before the
// first wide one included. The array grows past 1024, 2048 and 4096 points
// without loss.
TEST_F(WrlWriterTest, ColourDepthOfTheWholeOutput) {
  LASheader header;
  header.point_data_format = 3;
  header.point_data_record_length = 34;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)3, (U16)34));
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "16 bits" : "8 bits");
    LASwriterWRL writer;
    ASSERT_TRUE(writer.open(name.c_str(), &header, nullptr));
    std::string expected = "\t\t\tcolor [\n";
    for (int i = 0; i < 5000; i++) {
      const U16 rgb[3] = {(U16)(i % 256), (U16)(255 - i % 256), 0};
      char line[32];
      if (wide && i >= 1500) {
        const U16 rgb16[3] = {(U16)(i * 13), 65535, (U16)(i == 1500 ? 4660 : 200)};
        memcpy(point.rgb, rgb16, sizeof(rgb16));
        snprintf(line, sizeof(line), "%.2f 1.00 %s\n", rgb16[0] / 65535.0, i == 1500 ? "0.07" : "0.00");
      } else {
        memcpy(point.rgb, rgb, sizeof(rgb));
        if (wide) {
          snprintf(line, sizeof(line), "0.00 0.00 0.00\n");  // 255 of 65535 is dark
        } else {
          snprintf(line, sizeof(line), "%.2f %.2f 0.00\n", (F32)(1.0f / 255.0f) * (F32)rgb[0],
                   (F32)(1.0f / 255.0f) * (F32)rgb[1]);
        }
      }
      writer.write_point(&point);
      expected += line;
    }
    writer.close();
    expected += "\t\t\t]\n\t\t}\n" + END;
    EXPECT_EQ(colour_node(dir.read("out.wrl")), expected);
  }
}

// A writer whose colour array cannot grow, or cannot widen to 16 bits.
class FixedColours : public LASwriterWRL {
 public:
  U64 most = 0;  // points the array may hold
  bool narrow = false;
 protected:
  U8* allocate_colors(U64 points, bool wide) override {
    return points <= most && !(wide && narrow) ? LASwriterWRL::allocate_colors(points, wide) : nullptr;
  }
};

// It stops collecting with a warning and writes the fixed colour after the
// geometry, which VRML takes in any order; every point stays.
TEST_F(WrlWriterTest, ColoursThatCannotBeKeptGiveTheFixedColour) {
  for (const U64 most : {0, 1024, 2048}) {
    SCOPED_TRACE(most);
    LASheader header;
    header.point_data_format = 2;
    header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 1;
    LASpoint point;
    ASSERT_TRUE(point.init(&header, (U8)2, (U16)26));
    FixedColours writer;
    writer.most = most;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(writer.open(name.c_str(), &header, nullptr));
    for (int i = 0; i < 3000; i++) writer.write_point(&point);
    writer.close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: no memory for the colors of more than " + std::to_string(most) +
                  " points. writing the fixed color instead\n");
    std::string points;
    for (int i = 0; i < 3000; i++) points += "0 0 0\n";
    EXPECT_EQ(dir.read("out.wrl"), OPENING + GEOMETRY + points + POINTS_END + "\t}\n" + FIXED + "}\n");
  }
  // No room for 16-bit colours at the first wide one.
  LASheader header;
  header.point_data_format = 2;
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 1;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)2, (U16)26));
  FixedColours writer;
  writer.most = 4096;
  writer.narrow = true;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(writer.open(name.c_str(), &header, nullptr));
  for (int i = 0; i < 3000; i++) {
    point.rgb[0] = i < 10 ? 255 : 256;
    writer.write_point(&point);
  }
  writer.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: no memory for the colors of more than 10 points. writing the fixed color instead\n");
  EXPECT_EQ(colour_node(dir.read("out.wrl")), "");
  EXPECT_NE(dir.read("out.wrl").find("\t}\n" + FIXED + "}\n"), std::string::npos);
}

// z comes from the attribute the header's scaling names.
TEST_F(WrlWriterTest, ZFromAnAttribute) {
  LASheader header;
  header.add_attribute(LASattributeDescriptor(LAS_ATTRIBUTE_F64, "height"));
  header.z_from_attribute = 0;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)0, (U16)28));
  ASSERT_TRUE(point.set_attribute_as_float(0, 12.344));
  point.Z = 99;
  LASwriterWRL writer;
  ASSERT_TRUE(writer.open(name.c_str(), &header, nullptr));
  writer.write_point(&point);
  writer.close();
  EXPECT_NE(dir.read("out.wrl").find("0.00 0.00 12.34\n"), std::string::npos);
}

TEST_F(WrlWriterTest, RefusedOpensAndLostOutput) {
  LASheader header;
  LASwriterWRL writer;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer.open((const char*)nullptr, &header, nullptr));
  EXPECT_FALSE(writer.open(dir.file("nodir/x.wrl").c_str(), &header, nullptr));
  EXPECT_FALSE(writer.open((FILE*)nullptr, &header, nullptr));
  EXPECT_FALSE(writer.open(name.c_str(), nullptr, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: file name pointer is zero\n"
            "ERROR: cannot open file '" + dir.file("nodir/x.wrl") + "' for write: no such folder\n"
            "ERROR: file pointer is zero\n"
            "ERROR: LASheader pointer is zero\n");
  EXPECT_FALSE(dir.exists("out.wrl"));
  EXPECT_EQ(writer.close(), 0);
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ASSERT_TRUE(writer.open("/dev/full", &header, nullptr));
  testing::internal::CaptureStderr();
  EXPECT_EQ(writer.close(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: writing the output failed for '/dev/full': the disk is full\n");
}

// Through the tool, as a user converts: the colours of every point format
// that carries them, with the depth of the whole output, and a PLY file's
// 16-bit colours as they are.
TEST(WrlCli, ColoursOfEveryFormatAtTheDepthOfTheOutput) {
  TempDir dir;
  struct Case {
    const char* name;
    uint8_t format;
    std::vector<std::array<uint16_t, 3>> rgb;
    std::vector<std::string> args;
    std::string colours;  // the lines of the colour node
  } cases[] = {
      {"16 bits, a dark colour", 3, {{65535, 100, 0}, {200, 100, 50}, {0, 32768, 65535}}, {},
       "1.00 0.00 0.00\n0.00 0.00 0.00\n0.00 0.50 1.00\n"},
      {"8 bits only, as before", 2, {{255, 128, 0}, {1, 2, 3}}, {}, "1.00 0.50 0.00\n0.00 0.01 0.01\n"},
      {"format 5", 5, {{255, 0, 0}, {0, 0, 4660}}, {}, "0.00 0.00 0.00\n0.00 0.00 0.07\n"},
      {"format 7", 7, {{65535, 32768, 0}}, {}, "1.00 0.50 0.00\n"},
      {"format 7 with RGB asked for", 7, {{65535, 32768, 0}}, {"-oparse", "xyzRGB"}, "1.00 0.50 0.00\n"},
      {"format 8", 8, {{255, 51, 0}}, {}, "1.00 0.20 0.00\n"},
      {"format 10", 10, {{0, 0, 65535}}, {}, "0.00 0.00 1.00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lasfix::LasFile las;
    las.header.version_minor = c.format >= 6 ? 4 : 3;
    las.header.point_data_format = c.format;
    for (size_t k = 0; k < c.rgb.size(); k++) {
      lasfix::Point p;
      p.X = (int32_t)k * 100;
      p.red = c.rgb[k][0];
      p.green = c.rgb[k][1];
      p.blue = c.rgb[k][2];
      las.points.push_back(p);
    }
    dir.write("in.las", las.bytes());
    std::vector<std::string> args = {"-i", dir.file("in.las"), "-every_nth", "1", "-o", dir.file("out.wrl"),
                                     "-silent"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolResult r = run_voxsifter(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(colour_node(dir.read("out.wrl")), "\t\t\tcolor [\n" + c.colours + "\t\t\t]\n\t\t}\n" + END);
  }
  plyfix::File ply;
  ply.form = plyfix::Form::BINARY_LE;
  ply.properties = plyfix::xyz();
  ply.properties.insert(ply.properties.end(), {{"ushort", "red"}, {"ushort", "green"}, {"ushort", "blue"}});
  ply.vertices = {{1, 2, 3, 65535, 100, 0}, {4, 5, 6, 1000, 2000, 3000}};
  dir.write("in.ply", ply.bytes());
  const ToolResult r = run_voxsifter({"-i", dir.file("in.ply"), "-every_nth", "1", "-o", dir.file("out.wrl"), "-silent"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(colour_node(dir.read("out.wrl")), "\t\t\tcolor [\n1.00 0.00 0.00\n0.02 0.03 0.05\n\t\t\t]\n\t\t}\n" + END);
}

}  // namespace
