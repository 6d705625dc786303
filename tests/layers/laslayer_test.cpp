// The layer record and its base class against records built byte by byte by
// the layer fixture: the header values in bit order, ignore words,
// description, the base header of a kind, the factory, truncated records,
// the listing, writing a record and patching it; and where a layer file lies.
#include "layers/laslayer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/bytestreamin_array.hpp"
#include "core/bytestreamout_array.hpp"
#include "core/lasheader.hpp"
#include "layers/laslayer_structural.hpp"
#include "support/halting_off.hpp"
#include "support/lay_fixture.hpp"

namespace {

// Without a directory, las_layer_file_name replaces whatever follows the last dot of the file name
// with "lay", or appends ".lay" when the file name has no dot. A dot in a directory, as in
// "data.v1/a", does not count. With a directory, only the part after the last '/', '\\' or ':' is
// kept and joined to the directory with '/'.
TEST(LayerFileName, ExtensionReplacedOrPlacedInTheDirectory) {
  const struct {
    const char* input;
    const char* directory;
    const char* expected;
  } cases[] = {
      {"a.las", nullptr, "a.lay"},
      {"tile.vmb", nullptr, "tile.lay"},
      {"data/a.b.vmb", nullptr, "data/a.b.lay"},
      {"notes.txt", nullptr, "notes.lay"},
      {"data.v1/a", nullptr, "data.v1/a.lay"},  // no extension: appended
      {"data/scan_las", nullptr, "data/scan_las.lay"},
      {"scan.xyzi", nullptr, "scan.lay"},  // the extension, whatever its length
      {"scan.qi", nullptr, "scan.lay"},
      {"scan.", nullptr, "scan.lay"},
      {"pts.xyzi", "out", "out/pts.lay"},
      {"d.1/pts", "out", "out/pts.lay"},
      {"data/a.las", "layers", "layers/a.lay"},
      {"a.las", "layers", "layers/a.lay"},
      {"a/b/tile.las", "x", "x/tile.lay"},
      {"C:tile.las", "x", "x/tile.lay"},
      {"/tile.las", "x", "x/tile.lay"},
      {"dir\\tile.las", "x", "x/tile.lay"},
  };
  for (const auto& c : cases) {
    // The input is streamed into the failure message so that a failing row names itself.
    EXPECT_EQ(las_layer_file_name(c.input, c.directory), c.expected) << c.input;
  }
}

// Loads the record at the start of `bytes` through the factory of a scratch
// layer on `header`, capturing the messages.
struct Loaded {
  // Owns the layer that the factory returned; it is empty when loading failed.
  std::unique_ptr<LASlayer> layer;
  // Everything written to stderr during the load, so the tests can compare warnings and errors
  // exactly.
  std::string messages;
  I64 position = 0;  // of the stream afterwards
};

// The scratch layer serves only as the factory. Its load reads one record from the stream and
// returns a new layer of the record's kind, or null on failure, and the unique_ptr takes
// ownership. Stderr is captured only around that call.
Loaded load(const std::string& bytes, LASheader& header) {
  ByteStreamInArrayLE stream((const U8*)bytes.data(), (I64)bytes.size());
  LASlayer scratch(&header, 0, nullptr);
  ::testing::internal::CaptureStderr();
  Loaded loaded;
  loaded.layer.reset(scratch.load(&stream));
  loaded.messages = ::testing::internal::GetCapturedStderr();
  // The stream position shows how far load read: to the end of a change-header record, or up to
  // the point data of a record that carries some.
  loaded.position = stream.tell();
  return loaded;
}

class LayerRecord : public HaltingOff<> {};

// Each value set in HeaderValues sets one bit in v.mask(). The record stores the values in
// ascending bit order, and load copies each one into the header the scratch layer was bound to.
// Values left unset keep the fresh header's own values.
TEST_F(LayerRecord, HeaderValuesGoIntoTheBoundHeaderInBitOrder) {
  layfix::HeaderValues v;
  v.file_source_ID = 7;
  v.global_encoding = 1;
  v.version = {{1, 4}};
  v.system_identifier = "layered";
  v.file_creation = {{12, 2024}};
  v.point_data_record_length = 31;
  v.number_of_point_records = 5;
  v.number_of_points_by_return = {{1, 2, 3, 4, 5}};
  v.y_scale_factor = 0.001;
  v.z_offset = -100.5;
  // The pair is given as {max, min}, as the checks of max_y and min_y below show.
  v.y_bounds = {{20.0, -20.0}};
  // 1 << 33 is 8589934592, which does not fit in 32 bits, so this checks that the extended count
  // is read at full 64-bit width.
  v.extended_number_of_point_records = 1ull << 33;
  // Only the last of the 15 counts is set, so the read has to reach index 14.
  std::array<uint64_t, 15> by_return{};
  by_return[14] = 99;
  v.extended_number_of_points_by_return = by_return;
  const std::string bytes = layfix::change_header(v).bytes();
  LASheader header;
  const Loaded l = load(bytes, header);
  ASSERT_TRUE(l.layer) << l.messages;
  EXPECT_EQ(l.messages, "");
  EXPECT_EQ(l.layer->modification_mask, v.mask());
  // A change-header record has no point data, so load consumes all of it.
  EXPECT_EQ(l.position, (I64)bytes.size());
  EXPECT_EQ(header.file_source_ID, 7);
  EXPECT_EQ(header.global_encoding, 1);
  EXPECT_EQ(header.version_minor, 4);
  EXPECT_STREQ(header.system_identifier, "layered");
  EXPECT_EQ(header.file_creation_year, 2024);
  EXPECT_EQ(header.point_data_record_length, 31);
  EXPECT_EQ(header.number_of_point_records, 5u);
  EXPECT_EQ(header.number_of_points_by_return[4], 5u);
  EXPECT_EQ(header.y_scale_factor, 0.001);
  // The y scale is in the mask and the x scale is not; x_scale_factor keeps the default of a fresh
  // LASheader.
  EXPECT_EQ(header.x_scale_factor, 0.01);  // not in the mask
  EXPECT_EQ(header.z_offset, -100.5);
  EXPECT_EQ(header.max_y, 20.0);
  EXPECT_EQ(header.min_y, -20.0);
  EXPECT_EQ(header.extended_number_of_point_records, 1ull << 33);
  EXPECT_EQ(header.extended_number_of_points_by_return[14], 99u);
  // The size function and the fixture's layout must agree, or load would stop at the wrong byte.
  EXPECT_EQ(las_layer_modification_size(v.mask()), (U32)v.bytes().size());
}

// Masks whose bits store nothing add no bytes; bit 0x2000000 stores four.
TEST_F(LayerRecord, BitsThatStoreNothingAddNoBytes) {
  // Each mask is paired with the exact bytes its values occupy in the record.
  const struct {
    U32 mask;
    std::string values;
  } cases[] = {
      {0x4 | 0x800000 | 0x1000000 | 0x10000000 | 0x80000000, ""},
      {0x2000000, std::string("\x05\x00\x00\x00", 4)},
  };
  for (const auto& c : cases) {
    layfix::Layer layer = layfix::change_header({});
    layer.modification_mask = c.mask;
    std::string bytes = layer.bytes();
    // The modification values begin at byte 44, right after the 44-byte record header, so the raw
    // bytes go in there.
    bytes.insert(44, c.values);
    // The inserted bytes made the stored size in the first 8 bytes stale. It is zeroed, and the
    // test expects load to accept a record with size 0.
    bytes.replace(0, 8, std::string("\0\0\0\0\0\0\0\0", 8));
    LASheader header;
    const Loaded l = load(bytes, header);
    ASSERT_TRUE(l.layer) << l.messages;
    // Ending exactly at the end shows that load read values.size() bytes for this mask: none for
    // the first mask, four (holding 5) for 0x2000000.
    EXPECT_EQ(l.position, (I64)bytes.size()) << c.mask;
    EXPECT_EQ(las_layer_modification_size(c.mask), (U32)c.values.size());
  }
}

// Each set bit of the low byte of ignore_mask stores one 32-bit word, in bit order, into
// ignore_classification_mask at the bit's index. 0x81 therefore yields words for index 0 and index
// 7, while 0x1000 lies above the low byte and adds no word.
TEST_F(LayerRecord, ClassWordsOnlyForTheBitsOfTheLowByte) {
  layfix::Layer layer = layfix::change_header({});
  layer.ignore_mask = 0x81 | 0x1000;
  layer.ignore_words = {0x4, 0x80000000};
  LASheader header;
  Loaded l = load(layer.bytes(), header);
  ASSERT_TRUE(l.layer) << l.messages;
  EXPECT_EQ(l.layer->ignore_mask, 0x1081u);
  EXPECT_EQ(l.layer->ignore_classification_mask[0], 0x4u);
  EXPECT_EQ(l.layer->ignore_classification_mask[7], 0x80000000u);
  // Indices whose bit is clear stay zero.
  EXPECT_EQ(l.layer->ignore_classification_mask[1], 0u);
  // Return and flag rules alone store no word.
  layer.ignore_mask = 0x900 | 0x4000;
  layer.ignore_words = {};
  l = load(layer.bytes(), header);
  ASSERT_TRUE(l.layer) << l.messages;
  // With no low-byte bit set, the record without words is consumed exactly, so no word was
  // expected.
  EXPECT_EQ(l.position, (I64)layer.bytes().size());
}

TEST_F(LayerRecord, DescriptionAndOffsetToData) {
  layfix::Layer layer = layfix::change_header({});
  layer.description = "kept points";
  // offset_to_data counts its own two bytes: 5 is those 2 plus the 3 bytes of "xyz" that load
  // skips. The smallest accepted value is 2.
  layer.specialized = layfix::base_specialized(5, "xyz");  // three bytes skipped
  layer.point_data = "data";
  const std::string bytes = layer.bytes();
  LASheader header;
  Loaded l = load(bytes, header);
  ASSERT_TRUE(l.layer) << l.messages;
  EXPECT_EQ(l.layer->description, "kept points");
  EXPECT_EQ(l.layer->description_size, 11u);
  // Load stops where the point data starts, so the 4 bytes of "data" are left unread.
  EXPECT_EQ(l.position, (I64)(bytes.size() - 4));  // at the point data
  // size covers the whole record, point data included.
  EXPECT_EQ(l.layer->size, (I64)bytes.size());

  // An empty description has size 0 and adds no bytes to the record.
  layer.description = "";
  layer.specialized = layfix::base_specialized(2);
  l = load(layer.bytes(), header);
  ASSERT_TRUE(l.layer) << l.messages;
  EXPECT_EQ(l.layer->description, "");
  EXPECT_EQ(l.position, (I64)(layer.bytes().size() - 4));
}

// A record's header_size and reserved words are taken as they are.
TEST_F(LayerRecord, UnusualHeaderSizeAndReservedWordsAreRead) {
  layfix::Layer layer = layfix::change_header({});
  layer.header_size = 50;
  layer.reserved1 = 3;
  layer.reserved2 = 4;
  LASheader header;
  const Loaded l = load(layer.bytes(), header);
  ASSERT_TRUE(l.layer) << l.messages;
  // 50 is kept even though the record's header actually takes 44 bytes.
  EXPECT_EQ(l.layer->header_size, 50u);
}

// Each scratch layer reads from where the previous one stopped and writes into the same header.
// The second record's count overwrites the first's. Its mask lacks x_offset, so the first record's
// 5.0 survives.
TEST_F(LayerRecord, TheSecondOfTwoLayersLeavesItsValue) {
  layfix::HeaderValues first, second;
  first.number_of_point_records = 10;
  first.x_offset = 5.0;
  second.number_of_point_records = 7;
  const std::string bytes = layfix::change_header(first).bytes() + layfix::change_header(second).bytes();
  LASheader header;
  ByteStreamInArrayLE stream((const U8*)bytes.data(), (I64)bytes.size());
  for (int i = 0; i < 2; i++) {
    LASlayer scratch(&header, 0, nullptr);
    std::unique_ptr<LASlayer> layer(scratch.load(&stream));
    ASSERT_TRUE(layer);
  }
  EXPECT_EQ(header.number_of_point_records, 7u);
  EXPECT_EQ(header.x_offset, 5.0);
}

// The header keeps claiming the records it holds, whatever a layer says.
TEST_F(LayerRecord, RecordCountsStayThoseOfTheRecordsHeld) {
  layfix::HeaderValues v;
  v.number_of_variable_length_records = 1000;
  LASheader header;
  const Loaded l = load(layfix::change_header(v).bytes(), header);
  ASSERT_TRUE(l.layer);
  // The layer asked for 1000 records, but a fresh header holds none, so the value is dropped with
  // this warning.
  EXPECT_EQ(l.messages, "WARNING: ignoring modified number_of_variable_length_records 1000: the header holds 0 records\n");
  EXPECT_EQ(header.number_of_variable_length_records, 0u);
  // Also when the values end after the count.
  v.x_offset = 2.0;
  const std::string bytes = layfix::change_header(v).bytes();
  EXPECT_FALSE(load(bytes.substr(0, bytes.size() - 4), header).layer);
  // Even though the count was read, the failed load did not take it.
  EXPECT_EQ(header.number_of_variable_length_records, 0u);
}

// The factory picks the class from the record's type, fields and compression. The two delete and
// append variants chosen here map to the compressed and the raw class.
TEST_F(LayerRecord, TheFactoryMakesTheKindOfTheTriple) {
  const struct {
    layfix::Layer layer;
    bool (*is_kind)(const LASlayer*);
  } cases[] = {
      {layfix::change_header({}), [](const LASlayer* l) { return dynamic_cast<const LASlayerChangeHeader*>(l) != nullptr; }},
      {layfix::delete_points({false}), [](const LASlayer* l) { return dynamic_cast<const LASlayerDeletePointsCompressed*>(l) != nullptr; }},
      {layfix::append(0, 0, {}, false), [](const LASlayer* l) { return dynamic_cast<const LASlayerAppendPointsRaw*>(l) != nullptr; }},
      {layfix::filter("-keep_class 2"), [](const LASlayer* l) { return dynamic_cast<const LASlayerFilter*>(l) != nullptr; }},
      {layfix::transform("-translate_x 1"), [](const LASlayer* l) { return dynamic_cast<const LASlayerTransform*>(l) != nullptr; }},
      {layfix::add_vlr("user", 1, "ab"), [](const LASlayer* l) { return dynamic_cast<const LASlayerAddVLR*>(l) != nullptr; }},
  };
  for (const auto& c : cases) {
    LASheader header;
    const Loaded l = load(c.layer.bytes(), header);
    ASSERT_TRUE(l.layer) << l.messages;
    EXPECT_TRUE(c.is_kind(l.layer.get())) << c.layer.type;
    // The loaded layer keeps the triple exactly as stored in the record.
    EXPECT_EQ(l.layer->type, c.layer.type);
    EXPECT_EQ(l.layer->compression, c.layer.compression);
  }
}

struct BadRecord {
  const char* name;
  layfix::Layer layer;
  // A nonzero cut truncates the record so that reading stops in a chosen field.
  size_t cut;  // bytes kept of the record; 0 keeps it whole
  std::string messages;
};

// gtest prints the parameter through this function, so a failing case shows its name instead of
// raw bytes.
void PrintTo(const BadRecord& c, std::ostream* os) { *os << c.name; }

// Takes the layer by value and changes the copy, so a varied fixture record fits into one
// initializer expression.
layfix::Layer with(layfix::Layer layer, void (*change)(layfix::Layer&)) {
  change(layer);
  return layer;
}

// Each section of the record holds something, so cuts can land in every one of them. The layout is
// a 44-byte header, then 30 value bytes (2 for file_source_ID, 20 for the five counts, 8 for
// x_offset), then 8 bytes for the two class words, then the 11-byte description, then
// offset_to_data.
layfix::Layer full_record() {
  layfix::HeaderValues v;
  v.file_source_ID = 3;
  v.x_offset = 1.0;
  v.number_of_points_by_return = {{1, 2, 3, 4, 5}};
  layfix::Layer layer = layfix::change_header(v);
  layer.ignore_mask = 0x3;
  layer.ignore_words = {1, 2};
  layer.description = "description";
  return layer;
}

// After a read error, the factory also reports the triple as read so far. It is all zeros while
// the triple is incomplete (cuts 5 and 10), and 8, 0, 1 (a change header) once the triple was
// read.
const std::string UNKNOWN_000 = "ERROR: unknown layer of type 0 fields 0 compression 0\n";
const std::string UNKNOWN_801 = "ERROR: unknown layer of type 8 fields 0 compression 1\n";

class BadRecordTest : public HaltingOff<::testing::TestWithParam<BadRecord>> {};

TEST_P(BadRecordTest, IsRefusedWithItsMessages) {
  const BadRecord& c = GetParam();
  std::string bytes = c.layer.bytes();
  // bytes.resize keeps only the first cut bytes.
  if (c.cut) bytes.resize(c.cut);
  LASheader header;
  const Loaded l = load(bytes, header);
  EXPECT_FALSE(l.layer);
  EXPECT_EQ(l.messages, c.messages);
}

// Failures inside the specialized header (offset_to_data and skipped bytes) end without the
// unknown-layer line. A description size of 0xFFFFFFF0 (4294967280) is compared with the bytes
// that remain and rejected before any read.
INSTANTIATE_TEST_SUITE_P(
    Records, BadRecordTest,
    ::testing::Values(
        BadRecord{"unknown_triple", with(layfix::change_header({}), [](layfix::Layer& l) { l.type = 3; }), 0,
                  "ERROR: unknown layer of type 3 fields 0 compression 1\n"},
        BadRecord{"known_field_unknown_compression",
                  with(layfix::change_header({}), [](layfix::Layer& l) { l.type = 1, l.fields = 256, l.compression = 3; }), 0,
                  "ERROR: unknown layer of type 1 fields 256 compression 3\n"},
        BadRecord{"offset_to_data_1", with(layfix::change_header({}), [](layfix::Layer& l) { l.specialized = layfix::base_specialized(1); }), 0,
                  "ERROR: offset_to_data 1 < 2\nERROR: loading specialized header for LASlayer\n"},
        BadRecord{"ends_in_size", full_record(), 5, "ERROR: reading layer size\n" + UNKNOWN_000},
        BadRecord{"ends_in_type", full_record(), 10, "ERROR: reading layer type\n" + UNKNOWN_000},
        BadRecord{"ends_in_header_size", full_record(), 42, "ERROR: reading layer header_size\n" + UNKNOWN_801},
        BadRecord{"ends_in_values", full_record(), 44 + 2 + 20 + 3,
                  "ERROR: reading modified x_offset\nERROR: reading LAS header modifications\n" + UNKNOWN_801},
        BadRecord{"ends_in_counts_by_return", full_record(), 44 + 2 + 10,
                  "ERROR: reading modified number_of_points_by_return[2]\nERROR: reading LAS header modifications\n" +
                      UNKNOWN_801},
        BadRecord{"ends_in_class_words", full_record(), 44 + 2 + 20 + 8 + 6,
                  "ERROR: reading ignore_classification_mask[1]\nERROR: reading LAS point ignores\n" + UNKNOWN_801},
        BadRecord{"description_past_the_end", full_record(), 44 + 30 + 8 + 5,
                  "ERROR: description of size 11 runs past the end of the layer file\nERROR: reading layer "
                  "description\n" + UNKNOWN_801},
        BadRecord{"description_size_beyond_the_file",
                  with(full_record(), [](layfix::Layer& l) { l.description_size = 0xFFFFFFF0; }), 0,
                  "ERROR: description of size 4294967280 runs past the end of the layer file\nERROR: reading layer "
                  "description\n" + UNKNOWN_801},
        BadRecord{"ends_in_offset_to_data", full_record(), 44 + 30 + 8 + 11 + 1,
                  "ERROR: reading layer specialized offset_to_data\nERROR: loading specialized header for LASlayer\n"},
        BadRecord{"ends_in_skipped_bytes",
                  with(layfix::change_header({}), [](layfix::Layer& l) { l.specialized = layfix::base_specialized(9, "ab"); }), 0,
                  "ERROR: reading extra bytes\nERROR: loading specialized header for LASlayer\n"}),
    [](const ::testing::TestParamInfo<BadRecord>& info) { return std::string(info.param.name); });

// Every cut of every kind's record fails cleanly.
TEST_F(LayerRecord, EveryTruncationFails) {
  // One record of each of several kinds, so every read path meets a truncation.
  const layfix::Layer layers[] = {full_record(), layfix::filter("-keep_class 2 3"), layfix::add_vlr("u", 9, "data"),
                                  layfix::delete_points({true, false})};
  // Many cuts print errors, so messages are silenced for the sweep.
  set_message_log_level(QUIET);
  for (const layfix::Layer& layer : layers) {
    const std::string bytes = layer.bytes();
    // Load stops before the point data, so only cuts shorter than the part load reads must fail.
    const size_t whole = bytes.size() - layer.point_data.size();
    for (size_t cut = 0; cut < whole; cut++) {
      LASheader header;
      EXPECT_FALSE(load(bytes.substr(0, cut), header).layer) << layer.type << " cut " << cut;
    }
  }
  // The default level is restored so that later tests see their messages.
  set_message_log_level(INFO);
}

// --------------------------------------------------------------- listing

std::string listing(const LASlayer& layer, bool description_only = false) {
  // open_memstream gathers the printed text in a growing malloc'd buffer, which is freed once it
  // has been copied.
  char* text = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&text, &size);
  layer.print(file, description_only);
  // The buffer pointer and size are only final once the stream is closed, so the close comes
  // before the copy.
  fclose(file);
  std::string result(text, size);
  free(text);
  return result;
}

// A classification word at index i with bit j set lists class 32*i + j: word 0 = 0x6 gives classes
// 1 and 2, and word 7 = 0x1 gives 224. 19585 is 0x4C81, the four ignore bits. Their two low-byte
// bits make the ignore size 8 bytes, one word each.
TEST(LayerListing, ShowsTheRecordInWords) {
  LASheader header;
  LASlayerFilter filter(&header, "-keep_class 2", 0x1 | 0x8, "my filter");
  filter.ignore_mask = 0x81 | 0x800 | 0x400 | 0x4000;
  filter.ignore_classification_mask[0] = 0x6;
  filter.ignore_classification_mask[7] = 0x1;
  EXPECT_EQ(listing(filter),
            "  start_position             0\n"
            "  size                       0\n"
            "  type                      64 (filter)\n"
            "  fields                     0 (all)\n"
            "  compression                1 (none)\n"
            "  modification_mask    7352329 (file_source_ID version number_of_point_records number_of_points_by_return "
            "max_x min_x max_y min_y max_z min_z \b)\n"
            "  ignore_mask            19585 -ignore_class 1 2 224 -ignore_single -ignore_intermediate "
            "-ignore_withheld \n"
            "  header_size               44\n"
            "  modification size         76\n"
            "  ignore size                8\n"
            "  description size           9\n"
            "  description           my filter\n");
  // With description_only, only the description and a newline are printed.
  EXPECT_EQ(listing(filter, true), "my filter\n");
}

TEST(LayerListing, NamesWhatItKnows) {
  LASheader header;
  LASlayerChangeHeader layer(&header, 0x4 | 0x800000);
  layer.ignore_mask = 0x100 | 0x200;
  std::string text = listing(layer);
  // Bits 0x4 and 0x800000 have no name, so the parentheses hold only the backspace that the
  // listing puts after its name list.
  EXPECT_NE(text.find("  modification_mask    8388612 (\b)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("-ignore_first_of_many -ignore_last_of_many \n"), std::string::npos) << text;
  layer.type = 3;
  layer.fields = 7;
  layer.compression = 5;
  // With 0x800, 0x100 and 0x200 together, the listing contains -ignore_first -ignore_last for
  // them.
  layer.ignore_mask = 0x800 | 0x100 | 0x200 | 0x1000 | 0x2000 | 0x8000;
  text = listing(layer);
  // A type, fields value or compression the listing does not know is shown as "(unknown)".
  EXPECT_NE(text.find("(unknown)\n  fields                     7 (unknown)\n  compression                5 (unknown)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("-ignore_first -ignore_last -ignore_synthetic -ignore_keypoint -ignore_overlap \n"),
            std::string::npos)
      << text;
  layer.type = 256;
  EXPECT_NE(listing(layer).find("(add VRL)"), std::string::npos);
  // A layer built without a description lists as just a newline in description-only mode.
  EXPECT_EQ(listing(LASlayerChangeHeader(&header), true), "\n");
}

// ---------------------------------------------------------------- writing

// A change-header record written directly: size and header values are
// patched when it is finished, with the values the header has then.
TEST(LayerWriting, DirectRecordIsPatchedWhenFinished) {
  LASheader header;
  header.file_source_ID = 1;
  header.x_offset = 2.0;
  LASlayerChangeHeader layer(&header, 0x1 | 0x20000, "edit");
  layer.ignore_mask = 0x2;
  layer.ignore_classification_mask[1] = 0x10;
  ByteStreamOutArrayLE out(16);
  // Three bytes already in the stream show that init records the record's start at the current
  // position.
  const U8 before[3] = {'a', 'b', 'c'};
  out.putBytes(before, 3);
  ASSERT_TRUE(layer.init(&out));
  EXPECT_EQ(layer.start_position, 3);
  // These changes come after init, but the record below carries them, so the values are taken from
  // the header at done.
  header.file_source_ID = 9;
  header.x_offset = -4.5;
  ASSERT_TRUE(layer.done(&out));
  const std::string bytes((const char*)out.getData(), (size_t)out.getSize());
  const layfix::ParsedLayer p = layfix::parse_layer(bytes, 3);
  // The record's size leaves out the three bytes written before it.
  EXPECT_EQ(p.size, (I64)bytes.size() - 3);
  EXPECT_EQ(p.type, 8u);
  EXPECT_EQ(p.compression, 1u);
  EXPECT_EQ(p.modification_mask, 0x20001u);
  // Bit 0x1 stores file_source_ID as 2 bytes, followed by x_offset (bit 0x20000) as an 8-byte
  // double starting at offset 2.
  EXPECT_EQ(lasfix::get_u16(p.modifications, 0), 9);
  EXPECT_EQ(lasfix::get_f64(p.modifications, 2), -4.5);
  // ignore_mask 0x2 sets bit 1 of the low byte, so exactly one word is written: the one at index
  // 1.
  EXPECT_EQ(p.ignore_words, std::vector<uint32_t>{0x10});
  EXPECT_EQ(p.description, "edit");
  EXPECT_EQ(p.header_size, 44u);
  // The rest holds offset_to_data 2, so no extra bytes and no point data follow.
  EXPECT_EQ(p.rest, std::string("\x02\x00", 2));
  EXPECT_EQ(layer.size, p.size);
}

// Layers in memory reach the stream behind each other when finished; without
// a stream nothing is written.
TEST(LayerWriting, InMemoryRecordsFollowEachOther) {
  LASheader header;
  // first writes to the stream. second and dropped are initialized without one, so they are held
  // in memory.
  LASlayerChangeHeader first(&header, 0x1), second(&header, 0x2), dropped(&header, 0);
  ByteStreamOutArrayLE out(16);
  ASSERT_TRUE(first.init(&out));
  ASSERT_TRUE(second.init((ByteStreamOut*)nullptr));
  ASSERT_TRUE(dropped.init((ByteStreamOut*)nullptr));
  EXPECT_TRUE(second.in_memory);
  ASSERT_TRUE(first.done(&out));
  // second is finished after first, so its record lands right behind first's, and start_position
  // then holds first's size.
  ASSERT_TRUE(second.done(&out));
  // Finishing without a stream writes nothing, so the output holds only the first two records.
  ASSERT_TRUE(dropped.done((ByteStreamOut*)nullptr));
  const std::string bytes((const char*)out.getData(), (size_t)out.getSize());
  const layfix::ParsedLayer a = layfix::parse_layer(bytes, 0);
  const layfix::ParsedLayer b = layfix::parse_layer(bytes, (size_t)a.size);
  EXPECT_EQ(a.modification_mask, 1u);
  EXPECT_EQ(b.modification_mask, 2u);
  EXPECT_EQ((size_t)(a.size + b.size), bytes.size());
  EXPECT_EQ(second.start_position, a.size);
}

}  // namespace
