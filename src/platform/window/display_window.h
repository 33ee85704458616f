// The window the intro is shown in: an SDL window and renderer on the main thread.
//
// The picture is a 320 x 200 texture that each new frame is converted into through its own
// palette. It is drawn into the window's drawable pixels (high-DPI aware) as the largest
// rectangle of the chosen shape, centred on black; see view_geometry.h for the filters. The
// messages and the timeline are the overlay's images (overlay_image.h), put over it as they
// are: the picture keeps its place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/overlay/on_screen_message.h"
#include "platform/overlay/overlay_image.h"
#include "platform/overlay/timeline.h"
#include "platform/overlay/view_geometry.h"
#include "platform/window/bare_fullscreen.h"
#include "platform/window/frame_mailbox.h"
#include "platform/window/sdl_handles.h"

namespace luminax {

struct DisplayConfig {
    Filter filter = Filter::sharp;
    Aspect aspect = Aspect::four_three;
    bool fullscreen = false;
    PixelSize window{};  // 0 x 0: chosen from the desktop
    bool vsync = true;
};

class DisplayWindow {
public:
    // SDL's video subsystem must be up. nullptr, with the reason in `error`, on failure.
    static std::unique_ptr<DisplayWindow> open(const DisplayConfig& config, std::string& error);

    // Converts `frame` into the picture shown from the next draw on.
    void set_frame(const Frame& frame);
    // Shows `rgb` (`width` x `height` pixels of rgb24: an x-ray view) in the picture's place
    // from the next draw on, until set_frame.
    void set_view_image(const std::uint8_t* rgb, int width, int height);
    // The pixel of the image on show under the point (x, y) in window coordinates; none off it.
    std::optional<PixelPoint> image_point(int x, int y) const;
    // Drawn over the picture from the next draw on: the state panel's lines (none: hidden) and
    // a label at the pointer (empty: none).
    void set_study_overlay(std::vector<std::string> panel, std::string pointer_label);
    // The keys' help's lines, drawn in the state panel's place from the next draw on (none:
    // hidden).
    void set_help(std::vector<std::string> lines) { help_ = std::move(lines); }
    void set_title(const std::string& title);
    // Draws the picture and presents it (waiting for the display's refresh under vsync), with
    // the message on show and the timeline when one is given, in the black bands or over the
    // picture's edges: the picture stays where it is.
    void draw(const TimelineState* timeline = nullptr);
    // The retrace under a click at (x, y) in window coordinates on the timeline last drawn.
    std::optional<std::uint64_t> timeline_click(int x, int y) const;
    // The pointer is at (x, y), or has left the window: over the timeline, the timeline names
    // the scene under it. point_at is true when what the timeline names may have changed.
    bool point_at(int x, int y);
    void pointer_left();
    // Shows `text` on black at the top for two seconds, from the next draw on.
    void show_message(std::string text);
    // A message came or went since the last draw.
    bool message_changed();
    // How long the event loop may sleep so that a message goes away on time.
    int message_wake_ms(int longest) const;
    // Says so on the screen when the window stays as it is.
    void toggle_fullscreen();
    // The textures went away with the render device; makes them again.
    void recreate_textures();

    bool vsync_active() const { return vsync_active_; }
    // The display's refresh rate as SDL reports it, 0 when unknown.
    int refresh_rate_hz() const;
    const char* renderer_name() const { return renderer_name_.c_str(); }

private:
    DisplayWindow() = default;
    bool make_picture_texture(std::string& error);
    // The picture texture at `size`, made again when it had another.
    void size_picture_texture(PixelSize size);
    void draw_sharp(const SDL_Rect& target);
    void draw_overlay_pieces(const std::vector<OverlayPiece>& pieces);
    PixelPoint drawable_point(int x, int y) const;

    DisplayConfig config_;
    SdlWindow window_;
    FullscreenSwitch fullscreen_;
    SdlRenderer renderer_;
    SdlTexture picture_;       // 320 x 200, nearest
    SdlTexture intermediate_;  // the sharp filter's whole multiple, linear
    PixelSize intermediate_size_{};
    bool targets_supported_ = false;
    bool vsync_active_ = false;
    std::string renderer_name_;
    std::optional<TimelineLayout> timeline_;  // as last drawn
    std::uint64_t timeline_total_ = 0;
    std::optional<PixelPoint> pointer_;         // in drawable pixels, while in the window
    std::optional<std::uint64_t> pointed_;      // the retrace under the pointer, on the timeline
    std::vector<SdlTexture> overlay_textures_;  // one for each piece of the overlay
    std::vector<PixelSize> overlay_sizes_;
    MessageBoard messages_;
    std::string message_drawn_;  // empty: none
    Uint32 picture_pixels_[screen_width * screen_height] = {};
    PixelSize picture_size_{screen_width, screen_height};  // the texture's
    std::vector<Uint32> view_pixels_;                      // an x-ray view's, when shown
    std::vector<std::string> panel_;
    std::vector<std::string> help_;
    std::string pointer_label_;
    std::string title_;
};

}  // namespace luminax
