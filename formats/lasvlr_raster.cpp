// The raster description record: its 13 fields through byte streams.
#include "formats/lasvlr_raster.hpp"

#include "core/bytestreamin_array.hpp"
#include "core/bytestreamout_array.hpp"
#include "core/lasmessage.hpp"

using namespace lasrasterlayout;

// The fields in payload order, as the layout table names them.
static constexpr I32 LASvlrRasterVMB::*INTEGER_FIELDS[RASTER_VMB_INTEGER_FIELDS] = {
    &LASvlrRasterVMB::nbands, &LASvlrRasterVMB::nbits,     &LASvlrRasterVMB::ncols,
    &LASvlrRasterVMB::nrows,  &LASvlrRasterVMB::reserved1, &LASvlrRasterVMB::reserved2};
// Indexed by f - RASTER_VMB_INTEGER_FIELDS in save and load, so the six integers come first in the
// payload and these seven doubles follow them.
static constexpr F64 LASvlrRasterVMB::*FLOAT_FIELDS[RASTER_FIELD_COUNT - RASTER_VMB_INTEGER_FIELDS] = {
    &LASvlrRasterVMB::stepx, &LASvlrRasterVMB::stepx_y, &LASvlrRasterVMB::stepy,  &LASvlrRasterVMB::stepy_x,
    &LASvlrRasterVMB::llx,   &LASvlrRasterVMB::lly,     &LASvlrRasterVMB::sigmaxy};

// The read message of the last field has always been spelt this way.
static const char* reading_name(const int field) {
  // Only the read message of this field differs; the write message uses the layout table's name
  // for every field.
  return field == RASTER_SIGMAXY ? "sigmax" : RASTER_VMB[field].name;
}

bool LASvlrRasterVMB::save(ByteStreamOut* stream) const {
  // Field by field in payload order; the first write that fails ends the save with an error naming
  // that field.
  for (int f = 0; f < RASTER_FIELD_COUNT; f++) {
    bool written;
    if (f < (int)RASTER_VMB_INTEGER_FIELDS) {
      const I32 value = this->*INTEGER_FIELDS[f];
      written = stream->put32bitsLE((const U8*)&value);
    } else {
      const F64 value = this->*FLOAT_FIELDS[f - RASTER_VMB_INTEGER_FIELDS];
      written = stream->put64bitsLE((const U8*)&value);
    }
    if (!written) {
      laserror("writing LASvlrRasterVMB.%s", RASTER_VMB[f].name);
      return false;
    }
  }
  return true;
}

// A failed read throws rather than returning false, so each field gets its own try. Fields read
// before a failure keep their new values, and the rest keep their old ones.
bool LASvlrRasterVMB::load(ByteStreamIn* stream) {
  for (int f = 0; f < RASTER_FIELD_COUNT; f++) {
    try {
      if (f < (int)RASTER_VMB_INTEGER_FIELDS) {
        // Reads straight into the member through the member pointer, with no temporary.
        stream->get32bitsLE((U8*)&(this->*INTEGER_FIELDS[f]));
      } else {
        stream->get64bitsLE((U8*)&(this->*FLOAT_FIELDS[f - RASTER_VMB_INTEGER_FIELDS]));
      }
    } catch (...) {
      laserror("reading LASvlrRasterVMB.%s", reading_name(f));
      return false;
    }
  }
  return true;
}

U8* LASvlrRasterVMB::get_payload() const {
  ByteStreamOutArrayLE stream(RASTER_VMB_PAYLOAD_SIZE);
  // On a failed write nothing is handed out, so the caller gets nullptr instead of a partial
  // payload.
  if (!save(&stream)) return nullptr;
  return stream.takeData();
}

bool LASvlrRasterVMB::set_payload(const U8* payload, U32 size) {
  // A null payload is given to the stream as zero bytes rather than `size` bytes read from null.
  ByteStreamInArrayLE stream(payload, payload ? (I64)size : 0);
  return load(&stream);
}
