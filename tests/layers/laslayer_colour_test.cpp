// The colour kinds (RGB raw and coded, NIR): written directly and buffered,
// with and without ignore rules, compared byte for byte with the records the
// independent fixture codes, and read back; the points they widen, their
// headers and refusals.
#include "layers/laslayer_colour.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/lasheader.hpp"
#include "support/halting_off.hpp"
#include "support/lay_fixture.hpp"
#include "support/lay_fixture_attribute.hpp"
#include "support/layer_round_trip.hpp"

namespace {

using Channels = std::array<U16, 4>;  // red, green, blue, NIR

// Nonzero, and different in each channel, so a channel left alone can be told from one that was
// coded or zeroed.
constexpr Channels OLD = {7, 8, 9, 10};  // every point's channels as read
// Points 1, 4, 7 and so on are withheld, and so are not coded under the withheld ignore rule.
bool withheld(int i) { return i % 3 == 1; }

// One kind over a run of colours: the channels it stores, what reading
// gives a coded point, and the record the fixture codes for the coded ones.
struct ColourCase {
  const char* name;
  std::unique_ptr<LASlayer> (*make)(LASheader* header);
  // Channel indexes, inclusive: 0 to 2 for RGB, 3 to 3 for NIR; channels outside them must read
  // back as OLD.
  U32 first, last;  // of the channels stored
  std::vector<Channels> values;
  // Maps a written colour to what reading gives for a coded point, for example keeping only the
  // upper bytes.
  Channels (*read_back)(Channels value);
  // Receives only the colours of the points that were coded, in order.
  layfix::Layer (*fixture)(const std::vector<Channels>& coded);
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

Channels whole(Channels c) { return c; }
Channels upper_bytes(Channels c) {
  // 0x1234 becomes 0x1200; every channel is masked, including those the kind does not store.
  for (U16& v : c) v &= 0xFF00;
  return c;
}
Channels lower_bytes(Channels c) {
  // 0x1234 becomes 0x0034.
  for (U16& v : c) v &= 0x00FF;
  return c;
}

// Drops the NIR channel, since the RGB fixtures take three channels.
std::vector<layfix::Colour> rgb_of(const std::vector<Channels>& values) {
  std::vector<layfix::Colour> colours;
  for (const Channels& c : values) colours.push_back({c[0], c[1], c[2]});
  return colours;
}
// Keeps only channel 3, which the NIR fixtures code.
std::vector<uint16_t> nir_of(const std::vector<Channels>& values) {
  std::vector<uint16_t> nir;
  for (const Channels& c : values) nir.push_back(c[3]);
  return nir;
}

// Sets the three flags directly on the layer, rather than through any set-up call.
template <class Kind, bool both, bool lower, bool zero_ignored>
std::unique_ptr<LASlayer> coded(LASheader* header) {
  auto layer = std::make_unique<Kind>(header, 0, nullptr);
  layer->uses_both_bytes = both;
  layer->uses_lower_byte = lower;
  layer->zero_ignored = zero_ignored;
  return layer;
}

template <class Kind>
bool zeroes_ignored(const LASlayer& layer) {
  // dynamic_cast gives null for a layer of another kind, so the answer is then false.
  const Kind* kind = dynamic_cast<const Kind*>(&layer);
  return kind && kind->zero_ignored;
}

// Grey, unchanged, one channel or byte at a time, wide swings; the colours
// of NIR are the same numbers in its channel.
const std::vector<Channels> COLOURS = {
    {0, 0, 0, 0},
    {0x1234, 0x1234, 0x1234, 0x1234},
    {0x1234, 0x5678, 0x9ABC, 0x5678},
    {0x1234, 0x5678, 0x9ABC, 0x5678},  // unchanged, not grey
    {0x1235, 0x5678, 0x9ABC, 0x1235},
    {0xFF00, 0x0100, 0x8000, 0xFF00},
    {0x00FF, 0xFF00, 0x0001, 0x00FF},
    {0x8080, 0x8080, 0x8080, 0x8080},
    {0x8000, 0x8000, 0x8000, 0x0080},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
    {0x0101, 0x0202, 0xFEFE, 0x0101},
    {0, 0, 0, 0},
};

// Green predicted beyond a byte: last green low 250, red low up by 10, so
// the prediction 260 is clamped to 255 (and green 255 costs a 0).
const std::vector<Channels> CLAMPED = {
    {0x0000, 0x00FA, 0x0000, 0}, {0x000A, 0x00FF, 0x0003, 0}, {0x0A00, 0xFF00, 0x0300, 0}, {0x1400, 0xFF00, 0x0500, 0}};

// Red falling from 250 to 5 is a difference of -245 inside the predictions,
// not 11: green 0 is predicted as 0 (250 - 245 clamped), not as 111.
const std::vector<Channels> SIGNED = {{0x00FA, 0x0064, 0x0010, 0},
                                      {0x0005, 0x0000, 0x0020, 0},
                                      {0x00FA, 0x00FF, 0x00C0, 0},
                                      {0xFA00, 0x6400, 0x1000, 0},
                                      {0x0500, 0x0000, 0x2000, 0},
                                      {0xFA05, 0xFF00, 0xC010, 0}};

// Takes `a` by value and appends `b`, so the case lists can be joined, as in COLOURS + CLAMPED +
// SIGNED.
std::vector<Channels> operator+(std::vector<Channels> a, const std::vector<Channels>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ColourRoundTrip : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourRoundTrip, WrittenDirectlyOrBufferedReadsBack) {
  const ColourCase& c = GetParam();
  for (const bool direct : {true, false}) {
    for (const bool ignoring : {false, true}) {
      SCOPED_TRACE(std::string(direct ? "direct" : "buffered") + (ignoring ? ", withheld ignored" : ""));
      LASheader header;
      std::unique_ptr<LASlayer> layer = c.make(&header);
      if (ignoring) layer->ignore_mask = LASignore::WITHHELD;
      // Index 3 of rgb is the NIR channel, so all four channels start as OLD.
      const auto as_read = [&](int i, LASpoint& p) {
        p.set_withheld_flag(withheld(i));
        for (U32 k = 0; k < 4; k++) p.rgb[k] = OLD[k];
      };
      // All four channels change even for kinds storing only some; the others must still read back
      // as OLD.
      const auto change = [&](int i, LASpoint& p) {
        for (U32 k = 0; k < 4; k++) p.rgb[k] = c.values[i][k];
      };
      const std::string record = layrt::write(*layer, direct, (int)c.values.size(), as_read, change);
      ASSERT_FALSE(record.empty());

      std::vector<Channels> coded;
      for (size_t i = 0; i < c.values.size(); i++) {
        if (!(ignoring && withheld((int)i))) coded.push_back(c.values[i]);
      }
      const layfix::Layer expected = c.fixture(coded);
      const layfix::ParsedLayer parsed = layfix::parse_layer(record, 0);
      EXPECT_EQ(parsed.type, expected.type);
      EXPECT_EQ(parsed.fields, expected.fields);
      EXPECT_EQ(parsed.compression, expected.compression);
      // Unlike the attribute kinds, the ignore mask is not compared here.
      EXPECT_EQ(parsed.rest, expected.specialized + expected.point_data);

      LASheader read_header;
      layrt::Loaded loaded(record, read_header);
      ASSERT_TRUE(loaded.layer) << loaded.messages;
      // Taken from the loaded layer, so the header as read decides how ignored points come back.
      const bool zero_ignored = zeroes_ignored<LASlayerAddRGBCompressed>(*loaded.layer) ||
                                zeroes_ignored<LASlayerAddNIRCompressed>(*loaded.layer);
      LASpoint point;
      ASSERT_TRUE(point.init(&read_header, (U8)0, (U16)20));
      for (size_t i = 0; i < c.values.size(); i++) {
        point.reset();
        as_read((int)i, point);
        ASSERT_TRUE(loaded.layer->read_point(&point)) << i;
        const bool ignored = ignoring && withheld((int)i);
        // An ignored point's stored channels read 0 when zero_ignored is set, OLD otherwise; in
        // rgb_upper_byte a coded 0x1234 reads 0x1200.
        const Channels wanted = ignored ? (zero_ignored ? Channels{0, 0, 0, 0} : OLD) : c.read_back(c.values[i]);
        for (U32 k = 0; k < 4; k++) {
          // Only channels first to last take the wanted value; the NIR kinds, for example, leave
          // red, green and blue at 7, 8 and 9.
          EXPECT_EQ(point.rgb[k], k >= c.first && k <= c.last ? wanted[k] : OLD[k]) << "point " << i << " channel " << k;
        }
      }
      // The reading used up the whole record, no more and no less.
      EXPECT_EQ(loaded.stream.tell(), (I64)record.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ColourRoundTrip,
    ::testing::Values(
        ColourCase{"rgb_raw",
                   [](LASheader* header) -> std::unique_ptr<LASlayer> {
                     // The raw kind built with its default settings.
                     return std::make_unique<LASlayerAddRGBRaw>(header);
                   },
                   0, 2, COLOURS, whole, [](const std::vector<Channels>& coded) { return layfix::rgb_raw(rgb_of(coded)); }},
        ColourCase{"rgb_both_bytes", coded<LASlayerAddRGBCompressed, true, false, false>, 0, 2, COLOURS + CLAMPED, whole,
                   [](const std::vector<Channels>& coded) { return layfix::rgb(rgb_of(coded)); }},
        ColourCase{"rgb_signed_differences", coded<LASlayerAddRGBCompressed, true, false, false>, 0, 2, SIGNED, whole,
                   [](const std::vector<Channels>& coded) { return layfix::rgb(rgb_of(coded)); }},
        ColourCase{"rgb_zero_ignored", coded<LASlayerAddRGBCompressed, true, false, true>, 0, 2, COLOURS, whole,
                   [](const std::vector<Channels>& coded) { return layfix::rgb(rgb_of(coded), true, false, true); }},
        // (0x1234, 0x5678, 0x9ABC) as 0x12, 0x56, 0x9A: (0x1200, 0x5600, 0x9A00).
        ColourCase{"rgb_upper_byte", coded<LASlayerAddRGBCompressed, false, false, false>, 0, 2,
                   COLOURS + CLAMPED + SIGNED, upper_bytes,
                   [](const std::vector<Channels>& coded) { return layfix::rgb(rgb_of(coded), false, false); }},
        ColourCase{"rgb_lower_byte", coded<LASlayerAddRGBCompressed, false, true, true>, 0, 2,
                   COLOURS + CLAMPED + SIGNED, lower_bytes,
                   [](const std::vector<Channels>& coded) { return layfix::rgb(rgb_of(coded), false, true, true); }},
        ColourCase{"nir_both_bytes", coded<LASlayerAddNIRCompressed, true, false, false>, 3, 3, COLOURS, whole,
                   [](const std::vector<Channels>& coded) { return layfix::nir(nir_of(coded)); }},
        ColourCase{"nir_upper_byte_zero_ignored", coded<LASlayerAddNIRCompressed, false, false, true>, 3, 3, COLOURS,
                   upper_bytes,
                   [](const std::vector<Channels>& coded) { return layfix::nir(nir_of(coded), false, false, true); }},
        ColourCase{"nir_lower_byte", coded<LASlayerAddNIRCompressed, false, true, false>, 3, 3, COLOURS, lower_bytes,
                   [](const std::vector<Channels>& coded) { return layfix::nir(nir_of(coded), false, true); }}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

// Grey colours cost the change symbol and red alone: twenty grey colours
// code shorter than twenty of which green differs.
TEST(RgbCompressed, GreyColoursCodeRedAlone) {
  std::vector<layfix::Colour> grey, coloured;
  for (uint16_t i = 0; i < 20; i++) {
    // 19 x 997 is 18943, so every value fits 16 bits; in `coloured` green uses 991 and differs
    // from red from point 1 on.
    grey.push_back({(uint16_t)(i * 997), (uint16_t)(i * 997), (uint16_t)(i * 997)});
    coloured.push_back({(uint16_t)(i * 997), (uint16_t)(i * 991), (uint16_t)(i * 997)});
  }
  // The fixture alone shows that grey costs fewer bytes.
  EXPECT_LT(layfix::rgb(grey).point_data.size(), layfix::rgb(coloured).point_data.size());
  LASheader header;
  LASlayerAddRGBCompressed layer(&header);
  // Written directly with the default settings; only the changed points get the grey colours.
  const std::string record = layrt::write(layer, true, 20, [](int, LASpoint&) {}, [&](int i, LASpoint& p) {
    p.rgb[0] = p.rgb[1] = p.rgb[2] = grey[i][0];
  });
  // byte_settings({1, 0, 0}) gives uses_both_bytes 1, uses_lower_byte 0 and zero_ignored 0, the
  // default settings, before the point data.
  EXPECT_EQ(layfix::parse_layer(record, 0).rest, layfix::byte_settings({1, 0, 0}) + layfix::rgb(grey).point_data);
}

// ----------------------------------------------------------- point layout

TEST(ColourLayers, CodedKindsWidenPointsWithoutTheirFields) {
  const struct {
    U8 format;
    U16 length;
    U32 rgb_size, nir_size;  // record sizes after each kind
  } cases[] = {{0, 20, 26, 28}, {1, 28, 34, 36}, {2, 26, 26, 28}, {3, 34, 34, 36}, {8, 38, 38, 38}};
  for (const auto& c : cases) {
    LASheader header;
    LASpoint rgb_point, nir_point, raw_point;
    ASSERT_TRUE(rgb_point.init(&header, c.format, c.length));
    ASSERT_TRUE(nir_point.init(&header, c.format, c.length));
    ASSERT_TRUE(raw_point.init(&header, c.format, c.length));
    // Recorded before the raw kind's update, to show that kind leaves it as it was.
    const bool had_rgb = rgb_point.has_rgb;
    EXPECT_TRUE(LASlayerAddRGBCompressed(&header).update_laspoint(&header, &rgb_point));
    EXPECT_TRUE(LASlayerAddNIRCompressed(&header).update_laspoint(&header, &nir_point));
    EXPECT_TRUE(LASlayerAddRGBRaw(&header).update_laspoint(&header, &raw_point));
    EXPECT_EQ(rgb_point.record_size, c.rgb_size) << (int)c.format;
    EXPECT_TRUE(rgb_point.has_rgb);
    EXPECT_EQ(rgb_point.has_nir, c.format == 8);
    EXPECT_EQ(nir_point.record_size, c.nir_size) << (int)c.format;
    EXPECT_TRUE(nir_point.has_rgb && nir_point.has_nir);
    // The raw RGB kind leaves the record size and has_rgb of every format untouched.
    EXPECT_EQ(raw_point.record_size, c.length);
    EXPECT_EQ(raw_point.has_rgb, had_rgb);
  }
}

// ------------------------------------------------------------ own headers

TEST(ColourHeaders, SettingsAreReadAndExtraBytesSkipped) {
  LASheader header;
  layfix::Layer raw = layfix::rgb_raw({});
  // lower_byte_zero 1; the default offset_to_data is 3, two bytes of offset and one setting.
  raw.specialized = layfix::byte_settings({1});  // offset_to_data 3
  layrt::Loaded r(raw.bytes(), header);
  ASSERT_TRUE(r.layer) << r.messages;
  EXPECT_TRUE(dynamic_cast<LASlayerAddRGBRaw&>(*r.layer).lower_byte_zero);

  layfix::Layer rgb = layfix::rgb({}, false, true, true);
  // Settings 0, 2 and 3: both bytes off, lower byte on and zero ignored (each nonzero byte counts
  // as true); offset_to_data 8 is 5 plus the three extra bytes.
  rgb.specialized = layfix::byte_settings({0, 2, 3}, 8, "abc");
  layrt::Loaded c(rgb.bytes(), header);
  ASSERT_TRUE(c.layer) << c.messages;
  const auto& loaded = dynamic_cast<LASlayerAddRGBCompressed&>(*c.layer);
  EXPECT_FALSE(loaded.uses_both_bytes);
  EXPECT_TRUE(loaded.uses_lower_byte);
  EXPECT_TRUE(loaded.zero_ignored);
  // The extra bytes were skipped: the reader ended at the record's end.
  EXPECT_EQ(c.stream.tell(), (I64)c.bytes.size());

  // Both bytes on and zero ignored, in the fixture's own header without extra bytes.
  layfix::Layer nir = layfix::nir({}, true, false, true);
  layrt::Loaded n(nir.bytes(), header);
  ASSERT_TRUE(n.layer) << n.messages;
  const auto& loaded_nir = dynamic_cast<LASlayerAddNIRCompressed&>(*n.layer);
  EXPECT_TRUE(loaded_nir.uses_both_bytes);
  EXPECT_TRUE(loaded_nir.zero_ignored);
}

// What a layer writes of its settings is what it reads back.
TEST(ColourHeaders, WrittenSettingsReadBack) {
  LASheader header;
  LASlayerAddRGBCompressed rgb(&header);
  rgb.uses_both_bytes = false;
  rgb.zero_ignored = true;
  LASlayerAddRGBRaw raw(&header);
  raw.lower_byte_zero = true;
  // Buffered with no points, so the record holds the settings the layer writes.
  const std::string rgb_record = layrt::write(rgb, false, 0, [](int, LASpoint&) {}, [](int, LASpoint&) {});
  const std::string raw_record = layrt::write(raw, false, 0, [](int, LASpoint&) {}, [](int, LASpoint&) {});
  // The first five bytes of `rest` are the specialized header of the coded kind; the point data
  // follow.
  EXPECT_EQ(layfix::parse_layer(rgb_record, 0).rest.substr(0, 5), layfix::byte_settings({0, 0, 1}));
  // The raw kind writes only its header when there are no points.
  EXPECT_EQ(layfix::parse_layer(raw_record, 0).rest, layfix::byte_settings({1}));
}

struct BadHeader {
  const char* name;
  layfix::Layer layer;
  std::string messages;
};

void PrintTo(const BadHeader& c, std::ostream* os) { *os << c.name; }

class BadColourHeader : public HaltingOff<::testing::TestWithParam<BadHeader>> {};

TEST_P(BadColourHeader, IsRefusedWhenLoaded) {
  const BadHeader& c = GetParam();
  LASheader header;
  layrt::Loaded loaded(c.layer.bytes(), header, false);
  EXPECT_FALSE(loaded.layer);
  // The kind's error first, then the general loading error.
  EXPECT_EQ(loaded.messages, c.messages + "ERROR: loading specialized header for LASlayer\n");
}

INSTANTIATE_TEST_SUITE_P(
    Records, BadColourHeader,
    ::testing::Values(
        BadHeader{"rgb_raw_offset_to_data_2", layfix::with_specialized(layfix::rgb_raw({}), layfix::byte_settings({0}, 2)),
                  "ERROR: layer add RGB raw specialized has offset_to_data 2 < 3\n"},
        BadHeader{"rgb_raw_ends_in_offset_to_data", layfix::with_specialized(layfix::rgb_raw({}), ""),
                  "ERROR: reading layer add RGB raw specialized offset_to_data\n"},
        BadHeader{"rgb_raw_ends_in_lower_byte_zero", layfix::with_specialized(layfix::rgb_raw({}), std::string("\x03\x00", 2)),
                  "ERROR: reading layer add RGB raw specialized header lower_byte_zero\n"},
        BadHeader{"rgb_raw_ends_in_extra_bytes", layfix::with_specialized(layfix::rgb_raw({}), layfix::byte_settings({0}, 9)),
                  "ERROR: reading layer add RGB raw extra bytes\n"},
        BadHeader{"rgb_offset_to_data_4", layfix::with_specialized(layfix::rgb({}), layfix::byte_settings({1, 0, 0}, 4)),
                  "ERROR: layer add RGB compressed specialized has offset_to_data 4 < 5\n"},
        BadHeader{"rgb_ends_in_uses_both_bytes", layfix::with_specialized(layfix::rgb({}), std::string("\x05\x00", 2)),
                  "ERROR: reading layer add RGB compressed specialized header uses_both_bytes\n"},
        BadHeader{"rgb_ends_in_uses_lower_byte", layfix::with_specialized(layfix::rgb({}), std::string("\x05\x00\x01", 3)),
                  "ERROR: reading layer add RGB compressed specialized header uses_lower_byte\n"},
        BadHeader{"rgb_ends_in_zero_ignored", layfix::with_specialized(layfix::rgb({}), std::string("\x05\x00\x01\x00", 4)),
                  "ERROR: reading layer add RGB compressed specialized header zero_ignored\n"},
        BadHeader{"rgb_ends_in_extra_bytes", layfix::with_specialized(layfix::rgb({}), layfix::byte_settings({1, 0, 0}, 6)),
                  "ERROR: reading layer add RGB compressed extra bytes\n"},
        BadHeader{"nir_offset_to_data_3", layfix::with_specialized(layfix::nir({}), layfix::byte_settings({1, 0, 0}, 3)),
                  "ERROR: layer add NIR compressed specialized has offset_to_data 3 < 5\n"},
        BadHeader{"nir_ends_in_offset_to_data", layfix::with_specialized(layfix::nir({}), "\x05"),
                  "ERROR: reading layer add NIR compressed specialized offset_to_data\n"},
        BadHeader{"nir_ends_in_zero_ignored", layfix::with_specialized(layfix::nir({}), std::string("\x05\x00\x01\x00", 4)),
                  "ERROR: reading layer add NIR compressed specialized header zero_ignored\n"},
        BadHeader{"nir_ends_in_extra_bytes", layfix::with_specialized(layfix::nir({}), layfix::byte_settings({1, 0, 0}, 7, "x")),
                  "ERROR: reading layer add NIR compressed extra bytes\n"}),
    [](const ::testing::TestParamInfo<BadHeader>& info) { return std::string(info.param.name); });

// A coded layer without the four bytes that start its code is refused when
// started; raw colours that end early throw as the streams do.
class ColourData : public HaltingOff<> {};

TEST_F(ColourData, EndingEarly) {
  LASheader header;
  layfix::Layer rgb = layfix::rgb({});
  // Three bytes, one short of the four that start the code, so loading fails.
  rgb.point_data.resize(3);
  layrt::Loaded started(rgb.bytes(), header);
  EXPECT_FALSE(started.layer);
  EXPECT_EQ(started.messages, "ERROR: reading start of pointwise code\n");

  // Two raw colours, cut to 11 bytes: the first reads whole and the second runs out.
  layfix::Layer raw = layfix::rgb_raw({{1, 2, 3}, {4, 5, 6}});
  raw.point_data.resize(11);
  layrt::Loaded loaded(raw.bytes(), header);
  ASSERT_TRUE(loaded.layer) << loaded.messages;
  LASpoint point;
  // Format 2 points of 26 bytes, which carry RGB.
  ASSERT_TRUE(point.init(&header, (U8)2, (U16)26));
  ASSERT_TRUE(loaded.layer->read_point(&point));
  // The first colour came through whole: its blue is 3.
  EXPECT_EQ(point.rgb[2], 3);
  int thrown = 0;
  try {
    loaded.layer->read_point(&point);
  } catch (int code) {
    // The streams throw EOF as an int when the data end.
    thrown = code;
  }
  EXPECT_EQ(thrown, EOF);
}

}  // namespace
