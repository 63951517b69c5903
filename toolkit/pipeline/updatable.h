// Multibuffered objects: every scene-library object that several processes
// read has one copy per process buffer, all sharing one id. A process reads
// and writes only its own copy; a change made in the application is
// recorded as (id, update code) for every downstream buffer, which replays
// it from the upstream copy. Only processes whose buffer may create objects
// make them. Update codes stay below 128 along every class chain: the
// update-list key is (id << 7) | code.
#ifndef PF_UPDATABLE_H
#define PF_UPDATABLE_H

#include "memory.h"

#include <cstddef>
#include <cstdint>

class pfBuffer;
struct pfMergeUp;

class pfUpdatable : public pfObject {
public:
    // Written into the id of a destroyed copy, and never issued.
    static constexpr int32_t DeadId = 0x1badbebe;
    // Update code of the user data, handled by this base class.
    enum { UpdUserData = 101 };

    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    // Every copy lives in the shared arena, so every process reads it in
    // place. Null, after a warning, before the process model is configured
    // and in a process whose buffer may not create objects.
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *block);

    // A new object of `buf` with an id from the other-objects pool, or
    // (with `node`, whatever its value) from the node pool.
    explicit pfUpdatable(pfBuffer *buf);
    pfUpdatable(pfBuffer *buf, int node);
    // Another buffer's copy of `src`: its id, stored at that id in `buf`
    // when one is given; nothing else is copied.
    pfUpdatable(const pfUpdatable *src, pfBuffer *buf);
    ~pfUpdatable() override;

    int setUserData(void *data) override;
    using pfObject::getUserData;
    using pfObject::setUserData;

    // Whole-copy refresh from another copy of the same object.
    virtual void pf_copy(const pfUpdatable *src);
    // A new copy of this object, same class, id and state, stored in `buf`
    // (or in no buffer for null).
    virtual pfUpdatable *pf_bufferClone(pfBuffer *buf) = 0;
    // Replays one update code from another copy onto this one.
    virtual void pf_applyUpdate(const pfUpdatable *src, int code);
    // Merge records are applied by the buffers; this only reports.
    virtual int pf_applyMergeUpdate(const pfMergeUp &rec);
    // Whether changes to this object must be recorded.
    virtual int pf_needsUpdate(void) const;
    // Enters the object into (add 1) or takes it out of a buffer's
    // per-class list, for the classes a buffer keeps lists of.
    virtual int pf_updateBufferList(pfBuffer *buf, int add);

    // The base part of a class copy: mode 1 copies the pfObject part.
    void pf_copy(const pfUpdatable *src, int mode);
    // Lets go of this copy's reference on its user data, deleting nothing.
    void pf_dropUserData(void)
    {
        if (userData) {
            pfMemory::unref(userData);
            userData = nullptr;
        }
    }
    // Records a change of this copy for every downstream buffer.
    void pf_addUpdate(int code);
    // Queues this object for the deletion sweep of the calling process's
    // buffer (with `appFallback`, the application's when it has none);
    // destroys it at once when there is no such buffer.
    void pf_deferDestroy(bool appFallback = true);

    // Also read through stale pointers to destroyed copies, whose id word
    // shows the dead id: the sanitizer's type check stays off here.
    __attribute__((no_sanitize("vptr"))) int getId(void) const { return id; }
    // Tells apart objects that had the same id at different times.
    uint64_t pf_getSerial(void) const { return serial; }
    // Whether the id came, and goes back to, the node pool.
    int pf_isNode(void) const;

protected:
    int32_t id;
    uint64_t serial;

    friend class pfBuffer;
};

// Id pools (under _pfGlobalLock). A released id is handed out again first.
int32_t _pfNewUpdatableId(int node);
void _pfReleaseUpdatableId(int32_t id, int node);

// Registers the scene library's class types, once.
int _pfInitClasses(void);

#endif
