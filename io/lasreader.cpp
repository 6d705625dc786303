// The read paths of LASreader through the filter, transform, area and spatial
// or COPC index attached, the attaching of the indexes, and the constructor
// and destructor, which own the indexes and let the transform report its
// overflows. The reader face is core/lasreader.hpp; what of it needs nothing
// beyond core is in core/lasreader.cpp.
#include "core/lasreader.hpp"

#include "filters/lasfilter.hpp"
#include "index/lascopc.hpp"
#include "index/lasindex.hpp"
#include "transforms/lastransform.hpp"

LASreader::LASreader(LASreadOpener* opener) : opener(opener) {
  if (opener == nullptr) LASMessage(VERBOSE, "reader opened without opener");
}

LASreader::~LASreader() {
  if (transform) transform->check_for_overflow();
  // The point borrows the header's scaling and attributes: it goes first.
  point.clean();
  header.clean();
}

// Handing in the index already held keeps it.
void LASreader::set_index(LASindex* index) {
  if (this->index.get() != index) this->index.reset(index);
}

void LASreader::set_copcindex(COPCindex* copc_index) {
  if (this->copc_index.get() != copc_index) this->copc_index.reset(copc_index);
}

// An area that misses the header's box is read as empty, unless that box is
// one no stored point can have (raw integers in place of coordinates): then
// the points decide.
bool LASreader::inside_tile(const F32 ll_x, const F32 ll_y, const F32 size) {
  record_tile(ll_x, ll_y, size);
  const bool box_told = header.box_can_be_of_points();
  // The largest coordinate a point inside the half-open tile can have.
  replace_bounding_box(ll_x, ll_y, t_ur_x - header.x_scale_factor, t_ur_y - header.y_scale_factor);
  if (box_told && !tile_meets_bounds()) {
    install_area_read(&LASreader::read_point_none);
  } else if (index) {
    index->intersect_tile(ll_x, ll_y, size);
    install_area_read(&LASreader::read_point_inside_tile_indexed);
  } else {
    install_area_read(&LASreader::read_point_inside_tile);
  }
  return true;
}

bool LASreader::inside_circle(const F64 center_x, const F64 center_y, const F64 radius) {
  record_circle(center_x, center_y, radius);
  const bool box_told = header.box_can_be_of_points();
  replace_bounding_box(center_x - radius, center_y - radius, center_x + radius, center_y + radius);
  if (box_told && (saved_min_x > center_x + radius || saved_min_y > center_y + radius ||
                   center_x - radius > saved_max_x || center_y - radius > saved_max_y)) {
    install_area_read(&LASreader::read_point_none);
  } else if (index) {
    index->intersect_circle(center_x, center_y, radius);
    install_area_read(&LASreader::read_point_inside_circle_indexed);
  } else if (copc_index) {
    copc_index->intersect_circle(center_x, center_y, radius);
    install_area_read(&LASreader::read_point_inside_circle_copc_indexed);
  } else {
    install_area_read(&LASreader::read_point_inside_circle);
  }
  return true;
}

bool LASreader::inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y) {
  record_rectangle(min_x, min_y, max_x, max_y);
  const bool box_told = header.box_can_be_of_points();
  replace_bounding_box(min_x, min_y, max_x, max_y);
  if (box_told && (saved_min_x > max_x || saved_min_y > max_y || min_x > saved_max_x || min_y > saved_max_y)) {
    install_area_read(&LASreader::read_point_none);
  } else if (index) {
    index->intersect_rectangle(min_x, min_y, max_x, max_y);
    install_area_read(&LASreader::read_point_inside_rectangle_indexed);
  } else if (copc_index) {
    copc_index->intersect_rectangle(min_x, min_y, max_x, max_y);
    install_area_read(&LASreader::read_point_inside_rectangle_copc_indexed);
  } else {
    install_area_read(&LASreader::read_point_inside_rectangle);
  }
  return true;
}

bool LASreader::inside_copc_depth(const U8 mode, const I32 depth, const F32 resolution) {
  if (copc_index == nullptr) return false;
  copc_query = mode;
  copc_depth = depth;
  copc_resolution = resolution;
  if (mode == COPC_QUERY_DEPTH) {
    copc_index->set_depth_limit(depth);
  } else if (mode == COPC_QUERY_RESOLUTION) {
    copc_index->set_resolution(resolution);
  } else {
    return false;
  }
  // A tile is read without the COPC index, which would ignore a limit that
  // leaves out levels: such a tile is read through the index too.
  if (inside == INSIDE_TILE) {
    if (copc_index->get_query_depth() < copc_index->get_octree().max_depth && tile_meets_bounds()) {
      copc_index->intersect_rectangle(t_ll_x, t_ll_y, t_ur_x, t_ur_y);
      install_area_read(&LASreader::read_point_inside_tile_copc_indexed);
    }
    return true;
  }
  // Circle and rectangle reads already go through the COPC index, which now
  // also limits the depth.
  if (inside) return true;
  install_area_read(&LASreader::read_point_inside_depth_copc_indexed);
  return true;
}

bool LASreader::read_point_filtered() {
  while ((this->*read_simple)()) {
    if (!filter->filter(&point)) return true;
  }
  return false;
}

// Under offset adjustment the header states the quantisation the transform
// writes; area tests and the filter judge a point as read, in the file's.
bool LASreader::read_then_transform(ReadOperation read) {
  const LASscaling* own = point.scaling;
  if (const LASscaling* as_read = transform->read_scaling()) point.scaling = as_read;
  const bool got = (this->*read)();
  point.scaling = own;
  if (!got) return false;
  transform->transform(&point);
  return true;
}

bool LASreader::read_point_transformed() { return read_then_transform(read_simple); }

bool LASreader::read_point_filtered_and_transformed() {
  return read_then_transform(&LASreader::read_point_filtered);
}

bool LASreader::read_point_inside_tile() {
  while (read_point_default()) {
    if (is_inside_tile(point.get_x(), point.get_y())) return true;
  }
  return false;
}

// The runs of an index: a failed read goes on with the next candidate (a
// corrupt chunk is skipped), but a read that fails again at the same point
// would never end, so it ends the read.
template <typename Index, typename Test>
bool LASreader::read_indexed(Index* runs, Test passes) {
  I64 failed_at = -1;
  while (runs->seek_next(this)) {
    if (read_point_default()) {
      if (passes()) return true;
    } else {
      if (failed_at == points_read) return false;
      failed_at = points_read;
    }
  }
  return false;
}

bool LASreader::read_point_inside_tile_indexed() {
  return read_indexed(index.get(), [this] { return is_inside_tile(point.get_x(), point.get_y()); });
}

bool LASreader::read_point_inside_tile_copc_indexed() {
  return read_indexed(copc_index.get(), [this] { return is_inside_tile(point.get_x(), point.get_y()); });
}

bool LASreader::read_point_inside_circle() {
  while (read_point_default()) {
    if (is_inside_circle(point.get_x(), point.get_y())) return true;
  }
  return false;
}

bool LASreader::read_point_inside_circle_indexed() {
  return read_indexed(index.get(), [this] { return is_inside_circle(point.get_x(), point.get_y()); });
}

bool LASreader::read_point_inside_circle_copc_indexed() {
  return read_indexed(copc_index.get(), [this] { return is_inside_circle(point.get_x(), point.get_y()); });
}

bool LASreader::read_point_inside_rectangle() {
  while (read_point_default()) {
    if (is_inside_rectangle(point.get_x(), point.get_y())) return true;
  }
  return false;
}

bool LASreader::read_point_inside_rectangle_indexed() {
  return read_indexed(index.get(), [this] { return is_inside_rectangle(point.get_x(), point.get_y()); });
}

bool LASreader::read_point_inside_rectangle_copc_indexed() {
  return read_indexed(copc_index.get(), [this] { return is_inside_rectangle(point.get_x(), point.get_y()); });
}

bool LASreader::read_point_inside_depth_copc_indexed() {
  return read_indexed(copc_index.get(), [] { return true; });
}
