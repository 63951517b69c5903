// Where programs of the project put their temporary files.
#ifndef PL_TMPDIR_H
#define PL_TMPDIR_H

// PFTMPDIR, else TMPDIR, else /tmp (empty values count as unset).
const char *plTmpDir(void);

#endif
