// The system's font list, read on a thread of its own while the program does its own start-up work (opening
// the machine, making its dialog's model): reading the font configuration and the font files' list is the
// largest part of a start and needs neither the machine nor the window system. Qt's font database is
// thread-safe: the first use of a font waits for the list to be read, and finds it there.
#pragma once

#include <thread>

namespace tk::qtui {

class FontDatabaseLoader {
public:
    // Starts reading; the application object must exist.
    FontDatabaseLoader();
    // Waits for the reading to end.
    ~FontDatabaseLoader();
    FontDatabaseLoader(const FontDatabaseLoader&) = delete;
    FontDatabaseLoader& operator=(const FontDatabaseLoader&) = delete;

private:
    std::thread reader_;
};

} // namespace tk::qtui
