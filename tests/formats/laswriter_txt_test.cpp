// The text writer: every letter it writes and every separator, the numbers'
// text, attributes, PTS and PTX headers with their warnings, the PTS count
// rewritten after thinning, errors, a lost output, and round trips through
// the text reader.
#include "formats/laswriter_txt.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/lasheader.hpp"
#include "core/laspoint.hpp"
#include "formats/lasreader_txt.hpp"
#include "formats/lastextrecords.hpp"
#include "support/halting_off.hpp"
#include "support/las_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

// A header of a point data format with its standard record length plus
// `extra` bytes.
void set_format(LASheader& header, U8 format, U16 extra = 0) {
  // The minor version is raised only for formats 6 and above, the extended ones, and set_format
  // never lowers it. A header that once held format 6 keeps minor 4 when a later case picks a
  // smaller format.
  header.point_data_format = format;
  // The record length is the format's base size plus the attribute bytes. For example, format 0
  // with 23 extra bytes gets its base size plus 23, cast to U16.
  header.point_data_record_length = (U16)(lasfix::point_base_size(format) + extra);
  if (format >= 6) header.version_minor = 4;
}

// This is the outcome of one write. It records whether open succeeded, the output file's contents,
// everything printed to stderr from open through close, and close's byte count. Text and bytes
// stay empty and zero when the open is refused.
struct Written {
  bool opened = false;
  std::string text;
  std::string err;
  I64 bytes = 0;
};

// Null parse and separator strings go to open as they are, so the writer picks its own defaults. A
// scale_rgb of 1 means no scaling, and set_scale_rgb is not called at all.
struct Options {
  const char* parse = nullptr;
  const char* separator = nullptr;
  bool pts = false, ptx = false;
  F32 scale_rgb = 1.0f;
};

// Each test gets a fresh temporary directory and a header. SetUp gives the header scale factors of
// 0.01 and format 0.
class TextWriterTest : public HaltingOff<> {
 protected:
  TempDir temp;
  LASheader header;

  void SetUp() override {
    HaltingOff<>::SetUp();
    // A scale of 0.01 gives two decimals, so X = 150 is written as "1.50".
    header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.01;
    set_format(header, 0);
  }

  LASpoint make_point() {
    LASpoint point;
    // The point is built from the header's current format and record length, so set_format must
    // run before make_point.
    EXPECT_TRUE(point.init(&header, header.point_data_format, header.point_data_record_length));
    return point;
  }

  // Opens a writer on a file, writes the points made by `fill` (one call per
  // point, with its index), closes it and reads the file.
  Written write(const Options& s, size_t count, const std::function<void(LASpoint&, size_t)>& fill) {
    Written w;
    LASwriterTXT writer;
    // PTS and PTX are chosen before open, because open is the call that receives the header and
    // its records.
    writer.set_pts(s.pts);
    writer.set_ptx(s.ptx);
    // Capture starts before open, so the errors and warnings of open, write_point and close all
    // land in err.
    testing::internal::CaptureStderr();
    w.opened = writer.open(temp.file("out.txt").c_str(), &header, s.parse, s.separator);
    if (w.opened) {
      // The RGB scale is set only after a successful open, and only when it differs from 1.
      if (s.scale_rgb != 1.0f) writer.set_scale_rgb(s.scale_rgb);
      LASpoint point = make_point();
      // One point object is reused. Fields that fill does not touch keep their values from the
      // previous point, so fill must set everything a case checks.
      for (size_t i = 0; i < count; i++) {
        fill(point, i);
        writer.write_point(&point);
      }
      // close returns the byte count. EveryLetter compares it with the length of the text read
      // back.
      w.bytes = writer.close();
    }
    w.err = testing::internal::GetCapturedStderr();
    // A refused open or a missing file leaves text empty rather than failing the read.
    if (w.opened && temp.exists("out.txt")) w.text = temp.read("out.txt");
    return w;
  }

  Written write_one(const Options& s, const std::function<void(LASpoint&)>& fill) {
    // This adapter lets single-point fills ignore the point index.
    return write(s, 1, [&](LASpoint& p, size_t) { fill(p); });
  }
};

// ------------------------------------------------------------------ letters

TEST_F(TextWriterTest, EveryLetter) {
  // Each case sets its format, writes one point with its parse string, and expects one line. An
  // extended scan angle of 1000 gives 1000 × 0.006 = "6.000", and −15000 gives "−90.000". An
  // extended_return_byte of 0xFE gives return 14 in the low nibble and 15 returns in the high
  // nibble. The withheld flag is not part of "c", so 31 stays 31.
  struct Case {
    const char* name;
    U8 format;
    const char* parse;
    std::function<void(LASpoint&)> fill;
    std::string line;
  } cases[] = {
      {"coordinates", 0, "xyz", [](LASpoint& p) { p.X = 150, p.Y = -25, p.Z = 7; }, "1.50 -0.25 0.07\n"},
      {"raw coordinates", 0, "XYZ", [](LASpoint& p) { p.X = 150, p.Y = -25, p.Z = 7; }, "150 -25 7\n"},
      {"gps time", 1, "t", [](LASpoint& p) { p.gps_time = 12345.6789125; }, "12345.678912\n"},
      {"colour", 2, "RGB", [](LASpoint& p) { p.rgb[0] = 65535, p.rgb[1] = 0, p.rgb[2] = 256; }, "65535 0 256\n"},
      {"intensity", 0, "i", [](LASpoint& p) { p.intensity = 4095; }, "4095\n"},
      {"scan angle rank", 0, "a", [](LASpoint& p) { p.scan_angle_rank = -90; }, "-90\n"},
      {"extended scan angle", 6, "a", [](LASpoint& p) { p.extended_scan_angle = 1000; }, "6.000\n"},
      {"negative extended scan angle", 6, "a", [](LASpoint& p) { p.extended_scan_angle = -15000; }, "-90.000\n"},
      {"returns", 0, "rn", [](LASpoint& p) { p.return_byte = (U8)(2 | (3 << 3)); }, "2 3\n"},
      // Extended points write their 4-bit returns, not the legacy ones.
      {"extended returns", 6, "rn",
       [](LASpoint& p) { p.return_byte = (U8)(5 | (7 << 3)), p.extended_return_byte = 0xFE; }, "14 15\n"},
      {"classification", 0, "c", [](LASpoint& p) { p.class_byte = 31 | LASpoint::WITHHELD_FLAG_BIT; }, "31\n"},
      {"extended classification", 6, "c", [](LASpoint& p) { p.extended_classification = 200; }, "200\n"},
      {"user data and source", 0, "up", [](LASpoint& p) { p.user_data = 255, p.point_source_ID = 65535; },
       "255 65535\n"},
      {"edge and direction", 0, "ed", [](LASpoint& p) { p.return_byte |= LASpoint::EDGE_OF_FLIGHT_LINE_BIT; }, "1 0\n"},
      {"legacy flags", 0, "hkg",
       [](LASpoint& p) { p.class_byte = LASpoint::WITHHELD_FLAG_BIT | LASpoint::SYNTHETIC_FLAG_BIT; }, "1 0 1\n"},
      {"overlap and channel", 6, "ol", [](LASpoint& p) { p.extended_flags_byte |= 0x80 | (3 << 2); }, "1 3\n"},
      {"skip", 0, "isi", [](LASpoint& p) { p.intensity = 9; }, "9  9\n"},
      {"trailing skip", 0, "xyzs", [](LASpoint& p) { p.X = 100, p.Y = 200, p.Z = 300; }, "1.00 2.00 3.00 \n"},
      {"wave packet index", 4, "w", [](LASpoint& p) { p.wave_packet.set_index(7); }, "7\n"},
      {"wave packet", 4, "W",
       [](LASpoint& p) {
         // The wave packet's offset of 5000000000 exceeds 32 bits, so it must be written as a
         // 64-bit number. The float fields come out without padding: 12.5, 0.25, −0.5 and 1.
         p.wave_packet.set_index(2);
         p.wave_packet.set_offset(5000000000ull);
         p.wave_packet.set_size(256);
         p.wave_packet.set_location(12.5f);
         p.wave_packet.set_xt(0.25f);
         p.wave_packet.set_yt(-0.5f);
         p.wave_packet.set_zt(1.0f);
       },
       "2 5000000000 256 12.5 0.25 -0.5 1\n"},
  };
  // Cases run in order on the same header. Because set_format never lowers the minor version,
  // format 0 cases after a format 6 case run at minor 4 and must still give the legacy output.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_format(header, c.format);
    const Written w = write_one({.parse = c.parse}, c.fill);
    ASSERT_TRUE(w.opened) << w.err;
    EXPECT_EQ(w.text, c.line);
    EXPECT_EQ(w.err, "");
    // The byte count equals the number of characters in the line, newline included.
    EXPECT_EQ(w.bytes, (I64)c.line.size());
  }
}

// With three points, "m" gives the index counted from 0 and "M" the index counted from 1.
TEST_F(TextWriterTest, PointIndexes) {
  const Written w = write({.parse = "mM"}, 3, [](LASpoint&, size_t) {});
  EXPECT_EQ(w.text, "0 1\n1 2\n2 3\n");
}

// Separators are given by name, and several names map to the same character: "hyphen" and "minus"
// both mean '-', and "dot" and "period" both mean '.'.
TEST_F(TextWriterTest, Separators) {
  const struct {
    const char* name;
    char character;
  } cases[] = {{"comma", ','},     {"semicolon", ';'}, {"tab", '\t'},   {"colon", ':'},   {"hyphen", '-'},
               {"minus", '-'},     {"dot", '.'},       {"period", '.'}, {"space", ' '}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Written w = write_one({.parse = "xyzis", .separator = c.name}, [](LASpoint& p) {
      p.X = 100, p.Y = 200, p.Z = -300, p.intensity = 5;
    });
    const char s = c.character;
    // The final 's' writes an empty column, so the separator also appears just before the newline.
    // With '-' the line reads "1.00-2.00--3.00-5-": the separator sits right next to the minus
    // sign.
    EXPECT_EQ(w.text, std::string("1.00") + s + "2.00" + s + "-3.00" + s + "5" + s + "\n");
    EXPECT_EQ(w.err, "");
  }
}

// Without a parse string the columns follow the format. Formats 1, 3, 4 and 5 add the GPS time
// with six decimals, and formats 2, 3 and 5 add RGB. Formats 6 and 8 give only xyz.
TEST_F(TextWriterTest, DefaultParseStringByFormat) {
  const struct {
    U8 format;
    std::string line;
  } cases[] = {{0, "1.00 2.00 3.00\n"},
               {1, "1.00 2.00 3.00 4.500000\n"},
               {2, "1.00 2.00 3.00 10 20 30\n"},
               {3, "1.00 2.00 3.00 4.500000 10 20 30\n"},
               {4, "1.00 2.00 3.00 4.500000\n"},
               {5, "1.00 2.00 3.00 4.500000 10 20 30\n"},
               {6, "1.00 2.00 3.00\n"},
               {8, "1.00 2.00 3.00\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE((int)c.format);
    set_format(header, c.format);
    const Written w = write_one({}, [](LASpoint& p) {
      // Every case fills the time and colour fields. Only the default parse string decides whether
      // they are printed.
      p.X = 100, p.Y = 200, p.Z = 300, p.gps_time = 4.5;
      p.rgb[0] = 10, p.rgb[1] = 20, p.rgb[2] = 30;
    });
    EXPECT_EQ(w.text, c.line);
  }
}

// ------------------------------------------------------------------ numbers

TEST(TextWriterNumbers, CoordinatesByScaleFactor) {
  // The scale factor sets the decimals. At 0.1 and 0.01 that means one or two, so 12.5 becomes
  // "12.5" and "12.50". For a scale that is not a power of ten, such as 0.025, 0.5, 0.3 or 10, the
  // digits depend on the value: 3 at 0.025 is "3", 0.25 at 0.5 is "0.25", and a third at 0.3 has
  // fifteen decimals.
  const struct {
    F64 value, scale;
    const char* text;
  } cases[] = {
      {12.5, 0.1, "12.5"},
      {12.5, 0.01, "12.50"},
      {-0.001, 0.001, "-0.001"},
      {1.23456789, 0.000000001, "1.234567890"},
      {500000.1234567, 0.0000001, "500000.1234567"},
      {12.5, 0.025, "12.5"},
      {3, 0.025, "3"},
      {0.25, 0.5, "0.25"},
      {-7, 1, "-7"},
      {1.0 / 3.0, 0.3, "0.333333333333333"},
      {123, 10, "123"},
  };
  for (const auto& c : cases) {
    char buffer[LASwriterTXT::ITEM_MAX];
    // The return value is the length of the text placed in the buffer.
    const int length = lidardouble2string(buffer, c.value, c.scale);
    EXPECT_STREQ(buffer, c.text) << c.value << " at " << c.scale;
    EXPECT_EQ(length, (int)strlen(c.text));
  }
  // The widest a double gives still fits an item.
  char buffer[LASwriterTXT::ITEM_MAX];
  // −1.7e308 at a scale of 0.3 is among the widest a double gives, and it must stay under
  // ITEM_MAX.
  const int length = lidardouble2string(buffer, -1.7e308, 0.3);
  EXPECT_EQ(length, (int)strlen(buffer));
  EXPECT_LT(length, (int)LASwriterTXT::ITEM_MAX);
}

// Scaled colours are whole numbers, rounded (halves up), as text colours
// are; the full channel's value rounded down is the most: 65535 by 1/256 is
// 255, the top of 8 bits, not 256, and by 1/2 the top of 15 bits.
TEST_F(TextWriterTest, ScaledColours) {
  set_format(header, 2);
  // Scaled channels round halves up. 36480/256 = 142.5 becomes 143, while 36479/256 = 142.496
  // becomes 142. A full channel rounds down instead: 65535/256 = 255.996 becomes 255, and 65535 ×
  // 0.5 = 32767.5 becomes 32767, while 3 × 0.5 = 1.5 becomes 2. A scale of 2 has no top, so 65535
  // becomes 131070.
  const struct {
    F32 scale;
    std::vector<std::array<U16, 3>> colours;
    const char* text;
  } cases[] = {
      {0.00390625f,
       {{65535, 256, 1}, {36352, 28928, 23552}, {36480, 36479, 65407}},
       "255 1 0\n142 113 92\n143 142 255\n"},
      {0.5f, {{65535, 3, 1}}, "32767 2 1\n"},
      {2.0f, {{65535, 1, 0}}, "131070 2 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    const Written w = write({.parse = "RGB", .scale_rgb = c.scale}, c.colours.size(), [&](LASpoint& p, size_t i) {
      for (int k = 0; k < 3; k++) p.rgb[k] = c.colours[i][k];
    });
    EXPECT_EQ(w.text, c.text);
  }
}

// ------------------------------------------------------------------ attributes

TEST_F(TextWriterTest, Attributes) {
  // 0: U8; 1: I16 scaled and offset; 2: F32; 3: U32; 4: F64 scaled; 5: I32
  LASattributeDescriptor scaled(LAS_ATTRIBUTE_I16, "scaled");
  // "scaled" stores −25 as an I16, and −25 × 0.1 + 100 = 97.5. "f64" stores 1.25 with a scale of
  // 2, which is written as 2.5.
  scaled.set_scale(0.1);
  scaled.set_offset(100);
  LASattributeDescriptor f64(LAS_ATTRIBUTE_F64, "f64");
  f64.set_scale(2);
  header.add_attribute(LASattributeDescriptor(LAS_ATTRIBUTE_U8, "u8"));
  header.add_attribute(scaled);
  header.add_attribute(LASattributeDescriptor(LAS_ATTRIBUTE_F32, "f32"));
  header.add_attribute(LASattributeDescriptor(LAS_ATTRIBUTE_U32, "u32"));
  header.add_attribute(f64);
  header.add_attribute(LASattributeDescriptor(LAS_ATTRIBUTE_I32, "i32"));
  // The 23 extra bytes are the six attributes' sizes: 1 + 2 + 4 + 4 + 8 + 4.
  set_format(header, 0, 1 + 2 + 4 + 4 + 8 + 4);
  // Each digit names an attribute by its index, so "543210" writes them from the last added to the
  // first.
  const Written w = write_one({.parse = "543210"}, [](LASpoint& p) {
    // The store offsets 0, 1, 3, 7, 11 and 19 are the running sums of the attribute sizes.
    U8* e = p.extra_bytes;
    e[0] = 200;
    las_store<I16>(e + 1, -25);
    las_store<F32>(e + 3, 0.5f);
    las_store<U32>(e + 7, 4000000000u);
    las_store<F64>(e + 11, 1.25);
    las_store<I32>(e + 19, -2000000000);
  });
  ASSERT_TRUE(w.opened) << w.err;
  EXPECT_EQ(w.text, "-2000000000 2.5 4000000000 0.5 97.5 200\n");
  EXPECT_EQ(w.err, "");
}

// A scaled or offset integer is written to the decimals of its scale and
// offset, which give the stored integer back; a scale of no finite decimals
// in the fewest digits that do; reals likewise.
TEST_F(TextWriterTest, AttributeDecimals) {
  // The decimals come from the attribute's scale and offset. 12345678 × 0.001 is "12345.678", and
  // 1000 keeps "1.000". 3 × 0.025 is "0.075". −3 × 0.01 + 0.125 is "0.095", with three decimals
  // from the offset. A third and 3.0 × 0.1 use the shortest digits that give the value back.
  struct Case {
    const char* name;
    U8 type;
    std::optional<F64> scale, offset;
    std::function<void(U8*)> store;
    std::string text;
  } cases[] = {
      {"millimetres", LAS_ATTRIBUTE_I32, 0.001, {}, [](U8* e) { las_store<I32>(e, 12345678); }, "12345.678"},
      {"trailing zeros kept", LAS_ATTRIBUTE_I32, 0.001, {}, [](U8* e) { las_store<I32>(e, 1000); }, "1.000"},
      {"scale of no power of ten", LAS_ATTRIBUTE_U16, 0.025, {}, [](U8* e) { las_store<U16>(e, 3); }, "0.075"},
      {"offset finer than the scale", LAS_ATTRIBUTE_I16, 0.01, 0.125, [](U8* e) { las_store<I16>(e, -3); }, "0.095"},
      {"offset alone", LAS_ATTRIBUTE_U8, {}, 1000, [](U8* e) { *e = 7; }, "1007"},
      {"a third", LAS_ATTRIBUTE_I32, 1.0 / 3.0, {}, [](U8* e) { las_store<I32>(e, 1); }, "0.3333333333333333"},
      {"scaled double", LAS_ATTRIBUTE_F64, 0.1, {}, [](U8* e) { las_store<F64>(e, 3.0); },
       "0.30000000000000004"},
      {"double", LAS_ATTRIBUTE_F64, {}, {}, [](U8* e) { las_store<F64>(e, 731609545.2197); }, "731609545.2197"},
      {"float", LAS_ATTRIBUTE_F32, {}, {}, [](U8* e) { las_store<F32>(e, 0.3f); }, "0.3"},
      {"not a number", LAS_ATTRIBUTE_F64, {}, {}, [](U8* e) { las_store<F64>(e, NAN); }, "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a cleaned header and sets the scale factors again, so attribute 0 is
    // always the case's single attribute.
    header.clean();
    header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.01;
    LASattributeDescriptor attribute(c.type, "a");
    if (c.scale) attribute.set_scale(*c.scale);
    if (c.offset) attribute.set_offset(*c.offset);
    header.add_attribute(attribute);
    // The record length grows by exactly the one attribute's size.
    set_format(header, 0, (U16)attribute.get_size());
    const Written w = write_one({.parse = "0"}, [&](LASpoint& p) { c.store(p.extra_bytes); });
    ASSERT_TRUE(w.opened) << w.err;
    EXPECT_EQ(w.text, c.text + "\n");
  }
}

// The U64 attribute and the two-byte array are each refused with a warning naming the attribute's
// index. Their columns are left empty, so "i01i" gives "1", two empty items and "1", with three
// separators between them.
TEST_F(TextWriterTest, AttributesNotWritten) {
  LASattributeDescriptor u64(LAS_ATTRIBUTE_U64, "u64");
  LASattributeDescriptor array(LAS_ATTRIBUTE_U8, "array");
  array.data_type = 11;  // two U8
  header.add_attribute(u64);
  header.add_attribute(array);
  // The 10 extra bytes are the U64's 8 plus the array's 2.
  set_format(header, 0, 10);
  const Written w = write_one({.parse = "i01i"}, [](LASpoint& p) { p.intensity = 1; });
  EXPECT_EQ(w.text, "1   1\n");
  EXPECT_EQ(w.err,
            "WARNING: attribute 0 not (yet) implemented.\nWARNING: attribute 1 not (yet) implemented.\n");
}

// ------------------------------------------------------------------ errors

TEST_F(TextWriterTest, OpenRefused) {
  // The two one-byte attributes make index 3 in "xyz3" out of range, while indexes 0 and 1 would
  // exist.
  header.add_attribute(LASattributeDescriptor(LAS_ATTRIBUTE_U8, "a"));
  header.add_attribute(LASattributeDescriptor(LAS_ATTRIBUTE_U8, "b"));
  set_format(header, 0, 2);
  struct Case {
    const char* name;
    Options setup;
    std::string err;
  };
  // Messages show a tab after a line break as the indentation of their first line.
  std::string help = las_parse_writer_help();
  // The help text's "\n\t" becomes a newline plus seven spaces, which is the width of "ERROR: ".
  // This lets the expected messages match the writer's indented continuation lines.
  for (size_t at; (at = help.find("\n\t")) != std::string::npos;) help.replace(at, 2, "\n       ");
  // Each refused open is expected to print one error and leave no file. The "E" case is a letter
  // the reader takes that the writer does not, and '(' is refused as a letter even though it opens
  // a bracket.
  const Case cases[] = {
      {"separator", {.separator = "tabulator"}, "ERROR: unknown separator 'tabulator'\n"},
      {"attribute", {.parse = "xyz3"}, "ERROR: extra bytes attribute '3' does not exist.\n"},
      {"letter", {.parse = "xyzq"}, "ERROR: unknown symbol 'q' in parse string. valid are" + help},
      {"reader only", {.parse = "xyzE"}, "ERROR: unknown symbol 'E' in parse string. valid are" + help},
      {"bracket", {.parse = "x(1)"}, "ERROR: unknown symbol '(' in parse string. valid are" + help},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Written w = write_one(c.setup, [](LASpoint&) {});
    EXPECT_FALSE(w.opened);
    EXPECT_EQ(w.err, c.err);
    // A refused output leaves no file behind.
    EXPECT_FALSE(temp.exists("out.txt"));
  }
  // The help text starts with a line break and a tab before the first letter's line, and it ends
  // with a line break.
  EXPECT_EQ(las_parse_writer_help().substr(0, 29), "\n\t'x' : the x coordinate\n\t'y'");
  EXPECT_EQ(las_parse_writer_help().back(), '\n');

  LASwriterTXT writer;
  testing::internal::CaptureStderr();
  // A null name, a null file pointer and a path whose directory does not exist are all refused.
  // Each prints its own error in order.
  EXPECT_FALSE(writer.open((const char*)nullptr, &header, nullptr, nullptr));
  EXPECT_FALSE(writer.open((FILE*)nullptr, &header, nullptr, nullptr));
  EXPECT_FALSE(writer.open(temp.file("no/such/dir.txt").c_str(), &header, nullptr, nullptr));
  // Closing a writer that was never opened returns 0 bytes.
  EXPECT_EQ(writer.close(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: file name pointer is zero\nERROR: file pointer is zero\nERROR: cannot open file '" +
                temp.file("no/such/dir.txt") + "' for write: no such folder\n");
}

// A full disk is an ERROR and no byte count, not a truncated file and success.
TEST_F(TextWriterTest, LostOutputIsAnError) {
  LASwriterTXT writer;
  testing::internal::CaptureStderr();
  // Opening /dev/full succeeds. The failure shows only when the output is written out, so it is
  // reported once, at close.
  ASSERT_TRUE(writer.open("/dev/full", &header, "xyz", nullptr));
  LASpoint point = make_point();
  for (int i = 0; i < 10; i++) writer.write_point(&point);
  // When the output is lost, close returns 0 bytes instead of a count.
  EXPECT_EQ(writer.close(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: writing the output failed for '/dev/full': the disk is full\n");
}

// ------------------------------------------------------------------ PTS and PTX

// A header record as the text reader leaves it, payload byte by byte.
std::string pts_payload(const std::string& parse_string, size_t size = 32) {
  // The payload starts as size zero bytes. The float 2048 is stored at byte 0, 1 at byte 4, and
  // the parse string from byte 16. With this record, the intensities 0 and 1 are written as −2048
  // and −2047, and 2048 is written as 0.
  std::string payload(size, '\0');
  lasfix::put_f32(payload, 0, 2048.0f);
  lasfix::put_f32(payload, 4, 1.0f);
  payload.replace(16, parse_string.size(), parse_string);
  // The payload is cut back to size, so a short record keeps only the first bytes.
  return payload.substr(0, size);
}

// A grid of two cells: the two points of a case fill it.
std::string ptx_payload(const std::string& parse_string, uint64_t cols = 2, uint64_t rows = 1) {
  // The 272 bytes are made up of the PTS part, the column count as a u64 at byte 32, the row count
  // at byte 40, and 28 doubles from byte 48 on: 48 + 28 × 8 = 272.
  std::string payload = pts_payload(parse_string, 272);
  lasfix::put_u64(payload, 32, cols);
  lasfix::put_u64(payload, 40, rows);
  // The doubles are the scanner position (1.5 2 3), a 3×3 identity rotation, and a 4×4
  // transformation that is the identity except for its last row, 10 20 30 1.
  const double values[3 + 9 + 16] = {1.5, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  for (int k = 0; k < 28; k++) lasfix::put_f64(payload, 48 + 8 * k, values[k]);
  return payload;
}

void add_record(LASheader& header, U16 record_id, const std::string& payload) {
  // The payload is copied into a buffer from malloc_las before being passed to add_vlr with the
  // text records' user ID.
  U8* data = (U8*)malloc_las(payload.size());
  memcpy(data, payload.data(), payload.size());
  ASSERT_TRUE(header.add_vlr(lastextrecords::USER_ID, record_id, (U16)payload.size(), data));
}

// Columns and rows are written padded to six characters ("2     " and "1     "). Then come the
// position, the three rotation rows and the four transformation rows, each number in its shortest
// form.
const char* const PTX_HEADER_LINES =
    "2     \n1     \n1.5 2 3\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n10 20 30 1\n";

TEST_F(TextWriterTest, PtsAndPtxOutput) {
  struct Case {
    const char* name;
    // Record 2000 carries PTS information and 2001 carries PTX information.
    U16 record_id;  // 0: none
    std::string payload;
    Options setup;
    std::string text;
    std::string err;
  } cases[] = {
      {"pts record", 2000, pts_payload("xyzi"), {.pts = true}, "2       \n0.00 0.00 0.00 -2048\n0.00 0.00 0.00 -2047\n", ""},
      {"pts with ptx record", 2001, ptx_payload("xyzi"), {.pts = true}, "2       \n0.00 0.00 0.00 -2048\n0.00 0.00 0.00 -2047\n", ""},
      {"caller's parse string", 2000, pts_payload("xyzi"), {.parse = "xyz", .pts = true}, "2       \n0.00 0.00 0.00\n0.00 0.00 0.00\n", ""},
      {"original", 2001, ptx_payload("i"), {.parse = "original", .pts = true}, "2       \n-2048\n-2047\n",
       "WARNING: the parse string for PTS should be 'xyz', 'xyzi', 'xyziRGB', or 'xyzRGB'\n"},
      // Points without a record (of a LAS file): a right PTS file, nothing said.
      {"no record", 0, "", {.pts = true}, "2       \n0.00 0.00 0.00 -2048\n0.00 0.00 0.00 -2047\n", ""},
      {"no record, columns given", 0, "", {.parse = "i", .pts = true}, "2       \n-2048\n-2047\n",
       "WARNING: the parse string for PTS should be 'xyz', 'xyzi', 'xyziRGB', or 'xyzRGB'\n"},
      // "original" that no record answers: the columns PTS readers take, said.
      {"original without record", 0, "", {.parse = "original", .pts = true},
       "2       \n0.00 0.00 0.00 -2048\n0.00 0.00 0.00 -2047\n",
       "WARNING: '-oparse original' for '{}': the points come with no record of a scan's columns. writing 'xyzi'\n"},
      {"original without ptx record", 0, "", {.parse = "original", .ptx = true},
       "2       \n0.00 0.00 0.00 -2048\n0.00 0.00 0.00 -2047\n",
       "WARNING: found no VLR with PTX info. outputting PTS instead ...\n"
       "WARNING: '-oparse original' for '{}': the points come with no record of a scan's columns. writing 'xyzi'\n"},
      // A record that cannot be read gives no parse string: PTS readers'
      // columns, the intensity fourth.
      {"short pts record", 2000, pts_payload("xyzi", 20), {.pts = true},
       "2       \n0.00 0.00 0.00 -2048\n0.00 0.00 0.00 -2047\n",
       "WARNING: found VLR for PTS with wrong payload size of 20.\n"},
      {"pts separator", 2000, pts_payload("i"), {.separator = "comma", .pts = true}, "2       \n-2048\n-2047\n",
       "WARNING: the parse string for PTS should be 'xyz', 'xyzi', 'xyziRGB', or 'xyzRGB'\n"
       "WARNING: the separator for PTS should be 'space' not 'comma'\n"},
      {"ptx record", 2001, ptx_payload("i"), {.ptx = true}, std::string(PTX_HEADER_LINES) + "0\n0\n",
       "WARNING: the parse string for PTX should be 'xyz', 'xyzi', 'xyziRGB', or 'xyzRGB'\n"},
      {"ptx separator", 2001, ptx_payload("xyzi"), {.separator = "comma", .ptx = true},
       std::string(PTX_HEADER_LINES) + "0.00,0.00,0.00,0\n0.00,0.00,0.00,0\n",
       "WARNING: the separator for PTX should be 'space' not 'comma'\n"},
      {"ptx without record", 0, "", {.parse = "xyzi", .ptx = true}, "2       \n0.00 0.00 0.00 -2048\n0.00 0.00 0.00 -2047\n",
       "WARNING: found no VLR with PTX info. outputting PTS instead ...\n"},
      {"ptx record of pts size", 2001, pts_payload("xyzi"), {.ptx = true},
       "2       \n0.00 0.00 0.00 -2048\n0.00 0.00 0.00 -2047\n",
       "WARNING: found VLR for PTX with wrong payload size of 32. outputting PTS instead ...\n"},
      // Thinned or filtered: a grid the points do not fill places none right.
      {"ptx grid not filled", 2001, ptx_payload("xyzi", 4, 3), {.ptx = true},
       "2       \n0.00 0.00 0.00 -2048\n0.00 0.00 0.00 -2047\n",
       "WARNING: the 2 points for '{}' do not fill the PTX grid of 4 cols by 3 rows. outputting PTS instead ...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    header.clean();
    header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.01;
    set_format(header, 0);
    // With 2 announced points, the PTS count line is "2" padded to eight characters.
    header.number_of_point_records = 2;
    if (c.record_id) add_record(header, c.record_id, c.payload);
    // The two points differ only in intensity, 0 and 1, which gives −2048 and −2047 under the
    // record's 2048. In PTX output they give "0" and "0".
    const Written w = write(c.setup, 2, [](LASpoint& p, size_t i) { p.intensity = (U16)i; });
    ASSERT_TRUE(w.opened) << w.err;
    EXPECT_EQ(w.text, c.text);
    std::string err = c.err;
    // The output path is put in place of "{}" only in the messages that name the file.
    if (err.find("{}") != std::string::npos) err.replace(err.find("{}"), 2, temp.file("out.txt"));
    EXPECT_EQ(w.err, err);
  }
}

TEST_F(TextWriterTest, PtxIntensities) {
  header.number_of_point_records = 4;
  // A 2 by 2 grid with four announced points is filled exactly, so PTX output is kept.
  add_record(header, 2001, ptx_payload("xyzi", 2, 2));
  const Written w = write({.parse = "i", .ptx = true}, 4, [](LASpoint& p, size_t i) {
    const U16 values[] = {0, 4095, 2048, 1000};
    p.intensity = values[i];
  });
  // The first 14 characters of PTX_HEADER_LINES are its column and row lines, which are replaced
  // here by 2 and 2. PTX intensities are written as fractions of 4095 with three decimals: 4095 is
  // "1", 2048 is "0.5" (0.50012), and 1000 is "0.244".
  EXPECT_EQ(w.text, "2     \n2     \n" + std::string(PTX_HEADER_LINES).substr(14) + "0\n1\n0.5\n0.244\n");
}

// The header's numbers come back exactly, whatever their digits; a caller
// whose count was wrong learns that the grid holds other points.
TEST_F(TextWriterTest, PtxHeaderNumbersReadBackExactly) {
  // The header numbers mix magnitudes and digits, such as 1e-300, 1e20 and the two nearest doubles
  // to the square root of one half. Writing them as text and reading them back must give exactly
  // the same doubles.
  std::string payload = ptx_payload("xyz", 1, 1);
  // clang-format off
  const double values[3 + 9 + 16] = {
      5601234.567, -0.1, 1e-300,
      0.7071067811865476, -0.7071067811865475, 0,
      0.7071067811865475, 0.7071067811865476, 0,
      0, 0, 1,
      1, 0, 0, 0,
      0, 1, 0, 0,
      0, 0, 1, 0,
      631234.125, 5601234.567, 1e20, 1};
  // clang-format on
  for (int k = 0; k < 28; k++) lasfix::put_f64(payload, 48 + 8 * k, values[k]);
  header.number_of_point_records = 1;
  add_record(header, 2001, payload);
  // With a scale of 0.01, X = 100 is written as "1.00".
  Written w = write({.ptx = true}, 1, [](LASpoint& p, size_t) { p.X = 100; });
  EXPECT_EQ(w.err, "");
  EXPECT_EQ(w.text,
            "1     \n1     \n5601234.567 -0.1 1e-300\n0.7071067811865476 -0.7071067811865475 0\n"
            "0.7071067811865475 0.7071067811865476 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n"
            "631234.125 5601234.567 1e+20 1\n1.00 0.00 0.00\n");
  // The reader parses the PTX header from the written file and builds a PTX record. Its 28 doubles
  // are compared for exact equality.
  LASreaderTXT reader(nullptr);
  reader.set_ptx(true);
  ASSERT_TRUE(reader.open(temp.file("out.txt").c_str()));
  LASvlrPtxInfo info;
  ASSERT_TRUE(las_ptx_info_of(reader.header, info));
  std::vector<double> read(info.scanner_position, info.scanner_position + 3);
  read.insert(read.end(), info.rotation, info.rotation + 9);
  read.insert(read.end(), info.transformation, info.transformation + 16);
  EXPECT_EQ(read, std::vector<double>(values, values + 28));
  reader.close();

  // The header still announces one cell, but this time no point is written. Close then warns that
  // the grid holds other points than those written.
  w = write({.ptx = true}, 0, [](LASpoint&, size_t) {});
  EXPECT_EQ(w.err, "WARNING: the PTX header of '" + temp.file("out.txt") +
                       "' announces 1 cells but 0 points were written\n");
}

// After thinning the count line holds the points written, in the same width.
TEST_F(TextWriterTest, PtsCountRewritten) {
  // The count line is the announced count followed by seven blanks. At close, the points actually
  // written overwrite it in the same width: 1000 gives 11 characters, 3 gives 8, and 0 gives 8,
  // which still holds "12".
  const struct {
    const char* name;
    U32 announced;
    U8 minor;
    size_t written;
    std::string first_line;
  } cases[] = {
      {"fewer", 1000, 2, 3, "3" + std::string(10, ' ') + "\n"},
      {"same", 3, 2, 3, "3" + std::string(7, ' ') + "\n"},
      {"more, within the blanks", 0, 2, 12, "12" + std::string(6, ' ') + "\n"},
      {"extended count", 1000, 4, 3, "3" + std::string(10, ' ') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    header.clean();
    set_format(header, 0);
    header.version_minor = c.minor;
    // From minor version 4 on, the announced count is the extended one.
    if (c.minor >= 4) {
      header.extended_number_of_point_records = c.announced;
    } else {
      header.number_of_point_records = c.announced;
    }
    add_record(header, 2000, pts_payload("xyzi"));
    // An intensity of 2048 under the record's offset of 2048 is written as 0.
    const Written w = write({.pts = true}, c.written, [](LASpoint& p, size_t) { p.intensity = 2048; });
    EXPECT_EQ(w.text, c.first_line + [&] {
      std::string lines;
      for (size_t i = 0; i < c.written; i++) lines += "0.00 0.00 0.00 0\n";
      return lines;
    }());
    EXPECT_EQ(w.err, "");
  }
}

// ------------------------------------------------------------------ round trips

// What the writer writes, the reader reads back, within the printed precision.
TEST_F(TextWriterTest, ReadBackByTheTextReader) {
  struct Case {
    const char* name;
    U8 format;
    const char* parse;
    const char* separator;
  } cases[] = {
      {"legacy fields", 1, "xyztiarncupedhkg", nullptr},
      {"colour", 3, "xyztRGBi", "comma"},
      {"extended fields", 6, "xyzticolrn", "semicolon"},
      {"tab", 0, "xyzi", "tab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    header.clean();
    // The different scale on each axis, and the offsets on x and y, test that the reader, given
    // the same scale and offsets, gets back the same integers.
    header.x_scale_factor = 0.001, header.y_scale_factor = 0.01, header.z_scale_factor = 0.025;
    header.x_offset = 500000, header.y_offset = 4000000;
    set_format(header, c.format);
    std::vector<LASpoint> written;
    const Written w = write({.parse = c.parse, .separator = c.separator}, 20, [&](LASpoint& p, size_t i) {
      const I32 k = (I32)i;
      // These values go negative on x and z and step by amounts unrelated to the scales.
      p.X = k * 1237 - 9000, p.Y = k * 71, p.Z = k * 13 - 40;
      p.intensity = (U16)(k * 3001);
      p.gps_time = 1000.0 + k * 0.125;
      p.rgb[0] = (U16)(k * 3000), p.rgb[1] = (U16)k, p.rgb[2] = 65535;
      // The return number runs from 1 to 3 and the number of returns from 1 to 5. Bit 6 takes k &
      // 1, and k & 2 shifted by 6 sets bit 7.
      p.return_byte = (U8)((1 + k % 3) | ((1 + k % 5) << 3) | ((k & 1) << 6) | ((k & 2) << 6));
      p.class_byte = (U8)(k % 32 | (k % 3 == 0 ? LASpoint::KEYPOINT_FLAG_BIT : 0));
      p.scan_angle_rank = (I8)(k * 5 - 50);
      p.user_data = (U8)(k * 11), p.point_source_ID = (U16)(k * 999);
      p.extended_classification = (U8)(k * 12);
      p.extended_scan_angle = (I16)(k * 1000 - 9000);
      // The low two bits are kept. The channel k % 4 goes in bits 2–3 and the overlap flag in bit
      // 7.
      p.extended_flags_byte = (U8)((p.extended_flags_byte & 3) | (k % 4) << 2 | (k % 2) << 7);
      const U8 returns = (U8)(8 + k % 8);
      // The number of returns runs from 8 to 15, and the return number 1 + k % returns never
      // exceeds it.
      p.extended_return_byte = (U8)((1 + k % returns) | (returns << 4));
      // The point is copied before write_point, so the list holds exactly what was written.
      written.push_back(p);
    });
    ASSERT_TRUE(w.opened) << w.err;
    LASreaderTXT reader(nullptr);
    const F64 scale[3] = {0.001, 0.01, 0.025};
    const F64 offset[3] = {500000, 4000000, 0};
    reader.set_scale_factor(scale);
    reader.set_offset(offset);
    testing::internal::CaptureStderr();
    // The reader is given the same format and parse string, so each column is read back into the
    // field it came from.
    ASSERT_TRUE(reader.open(temp.file("out.txt").c_str(), c.format, c.parse));
    for (const LASpoint& expected : written) {
      ASSERT_TRUE(reader.read_point());
      const LASpoint& got = reader.point;
      EXPECT_EQ(got.X, expected.X);
      EXPECT_EQ(got.Y, expected.Y);
      EXPECT_EQ(got.Z, expected.Z);
      const std::string parse = c.parse;
      auto has = [&](char letter) { return parse.find(letter) != std::string::npos; };
      if (has('t')) {
        EXPECT_EQ(got.gps_time, expected.gps_time);
      }
      if (has('i')) {
        EXPECT_EQ(got.intensity, expected.intensity);
      }
      if (has('R')) {
        EXPECT_EQ(0, memcmp(got.rgb, expected.rgb, 6));
      }
      // Legacy formats compare the legacy returns, and extended formats compare the 4-bit ones.
      if (has('r') && c.format < 6) {
        EXPECT_EQ(got.get_return_number(), expected.get_return_number());
      }
      if (has('n') && c.format < 6) {
        EXPECT_EQ(got.get_number_of_returns(), expected.get_number_of_returns());
      }
      if (has('r') && c.format >= 6) {
        EXPECT_EQ(got.get_extended_return_number(), expected.get_extended_return_number());
      }
      if (has('n') && c.format >= 6) {
        EXPECT_EQ(got.get_extended_number_of_returns(), expected.get_extended_number_of_returns());
      }
      if (has('e')) {
        EXPECT_EQ(got.return_byte, expected.return_byte);
      }
      if (has('g')) {
        EXPECT_EQ(got.class_byte, expected.class_byte);
      }
      if (has('a') && c.format < 6) {
        EXPECT_EQ(got.scan_angle_rank, expected.scan_angle_rank);
      }
      if (has('a') && c.format >= 6) {
        EXPECT_EQ(got.extended_scan_angle, expected.extended_scan_angle);
      }
      if (has('c') && c.format >= 6) {
        EXPECT_EQ(got.extended_classification, expected.extended_classification);
      }
      if (has('l')) {
        EXPECT_EQ(got.get_extended_scanner_channel(), expected.get_extended_scanner_channel());
      }
      if (has('o')) {
        EXPECT_EQ(got.get_extended_overlap_flag(), expected.get_extended_overlap_flag());
      }
      if (has('p')) {
        EXPECT_EQ(got.point_source_ID, expected.point_source_ID);
      }
      if (has('u')) {
        EXPECT_EQ(got.user_data, expected.user_data);
      }
    }
    // After the 20 points, the reader finds nothing more.
    EXPECT_FALSE(reader.read_point());
    reader.close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

// PTS written from a PTS record reads back with its intensities.
TEST_F(TextWriterTest, PtsReadBack) {
  // The PTS record makes the writer apply its intensity offset. Reading the file back as PTS must
  // give the original intensities 0, 2000 and 4000.
  add_record(header, 2000, pts_payload("xyzi"));
  header.number_of_point_records = 3;
  const Written w = write({.pts = true}, 3, [](LASpoint& p, size_t i) {
    p.X = (I32)i * 100, p.intensity = (U16)(i * 2000);
  });
  // The three announced points give a count line of "3" padded to eight characters.
  ASSERT_EQ(w.text.substr(0, 9), "3       \n");
  LASreaderTXT reader(nullptr);
  reader.set_pts(true);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(temp.file("out.txt").c_str(), 0, "xyzi"));
  for (U16 i = 0; i < 3; i++) {
    ASSERT_TRUE(reader.read_point());
    EXPECT_EQ(reader.point.intensity, i * 2000);
    // X = 100 × i at a scale of 0.01 reads back as i.
    EXPECT_EQ(reader.point.get_x(), i * 1.0);
  }
  EXPECT_FALSE(reader.read_point());
  reader.close();
  // Reading the file back prints nothing to stderr.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
