// Finding data files: by their own name, then in the directories of PFPATH,
// then in the application's search path, then by their last component.
#ifndef PF_FILEPATH_H
#define PF_FILEPATH_H

// Longest path pfFindFile writes; callers pass buffers of at least
// PF_MAXPATH + 1 bytes.
#define PF_MAXPATH 255

// Sets the application's colon-separated search path; null or "" clears it.
void pfFilePath(const char *path);
// The whole path last set, or null.
const char *pfGetFilePath(void);
// 1 with the path found in `result` when a file passes access(2) with
// `mode`; 0 with `result` empty otherwise.
int pfFindFile(const char *name, char *result, int mode);

#endif
