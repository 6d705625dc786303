// Whole runs of the built program on a file large enough to be learned by
// several threads, against the same runs on one thread: the same bytes for
// each rule and output, whatever the writing pass goes by (survivor marks,
// every record decided, points changed one by one, a header written first);
// and compressed input, whose points are entered on a thread of their own;
// and threads that give way where memory runs short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/lasthreadpool.hpp"
#include "support/las_attribute.hpp"
#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

void fitBox(lasfix::LasFile& f);

// The points of a few flight lines in order of GPS time, the returns of a
// pulse sharing it, with exact repeats and (where `flown_back`) a stretch
// flown back in time; the box is the points' own.
lasfix::LasFile flightLines(size_t count, bool flown_back = true) {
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
  if (flown_back) f.points.insert(f.points.end(), f.points.begin() + 100000, f.points.begin() + 104000);
  fitBox(f);
  return f;
}

// The box of the points.
void fitBox(lasfix::LasFile& f) {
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

// Points in order of GPS time but for a few whose time is NaN, each alone in
// its voxel at the top of the box, early in the file, and an exact copy of
// each late in it: the copies survive beside the points they repeat on any
// number of threads, for every rule and output.
TEST(ParallelThinning, RepeatsOfNaNTimesAsOnOneThread) {
  TempDir dir;
  lasfix::LasFile f = flightLines(300000, false);
  ASSERT_GE(f.points.size(), 262144u);
  // A time of its own for each point: no run of the file begins at the time
  // the run before it ends with.
  for (size_t i = 0; i < f.points.size(); i++) f.points[i].gps_time = 1000.0 + 0.5 * static_cast<double>(i);
  // An attribute for the attribute rule, which refuses a file without it.
  add_i32_attribute(f, "value");
  for (size_t i = 0; i < f.points.size(); i++) {
    const int32_t value = static_cast<int32_t>(i % 17);
    f.points[i].extra_bytes.assign(reinterpret_cast<const char*>(&value), sizeof(value));
  }
  for (size_t k = 0; k < 50; k++) {
    lasfix::Point& p = f.points[1000 + 1150 * k];
    p.gps_time = std::nan("");
    p.Z = 2000;
    f.points[f.points.size() - 30000 + 550 * k] = p;
  }
  fitBox(f);
  dir.write("in.las", f.bytes());
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-highest"},
      {"-lowest", "-count_to_intensity"},
      {"-closest", "-use_cell_center"},
      {"-highest", "-stdout"},
      {"-lowest", "-o", "out.vmb"},
      {"-intensity_max"},
      {"-return_min", "-count_to_user_byte"},
      {"-attribute_max", "0"},
      {"-random_cell_occurrence", "-seed", "3"},
  };
  std::string one_highest;
  for (const std::vector<std::string>& options : cases) {
    std::string name;
    for (const std::string& o : options) name += o + " ";
    SCOPED_TRACE(name);
    const bool named = std::find(options.begin(), options.end(), "-o") != options.end();
    const bool piped = std::find(options.begin(), options.end(), "-stdout") != options.end();
    const std::string output = named ? "out.vmb" : "out.las";
    std::string one;
    for (const char* threads : {"1", "2", "4", "7"}) {
      SCOPED_TRACE(std::string(threads) + " threads");
      std::remove(dir.file(output).c_str());
      std::vector<std::string> args = {"-i", dir.file("in.las")};
      if (!named && !piped) args.insert(args.end(), {"-o", dir.file(output)});
      for (const std::string& o : options) args.push_back(o == "out.vmb" ? dir.file(o) : o);
      const ToolResult run = runWithThreads(threads, args);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(without_times(run.err),
                "done with '" + (piped ? "stdout" : dir.file(output)) + "'. total time T sec.\n");
      const std::string written = piped ? run.out : dir.read(output);
      if (one.empty()) {
        one = written;
        if (options.size() == 1 && options[0] == "-highest") one_highest = one;
        continue;
      }
      EXPECT_TRUE(written == one);
    }
  }
  // The copies are among the survivors, beside the points they repeat.
  size_t no_time = 0;
  for (const lasfix::Point& p : lasfix::parse(one_highest).points) no_time += std::isnan(p.gps_time);
  EXPECT_EQ(no_time, 100u);
}

// Compressed input whose records are lent from the chunks decoded ahead:
// what the default rule, a rule that needs no first pass and layer output
// write, and what a damaged chunk makes of each run (messages, exit code,
// output), are those of one thread.
TEST(ParallelThinning, CompressedInputLentAsOnOneThread) {
  TempDir dir;
  dir.write("in.las", flightLines(110000).bytes());
  ASSERT_EQ(runWithThreads("1", {"-i", dir.file("in.las"), "-every_nth", "1", "-chunk_size", "5000", "-o",
                                 dir.file("in.vmb")})
                .exit_code,
            0);
  std::string damaged = dir.read("in.vmb");
  for (size_t i = damaged.size() * 3 / 5; i < damaged.size() * 3 / 5 + 16; i++) damaged[i] = (char)~damaged[i];
  dir.write("damaged.vmb", damaged);
  struct Case {
    std::vector<std::string> options;
    bool layer;
  };
  const Case cases[] = {{{}, false}, {{"-every_nth", "3"}, false}, {{"-highest", "-olay"}, true}};
  for (const char* input : {"in", "damaged"}) {
    for (const Case& c : cases) {
      std::string name = input;
      for (const std::string& o : c.options) name += " " + o;
      SCOPED_TRACE(name);
      const std::string output_name = c.layer ? std::string(input) + ".lay" : "out.las";
      const std::string output = dir.file(output_name);
      ToolResult runs[2];
      std::string outputs[2];
      int i = 0;
      for (const char* threads : {"1", "3"}) {
        std::remove(output.c_str());
        std::vector<std::string> args = {"-i", dir.file(std::string(input) + ".vmb")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        if (!c.layer) args.insert(args.end(), {"-o", output});
        runs[i] = runWithThreads(threads, args);
        // A run that halts may leave no output.
        FILE* written = std::fopen(output.c_str(), "rb");
        if (written) std::fclose(written);
        outputs[i++] = written ? dir.read(output_name) : "(none)";
      }
      EXPECT_EQ(runs[0].exit_code, runs[1].exit_code);
      // The messages but the time taken.
      auto untimed = [](const std::string& err) {
        std::string kept, line;
        for (size_t at = 0; at < err.size(); at += line.size()) {
          line = err.substr(at, err.find('\n', at) == std::string::npos ? std::string::npos
                                                                         : err.find('\n', at) + 1 - at);
          if (line.find("total time") == std::string::npos) kept += line;
        }
        return kept;
      };
      EXPECT_EQ(untimed(runs[0].err), untimed(runs[1].err));
      EXPECT_TRUE(outputs[0] == outputs[1]);
      if (std::string(input) == "in") {
        EXPECT_EQ(runs[0].exit_code, 0) << runs[0].err;
        EXPECT_GT(outputs[0].size(), 1000u);
      } else {
        EXPECT_NE(runs[0].err.find("chunk with index"), std::string::npos) << runs[0].err;
      }
    }
  }
}

// A VMB file of every point format, thinned by each kind of rule into LAS,
// VMB and text, ends on four threads with the bytes of one thread, under a
// limit of processor time: a writing pass that stepped back to each survivor
// in chunks decoded ahead decoded its chunk again for every survivor, and one
// file of 20,000 points took minutes. Files of one chunk and many survivors,
// where that cost is highest; the limit leaves room for a sanitized build,
// and processor time, unlike the clock, does not grow on a loaded machine.
// One point format per case, so that the formats run side by side.
class CompressedInputThreads : public ::testing::TestWithParam<int> {};

TEST_P(CompressedInputThreads, EndsAsOnOneThread) {
  TempDir dir;
  {
    const uint8_t format = static_cast<uint8_t>(GetParam());
    lasfix::LasFile f;
    f.header.version_minor = format >= 6 ? 4 : (format >= 4 ? 3 : 2);
    f.header.point_data_format = format;
    f.extra_bytes = (format == 3 || format == 7) ? 3 : 0;
    for (uint32_t i = 0; i < 20000; i++) {
      lasfix::Point p = lasfix::varied_point(format, i, f.extra_bytes);
      // 100 m by 80 m by 50 m: voxels of a few points.
      p.X = static_cast<int32_t>((i * 7919u) % 2003u) * 5;
      p.Y = static_cast<int32_t>((i * 104729u) % 4001u) * 2;
      p.Z = static_cast<int32_t>((i * 31u) % 5003u);
      // No waveform packets: the file has no descriptors for them.
      p.wave_descriptor_index = 0;
      p.wave_offset = 0;
      p.wave_size = 0;
      f.points.push_back(p);
    }
    const std::string name = "f" + std::to_string(format);
    dir.write(name + ".las", f.bytes());
    ASSERT_EQ(run_voxsifter({"-i", dir.file(name + ".las"), "-every_nth", "1", "-o", dir.file(name + ".vmb")}).exit_code,
              0);
  }
  // The rules without a first pass, and voxel rules, whose survivors of VMB
  // input are kept from the first pass: the first point, and the random one.
  const std::vector<std::vector<std::string>> rules = {
      {"-every_nth", "2"},
      {"-random_nth", "3", "-seed", "3"},
      {},
      {"-random_cell_occurrence", "-seed", "5"},
  };
  {
    const int format = GetParam();
    for (const std::vector<std::string>& rule : rules) {
      for (const char* output : {"out.las", "out.vmb", "out.txt"}) {
        std::string name = "format " + std::to_string(format) + " " + output;
        for (const std::string& o : rule) name += " " + o;
        SCOPED_TRACE(name);
        std::string written[2];
        int i = 0;
        for (const char* threads : {"1", "4"}) {
          ToolRun run;
          run.args = {"-i", dir.file("f" + std::to_string(format) + ".vmb"), "-o", dir.file(output)};
          run.args.insert(run.args.end(), rule.begin(), rule.end());
          run.environment = {std::string("VOXSIFTER_THREADS=") + threads};
          const ToolResult r = run_tool(run);
          ASSERT_EQ(r.exit_code, 0) << threads << " threads: " << r.err;
          EXPECT_LT(r.cpu_seconds, 20.0) << threads << " threads";
          written[i++] = dir.read(output);
          std::remove(dir.file(output).c_str());
        }
        EXPECT_GT(written[0].size(), 1000u);
        EXPECT_TRUE(written[0] == written[1]);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PointFormats, CompressedInputThreads, ::testing::Range(0, 11),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "format_" + std::to_string(info.param);
                         });

// Threads that cannot get the memory for their part give way: the calling
// thread writes the survivors alone, the chunks of compressed output are
// encoded in turn. The output is the bytes one thread writes, with no other
// message, and nothing else is left beside it.
TEST(ParallelThinning, ThreadsGiveWayWhereMemoryRunsShort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's shadow memory counts against the limit";
#else
  if (las_cpu_count() < 2) GTEST_SKIP() << "one CPU: no threads";
  // 300,000 records of 200 bytes, each point in a voxel of its own. Thinned
  // on one thread the run needs about 30 MB; on two, the writing pass holds
  // the survivors of four chunks of 65,536 records (13 MB each), and the
  // compressed output encodes chunks of 50,000 points on the workers.
  lasfix::LasFile f;
  f.header.point_data_format = 1;
  f.extra_bytes = 172;
  for (uint32_t i = 0; i < 300000; i++) {
    lasfix::Point p;
    p.X = static_cast<int32_t>(i % 1000) * 50;
    p.Y = static_cast<int32_t>(i / 1000) * 50;
    p.Z = static_cast<int32_t>(i * 7 % 500);
    p.return_number = p.number_of_returns = 1;
    p.gps_time = 1000.0 + i;
    f.points.push_back(p);
  }
  fitBox(f);
  TempDir dir;
  dir.write("in.las", f.bytes());
  for (const char* output : {"out.las", "out.vmb", "stdout"}) {
    SCOPED_TRACE(output);
    const bool piped = std::string(output) == "stdout";
    std::vector<std::string> args = {"-i", dir.file("in.las"), "-step", "0.1"};
    if (piped) {
      args.push_back("-stdout");
    } else {
      args.insert(args.end(), {"-o", dir.file(output)});
    }
    const ToolResult one = runWithThreads("1", args);
    ASSERT_EQ(one.exit_code, 0) << one.err;
    const std::string expected = piped ? one.out : dir.read(output);
    std::remove(dir.file(output).c_str());
    ToolRun run;
    run.args = args;
    run.data_size_limit = 80 << 20;
    setenv("VOXSIFTER_THREADS", "2", 1);
    const ToolResult two = run_tool(run);
    unsetenv("VOXSIFTER_THREADS");
    EXPECT_EQ(two.exit_code, 0) << two.err;
    const std::string shown = piped ? "stdout" : dir.file(output);
    EXPECT_EQ(without_times(two.err), "done with '" + shown + "'. total time T sec.\n");
    EXPECT_GT(expected.size(), 1000000u);
    const std::string written = piped ? two.out : dir.exists(output) ? dir.read(output) : "(none)";
    EXPECT_TRUE(written == expected);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected_files = {"in.las"};
    if (!piped) expected_files.push_back(output);
    EXPECT_EQ(files, expected_files);
    std::remove(dir.file(output).c_str());
  }
#endif
}

// A file of whole voxels of the default 2 m grid (30 x 25 x 28), points
// within them in centimetres, their order mixed (round after round over the
// voxels), with a double attribute that is NaN for one point in twenty, the
// first point of every third voxel and every point of every fiftieth. A
// point at each corner of the box, so that the box of the points is the
// grid's. GPS times are unique: no point repeats another.
struct NaNVoxels {
  lasfix::LasFile file;
  std::vector<size_t> voxel_of;  // per point, in file order
};

NaNVoxels nanVoxels(uint8_t format) {
  constexpr int NX = 30, NY = 25, NZ = 28;
  NaNVoxels v;
  lasfix::LasFile& f = v.file;
  f.header.version_minor = format >= 6 ? 4 : 2;
  f.header.point_data_format = format;
  f.extra_bytes = 8;
  lasfix::ExtraBytesAttribute attribute;
  attribute.data_type = 10;  // f64
  attribute.name = "value";
  f.vlrs.push_back({"LASF_Spec", 4, lasfix::extra_bytes_payload({attribute})});
  std::mt19937_64 random(13);
  std::vector<int> left(NX * NY * NZ);
  for (int& n : left) n = 9 + static_cast<int>(random() % 13);
  std::vector<int> entered(left.size(), 0);
  for (bool any = true; any;) {
    any = false;
    for (size_t k = 0; k < left.size(); k++) {
      if (left[k]-- <= 0) continue;
      any = true;
      const int x = static_cast<int>(k % NX), y = static_cast<int>(k / NX % NY), z = static_cast<int>(k / NX / NY);
      lasfix::Point p;
      p.X = 200 * x + static_cast<int32_t>(random() % 200);
      p.Y = 200 * y + static_cast<int32_t>(random() % 200);
      p.Z = 200 * z + static_cast<int32_t>(random() % 200);
      if (k == 0 && entered[k] == 0) p.X = p.Y = p.Z = 0;
      if (k == left.size() - 1 && entered[k] == 0) p.X = 200 * NX - 1, p.Y = 200 * NY - 1, p.Z = 200 * NZ - 1;
      p.gps_time = static_cast<double>(f.points.size());
      p.intensity = static_cast<uint16_t>(random() % 1000);
      double value = static_cast<double>(random() % 4000) * 0.25;
      if (random() % 20 == 0 || (k % 3 == 0 && entered[k] == 0) || k % 50 == 7) value = std::nan("");
      p.extra_bytes.assign(reinterpret_cast<const char*>(&value), sizeof(value));
      entered[k]++;
      f.points.push_back(p);
      v.voxel_of.push_back(k);
    }
  }
  return v;
}

// The points a rule keeps, worked out here: per voxel the first point of the
// highest (lowest) number, or its first point where it holds no number; in
// file order, with the voxel's count in the intensity when counting.
std::vector<lasfix::Point> nanSurvivors(const NaNVoxels& v, bool highest, bool counting) {
  std::map<size_t, size_t> chosen, count;
  auto value = [&](size_t i) {
    double d;
    std::memcpy(&d, v.file.points[i].extra_bytes.data(), sizeof(d));
    return d;
  };
  for (size_t i = 0; i < v.file.points.size(); i++) {
    const size_t k = v.voxel_of[i];
    count[k]++;
    if (!chosen.count(k)) {
      chosen[k] = i;
      continue;
    }
    const double now = value(chosen[k]), d = value(i);
    if (std::isnan(d)) continue;
    if (std::isnan(now) || (highest ? d > now : d < now)) chosen[k] = i;
  }
  std::vector<size_t> kept;
  for (const auto& [k, i] : chosen) kept.push_back(i);
  std::sort(kept.begin(), kept.end());
  std::vector<lasfix::Point> points;
  for (const size_t i : kept) {
    points.push_back(v.file.points[i]);
    if (counting) points.back().intensity = static_cast<uint16_t>(count[v.voxel_of[i]]);
  }
  return points;
}

// A NaN attribute never beats a number, and survives only a voxel without
// one: the same points on one thread and several, from LAS records (learned
// by several threads) and from compressed points, plain and counting.
TEST(ParallelThinning, NaNAttributesSurviveOnlyVoxelsWithoutANumber) {
  for (const uint8_t format : {1, 6}) {
    SCOPED_TRACE("format " + std::to_string(format));
    TempDir dir;
    const NaNVoxels v = nanVoxels(format);
    ASSERT_GE(v.file.points.size(), 262144u);
    dir.write("in.las", v.file.bytes());
    ASSERT_EQ(runWithThreads("1", {"-i", dir.file("in.las"), "-every_nth", "1", "-o", dir.file("in.vmb")}).exit_code,
              0);
    const struct {
      const char* name;
      std::vector<std::string> options;
      bool highest, counting;
    } rules[] = {
        {"max", {"-attribute_max", "0"}, true, false},
        {"min", {"-attribute_min", "0"}, false, false},
        {"max_counting", {"-attribute_max", "0", "-count_to_intensity"}, true, true},
    };
    for (const auto& rule : rules) {
      const std::vector<lasfix::Point> expected = nanSurvivors(v, rule.highest, rule.counting);
      for (const char* input : {"in.las", "in.vmb"}) {
        for (const char* threads : {"1", "4"}) {
          SCOPED_TRACE(std::string(rule.name) + " " + input + " " + threads + " threads");
          std::vector<std::string> args = {"-i", dir.file(input), "-o", dir.file("out.las")};
          args.insert(args.end(), rule.options.begin(), rule.options.end());
          const ToolResult run = runWithThreads(threads, args);
          ASSERT_EQ(run.exit_code, 0) << run.err;
          EXPECT_TRUE(lasfix::parse(dir.read("out.las")).points == expected);
        }
      }
    }
  }
}

}  // namespace
