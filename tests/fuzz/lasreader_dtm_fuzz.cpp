// Arbitrary bytes opened as a DTM grid, plainly and through a variant; every
// point is read, then the grid is reopened and read again. Halting is off and
// messages are silenced. The seeds in corpus/lasreader_dtm come from
// tests/fuzz/raster_make_seeds.cpp.
#include <cstddef>
#include <cstdint>

#include "formats/lasreader_dtm.hpp"
#include "fuzz_files.hpp"
#include "fuzz_quiet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet();
  const std::string name = fuzz_file("grid.dtm", data, size);
  {
    LASreaderDTM reader(nullptr);
    read_twice(reader, name);
  }
  {
    LASreaderDTMrescale reader(nullptr, 0.001, 0.001, 0.0001);
    read_twice(reader, name);
  }
  return 0;
}
