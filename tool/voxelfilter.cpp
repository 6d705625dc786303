// The attribute the rules read, the factory of the 25 filters, and the
// filters of the rules that compare no value of the point (the first point,
// a random one) and of the one closest to the voxel centre; the units
// voxelfilter_*.cpp instantiate and make the others (the passes are in
// voxelfilter_impl.hpp).
#include "tool/voxelfilter.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/lasheader.hpp"
#include "tool/voxelfilter_impl.hpp"

I32 attribute_idx = 0;

F64 get_attribute(const LASpoint& point) {
  if (attribute_idx < 0) return 0.0;
  const I64 start = point.attribute_start(static_cast<U32>(attribute_idx));
  if (start < 0) return 0.0;
  return attribute_value(point.attribute_table->attributes[attribute_idx], point.extra_bytes + start);
}

// The stored value against the low bytes of the declared one, type by type:
// the value a merged file lacking the attribute is filled with matches too.
template <class T>
static bool stored_as(const U8* bytes, T no_data) {
  T value;
  std::memcpy(&value, bytes, sizeof(value));
  return value == no_data;
}

bool attribute_holds_no_data(const LASattributeDescriptor& attribute, const U8* bytes) {
  const LASattributeValue no_data = attribute.no_data[0];
  switch (attribute.get_type()) {
    case LAS_ATTRIBUTE_U8:
    case LAS_ATTRIBUTE_I8:
      return stored_as<U8>(bytes, static_cast<U8>(no_data.u64));
    case LAS_ATTRIBUTE_U16:
    case LAS_ATTRIBUTE_I16:
      return stored_as<U16>(bytes, static_cast<U16>(no_data.u64));
    case LAS_ATTRIBUTE_U32:
    case LAS_ATTRIBUTE_I32:
      return stored_as<U32>(bytes, static_cast<U32>(no_data.u64));
    case LAS_ATTRIBUTE_U64:
    case LAS_ATTRIBUTE_I64:
      return stored_as<U64>(bytes, no_data.u64);
    case LAS_ATTRIBUTE_F32:
      // A declared value beyond the floats matches none (and converts to none).
      if (!(std::fabs(no_data.f64) <= std::numeric_limits<F32>::max()) && !std::isinf(no_data.f64)) return false;
      return stored_as<F32>(bytes, static_cast<F32>(no_data.f64));
    case LAS_ATTRIBUTE_F64:
      return stored_as<F64>(bytes, no_data.f64);
    default:  // opaque bytes, whose options byte is their size
      return false;
  }
}

// As get_attribute finds the attribute's bytes in a point.
void PointRecordLayout::findAttribute(const LASpoint& point, I32 index) {
  attribute = nullptr;
  attribute_known = extra_bytes_at + static_cast<U64>(point.extra_bytes_count) == record_length;
  if (!attribute_known || index < 0) return;
  const I64 start = point.attribute_start(static_cast<U32>(index));
  if (start < 0) return;
  attribute = &point.attribute_table->attributes[index];
  attribute_at = extra_bytes_at + static_cast<U32>(start);
}

template class VoxelFilter<VoxelFilterPayloadFirstOccurrence<true>>;
template class VoxelFilter<VoxelFilterPayloadFirstOccurrence<false>>;
template class VoxelFilter<VoxelFilterPayloadClosest<true>>;
template class VoxelFilter<VoxelFilterPayloadClosest<false>>;
template class VoxelFilter<VoxelFilterPayloadRandom>;

template <template <bool> class Payload>
static PointFilterInterface* make_pair(bool counting, F64 step_xy, F64 step_z, const LASheader& header,
                                       U64 points_at_most) {
  if (counting) return new VoxelFilter<Payload<true>>(step_xy, step_z, header, points_at_most);
  return new VoxelFilter<Payload<false>>(step_xy, step_z, header, points_at_most);
}

PointFilterInterface* make_voxel_filter(VoxelRule rule, bool counting, F64 step_xy, F64 step_z, const LASheader& header,
                                        U64 points_at_most) {
  switch (rule) {
    case VoxelRule::FIRST:
      return make_pair<VoxelFilterPayloadFirstOccurrence>(counting, step_xy, step_z, header, points_at_most);
    case VoxelRule::HIGHEST_Z:
    case VoxelRule::LOWEST_Z:
    case VoxelRule::HIGHEST_INTENSITY:
    case VoxelRule::LOWEST_INTENSITY:
      return make_z_intensity_voxel_filter(rule, counting, step_xy, step_z, header, points_at_most);
    case VoxelRule::HIGHEST_RETURN:
    case VoxelRule::LOWEST_RETURN:
    case VoxelRule::HIGHEST_EXTENDED_RETURN:
    case VoxelRule::LOWEST_EXTENDED_RETURN:
      return make_return_voxel_filter(rule, counting, step_xy, step_z, header, points_at_most);
    case VoxelRule::HIGHEST_ATTRIBUTE:
    case VoxelRule::LOWEST_ATTRIBUTE:
      return make_attribute_voxel_filter(rule, counting, step_xy, step_z, header, points_at_most);
    case VoxelRule::CLOSEST:
      return make_pair<VoxelFilterPayloadClosest>(counting, step_xy, step_z, header, points_at_most);
    case VoxelRule::RANDOM:
      break;
  }
  return new VoxelFilter<VoxelFilterPayloadRandom>(step_xy, step_z, header, points_at_most);
}
