// Arbitrary bytes opened as a LAS file through the memory stream; every point
// is read, then the reader seeks back and reads again, with and without a
// re-quantising variant. Errors must not end the process here: halting is off
// and messages are silenced.
#include <cstddef>
#include <cstdint>

#include "formats/lasreader_las.hpp"
#include "fuzz_quiet.hpp"
#include "read_everything.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet();
  {
    LASreaderLAS reader(nullptr);
    read_everything(reader, data, size);
  }
  {
    LASreaderLASrescalereoffset reader(nullptr, 0.001, 0.001, 0.001);
    reader.set_keep_copc(size % 2 == 0);
    read_everything(reader, data, size);
  }
  return 0;
}
