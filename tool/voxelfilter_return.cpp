// The voxel filters (see voxelfilter_impl.hpp) of the highest and the lowest
// return number, legacy and extended.
#include "tool/voxelfilter_impl.hpp"

// Compiles the voxel filters that keep each voxel's point of highest or lowest return number, read
// either through get_return_number or get_extended_return_number, and hands them out by rule. Each
// payload is instantiated with its boolean parameter both true and false. make_return_voxel_filter
// picks the payload and reader that match the rule. It then passes counting, both steps, the
// header and the point bound on to make_voxel_filter_pair.
template class VoxelFilter<VoxelFilterPayloadHighest<true, U8, get_return_number>>;
template class VoxelFilter<VoxelFilterPayloadHighest<false, U8, get_return_number>>;
template class VoxelFilter<VoxelFilterPayloadLowest<true, U8, get_return_number>>;
template class VoxelFilter<VoxelFilterPayloadLowest<false, U8, get_return_number>>;
// The extended variants differ only in the reader, and keep U8 as the sample type, the same as the
// legacy ones.
template class VoxelFilter<VoxelFilterPayloadHighest<true, U8, get_extended_return_number>>;
template class VoxelFilter<VoxelFilterPayloadHighest<false, U8, get_extended_return_number>>;
template class VoxelFilter<VoxelFilterPayloadLowest<true, U8, get_extended_return_number>>;
template class VoxelFilter<VoxelFilterPayloadLowest<false, U8, get_extended_return_number>>;

// Only the four return rules give a filter here. Any other rule, such as HIGHEST_Z, falls to the
// default and yields null, so a caller must check the result.
PointFilterInterface* make_return_voxel_filter(VoxelRule rule, bool counting, F64 step_xy, F64 step_z,
                                               const LASheader& header, U64 points_at_most) {
  switch (rule) {
    case VoxelRule::HIGHEST_RETURN:
      return make_voxel_filter_pair<VoxelFilterPayloadHighest, U8, get_return_number>(counting, step_xy, step_z, header,
                                                                                      points_at_most);
    case VoxelRule::LOWEST_RETURN:
      return make_voxel_filter_pair<VoxelFilterPayloadLowest, U8, get_return_number>(counting, step_xy, step_z, header,
                                                                                     points_at_most);
    case VoxelRule::HIGHEST_EXTENDED_RETURN:
      return make_voxel_filter_pair<VoxelFilterPayloadHighest, U8, get_extended_return_number>(
          counting, step_xy, step_z, header, points_at_most);
    case VoxelRule::LOWEST_EXTENDED_RETURN:
      return make_voxel_filter_pair<VoxelFilterPayloadLowest, U8, get_extended_return_number>(counting, step_xy, step_z,
                                                                                              header, points_at_most);
    default:
      return nullptr;
  }
}
