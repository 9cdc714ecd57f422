// What the bot is given from outside rather than finding it itself: its two folders, a clock and a random
// source. The programs pass the real ones; tests pass fixed ones.
#pragma once

#include <filesystem>

namespace velisara {

class Clock;
class Random;

struct Surroundings {
    // Where "Velisara.ini", the word files and the stores are.
    std::filesystem::path ProgramFolder;
    // Where "BOARD.txt" and "OUTERS" are opened by bare name.
    std::filesystem::path CurrentFolder;
    const Clock* Time = nullptr;
    Random* Draw = nullptr;
};

} // namespace velisara
