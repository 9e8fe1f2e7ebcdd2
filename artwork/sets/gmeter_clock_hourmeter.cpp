// G-meter, clock and hour meter.
#include "artwork/painting.h"
#include "artwork/sets/sets.h"

namespace artwork {
namespace {

const ArtworkEntry kEntries[] = {
    {320, 306, 302, 8, "Clock: face with 12, 3, 6, 9, minute ticks, CLOCK 8 DAY", placeholder},
    {321, 88, 23, 8, "Clock: hour hand with a dark hub", placeholder},
    {322, 116, 23, 8, "Clock: minute hand with a dark hub", placeholder},
    {323, 155, 15, 8, "Clock: thin second hand with a counterweight tail", placeholder},
    {325, 302, 302, 8, "Gmeter: dial, ACCELERATION g UNITS, numerals -4 to 10", placeholder},
    {326, 145, 16, 8, "Gmeter: white pointer blade with a dark hub", placeholder},
    {4448, 100, 26, 8, "Hobb: uniform dark grey plate", placeholder},
    {4450, 15, 248, 8, "Hobb: drum strip, white digits 0 to 9 on dark grey, 24.8 px per digit", placeholder},
    {4451, 15, 26, 8, "Hobb: window of 4450, uniformly near-black", opening},
    {4453, 15, 248, 8, "Hobb: drum strip, dark digits on white", placeholder},
    {4454, 15, 26, 8, "Hobb: window of 4453, uniformly near-black", opening},
};

}  // namespace

std::span<const ArtworkEntry> gmeter_clock_hourmeter_art() { return kEntries; }

}  // namespace artwork
