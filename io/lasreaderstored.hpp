// A reader that stores the points of the reader it wraps while they are read
// the first time ("-stored"), so that every later pass reads the points of
// the first (filtered, transformed and limited to the area as they were)
// without opening the input again. The first pass writes every point
// delivered into a LAS stream, compressed where the point format has coders;
// every later pass reads that stream back from its start. The stream lies in
// a file of the temporary folder that has no name there: the points of a
// long input take disk rather than memory, and nothing is left behind
// however the run ends. (Standard input and named pipes need no store: their
// bytes are held and read as the file of those bytes.)
#pragma once

#include <cstdio>
#include <memory>

#include "core/bytestreamin.hpp"
#include "core/bytestreamout_file.hpp"
#include "core/lasreader.hpp"
#include "core/lasutility.hpp"
#include "formats/laswriter_las.hpp"

// Owns the inner reader, the writer of the first pass, the store and its streams.
class LASreaderStored : public LASreader {
 public:
  explicit LASreaderStored(LASreadOpener* opener) : LASreader(opener) {}
  ~LASreaderStored() override;

  // The inner reader's format: the input's in the first pass, LAS after reopen.
  I32 get_format() const override { return lasreader ? lasreader->get_format() : 0; }
  // Filter, transform and areas act in the inner reader of the first pass; the
  // stored points are already filtered, transformed and limited.
  void set_filter(LASfilter* filter) override;
  void set_transform(LAStransform* transform) override;
  bool inside_tile(const F32 ll_x, const F32 ll_y, const F32 size) override;
  bool inside_circle(const F64 center_x, const F64 center_y, const F64 radius) override;
  bool inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y) override;
  bool seek(const I64) override { return false; }
  ByteStreamIn* get_stream() const override { return nullptr; }
  // Ends the pass: the inner reader and the writer go, the stored bytes stay.
  // Before the first point is read nothing ends: a tool that writes in one
  // pass closes and reopens its input before it reads it at all.
  void close(const bool close_stream = true) override;
  bool read_point_default() override;

  // Takes over `lasreader` (also when it fails) and prepares the store. With
  // `store_first` every point is stored at once and the first pass reads the
  // store too, under a header with the counts and bounds of what it holds:
  // for inputs whose header knows them only once all points were read.
  bool open(LASreader* lasreader, bool store_first = false);
  // Restarts reading from the first stored point (from the input when the
  // first pass has not begun).
  bool reopen();

  // Bytes held by the store (written so far, or read back).
  I64 stored_bytes() const;

 private:
  // Ends the first pass: the stored header then counts the points stored.
  void finish_writer();
  void store_trailing_evlrs();
  // Ends the pass that runs: its reader goes, and after the first pass the writer.
  void end_pass();
  // Stores every point of the input now and starts reading the store.
  bool store_all();
  // Starts a pass over the store.
  bool replay();
  bool first_pass_pending() const { return lasreader && laswriterlas && points_read == 0; }
  // Reports, once, that the store takes no more points: naming the input,
  // the temporary folder and the cause, as a held stream is reported.
  void store_failure();

  LASclosing<LASreader> lasreader;
  LASclosing<LASwriterLAS> laswriterlas;
  struct CloseFile {
    void operator()(FILE* file) const { fclose(file); }
  };
  // The writer and the reader of a pass use these; they outlive both. The
  // streams are over the store; the reading one is made by the first replay.
  std::unique_ptr<FILE, CloseFile> store;
  std::unique_ptr<ByteStreamIn> streamin;
  std::unique_ptr<ByteStreamOutFile> streamout;
  // The count announced at open, which every pass expects again.
  I64 points_expected_at_open = 0;
  // A point could not be stored (reported then): the store cannot be replayed.
  bool store_failed = false;
  // The EVLRs behind the points of the input, which the store writer writes
  // behind the stored points: only its EVLR list is used.
  LASheader trailing;
};
