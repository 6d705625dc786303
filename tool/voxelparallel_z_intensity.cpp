// The voxel filter shared out among threads (see voxelparallel_impl.hpp) for
// the highest and the lowest z and intensity.
#include "tool/voxelparallel_impl.hpp"

VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadHighest<true, F64, get_z>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadHighest<false, F64, get_z>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadLowest<true, F64, get_z>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadLowest<false, F64, get_z>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadHighest<true, U16, get_intensity>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadHighest<false, U16, get_intensity>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadLowest<true, U16, get_intensity>)
VOXSIFTER_PARALLEL_CLASS(VoxelFilterPayloadLowest<false, U16, get_intensity>)
