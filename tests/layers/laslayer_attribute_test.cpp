// The attribute replacement kinds (intensity, classification, user data):
// written directly and buffered, with and without ignore rules, compared
// byte for byte with the records the independent fixture codes, and read
// back; their settings, headers and refusals.
#include "layers/laslayer_attribute.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/lasheader.hpp"
#include "support/halting_off.hpp"
#include "support/lay_fixture.hpp"
#include "support/lay_fixture_attribute.hpp"
#include "support/layer_round_trip.hpp"

namespace {

// Point i has return 1 of 1, 1 of 2, 2 of 2 or 2 of 3 (return contexts 0, 1,
// 2 and 3 in turn), and every third from the second is withheld.
void returns_and_flags(int i, LASpoint& point) {
  // The row is picked by i % 4, so point 5 gets row 1 (return 1 of 2) and is not withheld (5 % 3
  // is 2), while point 4 gets row 0 (return 1 of 1) and is withheld (4 % 3 is 1).
  static const U8 returns[4][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 3}};
  point.set_return_number(returns[i % 4][0]);
  point.set_number_of_returns(returns[i % 4][1]);
  point.set_withheld_flag(i % 3 == 1);
}
// Must stay in step with the row index chosen in returns_and_flags: the fixture is handed these
// numbers as the return contexts of the coded points.
uint8_t context_of(int i) { return (uint8_t)(i % 4); }
// Must match the withheld flag set in returns_and_flags; the tests use it to tell which points a
// layer with the withheld ignore rule leaves uncoded.
bool withheld(int i) { return i % 3 == 1; }

// One kind over a run of values: each point as read holds `old`, its changed
// copy one of `values`; what reading gives a coded point; the record the
// fixture codes for the values (and return contexts) of the coded points.
struct AttributeCase {
  // Serves both as the suffix of the test's name and as what PrintTo shows when a case fails.
  const char* name;
  // Builds the layer under test on the given header; any set-up it runs reports failure through
  // EXPECT_TRUE, but still returns the layer.
  std::unique_ptr<LASlayer> (*make)(LASheader* header);
  // Reads the attribute widened to U32, so one test body can serve 16-bit intensities and 8-bit
  // classes and user data.
  U32 (*get)(const LASpoint& point);
  // Stores a U32 into the attribute; the setters narrow it to the field's width.
  void (*set)(LASpoint& point, U32 value);
  // The value every point holds as read; points the layer ignores, and classes it leaves
  // unchanged, must read back as this.
  U32 old;
  std::vector<U32> values;
  // Maps a written value and `old` to what reading gives a coded point; for example, the
  // upper-byte intensity case turns 0x12FF into 0x1200.
  U32 (*read_back)(U32 value, U32 old);
  // Receives only the coded points' values and their return contexts, plus whether the writer was
  // direct, and returns the whole record expected.
  layfix::Layer (*fixture)(const std::vector<U32>& coded, const std::vector<uint8_t>& contexts, bool direct);
};

// Lets gtest show a failing parameter by its name instead of printing the struct's bytes.
void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

// The read-back for kinds that store the whole value: the old value plays no part.
U32 same(U32 value, U32) { return value; }

U32 intensity_of(const LASpoint& p) { return p.intensity; }
// The cast keeps the low 16 bits; every value in INTENSITIES fits.
void set_intensity(LASpoint& p, U32 v) { p.intensity = (U16)v; }
U32 class_of(const LASpoint& p) { return p.get_classification(); }
void set_class(LASpoint& p, U32 v) { p.set_classification((U8)v); }
U32 user_data_of(const LASpoint& p) { return p.user_data; }
// The cast keeps the low 8 bits; the user data cases keep each value within 0 to 255.
void set_user_data(LASpoint& p, U32 v) { p.user_data = (U8)v; }

// Converts element by element, because the fixture functions take uint8_t or uint16_t lists rather
// than U32.
template <class T>
std::vector<T> narrow(const std::vector<U32>& values) {
  return std::vector<T>(values.begin(), values.end());
}

// Pairs each coded class with the return context of the same point; contexts must hold at least as
// many entries as values.
std::vector<layfix::ClassOf> classes_of(const std::vector<U32>& values, const std::vector<uint8_t>& contexts) {
  std::vector<layfix::ClassOf> points;
  for (size_t i = 0; i < values.size(); i++) points.push_back({(uint8_t)values[i], contexts[i]});
  return points;
}

// Returns the 32 classes 0 to 31 in order, the list a buffered layer with the default settings
// stores.
std::vector<uint8_t> zero_to_31() {
  std::vector<uint8_t> classes;
  for (uint8_t c = 0; c < 32; c++) classes.push_back(c);
  return classes;
}

// Builds a kind with its default settings by calling the three-argument constructor with 0 and
// nullptr.
template <class Kind>
std::unique_ptr<LASlayer> plain(LASheader* header) {
  return std::make_unique<Kind>(header, 0, nullptr);
}

// Takes classes by value so that classes.data() stays valid while setup reads it; the count passed
// is the list's size.
std::unique_ptr<LASlayer> classification_with(LASheader* header, std::vector<U32> classes, bool allow_unchanged) {
  auto layer = std::make_unique<LASlayerReplaceClassificationCompressed>(header, 0, nullptr);
  // A refused list fails the test here, but the layer is still returned and written.
  EXPECT_TRUE(layer->setup((U32)classes.size(), classes.data(), allow_unchanged));
  return layer;
}

// Repeated neighbours (0, 0; 0x1234, 0x1234; 300, 300) give unchanged values, 0x1234 and 0x12FF
// share their upper byte, and 0, 0x8000 and 0xFFFF are the extremes: twelve points in all.
const std::vector<U32> INTENSITIES = {0, 0, 0x1234, 0x1234, 0x12FF, 0xFF34, 0xFFFF, 1, 300, 300, 0, 0x8000};

class AttributeRoundTrip : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(AttributeRoundTrip, WrittenDirectlyOrBufferedReadsBack) {
  const AttributeCase& c = GetParam();
  // Each case is run four times: direct or buffered, each with and without the withheld ignore
  // rule.
  for (const bool direct : {true, false}) {
    for (const bool ignoring : {false, true}) {
      SCOPED_TRACE(std::string(direct ? "direct" : "buffered") + (ignoring ? ", withheld ignored" : ""));
      // A fresh header and layer for each run, so no state carries from one run to the next.
      LASheader header;
      std::unique_ptr<LASlayer> layer = c.make(&header);
      // With this mask the points whose withheld flag is set (1, 4, 7 and 10) are passed over by
      // the layer and not coded.
      if (ignoring) layer->ignore_mask = LASignore::WITHHELD;
      // Gives the point as read: its returns, its withheld flag and the old value. It is used both
      // for the writer's original points and, before each read, for the reader's points, so both
      // sides see the same flags.
      const auto as_read = [&](int i, LASpoint& p) {
        returns_and_flags(i, p);
        c.set(p, c.old);
      };
      // The first callback fills the point as read and the second changes it to the case's value
      // for point i.
      const std::string record =
          layrt::write(*layer, direct, (int)c.values.size(), as_read, [&](int i, LASpoint& p) { c.set(p, c.values[i]); });
      // An empty record means the write did not produce a layer.
      ASSERT_FALSE(record.empty());

      // The values and contexts of just the points that were coded, in order; points skipped under
      // the ignore rule leave gaps that the fixture never sees.
      std::vector<U32> coded;
      std::vector<uint8_t> contexts;
      for (size_t i = 0; i < c.values.size(); i++) {
        if (ignoring && withheld((int)i)) continue;
        coded.push_back(c.values[i]);
        contexts.push_back(context_of((int)i));
      }
      const layfix::Layer expected = c.fixture(coded, contexts, direct);
      // The record is split from offset 0 into its fields; `rest` holds the specialized header
      // followed by the point data.
      const layfix::ParsedLayer parsed = layfix::parse_layer(record, 0);
      EXPECT_EQ(parsed.type, expected.type);
      EXPECT_EQ(parsed.fields, expected.fields);
      EXPECT_EQ(parsed.compression, expected.compression);
      // The ignore mask is checked against what the test set, not against the fixture.
      EXPECT_EQ(parsed.ignore_mask, ignoring ? LASignore::WITHHELD : 0u);
      EXPECT_EQ(parsed.rest, expected.specialized + expected.point_data);

      // A separate header for reading, so nothing the writer put into its header is relied upon.
      LASheader read_header;
      layrt::Loaded loaded(record, read_header);
      ASSERT_TRUE(loaded.layer) << loaded.messages;
      LASpoint point;
      // Format 0 points of 20 bytes, the point layout the whole round trip uses.
      ASSERT_TRUE(point.init(&read_header, (U8)0, (U16)20));
      for (size_t i = 0; i < c.values.size(); i++) {
        // Each point is reset and given its flags and old value again, as the reader needs the
        // same withheld flags the writer saw to know which points were coded.
        point.reset();
        as_read((int)i, point);
        ASSERT_TRUE(loaded.layer->read_point(&point)) << i;
        // Ignored points keep `old`; coded ones give read_back, so in the lower-byte intensity
        // case 0x12FF reads as 0xFF.
        const U32 wanted = ignoring && withheld((int)i) ? c.old : c.read_back(c.values[i], c.old);
        EXPECT_EQ(c.get(point), wanted) << "point " << i;
      }
      // Every byte of the point data was needed, and no more.
      EXPECT_EQ(loaded.stream.tell(), (I64)record.size());
    }
  }
}

// Each case's name becomes the test's name through the lambda at the end.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AttributeRoundTrip,
    ::testing::Values(
        AttributeCase{"intensity_both_bytes", plain<LASlayerReplaceIntensityCompressed>, intensity_of, set_intensity,
                      7, INTENSITIES, same,
                      [](const std::vector<U32>& coded, const std::vector<uint8_t>&, bool) {
                        // Both bytes of each intensity are stored; intensity coding takes no
                        // return contexts and does not depend on direct.
                        return layfix::intensity(narrow<uint16_t>(coded));
                      }},
        AttributeCase{"intensity_upper_byte",
                      [](LASheader* header) -> std::unique_ptr<LASlayer> {
                        auto layer = std::make_unique<LASlayerReplaceIntensityCompressed>(header);
                        // Upper byte only, as IntensitySetup shows; the lower byte reads back as
                        // 0, not as the old value's 7.
                        EXPECT_TRUE(layer->setup(true, false));
                        return layer;
                      },
                      intensity_of, set_intensity, 7, INTENSITIES, [](U32 v, U32) { return v & 0xFF00; },
                      [](const std::vector<U32>& coded, const std::vector<uint8_t>&, bool) {
                        // The two false flags select upper byte only, matching the set-up above.
                        return layfix::intensity(narrow<uint16_t>(coded), false, false);
                      }},
        AttributeCase{"intensity_lower_byte",
                      [](LASheader* header) -> std::unique_ptr<LASlayer> {
                        auto layer = std::make_unique<LASlayerReplaceIntensityCompressed>(header);
                        // Lower byte only; the upper byte reads back as 0.
                        EXPECT_TRUE(layer->setup(false, true));
                        return layer;
                      },
                      intensity_of, set_intensity, 7, INTENSITIES, [](U32 v, U32) { return v & 0xFF; },
                      [](const std::vector<U32>& coded, const std::vector<uint8_t>&, bool) {
                        // The flags false, true select lower byte only, matching the set-up above.
                        return layfix::intensity(narrow<uint16_t>(coded), false, true);
                      }},
        AttributeCase{"classification_raw", plain<LASlayerReplaceClassificationRaw>, class_of, set_class, 1,
                      {2, 2, 5, 2, 7, 0, 31, 5, 2, 13, 13, 7}, same,
                      [](const std::vector<U32>& coded, const std::vector<uint8_t>&, bool) {
                        // Repeated classes such as 2 and 13 reuse the table of classes seen so
                        // far; 31 is the largest five-bit class.
                        return layfix::classification_raw(narrow<uint8_t>(coded));
                      }},
        // Stored as no list by a direct layer, as 0 to 31 by a buffered one.
        AttributeCase{"classification_default_list", plain<LASlayerReplaceClassificationCompressed>, class_of,
                      set_class, 1, {0, 31, 5, 5, 17, 3, 3, 3, 30, 12, 12, 0}, same,
                      [](const std::vector<U32>& coded, const std::vector<uint8_t>& contexts, bool direct) {
                        // Neither case allows unchanged classes; the list differs only in whether
                        // the writer was direct, as the comment above says.
                        return layfix::classification(direct ? std::vector<uint8_t>{} : zero_to_31(), false,
                                                      classes_of(coded, contexts));
                      }},
        // 4 and 13 are not listed: the points keep their class.
        AttributeCase{"classification_listed_or_unchanged",
                      [](LASheader* header) { return classification_with(header, {9, 2, 6}, true); }, class_of,
                      set_class, 1, {2, 6, 4, 9, 9, 2, 13, 6, 6, 4, 2, 9},
                      [](U32 v, U32 old) { return v == 4 || v == 13 ? old : v; },
                      [](const std::vector<U32>& coded, const std::vector<uint8_t>& contexts, bool) {
                        // The fixture gets the values as written, including the unlisted 4 and 13,
                        // with their contexts.
                        return layfix::classification({9, 2, 6}, true, classes_of(coded, contexts));
                      }},
        // Two symbols: coded as bits.
        AttributeCase{"classification_one_class_or_unchanged",
                      [](LASheader* header) { return classification_with(header, {2}, true); }, class_of, set_class,
                      1, {2, 3, 2, 2, 9, 2, 2, 2, 0, 2}, [](U32 v, U32 old) { return v == 2 ? v : old; },
                      [](const std::vector<U32>& coded, const std::vector<uint8_t>& contexts, bool) {
                        // One class plus unchanged allowed gives two symbols, as the comment above
                        // says.
                        return layfix::classification({2}, true, classes_of(coded, contexts));
                      }},
        AttributeCase{"classification_two_classes",
                      [](LASheader* header) { return classification_with(header, {5, 2}, false); }, class_of,
                      set_class, 1, {5, 2, 2, 5, 5, 5, 2, 5}, same,
                      [](const std::vector<U32>& coded, const std::vector<uint8_t>& contexts, bool) {
                        // Every value is 5 or 2 and unchanged is not allowed, so every point reads
                        // back as written.
                        return layfix::classification({5, 2}, false, classes_of(coded, contexts));
                      }},
        AttributeCase{"user_data_raw_bytes", plain<LASlayerReplaceUserDataRaw>, user_data_of, set_user_data, 3,
                      {0, 255, 3, 3, 128, 7, 1, 254}, same,
                      [](const std::vector<U32>& coded, const std::vector<uint8_t>&, bool) {
                        // Values cover both ends of a byte, 0 and 255, and a repeat, 3 and 3.
                        return layfix::user_data_raw(narrow<uint8_t>(coded));
                      }},
        AttributeCase{"user_data_raw_three_bits",
                      [](LASheader* header) -> std::unique_ptr<LASlayer> {
                        auto layer = std::make_unique<LASlayerReplaceUserDataRaw>(header);
                        // With three bits, all the case's values lie within 0 to 7.
                        layer->max_value_bits = 3;
                        return layer;
                      },
                      user_data_of, set_user_data, 3, {0, 7, 3, 3, 5, 6, 1, 2, 7, 7, 7, 4, 0}, same,
                      [](const std::vector<U32>& coded, const std::vector<uint8_t>&, bool) {
                        // The flags false, 3 mirror the layer: few_values off, three-bit values.
                        return layfix::user_data_raw(narrow<uint8_t>(coded), false, 3);
                      }},
        AttributeCase{"user_data_raw_few_values",
                      [](LASheader* header) -> std::unique_ptr<LASlayer> {
                        auto layer = std::make_unique<LASlayerReplaceUserDataRaw>(header);
                        // Only five distinct values (200, 7, 99, 0, 255) recur over ten points.
                        layer->few_values = true;
                        return layer;
                      },
                      user_data_of, set_user_data, 3, {200, 200, 7, 200, 99, 7, 7, 0, 255, 99}, same,
                      [](const std::vector<U32>& coded, const std::vector<uint8_t>&, bool) {
                        // few_values on, with eight-bit values.
                        return layfix::user_data_raw(narrow<uint8_t>(coded), true, 8);
                      }},
        AttributeCase{"user_data_10_to_20",
                      [](LASheader* header) -> std::unique_ptr<LASlayer> {
                        auto layer = std::make_unique<LASlayerReplaceUserDataCompressed>(header);
                        // The range includes both 10 and 20; the values stay within it, since
                        // ValuesOutsideTheirSymbolsAreRefused shows that values outside it are
                        // refused.
                        EXPECT_TRUE(layer->setup(10, 20));
                        return layer;
                      },
                      user_data_of, set_user_data, 3, {10, 20, 15, 15, 11, 19, 10, 10, 10, 20}, same,
                      [](const std::vector<U32>& coded, const std::vector<uint8_t>&, bool) {
                        // The fixture is given the same 10 and 20 as the set-up.
                        return layfix::user_data(narrow<uint8_t>(coded), 10, 20);
                      }}),
    [](const ::testing::TestParamInfo<AttributeCase>& info) { return std::string(info.param.name); });

// The raw classes 2, 2, 5, 2 by hand: 2 in 8 bits, index 0 in 1 bit, escape
// 1 in 1 bit and 5 in 8 bits (the index width becomes 2), index 0 in 2 bits:
// 20 bits, 0x02 | 0 << 8 | 1 << 9 | 5 << 10 | 0 << 18, in one last word.
TEST(ClassificationRaw, PacksTwoTwoFiveTwoAsTheLayoutSays) {
  // The same bytes are expected for direct and buffered writing; streaming `direct` tells which
  // one failed.
  for (const bool direct : {true, false}) {
    LASheader header;
    LASlayerReplaceClassificationRaw layer(&header);
    const U8 classes[] = {2, 2, 5, 2};
    const std::string record =
        layrt::write(layer, direct, 4, [](int, LASpoint&) {}, [&](int i, LASpoint& p) { p.set_classification(classes[i]); });
    // The `rest` of the record holds the specialized header and then the packed point data.
    EXPECT_EQ(layfix::parse_layer(record, 0).rest, std::string("\x03\x00\x08\x02\x16\x00\x00", 7)) << direct;
  }
}

// Class values of LAS 1.4 points go beyond 31; other points keep theirs then.
TEST(ClassValue, SetIntoLegacyAndLas14Points) {
  LASheader header;
  LASpoint legacy, las14;
  ASSERT_TRUE(legacy.init(&header, (U8)0, (U16)20));
  // Format 6 points of 30 bytes are LAS 1.4 points, which carry extended_classification.
  ASSERT_TRUE(las14.init(&header, (U8)6, (U16)30));
  legacy.class_byte = 0x80 | 3;  // withheld, class 3
  las14.class_byte = 0x80 | 3;
  // 40 does not fit a legacy point's class, so its class byte, withheld flag included, must stay
  // as it was.
  las_layer_set_class_value(&legacy, 40);
  las_layer_set_class_value(&las14, 40);
  EXPECT_EQ(legacy.class_byte, 0x80 | 3);
  EXPECT_EQ(las14.extended_classification, 40);
  // On the LAS 1.4 point the class bits of class_byte are cleared while the flag bit 0x80 is kept.
  EXPECT_EQ(las14.class_byte, 0x80);
  EXPECT_EQ(las_layer_class_value(&las14), 40);
  // 17 fits: the legacy point gets it in its class byte beside the kept flag, and in
  // extended_classification as well.
  las_layer_set_class_value(&legacy, 17);
  EXPECT_EQ(legacy.class_byte, 0x80 | 17);
  EXPECT_EQ(legacy.extended_classification, 17);
}

// Classes above 31 through a raw and a coded layer of LAS 1.4 points.
TEST(Classification, Las14ClassesGoBeyond31) {
  // 40, 200 and 255 lie beyond 31 and 3 within it; 40 appears twice.
  const U32 classes[] = {40, 200, 40, 3, 255};
  LASheader header;
  LASlayerReplaceClassificationRaw raw(&header);
  LASlayerReplaceClassificationCompressed coded(&header);
  // Every class the points use is listed, in an order unlike their first appearance.
  const U32 list[] = {200, 40, 255, 3};
  ASSERT_TRUE(coded.setup(4, list, false));
  for (LASlayer* layer : {(LASlayer*)&raw, (LASlayer*)&coded}) {
    // The trailing 6, 30 match the format and length the points are read with below.
    const std::string record = layrt::write(
        *layer, true, 5, [](int, LASpoint&) {}, [&](int i, LASpoint& p) { p.extended_classification = (U8)classes[i]; },
        6, 30);
    // Read with the same header the layers were written with.
    layrt::Loaded loaded(record, header);
    ASSERT_TRUE(loaded.layer) << loaded.messages;
    LASpoint point;
    ASSERT_TRUE(point.init(&header, (U8)6, (U16)30));
    for (int i = 0; i < 5; i++) {
      ASSERT_TRUE(loaded.layer->read_point(&point));
      EXPECT_EQ(point.extended_classification, classes[i]) << i;
      // get_classification gives the class only when it fits in 31; above that it gives 0.
      EXPECT_EQ(point.get_classification(), classes[i] <= 31 ? classes[i] : 0u) << i;
    }
  }
}

// A value the coded kinds cannot code is refused, coding nothing: the points
// after it still read back.
TEST(CodedAttributes, ValuesOutsideTheirSymbolsAreRefused) {
  LASheader header;
  LASlayerReplaceUserDataCompressed user_data(&header);
  ASSERT_TRUE(user_data.setup(10, 20));
  LASlayerReplaceClassificationCompressed classification(&header);
  const U32 list[] = {2, 5};
  ASSERT_TRUE(classification.setup(2, list, false));
  // 9 and 21 lie just outside 10 to 20.
  const std::vector<U8> user_values = {10, 9, 21, 20};
  // 3 and 1 are not in the list {2, 5}.
  const std::vector<U8> class_values = {2, 3, 1, 5};
  for (LASlayer* layer : {(LASlayer*)&user_data, (LASlayer*)&classification}) {
    ByteStreamOutArrayLE out(64);
    ASSERT_TRUE(layer->init(&out));
    LASpoint as_read;
    LASpointModified changed;
    ASSERT_TRUE(as_read.init(&header, (U8)0, (U16)20));
    ASSERT_TRUE(changed.init(&header, (U8)0, (U16)20));
    // Links the changed point to its point as read.
    changed.original = &as_read;
    for (int i = 0; i < 4; i++) {
      changed.user_data = user_values[i];
      changed.set_classification(class_values[i]);
      // Only points 0 and 3 hold codable values; write_point returns false for the other two.
      EXPECT_EQ(layer->write_point(&changed), i == 0 || i == 3) << i;
    }
    // done finishes the coded data in the output stream.
    ASSERT_TRUE(layer->done(&out));
    // The bytes written are loaded back directly from the stream's buffer.
    layrt::Loaded loaded(std::string((const char*)out.getData(), (size_t)out.getSize()), header);
    ASSERT_TRUE(loaded.layer) << loaded.messages;
    LASpoint point;
    ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
    // Only two points are read: a refused point left nothing to read, so the second read gives
    // what point 3 was.
    ASSERT_TRUE(loaded.layer->read_point(&point));
    EXPECT_EQ(layer == &user_data ? point.user_data : point.get_classification(), layer == &user_data ? 10 : 2);
    ASSERT_TRUE(loaded.layer->read_point(&point));
    EXPECT_EQ(layer == &user_data ? point.user_data : point.get_classification(), layer == &user_data ? 20 : 5);
    // The two points used up every byte, so the refused points added none.
    EXPECT_EQ(loaded.stream.tell(), (I64)loaded.bytes.size());
  }
}

// ------------------------------------------------------------------- set-up

TEST(IntensitySetup, ChoosesTheBytesStored) {
  const struct {
    bool upper_only, lower_only;
    // The inputs to setup, then what it returns and the two flags expected after it.
    bool result, both, lower;
  } cases[] = {
      {false, false, true, true, true},  // the lower flag set before stays
      {true, false, true, false, false},
      {false, true, true, false, true},
      {true, true, false, false, true},
  };
  for (const auto& c : cases) {
    LASheader header;
    LASlayerReplaceIntensityCompressed layer(&header);
    // Set before each setup so the table shows which calls touch the lower flag: asking for both
    // flags is refused, leaving it true and uses_both_bytes false.
    layer.uses_lower_byte = true;
    EXPECT_EQ(layer.setup(c.upper_only, c.lower_only), c.result);
    EXPECT_EQ(layer.uses_both_bytes, c.both) << c.upper_only << c.lower_only;
    EXPECT_EQ(layer.uses_lower_byte, c.lower) << c.upper_only << c.lower_only;
  }
}

class RefusedSetup : public HaltingOff<> {};

// A refused set-up changes nothing.
TEST_F(RefusedSetup, ClassificationLists) {
  // 300 does not fit a class byte.
  const U32 too_large[] = {2, 300};
  const U32 one[] = {2};
  // 256 entries, one more than a layer holds.
  const std::vector<U32> many(256, 1);
  const struct {
    U32 count;
    const U32* classes;
    bool allow_unchanged;
    const char* messages;
  } cases[] = {
      {2, too_large, true, "ERROR: classification[1] of 300 outside valid range\n"},
      {1, one, false, "ERROR: layer replace classification compressed needs at least 2 symbols but has 1\n"},
      {256, many.data(), false, "ERROR: layer replace classification compressed has 256 classifications but holds at "
                                "most 255\n"},
  };
  for (const auto& c : cases) {
    LASheader header;
    LASlayerReplaceClassificationCompressed layer(&header);
    const U32 kept[] = {4, 5};
    // A list accepted first, so the test can show a refused call leaves {4, 5} and allow_unchanged
    // in place.
    ASSERT_TRUE(layer.setup(2, kept, true));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(layer.setup(c.count, c.classes, c.allow_unchanged));
    // The message must match exactly, newline included.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_EQ(layer.get_classes(), (std::vector<U8>{4, 5}));
    EXPECT_TRUE(layer.get_allow_unchanged());
  }
}

TEST_F(RefusedSetup, UserDataRanges) {
  const struct {
    // Each pair is refused: min not strictly below max, or either bound above 255.
    U32 min_value, max_value;
    const char* messages;
  } cases[] = {
      {20, 10, "ERROR: layer replace user data compressed has min_value 20 not below max_value 10\n"},
      {5, 5, "ERROR: layer replace user data compressed has min_value 5 not below max_value 5\n"},
      {256, 300, "ERROR: user data min_value of 256 outside valid range\n"},
      {0, 256, "ERROR: user data max_value of 256 outside valid range\n"},
  };
  for (const auto& c : cases) {
    LASheader header;
    LASlayerReplaceUserDataCompressed layer(&header);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(layer.setup(c.min_value, c.max_value));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.messages);
    // A fresh layer holds 0 and 255, and a refused set-up must leave them so.
    EXPECT_EQ(layer.get_min_value(), 0u);
    EXPECT_EQ(layer.get_max_value(), 255u);
  }
  LASheader header;
  LASlayerReplaceUserDataCompressed layer(&header);
  // 0 and 1 is the narrowest accepted range, since min need only lie strictly below max.
  EXPECT_TRUE(layer.setup(0, 1));
}

// ------------------------------------------------------------ own headers

// Settings as stored read back as the layer's; extra bytes are skipped.
TEST(AttributeHeaders, SettingsAreReadAndExtraBytesSkipped) {
  LASheader header;
  // A record for lower byte only, whose specialized header is then replaced.
  layfix::Layer intensity = layfix::intensity({}, false, true);
  // Settings 0 (uses_both_bytes) and 7 (uses_lower_byte, true as nonzero), with offset_to_data 7:
  // two bytes of offset, two of settings and the three extra bytes.
  intensity.specialized = layfix::byte_settings({0, 7}, 7, "xyz");
  layrt::Loaded i(intensity.bytes(), header);
  ASSERT_TRUE(i.layer) << i.messages;
  auto* loaded_intensity = dynamic_cast<LASlayerReplaceIntensityCompressed*>(i.layer.get());
  ASSERT_TRUE(loaded_intensity);
  EXPECT_FALSE(loaded_intensity->uses_both_bytes);
  EXPECT_TRUE(loaded_intensity->uses_lower_byte);

  layfix::Layer classes = layfix::classification({7, 9}, true, {});
  // offset_to_data 8 covers the 3 + 2 + 1 bytes of a two-class header plus the two extra bytes
  // appended next.
  classes.specialized = layfix::classification_specialized({7, 9}, true, 8);
  classes.specialized += "ab";
  layrt::Loaded c(classes.bytes(), header);
  ASSERT_TRUE(c.layer) << c.messages;
  auto* loaded_classes = dynamic_cast<LASlayerReplaceClassificationCompressed*>(c.layer.get());
  ASSERT_TRUE(loaded_classes);
  EXPECT_EQ(loaded_classes->get_classes(), (std::vector<U8>{7, 9}));
  EXPECT_TRUE(loaded_classes->get_allow_unchanged());
  // The reader ended exactly at the record's end, so the extra bytes were skipped.
  EXPECT_EQ(c.stream.tell(), (I64)c.bytes.size());

  layfix::Layer user = layfix::user_data_raw({}, true, 5);
  // few_values 9 (true as nonzero) and max_value_bits 5; offset_to_data 5 leaves one extra byte,
  // "q".
  user.specialized = layfix::byte_settings({9, 5}, 5, "q");
  layrt::Loaded u(user.bytes(), header);
  ASSERT_TRUE(u.layer) << u.messages;
  auto* loaded_user = dynamic_cast<LASlayerReplaceUserDataRaw*>(u.layer.get());
  ASSERT_TRUE(loaded_user);
  EXPECT_TRUE(loaded_user->few_values);
  EXPECT_EQ(loaded_user->max_value_bits, 5u);
}

struct BadHeader {
  const char* name;
  layfix::Layer layer;
  // The kind's own error lines, which come before LOADING.
  std::string messages;
};

void PrintTo(const BadHeader& c, std::ostream* os) { *os << c.name; }

// Follows every kind's own error whenever a specialized header is refused.
const std::string LOADING = "ERROR: loading specialized header for LASlayer\n";

class BadAttributeHeader : public HaltingOff<::testing::TestWithParam<BadHeader>> {};

TEST_P(BadAttributeHeader, IsRefusedWhenLoaded) {
  const BadHeader& c = GetParam();
  LASheader header;
  layrt::Loaded loaded(c.layer.bytes(), header, false);
  EXPECT_FALSE(loaded.layer);
  // The kind's error first, then the general loading error.
  EXPECT_EQ(loaded.messages, c.messages + LOADING);
}

// Each record either claims an offset_to_data below its kind's minimum, ends inside a field, or
// holds a setting its kind refuses.
INSTANTIATE_TEST_SUITE_P(
    Records, BadAttributeHeader,
    ::testing::Values(
        BadHeader{"intensity_offset_to_data_3", layfix::with_specialized(layfix::intensity({}), layfix::byte_settings({1, 0}, 3)),
                  "ERROR: layer replace intensity compressed specialized has offset_to_data 3 < 4\n"},
        BadHeader{"intensity_ends_in_offset_to_data", layfix::with_specialized(layfix::intensity({}), "\x04"),
                  "ERROR: reading layer replace intensity compressed specialized offset_to_data\n"},
        BadHeader{"intensity_ends_in_uses_lower_byte", layfix::with_specialized(layfix::intensity({}), std::string("\x04\x00\x01", 3)),
                  "ERROR: reading layer replace intensity compressed specialized header uses_lower_byte\n"},
        BadHeader{"intensity_ends_in_extra_bytes",
                  layfix::with_specialized(layfix::intensity({}), layfix::byte_settings({1, 0}, 7, "ab")),
                  "ERROR: reading layer replace intensity compressed extra bytes\n"},
        BadHeader{"classification_raw_offset_to_data_2",
                  layfix::with_specialized(layfix::classification_raw({}), layfix::byte_settings({8}, 2)),
                  "ERROR: layer replace classification raw specialized header has offset_to_data 2 < 3\n"},
        BadHeader{"classification_raw_ends_in_max_value_bits",
                  layfix::with_specialized(layfix::classification_raw({}), std::string("\x03\x00", 2)),
                  "ERROR: reading layer replace classification raw specialized header max_value_bits\n"},
        BadHeader{"classification_raw_ends_in_extra_bytes",
                  layfix::with_specialized(layfix::classification_raw({}), layfix::byte_settings({8}, 4)),
                  "ERROR: reading layer replace classification raw specialized header extra bytes\n"},
        BadHeader{"classification_raw_max_value_bits_0",
                  layfix::with_specialized(layfix::classification_raw({}), layfix::byte_settings({0})),
                  "ERROR: layer replace classification raw specialized header has unsupported max_value_bits of 0\n"},
        BadHeader{"classification_raw_max_value_bits_9",
                  layfix::with_specialized(layfix::classification_raw({}), layfix::byte_settings({9})),
                  "ERROR: layer replace classification raw specialized header has unsupported max_value_bits of 9\n"},
        BadHeader{"classification_offset_to_data_5",
                  layfix::with_specialized(layfix::classification({}, false, {}), layfix::classification_specialized({1, 2}, true, 5)),
                  "ERROR: offset_to_data 5 < 3+2+1\n"},
        BadHeader{"classification_ends_in_classes",
                  layfix::with_specialized(layfix::classification({}, false, {}), std::string("\x07\x00\x03\x01\x02", 5)),
                  "ERROR: reading classification_byte[2]\n"},
        BadHeader{"classification_ends_in_allow_unchanged",
                  layfix::with_specialized(layfix::classification({}, false, {}), std::string("\x05\x00\x01\x01", 4)),
                  "ERROR: reading allow_unchanged\n"},
        BadHeader{"classification_ends_in_num_classifications",
                  layfix::with_specialized(layfix::classification({}, false, {}), std::string("\x05\x00", 2)),
                  "ERROR: reading num_classifications\n"},
        BadHeader{"classification_ends_in_extra_bytes",
                  layfix::with_specialized(layfix::classification({}, false, {}), layfix::classification_specialized({1, 2}, true, 8)),
                  "ERROR: reading extra bytes\n"},
        // Only the byte 1 allows unchanged classes: one class and 2 make one symbol.
        BadHeader{"classification_of_one_symbol",
                  layfix::with_specialized(layfix::classification({}, false, {}), layfix::classification_specialized({1}, true, {}, 2)),
                  "ERROR: layer replace classification compressed needs at least 2 symbols but has 1\n"},
        BadHeader{"user_data_raw_offset_to_data_3",
                  layfix::with_specialized(layfix::user_data_raw({}), layfix::byte_settings({0, 8}, 3)),
                  "ERROR: layer replace user data raw specialized has offset_to_data 3 < 4\n"},
        BadHeader{"user_data_raw_ends_in_few_values", layfix::with_specialized(layfix::user_data_raw({}), std::string("\x04\x00", 2)),
                  "ERROR: reading layer replace user data raw specialized header few_values\n"},
        BadHeader{"user_data_raw_ends_in_extra_bytes",
                  layfix::with_specialized(layfix::user_data_raw({}), layfix::byte_settings({0, 8}, 5)),
                  "ERROR: reading layer replace user data raw extra bytes\n"},
        BadHeader{"user_data_raw_max_value_bits_0",
                  layfix::with_specialized(layfix::user_data_raw({}), layfix::byte_settings({1, 0})),
                  "ERROR: layer replace user data raw specialized has unsupported max_value_bits of 0\n"},
        BadHeader{"user_data_raw_max_value_bits_200",
                  layfix::with_specialized(layfix::user_data_raw({}), layfix::byte_settings({0, 200})),
                  "ERROR: layer replace user data raw specialized has unsupported max_value_bits of 200\n"},
        BadHeader{"user_data_offset_to_data_1",
                  layfix::with_specialized(layfix::user_data({}, 0, 255), layfix::byte_settings({0, 255}, 1)),
                  "ERROR: layer replace user data compressed specialized has offset_to_data 1 < 4\n"},
        BadHeader{"user_data_ends_in_max_value",
                  layfix::with_specialized(layfix::user_data({}, 0, 255), std::string("\x04\x00\x00", 3)),
                  "ERROR: reading layer replace user data compressed specialized header max_value\n"},
        BadHeader{"user_data_min_above_max",
                  layfix::with_specialized(layfix::user_data({}, 0, 255), layfix::byte_settings({20, 10})),
                  "ERROR: layer replace user data compressed has min_value 20 not below max_value 10\n"},
        BadHeader{"user_data_of_one_value",
                  layfix::with_specialized(layfix::user_data({}, 0, 255), layfix::byte_settings({7, 7})),
                  "ERROR: layer replace user data compressed has min_value 7 not below max_value 7\n"}),
    [](const ::testing::TestParamInfo<BadHeader>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- bad data

class BadAttributeData : public HaltingOff<> {};

// 256 values fill the table of a raw layer; an escape after them would make
// a 257th, which no writer makes: an ERROR, and the reading ends. The 256
// values take 3841 bits (8, then 1793 bits of escapes and 255 x 8 bits of
// values), one bit into the last word; bits 1 to 9 of it, set, are the
// escape 511 of the index width 9.
TEST_F(BadAttributeData, RawTableBeyond256Values) {
  std::vector<uint8_t> values;
  for (int v = 0; v < 256; v++) values.push_back((uint8_t)v);
  // few_values on, eight-bit values; every value appears once, which fills the table.
  layfix::Layer layer = layfix::user_data_raw(values, true, 8);
  // 3841 bits fill 120 words of 32 bits (3840) and one bit of a 121st.
  ASSERT_EQ(layer.point_data.size(), 121u * 4);
  // Byte 480 is the first byte of the last word: OR with 0xFE sets its bits 1 to 7.
  layer.point_data[120 * 4] = (char)((uint8_t)layer.point_data[120 * 4] | 0xFE);
  // OR with 0x03 sets bits 8 and 9 of the last word, so bits 1 to 9, nine bits in all, are set.
  layer.point_data[120 * 4 + 1] = (char)((uint8_t)layer.point_data[120 * 4 + 1] | 0x03);
  LASheader header;
  layrt::Loaded loaded(layer.bytes(), header);
  ASSERT_TRUE(loaded.layer) << loaded.messages;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
  // All 256 values still read back in order, before the added escape is reached.
  for (int v = 0; v < 256; v++) {
    ASSERT_TRUE(loaded.layer->read_point(&point));
    EXPECT_EQ(point.user_data, v);
  }
  ::testing::internal::CaptureStderr();
  // The 257th read fails and says why.
  EXPECT_FALSE(loaded.layer->read_point(&point));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR: layer replace user data raw holds more than 256 values: its point data are corrupt\n");
}

// Point data that end early throw as the streams do; the applying reader
// turns that into an ERROR.
TEST(AttributeData, EndingEarlyThrowsTheEndOfTheStream) {
  // Each record is cut by its last byte; intensity holds six points, the most of the three.
  for (const layfix::Layer& full : {layfix::user_data_raw({1, 2, 3}), layfix::classification_raw({1, 2, 3, 4, 5}),
                                    layfix::intensity({1, 500, 7000, 9, 60000, 3})}) {
    layfix::Layer cut = full;
    cut.point_data.resize(cut.point_data.size() - 1);
    LASheader header;
    layrt::Loaded loaded(cut.bytes(), header);
    // Loading still succeeds: the short data only shows while points are read.
    ASSERT_TRUE(loaded.layer) << loaded.messages;
    LASpoint point;
    ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
    bool ended = false;
    try {
      // Six reads reach beyond the end of every record, so each must throw at some read.
      for (int i = 0; i < 6; i++) loaded.layer->read_point(&point);
    } catch (int code) {
      // Only a thrown EOF counts as the stream ending.
      ended = code == EOF;
    }
    // Streaming the fields tells which record did not end.
    EXPECT_TRUE(ended) << full.fields;
  }
}

}  // namespace
