// Reference-counted memory blocks and the base object class.
//
// Every block starts with a 32-byte header, then data 16-byte aligned:
//
//     offset  field
//     0       C++ operation table pointer
//     8       pfType *type
//     16      std::atomic<uint32_t>: arena index << 24 | reference count (24
//             bits)
//     20      uint32_t size: bytes after the class's base part
//     24      uint32_t magic: "pNew" after operator new, "pMem" once
//             constructed, 0 after destruction
//     28      padding
//
// pfMemory is alignas(16) and sizeof(pfMemory) == 32; derived members start
// at offset 32, so a data pointer is always header + 32.
//
// - Allocate objects with new (arena) pfX(...) (null arena = heap) or new
//   pfX(...) (the shared arena, the heap while none exists). Every class has
//   static pfType *classType, static void init() (parent's init first, then
//   new pfType(parent::classType, "pfX"[, fast])), and sets type = classType
//   in its constructor. Register init in toolkit/libpr/init/classes.cpp in
//   the fixed order.
// - Recognising a block from a pointer reads a candidate header (the pointer
//   itself, then pointer - 32) only when it lies inside a known arena (the
//   shared arena, every arena in the arena table and this process's heap
//   region), told by address alone and without a lock, or when it is a heap
//   block this process took from malloc (a process-local registry of their
//   addresses under a mutex, consulted only for pointers outside the known
//   ranges); then it needs the live magic and a type pointer inside the type
//   table. It never reads memory the program does not own, so ASan stays
//   quiet and stray pointers fail.
// - Heap blocks (arena null) of up to 64 KB come from the process's heap
//   region: 1 GB of private, lazily backed address space (MAP_PRIVATE |
//   MAP_NORESERVE, made on the first heap block) with a plArena and its
//   thread caches over it. Larger blocks, and any once the region is full,
//   come from malloc and go into the registry. Under the address sanitizer
//   there is no region (every heap block is malloc's, so the sanitizer
//   watches their bounds). A forked child has its own copy of the region, as
//   it would of malloc's heap. pfMalloc and pfFree are defined beside the
//   members in memory.cpp so that they inline them; a plain data block (type
//   pfMemory) is destroyed without the virtual call.
// - Reference counts change by one compare-and-swap on the header word; the
//   arena index bits are never touched. pfRefLock exists but counting does
//   not need it.
// - Release and destruction: unrefDelete destroys only when its own atomic
//   step took the count from 1 to 0, so holders releasing at the same moment
//   (threads or processes) destroy a block exactly once. On a count that is
//   already 0 it gives the notice and destroys, as checkDelete does: the
//   caller is taken to be the only owner. checkDelete, prDelete, pfFree and
//   destroy are for a block nobody else can still release; code that shares a
//   block with another holder lets go with unrefDelete only (a container or
//   owner that keeps blocks holds a reference on each).
// - pfObject::destroy calls the delete hook first (the object is whole, its
//   user data still set), then lets go of whatever user data is set after the
//   hook with unrefDelete (deleted when this was its last holder), then runs
//   the destructor.
// - PFMEMDEBUG present in the environment switches on the not-a-block refusal
//   messages.
// - Using an arena other than the heap before pfInitArenas is refused (null
//   and a warning): such a block could only be marked as heap memory.
// - pfStruct::free returns memory inside the shared arena to it and frees
//   everything else to the heap, silently.
// - Reference counting across processes: any process may ref, unref and
//   unrefDelete a block in the shared arena; the process whose release takes
//   the count to 0 runs the destructor, with its own class-wide hooks
//   (_pfDeleteFunc and the others are per process). So a shared class's
//   destructor never touches another process's heap lists. Heap blocks belong
//   to the process that made them. A process that is not the configuring
//   (application) process changes or deletes an object only through these
//   calls and the object's own setters; objects with class-wide lists in the
//   application's heap (cycle buffers) and objects a drawing process may
//   still use (state objects, geosets) are deleted by the application process
//   only, through the pipeline's deferred deletion.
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
    virtual int unrefDelete(void);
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
