// What the reader fuzz targets do with each input: open the bytes through
// the memory stream (the reader owns it), read every point, seek into the
// middle and back to the start, and close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bytestreamin_array.hpp"

template <class Reader>
void read_everything(Reader& reader, const uint8_t* data, size_t size) {
  if (!reader.open(new ByteStreamInArrayLE(data, (I64)size))) return;
  while (reader.read_point()) {
  }
  if (reader.seek(reader.points_expected / 2)) reader.read_point();
  if (reader.seek(0)) reader.read_point();
  reader.close(true);
}
