// The QFIT reader on files built byte by byte: record lengths and byte orders,
// the synthetic header with its keys and attributes, the longitude and scan
// angle rules, the sampled and growing bounding box, seek, reopen, the
// variants, and the messages of broken files.
#include "formats/lasreader_qfit.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytestreamin_array.hpp"
#include "core/lasreadopener.hpp"
#include "support/binfmt_fixture.hpp"
#include "support/halting_off.hpp"
#include "support/temp_dir.hpp"
#include "support/today.hpp"

namespace {

using binfix::QfitFile;
using binfix::QfitWords;

// What a point delivers, for comparing points of files that should agree.
struct Seen {
  // The fields a point carries whatever the record length, compared whole by the defaulted
  // equality, including the length and values of the extra bytes.
  F64 gps_time;
  I32 X, Y, Z;
  U16 intensity;
  I8 scan_angle_rank;
  U8 return_byte, class_byte;
  std::vector<U8> extra;
  bool operator==(const Seen&) const = default;
};

// Copies the point's extra bytes into the snapshot's own vector rather than keeping a pointer into
// the point.
Seen seen(const LASpoint& p) {
  return {p.gps_time, p.X, p.Y, p.Z, p.intensity, p.scan_angle_rank, p.return_byte, p.class_byte,
          std::vector<U8>(p.extra_bytes, p.extra_bytes + p.extra_bytes_count)};
}

// Reads from wherever the reader stands until read_point returns false, so after a seek or a
// partial pass it returns only the remaining points.
std::vector<Seen> read_all(LASreader& reader) {
  std::vector<Seen> points;
  while (reader.read_point()) points.push_back(seen(reader.point));
  return points;
}

// Looks the attribute up by name and loads a 32-bit integer at its start in the extra bytes; -1
// for an attribute the header lacks, a value a stored -1 would also give.
I32 attribute(const LASpoint& p, const LASheader& h, const char* name) {
  const I32 start = h.get_attribute_start(name);
  return start < 0 ? -1 : las_load<I32>(p.extra_bytes + start);
}

class QfitReaderTest : public HaltingOff<> {
 protected:
  TempDir dir;
  // Writes the file's bytes under `name` in this test's temporary directory and returns the full
  // path to open.
  std::string write(const std::string& name, const QfitFile& file) {
    dir.write(name, file.bytes());
    return dir.file(name);
  }
  // Defaults to 40-byte little-endian records, the plainest layout the tests use.
  static QfitFile file_of(std::vector<QfitWords> records, int32_t length = 40, bool big_endian = false) {
    QfitFile f;
    f.record_length = length;
    f.big_endian = big_endian;
    f.records = std::move(records);
    return f;
  }
  // Record i is built by qfit_record(i), so a test can rebuild any record later to compare a point
  // against its words.
  static std::vector<QfitWords> records(uint32_t count) {
    std::vector<QfitWords> r;
    for (uint32_t i = 0; i < count; i++) r.push_back(binfix::qfit_record(i));
    return r;
  }
};

// ------------------------------------------------------------------ records

// Every record length in both byte orders gives the same points; the 48-byte
// records add the pulse width, the others ignore the words beyond 40.
TEST_F(QfitReaderTest, RecordLengthsAndByteOrdersGiveTheSamePoints) {
  const std::vector<QfitWords> r = records(7);
  struct Case {
    const char* name;
    int32_t length;
    bool big_endian;
  } cases[] = {{"40 le", 40, false}, {"40 be", 40, true}, {"48 le", 48, false},
               {"48 be", 48, true},  {"56 le", 56, false}, {"56 be", 56, true}};
  std::vector<Seen> reference;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LASreaderQFIT reader(nullptr);
    ASSERT_TRUE(reader.open(write("in.qi", file_of(r, c.length, c.big_endian)).c_str()));
    const LASheader& h = reader.header;
    // Only the 48-byte length adds the pulse width; the 56-byte records' extra words are not read
    // into the point.
    const bool pulse = c.length == 48;
    EXPECT_EQ(h.point_data_format, 1);
    // Point format 1 takes 28 bytes, and the three 32-bit attitude attributes add 12, giving 40;
    // the one-byte pulse width makes 41.
    EXPECT_EQ(h.point_data_record_length, pulse ? 41 : 40);
    EXPECT_EQ(h.number_of_attributes, pulse ? 4 : 3);
    EXPECT_EQ(reader.points_expected, 7);
    std::vector<Seen> points;
    for (uint32_t i = 0; i < 7; i++) {
      ASSERT_TRUE(reader.read_point());
      const LASpoint& p = reader.point;
      const QfitWords& w = r[i];
      // Word 0 counts milliseconds, so 12345 becomes 12.345 seconds.
      EXPECT_DOUBLE_EQ(p.gps_time, w[0] * 0.001);
      // Longitudes above 180 degrees are moved west by a full circle: 180000001 becomes
      // -179999999, while 180000000 stays.
      EXPECT_EQ(p.X, w[2] > 180000000 ? w[2] - 360000000 : w[2]);
      EXPECT_EQ(p.Y, w[1]);
      EXPECT_EQ(p.Z, w[3]);
      // The intensity keeps only the low 16 bits of word 5.
      EXPECT_EQ(p.intensity, (U16)w[5]);
      EXPECT_EQ(attribute(p, h, "scan azimuth"), w[6]);
      EXPECT_EQ(attribute(p, h, "pitch"), w[7]);
      EXPECT_EQ(attribute(p, h, "roll"), w[8]);
      if (pulse) {
        EXPECT_EQ(p.extra_bytes[h.get_attribute_start("pulse width")], (U8)w[10]);
      }
      EXPECT_EQ(p.get_return_number(), 1);
      EXPECT_EQ(p.get_number_of_returns(), 1);
      // The attitude attributes fill the first 12 extra bytes, so trimming the copy to 12 drops
      // the 48-byte records' pulse width byte; the points of every length can then be compared
      // with the first case.
      Seen s = seen(p);
      s.extra.resize(12);  // the three attitude attributes
      points.push_back(s);
    }
    EXPECT_FALSE(reader.read_point());
    // The first case, 40 bytes little-endian, becomes the reference every later case must match.
    if (reference.empty()) reference = points;
    EXPECT_EQ(points, reference);
  }
}

// A big-endian 40-byte file begins with 00 00 00 28.
TEST_F(QfitReaderTest, BigEndianWordZero) {
  // Exercises the big-endian byte layout of word 0 for a one-record 40-byte file.
  const std::string bytes = file_of(records(1), 40, true).bytes();
  EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\0\x28", 4));
  LASreaderQFIT reader(nullptr);
  // The big-endian bytes go through a little-endian array stream, and the point is still expected
  // to be right, so the byte order has to come from the file's own word 0.
  ASSERT_TRUE(reader.open(new ByteStreamInArrayLE((const U8*)bytes.data(), (I64)bytes.size())));
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.Z, binfix::qfit_record(0)[3]);
}

TEST_F(QfitReaderTest, LongitudesAboveHalfACircleAreWest) {
  struct Case {
    int32_t word;
    I32 X;
    F64 x;
  } cases[] = {{0, 0, 0.0},
               {180000000, 180000000, 180.0},
               {180000001, -179999999, -179.999999},
               {359999999, -1, -0.000001}};
  std::vector<QfitWords> r;
  for (const Case& c : cases) {
    // Value-initialising sets every word to zero, so only the longitude differs between records.
    QfitWords w{};
    w[2] = c.word;
    r.push_back(w);
  }
  LASreaderQFIT reader(nullptr);
  ASSERT_TRUE(reader.open(write("in.qi", file_of(r)).c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_TRUE(reader.read_point());
    EXPECT_EQ(reader.point.X, c.X);
    EXPECT_NEAR(reader.point.get_x(), c.x, 1e-9);
  }
}

// The angle of an azimuth is azimuth - 180 degrees; a rank holds -128 to 127,
// so the ends are clamped while the attribute keeps the azimuth.
TEST_F(QfitReaderTest, ScanAngleRankIsClampedAndTheAzimuthKept) {
  // The rank is (azimuth - 180000) / 1000, rounded: 52600 gives -127.4, so -127; 180500 gives 0.5,
  // so 1; 179400 gives -0.6, so -1. Values past either end clamp, so -1000 (-181) gives -128 and
  // 2000000 gives 127, without wrapping.
  struct Case {
    int32_t azimuth;
    I8 rank;
  } cases[] = {{0, -128},     {51999, -128},  {52001, -128}, {52600, -127}, {90000, -90}, {179499, -1},
               {179400, -1},  {180000, 0},    {180500, 1},   {306999, 127}, {307000, 127}, {359999, 127},
               {-1000, -128}, {2000000, 127}};
  std::vector<QfitWords> r;
  for (const Case& c : cases) {
    QfitWords w{};
    w[6] = c.azimuth;
    r.push_back(w);
  }
  LASreaderQFIT reader(nullptr);
  ASSERT_TRUE(reader.open(write("in.qi", file_of(r)).c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.azimuth);
    ASSERT_TRUE(reader.read_point());
    EXPECT_EQ(reader.point.scan_angle_rank, c.rank);
    EXPECT_EQ(attribute(reader.point, reader.header, "scan azimuth"), c.azimuth);
  }
}

// ------------------------------------------------------------------ header

TEST_F(QfitReaderTest, SyntheticHeaderDeclaresWgs84AndTheAttributes) {
  // Both lengths are checked because the 48-byte records add a fourth attribute, which changes the
  // descriptor record and the point offset.
  for (const int32_t length : {40, 48}) {
    SCOPED_TRACE(length);
    LASreaderQFIT reader(nullptr);
    ASSERT_TRUE(reader.open(write("in.qi", file_of(records(3), length)).c_str()));
    const LASheader& h = reader.header;
    EXPECT_STREQ(h.generating_software, "via LASreaderQFIT (251122)");
    EXPECT_TRUE(today::made_today(h.file_creation_day, h.file_creation_year))
        << today::shown(h.file_creation_day, h.file_creation_year);
    EXPECT_EQ(h.version_minor, 2);
    // The legacy and the extended counts agree while the count fits in 32 bits; see the
    // five-billion test for the case where they part.
    EXPECT_EQ(h.number_of_point_records, 3u);
    EXPECT_EQ(h.number_of_points_by_return[0], 3u);
    EXPECT_EQ(h.extended_number_of_point_records, 3u);
    EXPECT_EQ(h.extended_number_of_points_by_return[0], 3u);
    // x and y are degrees in millionths, z is metres in millimetres, all with zero offsets.
    EXPECT_EQ(h.x_scale_factor, 0.000001);
    EXPECT_EQ(h.y_scale_factor, 0.000001);
    EXPECT_EQ(h.z_scale_factor, 0.001);
    EXPECT_EQ(h.x_offset, 0.0);
    EXPECT_EQ(h.z_offset, 0.0);
    ASSERT_EQ(h.number_of_variable_length_records, 2u);
    // The keys, in this order.
    const LASvlrRecord& keys = h.vlrs[0];
    EXPECT_STREQ(keys.user_id, "LASF_Projection");
    EXPECT_EQ(keys.record_id, 34735);
    ASSERT_EQ(keys.record_length_after_header, 40);
    // A directory of four words (its version and, last, the count of 4 keys), then four keys of
    // four words each; each word is assembled little-endian from two bytes of the payload.
    const U16 expected[20] = {1, 1, 0, 4, 1024, 0, 1, 2, 2048, 0, 1, 4326, 4099, 0, 1, 9001, 4096, 0, 1, 5030};
    for (int k = 0; k < 20; k++) EXPECT_EQ(keys.data[2 * k] | keys.data[2 * k + 1] << 8, expected[k]) << k;
    ASSERT_NE(h.vlr_geo_keys, nullptr);
    EXPECT_EQ(h.vlr_geo_keys->number_of_keys, 4);
    // Entry 1 is the key 2048, whose value 4326 is WGS 84.
    EXPECT_EQ(h.geo_key_entries[1].value_offset, 4326);
    // The attributes and their record.
    const LASvlrRecord& extra = h.vlrs[1];
    EXPECT_STREQ(extra.user_id, "LASF_Spec");
    EXPECT_EQ(extra.record_id, 4);
    // Each extra-bytes descriptor takes 192 bytes.
    EXPECT_EQ(extra.record_length_after_header, 192 * h.number_of_attributes);
    // A 227-byte LAS 1.2 header, a 54-byte VLR header with 40 bytes of keys, and a second 54-byte
    // VLR header with the descriptors: 951 for three attributes, 1143 for four.
    EXPECT_EQ(h.offset_to_point_data, 227u + 54 + 40 + 54 + 192u * h.number_of_attributes);
    const struct {
      const char* name;
      const char* description;
      F64 min, max;
    } attitude[] = {{"scan azimuth", "Scan Azimuth (degrees X 1,000)", 0, 360000},
                    {"pitch", "Pitch (degrees X 1,000)", -90000, 90000},
                    {"roll", "Roll (degrees X 1,000)", -90000, 90000}};
    for (int a = 0; a < 3; a++) {
      const LASattributeDescriptor& d = h.attributes[a];
      EXPECT_STREQ(d.name, attitude[a].name);
      EXPECT_STREQ(d.description, attitude[a].description);
      // Type 6 is a signed 32-bit integer; options 0x0E set the bits for min, max and scale,
      // leaving no-data and offset unset.
      EXPECT_EQ(d.data_type, 6);
      EXPECT_EQ(d.options, 0x0E);
      EXPECT_EQ(d.scale[0], 0.001);
      EXPECT_EQ(d.min[0].i64, (I64)attitude[a].min);
      EXPECT_EQ(d.max[0].i64, (I64)attitude[a].max);
    }
    if (length == 48) {
      const LASattributeDescriptor& d = h.attributes[3];
      EXPECT_STREQ(d.name, "pulse width");
      EXPECT_STREQ(d.description, "Pulse Width (digitizer samples)");
      // Type 1 is an unsigned byte, with no min, max or scale.
      EXPECT_EQ(d.data_type, 1);
      EXPECT_EQ(d.options, 0);
    }
  }
}

// The points start at the offset of the second record; a partial record at
// the end is not counted.
TEST_F(QfitReaderTest, PointOffsetAndPartialRecord) {
  QfitFile f = file_of(records(3));
  // The 13-byte gap sits between the header records and the first point, so the reader must start
  // at the offset stored in the file and not right after the header.
  f.gap = std::string(13, '\x55');
  // 39 bytes are one short of a record, so the count is floor of the remaining bytes over 40.
  f.tail = std::string(39, '\x66');
  LASreaderQFIT reader(nullptr);
  ASSERT_TRUE(reader.open(write("in.qi", f).c_str()));
  EXPECT_EQ(reader.points_expected, 3);
  const std::vector<Seen> points = read_all(reader);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[2].Z, binfix::qfit_record(2)[3]);
}

// ------------------------------------------------------------------ bounding box

// The first record and one at each 50th part of the file make the box of the
// open; reading widens it until the end is reached once.
TEST_F(QfitReaderTest, BoxIsSampledAndGrowsUntilTheFirstEnd) {
  // 150 records make a sampling step of 150 / 50 = 3.
  std::vector<QfitWords> r(150);  // step 3: records 0, 3, 6, ... are sampled
  for (uint32_t i = 0; i < r.size(); i++) r[i][3] = 1000;
  r[3][3] = 5000;     // sampled
  r[100][3] = -7000;  // not sampled
  r[149][3] = 9000;   // not sampled
  LASreaderQFIT reader(nullptr);
  const std::string name = write("in.qi", file_of(r));
  ASSERT_TRUE(reader.open(name.c_str()));
  // 1000 mm and 5000 mm scale to 1.0 and 5.0 m: the values of the sampled records only.
  EXPECT_EQ(reader.header.min_z, 1.0);
  EXPECT_EQ(reader.header.max_z, 5.0);
  EXPECT_EQ(reader.points_read, 0);
  read_all(reader);
  EXPECT_EQ(reader.header.min_z, -7.0);
  EXPECT_EQ(reader.header.max_z, 9.0);
  // The next pass no longer widens it.
  reader.header.max_z = 0.5;
  reader.close();
  ASSERT_TRUE(reader.reopen(name.c_str()));
  EXPECT_EQ(read_all(reader).size(), 150u);
  EXPECT_EQ(reader.header.max_z, 0.5);

  // Fewer than 50 records: only the first is sampled.
  r.resize(49);
  ASSERT_TRUE(reader.open(write("few.qi", file_of(r)).c_str()));
  EXPECT_EQ(reader.header.max_z, 1.0);
  EXPECT_EQ(reader.header.min_z, 1.0);
}

// Under -offset_adjust the transform widens the box: after open it is the
// first point alone, and reads leave it so.
TEST_F(QfitReaderTest, OffsetAdjustLeavesTheBoxToTheTransform) {
  // Heights run from 1.000 to 1.099 m, so any widening would move max_z above 1.0.
  std::vector<QfitWords> r(100);
  for (uint32_t i = 0; i < r.size(); i++) r[i][3] = 1000 + (I32)i;
  LASreadOpener opener;
  opener.offset_adjust = true;
  LASreaderQFIT reader(&opener);
  ASSERT_TRUE(reader.open(write("in.qi", file_of(r)).c_str()));
  EXPECT_EQ(reader.header.min_z, 1.0);
  EXPECT_EQ(reader.header.max_z, 1.0);
  read_all(reader);
  EXPECT_EQ(reader.header.max_z, 1.0);
}

// ------------------------------------------------------------------ seek, reopen, variants

TEST_F(QfitReaderTest, SeekAndReopenDeliverTheSamePoints) {
  LASreaderQFIT reader(nullptr);
  // Big-endian 56-byte records make a seek step by 56 bytes and swap the words.
  const std::string name = write("in.qi", file_of(records(60), 56, true));
  ASSERT_TRUE(reader.open(name.c_str()));
  const std::vector<Seen> first = read_all(reader);
  ASSERT_EQ(first.size(), 60u);
  // After seek(41) and one read, points_read is 42, so seek sets it to the target index.
  ASSERT_TRUE(reader.seek(41));
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(seen(reader.point), first[41]);
  EXPECT_EQ(reader.points_read, 42);
  // Index 60 equals the count and -1 is negative; both fail and leave points_read at 42.
  EXPECT_FALSE(reader.seek(60));
  EXPECT_FALSE(reader.seek(-1));
  EXPECT_EQ(reader.points_read, 42);
  // close(false) keeps the stream; close() lets it go.
  reader.close(false);
  EXPECT_NE(reader.get_stream(), nullptr);
  reader.close();
  EXPECT_EQ(reader.get_stream(), nullptr);
  // A reopen after a full close starts from the first point and gives the same 60 points.
  ASSERT_TRUE(reader.reopen(name.c_str()));
  EXPECT_EQ(read_all(reader), first);
}

TEST_F(QfitReaderTest, ReopenMessages) {
  LASreaderQFIT reader(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.reopen(nullptr));
  EXPECT_FALSE(reader.reopen(dir.file("missing.qi").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: file name pointer is zero\nERROR: cannot reopen file '" + dir.file("missing.qi") + "'\n");
}

// The variants put their values into the header after open and move the
// integers of every point onto them; the box stays in coordinates.
TEST_F(QfitReaderTest, VariantsReexpressThePoints) {
  // Word 1 is latitude, word 2 longitude and word 3 elevation, all in the units of the synthetic
  // header.
  std::vector<QfitWords> r(2);
  r[0][1] = 45123456;  // 45.123456 degrees
  r[0][2] = 7654321;
  r[0][3] = 123456;  // 123.456 m
  r[1][1] = -10;
  r[1][2] = 359999990;  // -0.00001
  r[1][3] = -6;
  const std::string name = write("in.qi", file_of(r));
  // A scale of 0 keeps the header's own, as the y scale that stays 0.000001 shows.
  LASreaderQFITrescalereoffset reader(nullptr, 0.0001, 0, 0.01, 7, 45, 100);
  ASSERT_TRUE(reader.open(name.c_str()));
  const LASheader& h = reader.header;
  EXPECT_EQ(h.x_scale_factor, 0.0001);
  EXPECT_EQ(h.y_scale_factor, 0.000001);
  EXPECT_EQ(h.z_scale_factor, 0.01);
  EXPECT_EQ(h.x_offset, 7.0);
  EXPECT_EQ(h.y_offset, 45.0);
  EXPECT_EQ(h.z_offset, 100.0);
  // The box stays in metres while the point integers move onto the new scale and offset.
  EXPECT_DOUBLE_EQ(h.max_z, 123.456);
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.X, 6543);      // (7.654321 - 7) / 0.0001, rounded
  EXPECT_EQ(reader.point.Y, 123456);    // (45.123456 - 45) / 0.000001
  EXPECT_EQ(reader.point.Z, 2346);      // (123.456 - 100) / 0.01, rounded
  ASSERT_TRUE(reader.read_point());
  // 359999990 wraps to -10, that is -0.00001 degrees; (-0.00001 - 7) / 0.0001 = -70000.1, rounded
  // to -70000.
  EXPECT_EQ(reader.point.X, -70000);    // (-0.00001 - 7) / 0.0001
  EXPECT_EQ(reader.point.Z, -10001);    // (-0.006 - 100) / 0.01, rounded
  // A reoffset alone keeps the scale factors.
  LASreaderQFITreoffset shifted(nullptr, 0, 45, 0);
  ASSERT_TRUE(shifted.open(name.c_str()));
  EXPECT_EQ(shifted.header.y_scale_factor, 0.000001);
  ASSERT_TRUE(shifted.read_point());
  EXPECT_EQ(shifted.point.Y, 123456);
  // The x offset stays 0, so X is the longitude word unchanged.
  EXPECT_EQ(shifted.point.X, 7654321);
}

// ------------------------------------------------------------------ broken files

TEST_F(QfitReaderTest, BrokenFiles) {
  const std::string whole = file_of(records(2)).bytes();
  std::string corrupt = whole;
  // Byte 0 is the low byte of the little-endian record length, so 44 names a length the reader
  // does not accept.
  corrupt[0] = 44;
  QfitFile negative = file_of(records(2));
  negative.point_offset = -4;
  QfitFile beyond = file_of(records(2));
  beyond.point_offset = 100000;
  struct Case {
    const char* name;
    std::string bytes;
    std::string err;
  } cases[] = {
      {"empty", "", "ERROR: reading QFIT header\n"},
      {"word 0 only in part", whole.substr(0, 3), "ERROR: reading QFIT header\n"},
      {"record length 44", corrupt, "ERROR: corrupt QFIT header.\n"},
      {"first record cut", whole.substr(0, 30), "ERROR: reading 40 bytes until point start offset from QFIT header\n"},
      {"offset cut", whole.substr(0, 46), "ERROR: reading point start offset from QFIT header\n"},
      {"negative offset", negative.bytes(), "ERROR: corrupt QFIT header.\n"},
      // No record: the open fails without a message of its own.
      {"header records only", whole.substr(0, 80), ""},
      {"offset beyond the end", beyond.bytes(), ""},
  };
  // Each case rewrites the file and uses a fresh reader, so no state carries between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("broken.qi", c.bytes);
    LASreaderQFIT reader(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.open(dir.file("broken.qi").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
  LASreaderQFIT reader(nullptr);
  testing::internal::CaptureStderr();
  // Each null argument is refused with its own message before any file is touched.
  EXPECT_FALSE(reader.open((ByteStreamIn*)nullptr));
  EXPECT_FALSE(reader.open((const char*)nullptr));
  EXPECT_FALSE(reader.open(dir.file("missing.qi").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: ByteStreamIn* pointer is zero\nERROR: file name pointer is zero\n"
                                                     "ERROR: cannot open file '" + dir.file("missing.qi") + "'\n");
}

// A stream of `size` bytes: the header records, then zeros, except that the
// bytes from `hole` on for one record cannot be read.
class HoledStream : public ByteStreamIn {
 public:
  // Only the header bytes are stored; the rest of the `size` bytes are zeros made on read, so the
  // stream can claim far more bytes than memory holds.
  HoledStream(std::string header, I64 size, I64 hole) : header(std::move(header)), size(size), hole(hole) {}
  U32 getByte() override {
    U8 byte;
    getBytes(&byte, 1);
    return byte;
  }
  void getBytes(U8* out, const I64 n) override {
    // Throwing is how this stream reports a failed read: past the end, or for any read overlapping
    // the 40 bytes starting at `hole`.
    if (n > size - at || (at < hole + 40 && at + n > hole)) throw EOF;
    for (I64 i = 0; i < n; i++, at++) out[i] = at < (I64)header.size() ? (U8)header[(size_t)at] : 0;
  }
  void get16bitsLE(U8* b) override { getBytes(b, 2); }
  void get32bitsLE(U8* b) override { getBytes(b, 4); }
  void get64bitsLE(U8* b) override { getBytes(b, 8); }
  void get16bitsBE(U8* b) override { getBytes(b, 2); }
  void get32bitsBE(U8* b) override { getBytes(b, 4); }
  void get64bitsBE(U8* b) override { getBytes(b, 8); }
  bool isSeekable() const override { return true; }
  I64 tell() const override { return at; }
  // The end itself is a valid position; negative positions or ones beyond the end fail and leave
  // the position unchanged.
  bool seek(const I64 position) override {
    if (position < 0 || position > size) return false;
    at = position;
    return true;
  }
  bool seekEnd(const I64 distance = 0) override { return seek(size - distance); }

 private:
  std::string header;
  I64 size, hole, at = 0;
};

// Five billion records, one of which cannot be read: counts beyond 32 bits
// are kept and printed whole, and the legacy count, which cannot hold them,
// is 0.
TEST_F(QfitReaderTest, CountsBeyondThirtyTwoBits) {
  // Five billion is above 4294967295, the largest 32-bit count.
  const I64 count = 5000000000LL;
  // A file with no records is just the 80 bytes of the two header records.
  const std::string header = file_of({}).bytes();
  LASreaderQFIT reader(nullptr);
  // 80 header bytes, five billion 40-byte records and 39 bytes of a partial record that is not
  // counted; the hole covers record 12345.
  ASSERT_TRUE(reader.open(new HoledStream(header, 80 + 40 * count + 39, 80 + 40 * 12345)));
  EXPECT_EQ(reader.points_expected, count);
  // The legacy 32-bit count cannot hold five billion, so it is 0 while the extended count keeps
  // the whole value.
  EXPECT_EQ(reader.header.number_of_point_records, 0u);
  EXPECT_EQ(reader.header.extended_number_of_point_records, (U64)count);
  testing::internal::CaptureStderr();
  // Reading stops at the hole after the 12345 records before it, with one message giving both
  // counts whole.
  EXPECT_EQ(read_all(reader).size(), 12345u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: reading QFIT point after 12345 of 5000000000\n");
  EXPECT_EQ(reader.points_read, 12345);
  // Seeking past the hole to the last record still works, and the partial record after it gives no
  // point.
  ASSERT_TRUE(reader.seek(count - 1));
  EXPECT_TRUE(reader.read_point());
  EXPECT_FALSE(reader.read_point());
}

}  // namespace
