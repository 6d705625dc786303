// The coordinate layer kinds: written over points (ignore rules on and off,
// directly and buffered) and read back, their records checked by the layer
// fixture's own decoder; records the fixture codes read through the factory;
// the box they record; Z standing in an attribute; and the raw Z kind's own
// header and its refusals.
#include "layers/laslayer_coordinate.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/lasheader.hpp"
#include "support/halting_off.hpp"
#include "support/lay_fixture.hpp"
#include "support/lay_fixture_coordinate.hpp"
#include "support/layer_round_trip.hpp"

namespace {

using layfix::CoordinateKind;

constexpr int POINTS = 40;

// Point i as read: spread over the four return contexts, class i mod 4.
void as_read(int i, LASpoint& p) {
  p.X = 1000 * i - 7;
  p.Y = -300 * i;
  p.Z = 50 * i;
  p.set_return_number((U8)(1 + i % 3));
  p.set_number_of_returns((U8)(i % 5 == 0 ? 1 : 3));
  p.set_classification((U8)(i % 4));
}

// What each kind changes: Z anew, or X and Y by more than 16 bits can hold
// (both signs), or Z by a little.
I32 new_z(int i) { return (i * 7919) % 100000 - 50000; }
I32 dx(int i) { return (i % 2 ? 1 : -1) * (70000 + 1000 * i); }
I32 dy(int i) { return i * i * 37 - 5000; }
I32 dz(int i) { return 3 - i; }

struct Kind {
  const char* name;
  CoordinateKind fixture;
  std::function<LASlayer*(LASheader*)> make;
  void (*change)(int i, LASpoint& p);
  U32 type, fields, bounds;  // bounds: the modification bits the kind adds
};

void PrintTo(const Kind& c, std::ostream* os) { *os << c.name; }

const Kind KINDS[] = {
    {"replace_z", CoordinateKind::REPLACE_Z, [](LASheader* h) { return new LASlayerReplaceZCompressed(h); },
     [](int i, LASpoint& p) { p.Z = new_z(i); }, 1, 4, 0x400000},
    {"diff_xy", CoordinateKind::DIFF_XY, [](LASheader* h) { return new LASlayerDiffXYCompressed(h); },
     [](int i, LASpoint& p) {
       p.X += dx(i);
       p.Y += dy(i);
     },
     2, 3, 0x300000},
    {"diff_z", CoordinateKind::DIFF_Z, [](LASheader* h) { return new LASlayerDiffZCompressed(h); },
     [](int i, LASpoint& p) { p.Z += dz(i); }, 2, 4, 0x400000},
    {"diff_xyz", CoordinateKind::DIFF_XYZ, [](LASheader* h) { return new LASlayerDiffXYZCompressed(h); },
     [](int i, LASpoint& p) {
       p.X += dx(i);
       p.Y += dy(i);
       p.Z += dz(i);
     },
     2, 7, 0x700000},
};

// Class 2 is ignored when the rules are on.
void ignore_class_two(LASignore& rules) {
  rules.ignore_mask = 0x1;
  rules.ignore_classification_mask[0] = 1u << 2;
}
bool ignored(bool rules, int i) { return rules && i % 4 == 2; }

// The point a reader should give: changed unless the rules leave it out.
void expected(const Kind& kind, bool rules, int i, LASpoint& p) {
  p.reset();
  as_read(i, p);
  if (!ignored(rules, i)) kind.change(i, p);
}

// What the fixture's decoder should find for the points coded.
std::vector<layfix::CodedCoordinates> coded(const Kind& kind, bool rules) {
  std::vector<layfix::CodedCoordinates> values;
  LASpoint p;
  for (int i = 0; i < POINTS; i++) {
    if (ignored(rules, i)) continue;
    as_read(i, p);
    layfix::CodedCoordinates c;
    c.return_number = p.get_return_number();
    c.number_of_returns = p.get_number_of_returns();
    if (kind.fixture == CoordinateKind::REPLACE_Z) {
      c.z = new_z(i);
    } else {
      if (kind.fields & 1) c.x = dx(i);
      if (kind.fields & 2) c.y = dy(i);
      if (kind.fields & 4) c.z = dz(i);
    }
    values.push_back(c);
  }
  return values;
}

// Reads the record over the points as read: each must come out as the kind
// makes it, and the code must be used to its last byte.
void expect_points_read(const std::string& record, const Kind& kind, bool rules) {
  LASheader header;
  layrt::Loaded loaded(record, header);
  ASSERT_TRUE(loaded.layer) << loaded.messages;
  EXPECT_EQ(loaded.messages, "");
  LASpoint point, want;
  ASSERT_TRUE(point.init(&header, (U8)1, (U16)28));
  ASSERT_TRUE(want.init(&header, (U8)1, (U16)28));
  for (int i = 0; i < POINTS; i++) {
    point.reset();
    as_read(i, point);
    ASSERT_TRUE(loaded.layer->read_point(&point));
    expected(kind, rules, i, want);
    EXPECT_EQ(point.X, want.X) << kind.name << " point " << i;
    EXPECT_EQ(point.Y, want.Y) << kind.name << " point " << i;
    EXPECT_EQ(point.Z, want.Z) << kind.name << " point " << i;
  }
  EXPECT_EQ(loaded.stream.tell(), (I64)record.size()) << kind.name;
}

class CoordinateLayers : public HaltingOff<::testing::TestWithParam<Kind>> {};

// Written over forty points with the rules off and on, directly and buffered:
// both records are the same, the fixture decodes the values of the points
// coded, and reading gives back the changed points (those left out as read).
TEST_P(CoordinateLayers, WrittenLayersReadBack) {
  const Kind& kind = GetParam();
  for (const bool rules : {false, true}) {
    std::string records[2];
    for (const bool direct : {true, false}) {
      LASheader header;
      std::unique_ptr<LASlayer> layer(kind.make(&header));
      if (rules) ignore_class_two(*layer);
      records[direct] = layrt::write(*layer, direct, POINTS, as_read, kind.change, 1, 28);
      ASSERT_NE(records[direct], "");
    }
    EXPECT_EQ(records[0], records[1]) << kind.name << " rules " << rules;

    const layfix::ParsedLayer parsed = layfix::parse_layer(records[1], 0);
    EXPECT_EQ(parsed.type, kind.type);
    EXPECT_EQ(parsed.fields, kind.fields);
    EXPECT_EQ(parsed.compression, 2u);
    EXPECT_EQ(parsed.modification_mask, kind.bounds);
    ASSERT_GE(parsed.rest.size(), 2u);
    EXPECT_EQ(lasfix::get_u16(parsed.rest, 0), 2u);  // the base header
    const std::vector<layfix::CodedCoordinates> values = coded(kind, rules);
    EXPECT_EQ(layfix::decode_coordinates(kind.fixture, parsed.rest.substr(2), values), values) << kind.name;

    expect_points_read(records[1], kind, rules);
  }
}

// The fixture's code of the points the rules leave is read by the factory's
// layer: the points left out consume nothing and stay as read.
TEST_P(CoordinateLayers, FixtureRecordsRead) {
  const Kind& kind = GetParam();
  layfix::Layer record = layfix::coded_coordinates(kind.fixture, coded(kind, true));
  record.ignore_mask = 0x1;
  record.ignore_words = {1u << 2};
  expect_points_read(record.bytes(), kind, true);
}

// The box starts from the first point, here left out by the rules and so
// entered as read; a layer that saw no point leaves the header's bounds.
// Under negative scale factors the box stays min <= max.
TEST_P(CoordinateLayers, BoxOfTheChangedCoordinates) {
  const Kind& kind = GetParam();
  const auto bounds = [&](int count, double scale) {
    LASheader header;
    header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = scale;
    header.max_x = header.max_y = header.max_z = 123.0;
    header.min_x = header.min_y = header.min_z = -123.0;
    std::unique_ptr<LASlayer> layer(kind.make(&header));
    layer->ignore_mask = 0x1;
    layer->ignore_classification_mask[0] = 1u << 0;  // point 0 is class 0
    const std::string record = layrt::write(*layer, true, count, as_read, kind.change, 1, 28);
    const std::string values = layfix::parse_layer(record, 0).modifications;
    std::vector<double> found;
    for (size_t at = 0; at + 8 <= values.size(); at += 8) found.push_back(lasfix::get_f64(values, at));
    return found;
  };
  for (const double scale : {0.01, -0.01}) {
    SCOPED_TRACE(scale);
    // Max and min of x, y, z as the kind stores them, for points 0 to 4.
    double max[3] = {-1e300, -1e300, -1e300}, min[3] = {1e300, 1e300, 1e300};
    LASpoint p;
    for (int i = 0; i < 5; i++) {
      p.reset();
      as_read(i, p);
      if (i % 4 != 0) kind.change(i, p);
      const I32 raw[3] = {p.X, p.Y, p.Z};
      for (int axis = 0; axis < 3; axis++) {
        max[axis] = std::max(max[axis], raw[axis] * scale);
        min[axis] = std::min(min[axis], raw[axis] * scale);
      }
    }
    std::vector<double> box;
    for (int axis = 0; axis < 3; axis++) {
      if (kind.bounds & (0x100000u << axis)) {
        box.push_back(max[axis]);
        box.push_back(min[axis]);
      }
    }
    EXPECT_EQ(bounds(5, scale), box) << kind.name;
    std::vector<double> untouched;
    for (size_t k = 0; k < box.size(); k += 2) {
      untouched.push_back(123.0);
      untouched.push_back(-123.0);
    }
    EXPECT_EQ(bounds(0, scale), untouched) << kind.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CoordinateLayers, ::testing::ValuesIn(KINDS),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// Where an attribute stands in for Z, the Z kinds compute with it and store
// what they read into the raw Z.
TEST(CoordinateLayersZ, ZFromAnAttribute) {
  const auto header_with_height = [](LASheader& header) {
    ASSERT_EQ(header.add_attribute(LASattributeDescriptor(LAS_ATTRIBUTE_F64, "height")), 0);
    header.z_from_attribute = 0;
  };
  // Read with height 12.34 and raw Z 7; changed to height 12.50.
  const auto read_state = [](int, LASpoint& p) {
    p.set_attribute_as_float(0, 12.34);
    p.Z = 7;
  };
  const auto changed = [](int, LASpoint& p) { p.set_attribute_as_float(0, 12.5); };
  for (const bool diff : {false, true}) {
    std::string record;
    {
      LASheader header;
      header_with_height(header);
      std::unique_ptr<LASlayer> layer(diff ? (LASlayer*)new LASlayerDiffZCompressed(&header)
                                           : (LASlayer*)new LASlayerReplaceZCompressed(&header));
      record = layrt::write(*layer, true, 1, read_state, changed, 1, 28 + 8);
    }
    LASheader header;
    header_with_height(header);
    layrt::Loaded loaded(record, header);
    ASSERT_TRUE(loaded.layer) << loaded.messages;
    LASpoint point;
    ASSERT_TRUE(point.init(&header, (U8)1, (U16)(28 + 8)));
    read_state(0, point);
    ASSERT_TRUE(loaded.layer->read_point(&point));
    EXPECT_EQ(point.Z, 1250) << (diff ? "diff" : "replace");
    EXPECT_EQ(point.get_attribute_as_float(0), 12.34);
  }
}

// ---------------------------------------------------------------- replace Z raw

class ReplaceZRaw : public HaltingOff<> {};

// Z is stored as it is in 32 bits and clamped in 16; the points the rules
// leave out store nothing. The bytes are those the fixture lays out.
TEST_F(ReplaceZRaw, WrittenLayersReadBack) {
  const I32 zs[] = {5, -70000, 70000, 32767, -32768, 0x7FFFFFFF, -1};
  const int count = (int)(sizeof(zs) / sizeof(zs[0]));
  for (const U32 bits : {32u, 16u}) {
    for (const bool rules : {false, true}) {
      std::vector<I32> stored;
      for (int i = 0; i < count; i++) {
        if (ignored(rules, i)) continue;
        stored.push_back(bits == 32 ? zs[i] : std::max(-32768, std::min(32767, zs[i])));
      }
      const layfix::Layer expected_record = layfix::replace_z_raw(stored, (uint8_t)bits);
      for (const bool direct : {true, false}) {
        LASheader header;
        LASlayerReplaceZRaw layer(&header);
        ASSERT_TRUE(layer.setup(bits));
        if (rules) ignore_class_two(layer);
        const std::string record = layrt::write(
            layer, direct, count, as_read, [&](int i, LASpoint& p) { p.Z = zs[i]; }, 1, 28);
        const layfix::ParsedLayer parsed = layfix::parse_layer(record, 0);
        EXPECT_EQ(parsed.type, 1u);
        EXPECT_EQ(parsed.fields, 4u);
        EXPECT_EQ(parsed.compression, 1u);
        EXPECT_EQ(parsed.modification_mask, 0u);
        EXPECT_EQ(parsed.rest, expected_record.specialized + expected_record.point_data) << bits;

        layrt::Loaded loaded(record, header);
        ASSERT_TRUE(loaded.layer) << loaded.messages;
        LASpoint point;
        ASSERT_TRUE(point.init(&header, (U8)1, (U16)28));
        size_t next = 0;
        for (int i = 0; i < count; i++) {
          point.reset();
          as_read(i, point);
          ASSERT_TRUE(loaded.layer->read_point(&point));
          EXPECT_EQ(point.Z, ignored(rules, i) ? 50 * i : stored[next++]) << bits << " point " << i;
        }
      }
    }
  }
}

// A stored 0xFFFF is -1; offset_to_data 5 has two bytes skipped before the
// values.
TEST_F(ReplaceZRaw, FixtureRecordsRead) {
  const struct {
    const char* name;
    layfix::Layer record;
    std::vector<I32> z;
  } cases[] = {
      {"16_bits", layfix::replace_z_raw({-1, 32767, -32768, 4}, 16), {-1, 32767, -32768, 4}},
      {"32_bits", layfix::replace_z_raw({-1, 1 << 20}, 32), {-1, 1 << 20}},
      {"extra_bytes", layfix::replace_z_raw({9, -9}, 16, {}, "xy"), {9, -9}},
  };
  for (const auto& c : cases) {
    LASheader header;
    layrt::Loaded loaded(c.record.bytes(), header);
    ASSERT_TRUE(loaded.layer) << c.name << loaded.messages;
    EXPECT_EQ(loaded.messages, "");
    LASpoint point;
    ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
    for (const I32 z : c.z) {
      ASSERT_TRUE(loaded.layer->read_point(&point));
      EXPECT_EQ(point.Z, z) << c.name;
    }
    EXPECT_EQ(loaded.stream.tell(), (I64)c.record.bytes().size()) << c.name;
  }
}

TEST_F(ReplaceZRaw, OwnHeaderRefused) {
  const std::string LOADING = "ERROR: loading specialized header for LASlayer\n";
  const struct {
    const char* name;
    std::string record;
    std::string messages;
  } cases[] = {
      {"max_value_bits_24", layfix::replace_z_raw({1}, 24).bytes(),
       "ERROR: layer replace Z raw specialized has unsupported max_value_bits of 24\n" + LOADING},
      {"max_value_bits_0", layfix::replace_z_raw({}, 0).bytes(),
       "ERROR: layer replace Z raw specialized has unsupported max_value_bits of 0\n" + LOADING},
      {"offset_to_data_2", layfix::replace_z_raw({1}, 32, 2).bytes(),
       "ERROR: layer replace Z raw specialized has offset_to_data 2 < 3\n" + LOADING},
      {"ends_in_offset_to_data", layfix::replace_z_raw({}, 32).bytes().substr(0, 45),
       "ERROR: reading layer replace Z raw specialized offset_to_data\n" + LOADING},
      {"ends_in_max_value_bits", layfix::replace_z_raw({}, 32).bytes().substr(0, 46),
       "ERROR: reading layer replace Z raw specialized header max_value_bits\n" + LOADING},
      {"ends_in_extra_bytes", layfix::replace_z_raw({}, 32, 6, "ab").bytes(),
       "ERROR: reading layer replace Z raw extra bytes\n" + LOADING},
  };
  for (const auto& c : cases) {
    LASheader header;
    layrt::Loaded loaded(c.record, header, false);
    EXPECT_FALSE(loaded.layer) << c.name;
    EXPECT_EQ(loaded.messages, c.messages) << c.name;
  }
}

// Only the widths a reader knows can be chosen for writing.
TEST_F(ReplaceZRaw, SetupRefusesOtherWidths) {
  LASheader header;
  LASlayerReplaceZRaw layer(&header);
  EXPECT_EQ(layer.get_max_value_bits(), 32u);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(layer.setup(24));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR: layer replace Z raw specialized has unsupported max_value_bits of 24\n");
  EXPECT_EQ(layer.get_max_value_bits(), 32u);
  EXPECT_TRUE(layer.setup(16));
  EXPECT_EQ(layer.get_max_value_bits(), 16u);
}

}  // namespace
