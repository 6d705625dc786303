// The point writer driver (see laswritepoint.hpp): raw records, chunks and
// the chunk table.
#include "compressor/laswritepoint.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "compressor/arithmeticencoder.hpp"
#include "compressor/integercompressor.hpp"
#include "compressor/lasitemcompressed_v3.hpp"
#include "compressor/laswriteitemraw.hpp"
#include "core/bytestreamout_array.hpp"
#include "core/lasthreadpool.hpp"

namespace {

constexpr U32 FIRST_TABLE_CAPACITY = 1024;
// Chunks being encoded per thread.
constexpr U32 AHEAD_PER_THREAD = 2;

// The first room for the points a slot gathers: 4096 points, or as many as
// 1 MiB holds when points are long (records of up to 64 KiB); it then
// doubles, so memory follows the points given, not the chunk size.
size_t first_gathered_bytes(size_t stride) {
  const size_t points = std::clamp<size_t>(((size_t)1 << 20) / std::max<size_t>(stride, 1), 1, 4096);
  return points * stride;
}

template <class Writer>
std::unique_ptr<LASwriteItemRaw> make_writer() {
  return std::make_unique<Writer>();
}

// realloc frees the old block when it moves it and keeps it when it fails, so
// the owner lets go of it only on success.
template <class Table>
bool resize_table(Table& table, U64 entries) {
  U32* moved = (U32*)realloc_las(table.get(), entries * sizeof(U32));
  if (moved == nullptr) return false;
  (void)table.release();
  table.reset(moved);
  return true;
}

std::unique_ptr<LASwriteItemRaw> make_raw_writer(const LASitem& item) {
  const bool le = Endian::IS_LITTLE_ENDIAN;
  switch (item.type) {
    case LASitem::POINT10:
      return le ? make_writer<LASwriteItemRaw_POINT10_LE>() : make_writer<LASwriteItemRaw_POINT10_BE>();
    case LASitem::GPSTIME11:
      return le ? make_writer<LASwriteItemRaw_GPSTIME11_LE>() : make_writer<LASwriteItemRaw_GPSTIME11_BE>();
    case LASitem::RGB12:
    case LASitem::RGB14:
      return le ? make_writer<LASwriteItemRaw_RGB12_LE>() : make_writer<LASwriteItemRaw_RGB12_BE>();
    case LASitem::RGBNIR14:
      return le ? make_writer<LASwriteItemRaw_RGBNIR14_LE>() : make_writer<LASwriteItemRaw_RGBNIR14_BE>();
    case LASitem::WAVEPACKET13:
    case LASitem::WAVEPACKET14:
      return le ? make_writer<LASwriteItemRaw_WAVEPACKET13_LE>() : make_writer<LASwriteItemRaw_WAVEPACKET13_BE>();
    case LASitem::POINT14:
      return le ? make_writer<LASwriteItemRaw_POINT14_LE>() : make_writer<LASwriteItemRaw_POINT14_BE>();
    case LASitem::BYTE:
    case LASitem::BYTE14:
      return std::make_unique<LASwriteItemRaw_BYTE>(item.size);
  }
  return nullptr;
}

}  // namespace

// The chunks being encoded: a ring of slots, each with its own encoder and
// item writers; one slot gathers the points of the current chunk, the ones
// before it are with the pool and are written out oldest first.
struct LASwritePoint::Ahead : AheadPointShape {
  struct Slot {
    U32 points = 0;
    std::vector<U8> in;  // the chunk's points (see Ahead::stride)
    std::unique_ptr<ByteStreamOutArrayLE> out;
    bool ok = false;    // written by the worker before it sets `done`
    bool done = false;  // guarded by the mutex
    std::unique_ptr<ArithmeticEncoder> encoder;
    std::vector<std::unique_ptr<LASwriteItemRaw>> raw;
    std::vector<std::unique_ptr<LASwriteItemCompressed>> coded;
    std::vector<U8> scratch;  // the items' memory
    std::vector<U8*> items;

    void encode(const Ahead& shape);
    // Point p of the chunk into the items' memory.
    void take(U32 p, const Ahead& shape);
  };

  // A gathered point: of each item the part of its memory that its coders
  // read, as the shape says: the record bytes, or a layered core block up to
  // the GPS time.
  Ahead(U32 threads, AheadPointShape shape) : AheadPointShape(std::move(shape)), pool(threads) {}

  std::mutex mutex;
  std::condition_variable finished;
  std::vector<std::unique_ptr<Slot>> slots;
  U32 front = 0;      // the oldest slot with the pool
  U32 in_flight = 0;  // slots with the pool, not yet written out
  // Last, so that it ends (finishing its tasks) before the slots go.
  LASthreadpool pool;

  Slot& filling() { return *slots[(front + in_flight) % slots.size()]; }
};

void LASwritePoint::Ahead::Slot::take(U32 p, const Ahead& shape) {
  const U8* from = in.data() + (size_t)p * shape.stride;
  for (U32 i = 0; i < (U32)items.size(); i++) {
    memcpy(items[i], from, shape.kept[i]);
    from += shape.kept[i];
  }
}

// Encodes one chunk as write() and close_chunk() do in turn: the first point
// raw, seeding the coders, the rest through them, then the end of the code
// (a layered chunk ends with its point count and the items' streams).
void LASwritePoint::Ahead::Slot::encode(const Ahead& shape) {
  ok = false;
  const U32 count = (U32)items.size();
  try {
    out = std::make_unique<ByteStreamOutArrayLE>((I64)((size_t)points * shape.stride / 2 + 4096));
    U32 context = 0;
    take(0, shape);
    for (U32 i = 0; i < count; i++) {
      raw[i]->init(out.get());
      if (!raw[i]->write(items[i], context)) return;
      coded[i]->init(items[i], context);
    }
    if (!encoder->init(out.get())) return;
    for (U32 p = 1; p < points; p++) {
      take(p, shape);
      context = 0;
      for (U32 i = 0; i < count; i++)
        if (!coded[i]->write(items[i], context)) return;
    }
    if (shape.layered) {
      if (!out->put32bitsLE((const U8*)&points)) return;
      for (U32 i = 0; i < count; i++)
        if (!coded[i]->chunk_sizes()) return;
      for (U32 i = 0; i < count; i++)
        if (!coded[i]->chunk_bytes()) return;
    } else {
      encoder->done();
    }
    // The encoder does not look at its writes: bytes that found no room
    // (memory) leave the stream broken.
    ok = !out->isBroken();
  } catch (...) {
    ok = false;
  }
}

LASwritePoint::LASwritePoint() : coded_writer_maker(make_item_writer), threads(las_thread_count()) {}

LASwritePoint::~LASwritePoint() = default;

bool LASwritePoint::setup(const U32 num_items, const LASitem* items, const Vembra* vembra) {
  if (num_items == 0 || items == nullptr) return false;
  if (vembra && (num_items != vembra->num_items || items != vembra->items)) return false;
  if (!raw_writers.empty() || encoder) return false;  // set up once
  if (vembra && vembra->compressor != Vembra::NONE) {
    if (vembra->coder != 0) return false;
    encoder = std::make_unique<ArithmeticEncoder>();
    layered = (vembra->compressor == Vembra::LAYERED_CHUNKED);
  }
  writer_count = num_items;
  next = Next::CHUNK_START;
  chunk_size = U32_MAX;
  for (U32 i = 0; i < num_items; i++) {
    raw_writers.push_back(make_raw_writer(items[i]));
    if (!raw_writers.back()) return false;
  }
  if (!encoder) return true;

  // Items whose memory is their record bytes are gathered as records;
  // layered ones as the part of their memory their coders read. The layered
  // coders of the table reach their streams through the encoder they are
  // given, which a worker's own encoder then serves.
  item_list.assign(items, items + num_items);
  point_size = 0;
  for (U32 i = 0; i < num_items; i++) point_size += items[i].size;
  ahead_items = Endian::IS_LITTLE_ENDIAN && items_go_ahead(items, num_items, layered) &&
                (!layered || coded_writer_maker == make_item_writer);
  for (U32 i = 0; i < num_items; i++) {
    coded_writers.emplace_back(coded_writer_maker(items[i], encoder.get()));
    if (!coded_writers.back()) return false;
  }
  if (vembra->compressor != Vembra::POINTWISE) {
    chunked = true;
    if (vembra->chunk_size != 0) chunk_size = vembra->chunk_size;
    points_in_chunk = 0;
    offset_field_pending = true;
  }
  return true;
}

bool LASwritePoint::init(ByteStreamOut* stream) {
  if (!stream) return false;
  this->stream = stream;
  if (offset_field_pending) {
    // A placeholder that points at itself (or -1 when it cannot be patched),
    // replaced by the table's position when the table is written.
    offset_field_pending = false;
    table_chunks = 0;
    offset_field_position = stream->isSeekable() ? stream->tell() : -1;
    if (!stream->put64bitsLE((const U8*)&offset_field_position)) return false;
    chunk_start = stream->tell();
  }
  for (auto& writer : raw_writers) writer->init(stream);
  next = encoder ? Next::CHUNK_START : Next::RAW;
  return true;
}

// A write or a chunk's end that throws (memory) may leave part of a chunk in
// the stream: the output fails rather than closing over it.
bool LASwritePoint::write(const U8* const* point) {
  try {
    if (ahead) return write_ahead(point);
    if (!ahead_tried) {
      ahead_tried = true;
      if (start_ahead()) return write_ahead(point);
    }
    return write_in_turn(point);
  } catch (...) {
    lost_chunk = true;
    throw;
  }
}

bool LASwritePoint::write_in_turn(const U8* const* point) {
  U32 context = 0;
  if (points_in_chunk == chunk_size) {
    if (encoder && chunked && !close_chunk_in_turn()) return false;
    points_in_chunk = 1;
  } else {
    points_in_chunk++;
  }

  if (next == Next::CODED) {
    for (U32 i = 0; i < writer_count; i++)
      if (!coded_writers[i]->write(point[i], context)) return false;
    return true;
  }
  if (next == Next::RAW) {
    for (U32 i = 0; i < writer_count; i++)
      if (!raw_writers[i]->write(point[i], context)) return false;
    return true;
  }
  // The first point of a chunk goes out raw and seeds every coder.
  for (U32 i = 0; i < writer_count; i++) {
    if (!raw_writers[i]->write(point[i], context)) return false;
    coded_writers[i]->init(point[i], context);
  }
  next = Next::CODED;
  return encoder->init(stream);
}

bool LASwritePoint::chunk() {
  if (!chunked || chunk_size != U32_MAX || offset_field_pending) return false;
  try {
    if (ahead) return ahead->filling().points == 0 || hand_out();
    if (points_in_chunk == 0) return true;
    if (!close_chunk_in_turn()) return false;
  } catch (...) {
    lost_chunk = true;
    throw;
  }
  points_in_chunk = 0;
  return true;
}

// A chunk that could not be closed or written out whole is lost: the points
// after it would be found in the wrong chunk, so the output fails.
bool LASwritePoint::close_chunk_in_turn() {
  if (close_chunk() && add_chunk_to_table(points_in_chunk) && init(stream)) return true;
  lost_chunk = true;
  return false;
}

// Called where the output closes (and from destructors): memory the last
// chunks or the table cannot get fails the output instead of throwing.
bool LASwritePoint::done() {
  try {
    return finish();
  } catch (const std::bad_alloc&) {
    lost_chunk = true;
    return false;
  }
}

bool LASwritePoint::finish() {
  if (lost_chunk) return false;
  if (ahead) return finish_ahead() && !lost_chunk && write_chunk_table();
  if (next == Next::CODED) {
    if (!close_chunk()) return false;
    if (!chunked) return true;
    if (points_in_chunk != 0 && !add_chunk_to_table(points_in_chunk)) return false;
    return write_chunk_table();
  }
  if (!chunked || next == Next::RAW) return true;
  if (offset_field_pending) return false;  // never attached to a stream
  return write_chunk_table();
}

// Layered chunks end with their point count and every item's field streams;
// pointwise chunks with the end of their code.
bool LASwritePoint::close_chunk() {
  if (layered) {
    if (!stream->put32bitsLE((const U8*)&points_in_chunk)) return false;
    for (auto& writer : coded_writers)
      if (!writer->chunk_sizes()) return false;
    for (auto& writer : coded_writers)
      if (!writer->chunk_bytes()) return false;
  } else {
    encoder->done();
  }
  return true;
}

// Doubles the table; false when it cannot grow (memory, or 2^32 - 1 chunks,
// where the count field is full). A table that failed to grow keeps its entries.
bool LASwritePoint::grow_chunk_table() {
  U64 capacity = table_capacity ? 2 * (U64)table_capacity : FIRST_TABLE_CAPACITY;
  if (capacity > U32_MAX) capacity = U32_MAX;
  if (capacity == table_capacity) return false;
  if (chunk_size == U32_MAX && !resize_table(chunk_point_counts, capacity)) return false;
  if (!resize_table(chunk_byte_counts, capacity)) return false;
  table_capacity = (U32)capacity;
  return true;
}

bool LASwritePoint::add_chunk_to_table(U32 points) {
  if (table_chunks == table_capacity && !grow_chunk_table()) return false;
  const I64 position = stream->tell();
  // The table holds 32-bit byte counts: a longer chunk could not be found again.
  if (position - chunk_start < 0 || position - chunk_start > (I64)U32_MAX) return false;
  if (chunk_size == U32_MAX) chunk_point_counts.get()[table_chunks] = points;
  chunk_byte_counts.get()[table_chunks] = (U32)(position - chunk_start);
  chunk_start = position;
  table_chunks++;
  return true;
}

bool LASwritePoint::write_chunk_table() {
  const I64 position = stream->tell();
  if (offset_field_position != -1) {
    if (!stream->seek(offset_field_position)) return false;
    if (!stream->put64bitsLE((const U8*)&position)) return false;
    if (!stream->seek(position)) return false;
  }
  const U32 version = 0;
  if (!stream->put32bitsLE((const U8*)&version)) return false;
  if (!stream->put32bitsLE((const U8*)&table_chunks)) return false;
  if (table_chunks > 0) {
    if (!encoder->init(stream)) return false;
    IntegerCompressor ic(encoder.get(), 32, 2, 8, 0);
    if (!ic.initCompressor()) return false;
    const U32* points = chunk_point_counts.get();
    const U32* bytes = chunk_byte_counts.get();
    for (U32 i = 0; i < table_chunks; i++) {
      if (chunk_size == U32_MAX) ic.compress(i ? (I32)points[i - 1] : 0, (I32)points[i], 0);
      ic.compress(i ? (I32)bytes[i - 1] : 0, (I32)bytes[i], 1);
    }
    encoder->done();
  }
  if (offset_field_position == -1) return stream->put64bitsLE((const U8*)&position);
  return true;
}

// Encoding on worker threads needs chunks, items whose memory is their record
// bytes, an attached stream and threads to spare.
bool LASwritePoint::start_ahead() {
  if (threads < 2 || !encoder || !chunked || !ahead_items || !stream || offset_field_pending) return false;
  // Slots or threads that cannot be had (memory, the process's limits) leave
  // the chunks to encoding in turn.
  try {
    return make_ahead();
  } catch (const std::exception&) {
    return false;
  }
}

bool LASwritePoint::make_ahead() {
  auto made = std::make_unique<Ahead>(threads, AheadPointShape(item_list, layered));
  for (U32 s = 0; s < threads * AHEAD_PER_THREAD; s++) {
    auto slot = std::make_unique<Ahead::Slot>();
    slot->encoder = std::make_unique<ArithmeticEncoder>();
    for (U32 i = 0; i < writer_count; i++) {
      slot->raw.push_back(make_raw_writer(item_list[i]));
      slot->coded.emplace_back(coded_writer_maker(item_list[i], slot->encoder.get()));
      if (!slot->raw.back() || !slot->coded.back()) return false;
    }
    slot->scratch.assign(made->memory_bytes, 0);
    for (U32 i = 0, offset = 0; i < writer_count; i++) {
      slot->items.push_back(slot->scratch.data() + offset);
      offset += made->memory[i];
    }
    made->slots.push_back(std::move(slot));
  }
  ahead = std::move(made);
  return true;
}

bool LASwritePoint::write_ahead(const U8* const* point) {
  Ahead& a = *ahead;
  Ahead::Slot& slot = a.filling();
  const size_t at = (size_t)slot.points * a.stride;
  if (slot.in.size() < at + a.stride) {
    try {
      slot.in.resize(std::max(2 * at, first_gathered_bytes(a.stride)));
    } catch (...) {
      return give_way() && write_in_turn(point);
    }
  }
  U8* to = slot.in.data() + at;
  for (U32 i = 0; i < writer_count; i++) {
    memcpy(to, point[i], a.kept[i]);
    to += a.kept[i];
  }
  slot.points++;
  if (slot.points == chunk_size) return hand_out();
  return true;
}

// Gives the gathered chunk to the pool; when every slot is taken, the oldest
// is written out to free one.
bool LASwritePoint::hand_out() {
  Ahead& a = *ahead;
  Ahead::Slot* job = &a.filling();
  {
    std::lock_guard<std::mutex> lock(a.mutex);
    job->done = false;
  }
  a.in_flight++;
  Ahead* owner = &a;
  try {
    a.pool.submit([owner, job] {
      job->encode(*owner);
      std::lock_guard<std::mutex> lock(owner->mutex);
      job->done = true;
      owner->finished.notify_all();
    });
  } catch (...) {
    // Not handed over (memory): encoded in turn when its turn comes.
    std::lock_guard<std::mutex> lock(a.mutex);
    job->ok = false;
    job->done = true;
  }
  if (a.in_flight == a.slots.size()) return write_front();
  return true;
}

bool LASwritePoint::write_front() {
  Ahead& a = *ahead;
  const U32 s = a.front;
  Ahead::Slot& slot = *a.slots[s];
  {
    std::unique_lock<std::mutex> lock(a.mutex);
    a.finished.wait(lock, [&slot] { return slot.done; });
  }
  a.front = (a.front + 1) % (U32)a.slots.size();
  a.in_flight--;
  const U32 points = slot.points;
  // A chunk the worker could not encode (memory) is encoded here, in turn:
  // the same bytes.
  if (!slot.ok) {
    slot.out.reset();
    const bool encoded = encode_in_turn(s, true);
    slot.points = 0;
    return encoded;
  }
  slot.points = 0;
  const I64 bytes = slot.out->getSize();
  const bool written =
      bytes <= (I64)U32_MAX && stream->putBytes(slot.out->getData(), (U32)bytes) && add_chunk_to_table(points);
  slot.out.reset();
  if (!written) lost_chunk = true;
  return written;
}

// The points gathered in slot s, through the writers of this thread; a
// `whole` chunk is closed after them, else the chunk goes on in turn.
bool LASwritePoint::encode_in_turn(U32 s, bool whole) {
  Ahead::Slot& slot = *ahead->slots[s];
  for (U32 p = 0; p < slot.points; p++) {
    slot.take(p, *ahead);
    if (!write_in_turn(slot.items.data())) {
      lost_chunk = true;
      return false;
    }
  }
  if (!whole || points_in_chunk == 0) return true;
  if (!close_chunk_in_turn()) return false;
  points_in_chunk = 0;
  return true;
}

// The slots cannot take more points (memory): the chunks with the workers are
// written out, the one being gathered goes on in turn, and so does the rest.
bool LASwritePoint::give_way() {
  while (ahead->in_flight > 0)
    if (!write_front()) return false;
  const bool encoded = encode_in_turn((ahead->front + ahead->in_flight) % (U32)ahead->slots.size(), false);
  ahead.reset();
  return encoded;
}

// Hands out the last chunk and writes out every chunk still with the pool.
bool LASwritePoint::finish_ahead() {
  if (ahead->filling().points > 0 && !hand_out()) return false;
  while (ahead->in_flight > 0)
    if (!write_front()) return false;
  return true;
}
