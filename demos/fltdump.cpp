// Loads an OpenFlight file with the framework's reader and prints its
// statistics and tree; --callback N reports every record of opcode N.
#include "flight.h"

#include "ksbase.h"
#include "modelpath.h"
#include "kskernel.h"
#include "options.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "prmem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Registered only for the opcode given with --callback; it prints that opcode with the name of the
// node the record falls under, or "(none)" when there is no node or it has no name, and returns 0.
int onRecord(int opcode, char *, pfNode *node, void *)
{
    const char *name = node ? pfGetNodeName(node) : nullptr;
    printf("record %d under %s\n", opcode, name ? name : "(none)");
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    const char *file = nullptr;
    int opcode = -1;
    // Any argument starting with '-' other than --callback, or a second file name, clears the file
    // and ends the loop, so the usage line is printed.
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--callback")) {
            // Record opcodes are 16 bits.
            if (!plOptInt("fltdump", argc, argv, &i, 0, 65535, &opcode))
                return 2;
        } else if (!file && argv[i][0] != '-')
            file = argv[i];
        else
            file = nullptr, i = argc;
    }
    if (!file) {
        fprintf(stderr, "usage: fltdump FILE.flt [--callback OPCODE]\n");
        return 2;
    }
    searchModelFolderFirst(file);
    ksInitSys();
    pfMultiprocess(PFMP_APPCULLDRAW);
    pfConfig();
    ksNotifyLevel(KS_NFY_INFO);
    // The default of -1 registers nothing; the callback goes in before the file is read, so it
    // sees the records as they load.
    if (opcode >= 0)
        _ksAddFltFunc(KSFLT_CB_BEAD, opcode, onRecord, nullptr);
    pfNode *root = _ksLoadFlt(file, nullptr);
    if (!root) {
        fprintf(stderr, "fltdump: %s could not be loaded\n", file);
        return 1;
    }
    // The record lines and notices go out before the tree is printed after them.
    fflush(stdout);
    pfPrint(root, 48, 3, stdout);
    return 0;
}
