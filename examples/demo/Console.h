// The demo's one way to the screen: the application's steps and the back end's lines come
// from several threads, and each line is written whole.
// Threads: any.
#pragma once

#include <string>

namespace vqdemo {

// Writes the text and a line end on standard output, in one piece, and flushes.
void say(const std::string& text);

}  // namespace vqdemo
