// The applying reader on a LAS file and a layer file, both built by the
// independent fixtures: which layers it loads, what it takes over from the
// reader it wraps, the order in which layers see the points, appended
// points, and every way a layer file can refuse or end early.
#include "layers/lasapply.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filters/lasfilter.hpp"
#include "filters/lasignore.hpp"
#include "formats/lasreader_las.hpp"
#include "layers/laslayer.hpp"
#include "support/halting_off.hpp"
#include "support/lay_fixture.hpp"
#include "support/lay_fixture_attribute.hpp"
#include "support/temp_dir.hpp"

namespace {

// Ten points of format 1, point i at X = 100 i with class i mod 4.
lasfix::LasFile ten_points() {
  lasfix::LasFile f;
  f.header.point_data_format = 1;
  for (int i = 0; i < 10; i++) {
    lasfix::Point p;
    p.X = 100 * i;
    p.Y = 10 * i;
    p.Z = i;
    // Classes cycle 0, 1, 2, 3, so points 1, 5 and 9 are class 1 and points 2 and 6 are class 2;
    // the tests below lean on this. gps_time equals the index, so a point's time shows which file
    // point it came from.
    p.classification = (uint8_t)(i % 4);
    p.gps_time = i;
    f.points.push_back(p);
  }
  return f;
}

// The parts of a delivered point that the tests compare; the defaulted == lets EXPECT_EQ compare
// whole vectors of them.
struct Seen {
  I32 X, Y;
  U8 classification;
  bool operator==(const Seen&) const = default;
};

// Lets gtest print mismatching points. The classification is cast to int so it prints as a number
// rather than as a character.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << s.X << "," << s.Y << "," << (int)s.classification << "}";
}

// A point file in.las and its layer file in.lay, opened through the applying
// reader around a LAS reader; messages of opening and loading are captured.
class Applied {
 public:
  TempDir dir;
  lasfix::Built las;
  LASreaderLAS* inner = nullptr;  // owned by `apply` while it holds it
  std::unique_ptr<LASapply> apply;
  std::string messages;
  // opened is the result of LASapply::open; loaded is true only if open succeeded and load_layers
  // did too.
  bool opened = false;
  bool loaded = false;

  // Writes both files, then opens and loads at once; n is passed to load_layers as the number of
  // layers to load.
  Applied(const lasfix::LasFile& file, const layfix::LayFile& lay, I32 n = I32_MAX) : las(file.build()) {
    dir.write("in.las", las.bytes);
    dir.write("in.lay", lay.bytes());
    open(n);
  }
  // Writes only the point file, for tests that write the layer file themselves, configure the
  // inner reader first, or want it missing.
  explicit Applied(const lasfix::LasFile& file) : las(file.build()) { dir.write("in.las", las.bytes); }
  // apply is released before inner is looked at. inner is deleted here only when loading did not
  // succeed, because after a successful load apply owns it; deleting it in that case too would
  // free it twice.
  ~Applied() {
    apply.reset();
    if (!loaded) delete inner;
  }

  // Each call makes a fresh inner reader. stderr is captured across both open and load_layers, so
  // messages holds what both of them print.
  void open(I32 n = I32_MAX) {
    inner = new LASreaderLAS(nullptr);
    EXPECT_TRUE(inner->open(dir.file("in.las").c_str()));
    apply = std::make_unique<LASapply>(nullptr);
    ::testing::internal::CaptureStderr();
    opened = apply->open(dir.file("in.las").c_str(), inner, 65536);
    // The && skips load_layers entirely when open failed, leaving loaded false.
    loaded = opened && apply->load_layers(n);
    messages = ::testing::internal::GetCapturedStderr();
  }

  // Reads until read_point returns false. It also checks that no delivered point carries the
  // deleted flag: points that a layer deletes must be skipped, not handed out marked.
  std::vector<Seen> read_all() {
    std::vector<Seen> seen;
    while (apply->read_point()) {
      seen.push_back({apply->point.X, apply->point.Y, apply->point.get_classification()});
      EXPECT_EQ(apply->point.is_deleted, 0);
    }
    return seen;
  }
};

// Builds the expected points from the fixture's own points at the given indices, moved by dx and
// dy in raw units, for comparison with read_all.
std::vector<Seen> points_of(const lasfix::LasFile& file, const std::vector<int>& indices, I32 dx = 0, I32 dy = 0) {
  std::vector<Seen> seen;
  for (int i : indices) {
    const lasfix::Point& p = file.points[i];
    seen.push_back({p.X + dx, p.Y + dy, p.classification});
  }
  return seen;
}

// A header layer that changes x_offset alone; the header's x_offset then shows whether that layer
// was loaded.
layfix::Layer offset_layer(double x_offset) {
  layfix::HeaderValues v;
  v.x_offset = x_offset;
  return layfix::change_header(v);
}

layfix::LayFile three_layers(const lasfix::Built& las) {
  layfix::LayFile lay = layfix::for_las(las);
  for (double offset : {1.0, 2.0, 3.0}) lay.layers.push_back(offset_layer(offset));
  return lay;
}

// Three header layers set x_offset to 1, 2 and 3, so the header's x_offset after loading equals
// the number of layers loaded. A negative n loads all but |n| of the three layers: -1 loads 2,
// while -3 and I32_MIN load none. A positive n is capped at the three layers held: 5 loads 3.
TEST(LASapply, LoadsTheLayersAsked) {
  const lasfix::LasFile file = ten_points();
  const layfix::LayFile lay = three_layers(file.build());
  const struct {
    I32 n;
    U32 loaded;
  } cases[] = {{2, 2}, {-1, 2}, {-3, 0}, {0, 0}, {5, 3}, {I32_MAX, 3}, {I32_MIN, 0}};
  for (const auto& c : cases) {
    Applied a(file, lay, c.n);
    ASSERT_TRUE(a.loaded) << a.messages;
    EXPECT_EQ(a.apply->get_number_of_loaded_layers(), c.loaded) << c.n;
    // With no layer loaded, x_offset keeps the point file's 0.
    EXPECT_EQ(a.apply->header.x_offset, c.loaded ? (double)c.loaded : 0.0) << c.n;
    // Header layers never change the points, so all ten arrive whatever n is.
    EXPECT_EQ(a.read_all().size(), 10u);
  }
}

// Only two of the three layers are loaded here.
TEST(LASapply, EndPositionsOfTheLoadedLayers) {
  const lasfix::LasFile file = ten_points();
  const layfix::LayFile lay = three_layers(file.build());
  Applied a(file, lay, 2);
  ASSERT_TRUE(a.loaded);
  // A loaded layer's end position is where the next layer starts in the layer file. The position
  // asked of layer 2, which was not loaded, is -1.
  EXPECT_EQ(a.apply->get_end_position(0), (I64)lay.layer_position(1));
  EXPECT_EQ(a.apply->get_end_position(1), (I64)lay.layer_position(2));
  EXPECT_EQ(a.apply->get_end_position(2), -1);
  // The applying reader refuses to seek.
  EXPECT_FALSE(a.apply->seek(0));
  EXPECT_EQ(a.apply->get_format(), LAS_READER_FORMAT_LAS);
  EXPECT_TRUE(a.apply->has_layers());
  EXPECT_EQ(a.apply->get_stream(), nullptr);
}

// The layers are read from right behind the file header, whatever a larger
// offset_to_layers says.
TEST(LASapply, LayersStartBehindTheFileHeader) {
  const lasfix::LasFile file = ten_points();
  layfix::LayFile lay = three_layers(file.build());
  lay.header.offset_to_layers = 300;
  Applied a(file, lay);
  ASSERT_TRUE(a.loaded) << a.messages;
  EXPECT_EQ(a.apply->header.x_offset, 3.0);
}

// The filter, ignore and rectangle are set on the inner reader before open. Afterwards they sit
// only on the applying reader, and the inner reader reports none of them.
TEST(LASapply, TakesOverRecordsFilterTransformIgnoreAndArea) {
  lasfix::LasFile file = ten_points();
  file.vlrs.push_back({"user", 5, "payload"});
  const lasfix::Built las = file.build();
  Applied a(file);
  a.dir.write("in.lay", layfix::for_las(las).bytes());
  LASfilter filter;
  ASSERT_TRUE(filter.parse("-keep_class 2"));
  LASignore ignore;
  a.inner = new LASreaderLAS(nullptr);
  ASSERT_TRUE(a.inner->open(a.dir.file("in.las").c_str()));
  a.inner->set_filter(&filter);
  a.inner->set_ignore(&ignore);
  a.inner->inside_rectangle(0.0, 0.0, 5.0, 5.0);
  a.apply = std::make_unique<LASapply>(nullptr);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(a.apply->open(a.dir.file("in.las").c_str(), a.inner, 65536));
  a.loaded = a.apply->load_layers(I32_MAX);
  // A layer file with no layers only draws a warning.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "WARNING: LAY file with 0 layers\n");
  EXPECT_EQ(a.inner->get_filter(), nullptr);
  EXPECT_EQ(a.inner->get_ignore(), nullptr);
  EXPECT_EQ(a.inner->get_inside(), LASreader::INSIDE_NONE);
  EXPECT_EQ(a.apply->get_filter(), &filter);
  EXPECT_EQ(a.apply->get_ignore(), &ignore);
  EXPECT_EQ(a.apply->get_inside(), LASreader::INSIDE_RECTANGLE);
  // The VLRs move as well: the inner header is left with none, and the applying header holds the
  // one added to the file.
  EXPECT_EQ(a.inner->header.number_of_variable_length_records, 0u);
  ASSERT_EQ(a.apply->header.number_of_variable_length_records, 1u);
  EXPECT_STREQ(a.apply->header.vlrs[0].user_id, "user");
  // Class 2 within the rectangle: points 2 (x 2) only; point 6 lies at x 6.
  EXPECT_EQ(a.read_all(), points_of(file, {2}));
}

// A point that layer 1 deletes never reaches layer 2, whose bits are coded
// for the other points only.
TEST(LASapply, ADeletedPointGoesNoFurther) {
  // The first layer deletes points 1, 5 and 9, leaving seven. The seven bits of the second layer
  // apply to those seven in order, so its true bits at positions 1 and 6 delete points 2 and 8,
  // leaving 0, 3, 4, 6 and 7.
  const lasfix::LasFile file = ten_points();
  layfix::LayFile lay = layfix::for_las(file.build());
  lay.layers.push_back(layfix::filter("-drop_class 1"));  // points 1, 5, 9
  lay.layers.push_back(layfix::delete_points({false, true, false, false, false, false, true}));
  Applied a(file, lay);
  ASSERT_TRUE(a.loaded) << a.messages;
  EXPECT_EQ(a.read_all(), points_of(file, {0, 3, 4, 6, 7}));
}

// The x shift comes before the append layer and the y shift after it. File points therefore get
// both shifts, while appended points get only the y shift: Y 6000 becomes 6001 and X stays 5000.
TEST(LASapply, AppendedPointsFollowThePointFile) {
  const lasfix::LasFile file = ten_points();
  lasfix::Point extra;
  extra.X = 5000;
  extra.Y = 6000;
  extra.classification = 9;
  layfix::LayFile lay = layfix::for_las(file.build());
  lay.layers.push_back(layfix::transform("-translate_raw_x 1"));
  // Indices 10 to 12 place the two appended points right behind the ten points of the file.
  lay.layers.push_back(layfix::append(10, 12, {extra, extra}, true));
  lay.layers.push_back(layfix::transform("-translate_raw_y 1"));
  Applied a(file, lay);
  ASSERT_TRUE(a.loaded) << a.messages;
  std::vector<Seen> expected = points_of(file, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 1);
  expected.push_back({5000, 6001, 9});
  expected.push_back({5000, 6001, 9});
  EXPECT_EQ(a.read_all(), expected);
  // Once the points have ended, read_point keeps returning false.
  EXPECT_FALSE(a.apply->read_point());
}

// Points deleted in front of an append layer do not make it deliver stale
// points, and an appended point is not dropped because the last point of the
// file was.
TEST(LASapply, AppendedPointsAfterDeletedOnes) {
  const lasfix::LasFile file = ten_points();
  lasfix::Point extra;
  extra.X = 5000;
  layfix::LayFile lay = layfix::for_las(file.build());
  lay.layers.push_back(layfix::filter("-drop_class 1"));  // the last point, 9, too
  lay.layers.push_back(layfix::append(10, 11, {extra}, true));
  Applied a(file, lay);
  ASSERT_TRUE(a.loaded) << a.messages;
  std::vector<Seen> expected = points_of(file, {0, 2, 3, 4, 6, 7, 8});
  expected.push_back({5000, 0, 0});
  EXPECT_EQ(a.read_all(), expected);
  // The appended point has gps_time 0 rather than the 8 of point 8, the last file point delivered
  // before it, so nothing was carried over.
  EXPECT_EQ(a.apply->point.gps_time, 0.0);
}

TEST(LASapply, DeletingEveryPointLeavesOnlyAppendedOnes) {
  const lasfix::LasFile file = ten_points();
  lasfix::Point extra;
  extra.X = 5000;
  for (bool with_append : {false, true}) {
    layfix::LayFile lay = layfix::for_las(file.build());
    // One true bit per file point deletes all ten.
    lay.layers.push_back(layfix::delete_points(std::vector<bool>(10, true)));
    if (with_append) lay.layers.push_back(layfix::append(10, 11, {extra}, true));
    Applied a(file, lay);
    ASSERT_TRUE(a.loaded) << a.messages;
    EXPECT_EQ(a.read_all().size(), with_append ? 1u : 0u);
  }
}

// The refusal tests run with HaltingOff. In LASapplyHalting below, without it, the same kind of
// error ends the process with code 3.
class LASapplyRefusal : public HaltingOff<> {};

// Only in.las exists. The error names in.lay, so the layer file's name is taken from the point
// file's name.
TEST_F(LASapplyRefusal, NoLayerFile) {
  const lasfix::LasFile file = ten_points();
  Applied a(file);
  a.open();
  EXPECT_FALSE(a.opened);
  EXPECT_EQ(a.messages, "ERROR: cannot open file '" + a.dir.file("in.lay") + "'\n");
}

// A layer file of another point file leaves the reader as it was.
TEST_F(LASapplyRefusal, AnotherPointFile) {
  lasfix::LasFile file = ten_points();
  file.vlrs.push_back({"user", 5, "payload"});
  layfix::LayFile lay = layfix::for_las(file.build());
  lay.layers.push_back(layfix::change_header({}));
  // The point file's file_source_ID is 0, so a layer file claiming 7 no longer matches it.
  lay.header.copy.file_source_ID = 7;
  Applied a(file, lay);
  EXPECT_FALSE(a.opened);
  EXPECT_EQ(a.messages,
            "ERROR: mismatch in header file_source_ID (LAY 7 LAS 0)\nERROR: reading and checking LAY header\n");
  // The inner reader keeps its VLR, so a failed open moved nothing.
  EXPECT_EQ(a.inner->header.number_of_variable_length_records, 1u);
}

// One way a layer file fails during loading: change edits a layer file that would otherwise be
// valid, and messages is the exact stderr expected from open plus load.
struct LoadCase {
  const char* name;
  void (*change)(layfix::LayFile&);
  std::string messages;  // "LAY" stands for the layer file's name
};

// Makes gtest print a case by its name.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadRefusal : public HaltingOff<::testing::TestWithParam<LoadCase>> {};

// In every case open succeeds and loading fails, after which no point can be read at all.
TEST_P(LoadRefusal, GivesUpTheInnerReader) {
  const LoadCase& c = GetParam();
  const lasfix::LasFile file = ten_points();
  layfix::LayFile lay = layfix::for_las(file.build());
  c.change(lay);
  Applied a(file, lay);
  EXPECT_TRUE(a.opened);
  EXPECT_FALSE(a.loaded);
  std::string messages = c.messages;
  // Only the first 'LAY' is replaced, and the replacement keeps the quotes around the real path;
  // every case holds at most one.
  const size_t at = messages.find("'LAY'");
  if (at != std::string::npos) messages.replace(at, 5, "'" + a.dir.file("in.lay") + "'");
  EXPECT_EQ(a.messages, messages);
  EXPECT_FALSE(a.apply->read_point());
}

// The last argument names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Layers, LoadRefusal,
    ::testing::Values(
        LoadCase{"unknown_kind",
                 [](layfix::LayFile& lay) {
                   layfix::Layer l = layfix::change_header({});
                   l.type = 3;
                   lay.layers.push_back(l);
                 },
                 "ERROR: unknown layer of type 3 fields 0 compression 1\nERROR: loading LASlayer 1 of 1\n"},
        LoadCase{"filter_offset_to_data",
                 [](layfix::LayFile& lay) {
                   layfix::Layer l = layfix::filter("");
                   l.specialized = layfix::text_specialized("", 3);
                   lay.layers.push_back(l);
                 },
                 "ERROR: layer filter specialized header has offset_to_data 3 < 4\nERROR: loading specialized header "
                 "for LASlayer\nERROR: loading LASlayer 1 of 1\n"},
        LoadCase{"filter_text_that_does_not_parse",
                 [](layfix::LayFile& lay) { lay.layers.push_back(layfix::filter("-keep_class 2 -keep_nothing")); },
                 "ERROR: layer filter string holds unknown option '-keep_nothing'\nERROR: initializing LASlayer 1 of "
                 "1\n"},
        LoadCase{"size_too_small",
                 [](layfix::LayFile& lay) {
                   lay.layers.push_back(layfix::change_header({}));
                   lay.layers.back().size = 5;
                   lay.layers.push_back(layfix::change_header({}));
                 },
                 "ERROR: size 5 of LASlayer 1 of 2 runs outside the LAY file 'LAY'\n"},
        LoadCase{"size_beyond_the_file",
                 [](layfix::LayFile& lay) {
                   lay.layers.push_back(layfix::change_header({}));
                   // 1 << 62 is 4611686018427387904, the number the message prints.
                   lay.layers.back().size = 1ll << 62;
                   lay.layers.push_back(layfix::change_header({}));
                 },
                 "ERROR: size 4611686018427387904 of LASlayer 1 of 2 runs outside the LAY file 'LAY'\n"},
        // The last layer too: layers appended behind it would go over its
        // bytes, or far beyond the end of the file.
        LoadCase{"last_size_zero",
                 [](layfix::LayFile& lay) {
                   lay.layers.push_back(layfix::delete_points({true, false}));
                   lay.layers.back().size = 0;
                 },
                 "ERROR: size 0 of LASlayer 1 of 1 runs outside the LAY file 'LAY'\n"},
        LoadCase{"last_size_beyond_the_file",
                 [](layfix::LayFile& lay) {
                   lay.layers.push_back(layfix::change_header({}));
                   lay.layers.push_back(layfix::delete_points({true, false}));
                   lay.layers.back().size = 1000;
                 },
                 "ERROR: size 1000 of LASlayer 2 of 2 runs outside the LAY file 'LAY'\n"},
        LoadCase{"more_layers_claimed_than_held",
                 [](layfix::LayFile& lay) {
                   lay.layers.push_back(layfix::change_header({}));
                   // 4000000000 exceeds I32_MAX, and the message counts 2147483647 layers, so the
                   // count is held to I32_MAX. Reading the size of a second layer then runs off
                   // the end of the file.
                   lay.header.num_layers = 4000000000u;
                 },
                 "ERROR: reading layer size\nERROR: unknown layer of type 0 fields 0 compression 0\nERROR: loading "
                 "LASlayer 2 of 2147483647\n"},
        LoadCase{"unknown_point_format",
                 [](layfix::LayFile& lay) {
                   layfix::HeaderValues v;
                   v.point_data_format = 77;
                   lay.layers.push_back(layfix::change_header(v));
                 },
                 "ERROR: unknown point type 77 with point size 28\nERROR: updating LASpoint for LASlayer 1 of 1\n"},
        LoadCase{"append_without_first_and_end",
                 [](layfix::LayFile& lay) {
                   layfix::Layer l = layfix::append(10, 11, {}, false);
                   // The append data are cut to 12 bytes, too short to reach the end field, as the
                   // message says.
                   l.point_data.resize(12);
                   lay.layers.push_back(l);
                 },
                 "ERROR: reading layer append end\nERROR: initializing LASlayer 1 of 1\n"},
        LoadCase{"delete_without_code",
                 [](layfix::LayFile& lay) {
                   layfix::Layer l = layfix::delete_points({true});
                   // Two bytes of point data end before the pointwise code begins.
                   l.point_data.resize(2);
                   lay.layers.push_back(l);
                 },
                 "ERROR: reading start of pointwise code\nERROR: initializing LASlayer 1 of 1\n"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Layer data that end before the points do end the points, with an error.
TEST_F(LASapplyRefusal, LayerDataEndingEarlyEndThePoints) {
  const lasfix::LasFile file = ten_points();
  layfix::LayFile lay = layfix::for_las(file.build());
  lasfix::Point extra;
  lay.layers.push_back(layfix::append(10, 15, {extra, extra}, true));  // two of five stored
  Applied a(file, lay);
  ASSERT_TRUE(a.loaded) << a.messages;
  ::testing::internal::CaptureStderr();
  // The ten file points plus the two stored appended points, 12 in all, arrive before the error
  // stops the reading.
  EXPECT_EQ(a.read_all().size(), 12u);
  EXPECT_FALSE(a.apply->read_point());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR: point data of LASlayer 1 of 1 end before the points do\n");
}

// Once the points came to their end with every layer read within its
// record, the reading is whole; a layer whose size is 20 bytes short of what
// its points read is reported then, and the reading is not whole. What the
// reader says outlives it.
TEST_F(LASapplyRefusal, ReadingIsWholeWhenEveryLayerWasReadWithinItsRecord) {
  // One header layer and an append layer adding five zero points give 15 points.
  const lasfix::LasFile file = ten_points();
  layfix::LayFile lay = layfix::for_las(file.build());
  lay.layers.push_back(layfix::change_header({}));
  lay.layers.push_back(layfix::append(10, 15, std::vector<lasfix::Point>(5), true));
  // The reading status is a shared_ptr taken from the reader, so it stays valid after the Applied
  // that made it is gone.
  std::shared_ptr<const LASapplyReading> reading;
  {
    Applied a(file, lay);
    ASSERT_TRUE(a.loaded) << a.messages;
    reading = a.apply->get_reading();
    // Before any point is read, the reading is not yet whole.
    EXPECT_FALSE(reading->whole);
    EXPECT_EQ(a.read_all().size(), 15u);
    EXPECT_TRUE(reading->whole);
  }
  EXPECT_TRUE(reading->whole);

  // The second layer's true size in bytes. Declaring it 20 bytes smaller makes its points read 20
  // bytes past the declared size, and the message gives that shortened size.
  const int64_t size = (int64_t)lay.layers[1].bytes().size();
  lay.layers[1].size = size - 20;
  Applied a(file, lay);
  ASSERT_TRUE(a.loaded) << a.messages;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(a.read_all().size(), 15u);
  EXPECT_FALSE(a.apply->read_point());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR: point data of LASlayer 2 of 2 run 20 bytes past its size of " + std::to_string(size - 20) +
                " in the LAY file '" + a.dir.file("in.lay") + "'\n");
  // After that error the reading is reported as not whole.
  EXPECT_FALSE(a.apply->get_reading()->whole);
}

// Runs in a child process with no HaltingOff. Exit code 1 would mean open or load failed and 0 a
// normal end of the points, so code 3 can only come from the error about the layer data ending
// early.
TEST(LASapplyHalting, LayerDataEndingEarlyEndTheRun) {
  const lasfix::LasFile file = ten_points();
  layfix::LayFile lay = layfix::for_las(file.build());
  lasfix::Point extra;
  lay.layers.push_back(layfix::append(10, 15, {extra, extra}, true));
  Applied a(file);
  a.dir.write("in.lay", lay.bytes());
  EXPECT_EXIT(
      {
        forget_message_counts();
        LASreaderLAS* inner = new LASreaderLAS(nullptr);
        inner->open(a.dir.file("in.las").c_str());
        LASapply apply(nullptr);
        if (!apply.open(a.dir.file("in.las").c_str(), inner, 65536) || !apply.load_layers(I32_MAX)) exit(1);
        while (apply.read_point()) {
        }
        exit(0);
      },
      ::testing::ExitedWithCode(3), "ERROR: point data of LASlayer 1 of 1 end before the points do");
}

// A layer that changes the point format gives the points the parts of the new one.
TEST(LASapply, PointsTakeTheLayoutOfAChangedFormat) {
  // Format 3 with 34-byte records has both RGB and GPS time. These flags are set once loading is
  // done, before any point is read.
  const lasfix::LasFile file = ten_points();
  layfix::HeaderValues v;
  v.point_data_format = 3;
  v.point_data_record_length = 34;
  layfix::LayFile lay = layfix::for_las(file.build());
  lay.layers.push_back(layfix::change_header(v));
  Applied a(file, lay);
  ASSERT_TRUE(a.loaded) << a.messages;
  EXPECT_TRUE(a.apply->point.has_rgb);
  EXPECT_TRUE(a.apply->point.has_gps_time);
  ASSERT_TRUE(a.apply->read_point());
  // The format 1 points keep their own GPS times 0 and 1 under the new format.
  EXPECT_EQ(a.apply->point.gps_time, 0.0);
  ASSERT_TRUE(a.apply->read_point());
  EXPECT_EQ(a.apply->point.gps_time, 1.0);
}

// Colour layers widen a format 0 point: 6 bytes for RGB, 2 more for NIR. The
// colours come from the layers; points the RGB layer ignores have none of
// their own and read as black, not as the point before.
TEST(LASapply, ColourLayersWidenTheLayout) {
  // A format 0 record is 20 bytes: RGB makes it 26 and NIR makes it 28.
  lasfix::LasFile file = ten_points();
  file.header.point_data_format = 0;
  std::vector<layfix::Colour> colours;
  std::vector<uint16_t> nir;
  for (int i = 0; i < 10; i++) {
    // Points with i mod 4 == 2, which are points 2 and 6, get no colour, so eight colours are
    // stored.
    if (i % 4 != 2) colours.push_back({(uint16_t)(1 + i), (uint16_t)(2 + i), (uint16_t)(3 + i)});
    nir.push_back((uint16_t)(700 * i));
  }
  layfix::Layer rgb = layfix::rgb(colours);
  rgb.ignore_mask = 0x1;
  // The RGB layer skips points of classification 2, which are exactly the points that have no
  // stored colour.
  rgb.ignore_words = {1u << 2};
  const struct {
    std::vector<layfix::Layer> layers;
    U32 record_size;
    bool nir;
  } cases[] = {{{rgb}, 26, false}, {{rgb, layfix::nir(nir)}, 28, true}, {{layfix::nir(nir), rgb}, 28, true}};
  for (const auto& c : cases) {
    layfix::LayFile lay = layfix::for_las(file.build());
    lay.layers = c.layers;
    Applied a(file, lay);
    ASSERT_TRUE(a.loaded) << a.messages;
    EXPECT_EQ(a.apply->point.record_size, c.record_size);
    EXPECT_TRUE(a.apply->point.has_rgb);
    EXPECT_EQ(a.apply->point.has_nir, c.nir);
    for (int i = 0; i < 10; i++) {
      ASSERT_TRUE(a.apply->read_point()) << i;
      const U16* channels = a.apply->point.rgb;
      // Point 3, for example, expects channel 0 to be 4, channel 2 to be 6 and NIR to be 2100.
      // Points 2 and 6 read 0 in every colour channel.
      const U16 base = i % 4 == 2 ? 0 : (U16)(1 + i);
      EXPECT_EQ(channels[0], base) << i;
      EXPECT_EQ(channels[2], i % 4 == 2 ? 0 : base + 2) << i;
      // The fourth channel holds NIR and stays 0 when no NIR layer is loaded.
      EXPECT_EQ(channels[3], c.nir ? 700 * i : 0) << i;
    }
    EXPECT_FALSE(a.apply->read_point());
  }
}

}  // namespace
