// VMB files read by name, through standard input and through a named pipe:
// the same bytes give the same points or the same refusal. A point count that
// disagrees with what the chunks hold is refused from every input, and never
// read past the encoding; layered chunks of any size are walked when their
// table is damaged. Also what LAS -> VMB -> LAS keeps of GPS times, and the
// memory that long records take.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/fifo_feed.hpp"
#include "support/las_fixture.hpp"
#include "support/point_records.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace {

enum class Input { BY_NAME, BY_NAME_ON_THREADS, STDIN, NAMED_PIPE };
const Input INPUTS[] = {Input::BY_NAME, Input::BY_NAME_ON_THREADS, Input::STDIN, Input::NAMED_PIPE};

const char* input_name(Input input) {
  switch (input) {
    case Input::BY_NAME:
      return "by name";
    case Input::BY_NAME_ON_THREADS:
      return "by name on 4 threads";
    case Input::STDIN:
      return "standard input";
    case Input::NAMED_PIPE:
      return "named pipe";
  }
  return "";
}

struct Read {
  ToolResult result;
  bool written = false;
  std::string output;
};

// The VMB bytes thinned with `options` (-every_nth 1) into `output`
// (out.las), read from `input`; one thread unless the input says otherwise.
Read read_vmb(const TempDir& dir, const std::string& vmb, Input input,
              const std::vector<std::string>& options = {"-every_nth", "1"}, const std::string& output = "out.las") {
  std::remove(dir.file(output).c_str());
  ToolRun run;
  run.environment = {input == Input::BY_NAME_ON_THREADS ? "VOXSIFTER_THREADS=4" : "VOXSIFTER_THREADS=1"};
  std::vector<std::string> rest = options;
  rest.insert(rest.end(), {"-o", dir.file(output)});
  Read r;
  if (input == Input::STDIN) {
    run.args = {"-stdin"};
    run.stdin_data = vmb;
  } else {
    run.args = {"-i", dir.file(input == Input::NAMED_PIPE ? "pipe.vmb" : "in.vmb")};
    dir.write("in.vmb", vmb);
  }
  run.args.insert(run.args.end(), rest.begin(), rest.end());
  r.result = input == Input::NAMED_PIPE ? run_tool_feeding(run, dir.file("pipe.vmb"), vmb) : run_tool(run);
  r.written = dir.exists(output);
  if (r.written) r.output = dir.read(output);
  return r;
}

// The messages of a run with the name of its input as "@": standard input is
// 'stdin' in them.
std::string named(const TempDir& dir, const Read& r, Input input) {
  const std::string name = input == Input::STDIN        ? "stdin"
                           : input == Input::NAMED_PIPE ? dir.file("pipe.vmb")
                                                        : dir.file("in.vmb");
  std::string err = without_times(r.result.err);
  for (size_t at = err.find("'" + name + "'"); at != std::string::npos; at = err.find("'" + name + "'", at))
    err.replace(at + 1, name.size(), "@");
  return err;
}

// A VMB file written by the tool from `points` points of `format`.
std::string vmb_of(const TempDir& dir, uint8_t format, uint32_t points, const char* chunk_size) {
  lasfix::LasFile f;
  f.header.version_minor = format >= 6 ? 4 : 2;
  f.header.point_data_format = format;
  for (uint32_t i = 0; i < points; i++) {
    lasfix::Point p = lasfix::varied_point(format, i);
    // Channels change within the chunks of the layered formats.
    p.scanner_channel = (uint8_t)(i / 7 % 4);
    f.points.push_back(p);
  }
  dir.write("source.las", f.bytes());
  const ToolResult r = run_voxsifter({"-i", dir.file("source.las"), "-every_nth", "1", "-chunk_size", chunk_size,
                                      "-o", dir.file("source.vmb"), "-silent"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return dir.read("source.vmb");
}

// The counts of the header changed by `change`, as a header that lies.
std::string recounted(std::string vmb, int change) {
  const size_t legacy = lasfix::header_offset("number_of_point_records");
  if (const uint32_t n = lasfix::get_u32(vmb, legacy)) lasfix::put_u32(vmb, legacy, (uint32_t)((int)n + change));
  if (lasfix::get_u8(vmb, lasfix::header_offset("version_minor")) >= 4) {
    const size_t extended = lasfix::header_offset("extended_number_of_point_records");
    lasfix::put_u64(vmb, extended, (uint64_t)((int64_t)lasfix::get_u64(vmb, extended) + change));
  }
  return vmb;
}

// Where the chunk table begins, from the offset field before the chunks.
size_t table_start(const std::string& vmb) {
  return (size_t)lasfix::get_u64(vmb, lasfix::get_u32(vmb, lasfix::header_offset("offset_to_point_data")));
}

struct CountCase {
  const char* name;
  uint8_t format;
  const char* chunk_size;
  uint32_t points;
  int count_change;
  size_t flip_before_table;  // 0: no byte flipped
  std::string error;         // the ERROR line without the file's name
};

std::string at_end(const std::string& what) { return "ERROR: '" + what + "' when reaching end of encoding"; }

std::vector<CountCase> count_cases() {
  return {
      // Pointwise chunks of 100: 431 points in five, the last of 31.
      {"pointwise_one_point_more", 1, "100", 431, 1, 0, at_end("chunk with index 5 of 6 is corrupt")},
      {"pointwise_one_point_less", 1, "100", 431, -1, 0, at_end("chunk with index 5 of 6 is corrupt")},
      {"pointwise_byte_flipped_in_the_last_chunk", 1, "100", 431, 0, 20,
       at_end("chunk with index 5 of 6 is corrupt")},
      {"pointwise_count_ending_with_a_chunk", 3, "100", 431, -31, 0,
       at_end("chunk with index 4 lies beyond the point count")},
      // Layered chunks hold their point count.
      {"layered_one_point_less", 6, "100", 200, -1, 0,
       at_end("chunk with index 1 holds 100 points, but the count ends after 99")},
      {"layered_count_ending_with_a_chunk", 7, "100", 200, -100, 0,
       at_end("chunk with index 1 lies beyond the point count")},
      {"layered_one_point_more", 8, "100", 200, 1, 0,
       "ERROR: 'end-of-file during chunk with index 2' after 200 of 201 points"},
      {"layered_one_point_more_in_a_short_last_chunk", 6, "100", 150, 1, 0,
       "ERROR: 'end-of-file during chunk with index 1' after 150 of 151 points"},
      {"layered_chunks_of_any_size_one_point_less", 10, "0", 200, -1, 0,
       at_end("chunk with index 0 holds 200 points, but the count ends after 199")},
  };
}

// A count one too large or too small, a damaged last chunk or a count that
// ends where a chunk does: the named file is refused at the end of its
// encoding, and so is the same file from a pipe (which used to give a made-up
// point, or one point less, with exit code 0). Layered files were not refused
// even by name. The file unchanged gives the same points from every input.
TEST(VmbEnds, CountsThatDisagreeWithTheChunksAreRefusedFromEveryInput) {
  for (const CountCase& c : count_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string vmb = vmb_of(dir, c.format, c.points, c.chunk_size);
    std::string damaged = recounted(vmb, c.count_change);
    if (c.flip_before_table) damaged[table_start(vmb) - c.flip_before_table] ^= 0x5A;
    std::string whole_output;
    for (const Input input : INPUTS) {
      SCOPED_TRACE(input_name(input));
      const Read whole = read_vmb(dir, vmb, input);
      EXPECT_EQ(whole.result.exit_code, 0) << whole.result.err;
      if (input == Input::BY_NAME) whole_output = whole.output;
      EXPECT_TRUE(whole.written && whole.output == whole_output);
      EXPECT_EQ(lasfix::parse(whole.output).points.size(), c.points);

      const Read r = read_vmb(dir, damaged, input);
      EXPECT_EQ(r.result.exit_code, 3);
      EXPECT_EQ(r.result.err.rfind(c.error, 0), 0u) << r.result.err;
      EXPECT_FALSE(r.written);
    }
  }
}

// Layered chunks of any size carry their point count: a file whose chunk
// table is cut or damaged gives its points by name as through a pipe, with
// the table's warning (by name it used to give none: "end-of-file after 0 of
// 200 points"). Pointwise chunks of any size cannot be found without their
// table: such a file is refused, saying why.
TEST(VmbEnds, DamagedTableOfChunksOfAnySize) {
  TempDir dir;
  const std::string vmb = vmb_of(dir, 7, 200, "0");
  const Read whole = read_vmb(dir, vmb, Input::BY_NAME);
  ASSERT_EQ(whole.result.exit_code, 0) << whole.result.err;
  ASSERT_EQ(lasfix::parse(whole.output).points.size(), 200u);
  const size_t table = table_start(vmb);
  std::vector<std::pair<std::string, std::string>> damaged;
  for (size_t cut : {1, 8, 15}) damaged.emplace_back("cut by " + std::to_string(cut), vmb.substr(0, vmb.size() - cut));
  std::string flipped = vmb;
  flipped[table + 9] ^= 0x5A;
  damaged.emplace_back("byte flipped in the table", flipped);
  std::string count_damaged = vmb;
  lasfix::put_u32(count_damaged, table + 4, 7);
  damaged.emplace_back("chunk count damaged", count_damaged);
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    for (const Input input : INPUTS) {
      SCOPED_TRACE(input_name(input));
      const Read r = read_vmb(dir, bytes, input);
      EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
      EXPECT_NE(r.result.err.find("WARNING: '"), std::string::npos) << r.result.err;
      EXPECT_NE(r.result.err.find("chunk table"), std::string::npos) << r.result.err;
      EXPECT_TRUE(r.written && r.output == whole.output);
    }
  }

  // Pointwise chunks of any size, as other writers make them.
  const testpoints::Block block =
      testpoints::write_block(testpoints::BlockShape(1, 200).adaptive({1, 90, 150}).item_coders());
  lasfix::LasFile g;
  g.header.point_data_format = 0x81;
  g.header.number_of_point_records = 200;
  lasfix::Compressor c;
  c.chunk_size = 0;
  c.items = lasfix::standard_items(1, 28, 2);
  g.vlrs.push_back({"vembra encoded", 22204, lasfix::compressor_payload(c)});
  g.point_data = block.bytes;
  lasfix::Built built = g.build();
  const size_t field = built.point_data_position;
  lasfix::put_u64(built.bytes, field, lasfix::get_u64(built.bytes, field) + field);
  const Read fine = read_vmb(dir, built.bytes, Input::BY_NAME);
  EXPECT_EQ(fine.result.exit_code, 0) << fine.result.err;
  EXPECT_TRUE(lasfix::parse(fine.output).point_data == block.records);
  const Read r = read_vmb(dir, built.bytes.substr(0, built.bytes.size() - 5), Input::BY_NAME);
  EXPECT_EQ(r.result.exit_code, 3);
  EXPECT_EQ(r.result.err.rfind("ERROR: 'chunk table of VMB file of chunks of variable size is damaged' after 0 of 200 "
                               "points",
                               0),
            0u)
      << r.result.err;
  EXPECT_FALSE(r.written);
}

// The WARNING and ERROR lines of a run, each without the name of the input
// it ends with (" for '...'"), which differs from input to input.
std::string messages(const std::string& err) {
  std::string kept;
  for (size_t at = 0; at < err.size();) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with("WARNING: ") && !line.starts_with("ERROR: ")) continue;
    const size_t named = line.rfind(" for '");
    if (named != std::string::npos && line.back() == '\'') line.erase(named);
    kept += line + "\n";
  }
  return kept;
}

// The chunk table's position, as the first field of the point data gives it,
// pointing elsewhere: at the first chunk, inside the chunks, before them (0),
// inside the table. A file by name finds no table there ("corrupt chunk
// table") and reads the chunks without it; a pipe, which meets the table
// where the chunks end, now says and gives the same. It took a field at the
// first chunk for the table and refused the file ("end-of-file during chunk
// with index 0"; the release before read it), and said nothing of the others.
TEST(VmbTableField, PointingElsewhereGivesTheWarningAndEveryPointFromEveryInput) {
  for (const uint8_t format : {1, 6}) {
    SCOPED_TRACE((int)format);
    TempDir dir;
    const std::string vmb = vmb_of(dir, format, 300, "100");
    const Read whole = read_vmb(dir, vmb, Input::BY_NAME);
    ASSERT_EQ(whole.result.exit_code, 0) << whole.result.err;
    ASSERT_EQ(lasfix::parse(whole.output).points.size(), 300u);
    const size_t field = lasfix::get_u32(vmb, lasfix::header_offset("offset_to_point_data"));
    const size_t table = table_start(vmb);
    const struct {
      const char* name;
      uint64_t position;
    } cases[] = {
        {"at_the_first_chunk", field + 8},
        {"inside_the_chunks", (field + table) / 2},
        {"before_the_chunks", 0},
        {"inside_the_table", table + 4},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::string bytes = vmb;
      lasfix::put_u64(bytes, field, c.position);
      for (const Input input : INPUTS) {
        SCOPED_TRACE(input_name(input));
        const Read r = read_vmb(dir, bytes, input);
        EXPECT_EQ(r.result.exit_code, 1);
        EXPECT_EQ(messages(r.result.err), "WARNING: 'corrupt chunk table'\n") << r.result.err;
        EXPECT_TRUE(r.written && r.output == whole.output);
      }
    }
  }
}

// A chunk table damaged (its version) and the last chunk damaged too. By
// name the chunks were read without the table, and the damaged chunk's
// points written as decoded garbage with exit code 1; a pipe refused the
// file, as the last chunk does not end where the table begins. By name the
// same check now gives the same ERROR. With the last chunk whole, every
// input reads every point with the table's warning.
TEST(VmbTableDamaged, LastChunkIsCheckedAgainstTheTableStartFromEveryInput) {
  const struct {
    const char* name;
    uint8_t format;
    uint32_t points;  // in chunks of 100
  } cases[] = {{"full_last_chunk", 1, 300}, {"short_last_chunk", 3, 250}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string vmb = vmb_of(dir, c.format, c.points, "100");
    const Read whole = read_vmb(dir, vmb, Input::BY_NAME);
    ASSERT_EQ(whole.result.exit_code, 0) << whole.result.err;
    const size_t table = table_start(vmb);
    std::string table_damaged = vmb;
    lasfix::put_u32(table_damaged, table, 1);
    std::string both_damaged = table_damaged;
    both_damaged[table - 20] ^= 0x5A;
    for (const Input input : INPUTS) {
      SCOPED_TRACE(input_name(input));
      const Read r = read_vmb(dir, table_damaged, input);
      EXPECT_EQ(r.result.exit_code, 1);
      EXPECT_EQ(messages(r.result.err), "WARNING: 'corrupt chunk table'\n") << r.result.err;
      EXPECT_TRUE(r.written && r.output == whole.output);

      const Read refused = read_vmb(dir, both_damaged, input);
      EXPECT_EQ(refused.result.exit_code, 3);
      EXPECT_EQ(messages(refused.result.err),
                "ERROR: 'chunk with index 3 of 4 is corrupt' when reaching end of encoding\n")
          << refused.result.err;
      EXPECT_FALSE(refused.written);
    }
  }
}

// A chunk table that counts fewer chunks than the file holds (the count
// field 0, 1 or 2 of 3): by name the chunks the table lacks are not found,
// the file ends in the first of them (exit code 3) and nothing is written.
// Standard input and a named pipe used to read the chunks without the table,
// with a warning, and write every point (exit code 1); they give the answer
// of the file now, and the same messages but for the input's name.
TEST(VmbTableShort, FewerChunksCountedGiveTheAnswerOfTheFileFromEveryInput) {
  TempDir dir;
  const std::string vmb = vmb_of(dir, 1, 300, "100");
  const size_t table = table_start(vmb);
  ASSERT_EQ(lasfix::get_u32(vmb, table + 4), 3u);
  for (const uint32_t count : {0u, 1u, 2u}) {
    SCOPED_TRACE(count);
    std::string bytes = vmb;
    lasfix::put_u32(bytes, table + 4, count);
    const Read by_name = read_vmb(dir, bytes, Input::BY_NAME);
    const std::string chunk = std::to_string(count);
    EXPECT_EQ(by_name.result.exit_code, 3);
    EXPECT_EQ(named(dir, by_name, Input::BY_NAME),
              "ERROR: 'end-of-file during chunk with index " + chunk + "' after " + (count ? chunk + "00" : "0") +
                  " of 300 points for '@'\n");
    EXPECT_FALSE(by_name.written);
    for (const Input input : {Input::STDIN, Input::NAMED_PIPE}) {
      SCOPED_TRACE(input_name(input));
      const Read r = read_vmb(dir, bytes, input);
      EXPECT_EQ(r.result.exit_code, by_name.result.exit_code);
      EXPECT_EQ(named(dir, r, input), named(dir, by_name, Input::BY_NAME));
      EXPECT_FALSE(r.written);
    }
  }
}

// A point-format byte of 127 or 255 (bit 7, the compression mark, set or
// not) over items of format 3: the items decide, with warnings, and text and
// VRML output get their default columns from the format the items say. A
// stream gave one warning more than the file (its stored points were read
// back under another format byte); it gives the file's output and messages.
TEST(VmbFormatByte, OutsideEveryFormatGivesTheColumnsOfTheFileFromEveryInput) {
  TempDir dir;
  const std::string vmb = vmb_of(dir, 3, 300, "100");
  for (const uint8_t byte : {127, 255}) {
    SCOPED_TRACE((int)byte);
    std::string bytes = vmb;
    lasfix::put_u8(bytes, lasfix::header_offset("point_data_format"), byte);
    for (const char* output : {"out.txt", "out.wrl"}) {
      SCOPED_TRACE(output);
      const Read by_name = read_vmb(dir, bytes, Input::BY_NAME, {"-every_nth", "1"}, output);
      ASSERT_EQ(by_name.result.exit_code, 1);
      EXPECT_EQ(named(dir, by_name, Input::BY_NAME),
                "WARNING: LAS version 1.2 does not allow point format 127 for '@'\n"
                "WARNING: point format 63 of the header does not fit the items of the compressor record. using 3 "
                "for '@'\n"
                "done with '" + dir.file(output) + "'. total time T sec.\n");
      for (const Input input : {Input::STDIN, Input::NAMED_PIPE}) {
        SCOPED_TRACE(input_name(input));
        const Read r = read_vmb(dir, bytes, input, {"-every_nth", "1"}, output);
        EXPECT_EQ(r.result.exit_code, 1);
        EXPECT_EQ(named(dir, r, input), named(dir, by_name, Input::BY_NAME));
        EXPECT_TRUE(r.written && r.output == by_name.output);
      }
    }
  }
}

uint64_t bits_of(double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof(bits));
  return bits;
}

double of_bits(uint64_t bits) {
  double d;
  memcpy(&d, &bits, sizeof(d));
  return d;
}

// GPS times that are equal as numbers but not as bits: 0.0 and -0.0, and the
// same NaN twice. Every point format keeps each time's 64 bits through VMB:
// the layered formats used to give back -0.0 after 0.0 as 0.0.
TEST(VmbGpsTime, EveryTimeComesBackBitForBit) {
  const uint64_t times[] = {bits_of(0.0),          bits_of(-0.0),          bits_of(-0.0),          bits_of(0.0),
                       bits_of(0.0),          0x7FF8000000000001ull,  0x7FF8000000000001ull,  0xFFF8000000000000ull,
                       bits_of(-0.0),         bits_of(1.5),           bits_of(-1.5),          bits_of(-0.0),
                       0x7FF8000000000001ull, bits_of(0.0)};
  for (const uint8_t format : {1, 3, 4, 5, 6, 7, 8, 9, 10}) {
    SCOPED_TRACE((int)format);
    TempDir dir;
    lasfix::LasFile f;
    f.header.version_minor = format >= 6 ? 4 : 3;
    f.header.point_data_format = format;
    for (uint32_t i = 0; i < 300; i++) {
      lasfix::Point p = lasfix::varied_point(format, i);
      p.gps_time = of_bits(times[i % (sizeof(times) / sizeof(times[0]))]);
      p.scanner_channel = (uint8_t)(i / 40 % 4);
      f.points.push_back(p);
    }
    dir.write("in.las", f.bytes());
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(threads);
      ToolRun run;
      run.environment = {std::string("VOXSIFTER_THREADS=") + threads};
      run.args = {"-i", dir.file("in.las"), "-every_nth", "1", "-chunk_size", "100", "-o", dir.file("out.vmb"), "-silent"};
      ASSERT_EQ(run_tool(run).exit_code, 0);
      run.args = {"-i", dir.file("out.vmb"), "-every_nth", "1", "-o", dir.file("back.las"), "-silent"};
      ASSERT_EQ(run_tool(run).exit_code, 0);
      const lasfix::Parsed back = lasfix::parse(dir.read("back.las"));
      ASSERT_EQ(back.points.size(), f.points.size());
      for (size_t i = 0; i < back.points.size(); i++)
        ASSERT_EQ(bits_of(back.points[i].gps_time), bits_of(f.points[i].gps_time)) << "point " << i;
      EXPECT_TRUE(back.point_data == lasfix::parse(dir.read("in.las")).point_data);
    }
  }
}

// Records of 65535 bytes (extra bytes make them legal), 15 of them, by name
// into VMB, from standard input (held compressed for the second pass) into
// LAS, and the VMB back: memory follows the points and the bytes that change,
// not the points a chunk may hold, nor the record length times the streams,
// channels and buffers a layered chunk may have. Writing took 400 MB, 670 MB
// and 1.1 GB (850 MB to read the last) where it now takes 150, 160 and 25.
TEST(VmbMemory, LongRecordsTakeMemoryByThePointsGiven) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's shadow memory counts in the peak";
#else
  struct Case {
    const char* name;
    uint8_t format;
    uint16_t changing_bytes;  // the extra bytes that differ from point to point; the rest stay 0
    uint32_t points_per_channel;
    long long most_mb_writing, most_mb_reading;
  };
  const Case cases[] = {
      // A model for each byte that changes is what the formats need: 2 KiB
      // each to write, 3.3 to read.
      {"pointwise, every byte changes", 1, 65535, 15, 200, 300},
      {"layered, every byte changes", 7, 65535, 15, 250, 300},
      {"layered, 16 bytes change, 4 channels", 7, 16, 4, 60, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    lasfix::LasFile f;
    if (c.format >= 6) f.header.version_minor = 4;
    f.header.point_data_format = c.format;
    f.extra_bytes = (uint16_t)(65535 - lasfix::point_base_size(c.format));
    for (uint32_t i = 0; i < 15; i++) {
      lasfix::Point p = lasfix::varied_point(c.format, i, f.extra_bytes);
      for (size_t k = c.changing_bytes; k < p.extra_bytes.size(); k++) p.extra_bytes[k] = 0;
      p.scanner_channel = (uint8_t)((i / c.points_per_channel) & 3);
      f.points.push_back(p);
    }
    const std::string las = f.bytes();
    dir.write("in.las", las);
    ASSERT_EQ(
        run_voxsifter({"-i", dir.file("in.las"), "-every_nth", "1", "-o", dir.file("ref.las"), "-silent"}).exit_code,
        0);
    ToolRun run;
    run.environment = {"VOXSIFTER_THREADS=4"};
    run.args = {"-i", dir.file("in.las"), "-every_nth", "1", "-o", dir.file("out.vmb"), "-silent"};
    const ToolResult to_vmb = run_tool(run);
    ASSERT_EQ(to_vmb.exit_code, 0) << to_vmb.err;
    EXPECT_LT(to_vmb.peak_memory_kb, c.most_mb_writing << 10) << "into VMB";
    run.args = {"-stdin", "-every_nth", "1", "-o", dir.file("stdin.las"), "-silent"};
    run.stdin_data = las;
    const ToolResult from_stdin = run_tool(run);
    ASSERT_EQ(from_stdin.exit_code, 0) << from_stdin.err;
    EXPECT_LT(from_stdin.peak_memory_kb, c.most_mb_writing << 10) << "from standard input";
    EXPECT_TRUE(dir.read("stdin.las") == dir.read("ref.las"));
    run.args = {"-i", dir.file("out.vmb"), "-every_nth", "1", "-o", dir.file("back.las"), "-silent"};
    run.stdin_data.clear();
    const ToolResult back = run_tool(run);
    ASSERT_EQ(back.exit_code, 0) << back.err;
    EXPECT_LT(back.peak_memory_kb, c.most_mb_reading << 10) << "from VMB";
    EXPECT_TRUE(dir.read("back.las") == dir.read("ref.las"));
  }
#endif
}

}  // namespace
