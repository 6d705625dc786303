// The point reader driver (see lasreadpoint.hpp): raw and chunked reading,
// the chunk table with its recovery, and seeking.
#include "compressor/lasreadpoint.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <utility>

#include "compressor/arithmeticdecoder.hpp"
#include "compressor/integercompressor.hpp"
#include "compressor/lasitemcompressed_v3.hpp"
#include "compressor/lasreaditemraw.hpp"
#include "core/bytestreamin_array.hpp"
#include "core/lasthreadpool.hpp"

namespace {

// Thrown inside read when a chunk does not end where the table says; any
// integer other than the streams' end-of-data marks a corrupt chunk.
constexpr int CHUNK_CORRUPT = 4712;
constexpr U32 TEXT_SIZE = 128;
// Entries the chunk table grows by while it is built from the chunks met.
constexpr U32 TABLE_GROWTH = 256;
// Chunks decoded ahead per thread, and the most bytes the records of one
// chunk may take there; larger chunks are decoded in turn.
constexpr U32 AHEAD_PER_THREAD = 2;
constexpr U64 AHEAD_CHUNK_BYTES = (U64)64 << 20;

// The raw reader of the machine's byte order.
template <class LittleEndian, class BigEndian>
std::unique_ptr<LASreadItemRaw> in_byte_order() {
  if constexpr (Endian::IS_LITTLE_ENDIAN) {
    return std::make_unique<LittleEndian>();
  } else {
    return std::make_unique<BigEndian>();
  }
}

std::unique_ptr<LASreadItemRaw> make_raw_reader(const LASitem& item) {
  switch (item.type) {
    case LASitem::POINT10:
      return in_byte_order<LASreadItemRaw_POINT10_LE, LASreadItemRaw_POINT10_BE>();
    case LASitem::GPSTIME11:
      return in_byte_order<LASreadItemRaw_GPSTIME11_LE, LASreadItemRaw_GPSTIME11_BE>();
    case LASitem::RGB12:
    case LASitem::RGB14:
      return in_byte_order<LASreadItemRaw_RGB12_LE, LASreadItemRaw_RGB12_BE>();
    case LASitem::RGBNIR14:
      return in_byte_order<LASreadItemRaw_RGBNIR14_LE, LASreadItemRaw_RGBNIR14_BE>();
    case LASitem::WAVEPACKET13:
    case LASitem::WAVEPACKET14:
      return in_byte_order<LASreadItemRaw_WAVEPACKET13_LE, LASreadItemRaw_WAVEPACKET13_BE>();
    case LASitem::POINT14:
      return in_byte_order<LASreadItemRaw_POINT14_LE, LASreadItemRaw_POINT14_BE>();
    case LASitem::BYTE:
    case LASitem::BYTE14:
      return std::make_unique<LASreadItemRaw_BYTE>(item.size);
  }
  return nullptr;
}

typedef LASreadPoint::RecordPart RecordPart;

// The common layouts with their sizes fixed at compile time, so that each
// item is a few moves.
template <U32 A, U32... Rest>
void copy_fixed(U8* const* point, const U8* record, const RecordPart*, U32) {
  memcpy(point[0], record, A);
  if constexpr (sizeof...(Rest) > 0) copy_fixed<Rest...>(point + 1, record + A, nullptr, 0);
}

void copy_parts(U8* const* point, const U8* record, const RecordPart* parts, U32 count) {
  for (U32 i = 0; i < count; i++) {
    if (parts[i].point14)
      point14_read_raw(point[i], record + parts[i].offset);
    else
      memcpy(point[i], record + parts[i].offset, parts[i].size);
  }
}

}  // namespace

// The chunks decoded ahead: a ring of slots, each with its own decoder and
// item readers, handed to the pool in chunk order and read out in that order.
struct LASreadPoint::Ahead : AheadPointShape {
  struct Slot {
    U32 chunk = 0;
    U32 points = 0;
    std::vector<U8> in;   // the chunk's bytes; its first point is their first record
    std::vector<U8> out;  // its points, decoded (see Ahead::stride)
    bool ok = false;      // written by the worker before it sets `done`
    bool done = false;    // guarded by the mutex
    std::unique_ptr<ArithmeticDecoder> decoder;
    std::vector<std::unique_ptr<LASreadItemRaw>> raw;
    std::vector<std::unique_ptr<LASreadItemCompressed>> coded;
    std::vector<U8> scratch;  // the items' memory, kept from point to point
    std::vector<U8*> items;

    void decode(const Ahead& shape);
  };

  // A decoded point is kept as its shape says: plain items as their record;
  // layered ones as the part of each item's memory that the chunk decides.
  Ahead(U32 threads, AheadPointShape shape) : AheadPointShape(std::move(shape)), pool(threads) {}

  std::mutex mutex;
  std::condition_variable finished;
  std::vector<std::unique_ptr<Slot>> slots;
  U32 front = 0;       // the slot being read out
  U32 in_flight = 0;   // slots handed out and not yet read out
  U32 next_chunk = 0;  // the next chunk to hand out
  U32 end_chunk = 0;   // the chunks holding the points to read
  U32 delivered = 0;   // points of the front slot read out
  bool front_ready = false;
  // Layered points: the bytes of the core block that no record holds, as the
  // chunk's first point left them in the memory it was read into (see
  // deliver_layered).
  bool carried = false;
  U8 carry[LAYERED_CORE_MEMORY] = {};
  I64 stream_end = 0;
  // Last, so that it ends (finishing its tasks) before the slots go.
  LASthreadpool pool;
};

// Decodes one chunk as read() does in turn: its first point raw, the rest
// through the coded readers (a layered chunk has its point count and stream
// sizes between them); fails on any throw and when the chunk does not end
// with its last byte.
void LASreadPoint::Ahead::Slot::decode(const Ahead& shape) {
  ok = false;
  // A table may name a chunk of no points; what that means is found in turn.
  if (points == 0) return;
  ByteStreamInArrayLE stream(in.data(), (I64)in.size());
  const U32 count = (U32)items.size();
  try {
    out.resize((size_t)points * shape.stride);
    U32 context = 0;
    for (U32 i = 0; i < count; i++) {
      raw[i]->init(&stream);
      raw[i]->read(items[i], context);
    }
    if (shape.layered) {
      decoder->init(&stream, false);
      U32 chunk_points;
      stream.get32bitsLE((U8*)&chunk_points);
      // A count that ends inside the chunk, or past it, is found in turn.
      if (chunk_points != points) return;
      for (U32 i = 0; i < count; i++) coded[i]->chunk_sizes();
      for (U32 i = 0; i < count; i++) coded[i]->init(items[i], context);
      // The first point is delivered from its record (see read_ahead).
      for (U32 p = 1; p < points; p++) {
        context = 0;
        U8* to = out.data() + (size_t)p * shape.stride;
        for (U32 i = 0; i < count; i++) {
          coded[i]->read(items[i], context);
          memcpy(to, items[i], shape.kept[i]);
          to += shape.kept[i];
        }
      }
    } else {
      for (U32 i = 0; i < count; i++) coded[i]->init(items[i], context);
      // The code runs to the chunk's end: the decoder may borrow all of it.
      decoder->init(&stream, true, (U64)in.size() - (U64)stream.tell());
      const U32 point_size = shape.stride;
      memcpy(out.data(), scratch.data(), point_size);
      for (U32 p = 1; p < points; p++) {
        for (U32 i = 0; i < count; i++) coded[i]->read(items[i], context);
        memcpy(out.data() + (size_t)p * point_size, scratch.data(), point_size);
      }
    }
    decoder->done();
  } catch (...) {
    // Decoded again in turn, which reports what went wrong.
    decoder->done();
    return;
  }
  ok = stream.tell() == (I64)in.size();
}

LASreadPoint::LASreadPoint(U32 decompress_selective)
    : decompress_selective(decompress_selective), coded_reader_maker(make_item_reader), threads(las_thread_count()) {}

LASreadPoint::~LASreadPoint() = default;

void LASreadPoint::release_readers() {
  chunk_copy = nullptr;
  raw_readers.clear();
  coded_readers.clear();
  skip_point.clear();
  skip_bytes.clear();
  record_parts.clear();
  copy_record = nullptr;
}

bool LASreadPoint::setup(const U32 num_items, const LASitem* items, const Vembra* vembra) {
  if (num_items == 0 || items == nullptr) return false;
  if (vembra && (num_items != vembra->num_items || items != vembra->items)) return false;
  decoder.reset();
  layered = false;
  if (vembra && vembra->compressor != Vembra::NONE) {
    if (vembra->coder != 0) return false;
    decoder = std::make_unique<ArithmeticDecoder>();
    layered = (vembra->compressor == Vembra::LAYERED_CHUNKED);
  }

  // A second setup starts from nothing.
  ahead.reset();
  ahead_off = false;
  release_readers();
  release_tables();
  reader_count = num_items;
  next = Next::CHUNK_START;
  chunk_size = U32_MAX;
  adaptive = false;
  table_pending = false;
  table_failed = false;
  U32 size = 0;
  for (U32 i = 0; i < num_items; i++) {
    raw_readers.push_back(make_raw_reader(items[i]));
    if (!raw_readers.back()) return false;
    size += items[i].size;
  }
  point_size = size;
  if (!decoder) {
    choose_record_copy(items);
    return true;
  }

  // Scratch point for seek; the layered coders fill a whole in-memory point
  // block per item, so each item gets twice its size there, and byte 22 (the
  // extended flags byte) marks the extended layout.
  const U32 scale = layered ? 2 : 1;
  skip_bytes.assign((size_t)scale * point_size, 0);
  for (U32 i = 0, start = 0; i < num_items; i++) {
    skip_point.push_back(skip_bytes.data() + (size_t)scale * start);
    start += items[i].size;
  }
  if (layered && scale * point_size > 22) skip_bytes[22] = 1;

  if (!make_coded_readers(items)) return false;
  // Items whose memory is their record bytes can be decoded ahead into
  // records and copied out as uncompressed records are; layered items keep
  // what the chunk decides of their memory. The layered coders of the table
  // reach their streams through the decoder they are given, which a worker's
  // own decoder then serves.
  item_list.assign(items, items + num_items);
  ahead_items = Endian::IS_LITTLE_ENDIAN && items_go_ahead(items, num_items, layered) &&
                (!layered || coded_reader_maker == make_item_reader);
  if (ahead_items) {
    choose_record_copy(items);
    chunk_copy = copy_record;
    copy_record = nullptr;
    ahead_items = chunk_copy != nullptr;
  }
  if (vembra->compressor != Vembra::POINTWISE) {
    if (vembra->chunk_size != 0 && vembra->chunk_size != U32_MAX) chunk_size = vembra->chunk_size;
    adaptive = (chunk_size == U32_MAX);
    table_pending = true;
  }
  return true;
}

// The items' bytes lie in the file as in memory on a little-endian host, except
// POINT14 whose fields are spread; a big-endian host keeps the raw readers.
void LASreadPoint::choose_record_copy(const LASitem* items) {
  record_parts.clear();
  copy_record = nullptr;
  if (!Endian::IS_LITTLE_ENDIAN) return;
  bool plain = true;
  for (U32 i = 0, offset = 0; i < reader_count; i++) {
    const bool point14 = items[i].type == LASitem::POINT14;
    record_parts.push_back({offset, items[i].size, point14});
    offset += items[i].size;
    plain = plain && !point14;
  }
  copy_record = copy_parts;
  if (!plain) return;
  auto sizes_are = [&](std::initializer_list<U32> sizes) {
    if (sizes.size() != record_parts.size()) return false;
    U32 i = 0;
    for (U32 size : sizes)
      if (record_parts[i++].size != size) return false;
    return true;
  };
  const U32 p10 = laslayout::POINT10_SIZE, gps = laslayout::GPSTIME11_SIZE, rgb = laslayout::RGB12_SIZE;
  if (sizes_are({p10}))
    copy_record = copy_fixed<p10>;
  else if (sizes_are({p10, gps}))
    copy_record = copy_fixed<p10, gps>;
  else if (sizes_are({p10, rgb}))
    copy_record = copy_fixed<p10, rgb>;
  else if (sizes_are({p10, gps, rgb}))
    copy_record = copy_fixed<p10, gps, rgb>;
}

bool LASreadPoint::make_coded_readers(const LASitem* items) {
  for (U32 i = 0; i < reader_count; i++) {
    coded_readers.emplace_back(coded_reader_maker(items[i], decoder.get(), decompress_selective));
    if (!coded_readers.back()) return false;
  }
  return true;
}

bool LASreadPoint::init(ByteStreamIn* stream) {
  if (!stream) return false;
  this->stream = stream;
  for (auto& reader : raw_readers) reader->init(stream);
  chunk_failed = false;
  ahead.reset();
  ahead_off = false;
  if (decoder) {
    points_in_chunk = chunk_size;
    chunk_start = 0;
    chunk_started = false;
    next = Next::CHUNK_START;
  } else {
    chunk_start = stream->tell();
    chunk_started = true;
    next = Next::RAW;
  }
  return true;
}

bool LASreadPoint::start_chunk() {
  if (table_failed) return false;
  if (table_pending) {
    table_pending = false;
    if (!read_chunk_table()) {
      table_failed = true;
      return false;
    }
    chunk_index = 0;
    if (adaptive) chunk_size = (table_chunks > 0) ? (U32)(chunk_point_totals[1] - chunk_point_totals[0]) : 0;
  }
  chunk_start = stream->tell();
  chunk_started = true;
  chunk_failed = false;
  next = Next::CHUNK_START;
  return true;
}

// The bytes from here to the next chunk's start, when the table knows it: the
// code of the chunk that begins here. 0 when not known.
U64 LASreadPoint::chunk_code_bytes() const {
  if (chunk_index + 1 >= known_chunks) return 0;
  const I64 here = stream->tell();
  const I64 next_start = chunk_offsets[chunk_index + 1];
  return (here >= 0 && next_start > here) ? (U64)(next_start - here) : 0;
}

bool LASreadPoint::read(U8* const* point) {
  U32 context = 0;
  if (ahead) return read_ahead(point);
  if (chunk_failed) return false;
  if (copy_record) {
    U64 lent;
    const U8* record = stream->lend(point_size, 1, lent);
    if (record) {
      copy_record(point, record, record_parts.data(), reader_count);
      return true;
    }
  }
  try {
    if (!decoder) {
      for (U32 i = 0; i < reader_count; i++) raw_readers[i]->read(point[i], context);
      return true;
    }
    if (points_in_chunk == chunk_size) {
      const bool first_chunk = !chunk_started;
      if (chunk_started) {
        decoder->done();
        chunk_index++;
        if (chunk_index < known_chunks && stream->tell() != chunk_offsets[chunk_index]) {
          chunk_index--;
          throw CHUNK_CORRUPT;
        }
      }
      if (!start_chunk()) return false;
      if (first_chunk && chunk_index == 0 && can_go_ahead()) {
        if (start_ahead(0, 0)) return read_ahead(point);
        // Without the workers' memory or threads the chunks are read in turn.
        if (!ahead_off) return false;
      }
      // A table read whole knows every chunk: there is no chunk beyond it;
      // nor does one begin where the table does.
      if (table_complete && chunk_index >= table_chunks) throw EOF;
      if (chunk_start == table_position && table_begins_here()) throw EOF;
      if (chunk_index == known_chunks) {
        if (chunk_index >= table_chunks && !grow_chunk_offsets((U64)table_chunks + TABLE_GROWTH)) return false;
        chunk_offsets[known_chunks] = chunk_start;
        known_chunks++;
      } else if (adaptive) {
        chunk_size = (U32)(chunk_point_totals[chunk_index + 1] - chunk_point_totals[chunk_index]);
      }
      points_in_chunk = 1;
    } else {
      points_in_chunk++;
    }

    if (next == Next::CODED) {
      // A layered chunk says how many points it holds: none is read past them.
      if (layered && points_in_chunk > chunk_points) throw EOF;
      for (U32 i = 0; i < reader_count; i++) coded_readers[i]->read(point[i], context);
      return true;
    }
    for (U32 i = 0; i < reader_count; i++) raw_readers[i]->read(point[i], context);
    if (layered) {
      decoder->init(stream, false);
      U32 count;
      stream->get32bitsLE((U8*)&count);  // the chunk's point count
      if (sizes_from_chunks) {
        if (count == 0) throw CHUNK_CORRUPT;
        chunk_size = count;
      }
      chunk_points = count;
      for (auto& reader : coded_readers) reader->chunk_sizes();
      for (U32 i = 0; i < reader_count; i++) coded_readers[i]->init(point[i], context);
    } else {
      for (U32 i = 0; i < reader_count; i++) coded_readers[i]->init(point[i], context);
      decoder->init(stream, true, chunk_code_bytes());
    }
    next = Next::CODED;
    return true;
  } catch (int error) {
    // Back to where decoding stopped, before the stream is asked anything.
    if (decoder) decoder->done();
    if (error == EOF) {
      if (decoder)
        set_error("end-of-file during chunk with index %u", chunk_index);
      else
        set_error("end-of-file");
    } else {
      set_error("chunk with index %u of %u is corrupt", chunk_index, known_chunks);
      // Go on with the next chunk when its start is known.
      if (chunk_index + 1 < known_chunks) {
        stream->seek(chunk_offsets[chunk_index + 1]);
        points_in_chunk = chunk_size;
        return false;
      }
    }
    // The decoder stopped in the middle of a value: decoding on would read a
    // state no encoder made (an interval too short to divide by). Reading
    // stays failed until a seek starts a chunk afresh.
    if (decoder) chunk_failed = true;
    return false;
  }
}

bool LASreadPoint::count_points_in_chunks(U64& count, bool& told) {
  count = 0;
  told = false;
  if (!decoder || !stream || !stream->isSeekable() || chunk_started || !table_pending) return false;
  const I64 at = stream->tell();
  table_pending = false;
  I64 end = -1;
  if (at >= 0 && stream->seekEnd(0)) end = stream->tell();
  if (at < 0 || !stream->seek(at) || end < 0) return false;
  // No point data at all holds no point.
  if (end == at) {
    told = true;
    return true;
  }
  if (!read_chunk_table() || !table_complete) {
    table_failed = true;
    say_why_table_unread(at, end);
    stream->seek(at);
    return false;
  }
  told = table_chunks == 0 || adaptive || layered;
  if (table_chunks > 0 && adaptive) {
    count = chunk_point_totals[table_chunks];
  } else if (table_chunks > 0 && layered) {
    // Behind its first point, as it is, each layered chunk gives its count.
    for (U32 i = 0; told && i < table_chunks; i++) {
      const I64 head = chunk_offsets[i] + (I64)point_size;
      U32 points = 0;
      told = head + 4 <= chunk_offsets[i + 1] && stream->seek(head);
      try {
        if (told) stream->get32bitsLE((U8*)&points);
      } catch (int) {
        told = false;
      }
      told = told && points > 0;
      count += points;
      if (!told) set_error("chunk with index %u does not say how many points it holds", i);
    }
    if (!told) {
      count = 0;
      stream->seek(at);
      return false;
    }
  }
  return stream->seek(at);
}

// Why the chunk table of the point data at `at`, in a stream of `end`
// bytes, could not be read whole, as the error text: the field before the
// chunks tells where the table should begin.
void LASreadPoint::say_why_table_unread(const I64 at, const I64 end) {
  if (table_field == at) {
    set_error("its chunk table was never written");
  } else if (table_field == end) {
    set_error("its chunk table is missing");
  } else if (table_field > end) {
    set_error("its chunk table and %lld bytes are missing", (long long)(table_field - end));
  } else {
    set_error("its chunk table is corrupt");
  }
}

bool LASreadPoint::seek(const U64 current, const U64 target) {
  if (!stream || !stream->isSeekable()) return false;
  if (!decoder) {
    if (current == target) return true;
    if (point_size == 0 || target > (U64)(I64_MAX - chunk_start) / point_size) return false;
    return stream->seek(chunk_start + (I64)(point_size * target));
  }
  if (!chunk_started) {
    if (!start_chunk()) return false;
    points_in_chunk = 0;
  }
  if (table_failed) return false;
  if (ahead || can_go_ahead()) {
    if (start_ahead(current, target)) return true;
    if (ahead || !ahead_off) return false;
  }

  U64 delta = 0;
  if (chunk_offsets) {
    U64 j, d;
    if (adaptive) {
      // The chunk j with total[j] <= target < total[j + 1].
      const U64* totals = chunk_point_totals.get();
      if (!totals || !table_complete || target >= totals[table_chunks]) return false;
      j = (U64)(std::upper_bound(totals, totals + table_chunks + 1, target) - totals) - 1;
      chunk_size = (U32)(totals[j + 1] - totals[j]);
      d = target - totals[j];
    } else {
      j = target / chunk_size;
      d = target % chunk_size;
      if (table_complete && j >= table_chunks) return false;
    }
    if (known_chunks == 0) return false;
    if (j >= known_chunks) {
      // Beyond the known part of the table: from the last known chunk on.
      if (chunk_index < known_chunks - 1) {
        decoder->done();
        chunk_index = known_chunks - 1;
        if (!stream->seek(chunk_offsets[chunk_index])) return false;
        start_chunk();
        points_in_chunk = 0;
      }
      delta = d + (U64)chunk_size * (j - chunk_index) - points_in_chunk;
    } else if (target < current || j != chunk_index) {
      decoder->done();
      chunk_index = (U32)j;
      if (!stream->seek(chunk_offsets[j])) return false;
      start_chunk();
      points_in_chunk = 0;
      delta = d;
    } else {
      delta = target - current;
    }
  } else if (target < current) {
    decoder->done();
    if (!stream->seek(chunk_start)) return false;
    start_chunk();
    points_in_chunk = 0;
    delta = target;
  } else {
    delta = target - current;
  }
  for (; delta > 0; delta--)
    if (!read(skip_point.data())) return false;
  return true;
}

bool LASreadPoint::check_end() {
  if (!decoder || !stream || chunk_failed) return true;
  U32 chunks_read = 0;
  bool whole = true;  // the last chunk read was read to its end
  if (ahead) {
    // Every chunk decoded ahead ended where the table says.
    chunks_read = ahead->end_chunk;
  } else {
    // No point read: the chunks must hold none either. Point data that is
    // not there at all holds none.
    if (!chunk_started && !start_chunk()) return true;
    if (next == Next::CODED) {
      decoder->done();
      if (layered && points_in_chunk != chunk_points) {
        set_error("chunk with index %u holds %u points, but the count ends after %u", chunk_index, chunk_points,
                  points_in_chunk);
        return false;
      }
      whole = layered || points_in_chunk == chunk_size;
      chunk_index++;
      if (chunk_index < known_chunks && stream->tell() != chunk_offsets[chunk_index]) {
        set_error("chunk with index %u of %u is corrupt", chunk_index, known_chunks);
        return false;
      }
    }
    chunks_read = chunk_index;
  }
  if (table_complete) {
    if (chunks_read >= table_chunks) return true;
    set_error("chunk with index %u lies beyond the point count", chunks_read);
    return false;
  }
  if (!table_follows) return true;
  // The table was not read before the chunks (a stream), or could not be
  // (a file with a damaged table): the chunks end where the table begins,
  // and it lists them. A table damaged where the chunks end is warned of; a
  // first field that points elsewhere is, as a file by name finds no table
  // there.
  const I64 here = stream->tell();
  I64 length = -1;
  const TableMet met = table_lists_chunks_read(chunks_read, length);
  if (met == TableMet::OTHER_BYTES) return false;
  if (met == TableMet::LISTS_THEM) {
    // Bytes follow a field that points before the table's end. Beyond it
    // the field would be judged by the stream's length, which a stream does
    // not tell.
    if (table_field != -1 && table_field != here && table_field < stream->tell()) {
      warn_of_damaged_table(table_field, -1);
    }
    return true;
  }
  if (here == table_position) {
    warn_of_damaged_table(table_position, length);
    return true;
  }
  // The chunks do not end where the point count does: more follow the last
  // one read, or it ended elsewhere.
  if (whole && (table_position < 0 || here < table_position))
    set_error("chunk with index %u lies beyond the point count", chunks_read);
  else
    set_error("chunk with index %u of %u is corrupt", chunks_read, chunks_read + 1);
  return false;
}

// The table that follows the last chunk: its version, its chunk count and
// the byte count of every chunk read must be those met. A chunk whose bytes
// differ is named as the corrupt one; a table with a chunk of no bytes is no
// table, as when it is read before the chunks. Where a stream that cannot
// seek ends inside the table, `length` is where it ends.
LASreadPoint::TableMet LASreadPoint::table_lists_chunks_read(U32 chunks_read, I64& length) {
  const I64 end = stream->tell();
  try {
    U32 version, count;
    stream->get32bitsLE((U8*)&version);
    stream->get32bitsLE((U8*)&count);
    if (version != 0 || count != chunks_read || count > known_chunks) return TableMet::NO_TABLE;
    if (count == 0) return TableMet::LISTS_THEM;
    decoder->init(stream, true);
    IntegerCompressor ic(decoder.get(), 32, 2, 8, 0);
    if (!ic.initDecompressor()) return TableMet::NO_TABLE;
    I32 last_points = 0, last_bytes = 0;
    for (U32 i = 0; i < count; i++) {
      if (adaptive) last_points = ic.decompress(i ? last_points : 0, 0);
      last_bytes = ic.decompress(i ? last_bytes : 0, 1);
      if (last_bytes == 0) throw CHUNK_CORRUPT;
      const I64 next_start = (i + 1 < count) ? chunk_offsets[i + 1] : end;
      if ((U32)last_bytes != (U32)(next_start - chunk_offsets[i])) {
        decoder->done();
        set_error("chunk with index %u of %u is corrupt", (i + 1 < count) ? i : count, count + 1);
        return TableMet::OTHER_BYTES;
      }
    }
    decoder->done();
  } catch (int error) {
    decoder->done();
    if (error == EOF && !stream->isSeekable()) length = stream->tell();
    return TableMet::NO_TABLE;
  }
  return TableMet::LISTS_THEM;
}

// Whether the chunk table begins at the stream's position, which the first
// field names as its start: the table has version 0 and counts the chunks
// read so far. A field that points at a chunk instead leaves it to be read.
// The bytes are only looked at; where they cannot be (a stream that neither
// lends nor seeks), or where fewer are left, the table is taken as there.
bool LASreadPoint::table_begins_here() {
  const I64 at = stream->tell();
  U8 head[8];
  U64 got = 0;
  if (const U8* lent = stream->lend(sizeof(head), 1, got)) {
    memcpy(head, lent, sizeof(head));
  } else if (stream->isSeekable()) {
    try {
      stream->getBytes(head, sizeof(head));
    } catch (int) {
      stream->seek(at);
      return true;
    }
  } else {
    return true;
  }
  stream->seek(at);
  auto u32_at = [&head](int i) {
    return (U32)head[i] | (U32)head[i + 1] << 8 | (U32)head[i + 2] << 16 | (U32)head[i + 3] << 24;
  };
  return u32_at(0) == 0 && u32_at(4) == chunk_index;
}

bool LASreadPoint::done() {
  ahead.reset();
  if (decoder) decoder->done();
  stream = nullptr;
  return true;
}

// Whether the chunks can be decoded ahead: items that allow it, a complete
// table of chunks of bounded size, a known number of points within it, a
// stream that can seek, and threads to spare.
bool LASreadPoint::can_go_ahead() {
  if (ahead_off || threads < 2 || !ahead_items || point_count == 0 || !table_complete || table_failed) return false;
  if (!stream || !stream->isSeekable() || known_chunks != table_chunks + 1 || table_chunks == 0) return false;
  U64 most_points = 0;
  if (adaptive) {
    if (!chunk_point_totals || point_count > chunk_point_totals[table_chunks]) return false;
    for (U32 c = 0; c < table_chunks; c++)
      most_points = std::max(most_points, chunk_point_totals[c + 1] - chunk_point_totals[c]);
  } else {
    if (chunk_size == 0 || chunk_size == U32_MAX) return false;
    if ((point_count - 1) / chunk_size >= table_chunks) return false;
    most_points = std::min<U64>(chunk_size, point_count);
  }
  return most_points * AheadPointShape(item_list, layered).stride <= AHEAD_CHUNK_BYTES;
}

// The workers and their slots; false when a slot's readers cannot be made.
bool LASreadPoint::make_ahead() {
  ahead = std::make_unique<Ahead>(threads, AheadPointShape(item_list, layered));
  for (U32 s = 0; s < threads * AHEAD_PER_THREAD; s++) {
    auto slot = std::make_unique<Ahead::Slot>();
    slot->decoder = std::make_unique<ArithmeticDecoder>();
    for (U32 i = 0; i < reader_count; i++) {
      slot->raw.push_back(make_raw_reader(item_list[i]));
      slot->coded.emplace_back(coded_reader_maker(item_list[i], slot->decoder.get(), decompress_selective));
      if (!slot->raw.back() || !slot->coded.back()) return false;
    }
    // The items' memory in a worker: the core coders fill a whole block,
    // laid out as extended (as skip_point is).
    slot->scratch.assign(ahead->memory_bytes, 0);
    if (layered) slot->scratch[offsetof(Point14Block, extended_flags_byte)] = 1;
    for (U32 i = 0, offset = 0; i < reader_count; i++) {
      slot->items.push_back(slot->scratch.data() + offset);
      offset += ahead->memory[i];
    }
    ahead->slots.push_back(std::move(slot));
  }
  return true;
}

// Drops what is decoded ahead and starts again at the chunk holding `target`.
bool LASreadPoint::start_ahead(U64 current, U64 target) {
  if (target >= point_count) return false;
  // Forward within the chunk being read, a layered point keeps what the
  // chunk's first point carries, as the channel states do in turn.
  bool keep_carry = false;
  if (ahead) {
    const Ahead& a = *ahead;
    keep_carry = a.carried && a.delivered > 0 && a.in_flight > 0 && target >= current &&
                 a.slots[a.front]->chunk == chunk_of(target);
  }
  if (!ahead) {
    const I64 resume = stream->tell();
    if (!stream->seekEnd(0)) return false;
    const I64 end = stream->tell();
    if (!stream->seek(resume)) return false;
    // Slots or threads that cannot be had (memory, the process's limits)
    // leave the chunks to decoding in turn, as slots that cannot be made do.
    bool made = false;
    try {
      made = make_ahead();
    } catch (const std::exception&) {
    }
    if (!made) {
      ahead.reset();
      ahead_off = true;
      return false;
    }
    ahead->stream_end = end;
  } else {
    ahead->pool.wait_idle();
  }
  Ahead& a = *ahead;
  a.next_chunk = chunk_of(target);
  a.end_chunk = adaptive ? (U32)((U64)(std::lower_bound(chunk_point_totals.get(),
                                                        chunk_point_totals.get() + table_chunks + 1, point_count) -
                                       chunk_point_totals.get()))
                         : (U32)((point_count - 1) / chunk_size + 1);
  const U64 first = adaptive ? chunk_point_totals[a.next_chunk] : (U64)a.next_chunk * chunk_size;
  a.front = 0;
  a.in_flight = 0;
  a.front_ready = false;
  a.carried = keep_carry;
  a.delivered = (U32)(target - first);
  fill_ahead();
  return true;
}

// The chunk holding point `target` of a complete table.
U32 LASreadPoint::chunk_of(U64 target) const {
  if (!adaptive) return (U32)(target / chunk_size);
  const U64* totals = chunk_point_totals.get();
  return (U32)((U64)(std::upper_bound(totals, totals + table_chunks + 1, target) - totals) - 1);
}

// Hands chunks to the free slots, reading their bytes here in order.
void LASreadPoint::fill_ahead() {
  Ahead& a = *ahead;
  const U32 slots = (U32)a.slots.size();
  while (a.in_flight < slots && a.next_chunk < a.end_chunk) {
    Ahead::Slot& slot = *a.slots[(a.front + a.in_flight) % slots];
    const U32 c = a.next_chunk++;
    a.in_flight++;
    const U64 start = adaptive ? chunk_point_totals[c] : (U64)c * chunk_size;
    const U64 end = adaptive ? chunk_point_totals[c + 1] : start + chunk_size;
    slot.chunk = c;
    slot.points = (U32)(std::min(end, point_count) - start);
    {
      std::lock_guard<std::mutex> lock(a.mutex);
      slot.done = false;
      slot.ok = false;
    }
    // A chunk whose bytes are not all there is left to decoding in turn.
    const I64 from = chunk_offsets[c], to = chunk_offsets[c + 1];
    bool read = to > from && to <= a.stream_end && to - from <= (I64)U32_MAX;
    if (read) {
      try {
        slot.in.resize((size_t)(to - from));
        read = (stream->tell() == from || stream->seek(from)) && stream->tell() == from;
        if (read) stream->getBytes(slot.in.data(), to - from);
      } catch (...) {
        read = false;
      }
    }
    if (!read) {
      std::lock_guard<std::mutex> lock(a.mutex);
      slot.done = true;
      continue;
    }
    Ahead* owner = ahead.get();
    Ahead::Slot* job = &slot;
    try {
      a.pool.submit([owner, job] {
        job->decode(*owner);
        std::lock_guard<std::mutex> lock(owner->mutex);
        job->done = true;
        owner->finished.notify_all();
      });
    } catch (...) {
      // Not handed over (memory): decoded in turn.
      std::lock_guard<std::mutex> lock(a.mutex);
      slot.done = true;
    }
  }
}

const U8* LASreadPoint::lend_records(const U64 most, U64& got) {
  got = 0;
  if (stream == nullptr || chunk_failed || most == 0) return nullptr;
  if (decoder) return lend_decoded(most, got);
  return stream->lend(point_size, most, got);
}

// Lending before the first read starts the first chunk as read() would, and
// decodes ahead where it can; where it cannot, the chunk is left unstarted
// for read() to start again in turn (the table is read once).
bool LASreadPoint::start_first_chunk_ahead() {
  if (chunk_started || next != Next::CHUNK_START || points_in_chunk != chunk_size) return false;
  if (ahead_off || threads < 2 || !ahead_items || point_count == 0) return false;
  if (!start_chunk()) return false;
  if (chunk_index == 0 && can_go_ahead() && start_ahead(0, 0)) return true;
  // As before the start (the table may have set the first adaptive size).
  chunk_started = false;
  points_in_chunk = chunk_size;
  return false;
}

// A run of records of the front slot, straight from its decoded points. The
// slot is kept until the next call, which recycles it (release_front) before
// anything else: its records stay valid while the caller uses them.
const U8* LASreadPoint::lend_decoded(const U64 most, U64& got) {
  if (layered) return nullptr;
  if (!ahead && !start_first_chunk_ahead()) return nullptr;
  Ahead& a = *ahead;
  if (front_read_out()) release_front();
  if (a.in_flight == 0) return nullptr;
  Ahead::Slot& slot = *a.slots[a.front];
  if (!a.front_ready) {
    std::unique_lock<std::mutex> lock(a.mutex);
    a.finished.wait(lock, [&slot] { return slot.done; });
    a.front_ready = true;
  }
  if (!slot.ok || a.delivered >= slot.points) return nullptr;
  const U64 run = std::min<U64>(most, slot.points - a.delivered);
  const U8* records = slot.out.data() + (size_t)a.delivered * point_size;
  a.delivered += (U32)run;
  got = run;
  return records;
}

// Whether lending handed out the last record of the front slot.
bool LASreadPoint::front_read_out() const {
  const Ahead& a = *ahead;
  if (a.in_flight == 0 || !a.front_ready) return false;
  const Ahead::Slot& slot = *a.slots[a.front];
  return slot.ok && a.delivered == slot.points;
}

// The front slot is read out: it takes the next chunk.
void LASreadPoint::release_front() {
  Ahead& a = *ahead;
  a.delivered = 0;
  a.front_ready = false;
  a.carried = false;
  a.front = (a.front + 1) % (U32)a.slots.size();
  a.in_flight--;
  fill_ahead();
}

bool LASreadPoint::read_ahead(U8* const* point) {
  Ahead& a = *ahead;
  // A slot read out by lending is recycled only now.
  if (front_read_out()) release_front();
  if (a.in_flight == 0) {
    set_error("end-of-file during chunk with index %u", a.next_chunk);
    return false;
  }
  Ahead::Slot& slot = *a.slots[a.front];
  if (!a.front_ready) {
    std::unique_lock<std::mutex> lock(a.mutex);
    a.finished.wait(lock, [&slot] { return slot.done; });
    a.front_ready = true;
  }
  if (!slot.ok) return resume_in_turn(slot.chunk, a.delivered, point);
  if (a.layered)
    deliver_layered(slot.in.data(), slot.out.data(), point);
  else
    chunk_copy(point, slot.out.data() + (size_t)a.delivered * point_size, record_parts.data(), reader_count);
  if (++a.delivered == slot.points) release_front();
  return true;
}

// A layered point decoded ahead. The chunk's first point is its record, as
// the raw readers give it; the bytes of the core block that no record holds
// are then taken as it left them, or, when a seek began inside the chunk, as
// the chunk's first point leaves them in the scratch point that seek decodes
// into; every later point carries them, as the channel states the first
// point seeds do without threads.
void LASreadPoint::deliver_layered(const U8* chunk, const U8* decoded, U8* const* point) {
  Ahead& a = *ahead;
  const RecordPart* parts = record_parts.data();
  if (a.delivered == 0) {
    chunk_copy(point, chunk, parts, reader_count);
    memcpy(a.carry, point[0], LAYERED_CORE_MEMORY);
    a.carried = true;
    return;
  }
  if (!a.carried) {
    chunk_copy(skip_point.data(), chunk, parts, reader_count);
    memcpy(a.carry, skip_point[0], LAYERED_CORE_MEMORY);
    a.carried = true;
  }
  const U8* from = decoded + (size_t)a.delivered * a.stride;
  U8 core[LAYERED_CORE_MEMORY];
  memcpy(core, from, LAYERED_CORE_KEPT);
  carry_unrecorded(core, a.carry);
  memcpy(point[0], core, LAYERED_CORE_MEMORY);
  from += LAYERED_CORE_KEPT;
  for (U32 i = 1; i < reader_count; i++) {
    memcpy(point[i], from, a.kept[i]);
    from += a.kept[i];
  }
}

// A chunk the workers could not decode is decoded in turn from its start,
// and so is everything after it: what goes wrong is found and reported as
// without threads.
bool LASreadPoint::resume_in_turn(U32 chunk, U64 skip, U8* const* point) {
  ahead.reset();
  ahead_off = true;
  decoder->done();
  if (!stream->seek(chunk_offsets[chunk])) {
    set_error("end-of-file during chunk with index %u", chunk);
    chunk_failed = true;
    return false;
  }
  chunk_index = (chunk == 0) ? 0 : chunk - 1;
  chunk_started = chunk > 0;
  chunk_failed = false;
  points_in_chunk = chunk_size;
  next = Next::CHUNK_START;
  for (; skip > 0; skip--)
    if (!read(skip_point.data())) return false;
  return read(point);
}

bool LASreadPoint::grow_chunk_offsets(U64 capacity) {
  // The capacity and its one extra entry must stay countable in 32 bits.
  if (capacity >= U32_MAX) return false;
  I64* grown = (I64*)realloc_las(chunk_offsets.get(), (capacity + 1) * sizeof(I64));
  if (!grown) return false;
  // realloc has freed or kept the old block: it is given up, not freed.
  (void)chunk_offsets.release();
  chunk_offsets.reset(grown);
  table_chunks = (U32)capacity;
  return true;
}

void LASreadPoint::release_tables() {
  chunk_offsets.reset();
  chunk_point_totals.reset();
  table_chunks = 0;
  known_chunks = 0;
  table_complete = false;
  sizes_from_chunks = false;
  table_position = -1;
  table_field = -1;
  table_follows = false;
}

// The chunk table, with the stream at the first byte of the point data: an
// i64 with the table's position (-1: it is in the last 8 bytes of the stream),
// then the chunks, then at that position version 0, the chunk count and the
// coded point counts (adaptive chunks) and byte counts of the chunks.
bool LASreadPoint::read_chunk_table() {
  release_tables();
  I64 chunk_table_start;
  try {
    stream->get64bitsLE((U8*)&chunk_table_start);
  } catch (int) {
    return false;
  }
  const I64 chunks_start = stream->tell();
  table_field = chunk_table_start;

  // The writer never came back to fill in the position.
  if (chunk_table_start + 8 == chunks_start) return start_without_chunk_table(chunks_start);

  // The table cannot be reached: fixed chunks are found while reading, and
  // so are layered chunks of any size, which carry their point count.
  if (!stream->isSeekable()) {
    if (adaptive && !layered) {
      set_error("VMB file of chunks of variable size read from a stream: such a file must be given by name");
      return false;
    }
    table_chunks = 0;
    known_chunks = 0;
    sizes_from_chunks = adaptive;
    table_follows = true;
    if (chunk_table_start >= chunks_start) table_position = chunk_table_start;
    return true;
  }

  if (chunk_table_start == -1 && !read_appended_table_position(chunk_table_start)) return false;

  bool count_read = false;
  U32 decoded = 0;
  try {
    decode_chunk_table(chunks_start, chunk_table_start, count_read, decoded);
  } catch (int) {
    decoder->done();
    if (!recover_chunk_table(chunks_start, chunk_table_start, count_read, decoded)) return false;
  }
  return stream->seek(chunks_start);
}

// Only the first chunk is known; fixed chunks find the others while reading.
bool LASreadPoint::start_without_chunk_table(I64 chunks_start) {
  if (adaptive) {
    set_error("compressor was interrupted before writing adaptive chunk table of VMB file");
    return false;
  }
  if (!grow_chunk_offsets(TABLE_GROWTH)) return false;
  chunk_offsets[0] = chunks_start;
  known_chunks = 1;
  set_warning("compressor was interrupted before writing chunk table of VMB file");
  return true;
}

// A writer that could not seek back put the table's position in the last 8
// bytes of the stream.
bool LASreadPoint::read_appended_table_position(I64& chunk_table_start) {
  try {
    if (!stream->seekEnd(8)) return false;
    stream->get64bitsLE((U8*)&chunk_table_start);
  } catch (int) {
    return false;
  }
  return true;
}

// Fills the chunk offsets (and point totals of adaptive chunks) from the table
// at `chunk_table_start`. Throws at the first damage; `count_read` and
// `decoded` then tell the recovery how far it came.
void LASreadPoint::decode_chunk_table(I64 chunks_start, I64 chunk_table_start, bool& count_read, U32& decoded) {
  // A table before the chunks, or one announcing more chunks than there are
  // bytes for (each begins with a raw point), is not trusted.
  if (chunk_table_start < chunks_start) throw CHUNK_CORRUPT;
  if (!stream->seek(chunk_table_start) || stream->tell() != chunk_table_start) throw CHUNK_CORRUPT;
  U32 version;
  stream->get32bitsLE((U8*)&version);
  if (version != 0) throw CHUNK_CORRUPT;
  U32 count;
  stream->get32bitsLE((U8*)&count);
  if ((U64)count > (U64)(chunk_table_start - chunks_start) / std::max(point_size, 1u)) throw CHUNK_CORRUPT;
  if (adaptive) {
    chunk_point_totals.reset((U64*)malloc_las(((U64)count + 1) * sizeof(U64)));
    if (!chunk_point_totals) throw CHUNK_CORRUPT;
    chunk_point_totals[0] = 0;
  }
  if (!grow_chunk_offsets(count)) throw CHUNK_CORRUPT;
  chunk_offsets[0] = chunks_start;
  known_chunks = 1;
  count_read = true;
  if (count > 0) {
    decoder->init(stream, true);
    IntegerCompressor ic(decoder.get(), 32, 2, 8, 0);
    if (!ic.initDecompressor()) throw CHUNK_CORRUPT;
    I32 last_points = 0, last_bytes = 0;
    for (U32 i = 1; i <= count; i++) {
      if (adaptive) {
        last_points = ic.decompress((i > 1) ? last_points : 0, 0);
        chunk_point_totals[i] = chunk_point_totals[i - 1] + (U32)last_points;
      }
      last_bytes = ic.decompress((i > 1) ? last_bytes : 0, 1);
      // Byte counts are unsigned 32-bit; a chunk of no bytes is no chunk.
      chunk_offsets[i] = chunk_offsets[i - 1] + (U32)last_bytes;
      if (last_bytes == 0) throw CHUNK_CORRUPT;
      known_chunks++;
      decoded = i;
    }
    decoder->done();
  }
  table_complete = true;
}

// A damaged or missing table: adaptive chunks cannot be found without it;
// fixed chunks keep the entries decoded before the damage and find the rest
// while reading. The warning tells what the stream's length suggests.
bool LASreadPoint::recover_chunk_table(I64 chunks_start, I64 chunk_table_start, bool count_read, U32 decoded) {
  chunk_point_totals.reset();
  table_complete = false;
  if (adaptive) {
    if (layered) return walk_layered_chunks(chunks_start, chunk_table_start);
    set_error("chunk table of VMB file of chunks of variable size is damaged");
    return false;
  }
  if (!count_read) {
    chunk_offsets.reset();
    if (!grow_chunk_offsets(TABLE_GROWTH)) return false;
    chunk_offsets[0] = chunks_start;
    known_chunks = 1;
  } else {
    known_chunks = decoded + 1;
  }
  return read_without_table(chunks_start, chunk_table_start);
}

// Layered chunks of any size say how many points they hold: without their
// table they are found one after the other, as a stream gives them.
bool LASreadPoint::walk_layered_chunks(I64 chunks_start, I64 chunk_table_start) {
  release_tables();
  sizes_from_chunks = true;
  return read_without_table(chunks_start, chunk_table_start);
}

// The chunks of a file whose table cannot be read are read as a stream reads
// them: they must end where the first field says the table begins, or where
// a table that lists them follows (checked at the end). The warning tells
// what the stream's length suggests.
bool LASreadPoint::read_without_table(I64 chunks_start, I64 chunk_table_start) {
  table_follows = true;
  if (chunk_table_start >= chunks_start) table_position = chunk_table_start;
  if (!stream->seekEnd(0)) return false;
  warn_of_damaged_table(chunk_table_start, stream->tell());
  return true;
}

// What the stream's length (-1: more bytes follow the table's start) tells of
// a table that cannot be read at `chunk_table_start`. A warning given first
// (where a file read by name found its table damaged) stands.
void LASreadPoint::warn_of_damaged_table(I64 chunk_table_start, I64 length) {
  if (warning_text) return;
  if (length < 0 || chunk_table_start < length)
    set_warning("corrupt chunk table");
  else if (chunk_table_start == length)
    set_warning("chunk table is missing. improper use of VMB compressor?");
  else
    set_warning("chunk table and %lld bytes are missing. VMB file truncated during copy or transfer?",
                (long long)(chunk_table_start - length));
}

void LASreadPoint::set_error(const char* format, ...) {
  if (!error_text) error_text = std::make_unique<char[]>(TEXT_SIZE);
  va_list args;
  va_start(args, format);
  vsnprintf(error_text.get(), TEXT_SIZE, format, args);
  va_end(args);
}

void LASreadPoint::set_warning(const char* format, ...) {
  if (!warning_text) warning_text = std::make_unique<char[]>(TEXT_SIZE);
  va_list args;
  va_start(args, format);
  vsnprintf(warning_text.get(), TEXT_SIZE, format, args);
  va_end(args);
}
