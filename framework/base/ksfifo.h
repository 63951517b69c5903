// A bounded ring of pointers in the shared arena; with a semaphore arena
// it carries a lock and can be shared between processes.
#ifndef KS_FIFO_H
#define KS_FIFO_H

#include "kslist.h"

#include <atomic>

struct plLock;

class ksFifo : public ksNode {
public:
    ksFifo(int size, void *semaArena);
    ~ksFifo() override;
    ksFifo(const ksFifo &) = delete;
    ksFifo &operator=(const ksFifo &) = delete;

    int add(void *item);
    void *get();
    int getSize() const { return size; }
    int getNum() const;
    void print(const char *label);

private:
    bool lock();
    void unlock();

    int32_t nextGet;
    int32_t nextAdd;
    int32_t size;
    // Items waiting: tells a full ring from an empty one. Read without the
    // lock by getNum.
    std::atomic<int32_t> queued;
    void **slots;
    plLock *lck;
    void *semaArena;
};

#endif
