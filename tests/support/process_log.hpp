// Reading what child processes left behind: lines of captured text, and the
// start ("s") and end ("e") notes that children append to one log, whose order
// is the order of events because appends of a short line are atomic. Tests
// that wait on other processes wait for such events, never for a time: under
// load a child may take seconds to come to what it does in a millisecond.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The lines of `text` without their line feeds (an unfinished last line is dropped).
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', from)) {
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// The most children that were running at once.
inline int peak_of(const std::string& events) {
  int live = 0, peak = 0;
  for (char c : events) {
    if (c == 's') peak = std::max(peak, ++live);
    if (c == 'e') live--;
  }
  return peak;
}

// A guard against a run that is broken, not a time anything is expected to
// take: it only keeps a failing test from hanging.
constexpr int EVENT_GUARD_SECONDS = 120;

// Whether `happened()` came true, looked at every few milliseconds; false
// only once the guard has passed without it.
inline bool wait_for(const std::function<bool()>& happened) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(EVENT_GUARD_SECONDS);
  while (!happened()) {
    if (std::chrono::steady_clock::now() > guard) return false;
    usleep(2000);
  }
  return true;
}

// Shell text for a child that has noted its start in `log`: it goes on once
// `count` children have started (at once for every child after those), so
// that the first ones are seen running side by side however the system
// schedules them. The guard as above.
inline std::string shell_wait_for_starts(const std::string& log, int count) {
  return "n=0; while [ \"$(grep -c '^s' '" + log + "')\" -lt " + std::to_string(count) + " ] && [ $n -lt " +
         std::to_string(EVENT_GUARD_SECONDS * 100) + " ]; do sleep 0.01; n=$((n + 1)); done; ";
}
