// A filter and a transform applied while reading 5 million format-1 points:
// once given to the LAS reader as the command line gives them
// ("-keep_class 2 -translate_xyz 1 2 3"), once stored as a filter layer and a
// transform layer of the point file's layer file and applied by LASapply
// around the same reader. The files are written once into the temporary
// directory by the independent fixtures. Each reports ns per point read from
// the file; the layered read should cost at most 1.5 times the plain one.
//
// Then the coded layers one at a time (intensity, classification, user data,
// RGB, NIR), each in a layer file of its own in a directory of its own,
// against a layer file whose one layer changes nothing per point: the
// difference is what applying the layer costs, at most 30 ns per point.
// These layers are written by the layer kinds themselves, from values that
// vary as scanned values do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "bench/block_file.hpp"
#include "core/bytestreamout_array.hpp"
#include "core/lasheader.hpp"
#include "filters/lasfilter.hpp"
#include "formats/lasreader_las.hpp"
#include "layers/lasapply.hpp"
#include "layers/laslayer_attribute.hpp"
#include "layers/laslayer_colour.hpp"
#include "layers/laslayer_structural.hpp"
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
    {
      BlockFile out(path, built.bytes);
      for (uint32_t i = 0; i < POINTS; i++) {
        lasfix::Point p;
        p.X = (int32_t)(i % 100000);
        p.Y = (int32_t)(i / 100000);
        p.Z = (int32_t)(i % 977);
        p.intensity = (uint16_t)i;
        p.classification = (uint8_t)(i % 4);
        p.gps_time = i * 0.001;
        out.add(lasfix::encode_point(p, 1, 28));
      }
    }
    layfix::LayFile lay = layfix::for_las(built);
    lay.layers = {layfix::filter(FILTER), layfix::transform(TRANSFORM)};
    BlockFile("/tmp/lasapply_bench_format1.lay", lay.bytes());
    return path;
  }();
  return name;
}

template <typename Open>
void read_file(benchmark::State& state, Open open, I64 points_kept = POINTS / 4) {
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
  if (kept != points_kept) state.SkipWithError("wrong points kept");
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

// ------------------------------------------------------------ coded layers

// Values that drift as scanned ones do: a step of -range to +range from the
// last value, kept within 16 bits.
struct Drift {
  U32 state = 12345;
  I32 value = 30000;
  U16 next(I32 range) {
    state = state * 1103515245u + 12345u;
    value += (I32)((state >> 16) % (U32)(2 * range + 1)) - range;
    if (value < 0) value = -value;
    if (value > 65535) value = 131070 - value;
    return (U16)value;
  }
};

struct CodedLayer {
  const char* name;
  std::unique_ptr<LASlayer> (*make)(LASheader* header);
  // The changed value of point i.
  void (*change)(U32 i, LASpoint& point, Drift& drift);
};

template <class Kind>
std::unique_ptr<LASlayer> make_plain(LASheader* header) {
  return std::make_unique<Kind>(header);
}

// Runs of one class, as ground, vegetation and buildings come.
U8 class_of(U32 i) {
  static const U8 classes[8] = {2, 2, 2, 1, 5, 5, 6, 2};
  return classes[(i / 23) % 8];
}

const CodedLayer CODED_LAYERS[] = {
    {"intensity", make_plain<LASlayerReplaceIntensityCompressed>,
     [](U32, LASpoint& p, Drift& d) { p.intensity = (U16)(d.next(300) >> 4); }},
    {"classification_raw", make_plain<LASlayerReplaceClassificationRaw>,
     [](U32 i, LASpoint& p, Drift&) { p.set_classification(class_of(i)); }},
    {"classification", make_plain<LASlayerReplaceClassificationCompressed>,
     [](U32 i, LASpoint& p, Drift&) { p.set_classification(class_of(i)); }},
    {"user_data", make_plain<LASlayerReplaceUserDataCompressed>,
     [](U32 i, LASpoint& p, Drift&) { p.user_data = (U8)((i / 500) % 40); }},
    // Colours of 8-bit imagery in the upper bytes, as colourised points
    // mostly carry them.
    {"rgb", make_plain<LASlayerAddRGBCompressed>,
     [](U32, LASpoint& p, Drift& d) {
       const U32 red = d.next(700) >> 8;
       p.rgb[0] = (U16)(red << 8);
       p.rgb[1] = (U16)((red / 2 + 40) << 8);
       p.rgb[2] = (U16)((red / 3 + 20) << 8);
     }},
    {"nir", make_plain<LASlayerAddNIRCompressed>, [](U32, LASpoint& p, Drift& d) { p.rgb[3] = d.next(700) & 0xFF00; }},
};

// The directory of a layer file for the point file, made once: the layer
// the kind writes over the points of the file (return 1 of 1, class i mod
// 4), or a layer that changes nothing per point.
std::string layer_directory(const char* name, const CodedLayer* kind) {
  const std::string directory = std::string("/tmp/lasapply_bench_") + name;
  mkdir(directory.c_str(), 0755);
  lasfix::LasFile f;
  f.header.point_data_format = 1;
  f.header.number_of_point_records = POINTS;
  layfix::LayFile lay = layfix::for_las(f.build());
  lay.header.num_layers = 1;
  std::string bytes = lay.bytes();
  LASheader header;
  std::unique_ptr<LASlayer> layer =
      kind ? kind->make(&header) : std::make_unique<LASlayerChangeHeader>(&header, 0, nullptr);
  ByteStreamOutArrayLE out(1 << 20);
  LASpoint as_read;
  LASpointModified changed;
  as_read.init(&header, (U8)1, (U16)28);
  changed.init(&header, (U8)1, (U16)28);
  changed.original = &as_read;
  Drift drift;
  layer->init(&out);
  for (U32 i = 0; i < POINTS; i++) {
    as_read.set_classification((U8)(i % 4));
    static_cast<LASpoint&>(changed) = as_read;
    if (kind) kind->change(i, changed, drift);
    layer->write_point(&changed);
  }
  layer->done(&out);
  bytes.append((const char*)out.getData(), (size_t)out.getSize());
  FILE* file = fopen((directory + "/lasapply_bench_format1.lay").c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
  return directory;
}

void read_with_layer(benchmark::State& state, const std::string& directory) {
  read_file(
      state,
      [&](const std::string& name, auto read) {
        LASreaderLAS* reader = new LASreaderLAS(nullptr);
        LASapply apply(nullptr);
        apply.add_directory(directory.c_str());
        if (!reader->open(name.c_str()) || !apply.open(name.c_str(), reader, 65536)) {
          delete reader;
          return false;
        }
        if (!apply.load_layers(I32_MAX)) {
          delete reader;
          return false;
        }
        read(apply);
        apply.close();
        return true;
      },
      POINTS);
}

void BM_layer_changing_nothing(benchmark::State& state) {
  static const std::string directory = layer_directory("nothing", nullptr);
  read_with_layer(state, directory);
}
// The machine's other work only ever adds time: the least of the runs is the
// figure to compare.
double least(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

BENCHMARK(BM_layer_changing_nothing)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true);

const bool registered = [] {
  for (const CodedLayer& kind : CODED_LAYERS) {
    benchmark::RegisterBenchmark((std::string("BM_coded_layer_") + kind.name).c_str(),
                                 [&kind](benchmark::State& state) {
                                   static std::map<const CodedLayer*, std::string> directories;
                                   if (!directories.count(&kind)) directories[&kind] = layer_directory(kind.name, &kind);
                                   read_with_layer(state, directories[&kind]);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(9)
        ->ComputeStatistics("min", least)
        ->ReportAggregatesOnly(true);
  }
  return true;
}();

}  // namespace
