// The records of a plain file read at offsets, and the voxel filter shared
// out among threads (see voxelparallel_impl.hpp) for the rules that compare
// no value of the point (the first point, a random one) and the one closest
// to the voxel centre; the units voxelparallel_*.cpp instantiate the others.
#include "tool/voxelparallel.hpp"

#include <unistd.h>

#include <cerrno>

#include "tool/voxelparallel_impl.hpp"

U64 RecordFile::read(U8* into, U64 first, U64 n) const {
  const U64 length = layout.record_length;
  if (length == 0 || n == 0) return 0;
  const U64 wanted = n * length;
  const I64 offset = start + static_cast<I64>(first * length);
  U64 got = 0;
  while (got < wanted) {
    const ssize_t bytes = pread(descriptor, into + got, wanted - got, static_cast<off_t>(offset + static_cast<I64>(got)));
    if (bytes < 0 && errno == EINTR) continue;
    if (bytes <= 0) break;
    got += static_cast<U64>(bytes);
  }
  return got / length;
}

VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadFirstOccurrence<true>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadFirstOccurrence<false>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadClosest<true>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadClosest<false>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadRandom)
