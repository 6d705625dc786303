#include "core/mydefs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace {

TEST(HasFileExt, Table) {
  struct Case {
    const char* name;
    const char* ext;
    bool expected;
  } cases[] = {
      {"data.VMB", "vmb", true},  {"vmb", "vmb", true},          {"VMB", "vmb", false},
      {"data", "las", false},     {"cloud.LAS", "las", true},    {"cloud.LAS", ".las", true},
      {"cloud.LAS", "LAS", true}, {"cloud.las.bak", "las", false}, {"", "las", false},
      {"a.las", "", false},       {"dir.las/file", "las", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasFileExt(c.name, c.ext), c.expected) << c.name << " " << c.ext;
  EXPECT_TRUE(IsLasVmbFile("x.Vmb"));
  EXPECT_FALSE(IsLasVmbFile("x.lax"));
}

TEST(FileExtSet, Table) {
  struct Case {
    const char* name;
    const char* ext;
    const char* expected;
  } cases[] = {
      {"a/b.c/tile", "lax", "a/b.lax"}, {"tile.las", "", "tile"}, {"tile.las", "lax", "tile.lax"},
      {"tile", ".lay", "tile.lay"},     {"t.a.b", "c", "t.a.c"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileExtSet(c.name, c.ext), c.expected);
}

TEST(StringEndsWith, Basics) {
  EXPECT_TRUE(StringEndsWith("abc", ""));
  EXPECT_TRUE(StringEndsWith("abc", "bc"));
  EXPECT_FALSE(StringEndsWith("c", "bc"));
}

TEST(StrncpyLas, CopiesAndCuts) {
  char target[5];
  strncpy_las(target, sizeof(target), "abcd");
  EXPECT_STREQ(target, "abcd");
  ::testing::internal::CaptureStderr();
  strncpy_las(target, sizeof(target), "abcdefg");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "WARNING: target buffer too small [4 < 7] for \"abcdefg\"\n");
  EXPECT_STREQ(target, "abcd");
  strncpy_las(target, sizeof(target), "xyz", 2);
  EXPECT_STREQ(target, "xy");
  strncpy_las(target, sizeof(target), nullptr);
  EXPECT_STREQ(target, "");
  strncpy_las(nullptr, 5, "abc");  // nothing happens
}

TEST(DoubleToString, Digits) {
  EXPECT_EQ(DoubleToString(1.23456, 2), "1.23");
  EXPECT_EQ(DoubleToString(-0.5, 0), "-0");
  EXPECT_EQ(DoubleToString(2.5, 3, true), "2.5");
  EXPECT_EQ(DoubleToString(1e300, 2).size(), 43u);  // cut to the 44-byte buffer
}

// The free-memory figure is injected so the warning can be checked without
// depending on the machine.
static U64 fake_free = 0;
static int fake_calls = 0;
static U64 fake_source() {
  fake_calls++;
  return fake_free;
}

TEST(MallocLas, LowMemoryWarning) {
  set_available_RAM_source(fake_source);
  struct Case {
    U64 request;
    U64 free_bytes;
    const char* expected;
  } cases[] = {
      {3ULL << 30, 512ULL << 20,
       "WARNING: failed to allocate 3GB memory as only approx. 512MB free reported. An error may occur\n"},
      {2ULL << 20, 100, "WARNING: failed to allocate 2MB memory as only approx. 100Bytes free reported. An error may occur\n"},
      {2ULL << 20, 4096, "WARNING: failed to allocate 2MB memory as only approx. 4KB free reported. An error may occur\n"},
      {2ULL << 20, 3ULL << 30, ""},
  };
  for (const Case& c : cases) {
    fake_free = c.free_bytes;
    ::testing::internal::CaptureStderr();
    void* block = malloc_las(c.request);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected);
    free(block);
  }
  fake_calls = 0;
  free(malloc_las(1048576));
  EXPECT_EQ(fake_calls, 0);
  free(malloc_las(1048577));
  EXPECT_EQ(fake_calls, 1);
  set_available_RAM_source(nullptr);
}

TEST(ReallocLas, FailureKeepsTheOldBlock) {
  char* block = (char*)malloc_las(16);
  strcpy(block, "kept");
  ::testing::internal::CaptureStderr();
  void* moved = realloc_las(block, ~0ULL >> 1);  // cannot be satisfied
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(moved, nullptr);
  EXPECT_NE(err.find("WARNING: "), std::string::npos);
  EXPECT_STREQ(block, "kept");
  free(block);
}

TEST(FopenCompressed, RefusesArchivesByName) {
  halt_on_error(false);
  TempDir dir;
  dir.write("points.GZ", "x");
  dir.write("a.z", "x");
  bool piped = true;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(fopen_compressed(dir.file("points.txt.gz").c_str(), "rb", &piped), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR: no support for gzipped input\n");
  for (const char* name : {"points.GZ", "a.z"}) {
    FILE* file = fopen_compressed(dir.file(name).c_str(), "rb", &piped);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_FALSE(piped);
    fclose(file);
  }
  halt_on_error(true);
  EXPECT_EQ(LASfopen(nullptr, "rb"), nullptr);
  EXPECT_EQ(LASfopen("x", ""), nullptr);
}

// A watched input opened again must be the file opened first: one replaced
// by a rename, or written to (its size or modification time changed), is
// refused with an ERROR naming it and saying what was seen. Names not
// watched, openings for writing, and everything while watching is off, open
// as ever.
TEST(LASfopen, WatchedInputsMustStayTheFilesFirstOpened) {
  halt_on_error(false);
  TempDir dir;
  const std::string a = dir.file("a.las"), b = dir.file("b.las"), c = dir.file("c.las"), d = dir.file("d.las");
  for (const std::string& name : {a, b, c, d}) write_file(name, "points");
  auto opens = [](const std::string& name, const char* mode = "rb") {
    FILE* file = LASfopen(name.c_str(), mode);
    if (file) fclose(file);
    return file != nullptr;
  };
  las_watch_inputs(true);
  las_watch_input(a.c_str());
  las_watch_input(b.c_str());
  las_watch_input(d.c_str());
  EXPECT_TRUE(opens(a));
  EXPECT_TRUE(opens(b));
  EXPECT_TRUE(opens(c));
  EXPECT_TRUE(opens(d));
  EXPECT_TRUE(opens(a));
  write_file(a + ".new", "points");
  ASSERT_EQ(rename((a + ".new").c_str(), a.c_str()), 0);
  write_file(b, "more points");
  write_file(c, "other points");
  // Only the modification time of d changes (one second back).
  struct stat info;
  ASSERT_EQ(stat(d.c_str(), &info), 0);
  const timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec - 1, info.st_mtim.tv_nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, d.c_str(), times, 0), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(opens(a));
  EXPECT_FALSE(opens(b));
  EXPECT_FALSE(opens(d));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR: input '" + a + "' was replaced by another file while it was read: read again, it would not give "
            "the points read before\n"
            "ERROR: input '" + b + "' was written to while it was read (its size changed from 6 to 11 bytes): read "
            "again, it would not give the points read before\n"
            "ERROR: input '" + d + "' may have been written to while it was read (its modification time changed): "
            "read again, it might not give the points read before\n");
  EXPECT_TRUE(opens(c));
  EXPECT_TRUE(opens(a, "r+b"));
  // Watching anew forgets what the first openings found.
  las_watch_inputs(true);
  las_watch_input(a.c_str());
  EXPECT_TRUE(opens(a));
  EXPECT_TRUE(opens(a));
  las_watch_inputs(false);
  las_watch_input(b.c_str());
  write_file(a, "changed again");
  EXPECT_TRUE(opens(a));
  EXPECT_TRUE(opens(b));
  halt_on_error(true);
}

// ------------------------------------------------------------------ held copies

// The temporary folder is `folder` while one lives.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& folder) {
    const char* was = getenv("TMPDIR");
    if (was) saved = was;
    had = was != nullptr;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryFolder() {
    if (had) {
      setenv("TMPDIR", saved.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  std::string saved;
  bool had = false;
};

// `bytes` written into a pipe by a thread of its own; the read end as a FILE.
class PipeFeed {
 public:
  explicit PipeFeed(const std::string& bytes) {
    int fds[2];
    if (pipe(fds) != 0) return;
    writer = std::thread([bytes, fd = fds[1]]() {
      for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += (size_t)n;
      }
      close(fd);
    });
    stream = fdopen(fds[0], "rb");
  }
  ~PipeFeed() {
    rest();
    writer.join();
    if (stream) fclose(stream);
  }
  PipeFeed(const PipeFeed&) = delete;
  PipeFeed& operator=(const PipeFeed&) = delete;
  // What is still in the pipe, read to its end.
  std::string rest() {
    std::string left;
    char block[65536];
    for (size_t got; stream && (got = fread(block, 1, sizeof(block), stream)) > 0;) left.append(block, got);
    return left;
  }
  FILE* stream = nullptr;

 private:
  std::thread writer;
};

std::string all_of(FILE* file) {
  std::string bytes;
  char block[65536];
  for (size_t got; (got = fread(block, 1, sizeof(block), file)) > 0;) bytes.append(block, got);
  return bytes;
}

// Held bytes lie on disk in the temporary folder, in a file without a name
// there (so nothing is left behind however the run ends), and come back whole
// from their start, past the size of any one block read.
TEST(HeldCopy, HoldsEveryByteInANamelessFileOfTheTemporaryFolder) {
  TempDir dir;
  const TemporaryFolder folder(dir.path());
  std::string bytes;
  for (int k = 0; bytes.size() < 3u * 1048576 + 123; k++) bytes += std::to_string(k) + " 1.5 -2\n";
  PipeFeed feed(bytes);
  ASSERT_NE(feed.stream, nullptr);
  std::string failure;
  FILE* held = las_held_copy(feed.stream, failure);
  ASSERT_NE(held, nullptr) << failure;
  struct stat file_info, folder_info;
  ASSERT_EQ(fstat(fileno(held), &file_info), 0);
  ASSERT_EQ(stat(dir.path().c_str(), &folder_info), 0);
  EXPECT_TRUE(S_ISREG(file_info.st_mode));
  EXPECT_EQ(file_info.st_dev, folder_info.st_dev) << "not in the temporary folder";
  EXPECT_EQ(file_info.st_nlink, 0u) << "the held file has a name";
  EXPECT_EQ((size_t)file_info.st_size, bytes.size());
  EXPECT_TRUE(files_in(dir).empty());
  EXPECT_EQ(all_of(held), bytes);
  fclose(held);
  EXPECT_TRUE(files_in(dir).empty());
}

// First bytes that the format's test refuses are held only as far as the
// test says, and nothing beyond them is read; an input that ends within
// those bytes is held whole, for the reader to judge; bytes the test takes
// are held whole.
TEST(HeldCopy, FirstBytesRefusedAreHeldAsFarAsTheReaderNeedsThem) {
  TempDir dir;
  const TemporaryFolder folder(dir.path());
  const auto refuse_after_five = [](const U8* start, size_t size, size_t* refused) {
    *refused = 5;
    return size > 0 && start[0] == 'p';
  };
  const std::string zeros(3 * LAS_LEADING_BYTES + 7, '\0');
  const std::string short_zeros(LAS_LEADING_BYTES - 1, '\0');
  const std::string accepted = "p" + std::string(3 * LAS_LEADING_BYTES, 'x');
  struct Case {
    const char* what;
    const std::string& bytes;
    size_t held;
    size_t left_in_pipe;
  };
  const Case cases[] = {
      {"refused", zeros, 5, zeros.size() - LAS_LEADING_BYTES},
      {"ends before the test", short_zeros, short_zeros.size(), 0},
      {"accepted", accepted, accepted.size(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PipeFeed feed(c.bytes);
    ASSERT_NE(feed.stream, nullptr);
    std::string failure;
    FILE* held = las_held_copy(feed.stream, failure, refuse_after_five);
    ASSERT_NE(held, nullptr) << failure;
    EXPECT_EQ(all_of(held), c.bytes.substr(0, c.held));
    fclose(held);
    EXPECT_EQ(feed.rest().size(), c.left_in_pipe);
  }
}

TEST(FileDelete, DeletesExactlyTheNamedFile) {
  TempDir dir;
  dir.write("a b;c*", "x");
  dir.write("a", "keep");
  FileDelete(dir.file("a b;c*"));
  EXPECT_FALSE(dir.exists("a b;c*"));
  EXPECT_TRUE(dir.exists("a"));
  ::testing::internal::CaptureStderr();
  FileDelete(dir.file("missing"), WARNING);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("WARNING: delete of file '"), std::string::npos);
}

TEST(Paths, ExeAndTemp) {
  std::string exe = exe_path();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.back(), '/');
  EXPECT_EQ(temp_path("some/dir"), "some/dir/");
  EXPECT_EQ(temp_path("some/dir/"), "some/dir/");
  const char* saved = getenv("TMPDIR");
  std::string saved_value = saved ? saved : "";
  setenv("TMPDIR", "/nonexistent/for/sure", 1);
  EXPECT_NO_THROW(temp_path(""));
  EXPECT_EQ(temp_path("").back(), '/');
  if (saved) setenv("TMPDIR", saved_value.c_str(), 1);
  else unsetenv("TMPDIR");
}

}  // namespace
