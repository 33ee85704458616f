// The command line. Every value is checked here, before anything runs or is written, so a
// bad option costs the user one line on stderr and exit status 2, and nothing else.
#include "app/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

#include "platform/files/printable.h"
#include "platform/overlay/on_screen_message.h"
#include "platform/player/player_keys.h"

namespace luminax {

namespace {

// The player's keys as the help's footer lists them, from their one table, at 80 columns.
std::string keys_footer() {
    // The sentences are joined into one paragraph before the wrap, so a line may hold the end of
    // the key list and the start of the next sentence.
    const std::string paragraph = "Keys: " + key_help_paragraph() +
                                  " Screenshots (luminaxNNNN.png) and clips "
                                  "(luminax-clip-NNNN.mp4) go to the current directory or "
                                  "--screenshot-dir.";
    std::string text;
    for (const std::string& line : wrap_at_spaces(paragraph, 80)) {
        // Each line, the last too, ends in a newline: parse_options puts its "Settings:" lines
        // straight after this text, and they must begin a line of their own.
        text += line + '\n';
    }
    return text;
}

// Cuts at each separator and keeps empty pieces: "1,,2" gives "1", "" and "2", and an empty text
// gives one empty piece, so callers get at least one. parse_shots needs the empty pieces to refuse
// a stray comma, and parse_size goes by the number of pieces.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // At the last piece `end` is npos, so the length is far more than what is left and substr
        // stops at the end of the text. A separator at the very end leaves `start` at the text's
        // size, which substr still accepts and answers with "".
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Plain digits only: no sign, no blank, no 0x (std::from_chars would take a '-').
template <typename T>
bool parse_number(const std::string& text, T& value, int base = 10) {
    const char* digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    if (text.empty() || text.find_first_not_of(digits) != std::string::npos) {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // from_chars reports a number too big for `T` as an error instead of wrapping it, and then
    // leaves `value` as it was: "65536" into a 16-bit `T` is refused. Leading zeros pass, so "007"
    // is 7.
    return ec == std::errc() && ptr == end;
}

// Takes exactly two numbers around one 'x', each from 1 to 16384: "1280x960" passes, "1280" and
// "1280x960x2" do not. The numbers are written as they are read, so after false `width` may
// already have changed.
bool parse_size(const std::string& text, int& width, int& height) {
    const auto parts = split(text, 'x');
    return parts.size() == 2 && parse_number(parts[0], width) && parse_number(parts[1], height) &&
           width > 0 && height > 0 && width <= 16384 && height <= 16384;
}

// Returns an empty string when all items are good, otherwise the refusal of the first bad one. It
// appends to `shots` in the order given and keeps duplicates, and items ahead of a bad one are
// already in the list when it returns.
std::string parse_shots(const std::string& text, std::vector<std::uint64_t>& shots) {
    for (const std::string& item : split(text, ',')) {
        std::uint64_t k = 0;
        if (!parse_number(item, k) || k == 0) {
            return luminax::quoted(item) + " is not a presentation number (1, 2, ...)";
        }
        shots.push_back(k);
    }
    return {};
}

// The ways to run, and where each option applies. An option that applies nowhere in the way
// asked for is refused rather than quietly ignored.
enum RunMode : unsigned { window_run = 1, headless_run = 2, export_run = 4, song_export = 8 };
// 1 | 2 | 4 = 7: the ways that run the intro. song_export stays apart because it writes a file and
// ends without a run.
constexpr unsigned all_runs = window_run | headless_run | export_run;

// `modes` is a union of RunMode bits, and refusal_in_mode tests it against the single bit of the
// way asked for.
struct Applies {
    const char* option;
    unsigned modes;
};
// Searched from the top, so of several misplaced options the one listed first here is the one
// named. An option without a row, such as --config, is not refused by mode; a new option needs a
// row to be held to its ways to run.
constexpr Applies where_options_apply[] = {
    {"--headless", headless_run},
    {"--record", export_run},
    {"--record-size", export_run},
    {"--record-quality", export_run},
    {"--force", all_runs | song_export},
    {"--tick-base", all_runs},
    {"--keys", all_runs},
    {"--frame-log", all_runs},
    {"--shot", all_runs},
    {"--shot-dir", all_runs},
    {"--view", all_runs},
    {"--state-log", headless_run},
    {"--dos-dir", all_runs},
    {"--soundfont", window_run | export_run},
    {"--mute", all_runs},
    {"--export-song", song_export},
    {"--verbose", window_run | export_run},
    {"--filter", window_run},
    {"--aspect", window_run},
    {"--fullscreen", window_run},
    {"--window", window_run},
    {"--vsync", window_run},
    {"--stats", all_runs},
    {"--quiet", export_run},
    {"--save-session", window_run},
    {"--replay", all_runs},
    {"--loop", window_run},
    {"--keep-open", window_run},
    {"--pc-keys", window_run},
    {"--from", window_run | export_run},
    {"--to", window_run | export_run},
    {"--volume", window_run},
    {"--audio-device", window_run},
    {"--screenshot-dir", window_run},
    {"--speed", window_run},
};

// The config file, read by the library's own reader one line at a time so that a fault can
// name its line. The library reads the file after the command line and skips a setting the
// command line gave, so it also notes what the command line gave: a setting from the file
// applies only where it means something.
class LineConfig : public CLI::ConfigBase {
public:
    // Keeps a reference, so the app must outlive the reader. The addresses of the app's options
    // also serve as keys in `given_` and `lines_`.
    explicit LineConfig(CLI::App& app) : app_(app) {}

    // The library calls this in the middle of app.parse and applies the items that come back. A
    // fault is thrown as a ConfigError whose text is already complete, and parse_options prints
    // that text as it stands.
    std::vector<CLI::ConfigItem> from_config(std::istream& input) const override {
        // Set before anything below can throw: from here on from_command_line must answer from
        // `given_`, even when the file turns out to be faulty.
        read_ = true;
        const CLI::Option* config = app_.get_config_ptr();
        // The name is needed only for messages: the last --config given or, without one, the
        // default that parse_options handed to set_config.
        file_ = config->count() > 0 ? config->results().back() : config->get_default_str();
        // This has to happen before the items are returned. Once the library applies them, count()
        // is above zero for settings from the file too, and the two sources can no longer be told
        // apart.
        for (const CLI::Option* option : app_.get_options()) {
            if (option->count() > 0) {
                given_.insert(option);
            }
        }
        std::vector<CLI::ConfigItem> found;
        std::string line;
        // Counts every physical line from 1, blank ones and comments included, so that the number
        // agrees with what an editor shows.
        for (int number = 1; std::getline(input, line); ++number) {
            // Each line goes to the library's reader as if it were a whole file, so any item it
            // finds must belong to line `number`. A line without a setting gives no items and is
            // passed over.
            std::istringstream one(line);
            for (CLI::ConfigItem& item : CLI::ConfigBase::from_config(one)) {
                // An item with parents has a dotted name such as a.volume. There are no
                // subcommands for a parent to name, so it is refused like an unknown name, not
                // taken for --volume.
                const CLI::Option* option =
                    item.parents.empty() ? app_.get_option_no_throw("--" + item.name) : nullptr;
                if (option == nullptr) {
                    throw CLI::ConfigError(at_line(number) + luminax::quoted(line) +
                                           " is not 'name = value' with an option's name");
                }
                // parse_options marks just the names in configurable_options as configurable, so
                // "headless = true" ends here.
                if (!option->get_configurable()) {
                    throw CLI::ConfigError(at_line(number) + option->get_name() +
                                           " is for the command line only");
                }
                // The library cuts an unquoted value at its spaces: "soundfont = My Font.sf2"
                // arrives as two inputs.
                if (item.inputs.size() > 1) {
                    throw CLI::ConfigError(at_line(number) + option->get_name() +
                                           " takes one value; put one with spaces in double "
                                           "quotes");
                }
                if (const auto [first, fresh] = lines_.emplace(option, number); !fresh) {
                    throw CLI::ConfigError(at_line(number) + option->get_name() +
                                           " is set again (first on line " +
                                           std::to_string(first->second) + ")");
                }
                found.push_back(std::move(item));
            }
        }
        return found;
    }

    // Whether the command line (rather than the file) gave `option`.
    bool from_command_line(const CLI::Option* option) const {
        // Until a file is read, count() can come from the command line alone. After that it covers
        // both sources, and the set noted in from_config decides.
        return read_ ? given_.count(option) > 0 : option->count() > 0;
    }
    // "FILE line N: " when the file set `option` and the command line did not; else empty.
    std::string where_set(const CLI::Option* option) const {
        // A setting may stand in the file and on the command line at once. The command line's
        // value is then the one in force, so a fault in it must not be blamed on a line of the
        // file.
        const auto line = lines_.find(option);
        return line == lines_.end() || from_command_line(option) ? std::string()
                                                                 : at_line(line->second);
    }

private:
    // Ends in ": " so that callers can put the fault straight after it, in thrown errors and in
    // where_set alike.
    std::string at_line(int number) const {
        return shown_name(file_) + " line " + std::to_string(number) + ": ";
    }

    CLI::App& app_;
    // The notes below are mutable because the library's from_config is const, yet they have to be
    // kept for the questions parse_options asks after the parse.
    mutable bool read_ = false;
    mutable std::string file_;
    mutable std::set<const CLI::Option*> given_;
    // For each option set in the file, the number of the line that set it.
    mutable std::map<const CLI::Option*, int> lines_;
};

// Settings a user may keep in the config file; the rest (the way to run, its input and its
// outputs, and --force, which must be asked for each time) are for the command line only.
constexpr const char* configurable_options[] = {
    "--record-size", "--record-quality", "--soundfont", "--verbose", "--filter",
    "--aspect",      "--fullscreen",     "--window",    "--vsync",   "--stats",
    "--quiet",       "--loop",           "--pc-keys",   "--volume",  "--audio-device",
    "--shot-dir",    "--screenshot-dir",
};

// Picks the way to run in the order main does: song, video, headless, window. The two must stay in
// step, or options would be checked against a run other than the one that starts. Returns an empty
// string when nothing is misplaced.
std::string refusal_in_mode(const CLI::App& app, const LineConfig& config, const Options& o) {
    RunMode mode = window_run;
    const char* mode_name = "in the window";
    if (!o.export_song.empty()) {
        mode = song_export;
        mode_name = "with --export-song";
    } else if (!o.record_file.empty()) {
        mode = export_run;
        mode_name = "with --record";
    } else if (o.headless) {
        mode = headless_run;
        mode_name = "with --headless";
    }
    for (const Applies& entry : where_options_apply) {
        const CLI::Option* option = app.get_option_no_throw(entry.option);
        // --loop with --headless gives 1 & 2 = 0 and is refused. Only the command line counts
        // here: "volume = 60" kept in the config file must not stop a headless run that has no use
        // for it.
        if (option != nullptr && config.from_command_line(option) && (entry.modes & mode) == 0) {
            return std::string(entry.option) + " does not apply " + mode_name;
        }
    }
    return {};
}

}  // namespace

// Takes seconds, or minutes and two-digit seconds, each with an optional fraction. "86.5" and
// "1:26.5" both give 86.5. Without a colon the seconds may pass 60, so "90" is good, while "1:5"
// and "1:60" are refused.
std::optional<double> parse_time(const std::string& text) {
    const auto colon = text.find(':');
    const std::string minutes_part = colon == std::string::npos ? "" : text.substr(0, colon);
    const std::string seconds_part = colon == std::string::npos ? text : text.substr(colon + 1);
    unsigned minutes = 0;
    // A colon with nothing before it, as in ":30", is refused, because parse_number takes no empty
    // text.
    if (colon != std::string::npos && !parse_number(minutes_part, minutes)) {
        return std::nullopt;
    }
    // Digits, at most one point, and digits after it: no sign, exponent or spaces.
    const auto point = seconds_part.find('.');
    // Without a point this is the whole part, since substr takes npos as "to the end". ".5" leaves
    // it empty and "5." leaves the fraction empty; both are refused below.
    const std::string whole = seconds_part.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : seconds_part.substr(point + 1);
    unsigned seconds = 0;
    if (!parse_number(whole, seconds) || (point != std::string::npos && fraction.empty()) ||
        (colon != std::string::npos && (whole.size() != 2 || seconds >= 60))) {
        return std::nullopt;
    }
    // 60.0 makes the product a double, so a very large number of minutes does not wrap round as an
    // unsigned one would.
    double value = minutes * 60.0 + seconds;
    double place = 0.1;
    for (const char c : fraction) {
        // A second point is caught here as well: "1.2.3" has the fraction "2.3", whose '.' is not
        // a digit.
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Each digit counts a tenth of the one before it: ".25" adds 2 x 0.1 and then 5 x 0.01.
        value += (c - '0') * place;
        place /= 10;
    }
    return value;
}

namespace {

// A library check whose refusal is said in our own words: `refusal` gets the value and tells
// what is wrong with it. An empty value is refused the same way for every option.
CLI::Validator said_as(CLI::Validator check,
                       std::function<std::string(const std::string&)> refusal) {
    // The empty description at the end matters: the library appends a validator's description to
    // the option's type name, which the help and the "needs a value" messages print.
    return CLI::Validator(
        [check, refusal](std::string& value) {
            // Tested ahead of the check, so that an empty value is called empty and not, say, "not
            // a number".
            if (value.empty()) {
                return std::string("the value is empty");
            }
            // `check` gets the value by reference and may rewrite it, which is how one_of turns a
            // word into its value. Its own message is dropped, and an empty string means accepted,
            // so `refusal` must return some text for every value the check turns down.
            return check(value).empty() ? std::string() : refusal(value);
        },
        "");
}

// One of a few words, each standing for a value of `T`.
template <typename T>
CLI::Validator one_of(const std::vector<std::pair<std::string, T>>& words) {
    std::string list;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Commas between the words and " or " before the last: three words give "sharp, nearest or
        // linear", two give "on or off".
        list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i].first;
    }
    return said_as(CLI::CheckedTransformer(words), [list](const std::string& value) {
        return luminax::quoted(value) + " is not " + list;
    });
}

// Fits a yes-or-no test to said_as. Neither function may rely on changing the value: both see it
// as const.
CLI::Validator plain_check(std::function<bool(const std::string&)> good,
                           std::function<std::string(const std::string&)> refusal) {
    return said_as(CLI::Validator(
                       [good](std::string& value) {
                           // The library takes an empty string as accepted and any other as an
                           // error. The word "refused" is not shown, as said_as puts `refusal`'s
                           // text in its place.
                           return good(value) ? std::string() : std::string("refused");
                       },
                       ""),
                   std::move(refusal));
}

// How many single-letter edits turn `a` into `b`.
std::size_t edit_distance(const std::string& a, const std::string& b) {
    // One row of the usual table is enough: after round i, row[j] is the distance from the first i
    // letters of `a` to the first j letters of `b`. An edit puts in, takes out or changes a
    // letter, so "--lop" is 1 from "--loop" and two swapped letters count 2.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        // From nothing to j letters takes j insertions.
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's row[j - 1], which the line below and then the inner loop
        // overwrite before it is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // In order: leave out a[i - 1], put in b[j - 1], or go on from the diagonal, which
            // costs nothing when the two letters are equal. row[j] is still the previous round's
            // value here, and row[j - 1] already this round's.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The message for a word on the command line that is no option: with the nearest option's
// name when it is close enough to be a slip.
std::string unknown_word(const CLI::App& app, const std::string& word) {
    if (word.rfind('-', 0) != 0) {
        return luminax::quoted(word) + " is not an option (options begin with --)";
    }
    // The value is cut off before comparing, so "--volum=50" is measured as "--volum".
    const std::string name = word.substr(0, word.find('='));
    std::string best;
    // One more than the largest distance that still counts as a slip: names 3 or more edits away
    // are not suggested unless the word is the beginning of one.
    std::size_t best_distance = 3;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& known : option->get_lnames()) {
            const std::string candidate = "--" + known;
            const std::size_t distance = edit_distance(name, candidate);
            // The beginning of a name counts however much is missing: "--full" is 6 edits from
            // "--fullscreen" and is still suggested. The word needs at least two characters after
            // the dashes, or nearly any option would fit.
            const bool prefix = name.size() > 3 && candidate.rfind(name, 0) == 0;
            if (distance < best_distance || (prefix && best.empty())) {
                best = candidate;
                // A match by its beginning is rated 2 at worst, so an option later in the list
                // replaces it only when it is a single edit away or none. Among equals the first
                // one found stays.
                best_distance = prefix ? std::min<std::size_t>(distance, 2) : distance;
            }
        }
    }
    return luminax::quoted(name) + " is not an option" +
           (best.empty() ? "" : "; did you mean " + best + "?");
}

// The option a library message begins with ("--frame-log: ...", "headless was given ..."),
// or else the first it names ("Could not convert: --fullscreen = maybe").
const CLI::Option* option_named_in(const CLI::App& app, const std::string& message) {
    // Cuts at the first space or colon, and the next line drops the dashes, so "--frame-log: ..."
    // and "headless was given ..." both come down to a bare name that can be looked up with "--"
    // in front.
    std::string name = message.substr(0, message.find_first_of(": "));
    name.erase(0, name.find_first_not_of('-'));
    if (const CLI::Option* option = app.get_option_no_throw("--" + name)) {
        return option;
    }
    for (std::size_t at = message.find("--"); at != std::string::npos;
         at = message.find("--", at + 2)) {
        // A name further on ends at a space, colon, equals sign or comma, or with the message.
        // Words that are no option are passed over and the search goes on behind them.
        const std::size_t end = message.find_first_of(" :=,", at);
        if (const CLI::Option* option = app.get_option_no_throw(
                message.substr(at, end == std::string::npos ? end : end - at))) {
            return option;
        }
    }
    // Callers must allow for null: the message is then shown without the place in the file.
    return nullptr;
}

// The help as CLI11 writes it, without its list of exclusions after the value's name: the
// refusal says them when they matter, and the lines stay within 80 columns.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* option) const override {
        // The text follows the option's name directly, so the space belongs to it; without a type
        // name nothing is added at all.
        return option->get_type_name().empty() ? std::string() : " " + option->get_type_name();
    }
};

// Two options that never go together, and why, in our words.
struct Exclusion {
    // Both names must be registered options, spelled with their dashes: get_option throws on a
    // name it does not know, and parse_options looks them up outside its try block.
    const char* first;
    const char* second;
    const char* why;
};
// When several pairs clash at once, the first in this order is the one reported.
constexpr Exclusion exclusions[] = {
    {"--headless", "--record", "--headless and --record are two ways to run: choose one"},
    {"--replay", "--keys", "--replay and --keys: the session holds the run's input"},
    {"--replay", "--tick-base", "--replay and --tick-base: the session holds the run's input"},
    {"--dos-dir", "--mute",
     "--dos-dir and --mute: a muted run never shows the error card that a folder may bring"},
};

// Why the config file `name` cannot be read, in words ("it is a folder", the system's reason);
// empty when it can. `absent` tells that nothing is there by that name.
std::string config_unreadable(const std::string& name, bool& absent) {
    // The file is really opened, so the answer comes from the system for this user and not from a
    // guess at its permissions. `absent` is reset first because callers read it whatever the
    // outcome.
    absent = false;
    // Without a writer a FIFO would hold the start here; the reader meets it as before.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Saved at once, before another call can change errno.
        const int error = errno;
        // A name below a plain file (a config folder of /dev/null) is no file either.
        absent = error == ENOENT || error == ENOTDIR;
        return std::strerror(error);
    }
    struct stat status {};
    // A folder opens for reading without an error, so its type has to be asked for separately.
    const bool folder = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    ::close(fd);
    return folder ? "it is a folder" : "";
}

}  // namespace

// Only makes the name; config_unreadable finds out whether anything is there. The result is empty
// when neither variable helps, and parse_options then has no usual file to read.
std::string default_config_file() {
    // As the XDG rules say: a relative or empty $XDG_CONFIG_HOME counts as unset.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/luminax/luminax.conf";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != 0) {
        return std::string(home) + "/.config/luminax/luminax.conf";
    }
    return {};
}

// Registers the options, settles which config file to read, parses, then converts and cross-checks
// the values. `error` carries the first fault through: later steps run only while it is empty.
// `exit` is set for --help, --version and any fault, and callers must look at it before they use
// the options.
Options parse_options(int argc, char** argv, std::optional<int>& exit,
                      const std::string& default_config) {
    Options o;
    CLI::App app{
        "Luminax: the 4K intro LUMINAX, rebuilt. With no options it plays in a window\n"
        "with its music.",
        "luminax"};
    // LUMINAX_VERSION has to be a string literal, since the two are joined by standing side by
    // side.
    app.set_version_flag("--version", "luminax " LUMINAX_VERSION);
    app.formatter(std::make_shared<HelpFormatter>());
    // Must come after the formatter is put in: the width belongs to the formatter, and a new one
    // would start with its own.
    app.get_formatter()->column_width(24);
    // Unknown words are told with a suggestion below, not by the library.
    app.allow_extras();

    // These options stay text until the parse is over. The checks below try them on throwaway
    // variables, and only a command line without faults is converted into `o`. The library writes
    // to them by reference, so they have to live as long as `app` is in use.
    std::string keys, shots, record_size, window, tick_base, from, to, record_quality, volume;
    app.add_flag("--headless", o.headless, "No window or sound, on a virtual clock (reproducible)");
    app.add_option("--record", o.record_file,
                   "Export a video: FILE.mp4 (H.264) or FILE.mkv (lossless)")
        ->type_name("FILE")
        ->check(plain_check(
            [](const std::string& file) {
                // Goes by the last point and minds the case: "a.b.mp4" passes, "clip.MP4" does
                // not. The test for .mkv near the end relies on it, because it guarantees a name
                // of at least four characters.
                const auto dot = file.rfind('.');
                const std::string ext = dot == std::string::npos ? "" : file.substr(dot);
                return ext == ".mp4" || ext == ".mkv";
            },
            [](const std::string& file) {
                return luminax::quoted(file) + " must end in .mp4 or .mkv";
            }));
    app.add_option("--record-size", record_size, "Export: 1600x1200 (default), 960x720 or 320x200")
        ->type_name("WxH")
        ->check(said_as(CLI::IsMember({"1600x1200", "960x720", "320x200"}),
                        [](const std::string& size) {
                            return luminax::quoted(size) + " is not 1600x1200, 960x720 or 320x200";
                        }));
    app.add_option("--record-quality", record_quality,
                   "Export .mp4: x264 CRF, 0 (best) to 51 (default " +
                       std::to_string(default_record_quality) + ")")
        ->type_name("CRF")
        ->check(plain_check(
            [](const std::string& text) {
                int value = 0;
                return parse_number(text, value) && value >= 0 && value <= 51;
            },
            [](const std::string& text) {
                return luminax::quoted(text) + " is not a number from 0 to 51";
            }));
    app.add_flag("-y,--force", o.force, "All runs: replace output files that exist");
    app.add_option("--tick-base", tick_base, "All runs: the BIOS tick word at start (0 to 65535)")
        ->type_name("N")
        ->check(plain_check(
            [](const std::string& text) {
                std::uint16_t value = 0;
                return parse_tick_base(text, value);
            },
            [](const std::string& text) {
                return luminax::quoted(text) + " is not a number from 0 to 65535";
            }));
    app.add_option("--keys", keys, "All runs: the keyboard port holds hex byte BB from R on")
        ->type_name("R:BB,...")
        ->check(said_as(CLI::Validator(
                            [](std::string& text) {
                                // A bad script is parsed twice, here to refuse it and again below
                                // for the words, because said_as drops the text of the check.
                                std::vector<KeyEvent> parsed;
                                return parse_key_script(text, parsed);
                            },
                            ""),
                        [](const std::string& text) {
                            std::vector<KeyEvent> parsed;
                            return parse_key_script(text, parsed);
                        }));
    app.add_option("--frame-log", o.frame_log,
                   "All runs: a line 'K N CRC' a presentation (- stdout)")
        ->type_name("FILE");
    app.add_option("--shot", shots, "All runs: save presentation K as DIR/frame-K.png")
        ->type_name("K,...")
        ->check(said_as(CLI::Validator(
                            [](std::string& text) {
                                // parse_shots appends, so the check needs a list of its own:
                                // trying the text on o.shots would leave every shot in it again
                                // when the real conversion runs.
                                std::vector<std::uint64_t> parsed;
                                return parse_shots(text, parsed);
                            },
                            ""),
                        [](const std::string& text) {
                            std::vector<std::uint64_t> parsed;
                            return parse_shots(text, parsed);
                        }));
    app.add_option("--shot-dir", o.shot_dir, "All runs: folder for --shot (made when missing)")
        ->type_name("DIR");
    std::vector<std::pair<std::string, View>> view_words;
    // Built from every_view, so the words accepted here follow view_name without a second list to
    // maintain.
    for (const View view : every_view) {
        view_words.emplace_back(view_name(view), view);
    }
    app.add_option("--view", o.view, "All runs: what shots and the video show (see below)")
        ->type_name("NAME")
        ->transform(one_of<View>(view_words));
    app.add_option("--state-log", o.state_log,
                   "Headless: the intro's numbers a presentation (- stdout)")
        ->type_name("FILE");
    app.add_option("--dos-dir", o.dos_dir, "All runs but --mute: DOS's folder on DIR, not memory")
        ->type_name("DIR");
    app.add_option("--soundfont", o.soundfont, "Window and export: General MIDI SoundFont")
        ->type_name("PATH");
    app.add_flag("--mute", o.mute, "Play no sound (and show no music error card)");
    app.add_option("--export-song", o.export_song,
                   "Write the song as a MIDI file (- for stdout) and exit")
        ->type_name("FILE");
    app.add_flag("--verbose", o.verbose,
                 "Window and export: tell more; twice: libraries' messages");
    app.add_option("--filter", o.filter, "Window: scaling sharp (default), nearest, linear")
        ->type_name("MODE")
        ->transform(one_of<Filter>(
            {{"sharp", Filter::sharp}, {"nearest", Filter::nearest}, {"linear", Filter::linear}}));
    app.add_option("--aspect", o.aspect, "Window: 4:3 (default, as on a CRT) or square")
        ->type_name("SHAPE")
        ->transform(one_of<Aspect>({{"4:3", Aspect::four_three}, {"square", Aspect::square}}));
    app.add_flag("--fullscreen", o.fullscreen, "Window: start in desktop fullscreen");
    app.add_option("--window", window, "Window: first size, for example 1280x960")
        ->type_name("WxH")
        ->check(plain_check(
            [](const std::string& text) {
                int width = 0, height = 0;
                return parse_size(text, width, height);
            },
            [](const std::string& text) {
                return luminax::quoted(text) + " is not WIDTHxHEIGHT (for example 1280x960)";
            }));
    app.add_option("--vsync", o.vsync, "Window: on (default), or off: show frames at once")
        ->type_name("on|off")
        ->transform(one_of<bool>({{"on", true}, {"off", false}}));
    app.add_flag("--stats", o.stats, "All runs: print frame and timing statistics");
    app.add_flag("--quiet", o.quiet, "Export: no progress bar");
    app.add_option("--save-session", o.save_session,
                   "Window: save the run's input (keys, missed frames)")
        ->type_name("FILE");
    app.add_option("--replay", o.replay, "All runs: play a saved session again exactly")
        ->type_name("FILE");
    app.add_flag("--loop", o.loop, "Window: start again at the end until quit");
    app.add_flag("--keep-open", o.keep_open,
                 "Window: stay on the last frame at the end until quit");
    app.add_flag("--pc-keys", o.pc_keys, "Window: Escape held as long as it is down, as on a PC");
    // One test and one refusal for both --from and --to, so the two take the same forms of time.
    const auto is_time = [](const std::string& text) { return parse_time(text).has_value(); };
    const auto not_time = [](const std::string& text) {
        return luminax::quoted(text) + " is not a time in seconds or m:ss";
    };
    app.add_option("--from", from, "Window and export: start at TIME (seconds or m:ss)")
        ->type_name("TIME")
        ->check(plain_check(is_time, not_time));
    app.add_option("--to", to, "Window and export: end at TIME (seconds or m:ss)")
        ->type_name("TIME")
        ->check(plain_check(is_time, not_time));
    app.add_option("--volume", volume, "Window: music volume, 0 to 100 (default 100)")
        ->type_name("N")
        ->check(plain_check(
            [](const std::string& text) {
                int value = 0;
                // No lower bound is needed: parse_number takes no sign, so the value cannot be
                // negative.
                return parse_number(text, value) && value <= 100;
            },
            [](const std::string& text) {
                return luminax::quoted(text) + " is not a number from 0 to 100";
            }));
    app.add_option("--audio-device", o.audio_device,
                   "Window: SDL's audio device NAME; 'help' lists them")
        ->type_name("NAME");
    std::string speed;
    app.add_option("--speed", speed, "Window: 0.125, 0.25, 0.5, 1 (default) or 2 times as fast")
        ->type_name("X")
        ->check(plain_check([](const std::string& text) { return speed_named(text).has_value(); },
                            [](const std::string& text) {
                                return luminax::quoted(text) +
                                       " is not a speed: " + speed_values_listed();
                            }));
    app.add_option("--screenshot-dir", o.screenshot_dir,
                   "Window: folder for F12's pictures (default: the current)")
        ->type_name("DIR");
    // Looked for before the parse, which reads the file on the way.
    bool no_config = false;
    // argv is scanned by hand because set_config needs its default before the library has parsed
    // anything. Both "--config FILE" and "--config=FILE" count as naming one.
    bool config_named = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        no_config = no_config || word == "--no-config";
        config_named = config_named || word == "--config" || word.rfind("--config=", 0) == 0;
    }
    // The usual file, read only when it is there: one that is there and cannot be read is
    // passed over and said so, and the run goes on. The user did not name it for this run,
    // and a fault in its state (a folder, a permission) is no fault of the command line.
    std::string config_warning;
    bool config_absent = false;
    // The usual file is tried only when it would be read, so a broken one brings no warning to a
    // run with --config or --no-config.
    const std::string usual_unreadable = no_config || config_named || default_config.empty()
                                             ? std::string()
                                             : config_unreadable(default_config, config_absent);
    // A missing file is the normal case and passes in silence. The warning waits until the end,
    // because it matters only if the command line itself is good.
    if (!usual_unreadable.empty() && !config_absent) {
        config_warning = "the config file " + shown_name(default_config) + " cannot be read (" +
                         usual_unreadable + "); its settings are not used";
    }
    // An empty default means that no file is read unless --config names one, so an unreadable
    // usual file cannot turn into an error inside the parse.
    app.set_config("--config", no_config || !usual_unreadable.empty() ? "" : default_config,
                   "Settings from FILE (see FILES in man luminax)")
        ->type_name("FILE");
    // The scan above has already set the variable; registering the flag makes the word known to
    // the parser and puts it in the help.
    app.add_flag("--no-config", no_config, "Read no config file, not even the usual one");
    // Shared with the app: the app calls from_config during the parse, and the code below then
    // asks the same object where each setting came from.
    const auto config = std::make_shared<LineConfig>(app);
    app.config_formatter(config);
    // Every name in the file is checked by the reader, with its line.
    app.allow_config_extras(CLI::config_extras_mode::error);
    // First all off, then the listed ones on, and both after the last option is registered. An
    // option added later than this loop would keep the library's own setting; one added above it
    // stays out of the config file until configurable_options names it.
    for (CLI::Option* option : app.get_options()) {
        option->configurable(false);
    }
    for (const char* name : configurable_options) {
        app.get_option(name)->configurable(true);
    }

    std::vector<CLI::Option*> valued;
    for (CLI::Option* option : app.get_options()) {
        // Flags need no value and stay out of `valued`, so they may be repeated, as --verbose is
        // to tell more.
        if (option->get_expected_min() > 0) {
            // Given twice, it is said below in our words rather than by the library.
            option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
            valued.push_back(option);
        }
    }
    for (const Exclusion& pair : exclusions) {
        // Makes the library throw ExcludesError when both are given; its text is replaced below by
        // the pair's `why`.
        app.get_option(pair.first)->excludes(app.get_option(pair.second));
    }
    app.footer(
        "All runs: the window, --headless and --record. --export-song and --audio-device\n"
        "help take no other option. The intro times itself by differences of the tick\n"
        "word, so --tick-base changes only where the word wraps: the run stays the same.\n"
        "--view: picture (the screen, the default), work, background (coloured through\n"
        "the palette), light (level L as grey (L x 255 + 15) / 31), palette (16 x 16\n"
        "swatches) or all (the picture, background, light and palette, 640x400; in a\n"
        "video each at --record-size; in the window the first view, X the next). The\n"
        "frame log logs the screen.\n"
        "--replay of a session the page's C saved: --record exports the clip it marks,\n"
        "its range and view, unless --from/--to or --view say otherwise.\n"
        "--state-log: 'K N tick clock scene amplitude angle ball1_row ball1_column\n"
        "ball2_row ball2_column scroll line seed', '-' for a number not of the scene.\n" +
        keys_footer() +
        "Settings: --config FILE, or ~/.config/luminax/luminax.conf when it is there,\n"
        "holds 'name = value' lines such as 'volume = 60' (see man luminax).");

    std::string error;
    // Both are known from the scan, so no parse is needed. An error found before the parse skips
    // it altogether, even when --help is among the words.
    if (no_config && config_named) {
        error = "--config and --no-config: choose one";
    }
    // A flag is on by being there, and takes no value on the command line (--headless=0 would
    // read as off); in the config file it is 'name = true' or 'name = false'.
    for (int i = 1; i < argc && error.empty(); ++i) {
        const std::string word = argv[i];
        const CLI::Option* option = word.rfind("--", 0) == 0 && word.find('=') != std::string::npos
                                        ? app.get_option_no_throw(word.substr(0, word.find('=')))
                                        : nullptr;
        // "--headless=0" is stopped here, while "--vsync=off" goes on, since that option expects a
        // value.
        if (option != nullptr && option->get_expected_min() == 0) {
            error = option->get_name() + " takes no value";
        }
    }
    // ParseError is the base of the other exceptions caught here, so its handler has to stay last;
    // placed earlier it would take their cases and the more exact messages would be lost.
    try {
        if (error.empty()) {
            app.parse(argc, argv);
        }
    } catch (const CLI::CallForHelp& e) {
        // The library prints the help or the version itself and returns the status. Nothing
        // further is checked, and the caller ends because `exit` is set.
        exit = app.exit(e);
        return o;
    } catch (const CLI::CallForVersion& e) {
        exit = app.exit(e);
        return o;
    } catch (const CLI::ConfigError& e) {
        // Said by the reader above, with the file and the line.
        error = e.what();
    } catch (const CLI::FileError&) {
        const std::string named = app.get_config_ptr()->results().back();
        bool absent = false;
        // Asked again only for the reason. It can be empty, for the file may open now, and then
        // the message goes without the brackets.
        const std::string why = config_unreadable(named, absent);
        error = "--config: " + luminax::quoted(named) + " is not a file that can be read" +
                (why.empty() ? std::string() : " (" + why + ")");
    } catch (const CLI::ExcludesError&) {
        for (const Exclusion& pair : exclusions) {
            // The exception names the options in the library's words, so the pair is found again
            // from the counts. Testing `error` each time keeps the first match.
            if (error.empty() && app.get_option(pair.first)->count() > 0 &&
                app.get_option(pair.second)->count() > 0) {
                error = pair.why;
            }
        }
    } catch (const CLI::ValidationError& e) {
        // The check's own words, after the option's name (and where the file set it).
        const CLI::Option* option = option_named_in(app, e.what());
        error = (option != nullptr ? config->where_set(option) : std::string()) + e.what();
    } catch (const CLI::ParseError& e) {
        const CLI::Option* option = option_named_in(app, e.what());
        // Settings from the file come first, because there a flag does take a value and the advice
        // differs: "fullscreen = maybe" is told to use true or false, while on the command line a
        // flag takes no value.
        if (option != nullptr && !config->where_set(option).empty()) {
            error = config->where_set(option) + option->get_name() +
                    (option->get_expected_min() == 0
                         ? " takes true or false"
                         : " needs a value (" + option->get_type_name() + ")");
        } else if (option != nullptr && option->get_expected_min() == 0) {
            error = option->get_name() + " takes no value";
        } else if (option != nullptr) {
            error = option->get_name() + " needs a value (" + option->get_type_name() + ")";
        } else {
            // No option can be made out, so the library's own words have to do.
            error = e.what();
        }
    }
    // allow_extras let the unknown words through the parse; the first one is enough for the
    // message.
    if (error.empty() && !app.remaining().empty()) {
        error = unknown_word(app, app.remaining().front());
    }
    for (const CLI::Option* option : valued) {
        // TakeLast makes the library accept repeats, but count() still counts each one given.
        if (error.empty() && option->count() > 1) {
            error = option->get_name() + " is given " + std::to_string(option->count()) +
                    " times; give it once";
        }
        // Catches options such as --shot-dir that have no check of their own; those built on
        // said_as have refused an empty value already.
        if (error.empty() && option->count() > 0 && option->results().front().empty()) {
            error = config->where_set(option) + option->get_name() + ": the value is empty";
        }
    }
    // From here to the speed, an empty text means the option was not given, and `o` keeps its
    // default. The results of the parsers are not looked at, since the same texts have passed the
    // checks during the parse.
    if (error.empty() && !tick_base.empty()) {
        parse_tick_base(tick_base, o.tick_base);
    }
    if (error.empty() && !keys.empty()) {
        parse_key_script(keys, o.keys);
    }
    if (error.empty() && !shots.empty()) {
        parse_shots(shots, o.shots);
    }
    if (error.empty() && !record_size.empty()) {
        parse_size(record_size, o.record_width, o.record_height);
    }
    if (error.empty() && !window.empty()) {
        parse_size(window, o.window_width, o.window_height);
    }
    if (error.empty() && !from.empty()) {
        o.from = parse_time(from);
        // The text is kept beside the number so that a later refusal of the range can repeat the
        // time as the user wrote it.
        o.from_text = from;
    }
    if (error.empty() && !to.empty()) {
        o.to = parse_time(to);
        o.to_text = to;
    }
    if (error.empty() && !record_quality.empty()) {
        parse_number(record_quality, o.record_quality);
    }
    if (error.empty() && !volume.empty()) {
        parse_number(volume, o.volume);
    }
    if (error.empty() && !speed.empty()) {
        o.speed = speed_named(speed).value_or(normal_speed);
    }
    // A default and an explicit "--view picture" leave the same value in o.view. run_record_mode
    // needs the difference: a clip's marked view is used only when none was asked for.
    o.view_given = app.get_option("--view")->count() > 0;
    // Compares the parsed times, not the texts: "--from 1:30 --to 90" is refused too, because
    // equal times leave an empty range.
    if (error.empty() && o.from && o.to && *o.to <= *o.from) {
        error = "--to " + to + " comes before --from " + from + ": nothing to show";
    }
    if (error.empty() && o.audio_device == "help") {
        for (const CLI::Option* option : app.get_options()) {
            // Settings from the config file do not count, or a user who keeps "volume = 60" there
            // could not list the devices.
            if (error.empty() && config->from_command_line(option) &&
                option->get_name() != "--audio-device") {
                error = "--audio-device help lists the devices and takes no other option";
            }
        }
    }
    // A quality kept in the config file is let through for an .mkv; only one asked for in this
    // command is refused.
    if (error.empty() && config->from_command_line(app.get_option("--record-quality")) &&
        !o.record_file.empty() && o.record_file.substr(o.record_file.size() - 4) == ".mkv") {
        error = "--record-quality: an .mkv is lossless and has no quality to set";
    }
    if (error.empty()) {
        // Runs after the checks above so that their more exact messages win, and needs
        // record_file, export_song and headless in `o` to tell the way to run.
        error = refusal_in_mode(app, *config, o);
    }
    if (!error.empty()) {
        std::fprintf(stderr, "luminax: %s (see luminax --help)\n", error.c_str());
        exit = 2;
    } else if (!config_warning.empty() && !exit) {
        // Printed only when the run goes ahead, so a bad command line still gets a single line on
        // stderr.
        std::fprintf(stderr, "luminax: %s\n", config_warning.c_str());
    }
    return o;
}

}  // namespace luminax
