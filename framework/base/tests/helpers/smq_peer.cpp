// The companion program of the token-queue tests: started by
// ksSetupShMemQ with the queue file's name as its last argument, it
// attaches, reports its arguments, then answers one request.
#include "ksbase.h"

#include <cctype>
#include <cstring>

int main(int argc, char **argv)
{
    ksArenas(nullptr, nullptr);
    ksInitUtil();
    ksShMemQ *q = ksNewShMemQ();
    if (argc < 2 || ksAttachShMemQ(q, argv[argc - 1]) != 0)
        return 1;
    // Never wait for ever on a test that has gone wrong.
    ksShMemQProp(q, KS_SMQ_TIMEOUT, 30);
    ksSendToken(q, KS_SMQ_INT, argc);
    for (int i = 0; i < argc; i++)
        ksSendToken(q, KS_SMQ_STRING, argv[i]);
    char text[256];
    int32_t n = 0;
    if (ksGetToken(q, KS_SMQ_STRING, text) != 0 || ksGetToken(q, KS_SMQ_INT, &n) != 0)
        return 2;
    for (char *c = text; *c; c++)
        *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    ksSendToken(q, KS_SMQ_STRING, text);
    ksSendToken(q, KS_SMQ_INT, n + 1);
    // Stay until the test ends this process.
    int32_t never;
    ksShMemQProp(q, KS_SMQ_TIMEOUT, 0);
    ksGetToken(q, KS_SMQ_INT, &never);
    return 0;
}
