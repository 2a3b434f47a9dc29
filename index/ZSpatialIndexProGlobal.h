#pragma once

/**
 * @file
 * @brief The export macro of the library's classes.
 */

#include <QtCore/qglobal.h>

/**
 * @brief Marks a class as part of the library's interface: exported while
 * the library is built, imported by its users. Everything else is hidden.
 */
#if defined(TARNSPATIALINDEXPRO_LIBRARY)
#define TARNSPATIALINDEXPRO_EXPORT Q_DECL_EXPORT
#else
#define TARNSPATIALINDEXPRO_EXPORT Q_DECL_IMPORT
#endif
