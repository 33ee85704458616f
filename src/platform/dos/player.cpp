// Our resident MIDI player for DOS, started by the intro as "C:\ULTRASND\PLAYMIDI.EXE" with
// the tail "-TSR ~.MID": it reads and checks the song, puts the MPU-401 at port 330h into
// UART mode, hooks the timer interrupt and stays resident, playing the song in the
// background. "-U" removes a resident copy and gives the timer back.
//
// The timer runs 64 times as fast as the BIOS's (divisor 1,024, 1,165 Hz, 0.86 ms a period:
// finer than the song's 0.78 ms ticks need), and every 64th interrupt is handed to the BIOS's
// own handler, so the tick count at 0040:006C advances at exactly its 18.2 Hz.
//
// A failure ends the program with the exit code the intro reads (non-zero), one line on the
// console when the screen is in a text mode (under the intro the error card says it), and
// nothing left resident: the timer is hooked only after everything else has succeeded.
#include <cstdint>

#include "platform/dos/dos_calls.h"
#include "platform/player_exit_codes.h"

namespace {

using luminax::dos::dos_call;
using luminax::dos::far_pointer;
using luminax::dos::in_byte;
using luminax::dos::out_byte;

using luminax::player_bad_arguments;
using luminax::player_cut_short;
using luminax::player_no_device;
using luminax::player_no_file;
using luminax::player_none_resident;
using luminax::player_not_a_song;
using luminax::player_ok;
using luminax::player_resident_already;
using luminax::player_too_large;

constexpr std::uint16_t mpu_data = 0x330;
constexpr std::uint16_t mpu_status = 0x331;
constexpr std::uint8_t mpu_ready_to_receive = 0x40;  // clear when a byte may be written
constexpr std::uint8_t mpu_data_available = 0x80;    // clear when a byte may be read
constexpr std::uint8_t mpu_reset = 0xff;
constexpr std::uint8_t mpu_uart_mode = 0x3f;
constexpr std::uint8_t mpu_acknowledge = 0xfe;
constexpr std::uint32_t mpu_patience = 100000;  // status reads before giving up

constexpr std::uint32_t pit_hz = 1193182;
constexpr std::uint32_t timer_divisor = 1024;
constexpr std::uint32_t bios_divisor = 65536;

constexpr std::uint16_t max_song = 32768;
constexpr int max_tracks = 16;

struct Track {
    std::uint16_t at;   // the next byte of the track in `song`
    std::uint16_t end;  // the end of its chunk
    std::uint32_t next_tick;
    std::uint8_t status;  // for running status
    bool done;
};

std::uint8_t song[max_song];
std::uint16_t song_bytes;
Track tracks[max_tracks];
int track_count;
std::uint16_t division;
std::uint32_t tempo = 500000;  // microseconds a quarter note until the song says otherwise
std::uint32_t song_tick;
std::uint32_t tick_remainder;  // microseconds x division not yet a whole tick
std::uint32_t pit_remainder;   // PIT counts x 1,000,000 not yet a whole microsecond
std::uint32_t bios_counts;     // PIT counts since the BIOS's handler last ran
bool playing;
// Hooked, but the timer still at the BIOS's rate: the fast timer starts at the next BIOS
// tick, so that the ticks the BIOS counts keep their times exactly.
bool waiting_for_tick;

// The text screen is where a DOS prompt's messages go; in the intro's mode 13h a line would
// draw over its picture.
bool text_screen() {
    std::uint8_t mode;
    asm volatile(
        "pushw %%fs\n\t"
        "mov %[bios], %%fs\n\t"
        "movb %%fs:0x49, %[mode]\n\t"
        "popw %%fs"
        : [mode] "=q"(mode)
        : [bios] "r"(std::uint16_t{0x40})
        : "memory");
    return mode <= 3 || mode == 7;
}

void say(const char* line) {
    if (text_screen()) {
        dos_call(0x0900, 0, 0, far_pointer(line));
    }
}

std::uint8_t fail(std::uint8_t code, const char* line) {
    say(line);
    return code;
}

// --- the song: a strict walk over the file, as the native player checks it ---

bool read_number(std::uint16_t& at, std::uint16_t end, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= end) {
            return false;
        }
        const std::uint8_t b = song[at++];
        value = value << 7 | (b & 0x7f);
        if ((b & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

std::uint32_t big_endian(std::uint16_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = value << 8 | song[at + i];
    }
    return value;
}

int channel_data_bytes(std::uint8_t status) {
    const std::uint8_t kind = status & 0xf0;
    return kind == 0xc0 || kind == 0xd0 ? 1 : 2;
}

// Set by check_track when a track is refused for a tempo of 0.
bool zero_tempo;

// One track's events from `at` to `end`: well formed, closed by an end-of-track exactly at
// its end, with no tempo of 0. Counts its sounding notes.
bool check_track(std::uint16_t at, std::uint16_t end, std::uint32_t& notes) {
    std::uint8_t status = 0;
    while (at < end) {
        std::uint32_t delta;
        if (!read_number(at, end, delta) || at >= end) {
            return false;
        }
        std::uint8_t b = song[at];
        if (b >= 0x80) {
            ++at;
            status = b;
        } else if (status == 0 || status >= 0xf0) {
            return false;  // running status without a channel message before
        }
        if (status == 0xff) {
            std::uint32_t length;
            if (at >= end) {
                return false;
            }
            const std::uint8_t type = song[at++];
            if (!read_number(at, end, length) || length > static_cast<std::uint32_t>(end - at)) {
                return false;
            }
            // The timer divides by the tempo.
            if (type == 0x51 && length == 3 && big_endian(at, 3) == 0) {
                zero_tempo = true;
                return false;
            }
            at = static_cast<std::uint16_t>(at + length);
            if (type == 0x2f) {
                return at == end;
            }
            status = 0;
        } else if (status == 0xf0 || status == 0xf7) {
            std::uint32_t length;
            if (!read_number(at, end, length) || length > static_cast<std::uint32_t>(end - at)) {
                return false;
            }
            at = static_cast<std::uint16_t>(at + length);
            status = 0;
        } else if (status >= 0x80 && status < 0xf0) {
            const int n = channel_data_bytes(status);
            if (end - at < n || song[at] >= 0x80 || (n == 2 && song[at + 1] >= 0x80)) {
                return false;
            }
            if ((status & 0xf0) == 0x90 && song[at + 1] != 0) {
                ++notes;
            }
            at = static_cast<std::uint16_t>(at + n);
        } else {
            return false;
        }
    }
    return false;  // no end-of-track
}

// Nothing when the song can be played; else the line that says why, and its exit code.
const char* check_song(std::uint8_t& code) {
    code = player_not_a_song;
    if (song_bytes < 14 || big_endian(0, 4) != 0x4d546864 || big_endian(4, 4) != 6) {
        return "PLAYMIDI: the song is not a Standard MIDI File.\r\n$";
    }
    const std::uint32_t format = big_endian(8, 2);
    division = static_cast<std::uint16_t>(big_endian(12, 2));
    if (format > 1 || division == 0 || (division & 0x8000) != 0) {
        return "PLAYMIDI: the song is not of format 0 or 1 timed in ticks.\r\n$";
    }
    std::uint32_t notes = 0;
    track_count = 0;
    std::uint16_t at = 14;
    while (at < song_bytes) {
        if (song_bytes - at < 8) {
            code = player_cut_short;
            return "PLAYMIDI: the song is cut short.\r\n$";
        }
        const std::uint32_t length = big_endian(at + 4, 4);
        const bool is_track = big_endian(at, 4) == 0x4d54726b;
        at = static_cast<std::uint16_t>(at + 8);
        if (length > static_cast<std::uint32_t>(song_bytes - at)) {
            code = player_cut_short;
            return "PLAYMIDI: the song is cut short.\r\n$";
        }
        const auto end = static_cast<std::uint16_t>(at + length);
        if (is_track) {
            if (track_count == max_tracks) {
                code = player_too_large;
                return "PLAYMIDI: the song has more than 16 tracks.\r\n$";
            }
            zero_tempo = false;
            if (!check_track(at, end, notes)) {
                return zero_tempo ? "PLAYMIDI: the song sets a tempo of 0.\r\n$"
                                  : "PLAYMIDI: a track of the song is not well formed.\r\n$";
            }
            tracks[track_count++] = {at, end, 0, 0, false};
        }
        at = end;
    }
    // A file cut at a chunk's end holds fewer tracks than its header declares: cut short too.
    if (static_cast<std::uint32_t>(track_count) < big_endian(10, 2)) {
        code = player_cut_short;
        return "PLAYMIDI: the song is cut short.\r\n$";
    }
    if (track_count == 0 || notes == 0) {
        return "PLAYMIDI: the song has no notes.\r\n$";
    }
    return nullptr;
}

// --- the MPU-401 ---

bool mpu_wait(std::uint8_t bit) {
    for (std::uint32_t i = 0; i < mpu_patience; ++i) {
        if ((in_byte(mpu_status) & bit) == 0) {
            return true;
        }
    }
    return false;
}

void mpu_send(std::uint8_t byte) {
    if (mpu_wait(mpu_ready_to_receive)) {
        out_byte(mpu_data, byte);
    }
}

bool mpu_command(std::uint8_t command) {
    if (!mpu_wait(mpu_ready_to_receive)) {
        return false;
    }
    out_byte(mpu_status, command);
    for (int i = 0; i < 16; ++i) {
        if (!mpu_wait(mpu_data_available)) {
            return false;
        }
        if (in_byte(mpu_data) == mpu_acknowledge) {
            return true;
        }
    }
    return false;
}

bool mpu_start() {
    // A card already in UART mode does not acknowledge the first reset.
    if (!mpu_command(mpu_reset) && !mpu_command(mpu_reset)) {
        return false;
    }
    return mpu_command(mpu_uart_mode);
}

void all_notes_off() {
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        mpu_send(static_cast<std::uint8_t>(0xb0 | channel));
        mpu_send(123);
        mpu_send(0);
    }
}

// --- playing: one track's events up to the song's tick ---

void play_track(Track& track) {
    while (!track.done && track.next_tick <= song_tick) {
        std::uint8_t b = song[track.at];
        if (b >= 0x80) {
            ++track.at;
            track.status = b;
        }
        std::uint32_t length;
        if (track.status == 0xff) {
            const std::uint8_t type = song[track.at++];
            read_number(track.at, track.end, length);
            if (type == 0x51 && length == 3) {
                tempo = big_endian(track.at, 3);
            }
            track.at = static_cast<std::uint16_t>(track.at + length);
            track.status = 0;
            if (type == 0x2f) {
                track.done = true;
                return;
            }
        } else if (track.status == 0xf0 || track.status == 0xf7) {
            read_number(track.at, track.end, length);  // system exclusive: not sent
            track.at = static_cast<std::uint16_t>(track.at + length);
            track.status = 0;
        } else {
            mpu_send(track.status);  // every message with its own status byte
            const int n = channel_data_bytes(track.status);
            for (int i = 0; i < n; ++i) {
                mpu_send(song[track.at++]);
            }
        }
        std::uint32_t delta;
        read_number(track.at, track.end, delta);
        track.next_tick += delta;
    }
}

// --- resident or not ---

struct FarWord {
    std::uint16_t segment;
    std::uint16_t offset;
};

std::uint16_t peek_word(FarWord at) {
    std::uint16_t value;
    asm volatile(
        "pushw %%fs\n\t"
        "mov %[segment], %%fs\n\t"
        "movw %%fs:(%k[offset]), %[value]\n\t"
        "popw %%fs"
        : [value] "=r"(value)
        : [segment] "r"(at.segment), [offset] "r"(std::uint32_t{at.offset})
        : "memory");
    return value;
}

// Channel 0, low then high byte, mode 3. Keeps the interrupt flag as it was: the timer
// interrupt calls this too.
void set_pit_divisor(std::uint32_t divisor) {
    asm volatile(
        "pushfl\n\t"
        "cli\n\t"
        "movb $0x36, %%al\n\t"
        "outb %%al, $0x43\n\t"
        "movb %b0, %%al\n\t"
        "outb %%al, $0x40\n\t"
        "movb %h0, %%al\n\t"
        "outb %%al, $0x40\n\t"
        "popfl"
        :
        : "Q"(divisor)
        : "eax", "memory", "cc");
}

FarWord timer_vector() {
    std::uint16_t segment, offset;
    asm volatile(
        "pushw %%es\n\t"
        "int $0x21\n\t"
        "mov %%es, %0\n\t"
        "popw %%es"
        : "=r"(segment), "=b"(offset)
        : "a"(std::uint16_t{0x3508})
        : "memory");
    return {segment, offset};
}

void set_timer_vector(FarWord handler) {
    asm volatile(
        "pushw %%ds\n\t"
        "mov %[segment], %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        :
        : "a"(std::uint16_t{0x2508}), "d"(handler.offset), [segment] "r"(handler.segment)
        : "memory");
}

}  // namespace

extern "C" {
extern std::uint8_t __image_end[];
extern const char __prefix[];  // offset 0 of the segment: the program segment prefix
void player_isr();
// The handler the player replaced: offset, then segment, as a far jump reads it.
std::uint16_t player_old_timer[2];
// A resident copy is recognised by this text at its place in the copy's segment.
const char player_signature[] = "LUMINAX PLAYMIDI 1";

// Called by player_isr on every timer interrupt; non-zero: chain to the BIOS's handler.
std::uint32_t player_timer() {
    if (waiting_for_tick) {
        waiting_for_tick = false;
        set_pit_divisor(timer_divisor);  // counts from now, the moment of this BIOS tick
        return 1;
    }
    bios_counts += timer_divisor;
    const bool chain = bios_counts >= bios_divisor;
    if (chain) {
        bios_counts -= bios_divisor;
    }
    if (playing) {
        pit_remainder += timer_divisor * 1000000u;
        const std::uint32_t microseconds = pit_remainder / pit_hz;
        pit_remainder %= pit_hz;
        tick_remainder += microseconds * division;
        song_tick += tick_remainder / tempo;
        tick_remainder %= tempo;
        bool any = false;
        for (int i = 0; i < track_count; ++i) {
            play_track(tracks[i]);
            any = any || !tracks[i].done;
        }
        playing = any;
    }
    return chain ? 1 : 0;
}

std::uint32_t player_main();
}

namespace {

bool same_word(const char* word, int length, const char* name) {
    int i = 0;
    for (; i < length && name[i] != 0; ++i) {
        char c = word[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != name[i]) {
            return false;
        }
    }
    return i == length && name[i] == 0;
}

bool resident_copy(FarWord handler) {
    if (handler.offset !=
        static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&player_isr))) {
        return false;
    }
    const auto at = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(player_signature));
    for (std::uint16_t i = 0; i < sizeof player_signature; i += 2) {
        const std::uint16_t word = peek_word({handler.segment, static_cast<std::uint16_t>(at + i)});
        if ((word & 0xff) != static_cast<std::uint8_t>(player_signature[i]) ||
            (i + 1u < sizeof player_signature &&
             (word >> 8) != static_cast<std::uint8_t>(player_signature[i + 1]))) {
            return false;
        }
    }
    return true;
}

std::uint8_t unload() {
    const FarWord handler = timer_vector();
    if (!resident_copy(handler)) {
        return fail(player_none_resident, "PLAYMIDI: no resident copy to remove.\r\n$");
    }
    const auto old_at =
        static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(player_old_timer));
    const FarWord old = {peek_word({handler.segment, static_cast<std::uint16_t>(old_at + 2)}),
                         peek_word({handler.segment, old_at})};
    set_pit_divisor(bios_divisor);
    set_timer_vector(old);
    all_notes_off();
    mpu_command(mpu_reset);
    // The copy's program block: a .COM program's segment is its prefix's.
    std::uint16_t es = handler.segment;
    std::uint16_t ax = 0x4900;
    asm volatile(
        "pushw %%es\n\t"
        "mov %[segment], %%es\n\t"
        "int $0x21\n\t"
        "popw %%es"
        : "+a"(ax)
        : [segment] "r"(es)
        : "cc", "memory");
    say("PLAYMIDI: removed.\r\n$");
    return player_ok;
}

std::uint8_t start(const char* name) {
    const auto opened = dos_call(0x3d00, 0, 0, far_pointer(name));
    if (opened.failed) {
        return fail(player_no_file, "PLAYMIDI: cannot open the song file.\r\n$");
    }
    // A full buffer is the whole song only when the file has no byte more.
    static std::uint8_t beyond;
    const auto read = dos_call(0x3f00, opened.ax, max_song, far_pointer(song));
    const auto more = read.failed || read.ax < max_song
                          ? read
                          : dos_call(0x3f00, opened.ax, 1, far_pointer(&beyond));
    dos_call(0x3e00, opened.ax, 0, {0, 0});
    if (read.failed || more.failed) {
        return fail(player_no_file, "PLAYMIDI: cannot read the song file.\r\n$");
    }
    if (read.ax == max_song && more.ax != 0) {
        return fail(player_too_large, "PLAYMIDI: the song is larger than 32 KB.\r\n$");
    }
    song_bytes = read.ax;
    std::uint8_t code;
    if (const char* why = check_song(code)) {
        return fail(code, why);
    }
    if (resident_copy(timer_vector())) {
        return fail(player_resident_already,
                    "PLAYMIDI: a copy is resident already (PLAYMIDI -U).\r\n$");
    }
    if (!mpu_start()) {
        return fail(player_no_device, "PLAYMIDI: no MPU-401 answers at port 330h.\r\n$");
    }
    for (int i = 0; i < track_count; ++i) {
        std::uint32_t delta;
        read_number(tracks[i].at, tracks[i].end, delta);
        tracks[i].next_tick = delta;
    }
    playing = true;
    waiting_for_tick = true;
    const FarWord old = timer_vector();
    player_old_timer[0] = old.offset;
    player_old_timer[1] = old.segment;
    set_timer_vector({luminax::dos::own_segment(),
                      static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&player_isr))});
    // Resident: the prefix, code, data and the song; the start-up's stack above them is not
    // needed any more.
    const auto paragraphs =
        static_cast<std::uint16_t>((reinterpret_cast<std::uintptr_t>(__image_end) + 15) / 16);
    dos_call(0x3100, 0, 0, {0, paragraphs});
    return player_no_device;  // not reached
}

}  // namespace

// The command tail at 80h of the prefix: "-TSR FILE" or "-U" (switches with - or /, any case).
std::uint32_t player_main() {
    const char* tail = __prefix + 0x80;
    const int length = static_cast<std::uint8_t>(tail[0]);
    static char name[80];
    bool resident = false;
    bool remove = false;
    int at = 1;
    while (at <= length) {
        while (at <= length && (tail[at] == ' ' || tail[at] == '\t')) {
            ++at;
        }
        int end = at;
        while (end <= length && tail[end] != ' ' && tail[end] != '\t' && tail[end] != '\r' &&
               tail[end] != 0) {
            ++end;
        }
        if (end == at) {
            break;
        }
        const char* word = tail + at;
        const int size = end - at;
        if (word[0] == '-' || word[0] == '/') {
            if (same_word(word + 1, size - 1, "TSR")) {
                resident = true;
            } else if (same_word(word + 1, size - 1, "U")) {
                remove = true;
            } else {
                return fail(player_bad_arguments,
                            "PLAYMIDI: usage: PLAYMIDI -TSR FILE or PLAYMIDI -U\r\n$");
            }
        } else if (name[0] == 0 && size < static_cast<int>(sizeof name)) {
            for (int i = 0; i < size; ++i) {
                name[i] = word[i];
            }
            name[size] = 0;
        } else {
            return fail(player_bad_arguments,
                        "PLAYMIDI: usage: PLAYMIDI -TSR FILE or PLAYMIDI -U\r\n$");
        }
        at = end;
    }
    if (remove && !resident && name[0] == 0) {
        return unload();
    }
    if (!resident || name[0] == 0 || remove) {
        return fail(player_bad_arguments,
                    "PLAYMIDI: usage: PLAYMIDI -TSR FILE or PLAYMIDI -U\r\n$");
    }
    return start(name);
}
