// Reads and writes of layer files, shared by the layer kinds, the applying
// reader and the file header: the input streams throw at the end of their
// data, and layer code reports that as the field it was reading, so each read
// here answers false instead of throwing.
#pragma once

#include "core/bytestreamin.hpp"
#include "core/bytestreamout.hpp"

// A number of `width` bytes little-endian into `at` (1, 2, 4 and 8 bytes as
// numbers, other widths as they lie); false when the data end first.
inline bool las_layer_read(ByteStreamIn* stream, void* at, U32 width) {
  try {
    switch (width) {
      case 1:
        *(U8*)at = (U8)stream->getByte();
        break;
      case 2:
        stream->get16bitsLE((U8*)at);
        break;
      case 4:
        stream->get32bitsLE((U8*)at);
        break;
      case 8:
        stream->get64bitsLE((U8*)at);
        break;
      default:
        stream->getBytes((U8*)at, width);
    }
  } catch (int) {
    return false;
  }
  return true;
}

// `count` bytes as they lie (texts, identifiers, data).
inline bool las_layer_read_bytes(ByteStreamIn* stream, void* at, U64 count) {
  try {
    stream->getBytes((U8*)at, (I64)count);
  } catch (int) {
    return false;
  }
  return true;
}

template <class T>
bool las_layer_read(ByteStreamIn* stream, T& value) {
  return las_layer_read(stream, &value, (U32)sizeof(T));
}

inline bool las_layer_write(ByteStreamOut* stream, const void* at, U32 width) {
  switch (width) {
    case 1:
      return stream->putByte(*(const U8*)at);
    case 2:
      return stream->put16bitsLE((const U8*)at);
    case 4:
      return stream->put32bitsLE((const U8*)at);
    case 8:
      return stream->put64bitsLE((const U8*)at);
    default:
      return stream->putBytes((const U8*)at, width);
  }
}

template <class T>
bool las_layer_write(ByteStreamOut* stream, const T& value) {
  return las_layer_write(stream, &value, (U32)sizeof(T));
}

// Bytes from the stream position to the end of the data; -1 when the stream
// cannot tell. Counts and sizes read from a layer file are checked against
// it before they size an allocation or a skip.
inline I64 las_layer_bytes_left(ByteStreamIn* stream) {
  if (!stream->isSeekable()) return -1;
  const I64 position = stream->tell();
  if (!stream->seekEnd(0)) return -1;
  const I64 end = stream->tell();
  if (!stream->seek(position)) return -1;
  return end >= position ? end - position : 0;
}

// Skips `count` bytes that the reader does not know; false when fewer remain.
inline bool las_layer_skip(ByteStreamIn* stream, U64 count) {
  if (count == 0) return true;
  const I64 left = las_layer_bytes_left(stream);
  if (left >= 0) {
    if (count > (U64)left) return false;
    return stream->seek(stream->tell() + (I64)count);
  }
  try {
    for (U64 i = 0; i < count; i++) stream->getByte();
  } catch (int) {
    return false;
  }
  return true;
}
