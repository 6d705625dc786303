// The layer kinds that replace one attribute of every point: intensity,
// classification and user data, raw (values packed bit by bit through a
// table of the values met) or arithmetic-coded. Also what the colour kinds
// share with them: the two-byte value coding of a 16-bit value.
#pragma once

#include <memory>
#include <vector>

#include "compressor/arithmeticmodel.hpp"
#include "layers/laslayer.hpp"

// The coding of a 16-bit value (intensity, NIR) as both its bytes or as one
// of them. With both, a change symbol says which bytes differ from the last
// value and each changed byte goes as its difference modulo 256; with one,
// the difference of the chosen byte, and the other byte reads as 0. The
// models are made by start and kept for the whole pass.
class LAStwoByteCoding {
 public:
  // Makes the models of the settings for an encoder or a decoder and zeroes
  // the last value; false when a model cannot be made.
  bool start(bool uses_both_bytes, bool uses_lower_byte, bool for_encoder);
  void finish();
  void encode(ArithmeticEncoder* encoder, U16 value);
  U16 decode(ArithmeticDecoder* decoder);

 private:
  std::unique_ptr<ArithmeticModel> change;  // 4 symbols, with both bytes
  std::unique_ptr<ArithmeticModel> lower;   // the low byte, or the one byte
  std::unique_ptr<ArithmeticModel> upper;   // the high byte, with both bytes
  bool both = true;
  bool use_lower = false;
  U16 last = 0;  // with one byte, the last byte
};

// The class value of a point: the extended classification of a LAS 1.4
// point, else the 5-bit classification.
inline U8 las_layer_class_value(const LASpoint* point) {
  return point->get_extended_layout() ? point->extended_classification : point->get_classification();
}
// Sets a class value: a LAS 1.4 point takes any (its legacy classification
// becomes 0 above 31); another point only one of 0 to 31.
void las_layer_set_class_value(LASpoint* point, U32 value);

// Values of a raw layer packed as bits: each is placed above the pending
// bits, and every 32 bits go out as a little-endian word. Values new to the
// table go with `max_value_bits` bits behind an escape, those met before as
// their index in the table of at most 256 values.
class LASlayerBitPacking {
 public:
  // The widths a value can take.
  static constexpr U32 MAX_VALUE_BITS = 8;

  void reset();
  bool put_bits(ByteStreamOut* stream, U32 value, U32 width);
  // Reads at the end of the data throw as the stream does.
  U32 get_bits(ByteStreamIn* stream, U32 width);
  // The pending bits as one last word, when there are any.
  bool flush(ByteStreamOut* stream);
  // A value by the table: its index, or the escape and the value.
  bool put_value(ByteStreamOut* stream, U8 value, U32 max_value_bits);
  // False when the data would make the table hold more than 256 values.
  bool get_value(ByteStreamIn* stream, U32 max_value_bits, U8& value);

 private:
  U64 bits = 0;
  U32 pending = 0;
  U32 count = 0;
  U32 width = 1;  // of an index: enough for 0 to count, the escape
  U8 values[256];
};

// New intensities, coded with the two-byte value coding.
class LASlayerReplaceIntensityCompressed : public LASlayerPointwise {
 public:
  explicit LASlayerReplaceIntensityCompressed(LASheader* header, U32 modification_mask = 0,
                                              const char* description = nullptr);
  // Store only the upper byte, or only the lower one; not both: false.
  bool setup(bool upper_byte_only, bool lower_byte_only);
  bool init(ByteStreamOut* stream) override;
  bool write_point(const LASpointModified* point) override;
  bool done(ByteStreamOut* stream) override;
  bool init(ByteStreamIn* stream) override;
  bool read_point(LASpoint* point) override;
  bool done(ByteStreamIn* stream) override;
  bool save_specialized_header(ByteStreamOut* stream) override;
  bool load_specialized_header(ByteStreamIn* stream) override;

  bool uses_both_bytes = true;
  bool uses_lower_byte = false;

 private:
  LAStwoByteCoding coding;
};

// New classifications as raw bits through the table of values met.
class LASlayerReplaceClassificationRaw : public LASlayer {
 public:
  explicit LASlayerReplaceClassificationRaw(LASheader* header, U32 modification_mask = 0,
                                            const char* description = nullptr);
  bool init(ByteStreamOut* stream) override;
  bool write_point(const LASpointModified* point) override;
  bool done(ByteStreamOut* stream) override;
  bool init(ByteStreamIn* stream) override;
  bool read_point(LASpoint* point) override;
  bool save_specialized_header(ByteStreamOut* stream) override;
  bool load_specialized_header(ByteStreamIn* stream) override;

  U32 max_value_bits = 8;

 private:
  LASlayerBitPacking packing;
};

// New classifications as one coded symbol each: the index of the class in a
// list of at most 255 (0 to 31 when empty), or, with `allow_unchanged`, the
// symbol after the list for a point that keeps its class. Models by return
// context and previous symbol, made when first used.
class LASlayerReplaceClassificationCompressed : public LASlayerPointwise {
 public:
  explicit LASlayerReplaceClassificationCompressed(LASheader* header, U32 modification_mask = 0,
                                                   const char* description = nullptr);
  // The list and the allowance; a class above 255, more than 255 classes,
  // or fewer than two symbols are refused with an ERROR, changing nothing.
  bool setup(U32 count, const U32* classes, bool allow_unchanged);
  bool init(ByteStreamOut* stream) override;
  // False, coding nothing, for a class neither listed nor allowed unchanged.
  bool write_point(const LASpointModified* point) override;
  bool done(ByteStreamOut* stream) override;
  bool init(ByteStreamIn* stream) override;
  bool read_point(LASpoint* point) override;
  bool done(ByteStreamIn* stream) override;
  bool save_specialized_header(ByteStreamOut* stream) override;
  bool load_specialized_header(ByteStreamIn* stream) override;

  const std::vector<U8>& get_classes() const { return classes; }
  bool get_allow_unchanged() const { return allow_unchanged; }

 private:
  // The list 0 to 31 in place of an empty one, and the symbols and models
  // that follow from the list.
  bool start_coding(bool for_encoder);
  void finish_coding();
  ArithmeticModel* model(U32 number);

  std::vector<U8> classes;
  bool allow_unchanged = false;
  U32 symbols = 0;
  U32 symbol_of[256];  // the symbol of each class value while coding
  std::vector<std::unique_ptr<ArithmeticModel>> models;
  bool for_encoder = false;
  U32 previous = 0;
};

// New user data as raw bytes or bits, or through the table of values met.
class LASlayerReplaceUserDataRaw : public LASlayer {
 public:
  explicit LASlayerReplaceUserDataRaw(LASheader* header, U32 modification_mask = 0,
                                      const char* description = nullptr);
  bool init(ByteStreamOut* stream) override;
  bool write_point(const LASpointModified* point) override;
  bool done(ByteStreamOut* stream) override;
  bool init(ByteStreamIn* stream) override;
  bool read_point(LASpoint* point) override;
  bool save_specialized_header(ByteStreamOut* stream) override;
  bool load_specialized_header(ByteStreamIn* stream) override;

  bool few_values = false;
  U32 max_value_bits = 8;

 private:
  LASlayerBitPacking packing;
};

// New user data from min_value to max_value, one coded symbol each, with a
// model per previous symbol made when first used.
class LASlayerReplaceUserDataCompressed : public LASlayerPointwise {
 public:
  explicit LASlayerReplaceUserDataCompressed(LASheader* header, U32 modification_mask = 0,
                                             const char* description = nullptr);
  // Values above 255, or a min_value not below max_value, are refused with
  // an ERROR, changing nothing.
  bool setup(U32 min_value, U32 max_value);
  bool init(ByteStreamOut* stream) override;
  // False, coding nothing, for user data outside min_value to max_value.
  bool write_point(const LASpointModified* point) override;
  bool done(ByteStreamOut* stream) override;
  bool init(ByteStreamIn* stream) override;
  bool read_point(LASpoint* point) override;
  bool done(ByteStreamIn* stream) override;
  bool save_specialized_header(ByteStreamOut* stream) override;
  bool load_specialized_header(ByteStreamIn* stream) override;

  U32 get_min_value() const { return min_value; }
  U32 get_max_value() const { return max_value; }

 private:
  bool start_coding(bool for_encoder);
  ArithmeticModel* model(U32 number);

  U32 min_value = 0;
  U32 max_value = 255;
  std::vector<std::unique_ptr<ArithmeticModel>> models;
  bool for_encoder = false;
  U32 previous = 0;
};
