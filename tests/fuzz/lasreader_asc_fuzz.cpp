// Arbitrary bytes opened as an ESRI ASCII grid (with and without decimal
// commas, plainly and through a variant); every point is read, then the grid
// is reopened and read again. Halting is off and messages are silenced. The
// seeds in corpus/lasreader_asc come from tests/fuzz/raster_make_seeds.cpp.
#include <cstddef>
#include <cstdint>

#include "formats/lasreader_asc.hpp"
#include "fuzz_files.hpp"
#include "fuzz_quiet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet();
  const std::string name = fuzz_file("grid.asc", data, size);
  {
    LASreaderASC reader(nullptr);
    read_twice(reader, name, size % 2 == 1);
  }
  {
    LASreaderASCrescalereoffset reader(nullptr, 0.001, 0.001, 0.001, 10, 20, 30);
    read_twice(reader, name, size % 2 == 0);
  }
  return 0;
}
