#pragma once

#include <QString>

/**
 * Whether the host core that this process runs against was built with the
 * class layout this plugin was built for: an empty string when it was, else
 * one message that names the core's file and every fact that differs (or
 * that the core does not describe its layout). Worked out on the first call
 * and kept; thread-safe.
 */
QString coreLayoutProblem();
