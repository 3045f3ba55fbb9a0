/*
 * Marks classes for export when the library is built, for import elsewhere.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(BALANCE_DATASET_LIBRARY)
#define BALANCE_DATASET_EXPORT Q_DECL_EXPORT
#else
#define BALANCE_DATASET_EXPORT Q_DECL_IMPORT
#endif
