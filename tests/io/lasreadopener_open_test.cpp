// Opening and reopening inputs through the read opener, on LAS files built by
// the independent fixture builder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/lasreader.hpp"
#include "core/lasreadopener.hpp"
#include "core/vembra.hpp"
#include "filters/lasfilter.hpp"
#include "formats/lasreader_las.hpp"
#include "formats/laswriter_las.hpp"
#include "io/lasreadermerged.hpp"
#include "support/arg_vector.hpp"
#include "support/drop_odd.hpp"
#include "support/las_fixture.hpp"
#include "support/temp_dir.hpp"
#include "transforms/lastransform.hpp"

namespace {

// Makes the opener's apply_area callable from a test through a using-declaration in the public
// section; it adds no state.
class OpenerProbe : public LASreadOpener {
 public:
  using LASreadOpener::apply_area;
};

// A file whose point i lies at x = y = first + i, z = i (scale 0.01).
std::string las_file(int first, int count, uint16_t file_source_ID = 0) {
  // Builds the file with the lasfix fixture builder, not with the writer under test. For example,
  // first = 1000 and i = 3 give X = Y = 100300, which is x = 1003 at scale 0.01, and Z = 300.
  lasfix::LasFile file;
  file.header.file_source_ID = file_source_ID;
  for (int i = 0; i < count; i++) {
    lasfix::Point p;
    p.X = (first + i) * 100;
    p.Y = (first + i) * 100;
    p.Z = i * 100;
    p.intensity = (uint16_t)i;
    // Classification cycles through 0, 1 and 2, and intensity counts up with i, so neighbouring
    // points differ in more than their coordinates.
    p.classification = (uint8_t)(i % 3);
    // Every point starts with source ID 77, which none of the flight-line cases expects, so a test
    // sees whether an option overwrote it.
    p.point_source_ID = 77;
    file.points.push_back(p);
  }
  return file.bytes();
}

// Holds what a test compares between passes. The defaulted == lets whole vectors of points be
// compared with EXPECT_EQ.
struct PointSeen {
  I32 X, Y, Z;
  U16 point_source_ID;
  bool operator==(const PointSeen&) const = default;
};

// Calls read_point until it returns false, so the reader is left at its end. A second call gives
// nothing unless the reader is reopened first.
std::vector<PointSeen> read_all(LASreader* reader) {
  std::vector<PointSeen> points;
  while (reader->read_point()) {
    points.push_back({reader->point.X, reader->point.Y, reader->point.Z, reader->point.point_source_ID});
  }
  return points;
}

// Divides raw X by 100 to get back the whole coordinate of las_file: X = 100300 gives 1003. The
// result can then be compared with range().
std::vector<I32> xs(const std::vector<PointSeen>& points) {
  std::vector<I32> result;
  for (const PointSeen& p : points) result.push_back(p.X / 100);
  return result;
}

// Includes both ends, so range(10, 19) holds ten values, and range(5, 4) is empty.
std::vector<I32> range(int first, int last) {
  std::vector<I32> result;
  for (int i = first; i <= last; i++) result.push_back(i);
  return result;
}

class LasReadOpenerOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests expect failing opens to return null with a message, so halting on error is
    // switched off here and switched back on in TearDown.
    halt_on_error(false);
    set_message_log_level(INFO);
    // a.las holds 100 points at x = y = 0..99 with file source ID 11. b.las holds 50 points at
    // 1000..1049 with ID 12.
    temp.write("a.las", las_file(0, 100, 11));
    temp.write("b.las", las_file(1000, 50, 12));
  }
  void TearDown() override {
    halt_on_error(true);
    set_message_log_level(INFO);
  }
  // Also asserts that the opener consumed every word. A failed ASSERT here returns only from this
  // helper, so the calling test goes on.
  void parse(LASreadOpener& opener, std::vector<std::string> words) {
    ArgVector args(words);
    ASSERT_TRUE(opener.parse(args.argc(), args.argv(), true));
    ASSERT_EQ(args.remaining(), std::vector<std::string>());
  }
  // The next reader, or null with what was written to stderr.
  static std::unique_ptr<LASreader> open(LASreadOpener& opener, std::string* err = nullptr) {
    ::testing::internal::CaptureStderr();
    // stderr is captured around open so callers can compare the exact error text. The unique_ptr
    // takes the reader, which is empty when open returned null.
    LASreader* reader = opener.open();
    const std::string text = ::testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return std::unique_ptr<LASreader>(reader);
  }
  TempDir temp;
};

TEST_F(LasReadOpenerOpenTest, OneInputAfterAnother) {
  LASreadOpener opener;
  parse(opener, {"-i", temp.file("a.las"), temp.file("b.las")});
  // The opener is active before the first open because its list still holds names.
  EXPECT_TRUE(opener.active());
  std::unique_ptr<LASreader> first = open(opener);
  ASSERT_TRUE(first);
  // get_file_name follows the file the last open took from the list.
  EXPECT_STREQ(opener.get_file_name(), temp.file("a.las").c_str());
  EXPECT_EQ(read_all(first.get()).size(), 100u);
  first->close();
  std::unique_ptr<LASreader> second = open(opener);
  ASSERT_TRUE(second);
  EXPECT_EQ(xs(read_all(second.get())), range(1000, 1049));
  second->close();
  // Both names have been taken, so the opener is no longer active. A further open returns null and
  // writes nothing.
  EXPECT_FALSE(opener.active());
  std::string err;
  EXPECT_FALSE(open(opener, &err));
  EXPECT_EQ(err, "");
  // A name given to open is opened without touching the list.
  std::unique_ptr<LASreader> other(opener.open(temp.file("a.las").c_str()));
  ASSERT_TRUE(other);
  // Source ID 11 shows that the named file is a.las, opened even though the list is spent.
  EXPECT_EQ(other->header.file_source_ID, 11);
}

// Each case numbers the two files. With -faf 5 they get 5 and 6. Adding -faf_index 3 gives 8 and
// 9, and -faf alone starts at 1. Each number is written into the header and into the points.
TEST_F(LasReadOpenerOpenTest, FlightLinesNumberTheFiles) {
  struct Case {
    std::vector<std::string> options;
    U16 first, second;
  } cases[] = {
      {{"-faf", "5"}, 5, 6},
      {{"-faf", "5", "-faf_index", "3"}, 8, 9},
      {{"-faf"}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    LASreadOpener opener;
    std::vector<std::string> words = {"-i", temp.file("a.las"), temp.file("b.las")};
    words.insert(words.end(), c.options.begin(), c.options.end());
    parse(opener, words);
    // Both the header and the first and last points must carry the number, which replaces the
    // fixture's 77 in the points.
    for (U16 expected : {c.first, c.second}) {
      std::unique_ptr<LASreader> reader = open(opener);
      ASSERT_TRUE(reader);
      EXPECT_EQ(reader->header.file_source_ID, expected);
      std::vector<PointSeen> points = read_all(reader.get());
      ASSERT_FALSE(points.empty());
      EXPECT_EQ(points.front().point_source_ID, expected);
      EXPECT_EQ(points.back().point_source_ID, expected);
      reader->close();
    }
  }
  // The file's own source ID goes into its points.
  LASreadOpener opener;
  // -apply_file_source_ID copies the header's ID, 12 for b.las, into the points in place of 77.
  parse(opener, {"-i", temp.file("b.las"), "-apply_file_source_ID"});
  std::unique_ptr<LASreader> reader = open(opener);
  ASSERT_TRUE(reader);
  EXPECT_EQ(read_all(reader.get()).front().point_source_ID, 12);
}

// a.las lies on the diagonal x = y = i, so each area keeps a run of i. The rectangle 10..20 keeps
// 10..19, leaving out its upper edge. The circle of radius 3 at (50, 50) keeps 48..52, because
// (52, 52) lies about 2.83 away and (53, 53) about 4.24. A tile wins over a circle, and a
// rectangle wins over both.
TEST_F(LasReadOpenerOpenTest, AreaQueriesOnLasFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<I32> expected;
  } cases[] = {
      {"rectangle", {"-inside", "10", "10", "20", "20"}, range(10, 19)},
      {"tile", {"-inside_tile", "30", "30", "5"}, range(30, 34)},
      {"circle", {"-inside_circle", "50", "50", "3"}, range(48, 52)},
      {"tile before circle", {"-inside_circle", "50", "50", "3", "-inside_tile", "30", "30", "5"}, range(30, 34)},
      {"rectangle before both",
       {"-inside_circle", "50", "50", "3", "-inside_tile", "30", "30", "5", "-inside", "60", "60", "62", "62"},
       range(60, 61)},
      {"outside", {"-inside", "500", "500", "600", "600"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LASreadOpener opener;
    std::vector<std::string> words = {"-i", temp.file("a.las")};
    words.insert(words.end(), c.options.begin(), c.options.end());
    parse(opener, words);
    std::unique_ptr<LASreader> reader = open(opener);
    ASSERT_TRUE(reader);
    EXPECT_EQ(xs(read_all(reader.get())), c.expected);
  }
}

// Readers other than LAS were given tile, circle and rectangle in turn: the
// last set applies, and the bounds saved are the file's own.
TEST_F(LasReadOpenerOpenTest, OtherReadersTakeTheLastAreaSet) {
  // Only area options are parsed, and no input is given. The area is applied by hand below to a
  // reader the opener did not make.
  OpenerProbe opener;
  parse(opener, {"-inside_tile", "30", "30", "5", "-inside_circle", "50", "50", "3"});
  LASreaderLAS reader(nullptr);
  ASSERT_TRUE(reader.open(temp.file("a.las").c_str()));
  // The circle was given last, so it applies: points 48..52 pass.
  opener.apply_area(&reader, false);
  EXPECT_EQ(xs(read_all(&reader)), range(48, 52));
  // After the area is dropped, the header bounds are the file's own, 0..99 in x.
  reader.inside_none();
  EXPECT_DOUBLE_EQ(reader.header.min_x, 0.0);
  EXPECT_DOUBLE_EQ(reader.header.max_x, 99.0);
}

// A filter that keeps only the even points is attached to each opener, so a reopen must reapply it
// along with every option of the case.
TEST_F(LasReadOpenerOpenTest, ReopenGivesTheSamePointsAndHeader) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
  } cases[] = {
      {"plain", {}},
      {"rectangle", {"-inside", "10", "10", "20", "20"}},
      {"tile and circle", {"-inside_tile", "30", "30", "5", "-inside_circle", "50", "50", "3"}},
      {"flight lines", {"-faf", "9"}},
      {"rescale", {"-rescale", "0.1", "0.1", "0.1"}},
      {"reoffset", {"-reoffset", "100", "100", "0"}},
      {"auto reoffset", {"-auto_reoffset"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LASreadOpener opener;
    std::vector<std::string> words = {"-i", temp.file("a.las"), temp.file("b.las")};
    words.insert(words.end(), c.options.begin(), c.options.end());
    parse(opener, words);
    opener.set_filter(new LASfilter());
    opener.get_filter()->add_criterion(new DropOdd());
    for (int file = 0; file < 2; file++) {
      std::unique_ptr<LASreader> reader = open(opener);
      ASSERT_TRUE(reader);
      const std::vector<PointSeen> first = read_all(reader.get());
      const LASheader& h = reader->header;
      // h is a reference to the reader's header, so header_second reads the same fields again
      // after the reopen.
      const std::array<F64, 10> header_first = {h.min_x, h.max_x, h.min_y, h.max_y, h.x_offset,
                                                h.x_scale_factor, h.z_offset, h.z_scale_factor,
                                                (F64)h.file_source_ID, (F64)h.number_of_point_records};
      // Reopens the same file in place; the reader object is reused.
      ASSERT_TRUE(opener.reopen(reader.get()));
      EXPECT_EQ(read_all(reader.get()), first);
      const std::array<F64, 10> header_second = {h.min_x, h.max_x, h.min_y, h.max_y, h.x_offset,
                                                 h.x_scale_factor, h.z_offset, h.z_scale_factor,
                                                 (F64)h.file_source_ID, (F64)h.number_of_point_records};
      EXPECT_EQ(header_second, header_first);
      // A third pass too.
      ASSERT_TRUE(opener.reopen(reader.get()));
      EXPECT_EQ(read_all(reader.get()), first);
      reader->close();
    }
  }
}

// X, Z and intensity of every point a reader gives.
std::vector<std::array<I32, 3>> x_z_intensity(LASreader* reader) {
  // Collects the three fields the field-mask test compares.
  std::vector<std::array<I32, 3>> points;
  while (reader->read_point()) points.push_back({reader->point.X, reader->point.Z, (I32)reader->point.intensity});
  return points;
}

// A reopen may ask the decoder of a LAS or VMB file for some fields only, for
// that pass (here z, so that the intensity of every point of the one chunk is
// that of its first point); a plain reopen decodes them all again. The reader
// of several files takes no mask: it reads what it always reads.
TEST_F(LasReadOpenerOpenTest, ReopenWithAFieldMask) {
  // Point format 6 under LAS 1.4 with 200 varied points. This is the file the writer below turns
  // into a layered, chunked VMB.
  lasfix::LasFile f;
  f.header.version_minor = 4;
  f.header.point_data_format = 6;
  for (uint32_t i = 0; i < 200; i++) f.points.push_back(lasfix::varied_point(6, i));
  temp.write("l.las", f.bytes());
  {
    LASreaderLAS from(nullptr);
    ASSERT_TRUE(from.open(temp.file("l.las").c_str()));
    LASwriterLAS to;
    // Writes the same header and points as a VMB with layered chunks, so the decoder can skip
    // fields it is not asked for.
    ASSERT_TRUE(to.open(temp.file("l.vmb").c_str(), &from.header, Vembra::LAYERED_CHUNKED));
    while (from.read_point()) ASSERT_TRUE(to.write_point(&from.point));
    ASSERT_GT(to.close(), 0);
  }
  LASreadOpener opener;
  parse(opener, {"-i", temp.file("l.vmb")});
  std::unique_ptr<LASreader> reader = open(opener);
  ASSERT_TRUE(reader);
  const LASreaderLAS* las = dynamic_cast<const LASreaderLAS*>(reader.get());
  ASSERT_NE(las, nullptr);
  // The first open decodes every field.
  EXPECT_EQ(las->get_decompress_selective(), LAS_SELECTIVE_ALL);
  const std::vector<std::array<I32, 3>> all = x_z_intensity(reader.get());
  ASSERT_EQ(all.size(), 200u);
  // Asks for z only on this pass. X and Z still match the full pass, but each intensity reads as
  // point 0's.
  ASSERT_TRUE(opener.reopen(reader.get(), false, LAS_SELECTIVE_Z));
  EXPECT_EQ(las->get_decompress_selective(), LAS_SELECTIVE_Z);
  const std::vector<std::array<I32, 3>> z_only = x_z_intensity(reader.get());
  ASSERT_EQ(z_only.size(), all.size());
  for (size_t i = 0; i < all.size(); i++) {
    EXPECT_EQ(z_only[i][0], all[i][0]);
    EXPECT_EQ(z_only[i][1], all[i][1]);
    EXPECT_EQ(z_only[i][2], all[0][2]);
  }
  // A reopen without a mask decodes every field again and gives back the first pass exactly.
  ASSERT_TRUE(opener.reopen(reader.get()));
  EXPECT_EQ(las->get_decompress_selective(), LAS_SELECTIVE_ALL);
  EXPECT_EQ(x_z_intensity(reader.get()), all);
  reader->close();

  // m.vmb is a byte copy of l.vmb, so the merged pass holds 400 points, and the Z mask changes
  // none of their values.
  LASreadOpener merged;
  temp.write("m.vmb", temp.read("l.vmb"));
  parse(merged, {"-i", temp.file("l.vmb"), temp.file("m.vmb"), "-merged"});
  reader = open(merged);
  ASSERT_TRUE(reader);
  const std::vector<std::array<I32, 3>> twice = x_z_intensity(reader.get());
  ASSERT_EQ(twice.size(), 400u);
  ASSERT_TRUE(merged.reopen(reader.get(), false, LAS_SELECTIVE_Z));
  EXPECT_EQ(x_z_intensity(reader.get()), twice);
  reader->close();
}

// A null reader only warns, while a reader with no input list in its opener is an error.
TEST_F(LasReadOpenerOpenTest, ReopenFailures) {
  LASreadOpener opener;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(opener.reopen(nullptr));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "WARNING: pointer to LASreader is NULL\n");

  // Without an input list.
  LASreaderLAS reader(&opener);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(opener.reopen(&reader));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR: no lasreader input specified\n");

  // The file went away between the passes.
  LASreadOpener gone;
  temp.write("gone.las", las_file(0, 3));
  parse(gone, {"-i", temp.file("gone.las")});
  std::unique_ptr<LASreader> opened = open(gone);
  ASSERT_TRUE(opened);
  // The file is deleted after the first open, so the reopen must fail when it opens the name
  // again.
  std::remove(temp.file("gone.las").c_str());
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(gone.reopen(opened.get()));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Only the end of the message is checked, since the LAS reader may write its own line before the
  // opener's.
  EXPECT_TRUE(StringEndsWith(err, "ERROR: cannot reopen lasreaderlas with file name '" + temp.file("gone.las") + "'\n"))
      << err;
}

// Each non-LAS reader gets content it cannot open and must fail with its own message followed by
// the opener's. A merged or buffered set fails on its first bad file, and a depth limit fails on a
// file that is not COPC.
TEST_F(LasReadOpenerOpenTest, ReadersNotBuiltYetFailWithTheOpenersText) {
  for (const char* name : {"x.bin", "x.shp", "x.ply", "x.qi"}) {
    temp.write(name, "1 2 3\n");
  }
  // Text is read: a file without a point line fails.
  temp.write("x.txt", "no points\n");
  temp.write("y.txt", "no points\n");
  // The text reader warns for the line, then fails because no line held a point.
  const std::string no_points =
      "WARNING: cannot parse 'no points' with 'xyz'. skipping ...\nERROR: could not parse any lines with 'xyz'\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-i", temp.file("x.bin")},
       "ERROR: reading terrasolid header\nERROR: cannot open lasreaderbin with file name '" + temp.file("x.bin") +
           "'\n"},
      {{"-i", temp.file("x.shp")}, "ERROR: cannot open lasreadershp with file name '" + temp.file("x.shp") + "'\n"},
      {{"-i", temp.file("x.ply")},
       "ERROR: '" + temp.file("x.ply") + "' is not a PLY file: it does not begin with 'ply'\nERROR: cannot open " +
           "lasreaderply with file name '" + temp.file("x.ply") + "'\n"},
      {{"-i", temp.file("x.qi")},
       "ERROR: corrupt QFIT header.\nERROR: cannot open lasreaderqfit with file name '" + temp.file("x.qi") + "'\n"},
      {{"-i", temp.file("x.txt")},
       no_points + "ERROR: cannot open lasreadertxt with file name '" + temp.file("x.txt") + "'\n"},
      {{"-i", temp.file("x.txt"), temp.file("y.txt"), "-merged"},
       no_points + "ERROR: could not open lasreadertxt for file '" + temp.file("x.txt") +
           "'\nERROR: cannot open lasreadermerged with 2 file names\n"},
      {{"-i", temp.file("x.txt"), temp.file("a.las"), temp.file("b.las"), "-buffered", "10"},
       no_points + "ERROR: cannot open lasreadertxt with file name '" + temp.file("x.txt") + "'\nERROR: opening '" +
           temp.file("x.txt") + "'\nERROR: cannot open lasreaderbuffered with 3 file names\n"},
      {{"-i", temp.file("a.las"), "-max_depth", "2"}, "ERROR: queries with a depth limit are restricted to COPC files.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    LASreadOpener opener;
    parse(opener, c.args);
    std::string err;
    EXPECT_FALSE(open(opener, &err));
    EXPECT_EQ(err, c.message);
  }
}

TEST_F(LasReadOpenerOpenTest, MergedChoiceAndStandardInput) {
  // One name with -merged is a single file; from a list with IDs it is merged.
  LASreadOpener single;
  // A single name with -merged still yields a plain LAS reader.
  parse(single, {"-i", temp.file("a.las"), "-merged"});
  std::unique_ptr<LASreader> reader = open(single);
  ASSERT_TRUE(reader);
  EXPECT_NE(dynamic_cast<LASreaderLAS*>(reader.get()), nullptr);

  // A list file whose line gives an ID, a comma and then a name makes -merged build the merged
  // reader, even for one file.
  temp.write("ids.txt", "3," + temp.file("a.las") + "\n");
  LASreadOpener listed;
  parse(listed, {"-lof", temp.file("ids.txt"), "-merged"});
  std::string err;
  reader = open(listed, &err);
  ASSERT_TRUE(reader);
  EXPECT_EQ(err, "");
  EXPECT_NE(dynamic_cast<LASreaderMerged*>(reader.get()), nullptr);
  EXPECT_EQ(read_all(reader.get()).size(), 100u);
  // The list's only entry has been taken.
  EXPECT_FALSE(listed.active());

  // Standard input is tried once, in a child whose standard input is a file.
  temp.write("x.txt", "1 2 3\n");
  const std::string text = temp.file("x.txt");
  LASreadOpener piped;
  parse(piped, {"-stdin", "-itxt"});
  EXPECT_TRUE(piped.is_piped());
  // Runs inside EXPECT_EXIT's child, so replacing stdin does not touch the test process. Exit
  // codes 10, 11 and 12 tell which step failed.
  auto run = [&]() {
    if (!freopen(text.c_str(), "rb", stdin)) exit(10);
    std::unique_ptr<LASreader> first(piped.open());
    if (!first || read_all(first.get()).size() != 1) exit(11);
    // Standard input is opened once; the opener is then spent.
    if (piped.active() || piped.open() != nullptr) exit(12);
    exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// Text on standard input without a point line, in a child.
TEST_F(LasReadOpenerOpenTest, StandardInputWithoutPoints) {
  temp.write("x.txt", "no points\n");
  const std::string path = temp.file("x.txt");
  LASreadOpener opener;
  parse(opener, {"-stdin", "-itxt"});
  auto run = [&]() {
    halt_on_error(false);
    if (!freopen(path.c_str(), "rb", stdin)) exit(10);
    // The child exits with 0 only when open returned null. The expected stderr below is matched as
    // a regular expression.
    exit(opener.open() == nullptr ? 0 : 11);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
              "WARNING: cannot parse 'no points' with 'xyz'. skipping ...\nERROR: could not parse any lines with "
              "'xyz'\nERROR: cannot open lasreadertxt from stdin\n");
}

// The depth query of the options holds for every file, not only the first.
TEST_F(LasReadOpenerOpenTest, CopcQueryStaysInForce) {
  LASreadOpener opener;
  // -resolution asks for a depth-limited query, which these LAS files cannot serve, so every open
  // fails with the same message.
  parse(opener, {"-i", temp.file("a.las"), temp.file("b.las"), "-resolution", "0.5"});
  for (int file = 0; file < 2; file++) {
    std::string err;
    EXPECT_FALSE(open(opener, &err));
    EXPECT_EQ(err, "ERROR: queries with a depth limit are restricted to COPC files.\n");
  }
  EXPECT_EQ(opener.copc_query, 2);
}

TEST_F(LasReadOpenerOpenTest, HandsOverFilterTransformAndIgnoreRules) {
  LASreadOpener opener;
  // -faf, an ignore rule for class 1 and the rectangle 0..50 are all parsed before the filter is
  // attached.
  parse(opener, {"-i", temp.file("a.las"), "-faf", "-ignore_class", "1", "-inside", "0", "0", "50", "50"});
  opener.set_filter(new LASfilter());
  opener.get_filter()->add_criterion(new DropOdd());
  std::unique_ptr<LASreader> reader = open(opener);
  ASSERT_TRUE(reader);
  // The reader holds the very objects the opener holds; the pointers are equal, so these are not
  // copies.
  EXPECT_EQ(reader->get_filter(), opener.get_filter());
  EXPECT_EQ(reader->get_transform(), opener.get_transform());
  ASSERT_NE(reader->get_ignore(), nullptr);
  EXPECT_EQ(reader->get_ignore(), opener.get_ignore());
  EXPECT_EQ(reader->get_inside(), LASreader::INSIDE_RECTANGLE);
  // Filter and area both apply: the even points below 50.
  std::vector<I32> expected;
  // The rectangle keeps 0..49, and the filter drops the odd ones, leaving 0, 2, … 48.
  for (int i = 0; i < 50; i += 2) expected.push_back(i);
  EXPECT_EQ(xs(read_all(reader.get())), expected);
}

// Standard input is read in a child process, whose stdin is the file (and
// whose stdout, where -pipe_on writes, goes nowhere). Stored, it is read again.
TEST_F(LasReadOpenerOpenTest, LasFromStandardInput) {
  const std::vector<std::vector<std::string>> cases = {
      {"-stdin"}, {"-stdin", "-stored"}, {"-stdin", "-pipe_on"}, {"-stdin", "-stored", "-pipe_on"}};
  const std::string path = temp.file("a.las");
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.back());
    LASreadOpener opener;
    parse(opener, args);
    EXPECT_TRUE(opener.is_piped());
    auto run = [&]() {
      // stdout goes to /dev/null because -pipe_on writes the points there.
      if (!freopen(path.c_str(), "rb", stdin) || !freopen("/dev/null", "wb", stdout)) exit(10);
      std::unique_ptr<LASreader> reader(opener.open());
      if (!reader) exit(11);
      const std::vector<PointSeen> first = read_all(reader.get());
      if (first.size() != 100) exit(12);
      // After reading standard input, the opener is spent and has populate_header set.
      if (opener.active() || !opener.populate_header) exit(13);
      if (opener.open() != nullptr) exit(14);
      // Only stored input can be read again, and a reread must give the same points.
      if (opener.is_stored() && (!opener.reopen(reader.get()) || read_all(reader.get()) != first)) exit(15);
      exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace

namespace {

// Failed opens give up every reader they made on the way (the sanitized build
// checks that nothing leaks): a pipe among merged or buffered inputs is
// refused before any file is read.
TEST_F(LasReadOpenerOpenTest, PipeAmongSeveralInputsIsRefused) {
  // No process ever writes to this FIFO, so opening it for reading would block. The refusal must
  // come before any open.
  const std::string pipe = temp.file("pipe.las");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string a = temp.file("a.las");
  // The pipe shows up as a later merged input, as a buffered input, and as the main input with
  // a.las as neighbour.
  const std::vector<std::string> cases[] = {
      {"-i", a, pipe, "-merged"},
      {"-i", a, pipe, "-buffered", "10"},
      {"-i", pipe, "-neighbors", a, "-buffered", "10"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.back());
    LASreadOpener opener;
    parse(opener, args);
    std::string err;
    EXPECT_FALSE(open(opener, &err));
    EXPECT_EQ(err, "ERROR: input '" + pipe + "' is a pipe that cannot be read twice. save it to a file first.\n");
  }
}

// Standard input that is no LAS stream, read in a child process: the child
// ends with 0 only when open failed with the message, and the sanitized
// build's leak check at exit changes that code when a reader was left over.
// Text is refused naming "-itxt" before a LAS reader is made; other bytes
// by the LAS reader.
TEST_F(LasReadOpenerOpenTest, StandardInputThatIsNoLasStream) {
  temp.write("x.txt", "1 2 3\n");
  // These binary bytes are not text, so they get past the text check and reach the LAS reader,
  // whose failure is the expected message.
  temp.write("x.bin", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) + std::string(400, '\0'));
  const struct {
    const char* file;
    const char* err;
  } inputs[] = {
      {"x.txt",
       "ERROR: standard input begins with text, not with 'LASF' as a LAS file does. give '-itxt' to read it as text\n"},
      {"x.bin", "ERROR: cannot open lasreaderlas from stdin \n"},
  };
  // None of these cases gives -itxt, so text on standard input is refused.
  const std::vector<std::string> cases[] = {{"-stdin"}, {"-stdin", "-stored"}, {"-stdin", "-pipe_on"}};
  for (const auto& input : inputs) {
    const std::string path = temp.file(input.file);
    for (const std::vector<std::string>& args : cases) {
      SCOPED_TRACE(std::string(input.file) + " " + args.back());
      LASreadOpener opener;
      parse(opener, args);
      auto run = [&]() {
        if (!freopen(path.c_str(), "rb", stdin) || !freopen("/dev/null", "wb", stdout)) exit(10);
        // A leftover reader is never freed here, so the sanitized build's leak check at exit would
        // change the code.
        LASreader* reader = opener.open();
        exit(reader == nullptr ? 0 : 11);
      };
      // EXPECT_EXIT treats the expected text as a regular expression that must match in the
      // child's stderr.
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), input.err);
    }
  }
}

}  // namespace
