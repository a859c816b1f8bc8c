#pragma once

#include "jxf/IO/JXFFile.h"

/// Opens a log file for writing. A symbolic link in its place is not followed, since whoever may write to the folder
/// could plant one to have the log overwrite a file of their choosing; the file then stays closed.
JXFSharedPtr<JXFFile> jxfOpenLogFile(const JXFSharedPtr<JXFPath>& path, bool parseHeader);
/// Logs why `file` is not open. Call it with no appender's lock held, since the line may come back to that appender.
void jxfReportLinkInPlaceOfLogFile(const JXFFile& file);
