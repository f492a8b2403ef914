// The studio road for a plain clip (media review): the recording's own
// picture, cursor, redactions and sound, without the studio's look.
#pragma once

#include "app/studio/project.hpp"

namespace quillex::studio {

// No background, zoom, click rings or key badges; the source's size and
// frame rate.
inline StudioProject plain_project(StudioProject project) {
    project.look.kind = LookKind::none;
    project.zoom.clear();
    project.zoom_extra.clear();
    project.clicks.show = false;
    project.keys.show = false;
    project.output.long_edge = 4294967295u;
    project.output.fps = 0;
    return project;
}

}  // namespace quillex::studio
