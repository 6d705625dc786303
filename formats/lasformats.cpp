// The rows of the format table and the functions that make, open and reopen
// each format's readers and writers. The one place that includes the header
// of every format.
#include "formats/lasformats.hpp"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include "formats/lasrasterlayout.hpp"
#include "formats/lastextinput.hpp"

#include "core/laswriteopener.hpp"
#include "formats/lasreader_asc.hpp"
#include "formats/lasreader_bil.hpp"
#include "formats/lasreader_bin.hpp"
#include "formats/lasreader_dtm.hpp"
#include "formats/lasreader_las.hpp"
#include "formats/lasreader_ply.hpp"
#include "formats/lasreader_qfit.hpp"
#include "formats/lasreader_shp.hpp"
#include "formats/lasreader_txt.hpp"
#include "formats/laswriter_bin.hpp"
#include "formats/laswriter_las.hpp"
#include "formats/laswriter_qfit.hpp"
#include "formats/laswriter_txt.hpp"
#include "formats/laswriter_wrl.hpp"

namespace {

// ------------------------------------------------------------------ readers

// The plain reader of a format, or its variant that re-quantises to new scale
// factors, offsets or both.
template <class Plain, class Rescale, class Reoffset, class Both>
std::unique_ptr<Plain> requantising(const LASreaderArgs& args) {
  const F64* s = args.rescale;
  const F64* o = args.reoffset;
  if (s && o) return std::make_unique<Both>(args.opener, s[0], s[1], s[2], o[0], o[1], o[2]);
  if (s) return std::make_unique<Rescale>(args.opener, s[0], s[1], s[2]);
  if (o) return std::make_unique<Reoffset>(args.opener, o[0], o[1], o[2]);
  return std::make_unique<Plain>(args.opener);
}

template <class Plain, class Rescale, class Reoffset, class Both>
std::unique_ptr<LASreader> make_requantising(const LASreaderArgs& args) {
  return requantising<Plain, Rescale, Reoffset, Both>(args);
}

std::unique_ptr<LASreader> make_las(const LASreaderArgs& args) {
  std::unique_ptr<LASreaderLAS> reader;
  if (args.auto_reoffset && !args.reoffset) {
    // The offsets come from the header the reader opens.
    if (args.rescale) {
      const F64* s = args.rescale;
      reader = std::make_unique<LASreaderLASrescalereoffset>(args.opener, s[0], s[1], s[2]);
    } else {
      reader = std::make_unique<LASreaderLASreoffset>(args.opener);
    }
  } else {
    reader = requantising<LASreaderLAS, LASreaderLASrescale, LASreaderLASreoffset, LASreaderLASrescalereoffset>(args);
  }
  reader->set_keep_copc(args.las.keep_copc);
  return reader;
}

// The setters the PLY and text readers share.
template <class Reader>
void hand_over(Reader& reader, const LASreaderPointArgs& args) {
  if (args.translate_intensity != 0.0f) reader.set_translate_intensity(args.translate_intensity);
  if (args.scale_intensity != 1.0f) reader.set_scale_intensity(args.scale_intensity);
  reader.set_scale_factor(args.scale_factor);
  reader.set_offset(args.offset);
}

std::unique_ptr<LASreader> make_ply(const LASreaderArgs& args) {
  auto reader = std::make_unique<LASreaderPLY>(args.opener);
  hand_over(*reader, args.ply);
  return reader;
}

std::unique_ptr<LASreader> make_txt(const LASreaderArgs& args) {
  auto reader = std::make_unique<LASreaderTXT>(args.opener);
  const auto& t = args.txt;
  if (t.pts) {
    reader->set_pts(true);
  } else {
    if (t.ptx) reader->set_ptx(true);
    if (t.ptx_transform) reader->set_ptx_transform(true);
  }
  hand_over(*reader, t);
  if (t.translate_scan_angle != 0.0f) reader->set_translate_scan_angle(t.translate_scan_angle);
  if (t.scale_scan_angle != 1.0f) reader->set_scale_scan_angle(t.scale_scan_angle);
  for (const LASreadOpenerAttribute& a : t.attributes) {
    reader->add_attribute(a.data_type, a.name.c_str(), a.description.c_str(), a.scale, a.offset, a.pre_scale,
                          a.pre_offset, a.no_data);
  }
  return reader;
}

// Each open is handed a reader its row made; a reader of another class is
// not opened.
bool open_las(LASreader& reader, const char* name, const LASreaderArgs& args) {
  LASreaderLAS* las = dynamic_cast<LASreaderLAS*>(&reader);
  return las && las->open(name, args.las.io_buffer_size, args.las.header_only, args.las.decompress_selective);
}

// The formats that open by name alone, and reopen by name.
template <class Reader>
bool open_by_name(LASreader& reader, const char* name, const LASreaderArgs&) {
  Reader* r = dynamic_cast<Reader*>(&reader);
  return r && r->open(name);
}

template <class Reader>
bool reopen_by_name(LASreader& reader, const char* name, const LASreaderArgs&) {
  Reader* r = dynamic_cast<Reader*>(&reader);
  return r && r->reopen(name);
}

bool open_asc(LASreader& reader, const char* name, const LASreaderArgs& args) {
  LASreaderASC* asc = dynamic_cast<LASreaderASC*>(&reader);
  return asc && asc->open(name, args.asc.comma_not_point);
}

bool open_ply(LASreader& reader, const char* name, const LASreaderArgs& args) {
  LASreaderPLY* ply = dynamic_cast<LASreaderPLY*>(&reader);
  if (ply == nullptr) return false;
  ply->set_colours(args.ply.colours);
  return ply->open(name, args.ply.point_type, args.ply.populate_header);
}

// A PTS scan, PTX scans or plain text, for a reader given no PTS or PTX
// option: the intensities as that kind reads them, the user's values winning
// (only they: the merged reader sets scale factors and offsets of its own).
enum class TextKind : U8 { PLAIN, PTS, PTX };

void read_as(LASreaderTXT& reader, const LASreaderPointArgs& args, TextKind kind) {
  const bool pts = kind == TextKind::PTS;
  const bool ptx = kind == TextKind::PTX;
  if (reader.pts == pts && reader.ptx == ptx) return;
  reader.set_pts(pts);
  reader.set_ptx(ptx);
  if (!pts || args.translate_intensity != 0.0f) reader.set_translate_intensity(args.translate_intensity);
  if (!ptx || args.scale_intensity != 1.0f) reader.set_scale_intensity(args.scale_intensity);
}

// Whether a file named as a PTS scan begins with its count line: one whole
// number alone, which the reader's count line takes. Files written without
// one (an empty file too) were read as plain text before names chose PTS,
// and still are. The line is read as the reader reads it: from the bytes
// held of a named pipe as from a file, so that both give one answer.
bool begins_with_count(const char* name) {
  struct stat info;
  if (stat(name, &info) != 0) return true;
  // A pipe not held would lose the line: it is taken by its name.
  if (!S_ISREG(info.st_mode) && !las_pipe_held(name)) return true;
  FILE* file = S_ISREG(info.st_mode) ? fopen(name, "rb") : LASfopen(name, "rb");
  if (file == nullptr) return true;
  LAStextLines lines;
  lines.attach(file);
  size_t length;
  const char* c = lines.next(length);
  bool count = false;
  if (c != nullptr) {
    c += strspn(c, " \t");
    const size_t digits = strspn(c, "0123456789");
    c += digits;
    count = digits > 0 && c[strspn(c, " \t")] == '\0';
  }
  lines.detach();
  fclose(file);
  return count;
}

bool open_txt(LASreader& reader, const char* name, const LASreaderArgs& args) {
  LASreaderTXT* txt = dynamic_cast<LASreaderTXT*>(&reader);
  if (txt == nullptr) return false;
  const auto& t = args.txt;
  // A name ending in ".pts" holds a PTS scan and one ending in ".ptx" PTX
  // scans, whose count line and header lines are no points: read as "-ipts"
  // and "-iptx" read them unless an option says what the input is. Chosen
  // per file, as the merged reader opens one reader for each.
  if (!t.pts && !t.ptx && !t.ptx_transform) {
    TextKind kind = TextKind::PLAIN;
    if (HasFileExt(name, ".pts")) {
      if (begins_with_count(name)) kind = TextKind::PTS;
    } else if (HasFileExt(name, ".ptx")) {
      kind = TextKind::PTX;
    }
    read_as(*txt, t, kind);
  }
  return txt->open(name, t.point_type, t.parse_string, t.skip_lines, t.populate_header);
}

// ------------------------------------------------------------------ pipes
//
// The first bytes of a named pipe as each reader tests them first. Each test
// is no stricter than the reader's, and bytes it refuses are refused by the
// reader too, with its own message, from as many of them as the test hands
// back: the rest of the pipe is then never read.

// The signature "LASF". The reader reads its public header before it tests
// the signature: the bytes handed back hold that header whole.
bool las_leading(const U8* start, const size_t size, size_t* refused) {
  *refused = size;
  return size >= 4 && memcmp(start, "LASF", 4) == 0;
}

// The first line begins with "ply".
bool ply_leading(const U8* start, const size_t size, size_t* refused) {
  *refused = size;
  return size >= 3 && memcmp(start, "ply", 3) == 0;
}

// The 21-byte signature.
bool dtm_leading(const U8* start, const size_t size, size_t* refused) {
  using namespace lasrasterlayout;
  *refused = size;
  return size >= sizeof(DTM_SIGNATURE_TEXT) && memcmp(start, DTM_SIGNATURE_TEXT, sizeof(DTM_SIGNATURE_TEXT)) == 0;
}

// Word 0 is a record length, in either byte order.
bool qfit_leading(const U8* start, const size_t size, size_t* refused) {
  *refused = size;
  if (size < qfitlayout::WORD_SIZE) return false;
  const I32 word = las_load<I32>(start);
  return qfitlayout::is_record_length(word) || qfitlayout::is_record_length((I32)__builtin_bswap32((U32)word));
}

// The header's size, recognition value and recognition text.
bool bin_leading(const U8* start, const size_t size, size_t* refused) {
  using namespace binlayout;
  *refused = size;
  return size >= HEADER_BYTES && las_load<I32>(start + HEADER[HEADER_SIZE].offset) == (I32)HEADER_BYTES &&
         las_load<I32>(start + HEADER[RECOGNITION_VALUE].offset) == RECOGNITION &&
         memcmp(start + HEADER[RECOGNITION_STRING].offset, RECOGNITION_TEXT, sizeof(RECOGNITION_TEXT)) == 0;
}

// The file code 9994, big-endian, in the first word of the 100-byte header.
bool shp_leading(const U8* start, const size_t size, size_t* refused) {
  *refused = size;
  return size >= 100 && (I32)__builtin_bswap32(las_load<U32>(start)) == 9994;
}

// A grid's header is text: a first line with a zero byte is none. Such a
// line is held only up to that byte, which no header can be read from.
bool asc_leading(const U8* start, const size_t size, size_t* refused) {
  const U8* line_end = start;
  while (line_end < start + size && *line_end != '\n' && *line_end != '\r') line_end++;
  const U8* zero = (const U8*)memchr(start, '\0', (size_t)(line_end - start));
  if (zero == nullptr) return true;
  *refused = (size_t)(zero - start);
  return false;
}

// ------------------------------------------------------------------ writers

// Makes the writer of type W and opens it with `open`; null when that fails.
template <class W, bool (*open)(W& writer, const LASheader* header, const LASwriterArgs& args)>
std::unique_ptr<LASwriter> open_writer(const LASheader* header, const LASwriterArgs& args) {
  auto writer = std::make_unique<W>();
  if (!open(*writer, header, args)) return nullptr;
  return writer;
}

bool open_las_writer(LASwriterLAS& w, const LASheader* header, const LASwriterArgs& a) {
  if (a.nil) return w.open(header, a.compressor, a.requested_version, a.chunk_size);
  if (a.file_name) {
    return w.open(a.file_name, header, a.compressor, a.requested_version, a.chunk_size, a.io_buffer_size);
  }
  return w.open(a.file, header, a.compressor, a.requested_version, a.chunk_size);
}

bool open_bin_writer(LASwriterBIN& w, const LASheader* header, const LASwriterArgs& a) {
  return a.file_name ? w.open(a.file_name, header, "ts8", 262144) : w.open(a.file, header, "ts8");
}

bool open_qfit_writer(LASwriterQFIT& w, const LASheader* header, const LASwriterArgs& a) {
  return a.file_name ? w.open(a.file_name, header, 40, 65536) : w.open(a.file, header, 40);
}

bool open_wrl_writer(LASwriterWRL& w, const LASheader* header, const LASwriterArgs& a) {
  return a.file_name ? w.open(a.file_name, header, a.parse_string) : w.open(a.file, header, a.parse_string);
}

bool open_txt_writer(LASwriterTXT& w, const LASheader* header, const LASwriterArgs& a) {
  if (a.pts) {
    w.set_pts(true);
  } else if (a.ptx) {
    w.set_ptx(true);
  }
  const bool ok = a.file_name ? w.open(a.file_name, header, a.parse_string, a.separator)
                              : w.open(a.file, header, a.parse_string, a.separator);
  if (ok && a.scale_rgb != 1.0f) w.set_scale_rgb(a.scale_rgb);
  return ok;
}

// ------------------------------------------------------------------ the table

// In the order of the usage text's format options. Text is the format of
// every name no other row claims, on input and on output.
constexpr LASformat FORMATS[] = {
    {.name = "LAS",
     .extensions = {"las", "vmb"},
     .reader_word = "lasreaderlas",
     .make = make_las,
     .open = open_las,
     .reopen = open_las,
     .las = true,
     .leading_bytes = las_leading,
     .number = LASwriteOpener::FORMAT_LAS,
     .option = "-olas",
     .extension = "las",
     .listed = true,
     .help = "write LAS",
     .writer_word = "laswriterlas",
     .open_writer = open_writer<LASwriterLAS, open_las_writer>},
    {.number = LASwriteOpener::FORMAT_VMB,
     .option = "-ovmb",
     .extension = "vmb",
     .listed = true,
     .help = "write VMB (compressed LAS)",
     .compressed = true,
     .writer_word = "laswriterlas",
     .open_writer = open_writer<LASwriterLAS, open_las_writer>},
    {.name = "TXT",
     .reader_word = "lasreadertxt",
     .make = make_txt,
     .open = open_txt,
     .reopen = reopen_by_name<LASreaderTXT>,
     .merged_counts = LASmergedCounts::ALL_UNLESS_POPULATED,
     .number = LASwriteOpener::FORMAT_TXT,
     .option = "-otxt",
     .extension = "txt",
     .keeps_extension = true,
     .listed = true,
     .help = "write text (a name keeps its extension unless that names another format)",
     .writer_word = "laswritertxt",
     .open_writer = open_writer<LASwriterTXT, open_txt_writer>},
    {.name = "BIN",
     .extensions = {".bin"},
     .reader_word = "lasreaderbin",
     .make = make_requantising<LASreaderBIN, LASreaderBINrescale, LASreaderBINreoffset, LASreaderBINrescalereoffset>,
     .open = open_by_name<LASreaderBIN>,
     .reopen = open_by_name<LASreaderBIN>,
     .lax_index = true,
     .merged_lax_index = true,
     .merged_counts = LASmergedCounts::BY_RETURN_AND_BOX,
     .leading_bytes = bin_leading,
     .number = LASwriteOpener::FORMAT_BIN,
     .option = "-obin",
     .extension = "bin",
     .listed = true,
     .help = "write BIN",
     .writer_word = "laswriterbin",
     .open_writer = open_writer<LASwriterBIN, open_bin_writer>,
     .needs_box_of_points = LASwriterBIN::needs_box_of_points},
    {.name = "QFIT",
     .extensions = {".qi"},
     .reader_word = "lasreaderqfit",
     .make =
         make_requantising<LASreaderQFIT, LASreaderQFITrescale, LASreaderQFITreoffset, LASreaderQFITrescalereoffset>,
     .open = open_by_name<LASreaderQFIT>,
     .reopen = reopen_by_name<LASreaderQFIT>,
     .lax_index = true,
     .merged_lax_index = true,
     .leading_bytes = qfit_leading,
     .number = LASwriteOpener::FORMAT_QFIT,
     .option = "-oqi",
     .extension = "qi",
     .listed = true,
     .help = "write QFIT",
     .writer_word = "laswriterqfit",
     .open_writer = open_writer<LASwriterQFIT, open_qfit_writer>},
    {.number = LASwriteOpener::FORMAT_VRML,
     .option = "-owrl",
     .extension = "wrl",
     .help = "write VRML",
     .writer_word = "laswriterwrl",
     .open_writer = open_writer<LASwriterWRL, open_wrl_writer>},
    {.number = LASwriteOpener::FORMAT_JSON,
     .option = "-ojs",
     .extension = "json",
     .help = "JSON, which no writer writes: the output fails"},
    {.name = "SHP",
     .extensions = {".shp"},
     .reader_word = "lasreadershp",
     .make = make_requantising<LASreaderSHP, LASreaderSHPrescale, LASreaderSHPreoffset, LASreaderSHPrescalereoffset>,
     .open = open_by_name<LASreaderSHP>,
     .reopen = reopen_by_name<LASreaderSHP>,
     .leading_bytes = shp_leading},
    {.name = "ASC",
     .extensions = {".asc"},
     .reader_word = "lasreaderasc",
     .make = make_requantising<LASreaderASC, LASreaderASCrescale, LASreaderASCreoffset, LASreaderASCrescalereoffset>,
     .open = open_asc,
     .reopen = reopen_by_name<LASreaderASC>,
     .leading_bytes = asc_leading},
    {.name = "BIL",
     .extensions = {".bil"},
     .reader_word = "lasreaderbil",
     .make = make_requantising<LASreaderBIL, LASreaderBILrescale, LASreaderBILreoffset, LASreaderBILrescalereoffset>,
     .open = open_by_name<LASreaderBIL>,
     .reopen = reopen_by_name<LASreaderBIL>,
     .merged_lax_index = true},
    {.name = "DTM",
     .extensions = {".dtm"},
     .reader_word = "lasreaderdtm",
     .make = make_requantising<LASreaderDTM, LASreaderDTMrescale, LASreaderDTMreoffset, LASreaderDTMrescalereoffset>,
     .open = open_by_name<LASreaderDTM>,
     .reopen = reopen_by_name<LASreaderDTM>,
     .merged_lax_index = true,
     .leading_bytes = dtm_leading},
    // Reopened by its own reopen: opened again, it would build a new header
    // and lose what the opener and the transform put into the first.
    {.name = "PLY",
     .extensions = {".ply"},
     .reader_word = "lasreaderply",
     .make = make_ply,
     .open = open_ply,
     .reopen = reopen_by_name<LASreaderPLY>,
     .merged_lax_index = true,
     .leading_bytes = ply_leading},
};

bool reads(const LASformat& format) { return format.reader_word != nullptr; }
bool writes(const LASformat& format) { return format.option != nullptr; }

// The rows every name no other row claims, and LAS.
constexpr const LASformat& TEXT = FORMATS[2];
constexpr const LASformat& LAS = FORMATS[0];
static_assert(TEXT.reader_word && TEXT.extensions[0] == nullptr && LAS.las, "text and LAS rows where they are looked up");

constexpr bool every_format_option_has_help() {
  for (const LASformat& format : FORMATS) {
    if (format.option && !format.help) return false;
  }
  return true;
}
static_assert(every_format_option_has_help(), "each output format option has its line in the extended help");

}  // namespace

std::span<const LASformat> las_formats() { return FORMATS; }

const LASformat& las_input_format(const char* file_name) {
  for (const LASformat& format : FORMATS) {
    if (!reads(format)) continue;
    for (const char* extension : format.extensions) {
      if (extension && HasFileExt(file_name, extension)) return format;
    }
  }
  return TEXT;
}

const LASformat& las_stream_input_format(bool text) { return text ? TEXT : LAS; }

const LASformat* las_output_format(U32 number) {
  if (number == LASwriteOpener::FORMAT_DEFAULT) number = LASwriteOpener::FORMAT_LAS;
  for (const LASformat& format : FORMATS) {
    if (writes(format) && format.number == number) return &format;
  }
  return nullptr;
}

const LASformat* las_output_format_of_option(const char* word) {
  for (const LASformat& format : FORMATS) {
    if (writes(format) && strcmp(word, format.option) == 0) return &format;
  }
  return nullptr;
}

// Text is written under these without a word, and read back by name: the
// extensions of text tables and scans, and ".asc", under which ASCII point
// clouds are written and read as often as grids are ("-itxt" reads them).
static constexpr const char* TEXT_OUTPUT_EXTENSIONS[] = {"txt", "csv", "xyz", "pts", "ptx", "tab", "dat", "asc"};

const LASformat* las_output_format_of_extension(const char* extension) {
  for (const char* text : TEXT_OUTPUT_EXTENSIONS) {
    if (strcasecmp(extension, text) == 0) return &TEXT;
  }
  for (const LASformat& format : FORMATS) {
    if (writes(format) && strcasecmp(extension, format.extension) == 0) return &format;
  }
  return nullptr;
}

const char* las_output_extension(U32 number) {
  const LASformat* format = las_output_format(number);
  return format ? format->extension : TEXT.extension;
}

std::string las_output_format_options() {
  std::string words;
  for (const LASformat& format : FORMATS) {
    if (!writes(format) || !format.listed) continue;
    if (!words.empty()) words += ' ';
    words += format.option;
  }
  return words;
}
