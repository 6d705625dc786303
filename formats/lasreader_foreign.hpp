// What the readers of foreign formats (text, shapefile, QFIT, PLY, DTM, BIL,
// ESRI ASCII grid, BIN) share: the synthetic LAS header they describe their
// input with, the choice of scale factors and offsets, the snapping of the
// bounding box to the grid, the quantising of real coordinates, the input file
// with its open, reopen and close conventions, and the variants that impose
// new scale factors or offsets. Kept apart so that each reader holds only what
// its format needs.
//
// A reader on the frame: its constructor passes its LASforeignTraits; it names
// the open its variants wrap (`using VariantOpen = bool(const char*);`) and
// declares them with the three templates at the end of this file. Its open:
// open_file (or its own stream), start_synthetic_header, set_version(4) where
// the format needs LAS 1.4, the format's header fields and the box of the
// points, populate_scale_and_offset (its own rule as the argument, if any),
// populate_bounding_box, init_point. Its read: quantize_point (raster z may go
// through low_32_bits itself); QFIT and BIN re-express with reexpress_point
// while `reexpressing`. reopen: reopen_file, points_read 0. close: the frame's
// reports the overflows and closes `file`.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/bytestreamin.hpp"
#include "core/lasreader.hpp"

// The system identifier of every synthetic header: 31 characters.
constexpr char LAS_FOREIGN_SYSTEM_IDENTIFIER[] = "Pelkarts (c) by Vantroskel GmbH";
static_assert(sizeof(LAS_FOREIGN_SYSTEM_IDENTIFIER) == 32, "31 characters and the terminating zero");

// How a reader words the warning of a bound whose snapped value changes sign:
// the text and BIL readers end it with a line break, the shapefile, PLY and
// ASCII-grid readers do not, and the DTM reader, without one, writes
// "from% g to% g" for min_x and max_x.
enum class LASsignFlipWording : U8 { LINE_BREAK, NO_LINE_BREAK, DTM };

// How a reader's variants hand over their new scale factors and offsets:
// imposed on the header after a successful open (text, shapefile, QFIT, PLY,
// BIN), or stored as the user's values before it, for populate_scale_and_offset
// to take (DTM, BIL, ASCII grid).
enum class LASvariantStyle : U8 { AFTER_OPEN, AS_USER_VALUES };

// What a reader class tells the frame about itself.
struct LASforeignTraits {
  const char* class_name;  // generating software "via <class_name> (251122)"
  LASsignFlipWording sign_flip_wording;
  LASvariantStyle variant_style;
};

// Intensities are whole numbers: a fraction would be cut (0.2 and 0.7 from a
// channel of 0 to 1 become 0 and 1), so the text and PLY readers refuse it,
// unless a scale of the input's intensities ("-iscale_intensity") says the
// values are of another range and makes them whole.
inline bool las_intensity_fraction_refused(const F64 value, const F32 scale_intensity) {
  return scale_intensity == 1.0f && std::fabs(value) < 2e9 && (F64)(I32)value != value;
}

// The base of the foreign readers. Owns `file`, `user_scale_factor` and
// `user_offset`.
class LASreaderForeign : public LASreader {
 public:
  // x, y, z scale factors, or null; 0 on an axis: none given for that axis.
  std::unique_ptr<F64[]> user_scale_factor;
  // x, y, z offsets, or null; every value counts, 0 included.
  std::unique_ptr<F64[]> user_offset;

  LASreaderForeign(LASreadOpener* opener, const LASforeignTraits& traits);

  // Readers without a seek or a stream of their own.
  bool seek(const I64) override { return false; }
  ByteStreamIn* get_stream() const override { return nullptr; }
  // Reports the integer overflows of the pass and closes the file.
  void close(const bool close_stream = true) override;

  // The open-time scaling copy: what populate_scale_and_offset chose, changed
  // by nothing else (variants included).
  const LASscaling& get_open_time_scaling() const { return open_time_scaling; }
  // Quantised coordinates that did not fit 32 bits since the last report,
  // per axis (x, y, z).
  I64 get_overflows(const int axis) const { return overflows[axis]; }

 protected:
  // Standard input stays open: the process may still read it (a run started
  // without arguments waits for ENTER at its end).
  struct CloseFile {
    void operator()(FILE* file) const {
      if (file != stdin) fclose(file);
    }
  };
  using File = std::unique_ptr<FILE, CloseFile>;

  // How a reader opens its input: fopen mode, stdio buffer (0: the default),
  // and whether names of compressed archives are refused (fopen_compressed).
  struct FileOpening {
    const char* mode;
    size_t buffer_size;
    bool refuse_compressed;
  };

  const LASforeignTraits& traits;
  File file;  // the input, null while closed
  // The scaling points are quantised with: the header's, or while the read
  // opener's -offset_adjust is on the open-time copy (the transform may then
  // move the header's). Chosen by start_synthetic_header.
  const LASscaling* quantizing = &header;
  bool offset_adjusting = false;
  I64 overflows[3] = {0, 0, 0};

  // The text and PLY readers take user values by these setters: three values
  // are copied, null clears.
  void set_scale_factor(const F64* scale_factor);
  void set_offset(const F64* offset);

  // A file opened for reading. Errors: "file name pointer is zero", "cannot
  // open file '%s'" or, `reopening`, "cannot reopen file '%s'" (an archive name
  // refused by fopen_compressed has its own error only); a buffer that cannot
  // be set is a warning. Null on failure.
  static File open_input(const char* file_name, const FileOpening& how, const bool reopening = false);
  // Whether a kind of message is given for the file `name` for the first
  // time, recording it in `reported` (kept from open to open): a reader opened
  // on the same file again (the merged reader does, for each of its passes)
  // tells what the file holds only once.
  static bool first_report_for(std::vector<std::string>& reported, const std::string& name);
  // Whether x, y and z are all finite numbers. x * 0 is 0 for every finite x
  // and NaN for NaN and the infinities: one test for the three, cheap enough
  // for every point of a text or PLY file.
  static bool finite_coordinates(const F64* c) { return c[0] * 0.0 + c[1] * 0.0 + c[2] * 0.0 == 0.0; }
  bool open_file(const char* file_name, const FileOpening& how);
  bool reopen_file(const char* file_name, const FileOpening& how);
  // The stream of the readers of fixed-size records (QFIT, BIN) over `file`
  // (which must outlive it): read through a buffer of its own where it can
  // have one, so that a record costs a copy rather than a stdio call.
  static std::unique_ptr<ByteStreamIn> record_stream(FILE* file);
  // Hands `count` records of `record_bytes` each, from the stream's position
  // on, to `visit(records, n)`, a block at a time: lent where the stream
  // lends them, else read. False where the stream ends first; `done` tells
  // how many records were visited.
  template <class Visit>
  static bool visit_records(ByteStreamIn& stream, const U32 record_bytes, const I64 count, I64& done, Visit&& visit) {
    const U64 most = std::max<U64>(1, 262144 / record_bytes);
    std::vector<U8> block;
    for (done = 0; done < count;) {
      U64 n = 0;
      const U8* records = stream.lend(record_bytes, std::min(most, (U64)(count - done)), n);
      if (records == nullptr) {
        n = std::min(most, (U64)(count - done));
        block.resize(n * record_bytes);
        try {
          stream.getBytes(block.data(), (I64)(n * record_bytes));
        } catch (...) {
          return false;
        }
        records = block.data();
      }
      visit(records, n);
      done += (I64)n;
    }
    return true;
  }

  // The start of every open: the header of a new file with the system
  // identifier and generating software of this reader, created today (the
  // day of the year and the year, UTC: the file made from the input is
  // written now), LAS 1.2;
  // the overflow counts cleared; the quantising scaling chosen.
  void start_synthetic_header();
  // LAS 1.2 (header 227 bytes) or 1.4 (375); records added stay.
  void set_version(const U8 version_minor);
  // The point laid out for the header's format and record length. Error
  // "unknown point type %d with point size %d".
  bool init_point();

  // Scale factors by the frame rule: x and y 1e-7 while the box lies strictly
  // within +-360 (degrees; a NaN bound fails), else `outside_x` and `outside_y`
  // (0.01; BIL goes by cell size); z 0.01.
  std::array<F64, 3> frame_scale_rule(const F64 outside_x = 0.01, const F64 outside_y = 0.01) const;
  // Per axis the user's scale factor (not 0) or the rule's; the user's offsets
  // or the centre of the box in whole units truncated to a multiple of 10^7
  // units (0 for a bound at or beyond +-2e307). Into the header and the
  // open-time copy.
  void populate_scale_and_offset(const std::array<F64, 3>& rule);
  void populate_scale_and_offset() { populate_scale_and_offset(frame_scale_rule()); }
  // Each bound moves onto the grid of the header's scaling, unless that flips
  // its sign (the 32-bit integer wrapped, or rounding crossed 0 to the other
  // side; onto 0 is no flip): then it stays, with a warning.
  void populate_bounding_box();
  // Whether the header's box, that of every point to come, quantises to 32
  // bits on the header's scaling. Points beyond it would wrap or clamp onto
  // wrong coordinates: the error "%c extent from %g to %g of '%s' does not
  // fit 32-bit integers with scale factor %g and offset %g. set a coarser
  // scale factor for %c with '-rescale'" for the first axis that does not,
  // and false. An offset next to which steps of the scale factor vanish (or
  // that overflows with them) gives a file no LAS reader reads: the error
  // "%c offset %g of '%s' cannot be served by scale factor %g: raw
  // coordinates vanish next to it. set a coarser scale factor for %c with
  // '-rescale'" first. Called once the box is known, before any point is read.
  bool bounds_fit_scaling(const char* file_name) const;
  // A file without points: the header's box and offsets (and those of the
  // open-time copy), whatever the file claims, are all zero, so that the
  // output of an empty file reads back; the scale factors stay.
  void place_no_points();
  // The header's box from the extremes of raw X, Y and Z in the file's own
  // quantisation (which a variant may since have changed).
  void take_raw_box(const I32 min[3], const I32 max[3]);

  // The low 32 bits of a quantised value, read as signed, as a point keeps
  // them; a value outside 32 bits is counted on its axis. Quantising gives the
  // lowest 64-bit value for NaN, infinities and values beyond 64 bits.
  I32 low_32_bits(const I64 quantized, const int axis) {
    if (!las_fits_i32(quantized)) overflows[axis]++;
    return (I32)(U32)(U64)quantized;
  }
  // X, Y and Z of the point from real coordinates, rounded half away from
  // zero on the quantising scaling.
  void quantize_point(const F64 x, const F64 y, const F64 z) {
    point.X = low_32_bits(quantizing->get_X(x), 0);
    point.Y = low_32_bits(quantizing->get_Y(y), 1);
    point.Z = low_32_bits(quantizing->get_Z(z), 2);
  }
  // "total of %lld integer overflows in x" (y, z) for each axis counted; the
  // counts start again at 0.
  void report_overflows();

  // The point's coordinates into point.coordinates; the header's box widens
  // to them (a value below the minimum moves it, else one above the
  // maximum), unless -offset_adjust leaves the box to the transform.
  void widen_bounding_box();

  // Seeking by re-reading: reads and drops points up to `index`; false when
  // the input ends first. A reader restarts its input before an index behind.
  bool read_forward_to(const I64 index);

  // The QFIT and BIN variants: the header's scaling before the variant changed
  // it, which the integers of the file are on; reexpress_point moves the
  // point's X, Y and Z onto the header's (half away from zero, clamped to 32
  // bits, a clamped value counted as an overflow of its axis). Only while
  // `reexpressing`.
  bool reexpressing = false;
  LASscaling file_scaling;
  void reexpress_point();

  // The open of a variant: `Reader::open(args...)` with the new values handed
  // over in the reader's style. A failed open answers false and leaves the
  // header as it left it.
  template <class Reader, class... Args>
  static bool open_variant(Reader& reader, const F64* new_scale_factor, const F64* new_offset, Args... args) {
    reader.store_variant_values(new_scale_factor, new_offset);
    if (!reader.Reader::open(args...)) return false;
    reader.impose_variant_values(new_scale_factor, new_offset);
    return true;
  }

 private:
  LASscaling open_time_scaling;

  void store_variant_values(const F64* new_scale_factor, const F64* new_offset);
  void impose_variant_values(const F64* new_scale_factor, const F64* new_offset);
};

// ------------------------------------------------------------------ variants
//
// The variants of a reader class `Base` that imposes new scale factors,
// offsets or both, as LASreaderSHPrescale = LASreaderForeignRescale<LASreaderSHP>.
// Base names the open its variants override as `VariantOpen`, e.g.
// `using VariantOpen = bool(const char*);`.

template <class Base, class Open = typename Base::VariantOpen>
class LASreaderForeignRescale;
template <class Base, class Open = typename Base::VariantOpen>
class LASreaderForeignReoffset;
template <class Base, class Open = typename Base::VariantOpen>
class LASreaderForeignRescaleReoffset;

// New scale factors; 0 on an axis leaves it to the reader.
template <class Base, class... Args>
class LASreaderForeignRescale<Base, bool(Args...)> : public virtual Base {
 public:
  F64 new_scale_factor[3];
  LASreaderForeignRescale(LASreadOpener* opener, F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor)
      : Base(opener), new_scale_factor{x_scale_factor, y_scale_factor, z_scale_factor} {}
  using Base::open;
  bool open(Args... args) override {
    return LASreaderForeign::open_variant<Base>(*this, new_scale_factor, nullptr, args...);
  }
};

// New offsets, all three.
template <class Base, class... Args>
class LASreaderForeignReoffset<Base, bool(Args...)> : public virtual Base {
 public:
  F64 new_offset[3];
  LASreaderForeignReoffset(LASreadOpener* opener, F64 x_offset, F64 y_offset, F64 z_offset)
      : Base(opener), new_offset{x_offset, y_offset, z_offset} {}
  using Base::open;
  bool open(Args... args) override { return LASreaderForeign::open_variant<Base>(*this, nullptr, new_offset, args...); }
};

// Both; scale factors first.
template <class Base, class... Args>
class LASreaderForeignRescaleReoffset<Base, bool(Args...)> : public LASreaderForeignRescale<Base>,
                                                             public LASreaderForeignReoffset<Base> {
 public:
  LASreaderForeignRescaleReoffset(LASreadOpener* opener, F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor,
                                  F64 x_offset, F64 y_offset, F64 z_offset)
      : Base(opener),
        LASreaderForeignRescale<Base>(opener, x_scale_factor, y_scale_factor, z_scale_factor),
        LASreaderForeignReoffset<Base>(opener, x_offset, y_offset, z_offset) {}
  using Base::open;
  bool open(Args... args) override {
    return LASreaderForeign::open_variant<Base>(*this, this->new_scale_factor, this->new_offset, args...);
  }
};
