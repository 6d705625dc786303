// The voxel filter shared out among threads (see voxelparallel_impl.hpp) for
// the highest and the lowest return number, legacy and extended.
#include "tool/voxelparallel_impl.hpp"

VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadHighest<true, U8, get_return_number>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadHighest<false, U8, get_return_number>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadLowest<true, U8, get_return_number>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadLowest<false, U8, get_return_number>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadHighest<true, U8, get_extended_return_number>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadHighest<false, U8, get_extended_return_number>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadLowest<true, U8, get_extended_return_number>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadLowest<false, U8, get_extended_return_number>)
