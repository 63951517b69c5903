// The multiprocess frame buffers: data the application writes each frame
// and the cull and draw processes read later exists in up to four copies;
// this one object decides which copy each stage uses so that no copy is
// overwritten while a later stage still reads it. The application drives
// stages 0 and 1 from the frame loop, each channel's cull and draw
// callbacks stages 2 to 5 with its pass-through record, through which the
// buffer indices travel.
#ifndef KS_MPBUF_H
#define KS_MPBUF_H

#include "common.h"

struct plLock;

class ksMPBuf : public ksCommon {
public:
    enum { MaxBufs = 4 };
    // A buffer's stages.
    enum { Free = -1, Filling = 0, Filled = 1, Culling = 2, Culled = 3, Drawing = 4 };
    struct Buffer {
        int32_t index;
        int32_t frame;    // the frame count of its last application update
        int32_t nchan;    // channels counted at stage 0
        int32_t nchanToDo; // channels still to cull or draw
        int32_t stage;
    };

    static ksMPBuf *gMPBuf;

    static int initClass();
    ksMPBuf();
    ~ksMPBuf() override;
    static int configureAll();
    void configure();
    static ksMPBuf *get() { return gMPBuf; }
    // Whether configureAll has run (the minimal configuration does not).
    static bool isConfigured();
    int getInfo(int which);
    // The work of a stage, under the lock; `rec` is a channel's
    // pass-through record (null for stages 0 and 1).
    int updateBuf(int stage, void *rec);
    void print(const char *label);
    void printAll(const char *label);

    const Buffer &buffer(int i) const { return *bufs[i]; }

private:
    int32_t mode;
    int32_t depth;
    int32_t count;
    int32_t lastAppFrame;
    Buffer *bufs[MaxBufs];
    Buffer *app;
    Buffer *cull;
    Buffer *draw;
    plLock *lock;
};

#endif
