// Flat functions over asynchronous files.
#ifndef PF_PRFILE_H
#define PF_PRFILE_H

class pfFile;
class pfType;

pfType *pfGetFileClassType(void);
pfFile *pfOpenFile(const char *path, int flags, int mode);

#endif
