// Flat functions over memory blocks, objects and types; they take plain
// pointers and find the block header themselves.
#ifndef PF_PRMEM_H
#define PF_PRMEM_H

#include <cstddef>
#include <cstdio>

// Declares free functions over raw pointers: allocation with an arena argument, size and arena
// queries, checks against a pfType, reference counts, comparison, printing, deletion and copying,
// user data and a GL handle, and paired calls that take or return copy, delete and print
// callbacks. pfType is only forward declared here, so callers can hold and pass pointers to it but
// cannot see its members.
class pfType;

void *pfMalloc(size_t size, void *arena);
void *pfCalloc(size_t n, size_t size, void *arena);
char *pfStrdup(const char *str, void *arena);
// Unlike pfMalloc, pfCalloc and pfStrdup, this and pfFree take no arena argument, only the block
// pointer.
void *pfRealloc(void *data, size_t size);
void pfFree(void *data);
void *pfGetMemory(const void *ptr);
size_t pfGetMallocSize(const void *data);
void *pfGetMallocArena(const void *data);

const char *pfGetTypeName(const void *p);
pfType *pfGetType(const void *p);
int pfIsOfType(const void *p, pfType *type);
int pfIsExactType(const void *p, pfType *type);
int pfRef(void *p);
int pfUnref(void *p);
int pfGetRef(const void *p);
void *pfGetArena(const void *p);
int pfCompare(const void *a, const void *b);
int pfPrint(const void *p, unsigned which, unsigned verbose, FILE *file);
int prDelete(void *p);
int prUnrefDelete(void *p);
int prCopy(void *dst, const void *src);

void *pfGetUserData(const void *obj);
int pfUserData(void *obj, void *data);
int pfGetGLHandle(const void *obj);

// Takes the destination before the source, the same order as prCopy.
typedef void (*pfCopyFuncType)(void *dst, void *src);
typedef void (*pfDeleteFuncType)(void *obj);
typedef void (*pfPrintFuncType)(void *obj, unsigned which, unsigned verbose, const char *prefix, FILE *file);
void pfCopyFunc(pfCopyFuncType func);
pfCopyFuncType pfGetCopyFunc(void);
void pfDeleteFunc(pfDeleteFuncType func);
pfDeleteFuncType pfGetDeleteFunc(void);
void pfPrintFunc(pfPrintFuncType func);
pfPrintFuncType pfGetPrintFunc(void);

pfType *pfGetMemoryClassType(void);
pfType *pfGetObjectClassType(void);

#endif
