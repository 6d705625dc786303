// Driving a layer kind as the layer writer and the applying reader do: write
// it over points (each the point as read with its changed copy), directly
// into a stream or buffered until done, and load the record back through the
// factory to read the points again.
//
//   LASlayerReplaceUserDataCompressed layer(&header);
//   const std::string record = layrt::write(layer, direct, 5, set_as_read, set_changed);
//   layrt::Loaded loaded(record, header);
//   loaded.layer->read_point(&point);
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/bytestreamin_array.hpp"
#include "core/bytestreamout_array.hpp"
#include "core/lasheader.hpp"
#include "layers/laslayer.hpp"

namespace layrt {

// Hands `count` points to the layer: as_read(i, point) sets the point as
// read, change(i, changed) the changed copy (which starts as that point).
// Answers the record, or "" when a step fails. A buffered layer is written
// behind three bytes of another record, which are cut off again.
template <class AsRead, class Change>
std::string write(LASlayer& layer, bool direct, int count, AsRead as_read, Change change, U8 format = 0,
                  U16 length = 20) {
  LASpoint read;
  LASpointModified changed;
  if (!read.init(layer.header, format, length) || !changed.init(layer.header, format, length)) return "";
  changed.original = &read;
  ByteStreamOutArrayLE out(64);
  if (!direct) out.putBytes((const U8*)"abc", 3);
  if (!layer.init(direct ? (ByteStreamOut*)&out : nullptr)) return "";
  for (int i = 0; i < count; i++) {
    read.reset();
    as_read(i, read);
    static_cast<LASpoint&>(changed) = read;
    change(i, static_cast<LASpoint&>(changed));
    EXPECT_TRUE(layer.write_point(&changed)) << "point " << i;
  }
  if (!layer.done(&out)) return "";
  const std::string bytes((const char*)out.getData(), (size_t)out.getSize());
  return direct ? bytes : bytes.substr(3);
}

// A record loaded through the factory on `header` and started for reading,
// with the messages of both steps; `layer` is null when either failed.
struct Loaded {
  std::string bytes;
  ByteStreamInArrayLE stream;
  std::unique_ptr<LASlayer> layer;
  std::string messages;
  Loaded(const std::string& record, LASheader& header, bool start = true) : bytes(record) {
    stream.init((const U8*)bytes.data(), (I64)bytes.size());
    LASlayer scratch(&header, 0, nullptr);
    ::testing::internal::CaptureStderr();
    layer.reset(scratch.load(&stream));
    if (layer && start && !layer->init(&stream)) layer.reset();
    messages = ::testing::internal::GetCapturedStderr();
  }
  ~Loaded() {
    if (layer) layer->done(&stream);
  }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
};

}  // namespace layrt
