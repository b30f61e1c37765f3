#pragma once
// The link opener's page script: added to every page the shell shows, it answers a click
// on a link that opens in a new window (target "_blank") to an outside address by asking
// the shell to open that address, instead of letting the page navigate.

#include <webkit2/webkit2.h>

namespace tovik::platform::shell::gtk {

// Adds the script to every frame of every page of `content_manager`, at the start of the
// document, in the script world `world` (null: the page's own world). It must be the world
// in which the view's message handler lives, so that its requests reach the shell, which
// grants them to the workspace window only. Main thread.
void add_link_opener_script(WebKitUserContentManager* content_manager, const char* world);

}  // namespace tovik::platform::shell::gtk
