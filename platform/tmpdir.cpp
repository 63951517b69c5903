/*
 * Chooses the temporary directory: a nonempty PFTMPDIR, then a nonempty TMPDIR, else /tmp.
 */
#include "tmpdir.h"

#include <cstdlib>
#include <initializer_list>

const char *plTmpDir(void)
{
    for (const char *name : {"PFTMPDIR", "TMPDIR"}) {
        const char *v = getenv(name);
        if (v && *v)
            return v;
    }
    return "/tmp";
}
