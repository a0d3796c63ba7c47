#pragma once

#include <QLoggingCategory>

// The application's three log categories, "Skimwell.LibraryStore",
// "Skimwell.LibraryLocation" and "Skimwell.DownloadService". No other
// component logs; tests capture them with a message handler (LogCapture).
Q_DECLARE_LOGGING_CATEGORY(lcLibraryStore)
Q_DECLARE_LOGGING_CATEGORY(lcLibraryLocation)
Q_DECLARE_LOGGING_CATEGORY(lcDownloadService)
