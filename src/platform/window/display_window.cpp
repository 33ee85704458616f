// The window on the main thread: opening it, converting frames, drawing with the filters.
#include "platform/window/display_window.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/overlay/on_screen_message.h"
#include "platform/pc/dac.h"

namespace luminax {

namespace {

// Frames and views are converted in memory to 32-bit pixels, uploaded to one picture texture, and
// shown by the next draw, which clears the window, scales the picture, puts the overlay on top and
// presents. The converted pixels stay in memory so that the texture can be filled again after it
// is remade. A draw also records what it showed: the timeline's layout and total, and the message.
// Clicks, pointer moves and the check for a changed message are answered from that record, so they
// refer to the screen as last drawn. A window must come from open, which sets up the renderer that
// the other methods use.
std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PixelSize window_size(const DisplayConfig& config) {
    // A configured size counts only when both sides are positive; 800 x 0 falls through to the
    // desktop's size.
    if (config.window.w > 0 && config.window.h > 0) {
        return config.window;
    }
    // The 1024 x 768 set here stands when SDL cannot report the usable area, since the call's
    // result is not checked.
    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    return default_window_size({usable.w, usable.h}, config.aspect);
}

}  // namespace

std::unique_ptr<DisplayWindow> DisplayWindow::open(const DisplayConfig& config,
                                                   std::string& error) {
    // The constructor is private, so std::make_unique cannot reach it and the object is made with
    // new.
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
    // Taken from what the renderer reports, not from the configuration: after the fallback above,
    // or when a driver refuses vsync, a caller pacing itself by vsync_active must not count on
    // present to wait.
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
    // The sharp filter's intermediate texture was sized from the old picture and belongs to the
    // same renderer, so it goes too; draw_sharp makes it again when it needs it.
    intermediate_.reset();
    intermediate_size_ = {};
    picture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, picture_size_.w,
                                     picture_size_.h));
    if (!picture_) {
        error = std::string("cannot make the picture texture: ") + SDL_GetError();
        return false;
    }
    // The size decides which buffer fills the new texture: 320 x 200 takes the frame's pixels,
    // another size takes the view's. The chosen buffer must already hold picture_size_.w *
    // picture_size_.h pixels, because SDL reads that many. The row length is in bytes, so 320
    // pixels give 1280.
    const bool native = picture_size_.w == screen_width && picture_size_.h == screen_height;
    SDL_UpdateTexture(picture_.get(), nullptr, native ? picture_pixels_ : view_pixels_.data(),
                      static_cast<int>(picture_size_.w * sizeof(Uint32)));
    return true;
}

void DisplayWindow::size_picture_texture(PixelSize size) {
    // The usual case, as successive frames have one size: the texture is kept and the caller just
    // uploads into it. A missing texture is tried again even at an unchanged size.
    if (size == picture_size_ && picture_) {
        return;
    }
    picture_size_ = size;
    if (view_pixels_.size() < static_cast<std::size_t>(size.w) * size.h) {
        view_pixels_.resize(static_cast<std::size_t>(size.w) * size.h);
    }
    std::string error;
    // The error text is dropped here; callers test picture_ afterwards, and draw leaves out the
    // picture and overlay while it is null.
    make_picture_texture(error);
}

void DisplayWindow::set_view_image(const std::uint8_t* rgb, int width, int height) {
    // Sized and filled before size_picture_texture, which may upload from this buffer while making
    // the texture. `rgb` must hold width * height * 3 bytes.
    view_pixels_.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < view_pixels_.size(); ++i) {
        view_pixels_[i] = 0xff000000u | Uint32{rgb[i * 3]} << 16 | Uint32{rgb[i * 3 + 1]} << 8 |
                          Uint32{rgb[i * 3 + 2]};
    }
    size_picture_texture({width, height});
    if (picture_) {
        SDL_UpdateTexture(picture_.get(), nullptr, view_pixels_.data(),
                          static_cast<int>(width * sizeof(Uint32)));
    }
}

std::optional<PixelPoint> DisplayWindow::image_point(int x, int y) const {
    PixelSize output{};
    SDL_GetRendererOutputSize(renderer_.get(), &output.w, &output.h);
    // Qualified because the member's own name hides the free function. The rectangle is worked out
    // as in draw, so the point found matches the picture on the screen.
    return luminax::image_point(fit_picture(output, config_.aspect), picture_size_,
                                drawable_point(x, y));
}

void DisplayWindow::set_study_overlay(std::vector<std::string> panel, std::string pointer_label) {
    panel_ = std::move(panel);
    pointer_label_ = std::move(pointer_label);
}

void DisplayWindow::set_title(const std::string& title) {
    // Callers may pass the title as often as they like; SDL is asked only when the text differs.
    if (title != title_) {
        title_ = title;
        SDL_SetWindowTitle(window_.get(), title.c_str());
    }
}

void DisplayWindow::recreate_textures() {
    // Textures and sizes are cleared together, as draw_overlay_pieces indexes both alike; it makes
    // them again at the next draw.
    overlay_textures_.clear();
    overlay_sizes_.clear();
    std::string error;
    make_picture_texture(error);
}

void DisplayWindow::set_frame(const Frame& frame) {
    const Palette8 rgb = expand_palette(frame.palette);
    // The palette is packed once into 256 opaque ARGB values, so each pixel costs one lookup. Red
    // 255, green 128, blue 0 becomes 0xffff8000.
    Uint32 colours[256];
    for (std::size_t i = 0; i < 256; ++i) {
        colours[i] = 0xff000000u | Uint32{rgb[i * 3]} << 16 | Uint32{rgb[i * 3 + 1]} << 8 |
                     Uint32{rgb[i * 3 + 2]};
    }
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        picture_pixels_[i] = colours[frame.pixels[i]];
    }
    // Comes after the conversion: when a view of another size was on show, the texture is remade
    // here and filled from picture_pixels_ at once.
    size_picture_texture({screen_width, screen_height});
    if (picture_) {
        SDL_UpdateTexture(picture_.get(), nullptr, picture_pixels_,
                          static_cast<int>(screen_width * sizeof(Uint32)));
    }
}

void DisplayWindow::draw_sharp(const SDL_Rect& target) {
    const PixelSize whole = whole_multiple_within({target.w, target.h}, picture_size_);
    // The target is already the whole multiple, so nearest scaling alone gives even pixels and the
    // second pass is spared.
    if (whole.w == target.w && whole.h == target.h) {
        SDL_SetTextureScaleMode(picture_.get(), SDL_ScaleModeNearest);
        SDL_RenderCopy(renderer_.get(), picture_.get(), nullptr, &target);
        return;
    }
    // Kept between draws and remade only when the multiple changes, as after a resize. A failed
    // creation leaves the size at 0 x 0.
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
    // Two passes: nearest enlarges the picture to the whole multiple with hard edges, then linear
    // stretches that over the remainder. The render target must return to the window before the
    // second copy, or the texture would be drawn into itself.
    SDL_SetTextureScaleMode(picture_.get(), SDL_ScaleModeNearest);
    SDL_RenderCopy(renderer_.get(), picture_.get(), nullptr, nullptr);
    SDL_SetRenderTarget(renderer_.get(), nullptr);
    SDL_RenderCopy(renderer_.get(), intermediate_.get(), nullptr, &target);
}

void DisplayWindow::show_message(std::string text) {
    messages_.show(std::move(text), steady_now_ns());
}

bool DisplayWindow::message_changed() {
    const std::string* now = messages_.current(steady_now_ns());
    // With no message now, a change means that the last draw showed one, which an empty
    // message_drawn_ rules out.
    const bool changed = now != nullptr ? *now != message_drawn_ : !message_drawn_.empty();
    return changed;
}

int DisplayWindow::message_wake_ms(int longest) const {
    const std::int64_t left = messages_.ns_left(steady_now_ns());
    // A negative time means that no message is waiting to expire, so the loop may sleep its full
    // time.
    if (left < 0) {
        return longest;
    }
    // The added millisecond makes up for the division rounding down, so the loop does not wake
    // before the message ends: 1,500,000 ns left gives 2 ms. `longest` must be at least 1 for the
    // clamp's bounds to be in order.
    return static_cast<int>(std::clamp<std::int64_t>(left / 1'000'000 + 1, 1, longest));
}

PixelPoint DisplayWindow::drawable_point(int x, int y) const {
    // Window coordinates to drawable pixels (they differ on a high-DPI display).
    int window_w = 0;
    int window_h = 0;
    SDL_GetWindowSize(window_.get(), &window_w, &window_h);
    PixelSize output{};
    SDL_GetRendererOutputSize(renderer_.get(), &output.w, &output.h);
    if (window_w <= 0 || window_h <= 0) {
        return {x, y};
    }
    // Multiplying before dividing keeps the fraction: in a window 800 wide with 1600 drawable
    // pixels, x = 100 becomes 200.
    return {x * output.w / window_w, y * output.h / window_h};
}

std::optional<std::uint64_t> DisplayWindow::timeline_click(int x, int y) const {
    if (!timeline_) {
        return std::nullopt;
    }
    const PixelPoint at = drawable_point(x, y);
    return retrace_at_point(*timeline_, at.x, at.y, timeline_total_);
}

bool DisplayWindow::point_at(int x, int y) {
    pointer_ = drawable_point(x, y);
    // The old answer is kept for comparison: a move within the same retrace updates pointer_ but
    // returns false.
    const std::optional<std::uint64_t> was = pointed_;
    pointed_ = timeline_click(x, y);
    return pointed_ != was;
}

void DisplayWindow::pointer_left() {
    pointer_.reset();
    pointed_.reset();
}

void DisplayWindow::draw_overlay_pieces(const std::vector<OverlayPiece>& pieces) {
    // The lists grow and are not shrunk here, so a piece that comes back at the same index and
    // size reuses its texture.
    if (overlay_textures_.size() < pieces.size()) {
        overlay_textures_.resize(pieces.size());
        overlay_sizes_.resize(pieces.size());
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const OverlayPiece& piece = pieces[i];
        const PixelSize size{piece.place.w, piece.place.h};
        if (size.w <= 0 || size.h <= 0) {
            continue;
        }
        if (!overlay_textures_[i] || !(overlay_sizes_[i] == size)) {
            overlay_textures_[i].reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGBA32,
                                                         SDL_TEXTUREACCESS_STREAMING, size.w,
                                                         size.h));
            overlay_sizes_[i] = overlay_textures_[i] ? size : PixelSize{};
            if (!overlay_textures_[i]) {
                continue;
            }
            SDL_SetTextureBlendMode(overlay_textures_[i].get(), SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(overlay_textures_[i].get(), SDL_ScaleModeNearest);
        }
        // Uploaded at every draw, since a piece's content can change while its size stays the
        // same. Each row is four bytes per pixel.
        SDL_UpdateTexture(overlay_textures_[i].get(), nullptr, piece.rgba.data(), size.w * 4);
        const SDL_Rect target{piece.place.x, piece.place.y, size.w, size.h};
        SDL_RenderCopy(renderer_.get(), overlay_textures_[i].get(), nullptr, &target);
    }
}

void DisplayWindow::draw(const TimelineState* timeline) {
    SDL_Renderer* renderer = renderer_.get();
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    PixelSize output{};
    SDL_GetRendererOutputSize(renderer, &output.w, &output.h);
    // Forgotten first, so that a click after a draw without a timeline finds none.
    timeline_.reset();
    if (timeline == nullptr) {
        pointed_.reset();
    }
    const std::string* message = messages_.current(steady_now_ns());
    // Recorded even when the output is empty, so that message_changed does not go on reporting the
    // same message.
    message_drawn_ = message != nullptr ? *message : std::string();
    if (picture_ && output.w > 0 && output.h > 0) {
        // The picture keeps its place whatever is drawn over it.
        const PixelRect view = fit_picture(output, config_.aspect);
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
        OverlayScene scene;
        scene.output = output;
        scene.picture = view;
        scene.message = message_drawn_;
        scene.timeline = timeline;
        scene.pointer = pointer_;
        scene.panel = panel_;
        scene.help = help_;
        scene.pointer_label = pointer_label_;
        if (timeline != nullptr) {
            timeline_ = timeline_layout(output, view, timeline->total);
            timeline_total_ = timeline->total;
            // Worked out again because the layout may have moved under a resting pointer; the
            // scene's timeline and pointer must be set by now.
            pointed_ = pointed_retrace(scene);
        }
        draw_overlay_pieces(draw_overlay(scene));
    }
    SDL_RenderPresent(renderer);
}

void DisplayWindow::toggle_fullscreen() {
    const bool fullscreen = fullscreen_.is_on(window_.get());
    if (!fullscreen_.set(window_.get(), !fullscreen)) {
        show_message(std::string(fullscreen_refused_message));
        return;
    }
    // `fullscreen` is the state before the switch, so leaving fullscreen brings the cursor back.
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
