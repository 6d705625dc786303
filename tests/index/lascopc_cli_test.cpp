// COPC input through the built voxsifter: a one-pass run ("-every_nth 1")
// writes the points in the order they were read, so the output shows the
// depth and resolution limits, the stream orders and the areas; a hierarchy
// that cannot be used gives its warning and a plain read of every point.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/copc_fixture.hpp"
#include "support/every_point.hpp"
#include "support/fifo_feed.hpp"
#include "support/lax_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

std::vector<lasfix::Point> pick(const copcfix::CopcFile& f, const std::vector<size_t>& indices) {
  std::vector<lasfix::Point> points;
  for (size_t i : indices) points.push_back(f.file.points[i]);
  return points;
}

// The tool opens the file twice (it reopens it for the pass that writes), but
// the warnings of opening come once, naming the file: the warning of a count
// mismatch, then the reader's line that it drops the hierarchy (its exact
// text is pinned by the reader's own tests).
const std::string DROPPED = "WARNING: invalid COPC EPT hierarchy (";

bool refused(const std::string& err, const std::string& file, size_t openings = 1) {
  const std::string MISMATCH =
      "WARNING: COPC EPT hierarchy EVLR number of point does not match with the header for '" + file + "'.\n";
  size_t at = 0;
  for (size_t i = 0; i < openings; i++) {
    if (err.compare(at, MISMATCH.size(), MISMATCH) != 0) return false;
    at += MISMATCH.size();
    if (err.compare(at, DROPPED.size(), DROPPED) != 0) return false;
    at = err.find('\n', at);
    if (at == std::string::npos) return false;
    at++;
  }
  return at == err.size();
}

copcfix::CopcFile paged_file() {
  copcfix::Recipe recipe;
  recipe.page_levels = {1};
  return copcfix::make_copc(recipe);
}

}  // namespace

TEST(CopcCli, LimitsOrdersAndAreas) {
  const copcfix::CopcFile f = paged_file();
  TempDir dir;
  dir.write("in.las", f.built.bytes);
  using copcfix::Order;
  const copcfix::Area rectangle{copcfix::Area::rectangle, 1020.25, 2060, 1100, 2112};
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::vector<size_t> want;
  } cases[] = {
      {"every_point_spatially", {}, copcfix::expected_read(f, Order::spatial, 3)},
      {"depth_1_by_level", {"-max_depth", "1", "-stream_order_level"}, copcfix::expected_read(f, Order::depth, 1)},
      {"depth_2_in_file_order", {"-stream_order_normal", "-max_depth", "2"}, copcfix::expected_read(f, Order::file, 2)},
      {"resolution_3_spatially", {"-resolution", "3", "-stream_order_spatial"}, copcfix::expected_read(f, Order::spatial, 2)},
      {"area_at_depth_2",
       {"-inside", "1020.25", "2060", "1100", "2112", "-max_depth", "2"},
       copcfix::expected_read(f, Order::spatial, 2, rectangle)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Thinned run = run_every_point(dir, c.options);
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.points, pick(f, c.want));
  }
}

// A .lax index beside a COPC file gives way to the COPC hierarchy: the read
// still limits the depth and keeps the COPC order.
TEST(CopcCli, CopcHierarchyTakesPrecedenceOverLaxFile) {
  const copcfix::CopcFile f = paged_file();
  TempDir dir;
  dir.write("in.las", f.built.bytes);
  const lasfix::Header& h = f.built.header;
  // One quadtree cell over the file holding every point.
  laxfix::Lax lax;
  lax.levels = 0;
  lax.min_x = (float)*h.min_x;
  lax.max_x = (float)*h.max_x;
  lax.min_y = (float)*h.min_y;
  lax.max_y = (float)*h.max_y;
  lax.cells = {{0, {{0, (uint32_t)f.file.points.size() - 1}}}};
  dir.write("in.lax", lax.bytes());
  // Both indexes are registered and the warning comes once: the reopen for
  // the second pass does not look for the .lax file again.
  const Thinned run = run_every_point(dir, {"-inside", "1000", "2048", "1064", "2176", "-max_depth", "2"});
  EXPECT_EQ(run.result.exit_code, 1);
  EXPECT_EQ(run.result.err, "WARNING: both LAX file and COPC spatial indexing registered. COPC has the precedence.\n");
  const copcfix::Area area{copcfix::Area::rectangle, 1000, 2048, 1064, 2176};
  EXPECT_EQ(run.points, pick(f, copcfix::expected_read(f, copcfix::Order::spatial, 2, area)));
}

// Whatever is wrong with the hierarchy, the file is read as an ordinary one:
// every point in file order, after the same two warnings.
TEST(CopcCli, UnusableHierarchiesGiveAWarningAndAPlainRead) {
  const copcfix::CopcFile f = paged_file();
  ASSERT_GT(f.pages.size(), 2u);
  const copcfix::Page& root = f.pages[0];
  const copcfix::Entry* link = nullptr;
  const copcfix::Entry* octant = nullptr;
  for (const copcfix::Entry& e : root.entries) {
    if (e.point_count == -1 && !link) link = &e;
    if (e.point_count > 0 && !octant) octant = &e;
  }
  ASSERT_TRUE(link && octant);
  const uint64_t payload_end = f.pages.back().offset + f.pages.back().size;
  using Patch = std::function<void(std::string&)>;
  const struct {
    const char* name;
    Patch patch;
  } cases[] = {
      {"count_mismatch", [&](std::string& b) { lasfix::put_u32(b, octant->position + 28, octant->point_count + 1); }},
      {"page_below_the_payload", [&](std::string& b) { lasfix::put_u64(b, link->position + 16, 375); }},
      {"page_beyond_the_payload", [&](std::string& b) { lasfix::put_u64(b, link->position + 16, payload_end); }},
      {"page_naming_the_root",
       [&](std::string& b) {
         lasfix::put_u64(b, link->position + 16, root.offset);
         lasfix::put_u32(b, link->position + 24, (uint32_t)root.size);
       }},
      {"level_below_zero", [&](std::string& b) { lasfix::put_u32(b, octant->position, (uint32_t)-1); }},
      {"level_31", [&](std::string& b) { lasfix::put_u32(b, octant->position, 31); }},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = f.built.bytes;
    c.patch(bytes);
    dir.write("in.las", bytes);
    const Thinned run = run_every_point(dir, {});
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_TRUE(refused(run.result.err, dir.file("in.las"))) << run.result.err;
    EXPECT_EQ(run.points, f.file.points);
  }
  // A depth limit cannot be served by such a file.
  const Thinned limited = run_every_point(dir, {"-max_depth", "1"});
  EXPECT_EQ(limited.result.exit_code, 3);
  const std::string error = "ERROR: queries with a depth limit are restricted to COPC files.\n";
  ASSERT_GT(limited.result.err.size(), error.size());
  EXPECT_TRUE(refused(limited.result.err.substr(0, limited.result.err.size() - error.size()), dir.file("in.las")))
      << limited.result.err;
  EXPECT_TRUE(limited.result.err.ends_with(error)) << limited.result.err;
}

// A node listed twice with points, on one page or across pages, would keep
// one entry's points and never read the other's: the hierarchy is refused,
// naming the node, and every point is read.
TEST(CopcCli, NodeListedTwiceIsReadWhole) {
  const copcfix::CopcFile f = paged_file();
  // Per page, its entries with points.
  std::vector<std::vector<const copcfix::Entry*>> pages;
  for (const copcfix::Page& page : f.pages) {
    pages.emplace_back();
    for (const copcfix::Entry& e : page.entries) {
      if (e.point_count > 0) pages.back().push_back(&e);
    }
  }
  ASSERT_EQ(pages[0].size(), 1u);  // the root; its children begin pages of their own
  ASSERT_GE(pages[1].size(), 2u);
  const struct {
    const char* name;
    const copcfix::Entry* renamed;  // takes the key of `as`
    const copcfix::Entry* as;
  } cases[] = {{"same_page", pages[1][1], pages[1][0]}, {"other_page", pages.back().back(), pages[0][0]}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = f.built.bytes;
    const copcfix::Key& key = c.as->key;
    const int32_t fields[4] = {key.level, key.x, key.y, key.z};
    for (int i = 0; i < 4; i++) lasfix::put_u32(bytes, c.renamed->position + 4 * i, (uint32_t)fields[i]);
    dir.write("in.las", bytes);
    const Thinned run = run_every_point(dir, {});
    EXPECT_EQ(run.result.exit_code, 1);
    const std::string node = std::to_string(key.level) + "-" + std::to_string(key.x) + "-" + std::to_string(key.y) +
                             "-" + std::to_string(key.z);
    const std::string twice =
        "WARNING: COPC EPT hierarchy lists node " + node + " twice for '" + dir.file("in.las") + "'.\n";
    EXPECT_TRUE(run.result.err.starts_with(twice + DROPPED)) << run.result.err;
    EXPECT_EQ(std::count(run.result.err.begin(), run.result.err.end(), '\n'), 2) << run.result.err;
    EXPECT_EQ(run.points.size(), f.file.points.size());
    EXPECT_TRUE(run.points == f.file.points);
  }
}

namespace {

enum class Input { BY_NAME, STANDARD_INPUT, NAMED_PIPE };

struct Piped {
  ToolResult result;
  std::string output;  // out.las, empty when none was written
};

// `bytes` with every point written in the order read (after `options`),
// read from `input`, with dir/tmp as the temporary folder.
Piped read_from(const TempDir& dir, const std::string& bytes, Input input, const std::vector<std::string>& options,
                ToolRun run = {}) {
  std::remove(dir.file("out.las").c_str());
  mkdir(dir.file("tmp").c_str(), 0700);
  run.environment.push_back("TMPDIR=" + dir.file("tmp"));
  run.timeout_seconds = 60;
  if (input == Input::STANDARD_INPUT) {
    run.args = {"-stdin"};
    run.stdin_data = bytes;
  } else {
    run.args = {"-i", dir.file(input == Input::NAMED_PIPE ? "pipe.las" : "in.las")};
    dir.write("in.las", bytes);
  }
  run.args.insert(run.args.end(), {"-every_nth", "1", "-silent", "-o", dir.file("out.las")});
  run.args.insert(run.args.end(), options.begin(), options.end());
  Piped r;
  r.result = input == Input::NAMED_PIPE ? run_tool_feeding(run, dir.file("pipe.las"), bytes) : run_tool(run);
  if (dir.exists("out.las")) r.output = dir.read("out.las");
  return r;
}

}  // namespace

// A COPC file through standard input or a named pipe, whose hierarchy
// follows the points: the rest of the stream is held in the temporary folder
// (leaving nothing there) and read through the hierarchy as the file is, so
// every query gives the file's points in the file's order. A named pipe gave
// no point with exit code 1 (the hierarchy was not there when the points
// were read), standard input the points in file order and a false warning of
// no COPC information before the hierarchy. A COPC information record
// without a hierarchy reads as an ordinary file (by name it gave no point).
TEST(CopcCli, PipesReadThroughTheHierarchyAsTheFile) {
  const copcfix::CopcFile f = paged_file();
  const std::string& copc = f.built.bytes;
  const size_t evlrs = lasfix::get_u64(copc, lasfix::header_offset("start_of_first_extended_variable_length_record"));
  std::string without_hierarchy = copc.substr(0, evlrs);
  lasfix::put_u64(without_hierarchy, lasfix::header_offset("start_of_first_extended_variable_length_record"), 0);
  lasfix::put_u32(without_hierarchy, lasfix::header_offset("number_of_extended_variable_length_records"), 0);
  using copcfix::Order;
  const copcfix::Area rectangle{copcfix::Area::rectangle, 1020.25, 2060, 1100, 2112};
  const struct {
    const char* name;
    const std::string& bytes;
    std::vector<std::string> options;
    std::vector<size_t> want;
  } cases[] = {
      {"every_point_spatially", copc, {}, copcfix::expected_read(f, Order::spatial, 3)},
      {"depth_1_by_level",
       copc,
       {"-max_depth", "1", "-stream_order_level"},
       copcfix::expected_read(f, Order::depth, 1)},
      {"area_at_depth_2",
       copc,
       {"-inside", "1020.25", "2060", "1100", "2112", "-max_depth", "2"},
       copcfix::expected_read(f, Order::spatial, 2, rectangle)},
      {"no_hierarchy", without_hierarchy, {}, copcfix::expected_read(f, Order::file, 3)},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<lasfix::Point> want = pick(f, c.want);
    for (const Input input : {Input::BY_NAME, Input::STANDARD_INPUT, Input::NAMED_PIPE}) {
      SCOPED_TRACE(input == Input::BY_NAME ? "by name" : input == Input::NAMED_PIPE ? "named pipe" : "standard input");
      const Piped r = read_from(dir, c.bytes, input, c.options);
      EXPECT_EQ(r.result.exit_code, 0);
      EXPECT_EQ(r.result.err, "");
      ASSERT_FALSE(r.output.empty());
      EXPECT_TRUE(lasfix::parse(r.output).points == want);
      for (const std::string& left : files_in(dir)) EXPECT_FALSE(left.starts_with("tmp/")) << left;
    }
  }
  // Bytes that cannot be held end the run with an ERROR naming the input and
  // saying why, before a point is read.
  ToolRun limited;
  limited.file_size_limit = 4096;
  for (const Input input : {Input::STANDARD_INPUT, Input::NAMED_PIPE}) {
    const Piped r = read_from(dir, copc, input, {}, limited);
    EXPECT_EQ(r.result.exit_code, 3);
    const std::string held = input == Input::NAMED_PIPE ? "pipe '" + dir.file("pipe.las") + "'" : "'stdin'";
    EXPECT_EQ(r.result.err, "ERROR: cannot hold the bytes of " + held +
                                " for reading them again: the limit of a file's size was reached in the temporary "
                                "folder '" +
                                dir.file("tmp") + "/'\n");
    EXPECT_TRUE(r.output.empty());
  }
}

// A depth or resolution limit on a file without a hierarchy to serve it (a
// plain LAS file, a COPC file whose hierarchy page lies beyond its record,
// with the warnings of the hierarchy dropped) is refused by name, through
// standard input and through a named pipe alike. Standard input dropped the
// limit without a word and gave every point.
TEST(CopcCli, LimitsWithoutAHierarchyAreRefusedFromEveryInput) {
  const copcfix::CopcFile f = paged_file();
  const copcfix::Entry* link = nullptr;
  for (const copcfix::Entry& e : f.pages[0].entries) {
    if (e.point_count == -1 && !link) link = &e;
  }
  ASSERT_NE(link, nullptr);
  std::string cut = f.built.bytes;
  lasfix::put_u64(cut, link->position + 16, f.pages.back().offset + f.pages.back().size);
  const std::string plain = lasfix::points_along_x(2, 1, 100).bytes();
  const struct {
    const char* name;
    const std::string& bytes;
    bool dropped;  // the hierarchy, with its warnings
  } files[] = {{"plain", plain, false}, {"hierarchy_page_cut", cut, true}};
  TempDir dir;
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    for (const std::vector<std::string>& limit : {std::vector<std::string>{"-max_depth", "1"},
                                                   std::vector<std::string>{"-resolution", "20"}}) {
      SCOPED_TRACE(limit[0]);
      for (const Input input : {Input::BY_NAME, Input::STANDARD_INPUT, Input::NAMED_PIPE}) {
        SCOPED_TRACE(input == Input::BY_NAME ? "by name" : input == Input::NAMED_PIPE ? "named pipe" : "standard input");
        const Piped r = read_from(dir, file.bytes, input, limit);
        const std::string name = input == Input::BY_NAME          ? dir.file("in.las")
                                 : input == Input::NAMED_PIPE ? dir.file("pipe.las")
                                                              : "stdin";
        const std::string error = "ERROR: queries with a depth limit are restricted to COPC files.\n";
        EXPECT_EQ(r.result.exit_code, 3);
        if (file.dropped) {
          EXPECT_TRUE(refused(r.result.err.substr(0, r.result.err.size() - error.size()), name)) << r.result.err;
          EXPECT_TRUE(r.result.err.ends_with(error)) << r.result.err;
        } else {
          EXPECT_EQ(r.result.err, error);
        }
        EXPECT_TRUE(r.output.empty());
      }
    }
  }
}
