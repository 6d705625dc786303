// The table of file formats: one row per format with what the read opener, the
// merged reader and the write opener need of it. The reader half: how a name
// is recognised, the reader's word in messages, how the reader is made,
// opened and reopened, and which spatial index goes with it. The writer half:
// the format number, the "-o<fmt>" option with its help line, the extension
// word and how the writer is made and opened. Nothing else chooses among
// formats or matches extensions; a new format or variant is a row here and
// its classes.
#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "core/lasreader.hpp"
#include "core/lasreadopener.hpp"
#include "core/mydefs.hpp"

class LASheader;
class LASwriter;
struct LASplyColours;

// What the PLY and text readers share: what goes through their setters (a
// translation of 0 and a scale of 1 are not handed over; null scale factors
// or offsets clear them), then open arguments.
struct LASreaderPointArgs {
  F32 translate_intensity = 0.0f;
  F32 scale_intensity = 1.0f;
  const F64* scale_factor = nullptr;
  const F64* offset = nullptr;
  U8 point_type = 0;
  bool populate_header = false;
};

// What a row's make, open and reopen are given. The read opener and the merged
// reader fill it each their own way: the merged reader's header pass reads LAS
// headers only, through a small buffer, opens text and PLY with point type 0,
// and hands text readers its own settings.
struct LASreaderArgs {
  LASreadOpener* opener = nullptr;
  // The class: the variant that re-quantises to these scale factors, these
  // offsets or both; with neither, the plain class.
  const F64* rescale = nullptr;
  const F64* reoffset = nullptr;
  // LAS and VMB, without `reoffset`: the offsets are chosen from the header
  // (with `rescale` by the rescale-and-reoffset class).
  bool auto_reoffset = false;
  struct {
    bool keep_copc = false;
    I32 io_buffer_size = (I32)LAS_IO_IBUFFER_SIZE;
    bool header_only = false;
    U32 decompress_selective = LAS_SELECTIVE_ALL;
  } las;
  struct {
    bool comma_not_point = false;
  } asc;
  struct : LASreaderPointArgs {
    // The colour layout decided over PLY files read together; null: each
    // file decides by its values.
    const LASplyColours* colours = nullptr;
  } ply;
  struct : LASreaderPointArgs {
    bool pts = false;  // PTS, else PTX as the next two say
    bool ptx = false;
    bool ptx_transform = false;
    F32 translate_scan_angle = 0.0f;
    F32 scale_scan_angle = 1.0f;
    std::span<const LASreadOpenerAttribute> attributes;
    const char* parse_string = nullptr;
    I32 skip_lines = 0;
  } txt;
};

// What a writer is opened with: by name, or on `file` when there is none.
struct LASwriterArgs {
  const char* file_name = nullptr;
  FILE* file = nullptr;
  // LAS and VMB; `nil`: on a stream that only counts bytes.
  bool nil = false;
  U32 compressor = 0;
  I32 requested_version = 0;
  I32 chunk_size = 50000;
  U32 io_buffer_size = 262144;
  // text and VRML
  const char* parse_string = nullptr;
  const char* separator = nullptr;
  bool pts = false;
  bool ptx = false;
  F32 scale_rgb = 1.0f;
};

// What the merged reader adds to its header when a file of the format ends,
// for formats whose header knows its counts only once the file was read.
enum class LASmergedCounts : U8 {
  NONE,
  // the counts by return and the bounding box
  BY_RETURN_AND_BOX,
  // the point count too, unless the header was populated at open
  ALL_UNLESS_POPULATED,
};

// Written with designated initializers; what a row leaves out is "not so".
struct LASformat {
  // ---- reading; `reader_word` null: the format is not read.
  const char* name = nullptr;  // in "cannot mix %s with %s"
  // Name endings as HasFileExt takes them; none: every name no other format
  // claims (text).
  const char* extensions[2] = {nullptr, nullptr};
  const char* reader_word = nullptr;  // the reader in messages, "lasreaderlas"
  std::unique_ptr<LASreader> (*make)(const LASreaderArgs& args) = nullptr;
  // False when the file cannot be opened, or the reader is of another format.
  bool (*open)(LASreader& reader, const char* file_name, const LASreaderArgs& args) = nullptr;
  // Opening the same file for another pass.
  bool (*reopen)(LASreader& reader, const char* file_name, const LASreaderArgs& args) = nullptr;
  // LAS and VMB: their own .lax index or COPC hierarchy, source IDs, COPC
  // queries, the rectangle's precedence among the areas, header-only passes.
  bool las = false;
  // A .lax index beside a file is attached by the read opener; by the merged
  // reader, for each of its files.
  bool lax_index = false;
  bool merged_lax_index = false;
  LASmergedCounts merged_counts = LASmergedCounts::NONE;
  // The reader's first test of the first bytes, for a named pipe or standard
  // input whose bytes are held (las_held_copy); null: none (text, BIL).
  LASleadingBytes leading_bytes = nullptr;

  // ---- writing; `option` null: the format is not written.
  U32 number = 0;                   // the output format number
  const char* option = nullptr;     // "-obin"
  const char* extension = nullptr;  // the word an output name ends in, "bin"
  bool keeps_extension = false;     // the option leaves an extension that names no other format
  bool listed = false;              // among the format options of the usage text
  const char* help = nullptr;       // the option's line in the extended help
  bool compressed = false;          // the LAS writer compresses
  const char* writer_word = nullptr;  // the writer in messages; null: the format cannot be written
  // The writer opened, or null when it could not be (the writer's own
  // messages aside, the caller reports it).
  std::unique_ptr<LASwriter> (*open_writer)(const LASheader* header, const LASwriterArgs& args) = nullptr;
  // Whether the writer needs the header to hold the box of the points it will
  // be given, not the box the input claims; null: it never does.
  bool (*needs_box_of_points)(const LASheader* header) = nullptr;
};

// Every row.
std::span<const LASformat> las_formats();

// The input format of a name: LAS and VMB by IsLasVmbFile, the others by
// their extensions without regard to case, text for every other name.
const LASformat& las_input_format(const char* file_name);
// The input format of standard input: text when `text`, else LAS or VMB.
const LASformat& las_stream_input_format(bool text);

// The output format of a number (0, none chosen, is written as LAS); null for
// a number that is no output format.
const LASformat* las_output_format(U32 number);
// The output format of an option word ("-olas"); null for another word.
const LASformat* las_output_format_of_option(const char* word);
// The output format an extension names, the whole extension compared without
// regard to case ("las", "VMB"; "txt", "csv", "asc" and the other extensions
// text is written under); null for an extension that names none ("las2",
// "xyzrgb", "e57"), under which text is written with a warning.
const LASformat* las_output_format_of_extension(const char* extension);
// The extension word of an output format number: that of its format, else text's.
const char* las_output_extension(U32 number);
// The format options in the order of the usage text, blank-separated.
std::string las_output_format_options();
