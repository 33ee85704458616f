// Runs the DOS program in an emulated PC, on the headless machine's virtual clock, and writes
// the same frame log as `luminax --headless`.
//
// The processor is emulated (libunicorn); DOS, the video BIOS and the ports the intro uses are
// served here by the headless machine's rules: every read of the retrace bit that waits for a
// retrace to begin starts the next one, the BIOS tick word is tick_base + ticks_at_retrace(n),
// the keyboard port holds the scripted byte, and a write to the POST port 80h marks a finished
// presentation. The run ends at the processor's reset entry F000:FFF0. A presentation limit
// (not a time limit) stops a program that never gets there.
//
// After the run the whole conventional memory is compared with what it held before: a byte
// changed outside the program's kept block and the blocks DOS gave it is reported, and so is
// the depth of the stack when --layout names the build's layout figures.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "drawing/font.h"
#include "platform/outputs/frame_log.h"
#include "platform/outputs/frame_output.h"
#include "platform/pc/dac.h"
#include "platform/pc/dos_drive.h"
#include "platform/pc/resident_player.h"
#include "platform/pc/session.h"
#include "platform/pc/vga_timing.h"

namespace luminax {
namespace {

constexpr std::uint32_t memory_bytes = 0x100000;  // the first megabyte
constexpr std::uint32_t conventional_end = 0xa0000;
constexpr std::uint32_t video_memory = 0xa0000;
constexpr std::uint32_t rom_start = 0xf0000;
constexpr std::uint32_t rom_font = 0xffa6e;
constexpr std::uint32_t reset_entry = 0xffff0;
constexpr std::uint16_t iret_offset = 0x0000;  // F000:0000
// The BIOS's timer handler, F000:0010: OUT E0h (the harness counts the tick), IRET.
constexpr std::uint16_t bios_timer_offset = 0x0010;
constexpr std::uint8_t bios_tick_port = 0xe0;
// F000:0020: OUT E1h, IRET: where a timer handler of a program returns first.
constexpr std::uint16_t irq_done_offset = 0x0020;
constexpr std::uint8_t irq_done_port = 0xe1;
// F000:0030: STI, then reads of port 3DAh for ever: the DOS prompt between two programs, on
// a stack at 0030:0100 (the vectors C0h to FFh, which nothing uses).
constexpr std::uint16_t idle_offset = 0x0030;
constexpr std::uint16_t idle_stack_segment = 0x0030;
constexpr std::uint16_t idle_stack_top = 0x0100;
constexpr std::uint32_t bios_mode_at = 0x449;
constexpr std::uint64_t pit_full = 65536;
constexpr std::uint32_t tick_word_at = 0x46c;
constexpr std::uint16_t environment_segment = 0x07f0;
constexpr std::uint16_t prefix_segment = 0x0800;
constexpr std::uint16_t top_segment = 0xa000;

enum class PlayerMode { ok, missing, unloadable, fails };

struct Options {
    std::string program;
    std::string frame_log;
    std::string trace;
    std::string layout;
    std::string dir;
    std::vector<KeyEvent> keys;
    std::uint16_t tick_base = 0;
    PlayerMode player = PlayerMode::ok;
    std::uint64_t max_presentations = 20000;
    // The DOS program that the intro's exec of the player path loads, in place of the
    // native stand-in; and whether an MPU-401 answers at 330h.
    std::string player_program;
    bool mpu_present = true;
    std::string midi_log;
    std::string tail;  // the command tail of the program run itself
    // The same program run again after it ends, in the same PC, with these tails; and the
    // retraces the prompt waits after each program.
    std::vector<std::string> then_tails;
    std::uint64_t idle_retraces = 0;
    std::vector<std::uint64_t> shots;  // presentations saved as shot_dir/frame-K.png
    std::string shot_dir = ".";
    std::string rom_font_file;  // 1,024 bytes for the ROM's glyphs 0 to 127; empty: the intro's
};

struct Block {
    std::uint32_t start;
    std::uint32_t bytes;
};

// The figures of layout.txt ("name value" lines).
std::map<std::string, std::uint32_t> read_layout(const std::string& path) {
    std::map<std::string, std::uint32_t> figures;
    std::ifstream in(path);
    std::string name;
    std::uint32_t value = 0;
    while (in >> name >> value) {
        figures[name] = value;
    }
    return figures;
}

class Pc {
public:
    explicit Pc(const Options& options)
        : options_(options), ram_(memory_bytes), keys_(&options.keys) {}

    int run();

private:
    static void on_interrupt(uc_engine* uc, std::uint32_t number, void* self);
    static std::uint32_t on_in(uc_engine* uc, std::uint32_t port, int size, void* self);
    static void on_out(uc_engine* uc, std::uint32_t port, int size, std::uint32_t value,
                       void* self);

    bool load();
    void dos(uc_engine* uc);
    void video_bios(uc_engine* uc);
    void next_retrace();
    void presented();
    void stop(const std::string& why);
    std::uint16_t reg(int id);
    void set_reg(int id, std::uint16_t value);
    void set_carry(bool carry);
    void push_words(std::initializer_list<std::uint16_t> words);
    void return_from_interrupt();
    std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) const {
        return (std::uint32_t{segment} * 16 + offset) % memory_bytes;
    }
    std::string string_at(std::uint32_t at, char end) const;
    void trace(const std::string& line);
    void write_tick_word();
    int check_memory();

    const Options& options_;
    std::vector<std::uint8_t> ram_;
    std::vector<std::uint8_t> before_;
    std::vector<char> image_;
    uc_engine* uc_ = nullptr;
    KeyCursor keys_;
    Dac dac_;
    std::unique_ptr<DosDrive> drive_;
    SilentSongSink sink_;
    std::string log_;
    std::string trace_;
    std::uint64_t retrace_ = 0;
    std::uint64_t presentations_ = 0;
    std::uint8_t keyboard_ = 0;
    // 0: the last read showed the retrace; 1: it showed the display; the next read that
    // waits for a retrace starts one.
    int status_phase_ = 1;
    // Until the program shrinks its block, it holds all memory up to A000h, as DOS gives it.
    std::uint16_t kept_paragraphs_ = top_segment - prefix_segment;
    // The program run from the prompt: its segment, and the blocks the ones before it left
    // resident (paragraphs from their prefix on), which DOS frees again on 49h.
    std::uint16_t program_segment_ = prefix_segment;
    std::vector<Block> held_;
    std::size_t runs_done_ = 0;
    bool program_ended_ = false;
    std::uint16_t ended_keep_ = 0;  // 31h: the paragraphs kept; 0: 4Ch
    std::uint64_t idle_until_ = 0;  // while the prompt waits: the retrace it waits for
    bool idle_done_ = false;
    void end_program();
    void print_state(const char* when);
    void write_prefix(std::uint16_t segment, std::uint16_t environment, const std::string& tail,
                      const std::vector<char>& image);
    void start_program(const std::string& tail);
    std::uint16_t lowest_free_segment() const;
    std::string memory_chain() const;
    std::uint16_t next_free_segment_ = 0;
    std::vector<Block> blocks_;
    // The PIT's channel 0 and IRQ 0, in PIT counts on the virtual clock.
    std::uint64_t now_counts() const;
    bool timer_hooked() const;
    void due_interrupts();
    void inject_interrupt(std::uint64_t at);
    void bios_tick();
    void load_child(const std::string& path, std::uint16_t environment, std::uint32_t tail);
    void end_child(std::uint16_t return_code, std::uint16_t keep_paragraphs);
    std::uint64_t pit_divisor_ = pit_full;
    std::uint64_t next_irq_ = pit_full;
    std::optional<std::uint64_t> irq_now_;  // while an interrupt runs: its time
    int pit_bytes_ = -1;                    // -1: no write pending; else low byte got
    std::uint16_t ticks_ = 0;
    bool irq_stop_ = false;
    bool no_return_ = false;  // the request started a child program
    // The child program and the state of its parent while it runs.
    struct Saved {
        int id;
        std::uint64_t value;
    };
    std::vector<Saved> parent_;
    std::uint16_t child_segment_ = 0;
    std::vector<Block> resident_;
    std::map<int, std::pair<std::vector<std::uint8_t>, std::size_t>> reading_;
    // The MPU-401: bytes for the program to read, UART mode, the MIDI bytes with their times.
    std::vector<std::uint8_t> mpu_in_;
    bool mpu_uart_ = false;
    std::string midi_;
    std::uint16_t return_code_ = 0;
    int carry_ = -1;  // the carry flag a service returns, -1: unchanged
    bool ended_ = false;
    bool exited_ = false;
    int exit_code_ = 0;
    std::string failure_;
};

char hex_digit(int v) {
    return "0123456789abcdef"[v & 15];
}

std::string hex_bytes_of(std::uint8_t byte) {
    return {hex_digit(byte >> 4), hex_digit(byte)};
}

std::string hex_bytes(const std::uint8_t* bytes, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += hex_digit(bytes[i] >> 4);
        text += hex_digit(bytes[i]);
    }
    return text;
}

std::string hex4(std::uint16_t v) {
    std::string text;
    for (int shift = 12; shift >= 0; shift -= 4) {
        text += hex_digit(v >> shift);
    }
    return text;
}

std::uint16_t Pc::reg(int id) {
    std::uint64_t value = 0;
    uc_reg_read(uc_, id, &value);
    return static_cast<std::uint16_t>(value);
}

void Pc::set_reg(int id, std::uint16_t value) {
    std::uint64_t wide = value;
    uc_reg_write(uc_, id, &wide);
}

void Pc::set_carry(bool carry) {
    carry_ = carry ? 1 : 0;
}

// Pushes `words` onto the stack at SS:SP as one frame, the first word lowest: the order in
// which IRET takes them off again.
void Pc::push_words(std::initializer_list<std::uint16_t> words) {
    const std::uint16_t ss = reg(UC_X86_REG_SS);
    const auto sp = static_cast<std::uint16_t>(reg(UC_X86_REG_SP) - 2 * words.size());
    auto offset = sp;
    for (const std::uint16_t word : words) {
        const std::uint32_t at = linear(ss, offset);
        ram_[at] = static_cast<std::uint8_t>(word);
        ram_[(at + 1) % memory_bytes] = static_cast<std::uint8_t>(word >> 8);
        offset = static_cast<std::uint16_t>(offset + 2);
    }
    set_reg(UC_X86_REG_SP, sp);
}

// Returns from a served interrupt through an IRET in the ROM, with the flags that the service
// leaves: the emulator's flags are only taken over whole by an IRET (a register write does
// not reach its lazily computed carry).
void Pc::return_from_interrupt() {
    std::uint64_t flags = 0;
    uc_reg_read(uc_, UC_X86_REG_EFLAGS, &flags);
    if (carry_ >= 0) {
        flags = carry_ != 0 ? flags | 1u : flags & ~std::uint64_t{1};
    }
    std::uint64_t ip = 0;
    uc_reg_read(uc_, UC_X86_REG_IP, &ip);
    push_words(
        {static_cast<std::uint16_t>(ip), reg(UC_X86_REG_CS), static_cast<std::uint16_t>(flags)});
    set_reg(UC_X86_REG_CS, rom_start >> 4);
    set_reg(UC_X86_REG_IP, iret_offset);
}

std::string Pc::string_at(std::uint32_t at, char end) const {
    std::string text;
    while (at < memory_bytes && static_cast<char>(ram_[at]) != end && text.size() < 256) {
        text += static_cast<char>(ram_[at++]);
    }
    return text;
}

void Pc::trace(const std::string& line) {
    trace_ += line;
    trace_ += '\n';
}

void Pc::stop(const std::string& why) {
    if (failure_.empty()) {
        failure_ = why;
    }
    uc_emu_stop(uc_);
}

void Pc::write_tick_word() {
    const auto ticks = static_cast<std::uint16_t>(options_.tick_base + ticks_);
    for (std::vector<std::uint8_t>* memory : {&ram_, &before_}) {
        if (memory->empty()) {
            continue;
        }
        (*memory)[tick_word_at] = static_cast<std::uint8_t>(ticks);
        (*memory)[tick_word_at + 1] = static_cast<std::uint8_t>(ticks >> 8);
    }
}

void Pc::next_retrace() {
    ++retrace_;
    if (idle_until_ != 0 && retrace_ >= idle_until_) {
        idle_until_ = 0;
        idle_done_ = true;
        uc_emu_stop(uc_);
    }
    keys_.play_until(retrace_, [this](std::uint8_t byte) { keyboard_ = byte; });
    due_interrupts();
}

// Retrace n begins n x 359,200 dots of 25.175 MHz after the start: in PIT counts of
// 1,193,182 Hz, as the headless machine's tick rule has it.
std::uint64_t Pc::now_counts() const {
    if (irq_now_) {
        return *irq_now_;
    }
    return retrace_ * (vga::dots_per_frame * vga::pit_hz) / vga::dot_clock_hz;
}

bool Pc::timer_hooked() const {
    return ram_[8 * 4] != (bios_timer_offset & 0xff) || ram_[8 * 4 + 1] != 0 ||
           ram_[8 * 4 + 2] != 0x00 || ram_[8 * 4 + 3] != 0xf0;
}

void Pc::bios_tick() {
    ++ticks_;
    write_tick_word();
}

// Every timer interrupt due by now. While the vector is the BIOS's, its handler's effect
// is applied here; a program's handler runs in the emulator once this instruction block
// has ended (the main loop in run() takes them).
void Pc::due_interrupts() {
    const std::uint64_t now = now_counts();
    while (next_irq_ <= now) {
        if (timer_hooked()) {
            irq_stop_ = true;
            uc_emu_stop(uc_);
            return;
        }
        next_irq_ += pit_divisor_;
        bios_tick();
    }
}

// Delivers IRQ 0 at PIT count `at` as the processor does (FLAGS, CS and IP pushed, IF
// cleared, on to the vector's handler), with one more frame on top that sends the
// handler's IRET to a stub in the ROM: its OUT E1h tells that the handler is done, and its
// own IRET returns to the program.
void Pc::inject_interrupt(std::uint64_t at) {
    std::uint64_t flags = 0, ip = 0;
    uc_reg_read(uc_, UC_X86_REG_EFLAGS, &flags);
    uc_reg_read(uc_, UC_X86_REG_IP, &ip);
    const std::uint64_t cleared = flags & ~std::uint64_t{0x300};  // IF and TF
    push_words({irq_done_offset, rom_start >> 4, static_cast<std::uint16_t>(cleared),
                static_cast<std::uint16_t>(ip), reg(UC_X86_REG_CS),
                static_cast<std::uint16_t>(flags)});
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &cleared);
    set_reg(UC_X86_REG_CS, static_cast<std::uint16_t>(ram_[34] | ram_[35] << 8));
    set_reg(UC_X86_REG_IP, static_cast<std::uint16_t>(ram_[32] | ram_[33] << 8));
    irq_now_ = at;
}

void Pc::presented() {
    ++presentations_;
    log_ += frame_log_line(presentations_, retrace_, screen_crc(&ram_[video_memory]));
    log_ += '\n';
    if (std::find(options_.shots.begin(), options_.shots.end(), presentations_) !=
        options_.shots.end()) {
        std::string why;
        const std::string path =
            options_.shot_dir + "/frame-" + std::to_string(presentations_) + ".png";
        if (!write_screen_png(path, &ram_[video_memory], dac_.entries(), 1, 1, why)) {
            stop(why);
        }
    }
    if (presentations_ >= options_.max_presentations) {
        stop("the presentation limit was reached before the run ended");
    }
}

std::uint32_t Pc::on_in(uc_engine* /*uc*/, std::uint32_t port, int /*size*/, void* self) {
    Pc& pc = *static_cast<Pc*>(self);
    switch (port) {
        case 0x3da:
            // Read 1 shows the retrace that the last wait found (bit 3 set); read 2 shows
            // the display; read 3, made while waiting for the next one, starts it.
            if (pc.status_phase_ == 0) {
                pc.status_phase_ = 1;
                return 0x08;
            }
            if (pc.status_phase_ == 1) {
                pc.status_phase_ = 2;
                return 0x00;
            }
            pc.next_retrace();
            pc.status_phase_ = 0;
            return 0x08;
        case 0x60:
            return pc.keyboard_;
        case 0x331:
            if (!pc.options_.mpu_present) {
                return 0xff;
            }
            return pc.mpu_in_.empty() ? 0x80 : 0x00;  // always ready to receive
        case 0x330: {
            if (!pc.options_.mpu_present || pc.mpu_in_.empty()) {
                return 0xff;
            }
            const std::uint8_t byte = pc.mpu_in_.front();
            pc.mpu_in_.erase(pc.mpu_in_.begin());
            return byte;
        }
        default:
            pc.stop("read of an unexpected port " + std::to_string(port));
            return 0xff;
    }
}

void Pc::on_out(uc_engine* /*uc*/, std::uint32_t port, int /*size*/, std::uint32_t value,
                void* self) {
    Pc& pc = *static_cast<Pc*>(self);
    switch (port) {
        case 0x3c8:
            pc.dac_.write_index(static_cast<std::uint8_t>(value));
            break;
        case 0x3c9:
            pc.dac_.write_data(static_cast<std::uint8_t>(value));
            break;
        case 0x80:
            pc.presented();
            break;
        case bios_tick_port:
            pc.bios_tick();
            break;
        case irq_done_port:
            pc.irq_now_.reset();
            if (pc.next_irq_ <= pc.now_counts() && pc.timer_hooked()) {
                pc.irq_stop_ = true;
                uc_emu_stop(pc.uc_);
            }
            break;
        case 0x20:  // end of interrupt
            break;
        case 0x43:
            if (value != 0x36) {
                pc.stop("an unexpected PIT command " + std::to_string(value));
            }
            pc.pit_bytes_ = 0;
            break;
        case 0x40:
            if (pc.pit_bytes_ < 0) {
                pc.stop("a PIT count without its command");
            } else if (pc.pit_bytes_ == 0) {
                pc.pit_bytes_ = 0x100 | static_cast<int>(value & 0xff);
            } else {
                const std::uint64_t divisor = (pc.pit_bytes_ & 0xff) | (value & 0xff) << 8;
                pc.pit_divisor_ = divisor == 0 ? pit_full : divisor;
                // A new count starts a new period at once.
                pc.next_irq_ = pc.now_counts() + pc.pit_divisor_;
                pc.pit_bytes_ = -1;
            }
            break;
        case 0x331:
            if (pc.options_.mpu_present && (value == 0xff || value == 0x3f)) {
                pc.mpu_in_.push_back(0xfe);
                pc.mpu_uart_ = value == 0x3f;
            }
            break;
        case 0x330:
            if (pc.options_.mpu_present && pc.mpu_uart_) {
                const std::uint64_t us = pc.now_counts() * 1000000 / vga::pit_hz;
                pc.midi_ += std::to_string(us) + " " +
                            hex_bytes_of(static_cast<std::uint8_t>(value)) + "\n";
            }
            break;
        default:
            pc.stop("write to an unexpected port " + std::to_string(port));
    }
}

void Pc::on_interrupt(uc_engine* /*uc*/, std::uint32_t number, void* self) {
    Pc& pc = *static_cast<Pc*>(self);
    pc.carry_ = -1;
    pc.no_return_ = false;
    if (number == 0x21) {
        pc.dos(pc.uc_);
    } else if (number == 0x10) {
        pc.video_bios(pc.uc_);
    } else {
        pc.stop("unexpected interrupt " + std::to_string(number));
        return;
    }
    if (!pc.no_return_) {
        pc.return_from_interrupt();
    }
}

void Pc::video_bios(uc_engine* /*uc*/) {
    const std::uint16_t ax = reg(UC_X86_REG_AX);
    if (ax == 0x0013) {
        std::memset(&ram_[video_memory], 0, 0x10000);
        dac_.load_default();
        ram_[bios_mode_at] = 0x13;
        before_[bios_mode_at] = 0x13;
        trace("int10 0013");
    } else if (ax == 0x0003) {
        ram_[bios_mode_at] = 0x03;
        before_[bios_mode_at] = 0x03;
        trace("int10 0003");
    } else {
        stop("unexpected video BIOS request " + std::to_string(ax));
    }
}

void Pc::dos(uc_engine* /*uc*/) {
    const std::uint16_t ax = reg(UC_X86_REG_AX);
    const std::uint16_t bx = reg(UC_X86_REG_BX);
    const std::uint16_t cx = reg(UC_X86_REG_CX);
    const std::uint16_t dx = reg(UC_X86_REG_DX);
    const std::uint16_t ds = reg(UC_X86_REG_DS);
    const std::uint16_t es = reg(UC_X86_REG_ES);
    const std::uint8_t ah = static_cast<std::uint8_t>(ax >> 8);
    std::string why;
    switch (ah) {
        case 0x09:
            std::fputs(string_at(linear(ds, dx), '$').c_str(), stderr);
            set_carry(false);
            return;
        case 0x4a: {
            if (es != program_segment_ || std::uint32_t{es} + bx > top_segment) {
                trace("4a " + hex4(es) + " " + std::to_string(bx) + " failed");
                set_reg(UC_X86_REG_AX, 9);
                set_carry(true);
                return;
            }
            kept_paragraphs_ = bx;
            next_free_segment_ = static_cast<std::uint16_t>(program_segment_ + bx + 1);
            trace("4a " + std::to_string(bx));
            set_carry(false);
            return;
        }
        case 0x48: {
            const std::uint32_t free = next_free_segment_ == 0 || next_free_segment_ >= top_segment
                                           ? 0
                                           : top_segment - next_free_segment_;
            if (next_free_segment_ == 0 || bx > free) {
                trace("48 " + std::to_string(bx) + " failed");
                set_reg(UC_X86_REG_AX, 8);
                set_reg(UC_X86_REG_BX, static_cast<std::uint16_t>(free > 0 ? free - 1 : 0));
                set_carry(true);
                return;
            }
            const std::uint16_t segment = next_free_segment_;
            blocks_.push_back({std::uint32_t{segment} * 16, std::uint32_t{bx} * 16});
            next_free_segment_ = static_cast<std::uint16_t>(segment + bx + 1);  // and an MCB
            trace("48 " + std::to_string(bx) + " " + hex4(segment));
            set_reg(UC_X86_REG_AX, segment);
            set_carry(false);
            return;
        }
        case 0x3c: {
            const std::string name = string_at(linear(ds, dx), '\0');
            const FileHandle handle = drive_->create_file(name.c_str(), why);
            trace("3c " + name + " " + std::to_string(cx) + " " +
                  (handle == no_file ? "failed" : std::to_string(handle)));
            if (handle == no_file) {
                set_reg(UC_X86_REG_AX, 5);
                set_carry(true);
                return;
            }
            set_reg(UC_X86_REG_AX, static_cast<std::uint16_t>(handle));
            set_carry(false);
            return;
        }
        case 0x40: {
            const std::uint32_t at = linear(ds, dx);
            const bool ok = at + cx <= memory_bytes && drive_->write_file(bx, &ram_[at], cx, why);
            trace("40 " + std::to_string(bx) + " " + std::to_string(cx) + " " +
                  (ok ? "ok" : "failed"));
            set_reg(UC_X86_REG_AX, ok ? cx : 5);
            set_carry(!ok);
            return;
        }
        case 0x3e: {
            if (reading_.erase(bx) != 0) {
                trace("3e " + std::to_string(bx) + " ok");
                set_carry(false);
                return;
            }
            const bool ok = drive_->close_file(bx, why);
            trace("3e " + std::to_string(bx) + " " + (ok ? "ok" : "failed"));
            set_reg(UC_X86_REG_AX, ok ? 0 : 6);
            set_carry(!ok);
            return;
        }
        case 0x41: {
            const std::string name = string_at(linear(ds, dx), '\0');
            drive_->delete_file(name.c_str());
            trace("41 " + name);
            set_carry(false);
            return;
        }
        case 0x4b: {
            const std::string path = string_at(linear(ds, dx), '\0');
            const std::uint32_t block = linear(es, bx);
            auto word = [this](std::uint32_t at) {
                return static_cast<std::uint16_t>(ram_[at] | ram_[at + 1] << 8);
            };
            const std::uint16_t environment = word(block);
            const std::uint32_t tail = linear(word(block + 4), word(block + 2));
            std::string line = "4b" + hex4(ax).substr(2) + " " + path + " env " +
                               hex4(environment) + " tail " + hex_bytes(&ram_[tail], 12) + " fcb " +
                               hex4(word(block + 8)) + ":" + hex4(word(block + 6)) + " " +
                               hex4(word(block + 12)) + ":" + hex4(word(block + 10));
            if (ax != 0x4b00 || path != resident_player_path ||
                options_.player == PlayerMode::missing) {
                trace(line + " -> not found");
                set_reg(UC_X86_REG_AX, 2);
                set_carry(true);
                return;
            }
            if (options_.player == PlayerMode::unloadable) {
                trace(line + " -> not enough memory");
                set_reg(UC_X86_REG_AX, 8);
                set_carry(true);
                return;
            }
            if (!options_.player_program.empty()) {
                trace(line + " -> " + options_.player_program);
                load_child(options_.player_program, environment, tail);
                return;
            }
            if (options_.player == PlayerMode::fails) {
                return_code_ = player_no_device;
                trace(line + " -> exit " + std::to_string(return_code_));
                set_carry(false);
                return;
            }
            ExecBlock exec;
            exec.environment_segment = environment;
            exec.command_tail = &ram_[tail];
            const std::uint8_t code = run_resident_player(exec, *drive_, sink_, why);
            return_code_ = code == player_ok ? 0x0300 : code;
            const std::uint32_t crc = crc32_of(sink_.song().data(), sink_.song().size());
            trace(line + " -> exit " + std::to_string(code) + " song " +
                  std::to_string(sink_.song().size()) + " " +
                  hex4(static_cast<std::uint16_t>(crc >> 16)) +
                  hex4(static_cast<std::uint16_t>(crc)) + (why.empty() ? "" : " (" + why + ")"));
            set_carry(false);
            return;
        }
        case 0x35: {
            const std::uint32_t at = (ax & 0xff) * 4u;
            set_reg(UC_X86_REG_BX, static_cast<std::uint16_t>(ram_[at] | ram_[at + 1] << 8));
            set_reg(UC_X86_REG_ES, static_cast<std::uint16_t>(ram_[at + 2] | ram_[at + 3] << 8));
            trace("35 " + hex4(ax & 0xff));
            return;
        }
        case 0x25: {
            const std::uint32_t at = (ax & 0xff) * 4u;
            ram_[at] = static_cast<std::uint8_t>(dx);
            ram_[at + 1] = static_cast<std::uint8_t>(dx >> 8);
            ram_[at + 2] = static_cast<std::uint8_t>(ds);
            ram_[at + 3] = static_cast<std::uint8_t>(ds >> 8);
            std::memcpy(&before_[at], &ram_[at], 4);  // DOS's write, not the program's
            trace("25 " + hex4(ax & 0xff) + " " + hex4(ds) + ":" + hex4(dx));
            return;
        }
        case 0x3d: {
            const std::string name = string_at(linear(ds, dx), '\0');
            std::vector<std::uint8_t> bytes;
            if (drive_->read_file(name, std::size_t{1} << 20, bytes, why) !=
                DosDrive::Read::whole) {
                trace("3d " + name + " failed");
                set_reg(UC_X86_REG_AX, 2);
                set_carry(true);
                return;
            }
            const int handle = 20 + static_cast<int>(reading_.size());
            reading_[handle] = {std::move(bytes), 0};
            trace("3d " + name + " " + std::to_string(handle));
            set_reg(UC_X86_REG_AX, static_cast<std::uint16_t>(handle));
            set_carry(false);
            return;
        }
        case 0x3f: {
            auto open = reading_.find(bx);
            if (open == reading_.end()) {
                set_reg(UC_X86_REG_AX, 6);
                set_carry(true);
                return;
            }
            auto& [bytes, position] = open->second;
            const std::size_t count = std::min<std::size_t>(cx, bytes.size() - position);
            const std::uint32_t at = linear(ds, dx);
            std::memcpy(&ram_[at], bytes.data() + position, count);
            position += count;
            trace("3f " + std::to_string(bx) + " " + std::to_string(count));
            set_reg(UC_X86_REG_AX, static_cast<std::uint16_t>(count));
            set_carry(false);
            return;
        }
        case 0x49: {
            const auto held = std::find_if(held_.begin(), held_.end(), [es](const Block& block) {
                return block.start == std::uint32_t{es} * 16;
            });
            if (held != held_.end()) {
                held_.erase(held);
                trace("49 " + hex4(es) + " freed");
            } else if (child_segment_ == 0 && runs_done_ > 0 &&
                       std::none_of(blocks_.begin(), blocks_.end(), [es](const Block& block) {
                           return block.start == std::uint32_t{es} * 16;
                       })) {
                // A program run from the prompt frees only what is there.
                trace("49 " + hex4(es) + " failed");
                set_reg(UC_X86_REG_AX, 9);
                set_carry(true);
                return;
            } else {
                trace("49 " + hex4(es));
            }
            set_carry(false);
            return;
        }
        case 0x31:
            trace("31 " + std::to_string(dx) + " (resident)");
            if (child_segment_ == 0) {
                exit_code_ = ax & 0xff;
                ended_keep_ = dx;
                program_ended_ = true;
                uc_emu_stop(uc_);
                return;
            }
            end_child(static_cast<std::uint16_t>(0x0300 | (ax & 0xff)), dx);
            return;
        case 0x4d:
            trace("4d " + hex4(return_code_));
            set_reg(UC_X86_REG_AX, return_code_);
            set_carry(false);
            return;
        case 0x4c:
            if (child_segment_ != 0) {
                trace("4c " + std::to_string(ax & 0xff) + " (child)");
                end_child(ax & 0xff, 0);
                return;
            }
            exit_code_ = ax & 0xff;
            ended_keep_ = 0;
            program_ended_ = true;
            trace("4c " + std::to_string(exit_code_));
            uc_emu_stop(uc_);
            return;
        default:
            stop("unexpected DOS request " + hex4(ax));
    }
}

void Pc::load_child(const std::string& path, std::uint16_t environment, std::uint32_t tail) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    const std::uint16_t segment = next_free_segment_;
    if (image.empty() || image.size() > 0xff00 || segment == 0 || segment + 0x1000u > top_segment) {
        set_reg(UC_X86_REG_AX, 8);
        set_carry(true);
        return;
    }
    parent_.clear();
    for (int id : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                   UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EFLAGS, UC_X86_REG_CS,
                   UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_FS, UC_X86_REG_GS,
                   UC_X86_REG_EIP}) {
        std::uint64_t value = 0;
        uc_reg_read(uc_, id, &value);
        parent_.push_back({id, value});
    }
    child_segment_ = segment;
    // The child owns the rest of conventional memory until it ends or stays resident.
    resident_.push_back({std::uint32_t{segment} * 16, (top_segment - std::uint32_t{segment}) * 16});
    const std::uint8_t length = std::min<std::uint8_t>(ram_[tail], 126);
    write_prefix(segment, environment,
                 std::string(reinterpret_cast<const char*>(&ram_[tail + 1]), length), image);
    for (int id : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) {
        set_reg(id, segment);
    }
    set_reg(UC_X86_REG_SP, 0xfffe);
    set_reg(UC_X86_REG_IP, 0x100);
    no_return_ = true;
}

void Pc::end_child(std::uint16_t return_code, std::uint16_t keep_paragraphs) {
    for (const Saved& saved : parent_) {
        uc_reg_write(uc_, saved.id, &saved.value);
    }
    return_code_ = return_code;
    if (keep_paragraphs != 0) {
        next_free_segment_ = static_cast<std::uint16_t>(child_segment_ + keep_paragraphs + 1);
    }
    child_segment_ = 0;
    carry_ = 0;
}

std::uint16_t Pc::lowest_free_segment() const {
    std::uint32_t segment = prefix_segment;
    for (const Block& block : held_) {
        segment = std::max(segment, (block.start + block.bytes) / 16 + 1);
    }
    return static_cast<std::uint16_t>(segment);
}

// The blocks left resident, as "segment+paragraphs", or "none".
std::string Pc::memory_chain() const {
    std::string text;
    for (const Block& block : held_) {
        if (!text.empty()) {
            text += ' ';
        }
        text += hex4(static_cast<std::uint16_t>(block.start / 16));
        text += '+';
        text += std::to_string(block.bytes / 16);
    }
    return text.empty() ? "none" : text;
}

// A program run from the prompt has ended: what it left, for the record.
void Pc::end_program() {
    program_ended_ = false;
    ++runs_done_;
    if (ended_keep_ != 0) {
        held_.push_back({std::uint32_t{program_segment_} * 16, std::uint32_t{ended_keep_} * 16});
    }
    std::printf("run %zu exit %d%s\n", runs_done_, exit_code_, ended_keep_ != 0 ? " resident" : "");
}

void Pc::print_state(const char* when) {
    const auto word = [this](std::uint32_t at) {
        return static_cast<std::uint16_t>(ram_[at] | ram_[at + 1] << 8);
    };
    std::printf("%s: retrace %llu, bios ticks %u, timer %s:%s, pit %llu, resident %s\n", when,
                static_cast<unsigned long long>(retrace_), static_cast<unsigned>(ticks_),
                hex4(word(8 * 4 + 2)).c_str(), hex4(word(8 * 4)).c_str(),
                static_cast<unsigned long long>(pit_divisor_), memory_chain().c_str());
}

// Loads the program again above the blocks left resident, as DOS does from its prompt.
void Pc::start_program(const std::string& tail) {
    const std::uint16_t segment = lowest_free_segment();
    program_segment_ = segment;
    kept_paragraphs_ = static_cast<std::uint16_t>(top_segment - segment);
    next_free_segment_ = 0;
    resident_.push_back({std::uint32_t{segment} * 16, (top_segment - std::uint32_t{segment}) * 16});
    write_prefix(segment, environment_segment, tail, image_);
    for (int id : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) {
        set_reg(id, segment);
    }
    set_reg(UC_X86_REG_SP, 0xfffe);
    const std::uint64_t flags = 0x202;
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
    trace("run " + hex4(segment) + " " + tail);
}

// A program segment prefix at `segment` (INT 20h, the top of memory, the environment, the
// command tail of at most 126 characters) and the .COM image after it.
void Pc::write_prefix(std::uint16_t segment, std::uint16_t environment, const std::string& tail,
                      const std::vector<char>& image) {
    std::uint8_t* prefix = &ram_[linear(segment, 0)];
    std::memset(prefix, 0, 256);
    prefix[0] = 0xcd;
    prefix[1] = 0x20;
    prefix[2] = top_segment & 0xff;
    prefix[3] = top_segment >> 8;
    prefix[0x2c] = static_cast<std::uint8_t>(environment);
    prefix[0x2d] = static_cast<std::uint8_t>(environment >> 8);
    prefix[0x80] = static_cast<std::uint8_t>(tail.size());
    std::memcpy(prefix + 0x81, tail.data(), tail.size());
    prefix[0x81 + tail.size()] = 0x0d;
    std::memcpy(prefix + 0x100, image.data(), image.size());
    // DOS starts a .COM program with a zero word on its stack.
    prefix[0xfffe] = 0;
    prefix[0xffff] = 0;
}

bool Pc::load() {
    std::ifstream in(options_.program, std::ios::binary);
    image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::vector<char>& image = image_;
    if (!in.good() && !in.eof()) {
        return false;
    }
    for (const std::string& tail : options_.then_tails) {
        if (tail.size() > 126) {
            return false;
        }
    }
    if (image.empty() || image.size() > 0xff00) {
        std::fprintf(stderr, "dos_harness: %s is not a .COM program\n", options_.program.c_str());
        return false;
    }
    // Free memory holds noise, so that a stray write of any value shows.
    std::uint32_t noise = 0x2545f491u;
    for (std::uint32_t at = 0x500; at < conventional_end; ++at) {
        noise = noise * 1664525u + 1013904223u;
        ram_[at] = static_cast<std::uint8_t>(noise >> 24);
    }
    // The environment: one variable, then the program's own name.
    const char environment[] = "COMSPEC=C:\\COMMAND.COM\0\0\1\0C:\\LUMINAX.COM\0";
    std::memcpy(&ram_[linear(environment_segment, 0)], environment, sizeof environment);
    // The ROM: the 8x8 font (the intro's own glyphs unless told), and the reset entry.
    std::memset(&ram_[rom_start], 0xff, memory_bytes - rom_start);
    std::memcpy(&ram_[rom_font], font_8x8, 128 * 8);
    if (!options_.rom_font_file.empty()) {
        std::ifstream glyphs(options_.rom_font_file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(glyphs)),
                                      std::istreambuf_iterator<char>());
        if (bytes.size() != 128 * 8) {
            std::fprintf(stderr, "dos_harness: %s does not hold 128 glyphs of 8 bytes\n",
                         options_.rom_font_file.c_str());
            return false;
        }
        std::memcpy(&ram_[rom_font], bytes.data(), bytes.size());
    }
    ram_[reset_entry] = 0xf4;  // hlt
    ram_[rom_start + iret_offset] = 0xcf;
    ram_[rom_start + bios_timer_offset] = 0xe6;  // out E0h, al
    ram_[rom_start + bios_timer_offset + 1] = bios_tick_port;
    ram_[rom_start + bios_timer_offset + 2] = 0xcf;  // iret
    ram_[rom_start + irq_done_offset] = 0xe6;
    ram_[rom_start + irq_done_offset + 1] = irq_done_port;
    ram_[rom_start + irq_done_offset + 2] = 0xcf;
    const std::uint8_t idle[] = {0xfb, 0xba, 0xda, 0x03, 0xec, 0xeb, 0xfd};  // sti; in 3DAh
    std::memcpy(&ram_[rom_start + idle_offset], idle, sizeof idle);
    std::memset(&ram_[0], 0, 0x500);
    ram_[8 * 4] = bios_timer_offset & 0xff;
    ram_[8 * 4 + 1] = bios_timer_offset >> 8;
    ram_[8 * 4 + 2] = 0x00;
    ram_[8 * 4 + 3] = 0xf0;
    ram_[bios_mode_at] = 0x03;
    if (options_.tail.size() > 126) {
        return false;
    }
    write_prefix(prefix_segment, environment_segment, options_.tail, image_);
    std::memset(&ram_[video_memory], 0, 0x10000);
    write_tick_word();
    before_ = ram_;
    return true;
}

int Pc::check_memory() {
    auto allowed = [this](std::uint32_t at) {
        const std::uint32_t prefix = std::uint32_t{prefix_segment} * 16;
        if (at >= prefix && at < prefix + std::uint32_t{kept_paragraphs_} * 16) {
            return true;
        }
        const std::uint32_t idle_stack = std::uint32_t{idle_stack_segment} * 16;
        if (runs_done_ != 0 && at >= idle_stack - 0x100 && at < idle_stack + idle_stack_top) {
            return true;
        }
        for (const std::vector<Block>* list : {&blocks_, &resident_}) {
            for (const Block& block : *list) {
                if (at >= block.start && at < block.start + block.bytes) {
                    return true;
                }
            }
        }
        return false;
    };
    std::uint32_t stray = 0;
    std::uint32_t first = 0;
    for (std::uint32_t at = 0; at < conventional_end; ++at) {
        if (ram_[at] != before_[at] && !allowed(at)) {
            if (stray++ == 0) {
                first = at;
            }
        }
    }
    if (stray != 0) {
        std::fprintf(
            stderr,
            "dos_harness: %u bytes written outside the program's memory, the first at %05Xh\n",
            stray, first);
        return 1;
    }
    if (!options_.layout.empty()) {
        const auto figures = read_layout(options_.layout);
        const std::uint32_t prefix = std::uint32_t{prefix_segment} * 16;
        const std::uint32_t bottom = prefix + figures.at("image_end");
        const std::uint32_t top = prefix + figures.at("stack_top");
        std::uint32_t lowest = top;
        for (std::uint32_t at = bottom; at < top; ++at) {
            if (ram_[at] != before_[at]) {
                lowest = at;
                break;
            }
        }
        std::printf("stack %u of %u bytes\n", top - lowest, top - bottom);
        if (lowest == bottom) {
            std::fprintf(stderr, "dos_harness: the stack reached the end of the image\n");
            return 1;
        }
    }
    return 0;
}

int Pc::run() {
    std::string why;
    if (options_.dir.empty()) {
        drive_ = make_memory_drive();
    } else {
        drive_ = open_folder_drive(options_.dir, why);
        if (!drive_) {
            std::fprintf(stderr, "dos_harness: %s\n", why.c_str());
            return 2;
        }
    }
    if (!load()) {
        return 2;
    }
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK) {
        std::fprintf(stderr, "dos_harness: cannot start the emulator\n");
        return 1;
    }
    uc_mem_map_ptr(uc_, 0, memory_bytes, UC_PROT_ALL, ram_.data());
    uc_hook hooks[5];
    uc_hook_add(uc_, &hooks[0], UC_HOOK_INTR, reinterpret_cast<void*>(&Pc::on_interrupt), this, 1,
                0);
    uc_hook_add(uc_, &hooks[1], UC_HOOK_INSN, reinterpret_cast<void*>(&Pc::on_in), this, 1, 0,
                UC_X86_INS_IN);
    uc_hook_add(uc_, &hooks[2], UC_HOOK_INSN, reinterpret_cast<void*>(&Pc::on_out), this, 1, 0,
                UC_X86_INS_OUT);
    for (int id : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) {
        set_reg(id, prefix_segment);
    }
    set_reg(UC_X86_REG_SP, 0xfffe);
    // Addresses are linear: CS:100h first. The emulation stops to deliver timer interrupts
    // that a program's handler takes, and goes on where it stopped.
    std::uint64_t begin = linear(prefix_segment, 0x100);
    uc_err err = UC_ERR_OK;
    for (;;) {
        irq_stop_ = false;
        idle_done_ = false;
        err = uc_emu_start(uc_, begin, 0, 0, 0);
        if (err != UC_ERR_OK || !failure_.empty()) {
            break;
        }
        // A program ended at the prompt: the prompt waits, then runs the next one.
        const bool ended = program_ended_;
        if (ended) {
            end_program();
            print_state(("after run " + std::to_string(runs_done_)).c_str());
            if (options_.idle_retraces != 0) {
                set_reg(UC_X86_REG_SS, idle_stack_segment);
                set_reg(UC_X86_REG_SP, idle_stack_top);
                set_reg(UC_X86_REG_CS, rom_start >> 4);
                idle_until_ = retrace_ + options_.idle_retraces;
                begin = linear(rom_start >> 4, idle_offset);
                continue;
            }
        } else if (idle_done_) {
            print_state("at the prompt");
        }
        if (ended || idle_done_) {
            if (runs_done_ > options_.then_tails.size()) {
                exited_ = true;
                break;
            }
            start_program(options_.then_tails[runs_done_ - 1]);
            begin = linear(program_segment_, 0x100);
            continue;
        }
        if (!irq_stop_) {
            break;
        }
        std::uint64_t flags = 0;
        uc_reg_read(uc_, UC_X86_REG_EFLAGS, &flags);
        if ((flags & 0x200) != 0 && !irq_now_) {
            const std::uint64_t now = now_counts();
            while (next_irq_ <= now && !timer_hooked()) {
                next_irq_ += pit_divisor_;
                bios_tick();
            }
            if (next_irq_ <= now) {
                const std::uint64_t at = next_irq_;
                next_irq_ += pit_divisor_;
                inject_interrupt(at);
            }
        }
        std::uint64_t resume = 0;
        uc_reg_read(uc_, UC_X86_REG_IP, &resume);
        begin = linear(reg(UC_X86_REG_CS), static_cast<std::uint16_t>(resume));
    }
    if (err != UC_ERR_OK && failure_.empty()) {
        std::uint16_t cs = reg(UC_X86_REG_CS);
        std::uint64_t eip = 0;
        uc_reg_read(uc_, UC_X86_REG_EIP, &eip);
        failure_ = std::string("emulation stopped: ") + uc_strerror(err) + " at " + hex4(cs) + ":" +
                   std::to_string(eip);
    }
    // The reset entry holds a HLT, which ends the emulation there.
    std::uint64_t ip = 0;
    uc_reg_read(uc_, UC_X86_REG_IP, &ip);
    if (err == UC_ERR_OK && failure_.empty() && !exited_ &&
        linear(reg(UC_X86_REG_CS), static_cast<std::uint16_t>(ip)) == reset_entry + 1) {
        ended_ = true;
    }
    uc_close(uc_);
    uc_ = nullptr;

    if (ended_) {
        log_ += frame_log_end_line(retrace_);
        log_ += '\n';
    }
    if (!options_.frame_log.empty()) {
        std::ofstream(options_.frame_log, std::ios::binary) << log_;
    }
    if (!options_.trace.empty()) {
        std::ofstream(options_.trace, std::ios::binary) << trace_;
    }
    if (!options_.midi_log.empty()) {
        std::ofstream(options_.midi_log, std::ios::binary) << midi_;
    }
    std::printf("bios ticks %u\n", static_cast<unsigned>(ticks_));
    if (!failure_.empty()) {
        std::fprintf(stderr, "dos_harness: %s (presentation %llu, retrace %llu)\n",
                     failure_.c_str(), static_cast<unsigned long long>(presentations_),
                     static_cast<unsigned long long>(retrace_));
        return 1;
    }
    if (exited_) {
        std::printf("exit %d\n", exit_code_);
        return check_memory() != 0 ? 1 : 3;
    }
    if (!ended_) {
        std::fprintf(stderr, "dos_harness: the run stopped before the reset entry\n");
        return 1;
    }
    return check_memory();
}

int usage(const char* why) {
    std::fprintf(stderr,
                 "dos_harness: %s\nusage: dos_harness PROGRAM.COM [--frame-log FILE] [--keys "
                 "SCRIPT] [--tick-base N] [--player ok|missing|unloadable|fails] [--dir DIR] "
                 "[--trace FILE] [--layout FILE] [--max-presentations N] [--player-program "
                 "PLAYMIDI.EXE] [--no-mpu] [--midi-log FILE] [--tail TEXT] [--then TAIL]... "
                 "[--idle RETRACES] [--rom-font FILE] [--shot K,K... --shot-dir DIR]\n",
                 why);
    return 2;
}

}  // namespace
}  // namespace luminax

// Exit status: 0 the run reached the reset entry with no stray write; 3 the program ended
// itself through DOS (its exit code is printed); 1 a fault, a stray write or a limit; 2 a bad
// command line.
int main(int argc, char** argv) {
    using namespace luminax;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--frame-log") {
            options.frame_log = value();
        } else if (arg == "--trace") {
            options.trace = value();
        } else if (arg == "--layout") {
            options.layout = value();
        } else if (arg == "--dir") {
            options.dir = value();
        } else if (arg == "--keys") {
            if (!parse_key_script(value(), options.keys).empty()) {
                return usage("bad key script");
            }
        } else if (arg == "--tick-base") {
            if (!parse_tick_base(value(), options.tick_base)) {
                return usage("bad tick base");
            }
        } else if (arg == "--player") {
            const std::string mode = value();
            if (mode == "ok") {
                options.player = PlayerMode::ok;
            } else if (mode == "missing") {
                options.player = PlayerMode::missing;
            } else if (mode == "unloadable") {
                options.player = PlayerMode::unloadable;
            } else if (mode == "fails") {
                options.player = PlayerMode::fails;
            } else {
                return usage("bad player mode");
            }
        } else if (arg == "--player-program") {
            options.player_program = value();
        } else if (arg == "--no-mpu") {
            options.mpu_present = false;
        } else if (arg == "--midi-log") {
            options.midi_log = value();
        } else if (arg == "--tail") {
            options.tail = value();
        } else if (arg == "--shot") {
            std::istringstream list(value());
            std::string item;
            while (std::getline(list, item, ',')) {
                options.shots.push_back(std::strtoull(item.c_str(), nullptr, 10));
            }
        } else if (arg == "--shot-dir") {
            options.shot_dir = value();
        } else if (arg == "--rom-font") {
            options.rom_font_file = value();
        } else if (arg == "--then") {
            options.then_tails.push_back(value());
        } else if (arg == "--idle") {
            options.idle_retraces = std::strtoull(value().c_str(), nullptr, 10);
        } else if (arg == "--max-presentations") {
            options.max_presentations = std::strtoull(value().c_str(), nullptr, 10);
        } else if (!arg.empty() && arg[0] != '-' && options.program.empty()) {
            options.program = arg;
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    if (options.program.empty()) {
        return usage("no program");
    }
    Pc pc(options);
    return pc.run();
}
