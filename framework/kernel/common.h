// The root of every framework object: class id, name with its hash,
// enabled state, change flags, user data, callback lists, attached objects
// and properties by token.
#ifndef KS_COMMON_H
#define KS_COMMON_H

#include "kskernel.h"
#include "kslist.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

class ksCallbackList;

class ksCommon : public ksNode {
public:
    // The kernel's two process-wide singletons, set before the toolkit
    // forks its processes.
    static ksSystem *gSystem;
    static ksIOMap *gIo;

    // With a source, its id, state and name are taken (the base's own
    // assignment); without one the object starts enabled.
    ksCommon(ksClassId id, const ksCommon *src);
    ~ksCommon() override;
    ksCommon(const ksCommon &) = delete;

    virtual void printBody();
    // Runs the destination's copy callbacks first, then takes the source's
    // id, enabled state and name; onto itself it does nothing.
    virtual ksCommon &operator=(const ksCommon &src);
    virtual void setName(const char *name);
    virtual const char *getName() const;
    // Copies at most KS_NAME_SIZE bytes, terminator included ("" for none).
    virtual void getName(char *buf) const;
    virtual int setProp(int token, float value);
    virtual float getProp(int token);
    virtual int update();
    virtual int addFunc(int type, ksFunc fn, void *data);
    virtual int remFunc(int type, ksFunc fn, void *data);

    static int initClass() { return 0; }
    // Runs the init class hooks registered for this object's id.
    int initInstance();

    ksClassId getId() const { return classId; }
    const char *getClassName() const { return getClassName(classId); }
    static const char *getClassName(ksClassId id);

    void setEnabled(ksState state);
    ksState getEnabled() const { return enabled; }
    uint32_t getChangeFlags() const { return changeFlags; }
    void setChangeFlags(uint32_t flags) { changeFlags = flags; }
    uint32_t getNameHash() const { return nameHash; }
    void setUserData(void *data) { userData = data; }
    void *getUserData() const { return userData; }

    int addClass(ksCommon *obj);
    ksCommon *getClass(int id, int n) const;
    int getNumClass(int id) const;
    int remClass(ksCommon *obj);

    // The first member named `name`: a list of 6 or more compares the
    // stored hashes before any string.
    static ksCommon *find(ksList *list, const char *name);

    // Member `i` of a class-wide instance list, null when the list is not
    // made yet or `i` lies outside it.
    template <class T>
    static T *listAt(const ksList *list, int i)
    {
        return list && i >= 0 && i < list->getNum() ? static_cast<T *>((*list)[i]) : nullptr;
    }
    static int listNum(const ksList *list) { return list ? list->getNum() : 0; }

    void print();
    void writeADF(int mode, FILE *file);
    void writeADFBody(FILE *) {}

    // The delete callbacks, once, while the object is still whole: the
    // deletion calls this before the destructors run.
    void callDeleteFuncs();

protected:
    // Callback lists by kind, the derived classes' own kinds among them
    // (position callbacks, a part's temperature callbacks), in one record
    // made by the first registration of any kind (shared arena, freed
    // with the object): most framework objects (every part of a received
    // entity's copy) never get one, and four to six pointers each were
    // what kept a part's block at 304 bytes.
    enum { CB_DELETE, CB_COPY, CB_STATE, CB_UPDATE, CB_POS, CB_PART, CB_SLOTS };
    ksCallbackList *cbList(int slot) const { return cbLists ? cbLists->list[slot] : nullptr; }
    // The slot's list, made (with the record) when missing: room for
    // `capacity` records, kept in order when asked. Null when memory fails.
    ksCallbackList *makeCbList(int slot, int capacity, bool keepOrder);
    // Deletes the slot's list; the record stays to the object's end.
    void dropCbList(int slot);
    static int slotOfType(int type);

    // The hash first: it fills the 4 bytes after the base's class id.
    uint32_t nameHash;
    char *name;
    ksState enabled;
    uint32_t changeFlags;
    void *userData;

private:
    struct CbLists {
        ksCallbackList *list[CB_SLOTS];
    };
    CbLists *cbLists;

protected:
    ksList *attached;
};

// The built-in ids that are base-library classes, not ksCommon objects.
inline bool _ksIsBaseNode(ksClassId id)
{
    return id == KS_POSITION_CLASS || id == KS_LIST_CLASS || id == KS_FIFO_CLASS;
}

// A plain record of a user class has no operation table: its first word
// is null, where every framework object keeps its table.
inline bool _ksIsRecord(const void *obj)
{
    const void *table;
    memcpy(&table, obj, sizeof table);
    return table == nullptr;
}

// An address as messages print it ("0x%lx").
inline unsigned long _ksAddr(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

// Copies at most size - 1 characters of src (null as "") into dst and
// fills the rest of dst with zeros.
void _ksCopyName(char *dst, const char *src, size_t size);

// A fault in the ADF being read (a value out of range, a keyword no
// handler takes): the warning, then, while the system reads a file, the
// file's name and line; the definition then counts as failed.
void _ksAdfFault(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A property value as an int: truncated toward zero; values past the int
// range are held at its ends, NaN gives 0.
int _ksPropInt(float value);

#endif
