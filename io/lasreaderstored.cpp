// The stored reader: the first pass copies each point of the inner reader into
// a LAS stream in a file of the temporary folder, every later pass reads that
// stream back through a LAS reader of its own.
#include "io/lasreaderstored.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "compressor/lasitemcodertable.hpp"
#include "core/bytestreamin_file.hpp"
#include "formats/lasreader_las.hpp"
#include "formats/laswriter_las.hpp"
#include "io/lasreadermerged.hpp"

namespace {

constexpr I32 STORED_CHUNK_SIZE = 50000;

// Compressed where every item of the point has a coder to write it: chunked
// for the formats up to 5, layered above. Anything else is stored as plain
// records, which restore the points just as exactly.
U32 stored_compressor(const LASheader& header) {
  Vembra vembra;
  U8 point_type = header.point_data_format & 0x3F;
  if (header.compressor && header.compressor->num_items && header.compressor->items) {
    if (!vembra.setup(header.compressor->num_items, header.compressor->items, Vembra::NONE)) return Vembra::NONE;
    vembra.is_standard(&point_type);
  } else {
    U16 num_items = 0;
    LASitem* list = nullptr;
    if (!vembra.setup(&num_items, &list, point_type, header.point_data_record_length)) return Vembra::NONE;
    const std::unique_ptr<LASitem[]> items(list);
    vembra.setup(num_items, items.get(), Vembra::NONE);
  }
  const U16 compressor = (point_type <= 5) ? Vembra::POINTWISE_CHUNKED : Vembra::LAYERED_CHUNKED;
  vembra.compressor = compressor;
  if (!vembra.request_version(Vembra::get_default_version(point_type, header.version_major, header.version_minor)))
    return Vembra::NONE;
  for (U32 i = 0; i < vembra.num_items; i++) {
    const LASitemCoderRow* row = find_item_coder((LASitem::Type)vembra.items[i].type, vembra.items[i].version);
    if (row == nullptr || row->make_writer == nullptr) return Vembra::NONE;
  }
  return compressor;
}

I64 announced_points(const LASheader& header) {
  return header.number_of_point_records ? (I64)header.number_of_point_records
                                        : (I64)std::min<U64>(header.extended_number_of_point_records, I64_MAX);
}

}  // namespace

// The pass ends before the streams it reads or writes go.
LASreaderStored::~LASreaderStored() { end_pass(); }

void LASreaderStored::set_filter(LASfilter* filter) {
  if (lasreader) lasreader->set_filter(filter);
}

void LASreaderStored::set_transform(LAStransform* transform) {
  if (lasreader) lasreader->set_transform(transform);
}

bool LASreaderStored::inside_tile(const F32 ll_x, const F32 ll_y, const F32 size) {
  return lasreader ? lasreader->inside_tile(ll_x, ll_y, size) : false;
}

bool LASreaderStored::inside_circle(const F64 center_x, const F64 center_y, const F64 radius) {
  return lasreader ? lasreader->inside_circle(center_x, center_y, radius) : false;
}

bool LASreaderStored::inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y) {
  return lasreader ? lasreader->inside_rectangle(min_x, min_y, max_x, max_y) : false;
}

I64 LASreaderStored::stored_bytes() const {
  if (store == nullptr) return 0;
  if (streamout) {
    flush_blocked(streamout.get());
    streamout->flush_file();
  }
  struct stat info;
  return fstat(fileno(store.get()), &info) == 0 ? (I64)info.st_size : 0;
}

// The name of the input in messages: standard input has none.
static const char* input_name(const LASreadOpener* opener) {
  const char* name = opener ? opener->get_file_name() : nullptr;
  return name ? name : "stdin";
}

void LASreaderStored::store_failure() {
  // Once: the writer may find the store refused again as it gives up.
  if (store_failed) return;
  store_failed = true;
  const int error = streamout ? streamout->get_error() : 0;
  laserror("cannot store the points of '%s' for the next pass: %s", input_name(opener),
           las_held_write_failure(error).c_str());
}

bool LASreaderStored::open(LASreader* lasreader, bool store_first) {
  if (lasreader == nullptr) {
    laserror("no lasreader");
    return false;
  }
  this->lasreader.reset(lasreader);
  // The inner reader keeps its own attribute arrays for the points it reads.
  header.take_over(lasreader->header, true);
  // The tool asks the reader it holds which points to leave alone.
  set_ignore(lasreader->get_ignore());
  if (!las_init_point_for_header(point, header)) return false;

  const I64 expected = announced_points(header);
  // A writer still open on the old store finishes before the store (and the
  // EVLRs it writes at close) goes.
  laswriterlas.reset();
  trailing.clean();
  streamin.reset();
  streamout.reset();
  store.reset();
  std::string failure;
  const int held = las_make_held_file(failure);
  store.reset(held < 0 ? nullptr : fdopen(held, "w+b"));
  if (store == nullptr) {
    if (held >= 0) close(held);
    laserror("cannot store the points of '%s' for the next pass: %s", input_name(opener),
             held < 0 ? failure.c_str() : strerror(errno));
    return false;
  }
  streamout.reset(blocked_file_stream(store.get()));

  // Owned plainly until it is open: a writer that never opened has nothing to
  // close. The store is this reader's, also when the writer refuses the header.
  auto writer = std::make_unique<LASwriterLAS>();
  writer->delete_stream = false;
  // The writer's errors would name no file: the store is said as a held
  // stream is, by its input, folder and cause.
  writer->report_refused = [this] { store_failure(); };
  // Written with no count, so that closing records exactly the points stored,
  // however many the input announced.
  const U32 legacy_count = header.number_of_point_records;
  const U64 extended_count = header.extended_number_of_point_records;
  header.number_of_point_records = 0;
  header.extended_number_of_point_records = 0;
  const bool opened = writer->open(streamout.get(), &header, stored_compressor(header), 0, STORED_CHUNK_SIZE);
  header.number_of_point_records = legacy_count;
  header.extended_number_of_point_records = extended_count;
  if (!opened) {
    writer.reset();
    laserror("opening laswriterlas to streamoutarray");
    return false;
  }
  laswriterlas.reset(writer.release());
  store_failed = false;

  points_expected = points_expected_at_open = expected;
  points_read = 0;
  // A count no pass can take as it stands (an input that claims more points
  // than a tool counts) is only a claim: the points are stored first, so
  // that every pass, the first included, has the count of those there are.
  return (store_first || expected > (I64)U32_MAX) ? store_all() : true;
}

bool LASreaderStored::store_all() {
  while (lasreader->read_point()) {
    point = lasreader->point;
    if (!laswriterlas->write_point(&point) || streamout->get_error() != 0) {
      store_failure();
      return false;
    }
    laswriterlas->update_inventory(&point);
    points_read++;
  }
  // The stored header takes the counts and bounds of the points stored.
  if (!laswriterlas->update_header(&header, true)) {
    store_failed = true;
    return false;
  }
  const I64 stored = points_read;
  if (!replay()) return false;
  points_expected = points_expected_at_open = stored;
  return true;
}

void LASreaderStored::finish_writer() {
  // The compressed points reach the store as the writer finishes them: a
  // store that takes no more is found there (and reported, store_failure).
  if (laswriterlas == nullptr) return;
  if (laswriterlas->close(true) == 0) store_failed = true;
  // Closed: deleted without closing again.
  delete laswriterlas.release();
}

// EVLRs behind the points of an input that cannot seek are read once its
// points are, and stored behind the stored points, where every later pass
// finds them as in a file.
void LASreaderStored::store_trailing_evlrs() {
  LASreaderLAS* las = dynamic_cast<LASreaderLAS*>(lasreader.get());
  if (las == nullptr || laswriterlas == nullptr || store_failed || !las->read_trailing_evlrs()) return;
  LASheader& inner = las->header;
  if (inner.number_of_extended_variable_length_records == 0 || inner.evlrs == nullptr) return;
  // They outlive the writer, which writes them when it closes.
  trailing.evlrs = inner.evlrs;
  trailing.number_of_extended_variable_length_records = inner.number_of_extended_variable_length_records;
  inner.evlrs = nullptr;
  inner.number_of_extended_variable_length_records = 0;
  if (!laswriterlas->add_evlrs_at_close(trailing.evlrs, trailing.number_of_extended_variable_length_records)) {
    LASMessage(WARNING, "the %u EVLRs behind the points of the input cannot be stored. they are lost",
               trailing.number_of_extended_variable_length_records);
  }
}

bool LASreaderStored::read_point_default() {
  if (lasreader) {
    if (lasreader->read_point()) {
      point = lasreader->point;
      // A write the file refused (no space left) is known at once, before the
      // writer would report it without the input's name when it closes.
      if (laswriterlas && !store_failed && (!laswriterlas->write_point(&point) || streamout->get_error() != 0)) {
        // A second pass over part of the points would be a wrong result.
        store_failure();
      }
      points_read++;
      return true;
    }
    store_trailing_evlrs();
    lasreader.reset();
  }
  finish_writer();
  point.reset();
  return false;
}

void LASreaderStored::end_pass() {
  lasreader.reset();
  finish_writer();
}

void LASreaderStored::close(const bool) {
  if (!first_pass_pending()) end_pass();
}

bool LASreaderStored::reopen() {
  if (store_failed) return false;
  if (first_pass_pending()) {
    // A tool that writes in one pass reads the input then; but EVLRs behind
    // the points of a stream would come after its header was written. The
    // points are stored now, so that the header of the pass has them.
    const LASreaderLAS* las = dynamic_cast<const LASreaderLAS*>(lasreader.get());
    if (las == nullptr || !las->has_trailing_evlrs()) return true;
    while (read_point_default()) {
    }
    if (store_failed) return false;
  }
  return replay();
}

bool LASreaderStored::replay() {
  // Whatever pass ran last ends here; the first one finishes the store.
  end_pass();
  if (streamin) {
    streamin->seek(0);
  } else {
    if (streamout == nullptr) {
      laserror("no streamoutarray");
      return false;
    }
    // What the writer left in the stream's buffer goes to the file first.
    if (!flush_blocked(streamout.get()) || !streamout->flush_file()) {
      store_failure();
      return false;
    }
    if (stored_bytes() == 0) {
      laserror("nothing stored in streamoutarray");
      return false;
    }
    streamout.reset();
    if (fseeko(store.get(), 0, SEEK_SET) != 0) {
      laserror("nothing stored in streamoutarray");
      return false;
    }
    streamin = file_stream(store.get(), LAS_IO_IBUFFER_SIZE);
  }
  auto reader = std::make_unique<LASreaderLAS>(opener);
  reader->set_delete_stream(false);
  if (!reader->open(streamin.get(), false, LAS_SELECTIVE_ALL)) {
    reader.reset();
    laserror("opening lasreaderlas from streaminarray");
    return false;
  }
  lasreader.reset(reader.release());
  header.take_over(lasreader->header);
  points_expected = points_expected_at_open;
  points_read = 0;
  return true;
}
