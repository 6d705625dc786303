// Where the points of a LAS file end, through the built binary: a count that
// runs into the records after the points (EVLRs, the LAS 1.3 waveform record)
// ends where they start, whatever their user ids hold; a count that fills
// the file is never cut by a start that points inside its points; and counts
// that disagree give the same points from a file given by name, from standard
// input and from a named pipe. Outputs are compared point by point.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fifo_feed.hpp"
#include "support/header_scan.hpp"
#include "support/las_fixture.hpp"
#include "support/run_tool.hpp"
#include "support/same_bytes.hpp"
#include "support/temp_dir.hpp"

namespace {

using lasfix::LasFile;
using lasfix::Point;

const std::string DONE = "done with 'out.las'. total time T sec.\n";

// `count` distinct points of `format` along x, one metre apart at scale 0.01.
constexpr auto line = lasfix::points_along_x;

// The points the records of `bytes` hold, records `first` to `last` - 1.
std::vector<Point> records(const lasfix::Built& b, const std::string& bytes, size_t first, size_t last) {
  const uint8_t format = b.header.point_data_format & 0x3F;
  std::vector<Point> points;
  for (size_t i = first; i < last; i++) {
    points.push_back(lasfix::decode_point(bytes.data() + b.point_position(i), format, b.record_length));
  }
  return points;
}

// Point lists compared without printing kilobytes: the first point that differs.
::testing::AssertionResult same_points(const std::vector<Point>& got, const std::vector<Point>& expected) {
  if (got.size() != expected.size()) {
    return ::testing::AssertionFailure() << got.size() << " points instead of " << expected.size();
  }
  for (size_t i = 0; i < got.size(); i++) {
    if (!(got[i] == expected[i])) return ::testing::AssertionFailure() << "point " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

enum class Input { BY_NAME, STANDARD_INPUT, NAMED_PIPE };
const Input INPUTS[] = {Input::BY_NAME, Input::STANDARD_INPUT, Input::NAMED_PIPE};

const char* input_name(Input input) {
  switch (input) {
    case Input::BY_NAME:
      return "by_name";
    case Input::STANDARD_INPUT:
      return "standard_input";
    case Input::NAMED_PIPE:
      return "named_pipe";
  }
  return "";
}

struct Thinned {
  ToolResult result;
  std::string output;  // out.las, empty when none was written
};

// `bytes` thinned by every point into out.las, read as `input` says, by a
// run set up as `run` says (its arguments are replaced).
Thinned thin(const TempDir& dir, const std::string& bytes, Input input, ToolRun run = {}) {
  std::remove(dir.file("out.las").c_str());
  run.cwd = dir.path();
  if (run.timeout_seconds == ToolRun().timeout_seconds) run.timeout_seconds = 60;
  const std::vector<std::string> rest = {"-o", "out.las", "-every_nth", "1"};
  Thinned r;
  if (input == Input::BY_NAME) {
    dir.write("in.las", bytes);
    run.args = {"-i", "in.las"};
    run.args.insert(run.args.end(), rest.begin(), rest.end());
    r.result = run_tool(run);
  } else if (input == Input::STANDARD_INPUT) {
    run.args = {"-stdin"};
    run.args.insert(run.args.end(), rest.begin(), rest.end());
    run.stdin_data = bytes;
    r.result = run_tool(run);
  } else {
    std::remove(dir.file("pipe.las").c_str());
    FifoFeed feed(dir.file("pipe.las"), bytes);
    EXPECT_TRUE(feed.ok());
    run.args = {"-i", "pipe.las"};
    run.args.insert(run.args.end(), rest.begin(), rest.end());
    r.result = run_tool(run);
  }
  r.result.err = without_times(r.result.err);
  if (dir.exists("out.las")) r.output = dir.read("out.las");
  return r;
}

// A warning about the input as `input` names it: the file, the pipe, or
// 'stdin' for standard input.
std::string about(const std::string& warning, Input input) {
  const char* name = input == Input::BY_NAME ? "in.las" : input == Input::NAMED_PIPE ? "pipe.las" : "stdin";
  return warning + " for '" + name + "'\n";
}

// ------------------------------------------------------------ EVLR user ids

struct UserIdCase {
  const char* name;
  std::string user_id;  // 16 bytes in the file, zero-padded
  uint8_t format;       // 6: the extended count alone; 1: both counts
  int beyond;           // records the count runs on into the EVLR
  std::string payload;
};

void PrintTo(const UserIdCase& c, std::ostream* os) { *os << c.name; }

class EvlrOfAnyUserId : public ::testing::TestWithParam<UserIdCase> {};

// 40 points and one EVLR, with a count some records too large: the points
// end where the header says the EVLR starts, and the output is the one of the
// same file with the right count, EVLR and all, whatever the user id holds.
TEST_P(EvlrOfAnyUserId, EndsACountThatRunsIntoIt) {
  const UserIdCase& c = GetParam();
  TempDir dir;
  LasFile f = line(4, c.format, 40);
  f.evlrs.push_back({c.user_id, 7, c.payload});
  const lasfix::Built right = f.build();
  const uint64_t count = 40 + c.beyond;
  f.header.extended_number_of_point_records = count;
  if (c.format < 6) f.header.number_of_point_records = (uint32_t)count;
  const std::string bytes = f.bytes();

  const Thinned expected = thin(dir, right.bytes, Input::BY_NAME);
  ASSERT_EQ(expected.result.exit_code, 0) << expected.result.err;
  const lasfix::Parsed out = lasfix::parse(expected.output);
  expect_header_matches_points(out);
  EXPECT_TRUE(same_points(out.points, records(right, right.bytes, 0, 40)));
  ASSERT_EQ(out.evlrs.size(), 1u);
  EXPECT_EQ(out.evlrs[0].payload, c.payload);

  for (const Input input : INPUTS) {
    SCOPED_TRACE(input_name(input));
    const Thinned r = thin(dir, bytes, input);
    EXPECT_EQ(r.result.exit_code, 1);
    EXPECT_EQ(r.result.err, about("WARNING: extended number of point records " + std::to_string(count) +
                                      " is too large. reading 40 points",
                                  input) +
                                DONE);
    EXPECT_TRUE(same_points(lasfix::parse(r.output).points, out.points));
    EXPECT_TRUE(same_bytes(r.output, expected.output));
  }
}

INSTANTIATE_TEST_SUITE_P(
    UserIds, EvlrOfAnyUserId,
    ::testing::Values(UserIdCase{"empty", "", 6, 2, std::string(200, 'e')},
                      UserIdCase{"tab", "scan\tlist", 1, 3, std::string(300, '\0')},
                      // The records the count runs on over are as long as the
                      // payload: read from the count's end, the zero bytes
                      // would also make an EVLR that ends with the file.
                      UserIdCase{"empty_payload_of_whole_records", "", 6, 2, std::string(60, '\0')},
                      UserIdCase{"latin_1", "ca\xF1\xF3n", 6, 4, std::string(200, '\xF1')},
                      UserIdCase{"utf_8", "ca\xC3\xB1\xC3\xB3n", 1, 5, std::string(500, 'u')},
                      UserIdCase{"any_bytes", std::string("\x01\xFF\x7F\x80\x1B\x02\xFE\x03\x9C\x04\x05\x06\x07\x08\x0E\x0F", 16),
                                 6, 3, std::string(160, '\x01')}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------- a start that lies

// 2000 points whose header says the first EVLR starts at point 500, where
// the bytes read as an EVLR head with a printable user id and a length that
// fits the file. The count fills the file, with nothing after it or with the
// EVLR where it really is: it is right and all 2000 points are read.
TEST(EvlrStartInsideThePoints, NeverCutsACountThatFillsTheFile) {
  for (const bool evlr_after : {false, true}) {
    SCOPED_TRACE(evlr_after ? "EVLR after the points" : "nothing after the points");
    TempDir dir;
    LasFile f = line(4, 0, 2000);
    if (evlr_after) f.evlrs.push_back({"LASF_Spec", 3, std::string(90, 'e')});
    lasfix::Built b = f.build();
    const size_t start = b.point_position(500);
    b.bytes.replace(start + 2, 16, "PRINTABLE_BYTES!");
    lasfix::put_u64(b.bytes, start + 20, 100);
    lasfix::put_u64(b.bytes, lasfix::header_offset("start_of_first_extended_variable_length_record"), start);
    lasfix::put_u32(b.bytes, lasfix::header_offset("number_of_extended_variable_length_records"), 1);

    const Thinned r = thin(dir, b.bytes, Input::BY_NAME);
    EXPECT_EQ(r.result.exit_code, 1);
    EXPECT_EQ(r.result.err, about("WARNING: start of first extended variable length record " + std::to_string(start) +
                                      " lies inside the points. ignoring 1 EVLRs",
                                  Input::BY_NAME) +
                                DONE);
    const lasfix::Parsed out = lasfix::parse(r.output);
    expect_header_matches_points(out);
    EXPECT_TRUE(same_points(out.points, records(b, b.bytes, 0, 2000)));
    EXPECT_TRUE(out.evlrs.empty());
  }
}

// ------------------------------------------------- the LAS 1.3 waveform record

// 60 points of LAS 1.3 whose header places the waveform record in the file
// (global encoding) but gives its start as 0. A count 3 records too large
// ran into the record (one past the end of the file ran through it); the
// record is found where the points end, and the contradiction is said. A right count, with the record after it or without
// one (as the tool writes such a file), is read without a word.
TEST(WaveformRecordWithoutAStart, EndsTheCountThatRunsIntoIt) {
  const std::string contradiction =
      "WARNING: start of waveform data packet record is 0 but the global encoding places the record in the file. it "
      "starts at byte {start}";
  const struct {
    const char* name;
    int count;
    bool record;
    int exit_code;
    bool warned;
  } cases[] = {
      {"count_three_records_too_large", 63, true, 1, true},
      {"count_past_the_end_of_the_file", 1000, true, 1, true},
      {"right_count_and_the_record", 60, true, 0, false},
      {"right_count_without_the_record", 60, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    LasFile f = line(3, 4, 60);
    f.header.global_encoding = 2;
    f.header.number_of_point_records = (uint32_t)c.count;
    if (c.record) f.evlrs.push_back({"LASF_Spec", 65535, std::string(400, '\x05')});
    const lasfix::Built b = f.build();
    ASSERT_EQ(lasfix::get_u64(b.bytes, lasfix::header_offset("start_of_waveform_data_packet_record")), 0u);

    const Thinned r = thin(dir, b.bytes, Input::BY_NAME);
    EXPECT_EQ(r.result.exit_code, c.exit_code);
    std::string err = DONE;
    if (c.warned) {
      std::string first = contradiction;
      first.replace(first.find("{start}"), 7, std::to_string(b.point_position(60)));
      err = about(first, Input::BY_NAME) +
            about("WARNING: number of point records " + std::to_string(c.count) + " is too large. reading 60 points",
                  Input::BY_NAME) +
            DONE;
    }
    EXPECT_EQ(r.result.err, err);
    const lasfix::Parsed out = lasfix::parse(r.output);
    expect_header_matches_points(out);
    EXPECT_TRUE(same_points(out.points, records(b, b.bytes, 0, 60)));
  }
}

// ------------------------------------------------------ counts that disagree

// Legacy and extended counts that disagree: a file by name, standard input
// and a named pipe take the same count by the same rule (the larger one, as
// far as the point block goes), and the points end where the header says the
// EVLRs start, in a pipe too.
TEST(CountsThatDisagree, GiveThePointsOfTheFileFromEveryInput) {
  const struct {
    const char* name;
    uint32_t legacy;
    uint64_t extended;
    bool evlr;
    uint64_t read;
  } cases[] = {
      {"legacy_below_extended", 8, 300, false, 300},
      {"extended_below_legacy", 300, 8, false, 300},
      {"legacy_below_extended_with_an_evlr", 8, 300, true, 300},
      {"both_into_the_evlr", 8, 310, true, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    LasFile f = line(4, 1, 300);
    f.header.number_of_point_records = c.legacy;
    f.header.extended_number_of_point_records = c.extended;
    if (c.evlr) f.evlrs.push_back({"someone", 12, std::string(120, 'v')});
    const lasfix::Built b = f.build();
    std::string first_output;
    for (const Input input : INPUTS) {
      SCOPED_TRACE(input_name(input));
      const Thinned r = thin(dir, b.bytes, input);
      EXPECT_EQ(r.result.exit_code, 1);
      EXPECT_EQ(r.result.err, about("WARNING: number of point records " + std::to_string(c.legacy) +
                                        " and extended number of point records " + std::to_string(c.extended) +
                                        " differ. reading " + std::to_string(c.read) + " points",
                                    input) +
                                  DONE);
      const lasfix::Parsed out = lasfix::parse(r.output);
      expect_header_matches_points(out);
      EXPECT_TRUE(same_points(out.points, records(b, b.bytes, 0, c.read)));
      ASSERT_EQ(out.evlrs.size(), c.evlr ? 1u : 0u);
      if (c.evlr) {
        EXPECT_EQ(out.evlrs[0].payload, std::string(120, 'v'));
      }
      if (input == Input::BY_NAME) {
        first_output = r.output;
      } else {
        EXPECT_TRUE(same_bytes(r.output, first_output));
      }
    }
  }
}

// ------------------------------------------------------- counts are claims

// A header count is a claim: the points end where the first record the
// header places behind them begins (the EVLRs, the waveform record, found at
// a record boundary when its start is 0), never inside a record; a count
// below the records present is kept and the records behind it are said,
// unless it is the 0 a writer starts from, which the records replace; a
// 64-bit count beyond the records is taken down to them. A file by name,
// standard input and a named pipe give the same points and the same words.
struct ClaimCase {
  const char* name;
  std::function<lasfix::Built()> make;  // the bytes, with the layout to decode their records
  size_t points;                        // the first records of the file the output holds
  int exit_code;
  // Expected messages, in order: "{for}" is " for 'NAME'", "{file}" the
  // name ('stdin' for standard input).
  std::vector<std::string> messages;
  size_t evlrs = 0;  // EVLRs in the output
};

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

std::string for_input(std::string text, Input input) {
  const std::string file = input == Input::BY_NAME ? "in.las" : input == Input::NAMED_PIPE ? "pipe.las" : "stdin";
  const std::string named = " for '" + file + "'";
  for (size_t at; (at = text.find("{for}")) != std::string::npos;) text.replace(at, 5, named);
  for (size_t at; (at = text.find("{file}")) != std::string::npos;) text.replace(at, 6, file);
  return text;
}

// The writer says once per header it writes that it leaves out a waveform
// start; a stream's header is written for each pass. That is not this test's.
std::string without_waveform_start_note(const std::string& err) {
  std::string kept;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(at, end - at);
    if (line.rfind("WARNING: header->start_of_waveform_data_packet_record", 0) != 0) kept += line;
    at = end;
  }
  return kept;
}

class CountsAreClaims : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(CountsAreClaims, EveryInputGivesThePointsOfTheFile) {
  const ClaimCase& c = GetParam();
  TempDir dir;
  const lasfix::Built b = c.make();
  for (const Input input : INPUTS) {
    SCOPED_TRACE(input_name(input));
    const Thinned r = thin(dir, b.bytes, input);
    EXPECT_EQ(r.result.exit_code, c.exit_code);
    std::string err;
    for (const std::string& m : c.messages) err += for_input(m, input) + "\n";
    if (c.exit_code != 3) err += DONE;
    EXPECT_EQ(without_waveform_start_note(r.result.err), err);
    if (c.exit_code == 3) {
      EXPECT_TRUE(r.output.empty());
      continue;
    }
    const lasfix::Parsed out = lasfix::parse(r.output);
    expect_header_matches_points(out);
    EXPECT_TRUE(same_points(out.points, records(b, b.bytes, 0, c.points)));
    EXPECT_EQ(out.evlrs.size(), c.evlrs);
  }
}

// `count` points of LAS 1.`minor` and `format` with a waveform data packet
// record behind them of `payload` bytes, "LASF_Spec" 65535 unless `user_id`
// says otherwise, with the header's waveform start 0 or at the record.
lasfix::Built with_waveform_record(uint8_t minor, uint8_t format, int count, size_t payload, bool start_given,
                                   const std::string& user_id = "LASF_Spec") {
  LasFile f = line(minor, format, count);
  f.header.global_encoding = 2;
  f.evlrs.push_back({user_id, 65535, std::string(payload, '\x05')});
  if (minor >= 4) {
    // No EVLR fields: the waveform start alone places the record.
    f.header.start_of_first_extended_variable_length_record = 0;
    f.header.number_of_extended_variable_length_records = 0;
  }
  lasfix::Built b = f.build();
  if (start_given) {
    lasfix::put_u64(b.bytes, lasfix::header_offset("start_of_waveform_data_packet_record"), b.point_position(count));
  }
  return b;
}

// The point counts of `b` set to `legacy` and (LAS 1.4) `extended`.
lasfix::Built counting(lasfix::Built b, uint32_t legacy, uint64_t extended) {
  lasfix::put_u32(b.bytes, lasfix::header_offset("number_of_point_records"), legacy);
  if (b.header.version_minor >= 4) {
    lasfix::put_u64(b.bytes, lasfix::header_offset("extended_number_of_point_records"), extended);
  }
  return b;
}

const std::string TOO_LARGE = "WARNING: number of point records {count} is too large. reading {read} points{for}";
const std::string EXTENDED_TOO_LARGE =
    "WARNING: extended number of point records {count} is too large. reading {read} points{for}";
const std::string FOLLOW = "WARNING: {n} records of '{file}' follow the {count} its header counts. they are not read";
const std::string NEVER_COUNTED =
    "WARNING: number of point records 0 is that of a header never finished. reading {n} points{for}";
const std::string FOUND =
    "WARNING: start of waveform data packet record is 0 but the global encoding places the record in the file. it "
    "starts at byte {start}{for}";

std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values) {
    const std::string mark = "{" + key + "}";
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
  }
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Claims, CountsAreClaims,
    ::testing::Values(
        // A writer that died before patching its header, or one that knew
        // the box before the count (its box is right): a count of 0 before
        // whole records is the one it started from.
        ClaimCase{"count_0_of_200_records", [] { return counting(line(2, 1, 200).build(), 0, 0); }, 200, 1,
                  {fill(NEVER_COUNTED, {{"n", "200"}})}},
        ClaimCase{"count_0_of_200_records_of_las_1_4", [] { return counting(line(4, 6, 200).build(), 0, 0); }, 200,
                  1, {fill(NEVER_COUNTED, {{"n", "200"}})}},
        ClaimCase{"count_100_of_200_records", [] { return counting(line(2, 1, 200).build(), 100, 0); }, 100, 1,
                  {fill(FOLLOW, {{"n", "100"}, {"count", "100"}})}},
        // Only records before the EVLRs or the waveform record are records.
        ClaimCase{"count_100_of_200_before_an_evlr",
                  [] {
                    LasFile f = line(4, 6, 200);
                    f.evlrs.push_back({"someone", 7, std::string(300, 'e')});
                    return counting(f.build(), 0, 100);
                  },
                  100, 1, {fill(FOLLOW, {{"n", "100"}, {"count", "100"}})}, 1},
        ClaimCase{"count_100_of_200_before_the_waveform_record",
                  [] { return counting(with_waveform_record(3, 4, 200, 300, true), 100, 0); }, 100, 1,
                  {fill(FOLLOW, {{"n", "100"}, {"count", "100"}})}},
        ClaimCase{"count_100_of_200_before_the_waveform_record_without_a_start",
                  [] { return counting(with_waveform_record(3, 4, 200, 300, false), 100, 0); }, 100, 1,
                  {fill(FOLLOW, {{"n", "100"}, {"count", "100"}})}},
        // 64-bit counts beyond the records.
        ClaimCase{"extended_count_2_to_the_32",
                  [] { return counting(line(4, 6, 200).build(), 0, (uint64_t)1 << 32); }, 200, 1,
                  {fill(EXTENDED_TOO_LARGE, {{"count", "4294967296"}, {"read", "200"}})}},
        ClaimCase{"extended_count_2_to_the_64_less_1",
                  [] { return counting(line(4, 6, 200).build(), 0, UINT64_MAX); }, 200, 1,
                  {fill(EXTENDED_TOO_LARGE, {{"count", "18446744073709551615"}, {"read", "200"}})}},
        ClaimCase{"legacy_count_beside_2_to_the_32",
                  [] { return counting(line(4, 1, 200).build(), 200, (uint64_t)1 << 32); }, 200, 1,
                  {"WARNING: number of point records 200 and extended number of point records 4294967296 differ. "
                   "reading 200 points{for}"}},
        // Over-counted into an EVLR cut 10 bytes short: the error of the
        // right count, never records read as points.
        ClaimCase{"count_into_an_evlr_cut_short",
                  [] {
                    LasFile f = line(4, 1, 100);
                    f.evlrs.push_back({"someone", 7, std::string(500, 'e')});
                    lasfix::Built b = counting(f.build(), 2000, 2000);
                    b.bytes.resize(b.bytes.size() - 10);
                    return b;
                  },
                  0, 3,
                  {fill(EXTENDED_TOO_LARGE, {{"count", "2000"}, {"read", "100"}}),
                   "ERROR: reading 500 bytes of data into header.evlrs[0].data{for}"}},
        // The waveform record ends the points, whatever its user id says.
        ClaimCase{"count_into_a_waveform_record_of_another_user_id",
                  [] { return counting(with_waveform_record(3, 4, 100, 300, true, "someone"), 103, 0); }, 100, 1,
                  {fill(TOO_LARGE, {{"count", "103"}, {"read", "100"}})}},
        // The count fills the file with the record's bytes (60 + 1060 = 40
        // records of 28 bytes).
        ClaimCase{"count_filling_the_file_with_the_waveform_record_without_a_start",
                  [] { return counting(with_waveform_record(3, 1, 100, 1060, false), 140, 0); }, 100, 1,
                  {fill(FOUND, {{"start", std::to_string(227 + 8 + 100 * 28)}}),
                   fill(TOO_LARGE, {{"count", "140"}, {"read", "100"}})}},
        ClaimCase{"count_filling_the_file_with_the_waveform_record",
                  [] { return counting(with_waveform_record(3, 1, 100, 1060, true), 140, 0); }, 100, 1,
                  {fill(TOO_LARGE, {{"count", "140"}, {"read", "100"}})}},
        ClaimCase{"count_into_the_waveform_record_of_las_1_4_without_a_start",
                  [] { return counting(with_waveform_record(4, 1, 100, 300, false), 103, 103); }, 100, 1,
                  {fill(FOUND, {{"start", std::to_string(375 + 100 * 28)}}),
                   fill(EXTENDED_TOO_LARGE, {{"count", "103"}, {"read", "100"}})}},
        ClaimCase{"count_one_into_the_waveform_record_without_a_start",
                  [] { return counting(with_waveform_record(3, 1, 200, 300, false), 201, 0); }, 200, 1,
                  {fill(FOUND, {{"start", std::to_string(235 + 200 * 28)}}),
                   fill(TOO_LARGE, {{"count", "201"}, {"read", "200"}})}},
        // An EVLR start at the end of the points of a count too large, with
        // no EVLR there: the start is ignored, as by name.
        ClaimCase{"count_past_an_evlr_start_where_the_file_ends",
                  [] {
                    lasfix::Built b = counting(line(4, 1, 200).build(), 300, 300);
                    lasfix::put_u64(b.bytes, lasfix::header_offset("start_of_first_extended_variable_length_record"),
                                    b.point_position(200));
                    lasfix::put_u32(b.bytes, lasfix::header_offset("number_of_extended_variable_length_records"), 1);
                    return b;
                  },
                  200, 1,
                  {"WARNING: start of first extended variable length record " + std::to_string(375 + 200 * 28) +
                       " lies inside the points. ignoring 1 EVLRs{for}",
                   "WARNING: end-of-file after 200 of 300 points for '{file}'"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------ claims beyond the stream

// A length the header claims for the bytes between the records and the
// points, or for an EVLR payload, far beyond the few kilobytes that are
// there: every input ends in the ERROR of the file by name, at once and in
// little memory. Through a pipe the claim was allocated and zeroed before a
// byte of it came (an EVLR of 3 GB took a minute and 3 GB), and memory that
// could not be had added a warning.
TEST(ClaimsBeyondTheData, EndInTheErrorOfTheFileAtOnceFromEveryInput) {
  TempDir dir;
  LasFile las = line(4, 1, 20);
  las.evlrs.push_back({"someone", 7, std::string(100, 'e')});
  const std::string las_bytes = las.bytes();
  // The same file compressed, its EVLR behind the chunk table.
  dir.write("source.las", las_bytes);
  ASSERT_EQ(run_voxsifter({"-i", dir.file("source.las"), "-every_nth", "1", "-o", dir.file("source.vmb")}).exit_code,
            0);
  const std::string vmb_bytes = dir.read("source.vmb");
  const size_t offset_field = lasfix::header_offset("offset_to_point_data");
  // The claim of an EVLR's payload, and the bytes that are user data after
  // the header when the points are said to begin at 2^32 - 1 (the VMB's
  // compressor record is dropped by the reader), a count beyond 2^31 shown
  // as it is.
  auto evlr_claiming = [](std::string bytes, uint64_t length) {
    const size_t evlr = lasfix::get_u64(bytes, lasfix::header_offset("start_of_first_extended_variable_length_record"));
    lasfix::put_u64(bytes, evlr + 20, length);
    return bytes;
  };
  auto points_at_the_end = [&](std::string bytes) {
    lasfix::put_u32(bytes, offset_field, 0xFFFFFFFF);
    return bytes;
  };
  // The EVLR then lies before the points, where the reader ignores it first.
  auto gap = [&](const std::string& bytes) {
    const uint64_t evlr =
        lasfix::get_u64(bytes, lasfix::header_offset("start_of_first_extended_variable_length_record"));
    return "WARNING: start of first extended variable length record " + std::to_string(evlr) +
           " lies inside the variable length records. ignoring 1 EVLRs{for}\nERROR: reading " +
           std::to_string(0xFFFFFFFFu - lasfix::get_u32(bytes, offset_field)) +
           " bytes of data into header.user_data_after_header{for}";
  };
  const struct {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"las_evlr_of_3_gb", evlr_claiming(las_bytes, 3ull << 30),
       "ERROR: reading 3221225472 bytes of data into header.evlrs[0].data{for}"},
      {"las_evlr_of_4_gb", evlr_claiming(las_bytes, 0xFFFFFFFF),
       "ERROR: reading 4294967295 bytes of data into header.evlrs[0].data{for}"},
      {"vmb_evlr_of_3_gb", evlr_claiming(vmb_bytes, 3ull << 30),
       "ERROR: reading 3221225472 bytes of data into header.evlrs[0].data{for}"},
      {"las_points_at_4_gb", points_at_the_end(las_bytes), gap(las_bytes)},
      {"vmb_points_at_4_gb", points_at_the_end(vmb_bytes), gap(vmb_bytes)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Input input : INPUTS) {
      SCOPED_TRACE(input_name(input));
      ToolRun run;
      run.timeout_seconds = 20;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
      // Memory that runs short; a sanitizer's shadow memory would count too.
      run.data_size_limit = 256 << 20;
#endif
      const Thinned r = thin(dir, c.bytes, input, run);
      EXPECT_EQ(r.result.exit_code, 3);
      EXPECT_EQ(r.result.err, for_input(c.error, input) + "\n");
      EXPECT_TRUE(r.output.empty());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
      if (r.result.peak_memory_kb >= 0) {
        EXPECT_LT(r.result.peak_memory_kb, 64 << 10);
      }
#endif
    }
  }
}

// ------------------------------------------------- extra bytes descriptors

// Descriptors of 27 bytes in all: 3 opaque bytes, u8, u16, f32, f64, f64, u8.
std::vector<lasfix::ExtraBytesAttribute> descriptors_of_27_bytes() {
  std::vector<lasfix::ExtraBytesAttribute> a(7);
  const char* names[7] = {"Colors", "Reserved", "Flags", "Intensity", "Time", "More", "Last"};
  const uint8_t types[7] = {0, 1, 3, 9, 10, 10, 1};
  for (int i = 0; i < 7; i++) {
    a[i].name = names[i];
    a[i].data_type = types[i];
  }
  a[0].options = 3;
  return a;
}

// The payload of the LASF_Spec record 4 among `records` (VLRs or EVLRs);
// "none" where there is none.
template <class Record>
std::string extra_bytes_record(const std::vector<Record>& records) {
  for (const Record& r : records) {
    if (r.user_id == "LASF_Spec" && r.record_id == 4) return r.payload;
  }
  return "none";
}

// Records shorter than the extra bytes their descriptors describe (a format
// 3 file whose descriptors need 61 bytes, with records of 59 or of 34): the
// descriptors that do not fit whole are dropped, with a warning naming the
// record length, the format and the bytes described, and the points keep
// their records byte for byte; the output is a coherent LAS file. The same
// for descriptors kept in an EVLR of a LAS 1.4 file. It used to be written
// with the records of 59 bytes and the descriptors of 61, and a rule on a
// dropped attribute read past the record.
TEST(ExtraBytesDescriptors, ThoseThatDoNotFitTheRecordsAreDropped) {
  TempDir dir;
  const std::vector<lasfix::ExtraBytesAttribute> all = descriptors_of_27_bytes();
  const std::vector<lasfix::ExtraBytesAttribute> fit(all.begin(), all.begin() + 5);  // 18 bytes
  const struct {
    const char* name;
    uint8_t version_minor;
    uint8_t format;
    uint16_t extra_bytes;
    bool in_evlr;
    std::string kept;  // the payload of the output's record, "none" without
    std::string warning;
  } cases[] = {
      {"records_of_59_bytes", 2, 3, 25, false, lasfix::extra_bytes_payload(fit),
       "point records of 59 bytes of '{}' hold 25 bytes beyond point format 3, and the extra bytes descriptors "
       "describe 27. the 2 attributes that do not fit are dropped: 'More', 'Last'"},
      {"records_without_extra_bytes", 2, 3, 0, false, "none",
       "point records of 34 bytes of '{}' hold 0 bytes beyond point format 3, and the extra bytes descriptors "
       "describe 27. the 7 attributes that do not fit are dropped: 'Colors', 'Reserved', 'Flags', 'Intensity', "
       "'Time', 'More', 'Last'"},
      {"descriptors_in_an_evlr", 4, 7, 25, true, lasfix::extra_bytes_payload(fit),
       "point records of 61 bytes of '{}' hold 25 bytes beyond point format 7, and the extra bytes descriptors "
       "describe 27. the 2 attributes that do not fit are dropped: 'More', 'Last'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LasFile f = line(c.version_minor, c.format, 40);
    f.extra_bytes = c.extra_bytes;
    for (size_t i = 0; i < f.points.size(); i++) {
      std::string bytes;
      for (uint16_t k = 0; k < c.extra_bytes; k++) bytes += (char)(i * 31 + k * 7);
      f.points[i].extra_bytes = bytes;
    }
    if (c.in_evlr) {
      f.evlrs.push_back({"LASF_Spec", 4, lasfix::extra_bytes_payload(all)});
    } else {
      f.vlrs.push_back({"LASF_Spec", 4, lasfix::extra_bytes_payload(all)});
    }
    const std::string bytes = f.bytes();
    for (const Input input : INPUTS) {
      SCOPED_TRACE(input_name(input));
      const Thinned r = thin(dir, bytes, input);
      EXPECT_EQ(r.result.exit_code, 1);
      const char* name = input == Input::BY_NAME ? "in.las" : input == Input::NAMED_PIPE ? "pipe.las" : "stdin";
      std::string warning = c.warning;
      warning.replace(warning.find("{}"), 2, name);
      EXPECT_EQ(r.result.err, "WARNING: " + warning + "\n" + DONE);
      ASSERT_FALSE(r.output.empty());
      const lasfix::Parsed out = lasfix::parse(r.output);
      EXPECT_EQ(*out.header.point_data_record_length, lasfix::point_base_size(c.format) + c.extra_bytes);
      EXPECT_EQ(c.in_evlr ? extra_bytes_record(out.evlrs) : extra_bytes_record(out.vlrs), c.kept);
      EXPECT_TRUE(same_points(out.points, f.points));
    }
  }
}

}  // namespace
