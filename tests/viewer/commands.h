/// Commands as a context would hand them to a camera or a slicer.
#pragma once

#include "lib/base/tovelcommands.h"
#include "lib/base/toveltypes.h"

namespace tovel::test {

inline TovelKeyCommand key_command(TovelContext* context, Command name, double arg = 0) {
    return {context, 0, {}, command_name(name), {}, arg};
}

/// A click at (u, v), or a drag from there by (du, dv).
inline TovelMouseCommand mouse_command(TovelContext* context, Command name, int u = 0, int v = 0,
                                       int du = 0, int dv = 0) {
    return {context, TOVEL_BUTTON_LEFT, {}, u, v, u + du, v + dv, command_name(name), {}};
}

}  // namespace tovel::test
