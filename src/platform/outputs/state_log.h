// --state-log FILE: the intro's numbers at every presentation (study/intro_readout.h), one
// line each after a line naming the columns, written safely (safe_output.h) or to standard
// output ("-"). A line is written once the next presentation or the run's end has told its
// scene, so the closing card's line says so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/machine.h"
#include "platform/outputs/safe_output.h"
#include "platform/pc/frame_observer.h"
#include "platform/study/intro_readout.h"

namespace luminax {

class StateLog : public FrameObserver {
public:
    // Makes the unfinished file (or claims standard output); an empty path writes nothing.
    // False with `error` when it cannot.
    bool open(const std::string& path, std::string& error);
    // Reads `state` and `machine`'s tick word at each presentation; both must outlive the run.
    // Writes the line naming the columns.
    void watch(const IntroState& state, Machine& machine);
    // Writes the last line and gives the log its name; false with `error` when something
    // could not be written (nothing is then left at the name but what was there).
    bool close(std::string& error);

    void on_presented(std::uint64_t presentation, std::uint64_t retrace, const std::uint8_t* screen,
                      const Palette6& palette) override;
    void on_end(std::uint64_t retrace, const std::uint8_t* screen,
                const Palette6& palette) override;

private:
    void write_line(const std::string& line);
    void write_pending();

    const IntroState* state_ = nullptr;
    Machine* machine_ = nullptr;
    std::string path_;
    SafeOutput file_;
    std::optional<IntroReadout> pending_;
    std::string error_;
};

}  // namespace luminax
