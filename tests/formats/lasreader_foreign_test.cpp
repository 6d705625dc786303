// The frame of the foreign readers, through a small reader on it that delivers
// points given by the test: the synthetic header, the choice of scale factors
// and offsets, the snapping of the bounding box with its warnings, quantising
// (with the open-time copy under -offset_adjust and counted overflows), the
// input file's messages, reopen and seek, and both styles of variants. Then
// the stand-in readers as they sit on the frame.
#include "formats/lasreader_foreign.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/lasreadopener.hpp"
#include "formats/lasreader_asc.hpp"
#include "formats/lasreader_bil.hpp"
#include "formats/lasreader_bin.hpp"
#include "formats/lasreader_dtm.hpp"
#include "formats/lasreader_ply.hpp"
#include "formats/lasreader_qfit.hpp"
#include "formats/lasreader_shp.hpp"
#include "formats/lasreader_txt.hpp"
#include "support/halting_off.hpp"
#include "support/temp_dir.hpp"
#include "support/today.hpp"

namespace {

// Checks the shared frame of the foreign-format readers through FrameReader, a subclass of
// LASreaderForeign that delivers points supplied by each test instead of parsing a file. Its open
// runs the frame's steps in order: open the input, start a fresh synthetic header, set the version
// and bounds, choose scale factors and offsets, snap the bounds onto that grid, and build the
// point. ReaderOf binds FrameReader to one of three trait sets, which differ in the sign-flip
// wording and in whether variant values are applied after open or handed over as user values. Each
// test sets points, a box or user values before open, then checks the header, the open-time
// scaling copy, captured stderr or the integers read. The last tests check the real readers'
// format codes, class relations and what a refused open leaves behind.
constexpr F64 NaN = std::numeric_limits<F64>::quiet_NaN();
constexpr F64 INF = std::numeric_limits<F64>::infinity();

// Bounds in the field order of the header, for tests that need a box other than the one the points
// span.
struct Box {
  F64 min_x, max_x, min_y, max_y, min_z, max_z;
};

// Opens any existing file and delivers `points`; the header's box is `box`
// when given, else the box of the points.
class FrameReader : public LASreaderForeign {
 public:
  // Read by index in read_point_default; their count becomes points_expected only at open, so
  // changes made later are not seen until the next open.
  std::vector<std::array<F64, 3>> points;
  // When set, copied verbatim into the header bounds, so a test can give bounds far wider than its
  // points, or bounds with no points at all.
  std::optional<Box> box;
  // x and y scale factors outside +-360, as BIL chooses them by cell size.
  std::optional<std::array<F64, 2>> outside;
  // open calls set_version only when this differs from 2, so 2 leaves the version the synthetic
  // header starts with.
  U8 version_minor = 2;
  // Written into the header just before init_point; InputFileMessages sets 11 to make init_point
  // fail.
  U8 point_data_format = 0;

  // The opener may be null; most tests here pass nullptr and only the -offset_adjust test passes
  // one.
  FrameReader(LASreadOpener* opener, const LASforeignTraits& traits) : LASreaderForeign(opener, traits) {}
  // 99 keeps this reader apart from the code 10 that the BIL and DTM readers return.
  I32 get_format() const override { return 99; }
  // Any index below the current count restarts from 0, so moving backwards reads forward again
  // from the first point; an index past the last point makes read_forward_to return false.
  bool seek(const I64 index) override {
    if (index < points_read) points_read = 0;  // the restart of the input
    return read_forward_to(index);
  }
  // Stops at points_expected, the count fixed at open, and quantises each point through the frame
  // so overflow counting and the open-time scaling apply.
  bool read_point_default() override {
    if (points_read >= points_expected) return false;
    const std::array<F64, 3>& p = points[(size_t)points_read];
    quantize_point(p[0], p[1], p[2]);
    points_read++;
    return true;
  }
  // The order matters: scale and offset are derived from the box, so set_box comes first, and
  // populate_bounding_box snaps bounds onto the chosen grid, so it comes after. Counters reset
  // only once init_point has succeeded.
  virtual bool open(const char* file_name) {
    if (!open_file(file_name, HOW)) return false;
    start_synthetic_header();
    if (version_minor != 2) set_version(version_minor);
    set_box();
    // The two cell sizes reach the frame's rule, which uses them only when the bounds lie outside
    // +-360 and otherwise keeps the degree factors.
    if (outside) {
      populate_scale_and_offset(frame_scale_rule((*outside)[0], (*outside)[1]));
    } else {
      populate_scale_and_offset();
    }
    populate_bounding_box();
    header.point_data_format = point_data_format;
    if (!init_point()) return false;
    points_expected = (I64)points.size();
    points_read = 0;
    return true;
  }
  // Reopens the file without rebuilding the header, so the scaling chosen at the first open stays
  // and the same integers come out again.
  bool reopen(const char* file_name) {
    if (!reopen_file(file_name, HOW)) return false;
    points_read = 0;
    return true;
  }

  using LASreaderForeign::set_offset;
  using LASreaderForeign::set_scale_factor;
  using LASreaderForeign::set_version;
  // Sets scale and offset as user values before open, so open uses them instead of its rules; the
  // tests pass offset 0 to keep grid arithmetic exact.
  void set_user_values(const std::array<F64, 3>& scale, const std::array<F64, 3>& offset) {
    set_scale_factor(scale.data());
    set_offset(offset.data());
  }
  // Exposes the base's reexpressing flag: true after a successful open of a variant that moves
  // file integers onto its new scaling, false after a failed one.
  bool is_reexpressing() const { return reexpressing; }
  // X, Y, Z of every point left to read.
  std::vector<std::array<I32, 3>> read_all() {
    std::vector<std::array<I32, 3>> xyz;
    while (read_point()) xyz.push_back({point.X, point.Y, point.Z});
    return xyz;
  }

 private:
  // open and reopen share this opening, so both open the file in binary read mode.
  static constexpr FileOpening HOW = {"rb", 0, true};

  // A given box wins outright; otherwise each axis takes the minimum and maximum over all points,
  // with the first point seeding both. With no points and no box, the header bounds stay as the
  // synthetic header left them.
  void set_box() {
    if (box) {
      header.min_x = box->min_x, header.max_x = box->max_x;
      header.min_y = box->min_y, header.max_y = box->max_y;
      header.min_z = box->min_z, header.max_z = box->max_z;
      return;
    }
    // Maps axis index a to its pair of header fields, so one loop covers x, y and z.
    F64* bounds[3][2] = {
        {&header.min_x, &header.max_x}, {&header.min_y, &header.max_y}, {&header.min_z, &header.max_z}};
    for (size_t i = 0; i < points.size(); i++) {
      for (int a = 0; a < 3; a++) {
        if (i == 0 || points[i][a] < *bounds[a][0]) *bounds[a][0] = points[i][a];
        if (i == 0 || points[i][a] > *bounds[a][1]) *bounds[a][1] = points[i][a];
      }
    }
  }
};

// The first field appears in generating_software ("via LASreaderTST"), the second picks the
// sign-flip wording and the third picks when variant values take effect.
constexpr LASforeignTraits AFTER_OPEN = {"LASreaderTST", LASsignFlipWording::LINE_BREAK, LASvariantStyle::AFTER_OPEN};
constexpr LASforeignTraits USER_VALUES = {"LASreaderTSU", LASsignFlipWording::NO_LINE_BREAK,
                                          LASvariantStyle::AS_USER_VALUES};
constexpr LASforeignTraits DTM_WORDING = {"LASreaderTSD", LASsignFlipWording::DTM, LASvariantStyle::AS_USER_VALUES};

// A template over a trait reference gives each trait set its own class, which the variant
// templates such as LASreaderForeignRescale<AfterOpenReader> can derive from.
template <const LASforeignTraits& Traits>
class ReaderOf : public FrameReader {
 public:
  explicit ReaderOf(LASreadOpener* opener) : FrameReader(opener, Traits) {}
  using VariantOpen = bool(const char*);
};
using AfterOpenReader = ReaderOf<AFTER_OPEN>;
using UserValuesReader = ReaderOf<USER_VALUES>;
using DtmWordingReader = ReaderOf<DTM_WORDING>;

// Each test gets a fresh temp dir with an empty in.tst, so open_file succeeds; its contents are
// never read, since points come from the vector.
class ForeignFrameTest : public HaltingOff<> {
 protected:
  TempDir dir;
  // dir is declared first, so it is constructed before this initialiser asks it for a path.
  std::string input = dir.file("in.tst");
  void SetUp() override {
    HaltingOff<>::SetUp();
    dir.write("in.tst", "");
  }
};

// The header is passed to these as well, so it can be used as an LASscaling; packing three fields
// lets one EXPECT_EQ compare them.
std::array<F64, 3> scale_of(const LASscaling& s) { return {s.x_scale_factor, s.y_scale_factor, s.z_scale_factor}; }
std::array<F64, 3> offset_of(const LASscaling& s) { return {s.x_offset, s.y_offset, s.z_offset}; }

// ------------------------------------------------------------------ header

TEST_F(ForeignFrameTest, SyntheticHeaderStartsAfreshAtEveryOpen) {
  AfterOpenReader reader(nullptr);
  reader.points = {{1000, 2000, 3}};
  ASSERT_TRUE(reader.open(input.c_str()));
  EXPECT_EQ(strlen(reader.header.system_identifier), 31u);
  EXPECT_STREQ(reader.header.system_identifier, LAS_FOREIGN_SYSTEM_IDENTIFIER);
  // The name comes from the trait set, the number in brackets from the frame.
  EXPECT_STREQ(reader.header.generating_software, "via LASreaderTST (251122)");
  // Created the day it is converted.
  EXPECT_TRUE(today::made_today(reader.header.file_creation_day, reader.header.file_creation_year))
      << today::shown(reader.header.file_creation_day, reader.header.file_creation_year);
  EXPECT_EQ(reader.header.version_minor, 2);
  // 227 and 20 are the LAS 1.2 header size and the record size of point format 0.
  EXPECT_EQ(reader.header.header_size, 227);
  EXPECT_EQ(reader.header.offset_to_point_data, 227u);
  EXPECT_EQ(reader.point.record_size, 20u);

  // Left from the first file: a record; a 1.4 header with the record's bytes kept.
  ASSERT_TRUE(reader.header.add_vlr("left", 1, 4, (U8*)calloc(4, 1)));
  reader.version_minor = 4;
  ASSERT_TRUE(reader.open(input.c_str()));
  EXPECT_EQ(reader.header.number_of_variable_length_records, 0u);
  EXPECT_EQ(reader.header.version_minor, 4);
  EXPECT_EQ(reader.header.header_size, 375);
  EXPECT_EQ(reader.header.offset_to_point_data, 375u);
  // A second leftover record and a switch back to 1.2 still give 227, so records are cleared on
  // every open, not only the first.
  ASSERT_TRUE(reader.header.add_vlr("more", 1, 4, (U8*)calloc(4, 1)));
  reader.version_minor = 2;
  reader.open(input.c_str());
  EXPECT_EQ(reader.header.offset_to_point_data, 227u);
}

TEST_F(ForeignFrameTest, VersionChangeKeepsTheBytesOfRecords) {
  AfterOpenReader reader(nullptr);
  reader.points = {{1000, 2000, 3}};
  ASSERT_TRUE(reader.open(input.c_str()));
  ASSERT_TRUE(reader.header.add_vlr("kept", 1, 4, (U8*)calloc(4, 1)));
  // 54 bytes per record header plus the 4 payload bytes: 227 + 58 = 285.
  EXPECT_EQ(reader.header.offset_to_point_data, 227u + 54 + 4);
  // Changing the version after a record was added keeps those 58 bytes: 375 + 58 = 433.
  reader.set_version(4);
  EXPECT_EQ(reader.header.header_size, 375);
  EXPECT_EQ(reader.header.offset_to_point_data, 375u + 54 + 4);
}

// ------------------------------------------------------------------ scale factors and offsets

TEST_F(ForeignFrameTest, ScaleFactorsByRuleAndUser) {
  struct Case {
    const char* name;
    std::vector<std::array<F64, 3>> points;
    std::optional<std::array<F64, 3>> user;
    std::optional<std::array<F64, 2>> outside;
    // Bounds within +-360 in x and y count as degrees (1e-7); 360 itself already falls outside, a
    // NaN bound fails the comparison, and a user factor of 0 leaves that axis to the rule.
    std::array<F64, 3> expected;
  } cases[] = {
      {"degrees: 1e-7 for x and y", {{-10, 50, 100}, {10, 51, 200}}, {}, {}, {1e-7, 1e-7, 0.01}},
      {"degrees just inside", {{-359.9, -359.9, 0}, {359.9, 359.9, 0}}, {}, {}, {1e-7, 1e-7, 0.01}},
      {"a single x of 360 gives 0.01", {{360, 10, 0}}, {}, {}, {0.01, 0.01, 0.01}},
      {"a y of -360 gives 0.01", {{10, -360, 0}}, {}, {}, {0.01, 0.01, 0.01}},
      {"a NaN bound fails the test", {{NaN, 10, 0}}, {}, {}, {0.01, 0.01, 0.01}},
      {"projected", {{500000, 4000000, 10}}, {}, {}, {0.01, 0.01, 0.01}},
      {"-rescale_xy 0.01 0.01 leaves z to the rule",
       {{10, 50, 1}},
       std::array<F64, 3>{0.01, 0.01, 0},
       {},
       {0.01, 0.01, 0.01}},
      {"-rescale_z leaves x and y to the rule",
       {{10, 50, 1}},
       std::array<F64, 3>{0, 0, 0.001},
       {},
       {1e-7, 1e-7, 0.001}},
      {"BIL cell sizes outside +-360",
       {{500000, 4000000, 10}},
       {},
       std::array<F64, 2>{0.001, 0.01},
       {0.001, 0.01, 0.01}},
      {"BIL inside +-360 keeps degrees", {{10, 50, 1}}, {}, std::array<F64, 2>{0.001, 0.001}, {1e-7, 1e-7, 0.01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AfterOpenReader reader(nullptr);
    reader.points = c.points;
    reader.outside = c.outside;
    // Must be set before open, which reads user values while choosing the scaling.
    if (c.user) reader.set_scale_factor(c.user->data());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(input.c_str()));
    // Captured output is dropped; only the chosen factors are checked.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(scale_of(reader.header), c.expected);
    // Right after open the open-time copy must equal the header.
    EXPECT_EQ(scale_of(reader.get_open_time_scaling()), c.expected);
  }
}

TEST_F(ForeignFrameTest, OffsetsFromTheCentreOfTheBox) {
  struct Case {
    const char* name;
    Box box;
    std::optional<std::array<F64, 3>> user_scale;
    std::optional<std::array<F64, 3>> user_offset;
    // Second case traced: x centre -500500.5 / 0.01 / 1e7 = -5.005, cut toward zero to -5, times
    // 1e7 x 0.01 gives -500000; z centre -20000 gives -0.2, cut to 0.
    std::array<F64, 3> expected;
  } cases[] = {
      // 1001001 / 0.01 / 2e7 = 5.005, cut to 5, times 1e7 x 0.01.
      {"centre truncated to 10^7 units",
       {500000.5, 501000.5, 4000000.25, 4000100.75, 10, 20},
       {},
       {},
       {500000, 4000000, 0}},
      {"truncated toward zero below 0", {-501000.5, -500000.5, -10, 10, -25000, -15000}, {}, {}, {-500000, 0, 0}},
      {"bounds at 2e307 are unset", {2e307, 2e307, -2e307, 10, 1e5, 2e5}, {}, {}, {0, 0, 100000}},
      {"user offsets win, 0 included",
       {500000.5, 501000.5, 10, 20, 30, 40},
       {},
       std::array<F64, 3>{0, 0, 0},
       {0, 0, 0}},
      {"a centre beyond 64 bits is cut on the double",
       {1e300, 1e300, 0, 0, 0, 0},
       std::array<F64, 3>{1e-7, 0, 0},
       {},
       {1e300, 0, 0}},
      {"a centre that overflows to infinity gives 0", {1.9e307, 1.9e307, 0, 0, 0, 0}, {}, {}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AfterOpenReader reader(nullptr);
    reader.box = c.box;
    if (c.user_scale) reader.set_scale_factor(c.user_scale->data());
    if (c.user_offset) reader.set_offset(c.user_offset->data());
    testing::internal::CaptureStderr();  // huge boxes flip signs
    ASSERT_TRUE(reader.open(input.c_str()));
    testing::internal::GetCapturedStderr();
    for (int a = 0; a < 3; a++) {
      EXPECT_DOUBLE_EQ(offset_of(reader.header)[a], c.expected[a]) << "axis " << a;
      // Compared exactly: the open-time copy holds the same offsets, not a recomputed value.
      EXPECT_EQ(offset_of(reader.get_open_time_scaling())[a], offset_of(reader.header)[a]) << "axis " << a;
    }
  }
}

// ------------------------------------------------------------------ bounding box

TEST_F(ForeignFrameTest, BoundsMoveOntoTheGrid) {
  AfterOpenReader reader(nullptr);
  // Scale 0.001 with offset 0 puts the grid on multiples of 0.001.
  reader.set_user_values({0.001, 0.001, 0.001}, {0, 0, 0});
  reader.box = Box{1000.0004, 2000.0006, -3.0004, -0.0006, 1.0004, 2.0005};
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(input.c_str()));
  // Snapping alone prints nothing; only sign flips warn.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_DOUBLE_EQ(reader.header.min_x, 1000.0);
  EXPECT_DOUBLE_EQ(reader.header.max_x, 2000.001);
  // -3.0004 moves up to -3.0, inside the given box, so each bound rounds to the nearest grid value
  // rather than outward.
  EXPECT_DOUBLE_EQ(reader.header.min_y, -3.0);
  EXPECT_DOUBLE_EQ(reader.header.max_y, -0.001);
  EXPECT_DOUBLE_EQ(reader.header.min_z, 1.0);
  EXPECT_DOUBLE_EQ(reader.header.max_z, 2.001);
}

// A bound that rounds onto 0 changes no sign: it moves there without a word.
TEST_F(ForeignFrameTest, BoundsRoundedOntoZeroMoveThere) {
  AfterOpenReader reader(nullptr);
  reader.set_user_values({0.001, 0.001, 0.001}, {0, 0, 0});
  // Each of these bounds lies within half a grid step of 0, so all round to 0.
  reader.box = Box{0.0004, 1, -1, -0.0004, 0.0002, 0.0004};
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(input.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(reader.header.min_x, 0.0);
  EXPECT_EQ(reader.header.max_y, 0.0);
  EXPECT_EQ(reader.header.min_z, 0.0);
  EXPECT_EQ(reader.header.max_z, 0.0);
}

// The wording of the sign-flip warning per reader family: max_x 3e6 on a
// grid of 0.001 is 3e9 units, whose low 32 bits read as -1294967296.
TEST_F(ForeignFrameTest, SignFlipWarningTexts) {
  const std::string x_line =
      "WARNING: quantization sign flip for max_x from 3e+06 to -1.29497e+06.\n"
      "         set scale factor for x coarser than 0.001 with '-rescale'\n";
  const std::string y_line =
      "WARNING: quantization sign flip for min_y from -3e+06 to 1.29497e+06.\n"
      "         set scale factor for y coarser than 0.001 with '-rescale'\n";
  struct Case {
    const char* name;
    std::function<std::unique_ptr<FrameReader>()> make;
    std::string expected;
  } cases[] = {
      {"text and BIL: with line break (dropped on output)", [] { return std::make_unique<AfterOpenReader>(nullptr); },
       x_line + y_line},
      {"shapefile, PLY, ASCII grid: without", [] { return std::make_unique<UserValuesReader>(nullptr); },
       x_line + y_line},
      {"DTM: from% g to% g for x only", [] { return std::make_unique<DtmWordingReader>(nullptr); },
       // The space flag pads positive values only: "to-1.29497e+06".
       "WARNING: quantization sign flip for max_x from 3e+06 to-1.29497e+06.\n"
       "         set scale factor for x coarser than 0.001 with '-rescale'\n" +
           y_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FrameReader> reader = c.make();
    reader->set_user_values({0.001, 0.001, 0.001}, {0, 0, 0});
    // Only max_x and min_y overflow 32 bits on this grid; min_x and max_y are small enough to snap
    // normally.
    reader->box = Box{1000.0004, 3e6, -3e6, -1000.0004, 0, 1};
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader->open(input.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    // The flipped bounds stay, the others move onto the grid.
    EXPECT_EQ(reader->header.max_x, 3e6);
    EXPECT_EQ(reader->header.min_y, -3e6);
    EXPECT_DOUBLE_EQ(reader->header.min_x, 1000.0);
    EXPECT_DOUBLE_EQ(reader->header.max_y, -1000.0);
  }
}

// ------------------------------------------------------------------ quantising

TEST_F(ForeignFrameTest, QuantisingRoundsHalfAwayAndCountsOverflows) {
  AfterOpenReader reader(nullptr);
  // On a grid of 0.5, 0.25 is exactly half a step, so rounding half away from zero gives 1 and
  // -0.25 gives -1, while 0.24 gives 0.48 and rounds to 0.
  reader.set_user_values({0.5, 0.5, 0.5}, {0, 0, 0});
  reader.box = Box{-1000, 1000, -1000, 1000, -1000, 1000};
  // Overflows: x counts 3.2e9, NaN and 1e300 (three), y counts INF and z counts -INF (one each).
  reader.points = {{0.25, -0.25, 0.24}, {-0.75, 0.75, 1.25}, {1.6e9, 0, 0}, {NaN, INF, -INF}, {1e300, 0, 0}};
  ASSERT_TRUE(reader.open(input.c_str()));
  // Beyond 32 bits the low 32 bits stay (3.2e9 - 2^32); NaN, infinities and
  // values beyond 64 bits have the defined lowest 64-bit value, low bits 0.
  const std::vector<std::array<I32, 3>> expected = {{1, -1, 0}, {-2, 2, 3}, {-1094967296, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  EXPECT_EQ(reader.read_all(), expected);
  EXPECT_EQ(reader.get_overflows(0), 3);
  EXPECT_EQ(reader.get_overflows(1), 1);
  EXPECT_EQ(reader.get_overflows(2), 1);
  testing::internal::CaptureStderr();
  // The second close prints nothing: the first reports the totals and zeroes the counters, as
  // get_overflows(0) then shows.
  reader.close();
  reader.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: total of 3 integer overflows in x\n"
            "WARNING: total of 1 integer overflows in y\n"
            "WARNING: total of 1 integer overflows in z\n");
  EXPECT_EQ(reader.get_overflows(0), 0);
}

// Under -offset_adjust the transform may move the header's scaling; points
// are quantised with what open chose.
TEST_F(ForeignFrameTest, OffsetAdjustQuantisesWithTheOpenTimeCopy) {
  for (const bool adjusting : {false, true}) {
    SCOPED_TRACE(adjusting ? "-offset_adjust" : "plain");
    LASreadOpener opener;
    opener.offset_adjust = adjusting;
    AfterOpenReader reader(&opener);
    reader.box = Box{500000.5, 501000.5, 10, 20, 30, 40};
    reader.points = {{500001.23, 12, 34}};
    ASSERT_TRUE(reader.open(input.c_str()));
    // The box centre gives x offset 500000 at scale 0.01.
    ASSERT_EQ(reader.header.x_offset, 500000);
    // Moving the header's scaling after open stands in for what a transform under -offset_adjust
    // may do.
    reader.header.x_offset = 0;
    reader.header.x_scale_factor = 0.1;
    ASSERT_TRUE(reader.read_point());
    // Plain mode uses the header as changed: 500001.23 / 0.1 = 5000012. Under -offset_adjust the
    // copy from open is used: (500001.23 - 500000) / 0.01 = 123.
    EXPECT_EQ(reader.point.X, adjusting ? 123 : 5000012);
  }
}

// ------------------------------------------------------------------ input file

TEST_F(ForeignFrameTest, InputFileMessages) {
  // Never created, so opening and reopening it both fail.
  const std::string missing = dir.file("missing.tst");
  struct Case {
    const char* name;
    std::function<bool(FrameReader&)> call;
    std::string expected;
  } cases[] = {
      {"open without a name", [](FrameReader& r) { return r.open(nullptr); }, "ERROR: file name pointer is zero\n"},
      {"open of a missing file", [&](FrameReader& r) { return r.open(missing.c_str()); },
       "ERROR: cannot open file '" + missing + "'\n"},
      {"an archive name has its own error only", [&](FrameReader& r) { return r.open((input + ".gz").c_str()); },
       "ERROR: no support for gzipped input\n"},
      {"reopen without a name", [](FrameReader& r) { return r.reopen(nullptr); }, "ERROR: file name pointer is zero\n"},
      {"reopen of a missing file", [&](FrameReader& r) { return r.reopen(missing.c_str()); },
       "ERROR: cannot reopen file '" + missing + "'\n"},
      {"a point layout without item list",
       [&](FrameReader& r) {
         // The file opens and the header is built, so the failure comes from init_point, which
         // reports the format with record size 20.
         r.point_data_format = 11;
         return r.open(input.c_str());
       },
       "ERROR: unknown point type 11 with point size 20\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AfterOpenReader reader(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.call(reader));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
}

TEST_F(ForeignFrameTest, ReopenAndSeekDeliverTheSamePoints) {
  AfterOpenReader reader(nullptr);
  reader.points = {{1000, 1, 0}, {1001, 2, 0}, {1002, 3, 0}, {1003, 4, 0}};
  ASSERT_TRUE(reader.open(input.c_str()));
  const std::vector<std::array<I32, 3>> first = reader.read_all();
  ASSERT_EQ(first.size(), 4u);
  // close comes before reopen, as it would for a real file.
  reader.close();
  ASSERT_TRUE(reader.reopen(input.c_str()));
  EXPECT_EQ(reader.read_all(), first);

  ASSERT_TRUE(reader.reopen(input.c_str()));
  // Forward seek from the start of a fresh reopen; the next seek to 1 goes backwards and so
  // restarts the count.
  ASSERT_TRUE(reader.seek(2));
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.X, first[2][0]);
  ASSERT_TRUE(reader.seek(1));
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.X, first[1][0]);
  // Four points exist, so index 5 is out of reach.
  EXPECT_FALSE(reader.seek(5));
}

// ------------------------------------------------------------------ variants

// The header after open of a variant of each style; `open_time_z_offset` is
// what the open-time copy keeps for z.
TEST_F(ForeignFrameTest, VariantsImposeTheirValues) {
  // Degrees in x and y give 1e-7; the box's centre gives offsets (500000 in z).
  const Box box{-10, 10, -5, 5, 500000.5, 501000.5};
  struct Case {
    const char* name;
    std::function<std::unique_ptr<FrameReader>()> make;
    std::array<F64, 3> scale;
    std::array<F64, 3> offset;
    // What the open-time copy keeps for z: after-open variants change only the header, so the
    // box's 500000 stays; user-value variants set it at open, so their offset shows there.
    F64 open_time_z_offset;
  } cases[] = {
      {"after open: reoffset (0, 0, 0)",
       [] { return std::make_unique<LASreaderForeignReoffset<AfterOpenReader>>(nullptr, 0, 0, 0); },
       {1e-7, 1e-7, 0.01},
       {0, 0, 0},
       500000},
      {"after open: rescale (0.5, 0, 0.25)",
       [] { return std::make_unique<LASreaderForeignRescale<AfterOpenReader>>(nullptr, 0.5, 0, 0.25); },
       {0.5, 1e-7, 0.25},
       {0, 0, 500000},
       500000},
      {"after open: both",
       [] { return std::make_unique<LASreaderForeignRescaleReoffset<AfterOpenReader>>(nullptr, 0, 0.01, 0, 1, 2, 3); },
       {1e-7, 0.01, 0.01},
       {1, 2, 3},
       500000},
      {"user values: rescale (0.01, 0.01, 0) as -rescale_xy gives",
       [] { return std::make_unique<LASreaderForeignRescale<UserValuesReader>>(nullptr, 0.01, 0.01, 0); },
       {0.01, 0.01, 0.01},
       {0, 0, 500000},
       500000},
      {"user values: reoffset (0, 0, 0)",
       [] { return std::make_unique<LASreaderForeignReoffset<UserValuesReader>>(nullptr, 0, 0, 0); },
       {1e-7, 1e-7, 0.01},
       {0, 0, 0},
       0},
      {"user values: both",
       [] {
         return std::make_unique<LASreaderForeignRescaleReoffset<UserValuesReader>>(nullptr, 0, 0, 0.001, 1, 2, 3);
       },
       {1e-7, 1e-7, 0.001},
       {1, 2, 3},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FrameReader> reader = c.make();
    reader->box = box;
    // z 500000.5 lies on every variant's z grid from its z offset (0.01 from 500000 or 3, 0.25
    // from 0, 0.001 from 3), so get_z can give it back exactly.
    reader->points = {{5, 2.5, 500000.5}};
    // Twice: the values take effect in every open of the object.
    for (int pass = 0; pass < 2; pass++) {
      ASSERT_TRUE(reader->open(input.c_str()));
      EXPECT_EQ(scale_of(reader->header), c.scale);
      EXPECT_EQ(offset_of(reader->header), c.offset);
      EXPECT_EQ(reader->get_open_time_scaling().z_offset, c.open_time_z_offset);
      // The bounds are not touched by the variant.
      EXPECT_EQ(reader->header.max_z, 501000.5);
      // Points follow the header from the first on.
      ASSERT_TRUE(reader->read_point());
      // get_z is computed with the header the variant left, so matching in both styles shows the
      // integers follow that header.
      EXPECT_DOUBLE_EQ(reader->point.get_z(), 500000.5);
    }
  }
}

TEST_F(ForeignFrameTest, FailedOpenOfAVariantLeavesTheHeader) {
  // The file is missing, so open fails before any variant value can be applied.
  LASreaderForeignRescaleReoffset<AfterOpenReader> reader(nullptr, 0.5, 0.5, 0.5, 1, 2, 3);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.open(dir.file("missing.tst").c_str()));
  testing::internal::GetCapturedStderr();
  // The header still holds the frame's defaults: scale 0.01 and offset 0 on every axis.
  EXPECT_EQ(scale_of(reader.header), (std::array<F64, 3>{0.01, 0.01, 0.01}));
  EXPECT_EQ(offset_of(reader.header), (std::array<F64, 3>{0, 0, 0}));
  EXPECT_FALSE(reader.is_reexpressing());
}

// QFIT and BIN keep integers of the file's scaling and move them onto the one
// the variant set.
TEST_F(ForeignFrameTest, ReexpressingMovesFileIntegersOntoTheNewScaling) {
  // The variant takes scale 0.001 and offset 100 in x only; zeros leave y and z as the file had
  // them.
  struct Reexpressing : LASreaderForeignRescaleReoffset<AfterOpenReader> {
    // AfterOpenReader is named here although it is not a direct base, so it is a virtual base of
    // the variant and the most derived class must construct it.
    Reexpressing() : AfterOpenReader(nullptr), LASreaderForeignRescaleReoffset(nullptr, 0.001, 0, 0, 100, 0, 0) {}
    void reexpress(I32 X, I32 Y, I32 Z) {
      point.X = X, point.Y = Y, point.Z = Z;
      reexpress_point();
    }
  } reader;
  reader.set_user_values({0.01, 0.01, 0.01}, {0, 0, 0});
  reader.box = Box{0, 1000, 0, 1000, 0, 1000};
  ASSERT_TRUE(reader.open(input.c_str()));
  ASSERT_TRUE(reader.is_reexpressing());
  // x: 123.45 on 0.001 from 100 is 23450; y and z stay.
  reader.reexpress(12345, 7, -7);
  EXPECT_EQ(reader.point.X, 23450);
  EXPECT_EQ(reader.point.Y, 7);
  EXPECT_EQ(reader.point.Z, -7);
  // Clamped to 32 bits.
  reader.reexpress(I32_MAX, 0, 0);
  EXPECT_EQ(reader.point.X, I32_MAX);
  reader.reexpress(I32_MIN, 0, 0);
  EXPECT_EQ(reader.point.X, I32_MIN);
}

// ------------------------------------------------------------------ the stand-in readers

TEST(ForeignReaders, BilAndDtmShareTheFormatCode) {
  const std::unique_ptr<LASreader> readers[] = {
      std::make_unique<LASreaderBIL>(nullptr),
      std::make_unique<LASreaderDTM>(nullptr),
      std::make_unique<LASreaderBILrescalereoffset>(nullptr, 1, 1, 1, 0, 0, 0),
      std::make_unique<LASreaderDTMreoffset>(nullptr, 0, 0, 0),
  };
  // The variant classes return the same code as their base readers.
  for (const auto& reader : readers) EXPECT_EQ(reader->get_format(), 10);
}

// The read opener tells the variants apart by their classes.
TEST(ForeignReaders, BothIsRescaleAndReoffset) {
  LASreaderSHPrescalereoffset both(nullptr, 1, 1, 1, 0, 0, 0);
  LASreader* reader = &both;
  // The class for both must cast to each single-value variant, while a rescale-only object must
  // not cast to reoffset.
  EXPECT_NE(dynamic_cast<LASreaderSHPrescale*>(reader), nullptr);
  EXPECT_NE(dynamic_cast<LASreaderSHPreoffset*>(reader), nullptr);
  LASreaderSHPrescale rescale(nullptr, 1, 1, 1);
  EXPECT_EQ(dynamic_cast<LASreaderSHPreoffset*>(static_cast<LASreader*>(&rescale)), nullptr);
}

// The raster variants hand their values over before open, the others after a
// successful one: the stand-ins refuse and the raster readers find no file, so
// only the raster readers hold them.
template <class Both, class... Args>
std::function<bool(std::unique_ptr<LASreaderForeign>&)> opening(Args... args) {
  // Arguments are captured by value, so file names and null streams outlive the call; the variant
  // is handed out even when open fails, so the test can inspect what it kept.
  return [=](std::unique_ptr<LASreaderForeign>& reader) {
    // Scale (0.5, 0.5, 0) and offset (1, 2, 3) are what the raster readers must still hold after
    // their open fails.
    auto variant = std::make_unique<Both>(nullptr, 0.5, 0.5, 0, 1, 2, 3);
    const bool opened = variant->open(args...);
    reader = std::move(variant);
    return opened;
  };
}

class ForeignReadersOpening : public HaltingOff<> {};

TEST_F(ForeignReadersOpening, VariantsByStyle) {
  struct Case {
    const char* name;
    std::function<bool(std::unique_ptr<LASreaderForeign>&)> open;
    bool holds_user_values;
    const char* err;
  } cases[] = {
      {"DTM", opening<LASreaderDTMrescalereoffset>("a.dtm"), true, "ERROR: cannot open file 'a.dtm'\n"},
      {"BIL", opening<LASreaderBILrescalereoffset>("a.bil"), true,
       "ERROR: cannot open files 'a.hdr' or 'a.HDR'\nERROR: reading the *.hdr file for 'a.bil'\n"},
      {"ASC", opening<LASreaderASCrescalereoffset>("a.asc", true), true, "ERROR: cannot open file 'a.asc'\n"},
      {"QFIT", opening<LASreaderQFITrescalereoffset>((ByteStreamIn*)nullptr), false,
       "ERROR: ByteStreamIn* pointer is zero\n"},
      {"BIN", opening<LASreaderBINrescalereoffset>((ByteStreamIn*)nullptr), false,
       "ERROR: ByteStreamIn* pointer is zero\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<LASreaderForeign> reader;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.open(reader));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    // DTM, BIL and ASC get the values before open, so they hold them despite the missing file;
    // QFIT and BIN refuse the null stream and would get them only after a successful open.
    if (c.holds_user_values) {
      ASSERT_TRUE(reader->user_scale_factor && reader->user_offset);
      EXPECT_EQ((std::array<F64, 3>{reader->user_scale_factor[0], reader->user_scale_factor[1],
                                    reader->user_scale_factor[2]}),
                (std::array<F64, 3>{0.5, 0.5, 0}));
      EXPECT_EQ((std::array<F64, 3>{reader->user_offset[0], reader->user_offset[1], reader->user_offset[2]}),
                (std::array<F64, 3>{1, 2, 3}));
    } else {
      EXPECT_FALSE(reader->user_scale_factor || reader->user_offset);
    }
    // A refused open leaves the header as it was.
    EXPECT_EQ(scale_of(reader->header), (std::array<F64, 3>{0.01, 0.01, 0.01}));
    EXPECT_EQ(offset_of(reader->header), (std::array<F64, 3>{0, 0, 0}));
  }
}

}  // namespace
