#include "host/ZCoreLayout.h"

const char* ZCoreLayout::ofCore() {
    // Made once, on first use, from the headers this library was compiled with.
    static const std::string layout = zCoreLayoutOfThisBuild();
    return layout.c_str();
}
