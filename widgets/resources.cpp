#include "widgets/resources.h"

#include <QtCore/qresource.h>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerResources()
{
    Q_INIT_RESOURCE(aerovane);
}

void initVoskResources()
{
    // The images live in a static library, whose resource registration the
    // linker would otherwise drop.
    static const bool done = (registerResources(), true);
    (void)done;
}
