/*
 * Tests the message module: the type prefixes and how continuation lines are indented, the
 * counting of hidden messages, cropping of long texts, the notice on a level change, and byebye's
 * exit code, which is the worst type counted. They also check that files listed with
 * las_remove_at_exit are removed when the process aborts or dies by a signal. The level, the
 * halting flag, the stats flag and lasmessage_cnt are process-wide, so the fixture resets them for
 * each test. Death tests run their blocks in a child process, where counters can be zeroed without
 * affecting later tests.
 */
#include "core/lasmessage.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <exception>
#include <string>

#include "support/temp_dir.hpp"

namespace {

// Each test starts from the process defaults it relies on.
class LasMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_message_log_level(INFO);
    halt_on_error(true);
    print_log_stats(false);
  }
  void TearDown() override { set_message_log_level(INFO); }
  // Captures what one message writes to stderr; the text goes through "%s" so any percent signs in
  // it are not read as format directives.
  static std::string shown(LAS_MESSAGE_TYPE type, const char* text) {
    ::testing::internal::CaptureStderr();
    LASMessage(type, "%s", text);
    return ::testing::internal::GetCapturedStderr();
  }
};

// A tab after a line break is replaced by blanks as wide as the prefix ("WARNING: " is 9 wide,
// "ERROR: " 7), except under INFO, which has no prefix and keeps the tab. Trailing line breaks
// shrink to one.
TEST_F(LasMessageTest, PrefixesAndContinuationIndent) {
  struct Case {
    LAS_MESSAGE_TYPE type;
    const char* text;
    const char* expected;
  } cases[] = {
      {INFO, "plain", "plain\n"},
      {INFO, "keeps\n\ttab", "keeps\n\ttab\n"},
      {WARNING, "first\n\tsecond\n\n", "WARNING: first\n         second\n"},
      {SERIOUS_WARNING, "sw", "SERIOUS WARNING: sw\n"},
      {ERROR, "a\n\tb", "ERROR: a\n       b\n"},
      {FATAL_ERROR, "f", "FATAL ERROR: f\n"},
      {INFO, "\n\n", "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.type, c.text), c.expected) << c.text;
}

TEST_F(LasMessageTest, HiddenMessagesAreCountedButNotShown) {
  uint64_t before = lasmessage_cnt[VERBOSE];
  // VERBOSE is below the INFO level, so nothing shows, but the counter still rises by one.
  EXPECT_EQ(shown(VERBOSE, "hidden"), "");
  EXPECT_EQ(lasmessage_cnt[VERBOSE], before + 1);
  set_message_log_level(QUIET);
  uint64_t errors = lasmessage_cnt[ERROR];
  // QUIET hides even errors, and they are still counted.
  EXPECT_EQ(shown(ERROR, "quiet"), "");
  EXPECT_EQ(lasmessage_cnt[ERROR], errors + 1);
}

TEST_F(LasMessageTest, CropsAt8192) {
  std::string exact(8191, 'x');
  // 8191 characters plus the line break fit the 8192 limit unchanged; the 9000-character text is
  // cut to 8191 and preceded by a notice.
  EXPECT_EQ(shown(INFO, exact.c_str()), exact + "\n");
  std::string longer(9000, 'y');
  EXPECT_EQ(shown(INFO, longer.c_str()),
            "INTERNAL: message cropped from 9000 to 8192 chars\n" + std::string(8191, 'y') + "\n");
}

TEST_F(LasMessageTest, LogLevelNotice) {
  ::testing::internal::CaptureStderr();
  // Neither the change to WARNING nor setting the same level again prints anything; the change to
  // VERY_VERBOSE below does announce itself.
  set_message_log_level(WARNING);
  set_message_log_level(WARNING);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ::testing::internal::CaptureStderr();
  set_message_log_level(VERY_VERBOSE);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Log level [VERY_VERBOSE]\n");
  // A value outside the known types gets "?" as its name.
  EXPECT_STREQ(las_message_type_string((LAS_MESSAGE_TYPE)42), "?");
}

TEST_F(LasMessageTest, FormatMessage) {
  std::string text = "a\n\tb\nc\n\td";
  // An indent of 3 replaces each tab after a line break with 3 blanks, and true adds the closing
  // line break.
  format_message(text, 3, true);
  EXPECT_EQ(text, "a\n   b\nc\n   d\n");
}

// The exit code is the worst type counted, hidden or not.
TEST_F(LasMessageTest, ByebyeExitCodes) {
  struct Case {
    std::vector<LAS_MESSAGE_TYPE> messages;
    int code;
  } cases[] = {
      {{DEBUG, VERY_VERBOSE, VERBOSE, INFO}, 0},
      {{WARNING}, 1},
      {{WARNING, SERIOUS_WARNING}, 2},
      {{ERROR, WARNING}, 3},
      {{FATAL_ERROR, ERROR}, 4},
  };
  // Each block zeroes the counters inside the child, so only its own messages decide the code;
  // QUIET shows that hidden messages count as well.
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          memset(lasmessage_cnt, 0, sizeof(lasmessage_cnt));
          set_message_log_level(QUIET);
          for (auto type : c.messages) LASMessage(type, "m");
          byebye();
        },
        ::testing::ExitedWithCode(c.code), "");
  }
}

TEST_F(LasMessageTest, LogStatsExcludeTheirOwnLine) {
  // The stats line counts the INFO and the WARNING but not itself, and the warning makes the exit
  // code 1.
  EXPECT_EXIT(
      {
        memset(lasmessage_cnt, 0, sizeof(lasmessage_cnt));
        print_log_stats(true);
        LASMessage(INFO, "one");
        LASMessage(WARNING, "two");
        byebye();
      },
      ::testing::ExitedWithCode(1), "Log stats: FE=0,E=0,SW=0,W=1,I=1\n$");
}

// A run that aborts (an exception nothing caught) removes the files it was
// writing, as one that ends through byebye or a signal does.
TEST_F(LasMessageTest, AnAbortRemovesTheFilesListedForRemoval) {
  TempDir dir;
  dir.write("partial.tmp", "partly written");
  // The child lists the file for removal and then terminates without unwinding; the parent then
  // checks that the file is gone.
  EXPECT_DEATH(
      {
        las_remove_at_exit(dir.file("partial.tmp").c_str());
        std::terminate();
      },
      "");
  EXPECT_FALSE(dir.exists("partial.tmp"));
}

// A fault removes them too, and the process still dies by its signal. A
// real fault (a null pointer written) as well as each signal raised.
TEST_F(LasMessageTest, AFaultRemovesTheFilesAndStillKills) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer's own fault handlers would take the place of the module's, so the test cannot
  // run under them.
  GTEST_SKIP() << "the sanitizer's runtime handles faults";
#endif
  TempDir dir;
  // For each signal the file is written again, since the previous round removed it. The handler
  // must remove it and then let the same signal end the process.
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    SCOPED_TRACE(signal_number);
    dir.write("partial.tmp", "partly written");
    EXPECT_EXIT(
        {
          las_remove_at_exit(dir.file("partial.tmp").c_str());
          raise(signal_number);
        },
        ::testing::KilledBySignal(signal_number), "");
    EXPECT_FALSE(dir.exists("partial.tmp"));
  }
  dir.write("partial.tmp", "partly written");
  // A real write through a null pointer, not a raised signal, must take the same path.
  EXPECT_EXIT(
      {
        las_remove_at_exit(dir.file("partial.tmp").c_str());
        *static_cast<volatile int*>(nullptr) = 1;
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_FALSE(dir.exists("partial.tmp"));
}

TEST_F(LasMessageTest, LaserrorHaltsOnlyWhileHalting) {
  // While halting, laserror exits with 3, the code for a counted ERROR. With halting off it prints
  // and returns.
  EXPECT_EXIT(
      {
        memset(lasmessage_cnt, 0, sizeof(lasmessage_cnt));
        laserror("broken %d", 7);
      },
      ::testing::ExitedWithCode(3), "ERROR: broken 7");
  halt_on_error(false);
  ::testing::internal::CaptureStderr();
  laserror("goes on");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR: goes on\n");
  halt_on_error(true);
}

}  // namespace
