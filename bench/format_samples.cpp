// Writes one LAS file per point format 0 to 10 into a directory, for
// bench/compare_outputs.sh: varied points from the independent fixture
// builder, laid out so that voxels of a few metres hold several points and a
// file holds more points than the tool learns on one thread.
//
//   format_samples out_dir [points]      (300000 by default)
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/las_fixture.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: format_samples out_dir [points]\n");
    return 1;
  }
  const unsigned long points = argc > 2 ? std::stoul(argv[2]) : 300000;
  for (int format = 0; format <= 10; format++) {
    lasfix::LasFile file;
    file.header.version_minor = format >= 6 ? 4 : (format >= 4 ? 3 : 2);
    file.header.point_data_format = (uint8_t)format;
    file.extra_bytes = (format == 3 || format == 7) ? 3 : 0;
    file.points.reserve(points);
    for (unsigned long i = 0; i < points; i++) {
      lasfix::Point p = lasfix::varied_point((uint8_t)format, (uint32_t)i, file.extra_bytes);
      // 600 m by 800 m by 50 m at a scale of 0.01.
      p.X = (int32_t)((i * 7919u) % 20011u) * 3;
      p.Y = (int32_t)((i * 104729u) % 40009u) * 2;
      p.Z = (int32_t)((i * 31u) % 5003u);
      // No waveform packets: the files carry no descriptors for them.
      p.wave_descriptor_index = 0;
      p.wave_offset = 0;
      p.wave_size = 0;
      file.points.push_back(p);
    }
    const std::string name = std::string(argv[1]) + "/f" + std::to_string(format) + ".las";
    std::ofstream out(name, std::ios::binary);
    out << file.bytes();
    if (!out) {
      std::fprintf(stderr, "cannot write '%s'\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
