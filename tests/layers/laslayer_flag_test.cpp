// The flag layer kinds and the LAS 1.4 attribute kind: written over LAS 1.4
// points (ignore rules on and off, directly and buffered) and read back,
// their records checked by the layer fixture's own decoder; records the
// fixture codes read through the factory; the point laid out anew for the
// header; and the LAS 1.4 kind's own header.
#include "layers/laslayer_flag.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/lasheader.hpp"
#include "support/halting_off.hpp"
#include "support/lay_fixture.hpp"
#include "support/lay_fixture_flag.hpp"
#include "support/layer_round_trip.hpp"

namespace {

constexpr int POINTS = 40;
constexpr U8 FORMAT = 6;
constexpr U16 LENGTH = 30;

// Point i as read, of the LAS 1.4 layout: spread over the four return
// contexts, class i mod 4, every flag set on every fifth point.
void as_read(int i, LASpoint& p) {
  p.set_extended_layout(1);
  p.X = i;
  const U8 number = (U8)(i % 5 == 0 ? 1 : 3);
  const U8 ret = (U8)(1 + i % 3);
  p.set_return_number(ret);
  p.set_number_of_returns(number);
  p.set_extended_return_number(ret);
  p.set_extended_number_of_returns(number);
  p.set_classification((U8)(i % 4));
  p.extended_classification = (U8)(i % 4);
  p.set_extended_scanner_channel(1);
  const U8 flags = i % 5 == 4 ? 1 : 0;
  p.set_synthetic_flag(flags);
  p.set_keypoint_flag(flags);
  p.set_withheld_flag(flags);
  p.set_extended_classification_flags(flags ? 0xF : 0);
  p.extended_scan_angle = (I16)(-i);
}

// Class 2 is ignored when the rules are on.
bool ignored(bool rules, int i) { return rules && i % 4 == 2; }
void ignore_class_two(LASignore& rules) {
  rules.ignore_mask = 0x1;
  rules.ignore_classification_mask[0] = 1u << 2;
}

// ------------------------------------------------------------------- flags

struct Flag {
  const char* name;
  U32 fields;
  std::function<LASlayer*(LASheader*)> make;
  U8 legacy_bit;    // in the class byte
  U8 extended_bit;  // in the extended flags byte
};

void PrintTo(const Flag& c, std::ostream* os) { *os << c.name; }

const Flag FLAGS[] = {
    {"withheld", 512, [](LASheader* h) { return new LASlayerReplaceWithheldFlagCompressed(h); }, 0x80, 0x40},
    {"synthetic", 1024, [](LASheader* h) { return new LASlayerReplaceSyntheticFlagCompressed(h); }, 0x20, 0x10},
    {"keypoint", 2048, [](LASheader* h) { return new LASlayerReplaceKeypointFlagCompressed(h); }, 0x40, 0x20},
    {"overlap", 4096, [](LASheader* h) { return new LASlayerReplaceOverlapFlagCompressed(h); }, 0x00, 0x80},
};

// The new flag of point i: in runs, so that the flag before matters.
bool new_flag(int i) { return (i / 3) % 2 == 0 || i == 7; }

void set_flag(const Flag& flag, LASpoint& p, bool on) {
  p.class_byte = (U8)(on ? p.class_byte | flag.legacy_bit : p.class_byte & ~flag.legacy_bit);
  p.extended_flags_byte =
      (U8)(on ? p.extended_flags_byte | flag.extended_bit : p.extended_flags_byte & ~flag.extended_bit);
}

std::vector<layfix::CodedFlag> coded_flags(bool rules) {
  std::vector<layfix::CodedFlag> flags;
  LASpoint p;
  for (int i = 0; i < POINTS; i++) {
    if (ignored(rules, i)) continue;
    as_read(i, p);
    flags.push_back({p.get_return_number(), p.get_number_of_returns(), new_flag(i)});
  }
  return flags;
}

// Reads the record over the points as read: the flag of each must be set or
// cleared in the legacy bit and the bit of the extended flags byte, nothing
// else changed, and the code used to its last byte.
void expect_flags_read(const std::string& record, const Flag& flag, bool rules) {
  LASheader header;
  layrt::Loaded loaded(record, header);
  ASSERT_TRUE(loaded.layer) << loaded.messages;
  LASpoint point, want;
  ASSERT_TRUE(point.init(&header, FORMAT, LENGTH));
  ASSERT_TRUE(want.init(&header, FORMAT, LENGTH));
  for (int i = 0; i < POINTS; i++) {
    point.reset();
    as_read(i, point);
    want.reset();
    as_read(i, want);
    if (!ignored(rules, i)) set_flag(flag, want, new_flag(i));
    ASSERT_TRUE(loaded.layer->read_point(&point));
    EXPECT_EQ(point.class_byte, want.class_byte) << flag.name << " point " << i;
    EXPECT_EQ(point.extended_flags_byte, want.extended_flags_byte) << flag.name << " point " << i;
  }
  EXPECT_EQ(loaded.stream.tell(), (I64)record.size()) << flag.name;
}

class FlagLayers : public HaltingOff<::testing::TestWithParam<Flag>> {};

// Written over forty points with the rules off and on, directly and buffered:
// both records are the same, the fixture decodes the flags of the points
// coded, and reading sets them (the overlap flag has no legacy bit).
TEST_P(FlagLayers, WrittenLayersReadBack) {
  const Flag& flag = GetParam();
  for (const bool rules : {false, true}) {
    std::string records[2];
    for (const bool direct : {true, false}) {
      LASheader header;
      std::unique_ptr<LASlayer> layer(flag.make(&header));
      if (rules) ignore_class_two(*layer);
      records[direct] = layrt::write(
          *layer, direct, POINTS, as_read, [&](int i, LASpoint& p) { set_flag(flag, p, new_flag(i)); }, FORMAT, LENGTH);
      ASSERT_NE(records[direct], "");
    }
    EXPECT_EQ(records[0], records[1]) << flag.name << " rules " << rules;

    const layfix::ParsedLayer parsed = layfix::parse_layer(records[1], 0);
    EXPECT_EQ(parsed.type, 1u);
    EXPECT_EQ(parsed.fields, flag.fields);
    EXPECT_EQ(parsed.compression, 2u);
    EXPECT_EQ(parsed.modification_mask, 0u);
    ASSERT_GE(parsed.rest.size(), 2u);
    EXPECT_EQ(lasfix::get_u16(parsed.rest, 0), 2u);
    const std::vector<layfix::CodedFlag> flags = coded_flags(rules);
    EXPECT_EQ(layfix::decode_flags(parsed.rest.substr(2), flags), flags) << flag.name;

    expect_flags_read(records[1], flag, rules);
  }
}

// The fixture's bits for the points the rules leave, read by the factory's
// layer; the first point coded uses the model of a flag before of 0.
TEST_P(FlagLayers, FixtureRecordsRead) {
  const Flag& flag = GetParam();
  layfix::Layer record = layfix::coded_flags(flag.fields, coded_flags(true));
  record.ignore_mask = 0x1;
  record.ignore_words = {1u << 2};
  expect_flags_read(record.bytes(), flag, true);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FlagLayers, ::testing::ValuesIn(FLAGS),
                         [](const ::testing::TestParamInfo<Flag>& info) { return std::string(info.param.name); });

// ------------------------------------------------------ LAS 1.4 attributes

// The new LAS 1.4 values of point i: every scan angle sign, all 4-bit
// returns, classes above 31, each channel, the overlap flag set and cleared.
void change_las14(int i, LASpoint& p) {
  p.extended_scan_angle = (I16)(i * 1000 - 15000);
  p.set_extended_return_number((U8)(i % 16));
  p.set_extended_number_of_returns((U8)(15 - i % 7));
  p.extended_classification = (U8)(i * 37 % 256);
  p.set_extended_scanner_channel((U8)(i % 4));
  p.set_extended_overlap_flag(i % 3 == 0 ? 1 : 0);
}

layfix::CodedLas14 las14_values(const LASpoint& p) {
  return {p.extended_scan_angle,     p.get_extended_return_number(),   p.get_extended_number_of_returns(),
          p.extended_classification, p.get_extended_scanner_channel(), p.get_extended_overlap_flag() != 0};
}

layfix::CodedLas14 las14_values(int i) {
  LASpoint p;
  change_las14(i, p);
  return las14_values(p);
}

class Las14Layer : public HaltingOff<> {};

// The LAS 1.4 fields come back, with the legacy returns, class and scan angle
// of them; the flags stay. The fixture decodes the values, with return 3 of
// 5 coded as symbol 53.
TEST_F(Las14Layer, WrittenLayersReadBack) {
  const auto change = [](int i, LASpoint& p) {
    change_las14(i, p);
    if (i == 1) {
      p.set_extended_return_number(3);
      p.set_extended_number_of_returns(5);
    }
  };
  for (const bool rules : {false, true}) {
    std::string records[2];
    for (const bool direct : {true, false}) {
      LASheader header;
      LASlayerReplaceExtendedLAS14AttributesCompressed layer(&header);
      if (rules) ignore_class_two(layer);
      records[direct] = layrt::write(layer, direct, POINTS, as_read, change, FORMAT, LENGTH);
      ASSERT_NE(records[direct], "");
    }
    EXPECT_EQ(records[0], records[1]) << "rules " << rules;

    const layfix::ParsedLayer parsed = layfix::parse_layer(records[1], 0);
    EXPECT_EQ(parsed.type, 1u);
    EXPECT_EQ(parsed.fields, 0x1000000u);
    EXPECT_EQ(parsed.compression, 2u);
    ASSERT_GE(parsed.rest.size(), 2u);
    EXPECT_EQ(lasfix::get_u16(parsed.rest, 0), 0u);  // nothing follows
    std::vector<layfix::CodedLas14> values;
    for (int i = 0; i < POINTS; i++) {
      if (ignored(rules, i)) continue;
      LASpoint p;
      change(i, p);
      values.push_back(las14_values(p));
    }
    const std::vector<layfix::Las14Symbols> symbols = layfix::decode_las14(parsed.rest.substr(2), values.size());
    EXPECT_EQ(symbols[1].returns, 53u);
    for (size_t k = 0; k < values.size(); k++) EXPECT_EQ(layfix::las14_of(symbols[k]), values[k]) << k;

    LASheader header;
    layrt::Loaded loaded(records[1], header);
    ASSERT_TRUE(loaded.layer) << loaded.messages;
    LASpoint point, want;
    ASSERT_TRUE(point.init(&header, FORMAT, LENGTH));
    ASSERT_TRUE(want.init(&header, FORMAT, LENGTH));
    for (int i = 0; i < POINTS; i++) {
      point.reset();
      as_read(i, point);
      want.reset();
      as_read(i, want);
      if (!ignored(rules, i)) {
        change(i, want);
        want.derive_legacy_fields();
      }
      ASSERT_TRUE(loaded.layer->read_point(&point));
      EXPECT_EQ(point.extended_scan_angle, want.extended_scan_angle) << i;
      EXPECT_EQ(point.extended_return_byte, want.extended_return_byte) << i;
      EXPECT_EQ(point.extended_classification, want.extended_classification) << i;
      EXPECT_EQ(point.extended_flags_byte, want.extended_flags_byte) << i;
      EXPECT_EQ(point.return_byte, want.return_byte) << i;
      EXPECT_EQ(point.class_byte, want.class_byte) << i;
      EXPECT_EQ(point.scan_angle_rank, want.scan_angle_rank) << i;
    }
    EXPECT_EQ(loaded.stream.tell(), (I64)records[1].size());
  }
}

// Any offset_to_data n has n bytes skipped before the code; a stored overlap
// flag of 0 clears the point's. A point of a legacy layout keeps its legacy
// fields.
TEST_F(Las14Layer, FixtureRecordsRead) {
  for (const std::string extra : {"", "abc"}) {
    std::vector<layfix::CodedLas14> values;
    for (int i = 0; i < 6; i++) values.push_back(las14_values(i));
    LASheader header;
    layrt::Loaded loaded(layfix::coded_las14(values, extra).bytes(), header);
    ASSERT_TRUE(loaded.layer) << loaded.messages;
    EXPECT_EQ(loaded.messages, "");
    LASpoint point;
    const bool legacy = extra.empty();
    ASSERT_TRUE(legacy ? point.init(&header, (U8)1, (U16)28) : point.init(&header, FORMAT, LENGTH));
    for (int i = 0; i < 6; i++) {
      point.reset();
      as_read(i, point);
      point.set_extended_layout(legacy ? 0 : 1);
      point.set_extended_overlap_flag(1);
      const U8 return_byte = point.return_byte, class_byte = point.class_byte;
      ASSERT_TRUE(loaded.layer->read_point(&point));
      if (legacy) {
        EXPECT_EQ(point.return_byte, return_byte) << i;
        EXPECT_EQ(point.class_byte, class_byte) << i;
        EXPECT_EQ(point.scan_angle_rank, 0) << i;
      }
      EXPECT_EQ(point.extended_scan_angle, values[i].scan_angle) << i;
      EXPECT_EQ(point.get_extended_return_number(), values[i].return_number) << i;
      EXPECT_EQ(point.get_extended_number_of_returns(), values[i].number_of_returns) << i;
      EXPECT_EQ(point.extended_classification, values[i].classification) << i;
      EXPECT_EQ(point.get_extended_scanner_channel(), values[i].scanner_channel) << i;
      EXPECT_EQ(point.get_extended_overlap_flag() != 0, values[i].overlap) << i;
      EXPECT_EQ(point.get_extended_layout(), legacy ? 0 : 1) << i;
    }
  }
}

TEST_F(Las14Layer, OwnHeaderEndingEarly) {
  const std::string LOADING = "ERROR: loading specialized header for LASlayer\n";
  const std::string record = layfix::coded_las14({}, "abc").bytes();
  const struct {
    const char* name;
    size_t cut;
    std::string messages;
  } cases[] = {
      {"in_offset_to_data", 45, "ERROR: reading layer specialized offset_to_data\n" + LOADING},
      {"in_extra_bytes", 48, "ERROR: reading extra bytes\n" + LOADING},
  };
  for (const auto& c : cases) {
    LASheader header;
    layrt::Loaded loaded(record.substr(0, c.cut), header, false);
    EXPECT_FALSE(loaded.layer) << c.name;
    EXPECT_EQ(loaded.messages, c.messages) << c.name;
  }
}

// The point takes the layout the header declares, unless it has it; a header
// that declares none is refused.
TEST_F(Las14Layer, PointLaidOutForTheHeader) {
  LASheader header;
  LASlayerReplaceExtendedLAS14AttributesCompressed layer(&header);
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)1, (U16)28));
  point.X = 5;
  header.point_data_format = 6;
  header.point_data_record_length = 30;
  ASSERT_TRUE(layer.update_laspoint(&header, &point));
  EXPECT_EQ(point.get_extended_layout(), 1);
  EXPECT_EQ(point.record_size, 30u);
  EXPECT_EQ(point.X, 0);
  EXPECT_EQ(point.get_return_number(), 1);
  EXPECT_EQ(point.get_extended_number_of_returns(), 1);

  // Laid out so already: what a colour layer added to it stays.
  point.has_rgb = true;
  point.X = 5;
  ASSERT_TRUE(layer.update_laspoint(&header, &point));
  EXPECT_TRUE(point.has_rgb);
  EXPECT_EQ(point.X, 5);

  header.point_data_format = 11;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(layer.update_laspoint(&header, &point));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR: unknown point type 11 with point size 30\n");
}

}  // namespace
