// The voxel filters (see voxelfilter_impl.hpp) of the highest and the lowest
// z and intensity.
#include "tool/voxelfilter_impl.hpp"

// Compiles the voxel filters that keep each voxel's point of highest or lowest z or intensity, and
// hands them out by rule. Each payload is instantiated with its boolean parameter both true and
// false. make_z_intensity_voxel_filter passes counting, both steps, the header and the point bound
// to make_voxel_filter_pair for the payload, sample type and reader that match the rule.
template class VoxelFilter<VoxelFilterPayloadHighest<true, F64, get_z>>;
template class VoxelFilter<VoxelFilterPayloadHighest<false, F64, get_z>>;
template class VoxelFilter<VoxelFilterPayloadLowest<true, F64, get_z>>;
template class VoxelFilter<VoxelFilterPayloadLowest<false, F64, get_z>>;
// Intensity is compared as U16 and z as F64, so each value has its own set of four instantiations.
template class VoxelFilter<VoxelFilterPayloadHighest<true, U16, get_intensity>>;
template class VoxelFilter<VoxelFilterPayloadHighest<false, U16, get_intensity>>;
template class VoxelFilter<VoxelFilterPayloadLowest<true, U16, get_intensity>>;
template class VoxelFilter<VoxelFilterPayloadLowest<false, U16, get_intensity>>;

PointFilterInterface* make_z_intensity_voxel_filter(VoxelRule rule, bool counting, F64 step_xy, F64 step_z,
                                                    const LASheader& header, U64 points_at_most) {
  switch (rule) {
    case VoxelRule::HIGHEST_Z:
      return make_voxel_filter_pair<VoxelFilterPayloadHighest, F64, get_z>(counting, step_xy, step_z, header,
                                                                           points_at_most);
    case VoxelRule::LOWEST_Z:
      return make_voxel_filter_pair<VoxelFilterPayloadLowest, F64, get_z>(counting, step_xy, step_z, header,
                                                                          points_at_most);
    case VoxelRule::HIGHEST_INTENSITY:
      return make_voxel_filter_pair<VoxelFilterPayloadHighest, U16, get_intensity>(counting, step_xy, step_z, header,
                                                                                   points_at_most);
    case VoxelRule::LOWEST_INTENSITY:
      return make_voxel_filter_pair<VoxelFilterPayloadLowest, U16, get_intensity>(counting, step_xy, step_z, header,
                                                                                  points_at_most);
    // Any rule outside these four, such as the return-number rules, yields null rather than a
    // filter.
    default:
      return nullptr;
  }
}
