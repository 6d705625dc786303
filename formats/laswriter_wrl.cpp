// The VRML writer (see the header): the node's opening at open, a line per
// point, and the colour node with the end at close.
#include "formats/laswriter_wrl.hpp"

#include <cerrno>
#include <cstring>

#include "core/lasheader.hpp"
#include "core/laspoint.hpp"

// Room for the colours of this many points at first; it doubles when full.
static constexpr U64 FIRST_COLOR_CAPACITY = 1024;

// The fixed colour of points without colours of their own.
static constexpr char FIXED_APPEARANCE[] =
    "\tappearance Appearance {\n"
    "\t\tmaterial Material {\n"
    "\t\t\temissiveColor .5 .2 .7\n"
    "\t\t}\n"
    "\t}\n";

LASwriterWRL::~LASwriterWRL() {
  if (file) close(true);
}

bool LASwriterWRL::open(const char* file_name, const LASheader* header, const char* parse_string) {
  if (!output.open(file_name, 0)) return false;
  if (open(output.get_file(), header, parse_string)) return true;
  output.discard();
  return false;
}

bool LASwriterWRL::open(FILE* handle, const LASheader* header, const char* parse_string) {
  if (handle == nullptr) {
    laserror("file pointer is zero");
    return false;
  }
  if (header == nullptr) {
    laserror("LASheader pointer is zero");
    return false;
  }
  // Opened by name, the output holds the handle already.
  if (output.get_file() != handle && !output.borrow(handle)) return false;
  file = handle;
  this->header = header;
  const U8 format = header->point_data_format;
  const bool has_colors = format == 2 || format == 3 || format == 5 || format == 7 || format == 8 || format == 10;
  bool write_colors = false;
  if (parse_string == nullptr) {
    write_colors = has_colors;
  } else if (strstr(parse_string, "RGB")) {
    if (has_colors) {
      write_colors = true;
    } else {
      LASMessage(WARNING, "points do not have RGB colors");
    }
  }
  colors.reset();
  colors_dropped = false;
  color_capacity = 0;
  wide_colors = false;
  if (write_colors) {
    colors.reset(allocate_colors(FIRST_COLOR_CAPACITY, false));
    if (colors) {
      color_capacity = FIRST_COLOR_CAPACITY;
    } else {
      drop_colors(0);
    }
  }
  bytes_written = 0;
  // Viewers refuse a VRML 2.0 file without its header line.
  put("#VRML V2.0 utf8\n");
  put("Shape {\n");
  if (!write_colors) put(FIXED_APPEARANCE);
  put("\tgeometry PointSet {\n\t\tcoord Coordinate {\n\t\t\tpoint [\n");
  points_expected = 0;
  points_written = 0;
  return true;
}

U8* LASwriterWRL::allocate_colors(U64 points, bool wide) { return (U8*)malloc_las((wide ? 6 : 3) * points); }

void LASwriterWRL::drop_colors(const U64 kept) {
  LASMessage(WARNING, "no memory for the colors of more than %llu points. writing the fixed color instead",
             (unsigned long long)kept);
  colors.reset();
  colors_dropped = true;
}

// The first channel above 255: the `kept` colours so far, all of 8 bits,
// become 16-bit values as they are. False when there is no room for them.
bool LASwriterWRL::widen_colors(const U64 kept) {
  U8* wide = allocate_colors(color_capacity, true);
  if (wide == nullptr) {
    drop_colors(kept);
    return false;
  }
  for (U64 i = 0; i < 3 * kept; i++) {
    const U16 value = colors.get()[i];
    memcpy(wide + 2 * i, &value, 2);
  }
  colors.reset(wide);
  wide_colors = true;
  return true;
}

// The colour array doubles when full; when it cannot, colours are dropped
// for the fixed colour, with a warning. False then.
bool LASwriterWRL::keep_color(const LASpoint* point) {
  const U64 index = (U64)points_written;
  const U16* rgb = point->rgb;
  if (!wide_colors && (rgb[0] | rgb[1] | rgb[2]) > 255 && !widen_colors(index)) return false;
  const U64 point_bytes = wide_colors ? 6 : 3;
  if (index == color_capacity) {
    U8* grown = allocate_colors(2 * color_capacity, wide_colors);
    if (grown == nullptr) {
      drop_colors(color_capacity);
      return false;
    }
    memcpy(grown, colors.get(), point_bytes * color_capacity);
    colors.reset(grown);
    color_capacity *= 2;
  }
  U8* kept = colors.get() + point_bytes * index;
  if (wide_colors) {
    memcpy(kept, rgb, 6);
  } else {
    for (int c = 0; c < 3; c++) kept[c] = (U8)rgb[c];
  }
  return true;
}

// The first failed write keeps its reason for the error at close.
void LASwriterWRL::put(const char* text, const size_t length) {
  const size_t done = fwrite(text, 1, length, file);
  bytes_written += (I64)done;
  if (done != length && write_error == 0) write_error = errno;
}

void LASwriterWRL::put(const char* text) { put(text, strlen(text)); }

void LASwriterWRL::write_number(F64 value, F64 precision, char end) {
  const int length = lidardouble2string(number, value, precision);
  number[length] = end;
  put(number, (size_t)length + 1);
}

bool LASwriterWRL::write_point(const LASpoint* point) {
  write_number(header->get_x(point->X), header->x_scale_factor, ' ');
  write_number(header->get_y(point->Y), header->y_scale_factor, ' ');
  write_number(header->get_z(point->get_Z()), header->z_scale_factor, '\n');
  if (colors) keep_color(point);
  points_written++;
  return true;
}

bool LASwriterWRL::chunk() { return false; }

bool LASwriterWRL::update_header(const LASheader*, bool, bool) { return true; }

I64 LASwriterWRL::close(bool) {
  if (file == nullptr) return 0;
  put("\t\t\t]\n\t\t}\n");
  if (colors) {
    put("\t\tcolor Color {\n\t\t\tcolor [\n");
    const U8* rgb = colors.get();
    if (wide_colors) {
      // 16-bit channels, as a fraction of 65535.
      for (U64 i = 0; i < (U64)points_written; i++, rgb += 6) {
        U16 c[3];
        memcpy(c, rgb, 6);
        const int length =
            snprintf(number, sizeof(number), "%.2f %.2f %.2f\n", c[0] / 65535.0, c[1] / 65535.0, c[2] / 65535.0);
        put(number, (size_t)length);
      }
    } else {
      // The byte as a fraction of 255, in single precision.
      const F32 unit = 1.0f / 255.0f;
      for (U64 i = 0; i < (U64)points_written; i++, rgb += 3) {
        const int length =
            snprintf(number, sizeof(number), "%.2f %.2f %.2f\n", unit * rgb[0], unit * rgb[1], unit * rgb[2]);
        put(number, (size_t)length);
      }
    }
    put("\t\t\t]\n\t\t}\n");
  }
  put("\t}\n");
  // VRML takes a node's fields in any order: the colour that could not be
  // kept becomes the fixed one after the geometry.
  if (colors_dropped) put(FIXED_APPEARANCE);
  put("}\n");
  if (fflush(file) != 0 && write_error == 0) write_error = errno;
  const I64 bytes = bytes_written;
  file = nullptr;
  colors.reset();
  const bool kept = output.finish(false, write_error);
  write_error = 0;
  points_expected = points_written;
  points_written = 0;
  return kept ? bytes : 0;
}
