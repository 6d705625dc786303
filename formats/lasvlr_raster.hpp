// Typed payloads of records the raster readers add to their headers: the
// abstract base and the grid description "Raster VMB" 7113 that tells a later
// reader of the points which raster they came from. Apart from the readers
// because the record outlives them, in every file written from raster input.
#pragma once

#include "core/bytestreamin.hpp"
#include "core/bytestreamout.hpp"
#include "core/mydefs.hpp"
#include "formats/lasrasterlayout.hpp"

// A record payload with its own fields, written and read through byte streams.
class LASvlrPayload {
 public:
  virtual U16 get_record_id() const = 0;
  virtual const char* get_user_id() const = 0;
  virtual U32 get_payload_size() const = 0;
  // A new block (malloc) of get_payload_size() bytes that the caller owns, as
  // LASheader::add_vlr takes it; null after a failed write.
  virtual U8* get_payload() const = 0;
  // load() from the bytes (none when `payload` is null).
  virtual bool set_payload(const U8* payload, U32 size) = 0;
  virtual ~LASvlrPayload() = default;
  virtual bool save(ByteStreamOut* stream) const = 0;
  virtual bool load(ByteStreamIn* stream) = 0;
};

// The grid a raster reader turned into points.
class LASvlrRasterVMB : public LASvlrPayload {
 public:
  char user_id[16] = "Raster VMB";
  I32 nbands = 0;
  I32 nbits = 0;
  I32 ncols = 0;
  I32 nrows = 0;
  I32 reserved1 = 0;
  I32 reserved2 = 0;
  F64 stepx = 0.0;    // x distance between cell centres
  F64 stepx_y = 0.0;
  F64 stepy = 0.0;    // y distance between cell centres
  F64 stepy_x = 0.0;
  F64 llx = 0.0;      // the lower-left cell: its corner, or its centre (DTM)
  F64 lly = 0.0;
  F64 sigmaxy = 0.0;

  U16 get_record_id() const override { return lasrasterlayout::RASTER_VMB_RECORD_ID; }
  const char* get_user_id() const override { return user_id; }
  U32 get_payload_size() const override { return lasrasterlayout::RASTER_VMB_PAYLOAD_SIZE; }
  U8* get_payload() const override;
  bool set_payload(const U8* payload, U32 size) override;
  // The 13 fields in payload order. Errors "writing LASvlrRasterVMB.<field>"
  // and "reading LASvlrRasterVMB.<field>" name the field that failed.
  bool save(ByteStreamOut* stream) const override;
  bool load(ByteStreamIn* stream) override;
};
