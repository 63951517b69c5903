// Flat functions over data pools. Those that take a pool check it first
// and report a null one.
#ifndef PF_PRDPOOL_H
#define PF_PRDPOOL_H

#include <cstddef>

class pfDataPool;
class pfType;

pfType *pfGetDPoolClassType(void);
pfDataPool *pfCreateDPool(size_t size, const char *name);
pfDataPool *pfAttachDPool(const char *name);
const char *pfGetDPoolName(const pfDataPool *pool);
long pfGetDPoolSize(const pfDataPool *pool);
void pfDPoolAttachAddr(void *address);
void *pfGetDPoolAttachAddr(void);
void *pfDPoolAlloc(pfDataPool *pool, size_t size, int id);
void *pfDPoolFind(const pfDataPool *pool, int id);
int pfDPoolFree(pfDataPool *pool, void *data);
int pfReleaseDPool(pfDataPool *pool);
int pfDPoolLock(void *data);
int pfDPoolUnlock(void *data);
int pfDPoolTest(void *data);

#endif
