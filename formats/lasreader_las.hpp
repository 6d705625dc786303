// The reader of LAS files and compressed VMB files, and its three variants
// that re-quantise the coordinates while reading (new scale factors, new
// offsets, or both). Opening checks the public header of LAS 1.0 to 1.5,
// reads the VLRs and EVLRs with the special records the framework decodes,
// and prepares the chunked point decoder; points are then read one by one.
#pragma once

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "core/lasreader.hpp"
#include "core/lasutility.hpp"

class LASreadPoint;

// Buffer given to a file opened by name unless the caller asks otherwise.
constexpr I32 LAS_READER_IO_BUFFER_SIZE = 262144;

// Owns the file it opened by name, the stream it made (unless told not to
// delete it) and the point decoder. A FILE* handed to open() stays the caller's.
class LASreaderLAS : public LASreader {
 public:
  explicit LASreaderLAS(LASreadOpener* opener);
  ~LASreaderLAS() override;

  // 2 (VMB) with a compressor description of a compressor other than 0, else 1.
  I32 get_format() const override;
  // Whether the open file's points are coded: also once a header copied from
  // this one took the compressor description over, after which get_format()
  // answers 1.
  bool has_coded_points() const { return compressed; }
  bool seek(const I64 p_index) override;
  ByteStreamIn* get_stream() const override { return stream; }
  // Releases the decoder; with `close_stream` also the stream, the file and the name.
  void close(const bool close_stream = true) override;
  bool read_point_default() override;
  // Uncompressed records straight from the stream's buffer, in blocks that
  // fit it; fewer than asked where the buffer or the data ends. Where not one
  // whole record is left before the expected count, null: read_point then
  // meets the cut and reports it as ever. Pointwise compressed records (formats
  // 0 to 5) straight from the chunks decoded ahead, up to the end of a chunk;
  // null where nothing is decoded ahead, and at a chunk the workers could not
  // decode: read_point then decodes it and reports what is wrong as ever.
  const U8* lend_point_records(U32 wanted, U32& got) override;
  // Ready to read the first point; with `peek_only` only the public header
  // (and the user data in it) is read. `decompress_selective` names the
  // fields the decoder must decode.
  virtual bool open(ByteStreamIn* stream, const bool peek_only = false,
                    const U32 decompress_selective = LAS_SELECTIVE_ALL);

  bool open(const char* file_name, const I32 io_buffer_size = LAS_READER_IO_BUFFER_SIZE, const bool peek_only = false,
            const U32 decompress_selective = LAS_SELECTIVE_ALL);
  bool open(FILE* file, const bool peek_only = false, const U32 decompress_selective = LAS_SELECTIVE_ALL);

  // The fields the point decoder of the open file decodes: the mask it was
  // opened with, grown by the extra bytes of a z taken from an attribute.
  U32 get_decompress_selective() const { return decoded_fields; }
  // Whether the point decoder leaves out fields the mask does not name: only
  // layered chunks keep fields in streams of their own that can be skipped.
  // A reader that decodes every field anyway gains nothing from a mask.
  bool decodes_selectively() const;

  // Keep the COPC records in the header's lists (they are dropped otherwise).
  void set_keep_copc(const bool keep_copc) { this->keep_copc = keep_copc; }
  bool get_keep_copc() const { return keep_copc; }
  // Whether close(true) deletes the stream; a stream passed to open(stream) is
  // deleted unless this is cleared.
  void set_delete_stream(const bool delete_stream);
  const char* get_file_name() const { return file_name.get(); }
  // On a stream that cannot seek, the EVLRs behind the points are read once
  // every point has been read: into the header, as a file's are at open.
  // False when they cannot be read (reported).
  bool read_trailing_evlrs();
  bool has_trailing_evlrs() const { return deferred_evlrs != 0; }
  U64 points_at_most() const override;

 protected:
  static const U8* lend_nothing(U32& got) {
    got = 0;
    return nullptr;
  }
  struct CloseFile {
    void operator()(FILE* file) const { fclose(file); }
  };
  std::unique_ptr<FILE, CloseFile> file;  // opened by name
  // What is left of a stream that cannot seek, held to be read as a file.
  std::unique_ptr<FILE, CloseFile> held_file;
  LASmallocated<char> file_name;
  // The stream in use; `owned_stream` holds it while delete_stream is set.
  ByteStreamIn* stream = nullptr;
  std::unique_ptr<ByteStreamIn> owned_stream;
  bool delete_stream = true;
  std::unique_ptr<LASreadPoint> point_reader;
  bool end_tested = false;
  bool keep_copc = false;
  bool compressed = false;  // see has_coded_points
  U32 decoded_fields = LAS_SELECTIVE_ALL;
  // The opener's z-from-attribute request: the flag and the attribute index
  // (-1 asks for detection), which opening updates. Null without a request.
  const bool* z_from_attribute = nullptr;
  I16* z_from_attribute_index = nullptr;

 private:
  // The name used in point messages.
  const char* message_name() const { return file_name ? file_name.get() : "stream"; }
  void hold_stream(ByteStreamIn* stream);
  // End of a seekable stream, -1 when unknown.
  I64 stream_end = -1;
  // The records the point data of a seekable stream can hold; U64_MAX when
  // not known.
  U64 records_room = U64_MAX;
  void measure_records_room();
  void measure_stream_end();
  bool bytes_available(const U64 count) const;
  LASmallocated<U8> read_claimed(const U64 count, const U64 spare);
  bool read_header(bool& read_ok);
  // The header fields that settling the point count changes, as the header
  // gave them, so that they can be settled again.
  struct Claims {
    U32 offset_to_point_data = 0;
    U32 number_of_point_records = 0;
    U64 extended_number_of_point_records = 0;
    U64 start_of_first_extended_variable_length_record = 0;
    U32 number_of_extended_variable_length_records = 0;
  };
  Claims claims;
  bool hold_for_copc();
  bool copc_info_read = false;  // a COPC information record was taken
  bool reading_trailing_evlrs = false;
  bool check_compression(const bool vlrs_corrupt);
  bool read_header_fields(const U8 minor);
  std::string header_cut_short(const U32 field) const;
  U32 read_later_header_fields();
  bool check_bounds() const;
  bool read_user_data_in_header(const U32 standard_size);
  bool settle_point_count();
  void settle_disagreeing_counts();
  void settle_evlr_start();
  void settle_waveform_start();
  bool settle_records_present(const U32 announced_evlrs);
  // EVLRs that a header never finished states but does not place, to be
  // looked for behind its records.
  bool evlrs_to_find = false;
  bool find_evlrs_of_unfinished(U64& data_end);
  U64 find_evlrs_behind_records(const U32 count, U32& found);
  bool evlrs_reach_end_from(const U64 start, const U32 count, U32& found);
  void count_unfinished(const U64 count);
  // A header never finished (a count of 0 before records, or the box a
  // writer starts from) is a claim its points settle at open: the count of
  // the records or chunks, the box and the counts by return of the points.
  bool count_from_records = false;  // the count of 0 became that of the records
  bool count_chunks_of_unfinished(const U32 decompress_selective);
  bool take_box_of_points(const U32 decompress_selective);
  bool restart_points(const I64 start, const U32 decompress_selective);
  void survey_points(LASinventory& inventory);
  // What the points of the file gave, kept for the next open of the same
  // file: every pass of a run gets the box without reading the points again.
  struct PointsSurvey {
    std::string name;
    I64 size = -1;
    I64 points = -1;
    LASinventory inventory;
  };
  PointsSurvey survey;
  U64 point_count() const;
  void end_points_at(const U64 start);
  bool evlrs_fill_file_from(const U64 start);
  bool count_fills_file(const U64 count);
  bool evlrs_start_inside_points(const U64 start, const U64 count);
  bool waveform_start_inside_points(const U64 start, const U64 count, const U64 points_end);
  U64 find_waveform_record(const U64 points_end);
  // A stream of unknown end (standard input, a named pipe) shows only while
  // it is read where its points end: what a file by name settles at open is
  // settled there as the records come, with the same points and warnings.
  struct Streamed {
    bool active = false;             // uncompressed records of unknown end
    bool look_for_waveform = false;  // each record may be the waveform record
    U64 end_start = 0;               // a record said to end the points there, not yet seen
    bool end_is_evlr = false;
    U64 claim = 0;                   // the count before it was ended there
    bool claim_extended = false;     // ... taken from the extended count
    enum class Note { NONE, TOO_LARGE, DIFFER } note = Note::NONE;
    U64 legacy = 0, extended = 0;    // the header's counts, for the note
    bool settled = false;            // said once the points ended
  };
  Streamed streamed;
  U64 waveform_found = 0;  // by name: where a waveform record without a start lies
  void defer_end_at(const U64 start, const bool evlrs);
  bool stream_holds(const U64 start, const U64 bytes);
  bool streamed_waveform_record_next();
  bool streamed_count_reached();
  void streamed_data_ended();
  void say_streamed_note();
  void drop_deferred_evlrs(const U64 start);
  U64 streamed_records_left();
  bool read_vlrs(bool& vlrs_corrupt);
  bool make_room_for_vlr(const U32 kept, U64& capacity, const U64 slots);
  bool read_vlr_payload(LASvlrRecord& vlr, const U32 index, bool& vlrs_corrupt, LASmallocated<U8>& data);
  LASmallocated<U8> read_vlr_data(LASvlrRecord& vlr, const U32 index);
  void read_user_data_after_header(const I64 kept_bytes);
  void skip_payload(U64 count);
  bool read_evlrs();
  bool read_evlr_list(const U32 announced);
  bool make_room_for_evlr(const U32 kept, U64& capacity, const U64 slots);
  bool move_to(const U64 position);
  // The warnings shown about the file, which opening it again for another
  // pass does not repeat (see LASmessageInput).
  std::set<std::string> warnings_shown;
  // EVLRs announced by the header of a stream that cannot seek, read by
  // read_trailing_evlrs (or warned about at close).
  U32 deferred_evlrs = 0;
  U64 deferred_evlr_start = 0;
  bool read_evlr_payload(LASevlrRecord& evlr, const U32 index, bool& carried, LASmallocated<U8>& data);
  bool read_compressor(const U64 length, bool& broken);
  bool read_tiling(const char* kind);
  bool read_original();
  void interpret_vlr(const U32 index);
  void interpret_copc_vlr(const U32 index);
  void interpret_evlr(const U32 index, const U64 payload_position);
  void drop_copc_records();
  void drop_attributes_beyond_records();
  void apply_z_from_attribute(U32& decompress_selective);
  bool prepare_points(const U32 decompress_selective);
  void read_index_evlr();
};

// The variants that re-quantise the coordinates while reading (see
// LASrequantiser): new scale factors, new offsets (given or automatic), or both.
using LASreaderLASrescale = LASreaderRescale<LASreaderLAS>;
using LASreaderLASreoffset = LASreaderReoffset<LASreaderLAS>;
using LASreaderLASrescalereoffset = LASreaderRescaleReoffset<LASreaderLAS>;
