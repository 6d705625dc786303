// The layer kinds that add colour to points: red, green and blue raw or
// arithmetic-coded, and the near-infrared value coded as the intensity kind
// codes its values. The coded kinds make a point without those fields
// announce them.
#pragma once

#include <memory>

#include "layers/laslayer.hpp"
#include "layers/laslayer_attribute.hpp"

// Red, green and blue as three 16-bit values per point.
class LASlayerAddRGBRaw : public LASlayer {
 public:
  explicit LASlayerAddRGBRaw(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  using LASlayer::done;
  using LASlayer::init;
  bool write_point(const LASpointModified* point) override;
  bool read_point(LASpoint* point) override;
  bool save_specialized_header(ByteStreamOut* stream) override;
  bool load_specialized_header(ByteStreamIn* stream) override;

  // Carried in the header only; the values are stored whole.
  bool lower_byte_zero = false;
};

// Red, green and blue coded byte by byte: a change symbol says which bytes
// differ from the last colour and whether the colour is grey; red goes as
// its difference, green and blue as corrections to predictions from the
// change of red. With one byte only the lower or upper byte of each.
class LASlayerAddRGBCompressed : public LASlayerPointwise {
 public:
  explicit LASlayerAddRGBCompressed(LASheader* header, U32 modification_mask = 0,
                                    const char* description = nullptr);
  bool init(ByteStreamOut* stream) override;
  bool write_point(const LASpointModified* point) override;
  bool done(ByteStreamOut* stream) override;
  bool init(ByteStreamIn* stream) override;
  // A point without colour gets one: 6 more bytes.
  bool update_laspoint(const LASheader* header, LASpoint* point) const override;
  bool read_point(LASpoint* point) override;
  bool done(ByteStreamIn* stream) override;
  bool save_specialized_header(ByteStreamOut* stream) override;
  bool load_specialized_header(ByteStreamIn* stream) override;

  bool uses_both_bytes = true;
  bool uses_lower_byte = false;
  // Points the ignore rules name read back without colour.
  bool zero_ignored = false;

 private:
  bool start_coding(bool for_encoder);
  void finish_coding();

  std::unique_ptr<ArithmeticModel> change;
  // Red, green, blue: their low bytes (or the one byte) and high bytes.
  std::unique_ptr<ArithmeticModel> lower[3];
  std::unique_ptr<ArithmeticModel> upper[3];
  U16 last[3] = {0, 0, 0};  // with one byte, the last bytes
};

// The near-infrared value, coded as the intensity kind codes intensities.
class LASlayerAddNIRCompressed : public LASlayerPointwise {
 public:
  explicit LASlayerAddNIRCompressed(LASheader* header, U32 modification_mask = 0,
                                    const char* description = nullptr);
  bool init(ByteStreamOut* stream) override;
  bool write_point(const LASpointModified* point) override;
  bool done(ByteStreamOut* stream) override;
  bool init(ByteStreamIn* stream) override;
  // A point without colour and NIR gets them: 6 and 2 more bytes.
  bool update_laspoint(const LASheader* header, LASpoint* point) const override;
  bool read_point(LASpoint* point) override;
  bool done(ByteStreamIn* stream) override;
  bool save_specialized_header(ByteStreamOut* stream) override;
  bool load_specialized_header(ByteStreamIn* stream) override;

  bool uses_both_bytes = true;
  bool uses_lower_byte = false;
  bool zero_ignored = false;

 private:
  LAStwoByteCoding coding;
};
