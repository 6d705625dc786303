// The notice the tool writes to standard error whenever layer files are read
// or written (-ilay, -olay), ahead of every other message of the run.
#pragma once

#include <string>

inline const std::string LAY_INFO =
    "WARNING: do not expect LAY files to work across different versions\n"
    "         of Pelkarts because the development of change layers is still\n"
    "         not completed. this is just an awesome prototype as proof\n"
    "         of concept. we continue to gather community input ... (-;\n";
