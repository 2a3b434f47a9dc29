// The core's class layout as its own compiler lays it out, for the plugin's
// check. A host's own core compiles this file in unchanged, from its own
// copies of the host headers (host/ZCoreLayout.h and the classes it names).
//
// Copyright (C) TARN CAD. All rights reserved. Part of TARN Professional,
// under the TARN Professional licence agreement (the LICENSE file; in the
// Debian package, /usr/share/doc/tarncore-standin-dev/copyright); a host of
// the plugin may compile it into its own core library.
#include "host/ZCoreLayout.h"

const char* ZCoreLayout::ofCore() {
    // Made once, on first use, from the headers this library was compiled with.
    static const std::string layout = zCoreLayoutOfThisBuild();
    return layout.c_str();
}
