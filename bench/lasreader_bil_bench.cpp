// Reading a 4000 x 4000 float32 BIL raster from the page cache: the prescan
// that open makes, one reading pass after reopen, and what a voxel run of the
// tool asks for (open with its prescan, then two passes). Cells per second;
// every 97th cell holds the nodata value. The files come from the independent
// raster fixture builder and are written once into the temporary directory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/lasreader_bil.hpp"
#include "support/raster_fixture.hpp"

namespace {

constexpr int SIDE = 4000;
constexpr int64_t CELLS = (int64_t)SIDE * SIDE;

const std::string& bil_name() {
  static const std::string name = [] {
    const std::string stem = "/tmp/lasreader_bil_bench";
    std::vector<double> values((size_t)CELLS);
    for (int64_t c = 0; c < CELLS; c++) values[(size_t)c] = c % 97 == 0 ? -9999 : 100 + (double)(c % 5003) * 0.25;
    const std::string cells = rasterfix::bil_cells(rasterfix::F32, values);
    const std::string hdr = "ncols 4000\nnrows 4000\nnbands 1\nnbits 32\npixeltype float\nbyteorder I\n";
    const std::string blw = rasterfix::world_file(1, -1, 500000.5, 4003999.5);
    for (const auto& [extension, bytes] :
         std::vector<std::pair<std::string, const std::string*>>{{".bil", &cells}, {".hdr", &hdr}, {".blw", &blw}}) {
      FILE* out = fopen((stem + extension).c_str(), "wb");
      fwrite(bytes->data(), 1, bytes->size(), out);
      fclose(out);
    }
    return stem + ".bil";
  }();
  return name;
}

int64_t read_pass(LASreaderBIL& reader) {
  int64_t sum = 0;
  while (reader.read_point()) sum += reader.point.Z;
  return sum;
}

void BM_bil_prescan(benchmark::State& state) {
  const std::string& name = bil_name();
  for (auto _ : state) {
    LASreaderBIL reader(nullptr);
    if (!reader.open(name.c_str())) state.SkipWithError("open");
    benchmark::DoNotOptimize(reader.points_expected);
  }
  state.SetItemsProcessed(state.iterations() * CELLS);
}

void BM_bil_read_pass(benchmark::State& state) {
  const std::string& name = bil_name();
  LASreaderBIL reader(nullptr);
  if (!reader.open(name.c_str())) state.SkipWithError("open");
  for (auto _ : state) {
    if (!reader.reopen(name.c_str())) state.SkipWithError("reopen");
    benchmark::DoNotOptimize(read_pass(reader));
    reader.close();
  }
  state.SetItemsProcessed(state.iterations() * CELLS);
}

// The prescan and two passes: the cells of the raster once per iteration.
void BM_bil_prescan_and_two_passes(benchmark::State& state) {
  const std::string& name = bil_name();
  for (auto _ : state) {
    LASreaderBIL reader(nullptr);
    if (!reader.open(name.c_str())) state.SkipWithError("open");
    benchmark::DoNotOptimize(read_pass(reader));
    reader.close();
    if (!reader.reopen(name.c_str())) state.SkipWithError("reopen");
    benchmark::DoNotOptimize(read_pass(reader));
    reader.close();
  }
  state.SetItemsProcessed(state.iterations() * CELLS);
}

BENCHMARK(BM_bil_prescan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_bil_read_pass)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_bil_prescan_and_two_passes)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace
