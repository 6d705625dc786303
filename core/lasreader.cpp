// The base of every reader, as far as it needs nothing beyond core: the choice
// of the read operation for the filter, transform and area attached, the
// records of the area queries, and the re-quantisation every reader's rescale
// and reoffset variants share. Constructor, destructor and the read paths
// through filters, transforms and spatial indexes are in io/lasreader.cpp:
// the reader owns its indexes.
#include "core/lasreader.hpp"

#include <cmath>

#include "core/lasattributer.hpp"

void LASreader::choose_read_complex() {
  if (filter && transform) {
    read_complex = &LASreader::read_point_filtered_and_transformed;
  } else if (filter) {
    read_complex = &LASreader::read_point_filtered;
  } else if (transform) {
    read_complex = &LASreader::read_point_transformed;
  } else {
    read_complex = &LASreader::read_point_default;
  }
  read_simple = &LASreader::read_point_default;
}

void LASreader::set_filter(LASfilter* filter) {
  this->filter = filter;
  choose_read_complex();
}

void LASreader::set_transform(LAStransform* transform) {
  this->transform = transform;
  choose_read_complex();
}

void LASreader::install_area_read(ReadOperation read) {
  if (filter || transform) {
    read_simple = read;
  } else {
    read_complex = read;
  }
}

void LASreader::record_tile(const F32 ll_x, const F32 ll_y, const F32 size) {
  inside = INSIDE_TILE;
  t_ll_x = ll_x;
  t_ll_y = ll_y;
  t_size = size;
  t_ur_x = ll_x + size;
  t_ur_y = ll_y + size;
}

void LASreader::record_circle(const F64 center_x, const F64 center_y, const F64 radius) {
  inside = INSIDE_CIRCLE;
  c_center_x = center_x;
  c_center_y = center_y;
  c_radius = radius;
  c_radius_squared = radius * radius;
}

void LASreader::record_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y) {
  inside = INSIDE_RECTANGLE;
  r_min_x = min_x;
  r_min_y = min_y;
  r_max_x = max_x;
  r_max_y = max_y;
}

void LASreader::replace_bounding_box(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y) {
  saved_min_x = header.min_x;
  saved_min_y = header.min_y;
  saved_max_x = header.max_x;
  saved_max_y = header.max_y;
  header.min_x = min_x;
  header.min_y = min_y;
  header.max_x = max_x;
  header.max_y = max_y;
}

bool LASreader::inside_none() {
  install_area_read(&LASreader::read_point_default);
  if (inside) {
    header.min_x = saved_min_x;
    header.min_y = saved_min_y;
    header.max_x = saved_max_x;
    header.max_y = saved_max_y;
    inside = INSIDE_NONE;
  }
  return true;
}

bool LASreader::tile_meets_bounds() const {
  return !(header.max_x < saved_min_x || header.max_y < saved_min_y || saved_max_x < t_ll_x || saved_max_y < t_ll_y);
}

// ------------------------------------------------------ re-quantising readers

namespace {

// Re-quantisation of one raw coordinate; a value outside 32 bits becomes I32_MIN.
F64 rescaled_exactly(const I64 n, const F64 s0, const F64 s1) { return (F64)n * s0 / s1; }
F64 rescaled_reoffset_exactly(const I64 n, const F64 s0, const F64 o0, const F64 o1, const F64 s1) {
  return ((F64)n * s0 + o0 - o1) / s1;
}
I64 rescaled_by(const I64 n, const F64 s0, const F64 s1) { return las_round_i64(rescaled_exactly(n, s0, s1)); }
I64 rescaled_reoffset(const I64 n, const F64 s0, const F64 o0, const F64 o1, const F64 s1) {
  return las_round_i64(rescaled_reoffset_exactly(n, s0, o0, o1, s1));
}
// How far from the new grid a coordinate may lie, in its units, and still be
// on it: the noise of the arithmetic above, far below the digit of any scale
// factor a coordinate is stored with.
constexpr F64 ON_THE_GRID = 1e-5;
I32 clamp_i32(const I64 n) { return las_fits_i32(n) ? (I32)n : I32_MIN; }

const char* const BOX_NAMES[3][2] = {{"min_x", "max_x"}, {"min_y", "max_y"}, {"min_z", "max_z"}};

void box_of_axis(const LASheader& h, const int axis, F64 (&box)[2]) {
  box[0] = (axis == 0) ? h.min_x : (axis == 1 ? h.min_y : h.min_z);
  box[1] = (axis == 0) ? h.max_x : (axis == 1 ? h.max_y : h.max_z);
}

}  // namespace

void LASrequantiser::set_rescale(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor,
                                 bool check_for_overflow) {
  rescaling = true;
  this->check_for_overflow = check_for_overflow;
  new_scale_factor[0] = x_scale_factor;
  new_scale_factor[1] = y_scale_factor;
  new_scale_factor[2] = z_scale_factor;
}

void LASrequantiser::set_reoffset(F64 x_offset, F64 y_offset, F64 z_offset) {
  reoffsetting = true;
  auto_offset = false;
  new_offset[0] = x_offset;
  new_offset[1] = y_offset;
  new_offset[2] = z_offset;
}

void LASrequantiser::set_auto_reoffset() {
  reoffsetting = true;
  auto_offset = true;
  new_offset[0] = new_offset[1] = new_offset[2] = 0.0;
}

bool LASrequantiser::requantise_header(LASheader& header) {
  if (rescaling) install_scale_factors(header);
  // Automatic offsets follow the new scale factors.
  if (reoffsetting) install_offsets(header);
  return box_fits(header);
}

void LASrequantiser::install_scale_factors(LASheader& header) {
  F64* factor[3] = {&header.x_scale_factor, &header.y_scale_factor, &header.z_scale_factor};
  for (int a = 0; a < 3; a++) {
    rescaled[a] = false;
    file_scale_factor[a] = *factor[a];
    if (new_scale_factor[a] != 0.0 && new_scale_factor[a] != file_scale_factor[a]) {
      *factor[a] = new_scale_factor[a];
      rescaled[a] = true;
    }
  }
}

void LASrequantiser::install_offsets(LASheader& header) {
  const F64 factor[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  if (auto_offset) {
    for (int a = 0; a < 3; a++) {
      F64 box[2];
      box_of_axis(header, a, box);
      new_offset[a] = 0.0;
      if (box[0] > -2e307 && box[0] < 2e307 && box[1] > -2e307 && box[1] < 2e307) {
        // The centre in whole units of the factor, cut toward zero to a multiple of 10^7 units.
        new_offset[a] = std::trunc((box[0] + box[1]) / factor[a] / 20000000) * 10000000 * factor[a];
      }
    }
  }
  F64* offset[3] = {&header.x_offset, &header.y_offset, &header.z_offset};
  for (int a = 0; a < 3; a++) {
    reoffset[a] = false;
    file_offset[a] = *offset[a];
    if (new_offset[a] != file_offset[a]) {
      *offset[a] = new_offset[a];
      reoffset[a] = true;
    }
  }
}

// Where the corners of the bounding box land: a rescale alone checks only when
// asked to, and both changes are named together in one message. A box beyond
// 32 bits would wrap every point outside them onto one coordinate: refused.
bool LASrequantiser::box_fits(const LASheader& header) const {
  if (!box_check || (rescaling && !reoffsetting && !check_for_overflow)) return true;
  bool fits = true;
  const F64 factor[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  const F64 header_offset[3] = {header.x_offset, header.y_offset, header.z_offset};
  for (int a = 0; a < 3; a++) {
    if (!rescaled[a] && !reoffset[a]) continue;
    const F64 from_scale = rescaling ? file_scale_factor[a] : factor[a];
    const F64 from_offset = reoffsetting ? file_offset[a] : header_offset[a];
    F64 box[2];
    box_of_axis(header, a, box);
    for (int m = 0; m < 2; m++) {
      const I64 n = las_quantize(box[m], from_offset, from_scale);
      const I64 moved = reoffset[a] ? rescaled_reoffset(n, from_scale, from_offset, new_offset[a], factor[a])
                                    : rescaled_by(n, from_scale, factor[a]);
      if (las_fits_i32(moved)) continue;
      fits = false;
      if (rescaling && reoffsetting) {
        laserror("rescaling from %g to %g and reoffsetting from %g to %g causes LAS integer overflow for %s",
                 from_scale, factor[a], from_offset, new_offset[a], BOX_NAMES[a][m]);
      } else if (rescaling) {
        laserror("rescaling from %g to %g causes LAS integer overflow for %s", from_scale, factor[a],
                 BOX_NAMES[a][m]);
      } else {
        laserror("reoffsetting from %g to %g causes LAS integer overflow for %s", from_offset, new_offset[a],
                 BOX_NAMES[a][m]);
      }
    }
  }
  return fits;
}

void LASrequantiser::requantise_point(LASpoint& point, const LASheader& header) const {
  const F64 s[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  I32* raw[3] = {&point.X, &point.Y, &point.Z};
  U32 overflows = 0;
  U32 rounded = 0;
  for (int a = 0; a < 3; a++) {
    if (!rescaled[a] && !reoffset[a]) continue;
    // Without a rescale the header's scale factor is the file's.
    const F64 from_scale = rescaling ? file_scale_factor[a] : s[a];
    const I32 n = (a == 2) ? point.get_Z() : *raw[a];
    const F64 exact = reoffset[a] ? rescaled_reoffset_exactly(n, from_scale, file_offset[a], new_offset[a], s[a])
                                  : rescaled_exactly(n, from_scale, s[a]);
    const I64 moved = las_round_i64(exact);
    if (!las_fits_i32(moved)) overflows |= 1u << a;
    if (watching_rounding) rounded |= (U32)(std::fabs(exact - (F64)moved) > ON_THE_GRID) << a;
    *raw[a] = clamp_i32(moved);
  }
  last_overflows = overflows;
  last_rounded = rounded;
}
