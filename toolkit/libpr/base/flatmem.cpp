/*
 * C-callable wrappers: each pf or pr function forwards its arguments to the matching static member
 * of pfMemory or pfObject and returns that member's result unchanged. The pfObject forms first
 * cast the untyped pointer to pfObject. No state is kept here. Together with pfMalloc and pfFree
 * elsewhere, they give C code the allocation, type, reference-count, compare, print, copy and
 * delete operations, plus the hooks for copy, delete and print.
 */
#include "prmem.h"

#include "memory.h"
#include "type.h"

// pfMalloc and pfFree are defined beside the members they call (memory.cpp),
// which they inline.
void *pfCalloc(size_t n, size_t size, void *arena) { return pfMemory::calloc(n, size, arena); }
char *pfStrdup(const char *str, void *arena) { return pfMemory::strdup(str, arena); }
void *pfRealloc(void *data, size_t size) { return pfMemory::realloc(data, size); }
void *pfGetMemory(const void *ptr) { return pfMemory::getMemory(ptr); }
size_t pfGetMallocSize(const void *data) { return pfMemory::getMallocSize(data); }
void *pfGetMallocArena(const void *data) { return pfMemory::getMallocArena(data); }

const char *pfGetTypeName(const void *p) { return pfMemory::getTypeName(p); }
pfType *pfGetType(const void *p) { return pfMemory::getType(p); }
int pfIsOfType(const void *p, pfType *type) { return pfMemory::isOfType(p, type); }
int pfIsExactType(const void *p, pfType *type) { return pfMemory::isExactType(p, type); }
int pfRef(void *p) { return pfMemory::ref(p); }
int pfUnref(void *p) { return pfMemory::unref(p); }
int pfGetRef(const void *p) { return pfMemory::getRef(p); }
void *pfGetArena(const void *p) { return pfMemory::getArena(p); }
int pfCompare(const void *a, const void *b) { return pfMemory::compare(a, b); }
int pfPrint(const void *p, unsigned which, unsigned verbose, FILE *file)
{
    return pfMemory::print(p, which, verbose, file);
}
// The C delete goes through checkDelete, and the unref form through unrefDelete, rather than
// through the operator delete.
int prDelete(void *p) { return pfMemory::checkDelete(p); }
int prUnrefDelete(void *p) { return pfMemory::unrefDelete(p); }
int prCopy(void *dst, const void *src) { return pfMemory::copy(dst, src); }

// static_cast from void * does no checking, so obj must really point at a pfObject; the same holds
// for the two functions below.
void *pfGetUserData(const void *obj) { return pfObject::getUserData(static_cast<const pfObject *>(obj)); }
int pfUserData(void *obj, void *data) { return pfObject::setUserData(static_cast<pfObject *>(obj), data); }
int pfGetGLHandle(const void *obj) { return pfObject::getGLHandle(static_cast<const pfObject *>(obj)); }

// The setter and getter pairs below store and return the copy, delete and print hooks through
// pfObject's static members.
void pfCopyFunc(pfCopyFuncType func) { pfObject::setCopyFunc(func); }
pfCopyFuncType pfGetCopyFunc(void) { return pfObject::getCopyFunc(); }
void pfDeleteFunc(pfDeleteFuncType func) { pfObject::setDeleteFunc(func); }
pfDeleteFuncType pfGetDeleteFunc(void) { return pfObject::getDeleteFunc(); }
void pfPrintFunc(pfPrintFuncType func) { pfObject::setPrintFunc(func); }
pfPrintFuncType pfGetPrintFunc(void) { return pfObject::getPrintFunc(); }

pfType *pfGetMemoryClassType(void) { return pfMemory::classType; }
pfType *pfGetObjectClassType(void) { return pfObject::classType; }
