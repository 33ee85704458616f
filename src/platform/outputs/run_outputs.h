// What a run writes besides itself: the frame log and the PNG shots of chosen presentations.
// Each is a file written safely (safe_output.h); the frame log may also be standard output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/outputs/safe_output.h"
#include "platform/pc/frame_observer.h"

namespace luminax {

struct RunOutputsConfig {
    std::string frame_log;  // one line "K N CRC" a presentation; empty: no log; "-": stdout
    std::vector<std::uint64_t> shots;  // presentations saved as shot_dir/frame-K.png
    std::string shot_dir = ".";
};

class RunOutputs : public FrameObserver {
public:
    // Opens the frame log and makes the shot folder; false with `error` when it cannot, or
    // when a shot's name is taken by something that is not a regular file.
    bool open(const RunOutputsConfig& config, std::string& error);
    // Finishes the log and gives it its name; false with `error` when something could not be
    // written (nothing is then left at the log's name but what was there before).
    bool close(std::string& error);

    void on_presented(std::uint64_t presentation, std::uint64_t retrace, const std::uint8_t* screen,
                      const Palette6& palette) override;
    // The log is cut back to the kept presentations of this pass (a seek back in the window).
    void on_rewind(std::uint64_t kept) override;
    void on_end(std::uint64_t retrace, const std::uint8_t* screen,
                const Palette6& palette) override;

private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> log_;
    std::FILE* log_stream_ = nullptr;  // log_, or stdout
    SafeOutput log_file_;
    std::string log_path_;
    long pass_start_ = 0;          // where this pass's lines begin (--loop writes each pass)
    std::vector<long> line_ends_;  // where each presentation's line of this pass ends
    std::set<std::uint64_t> shots_;
    std::string shot_dir_;
    std::string error_;
};

}  // namespace luminax
