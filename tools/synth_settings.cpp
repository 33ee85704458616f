// synth_settings [SOUNDFONT_FILE_NAME]
//
// Prints the synthesizer's settings as JSON, with the levels of the named SoundFont, for the
// page, whose synthesizer takes them from there: one table for every front end.
#include <cstdio>
#include <string>

#include "platform/audio/song_synth.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: synth_settings [SOUNDFONT_FILE_NAME]\n");
        return 2;
    }
    std::fputs(luminax::synth_settings_json(argc == 2 ? argv[1] : "").c_str(), stdout);
    return 0;
}
