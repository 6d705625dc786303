// Text input through the built voxsifter: the points of a text file, of
// standard input and of merged text files come out as LAS points, in the
// one-pass run and in the voxel run that reads them three times; the header
// follows the parse string; bad input ends with its message and exit code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/fifo_feed.hpp"
#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"
#include "support/txt_fixture.hpp"

namespace {

// Google Test builds a new fixture object for each TEST_F, so each test gets its own TempDir;
// files the tests write there are then named in the arguments by their bare names, such as
// "p.txt".
class TextInputCli : public ::testing::Test {
 protected:
  // Every input, pipe and output of a test lives here; the tests write inputs with temp.write and
  // read results back with temp.read or temp.exists.
  TempDir temp;

  // Runs the tool in temp.path(), so relative names like "out.las" refer to files in the temporary
  // directory; stdin_data is empty for runs that read named files.
  ToolResult run(const std::vector<std::string>& args, const std::string& stdin_data = "") {
    return run_voxsifter_in(temp.path(), args, stdin_data);
  }

  // Defaults to "out.las", the name most runs pass to "-o"; the PTX test passes "a_t.las" and
  // "b_t.las", which "-odix _t" derives from the input names.
  lasfix::Parsed output(const std::string& name = "out.las") { return lasfix::parse(temp.read(name)); }
};

using lasfix::coordinates;

// The last line of stderr for every run that writes its output; the tests compare stderr whole, so
// each expected message ends with this string.
const std::string DONE = "done with 'out.las'. total time T sec.\n";

// Each mode must give the same three points: "-every_nth 1" keeps every point in the one-pass run,
// and "-step 0.001" takes the voxel run with voxels smaller than any gap between these points.
TEST_F(TextInputCli, OnePassAndVoxelRunsSeeTheSamePoints) {
  temp.write("p.txt", "1.5 2.25 3 10\n4 5 6 20\n7 8 9 30\n");
  const std::vector<std::array<double, 3>> expected = {{1.5, 2.25, 3}, {4, 5, 6}, {7, 8, 9}};
  // Each mode is a flag and its value, appended after the common arguments; SCOPED_TRACE tags any
  // failure with the flag so the two runs can be told apart.
  for (const std::vector<std::string>& mode : {std::vector<std::string>{"-every_nth", "1"},
                                               std::vector<std::string>{"-step", "0.001"}}) {
    SCOPED_TRACE(mode[0]);
    std::vector<std::string> args = {"-i", "p.txt", "-iparse", "xyzi", "-o", "out.las"};
    args.insert(args.end(), mode.begin(), mode.end());
    const ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, 0);
    // Exact comparison: any extra warning in either mode, such as a clamp or a parse failure,
    // fails the test.
    EXPECT_EQ(r.err, "counted 3 points in populate pass.\n" + DONE);
    const lasfix::Parsed out = output();
    EXPECT_EQ(coordinates(out), expected);
    ASSERT_EQ(out.points.size(), 3u);
    // The fourth column is read as intensity because of "xyzi"; the third line's 30 lands on the
    // third point.
    EXPECT_EQ(out.points[2].intensity, 30);
    // Only x, y, z and intensity are parsed, so the point record needs no time or colour and stays
    // at format 0.
    EXPECT_EQ(out.header.point_data_format, 0);
    // An exact double comparison: coordinates this small keep the finest scale factor, 1e-7.
    EXPECT_EQ(out.header.x_scale_factor, 1e-7);
    // Only the first nine characters are compared, so whatever follows the tool's name in the
    // field does not matter.
    EXPECT_EQ(out.header.generating_software.substr(0, 9), "voxsifter");
  }
}

// "-iskip 1" drops "exported today", so the next line, "x;y;z;classification", is read as the
// column description, giving the parse string xyzc.
TEST_F(TextInputCli, StandardInput) {
  const ToolResult r = run({"-stdin", "-itxt", "-iskip", "1", "-every_nth", "1", "-o", "out.las"},
                           "exported today\nx;y;z;classification\n1 2 3 2\n4 5 6 7\n");
  EXPECT_EQ(r.exit_code, 0);
  // The description line is reported before the count, and the names line itself becomes no point:
  // two points are counted from four lines.
  EXPECT_EQ(r.err, "Column description detected. Parse string is xyzc\ncounted 2 points in populate pass.\n" + DONE);
  const lasfix::Parsed out = output();
  EXPECT_EQ(coordinates(out), (std::vector<std::array<double, 3>>{{1, 2, 3}, {4, 5, 6}}));
  ASSERT_EQ(out.points.size(), 2u);
  // The fourth column of "4 5 6 7" is the classification, so the second point's class is 7.
  EXPECT_EQ(out.points[1].classification, 7);

  // The header of a voxel run's first pass holds the bounds of every point,
  // not the first point's only.
  const ToolResult voxels = run({"-stdin", "-itxt", "-step", "0.001", "-o", "out.las"}, "1 2 3\n4 5 6\n");
  EXPECT_EQ(voxels.exit_code, 0);
  EXPECT_EQ(voxels.err, "counted 2 points in populate pass.\n" + DONE);
  const lasfix::Parsed thinned = output();
  EXPECT_EQ(coordinates(thinned), (std::vector<std::array<double, 3>>{{1, 2, 3}, {4, 5, 6}}));
  // The header bounds are dereferenced directly, so the parsed header must hold them; min_x 1 is
  // the first point's and max_z 6 the second's.
  EXPECT_EQ(*thinned.header.min_x, 1);
  EXPECT_EQ(*thinned.header.max_z, 6);
}

// Standard input and a named pipe are held for the populate pass: the box,
// offsets and scale factors come from all the points, as for the file, and
// the output is the file's, byte for byte, or the file's refusal. A first
// point far from the rest decided them once, and put every other point
// elsewhere.
TEST_F(TextInputCli, StandardInputAndPipesGiveTheOutputOfTheFile) {
  // Builds the input: the given first line, then 120 points near (630000, 4834000, 50). For k = 0
  // the line is "630000.00 4834000.00 50.00", for k = 1 "630000.37 4834000.53 51.00"; x steps by
  // 0.37 modulo 10, y by 0.53 modulo 50, z cycles 50 to 59.
  auto strip = [](const std::string& first_line) {
    std::string text = first_line;
    // The longest line, "630009.99 4834049.99 59.00" with its newline, has 27 characters, well
    // inside 64.
    char line[64];
    for (int k = 0; k < 120; k++) {
      snprintf(line, sizeof(line), "%.2f %.2f %.2f\n", 630000 + (k * 37 % 1000) / 100.0,
               4834000 + (k * 53 % 5000) / 100.0, 50.0 + k % 10);
      text += line;
    }
    return text;
  };
  // One first line plus 120 generated lines: 121 points, whether the first line is near or far.
  const std::string counted = "counted 121 points in populate pass.\n";
  // Each case gives the input text, the exit code expected of every reader, and the expected
  // stderr.
  struct Case {
    const char* name;
    std::string text;
    int exit_code;
    std::string err;  // NAME stands for the input's name
  } cases[] = {
      {"a first point far from the rest", strip("1 51 51\n"), 0, counted + DONE},
      {"a value no offset can serve", strip("1 1e19 51\n"), 3,
       counted + "ERROR: y offset 5e+18 of 'NAME' cannot be served by scale factor 0.01: raw coordinates vanish next "
                 "to it. set a coarser scale factor for y with '-rescale'\n"},
  };
  // Puts the reader's name in place of the first "NAME" in the message; a message without it, as
  // in the success case, is returned as it is.
  auto named = [](std::string err, const std::string& name) {
    const size_t at = err.find("NAME");
    if (at != std::string::npos) err.replace(at, 4, name);
    return err;
  };
  // Each case is written once as "strip.txt" and then run by name, through standard input and
  // through a named pipe, in both modes.
  for (const Case& c : cases) {
    temp.write("strip.txt", c.text);
    for (const char* mode : {"-every_nth", "-step"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      // Both modes take "1" as their value, so "-step" runs with voxels of size 1.
      const std::vector<std::string> run_mode = {mode, "1", "-o", "out.las"};
      // Appends the mode and output arguments after the input arguments, so the three runs differ
      // only in how the points arrive.
      auto with = [&run_mode](std::vector<std::string> input) {
        input.insert(input.end(), run_mode.begin(), run_mode.end());
        return input;
      };
      const ToolResult by_name = run(with({"-i", "strip.txt"}));
      EXPECT_EQ(by_name.exit_code, c.exit_code);
      EXPECT_EQ(by_name.err, named(c.err, "strip.txt"));
      // The by-name run's output is the reference; a run that refuses writes no file, and the
      // reference is then the empty string.
      const std::string file_output = temp.exists("out.las") ? temp.read("out.las") : "";
      // mode[1] is 'e' only for "-every_nth", so the points are checked in the one-pass run, where
      // all 121 are kept in order.
      if (c.exit_code == 0 && mode[1] == 'e') {
        const lasfix::Parsed out = lasfix::parse(file_output);
        ASSERT_EQ(out.points.size(), 121u);
        // Index 0 is the far first point; indices 1 and 2 are the k = 0 and k = 1 lines, exact to
        // the centimetre, which holds only if the offsets and scale factors fit every point.
        EXPECT_EQ(coordinates(out)[1], (std::array<double, 3>{630000, 4834000, 50}));
        EXPECT_EQ(coordinates(out)[2], (std::array<double, 3>{630000.37, 4834000.53, 51}));
      }
      // Removing the output before the next run makes temp.exists report on that run alone, so a
      // refusal cannot pass by finding an earlier file.
      std::remove(temp.file("out.las").c_str());

      // Through standard input the stderr names 'stdin', and the output file must equal the
      // by-name output byte for byte, or both be absent.
      const ToolResult piped = run(with({"-stdin", "-itxt"}), c.text);
      EXPECT_EQ(piped.exit_code, c.exit_code);
      EXPECT_EQ(piped.err, named(c.err, "stdin"));
      EXPECT_EQ(temp.exists("out.las") ? temp.read("out.las") : "", file_output);
      std::remove(temp.file("out.las").c_str());

      {
        // The feed is held in its own block so it is destroyed before the pipe file is removed.
        FifoFeed feed(temp.file("fifo.txt"), c.text);
        ASSERT_TRUE(feed.ok());
        const ToolResult fifo = run(with({"-i", "fifo.txt"}));
        EXPECT_EQ(fifo.exit_code, c.exit_code);
        EXPECT_EQ(fifo.err, named(c.err, "fifo.txt"));
      }
      std::remove(temp.file("fifo.txt").c_str());
      // The pipe run's output is compared only after the block, with the feed gone.
      EXPECT_EQ(temp.exists("out.las") ? temp.read("out.las") : "", file_output);
      std::remove(temp.file("out.las").c_str());
    }
  }
}

// The names line "x y z intensity" heads b.txt only; with "-iparse xyzi" given, it becomes no
// point, and the merged output holds the two lines of a.txt and then the one of b.txt.
TEST_F(TextInputCli, MergedTextFiles) {
  temp.write("a.txt", "1 2 3 1\n4 5 6 2\n");
  temp.write("b.txt", "x y z intensity\n7 8 9 3\n");
  const ToolResult r = run({"-i", "a.txt", "b.txt", "-merged", "-iparse", "xyzi", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const lasfix::Parsed out = output();
  EXPECT_EQ(coordinates(out), (std::vector<std::array<double, 3>>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
  ASSERT_EQ(out.points.size(), 3u);
  // The third point comes from b.txt, whose intensity column holds 3.
  EXPECT_EQ(out.points[2].intensity, 3);

  // PTS files merged: each count line is a header, each intensity shifted.
  temp.write("a.pts", "1\n1 2 3 -2048\n");
  temp.write("b.pts", "1\n4 5 6 2047\n");
  const ToolResult pts = run({"-i", "a.pts", "b.pts", "-merged", "-ipts", "-iparse", "xyzi", "-every_nth", "1", "-o",
                              "out.las"});
  EXPECT_EQ(pts.exit_code, 0) << pts.err;
  const lasfix::Parsed merged = output();
  EXPECT_EQ(coordinates(merged), (std::vector<std::array<double, 3>>{{1, 2, 3}, {4, 5, 6}}));
  ASSERT_EQ(merged.points.size(), 2u);
  // PTS intensities are shifted by 2048: -2048 becomes 0 and 2047 becomes 4095.
  EXPECT_EQ(merged.points[0].intensity, 0);
  EXPECT_EQ(merged.points[1].intensity, 4095);
}

// What the header and the points get from the parse string.
TEST_F(TextInputCli, HeaderFollowsTheParseString) {
  // Each case gives the options, one input line, the expected point format, minor version and
  // record length, and a check of the parsed point.
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string line;
    uint8_t format;
    uint8_t minor;
    uint16_t record_length;
    std::function<void(const lasfix::Parsed&)> check;
  } cases[] = {
      {"time and colour", {"-iparse", "xyztRGB"}, "1 2 3 4.5 10 20 30", 3, 2, 34, [](const lasfix::Parsed& p) {
         // The fourth column, 4.5, is the GPS time and the last of "10 20 30" is blue.
         EXPECT_EQ(p.points[0].gps_time, 4.5);
         EXPECT_EQ(p.points[0].blue, 30);
       }},
      {"overlap", {"-iparse", "xyzo"}, "1 2 3 1", 6, 4, 30, [](const lasfix::Parsed& p) {
         EXPECT_TRUE(p.points[0].overlap);
       }},
      {"HSV", {"-iparse", "xyz(HSV)"}, "1 2 3 120 100 100", 2, 2, 26, [](const lasfix::Parsed& p) {
         // HSV (120, 100, 100) is pure green at full saturation and value, so only green is set,
         // to the 16-bit maximum 65535.
         EXPECT_EQ((std::array<uint16_t, 3>{p.points[0].red, p.points[0].green, p.points[0].blue}),
                   (std::array<uint16_t, 3>{0, 65535, 0}));
       }},
      {"extra bytes", {"-iparse", "xyz0", "-iadd_extra", "9", "height", "h", "0.01"}, "1 2 3 1.25", 0, 2, 24,
       [](const lasfix::Parsed& p) {
         float value;
         // The first four extra bytes are read as a float and compared with the line's fourth
         // column, 1.25.
         std::memcpy(&value, p.points[0].extra_bytes.data(), 4);
         EXPECT_EQ(value, 1.25f);
         bool described = false;
         for (const lasfix::Vlr& v : p.vlrs) {
           // Record 4 of "LASF_Spec" holds the extra-bytes descriptions at 192 bytes each; a
           // single attribute makes a payload of exactly 192.
           if (v.user_id == "LASF_Spec" && v.record_id == 4) {
             ASSERT_EQ(v.payload.size(), 192u);
             // Byte 2 of a description is its data type, 9 here as given to "-iadd_extra", and its
             // name begins at byte 4.
             EXPECT_EQ((uint8_t)v.payload[2], 9);
             EXPECT_EQ(v.payload.substr(4, 6), std::string("height"));
             described = true;
           }
         }
         EXPECT_TRUE(described);
       }},
      {"rescale and reoffset", {"-rescale", "0.001", "0.001", "0.1", "-reoffset", "1", "2", "3"}, "1.5 2.5 3.5", 0, 2,
       20, [](const lasfix::Parsed& p) {
         // With scale 0.001 and offset 1, x 1.5 is stored as (1.5 - 1) / 0.001 = 500; z 3.5 with
         // scale 0.1 and offset 3 as (3.5 - 3) / 0.1 = 5.
         EXPECT_EQ(p.header.x_scale_factor, 0.001);
         EXPECT_EQ(p.header.z_offset, 3);
         EXPECT_EQ(p.points[0].X, 500);
         EXPECT_EQ(p.points[0].Z, 5);
       }},
      {"intensity out of range", {"-iparse", "xyzi"}, "1 2 3 70000", 0, 2, 20, [](const lasfix::Parsed& p) {
         EXPECT_EQ(p.points[0].intensity, 65535);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("p.txt", c.line + "\n");
    std::vector<std::string> args = {"-i", "p.txt", "-every_nth", "1", "-o", "out.las"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult r = run(args);
    // Exit code 1 is allowed, since a case such as the intensity out of range may end with a
    // warning.
    EXPECT_LE(r.exit_code, 1) << r.err;
    const lasfix::Parsed out = output();
    EXPECT_EQ(out.header.point_data_format, c.format);
    EXPECT_EQ(out.header.version_minor, c.minor);
    // Dereferenced directly, so the parsed header must hold the record length.
    EXPECT_EQ(*out.header.point_data_record_length, c.record_length);
    ASSERT_EQ(out.points.size(), 1u);
    c.check(out);
  }
}

// The names of "-iadd_extra" attributes: none takes the name of a field of
// the point record (of the format the parse string gives), compared without
// regard to case, nor another attribute's; such names are made unique with
// a warning, so that LAS readers open the output.
TEST_F(TextInputCli, AttributeNamesClashingWithFields) {
  // The tail of each rename warning; the full text is "WARNING: attribute 'X' of '-iadd_extra' is
  // named 'X_2" and this string.
  const std::string kept = "': attribute names are kept unique\n";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> names;
    std::string err;
  } cases[] = {
      {"intensity", {"-iparse", "xyzi0", "-iadd_extra", "10", "intensity", "desc"}, {"intensity_2"},
       "WARNING: attribute 'intensity' of '-iadd_extra' is named 'intensity_2" + kept},
      {"capitals", {"-iparse", "xyz0", "-iadd_extra", "3", "Point_Source_ID", "d"}, {"Point_Source_ID_2"},
       "WARNING: attribute 'Point_Source_ID' of '-iadd_extra' is named 'Point_Source_ID_2" + kept},
      {"no field of format 0", {"-iparse", "xyz0", "-iadd_extra", "10", "gps_time", "d"}, {"gps_time"}, ""},
      {"a field of format 1", {"-iparse", "xyzt0", "-iadd_extra", "10", "gps_time", "d"}, {"gps_time_2"},
       "WARNING: attribute 'gps_time' of '-iadd_extra' is named 'gps_time_2" + kept},
      {"twice", {"-iparse", "xyz01", "-iadd_extra", "9", "height", "d", "-iadd_extra", "9", "Height", "d"},
       {"height", "Height_2"}, "WARNING: attribute 'Height' of '-iadd_extra' is named 'Height_2" + kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Five columns, enough for x, y, z and the two attribute columns that the "twice" case parses.
    temp.write("p.txt", "1 2 3 4 5\n");
    for (const char* mode : {"-every_nth", "-step"}) {
      // The one-pass mode takes "1", the voxel mode a step of 0.001; a rename must happen the same
      // way in both.
      std::vector<std::string> args = {"-i", "p.txt", mode, mode[1] == 'e' ? "1" : "0.001", "-o", "out.las"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const ToolResult r = run(args);
      // A rename warning makes the exit code 1; a case without a warning must exit 0.
      EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 1);
      // The warning comes once, before the count, even in the voxel run that reads the input three
      // times.
      EXPECT_EQ(r.err, c.err + "counted 1 points in populate pass.\n" + DONE);
      std::vector<std::string> names;
      for (const lasfix::Vlr& v : output().vlrs) {
        if (v.user_id != "LASF_Spec" || v.record_id != 4) continue;
        // Walks the descriptions 192 bytes at a time; each name is the 32 bytes at offset 4, cut
        // at the first NUL.
        for (size_t at = 0; at + 192 <= v.payload.size(); at += 192) {
          const std::string name = v.payload.substr(at + 4, 32);
          names.push_back(name.substr(0, name.find('\0')));
        }
      }
      EXPECT_EQ(names, c.names);
    }
  }
}

// The PTS record reaches the output, for a writer of PTS to read.
TEST_F(TextInputCli, PtsRecordInTheOutput) {
  // The count line "2" matches the two points, so no end-of-file warning is expected.
  temp.write("p.pts", "2\n1 2 3 -2048\n4 5 6 2047\n");
  const ToolResult r = run({"-i", "p.pts", "-ipts", "-iparse", "xyzi", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "counted 2 points in populate pass.\n" + DONE);
  const lasfix::Parsed out = output();
  ASSERT_EQ(out.points.size(), 2u);
  // Intensities -2048 and 2047 shift to 0 and 4095.
  EXPECT_EQ(out.points[0].intensity, 0);
  EXPECT_EQ(out.points[1].intensity, 4095);
  // Counts the records with id 2000 of that user id; exactly one must be written, holding the 2048
  // shift and the parse string used.
  int records = 0;
  for (const lasfix::Vlr& v : out.vlrs) {
    if (v.user_id != "Pelkarts" || v.record_id != 2000) continue;
    records++;
    const txtfix::PtsRecord pts = txtfix::parse_pts_record(v.payload);
    EXPECT_EQ(pts.translate_intensity, 2048.0f);
    EXPECT_EQ(pts.parse_string, "xyzi");
  }
  EXPECT_EQ(records, 1);
}

// ASSERT_EQ may only be used in a function returning void, which is why this helper returns
// nothing; a size mismatch stops the helper before any index is read.
void expect_near(const std::vector<std::array<double, 3>>& got, const std::vector<std::array<double, 3>>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i++) {
    // Each axis of each point must lie within 1e-6; the streamed index and axis name the mismatch.
    for (int a = 0; a < 3; a++) EXPECT_NEAR(got[i][a], expected[i][a], 1e-6) << i << " " << a;
  }
}

// Each PTX scan's points are moved by that scan's own transformation, one
// file after the other, merged, and from standard input.
TEST_F(TextInputCli, PtxTransformation) {
  // Scan a is two cells by one row, so its two data lines are both points.
  txtfix::PtxHeader a;
  a.cols = 2;
  a.rows = 1;
  // Points are row vectors times this matrix, with the translation in the last row: (1, 2, 3)
  // gives x = -2 + 100 = 98, y = 1 + 200 = 201, z = 3 + 300 = 303, as in moved_a.
  a.transformation = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 100, 200, 300, 1};
  txtfix::PtxHeader b = a;
  // Scan b is the identity plus the translation (10, 20, 30): (1, 2, 3) goes to (11, 22, 33).
  b.transformation = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  temp.write("a.ptx", txtfix::ptx_header(a) + "1 2 3 0.5\n4 5 6 1\n");
  temp.write("b.ptx", txtfix::ptx_header(b) + "1 2 3 0.5\n4 5 6 1\n");
  const std::vector<std::array<double, 3>> moved_a = {{98, 201, 303}, {95, 204, 306}};
  const std::vector<std::array<double, 3>> moved_b = {{11, 22, 33}, {14, 25, 36}};

  // Without "-merged" each input gets its own output, named by "-odix _t" after the input: a_t.las
  // and b_t.las.
  ToolResult r = run({"-i", "a.ptx", "b.ptx", "-iptx_transform", "-iparse", "xyzi", "-every_nth", "1", "-odix", "_t"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  expect_near(coordinates(output("a_t.las")), moved_a);
  expect_near(coordinates(output("b_t.las")), moved_b);
  // The PTX intensity 0.5 of the first line reads as 2048.
  EXPECT_EQ(output("a_t.las").points[0].intensity, 2048);

  // Merged and in the voxel run, each file's points still move by that file's own matrix, a's
  // before b's.
  r = run({"-i", "a.ptx", "b.ptx", "-merged", "-iptx_transform", "-iparse", "xyzi", "-step", "0.001", "-o", "out.las"});
  EXPECT_LE(r.exit_code, 1) << r.err;
  std::vector<std::array<double, 3>> both = moved_a;
  both.insert(both.end(), moved_b.begin(), moved_b.end());
  expect_near(coordinates(output()), both);

  // From standard input there is no ".ptx" name, so "-itxt" with "-iptx_transform" says how to
  // read b.ptx's text.
  r = run({"-stdin", "-itxt", "-iptx_transform", "-iparse", "xyzi", "-every_nth", "1", "-o", "out.las"},
          temp.read("b.ptx"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  expect_near(coordinates(output()), moved_b);

  // "-iptx" keeps the transformation in the record instead.
  r = run({"-i", "a.ptx", "-iptx", "-iparse", "xyzi", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const lasfix::Parsed out = output();
  // Under "-iptx" the points keep the scanner frame, so (1, 2, 3) and (4, 5, 6) come out unmoved.
  expect_near(coordinates(out), {{1, 2, 3}, {4, 5, 6}});
  bool recorded = false;
  for (const lasfix::Vlr& v : out.vlrs) {
    // Record 2001 carries the PTX header; its transformation must be a's sixteen values unchanged.
    if (v.user_id == "Pelkarts" && v.record_id == 2001) {
      recorded = true;
      EXPECT_EQ(txtfix::parse_ptx_record(v.payload).transformation, a.transformation);
    }
  }
  EXPECT_TRUE(recorded);
}

// PTX files as scanners write them: every scan with its own ten header
// lines, cells without a return written as "0 0 0", scans moved far from the
// scanner's origin. The header of each scan is no point, each scan moves by
// its own matrix, the scale factors and offsets fit the moved points, and
// the cells without a return are left out and counted once.
TEST_F(TextInputCli, PtxScans) {
  // Scan a is two by two: four cells, one of them "0 0 0" without a return.
  txtfix::PtxHeader a;
  a.cols = 2;
  a.rows = 2;
  // The translation puts the scan far from the origin: (1, 2, 3) goes to x = -2 + 500000.25 =
  // 499998.25, y = 1 + 5600000.5 = 5600001.5, z = 103.
  a.transformation = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 500000.25, 5600000.5, 100, 1};
  txtfix::PtxHeader b;
  b.cols = 2;
  b.rows = 1;
  b.transformation = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 500010, 5600020, 110, 1};
  // The third cell, "0 0 0 0.5", has no return and is left out; (-1.5, 2.25, -3) goes to (-2.25 +
  // 500000.25, -1.5 + 5600000.5, 100 - 3) = (499998, 5599999, 97).
  const std::string scan_a = txtfix::ptx_header(a) + "1 2 3 0.5\n4 5 6 1\n0 0 0 0.5\n-1.5 2.25 -3 0.25\n";
  const std::string scan_b = txtfix::ptx_header(b) + "1 1 1 0.5\n2 2 2 1\n";
  const std::vector<std::array<double, 3>> moved_a = {
      {499998.25, 5600001.5, 103}, {499995.25, 5600004.5, 106}, {499998, 5599999, 97}};
  const std::vector<std::array<double, 3>> moved_b = {{500011, 5600021, 111}, {500012, 5600022, 112}};
  std::vector<std::array<double, 3>> moved = moved_a;
  moved.insert(moved.end(), moved_b.begin(), moved_b.end());
  // The same five points in the scanners' own frames, with the empty cell gone, as "-iptx" is to
  // leave them.
  const std::vector<std::array<double, 3>> local = {{1, 2, 3}, {4, 5, 6}, {-1.5, 2.25, -3}, {1, 1, 1}, {2, 2, 2}};
  // Each scan's header reports its size once; both scans together give both lines.
  const std::string stated_a = "PTX header states 2 cols by 2 rows aka 4 points. ignoring ...\n";
  const std::string stated_b = "PTX header states 2 cols by 1 rows aka 2 points. ignoring ...\n";
  // Reported once per file, after both scans, for the one empty cell of scan a.
  const std::string left_out = "left out 1 PTX cells without a return (0 0 0) of 's.ptx'\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    bool from_stdin;
    int exit_code;
    std::string err;
    std::vector<std::array<double, 3>> points;
  } cases[] = {
      {"one scan moved far",
       txtfix::ptx_header(a) + "1 2 3 0.5\n4 5 6 1\n-1.5 2.25 -3 0.25\n7 8 9 1\n",
       {"-iptx_transform", "-every_nth", "1"},
       false,
       0,
       stated_a + "counted 4 points in populate pass.\n" + DONE,
       {moved_a[0], moved_a[1], moved_a[2], {499992.25, 5600007.5, 109}}},
      {"two scans, each by its own matrix",
       scan_a + scan_b,
       {"-iptx_transform", "-every_nth", "1"},
       false,
       0,
       stated_a + stated_b + left_out + "counted 5 points in populate pass.\n" + DONE,
       moved},
      {"voxel run",
       scan_a + scan_b,
       {"-iptx_transform", "-step", "0.001"},
       false,
       0,
       stated_a + stated_b + left_out + "counted 5 points in populate pass.\n" + DONE,
       moved},
      {"standard input",
       scan_a + scan_b,
       {"-itxt", "-iptx_transform", "-every_nth", "1"},
       true,
       0,
       stated_a + stated_b + "left out 1 PTX cells without a return (0 0 0) of 'stdin'\n" +
           "counted 5 points in populate pass.\n" + DONE,
       moved},
      {"kept in the scanners' frames",
       scan_a + scan_b,
       {"-iptx", "-every_nth", "1"},
       false,
       0,
       stated_a + stated_b + left_out + "counted 5 points in populate pass.\n" + DONE,
       local},
      {"second scan cut short",
       scan_a + txtfix::ptx_header(b) + "1 1 1 0.5\n",
       {"-iptx_transform", "-step", "0.001"},
       false,
       1,
       stated_a + stated_b + "WARNING: end-of-file after 5 of 6 points for 's.ptx'\n" + left_out +
           "counted 4 points in populate pass.\n" + DONE,
       {moved_a[0], moved_a[1], moved_a[2], moved_b[0]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("s.ptx", c.text);
    std::vector<std::string> args = {"-iparse", "xyzi", "-o", "out.las"};
    // Standard input cases bring "-itxt" in their options; file cases are named "s.ptx", the name
    // the left-out message mentions.
    if (c.from_stdin) {
      args.insert(args.begin(), "-stdin");
    } else {
      args.insert(args.begin(), {"-i", "s.ptx"});
    }
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult r = run(args, c.from_stdin ? c.text : "");
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    const lasfix::Parsed out = output();
    expect_near(coordinates(out), c.points);
    // Chosen from the moved points: they fit without overflow.
    EXPECT_EQ(out.header.x_scale_factor, c.points == local ? 1e-7 : 0.01);
    ASSERT_FALSE(out.points.empty());
    // The first cell's intensity 0.5 reads as 2048 in every case.
    EXPECT_EQ(out.points[0].intensity, 2048);
  }
  // A stray integer among the cells starts no scan unless a second one
  // follows it: the points after it are no matrix.
  std::string stray = txtfix::ptx_header(a) + "1 2 3 0.5\n7\n";
  // Twelve point lines follow the stray "7".
  for (int i = 0; i < 12; i++) stray += "4 5 6 1\n";
  temp.write("s.ptx", stray);
  const ToolResult refused = run({"-i", "s.ptx", "-iparse", "xyzi", "-iptx_transform", "-every_nth", "1", "-o", "out.las"});
  // The refusal has exit code 3: after scan 1's header is reported, the line after "7" is read as
  // the rows of a second scan and fails.
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_EQ(refused.err, stated_a + "ERROR: parsing number of rows of scan 2 in 's.ptx'\n");
  // The record keeps the first scan's header.
  temp.write("s.ptx", scan_a + scan_b);
  // Without "-iparse" the columns come from the file itself.
  const ToolResult r = run({"-i", "s.ptx", "-iptx", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  int records = 0;
  for (const lasfix::Vlr& v : output().vlrs) {
    if (v.user_id != "Pelkarts" || v.record_id != 2001) continue;
    records++;
    const txtfix::PtxRecord record = txtfix::parse_ptx_record(v.payload);
    // With two scans only one record is written, and it holds scan a's 2 by 2 size and matrix, not
    // b's.
    EXPECT_EQ(record.ncols, 2);
    EXPECT_EQ(record.nrows, 2);
    EXPECT_EQ(record.transformation, a.transformation);
  }
  EXPECT_EQ(records, 1);
}

// A name ending in ".ptx" is read as "-iptx" reads it, each scan's header
// no points; options say otherwise, and another file read by the same
// merged reader is plain text again.
TEST_F(TextInputCli, PtxByName) {
  // Scan a keeps the helper's default matrix; the moved case below shows its points left in place,
  // while b's move by (10, 20, 30).
  txtfix::PtxHeader a;
  a.cols = 2;
  a.rows = 2;
  txtfix::PtxHeader b;
  b.cols = 2;
  b.rows = 1;
  b.transformation = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  const std::string scans = txtfix::ptx_header(a) + "1 2 3 0.5\n4 5 6 1\n0 0 0 0.5\n-1.5 2.25 -3 0.25\n" +
                            txtfix::ptx_header(b) + "1 1 1 0.5\n2 2 2 1\n";
  temp.write("s.ptx", scans);
  // The same bytes under an upper-case name, to show the ".ptx" ending is matched regardless of
  // case.
  temp.write("S.PTX", scans);
  temp.write("p.txt", "7 8 9 100\n");
  const std::string stated = "PTX header states 2 cols by 2 rows aka 4 points. ignoring ...\n"
                             "PTX header states 2 cols by 1 rows aka 2 points. ignoring ...\n";
  auto left_out = [](const std::string& name) {
    return "left out 1 PTX cells without a return (0 0 0) of '" + name + "'\n";
  };
  const std::vector<std::array<double, 3>> local = {{1, 2, 3}, {4, 5, 6}, {-1.5, 2.25, -3}, {1, 1, 1}, {2, 2, 2}};
  // Only b's points move under "-iptx_transform": (1, 1, 1) goes to (11, 21, 31).
  const std::vector<std::array<double, 3>> moved = {{1, 2, 3}, {4, 5, 6}, {-1.5, 2.25, -3}, {11, 21, 31}, {12, 22, 32}};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
    std::vector<std::array<double, 3>> points;
    bool record;
  } cases[] = {
      {"by name", {"-i", "s.ptx"}, stated + left_out("s.ptx") + "counted 5 points in populate pass.\n", local, true},
      {"capitals", {"-i", "S.PTX"}, stated + left_out("S.PTX") + "counted 5 points in populate pass.\n", local, true},
      {"moved by option", {"-i", "s.ptx", "-iptx_transform"},
       stated + left_out("s.ptx") + "counted 5 points in populate pass.\n", moved, false},
      // Each of the merged reader's two openings reports.
      {"merged with plain text", {"-i", "s.ptx", "p.txt", "-merged"},
       stated + left_out("s.ptx") + "counted 5 points in populate pass.\ncounted 1 points in populate pass.\n" + stated +
           left_out("s.ptx") + "counted 5 points in populate pass.\ncounted 1 points in populate pass.\n",
       {{1, 2, 3}, {4, 5, 6}, {-1.5, 2.25, -3}, {1, 1, 1}, {2, 2, 2}, {7, 8, 9}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-iparse", "xyzi", "-every_nth", "1", "-o", "out.las"});
    const ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, c.err + DONE);
    const lasfix::Parsed out = output();
    expect_near(coordinates(out), c.points);
    ASSERT_EQ(out.points.size(), c.points.size());
    // The first cell's intensity 0.5 reads as 2048 in every case.
    EXPECT_EQ(out.points[0].intensity, 2048);
    // The plain text file's intensity is read as it stands.
    if (c.points.size() == 6) {
      EXPECT_EQ(out.points[5].intensity, 100);
    }
    int records = 0;
    // Adds one for each record with id 2000 or 2001 of that user id: bools convert to 0 or 1.
    for (const lasfix::Vlr& v : out.vlrs) records += v.user_id == "Pelkarts" && v.record_id == 2001;
    // A record is expected only where the ".ptx" file is read as "-iptx" reads it.
    EXPECT_EQ(records, c.record ? 1 : 0);
  }
}

// A PTS file with fewer lines than its count line says: the points there,
// and one warning naming the file and both numbers, however often it is read.
// Without "-iparse" a PTS or PTX file is read by its own columns, as many
// as its first data line holds: x y z i, x y z i R G B (a PTS with
// colours), and x y z R G B for PTS; the record keeps the columns read, so
// that PTS or PTX output writes them back.
TEST_F(TextInputCli, PtsAndPtxColumnsWithoutAParseString) {
  txtfix::PtxHeader grid;
  grid.cols = 2;
  grid.rows = 1;
  // A header for two cells in one row, so each case's two data lines are both points.
  const std::string ptx = txtfix::ptx_header(grid);
  struct Case {
    const char* name;
    std::string file, text;
    std::vector<std::string> options;
    bool piped;
    int point_data_format;
    // Checked on the second point only, whose values differ from the defaults in most cases.
    std::array<uint16_t, 4> second;  // intensity, red, green, blue
    int record_id;
    std::string recorded;
  } cases[] = {
      {"PTS x y z i", "p.pts", "2\n1 2 3 -2048\n4 5 6 2047\n", {"-ipts"}, false, 0, {4095, 0, 0, 0}, 2000, "xyzi"},
      {"PTS x y z i R G B", "p.pts",
       "2\n1.5000000000 2.2500000000 3.1250000000 0.0000000000 255 0 0\n"
       "4.0000000000 5.0000000000 6.0000000000 0.0000000000 0 128 0\n",
       {"-ipts"}, false, 2, {2048, 0, 128, 0}, 2000, "xyziRGB"},
      {"PTS x y z R G B", "p.pts", "2\n1 2 3 255 0 0\n4 5 6 0 128 7\n", {"-ipts"}, false, 2, {0, 0, 128, 7}, 2000,
       "xyzRGB"},
      {"PTS x y z", "p.pts", "2\n1 2 3\n4 5 6\n", {"-ipts"}, false, 0, {0, 0, 0, 0}, 2000, "xyz"},
      {"PTS piped", "", "2\n1 2 3 0 255 0 0\n4 5 6 -1024 0 128 0\n", {"-stdin", "-itxt", "-ipts"}, true, 2,
       {1024, 0, 128, 0}, 2000, "xyziRGB"},
      // A name ending in ".pts" is read as PTS, as a point cloud library writes it.
      {"PTS by name", "scan.pts",
       "2\r\n1.5000000000 2.2500000000 3.1250000000 0.0000000000 255 0 0\r\n"
       "4.0000000000 5.0000000000 6.0000000000 0.0000000000 0 128 0\r\n",
       {}, false, 2, {2048, 0, 128, 0}, 2000, "xyziRGB"},
      {"PTS by a name in capitals", "SCAN.PTS", "2\n1 2 3 -2048\n4 5 6 2047\n", {}, false, 0, {4095, 0, 0, 0}, 2000,
       "xyzi"},
      {"PTX by name", "s.ptx", ptx + "1 2 3 0.5\n4 5 6 1\n", {}, false, 0, {4095, 0, 0, 0}, 2001, "xyzi"},
      {"PTX x y z i R G B", "s.txt", ptx + "1 2 3 0.5 10 20 30\n4 5 6 0.25 40 50 60\n", {"-iptx"}, false, 2,
       {1024, 40, 50, 60}, 2001, "xyziRGB"},
      {"PTX piped", "", ptx + "1 2 3 0.5 10 20 30\n4 5 6 0.25 40 50 60\n", {"-stdin", "-itxt", "-iptx"}, true, 2,
       {1024, 40, 50, 60}, 2001, "xyziRGB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.options;
    if (!c.piped) {
      temp.write(c.file, c.text);
      args.insert(args.begin(), {"-i", c.file});
    }
    args.insert(args.end(), {"-every_nth", "1", "-o", "out.las"});
    // File cases get "-i" and the file name in front and empty standard input; piped cases send
    // the text as standard input.
    const ToolResult r = run(args, c.piped ? c.text : "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const lasfix::Parsed out = output();
    EXPECT_EQ(out.header.point_data_format, c.point_data_format);
    ASSERT_EQ(out.points.size(), 2u);
    const lasfix::Point& p = out.points[1];
    EXPECT_EQ((std::array<uint16_t, 4>{p.intensity, p.red, p.green, p.blue}), c.second);
    int records = 0;
    for (const lasfix::Vlr& v : out.vlrs) {
      // PTS records have id 2000 and PTX records 2001; each is read by its own parser and its
      // parse string compared with the columns read.
      if (v.user_id != "Pelkarts" || v.record_id != c.record_id) continue;
      records++;
      const txtfix::PtsRecord record =
          c.record_id == 2000 ? txtfix::parse_pts_record(v.payload) : txtfix::parse_ptx_record(v.payload);
      EXPECT_EQ(record.parse_string, c.recorded);
    }
    EXPECT_EQ(records, 1);
  }
}

// The tool's own ".pts" output reads back whole by its name; a ".pts" file
// without a count line is read as plain text, as it always was.
TEST_F(TextInputCli, PtsNamesReadAsPts) {
  // A format 2 LAS file with three coloured points, written through the tool to ".pts" and read
  // back by that name.
  lasfix::LasFile f;
  f.header.point_data_format = 2;
  f.header.x_offset = 631000;
  f.header.y_offset = 4834000;
  for (int k = 0; k < 3; k++) {
    lasfix::Point p;
    p.X = 25 + 150 * k;
    p.Y = 50 - 75 * k;
    p.Z = 1025 + k;
    // Intensities 0, 2048 and 4095 span the range the PTS shift of 2048 covers.
    p.intensity = (uint16_t)(k == 0 ? 0 : (k == 1 ? 2048 : 4095));
    p.red = (uint16_t)(65535 - k);
    p.green = (uint16_t)(256 * k);
    p.blue = 7;
    f.points.push_back(p);
  }
  temp.write("in.las", f.bytes());
  // The input has no PTS record, yet the ".pts" output must still read back fully.
  ToolResult r = run({"-i", "in.las", "-every_nth", "1", "-o", "scan.pts"});
  ASSERT_EQ(r.exit_code, 0) << r.err;  // a right PTS file, though the input has no PTS record
  // Reading "scan.pts" by name takes it as PTS, with no "-ipts" given.
  r = run({"-i", "scan.pts", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "counted 3 points in populate pass.\n" + DONE);
  const lasfix::Parsed in = lasfix::parse(temp.read("in.las"));
  const lasfix::Parsed back = output();
  EXPECT_EQ(back.header.point_data_format, 2);
  // Exact equality: the coordinates written to text must read back the same.
  EXPECT_EQ(coordinates(back), coordinates(in));
  ASSERT_EQ(back.points.size(), 3u);
  for (int k = 0; k < 3; k++) {
    const lasfix::Point &a = in.points[k], &b = back.points[k];
    // Intensity and all three colours must survive the round trip for each of the three points.
    EXPECT_EQ((std::array<uint16_t, 4>{b.intensity, b.red, b.green, b.blue}),
              (std::array<uint16_t, 4>{a.intensity, a.red, a.green, a.blue}));
  }

  // Its first line has four numbers, not a single count, so the file is read as plain text, x y z
  // taken from each line.
  temp.write("plain.pts", "1 2 3 4\n5 6 7 8\n");
  r = run({"-i", "plain.pts", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "counted 2 points in populate pass.\n" + DONE);
  EXPECT_EQ(coordinates(output()), (std::vector<std::array<double, 3>>{{1, 2, 3}, {5, 6, 7}}));
}

// A PTS count line is read and held against the points counted: a run says
// nothing of it unless asked for more with -v.
TEST_F(TextInputCli, PtsCountSaidOnlyWhenAskedFor) {
  // The count line "2" agrees with the two points.
  temp.write("p.pts", "2\n1 2 3 0\n4 5 6 1\n");
  const ToolResult r = run({"-i", "p.pts", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "counted 2 points in populate pass.\n" + DONE);
  const ToolResult verbose = run({"-i", "p.pts", "-every_nth", "1", "-o", "out.las", "-v"});
  EXPECT_EQ(verbose.exit_code, 0);
  // Under "-v" the count line is reported just before the count of the populate pass; the test
  // only looks for that pair in the output.
  EXPECT_NE(verbose.err.find("PTS header of 'p.pts' states 2 points\ncounted 2 points in populate pass.\n"),
            std::string::npos)
      << verbose.err;
}

// Empty lines and lines of blanks (the line an editor leaves at the end, CR
// LF ones, blank lines before the names or between points) are nothing: no
// point, no warning, by name as through standard input.
TEST_F(TextInputCli, BlankLinesAreNothing) {
  // Every case with a names line reports this same detection, so only the blank lines can change
  // stderr.
  const std::string described = "Column description detected. Parse string is xyz\n";
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {"a blank line at the end", "x y z\n1 2 3\n4 5 6\n\n", {}, described},
      {"CR LF, two at the end", "x,y,z\r\n1,2,3\r\n4,5,6\r\n\r\n\r\n", {}, described},
      {"blanks and a tab between points", "x\ty\tz\n1\t2\t3\n  \t \n4\t5\t6\n", {}, described},
      {"blank lines before the names", "\n   \n# exported\n\nx y z\n1 2 3\n4 5 6\n", {}, described},
      {"no names", "1 2 3\n\n \n4 5 6\n\n", {"-iparse", "xyz"}, ""},
  };
  for (const auto& c : cases) {
    // Each case runs once by name and once through standard input, where "-itxt" is added.
    for (const bool from_stdin : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (from_stdin ? ", standard input" : ""));
      temp.write("p.txt", c.text);
      std::vector<std::string> args = {"-every_nth", "1", "-o", "out.las"};
      if (from_stdin) {
        args.insert(args.end(), {"-stdin", "-itxt"});
      } else {
        args.insert(args.end(), {"-i", "p.txt"});
      }
      args.insert(args.end(), c.options.begin(), c.options.end());
      const ToolResult r = run(args, from_stdin ? c.text : "");
      EXPECT_EQ(r.exit_code, 0);
      // Exactly two points counted in every case, so no blank line became a point.
      EXPECT_EQ(r.err, c.err + "counted 2 points in populate pass.\n" + DONE);
      EXPECT_EQ(coordinates(output()), (std::vector<std::array<double, 3>>{{1, 2, 3}, {4, 5, 6}}));
    }
  }
  // A blank line after the last PTS point is not counted against the count line "2", so no
  // end-of-file warning.
  temp.write("p.pts", "2\n1 2 3 0\n4 5 6 1\n\n");
  const ToolResult r = run({"-i", "p.pts", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "counted 2 points in populate pass.\n" + DONE);
  EXPECT_EQ(coordinates(output()), (std::vector<std::array<double, 3>>{{1, 2, 3}, {4, 5, 6}}));
}

TEST_F(TextInputCli, PtsCutShort) {
  // The count line says 5 but only two points follow.
  temp.write("p.pts", "5\n1 2 3 0\n4 5 6 1\n");
  for (const char* mode : {"-every_nth", "-step"}) {
    SCOPED_TRACE(mode);
    const ToolResult r =
        run({"-i", "p.pts", "-ipts", "-iparse", "xyzi", mode, mode[1] == 'e' ? "1" : "0.001", "-o", "out.las"});
    EXPECT_EQ(r.exit_code, 1);
    // One warning in each mode: the voxel run, reading the file again, does not repeat it.
    EXPECT_EQ(r.err,
              "WARNING: end-of-file after 2 of 5 points for 'p.pts'\n"
              "counted 2 points in populate pass.\n" +
                  DONE);
    EXPECT_EQ(coordinates(output()), (std::vector<std::array<double, 3>>{{1, 2, 3}, {4, 5, 6}}));
  }
}

// Returns beyond the bits of the point are held to the largest it has, as
// classes are, never wrapped (9 in three bits would read as 1), and said of.
TEST_F(TextInputCli, ReturnsAreClampedNotWrapped) {
  struct Case {
    const char* name;
    const char* parse_string;
    std::string text;
    int format;
    uint8_t return_number, number_of_returns;
    int largest;
  } cases[] = {
      {"three bits", "xyzrn", "1 2 3 9 12\n", 0, 7, 7, 7},
      {"four bits", "xyzorn", "1 2 3 0 17 20\n", 6, 15, 15, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    temp.write("p.txt", c.text);
    const ToolResult r = run({"-i", "p.txt", "-iparse", c.parse_string, "-every_nth", "1", "-o", "out.las"});
    const std::string largest = std::to_string(c.largest);
    // The given return number, 9 or 17, as the warning quotes it.
    const std::string said = c.format == 0 ? std::string(" 9 ") : std::string(" 17 ");
    const std::string returns = "WARNING: return number" + said + "is larger than " + largest + ". clamping ...\n";
    const std::string counts = "WARNING: number of returns of given pulse " + std::string(c.format == 0 ? "12" : "20") +
                               " is larger than " + largest + ". clamping ...\n";
    EXPECT_EQ(r.exit_code, 1);
    // The populate pass reads the return number, the tool's two passes both.
    EXPECT_EQ(r.err, returns + "counted 1 points in populate pass.\n" + returns + counts + returns + counts + DONE);
    const lasfix::Parsed out = output();
    EXPECT_EQ(out.header.point_data_format, c.format);
    ASSERT_EQ(out.points.size(), 1u);
    EXPECT_EQ(out.points[0].return_number, c.return_number);
    EXPECT_EQ(out.points[0].number_of_returns, c.number_of_returns);
  }
}

TEST_F(TextInputCli, DescriptionAndPrecedence) {
  // The names are separated by commas, the points by blanks; the description still yields xyzi.
  temp.write("p.txt", "x,y,z,intensity\n1 2 3 4\n");
  ToolResult r = run({"-i", "p.txt", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "Column description detected. Parse string is xyzi\ncounted 1 points in populate pass.\n" + DONE);
  EXPECT_EQ(output().points.at(0).intensity, 4);
  // A user parse string wins over the detected one: the warning gives exit code 1 and the fourth
  // column is no longer read, so intensity is 0.
  r = run({"-i", "p.txt", "-iparse", "xyz", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "Column description detected. Parse string is xyzi\n"
            "WARNING: input parse string is 'xyz' but the column description produced 'xyzi'. User input has the "
            "precedence.\ncounted 1 points in populate pass.\n" +
                DONE);
  EXPECT_EQ(output().points.at(0).intensity, 0);
}

TEST_F(TextInputCli, BadInput) {
  temp.write("p.txt", "1 2 3 4\n");
  temp.write("empty.txt", "a b c\n");
  // A PTX file that ends after its first data lines, before its header is whole.
  temp.write("short.ptx", "2\n3\n0 0 0\n1 0 0\n");
  temp.write("count.pts", "abc\n1 2 3\n");
  temp.write("points.pts", "1 2 3 4\n5 6 7 8\n");
  temp.write("half.pts", "2.5\n1 2 3\n4 5 6\n");
  // The header's first two characters are dropped and "2 x" put before the rest, so the first line
  // holds a word after its number.
  temp.write("word.ptx", "2 x\n" + txtfix::ptx_header({2, 1}).substr(2) + "1 2 3 0.5\n4 5 6 1\n");
  temp.write("hsv.txt", "x y z HSV_H HSV_S\n1 2 3 4 5\n");
  // The ".gz" ending alone leads to refusal, whatever the file holds.
  temp.write("p.txt.gz", "1 2 3\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string stdin_data;
    int exit_code;
    std::string err;
  } cases[] = {
      {"unknown letter", {"-i", "p.txt", "-iparse", "xyzq"}, "", 3,
       "ERROR: unknown symbol 'q' in parse string. valid are" + std::string(
           "\n       'x' : the <x> coordinate")},
      {"attribute not described", {"-i", "p.txt", "-iparse", "xyz3"}, "", 3,
       "ERROR: extra bytes attribute '3' was not described.\n"},
      {"nothing parsable", {"-i", "empty.txt", "-errors_ignore"}, "", 3,
       "WARNING: cannot parse 'a b c' with 'xyz'. skipping ...\nERROR: could not parse any lines with 'xyz'\n"
       "ERROR: cannot open lasreadertxt with file name 'empty.txt'\nERROR: could not open lasreader\n"},
      {"PTS count", {"-i", "count.pts", "-ipts"}, "", 3, "ERROR: parsing number of points for '-ipts' in 'count.pts'\n"},
      // A count line is one integer and nothing else, also from a stream.
      {"PTS without count line", {"-i", "points.pts", "-ipts", "-iparse", "xyzi"}, "", 3,
       "ERROR: parsing number of points for '-ipts' in 'points.pts'\n"},
      {"PTS count 2.5", {"-i", "half.pts", "-ipts"}, "", 3, "ERROR: parsing number of points for '-ipts' in 'half.pts'\n"},
      {"PTS from stdin without count line", {"-stdin", "-itxt", "-ipts"}, "1 2 3 4\n5 6 7 8\n", 3,
       "ERROR: parsing number of points for '-ipts' in 'stdin'\n"},
      // Under "-iptx" the first line is a count, not a column description.
      {"PTX count with a word", {"-i", "word.ptx", "-iptx", "-iparse", "xyzi"}, "", 3, "ERROR: parsing number of cols\n"},
      {"PTX header cut", {"-i", "short.ptx", "-iptx"}, "", 3, "ERROR: reading line with rotation row 1\n"},
      {"HSV group", {"-i", "hsv.txt"}, "", 3, "ERROR: column 'HSV_H' is not followed by 'HSV_S' and 'HSV_V'\n"},
      {"gzipped", {"-i", "p.txt.gz"}, "", 3, "ERROR: no support for gzipped input\n"},
      {"PTS ends early", {"-stdin", "-itxt", "-ipts"}, "5\n1 2 3\n4 5 6\n7 8 9\n1 1 1\n", 1,
       "WARNING: end-of-file after 4 of 5 points for 'stdin'\n"
       "counted 4 points in populate pass.\n" + DONE},
      {"parse string missing", {"-i", "p.txt", "-iparse"}, "", 3, "ERROR: '-iparse' needs 1 argument: string\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // Only this case keeps "-iparse" as the last argument, so it has no value; any other case
    // would have "-every_nth" taken as its string.
    if (std::string(c.name) != "parse string missing") {
      args.insert(args.end(), {"-every_nth", "1", "-o", "out.las"});
    }
    const ToolResult r = run(args, c.stdin_data);
    EXPECT_EQ(r.exit_code, c.exit_code);
    // The list of valid symbols is long; only its first line and its last line are compared.
    if (std::string(c.name) == "unknown letter") {
      EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
      const std::string last = "\n   '(HSL)' : the RGB colors in the hsv color model coded in [0,360|0,100|0,100]\n";
      EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

}  // namespace
