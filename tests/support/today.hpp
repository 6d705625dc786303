// The creation date a file made now carries: the day of the year (1 for
// January 1st) and the year, UTC. A step that ran across midnight may have
// written yesterday's date: `made_today` takes the date of an hour back too.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace today {

struct Date {
  uint16_t day = 0, year = 0;
};

inline Date utc_date(time_t at) {
  struct tm t;
  gmtime_r(&at, &t);
  return {(uint16_t)(t.tm_yday + 1), (uint16_t)(t.tm_year + 1900)};
}

inline bool made_today(uint16_t day, uint16_t year) {
  const time_t now = time(nullptr);
  for (const Date d : {utc_date(now), utc_date(now - 3600)}) {
    if (d.day == day && d.year == year) return true;
  }
  return false;
}

// "day/year" for a failure message.
inline std::string shown(uint16_t day, uint16_t year) { return std::to_string(day) + "/" + std::to_string(year); }

}  // namespace today
