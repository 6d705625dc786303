// Whole runs of the built program on a file large enough to be learned by
// several threads, against the same runs on one thread: the same bytes for
// each rule and output, whatever the writing pass goes by (survivor marks,
// every record decided, points changed one by one, a header written first);
// and compressed input, whose points are entered on a thread of their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

// The points of a few flight lines in order of GPS time, the returns of a
// pulse sharing it, with exact repeats and a stretch flown back in time; the
// box is the points' own.
lasfix::LasFile flightLines(size_t count) {
  lasfix::LasFile f;
  f.header.point_data_format = 1;
  f.header.x_scale_factor = f.header.y_scale_factor = f.header.z_scale_factor = 0.01;
  std::mt19937_64 random(21);
  for (size_t i = 0; f.points.size() < count; i++) {
    lasfix::Point p;
    const size_t line = i / 2000, column = i % 2000;
    p.X = static_cast<int32_t>((line % 2 ? 1999 - column : column) * 13 + random() % 40);
    p.Y = static_cast<int32_t>(line * 37 % 4000 + random() % 40);
    p.Z = static_cast<int32_t>(random() % 1500);
    p.intensity = static_cast<uint16_t>(random() % 800);
    p.return_number = static_cast<uint8_t>(1 + i % 2);
    p.number_of_returns = 2;
    p.gps_time = 1000.0 + static_cast<double>(i / 2);
    f.points.push_back(p);
    if (i % 97 == 0) f.points.push_back(p);
  }
  // A stretch in the middle comes again, later in the file.
  f.points.insert(f.points.end(), f.points.begin() + 100000, f.points.begin() + 104000);
  int32_t min[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, max[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
  for (const lasfix::Point& p : f.points) {
    const int32_t c[3] = {p.X, p.Y, p.Z};
    for (int a = 0; a < 3; a++) {
      min[a] = std::min(min[a], c[a]);
      max[a] = std::max(max[a], c[a]);
    }
  }
  f.header.min_x = min[0] * 0.01;
  f.header.max_x = max[0] * 0.01;
  f.header.min_y = min[1] * 0.01;
  f.header.max_y = max[1] * 0.01;
  f.header.min_z = min[2] * 0.01;
  f.header.max_z = max[2] * 0.01;
  return f;
}

ToolResult runWithThreads(const char* threads, const std::vector<std::string>& args) {
  setenv("VOXSIFTER_THREADS", threads, 1);
  ToolResult result = run_voxsifter(args);
  unsetenv("VOXSIFTER_THREADS");
  return result;
}

TEST(ParallelThinning, WritesWhatOneThreadWrites) {
  TempDir dir;
  dir.write("in.las", flightLines(300000).bytes());
  const std::vector<std::vector<std::string>> cases = {
      {},                                          // marks of first points
      {"-highest", "-step", "1"},                  // marks of chosen points
      {"-lowest", "-count_to_intensity"},          // marks, survivors changed
      {"-intensity_max", "-step_z", "0.5"},        // every record decided
      {"-closest", "-use_cell_center", "-step", "3"}, // decided, survivors changed
      {"-random_cell_occurrence", "-seed", "5"},   // one thread
  };
  for (const std::vector<std::string>& options : cases) {
    std::string name;
    for (const std::string& o : options) name += o + " ";
    SCOPED_TRACE(name);
    std::string outputs[2];
    int i = 0;
    for (const char* threads : {"1", "3"}) {
      std::vector<std::string> args = {"-i", dir.file("in.las"), "-o", dir.file("out.las")};
      args.insert(args.end(), options.begin(), options.end());
      const ToolResult run = runWithThreads(threads, args);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      outputs[i++] = dir.read("out.las");
    }
    EXPECT_GT(outputs[0].size(), 227u);
    EXPECT_TRUE(outputs[0] == outputs[1]);
  }
  // A layer file of deletions, which the survivor marks give, and one that
  // marks the survivors withheld, point by point.
  for (const char* marking : {"-olay", "-withheld"}) {
    SCOPED_TRACE(marking);
    std::string layers[2];
    int i = 0;
    for (const char* threads : {"1", "3"}) {
      std::vector<std::string> args = {"-i", dir.file("in.las"), "-highest", "-olay"};
      if (std::string(marking) != "-olay") args.push_back(marking);
      const ToolResult run = runWithThreads(threads, args);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      layers[i++] = dir.read("in.lay");
      std::remove(dir.file("in.lay").c_str());
    }
    EXPECT_GT(layers[0].size(), 100u);
    EXPECT_TRUE(layers[0] == layers[1]);
  }
  // The same points compressed: decoded, entered and kept side by side.
  ASSERT_EQ(runWithThreads("1", {"-i", dir.file("in.las"), "-every_nth", "1", "-o", dir.file("in.vmb")}).exit_code, 0);
  for (const char* rule : {"-lowest", "-random_cell_occurrence"}) {
    SCOPED_TRACE(rule);
    std::string outputs[2];
    int i = 0;
    for (const char* threads : {"1", "3"}) {
      const ToolResult run = runWithThreads(threads, {"-i", dir.file("in.vmb"), rule, "-o", dir.file("out.las")});
      ASSERT_EQ(run.exit_code, 0) << run.err;
      outputs[i++] = dir.read("out.las");
    }
    EXPECT_TRUE(outputs[0] == outputs[1]);
  }
  // A header that goes out before the points (standard output) is counted
  // from the same survivors.
  const ToolResult one = runWithThreads("1", {"-i", dir.file("in.las"), "-stdout", "-highest"});
  const ToolResult three = runWithThreads("3", {"-i", dir.file("in.las"), "-stdout", "-highest"});
  ASSERT_EQ(one.exit_code, 0) << one.err;
  ASSERT_EQ(three.exit_code, 0) << three.err;
  EXPECT_TRUE(one.out == three.out);
}

}  // namespace
