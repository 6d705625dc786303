// The BIN reader on files built byte by byte: both record sizes, the point
// formats chosen by the time and colour fields, the quantisation from units
// and origin, the echo table, the sampled box, seek, the variants and the
// messages of broken headers and data.
#include "formats/lasreader_bin.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/lasreadopener.hpp"
#include "support/binfmt_fixture.hpp"
#include "support/halting_off.hpp"
#include "support/temp_dir.hpp"
#include "support/today.hpp"

namespace {

using binfix::BinFile;
using binfix::BinPoint;

// Each test gets its own TempDir. write() stores the fixture's bytes under a name and returns the
// path that the readers open.
class BinReaderTest : public HaltingOff<> {
 protected:
  TempDir dir;
  std::string write(const std::string& name, const BinFile& file) {
    dir.write(name, file.bytes());
    return dir.file(name);
  }
  // Builds a file of count points from binfix::bin_point(i). Any nonzero time or color flag adds
  // that field to every record. The default version is the one the cases below call the 16-byte
  // record.
  static BinFile file_of(uint32_t count, int32_t version = 20010712, int32_t time = 0, int32_t color = 0) {
    BinFile f;
    f.version = version;
    f.time = time;
    f.color = color;
    for (uint32_t i = 0; i < count; i++) f.points.push_back(binfix::bin_point(i));
    return f;
  }
};

// What the echo gives: return number, number of returns.
std::pair<int, int> returns_of(uint8_t echo) {
  // With the two-bit echo of the 16-byte record, 7 becomes 3 and gives {2, 2}. The 20-byte record
  // keeps 7, which falls to the default and gives {2, 3}.
  switch (echo) {
    case 0: return {1, 1};
    case 1: return {1, 2};
    case 3: return {2, 2};
    default: return {2, 3};
  }
}

// ------------------------------------------------------------------ records

TEST_F(BinReaderTest, RecordSizesAndFormatsByTimeAndColour) {
  // Without time or colour the format is 0 with length 20. Time gives 1/28, colour gives 2/26, and
  // both give 3/34. Any nonzero flag counts, as 7 and -1 show, and the unknown version still takes
  // both fields.
  struct Case {
    const char* name;
    int32_t version, time, color;
    U8 format;
    U16 length;
  } cases[] = {
      {"16 bytes", 20010712, 0, 0, 0, 20},        {"16 bytes, time", 20010712, 1, 0, 1, 28},
      {"16 bytes, colour", 20010712, 0, 1, 2, 26}, {"16 bytes, both", 20010712, 7, -1, 3, 34},
      {"other version", 19990101, 1, 1, 3, 34},    {"20 bytes", 20020715, 0, 0, 0, 20},
      {"20 bytes, time", 20020715, 1, 0, 1, 28},   {"20 bytes, both", 20020715, 1, 1, 3, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BinFile f = file_of(13, c.version, c.time, c.color);
    // The long record carries 16 bits of line and intensity and any echo byte.
    if (c.version == 20020715) {
      f.points[5].line = 300;
      f.points[5].intensity = 20000;
      f.points[6].echo = 7;
    }
    LASreaderBIN reader(nullptr);
    ASSERT_TRUE(reader.open(write("in.bin", f).c_str()));
    const LASheader& h = reader.header;
    EXPECT_EQ(h.point_data_format, c.format);
    EXPECT_EQ(h.point_data_record_length, c.length);
    EXPECT_EQ(h.number_of_point_records, 13u);
    EXPECT_EQ(reader.points_expected, 13);
    for (const BinPoint& b : f.points) {
      ASSERT_TRUE(reader.read_point());
      const LASpoint& p = reader.point;
      EXPECT_EQ(p.X, b.X);
      EXPECT_EQ(p.Y, b.Y);
      EXPECT_EQ(p.Z, b.Z);
      EXPECT_EQ(p.get_classification(), b.code & 31);
      // The 16-byte record keeps only the low 8 bits of line and the low 14 bits of intensity. For
      // example, a line of 300 would read back as 44.
      EXPECT_EQ(p.point_source_ID, c.version == 20020715 ? b.line : (U8)b.line);
      EXPECT_EQ(p.intensity, c.version == 20020715 ? b.intensity : b.intensity & 0x3FFF);
      const auto r = returns_of(c.version == 20020715 ? b.echo : b.echo & 3);
      EXPECT_EQ(p.get_return_number(), r.first);
      EXPECT_EQ(p.get_number_of_returns(), r.second);
      if (c.time) {
        // Time is stored as a count of 0.0002-second units.
        EXPECT_DOUBLE_EQ(p.gps_time, b.time * 0.0002);
      }
      if (c.color) {
        // 8-bit colour channels are widened to 16-bit rgb by a factor of 256.
        EXPECT_EQ(p.rgb[0], b.red * 256);
        EXPECT_EQ(p.rgb[1], b.green * 256);
        EXPECT_EQ(p.rgb[2], b.blue * 256);
      }
    }
    // Once the header's count is delivered, read_point returns false.
    EXPECT_FALSE(reader.read_point());
  }
}

// Firsts and singles count as returns [0], the others as [1]; the open's
// samples count nothing.
TEST_F(BinReaderTest, EchoesCountIntoTheReturnCounters) {
  BinFile f = file_of(0, 20020715);
  // Echoes 0 and 1 land in counter [0], giving 2. Echoes 2, 3, 7, 255 and 3 land in [1], giving 5.
  // That is all seven points.
  for (uint8_t echo : {0, 1, 2, 3, 7, 255, 3}) {
    BinPoint p;
    p.echo = echo;
    f.points.push_back(p);
  }
  LASreaderBIN reader(nullptr);
  ASSERT_TRUE(reader.open(write("in.bin", f).c_str()));
  // The sampling done by the open adds nothing to these counters; only reads do.
  EXPECT_EQ(reader.header.number_of_points_by_return[0], 0u);
  EXPECT_EQ(reader.header.number_of_points_by_return[1], 0u);
  while (reader.read_point()) {
  }
  EXPECT_EQ(reader.header.number_of_points_by_return[0], 2u);
  EXPECT_EQ(reader.header.number_of_points_by_return[1], 5u);
}

// A coordinate is (integer - origin) / units.
TEST_F(BinReaderTest, UnitsAndOriginGiveScaleAndOffset) {
  // Scale is 1 / units = 0.001, and offset is -origin / units, giving -5 for x and 2.5 for y.
  // Point X 12000 reads as (12000 - 5000) / 1000 = 7, and Y 500 as (500 + 2500) / 1000 = 3.
  BinFile f = file_of(1);
  f.units = 1000;
  f.origin_x = 5000;
  f.origin_y = -2500;
  f.origin_z = 0;
  f.points[0].X = 12000;
  f.points[0].Y = 500;
  LASreaderBIN reader(nullptr);
  ASSERT_TRUE(reader.open(write("in.bin", f).c_str()));
  const LASheader& h = reader.header;
  EXPECT_EQ(h.x_scale_factor, 0.001);
  EXPECT_EQ(h.y_scale_factor, 0.001);
  EXPECT_EQ(h.z_scale_factor, 0.001);
  EXPECT_EQ(h.x_offset, -5.0);
  EXPECT_EQ(h.y_offset, 2.5);
  EXPECT_EQ(h.z_offset, 0.0);
  EXPECT_STREQ(h.generating_software, "via LASreaderBIN (251122)");
  // The creation day and year must be today's. On failure, today::shown prints what was written.
  EXPECT_TRUE(today::made_today(h.file_creation_day, h.file_creation_year))
      << today::shown(h.file_creation_day, h.file_creation_year);
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.get_x(), 7.0);
  EXPECT_EQ(reader.point.get_y(), 3.0);
}

// ------------------------------------------------------------------ bounding box

// The first point and one at each tenth part make the box of the open; every
// read widens it, in every pass.
TEST_F(BinReaderTest, BoxIsSampledAndGrowsWithEveryRead) {
  BinFile f = file_of(0);
  // With the fixture's default units, X 1000 reads as 1.0.
  for (int i = 0; i < 100; i++) {
    BinPoint p;
    p.X = 1000;
    f.points.push_back(p);
  }
  // With 100 points, the open samples index 0 and every tenth index. So 30 is seen, giving max
  // 4.0, and 55 is not, leaving min at 1.0 until a full pass reads it as -3.0.
  f.points[30].X = 4000;   // sampled
  f.points[55].X = -3000;  // not sampled
  LASreaderBIN reader(nullptr);
  const std::string name = write("in.bin", f);
  ASSERT_TRUE(reader.open(name.c_str()));
  EXPECT_EQ(reader.header.min_x, 1.0);
  EXPECT_EQ(reader.header.max_x, 4.0);
  while (reader.read_point()) {
  }
  EXPECT_EQ(reader.header.min_x, -3.0);
  // Spoiling min_x and re-reading point 55 after a seek restores -3.0. Reads after a seek still
  // widen the box.
  reader.header.min_x = 0.5;
  ASSERT_TRUE(reader.seek(55));
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.header.min_x, -3.0);
  // Ten points or fewer: only the first is sampled.
  f.points.resize(10);
  f.points[9].X = 9000;
  ASSERT_TRUE(reader.open(write("few.bin", f).c_str()));
  EXPECT_EQ(reader.header.max_x, 1.0);
}

// Under offset_adjust the open's box is 12.0 to 12.0, and a full pass leaves it so: reads do not
// widen the box here.
TEST_F(BinReaderTest, OffsetAdjustLeavesTheBoxToTheTransform) {
  LASreadOpener opener;
  opener.offset_adjust = true;
  LASreaderBIN reader(&opener);
  BinFile f = file_of(40);
  ASSERT_TRUE(reader.open(write("in.bin", f).c_str()));
  EXPECT_EQ(reader.header.min_x, 12.0);
  EXPECT_EQ(reader.header.max_x, 12.0);
  while (reader.read_point()) {
  }
  EXPECT_EQ(reader.header.max_x, 12.0);
}

// ------------------------------------------------------------------ seek, variants

TEST_F(BinReaderTest, SeekSkipsTimeAndColourToo) {
  // Every record carries both time and colour, so a seek must step over those bytes too. The
  // indices run out of order and back to 0.
  for (const int32_t version : {20010712, 20020715}) {
    SCOPED_TRACE(version);
    BinFile f = file_of(25, version, 1, 1);
    LASreaderBIN reader(nullptr);
    ASSERT_TRUE(reader.open(write("in.bin", f).c_str()));
    for (const int index : {7, 24, 0, 13}) {
      ASSERT_TRUE(reader.seek(index));
      ASSERT_TRUE(reader.read_point());
      EXPECT_EQ(reader.point.X, f.points[index].X);
      EXPECT_DOUBLE_EQ(reader.point.gps_time, f.points[index].time * 0.0002);
      EXPECT_EQ(reader.point.rgb[2], f.points[index].blue * 256);
      // After a seek to i and one read, points_read is i + 1.
      EXPECT_EQ(reader.points_read, index + 1);
    }
    // Valid indices run from 0 to 24; 25 and negative indices are refused.
    EXPECT_FALSE(reader.seek(25));
    EXPECT_FALSE(reader.seek(-3));
    EXPECT_NE(reader.get_stream(), nullptr);
    // close(false) keeps the stream, while close() with its default drops it.
    reader.close(false);
    EXPECT_NE(reader.get_stream(), nullptr);
    reader.close();
    EXPECT_EQ(reader.get_stream(), nullptr);
  }
}

// The integers of the file are re-expressed on the variant's scaling; the
// box stays in coordinates.
TEST_F(BinReaderTest, VariantsReexpressThePoints) {
  // Units of 1000 and an origin of 5000 make X 12346 read as 7.346 and Z -1 read as -0.001.
  BinFile f = file_of(2);
  f.units = 1000;
  f.origin_x = 5000;
  f.points[0].X = 12346;  // 7.346
  f.points[0].Z = -1;     // -0.001
  f.points[1].X = 12356;  // 7.356
  const std::string name = write("in.bin", f);
  // Arguments are x, y and z scale, then x, y and z offset. A scale of 0 keeps the file's own, as
  // y shows. The box min 7.346 is not snapped to the new 0.01 grid.
  LASreaderBINrescalereoffset reader(nullptr, 0.01, 0, 0.01, 0, 0, 0);
  ASSERT_TRUE(reader.open(name.c_str()));
  EXPECT_EQ(reader.header.x_scale_factor, 0.01);
  EXPECT_EQ(reader.header.y_scale_factor, 0.001);
  EXPECT_EQ(reader.header.x_offset, 0.0);
  EXPECT_DOUBLE_EQ(reader.header.min_x, 7.346);
  ASSERT_TRUE(reader.read_point());
  // 7.346 / 0.01 = 734.6 rounds to 735. 7.356 / 0.01 = 735.6 rounds to 736.
  EXPECT_EQ(reader.point.X, 735);
  EXPECT_EQ(reader.point.Y, f.points[0].Y);
  EXPECT_EQ(reader.point.Z, 0);  // -0.1 rounded
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.X, 736);
  // A rescale alone keeps the file's offsets.
  LASreaderBINrescale rescaled(nullptr, 0.01, 0.01, 0.01);
  ASSERT_TRUE(rescaled.open(name.c_str()));
  EXPECT_EQ(rescaled.header.x_offset, -5.0);
  ASSERT_TRUE(rescaled.read_point());
  EXPECT_EQ(rescaled.point.X, 1235);  // (7.346 + 5) / 0.01
  // A new x offset of 7 keeps scale 0.001, so (7.346 - 7) / 0.001 = 346.
  LASreaderBINreoffset shifted(nullptr, 7, 0, 0);
  ASSERT_TRUE(shifted.open(name.c_str()));
  ASSERT_TRUE(shifted.read_point());
  EXPECT_EQ(shifted.point.X, 346);
}

// ------------------------------------------------------------------ broken files

TEST_F(BinReaderTest, BrokenHeaders) {
  // Makes a valid 3-point file, applies one change to its header or points, and returns the bytes.
  const auto with = [](auto change) {
    BinFile f = BinReaderTest::file_of(3);
    change(f);
    return f.bytes();
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string err;
  } cases[] = {
      {"short", with([](BinFile&) {}).substr(0, 55), "ERROR: reading terrasolid header\n"},
      {"size", with([](BinFile& f) { f.header_size = 64; }), "ERROR: corrupt terrasolid header. size != 56.\n"},
      {"recognition value", with([](BinFile& f) { f.recognition = 970402; }),
       "ERROR: corrupt terrasolid header. recog_val != 970401.\n"},
      {"recognition string", with([](BinFile& f) { f.recognition_text = "CXYz"; }),
       "ERROR: corrupt terrasolid header. recog_str != CXYZ.\n"},
      {"units 0", with([](BinFile& f) { f.units = 0; }), "ERROR: corrupt terrasolid header. units 0 <= 0.\n"},
      {"negative units", with([](BinFile& f) { f.units = -1000; }),
       "ERROR: corrupt terrasolid header. units -1000 <= 0.\n"},
      {"origin not a number", with([](BinFile& f) { f.origin_y = std::numeric_limits<double>::quiet_NaN(); }),
       "ERROR: corrupt terrasolid header. origin y is nan.\n"},
      {"infinite origin", with([](BinFile& f) { f.origin_z = -std::numeric_limits<double>::infinity(); }),
       "ERROR: corrupt terrasolid header. origin z is -inf.\n"},
      // No point: the open fails without a message of its own.
      {"no points", with([](BinFile& f) { f.points.clear(); }), ""},
      {"negative count", with([](BinFile& f) { f.number_of_points = -3; }), ""},
  };
  // Each case must fail to open and print exactly its message. The two empty messages mean
  // silence.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("broken.bin", c.bytes);
    LASreaderBIN reader(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.open(dir.file("broken.bin").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
  LASreaderBIN reader(nullptr);
  testing::internal::CaptureStderr();
  // Null stream, null name and missing file fail one after another. Their three messages are
  // captured together in that order.
  EXPECT_FALSE(reader.open((ByteStreamIn*)nullptr));
  EXPECT_FALSE(reader.open((const char*)nullptr));
  EXPECT_FALSE(reader.open(dir.file("missing.bin").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: ByteStreamIn* pointer is zero\nERROR: file name pointer is zero\n"
                                                     "ERROR: cannot open file '" + dir.file("missing.bin") + "'\n");
}

// Data that ends before the count: the read that meets the end names where;
// a time or colour cut short leaves the point record's fields.
TEST_F(BinReaderTest, DataEndsEarly) {
  // The header promises 5 points, but only 3 whole records and part of a fourth follow. The cut
  // decides whether the end falls in the core record, the time or the colour, and each part has
  // its own message.
  struct Case {
    const char* name;
    int32_t version, time, color;
    size_t cut;  // bytes of the fourth point that are there
    std::string err;
  } cases[] = {
      {"16-byte record", 20010712, 0, 0, 9, "ERROR: reading terrasolid row after 3 of 5\n"},
      {"20-byte record", 20020715, 1, 0, 19, "ERROR: reading terrasolid point after 3 of 5\n"},
      {"time", 20010712, 1, 1, 18, "ERROR: reading terrasolid time\n"},
      {"colour", 20020715, 1, 1, 26, "ERROR: reading terrasolid color\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BinFile f = file_of(3, c.version, c.time, c.color);
    f.number_of_points = 5;
    BinPoint fourth = binfix::bin_point(3);
    // The tail is the fourth point encoded with this file's settings, cut to c.cut bytes.
    f.tail = binfix::encode_bin_point(f, fourth).substr(0, c.cut);
    LASreaderBIN reader(nullptr);
    // The open still succeeds, since the header is sound. The failure comes only at the fourth
    // read, which leaves points_read at 3.
    ASSERT_TRUE(reader.open(write("cut.bin", f).c_str()));
    for (int i = 0; i < 3; i++) ASSERT_TRUE(reader.read_point());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.read_point());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(reader.points_read, 3);
  }
}

}  // namespace
