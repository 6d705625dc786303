// Per-file thinning driver: open the input, settle the steps, check the
// options against each other, let the filter learn the file in a first pass,
// reopen, build the output header, write the survivors with their changes in
// a second pass, correct the header from what was written, report.
#include "tool/voxsifter_driver.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/bytestreamin.hpp"
#include "core/bytestreamin_file.hpp"
#include "core/laslayout.hpp"
#include "core/lasreader.hpp"
#include "core/lasthreadpool.hpp"
#include "core/lasutility.hpp"
#include "core/laswriter.hpp"
#include "core/vembra.hpp"
#include "filters/lasfilter.hpp"
#include "filters/lasignore.hpp"
#include "formats/lasreader_las.hpp"
#include "formats/lastextrecords.hpp"
#include "layers/lasapply.hpp"
#include "layers/laslayer.hpp"
#include "layers/laslayer_structural.hpp"
#include "layers/lasmodify.hpp"
#include "layers/laswriterdeleted.hpp"
#include "tool/modulusfilter.hpp"
#include "tool/pointfilter.hpp"
#include "tool/voxelfilter.hpp"
#include "tool/voxelgrid.hpp"
#include "tool/voxsifter_factory.hpp"
#include "transforms/lastransform.hpp"

// What this tool writes into the headers of its outputs.
static const char* const SYSTEM_IDENTIFIER = "Pelkarts by Vantroskel GmbH";
static const char* const GENERATING_SOFTWARE = "voxsifter (251122)-3d thinning";
static_assert(PELKARTS_BUILD_NUMBER == 251122, "the generating software names the build");

F64 voxsifter_seconds() {
  return std::chrono::duration<F64>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static F64 taketime() { return voxsifter_seconds(); }

// An ERROR, the support-contact line, and the end of the run while halting on
// errors is on.
static void laserrorm(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void laserrorm(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  LASMessage(ERROR, "%s", text);
  las_support_contact();
  if (do_halt_on_error()) byebye();
}

// Wraps a plain reader in the layers of its layer file; the plain reader
// serves unchanged when they cannot be applied. Null when the file cannot be
// opened again after layers that failed to load.
static LASreaderOwner apply_layers(VoxsifterRun& run, LASreaderOwner reader, bool again) {
  auto lasapply = std::make_unique<LASapply>(&run.lasreadopener);
  lasapply->add_directory(run.options.ilay_directory);
  const std::string input_name = run.lasreadopener.get_file_name() ? run.lasreadopener.get_file_name() : "";
  if (!lasapply->open(input_name.c_str(), reader.get(), 65536)) {
    LASMessage(WARNING, again ? "could not re-open LAY file ... skipping" : "could not open LAY file ... skipping");
    return reader;
  }
  if (!lasapply->load_layers(run.options.ilay_count)) {
    LASMessage(WARNING, again ? "could not re-load layers ... skipping" : "could not load layers ... skipping");
    // The reader gave its header records, filter and transform to the
    // layers: the file is read again without them.
    lasapply.reset();
    reader.reset(run.lasreadopener.open(input_name.c_str()));
    if (!reader) laserror("could not open lasreader");
    return reader;
  }
  // The layered reader owns the plain one once it is open.
  (void)reader.release();
  return LASreaderOwner(lasapply.release());
}

void voxsifter_add_geo_keys(LASheader& header, int number_of_keys, const U16* geo_keys, int num_geo_double_params,
                            const F64* geo_double_params) {
  // Records stored as EVLRs would stand beside the new ones.
  for (const U16 record_id : {34735, 34736, 34737}) header.remove_evlr("LASF_Projection", record_id);
  const U64 key_bytes = ((U64)(number_of_keys > 0 ? number_of_keys : 0) + 1) * 8;
  if (key_bytes <= 65535) {
    U8* data = (U8*)malloc_las(key_bytes);
    if (data) {
      const LASvlrGeoKeys directory = {1, 1, 0, (U16)(key_bytes / 8 - 1)};
      memcpy(data, &directory, sizeof(directory));
      if (key_bytes > 8) memcpy(data + 8, geo_keys, key_bytes - 8);
      if (header.add_vlr("LASF_Projection", 34735, (U16)key_bytes, data)) {
        header.vlr_geo_keys = (LASvlrGeoKeys*)data;
        header.geo_key_entries = (LASvlrKeyEntry*)(data + 8);
      }
    }
  }
  const U64 double_bytes = num_geo_double_params > 0 ? (U64)num_geo_double_params * 8 : 0;
  if (double_bytes > 0 && double_bytes <= 65535) {
    U8* data = (U8*)malloc_las(double_bytes);
    if (data) {
      memcpy(data, geo_double_params, double_bytes);
      if (header.add_vlr("LASF_Projection", 34736, (U16)double_bytes, data)) header.geo_double_params = (F64*)data;
    }
  } else if (double_bytes == 0) {
    header.remove_vlr("LASF_Projection", 34736);
    header.geo_double_params = nullptr;
  }
  header.remove_vlr("LASF_Projection", 34737);
  header.geo_ascii_params = nullptr;
  las_remove_wkt_records(header);
}

// What the second pass does to a survivor, fixed per file.
struct SurvivorChanges {
  bool count_to_user_byte = false;
  bool count_to_intensity = false;
  bool use_cell_center = false;
  bool flatten = false;
  bool flatten_all = false;  // ignored points too
  bool keypoint = false;
  bool withheld = false;
  I32 classify_as = -1;
  F64 flatten_z = 0.0;
};

struct SecondPassCounts {
  U64 written = 0;
  U64 overflow = 0;
  U64 centre_not_held = 0;  // survivors left in place: the file cannot hold their cell centre
  U64 densest = 0;
  bool densest_known = false;
};

static void change_survivor(LASpoint& point, const SurvivalDecision& decision, const VoxelIndexAndCenter& cell,
                            const SurvivorChanges& changes, SecondPassCounts& counts) {
  if (decision.points_in_cell) {
    const U64 count = *decision.points_in_cell;
    if (count > counts.densest) counts.densest = count;
    counts.densest_known = true;
    if (changes.count_to_user_byte) {
      if (count > 255) counts.overflow++;
      point.user_data = count > 255 ? 255 : (U8)count;
    } else if (changes.count_to_intensity) {
      if (count > 65535) counts.overflow++;
      point.intensity = count > 65535 ? 65535 : (U16)count;
    }
  }
  if (changes.use_cell_center) {
    // A centre beyond what the scale and offset can hold (a cell outside a
    // box near the edge of the raw range) would wrap to a point far from the
    // data: the point stays where it was.
    const LASscaling& scaling = *point.scaling;
    const I64 X = scaling.get_X(cell.center[0]);
    const I64 Y = scaling.get_Y(cell.center[1]);
    const bool z_held = scaling.z_from_attribute >= 0 || las_fits_i32(scaling.get_Z(cell.center[2]));
    if (las_fits_i32(X) && las_fits_i32(Y) && z_held) {
      point.X = (I32)X;
      point.Y = (I32)Y;
      point.set_z(cell.center[2]);
    } else {
      counts.centre_not_held++;
    }
  }
  if (changes.flatten) point.set_z(changes.flatten_z);
  if (changes.keypoint) {
    point.set_keypoint_flag(1);
    point.set_extended_classification_flags(point.get_extended_classification_flags() | 0x2);
  } else if (changes.withheld) {
    point.set_withheld_flag(1);
    point.set_extended_classification_flags(point.get_extended_classification_flags() | 0x4);
  }
  if (changes.classify_as >= 0 && changes.classify_as <= 255) {
    point.extended_classification = (U8)changes.classify_as;
    point.set_classification(changes.classify_as < 32 ? (U8)changes.classify_as : 0);
  }
}

// Where point output sends a point: the writer, or, in the pass that counts
// for a header written before the points, only an inventory that drops what
// the deleting writer would drop. Unchanged survivors may go to either as the
// records they are in the file, where the writer writes those as it writes
// their points; records as they lie are never marked deleted.
struct WriterSink {
  LASwriter* writer;
  void put(const LASpoint& point) {
    writer->write_point(&point);
    writer->update_inventory(&point);
  }
  bool takes_records(U8 format, U32 record_length) const { return writer->takes_records(format, record_length); }
  void put_records(const U8* records, U32 count, const LASrecordFields& fields) {
    writer->write_records(records, count);
    writer->update_inventory_records(records, count, fields);
  }
};

struct InventorySink {
  LASinventory& inventory;
  bool drop_deleted;
  void put(const LASpoint& point) {
    if (drop_deleted && point.is_deleted) return;
    inventory.add(&point);
  }
  bool takes_records(U8, U32) const { return true; }
  void put_records(const U8* records, U32 count, const LASrecordFields& fields) {
    inventory.add_records(records, count, fields);
  }
};

// Walks the set bits of survivor marks in order.
class MarkCursor {
 public:
  static constexpr U64 NONE = U64_MAX;
  explicit MarkCursor(const std::vector<U64>& marks) : marks(marks), bits(marks.empty() ? 0 : marks[0]) {}
  // The next marked index, which stays next until taken; NONE after the last.
  U64 peek() {
    while (bits == 0) {
      if (word + 1 >= marks.size()) return NONE;
      bits = marks[++word];
    }
    return (word << 6) + (U64)__builtin_ctzll(bits);
  }
  void take() { bits &= bits - 1; }

 private:
  const std::vector<U64>& marks;
  U64 word = 0;
  U64 bits;
};

// The marked points among records lent from point `start` up to `end` go to
// the sink as they lie, neighbours together; `check` is asked about each
// first. False when one does not survive: those before it went out.
template <class Sink, class Check>
static bool put_marked_records(Sink& sink, MarkCursor& marks, const U8* records, U64 start, U64 end,
                               const LASrecordFields& fields, Check check, SecondPassCounts& counts) {
  U64 run_start = start, run_end = start;
  auto put_run = [&]() {
    if (run_end == run_start) return;
    sink.put_records(records + (run_start - start) * fields.record_length, (U32)(run_end - run_start), fields);
    counts.written += run_end - run_start;
  };
  for (U64 index = marks.peek(); index < end; index = marks.peek()) {
    marks.take();
    if (!check(records + (index - start) * fields.record_length)) {
      put_run();
      return false;
    }
    if (index != run_end) {
      put_run();
      run_start = index;
    }
    run_end = index + 1;
  }
  put_run();
  return true;
}

// Point output. `changing` is false when survivors are written as read, which
// keeps the common default run free of the per-survivor option tests.
// Writes a point the first pass chose, still asking the filter about it for
// its cell, its changes and as a check. False when it does not survive: the
// first pass and this one disagree.
template <bool changing, class Sink>
static inline bool write_known_survivor(LASpoint& point, Sink& sink, PointFilterInterface* filter,
                                        VoxelIndexAndCenter& cell, const SurvivorChanges& changes,
                                        SecondPassCounts& counts) {
  const SurvivalDecision decision = filter->isSurvivingPointAndModify(point, cell);
  if (!decision.survives) return false;
  if constexpr (changing) change_survivor(point, decision, cell, changes, counts);
  sink.put(point);
  counts.written++;
  return true;
}

template <bool changing, class Sink>
static void second_pass_points(LASreader* reader, Sink& sink, PointFilterInterface* filter, const LASignore* ignore,
                               const SurvivorChanges& changes, SecondPassCounts& counts) {
  LASpoint& point = reader->point;
  VoxelIndexAndCenter cell;
  const bool flatten_ignored = changes.flatten_all;
  while (reader->read_point()) {
    if (ignore && ignore->ignore(&point)) {
      if (flatten_ignored) point.set_z(changes.flatten_z);
    } else {
      const SurvivalDecision decision = filter->isSurvivingPointAndModify(point, cell);
      if (!decision.survives) continue;
      if constexpr (changing) change_survivor(point, decision, cell, changes, counts);
    }
    sink.put(point);
    counts.written++;
  }
}

template <class Sink>
static void second_pass_points(LASreader* reader, Sink& sink, PointFilterInterface* filter, const LASignore* ignore,
                               const SurvivorChanges& changes, bool changing, SecondPassCounts& counts) {
  if (changing) {
    second_pass_points<true>(reader, sink, filter, ignore, changes, counts);
  } else {
    second_pass_points<false>(reader, sink, filter, ignore, changes, counts);
  }
}

// Point output when the filter marked its survivors in the first pass: only
// the marked points are read, in order, the reader seeking over the others,
// and each is still asked about, for its cell and as a check. False when the
// input no longer gives the points of the first pass there.
template <bool changing, class Sink>
static bool second_pass_marked(LASreader* reader, Sink& sink, PointFilterInterface* filter,
                               const std::vector<U64>& marks, const SurvivorChanges& changes,
                               SecondPassCounts& counts) {
  LASpoint& point = reader->point;
  VoxelIndexAndCenter cell;
  U64 next = 0;  // the point the reader gives next
  for (U64 word = 0; word < marks.size(); word++) {
    for (U64 bits = marks[word]; bits != 0; bits &= bits - 1) {
      const U64 index = (word << 6) + (U64)__builtin_ctzll(bits);
      if (index != next && !reader->seek((I64)index)) return false;
      if (!reader->read_point()) return false;
      next = index + 1;
      if (!write_known_survivor<changing>(point, sink, filter, cell, changes, counts)) return false;
    }
  }
  return true;
}

// A LAS or VMB file read as it is, without layers, area, transform or
// ignore rules, and without a filter unless `filtered` allows one (it leaves
// points out but changes none): its points are those of the file, in their
// order.
static const LASreaderLAS* plain_file_reader(const VoxsifterRun& run, LASreader* reader, bool filtered = false) {
  if (run.options.ilay || reader->has_layers()) return nullptr;
  if ((!filtered && reader->get_filter()) || reader->get_transform() || reader->get_ignore()) return nullptr;
  if (reader->get_inside() != LASreader::INSIDE_NONE || reader->get_index() || reader->get_copcindex()) return nullptr;
  return dynamic_cast<const LASreaderLAS*>(reader);
}

// Whether a second pass over this reader meets exactly the points of the
// first, in the same order, and can seek among them cheaply: a plain LAS file
// of uncompressed records.
static bool replays_first_pass(const VoxsifterRun& run, LASreader* reader) {
  const LASreaderLAS* las = plain_file_reader(run, reader);
  if (las == nullptr || las->get_format() != LAS_READER_FORMAT_LAS) return false;
  const ByteStreamIn* stream = las->get_stream();
  return stream && stream->isSeekable();
}

// Whether the first pass keeps the chosen points, so that the writing pass
// does not decode the file again: a VMB file read as it is, or through a
// filter, which leaves points out but changes none: a second pass would
// decode and keep the same points in the same order. One decode of every
// field costs less than a first pass decoding only what it reads followed by
// a writing pass decoding everything (see README.md). Transforms and ignore
// rules go the way of two passes.
static bool keeps_first_pass(const VoxsifterRun& run, LASreader* reader) {
  const LASreaderLAS* las = plain_file_reader(run, reader, true);
  return las != nullptr && las->get_format() == LAS_READER_FORMAT_VMB;
}

U32 voxsifter_first_pass_fields(const VoxsifterOptions& o, const LASreader& reader) {
  // Layers change points by rules of their own.
  if (o.ilay || reader.has_layers()) return LAS_SELECTIVE_ALL;
  // The grid takes z; the identity of a point its x, y, z and GPS time.
  U32 fields = LAS_SELECTIVE_Z | LAS_SELECTIVE_GPS_TIME;
  switch (choose_voxel_rule(o, reader.point.get_extended_layout() != 0)) {
    case VoxelRule::FIRST:
    case VoxelRule::HIGHEST_Z:
    case VoxelRule::LOWEST_Z:
    case VoxelRule::CLOSEST:
    case VoxelRule::RANDOM:
    case VoxelRule::HIGHEST_RETURN:
    case VoxelRule::LOWEST_RETURN:
    case VoxelRule::HIGHEST_EXTENDED_RETURN:
    case VoxelRule::LOWEST_EXTENDED_RETURN:
      break;
    case VoxelRule::HIGHEST_INTENSITY:
    case VoxelRule::LOWEST_INTENSITY:
      fields |= LAS_SELECTIVE_INTENSITY;
      break;
    case VoxelRule::HIGHEST_ATTRIBUTE:
    case VoxelRule::LOWEST_ATTRIBUTE:
      fields |= LAS_SELECTIVE_EXTRA_BYTES;
      break;
  }
  if (const LASfilter* filter = reader.get_filter()) fields |= filter->get_decompress_selective();
  if (const LAStransform* transform = reader.get_transform()) fields |= transform->get_decompress_selective();
  if (const LASignore* ignore = reader.get_ignore()) fields |= ignore->get_decompress_selective();
  return fields;
}

// Layer output: every point goes to the layer writer as a changed copy beside
// the point as read; a point that does not survive is marked deleted for the
// deletion layer and handed over unchanged for a marking layer. With survivor
// marks of the first pass only the marked points are asked about. The layer
// writer takes its counts from the header, so no inventory is kept.
static void second_pass_layers(LASreader* reader, LASmodify* modify, LASpointModified& modified,
                               PointFilterInterface* filter, const std::vector<U64>* marks, const LASignore* ignore,
                               bool deletion_layer, const SurvivorChanges& changes, SecondPassCounts& counts) {
  LASpoint& point = reader->point;
  VoxelIndexAndCenter cell;
  const U64 marked = marks ? (U64)marks->size() * 64 : 0;
  for (U64 index = 0; reader->read_point(); index++) {
    static_cast<LASpoint&>(modified) = point;
    if (ignore && ignore->ignore(&point)) {
      if (changes.flatten_all) modified.set_z(changes.flatten_z);
      counts.written++;
    } else {
      const bool asked = index >= marked || (((*marks)[index >> 6] >> (index & 63)) & 1);
      const SurvivalDecision decision = asked ? filter->isSurvivingPointAndModify(point, cell) : SurvivalDecision{};
      if (decision.survives) {
        counts.written++;
        change_survivor(modified, decision, cell, changes, counts);
      } else if (deletion_layer) {
        modified.is_deleted = 1;
      }
    }
    modify->write_point(&modified);
  }
}

// Whether the file, read from the first point on, holds the records of every
// point the reader expects: a point can then be taken as there without
// reading it. The stream is left where it was.
static bool holds_every_point(const LASreader* reader) {
  ByteStreamIn* stream = reader->get_stream();
  if (stream == nullptr || !stream->isSeekable() || reader->points_expected < 0) return false;
  const I64 position = stream->tell();
  if (!stream->seekEnd(0)) return false;
  const I64 end = stream->tell();
  if (!stream->seek(position) || end < position) return false;
  return (U64)reader->points_expected * reader->header.point_data_record_length <= (U64)(end - position);
}

// Layer output of a deletion layer alone, where the survivors are known
// without reading the points (marks of the first pass, or a filter that goes
// by position): a point that does not survive is recorded deleted without
// being read, since the layer needs nothing else of it, and the survivors are
// read where they lie. False when the reader does not give a survivor.
static bool second_pass_layers_skipping(LASreader* reader, LASmodify* modify, LASpointModified& modified,
                                        PointFilterInterface* filter, const std::vector<U64>* marks,
                                        const SurvivorChanges& changes, SecondPassCounts& counts) {
  LASpoint& point = reader->point;
  VoxelIndexAndCenter cell;
  const U64 points = reader->points_expected > 0 ? (U64)reader->points_expected : 0;
  U64 next = 0;  // the point the reader gives next
  for (U64 index = 0; index < points; index++) {
    SurvivalDecision decision;
    if (marks) {
      decision.survives = (index >> 6) < marks->size() && (((*marks)[index >> 6] >> (index & 63)) & 1);
    } else {
      // The filter decides by position alone: the point is not looked at.
      decision = filter->isSurvivingPointAndModify(point, cell);
    }
    if (!decision.survives) {
      modified.is_deleted = 1;
      modify->write_point(&modified);
      continue;
    }
    if (index != next && !reader->seek((I64)index)) return false;
    if (!reader->read_point()) return false;
    next = index + 1;
    if (marks) {
      decision = filter->isSurvivingPointAndModify(point, cell);
      if (!decision.survives) return false;
    }
    static_cast<LASpoint&>(modified) = point;
    counts.written++;
    change_survivor(modified, decision, cell, changes, counts);
    modify->write_point(&modified);
  }
  return true;
}

// Records a reader is asked to lend at a time.
static constexpr U32 RECORDS_AT_ONCE = 4096;

// Where the reader's records hold what the filters read, when they hold it
// as the reader's points would give it.
static std::optional<PointRecordLayout> record_layout(const LASreader* reader) {
  if (reader->point.scaling == nullptr) return std::nullopt;
  std::optional<PointRecordLayout> layout = PointRecordLayout::of(
      reader->header.point_data_format, reader->header.point_data_record_length, *reader->point.scaling);
  if (layout) layout->findAttribute(reader->point, attribute_idx);
  return layout;
}

// Records lent by the reader, where unchanged survivors may go to the sink as
// they lie: the sink writes records of their format and length as it writes
// their points.
template <class Sink>
static bool takes_records_as_read(const LASreader* reader, const Sink& sink) {
  return sink.takes_records(reader->header.point_data_format, reader->header.point_data_record_length);
}

static LASrecordFields fields_of(const PointRecordLayout& layout) {
  return LASrecordFields{layout.record_length, layout.extended, layout.gps_time_at};
}

enum class RecordReplay { DONE, FAILED, NOT_LENT };

// Marked survivors, unchanged, as the reader lends their records: blocks are
// lent from each survivor that the block before did not hold, the others
// skipped by seeking; each survivor is still asked about from its record, as
// a check. NOT_LENT when the reader lends nothing (before anything was
// written).
template <class Sink>
static RecordReplay second_pass_marked_records(LASreader* reader, Sink& sink, PointFilterInterface* filter,
                                               const std::vector<U64>& marks, const PointRecordLayout& layout,
                                               SecondPassCounts& counts) {
  const LASrecordFields fields = fields_of(layout);
  MarkCursor cursor(marks);
  bool lent = false;
  auto check = [&](const U8* record) { return filter->isSurvivingRecord(record, layout); };
  for (U64 start = cursor.peek(); start != MarkCursor::NONE; start = cursor.peek()) {
    if ((I64)start != reader->points_read && !reader->seek((I64)start)) return RecordReplay::FAILED;
    U32 got = 0;
    const U8* records = reader->lend_point_records(RECORDS_AT_ONCE, got);
    if (records == nullptr) return lent ? RecordReplay::FAILED : RecordReplay::NOT_LENT;
    lent = true;
    if (!put_marked_records(sink, cursor, records, start, start + got, fields, check, counts)) {
      return RecordReplay::FAILED;
    }
  }
  return RecordReplay::DONE;
}

template <class Sink>
static bool second_pass_marked(LASreader* reader, Sink& sink, PointFilterInterface* filter,
                               const std::vector<U64>& marks, const SurvivorChanges& changes, bool changing,
                               SecondPassCounts& counts) {
  if (changing) return second_pass_marked<true>(reader, sink, filter, marks, changes, counts);
  const std::optional<PointRecordLayout> layout = record_layout(reader);
  if (layout && takes_records_as_read(reader, sink) && filter->requiresVisit() && filter->decidesRecords()) {
    const RecordReplay replay = second_pass_marked_records(reader, sink, filter, marks, *layout, counts);
    if (replay != RecordReplay::NOT_LENT) return replay == RecordReplay::DONE;
  }
  return second_pass_marked<false>(reader, sink, filter, marks, changes, counts);
}

// First pass: the filter sees every point that the ignore rules do not name,
// as records where the reader lends them and the filter reads them (the
// reader lends none with ignore rules), else as points. Counts the points read.
static I64 first_pass(LASreader* reader, PointFilterInterface* filter, const LASignore* ignore, I64& read) {
  LASpoint& point = reader->point;
  I64 ignored = 0;
  read = 0;
  if (!ignore) {
    const std::optional<PointRecordLayout> layout = record_layout(reader);
    if (layout && filter->visitsRecords(*layout)) {
      U32 got = 0;
      while (const U8* records = reader->lend_point_records(RECORDS_AT_ONCE, got)) {
        filter->visitRecords(records, got, *layout);
        read += got;
      }
    }
  }
  if (ignore) {
    while (reader->read_point()) {
      read++;
      if (ignore->ignore(&point)) {
        ignored++;
      } else {
        filter->visitPoint(point);
      }
    }
  } else {
    while (reader->read_point()) {
      read++;
      filter->visitPoint(point);
    }
  }
  return ignored;
}

// Files smaller than this are thinned on one thread: the threads and their
// buffers cost more than they save.
static constexpr I64 PARALLEL_POINTS_MIN = 262144;

// The records of a plain LAS file of uncompressed records, from the reader's
// next point on, where threads can read them at offsets: a regular file that
// holds every point the reader expects, from its first point on. Records
// read that way are those the reader would lend.
static std::optional<RecordFile> record_file(const VoxsifterRun& run, LASreader* reader) {
  if (!replays_first_pass(run, reader) || reader->points_read != 0 || !holds_every_point(reader)) return std::nullopt;
  const std::optional<PointRecordLayout> layout = record_layout(reader);
  const auto* stream = dynamic_cast<const ByteStreamInFileBuffered*>(reader->get_stream());
  if (!layout || stream == nullptr || stream->get_descriptor() < 0) return std::nullopt;
  RecordFile file;
  file.descriptor = stream->get_descriptor();
  file.start = stream->tell();
  file.count = (U64)reader->points_expected;
  file.layout = *layout;
  return file;
}

// The layout of the reader's points' items as records, where they are the
// records of the points (formats 0 to 5) and the filter reads those.
static std::optional<PointRecordLayout> items_as_records(LASreader* reader, const PointFilterInterface* filter) {
  const std::optional<PointRecordLayout> layout = record_layout(reader);
  if (!layout || !filter->visitsRecords(*layout)) return std::nullopt;
  const LASpoint& point = reader->point;
  for (U32 i = 0; i < point.num_items; i++) {
    if (point.items[i].type == LASitem::POINT14) return std::nullopt;
  }
  if (point_items_size(point) != layout->record_length) return std::nullopt;
  return layout;
}

// Point output from the chosen points kept in the first pass, in the order of
// the file; each is still asked about, for its cell and count and as a check.
// False when one does not survive.
template <bool changing, class Sink>
static bool second_pass_kept(LASreader* reader, Sink& sink, PointFilterInterface* filter, U64 survivors,
                             const SurvivorChanges& changes, SecondPassCounts& counts) {
  LASpoint& point = reader->point;
  VoxelIndexAndCenter cell;
  for (U64 i = 0; i < survivors; i++) {
    restore_point_items(point, filter->keptSurvivor(i));
    if (!write_known_survivor<changing>(point, sink, filter, cell, changes, counts)) return false;
  }
  return true;
}

// Kept survivors, unchanged, whose items are the records of the file: copied
// together and handed to the sink a run at a time instead of point by point;
// each is still asked about from its record, as a check.
template <class Sink>
static bool second_pass_kept_records(Sink& sink, PointFilterInterface* filter, U64 survivors,
                                     const PointRecordLayout& layout, SecondPassCounts& counts) {
  const LASrecordFields fields = fields_of(layout);
  std::vector<U8> run(static_cast<size_t>(RECORDS_AT_ONCE) * layout.record_length);
  for (U64 start = 0; start < survivors; start += RECORDS_AT_ONCE) {
    const U32 count = static_cast<U32>(std::min<U64>(RECORDS_AT_ONCE, survivors - start));
    U8* record = run.data();
    for (U32 i = 0; i < count; i++, record += layout.record_length) {
      const U8* kept = filter->keptSurvivor(start + i);
      if (!filter->isSurvivingRecord(kept, layout)) {
        sink.put_records(run.data(), i, fields);
        counts.written += i;
        return false;
      }
      memcpy(record, kept, layout.record_length);
    }
    sink.put_records(run.data(), count, fields);
    counts.written += count;
  }
  return true;
}

template <class Sink>
static bool second_pass_kept(LASreader* reader, Sink& sink, PointFilterInterface* filter, U64 survivors,
                             const SurvivorChanges& changes, bool changing, SecondPassCounts& counts) {
  if (!changing && filter->decidesRecords() && takes_records_as_read(reader, sink)) {
    if (const std::optional<PointRecordLayout> layout = items_as_records(reader, filter))
      return second_pass_kept_records(sink, filter, survivors, *layout, counts);
  }
  return changing ? second_pass_kept<true>(reader, sink, filter, survivors, changes, counts)
                  : second_pass_kept<false>(reader, sink, filter, survivors, changes, counts);
}

// First pass of compressed input whose chosen points are kept, on two
// threads: this one takes the points from the reader (whose own threads
// decode them) and lays their items out as records, a block at a time, while
// another enters the blocks before into the filter, in order. Counts the
// points read. False, before any point is read, where the blocks or the
// thread cannot be had: the points are then entered in turn.
static bool first_pass_piped(LASreader* reader, PointFilterInterface* filter, const PointRecordLayout& layout,
                             I64& read) {
  constexpr U32 BLOCK = 32768;  // points handed over at once: few hand-offs
  constexpr U32 BLOCKS = 3;     // one filled, one entered, one to spare
  struct Block {
    std::vector<U8> records;
    U32 count = 0;
  } blocks[BLOCKS];
  try {
    for (Block& block : blocks) block.records.resize(static_cast<size_t>(BLOCK) * layout.record_length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::mutex mutex;
  std::condition_variable changed;
  U64 handed = 0, entered = 0;  // blocks
  bool ended = false;
  std::exception_ptr error;
  std::thread enterer;
  try {
    enterer = std::thread([&] {
      // Its failure is reported by this thread, which owns the messages.
      const LASquietMemory quiet;
      try {
        for (U64 b = 0;; b++) {
          {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return handed > b || ended; });
            if (handed <= b) return;
          }
          const Block& block = blocks[b % BLOCKS];
          filter->visitKeptRecords(block.records.data(), block.count, layout);
          {
            std::lock_guard<std::mutex> lock(mutex);
            entered = b + 1;
          }
          changed.notify_all();
        }
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        error = std::current_exception();
        changed.notify_all();
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  const auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ended = true;
    }
    changed.notify_all();
    enterer.join();
  };
  read = 0;
  // The items are the records (items_as_records): lent ones are taken whole.
  bool lending = true;
  try {
    for (U64 b = 0;; b++) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return entered + BLOCKS > b || error; });
        if (error) break;
      }
      Block& block = blocks[b % BLOCKS];
      block.count = 0;
      U8* record = block.records.data();
      LASpoint& point = reader->point;
      while (block.count < BLOCK) {
        // Runs of records as the reader decoded them, while it lends them.
        if (lending) {
          U32 got = 0;
          if (const U8* records = reader->lend_point_records(BLOCK - block.count, got)) {
            memcpy(record, records, static_cast<size_t>(got) * layout.record_length);
            record += static_cast<size_t>(got) * layout.record_length;
            block.count += got;
            continue;
          }
          lending = false;
        }
        if (!reader->read_point()) break;
        copy_point_items(point, record);
        record += layout.record_length;
        block.count++;
      }
      read += block.count;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (block.count) handed = b + 1;
      }
      changed.notify_all();
      if (block.count < BLOCK) break;
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (error) std::rethrow_exception(error);
  return true;
}

// Survivor marks from the records as they lie in the file, for a filter that
// could not keep them in the first pass, so that the writing pass reads only
// the survivors. Leaves the reader at its first point. False when there are
// none; `moved` tells whether the reader was read from then.
static bool scan_survivors(LASreader* reader, PointFilterInterface* filter, std::vector<U64>& marks, bool& moved) {
  moved = false;
  if (!filter->decidesRecords() || reader->points_expected <= 0) return false;
  const std::optional<PointRecordLayout> layout = record_layout(reader);
  if (!layout) return false;
  const U64 expected = (U64)reader->points_expected;
  U64 first = 0;
  U32 got = 0;
  while (const U8* records = reader->lend_point_records(RECORDS_AT_ONCE, got)) {
    if (!moved) marks.assign((expected + 63) / 64, 0);
    moved = true;
    if (got > expected - first) return false;
    filter->markSurvivingRecords(records, got, *layout, first, marks);
    first += got;
  }
  return moved && first == expected && reader->seek(0);
}

// The layer that layer output adds, with the ignore rules of the input as
// values so that ignored points keep what they had.
static bool add_output_layer(VoxsifterRun& run, LASmodify* modify, const LASignore* ignore) {
  const VoxsifterOptions& o = run.options;
  F64 values[64];
  U32 count = 0;
  if (o.classify()) {
    values[count++] = 1.0;
    values[count++] = (F64)o.classify_as;
    values[count++] = 1.0;
  }
  if (ignore) ignore->unparse(count, values);
  const char* description = run.layer_description.c_str();
  const char* input = run.lasreadopener.get_file_name();
  if (o.classify()) {
    if (modify->replace_field("classification", 48, description, (I32)count, values)) return true;
    laserror("adding layer replace classification for '%s'", input);
  } else if (o.withheld) {
    if (modify->replace_field("withheld_flag", 48, description, (I32)count, values)) return true;
    laserror("adding layer replace withheld_flag for '%s'", input);
  } else if (o.keypoint) {
    if (modify->replace_field("keypoint_flag", 48, description, (I32)count, values)) return true;
    laserror("adding layer replace keypoint_flag for '%s'", input);
  } else {
    if (modify->delete_points(48, description, (I32)count, values)) return true;
    laserror("adding layer delete point for '%s'", input);
  }
  return false;
}

// The values the survivors are given (a count, a cell centre, a flattened z),
// each recorded by a layer behind the first, so that the layer file applied
// gives the points the run would have written. Those layers keep no ignore
// rules: a point the rules leave is recorded as it is handed over, unchanged
// or with its z flattened (-flatten_all_points), and no mark the first layer
// gives can make a later layer leave out other points on reading than on
// writing.
static bool add_change_layers(VoxsifterRun& run, LASmodify* modify, const SurvivorChanges& changes) {
  const char* description = run.layer_description.c_str();
  const char* field = nullptr;
  if (changes.count_to_user_byte) {
    field = "user_data";
  } else if (changes.count_to_intensity) {
    field = "intensity";
  }
  if (field && !modify->replace_field(field, 48, description, 0, nullptr)) {
    laserror("adding layer replace %s for '%s'", field, run.lasreadopener.get_file_name());
    return false;
  }
  field = changes.use_cell_center ? "XYZ" : (changes.flatten ? "Z" : nullptr);
  if (field && !modify->replace_field(field, 48, description, 0, nullptr)) {
    laserror("adding layer replace %s for '%s'", field, run.lasreadopener.get_file_name());
    return false;
  }
  return true;
}

// GTModelTypeGeoKey and its value for longitude and latitude.
static constexpr U16 GEO_KEY_MODEL_TYPE = 1024;
static constexpr U16 MODEL_TYPE_GEOGRAPHIC = 2;

// Whether OGC WKT describes a system of longitude and latitude: its first
// coordinate system (the first of a compound one) is geographic. Quoted names
// are passed over.
static bool wkt_is_geographic(std::string_view wkt) {
  static constexpr std::string_view GEOGRAPHIC[] = {"GEOGCS", "GEOGCRS", "GEOGRAPHICCRS"};
  static constexpr std::string_view OTHER[] = {"PROJCS",   "PROJCRS",     "PROJECTEDCRS", "GEOCCS",
                                               "GEODCRS",  "GEODETICCRS", "ENGCRS",       "ENGINEERINGCRS",
                                               "LOCAL_CS", "VERT_CS",     "VERTCRS",      "VERTICALCRS"};
  size_t word = std::string_view::npos;
  bool quoted = false;
  for (size_t i = 0; i < wkt.size(); i++) {
    const char c = wkt[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (isalpha((unsigned char)c) || c == '_') {
      if (word == std::string_view::npos) word = i;
      continue;
    }
    if (c == '[' && word != std::string_view::npos) {
      const std::string_view keyword = wkt.substr(word, i - word);
      for (std::string_view name : GEOGRAPHIC) {
        if (keyword == name) return true;
      }
      for (std::string_view name : OTHER) {
        if (keyword == name) return false;
      }
    }
    word = std::string_view::npos;
  }
  return false;
}

// Whether the coordinates are degrees of longitude and latitude: by the
// projection of the command line, which stands for the file's, or else by
// the file's GeoTIFF keys or its WKT.
static bool coordinates_in_degrees(const VoxsifterRun& run, const LASheader& header) {
  const GeoProjectionConverter& geo = run.geoprojectionconverter;
  if (geo.has_projection(true)) return geo.get_ProjLinearUnitsGeoKey(true) == 9000;
  if (header.vlr_geo_keys && header.geo_key_entries) {
    for (U16 k = 0; k < header.vlr_geo_keys->number_of_keys; k++) {
      const LASvlrKeyEntry& entry = header.geo_key_entries[k];
      if (entry.key_id == GEO_KEY_MODEL_TYPE && entry.tiff_tag_location == 0) {
        return entry.value_offset == MODEL_TYPE_GEOGRAPHIC;
      }
    }
  }
  for (U32 i = 0; header.vlrs && i < header.number_of_variable_length_records; i++) {
    const LASvlrRecord& vlr = header.vlrs[i];
    if (vlr.record_id != laslayout::RECORD_WKT_COORDINATE_SYSTEM || strcmp(vlr.user_id, "LASF_Projection") != 0 ||
        vlr.data == nullptr) {
      continue;
    }
    return wkt_is_geographic(std::string_view((const char*)vlr.data, vlr.record_length_after_header));
  }
  for (U32 i = 0; header.evlrs && i < header.number_of_extended_variable_length_records; i++) {
    const LASevlrRecord& evlr = header.evlrs[i];
    if (evlr.record_id != laslayout::RECORD_WKT_COORDINATE_SYSTEM || strcmp(evlr.user_id, "LASF_Projection") != 0 ||
        evlr.data == nullptr) {
      continue;
    }
    return wkt_is_geographic(std::string_view((const char*)evlr.data, (size_t)evlr.record_length_after_header));
  }
  return false;
}

// Where nothing says what the coordinates are (no projection or unit option,
// no projection record, not a PTS or PTX scan), whether they can only be
// degrees of longitude and latitude with heights in metres or feet: x within
// +-180 and y within +-90, a box that does not hold x 0 y 0 (a terrestrial
// scan lies around its scanner), and heights that span more than 100 times
// as far as x and as y. A degree is 111 km: a survey in degrees has that
// shape, and no survey or scan in metres or feet has it. The header's box
// decides, as it sets the grid.
static bool coordinates_look_like_degrees(const VoxsifterRun& run, const LASheader& header) {
  const GeoProjectionConverter& geo = run.geoprojectionconverter;
  if (geo.has_projection(true) || geo.has_coordinate_units(true)) return false;
  for (U32 i = 0; header.vlrs && i < header.number_of_variable_length_records; i++) {
    if (las_is_projection_record(header.vlrs[i].user_id, header.vlrs[i].record_id)) return false;
  }
  for (U32 i = 0; header.evlrs && i < header.number_of_extended_variable_length_records; i++) {
    if (las_is_projection_record(header.evlrs[i].user_id, header.evlrs[i].record_id)) return false;
  }
  if (header.get_vlr(lastextrecords::USER_ID, lastextrecords::PTS_RECORD_ID) ||
      header.get_vlr(lastextrecords::USER_ID, lastextrecords::PTX_RECORD_ID)) {
    return false;
  }
  const bool lonlat = header.min_x >= -180.0 && header.max_x <= 180.0 && header.min_y >= -90.0 && header.max_y <= 90.0;
  const bool around_origin = header.min_x <= 0.0 && header.max_x >= 0.0 && header.min_y <= 0.0 && header.max_y >= 0.0;
  const F64 widest = std::max(header.max_x - header.min_x, header.max_y - header.min_y);
  return lonlat && !around_origin && widest > 0.0 && header.max_z - header.min_z > 100.0 * widest;
}

// Steps for voxel filtering: the options, or 2 units, tripled when the
// converter says the units are feet. The default stays 2 where the units are
// degrees, far more than a step of 2 metres or feet: the user hears so, with
// both steps to give, as "-step" alone sets the vertical step too, and an
// example in degrees.
static void settle_steps(const VoxsifterRun& run, const LASheader& header, const std::string& input_name, F64& step_xy,
                         F64& step_z) {
  const VoxsifterOptions& o = run.options;
  bool degrees = false;
  bool looks = false;
  if (o.step > 0.0) {
    step_xy = o.step;
  } else {
    step_xy = 2.0;
    if (run.geoprojectionconverter.get_ProjLinearUnitsGeoKey(true) > 9001) {
      step_xy = 6.0;
      LASMessage(VERBOSE, "projection VLR shows coordinates are feet. tripling default step_xy to %g", step_xy);
    } else {
      LASMessage(VERBOSE, "using default step_xy of %g", step_xy);
      degrees = coordinates_in_degrees(run, header);
      looks = !degrees && coordinates_look_like_degrees(run, header);
    }
  }
  if (o.step_z > 0.0) {
    step_z = o.step_z;
  } else {
    step_z = 2.0;
    if (run.geoprojectionconverter.get_VerticalUnitsGeoKey(true) != 9001) {
      step_z = 6.0;
      LASMessage(VERBOSE, "projection VLR shows elevation is feet. tripling default step_z to %g", step_z);
    } else {
      LASMessage(VERBOSE, "using default step_z of %g", step_z);
    }
  }
  if (degrees) {
    LASMessage(WARNING,
               "the coordinates of '%s' are degrees: the default step of %g is %g degrees of longitude and latitude. "
               "give the horizontal step in degrees with '-step' and the vertical step with '-step_z' after it, for "
               "example '-step 0.0001 -step_z %g'",
               input_name.c_str(), step_xy, step_xy, step_z);
  } else if (looks) {
    LASMessage(WARNING,
               "the coordinates of '%s' look like degrees: x from %g to %g and y from %g to %g, with heights that "
               "span %g, more than 100 times x and y. the default step of %g is %g degrees of longitude and "
               "latitude. give the horizontal step in degrees with '-step' and the vertical step with '-step_z' "
               "after it, for example '-step 0.0001 -step_z %g'",
               input_name.c_str(), header.min_x, header.max_x, header.min_y, header.max_y, header.max_z - header.min_z,
               step_xy, step_xy, step_z);
  }
}

// Whether the voxel grid over the header's box gives every coordinate that a
// raw integer of the file stands for a cell of its own; a step so small that
// cells would run out of indices would merge distinct voxels. Reports the
// step that fails.
static bool steps_fit_the_file(const VoxsifterRun& run, const LASheader& h, F64 step_xy, F64 step_z,
                               const std::string& input_name) {
  const F64 scale[3] = {h.x_scale_factor, h.y_scale_factor, h.z_scale_factor};
  const F64 offset[3] = {h.x_offset, h.y_offset, h.z_offset};
  const F64 min[3] = {h.min_x, h.min_y, h.min_z};
  const F64 step[3] = {step_xy, step_xy, step_z};
  for (int a = 0; a < 3; a++) {
    const F64 lo = (F64)I32_MIN * scale[a] + offset[a];
    const F64 hi = (F64)I32_MAX * scale[a] + offset[a];
    if (VoxelGrid::indexes(lo, hi, min[a], step[a])) continue;
    const VoxsifterOptions& o = run.options;
    const char* option = (a < 2) ? (o.step > 0.0 ? "-step" : nullptr) : (o.step_z > 0.0 ? o.step_z_option : nullptr);
    const char* text = (a < 2) ? o.step_text : o.step_z_text;
    if (option && text) {
      laserror("'%s' needs 1 argument: <step size> but '%s' is not a valid step for the coordinates of '%s'", option,
               text, input_name.c_str());
    } else {
      laserror("the default step of %g is too small for the coordinates of '%s'", step[a], input_name.c_str());
    }
    return false;
  }
  return true;
}

// An output never lands on a file of the run: an input, whether still to be
// read or read already, or an output written before. It is refused whatever
// the halting setting; with halting off only this file is skipped. The entry
// has already reported a -o name equal to the first input. The messages are
// those of the multi-process runner, which refuses the same before it starts.
static bool refuse_output(VoxsifterRun& run, const std::string& input_name) {
  const LASwriteOpener& laswriteopener = run.laswriteopener;
  if (!laswriteopener.writes_file()) return false;
  const char* output = laswriteopener.get_file_name();
  if (const char* input = run.inputs.find(output)) {
    if (!run.identical_reported) {
      laserror("output '%s' for '%s' would overwrite the input '%s'", output, input_name.c_str(), input);
    }
    run.identical_reported = false;
    return true;
  }
  const char* earlier_input = nullptr;
  if (run.outputs_written.find(output, &earlier_input)) {
    laserror("output '%s' for '%s' would overwrite the output for '%s'", output, input_name.c_str(), earlier_input);
    return true;
  }
  return false;
}

// Closes the reader and opens the same input for the next pass: a layered
// reader is made anew with its layers, any other is reopened in place, a LAS
// or VMB file decoding the `fields` of the pass. False after an error; the
// reader is gone then.
static bool reopen_for_pass(VoxsifterRun& run, LASreaderOwner& reader, const std::string& input_name,
                            U32 fields = LAS_SELECTIVE_ALL) {
  reader->close(true);
  if (reader->has_layers()) {
    delete reader.release();  // closed above
    reader.reset(run.lasreadopener.open(input_name.c_str()));
    if (!reader) {
      laserror("could not re-open modified lasreader");
      return false;
    }
    reader = apply_layers(run, std::move(reader), true);
    return reader != nullptr;
  }
  if (!run.lasreadopener.reopen(reader.get(), run.options.remain_buffered, fields)) {
    laserror("could not re-open lasreader");
    delete reader.release();  // closed above
    return false;
  }
  return true;
}

// Point output of a filter that decides without a first pass (every n-th,
// random n-th), and of one that learned the file but could not keep survivor
// marks: where the reader lends its records, the filter decides a block of
// them at once and only the survivors are read as points, the reader stepping
// back to each inside its buffer; unchanged survivors go out as the records
// lent where the sink takes them. A filter that learned the file is asked
// again about each survivor read back, for its cell and count. What it does
// not lend (compressed records not decoded ahead, a chunk that failed, the
// end of a file cut short, ignore rules), compressed records whose survivors
// would be read back, and inputs that cannot step back (pipes) go point by
// point, the filter going on where it stood. False when a survivor cannot be read back.
template <bool changing, class Sink>
static bool second_pass_lent(LASreader* reader, Sink& sink, PointFilterInterface* filter,
                             const SurvivorChanges& changes, SecondPassCounts& counts) {
  const ByteStreamIn* stream = reader->get_stream();
  const std::optional<PointRecordLayout> layout = record_layout(reader);
  // Unchanged survivors go out as they lie.
  const bool as_read = !changing && takes_records_as_read(reader, sink);
  // Stepping back to a survivor in records lent from chunks decoded ahead
  // would decode its chunk again: compressed input lends only where the
  // survivors go out as the records lent. Asked of the reader, not of the
  // header, which the output header has taken the description from.
  const auto* las = dynamic_cast<const LASreaderLAS*>(reader);
  const bool steps_back_cheaply = las == nullptr || !las->has_coded_points();
  if (stream && stream->isSeekable() && layout && filter->decidesRecords() && (as_read || steps_back_cheaply)) {
    LASpoint& point = reader->point;
    const bool learned = filter->requiresVisit();
    SurvivalDecision kept;
    kept.survives = true;
    VoxelIndexAndCenter cell;  // the filters without a first pass leave it alone
    std::vector<U64> marks(RECORDS_AT_ONCE / 64);
    U32 got = 0;
    for (;;) {
      const I64 first = reader->points_read;
      const U8* records = reader->lend_point_records(RECORDS_AT_ONCE, got);
      if (records == nullptr) break;
      std::fill(marks.begin(), marks.end(), 0);
      filter->markSurvivingRecords(records, got, *layout, 0, marks);
      if (as_read) {
        MarkCursor cursor(marks);
        auto kept_all = [](const U8*) { return true; };
        put_marked_records(sink, cursor, records, 0, got, fields_of(*layout), kept_all, counts);
        continue;
      }
      const I64 end = first + got;
      I64 next = end;  // the point the reader gives next
      for (U64 word = 0; word < marks.size(); word++) {
        for (U64 bits = marks[word]; bits != 0; bits &= bits - 1) {
          const I64 index = first + (I64)((word << 6) + (U64)__builtin_ctzll(bits));
          if (index != next && !reader->seek(index)) return false;
          if (!reader->read_point()) return false;
          next = index + 1;
          if constexpr (changing) {
            SurvivalDecision decision = kept;
            if (learned) {
              decision = filter->isSurvivingPointAndModify(point, cell);
              if (!decision.survives) return false;
            }
            change_survivor(point, decision, cell, changes, counts);
          }
          sink.put(point);
          counts.written++;
        }
      }
      // Lending goes on after the block: its last record is read over (a
      // seek cannot go to the end of the points).
      if (next != end && (!reader->seek(end - 1) || !reader->read_point())) return false;
    }
  }
  second_pass_points<changing>(reader, sink, filter, reader->get_ignore(), changes, counts);
  return true;
}

template <class Sink>
static bool second_pass_lent(LASreader* reader, Sink& sink, PointFilterInterface* filter,
                             const SurvivorChanges& changes, bool changing, SecondPassCounts& counts) {
  return changing ? second_pass_lent<true>(reader, sink, filter, changes, counts)
                  : second_pass_lent<false>(reader, sink, filter, changes, counts);
}

// The thinning of a file: with `every_point` (layers applied that are the
// whole thinning) every point survives, else the options choose.
static std::unique_ptr<PointFilterInterface> thinning_filter(const VoxsifterOptions& o, bool every_point,
                                                             bool counting, F64 step_xy, F64 step_z,
                                                             const LASreader& reader) {
  if (every_point) return std::make_unique<ModulusFilter<false>>(1);
  return choose_point_filter(o, counting, step_xy, step_z, reader);
}

// Counts, counts by return, bounds and GPS range of what the writing pass will
// write, for an output whose header cannot be corrected afterwards. A filter
// that learned the file in a first pass answers the same again, by the
// survivor marks where the writing pass goes by them; one that decides as it
// goes (every n-th, random n-th) is made afresh with the same seed, so that it
// repeats its decisions. False when the marked points were not there.
static bool count_survivors(VoxsifterRun& run, LASreader* reader, PointFilterInterface* filter,
                            const std::vector<U64>* marks, std::optional<U64> kept, bool every_point,
                            bool counting, F64 step_xy, F64 step_z, const SurvivorChanges& changes, bool changing,
                            LASinventory& inventory) {
  const VoxsifterOptions& o = run.options;
  InventorySink sink{inventory, !o.marking()};
  SecondPassCounts counts;
  if (!filter->requiresVisit()) {
    std::unique_ptr<PointFilterInterface> fresh =
        thinning_filter(o, every_point, counting, step_xy, step_z, *reader);
    if (o.seed) fresh->setSeed(*o.seed);
    return second_pass_lent(reader, sink, fresh.get(), changes, changing, counts);
  }
  if (kept) return second_pass_kept(reader, sink, filter, *kept, changes, changing, counts);
  if (marks) {
    return second_pass_marked(reader, sink, filter, *marks, changes, changing, counts);
  }
  second_pass_points(reader, sink, filter, reader->get_ignore(), changes, changing, counts);
  return true;
}

// The header written first then tells the truth: point formats above 5 keep
// their legacy counts at 0 where the extended counts carry the points, as the
// writer's own correction would.
static void set_counts_and_bounds(LASheader& header, const LASinventory& inventory) {
  inventory.update_header(&header);
  if ((header.point_data_format & 0x7F) > 5 && header.version_minor >= 4) {
    header.number_of_point_records = 0;
    for (U32& count : header.number_of_points_by_return) count = 0;
  }
}

// One input file on its way through the steps below. The output header is
// declared before the reader so that it outlives it: the reader's point links
// to the attribute arrays that the header takes over. The layer writer and
// the changed copy it records are declared after the reader, which they
// borrow.
struct FileThinning {
  explicit FileThinning(VoxsifterRun& run) : run(run), o(run.options), layer_output(run.options.olay) {}

  VoxsifterRun& run;
  const VoxsifterOptions& o;
  const bool layer_output;
  F64 file_start = 0.0;
  F64 pass_start = 0.0;
  // The input in messages; standard input is "stdin" there, but gives no
  // name to an output named after it.
  std::string input_name;
  bool from_stdin = false;
  F64 step_xy = 0.0;
  F64 step_z = 0.0;
  // Point output of layers applied, where the command line asks nothing of a
  // thinning: the layer file holds the thinning it records, and every point
  // its layers keep is written. A second thinning by the default rule would
  // drop survivors of the first, its grid set by their box.
  bool every_point = false;
  bool counting = false;
  bool cell_center = false;
  LASheader header;
  std::unique_ptr<PointFilterInterface> filter;
  LASreaderOwner reader;
  // Survivor marks are asked for before the first pass; the second pass goes
  // by them only when it provably reads the points of the first (replayed),
  // kept in the first pass (marked) or taken from the records (scanned).
  // Where the first pass could not keep them, the writing pass decides each
  // point from its record as it reads it (decided_as_read), and only a header
  // written first, whose counts come before that pass, has them scanned.
  bool replayed = false;
  bool marked = false;
  const std::vector<U64>* marks = nullptr;
  bool decided_as_read = false;
  std::vector<U64> scanned;
  // A large plain file: the filter with its work shared out among threads,
  // which takes the place of `filter` once it learned the file (else it
  // goes, and `filter` learns the file), and the records they read.
  std::unique_ptr<PointFilterInterface> parallel;
  std::optional<RecordFile> parallel_file;
  // Compressed input whose points are entered as records on a thread of
  // their own: the layout of the records.
  std::optional<PointRecordLayout> piped_layout;
  // Compressed input: the first pass keeps the chosen points (keeping); where
  // they stand for every survivor (kept, their number), the input is not
  // read again.
  bool keeping = false;
  std::optional<U64> kept;
  SurvivorChanges changes;
  bool changing = false;
  // An output that cannot be corrected afterwards gets a true header first.
  bool header_first = false;
  std::unique_ptr<LASpointModified> modified;  // layer output only
  LASmodify* modify = nullptr;                 // layer output only: the writer below
  std::unique_ptr<LASwriter> writer;
  SecondPassCounts counts;
  // Layer output: the layer file, named as soon as the input is known, so
  // that an error where memory has run out can name it.
  std::string layer_file;
};

// Everything made for a file that is skipped before its second pass.
static void skip_file(FileThinning& f) {
  f.modified.reset();
  f.reader.reset();
  f.run.laswriteopener.set_file_name(nullptr);
  f.filter.reset();
}

static std::string layer_file_name(const FileThinning& f);

// Opens the input and refuses what cannot be thinned into it. False when the
// file is skipped.
static bool open_input(FileThinning& f) {
  LASreadOpener& lasreadopener = f.run.lasreadopener;
  f.file_start = taketime();
  lasreadopener.set_populate_header(true);
  // Keys of a projection option go into the output in place of every input's.
  lasreadopener.projection_replaced = f.run.geo_keys_obtained || f.run.geoprojectionconverter.has_projection(true);
  f.reader.reset(lasreadopener.open());
  if (!f.reader) {
    laserror("could not open lasreader");
    return false;
  }
  const char* name = lasreadopener.get_file_name();
  f.from_stdin = name == nullptr;
  f.input_name = f.from_stdin ? LAS_STDIN_NAME : name;
  if (f.layer_output) f.layer_file = layer_file_name(f);
  if (!f.layer_output && refuse_output(f.run, f.input_name)) {
    skip_file(f);
    return false;
  }
  f.run.identical_reported = false;
  // Records described by items that form no LAS point format would go out
  // under a format byte that no LAS reader knows.
  Vembra* items = f.reader->header.compressor.get();
  if (!f.layer_output && items && !items->is_standard()) {
    laserror("the point records of '%s' form no LAS point format", f.input_name.c_str());
    skip_file(f);
    return false;
  }
  if (f.o.ilay) {
    f.reader = apply_layers(f.run, std::move(f.reader), false);
    if (!f.reader) {
      skip_file(f);
      return false;
    }
    f.every_point = !f.layer_output && f.reader->has_layers() && !f.o.asks_thinning();
  }

  if (f.reader->points_expected > (I64)U32_MAX) {
    LASMessage(ERROR, "Way too many points in source file '%s'", f.input_name.c_str());
    las_support_contact();
    if (do_halt_on_error()) byebye();
  }
  return true;
}

// An attribute rule needs its attribute in the file: without it every value
// would read as 0 and the rule keep each voxel's first point without a word.
// The error names the attributes the file has; false when it was reported.
static bool rule_attribute_exists(const FileThinning& f) {
  const VoxsifterOptions& o = f.o;
  if (o.every_nth || o.random_nth) return true;
  const LASpoint& point = f.reader->point;
  const VoxelRule rule = choose_voxel_rule(o, point.get_extended_layout() != 0);
  if (rule != VoxelRule::HIGHEST_ATTRIBUTE && rule != VoxelRule::LOWEST_ATTRIBUTE) return true;
  const LASattributeTable* table = point.attribute_table;
  const I32 count = table ? table->number_of_attributes : 0;
  if (attribute_idx >= 0 && attribute_idx < count) return true;
  // At most 9 (the index is at most 9): the list fits a message.
  std::string attributes = "no attributes";
  if (count > 0) attributes = std::to_string(count) + (count == 1 ? " attribute:" : " attributes:");
  for (I32 i = 0; i < count; i++) {
    const LASattributeDescriptor& attribute = table->attributes[i];
    attributes += (i ? ", " : " ") + std::to_string(i) + " '" +
                  std::string(attribute.name, strnlen(attribute.name, sizeof(attribute.name))) + "'";
  }
  laserror("'%s' asks for attribute %d but '%s' has %s",
           rule == VoxelRule::HIGHEST_ATTRIBUTE ? "-attribute_max" : "-attribute_min", (int)attribute_idx,
           f.input_name.c_str(), attributes.c_str());
  return false;
}

// The grid steps, and the checks of the options against each other that
// come with the first pass. False when the steps do not fit the file, which
// is then skipped.
static bool settle_options(FileThinning& f) {
  const VoxsifterOptions& o = f.o;
  const bool voxels = !o.every_nth && !o.random_nth && !f.every_point;
  if (voxels) settle_steps(f.run, f.reader->header, f.input_name, f.step_xy, f.step_z);

  LASMessage(VERBOSE, "processing %lld points", (long long)f.reader->points_expected);
  f.pass_start = taketime();

  if (o.every_nth && *o.every_nth > 0 && (o.step > 0.0 || o.step_z > 0.0)) {
    laserror(
        "Cannot remove every 'mod' time and at the same time comply with step specification. Only use either method");
  }
  LASMessage(VERBOSE, "first pass reading %lld points ...", (long long)f.reader->points_expected);
  if (o.selection_count() > 1) {
    // Named as given: "'-highest' and '-lowest'", "'-closest', '-lowest' and '-highest'".
    std::string given;
    for (size_t k = 0; k < o.rules_given.size(); k++) {
      if (k > 0) given += k + 1 < o.rules_given.size() ? ", " : " and ";
      given += "'" + o.rules_given[k] + "'";
    }
    laserrorm("%s cannot be combined: only one selection option may be given", given.c_str());
  }
  f.counting = o.counting();
  if (f.counting && (o.every_nth || o.random_nth)) {
    laserrorm("Cannot count bytes when using '-every_nth' or '-random_nth'");
    f.counting = false;
  }
  // Without a voxel rule there is no cell to move a survivor to.
  f.cell_center = o.use_cell_center;
  if (f.cell_center && (o.every_nth || o.random_nth)) {
    laserrorm("Cannot move points to the cell center when using '-every_nth' or '-random_nth'");
    f.cell_center = false;
  }
  if (o.seed && !o.random_nth && !o.random_cell_occurrence) {
    LASMessage(WARNING, "Setting a seed without using a random flag is without effect.");
  }
  if (!rule_attribute_exists(f)) {
    skip_file(f);
    return false;
  }

  if (voxels && !steps_fit_the_file(f.run, f.reader->header, f.step_xy, f.step_z, f.input_name)) {
    skip_file(f);
    return false;
  }
  return true;
}

// The filter of the file, seeded. Survivor marks let the second pass read
// only the survivors; they serve point output of inputs that the second pass
// reads exactly as the first.
static void make_filter(FileThinning& f) {
  f.filter = thinning_filter(f.run.options, f.every_point, f.counting, f.step_xy, f.step_z, *f.reader);
  if (f.o.seed) f.filter->setSeed(*f.o.seed);
  f.replayed = f.filter->requiresVisit() && replays_first_pass(f.run, f.reader.get());
  // A large plain file is learned by several threads, where the process may
  // use several CPUs and the filter reads what it needs from the records.
  const U32 threads = las_thread_count();
  if (f.replayed && threads > 1 && f.reader->points_expected >= PARALLEL_POINTS_MIN &&
      f.reader->points_expected <= (I64)U32_MAX) {
    f.parallel_file = record_file(f.run, f.reader.get());
    if (f.parallel_file && f.filter->visitsRecords(f.parallel_file->layout))
      f.parallel = f.filter->inParallel(std::min<U32>(threads, 64));
    if (!f.parallel) f.parallel_file.reset();
  }
  if (f.parallel) {
    f.marked = f.replayed && f.parallel->markSurvivors();
    return;
  }
  f.marked = f.replayed && f.filter->markSurvivors();
  f.keeping = !f.layer_output && f.filter->requiresVisit() && keeps_first_pass(f.run, f.reader.get()) &&
              f.filter->markSurvivors() && f.filter->keepChosenPoints();
  // Where the process may use several CPUs, decoding and entering the points
  // of compressed input go side by side.
  if (f.keeping && threads > 1) f.piped_layout = items_as_records(f.reader.get(), f.filter.get());
}

// A file read twice by a filter that learns it first, from a decoder that
// can leave fields out (layered VMB points): the first pass decodes only the
// fields it reads, the input being opened again for it; the writing pass
// decodes them all. Damage in a field stream the first pass skips shows only
// in the writing pass: while errors end the run that changes nothing, but
// with errors ignored both passes must meet the same points, so every field
// is decoded then. False when the input cannot be opened again (the reader
// is gone then).
static bool open_first_pass_fields(FileThinning& f) {
  if (!f.filter->requiresVisit() || f.keeping || !do_halt_on_error()) return true;
  const LASreaderLAS* las = dynamic_cast<const LASreaderLAS*>(f.reader.get());
  if (las == nullptr || las->get_file_name() == nullptr || !las->decodes_selectively()) return true;
  const U32 fields = voxsifter_first_pass_fields(f.o, *f.reader);
  if ((las->get_decompress_selective() & ~fields) == 0) return true;
  return reopen_for_pass(f.run, f.reader, f.input_name, fields);
}

// The first pass for a filter that learns the file before it decides, with
// its report. `pass_start` restarts when it ends. False when it did not see
// every point the header claims (a short file, an exception): marks kept
// then do not stand for the file.
static bool learn_the_file(FileThinning& f) {
  LASreader* reader = f.reader.get();
  const std::string& input_name = f.input_name;
  F64& pass_start = f.pass_start;
  bool complete = true;
  try {
    if (f.filter->requiresVisit()) {
      LASMessage(VERY_VERBOSE, "Visiting all points for making a survival decision.");
      I64 read = 0;
      I64 ignored = 0;
      if (f.parallel) {
        // The filter that learned the file takes the place of the other.
        // Where its threads cannot get memory (or cannot be had) it gives
        // way, with all it took, to the other, which learns the file alone.
        std::optional<U64> visited;
        try {
          visited = f.parallel->visitFile(*f.parallel_file);
        } catch (const std::bad_alloc&) {
          visited.reset();
        } catch (const std::system_error&) {
          visited.reset();
        } catch (...) {
          f.filter->keepQuiet();
          f.filter = std::move(f.parallel);
          throw;
        }
        if (visited) {
          read = (I64)*visited;
          f.filter->keepQuiet();
          f.filter = std::move(f.parallel);
          if (read != reader->points_expected) {
            LASMessage(WARNING, "end-of-file after %llu of %llu points for '%s'", (unsigned long long)read,
                       (unsigned long long)reader->points_expected, input_name.c_str());
          }
        } else {
          f.parallel->keepQuiet();
          f.parallel.reset();
          f.parallel_file.reset();
          f.marked = f.replayed && f.filter->markSurvivors();
        }
      }
      const bool piped = f.piped_layout && first_pass_piped(reader, f.filter.get(), *f.piped_layout, read);
      if (!piped && !f.parallel_file) ignored = first_pass(reader, f.filter.get(), reader->get_ignore(), read);
      PointFilterInterface* filter = f.filter.get();
      // A file that gave fewer points than its header claims is read in full
      // again, so that the second pass reports it too. A filter leaves points
      // out: then the file was seen whole when the reader read all of them.
      complete =
          read == reader->points_expected || (reader->get_filter() && reader->points_read == reader->points_expected);
      LASMessage(VERBOSE, "took %g sec.", taketime() - pass_start);
      pass_start = taketime();
      // A header box that misses points is worth a warning; points that a
      // transform moved out of it are expected.
      if (filter->numOfPointsOutsideBox() > 0) {
        LASMessage(reader->get_transform() ? VERBOSE : WARNING,
                   "%llu points of '%s' lie outside the bounding box of its header. their voxels continue the grid "
                   "beyond it",
                   (unsigned long long)filter->numOfPointsOutsideBox(), input_name.c_str());
      }
      LASMessage(VERY_VERBOSE, "Marked %zu points for survival", (size_t)filter->numOfSurvivingPoints());
      if (ignored > 0) {
        LASMessage(VERY_VERBOSE, "ignored %lld points (that will also survive) and marked %zu points for survival",
                   (long long)ignored, (size_t)filter->numOfSurvivingPoints());
      }
    }
  } catch (const std::bad_alloc&) {
    complete = false;
    laserror("out of memory in the first pass over '%s'", input_name.c_str());
  } catch (const std::exception& e) {
    complete = false;
    laserrorm("Unexpected exception: %s", e.what());
  } catch (...) {
    complete = false;
    laserrorm("Unknown exception occurred.");
  }
  return complete;
}

// The marks the second pass goes by, or null when it has to ask about every
// point: the marks were not kept, or the reopened input may not give the
// points of the first pass in their order.
static const std::vector<U64>* decide_marks(const VoxsifterRun& run, LASreader* reader,
                                            const PointFilterInterface* filter, bool marked, I64 first_pass_points) {
  if (marked && replays_first_pass(run, reader) && reader->points_expected == first_pass_points) {
    return filter->survivorMarks();
  }
  return nullptr;
}

// Without marks from the first pass, where the reopened input replays it,
// the writing pass decides the points from their records as it reads them.
static void decide_as_read(FileThinning& f, I64 first_pass_points) {
  f.decided_as_read = !f.marks && f.replayed && !f.filter->writesSurvivingRecords() &&
                      replays_first_pass(f.run, f.reader.get()) && f.reader->points_expected == first_pass_points;
}

// A header written first needs the survivors counted before they are written:
// marks from the records, so that the count and the writing pass read only the
// survivors instead of deciding every point twice. A scan that did not finish
// leaves the reader somewhere: it is opened again, and both passes ask about
// every point. False when that fails.
static bool scan_for_marks(FileThinning& f) {
  if (!f.decided_as_read) return true;
  f.decided_as_read = false;
  bool moved = false;
  if (scan_survivors(f.reader.get(), f.filter.get(), f.scanned, moved)) {
    f.marks = &f.scanned;
    return true;
  }
  std::vector<U64>().swap(f.scanned);
  return !moved || reopen_for_pass(f.run, f.reader, f.input_name);
}

// The output header takes over the input header's records and names this
// tool; the changes of the survivors are fixed with it.
static void build_output_header(FileThinning& f) {
  const VoxsifterOptions& o = f.o;
  f.header.take_over(f.reader->header);
  // Cleared first: the input's longer texts leave no bytes behind the end.
  memset(f.header.system_identifier, 0, sizeof(f.header.system_identifier));
  memset(f.header.generating_software, 0, sizeof(f.header.generating_software));
  strncpy_las(f.header.system_identifier, sizeof(f.header.system_identifier), SYSTEM_IDENTIFIER);
  strncpy_las(f.header.generating_software, sizeof(f.header.generating_software), GENERATING_SOFTWARE);

  SurvivorChanges& changes = f.changes;
  changes.count_to_user_byte = f.counting && o.count_to_user_byte;
  changes.count_to_intensity = f.counting && o.count_to_intensity;
  changes.use_cell_center = f.cell_center;
  changes.flatten = o.flatten_points;
  changes.flatten_all = o.flatten_all_points;
  changes.flatten_z = (f.reader->header.max_z + f.reader->header.min_z) * 0.5;
  changes.keypoint = o.keypoint;
  changes.withheld = o.withheld;
  // Layer output records the class of the survivors in its classification
  // layer, which keeps the class of every other point.
  changes.classify_as = o.classify_as;
  f.changing = changes.count_to_user_byte || changes.count_to_intensity || changes.use_cell_center || changes.flatten ||
               o.marking();
}

// Layer output: the directory the layer file goes in (that of the layers
// read, when there are), and the file's name.
static const char* layer_directory(const FileThinning& f) { return f.o.ilay ? f.o.ilay_directory : f.o.olay_directory; }
static std::string layer_file_name(const FileThinning& f) {
  return las_layer_file_name(f.input_name.c_str(), layer_directory(f));
}

// The output as messages name it; asks for no memory.
static const char* output_shown(const FileThinning& f) {
  if (f.layer_output) return f.layer_file.c_str();
  const char* output = f.run.laswriteopener.get_file_name();
  return output ? output : "stdout";
}

// The points that the writing pass goes by were not all there to be read.
static void report_incomplete(const FileThinning& f) {
  laserror("the second pass over '%s' did not give the points of the first; '%s' is incomplete", f.input_name.c_str(),
           output_shown(f));
}

// The records of the reopened input, where the filter that learned the file
// on its threads reads them again: the same records as in the first pass.
static std::optional<RecordFile> records_again(const FileThinning& f) {
  if (!f.filter->writesSurvivingRecords()) return std::nullopt;
  std::optional<RecordFile> file = record_file(f.run, f.reader.get());
  if (file && f.parallel_file && file->count == f.parallel_file->count) return file;
  return std::nullopt;
}

// The records the threads did not get to: the file ended early.
static void report_short(const FileThinning& f, U64 decided, U64 expected) {
  LASMessage(WARNING, "end-of-file after %llu of %llu points for '%s'", (unsigned long long)decided,
             (unsigned long long)expected, f.input_name.c_str());
}

// The writing pass of a filter that learned the file on its threads, where
// the survivors go out unchanged, as the records they are: the threads read
// the records again and check the marked ones, or decide every one where
// there are no marks, and the survivors go to the sink in order. Nothing
// when it does not serve; else whether every survivor was there (a file
// that ends early without marks is only warned about, as when its points
// are read one by one).
template <class Sink>
static std::optional<bool> second_pass_in_parallel(FileThinning& f, Sink& sink, SecondPassCounts& counts) {
  if (f.changing || !takes_records_as_read(f.reader.get(), sink)) return std::nullopt;
  const std::optional<RecordFile> file = records_again(f);
  if (!file) return std::nullopt;
  struct Runs : RecordRunSink {
    Sink& sink;
    const LASrecordFields fields;
    SecondPassCounts& counts;
    Runs(Sink& sink, const LASrecordFields& fields, SecondPassCounts& counts)
        : sink(sink), fields(fields), counts(counts) {}
    void put(const U8* records, U32 count) override {
      sink.put_records(records, count, fields);
      counts.written += count;
    }
  } runs(sink, fields_of(file->layout), counts);
  const U64 passed = f.filter->writeSurvivingRecords(*file, runs);
  if (passed == file->count) return true;
  // A marked survivor missing makes the output incomplete; without marks
  // the file ended early.
  if (f.filter->survivorMarks()) return false;
  report_short(f, passed, file->count);
  return true;
}

// Survivor marks for the writing paths that go by them, from the filter that
// learned the file on its threads, which decide every record; none when the
// file does not give them all again.
static void marks_in_parallel(FileThinning& f) {
  if (f.marks || f.kept) return;
  const std::optional<RecordFile> file = records_again(f);
  if (!file) return;
  try {
    f.scanned.assign((file->count + 63) / 64, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (f.filter->markSurvivingFile(*file, f.scanned) == file->count) {
    f.marks = &f.scanned;
  } else {
    std::vector<U64>().swap(f.scanned);
  }
}

// The projection of the command line in the output header: its keys in
// place of the input's projection records, or none where it has no keys.
// Whether the header's projection was replaced.
static bool put_projection(FileThinning& f) {
  const GeoProjectionConverter& geo = f.run.geoprojectionconverter;
  if (f.run.geo_keys_obtained) {
    voxsifter_add_geo_keys(f.header, f.run.number_of_keys, f.run.geo_keys, f.run.num_geo_double_params,
                           f.run.geo_double_params);
    return true;
  }
  if (!geo.has_projection(true)) return false;
  // The user declared another system than the input's: the input's records
  // would say the wrong one.
  las_remove_projection_records(f.header);
  LASMessage(WARNING, "'%s' on datum '%s' cannot be written as GeoTIFF keys: '%s' has no projection records",
             geo.source_option.c_str(), geo.datum_name.c_str(), output_shown(f));
  return true;
}

// Point output: the output's name and its refusals, the projection of the
// command line, a header made true before the points where the output cannot
// be corrected afterwards (or where its writer needs the box of the points),
// and the writer, which drops the points marked deleted unless the run marks
// survivors. False without a writer.
static bool open_point_output(FileThinning& f) {
  LASwriteOpener& laswriteopener = f.run.laswriteopener;
  const char* named_after = f.from_stdin ? "" : f.input_name.c_str();
  if (!laswriteopener.active() && !laswriteopener.make_file_name(named_after, -1)) return false;
  if (refuse_output(f.run, f.input_name)) return false;
  put_projection(f);
  // An output whose writer needs the box of the points it will write (BIN,
  // whose origin it decides) gets it before them too: the header's box is a
  // claim, and transforms move the points away from it.
  f.header_first = !laswriteopener.can_update_header() || laswriteopener.needs_box_of_points(&f.header);
  if (f.header_first) {
    if (!scan_for_marks(f)) return false;
    LASMessage(VERY_VERBOSE, "Counting the surviving points for a header that is written before them.");
    LASinventory inventory;
    InventorySink counted{inventory, !f.o.marking()};
    SecondPassCounts counts;
    std::optional<bool> complete = second_pass_in_parallel(f, counted, counts);
    if (!complete) {
      marks_in_parallel(f);
      complete = count_survivors(f.run, f.reader.get(), f.filter.get(), f.marks, f.kept, f.every_point, f.counting,
                                 f.step_xy, f.step_z, f.changes, f.changing, inventory);
    }
    if (!*complete) {
      report_incomplete(f);
      return false;
    }
    if (!f.kept && !reopen_for_pass(f.run, f.reader, f.input_name)) return false;
    // The writing pass meets the survivors in the order the count met them.
    f.filter->restartSecondPass();
    set_counts_and_bounds(f.header, inventory);
  }
  f.writer.reset(laswriteopener.open(&f.header));
  if (f.writer && !f.o.marking()) {
    auto deleting = std::make_unique<LASwriterDeleted>();
    // The deleting writer owns the plain one once it is open.
    if (deleting->open(f.writer.get())) {
      (void)f.writer.release();
      f.writer = std::move(deleting);
    }
  }
  if (!f.writer) laserror("could not open laswriter");
  return f.writer != nullptr;
}

// Layer output: the layer writer, which records the changed copy of each
// point beside the point as read. False when it cannot be opened.
static bool open_layer_output(FileThinning& f) {
  const VoxsifterOptions& o = f.o;
  f.modified = std::make_unique<LASpointModified>();
  const LASpoint& point = f.reader->point;
  if (point.num_items) {
    f.modified->init(point.scaling, point.attribute_table, point.num_items, point.items);
  }
  f.modified->original = &f.reader->point;
  // The layer file of one input may be another input of the run (a.txt
  // beside a.lay read as text): it is never written over.
  const std::string& layer_file = f.layer_file;
  if (const char* input = f.run.inputs.find(layer_file.c_str())) {
    laserror("layer file '%s' for '%s' would overwrite the input '%s'", layer_file.c_str(), f.input_name.c_str(),
             input);
    return false;
  }
  // Inputs that share a layer file (a.las and a.vmb both have a.lay).
  const char* earlier_input = nullptr;
  if (f.run.layer_files_written.find(layer_file.c_str(), &earlier_input)) {
    laserror("layer file '%s' for '%s' would overwrite the layer file for '%s'", layer_file.c_str(),
             f.input_name.c_str(), earlier_input);
    return false;
  }
  // A layer changes the z of the point record, not an attribute that stands
  // in for z: applied, the points would not have the z the run gave them.
  if ((f.changes.use_cell_center || f.changes.flatten) && f.reader->header.z_from_attribute >= 0) {
    const char* option =
        f.changes.use_cell_center ? "-use_cell_center" : (o.flatten_all_points ? "-flatten_all_points" : "-flatten_points");
    laserror("'%s' cannot be recorded as a layer of '%s' whose z is taken from an attribute", option,
             f.input_name.c_str());
    return false;
  }
  auto modify = std::make_unique<LASmodify>(&f.header);
  if (!add_output_layer(f.run, modify.get(), f.reader->get_ignore())) return false;
  if (!add_change_layers(f.run, modify.get(), f.changes)) return false;
  // The projection of the command line is recorded as the point output
  // writes it, so that the layers applied give its records.
  if (put_projection(f) && !modify->replace_projection(&f.header, 0, f.run.layer_description.c_str())) {
    laserror("adding layers of the projection for '%s'", f.input_name.c_str());
    return false;
  }
  modify->add_directory(layer_directory(f));
  if (!modify->open(f.input_name.c_str(), f.reader.get(), o.ilay, false, 65536)) {
    laserror("opening lasmodify file for '%s'", f.input_name.c_str());
    return false;
  }
  f.modify = modify.get();
  f.writer = std::move(modify);
  return true;
}

// The writer of the file. Without one the file is skipped (false).
static bool open_output(FileThinning& f) {
  const bool opened = f.layer_output ? open_layer_output(f) : open_point_output(f);
  if (!opened) skip_file(f);
  return opened;
}

// Second pass: the survivors, changed, go to the writer; layer output hands
// over every point.
static void write_survivors(FileThinning& f, LASreader* reader, PointFilterInterface* filter) {
  const SurvivorChanges& changes = f.changes;
  SecondPassCounts& counts = f.counts;
  if (!f.layer_output) {
    WriterSink sink{f.writer.get()};
    if (const std::optional<bool> complete = second_pass_in_parallel(f, sink, counts)) {
      if (!*complete) report_incomplete(f);
      return;
    }
  }
  marks_in_parallel(f);
  if (f.layer_output) {
    // Only the deletion layer can do without the points that do not survive.
    // A filter that goes by position would otherwise count points a short
    // file does not hold.
    const bool skipping = !f.o.marking() && (f.marks || (!filter->requiresVisit() && holds_every_point(reader))) &&
                          replays_first_pass(f.run, reader) && f.modify->get_number_of_point_layers() == 1;
    if (!skipping) {
      second_pass_layers(reader, f.modify, *f.modified, filter, f.marks, reader->get_ignore(), !f.o.marking(), changes,
                         counts);
    } else if (!second_pass_layers_skipping(reader, f.modify, *f.modified, filter, f.marks, changes, counts)) {
      report_incomplete(f);
    }
  } else if (f.kept) {
    WriterSink sink{f.writer.get()};
    if (!second_pass_kept(reader, sink, filter, *f.kept, changes, f.changing, counts)) report_incomplete(f);
  } else if (f.marks) {
    WriterSink sink{f.writer.get()};
    if (!second_pass_marked(reader, sink, filter, *f.marks, changes, f.changing, counts)) report_incomplete(f);
  } else if (!filter->requiresVisit() || f.decided_as_read) {
    WriterSink sink{f.writer.get()};
    if (!second_pass_lent(reader, sink, filter, changes, f.changing, counts)) report_incomplete(f);
  } else {
    WriterSink sink{f.writer.get()};
    second_pass_points(reader, sink, filter, reader->get_ignore(), changes, f.changing, counts);
  }
}

// Corrects the header from what was written, reports the counts, and closes
// the output and the input.
static void finish_output(FileThinning& f) {
  const VoxsifterOptions& o = f.o;
  const SecondPassCounts& counts = f.counts;
  // Counts and bounds come from what was written, marked points included; a
  // layer writer keeps the input's header when it marks, and a header written
  // first is already true.
  if (f.layer_output ? !o.marking() : !f.header_first) f.writer->update_header(&f.header, true, false);
  if (counts.overflow > 0) {
    if (o.count_to_user_byte) {
      LASMessage(VERY_VERBOSE,
                 "For %zu cells there were too many counts per cell in order to write it to the user-byte. These "
                 "counts were truncated at %zu. Try using -count_to_intensity.",
                 (size_t)counts.overflow, (size_t)255);
    }
    LASMessage(VERY_VERBOSE, "For %zu cells it came to a count overflow.", (size_t)counts.overflow);
  }
  if (counts.centre_not_held > 0) {
    LASMessage(WARNING, "%llu points of '%s' stay where they were: the scale and offset cannot hold their cell centre",
               (unsigned long long)counts.centre_not_held, f.input_name.c_str());
  }
  LASMessage(VERBOSE, "Writing %zu points...", (size_t)counts.written);
  if (counts.densest_known) {
    LASMessage(VERBOSE, "Highest point density in a single cell is %zu points per cell.", (size_t)counts.densest);
  }
  // The output is counted among those written before it takes its name:
  // where memory has run out, that fails while the output can still go.
  LASwriteOpener& laswriteopener = f.run.laswriteopener;
  const bool named_output = !f.layer_output && laswriteopener.writes_file();
  if (named_output) f.run.outputs_written.add(laswriteopener.get_file_name(), f.input_name, false);
  f.writer->close(true);
  f.modify = nullptr;
  f.writer.reset();
  f.modified.reset();
  f.reader.reset();
  if (named_output) {
    try {
      f.run.outputs_written.identify(laswriteopener.get_file_name());
    } catch (const std::bad_alloc&) {
      // The name alone is known: only another spelling of it goes unseen.
    }
  }
  if (f.layer_output) f.run.layer_files_written.add(f.layer_file, f.input_name);
}

// The closing report of the file, and what the next file starts without.
static void report_done(FileThinning& f) {
  LASwriteOpener& laswriteopener = f.run.laswriteopener;
  LASMessage(VERY_VERBOSE, "took %g sec.", taketime() - f.pass_start);
  // Layer output writes the layer file whatever point output was asked for;
  // without a file name points went to the standard output; "-nil" writes
  // none, whatever name is held.
  const char* shown = "stdout";
  if (f.layer_output) {
    shown = f.layer_file.c_str();
  } else if (laswriteopener.get_use_nil()) {
    shown = "nil";
  } else if (laswriteopener.get_file_name()) {
    shown = laswriteopener.get_file_name();
  }
  LASMessage(INFO, "done with '%s'. total time %g sec.", shown, taketime() - f.file_start);
  laswriteopener.set_file_name(nullptr);
  f.header.clean();
  f.filter.reset();
}

// One file, from opening the input to the closing report.
static void thin_file(FileThinning& f) {
  VoxsifterRun& run = f.run;
  if (!open_input(f) || !settle_options(f)) return;
  make_filter(f);
  if (!open_first_pass_fields(f)) return;
  const bool complete = learn_the_file(f);
  f.replayed = f.replayed && complete;
  f.marked = f.marked && complete;
  const I64 first_pass_points = f.reader->points_expected;
  if (f.keeping && complete) {
    try {
      f.kept = f.filter->keptSurvivors();
    } catch (const std::bad_alloc&) {
      // The file is read again instead.
    }
  }
  // What the writing pass (closing included) cannot get memory for, even on
  // this thread alone, ends it: the output is not complete (and goes while
  // halting on errors). The messages then ask for no memory.
  try {
    // A failed reopen leaves the output name to the next file.
    if (!f.kept && !reopen_for_pass(run, f.reader, f.input_name)) return;
    f.marks = decide_marks(run, f.reader.get(), f.filter.get(), f.marked, first_pass_points);
    decide_as_read(f, first_pass_points);
    build_output_header(f);
    if (!open_output(f)) return;
    write_survivors(f, f.reader.get(), f.filter.get());
    finish_output(f);
  } catch (const std::bad_alloc&) {
    laserror("out of memory while writing the survivors of '%s' to '%s'", f.input_name.c_str(), output_shown(f));
    // Closed here, failed: no part of a chunk is closed over.
    f.writer.reset();
    skip_file(f);
    return;
  } catch (const std::exception& e) {
    laserror("%s while writing the survivors of '%s' to '%s'", e.what(), f.input_name.c_str(), output_shown(f));
    f.writer.reset();
    skip_file(f);
    return;
  }
  report_done(f);
}

void voxsifter_thin_next_file(VoxsifterRun& run) {
  // The passes over the input read the files they opened first, or none.
  las_watch_inputs(true);
  FileThinning f(run);
  // Where memory runs out outside the passes (opening the input, making the
  // filter), the file ends with an error instead of the process with an
  // abort; while halting on errors the process ends here, with the files it
  // was writing removed.
  try {
    thin_file(f);
  } catch (const std::bad_alloc&) {
    const char* name = run.lasreadopener.get_file_name();
    laserror("out of memory while opening '%s'",
             f.input_name.empty() ? (name ? name : LAS_STDIN_NAME) : f.input_name.c_str());
    f.writer.reset();
    skip_file(f);
  } catch (const std::exception& e) {
    laserrorm("Unexpected exception: %s", e.what());
    f.writer.reset();
    skip_file(f);
  }
}
