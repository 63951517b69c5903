// Drawing over a channel in its own pixels: the state saved, depth testing
// off, an orthographic projection of the channel's size, restored on exit.
// For the draw processes' post-draw callbacks.
#ifndef DIS_OVERLAY_H
#define DIS_OVERLAY_H

class ksChannel;

class disOverlay {
public:
    explicit disOverlay(ksChannel *channel);
    ~disOverlay();
    disOverlay(const disOverlay &) = delete;
    disOverlay &operator=(const disOverlay &) = delete;

    // The channel's viewport as fractions of its window.
    float l = 0, r = 1, b = 0, t = 1;
    float width = 0, height = 0;

private:
    bool depth_;
    int mode_;
};

#endif
