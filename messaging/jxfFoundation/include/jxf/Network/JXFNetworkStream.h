#pragma once

#include "jxf/IO/JXFStream.h"
#include "jxf/Network/JXFNetworkConnection.h"

/// A connection as a stream; it becomes the connection's listener. After a disconnect a read gives -1, and after a
/// socket error also "FND.2004".
class JXF_API JXFNetworkStream : public JXFStream, public virtual JXFEventListener {
public:
    explicit JXFNetworkStream(JXFSharedPtr<JXFNetworkConnection> connection);

    JXFSharedPtr<JXFNetworkConnection> connection() const { return connection_; }

    void processEvent(JXFSharedPtr<JXFEvent> event) override;

protected:
    int readImpl(void* buffer, unsigned length, JXFError& error) override;
    int writeImpl(const void* data, unsigned length, JXFError& error) override;

private:
    JXFSharedPtr<JXFNetworkConnection> connection_;
    bool failed_ = false;
};
