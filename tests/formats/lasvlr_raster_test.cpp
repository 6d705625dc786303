// The raster description record "Raster VMB" 7113: its 80 bytes against the
// independent fixture builder, and the message that names the field a short
// payload or a failing stream broke off at.
#include "formats/lasvlr_raster.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/halting_off.hpp"
#include "support/raster_fixture.hpp"

namespace {

// Gathers a loaded record's fields in the aggregate order of `rasterfix::RasterRecord`, so one
// comparison checks all thirteen.
rasterfix::RasterRecord fields_of(const LASvlrRasterVMB& r) {
  return {r.nbands, r.nbits, r.ncols, r.nrows, r.reserved1, r.reserved2, r.stepx,
          r.stepx_y, r.stepy, r.stepy_x, r.llx, r.lly, r.sigmaxy};
}

TEST(LASvlrRasterVMB, PayloadMatchesTheLayout) {
  LASvlrRasterVMB record;
  EXPECT_EQ(record.get_record_id(), 7113);
  EXPECT_STREQ(record.get_user_id(), "Raster VMB");
  EXPECT_EQ(record.get_payload_size(), 80u);
  // A negative `nrows` and nonzero reserved values make sure sign and reserved fields survive both
  // directions, not just zeros.
  const rasterfix::RasterRecord expected = {1, 32, 4000, -3, 7, 8, 0.5, 1.5, 2.5, 3.5, 600000.25, -4000000.75, 9.5};
  record.nbands = 1, record.nbits = 32, record.ncols = 4000, record.nrows = -3, record.reserved1 = 7;
  record.reserved2 = 8, record.stepx = 0.5, record.stepx_y = 1.5, record.stepy = 2.5, record.stepy_x = 3.5;
  record.llx = 600000.25, record.lly = -4000000.75, record.sigmaxy = 9.5;
  U8* payload = record.get_payload();
  ASSERT_NE(payload, nullptr);
  // The caller owns the buffer `get_payload` returns, so the 80 bytes are copied out before it is
  // freed.
  const std::string bytes((const char*)payload, 80);
  free(payload);
  EXPECT_EQ(bytes, rasterfix::raster_record_payload(expected));

  LASvlrRasterVMB loaded;
  // Reading back the exact bytes just written closes the round trip; equality with `expected`
  // shows no field is lost.
  ASSERT_TRUE(loaded.set_payload((const U8*)bytes.data(), 80));
  EXPECT_EQ(fields_of(loaded), expected);
}

class RasterRecordShortPayload : public HaltingOff<> {};

// Each field whose bytes the payload lacks is named; the last one is spelt
// "sigmax" when read.
TEST_F(RasterRecordShortPayload, NamesTheFieldItBrokeOffAt) {
  // Only the sizes matter here, so the default record's bytes serve as payload.
  const std::string bytes = rasterfix::raster_record_payload({});
  struct Case {
    U32 size;
    const char* field;
  } cases[] = {{0, "nbands"}, {3, "nbands"}, {4, "nbits"},   {20, "reserved2"}, {24, "stepx"},
               {40, "stepy"}, {56, "llx"},   {71, "lly"}, {72, "sigmax"}, {79, "sigmax"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    LASvlrRasterVMB record;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(record.set_payload((const U8*)bytes.data(), c.size));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("ERROR: reading LASvlrRasterVMB.") + c.field + "\n");
  }
  LASvlrRasterVMB record;
  testing::internal::CaptureStderr();
  // A null payload fails at the first field even with a full size.
  EXPECT_FALSE(record.set_payload(nullptr, 80));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: reading LASvlrRasterVMB.nbands\n");
}

// Takes `room` bytes, then refuses.
class FullStream : public ByteStreamOut {
 public:
  explicit FullStream(U32 room) : room(room) {}
  // Single bytes go through `putBytes`, so every put draws on the same `room`.
  bool putByte(U8) override { return putBytes(nullptr, 1); }
  // A write larger than what is left is refused whole and leaves `room` untouched; the data
  // pointer is never read, so null is accepted.
  bool putBytes(const U8*, U32 n) override {
    if (n > room) return false;
    room -= n;
    return true;
  }
  bool put16bitsLE(const U8* b) override { return putBytes(b, 2); }
  bool put32bitsLE(const U8* b) override { return putBytes(b, 4); }
  bool put64bitsLE(const U8* b) override { return putBytes(b, 8); }
  bool put16bitsBE(const U8* b) override { return putBytes(b, 2); }
  bool put32bitsBE(const U8* b) override { return putBytes(b, 4); }
  bool put64bitsBE(const U8* b) override { return putBytes(b, 8); }
  // Not seekable, so `save` must write strictly in order.
  bool isSeekable() const override { return false; }
  I64 tell() const override { return 0; }
  bool seek(const I64) override { return false; }
  bool seekEnd() override { return false; }

 private:
  U32 room;
};

TEST_F(RasterRecordShortPayload, FailedWriteNamesTheField) {
  struct Case {
    U32 room;
    const char* field;
  } cases[] = {{0, "nbands"}, {16, "reserved1"}, {32, "stepx_y"}, {48, "stepy_x"}, {64, "lly"}, {72, "sigmaxy"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    LASvlrRasterVMB record;
    FullStream stream(c.room);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(record.save(&stream));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("ERROR: writing LASvlrRasterVMB.") + c.field + "\n");
  }
  LASvlrRasterVMB record;
  // Exactly the 80 payload bytes are enough for `save` to succeed.
  FullStream stream(80);
  EXPECT_TRUE(record.save(&stream));
}

}  // namespace
