// Fullscreen through SDL when a window manager takes it, by hand on a bare X server.
#include "platform/window/bare_fullscreen.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <dlfcn.h>

namespace luminax {

// Answers true whenever it cannot tell (no window info, a driver other than X11, Xlib not loaded,
// a symbol missing), so set() falls back to SDL's own fullscreen.
bool window_manager_present(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL checks this version to learn which struct layout the caller uses, so it must be filled
    // in before the query.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return true;
    }
    // The Xlib SDL loaded, not a second copy; the program links no X library.
    void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (xlib == nullptr) {
        return true;
    }
    const auto intern_atom = reinterpret_cast<decltype(&XInternAtom)>(::dlsym(xlib, "XInternAtom"));
    const auto get_property =
        reinterpret_cast<decltype(&XGetWindowProperty)>(::dlsym(xlib, "XGetWindowProperty"));
    const auto root_of =
        reinterpret_cast<decltype(&XDefaultRootWindow)>(::dlsym(xlib, "XDefaultRootWindow"));
    const auto free_data = reinterpret_cast<decltype(&XFree)>(::dlsym(xlib, "XFree"));
    bool present = true;
    if (intern_atom != nullptr && get_property != nullptr && root_of != nullptr &&
        free_data != nullptr) {
        Display* display = info.info.x11.display;
        // An EWMH window manager names its check window on the root window.
        const Atom check = intern_atom(display, "_NET_SUPPORTING_WM_CHECK", True);
        present = false;
        // The True passed above stops Xlib creating the atom: None means no client has interned
        // the name, so there is no property to read.
        if (check != None) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (get_property(display, root_of(display), check, 0, 1, False, XA_WINDOW, &type,
                             &format, &items, &after, &data) == Success) {
                // A missing property also returns Success, but with zero items, so the call's
                // status alone proves nothing.
                present = items == 1 && format == 32;
            }
            if (data != nullptr) {
                free_data(data);
            }
        }
    }
    ::dlclose(xlib);
    return present;
}

// SDL's flags do not show fullscreen made by hand, so by_hand_ covers that case.
bool FullscreenSwitch::is_on(SDL_Window* window) const {
    return by_hand_ || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

bool FullscreenSwitch::set(SDL_Window* window, bool on) {
    if (on == is_on(window)) {
        return true;
    }
    // Only a request to leave gets here: by_hand_ makes is_on() true, and an equal request has
    // already returned.
    if (by_hand_) {
        SDL_SetWindowBordered(window, SDL_TRUE);
        SDL_SetWindowSize(window, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window, windowed_.x, windowed_.y);
        by_hand_ = false;
        return true;
    }
    if (!on || window_manager_present(window)) {
        return SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0 &&
               is_on(window) == on;
    }
    SDL_Rect bounds{};
    const int index = SDL_GetWindowDisplayIndex(window);
    // Checked before anything changes, so a failure leaves the window and windowed_ as they were.
    if (index < 0 || SDL_GetDisplayBounds(index, &bounds) != 0) {
        return false;
    }
    // Saved before the resize: a 1280x720 window at 2000,50 on a display with bounds 1920,0
    // 1920x1080 moves to 1920,0 and later returns to 2000,50.
    SDL_GetWindowPosition(window, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window, &windowed_.w, &windowed_.h);
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
    SDL_RaiseWindow(window);
    by_hand_ = true;
    return true;
}

}  // namespace luminax
