// Message counting, filtering, formatting and the process end. Plain globals: the
// process is single-threaded and child processes have their own copies.
#include "core/lasmessage.hpp"

#include "core/mydefs.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

uint64_t lasmessage_cnt[8] = {0, 0, 0, 0, 0, 0, 0, 0};

typedef void (*LASMessageHandler)(LAS_MESSAGE_TYPE type, const char* text, void* user_data);

static LAS_MESSAGE_TYPE las_message_level = INFO;
static LASMessageHandler message_handler = las_default_message_handler;
static void* message_user_data = nullptr;
static bool halt_on_error_ = true;
static bool print_log_stats_ = false;
static bool wait_on_exit_ = false;

static const int MESSAGE_BUFFER_SIZE = 8192;
// Room beyond the text for the quoted name of the input a message is about.
static const size_t NAME_ROOM = 4096 + 8;

// The input that warnings and errors are about (LASmessageInput), and the
// warnings shown for it so far, with the input named in each.
static const char* message_input = nullptr;
static std::set<std::string>* input_warnings_shown = nullptr;

static void format_text(char* buffer, const char* format, va_list args) {
  int needed = vsnprintf(buffer, MESSAGE_BUFFER_SIZE, format, args);
  if (needed < 0) {
    buffer[0] = '\0';
  } else if (needed >= MESSAGE_BUFFER_SIZE) {
    fprintf(stderr, "INTERNAL: message cropped from %d to %d chars\n", needed, MESSAGE_BUFFER_SIZE);
  } else {
    size_t len = strlen(buffer);
    while (len > 0 && buffer[len - 1] == '\n') buffer[--len] = '\0';
  }
}

// Whether `text` holds `name` between single quotes.
static bool names_input(const char* text, const char* name) {
  const size_t length = strlen(name);
  for (const char* at = strchr(text, '\''); at != nullptr; at = strchr(at + 1, '\'')) {
    if (strncmp(at + 1, name, length) == 0 && at[1 + length] == '\'') return true;
  }
  return false;
}

// A message about an input names it: the text goes into `named` with
// " for 'name'" before a closing full stop (not before an ellipsis), unless
// it names the input already.
static void name_input(const char* text, char* named, size_t size) {
  size_t at = strlen(text);
  if (names_input(text, message_input)) {
    snprintf(named, size, "%s", text);
    return;
  }
  if (at >= 2 && text[at - 1] == '.' && text[at - 2] != '.') at--;
  snprintf(named, size, "%.*s for '%s'%s", (int)at, text, message_input, text + at);
}

// Whether a message about the input is shown: a warning shown before for it
// is not. One that cannot be remembered, memory having run out, is shown.
static bool first_shown(LAS_MESSAGE_TYPE type, const char* text) {
  if (type != WARNING && type != SERIOUS_WARNING) return true;
  try {
    return input_warnings_shown->insert(text).second;
  } catch (const std::bad_alloc&) {
    return true;
  }
}

// Asks for no memory: a message must get out where memory has run out, and
// that is often what it tells.
static void las_message_va(LAS_MESSAGE_TYPE type, const char* format, va_list args) {
  char buffer[MESSAGE_BUFFER_SIZE];
  if (message_input && type >= WARNING && type <= FATAL_ERROR) {
    format_text(buffer, format, args);
    char named[MESSAGE_BUFFER_SIZE + NAME_ROOM];
    name_input(buffer, named, sizeof(named));
    if (!first_shown(type, named)) return;
    lasmessage_cnt[type]++;
    if (type >= las_message_level) message_handler(type, named, message_user_data);
    return;
  }
  if (type >= DEBUG && type <= FATAL_ERROR) lasmessage_cnt[type]++;
  if (type < las_message_level) return;  // hidden: counted, never formatted
  format_text(buffer, format, args);
  message_handler(type, buffer, message_user_data);
}

LASmessageInput::LASmessageInput(const char* name, std::set<std::string>& shown)
    : previous_name(message_input), previous_shown(input_warnings_shown) {
  if (name == nullptr) return;
  message_input = name;
  input_warnings_shown = &shown;
}

LASmessageInput::~LASmessageInput() {
  message_input = previous_name;
  input_warnings_shown = previous_shown;
}

void LASMessage(LAS_MESSAGE_TYPE type, const char* format, ...) {
  va_list args;
  va_start(args, format);
  las_message_va(type, format, args);
  va_end(args);
}

void laserror(const char* format, ...) {
  va_list args;
  va_start(args, format);
  las_message_va(ERROR, format, args);
  va_end(args);
  if (do_halt_on_error()) byebye();
}

void set_message_log_level(LAS_MESSAGE_TYPE level) {
  if (level == las_message_level) return;
  las_message_level = level;
  LASMessage(VERY_VERBOSE, "Log level [%s]", las_message_type_string(level));
}

LAS_MESSAGE_TYPE get_message_log_level() { return las_message_level; }

const char* las_message_type_string(LAS_MESSAGE_TYPE type) {
  switch (type) {
    case DEBUG: return "DEBUG";
    case VERY_VERBOSE: return "VERY_VERBOSE";
    case VERBOSE: return "VERBOSE";
    case INFO: return "INFO";
    case WARNING: return "WARNING";
    case SERIOUS_WARNING: return "SERIOUS_WARNING";
    case ERROR: return "ERROR";
    case FATAL_ERROR: return "FATAL_ERROR";
    case QUIET: return "QUIET";
  }
  return "?";
}

void format_message(std::string& text, unsigned indent, bool append_newline) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\t') {
      out += '\n';
      out.append(indent, ' ');
      i++;
    } else {
      out += text[i];
    }
  }
  if (append_newline) out += '\n';
  text.swap(out);
}

void las_default_message_handler(LAS_MESSAGE_TYPE type, const char* text, void* /*user_data*/) {
  const char* prefix = nullptr;
  switch (type) {
    case WARNING: prefix = "WARNING: "; break;
    case SERIOUS_WARNING: prefix = "SERIOUS WARNING: "; break;
    case ERROR: prefix = "ERROR: "; break;
    case FATAL_ERROR: prefix = "FATAL ERROR: "; break;
    default: break;
  }
  // The whole message in one write, so that the lines of child processes
  // sharing the stream do not cut into each other; laid out on the stack,
  // as memory may have run out. Only a message longer than the buffer is
  // written in parts.
  char line[2 * MESSAGE_BUFFER_SIZE];
  size_t used = 0;
  auto put = [&](const char* bytes, size_t count) {
    while (count > 0) {
      if (used == sizeof(line)) {
        fwrite(line, 1, used, stderr);
        used = 0;
      }
      const size_t part = std::min(count, sizeof(line) - used);
      memcpy(line + used, bytes, part);
      used += part;
      bytes += part;
      count -= part;
    }
  };
  if (prefix) {
    const size_t indent = strlen(prefix);
    static const char blanks[] = "                    ";
    put(prefix, indent);
    for (const char* at = text; *at; at++) {
      if (at[0] == '\n' && at[1] == '\t') {
        put("\n", 1);
        put(blanks, indent);
        at++;
      } else {
        put(at, 1);
      }
    }
  } else {
    put(text, strlen(text));
  }
  put("\n", 1);
  fwrite(line, 1, used, stderr);
}

void las_support_contact() { LASMessage(INFO, "\tcontact " PELKARTS_SUPPORT_ADDRESS " for support"); }

void halt_on_error(bool on) { halt_on_error_ = on; }
bool do_halt_on_error() { return halt_on_error_; }
void print_log_stats(bool on) { print_log_stats_ = on; }
void wait_on_exit(bool on) { wait_on_exit_ = on; }

int las_exit_code() {
  if (lasmessage_cnt[FATAL_ERROR]) return 4;
  if (lasmessage_cnt[ERROR]) return 3;
  if (lasmessage_cnt[SERIOUS_WARNING]) return 2;
  if (lasmessage_cnt[WARNING]) return 1;
  return 0;
}

// The files to remove at an early end, in fixed slots: a signal handler reads
// them, so they are never reallocated, and a slot is marked used only after
// its name is complete.
static const int EXIT_FILE_SLOTS = 8;
static const size_t EXIT_FILE_NAME_SIZE = 4096;
static char exit_file_names[EXIT_FILE_SLOTS][EXIT_FILE_NAME_SIZE];
static volatile sig_atomic_t exit_file_used[EXIT_FILE_SLOTS];

static void remove_exit_files() {
  for (int i = 0; i < EXIT_FILE_SLOTS; i++) {
    if (exit_file_used[i]) unlink(exit_file_names[i]);
    exit_file_used[i] = 0;
  }
}

// Runs in a signal handler: unlink, signal and raise only. The signal raised
// again is held until the handler returns; a fault then recurs on the same
// instruction, and either way the default action ends the process.
static void remove_exit_files_and_die(int signal_number) {
  remove_exit_files();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Every signal whose default action ends the process, SIGXFSZ apart (see
// catch_ending_signals): a stop asked from the terminal or by a scheduler
// (SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, the
// real-time signals), a limit reached (SIGXCPU), a reader gone (SIGPIPE), an
// abort (an exception that nothing caught), a fault (a bad memory access, an
// arithmetic or instruction fault, a bad system call, a trap).
void las_ending_signals(sigset_t* set) {
  sigemptyset(set);
  for (int signal_number :
       {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
        SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSYS}) {
    sigaddset(set, signal_number);
  }
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; signal_number++) sigaddset(set, signal_number);
}

// Only signals that would end the process anyway: one the caller ignores
// (nohup, a parent that ignores SIGPIPE) or handles stays as it is. Whatever
// ends the run, the process still dies by that signal, with its exit status,
// after the files are gone.
static void catch_ending_signals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  sigset_t ending;
  las_ending_signals(&ending);
  for (int signal_number = 1; signal_number < NSIG; signal_number++) {
    if (sigismember(&ending, signal_number) != 1) continue;
    struct sigaction current;
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action = {};
    action.sa_handler = remove_exit_files_and_die;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
  // A write beyond the file-size limit then fails like one on a full disk,
  // and the error path removes the file, instead of a signal ending the run
  // with the file left behind.
  struct sigaction current;
  if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGXFSZ, SIG_IGN);
}

void las_remove_at_exit(const char* file_name) {
  if (file_name == nullptr || strlen(file_name) >= EXIT_FILE_NAME_SIZE) return;
  catch_ending_signals();
  for (int i = 0; i < EXIT_FILE_SLOTS; i++) {
    if (exit_file_used[i]) continue;
    strcpy(exit_file_names[i], file_name);
    exit_file_used[i] = 1;
    return;
  }
}

void las_keep_at_exit(const char* file_name) {
  if (file_name == nullptr) return;
  for (int i = 0; i < EXIT_FILE_SLOTS; i++) {
    if (exit_file_used[i] && strcmp(exit_file_names[i], file_name) == 0) exit_file_used[i] = 0;
  }
}

void byebye() {
  remove_exit_files();
  if (print_log_stats_) {
    LASMessage(INFO, "Log stats: FE=%lu,E=%lu,SW=%lu,W=%lu,I=%lu", (unsigned long)lasmessage_cnt[FATAL_ERROR],
               (unsigned long)lasmessage_cnt[ERROR], (unsigned long)lasmessage_cnt[SERIOUS_WARNING],
               (unsigned long)lasmessage_cnt[WARNING], (unsigned long)lasmessage_cnt[INFO]);
  }
  if (wait_on_exit_) {
    fputs("<press ENTER>\n", stderr);
    getc(stdin);
  }
  exit(las_exit_code());
}
