// Reading the interval block of a `.lax` index and merging the runs of the
// cells a query found. Cell and run counts are not trusted: storage grows only
// with the bytes really read.
#include "index/lasinterval.hpp"

#include <algorithm>
#include <cstring>

#include "core/lasmessage.hpp"
#include "index/lasindexread.hpp"

bool LASinterval::read(ByteStreamIn* stream) {
  const char* owner = "(LASinterval)";
  char signature[5];
  U32 version = 0, number_cells = 0;
  if (!lasindex_read_signature(stream, signature, owner, "signature") ||
      !lasindex_check_signature(signature, "LASV", owner, "signature") ||
      !lasindex_read_field(stream, version, owner, "version") ||
      !lasindex_read_field(stream, number_cells, owner, "number of cells")) {
    return false;
  }
  for (U32 c = 0; c < number_cells; c++) {
    I32 index = 0;
    U32 number_intervals = 0;
    LASintervalStartCell cell;
    // Starting at -1 lets a cell without runs leave last_listed unchanged.
    I64 last = -1;
    if (!lasindex_read_field(stream, index, owner, "cell index") ||
        !lasindex_read_field(stream, number_intervals, owner, "number of intervals in cell") ||
        !lasindex_read_field(stream, cell.point_count, owner, "number of points in cell")) {
      return false;
    }
    for (U32 k = 0; k < number_intervals; k++) {
      LASintervalCell run;
      if (!lasindex_read_le(stream, run.start)) {
        laserror("(LASinterval): reading start %d of interval", (I32)run.start);
        return false;
      }
      if (!lasindex_read_le(stream, run.end)) {
        laserror("(LASinterval): reading end %d of interval", (I32)run.end);
        return false;
      }
      // Each run counts its inclusive length: the run 10..19 adds 10.
      cell.covered_count += run.end - run.start + 1;
      // The larger end is taken, so a run listed with start above end still counts by its start.
      last = std::max(last, (I64)std::max(run.start, run.end));
      // The first run replaces the default 0..0 entry, so a cell read with zero runs keeps that
      // entry.
      if (k == 0) cell.runs[0] = run;
      else cell.runs.push_back(run);
    }
    // A cell listed again keeps its first listing.
    if (cell_table.emplace(index, cells.size()).second) {
      cells.push_back(std::move(cell));
      cell_indices.push_back(index);
      last_listed = std::max(last_listed, last);
    }
  }
  return true;
}

// Loads the counts and runs of the cell at this position into the public fields and restarts
// has_intervals at that cell's first run.
void LASinterval::choose(const size_t position) {
  const LASintervalStartCell& cell = cells[position];
  cell_index = cell_indices[position];
  point_count = cell.point_count;
  covered_count = cell.covered_count;
  next_runs = &cell.runs;
  next_interval = 0;
  current = &cell;
}

void LASinterval::get_cells() {
  // With NO_CELL, the next has_cells begins at position 0.
  iteration_cell = NO_CELL;
  next_runs = nullptr;
  current = nullptr;
}

bool LASinterval::has_cells() {
  const size_t next = iteration_cell == NO_CELL ? 0 : iteration_cell + 1;
  if (next >= cells.size()) {
    // Reaching the end resets the walk, so a later has_cells starts over from the first cell.
    get_cells();
    return false;
  }
  iteration_cell = next;
  choose(next);
  return true;
}

bool LASinterval::get_cell(const I32 index) {
  const auto found = cell_table.find(index);
  if (found == cell_table.end()) {
    next_runs = nullptr;
    current = nullptr;
    return false;
  }
  choose(found->second);
  return true;
}

bool LASinterval::add_current_cell_to_merge_cell_set() {
  // Only a cell chosen by get_cell or has_cells can be added; merge clears the choice.
  if (current == nullptr) return false;
  merge_cell_set.insert(current);
  return true;
}

// The flag is ignored. The merge set is kept, so calling merge again without clearing gives the
// same result.
bool LASinterval::merge(const bool) {
  merged.clear();
  next_runs = nullptr;
  current = nullptr;
  if (merge_cell_set.empty()) return false;
  if (merge_cell_set.size() == 1) {
    // A single cell's runs are handed out as listed, unfused.
    const LASintervalStartCell* cell = *merge_cell_set.begin();
    // The runs are read from the cell's own vector in cells, with nothing copied.
    next_runs = &cell->runs;
    next_interval = 0;
    point_count = cell->point_count;
    covered_count = cell->covered_count;
    return true;
  }
  U32 points = 0;
  for (const LASintervalStartCell* cell : merge_cell_set) {
    points += cell->point_count;
    merged.insert(merged.end(), cell->runs.begin(), cell->runs.end());
  }
  // merged[0] exists here because at least two cells are set and each cell holds at least one run.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const LASintervalCell& a, const LASintervalCell& b) { return a.start < b.start; });
  size_t tail = 0;
  U32 covered = merged[0].end - merged[0].start + 1;
  for (size_t k = 1; k < merged.size(); k++) {
    const LASintervalCell run = merged[k];
    // A gap up to threshold is fused, and the fused gap counts as covered. With threshold 1000 and
    // tail 0..99, the run 1099..1200 (gap 1000) extends the tail and adds 1101. The run 1100..1200
    // (gap 1001) starts a new run.
    if ((I64)run.start - (I64)merged[tail].end <= (I64)threshold) {
      if (run.end > merged[tail].end) {
        covered += run.end - merged[tail].end;
        merged[tail].end = run.end;
      }
    } else {
      // Kept runs are compacted in place over the ones already fused.
      merged[++tail] = run;
      covered += run.end - run.start + 1;
    }
  }
  // Drops the slots left behind by fused runs.
  merged.resize(tail + 1);
  next_runs = &merged;
  next_interval = 0;
  point_count = points;
  covered_count = covered;
  return true;
}

bool LASinterval::has_intervals() {
  // Each call moves one run into start and end; false once the runs are used up or after a failed
  // get_cell.
  if (next_runs == nullptr || next_interval >= next_runs->size()) return false;
  start = (*next_runs)[next_interval].start;
  end = (*next_runs)[next_interval].end;
  next_interval++;
  return true;
}
