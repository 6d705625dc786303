// Compressor description: item lists of the LAS point formats, the checks a
// reader applies to a description found in a file, version requests, and the
// byte layout of the compressor record.
#include "core/vembra.hpp"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/lasheader.hpp"
#include "core/laslayout.hpp"

// Frees the item list, which both setup overloads and unpack allocate with new[]; the list handed
// out by the point-type setup belongs to its caller instead.
Vembra::~Vembra() { delete[] items; }

void LASdeleteVembra::operator()(Vembra* vembra) const { delete vembra; }

// Every error path ends here: the message gets this coder's version appended and is kept in
// error_text, and false is returned so that callers can write `return return_error(...)`. Text
// beyond 1023 bytes is cut by snprintf.
bool Vembra::return_error(const char* message) {
  char text[1024];
  snprintf(text, sizeof(text), "%s (Vembra v%d.%dr%d)", message, VERSION_MAJOR, VERSION_MINOR,
           VERSION_REVISION);
  error_text = text;
  return false;
}

// printf-style front for return_error; the formatted message is cut at 511 bytes before the
// version suffix is added.
bool Vembra::fail(const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  return return_error(message);
}

// Base record size of each LAS point format and its items before extra bytes.
namespace {
// One row per LAS point format: the bytes of its record without extra bytes, and the item kinds
// that make them up, in record order; only the first `count` entries of `types` are used.
struct PointFormat {
  U16 base_size;
  U8 count;
  LASitem::Type types[4];
};
// Indexed by point type 0 to 10. Each base_size is the sum of the standard sizes of its items:
// format 3 is 20 + 8 + 6 = 34, and format 10 is 30 + 8 + 29 = 67.
constexpr PointFormat point_formats[11] = {
    {20, 1, {LASitem::POINT10}},
    {28, 2, {LASitem::POINT10, LASitem::GPSTIME11}},
    {26, 2, {LASitem::POINT10, LASitem::RGB12}},
    {34, 3, {LASitem::POINT10, LASitem::GPSTIME11, LASitem::RGB12}},
    {57, 3, {LASitem::POINT10, LASitem::GPSTIME11, LASitem::WAVEPACKET13}},
    {63, 4, {LASitem::POINT10, LASitem::GPSTIME11, LASitem::RGB12, LASitem::WAVEPACKET13}},
    {30, 1, {LASitem::POINT14}},
    {36, 2, {LASitem::POINT14, LASitem::RGB14}},
    {38, 2, {LASitem::POINT14, LASitem::RGBNIR14}},
    {59, 2, {LASitem::POINT14, LASitem::WAVEPACKET14}},
    {67, 3, {LASitem::POINT14, LASitem::RGBNIR14, LASitem::WAVEPACKET14}},
};

// The standard size of each fixed-size item kind; 0 for the extra-bytes kinds
// and for values that are no kind.
U16 standard_item_size(LASitem::Type type) {
  switch (type) {
    case LASitem::POINT10: return 20;
    case LASitem::GPSTIME11: return 8;
    case LASitem::RGB12: return 6;
    case LASitem::WAVEPACKET13: return 29;
    case LASitem::POINT14: return 30;
    case LASitem::RGB14: return 6;
    case LASitem::RGBNIR14: return 8;
    case LASitem::WAVEPACKET14: return 29;
    default: return 0;
  }
}

// Little-endian writers and readers for the compressor record. They work byte by byte, so the
// record's layout does not depend on host order; get32 and get64 start from the last byte and
// shift each earlier one in below it.
void put16(U8* p, U16 v) {
  p[0] = (U8)v;
  p[1] = (U8)(v >> 8);
}
void put32(U8* p, U32 v) {
  for (int i = 0; i < 4; i++) p[i] = (U8)(v >> (8 * i));
}
void put64(U8* p, U64 v) {
  for (int i = 0; i < 8; i++) p[i] = (U8)(v >> (8 * i));
}
// p[1] << 8 is done in int after promotion, so no bits are lost before the cast.
U16 get16(const U8* p) { return (U16)(p[0] | (p[1] << 8)); }
U32 get32(const U8* p) {
  U32 v = 0;
  for (int i = 3; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}
U64 get64(const U8* p) {
  U64 v = 0;
  for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}
}  // namespace

// Builds the item list for a LAS point type and record size: the format's items with standard
// sizes and version 0, plus one extra-bytes item for whatever the record holds past the base size.
// The caller owns the list. Example: point type 1 with point_size 34 gives POINT10 (20), GPSTIME11
// (8) and a BYTE item of 34 - 28 = 6.
bool Vembra::setup(U16* num_items, LASitem** items, const U8 point_type, const U16 point_size,
                   const U16) {
  if (point_type > 10) return fail("point type %d unknown", point_type);
  const PointFormat& format = point_formats[point_type];
  // Widening to I32 lets a record shorter than the base come out negative instead of wrapping
  // around.
  I32 extra_bytes_number = (I32)point_size - (I32)format.base_size;
  // A short record is not refused: after the warning, the list describes the base record alone.
  if (extra_bytes_number < 0) {
    LASMessage(WARNING, "point size %d too small by %d bytes for point type %d. assuming point_size of %d",
               point_size, -extra_bytes_number, point_type, format.base_size);
    extra_bytes_number = 0;
  }
  U16 count = format.count + (extra_bytes_number ? 1 : 0);
  LASitem* list = new LASitem[count];
  for (U32 i = 0; i < format.count; i++) {
    list[i].type = format.types[i];
    list[i].size = standard_item_size(format.types[i]);
    list[i].version = 0;
  }
  if (extra_bytes_number) {
    // Formats 0 to 5 take the LAS 1.0 to 1.3 extra-bytes kind and formats 6 to 10 the LAS 1.4
    // kind, the same pairing that is_standard accepts.
    list[count - 1].type = (point_type <= 5) ? LASitem::BYTE : LASitem::BYTE14;
    list[count - 1].size = (U16)extra_bytes_number;
    list[count - 1].version = 0;
  }
  *num_items = count;
  *items = list;
  return true;
}

// Validates the items, picks the compressor to record and takes its own copy of the list,
// replacing any earlier one. The request is fitted to the items: LAYERED_CHUNKED for a list not
// led by POINT14 becomes POINTWISE_CHUNKED, and a POINT14 list with a compressing request other
// than LAYERED_CHUNKED makes the call return false.
bool Vembra::setup(const U16 num_items, const LASitem* items, const U16 compressor) {
  if (compressor > LAYERED_CHUNKED) return fail("compressor %d not supported", compressor);
  if (!check_items(num_items, items)) return false;

  U16 chosen;
  if (compressor == NONE) {
    chosen = NONE;
  } else if (items[0].type == LASitem::POINT14) {
    // The LAS 1.4 core item is only coded by the layered compressor.
    if (compressor != LAYERED_CHUNKED) return false;
    chosen = LAYERED_CHUNKED;
  } else if (compressor == LAYERED_CHUNKED) {
    chosen = POINTWISE_CHUNKED;
  } else {
    chosen = compressor;
  }
  this->compressor = chosen;
  // Chunked compressors need a chunk size: a value set earlier is kept, and 0 is replaced by the
  // default.
  if ((chosen == POINTWISE_CHUNKED || chosen == LAYERED_CHUNKED) && chunk_size == 0)
    chunk_size = VEMBRA_CHUNK_SIZE_DEFAULT;

  // The copy is made before the old list is freed, so passing this object's own items still works.
  LASitem* copy = new LASitem[num_items];
  memcpy(copy, items, sizeof(LASitem) * num_items);
  delete[] this->items;
  this->items = copy;
  this->num_items = num_items;
  return true;
}

// Only valid after setup, because num_items stays 0 until then. A pointwise compressor has no
// chunks, so the call returns false and the size is not stored.
bool Vembra::set_chunk_size(const U32 chunk_size) {
  if (num_items == 0) return return_error("call setup() before setting chunk size");
  if (compressor == POINTWISE) return false;
  this->chunk_size = chunk_size;
  return true;
}

bool Vembra::request_version(const U16 requested_version) {
  if (num_items == 0) return return_error("call setup() before requesting version");
  if (compressor != NONE) {
    if (requested_version == 0) return return_error("with compression version is at least 1");
    if (requested_version > 4) return return_error("version larger than 4 not supported");
  } else if (requested_version != 0) {
    return return_error("without compression version is always 0");
  }
  for (U32 i = 0; i < num_items; i++) {
    switch (items[i].type) {
      case LASitem::BYTE:
      case LASitem::POINT10:
      case LASitem::GPSTIME11:
      case LASitem::RGB12:
        items[i].version = (requested_version < 2) ? requested_version : 2;
        break;
      case LASitem::WAVEPACKET13:
        items[i].version = 1;
        break;
      case LASitem::POINT14:
      case LASitem::RGB14:
      case LASitem::RGBNIR14:
      case LASitem::WAVEPACKET14:
      case LASitem::BYTE14:
        items[i].version = (requested_version > 3) ? requested_version : 3;
        break;
      default:
        return return_error("item type not supported");
    }
  }
  return true;
}

// Formats 6 to 10 default to version 4 only when version_major is nonzero and version_minor
// exceeds 4, else to 3; every other format defaults to 2. Example: a point type byte of 0x86 masks
// to format 6.
U16 Vembra::get_default_version(const U8 point_type, const U8 version_major, const U8 version_minor) {
  // The two high bits of the format byte mark compressed data.
  U8 format = point_type & 0x3F;
  if (format >= 6 && format <= 10) return (version_major != 0 && version_minor > 4) ? 4 : 3;
  return 2;
}

// Reports whether the items form one of the eleven standard point formats, writing its number to
// *point_type and the summed size to *record_length. Both outputs are written before the count
// checks, so any failure after the null test still leaves 127 and the clamped length for the
// caller.
bool Vembra::is_standard(U8* point_type, U16* record_length) {
  if (items == nullptr) return return_error("LASitem array is zero");

  // Summed in 32 bits: a list whose sizes exceed a 16-bit record length is no
  // point format and must not pass as one through a wrapped sum.
  U32 sum = 0;
  for (U32 i = 0; i < num_items; i++) sum += items[i].size;
  if (point_type) *point_type = 127;
  // A sum above 65535 is reported as 65535, and such a list matches no format below.
  if (record_length) *record_length = (sum <= U16_MAX) ? (U16)sum : U16_MAX;

  if (num_items < 1) return return_error("less than one LASitem entries");
  if (num_items > 5) return return_error("more than five LASitem entries");

  // Every standard list is a format's items, then optionally one extra-bytes item.
  for (U8 format = 0; format <= 10; format++) {
    const PointFormat& f = point_formats[format];
    if (num_items != f.count && num_items != f.count + 1) continue;
    bool match = true;
    for (U32 i = 0; i < f.count && match; i++) {
      LASitem::Type expected = f.types[i];
      LASitem::Type type = items[i].type;
      // Formats 9 and 10 accept the LAS 1.3 wave packet item as well.
      if (expected == LASitem::WAVEPACKET14 && type == LASitem::WAVEPACKET13) expected = type;
      match = (type == expected && items[i].size == standard_item_size(type));
    }
    if (match && num_items == f.count + 1) {
      const LASitem& extra = items[f.count];
      // A BYTE14 extra passes only after a LAS 1.4 core item, while a BYTE extra passes for any
      // format; an extra of size 0 never passes.
      bool kind_ok = (extra.type == LASitem::BYTE) || (format >= 6 && extra.type == LASitem::BYTE14);
      match = kind_ok && extra.size > 0;
    }
    if (match && sum <= U16_MAX) {
      if (point_type) *point_type = format;
      return true;
    }
  }
  return return_error("LASitem array does not match LAS specification 1.4");
}

// Checks a description read from a file: compressor and coder values beyond the known ones fail,
// then each item and, when point_size is nonzero, the items' total against it.
bool Vembra::check(const U16 point_size) {
  if (compressor > LAYERED_CHUNKED) return fail("compressor %d not supported", compressor);
  if (coder != 0) return fail("coder %d not supported", coder);
  return check_items(num_items, items, point_size);
}

namespace {
// Names used only in the messages of check_compressor_fits.
const char* compressor_name(const U16 compressor) {
  switch (compressor) {
    case Vembra::NONE: return "none";
    case Vembra::POINTWISE: return "pointwise";
    case Vembra::POINTWISE_CHUNKED: return "pointwise chunked";
    case Vembra::LAYERED_CHUNKED: return "layered chunked";
  }
  return "unknown";
}

const char* item_name(const LASitem::Type type) {
  switch (type) {
    case LASitem::BYTE: return "BYTE";
    case LASitem::POINT10: return "POINT10";
    case LASitem::GPSTIME11: return "GPSTIME11";
    case LASitem::RGB12: return "RGB12";
    case LASitem::WAVEPACKET13: return "WAVEPACKET13";
    case LASitem::POINT14: return "POINT14";
    case LASitem::RGB14: return "RGB14";
    case LASitem::RGBNIR14: return "RGBNIR14";
    case LASitem::WAVEPACKET14: return "WAVEPACKET14";
    case LASitem::BYTE14: return "BYTE14";
  }
  return "unknown";
}
}  // namespace

// The coders of one kind cannot decode the items of another: layered coders
// driven pointwise read memory they never set up, and coded bytes read raw
// are no points.
bool Vembra::check_compressor_fits(const U8 point_format) {
  for (U32 i = 0; i < num_items; i++) {
    const LASitem& item = items[i];
    const bool extended = item.type == LASitem::POINT14 || item.type == LASitem::RGB14 ||
                          item.type == LASitem::RGBNIR14 || item.type == LASitem::WAVEPACKET14 ||
                          item.type == LASitem::BYTE14;
    bool fits = false;
    switch (compressor) {
      case NONE:
        fits = item.version == 0;
        break;
      case POINTWISE:
      case POINTWISE_CHUNKED:
        fits = !extended && item.version != 0;
        break;
      default:
        // Only the first item is required to be POINT14; the items after it need only be LAS 1.4
        // kinds.
        fits = extended && item.version != 0 && (i > 0 || item.type == LASitem::POINT14);
    }
    if (!fits) {
      char text[256];
      snprintf(text, sizeof(text), "compressor %d (%s) does not fit point format %d: item %s of version %d", compressor,
               compressor_name(compressor), point_format, item_name(item.type), item.version);
      error_text = text;
      return false;
    }
  }
  return true;
}

// Checks each item in turn, so the first bad item ends the check with its own message, and then
// compares the total with point_size unless point_size is 0.
bool Vembra::check_items(const U16 num_items, const LASitem* items, const U16 point_size) {
  if (num_items == 0) return return_error("number of items cannot be zero");
  if (items == nullptr) return return_error("items pointer cannot be NULL");
  // Summed in 32 bits, so that sizes wrapping past 65535 cannot match a point size.
  U32 size = 0;
  for (U32 i = 0; i < num_items; i++) {
    if (!check_item(&items[i])) return false;
    size += items[i].size;
  }
  if (point_size && point_size != size)
    return fail("point has size of %d but items only add up to %u bytes", point_size, size);
  return true;
}

bool Vembra::check_item(const LASitem* item) {
  const U16 size = item->size;
  const U16 version = item->version;
  switch (item->type) {
    case LASitem::BYTE:
      if (size < 1) return return_error("BYTE has size < 1");
      if (version > 2) return return_error("BYTE has version > 2");
      break;
    case LASitem::POINT10:
      if (size != 20) return return_error("POINT10 has size != 20");
      if (version > 2) return return_error("POINT10 has version > 2");
      break;
    case LASitem::GPSTIME11:
      if (size != 8) return return_error("GPSTIME11 has size != 8");
      if (version > 2) return return_error("GPSTIME11 has version > 2");
      break;
    case LASitem::RGB12:
      if (size != 6) return return_error("RGB12 has size != 6");
      if (version > 2) return return_error("RGB12 has version > 2");
      break;
    case LASitem::WAVEPACKET13:
      if (size != 29) return return_error("WAVEPACKET13 has size != 29");
      if (version > 1) return return_error("WAVEPACKET13 has version > 1");
      break;
    case LASitem::POINT14:
      if (size != 30) return return_error("POINT14 has size != 30");
      if (version != 0 && version != 2 && version != 3 && version != 4)
        return return_error("POINT14 has version != 0 and != 2 and != 3 and != 4");
      break;
    case LASitem::RGB14:
      if (size != 6) return return_error("RGB14 has size != 6");
      if (version != 0 && version != 2 && version != 3 && version != 4)
        return return_error("RGB14 has version != 0 and != 2 and != 3 and != 4");
      break;
    case LASitem::RGBNIR14:
      if (size != 8) return return_error("RGBNIR14 has size != 8");
      if (version != 0 && version != 2 && version != 3 && version != 4)
        return return_error("RGBNIR14 has version != 0 and != 2 and != 3 and != 4");
      break;
    case LASitem::WAVEPACKET14:
      if (size != 29) return return_error("WAVEPACKET14 has size != 29");
      if (version != 0 && version != 3 && version != 4)
        return return_error("WAVEPACKET14 has version != 0 and != 3 and != 4");
      break;
    case LASitem::BYTE14:
      if (size < 1) return return_error("BYTE14 has size < 1");
      if (version != 0 && version != 2 && version != 3 && version != 4)
        return return_error("BYTE14 has version != 0 and != 2 and != 3 and != 4");
      break;
    default:
      return fail("item unknown (%d,%d,%d)", (int)item->type, size, version);
  }
  return true;
}

// Writes the description as a compressor record laid out by laslayout: the fixed head fields, then
// one entry per item. The record stays owned by record_bytes, and `bytes` points into it, so it
// lives only until the next pack or the end of this object.
bool Vembra::pack(U8*& bytes, U32& num_bytes) {
  using namespace laslayout;
  num_bytes = compressor_record_size(num_items);
  std::unique_ptr<U8[]> owned = std::make_unique_for_overwrite<U8[]>(num_bytes);
  U8* record = owned.get();
  put16(record + COMPRESSOR[CMP_COMPRESSOR].offset, compressor);
  put16(record + COMPRESSOR[CMP_CODER].offset, coder);
  record[COMPRESSOR[CMP_VERSION_MAJOR].offset] = version_major;
  record[COMPRESSOR[CMP_VERSION_MINOR].offset] = version_minor;
  put16(record + COMPRESSOR[CMP_VERSION_REVISION].offset, version_revision);
  put32(record + COMPRESSOR[CMP_OPTIONS].offset, options);
  put32(record + COMPRESSOR[CMP_CHUNK_SIZE].offset, chunk_size);
  put64(record + COMPRESSOR[CMP_NUMBER_OF_SPECIAL_EVLRS].offset, (U64)number_of_special_evlrs);
  put64(record + COMPRESSOR[CMP_OFFSET_TO_SPECIAL_EVLRS].offset, (U64)offset_to_special_evlrs);
  put16(record + COMPRESSOR[CMP_NUM_ITEMS].offset, num_items);
  for (U32 i = 0; i < num_items; i++) {
    // compressor_record_size(i) is the size of a record holding i items, which is also the offset
    // where item i begins.
    U8* item = record + compressor_record_size(i);
    put16(item + COMPRESSOR_ITEM[CMP_ITEM_TYPE].offset, (U16)items[i].type);
    put16(item + COMPRESSOR_ITEM[CMP_ITEM_SIZE].offset, items[i].size);
    put16(item + COMPRESSOR_ITEM[CMP_ITEM_VERSION].offset, items[i].version);
  }
  record_bytes = std::move(owned);
  bytes = record;
  return true;
}

// Reads a compressor record. Nothing in this object changes until the head is present and the byte
// count equals exactly the size for the stored item count, so a truncated or padded record is
// refused. The values are taken as found and are not judged here; check and check_compressor_fits
// do that.
bool Vembra::unpack(const U8* bytes, const U32 num_bytes) {
  using namespace laslayout;
  if (bytes == nullptr || num_bytes < COMPRESSOR_HEAD_SIZE)
    return fail("compressor record of %u bytes is shorter than %u", num_bytes, COMPRESSOR_HEAD_SIZE);
  // The item count is trusted only when the record really holds that many items.
  U16 count = get16(bytes + COMPRESSOR[CMP_NUM_ITEMS].offset);
  if (num_bytes != compressor_record_size(count))
    return fail("compressor record of %u bytes cannot hold %d items", num_bytes, count);

  compressor = get16(bytes + COMPRESSOR[CMP_COMPRESSOR].offset);
  coder = get16(bytes + COMPRESSOR[CMP_CODER].offset);
  version_major = bytes[COMPRESSOR[CMP_VERSION_MAJOR].offset];
  version_minor = bytes[COMPRESSOR[CMP_VERSION_MINOR].offset];
  version_revision = get16(bytes + COMPRESSOR[CMP_VERSION_REVISION].offset);
  options = get32(bytes + COMPRESSOR[CMP_OPTIONS].offset);
  chunk_size = get32(bytes + COMPRESSOR[CMP_CHUNK_SIZE].offset);
  number_of_special_evlrs = (I64)get64(bytes + COMPRESSOR[CMP_NUMBER_OF_SPECIAL_EVLRS].offset);
  offset_to_special_evlrs = (I64)get64(bytes + COMPRESSOR[CMP_OFFSET_TO_SPECIAL_EVLRS].offset);
  // A head-only record with count 0 passes the size test and yields an empty list, which
  // check_items refuses.
  LASitem* list = count ? new LASitem[count] : nullptr;
  for (U32 i = 0; i < count; i++) {
    const U8* item = bytes + compressor_record_size(i);
    list[i].type = (LASitem::Type)get16(item + COMPRESSOR_ITEM[CMP_ITEM_TYPE].offset);
    list[i].size = get16(item + COMPRESSOR_ITEM[CMP_ITEM_SIZE].offset);
    list[i].version = get16(item + COMPRESSOR_ITEM[CMP_ITEM_VERSION].offset);
  }
  delete[] items;
  items = list;
  num_items = count;
  return true;
}
