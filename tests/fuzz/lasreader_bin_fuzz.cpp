// Arbitrary bytes opened as a BIN file through the memory stream, by the
// reader and by a variant that re-expresses the points; every point is read,
// then the reader seeks into the middle and back. Errors must not end the
// process here: halting is off and messages are silenced.
//
// The seeds in corpus/lasreader_bin are made by the fixture builder, with
// this file built as a program (from the repository root):
//   g++ -std=c++20 -I. -Itests -DLASREADER_BIN_MAKE_SEEDS tests/fuzz/lasreader_bin_fuzz.cpp
//       tests/support/binfmt_fixture.cpp -o make_seeds
//   ./make_seeds tests/fuzz/corpus/lasreader_bin
#ifndef LASREADER_BIN_MAKE_SEEDS
#include <cstddef>
#include <cstdint>

#include "formats/lasreader_bin.hpp"
#include "fuzz_quiet.hpp"
#include "read_everything.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet();
  {
    LASreaderBIN reader(nullptr);
    read_everything(reader, data, size);
  }
  {
    LASreaderBINrescalereoffset reader(nullptr, 0.01, 0.01, 0.01, 10, -20, 0);
    read_everything(reader, data, size);
  }
  return 0;
}

#else
#include <cstdio>
#include <string>

#include "support/binfmt_fixture.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const auto write = [&](const std::string& name, const binfix::BinFile& file) {
    const std::string bytes = file.bytes();
    FILE* out = fopen((std::string(argv[1]) + "/" + name).c_str(), "wb");
    if (out == nullptr) return;
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
  };
  for (const int version : {20010712, 20020715}) {
    for (int flags = 0; flags < 4; flags++) {
      binfix::BinFile f;
      f.version = version;
      f.time = flags & 1;
      f.color = flags >> 1;
      f.origin_x = 5000;
      for (uint32_t i = 0; i < 25; i++) f.points.push_back(binfix::bin_point(i));
      write("points_" + std::to_string(version) + "_" + std::to_string(flags) + ".bin", f);
    }
  }
  binfix::BinFile cut;
  cut.number_of_points = 40;
  for (uint32_t i = 0; i < 3; i++) cut.points.push_back(binfix::bin_point(i));
  write("count_beyond_the_data.bin", cut);
  return 0;
}
#endif
