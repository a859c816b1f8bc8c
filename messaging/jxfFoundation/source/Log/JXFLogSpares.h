#pragma once

// What the logging keeps on each thread for its next line. The log's shut-down lets go of the calling thread's, so
// that the leak report after it names none; a thread that ends lets go of its own.
void jxfLogLoggerReleaseSpares();
void jxfLogAppenderReleaseSpares();
