// The ADF scanner under arbitrary bytes with the kernel's paragraphs
// registered beside the base library's test classes: every "window"
// paragraph and keyword line goes through the window class's handler.
// Used by the libFuzzer harness and by the test that replays the corpus.
#ifndef KS_KERNADF_FUZZ_H
#define KS_KERNADF_FUZZ_H

#include "../../base/fuzz/adf_fuzz.h"

#include "window.h"

inline int kernelAdfFuzzOne(const uint8_t *data, size_t size)
{
    ksWindow::installAdf();
    const int before = ksGetNumWin();
    const int r = adfFuzzOne(data, size);
    // The windows the input defined go again: nothing grows from one input
    // to the next.
    while (ksGetNumWin() > before)
        ksDelete(ksGetWin(ksGetNumWin() - 1));
    return r;
}

#endif
