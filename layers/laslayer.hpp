// One stored change of a point file, as a record of its layer file: the base
// of every layer kind, which owns the record header (the header values the
// record carries, its ignore rules, its description and the start of the
// kind's own header), reads and writes it, creates the right kind when a
// record is read, and lists a record in words. The kinds add what they store
// per point. Also what a change layer receives of a point while layers are
// written, and where the layer file of a point file lies.
#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/laspoint.hpp"
#include "filters/lasignore.hpp"

class ArithmeticBitModel;
class ArithmeticDecoder;
class ArithmeticEncoder;
class ArithmeticModel;
class ByteStreamIn;
class ByteStreamOut;
class ByteStreamOutArray;
class LASheader;

// The changed copy of a point (this LASpoint) with a reference to the point as
// read. `original` is borrowed, unless the copy holds it in `owned_original`.
class LASpointModified : public LASpoint {
 public:
  const LASpoint* original = nullptr;
  std::unique_ptr<const LASpoint> owned_original;

  LASpointModified() = default;
  LASpointModified(const LASpointModified&) = delete;
  LASpointModified& operator=(const LASpointModified&) = delete;
};

// The layer file of a point file: its name with the extension, whatever its
// length, replaced by ".lay" (tile.las and tile.vmb both have tile.lay,
// scan.xyzi has scan.lay), placed in `directory` when one is given. A name
// without an extension gets ".lay" appended.
std::string las_layer_file_name(const char* point_file_name, const char* directory);

// `type` of a layer record.
enum LASlayerType : U32 {
  LAS_LAYER_REPLACE = 1,
  LAS_LAYER_DIFF = 2,
  LAS_LAYER_ADD = 4,
  LAS_LAYER_HEADER = 8,
  LAS_LAYER_DELETE = 16,
  LAS_LAYER_APPEND = 32,
  LAS_LAYER_FILTER = 64,
  LAS_LAYER_TRANSFORM = 128,
  LAS_LAYER_ADD_VLR = 256,
};

// `fields` of a layer record: which point field a layer replaces; 0 for the
// whole point.
enum LASlayerField : U32 {
  LAS_LAYER_FIELD_ALL = 0,
  LAS_LAYER_FIELD_XY = 3,
  LAS_LAYER_FIELD_Z = 4,
  LAS_LAYER_FIELD_XYZ = 7,
  LAS_LAYER_FIELD_INTENSITY = 8,
  LAS_LAYER_FIELD_CLASSIFICATION = 256,
  LAS_LAYER_FIELD_WITHHELD_FLAG = 512,
  LAS_LAYER_FIELD_SYNTHETIC_FLAG = 1024,
  LAS_LAYER_FIELD_KEYPOINT_FLAG = 2048,
  LAS_LAYER_FIELD_OVERLAP_FLAG = 4096,
  LAS_LAYER_FIELD_USER_DATA = 0x4000,
  LAS_LAYER_FIELD_RGB = 0x20000,
  LAS_LAYER_FIELD_EXTENDED_LAS14_ATTRIBUTES = 0x1000000,
  LAS_LAYER_FIELD_NIR = 0x2000000,
};

// `compression` of a layer record: raw values, or coded point by point.
enum LASlayerCompression : U32 {
  LAS_LAYER_COMPRESSION_NONE = 1,
  LAS_LAYER_COMPRESSION_POINTWISE = 2,
};

// The fixed part of a layer record; the header values it carries follow at
// `header_size`.
constexpr U32 LAS_LAYER_RECORD_HEADER_SIZE = 44;

// Bits of `modification_mask` that the change layers of the structural kinds
// set: the point counts (0x1000), the counts by return (0x2000) and the
// bounding box (0x100000 to 0x400000).
constexpr U32 LAS_LAYER_MODIFY_COUNTS_AND_BOX = 0x703000;
constexpr U32 LAS_LAYER_MODIFY_RETURNS_AND_BOX = 0x702000;

// Bytes the header values of a modification mask take in a record.
U32 las_layer_modification_size(U32 modification_mask);

// Context 0 (single or unknown), 1 (first of several), 2 (last of several)
// or 3 (intermediate) of a point, by [number of returns][return number] of
// the legacy return byte.
extern const U8 number_return_map_04[8][8];
inline U32 las_layer_return_context(const LASpoint* point) {
  return number_return_map_04[point->get_number_of_returns()][point->get_return_number()];
}

// The base of the 24 layer kinds; its LASignore part holds the record's
// ignore rules. Owns `description` and the memory stream it writes into when
// `in_memory`; borrows `header` and the streams it is given.
class LASlayer : public LASignore {
 public:
  I64 start_position = 0;
  I64 size = 0;
  U32 fields = 0;
  U32 type = 0;
  U32 compression = 0;
  U32 modification_mask = 0;
  U32 description_size = 0;
  U32 header_size = LAS_LAYER_RECORD_HEADER_SIZE;
  LASheader* header;
  std::string description;
  bool in_memory = false;
  ByteStreamOut* stream_out = nullptr;
  ByteStreamIn* stream_in = nullptr;

  // Bound to `header`; no type, nothing ignored; the description is copied
  // (none for null).
  LASlayer(LASheader* header, U32 modification_mask, const char* description);
  LASlayer(const LASlayer&) = delete;
  LASlayer& operator=(const LASlayer&) = delete;

  // The record in words; with `description_only` just the description.
  virtual bool print(FILE* file, bool description_only) const;
  // Writing: with a stream the record header goes into it now and the point
  // data follow it there; without one everything collects in memory until
  // done. Then, for every point, write_point and point_was_deleted; then
  // done with the file stream, which patches the record.
  virtual bool init(ByteStreamOut* stream);
  virtual bool write_point(const LASpointModified* point);
  // Whether the point just recorded was deleted by this layer: later layers
  // then do not get it.
  virtual bool point_was_deleted() const { return false; }
  virtual bool done(ByteStreamOut* stream);
  // Reading: the stream stands at the layer's point data.
  virtual bool init(ByteStreamIn* stream);
  // Lets the layer widen the layout of the point of the reader it is applied
  // in, before any point is read.
  virtual bool update_laspoint(const LASheader* header, LASpoint* point) const;
  // Applies the layer to one point; false ends the reading.
  virtual bool read_point(LASpoint* point);
  virtual bool done(ByteStreamIn* stream);
  virtual ~LASlayer();
  // Brings the bound header up to date before the header values are written
  // again at the end of writing.
  virtual bool update_lasheader() { return true; }
  virtual bool save_specialized_header(ByteStreamOut* stream);
  virtual bool load_specialized_header(ByteStreamIn* stream);

  // The record header at the stream position: the fixed fields, the header
  // values of the mask, the ignore class words, the description and the
  // kind's own header.
  bool save_header(ByteStreamOut* stream);
  bool load_header(ByteStreamIn* stream);
  // The header values of the mask, in ascending bit order; reading them
  // changes the bound header at once.
  bool save_lasheader_modifications(ByteStreamOut* stream) const;
  bool load_lasheader_modifications(ByteStreamIn* stream);
  bool load_laspoint_ignores(ByteStreamIn* stream);
  bool load_description(ByteStreamIn* stream);
  // Patches `size` and writes the header values again (after update_lasheader).
  bool update_header(ByteStreamOut* stream);
  // The factory, called on a scratch layer on the applying reader's header:
  // reads the record at the stream position and answers a new layer of its
  // kind (owned by the caller), or null after an error.
  LASlayer* load(ByteStreamIn* stream);

 protected:
  // The memory stream of a layer that collects its bytes until done.
  std::unique_ptr<ByteStreamOutArray> memory_out;

 private:
  // What a kind made by the factory takes over from the scratch that read
  // its record.
  void take_record_from(const LASlayer& scratch);
};

// The arithmetic coder of the kinds with compression 2 and their adaptive bit
// models, each made the first time its context is needed. The code stream
// runs from the end of the kind's own header to the end of the record.
class LASlayerPointwise : public LASlayer {
 public:
  using LASlayer::done;
  using LASlayer::init;
  ~LASlayerPointwise() override;

 protected:
  LASlayerPointwise(LASheader* header, U32 modification_mask, const char* description, U32 bit_models);
  // After the base init: the encoder on `stream_out`, no models yet.
  bool start_encoder();
  // Before the base done: the pending code bytes go out, the models go.
  void finish_encoder();
  // The decoder on the stream, which reads the first bytes of the code.
  bool start_decoder(ByteStreamIn* stream);
  void finish_decoder();
  // The model of a context, made and initialised on first use.
  ArithmeticBitModel* bit_model(U32 context);

  std::unique_ptr<ArithmeticEncoder> encoder;
  std::unique_ptr<ArithmeticDecoder> decoder;

 private:
  std::vector<std::unique_ptr<ArithmeticBitModel>> bit_models;
};

// A symbol model of `symbols` symbols (2 to 2048) for an encoder or a
// decoder, initialised; null when it cannot be made.
std::unique_ptr<ArithmeticModel> las_layer_symbol_model(U32 symbols, bool for_encoder);

// One single-byte setting of a kind's own header, by its name in messages.
struct LASlayerSetting {
  const char* name;
  U8 value;
};

// How a kind names its own header in messages: "%s has offset_to_data %d <
// %u" and "reading %s offset_to_data" with `specialized`, "reading %s %s"
// with `settings` and the setting's name, "reading %s extra bytes" with
// `extra`, and "writing %s offset_to_data", "writing %s %s" with `writing`.
struct LASlayerHeaderWords {
  const char* specialized;
  const char* settings;
  const char* extra;
  const char* writing;
};
// The words of most kinds, after their name: "layer add RGB raw" has its own
// header "layer add RGB raw specialized" with the settings "layer add RGB raw
// specialized header ...", and saves "layer specialized header ...".
#define LAS_LAYER_HEADER_WORDS(kind) {kind " specialized", kind " specialized header", kind, "layer specialized header"}

// The kind's own header of single-byte settings: offset_to_data (2 and one
// per setting), then the settings in order. Loading refuses an
// offset_to_data that leaves no room for them and skips what lies beyond.
bool las_layer_save_settings(ByteStreamOut* stream, const LASlayerHeaderWords& words,
                             std::span<const LASlayerSetting> settings);
bool las_layer_load_settings(ByteStreamIn* stream, const LASlayerHeaderWords& words,
                             std::span<LASlayerSetting> settings);
