// The voxel filter shared out among threads (see voxelparallel_impl.hpp) for
// the highest and the lowest extra-bytes attribute.
#include "tool/voxelparallel_impl.hpp"

VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadHighest<true, F64, get_attribute>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadHighest<false, F64, get_attribute>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadLowest<true, F64, get_attribute>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadLowest<false, F64, get_attribute>)
