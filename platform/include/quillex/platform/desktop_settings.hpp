// Desktop-wide preferences the app reads or follows (GTK settings).
//
// Threading rules: main thread, after `init_gui` (except where a function
// says otherwise).
#pragma once

#include <cstdint>
#include <optional>

namespace quillex::platform {

// The desktop's double-click time in milliseconds (GTK's
// gtk-double-click-time; 400 when no display is open).
std::uint32_t double_click_time_ms();

// Dark (true) or light (false) windows for the whole app; nothing follows
// the desktop's own choice.
void set_dark_theme_preference(std::optional<bool> dark);

// Before `init_gui`, before other threads start: on a machine without a GPU
// render node (/dev/dri/renderD*), such as a virtual display, WebKit's
// DMA-BUF renderer would only load the software GL driver (about 150 ms of
// start-up) to draw what its plain renderer draws as well; it is switched
// off then, unless the user set WEBKIT_DISABLE_DMABUF_RENDERER already.
void prefer_plain_rendering_without_gpu();

}  // namespace quillex::platform
