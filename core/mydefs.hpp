// Fixed-width names used throughout the framework, the host byte-order flag and
// the process helpers every subsystem calls instead of the C library directly:
// memory requests that warn on low memory, bounded copies, file-name tests.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/lasmessage.hpp"

typedef int8_t I8;
typedef uint8_t U8;
typedef int16_t I16;
typedef uint16_t U16;
typedef int32_t I32;
typedef uint32_t U32;
typedef int64_t I64;
typedef uint64_t U64;
typedef float F32;
typedef double F64;

#define U8_MAX ((U8)0xFF)
#define I8_MIN ((I8)0x80)
#define I8_MAX ((I8)0x7F)
#define U16_MAX ((U16)0xFFFF)
#define I16_MIN ((I16)0x8000)
#define I16_MAX ((I16)0x7FFF)
#define U32_MAX ((U32)0xFFFFFFFF)
#define I32_MIN ((I32)0x80000000)
#define I32_MAX ((I32)0x7FFFFFFF)
#define I64_MAX ((I64)0x7FFFFFFFFFFFFFFFLL)
#define U64_MAX ((U64)0xFFFFFFFFFFFFFFFFULL)

// Build number of the suite: in the banner, the generating software of written
// headers and the descriptions of written records.
#define PELKARTS_BUILD_NUMBER 251122
// Where users are sent after errors they cannot fix alone.
#define PELKARTS_SUPPORT_ADDRESS "support@pelkarts.example"

// The stream and raw-item classes come in a little- and a big-endian flavour,
// named for the host they serve; creators pick by this flag.
struct Endian {
  static constexpr bool IS_LITTLE_ENDIAN = (std::endian::native == std::endian::little);
};

// A value of type T in host order at a byte position of a packed record.
template <typename T>
inline T las_load(const U8* at) {
  T value;
  memcpy(&value, at, sizeof(T));
  return value;
}
template <typename T>
inline void las_store(U8* at, const T value) {
  memcpy(at, &value, sizeof(T));
}

// Memory. Requests above 1 MiB that exceed the memory the system reports free
// warn first and are still made; failures warn and give null.
void* malloc_las(U64 size);
void* realloc_las(void* block, U64 size);
// While one lives, the requests of its thread give no warning: their failure
// is answered by another way to the same result (the work of worker threads
// is done by the calling thread alone), and messages are the main thread's.
class LASquietMemory {
 public:
  LASquietMemory();
  ~LASquietMemory();
  LASquietMemory(const LASquietMemory&) = delete;
  LASquietMemory& operator=(const LASquietMemory&) = delete;

 private:
  bool was_quiet;
};
// Owns a block from malloc_las/realloc_las: such blocks grow by realloc, so
// that a failed growth is an answer (null) rather than an exception.
struct LASfreeBlock {
  void operator()(void* block) const { free(block); }
};
template <typename T>
using LASmallocated = std::unique_ptr<T, LASfreeBlock>;
U64 get_available_RAM();
// Source of the free-memory figure; tests replace it to exercise the warning.
typedef U64 (*AvailableRamSource)();
void set_available_RAM_source(AvailableRamSource source);  // null restores /proc/meminfo

// Strings and numbers.
void strncpy_las(char* target, size_t target_size, const char* source, size_t count = 0);
int sscanf_las(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));
std::string DoubleToString(F64 value, short digits, bool trim = false);
bool StringEndsWith(const std::string& text, const std::string& suffix);

// File names.
bool HasFileExt(std::string name, std::string extension);
std::string FileExtSet(std::string name, std::string extension);
bool IsLasVmbFile(const std::string& name);

// Files and processes.
FILE* LASfopen(const char* name, const char* mode);
// The first bytes of an input that cannot seek, as its format's reader tests
// them first (every byte of the input when it is shorter): false when they
// cannot begin a file of the format, with `refused` set to how many of them
// (at most `size`) the reader needs to refuse them with its own message.
typedef bool (*LASleadingBytes)(const U8* start, size_t size, size_t* refused);
// The bytes such a test is given, fewer only when the input ends sooner.
constexpr size_t LAS_LEADING_BYTES = 65536;
// A file in temp_path()'s folder for bytes held from a stream: without a
// name where the file system allows, else with one that goes at once, so
// that nothing is left behind however the run ends. -1, with `failure`
// saying why, when none can be made.
int las_make_held_file(std::string& failure);
// Why a write into such a file failed with the system's error number
// `error` (0: the file took no more), naming the temporary folder: "no space
// left in the temporary folder '/tmp/'", ...
std::string las_held_write_failure(int error);
// Writes all of `bytes` into such a file, at its position or at `offset`
// where that is not negative; false, with `failure` saying why (no space
// left, ...), when the file takes no more.
bool las_write_held(int file, const void* bytes, size_t size, std::string& failure, I64 offset = -1);
// What is left of a stream that cannot seek (standard input, a named pipe),
// read to its end and held in a temporary file in temp_path()'s folder, a
// file without a name (or one whose name goes at once), so that nothing is
// left behind however the run ends, and so that the bytes take disk rather
// than memory: a stream at the start of the copy, which the caller owns.
// With `leading`, bytes that cannot begin the format are held only as far
// as its reader needs to refuse them, and the rest is never read. Null when
// the copy cannot be made (no space left, ...), with `failure` saying why.
FILE* las_held_copy(FILE* stream, std::string& failure, LASleadingBytes leading = nullptr);
// Reads the named pipe `name` to its end and holds its bytes (las_held_copy,
// with `leading`): from then on, LASfopen for reading opens the held bytes
// under that name, from their start, as often as a reader opens its file.
// False, after an ERROR naming the pipe where the bytes could not be held,
// when they are not.
bool las_hold_pipe(const char* name, LASleadingBytes leading = nullptr);
// The name of standard input in messages; once its bytes are held
// (las_hold_stdin), LASfopen for reading opens them under this name.
constexpr const char* LAS_STDIN_NAME = "stdin";
// Reads standard input to its end and holds its bytes as las_hold_pipe holds
// a named pipe's, so that it is read, as often as a pass needs, as the file
// of those bytes would be. False, with `failure` saying why (no space left in
// the temporary folder, ...), when they are not.
bool las_hold_stdin(std::string& failure, LASleadingBytes leading = nullptr);
// Whether the bytes of the named pipe (or of standard input) `name` are held.
bool las_pipe_held(const char* name);
// Point inputs that a run opens more than once for one result (a file for
// each pass, the files of a merged or buffered input for their headers and
// again for their points) must stay the files first read: one replaced (by a
// rename, as copies and editors save) or written to meanwhile would give
// other points. While watching is on, the first opening of a watched name by
// LASfopen for reading notes the file's device, inode, size and modification
// time, and a later opening that finds another file, or the same file
// changed, is refused: an ERROR naming it, and null. Turning watching on or
// off forgets every name watched so far; off, nothing is watched.
void las_watch_inputs(bool on);
// Watches the name, when watching is on.
void las_watch_input(const char* name);
FILE* fopen_compressed(const char* name, const char* mode, bool* piped);
void FileDelete(const std::string& name, LAS_MESSAGE_TYPE level = WARNING);
std::string exe_path();
// `directory` with a '/' at its end; without one the temporary folder:
// TMPDIR where it names a folder, else /tmp.
std::string temp_path(const std::string& directory = "");
