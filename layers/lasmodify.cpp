// Layer output: the layers of one run, written side by side while the points
// pass (the first straight into the file, the others into memory until
// close), behind a new layer file header or behind the layers kept in an
// existing layer file.
#include "layers/lasmodify.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/bytestreamin_file.hpp"
#include "core/bytestreamout_file.hpp"
#include "core/lasheader.hpp"
#include "core/laslayout.hpp"
#include "core/lasmessage.hpp"
#include "core/lasreader.hpp"
#include "filters/lasfilter.hpp"
#include "layers/lasapply.hpp"
#include "layers/laslayer.hpp"
#include "layers/laslayer_attribute.hpp"
#include "layers/laslayer_coordinate.hpp"
#include "layers/laslayer_flag.hpp"
#include "layers/laslayer_io.hpp"
#include "layers/laslayer_structural.hpp"
#include "transforms/lastransform.hpp"

LASmodify::LASmodify(LASheader* header) : header(header) {}

LASmodify::~LASmodify() {
  // Never closed, it belongs to a run that failed: its layers are not put in
  // place, and the layer file there stays as it was.
  layers.clear();
  close_file();
}

bool LASmodify::add_directory(const char* directory) {
  has_directory = directory != nullptr;
  this->directory = directory ? directory : "";
  return true;
}

bool LASmodify::add_layer(std::unique_ptr<LASlayer> layer, const char* what) {
  if (opened) {
    laserror("cannot call %s() after open()", what);
    return false;
  }
  layers.push_back(std::move(layer));
  return true;
}

// The ignore rules of a layer from values[start] on, when there are any.
static bool parse_criteria(LASlayer& layer, U32 start, U32 count, const F64* values) {
  return count <= start || layer.parse(start, count, values);
}

// A value that stands for a whole number (a count, a class, a byte): values
// outside 0 to 2^32 - 1 or with a fraction are taken as 2^32 - 1, which every
// set-up refuses as out of range.
static U32 whole_value(F64 value) {
  if (!(value >= 0.0 && value <= (F64)U32_MAX) || value != (F64)(U32)value) return U32_MAX;
  return (U32)value;
}

bool LASmodify::replace_field(const char* field, U32 modification_mask, const char* description, I32 value_count,
                              const F64* values) {
  if (opened) {
    laserror("cannot call replace_field() after open()");
    return false;
  }
  const std::string name = field ? field : "";
  const U32 count = value_count > 0 && values ? (U32)value_count : 0;
  std::unique_ptr<LASlayer> layer;
  if (name == "classification") {
    auto classification =
        std::make_unique<LASlayerReplaceClassificationCompressed>(header, modification_mask, description);
    if (count) {
      const U32 listed = whole_value(values[0]);
      // The classes follow their number; a caller that gives fewer would
      // have them read from beyond its values.
      if (listed > count - 1) {
        laserror("replacing classification with %u classes but only %u values", listed, count - 1);
        return false;
      }
      std::vector<U32> classes(listed);
      for (U32 i = 0; i < listed; i++) classes[i] = whole_value(values[1 + i]);
      const bool allow_unchanged = count > listed + 1 && values[listed + 1] != 0.0;
      if (!parse_criteria(*classification, listed + 2, count, values)) return false;
      if (!classification->setup(listed, classes.data(), allow_unchanged)) return false;
    }
    layer = std::move(classification);
  } else if (name == "user_data") {
    auto user_data = std::make_unique<LASlayerReplaceUserDataCompressed>(header, modification_mask, description);
    const U32 min_value = count ? whole_value(values[0]) : 0;
    const U32 max_value = count >= 2 ? whole_value(values[1]) : 255;
    if (!parse_criteria(*user_data, 2, count, values)) return false;
    if (!user_data->setup(min_value, max_value)) return false;
    layer = std::move(user_data);
  } else if (name == "intensity") {
    auto intensity = std::make_unique<LASlayerReplaceIntensityCompressed>(header, modification_mask, description);
    const bool upper_byte_only = count && values[0] != 0.0;
    const bool lower_byte_only = count >= 2 && values[1] != 0.0;
    if (!parse_criteria(*intensity, 2, count, values)) return false;
    if (!intensity->setup(upper_byte_only, lower_byte_only)) return false;
    layer = std::move(intensity);
  } else if (name == "Z") {
    layer = std::make_unique<LASlayerReplaceZCompressed>(header, modification_mask, description);
  } else if (name == "XYZ") {
    // Points moved in x, y and z: what changes is coded, so a point that
    // keeps its place costs little.
    layer = std::make_unique<LASlayerDiffXYZCompressed>(header, modification_mask, description);
  } else if (name == "extended LAS 1.4 attributes") {
    layer = std::make_unique<LASlayerReplaceExtendedLAS14AttributesCompressed>(header, modification_mask, description);
  } else {
    if (name == "withheld_flag") {
      layer = std::make_unique<LASlayerReplaceWithheldFlagCompressed>(header, modification_mask, description);
    } else if (name == "synthetic_flag") {
      layer = std::make_unique<LASlayerReplaceSyntheticFlagCompressed>(header, modification_mask, description);
    } else if (name == "keypoint_flag") {
      layer = std::make_unique<LASlayerReplaceKeypointFlagCompressed>(header, modification_mask, description);
    } else if (name == "overlap_flag") {
      layer = std::make_unique<LASlayerReplaceOverlapFlagCompressed>(header, modification_mask, description);
    } else {
      laserror("changing field '%s' not supported.", name.c_str());
      return false;
    }
    if (!parse_criteria(*layer, 0, count, values)) return false;
  }
  return add_layer(std::move(layer), "replace_field");
}

bool LASmodify::delete_points(U32 modification_mask, const char* description, I32 value_count, const F64* values) {
  if (opened) {
    laserror("cannot call delete_points() after open()");
    return false;
  }
  auto layer = std::make_unique<LASlayerDeletePointsCompressed>(header, modification_mask, description);
  if (value_count > 0 && !layer->parse(0, (U32)value_count, values)) return false;
  return add_layer(std::move(layer), "delete_points");
}

bool LASmodify::filter_points(const char* text, U32 modification_mask, const char* description) {
  return add_layer(std::make_unique<LASlayerFilter>(header, text, modification_mask, description), "filter_points");
}

bool LASmodify::transform_points(const char* text, U32 modification_mask, const char* description) {
  return add_layer(std::make_unique<LASlayerTransform>(header, text, modification_mask, description),
                   "transform_points");
}

bool LASmodify::replace_projection(const LASheader* with, U32 modification_mask, const char* description) {
  if (opened) {
    laserror("cannot call replace_projection() after open()");
    return false;
  }
  // The first layer removes the projection records there, the others add
  // theirs beside its own.
  bool first = true;
  for (U32 i = 0; with && with->vlrs && i < with->number_of_variable_length_records; i++) {
    const LASvlrRecord& vlr = with->vlrs[i];
    if (!las_is_projection_record(vlr.user_id, vlr.record_id)) continue;
    auto layer = std::make_unique<LASlayerAddVLR>(header, vlr.user_id, vlr.record_id, vlr.record_length_after_header,
                                                  vlr.data, false, modification_mask, description);
    layer->replaces_projection = first;
    first = false;
    layers.push_back(std::move(layer));
  }
  if (first) {
    auto layer = std::make_unique<LASlayerAddVLR>(header, laslayout::USER_ID_LASF_PROJECTION,
                                                  laslayout::RECORD_GEO_KEY_DIRECTORY, 0, nullptr, false,
                                                  modification_mask, description);
    layer->replaces_projection = true;
    layers.push_back(std::move(layer));
  }
  return true;
}

U32 LASmodify::get_number_of_point_layers() const {
  U32 count = 0;
  for (const auto& layer : layers) count += layer->type != LAS_LAYER_HEADER && layer->type != LAS_LAYER_ADD_VLR;
  return count;
}

bool LASmodify::prepend_filters_and_transforms(const LASfilter* filter, const LAStransform* transform) {
  if (filter == nullptr && transform == nullptr) return true;
  std::vector<std::unique_ptr<LASlayer>> added = std::move(layers);
  layers.clear();
  std::string text;
  if (filter && filter->criteria_count && filter->unparse(text) > 0) {
    layers.push_back(std::make_unique<LASlayerFilter>(header, text.c_str(), 0, text.c_str()));
    filtered = true;
  }
  text.clear();
  if (transform && transform->op_count && transform->unparse(text) > 0) {
    layers.push_back(std::make_unique<LASlayerTransform>(header, text.c_str(), 0, text.c_str()));
  }
  for (auto& layer : added) layers.push_back(std::move(layer));
  return true;
}

bool LASmodify::save_header(const LASheader* header) {
  if (!file_header.save(stream_out.get(), header, (U32)layers.size())) {
    laserror("writing LAY header");
    return false;
  }
  return true;
}

bool LASmodify::load_and_check_header(const LASheader* header) {
  return file_header.read_and_check(stream_in.get(), header, true);
}

void LASmodify::close_file() {
  stream_in.reset();
  stream_out.reset();
  if (kept_file) fclose(kept_file);
  kept_file = nullptr;
  // Unless put in place, the new layer file goes.
  output.discard();
  file = nullptr;
}

bool LASmodify::open(const char* file_name, const LASreader* reader, bool append, bool all_in_memory,
                     U32 io_buffer_size) {
  if (reader == nullptr) {
    laserror("LASreader pointer is zero");
    return false;
  }
  // A point file without a name (standard input) has no layer file beside it.
  if (file_name == nullptr || file_name[0] == '\0') {
    laserror("file name pointer is zero");
    return false;
  }
  filtered = false;
  if (!prepend_filters_and_transforms(reader->get_filter(), reader->get_transform())) return false;
  this->file_name = las_layer_file_name(file_name, has_directory ? directory.c_str() : nullptr);
  point_file_name = file_name;
  this->io_buffer_size = io_buffer_size;
  // The layer file of x.lay (a text point file) is x.lay: opening it for
  // writing would destroy the points.
  if (las_same_file(this->file_name.c_str(), file_name)) {
    laserror("layer file '%s' for '%s' would overwrite the input '%s'", this->file_name.c_str(), file_name, file_name);
    return false;
  }
  // Appended to, the layer file is only read until close; a new one is
  // written from here on, under a temporary name.
  kept_file = append ? fopen(this->file_name.c_str(), "rb") : nullptr;
  append = kept_file != nullptr;
  file = append ? kept_file : output.open(this->file_name.c_str());
  if (file == nullptr) {
    laserror("cannot open file '%s'", this->file_name.c_str());
    return false;
  }
  if (setvbuf(file, nullptr, _IOFBF, io_buffer_size) != 0) {
    LASMessage(WARNING, "setvbuf() failed with buffer size %u", io_buffer_size);
  }

  appending = append;
  reading.reset();
  if (append) {
    stream_in = std::make_unique<ByteStreamInFileLE>(kept_file);
    const LASapply* lasapply = reader->has_layers() ? dynamic_cast<const LASapply*>(reader) : nullptr;
    const LASheader* point_file_header = lasapply ? lasapply->get_inner_header() : &reader->header;
    const I64 stated = lasapply ? lasapply->get_inner_stated_point_count() : reader->stated_point_count;
    if (point_file_header == nullptr || !load_and_check_header(point_file_header) ||
        !file_header.check_point_count(point_file_header, stated, this->file_name.c_str(), file_name)) {
      laserror("checking LAY header(s)");
      close_file();
      return false;
    }
    // Where the layers in the file end, and what they did to the points, is
    // known only from reading them.
    if (lasapply == nullptr) {
      laserror("the layers of the LAY file '%s' were not read: no layers appended to it", this->file_name.c_str());
      close_file();
      return false;
    }
    // The new layers replace whatever followed the last layer loaded.
    start_position = stream_in->tell();
    layers_kept = lasapply->get_number_of_loaded_layers();
    if (layers_kept) start_position = lasapply->get_end_position(layers_kept - 1);
    reading = lasapply->get_reading();
    all_in_memory = true;
  } else {
    stream_out = std::make_unique<ByteStreamOutFileLE>(file);
    layers_kept = 0;
    if (!save_header(&reader->header)) {
      close_file();
      return false;
    }
    start_position = stream_out->tell();
  }

  static_cast<LASscaling&>(scaling) = static_cast<const LASscaling&>(*header);
  points_expected = header->number_of_point_records ? (I64)header->number_of_point_records
                                                    : (I64)header->extended_number_of_point_records;
  points_written = 0;
  opened = true;
  const U32 count = (U32)layers.size();
  for (U32 i = 0; i < count; i++) {
    ByteStreamOut* direct = (i == 0 && !all_in_memory) ? stream_out.get() : nullptr;
    if (!layers[i]->init(direct)) {
      laserror("initializing layer %u of %u", i + 1, count);
      // Layers half prepared are never finished, nor put in place.
      layers.clear();
      opened = false;
      close_file();
      return false;
    }
  }
  return true;
}

bool LASmodify::write_point(const LASpoint* point) {
  if (!opened) return false;
  const LASpointModified* modified = static_cast<const LASpointModified*>(point);
  points_written++;
  for (auto& layer : layers) {
    if (!layer->write_point(modified)) return false;
    if (layer->point_was_deleted()) break;
  }
  return true;
}

bool LASmodify::update_header(const LASheader* final_header, bool, bool) {
  if (final_header == nullptr) {
    laserror("header pointer is zero");
    return false;
  }
  LASheader& h = *header;
  const LASheader& f = *final_header;
  // The tool may hand over the very header the layers describe.
  if (&h != &f) {
    h.file_source_ID = f.file_source_ID;
    h.global_encoding = f.global_encoding;
    h.version_major = f.version_major;
    h.version_minor = f.version_minor;
    memcpy(h.system_identifier, f.system_identifier, sizeof(h.system_identifier));
    memcpy(h.generating_software, f.generating_software, sizeof(h.generating_software));
    h.file_creation_day = f.file_creation_day;
    h.file_creation_year = f.file_creation_year;
    h.header_size = f.header_size;
    h.offset_to_point_data = f.offset_to_point_data;
    h.number_of_variable_length_records = f.number_of_variable_length_records;
    h.point_data_format = f.point_data_format;
    h.point_data_record_length = f.point_data_record_length;
    static_cast<LASscaling&>(h) = static_cast<const LASscaling&>(f);
    h.number_of_point_records = f.number_of_point_records;
    memcpy(h.number_of_points_by_return, f.number_of_points_by_return, sizeof(h.number_of_points_by_return));
    h.max_x = f.max_x;
    h.min_x = f.min_x;
    h.max_y = f.max_y;
    h.min_y = f.min_y;
    h.max_z = f.max_z;
    h.min_z = f.min_z;
    h.start_of_waveform_data_packet_record = f.start_of_waveform_data_packet_record;
    h.number_of_extended_variable_length_records = f.number_of_extended_variable_length_records;
  }
  if (h.version_minor >= 3 && h.start_of_waveform_data_packet_record != 0) {
    LASMessage(WARNING, "header->start_of_waveform_data_packet_record is %lld. setting it to 0 ...",
               (long long)h.start_of_waveform_data_packet_record);
    h.start_of_waveform_data_packet_record = 0;
  }
  if (h.version_minor >= 4) {
    h.start_of_first_extended_variable_length_record = f.start_of_first_extended_variable_length_record;
    h.number_of_extended_variable_length_records = f.number_of_extended_variable_length_records;
    h.extended_number_of_point_records =
        f.number_of_point_records ? (U64)f.number_of_point_records : f.extended_number_of_point_records;
    for (U32 i = 0; i < 15; i++) {
      const U32 legacy = i < 5 ? f.number_of_points_by_return[i] : 0;
      h.extended_number_of_points_by_return[i] = legacy ? (U64)legacy : f.extended_number_of_points_by_return[i];
    }
  }
  if (h.version_minor >= 5) {
    h.max_gps_time = f.max_gps_time;
    h.min_gps_time = f.min_gps_time;
    h.time_offset = f.time_offset;
  }
  points_expected =
      f.number_of_point_records ? (I64)f.number_of_point_records : (I64)f.extended_number_of_point_records;
  return true;
}

bool LASmodify::may_append() const {
  if (reading == nullptr || !reading->whole) {
    laserror("the LAY file '%s' was not read whole: no layers appended to it", file_name.c_str());
    return false;
  }
  // A point file that ends early (a copy in progress) gives layers made of
  // its first points only: once it is whole, they would end before its
  // points do, and the layers in front of them could not be applied either.
  // A complete read may give fewer points than the header counted (lines
  // that do not parse, records estimated): those are the points the layers
  // kept were made of.
  if (reading->points < reading->complete) {
    laserror("'%s' gave %lld of the %lld points its LAY file '%s' was made for: no layers appended to it",
             point_file_name.c_str(), (long long)reading->points, (long long)reading->complete, file_name.c_str());
    return false;
  }
  return true;
}

bool LASmodify::start_with_the_layers_kept() {
  // Read whole before the new file is made: where no temporary file can be
  // made beside it, the layer file itself is written anew.
  std::vector<U8> kept((size_t)start_position);
  if (fseeko(kept_file, 0, SEEK_SET) != 0 || fread(kept.data(), 1, kept.size(), kept_file) != kept.size()) {
    laserror("reading the layers kept of '%s'", file_name.c_str());
    return false;
  }
  stream_in.reset();
  fclose(kept_file);
  kept_file = nullptr;
  file = output.open(file_name.c_str());
  if (file == nullptr) {
    laserror("cannot open file '%s'", file_name.c_str());
    return false;
  }
  if (setvbuf(file, nullptr, _IOFBF, io_buffer_size) != 0) {
    LASMessage(WARNING, "setvbuf() failed with buffer size %u", io_buffer_size);
  }
  stream_out = std::make_unique<ByteStreamOutFileLE>(file);
  // One put takes at most 32 bits of length.
  for (size_t at = 0; at < kept.size();) {
    const U32 now = kept.size() - at > U32_MAX ? U32_MAX : (U32)(kept.size() - at);
    if (!stream_out->putBytes(kept.data() + at, now)) {
      laserror("writing the layers kept of '%s'", file_name.c_str());
      return false;
    }
    at += now;
  }
  return true;
}

bool LASmodify::written_so_far() {
  if (stream_out->get_error() == 0 && fflush(file) == 0 && !ferror(file)) return true;
  const int error = stream_out->get_error() != 0 ? stream_out->get_error() : (errno != 0 ? errno : EIO);
  laserror("writing LAY file '%s' failed: %s", file_name.c_str(), las_write_cause(error));
  return false;
}

bool LASmodify::put_in_place() {
  if (!written_so_far()) return false;
  stream_out.reset();
  file = nullptr;
  if (!output.close()) {
    laserror("writing LAY file '%s' failed: %s", file_name.c_str(), las_write_cause(errno));
    return false;
  }
  // Kept on the stack: commit forgets the name.
  char written_to[4096 + 256];
  snprintf(written_to, sizeof(written_to), "%s", output.get_writing_name());
  if (!output.commit()) {
    laserror("cannot rename '%s' to '%s'", written_to, file_name.c_str());
    return false;
  }
  return true;
}

I64 LASmodify::close(bool) {
  // With a filter in front the layers get the points it let through.
  if (filtered) points_expected = points_written;
  if (points_written != points_expected) {
    LASMessage(WARNING, "written %lld points but expected %lld points", (long long)points_written,
               (long long)points_expected);
  }
  I64 bytes = 0;
  if (file && opened && appending && (!may_append() || !start_with_the_layers_kept())) {
    layers.clear();
    close_file();
  }
  // Where the file refused the points' layer data, nothing more is written.
  if (file && opened && !written_so_far()) {
    layers.clear();
    close_file();
    return 0;
  }
  if (file) {
    const U32 count = (U32)layers.size();
    for (U32 i = 0; opened && i < count; i++) {
      const bool finished = layers[i]->done(stream_out.get());
      layers[i].reset();
      if (!finished) {
        laserror("closing layer %u of %u", i + 1, count);
        layers.clear();
        close_file();
        return 0;
      }
    }
    layers.clear();
    const U32 num_layers = layers_kept + (opened ? count : 0);
    stream_out->seekEnd();
    const I64 end = stream_out->tell();
    if (!stream_out->seek(16) || !las_layer_write(stream_out.get(), num_layers)) {
      laserror("writing num_layers_after");
      close_file();
      return 0;
    }
    stream_out->seek(end);
    bytes = end - start_position;
    if (!put_in_place()) bytes = 0;
    close_file();
  }
  layers.clear();
  opened = false;
  points_expected = points_written;
  points_written = 0;
  return bytes;
}
