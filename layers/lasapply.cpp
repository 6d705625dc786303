// Applying a layer file while reading: opening it beside the inner reader,
// loading its layers through the factory, and handing every point to the
// layers in order.
#include "layers/lasapply.hpp"

#include <cstddef>
#include <cstring>

#include "core/bytestreamin_file.hpp"
#include "core/lasmessage.hpp"
#include "layers/laslayer.hpp"
#include "layers/laslayer_io.hpp"
#include "layers/laslayer_structural.hpp"

void LASapply::LayerInput::close() {
  stream.reset();
  if (file) fclose(file);
  file = nullptr;
}

bool LASapply::LayerInput::open(const std::string& name, U32 io_buffer_size) {
  file = LASfopen(name.c_str(), "rb");
  if (file == nullptr) {
    laserror("cannot open file '%s'", name.c_str());
    return false;
  }
  if (setvbuf(file, nullptr, _IOFBF, io_buffer_size) != 0) {
    LASMessage(WARNING, "setvbuf() failed with buffer size %u", io_buffer_size);
  }
  if constexpr (Endian::IS_LITTLE_ENDIAN) {
    stream = std::make_unique<ByteStreamInFileLE>(file);
  } else {
    stream = std::make_unique<ByteStreamInFileBE>(file);
  }
  return true;
}

LASapply::LASapply(LASreadOpener* opener) : LASreader(opener) {}

LASapply::~LASapply() {
  release_layers();
  lasreader.reset();
}

// Each layer finishes with its stream before the streams and handles go.
void LASapply::release_layers() {
  for (size_t i = 0; i < layers.size(); i++) layers[i]->done(i == 0 ? input.stream.get() : inputs[i].stream.get());
  layers.clear();
  inputs.clear();
  data_positions.clear();
}

void LASapply::close(const bool close_stream) {
  if (lasreader) lasreader->close(close_stream);
}

bool LASapply::add_directory(const char* directory) {
  has_directory = directory != nullptr;
  this->directory = directory ? directory : "";
  return true;
}

bool LASapply::read_and_check_header(const LASheader* header) {
  return file_header.read_and_check(input.stream.get(), header, false);
}

bool LASapply::open(const char* file_name, LASreader* reader, U32 io_buffer_size) {
  if (reader == nullptr) {
    laserror("LASreader pointer is zero");
    return false;
  }
  if (file_name == nullptr) {
    laserror("file name pointer is zero");
    return false;
  }
  release_layers();
  input.close();
  this->file_name = las_layer_file_name(file_name, has_directory ? directory.c_str() : nullptr);
  this->io_buffer_size = io_buffer_size;
  if (!input.open(this->file_name, io_buffer_size)) {
    this->file_name.clear();
    return false;
  }
  if (!read_and_check_header(&reader->header) ||
      !file_header.check_point_count(&reader->header, reader->stated_point_count, this->file_name.c_str(), file_name)) {
    laserror("reading and checking LAY header");
    input.close();
    return false;
  }
  first_layer_position = input.stream->tell();
  const I64 left = las_layer_bytes_left(input.stream.get());
  file_size = first_layer_position + (left > 0 ? left : 0);

  // The area query is handed over before the header, so that the header
  // gets the reader's own bounding box back first.
  const I32 inside_kind = reader->get_inside();
  F64 area[4];
  reader->get_inside_values(area);
  reader->inside_none();
  // The inner reader keeps its attribute arrays for the points it reads.
  header.take_over(reader->header, true);
  header.compressor.reset();
  // The point file's own box, not an area's, is the one recorded.
  file_header.warn_other_points(&header, this->file_name.c_str(), file_name);
  laid_out_format = header.point_data_format;
  laid_out_length = header.point_data_record_length;
  if (!point.init(&header, header.point_data_format, header.point_data_record_length)) {
    laserror("unknown point type %d with point size %d", header.point_data_format, header.point_data_record_length);
  }
  points_expected = header.number_of_point_records ? (I64)header.number_of_point_records
                                                   : (I64)header.extended_number_of_point_records;
  points_read = 0;
  // Filter and transform reset the area read: they come first.
  set_filter(reader->get_filter());
  set_transform(reader->get_transform());
  set_ignore(reader->get_ignore());
  reader->set_filter(nullptr);
  reader->set_transform(nullptr);
  reader->set_ignore(nullptr);
  if (inside_kind == INSIDE_TILE) inside_tile((F32)area[0], (F32)area[1], (F32)area[2]);
  if (inside_kind == INSIDE_CIRCLE) inside_circle(area[0], area[1], area[2]);
  if (inside_kind == INSIDE_RECTANGLE) inside_rectangle(area[0], area[1], area[2], area[3]);

  lasreader.reset(reader);
  point_file_ended = false;
  ended = false;
  reading = std::make_shared<LASapplyReading>();
  return true;
}

bool LASapply::lay_out_point() {
  if (header.point_data_format == laid_out_format && header.point_data_record_length == laid_out_length) return true;
  laid_out_format = header.point_data_format;
  laid_out_length = header.point_data_record_length;
  if (point.init(&header, header.point_data_format, header.point_data_record_length)) return true;
  laserror("unknown point type %d with point size %d", header.point_data_format, header.point_data_record_length);
  return false;
}

bool LASapply::load_layers(I32 n) {
  release_layers();
  point_file_ended = false;
  ended = false;
  reading = std::make_shared<LASapplyReading>();
  const U32 available = file_header.num_layers;
  // Widened first: -n of the smallest number does not fit 32 bits.
  const I64 wanted = n >= 0 ? (I64)n : (I64)available + n;
  const U32 count = wanted <= 0 ? 0 : (wanted < (I64)available ? (U32)wanted : available);
  if (count == 0 || !input.stream) {
    choose_copy();
    return true;
  }

  const auto fail = [this]() {
    release_layers();
    // The caller goes on with the inner reader.
    (void)lasreader.release();
    return false;
  };
  for (U32 i = 0; i < count; i++) {
    ByteStreamIn* stream = input.stream.get();
    I64 start = first_layer_position;
    if (i > 0) {
      const LASlayer& before = *layers[i - 1];
      start = before.start_position + before.size;
      inputs.emplace_back();
      if (!inputs.back().open(file_name, io_buffer_size)) {
        file_name.clear();
        return fail();
      }
      stream = inputs.back().stream.get();
    } else {
      inputs.emplace_back();  // the first layer reads through `input`
    }
    if (!stream->seek(start)) {
      laserror("loading LASlayer %u of %u", i + 1, count);
      return fail();
    }
    LASlayer scratch(&header, 0, nullptr);
    std::unique_ptr<LASlayer> layer(scratch.load(stream));
    if (!layer) {
      laserror("loading LASlayer %u of %u", i + 1, count);
      return fail();
    }
    // A layer ends behind its own point data and within the file: else the
    // next one would be read from the wrong place, and layers appended to
    // the file would go over its last bytes or far beyond the file's end.
    const I64 data_position = stream->tell();
    if (layer->size < data_position - layer->start_position || layer->size > file_size - layer->start_position) {
      laserror("size %lld of LASlayer %u of %u runs outside the LAY file '%s'", (long long)layer->size, i + 1, count,
               file_name.c_str());
      return fail();
    }
    data_positions.push_back(data_position);
    LASlayer* loaded = layer.get();
    layers.push_back(std::move(layer));
    if (!lay_out_point()) {
      laserror("updating LASpoint for LASlayer %u of %u", i + 1, count);
      return fail();
    }
    if (!loaded->init(stream)) {
      laserror("initializing LASlayer %u of %u", i + 1, count);
      return fail();
    }
    if (!loaded->update_laspoint(&header, &point)) {
      laserror("updating LASpoint for LASlayer %u of %u", i + 1, count);
      return fail();
    }
  }
  choose_copy();
  return true;
}

void LASapply::choose_copy() {
  const LASpoint& from = lasreader->point;
  // A layer may have widened the point (colour, NIR) without new items.
  same_layout = point.num_items == from.num_items && point.items && from.items &&
                memcmp(point.items, from.items, sizeof(LASitem) * point.num_items) == 0 &&
                point.extra_bytes_count == from.extra_bytes_count && point.record_size == from.record_size &&
                point.has_rgb == from.has_rgb && point.has_nir == from.has_nir;
}

// The parts of a point that its layout holds lie in its leading block, its
// wave packet and its extra bytes. The block is copied in the parts a reader
// stores (the 20 bytes of a legacy record, GPS time, colours): a load that
// spans two recent stores would wait for both.
void LASapply::copy_point() {
  const LASpoint& from = lasreader->point;
  if (!same_layout) {
    point = from;
    // Channels the point file lacks read as 0, not as those of the point
    // before, until a layer gives them.
    if (point.has_rgb && !from.has_rgb) point.rgb[0] = point.rgb[1] = point.rgb[2] = 0;
    if (point.has_nir && !from.has_nir) point.rgb[3] = 0;
    return;
  }
  U8* to_bytes = (U8*)&point;
  const U8* from_bytes = (const U8*)&from;
  memcpy(to_bytes, from_bytes, offsetof(LASpoint, extended_scan_angle));
  memcpy(to_bytes + offsetof(LASpoint, extended_scan_angle), from_bytes + offsetof(LASpoint, extended_scan_angle),
         offsetof(LASpoint, time_change_flag) - offsetof(LASpoint, extended_scan_angle));
  memcpy(to_bytes + offsetof(LASpoint, gps_time), from_bytes + offsetof(LASpoint, gps_time), sizeof(from.gps_time));
  memcpy(to_bytes + offsetof(LASpoint, rgb), from_bytes + offsetof(LASpoint, rgb), sizeof(from.rgb));
  if (point.has_wave_packet) point.wave_packet = from.wave_packet;
  if (point.extra_bytes_count > 0) memcpy(point.extra_bytes, from.extra_bytes, (size_t)point.extra_bytes_count);
}

I64 LASapply::get_end_position(U32 i) const {
  if (i >= layers.size()) return -1;
  // Wraps rather than overflows for a size from a damaged file.
  return (I64)((U64)layers[i]->start_position + (U64)layers[i]->size);
}

void LASapply::end_of_point_file() {
  point_file_ended = true;
  reading->points = lasreader->points_read;
  reading->complete = lasreader->points_expected;
  for (const std::unique_ptr<LASlayer>& layer : layers) {
    if (layer->type != LAS_LAYER_APPEND) continue;
    if (auto* append = dynamic_cast<LASlayerAppendPointsRaw*>(layer.get())) append->point_file_ended();
  }
}

bool LASapply::read_layered_point() {
  const size_t count = layers.size();
  for (;;) {
    size_t from = 0;
    if (!point_file_ended && lasreader->read_point()) {
      copy_point();
    } else {
      if (!point_file_ended) end_of_point_file();
      // An appended point starts empty: nothing of the last point read, and
      // not marked deleted.
      point.reset();
      if (point.extra_bytes) memset(point.extra_bytes, 0, (size_t)point.extra_bytes_count);
      for (; from < count; from++) {
        reading_layer = from;
        if (layers[from]->type == LAS_LAYER_APPEND && layers[from]->read_point(&point)) break;
      }
      if (from == count) {
        // The points came to their end, not cut short by a layer.
        reading->whole = layers_read_within_records();
        return false;
      }
      from++;
    }
    size_t i = from;
    for (; i < count; i++) {
      reading_layer = i;
      if (!layers[i]->read_point(&point)) return false;
      if (point.is_deleted) break;
    }
    if (i == count) return true;
  }
}

// Each layer reads its point data through a stream of its own, so where the
// stream stands is what was read of the record.
bool LASapply::layers_read_within_records() {
  for (size_t i = 0; i < layers.size(); i++) {
    const LASlayer& layer = *layers[i];
    const ByteStreamIn* stream = i == 0 ? input.stream.get() : inputs[i].stream.get();
    const I64 beyond = stream->tell() - (layer.start_position + layer.size);
    if (beyond > 0) {
      laserror("point data of LASlayer %u of %u run %lld bytes past its size of %lld in the LAY file '%s'",
               (U32)i + 1, (U32)layers.size(), (long long)beyond, (long long)layer.size, file_name.c_str());
      return false;
    }
  }
  return true;
}

bool LASapply::read_point_default() {
  if (ended || !lasreader) return false;
  try {
    if (read_layered_point()) {
      points_read++;
      return true;
    }
  } catch (int code) {
    // Layer data that end before the points do, or code no writer made: the
    // points end here.
    const U32 number = (U32)reading_layer + 1;
    const U32 count = (U32)layers.size();
    if (code == EOF) {
      laserror("point data of LASlayer %u of %u end before the points do", number, count);
    } else {
      laserror("point data of LASlayer %u of %u are corrupt", number, count);
    }
  }
  ended = true;
  return false;
}
