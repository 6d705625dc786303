// Text output through the built voxsifter: the columns and decimals a LAS
// file gives, the output options, the names that choose text, PTS and PTX
// round trips, a thinned PTS file's count, the errors and a full disk.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

class TextOutputCli : public ::testing::Test {
 protected:
  TempDir temp;

  void SetUp() override { temp.write("in.las", las_input()); }

  ToolResult run(const std::vector<std::string>& args, const std::string& stdin_data = "") {
    return run_voxsifter_in(temp.path(), args, stdin_data);
  }

  // Three points of format 3 (or another); x with three decimals, y with
  // two, z with a scale that is no power of ten.
  static std::string las_input(uint8_t point_data_format = 3) {
    lasfix::LasFile f;
    f.header.point_data_format = point_data_format;
    f.header.x_scale_factor = 0.001;
    f.header.y_scale_factor = 0.01;
    f.header.z_scale_factor = 0.025;
    f.header.x_offset = 1000;
    for (int k = 0; k < 3; k++) {
      lasfix::Point p;
      p.X = 1500 + k * 1001;
      p.Y = -25 + k;
      p.Z = 120 + k;
      p.gps_time = 10.5 + k;
      p.red = (uint16_t)(65535 - k);
      p.green = (uint16_t)(256 * k);
      p.blue = 7;
      p.intensity = (uint16_t)(2048 + k);
      f.points.push_back(p);
    }
    return f.bytes();
  }
};

std::string done(const std::string& name) { return "done with '" + name + "'. total time T sec.\n"; }

const std::string XYZTRGB =
    "1001.500 -0.25 3 10.500000 65535 0 7\n"
    "1002.501 -0.24 3.025 11.500000 65534 256 7\n"
    "1003.502 -0.23 3.05 12.500000 65533 512 7\n";

TEST_F(TextOutputCli, ColumnsAndOptions) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string text;
  } cases[] = {
      {"default", {}, XYZTRGB},
      {"index, comma", {"-oparse", "xyzM", "-osep", "comma"},
       "1001.500,-0.25,3,1\n1002.501,-0.24,3.025,2\n1003.502,-0.23,3.05,3\n"},
      {"scaled colours", {"-oparse", "RGB", "-oscale_rgb", "0.00390625"}, "255 0 0\n255 1 0\n255 2 0\n"},
      {"trailing skip", {"-oparse", "xyzs", "-osep", "semicolon"},
       "1001.500;-0.25;3;\n1002.501;-0.24;3.025;\n1003.502;-0.23;3.05;\n"},
      {"intensity, tab", {"-oparse", "i", "-osep", "tab"}, "2048\n2049\n2050\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-i", "in.las", "-every_nth", "1", "-o", "out.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, done("out.txt"));
    EXPECT_EQ(temp.read("out.txt"), c.text);
  }
}

// Attributes are written so that they read back the same: a double and a
// float in the fewest digits that give them back, a scaled integer to the
// decimals of its scale. LAS to text to LAS keeps every bit of them.
TEST_F(TextOutputCli, AttributesReadBackExactly) {
  lasfix::LasFile f;
  f.header.point_data_format = 0;
  lasfix::ExtraBytesAttribute time, scaled, real;
  time.data_type = 10;  // f64
  time.name = "time";
  scaled.data_type = 6;  // i32, millimetres
  scaled.options = 0x08;
  scaled.scale = {0.001, 0, 0};
  scaled.name = "height";
  real.data_type = 9;  // f32
  real.name = "ratio";
  f.vlrs.push_back({"LASF_Spec", 4, lasfix::extra_bytes_payload({time, scaled, real})});
  f.extra_bytes = 16;
  const struct {
    double time;
    int32_t scaled;
    float real;
  } values[] = {{731609545.2197, 12345678, 0.1f}, {1e-300, -7, 3.4028235e38f}, {-0.0, 2147483647, 16777217.0f}};
  for (const auto& v : values) {
    lasfix::Point p;
    p.extra_bytes.append((const char*)&v.time, 8).append((const char*)&v.scaled, 4).append((const char*)&v.real, 4);
    f.points.push_back(p);
  }
  temp.write("a.las", f.bytes());
  ToolResult r = run({"-i", "a.las", "-every_nth", "1", "-oparse", "xyz012", "-o", "a.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(temp.read("a.txt"),
            "0.00 0.00 0.00 731609545.2197 12345.678 0.1\n"
            "0.00 0.00 0.00 1e-300 -0.007 3.4028235e+38\n"
            "0.00 0.00 0.00 -0 2147483.647 16777216\n");
  r = run({"-i", "a.txt", "-iparse", "xyz012", "-iadd_extra", "10", "time", "t", "-iadd_extra", "6", "height", "h",
           "0.001", "-iadd_extra", "9", "ratio", "r", "-every_nth", "1", "-o", "b.las"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const lasfix::Parsed back = lasfix::parse(temp.read("b.las"));
  ASSERT_EQ(back.points.size(), f.points.size());
  for (size_t k = 0; k < f.points.size(); k++) EXPECT_EQ(back.points[k].extra_bytes, f.points[k].extra_bytes) << k;
}

// Points of the LAS 1.4 formats write their 4-bit return number and number
// of returns (the 3-bit ones stop at 7), as they do their classification and
// scan angle; the other formats their 3-bit ones. Text to LAS 1.4 and back
// to text gives the lines back.
TEST_F(TextOutputCli, ReturnsOfEveryFormat) {
  struct Case {
    uint8_t format;
    std::vector<std::array<uint8_t, 2>> returns;  // return number, number of returns
    std::string text;
  } cases[] = {
      {1, {{3, 5}, {7, 7}, {1, 2}}, "3 5\n7 7\n1 2\n"},
      {6, {{11, 14}, {15, 15}, {7, 8}, {2, 3}}, "11 14\n15 15\n7 8\n2 3\n"},
      {7, {{9, 12}, {1, 1}}, "9 12\n1 1\n"},
      {10, {{14, 15}, {8, 9}}, "14 15\n8 9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((int)c.format);
    lasfix::LasFile f;
    f.header.version_minor = c.format >= 6 ? 4 : 2;
    f.header.point_data_format = c.format;
    for (size_t k = 0; k < c.returns.size(); k++) {
      lasfix::Point p;
      p.X = (int32_t)k * 100;
      p.return_number = c.returns[k][0];
      p.number_of_returns = c.returns[k][1];
      f.points.push_back(p);
    }
    temp.write("r.las", f.bytes());
    const ToolResult r = run({"-i", "r.las", "-every_nth", "1", "-oparse", "rn", "-o", "r.txt"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, done("r.txt"));
    EXPECT_EQ(temp.read("r.txt"), c.text);
  }

  // The overlap flag makes the text reader's points LAS 1.4 ones.
  const std::string lines = "1000.25 2000.50 3.75 11 14 0\n1001.25 2000.50 3.75 15 15 1\n1002.25 2000.50 3.75 7 8 0\n";
  temp.write("a.txt", lines);
  ToolResult r = run({"-i", "a.txt", "-iparse", "xyzrno", "-every_nth", "1", "-o", "b.las"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const lasfix::Parsed las = lasfix::parse(temp.read("b.las"));
  EXPECT_EQ(las.header.point_data_format, 6);
  ASSERT_EQ(las.points.size(), 3u);
  EXPECT_EQ(las.points[0].return_number, 11);
  EXPECT_EQ(las.points[0].number_of_returns, 14);
  r = run({"-i", "b.las", "-every_nth", "1", "-oparse", "xyzrno", "-o", "c.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, done("c.txt"));
  EXPECT_EQ(temp.read("c.txt"), lines);
}

TEST_F(TextOutputCli, StandardOutputAndVoxelRuns) {
  const ToolResult piped = run({"-i", "in.las", "-every_nth", "1", "-stdout", "-otxt"});
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.out, XYZTRGB);
  EXPECT_EQ(piped.err, done("stdout"));

  const ToolResult voxels = run({"-i", "in.las", "-step", "0.001", "-o", "out.txt"});
  EXPECT_EQ(voxels.exit_code, 0);
  EXPECT_EQ(voxels.err, done("out.txt"));
  EXPECT_EQ(temp.read("out.txt"), XYZTRGB);
}

// Which names and options make text, and under which name it is written.
TEST_F(TextOutputCli, NamesThatChooseText) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string written;
    std::string warning;
  } cases[] = {
      {"an extension of no format", {"-o", "name.las2"}, "name.las2",
       "WARNING: extension 'las2' of output file 'name.las2' names no output format. writing points as text\n"},
      {"no extension", {"-otxt", "-o", "plain"}, "plain.txt", ""},
      {"extension of no format kept", {"-o", "keep.pnt", "-otxt"}, "keep.pnt", ""},
      {"extension of another format replaced", {"-o", "keep.las", "-otxt"}, "keep.txt", ""},
      {"an extension usual for text", {"-o", "points.xyz"}, "points.xyz", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-i", "in.las", "-every_nth", "1", "-oparse", "xyz"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, c.warning.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.warning + done(c.written));
    EXPECT_EQ(temp.read(c.written), "1001.500 -0.25 3\n1002.501 -0.24 3.025\n1003.502 -0.23 3.05\n");
  }
}

TEST_F(TextOutputCli, PtsRoundTrip) {
  temp.write("p.pts", "3\n1.5 2.5 3.5 -2048\n4 5 6 0\n7 8 9 2047\n");
  const std::string read = "counted 3 points in populate pass.\n";
  const ToolResult r =
      run({"-i", "p.pts", "-ipts", "-iparse", "xyzi", "-every_nth", "1", "-o", "o.txt", "-opts"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, read + done("o.txt"));
  // The text reader chose seven decimals for x and y, two for z.
  EXPECT_EQ(temp.read("o.txt"),
            "3       \n"
            "1.5000000 2.5000000 3.50 -2048\n"
            "4.0000000 5.0000000 6.00 0\n"
            "7.0000000 8.0000000 9.00 2047\n");

  // Thinned, the count line says what the file holds.
  const ToolResult thinned =
      run({"-i", "p.pts", "-ipts", "-iparse", "xyzi", "-every_nth", "2", "-o", "o.txt", "-opts"});
  EXPECT_EQ(thinned.exit_code, 0);
  EXPECT_EQ(thinned.err, read + done("o.txt"));
  EXPECT_EQ(temp.read("o.txt"), "1       \n4.0000000 5.0000000 6.00 0\n");
  // Standard output, from standard input: the count is the survivors' too.
  ToolRun piped;
  piped.args = {"-stdin", "-itxt", "-ipts", "-iparse", "xyzi", "-every_nth", "2", "-stdout", "-otxt", "-opts"};
  piped.stdin_data = temp.read("p.pts");
  const ToolResult out = run_tool(piped);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.out, "1       \n4.0000000 5.0000000 6.00 0\n");
}

// PTS from points read from LAS (no PTS record, no "-oparse"): x y z i and
// the colour where the points have one, the columns PTS readers take, the
// intensities less 2048; a right PTS file, nothing said. Read back with
// "-ipts" the intensities are as they were.
TEST_F(TextOutputCli, PtsOfLasPoints) {
  temp.write("timed.las", las_input(1));
  const struct {
    const char* name;
    const char* input;
    std::string text;
  } cases[] = {
      {"format 3",
       "in.las",
       "3       \n1001.500 -0.25 3 0 65535 0 7\n1002.501 -0.24 3.025 1 65534 256 7\n"
       "1003.502 -0.23 3.05 2 65533 512 7\n"},
      {"format 1", "timed.las", "3       \n1001.500 -0.25 3 0\n1002.501 -0.24 3.025 1\n1003.502 -0.23 3.05 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolResult r = run({"-i", c.input, "-every_nth", "1", "-o", "out.txt", "-opts"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, done("out.txt"));
    EXPECT_EQ(temp.read("out.txt"), c.text);
    r = run({"-i", "out.txt", "-ipts", "-every_nth", "1", "-o", "back.las"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "counted 3 points in populate pass.\n" + done("back.las"));
    const lasfix::Parsed back = lasfix::parse(temp.read("back.las"));
    ASSERT_EQ(back.points.size(), 3u);
    for (int k = 0; k < 3; k++) EXPECT_EQ(back.points[k].intensity, 2048 + k);
  }
  // "original" asks for the columns of a scan these points never had: those
  // PTS readers take, said; not the letters of the word.
  const ToolResult r = run({"-i", "timed.las", "-every_nth", "1", "-o", "out.pts", "-oparse", "original"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "WARNING: '-oparse original' for 'out.pts': the points come with no record of a scan's columns. "
                   "writing 'xyzi'\n" +
                       done("out.pts"));
  EXPECT_EQ(temp.read("out.pts"), "3       \n1001.500 -0.25 3 0\n1002.501 -0.24 3.025 1\n1003.502 -0.23 3.05 2\n");
}

// Colours scaled by "-oscale_rgb" are whole numbers, rounded, in every text
// output: 16-bit colours to 8 bits as a PTS file holds them, the full
// channel 255; read back as whole colours.
TEST_F(TextOutputCli, ScaledColoursAreWholeNumbers) {
  lasfix::LasFile f;
  f.header.point_data_format = 2;
  const std::array<uint16_t, 3> colours[] = {{36352, 28928, 23552}, {36480, 36479, 65535}};
  for (const auto& rgb : colours) {
    lasfix::Point p;
    p.X = 100;
    p.intensity = 2048;
    p.red = rgb[0], p.green = rgb[1], p.blue = rgb[2];
    f.points.push_back(p);
  }
  temp.write("c.las", f.bytes());
  const std::string lines = "1.00 0.00 0.00 0 142 113 92\n1.00 0.00 0.00 0 143 142 255\n";
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string warning;
    std::string text;
  } cases[] = {
      {"text", {"-o", "c.txt", "-oparse", "xyziRGB"}, "",
       "1.00 0.00 0.00 2048 142 113 92\n1.00 0.00 0.00 2048 143 142 255\n"},
      {"pts", {"-o", "c.pts"}, "", "2       \n" + lines},
      {"ptx without a grid", {"-o", "c.ptx"}, "WARNING: found no VLR with PTX info. outputting PTS instead ...\n",
       "2       \n" + lines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-i", "c.las", "-every_nth", "1", "-oscale_rgb", "0.00390625"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult r = run(args);
    const std::string name = c.options[1];
    EXPECT_EQ(r.exit_code, c.warning.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.warning + done(name));
    EXPECT_EQ(temp.read(name), c.text);
  }
  const ToolResult back = run({"-i", "c.pts", "-every_nth", "1", "-o", "back.las"});
  EXPECT_EQ(back.exit_code, 0) << back.err;
  const lasfix::Parsed parsed = lasfix::parse(temp.read("back.las"));
  ASSERT_EQ(parsed.points.size(), 2u);
  EXPECT_EQ((std::array<uint16_t, 3>{parsed.points[1].red, parsed.points[1].green, parsed.points[1].blue}),
            (std::array<uint16_t, 3>{143, 142, 255}));
}

TEST_F(TextOutputCli, PtxRoundTrip) {
  const std::string header = "2     \n1     \n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
  temp.write("p.ptx", header + "1.5 2.5 3.5 0.5\n4 5 6 1\n");
  const std::string read = "PTX header states 2 cols by 1 rows aka 2 points. ignoring ...\n"
                           "counted 2 points in populate pass.\n";
  const std::vector<std::string> input = {"-i", "p.ptx", "-iptx", "-iparse", "xyzi", "-every_nth", "1"};
  auto with = [&](std::vector<std::string> options) {
    options.insert(options.begin(), input.begin(), input.end());
    return options;
  };
  const ToolResult r = run(with({"-o", "o.txt", "-optx"}));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, read + done("o.txt"));
  EXPECT_EQ(temp.read("o.txt"), header + "1.5000000 2.5000000 3.50 0.5\n4.0000000 5.0000000 6.00 1\n");

  // A name ending in ".ptx" is written as PTX, as it is read.
  const ToolResult named = run(with({"-o", "o.ptx"}));
  EXPECT_EQ(named.exit_code, 0);
  EXPECT_EQ(named.err, read + done("o.ptx"));
  EXPECT_EQ(temp.read("o.ptx"), temp.read("o.txt"));

  const ToolResult comma = run(with({"-o", "o.txt", "-optx", "-osep", "comma"}));
  EXPECT_EQ(comma.exit_code, 1);
  EXPECT_EQ(comma.err, read + "WARNING: the separator for PTX should be 'space' not 'comma'\n" + done("o.txt"));
  EXPECT_EQ(temp.read("o.txt"), header + "1.5000000,2.5000000,3.50,0.5\n4.0000000,5.0000000,6.00,1\n");

  // PTS from PTX input: the count line, the record's parse string on "original".
  const ToolResult pts = run(with({"-o", "o.txt", "-opts", "-oparse", "original"}));
  EXPECT_EQ(pts.exit_code, 0);
  EXPECT_EQ(temp.read("o.txt"), "2       \n1.5000000 2.5000000 3.50 0\n4.0000000 5.0000000 6.00 2047\n");

  // Input without the record: PTS is written, intensities in PTS form.
  const ToolResult fallback = run({"-i", "in.las", "-every_nth", "1", "-o", "o.txt", "-optx", "-oparse", "xyzi"});
  EXPECT_EQ(fallback.exit_code, 1);
  EXPECT_EQ(fallback.err, "WARNING: found no VLR with PTX info. outputting PTS instead ...\n" + done("o.txt"));
  EXPECT_EQ(temp.read("o.txt"), "3       \n1001.500 -0.25 3 0\n1002.501 -0.24 3.025 1\n1003.502 -0.23 3.05 2\n");
}

// PTX is written only where the points fill its grid, and its header's
// numbers come back as the input had them; otherwise PTS, with a warning.
TEST_F(TextOutputCli, PtxOnlyForAFilledGrid) {
  const std::string rest =
      "5601234.567 -0.1 1.25\n0.7071067811865476 -0.7071067811865475 0\n0.7071067811865475 0.7071067811865476 0\n"
      "0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n631234.125 5601234.567 100.1 1\n";
  const std::string lines = "1.5 2.5 3.5 0.5\n4 5 6 1\n7 8 9 0.25\n-1 -2 -3 0\n";
  temp.write("p.ptx", "2\n2\n" + rest + lines);
  temp.write("returns.ptx", "2\n2\n" + rest + "1.5 2.5 3.5 0.5\n0 0 0 0.5\n7 8 9 0.25\n-1 -2 -3 0\n");
  const std::string stated = "PTX header states 2 cols by 2 rows aka 4 points. ignoring ...\n";
  const std::string read = stated + "counted 4 points in populate pass.\n";
  const std::string not_filled =
      "WARNING: the %d points for '%s' do not fill the PTX grid of 2 cols by 2 rows. "
      "outputting PTS instead ...\n";
  auto warning = [&](int points, const std::string& name) {
    std::string text = not_filled;
    text.replace(text.find("%d"), 2, std::to_string(points));
    text.replace(text.find("%s"), 2, name);
    return text;
  };
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> options;
    int exit_code;
    std::string err;
    std::string text;
  } cases[] = {
      {"every point",
       "p.ptx",
       {"-every_nth", "1"},
       0,
       read + done("o.txt"),
       "2     \n2     \n" + rest +
           "1.5000000 2.5000000 3.50 0.5\n4.0000000 5.0000000 6.00 1\n7.0000000 8.0000000 9.00 0.25\n"
           "-1.0000000 -2.0000000 -3.00 0\n"},
      {"thinned",
       "p.ptx",
       {"-every_nth", "2"},
       1,
       read + warning(2, "o.txt") + done("o.txt"),
       "2       \n4.0000000 5.0000000 6.00 2047\n-1.0000000 -2.0000000 -3.00 -2048\n"},
      {"filtered",
       "p.ptx",
       {"-every_nth", "1", "-drop_z_below", "4"},
       1,
       read + warning(2, "o.txt") + done("o.txt"),
       "2       \n4.0000000 5.0000000 6.00 2047\n7.0000000 8.0000000 9.00 -1024\n"},
      {"a cell without a return left out",
       "returns.ptx",
       {"-step", "0.001"},
       1,
       stated + "left out 1 PTX cells without a return (0 0 0) of 'returns.ptx'\ncounted 3 points in populate pass.\n" +
           warning(3, "o.txt") + done("o.txt"),
       "3       \n1.5000000 2.5000000 3.50 0\n7.0000000 8.0000000 9.00 -1024\n-1.0000000 -2.0000000 -3.00 -2048\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-i", c.input, "-iptx", "-iparse", "xyzi", "-o", "o.txt", "-optx"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(temp.read("o.txt"), c.text);
  }
}

// Points moved by their scan's transformation ("-iptx_transform") travel
// with a header that describes them moved: the identity transformation, and
// the scanner position and axes as the file gives them, which scanning
// software writes already registered (moving them again put the scanner
// kilometres off). Read again with the transformation applied, written
// directly or through a LAS file, points and scanner stay where they are.
TEST_F(TextOutputCli, PtxOfMovedPoints) {
  // Turned a quarter about z, then shifted by (500000, 5600000, 100); the
  // scanner and its axes already where that puts them.
  const std::string matrix = "0 1 0 0\n-1 0 0 0\n0 0 1 0\n500000 5600000 100 1\n";
  const std::string registered = "499998 5600001 103\n0 1 0\n-1 0 0\n0 0 1\n";
  temp.write("p.ptx", "2\n1\n" + registered + matrix + "1.5 2.5 3.5 0.5\n4 5 6 1\n");
  const std::string moved_header = "2     \n1     \n" + registered + "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
  const std::string moved_points = "499997.50 5600001.50 103.50 0.5\n499995.00 5600004.00 106.00 1\n";
  const std::string stated = "PTX header states 2 cols by 1 rows aka 2 points. ignoring ...\n";
  const std::string read = stated + "counted 2 points in populate pass.\n";
  const std::vector<std::string> moving = {"-iptx", "-iptx_transform", "-iparse", "xyzi", "-every_nth", "1"};
  auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };

  ToolResult r = run(with({"-i", "p.ptx", "-o", "o.ptx", "-optx"}, moving));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, read + done("o.ptx"));
  EXPECT_EQ(temp.read("o.ptx"), moved_header + moved_points);
  r = run(with({"-i", "o.ptx", "-o", "again.ptx", "-optx"}, moving));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, read + done("again.ptx"));
  EXPECT_EQ(temp.read("again.ptx"), moved_header + moved_points);

  // The record kept in a LAS file describes its points the same way.
  r = run(with({"-i", "p.ptx", "-o", "moved.las"}, moving));
  EXPECT_EQ(r.exit_code, 0);
  r = run({"-i", "moved.las", "-every_nth", "1", "-o", "o.ptx", "-optx"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, done("o.ptx"));
  EXPECT_EQ(temp.read("o.ptx"), moved_header + moved_points);

  // "-iptx" alone leaves the points and the header as the file has them.
  r = run({"-i", "p.ptx", "-iptx", "-iparse", "xyzi", "-every_nth", "1", "-o", "o.ptx", "-optx"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(temp.read("o.ptx"), "2     \n1     \n" + registered + matrix +
                                    "1.5000000 2.5000000 3.50 0.5\n4.0000000 5.0000000 6.00 1\n");
}

TEST_F(TextOutputCli, Refused) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {"separator", {"-osep", "tabulator"}, "ERROR: unknown separator 'tabulator'\n"},
      {"attribute", {"-oparse", "xyz3"}, "ERROR: extra bytes attribute '3' does not exist.\n"},
      {"letter", {"-oparse", "xyzq"}, "ERROR: unknown symbol 'q' in parse string. valid are\n       'x' : the x coordinate\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-i", "in.las", "-every_nth", "1", "-o", "out.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_FALSE(temp.exists("out.txt"));
  }
}

// A full disk ends with an ERROR, not a truncated file and exit 0.
TEST_F(TextOutputCli, FullDisk) {
  const ToolResult r = run({"-i", "in.las", "-every_nth", "1", "-o", "/dev/full", "-otxt"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "ERROR: writing the output failed for '/dev/full': the disk is full\n");

  ToolRun limited;
  limited.args = {"-i", "in.las", "-every_nth", "1", "-o", "out.txt"};
  limited.cwd = temp.path();
  limited.file_size_limit = 50;
  const ToolResult cut = run_tool(limited);
  EXPECT_EQ(cut.exit_code, 3);
  EXPECT_EQ(cut.err, "ERROR: writing the output failed for 'out.txt': the limit of a file's size was reached\n");
  // The output that failed does not take the name.
  EXPECT_FALSE(temp.exists("out.txt"));
}

}  // namespace
