// The voxel filter with its work shared out among threads, for plain files
// of point records.
//
// First pass: the file is cut into as many runs of consecutive records as
// there are threads, and each thread enters the points of its run into voxel
// records of its own, as the whole filter would enter them point by point.
// Then the runs are joined, run after run: a voxel's record of a later run
// continues its record of the runs before (counts add up, and the later
// run's chosen point takes the place where it would have taken it point by
// point: every comparison is strict, so an earlier point keeps a tie). The
// voxels are parted by key, so that each thread joins one part. The joined
// records are those the whole filter ends with, point for point.
//
// Writing pass: the threads decide the records of the file chunk by chunk,
// each point surviving where it is of the identity its voxel chose (as
// isSurvivingPointAndModify decides it), and the calling thread hands the
// survivors of each chunk to the sink in order.
//
// The random rule draws the seeds of its voxels in the order of their first
// points in the file and has no part here.
#pragma once

#include <memory>
#include <vector>

#include "core/lasthreadpool.hpp"
#include "tool/voxelfilter.hpp"

template <class Payload>
class ParallelVoxelFilter : public PointFilterInterface {
 public:
  using Whole = VoxelFilter<Payload>;
  using Sample = typename Payload::Sample;

  // Records a thread reads at a time.
  static constexpr U32 BLOCK_RECORDS = 8192;
  // Records of a chunk: a run of the first pass is whole chunks, and a thread
  // of the writing pass decides a chunk as a whole.
  static constexpr U32 CHUNK_RECORDS = 8 * BLOCK_RECORDS;

  // The filter of `whole`'s grid and box, for `threads` threads (2 to 255),
  // in chunks of `chunk` records (a multiple of 64; tests take few).
  ParallelVoxelFilter(const Whole& whole, U32 threads, U32 chunk = CHUNK_RECORDS);
  ~ParallelVoxelFilter() override;

  // Not for points one by one: see PointFilterInterface::inParallel.
  void visitPoint(const LASpoint& point) override;
  bool visitsRecords(const PointRecordLayout& layout) const override { return Payload::readsRecords(layout); }
  // The records as one run, on the calling thread.
  void visitRecords(const U8* records, U32 count, const PointRecordLayout& layout) override;
  std::optional<U64> visitFile(const RecordFile& file) override;

  SurvivalDecision isSurvivingPointAndModify(LASpoint& point, VoxelIndexAndCenter& cell) override;
  bool isSurvivingRecord(const U8* record, const PointRecordLayout& layout) override;
  bool decidesRecords() const override { return true; }
  void markSurvivingRecords(const U8* records, U32 count, const PointRecordLayout& layout, U64 first,
                            std::vector<U64>& marks) override;
  bool writesSurvivingRecords() const override { return true; }
  U64 writeSurvivingRecords(const RecordFile& file, RecordRunSink& sink) override;
  U64 markSurvivingFile(const RecordFile& file, std::vector<U64>& marks) override;
  void keepQuiet() override { reports = false; }

  void setSeed(int seed) override { engine.setSeed(seed); }
  U64 numOfSurvivingPoints() const override;
  bool requiresVisit() const override { return true; }
  U64 numOfPointsOutsideBox() const override { return outside; }
  // Marks are kept for the rules that choose by identity, as by the whole
  // filter: the chosen point of each voxel and the points that repeat it.
  bool markSurvivors() override;
  const std::vector<U64>* survivorMarks() const override { return marks_valid ? &marks : nullptr; }

  U32 threadCount() const { return count; }
  // Bytes held for the occupied voxels, free room included.
  U64 memoryBytes() const;

 private:
  // What a record keeps of the rule: the random rule only counts here.
  using Stored = std::conditional_t<Payload::seeded_per_cell, VoxelFilterPayloadInterface<true>, Payload>;
#pragma pack(push, 4)
  // A voxel's record: the identity of its chosen point and the rule's
  // payload. The random rule chooses its point after the first pass: until
  // then `chosen` is the voxel's first point, then the run that holds the
  // chosen point, and `hash` holds its place and counts the run's points of
  // the voxel met while it is looked for (see drawChosen).
  struct Cell {
    U64 hash;
    U32 chosen;  // the point's position in the file
    [[no_unique_address]] Stored payload;
  };
#pragma pack(pop)
  // The random rule: a voxel whose points a later run continues, the points
  // before that run, and where its record lies in the joined part.
  struct Continued {
    U32 position;
    U32 run;
    U32 before;
    bool wide;
  };
  using Map = CellMap<U64, Cell>;
  using WideMap = CellMap<VoxelTriple, Cell>;
  struct Run;
  struct Finder;
  struct Pass;

  // The part of a voxel of the box's grid by its key, and of any other
  // voxel by its indices: a mix of its own, unrelated to the bits that the
  // maps and the tables of recent voxels take from the keys.
  U32 partOfKey(U64 key) const {
    return static_cast<U32>(((((key + 1) * 0xD6E8FEB86659FD93ULL) >> 32) * parts) >> 32);
  }
  U32 partOfTriple(const VoxelTriple& triple) const {
    return partOfKey(CellMapKey<VoxelTriple>::hash(triple) ^ 0x5851F42D4C957F2DULL);
  }

  std::unique_ptr<Run> makeRun(U64 foreseen) const;
  // Enters `n` records, the first being point `first` of the file, into the run.
  void enterRecords(Run& run, const U8* records, U32 n, U64 first, const PointRecordLayout& layout) const;
  // Whether a point that does not take the chosen place may repeat the
  // chosen identity: only where its value equals the chosen one.
  static bool mayRepeat(const Stored& payload, const Sample& sample) {
    if constexpr (std::is_same_v<Sample, VoxelFilterNoSample>) {
      return true;
    } else {
      return payload.mayRepeat(sample);
    }
  }
  // The survivor marks of the file's points once joined (see markJoined).
  void markJoined(const RecordFile& file);
  // The random rule: the chosen point of every joined record (see drawChosen).
  void drawSeeds(U64 seeds_count);
  void drawChosen(const RecordFile& file);
  void findChosen(const RecordFile& file, U32 r);
  void learnRun(Pass& pass, U32 r);
  // Joins part p of every run into run 0.
  void joinPart(U32 p);
  // The joined record of a point's voxel; null when it has none.
  const Cell* cellOf(Finder& finder, F64 x, F64 y, F64 z, VoxelIndexAndCenter* cell) const;
  // The joined records of the voxels of `n` records (at most 64) and the
  // identities of their points: the voxels the finder does not know are
  // looked up together, so that their misses overlap.
  void cellsOf(Finder& finder, const U8* records, U32 n, const PointRecordLayout& layout, U64* identity,
               const Cell** cells) const;
  // Whether each of `n` records survives, into bits of `survives` (zeroed
  // here): the voxels of a block of them are looked up together, so that
  // the misses of those the finder does not know overlap.
  void decideRecords(Finder& finder, const U8* records, U32 n, const PointRecordLayout& layout, U64* survives) const;
  SurvivalDecision decide(Finder& finder, F64 x, F64 y, F64 z, F64 gps_time, VoxelIndexAndCenter& cell) const;
  // A thread's share of the writing pass: chunk after chunk, its survivors
  // left in the chunk's slot, or marked in `marks` where given.
  void decideChunks(Pass& pass, std::vector<U64>* marks);
  // Room for deciding a block of records of `length` bytes.
  void prepare(Finder& finder, U64 length) const;
  // Decides chunk c block by block and hands each block to `take` (its
  // first record, the records the file gave, their survivor bits). With
  // `checking`, only the marked records are checked and `failed` takes the
  // first that did not survive (see writeSurvivingRecords). The records the
  // file gave.
  template <class Take>
  U64 decideChunk(Pass& pass, Finder& finder, U64 c, bool checking, U64& failed, const Take& take) const;
  // The writing pass from chunk c on, on the calling thread alone: where the
  // threads cannot get the memory for their chunks. As writeSurvivingRecords.
  U64 writeFrom(Pass& pass, Finder& finder, U64 c, RecordRunSink& sink) const;
  // Hands tasks first to end - 1 to the pool; where one cannot be handed
  // over, `pass` stops and the tasks handed over end before the exception
  // goes on: they use what the caller holds.
  template <class Task>
  void share(U32 first, U32 end, const Task& task, Pass* pass);

  U32 count;
  // The random rule's engine, which draws the voxels' seeds (drawn ahead
  // while the runs are learned), and per part the voxels continued by later
  // runs.
  MinStdRand engine;
  std::vector<I32> seeds;
  std::vector<std::vector<Continued>> continued;
  // Parts of the voxels: each run keeps a map per part, joined by a thread
  // of its own. More parts than a few make maps so small that their lookups
  // spread over more pages than the address caches hold.
  static constexpr U32 PARTS_MAX = 4;
  U32 parts;
  U32 chunk_records;
  // Records read at a time: at most a chunk, whole words of marks.
  U32 block_records;
  VoxelGrid grid;
  F64 rounded_min[3], rounded_max[3];
  U64 expected_points;
  // The runs of the first pass; once joined, run 0 holds every voxel.
  std::vector<std::unique_ptr<Run>> runs;
  // Per chunk, per part: the first of the part's joined records (in the
  // order in which their voxels were first met) whose voxel is met first in
  // the chunk or later. A thread deciding a chunk finds the voxels it meets
  // for the first time there, reading on.
  std::vector<U32> chunk_starts;
  bool joined = false;
  bool reports = true;
  bool marking = false;
  bool marks_valid = false;
  std::vector<U64> marks;
  U64 outside = 0;
  // Records entered through visitRecords.
  U64 visited_records = 0;
  // Looks of the decisions made one by one on the calling thread.
  std::unique_ptr<Finder> finder;
  std::unique_ptr<LASthreadpool> pool;
};
