// Writing text points through LASwriterTXT::write_point: the items of the
// parse string formatted into the line buffer and written with stdio to
// /dev/null, so that only formatting and the stdio copy are timed. Points
// vary from one to the next (coordinates with scale factors 0.01 and 0.001,
// GPS time, colour); best of several runs, in points per second on one core.
//
//   laswriter_txt_bench [points] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/lasheader.hpp"
#include "core/laspoint.hpp"
#include "formats/laswriter_txt.hpp"

namespace {

double time_once(const LASheader& header, const char* parse_string, LASpoint& point, long long count) {
  FILE* sink = fopen("/dev/null", "wb");
  if (sink == nullptr) std::exit(1);
  LASwriterTXT writer;
  if (!writer.open(sink, &header, parse_string, nullptr)) std::exit(1);
  const auto start = std::chrono::steady_clock::now();
  for (long long i = 0; i < count; i++) {
    point.X = (I32)(50000000 + i * 7919 % 1000003);
    point.Y = (I32)(400000000 + i * 104729 % 999983);
    point.Z = (I32)(i * 31 % 40000);
    point.intensity = (U16)(i * 13);
    point.gps_time = 300000.0 + (F64)i * 0.000013;
    point.rgb[0] = (U16)(i * 3), point.rgb[1] = (U16)(i * 5), point.rgb[2] = (U16)(i * 7);
    writer.write_point(&point);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  writer.close();
  fclose(sink);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const long long count = argc > 1 ? std::atoll(argv[1]) : 10000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  LASheader header;
  header.point_data_format = 3;
  header.point_data_record_length = 34;
  header.x_scale_factor = header.y_scale_factor = 0.01;
  header.z_scale_factor = 0.001;
  header.x_offset = 500000;
  header.y_offset = 4000000;
  LASpoint point;
  if (!point.init(&header, header.point_data_format, header.point_data_record_length)) return 1;
  for (const char* parse_string : {"xyz", "xyzi", "xyztRGB"}) {
    double best = 1e30;
    for (int r = 0; r < runs; r++) best = std::min(best, time_once(header, parse_string, point, count));
    std::printf("%-8s %lld points  %7.3f s  %6.2f M points/s\n", parse_string, count, best, count / best / 1e6);
  }
  return 0;
}
