#pragma once
// What the transport asks of the rest of the program. The neighbours of the
// file playing and a random row come from the library side (the list shown
// in the panel); the length of a file that started is stored in its row; a
// start still being prepared elsewhere (a cloud file whose address is still
// awaited) can be called off by Stop.
#include <cstdint>

class TransportHost
{
public:
    virtual ~TransportHost() = default;
    // The next (or previous) row of the list the file playing came from.
    virtual void playNext() = 0;
    virtual void playPrevious() = 0;
    // A random row of that list.
    virtual void playRandom() = 0;
    // The file that started is `seconds` long.
    virtual void updateFileDuration(int64_t seconds) = 0;
    // Stop was pressed: a start still being prepared is not wanted any more.
    virtual void cancelPendingStart() = 0;
};
