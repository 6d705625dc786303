// Finding and reading a `.lax` index, preparing the runs of an area query and
// moving a reader through them.
#include "index/lasindex.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/bytestreamin_file.hpp"
#include "core/lasmessage.hpp"
#include "core/lasreader.hpp"
#include "core/lasutility.hpp"
#include "index/lasindexread.hpp"

// Warnings about one file's index: once, however often a reader of several
// files opens it.
static void warn_once(const char* text) {
  static std::set<std::string> warned;
  if (warned.insert(text).second) LASMessage(WARNING, "%s", text);
}

namespace {

// While one lives, what the index parsers report is neither shown nor
// counted, and does not end the run.
class UnreportedIndexErrors {
 public:
  UnreportedIndexErrors() : level(get_message_log_level()), halting(do_halt_on_error()) {
    memcpy(counts, lasmessage_cnt, sizeof(counts));
    set_message_log_level(QUIET);
    halt_on_error(false);
  }
  ~UnreportedIndexErrors() {
    memcpy(lasmessage_cnt, counts, sizeof(counts));
    set_message_log_level(level);
    halt_on_error(halting);
  }
  UnreportedIndexErrors(const UnreportedIndexErrors&) = delete;
  UnreportedIndexErrors& operator=(const UnreportedIndexErrors&) = delete;

 private:
  LAS_MESSAGE_TYPE level;
  bool halting;
  uint64_t counts[8];
};

}  // namespace

bool LASindex::read(const char* file_name) {
  if (file_name == nullptr || file_name[0] == '\0') return false;
  // Any name can carry an index: short names such as "a.qi" are valid too.
  const std::string name = FileExtSet(file_name, ".lax");
  FILE* file = LASfopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  bool ok = false;
  {
    // An index only speeds reading up: an empty or damaged one (a copy cut
    // short, an index of another program) is warned about, and the point
    // file is read without it.
    UnreportedIndexErrors unreported;
    ok = read(file);
  }
  fclose(file);
  if (!ok) {
    std::string text = "index '" + name + "' cannot be read. reading '" + file_name + "' without it";
    warn_once(text.c_str());
    return false;
  }
  return true;
}

// Why an index does not fit the file whose header and point count are given:
// it indexes another number of points, names points past the last, or covers
// less than the file's box. Empty when it fits.
static std::string other_version(const LASindex& index, const LASheader& header, I64 points, const std::string& lax,
                                 const char* file_name) {
  char text[1024];
  const U64 indexed = index.number_of_points();
  const I64 last = index.get_intervals()->last_listed_point();
  const LASquadtree& tree = *index.get_quadtree();
  // The index keeps its bounds in single precision, rounded the way the box
  // it was made from rounds.
  const auto single = [](F64 v) { return std::fabs(v) <= FLT_MAX ? (F64)(F32)v : v; };
  if (indexed != (U64)points) {
    snprintf(text, sizeof(text), "index '%s' holds %llu points, not the %lld of '%s'", lax.c_str(),
             (unsigned long long)indexed, (long long)points, file_name);
  } else if (last >= points) {
    snprintf(text, sizeof(text), "index '%s' lists point %lld, beyond the %lld points of '%s'", lax.c_str(),
             (long long)last, (long long)points, file_name);
  } else if (!(tree.min_x <= single(header.min_x) && single(header.max_x) <= tree.max_x &&
               tree.min_y <= single(header.min_y) && single(header.max_y) <= tree.max_y)) {
    snprintf(text, sizeof(text), "index '%s' covers x %g to %g and y %g to %g, not the bounding box of '%s'",
             lax.c_str(), tree.min_x, tree.max_x, tree.min_y, tree.max_y, file_name);
  } else {
    return "";
  }
  return std::string(text) + ". it is of another version of the file. reading '" + file_name + "' without it";
}

// Whether the index places points where the file has them. A copy of the
// file re-ordered, or rewritten with as many points in the same box, keeps
// the count and the box checked above, yet its points lie elsewhere than the
// cells that list them. The first point of a few cells spread over the index
// is read: a cell of the index meeting a small box around it must be the
// cell that lists it. Empty when every one is; a reader that cannot seek is
// not checked.
static std::string misplaced_points(LASindex& index, LASreader* reader, const std::string& lax,
                                    const char* file_name) {
  LASinterval& intervals = *index.get_intervals();
  LASquadtree& tree = *index.get_quadtree();
  constexpr size_t SAMPLES = 4;
  const size_t cells = intervals.number_of_cells();
  const size_t samples = std::min(SAMPLES, cells);
  struct Sample {
    I32 cell;
    U32 first;
  };
  std::vector<Sample> chosen;
  intervals.get_cells();
  for (size_t position = 0; intervals.has_cells(); position++) {
    if (chosen.size() < samples && position == chosen.size() * cells / samples && intervals.has_intervals()) {
      chosen.push_back({intervals.cell_index, intervals.start});
    }
  }
  intervals.get_cells();
  std::string text;
  for (const Sample& sample : chosen) {
    if (!reader->seek(sample.first) || !reader->read_point()) break;
    const F64 x = reader->point.get_x(), y = reader->point.get_y();
    // The cells' bounds are single precision.
    const F64 slack = std::max(std::fabs(x), std::fabs(y)) * 1e-6 + reader->header.x_scale_factor +
                      reader->header.y_scale_factor;
    bool listed = false;
    if (tree.intersect_rectangle(x - slack, y - slack, x + slack, y + slack) != 0 && tree.get_intersected_cells()) {
      while (!listed && tree.has_more_cells()) listed = (I32)tree.current_cell == sample.cell;
    }
    if (!listed) {
      char line[1024];
      snprintf(line, sizeof(line), "index '%s' places point %u of '%s' at %.10g %.10g in a cell that cannot hold it",
               lax.c_str(), sample.first, file_name, x, y);
      text = std::string(line) + ". it is of another version of the file. reading '" + file_name + "' without it";
      break;
    }
  }
  reader->seek(0);
  return text;
}

bool attach_lax_index(LASreader* reader, const char* file_name) {
  auto index = std::make_unique<LASindex>();
  if (!index->read(file_name)) return false;
  // An index made for another version of the file would leave points out of
  // every area query, or read others, without a word; one without cells
  // would leave all out.
  const I64 points = reader->points_expected;
  const std::string name = FileExtSet(file_name, ".lax");
  std::string text;
  if (index->get_intervals()->number_of_cells() == 0) {
    if (points > 0) {
      text = "index '" + name + "' has no cells for the " + std::to_string(points) + " points of '" + file_name +
             "'. ignoring it";
    }
  } else {
    text = other_version(*index, reader->header, points, name, file_name);
    if (text.empty()) text = misplaced_points(*index, reader, name, file_name);
  }
  if (!text.empty()) {
    warn_once(text.c_str());
    return false;
  }
  reader->set_index(index.release());
  return true;
}

U64 LASindex::number_of_points() const { return indexed_points; }

bool LASindex::read(FILE* file) {
  if (file == nullptr) return false;
  ByteStreamInFileLE stream(file);
  return read(&stream);
}

bool LASindex::read(ByteStreamIn* stream) {
  quadtree.reset();
  intervals.reset();
  in_interval = false;
  const char* owner = "(LASindex)";
  char signature[5];
  U32 version = 0;
  if (!lasindex_read_signature(stream, signature, owner, "signature") ||
      !lasindex_check_signature(signature, "LASX", owner, "signature") ||
      !lasindex_read_field(stream, version, owner, "version")) {
    return false;
  }
  quadtree = std::make_unique<LASquadtree>();
  if (!quadtree->read(stream)) {
    laserror("(LASindex): cannot read LASspatial (LASquadtree)");
    return false;
  }
  intervals = std::make_unique<LASinterval>(1000);
  if (!intervals->read(stream)) {
    laserror("(LASindex): reading LASinterval");
    return false;
  }
  intervals->get_cells();
  indexed_points = 0;
  while (intervals->has_cells()) {
    indexed_points += intervals->point_count;
    if (!quadtree->manage_cell((U32)intervals->cell_index)) {
      laserror("(LASindex): cell index %d lies beyond the %u levels of the quadtree", intervals->cell_index,
               quadtree->levels);
      return false;
    }
  }
  return true;
}

bool LASindex::start_query() {
  in_interval = false;
  cell_count = 0;
  // A fresh run list per query: none of the last query's runs is read on.
  if (intervals) {
    intervals->clear_merge_cell_set();
    intervals->merge(false);
  }
  // An index without cells has nothing to select; asking the quadtree would
  // enumerate every cell of its finest level.
  return quadtree && intervals && intervals->number_of_cells() > 0;
}

bool LASindex::intersect_rectangle(const F64 r_min_x, const F64 r_min_y, const F64 r_max_x, const F64 r_max_y) {
  if (!start_query()) return false;
  cell_count = quadtree->intersect_rectangle(r_min_x, r_min_y, r_max_x, r_max_y);
  return cell_count != 0 && merge_intervals();
}

bool LASindex::intersect_tile(const F32 ll_x, const F32 ll_y, const F32 size) {
  if (!start_query()) return false;
  cell_count = quadtree->intersect_tile(ll_x, ll_y, size);
  return cell_count != 0 && merge_intervals();
}

bool LASindex::intersect_circle(const F64 center_x, const F64 center_y, const F64 radius) {
  if (!start_query()) return false;
  cell_count = quadtree->intersect_circle(center_x, center_y, radius);
  return cell_count != 0 && merge_intervals();
}

bool LASindex::merge_intervals() {
  if (!quadtree || !intervals || !quadtree->get_intersected_cells()) return false;
  U32 used = 0;
  while (quadtree->has_more_cells()) {
    if (intervals->get_cell((I32)quadtree->current_cell) && intervals->add_current_cell_to_merge_cell_set()) used++;
  }
  if (used == 0) return false;
  const bool merged = intervals->merge(false);
  intervals->clear_merge_cell_set();
  return merged;
}

bool LASindex::seek_next(LASreader* reader) {
  if (!intervals) return false;
  // A read that left the point index where it was failed: the rest of that
  // run cannot be read.
  if (in_interval && reader->points_read <= read_from) in_interval = false;
  while (!in_interval) {
    if (!intervals->has_intervals()) return false;
    interval_start = intervals->start;
    interval_end = intervals->end;
    const I64 count = reader->points_expected;
    if (count > 0) {
      // Runs are not trusted: none reaches past the file's last point.
      if ((I64)interval_start >= count) continue;
      if ((I64)interval_end >= count) interval_end = (U32)(count - 1);
    }
    in_interval = true;
    // A reader that cannot seek reads on from where it stands.
    reader->seek(interval_start);
  }
  // An end before the current point (a run backwards, or a reader that could
  // not seek past it) ends the run with this point.
  if (reader->points_read >= (I64)interval_end) in_interval = false;
  read_from = reader->points_read;
  return true;
}
