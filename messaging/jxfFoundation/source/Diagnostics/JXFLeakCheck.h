#pragma once

class JXFObject;

/// Switches the counting of objects on, if the environment variable "JXFLeakCheck" is set.
void jxfLeakCheckInit();
/// Reports the counts and the objects that are left on the standard error stream, and switches the counting off.
void jxfLeakCheckDestroy(int waitForThreads);

/// Called by every object's constructor and destructor, on any thread; they do nothing while the check is off.
void jxfLeakCheckRegister(const JXFObject* object);
void jxfLeakCheckUnregister(const JXFObject* object);
