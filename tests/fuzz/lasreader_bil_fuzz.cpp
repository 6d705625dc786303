// Arbitrary bytes as the three files of a BIL raster: the keyword file up to
// the first zero byte, the world file up to the second, the cells after it
// (without zero bytes all of it is the keyword file). Opened plainly and
// through a variant; every point is read, then the raster is reopened and read
// again. Halting is off and messages are silenced. The seeds in
// corpus/lasreader_bil come from tests/fuzz/raster_make_seeds.cpp.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/lasreader_bil.hpp"
#include "fuzz_files.hpp"
#include "fuzz_quiet.hpp"

// The part of [data, end) up to a zero byte; `data` moves past it.
static std::pair<const uint8_t*, size_t> part(const uint8_t*& data, const uint8_t* end) {
  const uint8_t* start = data;
  const uint8_t* zero = data ? (const uint8_t*)memchr(data, 0, (size_t)(end - data)) : nullptr;
  const uint8_t* stop = zero ? zero : end;
  data = zero ? zero + 1 : end;
  return {start, (size_t)(stop - start)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet();
  const uint8_t* end = data + size;
  const auto hdr = part(data, end);
  const auto blw = part(data, end);
  fuzz_file("grid.hdr", hdr.first, hdr.second);
  fuzz_file("grid.blw", blw.first, blw.second);
  const std::string name = fuzz_file("grid.bil", data, (size_t)(end - data));
  {
    LASreaderBIL reader(nullptr);
    read_twice(reader, name);
  }
  {
    LASreaderBILrescalereoffset reader(nullptr, 0.001, 0.001, 0.001, 0, 0, 0);
    read_twice(reader, name);
  }
  return 0;
}
