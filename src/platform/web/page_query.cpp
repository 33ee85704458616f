// Reading the page's query parameters.
#include "platform/web/page_query.h"

#include "platform/pc/session.h"

namespace luminax {

namespace {

// view=NAME, refused in the command line's words for --view.
std::string read_view(const PageParameter& p, PageQuery& result) {
    // A bad name ends the parse at once, so a view already set here means an earlier, valid view
    // parameter.
    if (result.view) {
        return quoted(p.name) + " is given twice";
    }
    result.view = view_named(p.value);
    if (!result.view) {
        return "view: " + quoted(p.value) + " is not " + view_names_listed();
    }
    return {};
}

}  // namespace

std::string parse_page_parameters(const std::vector<PageParameter>& parameters, PageQuery& result) {
    // Starts from the defaults, so nothing of an earlier call remains. On an error the result may
    // be partly filled: look at the returned text first.
    result = PageQuery{};
    // Headless is looked for in a pass of its own because it decides the rules for all the others,
    // wherever it stands: "view=light&headless" is refused for its view.
    for (const PageParameter& p : parameters) {
        if (p.name == "headless") {
            result.headless = true;
        }
    }
    if (!result.headless) {
        for (const PageParameter& p : parameters) {
            if (p.name == "view") {
                if (std::string error = read_view(p, result); !error.empty()) {
                    return error;
                }
            }
        }
        return {};
    }

    bool seen_headless = false;
    bool seen_keys = false;
    bool seen_tick_base = false;
    for (const PageParameter& p : parameters) {
        // The pointer does two jobs: null marks an unknown name, otherwise it is the flag that
        // catches a repeat.
        bool* seen = p.name == "headless"    ? &seen_headless
                     : p.name == "keys"      ? &seen_keys
                     : p.name == "tick-base" ? &seen_tick_base
                                             : nullptr;
        if (seen == nullptr) {
            return "unknown parameter " + quoted(p.name) + " (known: headless, keys, tick-base)";
        }
        if (*seen) {
            return quoted(p.name) + " is given twice";
        }
        *seen = true;
        if (p.name == "headless") {
            // "headless=1" has already chosen the headless rules in the first pass, and is refused
            // here.
            if (!p.value.empty()) {
                return "headless takes no value";
            }
        } else if (p.value.empty()) {
            return p.name + " needs a value";
        } else if (p.name == "keys") {
            const std::string error = parse_key_script(p.value, result.keys);
            if (!error.empty()) {
                // Drops whatever keys were read before the fault.
                result.keys.clear();
                return "keys: " + error;
            }
        } else if (!parse_tick_base(p.value, result.tick_base)) {
            return "tick-base: " + quoted(p.value) + " is not a number from 0 to 65535";
        }
    }
    return {};
}

}  // namespace luminax
