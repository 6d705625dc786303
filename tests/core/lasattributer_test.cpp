/*
 * Checks the extra-byte attribute code: the descriptor's size for each data type, its construction
 * and its no-data, min and max values, then the table that lays descriptors end to end in a
 * record, then the rounding and conversion helpers, then the name checks. Descriptor sizes feed
 * the table: each attribute's start is the sum of the sizes before it. The table's `owns_arrays`
 * flag decides whether growing or cleaning may touch its arrays. Name checks compare without
 * regard to case.
 */
#include "core/lasattributer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Sets only the data type and options; for data type 0 the options byte is the size in bytes.
LASattributeDescriptor of_data_type(U8 data_type, U8 options = 0) {
  LASattributeDescriptor d;
  d.data_type = data_type;
  d.options = options;
  return d;
}

TEST(LasAttributeDescriptor, SizeOfEveryDataType) {
  const I32 base[10] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
  for (U8 t = 1; t <= 30; t++) {
    // Types 1 to 10 hold one value, 11 to 20 two, 21 to 30 three; e.g. type 23 gives (22 / 10 + 1)
    // * base[2] = 3 * 2 = 6.
    I32 expected = ((t - 1) / 10 + 1) * base[(t - 1) % 10];
    EXPECT_EQ(of_data_type(t).get_size(), expected) << "data type " << (int)t;
  }
  EXPECT_EQ(of_data_type(0, 3).get_size(), 3);
  EXPECT_EQ(of_data_type(0, 0).get_size(), 0);
  EXPECT_EQ(of_data_type(23).get_size(), 6);  // three u16
  EXPECT_EQ(of_data_type(31).get_size(), 0);  // reserved: no known size
  EXPECT_EQ(of_data_type(255).get_size(), 0);
}

TEST(LasAttributeDescriptor, MadeFromABaseTypeNameAndDescription) {
  // Scales default to 1 and offsets to 0 in every slot, and options start at 0.
  LASattributeDescriptor d(LAS_ATTRIBUTE_I32, "height above ground", "metres");
  EXPECT_EQ(d.data_type, 6);
  EXPECT_EQ(d.options, 0);
  EXPECT_STREQ(d.name, "height above ground");
  EXPECT_STREQ(d.description, "metres");
  EXPECT_EQ(d.scale[0], 1.0);
  EXPECT_EQ(d.scale[2], 1.0);
  EXPECT_EQ(d.offset[0], 0.0);

  // A 40-character name is cut to 31 characters with a warning on stderr, which is captured only
  // to keep the test output quiet.
  std::string long_name(40, 'n');
  ::testing::internal::CaptureStderr();
  LASattributeDescriptor cut(LAS_ATTRIBUTE_U8, long_name.c_str());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(cut.name), std::string(31, 'n'));

  // An unknown base type leaves data type 0 with options 0, so the size is 0.
  LASattributeDescriptor bad(10, "x");
  EXPECT_EQ(bad.data_type, 0);
  EXPECT_EQ(bad.get_size(), 0);
}

// No-data, min and max are kept in the data type's own representation, and the
// range widens by comparing in that representation.
TEST(LasAttributeDescriptor, RangeValuesInTheTypesRepresentation) {
  LASattributeDescriptor u(LAS_ATTRIBUTE_U64, "u");
  // 2.5 rounds half away from zero to 3, and each setter adds its own option flag.
  EXPECT_TRUE(u.set_no_data(2.5));
  EXPECT_EQ(u.no_data[0].u64, 3u);
  EXPECT_EQ(u.options, LAS_ATTRIBUTE_OPTION_NO_DATA);
  // -4 is clamped to 0, the least an unsigned value can be.
  EXPECT_TRUE(u.update_min(-4.0));
  EXPECT_EQ(u.min[0].u64, 0u);
  // 1e19 exceeds INT64_MAX, so only an unsigned compare keeps it above the later 5.0.
  EXPECT_TRUE(u.update_max(1e19));  // above the signed range: unsigned compare
  EXPECT_TRUE(u.update_max(5.0));
  EXPECT_EQ(u.max[0].u64, 10000000000000000000ull);
  EXPECT_EQ(u.options, LAS_ATTRIBUTE_OPTION_NO_DATA | LAS_ATTRIBUTE_OPTION_MIN | LAS_ATTRIBUTE_OPTION_MAX);

  LASattributeDescriptor s(LAS_ATTRIBUTE_I16, "s");
  EXPECT_TRUE(s.update_min(7.0));
  // -2.5 rounds to -3; the later 3.0 does not replace it, since update_min only lowers.
  EXPECT_TRUE(s.update_min(-2.5));
  EXPECT_TRUE(s.update_min(3.0));
  EXPECT_EQ(s.min[0].i64, -3);
  // -9 then -1: update_max raises to -1.
  EXPECT_TRUE(s.update_max(-9.0));
  EXPECT_TRUE(s.update_max(-1.0));
  EXPECT_EQ(s.max[0].i64, -1);

  LASattributeDescriptor f(LAS_ATTRIBUTE_F32, "f");
  // Float types keep the exact value in f64, with no rounding.
  EXPECT_TRUE(f.set_min(0.25));
  EXPECT_TRUE(f.update_min(-0.75));
  EXPECT_EQ(f.min[0].f64, -0.75);
  f.set_scale(0.01);
  f.set_offset(5.0);
  EXPECT_EQ(f.options, LAS_ATTRIBUTE_OPTION_MIN | LAS_ATTRIBUTE_OPTION_SCALE | LAS_ATTRIBUTE_OPTION_OFFSET);

  // Data type 12 refuses a no-data value and sets no flag.
  LASattributeDescriptor deprecated = of_data_type(12);
  EXPECT_FALSE(deprecated.set_no_data(1.0));
  EXPECT_EQ(deprecated.options, 0);
}

// Sizes 4, 8, 3 and 6 give starts 0, 4, 12 and 15, with 21 bytes in all; the attribute of size 0
// is refused with -1 and not counted.
TEST(LasAttributeTable, StartsAreRunningSumsOfTheSizes) {
  LASattributeTable table;
  EXPECT_EQ(table.add_attribute(of_data_type(6)), 0);
  EXPECT_EQ(table.add_attribute(of_data_type(10)), 1);
  EXPECT_EQ(table.add_attribute(of_data_type(0, 3)), 2);
  EXPECT_EQ(table.add_attribute(of_data_type(23)), 3);
  EXPECT_EQ(table.add_attribute(of_data_type(0, 0)), -1) << "an attribute of size 0 is not added";
  ASSERT_EQ(table.number_of_attributes, 4);
  EXPECT_TRUE(table.owns_arrays);
  const I32 starts[] = {0, 4, 12, 15};
  const I32 sizes[] = {4, 8, 3, 6};
  for (I32 i = 0; i < 4; i++) {
    EXPECT_EQ(table.attribute_starts[i], starts[i]) << i;
    EXPECT_EQ(table.attribute_sizes[i], sizes[i]) << i;
    EXPECT_EQ(table.get_attribute_start(i), starts[i]);
    EXPECT_EQ(table.get_attribute_size(i), sizes[i]);
  }
  EXPECT_EQ(table.get_attributes_size(), 21);
  // Indices outside 0 to 3 give -1 for both start and size.
  EXPECT_EQ(table.get_attribute_start(4), -1);
  EXPECT_EQ(table.get_attribute_size(-1), -1);
  // Cleaning empties the table and clears ownership, so the total falls to 0.
  table.clean_attributes();
  EXPECT_EQ(table.number_of_attributes, 0);
  EXPECT_EQ(table.attributes, nullptr);
  EXPECT_FALSE(table.owns_arrays);
  EXPECT_EQ(table.get_attributes_size(), 0);
}

TEST(LasAttributeTable, LookupByName) {
  LASattributeTable table;
  table.add_attribute(LASattributeDescriptor(LAS_ATTRIBUTE_U16, "pitch"));
  LASattributeDescriptor full = of_data_type(1);
  // With all 32 name bytes used, a lookup matches a 32-character name but not its 31-character
  // prefix: the compare is bounded by the field, not by a terminator.
  memset(full.name, 'z', sizeof(full.name));  // as read from a file: no terminating zero
  table.add_attribute(full);
  table.add_attribute(LASattributeDescriptor(LAS_ATTRIBUTE_I32, "roll"));
  EXPECT_EQ(table.get_attribute_index("roll"), 2);
  // The start of "roll" is 3: the two bytes of the u16 plus the one byte of type 1.
  EXPECT_EQ(table.get_attribute_start("roll"), 3);
  EXPECT_EQ(table.get_attribute_start("pitch"), 0);
  EXPECT_EQ(table.get_attribute_index(std::string(32, 'z').c_str()), 1);
  EXPECT_EQ(table.get_attribute_index(std::string(31, 'z').c_str()), -1);
  EXPECT_EQ(table.get_attribute_start("pitc"), -1);
  EXPECT_EQ(table.get_attribute_start("yaw"), -1);
  EXPECT_EQ(table.get_attribute_index(nullptr), -1);
}

TEST(LasAttributeTable, InitFromRecordAndBorrowedArrays) {
  // Type 2 takes 1 byte and type 9 takes 4, so the starts are 0, 1 and 5; type 40 has no known
  // size, yet init_attributes still takes it, with size 0.
  LASattributeDescriptor record[3] = {of_data_type(2), of_data_type(9), of_data_type(40)};
  LASattributeTable owner;
  ASSERT_TRUE(owner.init_attributes(3, record));
  EXPECT_TRUE(owner.owns_arrays);
  // The table copies the record into arrays of its own.
  EXPECT_NE(owner.attributes, record);
  EXPECT_EQ(owner.attribute_starts[1], 1);
  EXPECT_EQ(owner.attribute_starts[2], 5);
  EXPECT_EQ(owner.attribute_sizes[2], 0);

  // A table that only borrows its arrays (after a header take-over) must leave
  // them alone when it grows or is cleaned.
  LASattributeTable borrower;
  // The borrower's `owns_arrays` stays false, so its first add copies into new arrays and the
  // owner's first entry is unchanged.
  borrower.number_of_attributes = owner.number_of_attributes;
  borrower.attributes = owner.attributes;
  borrower.attribute_starts = owner.attribute_starts;
  borrower.attribute_sizes = owner.attribute_sizes;
  EXPECT_EQ(borrower.add_attribute(of_data_type(1)), 3);
  EXPECT_TRUE(borrower.owns_arrays);
  EXPECT_NE(borrower.attributes, owner.attributes);
  EXPECT_EQ(owner.attributes[0].data_type, 2);
  // A count of 0 with a null record succeeds and empties the table.
  EXPECT_TRUE(owner.init_attributes(0, nullptr));
  EXPECT_EQ(owner.number_of_attributes, 0);
}

TEST(LasQuantize, HalvesAwayFromZeroAndDefinedOutsideTheRange) {
  struct Case {
    F64 value, offset, scale;
    I64 expected;
  } cases[] = {
      {0.25, 0.0, 0.5, 1},   {-0.25, 0.0, 0.5, -1},   {0.75, 0.0, 0.5, 2},     {-0.75, 0.0, 0.5, -2},
      {0.2, 0.0, 0.5, 0},    {-0.2, 0.0, 0.5, 0},     {99.75, 100.0, 0.5, -1}, {100.25, 100.0, 0.5, 1},
      {1.0, 0.0, 0.001, 1000}, {1e300, 0.0, 1.0, INT64_MIN}, {-1e300, 0.0, 1.0, INT64_MIN},
      // Under a negative scale the quotient is rounded, not value against offset.
      {-1.0, 0.0, -0.01, 100},  {0.25, 0.0, -0.5, -1},  {-0.25, 0.0, -0.5, 1},  {6.0, 7.0, -0.01, 100},
      {std::numeric_limits<F64>::quiet_NaN(), 0.0, 1.0, INT64_MIN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(las_quantize(c.value, c.offset, c.scale), c.expected) << c.value << " " << c.offset << " " << c.scale;
  // las_f64_to_i32 truncates inside the I32 range: 2147483647.9 gives I32_MAX and -2147483648.9
  // gives I32_MIN; 3e9, above the range, also gives I32_MIN.
  EXPECT_EQ(las_round_i64(2.5), 3);
  EXPECT_EQ(las_round_i64(-2.5), -3);
  EXPECT_EQ(las_f64_to_i32(3e9), I32_MIN);
  EXPECT_EQ(las_f64_to_i32(-2147483648.9), I32_MIN);
  EXPECT_EQ(las_f64_to_i32(2147483647.9), I32_MAX);
}

// The half follows the sign of the quotient, for scales of either sign, on
// both sides of the offset, at zeros of either sign, infinities and NaN: the
// quantisation without a branch gives what the rule written with one gives,
// and scaling back gives the value again.
TEST(LasQuantize, TheHalfFollowsTheQuotient) {
  // The reference rule branches on the sign of the quotient; a NaN quotient fails `n >= 0.0` and
  // takes the subtracting side.
  auto rule = [](F64 value, F64 offset, F64 scale) {
    const F64 n = (value - offset) / scale;
    return las_f64_to_i64(n >= 0.0 ? n + 0.5 : n - 0.5);
  };
  const F64 inf = std::numeric_limits<F64>::infinity();
  std::vector<F64> values = {0.0, -0.0, 1e-310, -1e-310, 0.005, -0.005, 0.015, 2.5, -2.5, 1e300, -1e300, inf, -inf,
                             std::numeric_limits<F64>::quiet_NaN()};
  std::mt19937_64 random(11);
  std::uniform_real_distribution<F64> any(-1e4, 1e4);
  // Multiples of 1/400 put many quotients at or near a half under scales 0.01 and 0.5.
  for (int k = 0; k < 2000; k++) values.push_back(std::round(any(random) * 200.0) / 400.0);  // many exact halves
  for (F64 scale : {0.01, -0.01, 0.5, 1e-7}) {
    // An infinite offset makes the quotient infinite or NaN, which both forms must map alike.
    for (F64 offset : {0.0, -0.0, 0.005, -100.0, inf}) {
      for (F64 value : values) {
        EXPECT_EQ(las_quantize(value, offset, scale), rule(value, offset, scale)) << value << " " << offset << " " << scale;
      }
    }
    // Scaling back: raw * scale + 1000 with offset 1000 must quantise to raw again, e.g. 12345 at
    // scale 1e-7.
    for (const I32 raw : {-700000, -3, -1, 0, 1, 2, 12345, 700000}) {
      const F64 value = raw * scale + 1000.0;
      EXPECT_EQ(las_quantize(value, 1000.0, scale), raw) << raw << " " << scale;
    }
  }
}

// Field names by point format, compared without regard to case.
TEST(LasAttributeNames, FieldsOfThePointRecord) {
  const struct {
    const char* name;
    U8 format;
    bool field;
  } cases[] = {
      {"intensity", 0, true},        {"INTENSITY", 0, true},       {"x", 0, true},
      {"Point_Source_ID", 0, true},  {"scan_angle_rank", 0, true}, {"scan_angle", 0, false},
      {"gps_time", 0, false},        {"gps_time", 1, true},        {"red", 0, false},
      {"red", 2, true},              {"nir", 7, false},            {"nir", 8, true},
      {"overlap", 3, false},         {"overlap", 6, true},         {"scan_angle", 6, true},
      {"scan_angle_rank", 6, false}, {"wavepacket_size", 4, true}, {"x_t", 3, false},
      {"height", 10, false},         {"intensities", 0, false},    {"overlap", 200, true},
  };
  // GPS time first appears in format 1, red in 2, overlap and scan_angle in 6 and nir in 8; a
  // longer or partial name never matches.
  for (const auto& c : cases) {
    EXPECT_EQ(las_is_point_field_name(c.name, c.format), c.field) << c.name << " in format " << (int)c.format;
  }
}

// A clash with a field or a name taken gets the first free suffix, cut to
// fit; the warning names whose name it is.
TEST(LasAttributeNames, MadeUnique) {
  // stderr is captured until the final compare: only renamed names warn, and a null label gives no
  // warning.
  testing::internal::CaptureStderr();
  EXPECT_EQ(las_unique_attribute_name("height", 31, 0, {}, "attribute 'height'"), "height");
  // "User_Data" is a field of format 0, so it takes the first free suffix, _2.
  EXPECT_EQ(las_unique_attribute_name("User_Data", 31, 0, {}, "attribute 'User_Data'"), "User_Data_2");
  // "height" and "HEIGHT_2" are taken regardless of case, so _3 is the first free suffix.
  EXPECT_EQ(las_unique_attribute_name("Height", 31, 0, {"height", "HEIGHT_2"}, "attribute 'Height'"), "Height_3");
  // With a limit of 15, the base is cut to 13 characters so that "_2" fits.
  EXPECT_EQ(las_unique_attribute_name("scan_angle_rank", 15, 1, {}, nullptr), "scan_angle_ra_2");
  EXPECT_EQ(las_unique_attribute_name("a_very_long_attribute_name", 15, 0, {"a_very_long_att"}, nullptr),
            "a_very_long_a_2");
  // Without a point format only the names taken clash: a name a LAS file
  // gives its attribute beside a field of its own points stays.
  EXPECT_EQ(las_unique_attribute_name("Intensity", 31, {"Time"}, "attribute 'Intensity'"), "Intensity");
  // This form takes no point format, so "Time" clashes only with the taken "time".
  EXPECT_EQ(las_unique_attribute_name("Time", 31, {"time"}, "attribute 'Time'"), "Time_2");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: attribute 'User_Data' is named 'User_Data_2': attribute names are kept unique\n"
            "WARNING: attribute 'Height' is named 'Height_3': attribute names are kept unique\n"
            "WARNING: attribute 'Time' is named 'Time_2': attribute names are kept unique\n");
}

}  // namespace
