/*
 * Tests LAStransform end to end: each option in a table is parsed from text, applied to a point
 * given by raw X, Y and Z, written back as option text, and that text is parsed again both as one
 * string and as an argument vector to check it builds the same thing. Further tests cover the
 * unquantised coordinates used for offset adjustment, 32-bit overflow and its counting, a z held
 * in an attribute, the parsing grammar and its error messages, and the operation list. The list
 * tests check its order, its ownership of operations and filters, the attached filter, the
 * decompress-selective mask, reset and clean, and overflow warnings.
 */
#include "transforms/lastransform.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/laspoint.hpp"
#include "core/lasreader.hpp"
#include "filters/lasfilter.hpp"
#include "support/arg_vector.hpp"
#include "support/transform_points.hpp"
#include "support/test_name.hpp"
#include "transforms/lasoperation.hpp"

namespace {

// Fixture for tests that expect parse to fail and print a message: halt_on_error is switched off
// for the test and back on in TearDown, so the setting does not leak into later tests.
class LasTransformTest : public ::testing::Test {
 protected:
  void SetUp() override { halt_on_error(false); }
  void TearDown() override { halt_on_error(true); }
};

// One row of the operation table: name labels the generated test, options is the text handed to
// parse, before and after are the raw X, Y, Z of the point, text is what unparsing must produce,
// and mask is the OR of the decompress-selective flags of all built operations.
struct OperationCase {
  const char* name;
  const char* options;
  Raw before, after;
  const char* text;
  U32 mask;
};

// gtest finds this by argument-dependent lookup and prints a failing case by its name rather than
// as raw bytes.
void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.name; }

// Every operation: what it does to a point (expected raw values worked out by
// hand from x = X / 100 + 1000, y = Y / 100 + 2000, z = Z / 100), its option
// text and the fields it asks to be decoded; then the round trip of that text
// through both parse forms to a transform that writes the same text and does
// the same to the point.
const OperationCase operation_cases[] = {
    {"translate_x", "-translate_x -2.5", {1000, 7, 9}, {750, 7, 9}, "-translate_x -2.500000 ", 0},
    {"translate_y", "-translate_y 0.25", {7, -30, 9}, {7, -5, 9}, "-translate_y 0.250000 ", 0},
    {"translate_z", "-translate_z 100", {7, 8, 5}, {7, 8, 10005}, "-translate_z 100.000000 ", LAS_SELECTIVE_Z},
    {"translate_xyz", "-translate_xyz 1 2 3", {0, 0, 0}, {100, 200, 300},
     "-translate_xyz 1.000000 2.000000 3.000000 ", LAS_SELECTIVE_Z},
    {"scale_x about the origin", "-scale_x 2", {100, 7, 9}, {100200, 7, 9}, "-scale_x 2.000000 ", 0},
    {"scale_y", "-scale_y 0.5", {7, -100000, 9}, {7, -150000, 9}, "-scale_y 0.500000 ", 0},
    {"scale_z feet", "-scale_z 0.3048", {7, 8, 10000}, {7, 8, 3048}, "-scale_z 0.304800 ", LAS_SELECTIVE_Z},
    {"scale_x by 0", "-scale_x 0", {12345, 7, 9}, {-100000, 7, 9}, "-scale_x 0.000000 ", 0},
    {"scale_xyz", "-scale_xyz 2 3 -1", {0, 0, 100}, {100000, 400000, -100},
     "-scale_xyz 2.000000 3.000000 -1.000000 ", LAS_SELECTIVE_Z},
    {"translate_then_scale_x", "-translate_then_scale_x -10 0.5", {1000, 7, 9}, {-50000, 7, 9},
     "-translate_then_scale_x -10.000000 0.500000 ", 0},
    {"translate_then_scale_y", "-translate_then_scale_y 20 2", {7, 100, 9}, {7, 204200, 9},
     "-translate_then_scale_y 20.000000 2.000000 ", 0},
    {"translate_then_scale_z", "-translate_then_scale_z 1 2", {7, 8, 100}, {7, 8, 400},
     "-translate_then_scale_z 1.000000 2.000000 ", LAS_SELECTIVE_Z},
    {"translate_scale_translate_x", "-translate_scale_translate_x 1010 2", {1100, 7, 9}, {1200, 7, 9},
     "-translate_scale_translate_x 1010.000000 2.000000 ", 0},
    {"translate_scale_translate_y", "-translate_scale_translate_y 2010 3", {7, 1100, 9}, {7, 1300, 9},
     "-translate_scale_translate_y 2010.000000 3.000000 ", 0},
    {"translate_scale_translate_z", "-translate_scale_translate_z 10 2", {7, 8, 1100}, {7, 8, 1200},
     "-translate_scale_translate_z 10.000000 2.000000 ", LAS_SELECTIVE_Z},
    {"two translations in order", "-translate_x 1.5 -translate_x 2.25", {0, 7, 9}, {375, 7, 9},
     "-translate_x 1.500000 -translate_x 2.250000 ", 0},
    {"order matters", "-translate_x -999 -scale_x 2", {0, 7, 9}, {-99800, 7, 9},
     "-translate_x -999.000000 -scale_x 2.000000 ", 0},
    // Six decimals would lose these digits: the text keeps every one.
    {"tiny offset", "-translate_x 0.0000004", {0, 7, 9}, {0, 7, 9}, "-translate_x 3.9999999999999998e-07 ", 0},
    {"many digits", "-translate_then_scale_y 0.1234567 1.0000001", {7, 0, 9}, {7, 12, 9},
     "-translate_then_scale_y 0.1234567 1.0000001000000001 ", 0},
    // Turns by 90 degrees about the origin's world point (1000, 2000, 0).
    {"rotate_xy", "-rotate_xy 90 1000 2000", {100, 0, 9}, {0, 100, 9},
     "-rotate_xy 90.000000 1000.000000 2000.000000 ", 0},
    {"rotate_xz", "-rotate_xz 90 1000 0", {100, 7, 0}, {0, 7, 100}, "-rotate_xz 90.000000 1000.000000 0.000000 ",
     LAS_SELECTIVE_Z},
    {"rotate_yz backwards", "-rotate_yz -90 2000 0", {7, 100, 0}, {7, 0, -100},
     "-rotate_yz -90.000000 2000.000000 0.000000 ", LAS_SELECTIVE_Z},
    {"helmert of three values translates", "-transform_helmert 1,2,3", {0, 0, 0}, {100, 200, 300},
     "-translate_xyz 1.000000 2.000000 3.000000 ", LAS_SELECTIVE_Z},
    // m = 1e6 ppm doubles (1000, 2000, 1).
    {"helmert scale", "-transform_helmert 0,0,0,0,0,0,1000000", {0, 0, 100}, {100000, 200000, 200},
     "-transform_helmert 0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,1000000.000000 ", LAS_SELECTIVE_Z},
    // rz = 1000 arc seconds = 0.00484813681 radians: x' = 1000 - 2000 rz = 990.3037,
    // y' = 1000 rz + 2000 = 2004.8481.
    {"helmert rotation", "-transform_helmert 0,0,0,0,0,1000,0", {0, 0, 0}, {-970, 485, 0},
     "-transform_helmert 0.000000,0.000000,0.000000,0.000000,0.000000,1000.000000,0.000000 ", LAS_SELECTIVE_Z},
    {"affine scale and shift", "-transform_affine 2,0,10,20", {0, 0, 5}, {101000, 202000, 5},
     "-transform_affine 2.000000,0.000000,10.000000,20.000000 ", 0},
    // 648000 arc seconds are half a turn.
    {"affine half turn", "-transform_affine 1,648000,0,0", {0, 0, 5}, {-200000, -400000, 5},
     "-transform_affine 1.000000,648000.000000,0.000000,0.000000 ", 0},
    {"matrix translation", "-transform_matrix 1,0,0 0,1,0 0,0,1 10,20,30", {0, 0, 0}, {1000, 2000, 3000},
     "-transform_matrix 1.000000,0.000000,0.000000 0.000000,1.000000,0.000000 0.000000,0.000000,1.000000 "
     "10.000000,20.000000,30.000000 ",
     LAS_SELECTIVE_Z},
    // x' = y = 2003, y' = x = 1001.
    {"matrix exchanging x and y", "-transform_matrix 0,1,0 1,0,0 0,0,1 0,0,0", {100, 300, 9}, {100300, -99900, 9},
     "-transform_matrix 0.000000,1.000000,0.000000 1.000000,0.000000,0.000000 0.000000,0.000000,1.000000 "
     "0.000000,0.000000,0.000000 ",
     LAS_SELECTIVE_Z},
    {"clamp_z lower bound", "-clamp_z 0.5 1", {7, 8, 10}, {7, 8, 50}, "-clamp_z 0.500000 1.000000 ", LAS_SELECTIVE_Z},
    {"clamp_z upper bound", "-clamp_z 0.5 1", {7, 8, 200}, {7, 8, 100}, "-clamp_z 0.500000 1.000000 ", LAS_SELECTIVE_Z},
    {"clamp_z inside", "-clamp_z 0.5 1", {7, 8, 70}, {7, 8, 70}, "-clamp_z 0.500000 1.000000 ", LAS_SELECTIVE_Z},
    {"clamp_z swapped bounds", "-clamp_z 72.5 70.5", {7, 8, 7100}, {7, 8, 7250}, "-clamp_z 72.500000 70.500000 ",
     LAS_SELECTIVE_Z},
    {"clamp_z_below is strict", "-clamp_z_below 70.5", {7, 8, 7050}, {7, 8, 7050}, "-clamp_z_below 70.500000 ",
     LAS_SELECTIVE_Z},
    {"clamp_z_below", "-clamp_z_below 70.5", {7, 8, 7000}, {7, 8, 7050}, "-clamp_z_below 70.500000 ", LAS_SELECTIVE_Z},
    {"clamp_z_above", "-clamp_z_above 72.5", {7, 8, 7300}, {7, 8, 7250}, "-clamp_z_above 72.500000 ", LAS_SELECTIVE_Z},
    {"clamp_raw_z below", "-clamp_raw_z 500 800", {7, 8, 400}, {7, 8, 500}, "-clamp_raw_z 500 800 ", LAS_SELECTIVE_Z},
    {"clamp_raw_z above", "-clamp_raw_z 500 800", {7, 8, 900}, {7, 8, 800}, "-clamp_raw_z 500 800 ", LAS_SELECTIVE_Z},
    {"translate_raw_x wraps", "-translate_raw_x 1", {I32_MAX, 7, 9}, {I32_MIN, 7, 9}, "-translate_raw_x 1 ", 0},
    {"translate_raw_y", "-translate_raw_y -5", {7, 8, 9}, {7, 3, 9}, "-translate_raw_y -5 ", 0},
    {"translate_raw_z", "-translate_raw_z 20", {7, 8, 9}, {7, 8, 29}, "-translate_raw_z 20 ", LAS_SELECTIVE_Z},
    {"translate_raw_xyz", "-translate_raw_xyz 1 1 0", {7, 8, 9}, {8, 9, 9}, "-translate_raw_xyz 1 1 0 ",
     LAS_SELECTIVE_Z},
    {"translate_raw_xy_at_random by nothing", "-translate_raw_xy_at_random 0 0", {7, 8, 9}, {7, 8, 9},
     "-translate_raw_xy_at_random 0 0 ", 0},
    {"switch_x_y", "-switch_x_y", {1, 2, 3}, {2, 1, 3}, "-switch_x_y ", 0},
    {"switch_x_z", "-switch_x_z", {1, 2, 3}, {3, 2, 1}, "-switch_x_z ", LAS_SELECTIVE_Z},
    {"switch_y_z", "-switch_y_z", {1, 2, 3}, {1, 3, 2}, "-switch_y_z ", LAS_SELECTIVE_Z},
};

// Runs the one test below once per row of operation_cases.
class LasTransformOperations : public ::testing::TestWithParam<OperationCase> {};

TEST_P(LasTransformOperations, ChangeThePointAndWriteTextThatParsesBack) {
  const OperationCase& c = GetParam();
  Points points;
  LAStransform transform;
  ASSERT_TRUE(transform.parse(c.options));
  // For translate_x -2.5 and X = 1000: x = 1000 / 100 + 1000 = 1010, minus 2.5 gives 1007.5,
  // stored back as (1007.5 - 1000) * 100 = 750.
  EXPECT_EQ(points.transformed(transform, c.before), c.after);
  // The written text uses six decimals unless that would lose digits, as the tiny offset and many
  // digits rows show.
  const std::string text = text_of(transform);
  EXPECT_EQ(text, c.text);
  U32 mask = 0;
  // Helmert with three values writes translate_xyz, and both contribute LAS_SELECTIVE_Z; an
  // operation that only moves x or y adds 0.
  for (U32 i = 0; i < transform.op_count; i++) mask |= transform.op_list[i]->get_decompress_selective();
  EXPECT_EQ(mask, c.mask);

  LAStransform from_text;
  // Parsing the written text must give back exactly the same text, so the text is a fixed point of
  // the round trip and not just equivalent to the options.
  ASSERT_TRUE(from_text.parse(text.c_str()));
  EXPECT_EQ(text_of(from_text), text);
  EXPECT_EQ(points.transformed(from_text, c.before), c.after);

  // from_text splits the text into words; parse(argc, argv) consumes the words it recognises, so
  // an empty remaining() shows it took every word the transform itself wrote.
  ArgVector args = ArgVector::from_text(text);
  LAStransform from_vector;
  ASSERT_TRUE(from_vector.parse(args.argc(), args.argv()));
  EXPECT_TRUE(args.remaining().empty());
  EXPECT_EQ(text_of(from_vector), text);
  EXPECT_EQ(points.transformed(from_vector, c.before), c.after);
}

// Case names contain spaces, which gtest does not accept in test names; test_name_of turns each
// into the name used for the generated test.
INSTANTIATE_TEST_SUITE_P(EveryOption, LasTransformOperations, ::testing::ValuesIn(operation_cases),
                         [](const ::testing::TestParamInfo<OperationCase>& info) {
                           return test_name_of(info.param.name);
                         });

// transform_coords_for_offset_adjustment applies an operation's formula to the world point (10,
// 20, 30) without rounding to the raw grid; e.g. translate_scale_translate_x 4 3 gives (10 - 4) *
// 3 + 4 = 22, and translate_then_scale_y 20 0.5 gives (20 + 20) * 0.5 = 20.
TEST(LasTransformCoordinates, OffsetAdjustmentSeesTheFormulaUnrounded) {
  const struct {
    const char* options;
    F64 x, y, z;
  } cases[] = {
      {"-translate_x 0.001", 10.001, 20, 30},
      {"-scale_z 0.3048", 10, 20, 9.144},
      {"-translate_xyz 1 2 3", 11, 22, 33},
      {"-scale_xyz 2 3 -1", 20, 60, -30},
      {"-translate_then_scale_y 20 0.5", 10, 20, 30},
      {"-translate_scale_translate_x 4 3", 22, 20, 30},
      {"-rotate_xy 90 0 0", -20, 10, 30},
      {"-rotate_yz 90 0 0", 10, -30, 20},
      {"-transform_helmert 0,0,0,0,0,0,1000000", 20, 40, 60},
      {"-transform_affine 2,0,1,1", 21, 41, 30},
      {"-transform_matrix 0,0,1 0,1,0 1,0,0 1,2,3", 31, 22, 13},
      {"-clamp_z 0 10", 10, 20, 10},
      {"-clamp_z_below 40", 10, 20, 40},
      {"-clamp_z_above 40", 10, 20, 30},
      // Raw bounds and steps in the source quantisation (0.01 and 0 until adjusted).
      {"-clamp_raw_z 500 800", 10, 20, 8},
      {"-translate_raw_xyz 1 2 3", 10.01, 20.02, 30.03},
      {"-translate_raw_xy_at_random 2 3", 9.98, 19.97, 30},
      {"-switch_x_z", 30, 20, 10},
      {"-switch_y_z", 10, 30, 20},
      {"-copy_intensity_into_attribute 0", 10, 20, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    LAStransform transform;
    ASSERT_TRUE(transform.parse(c.options));
    // Each option must build exactly one operation so that op_list[0] is the one under test.
    ASSERT_EQ(transform.op_count, 1u);
    // The returned array of three doubles belongs to the caller, hence the delete[] below; for
    // transform_matrix 0,0,1 0,1,0 1,0,0 1,2,3 it holds z + 1 = 31, y + 2 = 22, x + 3 = 13.
    F64* v = transform.op_list[0]->transform_coords_for_offset_adjustment(10, 20, 30);
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(v[0], c.x);
    EXPECT_DOUBLE_EQ(v[1], c.y);
    EXPECT_DOUBLE_EQ(v[2], c.z);
    delete[] v;
  }
}

// A coordinate that does not fit 32 bits keeps its low bits and counts once
// per value; the other coordinates are neither read nor counted.
TEST(LasTransformCoordinates, OverflowsAreStoredWrappedAndCounted) {
  Points points;
  // With zero offsets and a step of 0.01, x = 21474836.47 maps to exactly 2147483647, the largest
  // I32.
  points.scaling.x_offset = 0.0;
  points.scaling.y_offset = 0.0;
  LAStransform transform;
  // 2^31 - 1 units fit; one more is the first that does not.
  ASSERT_TRUE(transform.parse("-translate_x 21474836.47"));
  EXPECT_EQ(points.transformed(transform, {0, 0, 0}), (Raw{2147483647, 0, 0}));
  EXPECT_EQ(transform.op_list[0]->overflow_count, 0);
  // Starting from X = 1, x becomes 21474836.48, i.e. 2147483648 units, one past I32_MAX, which is
  // stored as I32_MIN and counted once.
  EXPECT_EQ(points.transformed(transform, {1, 0, 0}), (Raw{I32_MIN, 0, 0}));
  EXPECT_EQ(transform.op_list[0]->overflow_count, 1);

  LAStransform xyz;
  ASSERT_TRUE(xyz.parse("-translate_xyz 1e8 0 -1e8"));
  // 1e8 world units are 1e10 raw units: X keeps the low 32 bits and Z the wrapped negative value,
  // while Y, moved by 0, is left at 5.
  EXPECT_EQ(points.transformed(xyz, {0, 5, 0}), (Raw{(I32)(10000000000LL & 0xFFFFFFFF), 5, (I32)(-10000000000LL)}));
  // Two overflowing coordinates in one point count two, one per value, not one per point.
  EXPECT_EQ(xyz.op_list[0]->overflow_count, 2);

  // A point whose raw Y lies at the 32-bit edge is not re-stored by an x move.
  LAStransform x_only;
  ASSERT_TRUE(x_only.parse("-translate_x 1"));
  // Y and Z sit at the 32-bit limits yet stay unchanged and uncounted, because an x-only move
  // reads and writes only X.
  EXPECT_EQ(points.transformed(x_only, {0, I32_MIN, I32_MAX}), (Raw{100, I32_MIN, I32_MAX}));
  EXPECT_EQ(x_only.op_list[0]->overflow_count, 0);
}

// With an attribute standing in for z, z is read from it and written into it;
// the raw Z stays as it was.
TEST(LasTransformCoordinates, AnAttributeStandingInForZIsWhatZOperationsChange) {
  Points points;
  LASattributeDescriptor height(LAS_ATTRIBUTE_F64, "height");
  ASSERT_EQ(points.table.add_attribute(height), 0);
  // Point format 1 with a 36-byte record: 28 bytes of format 1 plus the 8-byte F64 attribute added
  // above.
  ASSERT_TRUE(points.point.init(&points.scaling, &points.table, (U8)1, (U16)36));
  // Index 0 names the attribute just added, so z is read from and written to height instead of the
  // raw Z.
  points.scaling.z_from_attribute = 0;
  LASpoint* point = points.at({0, 0, 777});
  ASSERT_TRUE(point->set_attribute_as_float(0, 7.25));

  LAStransform transform;
  ASSERT_TRUE(transform.parse("-translate_z 10 -scale_z 2"));
  // The operations run in order: (7.25 + 10) * 2 = 34.5, which lands in the attribute.
  transform.transform(point);
  EXPECT_DOUBLE_EQ(point->get_attribute_as_float(0), 34.5);
  EXPECT_EQ(point->Z, 777);

  // xyz re-stores z as the z quantisation gives it.
  ASSERT_TRUE(point->set_attribute_as_float(0, 1.234));
  LAStransform zero;
  ASSERT_TRUE(zero.parse("-translate_xyz 0 0 0"));
  zero.transform(point);
  // Even a move by zero stores z again through the z step of 0.01, so 1.234 comes back as 1.23.
  EXPECT_DOUBLE_EQ(point->get_attribute_as_float(0), 1.23);
}

// ------------------------------------------------------------------ grammar

TEST_F(LasTransformTest, ParsingTakesOnlyTransformOptionsInTheirOrder) {
  // Only transform options are consumed: -keep_class 2 belongs to a filter, the stray 2 after
  // -scale_z 0.5 is a surplus value, and -v is unknown, so all stay in the vector.
  ArgVector args({"-translate_x", "2", "-keep_class", "2", "-scale_z", "0.5", "2", "-filtered_transform", "-v"});
  LAStransform transform;
  ASSERT_TRUE(transform.parse(args.argc(), args.argv()));
  EXPECT_EQ(args.remaining(), (std::vector<std::string>{"-keep_class", "2", "2", "-v"}));
  // -filtered_transform sets the flag but is not written back here, because no filter is attached.
  EXPECT_TRUE(transform.filtered_transform);
  EXPECT_EQ(text_of(transform), "-translate_x 2.000000 -scale_z 0.500000 ");

  // A second parse appends.
  ASSERT_TRUE(transform.parse("-translate_y 1"));
  EXPECT_EQ(transform.op_count, 3u);
}

TEST_F(LasTransformTest, HelpStopsParsing) {
  // -h and -help end parsing with success and no output; the operation before them is built, and
  // they and all later words stay unconsumed.
  for (const char* help : {"-h", "-help"}) {
    ArgVector args({"-translate_x", "1", help, "-scale_z", "2"});
    LAStransform transform;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(transform.parse(args.argc(), args.argv()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(transform.op_count, 1u);
    EXPECT_EQ(args.remaining(), (std::vector<std::string>{help, "-scale_z", "2"}));
  }
  // -hh prints the usage text to stderr, which rfind(..., 0) checks as a prefix, and builds
  // nothing, even though -scale_z 2 follows it.
  ArgVector args({"-hh", "-scale_z", "2"});
  LAStransform transform;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(transform.parse(args.argc(), args.argv()));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Transform coordinates.\n  -translate_x -2.5\n", 0), 0u) << err;
  EXPECT_EQ(transform.op_count, 0u);
}

TEST_F(LasTransformTest, OptionTextSplitsAtBlanksOnly) {
  LAStransform transform;
  // Empty and blank-only strings parse successfully and add no operation.
  EXPECT_TRUE(transform.parse(""));
  EXPECT_TRUE(transform.parse("   "));
  EXPECT_EQ(transform.op_count, 0u);
  // Runs of blanks before, between and after words are skipped, so only non-blank words count.
  ASSERT_TRUE(transform.parse("  -translate_x  2   -scale_z 0.3048  "));
  EXPECT_EQ(text_of(transform), "-translate_x 2.000000 -scale_z 0.304800 ");

  // Any number of words.
  std::string many;
  // A hundred options, written with six decimals as unparsing writes them, so the text read back
  // must equal the input.
  for (int k = 0; k < 100; k++) many += "-translate_y " + std::to_string(k) + ".000000 ";
  LAStransform large;
  ASSERT_TRUE(large.parse(many.c_str()));
  EXPECT_EQ(large.op_count, 100u);
  EXPECT_EQ(text_of(large), many);
}

// The messages of every option: too few values (at the end of the line),
// and each value that is no number. A bad value ends parsing: the options
// before it stay built and the words behind it stay untouched.
TEST_F(LasTransformTest, EveryOptionNamesItsValuesInItsMessages) {
  const struct {
    const char* option;
    const char* values;
    std::vector<std::string> invalid_names;  // as the message of a bad value k words it
  } cases[] = {
      {"-translate_x", "offset", {"offset"}},
      {"-translate_y", "offset", {"offset"}},
      {"-translate_z", "offset", {"offset"}},
      {"-translate_xyz", "offset_x offset_y offset_z", {"", "", ""}},
      {"-scale_x", "scale", {"scale_x"}},
      {"-scale_y", "scale", {"scale_y"}},
      {"-scale_z", "scale", {"scale_z"}},
      {"-scale_xyz", "scale_x scale_y scale_z", {"", "", ""}},
      {"-translate_then_scale_x", "offset scale", {"", ""}},
      {"-translate_then_scale_y", "offset scale", {"", ""}},
      {"-translate_then_scale_z", "offset scale", {"", ""}},
      {"-translate_scale_translate_x", "offset scale", {"", ""}},
      {"-translate_scale_translate_y", "offset scale", {"", ""}},
      {"-translate_scale_translate_z", "offset scale", {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    // The message says argument or arguments by value count; e.g. -translate_xyz reads
    // "'-translate_xyz' needs 3 arguments: offset_x offset_y offset_z".
    const size_t n = c.invalid_names.size();
    const std::string count = n == 1 ? "1 argument: " : std::to_string(n) + " arguments: ";
    const std::string needs = std::string("'") + c.option + "' needs " + count + c.values;

    // The option stands last, after a valid -translate_z 1, with one value fewer than it needs.
    std::vector<std::string> few = {"-translate_z", "1", c.option};
    for (size_t k = 0; k + 1 < n; k++) few.push_back("1");
    ArgVector short_args(few);
    LAStransform transform;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(transform.parse(short_args.argc(), short_args.argv()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR: " + needs + "\n");
    // The failure leaves the earlier translate_z built, and the short option and its values remain
    // in the vector, from the third word on.
    EXPECT_EQ(transform.op_count, 1u);
    EXPECT_EQ(short_args.remaining(), std::vector<std::string>(few.begin() + 2, few.end()));

    for (size_t k = 0; k < n; k++) {
      // nan, inf and the empty word are refused just as abc and 2.5m are.
      for (const char* bad : {"abc", "2.5m", "nan", "inf", ""}) {
        std::vector<std::string> words = {c.option};
        // The bad word is put into value slot k, all other slots get 1, and a valid -translate_x 1
        // follows.
        for (size_t v = 0; v < n; v++) words.push_back(v == k ? bad : "1");
        words.push_back("-translate_x");
        words.push_back("1");
        ArgVector args(words);
        LAStransform failed;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(failed.parse(args.argc(), args.argv()));
        std::string message = needs;
        // Where the row gives a name for slot k, the message names that value only, e.g.
        // "'-scale_x' needs 1 argument: scale_x but 'abc' is no valid number"; otherwise it lists
        // all values.
        if (!c.invalid_names[k].empty()) message = std::string("'") + c.option + "' needs " + count + c.invalid_names[k];
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "ERROR: " + message + " but '" + bad + "' is no valid number\n");
        // The option with the bad value is not built, and parsing stops before the -translate_x
        // behind it.
        EXPECT_EQ(failed.op_count, 0u);
        // The word after the values is still -translate_x at its place, so parsing neither
        // consumed nor changed it.
        EXPECT_EQ(args.at((int)n + 2), "-translate_x");
      }
    }
  }
}

// ------------------------------------------------------------------ the list

// Adds its name to a log for every point it sees.
class Logging : public LASoperation {
 public:
  Logging(const char* name, std::string* log) : label(name), log(log) {}
  const char* name() const override { return label; }
  // las_operation_text appends the option word for the label (the setPointSource test shows "-x
  // "), and the size is measured from where it began.
  I32 get_command(std::string& text) const override {
    const size_t start = las_operation_text(text, label);
    return las_operation_text_size(text, start);
  }
  // No coordinate formula, so nullptr tells a caller there is nothing to adjust.
  F64* transform_coords_for_offset_adjustment(F64, F64, F64) override { return nullptr; }
  // One entry per point lets a test read which operations ran and in which order.
  void transform(LASpoint*) override { *log += label; }

 private:
  const char* label;
  std::string* log;
};

// Concatenates the operation names in list order, so a test can compare the whole list as one
// string.
std::string names_of(const LAStransform& transform) {
  std::string names;
  for (U32 i = 0; i < transform.op_count; i++) names += transform.op_list[i]->name();
  return names;
}

TEST_F(LasTransformTest, OperationsAreAddedAndDeletedInOrder) {
  std::string log;
  LAStransform transform;
  // Deleting from a transform that has no operations does nothing.
  transform.delete_operation("a");  // no list yet
  const char* const labels[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q"};
  for (const char* label : labels) transform.add_operation(new Logging(label, &log));
  EXPECT_EQ(transform.op_count, 17u);
  // Seventeen additions leave the list's storage with room for 32.
  EXPECT_EQ(transform.op_list.capacity(), 32u);
  EXPECT_EQ(names_of(transform), "abcdefghijklmnopq");
  transform.add_operation(new Logging("a", &log));
  // Only the first operation named a is removed; the one added last stays at the end, and the
  // unknown name zz changes nothing.
  transform.delete_operation("a");
  transform.delete_operation("zz");
  EXPECT_EQ(names_of(transform), "bcdefghijklmnopqa");
  Points points;
  transform.transform(points.at({0, 0, 0}));
  // transform runs the operations in list order, each once per point.
  EXPECT_EQ(log, "bcdefghijklmnopqa");
}

TEST_F(LasTransformTest, SetPointSourceReplacesTheFirstAndStandsLast) {
  LAStransform transform;
  // The operation set for 7 is not in the final text: the call for 9 removes it and appends its
  // own at the end, while the one for 8, added directly, stays in place.
  transform.setPointSource(7);
  std::string log;
  transform.add_operation(new Logging("x", &log));
  transform.add_operation(las_new_set_point_source(8));
  ASSERT_TRUE(transform.parse("-translate_z 1"));
  transform.setPointSource(9);
  EXPECT_EQ(text_of(transform), "-x -set_point_source 8 -translate_z 1.000000 -set_point_source 9 ");
  Points points;
  transform.transform(points.at({0, 0, 0}));
  // The last set_point_source runs last, so 9 is what the point keeps.
  EXPECT_EQ(points.point.point_source_ID, 9);
}

// Notes its own end in a log, so that a test sees what the transform gives up.
class NotesItsEnd : public Logging {
 public:
  NotesItsEnd(const char* name, std::string* ends) : Logging(name, ends), ends(ends) {}
  // Writing the name on destruction lets a test see when and in what order the transform gives up
  // an object it owns.
  ~NotesItsEnd() override { *ends += std::string(name()) + " "; }

 private:
  std::string* ends;
};

// A filter whose one criterion notes its end, and with it the filter's.
class CriterionNotesItsEnd : public LAScriterion {
 public:
  CriterionNotesItsEnd(const char* label, std::string* ends) : label(label), ends(ends) {}
  ~CriterionNotesItsEnd() override { *ends += std::string(label) + " "; }
  const char* name() const override { return label; }
  I32 get_command(std::string&) const override { return 0; }
  // Returning false for every point; only its destruction matters to the tests.
  bool filter(const LASpoint*) override { return false; }

 private:
  const char* label;
  std::string* ends;
};
// The filter takes its criterion, so the filter's end shows up as the criterion's label in the
// log.
LASfilter* filter_noting_its_end(const char* label, std::string* ends) {
  LASfilter* filter = new LASfilter();
  filter->add_criterion(new CriterionNotesItsEnd(label, ends));
  return filter;
}

// Each operation ends exactly once: when deleted by name, when the list is
// cleaned, or with the transform; a filter when another replaces it, when
// the list is cleaned, or with the transform.
TEST_F(LasTransformTest, EachOwnedObjectEndsOnce) {
  std::string ends;
  {
    LAStransform transform;
    for (const char* name : {"a", "b", "c"}) transform.add_operation(new NotesItsEnd(name, &ends));
    // Deleting by name destroys the operation at once.
    transform.delete_operation("b");
    EXPECT_EQ(ends, "b ");
    EXPECT_EQ(names_of(transform), "ac");
    LASfilter* first = filter_noting_its_end("f1", &ends);
    transform.setFilter(first);
    // Setting the filter already attached must not destroy it.
    transform.setFilter(first);  // the same filter stays
    EXPECT_EQ(transform.filter.get(), first);
    EXPECT_EQ(ends, "b ");
    // A new filter ends the old one at the moment it replaces it.
    transform.setFilter(filter_noting_its_end("f2", &ends));
    EXPECT_EQ(ends, "b f1 ");
    // clean ends the remaining operations in list order, then the filter.
    transform.clean();
    EXPECT_EQ(ends, "b f1 a c f2 ");
    transform.add_operation(new NotesItsEnd("d", &ends));
    transform.setFilter(filter_noting_its_end("f3", &ends));
  }
  // Leaving the scope ends what is still owned: operation d, then filter f3.
  EXPECT_EQ(ends, "b f1 a c f2 d f3 ");
}

// Drops every second point it sees, counting from its last reset.
class EverySecond : public LAScriterion {
 public:
  const char* name() const override { return "every_second"; }
  I32 get_command(std::string& text) const override {
    // Returns 14, the length of "-every_second " with its trailing blank.
    text += "-every_second ";
    return 14;
  }
  // true for the second, fourth and following calls; the test below shows true means the transform
  // leaves that point unchanged.
  bool filter(const LASpoint*) override { return (seen++ % 2) == 1; }
  void reset() override { seen = 0; }

 private:
  U32 seen = 0;
};

TEST_F(LasTransformTest, AnAttachedFilterChoosesThePointsAndStartsAfreshEachPass) {
  LAStransform transform;
  ASSERT_TRUE(transform.parse("-translate_x 1"));
  LASfilter* filter = new LASfilter();
  filter->add_criterion(new EverySecond());
  transform.setFilter(filter);
  Points points;
  auto pass = [&] {
    std::vector<I32> xs;
    // Each call starts from X = 0, so 100 (x = 1000 + 1) marks a transformed point and 0 one the
    // filter held back.
    for (int k = 0; k < 3; k++) xs.push_back(points.transformed(transform, {0, 0, 0}).X);
    return xs;
  };
  EXPECT_EQ(pass(), (std::vector<I32>{100, 0, 100}));
  // reset restarts the criterion's count; without it the second pass would start at seen = 3 and
  // give 0, 100, 0.
  transform.reset();
  EXPECT_EQ(pass(), (std::vector<I32>{100, 0, 100})) << "the second pass changes the same points";

  // The filter's own option text is written first, then -filtered_transform, then the operations.
  EXPECT_EQ(text_of(transform), "-every_second -filtered_transform -translate_x 1.000000 ");
  transform.setFilter(nullptr);
  // Removing the filter also clears the filtered_transform flag.
  EXPECT_FALSE(transform.filtered_transform);
}

// The fields a transform reads are those of its operations and of the filter
// that chooses its points; an operation that only writes a field reads none.
TEST_F(LasTransformTest, FieldsAreThoseOfTheOperationsAndTheFilter) {
  LAStransform transform;
  EXPECT_EQ(transform.get_decompress_selective(), 0u);
  ASSERT_TRUE(transform.parse("-translate_x 1 -set_classification 2"));
  // translate_x and set_classification need no extra field decoded, so the mask stays 0.
  EXPECT_EQ(transform.get_decompress_selective(), 0u);
  ASSERT_TRUE(transform.parse("-scale_intensity 2 -copy_attribute_into_user_data 1"));
  // scale_intensity reads intensity and copy_attribute_into_user_data reads the extra bytes.
  EXPECT_EQ(transform.get_decompress_selective(), LAS_SELECTIVE_INTENSITY | LAS_SELECTIVE_EXTRA_BYTES);
  LASfilter* filter = new LASfilter();
  ASSERT_TRUE(filter->parse("-keep_point_source 3"));
  transform.setFilter(filter);
  // The attached filter's fields join the mask, here the point source for -keep_point_source.
  EXPECT_EQ(transform.get_decompress_selective(),
            LAS_SELECTIVE_INTENSITY | LAS_SELECTIVE_EXTRA_BYTES | LAS_SELECTIVE_POINT_SOURCE);
}

TEST_F(LasTransformTest, ResetAndCleanClearWhatEachOwns) {
  LAStransform transform;
  std::string text = "before ";
  // With nothing to write, unparse returns 0 and leaves the text as it was.
  EXPECT_EQ(transform.unparse(text), 0);
  EXPECT_EQ(text, "before ");
  transform.setFilter(new LASfilter());
  transform.filtered_transform = true;
  // With a filter attached, even an empty one, the flag is written.
  EXPECT_EQ(text_of(transform), "-filtered_transform ");

  ASSERT_TRUE(transform.parse("-translate_x 1e8"));
  Points points;
  // 1e8 world units are 1e10 raw units, beyond 32 bits, so this single point adds one overflow.
  transform.transform(points.at({0, 0, 0}));
  transform.registers[15] = 2.5;
  EXPECT_EQ(transform.op_list[0]->overflow_count, 1);
  // reset clears the overflow counts and every register.
  transform.reset();
  EXPECT_EQ(transform.op_list[0]->overflow_count, 0);
  EXPECT_EQ(transform.registers[15], 0.0);

  transform.registers[3] = 1.5;
  transform.clean();
  // clean removes the operations, frees the list's storage and drops the filter, but leaves the
  // registers and the filtered_transform flag as they were.
  EXPECT_EQ(transform.op_count, 0u);
  EXPECT_EQ(transform.op_list.capacity(), 0u);
  EXPECT_EQ(transform.filter, nullptr);
  EXPECT_EQ(transform.registers[3], 1.5);
  EXPECT_TRUE(transform.filtered_transform);
}

TEST_F(LasTransformTest, OverflowsAreReportedPerOperationInOrder) {
  LAStransform transform;
  ASSERT_TRUE(transform.parse("-translate_y 1 -translate_x 1e8 -translate_z 0.5 -scale_z 1e10"));
  ::testing::internal::CaptureStderr();
  // With no overflow recorded, check_for_overflow prints nothing.
  transform.check_for_overflow();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  Points points;
  // translate_x 1e8 overflows X for each of the 3 points, and scale_z 1e10 turns z = 1 + 0.5 = 1.5
  // into 1.5e10, i.e. 1.5e12 units; translate_y 1 and translate_z 0.5 stay in range.
  for (int k = 0; k < 3; k++) transform.transform(points.at({0, 0, 100}));
  ::testing::internal::CaptureStderr();
  transform.check_for_overflow();
  // One warning per operation that overflowed, in list order, each quoting that operation's option
  // text.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "WARNING: total of  3 overflows caused by '-translate_x 100000000.000000 '\n"
            "WARNING: total of  3 overflows caused by '-scale_z 10000000000.000000 '\n");
}

}  // namespace
