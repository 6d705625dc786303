// The layer kinds that change point coordinates: a new Z for every point, raw
// or coded, and the coded differences between the changed X, Y or Z and the
// coordinates as read. The coded kinds predict each value from the last one
// of the point's return context and keep the box of the changed coordinates
// for the header values they carry.
#pragma once

#include <memory>

#include "compressor/integercompressor.hpp"
#include "layers/laslayer.hpp"

// The new Z of every point the ignore rules leave, as a signed 32-bit or
// (clamped) 16-bit little-endian number.
class LASlayerReplaceZRaw : public LASlayer {
 public:
  explicit LASlayerReplaceZRaw(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  using LASlayer::done;
  using LASlayer::init;
  bool write_point(const LASpointModified* point) override;
  bool read_point(LASpoint* point) override;
  bool save_specialized_header(ByteStreamOut* stream) override;
  bool load_specialized_header(ByteStreamIn* stream) override;

  // Before init: 16 or 32; any other width is refused with an ERROR.
  bool setup(U32 max_value_bits);
  U32 get_max_value_bits() const { return max_value_bits; }

 private:
  U32 max_value_bits = 32;
};

// What the coded coordinate kinds share: one integer compressor of 32-bit
// values on the layer's coder, the last value coded per context, and the box
// of the coordinates written. The kinds say which coordinates they change
// (bit 0 X, 1 Y, 2 Z) and how many contexts they use.
class LASlayerCoordinateCompressed : public LASlayerPointwise {
 public:
  bool init(ByteStreamOut* stream) override;
  bool done(ByteStreamOut* stream) override;
  bool init(ByteStreamIn* stream) override;
  bool done(ByteStreamIn* stream) override;
  // The header's bounds of the changed coordinates from the box; nothing
  // while the box is empty.
  bool update_lasheader() override;

 protected:
  static constexpr U32 X_AXIS = 1, Y_AXIS = 2, Z_AXIS = 4;
  LASlayerCoordinateCompressed(LASheader* header, U32 modification_mask, const char* description, U32 type, U32 fields,
                               U32 axes, U32 contexts);
  // Whether the point is coded: not when the ignore rules leave out the point
  // as read. Its coordinates enter the box either way, as changed or as read.
  bool coded(const LASpointModified* point) {
    const bool left_out = ignore(point->original);
    enter_box(left_out ? point->original : point);
    return !left_out;
  }
  void enter_box(const LASpoint* point) {
    const I32 values[3] = {point->X, point->Y, (axes & Z_AXIS) ? point->get_Z() : 0};
    for (U32 axis = 0; axis < 3; axis++) {
      if (!(axes & (1u << axis))) continue;
      if (box_empty) {
        box_max[axis] = box_min[axis] = values[axis];
      } else if (values[axis] > box_max[axis]) {
        box_max[axis] = values[axis];
      } else if (values[axis] < box_min[axis]) {
        box_min[axis] = values[axis];
      }
    }
    box_empty = false;
  }
  // The change of a coordinate, which wraps in 32 bits, coded in `context`
  // with the last change there as its prediction.
  void write_difference(I32 changed, I32 as_read, U32 context) {
    const I32 difference = (I32)((U32)changed - (U32)as_read);
    integers->compress(last[context], difference, context);
    last[context] = difference;
  }
  // The coordinate moved by the change decoded in `context`.
  I32 read_difference(I32 value, U32 context) {
    last[context] = integers->decompress(last[context], context);
    return (I32)((U32)value + (U32)last[context]);
  }

  std::unique_ptr<IntegerCompressor> integers;
  // The last value coded per compressor context.
  I32 last[12] = {};

 private:
  U32 axes;
  U32 contexts;
  bool box_empty = true;
  I32 box_max[3] = {};
  I32 box_min[3] = {};
};

// The new Z, predicted by the last Z of the point's return context.
class LASlayerReplaceZCompressed : public LASlayerCoordinateCompressed {
 public:
  explicit LASlayerReplaceZCompressed(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  bool write_point(const LASpointModified* point) override;
  bool read_point(LASpoint* point) override;
};

// The changes of X and Y, each predicted by its last change in the point's
// return context (X in contexts 0 to 3, Y in 4 to 7). Changes wrap in 32 bits.
class LASlayerDiffXYCompressed : public LASlayerCoordinateCompressed {
 public:
  explicit LASlayerDiffXYCompressed(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  bool write_point(const LASpointModified* point) override;
  bool read_point(LASpoint* point) override;
};

// The change of Z, predicted by the last change, always in context 0.
class LASlayerDiffZCompressed : public LASlayerCoordinateCompressed {
 public:
  explicit LASlayerDiffZCompressed(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  bool write_point(const LASpointModified* point) override;
  bool read_point(LASpoint* point) override;
};

// The changes of X, Y and Z as the XY kind codes X and Y, Z in contexts 8 to
// 11.
class LASlayerDiffXYZCompressed : public LASlayerCoordinateCompressed {
 public:
  explicit LASlayerDiffXYZCompressed(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  bool write_point(const LASpointModified* point) override;
  bool read_point(LASpoint* point) override;
};
