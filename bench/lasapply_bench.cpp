// A filter and a transform applied while reading 5 million format-1 points:
// once given to the LAS reader as the command line gives them
// ("-keep_class 2 -translate_xyz 1 2 3"), once stored as a filter layer and a
// transform layer of the point file's layer file and applied by LASapply
// around the same reader. The files are written once into the temporary
// directory by the independent fixtures. Each reports ns per point read from
// the file; the layered read should cost at most 1.5 times the plain one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "filters/lasfilter.hpp"
#include "formats/lasreader_las.hpp"
#include "layers/lasapply.hpp"
#include "support/las_fixture.hpp"
#include "support/lay_fixture.hpp"
#include "transforms/lastransform.hpp"

namespace {

constexpr uint32_t POINTS = 5000000;
const char* const FILTER = "-keep_class 2";
const char* const TRANSFORM = "-translate_xyz 1 2 3";

// The point file, and beside it its layer file with the two layers.
const std::string& file_name() {
  static const std::string name = [] {
    const std::string path = "/tmp/lasapply_bench_format1.las";
    lasfix::LasFile f;
    f.header.point_data_format = 1;
    f.header.number_of_point_records = POINTS;
    f.header.number_of_points_by_return = {{POINTS, 0, 0, 0, 0}};
    f.header.min_x = f.header.min_y = f.header.min_z = 0;
    f.header.max_x = f.header.max_y = f.header.max_z = 1000;
    f.point_data = "";
    const lasfix::Built built = f.build();
    FILE* out = fopen(path.c_str(), "wb");
    fwrite(built.bytes.data(), 1, built.bytes.size(), out);
    std::string block;
    for (uint32_t i = 0; i < POINTS; i++) {
      lasfix::Point p;
      p.X = (int32_t)(i % 100000);
      p.Y = (int32_t)(i / 100000);
      p.Z = (int32_t)(i % 977);
      p.intensity = (uint16_t)i;
      p.classification = (uint8_t)(i % 4);
      p.gps_time = i * 0.001;
      block += lasfix::encode_point(p, 1, 28);
      if (block.size() >= (1 << 22)) {
        fwrite(block.data(), 1, block.size(), out);
        block.clear();
      }
    }
    fwrite(block.data(), 1, block.size(), out);
    fclose(out);
    layfix::LayFile lay = layfix::for_las(built);
    lay.layers = {layfix::filter(FILTER), layfix::transform(TRANSFORM)};
    const std::string lay_bytes = lay.bytes();
    out = fopen("/tmp/lasapply_bench_format1.lay", "wb");
    fwrite(lay_bytes.data(), 1, lay_bytes.size(), out);
    fclose(out);
    return path;
  }();
  return name;
}

template <typename Open>
void read_file(benchmark::State& state, Open open) {
  const std::string& name = file_name();
  I64 kept = 0;
  for (auto _ : state) {
    I64 sum = 0;
    kept = 0;
    if (!open(name, [&](LASreader& reader) {
          while (reader.read_point()) {
            sum += reader.point.X;
            kept++;
          }
        })) {
      state.SkipWithError("open");
      return;
    }
    benchmark::DoNotOptimize(sum);
  }
  if (kept != POINTS / 4) state.SkipWithError("wrong points kept");
  state.counters["ns/point"] =
      benchmark::Counter((double)state.iterations() * POINTS, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_command_line_options(benchmark::State& state) {
  read_file(state, [](const std::string& name, auto read) {
    LASfilter filter;
    LAStransform transform;
    if (!filter.parse(FILTER) || !transform.parse(TRANSFORM)) return false;
    LASreaderLAS reader(nullptr);
    if (!reader.open(name.c_str())) return false;
    reader.set_filter(&filter);
    reader.set_transform(&transform);
    read(reader);
    reader.close();
    return true;
  });
}

void BM_filter_and_transform_layers(benchmark::State& state) {
  read_file(state, [](const std::string& name, auto read) {
    LASreaderLAS* reader = new LASreaderLAS(nullptr);
    LASapply apply(nullptr);
    if (!reader->open(name.c_str()) || !apply.open(name.c_str(), reader, 65536)) {
      delete reader;
      return false;
    }
    if (!apply.load_layers(I32_MAX)) {
      delete reader;  // given back
      return false;
    }
    read(apply);
    apply.close();
    return true;
  });
}

BENCHMARK(BM_command_line_options)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_filter_and_transform_layers)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
