// The exact bytes of compressed point data: every point format, every item
// version, on points that jump about and on points that move as a survey does
// (small steps, runs of equal values, scanner channels taking turns). The
// digests were taken from the coders as first built; any change to the coding
// arithmetic, however small, changes them, and files written before would no
// longer read. Each file must also decode to the points it was made from.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"
#include "support/vmb_of_version.hpp"

namespace {

constexpr U32 POINTS = 3000;
constexpr U32 CHUNK = 1000;

// Flight lines of 500 points flown back and forth on two scanner channels:
// small coordinate steps, pulses of up to three returns sharing a time,
// slowly changing intensity, colour and extra bytes, a jump in time between
// lines; a few points break the pattern.
lasfix::Point survey_point(U8 format, U32 i, U16 extra_bytes) {
  lasfix::Point p = lasfix::varied_point(format, i, extra_bytes);
  const U32 line = i / 500, at = i % 500, pulse = at / 3;
  const bool odd = line & 1;
  const U32 returns = 1 + (pulse % 5 == 0 ? 2 : pulse % 4 == 0 ? 1 : 0);
  p.number_of_returns = (uint8_t)returns;
  p.return_number = (uint8_t)(1 + at % 3 % returns);
  p.X = 2000000 + (I32)((odd ? 499 - at : at) * 41) + (I32)(at % 7) * 3;
  p.Y = 7000000 + (I32)(line * 1200) + (I32)((at * at) % 17);
  p.Z = 15000 + (I32)((at * 13) % 300) - (p.return_number > 1 ? 400 * p.return_number : 0);
  if (i % 97 == 5) p.Z += 60000;  // a bird
  p.intensity = (uint16_t)(300 + (at * 7) % 50 - 20 * p.return_number);
  p.classification = (uint8_t)(i % 23 == 0 ? 5 : (p.return_number == returns ? 2 : 1));
  p.synthetic = p.keypoint = p.withheld = p.overlap = false;
  p.scan_direction_flag = odd;
  p.edge_of_flight_line = at == 0 || at == 499;
  p.scanner_channel = (uint8_t)(odd ? 1 : 0);
  p.scan_angle = (int16_t)((format & 0x3F) >= 6 ? (I32)at * 8 - 2000 : (I32)at / 20 - 12);
  p.user_data = (uint8_t)(line * 4);
  p.point_source_ID = (uint16_t)(line + 1);
  p.gps_time = 200000.0 + line * 35.0 + pulse * 0.0000125;
  p.red = (uint16_t)(256 * (100 + (at / 10) % 20));
  p.green = (uint16_t)(256 * (90 + (at / 12) % 25));
  p.blue = (uint16_t)(256 * (80 + (at / 9) % 15));
  p.nir = (uint16_t)(256 * (140 + (at / 7) % 30));
  for (U32 k = 0; k < p.extra_bytes.size(); k++) p.extra_bytes[k] = (char)((at / 4 + k * 9) & 0xFF);
  return p;
}

// FNV-1a, 64 bits.
U64 digest(const std::string& bytes) {
  U64 h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

struct Case {
  const char* name;
  U8 format;
  U8 minor;  // of the input: LAS 1.4 gives item version 3, 1.5 version 4
  U16 extra_bytes;
  bool survey;
  I32 version;  // 1: written through the library with version-1 items; else by the tool
  U64 expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string input_bytes(const Case& c) {
  lasfix::LasFile f;
  f.header.version_minor = c.minor;
  f.header.point_data_format = c.format;
  f.extra_bytes = c.extra_bytes;
  for (U32 i = 0; i < POINTS; i++)
    f.points.push_back(c.survey ? survey_point(c.format, i, c.extra_bytes)
                                : lasfix::varied_point(c.format, i, c.extra_bytes));
  return f.bytes();
}

void run_quietly(const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  all.push_back("-silent");
  const ToolResult r = run_voxsifter(all);
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

class VmbBytes : public ::testing::TestWithParam<Case> {};

TEST_P(VmbBytes, AreThoseOfTheFirstCodersAndDecodeToTheInput) {
  const Case& c = GetParam();
  TempDir dir;
  dir.write("in.las", input_bytes(c));
  run_quietly({"-i", dir.file("in.las"), "-every_nth", "1", "-o", dir.file("ref.las")});
  if (c.version == 1) {
    write_vmb_of_version(dir.file("in.las"), dir.file("out.vmb"), 1, CHUNK);
  } else {
    run_quietly(
        {"-i", dir.file("in.las"), "-every_nth", "1", "-chunk_size", std::to_string(CHUNK), "-o", dir.file("out.vmb")});
  }
  const lasfix::Parsed vmb = lasfix::parse(dir.read("out.vmb"));
  ASSERT_FALSE(vmb.vlrs.empty());
  const lasfix::Compressor compressor = lasfix::parse_compressor(vmb.vlrs.back().payload);
  ASSERT_FALSE(compressor.items.empty());
  EXPECT_EQ(compressor.items[0].version, c.format >= 6 ? (c.minor == 5 ? 4 : 3) : c.version);
  char hex[32];
  snprintf(hex, sizeof(hex), "0x%016llxull", (unsigned long long)digest(vmb.point_data));
  EXPECT_EQ(digest(vmb.point_data), c.expected) << "digest " << hex;

  run_quietly({"-i", dir.file("out.vmb"), "-every_nth", "1", "-olas", "-o", dir.file("back")});
  EXPECT_TRUE(dir.read("back.las") == dir.read("ref.las"));
}

const Case CASES[] = {
    {"format0_varied", 0, 2, 0, false, 2, 0xdc5c491fbe3df087ull},
    {"format0_survey", 0, 2, 0, true, 2, 0xa1221ca7754701ebull},
    {"format1_varied", 1, 2, 0, false, 2, 0xa2538548eae4af98ull},
    {"format1_survey", 1, 2, 0, true, 2, 0x18c8dff716a7332bull},
    {"format1_survey_v1", 1, 2, 0, true, 1, 0xe78190e25d85d62full},
    {"format1_varied_v1", 1, 2, 0, false, 1, 0xcf71bb1ea5265a16ull},
    {"format2_varied_extra", 2, 2, 3, false, 2, 0xad13392ee903197dull},
    {"format2_survey", 2, 2, 0, true, 2, 0x25acfa4e0791857bull},
    {"format3_varied", 3, 2, 0, false, 2, 0xe97630852ef37868ull},
    {"format3_survey_extra", 3, 2, 4, true, 2, 0x7319b7d647ad9e14ull},
    {"format3_survey_v1", 3, 2, 2, true, 1, 0xc6f4194b0199e1c3ull},
    {"format4_varied", 4, 3, 0, false, 2, 0xa98bf7f4fb194f14ull},
    {"format4_survey", 4, 3, 0, true, 2, 0x5017978ae9d4f89eull},
    {"format5_varied_extra", 5, 3, 3, false, 2, 0xa47a167a9e615414ull},
    {"format5_survey", 5, 3, 0, true, 2, 0x7170dc9fa88c6ef1ull},
    {"format5_survey_v1", 5, 3, 1, true, 1, 0x20e628a4e422ad9bull},
    {"format6_varied", 6, 4, 0, false, 3, 0x06cb519b38bf5137ull},
    {"format6_survey", 6, 4, 0, true, 3, 0x54cbe87ddf1faadeull},
    {"format6_survey_v4", 6, 5, 0, true, 4, 0xc4d3424b317e41c1ull},
    {"format6_varied_extra_v4", 6, 5, 5, false, 4, 0x74a29a2d0e01646eull},
    {"format7_varied", 7, 4, 0, false, 3, 0xe5cfbed728986735ull},
    {"format7_survey", 7, 4, 0, true, 3, 0x8d2e8bb8d8276ba0ull},
    {"format7_survey_v4", 7, 5, 0, true, 4, 0xfa5341a08046623eull},
    {"format8_varied_extra", 8, 4, 3, false, 3, 0x2dbf73455c82f51bull},
    {"format8_survey", 8, 4, 0, true, 3, 0xd8e0d350b5080881ull},
    {"format8_survey_extra_v4", 8, 5, 18, true, 4, 0xc1287eab9ea3754cull},
    {"format9_varied", 9, 4, 0, false, 3, 0x3385297a604b63d4ull},
    {"format9_survey_v4", 9, 5, 0, true, 4, 0x330efe40d08f70b7ull},
    {"format10_varied_extra", 10, 4, 20, false, 3, 0xe0a81271e360a8b7ull},
    {"format10_survey", 10, 4, 0, true, 3, 0x30625dbe68199cfdull},
    {"format10_survey_v4", 10, 5, 2, true, 4, 0x21523453b9b3414dull},
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Formats, VmbBytes, ::testing::ValuesIn(CASES), case_name);

}  // namespace
