// The layer kinds that replace the classification flags (withheld, synthetic,
// keypoint, overlap), one coded bit per point, and the one that replaces the
// LAS 1.4 fields of a point: extended scan angle, returns, classification,
// scanner channel and overlap.
#pragma once

#include <memory>

#include "compressor/arithmeticmodel.hpp"
#include "compressor/integercompressor.hpp"
#include "layers/laslayer.hpp"

// One flag per point the ignore rules leave, coded with the bit model of its
// return context and the flag before, so that runs of equal flags cost
// little. Writing takes the flag from `legacy_bit` of the class byte, or from
// `extended_bit` of the extended flags byte when the flag has no legacy bit;
// reading sets both bits.
class LASlayerReplaceFlagCompressed : public LASlayerPointwise {
 public:
  bool init(ByteStreamOut* stream) override;
  bool write_point(const LASpointModified* point) override;
  bool done(ByteStreamOut* stream) override;
  bool init(ByteStreamIn* stream) override;
  bool read_point(LASpoint* point) override;
  bool done(ByteStreamIn* stream) override;

 protected:
  LASlayerReplaceFlagCompressed(LASheader* header, U32 modification_mask, const char* description, U32 fields,
                                U8 legacy_bit, U8 extended_bit);

 private:
  U8 legacy_bit;
  U8 extended_bit;
  U32 previous = 0;
};

// The four flag kinds: the record's `fields` and the flag's bits.
template <U32 Fields, U8 LegacyBit, U8 ExtendedBit>
class LASlayerReplaceFlagKind : public LASlayerReplaceFlagCompressed {
 public:
  explicit LASlayerReplaceFlagKind(LASheader* header, U32 modification_mask = 0, const char* description = nullptr)
      : LASlayerReplaceFlagCompressed(header, modification_mask, description, Fields, LegacyBit, ExtendedBit) {}
};

// Bits of the flags in the extended flags byte (the classification flags
// synthetic 1, keypoint 2, withheld 4, overlap 8 in its high half).
constexpr U8 LAS_EXTENDED_SYNTHETIC_BIT = 0x10;
constexpr U8 LAS_EXTENDED_KEYPOINT_BIT = 0x20;
constexpr U8 LAS_EXTENDED_WITHHELD_BIT = 0x40;
constexpr U8 LAS_EXTENDED_OVERLAP_BIT = 0x80;

using LASlayerReplaceWithheldFlagCompressed =
    LASlayerReplaceFlagKind<LAS_LAYER_FIELD_WITHHELD_FLAG, LASpoint::WITHHELD_FLAG_BIT, LAS_EXTENDED_WITHHELD_BIT>;
using LASlayerReplaceSyntheticFlagCompressed =
    LASlayerReplaceFlagKind<LAS_LAYER_FIELD_SYNTHETIC_FLAG, LASpoint::SYNTHETIC_FLAG_BIT, LAS_EXTENDED_SYNTHETIC_BIT>;
using LASlayerReplaceKeypointFlagCompressed =
    LASlayerReplaceFlagKind<LAS_LAYER_FIELD_KEYPOINT_FLAG, LASpoint::KEYPOINT_FLAG_BIT, LAS_EXTENDED_KEYPOINT_BIT>;
// The overlap flag lives only in the extended flags byte.
using LASlayerReplaceOverlapFlagCompressed =
    LASlayerReplaceFlagKind<LAS_LAYER_FIELD_OVERLAP_FLAG, 0, LAS_EXTENDED_OVERLAP_BIT>;

// Per point: the extended scan angle (integer compressor, prediction 0), the
// extended return number and number of returns as one byte with the number
// in the low half (return 3 of 5 is 0x35), the extended classification, and
// the scanner channel with the overlap flag. The point is laid out as the
// header declares, so that it carries the LAS 1.4 fields; a point of the LAS
// 1.4 layout also gets the legacy returns, class and scan angle rank of the
// values read, a point of a legacy layout keeps its legacy fields.
class LASlayerReplaceExtendedLAS14AttributesCompressed : public LASlayerPointwise {
 public:
  explicit LASlayerReplaceExtendedLAS14AttributesCompressed(LASheader* header, U32 modification_mask = 0,
                                                            const char* description = nullptr);
  bool init(ByteStreamOut* stream) override;
  bool write_point(const LASpointModified* point) override;
  bool done(ByteStreamOut* stream) override;
  bool init(ByteStreamIn* stream) override;
  // Lays the point out anew for the header's point format and record length,
  // unless it has that layout; false with an ERROR when they name none.
  bool update_laspoint(const LASheader* header, LASpoint* point) const override;
  bool read_point(LASpoint* point) override;
  bool done(ByteStreamIn* stream) override;
  // An offset_to_data of 0: nothing follows. Reading skips n bytes behind any
  // other value n.
  bool save_specialized_header(ByteStreamOut* stream) override;
  bool load_specialized_header(ByteStreamIn* stream) override;

 private:
  // The models of one pass, for the encoder or the decoder.
  bool make_models(bool for_encoder);
  void release_models();

  std::unique_ptr<IntegerCompressor> scan_angles;
  std::unique_ptr<ArithmeticModel> returns;         // 256 symbols
  std::unique_ptr<ArithmeticModel> classification;  // 256 symbols
  std::unique_ptr<ArithmeticModel> channel;         // 8 symbols: channel x 2 + overlap
};
