// Opening LAS and VMB files: the public header with every check, the VLRs and
// EVLRs with the records the framework decodes into the header (and drops from
// its lists), the compressor description, and the point decoder. Parsing is
// lenient where a file stays usable (WARNING) and stops at a broken structure
// (ERROR, then the halt rule). No size or count from the file sizes an
// allocation before it is checked against the bytes that can be there.
#include "formats/lasreader_las.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "compressor/lasreadpoint.hpp"
#include "core/bytestreamin_file.hpp"
#include "core/lasheadercodec.hpp"
#include "core/laslayout.hpp"
#include "core/lasreadopener.hpp"
#include "index/lascopc.hpp"
#include "index/lasindex.hpp"

using namespace laslayout;

namespace {

// The ERROR of a compressor record field also shows the value it holds.
template <typename T>
bool compressor_field_read(bool read, const char* name, const T& value) {
  if (!read) laserror("reading %s %d", name, (int)value);
  return read;
}

// The support line after an ERROR, then the halt rule.
void halt_after_support_contact() {
  las_support_contact();
  if (do_halt_on_error()) byebye();
}

// Guarded reads: the streams throw at the end of their data.
bool get_bytes(ByteStreamIn* s, void* out, const I64 n) {
  try {
    s->getBytes((U8*)out, n);
  } catch (int) {
    return false;
  }
  return true;
}

template <typename T>
bool get_le(ByteStreamIn* s, T& value) {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  U8 bytes[sizeof(T)];
  try {
    if constexpr (sizeof(T) == 1) {
      bytes[0] = (U8)s->getByte();
    } else if constexpr (sizeof(T) == 2) {
      s->get16bitsLE(bytes);
    } else if constexpr (sizeof(T) == 4) {
      s->get32bitsLE(bytes);
    } else {
      s->get64bitsLE(bytes);
    }
  } catch (int) {
    return false;
  }
  memcpy(&value, bytes, sizeof(T));
  return true;
}

// A fixed-width string field into a terminated buffer of width + 1.
bool get_string(ByteStreamIn* s, char* out, const U32 width) {
  if (!get_bytes(s, out, width)) return false;
  out[width] = '\0';
  return true;
}

// The head of a VLR or an EVLR (the two differ in the width of the payload
// length only). Gives the field a read stopped at, RECORD_HEADER_FIELD_COUNT
// when every field was read.
template <typename Record>
RecordHeaderField get_record_header(ByteStreamIn* s, Record& record) {
  if (!get_le(s, record.reserved)) return RECORD_RESERVED;
  if (!get_string(s, record.user_id, USER_ID_SIZE)) return RECORD_USER_ID;
  if (!get_le(s, record.record_id)) return RECORD_RECORD_ID;
  if (!get_le(s, record.record_length_after_header)) return RECORD_LENGTH_AFTER_HEADER;
  if (!get_string(s, record.description, DESCRIPTION_SIZE)) return RECORD_DESCRIPTION;
  return RECORD_HEADER_FIELD_COUNT;
}

// The same, with a failed read an ERROR naming the record and the field;
// `records` is "vlrs" or "evlrs".
template <typename Record>
bool record_header_read(ByteStreamIn* s, Record& record, const char* records, const U32 index) {
  const RecordHeaderField stopped = get_record_header(s, record);
  if (stopped == RECORD_HEADER_FIELD_COUNT) return true;
  laserror("reading header.%s[%d].%s", records, (I32)index, VLR_HEADER[stopped].name);
  return false;
}

bool is(const char* user_id, const char* name) { return strcmp(user_id, name) == 0; }

// Where a header places its points and its EVLRs.
struct BlockLayout {
  bool compressed;
  U64 points_start;
  U64 record;  // length of a point record
  U64 evlr_start;
  explicit BlockLayout(const LASheader& h)
      : compressed((h.point_data_format & POINT_FORMAT_COMPRESSED_BITS) != 0),
        points_start(h.offset_to_point_data),
        record(h.point_data_record_length),
        evlr_start(h.start_of_first_extended_variable_length_record) {}
};

// Scale factors and offsets that give each raw coordinate a finite world value
// of its own. A factor of zero, NaN or infinity, one so small that a raw step
// vanishes next to the offset, or one so large that raw values overflow would
// merge or lose points without a word; such a header is refused by field.
bool check_quantization(const LASheader& h) {
  const F64 scale[3] = {h.x_scale_factor, h.y_scale_factor, h.z_scale_factor};
  const F64 offset[3] = {h.x_offset, h.y_offset, h.z_offset};
  const char axis[3] = {'x', 'y', 'z'};
  for (int a = 0; a < 3; a++) {
    const char c = axis[a];
    if (scale[a] == 0.0) {
      laserror("%c scale factor is zero.", c);
    } else if (!std::isfinite(scale[a])) {
      laserror("%c scale factor is %g but must be a finite number", c, scale[a]);
    } else if (!std::isfinite(offset[a])) {
      laserror("%c offset is %g but must be a finite number", c, offset[a]);
    } else if (std::fabs(scale[a]) < DBL_MIN || offset[a] + scale[a] == offset[a]) {
      laserror("%c scale factor %g is too small: raw coordinates vanish next to the %c offset %g", c, scale[a], c,
               offset[a]);
    } else if (!std::isfinite(std::fabs(scale[a]) * 2147483648.0 + std::fabs(offset[a]))) {
      laserror("%c scale factor %g is too large: coordinates overflow", c, scale[a]);
    } else {
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------------ LASreaderLAS

LASreaderLAS::LASreaderLAS(LASreadOpener* opener) : LASreader(opener) {
  if (opener) {
    z_from_attribute = &opener->z_from_attribute;
    z_from_attribute_index = &opener->z_from_attribute_index;
  }
}

LASreaderLAS::~LASreaderLAS() { close(true); }

I32 LASreaderLAS::get_format() const {
  return (header.compressor && header.compressor->compressor != Vembra::NONE) ? LAS_READER_FORMAT_VMB
                                                                               : LAS_READER_FORMAT_LAS;
}

bool LASreaderLAS::open(const char* file_name, const I32 io_buffer_size, const bool peek_only,
                        const U32 decompress_selective) {
  if (file_name == nullptr) {
    laserror("file name pointer is zero");
    return false;
  }
  close(true);
  file.reset(LASfopen(file_name, "rb"));
  if (file == nullptr) {
    laserror("cannot open file '%s' for read", file_name);
    return false;
  }
  const size_t length = strlen(file_name);
  this->file_name.reset((char*)malloc(length + 1));
  if (this->file_name) memcpy(this->file_name.get(), file_name, length + 1);
  const size_t buffer_size = (size_t)(io_buffer_size > 0 ? io_buffer_size : 0);
  if (setvbuf(file.get(), nullptr, _IOFBF, buffer_size) != 0) {
    LASMessage(WARNING, "setvbuf() failed with buffer size %d", io_buffer_size);
  }
  delete_stream = true;
  // What re-quantising variants say on opening is about this file too.
  const LASmessageInput about(this->file_name.get(), warnings_shown);
  // With delete_stream set, the reader takes the stream.
  return open(file_stream(file.get(), buffer_size).release(), peek_only, decompress_selective);
}

bool LASreaderLAS::open(FILE* file, const bool peek_only, const U32 decompress_selective) {
  if (file == nullptr) {
    laserror("file pointer is zero");
    return false;
  }
  close(true);
  delete_stream = true;
  // With delete_stream set, the reader takes the stream. Buffered like a file
  // opened by name (only this reader reads the file from here on), so that
  // standard input costs no stdio call per item either.
  return open(file_stream(file, LAS_IO_IBUFFER_SIZE).release(), peek_only, decompress_selective);
}

// Keeps owned_stream the stream in use while delete_stream is set, null
// otherwise; a stream it held and no longer uses is deleted.
void LASreaderLAS::hold_stream(ByteStreamIn* stream) {
  this->stream = stream;
  if (!delete_stream) {
    (void)owned_stream.release();  // the caller's from now on
  } else if (owned_stream.get() != stream) {
    owned_stream.reset(stream);
  }
}

void LASreaderLAS::set_delete_stream(const bool delete_stream) {
  this->delete_stream = delete_stream;
  hold_stream(stream);
}

void LASreaderLAS::measure_stream_end() {
  stream_end = -1;
  if (!stream->isSeekable()) return;
  const I64 position = stream->tell();
  if (position >= 0 && stream->seekEnd(0)) stream_end = stream->tell();
  if (!stream->seek(position)) stream_end = -1;
}

// A point format marked compressed needs the compressor record, and the
// record must describe records of the header's length; the mark is then
// taken off the format.
bool LASreaderLAS::check_compression(const bool vlrs_corrupt) {
  Vembra* v = header.compressor.get();
  if (v == nullptr) {
    if ((header.point_data_format & POINT_FORMAT_COMPRESSED_BITS) == 0) return true;
    if (vlrs_corrupt) {
      laserror(
          "your VMB file has corruptions in the LAS header resulting in\n\tthe vembra VLR being lost. maybe your "
          "download failed?");
    } else {
      LASMessage(ERROR, "this file was compressed with an experimental version of vembra");
      halt_after_support_contact();
    }
    return false;
  }
  if (!v->check(header.point_data_record_length)) {
    LASMessage(ERROR, "%s\n\tplease upgrade to the latest release of Pelkarts (with Vembra)",
               v->get_error() ? v->get_error() : "");
    halt_after_support_contact();
    return false;
  }
  // The items decide how the records read, whatever the format byte says.
  U8 items_format = 127;
  const bool standard = v->is_standard(&items_format);
  const U8 format = header.point_data_format & (U8)~POINT_FORMAT_COMPRESSED_BITS;
  if (!v->check_compressor_fits(standard ? items_format : format)) {
    laserror("%s", v->get_error());
    return false;
  }
  // A format byte that disagrees is taken from the items, so that whatever
  // reads the header reads the records as the decoder delivers them.
  if (standard && format != items_format) {
    LASMessage(WARNING, "point format %d of the header does not fit the items of the compressor record. using %d",
               format, items_format);
    header.point_data_format = (U8)((header.point_data_format & POINT_FORMAT_COMPRESSED_BITS) | items_format);
  }
  // A length of 0 matches any items; the records are as long as the items
  // say, and a header copied from this one must say so too.
  if (header.point_data_record_length == 0) {
    U32 length = 0;
    for (U32 i = 0; i < v->num_items; i++) length += v->items[i].size;
    if (length > U16_MAX) {
      laserror("point_data_record_length is 0 and the items of the compressor record add up to %u bytes", length);
      return false;
    }
    LASMessage(WARNING, "point_data_record_length is 0. using the %u bytes of the items of the compressor record",
               length);
    header.point_data_record_length = (U16)length;
  }
  header.point_data_format &= ~POINT_FORMAT_COMPRESSED_BIT7;
  compressed = v->compressor != Vembra::NONE;
  return true;
}

bool LASreaderLAS::bytes_available(const U64 count) const {
  if (stream_end < 0) return true;
  const I64 position = stream->tell();
  if (position < 0 || position > stream_end) return count == 0;
  return count <= (U64)(stream_end - position);
}

namespace {

// The first block of a claim read from a stream of unknown end; each further
// block doubles what came, so that the memory stays within twice the bytes
// received.
constexpr U64 FIRST_CLAIMED_BLOCK = (U64)1 << 16;

}  // namespace

// `count` bytes that the file claims, followed by `spare` zero bytes; null
// when they are not all there (or cannot be held). A stream of unknown end is
// read in blocks as its bytes come: a claim beyond its end ends where the
// data does, at once, having held no more than the bytes that came.
LASmallocated<U8> LASreaderLAS::read_claimed(const U64 count, const U64 spare) {
  if (!bytes_available(count) || count > U64_MAX - spare) return nullptr;
  U64 capacity = (stream_end >= 0) ? count : std::min(count, FIRST_CLAIMED_BLOCK);
  LASmallocated<U8> data((U8*)malloc_las(capacity + spare));
  for (U64 got = 0; data;) {
    if (!get_bytes(stream, data.get() + got, (I64)(capacity - got))) return nullptr;
    got = capacity;
    if (got == count) {
      memset(data.get() + count, 0, (size_t)spare);
      return data;
    }
    capacity = std::min(count, capacity * 2);
    U8* grown = (U8*)realloc_las(data.get(), capacity + spare);
    if (grown == nullptr) return nullptr;
    (void)data.release();  // moved by realloc
    data.reset(grown);
  }
  return nullptr;
}

bool LASreaderLAS::open(ByteStreamIn* input, const bool peek_only, U32 decompress_selective) {
  if (input == nullptr) {
    laserror("ByteStreamIn* pointer is zero");
    return false;
  }
  // What the header and its records give rise to is about this file, and
  // said once however often the file is opened.
  const LASmessageInput about(file_name.get(), warnings_shown);
  hold_stream(input);
  point_reader.reset();
  compressed = false;
  point.clean();
  header.clean();
  points_expected = 0;
  points_read = 0;
  deferred_evlrs = 0;
  copc_info_read = false;
  records_room = U64_MAX;
  count_from_records = false;
  measure_stream_end();

  bool header_ok = false;
  if (!read_header(header_ok) || !header_ok) return false;
  points_expected = header.number_of_point_records ? (I64)header.number_of_point_records
                                                   : (I64)header.extended_number_of_point_records;
  points_read = 0;
  // A box a writer starts from is no box to peek at: the points give it.
  if (peek_only && !header.box_is_placeholder()) {
    header.point_data_format &= 0x7F;
    return true;
  }

  bool vlrs_corrupt = false;
  if (!read_vlrs(vlrs_corrupt) || !hold_for_copc()) return false;
  if (header.version_major == 1 && header.version_minor >= 4 && header.number_of_extended_variable_length_records) {
    if (!read_evlrs()) return false;
  } else {
    header.number_of_extended_variable_length_records = 0;
  }
  // COPC information without a hierarchy to read the points through: the
  // file is read as an ordinary one.
  if (header.copc_entries == nullptr) header.copc_info.reset();
  if (!keep_copc) drop_copc_records();
  if (!check_compression(vlrs_corrupt)) return false;
  drop_attributes_beyond_records();

  apply_z_from_attribute(decompress_selective);
  if (!prepare_points(decompress_selective)) return false;
  point_reader->set_point_count((U64)points_expected);
  read_index_evlr();
  measure_records_room();

  if (!point_reader->init(stream)) return false;
  if (compressed && point_count() == 0 && !count_chunks_of_unfinished(decompress_selective)) return false;
  if (!take_box_of_points(decompress_selective)) return false;
  end_tested = false;
  return true;
}

// From the first byte of the point data on. Every record takes its length;
// coded ones come in chunks that each begin with a record as it is, and hold
// at most the chunk size, where that is fixed. Points in chunks of any size
// cannot be counted before their table is read.
void LASreaderLAS::measure_records_room() {
  records_room = U64_MAX;
  const U64 record = header.point_data_record_length;
  const I64 start = stream->tell();
  if (stream_end < 0 || start < 0 || record == 0) return;
  const U64 records = start < stream_end ? (U64)(stream_end - start) / record : 0;
  if (!compressed) {
    records_room = records;
    return;
  }
  const Vembra* v = header.compressor.get();
  if (v->compressor == Vembra::POINTWISE || v->chunk_size == 0 || v->chunk_size == U32_MAX) return;
  records_room = (records > U64_MAX / v->chunk_size) ? U64_MAX : records * v->chunk_size;
}

U64 LASreaderLAS::points_at_most() const { return std::min(LASreader::points_at_most(), records_room); }

// The header fields LAS 1.`minor` brings (0: those of every version), read in
// table order; a read that fails is an ERROR naming the field, and the entry
// of a by-return array.
// Why a file named by the user ends before the header field `field`: it is
// empty, it is no LAS file at all, or it is cut short. Empty for a stream.
std::string LASreaderLAS::header_cut_short(const U32 field) const {
  if (!file_name) return "";
  std::string why = std::string(" for '") + file_name.get() + "': ";
  if (stream_end == 0) return why + "the file is empty";
  if (field > (U32)laslayout::FILE_SIGNATURE && strncmp(header.file_signature, "LASF", 4) != 0) {
    return why + "it is not a LAS file";
  }
  return why + "the file ends inside its header";
}

bool LASreaderLAS::read_header_fields(const U8 minor) {
  using namespace lasheadercodec;
  const FieldRange range = fields_new_in(minor);
  HeaderImage image;
  for (HeaderField f = range.first; f <= range.last; f = next(f)) {
    const U32 elements = HeaderImage::elements(f);
    for (U32 e = 0; e < elements; e++) {
      if (!get_bytes(stream, image.at(f, e), HeaderImage::element_size(f))) {
        const std::string why = header_cut_short(f);
        if (elements > 1) {
          laserror("reading header.%s %d%s", HEADER[f].name, (I32)e, why.c_str());
        } else {
          laserror("reading header.%s%s", HEADER[f].name, why.c_str());
        }
        return false;
      }
      image.decode(f, e, header);
    }
  }
  return true;
}

// The fields of LAS 1.3 and later that the header's version has, each behind
// a check of the header size. Gives the standard size of what was read, 0
// after an ERROR.
U32 LASreaderLAS::read_later_header_fields() {
  const LASheader& h = header;
  U32 standard_size = HEADER_SIZE_1_0;
  if (h.version_major != 1) return standard_size;
  for (U8 minor = 3; minor <= 5 && minor <= h.version_minor; minor++) {
    const U32 size = standard_header_size(minor);
    if (h.header_size < size) {
      // Files cut short of the waveform field are common enough to be read.
      if (minor == 3) {
        LASMessage(WARNING, "for LAS 1.%d header_size should at least be %u but it is only %d", h.version_minor, size,
                   h.header_size);
        continue;
      }
      laserror("for LAS 1.%d header_size should at least be %u but it is only %d", h.version_minor, size,
               h.header_size);
      return 0;
    }
    if (!read_header_fields(minor)) return 0;
    standard_size = size;
  }
  return standard_size;
}

// A NaN or infinite bound places no point: the voxel grid and every area test
// would silently put all points into one place.
bool LASreaderLAS::check_bounds() const {
  const LASheader& h = header;
  const F64 bounds[6] = {h.max_x, h.min_x, h.max_y, h.min_y, h.max_z, h.min_z};
  for (int i = 0; i < 6; i++) {
    if (!std::isfinite(bounds[i])) {
      laserror("header.%s is %g but must be a finite number", HEADER[MAX_X + i].name, bounds[i]);
      return false;
    }
  }
  lasheadercodec::check_bounding_box(h);
  return true;
}

bool LASreaderLAS::read_user_data_in_header(const U32 standard_size) {
  LASheader& h = header;
  h.user_data_in_header_bytes = h.header_size - standard_size;
  if (h.user_data_in_header_bytes == 0) return true;
  h.user_data_in_header = (U8*)malloc_las(h.user_data_in_header_bytes);
  if (h.user_data_in_header == nullptr || !get_bytes(stream, h.user_data_in_header, h.user_data_in_header_bytes)) {
    laserror("reading %d bytes of data into header.user_data_in_header", (I32)h.user_data_in_header_bytes);
    return false;
  }
  return true;
}

// Steps of the public header. False after a reported error; `read_ok` tells
// that every field was read and checked.
bool LASreaderLAS::read_header(bool& read_ok) {
  LASheader& h = header;
  read_ok = false;
  if (!read_header_fields(0)) return false;
  if (!lasheadercodec::check_header_start(h, false) || !check_quantization(h)) return false;
  const U32 standard_size = read_later_header_fields();
  if (standard_size == 0 || !check_bounds() || !read_user_data_in_header(standard_size)) return false;
  claims = {h.offset_to_point_data, h.number_of_point_records, h.extended_number_of_point_records,
            h.start_of_first_extended_variable_length_record, h.number_of_extended_variable_length_records};
  if (!settle_point_count()) return false;
  // A LAS 1.3 header cut short of its waveform field takes the standard size
  // of its version in memory, as it is written; the points move back by as
  // much, so the records and user data keep their sizes.
  if (h.version_major == 1 && h.version_minor == 3 && standard_size < HEADER_SIZE_1_3 &&
      h.offset_to_point_data <= U32_MAX - (HEADER_SIZE_1_3 - standard_size)) {
    const U32 missing = HEADER_SIZE_1_3 - standard_size;
    h.header_size = (U16)(h.header_size + missing);
    h.offset_to_point_data += missing;
  }
  read_ok = true;
  return true;
}

// The point count and the EVLR start, judged against the bytes of the file:
// a LAS 1.4 header whose counts disagree (or whose extended count is too large
// to be true) gets the count that the point block can hold, and an EVLR start
// inside the header or the points, or one without EVLRs, is ignored, so that
// no header, point or EVLR byte is ever read as something else. The points
// end where the first record the header places behind them begins.
bool LASreaderLAS::settle_point_count() {
  const BlockLayout b(header);
  streamed = Streamed();
  streamed.active = stream_end < 0 && !b.compressed && b.record != 0;
  waveform_found = 0;
  evlrs_to_find = false;
  const U32 announced_evlrs = header.number_of_extended_variable_length_records;
  if (header.version_major == 1 && header.version_minor >= 4) {
    settle_disagreeing_counts();
    settle_evlr_start();
  }
  if (header.version_major == 1 && header.version_minor >= 3) settle_waveform_start();
  return settle_records_present(announced_evlrs);
}

U64 LASreaderLAS::point_count() const {
  return header.number_of_point_records ? header.number_of_point_records : header.extended_number_of_point_records;
}

namespace {

// The count the warnings name: the extended one when the header gives it.
void warn_count_too_large(const bool extended, const U64 claim, const U64 held) {
  LASMessage(WARNING, "%snumber of point records %llu is too large. reading %llu points", extended ? "extended " : "",
             (unsigned long long)claim, (unsigned long long)held);
}

// A count of a stream of unknown end that no file can hold: its points are
// read as far as the data goes.
constexpr U64 STREAM_TO_ITS_END = (U64)I64_MAX;

// The box a writer starts from is said too where the header has it.
void warn_unfinished_count(const U64 read, const bool placeholder_box) {
  if (placeholder_box) {
    LASMessage(WARNING,
               "number of point records 0 and the empty bounding box are those of a header never finished. reading "
               "%llu points",
               (unsigned long long)read);
  } else {
    LASMessage(WARNING, "number of point records 0 is that of a header never finished. reading %llu points",
               (unsigned long long)read);
  }
}

}  // namespace

// The points of a header never finished, counted where the header keeps them.
void LASreaderLAS::count_unfinished(const U64 count) {
  LASheader& h = header;
  h.extended_number_of_point_records = count;
  h.number_of_point_records = (count <= U32_MAX && (h.point_data_format & 0x3F) <= 5) ? (U32)count : 0;
}

void LASreaderLAS::settle_disagreeing_counts() {
  LASheader& h = header;
  const BlockLayout b(h);
  const U64 legacy = h.number_of_point_records;
  const U64 extended = h.extended_number_of_point_records;
  const bool extended_true = extended < ((U64)1 << 63);
  // An extended count of 0 beside a legacy one is left out by some writers
  // and says nothing against it.
  if (extended_true && !(legacy && extended && legacy != extended)) return;
  // The counts the header offers, smaller first: the legacy one when given,
  // the extended one when it can be true.
  const U64 smaller = (legacy && extended_true) ? std::min(legacy, extended) : legacy;
  const U64 larger = (legacy && extended_true) ? std::max(legacy, extended) : legacy;
  U64 count;
  // EVLRs that fill the file from where the header says they start bound
  // the points there; otherwise a count that fills the file is right.
  const bool evlrs_placed =
      !b.compressed && b.record && b.evlr_start > b.points_start && evlrs_fill_file_from(b.evlr_start);
  if (b.compressed || b.record == 0) {
    // The smaller count, which the decoder can deliver.
    count = smaller;
  } else if (!evlrs_placed && larger && count_fills_file(larger)) {
    count = larger;
  } else if (!evlrs_placed && smaller && count_fills_file(smaller)) {
    count = smaller;
  } else {
    // The larger count, as far as the point block holds it: up to the EVLRs
    // when they start behind the point data, else up to the end of the file.
    // A stream of unknown end is read up to the EVLRs, or as far as its data
    // goes, so that it gives the points the same file gives by name.
    const bool evlrs_behind = h.number_of_extended_variable_length_records && b.evlr_start > b.points_start;
    bool known = stream_end >= 0;
    U64 end = known ? (U64)stream_end : 0;
    if (evlrs_behind && (!known || b.evlr_start < end)) {
      end = b.evlr_start;
      known = true;
    }
    const U64 room = (known && end > b.points_start) ? (end - b.points_start) / b.record : 0;
    if (!known) {
      // As far as the data goes: how far is said once the points end.
      count = larger ? larger : STREAM_TO_ITS_END;
      streamed.note = extended_true ? Streamed::Note::DIFFER : Streamed::Note::TOO_LARGE;
      streamed.legacy = legacy;
      streamed.extended = extended;
      h.extended_number_of_point_records = count;
      h.number_of_point_records = (legacy && count <= U32_MAX) ? (U32)count : 0;
      return;
    }
    count = (larger && larger < room) ? larger : room;
  }
  if (!extended_true) {
    LASMessage(WARNING, "extended number of point records %llu is too large. reading %llu points",
               (unsigned long long)extended, (unsigned long long)count);
  } else {
    LASMessage(WARNING,
               "number of point records %llu and extended number of point records %llu differ. reading %llu points",
               (unsigned long long)legacy, (unsigned long long)extended, (unsigned long long)count);
  }
  h.extended_number_of_point_records = count;
  h.number_of_point_records = (legacy && count <= U32_MAX) ? (U32)count : 0;
}

// Where `count` EVLRs end that follow each other from `start`, each head and
// payload read whole before `stream_end`; false when one does not fit. The
// stream is left where it was.
static bool evlrs_end(ByteStreamIn* stream, const U64 stream_end, const U64 start, const U32 count, U64& end) {
  const I64 resume = stream->tell();
  bool fit = resume >= 0;
  U64 position = start;
  for (U32 i = 0; fit && i < count; i++) {
    U64 length = 0;
    fit = position <= stream_end && stream_end - position >= EVLR_HEADER_SIZE && position <= (U64)I64_MAX &&
          stream->seek((I64)(position + EVLR_HEADER[RECORD_LENGTH_AFTER_HEADER].offset)) && get_le(stream, length);
    position += EVLR_HEADER_SIZE;
    fit = fit && length <= stream_end - position;
    position += length;
  }
  if (resume < 0 || !stream->seek(resume)) return false;
  end = position;
  return fit;
}

// Whether the announced EVLRs, read whole one after the other from `start`,
// end with the file.
bool LASreaderLAS::evlrs_fill_file_from(const U64 start) {
  const U32 evlrs = header.number_of_extended_variable_length_records;
  U64 stop = 0;
  return stream_end >= 0 && evlrs && evlrs_end(stream, (U64)stream_end, start, evlrs, stop) && stop == (U64)stream_end;
}

// Whether `count` records from the start of the points fill the file: its
// end follows them, or the announced EVLRs do, read whole up to that end.
bool LASreaderLAS::count_fills_file(const U64 count) {
  const BlockLayout b(header);
  if (stream_end < 0 || b.compressed || b.record == 0) return false;
  const U64 end = (U64)stream_end;
  if (b.points_start > end || count > (end - b.points_start) / b.record) return false;
  const U64 points_end = b.points_start + count * b.record;
  return points_end == end || evlrs_fill_file_from(points_end);
}

// The points of a count that runs into a record that starts at `start`
// end there, with the count the header should have given.
void LASreaderLAS::end_points_at(const U64 start) {
  LASheader& h = header;
  const BlockLayout b(h);
  const U64 held = (start - b.points_start) / b.record;
  const bool extended = h.extended_number_of_point_records != 0;
  warn_count_too_large(extended, extended ? h.extended_number_of_point_records : point_count(), held);
  h.extended_number_of_point_records = extended ? held : 0;
  if (h.number_of_point_records) h.number_of_point_records = (U32)held;
}

// The same for a stream of unknown end, whose bytes at `start` are not there
// yet: its points end there silently, and once they reach it
// (streamed_count_reached) the record is looked for and the count said.
void LASreaderLAS::defer_end_at(const U64 start, const bool evlrs) {
  LASheader& h = header;
  const BlockLayout b(h);
  // A record that begins earlier ends the points first.
  if (streamed.end_start && streamed.end_start <= start) return;
  if (streamed.end_start == 0) {
    streamed.claim_extended = h.extended_number_of_point_records != 0;
    streamed.claim = streamed.claim_extended ? h.extended_number_of_point_records : point_count();
  }
  streamed.end_start = start;
  streamed.end_is_evlr = evlrs;
  const U64 held = (start - b.points_start) / b.record;
  h.extended_number_of_point_records = h.extended_number_of_point_records ? held : 0;
  if (h.number_of_point_records) h.number_of_point_records = (U32)held;
}

// Whether the EVLRs start where the header says, at `start` inside the points
// of `count`, so that the points end there. What
// decides is where the records lie in the file, never what their user ids
// hold. The EVLRs are there when, read from the start, they fill the file.
// Otherwise a count that fills the file is right and never cut; a count that
// does not is cut when the first EVLR reads whole from the start, or when the
// count's records leave bytes they do not explain and the file ends inside
// the record at the start (a cut copy, reported when the record is read),
// also when the count runs on past the end of the file: its records are
// not all there, whatever they are. A stream of unknown end has the header's
// start alone to go by until it gets there (defer_end_at).
bool LASreaderLAS::evlrs_start_inside_points(const U64 start, const U64 count) {
  if (stream_end < 0 || evlrs_fill_file_from(start)) return true;
  if (count_fills_file(count)) return false;
  const U64 end = (U64)stream_end;
  U64 first_end = 0;
  if (evlrs_end(stream, end, start, 1, first_end)) return true;
  return start <= end && end - start >= EVLR_HEADER_SIZE;
}

void LASreaderLAS::settle_evlr_start() {
  LASheader& h = header;
  const BlockLayout b(h);
  const U64 start = b.evlr_start;
  if (start == 0 && h.number_of_extended_variable_length_records == 0) return;
  const U64 count = h.number_of_point_records ? h.number_of_point_records : h.extended_number_of_point_records;
  // A header never finished, whose EVLRs are not where it says: they are
  // looked for behind the records (find_evlrs_of_unfinished).
  if (count == 0 && h.number_of_extended_variable_length_records && !b.compressed && stream_end >= 0 &&
      b.record >= std::max<U64>(1, point_format_base_size(h.point_data_format & 0x3F)) &&
      !(start >= b.points_start && evlrs_fill_file_from(start))) {
    evlrs_to_find = true;
    return;
  }
  // Compressed points fill an unknown length, at least one byte when there are any.
  U64 points_end = b.points_start + (count ? 1 : 0);
  if (!b.compressed) {
    points_end =
        (b.record && count > (U64_MAX - b.points_start) / b.record) ? U64_MAX : b.points_start + count * b.record;
  }
  // A count whose points run into the EVLRs: the points end where the EVLRs
  // start, whose bytes are no points, however far the count runs on. A
  // well-formed EVLR is then read as any other; a broken one as any other.
  if (!b.compressed && b.record && h.number_of_extended_variable_length_records && start > b.points_start &&
      start < points_end && evlrs_start_inside_points(start, count)) {
    if (streamed.active) {
      defer_end_at(start, true);
    } else {
      end_points_at(start);
    }
    return;
  }
  const char* inside = nullptr;
  if (h.number_of_extended_variable_length_records == 0) {
    // Some writers point at the end of the points when there are no EVLRs.
    if (start != points_end) {
      LASMessage(WARNING, "start of first extended variable length record is %llu but there are none. ignoring it",
                 (unsigned long long)start);
    }
  } else if (start < h.header_size) {
    inside = "the header";
  } else if (start < points_end) {
    inside = start < b.points_start ? "the variable length records" : "the points";
  }
  if (inside) {
    LASMessage(WARNING, "start of first extended variable length record %llu lies inside %s. ignoring %u EVLRs",
               (unsigned long long)start, inside, h.number_of_extended_variable_length_records);
  } else if (h.number_of_extended_variable_length_records) {
    return;
  }
  h.start_of_first_extended_variable_length_record = 0;
  h.number_of_extended_variable_length_records = 0;
}

// Whether the waveform data packet record begins at `start`: the head of a
// record there says "LASF_Spec" record 65535. The stream is left where it was.
static bool waveform_record_at(ByteStreamIn* stream, const U64 stream_end, const U64 start) {
  constexpr Field id_field = EVLR_HEADER[RECORD_USER_ID];
  constexpr Field record_field = EVLR_HEADER[RECORD_RECORD_ID];
  constexpr U32 head = record_field.offset + record_field.size;
  if (start > stream_end || stream_end - start < head || start > (U64)I64_MAX) return false;
  const I64 resume = stream->tell();
  U8 bytes[head];
  const bool read = resume >= 0 && stream->seek((I64)start) && get_bytes(stream, bytes, head);
  if (resume < 0 || !stream->seek(resume) || !read) return false;
  const U16 record_id = (U16)(bytes[record_field.offset] | (bytes[record_field.offset + 1] << 8));
  return strncmp((const char*)bytes + id_field.offset, USER_ID_LASF_SPEC, USER_ID_SIZE) == 0 &&
         record_id == RECORD_WAVEFORM_DATA_PACKETS;
}

// The first record boundary of the points before `points_end` at which the
// waveform data packet record begins; 0 where there is none. The points are
// read in one pass, in blocks, once per file, only for a header that places
// the record in the file without saying where. The stream is left where it
// was.
U64 LASreaderLAS::find_waveform_record(const U64 points_end) {
  constexpr Field id_field = EVLR_HEADER[RECORD_USER_ID];
  constexpr Field record_field = EVLR_HEADER[RECORD_RECORD_ID];
  constexpr U32 head = record_field.offset + record_field.size;
  const BlockLayout b(header);
  // No point format has records shorter than a head.
  if (b.record < head || b.points_start > (U64)I64_MAX) return 0;
  const U64 stop = std::min(points_end, (U64)stream_end);
  const U64 block_size = std::max<U64>(1, 65536 / b.record) * b.record;
  const LASmallocated<U8> block((U8*)malloc_las(block_size));
  const I64 resume = stream->tell();
  if (block == nullptr || resume < 0 || !stream->seek((I64)b.points_start)) return 0;
  U64 found = 0;
  for (U64 at = b.points_start; at < stop && found == 0;) {
    const U64 size = std::min(block_size, stop - at);
    if (!get_bytes(stream, block.get(), (I64)size)) break;
    for (U64 k = 0; k + head <= size; k += b.record) {
      const U8* bytes = block.get() + k;
      const U16 record_id = (U16)(bytes[record_field.offset] | (bytes[record_field.offset + 1] << 8));
      if (record_id == RECORD_WAVEFORM_DATA_PACKETS &&
          strncmp((const char*)bytes + id_field.offset, USER_ID_LASF_SPEC, USER_ID_SIZE) == 0) {
        found = at + k;
        break;
      }
    }
    at += size;
  }
  stream->seek(resume);
  return found;
}

// The same for the waveform data packet record at `start`, which has the
// head of an EVLR: it is there when it reads whole up to the end of the file
// (or up to EVLRs that fill it), or when its head says what it is; otherwise
// as for the EVLRs, where a record read whole behind the count's points also
// makes the count one that fills the file.
bool LASreaderLAS::waveform_start_inside_points(const U64 start, const U64 count, const U64 points_end) {
  if (stream_end < 0) return true;
  const U64 end = (U64)stream_end;
  U64 record_end = 0;
  const bool whole = evlrs_end(stream, end, start, 1, record_end);
  if (whole && (record_end == end || evlrs_fill_file_from(record_end))) return true;
  if (waveform_record_at(stream, end, start)) return true;
  if (count_fills_file(count)) return false;
  // Or the count's records are followed by a record that fills the file.
  U64 next_end = 0;
  if (points_end <= end && evlrs_end(stream, end, points_end, 1, next_end) &&
      (next_end == end || evlrs_fill_file_from(next_end))) {
    return false;
  }
  if (whole) return true;
  return start <= end && end - start >= EVLR_HEADER_SIZE;
}

// The waveform data packet record, which follows the points (in LAS 1.3 the
// only record there), ends a count that runs into it as the EVLRs do. A
// header that places it in the file (global encoding) with a start of 0 says
// nothing of where it is: it is looked for at the record boundaries, also
// when the count fills the file; found inside the count, it ends the points.
// A stream looks at each record as it comes.
void LASreaderLAS::settle_waveform_start() {
  const LASheader& h = header;
  const BlockLayout b(h);
  if (b.compressed || b.record == 0) return;
  const U64 start = h.start_of_waveform_data_packet_record;
  const U64 count = point_count();
  const U64 points_end =
      (count > (U64_MAX - b.points_start) / b.record) ? U64_MAX : b.points_start + count * b.record;
  if (start == 0) {
    if ((h.global_encoding & GLOBAL_ENCODING_WAVEFORM_INTERNAL) == 0) return;
    if (streamed.active) {
      streamed.look_for_waveform = true;
      return;
    }
    const U64 end = (U64)stream_end;
    // The record where the count's points end shows the count right.
    const U64 found = (points_end <= end && waveform_record_at(stream, end, points_end)) ? points_end
                                                                                          : find_waveform_record(end);
    waveform_found = found;
    if (found == 0 || found >= points_end) return;
    LASMessage(WARNING,
               "start of waveform data packet record is 0 but the global encoding places the record in the file. "
               "it starts at byte %llu",
               (unsigned long long)found);
    end_points_at(found);
    return;
  }
  if (start < b.points_start || start >= points_end) return;
  if (streamed.active) {
    defer_end_at(start, false);
    return;
  }
  if (waveform_start_inside_points(start, count, points_end)) end_points_at(start);
}

// The records a file by name holds up to where the header places the first
// record behind them (or to its end). A count too large for the tool that
// they do not fill is taken down to them; records behind a count are said,
// as they are not read.
bool LASreaderLAS::settle_records_present(const U32 announced_evlrs) {
  LASheader& h = header;
  const BlockLayout b(h);
  // Records shorter than their format are refused once the records are known.
  if (stream_end < 0 || b.compressed || b.record < std::max<U64>(1, point_format_base_size(h.point_data_format & 0x3F))) {
    return true;
  }
  const U64 count = point_count();
  const U64 points_end =
      (count > (U64_MAX - b.points_start) / b.record) ? U64_MAX : b.points_start + count * b.record;
  U64 data_end = (U64)stream_end;
  // Starts inside the points that did not end them are not where the records are.
  const U64 starts[3] = {(h.number_of_extended_variable_length_records && !evlrs_to_find) ? b.evlr_start : 0,
                         h.start_of_waveform_data_packet_record, waveform_found};
  for (const U64 start : starts) {
    if (start > b.points_start && start >= points_end && start < data_end) data_end = start;
  }
  if (count == 0 && !find_evlrs_of_unfinished(data_end)) return false;
  const U64 held = (data_end > b.points_start) ? (data_end - b.points_start) / b.record : 0;
  if (count > held) {
    if (count <= U32_MAX) return true;  // read to the end, as a file cut short
    warn_count_too_large(true, count, held);
    h.extended_number_of_point_records = held;
    h.number_of_point_records = 0;
    return true;
  }
  if (count == held) return true;
  // The EVLRs the header announced, or from LAS 1.3 on a waveform record
  // (and EVLRs behind it), read whole from the end of the points to the end
  // of the file, are there whatever start the header gave them.
  const U64 end = (U64)stream_end;
  U64 stop = 0;
  if ((announced_evlrs && evlrs_end(stream, end, points_end, announced_evlrs, stop) && stop == end) ||
      (h.version_major == 1 && h.version_minor >= 3 && evlrs_end(stream, end, points_end, 1, stop) &&
       (stop == end || evlrs_fill_file_from(stop)))) {
    return true;
  }
  // A count of 0 before whole records is the one a writer starts from,
  // whatever box it could fill in: it never came back to the count (a writer
  // to a stream cannot). The records are the points; bytes behind the last
  // of them that are no whole record are said, as they are not read.
  if (count == 0) {
    warn_unfinished_count(held, h.box_is_placeholder());
    count_unfinished(held);
    count_from_records = true;
    const U64 rest = data_end - b.points_start - held * b.record;
    if (rest) {
      LASMessage(WARNING, "the %llu bytes of '%s' behind its last whole record are no whole record of %llu bytes. "
                          "they are not read",
                 (unsigned long long)rest, message_name(), (unsigned long long)b.record);
    }
    return true;
  }
  LASMessage(WARNING, "%llu records of '%s' follow the %llu its header counts. they are not read",
             (unsigned long long)(held - count), message_name(), (unsigned long long)count);
  return true;
}

// Whether `count` EVLRs (any number of them, at least one, when 0), read
// whole one after the other from `start`, end with the file; `found` is how
// many. The stream is left where it was.
bool LASreaderLAS::evlrs_reach_end_from(const U64 start, const U32 count, U32& found) {
  const U64 end = (U64)stream_end;
  const I64 resume = stream->tell();
  U64 position = start;
  found = 0;
  bool fit = resume >= 0;
  while (fit && position < end && (count == 0 || found < count)) {
    U64 length = 0;
    fit = end - position >= EVLR_HEADER_SIZE && position <= (U64)I64_MAX &&
          stream->seek((I64)(position + EVLR_HEADER[RECORD_LENGTH_AFTER_HEADER].offset)) && get_le(stream, length) &&
          length <= end - position - EVLR_HEADER_SIZE;
    if (fit) {
      position += EVLR_HEADER_SIZE + length;
      found++;
    }
  }
  if (resume < 0 || !stream->seek(resume)) return false;
  return fit && found > 0 && position == end && (count == 0 || found == count);
}

namespace {

// Whether the bytes of an EVLR head could begin a record: a user id of
// printable characters, padded with zero bytes. Points rarely look so, which
// spares following the lengths from every record.
bool looks_like_record_head(const U8* head) {
  constexpr Field id = EVLR_HEADER[RECORD_USER_ID];
  U32 k = 0;
  while (k < id.size && head[id.offset + k] >= 0x20 && head[id.offset + k] < 0x7F) k++;
  if (k == 0) return false;
  while (k < id.size && head[id.offset + k] == 0) k++;
  return k == id.size;
}

}  // namespace

// The first record boundary of the points from which `count` EVLRs (any
// number, when 0) read whole reach the end of the file; 0 where there is
// none, `found` then 0 too. The points are read in one pass, in blocks, only
// for a header never finished whose EVLRs are not where it says, or that
// has bytes behind its records that no record fills. The stream is left
// where it was.
U64 LASreaderLAS::find_evlrs_behind_records(const U32 count, U32& found) {
  constexpr Field length_field = EVLR_HEADER[RECORD_LENGTH_AFTER_HEADER];
  constexpr U32 head = length_field.offset + length_field.size;
  const BlockLayout b(header);
  const U64 end = (U64)stream_end;
  found = 0;
  if (b.record == 0 || b.points_start > end || end > (U64)I64_MAX) return 0;
  // Whole records and the head of the next, so that every head lies in one block.
  const U64 block_records = std::max<U64>(1, 65536 / b.record);
  const U64 capacity = block_records * b.record + head;
  const LASmallocated<U8> block((U8*)malloc_las(capacity));
  const I64 resume = stream->tell();
  if (block == nullptr || resume < 0) return 0;
  U64 at = b.points_start;  // the record boundary at block[0]
  U64 held = 0;             // bytes of the block from `at`
  U64 located = 0;
  while (located == 0 && end - at >= EVLR_HEADER_SIZE) {
    // Keep what was read of the head at `at`, and read on behind it.
    const U64 size = std::min(capacity, end - at);
    if (held < size) {
      // Blocks follow each other: the stream is sought only where the
      // lengths were followed.
      const I64 next = (I64)(at + held);
      if ((stream->tell() != next && !stream->seek(next)) || !get_bytes(stream, block.get() + held, (I64)(size - held)))
        break;
      held = size;
    }
    U64 k = 0;
    for (; k + head <= held && located == 0; k += b.record) {
      const U8* bytes = block.get() + k;
      if (end - (at + k) < EVLR_HEADER_SIZE) break;
      U64 length = 0;
      for (U32 i = 0; i < length_field.size; i++) length |= (U64)bytes[length_field.offset + i] << (8 * i);
      const U64 room = end - (at + k) - EVLR_HEADER_SIZE;
      if (length > room || !looks_like_record_head(bytes)) continue;
      if (evlrs_reach_end_from(at + k, count, found)) located = at + k;
    }
    if (located || k + head <= held) break;  // found, or the end of the file
    // What was read of the next head moves to the front of the block.
    const U64 kept = k < held ? held - k : 0;
    if (kept) memmove(block.get(), block.get() + k, (size_t)kept);
    held = kept;
    at += k;
  }
  stream->seek(resume);
  if (located == 0) found = 0;
  return located;
}

// A header never finished may leave the EVLRs where its writer put them
// behind the records, with a start of 0 (or none at all): where the header
// states EVLRs that are not where it says, the records end where EVLRs begin
// that reach the end of the file, or the file is refused, as no byte of them
// may be read as a point. Where it states none but bytes behind the records
// are no whole record, EVLRs that reach the end of the file from where a
// record ends are read as such. `data_end` becomes where the records end.
bool LASreaderLAS::find_evlrs_of_unfinished(U64& data_end) {
  LASheader& h = header;
  const BlockLayout b(h);
  const U32 stated = h.number_of_extended_variable_length_records;
  const bool evlrs_kept = h.version_major == 1 && h.version_minor >= 4;
  const bool part_record = data_end > b.points_start && (data_end - b.points_start) % b.record != 0;
  if (!evlrs_to_find && !(evlrs_kept && stated == 0 && part_record && data_end == (U64)stream_end)) return true;
  U32 found = 0;
  const U64 start = find_evlrs_behind_records(evlrs_to_find ? stated : 0, found);
  if (start == 0 && evlrs_to_find) {
    laserror("number of point records 0 of '%s' is that of a header never finished, and the %u EVLRs it states are "
             "not where it says (byte %llu), nor do %u EVLRs read whole from where a record ends reach the end of the "
             "file",
             message_name(), stated, (unsigned long long)b.evlr_start, stated);
    return false;
  }
  evlrs_to_find = false;
  if (start == 0) return true;
  if (stated) {
    LASMessage(WARNING, "start of first extended variable length record is %llu but the %u EVLRs of '%s' begin at "
                        "byte %llu. the points end there",
               (unsigned long long)b.evlr_start, stated, message_name(), (unsigned long long)start);
  } else {
    LASMessage(WARNING, "the header of '%s' states no EVLRs but %u EVLRs begin at byte %llu and reach the end of the "
                        "file. the points end there",
               message_name(), found, (unsigned long long)start);
  }
  h.start_of_first_extended_variable_length_record = start;
  h.number_of_extended_variable_length_records = found;
  data_end = start;
  return true;
}

// A VMB header that counts no point before its chunks was never finished,
// as one before whole records: chunks that tell their points give the count.
// Chunks of a fixed size do not tell it of the last, which may hold fewer:
// such a file is refused, never read short or beyond its points, and so is
// one whose chunks cannot be counted (its table is missing or damaged, or a
// layered chunk does not say its count), saying why. A stream that cannot
// seek counts nothing here and is read as ever.
bool LASreaderLAS::count_chunks_of_unfinished(const U32 decompress_selective) {
  U64 count = 0;
  bool told = false;
  const I64 start = stream->tell();
  const bool counted = point_reader->count_points_in_chunks(count, told);
  const std::string why = point_reader->get_error() ? point_reader->get_error() : "";
  // The decoder that counted is replaced by one that reads.
  if (!restart_points(start, decompress_selective)) return false;
  if (!counted && why.empty()) return true;
  if (!counted) {
    laserror("number of point records 0 of '%s' is that of a header never finished, and its chunks cannot be counted: %s",
             message_name(), why.c_str());
    return false;
  }
  if (!told) {
    laserror(
        "number of point records 0 of '%s' is that of a header never finished, and its chunks of %u points do not "
        "tell how many the last one holds",
        message_name(), header.compressor->chunk_size);
    return false;
  }
  if (count == 0) return true;
  warn_unfinished_count(count, header.box_is_placeholder());
  count_unfinished(count);
  count_from_records = true;
  points_expected = (I64)std::min<U64>(count, (U64)I64_MAX);
  point_reader->set_point_count((U64)points_expected);
  return true;
}

namespace {

// Where a record of the point's items keeps what an inventory counts.
LASrecordFields record_fields(const LASpoint& point, const U16 record_length) {
  LASrecordFields fields;
  fields.record_length = record_length;
  U32 at = 0;
  for (U32 i = 0; i < point.num_items; i++) {
    if (point.items[i].type == LASitem::POINT14) {
      fields.extended_returns = true;
      fields.gps_time_at = (I32)(at + 22);
    } else if (point.items[i].type == LASitem::GPSTIME11) {
      fields.gps_time_at = (I32)at;
    }
    at += point.items[i].size;
  }
  return fields;
}

// Whether the header box `claim` holds the box of the points `points` (both
// max_x, min_x, max_y, min_y, max_z, min_z), each bound within half a scale
// step, as the voxel pass judges points against a finished header's box.
bool box_holds(const F64 claim[6], const F64 points[6], const LASscaling& s) {
  const F64 scales[3] = {s.x_scale_factor, s.y_scale_factor, s.z_scale_factor};
  for (int a = 0; a < 3; a++) {
    const F64 slack = 0.5 * std::fabs(scales[a]);
    if (points[2 * a] > claim[2 * a] + slack || points[2 * a + 1] < claim[2 * a + 1] - slack) return false;
  }
  return true;
}

}  // namespace

// The point decoder started afresh at `start`, the first byte of the points.
bool LASreaderLAS::restart_points(const I64 start, const U32 decompress_selective) {
  if (!stream->seek(start) || !prepare_points(decompress_selective)) return false;
  point_reader->set_point_count((U64)points_expected);
  return point_reader->init(stream);
}

// Every point read once into `inventory`: the records as they lie where the
// decoder lends them, else point by point. Reading stops where the points
// do; what is wrong there is reported when the points are read.
void LASreaderLAS::survey_points(LASinventory& inventory) {
  const LASrecordFields fields = record_fields(point, header.point_data_record_length);
  // The records hold z itself unless an attribute stands in for it.
  const bool lend = header.z_from_attribute < 0 && point_reader->record_size() == header.point_data_record_length;
  for (U64 left = (U64)points_expected; left > 0;) {
    U64 got = 0;
    const U8* records = lend ? point_reader->lend_records(std::min<U64>(left, 65536), got) : nullptr;
    if (records != nullptr && got > 0) {
      inventory.add_records(records, (U32)got, fields);
      left -= got;
      continue;
    }
    if (!point_reader->read(point.item_data)) break;
    inventory.add(&point);
    left--;
  }
}

// The box a writer starts from is no claim: the points are read once for
// theirs (and, where the count was 0, for their counts by return), so that
// every pass has the header of the finished file. A box filled in beside a
// count of 0 stays where it holds the points. A file opened again by the
// same reader keeps what its points gave.
bool LASreaderLAS::take_box_of_points(const U32 decompress_selective) {
  LASheader& h = header;
  const bool placeholder = h.box_is_placeholder();
  const I64 start = stream->tell();
  if (!(count_from_records || placeholder) || points_expected <= 0 || start < 0 || !stream->isSeekable()) return true;
  const bool known = file_name && survey.points == points_expected && survey.size == stream_end &&
                     survey.name == file_name.get();
  if (!known) {
    survey = PointsSurvey();
    // x, y and the returns are always decoded; z is, and the extra bytes
    // where an attribute stands in for it. Layered chunks skip the rest.
    if (!restart_points(start, LAS_SELECTIVE_Z | (decompress_selective & LAS_SELECTIVE_EXTRA_BYTES))) return false;
    survey_points(survey.inventory);
    survey.points = points_expected;
    survey.size = stream_end;
    if (file_name) survey.name = file_name.get();
  }
  if (!restart_points(start, decompress_selective)) return false;
  const LASinventory& inventory = survey.inventory;
  if (inventory.number_of_point_records == 0) return true;
  if (count_from_records) {
    for (int r = 1; r <= 15; r++) {
      const U64 n = (U64)inventory.number_of_points_by_return[r];
      if (r <= 5) h.number_of_points_by_return[r - 1] = (h.number_of_point_records && n <= U32_MAX) ? (U32)n : 0;
      h.extended_number_of_points_by_return[r - 1] = n;
    }
  }
  const F64 was[6] = {h.max_x, h.min_x, h.max_y, h.min_y, h.max_z, h.min_z};
  F64 box[6];
  inventory.bounding_box(h, box);
  // A box filled in beside a count of 0 is the claim of the finished file
  // (a writer that knew the extent before the count): kept where it holds
  // every point, within the rounding the voxel pass allows a finished box.
  if (!placeholder && box_holds(was, box, h)) return true;
  bool same = true;
  for (int k = 0; k < 6; k++) same = same && was[k] == box[k];
  inventory.set_bounding_box(h);
  // Said once per file, however many readers open it (merged and buffered
  // input open each file more than once).
  static std::set<std::string> said;
  if (!same && said.insert(message_name()).second) {
    LASMessage(WARNING, "the bounding box in the header of '%s' is not that of its points. the box of the points is used",
               message_name());
  }
  return true;
}

bool LASreaderLAS::read_compressor(const U64 length, bool& broken) {
  broken = false;
  std::unique_ptr<Vembra, LASdeleteVembra> v(new Vembra());
  bool ok = true;
  if (length < COMPRESSOR_HEAD_SIZE) {
    broken = true;
  } else {
    ok = ok && compressor_field_read(get_le(stream, v->compressor), "compressor", v->compressor);
    ok = ok && compressor_field_read(get_le(stream, v->coder), "coder", v->coder);
    ok = ok && compressor_field_read(get_le(stream, v->version_major), "version_major", v->version_major);
    ok = ok && compressor_field_read(get_le(stream, v->version_minor), "version_minor", v->version_minor);
    ok = ok && compressor_field_read(get_le(stream, v->version_revision), "version_revision", v->version_revision);
    ok = ok && compressor_field_read(get_le(stream, v->options), "options", v->options);
    ok = ok && compressor_field_read(get_le(stream, v->chunk_size), "chunk_size", v->chunk_size);
    ok = ok && compressor_field_read(get_le(stream, v->number_of_special_evlrs), "number_of_special_evlrs",
                                     v->number_of_special_evlrs);
    ok = ok && compressor_field_read(get_le(stream, v->offset_to_special_evlrs), "offset_to_special_evlrs",
                                     v->offset_to_special_evlrs);
    ok = ok && compressor_field_read(get_le(stream, v->num_items), "num_items", v->num_items);
    // The item count is believed only when the record holds exactly that many
    // items: a longer or shorter record is broken, and the items are never
    // read out of the record that follows.
    if (ok && length != compressor_record_size(v->num_items)) broken = true;
  }
  if (ok && !broken) {
    // Zeroed: the message about a field that cannot be read shows its value.
    v->items = v->num_items ? new LASitem[v->num_items]() : nullptr;
    for (U32 i = 0; ok && i < v->num_items; i++) {
      U16 type = 0;
      if (ok && !get_le(stream, type)) {
        laserror("reading type %d of item %d", type, (int)i);
        ok = false;
      }
      v->items[i].type = (LASitem::Type)type;
      if (ok && !get_le(stream, v->items[i].size)) {
        laserror("reading size %d of item %d", v->items[i].size, (int)i);
        ok = false;
      }
      if (ok && !get_le(stream, v->items[i].version)) {
        laserror("reading version %d of item %d", v->items[i].version, (int)i);
        ok = false;
      }
    }
  }
  if (!ok) return false;
  if (broken) {
    // Skip what is left of the record, so that the next record is read from its start.
    skip_payload(length - ((length < COMPRESSOR_HEAD_SIZE) ? 0 : COMPRESSOR_HEAD_SIZE));
    return true;
  }
  header.compressor = std::move(v);
  return true;
}

bool LASreaderLAS::read_tiling(const char* kind) {
  auto t = std::make_unique<LASvlrTiling>();
  U32* words[3] = {&t->level, &t->level_index, &t->implicit_levels_and_flags};
  F32* bounds[4] = {&t->min_x, &t->max_x, &t->min_y, &t->max_y};
  for (int i = 0; i < 3; i++) {
    if (!get_le(stream, *words[i])) {
      laserror("reading %s->%s %u", kind, TILING[i].name, *words[i]);
      return false;
    }
  }
  for (int i = 0; i < 4; i++) {
    if (!get_le(stream, *bounds[i])) {
      laserror("reading %s->%s %g", kind, TILING[3 + i].name, (double)*bounds[i]);
      return false;
    }
  }
  header.vlr_lastiling = std::move(t);
  return true;
}

bool LASreaderLAS::read_original() {
  auto o = std::make_unique<LASvlrOriginal>();
  bool ok = get_le(stream, o->number_of_point_records);
  if (!ok) laserror("reading vlr_lasoriginal->number_of_point_records %u", (U32)o->number_of_point_records);
  for (int i = 0; ok && i < 15; i++) {
    ok = get_le(stream, o->number_of_points_by_return[i]);
    if (!ok) laserror("reading vlr_lasoriginal->number_of_points_by_return[%d] %u", i, (U32)o->number_of_points_by_return[i]);
  }
  F64* bounds[6] = {&o->min_x, &o->max_x, &o->min_y, &o->max_y, &o->min_z, &o->max_z};
  for (int i = 0; ok && i < 6; i++) {
    ok = get_le(stream, *bounds[i]);
    if (!ok) laserror("reading vlr_lasoriginal->%s %g", ORIGINAL[ORIG_MIN_X + i].name, *bounds[i]);
  }
  if (!ok) return false;
  header.vlr_lasoriginal = std::move(o);
  return true;
}

// Room for VLR `kept` in the header's array: the array grows with the
// records really read, so that a stream that ends early (or cannot tell its
// end) costs no more than it holds, and never beyond `slots`.
bool LASreaderLAS::make_room_for_vlr(const U32 kept, U64& capacity, const U64 slots) {
  LASheader& h = header;
  if (kept < capacity) return true;
  const U64 grown = (capacity * 2 < 16) ? 16 : capacity * 2;
  capacity = (grown < slots) ? grown : slots;
  LASvlrRecord* larger = (LASvlrRecord*)malloc_las(sizeof(LASvlrRecord) * capacity);
  if (larger == nullptr) {
    laserror("reading header.vlrs[%d].reserved", (I32)kept);
    return false;
  }
  if (h.vlrs) memcpy((void*)larger, h.vlrs, sizeof(LASvlrRecord) * kept);
  free(h.vlrs);
  h.vlrs = larger;
  return true;
}

// Passes over `count` bytes of a payload that is not kept.
void LASreaderLAS::skip_payload(U64 count) {
  U8 scratch[256];
  while (count > 0) {
    const U64 n = (count < sizeof(scratch)) ? count : sizeof(scratch);
    if (!get_bytes(stream, scratch, (I64)n)) break;
    count -= n;
  }
}

// A payload the framework keeps as it is, with a terminating zero byte.
LASmallocated<U8> LASreaderLAS::read_vlr_data(LASvlrRecord& vlr, const U32 index) {
  const U16 length = vlr.record_length_after_header;
  LASmallocated<U8> data((U8*)malloc_las((U64)length + 1));
  if (data) {
    memset(data.get(), 0, (size_t)length + 1);
    if (!get_bytes(stream, data.get(), length)) {
      laserror("reading %d bytes of data into header.vlrs[%d].data", (I32)length, (I32)index);
    }
    return data;
  }
  laserror("reading %d bytes of data into header.vlrs[%d].data", (I32)length, (I32)index);
  // Without the payload the record cannot be carried.
  vlr.record_length_after_header = 0;
  skip_payload(length);
  return data;
}

// The payload of VLR `index`: decoded into the header's own parts for the
// compressor, tiling and origin-counts records, kept as it is (in `data`)
// otherwise. False after an ERROR that ends the reading.
bool LASreaderLAS::read_vlr_payload(LASvlrRecord& vlr, const U32 index, bool& vlrs_corrupt, LASmallocated<U8>& data) {
  const U16 length = vlr.record_length_after_header;
  const bool suite = is(vlr.user_id, USER_ID_SUITE);
  if (length == 0) {
    if (is(vlr.user_id, USER_ID_LASF_PROJECTION)) {
      LASMessage(WARNING, "no payload for LASF_Projection VLR with record_id %d.", vlr.record_id);
    } else if (is(vlr.user_id, USER_ID_LASF_SPEC)) {
      LASMessage(WARNING, "no payload for LASF_Spec (not specification-conform).");
    }
    return true;
  }
  if (is(vlr.user_id, USER_ID_COMPRESSOR)) {
    bool broken = false;
    if (!read_compressor(length, broken)) return false;
    if (broken) vlrs_corrupt = true;
    return true;
  }
  if ((suite && vlr.record_id == RECORD_SUITE_TILING) || is(vlr.user_id, USER_ID_SUITE_TILE)) {
    if (length != TILING_SIZE) {
      laserror("record_length_after_header of VLR %s (%d) is %d instead of 28", vlr.user_id, vlr.record_id, length);
      return false;
    }
    return read_tiling("vlr_lastiling");
  }
  if (suite && vlr.record_id == RECORD_SUITE_ORIGINAL) {
    if (length != ORIGINAL_SIZE) {
      laserror("record_length_after_header of VLR %s (%d) is %d instead of 176", vlr.user_id, vlr.record_id, length);
      return false;
    }
    return read_original();
  }
  data = read_vlr_data(vlr, index);
  return true;
}

// The bytes between the last VLR and the points.
void LASreaderLAS::read_user_data_after_header(const I64 kept_bytes) {
  LASheader& h = header;
  const I64 after = (I64)h.offset_to_point_data - h.header_size - kept_bytes;
  h.user_data_after_header_bytes = (after > 0) ? (U32)after : 0;
  if (h.user_data_after_header_bytes == 0) return;
  const U32 n = h.user_data_after_header_bytes;
  const I64 start = stream->tell();
  LASmallocated<U8> data = read_claimed(n, 0);
  if (data) {
    h.user_data_after_header = data.release();
    return;
  }
  // The count as it is: up to 2^32 - 1 - the header's size, no negative number.
  laserror("reading %u bytes of data into header.user_data_after_header", n);
  // Going on: the header keeps no user data, and the stream stands where
  // the points begin when it can get there.
  if (stream->isSeekable() && start >= 0) stream->seek(start + (I64)n);
  h.user_data_after_header_bytes = 0;
  h.offset_to_point_data -= n;
}

bool LASreaderLAS::read_vlrs(bool& vlrs_corrupt) {
  LASheader& h = header;
  const U32 announced = h.number_of_variable_length_records;
  h.number_of_variable_length_records = 0;
  // No more VLRs than fit before the point block, whatever the count says.
  const U64 fitting = ((U64)h.offset_to_point_data - h.header_size) / VLR_HEADER_SIZE;
  const U64 slots = (announced < fitting) ? announced : fitting;
  U64 capacity = 0;
  U32 kept = 0;
  I64 kept_bytes = 0;
  for (U32 i = 0; i < announced; i++) {
    const I64 room = (I64)h.offset_to_point_data - h.header_size - kept_bytes;
    if (room < (I64)VLR_HEADER_SIZE) {
      LASMessage(WARNING, "only %d bytes until point block after reading %d of %d vlrs. skipping remaining vlrs ...",
                 (I32)room, (I32)i, (I32)announced);
      vlrs_corrupt = true;
      break;
    }
    if (!make_room_for_vlr(kept, capacity, slots)) return false;
    LASvlrRecord& vlr = h.vlrs[kept];
    vlr = LASvlrRecord();
    if (!record_header_read(stream, vlr, "vlrs", kept)) {
      h.number_of_variable_length_records = kept;
      return false;
    }
    const I64 room_after = room - VLR_HEADER_SIZE;
    if ((I64)vlr.record_length_after_header > room_after) {
      LASMessage(WARNING, "only %d bytes until point block when trying to read %d bytes into header.vlrs[%d].data",
                 (I32)room_after, (I32)vlr.record_length_after_header, (I32)kept);
      vlr.record_length_after_header = (U16)room_after;
    }
    const U16 length = vlr.record_length_after_header;
    LASmallocated<U8> data;
    if (!read_vlr_payload(vlr, kept, vlrs_corrupt, data)) {
      h.number_of_variable_length_records = kept;
      return false;
    }
    const bool suite = is(vlr.user_id, USER_ID_SUITE);
    if (is(vlr.user_id, USER_ID_COMPRESSOR) || is(vlr.user_id, USER_ID_SUITE_TILE) ||
        (suite && vlr.record_id < RECORD_SUITE_ORDINARY_FIRST)) {
      // Decoded into the header's own parts, or of no use once read: the
      // writer writes its own. The slot takes the next VLR.
      h.offset_to_point_data -= VLR_HEADER_SIZE + length;
      vlr = LASvlrRecord();
      continue;
    }
    vlr.data = data.release();  // the header's list owns the payload from here
    h.number_of_variable_length_records = kept + 1;
    interpret_vlr(kept);
    kept_bytes += VLR_HEADER_SIZE + vlr.record_length_after_header;
    kept++;
  }
  h.number_of_variable_length_records = kept;
  if (kept == 0) {
    free(h.vlrs);
    h.vlrs = nullptr;
  }
  read_user_data_after_header(kept_bytes);
  return true;
}

namespace {

// The words that tell the messages about VLRs from those about EVLRs.
struct RecordWords {
  const char* kind;           // "VLR"
  const char* list;           // "variable length records"
  const char* geo_keys;       // "vlr_geo_keys"
  const char* double_params;  // "GeoDoubleParamsTag"
};
constexpr RecordWords VLR_WORDS = {"VLR", "variable length records", "vlr_geo_keys", "GeoDoubleParamsTag"};
constexpr RecordWords EVLR_WORDS = {"EVLR", "extended variable length records", "evlr_geo_keys", "GeoF64ParamsTag"};

// A LASF_Projection record: the pointers into its payload. The decoded
// pointers point into the payload, never past it.
void interpret_projection(LASheader& h, const RecordWords& w, const U16 record_id, U8* data, const U64 length) {
  auto take = [&](auto& pointer, const char* what) {
    if (data == nullptr) return;
    if (pointer) LASMessage(WARNING, "%s contain more than one %s", w.list, what);
    pointer = (std::remove_reference_t<decltype(pointer)>)data;
  };
  switch (record_id) {
    case RECORD_GEO_KEY_DIRECTORY: {
      if (data == nullptr || length < GEO_KEYS_HEAD_SIZE) return;
      const LASvlrGeoKeys* keys = (const LASvlrGeoKeys*)data;
      // The keys the directory announces must lie in the payload.
      if ((U64)keys->number_of_keys * GEO_KEY_ENTRY_SIZE > length - GEO_KEYS_HEAD_SIZE) return;
      take(h.vlr_geo_keys, "GeoKeyDirectoryTag");
      h.geo_key_entries = (LASvlrKeyEntry*)(data + GEO_KEYS_HEAD_SIZE);
      if (keys->key_directory_version != 1)
        LASMessage(WARNING, "wrong %s->key_directory_version: %d != 1", w.geo_keys, keys->key_directory_version);
      if (keys->key_revision != 1) LASMessage(WARNING, "wrong %s->key_revision: %d != 1", w.geo_keys, keys->key_revision);
      if (keys->minor_revision != 0)
        LASMessage(WARNING, "wrong %s->minor_revision: %d != 0", w.geo_keys, keys->minor_revision);
      break;
    }
    case RECORD_GEO_DOUBLE_PARAMS:
      take(h.geo_double_params, w.double_params);
      break;
    case RECORD_GEO_ASCII_PARAMS:
      take(h.geo_ascii_params, "GeoAsciiParamsTag");
      break;
    case RECORD_WKT_MATH_TRANSFORM:
      take(h.ogc_math_transform_wkt, "WKT OGC MATH TRANSFORM");
      break;
    case RECORD_WKT_COORDINATE_SYSTEM:
      take(h.ogc_coordinate_system_wkt, "WKT OGC COORDINATE SYSTEM");
      break;
    default:
      LASMessage(WARNING, "unknown LASF_Projection %s with record_id %d.", w.kind, record_id);
      break;
  }
}

// The slot of wave packet descriptor `d` (1 to 255) in the header's table,
// made on first use; null when there is no memory for the table.
LASvlrWavePacketDescr** wave_packet_slot(LASheader& h, const I32 d) {
  if (h.wave_packet_descriptors == nullptr) {
    h.wave_packet_descriptors = (LASvlrWavePacketDescr**)malloc_las(sizeof(LASvlrWavePacketDescr*) * 256);
    if (h.wave_packet_descriptors == nullptr) return nullptr;
    memset((void*)h.wave_packet_descriptors, 0, sizeof(LASvlrWavePacketDescr*) * 256);
  }
  return &h.wave_packet_descriptors[d];
}

// The warnings about a wave packet descriptor read from a VLR.
void check_wave_packet_descriptor(const LASvlrWavePacketDescr* descr, const I32 d) {
  if (descr->get_bits_per_sample() != 8 && descr->get_bits_per_sample() != 16)
    LASMessage(WARNING, "bits per sample for wave packet descr %d is %d instead of 8 or 16", d,
               descr->get_bits_per_sample());
  if (descr->get_number_of_samples() == 0)
    LASMessage(WARNING, "number of samples for wave packet descr %d is zero", d);
  else if (descr->get_number_of_samples() > 8096)
    LASMessage(WARNING, "number of samples of %u for wave packet descr %d is with unusually large",
               descr->get_number_of_samples(), d);
  if (descr->get_temporal_spacing() == 0) LASMessage(WARNING, "temporal spacing for wave packet descr %d is zero", d);
}

// A LASF_Spec record with a payload. Those of VLRs are checked more closely:
// deprecated attribute types and the descriptors' lengths and values.
void interpret_spec(LASheader& h, const RecordWords& w, const bool from_vlr, const U16 record_id, U8* data,
                    const U64 length) {
  if (record_id == RECORD_CLASSIFICATION_LOOKUP) {
    if (h.classification_lookup) LASMessage(WARNING, "%s contain more than one ClassificationLookup", w.list);
    h.classification_lookup = (LASvlrClassification*)data;
  } else if (record_id == RECORD_EXTRA_BYTES) {
    h.init_attributes((U32)(length / EXTRA_BYTES_DESCRIPTOR_SIZE), (const LASattributeDescriptor*)data);
    for (I32 i = 0; from_vlr && i < h.number_of_attributes; i++) {
      if (h.attributes[i].data_type < 11) continue;
      char name[33];
      memcpy(name, h.attributes[i].name, 32);
      name[32] = '\0';
      LASMessage(WARNING, "data type %d of attribute %d ('%s') is deprecated", h.attributes[i].data_type, i, name);
    }
  } else if (record_id >= RECORD_WAVE_PACKET_DESCR_FIRST && record_id <= RECORD_WAVE_PACKET_DESCR_LAST) {
    const I32 d = record_id - 99;
    LASvlrWavePacketDescr** slot = wave_packet_slot(h, d);
    if (slot == nullptr) return;
    if (*slot) LASMessage(WARNING, "%s defines wave packet descr %d more than once", w.list, d);
    if (from_vlr && length != WAVE_PACKET_DESCR_SIZE)
      LASMessage(WARNING, "variable length record payload for wave packet descr %d is %d instead of 26 bytes", d,
                 (I32)length);
    // A shorter payload cannot stand for a descriptor: it would be read beyond its end.
    if (length < WAVE_PACKET_DESCR_SIZE) return;
    *slot = (LASvlrWavePacketDescr*)data;
    if (from_vlr) check_wave_packet_descriptor(*slot, d);
  }
}

// The attribute table cut to its first `kept` descriptors.
void keep_first_attributes(LASheader& h, const I32 kept) {
  const std::vector<LASattributeDescriptor> first(h.attributes, h.attributes + kept);
  h.init_attributes((U32)kept, first.data());
}

}  // namespace

// The COPC information record: kept only in a LAS 1.4 or later file of
// point format 6 to 8.
void LASreaderLAS::interpret_copc_vlr(const U32 index) {
  LASheader& h = header;
  const LASvlrRecord& vlr = h.vlrs[index];
  if (vlr.data == nullptr) {
    LASMessage(WARNING, "no payload for copc (not specification-conform).");
    return;
  }
  if (vlr.record_id != RECORD_COPC_INFO) return;
  if (index != 0) LASMessage(WARNING, "COPC VLR info should be the first vlr (not specification-conform)");
  const U8 format = h.point_data_format & 0x3F;
  if (h.version_major == 1 && h.version_minor >= 4 && format >= 6 && format <= 8) {
    if (h.copc_info) {
      LASMessage(WARNING, "variable length records contain more than one copc info");
    } else if (vlr.record_length_after_header >= COPC_INFO_SIZE) {
      h.copc_info = std::make_unique<LASvlrCopcInfo>();
      memcpy((void*)h.copc_info.get(), vlr.data, COPC_INFO_SIZE);
      copc_info_read = true;
    }
  } else {
    LASMessage(WARNING,
               "COPC VLR info should belong in VMB file 1.4 or 1.5 pdrf 6-8 not VMB %u.%u pdrf %u (not "
               "specification-conform).",
               h.version_major, h.version_minor, h.point_data_format);
  }
}

// What the framework understands of a VLR kept in the list.
void LASreaderLAS::interpret_vlr(const U32 index) {
  LASheader& h = header;
  LASvlrRecord& vlr = h.vlrs[index];
  if (is(vlr.user_id, USER_ID_LASF_PROJECTION)) {
    if (vlr.data) interpret_projection(h, VLR_WORDS, vlr.record_id, vlr.data, vlr.record_length_after_header);
  } else if (is(vlr.user_id, USER_ID_LASF_SPEC)) {
    if (vlr.data) interpret_spec(h, VLR_WORDS, true, vlr.record_id, vlr.data, vlr.record_length_after_header);
  } else if (is(vlr.user_id, USER_ID_COPC)) {
    interpret_copc_vlr(index);
  }
}

// The payload of EVLR `index`: the compressor and tiling records are decoded
// into the header's own parts, others kept as they are (in `data`) unless too
// large to carry (`carried` false). False after an ERROR that ends the reading.
bool LASreaderLAS::read_evlr_payload(LASevlrRecord& evlr, const U32 index, bool& carried, LASmallocated<U8>& data) {
  const U64 length = evlr.record_length_after_header;
  carried = true;
  if (length == 0) return true;
  if (is(evlr.user_id, USER_ID_COMPRESSOR)) {
    bool broken = false;
    if (!bytes_available(length)) {
      laserror("reading %llu bytes of data into header.evlrs[%d].data", (unsigned long long)length, (I32)index);
      return true;
    }
    return read_compressor(length, broken);
  }
  if (is(evlr.user_id, USER_ID_SUITE) && evlr.record_id == RECORD_SUITE_TILING) {
    if (length != TILING_SIZE) {
      laserror("record_length_after_header of EVLR %s (%d) is %u instead of 28", evlr.user_id, evlr.record_id,
               (U32)length);
      return false;
    }
    return read_tiling("vlr_lastiling");
  }
  if (length > U32_MAX) {
    laserror("evlr size of %llu bytes in header.evlrs[%d] not supported", (unsigned long long)length, (I32)index);
    carried = false;
    return true;
  }
  data = read_claimed(length, 1);
  if (data == nullptr) {
    laserror("reading %llu bytes of data into header.evlrs[%d].data", (unsigned long long)length, (I32)index);
    carried = false;
  }
  return true;
}

bool LASreaderLAS::read_evlrs() {
  LASheader& h = header;
  const U32 announced = h.number_of_extended_variable_length_records;
  h.number_of_extended_variable_length_records = 0;
  if (!stream->isSeekable()) {
    // They follow the points: read_trailing_evlrs takes them once the points
    // have been read. Until then the header holds none, nor a start.
    deferred_evlrs = announced;
    deferred_evlr_start = h.start_of_first_extended_variable_length_record;
    h.start_of_first_extended_variable_length_record = 0;
    return true;
  }
  const I64 resume = stream->tell();
  if (!read_evlr_list(announced)) return false;
  stream->seek(resume);
  return true;
}

bool LASreaderLAS::read_trailing_evlrs() {
  if (deferred_evlrs == 0 || stream == nullptr) return true;
  const U32 announced = deferred_evlrs;
  deferred_evlrs = 0;
  const LASmessageInput about(file_name.get(), warnings_shown);
  const U64 start = deferred_evlr_start;
  header.start_of_first_extended_variable_length_record = start;
  const I64 position = stream->tell();
  if (position < 0 || start < (U64)position) {
    LASMessage(WARNING, "the %u EVLRs at byte %llu lie before byte %lld, where the points ended. they are not read",
               announced, (unsigned long long)start, (long long)position);
    return false;
  }
  reading_trailing_evlrs = true;
  const bool read = read_evlr_list(announced);
  reading_trailing_evlrs = false;
  if (read && !keep_copc) header.remove_evlr(USER_ID_COPC, RECORD_COPC_HIERARCHY);
  return read;
}

// A COPC file through a stream that cannot seek has its hierarchy behind the
// points, which are read octant by octant through it. What is left of the
// stream is held in a temporary file and read from there, as the file would
// be: the claims of the header are settled again, now that the end is known.
// False after an ERROR when the bytes cannot be held.
bool LASreaderLAS::hold_for_copc() {
  LASheader& h = header;
  if (h.copc_info == nullptr || h.number_of_extended_variable_length_records == 0 || stream->isSeekable() ||
      !delete_stream) {
    return true;
  }
  std::string failure;
  FILE* held = las_hold_rest_of_stream(*stream, failure);
  if (held == nullptr) {
    laserror("cannot hold the bytes of '%s' to read its COPC hierarchy before its points: %s", message_name(),
             failure.c_str());
    return false;
  }
  held_file.reset(held);
  hold_stream(file_stream(held, LAS_IO_IBUFFER_SIZE).release());
  measure_stream_end();
  const U32 offset = h.offset_to_point_data;
  h.offset_to_point_data = claims.offset_to_point_data;
  h.number_of_point_records = claims.number_of_point_records;
  h.extended_number_of_point_records = claims.extended_number_of_point_records;
  h.start_of_first_extended_variable_length_record = claims.start_of_first_extended_variable_length_record;
  h.number_of_extended_variable_length_records = claims.number_of_extended_variable_length_records;
  const bool settled = settle_point_count();
  h.offset_to_point_data = offset;
  points_expected = (I64)point_count();
  return settled;
}

// Moves forward to `position`, by seeking where the stream can, otherwise by
// reading over the bytes in between.
bool LASreaderLAS::move_to(const U64 position) {
  if (position > (U64)I64_MAX) return false;
  const I64 at = stream->tell();
  if (at == (I64)position) return true;
  if (stream->isSeekable()) return stream->seek((I64)position);
  if (at < 0 || (I64)position < at) return false;
  U8 scratch[4096];
  for (U64 left = position - (U64)at; left > 0;) {
    const U64 n = (left < sizeof(scratch)) ? left : sizeof(scratch);
    if (!get_bytes(stream, scratch, (I64)n)) return false;
    left -= n;
  }
  return true;
}

// Room for EVLR `kept` in a list that holds `capacity` of at most `slots`.
bool LASreaderLAS::make_room_for_evlr(const U32 kept, U64& capacity, const U64 slots) {
  LASheader& h = header;
  if (kept < capacity) return true;
  if (kept >= slots) return false;
  const U64 grown = (capacity * 2 < 16) ? 16 : capacity * 2;
  capacity = (grown < slots) ? grown : slots;
  LASevlrRecord* larger = (LASevlrRecord*)malloc_las(sizeof(LASevlrRecord) * capacity);
  if (larger == nullptr) return false;
  if (h.evlrs) memcpy((void*)larger, h.evlrs, sizeof(LASevlrRecord) * kept);
  free(h.evlrs);
  h.evlrs = larger;
  return true;
}

// The EVLRs from the header's start on. A stream of known end holds them in
// one list; one that cannot seek grows the list as they come, so that a
// count no stream could hold allocates nothing.
bool LASreaderLAS::read_evlr_list(const U32 announced) {
  LASheader& h = header;
  const U64 start = h.start_of_first_extended_variable_length_record;
  // No more EVLR headers than fit between their start and the end.
  U64 fitting = announced;
  if (stream_end >= 0) fitting = (start <= (U64)stream_end) ? ((U64)stream_end - start) / EVLR_HEADER_SIZE : 0;
  const U64 slots = (announced < fitting) ? announced : fitting;
  U64 capacity = stream->isSeekable() ? slots : 0;
  if (capacity) h.evlrs = (LASevlrRecord*)malloc_las(sizeof(LASevlrRecord) * capacity);
  const bool positioned = move_to(start);

  U32 kept = 0;
  U64 position = start;  // of the EVLR being read
  for (U32 i = 0; i < announced; i++) {
    if (!positioned || !make_room_for_evlr(kept, capacity, slots) || h.evlrs == nullptr) {
      laserror("reading header.evlrs[%d].reserved", (I32)kept);
      return false;
    }
    LASevlrRecord& evlr = h.evlrs[kept];
    evlr = LASevlrRecord();
    if (!record_header_read(stream, evlr, "evlrs", kept)) return false;
    const U64 payload_position = position + EVLR_HEADER_SIZE;
    position = payload_position + evlr.record_length_after_header;
    bool carried = true;
    LASmallocated<U8> data;
    if (!read_evlr_payload(evlr, kept, carried, data)) return false;
    // The next header follows the payload, also when it was not read.
    if (position <= (U64)I64_MAX && stream->tell() != (I64)position) move_to(position);
    if (!carried || is(evlr.user_id, USER_ID_COMPRESSOR) || is(evlr.user_id, USER_ID_SUITE)) {
      // A payload that cannot be carried would leave a record that announces
      // bytes it does not have; the suite's and the compressor's records are
      // written anew by the writer.
      evlr = LASevlrRecord();
      continue;
    }
    evlr.data = data.release();  // the header's list owns the payload from here
    h.number_of_extended_variable_length_records = kept + 1;
    interpret_evlr(kept, payload_position);
    kept++;
  }
  h.number_of_extended_variable_length_records = kept;
  if (kept == 0) {
    free(h.evlrs);
    h.evlrs = nullptr;
  }
  return true;
}

void LASreaderLAS::interpret_evlr(const U32 index, const U64 payload_position) {
  LASheader& h = header;
  LASevlrRecord& evlr = h.evlrs[index];
  const U64 length = evlr.record_length_after_header;
  if (is(evlr.user_id, USER_ID_LASF_PROJECTION)) {
    interpret_projection(h, EVLR_WORDS, evlr.record_id, evlr.data, length);
  } else if (is(evlr.user_id, USER_ID_LASF_SPEC)) {
    if (evlr.data) interpret_spec(h, EVLR_WORDS, false, evlr.record_id, evlr.data, length);
  } else if (is(evlr.user_id, USER_ID_COPC)) {
    if (evlr.data == nullptr) {
      LASMessage(WARNING, "no payload for COPC EVLR (not specification-conform).");
    } else if (evlr.record_id != RECORD_COPC_HIERARCHY) {
      LASMessage(WARNING, "unknown COPC EVLR (not specification-conform).");
    } else if (h.copc_info == nullptr) {
      // Behind the points of a stream, after a COPC information record,
      // the hierarchy comes too late to read them through: it is not used.
      if (reading_trailing_evlrs && copc_info_read) return;
      LASMessage(WARNING, "no COPC VLR info before COPC EPT hierarchy EVLR (not specification-conform).");
    } else if (!EPToctree::set_vlr_entries(evlr.data, payload_position, length, h)) {
      LASMessage(WARNING, "invalid COPC EPT hierarchy (not specification-conform).");
      h.copc_info.reset();
    }
  }
}

void LASreaderLAS::drop_copc_records() {
  header.remove_vlr(USER_ID_COPC, RECORD_COPC_INFO);
  header.remove_vlr(USER_ID_COPC, RECORD_COPC_EXTENTS);
  header.remove_evlr(USER_ID_COPC, RECORD_COPC_HIERARCHY);
}

// Extra bytes descriptors that describe more bytes than the records hold
// beyond their point format would be read past the record and written
// beside records that cannot hold them: those that do not fit whole are
// dropped, with their record's bytes, and said. The records keep their
// length, and the bytes no descriptor describes stay in them.
void LASreaderLAS::drop_attributes_beyond_records() {
  LASheader& h = header;
  const U8 format = h.point_data_format & 0x3F;
  const U32 base = point_format_base_size(format);
  const I32 described = h.number_of_attributes;
  if (described <= 0 || base == 0 || h.point_data_record_length < base) return;
  const U32 room = h.point_data_record_length - base;
  const I32 last = described - 1;
  const U64 needed = (U64)h.attribute_starts[last] + (U64)h.attribute_sizes[last];
  if (needed <= room) return;
  I32 kept = 0;
  while (kept < described && (U64)h.attribute_starts[kept] + (U64)h.attribute_sizes[kept] <= room) kept++;
  std::string names;
  for (I32 i = kept; i < described; i++) {
    char name[33];
    memcpy(name, h.attributes[i].name, 32);
    name[32] = '\0';
    names += std::string(i > kept ? ", '" : "'") + name + "'";
  }
  LASMessage(WARNING,
             "point records of %u bytes of '%s' hold %u bytes beyond point format %u, and the extra bytes descriptors "
             "describe %llu. the %d attributes that do not fit are dropped: %s",
             (U32)h.point_data_record_length, message_name(), room, (U32)format, (unsigned long long)needed,
             described - kept, names.c_str());
  // The record the descriptors were taken from (an EVLR's wins over a VLR's,
  // as it is read later) keeps those that fit, or goes where none does; the
  // records around it keep their order.
  const U64 kept_bytes = (U64)kept * EXTRA_BYTES_DESCRIPTOR_SIZE;
  for (U32 i = h.number_of_extended_variable_length_records; h.evlrs && i-- > 0;) {
    LASevlrRecord& evlr = h.evlrs[i];
    if (!is(evlr.user_id, USER_ID_LASF_SPEC) || evlr.record_id != RECORD_EXTRA_BYTES || evlr.data == nullptr) continue;
    if (kept > 0) {
      evlr.record_length_after_header = kept_bytes;
    } else {
      free(evlr.data);
      std::move(h.evlrs + i + 1, h.evlrs + h.number_of_extended_variable_length_records, h.evlrs + i);
      h.number_of_extended_variable_length_records--;
      if (h.number_of_extended_variable_length_records == 0) h.start_of_first_extended_variable_length_record = 0;
    }
    keep_first_attributes(h, kept);
    return;
  }
  for (U32 i = h.number_of_variable_length_records; h.vlrs && i-- > 0;) {
    LASvlrRecord& vlr = h.vlrs[i];
    if (!is(vlr.user_id, USER_ID_LASF_SPEC) || vlr.record_id != RECORD_EXTRA_BYTES || vlr.data == nullptr) continue;
    if (kept > 0) {
      h.offset_to_point_data -= (U32)(vlr.record_length_after_header - kept_bytes);
      vlr.record_length_after_header = (U16)kept_bytes;
    } else {
      h.offset_to_point_data -= LAS_VLR_HEADER_SIZE + vlr.record_length_after_header;
      free(vlr.data);
      std::move(h.vlrs + i + 1, h.vlrs + h.number_of_variable_length_records, h.vlrs + i);
      h.number_of_variable_length_records--;
    }
    break;
  }
  keep_first_attributes(h, kept);
}

void LASreaderLAS::apply_z_from_attribute(U32& decompress_selective) {
  if (z_from_attribute == nullptr || !*z_from_attribute || z_from_attribute_index == nullptr) return;
  I16& index = *z_from_attribute_index;
  if (index < 0) {
    const I32 found = header.get_attribute_index("height above ground");
    if (found >= 0 && found <= I16_MAX) {
      index = (I16)found;
      LASMessage(VERBOSE, "autodetect extra_byte[%d] as z\n", index);
    } else {
      index = -1;
      LASMessage(WARNING, "\"height above ground\" not found in extra bytes. using Z\n");
    }
  }
  if (index >= 0) {
    decompress_selective |= LAS_SELECTIVE_EXTRA_BYTES;
    header.z_from_attribute = index;
  }
}

bool LASreaderLAS::decodes_selectively() const {
  const Vembra* v = header.compressor.get();
  return point_reader != nullptr && v != nullptr && v->compressor == Vembra::LAYERED_CHUNKED;
}

bool LASreaderLAS::prepare_points(const U32 decompress_selective) {
  decoded_fields = decompress_selective;
  point_reader = std::make_unique<LASreadPoint>(decompress_selective);
  if (const Vembra* v = header.compressor.get()) {
    if (!point.init(&header, v->num_items, v->items)) return false;
    return point_reader->setup(v->num_items, v->items, v);
  }
  // Records shorter than their format would be read across each other.
  const U8 format = header.point_data_format & 0x3F;
  const U16 base = point_format_base_size(format);
  if (base && header.point_data_record_length < base) {
    laserror("point size %d too small by %d bytes for point type %d", header.point_data_record_length,
             base - header.point_data_record_length, format);
    return false;
  }
  U16 num_items = 0;
  LASitem* items = nullptr;
  Vembra layout;
  if (!layout.setup(&num_items, &items, header.point_data_format, header.point_data_record_length, Vembra::NONE)) {
    laserror("unknown point type %d with point size %d", header.point_data_format, header.point_data_record_length);
    return false;
  }
  const std::unique_ptr<LASitem[]> layout_items(items);
  return point.init(&header, num_items, items) && point_reader->setup(num_items, point.items, nullptr);
}

// A spatial index stored among the special EVLRs that the compressor record
// announces.
void LASreaderLAS::read_index_evlr() {
  const Vembra* v = header.compressor.get();
  if (v == nullptr || v->number_of_special_evlrs <= 0 || v->offset_to_special_evlrs < (I64)header.offset_to_point_data ||
      !stream->isSeekable()) {
    return;
  }
  const I64 resume = stream->tell();
  I64 offset = v->offset_to_special_evlrs;
  for (I64 i = 0; i < v->number_of_special_evlrs; i++) {
    LASevlrRecord evlr;
    const bool ok = stream->seek(offset) && get_record_header(stream, evlr) == RECORD_HEADER_FIELD_COUNT;
    if (!ok) {
      laserror("trying to read %u internal EVLRs. ignoring ...", (U32)v->number_of_special_evlrs);
      break;
    }
    if (is(evlr.user_id, USER_ID_SUITE) && evlr.record_id == RECORD_SUITE_INDEX) {
      auto found = std::make_unique<LASindex>();
      if (found->read(stream)) set_index(found.release());  // the reader takes it
      break;
    }
    // Each header lies 60 bytes and its payload further; a length that jumps
    // beyond any file ends the walk at the next failed read.
    if (evlr.record_length_after_header > (U64)(I64_MAX - offset - EVLR_HEADER_SIZE)) {
      laserror("trying to read %u internal EVLRs. ignoring ...", (U32)v->number_of_special_evlrs);
      break;
    }
    offset += EVLR_HEADER_SIZE + (I64)evlr.record_length_after_header;
  }
  stream->seek(resume);
}

bool LASreaderLAS::read_point_default() {
  if (points_read < points_expected) {
    if (point_reader == nullptr) return false;
    if (streamed.look_for_waveform && streamed_waveform_record_next()) return read_point_default();
    if (point_reader->read(point.item_data)) {
      points_read++;
      return true;
    }
    // Said once for the file, not once per pass.
    const LASmessageInput about(file_name.get(), warnings_shown);
    if (point_reader->get_warning()) LASMessage(WARNING, "'%s' for '%s'", point_reader->get_warning(), message_name());
    if (streamed.active && !streamed.settled) {
      streamed_data_ended();
      return false;
    }
    // Uncompressed records that stop early are a file cut short (WARNING);
    // the decoder's text names failures of compressed data (ERROR). Asked of
    // the decoder: an output header may have taken over the description.
    if (point_reader->get_error() && point_reader->is_compressed()) {
      // Counts are shown whole: LAS 1.4 files may hold 2^32 points and more.
      laserror("'%s' after %llu of %llu points for '%s'", point_reader->get_error(), (unsigned long long)points_read,
               (unsigned long long)points_expected, message_name());
    } else {
      LASMessage(WARNING, "end-of-file after %llu of %llu points for '%s'", (unsigned long long)points_read,
                 (unsigned long long)points_expected, message_name());
    }
    return false;
  }
  if (end_tested || point_reader == nullptr) return false;
  if (streamed.active && !streamed.settled && streamed_count_reached()) return read_point_default();
  const LASmessageInput about(file_name.get(), warnings_shown);
  if (!point_reader->check_end()) {
    laserror("'%s' when reaching end of encoding", point_reader->get_error() ? point_reader->get_error() : "");
    points_read--;
  }
  if (point_reader->get_warning()) LASMessage(WARNING, "'%s'", point_reader->get_warning());
  end_tested = true;
  return false;
}

const U8* LASreaderLAS::lend_point_records(U32 wanted, U32& got) {
  got = 0;
  if (point_reader == nullptr || points_read >= points_expected || wanted == 0) return nullptr;
  // Records as they stand only where read_point would give them as they are.
  if (inside != INSIDE_NONE || index || copc_index || filter || transform || ignore) return nullptr;
  // A z taken from an attribute is not the record's Z.
  if (header.z_from_attribute >= 0) return nullptr;
  // Each record of such a stream is looked at before it is read.
  if (streamed.look_for_waveform) return nullptr;
  // Decoded records are the points' items, which must make up the record.
  if (point_reader->record_size() != header.point_data_record_length) return nullptr;
  U64 lent = 0;
  const U8* records = point_reader->lend_records(std::min((U64)wanted, (U64)(points_expected - points_read)), lent);
  if (records == nullptr) return nullptr;
  points_read += (I64)lent;
  got = (U32)lent;
  return records;
}

// ------------------------------------------------- streams of unknown end

namespace {

// Whether a record begins with the head of the waveform data packet record:
// "LASF_Spec" record 65535.
bool waveform_head(const U8* bytes) {
  constexpr Field id_field = EVLR_HEADER[RECORD_USER_ID];
  constexpr Field record_field = EVLR_HEADER[RECORD_RECORD_ID];
  const U16 record_id = (U16)(bytes[record_field.offset] | (bytes[record_field.offset + 1] << 8));
  return record_id == RECORD_WAVEFORM_DATA_PACKETS &&
         strncmp((const char*)bytes + id_field.offset, USER_ID_LASF_SPEC, USER_ID_SIZE) == 0;
}

// Only a stream that holds what it reads in a buffer of its own can show
// bytes before they are read; another one is trusted as before.
bool stream_shows_ahead(const ByteStreamIn* stream) {
  return dynamic_cast<const ByteStreamInFileBuffered*>(stream) != nullptr;
}

}  // namespace

// Whether the stream, which stands before `start`, holds `bytes` bytes from
// there on; they are read again afterwards.
bool LASreaderLAS::stream_holds(const U64 start, const U64 bytes) {
  if (!stream_shows_ahead(stream)) return true;
  const I64 at = stream->tell();
  if (at < 0 || start < (U64)at || start - (U64)at + bytes > U32_MAX) return false;
  U64 got = 0;
  const bool held = stream->lend((U32)(start - (U64)at + bytes), 1, got) != nullptr;
  return stream->seek(at) && held;
}

// Whether the next record of the stream is the waveform data packet record,
// which then ends the points, as it does in a file by name.
bool LASreaderLAS::streamed_waveform_record_next() {
  const BlockLayout b(header);
  const I64 at = stream->tell();
  U64 got = 0;
  const U8* record = at >= 0 ? stream->lend((U32)b.record, 1, got) : nullptr;
  if (record == nullptr) return false;
  const bool head = b.record >= EVLR_HEADER[RECORD_RECORD_ID].offset + EVLR_HEADER[RECORD_RECORD_ID].size &&
                    waveform_head(record);
  if (!stream->seek(at) || !head) return false;
  streamed.look_for_waveform = false;
  const LASmessageInput about(file_name.get(), warnings_shown);
  say_streamed_note();
  LASMessage(WARNING,
             "start of waveform data packet record is 0 but the global encoding places the record in the file. it "
             "starts at byte %llu",
             (unsigned long long)at);
  const bool extended = header.extended_number_of_point_records != 0;
  warn_count_too_large(extended, extended ? header.extended_number_of_point_records : point_count(),
                       (U64)points_read);
  points_expected = points_read;
  // Found here, it is the end of the points: nothing behind them is counted.
  streamed.settled = true;
  return true;
}

// The EVLRs of a stream whose start turned out to lie inside the points, as
// a file by name ignores them.
void LASreaderLAS::drop_deferred_evlrs(const U64 start) {
  if (deferred_evlrs == 0) return;
  LASMessage(WARNING, "start of first extended variable length record %llu lies inside the points. ignoring %u EVLRs",
             (unsigned long long)start, deferred_evlrs);
  deferred_evlrs = 0;
  deferred_evlr_start = 0;
}

// What the header claimed of a count that a stream read as far as its data
// went, said as a file by name says it at open.
void LASreaderLAS::say_streamed_note() {
  const unsigned long long read = (unsigned long long)points_read;
  if (streamed.note == Streamed::Note::DIFFER) {
    LASMessage(WARNING,
               "number of point records %llu and extended number of point records %llu differ. reading %llu points",
               (unsigned long long)streamed.legacy, (unsigned long long)streamed.extended, read);
  } else if (streamed.note == Streamed::Note::TOO_LARGE) {
    warn_count_too_large(true, streamed.extended, (U64)points_read);
  }
  streamed.note = Streamed::Note::NONE;
}

// The points of the stream reached the count. Where a record was said to end
// them here, it must begin here, or the count goes on as the header gave it
// (true: reading goes on). Then the claims are said, and the whole records
// between the count and the data behind the points are counted.
bool LASreaderLAS::streamed_count_reached() {
  const LASmessageInput about(file_name.get(), warnings_shown);
  if (streamed.end_start) {
    const U64 start = streamed.end_start;
    streamed.end_start = 0;
    if (stream_holds(start, EVLR_HEADER_SIZE)) {
      warn_count_too_large(streamed.claim_extended, streamed.claim, (U64)points_read);
    } else {
      if (streamed.end_is_evlr) drop_deferred_evlrs(start);
      points_expected = (I64)std::min(streamed.claim, STREAM_TO_ITS_END);
      if (points_read < points_expected) return true;
    }
  }
  streamed.settled = true;
  say_streamed_note();
  const U64 left = streamed_records_left();
  if (left) {
    LASMessage(WARNING, "%llu records of '%s' follow the %llu its header counts. they are not read",
               (unsigned long long)left, message_name(), (unsigned long long)points_read);
  }
  return false;
}

// The data of the stream ended before the count: said as a file by name
// says it of the same bytes.
void LASreaderLAS::streamed_data_ended() {
  streamed.settled = true;
  U64 claim = (U64)points_expected;
  bool extended = header.extended_number_of_point_records != 0;
  if (streamed.end_start) {
    // The record said to end the points is not there either.
    if (streamed.end_is_evlr) drop_deferred_evlrs(streamed.end_start);
    streamed.end_start = 0;
    claim = streamed.claim;
    extended = streamed.claim_extended;
  }
  if (streamed.note != Streamed::Note::NONE) {
    say_streamed_note();
  } else if (claim > U32_MAX) {
    warn_count_too_large(extended, claim, (U64)points_read);
  } else {
    LASMessage(WARNING, "end-of-file after %llu of %llu points for '%s'", (unsigned long long)points_read,
               (unsigned long long)claim, message_name());
  }
  points_expected = points_read;
}

// The whole records that follow in the stream before the EVLRs, the waveform
// record or the end of the data; read over, as the EVLRs are read behind them.
U64 LASreaderLAS::streamed_records_left() {
  const BlockLayout b(header);
  if (!stream_shows_ahead(stream)) return 0;
  U64 end = U64_MAX;
  if (deferred_evlrs && deferred_evlr_start > b.points_start) end = deferred_evlr_start;
  const U64 waveform = header.start_of_waveform_data_packet_record;
  if (waveform > b.points_start && waveform < end) end = waveform;
  const bool look = (header.global_encoding & GLOBAL_ENCODING_WAVEFORM_INTERNAL) && waveform == 0 &&
                    header.version_major == 1 && header.version_minor >= 3;
  U64 records = 0;
  for (;;) {
    const I64 at = stream->tell();
    if (at < 0 || (end != U64_MAX && ((U64)at > end || end - (U64)at < b.record))) break;
    const U64 most = std::min<U64>(4096, end == U64_MAX ? 4096 : (end - (U64)at) / b.record);
    U64 got = 0;
    const U8* block = stream->lend((U32)b.record, most, got);
    if (block == nullptr) break;
    for (U64 k = 0; look && k < got; k++) {
      if (waveform_head(block + k * b.record)) {
        stream->seek(at + (I64)(k * b.record));
        return records + k;
      }
    }
    records += got;
  }
  return records;
}

bool LASreaderLAS::seek(const I64 p_index) {
  if (point_reader == nullptr || p_index < 0 || p_index >= points_expected) return false;
  if (!point_reader->seek((U64)points_read, (U64)p_index)) return false;
  points_read = p_index;
  return true;
}

void LASreaderLAS::close(const bool close_stream) {
  if (deferred_evlrs) {
    const LASmessageInput about(file_name.get(), warnings_shown);
    LASMessage(WARNING, "LAS %d.%d file has %d EVLRs but stream is not seekable ...", header.version_major,
               header.version_minor, (I32)deferred_evlrs);
    deferred_evlrs = 0;
  }
  if (point_reader) {
    point_reader->done();
    point_reader.reset();
  }
  if (close_stream) {
    // The stream reads from the file: it goes first.
    owned_stream.reset();
    stream = nullptr;
    held_file.reset();
    file.reset();
    file_name.reset();
  }
}
