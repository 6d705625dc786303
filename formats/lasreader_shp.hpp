// Reader of the main file of a point shapefile (shape types Point, MultiPoint,
// PointZ, MultiPointZ, PointM, MultiPointM), presenting it as a LAS point
// stream: x, y and, for the Z types, z reach the point; M values, the index
// and the attribute files are not read. The coordinate system of the .prj
// beside it reaches the header.
//
// Each record is read whole, as its content length says, before its points are
// delivered: a record with M values or without them, a null shape or a record
// of another type then never throws the reading out of step with the file.
//
// Open walks the records once: writers that never patch the header leave its
// box at zero or stale, and scale factors and offsets chosen from such a box
// would wrap the points. Where the header's range of an axis does not hold
// the points, or holds them but is too wide to be stored, their own range
// takes its place. A point that the chosen
// scaling still cannot store ends the reading with an error rather than
// being wrapped; points whose coordinates are no finite numbers are left out.
// The walk counts the points too: the file length in the header gives only
// an estimate of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/lasreader_foreign.hpp"

// Owns the content of the current record (besides what the frame owns).
class LASreaderSHP : public LASreaderForeign {
 public:
  explicit LASreaderSHP(LASreadOpener* opener);
  I32 get_format() const override { return 7; }
  // seek (none) and get_stream (none): the frame's.
  void close(const bool close_stream = true) override;
  bool read_point_default() override;
  virtual bool open(const char* file_name);
  // Opens the same file again for another pass from the first record; the
  // header stays as open made it.
  bool reopen(const char* file_name);

  // The open the variants wrap.
  using VariantOpen = bool(const char*);

 private:
  static constexpr FileOpening SHP_FILE = {"rb", 0, true};
  I32 shape_type = 0;  // of the file header
  // The content of the current record (from its shape type on), grown to the
  // largest record met, never per point.
  std::unique_ptr<U8[]> content;
  U64 content_capacity = 0;
  // Points of the current record, the next one to deliver, and where its x, y
  // pairs and (Z types) z values lie in `content`.
  I32 record_points = 0;
  I32 record_index = 0;
  U64 xy_start = 0;
  U64 z_start = 0;
  bool record_has_z = false;  // the current record's own type has z
  // For the warning of a file cut short: its name, the bytes its header
  // says it holds, and whether the end of its records was checked.
  std::string input_name;
  I64 file_length_bytes = 0;
  bool end_checked = false;
  I64 record_at = 0;  // where the next record starts: kept, not asked of the file per point
  I32 record_number = 0;  // of the current record, for messages
  // Whether the box of the header was checked against the scaling of the
  // pass: a variant imposes its values after open.
  bool box_checked = false;
  // Files whose .prj was warned about (a reader opened on the same file
  // again, as the merged reader does for each pass, tells it once).
  std::vector<std::string> reported_projections;

  // The range of the points of the records (those a pass delivers), from one
  // walk over the file in large blocks. False when the file cannot be walked.
  struct PointRange {
    F64 min[3];
    F64 max[3];
    I64 finite = 0;      // points that have a place
    I64 not_finite = 0;  // points with a coordinate that is no finite number
  };
  bool walk_records(PointRange& range);
  // Where the header's range of an axis does not hold the points (or is no
  // finite range), theirs, with a warning naming the axes.
  void trust_the_points(const PointRange& range);
  // A point whose coordinates quantise beyond 32 bits: true for one to leave
  // out (a coordinate that is no finite number); else the error naming the
  // file and the axis, the reading ends, and false.
  bool leave_out_unstorable(const F64 x, const F64 y, const F64 z);

  // The coordinate system in the .prj beside the file, where there is one:
  // it goes into the header as a LAS file's records would say it
  // (put_coordinate_system). A file that holds no WKT, or more than a record
  // holds, is warned about and left out.
  void carry_projection(const char* file_name);
  // GeoTIFF keys where the WKT names the system by an EPSG code; else the
  // OGC WKT record of LASF_Projection in a LAS 1.4 header whose global
  // encoding says WKT.
  void put_coordinate_system(const std::string& wkt);

  void forget_record();
  void check_end(const I64 position, const I64 record_end);
  // The next record that holds points of the file's type; false at the end of
  // the file (also inside a record).
  bool read_record();
  bool read_content(U64 bytes);
};

// The variants with new scale factors, offsets or both.
using LASreaderSHPrescale = LASreaderForeignRescale<LASreaderSHP>;
using LASreaderSHPreoffset = LASreaderForeignReoffset<LASreaderSHP>;
using LASreaderSHPrescalereoffset = LASreaderForeignRescaleReoffset<LASreaderSHP>;
