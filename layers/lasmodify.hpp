// A writer that records what a run changed in the points it read as new
// layers of the point file's layer file instead of writing points: one layer
// per kind of change, written while the points pass and finished on close.
// The reader's filter and transform become layers in front of them, so that
// the layer file applied later gives the points the run saw.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/lasutility.hpp"
#include "core/laswriter.hpp"
#include "layers/laslayerfile.hpp"

class ByteStreamInFileLE;
class ByteStreamOutFileLE;
class LASfilter;
struct LASapplyReading;
class LASlayer;
class LASreader;
class LAStransform;

// Owns the layers it was given, the layer file's handle and the streams over
// it; borrows `header`.
class LASmodify : public LASwriter {
 public:
  // The header the layers describe (the tool's output header); borrowed.
  explicit LASmodify(LASheader* header);
  // Without close nothing is put in place.
  ~LASmodify() override;
  LASmodify(const LASmodify&) = delete;
  LASmodify& operator=(const LASmodify&) = delete;

  // The directory the layer file is written in; null forgets it.
  bool add_directory(const char* directory);
  // Before open only: a layer replacing one field ("classification",
  // "user_data", "intensity", "Z", the four flags, "extended LAS 1.4
  // attributes", or "XYZ", the coded changes of all three coordinates), one
  // recording deletions, or a filter or transform stored as option text.
  // False after an ERROR.
  bool replace_field(const char* field, U32 modification_mask, const char* description, I32 value_count,
                     const F64* values);
  bool delete_points(U32 modification_mask, const char* description, I32 value_count, const F64* values);
  bool filter_points(const char* text, U32 modification_mask, const char* description);
  bool transform_points(const char* text, U32 modification_mask, const char* description);
  // Before open only: layers that give the header they are applied to the
  // projection records of `with` (its GeoTIFF and WKT VLRs) in place of its
  // own; where `with` holds none, a layer that removes them.
  bool replace_projection(const LASheader* with, U32 modification_mask, const char* description);
  // Puts a filter layer, then a transform layer, in front of the layers added
  // so far (each only when it has criteria or operations).
  bool prepend_filters_and_transforms(const LASfilter* filter, const LAStransform* transform);
  // Creates the layer file of `file_name` or, with `append`, adds to the one
  // there, behind the layers an applying `reader` loaded, and prepares the
  // new layers: the first writes into the file, the others collect their
  // bytes in memory until close (all of them with `all_in_memory`). Layers
  // appended all wait in memory until close, and go to the file only when
  // the reader read every point of the layers kept within their records,
  // and the point file gave all the points a complete read of it gives:
  // nothing is written over a layer file that was not read whole, nor to
  // one whose layers a plain reader did not read at all. The layer file is
  // written under a temporary name beside it (an appended one starting with
  // the bytes kept) and takes its name only when close finished it: a run
  // that fails or is stopped leaves the layer file there as it was. False
  // after an ERROR of its own; a layer file that would be the point file
  // itself is never opened.
  bool open(const char* file_name, const LASreader* reader, bool append, bool all_in_memory, U32 io_buffer_size);
  bool save_header(const LASheader* header);
  bool load_and_check_header(const LASheader* header);

  // The point must be a LASpointModified.
  bool write_point(const LASpoint* point) override;
  bool chunk() override { return true; }
  // Takes the identification, counts, scaling and box of the tool's final
  // header into the header the layers describe.
  bool update_header(const LASheader* header, bool use_inventory = false, bool update_extra_bytes = false) override;
  // Finishes every layer and the layer count, and puts the layer file in
  // place; the bytes the new layers take, 0 after an ERROR.
  I64 close(bool update_npoints = true) override;

  const std::string& get_layer_file_name() const { return file_name; }
  U32 get_number_of_new_layers() const { return (U32)layers.size(); }
  // The new layers that record something of the points, not of the header alone.
  U32 get_number_of_point_layers() const;
  U32 get_number_of_kept_layers() const { return layers_kept; }

 private:
  // Adds a layer at the end, or reports `what` (the name of the adder) when
  // called after open.
  bool add_layer(std::unique_ptr<LASlayer> layer, const char* what);
  void close_file();
  // Appending: whether the layers kept were read whole, from a point file
  // that gave all its points (an ERROR when not).
  bool may_append() const;
  // Appending: the layer file as far as the layers kept go becomes the start
  // of the new one, which `file` then writes.
  bool start_with_the_layers_kept();
  // Whether the layer file took every byte written so far (a full disk, a
  // file-size limit refuse them): else an ERROR naming it and the reason.
  bool written_so_far();
  // After the layers were finished: the new layer file takes the name.
  bool put_in_place();

  LASheader* header;
  std::string directory;
  bool has_directory = false;
  std::string file_name;  // of the layer file
  std::string point_file_name;
  // The new layer file, written under a temporary name, and its handle.
  LASoutputFile output;
  FILE* file = nullptr;
  // Appending: the layer file there, whose header is read at open and whose
  // bytes up to the end of the layers kept start the new one.
  FILE* kept_file = nullptr;
  std::unique_ptr<ByteStreamInFileLE> stream_in;
  std::unique_ptr<ByteStreamOutFileLE> stream_out;
  U32 io_buffer_size = 65536;
  // The reader's filter went in front as a layer: the layers get the points
  // it let through, and as many are expected as it let through.
  bool filtered = false;
  LASlayerFileHeader file_header;
  std::vector<std::unique_ptr<LASlayer>> layers;
  U32 layers_kept = 0;
  I64 start_position = 0;  // of the new layers
  // Appending: the new layers go at start_position, the end of the layers
  // kept, once `reading` says they were read whole.
  bool appending = false;
  std::shared_ptr<const LASapplyReading> reading;
  bool opened = false;
};
