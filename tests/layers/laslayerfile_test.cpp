// The header of a layer file: written from a point file's header byte for
// byte as the layer fixture lays it out, and checked against that header with
// every error, warning and end of the data.
#include "layers/laslayerfile.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/bytestreamin_array.hpp"
#include "core/bytestreamout_array.hpp"
#include "formats/lasreader_las.hpp"
#include "support/halting_off.hpp"
#include "support/lay_fixture.hpp"

namespace {

// LAS 1.4 files use point format 6, older ones format 1. The compared fields get distinct values
// so that every mismatch shows both numbers.
lasfix::LasFile point_file(uint8_t minor) {
  lasfix::LasFile f;
  f.header.version_minor = minor;
  f.header.point_data_format = minor >= 4 ? 6 : 1;
  f.header.file_source_ID = 12;
  f.header.global_encoding = 1;
  f.header.project_ID_GUID_data_1 = 0x01020304;
  f.header.project_ID_GUID_data_2 = 5;
  f.header.project_ID_GUID_data_3 = 6;
  f.header.project_ID_GUID_data_4 = {'g', 'u', 'i', 'd', 'f', 'o', 'u', 'r'};
  for (uint32_t i = 0; i < 3; i++) f.points.push_back(lasfix::varied_point(f.header.point_data_format, i));
  return f;
}

// The point file's header as our reader has it.
struct PointHeader {
  std::string bytes;
  // bytes is declared before reader, so it is filled before the stream over it is opened. The
  // PointHeader must live as long as the reader.
  LASreaderLAS reader{nullptr};
  explicit PointHeader(const lasfix::Built& built) : bytes(built.bytes) {
    EXPECT_TRUE(reader.open(new ByteStreamInArrayLE((const U8*)bytes.data(), (I64)bytes.size())));
  }
};

struct Checked {
  bool ok;
  std::string messages;
  I64 position;
};

// read_and_check reads the layer file header and compares it with the point header. appending
// selects the appending checks and message wording. The stream position shows how far the read
// went.
Checked check(const std::string& lay, const LASheader& header, bool appending = false) {
  ByteStreamInArrayLE stream((const U8*)lay.data(), (I64)lay.size());
  LASlayerFileHeader file_header;
  ::testing::internal::CaptureStderr();
  const bool ok = file_header.read_and_check(&stream, &header, appending);
  return {ok, ::testing::internal::GetCapturedStderr(), stream.tell()};
}

class LayerFileHeader : public HaltingOff<> {};

TEST_F(LayerFileHeader, WrittenAsLaidOutAndReadBack) {
  // Minor versions 2 and 4 cover headers with and without the LAS 1.4 part.
  for (uint8_t minor : {2, 4}) {
    const lasfix::Built built = point_file(minor).build();
    PointHeader point(built);
    ByteStreamOutArrayLE out(64);
    LASlayerFileHeader written;
    ASSERT_TRUE(written.save(&out, &point.reader.header, 3));
    layfix::LayFile expected = layfix::for_las(built);
    expected.header.num_layers = 3;
    const std::string bytes((const char*)out.getData(), (size_t)out.getSize());
    EXPECT_EQ(bytes, expected.bytes()) << (int)minor;
    // The LAS 1.4 part adds 128 bytes: 276 becomes 404.
    EXPECT_EQ(bytes.size(), minor >= 4 ? 404u : 276u);
    // has_las14_part follows the point file's minor version.
    EXPECT_EQ(written.has_las14_part, minor >= 4);

    const Checked c = check(bytes, point.reader.header);
    EXPECT_TRUE(c.ok) << c.messages;
    EXPECT_EQ(c.messages, "");
    EXPECT_EQ(c.position, (I64)bytes.size());
  }
}

// Byte 153 repeats byte 152 and is not compared; offset_to_layers is only
// compared with its minimum.
TEST_F(LayerFileHeader, UncomparedFieldsPass) {
  const lasfix::Built built = point_file(2).build();
  PointHeader point(built);
  layfix::LayFile lay = layfix::for_las(built);
  lay.header.num_layers = 1;
  lay.header.point_data_format_again = 99;
  lay.header.offset_to_layers = 300;
  // These copied fields differ from the point file, yet they raise no message.
  lay.header.copy.system_identifier = "another system";
  lay.header.copy.number_of_point_records = 1000;
  lay.header.copy.max_x = 1e9;
  const Checked c = check(lay.bytes(), point.reader.header);
  EXPECT_TRUE(c.ok) << c.messages;
  EXPECT_EQ(c.messages, "");
}

// change edits the fixture's file header before it is serialized, and ok and messages are the
// expected result of the check.
struct HeaderCase {
  const char* name;
  void (*change)(layfix::FileHeader&);
  bool appending;
  bool ok;
  const char* messages;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class HeaderCheck : public HaltingOff<::testing::TestWithParam<HeaderCase>> {};

TEST_P(HeaderCheck, AnswersWithItsMessages) {
  const HeaderCase& c = GetParam();
  const lasfix::Built built = point_file(2).build();
  PointHeader point(built);
  layfix::LayFile lay = layfix::for_las(built);
  lay.header.num_layers = 1;
  c.change(lay.header);
  // The check runs against a LAS 1.2 point file, whose minimum offset to layers is 276.
  const Checked checked = check(lay.bytes(), point.reader.header, c.appending);
  EXPECT_EQ(checked.ok, c.ok);
  EXPECT_EQ(checked.messages, c.messages);
}

// A global_encoding mismatch only warns when applying but fails when appending. Zero layers and
// nonzero reserved words only warn. Every other mismatch listed here is an error.
INSTANTIATE_TEST_SUITE_P(
    Fields, HeaderCheck,
    ::testing::Values(
        HeaderCase{"signature", [](layfix::FileHeader& h) { h.file_signature = "XXXX"; }, false, false,
                   "ERROR: wrong file signature 'XXXX'\n"},
        HeaderCase{"encoding", [](layfix::FileHeader& h) { h.file_encoding = "TXT\n"; }, false, false,
                   "ERROR: unknown file encoding 'TXT\n'\n"},
        HeaderCase{"version_major", [](layfix::FileHeader& h) { h.version_major = 2; }, false, false,
                   "ERROR: unknown LAY version major 2\n"},
        HeaderCase{"version_minor", [](layfix::FileHeader& h) { h.version_minor = 1; }, false, false,
                   "ERROR: unknown LAY version minor 1\n"},
        HeaderCase{"version_release", [](layfix::FileHeader& h) { h.version_release = 3; }, false, false,
                   "ERROR: unknown LAY version release 3\n"},
        HeaderCase{"compression", [](layfix::FileHeader& h) { h.compression = 1; }, false, false,
                   "ERROR: unknown LAY compression 1\n"},
        HeaderCase{"no_layers", [](layfix::FileHeader& h) { h.num_layers = 0; }, false, true,
                   "WARNING: LAY file with 0 layers\n"},
        HeaderCase{"no_layers_appending", [](layfix::FileHeader& h) { h.num_layers = 0; }, true, true,
                   "WARNING: existing LAY file has 0 layers\n"},
        HeaderCase{"offset_to_layers", [](layfix::FileHeader& h) { h.offset_to_layers = 200; }, false, false,
                   "ERROR: LAY file offset to layers of 200 smaller than minimum 276\n"},
        HeaderCase{"reserved", [](layfix::FileHeader& h) { h.reserved = {0, -5, 0, 7}; }, false, true,
                   "WARNING: unknown LAY reserved1 of -5\nWARNING: unknown LAY reserved3 of 7\n"},
        HeaderCase{"reserved_appending", [](layfix::FileHeader& h) { h.reserved = {1, 0, 0, 0}; }, true, true,
                   "WARNING: unknown LAY reverved0 of 1\n"},
        HeaderCase{"file_source_ID", [](layfix::FileHeader& h) { h.copy.file_source_ID = 7; }, false, false,
                   "ERROR: mismatch in header file_source_ID (LAY 7 LAS 12)\n"},
        HeaderCase{"global_encoding_warns_when_applying", [](layfix::FileHeader& h) { h.copy.global_encoding = 0; },
                   false, true, "WARNING: mismatch in header global_encoding (LAY 0 LAS 1)\n"},
        HeaderCase{"global_encoding_fails_when_appending",
                   [](layfix::FileHeader& h) { h.copy.global_encoding = 0; }, true, false,
                   "ERROR: mismatch in header global_encoding (LAY 0 LAS 1)\n"},
        HeaderCase{"guid_1", [](layfix::FileHeader& h) { h.copy.project_ID_GUID_data_1 = 4000000000u; }, false, false,
                   "ERROR: mismatch in header project_ID_GUID_data_1 (LAY 4000000000 LAS 16909060)\n"},
        HeaderCase{"guid_2", [](layfix::FileHeader& h) { h.copy.project_ID_GUID_data_2 = 9; }, false, false,
                   "ERROR: mismatch in header project_ID_GUID_data_2 (LAY 9 LAS 5)\n"},
        HeaderCase{"guid_3", [](layfix::FileHeader& h) { h.copy.project_ID_GUID_data_3 = 9; }, false, false,
                   "ERROR: mismatch in header project_ID_GUID_data_3 (LAY 9 LAS 6)\n"},
        HeaderCase{"guid_4",
                   [](layfix::FileHeader& h) { h.copy.project_ID_GUID_data_4 = {'o', 't', 'h', 'e', 'r', 0, 0, 0}; },
                   false, false, "ERROR: mismatch in header project_ID_GUID_data_4 (LAY '   other' LAS 'guidfour')\n"},
        HeaderCase{"version_major_of_the_copy", [](layfix::FileHeader& h) { h.copy.version_major = 2; }, false, false,
                   "ERROR: mismatch in header version_major (LAY 2 LAS 1)\n"},
        HeaderCase{"version_minor_of_the_copy", [](layfix::FileHeader& h) { h.copy.version_minor = 3; }, false, false,
                   "ERROR: mismatch in header version_minor (LAY 3 LAS 2)\n"}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// A header that ends names the field it ends in; no cut is accepted.
TEST_F(LayerFileHeader, EveryCutFailsNamingItsField) {
  const lasfix::Built built = point_file(4).build();
  PointHeader point(built);
  layfix::LayFile file = layfix::for_las(built);
  file.header.num_layers = 1;
  const std::string lay = file.bytes();
  const struct {
    size_t cut;
    bool appending;
    const char* messages;
  } named[] = {
      {2, false, "ERROR: reading file signature\n"},
      {6, false, "ERROR: reading file encoding\n"},
      {9, false, "ERROR: reading LAY version minor\n"},
      {30, false, "ERROR: reading reserved0\n"},
      {30, true, "ERROR: reading reverved0\n"},
      {57, false, "ERROR: reading header_file_source_ID\n"},
      {72, false, "ERROR: reading header_project_ID_GUID_data_4\n"},
      {100, false, "ERROR: reading header_system_identifier\n"},
      {150, false, "ERROR: reading number_of_variable_length_records\n"},
      {153, false, "ERROR: reading header_point_data_format\n"},
      {170, false, "ERROR: reading header_number_of_points_by_return[2]\n"},
      {270, false, "ERROR: reading header_min_z\n"},
      {280, false, "ERROR: reading header_extended_number_of_point_records\n"},
      {403, false, "ERROR: reading header_extended_number_of_points_by_return[14]\n"},
  };
  for (const auto& n : named) {
    const Checked c = check(lay.substr(0, n.cut), point.reader.header, n.appending);
    EXPECT_FALSE(c.ok) << n.cut;
    EXPECT_EQ(c.messages, n.messages) << n.cut;
  }
  // The full sweep prints an error for each cut, so messages are silenced for it.
  set_message_log_level(QUIET);
  // Every prefix, down to the empty one, must be rejected.
  for (size_t cut = 0; cut < lay.size(); cut++) EXPECT_FALSE(check(lay.substr(0, cut), point.reader.header).ok) << cut;
  set_message_log_level(INFO);
}

}  // namespace
