// The voxel filters (see voxelfilter_impl.hpp) of the highest and the lowest
// extra-bytes attribute.
#include "tool/voxelfilter_impl.hpp"

template class VoxelFilter<VoxelFilterPayloadHighest<true, F64, get_attribute>>;
template class VoxelFilter<VoxelFilterPayloadHighest<false, F64, get_attribute>>;
template class VoxelFilter<VoxelFilterPayloadLowest<true, F64, get_attribute>>;
template class VoxelFilter<VoxelFilterPayloadLowest<false, F64, get_attribute>>;
