// Our stand-in for the sound card's resident MIDI player.
//
// The intro starts the program at `player_path` with the command tail "-TSR ~.MID". The
// player reads the switch and the file name from the tail, loads the song from that file in
// DOS's current directory, checks that it is a Standard MIDI File, starts it and stays
// resident, returning exit code 0; a failure returns the code of its cause
// (player_exit_codes.h), as the DOS program does. How the song then sounds (or does not) is the
// business of a SongSink: silent in the headless machine, FluidSynth through SDL audio in the
// window, rendered offline for a video export.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc/dos_drive.h"
#include "platform/player_exit_codes.h"

namespace luminax {

inline constexpr const char* resident_player_path = "C:\\ULTRASND\\PLAYMIDI.EXE";

class SongSink {
public:
    virtual ~SongSink() = default;
    // Starts playing a song that has been read back and validated. Returns false, with a
    // plain one-line reason and what to do in `why`, when it cannot play.
    virtual bool start_song(std::vector<std::uint8_t> song, std::string& why) = 0;
};

// A sink that sounds while the run goes on, as the window's music does. The window's session
// takes it through this face, so that it needs no synthesizer of its own.
class LiveSongSink : public SongSink {
public:
    // Ends the sound and releases what plays it. Safe to call repeatedly.
    virtual void stop() = 0;
    // Holds the song where it is (silence), or lets it go on from there.
    virtual void set_paused(bool paused) = 0;
    // Moves the song to `ns` nanoseconds after its start.
    virtual void seek_to(std::uint64_t ns) = 0;
    // 0 (silent) to 100 (as rendered); safe from any thread.
    virtual void set_volume(int percent) = 0;
    // Where the song is, in MIDI ticks; -1 when none plays.
    virtual int song_tick() = 0;
    // Plays the song `factor` times as fast from now on, its pitch kept, as the retraces come
    // at a playback speed; also for a song started later. A sink that cannot plays on at the
    // song's own tempo.
    virtual void set_tempo(double /*factor*/) {}
};

// Accepts every valid song and plays nothing: the headless machine and --mute.
class SilentSongSink : public SongSink {
public:
    bool start_song(std::vector<std::uint8_t> song, std::string& why) override;
    // The song last started, empty before that.
    const std::vector<std::uint8_t>& song() const { return song_; }

private:
    std::vector<std::uint8_t> song_;
};

// DOS's return code of a player that started its song: exit code 0, ended by staying resident.
inline constexpr std::uint16_t player_stayed_resident = 0x0300;

// Runs the player with the command tail that `block` points to (length byte, characters),
// reading the song from DOS's current directory on `drive`. Returns its exit code; on
// failure `why` says what went wrong.
std::uint8_t run_resident_player(const ExecBlock& block, DosDrive& drive, SongSink& sink,
                                 std::string& why);

}  // namespace luminax
