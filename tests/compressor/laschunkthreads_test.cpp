// Chunks encoded and decoded on worker threads: the bytes written and the
// points, errors and seeks read are those of one thread, for any number, and
// where the workers cannot be had.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/lasreader.hpp"
#include "support/address_space.hpp"
#include "support/point_records.hpp"

namespace {

using testpoints::Block;
using testpoints::BlockReader;
using testpoints::BlockShape;

struct Case {
  const char* name;
  BlockShape shape;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ChunkThreads : public ::testing::TestWithParam<Case> {};

// What a reader gives for every point asked for: the record or the error.
std::vector<std::string> read_all(const Block& block, const std::string& bytes, U32 threads, U32 count) {
  BlockReader r(block, bytes);
  r.reader.set_threads(threads);
  std::vector<std::string> seen;
  for (U32 i = 0; i < count; i++) {
    if (r.read())
      seen.push_back(r.record());
    else
      seen.push_back(std::string("failed: ") + (r.reader.get_error() ? r.reader.get_error() : "(none)"));
  }
  seen.push_back(r.reader.check_end() ? "end" : "bad end");
  return seen;
}

TEST_P(ChunkThreads, WritesTheSameBytesAndReadsTheSamePoints) {
  const BlockShape& shape = GetParam().shape;
  const Block one = testpoints::write_block(BlockShape(shape).threads(1));
  for (U32 threads : {2u, 3u, 8u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const Block many = testpoints::write_block(BlockShape(shape).threads(threads));
    EXPECT_TRUE(many.bytes == one.bytes);
    const std::vector<std::string> seen = read_all(one, one.bytes, threads, shape.count);
    ASSERT_EQ(seen.size(), (size_t)shape.count + 1);
    for (U32 i = 0; i < shape.count; i++) ASSERT_EQ(seen[i], one.record(i)) << "point " << i;
    EXPECT_EQ(seen.back(), "end");
  }
}

// A damaged chunk is found and reported as by one thread, and reading goes
// on as it does there.
TEST_P(ChunkThreads, DamagedChunkReadsAsOnOneThread) {
  const BlockShape& shape = GetParam().shape;
  if (shape.count < 2000) GTEST_SKIP() << "too few chunks to damage one in the middle";
  const Block block = testpoints::write_block(BlockShape(shape).threads(1));
  const testpoints::ChunkTable table = testpoints::read_table(block.bytes, shape.chunk_size == 0);
  ASSERT_GE(table.byte_counts.size(), 3u);
  const size_t middle = 8 + table.byte_counts[0] + table.byte_counts[1] / 2;
  struct Damage {
    const char* name;
    std::string bytes;
  };
  std::string flipped = block.bytes, zeroed = block.bytes;
  for (size_t i = middle; i < middle + 8; i++) flipped[i] = (char)~flipped[i];
  for (size_t i = middle; i < middle + 64; i++) zeroed[i] = 0;
  for (const Damage& d : {Damage{"flipped", flipped}, Damage{"zeroed", zeroed}}) {
    SCOPED_TRACE(d.name);
    const std::vector<std::string> one = read_all(block, d.bytes, 1, shape.count);
    EXPECT_EQ(read_all(block, d.bytes, 4, shape.count), one);
  }
}

// A table that names a chunk of no points (its bytes split off the next
// chunk): the workers leave it to the caller's thread, which reads on as it
// does alone.
TEST(ChunkThreadsTable, ChunkOfNoPointsReadsAsOnOneThread) {
  for (const BlockShape& shape : {BlockShape(1, 3000).adaptive({1000, 2000}).item_coders(),
                                  BlockShape(8, 3000).layered(4).adaptive({1000, 2000}).item_coders()}) {
    SCOPED_TRACE("format " + std::to_string(shape.format));
    const Block block = testpoints::write_block(BlockShape(shape).threads(1));
    const testpoints::ChunkTable table = testpoints::read_table(block.bytes, true);
    ASSERT_EQ(table.byte_counts.size(), 3u);
    const U32 split = table.byte_counts[1] / 2;
    const std::string bytes =
        block.bytes.substr(0, (size_t)table.position) +
        testpoints::table_bytes({table.byte_counts[0], split, table.byte_counts[1] - split, table.byte_counts[2]},
                                {1000, 0, 1000, 1000});
    const std::vector<std::string> one = read_all(block, bytes, 1, shape.count);
    EXPECT_EQ(read_all(block, bytes, 4, shape.count), one);
  }
}

// What a reader gives for every point when records are lent in runs of
// `run` where it lends them, `reads` points being read after each run: the
// same as read_all, failures included (a point that is neither lent nor read
// counts as read_all counts it).
std::vector<std::string> lend_all(const Block& block, const std::string& bytes, U32 threads, U32 count, U32 run,
                                  U32 reads, U64* lent_total = nullptr) {
  BlockReader r(block, bytes);
  r.reader.set_threads(threads);
  std::vector<std::string> seen;
  U64 lent_points = 0;
  while (seen.size() < count) {
    U64 got = 7;
    const U8* records = r.reader.lend_records(std::min<U64>(run, count - seen.size()), got);
    if (records != nullptr) {
      EXPECT_GT(got, 0u);
      EXPECT_LE(got, run);
      for (U64 k = 0; k < got; k++) seen.emplace_back((const char*)records + k * block.length, block.length);
      lent_points += got;
    } else {
      EXPECT_EQ(got, 0u);
    }
    for (U32 i = 0; (i < reads || records == nullptr) && seen.size() < count; i++) {
      if (r.read())
        seen.push_back(r.record());
      else
        seen.push_back(std::string("failed: ") + (r.reader.get_error() ? r.reader.get_error() : "(none)"));
      if (records == nullptr) break;
    }
  }
  seen.push_back(r.reader.check_end() ? "end" : "bad end");
  if (lent_total) *lent_total = lent_points;
  return seen;
}

// Runs lent from the chunks decoded ahead, of sizes that cross chunk ends,
// mixed with reads: every record as written, in order, and a clean end; one
// thread lends nothing and reads the same.
TEST_P(ChunkThreads, LentRunsAreTheRecordsReadOneByOne) {
  const BlockShape& shape = GetParam().shape;
  const Block block = testpoints::write_block(BlockShape(shape).threads(1));
  const std::vector<std::string> one = read_all(block, block.bytes, 1, shape.count);
  const bool lends = block.shape.compressor != 3 && shape.count > 0;
  struct Turns {
    U32 threads, run, reads;
  };
  for (const Turns& t : {Turns{3, 1, 0}, Turns{3, 7, 1}, Turns{3, 4096, 0}, Turns{3, 4096, 1}, Turns{1, 7, 1}}) {
    SCOPED_TRACE(std::to_string(t.threads) + " threads, runs of " + std::to_string(t.run) + ", " +
                 std::to_string(t.reads) + " reads");
    U64 lent = 0;
    EXPECT_EQ(lend_all(block, block.bytes, t.threads, shape.count, t.run, t.reads, &lent), one);
    if (t.threads == 1 || !lends) {
      EXPECT_EQ(lent, 0u);
    } else {
      EXPECT_GT(lent, 0u);
    }
  }
}

// Lending after a seek into the middle of a chunk starts there and runs to
// the chunk's end; a read then goes on with the next chunk.
TEST(ChunkThreadsLending, LentRunsFollowASeek) {
  const Block block = testpoints::write_block(BlockShape(3, 2500).extra(2).chunks(300).item_coders().threads(1));
  BlockReader r(block, block.bytes);
  r.reader.set_threads(2);
  for (const U64 target : {450u, 10u, 1799u, 2499u}) {
    SCOPED_TRACE("seek to " + std::to_string(target));
    ASSERT_TRUE(r.reader.seek(0, target));
    U64 got = 0;
    const U8* records = r.reader.lend_records(10000, got);
    ASSERT_NE(records, nullptr);
    const U64 chunk_end = std::min<U64>((target / 300 + 1) * 300, 2500);
    ASSERT_EQ(got, chunk_end - target);
    for (U64 k = 0; k < got; k++)
      ASSERT_EQ(std::string((const char*)records + k * block.length, block.length), block.record(target + k));
    if (chunk_end < 2500) {
      ASSERT_TRUE(r.read());
      EXPECT_EQ(r.record(), block.record(chunk_end));
    } else {
      EXPECT_EQ(r.reader.lend_records(10, got), nullptr);
      EXPECT_TRUE(r.reader.check_end());
    }
  }
}

// A damaged chunk is not lent: the reads that follow find and report it as
// one thread does, and lending goes no further.
TEST_P(ChunkThreads, LendingMeetsADamagedChunkAsReadsDo) {
  const BlockShape& shape = GetParam().shape;
  if (shape.count < 2000 || shape.compressor == 3) GTEST_SKIP() << "too few chunks, or layered";
  const Block block = testpoints::write_block(BlockShape(shape).threads(1));
  const testpoints::ChunkTable table = testpoints::read_table(block.bytes, shape.chunk_size == 0);
  ASSERT_GE(table.byte_counts.size(), 3u);
  const size_t middle = 8 + table.byte_counts[0] + table.byte_counts[1] / 2;
  std::string flipped = block.bytes;
  for (size_t i = middle; i < middle + 8; i++) flipped[i] = (char)~flipped[i];
  const std::vector<std::string> one = read_all(block, flipped, 1, shape.count);
  for (U32 run : {5u, 4096u}) {
    SCOPED_TRACE("runs of " + std::to_string(run));
    EXPECT_EQ(lend_all(block, flipped, 4, shape.count, run, 0), one);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ChunkThreads,
    ::testing::Values(Case{"fixed", BlockShape(1, 20000).chunks(1000).item_coders()},
                      Case{"last_chunk_full", BlockShape(1, 6000).chunks(1000).item_coders()},
                      Case{"one_point_chunks", BlockShape(0, 300).chunks(1).item_coders()},
                      Case{"extra_bytes", BlockShape(3, 9000).extra(3).chunks(700).item_coders()},
                      Case{"waves", BlockShape(5, 5000).chunks(1000).item_coders()},
                      Case{"waves_last_chunk_short", BlockShape(4, 2345).chunks(500).item_coders()},
                      Case{"adaptive", BlockShape(1, 8000).adaptive({1, 2, 1000, 2500, 2501, 7000}).item_coders()},
                      Case{"unseekable_output", BlockShape(2, 3000).chunks(400).unseekable().item_coders()},
                      Case{"test_coder", BlockShape(1, 5000).chunks(300)},
                      Case{"no_points", BlockShape(1, 0).item_coders()},
                      // Layered chunks; the points change scanner channel every 100.
                      Case{"layered_6", BlockShape(6, 6000).layered(3).chunks(1000).item_coders()},
                      Case{"layered_7_v4", BlockShape(7, 4000).layered(4).chunks(1000).item_coders()},
                      Case{"layered_8_extra", BlockShape(8, 5000).extra(5).layered(3).chunks(1000).item_coders()},
                      Case{"layered_10_extra_v4", BlockShape(10, 3000).extra(2).layered(4).chunks(1000).item_coders()},
                      Case{"layered_adaptive",
                           BlockShape(8, 5000).layered(4).adaptive({1, 2, 900, 2500, 4001}).item_coders()},
                      Case{"layered_one_point_chunks", BlockShape(6, 200).layered(3).chunks(1).item_coders()},
                      Case{"layered_unseekable_output",
                           BlockShape(7, 3000).layered(3).chunks(700).unseekable().item_coders()}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Workers that cannot be had (their stacks do not fit the address space)
// leave the chunks to the caller's thread: the bytes and the points of one
// thread. Run in a child process, whose address space can be limited without
// harm to the other tests.
TEST(ChunkThreadsMemory, WorkersThatCannotBeHadLeaveTheChunksToTheCaller) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const BlockShape& shape :
       {BlockShape(1, 20000).chunks(1000).item_coders(), BlockShape(6, 6000).layered(3).chunks(1000).item_coders()}) {
    SCOPED_TRACE("format " + std::to_string(shape.format));
    const Block one = testpoints::write_block(BlockShape(shape).threads(1));
    EXPECT_EXIT(
        {
          // Room for a few stacks of the usual 8 MB, not for 64.
          const testsupport::AddressSpaceLimit limit(rlim_t(24) << 20);
          if (testpoints::write_block(BlockShape(shape).threads(64)).bytes != one.bytes) _exit(2);
          const std::vector<std::string> seen = read_all(one, one.bytes, 64, shape.count);
          for (U32 i = 0; i < shape.count; i++)
            if (seen[i] != one.record(i)) _exit(3);
          _exit(seen.back() == "end" ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
  }
#endif
}

// Layered chunks go to the workers when their coders are the table's; a
// coder that reaches the chunk stream otherwise (the test coder) stays on
// the caller's thread, and so do points with very many extra bytes.
TEST(LayeredChunkThreads, TheTablesCodersEncodeOnWorkers) {
  struct Shape {
    U8 format;
    U16 extra;
  };
  for (const Shape shape : {Shape{6, 0}, Shape{7, 3}, Shape{8, 0}, Shape{10, 1024}, Shape{6, 1025}}) {
    for (bool table : {true, false}) {
      const U8 format = shape.format;
      SCOPED_TRACE("format " + std::to_string(format) + " with " + std::to_string(shape.extra) + " extra bytes" +
                   (table ? "" : ", test coder"));
      const U16 length = (U16)(lasfix::point_base_size(format) + shape.extra);
      auto vembra = testpoints::description(format, length, 3, 4, 100);
      ASSERT_TRUE(vembra);
      ByteStreamOutArrayLE out;
      testcoder::chunk_out = &out;
      LASwritePoint writer;
      writer.set_threads(4);
      if (!table) writer.set_coded_writer_maker(testcoder::make_writer);
      ASSERT_TRUE(writer.setup(vembra->num_items, vembra->items, vembra.get()) && writer.init(&out));
      testpoints::Point source(format, length);
      ASSERT_TRUE(testpoints::load(source.point, testpoints::records(format, 1, shape.extra)));
      ASSERT_TRUE(writer.write(source.point.item_data));
      EXPECT_EQ(writer.encoding_ahead(), table && shape.extra <= 1024);
      EXPECT_TRUE(writer.done());
    }
  }
}

// Layered chunks read with a field mask, and by a caller that changes its
// point between reads: every byte of the point memory is as on one thread,
// the fields left undecoded and the bytes no record holds (the deleted mark,
// the colour words format 6 and 7 lack) included, also after seeks.
struct MaskCase {
  const char* name;
  BlockShape shape;
  U32 mask;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class LayeredThreads : public ::testing::TestWithParam<MaskCase> {};

// The point memory the items cover: the core fields with the colour words,
// the wave packet and the extra bytes.
std::string memory_of(const LASpoint& p) {
  std::string bytes((const char*)&p.X, offsetof(LASpoint, wave_packet) + sizeof(p.wave_packet));
  if (p.extra_bytes_count > 0) bytes.append((const char*)p.extra_bytes, (size_t)p.extra_bytes_count);
  return bytes;
}

std::string hex(const std::string& bytes) {
  std::string text;
  char digits[4];
  for (unsigned char c : bytes) {
    snprintf(digits, sizeof(digits), "%02x ", c);
    text += digits;
  }
  return text;
}

std::vector<std::string> read_memory(const Block& block, U32 threads, U32 mask, const std::vector<U32>& seeks) {
  ByteStreamInArrayLE in((const U8*)block.bytes.data(), (I64)block.bytes.size());
  LASreadPoint reader(mask);
  reader.set_threads(threads);
  reader.set_point_count(block.shape.count);
  testpoints::Point target(block.shape.format, block.length);
  LASpoint& point = target.point;
  std::vector<std::string> seen;
  if (!reader.setup(block.vembra->num_items, block.vembra->items, block.vembra.get()) || !reader.init(&in)) return seen;
  U64 current = 0;
  size_t next_seek = 0;
  for (U32 step = 0; current < block.shape.count; step++) {
    if (step % 400 == 399 && next_seek < seeks.size()) {
      const U32 to = seeks[next_seek++];
      if (!reader.seek(current, to)) {
        seen.push_back("seek failed");
        break;
      }
      current = to;
    }
    // What a caller may do to its point: mark it, colour it.
    point.is_deleted = (U8)(step % 3 == 0);
    point.rgb[3] = (U16)(step * 7);
    point.rgb[0] = (U16)(step * 5);
    if (!reader.read(point.item_data)) {
      seen.push_back(std::string("failed: ") + (reader.get_error() ? reader.get_error() : "(none)"));
      break;
    }
    seen.push_back(memory_of(point));
    current++;
    if (threads > 1 && step == 0 && !reader.decoding_ahead()) seen.push_back("not decoded ahead");
  }
  return seen;
}

TEST_P(LayeredThreads, EveryByteOfThePointIsAsOnOneThread) {
  const MaskCase& c = GetParam();
  const Block block = testpoints::write_block(BlockShape(c.shape).threads(1));
  std::mt19937 random(3);
  std::vector<U32> seeks;
  for (int k = 0; k < 12; k++) seeks.push_back((U32)(random() % block.shape.count));
  for (const std::vector<U32>& s : {std::vector<U32>{}, seeks}) {
    SCOPED_TRACE(s.empty() ? "in order" : "with seeks");
    const std::vector<std::string> one = read_memory(block, 1, c.mask, s);
    const std::vector<std::string> four = read_memory(block, 4, c.mask, s);
    ASSERT_FALSE(one.empty());
    ASSERT_EQ(four.size(), one.size());
    for (size_t i = 0; i < one.size(); i++) ASSERT_EQ(hex(four[i]), hex(one[i])) << "read " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Masks, LayeredThreads,
    ::testing::Values(MaskCase{"all_6", BlockShape(6, 3000).layered(3).chunks(700).item_coders(), LAS_SELECTIVE_ALL},
                      MaskCase{"z_7", BlockShape(7, 3000).layered(4).chunks(700).item_coders(), LAS_SELECTIVE_Z},
                      MaskCase{"z_class_8_extra", BlockShape(8, 3000).extra(3).layered(3).chunks(700).item_coders(),
                               LAS_SELECTIVE_Z | LAS_SELECTIVE_CLASSIFICATION | (1u << 17)},
                      MaskCase{"rgb_no_nir_10", BlockShape(10, 2000).extra(1).layered(4).chunks(600).item_coders(),
                               LAS_SELECTIVE_RGB | LAS_SELECTIVE_GPS_TIME},
                      MaskCase{"nothing_10", BlockShape(10, 2000).layered(3).chunks(600).item_coders(), 0}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

}  // namespace
