// Chunks encoded and decoded on worker threads: the bytes written and the
// points, errors and seeks read are those of one thread, for any number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

INSTANTIATE_TEST_SUITE_P(
    Blocks, ChunkThreads,
    ::testing::Values(Case{"fixed", BlockShape(1, 20000).chunks(1000).item_coders()},
                      Case{"last_chunk_full", BlockShape(1, 6000).chunks(1000).item_coders()},
                      Case{"one_point_chunks", BlockShape(0, 300).chunks(1).item_coders()},
                      Case{"extra_bytes", BlockShape(3, 9000).extra(3).chunks(700).item_coders()},
                      Case{"waves", BlockShape(5, 5000).chunks(1000).item_coders()},
                      Case{"adaptive", BlockShape(1, 8000).adaptive({1, 2, 1000, 2500, 2501, 7000}).item_coders()},
                      Case{"unseekable_output", BlockShape(2, 3000).chunks(400).unseekable().item_coders()},
                      Case{"test_coder", BlockShape(1, 5000).chunks(300)},
                      Case{"no_points", BlockShape(1, 0).item_coders()}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
