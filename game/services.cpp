#include "services.h"

zarvoServices *gGame = nullptr;

zarvoServices::zarvoServices(int argc, char **argv) : ksDISApp(argc, argv)
{
    gGame = this;
}

zarvoServices::~zarvoServices()
{
    if (gGame == this)
        gGame = nullptr;
}
