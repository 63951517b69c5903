// Reference-counted memory blocks and the base object class. Every block
// starts with a 32-byte header (operation table, type, arena index and
// reference count, size, magic), then its data: sizeof(pfMemory) == 32.
// Allocate with new (arena) pfX(...) (null arena = heap) or new pfX(...)
// (the shared arena); every class has a classType and init(), registered
// in libpr/init/classes.cpp. A pointer is recognised as a block only inside
// a known arena or a registered heap block, so stray pointers fail without
// reading memory the program does not own. The process whose release takes
// a shared block's count to 0 destroys it, with its own class-wide hooks.
#ifndef PF_MEMORY_H
#define PF_MEMORY_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

class pfType;
struct plArena;
struct plLock;

class alignas(16) pfMemory {
public:
    static constexpr size_t HeaderSize = 32;
    static constexpr uint32_t MaxRef = 0xffffff;
    static constexpr int MaxArenas = 32;
    // The magic word: "pNew" after operator new, "pMem" once constructed.
    static constexpr uint32_t NewMagic = 0x704e6577;
    static constexpr uint32_t LiveMagic = 0x704d656d;

    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    // A bare size gives no storage: a block must say how much it carries.
    static void *operator new(size_t size) noexcept;
    static void *operator new(size_t base, size_t extra, void *arena) noexcept;
    static void *operator new(size_t base, size_t extra) noexcept;
    static void operator delete(void *block);
    static void operator delete(void *block, size_t extra, void *arena);
    static void operator delete(void *block, size_t extra);

    pfMemory();
    virtual ~pfMemory();

    virtual int compare(const pfMemory *other) const;
    virtual int copy(const pfMemory *src);
    virtual int print(unsigned which, unsigned verbose, const char *prefix, FILE *file);
    virtual void *getData(void) const;
    virtual int isOfType(pfType *type) const;
    virtual int isExactType(pfType *type) const;
    virtual pfMemory *operator=(const pfMemory *src);
    virtual int ref(void);
    virtual int unref(void);
    // Destroys only when its own atomic step took the count from 1 to 0, so
    // holders releasing at once destroy a block exactly once.
    virtual int unrefDelete(void);
    // For a block nobody else can still release (as prDelete, pfFree).
    virtual int checkDelete(void);
    virtual void destroy(void);
    virtual int getRef(void) const;

    pfType *getType(void) const { return type; }
    const char *getTypeName(void) const;
    void *getArena(void) const;
    int getArenaIndex(void) const { return static_cast<int>(word.load(std::memory_order_relaxed) >> 24); }
    size_t getSize(void) const { return size; }
    pfMemory *realloc(size_t newSize);

    // Data blocks.
    static void *malloc(size_t size, void *arena);
    static void *malloc(size_t size);
    static void *calloc(size_t n, size_t size, void *arena);
    static void *calloc(size_t n, size_t size);
    static char *strdup(const char *str, void *arena);
    static char *strdup(const char *str);
    static void *realloc(void *data, size_t size);
    static size_t getMallocSize(const void *data);
    static void *getMallocArena(const void *data);
    static void free(void *data);
    // The header a pointer belongs to (object or data pointer), or null.
    static pfMemory *getMemory(const void *ptr);

    // Operations on any pointer that may be a block.
    static const char *getTypeName(const void *p);
    static pfType *getType(const void *p);
    static int isOfType(const void *p, pfType *type);
    static int isExactType(const void *p, pfType *type);
    static int ref(void *p);
    static int unref(void *p);
    static int getRef(const void *p);
    static void *getArena(const void *p);
    static int compare(const void *a, const void *b);
    static int print(const void *p, unsigned which, unsigned verbose, FILE *file);
    static int checkDelete(void *p);
    static int unrefDelete(void *p);
    static int copy(void *dst, const void *src);

    // The arena handle of a table slot (slot 0, the heap, is null).
    static void *arenaOfIndex(int index);

protected:
    pfType *type;
    std::atomic<uint32_t> word; // arena index << 24 | reference count
    uint32_t size;
    uint32_t magic;

    friend class pfObject;
};

static_assert(sizeof(pfMemory) == pfMemory::HeaderSize, "block header must be 32 bytes");

// Inline, since every block of every class is made through it.
inline pfMemory::pfMemory() : type(classType)
{
    // operator new has recorded the arena; keep it, start the count at 0.
    const bool fresh = magic == NewMagic;
    word.store(fresh ? (word.load(std::memory_order_relaxed) & 0xff000000u) : 0, std::memory_order_relaxed);
    if (!fresh)
        size = 0;
    magic = LiveMagic;
}

typedef void (*pfCopyFuncType)(void *dst, void *src);
typedef void (*pfDeleteFuncType)(void *obj);
typedef void (*pfPrintFuncType)(void *obj, unsigned which, unsigned verbose, const char *prefix, FILE *file);

class pfObject : public pfMemory {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    static void *operator new(size_t size, void *arena) noexcept;
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *block);
    // Matches the arena form of new, for a constructor that throws.
    static void operator delete(void *block, void *arena);

    pfObject();
    ~pfObject() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    // Runs the delete hook while the object is whole, then releases the user
    // data with unrefDelete, then the destructor.
    void destroy(void) override;
    virtual int getGLHandle(void) const;
    virtual void *getUserData(void) const;
    virtual int setUserData(void *data);
    virtual int parentCopy(const pfMemory *src, int compareFirst);
    virtual int parentCompare(const pfMemory *other) const;

    using pfMemory::compare;
    using pfMemory::copy;
    using pfMemory::print;

    static void *getUserData(const pfObject *obj);
    static int setUserData(pfObject *obj, void *data);
    static int getGLHandle(const pfObject *obj);

    static void setCopyFunc(pfCopyFuncType f);
    static pfCopyFuncType getCopyFunc(void);
    static void setDeleteFunc(pfDeleteFuncType f);
    static pfDeleteFuncType getDeleteFunc(void);
    static void setPrintFunc(pfPrintFuncType f);
    static pfPrintFuncType getPrintFunc(void);

protected:
    void *userData;

    // The shared checks of copy, compare and parentCopy; 0 when they refuse.
    int checkCopySource(const pfMemory *src) const;
};

// Raw memory without a header, for plain internal records.
class pfStruct {
public:
    // A non-null arena means the shared arena; null means the heap.
    static void *malloc(size_t size, void *arena);
    static void *malloc(size_t size);
    static void *calloc(size_t size, void *arena);
    static void *calloc(size_t size);
    static char *strdup(const char *str, void *arena);
    // Shared-arena memory goes back to the arena, anything else to the heap.
    static void free(void *ptr);
    static void *operator new(size_t size) { return malloc(size); }
    static void *operator new(size_t size, void *arena) { return malloc(size, arena); }
    static void operator delete(void *ptr) { free(ptr); }
};

extern pfCopyFuncType _pfCopyFunc;
extern pfDeleteFuncType _pfDeleteFunc;
extern pfPrintFuncType _pfPrintFunc;
// Reference counts change with one atomic operation on the header word, so
// this lock is kept only for callers that take it around larger updates.
extern plLock *pfRefLock;

// Forgets the arena table once the shared arena it lived in is unmapped.
void _pfForgetArenaTable(void);

// Whether not-a-block refusals are reported (PFMEMDEBUG in the environment).
int _pfMemDebug(void);

#endif
