// The text reader: every letter of a parse string as a column is read, with
// its range messages; the checks of a parse string and of column
// descriptions; the point type, version and records that the header gets;
// PTS and PTX headers; the populate pass; scale factors and offsets; lines
// longer than the block; standard input read once; reopening and seeking.
#include "formats/lasreader_txt.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formats/lastextrecords.hpp"
#include "support/halting_off.hpp"
#include "support/temp_dir.hpp"
#include "support/txt_fixture.hpp"
#include "support/today.hpp"

namespace {

// Sets up one reader for a case. Fields left at their defaults are not passed to a setter, so the
// reader keeps its own choice. The cases fill it with designated initializers.
struct Options {
  // Null lets the reader choose, from a column description or its default 'xyz', the string named
  // in PopulatePass's message for a file whose only line fails.
  const char* parse = nullptr;
  // The number of leading lines open skips before any point or column description is looked for.
  I32 skip = 0;
  // When true, open reads every line once to count points and fill the header before the first
  // point is handed out.
  bool populate = false;
  bool pts = false, ptx = false, ptx_transform = false;
  // Zero lets the reader choose from the parse string. PointTypeAndVersion shows that 3 is
  // honoured and 5 makes open fail with no message.
  U8 point_type = 0;
  // Added in order by configure, which renames them when there is more than one.
  std::vector<LASreaderTXT::Attribute> attributes = {};
  // Each is passed as a pointer to three values. In ScaleFactorsAndOffsets a zero entry (y scale
  // 0) leaves the reader's own 0.01 for that axis.
  std::optional<std::array<F64, 3>> scale = {}, offset = {};
  // These replace a PTS record's intensity mapping: "user intensity after PTS" turns 5 into (5 +
  // 10) × 2 = 30, not 5 + 2048.
  std::optional<F32> translate_intensity = {}, scale_intensity = {};
};

// What opening and reading to the end gave.
struct Read {
  // Held by pointer so a Read can be returned and the reader's header and members inspected
  // afterwards.
  std::unique_ptr<LASreaderTXT> reader;
  // The result of open; points are read only when it is true.
  bool opened = false;
  // Everything written to standard error during open and the reading that follows, compared
  // exactly by the cases.
  std::string err;
  // Copies of reader.point taken after each successful read_point.
  std::vector<LASpoint> points;
};

// Applies the set options before open: PTS/PTX modes, intensity mapping, attributes, then scale
// factors and offsets. Every setter is reached only through an engaged optional or a true flag.
void configure(LASreaderTXT& reader, const Options& s) {
  if (s.pts) reader.set_pts(true);
  if (s.ptx) reader.set_ptx(true);
  if (s.ptx_transform) reader.set_ptx_transform(true);
  if (s.translate_intensity) reader.set_translate_intensity(*s.translate_intensity);
  if (s.scale_intensity) reader.set_scale_intensity(*s.scale_intensity);
  // Attributes are added in vector order, so index k in a parse string ("xyz1", "xyz(12)") is the
  // k-th one given.
  for (size_t k = 0; k < s.attributes.size(); k++) {
    const LASreaderTXT::Attribute& a = s.attributes[k];
    // Several told apart by their index: attributes of one name are renamed.
    const std::string name = s.attributes.size() > 1 ? a.name + std::to_string(k) : a.name;
    reader.add_attribute(a.data_type, name.c_str(), a.description.c_str(), a.scale, a.offset, a.pre_scale,
                         a.pre_offset, a.no_data);
  }
  // data() gives the three F64 values in x, y, z order that the setter reads.
  if (s.scale) reader.set_scale_factor(s.scale->data());
  if (s.offset) reader.set_offset(s.offset->data());
}

// Calls read_point until it returns false and copies reader.point each time, since the reader
// refills that one member for every point.
std::vector<LASpoint> read_rest(LASreaderTXT& reader) {
  std::vector<LASpoint> points;
  while (reader.read_point()) points.push_back(reader.point);
  return points;
}

// Each test gets its own TempDir, and every read rewrites p.txt in it, so a test can call read
// many times with different text.
class TextReaderTest : public HaltingOff<> {
 protected:
  TempDir temp;

  // The single input file all read calls write and open.
  std::string path() const { return temp.file("p.txt"); }

  // Writes the text, makes and configures a fresh reader, then opens and reads to the end.
  // Messages from both open and reading end up in err.
  Read read(const std::string& text, const Options& setup = {}) {
    temp.write("p.txt", text);
    Read r;
    r.reader = std::make_unique<LASreaderTXT>(nullptr);
    configure(*r.reader, setup);
    // Capture starts before open because open itself writes messages, such as the detected column
    // description or the populate count.
    testing::internal::CaptureStderr();
    // Arguments are name, point type, parse string, lines to skip and populate flag, in the order
    // the other direct open calls in this file use.
    r.opened = r.reader->open(path().c_str(), setup.point_type, setup.parse, setup.skip, setup.populate);
    if (r.opened) r.points = read_rest(*r.reader);
    // Reached whether or not open succeeded, so the capture always ends and err holds the refusal
    // message.
    r.err = testing::internal::GetCapturedStderr();
    return r;
  }
};

// An attribute named "a" described as "d", with scale and pre-scale 1 and offsets 0 by default.
// The type number is as in the Attributes cases: 1 is U8, 2 I8, 3 U16, 4 I16, 5 U32, 6 I32, 9 F32,
// 10 F64.
LASreaderTXT::Attribute attribute(I32 type, F64 scale = 1.0, F64 offset = 0.0, F64 pre_scale = 1.0,
                                  F64 pre_offset = 0.0) {
  return {type, "a", "d", scale, offset, pre_scale, pre_offset, 2e307};
}

// Turns the three coordinates into one array so a case compares them in one EXPECT_EQ.
std::array<F64, 3> xyz_of(const LASpoint& p) { return {p.get_x(), p.get_y(), p.get_z()}; }
std::array<U16, 3> rgb_of(const LASpoint& p) { return {p.rgb[0], p.rgb[1], p.rgb[2]}; }

// ------------------------------------------------------------------ letters

// One line read with each letter: the field it fills and the messages.
TEST_F(TextReaderTest, EveryLetter) {
  using Check = std::function<void(const LASpoint&)>;
  // One line of input per case; check inspects the single point read from it, and err is the exact
  // standard error expected, empty for none.
  struct Case {
    const char* name;
    Options setup;
    std::string line;
    Check check;
    std::string err;
  } cases[] = {
      {"separators mixed", {.parse = "xyz"}, "1, 2;3", [](const LASpoint& p) { EXPECT_EQ(xyz_of(p), (std::array<F64, 3>{1, 2, 3})); }, ""},
      {"tabs and blanks", {.parse = "xyz"}, "\t 1 ,\t2 3.5", [](const LASpoint& p) {
         // Blanks and tabs around a comma act as one separator, so "1 ,\t2" gives two columns, not
         // an empty one between.
         EXPECT_EQ(xyz_of(p), (std::array<F64, 3>{1, 2, 3.5}));
       }, ""},
      {"gps time", {.parse = "txyz"}, "123456.789012 1 2 3", [](const LASpoint& p) { EXPECT_EQ(p.gps_time, 123456.789012); }, ""},
      {"skipped columns", {.parse = "xsysz"}, "1 a 2 b 3", [](const LASpoint& p) { EXPECT_EQ(xyz_of(p), (std::array<F64, 3>{1, 2, 3})); }, ""},
      {"intensity rounded half up after its scale", {.parse = "xyzi", .scale_intensity = 2.0f}, "1 2 3 8.75",
       [](const LASpoint& p) { EXPECT_EQ(p.intensity, 18); }, ""},
      {"intensity above its range", {.parse = "xyzi"}, "1 2 3 70000", [](const LASpoint& p) { EXPECT_EQ(p.intensity, 65535); },
       "WARNING: intensity 70000.000000 is out of range [0.000000,65535.500000]\n"},
      {"intensity below its range", {.parse = "xyzi"}, "1 2 3 -5", [](const LASpoint& p) { EXPECT_EQ(p.intensity, 0); },
       "WARNING: intensity -5.000000 is out of range [0.000000,65535.500000]\n"},
      {"intensity NaN", {.parse = "xyzi"}, "1 2 3 nan", [](const LASpoint& p) { EXPECT_EQ(p.intensity, 0); },
       "WARNING: intensity nan is out of range [0.000000,65535.500000]\n"},
      {"PTS intensity -5", {.parse = "xyzi", .pts = true}, "1\n1 2 3 -5", [](const LASpoint& p) { EXPECT_EQ(p.intensity, 2043); }, ""},
      {"PTS intensity -2048", {.parse = "xyzi", .pts = true}, "1\n1 2 3 -2048", [](const LASpoint& p) { EXPECT_EQ(p.intensity, 0); }, ""},
      {"PTS intensity 2047", {.parse = "xyzi", .pts = true}, "1\n1 2 3 2047", [](const LASpoint& p) { EXPECT_EQ(p.intensity, 4095); }, ""},
      {"PTX intensity 0.5", {.parse = "xyzi", .ptx = true}, txtfix::ptx_header({1, 1}) + "1 2 3 0.5",
       [](const LASpoint& p) { EXPECT_EQ(p.intensity, 2048); }, ""},
      {"user intensity after PTS", {.parse = "xyzi", .pts = true, .translate_intensity = 10.0f, .scale_intensity = 2.0f},
       "1\n1 2 3 5", [](const LASpoint& p) { EXPECT_EQ(p.intensity, 30); }, ""},
      {"scan angle rank", {.parse = "xyza"}, "1 2 3 -12.5", [](const LASpoint& p) { EXPECT_EQ(p.scan_angle_rank, -13); }, ""},
      {"scan angle clamped", {.parse = "xyza"}, "1 2 3 200", [](const LASpoint& p) { EXPECT_EQ(p.scan_angle_rank, 127); },
       "WARNING: scan angle 200.000000 is out of range [-128.000000,127.000000]\n"},
      {"extended scan angle", {.parse = "xyzoa"}, "1 2 3 0 -0.6", [](const LASpoint& p) {
         // The extended angle is kept in steps of 0.006 degrees, so -0.6 / 0.006 = -100; the
         // legacy rank rounds -0.6 to -1.
         EXPECT_EQ(p.extended_scan_angle, -100);
         EXPECT_EQ(p.scan_angle_rank, -1);
       }, ""},
      {"returns", {.parse = "xyzrn"}, "1 2 3 2 3", [](const LASpoint& p) {
         EXPECT_EQ(p.get_return_number(), 2);
         EXPECT_EQ(p.get_number_of_returns(), 3);
       }, ""},
      {"returns beyond three bits", {.parse = "xyzrn"}, "1 2 3 9 12", [](const LASpoint& p) {
         // Legacy returns have three bits, so 9 and 12 both become 7, each with its own warning.
         EXPECT_EQ(p.get_return_number(), 7);
         EXPECT_EQ(p.get_number_of_returns(), 7);
       },
       "WARNING: return number 9 is larger than 7. clamping ...\n"
       "WARNING: number of returns of given pulse 12 is larger than 7. clamping ...\n"},
      {"negative returns", {.parse = "xyzrn"}, "1 2 3 -1 -2", [](const LASpoint& p) {
         EXPECT_EQ(p.get_return_number(), 0);
         EXPECT_EQ(p.get_number_of_returns(), 0);
       },
       "WARNING: return number -1 is negative. zeroing ...\n"
       "WARNING: number of returns of given pulse -2 is negative. zeroing ...\n"},
      {"extended returns", {.parse = "xyzorn"}, "1 2 3 0 9 12", [](const LASpoint& p) {
         // The extended fields hold up to 15, so 9 and 12 are kept as given.
         EXPECT_EQ(p.get_extended_return_number(), 9);
         EXPECT_EQ(p.get_extended_number_of_returns(), 12);
         // The legacy fields follow, as a LAS 1.4 file's would.
         EXPECT_EQ(p.get_number_of_returns(), 7);
         EXPECT_EQ(p.get_return_number(), 6);
       }, ""},
      {"extended returns beyond four bits", {.parse = "xyzor"}, "1 2 3 0 17", [](const LASpoint& p) {
         // 17 is over the four-bit maximum of the extended return number, so it becomes 15.
         EXPECT_EQ(p.get_extended_return_number(), 15);
       }, "WARNING: return number 17 is larger than 15. clamping ...\n"},
      {"echo 2", {.parse = "xyzE"}, "1 2 3 2", [](const LASpoint& p) {
         // Echo code 2 gives return 2 of 3.
         EXPECT_EQ(p.get_return_number(), 2);
         EXPECT_EQ(p.get_number_of_returns(), 3);
       }, ""},
      {"echo 3", {.parse = "xyzE"}, "1 2 3 3", [](const LASpoint& p) {
         // Echo code 3 gives return 2 of 2, unlike code 2's 2 of 3.
         EXPECT_EQ(p.get_return_number(), 2);
         EXPECT_EQ(p.get_number_of_returns(), 2);
       }, ""},
      {"echo out of range", {.parse = "xyzE"}, "1 2 3 7", [](const LASpoint& p) {
         // After the warning, an out-of-range code leaves the same fields as code 2 does.
         EXPECT_EQ(p.get_return_number(), 2);
         EXPECT_EQ(p.get_number_of_returns(), 3);
       }, "WARNING: terrasolid echo encoding 7 is out of range of 0 to 3\n"},
      {"echo on a LAS 1.4 point", {.parse = "xyzoE"}, "1 2 3 0 1", [](const LASpoint& p) {
         // On a point with 'o' the echo code fills the extended fields, and the legacy count
         // follows them (2).
         EXPECT_EQ(p.get_extended_return_number(), 1);
         EXPECT_EQ(p.get_extended_number_of_returns(), 2);
         EXPECT_EQ(p.get_number_of_returns(), 2);
       }, ""},
      {"class clamped to 31", {.parse = "xyztc"}, "1 2 3 0 40", [](const LASpoint& p) { EXPECT_EQ(p.get_classification(), 31); },
       "WARNING: classification 40 is larger than 31. clamping ...\n"},
      {"class negative", {.parse = "xyzc"}, "1 2 3 -3", [](const LASpoint& p) { EXPECT_EQ(p.get_classification(), 0); },
       "WARNING: classification -3 is negative. zeroing ...\n"},
      {"extended class", {.parse = "xyzoc"}, "1 2 3 0 40", [](const LASpoint& p) {
         // 40 is kept in the extended field; the legacy five-bit classification reads 0 here, not
         // 40 or 31.
         EXPECT_EQ(p.extended_classification, 40);
         EXPECT_EQ(p.get_classification(), 0);
       }, ""},
      {"extended class clamped", {.parse = "xyzoc"}, "1 2 3 0 300", [](const LASpoint& p) {
         // The extended classification is eight bits, so 300 becomes 255.
         EXPECT_EQ(p.extended_classification, 255);
       }, "WARNING: classification 300 is larger than 255. clamping ...\n"},
      {"colour and NIR", {.parse = "xyzRGBI"}, "1 2 3 1 2 70000 4", [](const LASpoint& p) {
         EXPECT_EQ((std::array<U16, 4>{p.rgb[0], p.rgb[1], p.rgb[2], p.rgb[3]}), (std::array<U16, 4>{1, 2, 65535, 4}));
       }, "WARNING: RGB blue 70000 is out of range [0,65535]\n"},
      {"user data, source, flags", {.parse = "xyzupedhkgo"}, "1 2 3 200 65535 1 1 1 1 1 1", [](const LASpoint& p) {
         // Each letter in "upedhkgo" takes one column, in order: user data, source ID, edge, scan
         // direction, withheld, keypoint, synthetic and overlap.
         EXPECT_EQ(p.user_data, 200);
         EXPECT_EQ(p.point_source_ID, 65535);
         EXPECT_EQ(p.get_edge_of_flight_line(), 1);
         EXPECT_EQ(p.get_scan_direction_flag(), 1);
         EXPECT_EQ(p.get_withheld_flag(), 1);
         EXPECT_EQ(p.get_keypoint_flag(), 1);
         EXPECT_EQ(p.get_synthetic_flag(), 1);
         EXPECT_EQ(p.get_extended_overlap_flag(), 1);
         // Withheld, keypoint, synthetic and overlap set together give all four low flag bits,
         // 0x0F.
         EXPECT_EQ(p.get_extended_classification_flags(), 0x0F);
       }, ""},
      {"ranges of small fields", {.parse = "xyzuegl"}, "1 2 3 -1 2 5 4", [](const LASpoint& p) {
         // Each small field is clamped to the nearest end of its range: -1 to 0, 2 and 5 to 1,
         // channel 4 to 3, with one warning each.
         EXPECT_EQ(p.user_data, 0);
         EXPECT_EQ(p.get_edge_of_flight_line(), 1);
         EXPECT_EQ(p.get_synthetic_flag(), 1);
         EXPECT_EQ(p.get_extended_scanner_channel(), 3);
       },
       "WARNING: user data -1 is out of range [0,255]\n"
       "WARNING: edge of flight line 2 is out of range [0,1]\n"
       "WARNING: synthetic flag 5 is out of range [0,1]\n"
       "WARNING: scanner channel 4 is out of range [0,3]\n"},
      {"hexadecimal colour in quotes", {.parse = "xyzH"}, "1 2 3 \"FF8000\"", [](const LASpoint& p) {
         // The quotes are dropped, and each pair of hex digits is one channel kept at 8-bit size:
         // FF, 80, 00 give 255, 128, 0.
         EXPECT_EQ(rgb_of(p), (std::array<U16, 3>{255, 128, 0}));
       }, ""},
      {"hexadecimal intensity", {.parse = "xyzJi"}, "1 2 3 800000 7", [](const LASpoint& p) { EXPECT_EQ(p.intensity, 7); }, ""},
      {"hexadecimal intensity alone", {.parse = "xyzJ"}, "1 2 3 ffffff", [](const LASpoint& p) { EXPECT_EQ(p.intensity, 255); }, ""},
      {"HSV integers", {.parse = "xyz(HSV)"}, "1 2 3 120 100 100", [](const LASpoint& p) {
         // Integers are hue in degrees and saturation and value in percent; hue 120 at full
         // saturation and value is pure green at 65535.
         EXPECT_EQ(rgb_of(p), (std::array<U16, 3>{0, 65535, 0}));
       }, ""},
      {"HSV reals", {.parse = "xyz(hsv)"}, "1 2 3 0.5 1 1", [](const LASpoint& p) {
         // Reals give hue as a fraction of the circle, so 0.5 is 180 degrees, cyan.
         EXPECT_EQ(rgb_of(p), (std::array<U16, 3>{0, 65535, 65535}));
       }, ""},
      {"HSL integers", {.parse = "xyz(HSL)"}, "1 2 3 240 100 50", [](const LASpoint& p) {
         // Hue 240 with full saturation and half lightness is pure blue.
         EXPECT_EQ(rgb_of(p), (std::array<U16, 3>{0, 0, 65535}));
       }, ""},
      {"HSL over HSV", {.parse = "(HSV)xyz(hsl)"}, "0 100 100 1 2 3 0 0 0.5", [](const LASpoint& p) {
         // The later (hsl) group sets the colour after the (HSV) one: lightness 0.5 with no
         // saturation is grey at half of 65535, which is 32767.5 and stored as 32767.
         EXPECT_EQ(rgb_of(p), (std::array<U16, 3>{32767, 32767, 32767}));
       }, ""},
      {"HSV hue out of range", {.parse = "xyz(HSV)"}, "1 2 3 400 100 100", [](const LASpoint& p) {
         // The result is pure red, the colour of hue 360, not that of 400 − 360 = 40.
         EXPECT_EQ(rgb_of(p), (std::array<U16, 3>{65535, 0, 0}));
       }, "WARNING: HSV hue 400 is out of range [0,360]\n"},
      {"HSL lightness out of range", {.parse = "xyz(hsl)"}, "1 2 3 0 0 1.5", [](const LASpoint& p) {
         // Lightness above 1 gives white after the warning.
         EXPECT_EQ(rgb_of(p), (std::array<U16, 3>{65535, 65535, 65535}));
       }, "WARNING: HSL lightness 1.500000 is out of range [0.000000,1.000000]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case's line gets its newline here, so the cases read one complete line.
    const Read r = read(c.line + "\n", c.setup);
    ASSERT_TRUE(r.opened) << r.err;
    EXPECT_EQ(r.err, c.err);
    ASSERT_EQ(r.points.size(), 1u);
    c.check(r.points[0]);
  }
}

// Extra-bytes attributes by digit and by bracket, with pre-scale and
// pre-offset, the descriptor's scale and offset, and the clamps by type.
TEST_F(TextReaderTest, Attributes) {
  // One attribute case: the descriptors given, the parse string naming a column by digit or
  // bracket, and which descriptor's stored bytes are checked.
  struct Case {
    const char* name;
    std::vector<LASreaderTXT::Attribute> attributes;
    const char* parse;
    std::string line;
    // Index into the header's descriptors and attribute_starts, the same index the parse string
    // names.
    I32 index;
    F64 raw;  // the value as stored, before the descriptor's scale and offset
    std::string err;
  } cases[] = {
      {"U8", {attribute(1)}, "xyz0", "1 2 3 17.5", 0, 18, ""},
      {"U8 clamped", {attribute(1)}, "xyz0", "1 2 3 300", 0, 255,
       "WARNING: attribute 0 of type U8 is 300. clamped to [0 255] range.\n"},
      {"I8 clamped", {attribute(2)}, "xyz0", "1 2 3 -300", 0, -128,
       "WARNING: attribute 0 of type I8 is -300. clamped to [-128 127] range.\n"},
      {"U16 with scale", {attribute(3, 0.01)}, "xyz0", "1 2 3 12.345", 0, 1235, ""},
      {"I16 with offset and scale", {attribute(4, 0.1, 100)}, "xyz0", "1 2 3 95", 0, -50, ""},
      {"U32 negative is 0", {attribute(5)}, "xyz0", "1 2 3 -7", 0, 0, ""},
      {"U32 saturates", {attribute(5)}, "xyz0", "1 2 3 1e12", 0, 4294967295.0, ""},
      {"I32 saturates", {attribute(6)}, "xyz0", "1 2 3 -1e12", 0, -2147483648.0, ""},
      {"F32 ignores the descriptor's scale", {attribute(9, 0.01)}, "xyz0", "1 2 3 1.25", 0, 1.25, ""},
      {"F64 after pre-scale and pre-offset", {attribute(10, 1, 0, 2, 1)}, "xyz0", "1 2 3 5", 0, 9, ""},
      {"second by digit", {attribute(1), attribute(10)}, "xyz1", "1 2 3 0.1", 1, 0.1, ""},
      {"twelfth by bracket", std::vector<LASreaderTXT::Attribute>(13, attribute(10)), "xyz(12)", "1 2 3 8", 12, 8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options setup;
    setup.parse = c.parse;
    setup.attributes = c.attributes;
    const Read r = read(c.line + "\n", setup);
    ASSERT_TRUE(r.opened) << r.err;
    EXPECT_EQ(r.err, c.err);
    ASSERT_EQ(r.points.size(), 1u);
    // Descriptors live in the reader's header, which outlives the read.
    const LASheader& h = r.reader->header;
    ASSERT_EQ(h.number_of_attributes, (I32)c.attributes.size());
    // The point record is the 20 bytes of point type 0 plus the extra bytes of all attributes.
    EXPECT_EQ(h.point_data_record_length, 20 + h.get_attributes_size());
    const LASattributeDescriptor& d = h.attributes[c.index];
    // The attribute's bytes begin at its start offset within the point's extra bytes.
    const U8* at = r.points[0].extra_bytes + h.attribute_starts[c.index];
    F64 raw = 0;
    // Reads the stored value at the width and signedness the descriptor gives; every type other
    // than the seven listed is read as F64.
    switch (d.get_type()) {
      case LAS_ATTRIBUTE_U8: raw = *at; break;
      case LAS_ATTRIBUTE_I8: raw = (I8)*at; break;
      case LAS_ATTRIBUTE_U16: raw = las_load<U16>(at); break;
      case LAS_ATTRIBUTE_I16: raw = las_load<I16>(at); break;
      case LAS_ATTRIBUTE_U32: raw = las_load<U32>(at); break;
      case LAS_ATTRIBUTE_I32: raw = las_load<I32>(at); break;
      case LAS_ATTRIBUTE_F32: raw = las_load<F32>(at); break;
      default: raw = las_load<F64>(at); break;
    }
    EXPECT_EQ(raw, c.raw);
    // The only point is the minimum and maximum, and the record says so.
    EXPECT_TRUE(d.has_min() && d.has_max());
    // The LAS extra-bytes record, user "LASF_Spec" and ID 4, which the reader adds for the
    // attributes.
    const LASvlrRecord* record = h.get_vlr("LASF_Spec", 4);
    ASSERT_NE(record, nullptr);
    // Each descriptor takes 192 bytes in that record.
    ASSERT_EQ(record->record_length_after_header, 192 * h.number_of_attributes);
    // The record's payload matches the header's descriptor array byte for byte, including the
    // minimum and maximum set while reading.
    EXPECT_EQ(std::memcmp(record->data, h.attributes, record->record_length_after_header), 0);
  }
}

TEST_F(TextReaderTest, AttributeMessages) {
  // Type 7 is accepted when added but warns at the first line, so no line parses and open fails.
  Options u64;
  u64.parse = "xyz0";
  u64.attributes = {attribute(7)};
  Read r = read("1 2 3 4\n", u64);
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.err,
            "WARNING: attribute 0 not (yet) implemented.\n"
            "WARNING: cannot parse '1 2 3 4' with 'xyz0'. skipping ...\n"
            "ERROR: could not parse any lines with 'xyz0'\n");

  Options bad_type;
  // Type 0 is refused at open, by attribute name, before any line is read.
  bad_type.attributes = {attribute(0)};
  r = read("1 2 3\n", bad_type);
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.err, "ERROR: initializing attribute a\n");

  LASreaderTXT reader(nullptr);
  // A null name gives the default "attribute k"; all MAX_ATTRIBUTES additions succeed.
  for (int k = 0; k < LASreaderTXT::MAX_ATTRIBUTES; k++) EXPECT_TRUE(reader.add_attribute(1, nullptr));
  EXPECT_EQ(reader.attributes[31].name, "attribute 31");
  testing::internal::CaptureStderr();
  // The thirty-third is refused with a message naming it and the limit of 32.
  EXPECT_FALSE(reader.add_attribute(1, "one too many"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: cannot add attribute 'one too many'. at most 32 attributes are supported.\n");
}

// Lines that do not parse are skipped with a warning; empty and blank lines
// are nothing, and say nothing.
TEST_F(TextReaderTest, UnparsableLines) {
  // "1 2 3" has too few columns, "1 2 3 4\r\n" parses with its carriage return, "x" and "FF" are
  // no numbers, and the empty and blank lines say nothing: two points are left.
  Options xyzi;
  xyzi.parse = "xyzi";
  // The last line has no newline and is still read, and warned about.
  Read r = read("1 2 3\n1 2 3 4\r\nx 2 3 4\n\n \t\n5 6 7 8\n1 2 3 FF", xyzi);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.points.size(), 2u);
  EXPECT_EQ(r.err,
            "WARNING: cannot parse '1 2 3' with 'xyzi'. skipping ...\n"
            "WARNING: cannot parse 'x 2 3 4' with 'xyzi'. skipping ...\n"
            "WARNING: cannot parse '1 2 3 FF' with 'xyzi'. skipping ...\n");

  // A skipped column must still exist: trailing blanks and a tab do not make a fourth column, and
  // the message shows the line with them.
  Options s;
  s.parse = "xyzs";
  r = read("1 2 3\n1 2 3 \t \n", s);
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.err,
            "WARNING: cannot parse '1 2 3' with 'xyzs'. skipping ...\n"
            "WARNING: cannot parse '1 2 3 \t ' with 'xyzs'. skipping ...\n"
            "ERROR: could not parse any lines with 'xyzs'\n");
  // A comma there ends the third column: the fourth is empty, and skipped.
  r = read("1 2 3 , \n", s);
  // The comma ends the third column, so an empty fourth exists for 's' and the line gives a point
  // with no message.
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.points.size(), 1u);
  EXPECT_EQ(r.err, "");

  // A hexadecimal column shorter than six characters at the end of a line.
  s.parse = "xyzH";
  // Both lines have a hex column of four characters, with or without quotes, so neither gives a
  // point and open fails.
  r = read("1 2 3 FF80\n1 2 3 \"FF80\"\n", s);
  EXPECT_FALSE(r.opened);
}

// ------------------------------------------------------------------ checks

TEST_F(TextReaderTest, ParseStringRefused) {
  // Each case is refused at open with its message; attributes is how many are described, so "xyz3"
  // with three (indices 0 to 2) names one too many.
  struct Case {
    const char* parse;
    I32 attributes;
    std::string err;
  } cases[] = {
      {"xyzq", 0, "ERROR: unknown symbol 'q' in parse string. valid are" + las_parse_reader_help() + "\n"},
      {"xyz3", 3, "ERROR: extra bytes attribute '3' was not described.\n"},
      {"xyz(12", 13, "ERROR: extra bytes attribute '12' misses closing bracket.\n"},
      {"xyz(", 13, "ERROR: parse string opening bracket '(' misses extra bytes index.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parse);
    Options s;
    s.parse = c.parse;
    // All described attributes are U8; only their count matters to these checks.
    s.attributes.assign((size_t)c.attributes, attribute(1));
    const Read r = read("1 2 3 4\n", s);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.err, c.err);
  }
}

// A first line of column names becomes the parse string and is not a point; the data line has 22
// values, enough for the longest parse string here.
TEST_F(TextReaderTest, ColumnDescriptions) {
  struct Case {
    const char* name;
    const char* given;
    std::string first_line;
    std::string err;
    bool opened;
    U8 point_type;
  } cases[] = {
      {"plain", nullptr, "x,y,z,intensity", "Column description detected. Parse string is xyzi\n", true, 0},
      {"every word", nullptr,
       "gps_time x y z intensity scan_angle point_source_id classification user_data return_number "
       "number_of_returns edge_of_flight_line scan_direction_flag withheld_flag keypoint_flag synthetic_flag skip "
       "overlap_flag scanner_channel R G B",
       "Column description detected. Parse string is txyziapcurnedhkgsolRGB\n", true, 7},
      {"capitals", nullptr, "X;Y;Z;INTENSITY", "Column description detected. Parse string is xyzi\n", true, 0},
      {"quoted names", nullptr, "\"X\",\"Y\",\"Z\",\"Intensity\"", "Column description detected. Parse string is xyzi\n",
       true, 0},
      {"a quoted name is one word", nullptr, "\"x\";\"y\";\"z\";\"gps time\";\"say \"\"hi\"\"\"",
       "WARNING: unknown parse item 'gps time'. skipping ...\nWARNING: unknown parse item 'say \"hi\"'. skipping ...\n"
       "Column description detected. Parse string is xyzss\n",
       true, 0},
      {"an index without a name", nullptr, ",x,y,z", "Column description detected. Parse string is sxyz\n", true, 0},
      {"empty names", nullptr, "\tx\t\"\"\ty\t \tz\t\t", "Column description detected. Parse string is sxsysz\n", true, 0},
      {"HSV group", nullptr, "x y z HSV_H HSV_S HSV_V", "Column description detected. Parse string is xyz(HSV)\n", true, 2},
      {"hsl group", nullptr, "x\ty\tz\tHSL_h\tHSL_s\tHSL_l", "Column description detected. Parse string is xyz(hsl)\n", true, 2},
      {"unknown word", nullptr, "x y z weight", "WARNING: unknown parse item 'weight'. skipping ...\n"
       "Column description detected. Parse string is xyzs\n", true, 0},
      {"user input first", "xyz", "x,y,z,intensity",
       "Column description detected. Parse string is xyzi\n"
       "WARNING: input parse string is 'xyz' but the column description produced 'xyzi'. User input has the precedence.\n",
       true, 0},
      {"the same as given", "xyzi", "x y z intensity", "Column description detected. Parse string is xyzi\n", true, 0},
      {"group not complete", nullptr, "x y z HSV_H HSV_S", "ERROR: column 'HSV_H' is not followed by 'HSV_S' and 'HSV_V'\n",
       false, 0},
      {"group not led", nullptr, "x y z HSL_S HSL_L", "ERROR: column 'HSL_S' or 'HSL_L' is not led by 'HSL_H'\n", false, 0},
      {"group out of order", nullptr, "x y z HSV_h HSV_v HSV_s",
       "ERROR: column 'HSV_h' is not followed by 'HSV_s' and 'HSV_v'\n", false, 0},
      {"too long", nullptr, "x y z" + std::string(61 * 2, ' ').replace(0, 122, std::string(61, 's') + std::string(61, ' ')),
       "", false, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This case is rebuilt here: x, y and z plus 61 "skip" words make 64 letters, one over the
    // limit of 63.
    if (std::string(c.name) == "too long") {
      c.first_line = "x y z";
      for (int k = 0; k < 61; k++) c.first_line += " skip";
      c.err = "ERROR: column description gives a parse string of 64 characters. at most 63 are supported.\n";
    }
    Options s;
    s.parse = c.given;
    std::string data = "1 1 1";
    // 1 1 1 followed by 19 zeros, so every letter of "every word" has a column.
    for (int k = 0; k < 19; k++) data += " 0";
    const Read r = read(c.first_line + "\n" + data + "\n", s);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.opened, c.opened);
    // Refused descriptions end the case; their messages were checked already.
    if (!r.opened) continue;
    // The description is no point.
    ASSERT_EQ(r.points.size(), 1u);
    EXPECT_EQ(r.points[0].get_x(), 1.0);
    // The chosen point type follows the letters: colour from RGB or an HSV/HSL group gives 2, the
    // full word list with 'o' and RGB gives 7, and the rest 0.
    EXPECT_EQ(r.reader->header.point_data_format, c.point_type);
  }
}

// ------------------------------------------------------------------ header

TEST_F(TextReaderTest, PointTypeAndVersion) {
  // One parse string, skip count and populate flag per case, with the point type, record length
  // and minor version the header must then have.
  struct Case {
    const char* parse;
    I32 skip;
    bool populate;
    U8 type;
    U16 record_length;
    U8 minor;
  } cases[] = {
      {"xyz", 0, false, 0, 20, 2},          {"xyzt", 0, false, 1, 28, 2},        {"xyzRGB", 0, false, 2, 26, 2},
      {"xyztRGB", 0, false, 3, 34, 2},      {"xyz(HSV)", 0, false, 2, 26, 2},    {"(hsl)xyz", 0, false, 2, 26, 2},
      {"xyztH", 0, false, 3, 34, 2},        {"xyzo", 0, false, 6, 30, 4},        {"xyzl", 0, false, 6, 30, 4},
      {"xyzoR", 0, false, 7, 36, 4},        {"xyzI", 0, false, 8, 38, 4},        {"xyzoI", 0, false, 8, 38, 4},
      {"xyzo", 1, false, 6, 30, 4},         {"xyzo", 0, true, 6, 30, 4},         {"xyzt", 1, false, 1, 28, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parse) + " skip " + std::to_string(c.skip) + (c.populate ? " populated" : ""));
    Options s;
    s.parse = c.parse;
    s.skip = c.skip;
    s.populate = c.populate;
    // The first line is either skipped by the count or fails to parse; the second, with seven
    // values, fits every parse string here.
    const Read r = read("skipped\n1 2 3 4 555555 6 7\n", s);
    // The line "skipped" is no point either way.
    ASSERT_TRUE(r.opened);
    const LASheader& h = r.reader->header;
    EXPECT_EQ(h.point_data_format, c.type);
    EXPECT_EQ(h.point_data_record_length, c.record_length);
    EXPECT_EQ(h.version_minor, c.minor);
    // LAS 1.4 headers are 375 bytes and LAS 1.2 headers 227 bytes.
    EXPECT_EQ(h.header_size, c.minor == 4 ? 375 : 227);
    // Points follow the header directly: none of these parse strings adds a record.
    EXPECT_EQ(h.offset_to_point_data, h.header_size);
    EXPECT_STREQ(h.generating_software, "via LASreaderTXT (251122)");
    // The creation day and year are those of the day the test runs.
    EXPECT_TRUE(today::made_today(h.file_creation_day, h.file_creation_year))
        << today::shown(h.file_creation_day, h.file_creation_year);
    // The same format code for every case, whatever the point type.
    EXPECT_EQ(r.reader->get_format(), 6);
  }
  // A point type asked for wins; one the reader cannot make fails silently.
  Options asked;
  // Type 3 is honoured for a plain "xyz" file, which alone would give type 0.
  asked.point_type = 3;
  Read r = read("1 2 3\n", asked);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.reader->header.point_data_format, 3);
  asked.point_type = 5;
  r = read("1 2 3\n", asked);
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.err, "");
}

// Scale factors by the frame's rule from the first point, offsets cut to 10^7
// units, and what the user gives.
TEST_F(TextReaderTest, ScaleFactorsAndOffsets) {
  // Scale factors and offsets come from the first point. Offsets are cut to whole multiples of
  // 10^7 units, so at 1e-7 that is 1 (12.5 becomes 12), and at 0.01 that is 100000 (500000.5
  // becomes 500000, 300 becomes 0).
  struct Case {
    const char* name;
    std::string text;
    Options setup;
    std::array<F64, 3> scale, offset;
  } cases[] = {
      {"degrees", "12.5 47.25 300\n", {}, {1e-7, 1e-7, 0.01}, {12, 47, 0}},
      {"x at 360", "360 47.25 300\n", {}, {0.01, 0.01, 0.01}, {0, 0, 0}},
      {"projected", "500000.5 4000000.25 300\n501000.5 4000000.25 300\n", {.populate = true}, {0.01, 0.01, 0.01},
       {500000, 4000000, 0}},
      {"user values", "500000.5 4000000.25 300\n", {.scale = std::array<F64, 3>{0.001, 0, 0.1}, .offset = std::array<F64, 3>{1, 2, 3}},
       {0.001, 0.01, 0.1}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = read(c.text, c.setup);
    ASSERT_TRUE(r.opened) << r.err;
    const LASheader& h = r.reader->header;
    EXPECT_EQ((std::array<F64, 3>{h.x_scale_factor, h.y_scale_factor, h.z_scale_factor}), c.scale);
    EXPECT_EQ((std::array<F64, 3>{h.x_offset, h.y_offset, h.z_offset}), c.offset);
  }
}

// Without a populate pass the box, counts and attribute ranges grow while the
// points are read and are complete at the end; a second pass counts nothing
// twice.
TEST_F(TextReaderTest, HeaderGrowsWhileReading) {
  // Without populate, open reads only the first point, and reading to the end fills in the counts,
  // box and attribute ranges.
  Options s;
  s.parse = "xyzr0";
  s.attributes = {attribute(3)};
  temp.write("p.txt", "1 5 9 1 7\n3 2 8 2 4\nbad\n2 4 10 2 9\n0 3 7 6 1\n");
  LASreaderTXT reader(nullptr);
  configure(reader, s);
  testing::internal::CaptureStderr();
  // Arguments: name, point type 0, parse string, no lines skipped, no populate pass.
  ASSERT_TRUE(reader.open(path().c_str(), 0, s.parse, 0, false));
  const LASheader& h = reader.header;
  EXPECT_EQ(h.number_of_point_records, 0u);
  // The box starts from the first point alone, x = 1.
  EXPECT_EQ((std::array<F64, 2>{h.min_x, h.max_x}), (std::array<F64, 2>{1, 1}));
  ASSERT_EQ(read_rest(reader).size(), 4u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: cannot parse 'bad' with 'xyzr0'. skipping ...\n");
  // Reaching the end sets the expected count to the four points read; "bad" is not counted.
  EXPECT_EQ(reader.points_expected, 4);
  EXPECT_EQ(h.number_of_point_records, 4u);
  // Returns 1, 2, 2 and 6 give one point in the first slot and two in the second; return 6 appears
  // in none of these five slots.
  EXPECT_EQ((std::array<U32, 5>{h.number_of_points_by_return[0], h.number_of_points_by_return[1],
                                h.number_of_points_by_return[2], h.number_of_points_by_return[3],
                                h.number_of_points_by_return[4]}),
            (std::array<U32, 5>{1, 2, 0, 0, 0}));
  // x is 1, 3, 2, 0; y is 5, 2, 4, 3; z is 9, 8, 10, 7; so the box spans 0–3, 2–5 and 7–10.
  EXPECT_EQ((std::array<F64, 6>{h.min_x, h.max_x, h.min_y, h.max_y, h.min_z, h.max_z}),
            (std::array<F64, 6>{0, 3, 2, 5, 7, 10}));
  // The U16 attribute saw 7, 4, 9 and 1.
  EXPECT_EQ(h.attributes[0].min[0].u64, 1u);
  EXPECT_EQ(h.attributes[0].max[0].u64, 9u);

  testing::internal::CaptureStderr();
  // Reading again from the start must leave the counts as they were, not double them.
  ASSERT_TRUE(reader.seek(0));
  EXPECT_EQ(read_rest(reader).size(), 4u);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(h.number_of_point_records, 4u);
  EXPECT_EQ(h.number_of_points_by_return[1], 2u);
}

// ------------------------------------------------------------------ PTS, PTX

TEST_F(TextReaderTest, PtsInput) {
  // PTS input declares 5 points but holds 4: a warning at the end, and the header and expected
  // count follow the points actually read.
  Options s;
  s.parse = "xyzi";
  s.pts = true;
  Read r = read("5\n1 2 3 0\n4 5 6 1\n7 8 9 2\n1 1 1 3\n", s);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.points.size(), 4u);
  EXPECT_EQ(r.err, "WARNING: end-of-file after 4 of 5 points for '" + path() + "'\n");
  EXPECT_EQ(r.reader->points_expected, 4);
  EXPECT_EQ(r.reader->header.number_of_point_records, 4u);
  // The PTS record the reader adds, keeping the intensity mapping and the parse string.
  const LASvlrRecord* record = r.reader->header.get_vlr("Pelkarts", 2000);
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->description, LAS_RECORD_DESCRIPTION);
  const txtfix::PtsRecord pts =
      txtfix::parse_pts_record(std::string((const char*)record->data, record->record_length_after_header));
  // Translate 2048 with scale 1 is the mapping behind EveryLetter's PTS cases, where -5 becomes
  // 2043.
  EXPECT_EQ(pts.translate_intensity, 2048.0f);
  EXPECT_EQ(pts.scale_intensity, 1.0f);
  EXPECT_TRUE(pts.reserved_zero && pts.terminated);
  EXPECT_EQ(pts.parse_string, "xyzi");
  // The reader's own reading of the record agrees.
  LASvlrPtsInfo info;
  // The reader's own decoding of the record gives back the same parse string.
  ASSERT_TRUE(las_pts_info_of(r.reader->header, info));
  EXPECT_STREQ(info.parse_string, "xyzi");

  // Without a parse string the record says "xyz"; the count is announced.
  s.parse = nullptr;
  r = read("2\n1 2 3\n4 5 6\n", s);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.err, "");
  record = r.reader->header.get_vlr("Pelkarts", 2000);
  ASSERT_NE(record, nullptr);
  // The parse string is read from the record's first 32 bytes.
  EXPECT_EQ(txtfix::parse_pts_record(std::string((const char*)record->data, 32)).parse_string, "xyz");

  // Each text is refused at open: empty input, a word, a negative or fractional count, a first
  // line of four numbers, a count followed by a word, or a parse string too long for the record.
  struct Bad {
    const char* text;
    const char* parse;
    std::string err;
  } bad[] = {
      {"", "xyz", "ERROR: reading PTS header for '-ipts'\n"},
      {"count\n1 2 3\n", "xyz", "ERROR: parsing number of points for '-ipts' in '" + path() + "'\n"},
      {"-4\n1 2 3\n", "xyz", "ERROR: parsing number of points for '-ipts' in '" + path() + "'\n"},
      {"1 2 3 4\n5 6 7 8\n", "xyzi", "ERROR: parsing number of points for '-ipts' in '" + path() + "'\n"},
      {"2.5\n1 2 3\n4 5 6\n", "xyz", "ERROR: parsing number of points for '-ipts' in '" + path() + "'\n"},
      {"2 x\n1 2 3\n4 5 6\n", "xyz", "ERROR: parsing number of points for '-ipts' in '" + path() + "'\n"},
      {"1\n1 2 3\n", "xyzsssssssssssss",
       "ERROR: parse string 'xyzsssssssssssss' is longer than the 15 characters the PTS record holds\n"},
  };
  // Each bad case reuses s, changing only its parse string, with PTS still set.
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.err);
    s.parse = b.parse;
    r = read(b.text, s);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.err, b.err);
  }
  // Fifteen characters fit.
  s.parse = "xyzssssssssssss";
  // Fifteen letters, and fifteen values on the line.
  r = read("1\n1 2 3 a b c d e f g h i j k l\n", s);
  EXPECT_TRUE(r.opened);
}

// A PTX grid of 2 columns by 1 row, with a scanner position, rotation and a 4×4 transformation
// stored row by row.
TEST_F(TextReaderTest, PtxInput) {
  txtfix::PtxHeader ptx;
  ptx.cols = 2;
  ptx.rows = 1;
  ptx.scanner = {1.5, 2.5, 3.5};
  ptx.rotation = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  ptx.transformation = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 100, 200, 300, 1};
  const std::string text = txtfix::ptx_header(ptx) + "1 2 3 0.25\n4 5 6 1\n";
  Options s;
  s.parse = "xyzi";
  s.ptx = true;
  Read r = read(text, s);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.points.size(), 2u);
  // PTX intensity in 0 to 1 is mapped by scale 4095: 0.25 × 4095 = 1023.75, stored as 1024.
  EXPECT_EQ(r.points[0].intensity, 1024);
  // The expected count comes from the grid, 2 × 1.
  EXPECT_EQ(r.reader->points_expected, 2);
  const LASvlrRecord* record = r.reader->header.get_vlr("Pelkarts", 2001);
  ASSERT_NE(record, nullptr);
  // The PTX record is read from its first 272 bytes.
  const txtfix::PtxRecord got = txtfix::parse_ptx_record(std::string((const char*)record->data, 272));
  EXPECT_EQ(got.translate_intensity, 0.0f);
  EXPECT_EQ(got.scale_intensity, 4095.0f);
  EXPECT_EQ(got.parse_string, "xyzi");
  EXPECT_EQ(got.ncols, 2);
  EXPECT_EQ(got.nrows, 1);
  // The scanner position and matrices are carried unchanged from the header into the record.
  EXPECT_EQ(got.scanner, ptx.scanner);
  EXPECT_EQ(got.rotation, ptx.rotation);
  EXPECT_EQ(got.transformation, ptx.transformation);

  // Moved by the matrix as rows (x' = T00 x + T10 y + T20 z + T30, ...)
  // before the scale factors are chosen; no record.
  s.ptx = false;
  s.ptx_transform = true;
  r = read(text, s);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.reader->header.get_vlr("Pelkarts", 2001), nullptr);
  ASSERT_EQ(r.points.size(), 2u);
  // With rows (0,1,0,0), (-1,0,0,0), (0,0,1,0), (100,200,300,1), point (1,2,3) gives x' = -2 + 100
  // = 98, y' = 1 + 200 = 201, z' = 3 + 300 = 303; point (4,5,6) gives 95, 204, 306.
  const F64 moved[2][3] = {{98, 201, 303}, {95, 204, 306}};
  for (int k = 0; k < 2; k++) {
    // Compared within 1e-6, because points are stored scaled.
    EXPECT_NEAR(r.points[k].get_x(), moved[k][0], 1e-6);
    EXPECT_NEAR(r.points[k].get_y(), moved[k][1], 1e-6);
    EXPECT_NEAR(r.points[k].get_z(), moved[k][2], 1e-6);
  }
}

// Each of the ten PTX header lines is tested twice: the input stops before it, or it is made
// unparsable.
TEST_F(TextReaderTest, PtxHeaderRefused) {
  const std::string good = txtfix::ptx_header({2, 3});
  std::vector<std::string> header_lines;
  // Splits the well-formed header into its newline-ended lines, ten of them.
  for (size_t at = 0; at < good.size();) {
    const size_t end = good.find('\n', at);
    header_lines.push_back(good.substr(at, end - at));
    at = end + 1;
  }
  // The names the reader uses in its messages, one per header line in order.
  const char* const names[10] = {"number of cols",       "number of rows",       "ptx_scan_pos",
                                 "rotation row 0",       "rotation row 1",       "rotation row 2",
                                 "transformation row 0", "transformation row 1", "transformation row 2",
                                 "transformation row 3"};
  Options s;
  s.ptx = true;
  for (int k = 0; k < 10; k++) {
    SCOPED_TRACE(names[k]);
    std::string missing, broken;
    // Only the lines before k, so the reader hits the end while looking for line k.
    for (int l = 0; l < k; l++) missing += header_lines[l] + "\n";
    for (int l = 0; l < 10; l++) {
      // Rows lose their last value; the sizes become words.
      std::string line = header_lines[l];
      // The two sizes become the word "cols"; the other lines lose their last number, one value
      // short.
      if (l == k) line = k < 2 ? "cols" : line.substr(0, line.rfind(' '));
      broken += line + "\n";
    }
    Read r = read(missing, s);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.err, std::string("ERROR: reading line with ") + names[k] + "\n");
    r = read(broken + "1 2 3\n", s);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.err, std::string("ERROR: parsing ") + names[k] + "\n");
  }
}

// ------------------------------------------------------------------ populate

TEST_F(TextReaderTest, PopulatePass) {
  // Ten lines, the fifth broken. x runs 1000.004 to 1009.004, y reaches -9.5, returns cycle 1, 2,
  // 3, and the two attributes are k × 10 and 1000 − k.
  std::string text;
  for (int k = 0; k < 10; k++) {
    text += k == 4 ? "broken line\n" : std::to_string(1000 + k) + ".004 " + std::to_string(-k) + ".5 7 " +
                                           std::to_string(k % 3 + 1) + " 5 " + std::to_string(k * 10) + " " +
                                           std::to_string(1000 - k) + "\n";
  }
  Options s;
  s.parse = "xyzri01";
  s.populate = true;
  // A U8 and a U16 attribute, columns 0 and 1 of the parse string.
  s.attributes = {attribute(1), attribute(3)};
  Read r = read(text, s);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.err,
            "WARNING: cannot parse 'broken line' with 'xyzri01'. skipping ...\n"
            "counted 9 points in populate pass.\n");
  EXPECT_EQ(r.points.size(), 9u);
  const LASheader& h = r.reader->header;
  EXPECT_EQ(h.version_minor, 2);
  EXPECT_EQ(h.number_of_point_records, 9u);
  EXPECT_EQ(r.reader->points_expected, 9);
  // Without the broken line (k = 4), returns 1, 2 and 3 fall on 4, 2 and 3 lines.
  EXPECT_EQ(h.number_of_points_by_return[0], 4u);
  EXPECT_EQ(h.number_of_points_by_return[1], 2u);
  EXPECT_EQ(h.number_of_points_by_return[2], 3u);
  // The box snapped to the grid of 0.01.
  EXPECT_EQ(h.x_scale_factor, 0.01);
  EXPECT_EQ(h.min_x, 1000.0);
  EXPECT_EQ(h.max_x, 1009.0);
  EXPECT_EQ(h.min_y, -9.5);
  // Every attribute has its range, not only attribute 0.
  EXPECT_EQ(h.attributes[0].min[0].u64, 0u);
  EXPECT_EQ(h.attributes[0].max[0].u64, 90u);
  EXPECT_EQ(h.attributes[1].min[0].u64, 991u);
  EXPECT_EQ(h.attributes[1].max[0].u64, 1000u);

  // A return number above 5 (and LAS 1.4 point types) make LAS 1.4.
  text = "1 2 3 6\n1 2 3 1\n";
  // A return number of 6 needs LAS 1.4: the legacy count stays 0, and the extended counts hold
  // both points, return 6 in slot 5.
  s.parse = "xyzr";
  s.attributes.clear();
  r = read(text, s);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.reader->header.version_minor, 4);
  EXPECT_EQ(r.reader->header.number_of_point_records, 0u);
  EXPECT_EQ(r.reader->header.extended_number_of_point_records, 2u);
  EXPECT_EQ(r.reader->header.extended_number_of_points_by_return[5], 1u);

  // The points are counted, not taken from a PTS count (said at -v) or a PTX
  // grid (reported); the echo code counts.
  s.pts = true;
  s.parse = "xyzE";
  // The count line says 99, but populate counts the single line; echo code 2 makes it return 2.
  r = read("99\n1 2 3 2\n", s);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.err,
            "WARNING: end-of-file after 1 of 99 points for '" +
                path() +
                "'\n"
                "counted 1 points in populate pass.\n");
  EXPECT_EQ(r.reader->header.number_of_point_records, 1u);
  EXPECT_EQ(r.reader->header.number_of_points_by_return[1], 1u);
  s.pts = false;
  s.ptx = true;
  s.parse = nullptr;
  // The grid promises 4 × 5 = 20 points; the message says so and the one line is counted.
  r = read(txtfix::ptx_header({4, 5}) + "1 2 3\n", s);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.err,
            "PTX header states 4 cols by 5 rows aka 20 points. ignoring ...\n"
            "WARNING: end-of-file after 1 of 20 points for '" +
                path() +
                "'\n"
                "counted 1 points in populate pass.\n");
  EXPECT_EQ(r.reader->header.number_of_point_records, 1u);

  s.ptx = false;
  // With no parse string the default 'xyz' is tried; a file with no parsable line fails open even
  // with populate.
  r = read("nothing here\n", s);
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.err,
            "WARNING: cannot parse 'nothing here' with 'xyz'. skipping ...\n"
            "ERROR: could not parse any lines with 'xyz'\n");
}

// ------------------------------------------------------------------ lines

// Every physical line is one line, whatever its length: the tail of a long
// line is no point of its own, and a line cut by the block does not parse
// when its cut reaches a column.
TEST_F(TextReaderTest, LongLines) {
  // Six hundred characters and then "junk 1 2 3" on the same physical line, so the tail belongs to
  // the point 4 5 6.
  const std::string six_hundred = "4 5 6" + std::string(595, ' ');
  // Longer than the block, but x, y and z all come before the cut, so it parses as 7 8 9.
  const std::string overlong = "7 8 9 " + std::string(LAStextLines::CAPACITY, 'c');
  // The z column runs past the block, so the line does not parse and is skipped with a warning.
  const std::string cut = "1 2 " + std::string(LAStextLines::CAPACITY, '3');
  Options s;
  Read r = read("1 2 3\n" + six_hundred + "junk 1 2 3\n" + overlong + "\n3 3 3\n" + cut + "\n6 6 6\n", s);
  ASSERT_TRUE(r.opened);
  // Points 1, 4, 7, 3 and 6; neither the long tails nor the cut line add one.
  ASSERT_EQ(r.points.size(), 5u);
  EXPECT_EQ(r.points[1].get_x(), 4.0);
  EXPECT_EQ(r.points[2].get_x(), 7.0);
  EXPECT_EQ(r.points[3].get_x(), 3.0);
  EXPECT_EQ(r.points[4].get_x(), 6.0);
  // No coordinate here overflows.
  EXPECT_EQ(r.reader->get_overflows(0), 0);
  // The warning shows the line's start.
  EXPECT_EQ(r.err, "WARNING: cannot parse '" + cut.substr(0, LASreaderTXT::SHOWN_LINE_MAX) +
                       "' with 'xyz'. skipping ...\n");
}

// ------------------------------------------------------------------ streams

// A stream that cannot go back (standard input): skipped lines and the
// description are read once and the first point is still there. With a
// populate pass its text is held, and read again as a file is.
TEST_F(TextReaderTest, StreamReadOnce) {
  // The same stream read with and without a populate pass.
  for (const bool populate : {false, true}) {
    SCOPED_TRACE(populate ? "populated" : "read once");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string text = "scan of today\nx y z intensity\n1 2 3 4\n5 6 7 8\n";
    // All of the text is written and the writing end closed before open, so the reader meets end
    // of input after the last line.
    ASSERT_EQ(write(fds[1], text.data(), text.size()), (ssize_t)text.size());
    close(fds[1]);
    LASreaderTXT reader(nullptr);
    testing::internal::CaptureStderr();
    // Skips one line, "scan of today", then finds the column description on the next, from a
    // stream with no name.
    ASSERT_TRUE(reader.open(fdopen(fds[0], "r"), nullptr, 0, nullptr, 1, populate));
    const std::vector<LASpoint> points = read_rest(reader);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Column description detected. Parse string is xyzi\n") +
                                                          (populate ? "counted 2 points in populate pass.\n" : ""));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].intensity, 4);
    EXPECT_EQ(points[1].intensity, 8);
    // The box includes the second point, read from the stream after the first.
    EXPECT_EQ(reader.header.max_x, 5.0);
    // No way back on a pipe, unless held.
    EXPECT_EQ(reader.seek(0), populate);
    if (populate) {
      ASSERT_TRUE(reader.read_point());
      EXPECT_EQ(reader.point.intensity, 4);
    }
    // Closed on each pass, before the next pipe is made.
    reader.close();
  }
}

// Scale factors and offsets from the first point: values that do not fit 32
// bits are counted and reported at close, NaN and infinity included.
// NaN and infinities are no coordinates: their line is left out, not
// quantised into an overflow.
TEST_F(TextReaderTest, OverflowsCountedFromTheFirstPoint) {
  // The first point 1000 0 0 sets scale 0.01 and offset 0.
  Options s;
  // ±1e12 / 0.01 is far outside 32 bits, so both count as x overflows; the NaN line is left out.
  Read r = read("1000 0 0\n1e12 0 0\n-1e12 0 0\nnan 0 inf\n5 5 5\n", s);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.points.size(), 4u);
  EXPECT_EQ(r.reader->get_overflows(0), 2);
  EXPECT_EQ(r.reader->get_overflows(2), 0);
  // One warning covers every line left out, naming the count and the first such line.
  EXPECT_EQ(r.err, "WARNING: 1 lines of '" + path() +
                       "' have an x, y or z that is empty or not a finite number, the first line 4. left out\n");
  testing::internal::CaptureStderr();
  r.reader->close();
  // Overflows are reported at close, not while reading.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: total of 2 integer overflows in x\n");
}

TEST_F(TextReaderTest, ReopenAndSeek) {
  std::string text = "header line\n";
  // A header line to skip, then points with x 0 to 9.
  for (int k = 0; k < 10; k++) text += std::to_string(k) + " 0 0\n";
  temp.write("p.txt", text);
  LASreaderTXT reader(nullptr);
  testing::internal::CaptureStderr();
  // Skips one line and runs the populate pass.
  ASSERT_TRUE(reader.open(path().c_str(), 0, "xyz", 1, true));
  EXPECT_EQ(read_rest(reader).size(), 10u);
  // seek counts points, not lines: after the skipped line, point 3 has x = 3.
  ASSERT_TRUE(reader.seek(3));
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.get_x(), 3.0);
  ASSERT_TRUE(reader.seek(7));
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.get_x(), 7.0);
  // After seek(8), points_read is 8, the position reached.
  EXPECT_TRUE(reader.seek(8));
  EXPECT_EQ(reader.points_read, 8);
  reader.close();
  // Reopening starts again at the first point and skips the header line again; the one populate
  // message over all of it shows the pass is not repeated.
  ASSERT_TRUE(reader.reopen(path().c_str()));
  const std::vector<LASpoint> again = read_rest(reader);
  ASSERT_EQ(again.size(), 10u);
  EXPECT_EQ(again[0].get_x(), 0.0);
  reader.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "counted 10 points in populate pass.\n");

  // PTS: the count line is no point on reopening either.
  Options pts;
  pts.pts = true;
  Read r = read("2\n1 1 1\n2 2 2\n", pts);
  ASSERT_TRUE(r.opened);
  r.reader->close();
  ASSERT_TRUE(r.reader->reopen(path().c_str()));
  EXPECT_EQ(read_rest(*r.reader).size(), 2u);

  testing::internal::CaptureStderr();
  // A null name and a missing file are refused, each with its own message.
  EXPECT_FALSE(r.reader->reopen(nullptr));
  EXPECT_FALSE(r.reader->reopen(temp.file("gone.txt").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: file name pointer is zero\nERROR: cannot reopen file '" + temp.file("gone.txt") + "'\n");
}

TEST_F(TextReaderTest, FilesRefused) {
  LASreaderTXT reader(nullptr);
  testing::internal::CaptureStderr();
  // A null name, a missing file, a ".gz" name, and a null FILE* are each refused, with messages in
  // that order.
  EXPECT_FALSE(reader.open((const char*)nullptr));
  EXPECT_FALSE(reader.open(temp.file("gone.txt").c_str()));
  // No such file exists; the name's ending alone gives the gzip message.
  EXPECT_FALSE(reader.open(temp.file("p.txt.gz").c_str()));
  EXPECT_FALSE(reader.open((FILE*)nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: file name pointer is zero\nERROR: cannot open file '" + temp.file("gone.txt") +
                "'\nERROR: no support for gzipped input\nERROR: file pointer is zero\n");
}

// The variants impose their values after open; the first point follows them.
TEST_F(TextReaderTest, Variants) {
  temp.write("p.txt", "12.5 47.25 300\n12.75 47.5 301\n");
  // Scale 0.01, 0.01, 0.1 and offsets 10, 40, 200, imposed after open.
  LASreaderTXTrescalereoffset reader(nullptr, 0.01, 0.01, 0.1, 10, 40, 200);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(path().c_str(), 0, nullptr, 0, false));
  EXPECT_EQ(reader.header.x_scale_factor, 0.01);
  EXPECT_EQ(reader.header.z_offset, 200);
  ASSERT_TRUE(reader.read_point());
  // X = (12.5 − 10) / 0.01 = 250; Z = (300 − 200) / 0.1 = 1000.
  EXPECT_EQ(reader.point.X, 250);
  EXPECT_EQ(reader.point.Z, 1000);
  // The open-time copy keeps what the reader chose.
  EXPECT_EQ(reader.get_open_time_scaling().x_scale_factor, 1e-7);
  testing::internal::GetCapturedStderr();
}

}  // namespace
