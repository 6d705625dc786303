// The one way the framework reports: every message is counted by type, shown on
// stderr with a severity prefix when at or above the log level, and the counts
// decide the exit code when the run ends through byebye().
#pragma once

#include <signal.h>

#include <cstdint>
#include <set>
#include <string>

enum LAS_MESSAGE_TYPE {
  DEBUG = 0,
  VERY_VERBOSE = 1,
  VERBOSE = 2,
  INFO = 3,
  WARNING = 4,
  SERIOUS_WARNING = 5,
  ERROR = 6,
  FATAL_ERROR = 7,
  QUIET = 8
};

// Number of LASMessage calls per type 0..7, shown or not.
extern uint64_t lasmessage_cnt[8];

void LASMessage(LAS_MESSAGE_TYPE type, const char* format, ...) __attribute__((format(printf, 2, 3)));

void set_message_log_level(LAS_MESSAGE_TYPE level);
LAS_MESSAGE_TYPE get_message_log_level();
const char* las_message_type_string(LAS_MESSAGE_TYPE type);
void las_default_message_handler(LAS_MESSAGE_TYPE type, const char* text, void* user_data);

// The INFO line that sends the user to support, after errors they cannot fix
// alone.
void las_support_contact();

// Replaces every newline-and-tab pair by a newline and `indent` blanks; appends
// one newline when asked.
void format_message(std::string& text, unsigned indent, bool append_newline);

// While one lives, warnings and errors are about the input file `name`:
// each names it (" for 'name'" is added to a text that does not name it yet),
// and a warning already in `shown` (the warnings shown for the input so far,
// kept by its reader) is not shown or counted again, so that a header read
// once per pass warns once per file. Scopes nest; a null name leaves the
// messages as they are.
class LASmessageInput {
 public:
  LASmessageInput(const char* name, std::set<std::string>& shown);
  ~LASmessageInput();
  LASmessageInput(const LASmessageInput&) = delete;
  LASmessageInput& operator=(const LASmessageInput&) = delete;

 private:
  const char* previous_name;
  std::set<std::string>* previous_shown;
};

// An ERROR message, then the end of the process while halting on errors is on;
// otherwise returns and the caller reports failure.
void laserror(const char* format, ...) __attribute__((format(printf, 1, 2)));

void halt_on_error(bool on);
bool do_halt_on_error();
void print_log_stats(bool on);
void wait_on_exit(bool on);

// Files that must not outlive a run that ends before they are complete (the
// temporary file of an output being written): byebye removes every file still
// listed, and so does a run ended by any signal whose default action ends the
// process (las_ending_signals) and that the caller neither ignores nor
// handles; the process still dies by that signal. Keeping a file takes it off
// the list. A name too long for the list is not listed.
// From the first file listed on, SIGXFSZ is ignored (unless the caller
// handles it), so that a write beyond the file-size limit fails as an error.
void las_remove_at_exit(const char* file_name);
void las_keep_at_exit(const char* file_name);
// The signals whose handler removes the listed files: those that end a
// process by default, SIGXFSZ apart.
void las_ending_signals(sigset_t* set);

// Ends the process with 4, 3, 2, 1 or 0 for the worst message type counted.
[[noreturn]] void byebye();
// The exit code byebye would use now.
int las_exit_code();
