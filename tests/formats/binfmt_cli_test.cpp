// QFIT and BIN input, and QFIT, BIN and VRML output, through the built
// voxsifter: inputs built and outputs parsed by the independent fixture code
// (binfix for QFIT and BIN, lasfix for LAS). "-every_nth 1" shows the reader's
// points as they are; the voxel runs read every input twice and must see the
// same points both times.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/binfmt_fixture.hpp"
#include "support/header_scan.hpp"
#include "support/las_fixture.hpp"
#include "support/lax_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

using binfix::BinFile;
using binfix::BinPoint;
using binfix::QfitFile;
using binfix::QfitWords;

class BinfmtCliTest : public ::testing::Test {
 protected:
  TempDir dir;
  ToolResult run(const std::vector<std::string>& args) {
    ToolRun r;
    r.args = args;
    r.cwd = dir.path();
    return run_tool(r);
  }
  // A run that must write `out` without a message.
  void run_done(const std::vector<std::string>& args, const std::string& out) {
    const ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(without_times(r.err), "done with '" + out + "'. total time T sec.\n");
  }
  // The LAS output of such a run.
  lasfix::Parsed las_of(const std::vector<std::string>& args, const std::string& out = "out.las") {
    run_done(args, out);
    return lasfix::parse(dir.read(out));
  }
};

QfitFile qfit_of(uint32_t count, int32_t length = 40, bool big_endian = false) {
  QfitFile f;
  f.record_length = length;
  f.big_endian = big_endian;
  for (uint32_t i = 0; i < count; i++) f.records.push_back(binfix::qfit_record(i));
  return f;
}

// The LAS point a QFIT record gives.
lasfix::Point las_point_of(const QfitWords& w, int32_t length) {
  lasfix::Point p;
  p.gps_time = w[0] * 0.001;
  p.Y = w[1];
  p.X = w[2] > 180000000 ? w[2] - 360000000 : w[2];
  p.Z = w[3];
  p.intensity = (uint16_t)w[5];
  const float angle = w[6] * 0.001f - 180.0f;
  p.scan_angle = (int16_t)(angle <= -128 ? -128 : angle >= 127 ? 127 : std::lround(angle));
  for (int k : {6, 7, 8}) p.extra_bytes.append((const char*)&w[k], 4);
  if (length == 48) p.extra_bytes += (char)(uint8_t)w[10];
  return p;
}

// ------------------------------------------------------------------ QFIT input

// Every record length in both byte orders: the points, the record length,
// the attributes and the keys of the output.
TEST_F(BinfmtCliTest, QfitInput) {
  for (const int32_t length : {40, 48, 56}) {
    for (const bool big_endian : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (big_endian ? " be" : " le"));
      const QfitFile f = qfit_of(12, length, big_endian);
      dir.write("f.qi", f.bytes());
      const lasfix::Parsed out = las_of({"-i", "f.qi", "-every_nth", "1", "-o", "out.las"});
      EXPECT_EQ(out.header.point_data_format, 1);
      EXPECT_EQ(*out.header.point_data_record_length, length == 48 ? 41 : 40);
      ASSERT_EQ(out.points.size(), 12u);
      for (size_t i = 0; i < 12; i++) EXPECT_EQ(out.points[i], las_point_of(f.records[i], length)) << i;
      expect_header_matches_points(out);
      bool keys = false;
      for (const lasfix::Vlr& v : out.vlrs) {
        if (v.user_id != "LASF_Projection" || v.record_id != 34735) continue;
        keys = true;
        const uint16_t expected[] = {1, 1, 0, 4, 1024, 0, 1, 2, 2048, 0, 1, 4326, 4099, 0, 1, 9001, 4096, 0, 1, 5030};
        ASSERT_EQ(v.payload.size(), sizeof(expected));
        EXPECT_EQ(v.payload, std::string((const char*)expected, sizeof(expected)));
      }
      EXPECT_TRUE(keys);
    }
  }
}

// Voxels finer than the points: every point survives the two passes, as the
// reader gives them the second time after its reopen.
TEST_F(BinfmtCliTest, QfitVoxelRun) {
  QfitFile f = qfit_of(120);
  // A longitude word just past half a circle.
  f.records[7][2] = 180000001;
  dir.write("f.qi", f.bytes());
  const lasfix::Parsed all = las_of({"-i", "f.qi", "-every_nth", "1", "-o", "all.las"}, "all.las");
  ASSERT_EQ(all.points.size(), 120u);
  EXPECT_EQ(all.points[7].X, -179999999);
  // The box of the open is that of every record: no point lies beyond it.
  run_done({"-i", "f.qi", "-step", "0.001", "-o", "out.las"}, "out.las");
  const lasfix::Parsed out = lasfix::parse(dir.read("out.las"));
  EXPECT_EQ(out.points, all.points);
  expect_header_matches_points(out);
}

// ------------------------------------------------------------------ BIN input

TEST_F(BinfmtCliTest, BinInput) {
  struct Case {
    int32_t version, time, color;
    uint8_t format;
  } cases[] = {{20010712, 0, 0, 0}, {20010712, 1, 0, 1}, {20020715, 0, 1, 2}, {20020715, 1, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    BinFile f;
    f.version = c.version;
    f.time = c.time;
    f.color = c.color;
    f.units = 1000;
    f.origin_x = 5000;
    for (uint32_t i = 0; i < 15; i++) f.points.push_back(binfix::bin_point(i));
    f.points[0].X = 12000;
    f.points[1].echo = 3;
    dir.write("f.bin", f.bytes());
    const lasfix::Parsed out = las_of({"-i", "f.bin", "-every_nth", "1", "-o", "out.las"});
    EXPECT_EQ(out.header.point_data_format, c.format);
    EXPECT_EQ(out.header.x_scale_factor, 0.001);
    EXPECT_EQ(out.header.x_offset, -5.0);
    ASSERT_EQ(out.points.size(), 15u);
    EXPECT_EQ(out.points[0].X, 12000);  // x 7.0
    EXPECT_EQ(out.points[1].return_number, 2);
    EXPECT_EQ(out.points[1].number_of_returns, 2);
    for (size_t i = 0; i < 15; i++) {
      EXPECT_EQ(out.points[i].Y, f.points[i].Y);
      EXPECT_EQ(out.points[i].classification, f.points[i].code & 31);
      if (c.color) {
        EXPECT_EQ(out.points[i].red, f.points[i].red * 256);
      }
    }
    expect_header_matches_points(out);
  }
}

// "-rescale" re-expresses the integers of the file.
TEST_F(BinfmtCliTest, BinInputRescaled) {
  BinFile f;
  f.units = 1000;
  for (int32_t X : {12344, 12346, -7}) {
    BinPoint p;
    p.X = X;
    p.Z = X * 10;
    f.points.push_back(p);
  }
  dir.write("f.bin", f.bytes());
  const lasfix::Parsed out =
      las_of({"-i", "f.bin", "-rescale", "0.01", "0.01", "0.01", "-every_nth", "1", "-o", "out.las"});
  EXPECT_EQ(out.header.x_scale_factor, 0.01);
  EXPECT_EQ(out.header.z_scale_factor, 0.01);
  ASSERT_EQ(out.points.size(), 3u);
  EXPECT_EQ(out.points[0].X, 1234);
  EXPECT_EQ(out.points[1].X, 1235);
  EXPECT_EQ(out.points[2].X, -1);
  EXPECT_EQ(out.points[0].Z, 12344);
  // Voxels of 1 cm: the same points in both passes, all in the box of the
  // open.
  run_done({"-i", "f.bin", "-rescale", "0.01", "0.01", "0.01", "-step", "0.01", "-o", "voxel.las"}, "voxel.las");
  EXPECT_EQ(lasfix::parse(dir.read("voxel.las")).points, out.points);
}

// Records past what the header counts (BIN) and a partial record at the end
// (QFIT) are not read: said once per file, in one pass or two.
TEST_F(BinfmtCliTest, RecordsBeyondTheCountOrCut) {
  BinFile bin;
  for (uint32_t i = 0; i < 200; i++) bin.points.push_back(binfix::bin_point(i));
  bin.number_of_points = 3;
  dir.write("f.bin", bin.bytes());
  QfitFile qfit = qfit_of(12);
  qfit.tail = std::string(25, '\x01');
  dir.write("f.qi", qfit.bytes());
  const std::string qfit_size = std::to_string(qfit.bytes().size());
  struct Case {
    const char* input;
    std::string warning;
    size_t points;
  } cases[] = {
      {"f.bin", "197 records of 'f.bin' follow the 3 its header counts. they are not read", 3},
      {"f.qi",
       "end-of-file after " + qfit_size + " of " + std::to_string(qfit.bytes().size() - 25 + 40) + " bytes for 'f.qi'",
       12},
  };
  for (const Case& c : cases) {
    for (const bool voxels : {false, true}) {
      SCOPED_TRACE(std::string(c.input) + (voxels ? " voxels" : " every point"));
      const ToolResult r =
          run({"-i", c.input, "-o", "out.las", voxels ? "-step" : "-every_nth", voxels ? "0.000001" : "1"});
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(without_times(r.err), "WARNING: " + c.warning + "\ndone with 'out.las'. total time T sec.\n");
      EXPECT_EQ(lasfix::parse(dir.read("out.las")).points.size(), c.points);
    }
  }
}

// New scale factors or offsets that put the points' box beyond 32 bits are
// refused before anything is written, a box of every point.
TEST_F(BinfmtCliTest, RescaleBeyond32Bits) {
  BinFile bin;
  bin.units = 1000;
  bin.origin_x = -500000000, bin.origin_y = -5400000000.0;
  for (uint32_t i = 0; i < 30; i++) bin.points.push_back(binfix::bin_point(i));
  dir.write("f.bin", bin.bytes());
  dir.write("f.qi", qfit_of(30).bytes());
  struct Case {
    const char* input;
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {"f.bin",
       {"-rescale", "1e-9", "1e-9", "1e-9"},
       "x extent from 500012 to 500013 of 'f.bin' does not fit 32-bit integers with scale factor 1e-09 and offset "
       "500000. set a coarser scale factor for x with '-rescale'"},
      {"f.bin",
       {"-reoffset", "0", "0", "-1e7"},
       "y extent from 5.4e+06 to 5.4e+06 of 'f.bin' does not fit 32-bit integers with scale factor 0.001 and offset "
       "0. set a coarser scale factor for y with '-rescale'"},
      {"f.qi",
       {"-rescale", "1e-9", "1e-9", "1e-9"},
       "x extent from -9.99877 to 10.0346 of 'f.qi' does not fit 32-bit integers with scale factor 1e-09 and offset 0. set a "
       "coarser scale factor for x with '-rescale'"},
      {"f.qi",
       {"-reoffset", "0", "0", "-1e7"},
       "z extent from 1.5 to 1.703 of 'f.qi' does not fit 32-bit integers with scale factor 0.001 and offset -1e+07. "
       "set a coarser scale factor for z with '-rescale'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.options[0]);
    std::vector<std::string> args = {"-i", c.input, "-every_nth", "1", "-o", "out.las"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::remove(dir.file("out.las").c_str());
    const ToolResult r = run(args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "ERROR: " + c.err + "\n");
    EXPECT_FALSE(dir.exists("out.las"));
  }

  // Record 7, far above the others and not among the records a sample
  // reads, does not fit the new z grid.
  QfitFile qfit = qfit_of(120);
  qfit.records[7][3] = 2000000000;  // 2000 km
  dir.write("f.qi", qfit.bytes());
  for (const bool voxels : {false, true}) {
    SCOPED_TRACE(voxels ? "voxels" : "every point");
    std::remove(dir.file("out.las").c_str());
    const ToolResult r = run({"-i", "f.qi", "-rescale", "0.000001", "0.000001", "0.0001", "-o", "out.las",
                              voxels ? "-step" : "-every_nth", voxels ? "0.000001" : "1"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err,
              "ERROR: z extent from 1.5 to 2e+06 of 'f.qi' does not fit 32-bit integers with scale factor 0.0001 and "
              "offset 0. set a coarser scale factor for z with '-rescale'\n");
    EXPECT_FALSE(dir.exists("out.las"));
  }
}

// The flight-line ID of "-faf" is the header's and every point's in both
// passes, also where the second pass opens the file again (BIN).
TEST_F(BinfmtCliTest, FlightlineIdSurvivesTheSecondPass) {
  BinFile bin;
  for (uint32_t i = 0; i < 30; i++) bin.points.push_back(binfix::bin_point(i));
  dir.write("f.bin", bin.bytes());
  dir.write("f.qi", qfit_of(30).bytes());
  for (const char* name : {"f.bin", "f.qi"}) {
    SCOPED_TRACE(name);
    const ToolResult r = run({"-i", name, "-faf", "7", "-step", "0.001", "-o", "out.las"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(without_times(r.err), "done with 'out.las'. total time T sec.\n");
    const lasfix::Parsed out = lasfix::parse(dir.read("out.las"));
    EXPECT_EQ(out.header.file_source_ID, 7);
    ASSERT_EQ(out.points.size(), 30u);
    for (const lasfix::Point& p : out.points) EXPECT_EQ(p.point_source_ID, 7);
  }
}

// A .lax index next to a BIN or QFIT file serves area queries: only the runs
// of its cells are read (here an index that puts the last points in a far
// cell), in the one pass of -every_nth and in both voxel passes (the second
// opens the file again and keeps the index).
TEST_F(BinfmtCliTest, IndexServesAreaQueries) {
  BinFile bin;
  bin.units = 100;
  QfitFile qfit;
  for (int i = 0; i < 6; i++) {
    BinPoint p;
    p.X = 1000 + 100 * i;  // 10 to 15
    p.Y = 1000;
    bin.points.push_back(p);
    QfitWords w{};
    w[1] = 10000000;                // 10 degrees
    w[2] = 10000000 + 1000000 * i;  // 10 to 15 degrees
    qfit.records.push_back(w);
  }
  // A seventh point far off, at 90 90, in cell 20 of the index. Points 4 and
  // 5 are listed in that cell too, after it: a query of the near cells
  // through the index misses them, which shows the index served it. The
  // check of where an index places points reads the first point a cell
  // lists, which lies in its cell.
  BinPoint far;
  far.X = 9000;
  far.Y = 9000;
  bin.points.push_back(far);
  QfitWords far_words{};
  far_words[1] = 90000000;
  far_words[2] = 90000000;
  qfit.records.push_back(far_words);
  laxfix::Lax lax;
  lax.cells = {{5, {{0, 3}}}, {20, {{6, 6}, {4, 5}}}};
  for (const char* name : {"f.bin", "f.qi"}) {
    SCOPED_TRACE(name);
    dir.write(name, std::string(name) == "f.bin" ? bin.bytes() : qfit.bytes());
    const lasfix::Parsed all = las_of({"-i", name, "-inside", "0", "0", "50", "50", "-every_nth", "1", "-o", "out.las"});
    EXPECT_EQ(all.points.size(), 6u);
    dir.write("f.lax", lax.bytes());
    for (const char* mode : {"-every_nth", "-step"}) {
      SCOPED_TRACE(mode);
      const ToolResult r =
          run({"-i", name, "-inside", "0", "0", "50", "50", mode, mode[1] == 'e' ? "1" : "0.001", "-o", "out.las"});
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(without_times(r.err), "done with 'out.las'. total time T sec.\n");
      EXPECT_EQ(lasfix::parse(dir.read("out.las")).points.size(), 4u);
    }
    std::remove(dir.file("f.lax").c_str());
  }
}

// ------------------------------------------------------------------ outputs

// QFIT output read back gives the points it was made of.
TEST_F(BinfmtCliTest, QfitOutputReadsBack) {
  const QfitFile f = qfit_of(30, 48);
  dir.write("f.qi", f.bytes());
  const lasfix::Parsed direct = las_of({"-i", "f.qi", "-every_nth", "1", "-o", "direct.las"}, "direct.las");
  run_done({"-i", "f.qi", "-every_nth", "1", "-o", "out.qi"}, "out.qi");
  const std::string bytes = dir.read("out.qi");
  // -oqi writes 40-byte records, without the pulse width.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x28\0\0\0", 4));
  const binfix::QfitParsed out = binfix::parse_qfit(bytes);
  EXPECT_EQ(out.point_offset, 2 * out.record_length);
  const lasfix::Parsed back = las_of({"-i", "out.qi", "-every_nth", "1", "-o", "back.las"}, "back.las");
  ASSERT_EQ(back.points.size(), direct.points.size());
  for (size_t i = 0; i < back.points.size(); i++) {
    lasfix::Point expected = direct.points[i];
    expected.extra_bytes.resize(back.points[i].extra_bytes.size());
    EXPECT_EQ(back.points[i], expected) << i;
  }
}

// Points without a scan azimuth attribute (LAS input) get the azimuth whose
// angle is their scan angle rank, (rank + 180) x 1000, within 0 to 360
// degrees: the QFIT reader gives every rank back. The ranks of LAS 1.4
// points are their extended angles rounded half away from zero.
TEST_F(BinfmtCliTest, QfitOutputGivesTheScanAngleBack) {
  struct Case {
    const char* name;
    uint8_t format;
    std::vector<int16_t> angles;  // rank, or 0.006 degree from format 6 on
    std::vector<int32_t> ranks;
  } cases[] = {
      {"every rank", 1, {}, {}},
      {"extended angles", 6,
       {0, 1000, -15000, 2583, 2584, -2583, -2584, 21166, 21250, -21250, -21416, 30000, -30000},
       {0, 6, -90, 15, 16, -15, -16, 127, 127, -128, -128, 127, -128}},
  };
  for (int32_t rank = -128; rank <= 127; rank++) {
    cases[0].angles.push_back((int16_t)rank);
    cases[0].ranks.push_back(rank);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lasfix::LasFile f;
    f.header.version_minor = c.format >= 6 ? 4 : 2;
    f.header.point_data_format = c.format;
    f.header.x_scale_factor = f.header.y_scale_factor = 0.000001;
    for (size_t k = 0; k < c.angles.size(); k++) {
      lasfix::Point p;
      p.X = -70000000 + 1000 * (int32_t)k;  // degrees west of 0
      p.Y = 45000000;
      p.scan_angle = c.angles[k];
      f.points.push_back(p);
    }
    dir.write("in.las", f.bytes());
    run_done({"-i", "in.las", "-every_nth", "1", "-o", "out.qi"}, "out.qi");
    const binfix::QfitParsed out = binfix::parse_qfit(dir.read("out.qi"));
    ASSERT_EQ(out.records.size(), c.ranks.size());
    for (size_t k = 0; k < c.ranks.size(); k++) EXPECT_EQ(out.records[k][6], (c.ranks[k] + 180) * 1000) << k;
    const lasfix::Parsed back = las_of({"-i", "out.qi", "-every_nth", "1", "-o", "back.las"}, "back.las");
    ASSERT_EQ(back.points.size(), c.ranks.size());
    for (size_t k = 0; k < c.ranks.size(); k++) {
      EXPECT_EQ(back.points[k].scan_angle, c.ranks[k]) << k;
      int32_t azimuth;
      memcpy(&azimuth, back.points[k].extra_bytes.data(), 4);
      EXPECT_EQ(azimuth, out.records[k][6]) << k;
    }
  }
}

// BIN output of LAS input: units from the finest scale factor, the count of
// the points written.
TEST_F(BinfmtCliTest, BinOutput) {
  lasfix::LasFile las;
  las.header.x_scale_factor = 0.01;
  las.header.y_scale_factor = 0.01;
  las.header.z_scale_factor = 0.001;
  las.header.x_offset = 500000;
  las.header.y_offset = 4000000;
  for (int i = 0; i < 50; i++) {
    lasfix::Point p;
    p.X = 1234 + 30 * i;  // 500012.34 on
    p.Y = 100 * (i % 7);
    p.Z = 12345 + i;
    las.points.push_back(p);
  }
  dir.write("in.las", las.bytes());
  run_done({"-i", "in.las", "-every_nth", "1", "-o", "all.bin"}, "all.bin");
  const BinFile all = binfix::parse_bin(dir.read("all.bin"));
  EXPECT_EQ(all.units, 1000);
  EXPECT_EQ(all.origin_x, -500000000.0);
  ASSERT_EQ(all.points.size(), 50u);
  EXPECT_EQ(all.points[0].X, 12340);
  EXPECT_EQ(all.points[0].Z, 12345);
  // Thinned: the header holds the number of points written.
  run_done({"-i", "in.las", "-step", "1", "-o", "thin.bin"}, "thin.bin");
  const std::string bytes = dir.read("thin.bin");
  const int32_t count = (int32_t)((uint8_t)bytes[16] | (uint8_t)bytes[17] << 8);
  EXPECT_LT(count, 50);
  EXPECT_GT(count, 0);
  EXPECT_EQ(bytes.size(), 56u + 16u * (size_t)count);
}

// One unit for all three axes, from the finest scale factor, puts a northing
// or a height beyond 32 bits from the origin of the offsets: the origin then
// moves into the header's box (the file carries it, every reader places the
// points right); a box that not even that holds is refused before anything
// is written.
TEST_F(BinfmtCliTest, BinOutputOriginFromTheBox) {
  using XYZ = std::array<double, 3>;
  struct Case {
    const char* name;
    XYZ scale;
    std::vector<XYZ> points;  // on the scale's grid
    std::string err;          // empty: done
    double origin[3];         // kept or moved
  } cases[] = {
      {"scale factors per axis",
       {0.01, 0.01, 0.001},
       {{512345.67, 5123456.78, 101.234}, {587654.32, 5198765.43, 99.5}, {550000, 5150000, 150.001}},
       "",
       {0, -5161111105.0, 0}},
      {"geographic",
       {1e-7, 1e-7, 0.01},
       {{8.1234567, 50.7654321, 210.25}, {8.2, 50.8, 390.5}, {8.15, 50.75, 300}},
       "",
       {0, 0, -3003750000.0}},
      {"a height beyond 32 bits of 1e-7",
       {1e-7, 1e-7, 0.01},
       {{8.1234567, 50.7654321, 0}, {8.2, 50.8, 1000}},
       "ERROR: z extent from 0 to 1000 does not fit 32-bit BIN integers with the finest scale factor 1e-07. set "
       "coarser scale factors with '-rescale'\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lasfix::LasFile las;
    las.header.x_scale_factor = c.scale[0];
    las.header.y_scale_factor = c.scale[1];
    las.header.z_scale_factor = c.scale[2];
    for (const XYZ& xyz : c.points) {
      lasfix::Point p;
      p.X = (int32_t)std::lround(xyz[0] / c.scale[0]);
      p.Y = (int32_t)std::lround(xyz[1] / c.scale[1]);
      p.Z = (int32_t)std::lround(xyz[2] / c.scale[2]);
      las.points.push_back(p);
    }
    dir.write("in.las", las.bytes());
    std::remove(dir.file("out.bin").c_str());
    const ToolResult r = run({"-i", "in.las", "-every_nth", "1", "-o", "out.bin"});
    if (!c.err.empty()) {
      EXPECT_EQ(r.exit_code, 3);
      EXPECT_EQ(r.err, c.err);
      EXPECT_FALSE(dir.exists("out.bin"));
      continue;
    }
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(without_times(r.err), "done with 'out.bin'. total time T sec.\n");
    const BinFile out = binfix::parse_bin(dir.read("out.bin"));
    EXPECT_EQ(out.origin_x, c.origin[0]);
    EXPECT_EQ(out.origin_y, c.origin[1]);
    EXPECT_EQ(out.origin_z, c.origin[2]);
    ASSERT_EQ(out.points.size(), c.points.size());
    const double units = out.units;
    for (size_t i = 0; i < c.points.size(); i++) {
      const BinPoint& p = out.points[i];
      EXPECT_NEAR((p.X - out.origin_x) / units, c.points[i][0], 1e-9) << i;
      EXPECT_NEAR((p.Y - out.origin_y) / units, c.points[i][1], 1e-9) << i;
      EXPECT_NEAR((p.Z - out.origin_z) / units, c.points[i][2], 1e-9) << i;
    }
  }
}

// The origin is that of the points written, not of the header's box: a box
// left stale by the file's writer, or points moved by a transform, keep the
// origin of the offsets wherever it holds the points (an axis with the
// finest scale factor always does), and an axis it cannot hold takes the
// middle of the points' own box. In the one pass of -every_nth as in the two
// of a voxel run.
TEST_F(BinfmtCliTest, BinOutputOriginFromThePointsWritten) {
  using XYZ = std::array<double, 3>;
  struct Case {
    const char* name;
    XYZ scale;
    std::optional<std::array<double, 6>> box;  // max, min of x, y, z the header claims
    std::vector<std::string> options;
    XYZ moved;
    XYZ origin;
  } cases[] = {
      {"stale box, one scale factor",
       {0.01, 0.01, 0.01},
       std::array<double, 6>{6e7, -6e7, 6e7, -6e7, 500, 400},
       {},
       {0, 0, 0},
       {0, 0, 0}},
      {"stale box, finer z",
       {0.01, 0.01, 0.001},
       std::array<double, 6>{6e6, 5e5, 6e6, 5e5, 500, 0},
       {},
       {0, 0, 0},
       {0, -5123055125.0, 0}},
      {"moved south", {0.01, 0.01, 0.001}, std::nullopt, {"-translate_xyz", "0", "-5000000", "0"}, {0, -5e6, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    lasfix::LasFile las;
    las.header.x_scale_factor = c.scale[0];
    las.header.y_scale_factor = c.scale[1];
    las.header.z_scale_factor = c.scale[2];
    std::vector<XYZ> points;
    for (int i = 0; i < 50; i++) {
      points.push_back({636000 + 1.5 * i, 5123000 + 2.25 * i, 400 + 0.01 * i});
      lasfix::Point p;
      p.X = (int32_t)std::lround(points.back()[0] / c.scale[0]);
      p.Y = (int32_t)std::lround(points.back()[1] / c.scale[1]);
      p.Z = (int32_t)std::lround(points.back()[2] / c.scale[2]);
      las.points.push_back(p);
    }
    if (c.box) {
      las.header.max_x = (*c.box)[0], las.header.min_x = (*c.box)[1];
      las.header.max_y = (*c.box)[2], las.header.min_y = (*c.box)[3];
      las.header.max_z = (*c.box)[4], las.header.min_z = (*c.box)[5];
    }
    dir.write("in.las", las.bytes());
    for (const char* mode : {"-every_nth", "-step"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      std::vector<std::string> args = {"-i", "in.las", mode, "1", "-o", "out.bin"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      run_done(args, "out.bin");
      const BinFile out = binfix::parse_bin(dir.read("out.bin"));
      EXPECT_EQ(out.origin_x, c.origin[0]);
      EXPECT_EQ(out.origin_y, c.origin[1]);
      EXPECT_EQ(out.origin_z, c.origin[2]);
      ASSERT_EQ(out.points.size(), points.size());
      const double units = out.units;
      for (size_t i = 0; i < points.size(); i++) {
        const BinPoint& p = out.points[i];
        EXPECT_NEAR((p.X - out.origin_x) / units, points[i][0] + c.moved[0], 1e-6) << i;
        EXPECT_NEAR((p.Y - out.origin_y) / units, points[i][1] + c.moved[1], 1e-6) << i;
        EXPECT_NEAR((p.Z - out.origin_z) / units, points[i][2] + c.moved[2], 1e-6) << i;
      }
    }
  }
}

// A scale factor that is the inverse of a whole number gives that number of
// units (1 / 0.00001 is just below 100000 in floating point): the file reads
// back with the scale factors and offsets written.
TEST_F(BinfmtCliTest, BinOutputUnitsOfTheScaleFactor) {
  lasfix::LasFile las;
  las.header.x_scale_factor = las.header.y_scale_factor = 0.00001;
  las.header.z_scale_factor = 0.01;
  las.header.x_offset = 8;
  las.header.y_offset = 50;
  for (int i = 0; i < 5; i++) {
    lasfix::Point p;
    p.X = 12345 + i;
    p.Y = -6789 - i;
    p.Z = 10000 + i;
    las.points.push_back(p);
  }
  dir.write("in.las", las.bytes());
  run_done({"-i", "in.las", "-every_nth", "1", "-o", "out.bin"}, "out.bin");
  const BinFile bin = binfix::parse_bin(dir.read("out.bin"));
  EXPECT_EQ(bin.units, 100000);
  EXPECT_EQ(bin.origin_x, -800000.0);
  EXPECT_EQ(bin.origin_y, -5000000.0);
  const lasfix::Parsed back = las_of({"-i", "out.bin", "-every_nth", "1", "-o", "back.las"}, "back.las");
  EXPECT_EQ(back.header.x_scale_factor, 0.00001);
  EXPECT_EQ(back.header.x_offset, 8.0);
  EXPECT_EQ(back.header.y_offset, 50.0);
  ASSERT_EQ(back.points.size(), 5u);
  for (size_t i = 0; i < 5; i++) {
    EXPECT_EQ(back.points[i].X, las.points[i].X);
    EXPECT_EQ(back.points[i].Y, las.points[i].Y);
    EXPECT_EQ(back.points[i].Z, las.points[i].Z * 1000);  // z in steps of 0.00001
  }
}

// Intensities, flight lines and classes beyond the 14, 8 and 5 bits of the
// record are clamped to the largest value there and counted, as x, y, z and
// time are; those that fit are written as they are.
TEST_F(BinfmtCliTest, BinOutputNarrowFieldsAreClamped) {
  lasfix::LasFile las;
  las.header.version_minor = 4;
  las.header.point_data_format = 6;
  struct Fields {
    uint16_t intensity, line;
    uint8_t classification;
    uint16_t written_intensity;
    uint8_t written_line, written_code;
  } fields[] = {
      {40000, 1001, 40, 16383, 255, 31},
      {16383, 255, 31, 16383, 255, 31},
      {16384, 256, 32, 16383, 255, 31},
      {100, 7, 2, 100, 7, 2},
  };
  for (const Fields& f : fields) {
    lasfix::Point p;
    p.intensity = f.intensity;
    p.point_source_ID = f.line;
    p.classification = f.classification;
    las.points.push_back(p);
  }
  dir.write("in.las", las.bytes());
  const ToolResult r = run({"-i", "in.las", "-every_nth", "1", "-o", "out.bin"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(without_times(r.err),
            "WARNING: 2 values of intensity did not fit 14 bits and were clamped\n"
            "WARNING: 2 values of point_source_ID did not fit 8 bits and were clamped\n"
            "WARNING: 2 values of classification did not fit 5 bits and were clamped\n"
            "done with 'out.bin'. total time T sec.\n");
  const BinFile out = binfix::parse_bin(dir.read("out.bin"));
  ASSERT_EQ(out.points.size(), std::size(fields));
  for (size_t i = 0; i < std::size(fields); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out.points[i].intensity, fields[i].written_intensity);
    EXPECT_EQ(out.points[i].line, fields[i].written_line);
    EXPECT_EQ(out.points[i].code, fields[i].written_code);
  }
}

// A BIN file of no points, written by the tool, reads as an empty file,
// whatever origin it carries.
TEST_F(BinfmtCliTest, EmptyBinReadsBack) {
  lasfix::LasFile las;
  las.header.x_offset = 500000;
  las.header.y_offset = 5000000;
  dir.write("in.las", las.bytes());
  run_done({"-i", "in.las", "-every_nth", "1", "-o", "empty.bin"}, "empty.bin");
  const BinFile bin = binfix::parse_bin(dir.read("empty.bin"));
  EXPECT_EQ(bin.points.size(), 0u);
  EXPECT_EQ(bin.origin_y, -500000000.0);
  for (const char* mode : {"-every_nth", "-step"}) {
    SCOPED_TRACE(mode);
    const lasfix::Parsed back = las_of({"-i", "empty.bin", mode, "1", "-o", "back.las"}, "back.las");
    EXPECT_EQ(back.points.size(), 0u);
    EXPECT_EQ(back.header.y_offset, 0.0);
    EXPECT_EQ(back.header.max_y, 0.0);
  }
}

// BIN and QFIT files have no box: the box is that of every point, so that
// the voxels of a run lie on the grid of the points' own box and no point
// lies beyond it (here the tool's own BIN output of 2000 points, of which a
// sample of the open held less than a third).
TEST_F(BinfmtCliTest, BoxOfEveryPoint) {
  lasfix::LasFile las;
  for (int i = 0; i < 2000; i++) {
    lasfix::Point p;
    p.X = (i * 7919) % 100000 - 50000;
    p.Y = (i * 104729) % 100000 - 50000;
    p.Z = (i * 31) % 5000;
    las.points.push_back(p);
  }
  dir.write("in.las", las.bytes());
  run_done({"-i", "in.las", "-every_nth", "1", "-o", "f.bin"}, "f.bin");
  QfitFile qfit = qfit_of(2000);
  for (uint32_t i = 0; i < 2000; i++) qfit.records[i][3] = (int32_t)((i * 7919) % 100000);
  dir.write("f.qi", qfit.bytes());
  for (const char* input : {"f.bin", "f.qi"}) {
    SCOPED_TRACE(input);
    const lasfix::Parsed all = las_of({"-i", input, "-every_nth", "1", "-o", "all.las"}, "all.las");
    const lasfix::Parsed out = las_of({"-i", input, "-step", "0.000001", "-o", "out.las"});
    EXPECT_EQ(out.points, all.points);
    expect_header_matches_points(out);
  }
}

TEST_F(BinfmtCliTest, VrmlOutput) {
  lasfix::LasFile las;
  las.header.point_data_format = 3;
  lasfix::Point p;
  p.red = 65535;
  p.green = 4660;
  p.blue = 200;
  las.points = {p};
  dir.write("in.las", las.bytes());
  run_done({"-i", "in.las", "-every_nth", "1", "-o", "out.wrl"}, "out.wrl");
  // Viewers need the header line first.
  EXPECT_EQ(dir.read("out.wrl").substr(0, 24), "#VRML V2.0 utf8\nShape {\n");
  EXPECT_NE(dir.read("out.wrl").find("\t\tcolor Color {\n\t\t\tcolor [\n1.00 0.07 0.00\n"), std::string::npos);
  las.header.point_data_format = 1;
  dir.write("in.las", las.bytes());
  const ToolResult r = run({"-i", "in.las", "-every_nth", "1", "-oparse", "xyzRGB", "-o", "out.wrl"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(without_times(r.err), "WARNING: points do not have RGB colors\ndone with 'out.wrl'. total time T sec.\n");
  EXPECT_NE(dir.read("out.wrl").find("emissiveColor .5 .2 .7"), std::string::npos);
}

// The format options and the name: an extension from the format, or the
// format's extension in place of the name's.
TEST_F(BinfmtCliTest, OutputNamesByFormat) {
  dir.write("f.bin", [] {
    BinFile f;
    f.points.push_back(binfix::bin_point(0));
    return f.bytes();
  }());
  run_done({"-i", "f.bin", "-every_nth", "1", "-o", "f0", "-obin"}, "f0.bin");
  EXPECT_EQ(binfix::parse_bin(dir.read("f0.bin")).points.size(), 1u);
  EXPECT_FALSE(dir.exists("f0.las"));
  dir.write("g.qi", qfit_of(1).bytes());
  run_done({"-i", "g.qi", "-every_nth", "1", "-oqi", "-o", "g3"}, "g3.qi");
  EXPECT_EQ(binfix::parse_qfit(dir.read("g3.qi")).records.size(), 1u);
}

TEST_F(BinfmtCliTest, OutputsThatCannotBeWritten) {
  dir.write("f.qi", qfit_of(40).bytes());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    long long limit;
    std::string err;
  } cases[] = {
      {"missing directory", {"-o", "nodir/x.wrl"}, -1,
       "ERROR: cannot open file 'nodir/x.wrl' for write: no such folder\n"},
      {"missing directory, going on",
       {"-o", "nodir/x.wrl", "-errors_ignore"},
       -1,
       "ERROR: cannot open file 'nodir/x.wrl' for write: no such folder\n"
       "ERROR: cannot open laswriterwrl with file name 'nodir/x.wrl'\n"
       "ERROR: could not open laswriter\n"},
      {"full disk, bin", {"-o", "x.bin"}, 100,
       "ERROR: writing the output failed for 'x.bin': the limit of a file's size was reached\n"},
      {"full disk, qfit", {"-o", "x.qi"}, 100,
       "ERROR: writing the output failed for 'x.qi': the limit of a file's size was reached\n"},
      {"full disk, vrml", {"-o", "x.wrl"}, 100,
       "ERROR: writing the output failed for 'x.wrl': the limit of a file's size was reached\n"},
      {"over the input", {"-o", "f.qi"}, -1, "ERROR: input and output file name are identical\n"},
      {"device that takes nothing, bin", {"-o", "/dev/full", "-obin"}, -1, "ERROR: writing the output failed for '/dev/full': the disk is full\n"},
      {"device that takes nothing, qfit", {"-oqi", "-o", "/dev/full"}, -1, "ERROR: writing the output failed for '/dev/full': the disk is full\n"},
      {"device that takes nothing, vrml", {"-owrl", "-o", "/dev/full"}, -1, "ERROR: writing the output failed for '/dev/full': the disk is full\n"},
  };
  const bool have_full = access("/dev/full", W_OK) == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!have_full && std::string(c.name).find("device") == 0) continue;
    ToolRun r;
    r.args = {"-i", "f.qi", "-every_nth", "1"};
    r.args.insert(r.args.end(), c.args.begin(), c.args.end());
    r.cwd = dir.path();
    r.file_size_limit = c.limit;
    const ToolResult result = run_tool(r);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(without_times(result.err), c.err);
    for (const char* name : {"x.bin", "x.qi", "x.wrl"}) EXPECT_FALSE(dir.exists(name)) << name;
    EXPECT_EQ(dir.read("f.qi"), qfit_of(40).bytes());
  }
}

}  // namespace
