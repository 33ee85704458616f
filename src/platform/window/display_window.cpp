// The window on the main thread: opening it, converting frames, drawing with the filters.
#include "platform/window/display_window.h"

#include <algorithm>
#include <chrono>

#include "platform/overlay/on_screen_message.h"
#include "platform/pc/dac.h"

namespace luminax {

namespace {

std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// `text` in the intro's 8 x 8 characters, each dot `scale` pixels, from (x, y), in the
// renderer's draw colour.
void draw_text(SDL_Renderer* renderer, const std::string& text, int x, int y, int scale) {
    const TextDots dots = text_dots(text);
    for (int row = 0; row < dots.height; ++row) {
        for (int column = 0; column < dots.width; ++column) {
            if (dots.lit[static_cast<std::size_t>(row * dots.width + column)] != 0) {
                const SDL_Rect dot{x + column * scale, y + row * scale, scale, scale};
                SDL_RenderFillRect(renderer, &dot);
            }
        }
    }
}

PixelSize window_size(const DisplayConfig& config) {
    if (config.window.w > 0 && config.window.h > 0) {
        return config.window;
    }
    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    return default_window_size({usable.w, usable.h}, config.aspect);
}

}  // namespace

std::unique_ptr<DisplayWindow> DisplayWindow::open(const DisplayConfig& config,
                                                   std::string& error) {
    std::unique_ptr<DisplayWindow> display(new DisplayWindow());
    display->config_ = config;
    const PixelSize size = window_size(config);
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    display->window_.reset(SDL_CreateWindow("Luminax", SDL_WINDOWPOS_CENTERED,
                                            SDL_WINDOWPOS_CENTERED, size.w, size.h, flags));
    if (!display->window_) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    display->renderer_.reset(SDL_CreateRenderer(display->window_.get(), -1,
                                                config.vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
    if (!display->renderer_ && config.vsync) {
        // A renderer without vsync still shows every frame, if with some tearing.
        display->renderer_.reset(SDL_CreateRenderer(display->window_.get(), -1, 0));
    }
    if (!display->renderer_) {
        error = std::string("cannot draw into the window: ") + SDL_GetError();
        return nullptr;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(display->renderer_.get(), &info);
    display->renderer_name_ = info.name != nullptr ? info.name : "unknown";
    display->vsync_active_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    display->targets_supported_ = SDL_RenderTargetSupported(display->renderer_.get()) == SDL_TRUE;
    if (!display->make_picture_texture(error)) {
        return nullptr;
    }
    // Made fullscreen once it is there, so that a bare X server's window is too.
    if (config.fullscreen && display->fullscreen_.set(display->window_.get(), true)) {
        SDL_ShowCursor(SDL_DISABLE);
    }
    display->draw();
    return display;
}

bool DisplayWindow::make_picture_texture(std::string& error) {
    intermediate_.reset();
    intermediate_size_ = {};
    picture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height));
    if (!picture_) {
        error = std::string("cannot make the picture texture: ") + SDL_GetError();
        return false;
    }
    SDL_UpdateTexture(picture_.get(), nullptr, picture_pixels_,
                      static_cast<int>(screen_width * sizeof(Uint32)));
    return true;
}

void DisplayWindow::recreate_textures() {
    std::string error;
    make_picture_texture(error);
}

void DisplayWindow::set_frame(const Frame& frame) {
    const Palette8 rgb = expand_palette(frame.palette);
    Uint32 colours[256];
    for (std::size_t i = 0; i < 256; ++i) {
        colours[i] = 0xff000000u | Uint32{rgb[i * 3]} << 16 | Uint32{rgb[i * 3 + 1]} << 8 |
                     Uint32{rgb[i * 3 + 2]};
    }
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        picture_pixels_[i] = colours[frame.pixels[i]];
    }
    if (picture_) {
        SDL_UpdateTexture(picture_.get(), nullptr, picture_pixels_,
                          static_cast<int>(screen_width * sizeof(Uint32)));
    }
}

void DisplayWindow::draw_sharp(const SDL_Rect& target) {
    const PixelSize whole = whole_multiple_within({target.w, target.h});
    if (whole.w == target.w && whole.h == target.h) {
        SDL_SetTextureScaleMode(picture_.get(), SDL_ScaleModeNearest);
        SDL_RenderCopy(renderer_.get(), picture_.get(), nullptr, &target);
        return;
    }
    if (!intermediate_ || !(intermediate_size_ == whole)) {
        intermediate_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                              SDL_TEXTUREACCESS_TARGET, whole.w, whole.h));
        intermediate_size_ = intermediate_ ? whole : PixelSize{};
        if (intermediate_) {
            SDL_SetTextureScaleMode(intermediate_.get(), SDL_ScaleModeLinear);
        }
    }
    if (!intermediate_ || SDL_SetRenderTarget(renderer_.get(), intermediate_.get()) != 0) {
        // No render targets here: linear all the way is the closest.
        SDL_SetRenderTarget(renderer_.get(), nullptr);
        SDL_SetTextureScaleMode(picture_.get(), SDL_ScaleModeLinear);
        SDL_RenderCopy(renderer_.get(), picture_.get(), nullptr, &target);
        return;
    }
    SDL_SetTextureScaleMode(picture_.get(), SDL_ScaleModeNearest);
    SDL_RenderCopy(renderer_.get(), picture_.get(), nullptr, nullptr);
    SDL_SetRenderTarget(renderer_.get(), nullptr);
    SDL_RenderCopy(renderer_.get(), intermediate_.get(), nullptr, &target);
}

void DisplayWindow::draw_timeline(const TimelineView& timeline, PixelSize output) {
    SDL_Renderer* renderer = renderer_.get();
    const std::string text = timeline_text(timeline, pointed_);
    const TimelineLayout layout = timeline_layout(output, text);
    timeline_ = layout;
    timeline_total_ = timeline.total;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    const SDL_Rect bar{layout.bar.x, layout.bar.y, layout.bar.w, layout.bar.h};
    SDL_RenderFillRect(renderer, &bar);

    // The position in the intro's own 8 x 8 characters.
    const int scale = layout.glyph_scale;
    const int text_y = layout.bar.y + (layout.bar.h - 8 * scale) / 2;
    SDL_SetRenderDrawColor(renderer, 220, 220, 220, 255);
    draw_text(renderer, text, layout.bar.h / 2, text_y, scale);

    const PixelRect& t = layout.track;
    const auto x_of = [&](std::uint64_t retrace) {
        const std::uint64_t total = std::max<std::uint64_t>(1, timeline.total);
        return t.x + static_cast<int>(static_cast<double>(std::min(retrace, total)) * t.w /
                                      static_cast<double>(total));
    };
    SDL_SetRenderDrawColor(renderer, 80, 80, 80, 255);
    const SDL_Rect track{t.x, t.y, t.w, t.h};
    SDL_RenderFillRect(renderer, &track);
    SDL_SetRenderDrawColor(renderer, 200, 200, 200, 255);
    const SDL_Rect done{t.x, t.y, x_of(timeline.position) - t.x, t.h};
    SDL_RenderFillRect(renderer, &done);
    // A tick where each scene begins, as high as the bar allows.
    SDL_SetRenderDrawColor(renderer, 230, 170, 40, 255);
    const int tick_h = std::max(t.h, layout.bar.h / 2);
    for (const std::uint64_t start : timeline.scene_starts) {
        if (start != 0) {
            const SDL_Rect tick{x_of(start), layout.bar.y + (layout.bar.h - tick_h) / 2,
                                std::max(1, t.h / 2), tick_h};
            SDL_RenderFillRect(renderer, &tick);
        }
    }
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    const int knob = std::max(3, t.h * 2);
    const SDL_Rect here{x_of(timeline.position) - knob / 2, t.y + t.h / 2 - knob / 2, knob, knob};
    SDL_RenderFillRect(renderer, &here);
}

void DisplayWindow::draw_message(const std::string& text, PixelSize output) {
    // A bar as high as the timeline's, at the top.
    SDL_Renderer* renderer = renderer_.get();
    const int height = timeline_height(output);
    const int scale = std::max(1, (height - 4) / 8);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    const SDL_Rect bar{0, 0, output.w, height};
    SDL_RenderFillRect(renderer, &bar);
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    draw_text(renderer, text, height / 2, (height - 8 * scale) / 2, scale);
}

void DisplayWindow::show_message(std::string text) {
    messages_.show(std::move(text), steady_now_ns());
}

bool DisplayWindow::message_changed() {
    const std::string* now = messages_.current(steady_now_ns());
    const bool changed = now != nullptr ? *now != message_drawn_ : !message_drawn_.empty();
    return changed;
}

int DisplayWindow::message_wake_ms(int longest) const {
    const std::int64_t left = messages_.ns_left(steady_now_ns());
    if (left < 0) {
        return longest;
    }
    return static_cast<int>(std::clamp<std::int64_t>(left / 1'000'000 + 1, 1, longest));
}

std::optional<std::uint64_t> DisplayWindow::timeline_click(int x, int y) const {
    if (!timeline_) {
        return std::nullopt;
    }
    // Window coordinates to drawable pixels (they differ on a high-DPI display).
    int window_w = 0;
    int window_h = 0;
    SDL_GetWindowSize(window_.get(), &window_w, &window_h);
    PixelSize output{};
    SDL_GetRendererOutputSize(renderer_.get(), &output.w, &output.h);
    if (window_w <= 0 || window_h <= 0) {
        return std::nullopt;
    }
    const int px = x * output.w / window_w;
    const int py = y * output.h / window_h;
    const PixelRect& bar = timeline_->bar;
    if (py < bar.y || py >= bar.y + bar.h || px < timeline_->track.x - bar.h / 2) {
        return std::nullopt;
    }
    return retrace_at_track_x(*timeline_, px, timeline_total_);
}

bool DisplayWindow::point_at(int x, int y) {
    const std::optional<std::uint64_t> was = pointed_;
    pointed_ = timeline_click(x, y);
    return pointed_ != was;
}

void DisplayWindow::draw(const TimelineView* timeline) {
    SDL_Renderer* renderer = renderer_.get();
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    PixelSize output{};
    SDL_GetRendererOutputSize(renderer, &output.w, &output.h);
    timeline_.reset();
    if (timeline == nullptr) {
        pointed_.reset();
    }
    const std::string* message = messages_.current(steady_now_ns());
    message_drawn_ = message != nullptr ? *message : std::string();
    if (picture_ && output.w > 0 && output.h > 0) {
        PixelRect view = fit_picture(output, config_.aspect);
        const int bar_h = timeline_height(output);
        const int top = message != nullptr ? bar_h : 0;
        const int bottom = timeline != nullptr ? bar_h : 0;
        if ((view.y < top || output.h - (view.y + view.h) < bottom) && output.h > top + bottom) {
            // Not enough black above or below: the picture makes room for the bars.
            view = fit_picture({output.w, output.h - top - bottom}, config_.aspect);
            view.y += top;
        }
        const SDL_Rect target{view.x, view.y, view.w, view.h};
        switch (config_.filter) {
            case Filter::nearest:
                SDL_SetTextureScaleMode(picture_.get(), SDL_ScaleModeNearest);
                SDL_RenderCopy(renderer, picture_.get(), nullptr, &target);
                break;
            case Filter::linear:
                SDL_SetTextureScaleMode(picture_.get(), SDL_ScaleModeLinear);
                SDL_RenderCopy(renderer, picture_.get(), nullptr, &target);
                break;
            case Filter::sharp:
                if (targets_supported_) {
                    draw_sharp(target);
                } else {
                    SDL_SetTextureScaleMode(picture_.get(), SDL_ScaleModeLinear);
                    SDL_RenderCopy(renderer, picture_.get(), nullptr, &target);
                }
                break;
        }
        if (timeline != nullptr) {
            draw_timeline(*timeline, output);
        }
        if (message != nullptr) {
            draw_message(*message, output);
        }
    }
    SDL_RenderPresent(renderer);
}

void DisplayWindow::toggle_fullscreen() {
    const bool fullscreen = fullscreen_.is_on(window_.get());
    if (!fullscreen_.set(window_.get(), !fullscreen)) {
        show_message(std::string(fullscreen_refused_message));
        return;
    }
    SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
}

int DisplayWindow::refresh_rate_hz() const {
    SDL_DisplayMode mode{};
    const int index = SDL_GetWindowDisplayIndex(window_.get());
    if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0) {
        return 0;
    }
    return mode.refresh_rate;
}

}  // namespace luminax
