// The point writer driver: writes the points of a LAS or VMB point data
// block, one per call, from a point's item memory. Uncompressed records go
// out through one raw writer per item. Compressed points are grouped into
// chunks, each beginning with one raw point, and the chunk table (the coded
// byte counts, and point counts for adaptive chunks) follows the last chunk;
// an i64 before the first chunk points at it, or holds -1 with the position
// appended after the table when the output cannot seek back.
//
// Use: LASwritePoint w; w.setup(n, items, vembra_or_null); w.init(stream);
// then w.write(point.item_data) per point, w.chunk() between points to close
// an adaptive chunk, and w.done() at the end.
//
// Chunks are independent: with more than one thread, the points of each
// chunk are gathered as records and the chunks are encoded side by side on
// worker threads, a few per thread, and written in order: pointwise chunks of
// items whose memory is their record bytes, and layered chunks. The bytes
// written are the same for any number of threads.
#pragma once

#include <memory>
#include <vector>

#include "compressor/arithmeticencoder.hpp"
#include "compressor/lasitemcodertable.hpp"
#include "compressor/laswriteitem.hpp"
#include "core/bytestreamout.hpp"
#include "core/mydefs.hpp"
#include "core/vembra.hpp"

class LASwritePoint {
 public:
  // Makes the coded writer of one item on the driver's encoder; null when the
  // item's kind or version has no writer (setup then fails).
  typedef LASitemWriterMaker CodedWriterMaker;

  LASwritePoint();
  ~LASwritePoint();
  LASwritePoint(const LASwritePoint&) = delete;
  LASwritePoint& operator=(const LASwritePoint&) = delete;

  // `items` must be the description's own array when `vembra` is given; without
  // one the records are written uncompressed.
  bool setup(const U32 num_items, const LASitem* items, const Vembra* vembra = nullptr);
  // Attaches the stream at the first byte of the point data.
  bool init(ByteStreamOut* stream);
  // Writes one point given by one pointer per item.
  bool write(const U8* const* point);
  // Closes the current chunk now (adaptive chunks only). A chunk that holds no
  // point yet is left open: an empty chunk could not be read back.
  bool chunk();
  // Closes the last chunk and writes the chunk table.
  bool done();

  // Threads that encode chunks; 1 encodes on the caller's thread. Call before
  // the first point; the default is las_thread_count().
  void set_threads(U32 count) { threads = count ? count : 1; }

  // Whether chunks are being encoded on worker threads.
  bool encoding_ahead() const { return ahead != nullptr; }

  // Replaces the table of item coders (lasitemcodertable.hpp); call before setup.
  void set_coded_writer_maker(CodedWriterMaker maker) { coded_writer_maker = maker; }

 private:
  // What the next point goes through.
  enum class Next { RAW, CHUNK_START, CODED };

  struct Ahead;
  bool start_ahead();
  bool make_ahead();
  bool write_ahead(const U8* const* point);
  bool hand_out();
  bool write_front();
  bool finish_ahead();
  bool encode_in_turn(U32 s, bool whole);
  bool give_way();

  bool finish();
  bool write_in_turn(const U8* const* point);
  bool close_chunk_in_turn();
  bool close_chunk();
  bool add_chunk_to_table(U32 points);
  bool grow_chunk_table();
  bool write_chunk_table();

  // The chunk table grows by realloc, so that a failed growth is an answer
  // (false) rather than an exception.
  using Table = LASmallocated<U32>;

  ByteStreamOut* stream = nullptr;
  U32 writer_count = 0;
  Next next = Next::CHUNK_START;
  std::vector<std::unique_ptr<LASwriteItemRaw>> raw_writers;
  std::vector<std::unique_ptr<LASwriteItemCompressed>> coded_writers;  // empty without compression
  std::unique_ptr<ArithmeticEncoder> encoder;
  bool layered = false;
  bool chunked = false;        // compressors 2 and 3
  U32 chunk_size = U32_MAX;    // points per chunk; U32_MAX: adaptive or no chunks
  U32 points_in_chunk = 0;
  bool offset_field_pending = false;  // the chunk table offset is still to be written
  U32 table_chunks = 0;
  U32 table_capacity = 0;
  Table chunk_point_counts;  // adaptive chunks only
  Table chunk_byte_counts;
  I64 chunk_start = 0;
  I64 offset_field_position = -1;     // -1: the stream cannot seek back
  CodedWriterMaker coded_writer_maker;

  // Encoding on worker threads (see the top of this file).
  U32 threads = 1;
  std::vector<LASitem> item_list;
  U32 point_size = 0;
  bool ahead_items = false;   // items that can: plain ones, or the layered ones of the table
  bool ahead_tried = false;   // decided at the first point
  bool lost_chunk = false;    // a chunk did not go out whole: the output fails
  std::unique_ptr<Ahead> ahead;
};
