// The definitions of the members of the voxel filter shared out among
// threads (see voxelparallel.hpp), for the units that instantiate it
// (voxelparallel.cpp and voxelparallel_*.cpp): its 24 filters are compiled
// in a few units side by side rather than in one long one. Nothing else
// includes this.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "core/lasmessage.hpp"
#include "tool/voxelparallel.hpp"

namespace voxel_parallel {

// A count that one thread moves up and others wait for. Waiting spins a
// little (the count is mostly about to move), then sleeps in the kernel; the
// thread that counts wakes sleepers only when there are some: wake-ups
// between threads are dear.
struct alignas(64) Progress {
  static_assert(sizeof(std::atomic<U32>) == sizeof(U32) && std::atomic<U32>::is_always_lock_free,
                "the kernel waits on the counter's word");
  std::atomic<U32> done{0};
  std::atomic<U32> sleepers{0};

  U32* word() { return reinterpret_cast<U32*>(&done); }
  void wakeAll() { syscall(SYS_futex, word(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0); }
  void advance() {
    done.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers.load(std::memory_order_seq_cst) != 0) wakeAll();
  }
  // Until the count reaches `target`; false once `stop` is set.
  bool waitFor(U32 target, const std::atomic<bool>& stop) {
    constexpr U32 SPINS = 500;
    for (U32 spin = 0;; spin++) {
      if (stop.load(std::memory_order_seq_cst)) return false;
      U32 now = done.load(std::memory_order_acquire);
      if (now >= target) return !stop.load(std::memory_order_seq_cst);
      if (spin < SPINS) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        continue;
      }
      // Counted as sleeping before the last look, so that a thread counting
      // up after that look sees the sleeper.
      sleepers.fetch_add(1, std::memory_order_seq_cst);
      now = done.load(std::memory_order_seq_cst);
      if (now < target && !stop.load(std::memory_order_seq_cst))
        syscall(SYS_futex, word(), FUTEX_WAIT_PRIVATE, now, nullptr, nullptr, 0);
      sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }
  }
  // The waiting stops: every sleeper wakes (the count moves, so that one
  // about to sleep does not) and sees `stop`.
  void release() {
    done.fetch_add(1, std::memory_order_seq_cst);
    wakeAll();
  }
};

// Slots of the table of recently used voxels: nearly all points of a scan
// fall into a voxel met a moment ago.
constexpr U32 RECENT_BITS = 14;
constexpr U64 RECENT = U64(1) << RECENT_BITS;
inline U64 recentSlot(U64 key) { return (key * 0x9E3779B97F4A7C15ULL) >> (64 - RECENT_BITS); }

// No key of the box's grid: those lie below 2^63.
constexpr U64 WIDE_CELL = U64_MAX;

// What the passes read of a record: world coordinates as the point path
// computes them, and the GPS time.
struct RecordPoint {
  F64 x, y, z, gps_time;
};
inline RecordPoint record_point(const U8* record, const PointRecordLayout& layout) {
  const LASscaling& scaling = *layout.scaling;
  RecordPoint point;
  point.x = scaling.get_x(record_i32(record));
  point.y = scaling.get_y(record_i32(record + 4));
  point.z = scaling.get_z(record_i32(record + 8));
  point.gps_time = 0.0;
  if (layout.gps_time_at >= 0) std::memcpy(&point.gps_time, record + layout.gps_time_at, sizeof(F64));
  return point;
}

// Whether a pass failed for want of memory, which the calling thread can do
// without.
inline bool out_of_memory(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace voxel_parallel

// One thread's run of records in the first pass: the records of its voxels by
// part, the voxels it met last, and what it reads the file into.
template <class Payload>
struct ParallelVoxelFilter<Payload>::Run {
  struct Recent {
    U64 key;
    U32 position;
    U32 part;
  };
  Run(U32 parts, U64 foreseen)
      : maps(new Map[parts]), wide(new WideMap[parts]), recent(new Recent[voxel_parallel::RECENT]) {
    std::fill(recent.get(), recent.get() + voxel_parallel::RECENT, Recent{voxel_parallel::WIDE_CELL, 0, 0});
    for (U32 p = 0; p < parts; p++) {
      try {
        maps[p].reserve(foreseen);
      } catch (const std::bad_alloc&) {
        // The map grows as the voxels come.
      }
    }
  }
  std::unique_ptr<Map[]> maps;
  std::unique_ptr<WideMap[]> wide;
  std::unique_ptr<Recent[]> recent;
  // The voxel entered last, and that of the point met last.
  U64 last_key = voxel_parallel::WIDE_CELL;
  U32 last_position = 0;
  U32 last_part = 0;
  U64 met_key = voxel_parallel::WIDE_CELL;
  // Points more than half a scale step outside the header's box.
  U64 beyond = 0;
  std::vector<U8> records;
  // The run's first chunk, and per chunk, per part, the size of the part's
  // map when the chunk begins.
  U64 first_chunk = 0;
  std::vector<U32> sizes;
  // Survivor marks (see markSurvivors): whether they can be kept, points
  // that repeat the identity their voxel chose, the latest and earliest GPS
  // time met, and whether a time was no number.
  struct Repeat {
    U32 ordinal;
    U64 hash;
    U64 key;
    VoxelTriple triple;
  };
  bool marking = false;
  std::vector<Repeat> repeats;
  F64 latest = -std::numeric_limits<F64>::infinity();
  F64 earliest = std::numeric_limits<F64>::infinity();
  bool no_time = false;
  // Whether no point is earlier than the point before it, and how many
  // points lead the run at its earliest time.
  bool in_order = true;
  F64 previous = -std::numeric_limits<F64>::infinity();
  bool leading_open = true;
  U64 leading = 0;
};

// Looks of the writing pass, one per thread: the joined records are only
// read then, so their addresses hold.
template <class Payload>
struct ParallelVoxelFilter<Payload>::Finder {
  struct Recent {
    U64 key;
    const Cell* cell;
  };
  explicit Finder(U32 parts) : recent(new Recent[voxel_parallel::RECENT]), cursor(parts, 0) {
    std::fill(recent.get(), recent.get() + voxel_parallel::RECENT, Recent{voxel_parallel::WIDE_CELL, nullptr});
  }
  std::unique_ptr<Recent[]> recent;
  // Per part: the next record whose voxel is met for the first time.
  std::vector<U64> cursor;
  U64 last_key = voxel_parallel::WIDE_CELL;
  const Cell* last_cell = nullptr;
  std::vector<U8> records;
  std::vector<U64> survives;  // a bit per record of a block
};

// One pass's threads: how far they got and how they stop.
template <class Payload>
struct ParallelVoxelFilter<Payload>::Pass {
  explicit Pass(const RecordFile& file, U32 slots)
      : file(file), slots(slots), ready(new voxel_parallel::Progress[slots]) {}
  const RecordFile& file;
  // The first record the file did not give (first pass).
  std::atomic<U64> short_at{U64_MAX};
  std::atomic<bool> stop{false};
  std::mutex error_mutex;
  std::exception_ptr error;
  // Writing pass: the next chunk to take, the chunks written, and per slot
  // the chunks it held that are decided, with what they left.
  std::atomic<U64> next{0};
  voxel_parallel::Progress written;
  U32 slots;
  std::unique_ptr<voxel_parallel::Progress[]> ready;
  struct Slot {
    std::vector<U8> survivors;
    U32 count = 0;
    U64 given = 0;          // records of the chunk that the file gave
    U64 failed = U64_MAX;   // the first marked record that did not survive
  };
  std::vector<Slot> held{std::vector<Slot>(slots)};

  void shorten(U64 at) {
    U64 known = short_at.load(std::memory_order_relaxed);
    while (at < known && !short_at.compare_exchange_weak(known, at, std::memory_order_acq_rel)) {
    }
  }
  void halt() {
    stop.store(true, std::memory_order_seq_cst);
    written.release();
    for (U32 s = 0; s < slots; s++) ready[s].release();
  }
  void fail(std::exception_ptr e) {
    {
      std::lock_guard<std::mutex> lock(error_mutex);
      if (!error) error = e;
    }
    halt();
  }
};

template <class Payload>
template <class Task>
void ParallelVoxelFilter<Payload>::share(U32 first, U32 end, const Task& task, Pass* pass) {
  try {
    for (U32 i = first; i < end; i++) pool->submit([&task, i] { task(i); });
  } catch (...) {
    if (pass) pass->halt();
    pool->wait_idle();
    throw;
  }
}

template <class Payload>
ParallelVoxelFilter<Payload>::ParallelVoxelFilter(const Whole& whole, U32 threads, U32 chunk)
    : count(std::clamp<U32>(threads, 2, 255)),
      parts(std::min(count, PARTS_MAX)),
      chunk_records(std::max<U32>(chunk & ~U32(63), 64)),
      block_records(std::min(BLOCK_RECORDS, chunk_records)),
      grid(whole.grid),
      expected_points(whole.expected_points) {
  engine = whole.engine;
  for (int a = 0; a < 3; a++) {
    rounded_min[a] = whole.rounded_min[a];
    rounded_max[a] = whole.rounded_max[a];
  }
}

template <class Payload>
ParallelVoxelFilter<Payload>::~ParallelVoxelFilter() {
  pool.reset();
  if (reports) {
    LASMessage(VERBOSE, "Grid saturation is %f percent.",
               static_cast<F64>(numOfSurvivingPoints()) / grid.numberOfVoxelsF64() * 100.0);
  }
}

template <class Payload>
U64 ParallelVoxelFilter<Payload>::numOfSurvivingPoints() const {
  if (runs.empty() || !runs[0]) return 0;
  U64 total = 0;
  for (U32 p = 0; p < parts; p++) total += runs[0]->maps[p].size() + runs[0]->wide[p].size();
  return total;
}

template <class Payload>
U64 ParallelVoxelFilter<Payload>::memoryBytes() const {
  U64 bytes = 0;
  for (const auto& run : runs) {
    if (!run) continue;
    for (U32 p = 0; p < parts; p++) bytes += run->maps[p].memoryBytes() + run->wide[p].memoryBytes();
  }
  return bytes;
}

// Room in each part for its share of the voxels the whole filter foresees.
template <class Payload>
std::unique_ptr<typename ParallelVoxelFilter<Payload>::Run> ParallelVoxelFilter<Payload>::makeRun(
    U64 foreseen) const {
  return std::make_unique<Run>(parts, foreseen / parts + 1);
}

// As the whole filter enters them: a voxel's first point starts its record,
// every later point counts, and takes the chosen place where the rule says
// so. The voxels of a block of points are found first and the index slots of
// those the table of recent voxels does not know asked of the cache, so that
// their misses overlap.
template <class Payload>
void ParallelVoxelFilter<Payload>::enterRecords(Run& run, const U8* records, U32 n, U64 first,
                                                const PointRecordLayout& layout) const {
  const LASscaling& scaling = *layout.scaling;
  constexpr U32 BLOCK = 64;
  alignas(16) F64 x[BLOCK], y[BLOCK], z[BLOCK], q_x[BLOCK], q_y[BLOCK], q_z[BLOCK];
  alignas(16) I64 plain[BLOCK];
  F64 time[BLOCK];
  U64 keys[BLOCK];
  U32 part_of[BLOCK];
  bool known[BLOCK], later[BLOCK];
  Sample samples[BLOCK];
  VoxelTriple triples[BLOCK];
  const bool marking = run.marking;
  for (U32 start = 0; start < n; start += BLOCK) {
    const U32 size = std::min(BLOCK, n - start);
    const U8* record = records + static_cast<U64>(start) * layout.record_length;
    for (U32 i = 0; i < size; i++, record += layout.record_length) {
      x[i] = scaling.get_x(record_i32(record));
      y[i] = scaling.get_y(record_i32(record + 4));
      z[i] = scaling.get_z(record_i32(record + 8));
      time[i] = 0.0;
      if (layout.gps_time_at >= 0) std::memcpy(&time[i], record + layout.gps_time_at, sizeof(F64));
    }
    // The entry after an odd block's last is compared too: keep it a number.
    if (size % 2) x[size] = y[size] = z[size] = 0.0;
    grid.plainQuotients(x, y, z, q_x, q_y, q_z, plain, size);
    record = records + static_cast<U64>(start) * layout.record_length;
    for (U32 i = 0; i < size; i++, record += layout.record_length) {
      VoxelTriple& triple = triples[i];
      if (plain[i] && !grid.wide) [[likely]] {
        triple = grid.plainCell(q_x[i], q_y[i], q_z[i]);
        keys[i] = grid.key(triple);
      } else {
        const bool inside = grid.locateByQuotients(x[i], y[i], z[i], q_x[i], q_y[i], q_z[i], triple);
        if (!inside) {
          run.beyond += x[i] < rounded_min[0] || x[i] > rounded_max[0] || y[i] < rounded_min[1] ||
                        y[i] > rounded_max[1] || z[i] < rounded_min[2] || z[i] > rounded_max[2];
        }
        keys[i] = !grid.wide && (inside || grid.ofTheBox(triple)) ? grid.key(triple) : voxel_parallel::WIDE_CELL;
      }
      __builtin_prefetch(&run.recent[voxel_parallel::recentSlot(keys[i])]);
      if constexpr (!std::is_same_v<Sample, VoxelFilterNoSample>) {
        VoxelIndexAndCenter cell;
        cell.index = keys[i];
        grid.center(triple, cell.center);
        samples[i] = Payload::sampleRecord(record, layout, x[i], y[i], z[i], cell);
      }
    }
    U64 key_before = run.met_key;
    F64 latest = run.latest;
    for (U32 i = 0; i < size; i++) {
      const U64 key = keys[i];
      part_of[i] = key == voxel_parallel::WIDE_CELL ? partOfTriple(triples[i]) : partOfKey(key);
      const typename Run::Recent& slot = run.recent[voxel_parallel::recentSlot(key)];
      known[i] = key != voxel_parallel::WIDE_CELL && (key == key_before || slot.key == key);
      key_before = key;
      if (!known[i] && key != voxel_parallel::WIDE_CELL) run.maps[part_of[i]].prefetch(Map::hash(key));
      // A point later than every point of the run before it repeats none of
      // them (a NaN never is).
      later[i] = time[i] > latest;
      latest = later[i] ? time[i] : latest;
    }
    run.met_key = key_before;
    run.latest = latest;
    for (U32 i = 0; i < size; i++) {
      if (time[i] < run.earliest) run.earliest = time[i];
      run.no_time |= time[i] != time[i];
      run.in_order &= !(time[i] < run.previous);
      run.previous = time[i];
      run.leading_open &= time[i] == run.earliest;
      run.leading += run.leading_open;
    }
    for (U32 i = 0; i < size; i++) {
      const U64 key = keys[i];
      if constexpr (Payload::ignores_later_points) {
        // A voxel's later points change nothing: its first point stays
        // chosen, and with marks only one that may repeat it is looked at.
        if (known[i] && (!marking || later[i])) continue;
      }
      bool inserted = false;
      Cell* cell;
      if (key == voxel_parallel::WIDE_CELL) [[unlikely]] {
        WideMap& map = run.wide[part_of[i]];
        cell = &map.at(map.insert(triples[i], WideMap::hash(triples[i]), inserted)).value;
        run.last_key = voxel_parallel::WIDE_CELL;
      } else {
        U32 part, position;
        if (key == run.last_key) {
          part = run.last_part;
          position = run.last_position;
        } else {
          typename Run::Recent& slot = run.recent[voxel_parallel::recentSlot(key)];
          if (slot.key == key) {
            part = slot.part;
            position = slot.position;
          } else {
            part = part_of[i];
            position = static_cast<U32>(run.maps[part].insert(key, Map::hash(key), inserted));
            slot = {key, position, part};
          }
          run.last_key = key;
          run.last_part = part;
          run.last_position = position;
        }
        cell = &run.maps[part].at(position).value;
      }
      const U32 ordinal = static_cast<U32>(first + start + i);
      if constexpr (Payload::seeded_per_cell) {
        // Only counted: the point is chosen once the counts are whole.
        if (inserted) {
          cell->chosen = ordinal;
          cell->payload.initialteCellCount();
        }
        cell->payload.addToCellCount();
      } else if (inserted) {
        cell->hash = utils::PointHash::computeHash(x[i], y[i], z[i], time[i]);
        cell->chosen = ordinal;
        cell->payload.initialteCellCount();
        cell->payload.addToCellCount();
        cell->payload.updatePayload(samples[i]);
      } else {
        cell->payload.addToCellCount();
        if (cell->payload.pointNeedsUpdate(samples[i])) {
          const U64 hash = utils::PointHash::computeHash(x[i], y[i], z[i], time[i]);
          // A point that takes the place of its own identity: both would survive.
          run.marking = run.marking && hash != cell->hash;
          cell->hash = hash;
          cell->chosen = ordinal;
          cell->payload.updatePayload(samples[i]);
        } else if (marking && !later[i] && mayRepeat(cell->payload, samples[i]) &&
                   utils::PointHash::computeHash(x[i], y[i], z[i], time[i]) == cell->hash) {
          // A repeat of the chosen identity survives beside it while it keeps
          // its place: the join looks.
          run.repeats.push_back({ordinal, cell->hash, key, triples[i]});
        }
      }
    }
  }
}

// Thread r learns the r-th of `count` runs of nearly equal length.
template <class Payload>
void ParallelVoxelFilter<Payload>::learnRun(Pass& pass, U32 r) {
  try {
    U64 foreseen = std::min(expected_points / 8, grid.numberOfVoxels());
    if (foreseen > Whole::FORESEEN_VOXELS_MAX) foreseen = Whole::FORESEEN_VOXELS_MAX;
    // Run 0 becomes the joined records: room for them all from the start.
    runs[r] = makeRun(r == 0 ? foreseen : foreseen / count);
    Run& run = *runs[r];
    run.marking = marking;
    const RecordFile& file = pass.file;
    const U64 chunks = (file.count + chunk_records - 1) / chunk_records;
    run.first_chunk = chunks * r / count;
    const U64 end_chunk = chunks * (r + 1) / count;
    run.sizes.reserve((end_chunk - run.first_chunk) * parts);
    run.records.resize(static_cast<size_t>(block_records) * file.layout.record_length);
    for (U64 c = run.first_chunk; c < end_chunk; c++) {
      for (U32 p = 0; p < parts; p++) run.sizes.push_back(static_cast<U32>(run.maps[p].size()));
      const U64 end = std::min<U64>((c + 1) * chunk_records, file.count);
      for (U64 at = c * chunk_records; at < end; at += block_records) {
        if (pass.stop.load(std::memory_order_relaxed)) return;
        const U64 n = std::min<U64>(block_records, end - at);
        const U64 got = file.read(run.records.data(), at, n);
        enterRecords(run, run.records.data(), static_cast<U32>(got), at, file.layout);
        if (got < n) {
          pass.shorten(at + got);
          return;
        }
      }
    }
  } catch (...) {
    pass.fail(std::current_exception());
  }
}

// Run after run, in order: a voxel new to the runs before takes the later
// run's record; one they hold continues with it.
template <class Payload>
void ParallelVoxelFilter<Payload>::joinPart(U32 p) {
  // The chunk starts of a run's chunks: its records that were new to the
  // runs before take their places in order, after those of the runs before.
  U64 chunk = 0;
  const auto start = [&](const Run& run, U64 local, U64 before, U64 inserted) {
    const U64 chunks = run.sizes.size() / parts;
    while (chunk < run.first_chunk + chunks && run.sizes[(chunk - run.first_chunk) * parts + p] <= local) {
      chunk_starts[chunk * parts + p] = static_cast<U32>(before + inserted);
      chunk++;
    }
  };
  const auto join = [&](auto& base, auto member, bool starts) {
    U64 total = 0;
    for (const auto& run : runs) total += run ? ((*run).*member)[p].size() : 0;
    try {
      base.growTo(total);
    } catch (const std::bad_alloc&) {
      // The map grows as the voxels come.
    }
    if (starts) start(*runs[0], U64_MAX, 0, 0);
    for (size_t r = 1; r < runs.size() && runs[r]; r++) {
      auto& later = ((*runs[r]).*member)[p];
      const U64 before = base.size();
      U64 inserted_count = 0;
      constexpr U64 AHEAD = 8;
      for (U64 i = 0; i < later.size(); i++) {
        if (starts) start(*runs[r], i, before, inserted_count);
        if (i + AHEAD < later.size()) {
          // Keys are copied: in a packed entry they may lie off their alignment.
          const auto ahead = later.at(i + AHEAD).key;
          base.prefetch(base.hash(ahead));
        }
        const auto& entry = later.at(i);
        const auto key = entry.key;
        bool inserted;
        const U64 position = base.insert(key, base.hash(key), inserted);
        Cell& cell = base.at(position).value;
        if constexpr (Payload::seeded_per_cell) {
          if (inserted) {
            cell = entry.value;
            inserted_count++;
          } else {
            // Where the chosen point lies is known once the seeds are drawn.
            continued[p].push_back(
                {static_cast<U32>(position), static_cast<U32>(r), static_cast<U32>(*cell.payload.getPointsInCell()), !starts});
            cell.payload.addLaterCount(entry.value.payload);
          }
        } else if (inserted) {
          cell = entry.value;
          inserted_count++;
        } else {
          if (cell.payload.mergeLater(entry.value.payload)) {
            cell.hash = entry.value.hash;
            cell.chosen = entry.value.chosen;
          }
        }
      }
      if (starts) start(*runs[r], U64_MAX, before, inserted_count);
      // Joined: its memory serves the maps still growing.
      later.clear();
    }
  };
  join(runs[0]->maps[p], &Run::maps, true);
  join(runs[0]->wide[p], &Run::wide, false);
}

template <class Payload>
std::optional<U64> ParallelVoxelFilter<Payload>::visitFile(const RecordFile& file) {
  if (!runs.empty() || file.layout.record_length == 0 || file.descriptor < 0 || file.count > U32_MAX)
    return std::nullopt;
  // Memory this pass cannot get is answered by its caller: the whole filter
  // learns the file instead.
  const LASquietMemory quiet;
  runs.resize(count);
  // The random rule draws the seeds of the voxels foreseen on a thread of
  // their own meanwhile.
  if (!pool) pool = std::make_unique<LASthreadpool>(Payload::seeded_per_cell ? count + 1 : count);
  Pass pass(file, 0);
  U64 foreseen = std::min(expected_points / 8, grid.numberOfVoxels());
  if (foreseen > Whole::FORESEEN_VOXELS_MAX) foreseen = Whole::FORESEEN_VOXELS_MAX;
  const auto draw = [this, &pass, foreseen](U32) {
    try {
      drawSeeds(foreseen);
    } catch (...) {
      pass.fail(std::current_exception());
    }
  };
  if constexpr (Payload::seeded_per_cell) {
    continued.assign(parts, {});
    share(0, 1, draw, &pass);
  }
  const auto learn = [this, &pass](U32 r) { learnRun(pass, r); };
  share(1, count, learn, &pass);
  learn(0);
  pool->wait_idle();
  if (pass.error) std::rethrow_exception(pass.error);
  // Runs beyond a record the file did not give hold none of its points.
  const U64 short_at = pass.short_at.load();
  for (U32 r = 1; r < count; r++) {
    if (runs[r] && runs[r]->first_chunk * chunk_records >= short_at) runs[r].reset();
  }
  for (const auto& run : runs) outside += run ? run->beyond : 0;
  chunk_starts.assign((file.count + chunk_records - 1) / chunk_records * parts, 0);
  const auto join = [this, &pass](U32 p) {
    try {
      joinPart(p);
    } catch (...) {
      pass.fail(std::current_exception());
    }
  };
  share(1, parts, join, &pass);
  join(0);
  pool->wait_idle();
  if (pass.error) std::rethrow_exception(pass.error);
  joined = true;
  const U64 visited = std::min(short_at, file.count);
  if constexpr (Payload::seeded_per_cell) {
    drawChosen(file);
  } else if (marking && visited == file.count) {
    markJoined(file);
  }
  runs.resize(1);
  return visited;
}

template <class Payload>
bool ParallelVoxelFilter<Payload>::markSurvivors() {
  if (!runs.empty()) return false;
  marking = Payload::chosen_by_identity;
  return marking;
}

// The chosen points of the joined records, and the repeats of the runs
// whose identity kept its place. A point may also repeat an identity of a
// run before its own, where its GPS time is not later than every time of
// those runs: in a run whose times are in order and begin at the latest time
// of the runs before (the points of a pulse that a run boundary parts share
// a time), such points are the few that lead it at that time, and they are
// looked up here. Where they may lie anywhere, or be many (files without
// GPS times), there are no marks: every record is decided. A NaN time is
// neither earlier nor later than another and stays out of the runs' times:
// a point of such a time may repeat one of any run before that holds such
// times too.
template <class Payload>
void ParallelVoxelFilter<Payload>::markJoined(const RecordFile& file) {
  constexpr U64 LEADING_MAX = 65536;
  F64 latest = -std::numeric_limits<F64>::infinity();
  bool no_time_before = false;
  std::vector<U64> leading(runs.size(), 0);
  for (size_t r = 0; r < runs.size(); r++) {
    const Run* run = runs[r].get();
    if (!run || !run->marking) return;
    if (run->no_time && no_time_before) return;
    no_time_before |= run->no_time;
    if (r > 0 && !(run->earliest > latest)) {
      if (run->no_time || !run->in_order || run->earliest != latest || run->leading > LEADING_MAX) return;
      leading[r] = run->leading;
    }
    if (run->latest > latest) latest = run->latest;
  }
  try {
    marks.assign((file.count + 63) / 64, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  const auto mark = [this](U64 ordinal) {
    std::atomic_ref<U64>(marks[ordinal >> 6]).fetch_or(U64(1) << (ordinal & 63), std::memory_order_relaxed);
  };
  const auto mark_part = [this, &mark](U32 p) {
    const Map& map = runs[0]->maps[p];
    for (U64 i = 0; i < map.size(); i++) mark(map.at(i).value.chosen);
    const WideMap& wide = runs[0]->wide[p];
    for (U64 i = 0; i < wide.size(); i++) mark(wide.at(i).value.chosen);
  };
  share(1, parts, mark_part, nullptr);
  mark_part(0);
  pool->wait_idle();
  // The joined record of the voxel of these indices and key; null if none.
  const auto joined_cell = [this](U64 key, const VoxelTriple& triple) -> const Cell* {
    if (key == voxel_parallel::WIDE_CELL) {
      const WideMap& map = runs[0]->wide[partOfTriple(triple)];
      const U64 position = map.find(triple, WideMap::hash(triple));
      return position == WideMap::NONE ? nullptr : &map.at(position).value;
    }
    const Map& map = runs[0]->maps[partOfKey(key)];
    const U64 position = map.find(key, Map::hash(key));
    return position == Map::NONE ? nullptr : &map.at(position).value;
  };
  for (const auto& run : runs) {
    for (const typename Run::Repeat& repeat : run->repeats) {
      const Cell* cell = joined_cell(repeat.key, repeat.triple);
      if (cell && cell->hash == repeat.hash) mark(repeat.ordinal);
    }
  }
  std::vector<U8> records(static_cast<size_t>(block_records) * file.layout.record_length);
  for (size_t r = 1; r < runs.size(); r++) {
    const U64 first = runs[r]->first_chunk * chunk_records;
    for (U64 at = first; at < first + leading[r]; at += block_records) {
      const U64 n = std::min<U64>(block_records, first + leading[r] - at);
      const U64 got = file.read(records.data(), at, n);
      for (U64 i = 0; i < got; i++) {
        const voxel_parallel::RecordPoint point =
            voxel_parallel::record_point(records.data() + i * file.layout.record_length, file.layout);
        VoxelTriple triple;
        const bool inside = grid.locate(point.x, point.y, point.z, triple);
        const U64 key = !grid.wide && (inside || grid.ofTheBox(triple)) ? grid.key(triple) : voxel_parallel::WIDE_CELL;
        const Cell* cell = joined_cell(key, triple);
        if (cell && cell->hash == utils::PointHash::computeHash(point.x, point.y, point.z, point.gps_time))
          mark(at + i);
      }
      if (got < n) return;
    }
  }
  marks_valid = true;
}

// The random rule chooses a voxel's point by the draws of the voxel's own
// engine, one for each point after the first, from a seed that the filter's
// engine draws for each voxel in the order of their first points. The seeds
// are drawn ahead while the runs are learned (drawSeeds, as many as the
// voxels foreseen). Once the runs are joined the counts are whole and the
// first points known: the voxels are ranked by their first points, and each
// voxel's draws give the place of its chosen point among its points, which
// lies in the run where the voxel's points before the run are fewer (the
// voxels that later runs continue say how many came before them); each run
// then looks through its points again for the chosen points that lie in it.
template <class Payload>
void ParallelVoxelFilter<Payload>::drawSeeds(U64 seeds_count) {
  seeds.reserve(seeds_count);
  while (seeds.size() < seeds_count) seeds.push_back(engine.uniformNonNegative());
}

template <class Payload>
void ParallelVoxelFilter<Payload>::drawChosen(const RecordFile& file) {
  if constexpr (Payload::seeded_per_cell) {
    Run& all = *runs[0];
    const auto in_parts = [this](auto part) {
      share(1, parts, part, nullptr);
      part(0);
      pool->wait_idle();
    };
    const auto each_cell = [&all](U32 p, auto f) {
      Map& map = all.maps[p];
      for (U64 i = 0; i < map.size(); i++) f(map.at(i).value);
      WideMap& wide = all.wide[p];
      for (U64 i = 0; i < wide.size(); i++) f(wide.at(i).value);
    };
    // The first points, one bit per point, and the voxels before each word.
    std::vector<U64> firsts((file.count + 63) / 64, 0);
    in_parts([&](U32 p) {
      each_cell(p, [&firsts](const Cell& cell) {
        std::atomic_ref<U64>(firsts[cell.chosen >> 6]).fetch_or(U64(1) << (cell.chosen & 63), std::memory_order_relaxed);
      });
    });
    std::vector<U32> before(firsts.size());
    U32 ranked = 0;
    for (size_t w = 0; w < firsts.size(); w++) {
      before[w] = ranked;
      ranked += static_cast<U32>(__builtin_popcountll(firsts[w]));
    }
    drawSeeds(ranked);
    // The run that holds a point.
    const auto run_of = [this](U32 ordinal) {
      U32 r = 0;
      while (r + 1 < runs.size() && runs[r + 1] && runs[r + 1]->first_chunk * chunk_records <= ordinal) r++;
      return r;
    };
    in_parts([&](U32 p) {
      each_cell(p, [&](Cell& cell) {
        const U64 below = firsts[cell.chosen >> 6] & ((U64(1) << (cell.chosen & 63)) - 1);
        const U32 rank = before[cell.chosen >> 6] + static_cast<U32>(__builtin_popcountll(below));
        // In `hash`: the place among the run's points of the voxel above,
        // the place among all its points below; the run of its first point
        // holds it so far.
        const U64 place = Payload::chosenAmong(seeds[rank], static_cast<U32>(*cell.payload.getPointsInCell()));
        cell.hash = place << 32 | place;
        cell.chosen = run_of(cell.chosen);
      });
      // In order of runs: the last run with fewer of the voxel's points
      // before it holds the chosen one.
      for (const Continued& later : continued[p]) {
        Cell& cell = later.wide ? all.wide[p].at(later.position).value : all.maps[p].at(later.position).value;
        const U32 place = static_cast<U32>(cell.hash);
        if (place > later.before) {
          cell.hash = static_cast<U64>(place - later.before) << 32 | place;
          cell.chosen = later.run;
        }
      }
      // Below, the run's points of the voxel met while the chosen one is
      // looked for.
      each_cell(p, [](Cell& cell) { cell.hash &= ~U64(0xFFFFFFFF); });
    });
    std::vector<U64>().swap(firsts);
    std::vector<I32>().swap(seeds);
    for (auto& list : continued) std::vector<Continued>().swap(list);
    Pass pass(file, 0);
    const auto find = [this, &file, &pass](U32 r) {
      if (!runs[r]) return;
      try {
        findChosen(file, r);
      } catch (...) {
        pass.fail(std::current_exception());
      }
    };
    share(1, static_cast<U32>(runs.size()), find, &pass);
    find(0);
    pool->wait_idle();
    if (pass.error) std::rethrow_exception(pass.error);
  }
}

// Run r's points again, in order: the one at its voxel's chosen place gives
// the voxel's joined record its identity.
template <class Payload>
void ParallelVoxelFilter<Payload>::findChosen(const RecordFile& file, U32 r) {
  if constexpr (Payload::seeded_per_cell) {
    Run& run = *runs[r];
    const PointRecordLayout& layout = file.layout;
    const U64 chunks = (file.count + chunk_records - 1) / chunk_records;
    const U64 first = run.first_chunk * chunk_records;
    const U64 end = std::min<U64>(file.count, chunks * (r + 1) / count * chunk_records);
    Finder finder(parts);
    U64 identity[64];
    const Cell* cells[64];
    for (U64 at = first; at < end; at += block_records) {
      // A block starts a chunk or follows the one before in it.
      if (at % chunk_records == 0) {
        const U64 c = at / chunk_records;
        std::copy(chunk_starts.begin() + c * parts, chunk_starts.begin() + (c + 1) * parts, finder.cursor.begin());
      }
      const U64 n = std::min<U64>(block_records, end - at);
      const U64 got = file.read(run.records.data(), at, n);
      for (U64 start = 0; start < got; start += 64) {
        const U32 size = static_cast<U32>(std::min<U64>(64, got - start));
        cellsOf(finder, run.records.data() + start * layout.record_length, size, layout, identity, cells);
        for (U32 i = 0; i < size; i++) {
          // Only this run's thread writes the records whose chosen point it
          // holds, and other threads read nothing of them but `chosen`.
          Cell* cell = const_cast<Cell*>(cells[i]);
          if (cell == nullptr) continue;
          std::atomic_ref<U32> holder(cell->chosen);
          if (holder.load(std::memory_order_relaxed) != r) continue;
          const U64 met = ++cell->hash;
          if (static_cast<U32>(met) != met >> 32) continue;
          cell->hash = identity[i];
          holder.store(U32_MAX, std::memory_order_relaxed);
        }
      }
      if (got < n) break;
    }
  }
}

// Points one by one are not shared out.
template <class Payload>
void ParallelVoxelFilter<Payload>::visitPoint(const LASpoint&) {
  throw std::logic_error("the points of a file learned in parallel come as records");
}

template <class Payload>
void ParallelVoxelFilter<Payload>::visitRecords(const U8* records, U32 records_count,
                                                const PointRecordLayout& layout) {
  if (runs.empty()) {
    runs.resize(1);
    U64 foreseen = std::min(expected_points / 8, grid.numberOfVoxels());
    if (foreseen > Whole::FORESEEN_VOXELS_MAX) foreseen = Whole::FORESEEN_VOXELS_MAX;
    runs[0] = makeRun(foreseen);
  }
  Run& run = *runs[0];
  enterRecords(run, records, records_count, visited_records, layout);
  visited_records += records_count;
  outside += run.beyond;
  run.beyond = 0;
  joined = true;
}

// ------------------------------------------------------------ decisions

template <class Payload>
const typename ParallelVoxelFilter<Payload>::Cell* ParallelVoxelFilter<Payload>::cellOf(
    Finder& finder, F64 x, F64 y, F64 z, VoxelIndexAndCenter* cell) const {
  VoxelTriple triple;
  const bool inside = grid.locate(x, y, z, triple);
  const U64 key = !grid.wide && (inside || grid.ofTheBox(triple)) ? grid.key(triple) : voxel_parallel::WIDE_CELL;
  if (cell) {
    cell->index = key;
    grid.center(triple, cell->center);
  }
  if (runs.empty() || !runs[0]) return nullptr;
  const Run& all = *runs[0];
  if (key == voxel_parallel::WIDE_CELL) [[unlikely]] {
    const WideMap& map = all.wide[partOfTriple(triple)];
    const U64 position = map.find(triple, WideMap::hash(triple));
    return position == WideMap::NONE ? nullptr : &map.at(position).value;
  }
  if (key == finder.last_key) return finder.last_cell;
  typename Finder::Recent& slot = finder.recent[voxel_parallel::recentSlot(key)];
  const Cell* found;
  if (slot.key == key) {
    found = slot.cell;
  } else {
    // A voxel met for the first time comes next at its part's cursor.
    const U32 part = partOfKey(key);
    const Map& map = all.maps[part];
    U64& at = finder.cursor[part];
    if (at < map.size() && map.at(at).key == key) {
      found = &map.at(at).value;
      at++;
      if (at + 8 < map.size()) __builtin_prefetch(&map.at(at + 8));
    } else {
      const U64 position = map.find(key, Map::hash(key));
      found = position == Map::NONE ? nullptr : &map.at(position).value;
      if (position != Map::NONE && position >= at) at = position + 1;
    }
    slot = {key, found};
  }
  finder.last_key = key;
  finder.last_cell = found;
  return found;
}

template <class Payload>
SurvivalDecision ParallelVoxelFilter<Payload>::decide(Finder& finder, F64 x, F64 y, F64 z, F64 gps_time,
                                                       VoxelIndexAndCenter& cell) const {
  SurvivalDecision decision;
  const Cell* found = cellOf(finder, x, y, z, &cell);
  if (found == nullptr) return decision;
  decision.survives = found->hash == utils::PointHash::computeHash(x, y, z, gps_time);
  decision.points_in_cell = found->payload.getPointsInCell();
  return decision;
}

template <class Payload>
void ParallelVoxelFilter<Payload>::cellsOf(Finder& finder, const U8* records, U32 n, const PointRecordLayout& layout,
                                          U64* identity, const Cell** cells) const {
  const Run& all = *runs[0];
  const LASscaling& scaling = *layout.scaling;
  constexpr U32 BLOCK = 64;
  alignas(16) F64 x[BLOCK], y[BLOCK], z[BLOCK], q_x[BLOCK], q_y[BLOCK], q_z[BLOCK];
  alignas(16) I64 plain[BLOCK];
  U64 keys[BLOCK];
  U8 unknown[BLOCK];
  const U32 size = n;
  const U8* record = records;
  for (U32 i = 0; i < size; i++, record += layout.record_length) {
    x[i] = scaling.get_x(record_i32(record));
    y[i] = scaling.get_y(record_i32(record + 4));
    z[i] = scaling.get_z(record_i32(record + 8));
    F64 time = 0.0;
    if (layout.gps_time_at >= 0) std::memcpy(&time, record + layout.gps_time_at, sizeof(F64));
    identity[i] = utils::PointHash::computeHash(x[i], y[i], z[i], time);
  }
  if (size % 2) x[size] = y[size] = z[size] = 0.0;
  grid.plainQuotients(x, y, z, q_x, q_y, q_z, plain, size);
  for (U32 i = 0; i < size; i++) {
    VoxelTriple triple;
    if (plain[i] && !grid.wide) [[likely]] {
      keys[i] = grid.key(grid.plainCell(q_x[i], q_y[i], q_z[i]));
      __builtin_prefetch(&finder.recent[voxel_parallel::recentSlot(keys[i])]);
      continue;
    }
    const bool inside = grid.locateByQuotients(x[i], y[i], z[i], q_x[i], q_y[i], q_z[i], triple);
    keys[i] = !grid.wide && (inside || grid.ofTheBox(triple)) ? grid.key(triple) : voxel_parallel::WIDE_CELL;
    if (keys[i] == voxel_parallel::WIDE_CELL) [[unlikely]] {
      const WideMap& map = all.wide[partOfTriple(triple)];
      const U64 position = map.find(triple, WideMap::hash(triple));
      cells[i] = position == WideMap::NONE ? nullptr : &map.at(position).value;
    }
  }
  // The voxels the finder knows, and the index slots of the others asked for.
  U32 unknown_count = 0;
  U64 key_before = finder.last_key;
  const Cell* cell_before = finder.last_cell;
  for (U32 i = 0; i < size; i++) {
    const U64 key = keys[i];
    if (key == voxel_parallel::WIDE_CELL) [[unlikely]]
      continue;
    if (key == key_before) {
      cells[i] = cell_before;
      continue;
    }
    typename Finder::Recent& slot = finder.recent[voxel_parallel::recentSlot(key)];
    if (slot.key == key) {
      cells[i] = slot.cell;
      key_before = key;
      cell_before = slot.cell;
      continue;
    }
    // A voxel met for the first time comes next at its part's cursor.
    const U32 part = partOfKey(key);
    const Map& map = all.maps[part];
    U64& at = finder.cursor[part];
    if (at < map.size() && map.at(at).key == key) {
      const Cell* found = &map.at(at).value;
      at++;
      if (at + 8 < map.size()) __builtin_prefetch(&map.at(at + 8));
      slot = {key, found};
      cells[i] = found;
      key_before = key;
      cell_before = found;
      continue;
    }
    map.prefetch(Map::hash(key));
    unknown[unknown_count++] = static_cast<U8>(i);
    // Its record comes once it is found; the next point of the voxel waits
    // for it too.
    key_before = voxel_parallel::WIDE_CELL;
  }
  for (U32 j = 0; j < unknown_count; j++) {
    const U32 i = unknown[j];
    const U64 key = keys[i];
    typename Finder::Recent& slot = finder.recent[voxel_parallel::recentSlot(key)];
    if (slot.key != key) {
      const U32 part = partOfKey(key);
      const Map& map = all.maps[part];
      const U64 position = map.find(key, Map::hash(key));
      slot = {key, position == Map::NONE ? nullptr : &map.at(position).value};
      // A voxel found beyond the cursor: the points before it are not those
      // of the first pass; the cursor goes on from it.
      if (position != Map::NONE && position >= finder.cursor[part]) finder.cursor[part] = position + 1;
    }
    cells[i] = slot.cell;
  }
  // Points after an unknown one in its voxel take its record.
  for (U32 i = 1; i < size; i++) {
    if (keys[i] == keys[i - 1] && keys[i] != voxel_parallel::WIDE_CELL) cells[i] = cells[i - 1];
  }
  // The finder's last voxel: that of the block's last point.
  if (keys[size - 1] != voxel_parallel::WIDE_CELL) {
    finder.last_key = keys[size - 1];
    finder.last_cell = cells[size - 1];
  }
}

template <class Payload>
void ParallelVoxelFilter<Payload>::decideRecords(Finder& finder, const U8* records, U32 n,
                                                const PointRecordLayout& layout, U64* survives) const {
  std::fill(survives, survives + (n + 63) / 64, 0);
  if (runs.empty() || !runs[0]) return;
  U64 identity[64];
  const Cell* cells[64];
  for (U32 start = 0; start < n; start += 64) {
    const U32 size = std::min(64u, n - start);
    cellsOf(finder, records + static_cast<U64>(start) * layout.record_length, size, layout, identity, cells);
    U64 bits = 0;
    for (U32 i = 0; i < size; i++) {
      const Cell* cell = cells[i];
      bits |= static_cast<U64>(cell != nullptr && cell->hash == identity[i]) << i;
    }
    survives[start / 64] = bits;
  }
}

template <class Payload>
SurvivalDecision ParallelVoxelFilter<Payload>::isSurvivingPointAndModify(LASpoint& point, VoxelIndexAndCenter& cell) {
  if (!finder) finder = std::make_unique<Finder>(parts);
  return decide(*finder, point.get_x(), point.get_y(), get_z(point), point.gps_time, cell);
}

template <class Payload>
bool ParallelVoxelFilter<Payload>::isSurvivingRecord(const U8* record, const PointRecordLayout& layout) {
  if (!finder) finder = std::make_unique<Finder>(parts);
  const voxel_parallel::RecordPoint point = voxel_parallel::record_point(record, layout);
  VoxelIndexAndCenter cell;
  return decide(*finder, point.x, point.y, point.z, point.gps_time, cell).survives;
}

template <class Payload>
void ParallelVoxelFilter<Payload>::markSurvivingRecords(const U8* records, U32 records_count,
                                                        const PointRecordLayout& layout, U64 first,
                                                        std::vector<U64>& marks) {
  for (U32 i = 0; i < records_count; i++) {
    if (isSurvivingRecord(records + static_cast<U64>(i) * layout.record_length, layout)) {
      const U64 ordinal = first + i;
      marks[ordinal >> 6] |= U64(1) << (ordinal & 63);
    }
  }
}

// ------------------------------------------------------------ writing pass

template <class Payload>
void ParallelVoxelFilter<Payload>::prepare(Finder& finder, U64 length) const {
  finder.records.resize(static_cast<size_t>(block_records) * length);
  finder.survives.resize(block_records / 64);
}

template <class Payload>
template <class Take>
U64 ParallelVoxelFilter<Payload>::decideChunk(Pass& pass, Finder& finder, U64 c, bool checking, U64& failed,
                                              const Take& take) const {
  const RecordFile& file = pass.file;
  const U64 length = file.layout.record_length;
  const U64 chunk_first = c * chunk_records;
  const U64 chunk_end = std::min<U64>(chunk_first + chunk_records, file.count);
  if ((c + 1) * parts <= chunk_starts.size())
    std::copy(chunk_starts.begin() + c * parts, chunk_starts.begin() + (c + 1) * parts, finder.cursor.begin());
  U64* survives = finder.survives.data();
  U64 given = 0;
  for (U64 first = chunk_first; first < chunk_end; first += block_records) {
    const U64 n = std::min<U64>(block_records, chunk_end - first);
    const U64 got = file.read(finder.records.data(), first, n);
    if (checking) {
      // The marked records only, each checked: the writing stops at one
      // that does not survive.
      const U64 words = (got + 63) / 64;
      for (U64 w = 0; w < words; w++) {
        U64 bits = (first >> 6) + w < marks.size() ? marks[(first >> 6) + w] : 0;
        if (w == words - 1 && got % 64) bits &= (U64(1) << (got % 64)) - 1;
        survives[w] = 0;
        for (; bits != 0; bits &= bits - 1) {
          const U64 i = (w << 6) + static_cast<U64>(__builtin_ctzll(bits));
          const voxel_parallel::RecordPoint point =
              voxel_parallel::record_point(finder.records.data() + i * length, file.layout);
          const Cell* found = cellOf(finder, point.x, point.y, point.z, nullptr);
          if (!found || found->hash != utils::PointHash::computeHash(point.x, point.y, point.z, point.gps_time)) {
            failed = first + i;
            break;
          }
          survives[w] |= U64(1) << (i & 63);
        }
        if (failed != U64_MAX) {
          std::fill(survives + w + 1, survives + words, 0);
          break;
        }
      }
      // A marked record beyond the end of the file fails too.
      if (got < n && failed == U64_MAX) {
        for (U64 i = got; i < n; i++) {
          const U64 ordinal = first + i;
          if ((ordinal >> 6) < marks.size() && (marks[ordinal >> 6] >> (ordinal & 63)) & 1) {
            failed = ordinal;
            break;
          }
        }
      }
    } else {
      decideRecords(finder, finder.records.data(), static_cast<U32>(got), file.layout, survives);
    }
    take(first, got, survives);
    given += got;
    if (failed != U64_MAX) break;
    if (got < n) {
      pass.shorten(first + got);
      break;
    }
  }
  return given;
}

// A thread takes chunk after chunk, the next one not taken, as long as its
// slot is free (the chunk that held it before is written), and leaves the
// chunk's survivors there.
template <class Payload>
void ParallelVoxelFilter<Payload>::decideChunks(Pass& pass, std::vector<U64>* marks_out) {
  try {
    Finder finder(parts);
    const RecordFile& file = pass.file;
    const U64 length = file.layout.record_length;
    const U64 chunks = (file.count + chunk_records - 1) / chunk_records;
    prepare(finder, length);
    for (;;) {
      // A pass that ended (done, failed, or given up to the calling thread)
      // takes no more chunks.
      if (pass.stop.load(std::memory_order_relaxed)) return;
      const U64 c = pass.next.fetch_add(1, std::memory_order_relaxed);
      if (c >= chunks) return;
      if (marks_out) {
        // Blocks hold whole words of marks: each thread sets its own.
        U64 failed = U64_MAX;
        decideChunk(pass, finder, c, false, failed, [marks_out](U64 first, U64 got, const U64* survives) {
          std::copy(survives, survives + (got + 63) / 64, marks_out->data() + (first >> 6));
        });
        continue;
      }
      if (c >= pass.slots && !pass.written.waitFor(static_cast<U32>(c - pass.slots + 1), pass.stop)) return;
      typename Pass::Slot& slot = pass.held[c % pass.slots];
      slot.count = 0;
      slot.failed = U64_MAX;
      const auto take = [&slot, &finder, length](U64, U64 got, const U64* survives) {
        U64 kept = 0;
        for (U64 w = 0; w < (got + 63) / 64; w++) kept += static_cast<U64>(__builtin_popcountll(survives[w]));
        const U64 at = static_cast<U64>(slot.count) * length;
        if (slot.survivors.size() < at + kept * length) slot.survivors.resize(at + kept * length);
        U8* out = slot.survivors.data() + at;
        for (U64 w = 0; w < (got + 63) / 64; w++) {
          for (U64 bits = survives[w]; bits != 0; bits &= bits - 1) {
            const U64 i = (w << 6) + static_cast<U64>(__builtin_ctzll(bits));
            std::memcpy(out, finder.records.data() + i * length, length);
            out += length;
          }
        }
        slot.count += static_cast<U32>(kept);
      };
      slot.given = decideChunk(pass, finder, c, marks_valid, slot.failed, take);
      pass.ready[c % pass.slots].advance();
    }
  } catch (...) {
    pass.fail(std::current_exception());
  }
}

// Where a chunk ends the pass: at a marked record that failed or that the
// file did not give (with marks), or at the end of the file (without).
// U64_MAX where the pass goes on.
inline U64 chunk_end_of_pass(U64 c, U64 chunk_records, U64 count, bool marked, U64 given, U64 failed) {
  if (failed != U64_MAX) return failed;
  const U64 expected = std::min<U64>(chunk_records, count - c * chunk_records);
  if (!marked && given != expected) return c * chunk_records + given;
  return U64_MAX;
}

// Each block's survivors are moved together at the front of its records and
// go to the sink from there.
template <class Payload>
U64 ParallelVoxelFilter<Payload>::writeFrom(Pass& pass, Finder& finder, U64 c, RecordRunSink& sink) const {
  const RecordFile& file = pass.file;
  const U64 length = file.layout.record_length;
  const U64 chunks = (file.count + chunk_records - 1) / chunk_records;
  const auto take = [&finder, &sink, length](U64, U64 got, const U64* survives) {
    U8* records = finder.records.data();
    U32 kept = 0;
    for (U64 w = 0; w < (got + 63) / 64; w++) {
      for (U64 bits = survives[w]; bits != 0; bits &= bits - 1) {
        const U64 i = (w << 6) + static_cast<U64>(__builtin_ctzll(bits));
        if (i != kept) std::memmove(records + kept * length, records + i * length, length);
        kept++;
      }
    }
    if (kept) sink.put(records, kept);
  };
  for (; c < chunks; c++) {
    U64 failed = U64_MAX;
    const U64 given = decideChunk(pass, finder, c, marks_valid, failed, take);
    const U64 end = chunk_end_of_pass(c, chunk_records, file.count, marks_valid, given, failed);
    if (end != U64_MAX) return end;
  }
  return file.count;
}

// The threads decide the chunks; where they cannot get the memory for them
// (or cannot be had), this thread goes on alone from the first chunk not
// written, with the room it took before anything was written.
template <class Payload>
U64 ParallelVoxelFilter<Payload>::writeSurvivingRecords(const RecordFile& file, RecordRunSink& sink) {
  if (!joined || file.layout.record_length == 0 || file.descriptor < 0) return 0;
  Finder own(parts);
  prepare(own, file.layout.record_length);
  Pass pass(file, 2 * count);
  const auto decide = [this, &pass](U32) { decideChunks(pass, nullptr); };
  // Going on alone, this thread first gives back the slots' memory: what
  // they held is written or decided again.
  const auto alone = [this, &pass, &own, &sink](U64 from) {
    for (auto& slot : pass.held) std::vector<U8>().swap(slot.survivors);
    return writeFrom(pass, own, from, sink);
  };
  try {
    if (!pool) pool = std::make_unique<LASthreadpool>(count);
    share(0, count, decide, &pass);
  } catch (const std::bad_alloc&) {
    return alone(0);
  } catch (const std::system_error&) {
    return alone(0);
  }
  const U64 chunks = (file.count + chunk_records - 1) / chunk_records;
  U64 c = 0;
  U64 end = U64_MAX;
  try {
    for (; c < chunks; c++) {
      if (!pass.ready[c % pass.slots].waitFor(static_cast<U32>(c / pass.slots + 1), pass.stop)) break;
      typename Pass::Slot& slot = pass.held[c % pass.slots];
      if (slot.count) sink.put(slot.survivors.data(), slot.count);
      // Read before the slot is given back to the threads.
      end = chunk_end_of_pass(c, chunk_records, file.count, marks_valid, slot.given, slot.failed);
      pass.written.advance();
      if (end != U64_MAX) break;
    }
  } catch (...) {
    pass.halt();
    pool->wait_idle();
    throw;
  }
  pass.halt();
  pool->wait_idle();
  if (end != U64_MAX) return end;
  if (!pass.error) return file.count;
  if (!voxel_parallel::out_of_memory(pass.error)) std::rethrow_exception(pass.error);
  return alone(c);
}

// Marks decided in part stand for nothing: where a thread could not get
// memory, none are given (0), and the records are asked about one by one.
template <class Payload>
U64 ParallelVoxelFilter<Payload>::markSurvivingFile(const RecordFile& file, std::vector<U64>& marks_out) {
  if (!joined || file.layout.record_length == 0 || file.descriptor < 0 || marks_out.size() * 64 < file.count) return 0;
  Pass pass(file, 0);
  const auto decide = [this, &pass, &marks_out](U32) { decideChunks(pass, &marks_out); };
  try {
    if (!pool) pool = std::make_unique<LASthreadpool>(count);
    share(1, count, decide, &pass);
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::system_error&) {
    return 0;
  }
  decide(0);
  pool->wait_idle();
  if (pass.error) {
    if (voxel_parallel::out_of_memory(pass.error)) return 0;
    std::rethrow_exception(pass.error);
  }
  return std::min(pass.short_at.load(), file.count);
}

// The random rule draws the seeds of its voxels in the order of their first
// points, which runs learned side by side do not know.
template <class Payload>
std::unique_ptr<PointFilterInterface> make_parallel_voxel_filter(const VoxelFilter<Payload>& whole, U32 threads,
                                                                 U32 chunk) {
  return std::make_unique<ParallelVoxelFilter<Payload>>(whole, threads,
                                                        chunk ? chunk : ParallelVoxelFilter<Payload>::CHUNK_RECORDS);
}

#define VOXSIFTER_PARALLEL(...)                                                                              \
  template std::unique_ptr<PointFilterInterface> make_parallel_voxel_filter<__VA_ARGS__>(                     \
      const VoxelFilter<__VA_ARGS__>&, U32, U32);

#define VOXSIFTER_PARALLEL_CLASS(...)         \
  template class ParallelVoxelFilter<__VA_ARGS__>; \
  VOXSIFTER_PARALLEL(__VA_ARGS__)
