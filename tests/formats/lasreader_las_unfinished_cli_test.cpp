// LAS headers that their writer never finished, through the built binary: a
// writer that cannot go back to its header (one writing to a stream) leaves
// the box it starts from (every minimum the largest double, every maximum its
// negative) and often a count of 0, which one that knows the box first leaves
// beside a box filled in. The points give the box a writer starts from (a box
// filled in that holds them stays), and with a count of 0 the whole records
// (or the chunks of a VMB file that count them) are the points, ending where
// EVLRs behind them begin; the voxel grid of any step then thins them as it
// thins the finished file, by name, from standard input and from a named pipe
// alike, with nothing of them held in the temporary folder.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "support/fifo_feed.hpp"
#include "support/header_scan.hpp"
#include "support/las_fixture.hpp"
#include "support/point_records.hpp"
#include "support/run_tool.hpp"
#include "support/same_bytes.hpp"
#include "support/temp_dir.hpp"

namespace {

using lasfix::LasFile;
using lasfix::Point;

enum class Input { BY_NAME, STANDARD_INPUT, NAMED_PIPE };

struct Thinned {
  ToolResult result;
  std::string output;  // out.las, empty when none was written
};

// `bytes` thinned with `args` into out.las, read as `input` says; `run` may
// bring limits and an environment.
Thinned thin(const TempDir& dir, const std::string& bytes, Input input, const std::vector<std::string>& args,
             ToolRun run = {}) {
  std::remove(dir.file("out.las").c_str());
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

// The bytes of a LAS or VMB file with every count of its header 0, as a
// writer leaves them that knows the box before the count.
std::string uncounted(std::string bytes) {
  lasfix::put_u32(bytes, lasfix::header_offset("number_of_point_records"), 0);
  for (size_t r = 0; r < 5; r++) lasfix::put_u32(bytes, lasfix::header_offset("number_of_points_by_return") + 4 * r, 0);
  if (lasfix::get_u8(bytes, lasfix::header_offset("version_minor")) >= 4) {
    lasfix::put_u64(bytes, lasfix::header_offset("extended_number_of_point_records"), 0);
    for (size_t r = 0; r < 15; r++) {
      lasfix::put_u64(bytes, lasfix::header_offset("extended_number_of_points_by_return") + 8 * r, 0);
    }
  }
  return bytes;
}

// The same with the box a writer starts from.
std::string uncounted_and_unboxed(std::string bytes) {
  const double largest = std::numeric_limits<double>::max();
  for (const char* field : {"min_x", "min_y", "min_z"}) lasfix::put_f64(bytes, lasfix::header_offset(field), largest);
  for (const char* field : {"max_x", "max_y", "max_z"}) lasfix::put_f64(bytes, lasfix::header_offset(field), -largest);
  return uncounted(bytes);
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

const std::string UNCOUNTED_WORDS =
    "WARNING: number of point records 0 is that of a header never finished. reading 40 points";

std::string box_words(const std::string& name) {
  return "WARNING: the bounding box in the header of '" + name +
         "' is not that of its points. the box of the points is used\n";
}

const struct {
  Input input;
  const char* name;  // in the messages
} INPUTS[] = {
    {Input::BY_NAME, "in.las"},
    {Input::STANDARD_INPUT, "stdin"},
    {Input::NAMED_PIPE, "pipe.las"},
};

// `f` with the box its writer filled in before it knew the count: the
// points' box padded outward to whole tens of metres.
LasFile padded_to_tens(LasFile f) {
  f.header.min_x = 1230;
  f.header.max_x = 1240;
  f.header.min_y = 6540;
  f.header.max_y = 6550;
  f.header.min_z = 10;
  f.header.max_z = 20;
  return f;
}

// A count of 0 followed by whole records is the count a writer starts from,
// whatever box it filled in (one that knows the extent before the count):
// the records are the points, and the box is the header's claim, kept where
// it holds them (a box that misses points is said and replaced by theirs).
// LAS 1.2 and LAS 1.4 (legacy and extended counts), by name, from standard
// input and through a named pipe, for the default step and -step 1: the
// output of the finished file, byte for byte. A box wider than the points
// used to be replaced by theirs, which set the grid elsewhere.
TEST(UnfinishedHeader, CountOfZeroBeforeRecordsWithTheBoxFilledIn) {
  TempDir dir;
  // Boxes wider than the points, as a writer pads them.
  LasFile wide = scattered(3, 3);
  wide.header.min_x = 1000;
  wide.header.max_x = 3000;
  const LasFile padded = padded_to_tens(scattered(2, 1));
  const LasFile padded_1_4 = padded_to_tens(scattered(4, 7));
  // A box that misses points in x.
  LasFile narrow = scattered(3, 3);
  narrow.header.min_x = 1235;
  struct Case {
    const char* name;
    LasFile file;  // the finished file
    std::string bytes;
    bool box_replaced;
  } cases[] = {
      {"las_1_2_format_1", scattered(2, 1), uncounted(scattered(2, 1).bytes()), false},
      {"las_1_4_format_6", scattered(4, 6), uncounted(scattered(4, 6).bytes()), false},
      {"las_1_4_format_1", scattered(4, 1), uncounted(scattered(4, 1).bytes()), false},
      {"las_1_3_format_3_with_a_wider_box", wide, uncounted(wide.bytes()), false},
      {"las_1_2_format_1_with_the_box_padded_to_tens", padded, uncounted(padded.bytes()), false},
      {"las_1_4_format_7_with_the_box_padded_to_tens", padded_1_4, uncounted(padded_1_4.bytes()), false},
      {"las_1_3_format_3_with_a_box_that_misses_points", scattered(3, 3), uncounted(narrow.bytes()), true},
  };
  const std::vector<std::vector<std::string>> steps = {{}, {"-step", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::vector<std::string>& args : steps) {
      SCOPED_TRACE(args.empty() ? "default step" : args[1]);
      const Thinned finished = thin(dir, c.file.bytes(), Input::BY_NAME, args);
      ASSERT_EQ(finished.result.exit_code, 0) << finished.result.err;
      const lasfix::Parsed expected = lasfix::parse(finished.output);
      ASSERT_GT(expected.points.size(), 1u);
      ASSERT_LT(expected.points.size(), 40u);
      for (const auto& input : INPUTS) {
        SCOPED_TRACE(input.name);
        const Thinned r = thin(dir, c.bytes, input.input, args);
        EXPECT_EQ(r.result.exit_code, 1);
        EXPECT_EQ(r.result.err, UNCOUNTED_WORDS + " for '" + input.name + "'\n" +
                                    (c.box_replaced ? box_words(input.name) : "") +
                                    "done with 'out.las'. total time T sec.\n");
        ASSERT_FALSE(r.output.empty());
        const lasfix::Parsed out = lasfix::parse(r.output);
        expect_header_matches_points(out);
        EXPECT_EQ(out.points, expected.points);
        // The header of the output is that of the finished file's output.
        EXPECT_TRUE(same_bytes(r.output, finished.output));
      }
    }
  }
}

// A VMB file whose counts are 0: layered chunks (formats 6 to 10) each say
// how many points they hold, so their points are read as those of the
// finished file, with the box filled in or not; chunks of a fixed size
// (formats 0 to 5) do not say it of the last one, and the file is refused,
// never read short of its points or beyond them. Alike by every input.
TEST(UnfinishedHeader, VmbCountOfZeroIsTheCountOfItsChunks) {
  TempDir dir;
  for (const uint8_t format : {6, 1}) {
    SCOPED_TRACE((int)format);
    const LasFile f = scattered(format >= 6 ? 4 : 2, format);
    dir.write("source.las", f.bytes());
    ASSERT_EQ(run_voxsifter({"-i", dir.file("source.las"), "-every_nth", "1", "-o", dir.file("source.vmb")}).exit_code,
              0);
    const std::string vmb = dir.read("source.vmb");
    const Thinned finished = thin(dir, vmb, Input::BY_NAME, {});
    ASSERT_EQ(finished.result.exit_code, 0) << finished.result.err;
    ASSERT_GT(lasfix::parse(finished.output).points.size(), 1u);
    for (const bool box : {true, false}) {
      SCOPED_TRACE(box ? "box filled in" : "box a writer starts from");
      const std::string bytes = box ? uncounted(vmb) : uncounted_and_unboxed(vmb);
      for (const auto& input : INPUTS) {
        SCOPED_TRACE(input.name);
        const Thinned r = thin(dir, bytes, input.input, {});
        const std::string name = input.name;
        if (format == 1) {
          EXPECT_EQ(r.result.exit_code, 3);
          EXPECT_EQ(r.result.err, "ERROR: number of point records 0 of '" + name +
                                      "' is that of a header never finished, and its chunks of 50000 points do not "
                                      "tell how many the last one holds\n");
          EXPECT_TRUE(r.output.empty());
          continue;
        }
        EXPECT_EQ(r.result.exit_code, 1);
        EXPECT_EQ(r.result.err, (box ? UNCOUNTED_WORDS : COUNT_WORDS) + " for '" + name + "'\n" +
                                    (box ? "" : box_words(name)) + "done with 'out.las'. total time T sec.\n");
        EXPECT_TRUE(same_bytes(r.output, finished.output));
      }
    }
  }
}

// A VMB file whose count is 0 and whose chunks cannot be counted: its chunk
// table damaged (the field before the chunks pointing inside them, or a chunk
// repeated, so that the table no longer lies where the field says), missing
// (the file ends where the table should begin) or never written (the field
// still points at itself, as a writer leaves it that never came back). Such
// a file is refused, saying why, from every input, pointwise chunks as
// layered ones: it gave an empty output with exit code 0 or 1 ("corrupt
// chunk table"), or "chunk with index 0 lies beyond the point count".
TEST(UnfinishedHeader, VmbCountOfZeroWhoseChunksCannotBeCounted) {
  TempDir dir;
  for (const uint8_t format : {1, 6}) {
    SCOPED_TRACE((int)format);
    LasFile f = scattered(format >= 6 ? 4 : 2, format);
    // Five chunks of 8 points.
    dir.write("source.las", f.bytes());
    ASSERT_EQ(run_voxsifter({"-i", dir.file("source.las"), "-every_nth", "1", "-chunk_size", "8", "-o",
                             dir.file("source.vmb")})
                  .exit_code,
              0);
    const std::string vmb = dir.read("source.vmb");
    const size_t field = lasfix::get_u32(vmb, lasfix::header_offset("offset_to_point_data"));
    const size_t table = (size_t)lasfix::get_u64(vmb, field);
    ASSERT_GT(table, field + 8);
    ASSERT_LT(table, vmb.size());
    std::string inside = vmb;
    lasfix::put_u64(inside, field, (field + table) / 2);
    // The last 100 bytes of the chunks once more before the table.
    const std::string repeated = vmb.substr(0, table) + vmb.substr(table - 100, 100) + vmb.substr(table);
    std::string never_written = vmb.substr(0, table);
    lasfix::put_u64(never_written, field, field);
    const struct {
      const char* name;
      std::string bytes;
      const char* why;
    } cases[] = {
        {"table_field_inside_the_chunks", inside, "its chunk table is corrupt"},
        {"a_chunk_repeated", repeated, "its chunk table is corrupt"},
        {"table_missing", vmb.substr(0, table), "its chunk table is missing"},
        {"table_never_written", never_written, "its chunk table was never written"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string bytes = uncounted(c.bytes);
      for (const auto& input : INPUTS) {
        SCOPED_TRACE(input.name);
        const Thinned r = thin(dir, bytes, input.input, {"-every_nth", "1"});
        EXPECT_EQ(r.result.exit_code, 3);
        EXPECT_EQ(r.result.err, "ERROR: number of point records 0 of '" + std::string(input.name) +
                                    "' is that of a header never finished, and its chunks cannot be counted: " +
                                    c.why + "\n");
        EXPECT_TRUE(r.output.empty());
      }
    }
  }
}

// Pointwise chunks of variable size are counted by their table: a count of
// 0 before them reads every point, by every input; the box filled in holds
// them and is kept.
TEST(UnfinishedHeader, VmbChunksOfVariableSizeAreCountedByTheirTable) {
  TempDir dir;
  const testpoints::Block block =
      testpoints::write_block(testpoints::BlockShape(1, 3000).adaptive({1, 2, 900, 2999}).item_coders());
  auto vmb = [&block](uint32_t count) {
    LasFile f;
    f.header.point_data_format = 0x81;
    f.header.number_of_point_records = count;
    f.header.min_x = f.header.min_y = f.header.min_z = -5000;
    f.header.max_x = f.header.max_y = f.header.max_z = 5000;
    lasfix::Compressor c;
    c.chunk_size = 0;
    c.items = lasfix::standard_items(1, 28, 2);
    f.vlrs.push_back({"vembra encoded", 22204, lasfix::compressor_payload(c)});
    f.point_data = block.bytes;
    lasfix::Built built = f.build();
    // The table's position counts from the start of the file.
    const size_t table_field = built.point_data_position;
    lasfix::put_u64(built.bytes, table_field, lasfix::get_u64(built.bytes, table_field) + table_field);
    return built.bytes;
  };
  const Thinned finished = thin(dir, vmb(3000), Input::BY_NAME, {"-every_nth", "1"});
  ASSERT_EQ(finished.result.exit_code, 0) << finished.result.err;
  ASSERT_TRUE(lasfix::parse(finished.output).point_data == block.records);
  for (const auto& input : INPUTS) {
    SCOPED_TRACE(input.name);
    const Thinned r = thin(dir, vmb(0), input.input, {"-every_nth", "1"});
    EXPECT_EQ(r.result.exit_code, 1);
    EXPECT_EQ(r.result.err, "WARNING: number of point records 0 is that of a header never finished. reading 3000 "
                            "points for '" + std::string(input.name) + "'\ndone with 'out.las'. total time T sec.\n");
    EXPECT_TRUE(same_bytes(r.output, finished.output));
  }
}

// 40 points of format 7 with 6 extra bytes: records of 42 bytes, so that an
// EVLR behind them is no whole number of records.
LasFile with_evlrs(const std::vector<lasfix::Evlr>& evlrs) {
  LasFile f = scattered(4, 7);
  f.extra_bytes = 6;
  for (size_t i = 0; i < f.points.size(); i++) f.points[i].extra_bytes = std::string(6, (char)('a' + i % 26));
  f.evlrs = evlrs;
  return f;
}

const lasfix::Evlr NOTE("a writer", 42, std::string(217, 'n'));
const lasfix::Evlr TABLE("a writer", 43, std::string(100, 't'));

// A LAS 1.4 header never finished with EVLRs behind the records: counts 0 and
// an EVLR start of 0, with the EVLR count as the writer left it (the count
// of its EVLRs, or 0). The records end where EVLRs begin that, read whole,
// reach the end of the file: the output is that of the finished file, byte
// for byte, its EVLRs included, by name, from standard input and through a
// named pipe. The EVLR's bytes used to be read as 6 more points (and with
// the EVLR count kept, "ignoring 1 EVLRs"), which widened the box.
TEST(UnfinishedHeader, EvlrsBehindTheRecordsEndThem) {
  TempDir dir;
  const struct {
    const char* name;
    std::vector<lasfix::Evlr> evlrs;
    uint32_t stated;  // the EVLR count the writer left
    bool box;         // the box filled in, else the one a writer starts from
  } cases[] = {
      {"one_evlr_stated", {NOTE}, 1, true},
      {"one_evlr_not_stated", {NOTE}, 0, true},
      {"two_evlrs_stated", {NOTE, TABLE}, 2, true},
      {"two_evlrs_not_stated", {NOTE, TABLE}, 0, true},
      {"one_evlr_stated_and_the_empty_box", {NOTE}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LasFile finished_file = with_evlrs(c.evlrs);
    const lasfix::Built built = finished_file.build();
    const size_t evlrs_start = built.evlr_positions[0];
    std::string bytes = c.box ? uncounted(built.bytes) : uncounted_and_unboxed(built.bytes);
    lasfix::put_u64(bytes, lasfix::header_offset("start_of_first_extended_variable_length_record"), 0);
    lasfix::put_u32(bytes, lasfix::header_offset("number_of_extended_variable_length_records"), c.stated);
    const Thinned finished = thin(dir, built.bytes, Input::BY_NAME, {});
    ASSERT_EQ(finished.result.exit_code, 0) << finished.result.err;
    ASSERT_EQ(lasfix::parse(finished.output).evlrs.size(), c.evlrs.size());
    for (const auto& input : INPUTS) {
      SCOPED_TRACE(input.name);
      const std::string name = input.name;
      const std::string where = c.stated ? "start of first extended variable length record is 0 but the " +
                                               std::to_string(c.stated) + " EVLRs of '" + name + "' begin at byte "
                                         : "the header of '" + name + "' states no EVLRs but " +
                                               std::to_string(c.evlrs.size()) + " EVLRs begin at byte ";
      const Thinned r = thin(dir, bytes, input.input, {});
      EXPECT_EQ(r.result.exit_code, 1);
      EXPECT_EQ(r.result.err, "WARNING: " + where + std::to_string(evlrs_start) +
                                  (c.stated ? ". the points end there\n" : " and reach the end of the file. the "
                                                                           "points end there\n") +
                                  (c.box ? UNCOUNTED_WORDS : COUNT_WORDS) + " for '" + name + "'\n" +
                                  (c.box ? "" : box_words(name)) + "done with 'out.las'. total time T sec.\n");
      EXPECT_TRUE(same_bytes(r.output, finished.output));
    }
  }
}

// The same header whose EVLRs are not there whole, or are more than it
// states, is refused from every input: no EVLR byte is read as a point. Bytes
// behind the records that are no whole record, where the header states no
// EVLRs, are said (LAS 1.2 and 1.4); they used to be left without a word.
TEST(UnfinishedHeader, EvlrsThatAreNotThereAreRefusedAndPartRecordsSaid) {
  TempDir dir;
  const lasfix::Built two = with_evlrs({NOTE, TABLE}).build();
  const lasfix::Built one = with_evlrs({NOTE}).build();
  const struct {
    const char* name;
    std::string bytes;
    uint32_t stated;
  } refused[] = {
      {"evlr_cut_short", one.bytes.substr(0, one.bytes.size() - 5), 1},
      {"two_evlrs_where_one_is_stated", two.bytes, 1},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    std::string bytes = uncounted(c.bytes);
    lasfix::put_u64(bytes, lasfix::header_offset("start_of_first_extended_variable_length_record"), 0);
    lasfix::put_u32(bytes, lasfix::header_offset("number_of_extended_variable_length_records"), c.stated);
    for (const auto& input : INPUTS) {
      SCOPED_TRACE(input.name);
      const Thinned r = thin(dir, bytes, input.input, {});
      EXPECT_EQ(r.result.exit_code, 3);
      EXPECT_EQ(r.result.err,
                "ERROR: number of point records 0 of '" + std::string(input.name) +
                    "' is that of a header never finished, and the 1 EVLRs it states are not where it says (byte 0), "
                    "nor do 1 EVLRs read whole from where a record ends reach the end of the file\n");
      EXPECT_TRUE(r.output.empty());
    }
  }
  for (const uint8_t minor : {2, 4}) {
    SCOPED_TRACE((int)minor);
    const LasFile f = scattered(minor, 1);
    const Thinned finished = thin(dir, f.bytes(), Input::BY_NAME, {});
    ASSERT_EQ(finished.result.exit_code, 0) << finished.result.err;
    const std::string bytes = uncounted(f.bytes()) + std::string(13, 'x');
    for (const auto& input : INPUTS) {
      SCOPED_TRACE(input.name);
      const std::string name = input.name;
      const Thinned r = thin(dir, bytes, input.input, {});
      EXPECT_EQ(r.result.exit_code, 1);
      EXPECT_EQ(r.result.err, UNCOUNTED_WORDS + " for '" + name + "'\nWARNING: the 13 bytes of '" + name +
                                  "' behind its last whole record are no whole record of 28 bytes. they are not "
                                  "read\ndone with 'out.las'. total time T sec.\n");
      EXPECT_TRUE(same_bytes(r.output, finished.output));
    }
  }
}

// A header never finished is read as the finished file in every pass: its
// points give the box when it is opened, and nothing of it is held in the
// temporary folder. A file-size limit that leaves room for the output but
// for no copy of the points (a full disk as the run sees it) thins it by name
// as the finished file; a stream, whose bytes must be held, ends with the
// error that names the input and the folder. Filters and areas thin it as
// the finished file too, the box being that of all its points.
TEST(UnfinishedHeader, NothingOfItIsHeld) {
  TempDir dir;
  LasFile f;
  f.header.point_data_format = 1;
  for (uint32_t i = 0; i < 20000; i++) {
    Point p = lasfix::varied_point(1, i);
    p.X = (int32_t)((i * 7919u) % 20011u) * 3;
    p.Y = (int32_t)((i * 104729u) % 40009u) * 2;
    p.Z = (int32_t)((i * 31u) % 5003u);
    f.points.push_back(p);
  }
  const std::string bytes = unfinished(f, 0);
  const TempDir held;  // the temporary folder of the runs
  const std::string folder = held.path();
  ToolRun limited;
  limited.file_size_limit = 64 << 10;
  limited.environment = {"TMPDIR=" + folder};
  const std::vector<std::vector<std::string>> rules = {
      {"-every_nth", "1000"},
      {"-step", "100"},
      {"-keep_z", "1", "20", "-step", "100"},
      {"-inside", "100", "100", "300", "400", "-step", "100"}};
  for (const std::vector<std::string>& args : rules) {
    SCOPED_TRACE(args[0]);
    const Thinned finished = thin(dir, f.bytes(), Input::BY_NAME, args);
    ASSERT_EQ(finished.result.exit_code, 0) << finished.result.err;
    ASSERT_LT(finished.output.size(), (size_t)limited.file_size_limit);
    const Thinned r = thin(dir, bytes, Input::BY_NAME, args, limited);
    EXPECT_EQ(r.result.exit_code, 1);
    EXPECT_EQ(r.result.err,
              "WARNING: number of point records 0 and the empty bounding box are those of a header never finished. "
              "reading 20000 points for 'in.las'\n" +
                  box_words("in.las") + "done with 'out.las'. total time T sec.\n");
    EXPECT_TRUE(same_bytes(r.output, finished.output));
    EXPECT_TRUE(files_in(held).empty());
  }
  const Thinned s = thin(dir, bytes, Input::STANDARD_INPUT, {"-every_nth", "1000"}, limited);
  EXPECT_EQ(s.result.exit_code, 3);
  EXPECT_EQ(s.result.err,
            "ERROR: cannot hold the bytes of 'stdin' for reading them again: the limit of a file's size was reached "
            "in the temporary folder '" +
                folder + "/'\n");
  EXPECT_TRUE(s.output.empty());
}

}  // namespace
