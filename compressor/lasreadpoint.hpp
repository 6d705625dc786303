// The point reader driver: delivers the points of a LAS or VMB point data
// block, one per call, into a point's item memory. Uncompressed records are
// copied item by item from the bytes the stream lends, with one layout for the
// whole record; raw readers, one per item, serve streams that lend nothing and
// big-endian hosts. Compressed data is read chunk by chunk:
// the first point of a chunk raw, the rest through one coded reader per item.
// The chunk table, read on demand, lets `seek` start at the chunk holding the
// target; a chunk that does not end where the table says is reported as
// corrupt and reading goes on with the next one. A stream that cannot seek
// reaches the table only after the last chunk: chunks of a fixed size are
// found as they come, and so are layered chunks of any size, by their point
// count (as they are in a file whose table is damaged); the table is then
// read where the chunks end, so that the end is checked as in a file. A file
// whose table cannot be read is checked at its end as a stream is.
//
// Chunks are independent: with a complete chunk table, the number of points
// the caller will read (set_point_count) and more than one thread, the chunks
// ahead are decoded side by side on worker threads, a few per thread, and
// handed out in order: pointwise chunks of items whose memory is their record
// bytes, and layered chunks. A chunk the workers cannot decode cleanly is
// decoded again on the caller's thread, so what is delivered and reported is
// the same for any number of threads.
//
// Use: LASreadPoint r(mask); r.setup(n, items, vembra_or_null); r.init(stream);
// then r.read(point.item_data) per point, r.seek(current, target) at will,
// r.check_end() after the last point, r.done(). After a failed call,
// get_error() and get_warning() hold the texts to report.
#pragma once

#include <memory>
#include <vector>

#include "compressor/arithmeticdecoder.hpp"
#include "compressor/lasitemcodertable.hpp"
#include "compressor/lasreaditem.hpp"
#include "core/bytestreamin.hpp"
#include "core/mydefs.hpp"
#include "core/vembra.hpp"

class LASreadPoint {
 public:
  // Makes the coded reader of one item on the driver's decoder; null when the
  // item's kind or version has no reader (setup then fails).
  typedef LASitemReaderMaker CodedReaderMaker;

  explicit LASreadPoint(U32 decompress_selective = 0xFFFFFFFF);
  ~LASreadPoint();
  LASreadPoint(const LASreadPoint&) = delete;
  LASreadPoint& operator=(const LASreadPoint&) = delete;

  // `items` must be the description's own array when `vembra` is given; without
  // one the records are uncompressed.
  bool setup(const U32 num_items, const LASitem* items, const Vembra* vembra = nullptr);
  // Attaches the stream, positioned at the first byte of the point data.
  bool init(ByteStreamIn* stream);
  // `current` is the index of the point the next read would deliver, `target`
  // the one wanted next. Decodes at most the points of one chunk before the
  // target when the chunk table is known.
  bool seek(const U64 current, const U64 target);
  // The points the caller will read (0: unknown). Needed to decode ahead.
  void set_point_count(U64 count) { point_count = count; }
  // Threads that decode ahead; 1 decodes every chunk on the caller's thread.
  // Call before init; the default is las_thread_count().
  void set_threads(U32 count) { threads = count ? count : 1; }
  // Reads the next point into the item memory `point` (one pointer per item).
  bool read(U8* const* point);
  // The points the chunks hold, where they tell it themselves (`told`):
  // chunks of variable size in their table, layered chunks each in its head,
  // and no chunk at all. Chunks of a fixed size do not: the last may hold
  // fewer. False where the table cannot be read whole (get_error() then
  // says why), or on a stream that cannot seek. No point data at all tells
  // 0 points. Call after init and before the first read; the stream is left
  // where it was, the reader fit for nothing but to be replaced.
  bool count_points_in_chunks(U64& count, bool& told);
  // After the last point: whether the points read end where the chunks do:
  // the last chunk ended where the table says (or, without the table, where
  // the table begins), held no point more, and no chunk follows it.
  bool check_end();
  bool done();

  // Lends up to `most` whole records and moves past them: uncompressed ones
  // as they lie in the stream (ByteStreamIn::lend), pointwise compressed ones
  // as a chunk decoded ahead holds them (up to its end). Valid until the next
  // call of any kind. Null where read() must deliver the next point itself:
  // no decoding ahead, layered items, a chunk the workers could not decode
  // (read() then decodes it in turn and reports what went wrong), the end.
  const U8* lend_records(const U64 most, U64& got);
  // The bytes of one record.
  U32 record_size() const { return point_size; }

  // Whether chunks are being decoded ahead on worker threads.
  bool decoding_ahead() const { return ahead != nullptr; }
  // Whether the records are compressed (their read errors name a chunk).
  bool is_compressed() const { return decoder != nullptr; }
  const char* get_error() const { return error_text.get(); }
  const char* get_warning() const { return warning_text.get(); }

  // Replaces the table of item coders (lasitemcodertable.hpp); call before
  // setup. Lets a coder outside that table (a test's) drive the chunk mechanics.
  void set_coded_reader_maker(CodedReaderMaker maker) { coded_reader_maker = maker; }

  // One item of an uncompressed record: where it lies and how it is copied.
  struct RecordPart {
    U32 offset;
    U32 size;
    bool point14;  // spread over the point's fields, not copied as it is
  };
  typedef void (*RecordCopy)(U8* const* point, const U8* record, const RecordPart* parts, U32 count);

 private:
  // What the next point goes through.
  enum class Next { RAW, CHUNK_START, CODED };

  void choose_record_copy(const LASitem* items);
  struct Ahead;
  bool can_go_ahead();
  bool make_ahead();
  bool start_ahead(U64 current, U64 target);
  U32 chunk_of(U64 target) const;
  void fill_ahead();
  bool read_ahead(U8* const* point);
  bool start_first_chunk_ahead();
  const U8* lend_decoded(const U64 most, U64& got);
  bool front_read_out() const;
  void release_front();
  void deliver_layered(const U8* chunk, const U8* decoded, U8* const* point);
  bool resume_in_turn(U32 chunk, U64 skip, U8* const* point);

  void release_readers();
  bool make_coded_readers(const LASitem* items);
  bool start_chunk();
  U64 chunk_code_bytes() const;
  bool read_chunk_table();
  bool start_without_chunk_table(I64 chunks_start);
  bool read_appended_table_position(I64& chunk_table_start);
  void decode_chunk_table(I64 chunks_start, I64 chunk_table_start, bool& count_read, U32& decoded);
  bool recover_chunk_table(I64 chunks_start, I64 chunk_table_start, bool count_read, U32 decoded);
  bool walk_layered_chunks(I64 chunks_start, I64 chunk_table_start);
  bool read_without_table(I64 chunks_start, I64 chunk_table_start);
  void say_why_table_unread(I64 at, I64 end);
  void warn_of_damaged_table(I64 chunk_table_start, I64 length);
  // What follows the last chunk read where the table was not read first.
  enum class TableMet { LISTS_THEM, OTHER_BYTES, NO_TABLE };
  TableMet table_lists_chunks_read(U32 chunks_read, I64& length);
  bool table_begins_here();
  bool grow_chunk_offsets(U64 capacity);
  void release_tables();
  void set_error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void set_warning(const char* format, ...) __attribute__((format(printf, 2, 3)));

  ByteStreamIn* stream = nullptr;
  U32 reader_count = 0;
  Next next = Next::CHUNK_START;
  std::vector<std::unique_ptr<LASreadItemRaw>> raw_readers;
  std::vector<RecordPart> record_parts;
  // Null: every record goes through the raw readers.
  RecordCopy copy_record = nullptr;
  std::vector<std::unique_ptr<LASreadItemCompressed>> coded_readers;  // empty without compression
  std::unique_ptr<ArithmeticDecoder> decoder;
  bool layered = false;
  bool adaptive = false;       // chunk sizes come from the table
  U32 chunk_size = U32_MAX;    // points per chunk; U32_MAX: adaptive or no chunks
  U32 points_in_chunk = 0;
  U32 chunk_index = 0;
  U32 table_chunks = 0;        // chunks in the table, or capacity of chunk_offsets once it grows
  U32 known_chunks = 0;        // valid entries of chunk_offsets
  bool table_pending = false;  // the table is read at the first chunk start
  bool table_failed = false;   // ... and could not be read: every later read fails
  bool table_complete = false; // read whole from the file: no chunk lies beyond it
  bool sizes_from_chunks = false;  // layered chunks of variable size without their table
  // Where the chunk table begins, as the stream's first field says; -1 when
  // it does not say. A chunk cannot start there, unless no table does (the
  // field points at a chunk).
  I64 table_position = -1;
  // The stream's first field as it stands (-1 too).
  I64 table_field = -1;
  // The table was not read (a stream that cannot seek), or could not be: it
  // must follow the last chunk and list the chunks read.
  bool table_follows = false;
  U32 chunk_points = U32_MAX;  // layered: the points the current chunk holds, as it says
  // Grown by realloc, so that a failed growth is an answer, not an exception.
  LASmallocated<I64[]> chunk_offsets;       // start of chunk i; entry known_chunks - 1 may be the end
  LASmallocated<U64[]> chunk_point_totals;  // adaptive: points in chunks 0 .. i-1
  U32 decompress_selective;
  bool chunk_started = false;  // a chunk start happened (the stream may begin at 0)
  bool chunk_failed = false;   // a read broke off inside a chunk it cannot skip
  I64 chunk_start = 0;
  U32 point_size = 0;
  std::vector<U8*> skip_point;  // scratch point that seek decodes into
  std::vector<U8> skip_bytes;
  std::unique_ptr<char[]> error_text;
  std::unique_ptr<char[]> warning_text;
  CodedReaderMaker coded_reader_maker;

  // Decoding ahead on worker threads (see the top of this file).
  U64 point_count = 0;
  U32 threads = 1;
  std::vector<LASitem> item_list;
  bool ahead_items = false;  // items that can: plain ones, or the layered ones of the table
  bool ahead_off = false;    // a chunk went wrong: decode in turn from then on
  RecordCopy chunk_copy = nullptr;
  std::unique_ptr<Ahead> ahead;
};
