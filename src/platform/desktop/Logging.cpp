/*
 * Defines the log categories with the names that filter rules match.
 */
#include "platform/desktop/Logging.h"

Q_LOGGING_CATEGORY(lcLibraryStore, "Skimwell.LibraryStore")
Q_LOGGING_CATEGORY(lcLibraryLocation, "Skimwell.LibraryLocation")
Q_LOGGING_CATEGORY(lcDownloadService, "Skimwell.DownloadService")
