// The voxel filter shared out among threads against the whole filter on the
// same records: the same voxels, counts and decisions for every rule, the
// survivor marks where it keeps them, and the survivors written in order;
// over records in order of GPS time with repeats near and far, out of order,
// with GPS times that run boundaries part, outside the box, and read from a
// file that changes or ends before the writing pass.
#include "tool/voxelparallel.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/lasheader.hpp"
#include "support/las_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

const F64 NaN = std::numeric_limits<F64>::quiet_NaN();
constexpr I64 START = 100;      // bytes before the first record
constexpr U32 CHUNK = 128;      // records per chunk: many chunks, several runs

const VoxelRule RULES[] = {
    VoxelRule::FIRST,        VoxelRule::HIGHEST_Z,         VoxelRule::LOWEST_Z,
    VoxelRule::HIGHEST_INTENSITY, VoxelRule::LOWEST_INTENSITY, VoxelRule::HIGHEST_RETURN,
    VoxelRule::LOWEST_RETURN, VoxelRule::HIGHEST_ATTRIBUTE, VoxelRule::LOWEST_ATTRIBUTE,
    VoxelRule::CLOSEST,      VoxelRule::RANDOM};

bool choosesByIdentity(VoxelRule rule) {
  return rule == VoxelRule::FIRST || rule == VoxelRule::HIGHEST_Z || rule == VoxelRule::LOWEST_Z ||
         rule == VoxelRule::CLOSEST;
}

// Survivors as they come, one string of records.
struct Collect : RecordRunSink {
  std::string records;
  U64 runs = 0;
  void put(const U8* at, U32 count) override {
    records.append(reinterpret_cast<const char*>(at), static_cast<size_t>(count) * length);
    runs++;
  }
  U16 length;
  explicit Collect(U16 length) : length(length) {}
};

class ParallelVoxelFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.25;
    header.x_offset = 1000.5;
    header.y_offset = -20.25;
    header.z_offset = 3.0;
    header.min_x = 1000.5;
    header.max_x = 1100.5;
    header.min_y = -20.25;
    header.max_y = 19.75;
    header.min_z = 3.0;
    header.max_z = 10.0;
    ASSERT_EQ(header.add_attribute(LASattributeDescriptor(LAS_ATTRIBUTE_F64, "value")), 0);
    attribute_idx = 0;
  }
  void TearDown() override {
    if (descriptor >= 0) close(descriptor);
  }

  // Points along scan lines in order of GPS time, a few of them elsewhere,
  // every third pair of the first 2400 sharing a time (returns of a pulse).
  static std::vector<lasfix::Point> scan(size_t count, U32 seed) {
    std::vector<lasfix::Point> points;
    std::mt19937_64 random(seed);
    for (size_t i = 0; points.size() < count; i++) {
      const size_t line = i / 400, column = i % 400;
      lasfix::Point p;
      p.X = static_cast<I32>(line % 2 ? 399 - column : column);
      p.Y = static_cast<I32>(line % 160);
      if (i % 50 == 0) {
        p.X = static_cast<I32>(random() % 400);
        p.Y = static_cast<I32>(random() % 160);
      }
      p.Z = static_cast<I32>((column / 7 + line) % 24 + random() % 3);
      p.intensity = static_cast<U16>(random() % 500);
      p.return_number = static_cast<U8>(1 + random() % 3);
      p.number_of_returns = 3;
      p.gps_time = static_cast<F64>(i) - static_cast<F64>(i < 2400 && i % 3 == 1);
      const F64 value = static_cast<F64>(random() % 50) * 0.5;
      p.extra_bytes.assign(reinterpret_cast<const char*>(&value), sizeof(value));
      points.push_back(p);
    }
    return points;
  }

  // The records in `format` (one f64 attribute after the base fields) into a
  // file of their own, after START bytes.
  void write(const std::vector<lasfix::Point>& points, U8 point_format = 1) {
    format = point_format;
    length = static_cast<U16>(lasfix::point_base_size(format) + 8);
    bytes.clear();
    for (const lasfix::Point& p : points) bytes += lasfix::encode_point(p, format, length);
    dir.write("records", std::string(START, 'x') + bytes);
    if (descriptor >= 0) close(descriptor);
    descriptor = open(dir.file("records").c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    file.descriptor = descriptor;
    file.start = START;
    file.count = points.size();
    const std::optional<PointRecordLayout> layout = PointRecordLayout::of(format, length, header);
    ASSERT_TRUE(layout);
    file.layout = *layout;
    LASpoint laid_out;
    ASSERT_TRUE(laid_out.init(&header, format, length));
    file.layout.findAttribute(laid_out, attribute_idx);
    ASSERT_TRUE(file.layout.attribute_known);
    header.number_of_point_records = static_cast<U32>(points.size());
  }

  const U8* record(size_t i) const { return reinterpret_cast<const U8*>(bytes.data()) + i * length; }

  std::unique_ptr<PointFilterInterface> make(VoxelRule rule, bool counting) {
    return std::unique_ptr<PointFilterInterface>(make_voxel_filter(rule, counting, 0.5, 0.5, header));
  }

  // The whole filter over the records in uneven blocks, with marks; what it
  // decides for each record, in order.
  std::vector<bool> wholeDecisions(PointFilterInterface& whole) {
    whole.markSurvivors();
    static constexpr size_t blocks[] = {1, 63, 64, 65, 1000, 7, 128};
    for (size_t done = 0, b = 0; done < file.count; b++) {
      const U32 n = static_cast<U32>(std::min<size_t>(blocks[b % std::size(blocks)], file.count - done));
      whole.visitRecords(record(done), n, file.layout);
      done += n;
    }
    std::vector<bool> decisions(file.count);
    for (size_t i = 0; i < file.count; i++) decisions[i] = whole.isSurvivingRecord(record(i), file.layout);
    return decisions;
  }

  std::string survivorsOf(const std::vector<bool>& decisions) const {
    std::string survivors;
    for (size_t i = 0; i < decisions.size(); i++) {
      if (decisions[i]) survivors.append(reinterpret_cast<const char*>(record(i)), length);
    }
    return survivors;
  }

  // Every rule that reads the records, plain and counting (the random one
  // always counts), on each count of `threads`, the random one with and
  // without a seed: the filter in parallel learns the file as the whole filter does,
  // keeps marks where `marks_kept` says (for the rules that choose by
  // identity), and writes and marks its survivors as the whole filter
  // decides them.
  void checkEveryRule(bool marks_kept, std::vector<U32> thread_counts = {2, 3, 7}) {
    for (const VoxelRule rule : RULES) {
      if (!make(rule, false)->visitsRecords(file.layout)) continue;
      for (const bool counting : {false, true}) {
        for (const U32 threads : thread_counts) {
          SCOPED_TRACE("rule " + std::to_string(static_cast<int>(rule)) + (counting ? " counting " : " plain ") +
                       std::to_string(threads) + " threads");
          auto whole = make(rule, counting);
          auto made = make(rule, counting);
          if (rule == VoxelRule::RANDOM && counting) {
            whole->setSeed(-5);
            made->setSeed(-5);
          }
          const std::vector<bool> decisions = wholeDecisions(*whole);
          auto parallel = made->inParallel(threads, CHUNK);
          ASSERT_TRUE(parallel);
          EXPECT_EQ(parallel->markSurvivors(), choosesByIdentity(rule));
          const std::optional<U64> visited = parallel->visitFile(file);
          ASSERT_TRUE(visited);
          EXPECT_EQ(*visited, file.count);
          EXPECT_EQ(parallel->numOfSurvivingPoints(), whole->numOfSurvivingPoints());
          EXPECT_EQ(parallel->numOfPointsOutsideBox(), whole->numOfPointsOutsideBox());
          const std::vector<U64>* marks = parallel->survivorMarks();
          EXPECT_EQ(marks != nullptr, marks_kept && choosesByIdentity(rule));
          if (marks) {
            for (size_t i = 0; i < file.count; i++) {
              ASSERT_EQ(((*marks)[i >> 6] >> (i & 63)) & 1, decisions[i]) << i;
            }
          }
          std::vector<U64> decided((file.count + 63) / 64, 0);
          EXPECT_EQ(parallel->markSurvivingFile(file, decided), file.count);
          for (size_t i = 0; i < file.count; i++) ASSERT_EQ((decided[i >> 6] >> (i & 63)) & 1, decisions[i]) << i;
          Collect written(length);
          EXPECT_EQ(parallel->writeSurvivingRecords(file, written), file.count);
          EXPECT_EQ(written.records, survivorsOf(decisions));
          // One by one, with the voxel's count and centre.
          LASpoint point;
          ASSERT_TRUE(point.init(&header, format, length));
          for (size_t i = 0; i < file.count; i += 7) {
            ASSERT_EQ(parallel->isSurvivingRecord(record(i), file.layout), decisions[i]) << i;
            std::memcpy(&point.X, record(i), 12);
            point.gps_time = 0.0;
            if (file.layout.gps_time_at >= 0) std::memcpy(&point.gps_time, record(i) + file.layout.gps_time_at, 8);
            VoxelIndexAndCenter cell, whole_cell;
            const SurvivalDecision decision = parallel->isSurvivingPointAndModify(point, cell);
            const SurvivalDecision expected = whole->isSurvivingPointAndModify(point, whole_cell);
            ASSERT_EQ(decision.survives, expected.survives) << i;
            ASSERT_EQ(decision.points_in_cell, expected.points_in_cell) << i;
            ASSERT_EQ(cell.center[0], whole_cell.center[0]) << i;
            ASSERT_EQ(cell.center[2], whole_cell.center[2]) << i;
          }
        }
      }
    }
  }

  LASheader header;
  TempDir dir;
  U8 format = 1;
  U16 length = 0;
  std::string bytes;
  int descriptor = -1;
  RecordFile file;
};

// Points in order of GPS time, with repeats of points right after them and
// returns of a pulse on both sides of run boundaries: marks are kept. In
// format 6 the GPS time lies elsewhere and the return rules read the
// extended return; format 0 has no GPS time, so that every point is as
// early as those of the runs before it.
TEST_F(ParallelVoxelFilterTest, LearnsInOrderAsTheWholeFilter) {
  std::vector<lasfix::Point> points = scan(6000, 3);
  for (size_t i = 3000; i < 3600; i += 3) points.insert(points.begin() + static_cast<long>(i + 1), points[i]);
  for (const U8 point_format : {1, 6, 0}) {
    SCOPED_TRACE("format " + std::to_string(point_format));
    write(points, point_format);
    if (point_format == 1)
      checkEveryRule(true);
    else
      checkEveryRule(true, {3});
  }
}

// Every point but the first twice in a row, so that each chunk boundary parts
// a point from its repeat: a run begins with repeats of identities that the
// run before chose, which it cannot know; they are looked up once joined.
TEST_F(ParallelVoxelFilterTest, RepeatsThatARunBoundaryParts) {
  std::vector<lasfix::Point> points;
  for (const lasfix::Point& p : scan(2600, 17)) {
    points.push_back(p);
    if (points.size() > 1) points.push_back(p);
  }
  ASSERT_EQ(points[CHUNK - 1], points[CHUNK]);
  write(points);
  checkEveryRule(true);
}

// Repeats far from the points they repeat, out of the order of GPS time, and
// a whole run earlier than the one before: every record is decided.
TEST_F(ParallelVoxelFilterTest, LearnsOutOfOrderAsTheWholeFilter) {
  std::vector<lasfix::Point> points = scan(5000, 5);
  for (size_t i = 0; i < 1500; i += 7) points.push_back(points[i * 3]);
  std::rotate(points.begin(), points.begin() + 2000, points.end());
  write(points);
  checkEveryRule(false);
}

// Points whose GPS time is NaN, each at the top of the box in a voxel of its
// own, in the first run, and exact repeats of them in the last: a NaN time is
// neither earlier nor later than another, so a run that holds one may repeat
// a point of any run before that holds one too. Those repeats survive beside
// the points they repeat, as on one thread; no marks are kept then. NaN
// times in one run only repeat nothing across runs: the marks stay.
TEST_F(ParallelVoxelFilterTest, RepeatsOfNaNTimesInALaterRun) {
  std::vector<lasfix::Point> points = scan(6000, 23);
  for (size_t k = 0; k < 12; k++) {
    lasfix::Point& p = points[40 + 45 * k];
    p.X = static_cast<I32>(7 + 31 * k);
    p.Y = static_cast<I32>(3 + 13 * k);
    p.Z = 28;  // the box's top: no other point is that high
    p.gps_time = NaN;
  }
  std::vector<lasfix::Point> repeated = points;
  for (size_t k = 0; k < 12; k++) repeated[5500 + 40 * k] = points[40 + 45 * k];
  write(repeated);
  checkEveryRule(false);
  write(points);
  checkEveryRule(true);
}

// Points outside the header's box on every side and at the ends of the raw
// range take voxels of their own beyond it, keyed by their indices.
TEST_F(ParallelVoxelFilterTest, VoxelsBeyondTheBox) {
  std::vector<lasfix::Point> points = scan(3000, 7);
  lasfix::Point far = points[10];
  for (const auto& [x, y, z] : std::vector<std::array<I32, 3>>{
           {I32_MIN, I32_MAX, -7}, {-40, 130, 30}, {900, 5, 5}, {-40, 130, 30}, {I32_MIN, I32_MAX, -7}}) {
    far.X = x;
    far.Y = y;
    far.Z = z;
    far.gps_time += 1.0;
    points.insert(points.begin() + 700, far);
    points.push_back(far);
  }
  write(points);
  checkEveryRule(false);
}

// A NaN never takes the place of a number and a number always takes that
// of a NaN, so a run whose first point of a voxel holds a NaN continues the
// voxel of the runs before as the whole filter would: the joined records are
// the whole filter's, wherever the NaNs lie, and however many voxels of a
// run hold nothing but NaNs.
TEST_F(ParallelVoxelFilterTest, NaNsAreJoinedAsTheWholeFilterHoldsThem) {
  std::vector<lasfix::Point> points = scan(2000, 9);
  for (lasfix::Point& p : points) p.X = p.Y = 0;  // one column of voxels
  write(points);
  const struct {
    const char* name;
    std::vector<size_t> at;
    size_t every;  // and every so many points; 0: none
  } cases[] = {
      {"late", {20}, 0},
      // The first point of the second run (of 16 chunks, on 2 threads),
      // whose voxel the first run holds.
      {"first_of_run", {8 * CHUNK}, 0},
      {"first_of_both_runs", {0, 8 * CHUNK}, 0},
      {"every_fifth", {}, 5},
      {"every_point", {}, 1},
  };
  for (const auto& c : cases) {
    std::vector<lasfix::Point> with_nan = points;
    std::vector<size_t> at = c.at;
    for (size_t i = 0; c.every && i < with_nan.size(); i += c.every) at.push_back(i);
    for (const size_t i : at) with_nan[i].extra_bytes.assign(reinterpret_cast<const char*>(&NaN), 8);
    write(with_nan);
    for (const VoxelRule rule : {VoxelRule::HIGHEST_ATTRIBUTE, VoxelRule::LOWEST_ATTRIBUTE}) {
      SCOPED_TRACE(std::string(c.name) + " rule " + std::to_string(static_cast<int>(rule)));
      auto whole = make(rule, true);
      const std::vector<bool> decisions = wholeDecisions(*whole);
      auto parallel = make(rule, true)->inParallel(2, CHUNK);
      ASSERT_TRUE(parallel->visitFile(file));
      EXPECT_EQ(parallel->numOfSurvivingPoints(), whole->numOfSurvivingPoints());
      Collect written(length);
      EXPECT_EQ(parallel->writeSurvivingRecords(file, written), file.count);
      EXPECT_EQ(written.records, survivorsOf(decisions));
    }
  }
}

// The writing pass reads the file again: where a marked record changed, the
// survivors before it go out and the pass stops there; where the file ends
// early, marks stop at the first marked record it lacks, and deciding every
// record at its end.
TEST_F(ParallelVoxelFilterTest, WritingStopsWhereTheFileNoLongerHoldsTheSurvivors) {
  const std::vector<lasfix::Point> points = scan(4000, 11);
  write(points);
  for (const VoxelRule rule : {VoxelRule::FIRST, VoxelRule::LOWEST_INTENSITY}) {
    SCOPED_TRACE(static_cast<int>(rule));
    const bool marked = choosesByIdentity(rule);
    auto whole = make(rule, false);
    const std::vector<bool> decisions = wholeDecisions(*whole);
    auto parallel = make(rule, false)->inParallel(3, CHUNK);
    parallel->markSurvivors();
    ASSERT_TRUE(parallel->visitFile(file));
    ASSERT_EQ(parallel->survivorMarks() != nullptr, marked);
    // A survivor in the third chunk moves.
    size_t moved = 2 * CHUNK + 5;
    while (!decisions[moved]) moved++;
    std::string changed = bytes;
    changed[moved * length] ^= 0x40;
    dir.write("records", std::string(START, 'x') + changed);
    Collect written(length);
    const U64 passed = parallel->writeSurvivingRecords(file, written);
    if (marked) {
      EXPECT_EQ(passed, moved);
      std::vector<bool> before(decisions.begin(), decisions.begin() + static_cast<long>(moved));
      EXPECT_EQ(written.records, survivorsOf(before));
    } else {
      // Deciding every record, the moved point is asked about where it lies now.
      EXPECT_EQ(passed, file.count);
    }
    // The file cut inside the fourth chunk.
    const size_t kept = 3 * CHUNK + 17;
    dir.write("records", std::string(START, 'x') + bytes.substr(0, kept * length));
    Collect cut(length);
    size_t missing = kept;
    while (marked && !decisions[missing]) missing++;
    EXPECT_EQ(parallel->writeSurvivingRecords(file, cut), missing);
    std::vector<bool> given(decisions.begin(), decisions.begin() + static_cast<long>(kept));
    EXPECT_EQ(cut.records, survivorsOf(given));
    dir.write("records", std::string(START, 'x') + bytes);
  }
}

// Voxels of many points, each spread over several runs: the random rule's
// seeds go to the voxels in the order of their first points, and each voxel
// draws for every point after its first, as the whole filter draws; with and
// without a seed, the survivors are the whole filter's.
TEST_F(ParallelVoxelFilterTest, RandomRuleDrawsAsTheWholeFilter) {
  std::vector<lasfix::Point> points = scan(6000, 19);
  for (size_t i = 0; i < 300; i++) points.push_back(points[i * 20]);  // repeats far away
  write(points);
  for (const std::optional<int> seed : {std::optional<int>(), std::optional<int>(0), std::optional<int>(-12345)}) {
    for (const U32 threads : {2u, 5u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, seed " + (seed ? std::to_string(*seed) : "none"));
      auto whole = std::unique_ptr<PointFilterInterface>(make_voxel_filter(VoxelRule::RANDOM, true, 4, 4, header));
      auto made = std::unique_ptr<PointFilterInterface>(make_voxel_filter(VoxelRule::RANDOM, true, 4, 4, header));
      if (seed) {
        whole->setSeed(*seed);
        made->setSeed(*seed);
      }
      const std::vector<bool> decisions = wholeDecisions(*whole);
      ASSERT_LT(whole->numOfSurvivingPoints() * 20, file.count);  // voxels of 20 points and more
      auto parallel = made->inParallel(threads, 64);
      ASSERT_TRUE(parallel->visitFile(file));
      EXPECT_EQ(parallel->numOfSurvivingPoints(), whole->numOfSurvivingPoints());
      Collect written(length);
      EXPECT_EQ(parallel->writeSurvivingRecords(file, written), file.count);
      EXPECT_EQ(written.records, survivorsOf(decisions));
    }
  }
}

// Only a filter that saw no point yet is shared out, among two threads or more.
TEST_F(ParallelVoxelFilterTest, SharedOutBeforeTheFirstPointOnly) {
  write(scan(500, 13));
  EXPECT_TRUE(make(VoxelRule::RANDOM, true)->inParallel(4, CHUNK));
  EXPECT_FALSE(make(VoxelRule::FIRST, false)->inParallel(1, CHUNK));
  auto visited = make(VoxelRule::FIRST, false);
  visited->visitRecords(record(0), 10, file.layout);
  EXPECT_FALSE(visited->inParallel(4, CHUNK));
}

}  // namespace
