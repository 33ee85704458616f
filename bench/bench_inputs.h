// Pictures for the kernel benchmarks, taken from the intro itself so that the kernels see what
// they see in a run: a swarm frame with trails for the blur, and a lit ring field for the
// shading.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench_machine.h"
#include "display/display.h"
#include "drawing/ball.h"
#include "drawing/rings.h"
#include "driver/driver.h"
#include "scenes/scenes.h"

namespace luminax::bench {

inline constexpr std::size_t block_bytes = std::size_t{surface_paragraphs} * paragraph_bytes;

struct KernelInputs {
    std::vector<std::uint8_t> swarm_picture = std::vector<std::uint8_t>(block_bytes);
    std::vector<std::uint8_t> blob_work = std::vector<std::uint8_t>(block_bytes);
    std::vector<std::uint8_t> blob_light = std::vector<std::uint8_t>(block_bytes);
    std::vector<std::uint8_t> texture =
        std::vector<std::uint8_t>(std::size_t{ball_size} * ball_size);
};

// Built once: 300 swarm frames over the caption's stripes; the ring field under both balls.
inline const KernelInputs& kernel_inputs() {
    static const KernelInputs inputs = [] {
        KernelInputs in;
        BenchIntro intro;
        IntroState& s = *intro.state;
        make_ball_texture(s);
        make_stripes(s);
        intro.machine.keyboard = 0x01;  // Escape held: every scene call renders one frame
        intro.set_elapsed(300);
        for (int frame = 0; frame < 300; ++frame) {
            run_swarm_scene(s);
        }
        std::copy_n(s.background.bytes, block_bytes, in.swarm_picture.begin());
        make_ring_field(s);
        copy_background_to_work(s);
        fill_surface(s, SurfaceId::light, 1);
        add_ball(s, 40, 100);
        add_ball(s, 60, 181);
        std::copy_n(s.work.bytes, block_bytes, in.blob_work.begin());
        std::copy_n(s.light.bytes, block_bytes, in.blob_light.begin());
        std::copy_n(s.texture, in.texture.size(), in.texture.begin());
        return in;
    }();
    return inputs;
}

}  // namespace luminax::bench
