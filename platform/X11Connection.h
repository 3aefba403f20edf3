#pragma once
// Qt's own connection to the X server, for the few requests Qt has no call for.

#include <xcb/xcb.h>

namespace estampor::platform {

// Qt's connection, or null when the program does not run on X11.
xcb_connection_t* QtX11Connection();

// The atom of `name` on `connection`; XCB_ATOM_NONE when the server did not answer.
xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name);

} // namespace estampor::platform
