#pragma once
// The recorder of the game's 32X sprite draws, shared by the shell and the machine.
namespace quarvel {

struct Machine;

class SpriteRecorder {
public:
    // The frame buffer the recorder drew into is now the one on display.
    void flipped(Machine const& machine);
    // Forgets everything collected from earlier frames, so that the next
    // frame starts again from the frame buffers as they now stand.
    void reset();
};

}  // namespace quarvel
