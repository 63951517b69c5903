// The I/O map: named data devices in the shared arena, each in one, two or
// (auto-buffered) as many buffers as frames of pipeline latency, so the
// draw side reads the value of the frame it draws.
#ifndef KS_IOMAP_H
#define KS_IOMAP_H

#include "common.h"

class VIODev : public ksCommon {
public:
    VIODev(int type, int size, int prop);

    int getType() const { return type; }
    int getSize() const { return size; }
    int getBuffering() const { return prop; }
    // Bytes of one slot: the 32-bit event word and the data; 0 for a type
    // the map does not know.
    int slotSize() const;

private:
    friend class ksIOMap;
    enum { MaxBufs = 3 };
    int32_t type;
    int32_t size;
    int32_t prop;
    void *data[MaxBufs];
    int32_t *events[MaxBufs];
};

class ksIOMap : public ksCommon {
public:
    static int initClass();
    ksIOMap();

    void setAutoBuf(int n);
    int makeIODev(const char *name, int type, int size, int prop);
    static int configureAll();
    int configure();
    void sync();
    int getReady() const { return state & Configured; }
    void *getIODev(const char *name, int which);
    int *getIODevEvent(const char *name, int which);
    int getIODevType(const char *name);
    void printBody() override;

    int getNumDevs() const { return count; }
    int getAutoBufCount() const { return autoBufs; }
    int getAutoSize() const { return autoSize; }

private:
    enum { Initialised = 1, Configured = 2 };
    VIODev *findDev(const char *name) const;
    // Index of the buffer `which` selects for the device, -1 refused.
    int selectBuffer(const VIODev *dev, int which) const;

    int32_t state;
    int32_t count;
    int32_t capacity;
    VIODev **devs;
    int32_t autoSize;
    int32_t autoCount;
    int32_t autoBufs;
    char **autoBuffers;
    int32_t doubleSize;
    int32_t doubleCount;
    char **doubleBuffers;
    int32_t singleSize;
    int32_t singleCount;
    char *singleBuffer;
};

#endif
