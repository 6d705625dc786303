// The voxel filters (see voxelfilter_impl.hpp) of the highest and the lowest
// return number, legacy and extended.
#include "tool/voxelfilter_impl.hpp"

template class VoxelFilter<VoxelFilterPayloadHighest<true, U8, get_return_number>>;
template class VoxelFilter<VoxelFilterPayloadHighest<false, U8, get_return_number>>;
template class VoxelFilter<VoxelFilterPayloadLowest<true, U8, get_return_number>>;
template class VoxelFilter<VoxelFilterPayloadLowest<false, U8, get_return_number>>;
template class VoxelFilter<VoxelFilterPayloadHighest<true, U8, get_extended_return_number>>;
template class VoxelFilter<VoxelFilterPayloadHighest<false, U8, get_extended_return_number>>;
template class VoxelFilter<VoxelFilterPayloadLowest<true, U8, get_extended_return_number>>;
template class VoxelFilter<VoxelFilterPayloadLowest<false, U8, get_extended_return_number>>;
