// Banner and standard options shared by the suite's tools.
#include "tool/lasUtil_full.hpp"

#include <cstdlib>
#include <cstring>

#include "core/lasoption.hpp"

void Pelkart::lastitle(LAS_MESSAGE_TYPE level, const std::string& extra) {
  if (title_printed) return;
  LASMessage(level, "Pelkarts %s (by " PELKARTS_SUPPORT_ADDRESS ") version %d%s\n", name.c_str(),
             PELKARTS_BUILD_NUMBER, extra.c_str());
  title_printed = (level >= get_message_log_level());
}

namespace {

using StandardRow = LASoptionRow<Pelkart>;
constexpr LASoptionResult TAKEN = LASoptionResult::TAKEN;

// ------------------------------------------------------------------ message levels

// "-v" never raises the level: after "-vv" it keeps VERY_VERBOSE.
LASoptionResult set_verbose(Pelkart&, const LASoptionCall&) {
  if (get_message_log_level() > VERBOSE) set_message_log_level(VERBOSE);
  return TAKEN;
}

template <LAS_MESSAGE_TYPE level>
LASoptionResult set_level(Pelkart&, const LASoptionCall&) {
  set_message_log_level(level);
  return TAKEN;
}

LASoptionResult ignore_errors(Pelkart&, const LASoptionCall&) {
  halt_on_error(false);
  return TAKEN;
}

LASoptionResult set_force(Pelkart& tool, const LASoptionCall&) {
  tool.force = true;
  return TAKEN;
}

LASoptionResult show_log_stats(Pelkart&, const LASoptionCall&) {
  print_log_stats(true);
  return TAKEN;
}

// The log levels come apart from the other message options: they may be
// applied before any parser speaks, while halting stays on until the
// converter and the openers have read their options.
const StandardRow LOG_LEVEL_OPTIONS[] = {
    {{"-v", "", 0, ""}, set_verbose, "more messages: what each pass does"},
    {{"-verbose", "", 0, ""}, set_verbose, "the same as -v"},
    {{"-vv", "", 0, ""}, set_level<VERY_VERBOSE>, "even more messages"},
    {{"-very_verbose", "", 0, ""}, set_level<VERY_VERBOSE>, "the same as -vv"},
    {{"-quiet", "", 0, ""}, set_level<QUIET>, "no messages (the exit code still tells)"},
    {{"-silent", "", 0, ""}, set_level<WARNING>, "warnings and errors only"},
};

const StandardRow LEVEL_OPTIONS[] = {
    {{"-errors_ignore", "", 0, ""}, ignore_errors, "go on after an error where the run can"},
    {{"-force", "", 0, ""}, set_force, "go on after serious warnings while parsing"},
    {{"-print_log_stats", "", 0, ""}, show_log_stats, "report the message counts at the end"},
};

// ------------------------------------------------------------------ standard options

// "-h", "-help" and "-hh"; the extended help of the framework parsers has
// already been shown for "-hh", so only the others point to it.
[[noreturn]] LASoptionResult show_help(Pelkart& tool, const LASoptionCall& call) {
  tool.lastitle(INFO);
  tool.usage();
  if (strcmp(call.typed, "-hh") != 0) {
    LASMessage(INFO, "use '-hh' or see %s_README.md to get extended help\n", tool.name.c_str());
  }
  byebye();
}

[[noreturn]] LASoptionResult show_version(Pelkart& tool, const LASoptionCall&) {
  tool.lastitle(INFO);
  byebye();
}

LASoptionResult ignore_gui(Pelkart&, const LASoptionCall&) {
  LASMessage(WARNING, "not compiled with GUI support. ignoring '-gui' ...");
  return TAKEN;
}

// The count is read whole and must name at least one process: "4x", "0",
// "-1" or a count beyond 32 bits would otherwise start a number of processes
// nobody asked for. A child never gets "-cores".
LASoptionResult set_cores(Pelkart& tool, const LASoptionCall& call) {
  const char* text = call.values[0].text;
  I32 value;
  if (las_read_i32(text, &value) && value >= 1) {
    tool.cores = (U32)value;
    return TAKEN;
  }
  char* end;
  strtoll(text, &end, 10);
  if (end != text && *end == '\0') {
    laserror("'%s' needs a number of processes from 1 to %d but '%s' is none", call.typed, I32_MAX, text);
  } else {
    laserror("cannot understand argument '%s' for '%s'", text, call.typed);
  }
  return LASoptionResult::FAILED;
}

LASoptionResult set_cpu64(Pelkart& tool, const LASoptionCall&) {
  tool.cpu64 = true;
  return TAKEN;
}

// Help and version end the run where they stand; "-gui" only warns and, like
// the message levels, stays on the command line that children get.
const StandardRow KEPT_OPTIONS[] = {
    {{"-h", "", 0, ""}, show_help, "examples of use"},
    {{"-hh", "", 0, ""}, show_help, "every option: these, then the framework's"},
    {{"-help", "", 0, ""}, show_help, "the same as -h"},
    {{"-version", "", 0, ""}, show_version, "the banner with the build number"},
    {{"-gui", "", 0, ""}, ignore_gui, "ignored with a warning (no graphical interface)"},
};

// Taken by this process and emptied: the multi-process runner gives each
// child its own share.
const StandardRow EMPTIED_OPTIONS[] = {
    {{"-cores", "number", 1, "%s"},
     set_cores,
     "thin files in this many processes (not with -merged)"},
    {{"-cpu64", "", 0, ""}, set_cpu64, "run the work in child processes, one at a time"},
};

}  // namespace

std::vector<std::span<const LASoptionRow<Pelkart>>> pelkart_standard_option_rows() {
  return {LOG_LEVEL_OPTIONS, LEVEL_OPTIONS, KEPT_OPTIONS, EMPTIED_OPTIONS};
}

bool Pelkart::parse_pre(int& i, bool apply) {
  if (parse_log_level(i, apply)) return true;
  const StandardRow* row = las_find_option<Pelkart>(LEVEL_OPTIONS, argv[i]);
  if (row == nullptr) return false;
  if (apply) las_run_option(*row, *this, i, argc, argv, false);
  return true;
}

bool Pelkart::parse_log_level(int& i, bool apply) {
  const StandardRow* row = las_find_option<Pelkart>(LOG_LEVEL_OPTIONS, argv[i]);
  if (row == nullptr) return false;
  if (apply) las_run_option(*row, *this, i, argc, argv, false);
  return true;
}

bool Pelkart::parse_base(int& i) {
  const StandardRow* row = las_find_option<Pelkart>(KEPT_OPTIONS, argv[i]);
  const bool emptied = row == nullptr;
  if (emptied) row = las_find_option<Pelkart>(EMPTIED_OPTIONS, argv[i]);
  if (row == nullptr) return false;
  // A missing or unreadable value shows the usage and ends the run, even
  // with halting on errors off.
  if (las_run_option(*row, *this, i, argc, argv, emptied) == LASoptionResult::FAILED) {
    usage();
    byebye();
  }
  return true;
}
