// The application-defined stages (intersection and database) with the
// data block each receives, the end of the process model (exit.cpp), and
// the scene library's copy and id. A stage process never runs the
// application's exit handlers; the death of any stage ends the program.
#ifndef PF_STAGEWORK_H
#define PF_STAGEWORK_H

typedef void (*pfIsectFuncType)(void *data);
typedef void (*pfDBaseFuncType)(void *data);

// The function the ISECT stage calls once per frame; null: nothing runs.
void pfIsectFunc(pfIsectFuncType func);
pfIsectFuncType pfGetIsectFunc(void);
// A block in the shared arena of `size` rounded up to a multiple of 4; the
// same block, contents kept, while the rounded size stays the same.
void *pfAllocIsectData(int size);
void *pfGetIsectData(void);
// A forked ISECT process copies the block at its next frame; an unforked
// stage is called with the application's block.
void pfPassIsectData(void);

// The function the DBASE stage calls once per frame; null: pfDBase.
void pfDBaseFunc(pfDBaseFuncType func);
pfDBaseFuncType pfGetDBaseFunc(void);
void *pfAllocDBaseData(int size);
void *pfGetDBaseData(void);
void pfPassDBaseData(void);

// Ends every stage process and the program; from another process than the
// application's it only reports. Every stage is asked (SIGHUP) before any
// is awaited, each for a bounded time, so the end never hangs on one.
void pfExit(void);
// 1 on success, else the copy's result or -1. The multibuffered source is
// the calling process's copy; static data is refused silently.
int pfCopy(void *dst, const void *src);
// A multibuffered object's id, shared by all its copies; -1 otherwise.
int pfGetId(const void *obj);

#endif
