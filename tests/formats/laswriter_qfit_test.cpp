// The QFIT writer, its bytes parsed by the independent fixture parser: the
// header records, records from points read from QFIT files (word for word),
// converted coordinates, signed times, the choice of record length, the
// geographic box, clamped words and lost output.
#include "formats/laswriter_qfit.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

#include "core/bytestreamout_array.hpp"
#include "core/lasheader.hpp"
#include "core/laspoint.hpp"
#include "formats/lasreader_qfit.hpp"
#include "support/binfmt_fixture.hpp"
#include "support/halting_off.hpp"
#include "support/temp_dir.hpp"

namespace {

using binfix::QfitWords;

class QfitWriterTest : public HaltingOff<> {
 protected:
  TempDir dir;
  // A degree header as the QFIT reader makes it, without attributes.
  static void degrees(LASheader& h) {
    h.x_scale_factor = h.y_scale_factor = 0.000001;
    h.z_scale_factor = 0.001;
    h.point_data_format = 1;
    h.point_data_record_length = 28;
  }
};

// For L = 40: the length, the generator text, -9000000, the offset 80 and
// the identification; the first record at byte 80.
TEST_F(QfitWriterTest, HeaderRecords) {
  LASheader header;
  degrees(header);
  LASwriterQFIT writer;
  ASSERT_TRUE(writer.open(dir.file("out.qi").c_str(), &header, 40, 65536));
  EXPECT_EQ(writer.close(), 80);
  const std::string bytes = dir.read("out.qi");
  ASSERT_EQ(bytes.size(), 80u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x28\0\0\0", 4));
  EXPECT_EQ(bytes.substr(4, 36), std::string("via LASwriterQFIT (version 251122)\0\0", 36));
  EXPECT_EQ(bytes.substr(40, 4), "\xC0\xAB\x76\xFF");
  EXPECT_EQ(bytes.substr(44, 4), std::string("\x50\0\0\0", 4));
  EXPECT_EQ(bytes.substr(48, 32), std::string("Pelkarts by Vantroskel GmbH\0\0\0\0\0", 32));
  const binfix::QfitParsed p = binfix::parse_qfit(bytes);
  EXPECT_EQ(p.marker, -9000000);
  EXPECT_EQ(p.point_offset, 80);
  EXPECT_TRUE(p.records.empty());
}

// Points read from a QFIT file come back word for word (longitudes west of 0
// moved back above 180 degrees); the unused words become 0.
TEST_F(QfitWriterTest, PointsReadFromQfitComeBackWordForWord) {
  for (const int32_t length : {40, 48, 56}) {
    SCOPED_TRACE(length);
    binfix::QfitFile in;
    in.record_length = length;
    in.big_endian = length == 56;
    for (uint32_t i = 0; i < 9; i++) in.records.push_back(binfix::qfit_record(i));
    dir.write("in.qi", in.bytes());
    LASreaderQFIT reader(nullptr);
    ASSERT_TRUE(reader.open(dir.file("in.qi").c_str()));
    LASwriterQFIT writer;
    // 0: 48 bytes where the points have a pulse width.
    ASSERT_TRUE(writer.open(dir.file("out.qi").c_str(), &reader.header, 0, 65536));
    while (reader.read_point()) ASSERT_TRUE(writer.write_point(&reader.point));
    EXPECT_EQ(writer.close(), 80 + (length == 48 ? 48 : 40) * 9 + (length == 48 ? 16 : 0));
    const binfix::QfitParsed out = binfix::parse_qfit(dir.read("out.qi"));
    ASSERT_EQ(out.record_length, length == 48 ? 48 : 40);
    ASSERT_EQ(out.records.size(), 9u);
    for (size_t i = 0; i < 9; i++) {
      QfitWords expected{};
      const QfitWords& w = in.records[i];
      for (int k : {0, 1, 2, 3, 5, 6, 7, 8}) expected[k] = w[k];
      expected[5] = w[5] & 0xFFFF;
      if (length == 48) expected[10] = w[10] & 0xFF;
      EXPECT_EQ(out.records[i], expected) << i;
    }
  }
}

// Signed times: the reader reads them signed, so -1.25 s is not 1.25 s.
TEST_F(QfitWriterTest, NegativeTimesStayNegative) {
  LASheader header;
  degrees(header);
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)1, (U16)28));
  LASwriterQFIT writer;
  ASSERT_TRUE(writer.open(dir.file("out.qi").c_str(), &header, 40, 0));
  for (const F64 t : {-1.25, 1.25, -0.0004, 0.0005, -0.0005}) {
    point.gps_time = t;
    ASSERT_TRUE(writer.write_point(&point));
  }
  writer.close();
  const binfix::QfitParsed out = binfix::parse_qfit(dir.read("out.qi"));
  ASSERT_EQ(out.records.size(), 5u);
  EXPECT_EQ(out.records[0][0], -1250);
  EXPECT_EQ(out.records[1][0], 1250);
  EXPECT_EQ(out.records[2][0], 0);
  EXPECT_EQ(out.records[3][0], 1);
  EXPECT_EQ(out.records[4][0], -1);
  LASreaderQFIT reader(nullptr);
  ASSERT_TRUE(reader.open(dir.file("out.qi").c_str()));
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.gps_time, -1.25);
}

// Coordinates on another scaling are converted through their values; a
// point without a scan azimuth gives the azimuth of its rank, (rank + 180) in
// thousandths.
TEST_F(QfitWriterTest, OtherScalingsAreConverted) {
  LASheader header;
  header.x_scale_factor = header.y_scale_factor = 0.01;
  header.z_scale_factor = 0.01;
  header.x_offset = 10;
  header.min_x = -360.5;
  header.max_x = 360.5;
  header.max_y = 90;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
  LASwriterQFIT writer;
  ASSERT_TRUE(writer.open(dir.file("out.qi").c_str(), &header, 40, 0));
  point.X = -1234;  // -2.34 degrees
  point.Y = 4567;   // 45.67
  point.Z = -89;    // -0.89 m
  point.intensity = 65535;
  point.scan_angle_rank = -15;
  ASSERT_TRUE(writer.write_point(&point));
  writer.close();
  const binfix::QfitParsed out = binfix::parse_qfit(dir.read("out.qi"));
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_EQ(out.records[0][1], 45670000);
  EXPECT_EQ(out.records[0][2], 360000000 - 2340000);
  EXPECT_EQ(out.records[0][3], -890);
  EXPECT_EQ(out.records[0][5], 65535);
  EXPECT_EQ(out.records[0][6], 165000);
  EXPECT_EQ(out.records[0][7], 0);
}

// Values beyond a word saturate and are counted; close reports them.
TEST_F(QfitWriterTest, WordsThatDoNotFitAreClamped) {
  LASheader header;
  header.z_scale_factor = 1000;  // kilometres: millimetres beyond 32 bits
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)1, (U16)28));
  LASwriterQFIT writer;
  ASSERT_TRUE(writer.open(dir.file("out.qi").c_str(), &header, 40, 0));
  point.Z = 3000;
  point.gps_time = -1e300;
  ASSERT_TRUE(writer.write_point(&point));
  point.Z = -3000;
  point.gps_time = std::numeric_limits<F64>::quiet_NaN();
  ASSERT_TRUE(writer.write_point(&point));
  testing::internal::CaptureStderr();
  writer.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: 2 values of gps_time did not fit 32 bits and were clamped\n"
            "WARNING: 2 values of z did not fit 32 bits and were clamped\n");
  const binfix::QfitParsed out = binfix::parse_qfit(dir.read("out.qi"));
  ASSERT_EQ(out.records.size(), 2u);
  EXPECT_EQ(out.records[0][0], INT32_MIN);
  EXPECT_EQ(out.records[0][3], INT32_MAX);
  EXPECT_EQ(out.records[1][0], 0);
  EXPECT_EQ(out.records[1][3], INT32_MIN);
}

TEST_F(QfitWriterTest, RecordLengthChoice) {
  struct Case {
    const char* name;
    I32 asked;
    bool pulse_width;
    I32 written;
    std::string err;
  } cases[] = {
      {"40", 40, true, 40, ""},
      {"56", 56, false, 56, ""},
      {"0 without pulse width", 0, false, 40, ""},
      {"0 with pulse width", 0, true, 48, ""},
      {"44", 44, false, 48, "WARNING: version 44 of QFIT unknown ... using 48\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LASheader header;
    if (c.pulse_width) header.add_attribute(LASattributeDescriptor(LAS_ATTRIBUTE_U8, "pulse width"));
    LASpoint point;
    ASSERT_TRUE(point.init(&header, (U8)0, (U16)(20 + header.get_attributes_size())));
    if (c.pulse_width) point.extra_bytes[0] = 77;
    LASwriterQFIT writer;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(writer.open(dir.file("out.qi").c_str(), &header, c.asked, 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    ASSERT_TRUE(writer.write_point(&point));
    writer.close();
    const binfix::QfitParsed out = binfix::parse_qfit(dir.read("out.qi"));
    EXPECT_EQ(out.record_length, c.written);
    ASSERT_EQ(out.records.size(), 1u);
    // Word 10 lies beyond a 40-byte record.
    EXPECT_EQ(out.records[0][10], c.pulse_width && c.written >= 48 ? 77 : 0);
  }
}

TEST_F(QfitWriterTest, RefusedOpens) {
  LASheader beyond;
  beyond.max_x = 400;
  beyond.min_y = -45.5;
  LASheader header;
  LASwriterQFIT writer;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer.open(dir.file("out.qi").c_str(), &beyond, 40, 0));
  EXPECT_FALSE(writer.open(dir.file("out.qi").c_str(), nullptr, 40, 0));
  EXPECT_FALSE(writer.open((const char*)nullptr, &header, 40, 0));
  EXPECT_FALSE(writer.open(dir.file("nodir/out.qi").c_str(), &header, 40, 0));
  EXPECT_FALSE(writer.open((FILE*)nullptr, &header, 40));
  EXPECT_FALSE(writer.open((ByteStreamOut*)nullptr, &header, 40));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: bounding box (0 -45.5 / 400 0) exceeds longitude / latitude\n"
            "ERROR: LASheader pointer is zero\n"
            "ERROR: file name pointer is zero\n"
            "ERROR: cannot open file '" + dir.file("nodir/out.qi") + "' for write: no such folder\n"
            "ERROR: file pointer is zero\n"
            "ERROR: ByteStreamOut pointer is zero\n");
  // A refused open leaves no file.
  EXPECT_FALSE(dir.exists("out.qi"));
  EXPECT_EQ(writer.close(), 0);
}

// Bytes the file refuses show at close: an error, and 0 bytes.
TEST_F(QfitWriterTest, LostOutputIsAnErrorAtClose) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  LASheader header;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
  LASwriterQFIT writer;
  ASSERT_TRUE(writer.open("/dev/full", &header, 40, 65536));
  EXPECT_TRUE(writer.write_point(&point));
  testing::internal::CaptureStderr();
  EXPECT_EQ(writer.close(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: writing the output failed for '/dev/full': the disk is full\n");
}

// On a stream of the caller's, which it keeps.
TEST_F(QfitWriterTest, StreamOfTheCaller) {
  LASheader header;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
  ByteStreamOutArrayLE array;
  {
    LASwriterQFIT writer;
    ASSERT_TRUE(writer.open(&array, &header, 56));
    ASSERT_TRUE(writer.write_point(&point));
    // The destructor closes.
  }
  EXPECT_EQ(array.getSize(), 112 + 56);
  EXPECT_EQ(binfix::parse_qfit(std::string((const char*)array.getData(), (size_t)array.getSize())).records.size(), 1u);
}

}  // namespace
