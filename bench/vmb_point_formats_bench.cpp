// Compressing and decompressing the points of formats 1 and 3 (pointwise
// chunks, items of version 2) and 6, 7 and 8 (layered chunks, version 3)
// through the chunked point writer and reader, one thread, on the generated
// airborne strip of make_sample: format 3 and 7 add colour that varies
// smoothly over the ground, 8 near infrared too; formats 6 to 8 fly the lines
// one way on scanner channel 0 and the other way on channel 1. The layered
// formats are also decoded with the field masks of a filter on z and of one
// on z and classification. Reports points per second; setup prints each
// format's compressed size and a digest of its bytes, so that two builds can
// be compared for identical output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "bench/sample_strip.hpp"
#include "compressor/lasreadpoint.hpp"
#include "compressor/laswritepoint.hpp"
#include "core/bytestreamin_array.hpp"
#include "core/bytestreamout_array.hpp"
#include "core/laspoint.hpp"
#include "core/lasreader.hpp"

namespace {

constexpr U32 POINTS = 2000000;
constexpr U32 SAMPLE_RECORD = 28;

const std::vector<U8>& strip() {
  static const std::vector<U8> records = sample_strip_records(POINTS, "vmb_point_formats_bench");
  return records;
}

U16 record_size(U8 format) {
  switch (format) {
    case 1:
      return 28;
    case 3:
      return 34;
    case 6:
      return 30;
    case 7:
      return 36;
    case 8:
      return 38;
  }
  return 0;
}

// Colour of a strip point: roofs reddish, trees green, the ground shaded.
void colour_of(const U8* s, U16 rgbn[4]) {
  I32 xy[2];
  memcpy(xy, s, 8);
  const U8 classification = s[15] & 31;
  const double x = xy[0] * 0.01, y = xy[1] * 0.01;
  const double shade = 0.5 + 0.25 * std::sin(x / 13.0) + 0.2 * std::cos(y / 17.0);
  const int noise = (int)((xy[0] * 7919u + xy[1] * 104729u) % 9) - 4;
  rgbn[0] = (U16)(std::clamp((int)(shade * (classification == 6 ? 180 : 90)) + noise, 0, 255) * 256);
  rgbn[1] = (U16)(std::clamp((int)(shade * (classification == 5 ? 160 : 120)) + noise, 0, 255) * 256);
  rgbn[2] = (U16)(std::clamp((int)(shade * 70) + noise, 0, 255) * 256);
  rgbn[3] = (U16)(std::clamp((int)(shade * (classification == 5 ? 220 : 60)) + noise, 0, 255) * 256);
}

// The strip as LAS records of `format`.
std::vector<U8> records_of(U8 format) {
  const std::vector<U8>& sample = strip();
  const size_t count = sample.size() / SAMPLE_RECORD;
  const U16 size = record_size(format);
  std::vector<U8> out(count * size, 0);
  for (size_t i = 0; i < count; i++) {
    const U8* s = &sample[i * SAMPLE_RECORD];
    U8* r = &out[i * size];
    U16 rgbn[4];
    colour_of(s, rgbn);
    if (format < 6) {
      memcpy(r, s, SAMPLE_RECORD);
      if (format == 3) memcpy(r + 28, rgbn, 6);
      continue;
    }
    strip_record_as_point14(s, r);
    if (format >= 7) memcpy(r + 30, rgbn, format == 8 ? 8 : 6);
  }
  return out;
}

// One format: its point layout, its compressor description, and the points as
// images of the point memory the items cover, read from the records by the
// raw point reader.
struct Format {
  explicit Format(U8 format) : format(format) {
    point.init(&scaling, nullptr, format, record_size(format));
    vembra.setup(point.num_items, point.items, format >= 6 ? Vembra::LAYERED_CHUNKED : Vembra::POINTWISE_CHUNKED);
    vembra.request_version(format >= 6 ? 3 : 2);
    U8* base = (U8*)&point.X;
    image_size = (U32)((U8*)point.rgb - base + sizeof(point.rgb));
    for (U32 i = 0; i < point.num_items; i++) offsets.push_back((U32)(point.item_data[i] - base));

    const std::vector<U8> records = records_of(format);
    LASreadPoint raw;
    ByteStreamInArrayLE in(records.data(), (I64)records.size());
    if (!raw.setup(point.num_items, point.items, nullptr) || !raw.init(&in)) return;
    count = records.size() / record_size(format);
    images.resize(count * image_size);
    for (size_t i = 0; i < count; i++) {
      if (!raw.read(point.item_data)) {
        count = 0;
        return;
      }
      memcpy(&images[i * image_size], base, image_size);
    }
  }

  bool compress(ByteStreamOutArrayLE& out) const {
    LASwritePoint writer;
    out.seek(0);
    if (!writer.setup(vembra.num_items, vembra.items, &vembra) || !writer.init(&out)) return false;
    const U8* item[8];
    for (size_t p = 0; p < count; p++) {
      const U8* image = &images[p * image_size];
      for (size_t i = 0; i < offsets.size(); i++) item[i] = image + offsets[i];
      if (!writer.write(item)) return false;
    }
    return writer.done();
  }

  U8 format;
  LASscaling scaling;
  LASpoint point;
  Vembra vembra;
  U32 image_size = 0;
  std::vector<U32> offsets;
  std::vector<U8> images;
  size_t count = 0;
};

// FNV-1a, 64 bits.
U64 digest(const U8* bytes, size_t size) {
  U64 h = 14695981039346656037ull;
  for (size_t i = 0; i < size; i++) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

// The formats and their compressed bytes, made once.
struct Prepared {
  std::unique_ptr<Format> format;
  std::vector<U8> compressed;
};

Prepared& prepared(U8 format) {
  static std::map<U8, Prepared> all;
  Prepared& p = all[format];
  if (p.format) return p;
  p.format = std::make_unique<Format>(format);
  if (p.format->count != POINTS) return p;
  ByteStreamOutArrayLE out((I64)POINTS * 40);
  if (!p.format->compress(out)) return p;
  p.compressed.assign(out.getData(), out.getData() + out.getSize());
  fprintf(stderr, "format %d: %zu bytes (%.4f of the records), digest %016llx\n", format, p.compressed.size(),
          (double)p.compressed.size() / ((double)POINTS * record_size(format)),
          (unsigned long long)digest(p.compressed.data(), p.compressed.size()));
  return p;
}

void BM_encode(benchmark::State& state) {
  Prepared& p = prepared((U8)state.range(0));
  if (p.compressed.empty()) {
    state.SkipWithError("no points");
    return;
  }
  ByteStreamOutArrayLE out((I64)p.compressed.size() + 4096);
  bool ok = true;
  for (auto _ : state) ok = p.format->compress(out);
  if (!ok || out.getSize() != (I64)p.compressed.size() ||
      memcmp(out.getData(), p.compressed.data(), p.compressed.size()) != 0)
    state.SkipWithError("compressed bytes differ");
  state.SetItemsProcessed((int64_t)state.iterations() * POINTS);
}

// Arguments: format and the field mask of the decoder.
void BM_decode(benchmark::State& state) {
  Prepared& p = prepared((U8)state.range(0));
  if (p.compressed.empty()) {
    state.SkipWithError("no points");
    return;
  }
  Format& f = *p.format;
  const U32 mask = (U32)state.range(1);
  for (auto _ : state) {
    ByteStreamInArrayLE in(p.compressed.data(), (I64)p.compressed.size());
    LASreadPoint reader(mask);
    if (!reader.setup(f.vembra.num_items, f.vembra.items, &f.vembra) || !reader.init(&in)) {
      state.SkipWithError("setup");
      return;
    }
    I64 sum = 0;
    for (U32 i = 0; i < POINTS; i++) {
      if (!reader.read(f.point.item_data)) {
        state.SkipWithError("read");
        return;
      }
      sum += f.point.Z;
    }
    benchmark::DoNotOptimize(sum);
  }
  // Everything decoded: the last point is the last image, but for the layered
  // coder's scratch flag; else its x, y and z.
  const U8* last = &f.images[(POINTS - 1) * (size_t)f.image_size];
  std::vector<U8> decoded((U8*)&f.point.X, (U8*)&f.point.X + f.image_size);
  const size_t scratch = (U8*)&f.point.time_change_flag - (U8*)&f.point.X;
  decoded[scratch] = last[scratch];
  const size_t compared = mask == LAS_SELECTIVE_ALL ? f.image_size : 12;
  if (memcmp(decoded.data(), last, compared) != 0) state.SkipWithError("last point differs");
  state.SetItemsProcessed((int64_t)state.iterations() * POINTS);
}

}  // namespace

BENCHMARK(BM_encode)->Arg(1)->Arg(3)->Arg(6)->Arg(7)->Arg(8)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_decode)
    ->Args({1, LAS_SELECTIVE_ALL})
    ->Args({3, LAS_SELECTIVE_ALL})
    ->Args({6, LAS_SELECTIVE_ALL})
    ->Args({7, LAS_SELECTIVE_ALL})
    ->Args({8, LAS_SELECTIVE_ALL})
    ->Args({6, LAS_SELECTIVE_Z})
    ->Args({6, LAS_SELECTIVE_Z | LAS_SELECTIVE_CLASSIFICATION})
    ->Args({8, LAS_SELECTIVE_Z | LAS_SELECTIVE_CLASSIFICATION})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
