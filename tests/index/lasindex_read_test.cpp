// Area reads through a `.lax` index beside a LAS file: the same points as a
// read without it, only the listed runs read, and bad or hostile indexes
// ending in their messages or in reads that finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/lasmessage.hpp"
#include "core/lasreader.hpp"
#include "core/lasreadopener.hpp"
#include "support/arg_vector.hpp"
#include "support/every_point.hpp"
#include "support/las_fixture.hpp"
#include "support/lax_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

using XY = std::pair<int32_t, int32_t>;

// Scale 0.01 and offset 0: raw X = 100 x.
lasfix::LasFile las_of(const std::vector<XY>& xy) {
  lasfix::LasFile f;
  for (size_t i = 0; i < xy.size(); i++) {
    lasfix::Point p;
    p.X = xy[i].first;
    p.Y = xy[i].second;
    p.Z = (int32_t)i;
    f.points.push_back(p);
  }
  return f;
}

std::vector<std::pair<double, double>> world(const std::vector<XY>& xy) {
  std::vector<std::pair<double, double>> w;
  for (const XY& p : xy) w.push_back({p.first * 0.01, p.second * 0.01});
  return w;
}

// Points of a 5000-point file over [0,100]^2 in scan stripes: a grid through
// the cell midpoints down to level 5 and the root's max edges, and scattered
// points, so that cells hold many runs with gaps of every size.
std::vector<XY> scan_points() {
  std::vector<XY> xy;
  uint32_t state = 12345;
  auto next = [&state](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  for (int stripe = 0; stripe < 8; stripe++) {
    for (int i = 0; i <= 32; i++) {
      for (int j = stripe * 4; j < stripe * 4 + 4 + (stripe == 7); j++) xy.push_back({i * 3125 / 10, j * 3125 / 10});
    }
    while (xy.size() < (size_t)(stripe + 1) * 625) xy.push_back({(int32_t)next(10001), (int32_t)(stripe * 1250 + next(1251))});
  }
  return xy;
}

class LaxReadTest : public ::testing::Test {
 protected:
  void SetUp() override { halt_on_error(false); }
  void TearDown() override { halt_on_error(true); }

  // The points read from `name` with these options, twice (the second pass
  // through reopen must agree); stderr must hold `err` (nothing by default).
  std::vector<XY> read(const std::string& name, const std::vector<std::string>& options, bool* indexed = nullptr,
                       const std::string& err = "") {
    std::vector<std::string> words = {"-i", temp.file(name)};
    words.insert(words.end(), options.begin(), options.end());
    return read_words(words, indexed, err);
  }
  std::vector<XY> read_words(const std::vector<std::string>& words, bool* indexed = nullptr,
                             const std::string& err = "") {
    ArgVector args(words);
    LASreadOpener opener;
    EXPECT_TRUE(opener.parse(args.argc(), args.argv(), true));
    ::testing::internal::CaptureStderr();
    std::unique_ptr<LASreader> reader(opener.open());
    std::vector<XY> seen;
    if (reader) {
      if (indexed) *indexed = reader->get_index() != nullptr;
      seen = read_all(reader.get());
      EXPECT_TRUE(opener.reopen(reader.get()));
      if (indexed) *indexed = *indexed && reader->get_index() != nullptr;
      EXPECT_EQ(read_all(reader.get()), seen) << "second pass";
      reader->close();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), err);
    return seen;
  }
  static std::vector<XY> read_all(LASreader* reader) {
    std::vector<XY> seen;
    while (reader->read_point()) seen.push_back({reader->point.X, reader->point.Y});
    return seen;
  }
  TempDir temp;
};

const std::vector<std::vector<std::string>> QUERIES = {
    {"-inside", "25", "25", "50", "50"},         // on midpoints of levels 1 to 3
    {"-inside", "75", "75", "100.5", "100.5"},   // over the max edges
    {"-inside", "12.5", "12.5", "12.51", "12.51"},
    {"-inside", "0", "0", "100", "100"},
    {"-inside", "200", "200", "300", "300"},     // outside the file
    {"-inside_tile", "50", "50", "25"},
    {"-inside_tile", "37.5", "0", "12.5"},
    {"-inside_tile", "99", "99", "2"},
    {"-inside_circle", "50", "50", "12.5"},      // grid points on the radius
    {"-inside_circle", "0", "0", "30"},
    {"-inside_circle", "100", "100", "0.5"},
    {"-inside_circle", "43.75", "43.75", "3.125"},
};

TEST_F(LaxReadTest, QueriesReadTheSamePointsWithAndWithoutTheIndex) {
  const std::vector<XY> xy = scan_points();
  const std::string las = las_of(xy).bytes();
  temp.write("plain.las", las);
  for (uint32_t levels : {0u, 3u, 5u}) {
    temp.write("indexed.las", las);
    temp.write("indexed.lax", laxfix::index_points(world(xy), levels, 0, 100, 0, 100).bytes());
    for (const auto& q : QUERIES) {
      const std::string name = std::to_string(levels) + " levels: " + q[0] + " " + q[1] + " " + q[2];
      bool indexed = false;
      const std::vector<XY> want = read("plain.las", q);
      EXPECT_EQ(read("indexed.las", q, &indexed), want) << name;
      EXPECT_TRUE(indexed) << name;
    }
  }
  // The grid point on the max corner is read by the query over the edges.
  const std::vector<XY> edges = read("indexed.las", QUERIES[1]);
  EXPECT_NE(std::find(edges.begin(), edges.end(), XY(10000, 10000)), edges.end());
}

// Three blocks: 10 points in cell 5 (near (10,10)), 10 in cell 6 (near
// (30,10)), each followed by 1500 points far away in cell 20.
struct Blocks {
  std::vector<XY> xy;
  uint32_t far_start = 10;  // the first far run: points 10 to 1509
};
Blocks blocks() {
  Blocks b;
  for (int k = 0; k < 10; k++) b.xy.push_back({1000 + 10 * k, 1000 + k});
  for (int k = 0; k < 1500; k++) b.xy.push_back({9000 + k % 100, 9000 + k / 100});
  for (int k = 0; k < 10; k++) b.xy.push_back({3000 + 10 * k, 1000 + k});
  for (int k = 0; k < 1500; k++) b.xy.push_back({9000 + k % 100, 9100 + k / 100});
  return b;
}

TEST_F(LaxReadTest, OnlyTheListedRunsAreRead) {
  const Blocks b = blocks();
  temp.write("in.las", las_of(b.xy).bytes());
  const std::vector<std::string> both = {"-inside", "5", "5", "45", "20"};
  const std::vector<XY> first(b.xy.begin(), b.xy.begin() + 10);
  const std::vector<XY> second(b.xy.begin() + 1510, b.xy.begin() + 1520);
  std::vector<XY> all = first;
  all.insert(all.end(), second.begin(), second.end());
  ASSERT_EQ(read("in.las", both), all);

  // An index of another version of the file (here one whose cells hold
  // fewer points) is left out, and the file read without it.
  const std::string other = ". it is of another version of the file. reading '" + temp.file("in.las") + "' without it\n";
  struct Case {
    const char* name;
    std::vector<laxfix::Cell> cells;
    std::vector<XY> want;
    std::string err;
  };
  const Case cases[] = {
      {"both cells", {{5, {{0, 9}}}, {6, {{1510, 1519}}}, {20, {{10, 1509}, {1520, 3019}}}}, all, ""},
      // With the index the second block would be missing.
      {"cell 6 left out",
       {{5, {{0, 9}}}, {20, {{10, 1509}, {1520, 3019}}}},
       all,
       "WARNING: index '" + temp.file("in.lax") + "' holds 3010 points, not the 3020 of '" + temp.file("in.las") +
           "'" + other},
      // A distant run listed for cell 5 is read, and its points dropped.
      {"a far run in cell 5", {{5, {{0, 9}, {10, 1509}}, 1510}, {6, {{1510, 1519}}, 1510}}, all, ""},
      // Runs in the order they are listed: backwards they end at once.
      {"a run ending before its start",
       {{5, {{9, 0}}, 10}, {6, {{1515, 1510}}, 3010}},
       {first.back(), second[5]},
       ""},
  };
  for (const Case& c : cases) {
    laxfix::Lax lax;
    lax.cells = c.cells;
    temp.write("in.lax", lax.bytes());
    EXPECT_EQ(read("in.las", both, nullptr, c.err), c.want) << c.name;
  }
  // An index without cells would leave every point out: it is not used.
  laxfix::Lax empty;
  temp.write("in.lax", empty.bytes());
  EXPECT_EQ(read("in.las", both, nullptr,
                 "WARNING: index '" + temp.file("in.lax") + "' has no cells for the 3020 points of '" +
                     temp.file("in.las") + "'. ignoring it\n"),
            all);
}

TEST_F(LaxReadTest, MergedFilesUseTheirOwnIndexes) {
  const Blocks b = blocks();
  temp.write("a.las", las_of(b.xy).bytes());
  temp.write("b.las", las_of(b.xy).bytes());
  // Points 5 to 9 listed in a far cell, after points that lie there: the
  // query through a's index misses them, b is read point by point.
  laxfix::Lax lax;
  lax.cells = {{5, {{0, 4}}}, {6, {{1510, 1519}}}, {20, {{10, 1509}, {5, 9}, {1520, 3019}}}};
  temp.write("a.lax", lax.bytes());
  std::vector<XY> want(b.xy.begin(), b.xy.begin() + 5);
  want.insert(want.end(), b.xy.begin() + 1510, b.xy.begin() + 1520);
  want.insert(want.end(), b.xy.begin(), b.xy.begin() + 10);
  want.insert(want.end(), b.xy.begin() + 1510, b.xy.begin() + 1520);
  EXPECT_EQ(read_words({"-i", temp.file("a.las"), temp.file("b.las"), "-merged", "-inside", "5", "5", "45", "20"}),
            want);
}

// ------------------------------------------------------------------ the tool

// Runs under a timeout: a read that never ends fails.
constexpr int TIMEOUT = 30;

// An index only speeds reading up: one that is empty or damaged is warned
// about, naming it, and the file is read without it, whether or not errors
// end the run. The area is then found point by point, with the same result.
TEST(LaxCli, DamagedIndexesAreWarnedAboutAndLeftOut) {
  TempDir dir;
  const Blocks b = blocks();
  dir.write("in.las", las_of(b.xy).bytes());
  laxfix::Lax good;
  good.cells = {{5, {{0, 9}}}, {6, {{1510, 1519}}}, {20, {{10, 1509}, {1520, 3019}}}};
  const std::string bytes = good.bytes();
  auto with = [&](auto change) {
    laxfix::Lax lax = good;
    change(lax);
    return lax.bytes();
  };
  const std::string lax = dir.file("in.lax");
  const std::string warning =
      "WARNING: index '" + lax + "' cannot be read. reading '" + dir.file("in.las") + "' without it\n";
  const std::vector<std::string> area = {"-inside", "5", "5", "45", "20"};
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"wrong signature", with([](laxfix::Lax& l) { l.signature = "LASY"; })},
      {"spatial type 1", with([](laxfix::Lax& l) { l.spatial_type = 1; })},
      {"16 levels", with([](laxfix::Lax& l) { l.levels = 16; })},
      {"cut in the runs", bytes.substr(0, good.cells_position() + 22)},
      {"cell beyond the finest level", with([](laxfix::Lax& l) { l.cells = {{21, {{0, 1}}}}; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("in.lax", c.bytes);
    for (const std::vector<std::string>& options :
         {area, std::vector<std::string>{"-inside", "5", "5", "45", "20", "-errors_ignore"}}) {
      Thinned run = run_every_point(dir, options, TIMEOUT);
      EXPECT_EQ(run.result.exit_code, 1);
      EXPECT_EQ(run.result.err, warning);
      EXPECT_EQ(run.points.size(), 20u);
    }
    Thinned run = run_every_point(dir, {}, TIMEOUT);
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(run.result.err, warning);
    EXPECT_EQ(run.points.size(), 3020u);
  }
  dir.write("in.lax", bytes);
  Thinned run = run_every_point(dir, area, TIMEOUT);
  EXPECT_EQ(run.result.exit_code, 0);
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.points.size(), 20u);
  // A missing index is silent.
  std::remove(lax.c_str());
  run = run_every_point(dir, area, TIMEOUT);
  EXPECT_EQ(run.result.exit_code, 0);
  EXPECT_EQ(run.result.err, "");
}

// An index left from another version of its file (of the strip a tile was
// cut from, of an older copy) is left out with a warning naming both files,
// and the file is read without it: by name, merged and as a buffered
// neighbour. Each index below lists only points 1510 to 1514 of the second
// block in its cell, or none, and would lose the others.
TEST(LaxCli, IndexOfAnotherVersionIsLeftOut) {
  TempDir dir;
  const Blocks b = blocks();
  dir.write("in.las", las_of(b.xy).bytes());
  dir.write("copy.las", las_of(b.xy).bytes());
  // A tile beside the second block, whose buffer of 5 holds that block.
  std::vector<XY> near;
  for (int k = 0; k < 5; k++) near.push_back({2400 + 100 * k, 1200});
  dir.write("near.las", las_of(near).bytes());
  const std::string lax = dir.file("in.lax"), las = dir.file("in.las");
  const std::string other = ". it is of another version of the file. reading '" + las + "' without it\n";
  const std::vector<laxfix::Cell> stale = {{5, {{0, 9}}}, {6, {{1510, 1514}}}, {20, {{10, 1509}, {1515, 3019}}}};
  auto with = [&](std::vector<laxfix::Cell> more) {
    laxfix::Lax l;
    l.cells = stale;
    l.cells.insert(l.cells.end(), more.begin(), more.end());
    return l;
  };
  laxfix::Lax fewer;
  fewer.cells = {{5, {{0, 9}}}, {6, {{1510, 1514}}}, {20, {{10, 1509}}}};
  laxfix::Lax narrow = with({});
  narrow.max_x = 50;
  laxfix::Lax points_elsewhere;
  points_elsewhere.cells = {{5, {{0, 9}}}, {20, {{1510, 1519}, {10, 1509}, {1520, 3019}}}};
  const struct {
    const char* name;
    laxfix::Lax lax;
    std::string err;
  } cases[] = {
      {"more points", with({{7, {{3020, 3130}}}}),
       "WARNING: index '" + lax + "' holds 3131 points, not the 3020 of '" + las + "'" + other},
      {"fewer points", fewer, "WARNING: index '" + lax + "' holds 1515 points, not the 3020 of '" + las + "'" + other},
      {"runs past the points", with({{7, {{3500, 3600}}, 0}}),
       "WARNING: index '" + lax + "' lists point 3600, beyond the 3020 points of '" + las + "'" + other},
      {"box without the file's", narrow,
       "WARNING: index '" + lax + "' covers x 0 to 50 and y 0 to 100, not the bounding box of '" + las + "'" + other},
      // As many points in the same box, as a re-ordered copy has: the far
      // cell lists the second block first.
      {"points elsewhere", points_elsewhere,
       "WARNING: index '" + lax + "' places point 1510 of '" + las + "' at 30 10 in a cell that cannot hold it" +
           other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("in.lax", c.lax.bytes());
    Thinned run = run_every_point(dir, {"-inside", "5", "5", "45", "20"}, TIMEOUT);
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(run.result.err, c.err);
    EXPECT_EQ(run.points.size(), 20u);
    ToolRun merged;
    merged.args = {"-i", las, dir.file("copy.las"), "-merged", "-inside", "5", "5", "45", "20", "-every_nth", "1",
                   "-silent", "-o", dir.file("merged.las")};
    merged.timeout_seconds = TIMEOUT;
    ToolResult result = run_tool(merged);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(lasfix::parse(dir.read("merged.las")).points.size(), 40u);
    ToolRun buffered;
    buffered.args = {"-i", dir.file("near.las"), las, "-buffered", "5", "-remain_buffered", "-every_nth", "1",
                     "-silent", "-odix", "_b"};
    buffered.timeout_seconds = TIMEOUT;
    result = run_tool(buffered);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(lasfix::parse(dir.read("near_b.las")).points.size(), near.size() + 10);
  }
}

TEST(LaxCli, ReadsThroughACutFileEnd) {
  // The file ends inside point 1515; the index lists runs beyond it.
  TempDir dir;
  const Blocks b = blocks();
  const lasfix::Built built = las_of(b.xy).build();
  dir.write("in.las", built.bytes.substr(0, built.point_position(1515) + 7));
  laxfix::Lax lax;
  lax.cells = {{5, {{0, 9}}}, {6, {{1510, 1519}}}, {7, {{2000, 2500}}}};
  dir.write("in.lax", lax.bytes());
  const Thinned run = run_every_point(dir, {"-inside", "5", "5", "45", "20", "-errors_ignore"}, TIMEOUT);
  ASSERT_GE(run.result.exit_code, 0) << "timed out";
  std::vector<XY> seen;
  for (const lasfix::Point& p : run.points) seen.push_back({p.X, p.Y});
  std::vector<XY> want(b.xy.begin(), b.xy.begin() + 10);
  want.insert(want.end(), b.xy.begin() + 1510, b.xy.begin() + 1515);
  EXPECT_EQ(seen, want);
}

}  // namespace

namespace {

// The index inside a compressed file: an EVLR of the suite (record 30) that
// the compressor record lists among its special records.
TEST(LaxCli, IndexRecordInsideACompressedFile) {
  TempDir dir;
  const Blocks b = blocks();
  dir.write("in.las", las_of(b.xy).bytes());
  ToolRun compress;
  compress.args = {"-i", dir.file("in.las"), "-every_nth", "1", "-silent", "-o", dir.file("in.vmb")};
  ASSERT_EQ(run_tool(compress).exit_code, 0);
  std::string vmb = dir.read("in.vmb");
  const size_t user_id = vmb.find("vembra encoded");
  ASSERT_NE(user_id, std::string::npos);
  const size_t payload = user_id - 2 + 54;  // the compressor record's payload

  // Cell 6 is left out: its block is missing when the record is used.
  laxfix::Lax lax;
  lax.cells = {{5, {{0, 9}}}, {20, {{10, 1509}, {1520, 3019}}}};
  const std::string index = lax.bytes();
  const size_t evlr = vmb.size();
  std::string header(60, '\0');
  header.replace(2, 8, "Pelkarts");
  lasfix::put_u16(header, 18, 30);
  lasfix::put_u64(header, 20, index.size());
  vmb += header + index;
  lasfix::put_u64(vmb, payload + 16, 1);
  lasfix::put_u64(vmb, payload + 24, evlr);
  dir.write("in.vmb", vmb);

  ToolRun query;
  query.timeout_seconds = 30;
  query.args = {"-i", dir.file("in.vmb"), "-inside", "5", "5", "45", "20", "-every_nth", "1", "-silent",
                "-o", dir.file("out.las")};
  const ToolResult result = run_tool(query);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  std::vector<XY> seen;
  for (const lasfix::Point& p : lasfix::parse(dir.read("out.las")).points) seen.push_back({p.X, p.Y});
  EXPECT_EQ(seen, std::vector<XY>(b.xy.begin(), b.xy.begin() + 10));
}

}  // namespace
