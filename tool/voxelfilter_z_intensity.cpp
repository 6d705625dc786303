// The voxel filters (see voxelfilter_impl.hpp) of the highest and the lowest
// z and intensity.
#include "tool/voxelfilter_impl.hpp"

template class VoxelFilter<VoxelFilterPayloadHighest<true, F64, get_z>>;
template class VoxelFilter<VoxelFilterPayloadHighest<false, F64, get_z>>;
template class VoxelFilter<VoxelFilterPayloadLowest<true, F64, get_z>>;
template class VoxelFilter<VoxelFilterPayloadLowest<false, F64, get_z>>;
template class VoxelFilter<VoxelFilterPayloadHighest<true, U16, get_intensity>>;
template class VoxelFilter<VoxelFilterPayloadHighest<false, U16, get_intensity>>;
template class VoxelFilter<VoxelFilterPayloadLowest<true, U16, get_intensity>>;
template class VoxelFilter<VoxelFilterPayloadLowest<false, U16, get_intensity>>;
