// Output options, output names and the choice of writer.
#include "core/laswriteopener.hpp"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/laswriter.hpp"
#include "core/lasutility.hpp"
#include "formats/lasformats.hpp"

const char* const PELKARTS_FORMAT_NAMES[12] = {"las", "las", "vmb", "bin", "qi", "wrl", "txt", "shp", "asc", "bil", "flt", "json"};

namespace {

// The text is copied before the old one goes: it may lie inside it.
void replace(std::optional<std::string>& target, const char* text) {
  if (text == nullptr) {
    target.reset();
  } else {
    target = std::string(text);
  }
}

void replace(std::optional<std::string>& target, const std::string& text) { target = text; }

bool is_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

// Index of the last separator at index 1 or later; 0 when there is none
// (index 0 is never examined).
size_t last_separator(const std::string& name) {
  for (size_t i = name.size(); i-- > 1;)
    if (is_separator(name[i])) return i;
  return 0;
}

// Index of the last '.' at index 1 or later; npos when there is none.
size_t last_dot(const std::string& name) {
  for (size_t i = name.size(); i-- > 1;)
    if (name[i] == '.') return i;
  return std::string::npos;
}

// An existing name that is no regular file or directory (a device, a named
// pipe), or any existing name under /dev, is written as it stands: an
// extension, directory, cut or appendix would make it a new regular file
// that nobody reads ("/dev/null.las").
bool written_directly(const std::string& name) {
  struct stat info;
  if (name.empty() || stat(name.c_str(), &info) != 0) return false;
  if (name.rfind("/dev/", 0) == 0) return true;
  return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// The base name of `name` (what follows its last separator) in `dir`.
std::string in_directory(const std::string& dir, const std::string& name) {
  const size_t sep = last_separator(name);
  return dir + '/' + (sep ? name.substr(sep + 1) : name);
}

// The extension of a name: what follows its last '.' after its last
// separator; empty when there is none.
std::string extension_of(const std::string& name) {
  const size_t dot = last_dot(name);
  if (dot == std::string::npos || dot < last_separator(name)) return std::string();
  return name.substr(dot + 1);
}

// The output format the extension of `name` names; null for a name without
// an extension, or with one that names none.
const LASformat* format_named_by(const std::string& name) {
  const std::string extension = extension_of(name);
  return extension.empty() ? nullptr : las_output_format_of_extension(extension.c_str());
}

// The format whose files are read under the extension of `name` but never
// written (PLY, shapefiles, the rasters): points written under that name, in
// whatever format, would be a file that no reader of that format opens, this
// program's own included. Null for any other name, and for an extension
// under which text is written too (".asc").
const LASformat* read_only_format(const std::string& name) {
  const std::string extension = extension_of(name);
  if (extension.empty() || las_output_format_of_extension(extension.c_str())) return nullptr;
  for (const LASformat& format : las_formats()) {
    if (format.reader_word == nullptr || format.option != nullptr) continue;
    for (const char* known : format.extensions) {
      if (known && strcasecmp(known + (known[0] == '.' ? 1 : 0), extension.c_str()) == 0) return &format;
    }
  }
  return nullptr;
}

// The extensions of the formats that are written: ".las, .vmb, ... and .wrl".
std::string written_extensions() {
  std::vector<std::string> words;
  for (const LASformat& format : las_formats()) {
    if (format.open_writer && format.extension) words.push_back(std::string(".") + format.extension);
  }
  std::string text;
  for (size_t k = 0; k < words.size(); k++) {
    if (k > 0) text += (k + 1 == words.size()) ? " and " : ", ";
    text += words[k];
  }
  return text;
}

// The message that refuses an output name of a format only read.
std::string refused_name(const std::string& name, const LASformat& format) {
  return "cannot write points to '" + name + "': " + format.name +
         " files are read but not written. the output formats are " + written_extensions() +
         " (text under any other name)";
}

// Whether an output name ends in the extension `word`, without regard to case.
bool named_as(const std::optional<std::string>& name, const char* word) {
  return name && strcasecmp(extension_of(*name).c_str(), word) == 0;
}

// The scan kind of text output: "-opts" or "-optx", else what the name says
// (".pts", ".ptx"), as input names ending in ".ptx" are read as PTX.
struct ScanKind {
  bool pts, ptx;
};
ScanKind scan_kind(bool opts, bool optx, const std::optional<std::string>& name) {
  if (opts || optx) return {opts, optx};
  return {named_as(name, "pts"), named_as(name, "ptx")};
}

// The usage text of "-hh"; the two %c are the directory separator.
std::string usage_text() {
  return std::string(
             "Supported LAS Outputs\n"
             "  -o lidar.las\n"
             "  -o lidar.vmb\n"
             "  -o xyzta.txt -oparse xyzta (on-the-fly to ASCII)\n"
             "  -o terrasolid.bin\n"
             "  -odir C:%cdata%cground (specify output directory)\n"
             "  -odix _classified (specify file name appendix)\n"
             "  -ocut 2 (cut the last two characters from name)\n"
             "  ") +
         las_output_format_options() +
         " (specify format)\n"
         "  -stdout (pipe to stdout)\n"
         "  -nil    (pipe to NULL)\n";
}

}  // namespace

// ------------------------------------------------------------------ options

// The apply of an option that only sets a member to a value.
template <auto member, auto value>
static LASoptionResult set_to(LASwriteOpener& opener, const LASoptionCall&) {
  opener.*member = value;
  return LASoptionResult::TAKEN;
}

// The apply of an option whose text goes to a setter.
template <void (LASwriteOpener::*setter)(const char*)>
static LASoptionResult set_text(LASwriteOpener& opener, const LASoptionCall& call) {
  (opener.*setter)(call.values[0].text);
  return LASoptionResult::TAKEN;
}

// The apply of a count or size, read whole by its row's "%u".
template <auto member>
static LASoptionResult set_count(LASwriteOpener& opener, const LASoptionCall& call) {
  opener.*member = call.values[0].u32;
  return LASoptionResult::TAKEN;
}

// A count or size: read whole, as the tool's own options read numbers ("2.5",
// "-1" and 4294967296 are refused naming the text); an option word in its
// place is the value missing.
static constexpr LASoption count_option(const char* name, const char* value) {
  return {name, value, 1, "%u", 0, nullptr, nullptr, nullptr, false, nullptr, true};
}

std::span<const LASoptionRow<LASwriteOpener>> LASwriteOpener::option_rows() {
  using Row = LASoptionRow<LASwriteOpener>;
  constexpr LASoptionResult TAKEN = LASoptionResult::TAKEN;
  // A format option rewrites the extension of a name given before it, unless
  // its format keeps an extension that names no other format ("-otxt" keeps
  // "out.csv" and "out.xyzrgb", and makes "out.las" "out.txt").
  constexpr auto choose_format = [](LASwriteOpener& o, const LASoptionCall& call) {
    const LASformat* chosen = las_output_format_of_option(call.typed);
    o.format = chosen->number;
    o.specified = true;
    if (o.file_name && (!chosen->keeps_extension || o.names_other_format(*o.file_name))) {
      o.replace_extension(o.format_word());
    }
    return TAKEN;
  };
  static const Row other_rows[] = {
      // "-o -" is the standard output, as a pipe built the usual way expects.
      {{"-o", "file_name", 1, "%s"},
       [](LASwriteOpener& o, const LASoptionCall& call) {
         if (strcmp(call.values[0].text, "-") != 0) {
           o.set_file_name(call.values[0].text);
           o.typed_name = call.values[0].text;
         } else {
           o.typed_name.reset();
           o.set_file_name(nullptr);
           o.use_stdout = true;
           o.use_nil = false;
         }
         return TAKEN;
       },
       "write the output to this file"},
      {{"-odir", "directory", 1, "%s"},
       [](LASwriteOpener& o, const LASoptionCall& call) {
         if (o.set_directory(call.values[0].text)) return TAKEN;
         laserror("'%s' is not a valid directory", call.values[0].text);
         return LASoptionResult::FAILED;
       },
       "write the outputs into this directory"},
      {{"-odix", "appendix", 1, "%s"},
       [](LASwriteOpener& o, const LASoptionCall& call) {
         replace(o.appendix, call.values[0].text);
         if (o.file_name) o.add_appendix();
         return TAKEN;
       },
       "add this to the output names, before the extension"},
      {count_option("-ocut", "number of characters to cut"),
       [](LASwriteOpener& o, const LASoptionCall& call) {
         set_count<&LASwriteOpener::cut>(o, call);
         if (o.cut && o.file_name) o.cut_characters();
         return TAKEN;
       },
       "cut this many characters from the end of the output names"},
      {{"-oforce", "", 0, ""}, set_to<&LASwriteOpener::force, true>,
       "keep a name made from the input that equals it (not temp.las)"},
      {{"-native", "", 0, ""}, set_to<&LASwriteOpener::native, true>, "VMB output by the current compressor (default)"},
      {{"-compatible", "", 0, ""}, set_to<&LASwriteOpener::native, false>,
       "VMB output by the older compressor (formats 0 to 5 only)"},
      {{"-stdout", "", 0, ""},
       [](LASwriteOpener& o, const LASoptionCall&) {
         o.use_stdout = true;
         o.use_nil = false;
         return TAKEN;
       },
       "write the output to the standard output"},
      {{"-nil", "", 0, ""},
       [](LASwriteOpener& o, const LASoptionCall&) {
         o.use_nil = true;
         o.use_stdout = false;
         return TAKEN;
       },
       "write no output, only count it"},
      {count_option("-chunk_size", "number_points"), set_count<&LASwriteOpener::chunk_size>,
       "points per chunk of VMB output (default 50000)"},
      {{"-oparse", "string", 1, "%s", 0, nullptr, nullptr, nullptr, false, nullptr, true},
       set_text<&LASwriteOpener::set_parse_string>, "text and VRML output: the fields of a line (xyz, xyzi, ...)"},
      {{"-osep", "separator", 1, "%s"}, set_text<&LASwriteOpener::set_separator>,
       "text output: the separator (comma, semicolon, tab, space, ...)"},
      // A finite number read whole; a colour scale must be above 0.
      {{"-oscale_rgb", "scale", 1, "%f", 0, nullptr, nullptr, nullptr, false, nullptr, true},
       [](LASwriteOpener& o, const LASoptionCall& call) {
         if (!(call.values[0].f32 > 0.0f)) {
           laserror("%s", call.invalid_message(0).c_str());
           return LASoptionResult::FAILED;
         }
         o.scale_rgb = call.values[0].f32;
         return TAKEN;
       },
       "text output: multiply the colours by this"},
      {{"-opts", "", 0, ""}, set_to<&LASwriteOpener::opts, true>, "text output as a PTS scan"},
      {{"-optx", "", 0, ""}, set_to<&LASwriteOpener::optx, true>, "text output as a PTX scan"},
      {count_option("-io_obuffer", "size"), set_count<&LASwriteOpener::io_obuffer_size>,
       "bytes written to an output file at once (default 262144)"},
  };
  // One option for each output format of the format table, then the others.
  static const std::vector<Row> rows = [&] {
    std::vector<Row> all;
    for (const LASformat& f : las_formats()) {
      if (f.option) all.push_back({{f.option, "", 0, ""}, choose_format, f.help});
    }
    all.insert(all.end(), std::begin(other_rows), std::end(other_rows));
    return all;
  }();
  return rows;
}

std::vector<std::pair<const LASoption*, const char*>> LASwriteOpener::option_help() {
  std::vector<std::pair<const LASoption*, const char*>> lines;
  for (const LASoptionRow<LASwriteOpener>& row : option_rows()) lines.emplace_back(&row.option, row.help);
  return lines;
}

bool LASwriteOpener::parse(int argc, char* argv[]) {
  const std::span<const LASoptionRow<LASwriteOpener>> rows = option_rows();
  for (int i = 1; i < argc; i++) {
    const char* word = argv[i];
    if (word[0] == '\0') continue;
    if (strcmp(word, "-h") == 0 || strcmp(word, "-help") == 0) return true;
    if (strcmp(word, "-hh") == 0) {
      LASMessage(INFO, usage_text().c_str(), '/', '/');
      LASMessage(INFO, "Output options\n%s", las_option_help_lines(option_help()).c_str());
      return true;
    }
    const LASoptionRow<LASwriteOpener>* row = las_find_option(rows, word);
    if (row == nullptr) continue;  // another parser's, or nobody's: the tool reports it
    if (las_run_option(*row, *this, i, argc, argv) == LASoptionResult::FAILED) return false;
  }
  // "-o dir/" would write the hidden file "dir/.las", and "-o dir" the file
  // "dir.las" beside the folder meant. Ended whatever the halting setting:
  // going on would write an output where none was asked for.
  if (typed_name && names_folder(*typed_name)) {
    LASMessage(ERROR, "'-o %s' names a folder, not an output file: give a folder with '-odir' (the outputs are then "
               "named after their inputs)", typed_name->c_str());
    byebye();
  }
  // Ended whatever the halting setting: going on would write a file whose
  // name says a format it is not in.
  if (file_name && !use_nil) {
    if (const LASformat* format = read_only_format(*file_name)) {
      LASMessage(ERROR, "%s", refused_name(*file_name, *format).c_str());
      byebye();
    }
  }
  // A file would be written and the standard output get nothing.
  if (use_stdout && file_name) {
    laserror("'-stdout' cannot be combined with '-o %s': give the output one way only", file_name->c_str());
    return false;
  }
  return true;
}

bool LASwriteOpener::names_folder(std::string name) const {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return true;
  // Where "-odir" puts the output, when given.
  if (directory) name = in_directory(*directory, name);
  struct stat info;
  return !name.empty() && stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void LASwriteOpener::set_parse_string(const char* text) { replace(parse_string, text); }

void LASwriteOpener::set_separator(const char* text) { replace(separator, text); }

// ------------------------------------------------------------------ option text

I32 LASwriteOpener::unparse(std::string& text) const {
  const size_t start = text.size();
  // The option of the format chosen; none for format 0, none chosen.
  if (format != FORMAT_DEFAULT) {
    if (const LASformat* chosen = las_output_format(format)) las_option_text(text, chosen->option);
  }
  if (!native) text += "-compatible ";
  if (chunk_size != 50000) text += "-chunk_size " + std::to_string(chunk_size) + " ";
  if (io_obuffer_size != 262144) text += "-io_obuffer " + std::to_string(io_obuffer_size) + " ";
  if (force) text += "-oforce ";
  if (use_nil) text += "-nil ";
  if (parse_string) {
    text += "-oparse ";
    append_quoted_option_value(text, *parse_string);
  }
  if (separator) {
    text += "-osep ";
    append_quoted_option_value(text, *separator);
  }
  if (scale_rgb != 1.0f) text += "-oscale_rgb " + option_text_f32(scale_rgb) + " ";
  if (opts) text += "-opts ";
  if (optx) text += "-optx ";
  return (I32)(text.size() - start);
}

// ------------------------------------------------------------------ formats

U32 LASwriteOpener::get_format() const {
  if (specified || !file_name) return format;
  if (const LASformat* named = format_named_by(*file_name)) return named->number;
  // A name without an extension of its own (a device, ".las" made of a blank
  // name) is written in the format held.
  if (extension_of(*file_name).empty()) return las_output_format(format) ? las_output_format(format)->number : format;
  return FORMAT_TXT;
}

bool LASwriteOpener::names_other_format(const std::string& name) const {
  const LASformat* named = format_named_by(name);
  return named && named != las_output_format(format);
}

const char* LASwriteOpener::get_format_name() const {
  const U32 f = get_format();
  if (f == FORMAT_JSON) return "json";
  return (f < 12) ? PELKARTS_FORMAT_NAMES[f] : "txt";
}

const char* LASwriteOpener::format_word() const { return las_output_extension(format); }

void LASwriteOpener::replace_extension(const char* word) {
  if (as_named) return;
  std::string name = *file_name;
  const size_t dot = last_dot(name);
  if (dot == std::string::npos) return;
  replace(file_name, name.substr(0, dot + 1) + word);
}

// ------------------------------------------------------------------ names

void LASwriteOpener::set_file_name(const char* name) {
  as_named = false;
  if (name == nullptr) {
    file_name.reset();
    return;
  }
  std::string text = name;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  as_named = written_directly(text);
  replace(file_name, text);

  // The name's whole extension chooses the format, text where it names none;
  // a format option chosen before it puts its own extension in place of one
  // that names another format, as it does after it. A name without an
  // extension gets the format's. A device or pipe keeps its name.
  if (!extension_of(text).empty()) {
    if (!specified) {
      const LASformat* named = format_named_by(text);
      format = named ? named->number : FORMAT_TXT;
    } else if (names_other_format(text)) {
      replace_extension(format_word());
    }
  } else if (!as_named) {
    if (text.empty() || text.back() != '.') text += '.';
    text += format_word();
    replace(file_name, text);
  }
  if (as_named) return;
  if (directory) add_directory();
  if (cut) cut_characters();
  if (appendix) add_appendix();
}

bool LASwriteOpener::set_directory(const char* dir) {
  if (dir == nullptr) {
    directory.reset();
    return true;
  }
  std::string text = dir;
  if (text.find_first_of(";\"") != std::string::npos) {
    LASMessage(WARNING,
               "specified '-odir' seems to contain a substring '\\\"' such\n\tas -odir \"D:\\\" or -odir "
               "\"..\\tiles\\\". this command will\n\tprobably fail. please use -odir \"D:\" or -odir "
               "\"..\\tiles\"\n\tinstead.");
  }
  if (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  replace(directory, text);
  if (file_name) add_directory();
  if (text.empty() || text.back() == ':') return true;
  struct stat info;
  return stat(text.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void LASwriteOpener::add_directory(const char* dir) {
  if (as_named) return;
  if (dir == nullptr) dir = text_of(directory);
  if (!file_name || dir == nullptr) return;
  replace(file_name, in_directory(dir, *file_name));
}

void LASwriteOpener::add_appendix(const char* text) {
  if (as_named) return;
  if (text == nullptr) text = text_of(appendix);
  if (!file_name || text == nullptr) return;
  std::string name = *file_name;
  size_t at = 0;
  for (size_t i = name.size(); i-- > 1;) {
    if (name[i] == '.' || is_separator(name[i])) {
      at = i;
      break;
    }
  }
  if (at && name[at] == '.')
    name.insert(at, text);
  else
    name += text;
  replace(file_name, name);
}

void LASwriteOpener::cut_characters() {
  if (as_named) return;
  if (!file_name || cut == 0) return;
  std::string name = *file_name;
  size_t dot = 0;
  for (size_t i = name.size(); i-- > 1;) {
    if (is_separator(name[i])) break;
    if (name[i] == '.') {
      dot = i;
      break;
    }
  }
  if (dot) {
    const size_t sep = last_separator(name.substr(0, dot));
    const size_t base_start = sep ? sep + 1 : 0;
    const size_t n = std::min<size_t>(cut, dot - base_start);
    name.erase(dot - n, n);
  } else {
    name.erase(name.size() - std::min<size_t>(cut, name.size()));
  }
  replace(file_name, name);
}

std::string LASwriteOpener::name_from_input(const char* input, I32 number) const {
  if (input == nullptr) return std::string("output.") + format_word();
  const std::string in = input;
  const size_t dot = last_dot(in);
  std::string base = (dot == std::string::npos) ? std::string() : in.substr(0, dot);
  if (cut) {
    base.erase(base.size() - std::min<size_t>(cut, base.size()));
    if (appendix) base += *appendix;
  } else if (appendix) {
    base += *appendix;
  } else if (!directory && number == -1) {
    base += "_1";
  }
  return base + '.' + format_word();
}

std::string LASwriteOpener::derived_file_name(const char* input) const {
  const std::string name = name_from_input(input, -1);
  return directory ? in_directory(*directory, name) : name;
}

bool LASwriteOpener::make_file_name(const char* input, I32 number) {
  // The input may be the held name itself, which changes below.
  const Text input_copy = input ? Text(input) : std::nullopt;
  input = text_of(input_copy);
  as_named = false;
  if (number < 0) {
    file_name.reset();
    replace(file_name, name_from_input(input, number));
  } else {
    if (input) {
      replace(file_name, input);
      cut_characters();
    } else if (!file_name) {
      replace(file_name, std::string("output_0000000.") + format_word());
    }
    std::string name = *file_name;
    size_t dot = last_dot(name);
    if (dot == std::string::npos) dot = name.size();
    U32 rest = (U32)number;
    for (size_t i = dot; i-- > 1 && name[i] >= '0' && name[i] <= '9';) {
      name[i] = (char)('0' + rest % 10);
      rest /= 10;
    }
    if (rest) LASMessage(WARNING, "file name number %d too big to store in '%s'. use more digits.", number, name.c_str());
    name = name.substr(0, dot) + '.' + format_word();
    replace(file_name, name);
  }
  if (directory) add_directory();
  return avoid_input_name(input);
}

bool LASwriteOpener::avoid_input_name(const char* input) {
  if (input == nullptr || force || !las_same_file(get_file_name(), input)) return true;
  // "temp" names the output in the working directory. A file there already
  // (another run's output, an earlier output of this run, or the input
  // itself) is never replaced by a name the user did not choose.
  const std::string name = std::string("temp.") + format_word();
  struct stat info;
  if (lstat(name.c_str(), &info) == 0) {
    file_name.reset();
    laserror(
        "generated output name '%s'\n\tidentical to input name. cannot change it to '%s'\n\tas that file "
        "exists already. use '-odir' or '-odix' to choose another name.",
        input, name.c_str());
    return false;
  }
  LASMessage(WARNING,
             "generated output name '%s'\n\tidentical to input name. changed to '%s'.\n\tyou can override this "
             "safety measure with '-oforce'.",
             input, name.c_str());
  replace(file_name, name);
  return true;
}

bool LASwriteOpener::writes_to(const char* name) const {
  if (use_nil || !file_name) return false;
  return las_same_file(file_name->c_str(), name);
}

bool LASwriteOpener::can_update_header() const {
  if (use_nil) return true;
  // A PTX header states its grid before the points, and the writer chooses
  // PTX or PTS by whether the points to come fill it: the count must be known.
  const ScanKind scan = scan_kind(opts, optx, file_name);
  if (format == FORMAT_TXT && scan.ptx && !scan.pts) return false;
  if (file_name) return las_is_file_output(file_name->c_str());
  return !use_stdout;
}

bool LASwriteOpener::needs_box_of_points(const LASheader* header) const {
  if (use_nil) return false;
  const LASformat* chosen = las_output_format(get_format());
  return chosen != nullptr && chosen->needs_box_of_points != nullptr && chosen->needs_box_of_points(header);
}

// ------------------------------------------------------------------ opening

U32 LASwriteOpener::compressor() const {
  const LASformat* chosen = las_output_format(format);
  if (chosen == nullptr || !chosen->compressed) return 0;
  return native ? 3u : 2u;
}

LASwriterArgs LASwriteOpener::writer_args() const {
  LASwriterArgs args;
  args.file_name = text_of(file_name);
  args.file = stdout;
  args.compressor = compressor();
  args.requested_version = requested_version;
  args.chunk_size = (I32)chunk_size;
  args.io_buffer_size = io_obuffer_size;
  args.parse_string = text_of(parse_string);
  args.separator = text_of(separator);
  const ScanKind scan = scan_kind(opts, optx, file_name);
  args.pts = scan.pts;
  args.ptx = scan.ptx;
  // Without "-osep", a CSV name gets commas and a TAB name tabs, which the
  // programs that open such files split by; PTS and PTX keep their spaces.
  if (!separator && !scan.pts && !scan.ptx) {
    if (named_as(file_name, "csv")) args.separator = "comma";
    if (named_as(file_name, "tab")) args.separator = "tab";
  }
  args.scale_rgb = scale_rgb;
  return args;
}

// "-nil" counts the bytes of a LAS stream, whatever the format.
LASwriter* LASwriteOpener::open_nil(const LASheader* header) const {
  const LASformat& las = *las_output_format(FORMAT_LAS);
  LASwriterArgs args = writer_args();
  args.nil = true;
  std::unique_ptr<LASwriter> writer = las.open_writer(header, args);
  if (!writer) {
    laserror("cannot open %s to NULL", las.writer_word);
    return nullptr;
  }
  return writer.release();
}

LASwriter* LASwriteOpener::open(const LASheader* header) {
  if (use_nil) return open_nil(header);
  if (!file_name && !use_stdout) {
    laserror("no laswriter output specified");
    return nullptr;
  }
  // x.lay and x.lax are the layer file and the index of x.las: points
  // written under such a name would destroy them.
  static const struct {
    const char* extension;
    const char* files;
  } SIDE_FILES[] = {{".lay", "layer"}, {".lax", "index"}};
  for (const auto& side : SIDE_FILES) {
    if (!file_name || !StringEndsWith(*file_name, side.extension)) continue;
    laserror("cannot write points to '%s': '%s' names the %s files of point files", file_name->c_str(),
             side.extension, side.files);
    return nullptr;
  }
  if (const LASformat* format = file_name ? read_only_format(*file_name) : nullptr) {
    laserror("%s", refused_name(*file_name, *format).c_str());
    return nullptr;
  }
  // The format the options and the name chose: a name ending in ".Las" was
  // taken as text by set_file_name, and text it is.
  const LASformat* chosen = las_output_format(format);
  if (chosen == nullptr || chosen->open_writer == nullptr) {
    laserror("unknown format %d", format);
    return nullptr;
  }
  if (file_name && !specified && format == FORMAT_TXT) {
    const std::string extension = extension_of(*file_name);
    if (!extension.empty() && las_output_format_of_extension(extension.c_str()) == nullptr) {
      LASMessage(WARNING, "extension '%s' of output file '%s' names no output format. writing points as text",
                 extension.c_str(), file_name->c_str());
    }
  }
  std::unique_ptr<LASwriter> writer = chosen->open_writer(header, writer_args());
  if (writer) return writer.release();
  if (file_name) {
    laserror("cannot open %s with file name '%s'", chosen->writer_word, file_name->c_str());
  } else {
    laserror("cannot open %s to stdout", chosen->writer_word);
  }
  return nullptr;
}
