// Process helpers: memory with a low-memory warning, bounded string copies,
// file-name tests, file deletion and the program and temporary directories.
#include "core/mydefs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

#include "core/lasutility.hpp"

static const U64 ONE_MIB = 1048576;

static U64 read_available_RAM_from_proc() {
  FILE* file = fopen("/proc/meminfo", "r");
  if (!file) return 0;
  char line[256];
  U64 result = 0;
  while (fgets(line, sizeof(line), file)) {
    size_t kb;
    if (sscanf(line, "MemAvailable: %zu kB", &kb) == 1) {
      result = (U64)kb * 1024;
      break;
    }
  }
  fclose(file);
  return result;
}

static AvailableRamSource available_ram_source = read_available_RAM_from_proc;

void set_available_RAM_source(AvailableRamSource source) {
  available_ram_source = source ? source : read_available_RAM_from_proc;
}

U64 get_available_RAM() { return available_ram_source(); }

// True when the warning was given (the request is then made without a further
// message on failure).
static bool warn_when_low_memory(U64 size) {
  if (size <= ONE_MIB) return false;
  U64 available = get_available_RAM();
  if (available >= size) return false;
  const U64 GB = 1ULL << 30;
  double request = (size >= GB) ? (double)size / (double)GB : (double)size / (double)ONE_MIB;
  const char* request_unit = (size >= GB) ? "GB" : "MB";
  double free_amount;
  const char* free_unit;
  if (available >= GB) {
    free_amount = (double)available / (double)GB;
    free_unit = "GB";
  } else if (available >= ONE_MIB) {
    free_amount = (double)available / (double)ONE_MIB;
    free_unit = "MB";
  } else if (available >= 1024) {
    free_amount = (double)available / 1024.0;
    free_unit = "KB";
  } else {
    free_amount = (double)available;
    free_unit = "Bytes";
  }
  LASMessage(WARNING, "failed to allocate %.0f%s memory as only approx. %.0f%s free reported. An error may occur",
             request, request_unit, free_amount, free_unit);
  return true;
}

static thread_local bool quiet_memory = false;

LASquietMemory::LASquietMemory() : was_quiet(quiet_memory) { quiet_memory = true; }
LASquietMemory::~LASquietMemory() { quiet_memory = was_quiet; }

void* malloc_las(U64 size) {
  if (quiet_memory) return malloc(size);
  if (warn_when_low_memory(size)) return malloc(size);
  void* block = malloc(size);
  if (!block) LASMessage(WARNING, "memory allocation failed");
  return block;
}

void* realloc_las(void* block, U64 size) {
  if (quiet_memory) return realloc(block, size);
  if (warn_when_low_memory(size)) return realloc(block, size);
  void* moved = realloc(block, size);
  if (!moved) LASMessage(WARNING, "memory reallocation failed");
  return moved;
}

void strncpy_las(char* target, size_t target_size, const char* source, size_t count) {
  if (!source) {
    if (target_size != 0 && target) target[0] = '\0';
    return;
  }
  if (!target) return;
  if (count == 0) count = strlen(source);
  if (count < target_size) {
    strncpy(target, source, count);
    target[count] = '\0';
  } else {
    LASMessage(WARNING, "target buffer too small [%llu < %llu] for \"%s\"", (unsigned long long)(target_size - 1),
               (unsigned long long)count, source);
    if (target_size == 0) return;
    strncpy(target, source, target_size - 1);
    target[target_size - 1] = '\0';
  }
}

int sscanf_las(const char* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = vsscanf(text, format, args);
  va_end(args);
  return result;
}

std::string DoubleToString(F64 value, short digits, bool trim) {
  char buffer[44];
  snprintf(buffer, sizeof(buffer), "%.*f", (int)digits, value);
  std::string text(buffer);
  if (trim && text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

bool StringEndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

static void to_lower(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  }
}

bool HasFileExt(std::string name, std::string extension) {
  if (name.empty() || extension.empty()) return false;
  if (name.size() == extension.size()) return name == extension;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  if (extension[0] != '.') extension.insert(extension.begin(), '.');
  to_lower(name);
  to_lower(extension);
  return name.compare(dot, std::string::npos, extension) == 0;
}

std::string FileExtSet(std::string name, std::string extension) {
  if (!extension.empty() && extension[0] != '.') extension.insert(extension.begin(), '.');
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name + extension;
  return name.substr(0, dot) + extension;
}

bool IsLasVmbFile(const std::string& name) { return HasFileExt(name, "las") || HasFileExt(name, "vmb"); }

namespace {

// A watched input: what its first opening found, once it was opened.
struct WatchedInput {
  bool seen = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified = {0, 0};
};

// Looked up by the name as it is, without a copy that could ask for memory.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// By name: a merged input may name many thousands of files.
struct InputWatch {
  std::mutex mutex;
  bool on = false;
  std::unordered_map<std::string, WatchedInput, NameHash, std::equal_to<>> inputs;
};

InputWatch& input_watch() {
  static InputWatch watch;
  return watch;
}

// What a later opening of a watched input found against its first one.
struct InputChange {
  enum { NONE, REPLACED, RESIZED, TOUCHED } kind = NONE;
  off_t size_before = 0, size_now = 0;
};

// What changed of `file`, just opened for reading by `name`, since the first
// opening of the watched name; nothing for a file not watched.
InputChange input_change(const char* name, FILE* file) {
  InputWatch& watch = input_watch();
  const std::lock_guard<std::mutex> lock(watch.mutex);
  if (!watch.on) return {};
  const auto watched = watch.inputs.find(std::string_view(name));
  struct stat info;
  if (watched == watch.inputs.end() || fstat(fileno(file), &info) != 0) return {};
  WatchedInput& input = watched->second;
  if (!input.seen) {
    input.seen = true;
    input.device = info.st_dev;
    input.inode = info.st_ino;
    input.size = info.st_size;
    input.modified = info.st_mtim;
    return {};
  }
  InputChange change;
  change.size_before = input.size;
  change.size_now = info.st_size;
  if (info.st_dev != input.device || info.st_ino != input.inode) {
    change.kind = InputChange::REPLACED;
  } else if (info.st_size != input.size) {
    change.kind = InputChange::RESIZED;
  } else if (info.st_mtim.tv_sec != input.modified.tv_sec || info.st_mtim.tv_nsec != input.modified.tv_nsec) {
    change.kind = InputChange::TOUCHED;
  }
  return change;
}

}  // namespace

void las_watch_inputs(bool on) {
  InputWatch& watch = input_watch();
  const std::lock_guard<std::mutex> lock(watch.mutex);
  watch.on = on;
  watch.inputs.clear();
}

void las_watch_input(const char* name) {
  if (name == nullptr) return;
  InputWatch& watch = input_watch();
  const std::lock_guard<std::mutex> lock(watch.mutex);
  if (!watch.on) return;
  try {
    watch.inputs.try_emplace(name);
  } catch (const std::bad_alloc&) {
    // Where memory has run out the input goes unwatched, as before.
  }
}

int las_make_held_file(std::string& failure) {
  // A write beyond the file-size limit then fails and is reported, instead of
  // SIGXFSZ ending the run without a word (unless the caller handles it).
  struct sigaction current;
  if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGXFSZ, SIG_IGN);
  const std::string folder = temp_path();
  const int file = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (file >= 0) return file;
  std::string name = folder + "held_input_XXXXXX";
  const int named = mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) {
    unlink(name.c_str());
    return named;
  }
  failure = "cannot make a file in the temporary folder '" + folder + "': " + strerror(errno);
  return -1;
}

std::string las_held_write_failure(int error) {
  const std::string folder = temp_path();
  const char* cause = las_write_cause(error);
  if (error == 0 || error == ENOSPC || error == EDQUOT || error == EFBIG) {
    return std::string(cause) + " in the temporary folder '" + folder + "'";
  }
  return "writing to the temporary folder '" + folder + "' failed: " + cause;
}

bool las_write_held(const int file, const void* bytes, const size_t size, std::string& failure, I64 offset) {
  const char* from = (const char*)bytes;
  for (size_t put = 0; put < size;) {
    const ssize_t n = offset < 0 ? write(file, from + put, size - put)
                                 : pwrite(file, from + put, size - put, (off_t)(offset + (I64)put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = las_held_write_failure(n < 0 ? errno : ENOSPC);
      return false;
    }
    put += (size_t)n;
  }
  return true;
}

FILE* las_held_copy(FILE* stream, std::string& failure, LASleadingBytes leading) {
  const int file = las_make_held_file(failure);
  if (file < 0) return nullptr;
  // From a pipe of the largest size a user may ask for without privileges,
  // the writer runs ahead by that much: on a busy machine the wakeups of both
  // sides, one per 64 KB of a default pipe, took longer than the copy itself.
  struct stat info;
  if (fstat(fileno(stream), &info) == 0 && S_ISFIFO(info.st_mode)) fcntl(fileno(stream), F_SETPIPE_SZ, 1 << 20);
  constexpr size_t BLOCK = 1 << 20;
  static_assert(LAS_LEADING_BYTES <= BLOCK);
  const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(BLOCK);
  // The first bytes alone, so that a refusal reads no more of the input.
  size_t got = fread(block.get(), 1, leading ? LAS_LEADING_BYTES : BLOCK, stream);
  bool refused = false;
  if (leading && got == LAS_LEADING_BYTES) {
    size_t needed = got;
    refused = !leading((const U8*)block.get(), got, &needed);
    if (refused) got = std::min(needed, got);
  }
  bool held = las_write_held(file, block.get(), got, failure);
  while (held && !refused && (got = fread(block.get(), 1, BLOCK, stream)) > 0) {
    held = las_write_held(file, block.get(), got, failure);
  }
  if (held && !refused && ferror(stream)) {
    failure = std::string("reading it failed: ") + strerror(errno);
    held = false;
  }
  FILE* copy = nullptr;
  if (held && lseek(file, 0, SEEK_SET) == 0) copy = fdopen(file, "rb");
  if (copy == nullptr) {
    if (held) failure = std::string("reading the held bytes again failed: ") + strerror(errno);
    close(file);
  }
  return copy;
}

namespace {

// Named pipes whose bytes are held, by name: the descriptor of the copy.
struct HeldPipes {
  std::mutex mutex;
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> copies;
};

HeldPipes& held_pipes() {
  static HeldPipes pipes;
  return pipes;
}

// The held copy of `name` opened for reading from its start, on its own
// offset; null when `name` is not held.
FILE* open_held(const char* name, const char* mode) {
  HeldPipes& pipes = held_pipes();
  const std::lock_guard<std::mutex> lock(pipes.mutex);
  const auto held = pipes.copies.find(std::string_view(name));
  if (held == pipes.copies.end() || mode[0] != 'r' || strchr(mode, '+') != nullptr) return nullptr;
  char path[64];
  snprintf(path, sizeof(path), "/proc/self/fd/%d", held->second);
  FILE* file = fopen(path, mode);
  if (file != nullptr) return file;
  // Without /proc: a duplicate shares the copy's offset, which is fine for
  // readers that close one opening before the next.
  const int again = dup(held->second);
  if (again < 0) return nullptr;
  if (lseek(again, 0, SEEK_SET) != 0 || (file = fdopen(again, mode)) == nullptr) close(again);
  return file;
}

// Holds what is left of `stream` (las_held_copy) under `name`.
bool hold_under(const char* name, FILE* stream, LASleadingBytes leading, std::string& failure) {
  FILE* held = las_held_copy(stream, failure, leading);
  if (held == nullptr) return false;
  const int copy = dup(fileno(held));
  fclose(held);
  if (copy < 0) {
    failure = std::string("keeping the held bytes failed: ") + strerror(errno);
    return false;
  }
  HeldPipes& pipes = held_pipes();
  const std::lock_guard<std::mutex> lock(pipes.mutex);
  const auto [at, added] = pipes.copies.try_emplace(name, copy);
  if (!added) {
    close(at->second);
    at->second = copy;
  }
  return true;
}

}  // namespace

bool las_hold_pipe(const char* name, LASleadingBytes leading) {
  if (las_pipe_held(name)) return true;
  FILE* pipe = fopen(name, "rb");
  if (pipe == nullptr) return false;
  std::string failure;
  const bool held = hold_under(name, pipe, leading, failure);
  fclose(pipe);
  if (!held) laserror("cannot hold the bytes of pipe '%s' for reading them again: %s", name, failure.c_str());
  return held;
}

bool las_hold_stdin(std::string& failure, LASleadingBytes leading) {
  return hold_under(LAS_STDIN_NAME, stdin, leading, failure);
}

bool las_pipe_held(const char* name) {
  HeldPipes& pipes = held_pipes();
  const std::lock_guard<std::mutex> lock(pipes.mutex);
  return name != nullptr && pipes.copies.find(std::string_view(name)) != pipes.copies.end();
}

FILE* LASfopen(const char* name, const char* mode) {
  if (!name || !mode || !mode[0]) return nullptr;
  FILE* file = open_held(name, mode);
  if (file == nullptr) file = fopen(name, mode);
  if (file == nullptr || mode[0] != 'r' || strchr(mode, '+') != nullptr) return file;
  const InputChange change = input_change(name, file);
  if (change.kind == InputChange::NONE) return file;
  fclose(file);
  // Each says what was seen: a time alone proves no other bytes (a "touch"),
  // but nothing can tell that the points stayed the same.
  switch (change.kind) {
    case InputChange::REPLACED:
      laserror("input '%s' was replaced by another file while it was read: read again, it would not give the "
               "points read before",
               name);
      break;
    case InputChange::RESIZED:
      laserror("input '%s' was written to while it was read (its size changed from %lld to %lld bytes): read "
               "again, it would not give the points read before",
               name, (long long)change.size_before, (long long)change.size_now);
      break;
    default:
      laserror("input '%s' may have been written to while it was read (its modification time changed): read "
               "again, it might not give the points read before",
               name);
  }
  return nullptr;
}

// Deletes without a shell: a name with blanks or shell characters must remove
// exactly that file. The status is reported like a shell's would be.
void FileDelete(const std::string& name, LAS_MESSAGE_TYPE level) {
  if (name.empty()) return;
  LASMessage(VERY_VERBOSE, "deleting '%s'", name.c_str());
  if (unlink(name.c_str()) != 0) {
    LASMessage(level, "delete of file '%s' failed [%d]", name.c_str(), errno);
  }
}

std::string exe_path() {
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return "/";
  std::string link(buffer, (size_t)length);
  size_t separator = link.find_last_of("/\\");
  if (separator == std::string::npos) return "/";
  return link.substr(0, separator) + "/";
}

std::string temp_path(const std::string& directory) {
  std::string path = directory;
  if (path.empty()) {
    std::error_code error;  // a bad TMPDIR must not throw
    path = std::filesystem::temp_directory_path(error).string();
    // A TMPDIR that names no folder (one removed since) falls back to /tmp.
    if (error || path.empty()) path = "/tmp";
  }
  if (path.back() != '/') path += '/';
  return path;
}
