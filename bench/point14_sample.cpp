// Turns the format-1 strip of make_sample into a LAS 1.4 file of point format
// 6, 7 or 8, for the benchmarks of layered VMB chunks on the whole tool: the
// records as strip_record_as_point14 makes them (the lines flown one way on
// scanner channel 0, the other way on channel 1), colour that follows the
// ground and the classes for 7 and 8, near infrared for 8. It writes the
// bytes itself, so the file never depends on the writer it exercises.
//
//   point14_sample in.las out.las [format]      (format 8 by default)
#define MAKE_SAMPLE "make_sample"  // unused here: the records come from a file
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/sample_strip.hpp"

namespace {

constexpr U32 IN_RECORD = 28;
constexpr U16 HEADER_SIZE = 375;

U16 record_size(int format) { return format == 6 ? 30 : format == 7 ? 36 : 38; }

// Roofs reddish, trees green, the ground shaded, with a little noise.
void colour_of(const U8* s, U16 rgbn[4]) {
  I32 xy[2];
  memcpy(xy, s, 8);
  const U8 classification = s[15] & 31;
  const double shade = 0.5 + 0.25 * std::sin(xy[0] * 0.01 / 13.0) + 0.2 * std::cos(xy[1] * 0.01 / 17.0);
  const int noise = (int)((xy[0] * 7919u + xy[1] * 104729u) % 9) - 4;
  const auto channel = [&](double level) { return (U16)(std::clamp((int)(shade * level) + noise, 0, 255) * 256); };
  rgbn[0] = channel(classification == 6 ? 180 : 90);
  rgbn[1] = channel(classification == 5 ? 160 : 120);
  rgbn[2] = channel(70);
  rgbn[3] = channel(classification == 5 ? 220 : 60);
}

template <typename T>
void put(std::vector<U8>& bytes, size_t at, T value) {
  memcpy(&bytes[at], &value, sizeof(T));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s in.las out.las [6|7|8]\n", argv[0]);
    return 1;
  }
  const int format = argc > 3 ? atoi(argv[3]) : 8;
  if (format < 6 || format > 8) return 1;
  FILE* in = fopen(argv[1], "rb");
  if (!in) return 1;
  std::vector<U8> header(227);
  if (fread(header.data(), 1, header.size(), in) != header.size()) return 1;
  U32 offset, count;
  U16 length;
  memcpy(&offset, &header[96], 4);
  memcpy(&length, &header[105], 2);
  memcpy(&count, &header[107], 4);
  if (header[104] != 1 || length != IN_RECORD || fseek(in, offset, SEEK_SET) != 0) return 1;
  FILE* out = fopen(argv[2], "wb");
  if (!out) return 1;

  // LAS 1.4: the 1.2 fields up to the bounds as they are, legacy counts 0,
  // the 64-bit counts after them.
  std::vector<U8> h(HEADER_SIZE, 0);
  memcpy(h.data(), header.data(), 227);
  h[25] = 4;
  put<U16>(h, 6, 16);  // WKT
  put<U16>(h, 94, HEADER_SIZE);
  put<U32>(h, 96, HEADER_SIZE);
  put<U32>(h, 100, 0);
  h[104] = (U8)format;
  put<U16>(h, 105, record_size(format));
  put<U32>(h, 107, 0);
  for (int i = 0; i < 5; i++) put<U32>(h, 111 + 4 * i, 0);
  put<U64>(h, 247, count);
  U64 by_return[15] = {};
  if (fwrite(h.data(), 1, h.size(), out) != h.size()) return 1;

  const U16 size = record_size(format);
  std::vector<U8> s(IN_RECORD), r(size);
  for (U32 i = 0; i < count; i++) {
    if (fread(s.data(), 1, IN_RECORD, in) != IN_RECORD) return 1;
    strip_record_as_point14(s.data(), r.data());
    if (format > 6) {
      U16 rgbn[4];
      colour_of(s.data(), rgbn);
      memcpy(&r[30], rgbn, format == 8 ? 8 : 6);
    }
    const U8 number = r[14] & 15;
    if (number >= 1) by_return[number - 1]++;
    if (fwrite(r.data(), 1, size, out) != size) return 1;
  }
  for (int i = 0; i < 15; i++) put<U64>(h, 255 + 8 * i, by_return[i]);
  if (fseek(out, 0, SEEK_SET) != 0 || fwrite(h.data(), 1, h.size(), out) != h.size()) return 1;
  fclose(in);
  return fclose(out) == 0 ? 0 : 1;
}
