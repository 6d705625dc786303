// The structural layer kinds: change-header, delete, append, filter,
// transform and add-VLR, each writing and reading what it adds to the record
// of the base.
#include "layers/laslayer_structural.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "compressor/arithmeticdecoder.hpp"
#include "compressor/arithmeticencoder.hpp"
#include "core/lasheader.hpp"
#include "core/laslayout.hpp"
#include "core/lasmessage.hpp"
#include "layers/laslayer_io.hpp"

// The counts, counts by return and box of the points a layer was handed go
// into its header, so that its header values describe them; nothing when it
// was handed none.
static bool header_from(const LASinventory& inventory, LASheader* header) {
  // The answer is always true, so an update of the header never fails here.
  if (!inventory.first) inventory.update_header(header);
  return true;
}

// ------------------------------------------------------------ change header

LASlayerChangeHeader::LASlayerChangeHeader(LASheader* header, U32 modification_mask, const char* description)
    : LASlayer(header, modification_mask, description) {
  type = LAS_LAYER_HEADER;
  compression = LAS_LAYER_COMPRESSION_NONE;
}

// ------------------------------------------------------------------ delete

LASlayerDeletePointsCompressed::LASlayerDeletePointsCompressed(LASheader* header, U32 modification_mask,
                                                               const char* description)
    : LASlayerPointwise(header, modification_mask | LAS_LAYER_MODIFY_COUNTS_AND_BOX, description, 2) {
  // Deleting changes counts and box, so the mask gains LAS_LAYER_MODIFY_COUNTS_AND_BOX whatever
  // the caller passes; the base gets 2 bit models, one for each value of the bit before.
  type = LAS_LAYER_DELETE;
  compression = LAS_LAYER_COMPRESSION_POINTWISE;
}

bool LASlayerDeletePointsCompressed::init(ByteStreamOut* stream) {
  if (!LASlayer::init(stream)) return false;
  // last starts at 0 on both sides, and deleted_now is cleared for the new pass.
  last = 0;
  deleted_now = false;
  return start_encoder();
}

bool LASlayerDeletePointsCompressed::write_point(const LASpointModified* point) {
  const LASpoint* as_read = point->original;
  // Every point kept enters the inventory, ignored ones included, so the header counts and box
  // describe the points that remain.
  if (!point->is_deleted) inventory.add(as_read);
  if (ignore(as_read)) {
    // An ignored point carries no bit in this layer, so this layer does not count it as deleted.
    deleted_now = false;
    return true;
  }
  const U32 bit = point->is_deleted ? 1 : 0;
  // The model follows the bit before, so a long run of kept points stays in model 0.
  encoder->encodeBit(bit_model(last), bit);
  last = bit;
  deleted_now = bit != 0;
  return true;
}

bool LASlayerDeletePointsCompressed::done(ByteStreamOut* stream) {
  finish_encoder();
  return LASlayer::done(stream);
}

bool LASlayerDeletePointsCompressed::init(ByteStreamIn* stream) {
  if (!LASlayer::init(stream)) return false;
  last = 0;
  return start_decoder(stream);
}

bool LASlayerDeletePointsCompressed::read_point(LASpoint* point) {
  if (ignore(point)) return true;
  const U32 bit = decoder->decodeBit(bit_model(last));
  // A coded point's is_deleted is overwritten with 0 or 1.
  point->is_deleted = (U8)bit;
  last = bit;
  return true;
}

bool LASlayerDeletePointsCompressed::done(ByteStreamIn* stream) {
  finish_decoder();
  return LASlayer::done(stream);
}

bool LASlayerDeletePointsCompressed::update_lasheader() {
  return header_from(inventory, header);
}

// ------------------------------------------------------------------ append

LASlayerAppendPointsRaw::LASlayerAppendPointsRaw(LASheader* header, U32 modification_mask, const char* description)
    : LASlayer(header, modification_mask | LAS_LAYER_MODIFY_COUNTS_AND_BOX, description) {
  type = LAS_LAYER_APPEND;
  compression = LAS_LAYER_COMPRESSION_NONE;
}

bool LASlayerAppendPointsRaw::init(ByteStreamOut* stream) {
  if (!LASlayer::init(stream)) return false;
  count = 0;
  // first is the number of base points: the legacy count, or the extended count when the legacy
  // one is 0.
  first = header->number_of_point_records ? (I64)header->number_of_point_records
                                          : (I64)header->extended_number_of_point_records;
  const I64 placeholder = 0;
  // The record starts with first and a 0 where end goes; end_position keeps where that is, so that
  // done can write end once the count is known.
  if (!las_layer_write(stream_out, first)) return false;
  end_position = stream_out->tell();
  return las_layer_write(stream_out, placeholder);
}

// The 20 bytes of a LAS record's core, as five little-endian 32-bit units.
bool LASlayerAppendPointsRaw::write_point(const LASpointModified* point) {
  const LASpoint* as_read = point->original;
  // Points with an index below first belong to the base and are not stored. With first 1000, the
  // point handed when count is 1000 is the first one stored.
  if (count >= first) {
    const U32 units[5] = {
        (U32)as_read->X,
        (U32)as_read->Y,
        (U32)as_read->Z,
        (U32)as_read->intensity | ((U32)as_read->return_byte << 16) | ((U32)as_read->class_byte << 24),
        (U32)(U8)as_read->scan_angle_rank | ((U32)as_read->user_data << 8) | ((U32)as_read->point_source_ID << 16)};
    for (const U32 unit : units) las_layer_write(stream_out, unit);
    // GPS time follows the five units only when the point has one; reading relies on its own
    // point's has_gps_time to match.
    if (as_read->has_gps_time) las_layer_write(stream_out, as_read->gps_time);
  }
  // Every point handed, base and appended, enters the inventory.
  inventory.add(as_read);
  count++;
  return true;
}

bool LASlayerAppendPointsRaw::done(ByteStreamOut* stream) {
  // end is the number of all points handed, base and appended.
  end = count;
  const I64 position = stream_out->tell();
  // Seek to where end goes, write it, then return to the current position, so that anything
  // written later still goes at the end of the stream.
  if (!stream_out->seek(end_position) || !las_layer_write(stream_out, end) || !stream_out->seek(position)) {
    return false;
  }
  return LASlayer::done(stream);
}

bool LASlayerAppendPointsRaw::init(ByteStreamIn* stream) {
  if (!LASlayer::init(stream)) return false;
  count = 0;
  delivering = false;
  delivered = 0;
  // first and end are read in the order init for writing wrote them.
  if (!las_layer_read(stream, first)) {
    laserror("reading layer append first");
    return false;
  }
  if (!las_layer_read(stream, end)) {
    laserror("reading layer append end");
    return false;
  }
  return true;
}

bool LASlayerAppendPointsRaw::read_point(LASpoint* point) {
  // Until delivering is set, each call only counts one point of the base and leaves the point as
  // it is.
  if (!delivering) {
    count++;
    return true;
  }
  // The difference in 64 unsigned bits: any two numbers from a file.
  const U64 stored = end > first ? (U64)end - (U64)first : 0;
  // With first 1000 and end 1003, three points are stored; the fourth call while delivering
  // answers false.
  if (delivered >= stored) return false;
  U32 units[5];
  // Five little-endian units, unpacked in the layout write_point packed.
  for (U32& unit : units) stream_in->get32bitsLE((U8*)&unit);
  point->X = (I32)units[0];
  point->Y = (I32)units[1];
  point->Z = (I32)units[2];
  point->intensity = (U16)units[3];
  point->return_byte = (U8)(units[3] >> 16);
  point->class_byte = (U8)(units[3] >> 24);
  // The low byte returns to I8 through U8: 0xFD gives -3.
  point->scan_angle_rank = (I8)(U8)units[4];
  point->user_data = (U8)(units[4] >> 8);
  point->point_source_ID = (U16)(units[4] >> 16);
  // has_gps_time of the point being filled decides whether 8 more bytes are read.
  if (point->has_gps_time) stream_in->get64bitsLE((U8*)&point->gps_time);
  // A point of the LAS 1.4 layout takes its classification, flags, returns
  // and scan angle from the legacy fields stored.
  if (point->get_extended_layout()) point->derive_extended_fields();
  count++;
  delivered++;
  return true;
}

bool LASlayerAppendPointsRaw::update_lasheader() {
  return header_from(inventory, header);
}

// --------------------------------------------------- filter and transform

LASlayerOptions::LASlayerOptions(LASheader* header, U32 type, const char* kind, const char* text,
                                 U32 modification_mask, const char* description)
    : LASlayer(header, modification_mask, description), text(text ? text : ""), kind(kind) {
  // A null text is kept as an empty string, so parse_words and the specialized header always have
  // a string to work with.
  this->type = type;
  compression = LAS_LAYER_COMPRESSION_NONE;
}

bool LASlayerOptions::parse_words(LAStransform* transform, LASfilter* filter) {
  // The parsers empty the words they take, so what is left is nobody's.
  std::vector<std::string> words = split_option_text(text);
  // argv[0] is an empty name that the check below starts after; it is static so the pointer
  // outlives the call.
  static char program[] = "";
  std::vector<char*> argv = {program};
  // word.data() points into words, which outlives every use of argv, and lets the parsers empty
  // the words they take.
  for (std::string& word : words) argv.push_back(word.data());
  // The list ends with a null as a command line's argv does; argc leaves it out.
  argv.push_back(nullptr);
  const int argc = (int)argv.size() - 1;
  // Transform and filter parse the same words in turn; each takes the words it knows.
  if (transform && !transform->parse(argc, argv.data())) return false;
  if (filter && !filter->parse(argc, argv.data())) return false;
  // A word still not empty was taken by neither parser, and the whole text is refused.
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] != '\0') {
      laserror("layer %s string holds unknown option '%s'", kind, argv[i]);
      return false;
    }
  }
  return true;
}

// The text is parsed at init on both sides, so a text with unknown options fails before any point
// is handled.
bool LASlayerOptions::init(ByteStreamOut* stream) { return LASlayer::init(stream) && parse_text(); }

bool LASlayerOptions::write_point(const LASpointModified* point) {
  // Only the points as read enter the inventory, which header_from turns into the header's counts
  // and box.
  inventory.add(point->original);
  return true;
}

bool LASlayerOptions::done(ByteStreamOut* stream) {
  // clean runs when a pass is done, on both the writing and the reading side.
  clean();
  return LASlayer::done(stream);
}

bool LASlayerOptions::init(ByteStreamIn* stream) { return LASlayer::init(stream) && parse_text(); }

bool LASlayerOptions::done(ByteStreamIn* stream) {
  clean();
  return LASlayer::done(stream);
}

bool LASlayerOptions::update_lasheader() {
  return header_from(inventory, header);
}

bool LASlayerOptions::save_specialized_header(ByteStreamOut* stream) {
  const U16 length = (U16)text.size();
  // The offset counts itself (2 bytes), the length (2 bytes) and the text: "abc" gives 7.
  const U16 offset_to_data = (U16)(length + 4);
  // Both sizes are 16 bits wide: a longer text has no record.
  if (text.size() + 4 > U16_MAX || !las_layer_write(stream, offset_to_data)) {
    laserror("writing layer %s specialized header offset_to_data", kind);
    return false;
  }
  if (!las_layer_write(stream, length)) {
    laserror("writing layer %s specialized header length of %s string", kind, kind);
    return false;
  }
  // An empty text writes nothing after its length.
  if (length && !stream->putBytes((const U8*)text.data(), length)) {
    laserror("writing layer %s specialized header %s string", kind, kind);
    return false;
  }
  return true;
}

bool LASlayerOptions::load_specialized_header(ByteStreamIn* stream) {
  U16 offset_to_data = 0;
  if (!las_layer_read(stream, offset_to_data)) {
    laserror("reading layer %s specialized header offset_to_data", kind);
    return false;
  }
  // An offset below 4 could not even cover itself and the length.
  if (offset_to_data < 4) {
    laserror("layer %s specialized header has offset_to_data %d < 4", kind, (int)offset_to_data);
    return false;
  }
  U16 length = 0;
  if (!las_layer_read(stream, length)) {
    laserror("reading layer %s specialized header length of %s string", kind, kind);
    return false;
  }
  // The text must lie within offset_to_data, or the data would start inside it.
  if (length + 4 > offset_to_data) {
    // With offset 6 and length 3, the text would need 7 bytes, so the record is refused.
    laserror("layer %s specialized header has offset_to_data %d < %d", kind, (int)offset_to_data, length + 4);
    return false;
  }
  std::string stored(length, '\0');
  if (!las_layer_read_bytes(stream, stored.data(), length)) {
    laserror("reading layer %s specialized header %s string", kind, kind);
    return false;
  }
  // text ends at the first zero byte among the stored bytes.
  text.assign(stored.c_str());
  // Bytes between the text and the data are skipped: offset 10 with length 3 skips 3.
  if (!las_layer_skip(stream, offset_to_data - (length + 4u))) {
    laserror("reading layer %s specialized header extra bytes", kind);
    return false;
  }
  return true;
}

LASlayerFilter::LASlayerFilter(LASheader* header, const char* text, U32 modification_mask, const char* description)
    : LASlayerOptions(header, LAS_LAYER_FILTER, "filter", text, modification_mask | LAS_LAYER_MODIFY_COUNTS_AND_BOX,
                      description) {}

LASlayerTransform::LASlayerTransform(LASheader* header, const char* text, U32 modification_mask,
                                     const char* description)
    : LASlayerOptions(header, LAS_LAYER_TRANSFORM, "transform", text,
                      modification_mask | LAS_LAYER_MODIFY_RETURNS_AND_BOX, description) {}

bool LASlayerTransform::parse_text() {
  // Without -filtered_transform, only the transform parses the words, and no filter is made.
  if (text.find("-filtered_transform") == std::string::npos) return parse_words(&transform, nullptr);
  auto filter = std::make_unique<LASfilter>();
  if (!parse_words(&transform, filter.get())) return false;
  // A filter without criteria would choose every point.
  if (filter->criteria_count) transform.setFilter(filter.release());
  return true;
}

// ------------------------------------------------------------------ add VLR

bool las_is_projection_record(const char* user_id, U16 record_id) {
  // A WKT record counts as projection whatever its user id.
  if (record_id == laslayout::RECORD_WKT_COORDINATE_SYSTEM) return true;
  // The three GeoTIFF records count only under the projection user id.
  return strcmp(user_id, laslayout::USER_ID_LASF_PROJECTION) == 0 &&
         (record_id == laslayout::RECORD_GEO_KEY_DIRECTORY || record_id == laslayout::RECORD_GEO_DOUBLE_PARAMS ||
          record_id == laslayout::RECORD_GEO_ASCII_PARAMS);
}

// Bit 4 of the global encoding: the coordinate system is given as OGC WKT.
static constexpr U16 GLOBAL_ENCODING_WKT = 0x10;

// Removes the records `which` names, VLRs and EVLRs. A removed record's slot
// takes the last one, so the same index is looked at again.
template <class Which>
static void remove_records(LASheader& header, Which which) {
  for (U32 i = 0; header.vlrs && i < header.number_of_variable_length_records;) {
    if (!which(header.vlrs[i].user_id, header.vlrs[i].record_id)) {
      i++;
      continue;
    }
    // The user id is copied before removal, because the removed slot takes the last record, and a
    // pointer into it would then read another record's id.
    const std::string user_id = header.vlrs[i].user_id;
    header.remove_vlr(user_id.c_str(), header.vlrs[i].record_id);
  }
  for (U32 i = 0; header.evlrs && i < header.number_of_extended_variable_length_records;) {
    if (!which(header.evlrs[i].user_id, header.evlrs[i].record_id)) {
      i++;
      continue;
    }
    const std::string user_id = header.evlrs[i].user_id;
    header.remove_evlr(user_id.c_str(), header.evlrs[i].record_id);
  }
}

void las_remove_wkt_records(LASheader& header) {
  remove_records(header,
                 [](const char*, U16 record_id) { return record_id == laslayout::RECORD_WKT_COORDINATE_SYSTEM; });
  // Once the WKT records are gone, the global encoding no longer claims WKT.
  header.global_encoding &= (U16)~GLOBAL_ENCODING_WKT;
}

void las_remove_projection_records(LASheader& header) {
  remove_records(header, las_is_projection_record);
  // Removing all projection records removes the WKT ones too, so the WKT bit is cleared as well.
  header.global_encoding &= (U16)~GLOBAL_ENCODING_WKT;
}

LASlayerAddVLR::LASlayerAddVLR(LASheader* header, const char* user_id, U16 record_id, U16 record_length_after_header,
                               const U8* data, bool always_append, U32 modification_mask, const char* description)
    : LASlayer(header, modification_mask, description),
      record_id(record_id),
      record_length_after_header(record_length_after_header),
      always_append(always_append) {
  type = LAS_LAYER_ADD_VLR;
  compression = LAS_LAYER_COMPRESSION_NONE;
  // At most 16 bytes are copied; a shorter id is padded with zero bytes.
  if (user_id) strncpy(this->user_id, user_id, 16);
  if (record_length_after_header && data) {
    // The layer keeps its own copy of the data; if allocation fails, data stays null and the
    // record is kept without data.
    this->data.reset((U8*)malloc(record_length_after_header));
    if (this->data) memcpy(this->data.get(), data, record_length_after_header);
  }
}

bool LASlayerAddVLR::save_specialized_header(ByteStreamOut* stream) {
  // The mark follows the data only for a layer that replaces the projection.
  const U32 marked = replaces_projection ? sizeof(LAS_LAYER_REPLACES_PROJECTION) : 0;
  // 24 counts the offset (4), the user id (16), the record id (2) and the length (2): 100 bytes of
  // data without the mark gives 124.
  const U32 offset_to_data = (data ? record_length_after_header : 0u) + 24u + marked;
  if (!las_layer_write(stream, offset_to_data)) {
    laserror("writing layer add vlr specialized header offset_to_data");
    return false;
  }
  if (!stream->putBytes((const U8*)user_id, 16)) {
    laserror("writing layer add vlr specialized header user_id");
    return false;
  }
  if (!las_layer_write(stream, record_id)) {
    laserror("writing layer add vlr specialized header record_id");
    return false;
  }
  // A record without its data is written without data.
  const U16 length = data ? record_length_after_header : 0;
  if (!las_layer_write(stream, length)) {
    laserror("writing layer add vlr specialized header record_length_after_header");
    return false;
  }
  if (length && !stream->putBytes(data.get(), length)) {
    laserror("writing layer add vlr specialized header data");
    return false;
  }
  if (marked && !stream->putBytes((const U8*)LAS_LAYER_REPLACES_PROJECTION, marked)) {
    laserror("writing layer add vlr specialized header extra bytes");
    return false;
  }
  return true;
}

bool LASlayerAddVLR::load_specialized_header(ByteStreamIn* stream) {
  U32 offset_to_data = 0;
  if (!las_layer_read(stream, offset_to_data)) {
    laserror("reading layer add vlr specialized header offset_to_data");
    return false;
  }
  // Below 24, the fixed fields would not fit within the offset.
  if (offset_to_data < 24) {
    laserror("layer add vlr specialized header has offset_to_data %d < 24", (int)offset_to_data);
    return false;
  }
  char stored_id[16];
  if (!las_layer_read_bytes(stream, stored_id, 16)) {
    laserror("reading layer add vlr specialized header user_id");
    return false;
  }
  memcpy(user_id, stored_id, 16);
  // A stored id may fill all 16 bytes, so a zero is put after them.
  user_id[16] = '\0';
  if (!las_layer_read(stream, record_id)) {
    laserror("reading layer add vlr specialized header record_id");
    return false;
  }
  if (!las_layer_read(stream, record_length_after_header)) {
    laserror("reading layer add vlr specialized header record_length_after_header");
    return false;
  }
  // The sum is taken in 64 bits, so a large length cannot wrap past the check.
  if ((U64)record_length_after_header + 24 > offset_to_data) {
    laserror("layer add vlr specialized header has offset_to_data %u < %u", offset_to_data,
             record_length_after_header + 24u);
    return false;
  }
  data.reset();
  if (record_length_after_header) {
    data.reset((U8*)malloc(record_length_after_header));
    if (!data || !las_layer_read_bytes(stream, data.get(), record_length_after_header)) {
      data.reset();
      laserror("reading layer add vlr specialized header data");
      return false;
    }
  }
  // Bytes beyond the data are skipped, unless they begin with the mark of a
  // layer that replaces the projection.
  U32 extra = offset_to_data - (record_length_after_header + 24u);
  replaces_projection = false;
  // The mark is looked for only when the extra bytes can hold it; shorter extras are only skipped.
  if (extra >= sizeof(LAS_LAYER_REPLACES_PROJECTION)) {
    char mark[sizeof(LAS_LAYER_REPLACES_PROJECTION)];
    if (!las_layer_read_bytes(stream, mark, sizeof(mark))) {
      laserror("reading layer add vlr specialized header extra bytes");
      return false;
    }
    replaces_projection = memcmp(mark, LAS_LAYER_REPLACES_PROJECTION, sizeof(mark)) == 0;
    extra -= sizeof(mark);
  }
  if (!las_layer_skip(stream, extra)) {
    laserror("reading layer add vlr specialized header extra bytes");
    return false;
  }
  return true;
}

bool LASlayerAddVLR::init(ByteStreamIn* stream) {
  if (!LASlayer::init(stream)) return false;
  const U16 length = data ? record_length_after_header : 0;
  if (replaces_projection) {
    // The header's projection records go before this record is added, so the new one is left as
    // the only projection.
    las_remove_projection_records(*header);
    // Without data it stands for no projection at all.
    if (length == 0) return true;
  }
  if (!always_append) {
    // Replaces the payload of a record with the same ids, or appends one.
    header->add_vlr(user_id, record_id, length, data.release(), LAS_RECORD_DESCRIPTION);
    return true;
  }
  // A new block rather than a realloc, whose answer on failure cannot be told
  // from growth in place: without it the header stays as it was.
  const U64 count = header->number_of_variable_length_records;
  // The array gets room for one more record; the count is widened to 64 bits before it is
  // multiplied.
  LASvlrRecord* grown = (LASvlrRecord*)malloc_las(sizeof(LASvlrRecord) * (count + 1));
  if (grown == nullptr) return true;
  // The old records are copied over before their block is freed.
  if (header->vlrs) memcpy((void*)grown, header->vlrs, sizeof(LASvlrRecord) * count);
  free(header->vlrs);
  header->vlrs = grown;
  LASvlrRecord& slot = header->vlrs[count];
  // The new slot starts from a default record before its fields are filled.
  slot = LASvlrRecord();
  memcpy(slot.user_id, user_id, sizeof(slot.user_id));
  slot.record_id = record_id;
  slot.record_length_after_header = length;
  // The description is cut at 31 characters, so the 32-byte field keeps its closing zero.
  snprintf(slot.description, sizeof(slot.description), "%.31s", LAS_RECORD_DESCRIPTION);
  // The data moves into the header's record, so the layer no longer holds it.
  slot.data = length ? data.release() : nullptr;
  header->number_of_variable_length_records++;
  // The point data begins later by the record's header and payload.
  header->offset_to_point_data += LAS_VLR_HEADER_SIZE + length;
  return true;
}
