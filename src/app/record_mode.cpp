// --record FILE: not part of this build yet.
#include <cstdio>

#include "app/modes.h"

namespace luminax {

int run_record_mode(const Options& /*options*/) {
    std::fprintf(stderr, "luminax: video export is not available in this build\n");
    return 1;
}

}  // namespace luminax
