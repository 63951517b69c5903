// Cycle buffers: data kept in one copy per process buffer, so that the
// application can change the coming frame's data while cull and draw still
// read earlier frames'; a change is carried forward one copy per frame.
// The lists of buffers to carry forward live in the application's heap,
// so only the application changes or deletes them.
#ifndef PF_CYCLEBUF_H
#define PF_CYCLEBUF_H

#include "memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

class pfCycleBuffer;

// One copy: the frame stamp of its last change, then the data.
class pfCycleMemory : public pfMemory {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    // Allocate with new (dataSize, arena) pfCycleMemory(owner).
    explicit pfCycleMemory(pfCycleBuffer *owner);
    ~pfCycleMemory() override;

    void *getData(void) const override;
    pfCycleBuffer *getCBuffer(void) const { return owner; }
    int getFrame(void) const { return frameStamp; }

private:
    friend class pfCycleBuffer;
    pfCycleBuffer *owner; // null once the buffer is gone
    int32_t frameStamp;   // -1 until first changed
};

class pfCycleBuffer : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    explicit pfCycleBuffer(size_t size);
    ~pfCycleBuffer() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    // Refused, with a warning, outside the configuring process.
    void destroy(void) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    // Marks the calling process's copy changed in this frame.
    void changed(void);
    // Copies `data` into every copy.
    void init(void *data);
    // The copy at `index`, or null outside the configured copies.
    pfCycleMemory *getCMem(int index) const;
    // The data of the calling process's copy, or null.
    void *getCurData(void) const;

    static int config(int n);
    static int getConfig(void);
    // Carries changes one copy forward; returns the frame count before
    // advancing it.
    static int frame(void);
    // Selects the calling process's copy; returns the frame number at which
    // the previous index was last remembered (-1 before the first).
    // The frame at which the previous index was last remembered (-1 before
    // the first).
    static int setCurIndex(int index);
    static int getCurIndex(void);
    // The buffer whose copy has its data at `data`, or null.
    static pfCycleBuffer *getCBuffer(void *data);

private:
    bool agrees(void) const;

    pfCycleMemory **copies; // one per configured copy; null without a configuration
};

// The copy index of the calling process.
extern int _pfCurCBufIndex;

pfType *pfGetCBufferClassType(void);
pfType *pfGetCMemClassType(void);

#endif
