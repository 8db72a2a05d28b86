#pragma once
// How the pages are drawn: without GL compositing, unless the user asks for it.

namespace tv::desktop::gtk {

// Call first thing in main, while the process has a single thread: it sets
// environment variables the toolkit and WebKit read once.
void draw_pages_without_gl();

}  // namespace tv::desktop::gtk
