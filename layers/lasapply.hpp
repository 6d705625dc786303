// A reader that applies the layers of a point file's layer file while it
// reads the points of the reader it wraps (the inner reader). It takes over
// the inner reader's header records, area query, filter, transform and
// ignore rules, so that the layers see every point of the point file in file
// order and the command line's own filtering and transforming acts on the
// changed points. Towards its user it is an ordinary reader: its header
// carries the header changes of the layers, points a layer deletes are left
// out, and the points of append layers follow the last point of the file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/bytestreamin.hpp"
#include "core/lasreader.hpp"
#include "core/lasutility.hpp"
#include "layers/laslayerfile.hpp"

class LASlayer;

// Whether the points of an applying reader came to their end with every
// layer read within its record. A layer writer appending to the same layer
// file keeps it, and asks at close, whether or not the reader is still there.
struct LASapplyReading {
  bool whole = false;
  // The points the point file gave before it ended, and those its reader
  // then says a complete read gives (fewer than its header may count where
  // lines do not parse or the count was an estimate).
  I64 points = 0;
  I64 complete = 0;
};

// Owns the inner reader once `open` has succeeded (until a failed
// `load_layers` gives it back), the layers, and the layer file's handles and
// streams: every layer reads its point data through a stream and handle of
// its own, as they are read side by side.
class LASapply : public LASreader {
 public:
  explicit LASapply(LASreadOpener* opener);
  ~LASapply() override;

  I32 get_format() const override { return lasreader ? lasreader->get_format() : 0; }
  bool has_layers() const override { return true; }
  // A second pass needs a new inner reader and a new applying reader.
  bool seek(const I64) override { return false; }
  ByteStreamIn* get_stream() const override { return nullptr; }
  // Closes the inner reader.
  void close(const bool close_stream = true) override;
  bool read_point_default() override;

  // The directory in which the layer file is looked for; null forgets it.
  bool add_directory(const char* directory);
  // Opens the layer file of `file_name` for the open `reader` and checks its
  // header against the reader's: ERROR "cannot open file '%s'" when there is
  // none, "reading and checking LAY header" when it does not belong to the
  // point file; false, and the reader is left as it was. On success the
  // reader is held and its header records, query, filter, transform and
  // ignore rules are this reader's.
  bool open(const char* file_name, LASreader* reader, U32 io_buffer_size);
  // Loads the first n layers (n < 0: all but the last -n). False after an
  // error: the inner reader is then no longer held, and has lost what open
  // took from it, so the caller reopens the point file to go on without
  // layers.
  bool load_layers(I32 n);
  // The stream position just after loaded layer i, -1 when there is none.
  I64 get_end_position(U32 i) const;
  bool read_and_check_header(const LASheader* header);
  // The header of the point file as its reader read it; null when no inner
  // reader is held.
  const LASheader* get_inner_header() const { return lasreader ? &lasreader->header : nullptr; }
  I64 get_inner_stated_point_count() const { return lasreader ? lasreader->stated_point_count : -1; }
  U32 get_number_of_loaded_layers() const { return (U32)layers.size(); }
  const LASlayerFileHeader& get_file_header() const { return file_header; }
  // How far the layers loaded last were read; whole once the points came to
  // their end with every layer within its record.
  std::shared_ptr<const LASapplyReading> get_reading() const { return reading; }

 private:
  // A stream over a handle of its own; closes the handle when it goes.
  struct LayerInput {
    FILE* file = nullptr;
    std::unique_ptr<ByteStreamIn> stream;
    LayerInput() = default;
    LayerInput(LayerInput&& other) noexcept : file(other.file), stream(std::move(other.stream)) { other.file = nullptr; }
    LayerInput& operator=(LayerInput&&) = delete;
    ~LayerInput() { close(); }
    // False with the file's ERROR when it cannot be opened.
    bool open(const std::string& name, U32 io_buffer_size);
    void close();
  };

  void release_layers();
  // After the point file's last point: the append layers deliver theirs.
  void end_of_point_file();
  // The point is laid out anew when a layer changed the header's point format
  // or record length, so that it has every part a writer of that header
  // expects. False when the header names no layout.
  bool lay_out_point();
  bool read_layered_point();
  // After the last point: whether each layer was read within its record (an
  // ERROR naming the file and the layer when one was read beyond it).
  bool layers_read_within_records();
  // Whether the point and the inner reader's have one layout, so that a point
  // read is copied as the block of bytes it is; decided once loaded.
  void choose_copy();
  void copy_point();

  LASreaderOwner lasreader;
  std::string file_name;  // of the layer file
  std::string directory;
  bool has_directory = false;
  U32 io_buffer_size = 65536;
  LayerInput input;  // the stream the first layer reads through
  I64 first_layer_position = 0;
  I64 file_size = 0;
  LASlayerFileHeader file_header;
  std::vector<std::unique_ptr<LASlayer>> layers;
  // Beside layers, the input of layer i (the first one's is `input`).
  std::vector<LayerInput> inputs;
  std::vector<I64> data_positions;  // where the point data of each layer start
  U8 laid_out_format = 0;
  U16 laid_out_length = 0;
  bool point_file_ended = false;
  bool ended = false;
  std::shared_ptr<LASapplyReading> reading = std::make_shared<LASapplyReading>();
  size_t reading_layer = 0;  // the layer a point is handed to, for messages
  bool same_layout = false;
};
