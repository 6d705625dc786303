// The voxel filters (see voxelfilter_impl.hpp) of the highest and the lowest
// extra-bytes attribute.
#include "tool/voxelfilter_impl.hpp"

// Compiles the four attribute voxel filters, highest or lowest, each in a counting and a
// non-counting form, so other units need not instantiate them. The factory picks the payload by
// rule, and make_voxel_filter_pair picks the counting form.
template class VoxelFilter<VoxelFilterPayloadHighest<true, F64, get_attribute>>;
template class VoxelFilter<VoxelFilterPayloadHighest<false, F64, get_attribute>>;
template class VoxelFilter<VoxelFilterPayloadLowest<true, F64, get_attribute>>;
template class VoxelFilter<VoxelFilterPayloadLowest<false, F64, get_attribute>>;

// points_at_most caps the point count taken from the header when sizing the voxel index.
PointFilterInterface* make_attribute_voxel_filter(VoxelRule rule, bool counting, F64 step_xy, F64 step_z,
                                                  const LASheader& header, U64 points_at_most) {
  switch (rule) {
    case VoxelRule::HIGHEST_ATTRIBUTE:
      return make_voxel_filter_pair<VoxelFilterPayloadHighest, F64, get_attribute>(counting, step_xy, step_z, header,
                                                                                   points_at_most);
    case VoxelRule::LOWEST_ATTRIBUTE:
      return make_voxel_filter_pair<VoxelFilterPayloadLowest, F64, get_attribute>(counting, step_xy, step_z, header,
                                                                                  points_at_most);
    // Null marks a rule this unit does not make.
    default:
      return nullptr;
  }
}
