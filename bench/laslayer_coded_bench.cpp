// The coded coordinate, flag and LAS 1.4 layers applied to 2 million points:
// decoding one layer alone from memory (read_point per point), and reading a
// format-1 LAS file through LASapply with that one layer, beside the same
// file read through LASapply with no coded layer. Each reports ns per point,
// the least of nine runs; a layer should cost at most 30 ns per point. The
// files are written once into the temporary directory by our LAS writer and
// our layer writers.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bytestreamin_array.hpp"
#include "core/bytestreamout_array.hpp"
#include "core/bytestreamout_file.hpp"
#include "formats/lasreader_las.hpp"
#include "formats/laswriter_las.hpp"
#include "layers/lasapply.hpp"
#include "layers/laslayer_coordinate.hpp"
#include "layers/laslayer_flag.hpp"
#include "layers/laslayer_structural.hpp"
#include "layers/laslayerfile.hpp"

namespace {

constexpr U32 POINTS = 2000000;
const std::string DIRECTORY = "/tmp/laslayer_coded_bench";
const std::string POINT_FILE = DIRECTORY + "/points.las";

// Point i as read: runs of returns, a slowly rising Z.
void as_read(U32 i, LASpoint& p) {
  p.X = (I32)(i % 100000);
  p.Y = (I32)(i / 100000);
  p.Z = (I32)(i % 977);
  p.set_return_number((U8)(1 + i % 3));
  p.set_number_of_returns(3);
  p.set_classification((U8)(i % 4));
}

struct Kind {
  const char* name;
  std::function<LASlayer*(LASheader*)> make;
  void (*change)(U32 i, LASpoint& p);
};

// The kinds with changes of the size real edits have: small coordinate
// shifts with noise, flags in runs, LAS 1.4 values that vary.
const Kind KINDS[] = {
    {"none", [](LASheader* h) { return new LASlayerChangeHeader(h); }, [](U32, LASpoint&) {}},
    {"replace_z", [](LASheader* h) { return new LASlayerReplaceZCompressed(h); },
     [](U32 i, LASpoint& p) { p.Z = (I32)(i % 977) + (I32)(i * 2654435761u >> 28); }},
    {"diff_xy", [](LASheader* h) { return new LASlayerDiffXYCompressed(h); },
     [](U32 i, LASpoint& p) {
       p.X += 30 + (I32)(i * 2654435761u >> 29);
       p.Y -= 12;
     }},
    {"diff_z", [](LASheader* h) { return new LASlayerDiffZCompressed(h); },
     [](U32 i, LASpoint& p) { p.Z += (I32)(i * 2654435761u >> 27) - 16; }},
    {"diff_xyz", [](LASheader* h) { return new LASlayerDiffXYZCompressed(h); },
     [](U32 i, LASpoint& p) {
       p.X += 30 + (I32)(i * 2654435761u >> 29);
       p.Y -= 12;
       p.Z += (I32)(i * 2246822519u >> 27) - 16;
     }},
    {"withheld", [](LASheader* h) { return new LASlayerReplaceWithheldFlagCompressed(h); },
     [](U32 i, LASpoint& p) { p.set_withheld_flag((i / 100) % 7 == 0); }},
    {"las14", [](LASheader* h) { return new LASlayerReplaceExtendedLAS14AttributesCompressed(h); },
     [](U32 i, LASpoint& p) {
       p.extended_scan_angle = (I16)((i % 5000) - 2500);
       p.set_extended_return_number((U8)(1 + i % 3));
       p.set_extended_number_of_returns(3);
       p.extended_classification = (U8)(i % 4 == 0 ? 2 : 6);
       p.set_extended_scanner_channel((U8)((i / 1000) % 4));
     }},
};

const Kind& kind(int k) { return KINDS[k]; }

std::string directory_of(const Kind& kind) { return DIRECTORY + "/" + kind.name; }

// Writes the layer of `kind` over every point into `stream` (direct).
bool write_layer(const Kind& kind, LASheader& header, ByteStreamOut* stream) {
  std::unique_ptr<LASlayer> layer(kind.make(&header));
  LASpoint read;
  LASpointModified changed;
  if (!read.init(&header, (U8)1, (U16)28) || !changed.init(&header, (U8)1, (U16)28)) return false;
  changed.original = &read;
  if (!layer->init(stream)) return false;
  for (U32 i = 0; i < POINTS; i++) {
    as_read(i, read);
    static_cast<LASpoint&>(changed) = read;
    kind.change(i, changed);
    if (!layer->write_point(&changed)) return false;
  }
  return layer->done(stream);
}

void as_point_file_header(LASheader& header) {
  header.point_data_format = 1;
  header.point_data_record_length = 28;
}

// The point file, and beside it in a directory per kind its layer file.
void make_files() {
  static const bool made = [] {
    mkdir(DIRECTORY.c_str(), 0755);
    LASheader header;
    as_point_file_header(header);
    LASwriterLAS writer;
    if (!writer.open(POINT_FILE.c_str(), &header)) return false;
    LASpoint point;
    if (!point.init(&header, (U8)1, (U16)28)) return false;
    for (U32 i = 0; i < POINTS; i++) {
      as_read(i, point);
      writer.write_point(&point);
      writer.update_inventory(&point);
    }
    writer.update_header(&header, true);
    writer.close();
    for (const Kind& kind : KINDS) {
      mkdir(directory_of(kind).c_str(), 0755);
      FILE* file = fopen((directory_of(kind) + "/points.lay").c_str(), "wb+");
      if (file == nullptr) return false;
      ByteStreamOutFileLE stream(file);
      LASheader copy;
      as_point_file_header(copy);
      LASreaderLAS reader(nullptr);
      if (!reader.open(POINT_FILE.c_str())) return false;
      LASlayerFileHeader file_header;
      const bool written = file_header.save(&stream, &reader.header, 1) && write_layer(kind, copy, &stream);
      reader.close();
      fclose(file);
      if (!written) return false;
    }
    return true;
  }();
  if (!made) abort();
}

void report(benchmark::State& state) {
  state.counters["ns/point"] = benchmark::Counter((double)state.iterations() * POINTS,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One layer's read_point over every point, its record in memory.
void BM_decode(benchmark::State& state) {
  const Kind& k = kind((int)state.range(0));
  state.SetLabel(k.name);
  LASheader header;
  as_point_file_header(header);
  ByteStreamOutArrayLE out(1 << 20);
  if (!write_layer(k, header, &out)) {
    state.SkipWithError("write");
    return;
  }
  LASpoint point;
  if (!point.init(&header, (U8)1, (U16)28)) return;
  I64 sum = 0;
  for (auto _ : state) {
    ByteStreamInArrayLE in(out.getData(), out.getSize());
    LASlayer scratch(&header, 0, nullptr);
    std::unique_ptr<LASlayer> layer(scratch.load(&in));
    if (!layer || !layer->init(&in)) {
      state.SkipWithError("load");
      return;
    }
    for (U32 i = 0; i < POINTS; i++) {
      as_read(i, point);
      layer->read_point(&point);
      sum += point.X + point.Z + point.class_byte + point.extended_return_byte;
    }
    layer->done(&in);
  }
  benchmark::DoNotOptimize(sum);
  report(state);
}

// The point file read through LASapply with the kind's layer file.
void BM_apply(benchmark::State& state) {
  make_files();
  const Kind& k = kind((int)state.range(0));
  state.SetLabel(k.name);
  I64 sum = 0;
  for (auto _ : state) {
    LASreaderLAS* reader = new LASreaderLAS(nullptr);
    LASapply apply(nullptr);
    apply.add_directory(directory_of(k).c_str());
    if (!reader->open(POINT_FILE.c_str()) || !apply.open(POINT_FILE.c_str(), reader, 65536)) {
      delete reader;
      state.SkipWithError("open");
      return;
    }
    if (!apply.load_layers(I32_MAX)) {
      delete reader;  // given back
      state.SkipWithError("load");
      return;
    }
    U32 count = 0;
    while (apply.read_point()) {
      sum += apply.point.X + apply.point.Z + apply.point.class_byte + apply.point.extended_return_byte;
      count++;
    }
    apply.close();
    if (count != POINTS) state.SkipWithError("points");
  }
  benchmark::DoNotOptimize(sum);
  report(state);
}

// The machine's other work only adds time: the least of nine runs counts.
double least(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

BENCHMARK(BM_decode)
    ->DenseRange(1, 6)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_apply)
    ->DenseRange(0, 6)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true);

}  // namespace
