// Reading a binary little-endian PLY file of 10 million vertices (float x, y,
// z, uchar red, green, blue, as scanners and photogrammetry export them) from
// the page cache through LASreaderPLY::read_point: the header parse, the
// record blocks, the per-property decoding and the quantising. Once as the
// tools open it, with the populate pass that reads the file a first time for
// the header, and once without it. The file is written once into the
// temporary directory by the independent PLY builder; the warm-up reads it
// into the cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/block_file.hpp"
#include "formats/lasreader_ply.hpp"
#include "support/ply_fixture.hpp"

namespace {

constexpr I64 VERTICES = 10000000;

const std::string& file_name() {
  static const std::string name = [] {
    const std::string path = "/tmp/lasreader_ply_bench_10m.ply";
    plyfix::File f;
    f.form = plyfix::Form::BINARY_LE;
    f.properties = {{"float", "x"},   {"float", "y"},     {"float", "z"},
                    {"uchar", "red"}, {"uchar", "green"}, {"uchar", "blue"}};
    f.vertex_count = VERTICES;
    BlockFile out(path, f.header());
    for (I64 i = 0; i < VERTICES; i++) {
      std::string block;
      block += plyfix::encode("float", 1000.0 + (double)(i % 4000) * 0.25, false);
      block += plyfix::encode("float", 2000.0 + (double)(i / 4000) * 0.25, false);
      block += plyfix::encode("float", (double)(i % 977) * 0.125, false);
      block += plyfix::encode("uchar", (double)(i & 0xFF), false);
      block += plyfix::encode("uchar", (double)((i >> 8) & 0xFF), false);
      block += plyfix::encode("uchar", (double)((i >> 16) & 0xFF), false);
      out.add(block);
    }
    return path;
  }();
  return name;
}

void BM_read_binary_ply(benchmark::State& state) {
  const std::string& name = file_name();
  const bool populate = state.range(0) != 0;
  for (auto _ : state) {
    LASreaderPLY reader(nullptr);
    if (!reader.open(name.c_str(), 0, populate)) {
      state.SkipWithError("open");
      return;
    }
    I64 sum = 0;
    while (reader.read_point()) sum += reader.point.X + reader.point.rgb[0];
    benchmark::DoNotOptimize(sum);
    if (reader.points_read != VERTICES) state.SkipWithError("short read");
    reader.close();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * VERTICES);
}

}  // namespace

// Arg 1: with the populate pass (the file read twice), 0: without.
BENCHMARK(BM_read_binary_ply)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->UseRealTime();
