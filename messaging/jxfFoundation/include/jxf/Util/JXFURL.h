#pragma once

#include <cstdint>

#include "jxf/JXFError.h"
#include "jxf/JXFString.h"

/// The parts of "scheme://host:port/path". User information, queries and fragments stay inside the host or the path.
/// Not synchronised.
class JXF_API JXFURL : public virtual JXFObject {
public:
    /// The port of a URL that names none and whose scheme is neither "http" nor "https".
    static constexpr unsigned noPortInString = 0xFFFFFFFF;

    JXFURL() = default;
    JXFURL(const JXFURL& other);
    JXFURL& operator=(const JXFURL& other);

    /// A malformed text gives `FND_commonUnknownError`; the parts before the fault are then set, and the port is kept.
    virtual void parse(JXFConstStringPtr text, JXFError& error);
    /// The URL as text, without the port when that is the scheme's default.
    virtual JXFStringPtr generate() const;

    // A part that is not set is an empty pointer. The setters keep a copy.
    virtual JXFConstStringPtr scheme() const { return scheme_; }
    virtual void setScheme(JXFConstStringPtr scheme);
    virtual JXFConstStringPtr host() const { return host_; }
    virtual void setHost(JXFConstStringPtr host);
    virtual unsigned port() const { return port_; }
    virtual void setPort(std::uint16_t port) { port_ = port; }
    virtual JXFConstStringPtr path() const { return path_; }
    virtual void setPath(JXFConstStringPtr path);

private:
    bool takeParts(std::string_view text);

    unsigned port_ = noPortInString;
    JXFConstStringPtr scheme_;
    JXFConstStringPtr path_;
    JXFConstStringPtr host_;
};
