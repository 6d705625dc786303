// The layer writer on a LAS file built by the independent fixture: the layer
// file it writes is read back by the layer fixture and applied by the
// applying reader; its refusals are checked with halting off.
#include "layers/lasmodify.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/lasheader.hpp"
#include "filters/lasfilter.hpp"
#include "filters/lasignore.hpp"
#include "formats/lasreader_las.hpp"
#include "layers/lasapply.hpp"
#include "layers/laslayer.hpp"
#include "support/halting_off.hpp"
#include "support/lay_fixture.hpp"
#include "support/temp_dir.hpp"
#include "transforms/lastransform.hpp"

namespace {

// Five points of format 1, point i at X = 100 i, class i.
lasfix::LasFile five_points() {
  lasfix::LasFile f;
  f.header.point_data_format = 1;
  for (int i = 0; i < 5; i++) {
    lasfix::Point p;
    p.X = 100 * i;
    p.Y = 10 * i;
    p.Z = i;
    p.classification = (uint8_t)i;
    p.gps_time = i;
    f.points.push_back(p);
  }
  return f;
}

// in.las, a reader on it, and the header the layers describe.
struct Written {
  TempDir dir;
  lasfix::Built las = five_points().build();
  LASreaderLAS reader{nullptr};
  LASheader header;
  Written() {
    dir.write("in.las", las.bytes);
    EXPECT_TRUE(reader.open(dir.file("in.las").c_str()));
    header.take_over(reader.header);
  }
};

// Hands every point of the reader to the writer, the ones in `deleted`
// marked deleted.
void hand_points(LASreaderLAS& reader, LASmodify& modify, const std::vector<int>& deleted, int limit = 5) {
  LASpointModified modified;
  const LASpoint& point = reader.point;
  modified.init(point.scaling, point.attribute_table, point.num_items, point.items);
  modified.original = &reader.point;
  for (int i = 0; i < limit && reader.read_point(); i++) {
    static_cast<LASpoint&>(modified) = point;
    for (int d : deleted) modified.is_deleted = modified.is_deleted || d == i;
    EXPECT_TRUE(modify.write_point(&modified));
  }
}

// A field of every point read through the layer file in.lay.
template <class Field>
auto applied(const TempDir& dir, Field field) {
  auto* inner = new LASreaderLAS(nullptr);
  EXPECT_TRUE(inner->open(dir.file("in.las").c_str()));
  LASapply apply(nullptr);
  EXPECT_TRUE(apply.open(dir.file("in.las").c_str(), inner, 65536));
  EXPECT_TRUE(apply.load_layers(I32_MAX));
  std::vector<decltype(field(apply.point))> values;
  while (apply.read_point()) values.push_back(field(apply.point));
  return values;
}

std::vector<I32> applied_X(const TempDir& dir) {
  return applied(dir, [](const LASpoint& p) { return p.X; });
}

// A delete layer behind a filter layer: the layer file holds both, each
// record's header values count the points left behind it, and the
// applying reader gives back the points that stay.
TEST(LASmodify, WritesLayersThatApplyAsRecorded) {
  Written w;
  LASmodify modify(&w.header);
  ASSERT_TRUE(modify.delete_points(48, "thinned", 0, nullptr));
  ASSERT_TRUE(modify.filter_points("-drop_class 4", 0, "no class 4"));
  ASSERT_TRUE(modify.open(w.dir.file("in.las").c_str(), &w.reader, false, false, 4096));
  hand_points(w.reader, modify, {1, 3});
  ::testing::internal::CaptureStderr();
  EXPECT_GT(modify.close(true), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  const std::string bytes = w.dir.read("in.lay");
  EXPECT_EQ(lasfix::get_u32(bytes, 16), 2u);
  const layfix::ParsedLayer first = layfix::parse_layer(bytes, 276);
  EXPECT_EQ(first.type, 16u);
  EXPECT_EQ(first.modification_mask, 0x703000u | 48u);
  EXPECT_EQ(first.description, "thinned");
  // After the 64 bytes of identification, the number of points left.
  EXPECT_EQ(lasfix::get_u32(first.modifications, 64), 3u);
  const layfix::ParsedLayer second = layfix::parse_layer(bytes, 276 + (size_t)first.size);
  EXPECT_EQ(second.type, 64u);
  // Deleted points do not reach the layers behind the delete layer.
  EXPECT_EQ(lasfix::get_u32(second.modifications, 0), 3u);
  EXPECT_EQ(276 + first.size + second.size, (int64_t)bytes.size());
  // The filter was not on the reader, so it drops class 4 on reading too.
  EXPECT_EQ(applied_X(w.dir), (std::vector<I32>{0, 200}));
}

// The reader's filter and transform go in front of the layers added. The
// layers get the points the filter lets through: no fewer are expected.
TEST(LASmodify, ReaderFilterAndTransformComeFirst) {
  Written w;
  LASfilter filter;
  ASSERT_TRUE(filter.parse("-keep_class 0 1 2"));
  LAStransform transform;
  ASSERT_TRUE(transform.parse("-translate_x 1"));
  w.reader.set_filter(&filter);
  w.reader.set_transform(&transform);
  LASmodify modify(&w.header);
  ASSERT_TRUE(modify.delete_points(0, nullptr, 0, nullptr));
  ASSERT_TRUE(modify.open(w.dir.file("in.las").c_str(), &w.reader, false, true, 4096));
  EXPECT_EQ(modify.get_number_of_new_layers(), 3u);
  hand_points(w.reader, modify, {});
  ::testing::internal::CaptureStderr();
  modify.close(true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  w.reader.set_filter(nullptr);
  w.reader.set_transform(nullptr);
  const std::string bytes = w.dir.read("in.lay");
  std::vector<uint32_t> types;
  std::vector<std::string> texts;
  for (size_t at = 276; at < bytes.size();) {
    const layfix::ParsedLayer layer = layfix::parse_layer(bytes, at);
    types.push_back(layer.type);
    texts.push_back(layer.description);
    at += (size_t)layer.size;
  }
  EXPECT_EQ(types, (std::vector<uint32_t>{64, 128, 16}));
  EXPECT_EQ(texts[0], "-keep_class 0 1 2 ");
  EXPECT_EQ(texts[1], "-translate_x 1.000000 ");
  EXPECT_EQ(applied_X(w.dir), (std::vector<I32>{100, 200, 300}));
}

std::vector<U8> applied_classes(const TempDir& dir) {
  return applied(dir, [](const LASpoint& p) { return p.get_classification(); });
}

// "classification" with the values 1, 2, 1: the single class 2, and points
// that keep their class allowed; the layer records both and keeps every
// point. A withheld layer beside it ignores class 3 by its values.
TEST(LASmodify, ReplacesClassificationAndFlags) {
  Written w;
  LASmodify modify(&w.header);
  const F64 classes[] = {1, 2, 1};
  ASSERT_TRUE(modify.replace_field("classification", 48, "classify", 3, classes));
  LASignore ignore;
  ignore.ignore_mask = 0x8;  // class word 3: classes 96 to 127
  ignore.ignore_classification_mask[3] = 0xFFFFFFFF;
  F64 ignored[16];
  U32 ignored_count = 0;
  ignore.unparse(ignored_count, ignored);
  ASSERT_TRUE(modify.replace_field("withheld_flag", 0, nullptr, (I32)ignored_count, ignored));
  ASSERT_TRUE(modify.open(w.dir.file("in.las").c_str(), &w.reader, false, false, 4096));
  LASpointModified modified;
  const LASpoint& point = w.reader.point;
  modified.init(point.scaling, point.attribute_table, point.num_items, point.items);
  modified.original = &w.reader.point;
  for (int i = 0; w.reader.read_point(); i++) {
    static_cast<LASpoint&>(modified) = point;
    if (i % 2 == 0) {
      modified.set_classification(2);
      modified.set_withheld_flag(1);
    }
    EXPECT_TRUE(modify.write_point(&modified));
  }
  ::testing::internal::CaptureStderr();
  modify.close(true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(applied_classes(w.dir), (std::vector<U8>{2, 1, 2, 3, 2}));
  const std::string bytes = w.dir.read("in.lay");
  const layfix::ParsedLayer first = layfix::parse_layer(bytes, 276);
  EXPECT_EQ(first.type, 1u);
  EXPECT_EQ(first.fields, 256u);
  const layfix::ParsedLayer second = layfix::parse_layer(bytes, 276 + (size_t)first.size);
  EXPECT_EQ(second.fields, 512u);
  EXPECT_EQ(second.ignore_mask, 0x8u);
  EXPECT_EQ(second.ignore_words, std::vector<uint32_t>{0xFFFFFFFF});
}

class LASmodifyRefusal : public HaltingOff<> {};

TEST_F(LASmodifyRefusal, AddersAfterOpenAndUnknownFields) {
  Written w;
  LASmodify modify(&w.header);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(modify.replace_field("z", 0, nullptr, 0, nullptr));
  // Three classes announced, one given.
  const F64 short_list[] = {3, 1};
  EXPECT_FALSE(modify.replace_field("classification", 0, nullptr, 2, short_list));
  ASSERT_TRUE(modify.delete_points(0, nullptr, 0, nullptr));
  ASSERT_TRUE(modify.open(w.dir.file("in.las").c_str(), &w.reader, false, false, 4096));
  EXPECT_FALSE(modify.delete_points(0, nullptr, 0, nullptr));
  EXPECT_FALSE(modify.filter_points("-keep_class 2", 0, nullptr));
  EXPECT_FALSE(modify.transform_points("-translate_x 1", 0, nullptr));
  EXPECT_FALSE(modify.replace_field("classification", 0, nullptr, 0, nullptr));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR: changing field 'z' not supported.\n"
            "ERROR: replacing classification with 3 classes but only 1 values\n"
            "ERROR: cannot call delete_points() after open()\n"
            "ERROR: cannot call filter_points() after open()\n"
            "ERROR: cannot call transform_points() after open()\n"
            "ERROR: cannot call replace_field() after open()\n");
  hand_points(w.reader, modify, {0});
  modify.close(true);
  EXPECT_EQ(applied_X(w.dir), (std::vector<I32>{100, 200, 300, 400}));
}

// A point file whose layer file would be itself (x.lay read as text) and a
// directory that is not there: nothing is written.
TEST_F(LASmodifyRefusal, LayerFileThatCannotBeWritten) {
  Written w;
  w.dir.write("x.lay", "1 2 3\n");
  LASmodify modify(&w.header);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(modify.open(w.dir.file("x.lay").c_str(), &w.reader, false, false, 4096));
  modify.add_directory(w.dir.file("nodir").c_str());
  EXPECT_FALSE(modify.open(w.dir.file("in.las").c_str(), &w.reader, false, false, 4096));
  EXPECT_FALSE(modify.open(nullptr, &w.reader, false, false, 4096));
  EXPECT_FALSE(modify.open(w.dir.file("in.las").c_str(), nullptr, false, false, 4096));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR: layer file '" + w.dir.file("x.lay") + "' for '" + w.dir.file("x.lay") +
                "' would overwrite the input '" + w.dir.file("x.lay") + "'\n" + "ERROR: cannot open file '" +
                w.dir.file("nodir/in.lay") + "'\n" + "ERROR: file name pointer is zero\n" +
                "ERROR: LASreader pointer is zero\n");
  EXPECT_EQ(w.dir.read("x.lay"), "1 2 3\n");
  EXPECT_FALSE(w.dir.exists("in.lay"));
  EXPECT_EQ(modify.close(true), 0);
}

// The layers are written under a temporary name beside the layer file, which
// takes the name at close: until then the layer file there is the old one,
// and a writer that goes without being closed (its run failed) leaves it so,
// and nothing else.
TEST(LASmodify, TheLayerFileTakesItsNameAtClose) {
  Written w;
  w.dir.write("in.lay", "old layers");
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "gone unclosed");
    {
      LASreaderLAS reader(nullptr);
      ASSERT_TRUE(reader.open(w.dir.file("in.las").c_str()));
      LASmodify modify(&w.header);
      ASSERT_TRUE(modify.delete_points(48, "thinned", 0, nullptr));
      ASSERT_TRUE(modify.open(w.dir.file("in.las").c_str(), &reader, false, false, 4096));
      hand_points(reader, modify, {1, 3});
      EXPECT_EQ(files_in(w.dir).size(), 3u);
      EXPECT_EQ(w.dir.read("in.lay"), "old layers");
      if (closed) {
        EXPECT_GT(modify.close(true), 0);
      }
    }
    EXPECT_EQ(files_in(w.dir), (std::set<std::string>{"in.las", "in.lay"}));
  }
  EXPECT_EQ(applied_X(w.dir), (std::vector<I32>{0, 200, 400}));
}

// Layers go behind layers kept only once those were read, every point of
// them: a plain reader, or an applying reader stopped halfway, leaves the
// layer file as it was.
TEST_F(LASmodifyRefusal, AppendsOnlyBehindLayersReadWhole) {
  Written w;
  {
    LASmodify first(&w.header);
    ASSERT_TRUE(first.delete_points(0, nullptr, 0, nullptr));
    ASSERT_TRUE(first.open(w.dir.file("in.las").c_str(), &w.reader, false, false, 4096));
    hand_points(w.reader, first, {0});
    first.close(true);
  }
  const std::string one_layer = w.dir.read("in.lay");
  const std::string lay = w.dir.file("in.lay");
  ::testing::internal::CaptureStderr();
  LASreaderLAS plain(nullptr);
  ASSERT_TRUE(plain.open(w.dir.file("in.las").c_str()));
  LASmodify behind_plain(&w.header);
  ASSERT_TRUE(behind_plain.delete_points(0, nullptr, 0, nullptr));
  EXPECT_FALSE(behind_plain.open(w.dir.file("in.las").c_str(), &plain, true, false, 4096));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR: the layers of the LAY file '" + lay + "' were not read: no layers appended to it\n");
  EXPECT_EQ(w.dir.read("in.lay"), one_layer);

  for (const int read : {2, 4}) {
    auto* inner = new LASreaderLAS(nullptr);
    ASSERT_TRUE(inner->open(w.dir.file("in.las").c_str()));
    LASapply apply(nullptr);
    ASSERT_TRUE(apply.open(w.dir.file("in.las").c_str(), inner, 65536));
    ASSERT_TRUE(apply.load_layers(I32_MAX));
    // The header the first layer left: four points.
    LASmodify modify(&w.header);
    ASSERT_TRUE(modify.delete_points(0, nullptr, 0, nullptr));
    ASSERT_TRUE(modify.open(w.dir.file("in.las").c_str(), &apply, true, false, 4096));
    LASpointModified modified;
    modified.init(apply.point.scaling, apply.point.attribute_table, apply.point.num_items, apply.point.items);
    modified.original = &apply.point;
    for (int i = 0; i < read && apply.read_point(); i++) {
      static_cast<LASpoint&>(modified) = apply.point;
      modified.is_deleted = i == 0;
      modify.write_point(&modified);
    }
    // The fourth read ends the points.
    EXPECT_EQ(apply.read_point(), read == 2);
    ::testing::internal::CaptureStderr();
    modify.close(true);
    if (read == 2) {
      EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                "WARNING: written 2 points but expected 4 points\n"
                "ERROR: the LAY file '" + lay + "' was not read whole: no layers appended to it\n");
      EXPECT_EQ(w.dir.read("in.lay"), one_layer);
    } else {
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
  }
  // Points 1 to 4 left by the first layer, of which the second deletes 1.
  EXPECT_EQ(lasfix::get_u32(w.dir.read("in.lay"), 16), 2u);
  EXPECT_EQ(applied_X(w.dir), (std::vector<I32>{200, 300, 400}));
}

TEST_F(LASmodifyRefusal, UpdateHeader) {
  Written w;
  LASmodify modify(&w.header);
  LASheader final_header;
  final_header.version_minor = 3;
  final_header.start_of_waveform_data_packet_record = 1234;
  final_header.number_of_point_records = 9;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(modify.update_header(nullptr));
  EXPECT_TRUE(modify.update_header(&final_header));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR: header pointer is zero\n"
            "WARNING: header->start_of_waveform_data_packet_record is 1234. setting it to 0 ...\n");
  EXPECT_EQ(w.header.start_of_waveform_data_packet_record, 0u);
  EXPECT_EQ(w.header.number_of_point_records, 9u);
  EXPECT_EQ(modify.points_expected, 9);
}

}  // namespace
