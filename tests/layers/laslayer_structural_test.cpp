// The structural layer kinds, read from records the layer fixture builds and
// written and read back: delete, append, filter, transform and add-VLR.
#include "layers/laslayer_structural.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bytestreamin_array.hpp"
#include "core/bytestreamout_array.hpp"
#include "core/lasheader.hpp"
#include "support/halting_off.hpp"
#include "support/lay_fixture.hpp"

namespace {

// A record loaded through the factory and started for reading.
struct Reading {
  // The record is copied here so that the stream, which reads from this buffer, has bytes that
  // live as long as the Reading does.
  std::string bytes;
  // Its tell() after loading shows how much of the record the layer consumed, so tests can check
  // that reading stops exactly at the end of the record.
  ByteStreamInArrayLE stream;
  // The layer stays null when load returns none or when init fails, so a test checks only this
  // pointer to see whether the record was refused.
  std::unique_ptr<LASlayer> layer;
  // This holds everything load and init wrote to stderr, in the order they wrote it.
  std::string messages;
  // With start false the layer is only loaded and never initialised. The header is the one the
  // loaded layer updates, such as the point count or the VLRs.
  Reading(const std::string& record, LASheader& header, bool start = true) : bytes(record) {
    stream.init((const U8*)bytes.data(), (I64)bytes.size());
    // This layer, which has no data, serves only to call load. Load reads the record from the
    // stream and returns the layer it describes, or null.
    LASlayer scratch(&header, 0, nullptr);
    ::testing::internal::CaptureStderr();
    layer.reset(scratch.load(&stream));
    // A failed init drops the layer, so a refused record looks the same whether load or init
    // turned it away.
    if (layer && start && !layer->init(&stream)) layer.reset();
    // The capture ends only after both steps, so one message may hold a specific error followed by
    // the general loading error.
    messages = ::testing::internal::GetCapturedStderr();
  }
  // The destructor finishes reading with done before the members go, while the stream is still
  // valid. A refused record has no layer, so nothing is finished.
  ~Reading() {
    if (layer) layer->done(&stream);
  }
};

// This copies exactly getSize() bytes of the output array into a string, so records written in the
// two modes can be compared byte for byte.
std::string written(const ByteStreamOutArray& out) { return std::string((const char*)out.getData(), (size_t)out.getSize()); }

class Structural : public HaltingOff<> {};

// ------------------------------------------------------------------ delete

TEST_F(Structural, DeleteLayerMarksTheCodedPoints) {
  // Ten points, of which points 2, 3 and 7 carry a set bit.
  std::vector<bool> bits(10, false);
  bits[2] = bits[3] = bits[7] = true;
  LASheader header;
  Reading r(layfix::delete_points(bits).bytes(), header);
  ASSERT_TRUE(r.layer) << r.messages;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
  for (size_t i = 0; i < bits.size(); i++) {
    // The mark is cleared before each read, so a 1 can come only from the layer.
    point.is_deleted = 0;
    ASSERT_TRUE(r.layer->read_point(&point));
    EXPECT_EQ(point.is_deleted, bits[i] ? 1 : 0) << i;
  }
}

// Points the ignore rules name have no bit and keep their mark as it came.
TEST_F(Structural, DeleteLayerSkipsIgnoredPoints) {
  std::vector<bool> coded = {true, false, true, true};  // for points 1, 2, 4, 5
  LASheader header;
  // Ignore mask 0x1 with the class word 1 << 2 ignores class 2, as ignore_class_two does in the
  // flag tests.
  Reading r(layfix::delete_points(coded, 0x1, {1u << 2}).bytes(), header);
  ASSERT_TRUE(r.layer) << r.messages;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
  // Points 1, 2, 4 and 5 take the coded bits 1, 0, 1 and 1. Point 0 keeps the 1 it came with, and
  // point 3 keeps its 0.
  const int expected[6] = {1, 1, 0, 0, 1, 1};  // points 0 and 3 are class 2; 0 came marked
  for (int i = 0; i < 6; i++) {
    point.set_classification(i % 3 == 0 ? 2 : 1);
    // Only point 0 arrives already marked, which shows that an ignored point keeps its incoming
    // mark.
    point.is_deleted = i == 0 ? 1 : 0;
    ASSERT_TRUE(r.layer->read_point(&point));
    EXPECT_EQ(point.is_deleted, expected[i]) << i;
  }
}

// Ten points of which 2, 3 and 7 are deleted, written directly and in memory:
// the same record, which reads back with those marks and whose header values
// describe the seven that stay.
TEST_F(Structural, DeleteLayerWrittenReadsBack) {
  // records[0] is written directly and records[1] is buffered in memory; both must come out the
  // same.
  std::string records[2];
  for (int in_memory = 0; in_memory < 2; in_memory++) {
    LASheader header;
    LASlayerDeletePointsCompressed layer(&header, 0, "deleted");
    LASpoint as_read;
    ASSERT_TRUE(as_read.init(&header, (U8)0, (U16)20));
    LASpointModified changed;
    ASSERT_TRUE(changed.init(&header, (U8)0, (U16)20));
    changed.original = &as_read;
    ByteStreamOutArrayLE out(64);
    // A null stream makes the layer buffer its code, which done later writes to out. Otherwise it
    // writes to out as it goes.
    ASSERT_TRUE(layer.init(in_memory ? nullptr : (ByteStreamOut*)&out));
    for (int i = 0; i < 10; i++) {
      as_read.X = i * 100;
      as_read.Y = -i;
      as_read.Z = 5;
      // Assigning through the base reference copies only the LASpoint part, so changed keeps its
      // original pointer to as_read.
      static_cast<LASpoint&>(changed) = as_read;
      changed.is_deleted = (i == 2 || i == 3 || i == 7) ? 1 : 0;
      ASSERT_TRUE(layer.write_point(&changed));
      // point_was_deleted reports the mark of the point just written.
      EXPECT_EQ(layer.point_was_deleted(), changed.is_deleted == 1) << i;
    }
    // In both modes done is what puts the finished record into out.
    ASSERT_TRUE(layer.done(&out));
    records[in_memory] = written(out);
  }
  EXPECT_EQ(records[0], records[1]);
  const layfix::ParsedLayer p = layfix::parse_layer(records[0], 0);
  EXPECT_EQ(p.type, 16u);
  EXPECT_EQ(p.compression, 2u);
  EXPECT_EQ(p.modification_mask, 0x703000u);
  EXPECT_EQ(p.description, "deleted");
  // Seven points remain: 0, 1, 4, 5, 6, 8 and 9.
  EXPECT_EQ(lasfix::get_u32(p.modifications, 0), 7u);   // number_of_point_records
  EXPECT_EQ(lasfix::get_u32(p.modifications, 4), 7u);   // first returns
  // Point 9 has X of 900 and gives 9.0, so coordinates here are scaled by 0.01. Likewise the
  // lowest Y, -9, gives the min_y of -0.09.
  EXPECT_EQ(lasfix::get_f64(p.modifications, 24), 9.0);  // max_x
  EXPECT_EQ(lasfix::get_f64(p.modifications, 32), 0.0);  // min_x
  EXPECT_EQ(lasfix::get_f64(p.modifications, 48), -0.09);  // min_y

  LASheader header;
  Reading r(records[0], header);
  ASSERT_TRUE(r.layer) << r.messages;
  // Loading the record applies its header modifications, so the header now counts the seven points
  // that stay.
  EXPECT_EQ(header.number_of_point_records, 7u);
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
  for (int i = 0; i < 10; i++) {
    point.is_deleted = 0;
    ASSERT_TRUE(r.layer->read_point(&point));
    EXPECT_EQ(point.is_deleted, (i == 2 || i == 3 || i == 7) ? 1 : 0) << i;
  }
}

// ------------------------------------------------------------------ append

std::vector<lasfix::Point> appended_points() {
  std::vector<lasfix::Point> points;
  for (int i = 0; i < 3; i++) {
    lasfix::Point p;
    p.X = 1000 + i;
    p.Y = -2000 - i;
    p.Z = 30 + i;
    p.intensity = (uint16_t)(500 + i);
    p.return_number = 2;
    p.number_of_returns = 3;
    p.classification = (uint8_t)(5 + i);
    p.withheld = i == 1;
    p.scan_angle = (int16_t)(-10 - i);
    p.user_data = (uint8_t)(7 + i);
    p.point_source_ID = (uint16_t)(40000 + i);
    p.gps_time = 12345.5 + i;
    points.push_back(p);
  }
  return points;
}

TEST_F(Structural, AppendLayerPassesThePointFileThenDelivers) {
  const std::vector<lasfix::Point> stored = appended_points();
  LASheader header;
  // The layer is built for the stored points numbered 100 up to 103.
  Reading r(layfix::append(100, 103, stored, true).bytes(), header);
  ASSERT_TRUE(r.layer) << r.messages;
  auto* append = dynamic_cast<LASlayerAppendPointsRaw*>(r.layer.get());
  ASSERT_TRUE(append);
  EXPECT_EQ(append->first, 100);
  EXPECT_EQ(append->end, 103);
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)1, (U16)28));
  // While the point file runs, the first 100 points pass through the layer with their X unchanged.
  for (int i = 0; i < 100; i++) {
    point.X = i;
    ASSERT_TRUE(append->read_point(&point));
    EXPECT_EQ(point.X, i);
  }
  // After point_file_ended the layer hands out its stored points in place of points read from the
  // file.
  append->point_file_ended();
  for (const lasfix::Point& p : stored) {
    ASSERT_TRUE(append->read_point(&point));
    EXPECT_EQ(point.X, p.X);
    EXPECT_EQ(point.Y, p.Y);
    EXPECT_EQ(point.Z, p.Z);
    EXPECT_EQ(point.intensity, p.intensity);
    EXPECT_EQ(point.get_return_number(), 2);
    EXPECT_EQ(point.get_number_of_returns(), 3);
    EXPECT_EQ(point.get_classification(), p.classification);
    EXPECT_EQ(point.get_withheld_flag(), p.withheld ? 1 : 0);
    EXPECT_EQ(point.scan_angle_rank, p.scan_angle);
    EXPECT_EQ(point.user_data, p.user_data);
    EXPECT_EQ(point.point_source_ID, p.point_source_ID);
    EXPECT_EQ(point.gps_time, p.gps_time);
  }
  // Once the three stored points are out, reads fail, and they keep failing. count stops at 103,
  // which is the end.
  EXPECT_FALSE(append->read_point(&point));
  EXPECT_FALSE(append->read_point(&point));
  EXPECT_EQ(append->count, 103);
}

// A point of the LAS 1.4 layout takes its extended fields from the stored ones.
TEST_F(Structural, AppendedPointOfTheExtendedLayoutIsComplete) {
  const std::vector<lasfix::Point> stored = appended_points();
  LASheader header;
  Reading r(layfix::append(0, 2, {stored[0], stored[1]}, true).bytes(), header);
  ASSERT_TRUE(r.layer) << r.messages;
  auto* append = dynamic_cast<LASlayerAppendPointsRaw*>(r.layer.get());
  LASpoint point;
  // Format 6 with 30 bytes is the LAS 1.4 layout, so the extended fields must be filled in from
  // the stored ones.
  ASSERT_TRUE(point.init(&header, (U8)6, (U16)30));
  append->point_file_ended();
  ASSERT_TRUE(append->read_point(&point));
  ASSERT_TRUE(append->read_point(&point));
  // The second stored point has class 5 + 1 = 6, and its withheld flag appears as extended
  // classification flags 4.
  EXPECT_EQ(point.get_extended_classification(), 6);
  EXPECT_EQ(point.get_extended_return_number(), 2);
  EXPECT_EQ(point.get_extended_number_of_returns(), 3);
  EXPECT_EQ(point.get_extended_classification_flags(), 4);  // withheld
  EXPECT_EQ(point.gps_time, stored[1].gps_time);
}

TEST_F(Structural, AppendLayerStoresThePointsFromFirstOn) {
  for (int in_memory = 0; in_memory < 2; in_memory++) {
    LASheader header;
    // With two point records declared, the layer keeps only the handed points numbered 2 and up:
    // points 2 and 3 of the four written.
    header.number_of_point_records = 2;
    LASlayerAppendPointsRaw layer(&header);
    LASpoint as_read;
    ASSERT_TRUE(as_read.init(&header, (U8)1, (U16)28));
    LASpointModified changed;
    ASSERT_TRUE(changed.init(&header, (U8)1, (U16)28));
    changed.original = &as_read;
    ByteStreamOutArrayLE out(64);
    ASSERT_TRUE(layer.init(in_memory ? nullptr : (ByteStreamOut*)&out));
    const std::vector<lasfix::Point> points = appended_points();
    for (int i = 0; i < 4; i++) {
      const std::string record = lasfix::encode_point(points[i % 3], 1, 28);
      // This copies the first 20 bytes of the encoded format 1 record over the point, starting at
      // X, so the core fields take the encoded values. gps_time is set separately as 100 + i.
      memcpy(&as_read.X, record.data(), 20);
      as_read.gps_time = 100.0 + i;
      static_cast<LASpoint&>(changed) = as_read;
      ASSERT_TRUE(layer.write_point(&changed));
    }
    ASSERT_TRUE(layer.done(&out));
    const std::string bytes = written(out);
    const layfix::ParsedLayer p = layfix::parse_layer(bytes, 0);
    // The rest is 2 bytes, then the two 8-byte numbers first and end at offsets 2 and 10, then two
    // 28-byte records at 18 and 46.
    ASSERT_EQ(p.rest.size(), 2u + 16 + 2 * 28) << in_memory;
    EXPECT_EQ(lasfix::get_u64(p.rest, 2), 2u);
    EXPECT_EQ(lasfix::get_u64(p.rest, 10), 4u);
    // Point 2 stores points[2] with gps_time 102 at offset 18 + 20 = 38. Point 3 stores points[3 %
    // 3], that is points[0], with 103 at offset 66.
    EXPECT_EQ(p.rest.substr(18, 20), lasfix::encode_point(points[2], 1, 28).substr(0, 20));
    EXPECT_EQ(lasfix::get_f64(p.rest, 38), 102.0);
    EXPECT_EQ(p.rest.substr(46, 20), lasfix::encode_point(points[0], 1, 28).substr(0, 20));
    EXPECT_EQ(lasfix::get_f64(p.rest, 66), 103.0);
    EXPECT_EQ(lasfix::get_u32(p.modifications, 0), 4u);  // every point handed counts
  }
}

// ---------------------------------------------------- filter and transform

TEST_F(Structural, FilterLayerMarksWhatItDrops) {
  LASheader header;
  // Classes 2 and 3 are kept; every other class comes back marked deleted.
  Reading r(layfix::filter("-keep_class 2 3").bytes(), header);
  ASSERT_TRUE(r.layer) << r.messages;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
  for (U8 c = 0; c < 6; c++) {
    point.set_classification(c);
    point.is_deleted = 0;
    ASSERT_TRUE(r.layer->read_point(&point));
    EXPECT_EQ(point.is_deleted, (c == 2 || c == 3) ? 0 : 1) << (int)c;
  }
}

TEST_F(Structural, FilteredTransformChangesOnlyTheChosenPoints) {
  LASheader header;
  // Only class 2 is moved. A translation of 5 at a scale of 0.01 adds 500 raw units, so X goes
  // from 100 to 600.
  Reading r(layfix::transform("-keep_class 2 -filtered_transform -translate_x 5 ").bytes(), header);
  ASSERT_TRUE(r.layer) << r.messages;
  LASpoint point;
  ASSERT_TRUE(point.init(&header, (U8)0, (U16)20));
  for (U8 c = 1; c <= 3; c++) {
    point.X = 100;
    point.set_classification(c);
    ASSERT_TRUE(r.layer->read_point(&point));
    EXPECT_EQ(point.X, c == 2 ? 600 : 100) << (int)c;
    // A transform layer moves points but never marks them deleted.
    EXPECT_EQ(point.is_deleted, 0);
  }
}

TEST_F(Structural, OptionTextIsStoredWholeAndReadsBack) {
  const char* text = "-keep_class 2 7 -drop_z_above 100 ";
  for (int in_memory = 0; in_memory < 2; in_memory++) {
    LASheader header;
    LASlayerFilter layer(&header, text, 0, text);
    ByteStreamOutArrayLE out(64);
    ASSERT_TRUE(layer.init(in_memory ? nullptr : (ByteStreamOut*)&out));
    ASSERT_TRUE(layer.done(&out));
    const layfix::ParsedLayer p = layfix::parse_layer(written(out), 0);
    // The specialized header holds the text exactly as the fixture encodes it, trailing space
    // included.
    EXPECT_EQ(p.rest, layfix::text_specialized(text));
    LASheader again;
    Reading r(written(out), again);
    ASSERT_TRUE(r.layer) << r.messages;
    // The text read back equals the text given, up to the trailing space.
    EXPECT_EQ(dynamic_cast<LASlayerFilter*>(r.layer.get())->get_text(), text);
  }
}

struct OptionsCase {
  const char* name;
  layfix::Layer layer;
  std::string messages;
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

// This starts from an empty filter record and swaps in the type and specialized header. As the
// messages show, type 64 reads as a filter and type 128 as a transform.
layfix::Layer text_layer(uint32_t type, const std::string& specialized) {
  layfix::Layer l = layfix::filter("");
  l.type = type;
  l.specialized = specialized;
  return l;
}

class BadOptions : public HaltingOff<::testing::TestWithParam<OptionsCase>> {};

// The offset_to_data must cover the text: "-keep_class 2" has 13 characters, so an offset of 8 is
// below the 17 needed.
TEST_P(BadOptions, AreRefused) {
  const OptionsCase& c = GetParam();
  LASheader header;
  Reading r(c.layer.bytes(), header);
  EXPECT_FALSE(r.layer);
  EXPECT_EQ(r.messages, c.messages);
}

// This line follows every failure inside the specialized header. An unknown option is reported
// without it, because the header itself loaded.
const std::string LOADING = "ERROR: loading specialized header for LASlayer\n";

INSTANTIATE_TEST_SUITE_P(
    Layers, BadOptions,
    ::testing::Values(
        OptionsCase{"offset_to_data_3", text_layer(64, layfix::text_specialized("", 3)),
                    "ERROR: layer filter specialized header has offset_to_data 3 < 4\n" + LOADING},
        OptionsCase{"text_beyond_offset_to_data", text_layer(64, layfix::text_specialized("-keep_class 2", 8)),
                    "ERROR: layer filter specialized header has offset_to_data 8 < 17\n" + LOADING},
        OptionsCase{"text_cut", text_layer(128, layfix::text_specialized("-translate_x 5").substr(0, 8)),
                    "ERROR: reading layer transform specialized header transform string\n" + LOADING},
        OptionsCase{"extra_bytes_cut", text_layer(64, layfix::text_specialized("-keep_class 2", 30)),
                    "ERROR: reading layer filter specialized header extra bytes\n" + LOADING},
        OptionsCase{"unknown_option", layfix::filter("-keep_class 2 -bogus 3"),
                    "ERROR: layer filter string holds unknown option '-bogus'\n"},
        OptionsCase{"filter_options_unfiltered", layfix::transform("-keep_class 2 -translate_x 5"),
                    "ERROR: layer transform string holds unknown option '-keep_class'\n"}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

// Extra bytes behind the text are skipped.
TEST_F(Structural, OptionTextWithExtraBytes) {
  LASheader header;
  // The padding behind the text must be skipped. The one byte of point data after the record is
  // left unread, so tell stops one short of the end.
  layfix::Layer layer = text_layer(64, layfix::text_specialized("-keep_class 2", {}, "pad"));
  layer.point_data = "x";
  Reading r(layer.bytes(), header);
  ASSERT_TRUE(r.layer) << r.messages;
  EXPECT_EQ(r.stream.tell(), (I64)r.bytes.size() - 1);
}

// ------------------------------------------------------------------ add VLR

TEST_F(Structural, AddVlrLayerAddsOrReplacesARecord) {
  LASheader header;
  U8* keys = (U8*)malloc(16);
  memset(keys, 1, 16);
  ASSERT_TRUE(header.add_vlr("LASF_Projection", 34735, 16, keys));
  // This is the point data offset before any layer acts, which the later offsets are measured
  // from.
  const U32 offset = header.offset_to_point_data;
  {
    // A record with the same user id and record id replaces the old one. Its 16 bytes become 24,
    // so the offset grows by 8.
    Reading replaced(layfix::add_vlr("LASF_Projection", 34735, std::string(24, '\x02')).bytes(), header);
    ASSERT_TRUE(replaced.layer) << replaced.messages;
  }
  ASSERT_EQ(header.number_of_variable_length_records, 1u);
  EXPECT_EQ(header.vlrs[0].record_length_after_header, 24);
  EXPECT_EQ(header.vlrs[0].data[23], 2);
  EXPECT_STREQ(header.vlrs[0].description, LAS_RECORD_DESCRIPTION);
  EXPECT_EQ(header.offset_to_point_data, offset + 8);
  // Loading the empty record twice adds it only once, so the count goes from 1 to 2. A record with
  // no data adds just its 54 header bytes.
  for (int twice = 0; twice < 2; twice++) {
    Reading empty(layfix::add_vlr("empty", 7, "").bytes(), header);
    ASSERT_TRUE(empty.layer) << empty.messages;
  }
  ASSERT_EQ(header.number_of_variable_length_records, 2u);
  EXPECT_STREQ(header.vlrs[1].user_id, "empty");
  EXPECT_EQ(header.vlrs[1].record_id, 7);
  // A record without data is stored with a null data pointer.
  EXPECT_EQ(header.vlrs[1].data, nullptr);
  EXPECT_EQ(header.offset_to_point_data, offset + 8 + 54);

  // Made by a writer to be appended whatever the header holds.
  const U8 data[4] = {9, 8, 7, 6};
  // The final true makes this layer append even though a record with this id already exists. That
  // adds 54 + 4 = 58 bytes.
  LASlayerAddVLR always(&header, "LASF_Projection", 34735, 4, data, true);
  // The empty stream gives init no bytes to read, so the layer acts only on the header.
  ByteStreamInArrayLE none(data, 0);
  ASSERT_TRUE(always.init(&none));
  ASSERT_EQ(header.number_of_variable_length_records, 3u);
  EXPECT_EQ(header.vlrs[2].data[3], 6);
  EXPECT_EQ(header.offset_to_point_data, offset + 8 + 54 + 58);
}

TEST_F(Structural, AddVlrLayerWrittenReadsBack) {
  LASheader header;
  const U8 data[3] = {'a', 'b', 'c'};
  // The user id is exactly 16 characters long, so it fills its field with no terminator room and
  // must still read back whole.
  LASlayerAddVLR layer(&header, "sixteen chars id", 42, 3, data);
  ByteStreamOutArrayLE out(64);
  ASSERT_TRUE(layer.init(&out));
  ASSERT_TRUE(layer.done(&out));
  const layfix::ParsedLayer p = layfix::parse_layer(written(out), 0);
  EXPECT_EQ(p.type, 256u);
  EXPECT_EQ(p.rest, layfix::vlr_specialized("sixteen chars id", 42, "abc"));
  LASheader again;
  Reading r(written(out), again);
  ASSERT_TRUE(r.layer) << r.messages;
  ASSERT_EQ(again.number_of_variable_length_records, 1u);
  EXPECT_STREQ(again.vlrs[0].user_id, "sixteen chars id");
  EXPECT_EQ(again.vlrs[0].record_id, 42);
}

// A header with a projection of every kind of record (GeoTIFF keys, doubles
// and texts, WKT as VLR under two user ids and as EVLR, keys as EVLR) and a
// record of someone else's, its WKT bit and another bit set.
void with_old_projection(LASheader& header) {
  // Each record's data goes into its own malloc'd copy.
  auto add = [&header](const char* user_id, U16 record_id, const std::string& data) {
    U8* copy = (U8*)malloc(data.size());
    memcpy(copy, data.data(), data.size());
    ASSERT_TRUE(header.add_vlr(user_id, record_id, (U16)data.size(), copy));
  };
  add("someone", 7, "kept");
  add("LASF_Projection", 34735, std::string(16, '\x01'));
  add("LASF_Projection", 34736, std::string(8, '\x02'));
  add("LASF_Projection", 34737, "old|");
  add("LASF_Projection", 2112, "GEOGCS[]");
  add("another_writer", 2112, "PROJCS[]");
  // Minor version 4 lets the header carry the two EVLRs set up below.
  header.version_minor = 4;
  const U16 evlr_ids[2] = {34735, 2112};
  header.evlrs = (LASevlrRecord*)calloc(2, sizeof(LASevlrRecord));
  header.number_of_extended_variable_length_records = 2;
  for (U32 i = 0; i < 2; i++) {
    LASevlrRecord& e = header.evlrs[i];
    strcpy(e.user_id, "LASF_Projection");
    e.record_id = evlr_ids[i];
    e.record_length_after_header = 4;
    e.data = (U8*)malloc(4);
    memcpy(e.data, "evlr", 4);
  }
  header.global_encoding = 0x10 | 0x1;
}

// The records of a header: user id, record id, data; EVLRs behind "|".
std::vector<std::string> records_of(const LASheader& header) {
  std::vector<std::string> records;
  for (U32 i = 0; i < header.number_of_variable_length_records; i++) {
    const LASvlrRecord& v = header.vlrs[i];
    records.push_back(std::string(v.user_id) + " " + std::to_string(v.record_id) + " " +
                      std::string((const char*)v.data, v.data ? v.record_length_after_header : 0));
  }
  for (U32 i = 0; i < header.number_of_extended_variable_length_records; i++) {
    const LASevlrRecord& e = header.evlrs[i];
    records.push_back("| " + std::string(e.user_id) + " " + std::to_string(e.record_id));
  }
  std::sort(records.begin(), records.end());
  return records;
}

// A layer that replaces the projection carries the mark after its data (a
// record the fixture builds with it reads so too): applied, every projection
// record of the header goes, VLR and EVLR, with the WKT bit, and its own
// record comes in their place; without data it leaves none. The same layer
// without the mark, or with other bytes there, adds or replaces its record
// only, as layers did before.
TEST_F(Structural, AddVlrLayerThatReplacesTheProjection) {
  const std::string keys(24, '\x05');
  const struct {
    const char* name;
    std::string extra;  // after the data
    std::string data;
    std::vector<std::string> records;
    U16 global_encoding;
  } cases[] = {
      {"replaces", "REPLACES", keys, {"LASF_Projection 34735 " + keys, "someone 7 kept"}, 0x1},
      {"replaces with none", "REPLACES", "", {"someone 7 kept"}, 0x1},
      {"mark and more bytes", "REPLACES and more", keys, {"LASF_Projection 34735 " + keys, "someone 7 kept"}, 0x1},
      {"no mark",
       "",
       keys,
       {"LASF_Projection 2112 GEOGCS[]", "LASF_Projection 34735 " + keys, "LASF_Projection 34736 \x02\x02\x02\x02\x02\x02\x02\x02",
        "LASF_Projection 34737 old|", "another_writer 2112 PROJCS[]", "someone 7 kept", "| LASF_Projection 2112",
        "| LASF_Projection 34735"},
       0x11},
      {"other extra bytes",
       "REPLACED",
       keys,
       {"LASF_Projection 2112 GEOGCS[]", "LASF_Projection 34735 " + keys, "LASF_Projection 34736 \x02\x02\x02\x02\x02\x02\x02\x02",
        "LASF_Projection 34737 old|", "another_writer 2112 PROJCS[]", "someone 7 kept", "| LASF_Projection 2112",
        "| LASF_Projection 34735"},
       0x11},
  };
  // Each case starts from a fresh header that holds the full old projection.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LASheader header;
    with_old_projection(header);
    layfix::Layer layer = layfix::add_vlr("LASF_Projection", 34735, c.data);
    // The extra bytes follow the data. Only extra bytes that begin with "REPLACES" count as the
    // mark, which is the prefix test below; "REPLACED" does not.
    layer.specialized = layfix::vlr_specialized("LASF_Projection", 34735, c.data, {}, {}, c.extra);
    layer.point_data = "x";
    Reading r(layer.bytes(), header);
    ASSERT_TRUE(r.layer) << r.messages;
    // Stopping one byte before the end shows that the extra bytes were consumed and the point data
    // was left alone.
    EXPECT_EQ(r.stream.tell(), (I64)r.bytes.size() - 1);
    EXPECT_EQ(static_cast<LASlayerAddVLR*>(r.layer.get())->replaces_projection, c.extra.rfind("REPLACES", 0) == 0);
    EXPECT_EQ(records_of(header), c.records);
    EXPECT_EQ(header.global_encoding, c.global_encoding);
  }
  // Written, the mark follows the data, and the record reads back as built.
  for (const std::string& data : {keys, std::string()}) {
    LASheader header;
    LASlayerAddVLR layer(&header, "LASF_Projection", 34735, (U16)data.size(), (const U8*)data.data());
    layer.replaces_projection = true;
    ByteStreamOutArrayLE out(64);
    ASSERT_TRUE(layer.init(&out));
    ASSERT_TRUE(layer.done(&out));
    const layfix::ParsedLayer p = layfix::parse_layer(written(out), 0);
    EXPECT_EQ(p.rest, layfix::vlr_specialized("LASF_Projection", 34735, data, {}, {}, "REPLACES"));
  }
}

struct VlrCase {
  const char* name;
  std::string specialized;
  const char* messages;
};

void PrintTo(const VlrCase& c, std::ostream* os) { *os << c.name; }

class BadVlr : public HaltingOff<::testing::TestWithParam<VlrCase>> {};

TEST_P(BadVlr, IsRefused) {
  const VlrCase& c = GetParam();
  // A valid empty record is the base, and each case swaps in a broken specialized header.
  layfix::Layer layer = layfix::add_vlr("u", 1, "");
  layer.specialized = c.specialized;
  LASheader header;
  Reading r(layer.bytes(), header);
  EXPECT_FALSE(r.layer);
  EXPECT_EQ(r.messages, c.messages + LOADING);
  // A refused record must add no VLR to the header.
  EXPECT_EQ(header.number_of_variable_length_records, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Records, BadVlr,
    ::testing::Values(
        VlrCase{"offset_to_data_below_24", layfix::vlr_specialized("u", 1, "", 20),
                "ERROR: layer add vlr specialized header has offset_to_data 20 < 24\n"},
        VlrCase{"data_beyond_offset_to_data", layfix::vlr_specialized("u", 1, "abcd", 26),
                "ERROR: layer add vlr specialized header has offset_to_data 26 < 28\n"},
        VlrCase{"data_cut", layfix::vlr_specialized("u", 1, "ab", 60024, 60000),
                "ERROR: reading layer add vlr specialized header data\n"},
        VlrCase{"extra_bytes_beyond_the_file", layfix::vlr_specialized("u", 1, "ab", 4000000000u),
                "ERROR: reading layer add vlr specialized header extra bytes\n"},
        VlrCase{"user_id_cut", layfix::vlr_specialized("u", 1, "").substr(0, 10),
                "ERROR: reading layer add vlr specialized header user_id\n"}),
    [](const ::testing::TestParamInfo<VlrCase>& info) { return std::string(info.param.name); });

}  // namespace
