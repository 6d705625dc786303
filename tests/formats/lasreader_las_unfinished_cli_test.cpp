// LAS headers that their writer never finished, through the built binary: a
// writer that cannot go back to its header (one writing to a stream) leaves
// the box it starts from (every minimum the largest double, every maximum its
// negative) and often a count of 0. The points give the box, and with a count
// of 0 the whole records are the points; the voxel grid of any step then
// thins them as it thins the finished file, by name, from standard input and
// from a named pipe alike.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "support/fifo_feed.hpp"
#include "support/header_scan.hpp"
#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

using lasfix::LasFile;
using lasfix::Point;

enum class Input { BY_NAME, STANDARD_INPUT, NAMED_PIPE };

struct Thinned {
  ToolResult result;
  std::string output;  // out.las, empty when none was written
};

// `bytes` thinned with `args` into out.las, read as `input` says.
Thinned thin(const TempDir& dir, const std::string& bytes, Input input, const std::vector<std::string>& args) {
  std::remove(dir.file("out.las").c_str());
  ToolRun run;
  run.cwd = dir.path();
  run.timeout_seconds = 60;
  if (input == Input::BY_NAME) {
    dir.write("in.las", bytes);
    run.args = {"-i", "in.las"};
  } else if (input == Input::STANDARD_INPUT) {
    run.args = {"-stdin"};
    run.stdin_data = bytes;
  } else {
    run.args = {"-i", "pipe.las"};
  }
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.args.insert(run.args.end(), {"-o", "out.las"});
  Thinned r;
  r.result = input == Input::NAMED_PIPE ? run_tool_feeding(run, dir.file("pipe.las"), bytes) : run_tool(run);
  r.result.err = without_times(r.result.err);
  if (dir.exists("out.las")) r.output = dir.read("out.las");
  return r;
}

// 40 points whose box does not start on a multiple of any step, so that a
// grid placed anywhere but at the points' box keeps other points.
LasFile scattered(uint8_t version_minor, uint8_t format) {
  LasFile f;
  f.header.version_minor = version_minor;
  f.header.point_data_format = format;
  for (int i = 0; i < 40; i++) {
    Point p = lasfix::varied_point(format, (uint32_t)i);
    p.X = 123457 + 9 * i;
    p.Y = 654321 + 5 * ((i * 7) % 40);
    p.Z = 1234 + 11 * (i % 9);
    f.points.push_back(p);
  }
  return f;
}

// The header of `f` as its writer left it: the starting box, and `count`.
std::string unfinished(LasFile f, uint32_t count) {
  const double largest = std::numeric_limits<double>::max();
  f.header.min_x = f.header.min_y = f.header.min_z = largest;
  f.header.max_x = f.header.max_y = f.header.max_z = -largest;
  f.header.number_of_point_records = f.header.point_data_format >= 6 ? 0 : count;
  f.header.number_of_points_by_return = std::array<uint32_t, 5>{};
  f.header.extended_number_of_point_records = count;
  f.header.extended_number_of_points_by_return = std::array<uint64_t, 15>{};
  return f.bytes();
}

const std::string BOX_WORDS =
    "WARNING: invalid bounding box [ 1.79769e+308 1.79769e+308 1.79769e+308 / -1.79769e+308 -1.79769e+308 "
    "-1.79769e+308 ]";
const std::string COUNT_WORDS =
    "WARNING: number of point records 0 and the empty bounding box are those of a header never finished. reading 40 "
    "points";

TEST(UnfinishedHeader, PointsGiveTheBoxAndTheCountForEveryStep) {
  TempDir dir;
  struct Case {
    const char* name;
    LasFile file;
    uint32_t count;
    std::string first_words;  // before the box is taken, then " for 'NAME'"
  } cases[] = {
      {"empty_box_with_the_count", scattered(2, 1), 40, BOX_WORDS},
      // As a stream writer leaves it: nothing counted either.
      {"empty_box_and_count_0", scattered(2, 1), 0, COUNT_WORDS},
      {"empty_box_and_count_0_of_las_1_4", scattered(4, 6), 0, COUNT_WORDS},
  };
  const struct {
    Input input;
    const char* name;  // in the messages
  } inputs[] = {
      {Input::BY_NAME, "in.las"},
      {Input::STANDARD_INPUT, "stdin"},
      {Input::NAMED_PIPE, "pipe.las"},
  };
  const std::vector<std::vector<std::string>> steps = {{}, {"-step", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = unfinished(c.file, c.count);
    for (const std::vector<std::string>& args : steps) {
      SCOPED_TRACE(args.empty() ? "default step" : args[1]);
      // The finished file thinned alike is what each input gives.
      const Thinned finished = thin(dir, c.file.bytes(), Input::BY_NAME, args);
      ASSERT_EQ(finished.result.exit_code, 0) << finished.result.err;
      const lasfix::Parsed expected = lasfix::parse(finished.output);
      ASSERT_GT(expected.points.size(), 1u);
      ASSERT_LT(expected.points.size(), 40u);
      for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        const Thinned r = thin(dir, bytes, input.input, args);
        EXPECT_EQ(r.result.exit_code, 1);
        EXPECT_EQ(r.result.err, c.first_words + " for '" + input.name + "'\nWARNING: the bounding box in the header of '" +
                                    input.name + "' is not that of its points. the box of the points is used\n" +
                                    "done with 'out.las'. total time T sec.\n");
        ASSERT_FALSE(r.output.empty());
        const lasfix::Parsed out = lasfix::parse(r.output);
        expect_header_matches_points(out);
        EXPECT_EQ(out.points, expected.points);
      }
    }
  }
}

}  // namespace
