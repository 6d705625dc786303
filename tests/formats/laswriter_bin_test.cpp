// The BIN writer, its bytes parsed by the independent fixture parser: units
// and origin from the finest scale factor, both record sizes with echo,
// line and intensity, time and colour by point format, the count patched at
// close (or the error where it cannot be), refused scalings, clamped fields,
// lost output, and a round trip through the reader.
#include "formats/laswriter_bin.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/bytestreamout_array.hpp"
#include "core/lasheader.hpp"
#include "core/laspoint.hpp"
#include "formats/lasreader_bin.hpp"
#include "support/binfmt_fixture.hpp"
#include "support/halting_off.hpp"
#include "support/temp_dir.hpp"

namespace {

class BinWriterTest : public HaltingOff<> {
 protected:
  TempDir dir;
  std::string name = dir.file("out.bin");
  binfix::BinFile parsed() const { return binfix::parse_bin(dir.read("out.bin")); }
};

// Scale factors 0.01, 0.01, 0.001 and offsets 500000, 4000000, 0: units 1000,
// origins in units; x 500012.345 is X 12345.
TEST_F(BinWriterTest, UnitsAndOriginFromTheFinestScaleFactor) {
  LASheader header;
  header.x_scale_factor = 0.01;
  header.y_scale_factor = 0.01;
  header.z_scale_factor = 0.001;
  header.x_offset = 500000;
  header.y_offset = 4000000;
  header.number_of_point_records = 1;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
  point.X = 1234;    // 500012.34
  point.Y = -1;      // 3999999.99
  point.Z = 12345;   // 12.345
  LASwriterBIN writer;
  ASSERT_TRUE(writer.open(name.c_str(), &header, "ts8", 262144));
  ASSERT_TRUE(writer.write_point(&point));
  EXPECT_EQ(writer.close(), 56 + 16);
  const binfix::BinFile out = parsed();
  EXPECT_EQ(out.header_size, 56);
  EXPECT_EQ(out.version, 20010712);
  EXPECT_EQ(out.recognition, 970401);
  EXPECT_EQ(out.recognition_text, "CXYZ");
  EXPECT_EQ(out.number_of_points, 1);
  EXPECT_EQ(out.units, 1000);
  EXPECT_EQ(out.origin_x, -500000000.0);
  EXPECT_EQ(out.origin_y, -4000000000.0);
  EXPECT_EQ(out.origin_z, 0.0);
  EXPECT_EQ(out.time, 0);
  EXPECT_EQ(out.color, 0);
  ASSERT_EQ(out.points.size(), 1u);
  EXPECT_EQ(out.points[0].X, 12340);
  EXPECT_EQ(out.points[0].Y, -10);
  EXPECT_EQ(out.points[0].Z, 12345);

}

// The units are the inverse of the finest scale factor, to the nearest whole
// number where the scale factor is that number's inverse (1 / 0.00001 is just
// below 100000 in floating point), else cut; an origin of rounded units is a
// whole multiple of them.
TEST_F(BinWriterTest, UnitsOfTheFinestScaleFactor) {
  struct Case {
    F64 scale, offset;
    int32_t units;
    double origin;
    I32 X;  // written for x = offset + 1
  } cases[] = {
      {0.00001, 8, 100000, -800000, 100000}, {0.001, 500000, 1000, -500000000, 1000},
      {1e-7, 50, 10000000, -500000000, 10000000}, {0.003, 0, 333, 0, 333},
      {0.01, 4000000, 100, -400000000, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    LASheader header;
    header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = c.scale;
    header.x_offset = c.offset;
    LASpoint point;
    ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
    point.X = (I32)std::lround(1.0 / c.scale);
    LASwriterBIN writer;
    ASSERT_TRUE(writer.open(name.c_str(), &header, "ts8", 0));
    ASSERT_TRUE(writer.write_point(&point));
    writer.close();
    const binfix::BinFile out = parsed();
    EXPECT_EQ(out.units, c.units);
    EXPECT_EQ(out.origin_x, c.origin);
    EXPECT_EQ(out.points[0].X, c.X);
  }
}

TEST_F(BinWriterTest, RecordsOfBothSizes) {
  struct Returns {
    U8 r, n, echo;
  } returns[] = {{1, 1, 0}, {1, 2, 1}, {2, 3, 2}, {3, 3, 3}, {2, 2, 3}, {1, 0, 0}, {5, 7, 2}};
  for (const char* version : {"ts8", "ts16"}) {
    SCOPED_TRACE(version);
    const bool long_records = std::string(version) == "ts16";
    LASheader header;
    header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.001;
    LASpoint point;
    ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
    LASwriterBIN writer;
    ASSERT_TRUE(writer.open(name.c_str(), &header, version, 0));
    for (const Returns& r : returns) {
      point.set_return_number(r.r);
      point.set_number_of_returns(r.n);
      point.set_classification(r.r + 20);
      point.set_withheld_flag(1);
      point.intensity = 20000;
      point.point_source_ID = 300;
      ASSERT_TRUE(writer.write_point(&point));
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(writer.close(), 56 + 7 * (long_records ? 20 : 16));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              long_records ? ""
                           : "WARNING: 7 values of intensity did not fit 14 bits and were clamped\n"
                             "WARNING: 7 values of point_source_ID did not fit 8 bits and were clamped\n");
    const binfix::BinFile out = parsed();
    EXPECT_EQ(out.version, long_records ? 20020715 : 20010712);
    EXPECT_EQ(out.number_of_points, 7);
    ASSERT_EQ(out.points.size(), 7u);
    for (size_t i = 0; i < 7; i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(out.points[i].echo, returns[i].echo);
      EXPECT_EQ(out.points[i].code, returns[i].r + 20);
      // 14 bits of intensity and 8 of line in the 16-byte record: the
      // largest values there.
      EXPECT_EQ(out.points[i].intensity, long_records ? 20000 : 16383);
      EXPECT_EQ(out.points[i].line, long_records ? 300 : 255);
    }
  }
}

// A time where the points carry one, a colour where they carry one.
TEST_F(BinWriterTest, TimeAndColourByPointFormat) {
  struct Case {
    U8 format;
    U16 length;
    int32_t time, color;
    I64 point_bytes;
  } cases[] = {{0, 20, 0, 0, 16}, {1, 28, 1, 0, 20}, {2, 26, 0, 1, 20}, {3, 34, 1, 1, 24},
               {6, 30, 1, 0, 20}, {7, 36, 1, 1, 24}, {8, 38, 1, 1, 24}, {10, 67, 1, 1, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE((int)c.format);
    LASheader header;
    header.point_data_format = c.format;
    header.point_data_record_length = c.length;
    LASpoint point;
    ASSERT_TRUE(point.init(&header, c.format, c.length));
    point.gps_time = 123.4566;  // 617283 units
    point.rgb[0] = 0x1234;
    point.rgb[1] = 0xFF00;
    point.rgb[2] = 0x00FF;
    LASwriterBIN writer;
    ASSERT_TRUE(writer.open(name.c_str(), &header, "ts8", 0));
    ASSERT_TRUE(writer.write_point(&point));
    ASSERT_TRUE(writer.write_point(&point));
    EXPECT_EQ(writer.close(), 56 + 2 * c.point_bytes);
    const binfix::BinFile out = parsed();
    EXPECT_EQ(out.time, c.time);
    EXPECT_EQ(out.color, c.color);
    ASSERT_EQ(out.points.size(), 2u);
    if (c.time) {
      EXPECT_EQ(out.points[1].time, 617283u);
    }
    if (c.color) {
      EXPECT_EQ(out.points[1].red, 0x12);
      EXPECT_EQ(out.points[1].green, 0xFF);
      EXPECT_EQ(out.points[1].blue, 0x00);
      EXPECT_EQ(out.points[1].unused, 0);
    }
  }
}

// Byte 16 holds the number of points written, whatever the header said.
TEST_F(BinWriterTest, CountIsPatchedAtClose) {
  for (const int written : {0, 3, 12}) {
    SCOPED_TRACE(written);
    LASheader header;
    header.number_of_point_records = 10;
    LASpoint point;
    ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
    LASwriterBIN writer;
    ASSERT_TRUE(writer.open(name.c_str(), &header, "ts8", 0));
    for (int i = 0; i < written; i++) ASSERT_TRUE(writer.write_point(&point));
    EXPECT_EQ(writer.close(), 56 + 16 * written);
    EXPECT_EQ(parsed().number_of_points, written);
    EXPECT_EQ(parsed().points.size(), (size_t)written);
  }
  // The extended count where the legacy one is 0; without update the count
  // of the open stays.
  LASheader header;
  header.extended_number_of_point_records = (1ULL << 32) + 5;
  LASwriterBIN writer;
  ASSERT_TRUE(writer.open(name.c_str(), &header, "ts8", 0));
  writer.close(false);
  EXPECT_EQ(dir.read("out.bin").substr(16, 4), std::string("\5\0\0\0", 4));
}

// A stream that cannot seek keeps the count of the open, with an error.
TEST_F(BinWriterTest, CountOnAStreamThatCannotSeek) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  FILE* in = fdopen(ends[1], "wb");
  LASheader header;
  header.number_of_point_records = 5;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
  LASwriterBIN writer;
  ASSERT_TRUE(writer.open(in, &header, "ts8"));
  ASSERT_TRUE(writer.write_point(&point));
  ASSERT_TRUE(writer.write_point(&point));
  testing::internal::CaptureStderr();
  EXPECT_EQ(writer.close(), 56 + 32);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: stream not seekable. cannot update header from 5 to 2 points.\n");
  fclose(in);
  std::string bytes(200, '\0');
  bytes.resize((size_t)read(ends[0], bytes.data(), bytes.size()));
  close(ends[0]);
  ASSERT_EQ(bytes.size(), 88u);
  EXPECT_EQ(bytes[16], 5);
}

// Units must be a whole number of steps from 1 to 2^31 - 1 per unit.
TEST_F(BinWriterTest, ScalingsThatGiveNoUnitsAreRefused) {
  const F64 NaN = std::numeric_limits<F64>::quiet_NaN();
  struct Case {
    F64 x, y, z, x_offset;
    std::string err;
  } cases[] = {
      {0.01, 0.0, 0.01, 0, "ERROR: smallest scale factor 0 cannot be written as BIN units\n"},
      {0.01, 0.01, -0.001, 0, "ERROR: smallest scale factor -0.001 cannot be written as BIN units\n"},
      {2, 1.5, 1.25, 0, "ERROR: smallest scale factor 1.25 cannot be written as BIN units\n"},
      {1e-10, 0.01, 0.01, 0, "ERROR: smallest scale factor 1e-10 cannot be written as BIN units\n"},
      {0.01, NaN, 0.01, 0, "ERROR: smallest scale factor 0.01 cannot be written as BIN units\n"},
      {1e-9, 0.01, 0.01, 1e300, "ERROR: x offset 1e+300 cannot be written as BIN origin\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    LASheader header;
    header.x_scale_factor = c.x;
    header.y_scale_factor = c.y;
    header.z_scale_factor = c.z;
    header.x_offset = c.x_offset;
    LASwriterBIN writer;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.open(name.c_str(), &header, "ts8", 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_FALSE(dir.exists("out.bin"));
  }
  // A scale factor of 1 gives one unit.
  LASheader header;
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 1;
  LASwriterBIN writer;
  ASSERT_TRUE(writer.open(name.c_str(), &header, "ts8", 0));
  writer.close();
  EXPECT_EQ(parsed().units, 1);
}

// Fields that cannot hold a value saturate and are counted; times are
// unsigned.
TEST_F(BinWriterTest, FieldsThatDoNotFitAreClamped) {
  LASheader header;
  header.point_data_format = 1;
  header.point_data_record_length = 28;
  header.z_scale_factor = 1;
  header.z_offset = 1e9;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)1, (U16)28));
  LASwriterBIN writer;
  ASSERT_TRUE(writer.open(name.c_str(), &header, "ts8", 0));
  const struct {
    I32 Z;
    F64 gps_time;
  } points[] = {{2000000000, 1000000}, {-2000000000, -1}, {0, 858993.4}};
  for (const auto& p : points) {
    point.Z = p.Z;
    point.gps_time = p.gps_time;
    ASSERT_TRUE(writer.write_point(&point));
  }
  testing::internal::CaptureStderr();
  writer.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: 2 values of z did not fit 32 bits and were clamped\n"
            "WARNING: 2 values of gps_time did not fit 32 bits and were clamped\n");
  const binfix::BinFile out = parsed();
  ASSERT_EQ(out.points.size(), 3u);
  // z = Z + 1e9 m, in units of 0.01 m from origin -1e11.
  EXPECT_EQ(out.points[0].Z, INT32_MAX);
  EXPECT_EQ(out.points[1].Z, INT32_MIN);
  EXPECT_EQ(out.points[2].Z, 0);
  EXPECT_EQ(out.points[0].time, UINT32_MAX);
  EXPECT_EQ(out.points[1].time, 0u);
  EXPECT_EQ(out.points[2].time, 4294967000u);
}

// Classes of extended points go to 255: beyond the 5 bits of the code they
// are clamped to 31 and counted, in records of both sizes; the values at the
// edge of each field are written as they are.
TEST_F(BinWriterTest, NarrowFieldsAreClampedAndCounted) {
  for (const char* version : {"ts8", "ts16"}) {
    SCOPED_TRACE(version);
    LASheader header;
    header.point_data_format = 6;
    header.point_data_record_length = 30;
    LASpoint point;
    ASSERT_TRUE(point.init(&header, (U8)6, (U16)30));
    LASwriterBIN writer;
    ASSERT_TRUE(writer.open(name.c_str(), &header, version, 0));
    const struct {
      U8 classification;
      U16 intensity, line;
    } points[] = {{31, 16383, 255}, {32, 16384, 256}, {200, 65535, 65535}, {0, 0, 0}};
    for (const auto& p : points) {
      point.extended_classification = p.classification;
      point.intensity = p.intensity;
      point.point_source_ID = p.line;
      ASSERT_TRUE(writer.write_point(&point));
    }
    testing::internal::CaptureStderr();
    writer.close();
    const bool short_records = std::string(version) == "ts8";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(short_records ? "WARNING: 2 values of intensity did not fit 14 bits and were clamped\n"
                                          "WARNING: 2 values of point_source_ID did not fit 8 bits and were "
                                          "clamped\n"
                                        : "") +
                  "WARNING: 2 values of classification did not fit 5 bits and were clamped\n");
    const binfix::BinFile out = parsed();
    ASSERT_EQ(out.points.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(out.points[i].code, std::min<int>(points[i].classification, 31));
      EXPECT_EQ(out.points[i].intensity, short_records ? std::min<int>(points[i].intensity, 16383) : points[i].intensity);
      EXPECT_EQ(out.points[i].line, short_records ? std::min<int>(points[i].line, 255) : points[i].line);
    }
  }
}

// Only an axis coarser than the finest scale factor can hold raw values that
// the origin of the offsets does not: only then does the box of the points
// written decide the origin.
TEST_F(BinWriterTest, BoxOfThePointsDecidesWhereAnAxisIsCoarser) {
  struct Case {
    const char* name;
    F64 x, y, z, y_offset;
    bool needed;
  } cases[] = {
      {"one scale factor", 0.01, 0.01, 0.01, 0, false},
      {"one scale factor, far offset", 0.001, 0.001, 0.001, 5e9, false},
      {"finer z", 0.01, 0.01, 0.001, 0, true},
      {"geographic", 1e-7, 1e-7, 0.01, 0, true},
      {"no units", 0.01, 0, 0.01, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LASheader header;
    header.x_scale_factor = c.x;
    header.y_scale_factor = c.y;
    header.z_scale_factor = c.z;
    header.y_offset = c.y_offset;
    EXPECT_EQ(LASwriterBIN::needs_box_of_points(&header), c.needed);
  }
  // Raw values anywhere on an axis of the finest scale factor: the origin of
  // the offsets stays, whatever the header's box.
  LASheader header;
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.01;
  header.min_x = 1e7;  // a box the origin of the offsets cannot hold
  header.max_x = 3e7;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
  LASwriterBIN writer;
  ASSERT_TRUE(writer.open(name.c_str(), &header, "ts8", 0));
  point.X = I32_MAX;
  ASSERT_TRUE(writer.write_point(&point));
  point.X = I32_MIN;
  ASSERT_TRUE(writer.write_point(&point));
  testing::internal::CaptureStderr();
  writer.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(parsed().origin_x, 0.0);
  EXPECT_EQ(parsed().points[0].X, I32_MAX);
  EXPECT_EQ(parsed().points[1].X, I32_MIN);
}

TEST_F(BinWriterTest, RefusedOpensAndLostOutput) {
  LASheader header;
  LASwriterBIN writer;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer.open(name.c_str(), nullptr, "ts8", 0));
  EXPECT_FALSE(writer.open((const char*)nullptr, &header, "ts8", 0));
  EXPECT_FALSE(writer.open(dir.file("nodir/out.bin").c_str(), &header, "ts8", 0));
  EXPECT_FALSE(writer.open((FILE*)nullptr, &header, "ts8"));
  EXPECT_FALSE(writer.open((ByteStreamOut*)nullptr, &header, "ts8"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: LASheader pointer is zero\n"
            "ERROR: file name pointer is zero\n"
            "ERROR: cannot open file '" + dir.file("nodir/out.bin") + "' for write: no such folder\n"
            "ERROR: file pointer is zero\n"
            "ERROR: ByteStreamOut pointer is zero\n");
  EXPECT_FALSE(dir.exists("out.bin"));
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
  ASSERT_TRUE(writer.open("/dev/full", &header, "ts8", 0));
  ASSERT_TRUE(writer.write_point(&point));
  testing::internal::CaptureStderr();
  EXPECT_EQ(writer.close(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: stream not seekable. cannot update header from 0 to 1 points.\n"
            "ERROR: writing the output failed for '/dev/full': the disk is full\n");
}

// Points read from a BIN file and written again give the same records; a
// stream of the caller's stays the caller's.
TEST_F(BinWriterTest, RoundTripThroughTheReader) {
  for (const int32_t version : {20010712, 20020715}) {
    SCOPED_TRACE(version);
    binfix::BinFile in;
    in.version = version;
    in.time = 1;
    in.color = 1;
    in.units = 100;
    in.origin_x = -250.5;
    in.origin_y = 1e6;
    for (uint32_t i = 0; i < 30; i++) {
      binfix::BinPoint p = binfix::bin_point(i);
      p.echo = i % 4;
      if (version == 20020715) {
        p.line = (uint16_t)(1000 + i);
        p.intensity = (uint16_t)(50000 + i);
      }
      in.points.push_back(p);
    }
    dir.write("in.bin", in.bytes());
    LASreaderBIN reader(nullptr);
    ASSERT_TRUE(reader.open(dir.file("in.bin").c_str()));
    ByteStreamOutArrayLE array;
    LASwriterBIN writer;
    ASSERT_TRUE(writer.open(&array, &reader.header, version == 20020715 ? "ts16" : "ts8"));
    while (reader.read_point()) ASSERT_TRUE(writer.write_point(&reader.point));
    writer.close();
    binfix::BinFile out = binfix::parse_bin(std::string((const char*)array.getData(), (size_t)array.getSize()));
    EXPECT_EQ(out.units, 100);
    EXPECT_DOUBLE_EQ(out.origin_x, -250.5);
    EXPECT_DOUBLE_EQ(out.origin_y, 1e6);
    EXPECT_EQ(out.points, in.points);
  }
}

}  // namespace
