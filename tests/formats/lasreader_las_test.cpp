// The LAS reader against files built byte by byte by the independent fixture
// builder: every version and point format, the special records it decodes,
// keeps or drops, every error and warning of opening, the point messages, and
// the re-quantising variants.
#include "formats/lasreader_las.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/bytestreamin_array.hpp"
#include "core/vembra.hpp"
#include "filters/lasfilter.hpp"
#include "filters/lasignore.hpp"
#include "formats/laswriter_las.hpp"
#include "index/lascopc.hpp"
#include "support/drop_odd.hpp"
#include "support/fifo_feed.hpp"
#include "support/halting_off.hpp"
#include "support/las_fixture.hpp"
#include "support/point_records.hpp"
#include "support/temp_dir.hpp"
#include "transforms/lastransform.hpp"

namespace {

using lasfix::LasFile;

// What an open attempt produced: whether open returned true, and the exact stderr text printed
// meanwhile, so a test can check there was no stray message as well as the expected ones.
struct Opened {
  bool ok;
  std::string messages;
};

// Opens `bytes` (which must outlive the reader) and captures the messages.
Opened open_bytes(LASreaderLAS& reader, const std::string& bytes, bool peek_only = false) {
  ::testing::internal::CaptureStderr();
  // The stream is created here and nothing in the test deletes it, so from now on the reader holds
  // it. It reads `bytes` in place, which is why the string must outlive the reader. peek_only goes
  // straight through to open.
  const bool ok = reader.open(new ByteStreamInArrayLE((const U8*)bytes.data(), (I64)bytes.size()), peek_only);
  return {ok, ::testing::internal::GetCapturedStderr()};
}

// Reads one point while capturing stderr. The outcome leaves through `delivered`, so the messages
// can be the return value and be compared whole, and an empty string proves the read printed
// nothing.
std::string capture_read(LASreaderLAS& reader, bool& delivered) {
  ::testing::internal::CaptureStderr();
  delivered = reader.read_point();
  return ::testing::internal::GetCapturedStderr();
}

// A fixture file of minor version `minor` and point format `format` holding `count` distinct
// points from varied_point, each with `extra_bytes` extra bytes. Every other header field keeps
// the fixture's default, and the fixture computes sizes, offsets and bounds when built.
LasFile with_points(U8 minor, U8 format, U32 count, U16 extra_bytes = 0) {
  LasFile f;
  f.header.version_minor = minor;
  f.header.point_data_format = format;
  f.extra_bytes = extra_bytes;
  for (U32 i = 0; i < count; i++) f.points.push_back(lasfix::varied_point(format, i, extra_bytes));
  return f;
}

// The raw record `index` exactly as the fixture laid it out. Tests compare it byte for byte with
// the decoded point re-encoded by record_of, which checks every field at once.
std::string record(const lasfix::Built& b, size_t index) { return b.bytes.substr(b.point_position(index), b.record_length); }

// Halting is turned off for each fixture test, so an ERROR makes open return false instead of
// ending the process. TearDown turns it back on, which the LasReaderHalting test outside this
// fixture depends on.
class LasReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { halt_on_error(false); }
  void TearDown() override { halt_on_error(true); }
};

// ----------------------------------------------------------------- good files

struct GoodCase {
  U8 minor;
  U8 format;
  U16 extra_bytes;
};

// Formats of each LAS 1.x version; odd formats carry 3 extra bytes.
std::vector<GoodCase> good_cases() {
  // Lowest and highest point format per minor version 0 to 5: 1.0 and 1.1 allow 0-1, 1.2 allows
  // 0-3, 1.3 allows 0-5, 1.4 allows 0-10, and 1.5 allows 6-10. That gives 2+2+4+6+11+5 = 30 cases.
  const U8 first[6] = {0, 0, 0, 0, 0, 6};
  const U8 last[6] = {1, 1, 3, 5, 10, 10};
  std::vector<GoodCase> cases;
  for (U8 minor = 0; minor <= 5; minor++)
    for (U8 format = first[minor]; format <= last[minor]; format++)
      cases.push_back({minor, format, (U16)((format % 2) ? 3 : 0)});
  return cases;
}

class GoodFile : public LasReaderTest, public ::testing::WithParamInterface<GoodCase> {};

// For each case, the file must open silently, the header must reflect the built sizes and bounds,
// all three points must decode to their exact bytes, the end must stay the end, and a seek must
// bring back the first point.
TEST_P(GoodFile, ReadsEveryPointAsWritten) {
  const GoodCase c = GetParam();
  const LasFile f = with_points(c.minor, c.format, 3, c.extra_bytes);
  const lasfix::Built b = f.build();
  LASreaderLAS r(nullptr);
  const Opened o = open_bytes(r, b.bytes);
  ASSERT_TRUE(o.ok) << o.messages;
  EXPECT_EQ(o.messages, "");
  EXPECT_EQ(r.get_format(), LAS_READER_FORMAT_LAS);
  EXPECT_EQ(r.header.version_minor, c.minor);
  EXPECT_EQ(r.header.point_data_format, c.format);
  // The record length read from the header must equal the fixture's, including any extra bytes, or
  // every later point would be read at a shifted position.
  EXPECT_EQ(r.header.point_data_record_length, b.record_length);
  EXPECT_EQ(r.header.header_size, *b.header.header_size);
  EXPECT_EQ(r.header.offset_to_point_data, *b.header.offset_to_point_data);
  EXPECT_EQ(r.header.user_data_in_header_bytes, 0u);
  EXPECT_EQ(r.header.user_data_after_header_bytes, 0u);
  EXPECT_EQ(r.points_expected, 3);
  EXPECT_EQ(r.header.max_x, *b.header.max_x);
  EXPECT_EQ(r.header.min_z, *b.header.min_z);
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(r.read_point());
    EXPECT_EQ(r.point.X, f.points[i].X);
    EXPECT_EQ(r.point.Y, f.points[i].Y);
    EXPECT_EQ(r.point.Z, f.points[i].Z);
    EXPECT_EQ(r.point.intensity, f.points[i].intensity);
    // Formats 0 and 2 have no GPS time field, so the time is compared only where the record
    // carries one.
    if (c.format != 0 && c.format != 2) {
      EXPECT_EQ(r.point.gps_time, f.points[i].gps_time);
    }
    // Re-encoding the decoded point and matching the file's record proves every field round-trips,
    // not only the coordinates checked above.
    EXPECT_EQ(testpoints::record_of(r.point), record(b, i));
  }
  // A second read past the end must also fail, and must leave points_read at 3.
  EXPECT_FALSE(r.read_point());
  EXPECT_FALSE(r.read_point());
  EXPECT_EQ(r.points_read, 3);
  // Index 3 equals the point count, one past the last point, so the seek is refused. seek(0) then
  // rewinds, and the next read gives the first record again.
  EXPECT_FALSE(r.seek(3));
  ASSERT_TRUE(r.seek(0));
  ASSERT_TRUE(r.read_point());
  EXPECT_EQ(r.point.X, f.points[0].X);
}

// Names such as LAS12_format3 come from the parameters, so a failing case names its version and
// format.
INSTANTIATE_TEST_SUITE_P(EveryVersionAndFormat, GoodFile, ::testing::ValuesIn(good_cases()),
                         [](const ::testing::TestParamInfo<GoodCase>& info) {
                           return "LAS1" + std::to_string(info.param.minor) + "_format" +
                                  std::to_string(info.param.format);
                         });

TEST_F(LasReaderTest, UserDataInAndAfterTheHeader) {
  // LAS 1.2 format 3 with 6 extra bytes, carrying user data both inside the header and after the
  // VLRs, around one VLR.
  LasFile f = with_points(2, 3, 2, 6);
  f.user_data_in_header = "ab";
  f.user_data_after_header = "xyz";
  f.vlrs.push_back({"LASF_Spec", 3, "classes"});
  const lasfix::Built b = f.build();
  LASreaderLAS r(nullptr);
  const Opened o = open_bytes(r, b.bytes);
  ASSERT_TRUE(o.ok) << o.messages;
  EXPECT_EQ(o.messages, "");
  // 229 is the 227-byte LAS 1.2 header plus the 2 bytes of user data stored inside it.
  EXPECT_EQ(r.header.header_size, 229);
  ASSERT_EQ(r.header.user_data_in_header_bytes, 2u);
  EXPECT_EQ(std::string((const char*)r.header.user_data_in_header, 2), "ab");
  ASSERT_EQ(r.header.user_data_after_header_bytes, 3u);
  EXPECT_EQ(std::string((const char*)r.header.user_data_after_header, 3), "xyz");
  ASSERT_EQ(r.header.number_of_variable_length_records, 1u);
  EXPECT_STREQ((const char*)r.header.vlrs[0].data, "classes");
  // Points start after the 229-byte header, one 54-byte VLR header, its 7-byte payload "classes",
  // and the 3 bytes of user data that follow the VLRs: 229 + 54 + 7 + 3 = 293.
  EXPECT_EQ(r.header.offset_to_point_data, 229u + 54 + 7 + 3);
  ASSERT_TRUE(r.read_point());
  EXPECT_EQ(testpoints::record_of(r.point), record(b, 0));
  ASSERT_TRUE(r.read_point());
  EXPECT_EQ(testpoints::record_of(r.point), record(b, 1));
}

TEST_F(LasReaderTest, PeekReadsOnlyThePublicHeader) {
  // Format byte 0x86 has its top bit set, yet the reader reports format 6. The legacy count is 0
  // and the extended count is 7, so points_expected must come from the extended count.
  LasFile f = with_points(4, 0x86, 0);
  f.header.number_of_point_records = 0;
  f.header.extended_number_of_point_records = 7;
  f.vlrs.push_back({"LASF_Spec", 3, "x"});
  f.user_data_in_header = "u";
  const std::string bytes = f.bytes();
  LASreaderLAS r(nullptr);
  const Opened o = open_bytes(r, bytes, true);
  ASSERT_TRUE(o.ok) << o.messages;
  EXPECT_EQ(r.header.point_data_format, 6);
  EXPECT_EQ(r.points_expected, 7);
  EXPECT_EQ(r.header.user_data_in_header_bytes, 1u);
  // Peeking stops after the public header. User data inside the header is still read, but no VLR
  // is, so vlrs stays null even though the file has one.
  EXPECT_EQ(r.header.vlrs, nullptr);
}

// ---------------------------------------------------------------- broken files

struct BrokenCase {
  const char* name;
  LasFile file;
  // Applied to the built bytes; may cut or corrupt them.
  void (*damage)(lasfix::Built&);
  // The exact stderr text the failing open must produce, all messages in order.
  const char* messages;
};

// Each broken case starts from a valid LAS 1.2 format-1 file of two points, and `change` alters
// one thing in it before it is built.
LasFile file_with(void (*change)(LasFile&)) {
  LasFile f = with_points(2, 1, 2);
  change(f);
  return f;
}

// Point format 1 marked compressed, with the compressor record of its two items.
void mark_compressed_with_record(LasFile& f) {
  // Format 1 with bit 7 set, which marks the points as compressed. The reader then expects the
  // compressor record added below, describing the items of each 28-byte record.
  f.header.point_data_format = 0x81;
  lasfix::Compressor c;
  c.items = lasfix::standard_items(1, 28, 2);
  f.vlrs.push_back({"vembra encoded", 22204, lasfix::compressor_payload(c)});
}

std::vector<BrokenCase> broken_cases() {
  // Leaves the built bytes as they are, for cases whose fault lies in the file description itself.
  auto none = [](lasfix::Built&) {};
  // Header cuts fall inside one field each. The VLR count occupies bytes 100-103, so 101 cuts it.
  // The return counts start at 111 at 4 bytes each, so 117 falls inside count 1. The y scale spans
  // 139-146, so 140 cuts it. In LAS 1.4 the extended return counts start at 255 at 8 bytes each,
  // so 300 falls inside count 5. A VLR's record id sits 18-19 bytes into its 54-byte header, so
  // 227 + 19 cuts it.
  return {
      {"signature", file_with([](LasFile& f) { f.header.file_signature = "LASX"; }), none,
       "ERROR: wrong file signature 'LASX'\n"},
      {"signature_prints_four_bytes", file_with([](LasFile& f) { f.header.file_signature = "ABCDEFGH"; }), none,
       "ERROR: wrong file signature 'ABCD'\n"},
      {"header_size", file_with([](LasFile& f) { f.header.header_size = 200; }), none,
       "ERROR: header size is 200 but should be at least 227\n"},
      {"offset_below_header", file_with([](LasFile& f) { f.header.offset_to_point_data = 226; }), none,
       "ERROR: offset to point data 226 is smaller than header size 227\n"},
      {"las14_header_235", file_with([](LasFile& f) {
         // A LAS 1.4 header needs 375 bytes. 235 is only the LAS 1.3 size, so this fails, whereas
         // the 1.3 case among the warnings only warns.
         f.header.version_minor = 4;
         f.header.header_size = 235;
       }),
       none, "ERROR: for LAS 1.4 header_size should at least be 375 but it is only 235\n"},
      {"las15_header_375", file_with([](LasFile& f) {
         // Format 6 with a matching point, so the only fault is the 375-byte header where LAS 1.5
         // requires 393.
         f.header.version_minor = 5;
         f.header.point_data_format = 6;
         f.points = {lasfix::varied_point(6, 0)};
         f.header.header_size = 375;
       }),
       none, "ERROR: for LAS 1.5 header_size should at least be 393 but it is only 375\n"},
      {"cut_in_vlr_count", file_with([](LasFile&) {}), [](lasfix::Built& b) { b.bytes.resize(101); },
       "ERROR: reading header.number_of_variable_length_records\n"},
      {"cut_in_returns", file_with([](LasFile&) {}), [](lasfix::Built& b) { b.bytes.resize(117); },
       "ERROR: reading header.number_of_points_by_return 1\n"},
      {"cut_in_scale", file_with([](LasFile&) {}), [](lasfix::Built& b) { b.bytes.resize(140); },
       "ERROR: reading header.y_scale_factor\n"},
      {"cut_in_user_data", file_with([](LasFile& f) { f.user_data_in_header = "abcd"; }),
       [](lasfix::Built& b) { b.bytes.resize(229); }, "ERROR: reading 4 bytes of data into header.user_data_in_header\n"},
      {"cut_in_extended_returns", file_with([](LasFile& f) { f.header.version_minor = 4; }),
       [](lasfix::Built& b) { b.bytes.resize(300); }, "ERROR: reading header.extended_number_of_points_by_return 5\n"},
      {"cut_in_vlr_header", file_with([](LasFile& f) { f.vlrs.push_back({"LASF_Spec", 3, "x"}); }),
       [](lasfix::Built& b) { b.bytes.resize(227 + 19); }, "ERROR: reading header.vlrs[0].record_id\n"},
      {"cut_in_compressor_record", file_with(mark_compressed_with_record),
       [](lasfix::Built& b) { b.bytes.resize(227 + 54 + 14); }, "ERROR: reading chunk_size 50000\n"},
      {"tiling_length", file_with([](LasFile& f) { f.vlrs.push_back({"Pelkarts", 10, std::string(20, 'x')}); }), none,
       "ERROR: record_length_after_header of VLR Pelkarts (10) is 20 instead of 28\n"},
      {"tile_id_length", file_with([](LasFile& f) { f.vlrs.push_back({"pelkarts tile", 77, std::string(29, 'x')}); }),
       none, "ERROR: record_length_after_header of VLR pelkarts tile (77) is 29 instead of 28\n"},
      {"original_length", file_with([](LasFile& f) { f.vlrs.push_back({"Pelkarts", 20, std::string(100, 'x')}); }),
       none, "ERROR: record_length_after_header of VLR Pelkarts (20) is 100 instead of 176\n"},
      {"compressed_without_record", file_with([](LasFile& f) { f.header.point_data_format = 0x81; }), none,
       "ERROR: this file was compressed with an experimental version of vembra\n"
       "\tcontact support@pelkarts.example for support\n"},
      {"compressed_with_cut_vlr_list", file_with([](LasFile& f) {
         // Compressed marking without a compressor record, and a VLR count of 2 with no bytes left
         // before the points. The reader warns and skips the two VLRs, then fails because the
         // record describing the compression was never read.
         f.header.point_data_format = 0x81;
         f.header.number_of_variable_length_records = 2;
       }),
       none,
       "WARNING: only 0 bytes until point block after reading 0 of 2 vlrs. skipping remaining vlrs ...\n"
       "ERROR: your VMB file has corruptions in the LAS header resulting in\n"
       "       the vembra VLR being lost. maybe your download failed?\n"},
      {"compressor_record_of_wrong_length", file_with([](LasFile& f) {
         // The compressor payload begins with a 34-byte head whose chunk_size lies at bytes 12-15,
         // followed by 6 bytes per item. The cut cases at 14 and at 34 + 6 + 2 therefore stop
         // inside chunk_size and inside the second item's size.
         f.header.point_data_format = 0x81;
         lasfix::Compressor c;
         c.items = lasfix::standard_items(1, 28, 2);
         // Two items announced in a record long enough for one: the second
         // would be read out of the next record.
         std::string payload = lasfix::compressor_payload(c);
         // Six bytes are exactly one item's type, size and version, so the record now holds one
         // item while announcing two.
         payload.resize(payload.size() - 6);
         f.vlrs.push_back({"vembra encoded", 22204, payload});
         // A record right behind, whose bytes the second item would otherwise be taken from.
         f.vlrs.push_back({"LASF_Spec", 3, "next"});
       }),
       none,
       "ERROR: your VMB file has corruptions in the LAS header resulting in\n"
       "       the vembra VLR being lost. maybe your download failed?\n"},
      {"compressor_check", file_with([](LasFile& f) {
         f.header.point_data_format = 0x81;
         lasfix::Compressor c;
         // The standard items of format 0 add up to 20 bytes, while the file's format-1 records
         // are 28 bytes. The reader compares the two sums and refuses the file.
         c.items = lasfix::standard_items(0, 20, 2);
         f.vlrs.push_back({"vembra encoded", 22204, lasfix::compressor_payload(c)});
       }),
       none,
       "ERROR: point has size of 28 but items only add up to 20 bytes (Vembra v3.5r0)\n"
       "       please upgrade to the latest release of Pelkarts (with Vembra)\n"
       "\tcontact support@pelkarts.example for support\n"},
      {"unknown_point_type", file_with([](LasFile& f) {
         // Format 11 with a 20-byte record in LAS 1.4. It is first warned as not allowed in this
         // version, then refused as an unknown point type. The points are cleared so the fixture
         // builds no records for it.
         f.header.version_minor = 4;
         f.header.point_data_format = 11;
         f.points.clear();
         f.header.point_data_record_length = 20;
       }),
       none,
       "WARNING: LAS version 1.4 does not allow point format 11\n"
       "ERROR: unknown point type 11 with point size 20\n"},
      {"evlr_tiling_length", file_with([](LasFile& f) {
         // The tiling check applies to EVLRs as well: 20 payload bytes where the record needs 28.
         f.header.version_minor = 4;
         f.evlrs.push_back({"Pelkarts", 10, std::string(20, 'x')});
       }),
       none, "ERROR: record_length_after_header of EVLR Pelkarts (10) is 20 instead of 28\n"},
      {"evlrs_missing", file_with([](LasFile& f) {
         // The header announces 3 EVLRs but only one is written, so reading the second runs into
         // the end of the bytes at its first field.
         f.header.version_minor = 4;
         f.evlrs.push_back({"LASF_Spec", 3, "x"});
         f.header.number_of_extended_variable_length_records = 3;
       }),
       none, "ERROR: reading header.evlrs[1].reserved\n"},
      // Quantisation that merges or loses points, and bounds that are no numbers.
      {"zero_scale", file_with([](LasFile& f) { f.header.x_scale_factor = 0; }), none,
       "ERROR: x scale factor is zero.\n"},
      {"nan_scale", file_with([](LasFile& f) { f.header.y_scale_factor = NAN; }), none,
       "ERROR: y scale factor is nan but must be a finite number\n"},
      {"infinite_scale", file_with([](LasFile& f) { f.header.z_scale_factor = -INFINITY; }), none,
       "ERROR: z scale factor is -inf but must be a finite number\n"},
      {"nan_offset", file_with([](LasFile& f) { f.header.z_offset = NAN; }), none,
       "ERROR: z offset is nan but must be a finite number\n"},
      {"scale_vanishes_next_to_offset", file_with([](LasFile& f) {
         // Any 32-bit raw value times 1e-300, added to an offset of 500000, rounds back to 500000.
         // Distinct raw coordinates would all give the same position, so the scale is refused.
         f.header.x_scale_factor = 1e-300;
         f.header.x_offset = 500000;
       }),
       none, "ERROR: x scale factor 1e-300 is too small: raw coordinates vanish next to the x offset 500000\n"},
      {"subnormal_scale", file_with([](LasFile& f) { f.header.y_scale_factor = 1e-310; }), none,
       "ERROR: y scale factor 1e-310 is too small: raw coordinates vanish next to the y offset 0\n"},
      {"scale_overflows", file_with([](LasFile& f) { f.header.y_scale_factor = 1e300; }), none,
       "ERROR: y scale factor 1e+300 is too large: coordinates overflow\n"},
      {"nan_bound", file_with([](LasFile& f) { f.header.min_y = NAN; }), none,
       "ERROR: header.min_y is nan but must be a finite number\n"},
      {"infinite_bound", file_with([](LasFile& f) { f.header.max_z = INFINITY; }), none,
       "ERROR: header.max_z is inf but must be a finite number\n"},
      {"evlr_start_beyond_the_end", file_with([](LasFile& f) {
         // An EVLR start far past the end of the bytes fails at the first field of the first EVLR,
         // just as a missing EVLR does.
         f.header.version_minor = 4;
         f.evlrs.push_back({"LASF_Spec", 3, "x"});
         f.header.start_of_first_extended_variable_length_record = 1000000;
       }),
       none, "ERROR: reading header.evlrs[0].reserved\n"},
      // Records decoded into parts of the header, cut short inside their
      // payload: what was read goes with the failure (the sanitized build
      // checks that nothing is left behind).
      {"cut_in_tiling", file_with([](LasFile& f) { f.vlrs.push_back({"Pelkarts", 10, std::string(28, 'x')}); }),
       [](lasfix::Built& b) { b.bytes.resize(227 + 54 + 6); }, "ERROR: reading vlr_lastiling->level_index 0\n"},
      {"cut_in_original", file_with([](LasFile& f) { f.vlrs.push_back({"Pelkarts", 20, std::string(176, 'x')}); }),
       [](lasfix::Built& b) { b.bytes.resize(227 + 54 + 8 + 4); },
       "ERROR: reading vlr_lasoriginal->number_of_points_by_return[0] 0\n"},
      {"cut_in_compressor_items", file_with(mark_compressed_with_record),
       // The head, the first item and the type of the second.
       [](lasfix::Built& b) { b.bytes.resize(227 + 54 + 34 + 6 + 2); }, "ERROR: reading size 0 of item 1\n"},
      {"cut_in_evlr_tiling", file_with([](LasFile& f) {
         // The tiling payload is three 4-byte words and four 4-byte floats, 28 bytes. A 16-byte
         // cut therefore leaves max_x unread, and the VLR case's 6-byte cut stops inside
         // level_index. The original record is a 64-bit count and fifteen 64-bit return counts
         // ahead of six doubles, 176 bytes, so a 12-byte cut breaks number_of_points_by_return[0].
         f.header.version_minor = 4;
         f.evlrs.push_back({"Pelkarts", 10, std::string(28, 'x')});
       }),
       // Three words and the first bound.
       [](lasfix::Built& b) { b.bytes.resize(b.bytes.size() - 28 + 16); }, "ERROR: reading vlr_lastiling->max_x 0\n"},
  };
}

class BrokenFile : public LasReaderTest, public ::testing::WithParamInterface<BrokenCase> {};

// Each case is built, damaged, then opened. Open must fail and print exactly the case's messages,
// with nothing before, between or after them.
TEST_P(BrokenFile, FailsWithItsMessages) {
  const BrokenCase& c = GetParam();
  lasfix::Built b = c.file.build();
  c.damage(b);
  LASreaderLAS r(nullptr);
  const Opened o = open_bytes(r, b.bytes);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.messages, c.messages);
}

INSTANTIATE_TEST_SUITE_P(EveryError, BrokenFile, ::testing::ValuesIn(broken_cases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// Not a fixture test, so halting stays on. Inside the death test the first ERROR must end the
// child process with code 3; the exit(0) would be reached only if open returned, and that would
// not match.
TEST(LasReaderHalting, AnErrorEndsTheRunWhileHaltingIsOn) {
  LasFile f = with_points(2, 0, 1);
  f.header.file_signature = "XXXX";
  const std::string bytes = f.bytes();
  EXPECT_EXIT(
      {
        forget_message_counts();
        LASreaderLAS r(nullptr);
        r.open(new ByteStreamInArrayLE((const U8*)bytes.data(), (I64)bytes.size()));
        exit(0);
      },
      ::testing::ExitedWithCode(3), "ERROR: wrong file signature 'XXXX'");
}

// ------------------------------------------------------------------- warnings

struct WarningCase {
  const char* name;
  LasFile file;
  const char* messages;
};

// Files that still open but print warnings. Each case changes one part of the valid two-point LAS
// 1.2 file and lists the full expected stderr.
std::vector<WarningCase> warning_cases() {
  return {
      {"unknown_version", file_with([](LasFile& f) { f.header.version_major = 2; }),
       "WARNING: unknown version 2.2 (allowed 1.0-1.5)\n"},
      {"format_not_allowed", file_with([](LasFile& f) {
         // Format 6 does not belong to LAS 1.2. The reader only warns and reads the format-6
         // record as it stands.
         f.header.point_data_format = 6;
         f.points = {lasfix::varied_point(6, 0)};
       }),
       "WARNING: LAS version 1.2 does not allow point format 6\n"},
      {"las13_header_227", file_with([](LasFile& f) {
         // A 227-byte header in LAS 1.3, which expects 235. Unlike the LAS 1.4 and 1.5 cases among
         // the errors, this only warns.
         f.header.version_minor = 3;
         f.header.header_size = 227;
       }),
       "WARNING: for LAS 1.3 header_size should at least be 235 but it is only 227\n"},
      {"bounding_box", file_with([](LasFile& f) {
         // min_x 5 above max_x 4 makes the box invalid. The message prints the three minima, then
         // the three maxima.
         f.header.min_x = 5;
         f.header.max_x = 4;
         f.header.min_y = 1;
         f.header.max_y = 2;
         f.header.min_z = 3;
         f.header.max_z = 3;
       }),
       "WARNING: invalid bounding box [ 5 1 3 / 4 2 3 ]\n"},
      {"vlr_payload_beyond_points", file_with([](LasFile& f) {
         // The VLR claims 100 payload bytes, but the point block starts after 40. The reader
         // warns, and the points are still read from the header's offset.
         lasfix::Vlr v("LASF_Spec", 3, std::string(40, 'p'));
         v.record_length_after_header = 100;
         f.vlrs.push_back(v);
       }),
       "WARNING: only 40 bytes until point block when trying to read 100 bytes into header.vlrs[0].data\n"},
      {"vlr_count_beyond_points", file_with([](LasFile& f) {
         // The count claims 3 VLRs where one is written. After the first, no bytes remain before
         // the points, so the other two are skipped with a warning.
         f.vlrs.push_back({"LASF_Spec", 3, "abc"});
         f.header.number_of_variable_length_records = 3;
       }),
       "WARNING: only 0 bytes until point block after reading 1 of 3 vlrs. skipping remaining vlrs ...\n"},
      {"no_payload", file_with([](LasFile& f) {
         // Three records with no payload at all. The projection record is named with its record
         // id, and the other two are flagged as not specification-conform.
         f.vlrs.push_back({"LASF_Projection", 34735});
         f.vlrs.push_back({"LASF_Spec", 4});
         f.vlrs.push_back({"copc", 10000});
       }),
       "WARNING: no payload for LASF_Projection VLR with record_id 34735.\n"
       "WARNING: no payload for LASF_Spec (not specification-conform).\n"
       "WARNING: no payload for copc (not specification-conform).\n"},
      {"geo_keys", file_with([](LasFile& f) {
         // The first directory is valid. The copy then gets the version words at offsets 0, 2 and
         // 4 set to 2, 3 and 4, which draws one warning each as well as the duplicate warning.
         std::string keys = lasfix::geo_keys_payload({{1024, 0, 1, 1}});
         f.vlrs.push_back({"LASF_Projection", 34735, keys});
         lasfix::put_u16(keys, 0, 2);
         lasfix::put_u16(keys, 2, 3);
         lasfix::put_u16(keys, 4, 4);
         f.vlrs.push_back({"LASF_Projection", 34735, keys});
         // Two of each projection record id, to draw each "more than one" warning once. Record id
         // 7 is not a known projection record.
         f.vlrs.push_back({"LASF_Projection", 34736, std::string(16, 0)});
         f.vlrs.push_back({"LASF_Projection", 34736, std::string(8, 0)});
         f.vlrs.push_back({"LASF_Projection", 34737, "a|"});
         f.vlrs.push_back({"LASF_Projection", 34737, "b|"});
         f.vlrs.push_back({"LASF_Projection", 2111, "m"});
         f.vlrs.push_back({"LASF_Projection", 2111, "m"});
         f.vlrs.push_back({"LASF_Projection", 2112, "c"});
         f.vlrs.push_back({"LASF_Projection", 2112, "c"});
         f.vlrs.push_back({"LASF_Projection", 7, "?"});
       }),
       "WARNING: variable length records contain more than one GeoKeyDirectoryTag\n"
       "WARNING: wrong vlr_geo_keys->key_directory_version: 2 != 1\n"
       "WARNING: wrong vlr_geo_keys->key_revision: 3 != 1\n"
       "WARNING: wrong vlr_geo_keys->minor_revision: 4 != 0\n"
       "WARNING: variable length records contain more than one GeoDoubleParamsTag\n"
       "WARNING: variable length records contain more than one GeoAsciiParamsTag\n"
       "WARNING: variable length records contain more than one WKT OGC MATH TRANSFORM\n"
       "WARNING: variable length records contain more than one WKT OGC COORDINATE SYSTEM\n"
       "WARNING: unknown LASF_Projection VLR with record_id 7.\n"},
      {"wave_packet_descriptors", file_with([](LasFile& f) {
         // Record id 100 defines descriptor 1, 101 descriptor 2 and 102 descriptor 3, as the
         // messages show. The second id 100 repeats descriptor 1 with 12 bits per sample, zero
         // samples and zero temporal spacing, drawing one warning each.
         f.vlrs.push_back({"LASF_Spec", 100, lasfix::wave_packet_descriptor_payload(8, 0, 40, 1000, 1, 0)});
         f.vlrs.push_back({"LASF_Spec", 100, lasfix::wave_packet_descriptor_payload(12, 0, 0, 0, 1, 0)});
         f.vlrs.push_back({"LASF_Spec", 101, lasfix::wave_packet_descriptor_payload(16, 0, 9000, 5, 1, 0)});
         // 20 bytes where a descriptor payload needs 26, for descriptor 3.
         f.vlrs.push_back({"LASF_Spec", 102, std::string(20, 1)});
       }),
       "WARNING: variable length records defines wave packet descr 1 more than once\n"
       "WARNING: bits per sample for wave packet descr 1 is 12 instead of 8 or 16\n"
       "WARNING: number of samples for wave packet descr 1 is zero\n"
       "WARNING: temporal spacing for wave packet descr 1 is zero\n"
       "WARNING: number of samples of 9000 for wave packet descr 2 is with unusually large\n"
       "WARNING: variable length record payload for wave packet descr 3 is 20 instead of 26 bytes\n"},
      {"classification_and_extra_bytes", file_with([](LasFile& f) {
         // Record id 0 is the classification lookup. Two of them draw the duplicate warning.
         f.vlrs.push_back({"LASF_Spec", 0, std::string(16, 1)});
         f.vlrs.push_back({"LASF_Spec", 0, std::string(16, 2)});
         lasfix::ExtraBytesAttribute a, b;
         a.data_type = 1;
         a.name = "a";
         b.data_type = 13;
         // A 32-character name fills the field with no terminator. The message must still print it
         // whole and stop at the field's end.
         b.name = "b0123456789012345678901234567890";  // 32 characters, no terminator
         f.vlrs.push_back({"LASF_Spec", 4, lasfix::extra_bytes_payload({a, b}) + std::string(16, 0)});
         f.extra_bytes = 7;
         f.points = {lasfix::varied_point(1, 0, 7)};
       }),
       "WARNING: variable length records contain more than one ClassificationLookup\n"
       "WARNING: data type 13 of attribute 1 ('b0123456789012345678901234567890') is deprecated\n"},
      {"copc_info_misplaced", file_with([](LasFile& f) {
         // The COPC info record comes second, and in a LAS 1.2 format-1 file, so both placement
         // warnings appear.
         f.vlrs.push_back({"LASF_Spec", 3, "first"});
         f.vlrs.push_back({"copc", 1, lasfix::copc_info_payload(0, 0)});
       }),
       "WARNING: COPC VLR info should be the first vlr (not specification-conform)\n"
       "WARNING: COPC VLR info should belong in VMB file 1.4 or 1.5 pdrf 6-8 not VMB 1.2 pdrf 1 (not "
       "specification-conform).\n"},
  };
}

class WarnedFile : public LasReaderTest, public ::testing::WithParamInterface<WarningCase> {};

// Each case must open with exactly its warnings, and then deliver every point at the offset the
// header gives, whatever was odd in the records.
TEST_P(WarnedFile, OpensWithItsWarnings) {
  const WarningCase& c = GetParam();
  const lasfix::Built b = c.file.build();
  LASreaderLAS r(nullptr);
  const Opened o = open_bytes(r, b.bytes);
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.messages, c.messages);
  // Whatever was odd in the records, the points are where the header says.
  for (size_t i = 0; i < c.file.points.size(); i++) {
    ASSERT_TRUE(r.read_point());
    EXPECT_EQ(testpoints::record_of(r.point), record(b, i));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWarning, WarnedFile, ::testing::ValuesIn(warning_cases()),
                         [](const ::testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });

TEST_F(LasReaderTest, DecodedRecordsPointIntoTheirPayloads) {
  LasFile f = with_points(2, 1, 1, 7);
  const std::string first_keys = lasfix::geo_keys_payload({{1024, 0, 1, 1}});
  // A second directory with two keys. The decoded directory and the key entries must come from it,
  // not from the first.
  const std::string second_keys = lasfix::geo_keys_payload({{1024, 0, 1, 2}, {3072, 0, 1, 32633}});
  f.vlrs.push_back({"LASF_Projection", 34735, first_keys});
  f.vlrs.push_back({"LASF_Projection", 34735, second_keys});
  f.vlrs.push_back({"LASF_Spec", 100, lasfix::wave_packet_descriptor_payload(8, 0, 40, 1000, 2.5, 0)});
  // A directory whose key count runs past its payload is not decoded.
  std::string short_keys = lasfix::geo_keys_payload({{1024, 0, 1, 1}});
  // Bytes 6-7 are the directory's key count. Setting it to 5 where one key follows makes the
  // entries run past the payload.
  lasfix::put_u16(short_keys, 6, 5);
  lasfix::ExtraBytesAttribute a, b;
  a.data_type = 3;
  a.name = "first";
  b.data_type = 6;
  b.name = "second";
  // The first attribute is 2 bytes wide, so the second starts at byte 2 and is 4 bytes wide,
  // within the 7 extra bytes per point.
  f.vlrs.push_back({"LASF_Spec", 4, lasfix::extra_bytes_payload({a, b}) + std::string(16, 0)});
  const std::string bytes = f.bytes();
  LASreaderLAS r(nullptr);
  const Opened o = open_bytes(r, bytes);
  ASSERT_TRUE(o.ok) << o.messages;
  ASSERT_NE(r.header.vlr_geo_keys, nullptr);
  EXPECT_EQ(r.header.vlr_geo_keys->number_of_keys, 2);
  // Entry 1 exists only in the second directory, so its value 32633 shows the later directory won.
  EXPECT_EQ(r.header.geo_key_entries[1].value_offset, 32633);
  ASSERT_NE(r.header.wave_packet_descriptors, nullptr);
  ASSERT_NE(r.header.wave_packet_descriptors[1], nullptr);
  // Descriptor 1 comes from record id 100, and its gain of 2.5 is read from the payload.
  EXPECT_EQ(r.header.wave_packet_descriptors[1]->get_digitizer_gain(), 2.5);
  ASSERT_EQ(r.header.number_of_attributes, 2);
  EXPECT_EQ(r.header.attribute_starts[1], 2);
  EXPECT_EQ(r.header.attribute_sizes[1], 4);
  // The decoded arrays belong to the header, which frees them itself.
  EXPECT_TRUE(r.header.owns_arrays);

  LasFile g = with_points(2, 0, 1);
  g.vlrs.push_back({"LASF_Projection", 34735, short_keys});
  // A 20-byte record for descriptor 2, short of the 26 bytes a descriptor needs.
  g.vlrs.push_back({"LASF_Spec", 101, std::string(20, 1)});
  const std::string short_bytes = g.bytes();
  LASreaderLAS s(nullptr);
  const Opened p = open_bytes(s, short_bytes);
  ASSERT_TRUE(p.ok) << p.messages;
  // The directory whose count overruns its payload is not decoded, yet both VLRs stay in the list,
  // and the short descriptor leaves its slot empty.
  EXPECT_EQ(s.header.vlr_geo_keys, nullptr);
  EXPECT_EQ(s.header.number_of_variable_length_records, 2u);
  EXPECT_EQ(s.header.wave_packet_descriptors[2], nullptr);
}

// ------------------------------------------------------------ special records

TEST_F(LasReaderTest, SuiteRecordsAreDecodedAndDropped) {
  LasFile f = with_points(2, 1, 2);
  lasfix::Tiling tiling;
  tiling.level = 3;
  tiling.level_index = 17;
  tiling.implicit_levels = 5;
  tiling.buffer = true;
  tiling.min_x = 100;
  tiling.max_x = 200;
  tiling.min_y = 300;
  tiling.max_y = 400;
  lasfix::Original original;
  original.number_of_point_records = 1234;
  // Index 14 is the last of the fifteen return counts, so the whole array is read.
  original.number_of_points_by_return[14] = 9;
  original.min_x = -1;
  original.max_x = 1;
  original.max_z = 7;
  f.vlrs.push_back({"Pelkarts", 10, lasfix::tiling_payload(tiling)});
  // Two records of the suite's own user id on either side of the edge the test pins down: record
  // id 1999 is dropped, record id 2000 is kept.
  f.vlrs.push_back({"Pelkarts", 1999, "dropped"});
  f.vlrs.push_back({"Pelkarts", 2000, "kept"});
  f.vlrs.push_back({"Pelkarts", 20, lasfix::original_payload(original)});
  // An empty record of the tile user id, also taken out of the list.
  f.vlrs.push_back({"pelkarts tile", 3, ""});
  const lasfix::Built b = f.build();
  LASreaderLAS r(nullptr);
  const Opened o = open_bytes(r, b.bytes);
  ASSERT_TRUE(o.ok) << o.messages;
  EXPECT_EQ(o.messages, "");
  // Of the five suite records, only record id 2000 stays in the header's list; tiling and original
  // are decoded into their own fields instead.
  ASSERT_EQ(r.header.number_of_variable_length_records, 1u);
  EXPECT_STREQ(r.header.vlrs[0].user_id, "Pelkarts");
  EXPECT_EQ(r.header.vlrs[0].record_id, 2000);
  // With the others gone, the points start after the header, one 54-byte VLR header and the 4-byte
  // payload "kept": 227 + 54 + 4 = 285.
  EXPECT_EQ(r.header.offset_to_point_data, 227u + 54 + 4);
  ASSERT_NE(r.header.vlr_lastiling, nullptr);
  EXPECT_EQ(r.header.vlr_lastiling->level, 3u);
  EXPECT_EQ(r.header.vlr_lastiling->level_index, 17u);
  EXPECT_EQ(r.header.vlr_lastiling->get_implicit_levels(), 5u);
  EXPECT_TRUE(r.header.vlr_lastiling->get_buffer());
  // The tiling set in the fixture leaves reversible unset, so the decoded flag must read false
  // while buffer reads true.
  EXPECT_FALSE(r.header.vlr_lastiling->get_reversible());
  // The tiling bounds are 4-byte floats, hence the float literal.
  EXPECT_EQ(r.header.vlr_lastiling->max_y, 400.0f);
  ASSERT_NE(r.header.vlr_lasoriginal, nullptr);
  EXPECT_EQ(r.header.vlr_lasoriginal->number_of_point_records, 1234);
  EXPECT_EQ(r.header.vlr_lasoriginal->number_of_points_by_return[14], 9);
  EXPECT_EQ(r.header.vlr_lasoriginal->min_x, -1.0);
  EXPECT_EQ(r.header.vlr_lasoriginal->max_x, 1.0);
  EXPECT_EQ(r.header.vlr_lasoriginal->max_z, 7.0);
  ASSERT_TRUE(r.read_point());
  EXPECT_EQ(testpoints::record_of(r.point), record(b, 0));
}

TEST_F(LasReaderTest, CompressorRecordIsTakenIntoTheHeader) {
  // A description with compressor 0 stores its records plainly, so the points
  // can be read before any item coder exists.
  LasFile f = with_points(2, 1, 2, 3);
  // Compressed marking on format 1 with 3 extra bytes. The items describe 31-byte records with
  // compressor 0.
  f.header.point_data_format = 0x81;
  lasfix::Compressor c;
  c.compressor = 0;
  c.items = lasfix::standard_items(1, 31, 0);
  f.vlrs.push_back({"LASF_Spec", 3, "before"});
  f.vlrs.push_back({"vembra encoded", 22204, lasfix::compressor_payload(c)});
  f.vlrs.push_back({"LASF_Spec", 3, "after"});
  const lasfix::Built b = f.build();
  LASreaderLAS r(nullptr);
  const Opened o = open_bytes(r, b.bytes);
  ASSERT_TRUE(o.ok) << o.messages;
  EXPECT_EQ(o.messages, "");
  EXPECT_EQ(r.get_format(), LAS_READER_FORMAT_LAS);
  // The header in memory reports plain format 1, without the compressed bit.
  EXPECT_EQ(r.header.point_data_format, 1);
  ASSERT_NE(r.header.compressor, nullptr);
  // Three items: the point, the GPS time and the extra bytes.
  EXPECT_EQ(r.header.compressor->num_items, 3);
  ASSERT_EQ(r.header.number_of_variable_length_records, 2u);
  // The compressor record leaves the list, so "after" moves up to index 1.
  EXPECT_STREQ((const char*)r.header.vlrs[1].data, "after");
  // The offset shrinks by the removed record: its 54-byte header and a 34-byte head plus 3 items
  // of 6 bytes each, 106 bytes in all.
  EXPECT_EQ(r.header.offset_to_point_data, *b.header.offset_to_point_data - 54 - (34 + 3 * 6));
  for (size_t i = 0; i < 2; i++) {
    ASSERT_TRUE(r.read_point());
    EXPECT_EQ(testpoints::record_of(r.point), record(b, i));
  }
}

// Five compressed format-1 points whose chunk table offset is 0.
std::string compressed_with_zero_table_offset() {
  LasFile f = with_points(2, 1, 0);
  f.header.point_data_format = 0x81;
  // The count says 5, but the point data is 64 zero bytes. The chunk table offset read from the
  // start of the point data is therefore 0.
  f.header.number_of_point_records = 5;
  f.point_data = std::string(64, 0);
  lasfix::Compressor c;
  c.items = lasfix::standard_items(1, 28, 2);
  f.vlrs.push_back({"vembra encoded", 22204, lasfix::compressor_payload(c)});
  return f.bytes();
}

TEST_F(LasReaderTest, CompressedPointsWithAZeroTableOffsetAndNoTableWarnAndFailTheEndCheck) {
  const std::string bytes = compressed_with_zero_table_offset();
  LASreaderLAS r(nullptr);
  const Opened o = open_bytes(r, bytes);
  ASSERT_TRUE(o.ok) << o.messages;
  // Unlike compressor 0 above, this description makes the reader decode the points.
  EXPECT_EQ(r.get_format(), LAS_READER_FORMAT_VMB);
  EXPECT_EQ(r.header.point_data_format, 1);
  // The compressor record is taken into the header and out of the VLR list, which leaves the
  // points right after the 227-byte header.
  EXPECT_EQ(r.header.number_of_variable_length_records, 0u);
  EXPECT_EQ(r.header.offset_to_point_data, 227u);
  // An offset of 0 points before the chunks: the table is not trusted, and
  // the fixed chunk is read without it. But no table follows the chunk
  // either: where its code ends is not confirmed, as through a pipe.
  std::string messages;
  bool delivered = true;
  U32 points = 0;
  // Reads to the end, collecting each read's messages, so the test sees where they arise and how
  // many points came before them.
  while (delivered) {
    messages += capture_read(r, delivered);
    if (delivered) points++;
  }
  EXPECT_EQ(messages,
            "ERROR: 'chunk with index 1 of 2 is corrupt' when reaching end of encoding\n"
            "WARNING: 'corrupt chunk table'\n");
  EXPECT_EQ(points, 5u);
}

// A LAS 1.4 COPC file: the information record first, the hierarchy as EVLR.
lasfix::Built copc_file(U32 points_in_root, U32 points_in_child) {
  // LAS 1.4 format 6, with the root and the child octant together holding all points in file
  // order, root first.
  LasFile f = with_points(4, 6, points_in_root + points_in_child);
  // Placeholder info with root hierarchy offset 0. The real offset is only known once the file is
  // built.
  f.vlrs.push_back({"copc", 1, lasfix::copc_info_payload(0, 64)});
  // An 8-byte record of the COPC user id, removed from the list on reading along with the info
  // record.
  f.vlrs.push_back({"copc", 10000, std::string(8, 0)});
  f.vlrs.push_back({"LASF_Spec", 3, "kept"});
  // Two hierarchy entries of 32 bytes each. An entry holds a key of four 32-bit values, a 64-bit
  // offset, a 32-bit byte size and a 32-bit point count.
  std::string hierarchy(64, 0);
  // Entry 0: the child octant (offset 900), entry 1: the root (offset 500).
  lasfix::put_u32(hierarchy, 0, 1);
  lasfix::put_u64(hierarchy, 16, 900);
  lasfix::put_u32(hierarchy, 24, 10);
  lasfix::put_u32(hierarchy, 28, points_in_child);
  lasfix::put_u64(hierarchy, 48, 500);
  lasfix::put_u32(hierarchy, 56, 10);
  lasfix::put_u32(hierarchy, 60, points_in_root);
  f.evlrs.push_back({"LASF_Spec", 3, "evlr"});
  f.evlrs.push_back({"copc", 1000, hierarchy});
  lasfix::Built b = f.build();
  // The root page is the hierarchy payload, whose position is known once built.
  const U64 payload = b.evlr_positions[1] + 60;
  // Rewriting the info payload and building again relies on its length staying the same, so every
  // position measured on the first build holds on the second.
  f.vlrs[0].payload = lasfix::copc_info_payload(payload, 64);
  // The octree's cube around the points: centre and half size.
  const lasfix::Header& h = b.header;
  lasfix::put_f64(f.vlrs[0].payload, 0, (*h.min_x + *h.max_x) / 2);
  lasfix::put_f64(f.vlrs[0].payload, 8, (*h.min_y + *h.max_y) / 2);
  lasfix::put_f64(f.vlrs[0].payload, 16, (*h.min_z + *h.max_z) / 2);
  // The fourth double is set to the largest extent of the box over x, y and z.
  lasfix::put_f64(f.vlrs[0].payload, 24, std::max({*h.max_x - *h.min_x, *h.max_y - *h.min_y, *h.max_z - *h.min_z}));
  return f.build();
}

TEST_F(LasReaderTest, CopcRecordsAreReadAndDropped) {
  const lasfix::Built b = copc_file(2, 1);
  LASreaderLAS r(nullptr);
  const Opened o = open_bytes(r, b.bytes);
  ASSERT_TRUE(o.ok) << o.messages;
  EXPECT_EQ(o.messages, "");
  // The info and the hierarchy are decoded into the header: entries in order root first, with the
  // root at offset 500 and the child at 900.
  ASSERT_NE(r.header.copc_info, nullptr);
  EXPECT_EQ(r.header.copc_info->root_hier_size, 64u);
  ASSERT_EQ(r.header.number_of_copc_entries, 2u);
  EXPECT_EQ(r.header.copc_entries[0].offset, 500u);
  EXPECT_EQ(r.header.copc_entries[1].offset, 900u);
  ASSERT_EQ(r.header.number_of_variable_length_records, 1u);
  EXPECT_STREQ(r.header.vlrs[0].user_id, "LASF_Spec");
  ASSERT_EQ(r.header.number_of_extended_variable_length_records, 1u);
  EXPECT_STREQ(r.header.evlrs[0].user_id, "LASF_Spec");
  // Dropped ahead of the points: the info record (54 + 160 bytes) and the 8-byte COPC record (54 +
  // 8 bytes).
  EXPECT_EQ(r.header.offset_to_point_data, *b.header.offset_to_point_data - (54 + 160) - (54 + 8));
  for (size_t i = 0; i < 3; i++) {
    ASSERT_TRUE(r.read_point());
    EXPECT_EQ(testpoints::record_of(r.point), record(b, i));
  }

  LASreaderLAS k(nullptr);
  // With COPC kept, all 3 VLRs and both EVLRs stay in the lists.
  k.set_keep_copc(true);
  const Opened p = open_bytes(k, b.bytes);
  ASSERT_TRUE(p.ok) << p.messages;
  EXPECT_EQ(k.header.number_of_variable_length_records, 3u);
  EXPECT_EQ(k.header.number_of_extended_variable_length_records, 2u);
}

// A COPC file is read through its COPC index: every level by default, an area
// still tests every point, and a depth limit leaves out the deeper octants.
TEST_F(LasReaderTest, CopcIndexServesEveryPointAndLimits) {
  const lasfix::Built b = copc_file(2, 1);
  LASreaderLAS r(nullptr);
  ASSERT_TRUE(open_bytes(r, b.bytes).ok);
  // The index is built from the header's decoded COPC entries, so it must be set after open.
  r.set_copcindex(new COPCindex(r.header));
  // COPC_QUERY_DEPTH with I32_MAX as the depth takes every level, so all three points come in file
  // order.
  ASSERT_TRUE(r.inside_copc_depth(LASreader::COPC_QUERY_DEPTH, I32_MAX, 0.0f));
  for (size_t pass = 0; pass < 2; pass++) {
    for (size_t i = 0; i < 3; i++) {
      ASSERT_TRUE(r.read_point()) << i;
      EXPECT_EQ(testpoints::record_of(r.point), record(b, i));
    }
    EXPECT_FALSE(r.read_point());
    // Depth -1 selects every level again and starts over, so the second pass must give the same
    // three points.
    r.inside_copc_depth(LASreader::COPC_QUERY_DEPTH, -1, 0.0f);  // every level again, from the start
  }

  LASreaderLAS area(nullptr);
  ASSERT_TRUE(open_bytes(area, b.bytes).ok);
  area.set_copcindex(new COPCindex(area.header));
  LASreaderLAS plain(nullptr);
  ASSERT_TRUE(open_bytes(plain, b.bytes).ok);
  // A rectangle over the left half in x. max_y + 1 keeps points on the top edge inside.
  const F64 mid_x = (area.header.min_x + area.header.max_x) / 2;
  area.inside_rectangle(area.header.min_x, area.header.min_y, mid_x, area.header.max_y + 1);
  plain.inside_rectangle(plain.header.min_x, plain.header.min_y, mid_x, plain.header.max_y + 1);
  // The reader using the COPC index must give exactly the points the plain reader gives for the
  // same rectangle, in the same order.
  while (plain.read_point()) {
    ASSERT_TRUE(area.read_point());
    EXPECT_EQ(testpoints::record_of(area.point), testpoints::record_of(plain.point));
  }
  EXPECT_FALSE(area.read_point());

  // Depth 0 is the root octant: the first two points.
  ASSERT_TRUE(r.inside_copc_depth(LASreader::COPC_QUERY_DEPTH, 0, 0.0f));
  for (size_t i = 0; i < 2; i++) {
    ASSERT_TRUE(r.read_point()) << i;
    EXPECT_EQ(testpoints::record_of(r.point), record(b, i));
  }
  EXPECT_FALSE(r.read_point());
}

TEST_F(LasReaderTest, CopcHierarchyThatDoesNotAddUpIsDropped) {
  lasfix::Built b = copc_file(2, 1);
  // The header counts 3 points; the hierarchy now claims 2 + 5.
  lasfix::put_u32(b.bytes, b.evlr_positions[1] + 60 + 28, 5);
  LASreaderLAS r(nullptr);
  const Opened o = open_bytes(r, b.bytes);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.messages,
            "WARNING: COPC EPT hierarchy EVLR number of point does not match with the header.\n"
            "WARNING: invalid COPC EPT hierarchy (not specification-conform).\n");
  // Both the info and the entries are dropped, and the file still opens.
  EXPECT_EQ(r.header.copc_info, nullptr);
  EXPECT_EQ(r.header.number_of_copc_entries, 0u);
}

TEST_F(LasReaderTest, ExtendedRecordWarnings) {
  LasFile f = with_points(4, 1, 1);
  f.evlrs.push_back({"LASF_Projection", 34735, lasfix::geo_keys_payload({})});
  f.evlrs.push_back({"LASF_Projection", 34735, lasfix::geo_keys_payload({})});
  f.evlrs.push_back({"LASF_Projection", 34736, "12345678"});
  f.evlrs.push_back({"LASF_Projection", 34736, "12345678"});
  f.evlrs.push_back({"LASF_Projection", 9, ""});
  f.evlrs.push_back({"LASF_Spec", 0, "c"});
  f.evlrs.push_back({"LASF_Spec", 0, "c"});
  f.evlrs.push_back({"LASF_Spec", 120, std::string(26, 'w')});
  f.evlrs.push_back({"LASF_Spec", 120, std::string(26, 'w')});
  // The first COPC hierarchy has no payload, the second comes with no info record before it, and
  // record id 7 is not a known COPC record.
  f.evlrs.push_back({"copc", 1000, ""});
  f.evlrs.push_back({"copc", 1000, "h"});
  f.evlrs.push_back({"copc", 7, "h"});
  // A suite record, which the reader drops from the EVLR list.
  f.evlrs.push_back({"Pelkarts", 99, "dropped"});
  const lasfix::Built b = f.build();
  LASreaderLAS r(nullptr);
  const Opened o = open_bytes(r, b.bytes);
  ASSERT_TRUE(o.ok) << o.messages;
  EXPECT_EQ(o.messages,
            "WARNING: extended variable length records contain more than one GeoKeyDirectoryTag\n"
            "WARNING: extended variable length records contain more than one GeoF64ParamsTag\n"
            "WARNING: unknown LASF_Projection EVLR with record_id 9.\n"
            "WARNING: extended variable length records contain more than one ClassificationLookup\n"
            "WARNING: extended variable length records defines wave packet descr 21 more than once\n"
            "WARNING: no payload for COPC EVLR (not specification-conform).\n"
            "WARNING: no COPC VLR info before COPC EPT hierarchy EVLR (not specification-conform).\n"
            "WARNING: unknown COPC EVLR (not specification-conform).\n");
  // 13 minus the suite record, minus the first COPC hierarchy.
  EXPECT_EQ(r.header.number_of_extended_variable_length_records, 11u);
  ASSERT_TRUE(r.read_point());
  EXPECT_EQ(testpoints::record_of(r.point), record(b, 0));
}

// On a stream that cannot seek the EVLRs behind the points are read once the
// points are; a reader closed before warns that they were not read.
TEST_F(LasReaderTest, ExtendedRecordsOfAStreamFollowThePoints) {
  LasFile f = with_points(4, 1, 2);
  f.evlrs.push_back({"LASF_Spec", 3, "x", "first"});
  f.evlrs.push_back({"someone", 77, std::string(5000, 'y')});
  const lasfix::Built b = f.build();
  for (const bool read_all : {true, false}) {
    SCOPED_TRACE(read_all ? "read" : "closed before");
    LASreaderLAS r(nullptr);
    ::testing::internal::CaptureStderr();
    // A stream that cannot seek. The EVLRs behind the points cannot be reached at open.
    ASSERT_TRUE(r.open(new testpoints::UnseekableIn((const U8*)b.bytes.data(), (I64)b.bytes.size())));
    // At open no EVLR is in the header yet; they are read only after the points.
    EXPECT_EQ(r.header.number_of_extended_variable_length_records, 0u);
    ASSERT_TRUE(r.read_point());
    EXPECT_EQ(testpoints::record_of(r.point), record(b, 0));
    if (read_all) {
      while (r.read_point()) {
      }
      // With every point consumed, the stream is at the first EVLR, and both records are read in
      // full, including the 5000-byte one.
      EXPECT_TRUE(r.read_trailing_evlrs());
      ASSERT_EQ(r.header.number_of_extended_variable_length_records, 2u);
      EXPECT_EQ(r.header.evlrs[0].record_id, 3);
      EXPECT_STREQ(r.header.evlrs[0].description, "first");
      EXPECT_EQ(std::string((const char*)r.header.evlrs[0].data, 1), "x");
      EXPECT_STREQ(r.header.evlrs[1].user_id, "someone");
      ASSERT_EQ(r.header.evlrs[1].record_length_after_header, 5000u);
      EXPECT_EQ(std::string((const char*)r.header.evlrs[1].data, 5000), std::string(5000, 'y'));
    }
    r.close();
    // The warning comes at close, and only when the EVLRs were never read.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              read_all ? "" : "WARNING: LAS 1.4 file has 2 EVLRs but stream is not seekable ...\n");
  }
}

// Counts that disagree: the header in memory takes the count that is read.
// Where the end of the points is unknown (a stream that cannot seek) the
// larger count is read as far as the records go, which gives the points the
// same bytes give from a file, and the warning of the file, once the points
// end.
TEST_F(LasReaderTest, CountsThatDisagreeAreSettledInTheHeader) {
  // LAS 1.4 with 4 extended records but a legacy count of 9.
  LasFile f = with_points(4, 1, 4);
  f.header.number_of_point_records = 9;
  const lasfix::Built b = f.build();
  const char* warning = "WARNING: number of point records 9 and extended number of point records 4 differ. reading ";
  for (bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "seekable" : "unseekable");
    LASreaderLAS r(nullptr);
    ::testing::internal::CaptureStderr();
    // A seekable stream lets the reader settle the counts at open. Through an unseekable one the
    // reader cannot yet see where the points end.
    ByteStreamIn* in = seekable ? (ByteStreamIn*)new ByteStreamInArrayLE((const U8*)b.bytes.data(), (I64)b.bytes.size())
                                : new testpoints::UnseekableIn((const U8*)b.bytes.data(), (I64)b.bytes.size());
    ASSERT_TRUE(r.open(in));
    // Seekable, both counts become 4 and the warning is printed at open. Unseekable, both stay 9
    // until the points run out.
    const U32 count = seekable ? 4 : 9;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), seekable ? std::string(warning) + "4 points\n" : "");
    EXPECT_EQ(r.points_expected, count);
    EXPECT_EQ(r.header.number_of_point_records, count);
    EXPECT_EQ(r.header.extended_number_of_point_records, count);
    for (U32 i = 0; i < 4; i++) {
      ASSERT_TRUE(r.read_point());
      EXPECT_EQ(testpoints::record_of(r.point), record(b, i));
    }
    bool delivered = true;
    // After the fourth point, the read past the end prints the same warning, but only on the
    // stream that could not seek.
    EXPECT_EQ(capture_read(r, delivered), seekable ? "" : std::string(warning) + "4 points\n");
    EXPECT_FALSE(delivered);
  }
}

// A count whose points run into the records that follow them (the EVLRs, or
// the waveform record of LAS 1.3): the points end where the records start,
// however far the count runs on, and a well-formed record is kept; a cut one
// is reported as any cut EVLR is. A start that points at point records is
// no such evidence: it is ignored as one inside the points.
TEST_F(LasReaderTest, CountThatRunsIntoTheRecordsAfterThePointsEndsThemThere) {
  struct Case {
    const char* name;
    U8 minor;   // 4: an EVLR after the 4 points, 3: a waveform record
    U64 count;  // the header's count
    void (*damage)(lasfix::Built&);
    const char* err;  // "{start}": where the header says the record starts
    U32 evlrs;        // EVLRs kept
  };
  auto none = [](lasfix::Built&) {};
  // Offset 20 in an EVLR header is record_length_after_header, after 2 reserved bytes, the 16-byte
  // user id and the 2-byte record id. 41 is one byte more than the 40 written.
  auto cut = [](lasfix::Built& b) { lasfix::put_u64(b.bytes, b.evlr_positions[0] + 20, 41); };
  auto evlr_at_point_2 = [](lasfix::Built& b) {
    // The EVLR start now points at point 2, which is no proof the count is too large.
    lasfix::put_u64(b.bytes, lasfix::header_offset("start_of_first_extended_variable_length_record"),
                    b.point_position(2));
  };
  auto waveform_at_point_1 = [](lasfix::Built& b) {
    // The waveform start now points at point 1. As with the EVLR case, this is taken as no
    // evidence and ignored.
    lasfix::put_u64(b.bytes, lasfix::header_offset("start_of_waveform_data_packet_record"), b.point_position(1));
  };
  const Case cases[] = {
      {"one_record_into_the_evlr", 4, 5, none,
       "WARNING: extended number of point records 5 is too large. reading 4 points\n", 1},
      {"beyond_the_end_of_the_file", 4, 9, none,
       "WARNING: extended number of point records 9 is too large. reading 4 points\n", 1},
      {"into_an_evlr_cut_short", 4, 5, cut,
       "WARNING: extended number of point records 5 is too large. reading 4 points\n"
       "ERROR: reading 41 bytes of data into header.evlrs[0].data\n",
       0},
      {"evlr_start_at_a_point", 4, 4, evlr_at_point_2,
       "WARNING: start of first extended variable length record {start} lies inside the points. ignoring 1 EVLRs\n", 0},
      {"one_record_into_the_waveform_record", 3, 5, none,
       "WARNING: number of point records 5 is too large. reading 4 points\n", 0},
      {"waveform_start_at_a_point", 3, 4, waveform_at_point_1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // LAS 1.4 uses format 6. LAS 1.3 uses format 4, whose records carry wave packets.
    LasFile f = with_points(c.minor, c.minor == 4 ? 6 : 4, 4);
    if (c.minor == 4) {
      f.header.extended_number_of_point_records = c.count;
      f.evlrs.push_back({"LASF_Spec", 3, std::string(40, 'e')});
    } else {
      // Global encoding bit 1 marks waveform data inside the file, which makes the reader take the
      // waveform record's start as the end of the points.
      f.header.global_encoding = 2;  // waveform data in the file
      f.header.number_of_point_records = (U32)c.count;
      // Record id 65535 is the waveform data record, stored after the points as the EVLRs are in
      // LAS 1.3.
      f.evlrs.push_back({"LASF_Spec", 65535, std::string(40, 'w')});
    }
    lasfix::Built b = f.build();
    if (c.minor == 3) {
      // The fixture leaves this field alone, so it is pointed at the record built after the
      // points.
      lasfix::put_u64(b.bytes, lasfix::header_offset("start_of_waveform_data_packet_record"), b.evlr_positions[0]);
    }
    c.damage(b);
    // Read back after any damage, so the expected message names the start the reader actually
    // meets.
    const U64 start = lasfix::get_u64(b.bytes, lasfix::header_offset(c.minor == 4
                                                                         ? "start_of_first_extended_variable_length_record"
                                                                         : "start_of_waveform_data_packet_record"));
    std::string err = c.err;
    const size_t token = err.find("{start}");
    if (token != std::string::npos) err.replace(token, 7, std::to_string(start));

    LASreaderLAS r(nullptr);
    const Opened o = open_bytes(r, b.bytes);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.messages, err);
    EXPECT_EQ(r.points_expected, 4);
    // Whichever count the version uses, the header in memory must be settled to the 4 points the
    // bytes hold.
    EXPECT_EQ(c.minor == 4 ? r.header.extended_number_of_point_records : (U64)r.header.number_of_point_records, 4u);
    ASSERT_EQ(r.header.number_of_extended_variable_length_records, c.evlrs);
    if (c.evlrs) {
      EXPECT_EQ(r.header.start_of_first_extended_variable_length_record, b.evlr_positions[0]);
      EXPECT_EQ(std::string((const char*)r.header.evlrs[0].data, 40), std::string(40, 'e'));
    }
    if (c.minor == 3) {
      // The waveform start is kept as written, even when it points at a point and is ignored.
      EXPECT_EQ(r.header.start_of_waveform_data_packet_record, start);
    }
    for (U32 i = 0; i < 4; i++) {
      ASSERT_TRUE(r.read_point());
      EXPECT_EQ(testpoints::record_of(r.point), record(b, i));
    }
    bool delivered = true;
    EXPECT_EQ(capture_read(r, delivered), "");
    EXPECT_FALSE(delivered);
  }
}

// ---------------------------------------------------------------- point reads

TEST_F(LasReaderTest, FileCutShortEndsWithAWarning) {
  const lasfix::Built b = with_points(2, 1, 3).build();
  // One whole record and 10 bytes of the second, so the first read succeeds and the second meets
  // the cut.
  const std::string cut = b.bytes.substr(0, b.point_position(1) + 10);
  LASreaderLAS r(nullptr);
  ASSERT_TRUE(open_bytes(r, cut).ok);
  ASSERT_TRUE(r.read_point());
  bool delivered = true;
  EXPECT_EQ(capture_read(r, delivered), "WARNING: end-of-file after 1 of 3 points for 'stream'\n");
  EXPECT_FALSE(delivered);
}

// Counts of 2^32 and more are shown whole, not cut to 32 bits ("of 0").
TEST_F(LasReaderTest, CountsAbove32BitsAreShownWhole) {
  const lasfix::Built b = with_points(4, 6, 2).build();
  LASreaderLAS r(nullptr);
  ASSERT_TRUE(open_bytes(r, b.bytes).ok);
  // A count of 2^32 only two points in. The end-of-file warning must print it as 4294967296, not
  // cut to 32 bits.
  r.points_expected = 4294967296LL;
  ASSERT_TRUE(r.read_point());
  ASSERT_TRUE(r.read_point());
  bool delivered = true;
  EXPECT_EQ(capture_read(r, delivered), "WARNING: end-of-file after 2 of 4294967296 points for 'stream'\n");
  EXPECT_FALSE(delivered);
}

TEST_F(LasReaderTest, FileNameIsUsedInMessagesAndReleasedOnClose) {
  const lasfix::Built b = with_points(2, 0, 2).build();
  char name[] = "/tmp/lasreader_las_test_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  FILE* out = fdopen(fd, "wb");
  // The first record and 4 bytes of the second, so the second read hits the end of the file.
  fwrite(b.bytes.data(), 1, b.point_position(1) + 4, out);
  fclose(out);
  LASreaderLAS r(nullptr);
  ASSERT_TRUE(r.open(name));
  EXPECT_STREQ(r.get_file_name(), name);
  ASSERT_TRUE(r.read_point());
  bool delivered = true;
  EXPECT_EQ(capture_read(r, delivered), std::string("WARNING: end-of-file after 1 of 2 points for '") + name + "'\n");
  // close(false) keeps the stream; close(true) releases it and forgets the file name. A second
  // close(true) must then do nothing harmful.
  r.close(false);
  EXPECT_NE(r.get_stream(), nullptr);
  r.close(true);
  EXPECT_EQ(r.get_stream(), nullptr);
  EXPECT_EQ(r.get_file_name(), nullptr);
  r.close(true);
  remove(name);

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(r.open("/nonexistent/file.las"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR: cannot open file '/nonexistent/file.las' for read\n");
  ::testing::internal::CaptureStderr();
  // Each null argument form must fail with its own message and not touch the reader's state.
  EXPECT_FALSE(r.open((const char*)nullptr));
  EXPECT_FALSE(r.open((FILE*)nullptr));
  EXPECT_FALSE(r.open((ByteStreamIn*)nullptr));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR: file name pointer is zero\nERROR: file pointer is zero\nERROR: ByteStreamIn* pointer is zero\n");
}

TEST_F(LasReaderTest, ByNameReadsAcrossItsBufferAndSeeks) {
  // 200 points of 28 bytes and EVLRs behind them: reading crosses the
  // smallest buffer, and the EVLRs are read by seeking away and back.
  LasFile f = with_points(4, 1, 200);
  f.evlrs.push_back({"LASF_Spec", 3, std::string(5000, 'e')});
  f.evlrs.push_back({"LASF_Projection", 2112, "GEOGCS"});
  const lasfix::Built b = f.build();
  char name[] = "/tmp/lasreader_las_test_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  FILE* out = fdopen(fd, "wb");
  fwrite(b.bytes.data(), 1, b.bytes.size(), out);
  fclose(out);
  LASreaderLAS r(nullptr);
  // Buffer size 1 asks for the smallest buffer. The file is removed right after open, which POSIX
  // allows while it stays open.
  ASSERT_TRUE(r.open(name, 1));
  remove(name);
  ASSERT_EQ(r.header.number_of_extended_variable_length_records, 2u);
  EXPECT_EQ(std::string((const char*)r.header.evlrs[0].data, 5000), std::string(5000, 'e'));
  // The WKT comes from the EVLR with record id 2112 behind the points, read by seeking there at
  // open and back.
  EXPECT_STREQ(r.header.ogc_coordinate_system_wkt, "GEOGCS");
  for (size_t i = 0; i < 200; i++) {
    ASSERT_TRUE(r.read_point());
    ASSERT_EQ(testpoints::record_of(r.point), record(b, i)) << i;
  }
  EXPECT_FALSE(r.read_point());
  // Seeks out of order, backwards and forwards across buffer ends, each followed by a read of that
  // exact record.
  for (size_t i : {150, 3, 199, 0}) {
    ASSERT_TRUE(r.seek((I64)i));
    ASSERT_TRUE(r.read_point());
    EXPECT_EQ(testpoints::record_of(r.point), record(b, i)) << i;
  }
}

TEST_F(LasReaderTest, ZFromAttributeIsDetectedByName) {
  class ZReader : public LASreaderLAS {
   public:
    // z_from_attribute and its index are protected members of the reader, reached here through a
    // subclass. The reader writes the found index through the pointer.
    ZReader(const bool* flag, I16* index) : LASreaderLAS(nullptr) {
      z_from_attribute = flag;
      z_from_attribute_index = index;
    }
  };
  LasFile f = with_points(4, 6, 1, 4);
  lasfix::ExtraBytesAttribute other, height;
  other.data_type = 3;
  other.name = "other";
  height.data_type = 3;
  height.name = "height above ground";
  // Options bit 3 marks the scale as set, so the stored value is multiplied by 0.5.
  height.options = 0x08;
  height.scale = {0.5, 1, 1};
  f.vlrs.push_back({"LASF_Spec", 4, lasfix::extra_bytes_payload({other, height})});
  // The first attribute takes 1 in its two bytes. The height is 0x03E8 = 1000 little-endian,
  // scaled by 0.5 to 500.
  f.points[0].extra_bytes = std::string("\x01\x00\xe8\x03", 4);  // height 1000 x 0.5 = 500
  const std::string bytes = f.bytes();

  const bool on = true;
  I16 index = -1;
  ZReader r(&on, &index);
  const Opened o = open_bytes(r, bytes);
  ASSERT_TRUE(o.ok) << o.messages;
  EXPECT_EQ(o.messages, "");
  // The attribute is found by its name "height above ground" at index 1, after "other".
  EXPECT_EQ(index, 1);
  EXPECT_EQ(r.header.z_from_attribute, 1);
  ASSERT_TRUE(r.read_point());
  // Z now comes from the attribute: 500 at a z scale of 0.01 is 50000 raw.
  EXPECT_EQ(r.point.get_Z(), 50000);  // 500 at the fixture's z scale of 0.01

  LasFile g = with_points(4, 6, 1);
  const std::string plain = g.bytes();
  I16 missing = -1;
  // Same flag, but a file with no extra bytes: the reader warns, keeps Z, and leaves the index at
  // -1.
  ZReader s(&on, &missing);
  const Opened p = open_bytes(s, plain);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.messages, "WARNING: \"height above ground\" not found in extra bytes. using Z\n");
  EXPECT_EQ(missing, -1);
  EXPECT_EQ(s.header.z_from_attribute, -1);
}

// ------------------------------------------------------------ re-quantising

struct Requantised {
  std::vector<I32> X;
  F64 x_scale_factor, x_offset;
  std::string messages;
  bool opened;
};

// Two points at X = `xs`, file scale `scale` and offset `offset`, bounding box
// from `min_x` to `max_x`.
Requantised read_requantised(LASreaderLAS& r, std::vector<I32> xs, F64 scale, F64 offset, F64 min_x, F64 max_x) {
  LasFile f = with_points(2, 0, (U32)xs.size());
  for (size_t i = 0; i < xs.size(); i++) f.points[i].X = xs[i];
  f.header.x_scale_factor = scale;
  f.header.x_offset = offset;
  f.header.min_x = min_x;
  f.header.max_x = max_x;
  const std::string bytes = f.bytes();
  const Opened o = open_bytes(r, bytes);
  // Captures the scale and offset the reader put into the header after requantising, not those of
  // the file.
  Requantised out{{}, r.header.x_scale_factor, r.header.x_offset, o.messages, o.ok};
  if (o.ok) {
    while (r.read_point()) out.X.push_back(r.point.X);
  }
  return out;
}

TEST_F(LasReaderTest, RescaleRoundsHalvesAwayFromZero) {
  LASreaderLASrescale finer(nullptr, 0.001, 0, 0);
  const Requantised a = read_requantised(finer, {12345, -12345}, 0.01, 0, -123.45, 123.45);
  // 12345 at 0.01 is 123.45, which at 0.001 is 123450. The sign is kept.
  EXPECT_EQ(a.X, (std::vector<I32>{123450, -123450}));
  EXPECT_EQ(a.x_scale_factor, 0.001);
  EXPECT_EQ(a.messages, "");

  LASreaderLASrescale coarser(nullptr, 0.01, 0.01, 0.01);
  const Requantised b = read_requantised(coarser, {12345, -12345}, 0.001, 0, -12.345, 12.345);
  // -12345 at 0.001 is -12.345, which at 0.01 is -1234.5 and rounds away from zero to -1235.
  EXPECT_EQ(b.X, (std::vector<I32>{1235, -1235}));
}

// A box that the new scale factor carries past 32 bits would wrap its points
// onto one coordinate: the file is refused.
TEST_F(LasReaderTest, RescaleThatOverflowsTheBoxIsRefused) {
  LASreaderLASrescale r(nullptr, 0.00001, 0, 0);
  // A max_x of 300000 at scale 0.00001 would be 3e10 raw, beyond 32 bits, so open fails.
  const Requantised a = read_requantised(r, {0, 30000000}, 0.01, 0, 0, 300000);
  EXPECT_EQ(a.messages, "ERROR: rescaling from 0.01 to 1e-05 causes LAS integer overflow for max_x\n");
  EXPECT_FALSE(a.opened);
}

TEST_F(LasReaderTest, ReoffsetMovesTheRawCoordinates) {
  LASreaderLASreoffset r(nullptr, 1000, 0, 0);
  const Requantised a = read_requantised(r, {100000, 100001}, 0.01, 0, 1000, 1000.01);
  // 100000 × 0.01 = 1000 minus the new offset 1000 is 0, and 1000.01 gives 1.
  EXPECT_EQ(a.X, (std::vector<I32>{0, 1}));
  EXPECT_EQ(a.x_offset, 1000.0);

  LASreaderLASreoffset far(nullptr, -30000000, 0, 0);
  // Offset -3e7 moves 0 to 3e7, which is 3e9 raw at 0.01, past the 32-bit limit. Both bounds
  // overflow, each with its own message.
  const Requantised b = read_requantised(far, {0}, 0.01, 0, 0, 0);
  EXPECT_EQ(b.messages,
            "ERROR: reoffsetting from 0 to -3e+07 causes LAS integer overflow for min_x\n"
            "ERROR: reoffsetting from 0 to -3e+07 causes LAS integer overflow for max_x\n");
  EXPECT_FALSE(b.opened);
}

TEST_F(LasReaderTest, AutomaticOffsetIsTheCentreCutToTenMillionUnits) {
  LASreaderLASreoffset r(nullptr);
  // Ten million units at 0.01 are 100000. The box centre 500500 is cut to 500000, so 50000000 raw
  // becomes 0 and 50100000 becomes 100000.
  const Requantised a = read_requantised(r, {50000000, 50100000}, 0.01, 0, 500000, 501000);
  EXPECT_EQ(a.x_offset, 500000.0);
  EXPECT_EQ(a.X, (std::vector<I32>{0, 100000}));
}

TEST_F(LasReaderTest, RescaleAndReoffsetTogether) {
  LASreaderLASrescalereoffset r(nullptr, 0.001, 0, 0, 100, 0, 0);
  const Requantised a = read_requantised(r, {100000, -5}, 0.01, 0, -0.05, 1000);
  EXPECT_EQ(a.x_scale_factor, 0.001);
  EXPECT_EQ(a.x_offset, 100.0);
  // 100000 at 0.01 is 1000, minus 100 is 900, which at 0.001 is 900000. -5 is -0.05, minus 100 is
  // -100.05, which is -100050.
  EXPECT_EQ(a.X, (std::vector<I32>{900000, -100050}));
  EXPECT_EQ(a.messages, "");

  LASreaderLASrescalereoffset automatic(nullptr, 0.001, 0, 0);
  // Without an offset given, it is chosen as above. At 0.001, ten million units are 10000, so
  // 500500 is cut to 500000 again.
  const Requantised b = read_requantised(automatic, {50000000}, 0.01, 0, 500000, 501000);
  EXPECT_EQ(b.x_offset, 500000.0);
  EXPECT_EQ(b.X, (std::vector<I32>{0}));
}

// ------------------------------------------------------------- lent records

// The bytes of `b` in a temporary file that is gone once the reader opened it.
bool open_as_file(LASreaderLAS& r, const std::string& bytes, I32 io_buffer_size) {
  char name[] = "/tmp/lasreader_las_test_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return false;
  FILE* out = fdopen(fd, "wb");
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
  // Removing the file right after open leaves the reader reading it, so no temporary file outlives
  // the test.
  const bool ok = r.open(name, io_buffer_size);
  remove(name);
  return ok;
}

// 400 records of 28 bytes read through a buffer of 4096 bytes, so that blocks
// of 50 cross its end, with EVLRs behind them: lending, read_point and seek
// take turns and each sees the records it should; the EVLRs are never lent.
TEST_F(LasReaderTest, LentRecordsMixWithReadsAndSeeks) {
  LasFile f = with_points(4, 1, 400);
  f.evlrs.push_back({"LASF_Spec", 3, std::string(3000, 'e')});
  const lasfix::Built b = f.build();
  LASreaderLAS r(nullptr);
  // Buffer size 1, the smallest buffer. The 4096 bytes hold 146 whole records and part of the
  // next, so blocks of 50 cross the buffer's end.
  ASSERT_TRUE(open_as_file(r, b.bytes, 1));
  ASSERT_EQ(b.record_length, 28u);
  size_t next = 0;
  auto lend_and_check = [&](U32 wanted) {
    // Starts at 7 so that a refused lend must visibly set it to 0.
    U32 got = 7;
    const U8* records = r.lend_point_records(wanted, got);
    if (records == nullptr) {
      EXPECT_EQ(got, 0u);
      return false;
    }
    EXPECT_GT(got, 0u);
    EXPECT_LE(got, wanted);
    for (U32 k = 0; k < got; k++, next++)
      EXPECT_EQ(std::string((const char*)records + k * 28, 28), record(b, next)) << next;
    // Lending advances points_read as reading would, so read_point after a lend continues at the
    // next record.
    EXPECT_EQ(r.points_read, (I64)next);
    return true;
  };
  // Each round lends 50 and reads 1, 51 records in all. Six rounds reach 306.
  while (next < 300) {
    ASSERT_TRUE(lend_and_check(50));
    ASSERT_TRUE(r.read_point());
    EXPECT_EQ(testpoints::record_of(r.point), record(b, next)) << next;
    next++;
  }
  // After a seek, lending must start at the new position, and the read after it takes record 13.
  ASSERT_TRUE(r.seek(10));
  next = 10;
  ASSERT_TRUE(lend_and_check(3));
  ASSERT_TRUE(r.read_point());
  EXPECT_EQ(testpoints::record_of(r.point), record(b, 13));
  ASSERT_TRUE(r.seek(390));
  next = 390;
  // From 390 only 10 records remain. Lending stops there although 1000 were asked for, and the
  // EVLRs behind never come as records.
  while (lend_and_check(1000)) {
  }
  EXPECT_EQ(next, 400u);
  EXPECT_EQ(r.points_read, 400);
  bool delivered = true;
  EXPECT_EQ(capture_read(r, delivered), "");
  EXPECT_FALSE(delivered);
  U32 got = 1;
  // At the end, lending returns null and sets got to 0.
  EXPECT_EQ(r.lend_point_records(10, got), nullptr);
  EXPECT_EQ(got, 0u);
}

// A file cut inside its seventh record: the six whole ones are lent, then
// nothing, and read_point meets the cut with the message and count it gives
// when every point is read one by one; through a file and through memory.
TEST_F(LasReaderTest, LendingStopsBeforeACutRecord) {
  const lasfix::Built b = with_points(2, 3, 10).build();
  // Record index 6 is cut 5 bytes in, leaving six whole records.
  const std::string cut = b.bytes.substr(0, b.point_position(6) + 5);
  TempDir dir;
  dir.write("cut.las", cut);
  const std::string name = dir.file("cut.las");
  for (const bool by_name : {false, true}) {
    SCOPED_TRACE(by_name ? "file" : "memory");
    LASreaderLAS one_by_one(nullptr), lending(nullptr);
    ASSERT_TRUE(by_name ? one_by_one.open(name.c_str(), 1) : open_bytes(one_by_one, cut).ok);
    ASSERT_TRUE(by_name ? lending.open(name.c_str(), 1) : open_bytes(lending, cut).ok);
    bool delivered = true;
    std::string expected;
    while (delivered) expected += capture_read(one_by_one, delivered);

    U32 got = 0, total = 0;
    // Runs of 4 give 4, then 2, then nothing; the cut record is never lent.
    while (const U8* records = lending.lend_point_records(4, got)) {
      for (U32 k = 0; k < got; k++)
        EXPECT_EQ(std::string((const char*)records + k * b.record_length, b.record_length), record(b, total + k));
      total += got;
    }
    EXPECT_EQ(total, 6u);
    delivered = true;
    // The read after lending must print what reading one by one printed at the same place, with
    // the same count.
    EXPECT_EQ(capture_read(lending, delivered), expected);
    EXPECT_FALSE(delivered);
    EXPECT_EQ(lending.points_read, one_by_one.points_read);
    EXPECT_EQ(expected, "WARNING: end-of-file after 6 of 10 points for '" + (by_name ? name : "stream") + "'\n");
  }
}

// Files cut short far beyond the first buffer, read by name through the
// smallest buffer from a file and from a named pipe, one by one and lent in
// blocks: every whole record before the cut comes as written, then the
// warning with its count. The cuts fall on buffer sizes, between records and
// inside them, and inside the last record.
TEST_F(LasReaderTest, CutsAcrossBuffersEndWithTheWholeRecordsBeforeThem) {
  const U32 count = 600;
  const lasfix::Built b = with_points(2, 1, count).build();
  // Cuts at the buffer size 4096 and twice it, exactly between records at 146, inside record 300,
  // and one byte short of the last record's end.
  const size_t cuts[] = {4096, 8192, b.point_position(146), b.point_position(300) + 13,
                         b.point_position(count - 1) + b.record_length - 1};
  TempDir dir;
  for (const size_t cut : cuts) {
    const std::string bytes = b.bytes.substr(0, cut);
    // With records starting at 227, a cut at 4096 leaves (4096 - 227) / 28 = 138 whole records,
    // and 8192 leaves 284.
    const size_t whole = (cut - b.point_position(0)) / b.record_length;
    dir.write("cut.las", bytes);
    for (const bool piped : {false, true}) {
      for (const bool lending : {false, true}) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + (piped ? " piped" : " file") + (lending ? " lent" : ""));
        const std::string name = dir.file(piped ? "pipe.las" : "cut.las");
        std::unique_ptr<FifoFeed> feed;
        if (piped) {
          // Any earlier file of that name is removed first, so the feed can create its pipe under
          // it.
          remove(name.c_str());
          feed = std::make_unique<FifoFeed>(name, bytes);
          ASSERT_TRUE(feed->ok());
        }
        LASreaderLAS r(nullptr);
        ASSERT_TRUE(r.open(name.c_str(), 4096));
        size_t delivered_records = 0;
        U32 got = 0;
        // Without lending the loop stops at once, and every record comes through read_point below.
        while (const U8* records = lending ? r.lend_point_records(64, got) : nullptr) {
          for (U32 k = 0; k < got; k++, delivered_records++) {
            ASSERT_EQ(std::string((const char*)records + k * b.record_length, b.record_length),
                      record(b, delivered_records));
          }
        }
        if (lending) {
          EXPECT_GT(delivered_records, 0u);
        }
        bool delivered = true;
        std::string messages;
        while (delivered) {
          messages += capture_read(r, delivered);
          if (delivered) {
            ASSERT_EQ(testpoints::record_of(r.point), record(b, delivered_records++));
          }
        }
        EXPECT_EQ(delivered_records, whole);
        // The name in the warning is the one opened, pipe or file, and the count is the number of
        // whole records.
        EXPECT_EQ(messages, "WARNING: end-of-file after " + std::to_string(whole) + " of 600 points for '" + name + "'\n");
      }
    }
  }
}

// Records are lent only where read_point would deliver them as they stand.
TEST_F(LasReaderTest, NoRecordsAreLentWhereThePointsDifferFromThem) {
  const std::string bytes = with_points(2, 1, 5).build().bytes;
  U32 got = 1;
  auto lends = [&](LASreaderLAS& r) {
    got = 1;
    const U8* records = r.lend_point_records(5, got);
    return records != nullptr && got > 0;
  };
  {
    LASreaderLAS r(nullptr);
    ASSERT_TRUE(open_bytes(r, bytes).ok);
    // A rectangle that takes every point still stops lending, because an area query tests each
    // point.
    ASSERT_TRUE(r.inside_rectangle(-1e9, -1e9, 1e9, 1e9));
    EXPECT_FALSE(lends(r));
    EXPECT_EQ(got, 0u);
    // inside_none clears the area, so the filter alone decides the next check.
    ASSERT_TRUE(r.inside_none());
    LASfilter filter;
    filter.add_criterion(new DropOdd);
    r.set_filter(&filter);
    EXPECT_FALSE(lends(r));
    r.set_filter(nullptr);
    LAStransform transform;
    r.set_transform(&transform);
    EXPECT_FALSE(lends(r));
    r.set_transform(nullptr);
    LASignore ignore;
    r.set_ignore(&ignore);
    EXPECT_FALSE(lends(r));
    r.set_ignore(nullptr);
    // Z from an attribute changes the points from the stored records, so nothing is lent. -1 turns
    // it off again.
    r.header.z_from_attribute = 0;
    EXPECT_FALSE(lends(r));
    r.header.z_from_attribute = -1;
    EXPECT_TRUE(lends(r));
    // Only now are all five lent, and points_read shows them consumed.
    EXPECT_EQ(r.points_read, 5);
  }
  LASreaderLASrescale rescale(nullptr, 0.001, 0, 0);
  LASreaderLASreoffset reoffset(nullptr, 1000, 0, 0);
  LASreaderLASrescalereoffset both(nullptr, 0.001, 0, 0, 100, 0, 0);
  for (LASreaderLAS* r : std::initializer_list<LASreaderLAS*>{&rescale, &reoffset, &both}) {
    ASSERT_TRUE(open_bytes(*r, bytes).ok);
    EXPECT_FALSE(lends(*r));
    // Requantising readers change the coordinates, so nothing is lent and no point is consumed.
    EXPECT_EQ(r->points_read, 0);
  }

  // Compressed points without a chunk table to decode them ahead by are not lent.
  const std::string compressed = compressed_with_zero_table_offset();
  LASreaderLAS r(nullptr);
  ASSERT_TRUE(open_bytes(r, compressed).ok);
  // With no chunk table, the chunks cannot be decoded ahead, so no records are lent.
  EXPECT_FALSE(lends(r));
}

// Defined further down, where the field-mask tests use it as well.
void write_vmb(const std::string& from, const std::string& to, U32 compressor, I32 chunk_size);

// VOXSIFTER_THREADS while it lives: readers opened then decode chunks ahead
// on that many threads.
class ThreadsInEnvironment {
 public:
  explicit ThreadsInEnvironment(const char* count) {
    // Keeps the earlier value so the destructor can put it back. An absent variable is unset again
    // on destruction.
    if (const char* old = getenv("VOXSIFTER_THREADS")) before = old;
    setenv("VOXSIFTER_THREADS", count, 1);
  }
  ~ThreadsInEnvironment() {
    if (before.empty())
      unsetenv("VOXSIFTER_THREADS");
    else
      setenv("VOXSIFTER_THREADS", before.c_str(), 1);
  }

 private:
  std::string before;
};

// What a reader gives of a file: records lent in runs of `run` (0: none lent)
// with a point read after every third run, and the points read where nothing
// is lent, to the end; then the messages of the reads in order.
struct Delivered {
  std::vector<std::string> records;
  std::string messages;
  I64 points_read = 0;
  U64 lent = 0;
};
Delivered deliver(const std::string& name, U32 run) {
  Delivered d;
  LASreaderLAS r(nullptr);
  // Opened with default buffer and options, so only the environment decides whether chunks are
  // decoded ahead.
  EXPECT_TRUE(r.open(name.c_str()));
  const U32 length = r.header.point_data_record_length;
  U32 runs = 0;
  for (;;) {
    U32 got = 0;
    // A run of 0 never lends, and every point is then read through read_point.
    const U8* records = run ? r.lend_point_records(run, got) : nullptr;
    if (records != nullptr) {
      EXPECT_LE(got, run);
      for (U32 k = 0; k < got; k++) d.records.emplace_back((const char*)records + (size_t)k * length, length);
      d.lent += got;
      // After a lend, only every third run goes on to read one point, so lending and reading take
      // turns.
      if (++runs % 3 != 0) continue;
    }
    bool delivered = false;
    d.messages += capture_read(r, delivered);
    // The read that fails ends the delivery. Its messages are kept in order with the others.
    if (!delivered) break;
    d.records.push_back(testpoints::record_of(r.point));
  }
  d.points_read = r.points_read;
  return d;
}

// Pointwise compressed points decoded ahead are lent as read_point gives them,
// in runs that cross the ends of chunks (and of a last short chunk), with
// reads between; layered points are not lent and read the same.
TEST_F(LasReaderTest, CompressedRecordsAreLentAsReadPointGivesThem) {
  struct Case {
    U8 minor, format;
    U16 extra_bytes;
    U32 compressor;
  };
  // Pointwise compression for formats 0 to 5, some with extra bytes, and layered compression for
  // format 6.
  const Case cases[] = {{2, 0, 0, Vembra::POINTWISE_CHUNKED}, {2, 1, 0, Vembra::POINTWISE_CHUNKED},
                        {2, 2, 3, Vembra::POINTWISE_CHUNKED}, {2, 3, 0, Vembra::POINTWISE_CHUNKED},
                        {3, 4, 0, Vembra::POINTWISE_CHUNKED}, {3, 5, 2, Vembra::POINTWISE_CHUNKED},
                        {4, 6, 0, Vembra::LAYERED_CHUNKED}};
  const ThreadsInEnvironment threads("3");
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format));
    dir.write("in.las", with_points(c.minor, c.format, 1003, c.extra_bytes).bytes());
    // Chunks of 100 points over 1003 points give ten full chunks and a last one of 3.
    write_vmb(dir.file("in.las"), dir.file("in.vmb"), c.compressor, 100);
    const Delivered one_by_one = deliver(dir.file("in.vmb"), 0);
    ASSERT_EQ(one_by_one.records.size(), 1003u);
    EXPECT_EQ(one_by_one.messages, "");
    for (const U32 run : {1u, 64u, 4096u}) {
      SCOPED_TRACE("runs of " + std::to_string(run));
      const Delivered lending = deliver(dir.file("in.vmb"), run);
      // Lent runs plus reads must yield the same records, messages and count as reading one by
      // one.
      EXPECT_TRUE(lending.records == one_by_one.records);
      EXPECT_EQ(lending.messages, one_by_one.messages);
      EXPECT_EQ(lending.points_read, one_by_one.points_read);
      if (c.compressor == Vembra::LAYERED_CHUNKED) {
        EXPECT_EQ(lending.lent, 0u);
      } else {
        // With runs of one, every fourth record comes by read_point. Three in four of 1003 is
        // about 752, so at least 750 are lent.
        EXPECT_GE(lending.lent, 750u);  // a point in four is read where runs are of one
      }
    }
  }
}

// The points of a VMB file stay coded for the reader once an output header
// took the compressor description over, as the tool's writing pass does: its
// survivors are not stepped back to as if they were records in the file.
TEST_F(LasReaderTest, CodedPointsStayCodedOnceTheDescriptionIsTakenOver) {
  TempDir dir;
  dir.write("in.las", with_points(2, 1, 30).bytes());
  write_vmb(dir.file("in.las"), dir.file("in.vmb"), Vembra::POINTWISE_CHUNKED, 10);
  LASreaderLAS r(nullptr);
  ASSERT_TRUE(r.open(dir.file("in.vmb").c_str()));
  EXPECT_EQ(r.get_format(), LAS_READER_FORMAT_VMB);
  EXPECT_TRUE(r.has_coded_points());
  LASheader output;
  // take_over moves the compressor description into the output header, leaving the reader's header
  // without one.
  output.take_over(r.header);
  ASSERT_EQ(r.header.compressor, nullptr);
  // The points stay coded for the reader even though the description has moved, so it does not
  // treat them as plain records.
  EXPECT_TRUE(r.has_coded_points());
  // Reopening on a plain LAS file resets that state.
  ASSERT_TRUE(r.open(dir.file("in.las").c_str()));
  EXPECT_FALSE(r.has_coded_points());
}

// A damaged chunk is not lent: lending stops before it, and read_point finds
// it with the message, count and points it gives when every point is read.
TEST_F(LasReaderTest, LendingStopsBeforeADamagedChunk) {
  const ThreadsInEnvironment threads("3");
  TempDir dir;
  dir.write("in.las", with_points(2, 1, 1000).bytes());
  write_vmb(dir.file("in.las"), dir.file("in.vmb"), Vembra::POINTWISE_CHUNKED, 100);
  std::string bytes = dir.read("in.vmb");
  // Inside the coded points of a chunk well after the first.
  const size_t middle = bytes.size() * 2 / 3;
  // Inverting eight bytes damages that chunk so that decoding it fails.
  for (size_t i = middle; i < middle + 8; i++) bytes[i] = (char)~bytes[i];
  dir.write("damaged.vmb", bytes);
  const Delivered one_by_one = deliver(dir.file("damaged.vmb"), 0);
  EXPECT_NE(one_by_one.messages.find("ERROR: 'chunk with index"), std::string::npos) << one_by_one.messages;
  EXPECT_LT(one_by_one.points_read, 1000);
  for (const U32 run : {7u, 4096u}) {
    SCOPED_TRACE("runs of " + std::to_string(run));
    const Delivered lending = deliver(dir.file("damaged.vmb"), run);
    // Records before the damaged chunk are lent, then lending stops, and read_point meets the
    // damage as it does without lending.
    EXPECT_GT(lending.lent, 0u);
    EXPECT_TRUE(lending.records == one_by_one.records);
    EXPECT_EQ(lending.messages, one_by_one.messages);
    EXPECT_EQ(lending.points_read, one_by_one.points_read);
  }
}

// ---------------------------------------------------------------- owned parts

// A stream handed to open() is deleted by the reader only while delete_stream
// is set, as it stands when the reader lets the stream go: on close, or when
// another stream takes its place (the sanitized build checks each stream is
// deleted exactly once).
TEST_F(LasReaderTest, StreamIsDeletedOnlyWhileTheReaderMayDeleteIt) {
  const std::string bytes = with_points(2, 0, 3).build().bytes;
  auto stream = std::make_unique<ByteStreamInArrayLE>((const U8*)bytes.data(), (I64)bytes.size());
  {
    LASreaderLAS r(nullptr);
    ASSERT_TRUE(r.open(stream.get()));
    // Cleared before the reader is destroyed, so the stream survives and is read again below.
    r.set_delete_stream(false);
  }
  ASSERT_TRUE(stream->seek(0));
  // The first byte of the LAS signature shows the stream is still usable after the reader was
  // destroyed.
  EXPECT_EQ(stream->getByte(), (U32)'L');

  ASSERT_TRUE(stream->seek(0));
  LASreaderLAS r(nullptr);
  r.set_delete_stream(false);
  ASSERT_TRUE(r.open(stream.get()));
  // Set after open: the flag as it stands when the stream is let go decides whether the reader
  // deletes it.
  r.set_delete_stream(true);
  // Ownership passes to the reader here, which deletes it when the next open replaces it.
  ByteStreamIn* handed = stream.release();  // the reader's from here
  EXPECT_EQ(r.get_stream(), handed);
  ASSERT_TRUE(r.read_point());

  // The second stream replaces the first, which the reader deletes.
  ASSERT_TRUE(open_bytes(r, bytes).ok);
  EXPECT_NE(r.get_stream(), handed);
  for (int i = 0; i < 3; i++) ASSERT_TRUE(r.read_point());
  EXPECT_FALSE(r.read_point());
}

// ----------------------------------------------------------------- field masks

// One field of a point as the reader gives it, with the mask bit that asks
// for it; the fields without a bit always come.
struct MaskedField {
  const char* name;
  U32 bit;
  // Extracts the field's bytes from a decoded point, so fields compare as raw bytes whatever their
  // type.
  std::string (*of)(const LASpoint&);
};

template <class T>
std::string bytes_of(const T& value) {
  // The object's bytes as they lie in memory, padding included for struct types.
  return std::string((const char*)&value, sizeof(value));
}

const MaskedField MASKED_FIELDS[] = {
    {"x and y", 0, [](const LASpoint& p) { return bytes_of(p.X) + bytes_of(p.Y); }},
    {"returns and channel", 0,
     [](const LASpoint& p) {
       // The low 6 bits of return_byte hold the legacy return number and count. The bits above are
       // flags, which go with the flags entry.
       return bytes_of(p.extended_return_byte) + bytes_of((U8)(p.return_byte & 0x3F)) +
              bytes_of(p.get_extended_scanner_channel());
     }},
    {"z", LAS_SELECTIVE_Z, [](const LASpoint& p) { return bytes_of(p.Z); }},
    {"classification", LAS_SELECTIVE_CLASSIFICATION,
     [](const LASpoint& p) { return bytes_of(p.extended_classification); }},
    {"flags", LAS_SELECTIVE_FLAGS,
     [](const LASpoint& p) {
       return bytes_of(p.get_extended_classification_flags()) + bytes_of(p.get_scan_direction_flag()) +
              bytes_of(p.get_edge_of_flight_line());
     }},
    {"intensity", LAS_SELECTIVE_INTENSITY, [](const LASpoint& p) { return bytes_of(p.intensity); }},
    {"scan angle", LAS_SELECTIVE_SCAN_ANGLE, [](const LASpoint& p) { return bytes_of(p.extended_scan_angle); }},
    {"user data", LAS_SELECTIVE_USER_DATA, [](const LASpoint& p) { return bytes_of(p.user_data); }},
    {"point source", LAS_SELECTIVE_POINT_SOURCE, [](const LASpoint& p) { return bytes_of(p.point_source_ID); }},
    {"gps time", LAS_SELECTIVE_GPS_TIME, [](const LASpoint& p) { return bytes_of(p.gps_time); }},
    {"rgb", LAS_SELECTIVE_RGB,
     [](const LASpoint& p) { return bytes_of(p.rgb[0]) + bytes_of(p.rgb[1]) + bytes_of(p.rgb[2]); }},
    {"nir", LAS_SELECTIVE_NIR, [](const LASpoint& p) { return bytes_of(p.rgb[3]); }},
    {"wave packet", LAS_SELECTIVE_WAVEPACKET, [](const LASpoint& p) { return bytes_of(p.wave_packet); }},
    {"extra bytes", LAS_SELECTIVE_EXTRA_BYTES,
     [](const LASpoint& p) { return std::string((const char*)p.extra_bytes, (size_t)p.extra_bytes_count); }},
};

// Every point of a file as the fields above, read with `mask`.
std::vector<std::vector<std::string>> fields_read(const std::string& name, U32 mask, bool* selective = nullptr) {
  LASreaderLAS r(nullptr);
  // Opens with the default buffer size, the third argument false, and `mask` as the set of fields
  // to decode. The reader must report the same mask back.
  EXPECT_TRUE(r.open(name.c_str(), LAS_READER_IO_BUFFER_SIZE, false, mask));
  EXPECT_EQ(r.get_decompress_selective(), mask);
  // Whether the reader actually decodes only the masked fields, which it does only for layered
  // points.
  if (selective) *selective = r.decodes_selectively();
  std::vector<std::vector<std::string>> points;
  while (r.read_point()) {
    std::vector<std::string> fields;
    for (const MaskedField& field : MASKED_FIELDS) fields.push_back(field.of(r.point));
    points.push_back(fields);
  }
  r.close();
  return points;
}

// Our writer copies a file into VMB in chunks of `chunk_size` points.
void write_vmb(const std::string& from, const std::string& to, U32 compressor, I32 chunk_size) {
  LASreaderLAS reader(nullptr);
  ASSERT_TRUE(reader.open(from.c_str()));
  LASwriterLAS writer;
  // Writes with the reader's header, the given compressor and chunk size. The 0 is passed as it
  // stands.
  ASSERT_TRUE(writer.open(to.c_str(), &reader.header, compressor, 0, chunk_size));
  while (reader.read_point()) ASSERT_TRUE(writer.write_point(&reader.point));
  // close returns the bytes written, which must be more than zero.
  EXPECT_GT(writer.close(), 0);
  reader.close();
}

// Layered points read with a mask: x, y, returns, channel and the fields of
// the mask come as a full decode gives them; a field left out keeps the value
// of the first point of its chunk (a channel stays the same over each chunk
// here). Points in other records give every field whatever the mask.
TEST_F(LasReaderTest, MaskLeavesOutTheLayeredFieldsItDoesNotName) {
  TempDir dir;
  // Format 10 with 4 extra bytes and 300 points. With chunks of 100, the layered file has three
  // chunks.
  dir.write("in.las", with_points(4, 10, 300, 4).bytes());
  write_vmb(dir.file("in.las"), dir.file("layered.vmb"), Vembra::LAYERED_CHUNKED, 100);
  dir.write("f1.las", with_points(2, 1, 300, 4).bytes());
  write_vmb(dir.file("f1.las"), dir.file("pointwise.vmb"), Vembra::POINTWISE_CHUNKED, 100);
  bool selective = false;
  const auto full = fields_read(dir.file("layered.vmb"), LAS_SELECTIVE_ALL, &selective);
  EXPECT_TRUE(selective);
  ASSERT_EQ(full.size(), 300u);
  for (const MaskedField& left_out : MASKED_FIELDS) {
    // Fields without a bit always come, so they cannot be left out.
    if (left_out.bit == 0) continue;
    SCOPED_TRACE(left_out.name);
    const auto got = fields_read(dir.file("layered.vmb"), LAS_SELECTIVE_ALL & ~left_out.bit);
    ASSERT_EQ(got.size(), full.size());
    bool differs = false;
    for (size_t i = 0; i < full.size(); i++) {
      for (size_t k = 0; k < std::size(MASKED_FIELDS); k++) {
        // A field is kept if it has no bit or its bit survives in the mask. Only the left-out
        // field falls back.
        const bool kept = MASKED_FIELDS[k].bit == 0 || (MASKED_FIELDS[k].bit & ~left_out.bit) != 0;
        // A left-out field keeps its chunk's first value. For point 257 that is point 200, the
        // start of the third chunk.
        EXPECT_EQ(got[i][k], kept ? full[i][k] : full[i - i % 100][k]) << "point " << i << " " << MASKED_FIELDS[k].name;
        differs = differs || got[i][k] != full[i][k];
      }
    }
    // The points vary in the field: a pass that needed it would notice.
    EXPECT_TRUE(differs);
  }
  for (const char* other : {"pointwise.vmb", "f1.las"}) {
    SCOPED_TRACE(other);
    // Pointwise VMB and plain LAS ignore the mask: Z alone gives the same fields as everything,
    // and no selective decoding takes place.
    EXPECT_EQ(fields_read(dir.file(other), LAS_SELECTIVE_Z, &selective),
              fields_read(dir.file(other), LAS_SELECTIVE_ALL));
    EXPECT_FALSE(selective);
  }
}

}  // namespace
