// Program entry of voxsifter: argument passes in their fixed order, banner,
// the checks before any work, the per-file loop and the end of the run.
#include "tool/voxsifter.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "io/lasreadermerged.hpp"
#include "tool/pelkarts_multi_core.hpp"
#include "tool/pelkarts_multi_core_linux.hpp"
#include "tool/voxsifter_driver.hpp"
#include "tool/voxsifter_multi_core.hpp"

void Pelkart_voxsifter::usage() {
  fputs(
      "usage:\n"
      "voxsifter -i in.vmb -o out.vmb\n"
      "voxsifter -i in.vmb -every_nth 100 -o out.vmb\n"
      "voxsifter -i in.vmb -random_nth 100 -o out.vmb\n"
      "voxsifter -i in.vmb -step 2 -flatten_points -o out.vmb\n"
      "voxsifter -i in.vmb -step 3 -o out.vmb\n"
      "voxsifter -i in.vmb -use_cell_center -o out.vmb\n"
      "voxsifter -i in.vmb -step 2 -step_z 1 -o out.vmb\n"
      "voxsifter -i in.vmb -step 2 -step_z 1 -highest -o out.vmb\n"
      "voxsifter -h\n",
      stderr);
}

// The tool's own options for "-hh", one line each, made from the rows the
// parsers read so that the list cannot leave one out. A word with two rows
// ("-ilay") is listed once. The input options of runs over several files
// follow them: the framework's help shows them only in examples, if at all.
template <class Owner>
static void add_help_lines(std::vector<std::pair<std::string, const char*>>& lines,
                           std::span<const LASoptionRow<Owner>> rows) {
  for (size_t k = 0; k < rows.size(); k++) {
    const auto earlier = rows.first(k);
    const bool listed = std::any_of(earlier.begin(), earlier.end(), [&](const LASoptionRow<Owner>& other) {
      return strcmp(other.option.name, rows[k].option.name) == 0;
    });
    if (!listed) lines.emplace_back(las_option_synopsis(rows[k].option), rows[k].help ? rows[k].help : "");
  }
}

static void print_own_options() {
  std::vector<std::pair<std::string, const char*>> tool_lines;
  add_help_lines<VoxsifterOptions>(tool_lines, voxsifter_option_rows());
  for (const auto& [option, help] : LASreadOpener::several_files_help()) {
    tool_lines.emplace_back(las_option_synopsis(*option), help);
  }
  std::vector<std::pair<std::string, const char*>> standard_lines;
  for (std::span<const LASoptionRow<Pelkart>> rows : pelkart_standard_option_rows()) {
    add_help_lines<Pelkart>(standard_lines, rows);
  }
  size_t width = 0;
  for (const auto* lines : {&tool_lines, &standard_lines}) {
    for (const auto& line : *lines) width = std::max(width, line.first.size());
  }
  const auto print = [width](const char* title, const std::vector<std::pair<std::string, const char*>>& lines) {
    fprintf(stderr, "%s\n", title);
    for (const auto& [synopsis, help] : lines) fprintf(stderr, "  %-*s  %s\n", (int)width, synopsis.c_str(), help);
  };
  print("Options of voxsifter", tool_lines);
  print("Options of every Pelkarts tool", standard_lines);
}

// Reads one answer of the terminal prompt; the line end is removed only when
// it is there, so an empty or unreadable answer gives an empty name.
static std::string read_prompt_line() {
  char line[256];
  if (!fgets(line, sizeof(line), stdin)) return "";
  size_t length = strlen(line);
  if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
  if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
  return line;
}

// The notice that layer files are a prototype; silent only at level QUIET.
static void LayInfo() {
  if (get_message_log_level() > FATAL_ERROR) return;
  fputs(
      "WARNING: do not expect LAY files to work across different versions\n"
      "         of Pelkarts because the development of change layers is still\n"
      "         not completed. this is just an awesome prototype as proof\n"
      "         of concept. we continue to gather community input ... (-;\n",
      stderr);
}

// No arguments: the input and output names are asked for at the terminal.
static void ask_for_files(VoxsifterRun& run) {
  wait_on_exit(true);
  fprintf(stderr, "%s is better run in the command line\n", run.tool.argv[0]);
  fprintf(stderr, "enter input file: ");
  std::string input = read_prompt_line();
  run.lasreadopener.set_file_name(input.c_str());
  fprintf(stderr, "enter output file: ");
  std::string output = read_prompt_line();
  run.laswriteopener.set_file_name(output.c_str());
}

// The framework's parsers take (empty) their options first. Before them a
// dash typed as the byte 0x96 becomes '-', and with layer output the command
// line is kept as typed for the layer.
static void parse_framework_options(VoxsifterRun& run, int argc, char* argv[]) {
  bool layer_output = false;
  for (int i = 1; i < argc; i++) {
    if ((unsigned char)argv[i][0] == 0x96) argv[i][0] = '-';
    if (strncmp(argv[i], "-olay", 5) == 0) layer_output = true;
  }
  if (layer_output) {
    run.has_layer_description = true;
    for (int i = 0; i < argc; i++) {
      if (i > 0) run.layer_description += ' ';
      run.layer_description += argv[i];
    }
  }
  // The log levels hold for what the parsers say ("-v" shows the
  // converter's "using ..." lines, "-quiet" hides its errors); halting is
  // not changed before they have read their options.
  for (int i = 1; i < argc; i++) run.tool.parse_log_level(i, true);
  run.geoprojectionconverter.parse(argc, argv);
  // The extended help lists the tool's own options first, then the
  // converter's with the framework's.
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "-help") == 0) break;
    if (strcmp(argv[i], "-hh") == 0) {
      print_own_options();
      run.geoprojectionconverter.usage();
      break;
    }
  }
  run.lasreadopener.parse(argc, argv, true);
  std::vector<bool> left(argc);
  for (int i = 1; i < argc; i++) left[i] = argv[i][0] != '\0';
  run.laswriteopener.parse(argc, argv);
  for (int i = 1; i < argc; i++) run.point_output_options = run.point_output_options || (left[i] && argv[i][0] == '\0');
}

// Message options first, wherever they stand, so that they hold for the
// banner and every message after it; the log levels are set already.
static void set_message_levels(Pelkart& tool) {
  for (int i = 1; i < tool.argc; i++) {
    if (tool.argv[i][0] == '\0') continue;
    if (!tool.parse_log_level(i, false)) tool.parse_pre(i, true);
  }
}

// What the framework left: the tool's own options, then the standard ones
// (help and version end the run where they stand), then the message levels
// taken already; anything else is not understood.
static void parse_tool_options(VoxsifterRun& run) {
  Pelkart_voxsifter& tool = run.tool;
  for (int i = 1; i < tool.argc; i++) {
    if (tool.argv[i][0] == '\0') continue;
    if (parse_tool_option(run.options, tool.argc, tool.argv, i)) continue;
    if (tool.parse_base(i)) continue;
    if (tool.parse_pre(i, false)) continue;
    laserror("cannot understand argument '%s'. use '-h' or see %s_README.md to get help.", tool.argv[i],
             tool.name.c_str());
  }
  tool.after_parse();
  if (!tool.force && lasmessage_cnt[SERIOUS_WARNING] > 0) byebye();
}

static void check_layer_options(const VoxsifterRun& run) {
  const VoxsifterOptions& options = run.options;
  if (options.ilay || options.olay) LayInfo();
  // Several files read as one have no layer file of their own: the layers
  // would be read from, or written beside, the first file only, and describe
  // the points of all of them. Ended whatever the halting setting, as
  // going on would write such a layer file or points changed by one.
  if ((options.ilay || options.olay) && run.lasreadopener.is_merged() &&
      run.lasreadopener.get_file_name_number() > 1) {
    LASMessage(ERROR, "merged input and '%s' cannot currently be combined.", options.ilay ? "-ilay" : "-olay");
    byebye();
  }
  if (options.ilay) {
    // These two end the run whatever the halting setting.
    if (run.lasreadopener.is_buffered()) {
      LASMessage(ERROR, "on-the-fly buffering and '-ilay' cannot currently be combined.");
      byebye();
    }
    if (run.lasreadopener.is_piped()) {
      LASMessage(ERROR, "cannot use '-ilay' for piped input");
      byebye();
    }
  }
  if (options.olay && run.lasreadopener.is_inside()) {
    laserror("inside queries and '-olay' cannot currently be combined.");
  }
  // The layer file lies beside a named point file: piped input has none.
  if (options.olay && run.lasreadopener.is_piped()) laserror("cannot use '-olay' for piped input");
  // Layer output writes no points: a pipe fed by "-stdout" would get none,
  // and the other output options have nothing to act on.
  if (options.olay && run.laswriteopener.get_use_stdout()) {
    laserror("'-stdout' cannot be combined with '-olay': layers are written into the layer file and no points to "
             "the standard output");
  }
  if (options.olay && run.point_output_options) {
    LASMessage(WARNING, "point output options are ignored when layers are written with '-olay'");
  }
}

// An n-th mode beside a voxel rule or the other n-th mode would leave one of
// them unused without a word. Several voxel rules alone are refused per file
// with the list of every rule.
static void check_selection(const VoxsifterOptions& options) {
  if (!options.every_nth && !options.random_nth) return;
  const char* nth = options.every_nth ? "-every_nth" : "-random_nth";
  for (const char* other : options.selection_options()) {
    if (strcmp(other, nth) == 0) continue;
    laserror("'%s' and '%s' cannot be combined: only one selection option may be given", other, nth);
    return;
  }
}

// Standard input and named inputs together: one of them would be left unread.
static void check_input_sources(const VoxsifterRun& run) {
  const LASreadOpener& lasreadopener = run.lasreadopener;
  if (lasreadopener.is_stdin() && lasreadopener.get_file_name_number() > 0) {
    laserror("'-stdin' cannot be combined with input files such as '%s': give the input one way only",
             lasreadopener.get_file_name(0));
  }
}

// Each input not merged gives an output of its own: written one after the
// other to the standard output, they would make one stream in which every
// reader sees the first output only. Ended whatever the halting setting, as
// going on would write that stream; over several cores as well.
static void check_one_output_to_stdout(const VoxsifterRun& run) {
  const LASreadOpener& lasreadopener = run.lasreadopener;
  const U32 inputs = lasreadopener.get_file_name_number();
  if (!run.laswriteopener.get_use_stdout() || lasreadopener.is_merged() || inputs < 2) return;
  LASMessage(ERROR,
             "'-stdout' cannot be combined with %u input files without '-merged': a reader of the stream would see "
             "the points of '%s' only. give '-merged' for one output of them all",
             inputs, lasreadopener.get_file_name(0));
  byebye();
}

// Inputs read one after the other: one that does not exist, or a folder
// (a "tiles/*" that matches one), would end the run after the outputs of
// those before it were written (a forgotten "-o" makes the output name an
// input). Checked by name only, so that a named pipe is not opened before its
// turn; before the runner over several cores too. Merged inputs, and the
// neighbours of a single input, are all opened before anything is written;
// with halting off the run goes on past each input as it comes.
static void check_inputs_exist(const VoxsifterRun& run) {
  const LASreadOpener& lasreadopener = run.lasreadopener;
  if (!do_halt_on_error() || lasreadopener.is_merged() || lasreadopener.get_file_name_number() < 2) return;
  const auto exists = [](const char* name) {
    struct stat info;
    if (stat(name, &info) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
      las_refuse_folder(name);
      return;
    }
    laserror("input file '%s' does not exist", name);
  };
  for (U32 i = 0; i < lasreadopener.get_file_name_number(); i++) exists(lasreadopener.get_file_name(i));
}

// Outputs of inputs read one after the other: one that would land on an
// input, or on the output of an input before it (two inputs of one name into
// one "-odir"), is refused before the first is written, with the messages
// and the names the runner over several cores refuses the same with. With
// halting off each such input is refused in its turn, the others written.
static void check_outputs_apart(const VoxsifterRun& run) {
  const LASreadOpener& lasreadopener = run.lasreadopener;
  const LASwriteOpener& laswriteopener = run.laswriteopener;
  const U32 inputs = lasreadopener.get_file_name_number();
  if (!do_halt_on_error() || run.options.olay || lasreadopener.is_merged() || inputs < 2) return;
  if (laswriteopener.get_use_stdout() || laswriteopener.get_use_nil()) return;
  std::vector<PelkartsJob> jobs(inputs);
  for (U32 k = 0; k < inputs; k++) jobs[k].input = lasreadopener.get_file_name(k);
  jobs[0].named_output = laswriteopener.get_file_name() != nullptr;
  PelkartsJobSettings settings;
  settings.argc = run.tool.argc;
  settings.argv = run.tool.argv;
  pelkarts_refuse_colliding_outputs(jobs, settings, lasreadopener, laswriteopener);
}

// A vertical datum is written among the keys of a horizontal projection.
// Keys of a vertical datum alone would replace the input's own keys (and
// their horizontal system) with a directory that has none, so none are
// written; the user hears so rather than finding nothing in the output.
static void check_vertical_alone(const VoxsifterRun& run) {
  const GeoProjectionConverter& geo = run.geoprojectionconverter;
  if (geo.vertical_geokey == 0 || geo.has_projection(true)) return;
  LASMessage(WARNING, "vertical datum %d is not written: keys are written only with a horizontal projection",
             (int)geo.vertical_geokey);
}

// "-o" names the output of the first input only; where the others go is said
// once, before any of them is written (by this process or its children).
static void say_where_outputs_go(const VoxsifterRun& run) {
  const LASreadOpener& lasreadopener = run.lasreadopener;
  const LASwriteOpener& laswriteopener = run.laswriteopener;
  if (run.options.olay || lasreadopener.is_merged() || !laswriteopener.writes_file()) return;
  const U32 inputs = lasreadopener.get_file_name_number();
  if (inputs < 2) return;
  const char* second = lasreadopener.get_file_name(1);
  LASMessage(WARNING,
             "'-o' names the output of the first input only: the other %u outputs are named after their inputs, "
             "'%s' for '%s' ...",
             inputs - 1, laswriteopener.derived_file_name(second).c_str(), second);
}

// Where layer output goes: layers read are appended to in their own directory.
static const char* layer_output_directory(const VoxsifterOptions& options) {
  return options.ilay ? options.ilay_directory : options.olay_directory;
}

// Several input files over several cores, or the 64-bit hand-off, go to the
// multi-process runner, which ends the run; otherwise this process goes on.
static void hand_off_to_cores(VoxsifterRun& run) {
  Pelkart_voxsifter& tool = run.tool;
  LASreadOpener& lasreadopener = run.lasreadopener;
  const char* layer_directory = layer_output_directory(run.options);
  if (tool.cores > 1) {
    if (lasreadopener.is_stdin()) {
      LASMessage(WARNING, "using stdin. ignoring '-cores %d' ...", (int)tool.cores);
    } else if (lasreadopener.get_file_name_number() < 2) {
      LASMessage(WARNING, "only %u input file(s). ignoring '-cores %d' ...", lasreadopener.get_file_name_number(),
                 (int)tool.cores);
    } else if (lasreadopener.is_merged()) {
      LASMessage(WARNING, "input files merged on-the-fly. ignoring '-cores %d' ...", (int)tool.cores);
    } else {
      voxsifter_multi_core(tool.argc, tool.argv, run.geoprojectionconverter, lasreadopener, run.laswriteopener,
                           tool.cores, tool.cpu64, layer_directory);
    }
  }
  if (tool.cpu64) {
    voxsifter_multi_core(tool.argc, tool.argv, run.geoprojectionconverter, lasreadopener, run.laswriteopener, 1, true,
                         layer_directory);
  }
}

static void check_input_and_output(VoxsifterRun& run) {
  const LASreadOpener& lasreadopener = run.lasreadopener;
  const LASwriteOpener& laswriteopener = run.laswriteopener;
  if (!lasreadopener.active()) laserror("no input specified");
  // Output that cannot be corrected afterwards gets its true header before
  // the points (the driver counts the survivors first): nothing to warn of
  // here. The writer warns when the points written then differ from it.
  if (lasreadopener.get_file_name() && laswriteopener.get_file_name() &&
      strcmp(lasreadopener.get_file_name(), laswriteopener.get_file_name()) == 0) {
    laserror("input and output file name are identical");
    run.identical_reported = true;
  }
}

// What every file of the run shares: the GeoKeys of a projection given on
// the command line, and the files no output may land on.
static void prepare_files(VoxsifterRun& run) {
  if (run.geoprojectionconverter.has_projection(true)) {
    run.geo_keys_obtained = run.geoprojectionconverter.get_geo_keys_from_projection(
        run.number_of_keys, &run.geo_keys, run.num_geo_double_params, &run.geo_double_params, true);
  }
  LASreadOpener& lasreadopener = run.lasreadopener;
  for (U32 i = 0; i < lasreadopener.get_file_name_number(); i++) run.inputs.add(lasreadopener.get_file_name(i));
  for (U32 i = 0; i < lasreadopener.get_neighbor_file_name_number(); i++) {
    run.inputs.add(lasreadopener.get_neighbor_file_name(i));
  }
}

// Layer output of several inputs: those whose layer file another input
// shares, or would be an input, are refused before any layer file is
// written, as over several cores; each refused input is left out.
static std::vector<bool> refuse_colliding_layer_files(const VoxsifterRun& run) {
  const LASreadOpener& lasreadopener = run.lasreadopener;
  if (!run.options.olay || lasreadopener.is_merged() || lasreadopener.get_file_name_number() < 2) return {};
  return voxsifter_refused_layer_files(lasreadopener, layer_output_directory(run.options));
}

static void thin_every_file(VoxsifterRun& run, const std::vector<bool>& refused) {
  LASreadOpener& lasreadopener = run.lasreadopener;
  const F64 start_time = voxsifter_seconds();

  while (lasreadopener.active()) {
    const U32 current = lasreadopener.get_file_name_current();
    if (current < refused.size() && refused[current]) {
      lasreadopener.skip_file_name();
      continue;
    }
    const bool from_stdin = lasreadopener.is_stdin();
    voxsifter_thin_next_file(run);
    // An opener that took no input would offer the same one forever.
    if (lasreadopener.get_file_name_current() == current && lasreadopener.is_stdin() == from_stdin) break;
  }

  if (lasreadopener.get_file_name_number() > 1 && !lasreadopener.is_merged()) {
    LASMessage(INFO, "done with all files. total time for %u files %g sec.", lasreadopener.get_file_name_number(),
               voxsifter_seconds() - start_time);
  }
}

void voxsifter_main(int argc, char* argv[]) {
  // A child of a run over several cores ends with the run.
  pelkarts_follow_runner();
  VoxsifterRun run;
  run.tool.argc = argc;
  run.tool.argv = argv;
  run.tool.name = "voxsifter";

  if (argc == 1) {
    ask_for_files(run);
  } else {
    parse_framework_options(run, argc, argv);
  }
  set_message_levels(run.tool);
  run.tool.lastitle(VERBOSE);
  parse_tool_options(run);
  check_layer_options(run);
  check_selection(run.options);
  check_input_sources(run);
  check_one_output_to_stdout(run);
  check_inputs_exist(run);
  check_vertical_alone(run);
  say_where_outputs_go(run);
  hand_off_to_cores(run);
  check_input_and_output(run);
  check_outputs_apart(run);
  prepare_files(run);
  thin_every_file(run, refuse_colliding_layer_files(run));
  byebye();
}
