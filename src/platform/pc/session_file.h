// A session: everything the intro got from outside during one run (the tick base, each
// keyboard byte with its retrace, each missed retrace, whether the music started, and where
// it was quit), kept as a small versioned text file so that the run can be played again
// exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace luminax {

inline constexpr int session_version = 1;

struct SessionKey {
    std::uint64_t retrace = 0;  // the keyboard port holds `byte` from the start of this retrace
    std::uint8_t byte = 0;
    friend bool operator==(const SessionKey&, const SessionKey&) = default;
};

struct Session {
    std::uint16_t tick_base = 0;
    bool music_failed = false;          // the player did not start: the error card showed
    std::vector<SessionKey> keys;       // by retrace; at one retrace the last wins
    std::vector<std::uint64_t> missed;  // retraces no wait returned, ascending, each once
    // The run was quit after this many presentations; none: it ran to its end.
    std::optional<std::uint64_t> stop;
    friend bool operator==(const Session&, const Session&) = default;

    // Drops everything after `retrace`: the path up to it stays.
    void cut_after(std::uint64_t retrace);
    bool is_missed(std::uint64_t retrace) const;
};

// The file's text: a version line, then one line for each fact, by retrace.
std::string session_text(const Session& session);

// Reads a session's text. False, with one line saying what and where in `error`, for any
// line it does not know, a version it does not read, or retraces out of order.
bool parse_session(const std::string& text, Session& session, std::string& error);

// The file as a whole; `error` names the file.
bool read_session_file(const std::string& path, Session& session, std::string& error);
// (Written through the run's outputs: platform/outputs/run_outputs.h.)

// Follows a session's input retrace by retrace, as a machine on the virtual clock sees it.
class SessionInput {
public:
    // The port holds the bytes of retrace 0 at once.
    explicit SessionInput(const Session& session);

    // The retrace that the wait after `retrace` returns (missed ones skipped); the keyboard
    // port then holds the last byte sent up to it.
    std::uint64_t advance(std::uint64_t retrace);
    std::uint8_t port() const { return port_; }

private:
    const Session& session_;
    std::size_t next_key_ = 0;
    std::uint8_t port_ = 0;
};

}  // namespace luminax
