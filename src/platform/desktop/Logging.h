#pragma once

#include <QLoggingCategory>

// The application's three log categories. No other component logs.
Q_DECLARE_LOGGING_CATEGORY(lcLibraryStore)
Q_DECLARE_LOGGING_CATEGORY(lcLibraryLocation)
Q_DECLARE_LOGGING_CATEGORY(lcDownloadService)
