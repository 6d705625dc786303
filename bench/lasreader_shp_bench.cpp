// Reading a PointZ shapefile of 10 million records (x, y, z and M, as GIS
// programs write survey points) from the page cache through
// LASreaderSHP::read_point: the open with its walk over the records for
// their box, the record headers and contents, and the quantising. Once as the
// tools open and read it, and once the open alone. The file is written once
// into the temporary directory by the independent shapefile builder; the
// warm-up reads it into the cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/block_file.hpp"
#include "formats/lasreader_shp.hpp"
#include "support/shp_fixture.hpp"

namespace {

constexpr I64 RECORDS = 10000000;

const std::string& file_name() {
  static const std::string name = [] {
    const std::string path = "/tmp/lasreader_shp_bench_10m.shp";
    shpfix::File f;
    f.shape_type = 11;
    const shpfix::Record first = shpfix::point(11, 0, 0, 0);
    const I64 record_bytes = (I64)shpfix::record_bytes(first, 1).size();
    f.file_length = (int32_t)((100 + RECORDS * record_bytes) / 2);
    f.box = std::array<double, 8>{500000, 4000000, 500999.75, 4000624.75, 0, 122, 0, 0};
    BlockFile out(path, f.bytes());
    for (I64 i = 0; i < RECORDS; i++) {
      const shpfix::Record r = shpfix::point(11, 500000.0 + (double)(i % 4000) * 0.25,
                                             4000000.0 + (double)(i / 4000) * 0.25, (double)(i % 977) * 0.125);
      out.add(shpfix::record_bytes(r, (int32_t)(i + 1)));
    }
    return path;
  }();
  return name;
}

void BM_read_pointz_shapefile(benchmark::State& state) {
  const std::string& name = file_name();
  const bool read = state.range(0) != 0;
  for (auto _ : state) {
    LASreaderSHP reader(nullptr);
    if (!reader.open(name.c_str())) {
      state.SkipWithError("open");
      return;
    }
    I64 sum = 0;
    while (read && reader.read_point()) sum += reader.point.X + reader.point.Z;
    benchmark::DoNotOptimize(sum);
    if (read && reader.points_read != RECORDS) state.SkipWithError("short read");
    reader.close();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * RECORDS);
}

}  // namespace

// Arg 1: open and read every point, 0: the open alone.
BENCHMARK(BM_read_pointz_shapefile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->UseRealTime();
